// The effect table of the transition engine: the drawing procedures of types 31..163.
#pragma once

#include <cstdint>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"
#include "platform/rtl/types.h"

namespace velbrin {

// Draws one frame onto Canvas (the frame's canvas, which still holds the previous frame) from
// the end image; Rect is the whole frame, Scale 1, Percent the progress 0..100.
using TVLTransitionProc = void (*)(plat::TCanvas& Canvas, plat::TBitmap& StartImage, plat::TBitmap& EndImage,
                                   const plat::TRect& Rect, int32_t Scale, int32_t Percent);

// The procedure of a transition type; nullptr for a type without one (the engine's own types,
// and every type while the table holds no procedures).
TVLTransitionProc VLTransitionProcOf(int32_t Type);

}  // namespace velbrin
