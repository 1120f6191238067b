// The single-image view's selection drawing: the marching ants and grips on the window, driven by
// the view's timer, and the selection marks composed into the back buffer.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

#include "imaging/core/vlbitmap.h"
#include "imaging/view/velbrinview.h"

namespace velbrin {

// Draws each enabled selection polygon on its own canvas or the window's. At rest, polygon 0 gives
// way to an outline traced from the selection mask; during a gesture, and for the other polygons,
// DrawPolygonOutline walks the points itself. Only calls from the timer move the dash phases, so
// ordinary repaints don't speed up the ants. Mask outline and PaintSelection both place the mask
// by the current layer's DrawInfo, so that layer must have been drawn first.
void TVelbrinView::AniPolyFunc(bool FromTimer, bool PaintSafe) {
    (void)PaintSafe;  // one painter at a time on the main thread: the canvas is never locked
    if (!HasParentWindow() || !FVisibleSelection) return;
    const bool resting = !FGesture.ShapeInProgress() && FGesture.ResizeGrip == vlNone && FGesture.MovingGrip != 0;
    for (size_t i = 0; i < FAnimPolygons.size(); ++i) {
        TVLAnimPolygon& P = *FAnimPolygons[i];
        if (!P.Enabled) continue;
        if (FromTimer && P.Animated && resting) {
            // The phase moves before the canvas and lock checks, so it also advances on a tick
            // that draws nothing.
            P.Phase = (P.Phase + 1) % 10;
            FOutlinePhase = (FOutlinePhase + 1) % 8;  // the outline's pattern repeats every 8
        }
        plat::TPaintCanvas* canvas = P.Canvas ? P.Canvas : Canvas();
        if (!canvas || FPaintLock != 0) continue;
        const plat::TSize size = canvas->SurfaceSize();
        if (size.cx <= 0 || size.cy <= 0) continue;
        TVLLayer* L = GetCurrentLayer();
        if (!L || !L->Bitmap) continue;
        const bool rectangle = _IsRectangle(P.Points.empty() ? nullptr : P.Points.data(), P.Count());
        if (P.Grips && rectangle && !FGesture.RectangleInProgress && FGesture.MovingGrip != 0) DrawGrips(P, *canvas);
        if (i == 0 && !FSelMask->IsEmpty() && !FGesture.ShapeInProgress() && FGesture.ResizeGrip == vlNone &&
            !(FGesture.MovingGrip == 0 && FGesture.MovingRectangle)) {
            // At rest the mask is the truth: its outline is traced, not the polygon's.
            if (FOutlinePause > 0) continue;
            const auto start = std::chrono::steady_clock::now();
            const int32_t* d = L->DrawInfo;
            FSelMask->DrawOutline(canvas, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], FOutlinePhase, FSelColor1,
                                  FSelColor2);
            const double elapsed =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            // DelayTimer -N: tracing takes at most N per cent of the time.
            if (FDelayTimer < 0) {
                // With FDelayTimer at -20 and a trace of 50 ms, the interval becomes 50 * 100 / 20
                // = 250 ms. A 10 ms trace gives 50, which the clamp raises to 210.
                const double n = -static_cast<double>(FDelayTimer);
                FTimer->SetInterval(static_cast<uint32_t>(std::clamp(elapsed * 100 / n, 210.0, 60000.0)));
            }
            continue;
        }
        DrawPolygonOutline(P, static_cast<int32_t>(i), plat::TRect{0, 0, size.cx - 1, size.cy - 1});
    }
    if (AnimatedPolygonEnabled() && !FTimer->Enabled()) FTimer->SetEnabled(true);
}

void TVelbrinView::DrawGrips(TVLAnimPolygon& P, plat::TPaintCanvas& Canvas) {
    TVLLayer& L = *GetCurrentLayer();
    Canvas.Pen.Style = plat::psSolid;
    Canvas.Pen.Mode = plat::pmCopy;
    Canvas.Pen.Width = 1;
    Canvas.Pen.Color = FGripPen;
    Canvas.Brush.Style = FGripBrushStyle;
    Canvas.Brush.Color = FGripBrush;
    const int32_t s = FGripSize;
    // The reversed start values make l > r hold when there is no real point, which ends the method
    // before the side grips.
    int32_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
    for (const plat::TPoint& p : P.Points) {
        if (VLIsPolygonBreak(p)) continue;
        const int32_t x = ConvXBmp2Scr(L, p.X), y = ConvYBmp2Scr(L, p.Y);
        Canvas.Rectangle(x - s, y - s, x + s, y + s);
        l = std::min(l, x);
        t = std::min(t, y);
        r = std::max(r, x);
        b = std::max(b, y);
    }
    if (!FSideGrips || l > r) return;
    // The sum is taken in 64 bits because two large client coordinates could overflow 32.
    const int32_t mx = static_cast<int32_t>((int64_t(l) + r) / 2), my = static_cast<int32_t>((int64_t(t) + b) / 2);
    const plat::TPoint sides[4] = {{mx, t}, {mx, b}, {l, my}, {r, my}};
    for (const plat::TPoint& p : sides) Canvas.Rectangle(p.X - s, p.Y - s, p.X + s, p.Y + s);
}

