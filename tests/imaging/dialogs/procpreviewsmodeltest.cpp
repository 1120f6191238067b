// The processing preview's pages without their controls: each page's values loaded from the
// settings, its operation run on a picture equal to the processing component's own call with
// those values, the values written back, and the rules of the pages' controls.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/dialogs/procpreviewsmodel.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/proc/vlcompare.h"
#include "imaging/proc/vlfftimage.h"

using namespace velbrin;

namespace {

// Fills three different ramps, so a swapped channel, axis or row shows up in a comparison. Channel
// 0 grows with x, channel 1 with y, and channel 2 with both, wrapping at 256. At the default 48 x
// 36 the first two peak at 245 (47 * 5 + 10 and 35 * 7) and do not wrap. A taller picture wraps
// channel 1: row 39 gives 273, stored as 17.
void FillModelPicture(TVLBitmap& B, int32_t W = 48, int32_t H = 36) {
    B.Allocate(W, H, vl24RGB);
    for (int y = 0; y < H; ++y) {
        uint8_t* row = B.GetScanLine(y);
        for (int x = 0; x < W; ++x) {
            row[ptrdiff_t(3) * x] = uint8_t(x * 5 + 10);
            row[3 * x + 1] = uint8_t(y * 7);
            row[3 * x + 2] = uint8_t((x * y * 3 + 40) % 256);
        }
    }
}

// One page with two independent routes to the same result: set goes through the settings and the
// page model, direct calls the component with literal values. Numbers changed in one must be
// changed in the other. The name also becomes part of the test's name, so it must be unique and
// hold just letters, digits or underscores.
struct ProcPageCase {
    const char* name;
    TProcPreviewsPage page;
    std::function<void(TIPDialogParams&)> set;  // the values chosen on the page
    std::function<void(TVelbrinProc&)> direct;  // the component's call with those values
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const ProcPageCase& C, std::ostream* Os) { *Os << C.name; }

// The list is a local static, built on the first call, so the suite's registration does not depend
// on the initialisation order of globals. pgFFT is not among the cases, since it runs through
// ApplyFFTFinal and ApplyFFTPreview, which have tests of their own.
const std::vector<ProcPageCase>& Cases() {
    static const std::vector<ProcPageCase> cases{
        {"Contrast", pgContrast,
         [](TIPDialogParams& p) {
             p.ContrastContrast = 35;
             p.ContrastBrightness = -20;
         },
         [](TVelbrinProc& c) {
             // Contrast comes first, then brightness as one equal shift of the three channels.
             // Clamping and rounding make the order part of the expected result.
             c.Contrast(35);
             c.IntensityRGBall(-20, -20, -20);
         }},
        {"HSL", pgHSL,
         [](TIPDialogParams& p) {
             p.HslH = 40;
             p.HslS = -30;
             p.HslL = 15;
         },
         [](TVelbrinProc& c) { c.HSLvar(40, -30, 15); }},
        {"RGB", pgRGB,
         [](TIPDialogParams& p) {
             p.RgbR = 100;
             p.RgbG = -60;
             p.RgbB = 7;
         },
         [](TVelbrinProc& c) { c.IntensityRGBall(100, -60, 7); }},
        {"UserFilter", pgUserFilter,
         [](TIPDialogParams& p) {
             // Nine weights and a divisor of 2. The weights are not symmetric: the corner at row
             // 0, column 2 is 1 and the one at row 2, column 0 is -1, so writing them back
             // transposed would change USERFILTER_VALUES02.
             p.UserFilter = TGraphFilter{{-1, 0, 1, -2, 3, 2, -1, 0, 1}, 2};
         },
         [](TVelbrinProc& c) {
             c.ApplyFilter(TGraphFilter{{-1, 0, 1, -2, 3, 2, -1, 0, 1}, 2});
         }},
        {"HSV", pgHSV,
         [](TIPDialogParams& p) {
             p.HsvH = -90;
             p.HsvS = 20;
             p.HsvV = -10;
         },
         [](TVelbrinProc& c) { c.HSVvar(-90, 20, -10); }},
        {"Equalization", pgEqualize,
         [](TIPDialogParams& p) {
             // TRGB lists blue first. The three channels get different limits, so a mixed-up
             // channel changes the picture.
             p.EqualizationThresholdDown = TRGB{20, 30, 40};
             p.EqualizationThresholdUp = TRGB{200, 220, 240};
             p.EqualizationEqDown = TRGB{10, 10, 10};
             p.EqualizationEqUp = TRGB{230, 240, 250};
         },
         [](TVelbrinProc& c) {
             // The thresholds are applied before the equalisation, with the output range fixed at
             // 0 to 255. The equalisation then works on the already stretched histogram.
             c.Threshold(TRGB{20, 30, 40}, TRGB{200, 220, 240}, TRGB{0, 0, 0}, TRGB{255, 255, 255});
             c.HistEqualize(TRGB{10, 10, 10}, TRGB{230, 240, 250});
         }},
        {"BumpMap", pgBumpMap,
         [](TIPDialogParams& p) {
             // The automatic placement is off so that the rectangle set here is the one used, as
             // the direct call names the same four numbers.
             p.BumpMapAuto = false;
             p.BumpMapLeft = 12;
             p.BumpMapTop = 9;
             p.BumpMapWidth = 30;
             p.BumpMapHeight = 20;
             p.BumpMapCol = TRGB{50, 200, 255};
             p.BumpMapSrc = 40;
         },
         [](TVelbrinProc& c) {
             c.BumpMapping(12, 9, 30, 20, 40, TRGB{50, 200, 255});
         }},
        {"Lens", pgLens,
         [](TIPDialogParams& p) {
             p.LensAuto = false;
             p.LensLeft = 20;
             p.LensTop = 15;
             p.LensWidth = 24;
             p.LensHeight = 18;
             p.LensRef = 2.3;
         },
         [](TVelbrinProc& c) { c.Lens(20, 15, 24, 18, 2.3); }},
        {"Wave", pgWave,
         [](TIPDialogParams& p) {
             p.WaveAmplitude = 6;
             p.WaveWavelength = 9;
             p.WavePhase = 45;
             p.WaveReflect = true;
         },
         [](TVelbrinProc& c) { c.Wave(6, 9, 45, true); }},
        {"Morph", pgMorph,
         [](TIPDialogParams& p) {
             // Filter 2 selects the opening, which the direct call names outright; 3 is passed on
             // as the window size.
             p.MorphFilter = 2;
             p.MorphWinSize = 3;
         },
         [](TVelbrinProc& c) { c.Opening(3); }},
        {"Rotate", pgRotate, [](TIPDialogParams& p) { p.RotateAngle = 12.5; },
         [](TVelbrinProc& c) { c.Rotate(12.5, true, vlrFast, -1); }},
        {"Gamma", pgGamma, [](TIPDialogParams& p) { p.GammaCorrectionValue = 2.2; },
         [](TVelbrinProc& c) {
             c.GammaCorrect(2.2, {vlcRed, vlcGreen, vlcBlue});
         }},
        {"Sharpen", pgSharpen,
         [](TIPDialogParams& p) {
             p.SharpenSharpen = 12;
             p.SharpenSize = 5;
         },
         [](TVelbrinProc& c) { c.Sharpen(12, 5); }},
    };
    return cases;
}

class PageApplyTest : public ::testing::TestWithParam<ProcPageCase> {};

TEST_P(PageApplyTest, ApplyEqualsTheComponentsCallAndTheValuesGoBack) {
    const ProcPageCase& c = GetParam();
    TIPDialogParams params;
    c.set(params);

    TVLBitmap source;
    FillModelPicture(source);
    TProcPreviewsWorking w;
    // InitPage fills the working values from the settings; from here on ApplyPage and WritePage
    // get their values from w and not from params.
    InitPage(c.page, params, source, w);

    // The dialog's final run: the page's operation on the whole region, reporting progress.
    TVLBitmap applied;
    // Assign gives the run its own copy, because the processor changes the attached bitmap in
    // place and source is still needed for both comparisons.
    applied.Assign(&source);
    TVelbrinProc proc(nullptr);
    proc.SetAutoUndo(false);
    proc.SetAttachedVLBitmap(&applied);
    int32_t reports = 0;
    TProcApplyContext context;
    context.OnProgress = [&reports](plat::TObject*, int32_t) { ++reports; };
    ApplyPage(c.page, w, applied, proc, context);

    TVLBitmap expected;
    expected.Assign(&source);
    TVelbrinProc direct(nullptr);
    direct.SetAutoUndo(false);
    direct.SetAttachedVLBitmap(&expected);
    c.direct(direct);

    EXPECT_TRUE(_BitmapCompareXEx(applied, expected)) << c.name;
    // Without this check the test would also pass if both routes left the picture as it was.
    EXPECT_FALSE(_BitmapCompareXEx(applied, source)) << c.name << ": the operation changed nothing";

    TIPDialogParams back;
    WritePage(c.page, w, back);
    TIPDialogParams expectedBack;
    c.set(expectedBack);
    expectedBack.BumpMapAuto = back.BumpMapAuto;  // the placement flags are not written
    expectedBack.LensAuto = back.LensAuto;
    // All the keys are compared for each page, not just its own. Since back starts from default
    // settings, this also proves that WritePage leaves the other listed values alone: after the
    // Contrast page, HSL_H must still be the default.
    for (const char* key : {"CONTRAST_CONTRAST",
                            "CONTRAST_BRIGHTNESS",
                            "HSL_H",
                            "HSL_S",
                            "HSL_L",
                            "RGB_R",
                            "RGB_G",
                            "RGB_B",
                            "HSV_H",
                            "HSV_S",
                            "HSV_V",
                            "USERFILTER_VALUES11",
                            "USERFILTER_VALUES02",
                            "USERFILTER_DIVISOR",
                            "EQUALIZATION_THRESHOLDDOWN",
                            "EQUALIZATION_THRESHOLDUP",
                            "EQUALIZATION_EQDOWN",
                            "EQUALIZATION_EQUP",
                            "BUMPMAP_LEFT",
                            "BUMPMAP_TOP",
                            "BUMPMAP_WIDTH",
                            "BUMPMAP_HEIGHT",
                            "BUMPMAP_COL",
                            "BUMPMAP_SRC",
                            "LENS_LEFT",
                            "LENS_TOP",
                            "LENS_WIDTH",
                            "LENS_HEIGHT",
                            "LENS_REF",
                            "WAVE_AMPLITUDE",
                            "WAVE_WAVELENGTH",
                            "WAVE_PHASE",
                            "WAVE_REFLECT",
                            "MORPH_FILTER",
                            "MORPH_WINSIZE",
                            "ROTATE_ANGLE",
                            "GAMMACORRECTION_VALUE",
                            "SHARPEN_SHARPEN",
                            "SHARPEN_SIZE"})
        EXPECT_EQ(back.GetProperty(key), expectedBack.GetProperty(key)) << c.name << " " << key;
}

INSTANTIATE_TEST_SUITE_P(Pages, PageApplyTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ProcPageCase>& i) { return std::string(i.param.name); });

