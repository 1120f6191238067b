// Picture comparison: equality, error figures and pattern search, checked against ImageMagick's
// compare (per-channel figures, sub-image search) and against hand-computed small cases.
#include "imaging/proc/vlcompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "platform/gdi/bitmap.h"
#include "tests/imaging/proc/geometrysupport.h"
#include "tests/imaging/proc/proctestsupport.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using geomtest::ToNetpbm;
using proctest::MakeRGB;

// A seed gives the same picture on each run. The generator's numbers are fixed by the standard but
// the distribution's are not, so the tests take pixels from the picture instead of expecting
// literal values. The braces of TRGB make the three draws happen from left to right.
std::unique_ptr<TVLBitmap> RandomRGB(int32_t W, int32_t H, unsigned Seed) {
    std::mt19937 rng(Seed);
    // The distribution is over int because uint8_t is not a type the standard permits here.
    std::uniform_int_distribution<int> byte(0, 255);
    auto b = std::make_unique<TVLBitmap>();
    b->Allocate(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            b->SetPixels_vl24RGB(x, y, TRGB{uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng))});
    return b;
}

// The tests change one of the two pictures afterwards and count on the other keeping its pixels.
std::unique_ptr<TVLBitmap> Copy(TVLBitmap& B) {
    auto c = std::make_unique<TVLBitmap>();
    c->Assign(&B);
    return c;
}

// ------------------------------------------------------------------ equality

TEST(BitmapCompare, LibraryBitmaps) {
    auto a = MakeRGB(5, 3), b = MakeRGB(5, 3);
    // Rows of 15 bytes carry alignment bytes, which must not take part.
    for (int32_t y = 0; y < 3; ++y) {
        // Five pixels take bytes 0..14, so index 15 is the first byte after them, in a row padded
        // to 16.
        a->GetScanLine(y)[15] = 0x11;
        b->GetScanLine(y)[15] = 0x77;
    }
    EXPECT_TRUE(_BitmapCompareXEx(*a, *b));
    // The last pixel of the last row, so a comparison that stops early would miss it.
    b->SetPixels_vl24RGB(4, 2, TRGB{1, 2, 3});
    EXPECT_FALSE(_BitmapCompareXEx(*a, *b));

    auto c = MakeRGB(5, 3);
    // Asking for the channel creates it, so the call is needed although its result is dropped.
    c->GetAlphaChannel();  // an alpha channel on one side only
    EXPECT_FALSE(_BitmapCompareXEx(*a, *c));
    auto d = MakeRGB(5, 3);
    d->GetAlphaChannel();
    EXPECT_TRUE(_BitmapCompareXEx(*c, *d));
    // The colours still agree here; the alpha value at (1, 1) alone makes the difference.
    d->SetAlpha(1, 1, 7);
    EXPECT_FALSE(_BitmapCompareXEx(*c, *d));

    EXPECT_FALSE(_BitmapCompareXEx(*a, *MakeRGB(5, 4)));
    TVLBitmap grey;
    grey.Allocate(5, 3, vl8g);  // rows of 5 significant bytes against 15
    EXPECT_FALSE(_BitmapCompareXEx(*a, grey));

    // 1-bit rows: only the bits of the 9 pixels count.
    TVLBitmap p, q;
    // Nine pixels fill one byte and the top bit of a second.
    p.Allocate(9, 2, vl1g);
    q.Allocate(9, 2, vl1g);
    for (int32_t y = 0; y < 2; ++y) {
        std::fill_n(p.GetScanLine(y), p.GetRowLen(), uint8_t(0x00));
        // 0x7F leaves the top bit clear, so in the second byte pixel 8 is 0 as in p, while the
        // seven unused bits are set. The first byte holds eight real pixels and is cleared on the
        // next line.
        std::fill_n(q.GetScanLine(y), q.GetRowLen(), uint8_t(0x7F));
        q.GetScanLine(y)[0] = 0;
    }
    EXPECT_TRUE(_BitmapCompareXEx(p, q));
    // Sets the one bit of the second byte that counts, turning 0x7F into 0xFF.
    q.SetPixels_vl1g(8, 1, true);
    EXPECT_FALSE(_BitmapCompareXEx(p, q));
}

