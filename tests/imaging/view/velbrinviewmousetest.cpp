// The view's mouse gestures, driven by the window system's mouse messages: rectangle, ellipse,
// polygon, lasso and magic-wand selections with Shift adding and Alt keeping the aspect, moving
// and resizing the selection by its grips, hand scrolling, click zoom, layers moved and resized
// by their grips, the navigator's rectangle dragged, and the events in the order they fire.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/view/velbrinview.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"

#include "tests/imaging/view/viewmouse.h"
#include "tests/imaging/view/viewtestscene.h"

using namespace velbrin;
using velbrin::testing::MouseStep;
using velbrin::testing::SendMouse;
using velbrin::testing::ViewScene;

namespace {

// Plays lists of mouse steps into a small view on a larger picture and compares the mask, origin,
// zoom or layer position that results with numbers worked out by hand. Most tests build a scene
// whose event handlers append words to one log, so the order of events is compared as a single
// string. Selection tables go through a shared runner; scrolling, zooming and layer tables have
// their own loops, because they expect other values. Steps are in client pixels, which equal
// bitmap pixels only at 100 % with the origin at 0, so the picture, zoom and origin are set before
// the first step.
const plat::TShiftState Shift{plat::ssShift}, Alt{plat::ssAlt};

// A 200 x 150 view without scroll bars on a white 400 x 300 image at 100 %, logging the events.
struct MouseScene : ViewScene {
    // Event words in firing order, separated by single spaces; a test that starts its gesture
    // after some setup clears it first if the setup may have logged.
    std::string Log;
    explicit MouseScene(TVLMouseInteract Modes) : ViewScene(200, 150, plat::ssNone) {
        // Without border and scroll bars the client area is the full 200 x 150, which the scroll
        // limits and centring sums in the tests rely on.
        View->SetBorderStyle(plat::bsNone);
        velbrin::testing::FillRGB(*View->GetVLBitmap(), 400, 300, TRGB{255, 255, 255});
        View->Update();
        View->SetMouseInteract(Modes);
        View->Repaint();
        // The lambda holds the address of this scene and each handler keeps a copy of it, so a
        // scene must stay where it was constructed and not be copied or moved. The handlers are
        // attached after the first repaint, which leaves the setup out of the log.
        const auto note = [this](const char* What) { Log += std::string(Log.empty() ? "" : " ") + What; };
        View->OnBeforeSelectionChange = [note](plat::TObject*) { note("before"); };
        View->OnSelectionChanging = [this, note](plat::TObject*) {
            // How many moves raise the event is not of interest, so a run is noted once. The
            // length test must come first: with fewer than 8 characters, size() - 8 would wrap to
            // a huge unsigned offset and substr would throw. After "before" the word is added;
            // after "before changing" it is dropped.
            if (Log.size() < 8 || Log.substr(Log.size() - 8) != "changing") note("changing");  // runs of one
        };
        View->OnSelectionChange = [note](plat::TObject*) { note("change"); };
        View->OnLayerNotify = [note](plat::TObject*, int32_t, TVLLayerEvent E) {
            // Indexed directly by the event's value, so the words must stand in the order of the
            // enumeration's values.
            static const char* const names[] = {"selected", "moved", "resized", "moving", "resizing"};
            note(names[E]);
        };
    }
    void Send(std::initializer_list<MouseStep> Steps) { SendMouse(*View, Steps); }
    void Send(const std::vector<MouseStep>& Steps) {
        for (const MouseStep& m : Steps) SendMouse(*View, m);
    }
    // The mask as its box (inclusive) and its number of selected pixels; "empty" without one.
    std::string Mask() {
        TVLMask& m = *View->SelectionMask();
        // The existence test comes first, so a mask left over without a selection also reads as
        // empty.
        if (!View->SelectionExists() || m.IsEmpty()) return "empty";
        // Counting pixel by pixel tells shapes with the same box apart: a full 40 x 20 rectangle
        // gives 800, while a triangle or an ellipse gives fewer than its box.
        int64_t n = 0;
        for (int32_t y = 0; y < m.Height(); ++y)
            for (int32_t x = 0; x < m.Width(); ++x) n += m.IsPointInside(x, y) ? 1 : 0;
        return std::to_string(m.X1) + "," + std::to_string(m.Y1) + "-" + std::to_string(m.X2) + "," +
               std::to_string(m.Y2) + " n" + std::to_string(n);
    }
};

// One row of a selection table: the steps to send, then the mask text and event log expected
// afterwards. An empty event string means that no logged event may fire.
struct Case {
    const char* Name;
    std::vector<MouseStep> Steps;
    const char* Mask;
    const char* Events;
};

// Each case gets a new scene, so neither a selection nor log words carry over; a case that needs
// an earlier selection has to make it in its own steps. The trace puts the case's name into a
// failure message.
void RunCases(TVLMouseInteract Modes, const std::vector<Case>& Cases) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        MouseScene s(Modes);
        for (const MouseStep& m : c.Steps) SendMouse(*s.View, m);
        EXPECT_EQ(s.Mask(), c.Mask);
        EXPECT_EQ(s.Log, c.Events);
        // A gesture may work with another selection base while it runs, so the base is checked
        // after the last step.
        EXPECT_EQ(s.View->SelectionBase(), vlsbClientArea) << "the application's base is back";
    }
}

