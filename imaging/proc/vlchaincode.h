// Outlines of a selection mask as polygons. The selected area is laid on a grid four times finer
// than the pixels; the selected cells next to the background are traced into chain codes, the
// codes are thinned (four grid steps of one direction make one pixel step) and the corners of the
// thinned chain become polygon points in pixel coordinates, through the outermost selected pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/rtl/types.h"

namespace velbrin {

class TVLMask;

// Precedes every polygon in the list VLVectorize answers (x and y both this value).
constexpr int32_t VLVectorizeBreak = 2147483647;

// A growable zero-terminated string of chain codes "0" to "7" (code k: k x 45 degrees counter-
// clockwise from right, y growing downward).
class TVLChainCode {
public:
    // Empty, with a 512-byte buffer.
    TVLChainCode();
    // Appends Code; the capacity doubles first when the length has reached capacity - 1.
    void Add(char Code);
    // A new chain made from this one: four equal codes in a row become one, three equal codes in
    // a row are dropped, any other code is copied.
    std::unique_ptr<TVLChainCode> Simplify() const;

    std::string_view Codes() const { return {FData.data(), FLength}; }
    size_t Length() const { return FLength; }
    size_t Capacity() const { return FData.size(); }

private:
    std::vector<char> FData;  // always holds the terminator after the codes
    size_t FLength = 0;
};

// The outlines of the selected pixels of Mask inside the rectangle (x1, y1)-(x2, y2), all four
// inclusive: every region's outer outline and every hole's outline, each preceded by the point
// (VLVectorizeBreak, VLVectorizeBreak). A 1-bit mask counts set bits, an 8-bit one every non-zero
// value. Nothing selected (or a rectangle that misses the mask) gives an empty list. A polygon
// whose thinned chain is empty (a single pixel) is its separator alone.
std::vector<plat::TPoint> VLVectorize(TVLMask& Mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

}  // namespace velbrin
