// A drop-down window: a borderless window of its own above the others that never takes the
// activation, so the control that opened it keeps the keyboard. Hidden until shown with ShowAt.
#pragma once

#include "platform/ui/controls.h"

namespace plat {

class TPopupControl : public TWinControl {
public:
    explicit TPopupControl(TComponent* AOwner);
    TPaintCanvas* Canvas() { return WindowCanvas(); }
    // Draws the window on Canvas(); the base class draws nothing.
    virtual void Paint();
    // Shows the window with its top-left corner at the screen point, without activating it.
    void ShowAt(int32_t X, int32_t Y);

protected:
    void PaintWindow(TPaintCanvas& Canvas) override;
};

// Whether one of the program's windows is the active window of the desktop.
bool ApplicationActive();

}  // namespace plat
