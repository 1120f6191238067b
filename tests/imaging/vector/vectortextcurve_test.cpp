// The curves texts follow: generated shapes (counted, their ends and directions from the sine and
// cosine of each degree), appended points and polylines.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "imaging/vector/velbrinvect.h"

using namespace velbrin;

TEST(TextCurve, ShapesHaveTheirPointsEndsAndDirections) {
    struct Case {
        const char* Name;
        TVLCurve Shape;
        int32_t Phase;
        bool Reverse;
        size_t Count;
        TDPoint First, Last;
        int WantXDir, WantYDir;  // sign of the second point's step from the first
    };
    const Case cases[] = {
        {"ellipse from the bottom middle, right and up", vlcEllipse, 0, false, 361, {0.5, 1}, {0.5, 1}, +1, -1},
        {"ellipse reversed, left and up", vlcEllipse, 0, true, 361, {0.5, 1}, {0.5, 1}, -1, -1},
        {"ellipse from a quarter turn: the right middle", vlcEllipse, 90, false, 361, {1, 0.5}, {1, 0.5}, -1, -1},
        {"cosine from the bottom left", vlcCosine, 0, false, 361, {1 / 360.0, 1}, {361 / 360.0, 1}, +1, -1},
        {"cosine ignores reverse", vlcCosine, 0, true, 361, {1 / 360.0, 1}, {361 / 360.0, 1}, +1, -1},
        {"arc from the left middle through the bottom", vlcArc, 0, false, 181, {0, 0.5}, {1, 0.5}, +1, +1},
        {"arc reversed", vlcArc, 0, true, 181, {1, 0.5}, {0, 0.5}, -1, +1},
        {"vertical, bottom to top", vlcVertical, 0, false, 2, {0.5, 1}, {0.5, 0}, 0, -1},
        {"vertical reversed", vlcVertical, 0, true, 2, {0.5, 0}, {0.5, 1}, 0, +1},
        {"horizontal, right to left", vlcHorizontal, 0, false, 2, {1, 0.5}, {0, 0.5}, -1, 0},
        {"horizontal reversed", vlcHorizontal, 0, true, 2, {0, 0.5}, {1, 0.5}, +1, 0},
    };
    const auto sign = [](double v) { return std::abs(v) < 1e-12 ? 0 : (v > 0 ? 1 : -1); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TVelbrinVect v;
        const int32_t h = v.AddNewObject(vlkTEXT, {0, 0, 99, 49}, 0);
        v.SetObjTextCurve(h, 0.3, 0.3);  // replaced by the shape
        int repaints = 0;
        v.OnRepaint = [&] { ++repaints; };
        v.SetObjTextCurveShape(h, c.Shape, c.Phase, c.Reverse);
        const std::vector<TDPoint>& p = v.GetObj(h)->CurvePoints;
        ASSERT_EQ(p.size(), c.Count);
        EXPECT_NEAR(p.front().X, c.First.X, 1e-9);
        EXPECT_NEAR(p.front().Y, c.First.Y, 1e-9);
        EXPECT_NEAR(p.back().X, c.Last.X, 1e-9);
        EXPECT_NEAR(p.back().Y, c.Last.Y, 1e-9);
        EXPECT_EQ(sign(p[1].X - p[0].X), c.WantXDir);
        EXPECT_EQ(sign(p[1].Y - p[0].Y), c.WantYDir);
        EXPECT_EQ(repaints, 1);
        // Every point lies on the box.
        for (const TDPoint& q : p) {
            EXPECT_GE(q.Y, -1e-12);
            EXPECT_LE(q.Y, 1 + 1e-12);
        }
    }
}

TEST(TextCurve, EllipsePointsAreOneDegreeApart) {
    TVelbrinVect v;
    const int32_t h = v.AddNewObject(vlkTEXT, {0, 0, 99, 49}, 0);
    v.SetObjTextCurveShape(h, vlcEllipse, 30, false);
    const std::vector<TDPoint>& p = v.GetObj(h)->CurvePoints;
    for (size_t k : {size_t(0), size_t(45), size_t(200), size_t(360)}) {
        const double r = (30 + double(k)) * std::numbers::pi / 180;
        EXPECT_NEAR(p[k].X, 0.5 + std::sin(r) / 2, 1e-6) << k;
        EXPECT_NEAR(p[k].Y, 0.5 + std::cos(r) / 2, 1e-6) << k;
    }
    v.SetObjTextCurveShape(h, vlcNone, 0, false);
    EXPECT_TRUE(v.GetObj(h)->CurvePoints.empty()) << "no shape: straight text";
}

TEST(TextCurve, AppendedPointsAndPolylines) {
    TVelbrinVect v;
    const int32_t t = v.AddNewObject(vlkTEXT, {0, 0, 99, 49}, 0);
    v.SetObjTextCurve(t, 0.25, 0.75);
    v.SetObjTextCurve(t, 1, 0);
    EXPECT_EQ(v.GetObj(t)->CurvePoints, (std::vector<TDPoint>{{0.25, 0.75}, {1, 0}}));

    const int32_t poly = v.AddNewObject(vlkPOLYLINE, {10, 20, 10, 20}, 0);
    v.GetObj(poly)->PolyPoints.clear();
    for (plat::TPoint pt : {plat::TPoint{10, 20}, plat::TPoint{20, 30}, plat::TPoint{30, 60}})
        v.AddPolyLinePoint(poly, pt.X, pt.Y);
    v.SetObjTextCurveFromPolyline(t, poly);
    EXPECT_EQ(v.GetObj(t)->CurvePoints, (std::vector<TDPoint>{{0, 0}, {0.5, 0.25}, {1, 1}}));

    // A flat polyline's box has no height: the curve stays; so it does for a handle of no polyline.
    const int32_t flat = v.AddNewObject(vlkPOLYLINE, {0, 5, 0, 5}, 0);
    v.GetObj(flat)->PolyPoints.clear();
    v.AddPolyLinePoint(flat, 0, 5);
    v.AddPolyLinePoint(flat, 40, 5);
    v.SetObjTextCurveFromPolyline(t, flat);
    v.SetObjTextCurveFromPolyline(t, t);
    v.SetObjTextCurveFromPolyline(t, 999);
    EXPECT_EQ(v.GetObj(t)->CurvePoints.size(), 3u);
}
