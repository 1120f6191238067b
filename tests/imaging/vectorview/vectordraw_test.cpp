// Drawing vector objects: each kind on a small canvas against shapes worked out by hand, the
// render path's transparency and shadow, and the vector view painting objects over its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/vectorview/velbrinvectview.h"
#include "imaging/vectorview/vlvectdraw.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/colors.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "tests/imaging/vectorview/shownvectview.h"

namespace velbrin {
namespace {

// The default fill of a Canvas and the default background of Painted share this value, so white
// paint on a default canvas counts as not painted.
constexpr plat::TColor kWhite = plat::RGB(255, 255, 255);

// Tests read and write pixels through the raw scan lines rather than the drawing canvas, so what
// they check doesn't depend on the drawing code under test. At and Set don't check their
// coordinates: callers must stay inside the bitmap.
struct Canvas {
    plat::TBitmap Bitmap;
    Canvas(int32_t W, int32_t H, plat::TColor Fill = kWhite) {
        // At and Set step three bytes per pixel, so the format has to be 24 bits before they touch
        // a scan line.
        Bitmap.SetPixelFormat(plat::pf24bit);
        Bitmap.SetSize(W, H);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) Set(x, y, Fill);
    }
    plat::TColor At(int32_t X, int32_t Y) {
        // The bytes of a pixel lie blue, green, red, so the offset is 3 * X and the red part comes
        // from p[2].
        const uint8_t* p = Bitmap.ScanLine(Y) + ptrdiff_t(3) * X;
        return plat::RGB(p[2], p[1], p[0]);
    }
    void Set(int32_t X, int32_t Y, plat::TColor C) {
        uint8_t* p = Bitmap.ScanLine(Y) + ptrdiff_t(3) * X;
        p[0] = plat::GetBValue(C), p[1] = plat::GetGValue(C), p[2] = plat::GetRValue(C);
    }
    // The pixels that are not Back.
    std::set<std::pair<int32_t, int32_t>> Painted(plat::TColor Back = kWhite) {
        // The set orders pixels by x, then y, whatever order they are found in, so two results
        // compare equal exactly when the same pixels are painted. Their colours play no part in
        // that.
        std::set<std::pair<int32_t, int32_t>> s;
        for (int32_t y = 0; y < Bitmap.Height(); ++y)
            for (int32_t x = 0; x < Bitmap.Width(); ++x)
                if (At(x, y) != Back) s.insert({x, y});
        return s;
    }
};

// A scene of one object drawn in bitmap coordinates.
struct OneObject {
    // Drawer is constructed from Objects, and members are built in the order of declaration, so
    // Objects has to stay above it.
    TVelbrinVect Objects;
    TVLVectDrawer Drawer{Objects, nullptr};
    // The handle from AddNewObject. Tests pass it to the setters before drawing, and to
    // Drawer.Drawn afterwards for the recorded extent.
    int32_t H;
    OneObject(TVLVObjectKind Kind, plat::TRect Rect, plat::TColor Pen) { H = Objects.AddNewObject(Kind, Rect, Pen); }
    // Draws without smoothing, which is the third argument of DrawObjectAll. Tests that want
    // smoothed output call DrawObjectAll themselves with true there.
    void Draw(Canvas& C) { Drawer.DrawObjectAll(true, C.Bitmap, false, -1); }
};

TEST(VectorDraw, LinesPaintBothEnds) {
    struct Case {
        plat::TRect Line;
        std::vector<std::pair<int32_t, int32_t>> Pixels;
    };
    // The second case is the first with its ends swapped: it must give the same five pixels, so
    // neither end may be dropped whichever way the line runs.
    const Case cases[] = {
        {{2, 3, 6, 3}, {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}},
        {{6, 3, 2, 3}, {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}},
        {{1, 1, 4, 4}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {{5, 0, 5, 3}, {{5, 0}, {5, 1}, {5, 2}, {5, 3}}},
    };
    for (const Case& c : cases) {
        Canvas canvas(10, 8);
        OneObject o(vlkLINE, c.Line, plat::clBlack);
        o.Draw(canvas);
        // Comparing whole sets catches stray pixels as well as missing ones.
        EXPECT_EQ(canvas.Painted(), std::set(c.Pixels.begin(), c.Pixels.end()))
            << c.Line.Left << "," << c.Line.Top << "-" << c.Line.Right << "," << c.Line.Bottom;
        const TVLVDrawn* d = o.Drawer.Drawn(o.H);
        ASSERT_NE(d, nullptr);
        // The extent is sorted and includes both ends: the line from (6, 3) to (2, 3) is recorded
        // as 2, 3, 6, 3.
        EXPECT_EQ(d->DrawnRect,
                  (plat::TRect{std::min(c.Line.Left, c.Line.Right), std::min(c.Line.Top, c.Line.Bottom),
                               std::max(c.Line.Left, c.Line.Right), std::max(c.Line.Top, c.Line.Bottom)}));
    }
}

TEST(VectorDraw, FilledBoxOutlineAndInterior) {
    Canvas c(12, 10);
    // Both corners belong to the box: 2, 2 to 8, 6 covers 7 x 5 pixels, with the outline on
    // columns 2 and 8 and rows 2 and 6.
    OneObject o(vlkBOX, {2, 2, 8, 6}, plat::clRed);
    o.Objects.SetObjBrushStyle(o.H, bsSolid);
    o.Objects.SetObjBrushColor(o.H, plat::clBlue);
    o.Draw(c);
    // The loop takes in the whole canvas, so paint spilling outside the box fails the test too.
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 12; ++x) {
            const bool inside = x >= 2 && x <= 8 && y >= 2 && y <= 6;
            const bool edge = inside && (x == 2 || x == 8 || y == 2 || y == 6);
            const plat::TColor want = edge ? plat::clRed : inside ? plat::clBlue : kWhite;
            EXPECT_EQ(c.At(x, y), want) << x << "," << y;
        }
}

TEST(VectorDraw, EllipseStaysInItsBoundsAndTouchesEachSide) {
    Canvas c(16, 12);
    OneObject o(vlkELLIPSE, {2, 2, 12, 8}, plat::clBlack);
    o.Objects.SetObjBrushStyle(o.H, bsSolid);
    o.Objects.SetObjBrushColor(o.H, plat::clLime);
    o.Draw(c);
    // The starting values lie beyond the 16 x 12 canvas on the wrong side, so the first painted
    // pixel replaces them, and an ellipse that draws nothing fails the comparison below.
    int32_t l = 99, t = 99, r = -1, b = -1;
    for (const auto& [x, y] : c.Painted())
        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
    EXPECT_EQ((plat::TRect{l, t, r, b}), (plat::TRect{2, 2, 12, 8}));
    EXPECT_EQ(c.At(7, 5), plat::clLime);  // the centre is filled
    // The corners of the bounding box lie outside the curve, which tells an ellipse from a filled
    // box with the same extent.
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{12, 2}, std::pair{2, 8}, std::pair{12, 8}})
        EXPECT_EQ(c.At(x, y), kWhite) << "corner " << x << "," << y;
}

