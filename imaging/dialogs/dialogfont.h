// The font a caller gives a dialog as a logical font record, as the forms take it: face, height,
// styles and character set.
#pragma once

#include "platform/gdi/font.h"
#include "platform/gdi/graphics.h"

namespace velbrin {

// An empty face name keeps the form's face; a height of 0 keeps its size.
plat::TFont DialogFontOf(const plat::TLogFont& Font);

}  // namespace velbrin
