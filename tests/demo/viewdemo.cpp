// A form whose single-image view shows a picture fitted into it, for grabbing on a real display:
//   qm_view_demo PICTURE READY_FILE QUIT_FILE [select]
// With "select" the mouse draws rectangle selections on the view. The view loads PICTURE through its own I/O component
// and fits it with the fast linear filter. Once the form has painted, it writes to READY_FILE the screen position of
// the view's client area, the image offset in it and the size of the shown picture ("X Y OffX OffY W H"); it quits when
// QUIT_FILE appears, or after two minutes.
#include <cstdio>
#include <string>

#include "imaging/io/velbrinio.h"
#include "tests/demo/viewdemoform.h"

using namespace plat;
using namespace velbrin;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: qm_view_demo PICTURE READY_FILE QUIT_FILE\n");
        return 2;
    }
    const std::string picture = argv[1], readyFile = argv[2], quitFile = argv[3];
    TApplication app(argc, argv);
    const qmdemo::TViewDemoForm demo = qmdemo::NewViewDemoForm(app, "Preview", true);
    TVelbrinView* view = demo.View;
    view->SetZoomFilter(rfFastLinear);
    view->GetVelbrinIO()->LoadFromFile(picture);
    view->Fit();
    if (argc > 4 && std::string(argv[4]) == "select") view->SetMouseInteract(TVLMouseInteract{miSelect});

    qmdemo::RunViewDemo(app, *demo.Form, quitFile, 2400, [&] {
        const TPoint p = view->ClientToScreen(TPoint{0, 0});
        qmdemo::WriteAtomically(
            readyFile, std::to_string(p.X) + " " + std::to_string(p.Y) + " " + std::to_string(view->ImageOffsetX()) +
                           " " + std::to_string(view->ImageOffsetY()) + " " + std::to_string(view->DrawnWidth()) + " " +
                           std::to_string(view->DrawnHeight()) + "\n");
    });
    return 0;
}
