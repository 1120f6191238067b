// A form whose multi-image view shows every picture of a folder as a thumbnail with its file name,
// for grabbing on a real display:
//   qm_mview_demo FOLDER|FILE READY_FILE QUIT_FILE
// The view is filled from the folder (in name order), or with the frames of a multi-frame file (a
// video), and reads the pictures itself as their cells show, through its loader thread, storing them reduced to the
// thumbnail size. Once the form has painted and every picture has arrived, it writes to READY_FILE the screen position
// of the view's client area, the number of pictures, the thumbnail size and the gaps ("X Y Count TW TH HB VB Columns");
// it quits when QUIT_FILE appears, or after two minutes.
#include <cstdio>
#include <string>

#include "imaging/mview/velbrinmview.h"
#include "platform/rtl/files.h"
#include "platform/rtl/thread.h"
#include "tests/demo/viewdemoform.h"

using namespace plat;
using namespace velbrin;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: qm_mview_demo FOLDER|FILE READY_FILE QUIT_FILE\n");
        return 2;
    }
    const std::string folder = argv[1], readyFile = argv[2], quitFile = argv[3];
    TApplication app(argc, argv);
    auto* form = new TForm(&app);
    form->SetCaption("Thumbnails");
    form->SetBounds(20, 20, 600, 440);
    auto* view = new TVelbrinMView(form);
    view->SetParent(form);
    view->SetBounds(8, 8, 584, 424);
    view->SetBackGround(RGB(60, 64, 72));
    view->StoreType = vltThumb;
    view->ThumbDrawFilter = rfFastLinear;
    view->SetThumbWidth(130);
    view->SetThumbHeight(120);
    view->SetGridWidth(-1);

    view->LockPaint();
    if (DirectoryExists(folder))
        view->FillFromDirectory(folder);
    else
        view->LoadFromFileOnDemand(folder);
    view->DeselectNU();
    view->SetSelectedItemNU(1);
    view->UnLockPaint();
    bool allShown = false;
    view->OnAllDisplayed = [&allShown](TObject*) { allShown = true; };

    qmdemo::RunViewDemo(app, *form, quitFile, 2400, [&] {
        // Reports once the visible cells all hold their pictures (or after 50 seconds: a slow build
        // on a busy machine takes a while).
        for (int i = 0; i < 5000 && !allShown; ++i) {
            app.ProcessMessages();
            TThread::Sleep(10);
        }
        const TPoint p = view->ClientToScreen(TPoint{0, 0});
        qmdemo::WriteAtomically(
            readyFile, std::to_string(p.X) + " " + std::to_string(p.Y) + " " + std::to_string(view->GetImageCount()) +
                           " " + std::to_string(view->ThumbWidth()) + " " + std::to_string(view->ThumbHeight()) + " " +
                           std::to_string(view->HorizBorder()) + " " + std::to_string(view->VertBorder()) + " " +
                           std::to_string(view->Columns()) + "\n");
    });
    return 0;
}
