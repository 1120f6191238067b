// A picture device's events in a program with an event loop: they arrive on the device's own
// thread and reach the component's handler from the program's event loop, on its thread. The
// handler may destroy the component or run the event loop itself; an event waiting for a
// component destroyed meanwhile is dropped; a transfer that runs the program's events holds them
// until it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "imaging/acquire/vlwia.h"
#include "platform/ui/application.h"
#include "tests/imaging/acquire/wiatestsupport.h"
#include "tests/support/threadedsuites.h"

namespace velbrin {
namespace {

namespace wia = plat::wia;

QM_THREADED_SUITE(PictureDeviceEventsInTheLoop);

// Fires the events on a thread of their own, as a device's event thread does, and waits for it.
void FireFromAnotherThread(const std::vector<const plat::TGUID*>& Events, const std::string& Device = "script:1") {
    std::thread([&] {
        for (const plat::TGUID* E : Events) wia::FireEvent(*E, Device);
    }).join();
}

// Runs the program's events until Done holds or two seconds have passed.
bool RunEventsUntil(const std::function<bool()>& Done) {
    const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        plat::Application->ProcessMessages();
        if (Done()) return true;
        if (std::chrono::steady_clock::now() > End) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Runs the program's events a few times: what was posted before has run.
void RunEventsAWhile() {
    for (int i = 0; i < 5; ++i) {
        plat::Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

const std::vector<const plat::TGUID*> kThree = {&wia::WIA_EVENT_ITEM_CREATED, &wia::WIA_EVENT_ITEM_DELETED,
                                                &wia::WIA_EVENT_TREE_UPDATED};
const std::vector<TVLWiaEvent> kThreeDelivered = {vleItemCreated, vleItemDeleted, vleTreeUpdated};

// The image item of the scripted device; its transfer runs the program's events (a status
// message) while another thread reports a device event.
class TSlowImage : public wiatest::TScriptItem {
public:
    bool InTransfer = false;
    wia::TTransferResult GetBandedData(const wia::TBandedCallback& Callback) override {
        InTransfer = true;
        FireFromAnotherThread({&wia::WIA_EVENT_ITEM_CREATED});
        Callback(wia::IT_MSG_STATUS, 50, 0, 0, nullptr);
        Callback(wia::IT_MSG_STATUS, 60, 0, 0, nullptr);
        InTransfer = false;
        return Callback(wia::IT_MSG_TERMINATION, 100, 0, 0, nullptr) ? wia::TTransferResult::Done
                                                                     : wia::TTransferResult::Stopped;
    }
};

class PictureDeviceEventsInTheLoop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plat::Application, nullptr);
        wiatest::UseTestDevices();
        Root = wiatest::ScriptItem(wia::WiaItemTypeFolder | wia::WiaItemTypeRoot | wia::WiaItemTypeDevice, "Root");
        Image = std::make_shared<TSlowImage>();
        Image->Type = wia::WiaItemTypeImage | wia::WiaItemTypeFile;
        Image->Props[wia::WIA_IPA_ITEM_NAME] = std::string("Picture");
        Root->Kids = {Image};
        Registration = std::make_unique<wiatest::TScriptRegistration>(Root);
        W = std::make_unique<TVLWia>(nullptr);
        Index = wiatest::DeviceIndex(*W, "script:");
        ASSERT_GE(Index, 0);
        ASSERT_TRUE(W->ConnectTo(Index));
    }
    void TearDown() override {
        W.reset();
        RunEventsAWhile();  // nothing of this test is left waiting in the loop
        Registration.reset();
    }
    // Records each event the handler is given and whether it ran on the program's thread.
    void Watch() {
        W->OnItemsTreeUpdated = [this](plat::TObject* Sender) {
            EXPECT_EQ(Sender, W.get());
            if (std::this_thread::get_id() != Program) ++Elsewhere;
            Seen.push_back(W->LastEvent);
        };
    }
    std::shared_ptr<wiatest::TScriptItem> Root;
    std::shared_ptr<TSlowImage> Image;
    std::unique_ptr<wiatest::TScriptRegistration> Registration;
    std::unique_ptr<TVLWia> W;
    int32_t Index = -1;
    const std::thread::id Program = std::this_thread::get_id();
    std::atomic<int> Elsewhere{0};
    std::vector<TVLWiaEvent> Seen;
};

TEST_F(PictureDeviceEventsInTheLoop, TheHandlerRunsOnTheProgramThreadFromItsLoop) {
    Watch();
    FireFromAnotherThread(kThree);
    EXPECT_TRUE(Seen.empty()) << "the handler ran before the program's events did";
    EXPECT_EQ(Elsewhere, 0) << "the handler ran on the device's thread";
    EXPECT_TRUE(RunEventsUntil([&] { return Seen.size() >= 3; }));
    EXPECT_EQ(Seen, kThreeDelivered);
    EXPECT_EQ(Elsewhere, 0);
}

// The component goes while its events wait in the loop: they are dropped, nothing is called.
TEST_F(PictureDeviceEventsInTheLoop, ADestroyedComponentsEventsAreDropped) {
    auto Calls = std::make_shared<int>(0);
    W->OnItemsTreeUpdated = [Calls](plat::TObject*) { ++*Calls; };
    FireFromAnotherThread(kThree);
    W.reset();
    RunEventsAWhile();
    EXPECT_EQ(*Calls, 0);
}

// The handler destroys the component at the first event: the others are not delivered.
TEST_F(PictureDeviceEventsInTheLoop, AHandlerThatDestroysTheComponentEndsTheDelivery) {
    int Calls = 0;
    W->OnItemsTreeUpdated = [&](plat::TObject*) {
        ++Calls;
        W.reset();
    };
    FireFromAnotherThread(kThree);
    EXPECT_TRUE(RunEventsUntil([&] { return !W; }));
    RunEventsAWhile();
    EXPECT_EQ(Calls, 1);
}

// The handler lists the items again and runs the program's events while more events arrive: it is
// not called from within itself, and every event reaches it in order.
TEST_F(PictureDeviceEventsInTheLoop, AHandlerThatRunsTheLoopIsNotCalledFromWithinItself) {
    int Depth = 0, Deepest = 0;
    size_t Listed = 0;
    W->OnItemsTreeUpdated = [&](plat::TObject*) {
        Deepest = std::max(Deepest, ++Depth);
        Seen.push_back(W->LastEvent);
        if (Seen.size() == 1) FireFromAnotherThread(kThree);
        W->UpdateItems();
        Listed = W->GetRoot()->Children.size();
        RunEventsAWhile();
        --Depth;
    };
    FireFromAnotherThread({&wia::WIA_EVENT_TREE_UPDATED});
    EXPECT_TRUE(RunEventsUntil([&] { return Seen.size() >= 4; }));
    EXPECT_EQ(Deepest, 1) << "the handler was called from within itself";
    EXPECT_EQ(Seen, (std::vector<TVLWiaEvent>{vleTreeUpdated, vleItemCreated, vleItemDeleted, vleTreeUpdated}));
    EXPECT_EQ(Listed, 1u);
}

// A transfer runs the program's events at its status messages: an event that arrives meanwhile
// reaches the handler after the transfer, not inside it.
TEST_F(PictureDeviceEventsInTheLoop, ATransferHoldsTheEventsUntilItEnds) {
    bool DuringTransfer = false;
    W->OnItemsTreeUpdated = [&](plat::TObject*) {
        DuringTransfer = DuringTransfer || Image->InTransfer;
        Seen.push_back(W->LastEvent);
    };
    EXPECT_TRUE(W->Transfer(nullptr, false));
    EXPECT_FALSE(DuringTransfer) << "the handler ran inside the transfer";
    EXPECT_TRUE(RunEventsUntil([&] { return !Seen.empty(); }));
    EXPECT_EQ(Seen, std::vector<TVLWiaEvent>{vleItemCreated});
}

// A folder seen as a camera reports a new picture from its own event thread; the handler gets it
// on the program's thread.
TEST_F(PictureDeviceEventsInTheLoop, ACamerasEventReachesTheProgramThread) {
    if (qmtest::FixturePath("jpeg/camera/Canon_40D.jpg").empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    const wiatest::TCameraFolder Folder;
    wia::AddCamera("Directory Browse", Folder.Port());
    const int32_t Camera = wiatest::DeviceIndex(*W, "gphoto2:");
    ASSERT_GE(Camera, 0) << "the folder camera is not listed";
    ASSERT_TRUE(W->ConnectTo(Camera));
    Watch();
    qmtest::WriteFileBytes(Folder.Dir.File("DCIM/NEW.JPG"),
                           qmtest::ReadFileBytes(Folder.Dir.File("DCIM/Canon_40D.jpg")));
    EXPECT_TRUE(RunEventsUntil([&] { return !Seen.empty(); })) << "no event within 2 s";
    EXPECT_EQ(Seen.front(), vleItemCreated);
    EXPECT_EQ(Elsewhere, 0) << "the handler ran on the camera's thread";
    W.reset();  // the camera closes before its folder goes
    wia::RemoveCameras();
}

}  // namespace
}  // namespace velbrin
