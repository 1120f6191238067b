// The painter canvas on its two pixel surfaces, a platform bitmap and a control's window, which
// must behave alike: edge rules, mixing modes, DIB stretching as the memory canvas does it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/gdi/bitmapcanvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/paintcanvas.h"
#include "tests/support/paramprint.h"

using namespace plat;

namespace {

// Checks the painter canvas by drawing small figures and reading the pixels back, from a 24-bit
// bitmap, a control's window or both. Surface hides which of the two is in use: a test draws
// through its canvas, then looks at single pixels or takes a snapshot. The expected pixels come
// from hand-drawn rows, bitwise formulas, geometry worked out in the test, or the memory canvas
// given the same DIB. The last tests push coordinates to the ends of the 32-bit range. The three
// colours here differ in each channel, so background, pen and fill can be told apart.
constexpr TColor kBack = RGB(200, 40, 40);
constexpr TColor kInk = RGB(10, 20, 230);
constexpr TColor kFill = RGB(30, 220, 60);

// A surface of W x H pixels filled with kBack: a 24-bit platform bitmap or a control's window.
class Surface {
public:
    // Picks the surface and clears it through the canvas under test. The brush is left solid in
    // kBack, so a test that fills must set its own brush colour first or its figure will not show
    // against the background.
    Surface(bool OnControl, int W, int H) {
        if (OnControl) {
            FControl = std::make_unique<TCustomControl>(nullptr);
            FControl->SetBounds(0, 0, W, H);
            FCanvas = FControl->Canvas();
        } else {
            FBitmap.SetPixelFormat(pf24bit);
            FBitmap.SetSize(W, H);
            FCanvas = dynamic_cast<TPaintCanvas*>(FBitmap.Canvas());
        }
        FCanvas->Brush.Color = kBack;
        FCanvas->Brush.Style = bsSolid;
        FCanvas->FillRect(TRect{0, 0, W, H});
    }
    TPaintCanvas& Canvas() { return *FCanvas; }
    // The pixels as a 24-bit bitmap.
    void Snapshot(TBitmap& Out) {
        // FControl is null exactly when the bitmap is in use, so it serves as the flag for the
        // kind of surface.
        if (FControl) {
            FControl->GetWindowPixels(Out);
        } else {
            Out.Assign(FBitmap);
        }
    }

private:
    TBitmap FBitmap;
    std::unique_ptr<TCustomControl> FControl;
    // Points to the canvas of FBitmap or FControl and is not deleted here; it may be used only
    // while the Surface lives.
    TPaintCanvas* FCanvas = nullptr;
};

// One drawing and the picture it must leave. Want also sets the size of the surface: the number of
// rows is the height and the length of the first row is the width, so the rows of a case must be
// equally long.
struct EdgeCase {
    const char* Name;
    std::function<void(TPaintCanvas&)> Draw;
    // '#' the pen or brush colour, 'o' the fill colour, '.' untouched.
    std::vector<std::string> Want;
};

const std::vector<EdgeCase>& EdgeCases() {
    // Built on the first call and then shared: the instantiation asks for its size, the name
    // generator for the names and each test for its entry, and an index means the same case to all
    // three.
    static const std::vector<EdgeCase> cases = {
        {"HorizontalLineLeavesOutItsEnd",
         [](TPaintCanvas& c) {
             // The start point is drawn and the end point is not: x runs from 1 to 4.
             c.MoveTo(1, 1);
             c.LineTo(5, 1);
         },
         {"......", ".####.", "......"}},
        {"LineDrawnBackwards",
         [](TPaintCanvas& c) {
             // The same two points swapped move the missing pixel to the other end: x = 5 down to
             // 2 is drawn, and x = 1 is left out.
             c.MoveTo(5, 1);
             c.LineTo(1, 1);
         },
         {"......", "..####", "......"}},
        {"VerticalLine",
         [](TPaintCanvas& c) {
             c.MoveTo(2, 0);
             c.LineTo(2, 3);
         },
         {"..#...", "..#...", "..#...", "......"}},
        {"DiagonalLine",
         [](TPaintCanvas& c) {
             c.MoveTo(0, 0);
             c.LineTo(3, 3);
         },
         {"#.....", ".#....", "..#...", "......"}},
        {"PolylineLastPointOnly",
         [](TPaintCanvas& c) {
             // The corner (3, 0) is drawn because the second segment starts there; only the end of
             // the whole polyline, (3, 2), stays blank.
             c.Polyline({{0, 0}, {3, 0}, {3, 2}});
         },
         {"####..", "...#..", "......"}},
        {"RectangleRightAndBottomExclusive",
         [](TPaintCanvas& c) { c.Rectangle(1, 1, 5, 4); },
         {"......", ".####.", ".#oo#.", ".####.", "......"}},
        {"RectangleCornersInAnyOrder",
         [](TPaintCanvas& c) { c.Rectangle(5, 4, 1, 1); },
         {"......", ".####.", ".#oo#.", ".####.", "......"}},
        {"RectangleWithoutPenFillsItAll",
         [](TPaintCanvas& c) {
             // With no pen the fill takes over the border pixels as well, still without the right
             // and bottom edges: x from 1 to 3, y from 1 to 2.
             c.Pen.Style = psClear;
             c.Rectangle(1, 1, 4, 3);
         },
         {"......", ".ooo..", ".ooo..", "......"}},
        {"RectangleOnePixelWide",
         [](TPaintCanvas& c) { c.Rectangle(2, 0, 3, 3); },
         {"..#...", "..#...", "..#...", "......"}},
        {"FillRect",
         [](TPaintCanvas& c) {
             c.FillRect(TRect{1, 1, 4, 3});
         },
         {"......", ".ooo..", ".ooo..", "......"}},
        {"FrameRectInBrushColour",
         [](TPaintCanvas& c) {
             c.FrameRect(TRect{1, 0, 5, 3});
         },
         {".oooo.", ".o..o.", ".oooo.", "......"}},
        {"EmptyRectanglesDrawNothing",
         [](TPaintCanvas& c) {
             // Two rectangles without width and one with reversed corners. FrameRect takes
             // reversed corners as empty, whereas Rectangle puts them in order, as the case with
             // swapped corners shows.
             c.Rectangle(2, 2, 2, 4);
             c.FillRect(TRect{3, 1, 3, 3});
             c.FrameRect(TRect{4, 4, 1, 1});
         },
         {"......", "......", "......"}},
        {"ClipRectangleCuts",
         [](TPaintCanvas& c) {
             c.IntersectClipRect(TRect{2, 1, 4, 3});
             c.FillRect(TRect{0, 0, 6, 4});
             c.ResetClip();
         },
         {"......", "..oo..", "..oo..", "......"}},
        {"ClipRegionOfTwoRectangles",
         [](TPaintCanvas& c) {
             c.SetClipRegion({TRect{0, 0, 1, 1}, TRect{4, 2, 6, 3}});
             c.FillRect(TRect{0, 0, 6, 4});
             c.ResetClip();
         },
         {"o.....", "......", "....oo", "......"}},
        {"ClipRegionOverlappingAndPastTheEdge",
         [](TPaintCanvas& c) {
             // The clip is the union of the two rectangles. Of the fill, x from 2 to 5 and y from
             // 0 to 2, row 0 keeps x = 2 and 3 from the first, row 1 keeps x = 2 to 5 from both,
             // and row 2 keeps x = 3 to 5 from the second.
             c.SetClipRegion({TRect{1, 0, 4, 2}, TRect{3, 1, 8, 9}});
             c.FillRect(TRect{2, 0, 6, 3});
             c.ResetClip();
         },
         {"..oo..", "..oooo", "...ooo", "......"}},
        {"OriginMovesTheDrawing",
         [](TPaintCanvas& c) {
             c.SetOrigin(TPoint{2, 1});
             c.FillRect(TRect{0, 0, 2, 1});
             // The origin also shifts Pixels, which the test reads the rows with, so it has to be
             // back at zero before the drawing returns.
             c.SetOrigin(TPoint{});
         },
         {"......", "..oo..", "......"}},
        {"PixelsOutsideAreIgnored",
         [](TPaintCanvas& c) {
             // Columns -1 and 6 lie just outside a surface 6 wide and must neither show nor wrap
             // into another row. The third pixel, in the last column, is the nearest one that must
             // be taken.
             c.SetPixels(-1, 0, kInk);
             c.SetPixels(6, 0, kInk);
             c.SetPixels(5, 2, kInk);
         },
         {"......", "......", ".....#"}},
    };
    return cases;
}

// The first parameter chooses the control or the bitmap, the second is an index into EdgeCases().
class EdgeRules : public ::testing::TestWithParam<std::tuple<bool, size_t>> {};

TEST_P(EdgeRules, CoverExactlyThePixelsOfTheRule) {
    const auto [onControl, index] = GetParam();
    const EdgeCase& ec = EdgeCases()[index];
    const int h = static_cast<int>(ec.Want.size()), w = static_cast<int>(ec.Want[0].size());
    Surface s(onControl, w, h);
    TPaintCanvas& c = s.Canvas();
    // Set after Surface has cleared the background with the same brush. The brush style stays
    // solid, so a case that sets no style of its own gets its figures filled.
    c.Pen.Color = kInk;
    c.Brush.Color = kFill;
    ec.Draw(c);
    for (int y = 0; y < h; ++y) {
        std::string got;
        for (int x = 0; x < w; ++x) {
            const TColor p = c.Pixels(x, y);
            // Any colour but the three becomes '?', so a blended edge pixel fails its row instead
            // of passing as ink or fill.
            got += p == kInk ? '#' : p == kFill ? 'o' : p == kBack ? '.' : '?';
        }
        EXPECT_EQ(got, ec.Want[size_t(y)]) << ec.Name << " row " << y << (onControl ? " (control)" : " (bitmap)");
    }
}

INSTANTIATE_TEST_SUITE_P(BitmapAndControl, EdgeRules,
                         ::testing::Combine(::testing::Bool(), ::testing::Range<size_t>(0, EdgeCases().size())),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // not repeat, which the Name strings in the table have to respect.
                             return std::string(std::get<0>(info.param) ? "Control_" : "Bitmap_") +
                                    EdgeCases()[std::get<1>(info.param)].Name;
                         });

