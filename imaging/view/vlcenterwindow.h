// Placing a top-level window (the library's dialogs) on the screen.
#pragma once

#include <functional>

#include "platform/ui/controls.h"

namespace velbrin {

// When set, VLCenterWindow hands the window to it and does nothing else.
extern std::function<void(plat::TWinControl* Wnd)> VLDefDialogCenter;

// Moves Wnd, keeping its size, to the middle of the screen horizontally and a third of the free
// height down. Nothing for nullptr.
void VLCenterWindow(plat::TWinControl* Wnd);

}  // namespace velbrin
