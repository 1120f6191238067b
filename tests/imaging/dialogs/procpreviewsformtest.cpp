// The processing preview dialog shown from the processing component's DoPreviews: values set in a
// page's controls reach the picture exactly as the component's own call with them, the pages
// shown, the refresh rules, "<<", Cancel, the user filter file and the copy back through a
// selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/controls/histogrambox.h"
#include "imaging/controls/hsvbox.h"
#include "imaging/controls/rulerbox.h"
#include "imaging/core/colorspace.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/dialogs/procpreviewsform.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/proc/vlcompare.h"
#include "imaging/proc/vlfftimage.h"
#include "imaging/proc/vlfilterpresets.h"
#include "imaging/view/velbrinview.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/hints.h"
#include "tests/imaging/dialogs/layoutcheck.h"
#include "tests/support/focusmarks.h"
#include "tests/support/returnkey.h"
#include "tests/support/testsupport.h"

using namespace velbrin;
using namespace plat;

namespace {

// Gives the same pixels on every call, so a second fill serves as the untouched original in
// comparisons. At the default size the first two bytes stay in range: 63 * 4 = 252 and 47 * 5 =
// 235. A wider or taller picture wraps in the uint8_t casts, as the x * y byte already does.
void FillProcPreviewPicture(TVLBitmap& B, int32_t W = 64, int32_t H = 48) {
    B.Allocate(W, H, vl24RGB);
    for (int y = 0; y < H; ++y) {
        uint8_t* row = B.GetScanLine(y);
        for (int x = 0; x < W; ++x) {
            row[ptrdiff_t(3) * x] = uint8_t(x * 4);
            row[3 * x + 1] = uint8_t(y * 5);
            row[3 * x + 2] = uint8_t((x * y) % 256);
        }
    }
}

// Each test drives the dialog in a modal handler: Run installs the handler, DoPreviews shows the
// form, the handler changes controls and clicks a button, and the test then looks at picture and
// the settings in proc. Direct supplies the expected picture by making the plain component calls
// on a fresh copy.
class ProcPreviewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to run for each test, because TearDown clears the global dialog hook and one test
        // clears it halfway through.
        InstallProcPreviewsDialog();
        FillProcPreviewPicture(picture);
        proc.SetAttachedVLBitmap(&picture);
        // No undo by default; the caption test turns it on because it reads the undo list.
        proc.SetAutoUndo(false);
    }
    void TearDown() override {
        // The handlers are global and hold references to locals of the test that has just ended,
        // so they must go before the next test runs.
        SetShowModalHandler(nullptr);
        SetMessageBoxHandler(nullptr);
        VLCreateProcPreviewsDialog = nullptr;
    }
    // The picture as the component's own call on a copy gives it.
    std::unique_ptr<TVLBitmap> Direct(const std::function<void(TVelbrinProc&)>& Call) {
        auto copy = std::make_unique<TVLBitmap>();
        FillProcPreviewPicture(*copy);
        // The processor only points at the copy. The bitmap is owned by the returned pointer and
        // so outlives this local.
        TVelbrinProc direct(nullptr);
        direct.SetAutoUndo(false);
        direct.SetAttachedVLBitmap(copy.get());
        Call(direct);
        return copy;
    }
    // Runs DoPreviews with the user's actions on the shown dialog.
    bool Run(TPreviewEffects Effects, const std::function<void(TfPreviews&)>& User) {
        // User is captured by reference and is valid only until Run returns, so a later dialog
        // needs a Run or a handler of its own. The cast to a reference throws std::bad_cast if
        // some other form is shown.
        SetShowModalHandler([&User](TForm& Form) { User(dynamic_cast<TfPreviews&>(Form)); });
        return proc.DoPreviews(Effects);
    }

    // Declared before proc so that it is destroyed after it: proc stays attached to this bitmap
    // until its own end.
    TVLBitmap picture;
    TVelbrinProc proc{nullptr};
};

// One row of the table: the page to open, what the user does there, and the component calls that
// must give the same pixels.
struct FormCase {
    const char* name;
    TPreviewEffectsItem effect;
    std::function<void(TfPreviews&)> user;
    std::function<void(TVelbrinProc&)> direct;
};

