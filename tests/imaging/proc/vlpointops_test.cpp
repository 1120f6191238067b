// Point operations: hand-computed levels for every worker, the component's frame around them
// (captions, selection, gate, finish events), gamma in every pixel format and against ImageMagick.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/colorspace.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/proc/vlpointops.h"
#include "platform/gdi/bitmap.h"
#include "tests/imaging/proc/peersupport.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

using proctest::FinishLog;

// Puts the levels in reading order: TRGB's aggregate starts with blue, so a bare TRGB{10, 20, 30}
// would be blue 10, green 20, red 30.
TRGB Rgb(uint8_t R, uint8_t G, uint8_t B) { return TRGB{B, G, R}; }

// Failure text for a colour. std::to_string takes the levels as integers, where streaming a
// uint8_t would print a character.
std::string Show(TRGB c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// One pixel in, one pixel out, through a worker on a 1 x 1 picture.
struct PointCase {
    // Not unique: several cases share a name, so CheckCases prints the input colour beside it to
    // tell them apart.
    const char* What;
    // Takes nothing but the bitmap. Workers that need a region are wrapped in Rect first; workers
    // on the whole picture are called directly.
    std::function<void(TVLBitmap&)> Run;
    TRGB In, Want;
};

// Builds a new bitmap for each case, because the workers change their picture in place and a
// shared one would carry one result into the next case. EXPECT_EQ lets the remaining cases run
// after a mismatch.
void CheckCases(const std::vector<PointCase>& Cases) {
    for (const PointCase& k : Cases) {
        TVLBitmap b(1, 1, vl24RGB);
        b.SetPixels_vl24RGB(0, 0, k.In);
        k.Run(b);
        EXPECT_EQ(Show(b.GetPixels_vl24RGB(0, 0)), Show(k.Want)) << k.What << " on " << Show(k.In);
    }
}

// Adapts a region worker to PointCase::Run by fixing the region 0, 0, 1, 1, which covers the
// single pixel. The worker is captured by value, since the lambda passed in is a temporary that is
// gone by the time the case runs.
auto Rect = [](auto Worker) { return [Worker](TVLBitmap& B) { Worker(B, 0, 0, 1, 1); }; };

TEST(PointOps, ContrastIntensityAndThresholdLevels) {
    // Contrast 25 traced: 101 is 1 above the mean, 1 x 3.5 = 3.5 -> 3, so 103; 99 gives -3 and 97,
    // where rounding down would give 96. 255 would reach 642 and 60 would reach -40, so both are
    // limited to 255 and 0. Contrast -100 leaves no distance at all and every channel lands on its
    // mean.
    CheckCases({
        // k = Trunc(3.5 x 65536) around mean 100; (c - mean) x k div 65536 truncates towards zero.
        {"contrast 25",
         Rect([](TVLBitmap& B, int a, int b, int c, int d) { _ContrastRGB(B, 25, 100, 100, 100, a, b, c, d); }),
         Rgb(101, 99, 0), Rgb(103, 97, 0)},
        {"contrast 25",
         Rect([](TVLBitmap& B, int a, int b, int c, int d) { _ContrastRGB(B, 25, 100, 100, 100, a, b, c, d); }),
         Rgb(120, 255, 60), Rgb(170, 255, 0)},
        // k = Trunc(0.5 x 65536): half the distance, each channel around its own mean.
        {"contrast -25",
         Rect([](TVLBitmap& B, int a, int b, int c, int d) { _ContrastRGB(B, -25, 100, 0, 200, a, b, c, d); }),
         Rgb(255, 101, 0), Rgb(177, 50, 100)},
        {"contrast -100",
         Rect([](TVLBitmap& B, int a, int b, int c, int d) { _ContrastRGB(B, -100, 7, 8, 9, a, b, c, d); }),
         Rgb(255, 0, 128), Rgb(7, 8, 9)},
        {"contrast 0", Rect([](TVLBitmap& B, int a, int b, int c, int d) { _ContrastRGB(B, 0, 7, 8, 9, a, b, c, d); }),
         Rgb(255, 0, 128), Rgb(255, 0, 128)},
        {"offsets", Rect([](TVLBitmap& B, int a, int b, int c, int d) { _IntensityRGBall(B, 1, -2, 3, a, b, c, d); }),
         Rgb(254, 1, 0), Rgb(255, 0, 3)},
        {"huge offsets", Rect([](TVLBitmap& B, int a, int b, int c, int d) {
             // 254 + INT32_MAX does not fit in 32 bits, so a plain int sum would overflow; the
             // expected result is still the limit, 255 for red and 0 for green.
             _IntensityRGBall(B, INT32_MAX, INT32_MIN, 0, a, b, c, d);
         }),
         Rgb(254, 1, 0), Rgb(255, 0, 0)},
        // Down level (10, 20, 30), up level (200, 210, 220), down colour (5, 6, 7), up (250, 251, 252).
        {"threshold", Rect([](TVLBitmap& B, int a, int b, int c, int d) {
             // Red 10 equals its down level and is replaced, green 21 is one above its down level
             // 20 and stays, and blue 221 is one above its up level 220 and is replaced. Each
             // channel is judged against its own pair of levels.
             _Threshold(B, Rgb(10, 20, 30), Rgb(200, 210, 220), Rgb(5, 6, 7), Rgb(250, 251, 252), a, b, c, d);
         }),
         Rgb(10, 21, 221), Rgb(5, 21, 252)},
        // A down colour above the up level goes on to the up colour.
        {"threshold down above up", Rect([](TVLBitmap& B, int a, int b, int c, int d) {
             // The order of the two steps shows in red: 3 becomes 230 by the down step, and 230 is
             // above 200, so the up step turns it into 250. Testing the up level on the original 3
             // would leave 230.
             _Threshold(B, Rgb(10, 20, 30), Rgb(200, 210, 220), Rgb(230, 6, 7), Rgb(250, 251, 252), a, b, c, d);
         }),
         Rgb(3, 3, 3), Rgb(250, 6, 7)},
        {"threshold full range", Rect([](TVLBitmap& B, int a, int b, int c, int d) {
             // Down level 0 and up level 255 switch the replacement off: 0 stays 0 instead of
             // turning into 9, although a channel equal to a down level of 10 is replaced in the
             // first threshold case.
             _Threshold(B, Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(9, 9, 9), Rgb(1, 1, 1), a, b, c, d);
         }),
         Rgb(0, 255, 0), Rgb(0, 255, 0)},
        // d1 = 2.55, d2 = 5.1: 0 -> 100 (not above level 1); 51 -> 131 -> Trunc(131 / 5.1) = 25;
        // 255 -> 255 -> 50. Green is not flagged.
        {"threshold2",
         Rect([](TVLBitmap& B, int a, int b, int c, int d) { _Threshold2(B, 100, 50, true, false, true, a, b, c, d); }),
         Rgb(0, 51, 51), Rgb(100, 51, 25)},
        {"threshold2",
         Rect([](TVLBitmap& B, int a, int b, int c, int d) { _Threshold2(B, 100, 50, true, true, true, a, b, c, d); }),
         Rgb(255, 255, 255), Rgb(50, 50, 50)},
        // d2 = 0.255: 255 / 0.255 = 1000, of which the low 8 bits, 232.
        {"threshold2 low byte", Rect([](TVLBitmap& B, int a, int b, int c, int d) {
             _Threshold2(B, 100, 1000, true, false, false, a, b, c, d);
         }),
         Rgb(255, 255, 255), Rgb(232, 255, 255)},
        {"cast range in", Rect([](TVLBitmap& B, int a, int b, int c, int d) {
             // Both ends belong to the range: green sits on the lower bound 10 and blue on the
             // upper bound 20, and the pixel is still replaced.
             _CastColorRange(B, Rgb(10, 10, 10), Rgb(20, 20, 20), Rgb(1, 2, 3), a, b, c, d);
         }),
         Rgb(15, 10, 20), Rgb(1, 2, 3)},
        {"cast range out", Rect([](TVLBitmap& B, int a, int b, int c, int d) {
             // One channel outside is enough to keep the whole pixel: green 9 misses the lower
             // bound 10 while red and blue are inside.
             _CastColorRange(B, Rgb(10, 10, 10), Rgb(20, 20, 20), Rgb(1, 2, 3), a, b, c, d);
         }),
         Rgb(15, 9, 20), Rgb(15, 9, 20)},
    });
}

TEST(PointOps, LevelStretchRoundsHalvesToEven) {
    // Captures the two colours by value, as the worker it returns runs later, inside CheckCases.
    auto eq = [](TRGB Dark, TRGB Light) {
        return Rect([=](TVLBitmap& B, int a, int b, int c, int d) { _HistEqualize(B, Dark, Light, a, b, c, d); });
    };
    // Two exact halves go opposite ways: 42.5 falls to 42, and green 129 gives 126 x 255 / 252 =
    // 127.5, which rises to 128. Rounding halves up would fail the first, truncation the second.
    // Levels outside dark..light are limited: red 40 is below dark 50 and gives 0, blue 129 is
    // above light 128 and gives 255. A light level under the dark one must leave the pixel as it
    // was.
    CheckCases({
        // Red: dark 50, 152 -> Round(102 / 205 x 255) = Round(126.88) = 127. Green: dark 3,
        // 45 -> 42 x 255 / 252 = 42.5 -> 42 (even). Blue: light 128, 1 -> Round(1.99) = 2.
        {"stretch", eq(Rgb(50, 3, 0), Rgb(255, 255, 128)), Rgb(152, 45, 1), Rgb(127, 42, 2)},
        {"stretch", eq(Rgb(50, 3, 0), Rgb(255, 255, 128)), Rgb(40, 129, 129), Rgb(0, 128, 255)},
        {"identity", eq(Rgb(0, 0, 0), Rgb(255, 255, 255)), Rgb(1, 128, 254), Rgb(1, 128, 254)},
        {"light 0 dark 1", eq(Rgb(1, 1, 1), Rgb(0, 0, 0)), Rgb(1, 128, 254), Rgb(1, 128, 254)},
    });
}

// Cases with Rect run region workers; the bare lambdas run workers that take no region and cover
// the whole bitmap.
TEST(PointOps, ColourModelsGreyAndTheToneControls) {
    // Hue is an angle, so +600 must match +240 (600 - 360), and even INT32_MAX must not disturb a
    // result that value -200 has already taken to black. In the contrast cases the pivot level
    // itself stays put: 170 in the first adjustment, and 100 plus the second argument in
    // Contrast3. A channel that is not flagged keeps its level, as green 150 does in "contrast3
    // 50".
    CheckCases({
        {"hsl hue +120", Rect([](TVLBitmap& B, int a, int b, int c, int d) { _HSLvar(B, 120, 0, 0, a, b, c, d); }),
         Rgb(255, 0, 0), Rgb(0, 255, 0)},
        {"hsl luminosity -100",
         Rect([](TVLBitmap& B, int a, int b, int c, int d) { _HSLvar(B, 0, 0, -100, a, b, c, d); }), Rgb(12, 200, 77),
         Rgb(0, 0, 0)},
        // RGB2HSV (255, 0, 0) = 0, 99, 99; hue 240 is pure blue.
        {"hsv hue +240", Rect([](TVLBitmap& B, int a, int b, int c, int d) { _HSVvar(B, 240, 0, 0, a, b, c, d); }),
         Rgb(255, 0, 0), Rgb(0, 0, 255)},
        {"hsv hue +600", Rect([](TVLBitmap& B, int a, int b, int c, int d) { _HSVvar(B, 600, 0, 0, a, b, c, d); }),
         Rgb(255, 0, 0), Rgb(0, 0, 255)},
        {"hsv value -200",
         Rect([](TVLBitmap& B, int a, int b, int c, int d) { _HSVvar(B, INT32_MAX, 0, -200, a, b, c, d); }),
         Rgb(255, 0, 0), Rgb(0, 0, 0)},
        // (21 x 10 + 71 x 200 + 8 x 0) div 100 = 144.
        {"grey", Rect([](TVLBitmap& B, int a, int b, int c, int d) { _ConvertToGray(B, a, b, c, d); }), Rgb(10, 200, 0),
         Rgb(144, 144, 144)},
        // Brightness, contrast and saturation unchanged (factors 256, contrast 0): identity.
        {"bcs neutral", [](TVLBitmap& B) { VLAdjustBrightnessContrastSaturation(B, 256, 0, 256); }, Rgb(3, 250, 128),
         Rgb(3, 250, 128)},
        // Saturation -100 (factor 0): every channel the mean (3 + 250 + 128) div 3 = 127.
        {"bcs saturation -100", [](TVLBitmap& B) { VLAdjustBrightnessContrastSaturation(B, 256, 0, 0); },
         Rgb(3, 250, 128), Rgb(127, 127, 127)},
        // Brightness +100 (factor 512): level j reads contrast level ((j - 1) 512 + 256) div 256 = 2j - 1.
        {"bcs brightness +100", [](TVLBitmap& B) { VLAdjustBrightnessContrastSaturation(B, 512, 0, 256); },
         Rgb(0, 100, 128), Rgb(0, 199, 255)},
        // Contrast 100 taken as 99: f = 1 / cos(99 pi / 200) = 63.66 around 170.
        {"bcs contrast 100", [](TVLBitmap& B) { VLAdjustBrightnessContrastSaturation(B, 256, 100, 256); },
         Rgb(170, 171, 169), Rgb(170, 234, 106)},
        // Contrast -50: f = cos(-50 x 0.015708) = 0.7071; 0 -> Round(49.79) = 50.
        {"bcs contrast -50", [](TVLBitmap& B) { VLAdjustBrightnessContrastSaturation(B, 256, -50, 256); },
         Rgb(0, 170, 255), Rgb(50, 170, 230)},
        // Far outside the range: limited to 99 like 100, never a pole of 1 / cos.
        {"bcs contrast 300", [](TVLBitmap& B) { VLAdjustBrightnessContrastSaturation(B, 256, 300, 256); },
         Rgb(170, 171, 169), Rgb(170, 234, 106)},
        // Contrast3 50 around 100: 2 x (c - 100) + 100; red and blue flagged.
        {"contrast3 50", [](TVLBitmap& B) { _Contrast3(B, 50, 0, true, false, true); }, Rgb(150, 150, 10),
         Rgb(200, 150, 0)},
        // Contrast3 -100: f = 1 / 5; pivot 300 is limited to 100, P = 200.
        {"contrast3 -100", [](TVLBitmap& B) { _Contrast3(B, -100, 0, true, true, true); }, Rgb(200, 0, 100),
         Rgb(120, 80, 100)},
        {"contrast3 pivot", [](TVLBitmap& B) { _Contrast3(B, -100, 300, true, true, true); }, Rgb(200, 0, 100),
         Rgb(200, 160, 180)},
        {"contrast3 0", [](TVLBitmap& B) { _Contrast3(B, 0, 0, true, true, true); }, Rgb(200, 0, 100),
         Rgb(200, 0, 100)},
    });
}

// The offset added to a level depends on its place in the band: it peaks at the middle level and
// shrinks towards both ends. Levels outside the band are untouched, so blue 11 and 20 stay in the
// cases with band 0..10. In the wide band, level 100 gets slightly less than 10, cut to 9, hence
// 109, and 250 + 9 is limited to 255.
TEST(PointOps, IntensityRaisesATriangularBand) {
    // Low 0, high 10, amount 10: k = 5, step 2; the running value climbs 2, 4 .. 12 over 0..5
    // and falls 10, 8 .. 2 over 6..10: T = 2, 5, 8, 11, 14, 17, 16, 15, 14, 13, 12.
    CheckCases({
        {"band", [](TVLBitmap& B) { _Intensity(B, 0, 10, 10, false, true, true, true); }, Rgb(0, 5, 10),
         Rgb(2, 17, 12)},
        {"band flags", [](TVLBitmap& B) { _Intensity(B, 0, 10, 10, false, false, true, false); }, Rgb(0, 5, 11),
         Rgb(0, 17, 11)},
        // By mean: (3 + 3 + 4) div 3 = 3, offset 8 on every flagged channel.
        {"by mean", [](TVLBitmap& B) { _Intensity(B, 0, 10, 10, true, true, false, true); }, Rgb(3, 3, 4),
         Rgb(11, 3, 12)},
        // Negative: 0 -> -2 limited to 0; 7 -> 7 - 8 = -1 -> 0; 5 -> 5 - 12.
        {"negative", [](TVLBitmap& B) { _Intensity(B, 0, 10, -10, false, true, true, true); }, Rgb(0, 7, 20),
         Rgb(0, 0, 20)},
        {"narrow band", [](TVLBitmap& B) { _Intensity(B, 100, 101, 50, false, true, true, true); }, Rgb(100, 101, 100),
         Rgb(100, 101, 100)},
        // A band of the whole 32-bit range: k = Trunc(0.5) = 0, step 10 / 2147483646; at level 0
        // the running value is 2147483647 steps, just above 10, then it falls by a step a level.
        {"wide band", [](TVLBitmap& B) { _Intensity(B, INT32_MIN + 2, INT32_MAX, 10, false, true, true, true); },
         Rgb(0, 100, 250), Rgb(10, 109, 255)},
    });
}

// The percentage is the share of the picture's own pixel: 100 keeps it, 0 replaces it with the
// second picture.
TEST(PointOps, MergeBlendsTheStretchedSecondPicture) {
    // The second picture, 2 x 1 (red, blue), stretched over 4 x 2: left half red, right half blue.
    TVLBitmap other(2, 1, vl24RGB);
    // Pure red beside pure blue makes any mixing at the seam visible, as both halves would then
    // show red and blue together.
    other.SetPixels_vl24RGB(0, 0, Rgb(200, 0, 0));
    other.SetPixels_vl24RGB(1, 0, Rgb(0, 0, 200));
    struct Case {
        int32_t Percent;
        TRGB Own, WantLeft, WantRight;
    };
    // At 50 per cent the left red combines 1 x 0.5 with 200 x 0.5 and must give 100, not 101.
    const Case cases[] = {
        {100, Rgb(1, 2, 3), Rgb(1, 2, 3), Rgb(1, 2, 3)},
        {0, Rgb(1, 2, 3), Rgb(200, 0, 0), Rgb(0, 0, 200)},
        // 100 x 0.4 + 200 x 0.6 = 160; 1 x 0.5 = 0.5 -> 0 and 3 x 0.5 = 1.5 -> 2 (halves to even).
        {40, Rgb(100, 100, 100), Rgb(160, 40, 40), Rgb(40, 40, 160)},
        {50, Rgb(1, 3, 0), Rgb(100, 2, 0), Rgb(0, 2, 100)},
    };
    for (const Case& k : cases) {
        // Built anew for every percentage, because _Merge writes its result into this bitmap.
        TVLBitmap b(4, 2, vl24RGB);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 4; ++x) b.SetPixels_vl24RGB(x, y, k.Own);
        _Merge(b, other, k.Percent, 0, 0, 4, 2);
        // Columns 1 and 2 lie on either side of the seam, and the two checks use different rows,
        // so they cover both the stretch across and the stretch down.
        EXPECT_EQ(Show(b.GetPixels_vl24RGB(1, 1)), Show(k.WantLeft)) << k.Percent;
        EXPECT_EQ(Show(b.GetPixels_vl24RGB(2, 0)), Show(k.WantRight)) << k.Percent;
    }
    // A grey second picture is taken as colour; the caller's bitmap keeps its format.
    TVLBitmap grey(1, 1, vl8g);
    grey.SetPixels_vl8(0, 0, 90);
    TVLBitmap b(2, 2, vl24RGB);
    // The share is 0 below, so the expected 90 comes from the grey picture alone and owes nothing
    // to this black.
    b.Fill(0);
    _Merge(b, grey, 0, 0, 0, 2, 2);
    EXPECT_EQ(b.GetPixels_vl24RGB(1, 1), Rgb(90, 90, 90));
    // The conversion to colour must not be made on the caller's object.
    EXPECT_EQ(grey.GetPixelFormat(), vl8g);
}

