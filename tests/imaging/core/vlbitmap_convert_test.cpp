// Conversion of TVLBitmap images between pixel formats, in memory and file storage.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "tests/imaging/core/pixeltestsupport.h"

namespace velbrin {
namespace {

using pixeltest::FormatName;
using pixeltest::P1;
using pixeltest::P3;
using pixeltest::P4;
using pixeltest::Px;
using pixeltest::PxIs;
using pixeltest::SetPx;

using Triple = std::array<Px, 3>;

// Every source image is 3 x 2: row 0 holds black, white and a third value; row 1 the same
// mirrored. Colour equivalents (red, green, blue) are noted with each.
const Px kBlack3 = P3(0, 0, 0), kWhite3 = P3(255, 255, 255);
// The three channels all differ, so a conversion that swaps red and blue, or weighs the wrong
// channel, gives a different result.
const Px kMid3 = P3(200, 100, 50);

// Returns the three values of row 0, left to right, in the native units of F: one number for the
// grey, float and palette formats, three or four for the others. A format without a case gets
// three value-initialised pixels, so a new format needs its own case here.
Triple SourcePixels(TVLPixelFormat F) {
    switch (F) {
        case vl1g: return {P1(0), P1(1), P1(1)};
        case vl8p: return {P1(0), P1(1), P1(2)};  // indexes; the palette is set below
        case vl8g: return {P1(0), P1(255), P1(128)};
        case vl16g: return {P1(0), P1(65535), P1(32768)};
        case vl24RGB: return {kBlack3, kWhite3, kMid3};
        case vl32f: return {P1(0), P1(1), P1(0.5)};
        // k scales the other three: 255 x 200 div 255 = 200, 127 x 200 div 255 = 99, 63 x 200 div
        // 255 = 49. Truncation has already cost one step in green and blue, which is why rows
        // starting from vlCMYK expect (200, 99, 49) and not (200, 100, 50).
        case vlCMYK: return {P4(0, 0, 0, 0), P4(255, 255, 255, 255), P4(255, 127, 63, 200)};   // (200, 99, 49)
        case vl48RGB: return {P3(0, 0, 0), P3(65535, 65535, 65535), P3(51400, 25700, 12850)};  // 257 x (200, 100, 50)
        // Lightness 255 is above the 250 that a conversion to Lab produces for white, and it still
        // has to read back as white.
        case vlCIELab: return {P3(0, 0, 0), P3(255, 0, 0), P3(255, 0, 0)};                     // black, white, white
        default: return {};
    }
}

// Builds the 3 x 2 source image for one format. It sets no location, so the storage is whatever
// applies to new bitmaps at the time of the call.
std::unique_ptr<TVLBitmap> MakeSource(TVLPixelFormat F) {
    auto b = std::make_unique<TVLBitmap>(3, 2, F);
    if (F == vl8p) {
        // TRGB lists blue first, then green, then red. Only the entries 0 to 2 are set, because
        // SourcePixels uses no other index.
        b->SetPalette(0, TRGB{0, 0, 0});
        b->SetPalette(1, TRGB{255, 255, 255});
        b->SetPalette(2, TRGB{50, 100, 200});  // red 200, green 100, blue 50
    }
    const Triple p = SourcePixels(F);
    for (int x = 0; x < 3; ++x) {
        SetPx(*b, x, 0, p[static_cast<size_t>(x)]);
        // The value of column 0 goes to column 2 and so on. With two different rows, a conversion
        // that repeats row 0 or mixes up the row order is noticed.
        SetPx(*b, 2 - x, 1, p[static_cast<size_t>(x)]);
    }
    return b;
}

// One expected conversion. Want is in the units of the To format, except that a vl8p target lists
// the colours its pixels show: the test does not depend on which palette index the conversion
// picks.
struct ConvCase {
    TVLPixelFormat From, To;
    Triple Want;  // row 0; row 1 is mirrored
};

// Hand-worked values. Grey weights 21, 71, 8: grey(200, 100, 50) = 11700 div 100 = 117,
// grey(200, 99, 49) = 11621 div 100 = 116. Fixed 16-bit weights: (200 x 54484 + 100 x 183241 +
// 50 x 19275) div 1000 = 30184; for (200, 99, 49) 29982; 48-bit (51400 x 212 + 25700 x 713 +
// 12850 x 75) div 1000 = 30184. Float: (200 x 0.2126 + 100 x 0.7152 + 50 x 0.0722) / 255 =
// 117.65 / 255; for (200, 99, 49) 116.8626 / 255. CMYK of (200, 100, 50): k = 200,
// 255, 100 x 255 div 200 = 127, 50 x 255 div 200 = 63; of black (0, 0, 0, 1).
// Lab (factor 2.5 for lightness; the Part's formula evaluated in python): white (250, 0, 0),
// (200, 100, 50) -> (134, 36, 45), (200, 99, 49) -> (133, 36, 45), (128, 128, 128) -> (133, 0, 0),
// (127, 127, 127) -> (132, 0, 0).
// vl1g targets use the default vlThreshold: the threshold is the grey of the mean colour. Rows
// with black, white and (200, 100, 50): means (455 div 3, 355 div 3, 305 div 3) = (151, 118,
// 101), grey 123, so the third pixel (117) is black; grey 0, 255, 128: mean 127, 128 is white;
// floats 0, 1, 0.5: 0, 255, 127, mean 127, 127 is white; Lab black, white, white: mean 170.
const Px kFloatMid = P1(117.65 / 255), kFloatMidCmyk = P1(116.8626 / 255);
// A converted black has k = 1, while the black of the vlCMYK source image has k = 0, so the two
// cannot share one constant.
const Px kCmykBlack = P4(0, 0, 0, 1), kCmykWhite = P4(255, 255, 255, 255), kCmykMid = P4(255, 127, 63, 200);
// White has lightness 100, stored as 100 x 2.5 = 250. This is the value a conversion writes, not
// the 255 of the Lab source image.
const Px kLabBlack = P3(0, 0, 0), kLabWhite = P3(250, 0, 0);
// Each 8-bit value is widened by 257, so 255 becomes exactly 65535 and 200 becomes 51400.
const Px k48Black = P3(0, 0, 0), k48White = P3(65535, 65535, 65535), k48Mid = P3(51400, 25700, 12850);

// Nine source formats with eight targets each, 72 rows in all; the test below fails if a pair is
// missing, doubled or has equal formats. The 16-bit grey source shows where precision is kept:
// vl32f and vl48RGB use the full 32768, while the 8-bit based targets take the high byte, 32768
// div 256 = 128. From vlCMYK the widened third pixel is 99 x 257 = 25443 and 49 x 257 = 12593.
const ConvCase kConvCases[] = {
    // vl1g: black or white everywhere.
    {vl1g, vl8p, {kBlack3, kWhite3, kWhite3}},
    {vl1g, vl8g, {P1(0), P1(255), P1(255)}},
    {vl1g, vl16g, {P1(0), P1(65535), P1(65535)}},
    {vl1g, vl24RGB, {kBlack3, kWhite3, kWhite3}},
    {vl1g, vl32f, {P1(0), P1(1), P1(1)}},
    {vl1g, vlCMYK, {kCmykBlack, kCmykWhite, kCmykWhite}},
    {vl1g, vl48RGB, {k48Black, k48White, k48White}},
    {vl1g, vlCIELab, {kLabBlack, kLabWhite, kLabWhite}},
    // vl8p: the palette colours.
    {vl8p, vl1g, {P1(0), P1(1), P1(0)}},
    {vl8p, vl8g, {P1(0), P1(255), P1(117)}},
    {vl8p, vl16g, {P1(0), P1(65535), P1(30184)}},
    {vl8p, vl24RGB, {kBlack3, kWhite3, kMid3}},
    {vl8p, vl32f, {P1(0), P1(1), kFloatMid}},
    {vl8p, vlCMYK, {kCmykBlack, kCmykWhite, kCmykMid}},
    {vl8p, vl48RGB, {k48Black, k48White, k48Mid}},
    {vl8p, vlCIELab, {kLabBlack, kLabWhite, P3(134, 36, 45)}},
    // vl8g 0, 255, 128.
    {vl8g, vl1g, {P1(0), P1(1), P1(1)}},
    {vl8g, vl8p, {kBlack3, kWhite3, P3(128, 128, 128)}},  // grey ramp
    {vl8g, vl16g, {P1(0), P1(65535), P1(32896)}},         // 128 x 257
    {vl8g, vl24RGB, {kBlack3, kWhite3, P3(128, 128, 128)}},
    {vl8g, vl32f, {P1(0), P1(1), P1(128.0 / 255)}},
    {vl8g, vlCMYK, {kCmykBlack, kCmykWhite, P4(255, 255, 255, 128)}},
    {vl8g, vl48RGB, {k48Black, k48White, P3(32896, 32896, 32896)}},
    {vl8g, vlCIELab, {kLabBlack, kLabWhite, P3(133, 0, 0)}},
    // vl16g 0, 65535, 32768 (high byte 128).
    {vl16g, vl1g, {P1(0), P1(1), P1(1)}},
    {vl16g, vl8p, {kBlack3, kWhite3, P3(128, 128, 128)}},
    {vl16g, vl8g, {P1(0), P1(255), P1(128)}},
    {vl16g, vl24RGB, {kBlack3, kWhite3, P3(128, 128, 128)}},
    {vl16g, vl32f, {P1(0), P1(1), P1(32768.0 / 65535)}},
    {vl16g, vlCMYK, {kCmykBlack, kCmykWhite, P4(255, 255, 255, 128)}},
    {vl16g, vl48RGB, {k48Black, k48White, P3(32768, 32768, 32768)}},
    {vl16g, vlCIELab, {kLabBlack, kLabWhite, P3(133, 0, 0)}},
    // vl24RGB black, white, (200, 100, 50); vl8p by the quantiser: three colours, kept exactly.
    {vl24RGB, vl1g, {P1(0), P1(1), P1(0)}},
    {vl24RGB, vl8p, {kBlack3, kWhite3, kMid3}},
    {vl24RGB, vl8g, {P1(0), P1(255), P1(117)}},
    {vl24RGB, vl16g, {P1(0), P1(65535), P1(30184)}},
    {vl24RGB, vl32f, {P1(0), P1(1), kFloatMid}},
    {vl24RGB, vlCMYK, {kCmykBlack, kCmykWhite, kCmykMid}},
    {vl24RGB, vl48RGB, {k48Black, k48White, k48Mid}},
    {vl24RGB, vlCIELab, {kLabBlack, kLabWhite, P3(134, 36, 45)}},
    // vl32f 0, 1, 0.5: trunc(127.5) = 127, trunc(32767.5) = 32767.
    {vl32f, vl1g, {P1(0), P1(1), P1(1)}},
    {vl32f, vl8p, {kBlack3, kWhite3, P3(127, 127, 127)}},
    {vl32f, vl8g, {P1(0), P1(255), P1(127)}},
    {vl32f, vl16g, {P1(0), P1(65535), P1(32767)}},
    {vl32f, vl24RGB, {kBlack3, kWhite3, P3(127, 127, 127)}},
    {vl32f, vlCMYK, {kCmykBlack, kCmykWhite, P4(255, 255, 255, 127)}},
    {vl32f, vl48RGB, {k48Black, k48White, P3(32767, 32767, 32767)}},
    {vl32f, vlCIELab, {kLabBlack, kLabWhite, P3(132, 0, 0)}},
    // vlCMYK: black, white, (200, 99, 49), all through vl24RGB.
    {vlCMYK, vl1g, {P1(0), P1(1), P1(0)}},  // means (151, 118, 101), grey 123 > 116
    {vlCMYK, vl8p, {kBlack3, kWhite3, P3(200, 99, 49)}},
    {vlCMYK, vl8g, {P1(0), P1(255), P1(116)}},
    {vlCMYK, vl16g, {P1(0), P1(65535), P1(29982)}},
    {vlCMYK, vl24RGB, {kBlack3, kWhite3, P3(200, 99, 49)}},
    {vlCMYK, vl32f, {P1(0), P1(1), kFloatMidCmyk}},
    {vlCMYK, vl48RGB, {k48Black, k48White, P3(51400, 25443, 12593)}},
    {vlCMYK, vlCIELab, {kLabBlack, kLabWhite, P3(133, 36, 45)}},
    // vl48RGB 257 x (200, 100, 50): high bytes (200, 100, 50).
    {vl48RGB, vl1g, {P1(0), P1(1), P1(0)}},
    {vl48RGB, vl8p, {kBlack3, kWhite3, kMid3}},
    {vl48RGB, vl8g, {P1(0), P1(255), P1(117)}},
    {vl48RGB, vl16g, {P1(0), P1(65535), P1(30184)}},
    {vl48RGB, vl24RGB, {kBlack3, kWhite3, kMid3}},
    {vl48RGB, vl32f, {P1(0), P1(1), kFloatMid}},  // divided by 65535: white is exactly 1
    {vl48RGB, vlCMYK, {kCmykBlack, kCmykWhite, kCmykMid}},
    {vl48RGB, vlCIELab, {kLabBlack, kLabWhite, P3(134, 36, 45)}},
    // vlCIELab black, white, white (l 255 reads back as white).
    {vlCIELab, vl1g, {P1(0), P1(1), P1(1)}},
    {vlCIELab, vl8p, {kBlack3, kWhite3, kWhite3}},
    {vlCIELab, vl8g, {P1(0), P1(255), P1(255)}},
    {vlCIELab, vl16g, {P1(0), P1(65535), P1(65535)}},
    {vlCIELab, vl24RGB, {kBlack3, kWhite3, kWhite3}},
    {vlCIELab, vl32f, {P1(0), P1(1), P1(1)}},
    {vlCIELab, vlCMYK, {kCmykBlack, kCmykWhite, kCmykWhite}},
    {vlCIELab, vl48RGB, {k48Black, k48White, k48White}},
};

// Runs each of its tests twice, with the parameter false for memory and true for file storage. The
// expected pixels are the same in both runs.
class ConvertStorage : public ::testing::TestWithParam<bool> {
protected:
    // The location a converted bitmap must report in the current run.
    TVLLocation Want() const { return GetParam() ? vlFile : vlMemory; }
    // A member, so it is set up before the test body starts and released after the body's own
    // bitmaps are gone.
    pixeltest::StorageScope FScope{GetParam()};
};

// The generated suffix makes test names end in /Memory or /File. GoogleTest accepts only letters,
// digits and underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Storage, ConvertStorage, ::testing::Values(false, true),
                         [](const auto& I) { return I.param ? "File" : "Memory"; });

// First checks that the table is complete, then converts a fresh source image for each row and
// compares both pixel rows, the size, the storage and the alpha channel.
TEST_P(ConvertStorage, EveryFormatConvertsToEveryOther) {
    // Every ordered pair of different formats appears exactly once.
    std::array<std::array<int, kPixelFormatCount>, kPixelFormatCount> seen{};
    // The enum values serve as array indexes, so each format in the table must have a value below
    // kPixelFormatCount.
    for (const ConvCase& c : kConvCases) ++seen[c.From][c.To];
    // Starting at vl1g leaves out any value before the first real format. The diagonal must stay
    // 0, since converting to the same format has its own test.
    for (int s = vl1g; s < kPixelFormatCount; ++s)
        for (int t = vl1g; t < kPixelFormatCount; ++t)
            EXPECT_EQ(seen[s][t], s == t ? 0 : 1)
                << FormatName(TVLPixelFormat(s)) << " to " << FormatName(TVLPixelFormat(t));

    for (const ConvCase& c : kConvCases) {
        SCOPED_TRACE(std::string(FormatName(c.From)) + " to " + FormatName(c.To));
        auto b = MakeSource(c.From);
        // Asking for the alpha channel creates it. One marked pixel among untouched ones lets the
        // checks below tell a channel that was carried over from one newly made.
        b->GetAlphaChannel()->SetPixels_vl8(1, 1, 33);
        b->SetPixelFormat(c.To);
        // PxIs is given values in the units of c.To, so comparing pixels makes no sense unless the
        // format has changed. A failed ASSERT ends the whole test, and later rows are not tried.
        ASSERT_EQ(b->GetPixelFormat(), c.To);
        EXPECT_EQ(b->GetWidth(), 3);
        EXPECT_EQ(b->GetHeight(), 2);
        // A conversion may replace the pixel store, so the location is checked again afterwards.
        EXPECT_EQ(b->Location(), Want());
        for (int x = 0; x < 3; ++x) {
            EXPECT_TRUE(PxIs(*b, x, 0, c.Want[static_cast<size_t>(x)]));
            EXPECT_TRUE(PxIs(*b, 2 - x, 1, c.Want[static_cast<size_t>(x)]));
        }
        ASSERT_TRUE(b->GetHasAlphaChannel());
        // 33 is the mark set before the conversion and 255 the value of a pixel never written;
        // both must survive.
        EXPECT_EQ(b->GetAlpha(1, 1), 33);
        EXPECT_EQ(b->GetAlpha(0, 1), 255);
    }
}

// Ordered dither of a uniform 8 x 8 image: pixel (x, y) is white exactly when the matrix entry
// [(x mod 8) * 8 + (y mod 8)] is below the level, so `level` pixels are white.
struct OrderedCase {
    // Value is in the units of From. Level is its grey from 0 to 255 divided by 4, hence 0 to 63.
    TVLPixelFormat From;
    Px Value;
    int Level;
};

// The limiting cases show why the order of steps matters: 1.5 without the limit would give
// trunc(382.5) div 4 = 95 and turn all 64 pixels white, while limited to 255 it gives 63. Level 0
// leaves the image all black, since no matrix entry is below 0.
const OrderedCase kOrderedCases[] = {
    {vl8p, P1(2), 29},  // palette (200, 100, 50): grey 117 div 4
    {vl8g, P1(128), 32},
    {vl16g, P1(32768), 32},  // shr 10
    {vl24RGB, kMid3, 29},
    {vl32f, P1(0.5), 31},  // trunc(127.5) div 4
    {vl32f, P1(1.5), 63},  // limited to 255 first
    {vl32f, P1(-1.0), 0},
    {vl48RGB, k48Mid, 29},                // (200 x 21 + 100 x 71 + 50 x 8) div 100 div 4
    {vlCMYK, P4(255, 127, 63, 200), 29},  // through (200, 99, 49): grey 116 div 4
    {vlCIELab, P3(255, 0, 0), 63},        // through white: 255 div 4
    {vl8g, P1(255), 63},                  // entry 63 stays black
};

// Fills a uniform image, so that differences between pixels can come only from the matrix. The
// ninth column shows that the pattern repeats after eight.
TEST_P(ConvertStorage, OrderedDitherUsesTheMatrixAndTheLevel) {
    for (const OrderedCase& c : kOrderedCases) {
        SCOPED_TRACE(FormatName(c.From));
        TVLBitmap b(9, 8, c.From);  // column 8 repeats column 0
        // Each pixel holds index 2, so this is the only palette entry that matters.
        if (c.From == vl8p) b.SetPalette(2, TRGB{50, 100, 200});
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 9; ++x) SetPx(b, x, y, c.Value);
        // Must be set before SetPixelFormat, which does the dithering; otherwise the default
        // vlThreshold would be used.
        b.DitherMethod = vlOrdered;
        b.SetPixelFormat(vl1g);
        ASSERT_EQ(b.GetPixelFormat(), vl1g);
        int white = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 9; ++x) {
                // x picks the group of eight and y the entry within it. Swapping them would give
                // the transposed pattern with the same number of white pixels, which is why each
                // pixel is compared and not just the total.
                const bool want = VLDitherMatrix[static_cast<size_t>(x % 8) * 8 + static_cast<size_t>(y)] < c.Level;
                ASSERT_EQ(b.GetPixels_vl1g(x, y), want) << x << "," << y;
                // Column 8 is left out of the count, as it would count column 0 twice.
                white += x < 8 && want;
            }
        // The matrix holds each of 0 to 63 once, so exactly Level entries are below Level.
        EXPECT_EQ(white, c.Level);
    }
}

