// Video capture from the test camera (colour bars) and playback of media files made by ffmpeg:
// frames reach the main thread only as posted messages, seeking selects the exact frame, the
// end of a file arrives as an event, and nothing is posted for a graph that is gone.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "imaging/acquire/videograph.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlheadlessview.h"
#include "platform/devices/mediadevices.h"
#include "platform/devices/mediagraph.h"
#include "platform/rtl/files.h"
#include "tests/imaging/io/iotestsupport.h"
#include "tests/support/runtimethreads.h"

using namespace velbrin;

namespace {

int ThreadCount() { return qmtest::LiveThreadCount(); }

// Names of the process's threads, for a failure message.
std::string ThreadNames() {
    // Linux lists each thread of the process as a directory under /proc/self/task, with the
    // thread's name in its comm file. A thread that ends between the listing and the read leaves
    // comm empty and adds only a blank.
    std::string names;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::string comm;
            std::getline(std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm"), comm);
            names += comm + " ";
        }
        closedir(d);
    }
    return names;
}

// The framework may take a moment to let its last worker threads go.
bool ThreadsBackTo(int Count) {
    // Polls at most 200 times with 10 ms between, about 2 s in all. Falling below Count is
    // accepted too, since threads that were already there when it was taken may also have ended.
    for (int i = 0; i < 200 && ThreadCount() > Count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ThreadCount() <= Count;
}

// The switch applies to the whole program, so TearDown turns it off again for the tests that do
// not use this fixture.
class TestDevices : public ::testing::Test {
protected:
    void SetUp() override { plat::SetMediaTestDevices(true); }
    void TearDown() override { plat::SetMediaTestDevices(false); }
};

int IndexOf(plat::TStringList& List, const std::string& Name) {
    // Gives the first match, so of two cameras with the same name the lower index. A missing name
    // gives -1, which as a video input means that none is chosen.
    for (int i = 0; i < List.Count(); ++i)
        if (List[i] == Name) return i;
    return -1;
}

// The seven bars of the test camera's top part, left to right (red, green, blue).
constexpr TRGB kBars[7] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                           {255, 0, 255},   {0, 0, 255},   {255, 0, 0}};

// Captured in YUY2, the bars come back within a few steps (at most 8) of their colours.
void ExpectColourBars(TVLBitmap& Bitmap) {
    // Must be fatal: the pixel reads below apply to this format only.
    ASSERT_EQ(Bitmap.GetPixelFormat(), vl24RGB);
    const int32_t w = Bitmap.GetWidth();
    for (int i = 0; i < 7; ++i) {
        // With a width of 640 this gives x = 45 for bar 0 and x = 594 for bar 6. The middle is
        // used because YUY2 shares its colour values between neighbouring pixels, which blurs the
        // edges between bars.
        const int32_t x = w * (2 * i + 1) / 14;  // the middle of bar i
        const TRGB p = Bitmap.GetPixels_vl24RGB(x, 5);
        EXPECT_NEAR(p.r, kBars[i].r, 8) << "bar " << i;
        EXPECT_NEAR(p.g, kBars[i].g, 8) << "bar " << i;
        EXPECT_NEAR(p.b, kBars[i].b, 8) << "bar " << i;
    }
}

// Takes posted messages until one numbered Msg arrives (at most 20 s); the others are dropped.
bool TakeMessage(qmtest::QueueTarget& Target, uint32_t Msg, qmtest::PostedMessage& Out) {
    // The steady clock is used so that a change of the system time neither shortens nor lengthens
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Target.Empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // Out is overwritten by the dropped messages as well, so it holds the wanted one only when
        // the result is true.
        if (Target.Take(Out) && Out.Msg == Msg) return true;
    }
    return false;
}

}  // namespace

