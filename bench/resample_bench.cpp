// Resampling a 4000 x 3000 24-bit picture to 800 x 600. The picture is the one the shell line
// below writes as a PPM for comparison with other tools:
//   python3 -c "import sys; w,h=4000,3000; sys.stdout.buffer.write(b'P6\n%d %d\n255\n'%(w,h) +
//     b''.join(bytes(v for x in range(w) for v in (x*255//w, y*255//h, (x^y)&255)) for y in range(h)))" > big.ppm
// (red rises to the right, green downwards, blue is the low byte of x xor y).
#include <benchmark/benchmark.h>

#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlresample.h"

namespace {

using namespace velbrin;

std::unique_ptr<TVLBitmap> MakePicture() {
    VLDefMinFileSize = 1 << 30;   // keep the bitmaps in memory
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

BENCHMARK(BM_Triangle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lanczos3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastLinear)->Unit(benchmark::kMillisecond);