TEST_F(ProcPreviewsTest, ValuesSetOnAPageGiveTheComponentsOwnResult) {
    const std::vector<FormCase> cases = {
        {"contrast by the track bars", peContrast,
         [](TfPreviews& F) {
             // One value goes in by the bar and the other by the edit, so that both ways of
             // entering a number are covered.
             F.Contrast.Bar->SetPosition(30);
             F.Brightness.Edit->SetText("-15");
         },
         [](TVelbrinProc& P) {
             // Contrast comes first and brightness works on its result, as one equal shift of the
             // three channels.
             P.Contrast(30);
             P.IntensityRGBall(-15, -15, -15);
         }},
        {"HSV typed", peHSV,
         [](TfPreviews& F) {
             F.HsvH.Edit->SetText("60");
             F.HsvV.Edit->SetText("-20");
             // The bar follows the typed text at once, before OK.
             EXPECT_EQ(F.HsvH.Bar->Position(), 60);
         },
         [](TVelbrinProc& P) { P.HSVvar(60, 0, -20); }},
        {"user filter preset", peUserFilt,
         [](TfPreviews& F) {
             F.FilterPresets->SetItemIndex(5);
             // OnChange is called by hand to stand for the user's choice in the list.
             F.FilterPresets->OnChange(F.FilterPresets);
             // The first nine edits are the 3 by 3 kernel, so index 4 is its centre.
             EXPECT_EQ(F.FilterEdits[4]->Text(), "9");
         },
         [](TVelbrinProc& P) { P.ApplyFilterPreset(5); }},
        {"rotation typed with flips", peRotate,
         [](TfPreviews& F) {
             F.Rotate.Edit->SetText("12.345");
             // The bar counts hundredths of a degree. 12.345 gives position 1234, and the text is
             // then rewritten from it as 12.34, which is why the direct call rotates by 12.34.
             EXPECT_EQ(F.Rotate.Bar->Position(), 1234);
             EXPECT_EQ(F.Rotate.Edit->Text(), "12.34");
             F.FlipVertical->Click();
         },
         [](TVelbrinProc& P) {
             // The flip has to come before the rotation: the other order turns the picture the
             // opposite way.
             P.Flip(fdVertical);
             P.Rotate(12.34, true, vlrFast, -1);
         }},
        {"lens refraction", peLens,
         [](TfPreviews& F) {
             F.LensRefraction->SetText("5");  // refraction 1.5
             // Only the left edge and the refraction are typed. The 24, 32 and 32 in the direct
             // call are what the page must fill in by itself for a 64 by 48 picture.
             F.LensLeft->SetText("20");
         },
         [](TVelbrinProc& P) { P.Lens(20, 24, 32, 32, 1.5); }},
        {"gamma without blue", peGamma,
         [](TfPreviews& F) {
             // The bar counts tenths, so 25 is a gamma of 2.5.
             F.GammaBar->SetPosition(25);
             // The channel boxes start checked; this click takes the third one out and leaves red
             // and green.
             F.GammaChannels[2]->Click();
         },
         [](TVelbrinProc& P) {
             P.GammaCorrect(2.5, {vlcRed, vlcGreen});
         }},
        {"morph", peMorph,
         [](TfPreviews& F) {
             // Index 3 of the list is the closing, and the window size typed below becomes its
             // argument.
             F.MorphFilter->SetItemIndex(3);
             F.MorphFilter->OnChange(F.MorphFilter);
             F.MorphWinSize->SetText("3");
         },
         [](TVelbrinProc& P) { P.Closing(3); }},
        {"sharpen", peSharpen,
         [](TfPreviews& F) {
             F.SharpenAmount.Bar->SetPosition(20);
             F.SharpenSize->SetText("3");
         },
         [](TVelbrinProc& P) { P.Sharpen(20, 3); }},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The former case's OK changed both the picture and the settings, so both are reset here.
        // Without this the HSV shifts of one case, for example, would still be in the settings for
        // the next ones.
        FillProcPreviewPicture(picture);
        proc.IPDialogParams().SetDefaultParams();
        proc.SetPRPreviewParams({prppDefaultLockPreview});
        // An ASSERT inside the lambda leaves only the lambda, not the test.
        ASSERT_TRUE(Run({c.effect}, [&c](TfPreviews& F) {
            ASSERT_TRUE(F.PageVisible(F.ActivePage()));
            c.user(F);
            F.OkButton->Click();
        }));
        EXPECT_TRUE(_BitmapCompareXEx(picture, *Direct(c.direct)));
    }
    // The values went back into the settings.
    EXPECT_EQ(proc.IPDialogParams().SharpenSharpen, 20);
    // These values can still be read because the sharpen case is the last in the table and nothing
    // resets the settings after it.
    EXPECT_EQ(proc.IPDialogParams().SharpenSize, 3);
}

