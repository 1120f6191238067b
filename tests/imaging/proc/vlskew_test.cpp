// Page analysis: skew angles of synthetic text pages turned by ImageMagick by known angles (and
// cross-checked with its own deskew estimate), the angle grid the precision sets, the order of the
// fine search, and brightness profiles of small hand-made bitmaps.
#include "imaging/proc/vlskew.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vledgedetect.h"
#include "imaging/proc/vlrotate.h"
#include "tests/imaging/proc/geometrysupport.h"
#include "tests/support/testsupport.h"

namespace velbrin {

namespace {

using geomtest::ParseNetpbm;
using geomtest::ToNetpbm;

// A white vl1g page with lines of black "words" Thickness pixels high every 12 rows.
std::unique_ptr<TVLBitmap> TextPage(int32_t W, int32_t H, unsigned Seed, int32_t Thickness = 1) {
    std::mt19937 rng(Seed);
    std::uniform_int_distribution<int> word(12, 45), gap(5, 11);
    auto b = std::make_unique<TVLBitmap>();
    b->Allocate(W, H, vl1g);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) b->SetPixels_vl1g(x, y, true);
    for (int32_t top = H / 8; top + Thickness < H - H / 8; top += 12)
        for (int32_t x = W / 10; x < W - W / 10;) {
            const int32_t end = std::min(x + word(rng), W - W / 10);
            for (int32_t y = top; y < top + Thickness; ++y)
                for (int32_t i = x; i < end; ++i) b->SetPixels_vl1g(i, y, false);
            x = end + gap(rng);
        }
    return b;
}

std::unique_ptr<TVLBitmap> FromPBM(const std::vector<uint8_t>& File) {
    const geomtest::TNetpbm pbm = ParseNetpbm(File);
    if (pbm.Width <= 0 || pbm.MaxVal != 1) return nullptr;
    auto b = std::make_unique<TVLBitmap>();
    b->Allocate(pbm.Width, pbm.Height, vl1g);
    for (int32_t y = 0; y < pbm.Height; ++y)
        for (int32_t x = 0; x < pbm.Width; ++x)
            b->SetPixels_vl1g(x, y, pbm.Samples[size_t(y) * size_t(pbm.Width) + size_t(x)] == 0);  // PBM 1 is black
    return b;
}

// The page turned by ImageMagick by Angle degrees (clockwise for positive angles there).
std::unique_ptr<TVLBitmap> TurnedByImageMagick(TVLBitmap& Page, double Angle, qmtest::TempDir& Dir) {
    qmtest::WriteFileBytes(Dir.File("page.pbm"), ToNetpbm(Page));
    const std::string cmd = "convert-im6.q16 " + Dir.File("page.pbm") + " -background white -rotate " +
                            std::to_string(Angle) + " -threshold 50% " + Dir.File("turned.pbm");
    EXPECT_EQ(qmtest::RunCommand(cmd), 0);
    return FromPBM(qmtest::ReadFileBytes(Dir.File("turned.pbm")));
}

double ImageMagickDeskewAngle(const std::string& File) {
    std::string out;
    qmtest::RunCommand("convert-im6.q16 " + File + " -deskew 40% -format '%[deskew:angle]' info:", &out);
    return std::stod(out);
}

TEST(SkewDetection, AnglesOfPagesTurnedByImageMagick) {
    REQUIRE_TOOL("convert-im6.q16");
    qmtest::TempDir dir;
    auto page = TextPage(480, 360, 1);
    for (const double angle : {3.0, -2.5, 7.2, 0.4, -11.3}) {
        auto turned = TurnedByImageMagick(*page, angle, dir);
        ASSERT_TRUE(turned) << angle;
        TProgressRec progress;
        const double hough = _vlhough(*turned, progress, 30, 0.1);
        EXPECT_NEAR(hough, angle, 0.1 + 1e-9) << "turned by " << angle;
        // ImageMagick's own estimate of the same page, which counts the other way round; it is an
        // estimate of its own (off by up to 0.3 degrees here) and only for small angles.
        if (std::fabs(angle) < 8) {
            EXPECT_NEAR(hough, -ImageMagickDeskewAngle(dir.File("turned.pbm")), 0.3) << "turned by " << angle;
        }
        // Through the resampling path: stretched to half the width, which drops every other column
        // of the lines; half-degree bins, within two of them.
        const double coarse = _VLSkewDetection(*turned, turned->GetWidth() / 2, 30, 0.5, false);
        EXPECT_NEAR(coarse, angle, 1.0 + 1e-9) << "resampled, turned by " << angle;
    }
}

TEST(SkewDetection, ThroughAnEdgeMap) {
    REQUIRE_TOOL("convert-im6.q16");
    qmtest::TempDir dir;
    auto page = TextPage(480, 360, 9, 3);
    auto turned = TurnedByImageMagick(*page, 2.4, dir);
    ASSERT_TRUE(turned);
    TVLBitmap colour;
    TProgressRec progress;
    _Conv1to24Ex(*turned, colour, progress);
    // Edges of the 3-pixel lines run along both of their sides, at the lines' angle.
    EXPECT_NEAR(_VLSkewDetection(colour, 0, 20, 0.1, false), 2.4, 0.3);   // colour: always an edge map
    EXPECT_NEAR(_VLSkewDetection(*turned, 0, 20, 0.1, true), 2.4, 0.3);   // 1-bit made colour first
    EXPECT_NEAR(_VLSkewDetection(colour, 300, 20, 0.5, true), 2.4, 1.0);  // resampled, then edges
}

TEST(SkewDetection, PrecisionSetsTheAngleGrid) {
    REQUIRE_TOOL("convert-im6.q16");
    qmtest::TempDir dir;
    auto page = TextPage(400, 300, 2);
    auto turned = TurnedByImageMagick(*page, 4.3, dir);
    ASSERT_TRUE(turned);
    struct Case {
        double Precision, BinsPerDegree;
    };
    // Tenths are cut (0.25 counts as 0.2); bins per degree are 1 / precision rounded.
    for (const Case& c : {Case{0.1, 10}, Case{0.25, 5}, Case{0.3, 3}, Case{0.5, 2}, Case{0.7, 1}, Case{1.0, 1}}) {
        TProgressRec progress;
        const double a = _vlhough(*turned, progress, 20, c.Precision);
        EXPECT_NEAR(a * c.BinsPerDegree, std::nearbyint(a * c.BinsPerDegree), 1e-9) << c.Precision;
        EXPECT_NEAR(a, 4.3, 1 / c.BinsPerDegree + 1e-9) << c.Precision;
    }
}

TEST(SkewDetection, NoAnswerGivesNoSkew) {
    auto page = TextPage(200, 150, 3);
    TProgressRec progress;
    // Precision outside 0.1..1 after cutting to tenths, angle range outside 0..180.
    for (double p : {0.05, 0.09, 1.5, -1.0}) EXPECT_EQ(_vlhough(*page, progress, 20, p), 0) << p;
    for (int32_t range : {-1, 181}) EXPECT_EQ(_vlhough(*page, progress, range, 0.5), 0) << range;
    // A range of 0 votes for no angle; a blank page has nothing to vote with.
    EXPECT_EQ(_vlhough(*page, progress, 0, 0.5), 0);
    TVLBitmap blank;
    blank.Allocate(64, 64, vl1g);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) blank.SetPixels_vl1g(x, y, true);
    EXPECT_EQ(_vlhough(blank, progress, 180, 0.5), 0);
    // Not 1-bit at the Hough step.
    TVLBitmap grey;
    grey.Allocate(64, 64, vl8g);
    grey.Fill(0);
    EXPECT_EQ(_vlhough(grey, progress, 20, 0.5), 0);
    // A colour page resampled without edge detection reaches the Hough step in colour.
    TVLBitmap colour;
    colour.Allocate(100, 80, vl24RGB);
    colour.Fill(0);
    EXPECT_EQ(_VLSkewDetection(colour, 50, 20, 0.5, false), 0);
}