// Fills a surface with noise so that every mixing mode changes something visible.
void Noise(TPaintCanvas& C, int W, int H, unsigned Seed) {
    // The generator's sequence is fixed by the C++ standard, so one seed gives the same noise on
    // each surface. Tests that compare two surfaces rely on this. The mask keeps the top byte of
    // the colour zero.
    std::mt19937 rng(Seed);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) C.SetPixels(x, y, static_cast<TColor>(rng() & 0xFFFFFF));
}

// Compares three bytes per pixel, so both bitmaps must be 24-bit. Padding at the end of a row is
// left out: 30 pixels make 90 bytes of a row padded to 92. Bitmaps of different sizes count as
// different.
bool SamePixels(TBitmap& A, TBitmap& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
    for (int y = 0; y < A.Height(); ++y)
        for (int x = 0; x < A.Width() * 3; ++x)
            if (A.ScanLine(y)[x] != B.ScanLine(y)[x]) return false;
    return true;
}

class XorTwice : public ::testing::TestWithParam<bool> {};

// Draws the same figures twice in a mode that is its own inverse and expects the first picture
// back. For one byte under pmXor: 0x35 ^ 0x5A is 0x6F, and 0x6F ^ 0x5A is 0x35 again. This holds
// only if both passes touch each pixel equally often, including the gaps of dotted lines and
// hatches.
TEST_P(XorTwice, RestoresTheSurfaceExactly) {
    const int w = 40, h = 30;
    Surface s(GetParam(), w, h);
    TPaintCanvas& c = s.Canvas();
    Noise(c, w, h, 7);
    TBitmap before, middle, after;
    s.Snapshot(before);
    auto draw = [&](TPenMode Mode) {
        c.Pen.Mode = Mode;
        c.Pen.Color = RGB(0x5A, 0xC3, 0x0F);
        c.Pen.Width = 1;
        // Each call ends with a hatched brush, so the style is set back here; otherwise the second
        // pass would fill the first rectangle and not undo the first pass.
        c.Brush.Style = bsClear;
        c.MoveTo(3, 2);
        c.LineTo(35, 27);
        c.Rectangle(5, 5, 30, 20);
        c.Polyline({{1, 28}, {20, 1}, {39, 28}});
        c.Pen.Style = psDot;
        c.Rectangle(10, 8, 25, 25);
        c.Pen.Style = psSolid;
        c.Brush.Style = bsDiagCross;
        c.Brush.Color = RGB(0x11, 0x22, 0x33);
        c.Ellipse(2, 2, 38, 28);
        c.Pen.Width = 3;
        c.MoveTo(0, 15);
        c.LineTo(39, 15);
        c.Pen.Width = 1;
    };
    for (TPenMode mode : {pmXor, pmNot}) {
        draw(mode);
        s.Snapshot(middle);
        // Without this check a mode that drew nothing would pass as restoring the surface.
        EXPECT_FALSE(SamePixels(before, middle)) << int(mode);
        draw(mode);
        s.Snapshot(after);
        EXPECT_TRUE(SamePixels(before, after)) << int(mode);
    }
}

INSTANTIATE_TEST_SUITE_P(BitmapAndControl, XorTwice, ::testing::Bool());