// A working record with untouched levels must add nothing of its own, so with Equalize set the
// result has to equal HistAutoEqualize alone.
TEST(ProcPreviewsModel, EqualizeButtonAddsTheAutomaticEqualisation) {
    TVLBitmap source;
    FillModelPicture(source);
    TProcPreviewsWorking w;
    w.Equalize = true;
    TVLBitmap applied;
    applied.Assign(&source);
    TVelbrinProc proc(nullptr);
    proc.SetAutoUndo(false);
    proc.SetAttachedVLBitmap(&applied);
    ApplyPage(pgEqualize, w, applied, proc, {});

    TVLBitmap expected;
    expected.Assign(&source);
    TVelbrinProc direct(nullptr);
    direct.SetAutoUndo(false);
    direct.SetAttachedVLBitmap(&expected);
    direct.HistAutoEqualize();
    EXPECT_TRUE(_BitmapCompareXEx(applied, expected));
}

TEST(ProcPreviewsModel, FlipsThenRotation) {
    TVLBitmap source;
    FillModelPicture(source);
    TProcPreviewsWorking w;
    w.FlipHorizontal = true;
    w.FlipVertical = true;
    w.RotateAngle = 0;
    TVLBitmap applied;
    applied.Assign(&source);
    TVelbrinProc proc(nullptr);
    proc.SetAutoUndo(false);
    proc.SetAttachedVLBitmap(&applied);
    ApplyPage(pgRotate, w, applied, proc, {});
    // Both flips together are a half turn: the pixel at (x, y) comes from (47 - x, 35 - y), so (0,
    // 35) shows the source's (47, 0). The angle of 0 must add no change of size or resampling.
    for (int32_t y = 0; y < 36; y += 7)
        for (int32_t x = 0; x < 48; x += 5)
            EXPECT_EQ(applied.GetPixels_vl24RGB(x, y), source.GetPixels_vl24RGB(47 - x, 35 - y));
}

