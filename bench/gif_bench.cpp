// GIF decoding and encoding next to giflib's tools and ImageMagick on the same files (the external
// processes timed as a whole, start-up included; a 1 x 1 file measures the start-up alone). The
// files are written at start into a temporary folder by the library itself:
//   anim.gif  100 frames of 640 x 480, a moving pattern of 256 colours, LZW
//   big.gif   one 2000 x 2000 frame of 256 colours (the same pattern), LZW
//   wide<H>.gif  one 4000 x H frame of 256 colours (the same pattern, which codes to about 0.6
//             bytes a pixel: the "MB" counter), H = 130, 700, 1400, 2100, 3000: the decoding time
//             against the file size (0.3 to 7 MB), and each against gif2rgb
// Decoding: every frame composed (the last frame loaded through the I/O component, which decodes
// and draws all 100) against `gif2rgb` (giflib: all frames slurped and drawn on the screen) and
// `convert -coalesce` (ImageMagick). Encoding of the 2000 x 2000 picture: our two coders alone,
// and decode + encode against `giftool` (giflib, a copy through its decoder and encoder) and
// `convert gif:- gif:-`.
// Animations written the way ffmpeg writes GIFs by default (each frame cut to the rectangle that
// changed, the pixels that did not change left transparent), 100 frames of 640 x 480 at 25/s,
// made at start with ffmpeg (skipped without it):
//   testsrc.gif  ffmpeg's test pattern: frames of nearly the whole screen, mostly transparent
//   box.gif      colour bars with a small moving test pattern: frames of about 100 x 72
//   whole.gif    testsrc.gif written with whole opaque frames (-gifflags 0), for comparison
// each composed frame by frame as a whole process (`qmread frame FILE 99`: every frame composed,
// the last written) against `gif2rgb` (which decodes every frame's indexes onto its screen, the
// transparent index and the disposal ignored, and converts the last screen to RGB), and in the
// process: the last frame, and every frame loaded in order as the viewer plays the animation.
// Frames of the animations under tests/data/hostile/gif (1 x 1 frames on a 1000 x 1000 screen):
// the first and the last of 200 frames shown, and the 50-frame one optimised (set QM_SOURCE_DIR
// to the source folder when the benchmark does not run from it).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/benchsupport.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/formats/gif/gifedit.h"
#include "imaging/formats/gif/giffilter.h"
#include "imaging/formats/gif/giflzw.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlgiffiles.h"
#include "imaging/io/vliomodule.h"
#include "platform/rtl/streams.h"

