// Aligned controls: a control aligned to an edge of its parent's client area takes the whole
// width (top, bottom) or height (left, right) there and keeps its other size; a client-aligned
// control fills what is left. RealignControls places the parent's children by their alignments.
#pragma once

#include <cstdint>

#include "platform/ui/controls.h"

namespace plat {

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };

TAlign ControlAlign(const TControl& Control);
// Stores the alignment and realigns the parent's children.
void SetControlAlign(TControl& Control, TAlign Value);

// Places the visible aligned children: top ones from the top in the order of their tops, then
// bottom ones from the bottom, left ones, right ones, and the client-aligned ones in the rest.
// Nothing while the parent's alignment is suspended.
void RealignControls(TWinControl& Parent);
// Suspends the parent's alignment (nesting); the last EnableAlign realigns.
void DisableAlign(TWinControl& Parent);
void EnableAlign(TWinControl& Parent);

}  // namespace plat
