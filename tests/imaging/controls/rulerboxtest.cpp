// The ruler: ticks and labels for a table of ranges, zooms and view positions, grip geometry,
// view and grip limits, and the mouse (click, drag, grip click, vertical rulers).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/controls/rulerbox.h"
#include "platform/ui/faketimer.h"
#include "platform/ui/forms.h"

using namespace velbrin;
using namespace plat;

namespace {

// Log records the three events in the order they arrive. Setters raise position events too, so
// tests clear it just before the step they check. The form is wider than the ruler's 300 pixels,
// which leaves room for the mouse beyond its right edge.
struct RulerScene {
    TForm Form{nullptr};
    TRulerBox* Ruler;
    std::vector<std::string> Log;
    RulerScene() {
        Form.SetBounds(0, 0, 400, 300);
        Ruler = new TRulerBox(&Form);
        Ruler->SetParent(&Form);
        Ruler->OnRulerPosChange = [this](TObject*, int32_t g) { Log.push_back("pos " + std::to_string(g)); };
        Ruler->OnRulerGripClick = [this](TObject*, int32_t g) { Log.push_back("click " + std::to_string(g)); };
        Ruler->OnRulerClick = [this](TObject*, double v) { Log.push_back("ruler " + std::to_string(v)); };
        Form.Show();
    }
};

std::vector<double> Values(const std::vector<TRulerBox::TTick>& Ticks) {
    std::vector<double> v;
    v.reserve(Ticks.size());
    for (const auto& t : Ticks) v.push_back(t.Value);
    return v;
}

std::vector<int32_t> Pixels(const std::vector<TRulerBox::TTick>& Ticks) {
    std::vector<int32_t> v;
    v.reserve(Ticks.size());
    for (const auto& t : Ticks) v.push_back(t.Pixel);
    return v;
}

}  // namespace

TEST(RulerBox, TicksAndLabelsForRangesAndZooms) {
    struct Case {
        const char* name;
        int width;
        double viewMin, viewMax;
        bool fit;
        double dotPerUnit, viewPos, step;
        std::vector<double> values;
        std::vector<int32_t> pixels;  // empty: not checked
        double expectedDotPerUnit;
    };
    const std::vector<Case> cases = {
        {"fitted 0..255 in 289, small",
         289,
         0,
         255,
         true,
         1,
         0,
         16,
         {0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 256},
         {0, 18, 36, 54, 73, 91, 109, 127, 145, 163, 181, 199, 218, 236, 254, 272, 290},
         289.0 / 255},
        {"fitted 0..255 in 289, labels",
         289,
         0,
         255,
         true,
         1,
         0,
         32,
         {0, 32, 64, 96, 128, 160, 192, 224, 256},
         {0, 36, 73, 109, 145, 181, 218, 254, 290},
         289.0 / 255},
        {"view at 25, every 10",
         100,
         0,
         0,
         false,
         1,
         25,
         10,
         {20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130},
         {-5, 5, 15, 25, 35, 45, 55, 65, 75, 85, 95, 105},
         1},
        {"zoom 2 from 0, every 40", 200, 0, 0, false, 2, 0, 40, {0, 40, 80, 120}, {0, 80, 160, 240}, 2},
        {"equal limits leave the zoom", 200, 50, 50, true, 3, 0, 40, {0, 40, 80}, {0, 120, 240}, 3},
        {"fitted -100..100 in 200 from the limit",
         200,
         -100,
         100,
         true,
         1,
         -500,
         50,
         {-100, -50, 0, 50, 100, 150},
         {0, 50, 100, 150, 200, 250},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulerScene s;
        // Fitting replaces the zoom set here by width / (max - min), unless both limits are equal.
        // The view position comes last because the limits clamp it: -500 becomes -100. Equal
        // limits hold nothing back, so 25 survives limits of 0 and 0.
        s.Ruler->SetWidth(c.width);
        s.Ruler->SetDotPerUnit(c.dotPerUnit);
        s.Ruler->SetViewMin(c.viewMin);
        s.Ruler->SetViewMax(c.viewMax);
        s.Ruler->SetFitInView(c.fit);
        s.Ruler->SetViewPos(c.viewPos);
        EXPECT_DOUBLE_EQ(s.Ruler->DotPerUnit(), c.expectedDotPerUnit);
        const auto ticks = s.Ruler->Ticks(c.step);
        EXPECT_EQ(Values(ticks), c.values);
        EXPECT_EQ(Pixels(ticks), c.pixels);
    }
}

// Hex labels drop the fraction (16.9 gives 10) and put the sign before the magnitude, not in two's
// complement. Decimal labels have up to three places and no trailing zeros.
TEST(RulerBox, LabelTexts) {
    RulerScene s;
    struct Case {
        bool hex;
        double value;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{true, 255, "FF"},
                                           {true, 0, "0"},
                                           {true, -16, "-10"},
                                           {true, 16.9, "10"},
                                           {false, 32, "32"},
                                           {false, 2.54321, "2.543"},
                                           {false, -0.5, "-0.5"}}) {
        s.Ruler->SetHexLabels(c.hex);
        EXPECT_EQ(s.Ruler->LabelText(c.value), c.text) << c.value;
    }
}

