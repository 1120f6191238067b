/*
 * Unpacks a DIB into a tile of plain colours with its top row first, so that a pattern brush can
 * look pixels up without knowing the DIB's depth or row order.
 */
#include "platform/gdi/dibpattern.h"

#include <cstdlib>

#include "platform/gdi/colors.h"
#include "platform/gdi/dibsource.h"

namespace plat {

std::shared_ptr<const TDibPattern> MakeDibPattern(const TBitmapInfo& Info, const uint8_t* Bits, uint64_t BitsSize,
                                                  int64_t MaxPixels) {
    const int64_t w = Info.bmiHeader.biWidth, h = std::llabs(int64_t(Info.bmiHeader.biHeight));
    // Dividing instead of multiplying keeps the pixel count from overflowing, and w is known to be
    // positive by then.
    if (w <= 0 || h <= 0 || w > MaxPixels || h > MaxPixels / w) return nullptr;
    const TDibSource source(Bits, Info, int32_t(w), int32_t(h), int32_t(w), int32_t(h), DIB_RGB_COLORS, SRCCOPY);
    if (!source.Valid() || uint64_t(DibRowLen(w, Info.bmiHeader.biBitCount)) * uint64_t(h) > BitsSize) return nullptr;
    auto pattern = std::make_shared<TDibPattern>();
    pattern->Width = int32_t(w);
    pattern->Height = int32_t(h);
    pattern->Colors.resize(size_t(w * h));
    for (int64_t y = 0; y < h; ++y) {
        // A bottom-up DIB of 2 rows gives memory row 1 for y = 0.
        const int64_t row = source.MemoryRow(0, h, y);
        for (int64_t x = 0; x < w; ++x) {
            uint8_t r = 0, g = 0, b = 0;
            source.Pixel(x, row, r, g, b);
            pattern->Colors[size_t(y * w + x)] = uint32_t(RGB(r, g, b));
        }
    }
    return pattern;
}

}  // namespace plat
