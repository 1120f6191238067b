// AVI files and media files through the I/O component, checked against ffmpeg and ffprobe: files
// ffmpeg writes are read frame by frame with ffprobe's frame count and rate and ffmpeg's pixels;
// files the component writes are read by ffprobe and decoded by ffmpeg to the pictures written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/formats/avi/avifile.h"
#include "imaging/formats/avi/aviframesource.h"
#include "imaging/formats/media/framesource.h"
#include "imaging/formats/mp4/mp4file.h"
#include "imaging/formats/mp4/mp4framesource.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlavicodecs.h"
#include "imaging/io/vlformatregistry.h"
#include "platform/devices/mediachunkdecoder.h"
#include "platform/devices/shownframes.h"
#include "platform/gdi/bitmap.h"
#include "platform/rtl/streams.h"
#include "tests/support/avipackedbframes.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"

namespace velbrin {
namespace {

using qmtest::RunCommand;
using qmtest::TempDir;

void Ffmpeg(const std::string& Args) { ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y " + Args), 0) << Args; }

// Frames and rate of the first video stream as ffprobe counts them.
struct Probe {
    int Frames = -1;
    std::string Rate;
};
Probe FfProbe(const std::string& File) {
    std::string out;
    RunCommand(
        "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames,r_frame_rate "
        "-of default=nw=1 '" +
            File + "'",
        &out);
    Probe p;
    for (const std::string& key : {std::string("nb_read_frames="), std::string("r_frame_rate=")}) {
        const size_t at = out.find(key);
        if (at == std::string::npos) continue;
        const std::string value = out.substr(at + key.size(), out.find('\n', at) - at - key.size());
        if (key[0] == 'n')
            p.Frames = std::atoi(value.c_str());
        else
            p.Rate = value;
    }
    return p;
}

// Every frame as ffmpeg decodes it, blue-green-red rows top first, one frame after the other.
std::vector<uint8_t> FfmpegFrames(const std::string& File, const TempDir& Dir) {
    const std::string raw = Dir.File("frames.bgr");
    Ffmpeg("-i '" + File + "' -fps_mode passthrough -f rawvideo -pix_fmt bgr24 '" + raw + "'");
    return qmtest::ReadFileBytes(raw);
}

// Largest and mean difference of the samples of Bitmap (made vl24RGB) and frame Index of Frames,
// the share of samples that differ by more than 16, and the largest difference of the pixels'
// luma (0.299 red + 0.587 green + 0.114 blue).
struct Difference {
    int Max = 256;
    double Mean = 256;
    double Far = 1;
    double LumaMax = 256;
};
Difference Compare(TVLBitmap& Bitmap, const std::vector<uint8_t>& Frames, int Index, int W, int H) {
    Difference d;
    if (Bitmap.GetWidth() != W || Bitmap.GetHeight() != H) return d;
    if (Bitmap.PixelFormat() != vl24RGB) Bitmap.ConvertToPixelFormat(vl24RGB);
    const size_t frame = size_t(W) * H * 3;
    if (Frames.size() < frame * (Index + 1)) return d;
    d.Max = 0;
    d.LumaMax = 0;
    double sum = 0;
    size_t far = 0;
    const auto luma = [](const uint8_t* P) { return 0.114 * P[0] + 0.587 * P[1] + 0.299 * P[2]; };
    for (int y = 0; y < H; ++y) {
        const uint8_t* ours = Bitmap.GetScanLine(y);
        const uint8_t* theirs = Frames.data() + frame * Index + size_t(y) * W * 3;
        for (int x = 0; x < W * 3; ++x) {
            const int diff = std::abs(int(ours[x]) - int(theirs[x]));
            d.Max = std::max(d.Max, diff);
            sum += diff;
            far += diff > 16;
        }
        for (size_t x = 0; x < size_t(W) * 3; x += 3)
            d.LumaMax = std::max(d.LumaMax, std::abs(luma(ours + x) - luma(theirs + x)));
    }
    d.Mean = sum / double(frame);
    d.Far = double(far) / double(frame);
    return d;
}

// A frame of ffmpeg's nearest to a picture, and the picture's mean difference from it.
struct NearestFrame {
    int At = -1;
    double Mean = 1e9;
};

// Which of ffmpeg's frames Index - 1 to Index + 1 (of Count) Bitmap is nearest to.
NearestFrame NearestBeside(TVLBitmap& Bitmap, const std::vector<uint8_t>& Frames, int Index, int Count, int W, int H) {
    NearestFrame n;
    for (int k = std::max(Index - 1, 0); k <= std::min(Index + 1, Count - 1); ++k) {
        const double mean = Compare(Bitmap, Frames, k, W, H).Mean;
        if (mean < n.Mean) n = {k, mean};
    }
    return n;
}

// --- files ffmpeg writes ----------------------------------------------------------------------------

struct ForeignCase {
    const char* Name;
    const char* Codec;  // ffmpeg's output options
    const char* Rate;   // testsrc's rate
    const char* Container;
    int MaxDiff;  // per sample, against ffmpeg's decode
    double MeanDiff;
};

void PrintTo(const ForeignCase& C, std::ostream* Os) { *Os << C.Name; }

class ForeignFiles : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignFiles, ReadFrameByFrameAsFfmpegDecodesThem) {
    REQUIRE_TOOL("ffmpeg");
    const ForeignCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.File(std::string("x.") + c.Container);
    Ffmpeg(std::string("-f lavfi -i testsrc=size=320x240:rate=") + c.Rate + " -frames:v 12 " + c.Codec + " '" + file +
           "'");
    const Probe probe = FfProbe(file);
    ASSERT_EQ(probe.Frames, 12);
    int num = 0, den = 0;
    ASSERT_EQ(std::sscanf(probe.Rate.c_str(), "%d/%d", &num, &den), 2) << probe.Rate;
    ASSERT_GT(num, 0);
    const std::vector<uint8_t> frames = FfmpegFrames(file, dir);

