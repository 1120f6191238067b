// Gaussian blur (radius 3), the 3 x 3 "Blur" filter and a 5 x 5 median-type filter on a 6000 x 4000
// 24-bit picture. The picture is the one the shell line below writes as a PPM for comparison with
// other tools:
//   python3 -c "import sys; w,h=6000,4000; sys.stdout.buffer.write(b'P6\n%d %d\n255\n'%(w,h) +
//     b''.join(bytes(v for x in range(w) for v in (x*255//w, y*255//h, (x^y)&255)) for y in range(h)))" > big.ppm
// (red rises to the right, green downwards, blue is the low byte of x xor y).
#include <benchmark/benchmark.h>

#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlconvolve.h"
#include "imaging/proc/vlfilterpresets.h"
#include "imaging/proc/vlgaussblur.h"
#include "imaging/proc/vlmedian.h"

namespace {

using namespace velbrin;

constexpr int32_t kWidth = 6000, kHeight = 4000;

std::unique_ptr<TVLBitmap> MakePicture() {
    VLDefMinFileSize = -1;  // half of the available memory: the bitmaps stay in memory
    auto b = std::make_unique<TVLBitmap>();
    b->MinFileSize = INT32_MAX;
    b->SetLocation(vlMemory);
    b->Allocate(kWidth, kHeight, vl24RGB);
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = b->GetScanLine(y);
        for (int32_t x = 0; x < kWidth; ++x) {
            row[3 * x + 0] = static_cast<uint8_t>((x ^ y) & 255);      // blue
            row[3 * x + 1] = static_cast<uint8_t>(y * 255 / kHeight);  // green
            row[3 * x + 2] = static_cast<uint8_t>(x * 255 / kWidth);   // red
        }
    }
    return b;
}

// Each run filters a fresh copy of the picture; copying is not timed.
template <typename Filter>
void Run(benchmark::State& State, Filter F) {
    static const std::unique_ptr<TVLBitmap> source = MakePicture();
    TVLBitmap work;
    work.MinFileSize = INT32_MAX;
    work.SetLocation(vlMemory);
    for (auto _ : State) {
        State.PauseTiming();
        work.Assign(source.get());
        State.ResumeTiming();
        F(work);
        benchmark::DoNotOptimize(work.GetScanLine(0));
    }
}

void BM_GaussBlurSigma3(benchmark::State& State) {
    Run(State, [](TVLBitmap& B) { _VLGBlur(B, 3.0, nullptr, nullptr); });
}

void BM_Convolve3x3(benchmark::State& State) {
    const TGraphFilter blur = VLGetFilter(1);
    Run(State, [&](TVLBitmap& B) {
        TProgressRec progress;
        _ApplyFilter(B, blur, 0, 0, kWidth, kHeight, progress);
    });
}

void BM_Median5x5(benchmark::State& State) {
    Run(State, [](TVLBitmap& B) { _VLMedianFilter(B, 5, 5, 50, 0, 0, 0, mfMedianFilter, nullptr, nullptr); });
}

}  // namespace

BENCHMARK(BM_GaussBlurSigma3)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Convolve3x3)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Median5x5)->Unit(benchmark::kMillisecond)->Iterations(3);
