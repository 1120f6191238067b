// The view's selection calls: rectangles into outline and mask in either coordinate base, adding,
// removing, the shapes' point counts, resizing by grips, moving, extent, depth and intensity,
// feathering, the layer made from a selection, and the processing component working inside it.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/view/velbrinview.h"
#include "tests/imaging/view/viewtestscene.h"

using namespace velbrin;
using velbrin::testing::ViewScene;

namespace {

// A view whose client area is 200 x 200 showing a W x H image; a smaller image is centred.
struct SelScene : ViewScene {
    SelScene(int32_t W, int32_t H) : ViewScene(200, 200, plat::ssNone) { Image(W, H); }
    TVelbrinView& V() { return *View; }
    // The mask is fetched from the view on each call, so no test keeps a reference to it across a
    // change of depth or bitmap.
    TVLMask& Mask() { return *View->SelectionMask(); }
};

// The mask holds exactly the pixels of the rectangles (x1, y1 inclusive, x2, y2 exclusive).
struct Rect {
    // With the far edges exclusive, width is x2 - x1. The view's GetSelX2 and GetSelY2 are
    // inclusive, so tests compare them with x2 - 1 and y2 - 1.
    int32_t x1, y1, x2, y2;
};
// Compares the whole mask with the union of the rectangles and returns the number of wrong pixels;
// an empty list therefore demands an empty mask. Any value other than 0 counts as selected, so it
// serves 1-bit and 8-bit masks alike. The first three mismatches are reported by position, which
// keeps a badly wrong mask from flooding the log.
int MaskMismatches(TVLMask& M, std::initializer_list<Rect> Rects) {
    int wrong = 0;
    for (int32_t y = 0; y < M.Height(); ++y)
        for (int32_t x = 0; x < M.Width(); ++x) {
            bool in = false;
            for (const Rect& r : Rects) in = in || (x >= r.x1 && x < r.x2 && y >= r.y1 && y < r.y2);
            if ((M.GetPixel(x, y) != 0) != in && ++wrong < 4) ADD_FAILURE() << "mask pixel " << x << "," << y;
        }
    return wrong;
}

// Copies the outline point by point, break markers included. Being a copy, it can be held while
// the view changes and compared with the outline afterwards.
std::vector<plat::TPoint> Polygon(TVelbrinView& V) {
    std::vector<plat::TPoint> p;
    p.reserve(size_t(V.GetPolySelCount()));
    for (int32_t i = 0; i < V.GetPolySelCount(); ++i) p.push_back(V.GetPolySel(i));
    return p;
}

}  // namespace

TEST(ViewSelection, SelectFillsTheMaskInBitmapCoordinatesUnderEitherBase) {
    // A 100 x 80 image centred in 200 x 200 lies at client (50, 60).
    struct Case {
        const char* name;
        TVLSelectionBase base;
        int32_t x1, y1, x2, y2;
    };
    // The three inputs describe the same area: client (60, 80)-(80, 85) less the image origin (50,
    // 60) is (10, 20)-(30, 25). One set of expectations therefore serves them all.
    const Case cases[] = {
        {"bitmap base", vlsbBitmap, 10, 20, 30, 25},
        {"bitmap base, corners reversed", vlsbBitmap, 30, 25, 10, 20},
        {"client base", vlsbClientArea, 60, 80, 80, 85},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelScene s(100, 80);
        // The base decides how the numbers passed to Select are read, so it has to be set before
        // the call.
        s.V().SetSelectionBase(c.base);
        s.V().Select(c.x1, c.y1, c.x2, c.y2, vlspReplace);
        EXPECT_TRUE(s.V().SelectionExists());
        EXPECT_EQ(MaskMismatches(s.Mask(), {{10, 20, 30, 25}}), 0);
        EXPECT_EQ(s.V().GetSelX1(), 10);
        EXPECT_EQ(s.V().GetSelY1(), 20);
        EXPECT_EQ(s.V().GetSelX2(), 29);
        EXPECT_EQ(s.V().GetSelY2(), 24);
        // The outline runs along the exclusive edges, at 30 and 25, while the extent above names
        // the last selected column and row, 29 and 24. Reversed corners are put in order, so the
        // points still start at the top left.
        EXPECT_EQ(Polygon(s.V()), (std::vector<plat::TPoint>{{10, 20}, {30, 20}, {30, 25}, {10, 25}}));
    }
}