TEST_F(ProcPreviewsTest, TheComponentHandsItsSettingsAndTakesBackTheLockAndTheProgress) {
    TObject* previewed = nullptr;
    proc.OnPreview = [&previewed](TVelbrinProc*, TObject* Dialog) { previewed = Dialog; };
    std::vector<std::pair<TObject*, int32_t>> reports;
    proc.OnProgress = [&reports](TObject* Sender, int32_t Percent) { reports.emplace_back(Sender, Percent); };
    // With no options the lock box must start unchecked, so the click below turns it on and the
    // option has to come back with OK.
    proc.SetPRPreviewParams({});
    ASSERT_TRUE(Run({peGamma}, [&reports](TfPreviews& F) {
        EXPECT_FALSE(F.LockPreviewBox->Checked());
        EXPECT_TRUE(reports.empty());  // previews report nothing
        F.GammaBar->SetPosition(20);
        F.LockPreviewBox->Click();
        F.OkButton->Click();
    }));
    EXPECT_NE(previewed, nullptr);
    EXPECT_TRUE(proc.GetPRPreviewParams().Contains(prppDefaultLockPreview));
    // Position 20 on the bar, in tenths, comes back as 2.0.
    EXPECT_DOUBLE_EQ(proc.IPDialogParams().GammaCorrectionValue, 2.0);
    ASSERT_FALSE(reports.empty());
    // The sender must be the component the caller knows, not some helper that did the work.
    for (const auto& r : reports) EXPECT_EQ(r.first, &proc);

    // Without a dialog the call is refused with why, and the finish events still fire.
    VLCreateProcPreviewsDialog = nullptr;
    int32_t finished = 0;
    proc.OnFinishWork = [&finished](TObject*) { ++finished; };
    EXPECT_THROW(proc.DoPreviews({peAll}), plat::EInvalidOperation);
    // The finish event comes exactly once although the call ended in an exception, so callers can
    // rely on it to undo what they did at the start.
    EXPECT_EQ(finished, 1);
}

TEST_F(ProcPreviewsTest, TheFrequencyPageClearsTheSelectedRegionOfTheWholeTransform) {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_TRUE(Run({peFFT}, [&](TfPreviews& F) {
        // The box starts checked, so this click turns grayscale off; the setting is checked as
        // false after OK.
        F.FFTGrayscale->Click();  // RGB transform
        TVelbrinView* v = F.FFTView();
        v->Select(60, 60, 70, 68, vlspReplace);
        // The corners are read back from the view, so the expected values below use the selection
        // as the view holds it and not the numbers passed to Select.
        x1 = v->GetSelX1();
        y1 = v->GetSelY1();
        x2 = v->GetSelX2();
        y2 = v->GetSelY2();
        F.FFTClear->Click();
        F.OkButton->Click();
    }));
    // The settings keep the region in the coordinates of the preview's transform; it is scaled
    // only when the full picture is processed.
    EXPECT_EQ(proc.IPDialogParams().FftLeft, x1);
    EXPECT_EQ(proc.IPDialogParams().FftBottom, y2);
    EXPECT_FALSE(proc.IPDialogParams().FftGrayscale);
    // The preview's transform came from a copy 128 pixels wide.
    TVLBitmap original, reduced;
    FillProcPreviewPicture(original);
    TVelbrinProc resampler(nullptr);
    resampler.SetAttachedVLBitmap(&original);
    // Rebuilds the preview's input with the same size and filter, because its transform size is
    // needed for the ratio below.
    resampler.ResampleTo(reduced, 128, 96, rfTriangle);
    TVLFtImage previewFT;
    previewFT.BuildFT(reduced, vlitRGB);
    EXPECT_TRUE(_BitmapCompareXEx(picture, *Direct([&](TVelbrinProc& P) {
                                      TVLFtImage ft;
                                      ft.BuildFT(*P.VLBitmap(), vlitRGB);
                                      // Scales the region from the preview's transform to the full
                                      // one. If the preview's were twice as large, r would be 0.5
                                      // and a corner at 60 would go to 30. The casts cut off
                                      // fractions, and the dialog has to do the same for the
                                      // pictures to match.
                                      const double r = double(ft.ComplexSize()) / previewFT.ComplexSize();
                                      ft.ClearZone(int32_t(x1 * r), int32_t(y1 * r), int32_t(x2 * r), int32_t(y2 * r));
                                      P.FTConvertFrom(ft);
                                  })));
}