// Three 24-bit pixels take 9 bytes, padded to 12. Byte 11 is therefore padding and may differ, and
// byte 8 is the last one that counts.
TEST(BitmapCompare, PlatformBitmaps) {
    plat::TBitmap a, b;
    for (plat::TBitmap* m : {&a, &b}) {
        m->SetPixelFormat(plat::pf24bit);
        m->SetSize(3, 2);
    }
    for (int32_t y = 0; y < 2; ++y) {
        std::fill_n(a.ScanLine(y), a.BytesPerLine(), uint8_t(9));
        std::fill_n(b.ScanLine(y), b.BytesPerLine(), uint8_t(9));
        b.ScanLine(y)[a.BytesPerLine() - 1] = 1;  // alignment byte
    }
    EXPECT_TRUE(_BitmapCompareX(a, b));
    // An error of one in the row length would leave this byte out.
    b.ScanLine(1)[8] = 1;
    EXPECT_FALSE(_BitmapCompareX(a, b));
    plat::TBitmap c;
    // Same width and height, so the pixel format has to make the difference.
    c.SetPixelFormat(plat::pf8bit);
    c.SetSize(3, 2);
    EXPECT_FALSE(_BitmapCompareX(a, c));
}

// ------------------------------------------------------------------ error figures

struct Figures {
    // No real figure is negative, so a -1 that is still there after the call shows that nothing
    // was written.
    double PSNRmin = -1, PSNRmax = -1, MSEmin = -1, MSEmax = -1, RMSEmin = -1, RMSEmax = -1, PAEmin = -1, PAEmax = -1,
           MAEmin = -1, MAEmax = -1;
    bool Equal = false;
};

// Gathers the output parameters in one value. They go in as pairs, the minimum before the maximum,
// and are all double, so the compiler would not notice two of them swapped.
Figures Diff(TVLBitmap& A, TVLBitmap& B) {
    Figures f;
    _VLComputeDiff(A, B, f.PSNRmin, f.PSNRmax, f.MSEmin, f.MSEmax, f.RMSEmin, f.RMSEmax, f.PAEmin, f.PAEmax, f.MAEmin,
                   f.MAEmax, f.Equal);
    return f;
}

TEST(ComputeDiff, EqualPicturesGiveZeroEverywhereEvenPSNR) {
    // The figures are 0 for identical pictures, PSNR included (where an infinite value would be
    // the mathematical one).
    auto a = RandomRGB(6, 4, 1), b = Copy(*a);
    const Figures f = Diff(*a, *b);
    EXPECT_TRUE(f.Equal);
    for (double v :
         {f.PSNRmin, f.PSNRmax, f.MSEmin, f.MSEmax, f.RMSEmin, f.RMSEmax, f.PAEmin, f.PAEmax, f.MAEmin, f.MAEmax})
        EXPECT_EQ(v, 0.0);
}

// The figures are worked out for each channel, and the minimum and maximum are taken over the
// three. One sample of 20 differs by 40, which gives a mean square of 1600 / 20 = 80 and a mean of
// 2 for green, and 0 for red and blue.
TEST(ComputeDiff, OneDarkerGreenPixel) {
    auto a = RandomRGB(5, 4, 2), b = Copy(*a);
    TRGB p = a->GetPixels_vl24RGB(2, 1);
    // Goes up instead of down when green is below 40, so the value does not wrap and the
    // difference is 40 either way.
    p.g = uint8_t(p.g >= 40 ? p.g - 40 : p.g + 40);
    b->SetPixels_vl24RGB(2, 1, p);
    const Figures f = Diff(*a, *b);
    EXPECT_FALSE(f.Equal);
    EXPECT_EQ(f.PAEmax, 40);
    EXPECT_EQ(f.PAEmin, 0);
    EXPECT_DOUBLE_EQ(f.MSEmax, 1600.0 / 20);
    EXPECT_DOUBLE_EQ(f.MAEmax, 40.0 / 20);
    EXPECT_DOUBLE_EQ(f.RMSEmax, std::sqrt(80.0));
    // This comes to about 29.1 dB.
    EXPECT_DOUBLE_EQ(f.PSNRmax, 20 * std::log10(255 / std::sqrt(80.0)));
    // An equal channel counts as 0, so the minimum comes from the channels that match perfectly
    // and not from the worst one.
    EXPECT_EQ(f.PSNRmin, 0);  // the equal channels
}

TEST(ComputeDiff, MismatchesWriteNothing) {
    auto a = MakeRGB(4, 4), taller = MakeRGB(4, 5);
    TVLBitmap grey;
    grey.Allocate(4, 4, vl8g);
    // One picture has an extra row, the other has the same size but another format.
    for (TVLBitmap* other : {taller.get(), &grey}) {
        const Figures f = Diff(*a, *other);
        EXPECT_EQ(f.MSEmax, -1);
        EXPECT_FALSE(f.Equal);
    }
}

