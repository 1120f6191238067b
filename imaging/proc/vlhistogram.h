// Measurements of vl24RGB pictures: the 256-level histogram of red, green, blue and grey, the
// number of distinct colours and the most frequent colour. Nothing here changes a picture.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/core/vldefs.h"

namespace velbrin {

class TVLBitmap;
class TVLMask;

// One level's counts, in this order.
struct THistogramItem {
    uint32_t Red = 0;
    uint32_t Green = 0;
    uint32_t Blue = 0;
    uint32_t Gray = 0;
    bool operator==(const THistogramItem&) const = default;
};
// Indexed by level 0..255. Grey is (r x gRedToGrayCoef + g x gGreenToGrayCoef + b x
// gBlueToGrayCoef) div 100.
using THistogram = std::array<THistogramItem, 256>;
using PHistogram = THistogram*;

// Rectangles are x1, y1 inclusive, x2, y2 exclusive; x2 and y2 are cut to the bitmap, x1 and y1
// raised to 0.

// Clears Histogram and counts every pixel of the rectangle; with a non-empty Mask only the pixels
// it selects. Histogram is left as it was (not cleared) when Bitmap is not vl24RGB or Histogram is
// nullptr.
void _GetHistogram(TVLBitmap& Bitmap, PHistogram Histogram, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   TVLMask* Mask);

// The number of distinct colours in the rectangle; 0 for a bitmap that is not vl24RGB.
int32_t _GetImageNumColors(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The most frequent colour of a whole vl24RGB bitmap and how many pixels have it. Colours are
// visited in the order of a 13-bit integer hash set (bucket = (r shl 16 + g shl 8 + b) and 8191,
// then the order of first appearance within a bucket); the first colour with the largest count
// wins a tie. False (Color and Count untouched) for an empty bitmap or another format.
bool _GetDominantColor24(TVLBitmap& Bitmap, TRGB& Color, int64_t& Count);

}  // namespace velbrin
