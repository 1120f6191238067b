// The view's construction defaults, its two faces (control and abstract view), the bitmap-change
// callbacks through registration, removal and destruction, locks, and the view globals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/view/velbrinview.h"
#include "imaging/view/vlcursors.h"
#include "imaging/view/vlviewglobals.h"
#include "platform/ui/screen.h"
#include "tests/imaging/view/viewtestscene.h"

using namespace velbrin;
using velbrin::testing::ViewScene;

// Checks what a view does apart from its image: starting values, timer, globals, callbacks, locks,
// messages and cursors. Views made with a null argument have no parent window, while those from a
// ViewScene are freed together with the scene. Events reach the caller with one of the view's two
// faces as sender: AsView for bitmap changes and progress, AsControl for mouse enter and leave.
// The callback test is the one where order matters most, since it runs a change walk first and
// then the walk made during destruction.
TEST(ViewLifecycle, ANewViewHasThePublishedDefaults) {
    TVelbrinView v(nullptr);
    EXPECT_EQ(v.Width(), 105);
    EXPECT_EQ(v.Height(), 105);
    EXPECT_EQ(v.ZoomX(), 100.0);
    EXPECT_EQ(v.ZoomY(), 100.0);
    EXPECT_EQ(v.ViewX(), 0);
    EXPECT_EQ(v.ViewY(), 0);
    EXPECT_EQ(v.ScrollBars(), plat::ssBoth);
    EXPECT_TRUE(v.Center());
    EXPECT_FALSE(v.AutoFit());
    EXPECT_FALSE(v.AutoStretch());
    EXPECT_FALSE(v.AutoShrink());
    EXPECT_FALSE(v.FlatScrollBars());
    EXPECT_FALSE(v.GetScrollBarsAlwaysVisible());
    EXPECT_EQ(v.Background(), plat::clBtnFace);
    EXPECT_EQ(v.BorderStyle(), plat::bsSingle);
    EXPECT_TRUE(v.Ctl3D());
    EXPECT_TRUE(v.ParentCtl3D());
    EXPECT_EQ(v.Cursor(), 1785);
    EXPECT_TRUE(v.DoubleBuffer());
    EXPECT_EQ(v.ZoomFilter(), rfNone);
    EXPECT_FALSE(v.DelayZoomFilter());
    EXPECT_EQ(v.BackgroundStyle(), vlbsSolid);
    EXPECT_EQ(v.DPIX(), gDefaultDPIX);
    EXPECT_EQ(v.DPIY(), gDefaultDPIY);
    // A negative delay is a stored setting and not a period, which is why the timer below still
    // has an interval of 210.
    EXPECT_EQ(v.GetDelayTimer(), -20);
    EXPECT_FALSE(v.Timer().Enabled());
    EXPECT_EQ(v.Timer().Interval(), 210u);
    EXPECT_TRUE(v.LegacyBitmap());

    EXPECT_EQ(v.HScrollBarParams().LineStep, -1);
    EXPECT_EQ(v.VScrollBarParams().PageStep, -1);
    EXPECT_TRUE(v.VScrollBarParams().Tracking);
    const TVLMouseWheelParams& w = v.MouseWheelParams();
    EXPECT_FALSE(w.InvertDirection);
    EXPECT_EQ(w.Action, vlmwZoom);
    EXPECT_EQ(w.Variation, vlmwPercentage);
    EXPECT_EQ(w.Value, 8);
    EXPECT_EQ(w.ZoomPosition, vlmwCenter);

    // A 0 x 0 image held in a platform bitmap; without a parent window the view lays out as 50 x 50.
    ASSERT_NE(v.GetVLBitmap(), nullptr);
    EXPECT_EQ(v.GetVLBitmap()->GetWidth(), 0);
    EXPECT_NE(v.GetFBitmap(), nullptr);
    EXPECT_TRUE(v.GetIsEmpty());
    EXPECT_EQ(v.GetClientWidth(), 50);
    EXPECT_EQ(v.GetClientHeight(), 50);
    EXPECT_FALSE(v.HasParentWindow());
}

