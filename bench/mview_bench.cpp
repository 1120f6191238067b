// The multi-image view over 1,000 pictures stored as 100 x 75 thumbnails, in a 1200 x 800 view
// (11 columns of 100 x 100 cells, about 8 rows visible, with bottom captions).
//   ScrollOneRowRepaint  the origin moved by one row (alternately down and up), then the paint:
//                        back buffer composed from the cached thumbnails, copied to the window
//   FullRepaint          the same paint without a scroll
//   FullRepaintUncached  the thumbnail cache dropped first: every visible cell is fitted again
//                        from the image store (what the first paint costs)
// Run on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/benchsupport.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/view/velbrinmview.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"

namespace {

using namespace velbrin;

struct Scene {
    plat::TForm Form{nullptr};
    TVelbrinMView* View;
    Scene() {
        Form.SetBounds(0, 0, 1300, 900);
        View = new TVelbrinMView(&Form);
        View->SetParent(&Form);
        View->SetBounds(0, 0, 1200, 800);
        View->SetScrollBars(plat::ssNone);
        View->StoreType = vltThumb;
        View->ThumbDrawFilter = rfFastLinear;
        View->SetGridWidth(-1);
        Form.Show();
        View->LockPaint();
        TVLBitmap picture(160, 120, vl24RGB);
        for (int i = 0; i < 1000; ++i) {
            for (int32_t y = 0; y < 120; ++y) {
                uint8_t* row = picture.GetScanLine(y);
                for (int32_t x = 0; x < 160; ++x) {
                    row[3 * size_t(x)] = uint8_t(x + i);
                    row[3 * size_t(x) + 1] = uint8_t(y * 2);
                    row[3 * size_t(x) + 2] = uint8_t((x ^ y) + i * 7);
                }
            }
            const int32_t idx = View->AppendImage();
            View->SetVLBitmapEx(idx, &picture);
            View->GetImageBottomText(idx)->SetCaption("Picture " + std::to_string(i));
        }
        View->DeselectNU();
        View->UnLockPaint();
        View->Paint();  // fills the thumbnail cache of the visible cells
    }
};

void BM_ScrollOneRowRepaint(benchmark::State& State) {
    Scene s;
    const int32_t row = s.View->ThumbHeight() + s.View->VertBorder();
    bool down = true;
    for (auto _ : State) {
        s.View->SetViewY(s.View->ViewY() + (down ? row : -row));
        down = !down;
        s.View->Paint();
    }
}
BENCHMARK(BM_ScrollOneRowRepaint)->Unit(benchmark::kMillisecond);

void BM_FullRepaint(benchmark::State& State) {
    Scene s;
    for (auto _ : State) s.View->Paint();
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

void BM_FullRepaintUncached(benchmark::State& State) {
    Scene s;
    for (auto _ : State) {
        s.View->ClearCache();
        s.View->Paint();
    }
}
BENCHMARK(BM_FullRepaintUncached)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qmbench::TempFolder runtime("mview_bench_runtime");
    qmbench::UseAsRuntimeFolder(runtime);
    plat::TApplication app(argc, argv);
    return qmbench::RunBenchmarks(argc, argv);
}
