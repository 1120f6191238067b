// Polygon tools as properties (simplification keeps the ends and the budget; traced outlines
// enclose exactly the traced pixels) and object rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlselectionhost.h"
#include "imaging/vector/velbrinvect.h"

namespace velbrin {
namespace {

struct MaskSelection : TVLSelectionHost {
    TVLMask Mask;
    TVLMask* SelectionMask() override { return &Mask; }
    bool SelectionExists() override { return !Mask.IsEmpty(); }
    const plat::TPoint* GetPolySelArray() override { return nullptr; }
    int32_t GetPolySelCount() override { return 0; }
};

std::vector<plat::TPoint> Placed(TVelbrinVect& V, int32_t H) {
    std::vector<plat::TPoint> p(static_cast<size_t>(V.GetObjPolylinePointsCount(H)));
    for (size_t i = 0; i < p.size(); ++i) p[i] = V.GetObjPolylinePoints(H, static_cast<int32_t>(i));
    return p;
}

// Whether (X, Y) lies on an edge of the closed polygon or inside it (even-odd).
bool InsideOrOn(const std::vector<plat::TPoint>& P, double X, double Y) {
    bool inside = false;
    for (size_t i = 0, j = P.size() - 1; i < P.size(); j = i++) {
        const double x1 = P[j].X, y1 = P[j].Y, x2 = P[i].X, y2 = P[i].Y;
        const double cross = (x2 - x1) * (Y - y1) - (y2 - y1) * (X - x1);
        if (cross == 0 && X >= std::min(x1, x2) && X <= std::max(x1, x2) && Y >= std::min(y1, y2) &&
            Y <= std::max(y1, y2))
            return true;
        if ((y1 > Y) != (y2 > Y) && X < x1 + (Y - y1) * (x2 - x1) / (y2 - y1)) inside = !inside;
    }
    return inside;
}

TEST(VectorPolyTools, SimplifyKeepsEndsAndBudget) {
    // A wobbly line of 200 points, reproducible.
    std::vector<plat::TPoint> wobble;
    uint32_t seed = 12345;
    for (int32_t i = 0; i < 200; ++i) {
        seed = seed * 1103515245 + 12345;
        wobble.push_back({i * 3, static_cast<int32_t>(50 + 20 * std::sin(i / 9.0) + (seed >> 16) % 7)});
    }
    for (int32_t budget : {-5, 0, 1, 2, 3, 7, 20, 100, 199, 500}) {
        TVelbrinVect v;
        const int32_t h = v.AddNewObject(vlkPOLYLINE, {}, 0);
        v.SetObjPolylinePoints(h, wobble);
        v.SimplifyPolygon(h, budget);
        const std::vector<plat::TPoint> got = Placed(v, h);
        ASSERT_GE(got.size(), 2u) << budget;
        EXPECT_LE(got.size(), static_cast<size_t>(std::max(budget, 2))) << budget;
        EXPECT_EQ(got.front(), wobble.front()) << budget;
        EXPECT_EQ(got.back(), wobble.back()) << budget;
        // Every kept point is a point of the original, in the original order.
        size_t at = 0;
        for (const plat::TPoint& p : got) {
            while (at < wobble.size() && !(wobble[at] == p)) ++at;
            EXPECT_LT(at, wobble.size()) << "budget " << budget << " kept a point that was not there";
        }
    }
    // At the current count one pass still runs: repeated and collinear points go.
    TVelbrinVect v;
    const int32_t h = v.AddNewObject(vlkPOLYLINE, {}, 0);
    v.GetObj(h)->PolyPoints = {{0, 0}, {5, 0}, {5, 0}, {10, 0}, {10, 10}};
    v.RecalcPolylineBox(h);
    v.SimplifyPolygon(h, 5);
    EXPECT_EQ(Placed(v, h), (std::vector<plat::TPoint>{{0, 0}, {10, 0}, {10, 10}}));
    // Other kinds are left alone.
    const int32_t box = v.AddNewObject(vlkBOX, {1, 2, 3, 4}, 0);
    v.SimplifyPolygon(box, 2);
    EXPECT_EQ(v.GetObjRect(box), (plat::TRect{1, 2, 3, 4}));
}

// The outline traced round a selection passes through its outermost pixels: the pixels on or
// inside it are exactly the selected ones.
TEST(VectorPolyTools, TracedSelectionOutlinesEncloseTheShape) {
    struct Shape {
        const char* Name;
        std::vector<plat::TRect> Rects;  // inclusive
        int32_t Polygons;
    };
    const Shape shapes[] = {
        {"rectangle", {{3, 2, 9, 6}}, 1},
        {"L", {{2, 2, 4, 12}, {2, 10, 14, 12}}, 1},
        {"two apart", {{1, 1, 5, 4}, {10, 8, 15, 14}}, 2},
        {"plus", {{7, 2, 9, 16}, {2, 7, 14, 9}}, 1},
    };
    for (const Shape& s : shapes) {
        MaskSelection sel;
        sel.Mask.AllocateBits(20, 20, 1);
        for (const plat::TRect& r : s.Rects)
            for (int32_t y = r.Top; y <= r.Bottom; ++y)
                for (int32_t x = r.Left; x <= r.Right; ++x) sel.Mask.SetPixel(x, y, 1);
        TVelbrinVect v;
        ASSERT_EQ(v.CreatePolygonsFromSelection(sel), s.Polygons) << s.Name;
        std::vector<std::vector<plat::TPoint>> outlines;
        for (int32_t h : v.ObjectList()) {
            EXPECT_EQ(v.GetObjKind(h), vlkPOLYLINE);
            outlines.push_back(Placed(v, h));
        }
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 20; ++x) {
                bool enclosed = false;
                for (const auto& o : outlines) enclosed = enclosed || InsideOrOn(o, x, y);
                EXPECT_EQ(enclosed, sel.Mask.GetPixel(x, y) != 0) << s.Name << " pixel " << x << "," << y;
            }
    }
    MaskSelection none;
    TVelbrinVect v;
    EXPECT_EQ(v.CreatePolygonsFromSelection(none), 0);
    EXPECT_EQ(v.ObjectCount(), 0);
}

// The outline of a uniform region runs along pixel edges: the pixel centres inside it are the
// region's pixels; it is closed.
TEST(VectorPolyTools, RegionOutlineFromAPoint) {
    TVLBitmap b(20, 16, vl24RGB);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const bool region = (x >= 4 && x <= 13 && y >= 3 && y <= 12) && !(x >= 10 && y >= 9);
            b.SetPixels_vl24RGB(x, y, region ? TRGB{0, 0, 200} : TRGB{255, 255, 255});
        }
    TVelbrinVect v;
    const int32_t h = v.CreatePolygonFromEdge(b, 6, 6, false, 0);
    ASSERT_GE(h, 0);
    const std::vector<plat::TPoint> p = Placed(v, h);
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(p.front(), p.back());
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 20; ++x)
            EXPECT_EQ(InsideOrOn(p, x + 0.5, y + 0.5), b.GetPixels_vl24RGB(x, y) == (TRGB{0, 0, 200})) << x << "," << y;
    EXPECT_EQ(v.CreatePolygonFromEdge(b, 40, 6, false, 0), -1);  // outside the picture
}