TEST(ViewSelection, AddingUnitesReplacingAndDeselectingClear) {
    SelScene s(100, 80);
    s.V().SetSelectionBase(vlsbBitmap);
    s.V().Select(10, 10, 10, 50, vlspReplace);  // zero width
    EXPECT_FALSE(s.V().SelectionExists());
    EXPECT_EQ(s.V().GetPolySelCount(), 0);

    s.V().Select(0, 0, 10, 10, vlspReplace);
    // The rectangles overlap in columns 5 to 9 and rows 5 to 7. Those pixels must stay selected:
    // adding is a union and does not toggle them.
    s.V().Select(5, 5, 20, 8, vlspAdd);
    EXPECT_EQ(MaskMismatches(s.Mask(), {{0, 0, 10, 10}, {5, 5, 20, 8}}), 0);
    EXPECT_EQ(s.V().GetPolySelCount(), 9) << "two rectangles and the break between them";
    // The outline holds 4 + 1 + 4 points, so index 4 is the break, marked by a coordinate pair far
    // outside the image. The extent must skip this marker, or the right edge below would not be 20
    // - 1 = 19.
    EXPECT_EQ(s.V().GetPolySel(4), (plat::TPoint{0xFFFFF, 0xFFFFF}));
    EXPECT_EQ(s.V().GetSelX2(), 19);
    // Valid indexes are 0 to 8; one past the end yields a zero point.
    EXPECT_EQ(s.V().GetPolySel(9), (plat::TPoint{0, 0})) << "outside the polygon";

    s.V().Select(50, 50, 60, 60, vlspReplace);
    EXPECT_EQ(MaskMismatches(s.Mask(), {{50, 50, 60, 60}}), 0);

    s.V().DeSelect();
    EXPECT_FALSE(s.V().SelectionExists());
    // Both the mask's own empty state and its pixels are checked, so a flag that disagrees with
    // the contents would show up.
    EXPECT_TRUE(s.Mask().IsEmpty());
    EXPECT_EQ(MaskMismatches(s.Mask(), {}), 0);
    EXPECT_EQ(s.V().GetPolySelCount(), 0);
}

TEST(ViewSelection, EndSelectOfAnOutlineThatSelectsNothingEndsTheSelection) {
    SelScene s(100, 80);
    s.V().SetSelectionBase(vlsbBitmap);
    s.V().AddSelPointEx(5, 5);  // a single point encloses nothing
    // A selection counts as existing from its first outline point, before the mask holds anything.
    // EndSelect then returns true even though it ends up dropping the selection, so its result
    // does not tell whether anything is selected.
    EXPECT_TRUE(s.V().SelectionExists());
    EXPECT_TRUE(s.V().EndSelect());
    EXPECT_FALSE(s.V().SelectionExists());
    EXPECT_EQ(s.V().GetPolySelCount(), 0);
}

TEST(ViewSelection, ShapesAndBreaksAppendTheirPoints) {
    SelScene s(100, 100);
    s.V().SetSelectionBase(vlsbBitmap);
    // A break separates two outlines, so it needs a point before it; on an empty polygon it is
    // ignored.
    s.V().AddSelBreak();
    EXPECT_EQ(s.V().GetPolySelCount(), 0) << "a break on an empty polygon";
    s.V().SelectEllipse(50, 50, 4, 4, vlspReplace);
    // The size 4 x 4 gives a radius of 2: 2 x 2 pi is 12.57, cut to 12, and 12 div 4 is 3 points.
    EXPECT_EQ(s.V().GetPolySelCount(), 3) << "Trunc(2 x 2 pi) div 4 is the minimum of 3";
    s.V().SelectRoundRect(10, 10, 90, 90, 10, 10, vlspReplace);
    EXPECT_EQ(s.V().GetPolySelCount(), 400) << "100 points a corner";
    EXPECT_TRUE(s.Mask().IsPointInside(50, 50));
    EXPECT_FALSE(s.Mask().IsPointInside(10, 10)) << "the corner is rounded off";
    s.V().AddSelBreak();
    s.V().AddSelBreak();
    // The 400 corner points plus one break make 401. The second call finds a break at the end
    // already and leaves the polygon alone.
    EXPECT_EQ(s.V().GetPolySelCount(), 401) << "a second break in a row adds nothing";
    // A huge corner does not make a huge polygon.
    s.V().SelectRoundRect(0, 0, 100, 100, 100000, 100000, vlspReplace);
    // The check is an upper bound, 4096 points for each of the four corners, and not an exact
    // count.
    EXPECT_LE(s.V().GetPolySelCount(), 4 * 4096);
}

