// A form whose multi-image view shows every picture of a folder as a thumbnail with its file name,
// for grabbing on a real display:
//   qm_mview_demo FOLDER READY_FILE QUIT_FILE
// The pictures are read in name order through an I/O component and stored reduced to the thumbnail
// size. Once the form has painted, it writes to READY_FILE the screen position of the view's
// client area, the number of pictures, the thumbnail size and the gaps ("X Y Count TW TH HB VB
// Columns"); it quits when QUIT_FILE appears, or after 30 seconds.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/io/velbrinio.h"
#include "imaging/view/velbrinmview.h"
#include "tests/demo/viewdemoform.h"

using namespace plat;
using namespace velbrin;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: qm_mview_demo FOLDER READY_FILE QUIT_FILE\n");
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

    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    view->LockPaint();
    for (const auto& f : files) {
        TVLBitmap picture;
        TVelbrinIO io(nullptr);
        io.SetAttachedVLBitmap(&picture);
        io.LoadFromFile(f.string());
        if (io.AbortRequested || picture.GetWidth() < 1) continue;
        const int32_t idx = view->AppendImage();
        view->SetImageFileName(idx, f.string());
        view->SetVLBitmapEx(idx, &picture);
        view->GetImageBottomText(idx)->SetCaption(f.filename().string());
    }
    view->DeselectNU();
    view->SetSelectedItemNU(1);
    view->UnLockPaint();

    qmdemo::RunViewDemo(app, *form, quitFile, 600, [&] {
        const TPoint p = view->ClientToScreen(TPoint{0, 0});
        qmdemo::WriteAtomically(
            readyFile, std::to_string(p.X) + " " + std::to_string(p.Y) + " " + std::to_string(view->GetImageCount()) +
                           " " + std::to_string(view->ThumbWidth()) + " " + std::to_string(view->ThumbHeight()) + " " +
                           std::to_string(view->HorizBorder()) + " " + std::to_string(view->VertBorder()) + " " +
                           std::to_string(view->Columns()) + "\n");
    });
    return 0;
}
