// The library's small controls and dialogs on a real display, for looking at them:
//   qm_dialogs_demo LANGUAGE OUT_DIR [PICTURE [CAMERA_FOLDER]]
// LANGUAGE is a number of the word table's languages (1 English, 3 German, ...). Shows a form with
// the histogram, the HSV picker and two rulers, then the palette dialog, then the save-parameters
// dialog on its JPEG and TIFF pages and simplified on its GIF and TIFF pages, then the processing preview
// on its HSV, equalisation and bump-map pages; each is grabbed from the screen with ImageMagick's
// import into OUT_DIR (controls-N.png, palette-N.png, previews-jpeg-N.png, previews-tiff-N.png,
// previews-gif-simple-N.png, previews-tiff-simple-N.png, procpreviews-hsv-N.png, procpreviews-equalize-N.png,
// procpreviews-bumpmap-N.png), then the print dialog, the print-preview window and the
// multi-picture print dialog (print-dialog-N.png, print-window-N.png, print-multi-N.png). With PICTURE, the open dialog
// previewing it and the save dialog too (open-N.png, save-N.png). With CAMERA_FOLDER, that folder as a camera in the
// device dialog and its pictures in the acquisition dialog (devices-N.png, acquire-N.png), each grabbed and answered by
// xdotool.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imaging/controls/histogrambox.h"
#include "imaging/controls/hsvbox.h"
#include "imaging/controls/rulerbox.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlwords.h"
#include "imaging/dialogs/iopreviewsform.h"
#include "imaging/dialogs/mprintpreviewform.h"
#include "imaging/dialogs/openvelbrindialog.h"
#include "imaging/dialogs/printpreviewform.h"
#include "imaging/dialogs/procpreviewsform.h"
#include "imaging/dialogs/savevelbrindialog.h"
#include "imaging/dialogs/vlpalettedialog.h"
#include "imaging/dialogs/vlstartdialogs.h"
#include "imaging/io/velbrinio.h"
#include "imaging/mview/velbrinmio.h"
#include "imaging/mview/velbrinmview.h"
#include "imaging/proc/velbrinproc.h"
#include "platform/ui/application.h"
#include "platform/ui/focusframestyle.h"
#include "platform/ui/forms.h"
#include "platform/ui/picturedevicedialogs.h"

using namespace plat;
using namespace velbrin;

