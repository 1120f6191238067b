#include "imaging/core/vlgeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velbrin {
namespace {

using plat::TPoint;

TEST(VLGeometry, OrderingAndPointInRectangle) {
    int32_t x1 = 10, y1 = 0, x2 = 0, y2 = 5;
    OrdCor(x1, y1, x2, y2);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, 0);
    EXPECT_EQ(x2, 10);
    EXPECT_EQ(y2, 5);

    EXPECT_TRUE(_InRect(0, 5, 0, 0, 10, 5));  // edges included
    EXPECT_TRUE(_InRect(10, 0, 0, 0, 10, 5));
    EXPECT_FALSE(_InRect(11, 0, 0, 0, 10, 5));
    EXPECT_FALSE(_InRect(5, 3, 10, 5, 0, 0));  // unordered: nothing lies inside
    EXPECT_TRUE(_InRectO(5, 3, 10, 5, 0, 0));
    EXPECT_FALSE(_InRectO(5, 6, 10, 5, 0, 0));
}

TEST(VLGeometry, SetplimWidensFromAnEmptyStart) {
    plat::TRect r{2000000000, 2000000000, -2000000000, -2000000000};
    VLSetplim(r, 5, 7);
    EXPECT_EQ(r, (plat::TRect{5, 7, 5, 7}));  // the first point sets every side
    VLSetplim(r, -1, 10);
    EXPECT_EQ(r, (plat::TRect{-1, 7, 5, 10}));
    VLSetplim(r, 2, 8);
    EXPECT_EQ(r, (plat::TRect{-1, 7, 5, 10}));
}

TEST(VLGeometry, RectanglesOverlap) {
    struct Case {
        int32_t A[4], B[4];
        bool Want;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {10, 10, 20, 20}, true},  // corners touching
        {{10, 10, 0, 0}, {5, 5, 6, 6}, true},      // A's corners in any order
        {{10, 0, 0, 10}, {-5, -5, 0, 0}, true},    {{0, 0, 10, 10}, {11, 0, 20, 10}, false},
        {{0, 0, 10, 10}, {-10, 0, -1, 10}, false}, {{0, 0, 10, 10}, {0, 11, 10, 20}, false},
        {{10, 10, 0, 0}, {0, -20, 10, -1}, false}, {{0, 0, 10, 10}, {-5, -5, 15, 15}, true},  // B encloses A
    };
    for (const auto& c : cases)
        EXPECT_EQ(_RectXRect(c.A[0], c.A[1], c.A[2], c.A[3], c.B[0], c.B[1], c.B[2], c.B[3]), c.Want)
            << c.B[0] << "," << c.B[1] << "," << c.B[2] << "," << c.B[3];
}