// compare's figure of each channel for Metric, scaled back to 8-bit units. Its lines read
// "    red: 130.323 (0.0019886)": the value in its own units, then normalised to 0..1 (PSNR has the
// value only).
std::map<std::string, double> ImageMagickFigures(const std::string& A, const std::string& B,
                                                 const std::string& Metric) {
    std::string out;
    // compare writes its figures to the error stream, hence the redirection, and null: drops the
    // difference picture. It ends with 1 when the pictures merely differ, so the exit code is not
    // checked.
    qmtest::RunCommand("compare-im6.q16 -verbose -metric " + Metric + " " + A + " " + B + " null: 2>&1", &out);
    std::map<std::string, double> figures;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string channel, value, normalised;
        words >> channel >> value >> normalised;
        // Passes over the other lines of the verbose output, such as the one for all channels
        // together.
        if (channel != "red:" && channel != "green:" && channel != "blue:") continue;
        channel.pop_back();
        if (Metric == "PSNR") {
            // An equal channel has an infinite PSNR here, whereas _VLComputeDiff gives 0.
            figures[channel] = value == "inf" ? INFINITY : std::stod(value);
        } else if (normalised.size() > 2) {
            // Takes the brackets off: "(0.0019886)" becomes 0.0019886. The length test above keeps
            // an absent or empty figure out of std::stod.
            const double v = std::stod(normalised.substr(1, normalised.size() - 2));
            // A squared error scales with the square of the range. The figure 0.0019886 means
            // 129.3 as MSE but 0.507 as MAE.
            figures[channel] = Metric == "MSE" ? v * 255 * 255 : v * 255;
        }
    }
    // A channel without a readable line is simply absent, which the caller notices by the size of
    // the map.
    return figures;
}

TEST(ComputeDiff, AgreesWithImageMagickPerChannel) {
    REQUIRE_TOOL("compare-im6.q16");
    qmtest::TempDir dir;
    auto a = RandomRGB(23, 17, 3), b = RandomRGB(23, 17, 4);
    // Channels that differ by different amounts: blue a little, green more, red everywhere.
    for (int32_t y = 0; y < 17; ++y)
        for (int32_t x = 0; x < 23; ++x) {
            TRGB p = a->GetPixels_vl24RGB(x, y), q = b->GetPixels_vl24RGB(x, y);
            // Blue moves by at most 3 and green by at most 20, while red stays an independent
            // random value. The extremes thus come from different channels. Clamping is needed
            // because the cast would wrap 256 to 0, an error of 255.
            q.b = uint8_t(std::clamp(p.b + (q.b % 7) - 3, 0, 255));
            q.g = uint8_t(std::clamp(p.g + (q.g % 41) - 20, 0, 255));
            b->SetPixels_vl24RGB(x, y, q);
        }
    qmtest::WriteFileBytes(dir.File("a.ppm"), ToNetpbm(*a));
    qmtest::WriteFileBytes(dir.File("b.ppm"), ToNetpbm(*b));
    const Figures f = Diff(*a, *b);
    for (const char* metric : {"MSE", "RMSE", "PSNR", "PAE", "MAE"}) {
        const auto im = ImageMagickFigures(dir.File("a.ppm"), dir.File("b.ppm"), metric);
        ASSERT_EQ(im.size(), 3u) << metric;
        // Both start beyond any figure, so the first channel replaces them.
        double lo = 1e300, hi = -1e300;
        for (const auto& [channel, v] : im) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        const std::string m = metric;
        // Picks our figure for the metric at hand; the last branch serves MAE, so a sixth metric
        // needs a branch of its own.
        const double ourLo = m == "MSE"    ? f.MSEmin
                             : m == "RMSE" ? f.RMSEmin
                             : m == "PSNR" ? f.PSNRmin
                             : m == "PAE"  ? f.PAEmin
                                           : f.MAEmin;
        const double ourHi = m == "MSE"    ? f.MSEmax
                             : m == "RMSE" ? f.RMSEmax
                             : m == "PSNR" ? f.PSNRmax
                             : m == "PAE"  ? f.PAEmax
                                           : f.MAEmax;
        // The tool prints about five digits, so 0.0019886 may be off by 0.000025 of itself, within
        // the relative limit of 0.0001. The fixed part covers figures near 0.
        EXPECT_NEAR(ourLo, lo, std::fabs(lo) * 1e-4 + 1e-6) << metric;
        EXPECT_NEAR(ourHi, hi, std::fabs(hi) * 1e-4 + 1e-6) << metric;
    }
}

// ------------------------------------------------------------------ similarity

