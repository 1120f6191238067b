/*
 * Checks the critical section and the event, with a second thread where the answer depends on who
 * asks. Threads are joined before the results they wrote are read, which is what lets some of
 * those results be plain variables.
 */
#include "platform/rtl/syncobjs.h"
#include "tests/support/threadedsuites.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace plat {
namespace {

// Whether another thread could take the section right now.
bool OtherThreadCanEnter(TCriticalSection& CS) {
    bool got = false;
    // A fresh thread is needed, since the calling thread may hold the section and would be let in
    // again. It leaves what it entered, so the probe changes nothing.
    std::thread t([&] {
        got = CS.TryEnter();
        if (got) CS.Leave();
    });
    t.join();
    return got;
}

QM_THREADED_SUITE(CriticalSection);

TEST(CriticalSection, SameThreadMayEnterAgain) {
    TCriticalSection cs;
    cs.Enter();
    cs.Enter();  // would deadlock if it were not re-entrant
    EXPECT_TRUE(cs.TryEnter());
    EXPECT_FALSE(OtherThreadCanEnter(cs));
    cs.Leave();
    cs.Leave();
    EXPECT_FALSE(OtherThreadCanEnter(cs));  // still held once
    cs.Leave();
    EXPECT_TRUE(OtherThreadCanEnter(cs));
}

TEST(CriticalSection, GuardsSharedCounters) {
    TCriticalSection cs;
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            // lock_guard calls lock and unlock, so the section has to offer both names besides
            // Enter and Leave.
            std::lock_guard<TCriticalSection> g(cs);
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
}

QM_THREADED_SUITE(Event);

TEST(Event, ManualResetStaysSet) {
    TEvent e(true, false);
    EXPECT_EQ(e.WaitFor(1), wrTimeout);
    e.SetEvent();
    EXPECT_EQ(e.WaitFor(0), wrSignaled);
    EXPECT_EQ(e.WaitFor(0), wrSignaled);
    e.ResetEvent();
    EXPECT_EQ(e.WaitFor(1), wrTimeout);
    TEvent initiallySet(true, true);
    EXPECT_EQ(initiallySet.WaitFor(0), wrSignaled);
}

TEST(Event, AutoResetLetsOneWaiterThrough) {
    TEvent e(false, false);
    e.SetEvent();
    EXPECT_EQ(e.WaitFor(0), wrSignaled);
    EXPECT_EQ(e.WaitFor(0), wrTimeout);
}

TEST(Event, WakesAWaiterOnAnotherThread) {
    // ready tells that the thread runs, not that it already waits. If SetEvent comes before
    // WaitFor, go stays set and the wait returns at once.
    TEvent ready(false, false), go(true, false);
    std::atomic<bool> woke{false};
    std::thread t([&] {
        ready.SetEvent();
        woke = go.WaitFor(INFINITE) == wrSignaled;
    });
    ASSERT_EQ(ready.WaitFor(10000), wrSignaled);
    go.SetEvent();
    t.join();
    EXPECT_TRUE(woke);
}

}  // namespace
}  // namespace plat
