// The transition engine's frames at 1920 x 1080 (24 bits): the time to draw one frame of each of
// its own effects, of the effect table's and of pan and zoom, beside the time memcpy takes to copy one such frame (the
// floor: an effect that writes every pixel cannot be faster than that). Each iteration draws the
// next step of a run of 65 frames (steps 0, 16, ..., 1024), so the effects that only add to the
// previous frame are timed as they run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlheadlessview.h"
#include "imaging/proc/vltransitiontable.h"
#include "imaging/procui/vltransitioneffects.h"

namespace {

using namespace velbrin;

constexpr int32_t kW = 1920, kH = 1080;

void Fill(plat::TBitmap& B, int Seed) {
    B.SetPixelFormat(plat::pf24bit);
    B.SetSize(kW, kH);
    for (int32_t y = 0; y < kH; ++y) {
        uint8_t* row = B.ScanLine(y);
        for (int32_t x = 0; x < kW; ++x) {
            row[3 * x + 0] = static_cast<uint8_t>((x ^ y) + Seed);
            row[3 * x + 1] = static_cast<uint8_t>(y * 255 / kH);
            row[3 * x + 2] = static_cast<uint8_t>(x * 255 / kW + Seed);
        }
    }
}

struct Pictures {
    plat::TBitmap Start, End;
    TVLBitmap Source{kW * 2, kH * 2, vl24RGB};
    Pictures() {
        Fill(Start, 0);
        Fill(End, 97);
    }
};

Pictures& Shared() {
    static Pictures p;
    return p;
}

void BM_MemcpyFrame(benchmark::State& State) {
    std::vector<uint8_t> a(size_t(kW) * kH * 3, 1), b(a.size());
    for (auto _ : State) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(a.size()));
}

void BM_Effect(benchmark::State& State) {
    Pictures& p = Shared();
    VLDefMinFileSize = 1 << 30;  // keep library bitmaps in memory
    TVLHeadlessView view(nullptr);
    TVLTransitionEffects engine(&view, nullptr);
    engine.EffectKind = static_cast<TVLTransitionType>(State.range(0));
    engine.PanZoomSource = &p.Source;
    engine.PanZoomStartRect = {0, 0, kW * 2, kH * 2};
    engine.PanZoomEndRect = {kW / 2, kH / 2, kW + kW / 2, kH + kH / 2};
    engine.PrepareBitmap(p.Start, p.End);
    int32_t k = 0;
    for (auto _ : State) {
        const int32_t s = k * 16;
        if (s == 0) engine.RandomDone = 0;
        engine.DrawFrame(s);
        benchmark::DoNotOptimize(engine.FrameImage->Bits());
        k = k == 64 ? 0 : k + 1;
    }
}

}  // namespace

BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Effect)->DenseRange(vlttCrossDissolve, vlttLastTableType)->Arg(vlttPanZoom)->Unit(benchmark::kMillisecond);
