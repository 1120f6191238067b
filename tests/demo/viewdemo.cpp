// A form whose single-image view shows a picture fitted into it, for grabbing on a real display:
//   qm_view_demo PICTURE READY_FILE QUIT_FILE [select]
// With "select" the mouse draws rectangle selections on the view. The view loads PICTURE through its own I/O component
// and fits it with the fast linear filter. Once the form has painted, it writes to READY_FILE the screen position of
// the view's client area, the image offset in it and the size of the shown picture ("X Y OffX OffY W H"); it quits when
// QUIT_FILE appears, or after 30 seconds.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "imaging/io/velbrinio.h"
#include "imaging/view/velbrinview.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/timers.h"

using namespace plat;
using namespace velbrin;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: qm_view_demo PICTURE READY_FILE QUIT_FILE\n");
        return 2;
    }
    const std::string picture = argv[1], readyFile = argv[2], quitFile = argv[3];
    TApplication app(argc, argv);
    auto* form = new TForm(&app);
    form->SetCaption("Preview");
    form->SetBounds(40, 30, 360, 280);
    auto* view = new TVelbrinView(form);
    view->SetParent(form);
    view->SetBounds(10, 10, 330, 250);
    view->SetBackGround(RGB(30, 30, 30));
    view->SetZoomFilter(rfFastLinear);
    view->GetVelbrinIO()->LoadFromFile(picture);
    view->Fit();
    if (argc > 4 && std::string(argv[4]) == "select") view->SetMouseInteract(TVLMouseInteract{miSelect});

    app.SetMainForm(form);
    form->Show();

    int ticks = 0;
    bool reported = false;
    auto* timer = new TTimer(&app);
    timer->SetInterval(50);
    timer->SetOnTimer([&](TObject*) {
        ++ticks;
        if (!reported && ticks >= 10 && form->Showing()) {
            const TPoint p = view->ClientToScreen(TPoint{0, 0});
            std::ofstream(readyFile + ".tmp") << p.X << " " << p.Y << " " << view->ImageOffsetX() << " "
                                              << view->ImageOffsetY() << " " << view->DrawnWidth() << " "
                                              << view->DrawnHeight() << "\n";
            std::filesystem::rename(readyFile + ".tmp", readyFile);
            reported = true;
        }
        if (std::filesystem::exists(quitFile) || ticks > 600) app.Terminate();
    });
    app.Run();
    return 0;
}