// SetDelayTimer keeps whatever it is given, but passes a value on to the timer just when it is
// above zero. So 0 and -5 read back unchanged with the interval still at 210, and 75 changes both.
// The values that must have no effect come first, while the timer still has its starting period.
TEST(ViewLifecycle, DelayTimerSetsThePeriodOfTheViewsTimerWhenPositive) {
    TVelbrinView v(nullptr);
    for (int32_t value : {0, -5}) {
        v.SetDelayTimer(value);
        EXPECT_EQ(v.GetDelayTimer(), value);
        EXPECT_EQ(v.Timer().Interval(), 210u);
    }
    v.SetDelayTimer(75);
    EXPECT_EQ(v.GetDelayTimer(), 75);
    EXPECT_EQ(v.Timer().Interval(), 75u);
}

TEST(ViewLifecycle, TheGlobalsHoldTheScreenOnceTheApplicationExists) {
    // Has to succeed before the globals are read, because the comparisons with the screen depend
    // on it.
    ASSERT_TRUE(VLInitViewGlobals());
    EXPECT_EQ(gSystemDPIX, plat::Screen().PixelsPerInch());
    EXPECT_EQ(gSystemColors, plat::Screen().BitsPerPixel());
    EXPECT_EQ(gEdgeX, plat::GetSystemMetrics(plat::SM_CXEDGE));
    EXPECT_EQ(gDefaultDPIX, 300);
    EXPECT_EQ(vlgMINZOOMDISPLAYGRID, 400);
    EXPECT_EQ(vlgGRIDPEN().Mode, plat::pmNot);
}

