/*
 * Checks the view base class and its headless form: resolution, bitmap change callbacks, paint
 * locking, the alpha channel and message dispatch. Callbacks are registered for a handle, run in
 * order of registration, and receive the view and a flag that is true only when the view is being
 * destroyed. Most callback tests write these calls to a shared log and compare its whole content,
 * so both order and number count. As the view still calls back from its destructor, whatever a
 * callback refers to has to be declared before the view.
 */
#include "imaging/core/vlview.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlheadlessview.h"
#include "tests/support/paramprint.h"

namespace velbrin {
namespace {

// Records the callbacks it hands out as "<name>:<destroying>".
struct CallLog {
    std::vector<std::string> Calls;
    // The callback keeps a pointer to this log, so the log must neither move nor end before the
    // last view that may call it.
    TVLBitmapChangeEvent Make(const std::string& Name) {
        return [this, Name](plat::TObject*, bool destroying) { Calls.push_back(Name + (destroying ? ":1" : ":0")); };
    }
};

TEST(VLView, StartsWithTheDefaultResolutionAndButtonFace) {
    TVLHeadlessView view(nullptr);
    EXPECT_EQ(view.DPIX(), 300);
    EXPECT_EQ(view.DPIY(), 300);
    EXPECT_EQ(view.Background(), plat::clBtnFace);
    ASSERT_NE(view.GetVLBitmap(), nullptr);
    EXPECT_TRUE(view.GetVLBitmap()->IsEmpty());
}

struct DpiCase {
    const char* Name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*Apply)(TVLView&);
    int32_t WantX, WantY;
};
// GoogleTest finds this by argument type and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const DpiCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class VLViewDpi : public ::testing::TestWithParam<DpiCase> {};

TEST_P(VLViewDpi, ZeroIsIgnored) {
    TVLHeadlessView view(nullptr);
    // The two start values differ from each other, so a setter that touches the wrong axis is
    // noticed. With a zero in a pair, only that half is ignored: SetDPI(0, 200) gives 72 and 200.
    view.SetDPI(72, 96);
    GetParam().Apply(view);
    EXPECT_EQ(view.DPIX(), GetParam().WantX);
    EXPECT_EQ(view.DPIY(), GetParam().WantY);
}

INSTANTIATE_TEST_SUITE_P(Setters, VLViewDpi,
                         ::testing::Values(DpiCase{"XZero", [](TVLView& v) { v.SetDPIX(0); }, 72, 96},
                                           DpiCase{"YZero", [](TVLView& v) { v.SetDPIY(0); }, 72, 96},
                                           DpiCase{"PairWithZeroX", [](TVLView& v) { v.SetDPI(0, 200); }, 72, 200},
                                           DpiCase{"PairWithZeroY", [](TVLView& v) { v.SetDPI(150, 0); }, 150, 96},
                                           DpiCase{"Both", [](TVLView& v) { v.SetDPI(600, 1200); }, 600, 1200}),
                         [](const ::testing::TestParamInfo<DpiCase>& i) { return std::string(i.param.Name); });

// SetDPI goes through the virtual setters, so a view that adjusts them sees both calls.
TEST(VLView, SetDPIUsesTheVirtualSetters) {
    struct CountingView : TVLHeadlessView {
        using TVLHeadlessView::TVLHeadlessView;
        int Calls = 0;
        void SetDPIX(int32_t V) override { ++Calls, TVLHeadlessView::SetDPIX(V); }
        void SetDPIY(int32_t V) override { ++Calls, TVLHeadlessView::SetDPIY(V); }
    } view(nullptr);
    // Zeroing the counter here limits the count to the SetDPI call below.
    view.Calls = 0;
    view.SetDPI(10, 20);
    EXPECT_EQ(view.Calls, 2);
}

TEST(VLView, SameMethodTwiceGivesTwoRegistrationsAndRemovingOneKeepsTheOther) {
    CallLog log;  // outlives the view, which calls it when destroyed
    TVLHeadlessView view(nullptr);
    const int32_t a1 = view.RegisterBitmapChangeEvent(log.Make("A"));
    view.RegisterBitmapChangeEvent(log.Make("B"));
    // The callback does the same as the first one, yet it gets its own handle. Removal goes by
    // handle, so taking out a1 leaves this registration and its place after B.
    const int32_t a2 = view.RegisterBitmapChangeEvent(log.Make("A"));
    EXPECT_GE(a1, 0);
    EXPECT_NE(a1, a2);
    view.CallBitmapChangeEvents();
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"A:0", "B:0", "A:0"}));
    log.Calls.clear();
    view.RemoveBitmapChangeEvent(a1);
    view.CallBitmapChangeEvents();
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"B:0", "A:0"}));
}