// At one dot per unit from 0, a value is also its pixel column. The scale fills rows 0..20 and the
// grips rows 21..39. Ticks grow up from row 20, so the small one covers rows 16..20 and row 15
// above it must still be yellow.
TEST(RulerBox, ScaleAndGripsAreDrawn) {
    RulerScene s;  // 300 x 40, font height -11: scale 21 high
    ASSERT_EQ(s.Ruler->GetRulerHeight(), 21);
    s.Ruler->SetRulerColor(clYellow);
    s.Ruler->SetBackground(clAqua);
    s.Ruler->SetGripsCol(0, clRed);
    s.Ruler->SetGripsPos(0, 100);
    const TBitmap& b = s.Ruler->BackBitmap();
    auto at = [&](int x, int y) {
        const uint8_t* p = b.ScanLine(y) + ptrdiff_t(3) * x;
        return RGB(p[2], p[1], p[0]);
    };
    EXPECT_EQ(at(5, 20), ColorToRGB(clYellow));  // scale band
    EXPECT_EQ(at(10, 10), ColorToRGB(clYellow));
    EXPECT_EQ(at(50, 30), ColorToRGB(clAqua));        // grip band
    EXPECT_EQ(at(100, 35), ColorToRGB(clRed));        // inside the grip
    EXPECT_EQ(at(40, 20), ColorToRGB(clWindowText));  // labelled tick at 40, 10 pixels long
    EXPECT_EQ(at(40, 12), ColorToRGB(clWindowText));
    EXPECT_EQ(at(10, 19), ColorToRGB(clWindowText));  // small tick at 10, 5 pixels long
    EXPECT_EQ(at(10, 15), ColorToRGB(clYellow));
}