TEST(PenModes, CombinePenAndPixelBitwise) {
    struct Case {
        TPenMode Mode;
        uint32_t Want;  // for pen 0x0F0F0F over pixel 0x335577 (0x00BBGGRR values)
    };
    // Within a byte the two values show all four pairs of a pen bit and a pixel bit: 0x0F over
    // 0x33 has 1 over 1, 1 over 0, 0 over 1 and 0 over 0. Two modes that differ for any pair
    // therefore give different results. The mask in the table removes the top byte that ~ sets and
    // a colour does not use.
    const uint32_t P = 0x0F0F0F, D = 0x335577;
    const Case cases[] = {
        {pmBlack, 0},
        {pmWhite, 0xFFFFFF},
        {pmNop, D},
        {pmNot, ~D & 0xFFFFFF},
        {pmCopy, P},
        {pmNotCopy, ~P & 0xFFFFFF},
        {pmMergePenNot, (P | ~D) & 0xFFFFFF},
        {pmMaskPenNot, P & ~D},
        {pmMergeNotPen, (~P | D) & 0xFFFFFF},
        {pmMaskNotPen, ~P & D},
        {pmMerge, P | D},
        {pmNotMerge, ~(P | D) & 0xFFFFFF},
        {pmMask, P & D},
        {pmNotMask, ~(P & D) & 0xFFFFFF},
        {pmXor, P ^ D},
        {pmNotXor, ~(P ^ D) & 0xFFFFFF},
    };
    for (const Case& k : cases) {
        Surface s(false, 4, 1);
        TPaintCanvas& c = s.Canvas();
        c.SetPixels(1, 0, static_cast<TColor>(D));
        c.Pen.Color = static_cast<TColor>(P);
        c.Pen.Mode = k.Mode;
        // The shortest line: it starts at x = 1 and leaves out its end at x = 2, so exactly one
        // pixel is mixed and its neighbour must stay kBack.
        c.MoveTo(1, 0);
        c.LineTo(2, 0);
        EXPECT_EQ(static_cast<uint32_t>(c.Pixels(1, 0)), k.Want) << int(k.Mode);
        EXPECT_EQ(c.Pixels(2, 0), kBack) << int(k.Mode);
    }
}

TEST(Brushes, HatchesDrawLinesAndKeepTheGaps) {
    Surface s(true, 16, 16);
    TPaintCanvas& c = s.Canvas();
    c.Brush.Color = kFill;
    c.Brush.Style = bsHorizontal;
    c.FillRect(TRect{0, 0, 16, 16});
    // Hatch lines fall on rows 0 and 8. The rows between must keep the background, since a hatched
    // brush paints its lines only.
    for (int y = 0; y < 16; ++y) EXPECT_EQ(c.Pixels(5, y), y % 8 == 0 ? kFill : kBack) << y;
    c.Brush.Style = bsCross;
    c.Brush.Color = kInk;
    c.FillRect(TRect{0, 0, 16, 16});
    // (8, 3) lies on a vertical line of the cross, at a multiple of 8. (3, 3) lies on neither kind
    // of line and still has the colour it had before both fills.
    EXPECT_EQ(c.Pixels(8, 3), kInk);
    EXPECT_EQ(c.Pixels(3, 3), kBack);
}

TEST(Text, DrawsInsideItsExtentOnTheBrush) {
    Surface s(false, 120, 40);
    TPaintCanvas& c = s.Canvas();
    c.Font.Height = -16;
    c.Font.Color = kInk;
    c.Brush.Color = kFill;
    const TSize e = c.TextExtent("Hxy");
    ASSERT_GT(e.cx, 10);
    ASSERT_GT(e.cy, 10);
    // Holds only if character widths are whole pixels and nothing is added or taken away between
    // the two letters.
    EXPECT_EQ(c.TextWidth("HH"), 2 * c.TextWidth("H"));
    c.TextOut(5, 6, "Hxy");
    // Text moves the pen to the right end of its cell and leaves the height as it was.
    EXPECT_EQ(c.PenPos(), (TPoint{5 + e.cx, 6}));
    int ink = 0, fill = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            const TColor p = c.Pixels(x, y);
            const bool inside = x >= 5 && x < 5 + e.cx && y >= 6 && y < 6 + e.cy;
            if (p == kInk) ++ink;
            if (p == kFill) ++fill;
            if (!inside) {
                EXPECT_EQ(p, kBack) << x << "," << y;
            }
        }
    EXPECT_GT(ink, 20);
    // The brush fills the cell behind the letters, so the fill must outnumber the ink; text drawn
    // without its background would fail here.
    EXPECT_GT(fill, ink);
}

// Text turned by the font's orientation lies in the turned cell: at 90 degrees the cell stands
// upward from (X, Y), its width along -y and its height along +x.
TEST(Text, TurnedByTheFontsOrientation) {
    struct Case {
        int32_t Orientation;
        // The turned cell of size w x h at (40, 60) as an inclusive box.
        std::function<TRect(int, int)> Cell;
    };
    // The boxes follow from the unturned size. For a text 30 wide and 19 high, 900 gives (40,
    // 30)-(59, 60), -900 gives (21, 60)-(40, 90) and 1800 gives (10, 41)-(40, 60).
    const Case cases[] = {
        {900,
         [](int W, int H) {
             return TRect{40, 60 - W, 40 + H, 60};
         }},
        {-900,
         [](int W, int H) {
             return TRect{40 - H, 60, 40, 60 + W};
         }},
        {1800,
         [](int W, int H) {
             return TRect{40 - W, 60 - H, 40, 60};
         }},
    };
    for (const Case& k : cases) {
        Surface s(false, 120, 120);
        TPaintCanvas& c = s.Canvas();
        c.Font.Height = -16;
        c.Font.Color = kInk;
        // With a clear brush no cell background is painted, so the ink found below belongs to the
        // letters alone.
        c.Brush.Style = bsClear;
        // Measured before the orientation is set, so that e is the size of the level text the Cell
        // functions expect.
        const TSize e = c.TextExtent("Hxy");
        c.Font.Orientation = k.Orientation;
        c.TextOut(40, 60, "Hxy");
        EXPECT_EQ(c.PenPos(), (TPoint{0, 0})) << "turned text leaves the pen where it was";
        const TRect cell = k.Cell(e.cx, e.cy);
        int ink = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 120; ++x) {
                if (c.Pixels(x, y) != kInk) continue;
                ++ink;
                // One pixel of slack on each side allows for rounding when the letters are turned.
                EXPECT_TRUE(x >= cell.Left - 1 && x <= cell.Right + 1 && y >= cell.Top - 1 && y <= cell.Bottom + 1)
                    << k.Orientation << ": " << x << "," << y;
            }
        EXPECT_GT(ink, 20) << k.Orientation;
    }
}