TEST(VLView, UnknownNegativeRepeatedOrForeignHandlesChangeNothing) {
    CallLog log;
    TVLHeadlessView view(nullptr), other(nullptr);
    const int32_t a = view.RegisterBitmapChangeEvent(log.Make("A"));
    view.RegisterBitmapChangeEvent(log.Make("B"));
    const int32_t foreign = other.RegisterBitmapChangeEvent(log.Make("X"));
    view.RemoveBitmapChangeEvent(-1);
    view.RemoveBitmapChangeEvent(a);
    // A handle cannot be a mere position in the list: after the first removal B would stand at
    // position 0, and this call would take it out.
    view.RemoveBitmapChangeEvent(a);        // twice
    view.RemoveBitmapChangeEvent(foreign);  // another view's handle
    view.CallBitmapChangeEvents();
    other.CallBitmapChangeEvents();
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"B:0", "X:0"}));
}

TEST(VLView, DestroyingTellsEveryRegistrantOnceInRegistrationOrder) {
    CallLog log;
    {
        TVLHeadlessView view(nullptr);
        view.RegisterBitmapChangeEvent(log.Make("A"));
        view.RegisterBitmapChangeEvent(log.Make("B"));
        view.RegisterBitmapChangeEvent(log.Make("C"));
    }
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"A:1", "B:1", "C:1"}));
}

TEST(VLView, RegistrantsMayRemoveHandlesWhileBeingCalled) {
    CallLog log;
    // A pointer is used so that the test can choose the moment of destruction and check the log
    // afterwards.
    auto view = std::make_unique<TVLHeadlessView>(nullptr);
    // The handles are known only after registration returns, so the callback captures the
    // variables by reference and reads them when it runs.
    int32_t self = -1, later = -1;
    // First callback removes itself and the third one; the third must not be called.
    self = view->RegisterBitmapChangeEvent([&](plat::TObject* s, bool d) {
        log.Calls.push_back(std::string("A") + (d ? ":1" : ":0"));
        static_cast<TVLView*>(s)->RemoveBitmapChangeEvent(self);
        static_cast<TVLView*>(s)->RemoveBitmapChangeEvent(later);
    });
    view->RegisterBitmapChangeEvent(log.Make("B"));
    later = view->RegisterBitmapChangeEvent(log.Make("C"));
    view->CallBitmapChangeEvents();
    // B must still be called although the entry before it vanished during the round; a loop
    // counting positions in the shrinking list would skip it. C was registered when the round
    // began and is left out all the same.
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"A:0", "B:0"}));
    log.Calls.clear();
    view->CallBitmapChangeEvents();
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"B:0"}));

    // On destruction a callback that removes its own (already gone) handle is harmless.
    log.Calls.clear();
    int32_t h = -1;
    h = view->RegisterBitmapChangeEvent([&](plat::TObject* s, bool d) {
        log.Calls.push_back(std::string("D") + (d ? ":1" : ":0"));
        static_cast<TVLView*>(s)->RemoveBitmapChangeEvent(h);
    });
    view.reset();
    // A and C are gone since the first round, so only B and the newly added D hear of the
    // destruction.
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"B:1", "D:1"}));
}

TEST(VLHeadlessView, RegistrantsSeeTheBitmapWhileBeingToldOfTheDestruction) {
    int32_t seenWidth = -1;
    {
        TVLHeadlessView view(nullptr);
        view.GetVLBitmap()->Allocate(7, 3, vl24RGB);
        view.RegisterBitmapChangeEvent([&](plat::TObject* s, bool d) {
            // The width can be read only if the callbacks run before the view lets go of its
            // bitmap. The start value -1 would remain if no destroying call came.
            if (d) seenWidth = static_cast<TVLView*>(s)->GetVLBitmap()->GetWidth();
        });
    }
    EXPECT_EQ(seenWidth, 7);
}

TEST(VLHeadlessView, ExternalBitmapIsShownAndAnnounced) {
    // The bitmap stays the property of the caller. Being declared before the view, it is still
    // alive when the view is destroyed.
    TVLBitmap external(4, 2, vl8g);
    CallLog log;  // outlives the view, which calls it when destroyed
    TVLHeadlessView view(nullptr);
    view.RegisterBitmapChangeEvent(log.Make("A"));
    view.SetExternalBitmap(&external);
    EXPECT_EQ(view.GetVLBitmap(), &external);
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"A:0"}));
    EXPECT_EQ(view.UpdateCount(), 1);

    view.SetExternalBitmap(nullptr);  // back to an own, empty bitmap; the external one survives
    EXPECT_NE(view.GetVLBitmap(), &external);
    EXPECT_TRUE(view.GetVLBitmap()->IsEmpty());
    EXPECT_EQ(external.GetWidth(), 4);
    // Going back to an own bitmap is announced as well, which makes the second call.
    EXPECT_EQ(log.Calls.size(), 2u);
}