// A first selection of columns 10..49, rows 20..39 made by a drag.
const std::vector<MouseStep> kFirst = {{'p', 10, 20}, {'m', 30, 30}, {'m', 50, 40}, {'u', 50, 40}};

// Works on a copy of First, so the shared starting drag can be extended by many cases without
// changing. The second gesture then adds its own "before changing change" to the log.
std::vector<MouseStep> After(const std::vector<MouseStep>& First, std::initializer_list<MouseStep> Then) {
    std::vector<MouseStep> v = First;
    v.insert(v.end(), Then);
    return v;
}

}  // namespace

// The release point is exclusive: from (10, 20) to (50, 40) the mask ends at (49, 39), which is 40
// x 20 = 800 pixels. Dragging the other way must give the same mask, so the corners are put in
// order first.
TEST(ViewMouse, RectangleSelectionByDrag) {
    const char* first = "before changing change";
    // Some sums behind the rows: with Shift, 800 + 20 x 10 = 1000 in a box spanning both
    // rectangles. With Alt, the 30 x 10 drag takes its longer side for both, 30 x 30 = 900. The
    // bottom-right grip sits at (50, 40), one past the last selected pixel, and its own pixel is
    // included after the resize: 61 x 41 = 2501. The left grip pulled from 10 to 0 gives 50 x 20 =
    // 1000.
    RunCases(
        TVLMouseInteract{miSelect},
        {
            {"a drag selects x1..x2-1, y1..y2-1", kFirst, "10,20-49,39 n800", first},
            {"dragged up and left", {{'p', 50, 40}, {'m', 10, 20}, {'u', 10, 20}}, "10,20-49,39 n800", first},
            {"Shift adds a second rectangle",
             After(kFirst,
                   {{'p', 100, 100, Shift}, {'m', 110, 105, Shift}, {'m', 120, 110, Shift}, {'u', 120, 110, Shift}}),
             "10,20-119,109 n1000", "before changing change before changing change"},
            {"without Shift the second replaces the first",
             After(kFirst, {{'p', 100, 100}, {'m', 120, 110}, {'u', 120, 110}}), "100,100-119,109 n200",
             "before changing change before changing change"},
            {"Alt keeps a square",
             {{'p', 10, 10, Alt}, {'m', 40, 20, Alt}, {'u', 40, 20, Alt}},
             "10,10-39,39 n900",
             first},
            {"a click outside removes the selection", After(kFirst, {{'p', 150, 5}, {'u', 150, 5}}), "empty",
             "before changing change before changing change"},
            {"dragging inside moves it", After(kFirst, {{'p', 20, 25}, {'m', 25, 30}, {'m', 30, 35}, {'u', 30, 35}}),
             "20,30-59,49 n800", "before changing change before changing change"},
            // The grip's pixel goes where the pointer is: 10..70 x 20..60.
            {"the bottom-right grip resizes it",
             After(kFirst, {{'p', 50, 40}, {'m', 60, 50}, {'m', 70, 60}, {'u', 70, 60}}), "10,20-70,60 n2501",
             "before changing change before changing change"},
            {"the left side grip moves the left edge", After(kFirst, {{'p', 10, 30}, {'m', 0, 30}, {'u', 0, 30}}),
             "0,20-49,39 n1000", "before changing change before changing change"},
            // 800 + 800 less their overlap 20..49 x 25..39 (450).
            {"Shift inside starts a new rectangle instead of moving",
             After(kFirst, {{'p', 20, 25, Shift}, {'m', 60, 45, Shift}, {'u', 60, 45, Shift}}), "10,20-59,44 n1150",
             "before changing change before changing change"},
            {"a release without a press does nothing", {{'u', 50, 40}}, "empty", ""},
        });
}

// The move to x = 250 passes the right edge of the 200-pixel window, so the view scrolls while the
// selection keeps growing.
TEST(ViewMouse, ADragOutsideTheWindowScrollsToTheEdgeAndEndsAtTheRelease) {
    MouseScene s(TVLMouseInteract{miSelect});
    s.Send({{'p', 150, 10}, {'m', 250, 50}, {'u', 300, 60}});
    // The view's horizontal limit is (400 + 1) x 1 - 200.
    EXPECT_EQ(s.View->ViewX(), 201) << "the origin reached its limit at once";
    // The pointer's y of 50 stays inside the window's 150 rows, so nothing scrolls vertically.
    EXPECT_EQ(s.View->ViewY(), 0);
    // The press point (150) went left by the 201 the image moved; the far edge is the image's.
    EXPECT_EQ(s.Mask(), "150,10-399,49 n10000");
}

