// The multi-image view's loading: a folder filled into the view and its thumbnails loaded by the
// loader thread's pool, loads bound to their records while the list changes under them, the
// synchronous paths (pool size 0, frames of a multi-frame file, ID handlers), the picture of a
// failed load, cancelling, and the parameters every load leaves in the multi-image I/O components.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/vlmarkerlist.h"
#include "imaging/mview/velbrinmio.h"
#include "imaging/mview/velbrinmview.h"
#include "imaging/mview/vlmviewloader.h"
#include "platform/rtl/thread.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "tests/support/avipackedbframes.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"

using namespace velbrin;
namespace fs = std::filesystem;

namespace {

// A multi-image view of Width x Height on a shown form, small cells without captions.
struct LoadScene {
    plat::TForm Form{nullptr};
    TVelbrinMView* View;  // owned by Form
    LoadScene(int32_t Width, int32_t Height, int32_t Thumb) {
        Form.SetBounds(0, 0, Width + 40, Height + 40);
        View = new TVelbrinMView(&Form);
        View->SetParent(&Form);
        View->SetScrollBars(plat::ssNone);
        View->SetBounds(0, 0, Width, Height);
        View->SetThumbWidth(Thumb);
        View->SetThumbHeight(Thumb);
        View->SetHorizBorder(2);
        View->SetVertBorder(2);
        View->SetShowText(false);
        View->SetGridWidth(-1);
        Form.Show();
    }
};

bool AllStored(TVelbrinMView& V) {
    for (int32_t i = 0; i < V.GetImageCount(); ++i)
        if (!V.HasStoredPicture(i)) return false;
    return true;
}

// Paints and takes the completed loads until every image has its picture and no load is queued or
// running; false when that has not happened after Rounds rounds (a hang, not a slow machine).
bool Settle(TVelbrinMView& V, int Rounds = 6000) {
    plat::TBitmap buffer;
    for (int i = 0; i < Rounds; ++i) {
        plat::Application->ProcessMessages();
        V.PaintTo(buffer);
        if (AllStored(V) && V.GetJobsRunning() == 0 && V.GetJobsWaiting() == 0) return true;
        plat::TThread::Sleep(2);
    }
    return false;
}

// A W x H BMP of one colour.
void WriteSolid(const std::string& Path, TRGB Colour, int32_t W, int32_t H) {
    TVLBitmap b(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) b.SetPixels_vl24RGB(x, y, Colour);
    TVelbrinIO io(nullptr);
    io.SetAttachedVLBitmap(&b);
    io.SaveToFile(Path);
    ASSERT_FALSE(io.AbortRequested) << Path;
}

TRGB ColourOf(int32_t i) { return TRGB{uint8_t(i * 37 + 11), uint8_t(i * 91 + 5), uint8_t(255 - i * 13)}; }

TRGB CentreOf(TVelbrinMView& V, int32_t idx) {
    TVLBitmap copy;
    V.CopyToVLBitmap(idx, copy);
    if (copy.GetWidth() < 1) return TRGB{0, 0, 0};
    return copy.GetPixels_vl24RGB(copy.GetWidth() / 2, copy.GetHeight() / 2);
}

// The picture of a failed load: white corners, a blue "?" somewhere.
bool LooksLikeWrongImage(TVLBitmap& B) {
    if (B.GetWidth() < 4 || B.GetPixelFormat() != vl24RGB) return false;
    if (!(B.GetPixels_vl24RGB(0, 0) == TRGB{255, 255, 255})) return false;
    for (int32_t y = 0; y < B.GetHeight(); ++y)
        for (int32_t x = 0; x < B.GetWidth(); ++x) {
            const TRGB p = B.GetPixels_vl24RGB(x, y);
            if (p.b > 200 && p.r < 60 && p.g < 60) return true;
        }
    return false;
}

// Paints the view into Buffer until every visible cell shows its thumbnail and no load is running
// or waiting (12 s at most); false if it never does.
bool Settle(TVelbrinMView& V, plat::TBitmap& Buffer) {
    for (int i = 0; i < 6000; ++i) {
        plat::Application->ProcessMessages();
        V.PaintTo(Buffer);
        bool shown = V.FirstVisible() >= 0;
        for (int32_t k = V.FirstVisible(); shown && k <= V.LastVisible(); ++k) shown = V.HasCachedThumbnail(k);
        if (shown && V.GetJobsRunning() == 0 && V.GetJobsWaiting() == 0) return true;
        plat::TThread::Sleep(2);
    }
    return false;
}

}  // namespace

QM_THREADED_SUITE(MViewLoad);

