/*
 * Positions a window on the screen, unless a replacement routine is installed, which then receives
 * even a null window.
 */
#include "imaging/view/vlcenterwindow.h"

#include "platform/ui/screen.h"

namespace velbrin {

std::function<void(plat::TWinControl* Wnd)> VLDefDialogCenter;

void VLCenterWindow(plat::TWinControl* Wnd) {
    if (VLDefDialogCenter) {
        VLDefDialogCenter(Wnd);
        return;
    }
    if (!Wnd) return;
    const int32_t x = (plat::Screen().Width() - Wnd->Width()) / 2;
    // On a screen 900 high, a 300 high window starts at 200.
    const int32_t y = (plat::Screen().Height() - Wnd->Height()) / 3;
    Wnd->SetBounds(x, y, Wnd->Width(), Wnd->Height());
}

}  // namespace velbrin
