// The lens (magnifying glass) distortion of an elliptic area of a 24-bit picture.
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"

namespace velbrin {

class TVLBitmap;

// Refracts the ellipse inscribed in the box around (x, y): left = x - Width div 2 and
// right = x + Width div 2 (top, bottom likewise), each clamped to the picture; the box has
// C = right - left columns and R = bottom - top rows, half axes a = C / 2 and b = R / 2.
// Refraction below 1 (or not a number) counts as 1, which changes nothing. Each pixel strictly
// inside the ellipse, at u = i - a + 0.5, v = b - j - 0.5 from its centre, looks through a
// spherical cap of height z = sqrt((1 - v^2/b^2 - u^2/a^2) r^2), r = min(a, b): per axis
// t1 = pi/2 - arccos(u / sqrt(u^2 + z^2)), t2 = arcsin(sin t1 / n), pu = u - tan(t1 - t2) z
// (pv likewise from v), and takes the pixel (left + Trunc(pu + a), top + Trunc(b - pv)) of the
// picture as it was, the offsets clamped to the picture. Progress gets
// Trunc((i + 1) * 100 / (C - 1 + 0.5)) after column i. Nothing for other formats than vl24RGB
// or a box without columns or rows.
void _lens(TVLBitmap& Bitmap, int32_t x, int32_t y, int32_t Width, int32_t Height, double Refraction,
           TProgressRec& Progress);

}  // namespace velbrin