// With a fixed size the drag only places the selection, and the last pointer position counts, not
// the press: the centre comes from (102, 82), not (100, 80).
TEST(ViewMouse, FixedSizeSelectionIsCentredOnThePointer) {
    for (double zoom : {100.0, 200.0}) {
        SCOPED_TRACE(zoom);
        MouseScene s(TVLMouseInteract{miSelect});
        s.View->FixedSelectionWidth = s.View->FixedSelectionHeight = 40;
        s.View->SetSelectionAspectRatio(0);
        s.View->SetZoom(zoom);
        // Puts the origin back to 0 after the zoom, so that a client coordinate divided by the
        // zoom factor is the bitmap coordinate.
        s.View->SetViewXY(0, 0);
        s.View->Repaint();
        s.Send({{'p', 100, 80}, {'m', 102, 82}, {'u', 102, 82}});
        // 40 x 40 bitmap pixels around client (102, 82).
        const int cx = zoom == 100 ? 102 : 51, cy = zoom == 100 ? 82 : 41;
        EXPECT_EQ(s.Mask(), std::to_string(cx - 20) + "," + std::to_string(cy - 20) + "-" + std::to_string(cx + 19) +
                                "," + std::to_string(cy + 19) + " n1600");
    }
}

TEST(ViewMouse, HandScrollingAndClickZoom) {
    // Factor multiplies the pointer's way while scrolling and Zoom is the percentage before the
    // gesture; the last three fields are the origin and percentage expected after it.
    struct ZCase {
        const char* Name;
        TVLMouseInteract Modes;
        double Factor, Zoom;
        std::vector<MouseStep> Steps;
        int ViewX, ViewY;
        double WantZoom;
    };
    // In a plain scroll the release counts as well: 100 - 60 = 40 and 100 - 70 = 30, doubled to 80
    // and 60 by a factor of 2. In the right drag with both modes only the move to (80, 90) counts,
    // giving 20 and 10. Zooming out from 100 to 75 would put the origin at 75 - 100 + 0.75, below
    // zero, so it is held at 0.
    const std::vector<ZCase> cases = {
        {"drag scrolls against the pointer",
         {miScroll},
         1,
         100,
         {{'p', 100, 100}, {'m', 80, 90}, {'u', 60, 70}},
         40,
         30,
         100},
        {"the drag factor scales it", {miScroll}, 2, 100, {{'p', 100, 100}, {'m', 80, 90}, {'u', 60, 70}}, 80, 60, 100},
        // The limits are (400 + 1) - 200 and (300 + 1) - 150.
        {"a scroll stops at the limit",
         {miScroll},
         1,
         100,
         {{'p', 190, 140}, {'m', -100, -100}, {'u', -100, -100}},
         201,
         151,
         100},
        // ZoomAt keeps bitmap (bx, by) under the pointer: origin Trunc(bx z - X + z), z the new factor.
        {"left click zooms in keeping the point", {miZoom}, 1, 100, {{'p', 100, 75}, {'u', 100, 75}}, 102, 77, 200},
        {"right click zooms out", {miZoom}, 1, 100, {{'P', 100, 75}, {'U', 100, 75}}, 0, 0, 75},
        // Client 10 at 60 % is bitmap 17: Trunc(17 x 0.75 - 10 + 0.75) = 3.
        {"left at 60 goes to 75", {miZoom}, 1, 60, {{'p', 10, 10}, {'u', 10, 10}}, 3, 3, 75},
        {"right at 250 goes to 150", {miZoom}, 1, 250, {{'P', 10, 10}, {'U', 10, 10}}, 0, 0, 150},
        {"a moved click does not zoom", {miZoom}, 1, 100, {{'p', 10, 10}, {'m', 20, 10}, {'u', 20, 10}}, 0, 0, 100},
        // With both modes the right button scrolls as the left does; the release neither zooms nor
        // scrolls further.
        {"a right drag scrolls with zoom and scroll on",
         {miZoom, miScroll},
         1,
         100,
         {{'P', 100, 100}, {'M', 80, 90}, {'U', 60, 70}},
         20,
         10,
         100},
        {"a right drag without scroll does not",
         {miZoom},
         1,
         100,
         {{'P', 100, 100}, {'M', 80, 90}, {'U', 60, 70}},
         0,
         0,
         100},
        {"right pressed while left is held does nothing",
         {miZoom},
         1,
         100,
         {{'p', 10, 10}, {'R', 10, 10}, {'U', 10, 10}},
         0,
         0,
         100},
    };
    for (const ZCase& c : cases) {
        SCOPED_TRACE(c.Name);
        MouseScene s(c.Modes);
        s.View->DragScrollFactor = c.Factor;
        // Zoom first and origin second, because each case expects an origin reached from 0 and a
        // zoom change may move it.
        s.View->SetZoom(c.Zoom);
        s.View->SetViewXY(0, 0);
        s.View->Repaint();
        for (const MouseStep& m : c.Steps) SendMouse(*s.View, m);
        EXPECT_EQ(s.View->ZoomX(), c.WantZoom);
        EXPECT_EQ(s.View->ViewX(), c.ViewX);
        EXPECT_EQ(s.View->ViewY(), c.ViewY);
    }
}

