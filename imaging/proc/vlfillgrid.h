// Small painting workers: filling a rectangle with one colour, a grid of single-pixel marks, and a
// pen that recolours the pixels of one colour in a disc.
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"

namespace velbrin {

class TVLBitmap;

// Rectangles are x1, y1 inclusive, x2, y2 exclusive, cut to the bitmap.

// vl24RGB: every pixel of the rectangle becomes Color, with progress after each row of
// Trunc(100 / (rows - 0.5) x rows done), which passes 100 on the last row. vl1g: the pixels are
// set (white) when Color's red is not 0 and cleared (black) when it is 0, without progress. Other
// formats are left alone.
void _Fill(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB Color,
           const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// vl24RGB only: with the period p = Distance + 1 the pixels (x1 + i p, y1 + j p) inside the
// rectangle become Color; progress after every row of the rectangle as for _Fill. A negative
// Distance paints nothing.
void PaintMarkGrid(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB Color, int32_t Distance,
                   const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// vl24RGB only: the pixels at the centre (x, y) and on rings of radius c = 1 .. Width div 2 around
// it (2 x Round(2 pi c) points each, at the angles k x 2 pi / n, rounded and clamped into the
// picture) that differ from Replace by at most Tolerance in every channel become Color, and
// opaque when the picture has an alpha channel. Nothing when (x, y) lies outside the picture.
void VLPaintPenMarker(TVLBitmap& Bitmap, int32_t x, int32_t y, int32_t Width, TRGB Color, TRGB Replace,
                      int32_t Tolerance);

}  // namespace velbrin