TEST(ProcPreviewsModel, FFTFinalRunEqualsTheTransformCleared) {
    TVLBitmap source;
    FillModelPicture(source, 40, 40);
    TProcPreviewsWorking w;
    w.FftGrayscale = false;
    // A rectangle chosen on a preview transform of side 64 stands for twice its size on 128.
    w.FftLeft = 10;
    w.FftTop = 12;
    w.FftRight = 20;
    w.FftBottom = 22;
    TVLBitmap applied;
    applied.Assign(&source);
    TVelbrinProc proc(nullptr);
    proc.SetAutoUndo(false);
    proc.SetAttachedVLBitmap(&applied);
    TVLFtImage ft;
    // 32 is the side of the transform on which the rectangle was chosen. The final run builds a
    // transform of the whole picture in ft and scales the rectangle to it.
    ApplyFFTFinal(w, 32, ft, proc);

    TVLBitmap expected;
    expected.Assign(&source);
    TVelbrinProc direct(nullptr);
    direct.SetAutoUndo(false);
    direct.SetAttachedVLBitmap(&expected);
    TVLFtImage ft2;
    ft2.BuildFT(expected, vlitRGB);
    // The divisor is a double so that the ratio keeps its fraction; the casts below then cut the
    // scaled edges to whole numbers. With a ComplexSize() of 64, r is 2 and the rectangle 10, 12,
    // 20, 22 becomes 20, 24, 40, 44.
    const double r = ft2.ComplexSize() / 32.0;
    ft2.ClearZone(int32_t(10 * r), int32_t(12 * r), int32_t(20 * r), int32_t(22 * r));
    direct.FTConvertFrom(ft2);
    EXPECT_TRUE(_BitmapCompareXEx(applied, expected));
    EXPECT_FALSE(_BitmapCompareXEx(applied, source));
    // The picture keeps its own width and does not take on the side of the transform.
    EXPECT_EQ(applied.GetWidth(), 40);
}

