// Decoding a 6000 x 4000 24-bit BMP and the same picture as a raw PPM, next to ImageMagick
// (`convert x.bmp ppm:/dev/null`) and netpbm (bmptopnm, and pamtopnm on the PPM), each external
// process timed as a whole, start-up included. The files are written at start with ImageMagick
// into a temporary folder:
//   convert -size 6000x4000 -seed 1 plasma:fractal -type TrueColor BMP3:big.bmp   (and big.ppm)
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/formats/bmp/bmpcodec.h"
#include "imaging/formats/pxm/pxmcodec.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace {

using namespace velbrin;

struct BenchFiles {
    std::filesystem::path Dir;
    std::string Bmp, Ppm;
    bool Ok = false;
    BenchFiles() {
        Dir = std::filesystem::temp_directory_path() / ("bmppxmdecode_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(Dir);
        Bmp = (Dir / "big.bmp").string();
        Ppm = (Dir / "big.ppm").string();
        Ok = std::system(
                 ("convert -size 6000x4000 -seed 1 plasma:fractal -type TrueColor 'BMP3:" + Bmp + "'").c_str()) == 0 &&
             std::system(("convert '" + Bmp + "' '" + Ppm + "'").c_str()) == 0;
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

// The rounds reuse one bitmap (a reader does not reallocate an image of the same size and
// format), so the time is the decoding, as the external tools writing to /dev/null measure it.
template <bool Bmp>
void Decode(benchmark::State& State) {
    if (!Files().Ok) {
        State.SkipWithError("could not write the test files (ImageMagick convert)");
        return;
    }
    VLDefMinFileSize = 1 << 30;  // keep the bitmap in memory
    TVLBitmap Bitmap;
    for (auto _ : State) {
        plat::TFileStream Stream(Bmp ? Files().Bmp : Files().Ppm, plat::fmOpenRead);
        TIOParamsVals Params(nullptr);
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        std::unique_ptr<TVLMask> Alpha;
        if constexpr (Bmp)
            BMPReadStream(Stream, Bitmap, 0, Params, Progress, false, false, Alpha, true);
        else
            PXMReadStream(Stream, Bitmap, Params, Progress, false);
        if (Abort.load()) State.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(Bitmap.GetScanLine(0));
    }
}

void External(benchmark::State& State, const std::string& Template, bool Bmp) {
    if (!Files().Ok) {
        State.SkipWithError("could not write the test files (ImageMagick convert)");
        return;
    }
    std::string Command = Template;
    Command.replace(Command.find("%f"), 2, "'" + (Bmp ? Files().Bmp : Files().Ppm) + "'");
    for (auto _ : State)
        if (std::system(Command.c_str()) != 0) State.SkipWithError(("failed: " + Command).c_str());
}

void BM_OurBMP(benchmark::State& State) { Decode<true>(State); }
void BM_OurPPM(benchmark::State& State) { Decode<false>(State); }
void BM_ConvertBMP(benchmark::State& State) { External(State, "convert %f ppm:/dev/null", true); }
void BM_ConvertPPM(benchmark::State& State) { External(State, "convert %f ppm:/dev/null", false); }
void BM_Bmptopnm(benchmark::State& State) { External(State, "bmptopnm %f > /dev/null 2>&1", true); }
void BM_PamtopnmPPM(benchmark::State& State) { External(State, "pamtopnm %f > /dev/null", false); }

BENCHMARK(BM_OurBMP)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ConvertBMP)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Bmptopnm)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OurPPM)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ConvertPPM)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PamtopnmPPM)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