TEST(VectorDraw, ArrowHeads) {
    struct Case {
        // TX, TY is the line's end that carries the head, and OX, OY is its other end, which gives
        // the direction.
        int32_t TX, TY, OX, OY;
        TVLShape Shape;
        // The two base corners come first and the tip last, and the comparison depends on that
        // order. An out arrow has its tip on the line's end and its base 20 back along the line;
        // an in arrow has its base on the end and its tip 20 along the line.
        std::array<plat::TPoint, 3> Want;
    };
    const Case cases[] = {
        {100, 0, 0, 0, vlsOUTARROW, {plat::TPoint{80, 5}, {80, -5}, {100, 0}}},
        {0, 0, 100, 0, vlsINARROW, {plat::TPoint{0, 5}, {0, -5}, {20, 0}}},
        {0, 0, 0, 100, vlsOUTARROW, {plat::TPoint{5, 20}, {-5, 20}, {0, 0}}},
        // Along a diagonal the offsets are truncated: 20 / sqrt(2) = 14.14, 5 / sqrt(2) = 3.54.
        {0, 0, 50, 50, vlsOUTARROW, {plat::TPoint{11, 17}, {17, 11}, {0, 0}}},
    };
    for (const Case& c : cases) {
        std::array<plat::TPoint, 3> got;
        // The head is 10 wide and 20 long, so the base corners lie 5 to either side of the line.
        // On the diagonal the offsets lose their fractions before they are combined: 14 - 3 = 11
        // and 14 + 3 = 17. Truncating the sum instead would turn 14.14 - 3.54 = 10.6 into 10.
        ASSERT_TRUE(TVLVectDrawer::LineShapeTriangle(c.TX, c.TY, c.OX, c.OY, c.Shape, 10, 20, got));
        EXPECT_EQ(got, c.Want) << c.TX << "," << c.TY << " shape " << int(c.Shape);
    }
    std::array<plat::TPoint, 3> none;
    // Without a shape there is no triangle, and the false result tells the caller so.
    EXPECT_FALSE(TVLVectDrawer::LineShapeTriangle(0, 0, 9, 0, vlsNONE, 10, 20, none));

    // Drawn: the head's tip and base corners are painted and widen the drawn extent.
    Canvas c(40, 20);
    // With width 8 and height 10 the head at (30, 10) has its base at x = 30 - 10 = 20 and its
    // corners at y = 10 - 4 = 6 and 10 + 4 = 14. The extent therefore grows from the single row 10
    // to rows 6 to 14.
    OneObject o(vlkLINE, {2, 10, 30, 10}, plat::clBlack);
    o.Objects.SetObjEndShape(o.H, vlsOUTARROW);
    o.Objects.SetObjShapeWidth(o.H, 8);
    o.Objects.SetObjShapeHeight(o.H, 10);
    o.Draw(c);
    EXPECT_EQ(c.At(30, 10), plat::clBlack);
    EXPECT_EQ(c.At(20, 6), plat::clBlack);
    EXPECT_EQ(c.At(20, 14), plat::clBlack);
    EXPECT_EQ(o.Drawer.Drawn(o.H)->DrawnRect, (plat::TRect{2, 6, 30, 14}));
}

TEST(VectorDraw, TextStaysInsideItsBox) {
    Canvas c(80, 40);
    OneObject o(vlkTEXT, {5, 5, 60, 30}, plat::clBlack);
    o.Objects.SetObjText(o.H, "Hi\nthere");
    o.Draw(c);
    const auto painted = c.Painted();
    // Without this check a text that draws nothing would pass the loop below, which looks at
    // painted pixels only.
    ASSERT_GT(painted.size(), 10u);
    int32_t t = 99, b = -1;
    for (const auto& [x, y] : painted) {
        EXPECT_TRUE(x >= 5 && x <= 60 && y >= 5 && y <= 30) << x << "," << y;
        t = std::min(t, y), b = std::max(b, y);
    }
    // One line of 13 rows gives a difference of 12 at most, so a larger span shows that the line
    // break started a second row of text.
    EXPECT_GT(b - t, 13) << "two lines of a 13-pixel font";
}

TEST(VectorDraw, BitmapObjectStretchedAndPlaceholder) {
    Canvas c(12, 12);
    // Both corners count, so the target is 4 x 4 pixels and the 2 x 2 picture is doubled in each
    // direction.
    OneObject o(vlkBITMAP, {4, 4, 7, 7}, plat::clBlack);
    TVLBitmap pic(2, 2, vl24RGB);
    pic.SetPixels_vl24RGB(0, 0, TRGB{0, 0, 255});
    pic.SetPixels_vl24RGB(1, 0, TRGB{0, 255, 0});
    pic.SetPixels_vl24RGB(0, 1, TRGB{255, 0, 0});
    pic.SetPixels_vl24RGB(1, 1, TRGB{0, 0, 0});
    o.Objects.SetObjBitmap(o.H, &pic);
    o.Draw(c);
    // Each source pixel covers a 2 x 2 block (TRGB is blue, green, red).
    const plat::TColor blocks[2][2] = {{plat::clRed, plat::clLime}, {plat::clBlue, plat::clBlack}};
    // The loop starts and ends one pixel outside the target, so a picture stretched too far shows
    // up as a coloured pixel where white is wanted.
    for (int32_t y = 3; y <= 8; ++y)
        for (int32_t x = 3; x <= 8; ++x) {
            const bool inside = x >= 4 && x <= 7 && y >= 4 && y <= 7;
            // The division maps target to source pixels: x = 4 and 5 give column 0, x = 6 and 7
            // give column 1. Outside the target the table is not read.
            EXPECT_EQ(c.At(x, y), inside ? blocks[(y - 4) / 2][(x - 4) / 2] : kWhite) << x << "," << y;
        }

    // Without a picture: the rectangle crossed in the pen colour.
    Canvas d(12, 12);
    OneObject p(vlkBITMAP, {1, 1, 9, 9}, plat::clRed);
    p.Objects.SetObjBitmap(p.H, nullptr);
    p.Draw(d);
    // The index walks along the edges and both diagonals at once: 10 - i mirrors i within 1 to 9,
    // so i = 3 checks (3, 3) and (7, 3).
    for (int32_t i = 1; i <= 9; ++i) {
        EXPECT_EQ(d.At(i, 1), plat::clRed) << i;
        EXPECT_EQ(d.At(1, i), plat::clRed) << i;
        EXPECT_EQ(d.At(i, 9), plat::clRed) << i;
        EXPECT_EQ(d.At(i, i), plat::clRed) << i;
        EXPECT_EQ(d.At(10 - i, i), plat::clRed) << i;
    }
    // In row 3 the diagonals pass at x = 3 and x = 7, so (5, 3) lies between them and shows that
    // the placeholder is not filled.
    EXPECT_EQ(d.At(5, 3), kWhite);
}