// Grey 128 gives level 128 div 4 = 32. The comparison is strict, so entry 32 is black while 0 and
// 8 are white.
TEST(ConvertOrdered, GreyHalfMatchesTheWorkedExample) {
    TVLBitmap b(1, 3, vl8g);
    b.Fill(128);
    b.DitherMethod = vlOrdered;
    b.SetPixelFormat(vl1g);
    EXPECT_TRUE(b.GetPixels_vl1g(0, 0));   // entry 0
    EXPECT_FALSE(b.GetPixels_vl1g(0, 1));  // entry 32
    EXPECT_TRUE(b.GetPixels_vl1g(0, 2));   // entry 8
}

// 64 entries, each value from 0 to 63 counted once, make the matrix a permutation; the dither
// test's white count rests on this.
TEST(ConvertMatrix, DitherMatrixHoldsEachLevelOnce) {
    std::array<int, 64> count{};
    for (int32_t v : VLDitherMatrix) ++count[static_cast<size_t>(v)];
    for (int n : count) EXPECT_EQ(n, 1);
    // Entries (1, 0) and (0, 1) differ, 48 against 32, so this pair pins down which index is x.
    EXPECT_EQ(VLDitherMatrix[1 * 8 + 0], 48);  // x mod 8 = 1, y mod 8 = 0
    EXPECT_EQ(VLDitherMatrix[0 * 8 + 1], 32);
    EXPECT_EQ(VLDitherMatrix[7 * 8 + 7], 21);
}

