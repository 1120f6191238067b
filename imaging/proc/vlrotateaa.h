// Rotation by inverse mapping: every pixel of the rotated picture is sampled from the source at
// its rotated position, bilinearly or bicubically (24-bit and 8-bit pictures) or by nearest
// neighbour (any format with whole bytes per pixel). Positive angles turn counter-clockwise.
//
// Geometry shared by the three routines: the picture is framed by 3 pixels of background on every
// side (W = width + 6, H = height + 6); with a = Angle in radians the rotated frame is
// NW = Round(|sin a| (H - 1) + |cos a| (W - 1)) by NH = Round(|cos a| (H - 1) + |sin a| (W - 1))
// (Round: halves to even), its pixel (i, j) sampled at
//   sx = (i - cx') cos a + cx - (j - cy') sin a,  sy = (i - cx') sin a + cy + (j - cy') cos a
// with cx = (W - 1) / 2, cx' = (NW - 1) / 2 (likewise for y), and the frame is cut off again:
// the result is (NW - 6) x (NH - 6). A result without width or height leaves the bitmap as it is.
// Samples outside the framed picture are background. The alpha channel is rotated the same way
// with background 0.
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"
#include "platform/gdi/colors.h"

namespace velbrin {

class TVLBitmap;

// Sampler of the antialiased rotations. vlrFast stands for the three-shear rotation of _RotateEx.
enum TVLAntialiasMode : uint8_t { vlrFast, vlrBilinear, vlrBicubic };

// Rotates a vl24RGB bitmap in place with the sampler Mode; modes other than vlrBicubic sample
// bilinearly. Bilinear: x0 = Trunc(sx), fx = sx - floor(sx), rows blended first, channel =
// Trunc(value). Bicubic: cubic convolution with a = -1 over the 4 x 4 neighbours of
// (Trunc(sx), Trunc(sy)), channel = min(|Trunc(value)|, 255) (a negative overshoot is reflected;
// values within 1e-7 of a whole number count as that number, so flat areas keep their level).
// Background is a platform colour. OnProgress gets Trunc(j * 100 / NH) after row j.
void _VLQRotate(TVLBitmap& Bitmap, double Angle, plat::TColor Background, TVLAntialiasMode Mode,
                const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// The same for one byte per pixel (vl8g, vl8p) with a background byte; no progress.
void _VLQRotate8(TVLBitmap& Bitmap, double Angle, uint8_t Background, TVLAntialiasMode Mode);

// Nearest-neighbour rotation of any format with whole bytes per pixel: the source of (i, j) is
// (Trunc((i - cx') cos a + cx) - Trunc((j - cy') sin a), Trunc((i - cx') sin a + cy) +
// Trunc((j - cy') cos a)) in the framed picture. Background is a platform colour painted in the
// bitmap's format (grey level for grey formats, nearest entry for vl8p). Whole multiples of 90
// degrees are exact turns that keep every row and column; vl1g bitmaps and angles that are not
// finite are left unchanged. OnProgress gets Trunc(j * 100 / NH) after row j.
void VLGRotate(TVLBitmap& Bitmap, double Angle, plat::TColor Background, const TVLProgressEvent& OnProgress = nullptr,
               plat::TObject* Sender = nullptr);

}  // namespace velbrin