// The threshold page's ruler (0..255 over its width) and a ruler whose last label stands on the
// last pixel: the labels at both ends move in rather than being cut, and a tick past the end (256)
// gets none.
TEST(RulerBox, LabelsAtTheEndsShowWhole) {
    const struct {
        int32_t width;
        double dotPerUnit, labelFreq;
    } cases[] = {{251, 251 / 255.0, 32}, {252, 1, 50}, {300, 1.5, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        RulerScene s;
        s.Ruler->SetBounds(0, 0, c.width, 40);
        s.Ruler->SetDotPerUnit(c.dotPerUnit);
        s.Ruler->SetLabelFreq(c.labelFreq);
        s.Ruler->SetRulerColor(clYellow);
        const TBitmap& b = s.Ruler->BackBitmap();
        ASSERT_EQ(b.Width(), c.width);
        // Text pixels in the label rows (above the ticks) of a column.
        auto inked = [&](int x) {
            // The rows stop at 10 because the long ticks begin at row 11 and would count as text.
            for (int y = 0; y < 10; ++y) {
                const uint8_t* p = b.ScanLine(y) + ptrdiff_t(3) * x;
                // Yellow sums to 255 + 255 + 0 = 510, above the limit of 480, so the background is
                // not taken for ink while dark text is.
                if (p[0] + p[1] + p[2] < 3 * 160) return true;
            }
            return false;
        };
        // A label that was cut would have ink in the outermost column, so both edge columns must
        // be empty.
        EXPECT_FALSE(inked(0)) << "the first label is cut";
        EXPECT_FALSE(inked(c.width - 1)) << "the last label is cut";
        // Without this check a ruler that simply left out its last label would pass. The window is
        // the 29 columns before the edge column.
        bool nearEnd = false;
        for (int x = c.width - 30; x < c.width - 1; ++x) nearEnd = nearEnd || inked(x);
        EXPECT_TRUE(nearEnd) << "no label near the end";
    }
}

TEST(RulerBox, GripPolygons) {
    struct Case {
        TGripKind kind;
        TGripsDir dir;
        TRulerDir rulerDir;
        std::vector<TPoint> points;
    };
    // The grip stands at pixel 50 and reaches 6 pixels to each side. Pointing up, its base is on
    // the last row, 39, and its tip on row 21, just below the scale. Pointing down mirrors each
    // row as 39 - y, so 39, 27 and 21 become 0, 12 and 18. A vertical ruler swaps X and Y.
    const std::vector<Case> cases = {
        {gkTriangle, gdUp, rdHorizontal, {{44, 39}, {56, 39}, {50, 21}}},
        {gkLeftTriangle, gdUp, rdHorizontal, {{44, 39}, {50, 39}, {50, 21}}},
        {gkRightTriangle, gdUp, rdHorizontal, {{50, 39}, {56, 39}, {50, 21}}},
        {gkArrow, gdUp, rdHorizontal, {{47, 39}, {53, 39}, {53, 27}, {56, 27}, {50, 21}, {44, 27}, {47, 27}}},
        {gkArrow2, gdUp, rdHorizontal, {{44, 39}, {56, 39}, {56, 30}, {50, 21}, {44, 30}}},
        {gkTriangle, gdDown, rdHorizontal, {{44, 0}, {56, 0}, {50, 18}}},
        {gkArrow, gdDown, rdHorizontal, {{47, 0}, {53, 0}, {53, 12}, {56, 12}, {50, 18}, {44, 12}, {47, 12}}},
        {gkTriangle, gdUp, rdVertical, {{39, 44}, {39, 56}, {21, 50}}},
    };
    for (const Case& c : cases) {
        RulerScene s;
        // The ruler stays 40 pixels thick across, so the same distances apply to both directions.
        if (c.rulerDir == rdVertical) s.Ruler->SetBounds(0, 0, 40, 300);
        s.Ruler->SetRulerDir(c.rulerDir);
        s.Ruler->SetGripsDir(c.dir);
        s.Ruler->SetGripsKind(0, c.kind);
        s.Ruler->SetGripsPos(0, 50);
        const auto points = s.Ruler->GripPolygon(0);
        // The count must stop the test when it differs, as the loop indexes both lists. Points are
        // compared in order, so a polygon starting at another corner fails.
        ASSERT_EQ(points.size(), c.points.size()) << int(c.kind);
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].X, c.points[i].X) << int(c.kind) << "/" << int(c.dir) << " point " << i;
            EXPECT_EQ(points[i].Y, c.points[i].Y) << int(c.kind) << "/" << int(c.dir) << " point " << i;
        }
    }
}

TEST(RulerBox, GripsCountAndLimits) {
    RulerScene s;
    s.Ruler->SetGripsCount(3);
    s.Ruler->SetGripsPos(0, 7);
    s.Ruler->SetGripsPos(2, 9);
    s.Ruler->SetGripsCount(1);
    EXPECT_EQ(s.Ruler->GripsCount(), 1);
    EXPECT_EQ(s.Ruler->GripsPos(0), 7);
    // A grip beyond the count reads as 0, not as the 9 it held before the count was lowered.
    EXPECT_EQ(s.Ruler->GripsPos(2), 0);
    s.Log.clear();
    s.Ruler->SetGripsMin(0, 10);  // pulls the grip up to its minimum
    s.Ruler->SetGripsMax(0, 100);
    EXPECT_EQ(s.Ruler->GripsPos(0), 10);
    s.Log.clear();
    // One call past the maximum raises the position event twice, and the grip ends at 100.
    s.Ruler->SetGripsPos(0, 150);
    EXPECT_EQ(s.Ruler->GripsPos(0), 100);
    EXPECT_EQ(s.Log, (std::vector<std::string>{"pos 0", "pos 0"}));
    s.Ruler->SetGripsPos(5, 1);  // out of range: nothing
    EXPECT_EQ(s.Ruler->GripsPos(5), 0);
}

TEST(RulerBox, ViewLimits) {
    RulerScene s;  // 300 wide, 1 dot per unit
    s.Ruler->SetViewMin(0);
    s.Ruler->SetViewMax(1000);
    s.Ruler->SetViewPos(-20);
    EXPECT_EQ(s.Ruler->ViewPos(), 0);
    // The view covers 300 units, so its start can go no further than 1000 - 300 = 700.
    s.Ruler->SetViewPos(900);
    EXPECT_EQ(s.Ruler->ViewPos(), 700);
    // No grip limits were set, so the grip reports those of the view.
    EXPECT_EQ(s.Ruler->GripsMin(0), 0);
    EXPECT_EQ(s.Ruler->GripsMax(0), 1000);
}

