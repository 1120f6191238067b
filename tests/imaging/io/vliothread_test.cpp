// The I/O component's threads: asynchronous hand-over, messages to a view handled on the main
// thread, failures on a thread, re-entry from a thread, waiting with and without abort, and
// destruction while a thread runs. Sequenced with events only.
#include "imaging/io/vliothread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlheadlessview.h"
#include "imaging/io/velbrinio.h"
#include "iotestsupport.h"
#include "platform/rtl/debugoutput.h"
#include "platform/rtl/syncobjs.h"
#include "tests/support/paramprint.h"
#include "tests/support/threadedsuites.h"

namespace velbrin {
namespace {

// Collects the debug output while it lives.
class DebugOutputCapture {
public:
    // The hook is global and its lambda holds this object's address, so the object must stay in
    // place for as long as it is installed. The previous hook is kept for the destructor.
    DebugOutputCapture() {
        FPrevious = plat::SetDebugOutputProc([this](const std::string& Text) {
            // The text can arrive from an I/O thread while the test's own thread asks for the
            // lines.
            std::lock_guard<std::mutex> lock(FLock);
            FLines.push_back(Text);
        });
    }
    ~DebugOutputCapture() { plat::SetDebugOutputProc(FPrevious); }
    // Answers a copy made under the lock, so the caller can compare it while further output
    // arrives.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(FLock);
        return FLines;
    }

private:
    plat::TDebugOutputProc FPrevious;
    std::mutex FLock;
    std::vector<std::string> FLines;
};

QM_THREADED_SUITE(IOThreadTest);

// Supplies a folder for the picture files, a check of decoded pixels and the identity of the main
// thread.
class IOThreadTest : public ::testing::Test {
protected:
    std::string WritePicture(const std::string& Name, const std::vector<uint8_t>& Bytes) {
        std::string path = Dir.File(Name);
        qmtest::WriteFileBytes(path, Bytes);
        return path;
    }
    // Pixel values as the test format defines them.
    static void ExpectPicture(TVLBitmap& Bitmap, uint8_t Width, uint8_t Height) {
        // The file starts with one byte each for width and height, and the pixels follow row by
        // row. In a picture 4 wide, pixel (1, 2) is byte 2 + 2 * 4 + 1 = 11.
        const std::vector<uint8_t> bytes = qmtest::TestPicture(Width, Height);
        ASSERT_EQ(Bitmap.GetWidth(), Width);
        ASSERT_EQ(Bitmap.GetHeight(), Height);
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) EXPECT_EQ(Bitmap.GetPixels_vl8(x, y), bytes[2 + y * Width + x]);
    }

    qmtest::TempDir Dir;
    // Taken when the fixture is built, which happens on the thread that runs the test body.
    const std::thread::id Main = std::this_thread::get_id();
};

