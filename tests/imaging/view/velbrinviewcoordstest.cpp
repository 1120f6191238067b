// Zoom and the conversions between client and bitmap coordinates, on a view of fixed size without
// scroll bars (its client area is its outer size). Expected values are worked by hand from the
// mapping: at zoom z, bitmap column e covers the scaled columns from ceil(e * z) on; the client
// shows the scaled image from the quantised origin, shifted by the centring offset.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "imaging/view/velbrinview.h"
#include "tests/imaging/view/viewtestscene.h"

using namespace velbrin;
using velbrin::testing::ViewScene;

namespace {

enum Dir { ScrToBmpX, ScrToBmpY, BmpToScrX, BmpToScrY };
struct Probe {
    Dir dir;
    int32_t in, out;
};

int32_t Convert(TVelbrinView& v, Dir d, int32_t in) {
    switch (d) {
        case ScrToBmpX: return v.XScr2Bmp(in);
        case ScrToBmpY: return v.YScr2Bmp(in);
        case BmpToScrX: return v.XBmp2Scr(in);
        default: return v.YBmp2Scr(in);
    }
}

}  // namespace

TEST(ViewCoordinates, ClientAndBitmapCoordinatesConvertThroughTheTables) {
    struct Case {
        const char* name;
        int32_t imgW, imgH;
        double zoomX, zoomY;
        bool center;
        int32_t viewX, viewY;
        int32_t offX, offY;  // expected centring offset
        std::vector<Probe> probes;
    };
    // The view is 100 x 80.
    const Case cases[] = {
        {"400 percent",
         50,
         40,
         400,
         400,
         false,
         0,
         0,
         0,
         0,
         {{ScrToBmpX, 0, 0},
          {ScrToBmpX, 3, 0},
          {ScrToBmpX, 4, 1},
          {ScrToBmpX, 99, 24},
          {ScrToBmpY, 79, 19},
          {BmpToScrX, 0, 0},
          {BmpToScrX, 1, 4},
          {BmpToScrX, 24, 96},
          {BmpToScrY, 19, 76}}},
        // Origin 10 is quantised to 8, where bitmap column 2 begins: it is drawn whole at the left.
        {"400 percent scrolled",
         50,
         40,
         400,
         400,
         false,
         10,
         6,
         0,
         0,
         {{ScrToBmpX, 0, 2},
          {ScrToBmpX, 3, 2},
          {ScrToBmpX, 4, 3},
          {BmpToScrX, 2, 0},
          {BmpToScrX, 3, 4},
          {ScrToBmpY, 0, 1},
          {ScrToBmpY, 4, 2},
          {BmpToScrY, 2, 4}}},
        {"25 percent",
         400,
         320,
         25,
         25,
         false,
         0,
         0,
         0,
         0,
         {{ScrToBmpX, 0, 0},
          {ScrToBmpX, 1, 4},
          {ScrToBmpX, 99, 396},
          {ScrToBmpY, 79, 316},
          {BmpToScrX, 0, 0},
          {BmpToScrX, 3, 0},
          {BmpToScrX, 4, 1},
          {BmpToScrX, 7, 1},
          {BmpToScrX, 8, 2}}},
        // 10 x 10 at 150 percent: 15 x 15 centred at (42, 32); columns begin at 0, 2, 3, 5, ...
        {"150 percent centred",
         10,
         10,
         150,
         150,
         true,
         0,
         0,
         42,
         32,
         {{ScrToBmpX, 42, 0},
          {ScrToBmpX, 43, 0},
          {ScrToBmpX, 44, 1},
          {ScrToBmpX, 45, 2},
          {ScrToBmpX, 46, 2},
          {ScrToBmpX, 47, 3},
          {BmpToScrX, 1, 44},
          {BmpToScrX, 2, 45},
          {BmpToScrX, 3, 47},
          {ScrToBmpY, 34, 1},
          {BmpToScrY, 3, 37},
          // Left of and above the centred image: the zoom formula, not a table (-10 / 1.5, -11 / 1.5).
          {ScrToBmpX, 32, -6},
          {ScrToBmpY, 21, -7}}},
        {"150 percent not centred",
         10,
         10,
         150,
         150,
         false,
         0,
         0,
         0,
         0,
         {{ScrToBmpX, 2, 1}, {ScrToBmpX, 4, 2}, {BmpToScrX, 3, 5}, {ScrToBmpX, 31, 20}}},
        {"different zooms",
         20,
         20,
         200,
         100,
         false,
         0,
         0,
         0,
         0,
         {{ScrToBmpX, 3, 1}, {ScrToBmpY, 3, 3}, {BmpToScrX, 5, 10}, {BmpToScrY, 5, 5}}},
        {"different zooms centred",
         20,
         20,
         200,
         50,
         true,
         0,
         0,
         30,
         35,
         {{ScrToBmpX, 30, 0},
          {ScrToBmpX, 33, 1},
          {ScrToBmpY, 35, 0},
          {ScrToBmpY, 36, 2},
          {BmpToScrX, 5, 40},
          {BmpToScrY, 4, 37}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewScene s(100, 80, plat::ssNone);
        TVelbrinView& v = *s.View;
        v.SetCenter(c.center);
        s.Image(c.imgW, c.imgH);
        v.SetZoomX(c.zoomX);
        v.SetZoomY(c.zoomY);
        v.SetViewXY(c.viewX, c.viewY);
        ASSERT_EQ(v.ViewX(), c.viewX);
        ASSERT_EQ(v.ViewY(), c.viewY);
        EXPECT_EQ(v.ImageOffsetX(), c.offX);
        EXPECT_EQ(v.ImageOffsetY(), c.offY);
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(::testing::Message() << "direction " << p.dir << " of " << p.in);
            EXPECT_EQ(Convert(v, p.dir, p.in), p.out);
        }
    }
}

TEST(ViewCoordinates, ThePaintedPartFollowsTheQuantisedOrigin) {
    ViewScene s(100, 80, plat::ssNone);
    TVelbrinView& v = *s.View;
    v.SetCenter(false);
    s.Image(50, 40);
    v.SetZoom(400);
    v.SetViewXY(10, 6);
    int32_t xd, yd, wd, hd, xs, ys, ws, hs;
    v.GetRenderRectangles(xd, yd, wd, hd, xs, ys, ws, hs);
    // From origin (8, 4): bitmap columns 2.. and rows 1.., 25 x 20 of them fill 100 x 80.
    EXPECT_EQ(xs, 2);
    EXPECT_EQ(ys, 1);
    EXPECT_EQ(ws, 25);
    EXPECT_EQ(hs, 20);
    EXPECT_EQ(wd, 100);
    EXPECT_EQ(hd, 80);
    EXPECT_EQ(v.QuantizeViewX(10), 8);
    EXPECT_EQ(v.QuantizeViewX(-3), 0);
}

TEST(ViewZoom, OnlyFinitePositiveNewZoomsChangeTheView) {
    ViewScene s(100, 80, plat::ssNone);
    TVelbrinView& v = *s.View;
    s.Image(100, 100);
    std::vector<int32_t> changes;
    v.OnViewChange = [&](plat::TObject*, int32_t c) { changes.push_back(c); };
    for (double bad : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        v.SetZoom(bad);
        v.SetZoomX(bad);
        v.SetZoomY(bad);
    }
    EXPECT_EQ(v.ZoomX(), 100.0);
    EXPECT_EQ(v.ZoomY(), 100.0);
    EXPECT_TRUE(changes.empty());
    v.SetZoom(150);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), 1);
    changes.clear();
    v.SetZoom(150);
    EXPECT_TRUE(changes.empty()) << "the same zoom again raises nothing";
    // SetZoomX keeps the other axis.
    v.SetZoomX(200);
    EXPECT_EQ(v.ZoomX(), 200.0);
    EXPECT_EQ(v.ZoomY(), 150.0);
}