TEST(MViewLoad, AFolderOf500CameraCopiesGetsEveryThumbnailWithOneLoadEachAndABoundedPool) {
    const std::string camera = qmtest::FixturePath("jpeg/camera");
    if (camera.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    std::vector<fs::path> sources;
    for (const auto& e : fs::directory_iterator(camera))
        if (e.is_regular_file() && e.path().extension() == ".jpg") sources.push_back(e.path());
    std::sort(sources.begin(), sources.end());
    ASSERT_GE(sources.size(), 5u);
    // The size each fixture reports.
    std::map<std::string, std::pair<int32_t, int32_t>> sizes;
    for (const fs::path& p : sources) {
        TVLBitmap b;
        TVelbrinIO io(nullptr);
        io.SetAttachedVLBitmap(&b);
        io.LoadFromFileAuto(p.string());
        ASSERT_FALSE(io.AbortRequested) << p;
        sizes[p.filename().string()] = {b.GetWidth(), b.GetHeight()};
    }

    qmtest::TempDir dir;
    std::vector<std::string> names;  // in the order the view must list them
    for (int i = 0; i < 500; ++i) {
        const fs::path& src = sources[size_t(i) % sources.size()];
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%03d_", (i * 7919) % 500);  // not made in name order
        const std::string name = prefix + src.filename().string();
        fs::create_symlink(src, dir.File(name));
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    // Never listed: a hidden file, a folder with a picture's extension, a link to the folder itself
    // (a loop), a file no reader knows.
    fs::create_symlink(sources[0], dir.File(".hidden.jpg"));
    fs::create_directory(dir.File("folder.jpg"));
    fs::create_directory_symlink(dir.Path(), dir.File("loop.jpg"));
    qmtest::WriteFileBytes(dir.File("notes.txt"), {'h', 'i'});

    LoadScene s(1200, 900, 32);  // 35 x 26 cells: all 500 visible at once
    TVelbrinMView& v = *s.View;
    v.StoreType = vltThumb;
    v.FillFromDirectory(dir.Path(), 0);
    EXPECT_EQ(v.GetImageCount(), 0);
    v.FillFromDirectory(dir.Path(), 7);
    EXPECT_EQ(v.GetImageCount(), 7);
    v.Clear();
    v.FillFromDirectory(dir.Path(), -1, true);
    EXPECT_EQ(v.GetImageCount(), 501) << "the hidden file only when asked for";
    v.Clear();
    v.FillFromDirectory(dir.Path());
    ASSERT_EQ(v.GetImageCount(), 500);
    for (int32_t i = 0; i < 500; ++i) {
        ASSERT_EQ(v.GetImageFileName(i), dir.File(names[size_t(i)]));
        ASSERT_EQ(v.GetImageBottomText(i)->Caption(), names[size_t(i)]);
        ASSERT_FALSE(v.HasStoredPicture(i)) << "filling reads no picture";
    }
    EXPECT_EQ(v.SelectedImage(), 499);
    v.DeselectNU();  // the selected image would be read on the main thread

    ASSERT_TRUE(Settle(v));
    EXPECT_EQ(v.GetJobsStarted(), 500) << "one load per image";
    EXPECT_GE(v.GetJobsRunningPeak(), 1);
    EXPECT_LE(v.GetJobsRunningPeak(), v.ThreadPoolSize);
    for (int32_t i = 0; i < 500; ++i) {
        SCOPED_TRACE(names[size_t(i)]);
        const auto& want = sizes.at(names[size_t(i)].substr(4));
        // The original size says which file the cell's picture came from.
        EXPECT_EQ(v.GetImageOriginalWidth(i), want.first);
        EXPECT_EQ(v.GetImageOriginalHeight(i), want.second);
        EXPECT_GT(v.GetImageWidth(i), 0);
        EXPECT_LE(v.GetImageWidth(i), 32);
        EXPECT_LE(v.GetImageHeight(i), 32);
    }
    // With nothing queued the loader thread goes to sleep.
    for (int i = 0; i < 2000 && !v.LoaderIdle(); ++i) plat::TThread::Sleep(2);
    EXPECT_TRUE(v.LoaderIdle());
    plat::TBitmap buffer;
    v.PaintTo(buffer);
    EXPECT_EQ(v.GetJobsStarted(), 500) << "a later paint loads nothing again";
}

TEST(MViewLoad, InsertsDeletesAndMovesWhileLoadsRunNeverPutAPictureIntoTheWrongCell) {
    qmtest::TempDir dir;
    constexpr int32_t kFiles = 40;
    for (int32_t i = 0; i < kFiles; ++i) WriteSolid(dir.File("c" + std::to_string(i) + ".bmp"), ColourOf(i), 160, 120);
    std::map<std::string, int32_t> colourIndex;
    for (int32_t i = 0; i < kFiles; ++i) colourIndex[dir.File("c" + std::to_string(i) + ".bmp")] = i;

    LoadScene s(900, 700, 40);
    TVelbrinMView& v = *s.View;
    v.StoreType = vltNormal;
    v.ThreadPoolSize = 3;
    std::mt19937 rng(20260413);
    const auto pick = [&rng](int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(rng); };
    const auto fileFor = [&] { return dir.File("c" + std::to_string(pick(kFiles)) + ".bmp"); };
    for (int32_t i = 0; i < 30; ++i) v.SetImageFileName(v.AppendImage(), fileFor());
    v.DeselectNU();
    plat::TBitmap buffer;
    for (int32_t round = 0; round < 400; ++round) {
        const int32_t count = v.GetImageCount();
        switch (pick(6)) {
            case 0: {
                const int32_t at = pick(count + 1);
                v.InsertImageEx(at);
                v.SetImageFileName(std::min(at, v.GetImageCount() - 1), fileFor());
                break;
            }
            case 1:
                if (count > 10) v.DeleteImage(pick(count));
                break;
            case 2: v.MoveImage(pick(count), pick(count)); break;
            case 3: v.SwapImages(pick(count), pick(count)); break;
            case 4: v.ReloadImage(pick(count)); break;
            default: {
                // Renamed while its load may run: the old file's picture must not land.
                const int32_t at = pick(count);
                v.SetImageFileName(at, fileFor());
                v.ReloadImage(at);
                break;
            }
        }
        v.DeselectNU();
        if (round % 3 == 0) v.PaintTo(buffer);
        if (round % 5 == 0) plat::Application->ProcessMessages();
    }
    ASSERT_TRUE(Settle(v));
    EXPECT_GT(v.GetJobsStarted(), 30);
    for (int32_t i = 0; i < v.GetImageCount(); ++i) {
        const int32_t want = colourIndex.at(v.GetImageFileName(i));
        EXPECT_EQ(CentreOf(v, i), ColourOf(want)) << "image " << i << " " << v.GetImageFileName(i);
        EXPECT_EQ(v.GetImageOriginalWidth(i), 160);
    }
}

TEST(MViewLoad, WithoutAPoolEveryVisibleImageIsReadDuringThePaint) {
    qmtest::TempDir dir;
    LoadScene s(400, 300, 50);
    TVelbrinMView& v = *s.View;
    v.ThreadPoolSize = 0;
    for (int32_t i = 0; i < 6; ++i) {
        WriteSolid(dir.File(std::to_string(i) + ".bmp"), ColourOf(i), 30, 20);
        v.SetImageFileName(v.AppendImage(), dir.File(std::to_string(i) + ".bmp"));
    }
    plat::TBitmap buffer;
    v.PaintTo(buffer);
    EXPECT_TRUE(AllStored(v));
    EXPECT_EQ(v.GetJobsStarted(), 0);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(CentreOf(v, i), ColourOf(i));
}

TEST(MViewLoad, AFailedLoadShowsTheQuestionMarkUnlessTheHandlerDrawsItsOwn) {
    qmtest::TempDir dir;
    qmtest::WriteFileBytes(dir.File("broken.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1});
    for (const int32_t pool : {0, 3}) {
        for (const bool handled : {false, true}) {
            SCOPED_TRACE(testing::Message() << "pool " << pool << (handled ? ", handled" : ""));
            LoadScene s(300, 200, 60);
            TVelbrinMView& v = *s.View;
            v.ThreadPoolSize = pool;
            std::vector<int32_t> asked;
            if (handled)
                v.OnWrongImage = [&asked](plat::TObject*, TVLBitmap* Out, int32_t idx, bool& Handled) {
                    asked.push_back(idx);
                    for (int32_t y = 0; y < Out->GetHeight(); ++y)
                        for (int32_t x = 0; x < Out->GetWidth(); ++x) Out->SetPixels_vl24RGB(x, y, TRGB{0, 200, 0});
                    Handled = true;
                };
            v.SetImageFileName(v.AppendImage(), dir.File("broken.jpg"));
            v.DeselectNU();
            ASSERT_TRUE(Settle(v));
            TVLBitmap got;
            v.CopyToVLBitmap(0, got);
            EXPECT_EQ(got.GetWidth(), 60);
            EXPECT_EQ(got.GetHeight(), 60);
            if (handled) {
                EXPECT_EQ(asked, std::vector<int32_t>{0});
                EXPECT_EQ(got.GetPixels_vl24RGB(30, 30), (TRGB{0, 200, 0}));
            } else {
                EXPECT_TRUE(LooksLikeWrongImage(got));
            }
        }
    }
    // The synchronous path answers the failure.
    LoadScene s(300, 200, 60);
    s.View->SetImageFileName(s.View->AppendImage(), dir.File("broken.jpg"));
    EXPECT_FALSE(s.View->ObtainImageNow(0));
    EXPECT_FALSE(s.View->SetImageFromFile(0, dir.File("broken.jpg")));
    EXPECT_FALSE(s.View->SetImageFromFile(5, dir.File("broken.jpg"))) << "no such image";
}

TEST(MViewLoad, FramesOfAMultiFrameFileAreReadSynchronouslyThroughOneComponentPerFile) {
    qmtest::TempDir dir;
    const std::string gif = dir.File("three.gif");
    {
        TVLBitmap b(24, 16, vl24RGB);
        TVelbrinIO io(nullptr);
        io.SetAttachedVLBitmap(&b);
        for (int32_t f = 0; f < 3; ++f) {
            for (int32_t y = 0; y < 16; ++y)
                for (int32_t x = 0; x < 24; ++x)
                    b.SetPixels_vl24RGB(x, y, f == 0 ? TRGB{0, 0, 255} : f == 1 ? TRGB{0, 255, 0} : TRGB{255, 0, 0});
            io.Params().GIF_DelayTime = (f + 1) * 10;
            io.Params().SetImageIndex(f);  // inserted after the others
            if (f == 0)
                io.SaveToFileGIF(gif);
            else
                io.InsertToFileGIF(gif);
            ASSERT_FALSE(io.AbortRequested);
        }
    }
    LoadScene s(400, 200, 50);
    TVelbrinMView& v = *s.View;
    v.LoadFromFileOnDemand(gif);
    ASSERT_EQ(v.GetImageCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(v.GetImageFileName(i), gif + "::" + std::to_string(i));
        EXPECT_FALSE(v.HasStoredPicture(i));
        EXPECT_FALSE(v.ObtainImageThreaded(i)) << "frames never go to the pool";
    }
    int32_t f0 = -1, f2 = -1;
    EXPECT_EQ(v.GetOnDemandIO(gif + "::0", f0), v.GetOnDemandIO(gif + "::2", f2));
    EXPECT_EQ(f0, 0);
    EXPECT_EQ(f2, 2);
    ASSERT_TRUE(Settle(v));
    EXPECT_EQ(v.GetJobsStarted(), 0);
    EXPECT_EQ(CentreOf(v, 0), (TRGB{0, 0, 255}));
    EXPECT_EQ(CentreOf(v, 2), (TRGB{255, 0, 0}));
    EXPECT_EQ(v.GetImageDelayTime(0), 100) << "hundredths of a second become milliseconds";
    EXPECT_EQ(v.GetImageDelayTime(2), 300);
}

namespace {

// The view's picture of image Index is the frame the library loaded (Theirs), pixel for pixel; the
// view then lets it go.
void ExpectViewShowsTheLoadedFrame(TVelbrinMView& View, int32_t Index, TVLBitmap& Theirs) {
    TVLBitmap* ours = View.GetTVLBitmap(Index);
    ASSERT_NE(ours, nullptr);
    ASSERT_EQ(ours->GetWidth(), Theirs.GetWidth());
    ASSERT_EQ(ours->GetHeight(), Theirs.GetHeight());
    bool same = ours->PixelFormat() == Theirs.PixelFormat();
    for (int32_t y = 0; same && y < Theirs.GetHeight(); ++y)
        same = std::memcmp(ours->GetScanLine(y), Theirs.GetScanLine(y), size_t(Theirs.GetWidth()) * 3) == 0;
    EXPECT_TRUE(same);
    View.ReleaseBitmap(Index);
}

}  // namespace

// The frames of an AVI file on demand are numbered by the file's chunks, as the I/O component's AVI
// reader numbers them: after a chunk the decoder gives no picture for (zeroed, filled with noise, a
// B-frame file with a damaged chunk), every frame is the picture LoadFromAVI reads, or refused as
// it refuses it, never the picture of the frame beside it; a B-frame file cut inside its index
// shows every frame.
TEST(MViewLoad, FramesOfADamagedAVIFileOnDemandAreTheFilesOwn) {
    REQUIRE_TOOL("ffmpeg");
    qmtest::TempDir dir;
    struct Made {
        const char* Make;
        int Chunk;  // -1: the file cut half way through its index instead
        bool Zeros;
    };
    const Made made[] = {
        {"-f lavfi -i \"testsrc=size=96x64:rate=30,hue=h=n*41\" -frames:v 48 -c:v libx264 -pix_fmt yuv420p -bf 2 "
         "-x264-params b-pyramid=none -g 24 -keyint_min 24 -sc_threshold 0",
         18, true},
        {"-f lavfi -i \"testsrc=size=96x64:rate=25,hue=h=n*41\" -frames:v 40 -c:v mpeg2video -q:v 3 -bf 2 -g 12", 20,
         false},
        {"-f lavfi -i \"testsrc=size=96x64:rate=25,hue=h=n*41\" -frames:v 40 -c:v libx264 -pix_fmt yuv420p -bf 3 "
         "-x264-params b-pyramid=normal:keyint=20",
         -1, false},
    };
    for (const Made& m : made) {
        SCOPED_TRACE(m.Make);
        const std::string file = dir.File("damaged.avi");
        ASSERT_EQ(qmtest::RunCommand("ffmpeg -nostdin -v error -y " + std::string(m.Make) + " '" + file + "'"), 0);
        std::vector<uint8_t> bytes = qmtest::ReadFileBytes(file);
        // The payload of video chunk Chunk (in file order) overwritten whole.
        const char* movi = "movi";
        size_t at = size_t(std::search(bytes.begin(), bytes.end(), movi, movi + 4) - bytes.begin()) + 4;
        for (int seen = 0; at + 8 <= bytes.size();) {
            const uint32_t size = uint32_t(bytes[at + 4]) | uint32_t(bytes[at + 5]) << 8 |
                                  uint32_t(bytes[at + 6]) << 16 | uint32_t(bytes[at + 7]) << 24;
            if (std::memcmp(&bytes[at], "00d", 3) == 0 && seen++ == m.Chunk) {
                uint32_t noise = 777;
                for (size_t k = at + 8; k < at + 8 + size; ++k) {
                    noise = noise * 1103515245u + 12345u;
                    bytes[k] = m.Zeros ? 0 : uint8_t(noise >> 16);
                }
                break;
            }
            at += std::memcmp(&bytes[at], "LIST", 4) == 0 ? 12 : 8 + size + (size & 1);
        }
        if (m.Chunk < 0) {
            const char* idx1 = "idx1";
            const auto index = std::find_end(bytes.begin(), bytes.end(), idx1, idx1 + 4);
            ASSERT_NE(index, bytes.end());
            bytes.resize(size_t(index - bytes.begin()) + (bytes.end() - index) / 2);
        }
        qmtest::WriteFileBytes(file, bytes);

        TVelbrinIO io(nullptr);
        const int32_t count = io.OpenAVIFile(file);
        ASSERT_GT(count, 30);
        if (m.Chunk < 0) {
            EXPECT_EQ(count, 40) << "every frame of a file whose index is cut";
        }
        LoadScene s(400, 200, 50);
        TVelbrinMView& v = *s.View;
        v.LoadFromFileOnDemand(file);
        ASSERT_EQ(v.GetImageCount(), count);
        int refused = 0;
        for (int32_t i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            io.LoadFromAVI(i);
            const bool shown = v.ObtainImageNow(i);
            EXPECT_EQ(shown, !io.AbortRequested) << io.AbortReason();
            refused += !shown;
            if (!shown || io.AbortRequested) continue;
            ExpectViewShowsTheLoadedFrame(v, i, *io.GetVLBitmap());
        }
        if (m.Chunk >= 0) {
            EXPECT_GE(refused, 1) << "the damaged chunk's frame";
            EXPECT_LE(refused, count / 4);
        } else {
            EXPECT_EQ(refused, 0);
        }
    }
}

namespace {

// The frames of the file FileName on demand, after a video packet it lost (bytes Skip to Skip +
// Length of packet Packet as ffprobe places it zeroed; Length 0: its size), are numbered as
// LoadFromMediaFile numbers them: read forwards, backwards and shuffled, every frame is the
// picture it reads, with the warning it reads it with, or refused as it refuses it; Frames of
// them, at most MostRefused refused (by default a quarter, and some frames warned).
void ExpectDamagedFileOnDemandIsTheFilesOwn(const std::string& FileName, int32_t Frames, int Packet, int Skip = 0,
                                            int Length = 0, int32_t MostRefused = -1) {
    std::string out;
    qmtest::RunCommand(
        "ffprobe -v error -select_streams v:0 -show_entries packet=pos,size -of default=nw=1 '" + FileName + "'", &out);
    // The packet's position and size.
    long long pos = -1, size = 0;
    size_t at = 0;
    for (int k = 0; k <= Packet && at != std::string::npos; ++k) {
        at = out.find("pos=", at);
        if (at == std::string::npos) break;
        pos = std::atoll(out.c_str() + at + 4);
        const size_t s = out.find("size=", at);
        size = s == std::string::npos ? 0 : std::atoll(out.c_str() + s + 5);
        ++at;
    }
    ASSERT_GT(pos, 0);
    if (Length > 0) size = Length;
    std::vector<uint8_t> bytes = qmtest::ReadFileBytes(FileName);
    ASSERT_LE(size_t(pos + Skip + size), bytes.size());
    std::fill(bytes.begin() + pos + Skip, bytes.begin() + pos + Skip + size, uint8_t(0));
    qmtest::WriteFileBytes(FileName, bytes);

    std::vector<int32_t> forwards(static_cast<size_t>(Frames));
    std::iota(forwards.begin(), forwards.end(), 0);
    std::vector<int32_t> backwards(forwards.rbegin(), forwards.rend());
    std::vector<int32_t> shuffled = forwards;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(136));
    const std::pair<const char*, const std::vector<int32_t>*> orders[] = {
        {"forwards", &forwards}, {"backwards", &backwards}, {"shuffled", &shuffled}};
    for (const auto& [name, order] : orders) {
        SCOPED_TRACE(name);
        TVelbrinIO io(nullptr);
        const int32_t count = io.OpenMediaFile(FileName);
        ASSERT_EQ(count, Frames);
        LoadScene s(400, 200, 50);
        TVelbrinMView& v = *s.View;
        v.LoadFromFileOnDemand(FileName);
        ASSERT_EQ(v.GetImageCount(), count);
        int refused = 0, warned = 0;
        for (const int32_t i : *order) {
            SCOPED_TRACE(i);
            io.LoadFromMediaFile(i);
            const bool shown = v.ObtainImageNow(i);
            EXPECT_EQ(shown, !io.AbortRequested) << io.AbortReason();
            refused += !shown;
            if (!shown || io.AbortRequested) continue;
            EXPECT_EQ(v.GetImageWarning(i), io.LoadWarning());
            warned += !io.LoadWarning().empty();
            ExpectViewShowsTheLoadedFrame(v, i, *io.GetVLBitmap());
        }
        EXPECT_GE(refused, 1) << "the lost packet's frame";
        EXPECT_LE(refused, MostRefused >= 0 ? MostRefused : count / 4);
        if (MostRefused < 0) {
            EXPECT_GE(warned, 1) << "the frames decoded after the lost one";
        }
    }
}

}  // namespace

// The frames of a Matroska file on demand (the media framework's demultiplexer) are numbered by
// their times, as LoadFromMediaFile numbers them: after a video packet the file lost (its bytes
// zeroed, B-frames around it), every frame is the picture LoadFromMediaFile reads, or refused as it
// refuses it.
TEST(MViewLoad, FramesOfADamagedMatroskaFileOnDemandAreTheFilesOwn) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("ffprobe");
    qmtest::TempDir dir;
    const std::string file = dir.File("damaged.mkv");
    ASSERT_EQ(qmtest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i \"testsrc=size=96x64:rate=25,hue=h=n*41\" "
                                 "-frames:v 48 -c:v libx264 -pix_fmt yuv420p -bf 3 -x264-params "
                                 "b-pyramid=normal:b-adapt=0:keyint=20:min-keyint=20:scenecut=0 '" +
                                 file + "'"),
              0);
    ExpectDamagedFileOnDemandIsTheFilesOwn(file, 48, 27);
    // The first key frame's data zeroed (past the block's track number, time and flags): the
    // frames keep their times' numbers, those of its group refused.
    ASSERT_EQ(qmtest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i \"testsrc=size=96x64:rate=25,hue=h=n*41\" "
                                 "-frames:v 48 -c:v libx264 -pix_fmt yuv420p -bf 3 -x264-params "
                                 "b-pyramid=normal:b-adapt=0:keyint=20:min-keyint=20:scenecut=0 '" +
                                 file + "'"),
              0);
    ExpectDamagedFileOnDemandIsTheFilesOwn(file, 48, 0, 4, 0, 20);
}