// Follows one load from the hand-over to the last message. The thread posts to the view's target,
// and the view's handlers run when the main thread drains that queue.
TEST_F(IOThreadTest, AnAsyncLoadReturnsAtOnceAndReportsToTheViewOnTheMainThread) {
    const std::string file = WritePicture("a.pic", qmtest::TestPicture(4, 5));
    TVLHeadlessView view(nullptr);
    qmtest::QueueTarget target;
    view.SetMessageTarget(&target);
    struct Event {
        std::string What;
        int Percent;
        std::thread::id Thread;
    };
    // Needs no lock as long as the handlers run on the main thread, which the thread ids recorded
    // with the events confirm.
    std::vector<Event> handled;  // main thread only
    view.OnProgress = [&](plat::TObject* Sender, int Percent) {
        EXPECT_EQ(Sender, &view);
        handled.push_back({"progress", Percent, std::this_thread::get_id()});
    };
    view.OnFinishWork = [&](plat::TObject*) { handled.push_back({"finish", 0, std::this_thread::get_id()}); };

    // Declared before the component and so destroyed after it; the decoding thread waits on this
    // event and must not outlive it.
    plat::TEvent release;
    qmtest::TestIO io(nullptr);
    io.SetAttachedVelbrin(&view);
    io.SetAsyncEnabled(true);
    // Atomic because a wrong direct call would come from the I/O thread.
    std::atomic<int> calledDirectly{0};
    // Assigned so that the component reports at all; from its thread it posts instead.
    io.OnProgress = [&](plat::TObject*, int) { ++calledDirectly; };
    io.OnFinishWork = [&](plat::TObject*) { ++calledDirectly; };
    // Holds the decoder at its first row, so the state in the middle of a load can be checked
    // without depending on timing.
    io.BeforeRow = [&](int32_t Row) {
        if (Row == 0) release.WaitFor();
    };

    io.LoadFromFile(file);
    // The load is held before its first row: the call has returned without it.
    EXPECT_EQ(io.GetThreadsCount(), 1);
    EXPECT_EQ(io.GetAsyncRunning(), 1);
    // The file name does not show in the component's parameters while the load is held; it is
    // there once the load has ended.
    EXPECT_EQ(io.Params().FileName, "");
    release.SetEvent();

    // Nothing reaches the view until this call handles the queue on the main thread, so it has to
    // come before the checks of the view.
    const std::vector<qmtest::PostedMessage> delivered = qmtest::DrainUntilFinish(target, view);
    // The finish message can be handled before the thread has ended, so the thread count is
    // certain to be 0 after this wait and not before.
    io.WaitThreads(false);
    EXPECT_EQ(io.GetThreadsCount(), 0);
    EXPECT_TRUE(target.Empty());
    EXPECT_EQ(calledDirectly.load(), 0);
    EXPECT_FALSE(io.AbortRequested);

    // Five rows of progress, the image update, 100 from the finish, the finish.
    std::vector<uint32_t> kinds;
    // The messages are checked for the thread that posted them, and the events further down for
    // the thread that handled them.
    for (const auto& m : delivered) {
        kinds.push_back(m.Msg);
        EXPECT_NE(m.Poster, Main);
        EXPECT_EQ(m.LParam, 0);
    }
    const std::vector<uint32_t> expectedKinds{VLM_PROGRESS, VLM_PROGRESS, VLM_PROGRESS, VLM_PROGRESS,
                                              VLM_PROGRESS, VLM_UPDATE,   VLM_PROGRESS, VLM_FINISHWORK};
    EXPECT_EQ(kinds, expectedKinds);
    // Eight messages give seven events, since VLM_UPDATE calls neither of the two handlers.
    ASSERT_EQ(handled.size(), 7u);
    for (size_t i = 0; i < handled.size(); ++i) {
        EXPECT_EQ(handled[i].Thread, Main);
        // Compares the five row reports, at indexes 0 to 4, with their neighbours. The closing 100
        // at index 5 is checked by its value below.
        if (i > 0 && i < 5) {
            EXPECT_GT(handled[i].Percent, handled[i - 1].Percent);  // one report per row
        }
    }
    EXPECT_EQ(handled[5].What, "progress");
    EXPECT_EQ(handled[5].Percent, 100);
    EXPECT_EQ(handled[6].What, "finish");
    EXPECT_EQ(view.UpdateCount(), 1);
    EXPECT_EQ(view.ImageChangeCount(), 1);
    EXPECT_EQ(io.Params().FileName, file);
    ExpectPicture(*view.GetVLBitmap(), 4, 5);
}

// With just a bitmap attached there is nothing to post to, so the component calls its own handlers
// directly from the I/O thread.
TEST_F(IOThreadTest, WithoutAViewTheEventsRunOnTheIOThread) {
    const std::string file = WritePicture("a.pic", qmtest::TestPicture(3, 2));
    TVLBitmap bitmap;
    qmtest::TestIO io(nullptr);
    io.SetAttachedVLBitmap(&bitmap);
    io.SetAsyncEnabled(true);
    // The handlers write from the I/O thread what the main thread reads at the end.
    std::mutex lock;
    std::vector<std::thread::id> progressThreads;
    std::thread::id finishThread;
    io.OnProgress = [&](plat::TObject*, int) {
        std::lock_guard<std::mutex> g(lock);
        progressThreads.push_back(std::this_thread::get_id());
    };
    io.OnFinishWork = [&](plat::TObject*) {
        std::lock_guard<std::mutex> g(lock);
        finishThread = std::this_thread::get_id();
    };
    io.LoadFromFile(file);
    io.WaitThreads(false);
    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(progressThreads.size(), 3u);  // two rows and the final 100
    for (const auto& t : progressThreads) EXPECT_EQ(t, finishThread);
    EXPECT_NE(finishThread, Main);
    // A default id would also differ from Main, so this check proves that the finish handler ran
    // at all.
    EXPECT_NE(finishThread, std::thread::id());
    ExpectPicture(bitmap, 3, 2);
}

