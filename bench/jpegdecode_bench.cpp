// Decoding a 4000 x 3000 JPEG at full size and at 1/8, next to djpeg on the same file (the
// external process timed as a whole, start-up included). The file is written at start with
// ImageMagick into a temporary folder:
//   convert -size 4000x3000 -seed 1 plasma:fractal -quality 90 big.jpg
// DecodeProcesses/N runs both as whole processes in turn (qmbench::OursAgainstPeer): `qmread jpeg
// N` against `djpeg -pnm -dct int -scale 1/N`, each writing its PPM into its own file in /dev/shm,
// both with the library's defaults (islow DCT, fancy upsampling). StartUpProcesses: `qmread load`
// with no file against djpeg on an empty file (which it refuses at once).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/benchsupport.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/metadata/jpeg/jpegfilt.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace {

using namespace velbrin;

struct BenchFile {
    std::filesystem::path Dir;
    std::string Path;
    std::string TinyPath;          // 8 x 8: djpeg on it measures the process start-up
    std::string EmptyPath;         // no byte at all
    std::filesystem::path OutDir;  // in memory (/dev/shm): where the processes write their PPM
    bool Ok = false;
    BenchFile() {
        Dir = std::filesystem::temp_directory_path() / ("jpegdecode_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(Dir);
        OutDir = std::filesystem::path("/dev/shm") / ("jpegdecode_bench_" + std::to_string(::getpid()));
        std::error_code E;
        std::filesystem::create_directories(OutDir, E);
        Path = (Dir / "big.jpg").string();
        TinyPath = (Dir / "tiny.jpg").string();
        EmptyPath = (Dir / "empty.jpg").string();
        std::FILE* Empty = std::fopen(EmptyPath.c_str(), "wb");
        if (Empty) std::fclose(Empty);
        Ok = std::system(("convert -size 4000x3000 -seed 1 plasma:fractal -quality 90 '" + Path + "'").c_str()) == 0 &&
             std::system(("convert -size 8x8 xc:gray50 '" + TinyPath + "'").c_str()) == 0;
    }
    ~BenchFile() {
        std::error_code e;
        std::filesystem::remove_all(Dir, e);
        std::filesystem::remove_all(OutDir, e);
    }
};

const BenchFile& File() {
    static BenchFile f;
    return f;
}

// With FreshBitmap every round decodes into a new bitmap, so the time includes the first touch of
// 36 MB of fresh memory; otherwise the rounds reuse one bitmap (the reader does not reallocate an
// image of the same size and format), which measures the decoding alone, as djpeg does when it
// writes to /dev/null through one row buffer.
void Decode(benchmark::State& State, TIOJPEGScale Scale, bool FreshBitmap) {
    if (!File().Ok) {
        State.SkipWithError("could not write the test file (ImageMagick convert)");
        return;
    }
    VLDefMinFileSize = 1 << 30;  // keep the bitmap in memory
    auto Kept = std::make_unique<TVLBitmap>();
    for (auto _ : State) {
        plat::TFileStream Stream(File().Path, plat::fmOpenRead);
        std::unique_ptr<TVLBitmap> Fresh = FreshBitmap ? std::make_unique<TVLBitmap>() : nullptr;
        TVLBitmap& Bitmap = FreshBitmap ? *Fresh : *Kept;
        TIOParamsVals Params(nullptr);
        Params.JPEG_Scale = Scale;
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        ReadJPegStream(Stream, /*TablesStream=*/nullptr, Bitmap, Params, Progress, /*Preview=*/false,
                       /*KeepYCbCr=*/false, /*ReadMetadata=*/true, /*InvertCMYK=*/false, /*FreeICCTransform=*/false,
                       /*ReadICC=*/true, /*LineCount=*/-1);
        if (Abort.load()) State.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(Bitmap.GetScanLine(0));
    }
}

void Djpeg(benchmark::State& State, const std::string& Options, bool Tiny = false) {
    if (!File().Ok) {
        State.SkipWithError("could not write the test file (ImageMagick convert)");
        return;
    }
    const std::string Command =
        "djpeg -pnm -dct int " + Options + " -outfile /dev/null '" + (Tiny ? File().TinyPath : File().Path) + "'";
    for (auto _ : State)
        if (std::system(Command.c_str()) != 0) State.SkipWithError("djpeg failed");
}

void DecodeProcesses(benchmark::State& State) {
    if (!File().Ok || !std::filesystem::is_directory(File().OutDir)) {
        State.SkipWithError("could not write the test file (ImageMagick convert) or make the folder in /dev/shm");
        return;
    }
    const std::string N = std::to_string(State.range(0));
    const std::string In = " '" + File().Path + "'";
    qmbench::OursAgainstPeer(
        State, qmbench::OurCommand() + " jpeg " + N + In + " '" + (File().OutDir / "ours.ppm").string() + "'",
        "djpeg -pnm -dct int -scale 1/" + N + " -outfile '" + (File().OutDir / "peer.ppm").string() + "'" + In);
}

void StartUpProcesses(benchmark::State& State) {
    if (!File().Ok) {
        State.SkipWithError("could not write the test files");
        return;
    }
    qmbench::OursAgainstPeer(State, qmbench::OurCommand() + " load",
                             "djpeg -outfile /dev/null '" + File().EmptyPath + "' 2>/dev/null || true");
}

void BM_ReadJPegStream_Full(benchmark::State& State) { Decode(State, ioJPEG_FULLSIZE, false); }
void BM_ReadJPegStream_Full_FreshBitmap(benchmark::State& State) { Decode(State, ioJPEG_FULLSIZE, true); }
void BM_Djpeg_Full(benchmark::State& State) { Djpeg(State, ""); }
void BM_ReadJPegStream_Eighth(benchmark::State& State) { Decode(State, ioJPEG_EIGHTH, false); }
void BM_ReadJPegStream_Eighth_FreshBitmap(benchmark::State& State) { Decode(State, ioJPEG_EIGHTH, true); }
void BM_Djpeg_Eighth(benchmark::State& State) { Djpeg(State, "-scale 1/8"); }
void BM_Djpeg_StartUpOnly(benchmark::State& State) { Djpeg(State, "", true); }

BENCHMARK(BM_ReadJPegStream_Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadJPegStream_Full_FreshBitmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Djpeg_Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadJPegStream_Eighth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadJPegStream_Eighth_FreshBitmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Djpeg_Eighth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Djpeg_StartUpOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeProcesses)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
BENCHMARK(StartUpProcesses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

}  // namespace
