// Far and backward frames of a ten-minute 640 x 480 AVI file (15000 frames at 25 per second) whose
// codec only the media framework decodes, next to ffmpeg seeking to the same frame
// (`ffmpeg -ss T -i x.avi -frames:v 1 ...`). Two files, made at start by ffmpeg:
//   ffmpeg -f lavfi -i testsrc=size=640x480:rate=25 -t 600 -c:v mpeg4 -q:v 5 mpeg4.avi   (key frame every 12)
//   ffmpeg -f lavfi -i testsrc=size=640x480:rate=25 -t 600 -c:v libx264 -preset veryfast h264.avi
//     (key frame every 250, B-frames: frame 7500 is one)
//   ffmpeg -f lavfi -i testsrc=size=640x480:rate=25 -t 600 -c:v libx264 -preset veryfast -g 200
//     -force_key_frames 599.72 h264_g200.avi
//     (a key frame every 200, and one 7 frames before the end: frame 14993)
// and a copy of each of the first two without an index (its "idx1" renamed to a chunk readers skip, as a file that
// lost it), whose key frames the reader tells from the frames' own bytes.
// In the process: the file is open and frame 0 read; each iteration reads the far frame, then one
// frame back from it, then frame 7500 (each a jump that decoding on cannot reach cheaply). Every
// frame read is held against ffmpeg's picture of that frame (a mean difference per sample under 2.5).
// As whole processes: `qmread frame FILE 14999 OUT` beside ffmpeg's seek to the same frame; for
// the files without an index, the last frame, one back from it and frame 7500 each so.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/formats/avi/avifile.h"
#include "imaging/io/velbrinio.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int kW = 640, kH = 480, kFrames = 15000;

// ffmpeg's command that writes frame Index of File (25 frames a second) to Out by seeking to it.
std::string SeekCommand(const std::string& File, int Index, const std::string& Out, const char* Format) {
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", Index / 25.0);
    std::string command = "ffmpeg -nostdin -v error -y -ss ";
    command += at;
    command += " -i '";
    command += File;
    command += "' -frames:v 1 ";
    command += Format;
    command += " '";
    command += Out;
    command += "'";
    return command;
}

// Renames the "idx1" chunk of the AVI file Path (one RIFF form) to "JUNK".
bool HideIndex(const std::string& Path) {
    std::fstream f(Path, std::ios::in | std::ios::out | std::ios::binary);
    uint8_t head[12];
    if (!f.read(reinterpret_cast<char*>(head), 12)) return false;
    for (uint64_t pos = 12;;) {
        uint8_t ck[8];
        f.seekg(std::streamoff(pos));
        if (!f.read(reinterpret_cast<char*>(ck), 8)) return false;
        const uint64_t size = uint64_t(ck[4]) | uint64_t(ck[5]) << 8 | uint64_t(ck[6]) << 16 | uint64_t(ck[7]) << 24;
        if (std::memcmp(ck, "idx1", 4) == 0) {
            f.seekp(std::streamoff(pos));
            return bool(f.write("JUNK", 4).flush());
        }
        pos += 8 + size + (size & 1);
    }
}

struct BenchFiles {
    qmbench::TempFolder Dir{"aviseek_bench"};
    std::map<std::string, std::string> Files;
    std::map<std::string, bool> Ok;

    // The file of Codec ("mpeg4" or "h264"), or with "_noindex" after it, its copy without an index.
    const std::string& Get(const std::string& Codec) {
        if (Files.count(Codec)) return Files[Codec];
        const size_t suffix = Codec.find("_noindex");
        if (suffix != std::string::npos) {
            const std::string base = Codec.substr(0, suffix);
            const std::string& from = Get(base);
            const std::string file = (Dir.Path() / (Codec + ".avi")).string();
            std::error_code e;
            Ok[Codec] = Ok[base] && std::filesystem::copy_file(from, file, e) && HideIndex(file);
            return Files[Codec] = file;
        }
        const std::string file = (Dir.Path() / (Codec + ".avi")).string();
        const std::string options = Codec == "mpeg4" ? "-c:v mpeg4 -q:v 5"
                                    : Codec == "h264_g200"
                                        ? "-c:v libx264 -preset veryfast -g 200 -force_key_frames 599.72"
                                        : "-c:v libx264 -preset veryfast";
        const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x480:rate=25 -t 600 " +
                                    options + " '" + file + "'";
        Ok[Codec] = std::system(command.c_str()) == 0;
        return Files[Codec] = file;
    }

