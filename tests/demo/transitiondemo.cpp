// A form whose single-image view wipes from one picture to another, for grabbing on a real display:
//   qm_transition_demo FOLDER
// The view shows picture A (a blue gradient); once the form has painted it writes FOLDER/ready
// with the screen position and client size of the view ("X Y W H"). When FOLDER/go appears it
// runs a left-to-right wipe of 4 seconds to picture B (orange with dark stripes every 20 columns),
// writing the time it starts it to FOLDER/started, logging every step with its time to
// FOLDER/steps, and writes FOLDER/done when the run has ended. It quits when
// FOLDER/quit appears, or after two minutes.
#include <cstdio>
#include <fstream>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "tests/demo/viewdemoform.h"

using namespace plat;
using namespace velbrin;
using qmdemo::WriteAtomically;

namespace {

void PictureA(TVLBitmap& B, int32_t W, int32_t H) {
    B.Allocate(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) B.SetPixels_vl24RGB(x, y, TRGB{uint8_t(120 + x * 100 / W), 60, 20});
}

void PictureB(TVLBitmap& B, int32_t W, int32_t H) {
    B.Allocate(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) B.SetPixels_vl24RGB(x, y, x % 20 < 4 ? TRGB{20, 40, 90} : TRGB{30, 150, 240});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qm_transition_demo FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    TApplication app(argc, argv);
    const qmdemo::TViewDemoForm demo = qmdemo::NewViewDemoForm(app, "Transition", false);
    TVelbrinView* view = demo.View;
    PictureA(*view->GetVLBitmap(), 330, 250);
    view->Update();

    std::ofstream steps(folder + "/steps");
    view->SetOnTransitionStep([&](TObject*, int32_t Step) { steps << GetTickCount() << " " << Step << "\n"; });
    view->SetOnTransitionStop([&](TObject*) {
        steps.flush();
        WriteAtomically(folder + "/done", "done\n");
    });

    bool started = false;
    qmdemo::RunViewDemo(
        app, *demo.Form, folder + "/quit", 2400,
        [&] {
            const TPoint p = view->ClientToScreen(TPoint{0, 0});
            WriteAtomically(folder + "/ready", std::to_string(p.X) + " " + std::to_string(p.Y) + " " +
                                                   std::to_string(view->GetClientWidth()) + " " +
                                                   std::to_string(view->GetClientHeight()) + "\n");
        },
        [&] {
            if (started || !std::filesystem::exists(folder + "/go")) return;
            started = true;
            view->PrepareTransition();
            PictureB(*view->GetVLBitmap(), 330, 250);
            view->Update();
            WriteAtomically(folder + "/started", std::to_string(GetTickCount()) + "\n");
            view->RunTransition(vlttLeftRight1, 4000);
        });
    return 0;
}
