// Measuring: angles, lengths, areas and centroids of objects and of a selection, in pixels and in
// units, and the ruler's scale drawn against its ticks worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/core/vlmask.h"
#include "imaging/core/vlselectionhost.h"
#include "imaging/vector/velbrinvect.h"
#include "imaging/vectorview/vlvectdraw.h"
#include "platform/gdi/bitmap.h"

namespace velbrin {
namespace {

// A selection given as its outline polygons and a mask.
struct Selection : TVLSelectionHost {
    std::vector<plat::TPoint> Points;
    TVLMask Mask;
    TVLMask* SelectionMask() override { return &Mask; }
    bool SelectionExists() override { return !Mask.IsEmpty() || !Points.empty(); }
    const plat::TPoint* GetPolySelArray() override { return Points.empty() ? nullptr : Points.data(); }
    int32_t GetPolySelCount() override { return static_cast<int32_t>(Points.size()); }
};

TEST(VectorMeasure, Angles) {
    struct Case {
        std::array<plat::TPoint, 3> P;
        double Degrees;
    };
    const plat::TPoint unset{VLAnglePointUnset, 0};
    const Case cases[] = {
        {{plat::TPoint{10, 0}, {0, 0}, {0, 10}}, 270},  // turning clockwise on the screen
        {{plat::TPoint{0, 10}, {0, 0}, {10, 0}}, 90},
        {{plat::TPoint{10, 0}, {0, 0}, {10, 10}}, 315},
        {{plat::TPoint{10, 10}, {0, 0}, {10, 0}}, 45},
        {{plat::TPoint{0, 0}, {5, 0}, {10, 0}}, 180},  // collinear, the vertex between: straight
        {{plat::TPoint{0, 0}, {10, 0}, {5, 0}}, 0},    // collinear, both arms the same way
        {{plat::TPoint{0, 0}, {5, 0}, unset}, 0},      // not all set
    };
    TVelbrinVect v;
    for (const Case& c : cases) {
        const int32_t h = v.AddNewObject(vlkANGLE, {}, 0);
        v.GetObj(h)->AnglePoints = c.P;
        EXPECT_NEAR(v.GetAngleValue(h), c.Degrees, 1e-9)
            << c.P[0].X << "," << c.P[0].Y << " " << c.P[2].X << "," << c.P[2].Y;
    }
}

// Lengths, areas and centroids of polylines in pixels and in units; each row's values are worked
// out by hand for the points as given.
TEST(VectorMeasure, PolylinesInPixelsAndUnits) {
    struct Case {
        std::vector<plat::TPoint> Points;
        TVLUnits Unit;
        double Dpi;
        double Len, Area;
        plat::TPoint Centroid;
    };
    const std::vector<plat::TPoint> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<plat::TPoint> squareFromSide{{10, 10}, {0, 10}, {0, 0}, {10, 0}};
    const std::vector<plat::TPoint> triangle{{0, 0}, {30, 0}, {0, 40}};
    const Case cases[] = {
        {square, vluPIXELS, 300, 30, 100, {5, 5}},
        {squareFromSide, vluPIXELS, 300, 30, 100, {5, 5}},
        {square, vluCENTIMETERS, 254, 0.3, 0.01, {5, 5}},  // 1 pixel = 0.01 cm
        {square, vluINCHES, 100, 0.3, 0.01, {5, 5}},
        {square, vluMILLIMETERS, 25.4, 30, 100, {5, 5}},   // 1 pixel = 1 mm
        {triangle, vluPIXELS, 300, 80, 600, {10, 13}},     // centroid (10, 13.33) truncated
        {triangle, vluMETERS, 2.54, 0.8, 0.06, {10, 13}},  // 1 pixel = 1 cm
    };
    for (const Case& c : cases) {
        TVelbrinVect v;
        v.SetDPI(c.Dpi, c.Dpi);
        v.SetMUnit(c.Unit);
        const int32_t h = v.AddNewObject(vlkPOLYLINE, {}, 0);
        v.SetObjPolylinePoints(h, c.Points);
        v.SetObjPolylineClosed(h, true);
        EXPECT_NEAR(v.GetPolylineLen(h), c.Len, 1e-9 * c.Len) << c.Unit << " at " << c.Dpi;
        EXPECT_NEAR(v.GetPolylineArea(h), c.Area, 1e-9 * c.Area) << c.Unit << " at " << c.Dpi;
        EXPECT_EQ(v.GetPolylineCentroid(h), c.Centroid);
    }
    // A moved and stretched polyline is measured where it lies; other kinds measure 0.
    TVelbrinVect v;
    const int32_t h = v.AddNewObject(vlkPOLYLINE, {}, 0);
    v.SetObjPolylinePoints(h, square);
    v.SetObjRect(h, {100, 50, 120, 60});  // 20 x 10
    EXPECT_DOUBLE_EQ(v.GetPolylineArea(h), 200);
    EXPECT_DOUBLE_EQ(v.GetPolylineLen(h), 20 + 10 + 20);
    EXPECT_EQ(v.GetPolylineCentroid(h), (plat::TPoint{110, 55}));
    v.RecalcPolylineBox(h);
    EXPECT_EQ(v.GetObjPolylinePoints(h, 2), (plat::TPoint{120, 60}));
    EXPECT_EQ(v.GetObj(h)->PolyBaseX2 - v.GetObj(h)->PolyBaseX1, 10);
    EXPECT_EQ(v.GetObjRect(h), (plat::TRect{100, 50, 120, 60}));
    const int32_t box = v.AddNewObject(vlkBOX, {0, 0, 9, 9}, 0);
    EXPECT_EQ(v.GetPolylineLen(box), 0);
    EXPECT_EQ(v.GetPolylineArea(box), 0);
    EXPECT_EQ(v.GetPolylineCentroid(box), (plat::TPoint{0, 0}));
}

TEST(VectorMeasure, DiagonalsAndShownValues) {
    TVelbrinVect v;
    const int32_t h = v.AddNewObject(vlkBOX, {0, 0, 2, 3}, 0);  // 3 x 4 pixels
    EXPECT_DOUBLE_EQ(v.GetObjDiagLen(h), 5);
    v.SetDPI(300, 300);
    v.SetMUnit(vluCENTIMETERS);
    EXPECT_NEAR(v.GetObjDiagLen(h), 5 * 2.54 / 300, 1e-12);
    v.SetScale(2);
    EXPECT_NEAR(v.GetObjDiagLen(h), 10 * 2.54 / 300, 1e-12);

    struct Shown {
        double Value;
        int32_t Digits, Precision;
        const char* Text;
    };
    for (const Shown& s : {Shown{std::sqrt(100.0 * 100 + 1), 2, 15, "100.00"},
                           Shown{std::sqrt(98.0 * 98 + 1), 2, 15, "98.01"}, Shown{270, 2, 15, "270.00"},
                           Shown{0.125, 0, 15, "0"}, Shown{1234.5678, 3, 5, "1234.600"}, Shown{-2.5, 1, 15, "-2.5"}}) {
        v.SetFloatDigits(s.Digits);
        v.SetFloatPrecision(s.Precision);
        EXPECT_EQ(v.FormatMeasure(s.Value), s.Text) << s.Value;
    }
}

TEST(VectorMeasure, SelectionOutlinesAndMasks) {
    TVelbrinVect v;
    Selection sel;
    // A square of side 10 and a 3-4-5 triangle, as two outlines.
    sel.Points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {VLPolygonBreak, 0}, {20, 0}, {24, 0}, {24, 3}};
    EXPECT_DOUBLE_EQ(v.GetSelectionLen(sel, false, nullptr), 40 + 4 + 3 + 5);
    const plat::TPoint mouse{24, 13};
    EXPECT_DOUBLE_EQ(v.GetSelectionLen(sel, true, &mouse), 40 + 4 + 3 + 10);  // still drawing: to the mouse
    EXPECT_DOUBLE_EQ(v.GetSelectionArea(sel), 100 + 6);
    EXPECT_EQ(v.GetSelectionCentroid(sel), (plat::TPoint{5, 5}));  // of the first outline
    v.SetDPI(254, 254);
    v.SetMUnit(vluCENTIMETERS);
    EXPECT_NEAR(v.GetSelectionArea(sel), 106 * 0.0001, 1e-12);
    EXPECT_NEAR(v.GetSelectionLen(sel, false, nullptr), 52 * 0.01, 1e-12);