// The handler gets the proposed zoom by reference and the view uses what it leaves there. The
// proposal from 100 is 200; writing back 100 keeps the zoom as it was.
TEST(ViewMouse, AZoomEventMayRefuseTheZoom) {
    MouseScene s(TVLMouseInteract{miZoom});
    std::vector<double> asked;
    s.View->OnZoomIn = [&](plat::TObject*, double& Z) {
        asked.push_back(Z);
        Z = 100;
    };
    s.Send({{'p', 50, 50}, {'u', 50, 50}});
    // Comparing the whole vector also shows that one click asks exactly once.
    EXPECT_EQ(asked, std::vector<double>{200});
    EXPECT_EQ(s.View->ZoomX(), 100);
}

// The ellipse grows from the press point as its centre, so a drag of (20, 10) gives a box of 40 x
// 20: columns 80..119, rows 65..84.
TEST(ViewMouse, EllipsePolygonLassoAndMagicWand) {
    // The ellipse: centre (100, 75), radii 20 x 10 (62 points; 626 pixels against pi x 200 = 628);
    // the polygon: a right triangle of legs 50 (1275 = 50 + 49 + ... + 1 rows).
    RunCases(TVLMouseInteract{miSelectCircle},
             {
                 {"an ellipse from its centre",
                  {{'p', 100, 75}, {'m', 110, 80}, {'m', 120, 85}, {'u', 120, 85}},
                  "80,65-119,84 n626",
                  "before changing change"},
                 {"a click without movement removes it",
                  {{'p', 100, 75}, {'m', 120, 85}, {'u', 120, 85}, {'p', 10, 10}, {'u', 10, 10}},
                  "empty",
                  "before changing change before changing change"},
             });
    // Three presses and the double click each raise "before" and "changing", which makes four
    // pairs; "change" comes only when the double click closes the polygon. Each "before" also
    // breaks the run, so "changing" is noted again.
    RunCases(TVLMouseInteract{miSelectPolygon},
             {
                 {"clicks and a double click",
                  {{'p', 10, 10},
                   {'u', 10, 10},
                   {'h', 60, 10},
                   {'p', 60, 10},
                   {'u', 60, 10},
                   {'h', 10, 60},
                   {'p', 10, 60},
                   {'u', 10, 60},
                   {'d', 10, 60},
                   {'u', 10, 60}},
                  "10,10-59,59 n1275",
                  "before changing before changing before changing before changing change"},
             });
    // The second point is pressed 4 rows too low. From (10, 10) to (60, 14) the way is mainly
    // horizontal, so Alt pulls it to (60, 10) and the triangle has the same 1275 pixels as without
    // the slip.
    RunCases(TVLMouseInteract{miSelectPolygon},
             {
                 {"Alt snaps a point level with the one before",
                  {{'p', 10, 10},
                   {'u', 10, 10},
                   {'p', 60, 14, Alt},
                   {'u', 60, 14, Alt},
                   {'p', 10, 60},
                   {'u', 10, 60},
                   {'d', 10, 60},
                   {'u', 10, 60}},
                  "10,10-59,59 n1275",
                  "before changing before changing before changing before changing change"},
             });
    // The drag draws only three sides; the release closes the outline from (10, 60) back to (10,
    // 10), which leaves 50 x 50 = 2500 pixels.
    RunCases(TVLMouseInteract{miSelectLasso},
             {
                 {"a lasso drag",
                  {{'p', 10, 10}, {'m', 60, 10}, {'m', 60, 60}, {'m', 10, 60}, {'u', 10, 60}},
                  "10,10-59,59 n2500",
                  "before changing change"},
             });
}

// The blue block covers columns 20..59 and rows 20..49, so a click inside it must select 40 x 30 =
// 1200 pixels and stop at the white around it.
TEST(ViewMouse, MagicWandSelectsTheRegionClicked) {
    MouseScene s(TVLMouseInteract{miSelectMagicWand});
    TVLBitmap& b = *s.View->GetVLBitmap();
    for (int y = 20; y < 50; ++y)
        for (int x = 20; x < 60; ++x) b.SetPixels_vl24RGB(x, y, TRGB{0, 0, 255});
    // The pixels were written straight into the bitmap, so the view is told of the change before
    // the click.
    s.View->Update();
    s.View->Repaint();
    s.Send({{'p', 30, 30}, {'u', 30, 30}});
    EXPECT_EQ(s.Mask(), "20,20-59,49 n1200");
    // The region is found in one go at the click, so there is no "changing" between the two
    // events.
    EXPECT_EQ(s.Log, "before change");
}