// ---------------------------------------------------------------- worked cases

TEST_P(ConvertStorage, RedGreenAndWhiteBecomeTheirGreys) {
    // The 16-bit greys are not the 8-bit ones widened: red gives 255 x 54484 div 1000 = 13893,
    // whereas 53 x 257 would be 13621. The 16-bit weights add up to 257000, so white reaches
    // exactly 255 x 257 = 65535.
    const struct {
        plat::TColor Color;
        int Grey8, Grey16;
    } cases[] = {
        {plat::clRed, 53, 13893}, {plat::clLime, 181, 46726}, {plat::clWhite, 255, 65535}, {plat::clBlack, 0, 0}};
    for (const auto& c : cases) {
        // Conversion replaces the pixels in place, so each target needs its own coloured bitmap.
        TVLBitmap g8(2, 2, vl24RGB), g16(2, 2, vl24RGB);
        g8.Fill(c.Color);
        g16.Fill(c.Color);
        g8.SetPixelFormat(vl8g);
        g16.SetPixelFormat(vl16g);
        EXPECT_EQ(g8.GetPixels_vl8(1, 1), c.Grey8) << c.Color;      // 255 x 21 div 100 = 53, 255 x 71 div 100 = 181
        EXPECT_EQ(g16.GetPixels_vl16g(1, 1), c.Grey16) << c.Color;  // 255 x 54484 div 1000, 255 x 183241 div 1000
    }
}