TEST_F(ProcPreviewsTest, PickingAndResizing) {
    ASSERT_FALSE(Run({peAll}, [](TfPreviews& F) {
        F.SetActivePage(pgHSV);
        // A press on the result view gives the base picker the colour under the pointer.
        TVelbrinView* r = F.ResultView();
        const int32_t x = r->XBmp2Scr(5), y = r->YBmp2Scr(7);
        int32_t h = 0, s = 0, v = 0;
        // The screen position is converted back to a bitmap position instead of using 5 and 7
        // again, since rounding under zoom may land on a neighbouring pixel.
        RGB2HSV(r->GetVLBitmap()->GetPixels_vl24RGB(r->XScr2Bmp(x), r->YScr2Bmp(y)), h, s, v);
        r->OnMouseDown(r->AsControl(), mbLeft, {}, x, y);
        EXPECT_EQ(F.BaseColor()->Hue(), h);
        EXPECT_EQ(F.BaseColor()->Val(), v);
        // The new colour's difference from the base becomes the shifts.
        F.NewColor->SetHue(h + 30);
        // Saturation and value are set equal to the base, so the hue is the only difference and
        // the shift must be exactly 30.
        F.NewColor->SetSat(F.BaseColor()->Sat());
        F.NewColor->SetVal(F.BaseColor()->Val());
        F.NewColor->OnChange(F.NewColor);
        EXPECT_EQ(F.Working().HsvH, 30);

        // A picked light position on the bump-map page: the source's zoom and origin undone.
        F.SetActivePage(pgBumpMap);
        TVelbrinView* src = F.SourceView();
        // The press goes to the result view, but the position is worked out from the source view's
        // offset, zoom and origin.
        r->OnMouseDown(r->AsControl(), mbRight, {}, src->ImageOffsetX() + 20, src->ImageOffsetY() + 10);
        // Zoom is a percentage. At 200 a press 20 screen pixels into the image is 10 bitmap
        // pixels, to which the scrolled origin ViewX is added.
        EXPECT_EQ(F.Working().BumpMapLeft, int32_t(20 * 100 / src->Zoom()) + src->ViewX());
        EXPECT_EQ(F.BumpLeft->Text(), std::to_string(F.Working().BumpMapLeft));

        // This is 100 pixels more each way than the smallest client size, 536 by 421, and pins how
        // the views and the page control share the extra room.
        F.SetClientSize(636, 521);
        EXPECT_EQ(F.SourceView()->Width(), 241);
        EXPECT_EQ(F.SourceView()->Height(), 235);
        EXPECT_EQ(F.ResultView()->Left(), 283);
        EXPECT_EQ(F.PageControl()->Width(), 613);
        F.CancelButton->Click();
    }));
}

TEST_F(ProcPreviewsTest, OnlyTheRotatePageIsFittedAndNotZoomable) {
    ASSERT_FALSE(Run({peRotate}, [](TfPreviews& F) {
        EXPECT_EQ(F.ActivePage(), pgRotate);
        EXPECT_EQ(F.PageControl()->PageCount(), 1);
        EXPECT_FALSE(F.SourceView()->GetMouseInteract().Contains(miZoom));
        F.CancelButton->Click();
    }));
}

TEST_F(ProcPreviewsTest, TheResultFollowsTheLockAndThePreviewButton) {
    ASSERT_FALSE(Run({peRGB}, [](TfPreviews& F) {
        EXPECT_FALSE(F.LockPreviewBox->Checked());
        EXPECT_TRUE(F.PreviewButton->Visible());
        TVLBitmap before;
        // A copy is needed, since the view's bitmap is about to change.
        before.Assign(F.ResultView()->GetVLBitmap());
        F.RgbR.Bar->SetPosition(80);
        // With the lock off a moved bar must leave the result as it is until the button is
        // pressed.
        EXPECT_TRUE(_BitmapCompareXEx(before, *F.ResultView()->GetVLBitmap()));
        F.PreviewButton->Click();
        EXPECT_FALSE(_BitmapCompareXEx(before, *F.ResultView()->GetVLBitmap()));
        // The preview is the same routine on the visible part: the source fitted at its zoom.
        TVLBitmap expected;
        // With all shifts at 0 the first result equals the unprocessed preview, so it can serve as
        // the input for the expected one.
        expected.Assign(&before);
        TVelbrinProc p(nullptr);
        p.SetAutoUndo(false);
        p.SetAttachedVLBitmap(&expected);
        p.IntensityRGBall(80, 0, 0);
        EXPECT_TRUE(_BitmapCompareXEx(expected, *F.ResultView()->GetVLBitmap()));
        F.LockPreviewBox->Click();
        EXPECT_FALSE(F.PreviewButton->Visible());
        F.CancelButton->Click();
    }));
    // Cancel leaves the settings and the picture.
    EXPECT_EQ(proc.IPDialogParams().RgbR, 0);
    TVLBitmap original;
    FillProcPreviewPicture(original);
    EXPECT_TRUE(_BitmapCompareXEx(picture, original));
}