// The frames of an FLV file on demand (the library's walk of its tags) likewise: after a tag whose
// header is damaged (the walk finds the next tag), with B-frames, and after a tag whose data is
// zeroed, of the container's own codec.
TEST(MViewLoad, FramesOfADamagedFLVFileOnDemandAreTheFilesOwn) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("ffprobe");
    qmtest::TempDir dir;
    const std::string file = dir.File("damaged.flv");
    ASSERT_EQ(qmtest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i \"testsrc=size=96x64:rate=25,hue=h=n*41\" "
                                 "-frames:v 48 -c:v libx264 -pix_fmt yuv420p -bf 3 -x264-params "
                                 "b-pyramid=normal:b-adapt=0:keyint=20:min-keyint=20:scenecut=0 '" +
                                 file + "'"),
              0);
    ExpectDamagedFileOnDemandIsTheFilesOwn(file, 48, 27, 0, 11);
    ASSERT_EQ(qmtest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i \"testsrc=size=96x64:rate=25,hue=h=n*41\" "
                                 "-frames:v 48 -c:v flv -q:v 4 -g 12 '" +
                                 file + "'"),
              0);
    ExpectDamagedFileOnDemandIsTheFilesOwn(file, 48, 27, 11);
}

// The frames of WebM and Ogg files on demand likewise, after the first key frame lost (VP9's data
// zeroed past the block's track number, time and flags; the first Ogg page after the headers,
// which fails its checksum) and after an Ogg page lost in the middle, whose next page's frames
// the demultiplexer times from before the loss.
TEST(MViewLoad, FramesOfADamagedWebMOrOggFileOnDemandAreTheFilesOwn) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("ffprobe");
    qmtest::TempDir dir;
    const auto make = [&](const std::string& File, const std::string& Size, int Frames, const std::string& Codec) {
        ASSERT_EQ(qmtest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i \"testsrc=size=" + Size +
                                     ":rate=25,hue=h=n*41\" -frames:v " + std::to_string(Frames) + " " + Codec +
                                     " -g 20 '" + File + "'"),
                  0);
    };
    const std::string webm = dir.File("damaged.webm"), ogg = dir.File("damaged.ogg");
    make(webm, "96x64", 48, "-c:v libvpx-vp9");
    ExpectDamagedFileOnDemandIsTheFilesOwn(webm, 48, 0, 4, 0, 20);
    make(ogg, "96x64", 48, "-c:v libtheora -q:v 7");
    ExpectDamagedFileOnDemandIsTheFilesOwn(ogg, 48, 0, 0, 0, 20);
    make(ogg, "320x240", 60, "-c:v libtheora -q:v 7");
    ExpectDamagedFileOnDemandIsTheFilesOwn(ogg, 60, 25);
}