    TVelbrinIO io(nullptr);
    const bool avi = std::string(c.Container) == "avi";
    const int32_t count = avi ? io.OpenAVIFile(file) : io.OpenMediaFile(file);
    ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
    EXPECT_EQ(count, probe.Frames);
    for (int index : {0, 5, 11}) {
        SCOPED_TRACE(index);
        if (avi)
            io.LoadFromAVI(index);
        else
            io.LoadFromMediaFile(index);
        ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
        const Difference d = Compare(*io.GetVLBitmap(), frames, index, 320, 240);
        EXPECT_LE(d.Max, c.MaxDiff);
        EXPECT_LE(d.Mean, c.MeanDiff);
        EXPECT_LE(d.Far, c.MeanDiff > 0 ? 0.05 : 0);
    }
    if (avi) {
        EXPECT_EQ(io.Params().AVI_FrameCount, 12);
        EXPECT_EQ(io.Params().AVI_FrameDelayTime, 1000 * den / num);  // truncated
        EXPECT_EQ(io.Params().BitsPerSample, 8);
        EXPECT_EQ(io.Params().SamplesPerPixel, 3);
    } else {
        EXPECT_EQ(io.Params().MEDIAFILE_FrameCount, 12);
        EXPECT_EQ(io.Params().MEDIAFILE_FrameDelayTime, std::lround(1000.0 * den / num));
        EXPECT_EQ(io.Params().ImageIndex, 11);
    }
    EXPECT_EQ(VLGetFileFramesCount(file), 12);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, ForeignFiles,
    ::testing::Values(ForeignCase{"raw", "-c:v rawvideo -pix_fmt bgr24", "25", "avi", 0, 0},
                      ForeignCase{"raw_ntsc", "-c:v rawvideo -pix_fmt bgr24", "30000/1001", "avi", 0, 0},
                      ForeignCase{"mjpeg", "-c:v mjpeg -q:v 3", "25", "avi", 48, 1.5},
                      // A codec of its own goes through the media framework, its format read from the
                      // file's stream header and format record.
                      ForeignCase{"mpeg4_avi", "-c:v mpeg4 -q:v 2", "25", "avi", 48, 1.5},
                      ForeignCase{"msmpeg4v2_avi", "-c:v msmpeg4v2 -q:v 2", "25", "avi", 48, 1.5},
                      ForeignCase{"h264_avi", "-c:v libx264 -pix_fmt yuv420p", "25", "avi", 48, 1.5},
                      // Its parameter sets only in the format record, as start-code units.
                      ForeignCase{"h264_global_headers_avi", "-c:v libx264 -pix_fmt yuv420p -flags +global_header",
                                  "25", "avi", 48, 1.5},
                      ForeignCase{"mpeg2_avi", "-c:v mpeg2video -q:v 2", "25", "avi", 48, 1.5},
                      ForeignCase{"ffv1_avi", "-c:v ffv1", "25", "avi", 48, 1.5},
                      // Its format record carries the codec's tables after the bitmap header.
                      ForeignCase{"huffyuv_avi", "-c:v huffyuv", "25", "avi", 48, 1.5},
                      ForeignCase{"h264", "-c:v libx264 -pix_fmt yuv420p", "25", "mp4", 48, 1.5},
                      ForeignCase{"h264_ntsc", "-c:v libx264 -pix_fmt yuv420p", "30000/1001", "mkv", 48, 1.5}),
    [](const ::testing::TestParamInfo<ForeignCase>& i) { return std::string(i.param.Name); });

// --- files other programs make, as players read them -------------------------------------------------

// Files as writers other than the library leave them: without an index, cut short, with sound
// that outlasts the picture, with a first frame after time 0, without a stated duration, with
// frames of varying length, raw frames whose rows or colour planes are not whole words, frames
// stored in another order than they are shown in (B-frames: an AVI file keeps only the order they
// are decoded in), and a stream copy cut whose edit list starts between two key frames.
struct OthersCase {
    const char* Name;
    int Width, Height, Frames;  // of the source
    const char* Sound;          // ffmpeg's input of a sound stream, or ""
    const char* Make;           // ffmpeg's output options; "| " first: written to a pipe
    const char* Extension;
    double CutShare;  // above 0: the file keeps only this share of its bytes, its last frame cut
    struct {
        int MaxDiff;      // per sample, against ffmpeg's decode of the same file
        double MeanDiff;  // over the samples
        double LumaDiff;  // per pixel
    } Tolerance;
    bool HideIndex = false;  // the AVI index "idx1" renamed to a chunk that readers skip
    const char* Recut = "";  // not empty: the file is then cut by a stream copy with these input options
};

// The tolerances against ffmpeg's pictures. ffmpeg turns YUV into RGB with its own scaler, the
// media framework with its converter: their rounding differs by a few levels, and they widen the
// halved colour planes differently (the framework interpolates them; ffmpeg interpolates them at
// odd sizes and repeats each sample at even ones, as the library's own YUV layouts do). Luma
// depends on the colour planes hardly at all, so it is held tight even where the colours cannot
// be. Any two frames of the source differ by a mean of 40 or more per sample and 8 or more in
// luma, and colour planes read from a wrong place by a mean of 50: far outside all of these.
// Measured: decoded through the framework, at most 5 per sample, a mean of 1.56 and 4.1 in luma;
// our own JPEG frames 3, 0.05 and 1.6; I420 at even sizes 3, 1.15 and 2.6, at odd sizes 86, 8.2
// and 0.8; Y800 0.
constexpr decltype(OthersCase::Tolerance) kDecoded{8, 2.0, 6}, kRawEven{4, 1.5, 3}, kRawOdd{96, 10, 1.5},
    kExact{0, 0, 0};

void PrintTo(const OthersCase& C, std::ostream* Os) { *Os << C.Name; }

// Five seconds of sound beside two of picture.
constexpr const char* kSound = "-f lavfi -i sine=duration=5";

class OthersFiles : public ::testing::TestWithParam<OthersCase> {};

// The source: smooth colour waves whose phases move by incommensurate steps, so that any two of
// its first hundred frames differ by a mean of 40 or more per sample (far above the tolerances
// below) and a frame taken for another one cannot pass.
std::string WaveSource(int Width, int Height) {
    return "-f lavfi -i \"nullsrc=size=" + std::to_string(Width) + "x" + std::to_string(Height) +
           ":rate=25,format=rgb24,geq=r='128+100*sin(X/5+N*0.9)':g='128+100*sin(Y/4+N*1.3)':"
           "b='128+100*sin((X+Y)/6+N*0.7)'\" ";
}

TEST_P(OthersFiles, CountAndFramesAreFfmpegs) {
    REQUIRE_TOOL("ffmpeg");
    const OthersCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.File(std::string("x.") + c.Extension);
    std::string make = c.Make;
    const bool piped = make.rfind("| ", 0) == 0;
    if (piped) make = make.substr(2);
    const std::string command = "ffmpeg -nostdin -v error -y " + WaveSource(c.Width, c.Height) + c.Sound +
                                " -frames:v " + std::to_string(c.Frames) + " " + make + (piped ? " pipe:1 > '" : " '") +
                                file + "'";
    ASSERT_EQ(RunCommand(command), 0) << command;
    if (*c.Recut) {
        const std::string whole = dir.File(std::string("whole.") + c.Extension);
        std::filesystem::rename(file, whole);
        Ffmpeg(std::string(c.Recut) + " -i '" + whole + "' -c copy '" + file + "'");
    }
    if (c.HideIndex) {
        std::vector<uint8_t> bytes = qmtest::ReadFileBytes(file);
        const char* index = "idx1";
        const auto at = std::find_end(bytes.begin(), bytes.end(), index, index + 4);
        ASSERT_NE(at, bytes.end());
        std::memcpy(&*at, "JUNK", 4);
        qmtest::WriteFileBytes(file, bytes);
    }
    if (c.CutShare > 0) {
        std::vector<uint8_t> bytes = qmtest::ReadFileBytes(file);
        bytes.resize(size_t(double(bytes.size()) * c.CutShare));
        qmtest::WriteFileBytes(file, bytes);
    }
    const Probe probe = FfProbe(file);
    ASSERT_GT(probe.Frames, 2);
    const std::vector<uint8_t> frames = FfmpegFrames(file, dir);
    ASSERT_EQ(frames.size() % (size_t(c.Width) * c.Height * 3), 0u);

    TVelbrinIO io(nullptr);
    const bool avi = std::string(c.Extension) == "avi";
    const int32_t count = avi ? io.OpenAVIFile(file) : io.OpenMediaFile(file);
    if (io.AbortRequested && (io.AbortReason().find("plug-in") != std::string::npos ||
                              io.AbortReason().find("GStreamer is not available") != std::string::npos))
        GTEST_SKIP() << "the media framework cannot decode the file: " << io.AbortReason();
    ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
    EXPECT_EQ(count, probe.Frames);
    EXPECT_EQ(VLGetFileFramesCount(file), probe.Frames);
    const auto load = [&](int Index) {
        if (avi)
            io.LoadFromAVI(Index);
        else
            io.LoadFromMediaFile(Index);
    };
    // A frame whose data the cut took away is refused with its reason; ffmpeg shows what it
    // could conceal of it. Forward, then back to frames before those read (in the middle of a
    // group of pictures), each decoded from the key frame before it or from the start.
    const int last = c.CutShare > 0 ? count - 2 : count - 1;
    for (int index : {0, count / 2, last, count / 2 - 1, 1, 2, last - 1}) {
        SCOPED_TRACE(index);
        load(index);
        ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
        const Difference d = Compare(*io.GetVLBitmap(), frames, index, c.Width, c.Height);
        EXPECT_LE(d.Max, c.Tolerance.MaxDiff);
        EXPECT_LE(d.Mean, c.Tolerance.MeanDiff);
        EXPECT_LE(d.LumaMax, c.Tolerance.LumaDiff);
    }
    if (c.CutShare > 0) {
        io.GetVLBitmap()->Allocate(7, 7, vl24RGB);
        load(count - 1);
        EXPECT_TRUE(io.AbortRequested.load());
        EXPECT_NE(io.AbortReason(), "");
        EXPECT_EQ(io.GetVLBitmap()->GetWidth(), 7);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, OthersFiles,
    ::testing::Values(
        OthersCase{"avi_without_index_mpeg4", 64, 48, 30, "", "| -c:v mpeg4 -g 12 -f avi", "avi", 0, kDecoded},
        OthersCase{"avi_without_index_msmpeg4", 64, 48, 30, "", "| -c:v msmpeg4 -g 12 -f avi", "avi", 0, kDecoded},
        OthersCase{"avi_without_index_mjpeg", 64, 48, 30, "", "| -c:v mjpeg -q:v 3 -f avi", "avi", 0, kDecoded},
        // Motion JPEG as most writers make it (4:4:4 from RGB pictures, every component sampled 2 x 2),
        // through the MP4 reader and through the framework's demultiplexer.
        OthersCase{"mov_mjpeg_444", 64, 48, 30, "", "-c:v mjpeg -pix_fmt yuvj444p -q:v 3", "mov", 0, kDecoded},
        OthersCase{"mkv_mjpeg_444", 64, 48, 30, "", "-c:v mjpeg -pix_fmt yuvj444p -q:v 3", "mkv", 0, kDecoded},
        OthersCase{"avi_cut", 64, 48, 30, "", "-c:v mpeg4 -g 12", "avi", 0.6, kDecoded},
        OthersCase{"mp4_sound_longer", 64, 48, 50, kSound, "-c:v libx264 -pix_fmt yuv420p -c:a aac", "mp4", 0,
                   kDecoded},
        OthersCase{"webm_sound_longer", 64, 48, 50, kSound, "-c:v libvpx -c:a libopus", "webm", 0, kDecoded},
        OthersCase{"mpeg_ts", 64, 48, 30, "", "-c:v mpeg2video", "ts", 0, kDecoded},
        OthersCase{"mp4_start_offset", 64, 48, 100, "", "-c:v libx264 -pix_fmt yuv420p -output_ts_offset 1", "mp4", 0,
                   kDecoded},
        OthersCase{"mpeg_ps", 64, 48, 30, "", "-c:v mpeg2video -f mpeg", "mpg", 0, kDecoded},
        OthersCase{"variable_rate", 64, 48, 59, "",
                   "-vf \"setpts='if(lt(N,20),N,20+(N-20)*3)/25/TB'\" -fps_mode vfr -c:v libx264 -pix_fmt yuv420p",
                   "mkv", 0, kDecoded},
        OthersCase{"y800_33x17", 33, 17, 5, "", "-c:v rawvideo -pix_fmt gray", "avi", 0, kExact},
        OthersCase{"i420_33x17", 33, 17, 5, "", "-c:v rawvideo -pix_fmt yuv420p", "avi", 0, kRawOdd},
        OthersCase{"i420_34x18", 34, 18, 5, "", "-c:v rawvideo -pix_fmt yuv420p", "avi", 0, kRawEven},
        OthersCase{"avi_mpeg4_bframes", 64, 48, 45, "", "-c:v mpeg4 -q:v 3 -bf 2 -g 10", "avi", 0, kDecoded},
        OthersCase{"avi_mpeg4_bframes_without_index", 64, 48, 45, "", "-c:v mpeg4 -q:v 3 -bf 2 -g 10", "avi", 0,
                   kDecoded, true},
        OthersCase{"avi_mpeg4_bframes_piped", 64, 48, 45, "", "| -c:v mpeg4 -q:v 3 -bf 2 -g 10 -f avi", "avi", 0,
                   kDecoded},
        OthersCase{"avi_mpeg2_bframes", 64, 48, 40, "", "-c:v mpeg2video -q:v 3 -bf 2 -g 10", "avi", 0, kDecoded},
        OthersCase{"avi_mpeg2_bframes_without_index", 64, 48, 40, "", "-c:v mpeg2video -q:v 3 -bf 2 -g 10", "avi", 0,
                   kDecoded, true},
        OthersCase{"avi_mpeg2_bframes_piped", 64, 48, 40, "", "| -c:v mpeg2video -q:v 3 -bf 2 -g 10 -f avi", "avi", 0,
                   kDecoded},
        OthersCase{"avi_h264_without_index", 64, 48, 45, "", "-c:v libx264 -pix_fmt yuv420p -g 10", "avi", 0, kDecoded,
                   true},
        OthersCase{"avi_h264_cut", 64, 48, 45, "", "-c:v libx264 -pix_fmt yuv420p -g 10", "avi", 0.6, kDecoded},
        OthersCase{"mp4_edit_list", 64, 48, 100, "", "-c:v libx264 -pix_fmt yuv420p -g 50", "mp4", 0, kDecoded, false,
                   "-ss 1.3"}),
    [](const ::testing::TestParamInfo<OthersCase>& i) { return std::string(i.param.Name); });

// --- damaged and cut files ------------------------------------------------------------------------------

// AVI files ffmpeg writes, then damaged or cut as files reach users: one frame chunk overwritten
// with noise or zeros (from its 9th byte, or whole), or emptied (its data turned into a chunk
// readers skip), a frame of each type (key, predicted, bidirectional) in H.264, MPEG-4 Part 2,
// MPEG-2 with three B-frames and motion JPEG; files cut short; an intact H.264 file whose groups
// are open (the frames shown just before each key frame are decoded after it and refer to the
// frames before it). Every frame is read through LoadFromAVI and LoadFromMediaFile (the path of
// the multi-image view), and those around the damage by `qmread frame` too: each is its own
// picture (nearer to ffmpeg's frame at its time than to the frames beside it) or refused with its
// reason, every frame after a refused one keeps its number, the paths agree, and none is refused
// for want of time; the count is ffprobe's, or the frames ffmpeg has no picture for are refused.
enum class Damage { None, Zeros, Noise, Empty };

struct DamagedCase {
    const char* Name;
    int Frames;                  // of the source
    const char* Make;            // ffmpeg's output options
    Damage Kind = Damage::None;  // what is done to one video chunk
    int Chunk = -1;              // >= 0: this chunk (in file order), from its 9th byte
    char Type = 0;               // else the first chunk from the 15th on of this type ('I', 'P' or 'B'), whole
    double CutShare = 0;         // above 0: the file keeps only this share of its bytes
};

void PrintTo(const DamagedCase& C, std::ostream* Os) { *Os << C.Name; }

// The offsets in the AVI file Bytes of its video chunks' headers, in file order.
std::vector<size_t> VideoChunks(const std::vector<uint8_t>& Bytes) {
    std::vector<size_t> chunks;
    const char* movi = "movi";
    const auto list = std::search(Bytes.begin(), Bytes.end(), movi, movi + 4);
    if (list == Bytes.end()) return chunks;
    for (size_t at = size_t(list - Bytes.begin()) + 4; at + 8 <= Bytes.size();) {
        const uint32_t size = VLGetLE32(&Bytes[at + 4]);
        if (std::memcmp(&Bytes[at], "LIST", 4) == 0) {
            at += 12;  // into a "rec " group
            continue;
        }
        if (std::memcmp(&Bytes[at], "idx1", 4) == 0) break;
        if (Bytes[at] == '0' && Bytes[at + 1] == '0' && Bytes[at + 2] == 'd') chunks.push_back(at);
        at += 8 + size + (size & 1);
    }
    return chunks;
}

// Damages video chunk Chunk (in file order) of the AVI file Bytes: its data overwritten from byte
// From with zeros or noise, or emptied (its size and its index entry's made 0, its data left in a
// "JUNK" chunk after it).
bool DamageChunk(std::vector<uint8_t>& Bytes, int Chunk, Damage Kind, size_t From = 8) {
    const std::vector<size_t> chunks = VideoChunks(Bytes);
    if (Chunk < 0 || size_t(Chunk) >= chunks.size()) return false;
    const size_t at = chunks[size_t(Chunk)];
    const uint32_t size = VLGetLE32(&Bytes[at + 4]);
    if (Kind == Damage::Empty) {
        const uint32_t padded = size + (size & 1);
        if (padded < 8) return false;
        VLPutLE32(&Bytes[at + 4], 0);
        std::memcpy(&Bytes[at + 8], "JUNK", 4);
        VLPutLE32(&Bytes[at + 12], padded - 8);
        const char* idx1 = "idx1";
        const auto index = std::find_end(Bytes.begin(), Bytes.end(), idx1, idx1 + 4);
        if (index == Bytes.end()) return true;
        int seen = 0;
        for (size_t e = size_t(index - Bytes.begin()) + 8; e + 16 <= Bytes.size(); e += 16)
            if (Bytes[e] == '0' && Bytes[e + 1] == '0' && Bytes[e + 2] == 'd' && seen++ == Chunk) {
                VLPutLE32(&Bytes[e + 12], 0);
                break;
            }
        return true;
    }
    uint32_t noise = 12345;
    for (size_t k = at + 8 + From; k < std::min<size_t>(at + 8 + size, Bytes.size()); ++k) {
        noise = noise * 1103515245u + 12345u;
        Bytes[k] = Kind == Damage::Zeros ? 0 : uint8_t(noise >> 16);
    }
    return true;
}

// The type of the picture each video packet of File holds ('I', 'P', 'B'), in file order, as ffprobe
// tells them (by the place in the file of the packet each frame was made of).
std::vector<char> PacketTypes(const std::string& File) {
    std::string packets, frames;
    RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 '" + File + "'", &packets);
    RunCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pkt_pos,pict_type -of csv=p=0 '" + File + "'",
               &frames);
    std::vector<long long> positions;
    for (std::istringstream in(packets); in.good();) {
        long long pos = -1;
        std::string line;
        std::getline(in, line);
        if (std::sscanf(line.c_str(), "%lld", &pos) == 1) positions.push_back(pos);
    }
    std::vector<char> types(positions.size(), '?');
    std::istringstream in(frames);
    for (std::string line; std::getline(in, line);) {
        long long pos = -1;
        char type = 0;
        if (std::sscanf(line.c_str(), "%lld,%c", &pos, &type) != 2) continue;
        const auto at = std::find(positions.begin(), positions.end(), pos);
        if (at != positions.end()) types[size_t(at - positions.begin())] = type;
    }
    return types;
}

// The frames a player asks for: all of Count in order, then every Step-th backwards from the last.
std::vector<int> PlayedThenBackwards(int Count, int Step) {
    std::vector<int> order;
    order.reserve(size_t(Count) + size_t(Count / Step) + 1);
    for (int index = 0; index < Count; ++index) order.push_back(index);
    for (int index = Count - 1; index >= 0; index -= Step) order.push_back(index);
    return order;
}

// Every frame ffmpeg decodes at its time, blue-green-red rows top first; a time it has no picture
// for repeats the picture before. ffmpeg times the frames of an AVI file with B-frames by the chunk
// it was given when each came out, so that its first picture comes at the second time: the copy of
// it at the first is left out.
std::vector<uint8_t> FfmpegFramesByTime(const std::string& File, const TempDir& Dir, size_t FrameBytes) {
    const std::string raw = Dir.File("timed.bgr");
    Ffmpeg("-i '" + File + "' -fps_mode cfr -f rawvideo -pix_fmt bgr24 '" + raw + "'");
    std::vector<uint8_t> frames = qmtest::ReadFileBytes(raw);
    while (frames.size() >= 2 * FrameBytes &&
           std::equal(frames.begin(), frames.begin() + FrameBytes, frames.begin() + FrameBytes))
        frames.erase(frames.begin(), frames.begin() + FrameBytes);
    return frames;
}

// Whether frame Index of Frames repeats the one before it (ffmpeg has no picture at its time).
bool Repeated(const std::vector<uint8_t>& Frames, int Index, size_t FrameBytes) {
    return Index > 0 && Frames.size() >= (Index + 1) * FrameBytes &&
           std::equal(Frames.begin() + Index * FrameBytes, Frames.begin() + (Index + 1) * FrameBytes,
                      Frames.begin() + (Index - 1) * FrameBytes);
}

// The frame of Frames (FrameBytes each) from From to To whose samples are nearest to Samples, by
// their mean difference; the frames Skip answers true for are passed over.
template <typename TSkip>
NearestFrame NearestOf(const std::vector<uint8_t>& Samples, const std::vector<uint8_t>& Frames, size_t FrameBytes,
                       int From, int To, TSkip Skip) {
    NearestFrame n;
    for (int k = From; k <= To; ++k) {
        if (Skip(k)) continue;
        double sum = 0;
        for (size_t x = 0; x < FrameBytes; ++x)
            sum += std::abs(int(Samples[x]) - int(Frames[FrameBytes * size_t(k) + x]));
        if (sum / double(FrameBytes) < n.Mean) {
            n.Mean = sum / double(FrameBytes);
            n.At = k;
        }
    }
    return n;
}

// A frame as one path read it: its samples (blue, green, red rows top first), or its refusal.
struct ReadFrame {
    bool Refused = false;
    std::string Reason;
    std::vector<uint8_t> Samples;
};

ReadFrame Take(TVelbrinIO& IO) {
    ReadFrame r;
    r.Refused = IO.AbortRequested;
    r.Reason = IO.AbortReason();
    if (r.Refused) return r;
    TVLBitmap& b = *IO.GetVLBitmap();
    if (b.PixelFormat() != vl24RGB) b.ConvertToPixelFormat(vl24RGB);
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        r.Samples.insert(r.Samples.end(), b.GetScanLine(y), b.GetScanLine(y) + size_t(b.GetWidth()) * 3);
    return r;
}

#ifdef QM_QMREAD
// Frame Index of File as `qmread frame` writes it (its PPM's samples turned to blue, green, red).
ReadFrame QmreadFrame(const std::string& File, int Index, const TempDir& Dir) {
    ReadFrame r;
    const std::string out = Dir.File("qmread.ppm");
    std::remove(out.c_str());
    std::string said;
    const int status = RunCommand(
        std::string(QM_QMREAD) + " frame '" + File + "' " + std::to_string(Index) + " '" + out + "' 2>&1", &said);
    r.Refused = status != 0;
    r.Reason = said;
    if (r.Refused) return r;
    const std::vector<uint8_t> bytes = qmtest::ReadFileBytes(out);
    int w = 0, h = 0, max = 0, used = 0;
    if (std::sscanf(reinterpret_cast<const char*>(bytes.data()), "P6 %d %d %d%n", &w, &h, &max, &used) != 3) {
        r.Refused = true;
        r.Reason = "not a PPM";
        return r;
    }
    const size_t at = size_t(used) + 1, size = size_t(w) * size_t(h) * 3;
    if (bytes.size() < at + size) return r;
    r.Samples.assign(bytes.begin() + long(at), bytes.begin() + long(at + size));
    for (size_t k = 0; k + 2 < r.Samples.size(); k += 3) std::swap(r.Samples[k], r.Samples[k + 2]);
    return r;
}
#endif

// The warning of a frame decoded after a damaged frame it may refer to.
constexpr const char* kWarnedReference = "decoded from a damaged reference frame";

class DamagedFiles : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedFiles, EveryFrameIsItsOwnPictureOrRefusedOnEveryPath) {
    REQUIRE_TOOL("ffmpeg");
    const DamagedCase& c = GetParam();
    constexpr int kW = 96, kH = 64;
    TempDir dir;
    const std::string file = dir.File("x.avi");
    Ffmpeg(WaveSource(kW, kH) + " -frames:v " + std::to_string(c.Frames) + " " + c.Make + " '" + file + "'");
    const std::vector<uint8_t> undamaged = FfmpegFrames(file, dir);
    std::vector<uint8_t> bytes = qmtest::ReadFileBytes(file);
    int damaged = c.Chunk;
    if (c.Type) {
        const std::vector<char> types = PacketTypes(file);
        for (size_t k = 15; k < types.size() && damaged < 0; ++k)
            if (types[k] == c.Type) damaged = int(k);
        ASSERT_GE(damaged, 0) << "no frame of type " << c.Type;
    }
    if (c.Kind != Damage::None) {
        ASSERT_TRUE(DamageChunk(bytes, damaged, c.Kind, c.Type ? 0 : 8));
    }
    if (c.CutShare > 0) bytes.resize(size_t(double(bytes.size()) * c.CutShare));
    qmtest::WriteFileBytes(file, bytes);
    const Probe probe = FfProbe(file);
    ASSERT_GT(probe.Frames, 2);
    const size_t frameBytes = size_t(kW) * kH * 3;
    const std::vector<uint8_t> frames = FfmpegFramesByTime(file, dir, frameBytes);
    const int theirs = int(frames.size() / frameBytes);

    // A frame as a path read it: refused with a reason that names it (never for want of time), or
    // read with the warning of one decoded after a damaged frame it may refer to (the decoder's
    // concealment, which ffmpeg's need not match), or nearest to ffmpeg's frame at its time among
    // the pictures ffmpeg has, or to frame K of the undamaged file (ffmpeg times the pictures of a
    // damaged B-frame file by the chunks it was given when each came out, which a lost chunk shifts).
    const auto check = [&](const ReadFrame& R, int Index, const std::string& Warning = std::string()) {
        if (R.Refused) {
            EXPECT_THAT(R.Reason, testing::HasSubstr("frame " + std::to_string(Index)));
            EXPECT_THAT(R.Reason, testing::Not(testing::HasSubstr("in time")));
            return;
        }
        if (!Warning.empty()) {
            EXPECT_EQ(Warning, kWarnedReference);
            return;
        }
        ASSERT_EQ(R.Samples.size(), frameBytes);
        if (Index >= theirs || Repeated(frames, Index, frameBytes)) return;
        const NearestFrame n =
            NearestOf(R.Samples, frames, frameBytes, std::max(Index - 1, 0), std::min(Index + 1, theirs - 1),
                      [&](int k) { return k != Index && Repeated(frames, k, frameBytes); });
        const int made = int(undamaged.size() / frameBytes);
        const NearestFrame own = Index < made ? NearestOf(R.Samples, undamaged, frameBytes, std::max(Index - 3, 0),
                                                          std::min(Index + 3, made - 1), [](int) { return false; })
                                              : NearestFrame{};
        EXPECT_TRUE(n.At == Index || own.At == Index)
            << "nearest to ffmpeg's frame " << n.At << " (mean difference " << n.Mean << "), to the undamaged file's "
            << own.At << " (" << own.Mean << ")";
    };

    TVelbrinIO io(nullptr);
    const int32_t count = io.OpenAVIFile(file);
    ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
    int refused = 0;
    int refusedShown = 0;  // refused where ffmpeg has a picture of its own
    for (int index = 0; index < count; ++index) {
        SCOPED_TRACE(index);
        io.LoadFromAVI(index);
        const ReadFrame r = Take(io);
        check(r, index, io.LoadWarning());
        refused += r.Refused;
        refusedShown += r.Refused && index < theirs && !Repeated(frames, index, frameBytes);
    }
    RecordProperty("RefusedWhereFfmpegShowsAPicture", refusedShown);
    // The count is ffprobe's, or ffmpeg has no picture for a frame that is refused.
    EXPECT_GE(count, probe.Frames);
    EXPECT_LE(count - refused, probe.Frames);
    // An intact file (its groups open: the frames shown before a key frame refer to those before it)
    // shows every frame.
    const bool intact = c.Kind == Damage::None && c.CutShare == 0;
    if (intact) {
        EXPECT_EQ(refused, 0);
    }
    io.CloseAVIFile();