TEST(VectorDraw, ArcRunsCounterClockwiseFromStartToEnd) {
    // A quarter from 0 (right) to pi / 2, which on the screen lies below the centre: counter-
    // clockwise from the right point runs over the top and the left to the bottom.
    Canvas c(24, 24);
    OneObject o(vlkARC, {2, 2, 20, 20}, plat::clBlack);
    o.Objects.SetObjArcStartingAngle(o.H, 0);
    o.Objects.SetObjArcEndingAngle(o.H, std::numbers::pi / 2);
    o.Draw(c);
    // Looks at the 3 x 3 block round a point, because rounding may put the curve one pixel to
    // either side. The point must lie at least one pixel inside the canvas, as At reads without a
    // check.
    auto near = [&](int32_t X, int32_t Y) {
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
                if (c.At(X + dx, Y + dy) == plat::clBlack) return true;
        return false;
    };
    EXPECT_TRUE(near(11, 2)) << "top";
    EXPECT_TRUE(near(2, 11)) << "left";
    // The circle has its centre at (11, 11) and radius 9, so at 45 degrees it would pass 9 * 0.71
    // = 6.4 further right and down, close to (17, 17).
    EXPECT_FALSE(near(17, 17)) << "the quarter between the end points is left out";
}

// Angles a whole number of turns apart draw the whole outline, as the start angle for both ends does,
// directly, through the render buffer and smoothed, whether the drawn sides are odd or even. The
// ends were once computed apart: sin(2 * pi) lies a hair below zero, so with an even height the
// end landed a pixel above the start and left a span of a degree that drew nothing.
TEST(VectorDraw, ArcOfAFullTurnDrawsTheWholeOutline) {
    const double pi = std::numbers::pi;
    // The pairs cover a turn forwards, a turn backwards, one centred on zero, two turns, and one
    // starting at an angle that lies on no axis.
    const std::pair<double, double> turns[] = {{0, 2 * pi}, {2 * pi, 0}, {-pi, pi}, {0, 4 * pi}, {1.25, 1.25 + 2 * pi}};
    // Drawn sizes of 46 x 27, 46 x 26, 47 x 26, 9 x 7 and 5 x 37 pixels.
    const plat::TRect boxes[] = {{5, 5, 50, 30}, {5, 5, 50, 31}, {5, 5, 51, 31}, {2, 3, 10, 9}, {10, 4, 14, 40}};
    // Rendered and Smoothed both go through the render buffer, and Smoothed also asks for
    // antialiasing.
    enum Path { Plain, Rendered, Smoothed };
    // A new canvas and object for each call keep one drawing from affecting the next. What comes
    // back is the set of painted pixels, so the comparison is of shape, not of colour.
    auto draw = [](const plat::TRect& Box, double Start, double End, int32_t Pen, Path How) {
        Canvas c(60, 44);
        OneObject o(vlkARC, Box, plat::clBlack);
        // With a clear brush the painted pixels come from the outline alone.
        o.Objects.SetObjBrushStyle(o.H, bsClear);
        o.Objects.SetObjPenWidth(o.H, Pen);
        o.Objects.SetObjArcStartingAngle(o.H, Start);
        o.Objects.SetObjArcEndingAngle(o.H, End);
        o.Drawer.ObjGraphicRender = How != Plain;
        o.Drawer.DrawObjectAll(true, c.Bitmap, How == Smoothed, -1);
        return c.Painted();
    };
    for (const plat::TRect& box : boxes)
        for (const int32_t pen : {1, 3})
            for (const Path how : {Plain, Rendered, Smoothed})
                for (const auto& [start, end] : turns) {
                    SCOPED_TRACE(testing::Message()
                                 << box.Left << "," << box.Top << "-" << box.Right << "," << box.Bottom << " from "
                                 << start << " to " << end << ", pen " << pen << ", path " << how);
                    // The reference is drawn with the same box, pen and path, and with the start
                    // angle at both ends, which stands for the whole outline. Its own extent is
                    // checked first, since two equally wrong drawings would otherwise compare
                    // equal.
                    const auto whole = draw(box, start, start, pen, how);
                    // The whole outline touches all four sides of its box.
                    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
                    for (const auto& [x, y] : whole) {
                        left = std::min(left, x), top = std::min(top, y);
                        right = std::max(right, x), bottom = std::max(bottom, y);
                    }
                    // Half the pen may lie outside the box, and one pixel more is allowed for
                    // rounding: 1 for a pen of 1, 2 for a pen of 3.
                    const int32_t slack = pen / 2 + 1;
                    EXPECT_TRUE(std::abs(left - box.Left) <= slack && std::abs(top - box.Top) <= slack &&
                                std::abs(right - box.Right) <= slack && std::abs(bottom - box.Bottom) <= slack)
                        << "drawn in " << left << "," << top << "-" << right << "," << bottom;
                    EXPECT_EQ(draw(box, start, end, pen, how), whole);
                }
}

TEST(VectorDraw, PolylineDrawsItsPlacedPoints) {
    Canvas c(30, 30);
    OneObject o(vlkPOLYLINE, {}, plat::clBlack);
    // The points go in before the rectangle. Their own extent is 10 x 6, and the rectangle set
    // next is 20 x 12, so distances from (2, 2) double: (12, 8) becomes (2 + 20, 2 + 12) = (22,
    // 14).
    o.Objects.SetObjPolylinePoints(o.H, {{2, 2}, {12, 2}, {12, 8}});
    o.Objects.SetObjRect(o.H, {2, 2, 22, 14});  // twice as large: the points follow
    o.Draw(c);
    const TVLVDrawn* d = o.Drawer.Drawn(o.H);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->DrawnPoints, (std::vector<plat::TPoint>{{2, 2}, {22, 2}, {22, 14}}));
    // These are the middles of the two enlarged legs. The white pixel at (12, 8) is where the last
    // point lay before the enlargement.
    EXPECT_EQ(c.At(12, 2), plat::clBlack);
    EXPECT_EQ(c.At(22, 8), plat::clBlack);
    EXPECT_EQ(c.At(12, 8), kWhite);
}

TEST(VectorDraw, InvisibleObjectsResetTheirExtent) {
    Canvas c(10, 10);
    OneObject o(vlkBOX, {1, 1, 5, 5}, plat::clBlack);
    o.Draw(c);
    EXPECT_EQ(o.Drawer.Drawn(o.H)->DrawnRect, (plat::TRect{1, 1, 5, 5}));
    // Clears the visible bit alone and leaves the other style bits set, so the change in drawing
    // comes from that bit.
    o.Objects.SetObjStyle(o.H, vlvsAll & ~vlvsVisible);
    Canvas d(10, 10);
    EXPECT_FALSE(o.Drawer.DrawObject(o.H, d.Bitmap, false, false, nullptr, 1, false));
    // The extent is turned inside out, with left and top far above right and bottom. It holds no
    // point, and taking the minimum and maximum with a real point replaces its sides.
    EXPECT_EQ(o.Drawer.Drawn(o.H)->DrawnRect, (plat::TRect{2000000000, 2000000000, -2000000000, -2000000000}));
    EXPECT_TRUE(d.Painted().empty());
    // The switch for all objects overrides the style of the single one: the box gets its visible
    // bit back and still isn't drawn.
    o.Objects.SetAllObjectsHidden(true);
    o.Objects.SetObjStyle(o.H, vlvsAll);
    o.Draw(d);
    EXPECT_TRUE(d.Painted().empty());
}