    // Without an outline: the mask's 1-bit pixels.
    sel.Points.clear();
    sel.Mask.AllocateBits(20, 20, 1);
    for (int32_t y = 4; y <= 6; ++y)
        for (int32_t x = 2; x <= 5; ++x) sel.Mask.SetPixel(x, y, 1);
    EXPECT_NEAR(v.GetSelectionArea(sel), 12 * 0.0001, 1e-12);
    EXPECT_EQ(v.GetSelectionCentroid(sel), (plat::TPoint{4, 6}));  // mean (3.5, 5) + 1, halves to even
    EXPECT_EQ(v.GetSelectionLen(sel, false, nullptr), 0);
}

// The length a quoting ruler shows: the ends' distance with one pixel more on each side's count,
// as the rectangle's width and height, the same at any zoom.
TEST(VectorMeasure, QuotedLengths) {
    struct Case {
        plat::TRect Ends;  // client points
        double Zoom;       // client pixels per bitmap pixel
        TVLUnits Unit;
        const char* Text;
    };
    const Case cases[] = {
        {{0, 0, 99, 0}, 1, vluPIXELS, "100.00 pixels"},   // sqrt(100^2 + 1^2)
        {{99, 0, 0, 0}, 1, vluPIXELS, "98.01 pixels"},    // sqrt(98^2 + 1^2)
        {{0, 0, 198, 0}, 2, vluPIXELS, "100.00 pixels"},  // zoomed or smoothed: the same
        {{0, 0, 0, 299}, 1, vluCENTIMETERS, "7.62 cm"},   // 300 pixels at 100 dpi
        {{0, 0, 29, 39}, 1, vluINCHES, "0.50 inches"},    // 30 x 40 pixels
    };
    TVelbrinVect v;
    v.SetDPI(100, 100);
    TVLVectDrawer drawer(v, nullptr);
    for (const Case& c : cases)
        EXPECT_EQ(
            drawer.QuoteText(c.Ends.Left, c.Ends.Top, c.Ends.Right, c.Ends.Bottom, c.Unit, 1 / c.Zoom, 1 / c.Zoom),
            c.Text);
}

// The ruler's scale in inches at 100 dots per inch: a tick every 10 pixels (a tenth), longer ones
// every 50, the longest every 100, from the start towards the end whichever way the ruler runs.
TEST(VectorMeasure, RulerTicks) {
    struct Case {
        plat::TRect Ends;
        bool Horizontal;
    };
    // (The last runs a hundred kilometres past the canvas: only what shows is drawn.)
    for (const Case& c : {Case{{0, 50, 300, 50}, true}, Case{{300, 50, 0, 50}, true}, Case{{50, 0, 50, 300}, false},
                          Case{{0, 50, 400000000, 50}, true}}) {
        TVelbrinVect v;
        v.SetDPI(100, 100);
        TVLVectDrawer drawer(v, nullptr);
        const int32_t h = v.AddNewObject(vlkRULER, c.Ends, plat::clBlack);
        v.SetObjRulerType(h, vlrtRULER);
        v.SetObjRulerUnit(h, vluINCHES);
        plat::TBitmap b;
        b.SetPixelFormat(plat::pf24bit);
        b.SetSize(320, 360);
        for (int32_t y = 0; y < b.Height(); ++y) std::fill_n(b.ScanLine(y), b.BytesPerLine(), 0xFF);
        drawer.DrawObjectAll(true, b, false, -1);
        // Half-lengths 6, 8 and 12: a tick from +L down to -L + 1 (the line leaves out its end).
        auto black = [&](int32_t Along, int32_t Across) {
            const int32_t x = c.Horizontal ? Along : 50 + Across, y = c.Horizontal ? 50 + Across : Along;
            const uint8_t* p = b.ScanLine(y) + ptrdiff_t(3) * x;
            return p[0] == 0 && p[1] == 0 && p[2] == 0;
        };
        const int32_t start = c.Ends.Left > c.Ends.Right ? c.Ends.Left : 0, dir = start == 0 ? 1 : -1;
        for (int32_t k = 0; k <= 30; ++k) {
            const int32_t at = start + dir * 10 * k;
            const int32_t across = 1;  // the side the ticks' +L end lies on (down, or right)
            EXPECT_TRUE(black(at, across * 5)) << "tick " << k;
            EXPECT_EQ(black(at, across * 7), k % 5 == 0) << "tick " << k;
            EXPECT_EQ(black(at, across * 11), k % 10 == 0) << "tick " << k;
            if (k < 30) {
                EXPECT_FALSE(black(at + dir * 5, across * 5)) << "between ticks " << k;
            }
        }
        const TVLVDrawn* d = drawer.Drawn(h);
        ASSERT_NE(d, nullptr);
        // The labels widen the extent beyond the ticks.
        EXPECT_LE(c.Horizontal ? d->DrawnRect.Top : d->DrawnRect.Left, 50 - 12);
    }
}

}  // namespace
}  // namespace velbrin