    // The multi-image view's path numbers the frames as the file does: played in order, then asked
    // for out of order.
    TVelbrinIO media(nullptr);
    ASSERT_EQ(media.OpenMediaFile(file), count);
    const std::vector<int> order = PlayedThenBackwards(count, 7);
    for (const int index : order) {
        SCOPED_TRACE("media file, frame " + std::to_string(index));
        media.LoadFromMediaFile(index);
        const ReadFrame r = Take(media);
        check(r, index, media.LoadWarning());
        if (intact) {
            EXPECT_FALSE(r.Refused) << r.Reason;
        }
    }
#ifdef QM_QMREAD
    // The command-line reader, on the frames around the damage.
    const int around = damaged >= 0 ? damaged : count - 4;
    for (int index = std::max(around - 1, 0); index <= std::min(around + 1, count - 1); ++index) {
        SCOPED_TRACE("qmread, frame " + std::to_string(index));
        const ReadFrame r = QmreadFrame(file, index, dir);
        const bool warnedThere = !r.Refused && r.Reason.find(kWarnedReference) != std::string::npos;
        check(r, index, warnedThere ? kWarnedReference : "");
    }
#endif
}

constexpr const char* kH264 = "-c:v libx264 -pix_fmt yuv420p -bf 2 -g 24";
constexpr const char* kH264Flat = "-c:v libx264 -pix_fmt yuv420p -bf 2 -x264-params b-pyramid=none -g 24";
constexpr const char* kMPEG4 = "-c:v mpeg4 -q:v 3 -bf 2 -g 12";
constexpr const char* kMPEG2 = "-c:v mpeg2video -q:v 3 -bf 3 -g 12";
constexpr const char* kMJPEG = "-c:v mjpeg -q:v 3";

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedFiles,
    ::testing::Values(
        DamagedCase{"mpeg2_bframes_chunk_noise", 50, "-c:v mpeg2video -q:v 3 -bf 2 -g 12", Damage::Noise, 20},
        DamagedCase{"mpeg4_chunk_zeros", 40, "-c:v mpeg4 -q:v 3 -g 12", Damage::Zeros, 15},
        DamagedCase{"h264_chunk_zeros", 40, "-c:v libx264 -pix_fmt yuv420p -g 12", Damage::Zeros, 15},
        DamagedCase{"h264_bframes_cut", 66, "-c:v libx264 -pix_fmt yuv420p -x264-params bframes=3:b-pyramid=normal",
                    Damage::None, -1, 0, 0.45},
        DamagedCase{"mpeg2_bframes_cut", 50, "-c:v mpeg2video -q:v 3 -bf 2 -g 12", Damage::None, -1, 0, 0.5},
        // A chunk of each type zeroed, filled with noise and emptied.
        DamagedCase{"h264_key_zeros", 60, kH264Flat, Damage::Zeros, -1, 'I'},
        DamagedCase{"h264_key_noise", 60, kH264, Damage::Noise, -1, 'I'},
        DamagedCase{"h264_key_empty", 60, kH264, Damage::Empty, -1, 'I'},
        DamagedCase{"h264_p_zeros", 60, kH264Flat, Damage::Zeros, -1, 'P'},
        DamagedCase{"h264_p_noise", 60, kH264, Damage::Noise, -1, 'P'},
        DamagedCase{"h264_p_empty", 60, kH264Flat, Damage::Empty, -1, 'P'},
        DamagedCase{"h264_b_zeros", 60, kH264, Damage::Zeros, -1, 'B'},
        DamagedCase{"h264_b_noise", 60, kH264Flat, Damage::Noise, -1, 'B'},
        DamagedCase{"h264_b_empty", 60, kH264, Damage::Empty, -1, 'B'},
        DamagedCase{"mpeg4_key_zeros", 40, kMPEG4, Damage::Zeros, -1, 'I'},
        DamagedCase{"mpeg4_key_noise", 40, kMPEG4, Damage::Noise, -1, 'I'},
        DamagedCase{"mpeg4_key_empty", 40, kMPEG4, Damage::Empty, -1, 'I'},
        DamagedCase{"mpeg4_p_zeros", 40, kMPEG4, Damage::Zeros, -1, 'P'},
        DamagedCase{"mpeg4_p_noise", 40, kMPEG4, Damage::Noise, -1, 'P'},
        DamagedCase{"mpeg4_p_empty", 40, kMPEG4, Damage::Empty, -1, 'P'},
        DamagedCase{"mpeg4_b_zeros", 40, kMPEG4, Damage::Zeros, -1, 'B'},
        DamagedCase{"mpeg4_b_noise", 40, kMPEG4, Damage::Noise, -1, 'B'},
        DamagedCase{"mpeg4_b_empty", 40, kMPEG4, Damage::Empty, -1, 'B'},
        DamagedCase{"mpeg2_key_zeros", 40, kMPEG2, Damage::Zeros, -1, 'I'},
        DamagedCase{"mpeg2_key_noise", 40, kMPEG2, Damage::Noise, -1, 'I'},
        DamagedCase{"mpeg2_key_empty", 40, kMPEG2, Damage::Empty, -1, 'I'},
        DamagedCase{"mpeg2_p_zeros", 40, kMPEG2, Damage::Zeros, -1, 'P'},
        DamagedCase{"mpeg2_p_noise", 40, kMPEG2, Damage::Noise, -1, 'P'},
        DamagedCase{"mpeg2_p_empty", 40, kMPEG2, Damage::Empty, -1, 'P'},
        DamagedCase{"mpeg2_b_zeros", 40, kMPEG2, Damage::Zeros, -1, 'B'},
        DamagedCase{"mpeg2_b_noise", 40, kMPEG2, Damage::Noise, -1, 'B'},
        DamagedCase{"mpeg2_b_empty", 40, kMPEG2, Damage::Empty, -1, 'B'},
        DamagedCase{"mjpeg_zeros", 30, kMJPEG, Damage::Zeros, -1, 'I'},
        DamagedCase{"mjpeg_noise", 30, kMJPEG, Damage::Noise, -1, 'I'},
        DamagedCase{"mjpeg_empty", 30, kMJPEG, Damage::Empty, -1, 'I'},
        // Cut short, inside a frame.
        DamagedCase{"h264_cut", 60, kH264, Damage::None, -1, 0, 0.7},
        DamagedCase{"mpeg4_cut", 40, kMPEG4, Damage::None, -1, 0, 0.6},
        DamagedCase{"mpeg2_cut", 40, kMPEG2, Damage::None, -1, 0, 0.55},
        DamagedCase{"mjpeg_cut", 30, kMJPEG, Damage::None, -1, 0, 0.5},
        // The first key frame damaged (past its first 8 bytes): the file opens, the frames decoded
        // from it are refused, the rest shown.
        DamagedCase{"h264_first_key_zeros", 60, kH264, Damage::Zeros, 0},
        DamagedCase{"mpeg4_first_key_zeros", 40, kMPEG4, Damage::Zeros, 0},
        DamagedCase{"mpeg2_first_key_zeros", 40, kMPEG2, Damage::Zeros, 0},
        DamagedCase{"h264_open_gop_cut", 60, "-c:v libx264 -pix_fmt yuv420p -bf 3 -g 20 -x264-params open-gop=1",
                    Damage::None, -1, 0, 0.7},
        // Intact, its groups open.
        DamagedCase{"h264_open_gop", 80, "-c:v libx264 -pix_fmt yuv420p -bf 3 -g 20 -x264-params open-gop=1"}),
    [](const ::testing::TestParamInfo<DamagedCase>& i) { return std::string(i.param.Name); });

// --- frames placed by the order they are shown ----------------------------------------------------

// AVI files ffmpeg writes with three B-frames (their groups' frames shown in another order than
// the file holds them), then damaged: a chunk of each picture type emptied, the file cut short
// inside a frame, or cut inside its index ("idx1") with every frame's data whole. Every frame on
// every path is the picture ffmpeg decodes as frame K of the undamaged file (nearer to it than to
// the three frames on either side), or refused with a reason that names it, or read with the
// warning of a frame decoded after a damaged frame it may refer to: never another frame's
// picture. The count is ffprobe's (frames ffmpeg has no picture for are refused); a cut index
// loses no frame.
struct ShownOrderCase {
    const char* Name;
    int Frames;
    const char* Make;
    char EmptyType = 0;     // the first chunk from the 15th on of this type ('I', 'P', 'B') emptied
    double CutShare = 0;    // above 0: the file keeps only this share of its bytes
    bool CutIndex = false;  // the file ends half way through its index
    int EmptyChunk = -1;    // at or above 0: this chunk emptied
};

void PrintTo(const ShownOrderCase& C, std::ostream* Os) { *Os << C.Name; }

class ShownOrder : public ::testing::TestWithParam<ShownOrderCase> {};

TEST_P(ShownOrder, EveryFrameIsTheUndamagedFilesFrameOrRefusedOrWarned) {
    REQUIRE_TOOL("ffmpeg");
    const ShownOrderCase& c = GetParam();
    constexpr int kW = 96, kH = 64;
    const size_t frameBytes = size_t(kW) * kH * 3;
    TempDir dir;
    const std::string source = dir.File("source.avi"), file = dir.File("x.avi");
    Ffmpeg(WaveSource(kW, kH) + " -frames:v " + std::to_string(c.Frames) + " " + c.Make + " '" + source + "'");
    const std::vector<uint8_t> undamaged = FfmpegFrames(source, dir);
    ASSERT_EQ(undamaged.size(), frameBytes * size_t(c.Frames));
    std::vector<uint8_t> bytes = qmtest::ReadFileBytes(source);
    int damaged = c.EmptyChunk;
    if (damaged >= 0) {
        ASSERT_TRUE(DamageChunk(bytes, damaged, Damage::Empty));
    }
    if (c.EmptyType) {
        const std::vector<char> types = PacketTypes(source);
        for (size_t k = 15; k < types.size() && damaged < 0; ++k)
            if (types[k] == c.EmptyType) damaged = int(k);
        ASSERT_GE(damaged, 0) << "no frame of type " << c.EmptyType;
        ASSERT_TRUE(DamageChunk(bytes, damaged, Damage::Empty));
    }
    if (c.CutShare > 0) bytes.resize(size_t(double(bytes.size()) * c.CutShare));
    if (c.CutIndex) {
        const char* idx1 = "idx1";
        const auto index = std::find_end(bytes.begin(), bytes.end(), idx1, idx1 + 4);
        ASSERT_NE(index, bytes.end());
        bytes.resize(size_t(index - bytes.begin()) + (bytes.end() - index) / 2);
    }
    qmtest::WriteFileBytes(file, bytes);
    const Probe probe = FfProbe(file);
    // The frames that may be refused: where the undamaged file shows the emptied chunk's picture,
    // or the picture of the chunk a cut cuts and of those it takes away.
    const std::vector<int64_t> places = qmtest::FfprobeShownPlaces(source);
    ASSERT_EQ(places.size(), size_t(c.Frames));
    std::set<int> mayRefuse;
    if (damaged >= 0) mayRefuse.insert(int(places[size_t(damaged)]));
    const int kept = int(VideoChunks(bytes).size());
    for (int k = kept - 1; c.CutShare > 0 && k < c.Frames; ++k)
        if (k >= 0) mayRefuse.insert(int(places[size_t(k)]));

    // Frame Index as a path read it, with the warning it was read with.
    const auto check = [&](const ReadFrame& R, const std::string& Warning, int Index) {
        if (R.Refused) {
            EXPECT_THAT(R.Reason, testing::HasSubstr("frame " + std::to_string(Index)));
            EXPECT_THAT(R.Reason, testing::Not(testing::HasSubstr("in time")));
            EXPECT_FALSE(c.CutIndex) << "a frame whose data is whole: " << R.Reason;
            // Where it is shown is never left open: a frame refused is the damaged chunk's, or
            // one the decoder gave no picture for (the framework's decoder leaves out pictures
            // that refer to a lost frame, where ffmpeg conceals them).
            if (!mayRefuse.count(Index)) {
                EXPECT_THAT(R.Reason, testing::HasSubstr("the decoder gave no picture"));
            }
            return;
        }
        if (!Warning.empty()) {
            EXPECT_EQ(Warning, kWarnedReference);
            return;
        }
        ASSERT_EQ(R.Samples.size(), frameBytes);
        const NearestFrame n = NearestOf(R.Samples, undamaged, frameBytes, std::max(Index - 3, 0),
                                         std::min(Index + 3, c.Frames - 1), [](int) { return false; });
        EXPECT_EQ(n.At, Index) << "mean difference " << n.Mean;
    };

    TVelbrinIO io(nullptr);
    const int32_t count = io.OpenAVIFile(file);
    ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
    if (c.CutIndex) {
        EXPECT_EQ(count, c.Frames);
    }
    int refused = 0, warned = 0;
    for (int index = 0; index < count; ++index) {
        SCOPED_TRACE("LoadFromAVI, frame " + std::to_string(index));
        io.LoadFromAVI(index);
        const ReadFrame r = Take(io);
        check(r, io.LoadWarning(), index);
        if (damaged >= 0 && index == places[size_t(damaged)]) {
            // The emptied chunk's own frame, refused with its reason.
            EXPECT_TRUE(r.Refused);
            EXPECT_THAT(r.Reason, testing::HasSubstr("its chunk holds no data"));
        }
        refused += r.Refused;
        warned += !r.Refused && !io.LoadWarning().empty();
    }
    RecordProperty("Refused", refused);
    RecordProperty("Warned", warned);
    EXPECT_GE(count, probe.Frames);
    EXPECT_LE(count - refused, probe.Frames);
    io.CloseAVIFile();

    // The multi-image view's path, played in order and then asked for backwards.
    TVelbrinIO media(nullptr);
    ASSERT_EQ(media.OpenMediaFile(file), count);
    const std::vector<int> order = PlayedThenBackwards(count, 5);
    for (const int index : order) {
        SCOPED_TRACE("LoadFromMediaFile, frame " + std::to_string(index));
        media.LoadFromMediaFile(index);
        check(Take(media), media.LoadWarning(), index);
    }
#ifdef QM_QMREAD
    // The command-line reader, each frame in a process of its own, around the damage.
    const int around = damaged >= 0 ? damaged : count - 4;
    for (int index = std::max(around - 2, 0); index <= std::min(around + 2, count - 1); ++index) {
        SCOPED_TRACE("qmread, frame " + std::to_string(index));
        const ReadFrame r = QmreadFrame(file, index, dir);
        const bool warnedThere = !r.Refused && r.Reason.find(kWarnedReference) != std::string::npos;
        check(r, warnedThere ? kWarnedReference : "", index);
    }
#endif
}

constexpr const char* kMPEG2Open = "-c:v mpeg2video -q:v 3 -bf 3 -g 12 -flags -cgop";
constexpr const char* kHEVC = "-c:v libx265 -pix_fmt yuv420p -x265-params log-level=error:keyint=20:min-keyint=20";
constexpr const char* kH264Pyramid =
    "-c:v libx264 -pix_fmt yuv420p -bf 3 -x264-params b-pyramid=normal:b-adapt=0:keyint=20:min-keyint=20:scenecut=0";

INSTANTIATE_TEST_SUITE_P(
    Damage, ShownOrder,
    ::testing::Values(ShownOrderCase{"h264_pyramid_empty_key", 60, kH264Pyramid, 'I'},
                      ShownOrderCase{"h264_pyramid_empty_p", 60, kH264Pyramid, 'P'},
                      ShownOrderCase{"h264_pyramid_empty_b", 60, kH264Pyramid, 'B'},
                      ShownOrderCase{"mpeg4_bf3_empty_b", 40, "-c:v mpeg4 -q:v 3 -bf 3 -g 12", 'B'},
                      ShownOrderCase{"mpeg2_open_groups_cut", 64, "-c:v mpeg2video -q:v 3 -bf 3 -g 12 -flags -cgop", 0,
                                     0.67},
                      ShownOrderCase{"mpeg4_bf3_cut", 40, "-c:v mpeg4 -q:v 3 -bf 3 -g 12", 0, 0.6},
                      ShownOrderCase{"h264_pyramid_cut", 60, kH264Pyramid, 0, 0.6},
                      ShownOrderCase{"h264_pyramid_index_cut", 62, kH264Pyramid, 0, 0, true},
                      // x264's own group length: chunk 37 emptied.
                      ShownOrderCase{"h264_pyramid_empty_chunk_37", 60,
                                     "-c:v libx264 -pix_fmt yuv420p -bf 3 -x264-params "
                                     "b-pyramid=normal",
                                     0, 0, false, 37},
                      ShownOrderCase{"mpeg2_open_groups_empty_key", 64, kMPEG2Open, 'I'},
                      ShownOrderCase{"mpeg2_open_groups_empty_p", 64, kMPEG2Open, 'P'},
                      ShownOrderCase{"mpeg2_open_groups_empty_b", 64, kMPEG2Open, 'B'},
                      ShownOrderCase{"mpeg4_bf3_empty_p", 40, "-c:v mpeg4 -q:v 3 -bf 3 -g 12", 'P'}),
    [](const ::testing::TestParamInfo<ShownOrderCase>& i) { return std::string(i.param.Name); });

// --- key frames of files without an index ---------------------------------------------------------

// AVI files ffmpeg writes with B-frames (whose groups are open: the B-frames after a key frame refer
// to the frames before it), then with their index hidden or lost to a cut. Without an index the key
// frames are told from the frames' own bytes: they are those ffprobe marks in the indexed original,
// and every frame reached from one, forward and back (the frames shown before a key frame among
// them), is ffmpeg's picture of that frame.
struct KeyFramesCase {
    const char* Name;
    const char* Make;     // ffmpeg's output options
    double CutShare = 0;  // above 0: the file keeps only this share of its bytes; else "idx1" is hidden
};

void PrintTo(const KeyFramesCase& C, std::ostream* Os) { *Os << C.Name; }

// The key flags of the video packets ffprobe lists in File (an empty chunk lists none).
std::vector<bool> FfprobeKeyFlags(const std::string& File) {
    std::string out;
    RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" + File + "'", &out);
    std::vector<bool> keys;
    for (size_t at = 0; at < out.size();) {
        const size_t end = std::min(out.find('\n', at), out.size());
        if (end > at) keys.push_back(out[at] == 'K');
        at = end + 1;
    }
    return keys;
}

class KeyFramesWithoutIndex : public ::testing::TestWithParam<KeyFramesCase> {};