TEST(SkewDetection, VotesNearTheCornersStayInTheirRows) {
    // Pixel (0, 0) of a 100 x 100 page over the full half-turn of angles: its distance for the
    // 44-degree bin rounds to one below the accumulator's first column.
    TVLBitmap page;
    page.Allocate(100, 100, vl1g);
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 100; ++x) page.SetPixels_vl1g(x, y, x != 0 || y != 0);
    TProgressRec progress;
    // Every angle gets the single vote; the first bin wins.
    EXPECT_EQ(_vlhough(page, progress, 180, 1.0), -90);
    // All four corners and everything else black at fine bins.
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 100; ++x) page.SetPixels_vl1g(x, y, false);
    const double a = _vlhough(page, progress, 180, 0.1);
    EXPECT_GE(a, -90);
    EXPECT_LT(a, 90);
}

TEST(SkewDetection, ProgressPerRow) {
    auto page = TextPage(120, 8, 4);
    std::vector<int> seen;
    TProgressRec progress;
    progress.ProgressEvent = [&](plat::TObject*, int per) { seen.push_back(per); };
    _vlhough(*page, progress, 10, 1);
    EXPECT_EQ(seen, (std::vector<int>{12, 25, 37, 50, 62, 75, 87, 100}));
}

// ------------------------------------------------------------------ fine search