// One table: registrations, handles removed beforehand, what one callback does while the
// callbacks run (the change walk or the destroy walk), and the calls seen.
TEST(ViewLifecycle, BitmapChangeCallbacksRunInOrderAndSurviveChangesDuringTheWalk) {
    // What the acting callback does to the list of registrations while that list is being walked.
    enum Act { None, RemoveOther, RemoveSelf, AddOne };
    struct Case {
        const char* name;
        int regs;
        std::vector<int> removedBefore;
        bool destroyWalk;  // the action happens during destruction, else during CallBitmapChangeEvents
        int actor;         // index of the callback that acts
        Act act;
        int target;              // index removed by RemoveOther
        std::string changeLog;   // calls of CallBitmapChangeEvents (f) ...
        std::string destroyLog;  // ... then of the destruction (t)
    };
    // A callback removed before its turn is skipped in the same walk: when 0 removes 2, the log is
    // "0f 1f ". One that has already run, or is running, stays in this log and is missing from the
    // next. One added during the change walk waits for the next walk, so index 2 first appears as
    // "2t".
    const Case cases[] = {
        {"order", 3, {}, false, 0, None, 0, "0f 1f 2f ", "0t 1t 2t "},
        {"same method twice", 2, {}, false, 0, None, 0, "0f 1f ", "0t 1t "},
        {"removed before", 3, {1}, false, 0, None, 0, "0f 2f ", "0t 2t "},
        {"removed twice", 3, {1, 1}, false, 0, None, 0, "0f 2f ", "0t 2t "},
        {"removes a later one in the walk", 3, {}, false, 0, RemoveOther, 2, "0f 1f ", "0t 1t "},
        {"removes an earlier one in the walk", 3, {}, false, 2, RemoveOther, 0, "0f 1f 2f ", "1t 2t "},
        {"removes itself in the walk", 3, {}, false, 1, RemoveSelf, 0, "0f 1f 2f ", "0t 2t "},
        {"adds one in the walk: next round", 2, {}, false, 0, AddOne, 0, "0f 1f ", "0t 1t 2t "},
        {"removes a later one while destroyed", 3, {}, true, 0, RemoveOther, 2, "0f 1f 2f ", "0t 1t "},
        {"removes itself while destroyed", 3, {}, true, 1, RemoveSelf, 0, "0f 1f 2f ", "0t 1t 2t "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* view = new TVelbrinView(nullptr);
        std::string log;
        // The extra slot takes the handle of the callback that AddOne registers. It starts at -1,
        // so the check for handles other than 0 also passes in cases where the slot stays unused.
        std::vector<int32_t> handles(static_cast<size_t>(c.regs) + 1, -1);
        bool acted = false;
        bool bitmapAliveWhenTold = true;
        auto callback = [&](int index) -> TVLBitmapChangeEvent {
            // The index is copied because the parameter is gone once the outer lambda returns. The
            // rest is held by reference, so the log, the handles and the flags must outlive the
            // view, which is deleted within the same loop pass.
            return [&, index](plat::TObject* Sender, bool destroying) {
                EXPECT_EQ(Sender, static_cast<plat::TObject*>(view->AsView()));
                // A registrant may still ask the view for its bitmap while being told of the
                // destruction. The result goes into a flag that is checked after the delete.
                if (destroying && !view->GetVLBitmap()) bitmapAliveWhenTold = false;
                log += std::to_string(index) + (destroying ? "t " : "f ");
                // Comes after the log entry, so calls that do not act are recorded too. The flag
                // limits the action to one time, in the walk that the case names.
                if (index != c.actor || acted || destroying != c.destroyWalk) return;
                acted = true;
                if (c.act == RemoveOther) view->RemoveBitmapChangeEvent(handles[static_cast<size_t>(c.target)]);
                if (c.act == RemoveSelf) view->RemoveBitmapChangeEvent(handles[static_cast<size_t>(index)]);
                if (c.act == AddOne) {
                    const int added = c.regs;
                    // The new callback logs under the number that follows the existing ones and
                    // takes no action itself.
                    handles[static_cast<size_t>(added)] = view->RegisterBitmapChangeEvent(
                        [&log, added](plat::TObject*, bool d) { log += std::to_string(added) + (d ? "t " : "f "); });
                }
            };
        };
        for (int i = 0; i < c.regs; ++i) handles[static_cast<size_t>(i)] = view->RegisterBitmapChangeEvent(callback(i));
        for (int32_t h : handles) EXPECT_NE(h, 0);
        // The list may name a handle twice, and the second removal must neither fail nor take out
        // another callback.
        for (int i : c.removedBefore) view->RemoveBitmapChangeEvent(handles[static_cast<size_t>(i)]);
        view->RemoveBitmapChangeEvent(-7);  // a negative handle is ignored
        view->CallBitmapChangeEvents();
        EXPECT_EQ(log, c.changeLog);
        // Emptied so that the second comparison sees just the calls made by the destructor.
        log.clear();
        delete view;
        EXPECT_EQ(log, c.destroyLog);
        EXPECT_TRUE(bitmapAliveWhenTold);
    }
}

// The scene frees the view at the end of the inner block, and told lives outside it so that it can
// be read afterwards. A destruction call adds 1 and a change call 100, so a total of 1 means
// exactly one call, and of the right kind.
TEST(ViewLifecycle, AViewFreedByItsOwnerTellsItsRegistrants) {
    int told = 0;
    {
        ViewScene s(120, 90, plat::ssBoth);
        s.View->RegisterBitmapChangeEvent([&](plat::TObject*, bool destroying) { told += destroying ? 1 : 100; });
    }
    EXPECT_EQ(told, 1);
}

// UnLockPaint and NPUnLockPaint lower the same counter and return what is left: two locks give 1,
// then 0. Further calls stay at 0, so a surplus unlock does not leave a debt that would swallow
// the next lock.
TEST(ViewLifecycle, PaintLocksNestAndNeverGoBelowZero) {
    ViewScene s(120, 90, plat::ssBoth);
    TVelbrinView& v = *s.View;
    v.LockPaint();
    v.LockPaint();
    EXPECT_EQ(v.UnLockPaint(), 1);
    EXPECT_EQ(v.NPUnLockPaint(), 0);
    EXPECT_EQ(v.UnLockPaint(), 0);
    EXPECT_EQ(v.NPUnLockPaint(), 0);
    // An update lock holds back the recomputation until it is released.
    v.LockUpdate();
    s.View->GetVLBitmap()->Allocate(400, 300, vl24RGB);
    // Even an explicit Update does nothing while the lock is held, so the scaled width is still
    // that of the empty image.
    v.Update();
    EXPECT_EQ(v.ScaledWidth(), 0);
    // Releasing the lock does the postponed work by itself: the width becomes 400 without another
    // call of Update.
    v.UnLockUpdate();
    EXPECT_EQ(v.ScaledWidth(), 400);
}

TEST(ViewLifecycle, MouseEnterAndLeaveRaiseTheirEvents) {
    ViewScene s(120, 90, plat::ssBoth);
    std::string log;
    // The sender is compared with the control face, and a wrong one leaves "? " in the log instead
    // of the event's name.
    s.View->OnMouseEnter = [&](plat::TObject* S) { log += S == s.View->AsControl() ? "enter " : "? "; };
    s.View->OnMouseLeave = [&](plat::TObject* S) { log += S == s.View->AsControl() ? "leave " : "? "; };
    s.View->Perform(plat::CM_MOUSEENTER, 0, 0);
    s.View->Perform(plat::CM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(log, "enter leave ");
}

TEST(ViewLifecycle, LibraryMessagesReachTheView) {
    ViewScene s(120, 90, plat::ssBoth);
    // Starts at a value that is no percentage, so the check cannot pass unless the handler ran.
    int32_t percent = -1;
    plat::TObject* sender = nullptr;
    s.View->OnProgress = [&](plat::TObject* S, int32_t P) {
        sender = S;
        percent = P;
    };
    s.View->Perform(VLM_PROGRESS, 40, 0);
    EXPECT_EQ(percent, 40);
    EXPECT_EQ(sender, static_cast<plat::TObject*>(s.View->AsView()));
    // VLM_UPDATE recomputes the geometry after a worker changed the bitmap.
    s.View->GetVLBitmap()->Allocate(30, 20, vl24RGB);
    int images = 0;
    // Attached after Allocate, so the single call counted comes from VLM_UPDATE.
    s.View->OnImageChange = [&](plat::TObject*) { ++images; };
    s.View->Perform(VLM_UPDATE, 0, 0);
    EXPECT_EQ(s.View->ScaledWidth(), 30);
    EXPECT_EQ(images, 1);
}

TEST(ViewCursors, AViewPutsItsThirtyThreeCursorsIntoTheScreensTable) {
    // Creating the view is what fills the screen's cursor table, so it has to exist before the
    // slots are looked up.
    TVelbrinView v(nullptr);
    EXPECT_EQ(v.Cursor(), 1785);
    // Slots 1778 to 1810 inclusive make 33 cursors, and 1811 is the first one past them.
    for (plat::TCursor slot = 1778; slot <= 1810; ++slot) EXPECT_TRUE(plat::Screen().HasCursor(slot)) << slot;
    EXPECT_FALSE(plat::Screen().HasCursor(1811));
    struct Name {
        plat::TCursor slot;
        const char* name;
    };
    // The numeric names do not follow from the slot by a fixed distance: 1797 gives "1795" but
    // 1806 gives "1803". The last two rows lie just outside the range on either side and give an
    // empty name, not a null pointer.
    for (const Name n : {Name{1778, "ZOOMMENO"}, Name{1782, "MANO"}, Name{1785, "CROCE3"}, Name{1791, "CROCE3+"},
                         Name{1796, "CROCE2-"}, Name{1797, "1795"}, Name{1806, "1803"}, Name{1810, "1808"},
                         Name{1777, ""}, Name{1811, ""}})
        EXPECT_STREQ(VLViewCursorName(n.slot), n.name) << n.slot;
}