TEST(ViewZoom, ZoomIsCappedSoThatTheScaledImageStaysBounded) {
    ViewScene s(100, 80, plat::ssNone);
    TVelbrinView& v = *s.View;
    s.Image(10000, 10);
    v.SetZoom(1e300);
    // 2^22 pixels across the longer side: 4194304 * 100 / 10000 percent.
    EXPECT_DOUBLE_EQ(v.ZoomX(), 41943.04);
    EXPECT_LE(v.ScaledWidth(), 1 << 22);
    EXPECT_EQ(v.XScr2Bmp(0), v.XScr2Bmp(99)) << "one bitmap column covers the client";
    v.SetViewX(INT32_MAX);
    EXPECT_GT(v.ViewX(), 0);
    int32_t xd, yd, wd, hd, xs, ys, ws, hs;
    v.GetRenderRectangles(xd, yd, wd, hd, xs, ys, ws, hs);
    EXPECT_GE(ws, 0) << "scrolled to its end, the view still paints no negative width";
    s.Image(1, 1);
    v.SetZoom(1e300);
    EXPECT_EQ(v.ZoomX(), vlMaxZoom);
    // An empty bitmap answers 100 for its ideal and fitting zooms, and fitting leaves it alone.
    TVelbrinView empty(nullptr);
    EXPECT_EQ(empty.GetIdealZoom(), 100.0);
    EXPECT_EQ(empty.GetFitValue(), 100.0);
    double fx = 0, fy = 0;
    empty.GetFitValueXY(fx, fy);
    EXPECT_EQ(fx, 100.0);
    EXPECT_EQ(fy, 100.0);
    empty.Fit();
    empty.FitToWidth();
    EXPECT_EQ(empty.ZoomX(), 100.0);
}