TEST_F(ProcPreviewsTest, CopyBackAccumulatesTheCaption) {
    // The undo captions checked at the end need undo switched on.
    proc.SetAutoUndo(true);
    ASSERT_TRUE(Run({peAll}, [](TfPreviews& F) {
        EXPECT_EQ(F.ActivePage(), pgContrast);
        F.Contrast.Bar->SetPosition(10);
        F.CopyBackButton->Click();
        // The page forgot its edit and reloaded the settings.
        EXPECT_EQ(F.Contrast.Bar->Position(), 0);
        // The same value again is a new edit, because the bar went back to 0; it adds a second
        // entry to the caption.
        F.Contrast.Bar->SetPosition(10);
        F.CopyBackButton->Click();
        F.SetActivePage(pgHSL);
        F.HslL.Bar->SetPosition(5);
        F.OkButton->Click();
    }));
    // The two copies back and the final OK make one undo entry, with the names joined by commas in
    // the order they were applied.
    EXPECT_EQ(proc.GetUndoCaptions(0), "Contrast/Brightness,Contrast/Brightness,HSL adjust");
}

TEST_F(ProcPreviewsTest, FilterFileRoundTripKeepsTheOtherPagesEdits) {
    qmtest::TempDir dir;
    const std::string file = dir.File("edge.flt");
    const std::string shortFile = dir.File("short.flt");
    {
        std::ofstream out(shortFile, std::ios::binary);
        // The file begins with the same 1, 3, 3 that SaveFilter writes, so its length alone must
        // get it refused. The length is passed explicitly because the data contains a zero byte.
        out.write("\x01\x03\x03\x05\x00", 5);
    }
    std::vector<std::string> messages;
    SetMessageBoxHandler([&messages](const std::string& Text, const std::string&, uint32_t) {
        messages.push_back(Text);
        return IDOK;
    });
    ASSERT_TRUE(Run({peAll}, [&](TfPreviews& F) {
        F.SetActivePage(pgRGB);
        F.RgbG.Bar->SetPosition(-40);
        F.SetActivePage(pgUserFilter);
        F.FilterPresets->SetItemIndex(2);
        F.FilterPresets->OnChange(F.FilterPresets);
        F.FilterEdits[9]->SetText("0");  // divisor 0 stored as it is
        F.SaveFilter(file);
        // Another preset is chosen between saving and loading, so that the checks below can pass
        // only if LoadFilter really puts the values back.
        F.FilterPresets->SetItemIndex(1);
        F.FilterPresets->OnChange(F.FilterPresets);
        F.LoadFilter(file);
        EXPECT_EQ(F.Working().UserFilter.Values[4], -8);
        EXPECT_EQ(F.Working().UserFilter.Divisor, 0);
        F.LoadFilter(shortFile);  // too short: unchanged, and said so
        EXPECT_EQ(F.Working().UserFilter.Values[4], -8);
        F.SetActivePage(pgRGB);
        EXPECT_EQ(F.RgbG.Bar->Position(), -40);
        // OK processes the picture with the page shown, so the filter page has to be in front
        // again. The RGB edit reaches the settings but not the pixels.
        F.SetActivePage(pgUserFilter);
        F.OkButton->Click();
    }));
    // 43 bytes are the three bytes checked below plus 40, which is four for each of the nine
    // kernel values and the divisor.
    EXPECT_EQ(std::filesystem::file_size(file), 43U);
    std::ifstream in(file, std::ios::binary);
    char head[3] = {};
    in.read(head, 3);
    EXPECT_EQ(head[0], 1);
    EXPECT_EQ(head[1], 3);
    EXPECT_EQ(head[2], 3);
    // Only the short file gives a message; saving and the good load are silent.
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(proc.IPDialogParams().UserFilter.Divisor, 0);
    EXPECT_EQ(proc.IPDialogParams().RgbG, -40);  // every page edited is written on OK
    EXPECT_TRUE(_BitmapCompareXEx(picture, *Direct([](TVelbrinProc& P) {
                                      TGraphFilter f = VLGetFilter(2);
                                      // The zero divisor is handed on as it is, so the expected
                                      // picture must be made with it too.
                                      f.Divisor = 0;
                                      P.ApplyFilter(f);
                                  })));
}

TEST_F(ProcPreviewsTest, EqualisationGripsAndChannels) {
    ASSERT_TRUE(Run({peEqualize}, [](TfPreviews& F) {
        // Gray and green are switched so that the ruler's thresholds go to the green channel
        // alone.
        F.HistogramChannels[3]->Click();  // Gray off
        F.HistogramChannels[1]->Click();  // Green on
        TRulerBox* r = F.ThresholdRuler();
        r->SetGripsPos(1, 40);
        // The ruler's event is raised by hand with the index of the moved grip: 0 is the left one
        // and 1 the right one.
        r->OnRulerPosChange(r, 1);
        r->SetGripsPos(0, 30);
        r->OnRulerPosChange(r, 0);
        r->SetGripsPos(1, 20);  // past the left grip: drags it along
        r->OnRulerPosChange(r, 1);
        EXPECT_DOUBLE_EQ(r->GripsPos(0), 20);
        F.OkButton->Click();
    }));
    // Both grips ended at 20, so green has 20 as its lower and upper threshold. Red and blue were
    // not selected and keep the full range, 0 to 255.
    EXPECT_EQ(proc.IPDialogParams().EqualizationThresholdDown, (TRGB{0, 20, 0}));
    EXPECT_EQ(proc.IPDialogParams().EqualizationThresholdUp, (TRGB{255, 20, 255}));
}

