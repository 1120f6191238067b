// Gamma, negative and the 256-level histogram of a 6000 x 4000 24-bit picture. The picture is the
// one this shell line writes as a PPM for the comparison with other tools:
//   python3 -c "import sys; w,h=6000,4000; sys.stdout.buffer.write(b'P6\n%d %d\n255\n'%(w,h) +
//     b''.join(bytes(v for x in range(w) for v in (x*255//w, y*255//h, (x^y)&255)) for y in range(h)))" > big.ppm
// (red rises to the right, green downwards, blue is the low byte of x xor y). ImageMagick, one
// thread, reading its own memory-mapped cache so that decoding a file does not count:
//   convert big.ppm big.mpc
//   time convert -limit thread 1 big.mpc null:                      (reading only, subtracted)
//   time convert -limit thread 1 big.mpc -gamma 2.2 null:
//   time convert -limit thread 1 big.mpc -negate null:
//   time convert -limit thread 1 big.mpc -format %c histogram:info:-  (every colour, not 256 bins)
#include <benchmark/benchmark.h>

#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlhistogram.h"
#include "imaging/proc/vlnegative.h"
#include "imaging/proc/vlpointops.h"

namespace {

using namespace velbrin;

constexpr int32_t kW = 6000, kH = 4000;

TVLBitmap& Picture() {
    static const std::unique_ptr<TVLBitmap> picture = [] {
        VLDefMinFileSize = 1 << 30;  // keep the bitmaps in memory
        auto b = std::make_unique<TVLBitmap>(kW, kH, vl24RGB);
        for (int32_t y = 0; y < kH; ++y) {
            uint8_t* row = b->GetScanLine(y);
            for (int32_t x = 0; x < kW; ++x) {
                row[3 * x + 0] = static_cast<uint8_t>((x ^ y) & 255);  // blue
                row[3 * x + 1] = static_cast<uint8_t>(y * 255 / kH);   // green
                row[3 * x + 2] = static_cast<uint8_t>(x * 255 / kW);   // red
            }
        }
        return b;
    }();
    return *picture;
}

void BM_Gamma(benchmark::State& State) {
    TVLBitmap& b = Picture();
    for (auto _ : State) {
        _VLGammaCorrect(b, 2.2, {vlcRed, vlcGreen, vlcBlue});
        benchmark::DoNotOptimize(b.GetScanLine(0));
    }
}

void BM_Negative(benchmark::State& State) {
    TVLBitmap& b = Picture();
    for (auto _ : State) {
        _Negative(b, 0, 0, kW, kH);
        benchmark::DoNotOptimize(b.GetScanLine(0));
    }
}

void BM_Histogram(benchmark::State& State) {
    TVLBitmap& b = Picture();
    THistogram h;
    for (auto _ : State) {
        _GetHistogram(b, &h, 0, 0, kW, kH, nullptr);
        benchmark::DoNotOptimize(h.data());
    }
}

}  // namespace

BENCHMARK(BM_Gamma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Negative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond);
