// Shen-Castan edge maps of small drawn pictures. The expected maps come from the independent
// model in oracles/shencastan.py, run on the same pictures written as PPM files, e.g.
//   shencastan.py step.ppm 0.99 0.9 7 0 1
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/proc/vledgedetect.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

using Painter = std::function<TRGB(int32_t x, int32_t y)>;

// The casts keep only the low 8 bits, so 256 would turn black; callers must stay within 0..255.
TRGB GreyPixel(int v) { return TRGB{uint8_t(v), uint8_t(v), uint8_t(v)}; }

// Calls the painter once for each pixel, with column and row counted from 0, and hands the picture
// to the caller. The format must be vl24RGB, since the detector leaves other formats unchanged.
std::unique_ptr<TVLBitmap> Paint(int32_t W, int32_t H, const Painter& P) {
    auto b = std::make_unique<TVLBitmap>(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) b->SetPixels_vl24RGB(x, y, P(x, y));
    return b;
}

// '#' for a black (edge) pixel, '.' for a white one.
std::vector<std::string> Drawing(TVLBitmap& Map) {
    // One string per row, row 0 first, so two maps compare as a whole and a mismatch is printed in
    // readable form.
    std::vector<std::string> rows;
    for (int32_t y = 0; y < Map.GetHeight(); ++y) {
        std::string row;
        for (int32_t x = 0; x < Map.GetWidth(); ++x) row += Map.GetPixels_vl1g(x, y) ? '.' : '#';
        rows.push_back(row);
    }
    return rows;
}

// One picture with its detector settings and the map it must give. The table fills the members by
// position, so their order matters: exchanging Ratio and Smooth would still compile and would
// silently run another case.
struct EdgeCase {
    const char* Name;
    int32_t W, H;
    Painter Picture;
    double Ratio, Smooth;
    int32_t Window, Thin;
    bool Hysteresis;
    // Needs H strings of W characters each, because the drawing is compared whole, blank border
    // rows included.
    std::vector<std::string> Want;
};

