// Decoding a 4000 x 3000 JPEG 2000 file next to opj_decompress on the same file (the same
// library decodes underneath, so the difference is the bridge: stream glue and the conversion to
// a 24-bit bitmap). opj_decompress is timed by the decode time it prints (reading and decoding,
// without writing its output), and also as a whole process. The file is made at start:
//   convert -size 4000x3000 -seed 1 plasma:fractal big.ppm; grk_compress -i big.ppm -o big.jp2
// (lossless), plus a lossy copy (-r 20). The preview of the lossless file (asked at 800 x 600, as
// the previews ask: its 1000 x 750 level) runs next to opj_decompress -r 2, which decodes that level.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/formats/jpeg2000/j2kcodec.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace {

using namespace velbrin;

struct BenchFile {
    std::filesystem::path Dir;
    std::string Lossless, Lossy, Out;
    bool Ok = false;
    BenchFile() {
        Dir = std::filesystem::temp_directory_path() / ("jpeg2000_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(Dir);
        const std::string Ppm = (Dir / "big.ppm").string();
        Lossless = (Dir / "big.jp2").string();
        Lossy = (Dir / "lossy.j2k").string();
        Out = (Dir / "out.ppm").string();
        Ok = std::system(("convert -size 4000x3000 -seed 1 plasma:fractal '" + Ppm + "'").c_str()) == 0 &&
             std::system(("grk_compress -i '" + Ppm + "' -o '" + Lossless + "' >/dev/null 2>&1").c_str()) == 0 &&
             std::system(("grk_compress -i '" + Ppm + "' -o '" + Lossy + "' -r 20 >/dev/null 2>&1").c_str()) == 0;
    }
    ~BenchFile() {
        std::error_code e;
        std::filesystem::remove_all(Dir, e);
    }
};

const BenchFile& File() {
    static BenchFile f;
    return f;
}

void Ours(benchmark::State& State, bool Lossy, bool Preview = false) {
    if (!File().Ok) {
        State.SkipWithError("could not make the test file (convert, grk_compress)");
        return;
    }
    VLDefMinFileSize = 1 << 30;  // keep the bitmap in memory
    TVLBitmap Bitmap;
    for (auto _ : State) {
        plat::TFileStream Stream(Lossy ? File().Lossy : File().Lossless, plat::fmOpenRead);
        TIOParamsVals Params(nullptr);
        if (Preview) {
            Params.JPEG_Scale = ioJPEG_AUTOCALC;
            Params.Width = 800;
            Params.Height = 600;
        }
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        J2KReadStream(Stream, Bitmap, Params, Progress, false);
        if (Abort.load()) State.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(Bitmap.GetScanLine(0));
    }
}

// Iteration time: opj_decompress's own decode time, or with WholeProcess the process's wall time.
void OpjDecompress(benchmark::State& State, bool Lossy, bool WholeProcess, int Reduce = 0) {
    if (!File().Ok) {
        State.SkipWithError("could not make the test file (convert, grk_compress)");
        return;
    }
    const std::string Command = "opj_decompress -i '" + (Lossy ? File().Lossy : File().Lossless) + "' -o '" +
                                File().Out + "' -r " + std::to_string(Reduce) + " 2>&1";
    for (auto _ : State) {
        const auto Start = std::chrono::steady_clock::now();
        FILE* Pipe = ::popen(Command.c_str(), "r");
        if (!Pipe) {
            State.SkipWithError("opj_decompress did not start");
            return;
        }
        char Line[512];
        double Ms = -1;
        while (std::fgets(Line, sizeof Line, Pipe))
            if (std::sscanf(Line, "decode time: %lf ms", &Ms) == 1) break;
        while (std::fgets(Line, sizeof Line, Pipe)) {}
        ::pclose(Pipe);
        const double Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        if (Ms < 0) {
            State.SkipWithError("no decode time from opj_decompress");
            return;
        }
        State.SetIterationTime(WholeProcess ? Wall : Ms / 1000.0);
    }
}

void BM_J2KReadStream_Lossless(benchmark::State& State) { Ours(State, false); }
void BM_OpjDecompress_Lossless(benchmark::State& State) { OpjDecompress(State, false, false); }
void BM_OpjDecompress_Lossless_WholeProcess(benchmark::State& State) { OpjDecompress(State, false, true); }
void BM_J2KReadStream_Lossy(benchmark::State& State) { Ours(State, true); }
void BM_OpjDecompress_Lossy(benchmark::State& State) { OpjDecompress(State, true, false); }

void BM_J2KReadStream_Preview(benchmark::State& State) { Ours(State, false, true); }
void BM_OpjDecompress_Reduce2(benchmark::State& State) { OpjDecompress(State, false, false, 2); }

BENCHMARK(BM_J2KReadStream_Lossless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J2KReadStream_Preview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpjDecompress_Reduce2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpjDecompress_Lossless)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpjDecompress_Lossless_WholeProcess)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J2KReadStream_Lossy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpjDecompress_Lossy)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
