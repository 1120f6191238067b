// Posted and sent messages, and exceptions that reach the message loop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"
#include "platform/ui/messages.h"
#include "platform/ui/timers.h"
#include "tests/support/threadedsuites.h"

using namespace plat;

namespace {

// Exercises the message queue and the main loop through a control that logs the test messages it
// receives. Posted messages wait in the queue until PumpUntil has the application process them on
// the test's thread. Sent messages hand back the handler's result, at once on the test's own
// thread, or after that thread has pumped when a worker sends them. The loop tests let a handler
// throw and check that the exception reaches the message box or OnException while later messages
// still arrive.
constexpr uint32_t WM_TEST = WM_USER + 7;
constexpr uint32_t WM_THROW = WM_USER + 8;

class Recorder : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    struct Entry {
        uint32_t Msg;
        uintptr_t WParam;
        std::thread::id Thread;
    };
    std::vector<Entry> Got;
    void WndProc(TMessage& M) override {
        if (M.Msg == WM_TEST || M.Msg == WM_THROW) {
            // Logged before the throw, so a failing message counts in Got too and a test can wait
            // for the size alone.
            Got.push_back({M.Msg, M.WParam, std::this_thread::get_id()});
            if (M.Msg == WM_THROW) throw EInvalidOperation("handler failed");
            // Doubling ties the sender's result to this handler: 21 comes back as 42.
            M.Result = static_cast<intptr_t>(M.WParam * 2);
            return;
        }
        TCustomControl::WndProc(M);
    }
};

// Runs the message loop until Done() holds, at most five seconds.
template <typename F>
bool PumpUntil(F Done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Done() && std::chrono::steady_clock::now() < end) {
        Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asked once more after the loop, so a condition met in the last round counts and a timeout
    // gives false.
    return Done();
}

QM_THREADED_SUITE(PostMessage);

TEST(PostMessage, FromAWorkerThreadRunsOnTheMainThreadInOrder) {
    Recorder r(nullptr);
    const TWindowHandle h = r.Handle();
    // The worker gets only the handle, by value. Got has no lock, so entries may be added and read
    // on the pumping thread alone.
    std::thread worker([h]() {
        for (uintptr_t i = 0; i < 500; ++i) EXPECT_TRUE(PostMessage(h, WM_TEST, i, 0));
    });
    // Joining before any pumping puts all 500 messages in the queue first, which gives the check
    // for an empty log its meaning.
    worker.join();
    EXPECT_TRUE(r.Got.empty()) << "posting must not run the handler at once";
    ASSERT_TRUE(PumpUntil([&] { return r.Got.size() == 500; }));
    for (uintptr_t i = 0; i < 500; ++i) {
        EXPECT_EQ(r.Got[i].WParam, i);
        EXPECT_EQ(r.Got[i].Thread, std::this_thread::get_id());
    }
}

TEST(PostMessage, ToAWindowThatIsGoneIsDropped) {
    TWindowHandle h;
    {
        Recorder r(nullptr);
        h = r.Handle();
        ASSERT_TRUE(PostMessage(h, WM_TEST, 1, 0));
    }
    Application->ProcessMessages();  // the queued message finds no window and is dropped
    EXPECT_FALSE(PostMessage(h, WM_TEST, 2, 0));
    EXPECT_EQ(FindControl(h), nullptr);
}

QM_THREADED_SUITE(SendMessage);

TEST(SendMessage, RunsAtOnceOrWaitsForTheMainThread) {
    Recorder r(nullptr);
    EXPECT_EQ(SendMessage(r.Handle(), WM_TEST, 21, 0), 42);
    EXPECT_EQ(r.Got.size(), 1u);
    intptr_t fromWorker = 0;
    std::atomic<bool> done{false};
    std::thread worker([&]() {
        fromWorker = SendMessage(r.Handle(), WM_TEST, 5, 0);
        done = true;
    });
    // Pumping has to come before the join: the worker sits in SendMessage until this thread
    // handles the message, so joining first would block both for good.
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(fromWorker, 10);
    ASSERT_EQ(r.Got.size(), 2u);
    EXPECT_EQ(r.Got[1].Thread, std::this_thread::get_id());
}

TEST(MessageLoop, AnExceptionInAHandlerShowsTheBoxAndTheLoopGoesOn) {
    std::vector<std::string> boxes;
    SetMessageBoxHandler([&](const std::string& Text, const std::string& Caption, uint32_t Flags) {
        boxes.push_back(Caption + "|" + Text);
        EXPECT_EQ(Flags & MB_ICONERROR, MB_ICONERROR);
        return IDOK;
    });
    Recorder r(nullptr);
    PostMessage(r.Handle(), WM_TEST, 1, 0);
    PostMessage(r.Handle(), WM_THROW, 2, 0);
    PostMessage(r.Handle(), WM_TEST, 3, 0);
    // The result is kept and asserted after the handler is reset. The handler holds boxes by
    // reference, and a failed ASSERT returns at once, which would leave it installed with a dead
    // local.
    const bool all = PumpUntil([&] { return r.Got.size() == 3; });
    SetMessageBoxHandler(nullptr);
    ASSERT_TRUE(all);
    EXPECT_EQ(r.Got[2].WParam, 3u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Application->Title() + "|handler failed");

    // With OnException set, the exception goes there instead of a box.
    std::string seen;
    Application->OnException = [&](TObject*, const std::exception& E) { seen = E.what(); };
    PostMessage(r.Handle(), WM_THROW, 4, 0);
    PumpUntil([&] { return !seen.empty(); });
    Application->OnException = nullptr;
    EXPECT_EQ(seen, "handler failed");
}

// Run ends the application for good (its modal loops end at once after it, as in a program
// that is closing), so it runs in a process of its own.
TEST(MessageLoop, RunShowsTheMainFormAndEndsWhenItCloses) {
    // The threadsafe style starts the test binary afresh for the child instead of carrying on from
    // a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TForm form(nullptr);
            Application->SetMainForm(&form);
            TTimer timer(nullptr);
            timer.SetInterval(10);
            bool wasShown = false;
            timer.SetOnTimer([&](TObject*) {
                wasShown = form.Showing();
                form.Close();
            });
            Application->Run();
            Application->SetMainForm(nullptr);
            std::fprintf(stderr, "shown %d, visible after %d\n", int(wasShown), int(form.Visible()));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "shown 1, visible after 0");
}

}  // namespace
