// A form whose single-image view shows the test camera's frames as they arrive, for grabbing on
// a real display:
//   qm_capture_demo READY_FILE QUIT_FILE
// Each new frame is taken into the view's bitmap from the view's OnDShowNewFrame. Once the form
// has painted frames, it writes to READY_FILE the screen position of the view's client area, the
// image offset in it, the size of the shown picture and the number of frames shown ("X Y OffX
// OffY W H Frames"); it quits when QUIT_FILE appears, or after two minutes.
#include <cstdio>
#include <string>

#include "imaging/acquire/videograph.h"
#include "platform/devices/mediadevices.h"
#include "tests/demo/viewdemoform.h"

using namespace plat;
using namespace velbrin;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qm_capture_demo READY_FILE QUIT_FILE\n");
        return 2;
    }
    const std::string readyFile = argv[1], quitFile = argv[2];
    TApplication app(argc, argv);
    const qmdemo::TViewDemoForm demo = qmdemo::NewViewDemoForm(app, "Capture", false);
    TVelbrinView* view = demo.View;

    SetMediaTestDevices(true);
    TVLDirectShow camera;
    TStringList& inputs = camera.GetVideoInputs();
    for (int i = 0; i < inputs.Count(); ++i)
        if (inputs[i] == kTestCameraName) {
            camera.SetVideoInput(i, 0);
            break;
        }
    camera.UseSampleGrabber = true;
    int frames = 0;
    view->OnDShowNewFrame = [&](TObject*) {
        camera.GetSample(view->GetVLBitmap());
        view->Update();
        ++frames;
    };

    qmdemo::RunViewDemo(
        app, *demo.Form, quitFile, 2400,
        [&] {
            // The form shows now: its view has a window to be told of frames.
            camera.SetNotifyWindow(view, VLM_DSHOWNEWFRAME, VLM_DSHOWEVENT);
            camera.Connect();
            camera.Run();
        },
        [&] {
            static bool written = false;
            if (written || frames < 5) return;
            written = true;
            const TPoint p = view->ClientToScreen(TPoint{0, 0});
            qmdemo::WriteAtomically(
                readyFile, std::to_string(p.X) + " " + std::to_string(p.Y) + " " +
                               std::to_string(view->ImageOffsetX()) + " " + std::to_string(view->ImageOffsetY()) + " " +
                               std::to_string(view->DrawnWidth()) + " " + std::to_string(view->DrawnHeight()) + " " +
                               std::to_string(frames) + "\n");
        });
    camera.Stop();
    camera.Disconnect();
    return 0;
}
