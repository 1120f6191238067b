// The views drive their windows' scroll bars through these calls. Flat asks for the flat look,
// which this platform's bars do not have: both kinds are the same bar. Each answers false for a
// missing window or bar number, true otherwise.
#pragma once

#include <cstdint>

#include "platform/ui/controls.h"
#include "platform/ui/controlstyles.h"

namespace velbrin {

bool VLSetScrollRange(plat::TWinControl* Wnd, int32_t Bar, int32_t Min, int32_t Max, bool Redraw, bool Flat);
bool VLSetScrollInfo(plat::TWinControl* Wnd, int32_t Bar, const plat::TScrollInfo& Info, bool Redraw, bool Flat);
// Changes only the page of the bar.
bool VLSetSBPageSize(plat::TWinControl* Wnd, int32_t Bar, int32_t Page, bool Redraw, bool Flat);
bool VLSetScrollPos(plat::TWinControl* Wnd, int32_t Bar, int32_t Pos, bool Redraw, bool Flat);
// Arrows: plat::ESB_ENABLE_BOTH or plat::ESB_DISABLE_BOTH.
bool VLEnableScrollBar(plat::TWinControl* Wnd, int32_t Bar, uint32_t Arrows, bool Flat);
// Bar may also be SB_BOTH.
bool VLShowScrollBar(plat::TWinControl* Wnd, int32_t Bar, bool Show, bool Flat);

}  // namespace velbrin