// An arc runs counter-clockwise on the screen from the start ray to the end ray.
TEST(Shapes, ArcBetweenTwoRays) {
    // The flags follow from going counter-clockwise. From the right to the top the arc touches
    // those two points and no others; from the left to the right it runs through the bottom. When
    // both rays are the same the whole circle is drawn.
    struct Case {
        const char* Name;
        TPoint Start, End;
        bool Top, Left, Bottom, Right;  // which extreme points of the circle it passes
    };
    // The circle in (10, 10)-(51, 51): centre (31, 31) for the rays, ends included.
    const Case cases[] = {
        {"right to top", {60, 31}, {31, 0}, true, false, false, true},
        {"top to left", {31, 0}, {0, 31}, true, true, false, false},
        {"right to left", {60, 31}, {0, 31}, true, true, false, true},
        {"left to right", {0, 31}, {60, 31}, false, true, true, true},
        {"full circle", {60, 31}, {60, 31}, true, true, true, true},
    };
    for (const Case& k : cases) {
        Surface s(false, 64, 64);
        TPaintCanvas& c = s.Canvas();
        c.Pen = TPen{kInk, 1, psSolid, pmCopy};
        // The right and bottom edges are exclusive: 52 here makes 51 the last column and row,
        // which the checks below count on.
        c.Arc(10, 10, 52, 52, k.Start.X, k.Start.Y, k.End.X, k.End.Y);
        // Looks at the pixel and its eight neighbours, so the outline may fall a pixel to either
        // side of the ideal extreme point.
        auto near = [&](int X, int Y) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (c.Pixels(X + dx, Y + dy) == kInk) return true;
            return false;
        };
        EXPECT_EQ(near(31, 10), k.Top) << k.Name;
        EXPECT_EQ(near(10, 31), k.Left) << k.Name;
        EXPECT_EQ(near(31, 51), k.Bottom) << k.Name;
        EXPECT_EQ(near(51, 31), k.Right) << k.Name;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (c.Pixels(x, y) == kInk) {
                    EXPECT_TRUE(x >= 10 && x <= 51 && y >= 10 && y <= 51) << k.Name << ": " << x << "," << y;
                }
    }
}

// On an ellipse that is not a circle the arc ends where each ray crosses the outline, not at the
// ray's angle measured along the ellipse's own parameter (18 degrees apart here).
TEST(Shapes, ArcOfAnEllipseEndsOnItsRays) {
    for (const bool control : {false, true}) {
        Surface s(control, 100, 64);
        TPaintCanvas& c = s.Canvas();
        c.Pen = TPen{kInk, 1, psSolid, pmCopy};
        // Centre (50, 30), half axes 40 and 20; rays at 45 degrees up-right and straight up. The
        // 45-degree ray meets the outline at about (67.9, 12.1).
        c.Arc(10, 10, 90, 50, 150, -70, 50, -70);
        bool nearStart = false;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 100; ++x) {
                if (c.Pixels(x, y) != kInk) continue;
                // The bound of 70 separates the two ways to read the angle. Taken as the ellipse's
                // parameter, 45 degrees would start the arc near (78, 16), which fails here, while
                // the crossing with the ray lies near x = 68.
                EXPECT_TRUE(x <= 70 && y <= 31) << "control " << control << ": " << x << "," << y;
                if (std::abs(x - 68) <= 1 && std::abs(y - 12) <= 1) nearStart = true;
            }
        EXPECT_TRUE(nearStart) << "control " << control;
        // The top of the ellipse, where the end ray crosses the outline. It must be inked, so the
        // arc may not stop short of its end.
        EXPECT_EQ(c.Pixels(50, 10), kInk) << "control " << control;
    }
}

// Rays a pixel or less apart leave an arc too short for the painter to cover a pixel's centre:
// the canvas still draws the pixels it passes through, and only those, on both surfaces.
TEST(Shapes, ShortArcDrawsThePixelsAlongIt) {
    struct Case {
        const char* Name;
        TRect Box;
        TPoint Start, End;
    };
    // The start and end points lie a pixel apart at different places on the outline, in boxes of
    // even and odd height. The last case moves them 2^30 away, which keeps the step of one pixel
    // but makes the angle between the rays almost zero.
    const Case cases[] = {
        // Centre (28, 18.5): the outline meets the start ray near (50.5, 18.2).
        {"at the right, even height", {5, 5, 51, 32}, {50, 18}, {50, 17}},
        {"at the right, odd height", {5, 5, 51, 33}, {50, 19}, {50, 18}},
        {"at the top", {5, 5, 51, 32}, {28, 5}, {27, 5}},
        {"at the left", {5, 5, 51, 32}, {5, 19}, {5, 20}},
        {"at the bottom", {5, 5, 51, 32}, {28, 31}, {29, 31}},
        {"small ellipse", {2, 3, 10, 9}, {9, 6}, {9, 5}},
        // An angle under the sixteenth of a degree the painter counts in.
        {"rays far out", {5, 5, 51, 32}, {28 + (1 << 30), 18}, {28 + (1 << 30), 17}},
    };
    for (const bool onControl : {false, true})
        for (const int32_t pen : {1, 3})
            for (const Case& k : cases) {
                SCOPED_TRACE(std::string(k.Name) + (onControl ? " on a control" : " on a bitmap") + ", pen " +
                             std::to_string(pen));
                Surface s(onControl, 64, 48);
                TPaintCanvas& c = s.Canvas();
                c.Pen = TPen{kInk, pen, psSolid, pmCopy};
                c.Arc(k.Box.Left, k.Box.Top, k.Box.Right, k.Box.Bottom, k.Start.X, k.Start.Y, k.End.X, k.End.Y);
                TBitmap b;
                s.Snapshot(b);
                // Where the start ray meets the outline, drawn through the centres of the box's
                // outermost pixels.
                const double cx = (k.Box.Left + k.Box.Right) / 2.0, cy = (k.Box.Top + k.Box.Bottom) / 2.0;
                // The outline runs through pixel centres, so each axis loses a pixel. A box from 5
                // to 51 has its centre at 28 and a half axis of 22.5, which puts the right end at
                // 50.5, the centre of column 50.
                const double rx = (k.Box.Right - k.Box.Left - 1) / 2.0, ry = (k.Box.Bottom - k.Box.Top - 1) / 2.0;
                const double dx = k.Start.X - cx, dy = k.Start.Y - cy;
                // Scaling the ray by t puts its end on the ellipse. In the first case dx is 22 and
                // t about 1.02, so ox comes out near 50.5. Working in doubles keeps the squares of
                // the far rays from overflowing.
                const double t = 1 / std::sqrt(dx * dx / (rx * rx) + dy * dy / (ry * ry));
                const double ox = cx + dx * t, oy = cy + dy * t;
                int ink = 0;
                for (int y = 0; y < 48; ++y)
                    for (int x = 0; x < 64; ++x) {
                        const uint8_t* p = b.ScanLine(y) + ptrdiff_t(3) * x;
                        // A 24-bit row stores blue, green, red, hence the reversed order of the
                        // bytes.
                        if (RGB(p[2], p[1], p[0]) != kInk) continue;
                        ++ink;
                        // Adding 0.5 gives the centre of the pixel. The limit is half the pen plus
                        // 1.5: 2 pixels for pen 1 and 3 for pen 3, far less than the ellipse, so
                        // an arc drawn the long way round would fail.
                        EXPECT_LE(std::hypot(x + 0.5 - ox, y + 0.5 - oy), pen / 2.0 + 1.5) << x << "," << y;
                    }
                // The distance check alone would also pass for an arc that drew nothing.
                EXPECT_GT(ink, 0);
            }
}

