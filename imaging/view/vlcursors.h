// The image views' cursors: 33 pictures put into the screen's cursor table at slots 1778 to 1810,
// each under the name the views know it by.
#pragma once

#include "platform/ui/input.h"

namespace velbrin {

constexpr plat::TCursor vlFirstViewCursor = 1778;
constexpr plat::TCursor vlLastViewCursor = 1810;

// The name of a slot's cursor ("" outside the table).
const char* VLViewCursorName(plat::TCursor Slot);

// Draws the cursors and puts them into the screen's table; the table is process-wide, so this
// happens once (and not at all before the application object exists).
void VLLoadViewCursors();

}  // namespace velbrin