// The events before and after each object: a handler that handles the drawing replaces it, and
// what it covers counts as drawn.
TEST(VectorDraw, EventsAroundEachObject) {
    Canvas c(20, 20);
    OneObject o(vlkBOX, {2, 2, 8, 8}, plat::clBlack);
    const int32_t second = o.Objects.AddNewObject(vlkLINE, {10, 10, 15, 10}, plat::clBlack);
    std::vector<std::pair<int32_t, bool>> calls;  // handle, before
    o.Drawer.OnBeforeDrawObject = [&](plat::TObject*, int32_t H, plat::TBitmap& Dest, const plat::TRect& R, bool Alpha,
                                      bool& Handled) {
        calls.emplace_back(H, true);
        EXPECT_FALSE(Alpha);
        // The first object alone is handled here. Its single red pixel stands in for the box,
        // while the line leaves Handled as it was and is drawn as usual.
        if (H == o.H) {
            Handled = true;
            dynamic_cast<plat::TPaintCanvas*>(Dest.Canvas())->SetPixels(R.Left, R.Top, plat::clRed);
        }
    };
    o.Drawer.OnAfterDrawObject = [&](plat::TObject*, int32_t H, plat::TBitmap&, const plat::TRect&, bool, bool&) {
        calls.emplace_back(H, false);
    };
    o.Draw(c);
    // The after event also comes for the object whose drawing was handled, and both events of one
    // object come before those of the next.
    EXPECT_EQ(calls,
              (std::vector<std::pair<int32_t, bool>>{{o.H, true}, {o.H, false}, {second, true}, {second, false}}));
    EXPECT_EQ(c.Painted().count({2, 2}), 1u);
    EXPECT_EQ(c.At(2, 2), plat::clRed);
    EXPECT_EQ(c.At(8, 5), kWhite) << "the handled box is not drawn";
    EXPECT_EQ(c.At(12, 10), plat::clBlack);
    // The handler painted one pixel, yet the whole rectangle of the box is recorded as drawn.
    EXPECT_EQ(o.Drawer.Drawn(o.H)->DrawnRect, (plat::TRect{2, 2, 8, 8}));
}

// The point markers of the one selected polyline: a red disc round each drawn point.
TEST(VectorDraw, PolylinePointMarkers) {
    Canvas c(40, 30);
    OneObject o(vlkPOLYLINE, {}, plat::clBlack);
    o.Objects.SetObjPolylinePoints(o.H, {{5, 5}, {30, 5}, {30, 20}});
    o.Draw(c);
    auto* canvas = dynamic_cast<plat::TPaintCanvas*>(c.Bitmap.Canvas());
    // The first call comes before the selection, so the two checks after it must find no marker.
    o.Drawer.DrawPolylinePoints(*canvas);
    EXPECT_EQ(c.At(20, 12), kWhite) << "nothing while not selected";
    // The pixel below the first point lies off the black line, so red there could come only from a
    // marker.
    EXPECT_NE(c.At(5, 6), plat::clRed);
    o.Objects.AddSelObject(o.H);
    o.Drawer.DrawPolylinePoints(*canvas);
    for (const plat::TPoint p : {plat::TPoint{5, 5}, {30, 5}, {30, 20}}) {
        // For the second point this pixel also lies on the vertical leg, so red shows the disc
        // painted over the black line.
        EXPECT_EQ(c.At(p.X, p.Y + 1), plat::clRed) << p.X << "," << p.Y;
        // Four pixels right and down is about 5.7 from the point, beyond the edge of the disc.
        EXPECT_EQ(c.At(p.X + 4, p.Y + 4), kWhite) << p.X << "," << p.Y;
    }
}

TEST(VectorDraw, PenWidthFollowsTheZoom) {
    TVelbrinVect v;
    TVLVectDrawer drawer(v, nullptr);
    // The object is filled in by hand and passed straight to AdjustCoords; it is never added to v.
    TVLVObject line;
    line.Kind = vlkLINE;
    struct Case {
        int32_t Pen;
        double Zoom;
        bool ZoomWidth;
        int32_t Want;
    };
    // The products 0.5, 2.5 and 1.5 become 1, 3 and 2, so a half goes up and a pen of 1 does not
    // vanish at half size. The last case has the zooming of widths switched off and keeps its 3.
    for (const Case& c : {Case{1, 0.5, true, 1}, Case{1, 2.5, true, 3}, Case{2, 1.0, true, 2}, Case{3, 0.5, true, 2},
                          Case{3, 2.5, false, 3}}) {
        line.PenWidth = c.Pen;
        drawer.ZoomObjectsWidth = c.ZoomWidth;
        int32_t x1 = 0, y1 = 0, x2 = 9, y2 = 9;
        EXPECT_EQ(drawer.AdjustCoords(line, x1, y1, x2, y2, 10, 10, c.Zoom, c.Zoom), c.Want)
            << c.Pen << " at " << c.Zoom;
    }
}

TEST(VectorDraw, BoxHighlightKeepsWhatTheBrushKeeps) {
    struct Case {
        plat::TColor Brush, Want;
    };
    const plat::TColor picture = plat::RGB(200, 150, 100);
    // The highlight combines brush and picture bit by bit with AND. White keeps the picture,
    // yellow clears its blue, and the mixed brush gives 200 & 0x0F = 8 and 150 & 0xF0 = 144, with
    // 100 left as it is.
    for (const Case& c : {Case{kWhite, picture}, Case{plat::clYellow, plat::RGB(200, 150, 0)},
                          Case{plat::RGB(0x0F, 0xF0, 0xFF), plat::RGB(200 & 0x0F, 150 & 0xF0, 100)}}) {
        Canvas canvas(8, 8, picture);
        OneObject o(vlkBOX, {1, 1, 5, 5}, plat::clBlack);
        // A wide pen is set first so that the last check can show the highlight bringing it back
        // to 1.
        o.Objects.SetObjPenWidth(o.H, 4);
        o.Objects.SetObjBoxHighLight(o.H, true);
        o.Objects.SetObjBrushColor(o.H, c.Brush);
        o.Draw(canvas);
        EXPECT_EQ(canvas.At(1, 1), c.Want);
        EXPECT_EQ(canvas.At(5, 5), c.Want);
        EXPECT_EQ(canvas.At(6, 6), picture);  // no outline
        EXPECT_EQ(o.Objects.GetObjPenWidth(o.H), 1);
    }
}