TEST(Text, TextRectFillsAndClipsToItsRectangle) {
    Surface s(true, 60, 30);
    TPaintCanvas& c = s.Canvas();
    c.Font.Height = -20;
    c.Font.Color = kInk;
    c.Brush.Color = kFill;
    // The text starts 2 pixels inside the left edge and is far wider than the 8 columns that
    // remain, so the right edge has to cut it.
    c.TextRect(TRect{10, 5, 20, 25}, 12, 5, "WWWW");
    int ink = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            const TColor p = c.Pixels(x, y);
            const bool inside = x >= 10 && x < 20 && y >= 5 && y < 25;
            if (!inside) {
                EXPECT_EQ(p, kBack) << x << "," << y;
            } else {
                // Inside the rectangle a pixel is either letter or background; mixed colours from
                // smoothed letters are not accepted.
                EXPECT_TRUE(p == kInk || p == kFill) << x << "," << y;
                ink += p == kInk;
            }
        }
    EXPECT_GT(ink, 5);
    EXPECT_EQ(c.ClipRect(), (TRect{0, 0, 60, 30})) << "the clip is restored";
}

// Shapes Qt rasterises: the same pixels on both surfaces, inside the figure's bounds.
TEST(Shapes, EllipseAndPolygonAlikeOnBothSurfacesAndInsideTheirBounds) {
    TBitmap pixels[2];
    for (bool onControl : {false, true}) {
        Surface s(onControl, 40, 30);
        TPaintCanvas& c = s.Canvas();
        c.Pen.Color = kInk;
        c.Brush.Color = kFill;
        c.Ellipse(2, 3, 20, 15);
        c.Polygon({{22, 2}, {38, 10}, {25, 27}});
        // false and true index the array as 0 and 1, so the bitmap's picture and the control's are
        // both there for the comparison after the loop.
        s.Snapshot(pixels[onControl]);
        EXPECT_EQ(c.Pixels(11, 9), kFill) << "inside the ellipse";
        EXPECT_EQ(c.Pixels(28, 12), kFill) << "inside the triangle";
        EXPECT_EQ(c.Pixels(22, 2), kInk) << "a vertex";
        bool left = false, right = false, top = false, bottom = false;
        // Stops at column 20. The triangle begins at column 22, so whatever is found here belongs
        // to the ellipse.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 21; ++x) {
                if (c.Pixels(x, y) == kBack) continue;
                EXPECT_TRUE(x >= 2 && x < 20 && y >= 3 && y < 15) << x << "," << y;
                left |= x == 2;
                right |= x == 19;
                top |= y == 3;
                bottom |= y == 14;
            }
        // Staying inside the bounds would also hold for an ellipse that is too small; touching all
        // four sides rules that out.
        EXPECT_TRUE(left && right && top && bottom) << "the ellipse touches the four sides of its bounds";
    }
    EXPECT_TRUE(SamePixels(pixels[0], pixels[1]));
}

TEST(IndexedBitmaps, TakeTheNearestColourTableEntry) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(4, 2);
    b.SetPaletteEntry(1, TPaletteEntry{250, 0, 0, 0});
    b.SetPaletteEntry(2, TPaletteEntry{0, 0, 250, 0});
    auto* c = dynamic_cast<TPaintCanvas*>(b.Canvas());
    ASSERT_NE(c, nullptr);
    // Not a colour of the table: entry 1, (250, 0, 0), differs by 10 in each channel and is the
    // nearest, so the fill must write index 1. The pen's blue of 255 goes to entry 2 in the same
    // way.
    c->Brush.Color = RGB(240, 10, 10);
    c->FillRect(TRect{0, 0, 2, 1});
    c->Pen.Color = RGB(0, 0, 255);
    c->MoveTo(0, 1);
    c->LineTo(4, 1);
    EXPECT_EQ(b.ScanLine(0)[0], 1);
    EXPECT_EQ(b.ScanLine(0)[1], 1);
    // Column 2 is outside the filled rectangle and keeps the index 0 it had.
    EXPECT_EQ(b.ScanLine(0)[2], 0);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.ScanLine(1)[x], 2);
    // Reading back gives the colour of the table entry, not the (240, 10, 10) that was asked for.
    EXPECT_EQ(c->Pixels(0, 0), RGB(250, 0, 0));
}

// --- StretchDIBits against the memory canvas -----------------------------------------------

struct DibCase {
    int Bits;
    bool TopDown;
    // The cases below fill these fields by position, so a change of order here silently changes
    // their meaning. The source values refer to a DIB of 13 x 9 pixels.
    int XDest, YDest, DestW, DestH, XSrc, YSrc, SrcW, SrcH;
    uint32_t Rop;
};
// The test framework finds this by argument-dependent lookup, so it has to stay in the namespace
// of DibCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const DibCase& C, std::ostream* Os) {
    qmtest::PrintFields(*Os, "Bits", C.Bits, "TopDown", C.TopDown, "XDest", C.XDest, "YDest", C.YDest, "DestW", C.DestW,
                        "DestH", C.DestH);
}

TBitmapInfo MakeDib(int Bits, int W, int H, bool TopDown, std::vector<uint8_t>& Pixels, unsigned Seed) {
    TBitmapInfo info;
    info.bmiHeader.biWidth = W;
    // A negative height marks a DIB whose first stored row is the top one.
    info.bmiHeader.biHeight = TopDown ? -H : H;
    info.bmiHeader.biBitCount = static_cast<uint16_t>(Bits);
    std::mt19937 rng(Seed);
    if (Bits <= 8) {
        // One entry for each index the depth can express: 2, 16 or 256. The items in the braces
        // are evaluated from left to right, so one seed gives one table.
        for (int i = 0; i < (1 << Bits); ++i)
            info.bmiColors.push_back(TRGBQuad{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0});
    }
    Pixels.resize(size_t(DibRowLen(W, Bits) * H));
    // The noise also lands in the row padding and in the fourth byte of 32-bit pixels, so the
    // canvases have to agree on pixels whatever those bytes hold.
    for (auto& p : Pixels) p = static_cast<uint8_t>(rng());
    return info;
}

class StretchDIBitsLikeMemoryCanvas : public ::testing::TestWithParam<DibCase> {};

// Gives the same DIB and arguments to the memory canvas and to the painter canvas and expects
// equal return values and equal pixels. The memory canvas is the reference; no expected picture is
// written down.
TEST_P(StretchDIBitsLikeMemoryCanvas, SamePixelsOnBitmapAndControl) {
    const DibCase& k = GetParam();
    const int w = 30, h = 24;
    std::vector<uint8_t> pixels;
    const TBitmapInfo info = MakeDib(k.Bits, 13, 9, k.TopDown, pixels, unsigned(k.Bits * 31 + k.DestW));

    TBitmap want;
    want.SetPixelFormat(pf24bit);
    want.SetSize(w, h);
    TBitmapCanvas memory(want);
    for (bool onControl : {false, true}) {
        Surface s(onControl, w, h);
        Noise(s.Canvas(), w, h, 3);
        // Copies the starting picture into the reference for each surface, as the round before has
        // drawn on it. SRCINVERT mixes with what is there, and pixels outside the destination are
        // compared too, so both sides must start equal.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) memory.SetPixels(x, y, s.Canvas().Pixels(x, y));
        const int a = memory.StretchDIBits(k.XDest, k.YDest, k.DestW, k.DestH, k.XSrc, k.YSrc, k.SrcW, k.SrcH,
                                           pixels.data(), info, DIB_RGB_COLORS, k.Rop);
        const int b = s.Canvas().StretchDIBits(k.XDest, k.YDest, k.DestW, k.DestH, k.XSrc, k.YSrc, k.SrcW, k.SrcH,
                                               pixels.data(), info, DIB_RGB_COLORS, k.Rop);
        EXPECT_EQ(a, b);
        TBitmap got;
        s.Snapshot(got);
        EXPECT_TRUE(SamePixels(want, got)) << k.Bits << " bits" << (onControl ? " on a control" : " on a bitmap");
    }
}