TEST_F(ProcPreviewsTest, ASelectionTakesBackOnlyItsPixelsAndSmallPicturesShowNothing) {
    int32_t finished = 0;
    proc.OnFinishWork = [&finished](TObject*) { ++finished; };
    // One pixel is too small to preview: the call must return false without showing the form and
    // still raise the finish event.
    TVLBitmap tiny(1, 1, vl24RGB);
    proc.SetAttachedVLBitmap(&tiny);
    bool shown = false;
    EXPECT_FALSE(Run({peAll}, [&shown](TfPreviews&) { shown = true; }));
    EXPECT_FALSE(shown);
    EXPECT_EQ(finished, 1);

    // A view with a rectangular selection: the dialog gets its box and gives back only the box.
    TVelbrinView view(nullptr);
    view.SetLegacyBitmap(false);
    view.SetBounds(0, 0, 200, 200);
    FillProcPreviewPicture(*view.GetVLBitmap());
    view.Update();
    // The right and bottom edges are exclusive: 30 - 10 gives the width of 20 and 20 - 8 the
    // height of 12 that the dialog must show.
    view.Select(10, 8, 30, 20, vlspReplace);
    TVelbrinProc viewProc(nullptr);
    viewProc.SetAutoUndo(false);
    viewProc.SetAttachedVelbrin(&view);
    SetShowModalHandler([](TForm& Form) {
        auto& f = dynamic_cast<TfPreviews&>(Form);
        EXPECT_EQ(f.SourceView()->GetVLBitmap()->GetWidth(), 20);
        EXPECT_EQ(f.SourceView()->GetVLBitmap()->GetHeight(), 12);
        // A shift of 255 drives blue to its maximum whatever it was before, so the check inside
        // the box needs no computed value.
        f.RgbB.Bar->SetPosition(255);
        f.OkButton->Click();
    });
    ASSERT_TRUE(viewProc.DoPreviews({peRGB}));
    TVLBitmap* result = view.GetVLBitmap();
    TVLBitmap original;
    FillProcPreviewPicture(original);
    EXPECT_EQ(result->GetPixels_vl24RGB(15, 10).b, 255);
    // This point lies above and left of the box, and the next one right of it; both must keep
    // their first colours.
    EXPECT_EQ(result->GetPixels_vl24RGB(5, 5), original.GetPixels_vl24RGB(5, 5));
    EXPECT_EQ(result->GetPixels_vl24RGB(35, 10), original.GetPixels_vl24RGB(35, 10));
}

}  // namespace