TEST(ViewSelection, SelectExAppliesTheAspectRatioAndShift) {
    SelScene s(100, 100);
    s.V().SetSelectionBase(vlsbBitmap);
    // With the last argument true, a rectangle starting at -20 is shifted right by 20 instead of
    // being clipped: -20 to 30 becomes 0 to 50 and keeps its width of 50. The rows already lie
    // inside and stay as they are.
    s.V().SelectEx(-20, 10, 30, 40, vlspReplace, false, true);
    EXPECT_EQ(Polygon(s.V()), (std::vector<plat::TPoint>{{0, 10}, {50, 10}, {50, 40}, {0, 40}}));
    s.V().SetSelectionAspectRatio(0.5);
    // A positive ratio overrides the given y2: the width of 60 times 0.5 makes the height 30, not
    // 10. Point 2 is the corner opposite the start.
    s.V().SelectEx(0, 0, 60, 10, vlspReplace, false, false);
    EXPECT_EQ(s.V().GetPolySel(2), (plat::TPoint{60, 30})) << "height = width x ratio";
    s.V().SetSelectionAspectRatio(-1);
    // A ratio of -1 leaves the shape free until the Aspect argument is true. The width of 20 then
    // sets the height, so y2 becomes 10 + 20 = 30 in place of 90.
    s.V().SelectEx(10, 10, 30, 90, vlspReplace, true, false);
    EXPECT_EQ(s.V().GetPolySel(2), (plat::TPoint{30, 30})) << "Aspect with a free ratio makes a square";
    EXPECT_FALSE(s.V().SelectionOptions().Contains(vlsoFilled));
    // Setting the ratio also changes the option set: 0 takes vlsoSizeable out of it.
    s.V().SetSelectionAspectRatio(0);
    EXPECT_FALSE(s.V().SelectionOptions().Contains(vlsoSizeable)) << "a fixed size has no grips";
}

// Both directions of travel count as a rectangle. The rejected rows cover slanted sides, a wrong
// number of points (a repeated closing point included), a side without length, and sides that do
// not alternate between horizontal and vertical.
TEST(ViewSelection, IsRectangleTable) {
    struct Case {
        std::vector<plat::TPoint> points;
        bool rectangle;
    };
    const Case cases[] = {
        {{{0, 0}, {10, 0}, {10, 5}, {0, 5}}, true},
        {{{0, 0}, {0, 5}, {10, 5}, {10, 0}}, true},
        {{{5, 0}, {10, 5}, {5, 10}, {0, 5}}, false},          // diamond
        {{{0, 0}, {10, 0}, {10, 5}}, false},                  // three points
        {{{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}}, false},  // five points
        {{{0, 0}, {10, 0}, {10, 0}, {0, 0}}, false},          // zero-height edge
        {{{0, 0}, {10, 0}, {0, 0}, {10, 0}}, false},          // horizontal twice
    };
    for (const Case& c : cases)
        EXPECT_EQ(_IsRectangle(c.points.data(), static_cast<int32_t>(c.points.size())), c.rectangle)
            << c.points.size() << " points from " << c.points[0].X << "," << c.points[0].Y;
}

