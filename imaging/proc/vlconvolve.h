// The 3 x 3 integer convolution ("user filter") on 24-bit colour and 8-bit grey bitmaps.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/core/vldefs.h"

namespace velbrin {

class TVLBitmap;

// A 3 x 3 kernel, row by row: Values[0..2] weigh the row above the pixel (the row with the next
// smaller index), Values[3..5] its own row, Values[6..8] the row below, each left, centre, right.
// The absolute weighted sum is divided by Divisor (0 counts as 1). Stored as 40 little-endian bytes
// in the filter file.
struct TGraphFilter {
    std::array<int32_t, 9> Values{};
    int32_t Divisor = 0;
    bool operator==(const TGraphFilter&) const = default;
};

// Filters columns x1..x2-1 and rows y1..y2-1 (ends cut to the image) of a vl24RGB bitmap in place.
// Every result comes from the unfiltered image; at the image's edges the edge row or column stands
// in for the missing neighbours. A result is min(255, |sum| div divisor) (truncated), and 0 for a
// negative divisor. After each row Progress.ProgressEvent gets Trunc((y - y1 + 1) * 100 /
// ((y2 - 1 - y1) + 0.5)). Other pixel formats and empty rectangles are left alone.
void _ApplyFilter(TVLBitmap& Bitmap, const TGraphFilter& Filter, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  TProgressRec& Progress);
// The same for a vl8g bitmap, without progress.
void _ApplyFilter8(TVLBitmap& Bitmap, const TGraphFilter& Filter, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

}  // namespace velbrin
