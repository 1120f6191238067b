// Colour balance workers on hand-computed pixels. Where a value is Trunc of a product whose exact
// result is a whole number (c * (255 / c)), double rounding may land one below, and the check
// allows 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlcolorbalance.h"
#include "tests/imaging/proc/geometrysupport.h"
#include "tests/imaging/proc/proctestsupport.h"
#include "tests/support/paramprint.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

// A one-row vl24RGB bitmap of the given (red, green, blue) pixels.
struct BalancePixel {
    // The samples are int because a uint8_t would be printed as a character. The order is red,
    // green, blue, whereas the braces of TRGB take blue first, so Row has to turn the order round.
    int r, g, b;
    // EXPECT_EQ on whole pixel lists relies on this exact comparison. BalanceNear does not use it,
    // since it has a tolerance to apply to each channel.
    bool operator==(const BalancePixel&) const = default;
};

// Serves both the failure text of BalanceNear and gtest's own printing of a pixel list.
std::ostream& operator<<(std::ostream& os, const BalancePixel& p) {
    return os << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

// The picture is as wide as the list is long and one pixel high, so list index i is the pixel at
// (i, 0). Samples must lie in 0..255: the cast to uint8_t would silently wrap 256 to 0.
std::unique_ptr<TVLBitmap> Row(const std::vector<BalancePixel>& Pixels) {
    auto b = std::make_unique<TVLBitmap>(int32_t(Pixels.size()), 1, vl24RGB);
    for (size_t i = 0; i < Pixels.size(); ++i)
        b->SetPixels_vl24RGB(int32_t(i), 0, TRGB{uint8_t(Pixels[i].b), uint8_t(Pixels[i].g), uint8_t(Pixels[i].r)});
    return b;
}

// Reads row by row from left to right, so pixel (x, y) lands at index y * width + x. For a picture
// made by Row this gives back the order of the list it was made from.
std::vector<BalancePixel> BalancePixels(TVLBitmap& B) {
    std::vector<BalancePixel> out;
    for (int32_t y = 0; y < B.GetHeight(); ++y)
        for (int32_t x = 0; x < B.GetWidth(); ++x) {
            const TRGB p = B.GetPixels_vl24RGB(x, y);
            out.push_back({p.r, p.g, p.b});
        }
    return out;
}

::testing::AssertionResult BalanceNear(const std::vector<BalancePixel>& Got, const std::vector<BalancePixel>& Want,
                                       int Tolerance) {
    // The sizes have to agree before the loop, which uses one index for both lists.
    if (Got.size() != Want.size()) return ::testing::AssertionFailure() << "pixel count " << Got.size();
    // A difference equal to Tolerance still passes. The first pixel that is further off ends the
    // check, and the message names that pixel alone.
    for (size_t i = 0; i < Got.size(); ++i)
        if (std::abs(Got[i].r - Want[i].r) > Tolerance || std::abs(Got[i].g - Want[i].g) > Tolerance ||
            std::abs(Got[i].b - Want[i].b) > Tolerance)
            return ::testing::AssertionFailure() << "pixel " << i << " is " << Got[i] << ", wanted " << Want[i];
    return ::testing::AssertionSuccess();
}

// One run of a worker: the row Before is built, Run changes it in place, and the result must match
// After.
struct BalanceCase {
    const char* Name;
    // Wraps the worker together with its extra arguments, so that workers with different parameter
    // lists fit in one table.
    std::function<void(TVLBitmap&)> Run;
    std::vector<BalancePixel> Before, After;
    // Largest difference allowed in a channel. It is 0 for exact results; the automatic white case
    // needs 1 because its factors are of the form 255 / c.
    int Tolerance;
};
// gtest finds this by its name and shows the case name in place of the raw bytes of the struct.
void PrintTo(const BalanceCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class Balance : public ::testing::TestWithParam<BalanceCase> {};

// Shared by both tables below. The picture is built anew for each case, so no case sees the
// changes of another.
TEST_P(Balance, GivesTheHandComputedPixels) {
    const BalanceCase& c = GetParam();
    auto b = Row(c.Before);
    c.Run(*b);
    EXPECT_TRUE(BalanceNear(BalancePixels(*b), c.After, c.Tolerance));
}

// The first coefficient belongs to blue, the opposite of the order in BalancePixel. Pixel (200,
// 10, 255) therefore becomes 400 limited to 255, 10, and 127.5 cut to 127.
const double kRedTwiceBlueHalf[3] = {0.5, 1, 2};  // blue, green, red

// Grey world scales each channel by the largest mean over its own: 200 / 100 doubles red and
// green, so green 150 gives 300, limited to 255. Automatic white multiplies by 255 / 200, 255 /
// 196 and 255 / 192, so 10, 20, 30 give 12.75, 26.02 and 39.8, cut to whole numbers. White at a
// point scales by channel maximum over the sample there: 200 / 100, 100 / 50 and 50 / 25 are all
// 2. Where that sample is 0 the factor is the maximum itself, so green 2 becomes 4. Green 100 in
// the stretch gives 95 * 255 / 245 = 98.9, cut to 98.
INSTANTIATE_TEST_SUITE_P(
    WhiteBalance, Balance,
    ::testing::Values(BalanceCase{"coefficients, limited to 255",
                                  [](TVLBitmap& b) { VLApplyCoefficients(b, kRedTwiceBlueHalf); },
                                  {{100, 100, 100}, {200, 10, 255}},
                                  {{200, 100, 50}, {255, 10, 127}},
                                  0},
                      // Means of the non-zero samples: red 100, green 100, blue 200 (the 0 is skipped).
                      BalanceCase{"grey world",
                                  [](TVLBitmap& b) { VLWhiteBalance_grayworld(b); },
                                  {{100, 50, 0}, {100, 150, 200}},
                                  {{200, 100, 0}, {200, 255, 200}},
                                  0},
                      BalanceCase{"grey world keeps a neutral grey",
                                  [](TVLBitmap& b) { VLWhiteBalance_grayworld(b); },
                                  {{90, 90, 90}, {30, 30, 30}},
                                  {{90, 90, 90}, {30, 30, 30}},
                                  0},
                      // Red has no non-zero sample: it stays; green mean 40 and blue mean 60 give green x 1.5.
                      BalanceCase{"grey world with an empty channel",
                                  [](TVLBitmap& b) { VLWhiteBalance_grayworld(b); },
                                  {{0, 60, 30}, {0, 20, 90}},
                                  {{0, 90, 30}, {0, 30, 90}},
                                  0},
                      BalanceCase{"grey world on black",
                                  [](TVLBitmap& b) { VLWhiteBalance_grayworld(b); },
                                  {{0, 0, 0}, {0, 0, 0}},
                                  {{0, 0, 0}, {0, 0, 0}},
                                  0},
                      // (200, 196, 192): hue 0.083, saturation 0.068, luminosity 0.776 counts as white.
                      BalanceCase{"automatic white",
                                  [](TVLBitmap& b) { VLWhiteBalance_2(b); },
                                  {{200, 196, 192}, {10, 20, 30}},
                                  {{255, 255, 255}, {12, 26, 39}},
                                  1},
                      // (190, 200, 195) is light and grey enough but its hue 0.417 lies in a left-out band.
                      BalanceCase{"automatic white without a white pixel",
                                  [](TVLBitmap& b) { VLWhiteBalance_2(b); },
                                  {{190, 200, 195}, {10, 20, 30}, {250, 20, 20}},
                                  {{190, 200, 195}, {10, 20, 30}, {250, 20, 20}},
                                  0},
                      BalanceCase{"white at a point",
                                  [](TVLBitmap& b) { VLWhiteBalance_3(b, 1, 0); },
                                  {{200, 100, 50}, {100, 50, 25}},
                                  {{255, 200, 100}, {200, 100, 50}},
                                  0},
                      BalanceCase{"white at a black point multiplies by the maxima",
                                  [](TVLBitmap& b) { VLWhiteBalance_3(b, 0, 0); },
                                  {{0, 0, 0}, {1, 2, 0}},
                                  {{0, 0, 0}, {1, 4, 0}},
                                  0},
                      BalanceCase{"white at a point outside changes nothing",
                                  [](TVLBitmap& b) { VLWhiteBalance_3(b, 2, 0); },
                                  {{0, 0, 0}, {1, 2, 0}},
                                  {{0, 0, 0}, {1, 2, 0}},
                                  0},
                      // Red 20..220 stretched by 255/200; the flat blue stays.
                      BalanceCase{"gain and offset",
                                  [](TVLBitmap& b) { VLAdjustGainOffset(b); },
                                  {{20, 5, 9}, {220, 250, 9}, {120, 100, 9}},
                                  {{0, 0, 9}, {255, 255, 9}, {127, 98, 9}},
                                  0}),
    [](const auto& Info) { return "case" + std::to_string(Info.index); });

// Doubled saturation adds twice each rounded difference to Y: 124 + 152 is limited to 255, 124 -
// 48 is 76, and 124 - 148 is limited to 0. Colorize scales the value 115.9 by its factor: 2 gives
// 231.8, rounded to 232, and 3 goes past 255. For the luma change of pure red, Y is 76.2 and red
// decodes to 277, blue to -3.6; green is (76.2 - 0.2126 * 277 + 0.0722 * 3.6) / 0.7152 = 24.6,
// hence 25. Limiting comes after green is worked out. A green coefficient of 0 would make that
// division impossible.
INSTANTIATE_TEST_SUITE_P(
    Colours, Balance,
    ::testing::Values(
        // Y = Round(124.5) = 124 (ties to even); the differences 75.5, -24.5, -74.5 round to 76, -24, -74.
        BalanceCase{"saturation kept",
                    [](TVLBitmap& b) { VLAdjustSaturation(b, 100); },
                    {{200, 100, 50}, {90, 90, 90}},
                    {{200, 100, 50}, {90, 90, 90}},
                    0},
        BalanceCase{"saturation removed",
                    [](TVLBitmap& b) { VLAdjustSaturation(b, 0); },
                    {{200, 100, 50}, {90, 90, 90}},
                    {{124, 124, 124}, {90, 90, 90}},
                    0},
        BalanceCase{"saturation doubled",
                    [](TVLBitmap& b) { VLAdjustSaturation(b, 200); },
                    {{200, 100, 50}, {90, 90, 90}},
                    {{255, 76, 0}, {90, 90, 90}},
                    0},
        // Tint 0: g = 124 + Round((-51 * 76 + 19 * 74) / 100) = 124 - 25.
        BalanceCase{"tint 0", [](TVLBitmap& b) { VLAdjustTint(b, 0); }, {{200, 100, 50}}, {{200, 99, 50}}, 0},
        BalanceCase{"tint 90", [](TVLBitmap& b) { VLAdjustTint(b, 90); }, {{200, 100, 50}}, {{50, 176, 48}}, 0},
        BalanceCase{"tint 180", [](TVLBitmap& b) { VLAdjustTint(b, 180); }, {{200, 100, 50}}, {{48, 149, 198}}, 0},
        // Grey (200 * 21 + 100 * 71 + 50 * 8) shr 8 = 45 of 99; 45 / 99 * 255 = 115.9.
        BalanceCase{
            "colorize grey", [](TVLBitmap& b) { VLColorize(b, 0, 0, 1.0); }, {{200, 100, 50}}, {{116, 116, 116}}, 0},
        BalanceCase{"colorize green, factor 2",
                    [](TVLBitmap& b) { VLColorize(b, 120, 99, 2.0); },
                    {{200, 100, 50}},
                    {{0, 232, 0}},
                    0},
        BalanceCase{"colorize beyond full value",
                    [](TVLBitmap& b) { VLColorize(b, 0, 0, 3.0); },
                    {{200, 100, 50}},
                    {{255, 255, 255}},
                    0},
        // From the 0.299/0.587/0.114 coding to the 0.2126/0.7152/0.0722 one (computed with python3).
        BalanceCase{"luma coefficients",
                    [](TVLBitmap& b) { VLChangeYCbCrCoefficients(b, 0.299, 0.587, 0.114, 0.2126, 0.7152, 0.0722); },
                    {{255, 0, 0}, {0, 0, 255}, {30, 200, 90}, {128, 128, 128}},
                    {{255, 25, 0}, {0, 15, 255}, {17, 177, 88}, {128, 128, 128}},
                    0},
        BalanceCase{"luma coefficients that divide by zero change nothing",
                    [](TVLBitmap& b) { VLChangeYCbCrCoefficients(b, 0.299, 0.587, 0.114, 0.5, 0, 0.5); },
                    {{255, 0, 0}},
                    {{255, 0, 0}},
                    0}),
    [](const auto& Info) { return "case" + std::to_string(Info.index); });

// Re-encoding with the same coefficients comes back to the picture up to rounding.
TEST(ColourBalance, SameLumaCoefficientsKeepThePicture) {
    // Blue grows with x, green with y and red with their product, which gives 256 different
    // colours, from black up to (225, 240, 240).
    auto b = std::make_unique<TVLBitmap>(16, 16, vl24RGB);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            b->SetPixels_vl24RGB(x, y, TRGB{uint8_t(x * 16), uint8_t(y * 16), uint8_t(x * y)});
    // The worker overwrites the picture, so the expected pixels have to be read first.
    const std::vector<BalancePixel> before = BalancePixels(*b);
    VLChangeYCbCrCoefficients(*b, 0.299, 0.587, 0.114, 0.299, 0.587, 0.114);
    EXPECT_TRUE(BalanceNear(BalancePixels(*b), before, 1));
}

// 16-bit gain and offset: 1000..61000 becomes 0..65535.
TEST(ColourBalance, GainOffsetOn48Bit) {
    // The first component spans 60000 levels, so 31000 becomes 30000 * 65535 / 60000 = 32767.5,
    // cut to 32767. The third spans 100..300 and its middle value 200 gives the same. The second
    // is flat at 7; a stretch would divide by a range of 0, so it stays.
    TVLBitmap b(3, 1, vl48RGB);
    b.SetPixels_vl48RGB(0, 0, TRGB48{1000, 7, 300});
    b.SetPixels_vl48RGB(1, 0, TRGB48{61000, 7, 100});
    b.SetPixels_vl48RGB(2, 0, TRGB48{31000, 7, 200});
    VLAdjustGainOffset(b);
    EXPECT_EQ(b.GetPixels_vl48RGB(0, 0), (TRGB48{0, 7, 65535}));
    EXPECT_EQ(b.GetPixels_vl48RGB(1, 0), (TRGB48{65535, 7, 0}));
    EXPECT_EQ(b.GetPixels_vl48RGB(2, 0), (TRGB48{32767, 7, 32767}));
}

// The same stretch as ImageMagick's -auto-level run on each channel alone, within 1.
TEST(ColourBalance, GainOffsetAgreesWithAutoLevel) {
    REQUIRE_TOOL("convert-im6.q16");
    qmtest::TempDir dir;
    // Both formats start from the same 8-bit picture; the 48-bit one is converted after filling.
    for (TVLPixelFormat format : {vl24RGB, vl48RGB}) {
        // The three samples cover 60..149, 17..212 and 30..204. The ranges differ and none touches
        // 0 or 255, so a stretch with one range shared by the channels would give other values.
        TVLBitmap b(40, 30, vl24RGB);
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x)
                b.SetPixels_vl24RGB(x, y,
                                    TRGB{uint8_t(60 + (x * 3 + y) % 90), uint8_t(17 + x * 5), uint8_t(30 + y * 6)});
        b.ConvertToPixelFormat(format);
        // Written before the worker runs, because VLAdjustGainOffset changes b in place and
        // ImageMagick needs the unstretched picture.
        qmtest::WriteFileBytes(dir.File("in.ppm"), geomtest::ToNetpbm(b));
        // Each -channel setting applies to the -auto-level after it, which keeps the three
        // stretches apart.
        ASSERT_EQ(qmtest::RunCommand("convert-im6.q16 " + dir.File("in.ppm") +
                                     " -channel R -auto-level -channel G -auto-level -channel B -auto-level " +
                                     dir.File("out.ppm")),
                  0);
        const geomtest::TNetpbm want = geomtest::ParseNetpbm(qmtest::ReadFileBytes(dir.File("out.ppm")));
        VLAdjustGainOffset(b);
        // Our result takes the same way through Netpbm as ImageMagick's, so both sample lists have
        // one order and one scale.
        const geomtest::TNetpbm got = geomtest::ParseNetpbm(geomtest::ToNetpbm(b));
        ASSERT_EQ(got.Samples.size(), want.Samples.size());
        // Samples can be compared only on the same scale, and a limit of 1 means one step of that
        // scale.
        ASSERT_EQ(got.MaxVal, want.MaxVal);
        // Keeps the largest difference, so that a bad stretch gives one failure for a format and
        // not one for each sample.
        int64_t worst = 0;
        for (size_t i = 0; i < got.Samples.size(); ++i)
            worst = std::max<int64_t>(worst, std::abs(int64_t(got.Samples[i]) - int64_t(want.Samples[i])));
        EXPECT_LE(worst, 1) << geomtest::FormatName(format);
    }
}

// Matching samples 0, 0, 100, 200 to a reference of 0, 100, 200, 255: equalised to 127, 127,
// 191, 255, whose nearest reference levels (cumulative 63.75, 127.5, 191.25, 255) are 100, 100,
// 200, 255.
TEST(ColourBalance, HistogramMatching) {
    // The reference comes first in the call and the picture to change second. The same reference
    // serves the 48-bit check further down.
    auto reference = Row({{0, 0, 0}, {100, 100, 100}, {200, 200, 200}, {255, 255, 255}});
    auto b = Row({{0, 0, 0}, {0, 0, 0}, {100, 100, 100}, {200, 200, 200}});
    VLAdjustColors(*reference, *b);
    EXPECT_EQ(BalancePixels(*b),
              (std::vector<BalancePixel>{{100, 100, 100}, {100, 100, 100}, {200, 200, 200}, {255, 255, 255}}));

    // An 8-bit reference also works for a 48-bit picture. Level v corresponds to v * 257, which
    // takes 255 to exactly 65535, so the expected levels are those of the 8-bit check times 257.
    TVLBitmap wide(4, 1, vl48RGB);
    const uint16_t samples[4] = {0, 0, 100 * 257, 200 * 257};
    for (int32_t x = 0; x < 4; ++x) wide.SetPixels_vl48RGB(x, 0, TRGB48{samples[x], samples[x], samples[x]});
    VLAdjustColors(*reference, wide);
    const uint16_t want[4] = {100 * 257, 100 * 257, 200 * 257, 255 * 257};
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(wide.GetPixels_vl48RGB(x, 0), (TRGB48{want[x], want[x], want[x]}));

    // A reference in vl8g is not accepted, and the picture must keep its pixels.
    TVLBitmap greyReference(4, 1, vl8g);
    greyReference.Fill(50);
    auto untouched = Row({{1, 2, 3}});
    VLAdjustColors(greyReference, *untouched);
    EXPECT_EQ(BalancePixels(*untouched), (std::vector<BalancePixel>{{1, 2, 3}}));
}

// The result is the mean of the first picture minus that of the second, and each mean is cut to a
// whole number before subtracting. For green, 20 - 1 gives 19, while the exact means would differ
// by 19.5.
TEST(ColourBalance, LuminosityDifference) {
    auto first = Row({{10, 20, 30}, {11, 21, 33}});
    auto second = Row({{1, 2, 3}, {0, 0, 0}});
    // Starting from -1 shows that the worker really writes its results.
    int32_t r = -1, g = -1, b = -1;
    VLGetLuminosityDiff(*first, *second, r, g, b);
    EXPECT_EQ(r, 10);  // 21 div 2 - 1 div 2
    EXPECT_EQ(g, 19);  // 41 div 2 - 2 div 2
    EXPECT_EQ(b, 30);  // 63 div 2 - 3 div 2
    // Pictures of different width give 0 in each channel. The variables still hold 10, 19 and 30
    // here, so zeros prove that they were overwritten.
    auto wider = Row({{10, 20, 30}, {11, 21, 33}, {0, 0, 0}});
    VLGetLuminosityDiff(*first, *wider, r, g, b);
    // The bitwise or is 0 only if the three values are all 0.
    EXPECT_EQ(r | g | b, 0);
    // Two empty pictures agree in size but have no pixels to divide by; the answer is 0 again.
    TVLBitmap empty1, empty2;
    VLGetLuminosityDiff(empty1, empty2, r, g, b);
    EXPECT_EQ(r | g | b, 0);
}

// A 2 x 2 region of the seed's colour changes colour or alpha; a region in one row does not.
TEST(ColourBalance, CastColorAndAlphaOnAWandRegion) {
    // White, with the block in the top left corner and a lone pixel of a third colour at (2, 2),
    // which touches the block only diagonally. Each use gets a new picture, because the workers
    // change it.
    auto picture = [] {
        auto b = std::make_unique<TVLBitmap>(3, 3, vl24RGB);
        b->Fill(double(0xFFFFFF));
        for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) b->SetPixels_vl24RGB(x, y, TRGB{5, 6, 7});
        b->SetPixels_vl24RGB(2, 2, TRGB{9, 9, 9});
        return b;
    };
    auto b = picture();
    std::vector<int> progress;
    // The seed is the bottom right pixel of the block, so the region has to grow up and to the
    // left to reach (0, 0).
    VLCastColor(*b, 1, 1, TRGB{1, 2, 3}, 0, [&](plat::TObject*, int per) { progress.push_back(per); });
    EXPECT_EQ(b->GetPixels_vl24RGB(0, 0), (TRGB{1, 2, 3}));
    EXPECT_EQ(b->GetPixels_vl24RGB(1, 1), (TRGB{1, 2, 3}));
    EXPECT_EQ(b->GetPixels_vl24RGB(2, 0), (TRGB{255, 255, 255}));
    // Two reports, a start and an end, unlike VLApplyCoefficients, which reports by row and stops
    // short of 100.
    EXPECT_EQ(progress, (std::vector<int>{0, 100}));

    b = picture();
    VLCastAlpha(*b, 0, 0, 40, 0);
    // An ASSERT, because the lines below read the alpha channel and mean nothing without one.
    ASSERT_TRUE(b->GetHasAlphaChannel());
    EXPECT_EQ(b->GetAlpha(1, 0), 40);
    EXPECT_EQ(b->GetAlpha(2, 0), 255);
    // Full must be false once the block carries alpha 40.
    EXPECT_FALSE(b->GetAlphaChannel()->Full);

    b = picture();
    VLCastColor(*b, 2, 2, TRGB{1, 2, 3}, 0);  // a single pixel: one row
    EXPECT_EQ(b->GetPixels_vl24RGB(2, 2), (TRGB{9, 9, 9}));
    // Column and row 5 do not exist in a 3 x 3 picture; the call has to return without touching
    // it.
    VLCastColor(*b, 5, 5, TRGB{1, 2, 3}, 0);  // seed outside
    // The region is again one pixel in one row, so not even an empty alpha channel may be added.
    VLCastAlpha(*b, 2, 2, 0, 0);
    EXPECT_FALSE(b->GetHasAlphaChannel());
}