    // ffmpeg's pictures of frames 7500, 14998 and 14999 (in that order) as it numbers the frames it
    // decodes (`-vf select=eq(n\\,K)`), blue-green-red rows top first: its seek to a frame's time
    // in an AVI file with B-frames gives the frame before it (it times the frames of such a file by
    // their decoding order, one frame late).
    std::vector<uint8_t> Theirs(const std::string& File) const {
        const std::string out = (Dir.Path() / "theirs.bgr").string();
        const std::string command = "ffmpeg -nostdin -v error -y -i '" + File +
                                    "' -vf \"select=eq(n\\,7500)+eq(n\\,14998)+eq(n\\,14999)\" "
                                    "-fps_mode passthrough -f rawvideo -pix_fmt bgr24 '" +
                                    out + "'";
        if (std::system(command.c_str()) != 0) return {};
        std::ifstream in(out, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
};

BenchFiles& Files() {
    static BenchFiles f;
    return f;
}

// The mean difference per sample of the working picture from picture Index of Theirs.
double MeanDifference(velbrin::TVLBitmap& Bitmap, const std::vector<uint8_t>& Theirs, int Index) {
    const size_t frame = size_t(kW) * kH * 3;
    if (Bitmap.GetWidth() != kW || Bitmap.GetHeight() != kH || Theirs.size() < frame * (Index + 1)) return 256;
    double sum = 0;
    for (int y = 0; y < kH; ++y) {
        const uint8_t* ours = Bitmap.GetScanLine(y);
        const uint8_t* theirs = Theirs.data() + frame * Index + size_t(y) * kW * 3;
        for (int x = 0; x < kW * 3; ++x) sum += std::abs(int(ours[x]) - int(theirs[x]));
    }
    return sum / (double(kW) * kH * 3);
}

void BM_FarAndBackwardFrames(benchmark::State& State, const std::string& Codec) {
    const std::string& file = Files().Get(Codec);
    if (!Files().Ok[Codec]) return State.SkipWithError("could not make the test file (ffmpeg)");
    velbrin::TVelbrinIO io(nullptr);
    if (io.OpenAVIFile(file) != kFrames) return State.SkipWithError("the file holds another count");
    io.LoadFromAVI(0);
    const int targets[] = {kFrames - 1, kFrames - 2, kFrames / 2};
    std::map<int, double> seconds;
    for (auto _ : State) {
        for (int index : targets) {
            const auto t0 = std::chrono::steady_clock::now();
            io.LoadFromAVI(index);
            seconds[index] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (io.AbortRequested) return State.SkipWithError(("frame refused: " + io.AbortReason()).c_str());
        }
    }
    const double n = double(State.iterations());
    State.counters["last_ms"] = seconds[kFrames - 1] / n * 1e3;
    State.counters["one_back_ms"] = seconds[kFrames - 2] / n * 1e3;
    State.counters["middle_ms"] = seconds[kFrames / 2] / n * 1e3;
    // Each frame against ffmpeg's (outside the timing). Two neighbouring frames of the source
    // differ by a mean of 3.5 or more per sample; the two decoders' colour conversions by 1.7 at most.
    const std::vector<uint8_t> theirs = Files().Theirs(file);
    const int order[] = {1, 2, 0};  // where each target lies among ffmpeg's pictures
    for (int k = 0; k < 3; ++k) {
        io.LoadFromAVI(targets[k]);
        const double d = MeanDifference(*io.GetVLBitmap(), theirs, order[k]);
        State.counters["diff_" + std::to_string(targets[k])] = d;
        if (io.AbortRequested || d > 2.5) return State.SkipWithError("a frame differs from ffmpeg's");
    }
}

// The walk of the data list of a file without an index, which reads the first bytes of every frame
// to tell the key frames (the file's pages are in the cache: the reading is not timed, the work is).
void BM_WalkWithoutIndex(benchmark::State& State, const std::string& Codec) {
    const std::string& file = Files().Get(Codec);
    if (!Files().Ok[Codec]) return State.SkipWithError("could not make the test file (ffmpeg)");
    uint32_t keys = 0;
    for (auto _ : State) {
        velbrin::TVLAVIReader reader(std::make_unique<plat::TFileStream>(file, plat::fmOpenRead));
        if (reader.FramesFound() != kFrames || reader.HasIndex()) return State.SkipWithError("another count");
        keys = 0;
        for (uint32_t k = 0; k < reader.FramesFound(); ++k) keys += reader.IsKeyFrame(k);
    }
    State.counters["key_frames"] = keys;
}

void BM_FfmpegSeek(benchmark::State& State, const std::string& Codec) {
    const std::string& file = Files().Get(Codec);
    if (!Files().Ok[Codec]) return State.SkipWithError("could not make the test file (ffmpeg)");
    const std::string out = (Files().Dir.Path() / "peer.bgr").string();
    std::map<int, double> seconds;
    for (auto _ : State) {
        for (int index : {kFrames - 1, kFrames - 2, kFrames / 2}) {
            const std::string command = SeekCommand(file, index, out, "-f rawvideo -pix_fmt bgr24");
            const auto t0 = std::chrono::steady_clock::now();
            if (std::system(command.c_str()) != 0) return State.SkipWithError("ffmpeg failed");
            seconds[index] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
    }
    const double n = double(State.iterations());
    State.counters["last_ms"] = seconds[kFrames - 1] / n * 1e3;
    State.counters["one_back_ms"] = seconds[kFrames - 2] / n * 1e3;
    State.counters["middle_ms"] = seconds[kFrames / 2] / n * 1e3;
}

// The last frame as whole processes: qmread (the static program hands video frames to its
// dynamically linked twin) beside ffmpeg's seek.
void BM_LastFrame_AgainstFfmpeg(benchmark::State& State, const std::string& Codec) {
    const std::string& file = Files().Get(Codec);
    if (!Files().Ok[Codec]) return State.SkipWithError("could not make the test file (ffmpeg)");
    const std::string ours = (Files().Dir.Path() / "ours.ppm").string();
    const std::string theirs = (Files().Dir.Path() / "theirs.ppm").string();
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", (kFrames - 1) / 25.0);
    qmbench::OursAgainstPeer(
        State, qmbench::OurCommand() + " frame '" + file + "' " + std::to_string(kFrames - 1) + " '" + ours + "'",
        "ffmpeg -nostdin -v error -y -ss " + std::string(at) + " -i '" + file + "' -frames:v 1 '" + theirs + "'");
}

// One frame as whole processes: `qmread frame` beside ffmpeg's seek.
void BM_Frame_AgainstFfmpeg(benchmark::State& State, const std::string& Codec, int Index) {
    const std::string& file = Files().Get(Codec);
    if (!Files().Ok[Codec]) return State.SkipWithError("could not make the test file (ffmpeg)");
    const std::string ours = (Files().Dir.Path() / "ours.ppm").string();
    const std::string theirs = (Files().Dir.Path() / "theirs.ppm").string();
    qmbench::OursAgainstPeer(
        State, qmbench::OurCommand() + " frame '" + file + "' " + std::to_string(Index) + " '" + ours + "'",
        SeekCommand(file, Index, theirs, ""));
}

BENCHMARK_CAPTURE(BM_FarAndBackwardFrames, mpeg4, std::string("mpeg4"))->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_FfmpegSeek, mpeg4, std::string("mpeg4"))->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_LastFrame_AgainstFfmpeg, mpeg4, std::string("mpeg4"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_FarAndBackwardFrames, h264, std::string("h264"))->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_FfmpegSeek, h264, std::string("h264"))->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_LastFrame_AgainstFfmpeg, h264, std::string("h264"))->Unit(benchmark::kMillisecond)->Iterations(5);
// A key frame of the 250-frame groups (frame 7500), the two frames after it and the last frame, each
// as a whole process beside ffmpeg's seek: a key frame and the frames just after it are decoded
// from that key frame, not from the one a group before.
BENCHMARK_CAPTURE(BM_Frame_AgainstFfmpeg, h264_key, std::string("h264"), kFrames / 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_Frame_AgainstFfmpeg, h264_key_plus1, std::string("h264"), kFrames / 2 + 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_Frame_AgainstFfmpeg, h264_key_plus2, std::string("h264"), kFrames / 2 + 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_Frame_AgainstFfmpeg, h264_last, std::string("h264"), kFrames - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
// A key frame among the last frames: the last frame is decoded from it.
BENCHMARK_CAPTURE(BM_FarAndBackwardFrames, h264_g200, std::string("h264_g200"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_FfmpegSeek, h264_g200, std::string("h264_g200"))->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_LastFrame_AgainstFfmpeg, h264_g200, std::string("h264_g200"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

// Without an index: fewer iterations, as before the key frames were told every far frame took
// tens of seconds.
BENCHMARK_CAPTURE(BM_FarAndBackwardFrames, mpeg4_noindex, std::string("mpeg4_noindex"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_FfmpegSeek, mpeg4_noindex, std::string("mpeg4_noindex"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_FarAndBackwardFrames, h264_noindex, std::string("h264_noindex"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_FfmpegSeek, h264_noindex, std::string("h264_noindex"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_WalkWithoutIndex, mpeg4_noindex, std::string("mpeg4_noindex"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WalkWithoutIndex, h264_noindex, std::string("h264_noindex"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame_AgainstFfmpeg, mpeg4_noindex_last, std::string("mpeg4_noindex"), kFrames - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Frame_AgainstFfmpeg, mpeg4_noindex_one_back, std::string("mpeg4_noindex"), kFrames - 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Frame_AgainstFfmpeg, mpeg4_noindex_middle, std::string("mpeg4_noindex"), kFrames / 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Frame_AgainstFfmpeg, h264_noindex_last, std::string("h264_noindex"), kFrames - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Frame_AgainstFfmpeg, h264_noindex_one_back, std::string("h264_noindex"), kFrames - 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Frame_AgainstFfmpeg, h264_noindex_middle, std::string("h264_noindex"), kFrames / 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
