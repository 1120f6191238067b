// Resampling a 4000 x 3000 24-bit picture to 800 x 600. The picture is the one the shell line
// below writes as a PPM for comparison with other tools:
//   python3 -c "import sys; w,h=4000,3000; sys.stdout.buffer.write(b'P6\n%d %d\n255\n'%(w,h) +
//     b''.join(bytes(v for x in range(w) for v in (x*255//w, y*255//h, (x^y)&255)) for y in range(h)))" > big.ppm
// (red rises to the right, green downwards, blue is the low byte of x xor y). In the process the
// resample alone is timed, warm (its scratch buffer comes back from the thread's pool).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/benchsupport.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlresample.h"

namespace {

using namespace velbrin;

std::unique_ptr<TVLBitmap> MakePicture() {
    VLDefMinFileSize = 1 << 30;  // keep the bitmaps in memory
    auto b = std::make_unique<TVLBitmap>(4000, 3000, vl24RGB);
    for (int32_t y = 0; y < 3000; ++y) {
        uint8_t* row = b->GetScanLine(y);
        for (int32_t x = 0; x < 4000; ++x) {
            row[3 * x + 0] = static_cast<uint8_t>((x ^ y) & 255);   // blue
            row[3 * x + 1] = static_cast<uint8_t>(y * 255 / 3000);  // green
            row[3 * x + 2] = static_cast<uint8_t>(x * 255 / 4000);  // red
        }
    }
    return b;
}

void Resample(benchmark::State& State, TResampleFilter Filter) {
    static const std::unique_ptr<TVLBitmap> source = MakePicture();
    TVLBitmap dest(800, 600, vl24RGB);
    for (auto _ : State) {
        _ResampleEx(*source, dest, Filter);
        benchmark::DoNotOptimize(dest.GetScanLine(0));
    }
}

void BM_Triangle(benchmark::State& State) { Resample(State, rfTriangle); }
void BM_Lanczos3(benchmark::State& State) { Resample(State, rfLanczos3); }
void BM_FastLinear(benchmark::State& State) { Resample(State, rfFastLinear); }

}  // namespace

// Whole processes: qmread (load the PPM, resample, save a PPM) against vips resize with --gap 0
// (the exact resample, no shrink-on-load) on the same PPM, alternated. The picture is written once
// into a temporary folder.
struct PictureFile {
    qmbench::TempFolder Dir{"resample_bench"};
    std::string Ppm, Out;
    bool Ok = false;
    PictureFile() {
        Ppm = (Dir.Path() / "big.ppm").string();
        Out = (Dir.Path() / "out.ppm").string();
        if (FILE* f = std::fopen(Ppm.c_str(), "wb")) {
            std::fprintf(f, "P6\n4000 3000\n255\n");
            std::string row(size_t{4000} * 3, '\0');
            for (int32_t y = 0; y < 3000; ++y) {
                for (int32_t x = 0; x < 4000; ++x) {
                    row[3 * size_t(x)] = char(x * 255 / 4000);
                    row[3 * size_t(x) + 1] = char(y * 255 / 3000);
                    row[3 * size_t(x) + 2] = char((x ^ y) & 255);
                }
                std::fwrite(row.data(), 1, row.size(), f);
            }
            Ok = std::fclose(f) == 0;
        }
    }
};

void Processes(benchmark::State& State, const char* Ours, const char* Vips) {
    static const PictureFile picture;
    if (!picture.Ok) return State.SkipWithError("could not write the picture");
    if (std::system("command -v vips > /dev/null 2>&1") != 0) return State.SkipWithError("vips is not installed");
    qmbench::OursAgainstPeer(
        State, qmbench::OurCommand() + " resize " + Ours + " 800 600 '" + picture.Ppm + "' '" + picture.Out + "'",
        "VIPS_CONCURRENCY=1 vips resize '" + picture.Ppm + "' '" + picture.Out + "' 0.2 --gap 0 --kernel " + Vips);
}

void BM_Lanczos3Processes(benchmark::State& State) { Processes(State, "lanczos3", "lanczos3"); }
void BM_TriangleProcesses(benchmark::State& State) { Processes(State, "triangle", "linear"); }

BENCHMARK(BM_Triangle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lanczos3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastLinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lanczos3Processes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);
BENCHMARK(BM_TriangleProcesses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);