// The frames of undamaged files of the layouts other writers leave (interlaced camera video in a
// transport stream, packed MPEG-4 B-frames in AVI, an MP4 file copied into AVI, long runs of
// B-frames, periodic intra refresh, HEVC under another AVI code) on demand, read forwards,
// backwards and in a shuffled order: every frame is the picture LoadFromMediaFile reads, none is
// refused or warned, and the count is ffprobe's.
TEST(MViewLoad, FramesOfRealLayoutsOnDemandAreTheFilesOwnInAnyOrder) {
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_TOOL("ffprobe");
    qmtest::TempDir dir;
    const std::string wave = "-f lavfi -i \"testsrc=size=96x64:rate=25,hue=h=n*41\" -frames:v 40 ";
    struct Made {
        const char* Name;
        std::string Make;  // ffmpeg's command line after its input options, or "" for the camera's file
        const char* Extension;
        const char* Copy = "";  // not empty: the file is then copied into an AVI file with these options
        bool Pack = false;      // its MPEG-4 B-frames packed
    };
    const Made made[] = {
        {"camera", "", "mts"},
        {"packed", wave + "-c:v mpeg4 -q:v 3 -bf 2 -vtag XVID", "avi", "", true},
        {"copied", wave + "-c:v libx264 -pix_fmt yuv420p -bf 3", "mp4", "-c copy"},
        {"bframes16", wave + "-c:v libx264 -pix_fmt yuv420p -x264-params bframes=16:b-adapt=0", "avi"},
        {"intra_refresh", wave + "-c:v libx264 -pix_fmt yuv420p -x264-params intra-refresh=1:keyint=12", "avi"},
        {"hevc", wave + "-c:v libx265 -x265-params log-level=none -vtag HEVC", "avi"},
    };
    std::string encoders;
    qmtest::RunCommand("ffmpeg -hide_banner -encoders", &encoders);
    for (const Made& m : made) {
        SCOPED_TRACE(m.Name);
        if (std::string(m.Name) == "hevc" && encoders.find(" libx265 ") == std::string::npos) continue;
        std::string file = dir.File(std::string(m.Name) + "." + m.Extension);
        if (m.Make.empty()) {
            qmtest::CopyWritable(qmtest::TestDataPath("media/camera-1080i-field-coded-h264.mts"), file);
        } else {
            ASSERT_EQ(qmtest::RunCommand("ffmpeg -nostdin -v error -y " + m.Make + " '" + file + "'"), 0);
        }
        if (*m.Copy) {
            const std::string copy = dir.File(std::string(m.Name) + "_copy.avi");
            std::string command = "ffmpeg -nostdin -v error -y -i '" + file + "' ";
            command += m.Copy;
            command += " '" + copy + "'";
            ASSERT_EQ(qmtest::RunCommand(command), 0);
            file = copy;
        }
        if (m.Pack) {
            const std::vector<uint8_t> packed = qmtest::PackBFrames(qmtest::ReadFileBytes(file));
            ASSERT_FALSE(packed.empty());
            file = dir.File(std::string(m.Name) + "_packed.avi");
            qmtest::WriteFileBytes(file, packed);
        }
        std::string counted;
        qmtest::RunCommand(
            "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
            "-of csv=p=0 '" +
                file + "'",
            &counted);
        TVelbrinIO io(nullptr);
        const int32_t count = io.OpenMediaFile(file);
        ASSERT_EQ(count, std::atoi(counted.c_str())) << io.AbortReason();
        LoadScene s(400, 200, 50);
        TVelbrinMView& v = *s.View;
        v.LoadFromFileOnDemand(file);
        ASSERT_EQ(v.GetImageCount(), count);
        std::vector<int32_t> order;
        order.reserve(3 * size_t(count));
        for (int32_t i = 0; i < count; ++i) order.push_back(i);
        for (int32_t i = count - 1; i >= 0; --i) order.push_back(i);
        std::vector<int32_t> shuffled(order.begin(), order.begin() + count);
        std::mt19937 random(136);
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        order.insert(order.end(), shuffled.begin(), shuffled.end());
        for (const int32_t i : order) {
            SCOPED_TRACE(i);
            io.LoadFromMediaFile(i);
            ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
            EXPECT_EQ(io.LoadWarning(), "");
            ASSERT_TRUE(v.ObtainImageNow(i));
            ExpectViewShowsTheLoadedFrame(v, i, *io.GetVLBitmap());
        }
    }
}

