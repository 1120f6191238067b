// Frequency transforms of a 2048 x 2048 24-bit picture: three colour planes, one grey plane, and
// the way back from the three planes. The picture is the one this line writes as a PPM for
// comparison with other tools:
//   python3 -c "import sys; N=2048; c=lambda x,y,k: (x*3+y*5+k*77+((x*y)>>4))&255;
//     sys.stdout.buffer.write(b'P6\n%d %d\n255\n'%(N,N) + b''.join(bytes(b for x in range(N)
//     for b in (c(x,y,0),c(x,y,1),c(x,y,2))) for y in range(N)))" > fft.ppm
// (channel k of pixel (x, y) is (3x + 5y + 77k + (xy >> 4)) & 255, red k = 0, green 1, blue 2).
#include <benchmark/benchmark.h>

#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlfftimage.h"

namespace {

using namespace velbrin;

constexpr int32_t kSide = 2048;

std::unique_ptr<TVLBitmap> MakePicture() {
    VLDefMinFileSize = 1 << 30;  // keep the bitmaps in memory
    auto b = std::make_unique<TVLBitmap>(kSide, kSide, vl24RGB);
    for (int32_t y = 0; y < kSide; ++y) {
        uint8_t* row = b->GetScanLine(y);
        for (int32_t x = 0; x < kSide; ++x)
            for (int32_t k = 0; k < 3; ++k)  // k: red, green, blue into bytes 2, 1, 0
                row[3 * x + 2 - k] = static_cast<uint8_t>((x * 3 + y * 5 + k * 77 + ((x * y) >> 4)) & 255);
    }
    return b;
}

TVLBitmap& Picture() {
    static const std::unique_ptr<TVLBitmap> picture = MakePicture();
    return *picture;
}

void BM_ForwardColour(benchmark::State& State) {
    TVLFtImage ft;
    for (auto _ : State) {
        ft.BuildFT(Picture(), vlitRGB);
        benchmark::DoNotOptimize(ft.GetComplexImage(0, 0).RedRe);
    }
}

void BM_ForwardGrey(benchmark::State& State) {
    TVLFtImage ft;
    for (auto _ : State) {
        ft.BuildFT(Picture(), vlitGrayscale);
        benchmark::DoNotOptimize(ft.GetComplexImage(0, 0).GrayRe);
    }
}

void BM_BackColour(benchmark::State& State) {
    TVLFtImage ft;
    ft.BuildFT(Picture(), vlitRGB);
    TVLBitmap back;
    for (auto _ : State) {
        ft.BuildBitmap(back);
        benchmark::DoNotOptimize(back.GetScanLine(0));
    }
}

}  // namespace

BENCHMARK(BM_ForwardColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForwardGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackColour)->Unit(benchmark::kMillisecond);
