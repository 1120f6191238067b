// Small drawing routines the views and the library's dialogs share: a two-colour 3D frame and a
// hint box drawn straight onto a canvas, which saves what it covers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/graphics.h"
#include "platform/ui/paintcanvas.h"

namespace velbrin {

// Solid copying lines: the left edge (from (X1, Y2) up to (X1, Y1)) and the top edge (to
// (X2, Y1)) in Color1, the bottom edge (from (X1, Y2) to (X2, Y2)) and the right edge (up to
// (X2, Y1)) in Color2. Lines leave out their end points, so (X2, Y1) stays as it was.
void VLDraw3DRect(plat::TPaintCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, plat::TColor Color1,
                  plat::TColor Color2);

// Draws Text in a framed box whose corner (X, Y) is first kept within 0 .. (MaxX, MaxY) less the
// box size (both written back). SavedBitmap becomes a 24-bit copy of the w x h area the box
// covers, w and h being the text size plus 12; drawing SavedBitmap back at (X, Y) removes the
// hint. The box itself starts 6 pixels in, filled with Brush and framed by VLDraw3DRect; the
// text is written 9 pixels in with Font.
void VLDrawHint(plat::TPaintCanvas& Canvas, int32_t& X, int32_t& Y, const std::string& Text, const plat::TFont& Font,
                const plat::TBrush& Brush, plat::TBitmap& SavedBitmap, int32_t MaxX, int32_t MaxY, plat::TColor Color1,
                plat::TColor Color2);

}  // namespace velbrin
