// A contiguous copy of the pixel bytes of a library bitmap (top row first, rows packed without
// alignment bytes), for workers that read every pixel several times or need the unchanged image
// while they write. Reading and writing go row by row through GetScanLine, so bitmaps held in a
// temporary file work as well as those in memory. The bytes live in a scratch block of the thread
// (every byte is written by the read before anything reads it), so a worker called again on a
// picture of the same size reuses the block.
#pragma once

#include <cstdint>
#include <cstring>

#include "imaging/core/vlaccessscope.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlscratch.h"

namespace velbrin {

struct TVLPixelPlane {
    int32_t Width = 0, Height = 0;
    int32_t PixelBytes = 0;  // bytes per pixel: 1 or 3
    TVLScratch<uint8_t> Bytes;

    size_t RowBytes() const { return size_t(Width) * size_t(PixelBytes); }
    uint8_t* Row(int32_t y) { return Bytes.data() + size_t(y) * RowBytes(); }
    const uint8_t* Row(int32_t y) const { return Bytes.data() + size_t(y) * RowBytes(); }
};

// The whole image of a byte-per-sample bitmap (PixelBytes = bits per pixel / 8).
inline TVLPixelPlane VLReadPlane(TVLBitmap& Bitmap) {
    TVLPixelPlane p;
    p.Width = Bitmap.GetWidth();
    p.Height = Bitmap.GetHeight();
    p.PixelBytes = Bitmap.GetBitCount() / 8;
    p.Bytes.Reset(p.RowBytes() * size_t(p.Height));
    TVLAccessScope readOnly(Bitmap, {vldRead});
    for (int32_t y = 0; y < p.Height; ++y) std::memcpy(p.Row(y), Bitmap.GetScanLine(y), p.RowBytes());
    VLReleaseRows(Bitmap);
    return p;
}

// Writes rows y1..y2-1, columns x1..x2-1 of the plane back into the bitmap it was read from.
inline void VLWritePlane(const TVLPixelPlane& Plane, TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2) {
    if (x2 <= x1 || y2 <= y1) return;
    const size_t offset = size_t(x1) * size_t(Plane.PixelBytes), n = size_t(x2 - x1) * size_t(Plane.PixelBytes);
    TVLAccessScope readWrite(Bitmap, {vldRead, vldWrite});
    for (int32_t y = y1; y < y2; ++y) std::memcpy(Bitmap.GetScanLine(y) + offset, Plane.Row(y) + offset, n);
    VLReleaseRows(Bitmap);
}

inline void VLWritePlane(const TVLPixelPlane& Plane, TVLBitmap& Bitmap) {
    VLWritePlane(Plane, Bitmap, 0, 0, Plane.Width, Plane.Height);
}

}  // namespace velbrin
