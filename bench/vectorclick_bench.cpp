// Clicking in the vector view: a 950 x 650 view over an 800 x 600 picture with 50 objects of
// mixed kinds (filled boxes and ellipses, lines with arrow heads, closed polylines, texts, memos,
// rulers, angles; each partly transparent, some with a soft shadow), in the selecting mode.
// The argument "render" is 0 for the direct drawing, 1 for the render buffer, 2 for the render
// buffer with smoothed edges (drawn at twice the size).
//   Press           one left press selecting another object, with the window's pending paints
//                   handled (the selection changes, the grips move)
//   PressRelease    a press and its release (the click event)
//   DoubleClickEdit a double click on a text that starts in-place editing, then the end of the
//                   edit by a press elsewhere
//   EditObject      a pen colour set on one object through its accessor, painted
// "composed" counts the view's compositions of its back buffer per iteration. Run on Qt's
// offscreen platform.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/benchsupport.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/vectorview/velbrinvectview.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"

namespace {

using namespace velbrin;

constexpr int32_t kSize = 800, kHeight = 600, kObjects = 50, kViewW = 950, kViewH = 650;

struct Scene {
    plat::TForm Form{nullptr};
    TVelbrinVectView* View;
    int32_t Text = -1;  // a text object, for the double click
    explicit Scene(int64_t Render) {
        Form.SetBounds(0, 0, kViewW + 50, kViewH + 50);
        View = new TVelbrinVectView(&Form);
        View->SetParent(&Form);
        View->SetScrollBars(plat::ssNone);
        View->SetBounds(0, 0, kViewW, kViewH);
        Form.Show();
        TVLBitmap& pic = *View->GetVLBitmap();
        pic.Allocate(kSize, kHeight, vl24RGB);
        for (int32_t y = 0; y < kHeight; ++y) {
            uint8_t* p = pic.GetScanLine(y);
            for (int32_t x = 0; x < kSize; ++x, p += 3) {
                p[0] = static_cast<uint8_t>(x ^ y);
                p[1] = static_cast<uint8_t>(y / 3);
                p[2] = static_cast<uint8_t>(x / 4);
            }
        }
        TVelbrinVect& v = View->Objects();
        constexpr TVLVObjectKind kinds[] = {vlkBOX, vlkELLIPSE, vlkLINE,  vlkPOLYLINE, vlkTEXT,
                                            vlkBOX, vlkRULER,   vlkANGLE, vlkELLIPSE,  vlkMEMO};
        for (int32_t i = 0; i < kObjects; ++i) {
            const TVLVObjectKind k = kinds[i % 10];
            // A grid of 10 x 5 cells of 80 x 120 pixels, one object in each.
            const int32_t x = (i % 10) * 80 + 8, y = (i / 10) * 120 + 10, w = 60, h = 90;
            const int32_t o = v.AddNewObject(k, {x, y, x + w, y + h}, plat::TColor(0x203040 + i * 0x030507));
            v.SetObjPenWidth(o, 2);
            v.SetObjBrushColor(o, plat::TColor(0x80C0F0 - i * 0x010203));
            v.SetObjBrushStyle(o, k == vlkBOX || k == vlkELLIPSE ? bsSolid : bsClear);
            v.SetObjTransparency(o, 160);
            if (i % 7 == 0) v.GetObjSoftShadow(o)->Enabled = true;
            switch (k) {
                case vlkLINE: v.SetObjEndShape(o, vlsOUTARROW); break;
                case vlkPOLYLINE:
                    v.SetObjPolylinePoints(o, {{x, y}, {x + w, y + 10}, {x + w / 2, y + h}, {x + 4, y + h / 2}});
                    v.SetObjPolylineClosed(o, true);
                    break;
                case vlkTEXT:
                    v.SetObjText(o, "Label " + std::to_string(i));
                    if (Text < 0) Text = o;
                    break;
                case vlkMEMO: v.SetObjText(o, "A memo of two\nlines"); break;
                case vlkANGLE:
                    v.GetObj(o)->AnglePoints = {plat::TPoint{x + w, y}, plat::TPoint{x, y + h},
                                                plat::TPoint{x + w, y + h}};
                    break;
                default: break;
            }
        }
        View->SetObjGraphicRender(Render > 0);
        View->SetObjAntialias(Render > 1);
        View->SetMouseInteractVt({miObjectSelect});
        View->Update();
        plat::Application->ProcessMessages();
    }
    // The client point inside object i's cell where a filled box is hit (its middle).
    plat::TPoint CellMiddle(int32_t I) const {
        return {View->XBmp2Scr((I % 10) * 80 + 38), View->YBmp2Scr((I / 10) * 120 + 55)};
    }
};

void Press(benchmark::State& State, bool Release) {
    const int64_t Render = State.range(0);
    Scene s(Render);
    // Filled boxes sit in cells 0, 5, 10, 15, ...: each press selects the next one.
    int32_t next = 0, composed = 0;
    for (auto _ : State) {
        const plat::TPoint p = s.CellMiddle(next);
        next = (next + 5) % kObjects;
        const int32_t before = s.View->CompositionCount();
        plat::SendMouseDown(*s.View, plat::mbLeft, p.X, p.Y);
        plat::Application->ProcessMessages();
        if (Release) {
            plat::SendMouseUp(*s.View, plat::mbLeft, p.X, p.Y, {plat::ssLeft});
            plat::Application->ProcessMessages();
        } else {
            State.PauseTiming();
            plat::SendMouseUp(*s.View, plat::mbLeft, p.X, p.Y, {plat::ssLeft});
            plat::Application->ProcessMessages();
            State.ResumeTiming();
        }
        composed += s.View->CompositionCount() - before;
    }
    State.counters["composed"] = benchmark::Counter(composed, benchmark::Counter::kAvgIterations);
    State.counters["selected"] = s.View->Objects().SelectedCount();
}

void BM_Press(benchmark::State& State) { Press(State, false); }
void BM_PressRelease(benchmark::State& State) { Press(State, true); }
BENCHMARK(BM_Press)->ArgName("render")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PressRelease)->ArgName("render")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DoubleClickEdit(benchmark::State& State) {
    Scene s(State.range(0));
    const int32_t t = s.Text;
    const TVLVObject* o = s.View->Objects().GetObj(t);
    const int32_t x = s.View->XBmp2Scr(o->X1 + 10), y = s.View->YBmp2Scr(o->Y1 + 10);
    const plat::TPoint away = s.CellMiddle(0);
    int32_t edited = 0;
    for (auto _ : State) {
        plat::SendMouseDown(*s.View, plat::mbLeft, x, y);
        plat::SendMouseUp(*s.View, plat::mbLeft, x, y, {plat::ssLeft});
        plat::SendDblClick(*s.View, plat::mbLeft, x, y);
        plat::SendMouseUp(*s.View, plat::mbLeft, x, y, {plat::ssLeft});
        plat::Application->ProcessMessages();
        edited += s.View->IsEditMode() ? 1 : 0;
        plat::SendMouseDown(*s.View, plat::mbLeft, away.X, away.Y);
        plat::SendMouseUp(*s.View, plat::mbLeft, away.X, away.Y, {plat::ssLeft});
        plat::Application->ProcessMessages();
    }
    State.counters["edited"] = benchmark::Counter(edited, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DoubleClickEdit)->ArgName("render")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EditObject(benchmark::State& State) {
    Scene s(State.range(0));
    TVelbrinVect& v = s.View->Objects();
    uint32_t colour = 0;
    for (auto _ : State) {
        v.SetObjPenColor(12, plat::TColor(colour));
        colour = (colour + 0x102030) & 0xFFFFFF;
        plat::Application->ProcessMessages();
    }
}
BENCHMARK(BM_EditObject)->ArgName("render")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qmbench::TempFolder runtime("vectorclick_bench_runtime");
    qmbench::UseAsRuntimeFolder(runtime);
    plat::TApplication app(argc, argv);
    return qmbench::RunBenchmarks(argc, argv);
}
