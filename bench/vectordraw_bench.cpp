// Drawing vector objects: 10,000 objects of mixed kinds (lines with arrow heads, filled boxes,
// ellipses, arcs, closed polylines, texts, bitmaps sharing one picture, quote rulers and angles)
// spread over a 1920 x 1080 canvas.
//   Direct     every object drawn straight onto the canvas (the view's default)
//   Rendered   every object through the render buffer, half transparent (the render path)
// The time is that of one full drawing of all objects. Run on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/benchsupport.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/vectorview/vlvectdraw.h"
#include "platform/ui/application.h"

namespace {

using namespace velbrin;

constexpr int32_t kWidth = 1920, kHeight = 1080, kObjects = 10000;

void Scene(TVelbrinVect& V, bool Transparent) {
    uint32_t seed = 2026;
    auto next = [&](uint32_t Range) {
        seed = seed * 1664525 + 1013904223;
        return static_cast<int32_t>((seed >> 8) % Range);
    };
    TVLBitmap picture(16, 16, vl24RGB);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) picture.SetPixels_vl24RGB(x, y, TRGB{uint8_t(x * 16), uint8_t(y * 16), 128});
    constexpr TVLVObjectKind kinds[] = {vlkLINE, vlkBOX,    vlkELLIPSE, vlkARC,  vlkPOLYLINE,
                                        vlkTEXT, vlkBITMAP, vlkRULER,   vlkANGLE};
    for (int32_t i = 0; i < kObjects; ++i) {
        const TVLVObjectKind k = kinds[i % 9];
        const int32_t x = next(kWidth - 60), y = next(kHeight - 40), w = 8 + next(50), h = 8 + next(30);
        const int32_t o = V.AddNewObject(k, {x, y, x + w, y + h}, static_cast<plat::TColor>(next(0xFFFFFF)));
        V.SetObjPenWidth(o, 1 + next(3));
        V.SetObjBrushColor(o, static_cast<plat::TColor>(next(0xFFFFFF)));
        V.SetObjBrushStyle(o, k == vlkBOX || k == vlkELLIPSE ? bsSolid : bsClear);
        if (Transparent) V.SetObjTransparency(o, 128);
        switch (k) {
            case vlkLINE: V.SetObjEndShape(o, vlsOUTARROW); break;
            case vlkARC: V.SetObjArcEndingAngle(o, 3.0); break;
            case vlkPOLYLINE:
                V.SetObjPolylinePoints(
                    o, {{x, y}, {x + w, y + 3}, {x + w / 2, y + h}, {x + 2, y + h / 2}, {x + 5, y + 1}});
                V.SetObjPolylineClosed(o, true);
                break;
            case vlkTEXT: V.SetObjText(o, "Label " + std::to_string(i)); break;
            case vlkBITMAP: V.SetObjBitmap(o, &picture); break;
            case vlkANGLE:
                V.GetObj(o)->AnglePoints = {plat::TPoint{x + w, y}, plat::TPoint{x, y + h}, plat::TPoint{x + w, y + h}};
                break;
            default: break;
        }
    }
}

void Draw(benchmark::State& State, bool Rendered) {
    TVelbrinVect objects;
    Scene(objects, Rendered);
    TVLVectDrawer drawer(objects, nullptr);
    drawer.ObjGraphicRender = Rendered;
    plat::TBitmap canvas;
    canvas.SetPixelFormat(plat::pf24bit);
    canvas.SetSize(kWidth, kHeight);
    for (auto _ : State) {
        drawer.DrawObjectAll(true, canvas, false, -1);
        benchmark::ClobberMemory();
    }
}

void Direct(benchmark::State& State) { Draw(State, false); }
void Rendered(benchmark::State& State) { Draw(State, true); }

BENCHMARK(Direct)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Rendered)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qmbench::TempFolder runtime("vectordraw_bench_runtime");
    qmbench::UseAsRuntimeFolder(runtime);
    plat::TApplication app(argc, argv);
    return qmbench::RunBenchmarks(argc, argv);
}
