// Bump mapping: a light shining on the picture as if its grey levels were heights.
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"

namespace velbrin {

class TVLBitmap;

// Lights the rectangle x1..x2-1, y1..y2-1 (clipped to the picture) of a vl24RGB bitmap. The
// surface normal is the grey gradient (grey = the library's weights, div 100) between the left
// and right (upper and lower) neighbours, edges repeated; the light table entry
// (i, j) = min(Trunc(256 max(0, 1 - |((i, j) - 128) / 128|)), 255) is read at
// i = blimit(nx - Trunc((x - LightX) / LightWidth * 128) + 128), j likewise with y, LightY and
// LightHeight. Each channel becomes blimit(Round(channel Keep / 100 + light (100 - Keep) / 100 *
// LightColour's channel / 255)) (halves to even). Progress gets
// Trunc((y - y1 + 1) * 100 / ((y2 - 1 - y1) + 0.5)) after row y. Nothing unless vl24RGB with
// LightWidth and LightHeight not 0.
void _BumpMapping(TVLBitmap& Bitmap, int32_t LightX, int32_t LightY, int32_t LightWidth, int32_t LightHeight,
                  int32_t Keep, TRGB LightColour, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  TProgressRec& Progress);

}  // namespace velbrin