TEST(DirectShow, WithoutAGraphEveryQueryAnswersItsEmptyValue) {
    TVLDirectShow ds;
    EXPECT_FALSE(ds.GetGraphCreated());
    // Without a graph the end counts as reached, so a loop that waits for the end of the stream
    // stops at once.
    EXPECT_TRUE(ds.GetEndOfStream());
    EXPECT_EQ(ds.State(), gsStopped);
    EXPECT_EQ(ds.GetXTimeFormat(), tfNone);
    EXPECT_EQ(ds.ConvertTimeFormat(10, tfFrame, tfTime), 0);
    EXPECT_EQ(ds.GetDuration(), 0);
    EXPECT_EQ(ds.GetRate(), 0.0);
    EXPECT_FALSE(ds.Step(1));
    int32_t code = 0;
    EXPECT_FALSE(ds.GetEventCode(code));
    EXPECT_FALSE(ds.SetCurrentVideoFormat(640, 480, "YUY2"));
    // The bitmap starts in a format other than that of a grabbed frame, so an unchanged format
    // shows that GetSample left it alone.
    TVLBitmap bmp(3, 2, vl8g);
    ds.GetSample(&bmp);
    EXPECT_EQ(bmp.GetPixelFormat(), vl8g) << "no grabber, no frame";
    EXPECT_EQ(TVLDirectShow::FromNotifyParam(0), nullptr);
    // Each set bit gives one name, lowest bit first, separated by spaces: bits 0, 4 and 20 give
    // the three names expected here.
    EXPECT_EQ(VLAnalogStandardNames((1u << 0) | (1u << 4) | (1u << 20)), "NTSC_M PAL_B PAL_N_COMBO");
}

TEST_F(TestDevices, SameNamedCamerasAreToldApartByInstance) {
    TVLDirectShow ds;
    plat::TStringList& inputs = ds.GetVideoInputs();
    const int cam = IndexOf(inputs, plat::kTestCameraName);
    ASSERT_GE(cam, 0);
    EXPECT_EQ(inputs[inputs.Count() - 1], plat::kTestCameraName) << "two devices of one name";
    EXPECT_GE(IndexOf(ds.GetAudioInputs(), plat::kTestMicrophoneName), 0);
    ds.UseSampleGrabber = true;
    qmtest::QueueTarget target;
    TVLHeadlessView view(nullptr);
    view.SetMessageTarget(&target);
    ds.SetNotifyWindow(&view, VLM_DSHOWNEWFRAME, VLM_DSHOWEVENT);

    struct Case {
        int32_t Instance;
        TRGB Top;  // left of the picture's top
    };
    // The two cameras differ in their picture: instance 0 is white at the top left, instance 1
    // red, as TRGB's fields are filled in the order blue, green, red. A wrong choice of instance
    // therefore shows in a single pixel.
    for (const Case c : {Case{0, {255, 255, 255}}, Case{1, {0, 0, 255}}}) {
        ds.SetVideoInput(cam, c.Instance);
        // Count() is one past the last index. If this call changed the choice, the colour check
        // below would fail.
        ds.SetVideoInput(inputs.Count(), 0);  // beyond the list: keeps the choice
        ds.Connect();
        ds.Run();
        qmtest::PostedMessage m;
        // The message is awaited first because the grabber has no frame to give until one has come
        // through the graph.
        ASSERT_TRUE(TakeMessage(target, VLM_DSHOWNEWFRAME, m)) << "instance " << c.Instance;
        TVLBitmap bmp;
        ds.GetSample(&bmp);
        ASSERT_FALSE(bmp.IsEmpty()) << "instance " << c.Instance;
        EXPECT_EQ(bmp.GetPixels_vl24RGB(4, 4), c.Top) << "instance " << c.Instance;
        ds.Disconnect();
        // Empties the queue once the graph is closed. A message left from this instance would
        // otherwise end the next instance's wait before its own first frame had arrived.
        for (qmtest::PostedMessage old; !target.Empty();) target.Take(old);
    }
    // An input of -1 takes the camera out of the graph, so the width keeps the 0 it is given
    // below.
    ds.SetVideoInput(-1, 0);
    ds.Connect();
    int32_t w = 0, h = 0;
    std::string format;
    ds.GetCurrentVideoFormat(w, h, format);
    EXPECT_EQ(w, 0) << "no video input, no grabber format";
}