// Distance of P from the closed polygon's nearest edge.
double DistanceToOutline(const std::vector<plat::TPoint>& O, plat::TPoint P) {
    double best = 1e18;
    for (size_t i = 0; i < O.size(); ++i) {
        const plat::TPoint a = O[i], b = O[(i + 1) % O.size()];
        const double bx = b.X - a.X, by = b.Y - a.Y, len2 = bx * bx + by * by;
        double t = len2 > 0 ? ((P.X - a.X) * bx + (P.Y - a.Y) * by) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(a.X + t * bx - P.X, a.Y + t * by - P.Y));
    }
    return best;
}

// The staircase of a traced outline becomes straight segments: far fewer points, each on the
// staircase within a pixel, going round the same way.
TEST(VectorPolyTools, JaggedEdgesBecomeStraight) {
    struct Shape {
        const char* Name;
        std::function<bool(int32_t, int32_t)> Inside;
    };
    const Shape shapes[] = {
        {"triangle", [](int32_t x, int32_t y) { return y >= 5 && y <= 44 && x >= 5 && x <= 5 + (y - 5) * 45 / 39; }},
        {"disc", [](int32_t x, int32_t y) { return (x - 30) * (x - 30) + (y - 25) * (y - 25) <= 18 * 18; }},
        {"slanted band", [](int32_t x, int32_t y) { return y >= 4 && y <= 45 && x >= 8 + y / 3 && x <= 30 + y / 3; }},
    };
    for (const Shape& s : shapes) {
        TVLBitmap b(60, 50, vl24RGB);
        int32_t sx = -1, sy = -1;
        for (int32_t y = 0; y < 50; ++y)
            for (int32_t x = 0; x < 60; ++x) {
                const bool in = s.Inside(x, y);
                if (in && sx < 0) sx = x, sy = y;
                b.SetPixels_vl24RGB(x, y, in ? TRGB{0, 0, 200} : TRGB{255, 255, 255});
            }
        TVelbrinVect v;
        const int32_t h = v.CreatePolygonFromEdge(b, sx, sy, false, 0);
        ASSERT_GE(h, 0);
        const std::vector<plat::TPoint> stairs = Placed(v, h);
        ASSERT_TRUE(v.RemovePolygonJaggedEdges(h)) << s.Name << " with " << stairs.size() << " points";
        const std::vector<plat::TPoint> straight = Placed(v, h);
        EXPECT_GT(straight.size(), 2u) << s.Name;
        EXPECT_LT(straight.size() * 2, stairs.size()) << s.Name;
        EXPECT_EQ(straight.front(), straight.back()) << s.Name << ": closed";
        for (const plat::TPoint& p : straight)
            EXPECT_LE(DistanceToOutline(stairs, p), 1.0) << s.Name << " " << p.X << "," << p.Y;
    }
    // Three points or fewer, and other kinds, stay as they are.
    TVelbrinVect v;
    const int32_t h = v.AddNewObject(vlkPOLYLINE, {}, 0);
    v.SetObjPolylinePoints(h, {{0, 0}, {10, 0}, {10, 10}});
    EXPECT_FALSE(v.RemovePolygonJaggedEdges(h));
    EXPECT_EQ(Placed(v, h), (std::vector<plat::TPoint>{{0, 0}, {10, 0}, {10, 10}}));
    EXPECT_FALSE(v.RemovePolygonJaggedEdges(v.AddNewObject(vlkBOX, {0, 0, 5, 5}, 0)));
}