namespace {

using namespace velbrin;

// A vl8p picture of a smooth moving pattern over 256 colours.
std::unique_ptr<TVLBitmap> Pattern(int W, int H, int Phase) {
    auto B = std::make_unique<TVLBitmap>();
    B->Allocate(W, H, vl8p);
    for (int i = 0; i < 256; ++i) B->SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
    for (int y = 0; y < H; ++y) {
        uint8_t* Row = B->GetScanLine(y);
        for (int x = 0; x < W; ++x) {
            const double v = std::sin((x + Phase * 4) * 0.031) + std::cos((y - Phase * 3) * 0.027) +
                             std::sin((x + y) * 0.011 + Phase * 0.2);
            Row[x] = uint8_t(int((v + 3.0) * 42.5) & 255);
        }
    }
    return B;
}

constexpr int kWideHeights[] = {130, 700, 1400, 2100, 3000};

// The ffmpeg-made animations: name, ffmpeg's input and encoder options.
struct FfmpegAnimation {
    const char* Name;
    const char* Options;
};
constexpr FfmpegAnimation kFfmpegAnimations[] = {
    {"testsrc", "-f lavfi -i testsrc=size=640x480:rate=25"},
    {"box",
     "-f lavfi -i smptebars=size=640x480:rate=25 -f lavfi -i testsrc=size=96x72:rate=25 "
     "-filter_complex '[0][1]overlay=x=40+t*120:y=160+t*30'"},
    {"whole", "-f lavfi -i testsrc=size=640x480:rate=25 -gifflags 0"},
};
constexpr int kFfmpegFrames = 100;

struct BenchFiles {
    std::filesystem::path Dir;
    std::string Anim, Big, Tiny;
    std::string Wide[std::size(kWideHeights)];
    std::string Ffmpeg[std::size(kFfmpegAnimations)];
    bool Ok = false, FfmpegOk = false;
    BenchFiles() {
        VLIOModuleStartup();
        Dir = std::filesystem::temp_directory_path() / ("gif_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(Dir);
        Anim = (Dir / "anim.gif").string();
        Big = (Dir / "big.gif").string();
        Tiny = (Dir / "tiny.gif").string();
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        {
            plat::TFileStream S(Anim, plat::fmCreate);
            for (int i = 0; i < 100; ++i) {
                auto B = Pattern(640, 480, i);
                TIOParamsVals P(nullptr);
                P.BitsPerSample = 8;
                P.GIF_DelayTime = 4;
                P.GIF_ImageIndex = i;
                if (i == 0) {
                    WriteGIFStream(S, *B, P, Progress);
                } else {
                    S.SetPosition(0);
                    _InsertGIFImStream(S, *B, P, Progress);
                }
            }
        }
        {
            plat::TFileStream S(Big, plat::fmCreate);
            auto B = Pattern(2000, 2000, 7);
            TIOParamsVals P(nullptr);
            WriteGIFStream(S, *B, P, Progress);
        }
        for (size_t i = 0; i < std::size(kWideHeights); ++i) {
            Wide[i] = (Dir / ("wide" + std::to_string(kWideHeights[i]) + ".gif")).string();
            plat::TFileStream S(Wide[i], plat::fmCreate);
            auto B = Pattern(4000, kWideHeights[i], 3);
            TIOParamsVals P(nullptr);
            WriteGIFStream(S, *B, P, Progress);
        }
        {
            plat::TFileStream S(Tiny, plat::fmCreate);
            TVLBitmap B(1, 1, vl8p);
            TIOParamsVals P(nullptr);
            WriteGIFStream(S, B, P, Progress);
        }
        Ok = !Abort;
        FfmpegOk = true;
        for (size_t i = 0; i < std::size(kFfmpegAnimations); ++i) {
            Ffmpeg[i] = (Dir / (std::string(kFfmpegAnimations[i].Name) + ".gif")).string();
            const std::string Command = std::string("ffmpeg -v error -nostdin -y ") + kFfmpegAnimations[i].Options +
                                        " -t 4 '" + Ffmpeg[i] + "'";
            FfmpegOk = FfmpegOk && std::system(Command.c_str()) == 0 && FrameCount(Ffmpeg[i]) == kFfmpegFrames;
        }
    }
    // The number of frames of a GIF file (its parameters read, no frame decoded).
    static int32_t FrameCount(const std::string& File) {
        plat::TFileStream S(File, plat::fmOpenRead);
        TVLBitmap B;
        TIOParamsVals P(nullptr);
        int32_t Frames = 0;
        std::unique_ptr<TVLMask> Mask;
        TProgressRec Progress;
        ReadGIFStream(S, B, Frames, P, Progress, true, Mask, true);
        return Frames;
    }
    ~BenchFiles() {
        std::error_code e;
        std::filesystem::remove_all(Dir, e);
    }
};

const BenchFiles& Files() {
    static BenchFiles f;
    return f;
}

// --- decoding the animation --------------------------------------------------------------------------

void BM_OurComposedAnimation(benchmark::State& State) {
    if (!Files().Ok) return State.SkipWithError("could not write the test files");
    for (auto _ : State) {
        TVelbrinIO IO(nullptr);
        IO.Params().GIF_ImageIndex = 99;
        if (IO.LoadFromFileGIF(Files().Anim) != 100 || IO.AbortRequested) State.SkipWithError("load failed");
        benchmark::DoNotOptimize(IO.GetVLBitmap()->GetScanLine(0));
    }
}
BENCHMARK(BM_OurComposedAnimation)->Unit(benchmark::kMillisecond);

// Every frame decoded by the codec alone (each read scans the file from its start, seeking over
// the frames before), without composition.
void BM_OurEveryFrameDecoded(benchmark::State& State) {
    if (!Files().Ok) return State.SkipWithError("could not write the test files");
    plat::TMemoryStream S;
    S.LoadFromFile(Files().Anim);
    for (auto _ : State) {
        for (int i = 0; i < 100; ++i) {
            S.SetPosition(0);
            TVLBitmap B;
            TIOParamsVals P(nullptr);
            P.GIF_ImageIndex = i;
            P.IsNativePixelFormat = true;
            int32_t Frames = 0;
            std::unique_ptr<TVLMask> Mask;
            std::atomic<bool> Abort{false};
            TProgressRec Progress;
            Progress.AbortFlag = &Abort;
            ReadGIFStream(S, B, Frames, P, Progress, false, Mask, true);
            if (Abort) State.SkipWithError("decoding failed");
        }
    }
}
BENCHMARK(BM_OurEveryFrameDecoded)->Unit(benchmark::kMillisecond);

// --- the animations ffmpeg writes ----------------------------------------------------------------

// Whole processes, alternated within each iteration: every frame composed and the last written
// (as RGB to /dev/null) against gif2rgb's decoding of every frame onto its screen.
void BM_FfmpegAnimationProcesses(benchmark::State& State) {
    if (!Files().FfmpegOk) return State.SkipWithError("could not make the animations with ffmpeg");
    const std::string& File = Files().Ffmpeg[State.range(0)];
    State.SetLabel(kFfmpegAnimations[State.range(0)].Name);
    qmbench::OursAgainstPeer(
        State, qmbench::OurCommand() + " frame '" + File + "' " + std::to_string(kFfmpegFrames - 1) + " /dev/null",
        "gif2rgb -1 -o /dev/null '" + File + "'");
}
BENCHMARK(BM_FfmpegAnimationProcesses)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

// The same in the process: the last frame loaded (every frame composed once).
void BM_OurFfmpegAnimationLast(benchmark::State& State) {
    if (!Files().FfmpegOk) return State.SkipWithError("could not make the animations with ffmpeg");
    const std::string& File = Files().Ffmpeg[State.range(0)];
    State.SetLabel(kFfmpegAnimations[State.range(0)].Name);
    for (auto _ : State) {
        TVelbrinIO IO(nullptr);
        IO.Params().GIF_ImageIndex = kFfmpegFrames - 1;
        if (IO.LoadFromFileGIF(File) != kFfmpegFrames || IO.AbortRequested) State.SkipWithError("load failed");
        benchmark::DoNotOptimize(IO.GetVLBitmap()->GetScanLine(0));
    }
}
BENCHMARK(BM_OurFfmpegAnimationLast)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Every frame loaded in order by one I/O component, as the viewer plays the animation: each load
// draws one frame onto the kept canvas and hands the composed frame over.
void BM_OurFfmpegAnimationPlayed(benchmark::State& State) {
    if (!Files().FfmpegOk) return State.SkipWithError("could not make the animations with ffmpeg");
    const std::string& File = Files().Ffmpeg[State.range(0)];
    State.SetLabel(kFfmpegAnimations[State.range(0)].Name);
    for (auto _ : State) {
        TVelbrinIO IO(nullptr);
        for (int32_t i = 0; i < kFfmpegFrames; ++i) {
            IO.Params().GIF_ImageIndex = i;
            if (IO.LoadFromFileGIF(File) != kFfmpegFrames || IO.AbortRequested) State.SkipWithError("load failed");
            benchmark::DoNotOptimize(IO.GetVLBitmap()->GetScanLine(0));
        }
    }
}
BENCHMARK(BM_OurFfmpegAnimationPlayed)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// --- the animations of many small frames on a large screen ---------------------------------------------

std::string HostileGif(const char* Name) {
    const char* Src = std::getenv("QM_SOURCE_DIR");
    return (std::filesystem::path(Src ? Src : ".") / "tests" / "data" / "hostile" / "gif" / Name).string();
}

void ShowFrame(benchmark::State& State, int32_t Index) {
    const std::string File = HostileGif("gif-200-frames-1000sq-last-frame-slow.gif");
    if (!std::filesystem::exists(File)) return State.SkipWithError("set QM_SOURCE_DIR to the source folder");
    for (auto _ : State) {
        TVelbrinIO IO(nullptr);
        IO.Params().GIF_ImageIndex = Index;
        if (IO.LoadFromFileGIF(File) != 200 || IO.AbortRequested) State.SkipWithError("load failed");
        benchmark::DoNotOptimize(IO.GetVLBitmap()->GetScanLine(0));
    }
}
void BM_ManyFramesFirstShown(benchmark::State& State) { ShowFrame(State, 0); }
BENCHMARK(BM_ManyFramesFirstShown)->Unit(benchmark::kMillisecond);
void BM_ManyFramesLastShown(benchmark::State& State) { ShowFrame(State, 199); }
BENCHMARK(BM_ManyFramesLastShown)->Unit(benchmark::kMillisecond);

void BM_ManyFramesOptimised(benchmark::State& State) {
    const std::string File = HostileGif("gif-50-frames-1000sq-optimize-slow.gif");
    if (!std::filesystem::exists(File)) return State.SkipWithError("set QM_SOURCE_DIR to the source folder");
    const std::string Out = (Files().Dir / "optimised.gif").string();
    for (auto _ : State)
        if (!VLOptimizeGIF(File, Out)) State.SkipWithError("optimisation failed");
    std::remove(Out.c_str());
}
BENCHMARK(BM_ManyFramesOptimised)->Unit(benchmark::kMillisecond)->Iterations(1);

void Tool(benchmark::State& State, const std::string& Command) {
    if (!Files().Ok) return State.SkipWithError("could not write the test files");
    for (auto _ : State)
        if (std::system(Command.c_str()) != 0) State.SkipWithError(("failed: " + Command).c_str());
}

void BM_Gif2rgbAnimation(benchmark::State& State) { Tool(State, "gif2rgb -1 -o /dev/null '" + Files().Anim + "'"); }
BENCHMARK(BM_Gif2rgbAnimation)->Unit(benchmark::kMillisecond);

void BM_MagickCoalesceAnimation(benchmark::State& State) {
    Tool(State, "convert '" + Files().Anim + "' -coalesce rgb:- > /dev/null");
}
BENCHMARK(BM_MagickCoalesceAnimation)->Unit(benchmark::kMillisecond);

void BM_Gif2rgbStartup(benchmark::State& State) { Tool(State, "gif2rgb -1 -o /dev/null '" + Files().Tiny + "'"); }
BENCHMARK(BM_Gif2rgbStartup)->Unit(benchmark::kMillisecond);

void BM_MagickStartup(benchmark::State& State) { Tool(State, "convert '" + Files().Tiny + "' rgb:- > /dev/null"); }
BENCHMARK(BM_MagickStartup)->Unit(benchmark::kMillisecond);

// --- encoding the 2000 x 2000 picture ------------------------------------------------------------------

void Encode(benchmark::State& State, TGIFLZWCompFunc Encoder) {
    auto B = Pattern(2000, 2000, 7);
    for (auto _ : State) {
        plat::TMemoryStream S;
        TIOParamsVals P(nullptr);
        P.GIF_LZWCompFunc = Encoder;
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        WriteGIFStream(S, *B, P, Progress);
        if (Abort) State.SkipWithError("encoding failed");
        State.counters["bytes"] = double(S.Size());
    }
}
void BM_OurEncodeLZW(benchmark::State& State) { Encode(State, &GIFLZWCompress); }
BENCHMARK(BM_OurEncodeLZW)->Unit(benchmark::kMillisecond);
void BM_OurEncodeRunLength(benchmark::State& State) { Encode(State, &GIFNONLZWCompress); }
BENCHMARK(BM_OurEncodeRunLength)->Unit(benchmark::kMillisecond);

// Decode and encode again, as the tools' copies do.
void BM_OurDecodeEncode(benchmark::State& State) {
    if (!Files().Ok) return State.SkipWithError("could not write the test files");
    for (auto _ : State) {
        plat::TFileStream In(Files().Big, plat::fmOpenRead);
        TVLBitmap B;
        TIOParamsVals P(nullptr);
        P.IsNativePixelFormat = true;
        int32_t Frames = 0;
        std::unique_ptr<TVLMask> Mask;
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        ReadGIFStream(In, B, Frames, P, Progress, false, Mask, true);
        plat::TFileStream Out("/dev/null", plat::fmOpenWrite);
        WriteGIFStream(Out, B, P, Progress);
        if (Abort) State.SkipWithError("failed");
    }
}
BENCHMARK(BM_OurDecodeEncode)->Unit(benchmark::kMillisecond);

void BM_GiftoolCopy(benchmark::State& State) { Tool(State, "giftool < '" + Files().Big + "' > /dev/null"); }
BENCHMARK(BM_GiftoolCopy)->Unit(benchmark::kMillisecond);

void BM_MagickCopy(benchmark::State& State) { Tool(State, "convert '" + Files().Big + "' gif:- > /dev/null"); }
BENCHMARK(BM_MagickCopy)->Unit(benchmark::kMillisecond);

void BM_Gif2rgbBigDecode(benchmark::State& State) { Tool(State, "gif2rgb -1 -o /dev/null '" + Files().Big + "'"); }
BENCHMARK(BM_Gif2rgbBigDecode)->Unit(benchmark::kMillisecond);

// --- one large frame: time against file size, and against gif2rgb ---------------------------------------

double FileMB(const std::string& File) { return double(std::filesystem::file_size(File)) / 1e6; }

// In the process, the file loaded as the viewer loads it; "ms/MB" should not grow with the size.
void BM_OurWideDecode(benchmark::State& State) {
    if (!Files().Ok) return State.SkipWithError("could not write the test files");
    const std::string& File = Files().Wide[State.range(0)];
    for (auto _ : State) {
        TVelbrinIO IO(nullptr);
        if (IO.LoadFromFileGIF(File) != 1 || IO.AbortRequested) State.SkipWithError("load failed");
        benchmark::DoNotOptimize(IO.GetVLBitmap()->GetScanLine(0));
    }
    State.counters["MB"] = FileMB(File);
    State.counters["ms/MB"] = benchmark::Counter(
        FileMB(File) * 1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OurWideDecode)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Whole processes on both sides: qmread (the library's load) and gif2rgb (decode to RGB, written
// to /dev/null), alternated within each iteration.
void BM_WideDecodeProcesses(benchmark::State& State) {
    if (!Files().Ok) return State.SkipWithError("could not write the test files");
    const std::string& File = Files().Wide[State.range(0)];
    qmbench::OursAgainstPeer(State, qmbench::OurCommand() + " load '" + File + "'",
                             "gif2rgb -1 -o /dev/null '" + File + "'");
    State.counters["MB"] = FileMB(File);
}
BENCHMARK(BM_WideDecodeProcesses)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