TEST(PointOps, TransparentColoursWriteTheAlphaChannel) {
    // Three pixels for the range test on colour: one on the lower bound, one with only green
    // outside (21 > 20), one on the upper bound. Both bounds count as inside, and the middle pixel
    // stays opaque at 255.
    TVLBitmap rgb(3, 1, vl24RGB);
    rgb.SetPixels_vl24RGB(0, 0, Rgb(10, 10, 10));
    rgb.SetPixels_vl24RGB(1, 0, Rgb(10, 21, 10));
    rgb.SetPixels_vl24RGB(2, 0, Rgb(20, 20, 20));
    _SetTransparentColors(rgb, Rgb(10, 10, 10), Rgb(20, 20, 20), 300, 0, 0, 3, 1);  // 300 -> its low byte, 44
    EXPECT_EQ(rgb.GetAlpha(0, 0), 44);
    EXPECT_EQ(rgb.GetAlpha(1, 0), 255);
    EXPECT_EQ(rgb.GetAlpha(2, 0), 44);
    // Full must be cleared once some pixel is below 255.
    EXPECT_FALSE(rgb.GetAlphaChannel()->Full);

    // On a 1-bit picture there is no range to test: the red level of the first colour selects
    // which bit value becomes transparent, and its green and blue do not matter, as the 9s show.
    TVLBitmap bw(3, 1, vl1g);
    bw.SetPixels_vl1g(0, 0, false);
    bw.SetPixels_vl1g(1, 0, true);
    bw.SetPixels_vl1g(2, 0, false);
    _SetTransparentColors(bw, Rgb(0, 9, 9), Rgb(0, 0, 0), 7, 0, 0, 3, 1);  // red 0: the 0 bits
    EXPECT_EQ(bw.GetAlpha(0, 0), 7);
    EXPECT_EQ(bw.GetAlpha(1, 0), 255);
    // The second call works on the alpha channel left by the first: pixel 1 gets 8, while pixel 2
    // keeps its 7. Starting from a new channel would turn that 7 back into 255.
    _SetTransparentColors(bw, Rgb(1, 0, 0), Rgb(0, 0, 0), 8, 0, 0, 3, 1);  // otherwise the 1 bits
    EXPECT_EQ(bw.GetAlpha(1, 0), 8);
    EXPECT_EQ(bw.GetAlpha(2, 0), 7);

    TVLBitmap grey(2, 2, vl8g);
    grey.Fill(5);
    // The range covers every level and the alpha is 0, yet this format only gains an alpha channel
    // that stays full, and its pixels are not changed.
    _SetTransparentColors(grey, Rgb(0, 0, 0), Rgb(255, 255, 255), 0, 0, 0, 2, 2);
    // An ASSERT, since the next line dereferences the channel.
    ASSERT_TRUE(grey.GetHasAlphaChannel());
    EXPECT_TRUE(grey.GetAlphaChannel()->Full);
    EXPECT_EQ(grey.GetPixels_vl8(1, 1), 5);
}