TEST_F(TestDevices, CapturedFramesArriveAsMessagesAndMatchTheColourBars) {
    // Counted before the capture object exists and compared after the inner block has destroyed
    // it, so the check covers the threads its graphs started in both rounds.
    const int threadsBefore = ThreadCount();
    qmtest::QueueTarget target;
    TVLHeadlessView view(nullptr);
    view.SetMessageTarget(&target);
    {
        TVLDirectShow ds;
        ds.SetVideoInput(IndexOf(ds.GetVideoInputs(), plat::kTestCameraName), 0);
        ds.UseSampleGrabber = true;
        ds.SetNotifyWindow(&view, VLM_DSHOWNEWFRAME, VLM_DSHOWEVENT);

        for (int round = 0; round < 2; ++round) {  // a second connect after a disconnect
            // The first round may leave messages queued. One of them would satisfy the wait below
            // too early, and its LParam, belonging to a closed graph, would no longer lead to ds.
            for (qmtest::PostedMessage old; !target.Empty();) target.Take(old);
            ds.Connect();
            ASSERT_TRUE(ds.GetGraphCreated());
            ASSERT_GT(ds.GetVideoFormatsCount(), 0);
            bool yuy2 = false;
            for (int i = 0; i < ds.GetVideoFormatsCount(); ++i) {
                const TVLVideoFormat* f = ds.GetVideoFormats(i);
                // An entry gives a range of widths, so the test asks whether 640 lies within it
                // and not whether it is listed.
                yuy2 |= f->Format == "YUY2" && f->MinWidth <= 640 && f->MaxWidth >= 640;
            }
            EXPECT_TRUE(yuy2) << "the camera offers YUY2 up to at least 640 wide";
            EXPECT_FALSE(ds.SetCurrentVideoFormat(640, 480, "ABCD")) << "not a subtype";
            EXPECT_FALSE(ds.SetCurrentVideoFormat(640, 480, "CLPL")) << "a subtype without a mapping";
            // The format is chosen between Connect, which makes the formats available, and Run;
            // the frame checked below must have exactly this size.
            ASSERT_TRUE(ds.SetCurrentVideoFormat(640, 480, "YUY2"));
            ds.Run();
            qmtest::PostedMessage m;
            ASSERT_TRUE(TakeMessage(target, VLM_DSHOWNEWFRAME, m));
            EXPECT_NE(m.Poster, std::this_thread::get_id()) << "posted by the graph's thread";
            EXPECT_EQ(m.WParam, 0u);
            EXPECT_EQ(TVLDirectShow::FromNotifyParam(m.LParam), &ds);
            // Starting from a 5 x 5 grey bitmap shows that GetSample sets both size and pixel
            // format itself.
            TVLBitmap bmp(5, 5, vl8g);
            ds.GetSample(&bmp);
            EXPECT_EQ(bmp.GetWidth(), 640);
            EXPECT_EQ(bmp.GetHeight(), 480);
            ExpectColourBars(bmp);
            int32_t w = 0, h = 0;
            std::string format;
            ds.GetCurrentVideoFormat(w, h, format);
            EXPECT_EQ(w, 640);
            EXPECT_EQ(h, 480);
            EXPECT_EQ(format, "YUY2");
            // The value is in units of 100 ns: 10,000,000 / 30 = 333,333, with the fraction cut
            // off.
            EXPECT_EQ(ds.GetAverageTimePerFrame(), 333333) << "the camera's 30 frames a second";

            ds.Pause();
            EXPECT_EQ(ds.State(), gsPaused);
            ds.Run();
            EXPECT_EQ(ds.State(), gsRunning);
            ds.Stop();
            EXPECT_EQ(ds.State(), gsStopped);
            ds.Disconnect();
            // m was posted while the graph was open. A message can still be queued when its graph
            // closes, so a handler has to test this result for nullptr before using it.
            EXPECT_EQ(TVLDirectShow::FromNotifyParam(m.LParam), nullptr) << "a message of a closed graph finds nothing";
        }
    }
    EXPECT_TRUE(ThreadsBackTo(threadsBefore)) << ThreadNames() << "; " << threadsBefore << " before";
}

