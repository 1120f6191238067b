// Video in the view: the test camera's frames and a media file's events reach the view as
// messages on the main thread, where OnDShowNewFrame takes the frame into the view and
// OnDShowEvent reads the events; messages of a graph that is gone raise nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "imaging/acquire/videograph.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/view/velbrinview.h"
#include "platform/devices/mediadevices.h"
#include "platform/devices/mediagraph.h"
#include "platform/ui/application.h"
#include "tests/imaging/view/viewtestscene.h"
#include "tests/support/testsupport.h"

using namespace velbrin;
using velbrin::testing::Hex;
using velbrin::testing::ViewScene;

namespace {

// Handles the main thread's messages until Done answers true (at most 20 s).
template <typename F>
bool PumpUntil(F Done) {
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Done() && std::chrono::steady_clock::now() < deadline) {
        // The messages are handled on the calling thread, so the view's handlers run inside this
        // call and can change what Done reads without a lock.
        plat::Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Asks once more, so a condition met by the last round of messages still counts when the
    // deadline has passed; false means a timeout.
    return Done();
}

// Expects the test devices to be switched on already: the camera is looked up by name, and when it
// is not in the list no input is selected here. The graph comes back set up but not connected.
std::unique_ptr<TVLDirectShow> TestCamera(TVelbrinView& View) {
    auto ds = std::make_unique<TVLDirectShow>();
    plat::TStringList& inputs = ds->GetVideoInputs();
    for (int i = 0; i < inputs.Count(); ++i)
        if (inputs[i] == plat::kTestCameraName) {
            ds->SetVideoInput(i, 0);
            break;
        }
    ds->UseSampleGrabber = true;
    ds->SetNotifyWindow(View.AsView(), VLM_DSHOWNEWFRAME, VLM_DSHOWEVENT);
    return ds;
}

// Switches the test devices on for a scope, also when a failed ASSERT leaves the test early.
struct TestDevicesOn {
    TestDevicesOn() { plat::SetMediaTestDevices(true); }
    ~TestDevicesOn() { plat::SetMediaTestDevices(false); }
};

}  // namespace

TEST(ViewVideo, CapturedFramesAreShownFromOnDShowNewFrameOnTheMainThread) {
    // Declared first, so it is destroyed last: the devices stay on until the graph and the view
    // are gone.
    TestDevicesOn devices;
    ViewScene s(400, 300, plat::ssNone);
    TVelbrinView& v = *s.View;
    std::unique_ptr<TVLDirectShow> ds = TestCamera(v);
    const std::thread::id main = std::this_thread::get_id();
    int frames = 0, offMain = 0;
    v.OnDShowNewFrame = [&](plat::TObject* Sender) {
        offMain += std::this_thread::get_id() != main;
        EXPECT_EQ(Sender, static_cast<plat::TObject*>(v.AsView()));
        ++frames;
        // Reads through ds, so this handler must not be called once ds has been reset below.
        ds->GetSample(v.GetVLBitmap());
        v.Update();
    };
    ds->Connect();
    ds->Run();
    ASSERT_TRUE(PumpUntil([&] { return frames >= 3; }));
    EXPECT_EQ(offMain, 0);
    TVLBitmap& shown = *v.GetVLBitmap();
    ASSERT_EQ(shown.GetWidth(), 320);
    // TRGB lists blue first: {0, 255, 255} is yellow, "ffff00" in Hex.
    const TRGB bars[7] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                          {255, 0, 255},   {0, 0, 255},   {255, 0, 0}};
    // Samples the middle of each bar, a seventh of the width: x = 22 for bar 0, 297 for bar 6.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Hex(shown.GetPixels_vl24RGB(320 * (2 * i + 1) / 14, 10)), Hex(bars[i])) << "bar " << i;

    // Frames posted before the graph was closed are dropped, also once the object is gone.
    for (int round = 0; round < 2; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // frames wait in the queue
        if (round == 0)
            ds->Disconnect();
        else
            ds.reset();
        // No messages were handled during the sleep, so this is still the count from before the
        // graph was closed.
        const int before = frames;
        plat::Application->ProcessMessages();
        EXPECT_EQ(frames, before) << "round " << round;
        // The second round needs a running graph again, so that frames are waiting when the object
        // is destroyed.
        if (round == 0) {
            ds->Connect();
            ds->Run();
            ASSERT_TRUE(PumpUntil([&] { return frames > before; })) << "a reconnected graph shows frames again";
        }
    }
}

TEST(ViewVideo, TheEndOfAMediaFileRaisesOnDShowEvent) {
    REQUIRE_TOOL("ffmpeg");
    qmtest::TempDir dir;
    const std::string file = dir.File("short.mkv");
    ASSERT_EQ(qmtest::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=96x64:rate=25 -frames:v 10 -c:v mjpeg '" +
                                 file + "'"),
              0);
    ViewScene s(200, 150, plat::ssNone);
    TVelbrinView& v = *s.View;
    TVLDirectShow ds;
    ds.SetNotifyWindow(v.AsView(), VLM_DSHOWNEWFRAME, VLM_DSHOWEVENT);
    ds.SourceFileName = file;
    ds.UseSampleGrabber = true;
    bool complete = false;
    v.OnDShowEvent = [&](plat::TObject*) {
        // Reads until no event is left, as one message may stand for several; |= keeps a
        // completion already seen.
        for (int32_t code = 0; ds.GetEventCode(code);) complete |= code == plat::EC_COMPLETE;
    };
    ds.Connect();
    ds.Run();
    ASSERT_TRUE(PumpUntil([&] { return complete; }));
    EXPECT_TRUE(ds.GetEndOfStream());
    // Durations are now counted in frames, so the clip's 10 frames give 10 and not its 0.4
    // seconds.
    ds.SetXTimeFormat(tfFrame);
    EXPECT_EQ(ds.GetDuration(), 10);
}