// The render path: each object blended with its transparency, optionally with a shadow.
TEST(VectorDraw, RenderedTransparencyAndShadow) {
    struct Case {
        // A higher value covers more: 255 hides the white below, 0 leaves it untouched, and 128
        // gives about 255 - 128 = 127 in green and blue.
        int32_t Transparency;
        int32_t WantGreen;  // of a red box over white, inside
    };
    for (const Case& c : {Case{255, 0}, Case{128, 127}, Case{0, 255}}) {
        Canvas canvas(30, 30);
        OneObject o(vlkBOX, {5, 5, 15, 15}, plat::clRed);
        o.Objects.SetObjBrushStyle(o.H, bsSolid);
        o.Objects.SetObjBrushColor(o.H, plat::clRed);
        o.Objects.SetObjTransparency(o.H, c.Transparency);
        o.Drawer.ObjGraphicRender = true;
        o.Draw(canvas);
        const plat::TColor in = canvas.At(10, 10);
        // Red is 255 in both the box and the background, so it stays full at each setting, and
        // only green and blue show the blending.
        EXPECT_EQ(plat::GetRValue(in), 255) << c.Transparency;
        EXPECT_NEAR(plat::GetGValue(in), c.WantGreen, 2) << c.Transparency;
        EXPECT_NEAR(plat::GetBValue(in), c.WantGreen, 2) << c.Transparency;
        EXPECT_EQ(canvas.At(20, 20), kWhite);
    }
    // A shadow falls on the side of its offset only.
    Canvas canvas(40, 40);
    OneObject o(vlkBOX, {5, 5, 15, 15}, plat::clBlue);
    o.Objects.SetObjBrushStyle(o.H, bsSolid);
    o.Objects.SetObjBrushColor(o.H, plat::clBlue);
    // GetObjSoftShadow gives a pointer to the object's own settings, so the assignments below
    // change the object without a setter.
    TVLVSoftShadow* s = o.Objects.GetObjSoftShadow(o.H);
    s->Enabled = true;
    s->Radius = 2;
    s->OffsetX = 4;
    s->OffsetY = 4;
    o.Drawer.ObjGraphicRender = true;
    o.Draw(canvas);
    EXPECT_EQ(canvas.At(10, 10), plat::clBlue);
    // Moved by 4, the box's 5 to 15 becomes 9 to 19, so (18, 18) lies in the shadow but outside
    // the box itself.
    const plat::TColor below = canvas.At(18, 18);
    EXPECT_LT(plat::GetRValue(below), 200) << "shadow below and right of the box";
    // The box is blue, so equal red and blue here mean that the shadow doesn't take over the box's
    // colour.
    EXPECT_EQ(plat::GetRValue(below), plat::GetBValue(below)) << "a grey shadow";
    EXPECT_EQ(canvas.At(2, 2), kWhite) << "nothing above and left";
    EXPECT_EQ(canvas.At(35, 35), kWhite) << "nothing far away";
}

TEST(VectorDraw, AntialiasedRenderSmoothsEdgesOnly) {
    Canvas sharp(30, 30), smooth(30, 30);
    // Both lines go through the render buffer and differ only in the smoothing flag, so grey
    // pixels in one of them come from the smoothing.
    for (Canvas* c : {&sharp, &smooth}) {
        OneObject o(vlkLINE, {2, 2, 27, 12}, plat::clBlack);
        o.Drawer.ObjGraphicRender = true;
        o.Drawer.DrawObjectAll(true, c->Bitmap, c == &smooth, -1);
    }
    // Painted already leaves out white, so what is counted is neither background nor full black.
    auto greys = [](Canvas& c) {
        int n = 0;
        for (const auto& [x, y] : c.Painted()) n += c.At(x, y) != plat::clBlack;
        return n;
    };
    EXPECT_EQ(greys(sharp), 0);
    EXPECT_GT(greys(smooth), 5);
}

// With a clear brush every kind draws through the render buffer what it draws directly: the
// same pixels change, each to within one of its colour (the blend adds floor(255 * (v - d) / 256),
// one short of v), and smoothed no more than a twentieth of them stays as it was. A memo's
// alpha pass once left its text, its character cells and a border of any colour but white out,
// so through the buffer it drew nothing over a white picture; a bitmap object without a picture
// lost its placeholder there.
TEST(VectorDraw, ClearBrushedKindsRenderAsTheyDraw) {
    struct Case {
        const char* Name;
        TVLVObjectKind Kind;
        // Changes the object after the common settings. It is null where the defaults will do, and
        // calling an empty std::function would throw, so it is tested before use.
        std::function<void(TVLVObject&)> Set;
    };
    const Case cases[] = {
        {"line", vlkLINE, nullptr},
        {"box", vlkBOX, nullptr},
        {"ellipse", vlkELLIPSE, nullptr},
        {"arc", vlkARC,
         [](TVLVObject& O) {
             O.ArcStartingAngle = 0.5;
             O.ArcEndingAngle = 4;
         }},
        {"bitmap object without a picture", vlkBITMAP, nullptr},
        {"text", vlkTEXT, nullptr},
        {"ruler", vlkRULER, nullptr},
        {"angle", vlkANGLE, nullptr},
        {"labelled line", vlkLINELABEL, nullptr},
        {"memo", vlkMEMO, nullptr},
        {"memo with a black border", vlkMEMO, [](TVLVObject& O) { O.MemoBorderColor = plat::clBlack; }},
        {"memo without character cells", vlkMEMO, [](TVLVObject& O) { O.MemoCharsBrushStyle = bsClear; }},
        {"memo with its font locked", vlkMEMO, [](TVLVObject& O) { O.FontLocked = true; }},
    };
    // The second background makes white parts of a drawing visible too; over white they would
    // count as not painted.
    for (const plat::TColor back : {kWhite, plat::RGB(100, 120, 140)})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (back == kWhite ? " over white" : " over grey"));
            Canvas plain(60, 40, back), rendered(60, 40, back), smoothed(60, 40, back);
            for (Canvas* canvas : {&plain, &rendered, &smoothed}) {
                OneObject o(c.Kind, {5, 5, 50, 30}, plat::clBlack);
                o.Objects.SetObjText(o.H, "Memo text");
                o.Objects.SetObjBrushStyle(o.H, bsClear);
                if (c.Set) c.Set(*o.Objects.GetObj(o.H));
                o.Drawer.ObjGraphicRender = canvas != &plain;
                o.Drawer.DrawObjectAll(true, canvas->Bitmap, canvas == &smoothed, -1);
            }
            const auto painted = plain.Painted(back);
            // The later checks go through the painted pixels, so a kind that draws next to nothing
            // must not get that far.
            ASSERT_GT(painted.size(), 20u);
            EXPECT_EQ(rendered.Painted(back), painted);
            // far counts pixels where at least one colour part is off by more than 1 in the render
            // buffer. unsmoothed counts pixels that the smoothed drawing left at the background
            // colour.
            int32_t far = 0, unsmoothed = 0;
            for (const auto& [x, y] : painted) {
                const plat::TColor p = plain.At(x, y), r = rendered.At(x, y);
                far += std::abs(plat::GetRValue(p) - plat::GetRValue(r)) > 1 ||
                       std::abs(plat::GetGValue(p) - plat::GetGValue(r)) > 1 ||
                       std::abs(plat::GetBValue(p) - plat::GetBValue(r)) > 1;
                unsmoothed += smoothed.At(x, y) == back;
            }
            EXPECT_EQ(far, 0);
            // Multiplying instead of dividing keeps the twentieth exact in integers: of 100
            // painted pixels 5 may be missing, of 99 only 4.
            EXPECT_LE(unsmoothed * 20, int32_t(painted.size()));
        }
}

