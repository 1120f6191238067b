#include "platform/rtl/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/rtl/syncobjs.h"
#include "platform/rtl/sysutils.h"

namespace plat {
namespace {

class Worker : public TThread {
public:
    std::function<void(Worker&)> Body;
    std::atomic<int> Runs{0};
    std::thread::id RanOn;
    ~Worker() override { WaitFor(); }   // Execute uses members of this class
    using TThread::SetReturnValue;

protected:
    void Execute() override {
        ++Runs;
        RanOn = std::this_thread::get_id();
        if (Body) Body(*this);
    }
};

TEST(Thread, RunsExecuteOnceOnAWorker) {
    Worker w;
    w.Body = [](Worker& Self) { Self.SetReturnValue(7); };
    std::thread::id terminatedOn;
    w.OnTerminate = [&](TObject* Sender) {
        EXPECT_EQ(Sender, &w);
        terminatedOn = std::this_thread::get_id();
    };
    EXPECT_FALSE(w.Finished());
    w.Start();
    w.Start();   // later calls do nothing
    EXPECT_EQ(w.WaitFor(), 7);
    EXPECT_TRUE(w.Finished());
    EXPECT_EQ(w.Runs, 1);
    EXPECT_NE(w.RanOn, std::this_thread::get_id());
    EXPECT_EQ(terminatedOn, w.RanOn);
    EXPECT_EQ(w.FatalMessage(), "");
}

TEST(Thread, KeepsTheTextOfAnEscapedException) {
    Worker platformError, stdError, other;
    platformError.Body = [](Worker&) { throw EStreamError("disk gone"); };
    stdError.Body = [](Worker&) { throw std::runtime_error("bad state"); };
    other.Body = [](Worker&) { throw 42; };
    for (Worker* w : {&platformError, &stdError, &other}) w->Start();
    for (Worker* w : {&platformError, &stdError, &other}) w->WaitFor();
    EXPECT_EQ(platformError.FatalMessage(), "disk gone");
    EXPECT_EQ(stdError.FatalMessage(), "bad state");
    EXPECT_FALSE(other.FatalMessage().empty());
    EXPECT_TRUE(other.Finished());
}

TEST(Thread, TerminateStopsALoop) {
    Worker w;
    std::atomic<bool> looping{false};
    w.Body = [&](Worker& Self) {
        while (!Self.Terminated()) {
            looping = true;
            TThread::Sleep(1);
        }
    };
    w.Start();
    while (!looping) std::this_thread::yield();
    w.Terminate();
    w.WaitFor();
    EXPECT_TRUE(w.Finished());
}

TEST(Thread, NeverStartedIsFreedCleanly) {
    Worker w;
    EXPECT_EQ(w.WaitFor(), 0);
    EXPECT_EQ(w.Runs, 0);
}

// A self-owning thread: tells when it is freed, and by which thread.
class SelfFreeing : public TThread {
public:
    SelfFreeing(TEvent& Freed, std::thread::id& FreedOn) : FFreed(Freed), FFreedOn(FreedOn) { FreeOnTerminate = true; }
    ~SelfFreeing() override {
        FFreedOn = std::this_thread::get_id();
        FFreed.SetEvent();
    }

protected:
    void Execute() override { throw EStreamError("caught by the thread"); }

private:
    TEvent& FFreed;
    std::thread::id& FFreedOn;
};

TEST(Thread, FreeOnTerminateFreesTheObjectOnItsOwnThread) {
    TEvent freed;
    std::thread::id freedOn;
    (new SelfFreeing(freed, freedOn))->Start();   // owns itself from here on
    EXPECT_EQ(freed.WaitFor(), wrSignaled);
    EXPECT_NE(freedOn, std::this_thread::get_id());
    EXPECT_NE(freedOn, std::thread::id());
}

}  // namespace
}  // namespace plat
