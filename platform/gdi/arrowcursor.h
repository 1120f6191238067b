// The arrow cursor drawn into screen captures: a fixed black-and-white picture with its hot spot,
// the same on every machine so that captures are reproducible.
#pragma once

#include <cstdint>

#include "platform/gdi/bitmap.h"

namespace plat {

constexpr int32_t ArrowCursorWidth = 12, ArrowCursorHeight = 19;
// The point of the arrow that touches, from the picture's top-left corner.
constexpr int32_t ArrowCursorHotX = 0, ArrowCursorHotY = 0;

// Draws the arrow into a 24- or 32-bit bitmap with the picture's top-left corner at (X, Y), cut at
// the bitmap's edges; the transparent pixels of the picture leave the bitmap as it is.
void DrawArrowCursor(TBitmap& Bitmap, int32_t X, int32_t Y);

}  // namespace plat