TEST(VectorPolyTools, Rotation) {
    struct Case {
        TVLVObjectKind Kind;
        plat::TRect Rect;
        double Angle;
        TVLRotateCenter Center;
        plat::TRect Want;
    };
    const Case cases[] = {
        // About its centre (14, 12): width and height change places.
        {vlkBOX, {10, 10, 19, 14}, 90, vlrObject, {12, 7, 16, 16}},
        // A line keeps its direction of drawing: the first point goes where the end was.
        {vlkLINE, {0, 0, 10, 4}, 180, vlrObject, {10, 4, 0, 0}},
        // With the picture (200 x 100) turned a quarter: centre (100, 100).
        {vlkLINE, {0, 0, 9, 9}, 90, vlrImage, {0, 200, 9, 191}},
        {vlkBOX, {0, 0, 9, 9}, 90, vlrImage, {0, 191, 9, 200}},
        // Half a turn of the picture: centre (100, 50).
        {vlkBOX, {0, 0, 9, 9}, 180, vlrImage, {191, 91, 200, 100}},
        // Three quarters: centre (50, 50).
        {vlkBOX, {0, 0, 9, 9}, 270, vlrImage, {91, 0, 100, 9}},
        // Not a quarter turn: about the object's own centre (5, 5); only the two corners turn.
        {vlkBOX, {0, 0, 10, 10}, 45, vlrImage, {-2, 5, 12, 5}},
    };
    for (const Case& c : cases) {
        TVelbrinVect v;
        v.ImageWidth = 200;
        v.ImageHeight = 100;
        const int32_t h = v.AddNewObject(c.Kind, c.Rect, 0);
        v.SetObjRect(h, c.Rect);
        v.RotateObject(h, c.Angle, c.Center);
        EXPECT_EQ(v.GetObjRect(h), c.Want) << c.Kind << " by " << c.Angle << " center " << c.Center;
    }

    // Four quarter turns give back every kind's geometry; a polyline's points turn with it.
    // (Extents of even width and height: their centres are whole pixels, so no rounding drifts.)
    TVelbrinVect v;
    v.ImageWidth = 64;
    v.ImageHeight = 48;
    const int32_t poly = v.AddNewObject(vlkPOLYLINE, {}, 0);
    v.SetObjPolylinePoints(poly, {{2, 4}, {20, 4}, {12, 30}});
    const int32_t angle = v.AddNewObject(vlkANGLE, {0, 0, 10, 10}, 0);
    v.GetObj(angle)->AnglePoints = {plat::TPoint{10, 0}, {0, 0}, {0, 10}};
    const int32_t text = v.AddNewObject(vlkTEXT, {6, 6, 40, 20}, 0);
    const double areaBefore = v.GetPolylineArea(poly), angleBefore = v.GetAngleValue(angle);
    const std::vector<plat::TPoint> before = Placed(v, poly);
    v.RotateAllObjects(90, vlrObject);
    EXPECT_EQ(v.GetObjFontAngle(text), 90);
    EXPECT_DOUBLE_EQ(v.GetPolylineArea(poly), areaBefore);
    EXPECT_DOUBLE_EQ(v.GetAngleValue(angle), angleBefore);
    EXPECT_EQ(v.GetObj(angle)->AnglePoints[0], (plat::TPoint{0, 0}));  // about (5, 5)
    EXPECT_EQ(v.GetObj(angle)->AnglePoints[2], (plat::TPoint{10, 10}));
    for (int k = 0; k < 3; ++k) v.RotateAllObjects(90, vlrObject);
    EXPECT_EQ(Placed(v, poly), before);
    EXPECT_EQ(v.GetObjRect(text), (plat::TRect{6, 6, 40, 20}));
    EXPECT_EQ(v.GetObj(angle)->AnglePoints[0], (plat::TPoint{10, 0}));
}

TEST(VectorPolyTools, RotatingABitmapTurnsItsPicture) {
    TVelbrinVect v;
    const int32_t h = v.AddNewObject(vlkBITMAP, {0, 0, 5, 1}, 0);
    TVLBitmap pic(6, 2, vl24RGB);
    for (int32_t x = 0; x < 6; ++x) pic.SetPixels_vl24RGB(x, 0, TRGB{0, 0, 255}), pic.SetPixels_vl24RGB(x, 1, TRGB{});
    v.SetObjBitmap(h, &pic);
    v.RotateObject(h, 90, vlrObject);
    TVLBitmap* turned = v.GetObjBitmap(h);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->GetWidth(), 2);
    EXPECT_EQ(turned->GetHeight(), 6);
    // Counter-clockwise: the top row becomes the left column.
    EXPECT_EQ(turned->GetPixels_vl24RGB(0, 3), (TRGB{0, 0, 255}));
    EXPECT_EQ(turned->GetPixels_vl24RGB(1, 3), (TRGB{}));
}

}  // namespace
}  // namespace velbrin