TEST_P(KeyFramesWithoutIndex, AreFfprobesAndFramesReachedFromThemAreFfmpegs) {
    REQUIRE_TOOL("ffmpeg");
    const KeyFramesCase& c = GetParam();
    constexpr int kW = 64, kH = 48, kFrames = 80;
    TempDir dir;
    const std::string original = dir.File("indexed.avi"), file = dir.File("x.avi");
    Ffmpeg(WaveSource(kW, kH) + " -frames:v " + std::to_string(kFrames) + " " + c.Make + " '" + original + "'");
    const std::vector<bool> theirKeys = FfprobeKeyFlags(original);
    ASSERT_EQ(theirKeys.size(), size_t(kFrames));
    ASSERT_GT(std::count(theirKeys.begin(), theirKeys.end(), true), 2);
    const std::vector<uint8_t> frames = FfmpegFrames(original, dir);
    ASSERT_EQ(frames.size(), size_t(kW) * kH * 3 * kFrames);
    std::vector<uint8_t> bytes = qmtest::ReadFileBytes(original);
    if (c.CutShare > 0) {
        bytes.resize(size_t(double(bytes.size()) * c.CutShare));
    } else {
        const char* index = "idx1";
        const auto at = std::find_end(bytes.begin(), bytes.end(), index, index + 4);
        ASSERT_NE(at, bytes.end());
        std::memcpy(&*at, "JUNK", 4);
    }
    qmtest::WriteFileBytes(file, bytes);

    // The key frames the walk tells, beside ffprobe's flags on the indexed original.
    TVLAVIReader reader(std::make_unique<plat::TFileStream>(file, plat::fmOpenRead));
    ASSERT_FALSE(reader.HasIndex());
    const int32_t count = int32_t(reader.FramesFound());
    ASSERT_GT(count, kFrames / 2);
    ASSERT_LE(count, kFrames);
    std::vector<int> keys;
    for (int32_t k = 0; k < count; ++k) {
        if (reader.IsCutFrame(uint32_t(k))) continue;
        EXPECT_EQ(reader.IsKeyFrame(uint32_t(k)), theirKeys[size_t(k)]) << "frame " << k;
        if (reader.IsKeyFrame(uint32_t(k))) keys.push_back(k);
    }
    ASSERT_GE(keys.size(), 3u);

    TVelbrinIO io(nullptr);
    ASSERT_EQ(io.OpenAVIFile(file), count);
    if (io.AbortRequested && (io.AbortReason().find("plug-in") != std::string::npos ||
                              io.AbortReason().find("GStreamer is not available") != std::string::npos))
        GTEST_SKIP() << "the media framework cannot decode the file: " << io.AbortReason();
    ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
    // A far frame, one step back from it, then backwards across a key frame in the middle (the
    // frames shown just before it are decoded after it), then forwards from the start again.
    // The picture of a chunk the cut took part of is refused; shown after the B-frames decoded
    // after it, it may lie up to two frames before its chunk.
    const int last = reader.IsCutFrame(uint32_t(count - 1)) ? count - 4 : count - 1;
    const int middle = keys[keys.size() / 2];
    std::vector<int> order = {last, last - 1};
    for (int k = middle + 2; k >= middle - 3; --k) order.push_back(k);
    order.push_back(1);
    for (int index : order) {
        SCOPED_TRACE(index);
        io.LoadFromAVI(index);
        ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
        const NearestFrame n = NearestBeside(*io.GetVLBitmap(), frames, index, kFrames, kW, kH);
        EXPECT_EQ(n.At, index) << "mean difference " << n.Mean;
        EXPECT_LE(n.Mean, kDecoded.MeanDiff);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, KeyFramesWithoutIndex,
    ::testing::Values(KeyFramesCase{"mpeg4_bframes", "-c:v mpeg4 -q:v 3 -bf 2 -g 12"},
                      KeyFramesCase{"mpeg4_bframes_cut", "-c:v mpeg4 -q:v 3 -bf 2 -g 12", 0.7},
                      KeyFramesCase{"h264_bframes", "-c:v libx264 -pix_fmt yuv420p -bf 2 -g 25"},
                      KeyFramesCase{"h264_bframes_cut", "-c:v libx264 -pix_fmt yuv420p -bf 2 -g 25", 0.8},
                      KeyFramesCase{"h264_bframes_open_gop",
                                    "-c:v libx264 -pix_fmt yuv420p -bf 2 -g 25 -x264-params open-gop=1"},
                      KeyFramesCase{"mpeg2_bframes", "-c:v mpeg2video -q:v 3 -bf 2 -g 12"},
                      KeyFramesCase{"msmpeg4", "-c:v msmpeg4 -q:v 3 -g 12"}),
    [](const ::testing::TestParamInfo<KeyFramesCase>& i) { return std::string(i.param.Name); });

// --- damaged and cut files of the framework's containers -----------------------------------------------

// Files of the containers the media framework demultiplexes (MPEG-TS, Matroska, WebM, Ogg) and of
// FLV (whose tags the library walks itself), written by ffmpeg with B-frames where the codec has
// them, then damaged as files reach users: one video packet's bytes as ffprobe places them (from
// its position, its size) zeroed or filled with noise, an FLV tag's header filled with noise, or
// the file cut short. Every frame is read through LoadFromMediaFile (the multi-image
// view's path), played in order and then asked for out of order, and those around the damage by
// `qmread frame` too: each is ffmpeg's frame of that number in the undamaged file, or refused with
// its reason, or shown with the warning that it was decoded from a damaged reference frame; never
// the picture of another frame. An undamaged file shows every frame, ffprobe's count of them.
struct DamagedMediaCase {
    const char* Name;
    const char* Extension;
    const char* Make;            // ffmpeg's output options
    const char* Encoder;         // the encoder ffmpeg needs for it
    Damage Kind = Damage::None;  // what is done to video packet Packet
    int Packet = -1;
    double CutShare = 0;  // above 0: the file keeps only this share of its bytes
    // The damage starts this many bytes into the packet as ffprobe places it (an FLV packet at its
    // tag's 11-byte header), and covers Length bytes (0: the packet's size).
    int Skip = 0;
    int Length = 0;
    // The packet's coded data alone is damaged: the container's framing around it (a Matroska
    // block's header, the transport stream's packet and PES headers) is left whole.
    bool PayloadOnly = false;
    // The cut falls on the end of a transport packet (a whole number of 188-byte packets), inside
    // the frame being written.
    bool CutOnPacket = false;
    int Width = 96, Height = 64;
    // Frames ShownFrom to ShownTo, whole, are shown on every path (the frames next to the damage).
    int ShownFrom = 0, ShownTo = -1;
    // `qmread frame` reads the frames from two before the damaged packet to this one (-1: to two
    // after it): each alone in its process, which decodes nothing before the key frame it starts at.
    int AloneTo = -1;
    // The frames ShownFrom to ShownTo refer to nothing damaged: they are shown without a warning.
    bool ShownPlain = false;
};

void PrintTo(const DamagedMediaCase& C, std::ostream* Os) { *Os << C.Name; }

// Whether ffmpeg has the encoder Name.
bool FfmpegEncodes(const std::string& Name) {
    std::string out;
    RunCommand("ffmpeg -hide_banner -encoders", &out);
    return out.find(" " + Name + " ") != std::string::npos;
}

// Where ffprobe places each video packet of File: its first byte in the file and its size.
struct PacketPlaces {
    std::vector<long long> Pos, Size;
};
PacketPlaces VideoPackets(const std::string& File) {
    std::string out;
    RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pos,size -of default=nw=1 '" + File + "'",
               &out);
    PacketPlaces p;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("pos=", 0) == 0) p.Pos.push_back(std::atoll(line.c_str() + 4));
        if (line.rfind("size=", 0) == 0) p.Size.push_back(std::atoll(line.c_str() + 5));
    }
    return p;
}

// Overwrites the byte at Bytes[At] with zeros or the next of Noise.
void DamageByte(std::vector<uint8_t>& Bytes, size_t At, Damage Kind, uint32_t& Noise) {
    Noise = Noise * 1103515245u + 12345u;
    Bytes[At] = Kind == Damage::Zeros ? 0 : uint8_t(Noise >> 16);
}

// The offsets in Bytes (a transport stream) of the coded data of the PES packet whose first
// transport packet is at Pos, Size bytes of it: past each transport packet's header and adaptation
// field, and the PES header in the first.
std::vector<size_t> TransportPayload(const std::vector<uint8_t>& Bytes, size_t Pos, size_t Size) {
    std::vector<size_t> at;
    if (Pos + 188 > Bytes.size() || Bytes[Pos] != 0x47) return at;
    const int pid = ((Bytes[Pos + 1] & 0x1f) << 8) | Bytes[Pos + 2];
    for (size_t p = Pos; at.size() < Size && p + 188 <= Bytes.size(); p += 188) {
        if (Bytes[p] != 0x47 || (((Bytes[p + 1] & 0x1f) << 8) | Bytes[p + 2]) != pid) continue;
        size_t from = p + 4 + ((Bytes[p + 3] & 0x20) ? 1 + size_t(Bytes[p + 4]) : 0);
        if (p == Pos) from += 9 + size_t(Bytes[from + 8]);
        for (size_t k = from; k < p + 188 && at.size() < Size; ++k) at.push_back(k);
    }
    return at;
}

// Damages the bytes of video packet Packet of File as ffprobe places them, from its byte Skip
// (Length of them; 0: as many as its size): zeroed or noise. PayloadOnly: its coded data alone (Matroska places a
// packet at its block's track number, 3 bytes before its data; a transport stream at its first transport packet;
// Ogg at the page it begins, whose data it begins when it is the page's first, past the page's header and segment
// table; the page's checksum is left as it was, so that the page fails it, as a damaged page does).
bool DamagePacket(const std::string& File, std::vector<uint8_t>& Bytes, int Packet, Damage Kind, int Skip = 0,
                  int Length = 0, bool PayloadOnly = false) {
    const PacketPlaces p = VideoPackets(File);
    if (Packet < 0 || size_t(Packet) >= std::min(p.Pos.size(), p.Size.size()) || p.Pos[size_t(Packet)] < 0)
        return false;
    const size_t pos = size_t(p.Pos[size_t(Packet)]), size = size_t(p.Size[size_t(Packet)]);
    uint32_t noise = 12345;
    if (PayloadOnly && pos < Bytes.size() && Bytes[pos] == 0x47) {
        const std::vector<size_t> payload = TransportPayload(Bytes, pos, size);
        for (const size_t k : payload) DamageByte(Bytes, k, Kind, noise);
        return payload.size() == size;
    }
    size_t from = pos + size_t(Skip);
    if (PayloadOnly && pos + 27 <= Bytes.size() && std::memcmp(&Bytes[pos], "OggS", 4) == 0) {
        from = pos + 27 + Bytes[pos + 26];
    } else if (PayloadOnly && pos < Bytes.size()) {
        int length = 1;  // of the track number, by its leading zero bits
        while (length < 8 && !(Bytes[pos] & (0x80 >> (length - 1)))) ++length;
        from = pos + size_t(length) + 3;
    }
    const size_t to = std::min(Bytes.size(), from + (Length > 0 ? size_t(Length) : size));
    for (size_t k = from; k < to; ++k) DamageByte(Bytes, k, Kind, noise);
    return true;
}

class DamagedMediaFiles : public ::testing::TestWithParam<DamagedMediaCase> {};