// The first five cases copy without scaling at each depth. The others enlarge or reduce, start
// left of or above the surface, run past its right and bottom edges, ask for more source than the
// DIB has, or combine with SRCINVERT.
INSTANTIATE_TEST_SUITE_P(DepthsAndScales, StretchDIBitsLikeMemoryCanvas,
                         ::testing::Values(DibCase{1, false, 2, 3, 13, 9, 0, 0, 13, 9, SRCCOPY},
                                           DibCase{4, false, 2, 3, 13, 9, 0, 0, 13, 9, SRCCOPY},
                                           DibCase{8, false, 2, 3, 13, 9, 0, 0, 13, 9, SRCCOPY},
                                           DibCase{24, false, 2, 3, 13, 9, 0, 0, 13, 9, SRCCOPY},
                                           DibCase{32, false, 2, 3, 13, 9, 0, 0, 13, 9, SRCCOPY},
                                           DibCase{1, true, 0, 0, 29, 20, 1, 2, 10, 6, SRCCOPY},
                                           DibCase{4, false, -3, 1, 29, 20, 1, 2, 10, 6, SRCCOPY},
                                           DibCase{8, true, 1, -2, 29, 27, 3, 1, 10, 8, SRCINVERT},
                                           DibCase{24, false, 4, 4, 7, 5, 0, 0, 13, 9, SRCCOPY},
                                           DibCase{32, true, 4, 4, 7, 5, 2, 1, 11, 8, SRCINVERT},
                                           DibCase{24, false, 0, 0, 30, 24, 5, 5, 20, 20, SRCCOPY},
                                           DibCase{8, false, 20, 15, 20, 20, 0, 0, 13, 9, SRCINVERT}));

// A clip region lets an unscaled 24-bit copy (a view's back buffer at its paint) through inside its
// rectangles only: each pixel as the copy without clipping, or as it was. The rectangles overlap,
// one reaches past the surface and one lies partly outside the destination.
TEST(StretchDIBits, UnscaledCopyKeepsToTheClipRegion) {
    const int w = 30, h = 24;
    std::vector<uint8_t> pixels;
    const TBitmapInfo info = MakeDib(24, 13, 9, false, pixels, 77);
    const std::vector<TRect> clip{TRect{0, 0, 6, 5}, TRect{4, 3, 9, 40}, TRect{10, 6, 14, 8}, TRect{-5, 10, 12, 11}};
    for (bool onControl : {false, true}) {
        // Three surfaces with the same noise: one gets the copy unclipped, one gets it clipped,
        // and one is left alone to show what a pixel was before.
        Surface whole(onControl, w, h), clipped(onControl, w, h), before(onControl, w, h);
        for (Surface* s : {&whole, &clipped, &before}) Noise(s->Canvas(), w, h, 5);
        clipped.Canvas().SetClipRegion(clip);
        for (Surface* s : {&whole, &clipped})
            s->Canvas().StretchDIBits(2, 3, 13, 9, 0, 0, 13, 9, pixels.data(), info, DIB_RGB_COLORS, SRCCOPY);
        TBitmap a, b, c;
        whole.Snapshot(a);
        clipped.Snapshot(b);
        before.Snapshot(c);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool inside = std::any_of(clip.begin(), clip.end(), [&](const TRect& r) {
                    return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
                });
                // Being inside the clip is enough to choose the unclipped picture. (0, 0) is in
                // the clip but outside the destination, and there the unclipped picture still
                // holds the noise. (9, 4) is in the destination but in no rectangle, so it must be
                // as before.
                TBitmap& want = inside ? a : c;
                ASSERT_EQ(std::memcmp(b.ScanLine(y) + ptrdiff_t(3) * x, want.ScanLine(y) + ptrdiff_t(3) * x, 3), 0)
                    << x << "," << y << (onControl ? " on a control" : " on a bitmap");
            }
    }
}