// ---------------------------------------------------------------- the component's methods

using proctest::SelectingProc;

// Runs each method through the component and checks the frame around the worker: the undo caption,
// exactly one finish event, and a picture that really changed. The second half checks how pixel
// format and automatic conversion decide whether a method runs.
TEST(PointOpMethods, CaptionsGateAndFinishEvents) {
    struct Case {
        std::function<void(TVelbrinProc&)> Run;
        std::string Caption;
        // Set for a method that writes alpha and leaves the colours alone. It is then checked
        // through the alpha channel, where the image comparison used for the others would not fit.
        bool AlphaOnly = false;
    };
    const std::vector<Case> cases = {
        {[](TVelbrinProc& P) { P.Contrast(25); }, "Contrast 25"},
        {[](TVelbrinProc& P) { P.IntensityRGBall(1, -2, 3); }, "IntensityRGBall 1,-2,3"},
        {[](TVelbrinProc& P) { P.Threshold(Rgb(1, 1, 1), Rgb(9, 9, 9), Rgb(0, 0, 0), Rgb(1, 1, 1)); }, "Threshold"},
        {[](TVelbrinProc& P) { P.Threshold2(1, 2, true, true, true); }, "Threshold2"},
        {[](TVelbrinProc& P) { P.CastColorRange(Rgb(0, 0, 0), Rgb(9, 9, 9), Rgb(1, 1, 1)); }, "CastColorRange"},
        {[](TVelbrinProc& P) { P.HistEqualize(Rgb(9, 9, 9), Rgb(200, 200, 200)); }, "HistEqualize"},
        {[](TVelbrinProc& P) {
             P.GammaCorrect(2, {vlcRed, vlcGreen, vlcBlue});
         },
         "GammaCorrect"},
        {[](TVelbrinProc& P) { P.Negative(); }, "Negative"},
        {[](TVelbrinProc& P) { P.ConvertToGray(); }, "ConvertToGray"},
        {[](TVelbrinProc& P) { P.SetTransparentColors(Rgb(0, 0, 0), Rgb(9, 9, 9), 0); }, "SetTransparentColors", true},
        {[](TVelbrinProc& P) { P.HSLvar(10, 0, -5); }, "HSLvar 10,0,-5"},
        {[](TVelbrinProc& P) { P.HSVvar(-3, 4, 5); }, "HSVvar -3,4,5"},
        {[](TVelbrinProc& P) { P.AdjustBrightnessContrastSaturation(1, 2, 3); }, "AdjustBrightnessContrastSaturation"},
        {[](TVelbrinProc& P) { P.Contrast3(1, 2, true, true, true); }, "Contrast3"},
        {[](TVelbrinProc& P) { P.Intensity(0, 50, 5, false, true, true, true); }, "Intensity"},
    };
    // Every case has its own picture, component and log, so caption 0 and the event count belong
    // to this one call. They are declared in this order because locals are destroyed in reverse:
    // the log goes before the component, and the component before its bitmap.
    for (const Case& k : cases) {
        auto b = proctest::MakeRGB(6, 5);
        TVelbrinProc proc(nullptr);
        FinishLog log(proc);
        proc.SetAttachedVLBitmap(b.get());
        k.Run(proc);
        EXPECT_EQ(proc.GetUndoCaptions(0), k.Caption);
        EXPECT_EQ(log.Finishes(), 1) << k.Caption;
        if (k.AlphaOnly)
            EXPECT_TRUE(b->GetHasAlphaChannel() && !b->GetAlphaChannel()->Full) << k.Caption;
        else
            EXPECT_FALSE(proctest::SameImage(*b, *proctest::MakeRGB(6, 5))) << k.Caption << " changed nothing";
    }
    // A grey picture: the 24-bit operations convert it; with the conversion off they stop without
    // finish events, while the operations of every format run on it.
    auto grey = std::make_unique<TVLBitmap>(4, 4, vl8g);
    grey->Fill(60);
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(grey.get());
    // With conversion off, the format alone decides whether a method may run on this vl8g picture.
    proc.SetAutoConvertFormat(false);
    proc.Contrast3(50, 0, true, true, true);
    EXPECT_EQ(log.Finishes(), 0);
    EXPECT_EQ(grey->GetPixels_vl8(0, 0), 60);
    proc.ConvertToGray();  // other formats keep their pixels, yet the frame runs
    EXPECT_EQ(log.Finishes(), 1);
    EXPECT_EQ(proc.GetUndoCaptions(0), "ConvertToGray");
    proc.GammaCorrect(0, {vlcRed});  // gamma 0 maps nothing
    // The pixels stay the same but the finish count still rises to 2: a gamma that maps nothing
    // does not stop the frame.
    EXPECT_EQ(grey->GetPixels_vl8(0, 0), 60);
    EXPECT_EQ(log.Finishes(), 2);
    proc.SetAutoConvertFormat(true);
    proc.Contrast3(50, 0, true, true, true);
    // Read through the caller's pointer, so the attached bitmap itself changes format; no separate
    // copy holds the result.
    EXPECT_EQ(grey->GetPixelFormat(), vl24RGB);
    EXPECT_EQ(grey->GetPixels_vl24RGB(3, 3), Rgb(20, 20, 20));  // 2 x (60 - 100) + 100

    // Gamma keeps a 16-bit picture 16-bit: 16384 -> Round(sqrt(16384 / 65535) x 65535) = 32768.
    auto deep = std::make_unique<TVLBitmap>(2, 2, vl16g);
    deep->Fill(16384);
    proc.SetAttachedVLBitmap(deep.get());
    proc.GammaCorrect(2, {vlcRed, vlcGreen, vlcBlue});
    EXPECT_EQ(deep->GetPixelFormat(), vl16g);
    EXPECT_EQ(deep->GetPixels_vl16g(1, 1), 32768);
}