// The cursor has to come back on both ways out, by normal return and by an exception, so the same
// checks follow either run.
TEST(ViewMouse, TheMagicWandShowsTheHourglassAndTakesItBackAlsoWhenItFails) {
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failing" : "succeeding");
        MouseScene s(TVLMouseInteract{miSelectMagicWand});
        // An outline of the application's own, drawn whenever the outlines are: its handler sees
        // the cursor of the moment and, when failing, fails while the wand runs.
        TVLAnimPolygon* mine = s.View->AnimPolygonNew(plat::clBlack, plat::clWhite, false, false);
        s.View->AnimPolygonAddPt(mine, 5, 5);
        s.View->AnimPolygonAddPt(mine, 20, 5);
        std::vector<plat::TCursor> seen;
        s.View->OnDrawPolygon = [&](plat::TObject*, TVLAnimPolygon*, int32_t, plat::TPaintCanvas*, int32_t, int32_t) {
            seen.push_back(plat::Screen().Cursor());
            // Throws only under the hourglass, so the outline's ordinary drawing, for instance at
            // the press, goes through and the failure falls inside the wand's own work.
            if (fail && plat::Screen().Cursor() == plat::crHourGlass) throw std::runtime_error("drawing failed");
        };
        s.Send({{'p', 50, 50}});
        // The release straight to the view, so that the failure reaches the test unhandled.
        if (fail)
            EXPECT_THROW(s.View->MouseUp(plat::mbLeft, {}, 50, 50), std::runtime_error);
        else
            s.View->MouseUp(plat::mbLeft, {}, 50, 50);
        EXPECT_NE(std::find(seen.begin(), seen.end(), plat::crHourGlass), seen.end()) << "no hourglass while it ran";
        EXPECT_EQ(plat::Screen().Cursor(), plat::crDefault);
        // The view's own cursor is checked apart from the screen's, since either could be left
        // changed.
        EXPECT_EQ(s.View->Cursor(), vlDefaultViewCursor);
        if (!fail) {
            EXPECT_TRUE(s.View->SelectionExists());
        }
    }
}

// The layer is 50 x 40 at (100, 50), so its far grips are at x = 150 and y = 90. Each case
// compares position and size together, which catches a resize that also shifts the layer or a move
// that also changes its size.
TEST(ViewMouse, LayersMoveAndResizeByTheirGrips) {
    struct LCase {
        const char* Name;
        TVLMouseInteract Modes;
        std::vector<MouseStep> Steps;
        int X, Y, W, H;
        const char* Events;
    };
    // A move adds the pointer's whole way: (110, 60) to (130, 70) takes the layer from (100, 50)
    // to (120, 60). The top-left grip pulled by (-10, -5) shifts the position and adds as much to
    // the size, 60 x 45, so the opposite corner stays put. Pulling the bottom-right grip to (20,
    // 20) would make the size negative; it stops at 1 x 1.
    const std::vector<LCase> cases = {
        {"a drag moves the layer hit",
         {miMoveLayers},
         {{'p', 110, 60}, {'m', 120, 65}, {'m', 130, 70}, {'u', 130, 70}},
         120,
         60,
         50,
         40,
         "selected moving moving moved"},
        {"the bottom-right grip",
         {miResizeLayers},
         {{'p', 150, 90}, {'m', 170, 100}, {'u', 170, 100}},
         100,
         50,
         70,
         50,
         "resizing resized"},
        {"the top-left grip",
         {miResizeLayers},
         {{'p', 100, 50}, {'m', 90, 45}, {'u', 90, 45}},
         90,
         45,
         60,
         45,
         "resizing resized"},
        {"the left side moves with the pointer",
         {miResizeLayers},
         {{'p', 100, 70}, {'m', 90, 70}, {'u', 90, 70}},
         90,
         50,
         60,
         40,
         "resizing resized"},
        {"the bottom side",
         {miResizeLayers},
         {{'p', 125, 90}, {'m', 125, 100}, {'u', 125, 100}},
         100,
         50,
         50,
         50,
         "resizing resized"},
        // With Alt the pointer's y is tied to the picture's 40 / 50: 50 + Trunc(0.8 x 70) = 106.
        {"Alt keeps the picture's aspect",
         {miResizeLayers},
         {{'p', 150, 90, Alt}, {'m', 170, 100, Alt}, {'u', 170, 100, Alt}},
         100,
         50,
         70,
         56,
         "resizing resized"},
        {"never below one pixel",
         {miResizeLayers},
         {{'p', 150, 90}, {'m', 20, 20}, {'u', 20, 20}},
         100,
         50,
         1,
         1,
         "resizing resized"},
        {"a press on locked layer 0 selects it and moves nothing",
         {miMoveLayers},
         {{'p', 10, 10}, {'m', 30, 30}, {'u', 30, 30}},
         100,
         50,
         50,
         40,
         "selected moved"},
    };
    for (const LCase& c : cases) {
        SCOPED_TRACE(c.Name);
        MouseScene s(c.Modes);
        TVLLayer* L = s.View->GetLayer(s.View->LayersAdd());
        velbrin::testing::FillRGB(*L->Bitmap, 50, 40, TRGB{0, 255, 0});
        L->PosX = 100;
        L->PosY = 50;
        // With layer 0 current, the press in a move case has to pick layer 1 itself, which is why
        // those logs begin with "selected".
        s.View->SetLayersCurrent(0);
        // The resize cases need layer 1 current beforehand, since the press must meet its grips.
        // Their logs hold no "selected", so setting the current layer from code raises no such
        // event.
        if (c.Modes.Contains(miResizeLayers)) s.View->SetLayersCurrent(1);
        s.View->Update();
        s.View->Repaint();
        for (const MouseStep& m : c.Steps) SendMouse(*s.View, m);
        EXPECT_EQ(L->PosX, c.X);
        EXPECT_EQ(L->PosY, c.Y);
        EXPECT_EQ(L->GetWidth(), c.W);
        EXPECT_EQ(L->GetHeight(), c.H);
        EXPECT_EQ(s.Log, c.Events);
    }
}

