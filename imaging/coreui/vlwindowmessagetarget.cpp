/*
 * Reads the window's handle once, at construction, and posts to that handle without using the
 * control object again.
 */
#include "imaging/coreui/vlwindowmessagetarget.h"

#include "platform/ui/controls.h"

namespace velbrin {

TVLWindowMessageTarget::TVLWindowMessageTarget(plat::TWinControl& Window) : FWindow(Window.Handle()) {}

void TVLWindowMessageTarget::PostMessage(uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
    plat::PostMessage(FWindow, Msg, WParam, LParam);
}

}  // namespace velbrin