// The worker needs the means as arguments, so the component has to compute them from the picture
// before any pixel changes.
TEST(PointOpMethods, ContrastTakesTheWholeImageMeansAndChangesOnlyTheSelection) {
    // Red 0 on the left half, 200 on the right: mean red 100. Contrast -100 makes every selected
    // channel its image mean.
    auto b = std::make_unique<TVLBitmap>(4, 2, vl24RGB);
    // Green is 10 and 30, blue 20 and 60, on four pixels each, so their means are 20 and 40. With
    // red 100 they make the colour expected in both selected pixels.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x) b->SetPixels_vl24RGB(x, y, x < 2 ? Rgb(0, 10, 20) : Rgb(200, 30, 60));
    TVLMask mask;
    mask.AllocateBits(4, 2, 1);
    // The two selected pixels are opposite corners, so the box around the selection is the whole
    // picture.
    mask.SetPixel(0, 0, 1);
    mask.SetPixel(3, 1, 1);
    SelectingProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    // Holds only a pointer to the local mask, which must stay alive while Contrast runs.
    proc.Selection = &mask;
    proc.Contrast(-100);
    EXPECT_EQ(b->GetPixels_vl24RGB(0, 0), Rgb(100, 20, 40));
    EXPECT_EQ(b->GetPixels_vl24RGB(3, 1), Rgb(100, 20, 40));
    // Pixels (1, 0) and (3, 0) lie inside the selection's box but not in the mask. They must keep
    // their colours, so limiting the work to the box is not enough.
    EXPECT_EQ(b->GetPixels_vl24RGB(1, 0), Rgb(0, 10, 20));
    EXPECT_EQ(b->GetPixels_vl24RGB(3, 0), Rgb(200, 30, 60));
}

