// A picture loaded into the view through its own I/O component on a worker thread: progress and
// completion reach the view as messages on the main thread, and the view is composed once, when
// the picture is complete.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/view/velbrinview.h"
#include "platform/ui/application.h"
#include "tests/imaging/view/viewtestscene.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"

using namespace velbrin;
using velbrin::testing::ViewScene;

// Loads pictures through the view's own I/O component with asynchronous loading on, while the test
// plays the part of an application's message loop. Both tests read the composition count, start a
// load, pump messages against a deadline until the finish event arrives, wait for the threads,
// pump once more and force the pending paint. The first looks at which thread the events run on
// and how often the view composes; the second holds a load open to look at the view in between.
QM_THREADED_SUITE(ViewLoad);

TEST(ViewLoad, WorkerThreadLoadReportsOnTheMainThreadAndRepaintsOnce) {
    REQUIRE_FIXTURE(fixture, "jpeg/camera/Nikon_COOLPIX_P6000_gps.jpg");
    qmtest::TempDir dir;
    const std::string file = dir.File("picture.jpg");
    qmtest::CopyWritable(fixture, file);

    ViewScene s(200, 150, plat::ssBoth);
    TVelbrinView& v = *s.View;
    v.SetAutoFit(true);
    // Painting here keeps the empty view's own composition out of the count read further down.
    v.AsControl()->Repaint();
    const std::thread::id main = std::this_thread::get_id();
    std::vector<int32_t> percents;
    int offMain = 0, finished = 0;
    int32_t widthAtFinish = -1;
    v.SetOnProgress([&](plat::TObject* Sender, int32_t p) {
        // The comparison adds 1 for a call on another thread, so one counter serves all three
        // handlers and has to stay 0.
        offMain += std::this_thread::get_id() != main;
        EXPECT_EQ(Sender, static_cast<plat::TObject*>(v.AsView()));
        percents.push_back(p);
    });
    v.SetOnFinishWork([&](plat::TObject*) {
        offMain += std::this_thread::get_id() != main;
        ++finished;
        // Read inside the handler, because the bitmap must already hold the picture at the moment
        // the event fires.
        widthAtFinish = v.GetVLBitmap()->GetWidth();
    });
    int compositionsDuringLoad = 0;
    v.OnDrawBackBuffer = [&](plat::TObject*) {
        offMain += std::this_thread::get_id() != main;
        if (finished == 0) ++compositionsDuringLoad;
    };
    const int32_t before = v.CompositionCount();

    TVelbrinIO* io = v.GetVelbrinIO();
    io->SetAsyncEnabled(true);
    io->LoadFromFile(file);
    // Nothing arrives before the main thread handles its messages.
    EXPECT_TRUE(percents.empty());
    EXPECT_EQ(finished, 0);
    // A load that never finishes leaves the loop after 30 seconds and fails at the assertion
    // instead of hanging the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (finished == 0 && std::chrono::steady_clock::now() < deadline) {
        plat::Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    io->WaitThreads(false);
    plat::Application->ProcessMessages();
    // The qualified name picks the window control's Update, which paints what is pending, so the
    // composition count is final before it is compared.
    v.AsControl()->plat::TWinControl::Update();

    ASSERT_EQ(finished, 1);
    EXPECT_EQ(offMain, 0) << "events run on the main thread";
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(widthAtFinish, 640);
    EXPECT_EQ(v.GetVLBitmap()->GetHeight(), 480);
    EXPECT_EQ(compositionsDuringLoad, 0);
    EXPECT_EQ(v.CompositionCount(), before + 1) << "composed once, with the whole picture";
    // 640 x 480 fits a 200 x 150 window at 31.25 % at the most.
    EXPECT_LT(v.ZoomX(), 100) << "fitted after the load";
}

TEST(ViewLoad, NoCompositionWhileTheLoadingThreadWritesTheBitmap) {
    REQUIRE_FIXTURE(fixture, "jpeg/camera/Canon_40D.jpg");
    qmtest::TempDir dir;
    // The thread's open of a named pipe waits until a writer comes: the load is held in progress.
    const std::string pipe = dir.File("held.jpg");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ViewScene s(120, 90, plat::ssBoth);
    TVelbrinView& v = *s.View;
    int finished = 0;
    v.SetOnFinishWork([&](plat::TObject*) { ++finished; });
    v.AsControl()->Repaint();
    const int32_t before = v.CompositionCount();
    TVelbrinIO* io = v.GetVelbrinIO();
    io->SetAsyncEnabled(true);
    io->LoadFromFile(pipe);
    ASSERT_EQ(io->GetAsyncRunning(), 1);
    v.AsControl()->Repaint();
    EXPECT_EQ(v.CompositionCount(), before) << "put off while the thread runs";
    EXPECT_TRUE(v.Timer().Enabled()) << "the timer tries again";

    const std::vector<uint8_t> bytes = qmtest::ReadFileBytes(fixture);
    // The reader may close the pipe before all is written; that must not end the test program.
    const auto oldPipeHandler = std::signal(SIGPIPE, SIG_IGN);
    // No assertion may return from the test between here and the join: destroying a std::thread
    // that is still joinable terminates the program.
    std::thread writer([&] {
        // This open is what releases the held load, as the reader's open completes once a writer
        // is there.
        std::FILE* f = std::fopen(pipe.c_str(), "wb");
        if (!f) return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (finished == 0 && std::chrono::steady_clock::now() < deadline) {
        plat::Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    writer.join();
    // Restored only after the join, since the writer may still hit a closed pipe until then.
    std::signal(SIGPIPE, oldPipeHandler);
    io->WaitThreads(false);
    plat::Application->ProcessMessages();
    // Ticking by hand makes the postponed composition happen now, without waiting for the timer's
    // interval.
    v.TimerTick();
    v.AsControl()->plat::TWinControl::Update();
    ASSERT_EQ(finished, 1);
    EXPECT_GT(v.CompositionCount(), before) << "composed once the thread let go of the bitmap";
}