// The table is built on the first call and lives until the program ends, so references to its
// entries stay valid. Tests pick entries by index, so a new case also needs the upper end of the
// range in INSTANTIATE_TEST_SUITE_P raised.
const std::vector<EdgeCase>& EdgeCases() {
    // At a sharp step the expected line lies on the darker side. The vertical step turns white at
    // column 8 and is marked at column 7; the block covers columns 5 to 10 and rows 4 to 7, and
    // its outline runs along columns 4 and 11 and rows 3 and 8. Thinning 2 breaks up that outline:
    // the top row keeps columns 5, 7 and 9 of 5 to 10.
    static const std::vector<EdgeCase> cases = {
        {"vertical step, black to white",
         16,
         12,
         [](int32_t x, int32_t) { return GreyPixel(x >= 8 ? 255 : 0); },
         0.99,
         0.9,
         7,
         0,
         true,
         {".......#........", ".......#........", ".......#........", ".......#........", ".......#........",
          ".......#........", ".......#........", ".......#........", ".......#........", ".......#........",
          ".......#........", "................"}},
        {"white block on black",
         16,
         12,
         [](int32_t x, int32_t y) { return GreyPixel(x >= 5 && x < 11 && y >= 4 && y < 8 ? 255 : 0); },
         0.99,
         0.9,
         7,
         0,
         true,
         {"................", "................", "................", ".....######.....", "....#......#....",
          "....#......#....", "....#......#....", "....#......#....", ".....######.....", "................",
          "................", "................"}},
        {"white block, thinning 2",
         16,
         12,
         [](int32_t x, int32_t y) { return GreyPixel(x >= 5 && x < 11 && y >= 4 && y < 8 ? 255 : 0); },
         0.99,
         0.9,
         7,
         2,
         true,
         {"................", "................", "................", ".....#.#.#......", "....#......#....",
          "....#...........", "...........#....", "....#...........", "......#.#.#.....", "................",
          "................", "................"}},
        {"diagonal",
         16,
         12,
         [](int32_t x, int32_t y) { return GreyPixel(x > y + 2 ? 200 : 40); },
         0.99,
         0.9,
         7,
         0,
         true,
         {"................", "...#............", "....#...........", ".....#..........", "......#.........",
          ".......#........", "........#.......", ".........#......", "..........#.....", "...........#....",
          "............#...", "................"}},
        {"horizontal colour step",
         12,
         10,
         [](int32_t, int32_t y) {
             // TRGB lists blue first, so this is blue below yellow. Blue rises by 255 at row 5
             // while green and red fall by 255, and the line is expected on row 5, the first blue
             // one.
             return y >= 5 ? TRGB{255, 0, 0} : TRGB{0, 255, 255};
         },
         0.99,
         0.9,
         7,
         0,
         true,
         {"............", "............", "............", "............", "............", ".###########",
          "............", "............", "............", "............"}},
        {"one colour", 10, 8,
         [](int32_t, int32_t) {
             // With no change of colour anywhere there is nothing to mark, so all 8 rows stay
             // white.
             return TRGB{30, 140, 90};
         },
         0.99, 0.9, 7, 0, true, std::vector<std::string>(8, "..........")},
        {"bright spot, no hysteresis",
         20,
         14,
         [](int32_t x, int32_t y) {
             // A smooth hill around (9, 6) with no sharp step. The peak is 30 + 220 = 250, so the
             // limit of 255 is not reached; 6 columns away the value is 30 + 220 * exp(-2) = 59.8,
             // cut to 59. The expected ring crosses row 6 there, at columns 3 and 15.
             return GreyPixel(std::min(255, int(30 + 220 * std::exp(-((x - 9) * (x - 9) + (y - 6) * (y - 6)) / 18.0))));
         },
         0.9,
         0.8,
         5,
         0,
         false,
         {"....................", "......#######.......", ".....#.......#......", "....#.........#.....",
          "....#.........#.....", "...#...........#....", "...#...........#....", "...#...........#....",
          "....#.........#.....", "....#.........#.....", ".....#.......#......", "......#######.......",
          "....................", "...................."}},
        {"bars, thinning 3",
         18,
         12,
         [](int32_t x, int32_t y) { return GreyPixel(y < 8 ? ((x / 3) % 2 ? 220 : 30) : 120); },
         0.99,
         0.9,
         7,
         3,
         true,
         {"..#.....#.....#...", "......#.....#.....", "..................", "..#.....#.....#...", "......#.....#.....",
          "..................", "..#...#.#...#.#...", "..................", "..................", "..................",
          "..................", ".................."}},
    };
    return cases;
}

// The parameter is an index into EdgeCases(). It says little in a failure message, so the test
// adds the case name with SCOPED_TRACE.
class EdgeMaps : public ::testing::TestWithParam<size_t> {};

TEST_P(EdgeMaps, MatchTheIndependentModel) {
    const EdgeCase& c = EdgeCases()[GetParam()];
    SCOPED_TRACE(c.Name);
    auto in = Paint(c.W, c.H, c.Picture);
    TVLBitmap out;
    TProgressRec progress;
    _VLEdgeDetect_ShenCastan(*in, out, c.Ratio, c.Smooth, c.Window, c.Thin, c.Hysteresis, progress);
    // Format and size are asserted before the drawing is made, because Drawing reads pixels with
    // the 1-bit accessor and takes its dimensions from the map itself.
    ASSERT_EQ(out.GetPixelFormat(), vl1g);
    ASSERT_EQ(out.GetWidth(), c.W);
    ASSERT_EQ(out.GetHeight(), c.H);
    EXPECT_EQ(Drawing(out), c.Want);
}

// The end of the range is exclusive: 0 to 7 covers the eight entries. A larger end would index
// past the table, a smaller one would skip cases without notice.
INSTANTIATE_TEST_SUITE_P(Pictures, EdgeMaps, ::testing::Range<size_t>(0, 8));