TEST_F(TestDevices, AFreedViewIsNoLongerPosted) {
    // Target lives outside the block below, so it can still be examined once the view is gone.
    qmtest::QueueTarget target;
    TVLDirectShow ds;
    ds.SetVideoInput(IndexOf(ds.GetVideoInputs(), plat::kTestCameraName), 0);
    ds.UseSampleGrabber = true;
    {
        // The view is destroyed at the end of this block while the graph keeps running and
        // delivering frames.
        TVLHeadlessView view(nullptr);
        view.SetMessageTarget(&target);
        ds.SetNotifyWindow(&view, VLM_DSHOWNEWFRAME, VLM_DSHOWEVENT);
        ds.Connect();
        ds.Run();
        qmtest::PostedMessage m;
        ASSERT_TRUE(TakeMessage(target, VLM_DSHOWNEWFRAME, m));
    }
    // Gives a message that was under way when the view went time to arrive, so that the loop below
    // removes it and it is not counted as a late one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (!target.Empty()) {
        qmtest::PostedMessage m;
        target.Take(m);
    }
    // At 30 frames a second, 200 ms is time for about six more frames, so a graph that still
    // posted would be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(target.Empty()) << "frames went on to a freed view";
    ds.Disconnect();
}

namespace {

// A 64 x 48 rawvideo AVI of Frames frames at Rate whose frame n has red 4n, green x and blue y.
bool MakeCountingVideo(const std::string& Path, int Frames, const std::string& Rate) {
    // The frame number and the place can be read back from any pixel, because the frames are
    // stored uncompressed and the colours come back exactly. Red fits its 8 bits up to frame 63 (4
    // * 63 = 252), so Frames must not exceed 64. The result is true when ffmpeg exits with 0.
    return qmtest::RunCommand("ffmpeg -v error -y -f lavfi -i \"color=c=black:s=64x48:r=" + Rate +
                              ",format=rgb24,geq=r='4*N':g='X':b='Y'\" -frames:v " + std::to_string(Frames) +
                              " -c:v rawvideo -pix_fmt bgr24 '" + Path + "'") == 0;
}

}  // namespace

