/*
 * Draws a percentage bar and asks for a repaint only when the limited position really changes.
 */
#include "imaging/controls/previewprogressbar.h"

#include <algorithm>

#include "platform/ui/paintcanvas.h"

namespace velbrin {

using namespace plat;

void TPreviewProgressBar::SetPosition(int32_t Value) {
    Value = std::clamp(Value, 0, 100);
    if (Value == FPosition) return;
    FPosition = Value;
    Invalidate();
}

void TPreviewProgressBar::Paint() {
    TPaintCanvas& c = *Canvas();
    c.Brush.Style = bsSolid;
    c.Brush.Color = clBtnShadow;
    c.FrameRect(ClientRect());
    c.Brush.Color = clHighlight;
    // Fills inside the one-pixel frame: a client width of 102 at 50 percent ends at 51, so 50
    // columns are filled.
    c.FillRect(TRect{1, 1, 1 + (ClientWidth() - 2) * FPosition / 100, ClientHeight() - 1});
}

}  // namespace velbrin