TEST_P(ConvertStorage, White48BitStaysWhiteThroughFloatTo16Bit) {
    TVLBitmap b(2, 2, vl48RGB);
    b.Fill(plat::clWhite);
    b.SetPixelFormat(vl32f);
    // The exact comparison is intended. A white even slightly below 1 would be truncated to 65534
    // in the next step.
    EXPECT_EQ(b.GetPixels_vl32f(0, 0), 1.0f);
    b.SetPixelFormat(vl16g);
    EXPECT_EQ(b.GetPixels_vl16g(0, 0), 65535);
}

// Values above 1 must become full white and negative ones black, rather than wrapping round in the
// integer formats.
TEST_P(ConvertStorage, FloatsOutsideTheRangeAreLimited) {
    TVLBitmap b(3, 1, vl32f);
    b.SetPixels_vl32f(0, 0, 1.5f);
    b.SetPixels_vl32f(1, 0, -0.5f);
    b.SetPixels_vl32f(2, 0, 1.0f);
    for (TVLPixelFormat to : {vl8g, vl16g, vl24RGB, vl48RGB, vl8p}) {
        SCOPED_TRACE(FormatName(to));
        TVLBitmap c;
        // Each round converts a copy, so b keeps its out-of-range floats for the next target.
        c.Assign(&b);
        c.SetPixelFormat(to);
        EXPECT_EQ(c.GetPixels(0, 0), (TRGB{255, 255, 255}));
        EXPECT_EQ(c.GetPixels(1, 0), (TRGB{0, 0, 0}));
        EXPECT_EQ(c.GetPixels(2, 0), (TRGB{255, 255, 255}));
        // GetPixels gives 8 bits per channel, so 65535 and a slightly smaller 16-bit value would
        // look alike. The wide formats are therefore read once more at full depth.
        if (to == vl16g) {
            EXPECT_EQ(c.GetPixels_vl16g(0, 0), 65535);
        } else if (to == vl48RGB) {
            EXPECT_EQ(c.GetPixels_vl48RGB(0, 0).g, 65535);
        }
    }
}