TEST(SkewDetectionFine, SearchOrderAndFirstBestWins) {
    // A page on its side scores best turned a quarter either way; -90 is tried before +90, and a
    // later offset must score strictly higher. The offsets are 0, -90, -180, 90, 180 (all below
    // the half range of 200), all exact quarter turns.
    auto page = TextPage(200, 160, 5);
    TVLBitmap onSide;
    _Rot90Ex(*page, onSide);
    for (bool fullSize : {true, false}) {
        EXPECT_EQ(_VLSkewDetectionFine(onSide, 0, 90, 400, fullSize), -90) << fullSize;
        EXPECT_EQ(_VLSkewDetectionFine(onSide, 90, 90, 400, fullSize), 90) << fullSize;  // 90 + 0 already upright
        EXPECT_EQ(_VLSkewDetectionFine(*page, 0, 90, 400, fullSize), 0) << fullSize;
    }
    // A half range of 90 leaves only 0: nothing else is tried.
    EXPECT_EQ(_VLSkewDetectionFine(onSide, 0, 90, 180, true), 0);
}

TEST(SkewDetectionFine, NoStepNoSearch) {
    auto page = TextPage(100, 80, 6);
    for (double resolution : {0.0, -1.0, std::nan("")})
        EXPECT_EQ(_VLSkewDetectionFine(*page, 2.5, resolution, 10, true), 2.5);
    TVLBitmap grey;
    grey.Allocate(30, 30, vl8g);
    EXPECT_EQ(_VLSkewDetectionFine(grey, 1.5, 1, 10, true), 1.5);
}

TEST(SkewDetectionFine, RefinesTheAngleOfATurnedPage) {
    REQUIRE_TOOL("convert-im6.q16");
    qmtest::TempDir dir;
    auto page = TextPage(480, 360, 7);
    auto turned = TurnedByImageMagick(*page, 3, dir);
    ASSERT_TRUE(turned);
    EXPECT_NEAR(_VLSkewDetectionFine(*turned, 0, 1, 10, true), 3, 1e-9);
    EXPECT_NEAR(_VLSkewDetectionFine(*turned, 2.5, 0.25, 2, true), 3, 0.25 + 1e-9);
}

// ------------------------------------------------------------------ profiles

TEST(DensityHistogram, Profiles) {
    // Uniform white colour rectangle: every entry reaches the norm.
    TVLBitmap white;
    white.Allocate(7, 4, vl24RGB);
    white.Fill(0xFFFFFF);
    std::vector<int32_t> rows, columns;
    _CalcDensityHistogram(white, 0, 0, 7, 4, nullptr, nullptr, rows, columns, 1000, 1000);
    EXPECT_EQ(rows, std::vector<int32_t>(4, 1000));
    EXPECT_EQ(columns, std::vector<int32_t>(7, 1000));

    // 1-bit: white pixels count 1. Rows hold 1, 3, 0 white pixels, columns 2, 1, 1.
    TVLBitmap bw;
    bw.Allocate(3, 3, vl1g);
    const char* picture[] = {"#..", "###", "..."};
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x) bw.SetPixels_vl1g(x, y, picture[y][x] == '#');
    std::vector<int> progress;
    _CalcDensityHistogram(
        bw, 0, 0, 3, 3, [&](plat::TObject*, int per) { progress.push_back(per); }, nullptr, rows, columns, 10, 7);
    EXPECT_EQ(rows, (std::vector<int32_t>{3, 10, 0}));     // Trunc(1 / 3 x 10)
    EXPECT_EQ(columns, (std::vector<int32_t>{7, 3, 3}));   // Trunc(1 / 2 x 7)
    EXPECT_EQ(progress, (std::vector<int>{40, 80, 120}));  // Trunc(100 / 2.5 x rows done)

    // A rectangle cut to the bitmap, and an all-black one left as summed.
    _CalcDensityHistogram(bw, 1, 2, 10, 10, nullptr, nullptr, rows, columns, 10, 10);
    EXPECT_EQ(rows, (std::vector<int32_t>{0}));
    EXPECT_EQ(columns, (std::vector<int32_t>{0, 0}));

    // Grey levels of colour pixels: (21 r + 71 g + 8 b) / 100, then normed.
    TVLBitmap colour;
    colour.Allocate(2, 1, vl24RGB);
    colour.SetPixels_vl24RGB(0, 0, TRGB{0, 0, 200});      // red 200: grey 42
    colour.SetPixels_vl24RGB(1, 0, TRGB{100, 100, 100});  // grey 100
    _CalcDensityHistogram(colour, 0, 0, 2, 1, nullptr, nullptr, rows, columns, 142, 100);
    EXPECT_EQ(rows, (std::vector<int32_t>{142}));
    EXPECT_EQ(columns, (std::vector<int32_t>{42, 100}));
}

TEST(DensityHistogram, FitnessOfLinesAcrossAndAlong) {
    auto page = TextPage(200, 160, 8);
    TVLBitmap onSide;
    _Rot90Ex(*page, onSide);
    EXPECT_GT(_VLCalcVertOrientationFitness(*page), 10 * _VLCalcVertOrientationFitness(onSide));
    const TVLProfileVariation upright = _VLProfileVariation(*page), turned = _VLProfileVariation(onSide);
    EXPECT_GT(upright.Rows, upright.Columns);
    EXPECT_GT(turned.Columns, turned.Rows);
}

}  // namespace
}  // namespace velbrin
