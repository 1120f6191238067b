/*
 * Inverts pictures in place, choosing the arithmetic by pixel format. _Negative either rewrites
 * the palette or clips the rectangle and hands each row to NegativeRow, which reduces the integer
 * formats to _NegativeBuffer and takes CMYK and Lab through RGB. _Negative1Bit stands apart and
 * flips the rows of a platform bitmap directly.
 */
#include "imaging/proc/vlnegative.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/colorspace.h"
#include "imaging/core/vlbitmap.h"
#include "platform/gdi/bitmap.h"

namespace velbrin {

namespace {

// Complements the samples of pixels x1..x2-1 of one row.
void NegativeRow(uint8_t* Row, TVLPixelFormat Format, int32_t x1, int32_t x2) {
    switch (Format) {
        case vl1g:
            // The leftmost pixel is the highest bit: x = 10 flips mask 0x20 of byte 1. Going bit
            // by bit leaves neighbours outside x1..x2-1 in the same byte unchanged.
            for (int32_t x = x1; x < x2; ++x) Row[x >> 3] ^= static_cast<uint8_t>(0x80 >> (x & 7));
            return;
        case vl8g: _NegativeBuffer(Row + x1, size_t(x2 - x1)); return;
        case vl24RGB: _NegativeBuffer(Row + 3 * size_t(x1), 3 * size_t(x2 - x1)); return;
        case vl16g:
        case vl48RGB: {
            // 65535 - v is the complement of every bit of the 16-bit sample.
            const size_t n = Format == vl16g ? 2 : 6;
            _NegativeBuffer(Row + n * size_t(x1), n * size_t(x2 - x1));
            return;
        }
        case vl32f:
            for (int32_t x = x1; x < x2; ++x) {
                float v;
                std::memcpy(&v, Row + 4 * size_t(x), 4);
                // Values are not limited, so 1.25 becomes -0.25 and a second negative brings it
                // back.
                v = 1.0f - v;
                std::memcpy(Row + 4 * size_t(x), &v, 4);
            }
            return;
        case vlCMYK:
            for (int32_t x = x1; x < x2; ++x) {
                TCMYK p;
                std::memcpy(&p, Row + 4 * size_t(x), 4);
                TRGB c = VLCMYK2RGB(p);
                _NegativeBuffer(reinterpret_cast<uint8_t*>(&c), 3);
                p = VLRGB2CMYK(c);
                std::memcpy(Row + 4 * size_t(x), &p, 4);
            }
            return;
        case vlCIELab:
            for (int32_t x = x1; x < x2; ++x) {
                TCIELab p;
                std::memcpy(&p, Row + 3 * size_t(x), 3);
                TRGB c = VLCIELAB2RGB(p);
                _NegativeBuffer(reinterpret_cast<uint8_t*>(&c), 3);
                p = VLRGB2CIELAB(c);
                std::memcpy(Row + 3 * size_t(x), &p, 3);
            }
            return;
        default: return;
    }
}

}  // namespace

void _NegativeBuffer(uint8_t* Buffer, size_t Length) {
    if (!Buffer) return;
    size_t i = 0;
    // The memcpy calls allow a Buffer of any alignment, and byte order has no effect on a
    // complement. A Length of 13 takes one word and then five single bytes.
    for (; i + 8 <= Length; i += 8) {  // eight bytes at a time
        uint64_t w;
        std::memcpy(&w, Buffer + i, 8);
        w = ~w;
        std::memcpy(Buffer + i, &w, 8);
    }
    for (; i < Length; ++i) Buffer[i] = static_cast<uint8_t>(~Buffer[i]);
}

void _Negative(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TVLProgressEvent& OnProgress,
               plat::TObject* Sender) {
    const TVLPixelFormat format = Bitmap.GetPixelFormat();
    if (Bitmap.IsEmpty() || format == vlnull) return;
    // The pixels are indexes, so the colours are inverted in the palette; this affects the whole
    // picture, whatever rectangle was given.
    if (format == vl8p) {
        for (int32_t i = 0; i < Bitmap.GetPaletteLen(); ++i) {
            const TRGB c = Bitmap.GetPalette(i);
            Bitmap.SetPalette(i, TRGB{uint8_t(255 - c.b), uint8_t(255 - c.g), uint8_t(255 - c.r)});
        }
        return;
    }
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Bitmap.GetWidth());
    y2 = std::min(y2, Bitmap.GetHeight());
    if (x1 >= x2 || y1 >= y2) return;
    // The half keeps the divisor above zero for a single row.
    const double perRow = 100.0 / ((y2 - y1 - 1) + 0.5);
    for (int32_t y = y1; y < y2; ++y) {
        NegativeRow(Bitmap.GetScanLine(y), format, x1, x2);
        if (OnProgress) OnProgress(Sender, static_cast<int>((y - y1 + 1) * perRow));
    }
    Bitmap.FreeAllMaps();
    // The complement of a full value is none, and of an empty one full: recount.
    Bitmap.Full = false;
}

void _Negative1Bit(plat::TBitmap& Bitmap) {
    if (Bitmap.BitsPerPixel() != 1 || Bitmap.Width() <= 0 || Bitmap.Height() <= 0) return;
    // Whole rows of 32-bit aligned platform rows, two bytes at a time.
    const size_t rowLen = size_t(Bitmap.BytesPerLine());
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        uint8_t* row = Bitmap.ScanLine(y);
        // Alignment to 32 bits makes rowLen even, so no odd byte is left over. Padding bits at the
        // row end are flipped too, and the colour table is not touched.
        for (size_t k = 0; k + 1 < rowLen; k += 2) {
            uint16_t w;
            std::memcpy(&w, row + k, 2);
            w = static_cast<uint16_t>(~w);
            std::memcpy(row + k, &w, 2);
        }
    }
}

}  // namespace velbrin
