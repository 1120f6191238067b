#include "imaging/core/vldither.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlfilebuffer.h"
#include "platform/gdi/bitmap.h"
#include "tests/imaging/core/bitmapstorage.h"
#include "tests/support/paramprint.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using storagetest::StorageName;
using storagetest::StorageScope;

class DitherStorage : public ::testing::TestWithParam<bool> {
protected:
    StorageScope FScope{GetParam()};
};

using Grays = std::vector<std::vector<int>>;

// A vl24RGB picture of grey pixels (v, v, v).
std::unique_ptr<TVLBitmap> GrayRGB(const Grays& Rows) {
    const int h = int(Rows.size()), w = int(Rows[0].size());
    auto b = std::make_unique<TVLBitmap>(w, h, vl24RGB);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b->GetScanLine(y);
        for (int x = 0; x < w; ++x)
            row[ptrdiff_t(x) * 3] = row[ptrdiff_t(x) * 3 + 1] = row[ptrdiff_t(x) * 3 + 2] =
                uint8_t(Rows[size_t(y)][size_t(x)]);
    }
    b->FreeAllMaps();
    return b;
}

std::unique_ptr<TVLBitmap> ColorRGB(const std::vector<std::vector<TRGB>>& Rows) {
    const int h = int(Rows.size()), w = int(Rows[0].size());
    auto b = std::make_unique<TVLBitmap>(w, h, vl24RGB);
    for (int y = 0; y < h; ++y) std::memcpy(b->GetScanLine(y), Rows[size_t(y)].data(), size_t(w) * 3);
    b->FreeAllMaps();
    return b;
}

// The pixels of a vl1g bitmap as one string of 0 and 1 per row.
std::vector<std::string> Bits(TVLBitmap& B) {
    std::vector<std::string> rows;
    for (int y = 0; y < B.GetHeight(); ++y) {
        const uint8_t* row = B.GetScanLine(y);
        std::string s;
        for (int x = 0; x < B.GetWidth(); ++x) s += (row[x >> 3] & (0x80 >> (x & 7))) ? '1' : '0';
        rows.push_back(s);
    }
    B.FreeAllMaps();
    return rows;
}

std::vector<std::string> Repeat(const std::string& Row, int Count) {
    return std::vector<std::string>(size_t(Count), Row);
}

constexpr TRGB kWhiteRGB{255, 255, 255}, kRed{0, 0, 255};

// ---------------------------------------------------------------- ordered dither

TEST_P(DitherStorage, OrderedDitherFollowsTheMatrix) {
    // Grey 128 gives level 32: white where the matrix (column x, row y) holds less than 32.
    auto b = GrayRGB(Grays(2, std::vector<int>(8, 128)));
    TProgressRec p;
    _ConvertToBWOrdered(*b, p);
    ASSERT_EQ(b->GetPixelFormat(), vl1g);
    EXPECT_EQ(Bits(*b), (std::vector<std::string>{"10101010", "01010101"}));

    // 251 and more in every channel is white everywhere; 250 (level 62) is black where the matrix
    // holds 62 or 63, that is at (7, 0) and (3, 4).
    auto near = GrayRGB(Grays(8, std::vector<int>(8, 250)));
    _ConvertToBWOrdered(*near, p);
    std::vector<std::string> want = Repeat("11111111", 8);
    want[0][7] = '0';
    want[4][3] = '0';
    EXPECT_EQ(Bits(*near), want);

    auto white = GrayRGB(Grays(8, std::vector<int>(8, 251)));
    _ConvertToBWOrdered(*white, p);
    EXPECT_EQ(Bits(*white), Repeat("11111111", 8));

    // (255, 255, 250) is not near white: its grey 254 gives level 63, black at matrix entry 63.
    auto tinted = ColorRGB({std::vector<TRGB>(8, TRGB{250, 255, 255})});
    _ConvertToBWOrdered(*tinted, p);
    EXPECT_EQ(Bits(*tinted), (std::vector<std::string>{"11111110"}));
}

TEST(DitherOrdered, ConvertsAWrappedPlatformBitmap) {
    plat::TBitmap pb;
    pb.SetPixelFormat(plat::pf24bit);
    pb.SetSize(8, 1);
    for (int x = 0; x < 8; ++x) std::memset(pb.ScanLine(0) + ptrdiff_t(x) * 3, 128, 3);
    TVLBitmap b;
    b.EncapsulateTBitmap(&pb, true);
    TProgressRec p;
    _ConvertToBWOrdered(b, p);
    ASSERT_EQ(pb.PixelFormat(), plat::pf1bit);
    EXPECT_EQ(pb.ScanLine(0)[0], 0xAA);
}