// The handlers are attached after the first drag, so only the hovers are recorded.
TEST(ViewMouse, HoverReportsGripsAndTheInsideOfTheSelection) {
    MouseScene s(TVLMouseInteract{miSelect});
    s.Send(kFirst);
    std::vector<int> grips;
    int inside = 0;
    s.View->OnMouseInResizingGrip = [&](plat::TObject*, TVLGrip G) { grips.push_back(G); };
    s.View->OnMouseInSel = [&](plat::TObject*) { ++inside; };
    s.Send({{'h', 10, 20}, {'h', 50, 40}, {'h', 30, 39}, {'h', 30, 30}, {'h', 150, 100}});
    // Five hovers give five entries: the grip event also fires with vlNone when no grip is under
    // the pointer. (50, 40) is a grip but lies outside the mask, which ends at (49, 39), so the
    // two events are independent of each other.
    EXPECT_EQ(grips, (std::vector<int>{vlTopLeft, vlBottomRight, vlBottomSide, vlNone, vlNone}));
    EXPECT_EQ(inside, 3) << "(10, 20), (30, 39) and (30, 30) lie in the mask";
    EXPECT_EQ(s.View->Cursor(), s.View->DefaultCursor());
    s.Send({{'h', 30, 30}});
    EXPECT_EQ(s.View->Cursor(), 1790) << "the move cursor over a movable selection";
}

// The navigator shows the whole image and its selection stands for the part visible in the main
// view, so dragging that selection scrolls the main view.
TEST(ViewMouse, DraggingTheNavigatorsRectangleScrollsTheView) {
    // A 100 x 100 view on a 400 x 300 image; its navigator fits the image into 120 x 90 (30 %).
    ViewScene s(100, 100, plat::ssNone);
    s.Image(400, 300);
    auto* nav = new TVelbrinView(&s.Form);
    nav->SetParent(&s.Form);
    nav->SetScrollBars(plat::ssNone);
    nav->SetBorderStyle(plat::bsNone);
    nav->SetBounds(200, 0, 120, 90);
    s.View->SetNavigator(nav);
    nav->Repaint();
    // The pixel sums that follow hold only at exactly 30 %, so the test stops here at another
    // zoom.
    ASSERT_EQ(nav->ZoomX(), 30);
    // The rectangle covers client 0..29 of the navigator; a drag by (30, 15) client pixels moves
    // it by Trunc(40 / 0.3) - Trunc(10 / 0.3) = 100 and Trunc(25 / 0.3) - 33 = 50 bitmap pixels.
    SendMouse(*nav, {{'p', 10, 10}, {'m', 25, 20}, {'m', 40, 25}, {'u', 40, 25}});
    EXPECT_EQ(s.View->ViewX(), 100);
    EXPECT_EQ(s.View->ViewY(), 50);
    EXPECT_EQ(nav->GetSelX1(), 100);
    EXPECT_EQ(nav->GetSelY1(), 50);
    // The rectangle keeps the main view's size of 100 bitmap pixels at 100 %, and its right edge
    // is inclusive: 100 + 100 - 1 = 199.
    EXPECT_EQ(nav->GetSelX2(), 199);
    EXPECT_EQ(nav->SelectionBase(), vlsbBitmap);
}

// Copies a polygon from a platform bitmap into the view and another one back out, with the target
// or source point given as the top-left corner of the polygon's box.
TEST(ViewPolygonCopy, CopiesGoThroughTheLegacyBitmap) {
    ViewScene s(100, 100, plat::ssNone);
    velbrin::testing::FillRGB(*s.View->GetVLBitmap(), 20, 10, TRGB{0, 0, 0});
    s.View->Update();
    plat::TBitmap green;
    green.SetPixelFormat(plat::pf24bit);
    green.SetSize(8, 8);
    // A pf24bit row stores blue, green, red for each pixel, so offset 1 of each group of three is
    // the green byte.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) green.ScanLine(y)[3 * x + 1] = 255;
    // A 4 x 4 square of the source placed at (18, 8): the view's bitmap grows to 22 x 12.
    const plat::TPoint square[] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}};
    // The box corner (2, 2) lands on (18, 8), so the last copied pixel (5, 5) lands on (21, 11),
    // and the bitmap has to grow to 22 x 12 to hold it.
    ASSERT_TRUE(s.View->CopyFromPolygon(green, square, 4, plat::TPoint{18, 8}));
    TVLBitmap& b = *s.View->GetVLBitmap();
    EXPECT_EQ(b.GetWidth(), 22);
    EXPECT_EQ(b.GetHeight(), 12);
    EXPECT_EQ(velbrin::testing::Hex(b.GetPixels_vl24RGB(18, 8)), "00ff00");
    EXPECT_EQ(velbrin::testing::Hex(b.GetPixels_vl24RGB(21, 11)), "00ff00");
    // The pixel just left of the square keeps the old black.
    EXPECT_EQ(velbrin::testing::Hex(b.GetPixels_vl24RGB(17, 8)), "000000");
    // And back: the view's green square at (18, 8) into a black bitmap's triangle.
    plat::TBitmap out;
    out.SetPixelFormat(plat::pf24bit);
    out.SetSize(4, 4);
    const plat::TPoint tri[] = {{0, 0}, {4, 0}, {0, 4}};
    ASSERT_TRUE(s.View->CopyToPolygon(out, tri, 3, plat::TPoint{18, 8}));
    EXPECT_EQ(out.ScanLine(0)[3 * 3 + 1], 255) << "row 0 of the triangle is columns 0..3";
    EXPECT_EQ(out.ScanLine(3)[3 * 0 + 1], 255);
    EXPECT_EQ(out.ScanLine(3)[3 * 1 + 1], 0) << "outside the triangle";
    s.View->SetLegacyBitmap(false);
    // With the legacy bitmap switched off the same kind of call has to report false.
    EXPECT_FALSE(s.View->CopyFromPolygon(green, square, 4, plat::TPoint{0, 0}));
}

