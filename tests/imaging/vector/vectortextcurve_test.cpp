// The curves texts follow: generated shapes (counted, their ends and directions from the sine and
// cosine of each degree), appended points and polylines.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "imaging/vector/velbrinvect.h"
#include "imaging/vector/vltextplacement.h"

using namespace velbrin;

// Curve points are fractions of the text's box with Y growing downwards, so {0.5, 1} is the bottom
// middle whatever the box's size. Each row pins the number of points, both ends and the direction
// of the first step, which together tell a shape from its reversed or shifted twin.
TEST(TextCurve, ShapesHaveTheirPointsEndsAndDirections) {
    struct Case {
        const char* Name;
        TVLCurve Shape;
        // Degrees added before the sine and cosine are taken: for the ellipse, 90 gives X = 0.5 +
        // sin(90) / 2 = 1 and Y = 0.5 + cos(90) / 2 = 0.5, the right middle.
        int32_t Phase;
        bool Reverse;
        // One point per degree with both ends counted: 361 for a full turn, 181 for half a turn. A
        // straight shape needs just its 2 ends.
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
    // The tolerance absorbs rounding in a coordinate that should stand still, yet is far below a
    // real step: the ellipse's first degree moves Y by only (1 - cos(1)) / 2, about 0.00008.
    const auto sign = [](double v) { return std::abs(v) < 1e-12 ? 0 : (v > 0 ? 1 : -1); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TVelbrinVect v;
        const int32_t h = v.AddNewObject(vlkTEXT, {0, 0, 99, 49}, 0);
        // If this point survived, the ellipse would have 362 points instead of 361.
        v.SetObjTextCurve(h, 0.3, 0.3);  // replaced by the shape
        int repaints = 0;
        // Hooked up after the object and its first point are in place, so only the shape call is
        // counted.
        v.OnRepaint = [&] { ++repaints; };
        v.SetObjTextCurveShape(h, c.Shape, c.Phase, c.Reverse);
        const std::vector<TDPoint>& p = v.GetObj(h)->CurvePoints;
        // Must stop the test on a mismatch, since the checks below read the first, second and last
        // points.
        ASSERT_EQ(p.size(), c.Count);
        EXPECT_NEAR(p.front().X, c.First.X, 1e-9);
        EXPECT_NEAR(p.front().Y, c.First.Y, 1e-9);
        EXPECT_NEAR(p.back().X, c.Last.X, 1e-9);
        EXPECT_NEAR(p.back().Y, c.Last.Y, 1e-9);
        EXPECT_EQ(sign(p[1].X - p[0].X), c.WantXDir);
        EXPECT_EQ(sign(p[1].Y - p[0].Y), c.WantYDir);
        // One repaint for the whole shape, not one for each generated point.
        EXPECT_EQ(repaints, 1);
        // Every point lies on the box.
        for (const TDPoint& q : p) {
            // Only Y is held to the box: the cosine rows end at X = 361 / 360, slightly past the
            // right edge.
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
        // Index k is k degrees past the phase: k = 45 stands at 75 degrees, near (0.983, 0.629),
        // and k = 360 comes back to the first point.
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
    // Emptied so that the curve can come only from the points added below.
    v.GetObj(poly)->PolyPoints.clear();
    for (plat::TPoint pt : {plat::TPoint{10, 20}, plat::TPoint{20, 30}, plat::TPoint{30, 60}})
        v.AddPolyLinePoint(poly, pt.X, pt.Y);
    v.SetObjTextCurveFromPolyline(t, poly);
    // The polyline replaces the two appended points, scaled to its own box of 20 x 40 from (10,
    // 20): the middle point becomes (10 / 20, 10 / 40).
    EXPECT_EQ(v.GetObj(t)->CurvePoints, (std::vector<TDPoint>{{0, 0}, {0.5, 0.25}, {1, 1}}));

    // A flat polyline's box has no height: the curve stays; so it does for a handle of no polyline.
    const int32_t flat = v.AddNewObject(vlkPOLYLINE, {0, 5, 0, 5}, 0);
    v.GetObj(flat)->PolyPoints.clear();
    v.AddPolyLinePoint(flat, 0, 5);
    v.AddPolyLinePoint(flat, 40, 5);
    v.SetObjTextCurveFromPolyline(t, flat);
    v.SetObjTextCurveFromPolyline(t, t);
    v.SetObjTextCurveFromPolyline(t, 999);
    // Three points, not two, show that the flat polyline was not taken over.
    EXPECT_EQ(v.GetObj(t)->CurvePoints.size(), 3u);
}

TEST(TextPlacement, StraightTextOffsetsFollowAlignmentAndTurn) {
    struct Case {
        const char* Name;
        TVLAlignment Align;
        // Escapement is in tenths of a degree, 900 being a quarter turn. TW and TH are the text's
        // size, W and H the box's.
        int32_t Escapement, TW, TH, W, H;
        plat::TPoint Want;
    };
    // Unturned text is centred in height, (30 - 12) / 2 = 9, and odd remainders are cut: (100 -
    // 41) / 2 gives 29. Turned text is centred too, but its start lies at the lower side: (60 +
    // 41) / 2 = 50 for the quarter turn, (30 + 12) / 2 = 21 for the half.
    const Case cases[] = {
        {"left", vljLeft, 0, 40, 12, 100, 30, {0, 9}},
        {"right ends at the box's right edge", vljRight, 0, 40, 12, 100, 30, {60, 9}},
        {"centre", vljCenter, 0, 40, 12, 100, 30, {30, 9}},
        {"justified centres too", vljJustify, 0, 41, 12, 100, 31, {29, 9}},
        {"a text wider than its box starts left of it", vljRight, 0, 140, 12, 100, 30, {-40, 9}},
        {"a quarter turn keeps the overhang inside", vljLeft, 900, 41, 12, 100, 60, {12, 50}},
        {"a half turn runs right to left", vljRight, 1800, 40, 12, 100, 30, {140, 21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const plat::TPoint p = VLTextOffset(c.Align, c.Escapement, c.TW, c.TH, c.W, c.H);
        EXPECT_EQ(p.X, c.Want.X);
        EXPECT_EQ(p.Y, c.Want.Y);
    }
}

TEST(TextPlacement, ALabelSitsBeyondItsEndAwayFromTheLine) {
    struct Case {
        const char* Name;
        int32_t X1, Y1, X2, Y2;
        TVLLabelPos Pos;
        plat::TRect Want;
    };
    // The label touches the line's end with one corner: at the start of a line going right and
    // down, its bottom right corner is (10, 10), hence -20 and 0. A vertical line has no sideways
    // direction, and its end label goes to the right.
    const Case cases[] = {
        {"at the start of a line drawn rightwards and down", 10, 10, 100, 50, vllBegin, {-20, 0, 10, 10}},
        {"at its end", 10, 10, 100, 50, vllEnd, {100, 50, 130, 60}},
        {"at the start of a line drawn leftwards and up", 100, 50, 10, 10, vllBegin, {100, 50, 130, 60}},
        {"at the end of a vertical line", 40, 10, 40, 90, vllEnd, {40, 90, 70, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(VLLineLabelBox(c.X1, c.Y1, c.X2, c.Y2, c.Pos, 30, 10), c.Want);
    }
}

TEST(TextPlacement, CharactersFollowTheCurveAtEqualSteps) {
    struct Case {
        const char* Name;
        std::vector<TDPoint> Curve;
        double W;  // of a box 20 high
        // With -10 each character turns with the curve; 450 is a fixed turn of 45 degrees.
        int32_t Count, CharRot;
        std::vector<int32_t> WantX, WantY, WantRot;
    };
    // The step is the path's length in pixels over the character count, starting at the path's
    // start: 100 / 4 puts characters at 0, 25, 50 and 75, none at the far end. Rotations are
    // tenths of a degree counter-clockwise, so upwards is 900 and downwards 2700.
    const Case cases[] = {
        {"rightwards", {{0, 0.5}, {1, 0.5}}, 100, 4, -10, {0, 25, 50, 75}, {10, 10, 10, 10}, {0, 0, 0, 0}},
        {"leftwards: turned half round",
         {{1, 0.5}, {0, 0.5}},
         100,
         4,
         -10,
         {100, 75, 50, 25},
         {10, 10, 10, 10},
         {1800, 1800, 1800, 1800}},
        {"upwards", {{0.5, 1}, {0.5, 0}}, 100, 2, -10, {50, 50}, {20, 10}, {900, 900}},
        {"downwards", {{0.5, 0}, {0.5, 1}}, 100, 2, -10, {50, 50}, {0, 10}, {2700, 2700}},
        {"a fixed turn", {{0, 0.5}, {1, 0.5}}, 100, 2, 450, {0, 50}, {10, 10}, {450, 450}},
        {"a point repeated adds no length", {{0, 0}, {0, 0}, {1, 0}}, 100, 2, -10, {0, 50}, {0, 0}, {0, 0}},
        {"diagonal up at 45 degrees in a square", {{0, 1}, {1, 0}}, 20, 1, -10, {0}, {20}, {450}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<TVLCurveChar> p = VLCurveTextPlaces(c.Curve, c.W, 20, c.Count, c.CharRot);
        // Guards the indexing of the expected lists below.
        ASSERT_EQ(p.size(), c.WantX.size());
        for (size_t i = 0; i < p.size(); ++i) {
            EXPECT_EQ(p[i].Index, static_cast<int32_t>(i));
            EXPECT_EQ(p[i].X, c.WantX[i]) << i;
            EXPECT_EQ(p[i].Y, c.WantY[i]) << i;
            EXPECT_EQ(p[i].Rotation, c.WantRot[i]) << i;
        }
    }
    // A path shorter than the text: a step of 0 places every character without looping for ever.
    EXPECT_EQ(VLCurveTextPlaces({{0, 0}, {1, 0}}, 3, 3, 10, -10).size(), 10u);
    // Without a path or without characters there is no step to work out, and the result is empty.
    EXPECT_TRUE(VLCurveTextPlaces({}, 100, 100, 5, -10).empty());
    EXPECT_TRUE(VLCurveTextPlaces({{0, 0}, {1, 0}}, 100, 100, 0, -10).empty());
}