TEST_P(DamagedMediaFiles, EveryFrameIsItsOwnPictureOrRefusedOrWarned) {
    REQUIRE_TOOL("ffmpeg");
    const DamagedMediaCase& c = GetParam();
    if (!FfmpegEncodes(c.Encoder)) GTEST_SKIP() << "ffmpeg has no " << c.Encoder << " encoder";
    const int kW = c.Width, kH = c.Height;
    constexpr int kFrames = 60;
    TempDir dir;
    const std::string whole = dir.File(std::string("whole.") + c.Extension);
    const std::string file = dir.File(std::string("x.") + c.Extension);
    Ffmpeg(WaveSource(kW, kH) + " -frames:v " + std::to_string(kFrames) + " " + c.Make + " '" + whole + "'");
    const Probe undamaged = FfProbe(whole);
    ASSERT_EQ(undamaged.Frames, kFrames);
    const size_t frameBytes = size_t(kW) * kH * 3;
    const std::vector<uint8_t> frames = FfmpegFrames(whole, dir);
    ASSERT_EQ(frames.size(), frameBytes * kFrames);
    std::vector<uint8_t> bytes = qmtest::ReadFileBytes(whole);
    if (c.Kind != Damage::None) {
        ASSERT_TRUE(DamagePacket(whole, bytes, c.Packet, c.Kind, c.Skip, c.Length, c.PayloadOnly));
    }
    if (c.CutShare > 0)
        bytes.resize(size_t(double(bytes.size()) * c.CutShare) / (c.CutOnPacket ? 188 : 1) * (c.CutOnPacket ? 188 : 1));
    qmtest::WriteFileBytes(file, bytes);
    const bool intact = c.Kind == Damage::None && c.CutShare == 0;

    // A frame as a path read it: refused with a reason that names it (never for want of time),
    // shown with the warning, or ffmpeg's frame Index of the undamaged file (nearest to it of the
    // frames beside it, and close to it).
    const auto check = [&](const ReadFrame& R, const std::string& Warning, int Index) {
        if (R.Refused) {
            EXPECT_FALSE(intact) << R.Reason;
            EXPECT_FALSE(Index >= c.ShownFrom && Index <= c.ShownTo) << R.Reason;
            EXPECT_THAT(R.Reason, testing::HasSubstr("frame " + std::to_string(Index)));
            EXPECT_THAT(R.Reason, testing::Not(testing::HasSubstr("in time")));
            return;
        }
        ASSERT_EQ(R.Samples.size(), frameBytes);
        if (!Warning.empty()) {
            EXPECT_FALSE(intact) << Warning;
            EXPECT_FALSE(c.ShownPlain && Index >= c.ShownFrom && Index <= c.ShownTo) << Warning;
            EXPECT_THAT(Warning, testing::HasSubstr("decoded from a damaged reference frame"));
            return;
        }
        double nearest = 1e9, own = 1e9;
        int at = -1;
        for (int k = std::max(Index - 1, 0); k <= std::min(Index + 1, kFrames - 1); ++k) {
            double sum = 0;
            for (size_t x = 0; x < frameBytes; ++x)
                sum += std::abs(int(R.Samples[x]) - int(frames[frameBytes * size_t(k) + x]));
            const double mean = sum / double(frameBytes);
            if (k == Index) own = mean;
            if (mean < nearest) {
                nearest = mean;
                at = k;
            }
        }
        EXPECT_EQ(at, Index) << "mean difference " << nearest;
        EXPECT_LT(own, 4.0) << "a picture unlike the frame's own, without a warning";
    };

    TVelbrinIO media(nullptr);
    const int32_t count = media.OpenMediaFile(file);
    ASSERT_FALSE(media.AbortRequested.load()) << media.AbortReason();
    // The frames the file holds up to its last: all of the undamaged file's unless it was cut.
    if (c.CutShare > 0) {
        EXPECT_LE(count, kFrames);
        EXPECT_GE(count, FfProbe(file).Frames - 1);
    } else {
        EXPECT_EQ(count, kFrames);
    }
    const std::vector<int> order = PlayedThenBackwards(count, 7);
    std::set<int> refused;
    for (const int index : order) {
        SCOPED_TRACE("media file, frame " + std::to_string(index));
        media.LoadFromMediaFile(index);
        const ReadFrame r = Take(media);
        check(r, media.LoadWarning(), index);
        if (r.Refused) refused.insert(index);
    }
    RecordProperty("Refused", int(refused.size()));
    if (!intact) {
        EXPECT_LE(int(refused.size()), count / 3) << "the good frames are shown";
    }
#ifdef QM_QMREAD
    // The command-line reader, on the frames around the damage (to AloneTo) and the first and last of
    // those to be shown.
    const int around = c.Packet >= 0 ? c.Packet : count - 2;
    const int last = c.AloneTo >= 0 ? c.AloneTo : around + 2;
    std::set<int> asked;
    for (int index = std::max(around - 2, 0); index <= std::min(last, count - 1); ++index) asked.insert(index);
    if (c.ShownTo >= 0) asked.insert({c.ShownFrom, c.ShownTo});
    for (const int index : asked) {
        SCOPED_TRACE("qmread, frame " + std::to_string(index));
        ReadFrame r = QmreadFrame(file, index, dir);
        const size_t warned = r.Reason.find("with a warning: ");
        check(r, warned == std::string::npos ? "" : r.Reason.substr(warned), index);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedMediaFiles,
    ::testing::Values(
        DamagedMediaCase{"ts_packet_zeros", "ts", kH264Pyramid, "libx264", Damage::Zeros, 33},
        DamagedMediaCase{"mkv_packet_zeros", "mkv", kH264Pyramid, "libx264", Damage::Zeros, 33},
        DamagedMediaCase{"mkv_packet_noise", "mkv", kH264Pyramid, "libx264", Damage::Noise, 26},
        DamagedMediaCase{"mkv_cut", "mkv", kH264Pyramid, "libx264", Damage::None, -1, 0.6},
        DamagedMediaCase{"ts_cut", "ts", kH264Pyramid, "libx264", Damage::None, -1, 0.6},
        // Cut inside the last key frame's packet.
        DamagedMediaCase{"ts_cut_in_key_frame", "ts", kH264Pyramid, "libx264", Damage::None, -1, 0.7},
        // One packet's coded data damaged from its first byte, the container whole.
        DamagedMediaCase{"ts_payload_zeros", "ts", kH264Pyramid, "libx264", Damage::Zeros, 33, 0, 0, 0, true},
        DamagedMediaCase{"ts_payload_noise", "ts", kH264Pyramid, "libx264", Damage::Noise, 26, 0, 0, 0, true},
        DamagedMediaCase{"mkv_payload_zeros", "mkv", kH264Pyramid, "libx264", Damage::Zeros, 33, 0, 0, 0, true},
        DamagedMediaCase{"mkv_payload_noise", "mkv", kH264Pyramid, "libx264", Damage::Noise, 26, 0, 0, 0, true},
        DamagedMediaCase{"mkv_key_payload_zeros", "mkv", kH264Pyramid, "libx264", Damage::Zeros, 20, 0, 0, 0, true},
        DamagedMediaCase{"webm_payload_noise", "webm", "-c:v libvpx -g 20", "libvpx", Damage::Noise, 25, 0, 0, 0, true},
        DamagedMediaCase{"webm_key_payload_zeros", "webm", "-c:v libvpx -g 20", "libvpx", Damage::Zeros, 20, 0, 0, 0,
                         true},
        DamagedMediaCase{"webm_packet_zeros", "webm", "-c:v libvpx -g 20", "libvpx", Damage::Zeros, 25},
        // VP9, whose frames go from the demultiplexer to the decoder without the parser.
        DamagedMediaCase{"webm_vp9_payload_noise", "webm", "-c:v libvpx-vp9 -g 20", "libvpx-vp9", Damage::Noise, 25, 0,
                         0, 0, true},
        // FLV: a tag's data zeroed or noise (past its 11-byte header), its header noise (the
        // walk finds the next tag), a cut; H.264 with B-frames (composition times) and the
        // FLV variant of H.263, the container's own codec.
        DamagedMediaCase{"flv_tag_zeros", "flv", kH264Pyramid, "libx264", Damage::Zeros, 33, 0, 11},
        DamagedMediaCase{"flv_tag_noise", "flv", kH264Pyramid, "libx264", Damage::Noise, 26, 0, 11},
        DamagedMediaCase{"flv_tag_header_noise", "flv", kH264Pyramid, "libx264", Damage::Noise, 33, 0, 0, 11},
        DamagedMediaCase{"flv_cut", "flv", kH264Pyramid, "libx264", Damage::None, -1, 0.6},
        DamagedMediaCase{"flv1_tag_zeros", "flv", "-c:v flv -q:v 4 -g 12", "flv", Damage::Zeros, 33, 0, 11},
        DamagedMediaCase{"flv1_tag_header_noise", "flv", "-c:v flv -q:v 4 -g 12", "flv", Damage::Noise, 20, 0, 0, 11},
        DamagedMediaCase{"flv1_cut", "flv", "-c:v flv -q:v 4 -g 12", "flv", Damage::None, -1, 0.55},
        // The first tag's data zeroed: the frames keep the numbers their times give them.
        DamagedMediaCase{"flv1_first_tag_zeros", "flv", "-c:v flv -q:v 4 -g 12", "flv", Damage::Zeros, 0, 0, 11},
        DamagedMediaCase{"ogg_theora", "ogg", "-c:v libtheora -q:v 7 -g 20", "libtheora"},
        // The first key frame's data zeroed, its container's framing whole: every frame keeps the
        // number its time from the stream's start gives it, the file opens at the next key frame
        // the decoder can start at, and the frames lost are refused.
        DamagedMediaCase{"mkv_first_key_payload_zeros", "mkv", kH264Pyramid, "libx264", Damage::Zeros, 0, 0, 0, 0,
                         true},
        DamagedMediaCase{"ts_first_key_payload_zeros", "ts", kH264Pyramid, "libx264", Damage::Zeros, 0, 0, 0, 0, true},
        DamagedMediaCase{"flv_first_tag_zeros", "flv", kH264Pyramid, "libx264", Damage::Zeros, 0, 0, 11},
        // A key frame's data zeroed in containers that state when each frame is shown: the intact
        // frames before it are told by their times and shown without a warning (decoded before it).
        DamagedMediaCase{"flv_key_tag_zeros", "flv", kH264Pyramid, "libx264", Damage::Zeros, 20, 0, 11, 0, false, false,
                         96, 64, 14, 19, -1, true},
        DamagedMediaCase{"mp4_key_sample_zeros", "mp4", kH264Pyramid, "libx264", Damage::Zeros, 20, 0, 0, 0, false,
                         false, 96, 64, 14, 19, -1, true},
        // The key frame's data alone (past the tag's headers): the reference frame shown last
        // before it, which the decoder holds back until the next, is shown too.
        DamagedMediaCase{"flv_key_data_zeros", "flv", kH264Pyramid, "libx264", Damage::Zeros, 20, 0, 16, 0, false,
                         false, 96, 64, 14, 19, -1, true},
        // A predicted frame's data (an FLV tag's past its headers) filled with noise: the decoder gives
        // no picture for it, and every frame decoded after it in its group, each asked for alone
        // from the group's key frame, is warned.
        DamagedMediaCase{"mp4_p_sample_noise", "mp4", kH264Pyramid, "libx264", Damage::Noise, 21, 0, 0, 0, false, false,
                         96, 64, 0, -1, 39},
        DamagedMediaCase{"flv_p_tag_noise", "flv", kH264Pyramid, "libx264", Damage::Noise, 21, 0, 16, 0, false, false,
                         96, 64, 0, -1, 39},
        DamagedMediaCase{"avi_p_chunk_noise", "avi", kH264Pyramid, "libx264", Damage::Noise, 21, 0, 0, 0, false, false,
                         96, 64, 0, -1, 39},
        DamagedMediaCase{"webm_first_key_payload_zeros", "webm", "-c:v libvpx -g 20", "libvpx", Damage::Zeros, 0, 0, 0,
                         0, true},
        DamagedMediaCase{"mkv_hevc_first_key_payload_zeros", "mkv", kHEVC, "libx265", Damage::Zeros, 0, 0, 0, 0, true},
        DamagedMediaCase{"ts_hevc_first_key_payload_zeros", "ts", kHEVC, "libx265", Damage::Zeros, 0, 0, 0, 0, true},
        // An Ogg page in the middle lost (filled with noise, its checksum wrong): the frames it
        // held are refused, every later frame is itself or warned.
        DamagedMediaCase{"ogg_page_noise", "ogg", "-c:v libtheora -q:v 7 -g 20", "libtheora", Damage::Noise, 25},
        // Pages of a few frames each: an Ogg page states the time of its last packet only, and
        // the framework's demultiplexer counts the times of the page after the lost one on from
        // before the loss: those frames (28-33, after 21-27 lost with the page) are placed back
        // from the time their page ends with, and shown.
        DamagedMediaCase{"ogg_page_noise_large", "ogg", "-c:v libtheora -q:v 7 -g 20", "libtheora", Damage::Noise, 25,
                         0, 0, 0, false, false, 320, 240, 28, 33},
        // The first key frame lost (VP9 in WebM, its data zeroed; the first Ogg page after the
        // headers, noise or its packet zeroed so that the page fails its checksum): the frames
        // it began are refused, every frame from the next key frame on is itself.
        DamagedMediaCase{"webm_vp9_first_key_payload_zeros", "webm", "-c:v libvpx-vp9 -g 20", "libvpx-vp9",
                         Damage::Zeros, 0, 0, 0, 0, true, false, 96, 64, 20, 59},
        DamagedMediaCase{"ogg_first_page_noise", "ogg", "-c:v libtheora -q:v 7 -g 20", "libtheora", Damage::Noise, 0, 0,
                         0, 0, false, false, 96, 64, 20, 59},
        DamagedMediaCase{"ogg_first_key_payload_zeros", "ogg", "-c:v libtheora -q:v 7 -g 20", "libtheora",
                         Damage::Zeros, 0, 0, 0, 0, true, false, 320, 240, 20, 59},
        // A recording cut on a transport packet's end, inside the frame being written.
        DamagedMediaCase{"ts_cut_on_packet", "ts", kH264Pyramid, "libx264", Damage::None, -1, 0.6, 0, 0, false, true},
        DamagedMediaCase{"ts_cut_on_packet_in_key_frame", "ts", kH264Pyramid, "libx264", Damage::None, -1, 0.7, 0, 0,
                         false, true}),
    [](const ::testing::TestParamInfo<DamagedMediaCase>& i) { return std::string(i.param.Name); });

// --- real layouts, undamaged ---------------------------------------------------------------------

// Undamaged files as writers other than ffmpeg's own defaults lay them out: interlaced camera video
// (H.264 field pictures in a transport stream, two fields a frame); MPEG-4 with packed B-frames in
// AVI (a reference VOP and the first B-VOP after it in one chunk, a placeholder VOP in the next);
// AVI files made by a stream copy of an MP4 file (they state twice the frame rate and write an empty
// chunk beside every picture), with and without B-frames, with units in start codes or in length
// prefixes; H.264 with runs of 8 and 16 B-frames; periodic intra refresh, whose only key frame is
// the first and whose other key frames are recovery points; HEVC under the AVI codes writers give
// it. Every frame through LoadFromAVI (AVI files) and LoadFromMediaFile (forwards, backwards and in
// a shuffled order), and some asked for alone by `qmread frame` (a process each), is ffmpeg's frame
// K of the file: nearer to it than to the frames beside it, and close to it. The count is
// ffprobe's, the frame delay that of the 25 frames a second each shows; nothing is refused and
// nothing is warned.
struct LayoutCase {
    const char* Name;
    const char* Make;       // ffmpeg's output options for the wave source; "" for Fixture
    const char* Extension;  // of the file Make writes
    int Frames = 64;
    const char* Copy = "";        // not empty: ffmpeg's options copying the file into an AVI file
    bool PackBFrames = false;     // the AVI file's MPEG-4 B-frames are then packed
    const char* Fixture = "";     // a file under tests/data instead
    std::vector<int> Alone = {};  // the frames qmread reads (empty: the first two, a middle one, the last)
    const char* Encoder = "libx264";
    // Its pictures repeat in empty packets, which are no frames of their own: each frame is shown on
    // through them, and the frame delay is the stream's duration over its frames.
    bool Repeats = false;
    // The most a frame's mean sample may differ from ffmpeg's picture of it.
    double MeanDiff = kDecoded.MeanDiff;
};

void PrintTo(const LayoutCase& C, std::ostream* Os) { *Os << C.Name; }

// The width and height of the first video stream of File as ffprobe states them.
std::pair<int, int> FfprobeSize(const std::string& File) {
    std::string out;
    RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" + File + "'",
               &out);
    int w = 0, h = 0;
    std::sscanf(out.c_str(), "%d,%d", &w, &h);
    return {w, h};
}

class RealLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(RealLayouts, EveryFrameIsFfmpegsWithoutRefusalOrWarning) {
    REQUIRE_TOOL("ffmpeg");
    const LayoutCase& c = GetParam();
    if (!FfmpegEncodes(c.Encoder)) GTEST_SKIP() << "ffmpeg has no " << c.Encoder << " encoder";
    TempDir dir;
    std::string file = dir.File(std::string("source.") + c.Extension);
    if (*c.Fixture) {
        qmtest::CopyWritable(qmtest::TestDataPath(c.Fixture), file);
    } else {
        Ffmpeg(WaveSource(96, 64) + " -frames:v " + std::to_string(c.Frames) + " " + c.Make + " '" + file + "'");
    }
    if (*c.Copy) {
        const std::string copy = dir.File("copy.avi");
        Ffmpeg("-i '" + file + "' " + c.Copy + " '" + copy + "'");
        file = copy;
    }
    if (c.PackBFrames) {
        const std::string packed = dir.File("packed.avi");
        const std::vector<uint8_t> bytes = qmtest::PackBFrames(qmtest::ReadFileBytes(file));
        ASSERT_FALSE(bytes.empty());
        qmtest::WriteFileBytes(packed, bytes);
        // ffmpeg decodes the packed file to the unpacked one's pictures.
        EXPECT_EQ(FfmpegFrames(packed, dir), FfmpegFrames(file, dir));
        file = packed;
    }
    const Probe probe = FfProbe(file);
    const auto [w, h] = FfprobeSize(file);
    const size_t frameBytes = size_t(w) * size_t(h) * 3;
    const std::vector<uint8_t> frames = FfmpegFrames(file, dir);
    // Every source shows 25 frames a second (the camera's 50 fields), whatever rate its container states.
    int32_t delay = 40;
    ASSERT_GT(probe.Frames, 2);
    if (c.Repeats) {
        std::string out;
        RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'", &out);
        const double duration = std::atof(out.c_str());
        ASSERT_LT(probe.Frames, int(std::lround(duration * 25))) << "no picture repeats in an empty packet";
        delay = int32_t(std::lround(duration * 1000 / probe.Frames));
    }
    ASSERT_EQ(frames.size(), frameBytes * size_t(probe.Frames));

    // Frame Index as a path read it: ffmpeg's frame Index (nearest to it of the frames beside it, and
    // close to it), neither refused nor warned.
    const auto check = [&](const ReadFrame& R, const std::string& Warning, int Index) {
        ASSERT_FALSE(R.Refused) << R.Reason;
        EXPECT_EQ(Warning, "");
        ASSERT_EQ(R.Samples.size(), frameBytes);
        const NearestFrame n = NearestOf(R.Samples, frames, frameBytes, std::max(Index - 1, 0),
                                         std::min(Index + 1, probe.Frames - 1), [](int) { return false; });
        const NearestFrame own = NearestOf(R.Samples, frames, frameBytes, Index, Index, [](int) { return false; });
        // A picture the encoder repeats and refines a little comes out of ffmpeg as frames that
        // are one picture to the eye: nearest to either of them is right.
        const auto first = frames.begin() + std::ptrdiff_t(frameBytes * size_t(Index));
        const NearestFrame same = NearestOf(std::vector<uint8_t>(first, first + std::ptrdiff_t(frameBytes)), frames,
                                            frameBytes, n.At, n.At, [](int) { return false; });
        EXPECT_TRUE(n.At == Index || own.Mean <= n.Mean || same.Mean < 0.5)
            << "nearest to frame " << n.At << " (" << n.Mean << ")";
        EXPECT_LE(own.Mean, c.MeanDiff);
    };

    const bool avi = VLIsAVIFile(file);
    if (avi) {
        TVelbrinIO io(nullptr);
        ASSERT_EQ(io.OpenAVIFile(file), probe.Frames) << io.AbortReason();
        for (int index = 0; index < probe.Frames; ++index) {
            SCOPED_TRACE("LoadFromAVI, frame " + std::to_string(index));
            io.LoadFromAVI(index);
            check(Take(io), io.LoadWarning(), index);
        }
        EXPECT_EQ(io.Params().AVI_FrameDelayTime, delay);
    }
    TVelbrinIO media(nullptr);
    ASSERT_EQ(media.OpenMediaFile(file), probe.Frames) << media.AbortReason();
    std::vector<int> order = PlayedThenBackwards(probe.Frames, 1);
    std::vector<int> shuffled(size_t(probe.Frames));
    for (int k = 0; k < probe.Frames; ++k) shuffled[size_t(k)] = k;
    std::mt19937 random(136);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    order.insert(order.end(), shuffled.begin(), shuffled.end());
    for (const int index : order) {
        SCOPED_TRACE("LoadFromMediaFile, frame " + std::to_string(index));
        media.LoadFromMediaFile(index);
        check(Take(media), media.LoadWarning(), index);
    }
    EXPECT_EQ(media.Params().MEDIAFILE_FrameDelayTime, delay);
#ifdef QM_QMREAD
    std::vector<int> alone = c.Alone;
    if (alone.empty()) alone = {0, 1, probe.Frames / 2, probe.Frames - 1};
    for (const int index : alone) {
        SCOPED_TRACE("qmread, frame " + std::to_string(index));
        const ReadFrame r = QmreadFrame(file, index, dir);
        const size_t warned = r.Reason.find("with a warning: ");
        check(r, warned == std::string::npos ? "" : r.Reason.substr(warned), index);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RealLayouts,
    ::testing::Values(
        LayoutCase{"camera_1080i_field_coded_ts", "", "mts", 0, "", false, "media/camera-1080i-field-coded-h264.mts"},
        LayoutCase{
            "mpeg4_packed_bframes_avi", "-c:v mpeg4 -q:v 3 -bf 2 -vtag XVID", "avi", 64, "", true, "", {}, "mpeg4"},
        LayoutCase{"h264_bframes_mp4_copied_to_avi", "-c:v libx264 -pix_fmt yuv420p -bf 3", "mp4", 64, "-c copy"},
        LayoutCase{"h264_mp4_copied_to_avi", "-c:v libx264 -pix_fmt yuv420p -bf 0", "mp4", 64, "-c copy"},
        LayoutCase{"h264_bframes_mp4_copied_to_avi_annexb", "-c:v libx264 -pix_fmt yuv420p -bf 3", "mp4", 64,
                   "-c copy -bsf:v h264_mp4toannexb"},
        LayoutCase{"h264_8_bframes_avi", "-c:v libx264 -pix_fmt yuv420p -x264-params bframes=8:b-adapt=0", "avi"},
        LayoutCase{"h264_16_bframes_avi", "-c:v libx264 -pix_fmt yuv420p -x264-params bframes=16:b-adapt=0", "avi"},
        LayoutCase{"h264_intra_refresh_avi",
                   "-c:v libx264 -pix_fmt yuv420p -x264-params intra-refresh=1:keyint=50",
                   "avi",
                   200,
                   "",
                   false,
                   "",
                   {99, 100, 150, 175, 199}},
        LayoutCase{"hevc_avi_fourcc_HEVC",
                   "-c:v libx265 -x265-params log-level=none -vtag HEVC",
                   "avi",
                   64,
                   "",
                   false,
                   "",
                   {},
                   "libx265"},
        LayoutCase{"hevc_avi_fourcc_hev1",
                   "-c:v libx265 -x265-params log-level=none -vtag hev1",
                   "avi",
                   64,
                   "",
                   false,
                   "",
                   {},
                   "libx265"},
        // Theora writes a picture equal to the one before as an empty packet: every third picture of
        // the source kept and repeated at 25 frames a second (the encoder refines some repeats). The
        // framework turns Theora's colours into samples a little unlike ffmpeg (a mean of 2.6 on
        // every frame of a Theora file of this source without repeats).
        LayoutCase{"theora_pictures_repeated_in_empty_packets_ogg",
                   "-vf \"select='not(mod(n\\,3))',fps=25\" -c:v libtheora -q:v 7 -g 20",
                   "ogg",
                   64,
                   "",
                   false,
                   "",
                   {},
                   "libtheora",
                   true,
                   4.0}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.Name); });

// --- MP4 files read through their sample table -------------------------------------------------------

// MP4 and QuickTime files ffmpeg writes, some of them cut by a stream copy (an edit list that shows
// the frames from the cut on, the file starting at the key frame before it): a long group of
// pictures with the cut far from its key frame, B-frames whose first ones refer to frames the cut
// took away, HEVC, MPEG-2, VP9, AV1, motion JPEG, PNG and QuickTime animation; fragmented movies
// (their samples listed by track runs), cut too; edit lists of several spans, one going back
// (ffmpeg writes none: they are written over the file's). The count is ffprobe's, and every
// frame is its own picture (nearer to ffmpeg's frame K than to the frames beside it) or refused
// with its reason; the frames are read in order, then far ones backwards, each decoded from the
// key frame before it.
//
// H.263 and uncompressed video are left to the media framework's own demultiplexer, which (in 1.22)
// stops before the last frames of a stream copy cut, and shows the frame a cut starts inside of:
// the count is still the file's, the frames are matched to the file's by their times, and the
// frames it does not deliver are refused, saying so.
struct MP4Case {
    const char* Name;
    int Frames;                    // of the source
    const char* Make;              // ffmpeg's output options
    const char* Extension;         // "mp4" or "mov"
    const char* Recut = "";        // not empty: the file is then cut by a stream copy with these input options
    double CutShare = 0;           // above 0: the file then keeps only this share of its bytes
    const char* RecutOutput = "";  // the stream copy's output options beside "-c copy"
    // Not empty: the file's edit list is written over with these spans, "duration:start" each
    // (the duration in the movie's time scale, the start in the track's).
    const char* Edits = "";
    int Width = 96, Height = 64;
    // Not empty: a frame may be refused with this reason (and must then be refused for good).
    const char* Refusal = "";
    // The mean difference from ffmpeg's picture allowed. The framework widens the halved colour
    // planes of 4:2:2 frames its own way (see the tolerances above): a mean of 4.1 for them.
    double MeanDiff = kDecoded.MeanDiff;
};