namespace {

void Pump(TApplication& App, int Milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
    while (std::chrono::steady_clock::now() < end) App.ProcessMessages();
}

void Grab(TApplication& App, const std::string& File) {
    Pump(App, 600);
    if (std::system(("import -window root " + File).c_str()) != 0)
        std::fprintf(stderr, "grab failed: %s\n", File.c_str());
}

// With QM_DEMO_TAB_STOPS set to N, presses Tab N times in the shown dialog and grabs the screen
// after each press (Name-tab-K.png): where the keyboard is, stop by stop.
void GrabTabStops(TApplication& App, TForm& Form, const std::string& Name) {
    const char* count = std::getenv("QM_DEMO_TAB_STOPS");
    if (!count) return;
    for (int k = 1; k <= std::atoi(count); ++k) {
        TWinControl* at = FocusedControl();
        SendKey(at ? *at : static_cast<TWinControl&>(Form), VK_TAB);
        Grab(App, Name + "-tab-" + std::to_string(k) + ".png");
    }
}

void FillPicture(TVLBitmap& B) {
    B.Allocate(160, 120, vl24RGB);
    for (int y = 0; y < 120; ++y) {
        uint8_t* row = B.GetScanLine(y);
        for (int x = 0; x < 160; ++x) {
            row[ptrdiff_t(x) * 3] = uint8_t(x * 255 / 159);
            row[ptrdiff_t(x) * 3 + 1] = uint8_t(y * 2);
            row[ptrdiff_t(x) * 3 + 2] = uint8_t(255 - (x + y));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qm_dialogs_demo LANGUAGE OUT_DIR\n");
        return 2;
    }
    const auto language = static_cast<TMsgLanguage>(std::atoi(argv[1]));
    const std::string out = argv[2], tag = "-" + std::string(argv[1]) + ".png";
    TApplication app(argc, argv);
    VLStartImagingDialogs();

    TVLBitmap picture;
    FillPicture(picture);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&picture);

    TForm form(nullptr);
    form.SetCaption("Controls");
    form.SetBounds(20, 20, 560, 330);
    auto* histogram = new THistogramBox(&form);
    histogram->SetParent(&form);
    histogram->SetBounds(10, 10, 300, 140);
    histogram->SetAIEP(&proc);
    histogram->SetHistogramKind(THistogramKind{hkRed, hkGreen, hkBlue});
    histogram->Update();
    auto* hsv = new THSVBox(&form);
    hsv->SetParent(&form);
    hsv->SetBounds(330, 10, 140, 140);
    hsv->SetRGB(200, 80, 40);
    auto* ruler = new TRulerBox(&form);
    ruler->SetParent(&form);
    ruler->SetBounds(10, 170, 300, 40);
    ruler->SetViewMin(0);
    ruler->SetViewMax(255);
    ruler->SetFitInView(true);
    ruler->SetFrequency(16);
    ruler->SetLabelFreq(64);
    ruler->SetGripsCount(2);
    ruler->SetGripsPos(0, 40);
    ruler->SetGripsPos(1, 200);
    ruler->SetGripsKind(1, gkArrow);
    ruler->SetGripsCol(1, clRed);
    auto* vertical = new TRulerBox(&form);
    vertical->SetParent(&form);
    vertical->SetBounds(490, 10, 40, 280);
    vertical->SetRulerDir(rdVertical);
    vertical->SetHexLabels(true);
    vertical->SetFrequency(8);
    vertical->SetLabelFreq(32);
    vertical->SetGripsPos(0, 100);
    form.Show();
    Grab(app, out + "/controls" + tag);

    std::vector<TRGB> palette;
    palette.reserve(256);
    for (int i = 0; i < 256; ++i) palette.push_back(TRGB{uint8_t(i), uint8_t((i * 7) % 256), uint8_t(255 - i)});
    TVelbrinPaletteDialog paletteDialog(nullptr);
    paletteDialog.SetPalette(palette.data(), 256);
    paletteDialog.CancelButton()->SetCaption("&" + vlmsg(VLMSG_CANCEL, language));
    SetShowModalHandler([&](TForm& F) {
        SendMouseMove(F, 100, 40);
        Grab(app, out + "/palette" + tag);
        F.SetModalResult(mrCancel);
    });
    paletteDialog.Execute();

    TVelbrinIO io(nullptr);
    FillPicture(*io.GetVLBitmap());
    io.SetSimplifiedParamsDialogs(false);
    io.SetMsgLanguage(language);
    io.SetIOPreviewParams({ioppApplyButton});
    io.Params().FileType = 3;
    SetShowModalHandler([&](TForm& F) {
        auto& f = dynamic_cast<TfIOPreviews&>(F);
        f.JPEGQuality->SetText("10");
        f.PreviewButton->Click();
        Grab(app, out + "/previews-jpeg" + tag);
        GrabTabStops(app, f, out + "/previews-jpeg");
        f.SetActivePage(ipTIFF);
        f.PreviewButton->Click();
        Grab(app, out + "/previews-tiff" + tag);
        f.SetModalResult(mrCancel);
    });
    io.DoPreviews({ppALL});
    // The simplified dialog on the GIF page.
    io.SetSimplifiedParamsDialogs(true);
    io.Params().FileType = 2;
    SetShowModalHandler([&](TForm& F) {
        dynamic_cast<TfIOPreviews&>(F).PreviewButton->Click();
        Grab(app, out + "/previews-gif-simple" + tag);
        auto& f = dynamic_cast<TfIOPreviews&>(F);
        f.SetActivePage(ipTIFF);
        Grab(app, out + "/previews-tiff-simple" + tag);
        F.SetModalResult(mrCancel);
    });
    io.DoPreviews({ppALL});
    io.SetSimplifiedParamsDialogs(false);

    // The processing preview on its HSV page with a hue shift, and on its equalisation page.
    TVelbrinProc previewProc(nullptr);
    TVLBitmap procPicture;
    FillPicture(procPicture);
    previewProc.SetAttachedVLBitmap(&procPicture);
    previewProc.SetMsgLanguage(language);
    previewProc.SetPRPreviewParams({prppDefaultLockPreview});
    SetShowModalHandler([&](TForm& F) {
        auto& f = dynamic_cast<TfPreviews&>(F);
        f.SetActivePage(pgHSV);
        f.HsvH.Bar->SetPosition(120);
        Grab(app, out + "/procpreviews-hsv" + tag);
        GrabTabStops(app, f, out + "/procpreviews-hsv");
        f.SetActivePage(pgEqualize);
        f.EqualizeButton->Click();
        Grab(app, out + "/procpreviews-equalize" + tag);
        f.SetActivePage(pgBumpMap);
        Grab(app, out + "/procpreviews-bumpmap" + tag);
        f.SetModalResult(mrCancel);
    });
    previewProc.DoPreviews({peAll});

    // The print dialogs: the single-picture dialog in centimetres with a specified size at the
    // bottom right, the print-preview window fitting the picture, and the multi-picture dialog.
    io.Params().SetDpiX(100);
    io.Params().SetDpiY(100);
    io.SetDialogsMeasureUnit(vlduSelectableDefCm);
    SetShowModalHandler([&](TForm& F) {
        auto& f = dynamic_cast<TfvlPrnForm2&>(F);
        f.ComboBox1->SetItemIndex(vlsSPECIFIEDSIZE);
        f.ComboBox1Change();
        f.Edits[pdeWidth]->SetText("8");
        f.Edits[pdeHeight]->SetText("6");
        f.PositionButtons[8]->Click();
        Grab(app, out + "/print-dialog" + tag);
        GrabTabStops(app, f, out + "/print-dialog");
        f.SetModalResult(mrCancel);
    });
    io.DoPrintPreviewDialog(vldtDialog, "Demo", false, vlmsg(VLMSG_PRINT, language));
    io.SetDialogsMeasureUnit(vlduInches);
    SetShowModalHandler([&](TForm& F) {
        Grab(app, out + "/print-window" + tag);
        F.SetModalResult(mrCancel);
    });
    io.DoPrintPreviewDialog(vldtMaxi, "Demo", false, vlmsg(VLMSG_PRINT, language));
    TVelbrinMView pictures(nullptr);
    std::vector<std::unique_ptr<TVLBitmap>> shots;
    for (int i = 0; i < 4; ++i) {
        shots.push_back(std::make_unique<TVLBitmap>());
        if (i % 2) {
            shots.back()->Allocate(100, 150, vl24RGB);
            shots.back()->Fill(plat::RGB(40, 110, 200));
        } else {
            FillPicture(*shots.back());
        }
        pictures.SetVLBitmapEx(pictures.AppendImage(), shots.back().get());
    }
    TVelbrinMIO* mio = pictures.GetVelbrinMIO();
    mio->MsgLanguage = language;
    SetShowModalHandler([&](TForm& F) {
        auto& f = dynamic_cast<TfvlPrnForm3&>(F);
        f.VelbrinMView1->SetSelectedItem(1);
        f.ImageSelect();
        Grab(app, out + "/print-multi" + tag);
        f.SetModalResult(mrCancel);
    });
    mio->DoPrintPreviewDialog("Demo", false, vlmsg(VLMSG_PRINT, language));

    if (argc > 3) {
        const std::string picture = argv[3];
        TOpenVelbrinDialog open(nullptr);
        open.MsgLanguage = language;
        SetShowModalHandler([&](TForm&) {
            open.Browser()->SelectFile(picture);
            Grab(app, out + "/open" + tag);
            open.Browser()->Reject();
        });
        open.Execute();
        TSaveVelbrinDialog save(nullptr);
        save.SetAttachedVelbrinIO(&io);
        SetShowModalHandler([&](TForm&) {
            save.Browser()->SelectFile(picture);
            Grab(app, out + "/save" + tag);
            save.Browser()->Reject();
        });
        save.Execute();
        // With QM_DEMO_WAIT set the open dialog waits for a real user (or xdotool) and the chosen
        // file is printed.
        if (std::getenv("QM_DEMO_WAIT")) {
            SetShowModalHandler(nullptr);
            TOpenVelbrinDialog chooser(nullptr);
            chooser.SetInitialDir(picture.substr(0, picture.rfind('/')));
            std::printf("%s\n", chooser.Execute() ? chooser.FileName().c_str() : "(cancelled)");
            std::fflush(stdout);
        }
    }
    if (argc > 4) {
        namespace wia = plat::wia;
        wia::SetCameraDetection(false);
        wia::AddCamera("Directory Browse", std::string("disk:") + argv[4]);
        // The dialogs wait for the user: a grab and an Enter from outside answer them.
        const auto answerLater = [&](const std::string& File) {
            const std::string command = "(sleep 2; import -window root " + File + "; xdotool key Return) &";
            if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot start the grab\n");
        };
        std::string id;
        answerLater(out + "/devices" + tag);
        if (ExecuteDeviceSelectDialog(wia::EnumDeviceInfo(), id)) {
            if (std::shared_ptr<wia::TWiaItem> root = wia::CreateDevice(id)) {
                std::vector<std::shared_ptr<wia::TWiaItem>> items;
                answerLater(out + "/acquire" + tag);
                ExecuteAcquireDialog(*root, 0, items);
            }
        }
        wia::RemoveCameras();
    }
    SetShowModalHandler(nullptr);
    return 0;
}