TEST(DirectShow, PlaysAFileSeeksToAFrameAndReportsItsEnd) {
    REQUIRE_TOOL("ffmpeg");
    qmtest::TempDir dir;
    const std::string file = dir.File("count.avi");
    ASSERT_TRUE(MakeCountingVideo(file, 50, "25"));
    qmtest::QueueTarget target;
    TVLHeadlessView view(nullptr);
    view.SetMessageTarget(&target);
    TVLDirectShow ds;
    ds.SetNotifyWindow(&view, VLM_DSHOWNEWFRAME, VLM_DSHOWEVENT);
    ds.SourceFileName = file;
    ds.UseSampleGrabber = true;
    ds.Connect();
    // Paused and not running, so that the position and the frame shown stay where each seek puts
    // them.
    ds.Pause();
    ds.SetXTimeFormat(tfTime);
    // 50 frames at 25 a second last 2 s, and 2 * 10,000,000 = 20,000,000.
    EXPECT_EQ(ds.GetDuration(), 20000000) << "two seconds in 100-ns units";
    ds.SetXTimeFormat(tfFrame);
    ASSERT_EQ(ds.GetXTimeFormat(), tfFrame);
    EXPECT_EQ(ds.GetDuration(), 50);
    EXPECT_EQ(ds.GetAverageTimePerFrame(), 400000);
    // One frame lasts 10,000,000 / 25 = 400,000 units, so frame 17 starts at 17 * 400,000 =
    // 6,800,000; the next line converts the same value back.
    EXPECT_EQ(ds.ConvertTimeFormat(17, tfFrame, tfTime), 6800000);
    EXPECT_EQ(ds.ConvertTimeFormat(6800000, tfTime, tfFrame), 17);
    EXPECT_EQ(ds.ConvertTimeFormat(17, tfFrame, tfSample), 0) << "no sample format";
    ds.SetXTimeFormat(tfSample);
    EXPECT_EQ(ds.GetXTimeFormat(), tfFrame) << "an unsupported format leaves the current one";
    // File source, grabber taking 24-bit BGR, null renderer.
    ds.SaveGraph(dir.File("graph.txt"));
    const std::vector<uint8_t> graph = qmtest::ReadFileBytes(dir.File("graph.txt"));
    const std::string text(graph.begin(), graph.end());
    for (const char* part : {"FileFilter", "ColorConverter", "SampleGrabber", "NullRenderer", "format: BGR"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_EQ(ds.GetRate(), 1.0);
    ds.SetRate(0.0);
    EXPECT_EQ(ds.GetRate(), 1.0) << "a rate of 0 is refused";

    // The order makes the graph seek both backwards and forwards. It ends on 42, from where the
    // step below starts.
    for (int64_t frame : {17, 3, 42}) {
        ds.SetPosition(frame);
        EXPECT_EQ(ds.GetPosition(), frame);
        TVLBitmap bmp;
        ds.GetSample(&bmp);
        ASSERT_EQ(bmp.GetWidth(), 64);
        ASSERT_EQ(bmp.GetHeight(), 48);
        // TRGB is filled in the order blue, green, red. Frame 17 at x = 10, y = 47 must therefore
        // read {47, 10, 68}, with 68 = 4 * 17; a neighbouring frame would differ by 4 in red.
        for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {10, 47}, {33, 20}})
            EXPECT_EQ(bmp.GetPixels_vl24RGB(x, y), (TRGB{uint8_t(y), uint8_t(x), uint8_t(4 * frame)}))
                << "frame " << frame << " at " << x << "," << y;
    }
    EXPECT_TRUE(ds.Step(2));
    // Step returns before the new frame is in place, so the position is polled for up to about 2 s
    // until it reaches 42 + 2 = 44.
    for (int i = 0; i < 200 && ds.GetPosition() != 44; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ds.GetPosition(), 44) << "two frames stepped";

    EXPECT_FALSE(ds.GetEndOfStream());
    ds.SetRate(2.0);
    EXPECT_EQ(ds.GetRate(), 2.0);
    // Only frames 47 to 49 are left to play, so the end comes soon after Run.
    ds.SetPosition(47);
    ds.Run();
    bool complete = false;
    qmtest::PostedMessage m;
    // Waiting for event messages also discards the frame messages in between. Each message stands
    // for one queued event, so each turn must fetch exactly one code; other events may come before
    // the one for the end.
    while (!complete && TakeMessage(target, VLM_DSHOWEVENT, m)) {  // each event is a message
        EXPECT_EQ(TVLDirectShow::FromNotifyParam(m.LParam), &ds);
        int32_t code = 0;
        ASSERT_TRUE(ds.GetEventCode(code));
        complete = code == plat::EC_COMPLETE;
    }
    EXPECT_TRUE(complete) << "the end is an event";
    EXPECT_TRUE(ds.GetEndOfStream());
}