TEST(DitherOrdered, ReportsProgressAndStopsWhenAborted) {
    auto b = GrayRGB(Grays(3, std::vector<int>(4, 128)));
    std::atomic<bool> abort{false};
    std::vector<int> seen;
    TProgressRec p;
    p.ProgressEvent = [&](plat::TObject*, int per) { seen.push_back(per); };
    p.AbortFlag = &abort;
    _ConvertToBWOrdered(*b, p);
    // 100 / 3.5 per row, truncated.
    EXPECT_EQ(seen, (std::vector<int>{28, 57, 85}));
    EXPECT_EQ(b->GetPixelFormat(), vl1g);

    auto c = GrayRGB(Grays(3, std::vector<int>(4, 128)));
    seen.clear();
    p.ProgressEvent = [&](plat::TObject*, int per) {
        seen.push_back(per);
        abort = true;
    };
    _ConvertToBWOrdered(*c, p);
    EXPECT_EQ(seen, (std::vector<int>{28}));
    EXPECT_EQ(p.StepsDone, 1);
    // The aborted conversion leaves the picture as it was.
    ASSERT_EQ(c->GetPixelFormat(), vl24RGB);
    EXPECT_EQ(c->GetScanLine(2)[0], 128);
}

// ---------------------------------------------------------------- thresholds

TEST_P(DitherStorage, ThresholdSplitsAtTheGivenLevel) {
    auto b = GrayRGB({{127, 128, 0, 255}});
    TProgressRec p;
    _ConvertToBWThreshold(*b, 128, p);
    ASSERT_EQ(b->GetPixelFormat(), vl1g);
    EXPECT_EQ(Bits(*b), (std::vector<std::string>{"0101"}));
}

TEST_P(DitherStorage, ThresholdMinusOneUsesTheMeanGrey) {
    // Each row sums to 508 over 4 pixels: mean 127, so 126 is black and 127 white.
    auto b = GrayRGB({{0, 255, 126, 127}, {255, 0, 127, 126}});
    TProgressRec p;
    _ConvertToBWThreshold(*b, -1, p);
    EXPECT_EQ(Bits(*b), (std::vector<std::string>{"0101", "1010"}));

    // Left half black, right half white: the mean grey is 127.
    auto half = GrayRGB({{0, 0, 255, 255}});
    int32_t r, g, bl;
    _GetMediaContrastRGB(*half, r, g, bl);
    EXPECT_EQ(r, 127);
    EXPECT_EQ(g, 127);
    EXPECT_EQ(bl, 127);
}

TEST_P(DitherStorage, ThresholdMinusTwoTakesTheMaximumEntropySplit) {
    // Two clusters; the maximum-entropy split is 71 (worked out from the histogram's class
    // entropies), so 80 and 100 are white although the mean grey (119) would make them black.
    auto b = GrayRGB({{10, 20, 30, 40}, {50, 60, 70, 80}, {100, 180, 190, 200}, {200, 210, 220, 250}});
    TProgressRec p;
    _ConvertToBWThreshold(*b, -2, p);
    EXPECT_EQ(Bits(*b), (std::vector<std::string>{"0000", "0001", "1111", "1111"}));
}

TEST(DitherThreshold, MinusTwoKeepsATwoLevelPictureAndGivesAUniformOneTheMiddle) {
    // Every split between two grey levels scores the same; the first one separates them.
    auto b = GrayRGB({{0, 255, 255, 0}});
    TProgressRec p;
    _ConvertToBWThreshold(*b, -2, p);
    EXPECT_EQ(Bits(*b), (std::vector<std::string>{"0110"}));
    // One grey level has no split: dark stays black, light becomes white.
    auto dark = GrayRGB({{20, 20}});
    _ConvertToBWThreshold(*dark, -2, p);
    EXPECT_EQ(Bits(*dark), (std::vector<std::string>{"00"}));
    auto light = GrayRGB({{200, 200}});
    _ConvertToBWThreshold(*light, -2, p);
    EXPECT_EQ(Bits(*light), (std::vector<std::string>{"11"}));
}

