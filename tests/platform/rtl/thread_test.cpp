/*
 * Checks a thread object's life: start, result, end notice, escaped exceptions, the request to
 * stop and self-deletion. Worker runs whatever a test puts in Body, which must be set before Start
 * because the new thread reads it without a lock. RanOn, a plain member, is for the same reason
 * read only after WaitFor.
 */
#include "platform/rtl/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "platform/rtl/sysutils.h"
#include "tests/support/threadedsuites.h"

namespace plat {
namespace {

class Worker : public TThread {
public:
    std::function<void(Worker&)> Body;
    std::atomic<int> Runs{0};
    std::thread::id RanOn;
    ~Worker() override { WaitFor(); }  // Execute uses members of this class
    using TThread::SetReturnValue;

protected:
    void Execute() override {
        ++Runs;
        RanOn = std::this_thread::get_id();
        if (Body) Body(*this);
    }
};

QM_THREADED_SUITE(Thread);

TEST(Thread, RunsExecuteOnceOnAWorker) {
    Worker w;
    w.Body = [](Worker& Self) { Self.SetReturnValue(7); };
    std::thread::id terminatedOn;
    // Set before Start, and run on the worker itself, as the check of terminatedOn shows; WaitFor
    // must not return until it is done.
    w.OnTerminate = [&](TObject* Sender) {
        EXPECT_EQ(Sender, &w);
        terminatedOn = std::this_thread::get_id();
    };
    EXPECT_FALSE(w.Finished());
    w.Start();
    w.Start();  // later calls do nothing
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
    // By now the loop is known to be running. The body ends only because it polls Terminated; one
    // that didn't look would keep WaitFor waiting.
    w.Terminate();
    w.WaitFor();
    EXPECT_TRUE(w.Finished());
}

TEST(Thread, NeverStartedIsFreedCleanly) {
    Worker w;
    // Must return without a thread to wait for, and Worker's destructor calls WaitFor once more.
    EXPECT_EQ(w.WaitFor(), 0);
    EXPECT_EQ(w.Runs, 0);
}

// A self-owning thread: tells by which thread it was freed.
class SelfFreeing : public TThread {
public:
    // Freed is held by reference and must outlive the object, as the destructor fulfils it.
    explicit SelfFreeing(std::promise<std::thread::id>& Freed) : FFreed(Freed) { FreeOnTerminate = true; }
    ~SelfFreeing() override { FFreed.set_value(std::this_thread::get_id()); }

protected:
    void Execute() override { throw EStreamError("caught by the thread"); }

private:
    std::promise<std::thread::id>& FFreed;
};

TEST(Thread, FreeOnTerminateFreesTheObjectOnItsOwnThread) {
    std::promise<std::thread::id> freed;
    std::future<std::thread::id> freedOn = freed.get_future();
    (new SelfFreeing(freed))->Start();  // owns itself from here on
    // Blocks until the destructor has set the value. The object can't be asked instead, since it
    // may be gone as soon as it has started.
    const std::thread::id id = freedOn.get();
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_NE(id, std::thread::id());
}

}  // namespace
}  // namespace plat