// Files whose first frame is shown after time 0: a transport stream (its clock starts before
// its first frame) and an MP4 file written with a start offset. Positions count from the first
// frame, as frame counts do: position 0 is that frame, and the frame shown is the one asked for.
TEST(DirectShow, PositionsCountFromTheFirstFrameOfAStreamThatStartsLate) {
    REQUIRE_TOOL("ffmpeg");
    qmtest::TempDir dir;
    for (const char* name : {"count.ts", "count.mp4"}) {
        SCOPED_TRACE(name);
        const std::string file = dir.File(name);
        const bool mp4 = std::string(name) == "count.mp4";
        // Red is 8 levels a frame, the same over the whole picture.
        ASSERT_EQ(qmtest::RunCommand("ffmpeg -v error -y -f lavfi -i \"color=c=black:s=64x48:r=25,format=rgb24,"
                                     "geq=r='8*N':g='X':b='Y'\" -frames:v 30 -pix_fmt yuv420p -q:v 1 " +
                                     std::string(mp4 ? "-c:v mpeg4 -output_ts_offset 1 '" : "-c:v mpeg2video '") +
                                     file + "'"),
                  0);
        TVLDirectShow ds;
        ds.SourceFileName = file;
        ds.UseSampleGrabber = true;
        ds.Connect();
        ds.Pause();
        ds.SetXTimeFormat(tfFrame);
        ASSERT_EQ(ds.GetXTimeFormat(), tfFrame);
        // The stream's own clock does not start at its first frame, yet the position must read 0
        // here.
        EXPECT_EQ(ds.GetPosition(), 0);
        // The framework states no duration for a transport stream (0: none).
        EXPECT_EQ(ds.GetDuration(), mp4 ? 30 : 0);
        // The mean red of the frame shown: coding and colour conversion keep it within 3 of the
        // frame's own, the frames before and after it lie 8 away.
        const auto red = [&ds] {
            TVLBitmap bmp;
            ds.GetSample(&bmp);
            if (bmp.GetWidth() != 64 || bmp.GetHeight() != 48) return -1.0;
            double sum = 0;
            // The mean over all 64 * 48 = 3072 pixels evens out the small errors that lossy coding
            // leaves in single pixels.
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) sum += bmp.GetPixels_vl24RGB(x, y).r;
            return sum / (64 * 48);
        };
        // Takes in the first and the last of the 30 frames and seeks in both directions. The
        // brightest red is 8 * 29 = 232, so it stays within 8 bits.
        for (int64_t frame : {25, 0, 29, 7}) {
            ds.SetPosition(frame);
            EXPECT_EQ(ds.GetPosition(), frame);
            // The tolerance of 4 lies between the 3 allowed for coding and the 5 or more by which
            // a neighbouring frame would miss.
            EXPECT_NEAR(red(), 8 * frame, 4) << "frame " << frame;
        }
        ds.SetXTimeFormat(tfTime);
        // 5,000,000 is the middle of frame 12. The position must come back as it was given, not
        // rounded to a frame start, while the picture is that of frame 12, with a red of 96.
        ds.SetPosition(12 * 400000 + 200000);
        EXPECT_EQ(ds.GetPosition(), 12 * 400000 + 200000);
        EXPECT_NEAR(red(), 8 * 12, 4);
        EXPECT_EQ(ds.GetDuration(), mp4 ? 30 * 400000 : 0);
    }
}

