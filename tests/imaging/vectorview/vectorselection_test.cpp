// The selection of vector objects changed by calls: the selection event each call raises, in
// order; and what the view's measuring and editing state tell.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/vectorview/velbrinvectview.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "tests/imaging/vectorview/shownvectview.h"

namespace velbrin {
namespace {

// A shown view with objects 0 and 1 (boxes), 2 (a box that cannot be selected) and 3 (a text);
// every selection event is logged with the selection as it is at that moment.
struct SelectionView {
    // Members are destroyed in reverse order, so the log outlives the form and an event raised
    // while the form goes down would still find it.
    std::vector<std::string> Log;
    plat::TForm Form{nullptr};
    // A plain pointer that this struct never deletes.
    TVelbrinVectView* View;
    SelectionView() {
        View = vecttest::ShowVectView(Form, 300, 200, 200, 150, 0xFFFFFF);
        TVelbrinVect& v = View->Objects();
        // The tests name objects by number, so the order of these four calls matters: the first
        // object added has handle 0 and the text, added last, has 3.
        v.AddNewObject(vlkBOX, {10, 10, 40, 30}, plat::clBlack);
        v.AddNewObject(vlkBOX, {60, 10, 90, 30}, plat::clBlack);
        v.SetObjStyle(v.AddNewObject(vlkBOX, {10, 60, 40, 90}, plat::clBlack), vlvsAll & ~vlvsSelectable);
        v.SetObjText(v.AddNewObject(vlkTEXT, {60, 60, 150, 90}, plat::clBlack), "text");
        // Set after the objects are added, so nothing raised during the setup reaches the log. The
        // handler holds this, so a SelectionView must not be copied or moved.
        View->OnSelectObject = [this](plat::TObject*) {
            std::string s = "select [";
            // The separator is left out right after the bracket, which gives "select [0 1]" for
            // two handles and "select []" for none.
            for (int32_t h : View->Objects().SelectionList()) s += (s.back() == '[' ? "" : " ") + std::to_string(h);
            Log.push_back(s + "]");
        };
    }
};

TEST(VectorSelection, EachCallReportsItsChanges) {
    struct Case {
        const char* Name;
        std::vector<int32_t> Selected;  // before the call, no events logged
        // Takes the view and not its objects, because text editing is started on the view while
        // the other calls go through Objects().
        std::function<void(TVelbrinVectView&)> Call;
        std::vector<std::string> Events;
        std::vector<int32_t> Selection;  // after
    };
    using V = TVelbrinVectView&;
    // The logged text shows the selection at the moment of the event, so "select [0 1]" also
    // proves that the list was changed before the event was raised. An empty list of events means
    // the call must stay silent.
    const Case cases[] = {
        {"adding", {0}, [](V w) { w.Objects().AddSelObject(1); }, {"select [0 1]"}, {0, 1}},
        {"adding one already selected", {0}, [](V w) { w.Objects().AddSelObject(0); }, {}, {0}},
        {"adding the newest", {}, [](V w) { w.Objects().AddSelObject(VLHandleNewest); }, {"select [3]"}, {3}},
        // The event comes although nothing was added.
        {"adding one that cannot be selected", {0}, [](V w) { w.Objects().AddSelObject(2); }, {"select [0]"}, {0}},
        {"adding a removed handle", {}, [](V w) { w.Objects().AddSelObject(17); }, {}, {}},
        {"taking one out", {0, 1}, [](V w) { w.Objects().UnSelObject(0); }, {"select [1]"}, {1}},
        {"taking out one not selected", {0}, [](V w) { w.Objects().UnSelObject(1); }, {}, {0}},
        {"emptying", {0, 1}, [](V w) { w.Objects().UnSelAllObjects(); }, {"select []"}, {}},
        {"emptying an empty selection", {}, [](V w) { w.Objects().UnSelAllObjects(); }, {"select []"}, {}},
        {"emptying without a repaint", {1}, [](V w) { w.Objects().UnSelAllObjectsNU(); }, {"select []"}, {}},
        {"all, once", {1}, [](V w) { w.Objects().SelAllObjects(); }, {"select [0 1 3]"}, {0, 1, 3}},
        {"a style without the selectable bit",
         {0, 1},
         [](V w) { w.Objects().SetObjStyle(0, vlvsMoveable); },
         {"select [1]"},
         {1}},
        {"that style on one not selected", {1}, [](V w) { w.Objects().SetObjStyle(0, vlvsMoveable); }, {}, {1}},
        {"a style keeping it selectable", {0}, [](V w) { w.Objects().SetObjStyle(0, vlvsSelectable); }, {}, {0}},
        {"editing a text: emptied, then the text alone",
         {0, 1},
         [](V w) { w.SetObjTextEditMode(3); },
         {"select []", "select [3]"},
         {3}},
        {"editing the text being edited",
         {},
         [](V w) {
             // The first call raises both events, even with nothing selected before; the second
             // must add none, or the log would hold more than two entries.
             w.SetObjTextEditMode(3);
             w.SetObjTextEditMode(3);
         },
         {"select []", "select [3]"},
         {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new view for each case, so neither the log nor the selection carries over.
        SelectionView s;
        // The starting selection is made with the call that raises no event; a logged one would
        // make the comparison with Events fail.
        for (int32_t h : c.Selected) s.View->Objects().AddSelObjectNS(h);
        c.Call(*s.View);
        EXPECT_EQ(s.Log, c.Events);
        EXPECT_EQ(s.View->Objects().SelectionList(), c.Selection);
    }
}

TEST(VectorSelection, TheEditStateFollowsTheEditor) {
    SelectionView s;
    EXPECT_FALSE(s.View->IsEditMode());
    // Handle 3 is the text; the box with handle 0 is tried further down, once editing has been
    // cancelled.
    s.View->SetObjTextEditMode(3);
    EXPECT_TRUE(s.View->IsEditMode());
    s.View->CancelInteracts();
    EXPECT_FALSE(s.View->IsEditMode());
    s.View->SetObjTextEditMode(0);
    EXPECT_FALSE(s.View->IsEditMode()) << "a box is not edited in place";
}

// A polygon selection being drawn: its length counts the segment to the mouse unless
// MeasureToMouse is off, and a new number format shows at once.
TEST(VectorSelection, LengthOfAPolygonBeingDrawn) {
    for (const bool toMouse : {true, false}) {
        SCOPED_TRACE(toMouse);
        SelectionView s;
        TVelbrinVectView& w = *s.View;
        w.MeasureToMouse = toMouse;
        w.SetMouseInteractVt({miLineLen});
        // The points are given in bitmap pixels and converted, because AddSelPoint and the mouse
        // message are given view coordinates here. The measured length is in bitmap pixels again.
        auto at = [&](int32_t X, int32_t Y) { return plat::TPoint{w.XBmp2Scr(X), w.YBmp2Scr(Y)}; };
        // Two points placed, the mouse moved on.
        for (const plat::TPoint p : {at(10, 10), at(40, 10)}) w.AddSelPoint(p.X, p.Y);
        // Set by hand, since the points come from calls and not from mouse clicks.
        w.SelectionGesture().PolygonInProgress = true;
        const plat::TPoint mouse = at(40, 52);
        plat::SendMouseMove(w, mouse.X, mouse.Y, {});
        // From (10, 10) to (40, 10) is 30, and from there to the mouse at (40, 52) is 42, so the
        // length is 72 with the mouse and 30 without.
        EXPECT_DOUBLE_EQ(w.GetSelectionLen(), toMouse ? 72 : 30);
        EXPECT_EQ(w.HintText(), toMouse ? "72.00 pixels" : "30.00 pixels");
        w.Objects().SetFloatDigits(1);
        EXPECT_EQ(w.HintText(), toMouse ? "72.0 pixels" : "30.0 pixels");
        // The one decimal set before stays in force: 72 rounds to 70 and shows as "70.0", while 30
        // already has one significant digit and doesn't change.
        w.Objects().SetFloatPrecision(1);
        EXPECT_EQ(w.HintText(), toMouse ? "70.0 pixels" : "30.0 pixels") << "one significant digit";
    }
}

TEST(VectorSelection, BitmapAlphaOfAnObject) {
    SelectionView s;
    TVelbrinVect& v = s.View->Objects();
    EXPECT_EQ(v.GetObjBitmapAlpha(0), nullptr) << "a box has no pool bitmap";
    const int32_t a = v.AddNewObject(vlkBITMAP, {0, 0, 9, 9}, plat::clBlack);
    const int32_t b = v.AddNewObject(vlkBITMAP, {20, 0, 29, 9}, plat::clBlack);
    TVLBitmap picture(4, 2, vl24RGB);
    picture.Fill(0x123456);
    // Both objects get the same bitmap, which puts them on one pool entry; the last check depends
    // on this.
    v.SetObjBitmap(a, &picture);
    v.SetObjBitmap(b, &picture);
    TVLBitmap* alpha = v.GetObjBitmapAlpha(a);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->GetWidth(), 4);
    // (3, 1) is the last pixel of the 4 by 2 picture, whose 24-bit format brings no alpha of its
    // own.
    EXPECT_EQ(alpha->GetPixels_vl8(3, 1), 255) << "opaque until set";
    TVLBitmap mask(4, 2, vl8g);
    mask.Fill(0);
    // One pixel differs from the zero fill, so reading 77 at (1, 0) can come neither from the old
    // opaque alpha nor from the fill.
    mask.SetPixels_vl8(1, 0, 77);
    ASSERT_TRUE(v.SetObjBitmapAlpha(a, mask));
    // The alpha is asked for again after the change; the pointer fetched earlier is not relied on.
    EXPECT_EQ(v.GetObjBitmapAlpha(a)->GetPixels_vl8(1, 0), 77);
    EXPECT_EQ(v.GetObjBitmapAlpha(b)->GetPixels_vl8(1, 0), 77) << "shared by the objects of the entry";
}

}  // namespace
}  // namespace velbrin