// CopyAndConvertFormat changes its argument as well: here the source ends up as 24-bit and loses
// its alpha channel to the destination. A caller that still needs the 1-bit image has to keep a
// copy.
TEST_P(ConvertStorage, OneBitToLabGoesThrough24BitAndLeavesTheSourceThere) {
    TVLBitmap src(3, 2, vl1g), dst(3, 2, vlCIELab);
    src.Fill(0);
    src.SetPixels_vl1g(1, 0, true);
    src.GetAlphaChannel()->SetPixels_vl8(2, 1, 7);
    dst.CopyAndConvertFormat(src);
    EXPECT_EQ(src.GetPixelFormat(), vl24RGB);
    EXPECT_EQ(src.GetPixels_vl24RGB(1, 0), (TRGB{255, 255, 255}));
    EXPECT_TRUE(PxIs(dst, 1, 0, kLabWhite));
    EXPECT_TRUE(PxIs(dst, 0, 0, kLabBlack));
    // The alpha channel moved to the destination.
    EXPECT_FALSE(src.GetHasAlphaChannel());
    ASSERT_TRUE(dst.GetHasAlphaChannel());
    EXPECT_EQ(dst.GetAlpha(2, 1), 7);
}

// With widths 3 and 4 the call does nothing: the destination keeps its red pixels, and the alpha
// channel stays with the source.
TEST_P(ConvertStorage, CopyAndConvertFormatNeedsEqualSizes) {
    TVLBitmap src(3, 2, vl8g), dst(4, 2, vl24RGB);
    src.Fill(9);
    dst.Fill(plat::clRed);
    // Called only to create the channel, so that a wrongly moved one would be seen below.
    src.GetAlphaChannel();
    dst.CopyAndConvertFormat(src);
    EXPECT_EQ(dst.GetPixels_vl24RGB(0, 0), (TRGB{0, 0, 255}));
    EXPECT_TRUE(src.GetHasAlphaChannel());
    EXPECT_FALSE(dst.GetHasAlphaChannel());
}