// Row progress; workers given another format leave it alone.
TEST(ColourBalance, ProgressAndOtherFormats) {
    // Four rows make each row worth 25 percent. The reports are row * 100 / 4, so the last one is
    // 75 and 100 is not sent.
    TVLBitmap b(2, 4, vl24RGB);
    b.Fill(double(0x102030));
    std::vector<int> progress;
    VLApplyCoefficients(b, kRedTwiceBlueHalf, [&](plat::TObject*, int per) { progress.push_back(per); });
    EXPECT_EQ(progress, (std::vector<int>{0, 25, 50, 75}));

    // Holds the workers of this file that take a single picture; a new one of that kind belongs
    // here as well. The remaining arguments are ordinary ones, so the vl8g format is the reason
    // for doing nothing.
    const std::vector<std::function<void(TVLBitmap&)>> workers = {
        [](TVLBitmap& g) { VLApplyCoefficients(g, kRedTwiceBlueHalf); },
        [](TVLBitmap& g) { VLWhiteBalance_grayworld(g); },
        [](TVLBitmap& g) { VLWhiteBalance_2(g); },
        [](TVLBitmap& g) { VLWhiteBalance_3(g, 0, 0); },
        [](TVLBitmap& g) { VLAdjustGainOffset(g); },
        [](TVLBitmap& g) {
            VLCastColor(g, 0, 0, TRGB{1, 2, 3}, 255);
        },
        [](TVLBitmap& g) { VLCastAlpha(g, 0, 0, 1, 255); },
        [](TVLBitmap& g) { VLColorize(g, 10, 50, 1.0); },
        [](TVLBitmap& g) { VLAdjustSaturation(g, 0); },
        [](TVLBitmap& g) { VLAdjustTint(g, 45); },
        [](TVLBitmap& g) { VLChangeYCbCrCoefficients(g, 0.3, 0.6, 0.1, 0.2, 0.7, 0.1); },
    };
    for (size_t i = 0; i < workers.size(); ++i) {
        TVLBitmap grey(5, 3, vl8g);
        // The samples run from 0 to 162 and are all different, so a stretch or a recolouring would
        // show in the bytes.
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 5; ++x) grey.SetPixels_vl8(x, y, uint8_t(x * 40 + y));
        const auto before = proctest::PixelBytes(grey);
        workers[i](grey);
        EXPECT_EQ(proctest::PixelBytes(grey), before) << "worker " << i;
        // Checked apart from the pixels because of VLCastAlpha, whose effect would be a new alpha
        // channel.
        EXPECT_FALSE(grey.GetHasAlphaChannel()) << "worker " << i;
    }
}

}  // namespace
}  // namespace velbrin