TEST(MViewLoad, ImagesWithAnIDAreAskedForOnTheMainThread) {
    LoadScene s(300, 200, 50);
    TVelbrinMView& v = *s.View;
    TVLBitmap supplied(20, 10, vl24RGB);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x) supplied.SetPixels_vl24RGB(x, y, TRGB{9, 8, 7});
    std::vector<int32_t> asked;
    for (int32_t i = 0; i < 3; ++i) v.SetImageID(v.AppendImage(), 100 + i);
    EXPECT_FALSE(v.IsOnDemand(0)) << "no handler yet";
    v.OnImageIDRequestEx = [&](plat::TObject*, int32_t ID, TVLBitmap*& Bitmap) {
        asked.push_back(ID);
        if (ID != 101) Bitmap = &supplied;  // 101 gives nothing: asked again at the next paint
    };
    EXPECT_TRUE(v.IsOnDemand(0));
    EXPECT_FALSE(v.ObtainImageThreaded(0));
    plat::TBitmap buffer;
    v.PaintTo(buffer);
    EXPECT_EQ(asked, (std::vector<int32_t>{100, 101, 102}));
    EXPECT_TRUE(v.HasStoredPicture(0));
    EXPECT_FALSE(v.HasStoredPicture(1));
    v.PaintTo(buffer);
    EXPECT_EQ(asked.back(), 101);
    EXPECT_EQ(CentreOf(v, 2), (TRGB{9, 8, 7}));
}