// The page's transform must survive a preview, so that another rectangle can be tried without
// building it again. ApplyFFTPreview therefore has to clear a copy.
TEST(ProcPreviewsModel, FFTPreviewClearsACopyOfTheTransform) {
    TVLBitmap source;
    FillModelPicture(source, 32, 32);
    TVLFtImage ft;
    ft.BuildFT(source, vlitRGB);
    const float before = *ft.GetComplexImage(15, 15).RedRe;
    // The point (15, 15) lies inside the rectangle cleared below. Were it already zero, clearing
    // the original by mistake would go unnoticed.
    ASSERT_NE(before, 0.0F);

    TProcPreviewsWorking w;
    w.FftLeft = 10;
    w.FftTop = 10;
    w.FftRight = 20;
    w.FftBottom = 20;
    TVLBitmap preview;
    preview.Assign(&source);
    TVelbrinProc proc(nullptr);
    proc.SetAutoUndo(false);
    proc.SetAttachedVLBitmap(&preview);
    ApplyFFTPreview(w, ft, proc);
    EXPECT_EQ(*ft.GetComplexImage(15, 15).RedRe, before);

    TVLFtImage cleared;
    cleared.Assign(ft);
    cleared.ClearZone(10, 10, 20, 20);
    TVLBitmap expected;
    expected.Assign(&source);
    TVelbrinProc direct(nullptr);
    direct.SetAutoUndo(false);
    direct.SetAttachedVLBitmap(&expected);
    direct.FTConvertFrom(cleared);
    EXPECT_TRUE(_BitmapCompareXEx(preview, expected));
}