TEST(DirectShow, AFrameShorterThanItsFormatIsCopiedOnlyAsFarAsItGoes) {
    REQUIRE_TOOL("ffmpeg");
    qmtest::TempDir dir;
    const std::string file = dir.File("count.avi");
    ASSERT_TRUE(MakeCountingVideo(file, 5, "30000/1001"));
    TVLDirectShow ds;
    ds.SourceFileName = file;
    ds.UseSampleGrabber = true;
    ds.Connect();
    ds.Pause();
    ds.SetXTimeFormat(tfFrame);
    EXPECT_EQ(ds.GetDuration(), 5);
    // 10,000,000 * 1001 / 30000 = 333,666.67, and the fraction is cut off, not rounded.
    EXPECT_EQ(ds.GetAverageTimePerFrame(), 333666);
    // Frame 4 is the last of the five, and its red of 4 * 4 = 16 is what the untouched pixels must
    // still show at the end.
    ds.SetPosition(4);
    EXPECT_EQ(ds.GetPosition(), 4);
    TVLBitmap bmp;
    ds.GetSample(&bmp);
    EXPECT_EQ(bmp.GetPixels_vl24RGB(1, 1), (TRGB{1, 1, 16}));
    // Two bottom-up rows of 64 * 3 bytes: only the picture's last two rows change.
    const std::vector<uint8_t> rows(size_t(2) * 192, 0x55);
    // The buffer holds 384 of the 9216 bytes of a full frame. Its first row goes to picture row 47
    // and its second to row 46; the copy must stop there, so row 45 keeps the pixel {45, 5, 16} of
    // frame 4.
    ds.BufferToTVLBitmap(rows.data(), rows.size(), &bmp);
    EXPECT_EQ(bmp.GetPixels_vl24RGB(5, 47), (TRGB{0x55, 0x55, 0x55}));
    EXPECT_EQ(bmp.GetPixels_vl24RGB(5, 46), (TRGB{0x55, 0x55, 0x55}));
    EXPECT_EQ(bmp.GetPixels_vl24RGB(5, 45), (TRGB{45, 5, 16}));
}

TEST_F(TestDevices, CaptureIsWrittenToAviFilesNamedInAnyCaseAndNotToOtherNames) {
    REQUIRE_TOOL("ffprobe");
    qmtest::TempDir dir;
    struct Case {
        const char* Name;
        const char* Codec;      // the video codec's friendly name, or nullptr
        const char* WantCodec;  // what ffprobe finds in the file, or nullptr for no file
    };
    // The first case checks that the extension is matched in any case, the second that a chosen
    // codec is used, and the third that a name with another extension leaves no file although the
    // graph is run in the same way.
    for (const Case c : {Case{"CAPTURE.AVI", nullptr, "rawvideo"}, Case{"coded.avi", "JPEG image encoder", "mjpeg"},
                         Case{"capture.mpg", nullptr, nullptr}}) {
        TVLDirectShow ds;
        ds.SetVideoInput(IndexOf(ds.GetVideoInputs(), plat::kTestCameraName), 0);
        if (c.Codec) {
            const int codec = IndexOf(ds.GetVideoCodecs(), c.Codec);
            ASSERT_GE(codec, 0) << c.Codec;
            // The codec is chosen before Connect, which builds the graph with it; its quality is
            // set afterwards, on the connected graph.
            ds.SetVideoCodec(codec);
        }
        ds.OutputFileName = dir.File(c.Name);
        ds.Connect();
        if (c.Codec) {
            ds.SetVideoCodecQuality(0.5);
            EXPECT_NEAR(ds.GetVideoCodecQuality(), 0.5, 0.01) << c.Name;
        } else {
            EXPECT_EQ(ds.GetVideoCodecQuality(), 0.0) << "no codec, no quality";
        }
        ASSERT_TRUE(ds.SetCurrentVideoFormat(160, 120, "YUY2"));
        ds.Run();
        // At 30 frames a second, 400 ms gives about 12 frames. The check below asks for more than
        // 3 only, which leaves room for a slow start.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ds.Stop();
        // The graph is stopped and closed before the file is examined, so ffprobe reads a finished
        // file.
        ds.Disconnect();
        if (!c.WantCodec) {
            EXPECT_FALSE(plat::FileExists(dir.File(c.Name))) << c.Name;
            continue;
        }
        std::string out;
        // With -count_frames ffprobe reads the stream and counts its frames itself, so the number
        // does not rest on what the file's header states.
        ASSERT_EQ(qmtest::RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                     "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
                                         dir.File(c.Name) + "'",
                                     &out),
                  0);
        char codec[32] = {};
        int w = 0, h = 0, frames = 0;
        // The line has the form codec,width,height,frames. At most 31 characters are read for the
        // name, which with the closing zero fills codec exactly, and a result other than 4 means
        // that a field was missing or not a number.
        ASSERT_EQ(std::sscanf(out.c_str(), "%31[^,],%d,%d,%d", codec, &w, &h, &frames), 4) << out;
        EXPECT_STREQ(codec, c.WantCodec);
        EXPECT_EQ(w, 160);
        EXPECT_EQ(h, 120);
        EXPECT_GT(frames, 3) << c.Name;
    }
}

