// Automatic enhancement and edge detection on a 6000 x 4000 24-bit picture. The picture is the
// one the shell line below writes as a PPM for comparison with other tools:
//   python3 -c "import sys; w,h=6000,4000; sys.stdout.buffer.write(b'P6\n%d %d\n255\n'%(w,h) +
//     b''.join(bytes(v for x in range(w) for v in ((x*7+y*3)&255, y*255//h, x*255//w)) for y in range(h)))" > big.ppm
// (red rises to the right, green downwards, blue is a diagonal saw tooth).
#include <benchmark/benchmark.h>

#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlautoenhance.h"
#include "imaging/proc/vledgedetect.h"

namespace {

using namespace velbrin;

constexpr int32_t kWidth = 6000, kHeight = 4000;

const TVLBitmap& Picture() {
    static const std::unique_ptr<TVLBitmap> picture = [] {
        VLDefMinFileSize = 1 << 30;  // keep the bitmaps in memory
        auto b = std::make_unique<TVLBitmap>(kWidth, kHeight, vl24RGB);
        for (int32_t y = 0; y < kHeight; ++y) {
            uint8_t* row = b->GetScanLine(y);
            for (int32_t x = 0; x < kWidth; ++x) {
                row[3 * x + 0] = static_cast<uint8_t>((x * 7 + y * 3) & 255);  // blue
                row[3 * x + 1] = static_cast<uint8_t>(y * 255 / kHeight);      // green
                row[3 * x + 2] = static_cast<uint8_t>(x * 255 / kWidth);       // red
            }
        }
        return b;
    }();
    return *picture;
}

// Each iteration works on a fresh copy; copying is timed out.
template <typename Op>
void OnCopy(benchmark::State& State, Op op) {
    TVLBitmap work;
    for (auto _ : State) {
        State.PauseTiming();
        work.Assign(const_cast<TVLBitmap*>(&Picture()));
        State.ResumeTiming();
        op(work);
        benchmark::DoNotOptimize(work.GetScanLine(0));
    }
}

void BM_EdgeDetect(benchmark::State& State) {
    OnCopy(State, [](TVLBitmap& b) {
        TProgressRec progress;
        _VLEdgeDetect_ShenCastan(b, b, 0.99, 0.9, 7, 0, true, progress);
    });
}

void BM_AutoImageEnhance1(benchmark::State& State) {
    OnCopy(State, [](TVLBitmap& b) { VLACE(b, 100, 45, 50, 2); });
}

void BM_AutoImageEnhance2(benchmark::State& State) {
    OnCopy(State, [](TVLBitmap& b) { VLRetinex(b, 3, 0, 1.2f, 240, false); });
}

void BM_AutoImageEnhance2Luminance(benchmark::State& State) {
    OnCopy(State, [](TVLBitmap& b) { VLRetinex(b, 3, 0, 1.2f, 240, true); });
}

void BM_AutoSharp(benchmark::State& State) {
    OnCopy(State, [](TVLBitmap& b) { VLAutoSharp(b, 20, 0.99); });
}

}  // namespace

BENCHMARK(BM_EdgeDetect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoImageEnhance1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoImageEnhance2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoImageEnhance2Luminance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoSharp)->Unit(benchmark::kMillisecond);
