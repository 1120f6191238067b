// Timers under the hand-driven fake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <chrono>
#include <thread>

#include "platform/ui/application.h"
#include "platform/ui/faketimer.h"
#include "platform/ui/timers.h"

using namespace plat;

namespace {

TEST(FakeTimer, TicksWhenDueInOrderOfDueTime) {
    // The driver is declared before the timers here and in the tests below, so it is destroyed
    // after them and is still there when they leave it.
    TFakeTimerDriver fake;
    std::vector<std::string> log;
    TTimer a(nullptr), b(nullptr);
    a.SetInterval(210);
    b.SetInterval(100);
    a.SetOnTimer([&](TObject*) { log.push_back("a" + std::to_string(fake.Now())); });
    b.SetOnTimer([&](TObject*) { log.push_back("b" + std::to_string(fake.Now())); });
    // Time stops one millisecond before a is due at 210, so only b has ticked, at 100 and 200.
    fake.Advance(209);
    EXPECT_EQ(log, (std::vector<std::string>{"b100", "b200"}));
    fake.Advance(221);  // to 430
    // Within one Advance the ticks are merged by due time, and Now() gives the moment of each
    // tick, not the 430 at the end.
    EXPECT_EQ(log, (std::vector<std::string>{"b100", "b200", "a210", "b300", "b400", "a420"}));
}

TEST(FakeTimer, RunsOnlyWhileEnabledWithIntervalAndHandler) {
    TFakeTimerDriver fake;
    int ticks = 0;
    TTimer t(nullptr);
    t.SetInterval(50);
    EXPECT_FALSE(t.Running()) << "no handler yet";
    t.SetOnTimer([&](TObject*) { ++ticks; });
    EXPECT_TRUE(fake.IsRunning(t));
    // 120 ms hold two periods of 50; the 20 ms left over are lost when the timer is disabled, so
    // the next tick needs a full 50 again.
    fake.Advance(120);
    EXPECT_EQ(ticks, 2);
    t.SetEnabled(false);
    fake.Advance(500);
    EXPECT_EQ(ticks, 2);
    t.SetEnabled(true);  // the period starts again
    fake.Advance(49);
    EXPECT_EQ(ticks, 2);
    fake.Advance(1);
    EXPECT_EQ(ticks, 3);
    t.SetInterval(0);
    EXPECT_FALSE(t.Running());
}

TEST(FakeTimer, AHandlerMayChangeOrStopItsTimer) {
    TFakeTimerDriver fake;
    std::vector<uint64_t> at;
    TTimer t(nullptr);
    t.SetInterval(10);
    t.SetOnTimer([&](TObject*) {
        at.push_back(fake.Now());
        if (at.size() == 2) t.SetInterval(100);  // the adaptive delay of a busy handler
        if (at.size() == 4) t.SetEnabled(false);
    });
    // One long step must follow what the handler changes: ticks at 10 and 20, then every 100 from
    // 20 on, at 120 and 220, where the fourth tick stops the timer.
    fake.Advance(1000);
    EXPECT_EQ(at, (std::vector<uint64_t>{10, 20, 120, 220}));
}

TEST(FakeTimer, AFreedTimerLeavesTheDriver) {
    TFakeTimerDriver fake;
    int ticks = 0;
    {
        TTimer t(nullptr);
        // No interval is set, so the timer runs here on its default one.
        t.SetOnTimer([&](TObject*) { ++ticks; });
        EXPECT_TRUE(fake.IsRunning(t));
    }
    fake.Advance(5000);
    EXPECT_EQ(ticks, 0);
}

TEST(ToolkitTimer, TicksFromTheMessageLoop) {
    int ticks = 0;
    TTimer t(nullptr);
    t.SetInterval(5);
    t.SetOnTimer([&](TObject*) { ++ticks; });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The time limit keeps a timer that never ticks from hanging the test; the check after the
    // loop then reports it.
    while (ticks < 3 && std::chrono::steady_clock::now() < end) {
        Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(ticks, 3);
    t.SetEnabled(false);
    const int stopped = ticks;
    // 30 ms are six periods of 5, enough for a timer still running to show up in the next message
    // pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Application->ProcessMessages();
    EXPECT_EQ(ticks, stopped);
}

}  // namespace