// Compares the complete event list, which fixes the values, their order and the closing pair P100
// and F for both ways of reporting progress.
TEST(PointOpMethods, RegionAndRowProgress) {
    auto b = proctest::MakeRGB(3, 10);
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(b.get());
    // With 10 rows the divisor is 9.5: the first row gives 100 / 9.5 = 10.5 -> 10 and the last
    // 1000 / 9.5 = 105.3 -> 105. The value is reported without a limit, and the closing P100
    // follows it.
    proc.IntensityRGBall(1, 1, 1);  // region: Trunc((y + 1) x 100 / 9.5), past 100 on the last row
    EXPECT_EQ(log.Events, (std::vector<std::string>{"P10", "P21", "P31", "P42", "P52", "P63", "P73", "P84", "P94",
                                                    "P105", "P100", "F"}));
    auto c = proctest::MakeRGB(3, 4);
    proc.SetAttachedVLBitmap(c.get());
    // The log keeps collecting across runs, so it is emptied here to leave only the events of
    // Contrast3.
    log.Events.clear();
    // This form counts the rows before the current one, so it starts at 0 and its last row gives
    // 75; 100 comes only from the closing event.
    proc.Contrast3(10, 0, true, true, true);  // rows: Trunc(y / 4 x 100)
    EXPECT_EQ(log.Events, (std::vector<std::string>{"P0", "P25", "P50", "P75", "P100", "F"}));
}