// One source pixel row per format, with the threshold 128 and the expected bits.
struct FormatCase {
    const char* Name;
    TVLPixelFormat Format;
    std::vector<uint8_t> Row;  // pixel bytes of the one row
    int Width;
    std::string Want;
};
void PrintTo(const FormatCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

std::vector<uint8_t> Floats(std::initializer_list<float> V) {
    std::vector<uint8_t> out;
    for (float f : V) {
        uint8_t b[4];
        std::memcpy(b, &f, 4);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<FormatCase> FormatCases() {
    return {
        {"Gray8", vl8g, {127, 128, 0, 255}, 4, "0101"},
        // Samples are compared by their high bytes.
        {"Gray16", vl16g, {0xFF, 127, 0x00, 128, 0xFF, 0xFF, 0, 0}, 4, "0110"},
        // trunc(v x 255): 0.5 gives 127, 0.503 gives 128; values outside 0..1 are limited.
        {"Float", vl32f, Floats({0.5f, 0.503f, -3.0f, 7.5f, kNaN}), 5, "01010"},
        // Grey of the converted colour: c, m, y times k / 255.
        {"CMYK", vlCMYK, {255, 255, 255, 127, 255, 255, 255, 128}, 2, "01"},
        {"RGB48", vl48RGB, {0xFF, 127, 0xFF, 127, 0xFF, 127, 0, 128, 0, 128, 0, 128}, 2, "01"},
        {"Lab", vlCIELab, {0, 0, 0, 255, 0, 0}, 2, "01"},
    };
}

class DitherThresholdFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DitherThresholdFormats, ReadsTheGreyLevelOfEachFormat) {
    const FormatCase& c = GetParam();
    TVLBitmap src(c.Width, 1, c.Format);
    std::memcpy(src.GetScanLine(0), c.Row.data(), c.Row.size());
    TVLBitmap dst;  // allocated by the conversion
    TProgressRec p;
    _ConvertToBWThresholdEx(src, dst, 128, p);
    ASSERT_EQ(dst.GetPixelFormat(), vl1g);
    EXPECT_EQ(Bits(dst), (std::vector<std::string>{c.Want}));
}

INSTANTIATE_TEST_SUITE_P(Formats, DitherThresholdFormats, ::testing::ValuesIn(FormatCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(DitherThreshold, PaletteAndOneBitSources) {
    TVLBitmap pal(3, 1, vl8p);
    pal.SetPalette(0, TRGB{0, 0, 255});  // red: grey 53
    pal.SetPalette(1, TRGB{255, 255, 255});
    pal.SetPalette(2, TRGB{0, 255, 0});  // green: grey 181
    const uint8_t idx[3] = {0, 1, 2};
    std::memcpy(pal.GetScanLine(0), idx, 3);
    TVLBitmap dst(3, 1, vl1g);
    TProgressRec p;
    _ConvertToBWThresholdEx(pal, dst, 100, p);
    EXPECT_EQ(Bits(dst), (std::vector<std::string>{"011"}));

    // A 1-bit source is copied unchanged whatever the threshold.
    TVLBitmap bw(10, 1, vl1g);
    bw.GetScanLine(0)[0] = 0xA5;
    bw.GetScanLine(0)[1] = 0x40;
    _ConvertToBWThresholdEx(bw, dst, 255, p);
    EXPECT_EQ(Bits(dst), (std::vector<std::string>{"1010010101"}));
}

TEST(DitherThreshold, MinusOneOnSixteenBitGreyComparesOnTheEightBitScale) {
    // Mean sample 0x7F80 (high byte 127): 0x7E00 is black, 0x8100 white.
    TVLBitmap src(2, 1, vl16g);
    const uint8_t row[4] = {0x00, 0x7E, 0x00, 0x81};
    std::memcpy(src.GetScanLine(0), row, 4);
    TVLBitmap dst;
    TProgressRec p;
    _ConvertToBWThresholdEx(src, dst, -1, p);
    EXPECT_EQ(Bits(dst), (std::vector<std::string>{"01"}));
}

// ---------------------------------------------------------------- error diffusion

TEST_P(DitherStorage, FloydSteinbergOnUniformGrey) {
    auto b = GrayRGB(Grays(3, std::vector<int>(6, 128)));
    std::vector<int> seen;
    _VLfsdither(
        *b, [&](plat::TObject*, int per) { seen.push_back(per); }, nullptr);
    ASSERT_EQ(b->GetPixelFormat(), vl1g);
    EXPECT_EQ(Bits(*b), (std::vector<std::string>{"101010", "010101", "101010"}));
    EXPECT_EQ(seen, (std::vector<int>{0, 33, 66}));
}

TEST_P(DitherStorage, FloydSteinbergWalksAlternateRowsRightToLeft) {
    // A left-to-right walk of every row would give 10101 and 01111 for the last two rows.
    auto b = GrayRGB({{100, 140, 100, 128, 140}, {128, 140, 200, 140, 200}, {128, 200, 200, 140, 200}});
    _VLfsdither(*b, nullptr, nullptr);
    EXPECT_EQ(Bits(*b), (std::vector<std::string>{"01010", "01101", "11101"}));
}

// ---------------------------------------------------------------- histogram and mean

TEST(DitherGrayHistogram, CountsOneLevelPerPixel) {
    std::array<uint32_t, 256> h;
    h.fill(99);  // counters are cleared first
    TVLBitmap f(5, 1, vl32f);
    const auto row = Floats({-0.5f, 1.5f, kNaN, 0.5f, 1.0f});
    std::memcpy(f.GetScanLine(0), row.data(), row.size());
    CalcGrayHistogram(f, h);
    EXPECT_EQ(h[0], 2u);
    EXPECT_EQ(h[127], 1u);
    EXPECT_EQ(h[255], 2u);

    TVLBitmap bw(9, 2, vl1g);
    bw.GetScanLine(0)[0] = 0xF0;
    bw.GetScanLine(0)[1] = 0xFF;  // only the first bit of the second byte is a pixel
    bw.GetScanLine(1)[0] = 0x00;
    bw.GetScanLine(1)[1] = 0x00;
    CalcGrayHistogram(bw, h);
    EXPECT_EQ(h[0], 13u);
    EXPECT_EQ(h[1], 5u);
    EXPECT_EQ(h[255], 0u);

    // vl48RGB: the grey of the high bytes; red 0xFFFF gives 53.
    TVLBitmap rgb48(1, 1, vl48RGB);
    const uint8_t px[6] = {0xFF, 0xFF, 0, 0, 0, 0};
    std::memcpy(rgb48.GetScanLine(0), px, 6);
    CalcGrayHistogram(rgb48, h);
    EXPECT_EQ(h[53], 1u);
}

TEST(DitherMeanColour, PerFormatScales) {
    // Row means first (integer division), then their mean.
    auto b = ColorRGB({{TRGB{0, 0, 10}, TRGB{0, 0, 11}}, {TRGB{0, 0, 20}, TRGB{0, 0, 20}}});
    int32_t r, g, bl;
    _GetMediaContrastRGB(*b, r, g, bl);
    EXPECT_EQ(r, 15);  // (10 + 20) / 2; the first row's 10.5 is truncated

    // vl16g keeps the 16-bit scale; a wide row of 65535 must not overflow its sum.
    TVLBitmap wide(70000, 1, vl16g);
    std::memset(wide.GetScanLine(0), 0xFF, 140000);
    _GetMediaContrastRGB(wide, r, g, bl);
    EXPECT_EQ(r, 65535);
    EXPECT_EQ(bl, 65535);

    // vl48RGB gives 8-bit means of the high bytes.
    TVLBitmap rgb48(2, 1, vl48RGB);
    const uint8_t px[12] = {0, 200, 0, 100, 0, 0, 0, 100, 0, 50, 0xFF, 0xFF};
    std::memcpy(rgb48.GetScanLine(0), px, 12);
    _GetMediaContrastRGB(rgb48, r, g, bl);
    EXPECT_EQ(r, 150);
    EXPECT_EQ(g, 75);
    EXPECT_EQ(bl, 127);

    TVLBitmap bw(4, 1, vl1g);
    bw.GetScanLine(0)[0] = 0xC0;
    _GetMediaContrastRGB(bw, r, g, bl);
    EXPECT_EQ(r, 127);
}

// ---------------------------------------------------------------- two colours

TEST_P(DitherStorage, TwoColourPictureBecomesOneBitWithTheDarkerColourFirst) {
    auto b = ColorRGB({{kWhiteRGB, kRed, kWhiteRGB}, {kRed, kRed, kWhiteRGB}});
    TRGB c0{}, c1{};
    auto bw = _ConvertTo1bitEx(*b, c0, c1);
    ASSERT_NE(bw, nullptr);
    // Red's grey rounds to 54, white's to 255: red is colour 0, its pixels clear bits.
    EXPECT_EQ(c0, kRed);
    EXPECT_EQ(c1, kWhiteRGB);
    EXPECT_EQ(Bits(*bw), (std::vector<std::string>{"101", "001"}));
    EXPECT_EQ(b->GetPixelFormat(), vl24RGB);
}

TEST(DitherTwoColours, OtherFormatsAndEqualLevels) {
    TVLBitmap g(3, 1, vl8g);
    const uint8_t row[3] = {200, 50, 200};
    std::memcpy(g.GetScanLine(0), row, 3);
    TRGB c0{}, c1{};
    auto bw = _ConvertTo1bitEx(g, c0, c1);
    ASSERT_NE(bw, nullptr);
    EXPECT_EQ(c0, (TRGB{50, 50, 50}));
    EXPECT_EQ(c1, (TRGB{200, 200, 200}));
    EXPECT_EQ(Bits(*bw), (std::vector<std::string>{"101"}));

    // Levels 2.5 and 2.0 both round to 2 (halves to even): the first colour stays colour 0.
    const TRGB a{5, 0, 10}, z{25, 0, 0};
    auto tie = ColorRGB({{a, z}});
    bw = _ConvertTo1bitEx(*tie, c0, c1);
    ASSERT_NE(bw, nullptr);
    EXPECT_EQ(c0, a);
    EXPECT_EQ(Bits(*bw), (std::vector<std::string>{"01"}));
}

TEST(DitherTwoColours, OneOrThreeColoursGiveNothing) {
    TRGB c0{}, c1{};
    auto one = ColorRGB({{kRed, kRed}});
    EXPECT_EQ(_ConvertTo1bitEx(*one, c0, c1), nullptr);
    auto three = ColorRGB({{kRed, kWhiteRGB}, {TRGB{0, 255, 0}, kRed}});
    EXPECT_EQ(_ConvertTo1bitEx(*three, c0, c1), nullptr);
}

// ---------------------------------------------------------------- palettes

TEST_P(DitherStorage, ColourReductionOfAGreyPictureUsesTheGreyRamp) {
    // A grey picture and 4 colours: palette 0, 64, 128, 192 and index trunc(v x 4 / 256).
    auto b = GrayRGB({{10, 70, 200}, {255, 128, 127}});
    std::vector<TRGB> pal(4);
    std::vector<int> seen;
    _ConvertToEx(
        *b, 4, pal, [&](plat::TObject*, int per) { seen.push_back(per); }, nullptr);
    EXPECT_EQ(pal, (std::vector<TRGB>{{0, 0, 0}, {64, 64, 64}, {128, 128, 128}, {192, 192, 192}}));
    const int want[2][3] = {{0, 64, 192}, {192, 128, 64}};
    for (int y = 0; y < 2; ++y) {
        const uint8_t* row = b->GetScanLine(y);
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(row[3 * x + c], want[y][x]) << x << "," << y;
    }
    EXPECT_EQ(seen, (std::vector<int>{40, 80}));  // trunc((y + 1) x 100 / 2.5)
}

TEST(DitherColourReduction, FewColoursStayAndFillThePaletteInFirstSeenOrder) {
    const TRGB blue{255, 0, 0}, green{0, 255, 0};
    auto b = ColorRGB({{green, kRed, green}, {blue, kRed, green}});
    std::vector<TRGB> pal(8, TRGB{1, 2, 3});
    _CalcImagePalette(*b, pal, 8);
    EXPECT_EQ(pal[0], green);
    EXPECT_EQ(pal[1], kRed);
    EXPECT_EQ(pal[2], blue);
    EXPECT_EQ(pal[3], (TRGB{1, 2, 3}));

    std::vector<TRGB> used(3);
    _ConvertToEx(*b, 8, used, nullptr, nullptr);  // a palette shorter than NColors gets what fits
    EXPECT_EQ(used, (std::vector<TRGB>{green, kRed, blue}));
    const uint8_t* row = b->GetScanLine(1);
    EXPECT_EQ((TRGB{row[0], row[1], row[2]}), blue);
    EXPECT_EQ((TRGB{row[3], row[4], row[5]}), kRed);
}

INSTANTIATE_TEST_SUITE_P(Storages, DitherStorage, ::testing::Bool(), StorageName);

}  // namespace
}  // namespace velbrin
