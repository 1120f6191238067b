// Median-cut colour quantiser: a histogram of 32 x 32 x 32 colour cells (5 bits per channel) is
// cut into boxes, each time splitting the box with the largest error along the axis that lowers
// it most; each box gives one palette colour, and colours are looked up by their cell.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "platform/gdi/bitmap.h"

namespace velbrin {

// Cells per axis and the index of a cell: (red div 8) * 1024 + (green div 8) * 32 + blue div 8.
inline constexpr int32_t kMedianCutCells = 32;
inline constexpr int32_t kMedianCutMaxBoxes = 256;
inline int32_t MedianCutCellIndex(TRGB Color) { return (Color.r >> 3) * 1024 + (Color.g >> 3) * 32 + (Color.b >> 3); }

// One box of cells. Axis 0 is red, 1 green, 2 blue; bounds are cell indices, Hi exclusive.
struct TMedianCutBox {
    double Error = 0;                                                 // squared deviation from the mean / image pixels
    std::array<double, 3> Mean{};                                     // in units of cells
    int64_t Count = 0;                                                // pixels in the box
    std::array<std::array<int64_t, kMedianCutCells>, 3> Histogram{};  // per axis
    std::array<int32_t, 3> Lo{};
    std::array<int32_t, 3> Hi{};
};

// The state of a median cut. Sizes and counts are kept in 32 bits or more (images of any size).
struct TMedianCutQuantizer {
    int32_t Width = 0;
    int32_t Height = 0;
    int64_t PixelCount = 0;
    int32_t MaxBoxes = 0;            // NCol, at most kMedianCutMaxBoxes
    int32_t Boxes = 0;               // boxes made
    std::vector<int64_t> Histogram;  // pixels per cell
    std::array<TMedianCutBox, kMedianCutMaxBoxes> Box;
    std::vector<uint8_t> Lookup;  // box number per cell (0 outside every box)
};

// Cuts the pixels of a vl24RGB bitmap, or of a 24-bit platform bitmap, into at most NCol boxes
// (at most 256) and writes one palette entry per box; entries beyond the number of boxes are not
// touched. Raises EVLQuantizerError for NCol below 1, a palette shorter than min(NCol, 256)
// entries, or a bitmap of another format.
std::unique_ptr<TMedianCutQuantizer> CreateMedianCutQuantizer(TVLBitmap& Bitmap, std::span<TRGB> Palette, int32_t NCol);
std::unique_ptr<TMedianCutQuantizer> CreateMedianCutQuantizer(plat::TBitmap& Bitmap, std::span<TRGB> Palette,
                                                              int32_t NCol);
// The box number of the colour's cell.
int32_t MedianCutFindIndex(const TMedianCutQuantizer& State, TRGB Color);
void FreeMedianCutQuantizer(std::unique_ptr<TMedianCutQuantizer>& State);

}  // namespace velbrin