// Goes through ConvertToPixelFormat directly. Columns 2 of row 0 and 0 of row 1 both hold the
// third source value, so a lost palette or a disturbed row would show.
TEST_P(ConvertStorage, ConvertingToTheSameFormatKeepsThePixels) {
    auto b = MakeSource(vl8p);
    b->ConvertToPixelFormat(vl8p);
    EXPECT_EQ(b->GetPixels(2, 0), (TRGB{50, 100, 200}));
    EXPECT_EQ(b->GetPixels(0, 1), (TRGB{50, 100, 200}));
    auto c = MakeSource(vl48RGB);
    c->ConvertToPixelFormat(vl48RGB);
    EXPECT_TRUE(PxIs(*c, 2, 0, k48Mid));
}

// The location is chosen anew at each conversion from the size of the new image: 120 bytes stay in
// memory, 600 exceed the limit of 500 and go to a file, and 10 one-bit rows of 4 bytes come back
// to memory.
TEST(ConvertStorageChoice, TheNewFormatIsStoredByItsSize) {
    pixeltest::StorageScope scope(false);
    TVLBitmap b(10, 10, vl8g);  // 10 rows of 12 bytes
    b.MinFileSize = 500;
    b.SetLocation(vlMemory);
    ASSERT_EQ(b.Location(), vlMemory);
    b.Fill(200);
    b.SetPixelFormat(vl48RGB);  // 10 rows of 60 bytes: more than MinFileSize
    EXPECT_EQ(b.Location(), vlFile);
    // Reads the last pixel, so the data has to be converted and moved to its end.
    EXPECT_EQ(b.GetPixels_vl48RGB(9, 9).r, 200 * 257);
    b.SetPixelFormat(vl1g);
    EXPECT_EQ(b.Location(), vlMemory);
}

