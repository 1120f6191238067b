// Nearest-neighbour rotation of 1-bit and 8-bit bitmaps by any angle, counter-clockwise for
// positive angles, with exact turns for whole multiples of 90 degrees.
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"

namespace plat {
class TBitmap;
}

namespace velbrin {

class TVLBitmap;

// Rotates a vl1g bitmap in place. Angles that are exact multiples of 90 are exact turns (0 and
// 360 change nothing). Any other angle, with W x H the size: d = -Angle in radians,
// cs = Trunc(cos d * 10000) / 10000, sn = Trunc(sin d * 10000) / 10000; the result is
// NW = Trunc(|H sn| + |W cs|) by NH = Trunc(|H cs| + |W sn|), and pixel (i, j) is taken from
// (Trunc((i - cx') cs) + Trunc((j - cy') sn + cx), Trunc(-(i - cx') sn) + Trunc((j - cy') cs + cy))
// with cx = W / 2 - 0.5 and cx' = NW / 2 - 0.5 (likewise for y). Where that source lies outside
// the picture the pixel is BackgroundBit. Progress gets Trunc(j * 100 / NH) after new row j.
// An alpha channel is rotated the same way with background 0. A result of no width or height,
// an angle that is not finite, and other formats leave the bitmap unchanged.
void _rotate1bitEx(TVLBitmap& Bitmap, double Angle, bool BackgroundBit, TProgressRec& Progress);

// The same on a platform bitmap, wrapped (not owned) for the call; only 1-bit bitmaps change.
void _rotate1bit(plat::TBitmap& Bitmap, double Angle, bool BackgroundBit, TProgressRec& Progress);

// The same mapping for a vl8g or vl8p bitmap; sources outside the picture take Background.
// The alpha channel goes with background 0. Other formats unchanged; no progress.
void _rotate8bit(TVLBitmap& Bitmap, uint8_t Background, double Angle);

}  // namespace velbrin