TEST(MViewLoad, ScrollingAwayDropsQueuedLoadsAndClearingCancelsEverything) {
    qmtest::TempDir dir;
    LoadScene s(220, 60, 50);  // one row: cells 0 to 4 visible (the last in part)
    TVelbrinMView& v = *s.View;
    v.SetGridWidth(0);
    v.ThreadPoolSize = 1;
    v.LookAhead = 2;
    for (int32_t i = 0; i < 200; ++i) {
        const std::string f = dir.File(std::to_string(i) + ".bmp");
        WriteSolid(f, ColourOf(i), 400, 300);
        v.SetImageFileName(v.AppendImage(), f);
    }
    v.DeselectNU();
    plat::TBitmap buffer;
    v.PaintTo(buffer);
    EXPECT_EQ(v.LookAheadList(), (std::vector<int32_t>{5, 6}));
    EXPECT_TRUE(v.IsLookAhead(6));
    EXPECT_FALSE(v.IsLookAhead(4));
    EXPECT_LE(v.GetJobsWaiting() + v.GetJobsRunning(), 7);
    v.SetViewX(v.GetMaximumViewX());
    const auto shownLoaded = [&v] {
        for (int32_t i = v.FirstVisible(); i <= v.LastVisible(); ++i)
            if (!v.HasStoredPicture(i)) return false;
        return v.FirstVisible() >= 0;
    };
    for (int i = 0; i < 6000 && !(shownLoaded() && v.GetJobsRunning() == 0 && v.GetJobsWaiting() == 0); ++i) {
        plat::Application->ProcessMessages();
        v.PaintTo(buffer);
        plat::TThread::Sleep(2);
    }
    // Only what was ever on screen or just ahead of it was loaded.
    EXPECT_GE(v.FirstVisible(), 190);
    EXPECT_LE(v.GetJobsStarted(), 14);
    for (int32_t i = v.FirstVisible(); i <= v.LastVisible(); ++i) EXPECT_TRUE(v.HasStoredPicture(i)) << i;
    EXPECT_FALSE(v.HasStoredPicture(100));

    v.SetViewX(0);
    for (int32_t i = 0; i < 200; ++i) v.ReloadImage(i);
    v.PaintTo(buffer);
    v.ClearThreadsAndRequests();
    EXPECT_EQ(v.GetJobsWaiting(), 0);
    EXPECT_EQ(v.GetJobsRunning(), 0);
    EXPECT_TRUE(v.LookAheadList().empty());
}

TEST(MViewLoad, AnExifThumbnailIsUsedOnlyWhenItIsLargeEnoughForTheCellAndOfThePicturesShape) {
    TVLLoadSettings s;
    s.Thumb = true;
    s.ThumbWidth = s.ThumbHeight = 128;
    struct Case {
        int32_t W, H, OrigW, OrigH;
        bool TooSmall;
    } cases[] = {
        {160, 120, 4000, 3000, false},  // fits 128 x 96
        {120, 90, 4000, 3000, true},   {128, 96, 4000, 3000, false},
        {64, 48, 64, 48, false},                                       // the picture itself is smaller than the cell
        {60, 48, 64, 48, true},        {160, 120, 3000, 4000, true},   // a thumbnail of another shape: 96 x 128 needed
        {160, 120, 3000, 2000, true},                                  // 3:2 padded with bars to 4:3
        {160, 107, 3000, 2000, false}, {161, 120, 4000, 3000, false},  // a pixel off
    };
    for (const Case& c : cases) {
        TVLBitmap b(c.W, c.H, vl24RGB);
        EXPECT_EQ(VLMUnfitForCell(b, c.OrigW, c.OrigH, s), c.TooSmall) << c.W << " x " << c.H;
    }
    s.Thumb = false;
    TVLBitmap b(10, 10, vl24RGB);
    EXPECT_FALSE(VLMUnfitForCell(b, 4000, 3000, s)) << "full pictures are never replaced";
}

TEST(MViewLoad, EveryLoadPathFillsTheAttachedComponentsRecordsAndFollowsTheViewsComponentOnDPI) {
    // 40 x 20 at 200 x 100 dpi: with square pixels 40 x 40 at 200 dpi.
    qmtest::TempDir dir;
    const std::string wide = dir.File("wide.jpg");
    {
        TVLBitmap b(40, 20, vl24RGB);
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 40; ++x) b.SetPixels_vl24RGB(x, y, ColourOf(x / 10));
        TVelbrinIO io(nullptr);
        io.SetAttachedVLBitmap(&b);
        io.Params().SetDpiX(200);
        io.Params().SetDpiY(100);
        io.SaveToFile(wide);
        ASSERT_FALSE(io.AbortRequested);
    }
    enum TPath { kPaint, kPool, kSetImageFromFile, kMIOLoadFromFile };
    const char* const names[] = {"the paint", "the loader thread", "SetImageFromFile", "the component's LoadFromFile"};
    for (TPath path : {kPaint, kPool, kSetImageFromFile, kMIOLoadFromFile})
        for (bool adjust : {false, true}) {
            SCOPED_TRACE(std::string(names[path]) + (adjust ? ", square pixels" : ", as stored"));
            LoadScene s(300, 200, 50);
            TVelbrinMView& v = *s.View;
            v.ThreadPoolSize = path == kPool ? 5 : 0;
            // A component of the program's own, attached first; the view's own one rules the DPI.
            TVelbrinMIO other(nullptr);
            other.SetAttachedMView(&v);
            other.AutoAdjustDPI = !adjust;
            TVelbrinMIO& own = *v.GetVelbrinMIO();
            own.AutoAdjustDPI = adjust;
            v.AppendImage2(8, 8, vl24RGB);
            int32_t idx = -1;
            switch (path) {
                case kPaint:
                case kPool:
                    idx = v.AppendImage();
                    v.SetImageFileName(idx, wide);
                    v.DeselectNU();  // else it is read on the main thread
                    ASSERT_TRUE(Settle(v));
                    EXPECT_EQ(v.GetJobsStarted(), path == kPool ? 1 : 0);
                    break;
                case kSetImageFromFile:
                    idx = v.AppendImage();
                    ASSERT_TRUE(v.SetImageFromFile(idx, wide));
                    break;
                case kMIOLoadFromFile:
                    v.DeselectNU();
                    own.LoadFromFile(wide);
                    ASSERT_FALSE(own.Aborting) << own.AbortReason();
                    idx = 1;
                    ASSERT_EQ(v.GetImageCount(), 2);
                    EXPECT_EQ(v.GetImageFileName(idx), wide);
                    break;
            }
            EXPECT_EQ(v.GetImageWidth(idx), 40);
            EXPECT_EQ(v.GetImageHeight(idx), adjust ? 40 : 20);
            for (TVelbrinMIO* m : {&own, &other}) {
                ASSERT_EQ(m->GetParamsCount(), 2);
                const TIOParamsVals* p = m->GetParams(idx);
                EXPECT_EQ(p->FileType, VLFileTypeJPEG);
                EXPECT_EQ(p->DpiX, 200);
                EXPECT_EQ(p->DpiY, adjust ? 200 : 100);
                EXPECT_EQ(p->Width, 40);
                EXPECT_EQ(p->Height, adjust ? 40 : 20);
                EXPECT_EQ(m->GetParams(0)->FileType, VLFileTypeUnknown) << "the other image's record is untouched";
            }
        }

    // A component that let go of the view, or went away, gets nothing; the view's own, made by
    // the first load it records, does.
    LoadScene s(300, 200, 50);
    TVelbrinMView& v = *s.View;
    v.ThreadPoolSize = 0;
    auto gone = std::make_unique<TVelbrinMIO>(nullptr);
    gone->SetAttachedMView(&v);
    TVelbrinMIO released(nullptr);
    released.SetAttachedMView(&v);
    const int32_t idx = v.AppendImage();
    released.SetAttachedMView(nullptr);
    gone.reset();
    ASSERT_TRUE(v.SetImageFromFile(idx, wide));
    EXPECT_EQ(released.GetParams(idx)->FileType, VLFileTypeUnknown);
    EXPECT_EQ(v.GetVelbrinMIO()->GetParams(idx)->FileType, VLFileTypeJPEG);
}