TEST(ViewZoom, ZoomKeepsTheCentrePointOrThePointUnderTheMouse) {
    struct Case {
        const char* name;
        int32_t x, y;
        bool center;
        int32_t viewX, viewY;
    };
    // 100 x 100 image in a 100 x 80 view at 100 percent, then ZoomAt 200: the bitmap point under
    // (x, y) is bx = x, by = y. Centre: origin (2bx - 50, 2by - 40); else (2bx - x + 2, 2by - y + 2).
    const Case cases[] = {
        {"under the mouse", 10, 20, false, 12, 22},
        {"to the centre", 60, 50, true, 70, 60},
        {"to the centre, clamped at 0", 10, 10, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewScene s(100, 80, plat::ssNone);
        TVelbrinView& v = *s.View;
        v.SetCenter(false);
        s.Image(100, 100);
        v.ZoomAt(c.x, c.y, 200, c.center);
        EXPECT_EQ(v.ZoomX(), 200.0);
        EXPECT_EQ(v.ViewX(), c.viewX);
        EXPECT_EQ(v.ViewY(), c.viewY);
    }
    // SetZoom keeps the bitmap point at the client centre: (50, 40) at 100 is (100, 80) at 200.
    ViewScene s(100, 80, plat::ssNone);
    s.View->SetCenter(false);
    s.Image(100, 100);
    s.View->SetZoom(200);
    EXPECT_EQ(s.View->ViewX(), 50);
    EXPECT_EQ(s.View->ViewY(), 40);
    EXPECT_EQ(s.View->XScr2Bmp(50), 50);
    EXPECT_EQ(s.View->YScr2Bmp(40), 40);
}

TEST(ViewZoom, DisplayImageRectFillsTheClientWithTheRectangle) {
    struct Case {
        const char* name;
        plat::TRect rect;
        plat::TRect adjusted;
        double zoom;
        int32_t viewX, viewY;
    };
    // A 400 x 400 image in a 200 x 100 view without scroll bars (aspect 2:1).
    const Case cases[] = {
        {"already 2:1", {100, 100, 200, 150}, {100, 100, 200, 150}, 200, 200, 200},
        {"too tall: widened about its centre", {100, 100, 150, 200}, {25, 100, 225, 200}, 100, 25, 100},
        {"too wide: heightened about its centre", {0, 100, 200, 140}, {0, 70, 200, 170}, 100, 0, 70},
        {"corner before the bitmap", {-50, 0, 150, 100}, {0, 0, 200, 100}, 100, 0, 0},
        {"empty", {100, 100, 100, 100}, {100, 100, 100, 100}, 50, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewScene s(200, 100, plat::ssNone);
        TVelbrinView& v = *s.View;
        s.Image(400, 400);
        v.SetZoom(50);
        plat::TRect r;
        v.AdjustRectToAspectRatio(c.rect, r);
        EXPECT_EQ(r.Left, c.adjusted.Left);
        EXPECT_EQ(r.Top, c.adjusted.Top);
        EXPECT_EQ(r.Right, c.adjusted.Right);
        EXPECT_EQ(r.Bottom, c.adjusted.Bottom);
        v.DisplayImageRect(c.rect);
        EXPECT_EQ(v.ZoomX(), c.zoom);
        EXPECT_EQ(v.ViewX(), c.viewX);
        EXPECT_EQ(v.ViewY(), c.viewY);
        EXPECT_EQ(v.PaintLockCount(), 0);
    }
}