// Positions are zoomed first and then moved by the view's offset, which is in zoomed pixels: 100 *
// 50% - 10 = 40 and 60 * 50% - 4 = 26. Sizes are zoomed without the offset: 81 gives 40 and 41
// gives 20.
TEST(ProcPreviewsModel, PreviewScalesPositionsByTheSourceZoom) {
    TProcApplyContext c;
    c.Preview = true;
    c.ZoomPercent = 50;
    c.ViewX = 10;
    c.ViewY = 4;
    const TPlacement p = ScalePlacement({100, 60, 81, 41}, c);
    EXPECT_EQ(p.Left, 40);
    EXPECT_EQ(p.Top, 26);
    EXPECT_EQ(p.Width, 40);
    EXPECT_EQ(p.Height, 20);
    c.Preview = false;
    // Outside a preview the placement comes back unchanged, although the zoom and the view offset
    // are still set.
    EXPECT_EQ(ScalePlacement({100, 60, 81, 41}, c).Left, 100);

    // The wave's amplitude and length follow the zoom too: a half-size preview of a wave equals
    // the wave with half the values.
    TVLBitmap a, b;
    FillModelPicture(a);
    b.Assign(&a);
    TProcPreviewsWorking w;
    w.WaveAmplitude = 8;
    w.WaveWavelength = 12;
    TVelbrinProc pa(nullptr), pb(nullptr);
    pa.SetAutoUndo(false);
    pb.SetAutoUndo(false);
    pa.SetAttachedVLBitmap(&a);
    pb.SetAttachedVLBitmap(&b);
    c.Preview = true;
    // The context still holds the view offset of 10 and 4, which must not shift the wave.
    // Amplitude 8 and length 12 at 50% become the 4 and 6 of the direct call; phase 0 and no
    // reflection are the working record's defaults.
    ApplyPage(pgWave, w, a, pa, c);
    pb.Wave(4, 6, 0, false);
    EXPECT_TRUE(_BitmapCompareXEx(a, b));
}

TEST(ProcPreviewsModel, ControlRules) {
    // The edit counts tenths above a refraction of 1: 1.5 shows as 5, and 0 means 1.0. Text that
    // is no number falls back to the given default, here 0, and so also ends at 1.0.
    EXPECT_EQ(LensRefractionToEdit(1.5), 5);
    EXPECT_DOUBLE_EQ(LensRefractionFromEdit(0), 1.0);
    EXPECT_DOUBLE_EQ(LensRefractionFromEdit(ParseEditInt("x", 0)), 1.0);

    const TPlacement p = AutoPlacement(640, 480);
    // The automatic placement starts at the picture's centre and is square: both sides are 320,
    // half of 640, and the height is not half of 480.
    EXPECT_EQ(p.Left, 320);
    EXPECT_EQ(p.Top, 240);
    EXPECT_EQ(p.Width, 320);
    EXPECT_EQ(p.Height, 320);

    // A typed angle keeps two decimals, and the third does not round it up. The position counts
    // hundredths of a degree, so 12.34 becomes 1234. Unreadable text gives 0 and a huge number is
    // held at 180.
    EXPECT_DOUBLE_EQ(TypedAngle("12.345"), 12.34);
    EXPECT_EQ(AngleToPosition(TypedAngle("12.345")), 1234);
    EXPECT_DOUBLE_EQ(TypedAngle("abc"), 0);
    EXPECT_DOUBLE_EQ(TypedAngle("1e300"), 180);

    // A typed 0 is a valid value and must not be mistaken for a failed parse; the default is
    // returned for the empty text.
    EXPECT_EQ(ParseEditInt("0", 1), 0);
    EXPECT_EQ(ParseEditInt("", 1), 1);
}

TEST(ProcPreviewsModel, EqualisationGripsDragEachOtherAndFollowTheChannels) {
    // The grips keep g0 <= g1. Moving one past the other carries the other along to the same
    // place: g1 at 30.7 pulls g0 down from 50, and then g0 at 90 pushes g1 up.
    double g0 = 50, g1 = 200;
    MoveGrip(1, 30.7, g0, g1);  // the right grip dragged left past the left one
    EXPECT_DOUBLE_EQ(g1, 30.7);
    EXPECT_DOUBLE_EQ(g0, 30.7);
    MoveGrip(0, 90, g0, g1);
    EXPECT_DOUBLE_EQ(g1, 90);

    TRGB down{0, 0, 0}, up{255, 255, 255};
    TEqChannels green;
    green.Gray = false;
    green.Green = true;
    // The levels are changed in place, and with green alone selected blue and red keep their 0 and
    // 255. Fractions are dropped: 12.9 gives 12 and 99.5 gives 99.
    GripsToLevels(12.9, 99.5, green, down, up);
    EXPECT_EQ(down, (TRGB{0, 12, 0}));
    EXPECT_EQ(up, (TRGB{255, 99, 255}));
    // A default TEqChannels has Gray on, which sets the three channels together and replaces the
    // green levels from the call before.
    GripsToLevels(3, 4, TEqChannels{}, down, up);
    EXPECT_EQ(down, (TRGB{3, 3, 3}));
    EXPECT_EQ(up, (TRGB{4, 4, 4}));
}