TEST(PointOpMethods, MergeTakesLibraryAndPlatformBitmaps) {
    auto b = std::make_unique<TVLBitmap>(2, 2, vl24RGB);
    b->Fill(0);
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(b.get());
    plat::TBitmap platform;
    // The rows are written byte by byte below as blue, green, red, which holds for the 24-bit
    // format, so format and size are set before ScanLine is used.
    platform.SetPixelFormat(plat::pf24bit);
    platform.SetSize(1, 1);
    platform.ScanLine(0)[0] = 40;  // blue
    platform.ScanLine(0)[1] = 80;
    platform.ScanLine(0)[2] = 120;
    // The single platform pixel is stretched over the 2 x 2 picture, so pixel (1, 1) shows it too:
    // 120 x 0.6 = 72, 80 x 0.6 = 48, 40 x 0.6 = 24.
    proc.Merge(&platform, 40);  // 0 x 0.4 + c x 0.6
    EXPECT_EQ(b->GetPixels_vl24RGB(1, 1), Rgb(72, 48, 24));
    EXPECT_EQ(proc.GetUndoCaptions(0), "Merge 40");
    // One Merge call yields two finish events, unlike the single event of the methods in the
    // captions test.
    EXPECT_EQ(log.Finishes(), 2);
    // Source and destination are the same bitmap here, and share 0 takes everything from the
    // source.
    proc.MergeVLBitmap(b.get(), 0);  // with itself: unchanged
    EXPECT_EQ(b->GetPixels_vl24RGB(0, 0), Rgb(72, 48, 24));
}

