// Library helpers that need windows: centring a dialog, the window of a component, resetting and
// binding the printer.
#pragma once

#include "platform/rtl/classes.h"
#include "platform/ui/controls.h"

namespace velbrin {

// When set, VLCenterWindow hands the window to it instead of centring it (a program places the
// library's dialogs its own way). Not set at start-up.
using TVLCenterWindowHook = void (*)(plat::TWinControl* Window);
extern TVLCenterWindowHook VLCenterWindowHook;

// Moves Window, keeping its size, to x = (screen width - window width) div 2 and
// y = (screen height - window height) div 3; or calls VLCenterWindowHook when set. Nothing for
// nullptr.
void VLCenterWindow(plat::TWinControl* Window);

// The handle of the first windowed control met walking from Component through its owners; 0
// when there is none.
plat::TWindowHandle VLFindHandle(plat::TComponent* Component);

// Selects the current printer again with its default settings, keeping its number of copies,
// orientation and title.
void VLResetPrinter();

// Binds the program's printer (plat::Printer()) as the one the print methods use when given
// none: its resolution, its page and, while it prints, the page's canvas; resetting it is
// VLResetPrinter.
void VLBindPrinter();

}  // namespace velbrin
