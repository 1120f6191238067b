// The image view as the application's preview: a 6000 x 4000 picture in a 1200 x 800 view.
//   Resample/FastLinear   the library's resampler, 6000 x 4000 to the fitted size (the reference)
//   FitCompose            the view fitted and composed after an Update (resamples the picture)
//   FitScrollRepaint      a fitted view repainted after a one-step scroll request
//   ShrunkScrollRepaint   25 % (1500 x 1000 shown in 1200 x 800): repaint after a one-step scroll
//   NearestScrollRepaint  the same without a zoom filter
//   FitFullRepaint        a fitted view recomposed and painted whole (what a drag must not cost)
//   FitSelectionDrag      100 moves of a rectangle selection dragged over the fitted view, the
//                         window's pending paints handled after every move; "per_move" is the
//                         time of one move
// A repaint composes the back buffer and copies it to the window. Run on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "bench/benchsupport.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlresample.h"
#include "imaging/view/velbrinview.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"

namespace {

using namespace velbrin;

void Paint(TVLBitmap& B) {
    const int32_t w = B.GetWidth(), h = B.GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = B.GetScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            row[3 * x + 0] = static_cast<uint8_t>((x ^ y) & 255);
            row[3 * x + 1] = static_cast<uint8_t>(y * 255 / 4000);
            row[3 * x + 2] = static_cast<uint8_t>(x * 255 / 6000);
        }
    }
}

struct Scene {
    plat::TForm Form{nullptr};
    TVelbrinView* View;
    explicit Scene(TResampleFilter Filter) {
        Form.SetBounds(0, 0, 1300, 900);
        View = new TVelbrinView(&Form);
        View->SetParent(&Form);
        View->SetBounds(0, 0, 1200, 800);
        Form.Show();
        View->GetVLBitmap()->Allocate(6000, 4000, vl24RGB);
        Paint(*View->GetVLBitmap());
        View->SetZoomFilter(Filter);
        View->Update();
    }
    void Repaint() { View->PaintRect(plat::TRect{0, 0, View->GetClientWidth(), View->GetClientHeight()}); }
};

void BM_Resample_FastLinear(benchmark::State& State) {
    TVLBitmap source(6000, 4000, vl24RGB);
    Paint(source);
    TVLBitmap dest(1196, 797, vl24RGB);
    for (auto _ : State) {
        _ResampleEx(source, dest, rfFastLinear);
        benchmark::DoNotOptimize(dest.GetScanLine(0));
    }
}
BENCHMARK(BM_Resample_FastLinear)->Unit(benchmark::kMillisecond);

void BM_FitCompose(benchmark::State& State) {
    Scene s(rfFastLinear);
    s.View->Fit();
    for (auto _ : State) {
        s.View->Update();
        s.Repaint();
    }
    State.counters["shown_w"] = s.View->DrawnWidth();
    State.counters["shown_h"] = s.View->DrawnHeight();
}
BENCHMARK(BM_FitCompose)->Unit(benchmark::kMillisecond);

void ScrollRepaint(benchmark::State& State, TResampleFilter Filter, double Zoom) {
    Scene s(Filter);
    if (Zoom > 0)
        s.View->SetZoom(Zoom);
    else
        s.View->Fit();
    s.Repaint();
    bool down = true;
    for (auto _ : State) {
        s.View->DoVertScroll(down ? vlscLineDown : vlscLineUp, 0);
        down = !down;
        s.View->Invalidate();
        s.Repaint();
    }
}
void BM_FitScrollRepaint(benchmark::State& State) { ScrollRepaint(State, rfFastLinear, 0); }
void BM_ShrunkScrollRepaint(benchmark::State& State) { ScrollRepaint(State, rfFastLinear, 25); }
void BM_NearestScrollRepaint(benchmark::State& State) { ScrollRepaint(State, rfNone, 25); }
BENCHMARK(BM_FitScrollRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShrunkScrollRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestScrollRepaint)->Unit(benchmark::kMillisecond);

void BM_FitFullRepaint(benchmark::State& State) {
    Scene s(rfFastLinear);
    s.View->Fit();
    s.Repaint();
    for (auto _ : State) {
        s.View->Invalidate();
        s.Repaint();
    }
}
BENCHMARK(BM_FitFullRepaint)->Unit(benchmark::kMillisecond);

void BM_FitSelectionDrag(benchmark::State& State) {
    Scene s(rfFastLinear);
    s.View->Fit();
    s.View->SetMouseInteract(TVLMouseInteract{miSelect});
    s.Repaint();
    constexpr int kMoves = 100;
    const plat::TShiftState left{plat::ssLeft};
    int64_t composedDuringMoves = 0;
    for (auto _ : State) {
        // Only the moves are timed: the press starts a new rectangle (not a grip of the last
        // one), the release draws the mask and recomposes once.
        State.PauseTiming();
        s.View->DeSelect();
        plat::Application->ProcessMessages();
        s.View->MouseDown(plat::mbLeft, left, 100, 80);
        plat::Application->ProcessMessages();
        State.ResumeTiming();
        const int32_t before = s.View->CompositionCount();
        for (int i = 1; i <= kMoves; ++i) {
            s.View->MouseMove(left, 100 + 9 * i, 80 + 6 * i);
            plat::Application->ProcessMessages();
        }
        composedDuringMoves += s.View->CompositionCount() - before;
        State.PauseTiming();
        s.View->MouseUp(plat::mbLeft, plat::TShiftState{}, 100 + 9 * kMoves, 80 + 6 * kMoves);
        plat::Application->ProcessMessages();
        State.ResumeTiming();
    }
    State.counters["composed_in_moves"] = static_cast<double>(composedDuringMoves);
    State.counters["per_move"] =
        benchmark::Counter(kMoves, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FitSelectionDrag)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qmbench::TempFolder runtime("view_bench_runtime");
    qmbench::UseAsRuntimeFolder(runtime);
    plat::TApplication app(argc, argv);
    return qmbench::RunBenchmarks(argc, argv);
}