TEST_F(ProcPreviewsTest, NumberFieldsOfThePagesHaveTheirUpDowns) {
    ASSERT_FALSE(Run({peAll}, [](TfPreviews& F) {
        struct Case {
            const char* name;
            TEdit* edit;
            int32_t min, max, step;
        };
        std::vector<Case> cases;
        for (size_t i = 0; i < 9; ++i) cases.push_back({"kernel value", F.FilterEdits[i], -100, 100, 1});
        for (const Case& c : std::vector<Case>{
                 {"divisor", F.FilterEdits[9], -1000, 1000, 1},
                 {"light left", F.BumpLeft, 0, 32767, 10},
                 {"light top", F.BumpTop, 0, 32767, 10},
                 {"light width", F.BumpWidth, 0, 32767, 10},
                 {"light height", F.BumpHeight, 0, 32767, 10},
                 {"source quantity", F.BumpSource, 0, 100, 10},
                 {"lens left", F.LensLeft, 0, 32767, 10},
                 {"lens top", F.LensTop, 0, 32767, 10},
                 {"lens width", F.LensWidth, 0, 32767, 10},
                 {"lens height", F.LensHeight, 0, 32767, 10},
                 {"refraction", F.LensRefraction, 0, 32767, 1},
                 {"amplitude", F.WaveAmplitude, 0, 32767, 1},
                 {"wave length", F.WaveLength, 0, 32767, 1},
                 {"phase", F.WavePhase, 0, 359, 1},
                 {"morph window", F.MorphWinSize, 1, 64, 1},
                 {"sharpen window", F.SharpenSize, 1, 64, 1},
             })
            cases.push_back(c);
        // Equal counts, together with the search by edit below, mean that each listed field has
        // one up-down and no other field has any.
        EXPECT_EQ(F.UpDowns.size(), cases.size()) << "no up-down beyond these";
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const auto it =
                std::find_if(F.UpDowns.begin(), F.UpDowns.end(), [&c](TUpDown* U) { return U->Associate() == c.edit; });
            ASSERT_NE(it, F.UpDowns.end());
            EXPECT_EQ((*it)->Min(), c.min);
            EXPECT_EQ((*it)->Max(), c.max);
            EXPECT_EQ((*it)->Increment(), c.step);
            // The up-down must share the edit's parent, since its position is compared in the same
            // coordinates, touching the edit's right side.
            EXPECT_EQ((*it)->Parent(), c.edit->Parent());
            EXPECT_EQ((*it)->Left(), c.edit->Left() + c.edit->Width());
        }
        // A press is the user's change: the page takes the value, kept in the range.
        F.SetActivePage(pgWave);
        F.WavePhase->SetText("357");
        TUpDown* phase = *std::find_if(F.UpDowns.begin(), F.UpDowns.end(),
                                       [&F](TUpDown* U) { return U->Associate() == F.WavePhase; });
        // Three presses from 357 go to 358, then 359, and stay there: the phase stops at the end
        // of its range and does not wrap to 0.
        for (int i = 0; i < 3; ++i) phase->ClickButton(btNext);
        EXPECT_EQ(F.WavePhase->Text(), "359");
        EXPECT_EQ(F.Working().WavePhase, 359);
        F.SetActivePage(pgBumpMap);
        F.BumpLeft->SetText("5");
        // The Up key in the edit works like the button and adds the step of 10, so 5 becomes 15
        // and is not rounded to a multiple.
        SendKey(*F.BumpLeft, VK_UP);
        EXPECT_EQ(F.Working().BumpMapLeft, 15);
        for (size_t p = 1; p <= ProcPreviewsPageCount; ++p) {
            SCOPED_TRACE(p);
            F.SetActivePage(static_cast<TProcPreviewsPage>(p));
            qmtest::ExpectReadableLayout(*F.PageControl()->ActivePage());
        }
        F.CancelButton->Click();
    }));
}

TEST_F(ProcPreviewsTest, KeysHintsFontAndTheSmallestSizeOfTheResizableDialog) {
    TFont font;
    font.Name = "DejaVu Sans Mono";
    font.Height = -12;
    font.Style.Include(fsItalic);
    font.Charset = 204;
    proc.SetPreviewFont(font);
    SetShowModalHandler([](TForm& Form) {
        auto& F = dynamic_cast<TfPreviews&>(Form);
        EXPECT_EQ(F.Font().Name, "DejaVu Sans Mono");
        EXPECT_EQ(F.Font().Height, -12);
        EXPECT_TRUE(F.Font().Style.Contains(fsItalic));
        EXPECT_EQ(F.Font().Charset, 204);
        EXPECT_EQ(ControlHint(*F.LockPreviewBox),
                  "Automatically updates your preview with the changes you have selected");
        EXPECT_EQ(ControlHint(*F.CopyBackButton), "Copy Result to Original");
        // The resizable form keeps its design size at least.
        EXPECT_GT(F.MinWidth(), 0);
        // Asks for far less than the minimum; the form must refuse and keep a client area of at
        // least 536 by 421.
        F.SetBounds(F.Left(), F.Top(), 200, 150);
        EXPECT_GE(F.ClientWidth(), 536);
        EXPECT_GE(F.ClientHeight(), 421);
        ASSERT_EQ(F.ActivePage(), pgContrast);
        SendKey(*F.Contrast.Edit, VK_NEXT, {ssCtrl});
        EXPECT_EQ(F.ActivePage(), pgHSV) << "the next tab in tab order";
        // Turning the page by key must also set the page up, or the text typed next would not
        // count as an edit of it.
        EXPECT_TRUE(F.PageInitialised(pgHSV));
        F.HsvH.Edit->SetText("20");
        // The handler clicks no button, so the true result of DoPreviews below depends on this key
        // alone.
        SendKey(*F.HsvH.Edit, VK_RETURN);  // OK
    });
    ASSERT_TRUE(proc.DoPreviews({peAll}, true));
    EXPECT_EQ(proc.IPDialogParams().HsvH, 20);
}