void PrintTo(const MP4Case& C, std::ostream* Os) { *Os << C.Name; }

// Writes over the edit list of the first track of the MP4 file Bytes, whose movie box must be its
// last box (ffmpeg's layout without "+faststart"): the sizes of the boxes that hold it grow with it
// and no sample moves.
void WriteEditList(std::vector<uint8_t>& Bytes, const std::string& Edits) {
    std::vector<std::pair<uint32_t, int32_t>> spans;
    for (size_t at = 0; at < Edits.size();) {
        const size_t comma = std::min(Edits.find(',', at), Edits.size());
        const std::string one = Edits.substr(at, comma - at);
        spans.push_back({uint32_t(std::stoul(one)), int32_t(std::stol(one.substr(one.find(':') + 1)))});
        at = comma + 1;
    }
    std::vector<size_t> path;  // where moov, trak, edts and elst start
    size_t from = 0, end = Bytes.size();
    for (const char* type : {"moov", "trak", "edts", "elst"}) {
        size_t at = from;
        while (at + 8 <= end && std::memcmp(&Bytes[at + 4], type, 4) != 0) at += VLGetBE32(&Bytes[at]);
        ASSERT_LE(at + 8, end) << "no " << type;
        path.push_back(at);
        from = at + 8;
        end = at + VLGetBE32(&Bytes[at]);
    }
    ASSERT_EQ(path[0] + VLGetBE32(&Bytes[path[0]]), Bytes.size()) << "the movie box is not the file's last";
    std::vector<uint8_t> elst(16 + 12 * spans.size(), 0);
    VLPutBE32(&elst[0], uint32_t(elst.size()));
    std::memcpy(&elst[4], "elst", 4);
    VLPutBE32(&elst[12], uint32_t(spans.size()));
    for (size_t k = 0; k < spans.size(); ++k) {
        VLPutBE32(&elst[16 + 12 * k], spans[k].first);
        VLPutBE32(&elst[20 + 12 * k], uint32_t(spans[k].second));
        VLPutBE32(&elst[24 + 12 * k], 0x00010000);
    }
    const size_t old = VLGetBE32(&Bytes[path[3]]);
    const uint32_t grown = uint32_t(elst.size() - old);
    for (size_t k = 0; k < 3; ++k) VLPutBE32(&Bytes[path[k]], VLGetBE32(&Bytes[path[k]]) + grown);
    Bytes.erase(Bytes.begin() + std::ptrdiff_t(path[3]), Bytes.begin() + std::ptrdiff_t(path[3] + old));
    Bytes.insert(Bytes.begin() + std::ptrdiff_t(path[3]), elst.begin(), elst.end());
}

class MP4Files : public ::testing::TestWithParam<MP4Case> {};

TEST_P(MP4Files, CountIsFfprobesAndEveryFrameIsFfmpegs) {
    REQUIRE_TOOL("ffmpeg");
    const MP4Case& c = GetParam();
    const int kW = c.Width, kH = c.Height;
    TempDir dir;
    const std::string file = dir.File(std::string("x.") + c.Extension);
    const std::string made = *c.Recut ? dir.File(std::string("whole.") + c.Extension) : file;
    Ffmpeg(WaveSource(kW, kH) + " -frames:v " + std::to_string(c.Frames) + " " + c.Make + " '" + made + "'");
    if (*c.Recut) Ffmpeg(std::string(c.Recut) + " -i '" + made + "' -c copy " + c.RecutOutput + " '" + file + "'");
    if (c.CutShare > 0 || *c.Edits) {
        std::vector<uint8_t> bytes = qmtest::ReadFileBytes(file);
        if (c.CutShare > 0) bytes.resize(size_t(double(bytes.size()) * c.CutShare));
        if (*c.Edits) {
            WriteEditList(bytes, c.Edits);
            if (HasFatalFailure()) return;
        }
        qmtest::WriteFileBytes(file, bytes);
    }
    const Probe probe = FfProbe(file);
    ASSERT_GT(probe.Frames, 2);
    const size_t frameBytes = size_t(kW) * kH * 3;
    const std::vector<uint8_t> frames = FfmpegFrames(file, dir);
    ASSERT_EQ(frames.size(), frameBytes * size_t(probe.Frames));

    TVelbrinIO io(nullptr);
    const int32_t count = io.OpenMediaFile(file);
    if (io.AbortRequested && io.AbortReason().find("plug-in") != std::string::npos)
        GTEST_SKIP() << "the media framework cannot decode the file: " << io.AbortReason();
    ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
    // A file cut short counts the frames its sample table lists; those whose data the cut took
    // are refused, saying so.
    if (c.CutShare == 0) {
        EXPECT_EQ(count, probe.Frames);
    }
    EXPECT_EQ(VLGetFileFramesCount(file), count);
    std::vector<int> order(size_t(std::max(count, 0)));
    for (int k = 0; k < count; ++k) order[size_t(k)] = k;
    for (int k : {count - 1, count / 2, 3, count - 2, 0, count / 3}) order.push_back(k);
    int refused = 0;
    std::vector<bool> refusedOnce(order.size(), false);
    for (size_t n = 0; n < order.size(); ++n) {
        const int index = order[n];
        SCOPED_TRACE(index);
        io.LoadFromMediaFile(index);
        if (io.AbortRequested) {
            EXPECT_THAT(io.AbortReason(), testing::HasSubstr("frame " + std::to_string(index)));
            if (*c.Refusal) {
                EXPECT_THAT(io.AbortReason(), testing::HasSubstr(c.Refusal));
            } else if (c.CutShare == 0) {
                ADD_FAILURE() << "refused: " << io.AbortReason();
            }
            if (n < size_t(count)) {
                ++refused;
                refusedOnce[size_t(index)] = true;
            }
            continue;
        }
        ASSERT_LT(index, probe.Frames) << "a picture for a frame ffmpeg has none for";
        EXPECT_FALSE(refusedOnce[size_t(index)]) << "a frame refused, then shown";
        const NearestFrame nearest = NearestBeside(*io.GetVLBitmap(), frames, index, probe.Frames, kW, kH);
        EXPECT_EQ(nearest.At, index) << "mean difference " << nearest.Mean;
        EXPECT_LE(nearest.Mean, c.MeanDiff);
    }
    EXPECT_GE(count, probe.Frames);
    EXPECT_LE(count - refused, probe.Frames);
    io.LoadFromMediaFile(count);
    EXPECT_TRUE(io.AbortRequested.load());
}

// Spans of the 25-frame-per-second files below: their movies count 1000 units a second, their
// tracks 12800 (512 a frame), and x264's B-frames show each frame two frames after it is decoded.
constexpr const char* kTwoSpans = "800:6144,800:31744";                     // frames 10-29, then 60-79
constexpr const char* kThreeSpansOneBack = "600:26624,600:3584,400:45824";  // 50-64, 5-19, 86-95

INSTANTIATE_TEST_SUITE_P(
    Cuts, MP4Files,
    ::testing::Values(
        MP4Case{"mpeg4_bframes_cut", 100, "-c:v mpeg4 -q:v 3 -bf 2 -g 12", "mp4", "-ss 1.1"},
        MP4Case{"h264_long_gop_cut", 100, "-c:v libx264 -pix_fmt yuv420p -g 40", "mp4", "-ss 1.3"},
        MP4Case{"h264_bframes_pyramid_cut", 100,
                "-c:v libx264 -pix_fmt yuv420p -g 250 -x264-params bframes=3:b-pyramid=normal", "mp4", "-ss 2.1"},
        MP4Case{"hevc_cut", 80, "-c:v libx265 -pix_fmt yuv420p -g 30 -x265-params log-level=error", "mp4", "-ss 1.3"},
        MP4Case{"h264_uncut", 60, "-c:v libx264 -pix_fmt yuv420p -g 25", "mp4"},
        MP4Case{"mpeg4_mov_uncut", 40, "-c:v mpeg4 -q:v 3 -bf 2 -g 12", "mov"},
        MP4Case{"h264_cut_short", 60, "-c:v libx264 -pix_fmt yuv420p -g 20 -movflags +faststart", "mp4", "", 0.8},
        MP4Case{"mpeg2_mov_cut", 100, "-c:v mpeg2video -q:v 3 -bf 2 -g 12", "mov", "-ss 1.3"},
        MP4Case{"mpeg2_mp4_cut", 100, "-c:v mpeg2video -q:v 3 -bf 2 -g 12", "mp4", "-ss 1.3"},
        MP4Case{"vp9_cut", 100, "-c:v libvpx-vp9 -g 30", "mp4", "-ss 1.3"},
        MP4Case{"av1_uncut", 40, "-c:v libaom-av1 -pix_fmt yuv420p -cpu-used 8 -g 15", "mp4"},
        MP4Case{"mjpeg_mov_uncut", 40, "-c:v mjpeg -pix_fmt yuvj420p -q:v 3", "mov"},
        MP4Case{"mjpeg_mp4_uncut", 40, "-c:v mjpeg -pix_fmt yuvj420p -q:v 3", "mp4"},
        MP4Case{"png_mov_cut", 60, "-c:v png", "mov", "-ss 1.3"},
        MP4Case{"qtrle_mov_cut", 100, "-c:v qtrle", "mov", "-ss 1.3"},
        MP4Case{"h264_fragmented", 100,
                "-c:v libx264 -pix_fmt yuv420p -g 20 -x264-params bframes=2 -movflags frag_keyframe+empty_moov", "mp4"},
        MP4Case{"h264_fragmented_cut", 100, "-c:v libx264 -pix_fmt yuv420p -g 40", "mp4", "-ss 1.3", 0,
                "-movflags frag_keyframe+empty_moov"},
        MP4Case{"h264_fragmented_cut_short", 100,
                "-c:v libx264 -pix_fmt yuv420p -g 20 -movflags frag_keyframe+empty_moov", "mp4", "", 0.8},
        MP4Case{"mjpeg_fragmented_cut", 100, "-c:v mjpeg -pix_fmt yuvj420p -q:v 3", "mov", "-ss 1.28", 0,
                "-movflags frag_keyframe+empty_moov"},
        MP4Case{"h264_two_spans", 100, "-c:v libx264 -pix_fmt yuv420p -g 40", "mp4", "", 0, "", kTwoSpans},
        MP4Case{"h264_three_spans_one_back", 100, "-c:v libx264 -pix_fmt yuv420p -g 40", "mp4", "", 0, "",
                kThreeSpansOneBack},
        MP4Case{"h263_mov_cut_through_the_framework", 100, "-c:v h263 -g 12", "mov", "-ss 1.3", 0, "", "", 128, 96,
                "was not delivered by the media framework"},
        MP4Case{"uyvy_mov_cut_through_the_framework", 100, "-c:v rawvideo -pix_fmt uyvy422", "mov", "-ss 1.3", 0, "",
                "", 96, 64, "was not delivered by the media framework", 6},
        MP4Case{"h263_two_spans_through_the_framework", 100, "-c:v h263 -g 12", "mov", "", 0, "", "600:25600,600:2560",
                128, 96, "was not delivered by the media framework"}),
    [](const ::testing::TestParamInfo<MP4Case>& i) { return std::string(i.param.Name); });

// An MP4 or QuickTime file of each codec the decoder is given sample by sample is decoded in the
// format its sample description states as the library's own reader reads it: the decoder is given
// the name of a file that does not exist, so nothing reads the file a second time for its format.
// Every frame, numbered by the times of its table, is ffmpeg's.
struct OwnFormatCase {
    const char* Name;
    const char* Encoder;      // ffmpeg's; the case is skipped without it
    const char* Make;         // ffmpeg's output options
    const char* Extension;    // "mp4" or "mov"
    const char* Type;         // the sample description's
    int ObjectType = 0;       // of its stream descriptor, for "mp4v"
    bool Configured = false;  // it holds the codec's configuration, as ffprobe states it
};

// The codec configuration ("extradata") of File's first video stream as ffprobe states it.
std::vector<uint8_t> FfprobeExtradata(const std::string& File) {
    std::string out;
    RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=extradata -show_data '" + File + "'", &out);
    // Lines of a hex dump: "00000010: 0001 2008 d48d ...  <text>", 16 bytes in 8 groups.
    std::vector<uint8_t> bytes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 10 || line[8] != ':') continue;
        std::string digits;
        for (const char ch : line.substr(10, 40))
            if (ch != ' ') digits += ch;
        for (size_t k = 0; k + 1 < digits.size(); k += 2)
            bytes.push_back(uint8_t(std::stoul(digits.substr(k, 2), nullptr, 16)));
    }
    return bytes;
}

void PrintTo(const OwnFormatCase& C, std::ostream* Os) { *Os << C.Name; }

class MP4OwnFormat : public ::testing::TestWithParam<OwnFormatCase> {};