TEST(CompareImages, SimilarityAndDifferenceMap) {
    auto a = RandomRGB(7, 5, 9), b = Copy(*a);
    // The difference map is optional, and null leaves it out.
    EXPECT_EQ(VLCompareImages(*a, *b, nullptr), 1.0);

    TVLBitmap black, white;
    black.Allocate(6, 4, vl24RGB);
    black.Fill(0);
    white.Allocate(6, 4, vl24RGB);
    white.Fill(0xFFFFFF);
    TVLBitmap map;
    map.Allocate(2, 2, vl1g);  // too shallow for a byte per pixel: it becomes 8-bit
    EXPECT_EQ(VLCompareImages(black, white, &map), 0.0);
    ASSERT_EQ(map.GetPixelFormat(), vl8g);
    ASSERT_EQ(map.GetWidth(), 6);
    ASSERT_EQ(map.GetHeight(), 4);
    for (uint8_t v : proctest::PixelBytes(map)) EXPECT_EQ(v, 255);

    // Different sizes: the overlap only. Grey (21 r + 71 g + 8 b) / 100 of (100, 50, 0) is 56.
    TVLBitmap c, d;
    // The pictures are 4 x 3 and 2 x 5, so they share 2 x 3 = 6 pixels. One of these differs by 56
    // of 255, which gives 1 - 56 / 255 / 6, about 0.963. Grey is 5650 / 100, cut from 56.5.
    c.Allocate(4, 3, vl24RGB);
    c.Fill(0);
    d.Allocate(2, 5, vl24RGB);
    d.Fill(0);
    d.SetPixels_vl24RGB(1, 2, TRGB{0, 50, 100});
    d.SetPixels_vl24RGB(1, 4, TRGB{255, 255, 255});  // outside the overlap
    EXPECT_DOUBLE_EQ(VLCompareImages(c, d, &map), 1 - 56.0 / 255 / 6);
    // The map was 6 x 4 from the call before and has to take the size of the overlap.
    ASSERT_EQ(map.GetWidth(), 2);
    ASSERT_EQ(map.GetHeight(), 3);
    EXPECT_EQ(map.GetPixels_vl8(1, 2), 56);
    EXPECT_EQ(map.GetPixels_vl8(0, 0), 0);

    TVLBitmap grey;
    grey.Allocate(4, 3, vl8g);
    // Pictures of different formats count as wholly unlike, the same answer as for black against
    // white.
    EXPECT_EQ(VLCompareImages(c, grey, nullptr), 0.0);
}

// ------------------------------------------------------------------ pattern search

// Red pixels of a vl24RGB bitmap.
int RedPixels(TVLBitmap& B) {
    // VLPatternSearch marks what it finds by drawing a pure red outline into the picture. Counting
    // that colour gives the outline length, provided the picture had no pure red before.
    int n = 0;
    for (int32_t y = 0; y < B.GetHeight(); ++y)
        for (int32_t x = 0; x < B.GetWidth(); ++x) {
            const TRGB p = B.GetPixels_vl24RGB(x, y);
            n += p.r == 255 && p.g == 0 && p.b == 0;
        }
    return n;
}

// The target needs its size and format before CopyRectTo, which takes the source corner, then the
// target corner, then the size.
std::unique_ptr<TVLBitmap> Cut(TVLBitmap& B, int32_t x, int32_t y, int32_t w, int32_t h) {
    auto c = std::make_unique<TVLBitmap>();
    c->Allocate(w, h, B.GetPixelFormat());
    B.CopyRectTo(*c, x, y, 0, 0, w, h);
    return c;
}

