// The picture open and save dialogs on a real display, for looking at them:
//   qm_filedialogs_demo OUT_DIR
// Writes a 40-frame animation and a photo-like picture into a temporary folder, then shows, each
// grabbed from the screen with ImageMagick's import into OUT_DIR: the open dialog over the
// program's main window (open-placed.png), the open dialog previewing the animation scrolled to
// its last frame by the keys (open-frames.png), and the save dialog's Advanced page for a name
// ending in .jpg (save-advanced-jpeg.png). Run it under a window manager to see the title bars.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/dialogs/iopreviewsform.h"
#include "imaging/dialogs/openvelbrindialog.h"
#include "imaging/dialogs/savevelbrindialog.h"
#include "imaging/dialogs/vlstartdialogs.h"
#include "imaging/io/velbrinio.h"
#include "imaging/mview/velbrinmview.h"
#include "platform/ui/application.h"
#include "platform/ui/buttons.h"
#include "platform/ui/forms.h"
#include "platform/ui/input.h"
#include "platform/ui/stdctrls.h"

using namespace plat;
using namespace velbrin;

namespace {

void Pump(TApplication& App, int Milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
    while (std::chrono::steady_clock::now() < end) App.ProcessMessages();
}

void Grab(TApplication& App, const std::string& File) {
    Pump(App, 800);
    if (std::system(("import -window root " + File).c_str()) != 0)
        std::fprintf(stderr, "grab failed: %s\n", File.c_str());
}

void Paint(TVLBitmap& B, int Shade) {
    for (int y = 0; y < B.GetHeight(); ++y) {
        uint8_t* row = B.GetScanLine(y);
        for (int x = 0; x < B.GetWidth(); ++x) {
            row[ptrdiff_t(x) * 3] = uint8_t(x * 255 / B.GetWidth());
            row[ptrdiff_t(x) * 3 + 1] = uint8_t((y * 2 + Shade * 6) % 256);
            row[ptrdiff_t(x) * 3 + 2] = uint8_t(255 - Shade * 6);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qm_filedialogs_demo OUT_DIR\n");
        return 2;
    }
    const std::string out = argv[1];
    TApplication app(argc, argv);
    VLStartImagingDialogs();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qm-filedialogs-demo";
    std::filesystem::create_directories(dir);
    const std::string gif = (dir / "forty-frames.gif").string(), photo = (dir / "photo.jpg").string();
    {
        TVLBitmap frame(160, 120, vl24RGB);
        TVelbrinIO io(nullptr);
        io.SetAttachedVLBitmap(&frame);
        for (int f = 0; f < 40; ++f) {
            Paint(frame, f);
            io.Params().GIF_DelayTime = 10;
            io.Params().SetImageIndex(f);
            if (f == 0)
                io.SaveToFileGIF(gif);
            else
                io.InsertToFileGIF(gif);
        }
        Paint(frame, 3);
        io.SaveToFile(photo);
    }

    TForm main(nullptr);
    main.SetCaption("Main window");
    main.SetBounds(60, 60, 1100, 760);
    app.SetMainForm(&main);
    main.Show();
    Pump(app, 500);

    TOpenVelbrinDialog open(&main);
    open.SetInitialDir(dir.string());
    SetShowModalHandler([&](TForm&) {
        Grab(app, out + "/open-placed.png");
        open.Browser()->SelectFile(gif);
        SendKey(*open.VelbrinMView, VK_END);
        Grab(app, out + "/open-frames.png");
        open.Browser()->Reject();
    });
    open.Execute();

    TVelbrinIO io(nullptr);
    io.GetVLBitmap()->Allocate(160, 120, vl24RGB);
    Paint(*io.GetVLBitmap(), 3);
    TSaveVelbrinDialog save(&main);
    save.SetAttachedVelbrinIO(&io);
    save.SetInitialDir(dir.string());
    save.Filter = save.BuildStrFilter();
    save.SetFilterIndex(save.FileName2FilterIndex("x.jpg"));
    SetShowModalHandler([&](TForm& F) {
        if (dynamic_cast<TfIOPreviews*>(&F)) {
            Grab(app, out + "/save-advanced-jpeg.png");
            F.SetModalResult(mrCancel);
            return;
        }
        save.Browser()->SetFileNameText("photo-copy.jpg");
        save.AdvancedButton->Click();
        save.Browser()->Reject();
    });
    save.Execute();
    SetShowModalHandler(nullptr);
    std::filesystem::remove_all(dir);
    return 0;
}