TEST(DirectShow, ADamagedMediaFileGivesNoFrameAndNoDuration) {
    qmtest::TempDir dir;
    const std::string file = dir.File("damaged.avi");
    std::vector<uint8_t> bytes = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0x7F, 'A', 'V', 'I', ' '};
    // After the first 12 bytes, which look like the start of an AVI file, there is only filler up
    // to 4096 bytes. The file is recognised by its start and fails on its contents.
    bytes.resize(4096, 0xA5);
    qmtest::WriteFileBytes(file, bytes);
    TVLDirectShow ds;
    ds.SourceFileName = file;
    ds.UseSampleGrabber = true;
    ds.Connect();
    ds.Pause();
    EXPECT_EQ(ds.GetDuration(), 0);
    // A grey bitmap again serves as the marker: it must stay as it is, because no frame could be
    // decoded.
    TVLBitmap bmp(2, 2, vl8g);
    ds.GetSample(&bmp);
    EXPECT_EQ(bmp.GetPixelFormat(), vl8g);
    // The decoder usually reports the damage as an error event (EC_ERRORABORT); now and then it
    // keeps the demultiplexer's error to itself, and the graph stays on its way to paused: the
    // calls that wait for it give up after their time-out.
    int32_t code = 0;
    while (ds.GetEventCode(code)) EXPECT_EQ(code, plat::EC_ERRORABORT);
}

TEST_F(TestDevices, AFileWithSoundPlaysToItsEndWithAndWithoutTheSound) {
    REQUIRE_TOOL("ffmpeg");
    qmtest::TempDir dir;
    const std::string file = dir.File("sound.mkv");
    ASSERT_EQ(qmtest::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "
                                 "sine=frequency=440:sample_rate=8000 -t 0.4 -c:v mjpeg -c:a pcm_s16le '" +
                                 file + "'"),
              0);
    // Both passes play the same file with a graph of their own, so the setting for sound is the
    // one thing that differs between them.
    for (bool sound : {false, true}) {
        TVLDirectShow ds;
        ds.SourceFileName = file;
        ds.UseSampleGrabber = true;
        ds.RenderAudio = sound;  // into a null renderer while the test devices are on
        ds.Connect();
        ds.Run();
        // The file lasts 0.4 s; the loop allows about 10 s and leaves as soon as the end is
        // reported.
        for (int i = 0; i < 1000 && !ds.GetEndOfStream(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(ds.GetEndOfStream()) << "sound " << sound;
        // Each pass overwrites the saved graph, so the text read back is that of the current pass.
        ds.SaveGraph(dir.File("graph.txt"));
        const std::vector<uint8_t> graph = qmtest::ReadFileBytes(dir.File("graph.txt"));
        EXPECT_EQ(std::string(graph.begin(), graph.end()).find("audioresample") != std::string::npos, sound)
            << "the sound goes through a resampler to the output only when rendered";
        TVLBitmap bmp;
        // The last frame must still be available from the grabber after the stream has ended.
        ds.GetSample(&bmp);
        EXPECT_EQ(bmp.GetWidth(), 64) << "sound " << sound;
    }
}