TEST(VectorDraw, IntoLibraryBitmapsOfOtherFormats) {
    // Black and white are used because both survive in grey and in one bit per pixel, so the
    // colours can be compared exactly after the way there and back.
    for (TVLPixelFormat f : {vl24RGB, vl8g, vl1g}) {
        TVLBitmap b(20, 10, vl24RGB);
        b.Fill(0xFFFFFF);
        if (f != vl24RGB) b.ConvertToPixelFormat(f);
        TVelbrinVect v;
        TVLVectDrawer drawer(v, nullptr);
        const int32_t h = v.AddNewObject(vlkBOX, {2, 2, 8, 6}, plat::clBlack);
        v.SetObjBrushStyle(h, bsSolid);
        v.SetObjBrushColor(h, plat::clBlack);
        drawer.DrawObjectsToBitmapEx(b, false, -1);
        // Drawing must leave the bitmap in the format it came in, whatever is used in between.
        EXPECT_EQ(b.GetPixelFormat(), f);
        // The pixels are read from a converted copy, as the reader used here is the one for
        // vl24RGB.
        TVLBitmap rgb;
        rgb.Assign(&b);
        rgb.ConvertToPixelFormat(vl24RGB);
        EXPECT_EQ(rgb.GetPixels_vl24RGB(5, 4), (TRGB{0, 0, 0})) << int(f);
        EXPECT_EQ(rgb.GetPixels_vl24RGB(12, 4), (TRGB{255, 255, 255})) << int(f);
    }
}

// The view: objects over the picture, at the zoom, kept out of the picture until copied in.
TEST(VectorView, PaintsObjectsOverThePictureAtTheZoom) {
    plat::TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    auto* view = new TVelbrinVectView(&form);
    view->SetParent(&form);
    view->SetScrollBars(plat::ssNone);
    view->SetBounds(0, 0, 300, 200);
    form.Show();
    TVLBitmap* pic = view->GetVLBitmap();
    pic->Allocate(100, 50, vl24RGB);
    pic->Fill(0x808080);
    view->Update();
    // At 200 each picture pixel covers 2 x 2 client pixels, so the ten pixels from 10 to 20 span
    // 20 on the screen.
    view->SetZoom(200);
    view->SetViewXY(0, 0);
    TVelbrinVect& v = view->Objects();
    const int32_t h = v.AddNewObject(vlkBOX, {10, 10, 19, 14}, plat::clRed);
    v.SetObjBrushStyle(h, bsSolid);
    v.SetObjBrushColor(h, plat::clRed);
    view->PaintRect(plat::TRect{0, 0, 300, 200});
    // The buffer is fetched once, and the at helper reads it again after the second paint, so the
    // test relies on the view keeping the same bitmap object between the two.
    plat::TBitmap* buffer = view->GetBackBuffer();
    auto at = [&](int32_t X, int32_t Y) {
        const uint8_t* p = buffer->ScanLine(Y) + ptrdiff_t(3) * X;
        return plat::RGB(p[2], p[1], p[0]);
    };
    const int32_t x1 = view->XBmp2Scr(10), y1 = view->YBmp2Scr(10), x2 = view->XBmp2Scr(20);
    EXPECT_EQ(x2 - x1, 20);
    // A box covers its corners' client pixels: the far corner's first client pixel, not all of it.
    const int32_t xr = view->XBmp2Scr(19), yb = view->YBmp2Scr(14);
    EXPECT_EQ(at(x1, y1), plat::clRed);
    EXPECT_EQ(at(xr, yb), plat::clRed);
    // Picture pixel 19 takes up xr and xr + 1, so xr + 2 is the first client column past it, where
    // the picture's grey must show.
    EXPECT_EQ(at(xr + 2, yb + 2), plat::RGB(0x80, 0x80, 0x80));
    EXPECT_EQ(at(x1 - 1, y1), plat::RGB(0x80, 0x80, 0x80));
    EXPECT_EQ(pic->GetPixels_vl24RGB(12, 12), (TRGB{0x80, 0x80, 0x80})) << "the picture is untouched";

    view->ObjLockPaint();
    // The buffer still holds the red box from the first paint, so the view has to be composed
    // again before the check for grey means anything.
    view->Invalidate();
    view->PaintRect(plat::TRect{0, 0, 300, 200});
    EXPECT_EQ(at(x1 + 2, y1 + 2), plat::RGB(0x80, 0x80, 0x80)) << "locked: objects not painted";
    view->ObjUnLockPaint();

    // Now the objects go into the picture itself, at its own size: (12, 12) lies in the box and
    // turns red, while (25, 12) lies past its right edge at 19.
    view->CopyObjectsToBack(false);
    EXPECT_EQ(pic->GetPixels_vl24RGB(12, 12), (TRGB{0, 0, 255}));
    EXPECT_EQ(pic->GetPixels_vl24RGB(25, 12), (TRGB{0x80, 0x80, 0x80}));
}

// A shown vector view of a W x H picture at zoom 100, its selections in bitmap coordinates.
struct ShownView {
    // The form is declared before the view pointer because the constructor body places the view on
    // it.
    plat::TForm Form{nullptr};
    TVelbrinVectView* View;
    ShownView(int32_t W, int32_t H) {
        View = vecttest::ShowVectView(Form, 300, 200, W, H, 0x406080);
        View->SetSelectionBase(vlsbBitmap);
    }
    // Reads one row of the alpha channel of an object's picture, a byte per pixel, widened to int
    // so that a failing comparison prints numbers. The object must have a picture with an alpha
    // channel, and Y counts from the top of that picture, not of the view's.
    std::vector<int32_t> AlphaRow(int32_t hobj, int32_t Y) {
        TVLBitmap* b = View->Objects().GetObjBitmap(hobj);
        std::vector<int32_t> row(static_cast<size_t>(b->GetWidth()));
        for (size_t x = 0; x < row.size(); ++x) row[x] = b->GetAlphaChannel()->GetScanLine(Y)[x];
        return row;
    }
};

