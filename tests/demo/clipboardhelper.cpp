// The other program of the clipboard test between processes, run on the test's virtual X display:
//   qm_clip_helper copy FOLDER   copies the selection x 2..4, y 1..2 of an 8 x 6 picture (pixel
//                                (x, y) is red 10 x, green 20 y, blue 7) to the desktop clipboard,
//                                writes FOLDER/ready and serves the clipboard until FOLDER/quit
//                                appears (two minutes at most)
//   qm_clip_helper paste FOLDER  pastes the clipboard's picture into a view and saves the view's
//                                picture as FOLDER/pasted.ppm (binary PPM), and its alpha channel,
//                                when the paste brought one, as FOLDER/alpha.pgm
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/view/velbrinview.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"

using namespace velbrin;

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode != "copy" && mode != "paste") {
        std::fprintf(stderr, "usage: qm_clip_helper copy|paste FOLDER\n");
        return 2;
    }
    const std::string folder = argv[2];
    plat::TApplication app(argc, argv);
    plat::TForm form(nullptr);
    form.SetBounds(0, 0, 240, 240);
    auto* view = new TVelbrinView(&form);
    view->SetParent(&form);
    view->SetScrollBars(plat::ssNone);
    view->SetBounds(0, 0, 200, 200);
    form.Show();
    TVLBitmap& b = *view->GetVLBitmap();
    b.Allocate(8, 6, vl24RGB);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x) b.SetPixels_vl24RGB(x, y, TRGB{7, uint8_t(20 * y), uint8_t(10 * x)});
    view->SetSelectionBase(vlsbBitmap);
    view->Update();
    if (mode == "copy") {
        view->Select(2, 1, 5, 3, vlspReplace);
        view->GetVelbrinProc()->SelCopyToClip(true);
        std::ofstream(folder + "/ready") << "1";
        for (int i = 0; i < 6000 && !std::filesystem::exists(folder + "/quit"); ++i) {
            app.ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
    view->GetVelbrinProc()->PasteFromClipboard();
    TVLBitmap& p = *view->GetVLBitmap();
    std::ofstream out(folder + "/pasted.ppm", std::ios::binary);
    out << "P6\n" << p.GetWidth() << " " << p.GetHeight() << "\n255\n";
    for (int32_t y = 0; y < p.GetHeight(); ++y)
        for (int32_t x = 0; x < p.GetWidth(); ++x) {
            const TRGB c = p.GetPixels_vl24RGB(x, y);
            out << char(c.r) << char(c.g) << char(c.b);
        }
    if (p.GetHasAlphaChannel()) {
        std::ofstream alpha(folder + "/alpha.pgm", std::ios::binary);
        alpha << "P5\n" << p.GetWidth() << " " << p.GetHeight() << "\n255\n";
        for (int32_t y = 0; y < p.GetHeight(); ++y)
            for (int32_t x = 0; x < p.GetWidth(); ++x) alpha << char(p.GetAlpha(x, y));
    }
    return 0;
}
