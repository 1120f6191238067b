// The selection on screen: the marching ants of the mask outline moving with the timer, the dashed
// outline of a shape being drawn, the grips, and the selection marks in the back buffer.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/view/velbrinview.h"
#include "platform/gdi/colors.h"
#include "tests/imaging/view/viewtestscene.h"

using namespace velbrin;
using velbrin::testing::ViewScene;

namespace {

// Paints a small view with a rectangular selection and compares its pixels with computed colours.
// OutlineScene fills the image with Pattern, in which neighbouring pixels differ, selects a
// rectangle and paints once, so that a test starts from a finished frame. Outline, dashes and
// grips are then looked up on the window's canvas, while the filled selection and the outer mark
// are looked up in the back buffer. The animated case moves the outline by calling TimerTick
// itself instead of waiting for the timer.
plat::TColor Pattern(int32_t X, int32_t Y) { return plat::RGB(X * 6, Y * 6, 100 + X); }

// A 40 x 40 image filling a 40 x 40 client area (client and bitmap coordinates are the same),
// with the rectangle (10, 10)-(30, 20) selected.
struct OutlineScene : ViewScene {
    explicit OutlineScene(TVLSelectionOptions Options) : ViewScene(40, 40, plat::ssNone) {
        Image(40, 40);
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                const plat::TColor c = Pattern(x, y);
                View->GetVLBitmap()->SetPixels_vl24RGB(
                    x, y, TRGB{plat::GetBValue(c), plat::GetGValue(c), plat::GetRValue(c)});
            }
        View->SetSelectionOptions(Options);
        View->SetSelectionBase(vlsbBitmap);
        View->Select(10, 10, 30, 20, vlspReplace);
        View->Invalidate();
        View->Paint();
    }
    plat::TColor Window(int32_t X, int32_t Y) { return View->Canvas()->Pixels(X, Y); }
    plat::TColor Buffer(int32_t X, int32_t Y) {
        // A row holds three bytes per pixel, blue first, so the red argument of RGB comes from
        // p[2].
        const uint8_t* p = View->GetBackBuffer()->ScanLine(Y) + ptrdiff_t(3) * X;
        return plat::RGB(p[2], p[1], p[0]);
    }
    std::vector<plat::TColor> Ring() {
        std::vector<plat::TColor> r;
        for (const plat::TPoint& p : RingPoints()) r.push_back(Window(p.X, p.Y));
        return r;
    }
    // The selected pixels with an unselected neighbour.
    static std::vector<plat::TPoint> RingPoints() {
        std::vector<plat::TPoint> r;
        // Right and bottom are exclusive here: the selection to (30, 20) ends at pixel (29, 19),
        // and the ring has 2 x 20 + 2 x 8 = 56 pixels.
        for (int32_t y = 10; y < 20; ++y)
            for (int32_t x = 10; x < 30; ++x)
                if (x == 10 || x == 29 || y == 10 || y == 19) r.push_back({x, y});
        return r;
    }
    // The mask outline's pattern: white where (x + y + phase) mod 8 < 4, black elsewhere.
    int RingMismatches(int32_t Phase) {
        int wrong = 0;
        for (const plat::TPoint& p : RingPoints()) {
            // With phase 0, pixel (10, 10) gives 20 % 8 = 4 and is black, while (14, 10) gives 24
            // % 8 = 0 and is white.
            const plat::TColor want = (p.X + p.Y + Phase) % 8 < 4 ? plat::clWhite : plat::clBlack;
            // The counter grows only on a mismatch, because && stops at the first false operand.
            // The first three are reported and the rest just counted.
            if (Window(p.X, p.Y) != want && ++wrong < 4)
                ADD_FAILURE() << "ring pixel " << p.X << "," << p.Y << " phase " << Phase;
        }
        return wrong;
    }
};

}  // namespace