TEST(ProcPreviewsModel, GammaCurves) {
    // The curve has an extra starting point at the bottom left, so level n is found at index n + 1
    // and 256 levels give 257 points. Y counts downwards: level 255 is at 0, and level 0 is held
    // at 89, the last row, where the plain formula would give 90.
    const auto straight = GammaCurve(1.0, 256, 90);
    ASSERT_EQ(straight.size(), 257U);
    EXPECT_EQ(straight.front(), (plat::TPoint{0, 90}));
    EXPECT_EQ(straight[1], (plat::TPoint{0, 89}));  // level 0 at the bottom left
    EXPECT_EQ(straight.back(), (plat::TPoint{255, 0}));
    EXPECT_EQ(straight[129].Y, 44);  // level 128: Trunc(127 / 255 x 90)

    const auto low = GammaCurve(0.1, 256, 90);  // stays near the bottom, rises at the end
    // The exponent is 1 / gamma. At gamma 0.1 level 128 gives (128 / 255)^10, about 0.001, which
    // leaves the point in the last row.
    EXPECT_EQ(low[129].Y, 89);
    EXPECT_EQ(low.back().Y, 0);
    const auto high = GammaCurve(10, 256, 90);  // rises steeply at the left
    // At gamma 10 level 10 gives (10 / 255)^0.1, about 0.72, so the point is already near row 24
    // of 90.
    EXPECT_LT(high[11].Y, 30);
    // Gamma 0 has no reciprocal, so no curve is returned.
    EXPECT_TRUE(GammaCurve(0, 256, 90).empty());
}

TEST(ProcPreviewsModel, PagesEffectsAndNames) {
    EXPECT_EQ(EffectName(pgContrast), "Contrast/Brightness");
    EXPECT_EQ(EffectName(pgEqualize), "Histogram adjust");
    EXPECT_EQ(EffectName(pgSharpen), "Sharpen");
    EXPECT_EQ(PageEffect(pgHSV), peHSV);
    EXPECT_EQ(PageEffect(pgUserFilter), peUserFilt);
    EXPECT_TRUE(PageShown(pgRotate, {peRotate}));
    EXPECT_FALSE(PageShown(pgContrast, {peRotate}));
    // peAll shows a page whose own effect is not in the set.
    EXPECT_TRUE(PageShown(pgContrast, {peAll}));
    EXPECT_EQ(ProcPreviewsTabOrder[1], pgHSV);
    for (TProcPreviewsPage p : {pgBumpMap, pgLens, pgWave, pgRotate, pgFFT}) EXPECT_FALSE(PageZooms(p));
    for (TProcPreviewsPage p : {pgContrast, pgMorph, pgGamma, pgSharpen}) EXPECT_TRUE(PageZooms(p));
    // The longer side becomes 128 and the other follows in proportion: 480 * 128 / 640 = 96, and
    // 100 * 128 / 400 = 32 for the upright picture.
    EXPECT_EQ(FFTPreviewSize(640, 480), (plat::TPoint{128, 96}));
    EXPECT_EQ(FFTPreviewSize(100, 400), (plat::TPoint{32, 128}));

    // The FFT rectangle is -1 four times when nothing is selected.
    TIPDialogParams p;
    // An old value is put in first, so that the -1 read back proves WritePage replaced it and did
    // not skip an empty selection.
    p.FftLeft = 3;
    TProcPreviewsWorking w;
    WritePage(pgFFT, w, p);
    EXPECT_EQ(p.GetProperty("FFT_LEFT"), "-1");
    EXPECT_EQ(p.GetProperty("FFT_BOTTOM"), "-1");
}

}  // namespace
