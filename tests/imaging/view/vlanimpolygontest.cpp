// The outline polygon's geometry: growing, breaks, moving inside an image, the dash counter and
// the line stepping.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/view/vlanimpolygon.h"

using namespace velbrin;

namespace {

// The corners run clockwise from the top left and the first one is not repeated at the end, so
// Points[2] is always (x2, y2). The move test below relies on that index.
TVLAnimPolygon Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    TVLAnimPolygon p;
    p.AddPoint(x1, y1);
    p.AddPoint(x2, y1);
    p.AddPoint(x2, y2);
    p.AddPoint(x1, y2);
    return p;
}

}  // namespace

TEST(AnimPolygon, BoxBreaksAndRemoval) {
    TVLAnimPolygon p;
    // A break only separates parts, so on an empty polygon it must add nothing.
    p.AddBreak();
    EXPECT_EQ(p.Count(), 0);
    p.AddPoint(30, 5);
    p.AddPoint(10, 20);
    EXPECT_EQ((std::vector<int32_t>{p.X1, p.Y1, p.X2, p.Y2}), (std::vector<int32_t>{10, 5, 30, 20}));
    p.AddPoint(40, 1);
    p.AddBreak();
    // The second break in a row is dropped: three points and one break make the count of 4.
    p.AddBreak();
    EXPECT_EQ(p.Count(), 4);
    EXPECT_EQ((std::vector<int32_t>{p.X1, p.Y1, p.X2, p.Y2}), (std::vector<int32_t>{10, 1, 40, 20}));
    p.AddPoint(50, 50);
    p.AddPoint(60, 60);
    // Before this the list holds 3 points, a break and 2 points, 6 entries. The first removal
    // leaves 5. The second takes (50, 50) together with the break before it and leaves 3.
    p.RemoveLastPoint();
    EXPECT_EQ(p.Count(), 5);
    p.RemoveLastPoint();
    EXPECT_EQ(p.Count(), 3) << "the break before the removed point goes too";
    p.AddBreak();
    p.AddPoint(1, 1);
    p.RemoveLastPart();
    EXPECT_EQ(p.Count(), 3);
    p.RemoveLastPart();
    EXPECT_EQ(p.Count(), 0) << "without a break every point goes";
    for (int i = 0; i < 70; ++i) p.AddPoint(i, i);
    // Capacity must be a multiple of 64, so 70 points need at least 128.
    EXPECT_EQ(p.Points.capacity() % 64, 0u);
}

TEST(AnimPolygon, MoveStaysInsideTheImageUnlessCutAllowsLeavingPartly) {
    // Box (10, 20)-(30, 40) in a 100 x 50 image.
    struct Case {
        const char* name;
        bool cut;
        int32_t dx, dy;
        bool moved;
        int32_t x1, y1, x2, y2;
    };
    // The box is 20 x 20, so the furthest it can go in a 100 x 50 image is x1 = 100 - 20 = 80 and
    // y1 = 50 - 20 = 30. With cut, a shift of 80 gives 90 to 110 and the right side is clamped to
    // 100.
    const Case cases[] = {
        {"inside", false, 5, 5, true, 15, 25, 35, 45},
        {"limited right and down", false, 100, 100, true, 80, 30, 100, 50},
        {"limited left and up", false, -50, -50, true, 0, 0, 20, 20},
        {"cut: partly out is allowed (points clamped)", true, 80, 0, true, 90, 20, 100, 40},
        {"cut: wholly out is limited", true, 500, 0, true, 80, 20, 100, 40},
        {"no move", false, 0, 0, false, 10, 20, 30, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVLAnimPolygon p = Rectangle(10, 20, 30, 40);
        EXPECT_EQ(p.Move(c.dx, c.dy, 100, 50, c.cut), c.moved);
        EXPECT_EQ((std::vector<int32_t>{p.X1, p.Y1, p.X2, p.Y2}), (std::vector<int32_t>{c.x1, c.y1, c.x2, c.y2}));
        EXPECT_EQ(p.Points[2], (plat::TPoint{c.x2, c.y2}));
    }
    // An image of no size has no place for the box: the move is dropped.
    TVLAnimPolygon none = Rectangle(0, 0, 0, 0);
    EXPECT_FALSE(none.Move(5, 0, 0, 0, false));
    // Breaks stay breaks.
    TVLAnimPolygon two = Rectangle(0, 0, 5, 5);
    two.AddBreak();
    two.AddPoint(7, 7);
    two.Move(1, 1, 100, 50, false);
    EXPECT_TRUE(VLIsPolygonBreak(two.Points[4]));
}

TEST(AnimPolygon, DashCounterRunsFourAndFour) {
    // From phase 0: 0 1 2 3 4 5 6 7 0 ...; from 9: 9, then 0 1 2 ...
    const int32_t from0[10] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1};
    const int32_t from9[4] = {9, 0, 1, 2};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(TVLAnimPolygon::DashAt(0, i), from0[i]) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(TVLAnimPolygon::DashAt(9, i), from9[i]) << i;
    // The position is 64-bit: 1000000000003 leaves 3 when divided by 8, so phase 5 gives 8 % 8 =
    // 0.
    EXPECT_EQ(TVLAnimPolygon::DashAt(5, 1000000000003LL), (5 + 3) % 8);
    TVLAnimPolygon p;
    EXPECT_EQ(p.DashColor(3), plat::clBlack);
    EXPECT_EQ(p.DashColor(4), plat::clWhite);
}

TEST(AnimPolygon, LineSteppingLeavesOutTheEndAndHonoursTheClip) {
    std::vector<plat::TPoint> got;
    const auto record = [&](int32_t x, int32_t y, int64_t) { got.push_back({x, y}); };
    // The result is the number of steps, 6 - 2 = 4. Leaving out the end lets joined segments share
    // a corner without visiting it twice.
    EXPECT_EQ(VLLineDDA(2, 3, 6, 3, plat::TRect{0, 0, 99, 99}, record), 4);
    EXPECT_EQ(got, (std::vector<plat::TPoint>{{2, 3}, {3, 3}, {4, 3}, {5, 3}}));
    got.clear();
    VLLineDDA(5, 9, 5, 6, plat::TRect{0, 0, 99, 99}, record);
    EXPECT_EQ(got, (std::vector<plat::TPoint>{{5, 9}, {5, 8}, {5, 7}}));
    got.clear();
    // A line far longer than the clip visits only what lies inside.
    EXPECT_EQ(VLLineDDA(-2000000000, 1, 2000000000, 1, plat::TRect{0, 0, 3, 3}, record), 4000000000LL);
    // The clip's right edge counts as inside, since x = 3 is visited. The returned length is that
    // of the whole line, not of the 4 visited pixels, and needs more than 32 bits.
    EXPECT_EQ(got, (std::vector<plat::TPoint>{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
}
