// Editing vector objects with the mouse, driven through the platform's mouse messages: placing
// objects in each drawing mode, selecting by click and rubber band, moving and resizing by grips,
// the events in their order and undo bringing back what was there before each gesture.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imaging/vectorview/velbrinvectview.h"
#include "platform/gdi/picture.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/paintcanvas.h"
#include "tests/imaging/vectorview/shownvectview.h"

namespace velbrin {
namespace {

// One mouse step at a bitmap point: the view converts it to its client point.
struct Step {
    // Down, Up and Dbl act with the left button. Move is a move with the left button held and
    // Hover is one with no button added, so the same path can be tested as a drag or as plain
    // mouse travel.
    enum Kind : uint8_t { Down, Move, Up, Dbl, RightDown, RightUp, Hover } What;
    int32_t X, Y;
    // The keys held down. Run adds the pressed button itself, so the tables name just the keys.
    plat::TShiftState Shift = {};
};

// Press, two moves and release: a drag from A to B.
std::vector<Step> Drag(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, plat::TShiftState Shift = {}) {
    // The midpoint is a whole-number division: a drag from (10, 10) to (40, 50) moves to (25, 30)
    // and then to (40, 50). Handlers that answer a move therefore run twice in one drag, as the
    // two hints 26 and 51 in MeasuringHint show. The release repeats the last point, so it adds no
    // distance.
    return {{Step::Down, X1, Y1, Shift},
            {Step::Move, (X1 + X2) / 2, (Y1 + Y2) / 2, Shift},
            {Step::Move, X2, Y2, Shift},
            {Step::Up, X2, Y2, Shift}};
}
// There is no move between press and release, which is what sets a stamp or a plain selection
// apart from a drag.
std::vector<Step> Click(int32_t X, int32_t Y, plat::TShiftState Shift = {}) {
    return {{Step::Down, X, Y, Shift}, {Step::Up, X, Y, Shift}};
}
// The left side is taken by value and extended, so a chain of gestures joins from left to right. A
// bare braced list can't stand beside an operator, which is why the tables spell out
// std::vector<Step> for single steps.
std::vector<Step> operator+(std::vector<Step> A, const std::vector<Step>& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// A shown vector view of a 200 x 150 picture at zoom 100, logging its events.
struct MouseView {
    std::vector<std::string> Log;  // outlives the view, whose destruction ends an edit and reports it
    plat::TForm Form{nullptr};
    TVelbrinVectView* View;
    // The handlers below capture this, so a MouseView has to stay where it was built: a copy or a
    // move would leave them writing to the old Log.
    MouseView() {
        // The picture is white, and the painting tests rely on that: a pixel that isn't white was
        // drawn by a preview, a grip, an object or the hint.
        View = vecttest::ShowVectView(Form, 300, 200, 200, 150, 0xFFFFFF);
        TVelbrinVect& v = View->Objects();
        View->OnBeforeVectorialChanged = [this](plat::TObject*) { Log.push_back("before"); };
        v.OnVectorialChanged = [this] { Log.push_back("changed"); };
        View->OnNewObject = [this](plat::TObject*, int32_t h) { Log.push_back("new " + std::to_string(h)); };
        View->OnSelectObject = [this](plat::TObject*) { Log.push_back("select"); };
        View->OnUserSelectObject = [this](plat::TObject*, int32_t h) { Log.push_back("user+ " + std::to_string(h)); };
        View->OnUserDeselectObject = [this](plat::TObject*, int32_t h) { Log.push_back("user- " + std::to_string(h)); };
        View->OnObjectClick = [this](plat::TObject*, int32_t h) { Log.push_back("click " + std::to_string(h)); };
        // The length is cut to a whole number, so 51.40 is logged as 51 and the tables need no
        // comparison of fractions.
        View->OnDragLenEnd = [this](plat::TObject*, double V) {
            Log.push_back("draglen " + std::to_string(static_cast<int>(V)));
        };
    }
    // Sends the steps one after another as platform mouse messages, so that a gesture takes the
    // same way through the view as a user's. It may stop in mid-gesture: without a final Up the
    // drag is still running when it returns, which the preview and hint tests use.
    void Run(const std::vector<Step>& Steps) {
        for (const Step& s : Steps) {
            // Converted anew for each step, since an earlier step may have scrolled the view and
            // changed where a bitmap point lies.
            const int32_t x = View->XBmp2Scr(s.X), y = View->YBmp2Scr(s.Y);
            // Moves and releases report the button as held, so it is added to this copy; presses
            // pass the keys alone.
            plat::TShiftState held = s.Shift;
            switch (s.What) {
                case Step::Down: plat::SendMouseDown(*View, plat::mbLeft, x, y, s.Shift); break;
                case Step::Move:
                    held.Include(plat::ssLeft);
                    plat::SendMouseMove(*View, x, y, held);
                    break;
                case Step::Up:
                    held.Include(plat::ssLeft);
                    plat::SendMouseUp(*View, plat::mbLeft, x, y, held);
                    break;
                case Step::Dbl:
                    // The double-click message takes the place of a second press, so it needs its
                    // own release. A table writes the first click separately: Click(50, 40) and
                    // then Dbl at (50, 40) is one full double click, and it leaves the polyline
                    // with one vertex there, not two.
                    plat::SendDblClick(*View, plat::mbLeft, x, y, s.Shift);
                    held.Include(plat::ssLeft);
                    plat::SendMouseUp(*View, plat::mbLeft, x, y, held);
                    break;
                case Step::Hover: plat::SendMouseMove(*View, x, y, s.Shift); break;
                case Step::RightDown: plat::SendMouseDown(*View, plat::mbRight, x, y, s.Shift); break;
                case Step::RightUp:
                    held.Include(plat::ssRight);
                    plat::SendMouseUp(*View, plat::mbRight, x, y, held);
                    break;
            }
        }
    }
};

// Sets the modes through a chain of calls on one view, where each result depends on the mode left
// by the call before. Reordering the calls changes what counts as newly added, and with it the
// expected values.
TEST(VectorMouse, ModesArePickedOneAtATime) {
    MouseView m;
    m.View->SetMouseInteract({miSelect});
    // Two placing modes asked for at once: miPutBox is kept and miPutText dropped. The base view's
    // miSelect goes too, as the two views share one mouse.
    m.View->SetMouseInteractVt({miPutBox, miPutText});
    EXPECT_EQ(m.View->GetMouseInteractVt(), (TVLMouseInteractVt{miPutBox}));
    EXPECT_TRUE(m.View->GetMouseInteract().Empty()) << "placing takes the mouse from the base view";
    // miPutBox was already on, so miPutEllipse as the new one replaces it. miUnStampMode is no
    // mode of its own but modifies placing, so it stays beside the ellipse.
    m.View->SetMouseInteractVt({miPutBox, miPutEllipse, miUnStampMode});
    EXPECT_EQ(m.View->GetMouseInteractVt(), (TVLMouseInteractVt{miPutEllipse, miUnStampMode}));
    m.View->SetMouseInteractVt({miPutEllipse, miUnStampMode});
    EXPECT_EQ(m.View->GetMouseInteractVt(), (TVLMouseInteractVt{miPutEllipse, miUnStampMode})) << "unchanged";
    // Both miObjectSelect and miLineLen are new here. The order in the braces doesn't decide:
    // miObjectSelect is written first, yet miLineLen is kept.
    m.View->SetMouseInteractVt({miPutEllipse, miObjectSelect, miLineLen});
    EXPECT_EQ(m.View->GetMouseInteractVt(), (TVLMouseInteractVt{miLineLen})) << "the first newly added";
    // A measuring mode can share the mouse with a base mode such as zooming. Selecting objects
    // can't, so the same call further down empties the vector modes.
    m.View->SetMouseInteract({miZoom});
    EXPECT_EQ(m.View->GetMouseInteractVt(), (TVLMouseInteractVt{miLineLen})) << "measuring stays";
    m.View->SetMouseInteractVt({miObjectSelect});
    m.View->SetMouseInteract({miZoom});
    EXPECT_TRUE(m.View->GetMouseInteractVt().Empty());
}

// Each case places an object on a fresh view whose template measures 20 x 10, then checks the
// object, the events, the selection, the template and the undo. The order of the events is part of
// the check: drags and stamps report the new object between two selection events, while polylines
// and angles, finished over several clicks, report it last.
TEST(VectorMouse, DrawingModesPlaceObjects) {
    struct Case {
        const char* Name;
        TVLMouseInteractVt Mode;
        std::vector<Step> Steps;
        // Also the number of undo steps expected, as one placing makes one step. With 0 the checks
        // on the object itself are skipped.
        int32_t Count;  // objects made
        TVLVObjectKind Kind;
        // For a line the first pair is its start and the second its end, so the left may be larger
        // than the right: dragged from (50, 40) to (10, 10) it stays {50, 40, 10, 10}, where a box
        // is put in order.
        plat::TRect Rect;
        std::vector<plat::TPoint> Points;  // of a polyline or an angle
        std::vector<std::string> Events;
        // Without vlvsSizeable a drag can't size the object. The template's 20 x 10 is then put
        // where the drag ends: (50, 40) gives {50, 40, 70, 50}.
        uint8_t TemplateStyle = vlvsAll;
        // Puts the middle of a stamp on the click instead of its top left corner: 20 x 10 about
        // (30, 30) is {20, 25, 40, 35}.
        bool Centred = false;
        bool Picture = false;  // the template shows a 40 x 20 picture
    };
    // The selection is emptied and then holds the new object: two selection events.
    const std::vector<std::string> placed{"before", "select", "new 0", "select", "changed"};
    // Ctrl levels the line from (10, 10) to (60, 14) at y = 10, and gives the 30 x 15 ellipse its
    // larger side both ways, 30 x 30. Alt keeps the picture's 2 : 1, so a width of 40 gives a
    // height of 20. For the angle with its vertex at (50, 50) and arms to (10, 10) and (90, 20),
    // the larger coordinates are 90 and 20: 40 across and 30 down from the vertex, hence {10, 20,
    // 90, 80}.
    const Case cases[] = {
        {"box", {miPutBox}, Drag(10, 10, 50, 40), 1, vlkBOX, {10, 10, 50, 40}, {}, placed},
        {"box dragged up and left", {miPutBox}, Drag(50, 40, 10, 10), 1, vlkBOX, {10, 10, 50, 40}, {}, placed},
        {"line keeps its direction", {miPutLine}, Drag(50, 40, 10, 10), 1, vlkLINE, {50, 40, 10, 10}, {}, placed},
        {"line snapped with Ctrl",
         {miPutLine},
         Drag(10, 10, 60, 14, {plat::ssCtrl}),
         1,
         vlkLINE,
         {10, 10, 60, 10},
         {},
         placed},
        {"square ellipse with Ctrl",
         {miPutEllipse},
         Drag(10, 10, 40, 25, {plat::ssCtrl}),
         1,
         vlkELLIPSE,
         {10, 10, 40, 40},
         {},
         placed},
        {"labelled line", {miPutLineLabel}, Drag(20, 30, 80, 90), 1, vlkLINELABEL, {20, 30, 80, 90}, {}, placed},
        {"ruler", {miPutRuler}, Drag(20, 30, 80, 30), 1, vlkRULER, {20, 30, 80, 30}, {}, placed},
        {"click stamps the template", {miPutBox}, Click(30, 30), 1, vlkBOX, {30, 30, 50, 40}, {}, placed},
        {"click stamps centred", {miPutBox}, Click(30, 30), 1, vlkBOX, {20, 25, 40, 35}, {}, placed, vlvsAll, true},
        {"a fixed-size template is stamped where the drag ends",
         {miPutBox},
         Drag(10, 10, 50, 40),
         1,
         vlkBOX,
         {50, 40, 70, 50},
         {},
         placed,
         uint8_t(vlvsAll & ~vlvsSizeable)},
        {"no stamp", {miPutBox, miUnStampMode}, Click(30, 30), 0, vlkNONE, {}, {}, {}},
        {"no stamp, but a drag",
         {miPutBox, miUnStampMode},
         Drag(30, 30, 35, 45),
         1,
         vlkBOX,
         {30, 30, 35, 45},
         {},
         placed},
        {"polyline by clicks",
         {miPutPolyLine},
         Click(10, 10) + Click(50, 10) + Click(50, 40) + std::vector<Step>{{Step::Dbl, 50, 40}},
         1,
         vlkPOLYLINE,
         {10, 10, 50, 40},
         {{10, 10}, {50, 10}, {50, 40}},
         {"before", "select", "select", "changed", "new 0"}},
        {"polyline drawn freehand",
         {miPutPolyLine},
         Drag(10, 10, 30, 20) + std::vector<Step>{{Step::Dbl, 30, 20}},
         1,
         vlkPOLYLINE,
         {10, 10, 30, 20},
         {{10, 10}, {20, 15}, {30, 20}},
         {"before", "select", "select", "changed", "new 0"}},
        {"length only measured", {miDragLen}, Drag(10, 10, 40, 50), 0, vlkNONE, {}, {}, {"draglen 51"}},
        {"bitmap",
         {miPutBitmap},
         Drag(10, 10, 50, 90),
         1,
         vlkBITMAP,
         {10, 10, 50, 90},
         {},
         placed,
         vlvsAll,
         false,
         true},
        {"bitmap in its picture's proportions with Alt",
         {miPutBitmap},
         Drag(10, 10, 50, 90, {plat::ssAlt}),
         1,
         vlkBITMAP,
         {10, 10, 50, 30},
         {},
         placed,
         vlvsAll,
         false,
         true},
        // An angle's box is centred on its vertex, reaching as far as the arms' larger coordinates.
        {"angle by three clicks",
         {miPutAngle},
         Click(10, 10) + Click(50, 50) + std::vector<Step>{{Step::Hover, 70, 30}} + Click(90, 20),
         1,
         vlkANGLE,
         {10, 20, 90, 80},
         {{10, 10}, {50, 50}, {90, 20}},
         {"before", "select", "select", "changed", "new 0"}},
        {"angle arms snapped with Ctrl",
         {miPutAngle},
         Click(10, 10) + Click(50, 14, {plat::ssCtrl}) + Click(53, 50, {plat::ssCtrl}),
         1,
         vlkANGLE,
         {50, -30, 50, 50},
         {{10, 10}, {50, 10}, {50, 50}},
         {"before", "select", "select", "changed", "new 0"}},
        {"a double click adds no angle point",
         {miPutAngle},
         Click(10, 10) + std::vector<Step>{{Step::Dbl, 10, 10}} + Click(50, 50) + Click(90, 20),
         1,
         vlkANGLE,
         {10, 20, 90, 80},
         {{10, 10}, {50, 50}, {90, 20}},
         {"before", "select", "select", "changed", "new 0"}},
    };
    // A new view for each case, as placing changes the template and would carry over into the next
    // one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MouseView m;
        TVelbrinVect& v = m.View->Objects();
        v.ObjAutoUndo = true;
        // Room for more steps than a case should make, so that a count of 1 means one step was
        // recorded and not that the list was cut to its limit.
        v.ObjUndoLimit = 10;
        // The size a click stamps. A drag ignores it as long as the template is sizeable.
        v.SetObjRect(VLHandleTemplate, {0, 0, 20, 10});
        v.SetObjStyle(VLHandleTemplate, c.TemplateStyle);
        m.View->StampCentered = c.Centred;
        TVLBitmap picture;
        // Twice as wide as high, so that keeping its proportions gives a rectangle clearly
        // different from the dragged one of 40 x 80.
        picture.Allocate(40, 20, vl24RGB);
        if (c.Picture) v.SetObjBitmap(VLHandleTemplate, &picture);
        m.View->SetMouseInteractVt(c.Mode);
        m.Run(c.Steps);
        // An assertion, because the lines below read the object at index 0. A failure here ends
        // the whole test, the later cases included.
        ASSERT_EQ(v.ObjectCount(), c.Count);
        EXPECT_EQ(m.Log, c.Events);
        EXPECT_EQ(m.View->InsertingKind(), vlkNONE) << "the gesture ended";
        EXPECT_EQ(v.GetObjUndoCount(), c.Count) << "one undo step for what was placed, however many clicks";
        // Nothing was placed, so there is no object to look at and no step to undo.
        if (c.Count == 0) continue;
        const int32_t h = v.GetObjFromIndex(0);
        EXPECT_EQ(v.GetObjKind(h), c.Kind);
        EXPECT_EQ(v.GetObjRect(h), c.Rect);
        EXPECT_EQ(v.SelectionList(), std::vector<int32_t>{h}) << "the new object selected";
        const TVLVObject& o = *v.GetObj(h);
        // An angle keeps its points in AnglePoints, copied to a vector here so the two sides have
        // the same type. The other kinds compare PolyPoints, which also checks that a box or a
        // line has none.
        if (c.Kind == vlkANGLE)
            EXPECT_EQ(std::vector<plat::TPoint>(o.AnglePoints.begin(), o.AnglePoints.end()), c.Points);
        else
            EXPECT_EQ(o.PolyPoints, c.Points);
        // What was placed becomes the template, so the next click stamps the same size again;
        // UndoBringsBackEachChange builds on this. A polyline is left out of the check.
        if (c.Kind != vlkPOLYLINE) {
            EXPECT_EQ(v.GetObjKind(VLHandleTemplate), c.Kind) << "the template keeps the kind and rectangle";
            EXPECT_EQ(v.GetObjRect(VLHandleTemplate), c.Rect);
        }
        // A single call has to take the object away, even where three clicks went into it.
        v.ObjUndo();
        EXPECT_EQ(v.ObjectCount(), 0) << "undo takes it away";
    }
}

// A client pixel as the view last painted it, and the client pixel of a bitmap point.
plat::TColor ClientPixel(TVelbrinVectView& View, int32_t X, int32_t Y) {
    // The buffer holds three bytes a pixel in the order blue, green, red, hence the 3 * X and the
    // reversed indexes below. X and Y must lie inside the client area, as they go straight into
    // the row address.
    plat::TBitmap* buffer = View.GetBackBuffer();
    const uint8_t* p = buffer->ScanLine(Y) + ptrdiff_t(3) * X;
    return plat::RGB(p[2], p[1], p[0]);
}
// Reads what the last paint left in the buffer, so a PaintRect has to come between a change and
// this call. The point is converted at the present scroll position.
plat::TColor PaintedAt(TVelbrinVectView& View, int32_t X, int32_t Y) {
    return ClientPixel(View, View.XBmp2Scr(X), View.YBmp2Scr(Y));
}

// The steps stop in mid-gesture, then the view is painted and single pixels are read. Drawn points
// show that the preview reaches where it should, and blank ones that it goes no further.
TEST(VectorMouse, PlacingShowsWhatItWillMake) {
    struct Case {
        const char* Name;
        TVLMouseInteractVt Mode;
        std::vector<Step> Steps;
        // Points at the ends are taken one pixel inside: the line from 20 to 120 is read at 21 and
        // 119, so the test doesn't depend on whether the end pixel itself is drawn. Blank points
        // are chosen to catch a wrong shape: (40, 60) lies halfway from (60, 100) back to (20,
        // 20), where a closed polyline would pass.
        std::vector<plat::TPoint> Drawn, Blank;  // bitmap points the preview covers, and leaves
        TVLVObjectKind Placing;
    };
    const Case cases[] = {
        {"line while dragged",
         {miPutLine},
         {{Step::Down, 20, 20}, {Step::Move, 120, 20}},
         {{21, 20}, {70, 20}, {119, 20}},
         {{70, 25}, {125, 20}},
         vlkLINE},
        {"box while dragged",
         {miPutBox},
         {{Step::Down, 20, 20}, {Step::Move, 120, 80}},
         {{70, 20}, {20, 50}, {120, 50}, {70, 80}},
         {{70, 50}},
         vlkBOX},
        {"ruler while dragged",
         {miPutRuler},
         {{Step::Down, 20, 100}, {Step::Move, 180, 100}},
         {{40, 100}, {160, 100}},
         {{100, 60}},
         vlkRULER},
        {"polyline from its last vertex to the mouse",
         {miPutPolyLine},
         Click(20, 20) + Click(60, 20) + std::vector<Step>{{Step::Hover, 60, 100}},
         {{40, 20}, {60, 60}, {60, 99}},
         {{40, 60}},
         vlkPOLYLINE},
        {"angle's first arm to the mouse",
         {miPutAngle},
         Click(20, 20) + std::vector<Step>{{Step::Hover, 120, 20}},
         {{70, 20}, {110, 20}},
         {{70, 60}},
         vlkANGLE},
        {"angle's second arm to the mouse",
         {miPutAngle},
         Click(20, 20) + Click(120, 20) + std::vector<Step>{{Step::Hover, 120, 120}},
         {{70, 20}, {120, 80}},
         {{70, 60}},
         vlkANGLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MouseView m;
        m.View->SetMouseInteractVt(c.Mode);
        m.Run(c.Steps);
        // Still the kind being placed, as no step has ended the gesture.
        EXPECT_EQ(m.View->InsertingKind(), c.Placing);
        // Painted directly and in full, so that the buffer read below holds the preview as the
        // last step left it.
        m.View->PaintRect(plat::TRect{0, 0, 300, 200});
        for (const plat::TPoint& p : c.Drawn)
            EXPECT_NE(PaintedAt(*m.View, p.X, p.Y), plat::clWhite) << p.X << "," << p.Y;
        for (const plat::TPoint& p : c.Blank)
            EXPECT_EQ(PaintedAt(*m.View, p.X, p.Y), plat::clWhite) << p.X << "," << p.Y;
    }
}

// Unlike a box, an angle becomes an object with its first click and gains a point with each
// further one. The test follows the number of points from click to click and then breaks off.
TEST(VectorMouse, AnAngleIsThereFromItsFirstClick) {
    MouseView m;
    TVelbrinVect& v = m.View->Objects();
    const int32_t other = v.AddNewObject(vlkBOX, {100, 100, 120, 120}, plat::clBlack);
    // Selected beforehand, so that the empty selection checked below shows the first click cleared
    // it.
    v.AddSelObject(other);
    m.View->SetMouseInteractVt({miPutAngle});
    m.Run(Click(10, 10));
    ASSERT_EQ(v.ObjectCount(), 2);
    // New objects go to the end of the list, so index 1 is the angle after the box.
    const int32_t h = v.GetObjFromIndex(1);
    EXPECT_EQ(v.GetObjKind(h), vlkANGLE);
    EXPECT_EQ(TVelbrinVect::CountAnglePoints(v.GetObj(h)->AnglePoints), 1);
    EXPECT_TRUE(v.SelectionList().empty()) << "unselected until it is done";
    m.Run(Click(50, 50));
    EXPECT_EQ(TVelbrinVect::CountAnglePoints(v.GetObj(h)->AnglePoints), 2);
    // Escape ends the placing but keeps what is there: the angle stays with two points. The next
    // click makes a third object instead of giving this one its last point.
    plat::SendKey(*m.View, plat::VK_ESCAPE);
    EXPECT_EQ(m.View->InsertingKind(), vlkNONE);
    m.Run(Click(90, 20));
    EXPECT_EQ(v.ObjectCount(), 3) << "after Escape a click starts another angle";
    EXPECT_EQ(TVelbrinVect::CountAnglePoints(v.GetObj(h)->AnglePoints), 2) << "the left one stays as it was";
}

// Each gesture runs on the same three objects, and the rectangles of all three are compared
// afterwards, so a gesture that also touches a neighbour fails.
TEST(VectorMouse, SelectingMovingAndResizing) {
    struct Case {
        const char* Name;
        std::vector<int32_t> Selected;  // before the gesture
        std::vector<Step> Steps;
        // In the order of selection, not of the handles: Shift with the rubber band keeps C and
        // then adds A, giving {2, 0}.
        std::vector<int32_t> Selection;  // after
        std::vector<plat::TRect> Rects;  // of A, B and C after
        std::vector<std::string> Events;
        // Aspect is set on both boxes. Beyond allows a move past the picture's edge; without it
        // the whole selection stops together. CenterOnly leaves the centre as the one grip.
        bool Aspect = false, Beyond = true, CenterOnly = false;
    };
    // A and B filled boxes side by side, C a line below them.
    const plat::TRect a{10, 10, 40, 30}, b{60, 10, 90, 30}, c{10, 60, 90, 60};
    // Moving A from (20, 20) to (30, 25) adds 10 and 5 to its sides. With the edge in the way a
    // move of -20 is cut to -10 for both boxes, so their distance stays. With the aspect kept, A's
    // width grows from 30 to 60 and its height follows from 20 to 40, although the mouse went down
    // by just 5. A side grip follows one axis: the left side goes to 0 and the 50 in y is ignored.
    // The bottom pulled from 30 to 0 passes the top at 10, so the two change places.
    const Case cases[] = {
        // Selecting another object empties the selection first: one event for that, one for the
        // object added.
        {"click selects", {}, Click(20, 20), {0}, {a, b, c}, {"select", "user+ 0", "select", "click 0"}},
        {"a click elsewhere selects the other",
         {0},
         Click(70, 20),
         {1},
         {a, b, c},
         {"user- 0", "select", "user+ 1", "select", "click 1"}},
        {"Shift adds", {0}, Click(70, 20, {plat::ssShift}), {0, 1}, {a, b, c}, {"user+ 1", "select", "click 1"}},
        {"Shift on a selected one takes it out",
         {0, 1},
         Click(20, 20, {plat::ssShift}),
         {1},
         {a, b, c},
         {"user- 0", "select", "click 0"}},
        {"a click on a selected one keeps only it",
         {0, 1},
         Click(70, 20),
         {1},
         {a, b, c},
         {"user- 0", "select", "select", "click 1"}},
        {"the line is hit near it", {}, Click(50, 61), {2}, {a, b, c}, {"select", "user+ 2", "select", "click 2"}},
        {"empty space deselects", {0}, Click(50, 45), {}, {a, b, c}, {"user- 0", "select"}},
        // The press in empty space empties the selection; each move empties it and selects anew.
        {"rubber band", {}, Drag(5, 5, 95, 35), {0, 1}, {a, b, c}, std::vector<std::string>(5, "select")},
        {"rubber band with Shift keeps",
         {2},
         Drag(5, 5, 45, 35, {plat::ssShift}),
         {2, 0},
         {a, b, c},
         {"select", "select"}},
        {"move",
         {},
         Drag(20, 20, 30, 25),
         {0},
         {{20, 15, 50, 35}, b, c},
         {"select", "user+ 0", "select", "before", "changed", "click 0"}},
        {"two move together",
         {0, 1},
         Drag(20, 20, 10, 50),
         {0, 1},
         {{0, 40, 30, 60}, {50, 40, 80, 60}, c},
         {"before", "changed", "click 0"}},
        {"stopped at the picture's edge",
         {0, 1},
         Drag(20, 20, 0, 20),
         {0, 1},
         {{0, 10, 30, 30}, {50, 10, 80, 30}, c},
         {"before", "changed", "click 0"},
         false,
         false},
        {"far corner", {0}, Drag(40, 30, 60, 50), {0}, {{10, 10, 60, 50}, b, c}, {"before", "changed", "click 0"}},
        {"far corner, aspect kept",
         {0},
         Drag(40, 30, 70, 35),
         {0},
         {{10, 10, 70, 50}, b, c},
         {"before", "changed", "click 0"},
         true},
        {"left side, aspect not kept",
         {0},
         Drag(10, 20, 0, 50),
         {0},
         {{0, 10, 40, 30}, b, c},
         {"before", "changed"},
         true},
        {"top right corner", {0}, Drag(40, 10, 50, 5), {0}, {{10, 5, 50, 30}, b, c}, {"before", "changed", "click 0"}},
        {"bottom side past the top: reordered",
         {0},
         Drag(25, 30, 25, 0),
         {0},
         {{10, 0, 40, 10}, b, c},
         {"before", "changed", "click 0"}},
        {"line end", {2}, Drag(90, 60, 95, 80), {2}, {a, b, {10, 60, 95, 80}}, {"before", "changed", "click 2"}},
        // The centre of A's client rectangle, its far pixels counted, is (25, 20).
        {"the centre grip moves",
         {0},
         Drag(25, 20, 35, 25),
         {0},
         {{20, 15, 50, 35}, b, c},
         {"before", "changed", "click 0"},
         false,
         true,
         true},
        {"with the centre grip only a corner is no grip: a rubber band",
         {0},
         Drag(40, 30, 60, 50),
         {},
         {a, b, c},
         std::vector<std::string>(4, "select"),
         false,
         true,
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        MouseView m;
        TVelbrinVect& v = m.View->Objects();
        // The order of creation fixes the handles: A is 0, B is 1 and the line C is 2. The
        // selections, events and rectangles in the table are written for these numbers.
        for (const plat::TRect& r : {a, b}) {
            const int32_t h = v.AddNewObject(vlkBOX, r, plat::clBlack);
            // A filled box is hit anywhere inside, which clicks such as (20, 20) need.
            v.SetObjBrushStyle(h, bsSolid);
            v.SetObjAspectRatio(h, k.Aspect);
        }
        v.AddNewObject(vlkLINE, c, plat::clBlack);
        for (int32_t h : k.Selected) v.AddSelObject(h);
        // Creating and selecting the objects has already logged events, and the tables list just
        // those of the gesture.
        m.Log.clear();
        m.View->MoveBeyondImage = k.Beyond;
        m.View->CenterGripOnly = k.CenterOnly;
        // Decides what counts as on the line at y = 60: the click at (50, 61) is 1 away and hits,
        // the one at (50, 45) is 15 away and falls in empty space.
        m.View->HitDistanceLimit = 5;
        m.View->SetMouseInteractVt({miObjectSelect});
        m.Run(k.Steps);
        EXPECT_EQ(v.SelectionList(), k.Selection);
        EXPECT_EQ(m.Log, k.Events);
        for (int32_t h = 0; h < 3; ++h) EXPECT_EQ(v.GetObjRect(h), k.Rects[size_t(h)]) << h;
        // Grip 0 means that no grip is held.
        EXPECT_EQ(m.View->CurrentGrip(), 0) << "the gesture ended";
    }
}

// Vertices are given and compared as bitmap points, while the object may store them at another
// size. The stretched cases check that an edit goes through this conversion in both directions.
TEST(VectorMouse, EditingPolylineVertices) {
    struct Case {
        const char* Name;
        std::vector<plat::TPoint> Start;  // bitmap vertices
        std::vector<Step> Steps;
        std::vector<plat::TPoint> Points;  // bitmap vertices after
        plat::TRect Rect;
        // An empty list also means that no undo step is expected and that the undo check is
        // skipped.
        std::vector<std::string> Events;
        // The extra box checks that a polyline is edited just when it is the sole selected object.
        bool Closed = false, Stretched = false, AlsoABox = false;
    };
    const std::vector<plat::TPoint> corner{{20, 20}, {80, 20}, {80, 80}};
    const std::vector<std::string> changed{"before", "changed"};
    // A vertex moves by the length of the drag and doesn't jump to the mouse: from (82, 22) to
    // (102, 12) is (20, -10), so (80, 20) becomes (100, 10) and the box grows with it. A click
    // near a segment puts the new vertex where the mouse is, so (50, 21) is kept and not pulled
    // onto the line at y = 20. On the closing segment, from the last vertex back to the first, the
    // new one goes to the end of the list.
    const Case cases[] = {
        {"a vertex dragged",
         corner,
         Drag(82, 22, 102, 12),
         {{20, 20}, {100, 10}, {80, 80}},
         {20, 10, 100, 80},
         changed},
        {"a vertex of a stretched polyline follows the mouse",
         corner,
         Drag(80, 20, 100, 10),
         {{20, 20}, {100, 10}, {80, 80}},
         {20, 10, 100, 80},
         changed,
         false,
         true},
        {"Ctrl-click removes a vertex",
         corner,
         Click(80, 20, {plat::ssCtrl}),
         {{20, 20}, {80, 80}},
         {20, 20, 80, 80},
         changed},
        {"two vertices stay",
         {{20, 20}, {80, 80}},
         Click(80, 80, {plat::ssCtrl}),
         {{20, 20}, {80, 80}},
         {20, 20, 80, 80},
         {}},
        {"a click on a segment adds a vertex",
         corner,
         Click(50, 21),
         {{20, 20}, {50, 21}, {80, 20}, {80, 80}},
         {20, 20, 80, 80},
         changed},
        {"on a stretched polyline too",
         corner,
         Click(80, 50),
         {{20, 20}, {80, 20}, {80, 50}, {80, 80}},
         {20, 20, 80, 80},
         changed,
         false,
         true},
        {"the closing segment adds a last vertex",
         corner,
         Click(50, 50),
         {{20, 20}, {80, 20}, {80, 80}, {50, 50}},
         {20, 20, 80, 80},
         changed,
         true},
        {"an open polyline has no closing segment", corner, Click(50, 50), corner, {20, 20, 80, 80}, {}},
        {"a plain click on a vertex changes nothing", corner, Click(80, 20), corner, {20, 20, 80, 80}, {}},
        {"nothing is edited beside another selected object",
         corner,
         Click(80, 20, {plat::ssCtrl}) + Click(50, 20) + Drag(80, 80, 90, 90),
         corner,
         {20, 20, 80, 80},
         {},
         false,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MouseView m;
        TVelbrinVect& v = m.View->Objects();
        v.ObjAutoUndo = true;
        // Made with an empty rectangle; the points set below give it its box.
        const int32_t h = v.AddNewObject(vlkPOLYLINE, {}, plat::clBlack);
        if (c.Stretched) {
            // Stored at half the size, stretched over the same box.
            std::vector<plat::TPoint> half;
            // (80, 20) is stored as (40, 10), and the points then span (10, 10) to (40, 40). The
            // rectangle set next stretches them by 2 back to where they started. This holds for a
            // start with even coordinates and a box of {20, 20, 80, 80}, so a new stretched case
            // needs the same.
            for (const plat::TPoint& p : c.Start) half.push_back({p.X / 2, p.Y / 2});
            v.SetObjPolylinePoints(h, half);
            v.SetObjRect(h, {20, 20, 80, 80});
        } else {
            v.SetObjPolylinePoints(h, c.Start);
        }
        v.SetObjPolylineClosed(h, c.Closed);
        v.AddSelObject(h);
        if (c.AlsoABox) v.AddSelObject(v.AddNewObject(vlkBOX, {150, 100, 160, 110}, plat::clBlack));
        m.View->SetMouseInteractVt({miEditPolyline});
        m.Log.clear();
        // The points as stored, before any conversion. Undo has to bring back these and the
        // rectangle, not merely a polyline that looks the same.
        const std::vector<plat::TPoint> stored = v.GetObj(h)->PolyPoints;
        const plat::TRect rect = v.GetObjRect(h);
        m.Run(c.Steps);
        std::vector<plat::TPoint> pts;
        pts.reserve(size_t(v.GetObjPolylinePointsCount(h)));
        // This call gives the vertex as a bitmap point, with the stretching worked in, and so it
        // can be compared with the table.
        for (int32_t i = 0; i < v.GetObjPolylinePointsCount(h); ++i) pts.push_back(v.GetObjPolylinePoints(h, i));
        EXPECT_EQ(pts, c.Points);
        EXPECT_EQ(v.GetObjRect(h), c.Rect);
        EXPECT_EQ(m.Log, c.Events);
        // -1 means no vertex, and likewise no segment, is being edited after the release.
        EXPECT_EQ(m.View->EditPointIndex(), -1);
        EXPECT_EQ(m.View->EditSegmentIndex(), -1);
        EXPECT_EQ(v.GetObjUndoCount(), c.Events.empty() ? 0 : 1) << "one undo step for a change";
        // Nothing was changed, so there is no step to take back.
        if (c.Events.empty()) continue;
        v.ObjUndo();
        EXPECT_EQ(v.GetObj(h)->PolyPoints, stored) << "undo brings the vertices back";
        EXPECT_EQ(v.GetObjRect(h), rect);
    }
}

// The log holds the value given to the handler and the hint holds the text it returns, so the two
// are checked apart. Area and outline come from the selection with no mouse step at all; the
// dragged length comes from the moves.
TEST(VectorMouse, MeasuringHint) {
    struct Case {
        const char* Name;
        TVLMouseInteractVt Mode;
        std::vector<Step> Steps;
        bool Visible;
        std::string Text;  // shown, after the handler's brackets
        std::vector<std::string> Events;
    };
    // The selection is 40 x 30: an area of 1200 and an outline of 2 * 70 = 140. The drag spans 30
    // and 40, and counting both ends makes 31 and 41, whose diagonal is 51.40; its halfway move
    // gives 16 and 21, so 26.40. At (9, 9) the count is 9 - 10 + 1 = 0 both ways, so the length
    // before it stays and is reported again.
    const Case cases[] = {
        {"area of the selection", {miArea}, {}, true, "[1200.00 pixels\u00B2]", {"hint 1200"}},
        {"outline length of the selection", {miLineLen}, {}, true, "[140.00 pixels]", {"hint 140"}},
        {"length dragged, both ends counted",
         {miDragLen},
         {{Step::Down, 10, 10}, {Step::Move, 40, 50}},
         true,
         "[51.40 pixels]",
         {"hint 51"}},
        {"a length of 0 keeps the one before",
         {miDragLen},
         {{Step::Down, 10, 10}, {Step::Move, 40, 50}, {Step::Move, 9, 9}},
         true,
         "[51.40 pixels]",
         {"hint 51", "hint 51"}},
        {"off when the drag ends", {miDragLen}, Drag(10, 10, 40, 50), false, "", {"hint 26", "hint 51", "draglen 51"}},
        {"none while placing boxes", {miPutBox}, Drag(10, 10, 40, 50), false, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MouseView m;
        m.View->SetSelectionBase(vlsbBitmap);
        m.View->Select(10, 10, 50, 40, vlspReplace);
        m.View->SetMouseInteractVt(c.Mode);
        // Setting up the selection may have logged events of its own.
        m.Log.clear();
        // These handlers would mix into the log: the case that places a box is expected to log
        // nothing, though a box is made.
        m.View->Objects().OnVectorialChanged = nullptr;
        m.View->OnBeforeVectorialChanged = nullptr;
        m.View->OnSelectObject = nullptr;
        m.View->OnNewObject = nullptr;
        // The text is passed by reference, so the handler can change what is shown. The brackets
        // prove that its version reaches the hint.
        m.View->OnMeasureHint = [&m](plat::TObject*, std::string& Text, double Value) {
            m.Log.push_back("hint " + std::to_string(static_cast<int>(Value)));
            Text.insert(0, "[");
            Text += "]";
        };
        // The mode was set before the handler was in place. Working the hint out again sends the
        // area and outline texts through the handler, once each; the dragged length has nothing to
        // report yet.
        m.View->UpdateHint(-1000000, -1000000);
        m.Run(c.Steps);
        EXPECT_EQ(m.View->HintVisible(), c.Visible);
        EXPECT_EQ(m.View->HintText(), c.Text);
        EXPECT_EQ(m.Log, c.Events);
    }
}

// No mouse step and no paint comes between the calls: each setter has to bring the text up to date
// by itself.
TEST(VectorMouse, TheHintFollowsTheUnitAndScale) {
    MouseView m;
    m.View->SetSelectionBase(vlsbBitmap);
    m.View->Select(10, 10, 50, 40, vlspReplace);  // an outline of 140 pixels
    // At 100 dots an inch the 140 pixels are 1.40 inches, doubled to 2.80 by the scale of 2. At
    // 200 dots they are 0.70, doubled to 1.40.
    m.View->SetDPIX(100);
    m.View->SetDPIY(100);
    m.View->SetMouseInteractVt({miLineLen});
    EXPECT_EQ(m.View->HintText(), "140.00 pixels");
    TVelbrinVect& v = m.View->Objects();
    v.SetMUnit(vluINCHES);
    EXPECT_EQ(m.View->HintText(), "1.40 inches");
    v.SetScale(2);
    EXPECT_EQ(m.View->HintText(), "2.80 inches");
    m.View->SetDPIX(200);
    m.View->SetDPIY(200);
    EXPECT_EQ(m.View->HintText(), "1.40 inches");
}

TEST(VectorMouse, TheHintIsDrawnOverThePictureAndTakenAway) {
    MouseView m;
    m.View->SetMouseInteractVt({miDragLen});
    // No release, so the drag is still running and its hint stays up for the paint.
    m.Run({{Step::Down, 10, 10}, {Step::Move, 40, 50}});
    m.View->PaintRect(plat::TRect{0, 0, 300, 200});
    // A copy, kept so that the same place can be looked at once the hint is gone and HintRect is
    // empty.
    const plat::TRect r = m.View->HintRect();
    EXPECT_EQ(r.Left, m.View->XBmp2Scr(40) + 6) << "beside the mouse";
    EXPECT_EQ(r.Top, m.View->YBmp2Scr(50) + 6);
    // Two pixels in from the corner, to read the hint's background and not its edge.
    EXPECT_EQ(ClientPixel(*m.View, r.Left + 2, r.Top + 2), m.View->HintBrush.Color);
    m.Run({{Step::Up, 40, 50}});
    // The paint after the release has to restore the white picture where the hint was.
    m.View->PaintRect(plat::TRect{0, 0, 300, 200});
    EXPECT_EQ(m.View->HintRect(), plat::TRect{});
    EXPECT_EQ(ClientPixel(*m.View, r.Left + 2, r.Top + 2), plat::clWhite);
}

// Grips reach 4 pixels left and up from their point and 3 right and down. The bottom grip at (25,
// 30) therefore covers x from 21 to 28 and y from 26 to 33: (28, 26) is its last column and shows
// the sizing cursor, while (29, 25) is past it and shows the one for moving.
TEST(VectorMouse, CursorsShowWhatTheMouseWouldTake) {
    struct Case {
        const char* Name;
        TVLMouseInteractVt Mode;
        plat::TPoint At;
        plat::TCursor Cursor;  // 0: the view's own
        plat::TShiftState Shift = {};
        bool CenterOnly = false;
    };
    // A sizeable box (10, 10, 40, 30), a fixed one (60, 10, 90, 30) and an angle (100, 100) -
    // (150, 100) - (150, 50), all selected, or a selected polyline (10, 50) - (60, 50) - (60, 100).
    const Case cases[] = {
        {"first corner", {miObjectSelect}, {10, 10}, 1786},
        {"far corner", {miObjectSelect}, {40, 30}, 1786},
        {"other corners", {miObjectSelect}, {13, 32}, 1788},
        {"left side", {miObjectSelect}, {10, 20}, 1789},
        {"top side", {miObjectSelect}, {25, 10}, 1787},
        {"bottom side, right and bottom edges of the grip excluded", {miObjectSelect}, {28, 26}, 1787},
        {"just past the grip", {miObjectSelect}, {29, 25}, 1790},
        {"on the box", {miObjectSelect}, {20, 15}, 1790},
        {"a fixed-size object's corner moves it", {miObjectSelect}, {60, 10}, 1790},
        {"nothing", {miObjectSelect}, {120, 120}, 0},
        {"an angle's point only moves it", {miObjectSelect}, {97, 103}, 1790},
        {"an angle's arm", {miObjectSelect}, {150, 70}, 1790},
        {"only the centre with the centre grip", {miObjectSelect}, {10, 10}, 0, {}, true},
        {"the centre grip", {miObjectSelect}, {25, 20}, 1790, {}, true},
        {"vertex", {miEditPolyline}, {62, 48}, 1790},
        {"vertex with Ctrl", {miEditPolyline}, {60, 50}, 1792, {plat::ssCtrl}},
        {"segment", {miEditPolyline}, {35, 51}, 1791},
        {"beside the polyline", {miEditPolyline}, {35, 60}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MouseView m;
        TVelbrinVect& v = m.View->Objects();
        // The mode decides which objects are set up: the polyline alone for editing vertices, the
        // boxes and the angle for selecting.
        if (c.Mode.Contains(miEditPolyline)) {
            const int32_t p = v.AddNewObject(vlkPOLYLINE, {}, plat::clBlack);
            v.SetObjPolylinePoints(p, {{10, 50}, {60, 50}, {60, 100}});
            v.AddSelObject(p);
        } else {
            const int32_t box = v.AddNewObject(vlkBOX, {10, 10, 40, 30}, plat::clBlack);
            v.SetObjBrushStyle(box, bsSolid);
            const int32_t fixed = v.AddNewObject(vlkBOX, {60, 10, 90, 30}, plat::clBlack);
            // Without vlvsSizeable its corners offer no resizing, so the mouse at (60, 10) shows
            // the cursor for moving.
            v.SetObjStyle(fixed, uint8_t(vlvsAll & ~vlvsSizeable));
            const int32_t angle = v.AddNewObject(vlkANGLE, {100, 50, 150, 100}, plat::clBlack);
            // The rectangle given above doesn't say where the arms run, so the points are written
            // into the object directly. They have to fit that rectangle.
            v.GetObj(angle)->AnglePoints = {plat::TPoint{100, 100}, {150, 100}, {150, 50}};
            v.AddSelObject(box);
            v.AddSelObject(fixed);
            v.AddSelObject(angle);
        }
        m.View->CenterGripOnly = c.CenterOnly;
        m.View->SetMouseInteractVt(c.Mode);
        // A move without a button: the cursor tells beforehand what a press would do. With Ctrl
        // over a vertex it differs from the plain one, as a Ctrl-click there removes the vertex.
        m.Run({{Step::Hover, c.At.X, c.At.Y, c.Shift}});
        EXPECT_EQ(m.View->Cursor(), c.Cursor ? c.Cursor : m.View->DefaultCursor());
    }
}

// One view goes through the squares, the centre diamond, a picture and back. Each part sets the
// grips up, paints and then reads pixels, so the settings carry over from one part to the next and
// the order matters.
TEST(VectorMouse, GripsAreSquaresDiamondsOrAPicture) {
    MouseView m;
    TVelbrinVect& v = m.View->Objects();
    v.AddSelObject(v.AddNewObject(vlkBOX, {20, 20, 60, 50}, plat::clBlack));
    // Lime occurs neither in the white picture nor in the black outline, so a lime pixel can come
    // from nothing but a grip.
    m.View->GripPen.Color = plat::clLime;
    m.View->GripBrush.Color = plat::clLime;
    const int32_t x = m.View->XBmp2Scr(20), y = m.View->YBmp2Scr(20);    // grip 1
    const int32_t cx = m.View->XBmp2Scr(40), cy = m.View->YBmp2Scr(35);  // the centre
    // To be called after every change of the grips, since the checks read the buffer as it was
    // last painted.
    auto paint = [&] {
        m.View->Invalidate();
        m.View->PaintRect(plat::TRect{0, 0, 300, 200});
    };

    paint();
    // The square runs from x - 4 to x + 3, eight pixels, so x + 3 is its last pixel and x - 5
    // already lies outside.
    EXPECT_EQ(ClientPixel(*m.View, x - 4, y - 4), plat::clLime) << "a square of 4 each side";
    EXPECT_EQ(ClientPixel(*m.View, x + 3, y + 3), plat::clLime);
    EXPECT_EQ(ClientPixel(*m.View, x - 5, y - 5), plat::clWhite);
    EXPECT_EQ(ClientPixel(*m.View, cx, cy - 4), plat::clWhite) << "no centre grip";

    m.View->CenterGripOnly = true;
    paint();
    EXPECT_EQ(ClientPixel(*m.View, x - 4, y - 4), plat::clWhite) << "no corner grips";
    // The four tips and one point halfway along a slanted side, which a plain cross through the
    // centre would miss.
    for (const plat::TPoint p : {plat::TPoint{cx, cy - 4}, {cx + 4, cy}, {cx, cy + 4}, {cx - 4, cy}, {cx + 2, cy - 2}})
        EXPECT_EQ(ClientPixel(*m.View, p.X, p.Y), plat::clLime) << p.X - cx << "," << p.Y - cy;
    EXPECT_EQ(ClientPixel(*m.View, cx, cy), plat::clWhite) << "a diamond's outline";
    m.View->CenterGripOnly = false;

    plat::TPicture picture;
    plat::TBitmap& b = picture.Bitmap();
    b.SetPixelFormat(plat::pf24bit);
    b.SetSize(12, 6);
    // The drawing calls below belong to the derived canvas type. Were the bitmap's canvas of
    // another type the cast would give null, and the assertion ends the test before it is used.
    auto* canvas = dynamic_cast<plat::TPaintCanvas*>(b.Canvas());
    ASSERT_NE(canvas, nullptr);
    canvas->Brush = plat::TBrush{plat::clRed, plat::bsSolid};
    canvas->FillRect(plat::TRect{0, 0, 12, 6});
    // The picture is declared in the test's own scope and outlives its use as a grip, which ends
    // with the call that passes nullptr.
    m.View->SetGripImage(&picture);
    EXPECT_EQ(m.View->GripHalfSize, 6) << "half the larger side";
    paint();
    // The 12 x 6 picture is centred on the grip's point: it runs from x - 6 to x + 5 and from y -
    // 3 to y + 2, so y - 4 is white again.
    EXPECT_EQ(ClientPixel(*m.View, x - 6, y - 3), plat::clRed) << "centred on the grip";
    EXPECT_EQ(ClientPixel(*m.View, x + 5, y + 2), plat::clRed);
    EXPECT_EQ(ClientPixel(*m.View, x - 6, y - 4), plat::clWhite);
    int32_t grip = 0;
    // The hit area is a square from the half size of 6 both ways, larger than the picture is high:
    // y + 5 lies below the drawn part yet still hits. The result is the object's handle, 0, and
    // the grip's number comes back in the last argument.
    EXPECT_EQ(m.View->FindSelGrip(x - 6, y + 5, grip), 0);
    EXPECT_EQ(grip, 1) << "the larger grip is hit farther out";
    m.View->SetGripImage(nullptr);
    EXPECT_EQ(m.View->GripHalfSize, 4) << "the squares come back at their size";
    paint();
    EXPECT_EQ(ClientPixel(*m.View, x - 6, y - 3), plat::clWhite);
    EXPECT_EQ(ClientPixel(*m.View, x - 4, y - 3), plat::clLime);

    // An object wholly off the picture shows no grips, even where the control is left bare.
    v.UnSelAllObjects();
    v.AddSelObject(v.AddNewObject(vlkBOX, {-30, 20, -10, 50}, plat::clBlack));
    ASSERT_GE(m.View->XBmp2Scr(-10) + 4, 0) << "the grips would be in the control";
    // Read before the next paint, while the buffer doesn't show the new object yet. This is the
    // colour the grip's place must keep.
    const plat::TColor bare = ClientPixel(*m.View, m.View->XBmp2Scr(-10), m.View->YBmp2Scr(20));
    // Without this the comparison below would prove nothing, as a lime grip on a lime ground can't
    // be seen.
    EXPECT_NE(bare, plat::clLime);
    paint();
    EXPECT_EQ(ClientPixel(*m.View, m.View->XBmp2Scr(-10), m.View->YBmp2Scr(20)), bare);
    // Three pixels off the corner, still within the reach of a grip of half size 4.
    EXPECT_EQ(ClientPixel(*m.View, m.View->XBmp2Scr(-10) - 3, m.View->YBmp2Scr(20) + 3), bare);
}

// A picture larger than the view scrolls when a drag leaves it; the gesture keeps to the
// picture's points.
TEST(VectorMouse, DraggingPastTheEdgeScrolls) {
    struct Case {
        const char* Name;
        TVLMouseInteractVt Mode;
        plat::TPoint Down, To;  // client points, the picture first shown from its origin
        // The far limits for a picture of 600 x 400 in this view are 301 across and 201 down.
        plat::TPoint View;      // the scroll position after
        plat::TRect Rect;       // of the object made or moved
    };
    // After the scroll the mouse at 350 stands for 350 + 301 = 651, which is past the picture, so
    // the box ends at its last column, 599; downwards 260 + 201 = 461 becomes 399. The moved
    // object travels 299 - (120 - 301) = 480, from 100 to 580. Its right side reaches 620, so a
    // move isn't held to the edge as a new corner is.
    const Case cases[] = {
        // The view scrolls to its limit at once; a corner beyond the picture lands on its edge.
        {"a box placed past the right edge", {miPutBox}, {100, 100}, {350, 150}, {301, 0}, {100, 100, 599, 150}},
        {"a box placed past the bottom edge", {miPutBox}, {100, 100}, {150, 260}, {0, 201}, {100, 100, 150, 399}},
        // Moved by the distance from the press to the view's edge, 299 - (120 - 301) client pixels.
        {"an object moved past the right edge",
         {miObjectSelect},
         {120, 110},
         {350, 110},
         {301, 0},
         {580, 100, 620, 130}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MouseView m;
        // Makes the shown picture larger than the view, which then has to be told and set back to
        // the origin before the gesture starts.
        m.View->GetVLBitmap()->Allocate(600, 400, vl24RGB);
        m.View->Update();
        m.View->SetViewXY(0, 0);
        TVelbrinVect& v = m.View->Objects();
        if (c.Mode.Contains(miObjectSelect)) {
            const int32_t h = v.AddNewObject(vlkBOX, {100, 100, 140, 130}, plat::clBlack);
            v.SetObjBrushStyle(h, bsSolid);
        }
        m.View->SetMouseInteractVt(c.Mode);
        // With the picture at its origin and zoom 100, client and bitmap points are the same. The
        // table's numbers depend on it.
        ASSERT_EQ(m.View->XScr2Bmp(c.Down.X), c.Down.X);
        // Sent directly and not through Run, which takes bitmap points: these are client points,
        // and the target lies outside the view.
        plat::SendMouseDown(*m.View, plat::mbLeft, c.Down.X, c.Down.Y, {});
        plat::SendMouseMove(*m.View, c.To.X, c.To.Y, {plat::ssLeft});
        plat::SendMouseUp(*m.View, plat::mbLeft, c.To.X, c.To.Y, {plat::ssLeft});
        EXPECT_EQ(m.View->ViewX(), c.View.X);
        EXPECT_EQ(m.View->ViewY(), c.View.Y);
        ASSERT_EQ(v.ObjectCount(), 1);
        EXPECT_EQ(v.GetObjRect(v.GetObjFromIndex(0)), c.Rect);
    }
}

// Each change is made twice, once while a polyline is being placed and once while a memo is
// edited. Either gesture has to end with it, since the object it works on may be gone or replaced.
TEST(VectorMouse, GesturesEndWhenTheViewOrItsObjectsChange) {
    struct Case {
        const char* Name;
        std::function<void(MouseView&, int32_t Other)> Change;
        // -1 stands for the polyline being gone as well, so that Left + 2 still gives the number
        // of objects after the next click: with all removed, 1.
        int32_t Left;  // objects left by the change beside the polyline
    };
    const Case cases[] = {
        {"resized", [](MouseView& M, int32_t) { M.View->SetBounds(0, 0, 280, 190); }, 1},
        {"another object removed", [](MouseView& M, int32_t Other) { M.View->Objects().RemoveObject(Other); }, 0},
        {"every object removed", [](MouseView& M, int32_t) { M.View->Objects().RemoveAllObjects(); }, -1},
        {"assigned", [](MouseView& M, int32_t) { M.View->Assign(nullptr); }, -1},
        {"an undo", [](MouseView& M, int32_t) { M.View->Objects().ObjUndo(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        {
            // A polyline being placed: the next click starts another.
            MouseView m;
            TVelbrinVect& v = m.View->Objects();
            v.ObjAutoUndo = true;
            v.ObjUndoLimit = 10;
            const int32_t other = v.AddNewObject(vlkBOX, {100, 100, 120, 120}, plat::clBlack);
            // Gives the undo case a state to go back to that doesn't hold the polyline.
            v.ObjSaveUndo();  // the box alone
            m.View->SetMouseInteractVt({miPutPolyLine});
            m.Run(Click(10, 10) + Click(50, 10));
            // Makes sure that a gesture is running, or the check after the change would pass
            // without having tested anything.
            ASSERT_EQ(m.View->InsertingKind(), vlkPOLYLINE);
            c.Change(m, other);
            EXPECT_EQ(m.View->InsertingKind(), vlkNONE);
            m.Run(Click(30, 40));
            const int32_t newest = v.GetObjFromIndex(v.ObjectCount() - 1);
            EXPECT_EQ(v.ObjectCount(), c.Left + 2);
            EXPECT_EQ(v.GetObjKind(newest), vlkPOLYLINE);
            // One point shows a new start. Had the old gesture gone on, the click would have come
            // after (10, 10) and (50, 10).
            EXPECT_EQ(v.GetObj(newest)->PolyPoints, (std::vector<plat::TPoint>{{30, 40}})) << "a new polyline";
        }
        {
            // A memo being edited gives its text back.
            MouseView m;
            TVelbrinVect& v = m.View->Objects();
            v.ObjAutoUndo = true;
            const int32_t other = v.AddNewObject(vlkBOX, {100, 100, 120, 120}, plat::clBlack);
            const int32_t memo = v.AddNewObject(vlkMEMO, {20, 20, 120, 60}, plat::clBlack);
            // Saved with the memo in it, so an undo brings the memo back; the editing has to end
            // all the same.
            v.ObjSaveUndo();
            m.View->SetObjTextEditMode(memo);
            ASSERT_EQ(m.View->GetObjTextEditMode(), memo);
            c.Change(m, other);
            // -1 means that no object's text is being edited.
            EXPECT_EQ(m.View->GetObjTextEditMode(), -1);
        }
    }
}

// The view is in a placing mode here, so the reports don't depend on objects being selectable.
// Moving within the same object reports it again each time.
TEST(VectorMouse, ObjectsUnderTheMouseAreReported) {
    struct Case {
        const char* Name;
        std::vector<Step> Steps;
        std::vector<std::string> Events;
    };
    // A filled box (10, 10, 40, 30) under a line (30, 20) - (90, 20).
    const Case cases[] = {
        {"inside the box", {{Step::Hover, 15, 15}}, {"over 0"}},
        {"the upper object where both are", {{Step::Hover, 35, 20}}, {"over 1"}},
        {"near the line", {{Step::Hover, 70, 23}}, {"over 1"}},
        {"beyond the hit distance", {{Step::Hover, 70, 40}}, {}},
        {"one report a move",
         {{Step::Hover, 15, 15}, {Step::Hover, 16, 15}, {Step::Hover, 70, 20}},
         {"over 0", "over 0", "over 1"}},
        {"none while a button is held", {{Step::Down, 100, 100}, {Step::Move, 15, 15}, {Step::Up, 15, 15}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MouseView m;
        TVelbrinVect& v = m.View->Objects();
        v.SetObjBrushStyle(v.AddNewObject(vlkBOX, {10, 10, 40, 30}, plat::clBlack), bsSolid);
        // Added after the box and so above it: at (35, 20), where both are hit, the line's handle
        // 1 is reported.
        v.AddNewObject(vlkLINE, {30, 20, 90, 20}, plat::clBlack);
        // At y = 23 the mouse is 3 from the line and hits it; at y = 40 it is 20 away and hits
        // nothing.
        m.View->HitDistanceLimit = 5;
        m.View->SetMouseInteractVt({miPutBox, miUnStampMode});
        m.Log.clear();
        m.View->OnObjectOver = [&m](plat::TObject*, int32_t h) { m.Log.push_back("over " + std::to_string(h)); };
        // The case with a held button drags from (100, 100) to (15, 15) in the box mode. The
        // events of placing that box would hide whether an object was reported.
        m.View->OnBeforeVectorialChanged = nullptr;
        m.View->Objects().OnVectorialChanged = nullptr;
        m.View->OnSelectObject = nullptr;
        m.View->OnNewObject = nullptr;
        m.Run(c.Steps);
        EXPECT_EQ(m.Log, c.Events);
    }
}

// Four changes in a row, each adding one step: a drawn box, a stamp, a move and a resize. Clicks
// that change nothing come in between and must add none. At the end the test goes back through the
// states.
TEST(VectorMouse, UndoBringsBackEachChange) {
    MouseView m;
    TVelbrinVect& v = m.View->Objects();
    v.ObjAutoUndo = true;
    v.ObjUndoLimit = 10;
    v.SetObjRect(VLHandleTemplate, {0, 0, 20, 10});
    v.SetObjBrushStyle(VLHandleTemplate, bsSolid);  // boxes hit inside
    m.View->SetMouseInteractVt({miPutBox});
    m.Run(Drag(10, 10, 50, 40));
    // The drawn box measures 40 x 30 and has replaced the template's 20 x 10, so the stamp is
    // {100, 100, 140, 130}.
    m.Run(Click(100, 100));  // the template now has the first box's size
    ASSERT_EQ(v.ObjectCount(), 2);
    EXPECT_EQ(v.GetObjUndoCount(), 2);
    m.View->SetMouseInteractVt({miObjectSelect});
    m.Run(Click(150, 140));  // nothing there: no change, no undo step
    EXPECT_EQ(v.GetObjUndoCount(), 2);
    m.Run({{Step::RightDown, 20, 20}, {Step::RightUp, 20, 20}});
    EXPECT_EQ(v.GetObjUndoCount(), 2) << "a right click leaves undo alone";
    // Moved by (20, 30), from {10, 10, 50, 40} to {30, 40, 70, 70}. This puts the far corner at
    // (70, 70), where the next drag takes hold of it; a change to one drag needs a change to the
    // other.
    m.Run(Drag(20, 20, 40, 50));  // moves the first box
    m.Run(Drag(70, 70, 80, 90));  // its far corner
    EXPECT_EQ(v.GetObjRect(0), (plat::TRect{30, 40, 80, 90}));
    ASSERT_EQ(v.GetObjUndoCount(), 4);

    const std::vector<std::vector<plat::TRect>> back{
        {{30, 40, 70, 70}, {100, 100, 140, 130}},  // before the resize
        {{10, 10, 50, 40}, {100, 100, 140, 130}},  // before the move
        {{10, 10, 50, 40}},                        // before the stamp
        {},                                        // before the first box
    };
    for (size_t i = 0; i < back.size(); ++i) {
        // Index 0 is the newest step. The index rises by one while the states go back by one, so
        // the steps stay in the list after being used; if they were taken out, every second state
        // would be skipped.
        v.ObjUndoAt(static_cast<int32_t>(i));
        std::vector<plat::TRect> rects;
        // Compared in the order of the list, the drawn box before the stamp.
        for (int32_t h : v.ObjectList()) rects.push_back(v.GetObjRect(h));
        EXPECT_EQ(rects, back[i]) << i;
    }
}

TEST(VectorMouse, KeysEndPlacingAndStartEditing) {
    MouseView m;
    TVelbrinVect& v = m.View->Objects();
    m.View->SetMouseInteractVt({miPutPolyLine});
    m.Run(Click(10, 10) + Click(50, 10));
    EXPECT_EQ(m.View->InsertingKind(), vlkPOLYLINE);
    // Ends the placing but leaves the unfinished polyline in place, which is why the next click
    // brings the count to 2.
    plat::SendKey(*m.View, plat::VK_ESCAPE);
    EXPECT_EQ(m.View->InsertingKind(), vlkNONE);
    m.Run(Click(80, 80));
    EXPECT_EQ(v.ObjectCount(), 2) << "a click after Escape starts a new polyline";

    const int32_t memo = v.AddNewObject(vlkMEMO, {20, 20, 120, 60}, plat::clBlack);
    v.SetObjText(memo, "memo");
    const int32_t box = v.AddNewObject(vlkBOX, {0, 0, 5, 5}, plat::clBlack);
    // F2 acts on the selection, so it is emptied before each object to be tried.
    v.UnSelAllObjects();
    v.AddSelObject(box);
    plat::SendKey(*m.View, 0x71);  // F2
    EXPECT_EQ(m.View->GetObjTextEditMode(), -1) << "a box has no text to edit";
    v.UnSelAllObjects();
    v.AddSelObject(memo);
    plat::SendKey(*m.View, 0x71);
    EXPECT_EQ(m.View->GetObjTextEditMode(), memo);
    // While a text is edited the keys go to the editor's own control, so Escape is sent there and
    // not to the view. A memo uses MemoEdit and a single text, further down, TextEdit.
    plat::SendKey(m.View->MemoEditor().MemoEdit(), plat::VK_ESCAPE);
    EXPECT_EQ(m.View->GetObjTextEditMode(), -1);

    const int32_t text = v.AddNewObject(vlkTEXT, {20, 80, 120, 100}, plat::clBlack);
    v.SetObjText(text, "text");
    v.UnSelAllObjects();
    v.AddSelObject(text);
    plat::SendKey(*m.View, 0x71);
    EXPECT_EQ(m.View->GetObjTextEditMode(), text);
    plat::SendKey(m.View->MemoEditor().TextEdit(), plat::VK_ESCAPE);
    EXPECT_EQ(m.View->GetObjTextEditMode(), -1);
}

// The same drag is made for both kinds with AutoEditNewText on and off. The object has to be there
// either way; just the editing may differ.
TEST(VectorMouse, ANewTextOrMemoIsEditedAtOnceUnlessSwitchedOff) {
    const struct {
        TVLMouseInteractVt Mode;
        TVLVObjectKind Kind;
        bool AutoEdit;
    } cases[] = {
        {{miPutText}, vlkTEXT, true},
        {{miPutMemo}, vlkMEMO, true},
        {{miPutText}, vlkTEXT, false},
        {{miPutMemo}, vlkMEMO, false},
    };
    for (const auto& c : cases) {
        MouseView m;
        TVelbrinVect& v = m.View->Objects();
        // Set before the drag, as the editing starts when the object has been placed.
        m.View->AutoEditNewText = c.AutoEdit;
        m.View->SetMouseInteractVt(c.Mode);
        m.Run(Drag(20, 20, 120, 60));
        ASSERT_EQ(v.ObjectCount(), 1) << c.Kind;
        const int32_t h = v.GetObjFromIndex(0);
        EXPECT_EQ(v.GetObjKind(h), c.Kind);
        // With the switch off -1 is expected: the object is made, but no editor opens on it.
        EXPECT_EQ(m.View->GetObjTextEditMode(), c.AutoEdit ? h : -1) << c.Kind << " " << c.AutoEdit;
    }
}

}  // namespace
}  // namespace velbrin