// ---------------------------------------------------------------- gamma

TEST(Gamma, HandLevelsInEveryPixelFormat) {
    // Gamma 2: 64 -> Round(sqrt(64 / 255) x 255) = Round(127.75) = 128; 16-bit 16384 -> 32768.
    TVLBitmap rgb(1, 1, vl24RGB);
    rgb.SetPixels_vl24RGB(0, 0, Rgb(64, 64, 255));
    // Only red is flagged, so green keeps the same 64 that red leaves.
    _VLGammaCorrect(rgb, 2, {vlcRed});
    EXPECT_EQ(rgb.GetPixels_vl24RGB(0, 0), Rgb(128, 64, 255));
    // Corrects the result of the first call, not the original: red goes from 128 to 181 while
    // green makes its first step from 64 to 128. Blue 255 is a fixed point of any gamma.
    _VLGammaCorrect(rgb, 2, {vlcRed, vlcGreen, vlcBlue});
    EXPECT_EQ(rgb.GetPixels_vl24RGB(0, 0), Rgb(181, 128, 255));  // sqrt(128 / 255) x 255 = 180.66

    TVLBitmap grey(2, 1, vl8g);
    grey.SetPixels_vl8(0, 0, 64);
    grey.SetPixels_vl8(1, 0, 0);
    // Grey has one level per pixel and no separate channels; the blue flag alone is enough to map
    // it.
    _VLGammaCorrect(grey, 2, {vlcBlue});
    EXPECT_EQ(grey.GetPixels_vl8(0, 0), 128);
    EXPECT_EQ(grey.GetPixels_vl8(1, 0), 0);

    TVLBitmap g16(1, 1, vl16g);
    g16.SetPixels_vl16g(0, 0, 16384);
    _VLGammaCorrect(g16, 2, {vlcRed, vlcGreen, vlcBlue});
    EXPECT_EQ(g16.GetPixels_vl16g(0, 0), 32768);

    TVLBitmap g48(1, 1, vl48RGB);
    // TRGB48 starts with red, unlike TRGB: flagging red changes the first member.
    g48.SetPixels_vl48RGB(0, 0, TRGB48{16384, 16384, 65535});
    _VLGammaCorrect(g48, 2, {vlcRed});
    EXPECT_EQ(g48.GetPixels_vl48RGB(0, 0), (TRGB48{32768, 16384, 65535}));

    TVLBitmap f(2, 1, vl32f);
    f.SetPixels_vl32f(0, 0, 0.25f);
    f.SetPixels_vl32f(1, 0, 7.0f);  // out of range: limited to 1 first
    _VLGammaCorrect(f, 2, {vlcRed, vlcGreen, vlcBlue});
    EXPECT_FLOAT_EQ(f.GetPixels_vl32f(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(f.GetPixels_vl32f(1, 0), 1.0f);

    TVLBitmap pal(1, 1, vl8p);
    // In a palette picture the mapping is applied to the palette entry. The pixel is only an index
    // and must stay 0.
    pal.SetPalette(0, Rgb(64, 64, 64));
    pal.SetPixels_vl8(0, 0, 0);
    _VLGammaCorrect(pal, 2, {vlcGreen});
    EXPECT_EQ(pal.GetPalette(0), Rgb(64, 128, 64));
    EXPECT_EQ(pal.GetPixels_vl8(0, 0), 0);

    TVLBitmap bw(9, 1, vl1g);
    // Nine pixels need more than one byte, so the comparison below also covers the partly used
    // one.
    for (int32_t x = 0; x < 9; ++x) bw.SetPixels_vl1g(x, 0, x % 2);
    const std::vector<uint8_t> before = proctest::PixelBytes(bw);
    _VLGammaCorrect(bw, 0.3, {vlcRed, vlcGreen, vlcBlue});
    EXPECT_EQ(proctest::PixelBytes(bw), before);

    // CMYK and CIE L*a*b* pixels go through their colour: the result is the format's form of the
    // mapped colour.
    for (TVLPixelFormat format : {vlCMYK, vlCIELab}) {
        TVLBitmap b(1, 1, vl24RGB);
        b.SetPixels_vl24RGB(0, 0, Rgb(64, 100, 200));
        b.SetPixelFormat(format);
        // Read back after the change of format, because that conversion may already have shifted
        // the levels; the expected value must start from what the pixel really holds.
        const TRGB start = b.GetPixels(0, 0);
        _VLGammaCorrect(b, 2, {vlcRed, vlcGreen, vlcBlue});
        // Rounds as the mapping does: nearbyint in the default mode takes halves to even.
        auto level = [](uint8_t v) { return uint8_t(std::nearbyint(std::sqrt(v / 255.0) * 255)); };
        const TRGB mapped = Rgb(level(start.r), level(start.g), level(start.b));
        // The mapped colour is sent through the format and back, as GetPixels returns a colour
        // converted from the stored form. Comparing with the mapped colour directly would count
        // the loss of that round trip as an error.
        const TRGB want = format == vlCMYK ? VLCMYK2RGB(VLRGB2CMYK(mapped)) : VLCIELAB2RGB(VLRGB2CIELAB(mapped));
        EXPECT_EQ(Show(b.GetPixels(0, 0)), Show(want)) << int(format);
    }
}

TEST(GammaPeer, AgreesWithImageMagickWithinOneLevel) {
    REQUIRE_IMAGEMAGICK();
    qmtest::TempDir dir;
    struct Case {
        TVLPixelFormat Format;
        double Gamma;
        // In steps of the format's own samples, so for 16-bit pictures it is one part in 65535.
        int Tolerance;
    };
    // 16-bit samples: ImageMagick and this mapping both round once, so they stay within 1 too.
    for (const Case& k : {Case{vl24RGB, 2.2, 1}, Case{vl24RGB, 0.45, 1}, Case{vl8g, 1.7, 1}, Case{vl48RGB, 2.2, 1},
                          Case{vl16g, 0.6, 1}}) {
        // 256 columns let x run through every 8-bit level in each row.
        TVLBitmap b(256, 3, k.Format);
        for (int32_t x = 0; x < 256; ++x)
            for (int32_t y = 0; y < 3; ++y) {
                // Rising, falling and scattered levels, so the three channels differ and a swap
                // between them would show. The cast wraps x * 7 + y modulo 256: at x = 40, y = 0
                // it gives 280 - 256 = 24.
                const uint8_t v = uint8_t(x), w = uint8_t(255 - x), u = uint8_t(x * 7 + y);
                switch (k.Format) {
                    case vl24RGB: b.SetPixels_vl24RGB(x, y, Rgb(v, w, u)); break;
                    case vl8g: b.SetPixels_vl8(x, y, v); break;
                    case vl48RGB:
                        // 257 spreads 0..255 over the full 16-bit range. In the last column adding
                        // y passes the end and the cast wraps: 65535 + 1 -> 0 and 65535 + 2 -> 1.
                        // Blue stays at 765 or below, where gamma 2.2 rises steeply.
                        b.SetPixels_vl48RGB(x, y, TRGB48{uint16_t(v * 257 + y), uint16_t(w * 250), uint16_t(u * 3)});
                        break;
                    // High byte v and low byte u together never exceed 65535, so nothing wraps
                    // here.
                    default: b.SetPixels_vl16g(x, y, uint16_t(v * 256 + u)); break;
                }
            }
        const std::string in = dir.File("in.pnm"), out = dir.File("out.pnm");
        peertest::WritePnm(in, b);
        char gamma[32];
        std::snprintf(gamma, sizeof gamma, "%g", k.Gamma);
        ASSERT_TRUE(peertest::Convert(in, std::string("-gamma ") + gamma, out));
        auto want = peertest::ReadPnm(out);
        // An ASSERT, since the picture is dereferenced from here on.
        ASSERT_TRUE(want);
        _VLGammaCorrect(b, k.Gamma, {vlcRed, vlcGreen, vlcBlue});
        // The loop below steps through both pictures with the pixel size of k.Format, so a file
        // read back in another format would be read at wrong offsets.
        ASSERT_EQ(want->GetPixelFormat(), k.Format);
        // Keeps the largest difference over the whole picture, which gives one message per case
        // instead of one per sample.
        int worst = 0;
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 256; ++x) {
                const int bytes = VLPixelFormatBytes(k.Format),
                          wide = (k.Format == vl16g || k.Format == vl48RGB) ? 2 : 1;
                const uint8_t* p = b.GetScanLine(y) + ptrdiff_t(x) * bytes;
                std::vector<uint8_t> ours(p, p + bytes);
                const uint8_t* q = want->GetScanLine(y) + ptrdiff_t(x) * bytes;
                // Goes sample by sample, not byte by byte: 6 bytes of vl48RGB make 3 samples of 2.
                for (int s = 0; s < bytes / wide; ++s) {
                    // 16-bit samples are stored low byte first: bytes 0 and 64 give 64 x 256 =
                    // 16384. Comparing the bytes separately would turn a step from 255 to 256 into
                    // a difference of 255.
                    const int a = wide == 2 ? ours[2 * size_t(s)] | ours[2 * size_t(s) + 1] << 8 : ours[size_t(s)];
                    const int c = wide == 2 ? q[2 * ptrdiff_t(s)] | q[2 * ptrdiff_t(s) + 1] << 8 : q[s];
                    worst = std::max(worst, std::abs(a - c));
                }
            }
        EXPECT_LE(worst, k.Tolerance) << "format " << int(k.Format) << " gamma " << k.Gamma;
    }
}

}  // namespace
}  // namespace velbrin