TEST(VLHeadlessView, PaintLockNestsAndOnlyUnLockPaintUpdates) {
    TVLHeadlessView view(nullptr);
    view.LockPaint();
    view.LockPaint();
    // The return value is the number of locks still held. Two locks need two unlocks, and only the
    // step from 1 to 0 updates the view.
    EXPECT_EQ(view.UnLockPaint(), 1);
    EXPECT_EQ(view.UpdateCount(), 0);
    EXPECT_EQ(view.UnLockPaint(), 0);
    EXPECT_EQ(view.UpdateCount(), 1);
    EXPECT_EQ(view.UnLockPaint(), 0);  // never below 0, and no further update
    EXPECT_EQ(view.UpdateCount(), 1);
    view.LockPaint();
    // This variant releases the lock without an update, so the count stays at 1.
    EXPECT_EQ(view.NPUnLockPaint(), 0);
    EXPECT_EQ(view.NPUnLockPaint(), 0);
    EXPECT_EQ(view.UpdateCount(), 1);
}

TEST(VLHeadlessView, AlphaChannelOfTheShownBitmap) {
    TVLHeadlessView view(nullptr);
    TVLBitmap& b = *view.GetVLBitmap();
    b.Allocate(2, 1, vl24RGB);
    b.SetPixels_vl24RGB(0, 0, TRGB{200, 100, 0});
    EXPECT_FALSE(view.GetHasAlphaChannel());
    // Asking for the alpha channel creates it, which is why the check before this line finds none
    // and the one after it does. The value 0 makes the pixel fully transparent.
    view.GetAlphaChannel()->SetPixels_vl8(0, 0, 0);
    EXPECT_TRUE(view.GetHasAlphaChannel());
    view.SetBackGround(plat::clWhite);
    view.RemoveAlphaChannel(true);  // a transparent pixel becomes the background
    EXPECT_FALSE(view.GetHasAlphaChannel());
    // Nothing of the old colour 200, 100, 0 is left, because at alpha 0 the background counts in
    // full.
    EXPECT_EQ(b.GetPixels_vl24RGB(0, 0), (TRGB{255, 255, 255}));
}

// One message with the effects it must have. The counts start from 0 on a fresh view, so zeros in
// a case assert that a handler did not run.
struct MessageCase {
    uint32_t Msg;
    uintptr_t WParam;
    bool Handled;
    int Updates, ImageChanges;
    std::vector<int> Percents;
    int Finishes;
};
void PrintTo(const MessageCase& C, std::ostream* Os) {
    qmtest::PrintFields(*Os, "Msg", C.Msg, "WParam", C.WParam, "Handled", C.Handled, "Updates", C.Updates,
                        "ImageChanges", C.ImageChanges, "Finishes", C.Finishes);
}

class VLViewMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(VLViewMessages, PostedMessagesRunTheirHandlers) {
    const MessageCase& c = GetParam();
    TVLHeadlessView view(nullptr);
    // There is no message target here, and the test hands the message to DispatchVLMessage
    // directly.
    EXPECT_EQ(view.MessageTarget(), nullptr);
    EXPECT_FALSE(view.IsMultiView());
    std::vector<int> percents;
    int finishes = 0;
    view.OnProgress = [&](plat::TObject* Sender, int Percent) {
        EXPECT_EQ(Sender, &view);
        percents.push_back(Percent);
    };
    view.OnFinishWork = [&](plat::TObject* Sender) {
        EXPECT_EQ(Sender, &view);
        ++finishes;
    };
    EXPECT_EQ(view.DispatchVLMessage(c.Msg, c.WParam, 0), c.Handled);
    EXPECT_EQ(view.UpdateCount(), c.Updates);
    EXPECT_EQ(view.ImageChangeCount(), c.ImageChanges);
    EXPECT_EQ(percents, c.Percents);
    EXPECT_EQ(finishes, c.Finishes);
}

// Message 8027 passes its WParam on as the percentage, limited to 100, so 100000 arrives as 100.
// Message 8024 causes one update and one image change, and 8028 reports the end of work. The other
// four numbers are not handled and must leave all counts at 0.
INSTANTIATE_TEST_SUITE_P(
    Messages, VLViewMessages,
    ::testing::Values(MessageCase{8024, 0, true, 1, 1, {}, 0}, MessageCase{8027, 40, true, 0, 0, {40}, 0},
                      MessageCase{8027, 100000, true, 0, 0, {100}, 0}, MessageCase{8028, 0, true, 0, 0, {}, 1},
                      MessageCase{8025, 0, false, 0, 0, {}, 0}, MessageCase{8026, 0, false, 0, 0, {}, 0},
                      MessageCase{8029, 0, false, 0, 0, {}, 0}, MessageCase{8040, 0, false, 0, 0, {}, 0}));

}  // namespace
}  // namespace velbrin