// No mouse mode is set, so the wheel zooms independently of the modes. The handlers leave their
// bool& argument alone, and the view then goes on to zoom.
TEST(ViewMouse, WheelNotchesRaiseTheirEventsAndStillZoom) {
    MouseScene s(TVLMouseInteract{});
    std::string log;
    s.View->OnMouseWheelDown = [&](plat::TObject*, plat::TShiftState, plat::TPoint, bool&) { log += "down "; };
    s.View->OnMouseWheelUp = [&](plat::TObject*, plat::TShiftState, plat::TPoint, bool&) { log += "up "; };
    // Each pass sends one notch, first towards the user and then away; the order matters because
    // the second step works on the 108 % left by the first.
    for (int delta : {-plat::WHEEL_DELTA, plat::WHEEL_DELTA}) plat::SendMouseWheel(*s.View, delta, 100, 75);
    EXPECT_EQ(log, "down up ");
    // Towards the user zooms in by 8 % (108), away zooms out by 8 % of that (Round(8.64) = 9).
    EXPECT_EQ(s.View->ZoomX(), 99);
}

// The gesture borrows the selection to show its rectangle and puts the earlier one back at the
// end, using an entry on the same stack of saved selections that the application can use.
TEST(ViewMouse, AZoomRectangleZoomsToWhatWasDraggedAndKeepsTheSelection) {
    // 50 x 50 pixels into 200 x 150 keeping the aspect: zoom min(400, 300) = 300, the rectangle
    // centred: origin (20 x 3 - (200 - 150) / 2, 30 x 3 - 0).
    const std::vector<MouseStep> drag = {{'p', 20, 30}, {'m', 40, 50}, {'m', 70, 80}, {'u', 70, 80}};
    struct ZCase {
        const char* Name;
        TVLMouseInteract Modes;
        bool Selected;  // a selection of 10..49 x 20..39 before the gesture
        bool AppSaved;  // the application put a selection of 0..9 x 0..9 aside before
        std::vector<MouseStep> Steps;
        double Zoom;
        int ViewX, ViewY;
        const char* Mask;
    };
    const std::vector<ZCase> cases = {
        {"without a selection", {miSelectZoom}, false, false, drag, 300, 35, 90, "empty"},
        {"the selection comes back", {miSelectZoom}, true, false, drag, 300, 35, 90, "10,20-49,39 n800"},
        {"the application's saved selection stays below",
         {miSelectZoom},
         true,
         true,
         drag,
         300,
         35,
         90,
         "10,20-49,39 n800"},
        // ZoomAt(100, 75, 200): origin Trunc(100 x 2 - 100 + 2), Trunc(75 x 2 - 75 + 2).
        {"a click that zooms instead",
         {miZoom, miSelectZoom},
         true,
         true,
         {{'p', 100, 75}, {'u', 100, 75}},
         200,
         102,
         77,
         "10,20-49,39 n800"},
    };
    for (const ZCase& c : cases) {
        SCOPED_TRACE(c.Name);
        MouseScene s(c.Modes);
        if (c.AppSaved) {
            s.View->Select(0, 0, 10, 10, vlspReplace);
            // Saved before it is deselected, so the application's entry holds the 10 x 10 square
            // and lies below whatever the gesture puts on the stack.
            s.View->SaveSelection();
            s.View->DeSelect();
        }
        if (c.Selected) s.View->Select(10, 20, 50, 40, vlspReplace);
        // Clears what the setup may have logged, so the comparison sees the gesture's events
        // alone.
        s.Log.clear();
        s.Send(c.Steps);
        EXPECT_EQ(s.View->ZoomX(), c.Zoom);
        EXPECT_EQ(s.View->ZoomY(), c.Zoom);
        EXPECT_EQ(s.View->ViewX(), c.ViewX);
        EXPECT_EQ(s.View->ViewY(), c.ViewY);
        EXPECT_EQ(s.Mask(), c.Mask);
        EXPECT_EQ(s.Log, "changing") << "no change is told: the selection is the one before";
        EXPECT_EQ(s.View->SelectionBase(), vlsbClientArea);
        ASSERT_EQ(s.View->GetSavedSelectionsCount(), c.AppSaved ? 1 : 0) << "the gesture's own entry is gone";
        if (c.AppSaved) {
            // Taking back the application's entry proves that the gesture removed its own one and
            // not this: the mask must be 10 x 10 = 100 pixels.
            s.View->RestoreSelection(true, vlrsNone);
            EXPECT_EQ(s.Mask(), "0,0-9,9 n100");
        }
    }
}