TEST(PatternSearch, FindsThePlaceImageMagickFinds) {
    REQUIRE_TOOL("compare-im6.q16");
    qmtest::TempDir dir;
    struct Case {
        // Size of the picture, place of the pattern in it, and size of the pattern.
        int32_t W, H, x, y, w, h;
        unsigned Seed;
    };
    for (const Case& c : {Case{60, 50, 17, 29, 9, 7, 1}, Case{40, 40, 0, 0, 12, 12, 2}, Case{80, 30, 61, 4, 10, 20, 3},
                          Case{50, 40, 38, 30, 12, 10, 4}}) {  // the bottom-right corner
        auto image = RandomRGB(c.W, c.H, c.Seed);
        auto pattern = Cut(*image, c.x, c.y, c.w, c.h);
        // Both files are written before VLPatternSearch runs, since it draws into the picture.
        qmtest::WriteFileBytes(dir.File("big.ppm"), ToNetpbm(*image));
        qmtest::WriteFileBytes(dir.File("small.ppm"), ToNetpbm(*pattern));
        std::string out;
        // AE counts differing pixels, so the place the pattern was cut from scores 0.
        qmtest::RunCommand("compare-im6.q16 -subimage-search -metric AE " + dir.File("big.ppm") + " " +
                               dir.File("small.ppm") + " null: 2>&1",
                           &out);
        // "0 @ 17,29": the distortion, then the place.
        const size_t at = out.find(" @ ");
        ASSERT_NE(at, std::string::npos) << out;
        int imX = -1, imY = -1;
        ASSERT_EQ(std::sscanf(out.c_str() + at, " @ %d,%d", &imX, &imY), 2) << out;
        plat::TRect found{-1, -1, -1, -1};
        ASSERT_TRUE(VLPatternSearch(*image, *pattern, found, -1, 0));
        EXPECT_EQ(found.Left, imX);
        EXPECT_EQ(found.Top, imY);
        // Right and Bottom lie one past the last column and row.
        EXPECT_EQ(found.Right, found.Left + c.w);
        EXPECT_EQ(found.Bottom, found.Top + c.h);
        // The four corners belong to two sides each and are counted once: 9 x 7 gives 18 + 14 - 4
        // = 28.
        EXPECT_EQ(RedPixels(*image), 2 * c.w + 2 * c.h - 4);  // one outline
    }
}

TEST(PatternSearch, CandidatesAndSizes) {
    // Grey picture: a bright 4 x 4 square on black at (3, 2) and again at (12, 9).
    TVLBitmap image;
    image.Allocate(20, 16, vl24RGB);
    image.Fill(0);
    // FillRect includes its second corner, so 3..6 and 2..5 make the 4 x 4 square.
    image.FillRect(3, 2, 6, 5, 0x808080);
    image.FillRect(12, 9, 15, 12, 0x808080);
    TVLBitmap pattern;
    pattern.Allocate(6, 6, vl24RGB);
    pattern.Fill(0);
    pattern.FillRect(1, 1, 4, 4, 0x808080);
    plat::TRect found{};
    ASSERT_TRUE(VLPatternSearch(image, pattern, found, 1.0, 0));  // exact matches only
    // The square sits one pixel inside the pattern, so the matches start at (3 - 1, 2 - 1) and (12
    // - 1, 9 - 1). Both are equally good and either may be returned.
    EXPECT_TRUE(found == (plat::TRect{2, 1, 8, 7}) || found == (plat::TRect{11, 8, 17, 14}));
    EXPECT_EQ(RedPixels(image), 2 * 20);  // two 6 x 6 outlines

    // Enlarged sizes: a pattern of half the size, stretched by 6 pixels, matches exactly.
    TVLBitmap big;
    big.Allocate(30, 30, vl24RGB);
    big.Fill(0);
    // An 8 x 8 square, twice the side of the one in the small pattern.
    big.FillRect(10, 8, 17, 15, 0xFFFFFF);
    TVLBitmap small;
    small.Allocate(6, 6, vl24RGB);
    small.Fill(0);
    small.FillRect(1, 1, 4, 4, 0xFFFFFF);                    // stretched to 12 x 12: white at 2..9
    // M is the room left over, 30 - 6, and the last argument splits it into four steps. The
    // pattern is tried at sides 6, 12, 18 and 24.
    ASSERT_TRUE(VLPatternSearch(big, small, found, -1, 4));  // M = 24: g = 0, 6, 12, 18
    // At side 12 the white begins 2 pixels in, so the place is (10 - 2, 8 - 2) and the far corner
    // is 12 further on.
    EXPECT_EQ(found, (plat::TRect{8, 6, 20, 18}));
}

TEST(PatternSearch, NothingToFind) {
    auto image = MakeRGB(20, 10);
    // Kept from before the searches, to show at the end that no outline was drawn.
    auto copy = Copy(*image);
    auto wide = MakeRGB(20, 5);  // as wide as the picture: M = 0
    // Recognisable values, which a failed search must leave as they are.
    plat::TRect found{1, 2, 3, 4};
    EXPECT_FALSE(VLPatternSearch(*image, *wide, found, -1, 0));
    EXPECT_EQ(found, (plat::TRect{1, 2, 3, 4}));
    auto pattern = RandomRGB(5, 5, 8);
    // Here there are places to try, but none reaches a likeness of 0.999.
    EXPECT_FALSE(VLPatternSearch(*image, *pattern, found, 0.999, 0));
    EXPECT_EQ(found, (plat::TRect{1, 2, 3, 4}));
    EXPECT_TRUE(_BitmapCompareXEx(*image, *copy));
}

}  // namespace
}  // namespace velbrin