// The input may be the output; the six steps are reported; other formats change nothing.
TEST(EdgeDetect, InPlaceWithProgressAndOnlyFor24Bit) {
    auto b = Paint(16, 12, [](int32_t x, int32_t) { return GreyPixel(x >= 8 ? 255 : 0); });
    std::vector<int> steps;
    TProgressRec progress;
    progress.ProgressEvent = [&](plat::TObject*, int per) { steps.push_back(per); };
    _VLEdgeDetect_ShenCastan(*b, *b, 0.99, 0.9, 7, 0, true, progress);
    // Step k of 6 reports k * 100 / 6 with the fraction dropped: 16.67 gives 16 and 66.67 gives
    // 66.
    EXPECT_EQ(steps, (std::vector<int>{16, 33, 50, 66, 83, 100}));
    ASSERT_EQ(b->GetPixelFormat(), vl1g);
    // The picture and settings are those of the first table entry, so working in place must give
    // the same row.
    EXPECT_EQ(Drawing(*b)[3], ".......#........");

    TVLBitmap grey(16, 12, vl8g);
    grey.Fill(77);
    // The progress object still writes to this vector. Without clearing it, the six reports of the
    // first call would hide whether the grey picture caused any.
    steps.clear();
    _VLEdgeDetect_ShenCastan(grey, grey, 0.99, 0.9, 7, 0, true, progress);
    EXPECT_EQ(grey.GetPixelFormat(), vl8g);
    EXPECT_EQ(grey.GetPixels_vl8(3, 3), 77);
    EXPECT_TRUE(steps.empty());
}

// Tiny pictures are padded cyclically like any other; a window larger than the padded picture and
// a smoothing factor of 1 stay inside and give white maps.
TEST(EdgeDetect, TinyPicturesAndExtremeParameters) {
    for (int32_t size : {1, 2, 3}) {
        // A chequerboard changes at every pixel; at size 1 it is a single black pixel. Only format
        // and width are checked here, not the map.
        auto b = Paint(size, size, [](int32_t x, int32_t y) { return GreyPixel((x + y) % 2 ? 255 : 0); });
        TProgressRec progress;
        _VLEdgeDetect_ShenCastan(*b, *b, 0.99, 0.9, 7, 0, true, progress);
        ASSERT_EQ(b->GetPixelFormat(), vl1g);
        ASSERT_EQ(b->GetWidth(), size);
    }
    auto step = Paint(16, 12, [](int32_t x, int32_t) { return GreyPixel(x >= 8 ? 255 : 0); });
    TVLBitmap out;
    TProgressRec progress;
    // The same step gives a line at column 7 with smoothing 0.9, so the white map comes from the
    // factor 1.0 alone.
    _VLEdgeDetect_ShenCastan(*step, out, 0.99, 1.0, 7, 0, true, progress);
    EXPECT_EQ(Drawing(out), std::vector<std::string>(12, "................"));
    _VLEdgeDetect_ShenCastan(*step, out, 0.99, 0.9, 1000, 0, true, progress);
    EXPECT_EQ(out.GetWidth(), 16);
}

// A picture of 12000 x 12000 pixels (144 megapixels, about 1.7 GB of work planes) goes through and
// comes out white. Labelled heavy (tests/heavy.cmake): it runs alone, after the parallel suite.
TEST(EdgeDetect, HugeOneColourPicture) {
    const int32_t kSide = 12000;
    TVLBitmap b(kSide, kSide, vl24RGB);
    b.Fill(double(RGB2TColor(100, 150, 200)));
    TProgressRec progress;
    // Input and output are one bitmap, so the test itself holds no second picture beside the 432
    // MB that 144 million pixels take at 3 bytes each.
    _VLEdgeDetect_ShenCastan(b, b, 0.99, 0.9, 7, 0, true, progress);
    ASSERT_EQ(b.GetPixelFormat(), vl1g);
    ASSERT_EQ(b.GetWidth(), kSide);
    // Full is read after SyncFull and answers for the whole map at once; Drawing would build a
    // character for each of the 144 million pixels.
    b.SyncFull();
    EXPECT_TRUE(b.Full);
}

}  // namespace
}  // namespace velbrin