TEST(ViewSelection, ResizeByGripsFollowsTheDraggedEdge) {
    // A 200 x 200 image fills the client area: client and bitmap coordinates are the same. The
    // rectangle is (50, 20)-(100, 50).
    struct Case {
        const char* name;
        TVLGrip grip;
        int32_t x, y;
        TVLGrip result;
        plat::TPoint topLeft, bottomRight;
    };
    // The returned grip is the one the pointer holds after the drag. When an edge passes its
    // opposite, the two swap roles: the left edge dragged to 150 passes 100, so the rectangle
    // becomes 100 to 150 and the grip turns into the top right one. A dragged right or bottom edge
    // takes the pointer plus 1, being exclusive; a left or top edge takes the pointer itself. So
    // top right dragged to (10, 80) gives x = 11 and y = 80.
    const Case cases[] = {
        {"top left inwards", vlTopLeft, 60, 30, vlTopLeft, {60, 30}, {100, 50}},
        {"top left past the right edge", vlTopLeft, 150, 20, vlTopRight, {100, 20}, {150, 50}},
        {"bottom right outwards (pixel under the pointer included)",
         vlBottomRight,
         120,
         70,
         vlBottomRight,
         {50, 20},
         {121, 71}},
        {"right side moves one axis", vlRightSide, 60, 199, vlRightSide, {50, 20}, {61, 50}},
        {"left side past the right edge", vlLeftSide, 130, 5, vlRightSide, {100, 20}, {130, 50}},
        {"top side past the bottom edge", vlTopSide, 5, 80, vlBottomSide, {50, 50}, {100, 80}},
        {"top right across both edges", vlTopRight, 10, 80, vlBottomLeft, {11, 50}, {50, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelScene s(200, 200);
        s.V().SetSelectionBase(vlsbBitmap);
        s.V().Select(50, 20, 100, 50, vlspReplace);
        EXPECT_EQ(s.V().SelectResizeEx(c.grip, c.x, c.y, false), c.result);
        const std::vector<plat::TPoint> p = Polygon(s.V());
        // A fatal check, because the corners are read by index next.
        ASSERT_EQ(p.size(), 4u);
        EXPECT_EQ(p[0], c.topLeft);
        EXPECT_EQ(p[2], c.bottomRight);
    }
    {
        SCOPED_TRACE("keep aspect: the start rectangle 50 x 30 keeps its ratio");
        SelScene s(200, 200);
        s.V().SetSelectionBase(vlsbBitmap);
        s.V().Select(50, 20, 100, 50, vlspReplace);
        TVLSelectionGesture& g = s.V().SelectionGesture();
        // The start rectangle is stored with inclusive corners, so 50 to 99 is 50 wide and 20 to
        // 49 is 30 high. A direct call has no mouse press before it, so the test fills these
        // fields itself.
        g.X1s = 50, g.Y1s = 20, g.X2s = 99, g.Y2s = 49;
        // y = Round(19 + (149 - 50 + 1) / (5 / 3)) = 79, then both + 1.
        EXPECT_EQ(s.V().SelectResizeEx(vlBottomRight, 149, 0, true), vlBottomRight);
        EXPECT_EQ(s.V().GetPolySel(2), (plat::TPoint{150, 80}));
    }
    {
        SCOPED_TRACE("not a rectangle");
        SelScene s(200, 200);
        s.V().SetSelectionBase(vlsbBitmap);
        s.V().SelectEllipse(100, 100, 40, 40, vlspReplace);
        const std::vector<plat::TPoint> before = Polygon(s.V());
        // Resizing by grips needs a rectangular outline. For any other shape tried here, the call
        // hands back the grip it was given and leaves the points untouched.
        EXPECT_EQ(s.V().SelectResizeEx(vlTopLeft, 0, 0, false), vlTopLeft);
        EXPECT_EQ(Polygon(s.V()), before);
    }
}

TEST(ViewSelection, MovingKeepsTheSelectionInsideUnlessCutBordersAllowsLeaving) {
    struct Case {
        const char* name;
        bool cut;
        int32_t dx, dy;
        Rect expected;  // in the mask after the move
    };
    // Without vlsoCutBorders a move of 500 is shortened to 80, so the 10 wide square stops at 90
    // to 100. With it, a move of 85 gives 95 to 105, of which 95 to 100 remains in the mask. A
    // move that would push the whole square out is held at the border even with the option set.
    const Case cases[] = {
        {"inside", false, 5, 10, {15, 30, 25, 40}},
        {"stopped at the right border", false, 500, 0, {90, 20, 100, 30}},
        {"cut by the border", true, 85, 0, {95, 20, 100, 30}},
        {"cut, but not wholly outside", true, 500, 0, {90, 20, 100, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelScene s(100, 80);
        s.V().SetSelectionBase(vlsbBitmap);
        s.V().SetSelectionOptions(c.cut ? TVLSelectionOptions{vlsoAnimated, vlsoCutBorders}
                                        : TVLSelectionOptions{vlsoAnimated});
        s.V().Select(10, 20, 20, 30, vlspReplace);
        s.V().MoveSelection(c.dx, c.dy);
        EXPECT_EQ(MaskMismatches(s.Mask(), {c.expected}), 0);
        EXPECT_EQ(s.V().GetSelX1(), c.expected.x1);
        // In the cut case this is 99: the extent is that of the part inside the image, not of the
        // moved square.
        EXPECT_EQ(s.V().GetSelX2(), c.expected.x2 - 1);
    }
    {
        SCOPED_TRACE("a mask without a rectangle outline moves itself");
        SelScene s(100, 80);
        s.V().SetSelectionBase(vlsbBitmap);
        s.V().SelectEllipse(30, 30, 20, 20, vlspReplace);
        TVLMask before;
        // A separate copy is needed because the move rewrites the view's mask, which would
        // otherwise be compared with itself.
        before.Assign(&s.Mask());
        // The pixel now at (x, y) came from (x - 7, y + 3). Near the borders that source lies
        // outside the mask, where the comparison relies on GetPixel giving 0. The ellipse stays
        // clear of the borders both before and after, so no part of it is cut.
        s.V().MoveSelection(7, -3);
        int wrong = 0;
        for (int32_t y = 0; y < 80; ++y)
            for (int32_t x = 0; x < 100; ++x)
                wrong += (s.Mask().GetPixel(x, y) != 0) != (before.GetPixel(x - 7, y + 3) != 0);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ViewSelection, MaskDepthIntensityAndFeather) {
    SelScene s(100, 80);
    s.V().SetSelectionBase(vlsbBitmap);
    s.V().Select(10, 10, 30, 30, vlspReplace);
    s.V().SetSelectionMaskDepth(4);
    s.V().SetSelectionMaskDepth(1);
    EXPECT_TRUE(s.V().SelectionExists()) << "an unknown or the current depth changes nothing";
    s.V().MakeSelectionFeather(2);
    EXPECT_EQ(MaskMismatches(s.Mask(), {{10, 10, 30, 30}}), 0) << "a 1-bit selection is not feathered";

    // A real change of depth drops the selection but keeps the mask at the image's size, so a new
    // selection must be made before feathering.
    s.V().SetSelectionMaskDepth(8);
    EXPECT_FALSE(s.V().SelectionExists());
    EXPECT_EQ(s.V().SelectionIntensity(), 255);
    EXPECT_EQ(s.Mask().BitsPerPixel(), 8);
    EXPECT_EQ(s.Mask().Width(), 100);

    s.V().Select(40, 30, 60, 50, vlspReplace);
    EXPECT_EQ(s.Mask().GetPixel(45, 35), 255);
    s.V().MakeSelectionFeather(0);
    EXPECT_EQ(s.Mask().GetPixel(40, 45), 255) << "no radius, no change";
    s.V().MakeSelectionFeather(1.5);
    // Soft along a row through the middle: rising into the square, falling out of it.
    const int32_t y = 40;
    EXPECT_GT(s.Mask().GetPixel(38, y), 0);
    EXPECT_LT(s.Mask().GetPixel(40, y), 255);
    for (int32_t x = 30; x < 50; ++x) EXPECT_LE(s.Mask().GetPixel(x, y), s.Mask().GetPixel(x + 1, y)) << x;
    // Column 50 is 10 away from the nearest side, more than the feather's reach of 7, so the
    // middle keeps full strength.
    EXPECT_EQ(s.Mask().GetPixel(50, y), 255);
    // Trunc(7.5) is 7, so the left side may move from 40 to no further than 33. It must move by at
    // least one column, as the next check demands.
    EXPECT_GE(s.V().GetSelX1(), 40 - 7) << "the box grows by at most r = Trunc(1.5 x 5)";
    EXPECT_LT(s.V().GetSelX1(), 40);

    s.V().SetSelectionIntensity(0);
    EXPECT_EQ(s.V().SelectionIntensity(), 255) << "0 would leave a selection selecting nothing";
    // A new intensity is written into the existing mask, and every selected pixel gets the same
    // value. The soft edge is flattened: what was partly selected is now 128 like the middle.
    s.V().SetSelectionIntensity(128);
    int partial = 0;
    for (int32_t yy = 0; yy < 80; ++yy)
        for (int32_t x = 0; x < 100; ++x) {
            const int32_t v = s.Mask().GetPixel(x, yy);
            EXPECT_TRUE(v == 0 || v == 128) << x << "," << yy;
            partial += v == 128;
        }
    // The square had 400 pixels before feathering. More than that must now be selected, since the
    // faint pixels around it were raised to 128 too.
    EXPECT_GT(partial, 20 * 20);
}

TEST(ViewSelection, LayerFromSelectionTakesTheSelectedPartAtItsPlace) {
    SelScene s(40, 30);
    s.V().SetSelectionBase(vlsbBitmap);
    TVLBitmap& b = *s.V().GetVLBitmap();
    // Each pixel records its own position, the column in r and the row in g, so a copied pixel
    // shows where it came from.
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) b.SetPixels_vl24RGB(x, y, TRGB{7, uint8_t(y), uint8_t(x)});
    // Without a selection: a copy of the whole layer.
    const int32_t whole = s.V().LayersCreateFromSelection();
    EXPECT_EQ(whole, 1);
    EXPECT_EQ(s.V().LayersCurrent(), 1);
    EXPECT_EQ(s.V().GetLayer(1)->Bitmap->GetWidth(), 40);
    EXPECT_EQ(s.V().GetLayer(1)->Bitmap->GetPixels(39, 29).r, 39);

    // Creating a layer makes it the current one, so the source layer has to be chosen again before
    // selecting from it.
    s.V().SetLayersCurrent(0);
    s.V().Select(5, 6, 15, 10, vlspReplace);
    const int32_t part = s.V().LayersCreateFromSelection();
    TVLLayer& L = *s.V().GetLayer(part);
    EXPECT_EQ(s.V().LayersCurrent(), part);
    EXPECT_EQ(L.PosX, 5);
    EXPECT_EQ(L.PosY, 6);
    // The layer is cut to the selection, 15 - 5 by 10 - 6. The checks are fatal because pixels up
    // to (9, 3) are read next.
    ASSERT_EQ(L.Bitmap->GetWidth(), 10);
    ASSERT_EQ(L.Bitmap->GetHeight(), 4);
    EXPECT_EQ(L.Bitmap->GetPixels(0, 0).r, 5);
    // Pixel (9, 3) of the layer is (5 + 9, 6 + 3) = (14, 9) in the source, and g holds the row.
    EXPECT_EQ(L.Bitmap->GetPixels(9, 3).g, 9);
}

TEST(ViewSelection, ProcessingChangesOnlyTheSelectedPixels) {
    SelScene s(20, 20);
    s.V().SetSelectionBase(vlsbBitmap);
    s.V().GetVLBitmap()->Fill(static_cast<double>(0xFFFFFF));
    s.V().Select(5, 5, 10, 8, vlspReplace);
    TVelbrinProc* proc = s.V().GetVelbrinProc();
    proc->SetAutoUndo(false);
    int32_t x1, y1, x2, y2, count;
    const plat::TPoint* polygon;
    TVLMask* mask;
    // GetReSel reports the box with exclusive far edges, 10 and 8, unlike the view's GetSelX2. The
    // mask it returns is the view's own object, not a copy.
    EXPECT_TRUE(proc->GetReSel(x1, y1, x2, y2, polygon, count, mask));
    EXPECT_EQ(mask, s.V().SelectionMask());
    EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2, count}), (std::vector<int32_t>{5, 5, 10, 8, 4}));
    // White inverts to black, so a changed pixel reads 0 and an untouched one 255.
    proc->Negative();
    int wrong = 0;
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const bool in = x >= 5 && x < 10 && y >= 5 && y < 8;
            wrong += s.V().GetVLBitmap()->GetPixels(x, y).r != (in ? 0 : 255);
        }
    EXPECT_EQ(wrong, 0);
    s.V().DeSelect();
    // Without a selection the result is false, yet the box is still filled in with the whole
    // image, so a caller can loop over it in both cases.
    EXPECT_FALSE(proc->GetReSel(x1, y1, x2, y2, polygon, count, mask));
    EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{0, 0, 20, 20}));
}