// The rulers stand over and under the histogram's plot: a grip at a level is at the column of
// that level's bar.
TEST_F(ProcPreviewsTest, TheRulersLineUpWithTheHistogram) {
    ASSERT_FALSE(Run({peEqualize}, [](TfPreviews& F) {
        // The check runs with one channel and then with two, as the plot may move when channels
        // are added. Its edges are therefore read again after the click.
        for (int channels = 0; channels < 2; ++channels) {
            if (channels == 1) F.HistogramChannels[0]->Click();  // Red as well
            const int32_t plotLeft = F.Histogram->HistogramXPos();
            const int32_t plotRight = F.Histogram->Left() + F.Histogram->Width();
            for (TRulerBox* r : {F.ThresholdRuler(), F.EqualizeRuler()}) {
                EXPECT_EQ(r->Left(), plotLeft);
                r->SetGripsPos(0, 0);
                r->SetGripsPos(1, 255);
                EXPECT_EQ(r->Left() + r->GetXGripPos(0), plotLeft);
                // Level 0 must be exactly at the plot's left edge, while level 255 may miss the
                // right edge by one pixel.
                EXPECT_NEAR(r->Left() + r->GetXGripPos(1), plotRight, 1);
            }
        }
        F.CancelButton->Click();
    }));
}

// The keyboard from the moment the dialog opens: Ctrl+Tab and Ctrl+Page Down turn the pages
// wherever the focus is, and on every page each Tab stop shows the focus.
TEST_F(ProcPreviewsTest, PageKeysWorkAtOnceAndEveryTabStopShowsTheFocus) {
    Run({peAll}, [](TfPreviews& f) {
        // Lets pending messages run first, so that the focus is where it would be for a user who
        // has just opened the dialog.
        Application->ProcessMessages();
        // The pages in the order of their tabs, from the one shown.
        const auto& order = ProcPreviewsTabOrder;
        const size_t start = size_t(std::find(order.begin(), order.end(), f.ActivePage()) - order.begin());
        // The keys below go two tabs forward, so two must follow the one shown.
        ASSERT_LT(start + 2, order.size());
        TWinControl* given = FocusedControl();
        // If no control has the focus the keys go to the form itself, which must handle them as
        // well.
        TWinControl& where = given ? *given : static_cast<TWinControl&>(f);
        SendKey(where, VK_TAB, {ssCtrl});
        EXPECT_EQ(int(f.ActivePage()), int(order[start + 1])) << "Ctrl+Tab from " << qmtest::StopName(where);
        // The key is sent to the same control as before, although the page has been turned since.
        SendKey(where, VK_NEXT, {ssCtrl});
        EXPECT_EQ(int(f.ActivePage()), int(order[start + 2])) << "Ctrl+Page Down";
        SendKey(where, VK_TAB, {ssCtrl, ssShift});
        SendKey(where, VK_PRIOR, {ssCtrl});
        EXPECT_EQ(int(f.ActivePage()), int(order[start])) << "Ctrl+Shift+Tab and Ctrl+Page Up";
        for (int32_t p = pgNone + 1; p <= ProcPreviewsPageCount; ++p) {
            const auto page = static_cast<TProcPreviewsPage>(p);
            if (!f.PageVisible(page)) continue;
            f.SetActivePage(page);
            size_t stops = 0;
            for (const qmtest::TFocusStop& stop : qmtest::WalkTabStops(f)) {
                ++stops;
                EXPECT_GE(stop.Marks, 40) << "page " << p << ": " << stop.Name << " shows no focus";
            }
            // A walk that found nothing would pass without checking anything, so a least number of
            // stops is required.
            EXPECT_GE(stops, 8u) << "page " << p;
        }
        f.CancelButton->Click();
    });
}

// Enter presses OK at every Tab stop of every page, and the other push buttons where they hold
// the focus, also once Tab has passed over the buttons.
TEST_F(ProcPreviewsTest, EnterAfterTabPressesOkAtEveryStop) {
    Run({peAll}, [](TfPreviews& f) {
        for (int32_t p = pgNone + 1; p <= ProcPreviewsPageCount; ++p) {
            const auto page = static_cast<TProcPreviewsPage>(p);
            if (!f.PageVisible(page)) continue;
            f.SetActivePage(page);
            size_t pressed = 0;
            for (const qmtest::TReturnStop& stop : qmtest::ReturnAtEachTabStop(f, *f.OkButton)) {
                // On another push button Enter must press that button and leave OK alone; at the
                // remaining stops it must press OK.
                if (stop.OtherButton) {
                    EXPECT_TRUE(stop.PressedItself && !stop.PressedDefault) << "page " << p << ": " << stop.Name;
                    continue;
                }
                EXPECT_TRUE(stop.PressedDefault) << "page " << p << ": " << stop.Name;
                ++pressed;
            }
            // Guards against a page where the walk meets only other buttons, or no stop at all,
            // and so never tests OK.
            EXPECT_GE(pressed, 4u) << "page " << p;
        }
        f.CancelButton->Click();
    });
}
