// The single-image view's mouse wheel: scrolling or zooming by the wheel, as its parameters say.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "imaging/core/vlmath.h"
#include "imaging/view/velbrinview.h"

namespace velbrin {

bool TVelbrinView::DoMouseWheel(plat::TShiftState Shift, int32_t WheelDelta, plat::TPoint MousePos) {
    const bool handled = plat::TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos);
    const plat::TPoint p = ScreenToClient(MousePos);
    // ScreenToClient comes first because the scroll code works in client coordinates. The wheel
    // counts as handled whatever the base class answered.
    DoMouseWheelScroll(WheelDelta, p.X, p.Y, Shift.Contains(plat::ssCtrl));
    (void)handled;
    return true;
}

void TVelbrinView::DoZoomIn(double& NewZoom) {
    if (OnZoomIn) OnZoomIn(static_cast<TVLView*>(this), NewZoom);
}

void TVelbrinView::DoZoomOut(double& NewZoom) {
    if (OnZoomOut) OnZoomOut(static_cast<TVLView*>(this), NewZoom);
}

void TVelbrinView::DoMouseWheelScroll(int32_t Delta, int32_t X, int32_t Y, bool CtrlDown) {
    const TVLMouseWheelParams& p = *FMouseWheelParams;
    if (p.Action == vlmwNone || FAutoFit) return;
    // Just the sign of Delta matters, so a call makes one step however large Delta is. A positive
    // Delta scrolls back or lowers the zoom unless InvertDirection is set.
    int32_t dir = Delta > 0 ? -1 : 1;
    if (p.InvertDirection) dir = -dir;
    if (p.Action == vlmwVScroll) {
        int32_t maxX, maxY;
        GetMaxViewXY(maxX, maxY);
        // Without Ctrl the wheel still scrolls sideways when that is the only direction with room.
        const bool horz = CtrlDown || (maxX > 0 && maxY == 0);
        const double factor = horz ? FZX : FZY;
        const int32_t client = horz ? GetClientWidth() : GetClientHeight();
        // An absolute Value of 8 at factor 2.5 gives 8 * 2 = 16; as a percentage, 15 of a
        // 600-pixel client gives 90.
        const int64_t step = p.Variation == vlmwAbsolute
                                 ? int64_t(p.Value) * std::max(VLTruncInt32(factor), 1)
                                 : std::max(VLRoundInt32(static_cast<double>(client) * p.Value / 100), 1);
        const int64_t to = (horz ? FViewX : FViewY) + dir * step;
        const int32_t v = static_cast<int32_t>(std::clamp<int64_t>(to, INT32_MIN, INT32_MAX));
        if (horz)
            SetViewX(v);
        else
            SetViewY(v);
        return;
    }
    if (p.Action != vlmwZoom) return;
    // The minimum of 1 keeps small zooms moving: 10 percent of 4 rounds to 0 but steps by 1.
    double zoom = p.Variation == vlmwAbsolute ? FZoomX + dir * p.Value
                                              : FZoomX + dir * std::max(VLRoundInt32(p.Value * FZoomX / 100), 1);
    // The handler may change zoom, and the second test sees its result, so one call can raise both
    // events.
    if (zoom > FZoomX) DoZoomIn(zoom);
    if (zoom < FZoomX) DoZoomOut(zoom);
    if (p.ZoomPosition == vlmwMouse)
        ZoomAt(X, Y, zoom, false);
    else
        SetZoom(zoom);
}

}  // namespace velbrin