TEST_P(MP4OwnFormat, EveryFrameIsFfmpegsWithoutTheFileReadAgain) {
    REQUIRE_TOOL("ffmpeg");
    const OwnFormatCase& c = GetParam();
    if (!FfmpegEncodes(c.Encoder)) GTEST_SKIP() << "ffmpeg has no encoder " << c.Encoder;
    constexpr int kW = 96, kH = 64;
    TempDir dir;
    const std::string file = dir.File(std::string("x.") + c.Extension);
    Ffmpeg(WaveSource(kW, kH) + " -frames:v 30 " + c.Make + " '" + file + "'");
    const Probe probe = FfProbe(file);
    const std::vector<uint8_t> frames = FfmpegFrames(file, dir);
    ASSERT_EQ(frames.size(), size_t(kW) * kH * 3 * size_t(probe.Frames));

    plat::TFileStream stream(file, plat::fmOpenRead);
    TVLMP4Video video;
    std::string why;
    ASSERT_TRUE(VLReadMP4Video(stream, video, why)) << why;
    const plat::TMediaMP4Format format = VLMP4StreamFormat(video);
    EXPECT_EQ(VLMP4TypeText(format.Codec), c.Type);
    EXPECT_EQ(format.Width, kW);
    EXPECT_EQ(format.Height, kH);
    EXPECT_EQ(format.ObjectType, c.ObjectType);
    // (ffprobe states a configuration for MPEG-2 too, taken from the stream: the file holds none.)
    const std::vector<uint8_t> extradata = FfprobeExtradata(file);
    EXPECT_EQ(format.Config, c.Configured ? extradata : std::vector<uint8_t>());
    EXPECT_FALSE(c.Configured && extradata.empty());

    // Every sample is given, each picture placed by the time the table shows it at.
    std::vector<plat::TShownFrames::TChunk> timed;
    std::vector<plat::TMediaChunkDecoder::TChunk> chunks;
    for (const TVLMP4Sample& s : video.Samples) {
        timed.push_back({s.Present, plat::TShownFrames::TLeftOut::Given});
        chunks.push_back({s.Key, false, false});
    }
    std::vector<int64_t> shows;
    for (uint32_t k = 0; k < video.ShownCount; ++k) shows.push_back(video.ShownSample(k));
    const plat::TShownFrames shown(timed, shows);
    ASSERT_EQ(shown.FrameCount(), probe.Frames);
    plat::TMediaChunkDecoder decoder;
    decoder.PlaceBy(shown);
    plat::TMediaChunkDecoder::TStreamFormat stated;
    stated.Container = plat::TMediaChunkDecoder::TContainer::MP4;
    stated.MP4 = format;
    const auto read = [&](int64_t Index, std::vector<uint8_t>& Bytes, std::string& Why) {
        return VLReadMP4Sample(stream, video, uint32_t(Index), Bytes, Why);
    };
    ASSERT_TRUE(decoder.Open(dir.File("absent.mp4"), stated, std::move(chunks), read, why)) << why;
    for (int64_t k = 0; k < shown.FrameCount(); ++k) {
        SCOPED_TRACE(k);
        TVLBitmap picture;
        std::string warning;
        ASSERT_GE(shown.Picture(k), 0) << shown.Refusal(k);
        ASSERT_TRUE(VLReadMediaFrame(decoder, shown.Picture(k), k, picture, why, warning)) << why;
        EXPECT_EQ(warning, "");
        // Nearer to ffmpeg's frame K than to the frames beside it.
        const NearestFrame n = NearestBeside(picture, frames, int(k), probe.Frames, kW, kH);
        EXPECT_EQ(n.At, k) << "mean difference " << n.Mean;
        EXPECT_LE(n.Mean, kDecoded.MeanDiff);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, MP4OwnFormat,
    ::testing::Values(
        OwnFormatCase{"h264_bframes", "libx264", "-c:v libx264 -pix_fmt yuv420p -g 12 -bf 3", "mp4", "avc1", 0, true},
        OwnFormatCase{"hevc_hev1", "libx265", "-c:v libx265 -pix_fmt yuv420p -x265-params log-level=error:keyint=12",
                      "mp4", "hev1", 0, true},
        OwnFormatCase{"hevc_hvc1", "libx265",
                      "-c:v libx265 -pix_fmt yuv420p -x265-params log-level=error:keyint=12 -tag:v hvc1", "mp4", "hvc1",
                      0, true},
        OwnFormatCase{"mpeg4_bframes", "mpeg4", "-c:v mpeg4 -q:v 3 -bf 2 -g 12", "mp4", "mp4v", 0x20, true},
        OwnFormatCase{"mpeg2_in_mp4", "mpeg2video", "-c:v mpeg2video -q:v 3 -bf 2 -g 12", "mp4", "mp4v", 0x61},
        OwnFormatCase{"mpeg2_in_mov", "mpeg2video", "-c:v mpeg2video -q:v 3 -bf 2 -g 12", "mov", "m2v1"},
        OwnFormatCase{"mjpeg_in_mp4", "mjpeg", "-c:v mjpeg -pix_fmt yuvj420p -q:v 3", "mp4", "mp4v", 0x6C},
        OwnFormatCase{"mjpeg_in_mov", "mjpeg", "-c:v mjpeg -pix_fmt yuvj420p -q:v 3", "mov", "jpeg"},
        OwnFormatCase{"png_in_mov", "png", "-c:v png", "mov", "png "},
        OwnFormatCase{"qtrle_in_mov", "qtrle", "-c:v qtrle", "mov", "rle "},
        OwnFormatCase{"vp9", "libvpx-vp9", "-c:v libvpx-vp9 -g 12", "mp4", "vp09"},
        OwnFormatCase{"av1", "libaom-av1", "-c:v libaom-av1 -pix_fmt yuv420p -cpu-used 8 -g 12", "mp4", "av01", 0,
                      true}),
    [](const ::testing::TestParamInfo<OwnFormatCase>& I) { return std::string(I.param.Name); });

QM_THREADED_SUITE(AVIFiles);

TEST(AVIFiles, SixteenBitFramesAreEightBitsThreeSamples) {
    REQUIRE_TOOL("ffmpeg");
    TempDir dir;
    const std::string file = dir.File("x.avi");
    Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10 -frames:v 2 -c:v rawvideo -pix_fmt rgb555le '" + file + "'");
    const std::vector<uint8_t> frames = FfmpegFrames(file, dir);
    TVelbrinIO io(nullptr);
    ASSERT_EQ(io.OpenAVIFile(file), 2);
    io.LoadFromAVI(1);
    ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
    EXPECT_EQ(io.Params().BitsPerSample, 8);
    EXPECT_EQ(io.Params().SamplesPerPixel, 3);
    EXPECT_EQ(io.Params().AVI_FrameDelayTime, 100);
    // Five bits a sample: the widened samples differ from ffmpeg's by its rounding at most.
    EXPECT_LE(Compare(*io.GetVLBitmap(), frames, 1, 64, 48).Max, 7);
}

TEST(MediaFiles, TenSecondsOfFortyMillisecondFramesAndRefusals) {
    REQUIRE_TOOL("ffmpeg");
    TempDir dir;
    const std::string file = dir.File("x.mp4");
    Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25 -t 10 -c:v libx264 -pix_fmt yuv420p '" + file + "'");
    TVelbrinIO io(nullptr);
    ASSERT_EQ(io.OpenMediaFile(file), 250);
    EXPECT_TRUE(io.IsOpenMediaFile());
    EXPECT_EQ(io.Params().Width, 64);
    io.LoadFromMediaFile(249);
    EXPECT_FALSE(io.AbortRequested.load()) << io.AbortReason();
    EXPECT_EQ(io.Params().MEDIAFILE_FrameDelayTime, 40);
    for (int index : {250, -1}) {
        io.GetVLBitmap()->Allocate(7, 7, vl24RGB);
        io.LoadFromMediaFile(index);
        EXPECT_TRUE(io.AbortRequested.load());
        EXPECT_THAT(io.AbortReason(), testing::HasSubstr("out of range"));
        EXPECT_EQ(io.GetVLBitmap()->GetWidth(), 7);
    }
    io.CloseMediaFile();
    EXPECT_FALSE(io.IsOpenMediaFile());
    // Not a media file.
    qmtest::WriteFileBytes(dir.File("text.mp4"), {'n', 'o', ' ', 'v', 'i', 'd', 'e', 'o'});
    EXPECT_EQ(io.OpenMediaFile(dir.File("text.mp4")), 0);
    EXPECT_TRUE(io.AbortRequested.load());
    EXPECT_NE(io.AbortReason(), "");
    EXPECT_EQ(VLGetFileFramesCount(dir.File("text.mp4")), 0);
    // Sound without a picture.
    Ffmpeg("-f lavfi -i sine=duration=1 '" + dir.File("sound.ogg") + "'");
    EXPECT_EQ(io.OpenMediaFile(dir.File("sound.ogg")), 0);
    EXPECT_TRUE(io.AbortRequested.load());
    EXPECT_THAT(io.AbortReason(), testing::HasSubstr("no video"));
}

// A Matroska file longer than the frames walked on opening (its first frames and its last seconds):
// its count is ffprobe's, and a frame between the walked ones, the first after them and the last are
// ffmpeg's frames of those numbers.
TEST(MediaFiles, ALongMatroskaFilesCountAndFramesBetweenTheWalkedOnesAreFfmpegs) {
    REQUIRE_TOOL("ffmpeg");
    TempDir dir;
    const std::string file = dir.File("long.mkv");
    Ffmpeg(
        "-f lavfi -i \"testsrc2=size=32x32:rate=25,hue=h=n*41\" -frames:v 1300 -c:v libx264 -pix_fmt yuv420p "
        "-bf 3 -g 50 '" +
        file + "'");
    const Probe probe = FfProbe(file);
    ASSERT_EQ(probe.Frames, 1300);
    const std::vector<uint8_t> frames = FfmpegFrames(file, dir);
    TVelbrinIO io(nullptr);
    ASSERT_EQ(io.OpenMediaFile(file), 1300);
    for (const int index : {700, 612, 1299, 3}) {
        SCOPED_TRACE(index);
        io.LoadFromMediaFile(index);
        ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
        EXPECT_TRUE(io.LoadWarning().empty()) << io.LoadWarning();
        EXPECT_LE(Compare(*io.GetVLBitmap(), frames, index, 32, 32).Mean, 4.0);
    }
}

// A video whose last frame is stated at 4,000 s, after 49 frames 40 ms apart: the frames keep their
// numbers by time (the last is frame 100,000), each frame of the gap is refused as one the file holds
// no data for, and the pictures are ffmpeg's (the last is decoded from a group that lost the gap's
// frames, and says so). The gap is one entry of the reader's: this reads in a moment, where marking
// its frames one by one took seconds.
TEST(MediaFiles, AGapInTheTimesKeepsTheFramesAfterItAtTheirTimesAndRefusesTheFramesInIt) {
    REQUIRE_TOOL("ffmpeg");
    TempDir dir;
    const std::string file = qmtest::TestDataPath("hostile/mkv/50-frames-last-at-4000-s.mkv");
    const std::vector<uint8_t> frames = FfmpegFrames(file, dir);
    ASSERT_EQ(frames.size(), size_t(50) * 32 * 24 * 3);
    TVelbrinIO io(nullptr);
    ASSERT_EQ(io.OpenMediaFile(file), 100001);
    for (const int index : {100000, 0, 48, 1}) {
        SCOPED_TRACE(index);
        io.LoadFromMediaFile(index);
        ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
        EXPECT_EQ(io.LoadWarning().empty(), index != 100000) << io.LoadWarning();
        EXPECT_LE(Compare(*io.GetVLBitmap(), frames, index == 100000 ? 49 : index, 32, 24).Mean, 4.0);
    }
    for (const int index : {49, 50000, 99999}) {
        io.LoadFromMediaFile(index);
        EXPECT_TRUE(io.AbortRequested.load());
        EXPECT_THAT(io.AbortReason(), testing::HasSubstr("frame " + std::to_string(index) +
                                                         " has no picture: the file holds no data for it"));
    }
}

// --- refusals ------------------------------------------------------------------------------------------

// A 24-bit AVI of Frames 4 x 2 frames written by the component at Rate.
void WriteSmallAVI(const std::string& File, int Frames, int Rate) {
    TVelbrinIO io(nullptr);
    io.Params().Width = 4;
    io.Params().Height = 2;
    io.Params().BitsPerSample = 8;
    io.Params().SamplesPerPixel = 3;
    io.CreateAVIFile(File, Rate, "DIB ");
    io.GetVLBitmap()->Allocate(4, 2, vl24RGB);
    for (int k = 0; k < Frames; ++k) {
        io.GetVLBitmap()->Fill(plat::TColor(0x102030 * (k + 1)));
        io.SaveToAVI();
    }
    io.CloseAVIFile();
}

TEST(AVIFiles, OutOfRangeIndexAndZeroRateLoadNothing) {
    TempDir dir;
    const std::string file = dir.File("x.avi");
    WriteSmallAVI(file, 3, 25);
    TVelbrinIO io(nullptr);
    int finished = 0;
    io.OnFinishWork = [&](plat::TObject*) { ++finished; };
    io.GetVLBitmap()->Allocate(7, 7, vl24RGB);
    ASSERT_EQ(io.OpenAVIFile(file), 3);
    for (int index : {3, -1}) {
        io.LoadFromAVI(index);
        EXPECT_TRUE(io.AbortRequested.load());
        EXPECT_THAT(io.AbortReason(), testing::HasSubstr("out of range"));
        EXPECT_EQ(io.GetVLBitmap()->GetWidth(), 7);
    }
    EXPECT_EQ(finished, 2);
    io.CloseAVIFile();
    io.LoadFromAVI(0);
    EXPECT_TRUE(io.AbortRequested.load());
    EXPECT_EQ(finished, 3);

    // The stream header's rate is the 25 the file was written with; make it 0.
    std::vector<uint8_t> bytes = qmtest::ReadFileBytes(file);
    ASSERT_EQ(bytes[132], 25);
    bytes[132] = 0;
    qmtest::WriteFileBytes(file, bytes);
    ASSERT_EQ(io.OpenAVIFile(file), 3);
    io.LoadFromAVI(0);
    EXPECT_TRUE(io.AbortRequested.load());
    EXPECT_THAT(io.AbortReason(), testing::HasSubstr("no frame rate"));
    EXPECT_EQ(io.GetVLBitmap()->GetWidth(), 7);
}

TEST(AVIFiles, AFrameChunkLargerThanAFrameCanBeIsRefusedNotRead) {
    // A file of several GiB (sparse) whose index gives frame 1 a chunk of 3 GB: reading it would
    // take that much memory. It is refused with the reason; the frames around it still load.
    TempDir dir;
    const std::string file = dir.File("x.avi");
    WriteSmallAVI(file, 3, 25);
    std::vector<uint8_t> bytes = qmtest::ReadFileBytes(file);
    const uint8_t idx1[] = {'i', 'd', 'x', '1'};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(idx1), std::end(idx1));
    ASSERT_NE(at, bytes.end());
    const size_t entry1 = size_t(at - bytes.begin()) + 8 + 16;  // the second entry: id, flags, offset, size
    ASSERT_LE(entry1 + 16, bytes.size());
    VLPutLE32(&bytes[entry1 + 12], 3000000000u);
    qmtest::WriteFileBytes(file, bytes);
    std::filesystem::resize_file(file, uint64_t(3500) << 20);
    TVelbrinIO io(nullptr);
    ASSERT_EQ(io.OpenAVIFile(file), 3);
    io.LoadFromAVI(1);
    EXPECT_TRUE(io.AbortRequested.load());
    EXPECT_THAT(io.AbortReason(), testing::HasSubstr("(3000000000 bytes) is larger than a frame of 4 x 2 can be"));
    for (const int k : {0, 2}) {
        io.LoadFromAVI(k);
        EXPECT_FALSE(io.AbortRequested.load()) << io.AbortReason();
        EXPECT_EQ(io.GetVLBitmap()->GetWidth(), 4);
    }
    io.CloseAVIFile();
}

TEST(AVIFiles, FailedCreationsLeaveNoFile) {
    TempDir dir;
    const std::string file = dir.File("x.avi");
    TVelbrinIO io(nullptr);
    io.Params().Width = 4;
    io.Params().Height = 2;
    // Without a file open for writing.
    io.SaveToAVI();
    EXPECT_TRUE(io.AbortRequested.load());
    // A codec the writer does not have.
    try {
        io.CreateAVIFile(file, 25, "XVID");
        ADD_FAILURE() << "no exception";
    } catch (const plat::EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "unable to create AVI file");
    }
    EXPECT_TRUE(io.AbortRequested.load());
    EXPECT_FALSE(std::filesystem::exists(file));
    // The user cancels the chooser, which offered the writer's codecs.
    std::vector<std::string> offered;
    vlgAVICodecChooser = [&](const std::string&, const std::vector<std::string>& Items) {
        offered = Items;
        return -1;
    };
    io.CreateAVIFile(file, 25, "");
    vlgAVICodecChooser = nullptr;
    // The library's own codecs first, then the media framework's compressors.
    ASSERT_GE(offered.size(), 2u);
    EXPECT_EQ(offered[0], "Full Frames (Uncompressed)");
    EXPECT_EQ(offered[1], "Motion JPEG");
    ASSERT_EQ(offered.size(), VLAVICodecs().size());
    for (size_t k = 2; k < offered.size(); ++k) EXPECT_FALSE(VLAVICodecs()[k].Own) << offered[k];
    EXPECT_TRUE(io.AbortRequested.load());
    EXPECT_FALSE(std::filesystem::exists(file));
    io.SaveToAVI();
    EXPECT_TRUE(io.AbortRequested.load());
    // A folder that does not exist.
    EXPECT_THROW(io.CreateAVIFile(dir.File("none/x.avi"), 25, "MJPG"), plat::EInvalidGraphic);
}

TEST(AVIFiles, LoadFromFileTakesTheFrameOfImageIndex) {
    TempDir dir;
    const std::string file = dir.File("X.AVI");
    WriteSmallAVI(file, 3, 25);
    TVelbrinIO io(nullptr);
    io.Params().ImageIndex = 2;
    io.LoadFromFile(file);
    ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
    EXPECT_EQ(io.Params().FileType, VLFileTypeAVI);
    EXPECT_EQ(io.Params().FileName, file);
    EXPECT_FALSE(io.IsOpenAVI());
    EXPECT_EQ(io.GetVLBitmap()->GetWidth(), 4);
    const TRGB p = reinterpret_cast<const TRGB*>(io.GetVLBitmap()->GetScanLine(0))[0];
    const plat::TColor c = plat::TColor(0x102030 * 3);  // red in the lowest byte
    EXPECT_EQ(p, (TRGB{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}));
}

// A file whose writer stopped after the headers: they state three frames, its data list holds
// none. Every path refuses it with that reason.
TEST(AVIFiles, HeadersWithoutFramesAreRefusedWithTheirReason) {
    TempDir dir;
    const std::string file = dir.File("x.avi");
    WriteSmallAVI(file, 3, 25);
    std::vector<uint8_t> bytes = qmtest::ReadFileBytes(file);
    const char* movi = "movi";
    const auto list = std::search(bytes.begin(), bytes.end(), movi, movi + 4);
    ASSERT_NE(list, bytes.end());
    bytes.resize(size_t(list - bytes.begin()) + 4);
    qmtest::WriteFileBytes(file, bytes);
    TVelbrinIO io(nullptr);
    EXPECT_EQ(io.OpenAVIFile(file), 0);
    EXPECT_TRUE(io.AbortRequested.load());
    EXPECT_THAT(io.AbortReason(), testing::HasSubstr("holds no frame (the header states 3)"));
    TVelbrinIO loader(nullptr);
    loader.LoadFromFile(file);
    EXPECT_TRUE(loader.AbortRequested.load());
    EXPECT_THAT(loader.AbortReason(), testing::HasSubstr("holds no frame"));
    TVelbrinIO media(nullptr);
    EXPECT_EQ(media.OpenMediaFile(file), 0);
    EXPECT_THAT(media.AbortReason(), testing::HasSubstr("holds no frame"));
}

// LoadFromFile reads a video by the container its bytes are, not by its name: an MP4 file named
// ".avi", an AVI file named otherwise.
TEST(AVIFiles, LoadFromFileReadsTheContainerTheBytesName) {
    REQUIRE_TOOL("ffmpeg");
    TempDir dir;
    const std::string mp4 = dir.File("film.avi");
    Ffmpeg(WaveSource(32, 16) + " -frames:v 5 -c:v libx264 -pix_fmt yuv420p -f mp4 '" + mp4 + "'");
    const std::vector<uint8_t> theirs = FfmpegFrames(mp4, dir);
    TVelbrinIO io(nullptr);
    io.Params().ImageIndex = 3;
    io.LoadFromFile(mp4);
    ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
    EXPECT_NE(io.Params().FileType, VLFileTypeAVI);
    ASSERT_EQ(io.GetVLBitmap()->GetWidth(), 32);
    const Difference d = Compare(*io.GetVLBitmap(), theirs, 3, 32, 16);
    EXPECT_LT(d.Mean, 3.0);

    // An FLV file named as an AVI file, with B-frames: read by the walk of its tags.
    const std::string flv = dir.File("clip.avi");
    Ffmpeg(WaveSource(32, 16) + " -frames:v 6 -c:v libx264 -pix_fmt yuv420p -bf 2 -f flv '" + flv + "'");
    const std::vector<uint8_t> flvFrames = FfmpegFrames(flv, dir);
    TVelbrinIO tags(nullptr);
    tags.Params().ImageIndex = 4;
    tags.LoadFromFile(flv);
    ASSERT_FALSE(tags.AbortRequested.load()) << tags.AbortReason();
    ASSERT_EQ(tags.GetVLBitmap()->GetWidth(), 32);
    EXPECT_LT(Compare(*tags.GetVLBitmap(), flvFrames, 4, 32, 16).Mean, 3.0);

    const std::string avi = dir.File("film.vid");
    WriteSmallAVI(avi, 3, 25);
    TVelbrinIO other(nullptr);
    other.Params().ImageIndex = 1;
    other.LoadFromFile(avi);
    ASSERT_FALSE(other.AbortRequested.load()) << other.AbortReason();
    EXPECT_EQ(other.Params().FileType, VLFileTypeAVI);
    EXPECT_EQ(other.GetVLBitmap()->GetWidth(), 4);
}