// With no pixels to convert, the new format is simply recorded and the bitmap stays empty.
TEST(ConvertEmpty, AnEmptyBitmapOnlyTakesTheFormat) {
    TVLBitmap b;
    b.SetPixelFormat(vl24RGB);
    EXPECT_EQ(b.GetPixelFormat(), vl24RGB);
    EXPECT_TRUE(b.IsEmpty());
    b.SetPixelFormat(vl8g);
    EXPECT_EQ(b.GetPixelFormat(), vl8g);
}

// An 8-bit palette has 256 entries, so a request for 1000 must be cut down. The four colours
// differ by a single step of blue and must still stay apart.
TEST(ConvertQuantizer, ColourCountAboveThePaletteIsLimited) {
    TVLBitmap b(4, 1, vl24RGB);
    for (int x = 0; x < 4; ++x) b.SetPixels_vl24RGB(x, 0, TRGB{uint8_t(x), 0, 0});
    b.QuantizeColorCount = 1000;
    b.SetPixelFormat(vl8p);
    ASSERT_EQ(b.GetPixelFormat(), vl8p);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.GetPixels(x, 0), (TRGB{uint8_t(x), 0, 0}));
}

// ---------------------------------------------------------------- platform-bitmap storage

TEST(ConvertTBitmap, OneBitExpandsTo24BitInPlace) {
    TVLBitmap b(10, 3, vl1g);
    b.SetLocation(vlTBitmap);
    b.Fill(0);
    // Pixel 9 lies in the second byte of its row and shares that byte with pixel 8, which is
    // checked to stay black.
    b.SetPixels_vl1g(9, 2, true);
    b.GetAlphaChannel()->SetPixels_vl8(0, 0, 5);
    b.SetPixelFormat(vl24RGB);
    EXPECT_EQ(b.GetPixelFormat(), vl24RGB);
    // The platform bitmap has a pixel format of its own, which has to change together with that of
    // TVLBitmap.
    EXPECT_EQ(b.GetVclBitmap()->PixelFormat(), plat::pf24bit);
    EXPECT_EQ(b.GetPixels_vl24RGB(9, 2), (TRGB{255, 255, 255}));
    EXPECT_EQ(b.GetPixels_vl24RGB(8, 2), (TRGB{0, 0, 0}));
    EXPECT_EQ(b.GetAlpha(0, 0), 5);
}