void TVelbrinView::DrawPolygonOutline(TVLAnimPolygon& P, int32_t Index, const plat::TRect& Clip) {
    P.DashCounter = P.Phase;
    if (P.Points.empty()) return;
    TVLLayer& L = *GetCurrentLayer();
    plat::TPaintCanvas* canvas = P.Canvas ? P.Canvas : Canvas();
    const auto line = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        // Each line starts at the dash where the previous one ended, so the pattern runs on around
        // the corners instead of restarting.
        const int32_t c0 = P.DashCounter;
        const int64_t n = VLLineDDA(x1, y1, x2, y2, Clip, [&](int32_t x, int32_t y, int64_t i) {
            canvas->SetPixels(x, y, P.DashColor(TVLAnimPolygon::DashAt(c0, i)));
        });
        P.DashCounter = TVLAnimPolygon::DashAt(c0, n);
    };
    const auto scr = [&](const plat::TPoint& p) { return plat::TPoint{ConvXBmp2Scr(L, p.X), ConvYBmp2Scr(L, p.Y)}; };
    if (_IsRectangle(P.Points.data(), P.Count())) {
        // Points 0 and 2 are opposite corners in either order, hence min and max. The far edges
        // are exclusive: a selection from 0 to 10 at 100 per cent and no offset is drawn from 0 to
        // 9.
        const plat::TPoint a = scr(P.Points[0]), c = scr(P.Points[2]);
        const int32_t x1 = std::min(a.X, c.X), y1 = std::min(a.Y, c.Y);
        const int32_t x2 = std::max(a.X, c.X) - 1, y2 = std::max(a.Y, c.Y) - 1;
        const plat::TPoint corners[4] = {{x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}};
        const plat::TPoint from[4] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y1}};
        const plat::TPoint to[4] = {{x2, y1}, {x2, y2}, {x1, y2}, {x1, y2}};
        for (int k = 0; k < 4; ++k) {
            // Polygon 0 starts each side at dash 0; the others carry the counter on. The corner
            // reported after side k has index (k + 1) % 4, so index 0 is the top left one.
            if (Index == 0) P.DashCounter = 0;
            line(from[k].X, from[k].Y, to[k].X, to[k].Y);
            DoOnDrawPolygon(&P, (k + 1) % 4, canvas, corners[k].X, corners[k].Y);
        }
        return;
    }
    size_t first = 0;  // first point of the current part
    for (size_t i = 1; i < P.Points.size(); ++i) {
        const plat::TPoint& prev = P.Points[i - 1];
        const plat::TPoint& cur = P.Points[i];
        if (VLIsPolygonBreak(prev)) continue;  // cur starts the next part
        const plat::TPoint a = scr(prev);
        // A break closes its part back to that part's first point. For A B C break D E F the loop
        // draws AB, BC, CA, DE and EF, and the code after it adds FD.
        if (VLIsPolygonBreak(cur)) {
            const plat::TPoint f = scr(P.Points[first]);
            line(a.X, a.Y, f.X, f.Y);
            DoOnDrawPolygon(&P, static_cast<int32_t>(i - 1), canvas, a.X, a.Y);
            first = i + 1;
            continue;
        }
        const plat::TPoint b = scr(cur);
        line(a.X, a.Y, b.X, b.Y);
        DoOnDrawPolygon(&P, static_cast<int32_t>(i - 1), canvas, a.X, a.Y);
    }
    const size_t last = P.Points.size() - 1;
    // A polygon still being drawn stays open, and a last part of one point has nothing to close.
    if (!FGesture.PolygonInProgress && first < last && !VLIsPolygonBreak(P.Points[last])) {
        const plat::TPoint a = scr(P.Points[last]), f = scr(P.Points[first]);
        line(a.X, a.Y, f.X, f.Y);
        DoOnDrawPolygon(&P, static_cast<int32_t>(last), canvas, a.X, a.Y);
    }
}

void TVelbrinView::PaintSelection(TVLBitmap& Bitmap) {
    if (!FVisibleSelection || !FSelectionExists || !FAnimPolygons[0]->Enabled || FSelMask->IsEmpty()) return;
    TVLLayer* L = GetCurrentLayer();
    plat::TBitmap* platform = Bitmap.Location() == vlTBitmap ? Bitmap.GetVclBitmap() : nullptr;
    if (!L || !platform) return;
    // DrawLayers stores these eight numbers, destination first and then source, which is why it
    // calls this method after its loop.
    const int32_t* d = L->DrawInfo;
    if (FSelectionOptions.Contains(vlsoFilled))
        FSelMask->InvertCanvas(platform->Canvas(), d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
    if (FSelectionOptions.Contains(vlsoMarkOuter))
        FSelMask->DrawOuter(platform, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
}

}  // namespace velbrin