TEST(RulerBox, MouseClickDragAndGripClick) {
    RulerScene s;
    s.Ruler->SetDotPerUnit(2);
    s.Ruler->SetGripsPos(0, 50);  // pixel 100, grip 94..106 x 21..39
    s.Log.clear();
    // Row 30 is in the grip band, but pixel 30 is clear of the grip, so this counts as a click on
    // the ruler at 30 / 2 = 15.
    SendMouseDown(s.Form, mbLeft, 30, 30);
    SendMouseUp(s.Form, mbLeft, 30, 30);
    EXPECT_EQ(s.Log, (std::vector<std::string>{"ruler 15.000000"}));
    s.Log.clear();
    // Press and release on the grip without a move is a grip click and raises no position event.
    SendMouseDown(s.Form, mbLeft, 102, 35);
    SendMouseUp(s.Form, mbLeft, 102, 35);
    EXPECT_EQ(s.Log, (std::vector<std::string>{"click 0"}));
    s.Log.clear();
    SendMouseDown(s.Form, mbLeft, 102, 35);
    // The grip was caught 2 pixels right of its centre and keeps that distance: it moves from 50
    // to 70, where jumping to the mouse would give 142 / 2 = 71. A drag raises no click on
    // release.
    SendMouseMove(s.Form, 142, 35, TShiftState{ssLeft});  // 40 pixels on: 20 units
    SendMouseUp(s.Form, mbLeft, 142, 35);
    EXPECT_EQ(s.Ruler->GripsPos(0), 70);
    EXPECT_EQ(s.Log, (std::vector<std::string>{"pos 0"}));
}

TEST(RulerBox, VerticalRulerUsesTheAlongAxis) {
    RulerScene s;
    s.Ruler->SetBounds(0, 0, 40, 200);
    s.Ruler->SetRulerDir(rdVertical);
    s.Ruler->SetViewMin(0);
    s.Ruler->SetViewMax(100);
    s.Ruler->SetFitInView(true);
    // The fit uses the height: 200 pixels / 100 units. The press below is likewise read from y, 60
    // / 2 = 30, and its x of 5 plays no part.
    EXPECT_DOUBLE_EQ(s.Ruler->DotPerUnit(), 2);
    s.Log.clear();
    SendMouseDown(s.Form, mbLeft, 5, 60);
    SendMouseUp(s.Form, mbLeft, 5, 60);
    EXPECT_EQ(s.Log, (std::vector<std::string>{"ruler 30.000000"}));
}

TEST(RulerBox, AGripHeldPastAnEdgeScrollsOnePixelPerTick) {
    // Declared before the scene, so the fake clock is in place when the ruler is built and is
    // destroyed only after it.
    TFakeTimerDriver timers;
    RulerScene s;  // 300 wide, 1 dot per unit
    s.Ruler->SetViewMin(0);
    s.Ruler->SetViewMax(1000);
    s.Ruler->SetViewPos(100);
    s.Ruler->SetGripsPos(0, 150);  // pixel 50
    SendMouseDown(s.Form, mbLeft, 50, 35);
    // The cursor position is set in screen coordinates and the move event in the form's, both for
    // the same spot 10 pixels left of the ruler.
    SetMouseCursorPos(s.Ruler->ClientToScreen(TPoint{-10, 35}));
    SendMouseMove(s.Form, -10, 35, TShiftState{ssLeft});
    timers.Advance(50);  // five ticks
    // A tick comes every 10 ms and moves the view one pixel, here one unit: 100 - 5 = 95. The held
    // grip stays on the edge pixel, so it takes the view's start as its position.
    EXPECT_DOUBLE_EQ(s.Ruler->ViewPos(), 95);
    EXPECT_DOUBLE_EQ(s.Ruler->GripsPos(0), 95);
    SetMouseCursorPos(s.Ruler->ClientToScreen(TPoint{320, 35}));
    SendMouseMove(s.Form, 320, 35, TShiftState{ssLeft});
    timers.Advance(30);  // three ticks the other way
    EXPECT_DOUBLE_EQ(s.Ruler->ViewPos(), 98);
    // Past the right edge the grip is held on the last pixel, 299, so it stands at 98 + 299 = 397.
    EXPECT_DOUBLE_EQ(s.Ruler->GripsPos(0), 98 + 299);
    SendMouseUp(s.Form, mbLeft, 320, 35);
    timers.Advance(50);  // released: no more scrolling
    EXPECT_DOUBLE_EQ(s.Ruler->ViewPos(), 98);
}