TEST(MViewLoad, ExifThumbnailsAreTurnedUprightLikeThePictures) {
    REQUIRE_FIXTURE(canon, "jpeg/camera/Canon_40D.jpg");  // 100 x 68 with a 68 x 46 EXIF thumbnail
    REQUIRE_TOOL("exiftool");
    qmtest::TempDir dir;
    const std::string turned = dir.File("turned.jpg");
    qmtest::CopyWritable(canon, turned);
    // Orientation 6: the camera was held turned a quarter to the right.
    ASSERT_EQ(std::system(("exiftool -q -n -overwrite_original -IFD0:Orientation=6 '" + turned + "'").c_str()), 0);
    for (const bool adjust : {false, true}) {
        SCOPED_TRACE(adjust);
        LoadScene s(300, 300, 60);
        TVelbrinMView& v = *s.View;
        v.EnableAdjustOrientation = adjust;
        v.SetImageFileName(v.AppendImage(), turned);
        ASSERT_TRUE(Settle(v));
        TVLBitmap* shown = v.GetTVLBitmap(0);
        ASSERT_NE(shown, nullptr);
        ASSERT_FALSE(shown->IsEmpty());
        EXPECT_EQ(shown->GetHeight() > shown->GetWidth(), adjust) << shown->GetWidth() << " x " << shown->GetHeight();
        EXPECT_EQ(v.GetImageOriginalWidth(0), adjust ? 68 : 100);
        EXPECT_EQ(v.GetImageOriginalHeight(0), adjust ? 100 : 68);
        v.ReleaseBitmap(0);
    }
}

// Scrolled a screen at a time through 1,000 files and back, the view keeps at most
// kThumbCacheLimit thumbnails, those of the cells nearest the visible ones, and a cell scrolled back shows the
// pixels it showed first: made again from the file read again (the store lets far pictures go)
// or fitted again from the stored picture (a store that keeps everything). A file removed while
// its cell was away gives the picture of a failed load when the cell comes back.
TEST(MViewLoad, ScrollingThroughAThousandFilesKeepsTheThumbnailCacheBoundedAndRemakesTheSamePixels) {
    qmtest::TempDir dir;
    for (int32_t i = 0; i < 1000; ++i) {
        TVLBitmap b(48, 36, vl24RGB);
        for (int32_t y = 0; y < 36; ++y)
            for (int32_t x = 0; x < 48; ++x)
                b.SetPixels_vl24RGB(x, y, TRGB{uint8_t(x * 5 + i), uint8_t(y * 7 + i * 3), uint8_t((x ^ y) + i * 11)});
        TVelbrinIO io(nullptr);
        io.SetAttachedVLBitmap(&b);
        io.SaveToFile(dir.File(std::to_string(1000 + i) + ".bmp"));
        ASSERT_FALSE(io.AbortRequested);
    }
    struct Case {
        int32_t UnloadDistance;
        bool Reloads;  // far pictures leave the store, so coming back reads them again
    };
    for (const Case c : {Case{-1, false}, Case{15, true}}) {  // the second removes a file
        SCOPED_TRACE(c.UnloadDistance);
        LoadScene s(340, 200, 32);  // 9 columns of 34: about 6 rows shown
        TVelbrinMView& v = *s.View;
        v.StoreType = vltThumb;
        v.UnloadDistance = c.UnloadDistance;
        v.FillFromDirectory(dir.Path());
        ASSERT_EQ(v.GetImageCount(), 1000);
        v.DeselectNU();
        plat::TBitmap first;
        ASSERT_TRUE(Settle(v, first));
        const int32_t shownFirst = v.LastVisible() - v.FirstVisible() + 1;
        int32_t mostCached = 0;
        plat::TBitmap buffer;
        const int32_t step = v.ClientHeight();
        for (int32_t y = step; y < v.GetMaximumViewY() + step; y += step) {
            v.SetViewY(y);
            ASSERT_TRUE(Settle(v, buffer)) << y;
            int32_t cached = 0;
            for (int32_t i = 0; i < 1000; ++i) cached += v.HasCachedThumbnail(i) ? 1 : 0;
            mostCached = std::max(mostCached, cached);
            ASSERT_LE(cached, TVelbrinMView::kThumbCacheLimit) << y;
        }
        EXPECT_EQ(v.LastVisible(), 999) << "scrolled to the end";
        // The cache filled up to its limit, whether or not the store let the pictures go.
        EXPECT_EQ(mostCached, TVelbrinMView::kThumbCacheLimit);
        EXPECT_FALSE(v.HasCachedThumbnail(0));
        EXPECT_EQ(v.HasStoredPicture(0), !c.Reloads);
        // A cell whose picture went still tells the picture's size.
        EXPECT_EQ(v.GetImageOriginalWidth(0), 48);
        EXPECT_EQ(v.GetImageOriginalHeight(0), 36);
        EXPECT_EQ(v.GetImageBitCount(0), 24);

        // Cell 1's file goes while it is away.
        const std::string removed = v.GetImageFileName(1);
        if (c.Reloads) fs::remove(removed);
        const int64_t loadsBefore = v.GetJobsStarted();
        v.SetViewY(0);
        ASSERT_TRUE(Settle(v, buffer));
        ASSERT_EQ(v.LastVisible() - v.FirstVisible() + 1, shownFirst);
        if (c.Reloads) {
            EXPECT_EQ(v.GetJobsStarted() - loadsBefore, shownFirst) << "each cell shown read again once";
            TVLBitmap cell;
            v.CopyToVLBitmap(1, cell);
            EXPECT_TRUE(LooksLikeWrongImage(cell));
            for (int32_t y = 0; y < v.ClientHeight(); ++y) {
                // Every row but those of cell 1 is as it was.
                if (y >= v.GetImageY(1) && y < v.GetImageY(1) + 32) continue;
                ASSERT_EQ(0, std::memcmp(buffer.ScanLine(y), first.ScanLine(y), size_t(v.ClientWidth()) * 3))
                    << "row " << y;
            }
        } else {
            EXPECT_EQ(v.GetJobsStarted(), loadsBefore) << "fitted again from the store, nothing read";
            for (int32_t y = 0; y < v.ClientHeight(); ++y)
                ASSERT_EQ(0, std::memcmp(buffer.ScanLine(y), first.ScanLine(y), size_t(v.ClientWidth()) * 3))
                    << "row " << y;
        }
    }
}

