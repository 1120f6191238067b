// Searching a 2000 x 2000 grey picture for a 64 x 64 patch cut from it at (1200, 900), best match
// only, at the patch's own size. The picture is the one this line writes as a PGM (the patch is
// its 64 x 64 square at 1200, 900) for comparison with other tools:
//   python3 -c "import sys; v=lambda x,y: ((((x*73856093)^(y*19349663))&0xFFFFFFFF)*2654435761
//     &0xFFFFFFFF)>>24; sys.stdout.buffer.write(b'P5\n2000 2000\n255\n' + b''.join(bytes(v(x,y)
//     for x in range(2000)) for y in range(2000)))" > search.pgm
#include <benchmark/benchmark.h>

#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlcompare.h"

namespace {

using namespace velbrin;

uint8_t Value(uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(((x * 73856093u) ^ (y * 19349663u)) * 2654435761u >> 24);
}

void BM_PatternSearch(benchmark::State& State) {
    VLDefMinFileSize = 1 << 30;  // keep the bitmaps in memory
    TVLBitmap picture(2000, 2000, vl8g), patch(64, 64, vl8g);
    for (int32_t y = 0; y < 2000; ++y)
        for (int32_t x = 0; x < 2000; ++x) picture.GetScanLine(y)[x] = Value(uint32_t(x), uint32_t(y));
    picture.CopyRectTo(patch, 1200, 900, 0, 0, 64, 64);
    for (auto _ : State) {
        // The search outlines what it found on the picture: search a fresh copy each time.
        State.PauseTiming();
        TVLBitmap work;
        work.Assign(&picture);
        State.ResumeTiming();
        plat::TRect found{};
        if (!VLPatternSearch(work, patch, found, -1, 0) || found.Left != 1200 || found.Top != 900)
            State.SkipWithError("patch not found at (1200, 900)");
        benchmark::DoNotOptimize(found);
    }
}

}  // namespace

BENCHMARK(BM_PatternSearch)->Unit(benchmark::kMillisecond);