TEST(StretchDIBits, RefusesWhatItCannotDraw) {
    Surface s(false, 4, 4);
    std::vector<uint8_t> pixels;
    TBitmapInfo info = MakeDib(24, 2, 2, false, pixels, 1);
    // This DIB is valid, and each call changes one thing about it: the colour usage, the raster
    // operation, a destination width of zero and, last because it alters info, the compression. A
    // refusal returns 0 and draws nothing.
    EXPECT_EQ(s.Canvas().StretchDIBits(0, 0, 2, 2, 0, 0, 2, 2, pixels.data(), info, DIB_PAL_COLORS, SRCCOPY), 0);
    EXPECT_EQ(s.Canvas().StretchDIBits(0, 0, 2, 2, 0, 0, 2, 2, pixels.data(), info, DIB_RGB_COLORS, 0x1234), 0);
    EXPECT_EQ(s.Canvas().StretchDIBits(0, 0, 0, 2, 0, 0, 2, 2, pixels.data(), info, DIB_RGB_COLORS, SRCCOPY), 0);
    info.bmiHeader.biCompression = BI_RLE8;
    EXPECT_EQ(s.Canvas().StretchDIBits(0, 0, 2, 2, 0, 0, 2, 2, pixels.data(), info, DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(s.Canvas().Pixels(0, 0), kBack);
}

TEST(StretchDIBits, HalftoneAveragesAReducedPicture) {
    Surface s(false, 2, 1);
    // A 2 x 2 DIB of black and white columns reduced to one pixel: grey, not one of the two.
    TBitmapInfo info;
    info.bmiHeader.biWidth = 2;
    info.bmiHeader.biHeight = 2;
    info.bmiHeader.biBitCount = 24;
    // Two pixels of 3 bytes are padded to 8 per row, so two rows take 16 bytes. Bytes 3 to 5 of
    // each row are the right-hand pixel, which the loop turns white.
    std::vector<uint8_t> pixels(16, 0);
    for (int row = 0; row < 2; ++row)
        for (int k = 0; k < 3; ++k) pixels[size_t(row) * 8 + 3 + size_t(k)] = 255;
    s.Canvas().SetStretchMode(HALFTONE);
    s.Canvas().StretchDIBits(0, 0, 1, 1, 0, 0, 2, 2, pixels.data(), info, DIB_RGB_COLORS, SRCCOPY);
    // Two black and two white pixels average 127.5, rounded up to 128. A stretch that picks one
    // source pixel would give 0 or 255.
    EXPECT_EQ(s.Canvas().Pixels(0, 0), RGB(128, 128, 128));
}

TEST(Draw, StretchesAndCombinesByCopyMode) {
    TBitmap src;
    src.SetPixelFormat(pf24bit);
    src.SetSize(2, 1);
    TBitmapCanvas sc(src);
    sc.SetPixels(0, 0, RGB(255, 0, 0));
    sc.SetPixels(1, 0, RGB(0, 0, 255));
    Surface s(true, 6, 2);
    TPaintCanvas& c = s.Canvas();
    // Each source pixel becomes a block of 2 x 2: columns 0 and 1 red, 2 and 3 blue. Column 4 is
    // outside and keeps the background.
    c.StretchDraw(TRect{0, 0, 4, 2}, src);
    EXPECT_EQ(c.Pixels(1, 1), RGB(255, 0, 0));
    EXPECT_EQ(c.Pixels(2, 0), RGB(0, 0, 255));
    EXPECT_EQ(c.Pixels(4, 0), kBack);
    c.CopyMode = SRCINVERT;
    c.Draw(4, 0, src);
    // The source is combined with the pixel by exclusive or: red 200 ^ 255 is 55, green and blue
    // stay 40.
    EXPECT_EQ(c.Pixels(4, 0), static_cast<TColor>(kBack ^ RGB(255, 0, 0)));
}

// --- shapes reaching to the ends of the coordinate range ---------------------------------------

constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;

// The pen's distance from pixel (X, Y) across the ideal segment A-B (surface coordinates) at the
// pixel's column (a flat segment) or row (a steep one); huge beside the segment.
double AcrossSegment(int X, int Y, TPoint A, TPoint B) {
    // The differences are taken in doubles because the ends may be the whole 32-bit range apart,
    // which an int32_t cannot hold.
    const double ax = A.X, ay = A.Y, dx = double(B.X) - ax, dy = double(B.Y) - ay;
    const bool flat = std::abs(dx) >= std::abs(dy);
    const double major = flat ? X : Y, from = flat ? ax : ay, len = flat ? dx : dy;
    const double t = (major - from) / len;
    // Beside the segment the result exceeds any limit a caller tests for. The small margin keeps
    // rounding from losing the end points themselves. The segment must have a length, or t is not
    // a number.
    if (t < -1e-12 || t > 1 + 1e-12) return 1e300;
    return std::abs((flat ? Y : X) - (flat ? ay + t * dy : ax + t * dx));
}

// The distance from pixel (X, Y) to the ideal segment A-B.
double DistanceToSegment(int X, int Y, TPoint A, TPoint B) {
    const double dx = double(B.X) - A.X, dy = double(B.Y) - A.Y, px = X - double(A.X), py = Y - double(A.Y);
    // The position of the nearest point on the segment, from 0 at A to 1 at B. The clamp makes the
    // distance beyond an end the distance to that end. A and B must differ, as the squared length
    // is the divisor.
    const double t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - t * dx, py - t * dy);
}

// Lines whose ends lie far beyond the surface draw the part that crosses it where the ideal line
// runs: within half the pen of it, with no gap along it.
TEST(ExtremeCoordinates, LinesDrawTheirPartOnTheSurfaceAlongTheirCourse) {
    struct Case {
        const char* Name;
        std::vector<TPoint> Points;  // canvas coordinates
        int32_t Width = 1;
        TPoint Origin{};
    };
    const Case cases[] = {
        {"corner to corner of the range", {{kMin, kMin}, {kMax, kMax}}},
        {"from the surface at half slope", {{0, 0}, {kMax, kMax / 2}}},
        {"back from the far end", {{kMax, kMax / 2}, {0, 0}}},
        {"level across", {{kMin, 30}, {kMax, 30}}},
        {"steep from far above to far below", {{50, kMin}, {20, kMax}}},
        {"a turn at the far end", {{10, 10}, {kMax, 10}, {10, 50}}},
        {"wide pen at half slope", {{0, 0}, {kMax, kMax / 2}}, 3},
        {"wide pen with a turn at the far end", {{10, 10}, {kMax, 10}, {10, 50}}, 5},
        {"past the range by the origin", {{kMin, kMin}, {kMax, kMax}}, 1, {7, 7}},
    };
    const int w = 64, h = 64;
    for (bool onControl : {false, true})
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.Name) + (onControl ? " (control)" : " (bitmap)"));
            Surface s(onControl, w, h);
            TPaintCanvas& c = s.Canvas();
            c.Pen = TPen{kInk, k.Width, psSolid, pmCopy};
            c.SetOrigin(k.Origin);
            c.Polyline(k.Points);
            // Back to zero so that the pixels are read in surface coordinates, the ones the
            // segments are given in.
            c.SetOrigin(TPoint{});
            std::vector<std::pair<TPoint, TPoint>> segments;
            for (size_t i = 0; i + 1 < k.Points.size(); ++i) {
                // Adds in 64 bits and then clamps to the range. With the origin at (7, 7) the far
                // corner would be kMax + 7 and stays at kMax, while the near one becomes kMin + 7;
                // both are still on the line x = y.
                auto surface = [&](TPoint P) {
                    // Points past the range by the origin stay where they are: the ideal line
                    // through them is the same for these rows.
                    return TPoint{int32_t(std::clamp<int64_t>(int64_t(P.X) + k.Origin.X, kMin, kMax)),
                                  int32_t(std::clamp<int64_t>(int64_t(P.Y) + k.Origin.Y, kMin, kMax))};
                };
                segments.push_back({surface(k.Points[i]), surface(k.Points[i + 1])});
            }
            // Half the pen plus a pixel for rounding: 1.5 for a pen of 1, 3.5 for a pen of 5.
            const double reach = k.Width / 2.0 + 1;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if (c.Pixels(x, y) != kInk) continue;
                    double nearest = 1e300;
                    for (const auto& [a, b] : segments) nearest = std::min(nearest, DistanceToSegment(x, y, a, b));
                    EXPECT_LE(nearest, reach) << "a pixel off the line at " << x << "," << y;
                }
            // Every column (a flat segment) or row (a steep one) the line crosses well inside the
            // surface holds ink at most a pixel from it, but for the last point, left out.
            for (const auto& [a, b] : segments) {
                // Walks along the axis on which the line is longer, since that is where each step
                // must have a pixel; on the other axis a run of pixels may share one row or
                // column.
                const bool flat = std::abs(double(b.X) - a.X) >= std::abs(double(b.Y) - a.Y);
                for (int major = 0; major < (flat ? w : h); ++major)
                    for (int minor = 1; minor + 1 < (flat ? h : w); ++minor) {
                        const int x = flat ? major : minor, y = flat ? minor : major;
                        // Keeps only the pixels nearest to the ideal line. On the line at half
                        // slope, column 20 leaves row 10 to be tested.
                        if (AcrossSegment(x, y, a, b) > 0.5 || TPoint{x, y} == segments.back().second) continue;
                        bool ink = false;
                        for (int d = -1; d <= 1; ++d) ink = ink || c.Pixels(flat ? x : x + d, flat ? y + d : y) == kInk;
                        EXPECT_TRUE(ink) << "a gap in the line at " << x << "," << y;
                    }
            }
        }
}

