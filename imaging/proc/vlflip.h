// Mirroring library bitmaps left-right or top-bottom, in place, alpha channel included.
#pragma once

#include <cstdint>

namespace velbrin {

class TVLBitmap;

enum TFlipDir : uint8_t {
    fdHorizontal,  // mirror left-right
    fdVertical     // mirror top-bottom
};

// Mirrors Bitmap in place in every pixel format, then its alpha channel the same way. 1-bit rows
// keep the pixels inside the width (the unused bits of a row's last byte never become pixels).
// Palette and Full flags stay. Nothing for an empty bitmap or a direction outside TFlipDir.
void _FlipEx(TVLBitmap& Bitmap, TFlipDir Dir);

}  // namespace velbrin
