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

// Rotates Bitmap in place by Angle degrees, counter-clockwise for positive angles, its alpha
// channel with it. The angle is first cut to thousandths of a degree (Trunc(Angle * 1000)) and
// reduced modulo 360. Whole multiples of 90 degrees are exact turns in every pixel format (90 a
// quarter counter-clockwise, -90 and 270 a quarter clockwise, 180 a half turn), keeping the
// format, palette and Full flags; 0 and 360 leave the bitmap as it is. Other angles, and angles
// that are not finite, leave the bitmap unchanged. Antialias, Background and OnProgress are not
// used by the exact turns.
void _RotateEx(TVLBitmap& Bitmap, double Angle, bool Antialias, TRGB Background,
               const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

}  // namespace velbrin