TEST(ConvertTBitmap, TwentyFourBitBecomesOneBitAndGrey) {
    // Both methods must agree on pure black and white. For the threshold, the mean is 255 div 8 =
    // 31, with black below it and white above. For the ordered dither, black has level 0 and can
    // never turn white.
    for (TVLDitherMethod m : {vlOrdered, vlThreshold}) {
        TVLBitmap b(4, 2, vl24RGB);
        b.SetLocation(vlTBitmap);
        b.Fill(plat::clBlack);
        b.SetPixels_vl24RGB(3, 1, TRGB{255, 255, 255});
        b.DitherMethod = m;
        b.SetPixelFormat(vl1g);
        EXPECT_EQ(b.GetPixelFormat(), vl1g);
        EXPECT_EQ(b.GetVclBitmap()->PixelFormat(), plat::pf1bit);
        EXPECT_TRUE(b.GetPixels_vl1g(3, 1)) << int(m);
        EXPECT_FALSE(b.GetPixels_vl1g(0, 0)) << int(m);
    }
    TVLBitmap g(4, 2, vl24RGB);
    g.SetLocation(vlTBitmap);
    g.Fill(plat::clRed);
    g.SetPixelFormat(vl8g);
    EXPECT_EQ(g.GetPixelFormat(), vl8g);
    EXPECT_EQ(g.Location(), vlTBitmap);
    // Red as 8-bit grey: 255 x 21 div 100 = 53, the same value as in memory and file storage.
    EXPECT_EQ(g.GetPixels_vl8(3, 1), 53);
}

// Colours 0 and 2 are equal and 1 differs, so the palette built on the way must map repeated
// colours back correctly.
TEST(ConvertTBitmap, OtherPairsConvertThroughATemporaryBitmap) {
    TVLBitmap b(3, 1, vl24RGB);
    b.SetLocation(vlTBitmap);
    b.SetPixels_vl24RGB(0, 0, TRGB{1, 2, 3});
    b.SetPixels_vl24RGB(1, 0, TRGB{4, 5, 6});
    b.SetPixels_vl24RGB(2, 0, TRGB{1, 2, 3});
    b.SetPixelFormat(vl8p);
    EXPECT_EQ(b.GetPixelFormat(), vl8p);
    EXPECT_EQ(b.GetPixels(1, 0), (TRGB{4, 5, 6}));
    EXPECT_EQ(b.GetPixels(2, 0), (TRGB{1, 2, 3}));
    b.SetPixelFormat(vl1g);  // 8-bit to 1-bit is done in memory and copied back
    EXPECT_EQ(b.GetPixelFormat(), vl1g);
}

// The refusal must come before anything is changed: after the exception the bitmap still has its
// old format and its red pixels.
TEST(ConvertTBitmap, FormatsThePlatformCannotHoldAreRefused) {
    TVLBitmap b(3, 1, vl24RGB);
    b.SetLocation(vlTBitmap);
    b.Fill(plat::clRed);
    try {
        b.SetPixelFormat(vlCMYK);
        // Reached only when nothing was thrown. FAIL returns from the test, so the checks after
        // the catch are then skipped.
        FAIL() << "no exception";
    } catch (const EVLBitmapError& e) {
        EXPECT_STREQ(e.what(), "vlCMYK pixel format not allowed when Location=vlTBitmap");
    }
    EXPECT_EQ(b.GetPixelFormat(), vl24RGB);
    EXPECT_EQ(b.GetPixels_vl24RGB(2, 0), (TRGB{0, 0, 255}));
}

// Even without pixels, each format change must reach the platform bitmap, in both directions.
TEST(ConvertTBitmap, AnEmptyPlatformBitmapTakesTheFormat) {
    TVLBitmap b;
    b.SetLocation(vlTBitmap);
    b.SetPixelFormat(vl1g);
    EXPECT_EQ(b.GetPixelFormat(), vl1g);
    EXPECT_EQ(b.GetVclBitmap()->PixelFormat(), plat::pf1bit);
    b.SetPixelFormat(vl24RGB);
    EXPECT_EQ(b.GetPixelFormat(), vl24RGB);
    EXPECT_EQ(b.GetVclBitmap()->PixelFormat(), plat::pf24bit);
}

}  // namespace
}  // namespace velbrin