// An attached view is not enough for messages: without a target the component falls back to its
// own handlers, as if a bitmap alone were attached.
TEST_F(IOThreadTest, AViewWithoutAParentWindowGetsNoMessagesAndTheEventsRunOnTheThread) {
    const std::string file = WritePicture("a.pic", qmtest::TestPicture(2, 2));
    TVLHeadlessView view(nullptr);  // no message target: no parent window
    qmtest::TestIO io(nullptr);
    io.SetAttachedVelbrin(&view);
    io.SetAsyncEnabled(true);
    std::atomic<int> offMain{0}, onMain{0};
    // The conditional picks one of the two counters itself, and the increment then applies to that
    // one.
    auto count = [&] { ++(std::this_thread::get_id() == Main ? onMain : offMain); };
    io.OnProgress = [&](plat::TObject*, int) { count(); };
    io.OnFinishWork = [&](plat::TObject*) { count(); };
    io.LoadFromFile(file);
    io.WaitThreads(false);
    EXPECT_EQ(offMain.load(), 4);  // two rows, 100, finish
    EXPECT_EQ(onMain.load(), 0);
    // The view is not touched from the thread.
    EXPECT_EQ(view.UpdateCount(), 0);
    // The decoded picture is in the view's bitmap all the same, so the view's owner has to see to
    // the repaint.
    EXPECT_EQ(view.ImageChangeCount(), 0);
    ExpectPicture(*view.GetVLBitmap(), 2, 2);
}

// Switching on asynchronous work has no effect while the component uses its own bitmap; a view or
// a bitmap has to be attached first.
TEST_F(IOThreadTest, AComponentOwningItsBitmapRunsSynchronously) {
    const std::string file = WritePicture("a.pic", qmtest::TestPicture(2, 3));
    qmtest::TestIO io(nullptr);
    io.SetAsyncEnabled(true);
    EXPECT_FALSE(io.WouldRunOnThread());
    std::vector<std::thread::id> rowThreads;
    int countsSeen = 0;
    io.BeforeRow = [&](int32_t) {
        rowThreads.push_back(std::this_thread::get_id());
        // Adds up the thread count seen at each row, so a sum of 0 means that no thread was
        // registered at any of them.
        countsSeen += io.GetThreadsCount();
    };
    // A synchronous load answers with its result, here the three rows of the picture; a load that
    // was handed over answers -1.
    EXPECT_EQ(io.LoadFromFileCounted(file), 3);
    EXPECT_EQ(rowThreads, std::vector<std::thread::id>(3, Main));
    EXPECT_EQ(countsSeen, 0);
    ExpectPicture(*io.GetVLBitmap(), 2, 3);
}

// A load started from within a running load must not be handed to another thread. It runs to its
// end on the thread it was called from, and the outer load then goes on.
TEST_F(IOThreadTest, AnEntryPointCalledFromItsThreadRunsSynchronously) {
    const std::string file = WritePicture("a.pic", qmtest::TestPicture(2, 2));
    TVLBitmap bitmap;
    qmtest::TestIO io(nullptr);
    io.SetAttachedVLBitmap(&bitmap);
    io.SetAsyncEnabled(true);
    // The starting values are the opposite of the expected ones or impossible as results, so a
    // hook that did not run would fail the checks.
    std::atomic<bool> inside{false}, wouldHandOver{true};
    std::atomic<int32_t> nestedAnswer{-2}, countInside{-1};
    std::atomic<bool> nestedDone{false};
    io.BeforeRow = [&](int32_t Row) {
        // The nested load comes through this hook as well. The flag is set on the first pass, so
        // the nested row 0 returns here instead of starting yet another load.
        if (Row != 0 || nestedDone.exchange(true)) return;
        inside = io.IsInsideAsyncThreads();
        wouldHandOver = io.WouldRunOnThread();
        nestedAnswer = io.LoadFromFileCounted(file);  // same file, same bitmap
        // Still 1: the nested load did not add a thread to the count.
        countInside = io.GetThreadsCount();
        // A wait for the calling thread itself would hang the test here.
        io.WaitThreads(false);  // a thread does not wait for itself
    };
    EXPECT_EQ(io.LoadFromFileCounted(file), -1);  // handed over
    // Asked from the main thread, the answer is false even if the load is still running: the
    // question concerns the calling thread.
    EXPECT_FALSE(io.IsInsideAsyncThreads());
    io.WaitThreads(false);
    EXPECT_TRUE(inside.load());
    EXPECT_FALSE(wouldHandOver.load());
    EXPECT_EQ(nestedAnswer.load(), 2);
    EXPECT_EQ(countInside.load(), 1);
    EXPECT_EQ(io.GetThreadsCount(), 0);
    ExpectPicture(bitmap, 2, 2);
}