// One delay per frame: at 24 frames a second the AVI reader's record of a frame and the media
// path's both state 42 ms (41.67 to the nearest).
TEST(AVIFiles, EveryPathStatesTheFrameDelayRoundedAlike) {
    TempDir dir;
    const std::string file = dir.File("x.avi");
    WriteSmallAVI(file, 3, 24);
    TVelbrinIO io(nullptr);
    ASSERT_EQ(io.OpenAVIFile(file), 3);
    io.LoadFromAVI(1);
    ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
    EXPECT_EQ(io.Params().AVI_FrameDelayTime, 42);
    TVelbrinIO media(nullptr);
    ASSERT_EQ(media.OpenMediaFile(file), 3);
    media.LoadFromMediaFile(1);
    ASSERT_FALSE(media.AbortRequested.load()) << media.AbortReason();
    EXPECT_EQ(media.Params().MEDIAFILE_FrameDelayTime, 42);
    EXPECT_EQ(media.Params().AVI_FrameDelayTime, 42);
}

TEST(AVIFiles, AsynchronousLoadFromFileReadsTheFrameBeforeTheFileCloses) {
    TempDir dir;
    const std::string file = dir.File("x.avi");
    WriteSmallAVI(file, 3, 25);
    TVLBitmap target;
    TVelbrinIO io(nullptr);
    io.SetAttachedVLBitmap(&target);
    io.SetAsyncEnabled(true);
    io.Params().ImageIndex = 1;
    io.LoadFromFile(file);
    io.WaitThreads(false);
    EXPECT_FALSE(io.AbortRequested.load()) << io.AbortReason();
    EXPECT_EQ(target.GetWidth(), 4);
    EXPECT_EQ(io.Params().FileType, VLFileTypeAVI);
    EXPECT_FALSE(io.IsOpenAVI());
}

// --- files the component writes ---------------------------------------------------------------------

struct WriteCase {
    const char* Name;
    const char* Codec;
    int Bits;         // 8: palette frames
    double MeanDiff;  // ffmpeg's decode against the picture written, and against ours
};

void PrintTo(const WriteCase& C, std::ostream* Os) { *Os << C.Name; }

class OwnFiles : public ::testing::TestWithParam<WriteCase> {};

TEST_P(OwnFiles, FfmpegReadsWhatWasWritten) {
    REQUIRE_TOOL("ffmpeg");
    const WriteCase& c = GetParam();
    TempDir dir;
    const std::string source = dir.File("src.avi"), file = dir.File("x.avi");
    constexpr int W = 320, H = 240, N = 4;
    Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=15,gblur=sigma=1.5 -frames:v 4 -c:v rawvideo -pix_fmt bgr24 '" +
           source + "'");
    const std::vector<uint8_t> pictures = FfmpegFrames(source, dir);
    ASSERT_EQ(pictures.size(), size_t(W) * H * 3 * N);

    TVelbrinIO io(nullptr);
    io.Params().Width = W;
    io.Params().Height = H;
    io.Params().BitsPerSample = 8;
    io.Params().SamplesPerPixel = c.Bits == 8 ? 1 : 3;
    io.Params().JPEG_Quality = 95;  // the frames' quality
    io.CreateAVIFile(file, 15, c.Codec);
    ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
    std::vector<std::vector<uint8_t>> written;
    for (int k = 0; k < N; ++k) {
        TVLBitmap& b = *io.GetVLBitmap();
        b.Allocate(W, H, vl24RGB);
        for (int y = 0; y < H; ++y)
            std::memcpy(b.GetScanLine(y), pictures.data() + (size_t(k) * H + y) * W * 3, size_t(W) * 3);
        if (c.Bits == 8) {
            // Each frame in colours of its own: a palette of few colours that differ from frame to frame.
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W * 3; ++x) b.GetScanLine(y)[x] = uint8_t((b.GetScanLine(y)[x] & 0xC0) | (k * 16));
        }
        std::vector<uint8_t> rows;
        for (int y = 0; y < H; ++y) rows.insert(rows.end(), b.GetScanLine(y), b.GetScanLine(y) + size_t(W) * 3);
        written.push_back(rows);
        io.SaveToAVI();
        ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
    }
    io.CloseAVIFile();
    ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();

    const Probe probe = FfProbe(file);
    EXPECT_EQ(probe.Frames, N);
    EXPECT_EQ(probe.Rate, "15/1");
    const std::vector<uint8_t> decoded = FfmpegFrames(file, dir);
    TVelbrinIO reader(nullptr);
    ASSERT_EQ(reader.OpenAVIFile(file), N);
    for (int k = 0; k < N; ++k) {
        SCOPED_TRACE(k);
        TVLBitmap expected;
        expected.Allocate(W, H, vl24RGB);
        for (int y = 0; y < H; ++y)
            std::memcpy(expected.GetScanLine(y), written[k].data() + size_t(y) * W * 3, size_t(W) * 3);
        const Difference d = Compare(expected, decoded, k, W, H);
        EXPECT_LE(d.Mean, c.MeanDiff);
        EXPECT_LE(d.Far, c.MeanDiff > 0 ? 0.05 : 0);
        // Our own reading equals ffmpeg's decode.
        reader.LoadFromAVI(k);
        ASSERT_FALSE(reader.AbortRequested.load()) << reader.AbortReason();
        // JPEG decoders differ in how they widen the halved colour planes, which shows at sharp
        // colour edges: a few samples differ much, the picture as a whole little.
        const Difference own = Compare(*reader.GetVLBitmap(), decoded, k, W, H);
        EXPECT_LE(own.Mean, c.MeanDiff);
        EXPECT_LE(own.Far, c.MeanDiff > 0 ? 0.05 : 0);
    }
    EXPECT_EQ(reader.Params().BitsPerSample, 8);
    EXPECT_EQ(reader.Params().SamplesPerPixel, c.Bits == 8 ? 1 : 3);
}

INSTANTIATE_TEST_SUITE_P(Layouts, OwnFiles,
                         ::testing::Values(WriteCase{"palette", "DIB ", 8, 0}, WriteCase{"rgb", "DIB ", 24, 0},
                                           WriteCase{"mjpg", "MJPG", 0, 3.0}),
                         [](const ::testing::TestParamInfo<WriteCase>& i) { return std::string(i.param.Name); });

// --- OpenDML files ------------------------------------------------------------------------------------

// Renames the first chunk Id inside the file's first RIFF form (in lists too) to "JUNK", as a
// writer that did not write it would have left its room. False when there is none.
bool HideChunk(const std::string& File, const char* Id) {
    std::fstream f(File, std::ios::in | std::ios::out | std::ios::binary);
    const auto u32 = [&](uint64_t At) {
        uint8_t b[4] = {};
        f.seekg(std::streamoff(At));
        f.read(reinterpret_cast<char*>(b), 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    };
    const uint32_t want = VLGetLE32(reinterpret_cast<const uint8_t*>(Id));
    const std::function<bool(uint64_t, uint64_t)> walk = [&](uint64_t Pos, uint64_t End) {
        while (Pos + 8 <= End && f) {
            const uint32_t id = u32(Pos), size = u32(Pos + 4);
            if (id == want) {
                f.seekp(std::streamoff(Pos));
                f.write("JUNK", 4);
                return bool(f);
            }
            if (id == VLAVIFourCC("LIST") && u32(Pos + 8) != VLAVIFourCC("movi") && walk(Pos + 12, Pos + 8 + size))
                return true;
            Pos += 8 + uint64_t(size) + (size & 1);
        }
        return false;
    };
    return walk(12, 8 + uint64_t(u32(4)));
}

std::unique_ptr<TVLAVIReader> ReadAVI(const std::string& File) {
    return std::make_unique<TVLAVIReader>(std::make_unique<plat::TFileStream>(File, plat::fmOpenRead));
}

struct PartsCase {
    const char* Name;
    int Bits;  // 8: a colour table of its own for every frame
};

void PrintTo(const PartsCase& C, std::ostream* Os) { *Os << C.Name; }

class OpenDMLParts : public ::testing::TestWithParam<PartsCase> {};

// Parts of 16 KiB instead of 1 GiB: the same layout, a file of a few dozen kilobytes.
TEST_P(OpenDMLParts, AreReadAcrossTheirFormsByFfmpegAndByUs) {
    REQUIRE_TOOL("ffmpeg");
    const PartsCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.File("x.avi");
    constexpr int W = 32, H = 16, N = 40;
    const int rowLen = plat::DibRowLen(W, c.Bits);
    const auto pixels = [&](int K) {  // bottom-up rows, as stored
        std::vector<uint8_t> b(size_t(rowLen) * H);
        for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 3 + size_t(K) * 7);
        return b;
    };
    const auto palette = [](int K) {
        std::vector<plat::TRGBQuad> p(256);
        for (int j = 0; j < 256; ++j) p[size_t(j)] = {uint8_t(j), uint8_t(K * 5), uint8_t(255 - j), 0};
        return p;
    };
    {
        TVLAVIStreamInfo info;
        info.fccHandler = VLAVIFourCC("DIB ");
        info.dwScale = 1;
        info.dwRate = 25;
        TVLAVIWriter writer(file, info, 16 << 10);
        for (int k = 0; k < N; ++k) {
            plat::TBitmapInfo format;
            format.bmiHeader.biWidth = W;
            format.bmiHeader.biHeight = H;
            format.bmiHeader.biBitCount = uint16_t(c.Bits);
            format.bmiHeader.biSizeImage = uint32_t(rowLen * H);
            if (c.Bits == 8) {
                format.bmiHeader.biClrUsed = 256;
                format.bmiColors = palette(k);
            }
            if (k == 0 || c.Bits == 8) writer.SetFormat(format);
            const std::vector<uint8_t> b = pixels(k);
            writer.WriteFrame(b.data(), uint32_t(b.size()), VLAVIIF_KEYFRAME);
        }
        writer.Close();
    }
    // ffmpeg: every frame, in its colours.
    EXPECT_EQ(FfProbe(file).Frames, N);
    const std::vector<uint8_t> decoded = FfmpegFrames(file, dir);
    ASSERT_EQ(decoded.size(), size_t(W) * H * 3 * N);
    for (int k = 0; k < N; ++k) {
        const std::vector<uint8_t> b = pixels(k);
        const std::vector<plat::TRGBQuad> p = palette(k);
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint8_t* ours = b.data() + size_t(H - 1 - y) * rowLen;
                const uint8_t* theirs = decoded.data() + ((size_t(k) * H + y) * W + x) * 3;
                const size_t at = size_t(x) * 3;
                const uint8_t want[3] = {c.Bits == 8 ? p[ours[x]].rgbBlue : ours[at],
                                         c.Bits == 8 ? p[ours[x]].rgbGreen : ours[at + 1],
                                         c.Bits == 8 ? p[ours[x]].rgbRed : ours[at + 2]};
                wrong += std::memcmp(want, theirs, 3) != 0;
            }
        EXPECT_EQ(wrong, 0) << "frame " << k;
    }
    // Ours: through the OpenDML index (a stream with colour tables through its data lists, where
    // the changes are), and through the data lists of every form once the index is gone.
    for (const bool withIndex : {true, false}) {
        SCOPED_TRACE(withIndex ? "with its index" : "without it");
        if (!withIndex) {
            ASSERT_TRUE(HideChunk(file, "indx"));
        }
        std::unique_ptr<TVLAVIReader> reader = ReadAVI(file);
        EXPECT_GT(reader->RiffParts(), 2u);
        EXPECT_EQ(reader->UsesOpenDMLIndex(), withIndex && c.Bits == 24);
        ASSERT_EQ(reader->FramesFound(), uint32_t(N));
        for (int k = 0; k < N; ++k) {
            TVLAVIFrameData frame;
            std::string why;
            ASSERT_TRUE(reader->ReadFrame(uint32_t(k), frame, why)) << why;
            EXPECT_EQ(frame.Bytes, pixels(k)) << "frame " << k;
            if (c.Bits == 8) {
                ASSERT_EQ(frame.Palette.size(), 256u);
                EXPECT_EQ(frame.Palette[7].rgbGreen, uint8_t(k * 5)) << "frame " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, OpenDMLParts, ::testing::Values(PartsCase{"rgb", 24}, PartsCase{"palette", 8}),
                         [](const ::testing::TestParamInfo<PartsCase>& i) { return std::string(i.param.Name); });

// Files past 1 GiB: ours, 1920 x 1080 frames in two RIFF forms, counted by ffprobe and read back;
// then ffmpeg's, read through its OpenDML index alone (its "idx1" hidden) to ffmpeg's frames. Each
// file takes about 1.1 GB of the temporary folder while it exists.
TEST(OpenDMLFiles, PastOneGiBWrittenByUsAndByFfmpeg) {
    REQUIRE_TOOL("ffmpeg");
    constexpr int W = 1920, H = 1080, N = 180;  // 172 frames fill the first form
    const auto colour = [](int K) { return plat::TColor(uint32_t(K) * 0x010305); };
    {
        TempDir dir;
        const std::string file = dir.File("ours.avi");
        TVelbrinIO io(nullptr);
        io.Params().Width = W;
        io.Params().Height = H;
        io.Params().BitsPerSample = 8;
        io.Params().SamplesPerPixel = 3;
        io.CreateAVIFile(file, 25, "DIB ");
        TVLBitmap& b = *io.GetVLBitmap();
        b.Allocate(W, H, vl24RGB);
        for (int k = 0; k < N; ++k) {
            b.Fill(colour(k));
            io.SaveToAVI();
            ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
        }
        io.CloseAVIFile();
        ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
        EXPECT_GT(std::filesystem::file_size(file), uint64_t(1) << 30);
        EXPECT_EQ(FfProbe(file).Frames, N);
        EXPECT_EQ(ReadAVI(file)->RiffParts(), 2u);
        TVelbrinIO reader(nullptr);
        ASSERT_EQ(reader.OpenAVIFile(file), N);
        for (const int k : {0, 171, 172, N - 1}) {
            reader.LoadFromAVI(k);
            ASSERT_FALSE(reader.AbortRequested.load()) << reader.AbortReason();
            const plat::TColor c = colour(k);  // red in the lowest byte
            EXPECT_EQ(reader.GetVLBitmap()->GetPixels_vl24RGB(W - 1, H - 1),
                      (TRGB{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}))
                << "frame " << k;
        }
    }
    TempDir dir;
    const std::string file = dir.File("ffmpeg.avi");
    Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v " + std::to_string(N) +
           " -c:v rawvideo -pix_fmt bgr24 '" + file + "'");
    ASSERT_TRUE(HideChunk(file, "idx1"));
    // Frames of both forms, next to their border too (ffmpeg's first form holds 173).
    const std::vector<int> picked = {0, 100, 172, 173, N - 1};
    const std::string raw = dir.File("picked.bgr");
    Ffmpeg("-i '" + file + "' -vf \"select='eq(n,0)+eq(n,100)+eq(n,172)+eq(n,173)+eq(n,179)'\" -fps_mode passthrough " +
           "-f rawvideo -pix_fmt bgr24 '" + raw + "'");
    const std::vector<uint8_t> frames = qmtest::ReadFileBytes(raw);
    std::unique_ptr<TVLAVIReader> index = ReadAVI(file);
    EXPECT_TRUE(index->UsesOpenDMLIndex());
    EXPECT_EQ(index->RiffParts(), 2u);
    index.reset();
    TVelbrinIO reader(nullptr);
    ASSERT_EQ(reader.OpenAVIFile(file), N);
    for (size_t i = 0; i < picked.size(); ++i) {
        SCOPED_TRACE(picked[i]);
        reader.LoadFromAVI(picked[i]);
        ASSERT_FALSE(reader.AbortRequested.load()) << reader.AbortReason();
        EXPECT_EQ(Compare(*reader.GetVLBitmap(), frames, int(i), W, H).Max, 0);
    }
}

// --- codecs of the media framework ------------------------------------------------------------------

class FrameworkCodecs : public ::testing::TestWithParam<const char*> {};

TEST_P(FrameworkCodecs, WriteFilesFfprobeReads) {
    REQUIRE_TOOL("ffmpeg");
    const std::string code = GetParam();
    const TVLAVICodec* codec = VLFindAVICodec(code);
    if (!codec || codec->Own) GTEST_SKIP() << "no compressor of " << code << " is installed";
    TempDir dir;
    const std::string file = dir.File("x.avi");
    constexpr int W = 160, H = 120, N = 8;
    // Smooth pictures that move from frame to frame, which lossy compressors keep well.
    const auto picture = [&](int K, TVLBitmap& b) {
        b.Allocate(W, H, vl24RGB);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint8_t* p = b.GetScanLine(y) + size_t(x) * 3;
                p[0] = uint8_t(x + K * 4);
                p[1] = uint8_t(y * 2);
                p[2] = uint8_t(255 - x - y / 2);
            }
    };
    TVelbrinIO io(nullptr);
    io.Params().Width = W;
    io.Params().Height = H;
    io.Params().BitsPerSample = 8;
    io.Params().SamplesPerPixel = 3;
    io.CreateAVIFile(file, 15, code);
    ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
    for (int k = 0; k < N; ++k) {
        picture(k, *io.GetVLBitmap());
        io.SaveToAVI();
        ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();
    }
    io.CloseAVIFile();
    ASSERT_FALSE(io.AbortRequested.load()) << io.AbortReason();

    std::string probe;
    RunCommand(
        "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
        "stream=codec_tag_string,nb_read_frames,r_frame_rate -of default=nw=1 '" +
            file + "'",
        &probe);
    EXPECT_THAT(probe, testing::HasSubstr("codec_tag_string=" + code + "\n"));
    EXPECT_THAT(probe, testing::HasSubstr("nb_read_frames=" + std::to_string(N) + "\n"));
    EXPECT_THAT(probe, testing::HasSubstr("r_frame_rate=15/1\n"));
    const std::vector<uint8_t> decoded = FfmpegFrames(file, dir);
    for (int k = 0; k < N; ++k) {
        TVLBitmap expected;
        picture(k, expected);
        EXPECT_LE(Compare(expected, decoded, k, W, H).Mean, 4.0) << "frame " << k;
    }
    // Our reader hands such frames to the media framework.
    TVelbrinIO reader(nullptr);
    EXPECT_EQ(reader.OpenAVIFile(file), N);
}

INSTANTIATE_TEST_SUITE_P(Codes, FrameworkCodecs, ::testing::Values("H264", "VP80", "FMP4"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
}  // namespace velbrin
