// The tile of a pattern brush made from a DIB: its colours, top row first, repeated over the
// surface from the surface's origin.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi/dib.h"

namespace plat {

struct TDibPattern {
    int32_t Width = 0, Height = 0;
    std::vector<uint32_t> Colors;  // 0x00BBGGRR, Width x Height, top row first

    // The colour the tile puts on surface pixel (X, Y).
    uint32_t At(int64_t X, int64_t Y) const {
        const int64_t x = ((X % Width) + Width) % Width, y = ((Y % Height) + Height) % Height;
        return Colors[size_t(y * Width + x)];
    }
};

// The tile of an uncompressed DIB of 1, 4, 8, 24 or 32 bits whose colour table holds colours;
// null when the DIB cannot be read, its bits (BitsSize bytes at Bits) are shorter than its rows, or
// it has more than MaxPixels pixels.
std::shared_ptr<const TDibPattern> MakeDibPattern(const TBitmapInfo& Info, const uint8_t* Bits, uint64_t BitsSize,
                                                  int64_t MaxPixels);

}  // namespace plat