TEST(VLGeometry, RectangleInsideCrossingApart) {
    struct Case {
        int32_t B[4];
        int32_t Want;
    };
    // A is (0, 0)-(10, 10).
    const Case cases[] = {
        {{2, 2, 5, 5}, 2},
        {{0, 0, 10, 10}, 2},
        {{5, 5, 15, 15}, 1},
        {{-5, 2, 5, 5}, 1},
        {{2, -5, 5, 5}, 1},
        {{20, 20, 30, 30}, 0},
        {{-5, -5, 15, 15}, 0},  // enclosing: no coordinate of B within A's
                                // ranges
        {{2, -5, 5, 15}, 0},    // a band across A: decided by the coordinates alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(_RectPRect(0, 0, 10, 10, c.B[0], c.B[1], c.B[2], c.B[3]), c.Want)
            << c.B[0] << "," << c.B[1] << "," << c.B[2] << "," << c.B[3];
}

TEST(VLGeometry, PointAndLineDistances) {
    EXPECT_DOUBLE_EQ(_DistPoint2Point(1, 1, 4, 5), 5);
    EXPECT_DOUBLE_EQ(_DistPoint2Point(-2147483647 - 1, 0, 2147483647, 0), 4294967295.0);
    EXPECT_DOUBLE_EQ(_DistPoint2Line(0, 5, -10, 0, 10, 0), 5);
    EXPECT_DOUBLE_EQ(_DistPoint2Line(40, -5, -10, 0, 10, 0), 5);  // beyond the ends: the line counts
    EXPECT_DOUBLE_EQ(_DistPoint2Line(3, 4, 0, 0, 1, 1), std::sqrt(0.5));
    EXPECT_EQ(_DistPoint2Line(3, 4, 2, 2, 2, 2), 1000000);  // no line through one point
}

TEST(VLGeometry, SegmentDistance) {
    struct Case {
        int32_t x, y, x1, y1, x2, y2;
        double Want;
    };
    const Case cases[] = {
        {5, 5, 0, 0, 10, 0, 5},               // nearest point inside the segment
        {0, 0, 3, 4, 3, 10, 5},               // before the start
        {13, 4, 0, 0, 10, 0, 5},              // after the end
        {3, 4, 0, 0, 0, 0, 5},                // zero length
        {0, 0, 46000, 0, 50000, 0, 1000000},  // nearest end point 46000 away on an axis
        {0, 0, -50000, 0, -46000, 0, 1000000},
        {0, 0, 45000, 0, 46000, 0, 45000},  // 45000 is still measured
        {0, 0, 3, 45001, 3, 46000, 1000000},
        {0, 60000, -100000, 0, 100000, 0, 60000},  // long segments: no overflow
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(_DistPoint2Seg(c.x, c.y, c.x1, c.y1, c.x2, c.y2), c.Want)
            << "(" << c.x << "," << c.y << ") to (" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")";
}

TEST(VLGeometry, PolylineDistanceAfterMapping) {
    const TPoint path[] = {{0, 0}, {10, 0}, {10, 10}};
    EXPECT_DOUBLE_EQ(_DistPoint2Polyline(5, 3, path, 0, 0, 0, 0, 1, 1), 3);
    EXPECT_DOUBLE_EQ(_DistPoint2Polyline(12, 5, path, 0, 0, 0, 0, 1, 1), 2);
    // (p - 5) x 2 + 100 maps the path to (90, 0), (110, 0), (110, 20).
    EXPECT_DOUBLE_EQ(_DistPoint2Polyline(100, 4, path, 5, 0, 100, 0, 2, 1), 4);
    EXPECT_DOUBLE_EQ(_DistPoint2Polyline(113, 10, path, 5, 0, 100, 0, 2, 2), 3);
    // Mapped coordinates round halves to even: x 1 x 0.5 = 0.5 becomes 0, not 1.
    const TPoint vertical[] = {{1, 0}, {1, 10}};
    EXPECT_DOUBLE_EQ(_DistPoint2Polyline(3, 2, vertical, 0, 0, 0, 0, 0.5, 0.5), 3);

    EXPECT_EQ(_DistPoint2Polyline(0, 0, std::span<const TPoint>(path, 1), 0, 0, 0, 0, 1, 1), 1000000);
    EXPECT_EQ(_DistPoint2Polyline(0, 0, std::span<const TPoint>(), 0, 0, 0, 0, 1, 1), 1000000);
    const TPoint far[] = {{60000, 0}, {70000, 0}};
    EXPECT_EQ(_DistPoint2Polyline(0, 0, far, 0, 0, 0, 0, 1, 1), 1000000);
}

TEST(VLGeometry, AngleBetweenDirections) {
    struct Case {
        int32_t p[6];
        double Want;
    };
    const double pi = std::numbers::pi;
    const Case cases[] = {
        {{0, 0, 10, 0, 20, 0}, 0},  // straight on
        {{0, 0, 10, 0, 0, 0}, pi},  // turning back on itself
        {{1, 2, 4, 9, -2, -5}, pi}, {{0, 0, 10, 0, 10, 10}, pi / 2}, {{0, 0, 10, 0, 0, 10}, 3 * pi / 4},
        {{0, 0, 0, 0, 5, 5}, 0},  // a segment of no length
        {{0, 0, 5, 5, 5, 5}, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(VLAngle(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5]), c.Want, 1e-12)
            << c.p[0] << "," << c.p[1] << " " << c.p[2] << "," << c.p[3] << " " << c.p[4] << "," << c.p[5];
}

TEST(VLGeometry, BezierPoints) {
    std::vector<TPoint> pts;
    // At t = 1/4 and 3/4 the y value is exactly 4.5, which rounds to the even 4.
    VLBezier2D4Controls({0, 0}, {0, 8}, {8, 8}, {8, 0}, pts, 4);
    EXPECT_EQ(pts, (std::vector<TPoint>{{1, 4}, {4, 6}, {7, 4}, {8, 0}}));
    VLBezier2D4Controls({0, 0}, {0, 8}, {8, 8}, {8, 0}, pts, 1);
    EXPECT_EQ(pts, (std::vector<TPoint>{{8, 0}}));
    VLBezier2D4Controls({-3, 7}, {100, 100}, {-100, -100}, {5, -9}, pts, 0);
    EXPECT_TRUE(pts.empty());
    // A straight "curve" with evenly spaced control points has evenly spaced points.
    VLBezier2D4Controls({0, 0}, {10, 30}, {20, 60}, {30, 90}, pts, 3);
    EXPECT_EQ(pts, (std::vector<TPoint>{{10, 30}, {20, 60}, {30, 90}}));
}

TEST(VLGeometry, SnapToVerticalHorizontalOrDiagonal) {
    struct Case {
        int32_t x, y, px, py, wantX, wantY;
    };
    const Case cases[] = {
        {0, 0, 10, 8, 10, 10},   {0, 0, 5, 40, 0, 40},   {0, 0, 40, 5, 40, 0},
        {10, 10, 0, 3, 3, 3},    {10, 10, 3, 0, 3, 3},    // previous point lower right
        {10, 0, 0, 8, 0, 10},    {10, 0, 2, 10, 0, 10},   // previous point upper right
        {0, 10, 10, 2, 10, 0},   {0, 10, 8, 0, 10, 0},    // previous point lower left
        {0, 0, -8, -10, -8, -8}, {0, 0, 10, 40, 40, 40},  // difference of exactly 30: diagonal
        {0, 0, 10, 41, 0, 41},   {5, 5, 5, 5, 5, 5},
    };
    for (const auto& c : cases) {
        int32_t px = c.px, py = c.py;
        _CastPolySelCC(c.x, c.y, px, py);
        EXPECT_EQ(px, c.wantX) << c.x << "," << c.y << " " << c.px << "," << c.py;
        EXPECT_EQ(py, c.wantY) << c.x << "," << c.y << " " << c.px << "," << c.py;
    }
}

TEST(VLGeometry, FitIntoABox) {
    struct Case {
        int32_t W, H, MaxW, MaxH, WantW, WantH;
    };
    const Case cases[] = {
        {400, 300, 100, 100, 100, 75}, {300, 400, 100, 100, 75, 100},
        {1000, 1, 10, 10, 10, 1},      // never below one pixel
        {50, 50, 100, 200, 100, 100},  // enlarges to fit
        {0, 5, 100, 100, -7, -7},      // nothing to fit: outputs untouched
        {5, 0, 100, 100, -7, -7},
    };
    for (const auto& c : cases) {
        int32_t w = -7, h = -7;
        VLFitResample(c.W, c.H, c.MaxW, c.MaxH, w, h);
        EXPECT_EQ(w, c.WantW) << c.W << "x" << c.H;
        EXPECT_EQ(h, c.WantH) << c.W << "x" << c.H;
    }
}

}  // namespace
}  // namespace velbrin