// A way for a load to fail, with the debug output expected from it.
struct FailureCase {
    const char* Name;
    bool Missing;                // no file at all: the open raises on the thread
    std::vector<uint8_t> Bytes;  // otherwise the file's content
    bool DebugMessage;
};
void PrintTo(const FailureCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

QM_THREADED_SUITE(IOThreadFailureTest);

class IOThreadFailureTest : public IOThreadTest, public ::testing::WithParamInterface<FailureCase> {};

// LoadFromFile has returned before the failure happens, so the abort flag is what tells the caller
// about it.
TEST_P(IOThreadFailureTest, AFailedLoadSetsTheAbortFlagAndNothingEscapes) {
    const FailureCase& c = GetParam();
    const std::string file = c.Missing ? Dir.File("missing.pic") : WritePicture("bad.pic", c.Bytes);
    // Declared before the component, so the capture is still installed while the component is
    // destroyed.
    DebugOutputCapture debug;
    TVLBitmap bitmap;
    qmtest::TestIO io(nullptr);
    io.SetAttachedVLBitmap(&bitmap);
    io.SetAsyncEnabled(true);
    io.LoadFromFile(file);
    io.WaitThreads(false);
    EXPECT_TRUE(io.AbortRequested);
    EXPECT_EQ(io.GetThreadsCount(), 0);
    // The missing file raises an exception that is caught on the thread and leaves one line. Bad
    // content ends the load through the flag alone and writes nothing.
    const std::vector<std::string> expected =
        c.DebugMessage ? std::vector<std::string>{"Exception in TVLIOThread.Execute"} : std::vector<std::string>{};
    EXPECT_EQ(debug.Lines(), expected);
}

// ZeroWidth announces a picture 0 wide and 3 high. TruncatedRows announces 3 x 3 but brings four
// pixels, one whole row and the first pixel of the next.
INSTANTIATE_TEST_SUITE_P(Cases, IOThreadFailureTest,
                         ::testing::Values(FailureCase{"MissingFile", true, {}, true},
                                           FailureCase{"EmptyFile", false, {}, false},
                                           FailureCase{"ZeroWidth", false, {0, 3}, false},
                                           FailureCase{"TruncatedRows", false, {3, 3, 1, 2, 3, 4}, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The hook and the wait depend on each other: the hook spins until the flag is set, and
// WaitThreads(true) sets the flag before it waits. If it waited first, both would hang.
TEST_F(IOThreadTest, WaitThreadsWithAbortStopsARunningLoad) {
    const std::string file = WritePicture("big.pic", qmtest::TestPicture(8, 200));
    TVLBitmap bitmap;
    qmtest::TestIO io(nullptr);
    io.SetAttachedVLBitmap(&bitmap);
    io.SetAsyncEnabled(true);
    plat::TEvent reached;
    std::atomic<int32_t> lastRow{-1};
    io.BeforeRow = [&](int32_t Row) {
        // Recorded before the row is tested, so a decoder that went on to row 2 would be noticed
        // at the end.
        lastRow = Row;
        if (Row != 1) return;
        reached.SetEvent();
        // Hold the decode until the caller asks it to stop.
        while (!io.AbortRequested) std::this_thread::yield();
    };
    io.LoadFromFile(file);
    // Makes sure that the abort meets a load in progress and not one that has yet to start.
    reached.WaitFor();
    io.WaitThreads(true);
    EXPECT_EQ(io.GetThreadsCount(), 0);
    EXPECT_TRUE(io.AbortRequested);
    EXPECT_EQ(lastRow.load(), 1);  // the reader stopped at its next row
}

// Destruction without an abort lets a running load finish: all the rows are decoded and the finish
// handler is still called.
TEST_F(IOThreadTest, DestroyingTheComponentWaitsForItsThreads) {
    const std::string file = WritePicture("a.pic", qmtest::TestPicture(3, 4));
    TVLBitmap bitmap;
    // Held by pointer so that the test can choose the moment of destruction. The events and the
    // flag below are declared later and would go first at the end of the scope, so the component
    // has to be destroyed before that.
    auto io = std::make_unique<qmtest::TestIO>(nullptr);
    io->SetAttachedVLBitmap(&bitmap);
    io->SetAsyncEnabled(true);
    plat::TEvent reached, destroying;
    std::atomic<bool> finished{false};
    io->OnFinishWork = [&](plat::TObject*) { finished = true; };
    io->BeforeRow = [&](int32_t Row) {
        if (Row != 0) return;
        reached.SetEvent();
        destroying.WaitFor();  // runs on only once destruction has begun
    };
    // Releases the decoder once destruction has started. Without it the destructor would wait for
    // the thread and the thread for this event.
    io->BeforeDestroy = [&] { destroying.SetEvent(); };
    io->LoadFromFile(file);
    // The thread must be inside the load before the component goes, or the test would not show
    // that destruction waits for running work.
    reached.WaitFor();
    io.reset();
    EXPECT_TRUE(finished.load());
    ExpectPicture(bitmap, 3, 4);
}

}  // namespace
}  // namespace velbrin
