#include "imaging/proc/vlflip.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/core/vlaccessscope.h"
#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmath.h"

namespace velbrin {

namespace {

// Row i trades places with row Height - 1 - i. Two rows are held at once, so a file-held bitmap
// maps each of them separately.
void FlipRowsVertically(TVLBitmap& Bitmap, int32_t Height, int32_t RowLen) {
    for (int32_t top = 0, bottom = Height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = Bitmap.GetRow(top);
        uint8_t* b = Bitmap.GetRow(bottom);
        std::swap_ranges(a, a + RowLen, b);
        Bitmap.FreeRow(bottom);
        Bitmap.FreeRow(top);
    }
}

// Reverses the first Width pixels of a 1-bit row. The row's bytes are reversed with their bits
// (pixel 0 lands on bit Width - 1 plus the unused bits of the last byte), then the run is moved
// back to bit 0 so that those unused bits stay behind the last pixel.
void MirrorRow1(uint8_t* Row, int32_t Width, std::vector<uint8_t>& Work) {
    const int32_t bytes = (Width + 7) / 8;
    Work.resize(static_cast<size_t>(bytes));
    for (int32_t k = 0; k < bytes; ++k) {
        uint8_t b = Row[bytes - 1 - k];
        ReverseBitsB(b);
        Work[static_cast<size_t>(k)] = b;
    }
    const int32_t unused = (8 - Width % 8) % 8;
    if (unused == 0)
        std::memcpy(Row, Work.data(), static_cast<size_t>(bytes));
    else
        _CopyBits(Row, Work.data(), 0, unused, Width, bytes);
}

// Reverses the order of Width pixels of PixelBytes bytes each.
void MirrorRowBytes(uint8_t* Row, int32_t Width, int32_t PixelBytes) {
    if (PixelBytes == 1) {
        std::reverse(Row, Row + Width);
        return;
    }
    for (int32_t l = 0, r = Width - 1; l < r; ++l, --r)
        std::swap_ranges(Row + int64_t(l) * PixelBytes, Row + int64_t(l + 1) * PixelBytes,
                         Row + int64_t(r) * PixelBytes);
}

void FlipRowsHorizontally(TVLBitmap& Bitmap, int32_t Width, int32_t Height, int32_t BitCount) {
    std::vector<uint8_t> work;
    for (int32_t y = 0; y < Height; ++y) {
        uint8_t* row = Bitmap.GetScanLine(y);
        if (BitCount == 1)
            MirrorRow1(row, Width, work);
        else
            MirrorRowBytes(row, Width, BitCount / 8);
    }
}

}  // namespace

void _FlipEx(TVLBitmap& Bitmap, TFlipDir Dir) {
    if (Dir != fdHorizontal && Dir != fdVertical) return;
    const int32_t width = Bitmap.GetWidth(), height = Bitmap.GetHeight();
    const int32_t bits = Bitmap.GetBitCount(), rowLen = Bitmap.GetRowLen();
    if (Bitmap.IsEmpty() || width <= 0 || height <= 0) return;
    // Every format is 1 bit or whole bytes per pixel.
    if (bits != 1 && bits % 8 != 0) return;
    {
        TVLAccessScope readWrite(Bitmap, {vldRead, vldWrite});
        if (Dir == fdVertical)
            FlipRowsVertically(Bitmap, height, rowLen);
        else
            FlipRowsHorizontally(Bitmap, width, height, bits);
        Bitmap.FreeAllMaps();
    }
    if (Bitmap.GetHasAlphaChannel()) _FlipEx(*Bitmap.GetAlphaChannel(), Dir);
}

}  // namespace velbrin