TEST(VectorView, AssignCopiesObjectsAndPicture) {
    ShownView a(40, 30), b(20, 20);
    TVelbrinVect& v = a.View->Objects();
    const int32_t h = v.AddNewObject(vlkBITMAP, {1, 2, 9, 8}, plat::clRed);
    TVLBitmap pic(3, 3, vl24RGB);
    pic.Fill(0x00FF00);
    v.SetObjBitmap(h, &pic);
    v.SetScale(2.5);
    // The target starts with an object and a picture size of its own, so a count of 1 and a width
    // of 40 show that its contents are replaced, not added to.
    b.View->Objects().AddNewObject(vlkLINE, {0, 0, 5, 5}, 0);
    b.View->Assign(a.View->AsControl());
    TVelbrinVect& w = b.View->Objects();
    ASSERT_EQ(w.ObjectCount(), 1);
    const int32_t c = w.GetObjFromIndex(0);
    EXPECT_EQ(w.GetObjRect(c), (plat::TRect{1, 2, 9, 8}));
    ASSERT_NE(w.GetObjBitmap(c), nullptr);
    EXPECT_NE(w.GetObjBitmap(c), v.GetObjBitmap(h)) << "a copy of the picture, not the same one";
    EXPECT_EQ(w.GetObjBitmap(c)->GetPixels_vl24RGB(1, 1), (TRGB{0, 255, 0}));
    EXPECT_EQ(w.Scale(), 2.5);
    EXPECT_EQ(b.View->GetVLBitmap()->GetWidth(), 40);
    // Assigning null empties the object list. The reference w is still used after it, so the list
    // object itself has to stay in place.
    b.View->Assign(nullptr);
    EXPECT_EQ(w.ObjectCount(), 0);
}

// The view's own selection measured in the objects' unit: a rectangle 20 x 15 pixels at 100 dpi.
TEST(VectorView, MeasuresItsSelection) {
    ShownView s(40, 30);
    s.View->SetDPIX(100);
    s.View->SetDPIY(100);
    s.View->Select(5, 5, 25, 20, vlspReplace);
    TVelbrinVect& v = s.View->Objects();
    // Measured before the unit is changed, these values are the base for the inches below: at 100
    // dpi a length is divided by 100 and an area by 100 * 100.
    const double len = s.View->GetSelectionLen(), area = s.View->GetSelectionArea();
    const plat::TPoint centre = s.View->GetSelectionCentroid();
    v.SetMUnit(vluINCHES);
    EXPECT_NEAR(s.View->GetSelectionLen(), len / 100, 1e-12);
    EXPECT_NEAR(s.View->GetSelectionArea(), area / 10000, 1e-12);
    EXPECT_EQ(s.View->GetSelectionCentroid(), centre) << "in bitmap pixels whatever the unit";
    // The outline runs round the selected pixels or along their edges: between the two.
    EXPECT_GE(area, 19.0 * 14);
    EXPECT_LE(area, 20.0 * 15);
    EXPECT_GE(len, 2.0 * (19 + 14));
    EXPECT_LE(len, 2.0 * (20 + 15));
    EXPECT_NEAR(centre.X, 15, 1);
    EXPECT_NEAR(centre.Y, 12, 1);
    // A scale from the outline: it then measures the given length.
    v.SetMUnit(vluPIXELS);
    s.View->SetScaleFromSelectionLen(7);
    EXPECT_NEAR(s.View->GetSelectionLen(), 7, 0.05);
}

