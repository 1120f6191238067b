// The magic wand: the pixels whose colour is close to that of a seed pixel, as the outline of
// the connected region (a polygon), as the connected region set in a selection mask, or as every
// similar pixel of the image set in a mask. A pixel is similar when each of its red, green and
// blue differs from the seed's by at most the tolerance (0: the exact colour); pixels are read as
// TRGB, so every pixel format works. Regions are 4-connected. The image is never changed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/types.h"

namespace velbrin {

class TVLBitmap;
class TVLMask;

// The outer outline of the connected region around (x, y) in image coordinates, running along
// pixel edges: a region's left edge at its leftmost pixel's x, its right edge at its rightmost
// pixel's x + 1, likewise top and bottom. A point is given at each corner (two equal points can
// follow each other); the polygon closes on the first point. Holes do not appear. With
// MaxFilter every region pixel also takes its 3 x 3 neighbourhood within the region's bounding
// box, which closes gaps one pixel wide. Empty when (x, y) lies outside the bitmap or the
// outline would not fit in memory. Where a region touches itself only diagonally the outline may
// stop before going all the way round.
std::vector<plat::TPoint> _MakeMagicWandPoints(TVLBitmap& Bitmap, int32_t x, int32_t y, bool MaxFilter,
                                               int32_t Tolerance);

// Mask.SetPixel(Value) at every pixel of the connected region around (x, y) (with MaxFilter, at
// its 3 x 3 neighbourhood within the image too). Other mask pixels are not touched; nothing when
// (x, y) lies outside the bitmap.
void _MakeMagicWandPointsEx(TVLBitmap& Bitmap, int32_t x, int32_t y, bool MaxFilter, int32_t Tolerance, TVLMask& Mask,
                            int32_t Value);

// Mask.SetPixel(Value) at every pixel of the image similar to the one at (x, y), connected or
// not. Nothing when (x, y) lies outside the bitmap.
void _MakeMagicWandPointsEx2(TVLBitmap& Bitmap, int32_t x, int32_t y, int32_t Tolerance, TVLMask& Mask, int32_t Value);

}  // namespace velbrin
