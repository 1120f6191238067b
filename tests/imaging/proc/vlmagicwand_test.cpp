// The magic wand on small drawn pictures: '#' pixels have the seed's colour, '.' pixels another.
// Expected outlines follow the tracing rules by hand (pixel edges, a point at each corner, the
// corner points doubled where the trace turns through a diagonal step).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/proc/vlmagicwand.h"
#include "tests/support/paramprint.h"

namespace velbrin {
namespace {

// TRGB lists its channels as blue, green, red, so this ink has red 120. The two colours lie far
// apart in brightness, and they must stay distinct after the conversion to grey and to 1 bit that
// Draw can make.
constexpr TRGB kInk{40, 80, 120}, kPaper{250, 250, 250};

// A picture drawn at (Left, Top) of a W x H paper.
std::unique_ptr<TVLBitmap> Draw(const std::vector<std::string>& Rows, int32_t W = 0, int32_t H = 0, int32_t Left = 0,
                                int32_t Top = 0, TVLPixelFormat Format = vl24RGB) {
    // A size of 0, or one that is too small, is raised to the size of the picture itself. Left and
    // Top are not added, so a caller that shifts the picture must pass a W and H with room for it,
    // or the part beyond the edge is lost.
    W = std::max<int32_t>(W, int32_t(Rows[0].size()));
    H = std::max<int32_t>(H, int32_t(Rows.size()));
    auto b = std::make_unique<TVLBitmap>(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // Row and column within the drawing. Both are negative above or left of it, so the
            // range tests below have to come before the lookup in Rows. The width is taken from
            // the first row, and the other rows must be at least as long.
            const int32_t r = y - Top, c = x - Left;
            const bool ink = r >= 0 && c >= 0 && r < int32_t(Rows.size()) && c < int32_t(Rows[0].size()) &&
                             Rows[size_t(r)][size_t(c)] == '#';
            b->SetPixels_vl24RGB(x, y, ink ? kInk : kPaper);
        }
    // Drawing is done in 24-bit colour and converted at the end, so one loop serves every format.
    if (Format != vl24RGB) b->ConvertToPixelFormat(Format);
    return b;
}

// Turns a mask into text for comparison with a drawing. Any non-zero value becomes '#', so a 1-bit
// and an 8-bit mask give the same rows. A test that cares about the stored value has to read
// GetPixel itself.
std::vector<std::string> MaskDrawing(TVLMask& M) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < M.Height(); ++y) {
        std::string row;
        for (int32_t x = 0; x < M.Width(); ++x) row += M.GetPixel(x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

using Points = std::vector<plat::TPoint>;

// Picture is placed at (Left, Top) on a W x H paper, while the seed is given in bitmap
// coordinates: the ring at (1, 1) with seed (1, 3) starts in the ring's own column 0, row 2. An
// empty Want means that no outline comes back.
struct OutlineCase {
    const char* Name;
    std::vector<std::string> Picture;
    int32_t W, H, Left, Top, SeedX, SeedY;
    bool MaxFilter;
    Points Want;
};
// GoogleTest finds this by argument lookup and uses it to show the parameter in its messages.
void PrintTo(const OutlineCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class Outlines : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(Outlines, FollowThePixelEdges) {
    const OutlineCase& c = GetParam();
    auto b = Draw(c.Picture, c.W, c.H, c.Left, c.Top);
    // The last argument is the tolerance. With 0 only pixels of exactly the seed's colour join.
    EXPECT_EQ(_MakeMagicWandPoints(*b, c.SeedX, c.SeedY, c.MaxFilter, 0), c.Want);
}

// Points lie on pixel edges, so pixel (10, 20) spans 10 to 11 and 20 to 21. The trace runs
// clockwise from the top left; the start appears once at each end and outer corners twice, which
// gives 8 points for a rectangle. The inner corner (1, 1) of the L appears once. With the maximum
// filter the outline stays in the region's box, x 1 to 4 and y 1 to 3. Tests are named by index
// because parameter names may not hold the spaces and punctuation of Name.
INSTANTIATE_TEST_SUITE_P(
    Regions, Outlines,
    ::testing::Values(OutlineCase{"single pixel",
                                  {"#"},
                                  16,
                                  24,
                                  10,
                                  20,
                                  10,
                                  20,
                                  false,
                                  {{10, 20}, {11, 20}, {11, 20}, {11, 21}, {11, 21}, {10, 21}, {10, 21}, {10, 20}}},
                      OutlineCase{"2 x 2 block at the origin",
                                  {"##", "##"},
                                  6,
                                  6,
                                  0,
                                  0,
                                  1,
                                  1,
                                  false,
                                  {{0, 0}, {2, 0}, {2, 0}, {2, 2}, {2, 2}, {0, 2}, {0, 2}, {0, 0}}},
                      OutlineCase{"uniform picture: the picture's rectangle",
                                  {"#####", "#####", "#####"},
                                  5,
                                  3,
                                  0,
                                  0,
                                  4,
                                  2,
                                  false,
                                  {{0, 0}, {5, 0}, {5, 0}, {5, 3}, {5, 3}, {0, 3}, {0, 3}, {0, 0}}},
                      OutlineCase{
                          "L shape",
                          {"#.", "##"},
                          2,
                          2,
                          0,
                          0,
                          0,
                          0,
                          false,
                          {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 1}, {2, 2}, {2, 2}, {0, 2}, {0, 2}, {0, 0}}},
                      OutlineCase{"ring: the outer outline only",
                                  {"#####", "#...#", "#...#", "#...#", "#####"},
                                  7,
                                  7,
                                  1,
                                  1,
                                  1,
                                  3,
                                  false,
                                  {{1, 1}, {6, 1}, {6, 1}, {6, 6}, {6, 6}, {1, 6}, {1, 6}, {1, 1}}},
                      OutlineCase{"maximum filter fills the notch within the box",
                                  {"#.#", "###"},
                                  5,
                                  4,
                                  1,
                                  1,
                                  1,
                                  2,
                                  true,
                                  {{1, 1}, {4, 1}, {4, 1}, {4, 3}, {4, 3}, {1, 3}, {1, 3}, {1, 1}}},
                      OutlineCase{"seed outside", {"#"}, 4, 4, 0, 0, 4, 0, false, {}},
                      OutlineCase{"seed at a negative position", {"#"}, 4, 4, 0, 0, -1, 0, false, {}}),
    [](const auto& Info) { return "case" + std::to_string(Info.index); });

// Global selects the search over the whole picture, which ignores connection to the seed. That
// call takes no maximum filter, so MaxFilter has no effect in such a case.
struct MaskCase {
    const char* Name;
    std::vector<std::string> Picture;
    int32_t SeedX, SeedY;
    bool MaxFilter, Global;
    std::vector<std::string> Want;
};
void PrintTo(const MaskCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class WandMasks : public ::testing::TestWithParam<MaskCase> {};

TEST_P(WandMasks, SetTheRegion) {
    const MaskCase& c = GetParam();
    SCOPED_TRACE(c.Name);
    // Both mask depths must give the same drawing, although the value written is 255 in each.
    // Bitmap and mask are made anew per pass, so nothing carries over from one depth to the next.
    for (int bits : {1, 8}) {
        auto b = Draw(c.Picture);
        TVLMask mask;
        mask.AllocateBits(b->GetWidth(), b->GetHeight(), bits);
        if (c.Global)
            _MakeMagicWandPointsEx2(*b, c.SeedX, c.SeedY, 0, mask, 255);
        else
            _MakeMagicWandPointsEx(*b, c.SeedX, c.SeedY, c.MaxFilter, 0, mask, 255);
        EXPECT_EQ(MaskDrawing(mask), c.Want) << bits << "-bit mask";
    }
}

// From a paper seed the 16 outer pixels join, but the ring's centre does not, as the ring cuts it
// off. The maximum filter here grows the mask by one pixel on each side, beyond the region's box:
// pixels 0 and 1 of the middle row become columns 0 to 2 of all three rows. The right-hand pair
// stays out, since the growth comes after the search for connected pixels.
INSTANTIATE_TEST_SUITE_P(
    Regions, WandMasks,
    ::testing::Values(
        MaskCase{"ring without its inside",
                 {".....", ".###.", ".#.#.", ".###.", "....."},
                 1,
                 1,
                 false,
                 false,
                 {".....", ".###.", ".#.#.", ".###.", "....."}},
        MaskCase{"4-connected only: diagonal neighbours stay out",
                 {"#..", ".#.", "..#"},
                 1,
                 1,
                 false,
                 false,
                 {"...", ".#.", "..."}},
        MaskCase{"paper around the ring, from a paper seed",
                 {".....", ".###.", ".#.#.", ".###.", "....."},
                 0,
                 0,
                 false,
                 false,
                 {"#####", "#...#", "#...#", "#...#", "#####"}},
        MaskCase{"maximum filter closes a gap of one pixel",
                 {".....", "##.##", "....."},
                 0,
                 1,
                 true,
                 false,
                 {"###..", "###..", "###.."}},
        MaskCase{"global: every similar pixel", {"#..#", "....", "#..#"}, 0, 0, false, true, {"#..#", "....", "#..#"}},
        MaskCase{"seed outside changes nothing", {"##", "##"}, 2, 0, false, false, {"..", ".."}},
        MaskCase{"global, seed outside changes nothing", {"##", "##"}, 0, -1, false, true, {"..", ".."}}),
    [](const auto& Info) { return "case" + std::to_string(Info.index); });

// Similar means every channel within the tolerance: red 100 +- 10 joins, 111 does not.
TEST(MagicWand, ToleranceBoundsEachChannel) {
    TVLBitmap b(4, 1, vl24RGB);
    // Channels are in the order blue, green, red, so only red varies along the row.
    const TRGB row[4] = {TRGB{50, 50, 100}, TRGB{50, 50, 110}, TRGB{50, 50, 90}, TRGB{50, 50, 111}};
    for (int32_t x = 0; x < 4; ++x) b.SetPixels_vl24RGB(x, 0, row[x]);
    TVLMask mask;
    mask.AllocateBits(4, 1, 8);
    // The fill value 7 differs from 1 and 255, which shows that the caller's value is what gets
    // stored.
    _MakeMagicWandPointsEx2(b, 0, 0, 10, mask, 7);
    EXPECT_EQ(mask.GetPixel(0, 0), 7);
    EXPECT_EQ(mask.GetPixel(1, 0), 7);
    EXPECT_EQ(mask.GetPixel(2, 0), 7);
    EXPECT_EQ(mask.GetPixel(3, 0), 0);
    b.SetPixels_vl24RGB(2, 0, TRGB{61, 50, 100});  // blue off by 11 cuts the run
    // The wand leaves mask pixels outside its region alone, so the 7 that the global call put at
    // pixel 2 would otherwise survive and hide the cut.
    mask.Empty();
    _MakeMagicWandPointsEx(b, 0, 0, false, 10, mask, 7);
    EXPECT_EQ(MaskDrawing(mask), std::vector<std::string>{"##.."});
}

// Pixels outside the region keep what the mask held; other formats are read as colours.
TEST(MagicWand, LeavesTheRestOfTheMaskAndReadsEveryFormat) {
    for (TVLPixelFormat format : {vl24RGB, vl8g, vl1g, vl48RGB}) {
        auto b = Draw({"##..", "##..", "...."}, 0, 0, 0, 0, format);
        TVLMask mask;
        mask.AllocateBits(4, 3, 8);
        // A marker outside the region. It accounts for the lone '#' in the last row expected
        // below.
        mask.SetPixel(3, 2, 99);
        _MakeMagicWandPointsEx(*b, 0, 0, false, 0, mask, 255);
        EXPECT_EQ(MaskDrawing(mask), (std::vector<std::string>{"##..", "##..", "...#"})) << int(format);
        EXPECT_EQ(mask.GetPixel(3, 2), 99);
        // The seed is now the block's lower right pixel, yet the outline still begins at the
        // block's top left corner.
        EXPECT_EQ(_MakeMagicWandPoints(*b, 1, 1, false, 0),
                  (Points{{0, 0}, {2, 0}, {2, 0}, {2, 2}, {2, 2}, {0, 2}, {0, 2}, {0, 0}}))
            << int(format);
    }
}

// A region that fills a large picture is traced without running out of stack.
TEST(MagicWand, LargeSerpentineRegion) {
    // The height is odd so that the last row is a corridor and not a wall. The path then has 401
    // corridors of 800 pixels and 400 openings, 321200 pixels in all, which a search recursing
    // once per pixel would have to nest.
    const int32_t W = 800, H = 801;
    TVLBitmap b(W, H, vl24RGB);
    // Walls every other row, open at alternate ends: one path through the whole picture.
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // Odd rows are walls. Rows 1, 5, 9 and so on are open at the right end, rows 3, 7, 11
            // at the left; row 799 opens at the left, so the path ends at the bottom right pixel.
            bool wall = y % 2 == 1 && !((y / 2) % 2 == 0 ? x == W - 1 : x == 0);
            b.SetPixels_vl24RGB(x, y, wall ? kPaper : kInk);
        }
    TVLMask mask;
    mask.AllocateBits(W, H, 1);
    _MakeMagicWandPointsEx(b, 0, 0, false, 0, mask, 1);
    // The far end of the path, reached only if every corridor was walked. The next two lines check
    // a wall pixel and the first opening.
    EXPECT_EQ(mask.GetPixel(W - 1, H - 1), 1);
    EXPECT_EQ(mask.GetPixel(5, 1), 0);
    EXPECT_EQ(mask.GetPixel(W - 1, 1), 1);
    const Points outline = _MakeMagicWandPoints(b, 0, 0, false, 0);
    ASSERT_FALSE(outline.empty());
    EXPECT_EQ(outline.front(), (plat::TPoint{0, 0}));
    // Only the extent is checked, as the full outline would be too long to write out. The maxima
    // are W and H, not W - 1 and H - 1, because points lie on the far edges of the pixels.
    int32_t right = 0, bottom = 0;
    for (const plat::TPoint& p : outline) {
        right = std::max(right, p.X);
        bottom = std::max(bottom, p.Y);
    }
    EXPECT_EQ(right, W);
    EXPECT_EQ(bottom, H);
}

}  // namespace
}  // namespace velbrin