TEST(ViewSelection, ABitmapOfAnotherSizeEndsTheSelectionAndResizesTheMask) {
    SelScene s(100, 80);
    s.V().SetSelectionBase(vlsbBitmap);
    s.V().Select(10, 10, 30, 30, vlspReplace);
    // The second image goes into the same view. The old selection would not fit the 50 x 40 mask,
    // so it is dropped and not scaled.
    s.Image(50, 40);
    EXPECT_FALSE(s.V().SelectionExists());
    EXPECT_EQ(s.Mask().Width(), 50);
    EXPECT_EQ(s.Mask().Height(), 40);
    EXPECT_TRUE(s.Mask().IsEmpty());
}

TEST(ViewSelection, ZoomSelectionFillsTheControlWithTheSelection) {
    // A 400 x 400 image in a 200 x 200 control; the selection (100, 100)-(149, 124) is 50 x 25.
    struct Case {
        const char* name;
        bool keepAspect;
        double zoomX, zoomY;
        int32_t viewX, viewY;
    };
    // The fractions 0.5 and 0.25 are 50 and 25 pixels over 100, and the zoom is in percent. At 400
    // the selection is 200 x 100 and starts at (400, 400); the 100 rows left over are split
    // evenly, which moves the origin up by 50. With separate axes both sides fill the control and
    // nothing is left to split.
    const Case cases[] = {
        // min(200 / 0.5, 200 / 0.25) = 400; origin (400 - (200 - 200) div 2, 400 - (200 - 100) div 2).
        {"keep aspect", true, 400, 400, 400, 350},
        // 200 / 0.5 and 200 / 0.25; origin (400 - 0, 800 - (200 - 200) div 2).
        {"each axis", false, 400, 800, 400, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelScene s(400, 400);
        s.V().SetSelectionBase(vlsbBitmap);
        s.V().Select(100, 100, 150, 125, vlspReplace);
        s.V().ZoomSelection(c.keepAspect);
        EXPECT_FALSE(s.V().SelectionExists());
        EXPECT_EQ(s.V().ZoomX(), c.zoomX);
        EXPECT_EQ(s.V().ZoomY(), c.zoomY);
        EXPECT_EQ(s.V().ViewX(), c.viewX);
        EXPECT_EQ(s.V().ViewY(), c.viewY);
    }
    {
        SCOPED_TRACE("one column wide");
        SelScene s(400, 400);
        s.V().SetSelectionBase(vlsbBitmap);
        s.V().Select(10, 10, 11, 50, vlspReplace);
        s.V().ZoomSelection(true);
        // A selection this narrow is refused: it stays in place and the zoom keeps its value,
        // while a successful zoom ends the selection.
        EXPECT_TRUE(s.V().SelectionExists());
        EXPECT_EQ(s.V().ZoomX(), 100);
    }
    {
        SCOPED_TRACE("an outline left of the image");
        SelScene s(400, 400);
        s.V().SetSelectionBase(vlsbBitmap);
        // Marking the polygon as still being drawn makes the extent come from the outline, which
        // may lie outside the image.
        s.V().SelectionGesture().PolygonInProgress = true;
        s.V().AddSelPointEx(-5, 10);
        s.V().AddSelPointEx(50, 10);
        s.V().AddSelPointEx(50, 60);
        // The case depends on a negative left edge, so this is checked first. The zoom must then
        // be refused just as for the single column.
        ASSERT_EQ(s.V().GetSelX1(), -5);
        s.V().ZoomSelection(false);
        EXPECT_TRUE(s.V().SelectionExists());
        EXPECT_EQ(s.V().ZoomX(), 100);
    }
    {
        SCOPED_TRACE("nothing selected");
        SelScene s(400, 400);
        s.V().ZoomSelection(true);
        EXPECT_EQ(s.V().ZoomX(), 100);
    }
}

TEST(ViewSelection, MagicWandModes) {
    // White 30 x 30 with two red squares: (5, 5)-(15, 15) and, apart from it, (20, 20)-(25, 25).
    struct Case {
        const char* name;
        TVLMagicWandMode mode;
        bool both;
    };
    const Case cases[] = {
        {"outline of the connected region", vlwInclusive, false},
        {"connected region into the mask", vlwExclusive, false},
        {"every similar pixel", vlwGlobal, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelScene s(30, 30);
        s.V().SetSelectionBase(vlsbBitmap);
        TVLBitmap& b = *s.V().GetVLBitmap();
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 30; ++x) {
                const bool red = (x >= 5 && x < 15 && y >= 5 && y < 15) || (x >= 20 && x < 25 && y >= 20 && y < 25);
                b.SetPixels_vl24RGB(x, y, red ? TRGB{0, 0, 255} : TRGB{255, 255, 255});
            }
        // This earlier selection lies outside both squares. Replace has to remove it in all three
        // modes, or its four pixels would count as mismatches.
        s.V().Select(0, 0, 2, 2, vlspReplace);
        s.V().MagicWandMode = c.mode;
        // The start point (7, 7) lies in the larger square. The smaller one does not touch it, so
        // it can be reached by colour but not by spreading from neighbour to neighbour.
        s.V().SelectMagicWand(7, 7, vlspReplace);
        EXPECT_TRUE(s.V().SelectionExists());
        if (c.both)
            EXPECT_EQ(MaskMismatches(s.Mask(), {{5, 5, 15, 15}, {20, 20, 25, 25}}), 0);
        else
            EXPECT_EQ(MaskMismatches(s.Mask(), {{5, 5, 15, 15}}), 0);
    }
}

TEST(ViewSelection, DoubleClickEndsAPolygonBeingDrawn) {
    SelScene s(30, 30);
    s.V().SetSelectionBase(vlsbBitmap);
    int changes = 0;
    s.V().OnSelectionChange = [&](plat::TObject*) { ++changes; };
    s.V().SelectionGesture().PolygonInProgress = true;
    // The last point repeats the one before it, as the second press of a double click would. It is
    // the one expected to go, leaving four corners.
    for (const plat::TPoint p : {plat::TPoint{2, 3}, {12, 3}, {12, 8}, {2, 8}, {2, 8}}) s.V().AddSelPointEx(p.X, p.Y);
    EXPECT_EQ(s.V().GetSelX2(), 11) << "while drawn, the extent is the outline's";
    s.V().DoDoubleClickEx(false);
    EXPECT_FALSE(s.V().SelectionGesture().PolygonInProgress);
    EXPECT_EQ(s.V().GetPolySelCount(), 4) << "the point of the double click goes";
    EXPECT_EQ(MaskMismatches(s.Mask(), {{2, 3, 12, 8}}), 0);
    // The handler was attached before the points were added, so one call is the total for five
    // points and the double click together.
    EXPECT_EQ(changes, 1);
}

TEST(ViewSelection, LeavingThePolygonModeEndsAPolygonBeingDrawn) {
    SelScene s(30, 30);
    s.V().SetSelectionBase(vlsbBitmap);
    // The polygon mode has to be on first, because it is the change away from it that closes the
    // outline.
    s.V().SetMouseInteract({miSelectPolygon});
    s.V().SelectionGesture().PolygonInProgress = true;
    // The last point, (20, 20), differs from the corner before it, so it is dropped for being the
    // loose end and not for being a duplicate. If it stayed, the mask would reach beyond the
    // rectangle.
    for (const plat::TPoint p : {plat::TPoint{2, 3}, {12, 3}, {12, 8}, {2, 8}, {20, 20}}) s.V().AddSelPointEx(p.X, p.Y);
    s.V().SetMouseInteract({miSelect});
    EXPECT_FALSE(s.V().SelectionGesture().PolygonInProgress);
    EXPECT_EQ(s.V().GetPolySelCount(), 4) << "the rubber point goes";
    EXPECT_EQ(MaskMismatches(s.Mask(), {{2, 3, 12, 8}}), 0);
    EXPECT_EQ(s.V().GetMouseInteract(), (TVLMouseInteract{miSelect}));
}