TEST(ViewOutline, TheMaskOutlineMarchesWithTheTimerOnlyWhenAnimated) {
    OutlineScene s({vlsoAnimated});
    EXPECT_TRUE(s.View->Timer().Enabled()) << "an animated outline runs the timer";
    const int32_t phase = s.View->OutlinePhase();
    EXPECT_EQ(s.RingMismatches(phase), 0);
    EXPECT_EQ(s.Window(15, 15), Pattern(15, 15)) << "inside the ring the image shows";
    EXPECT_EQ(s.Window(5, 5), Pattern(5, 5));
    const std::vector<plat::TColor> before = s.Ring();
    s.View->TimerTick();
    EXPECT_EQ(s.View->OutlinePhase(), (phase + 1) % 8);
    // phase + 1 needs no wrapping, as a phase of 8 gives the same pattern as 0. One step changes
    // pixel (13, 10) from 23 % 8 = 7, black, to 24 % 8 = 0, white, if the phase was 0.
    EXPECT_EQ(s.RingMismatches(phase + 1), 0);
    EXPECT_NE(s.Ring(), before);
    EXPECT_TRUE(s.View->Timer().Enabled());

    s.View->DeSelect();
    s.View->TimerTick();
    EXPECT_FALSE(s.View->Timer().Enabled()) << "nothing left to animate";
    EXPECT_EQ(s.Window(10, 10), Pattern(10, 10)) << "the outline is gone from the window";
}

TEST(ViewOutline, WithoutAnimationTheOutlineStandsStill) {
    OutlineScene s({});
    const std::vector<plat::TColor> before = s.Ring();
    EXPECT_EQ(s.RingMismatches(s.View->OutlinePhase()), 0);
    s.View->TimerTick();
    s.View->TimerTick();
    EXPECT_EQ(s.Ring(), before);
}

TEST(ViewOutline, AShapeBeingDrawnShowsDashesOfFourPixels) {
    OutlineScene s({vlsoAnimated});
    // Setting the flag by hand puts the view in the state of an unfinished rectangle without any
    // mouse input.
    s.View->SelectionGesture().RectangleInProgress = true;
    int32_t corners = 0;
    s.View->OnDrawPolygon = [&](plat::TObject*, TVLAnimPolygon*, int32_t, plat::TPaintCanvas*, int32_t, int32_t) {
        ++corners;
    };
    // The loops below stop before pixel (29, 10) and (29, 19), since a corner belongs to the edge
    // that starts there.
    s.View->Paint();
    // Each edge of the selection polygon starts its dashes anew: four black, four white.
    for (int32_t x = 10; x < 29; ++x)
        EXPECT_EQ(s.Window(x, 10), (x - 10) % 8 < 4 ? plat::clBlack : plat::clWhite) << "top " << x;
    for (int32_t y = 10; y < 19; ++y)
        EXPECT_EQ(s.Window(29, y), (y - 10) % 8 < 4 ? plat::clBlack : plat::clWhite) << "right " << y;
    EXPECT_EQ(s.Window(20, 15), Pattern(20, 15));
    EXPECT_EQ(corners, 4);
}

TEST(ViewOutline, ARectangularSelectionShowsItsGrips) {
    OutlineScene s({vlsoAnimated, vlsoSizeable});
    s.View->SetSelectionGripStyle(plat::clRed, plat::clLime, plat::bsSolid, 3, false);
    s.View->Paint();
    // The corner (30, 20) carries a square (27, 17)-(33, 23): red frame, green inside.
    EXPECT_EQ(s.Window(27, 17), plat::clRed);
    // Right and bottom of the grip are exclusive too, so its last frame pixel is (32, 22) and the
    // fill ends at (31, 21).
    EXPECT_EQ(s.Window(32, 22), plat::clRed);
    EXPECT_EQ(s.Window(31, 21), plat::clLime);
    // A grip on the top side would be centred at (20, 10) and have its frame at y = 7.
    EXPECT_EQ(s.Window(20, 7), Pattern(20, 7)) << "no side grips";
}

TEST(ViewOutline, FilledSelectionInvertsExactlyTheSelectedPixels) {
    OutlineScene s({vlsoFilled});
    int wrong = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const plat::TColor p = Pattern(x, y);
            const bool in = x >= 10 && x < 30 && y >= 10 && y < 20;
            const plat::TColor want =
                in ? plat::RGB(255 - plat::GetRValue(p), 255 - plat::GetGValue(p), 255 - plat::GetBValue(p)) : p;
            if (s.Buffer(x, y) != want && ++wrong < 4) ADD_FAILURE() << "buffer pixel " << x << "," << y;
        }
    EXPECT_EQ(wrong, 0);

    OutlineScene m({vlsoMarkOuter});
    EXPECT_EQ(m.Buffer(2, 2), plat::RGB(97, 97, 97));
    EXPECT_EQ(m.Buffer(2, 3), Pattern(2, 3));
    // The coordinates add up to an even number, as at the marked pixel (2, 2), so only lying
    // inside the selection keeps this one unmarked.
    EXPECT_EQ(m.Buffer(12, 12), Pattern(12, 12));
}