// Scrolled through 1,000 JPEGs with EXIF, the view's multi-image I/O component holds the records
// of about as many cells as keep their thumbnails, not one per picture loaded; a far cell's record,
// let go, is read again when asked for and equals the record its load left, and a record handed
// out stays with the caller's changes; whether the loader thread or the paint read the pictures.
TEST(MViewLoad, ScrollingThroughAThousandJpegsKeepsTheParameterRecordsBoundedAndReadsFarOnesAgain) {
    qmtest::TempDir dir;
    // Ten pictures, each of its own width and description, copied 100 times: file i is picture i % 10.
    constexpr int32_t kKinds = 10, kCount = 1000;
    const auto description = [](int32_t k) { return "picture " + std::to_string(k); };
    for (int32_t k = 0; k < kKinds; ++k) {
        TVLBitmap b(40 + k, 30, vl24RGB);
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40 + k; ++x) b.SetPixels_vl24RGB(x, y, ColourOf(k + x / 8));
        TVelbrinIO io(nullptr);
        io.SetAttachedVLBitmap(&b);
        TIOParamsVals& p = io.Params();
        p.EXIF_HasEXIF = true;
        p.EXIF_Make = "Maker";
        p.EXIF_Model = "Model " + std::to_string(k);
        p.EXIF_ImageDescription = description(k);
        p.EXIF_Thumbnail = std::make_unique<TVLBitmap>(40 + k, 30, vl24RGB);
        io.SaveToFile(dir.File("kind" + std::to_string(k) + ".jpg"));
        ASSERT_FALSE(io.AbortRequested);
    }
    for (int32_t i = 0; i < kCount; ++i)
        fs::copy_file(dir.File("kind" + std::to_string(i % kKinds) + ".jpg"),
                      dir.File("pic" + std::to_string(1000 + i) + ".jpg"));
    for (int32_t k = 0; k < kKinds; ++k) fs::remove(dir.File("kind" + std::to_string(k) + ".jpg"));

    for (const int32_t pool : {5, 0}) {
        SCOPED_TRACE(pool);
        LoadScene s(340, 200, 32);  // 9 columns of 34: about 6 rows shown
        TVelbrinMView& v = *s.View;
        v.StoreType = vltThumb;
        v.ThreadPoolSize = pool;
        v.FillFromDirectory(dir.Path());
        ASSERT_EQ(v.GetImageCount(), kCount);
        v.DeselectNU();
        TVelbrinMIO& mio = *v.GetVelbrinMIO();
        ASSERT_EQ(mio.GetParamsCount(), kCount);
        EXPECT_EQ(mio.HeldParamsCount(), 0) << "no record is made before it is needed";
        // A component of the program's own keeps cell 3's record as its load left it.
        TVelbrinMIO keeper(nullptr);
        keeper.SetAttachedMView(&v);

        plat::TBitmap buffer;
        ASSERT_TRUE(Settle(v, buffer));
        TIOParamsVals* kept = keeper.GetParams(3);
        TIOParamsVals* handed = mio.GetParams(5);
        ASSERT_EQ(handed->EXIF_ImageDescription, description(5));
        handed->JPEG_Quality = 33;  // the caller's own change

        // The thumbnails kept, the cells within the unload distance and the record handed out.
        const int32_t bound = TVelbrinMView::kThumbCacheLimit + 2 * v.UnloadDistance + 1;
        int32_t mostHeld = 0;
        const int32_t step = v.ClientHeight();
        for (int32_t y = step; y < v.GetMaximumViewY() + step; y += step) {
            v.SetViewY(y);
            ASSERT_TRUE(Settle(v, buffer)) << y;
            mostHeld = std::max(mostHeld, mio.HeldParamsCount());
            ASSERT_LE(mio.HeldParamsCount(), bound) << y;
            ASSERT_LE(keeper.HeldParamsCount(), bound + 1) << y;
        }
        EXPECT_EQ(v.LastVisible(), kCount - 1) << "scrolled to the end";
        EXPECT_GT(mostHeld, TVelbrinMView::kThumbCacheLimit / 2) << "the loaded records are held near the view";

        // Far cells: their records were let go, and are read again as their loads read them.
        for (const int32_t idx : {0, 3, 417}) {
            SCOPED_TRACE(idx);
            const int32_t held = mio.HeldParamsCount();
            const TIOParamsVals* p = mio.GetParams(idx);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(mio.HeldParamsCount(), held + 1) << "made again";
            const int32_t k = idx % kKinds;
            EXPECT_EQ(p->FileName, v.GetImageFileName(idx));
            EXPECT_EQ(p->FileType, VLFileTypeJPEG);
            EXPECT_EQ(p->EXIF_ImageDescription, description(k));
            EXPECT_EQ(p->EXIF_Model, "Model " + std::to_string(k));
            EXPECT_EQ(p->JPEG_OriginalWidth, 40 + k);
            EXPECT_EQ(p->JPEG_OriginalHeight, 30);
            EXPECT_FALSE(p->EXIF_Thumbnail.Null());
        }
        // Read again, cell 3's record equals the one its load left, field for field.
        const auto stored = [](TIOParamsVals& P) {  // saving makes the profiles of both alike
            plat::TMemoryStream m;
            P.SaveToStream(m);
            return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
        };
        TIOParamsVals& again = *mio.GetParams(3);
        EXPECT_TRUE(stored(again) == stored(*kept)) << "the stored forms differ";
        EXPECT_EQ(again.EXIF_ImageDescription, kept->EXIF_ImageDescription);
        EXPECT_EQ(again.JPEG_MarkerList->GetCount(), kept->JPEG_MarkerList->GetCount());
        EXPECT_EQ(again.EXIF_Thumbnail->GetWidth(), kept->EXIF_Thumbnail->GetWidth());
        // The record handed out stayed, with the caller's change, also once its cell, scrolled
        // back into view, read its picture again.
        const int64_t loadsBefore = v.GetJobsStarted();
        v.SetViewY(0);
        ASSERT_TRUE(Settle(v, buffer));
        EXPECT_TRUE(v.HasCachedThumbnail(5));
        if (pool > 0) {
            EXPECT_GT(v.GetJobsStarted(), loadsBefore) << "the first cells were read again";
        }
        EXPECT_EQ(mio.GetParams(5), handed);
        EXPECT_EQ(handed->JPEG_Quality, 33);
        EXPECT_EQ(handed->EXIF_ImageDescription, description(5));
    }
}