// The press at (20, 25) lies inside 10..49 x 20..39, so it starts a move by (10, 10) instead of a
// new shape; the mask shifts and keeps its 800 pixels. The log is not cleared after Select, so the
// expected text also shows that selecting from code raises none of these events.
TEST(ViewMouse, OtherShapesMoveTheSelectionFromInside) {
    // The ellipse, magic-wand and polygon modes move a selection at rest when pressed inside it.
    for (TVLMouseInteractItems mode : {miSelectCircle, miSelectMagicWand, miSelectPolygon}) {
        SCOPED_TRACE(int(mode));
        MouseScene s(TVLMouseInteract{mode});
        s.View->Select(10, 20, 50, 40, vlspReplace);
        s.Send({{'p', 20, 25}, {'m', 30, 35}, {'u', 30, 35}});
        EXPECT_EQ(s.Mask(), "20,30-59,49 n800");
        EXPECT_EQ(s.Log, "before changing change");
    }
}

// The line is drawn by inverting pixels, so each pointer move has to invert the old line once more
// before the new one is drawn.
TEST(ViewMouse, ThePolygonsRubberLineFollowsThePointer) {
    MouseScene s(TVLMouseInteract{miSelectPolygon});
    plat::TPaintCanvas& c = *s.View->GetCanvas();
    s.Send({{'p', 10, 10}, {'u', 10, 10}, {'h', 60, 10}});
    EXPECT_EQ(c.Pixels(35, 10), plat::clBlack) << "white inverted along (10, 10)-(60, 10)";
    s.Send({{'h', 10, 60}});
    // (35, 10) is the middle of the first line and is white again only if that line was inverted
    // exactly twice.
    EXPECT_EQ(c.Pixels(35, 10), plat::clWhite) << "the old line is gone";
    EXPECT_EQ(c.Pixels(10, 35), plat::clBlack);
    s.Send({{'p', 10, 60}, {'u', 10, 60}, {'d', 10, 60}, {'u', 10, 60}});
    // The double click ends the gesture; otherwise the next press would add a point to this
    // polygon.
    EXPECT_FALSE(s.View->SelectionGesture().PolygonInProgress);
}

TEST(ViewMouse, APolygonStartsAtThePointPressedInAViewNotUpdatedYet) {
    // The picture arrives and the first press comes before the view was updated for it (as when a
    // loader fills the bitmap and the user clicks at once): the polygon's first point is where
    // the press was, in image coordinates, at 100 % and at 200 %.
    for (const double zoom : {100.0, 200.0}) {
        SCOPED_TRACE(zoom);
        // The plain scene is used here because MouseScene updates and repaints the view in its
        // constructor, which would hide the state under test.
        ViewScene s(200, 150, plat::ssNone);
        s.View->SetBorderStyle(plat::bsNone);
        s.View->SetZoom(zoom);
        s.View->SetMouseInteract(TVLMouseInteract{miSelectPolygon});
        velbrin::testing::FillRGB(*s.View->GetVLBitmap(), 400, 300, TRGB{255, 255, 255});
        // The whole zoom factor, 1 or 2, by which client coordinates are divided: at 200 % the
        // press at (20, 30) must become the image point (10, 15).
        const int32_t k = int32_t(zoom / 100);
        SendMouse(*s.View, {{'p', 20, 30}, {'u', 20, 30}});
        ASSERT_GE(s.View->GetPolySelCount(), 1);
        EXPECT_EQ(s.View->GetPolySel(0), (plat::TPoint{20 / k, 30 / k}));
        SendMouse(*s.View, {{'h', 120, 30},
                            {'p', 120, 30},
                            {'u', 120, 30},
                            {'h', 20, 130},
                            {'p', 20, 130},
                            {'u', 20, 130},
                            {'d', 20, 130},
                            {'u', 20, 130}});
        // A lower bound is enough, since only the first three points are compared and the list may
        // hold further ones from the hover or the double click.
        ASSERT_GE(s.View->GetPolySelCount(), 3);
        EXPECT_EQ(s.View->GetPolySel(0), (plat::TPoint{20 / k, 30 / k}));
        EXPECT_EQ(s.View->GetPolySel(1), (plat::TPoint{120 / k, 30 / k}));
        EXPECT_EQ(s.View->GetPolySel(2), (plat::TPoint{20 / k, 130 / k}));
    }
}