TEST(VectorView, ImageCutOutOfTheSelection) {
    ShownView s(40, 30);
    s.View->Select(5, 5, 25, 20, vlspReplace);  // pixels 5..24 x 5..19
    const int32_t h = s.View->CreateImageFromSelectedArea(4, false);
    ASSERT_GE(h, 0);
    TVelbrinVect& v = s.View->Objects();
    EXPECT_EQ(v.GetObjKind(h), vlkBITMAP);
    // Select leaves out its right and bottom edge while an object's rectangle includes them, so
    // 25, 20 turns into 24, 19.
    EXPECT_EQ(v.GetObjRect(h), (plat::TRect{5, 5, 24, 19}));
    // Feathered over 4 pixels: steps of 256 div 4 from each edge.
    std::vector<int32_t> want(20, 255);
    // With 256 / 4 = 64 the outer three pixels on each side get 64, 128 and 192, and from the
    // fourth on the row is opaque.
    for (int32_t i = 0; i < 3; ++i) want[size_t(i)] = want[size_t(19 - i)] = 64 * (i + 1);
    // Row 7 is the middle of 15 rows, far enough from the top and bottom for their feathering not
    // to reach it.
    EXPECT_EQ(s.AlphaRow(h, 7), want);

    // An L-shaped selection without feathering: opaque inside, transparent in the rest of its box.
    s.View->Select(0, 0, 4, 10, vlspReplace);
    // The added strip covers rows 8 and 9 across ten columns, so the box is 10 x 10. Row 0 is
    // opaque in its first four columns, and row 9 in its whole width.
    s.View->Select(0, 8, 10, 10, vlspAdd);
    const int32_t l = s.View->CreateImageFromSelectedArea(0, false);
    EXPECT_EQ(v.GetObjRect(l), (plat::TRect{0, 0, 9, 9}));
    EXPECT_EQ(s.AlphaRow(l, 0), (std::vector<int32_t>{255, 255, 255, 255, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.AlphaRow(l, 9), std::vector<int32_t>(10, 255));

    // Smoothed in place in reading order: each opaque pixel the mean of its four neighbours.
    s.View->Select(10, 10, 14, 13, vlspReplace);  // 4 x 3
    const int32_t m = s.View->CreateImageFromSelectedArea(0, true);
    // Neighbours outside the picture count as 0, and those to the left are already smoothed: (0 +
    // 255 + 0 + 255) / 4 = 127, then (127 + 255 + 0 + 255) / 4 = 159, (159 + 255 + 0 + 255) / 4 =
    // 167 and (167 + 0 + 0 + 255) / 4 = 105.
    EXPECT_EQ(s.AlphaRow(m, 0), (std::vector<int32_t>{127, 159, 167, 105}));
    EXPECT_EQ(s.AlphaRow(m, 1)[0], (0 + 255 + 127 + 255) / 4);  // left, right, the smoothed upper, lower

    s.View->DeSelect();
    // With nothing selected there is no area to cut out, and -1 comes back instead of a handle.
    EXPECT_EQ(s.View->CreateImageFromSelectedArea(4, true), -1);
}

// The view keeps the objects it drew and copies them while nothing under or in them changed: after
// each edit its back buffer holds what a composition drawing every object anew gives.
TEST(VectorView, KeptObjectsDrawAsAFreshComposition) {
    // The edits run in order on one view, each starting from what the earlier ones left, so moving
    // or removing one changes what the later ones test.
    struct Edit {
        const char* Name;
        std::function<void(TVelbrinVectView&)> Do;
    };
    // Takes picture coordinates and converts them at the current zoom and scroll position. The
    // left button is added to the shift state only for the release; Shift is a copy, so the
    // caller's set stays as it was.
    auto click = [](TVelbrinVectView& W, int32_t X, int32_t Y, plat::TShiftState Shift = {}) {
        const int32_t x = W.XBmp2Scr(X), y = W.YBmp2Scr(Y);
        plat::SendMouseDown(W, plat::mbLeft, x, y, Shift);
        Shift.Include(plat::ssLeft);
        plat::SendMouseUp(W, plat::mbLeft, x, y, Shift);
    };
    using V = TVelbrinVectView&;
    // Objects are named by fixed handles that follow the order in which they are added below,
    // counted from 0: 3 is the text and 4 the bitmap object. Adding an object earlier in that
    // order shifts these numbers.
    const Edit edits[] = {
        {"first paint", [](V) {}},
        {"a click selects", [&](V w) { click(w, 20, 20); }},
        {"a Shift click adds", [&](V w) { click(w, 75, 25, {plat::ssShift}); }},
        {"the selection dragged",
         [](V w) {
             // The drag starts inside the box, which is selected by then, and moves in two steps
             // so that a drawing in the middle of a drag comes before the final one.
             const int32_t x = w.XBmp2Scr(20), y = w.YBmp2Scr(20);
             plat::SendMouseDown(w, plat::mbLeft, x, y);
             plat::SendMouseMove(w, x + 6, y + 4, {plat::ssLeft});
             plat::SendMouseMove(w, x + 12, y + 7, {plat::ssLeft});
             plat::SendMouseUp(w, plat::mbLeft, x + 12, y + 7, {plat::ssLeft});
         }},
        {"a click in empty space", [&](V w) { click(w, 150, 140); }},
        {"a colour through its accessor", [](V w) { w.Objects().SetObjPenColor(1, plat::clBlue); }},
        {"a record changed unannounced, then a click",
         [&](V w) {
             // Writing through the record's pointer goes past the setters, so a kept drawing of
             // this object has to be found outdated in some other way than by their notice.
             w.Objects().GetObj(2)->X2 += 15;
             click(w, 150, 140);
         }},
        {"the shared picture's alpha",
         [](V w) {
             // The mask has the same 8 x 8 size as the picture given to the bitmap object below.
             TVLBitmap mask(8, 8, vl8g);
             mask.Fill(90);
             w.Objects().SetObjBitmapAlpha(4, mask);
         }},
        {"the view's picture changed",
         [](V w) {
             w.GetVLBitmap()->FillRect(0, 0, 60, 40, 0x20C040);
             w.Update();
         }},
        {"a selection of the picture", [](V w) { w.Select(5, 5, 120, 90, vlspReplace); }},
        {"zoomed", [](V w) { w.SetZoom(150); }},
        {"a text edited in place", [](V w) { w.SetObjTextEditMode(3); }},
        {"the edit ended", [](V w) { w.CancelInteracts(); }},
        {"an object removed", [](V w) { w.Objects().RemoveObject(1); }},
        {"all selected", [](V w) { w.Objects().SelAllObjects(); }},
    };
    // Each drawing path gets its own form, view and objects, and runs through the whole list of
    // edits from the start.
    for (const int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode == 0 ? "direct" : mode == 1 ? "render buffer" : "render buffer, smoothed");
        plat::TForm form(nullptr);
        TVelbrinVectView& w = *vecttest::ShowVectView(form, 300, 200, 200, 150, 0x406080);
        w.SetSelectionBase(vlsbBitmap);
        TVLBitmap& pic = *w.GetVLBitmap();
        // Neighbouring pixels differ in colour, so a kept piece copied back even one pixel off
        // shows up in the comparison. Both coordinates stay below 256 and fit their bytes.
        for (int32_t y = 0; y < 150; ++y)
            for (int32_t x = 0; x < 200; ++x) pic.SetPixels_vl24RGB(x, y, TRGB{uint8_t(x), uint8_t(y), uint8_t(x ^ y)});
        TVelbrinVect& v = w.Objects();
        const int32_t box = v.AddNewObject(vlkBOX, {10, 10, 40, 30}, plat::clBlack);
        v.SetObjBrushStyle(box, bsSolid);
        v.SetObjBrushColor(box, plat::clRed);
        // A half covering box with a shadow lets the picture show through, so a kept drawing can
        // go wrong when what lies under it changes.
        v.SetObjTransparency(box, 150);
        v.GetObjSoftShadow(box)->Enabled = true;
        const int32_t ellipse = v.AddNewObject(vlkELLIPSE, {60, 10, 90, 40}, plat::clYellow);
        v.SetObjPenWidth(ellipse, 3);
        const int32_t line = v.AddNewObject(vlkLINE, {10, 60, 90, 80}, plat::clGreen);
        v.SetObjEndShape(line, vlsOUTARROW);
        v.SetObjText(v.AddNewObject(vlkTEXT, {100, 60, 180, 90}, plat::clWhite), "Kept");
        const int32_t bitmap = v.AddNewObject(vlkBITMAP, {120, 10, 150, 40}, plat::clBlack);
        TVLBitmap picture(8, 8, vl24RGB);
        picture.Fill(0x00FFFF);
        v.SetObjBitmap(bitmap, &picture);
        // The clicks and the drag among the edits need the mouse to select objects.
        w.SetMouseInteractVt({miObjectSelect});
        w.SetObjGraphicRender(mode > 0);
        w.SetObjAntialias(mode > 1);
        for (const Edit& e : edits) {
            SCOPED_TRACE(e.Name);
            e.Do(w);
            // Messages queued by the edit are handled before the paint, so both compositions see
            // the same finished state.
            plat::Application->ProcessMessages();
            const int32_t cw = w.GetClientWidth(), ch = w.GetClientHeight();
            // This paint may reuse kept objects. The fresh composition below is made after it from
            // the same state, and the two must agree to the byte.
            w.PaintRect(plat::TRect{0, 0, cw, ch});
            TVLBitmap fresh(cw, ch, vl24RGB);
            // The pixels are read through GetVclBitmap further down, so the bitmap is kept in that
            // form from the start.
            fresh.SetLocation(vlTBitmap);
            // The clip includes its right and bottom edges, hence the - 1, whereas the rectangle
            // for PaintRect ends at the full width and height.
            const plat::TRect clip{0, 0, cw - 1, ch - 1};
            w.PaintToEx(fresh, nullptr, &clip, true, true);
            const plat::TBitmap& shown = *w.GetBackBuffer();
            const plat::TBitmap& drawn = *fresh.GetVclBitmap();
            // Both bitmaps are read over the same columns below, so a difference in width has to
            // stop the test first.
            ASSERT_EQ(shown.Width(), drawn.Width());
            int32_t differ = 0, firstX = -1, firstY = -1;
            for (int32_t y = 0; y < ch; ++y)
                for (int32_t x = 0; x < cw; ++x)
                    if (std::memcmp(shown.ScanLine(y) + ptrdiff_t(3) * x, drawn.ScanLine(y) + ptrdiff_t(3) * x, 3) !=
                        0) {
                        // Counts each differing pixel but notes the position of the first alone,
                        // which is enough to find the object concerned.
                        if (differ++ == 0) firstX = x, firstY = y;
                    }
            EXPECT_EQ(differ, 0) << "first at " << firstX << ", " << firstY;
        }
    }
}

}  // namespace
}  // namespace velbrin