// Filled and outlined shapes of the range's size: what the surface shows of them is drawn, cut
// where the surface ends, never wrapped round.
TEST(ExtremeCoordinates, ShapesShowTheirPartOnTheSurface) {
    struct Case {
        const char* Name;
        std::function<void(TPaintCanvas&)> Draw;
        // The colour pixel (X, Y) must have, or nullopt where either is right (an edge).
        std::function<std::optional<TColor>(int X, int Y)> Want;
    };
    // Makes a Want that demands the same colour of every pixel, for figures whose outline lies off
    // the surface.
    const auto all = [](TColor C) { return [C](int, int) { return std::optional<TColor>(C); }; };
    const Case cases[] = {
        {"ellipse round the whole range", [](TPaintCanvas& c) { c.Ellipse(kMin, kMin, kMax, kMax); }, all(kFill)},
        {"ellipse round the whole range, origin moved",
         [](TPaintCanvas& c) {
             c.SetOrigin(TPoint{7, 7});
             c.Ellipse(kMin, kMin, kMax, kMax);
         },
         all(kFill)},
        {"arc round the whole range", [](TPaintCanvas& c) { c.Arc(kMin, kMin, kMax, kMax, kMax, 0, 0, kMin); },
         all(kBack)},
        {"rectangle round the whole range", [](TPaintCanvas& c) { c.Rectangle(kMin, kMin, kMax, kMax); }, all(kFill)},
        {"rectangle across", [](TPaintCanvas& c) { c.Rectangle(kMin, 10, kMax, 20); },
         [](int, int Y) -> std::optional<TColor> {
             // Row 19 is the last one, as the bottom of 20 is exclusive. The left and right sides
             // are at the ends of the range and must not appear.
             return Y == 10 || Y == 19 ? kInk : Y > 10 && Y < 19 ? kFill : kBack;
         }},
        // Half the height of 50 pixels, 2^30 long: a sliver along y = 35 ending at x = 49.
        {"tip of a long flat ellipse",
         [](TPaintCanvas& c) {
             c.Brush.Style = bsClear;
             c.Ellipse(kMin, 10, 50, 60);
         },
         [](int X, int Y) -> std::optional<TColor> {
             // Even 50 pixels from the tip the ellipse is less than a hundredth of a pixel high,
             // so both sides of the outline fall on one row. The two columns about the tip and the
             // rows next to the line are left open.
             if (X < 48 && Y == 35) return kInk;
             if (X > 50 || std::abs(Y - 35) > 1) return kBack;
             return std::nullopt;
         }},
        {"tip of a long flat arc", [](TPaintCanvas& c) { c.Arc(kMin, 10, 50, 60, 0, 0, 0, 0); },
         [](int X, int Y) -> std::optional<TColor> {
             if (X < 48 && Y == 35) return kInk;
             if (X > 50 || std::abs(Y - 35) > 1) return kBack;
             return std::nullopt;
         }},
        // Filled below the edge from (0, 0) to the far end at half slope.
        {"polygon with an edge from the surface to the far end",
         [](TPaintCanvas& c) {
             c.Pen.Style = psClear;
             c.Polygon({{0, 0}, {kMax, kMax / 2}, {0, kMax}});
         },
         [](int X, int Y) -> std::optional<TColor> {
             if (X == 0) return std::nullopt;  // on the edge along x = 0
             // The edge runs at y = x / 2, and pixels within 1.5 of it may be either colour. At x
             // = 20, rows from 12 down must be filled and rows up to 8 must be untouched.
             if (Y > X / 2.0 + 1.5) return kFill;
             if (Y < X / 2.0 - 1.5) return kBack;
             return std::nullopt;
         }},
    };
    const int w = 64, h = 64;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        Surface s(false, w, h);
        TPaintCanvas& c = s.Canvas();
        c.Pen = TPen{kInk, 1, psSolid, pmCopy};
        c.Brush = TBrush{kFill, bsSolid};
        k.Draw(c);
        // One of the cases moves the origin, and the pixels are compared in surface coordinates.
        c.SetOrigin(TPoint{});
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::optional<TColor> want = k.Want(x, y);
                // Counts each wrong pixel but reports the first five only, so a figure that is
                // wrong everywhere does not flood the output. The count goes up only when the
                // colours differ, because of the order of the conditions.
                if (want && c.Pixels(x, y) != *want && ++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Text, clip rectangles and pictures placed at the ends of the range: sums of positions and sizes
// stop at the range's ends.
TEST(ExtremeCoordinates, TextClipAndPicturesAtTheEndsOfTheRange) {
    Surface s(false, 60, 30);
    TPaintCanvas& c = s.Canvas();
    c.Font.Height = -16;
    c.Font.Color = kInk;
    c.Brush = TBrush{kFill, bsSolid};
    c.TextOut(kMax - 1, 5, "WW");
    // The pen would move to kMax - 1 plus the width of the text; it stops at kMax instead of
    // wrapping to a negative position.
    EXPECT_EQ(c.PenPos(), (TPoint{kMax, 5}));
    TBitmap picture;
    picture.SetPixelFormat(pf24bit);
    picture.SetSize(4, 4);
    // The right and bottom edges would lie 3 past the limit. If the sum wrapped, part of the
    // picture could land on the surface, which the loop below would find.
    c.Draw(kMax - 1, kMax - 1, picture);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) ASSERT_EQ(c.Pixels(x, y), kBack) << x << "," << y;

    // A clip rectangle of the whole range, the origin moved: everything of the surface is drawable.
    c.SetOrigin(TPoint{3, 3});
    c.TextRect(TRect{kMin, kMin, kMax, kMax}, 0, 0, "WW");
    // With the origin at (3, 3), canvas point (-3, -3) is the top-left pixel of the surface and
    // (56, 26) the bottom-right one.
    EXPECT_EQ(c.Pixels(-3, -3), kFill);
    EXPECT_EQ(c.Pixels(56, 26), kFill);
    EXPECT_EQ(c.ClipRect(), (TRect{-3, -3, 57, 27}));
    c.SetClipRegion({TRect{kMin, kMin, kMax, kMax}});
    // The region was given without the origin, but ClipRect answers relative to it. The right edge
    // becomes kMax - 3, and the left edge, which would be kMin - 3, stops at kMin.
    EXPECT_EQ(c.ClipRect(), (TRect{kMin, kMin, kMax - 3, kMax - 3}));
    // Leaves just the row y = 0 in canvas coordinates, so the fill of the whole range must colour
    // that row across the surface and leave the row below as TextRect painted it.
    c.IntersectClipRect(TRect{kMin, 0, kMax, 1});
    c.Brush.Color = kInk;
    c.FillRect(TRect{kMin, kMin, kMax, kMax});
    c.ResetClip();
    EXPECT_EQ(c.Pixels(-3, 0), kInk);
    EXPECT_EQ(c.Pixels(56, 0), kInk);
    EXPECT_EQ(c.Pixels(0, 1), kFill);
}

}  // namespace
