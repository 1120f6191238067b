// Rotation of library and platform bitmaps by quarter turns. Directions are as seen on screen
// (row 0 is the top row); a positive angle turns counter-clockwise.
//
// A quarter turn of a W x H source gives an H x W destination:
// - counter-clockwise: destination pixel (x, y) = source pixel (W - 1 - y, x);
// - clockwise: destination pixel (x, y) = source pixel (y, H - 1 - x).
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"
#include "platform/rtl/classes.h"

namespace plat {
class TBitmap;
}

namespace velbrin {

class TVLBitmap;

// Bytes of source rows a file-held bitmap keeps mapped at once while it is turned (at least one
// row is always taken). Each destination row is read and written once per such band.
extern int64_t VLTurnBandBytes;

// Dest becomes Source turned a quarter counter-clockwise (_Rot90Ex) or clockwise (_Rot90oEx):
// allocated H x W in Source's pixel format with its palette and Full flag, and with Source's
// alpha channel turned the same way (without one when Source has none). Every pixel format is
// turned exactly. Source is not changed; Dest may be Source itself.
void _Rot90Ex(TVLBitmap& Source, TVLBitmap& Dest);
void _Rot90oEx(TVLBitmap& Source, TVLBitmap& Dest);
// The same turns; the names serve the 8-bit (vl8g, vl8p) callers.
void _Rot90Ex8(TVLBitmap& Source, TVLBitmap& Dest);
void _Rot90oEx8(TVLBitmap& Source, TVLBitmap& Dest);

// The same turns of platform bitmaps of every pixel format: Dest takes Source's pixel format,
// monochrome flag and colour table and the size H x W. Dest may be Source itself.
void _Rot90(const plat::TBitmap& Source, plat::TBitmap& Dest);
void _Rot90o(const plat::TBitmap& Source, plat::TBitmap& Dest);

// Rotates Bitmap in place by Angle degrees, counter-clockwise for positive angles, enlarging the
// canvas so that nothing is cut off; the uncovered corners take Background and the alpha channel
// (rotated the same way, see _RotateEx8) 0. The angle is first cut to thousandths of a degree
// (Trunc(Angle * 1000)) and reduced modulo 360; 0 changes nothing, nor does an angle that is not
// finite. Whole multiples of 90 degrees are exact turns in every pixel format (90 a quarter
// counter-clockwise, -90 and 270 a quarter clockwise, 180 a half turn), keeping the format,
// palette and Full flags. Other angles, by format:
// - vl24RGB: three shears. Quarter turns first bring the angle c into -45..45; with
//   t = |tan(c / 2)|, s = |sin c| and W x H the turned size the result is W3 x H2 where
//   W1 = Round(H t + W + 1), g = Round((W1 - W) s), H2' = Round(s W1 + H + 1),
//   o = Round(t (H2' - H - g)), H2 = H2' - 2g, W3 = Round(t H2 + W1 + 1 - 2o) (Round: halves to
//   even). With Antialias each shear blends a pixel with its predecessor by the fraction of the
//   shift in 12-bit fixed point. OnProgress receives Trunc(k * 100 / (H + W1 + H2)) with k the
//   units of work done: one per row of the first shear, then (W1 + H2) / H2 per result row (the
//   second and third shears are made together, a row at a time).
// - vl1g: _rotate1bitEx with the bit 1 when red, green and blue of Background are all non-zero.
// - vl8g, vl8p: _RotateEx8 with Background's grey level or nearest palette entry.
// - others: VLGRotate (nearest neighbour) with Background.
void _RotateEx(TVLBitmap& Bitmap, double Angle, bool Antialias, TRGB Background,
               const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// The three-shear rotation of _RotateEx for one byte per pixel (vl8g, vl8p) with a background
// byte; the alpha channel goes with background 0. Other formats are left unchanged.
void _RotateEx8(TVLBitmap& Bitmap, double Angle, bool Antialias, uint8_t Background,
                const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

}  // namespace velbrin
