// The negative of a picture in every pixel format, and of raw bytes and 1-bit platform bitmaps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/core/vldefs.h"

namespace plat {
class TBitmap;
}

namespace velbrin {

class TVLBitmap;

// Complements the rectangle x1, y1 (inclusive) to x2, y2 (exclusive, cut to the bitmap) by the
// pixel format: vl1g bits, vl8g and vl24RGB bytes; vl16g and vl48RGB samples v -> 65535 - v; vl32f
// v -> 1 - v; vlCMYK and vlCIELab through TRGB (each byte complemented) and back. vl8p
// complements the red, green and blue of every palette entry and leaves the pixels. Region
// progress after each row, Trunc((y - y1 + 1) x 100 / (rows - 1 + 0.5)) (none for vl8p).
void _Negative(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// Complements every byte of Buffer.
void _NegativeBuffer(uint8_t* Buffer, size_t Length);

// Inverts every pixel of a 1-bit platform bitmap (the whole rows); other bitmaps are left alone.
void _Negative1Bit(plat::TBitmap& Bitmap);

}  // namespace velbrin
