/*
 * Reads, writes and stretches pixels directly in a bitmap's rows. Single-pixel access goes through
 * PixelAddress, which checks format and bounds together; StretchDIBits clips the destination once
 * and then walks the rows itself, taking source colours from a TDibSource. The bitmap's format and
 * size are read afresh on each call, so they may change between calls.
 */
#include "platform/gdi/bitmapcanvas.h"

#include "platform/gdi/dibsource.h"

#include <algorithm>
#include <cstdlib>

namespace plat {

namespace {

// Bytes per pixel of the formats the canvas draws on, 0 for the others.
int32_t PixelBytes(const TBitmap& B) {
    switch (B.BitsPerPixel()) {
        case 24: return 3;
        case 32: return 4;
        default: return 0;
    }
}

}  // namespace

uint8_t* TBitmapCanvas::PixelAddress(int64_t X, int64_t Y) {
    const int32_t n = PixelBytes(FBitmap);
    if (n == 0 || X < 0 || Y < 0 || X >= FBitmap.Width() || Y >= FBitmap.Height()) return nullptr;
    return FBitmap.ScanLine(static_cast<int32_t>(Y)) + X * n;
}

TColor TBitmapCanvas::Pixels(int32_t X, int32_t Y) {
    const uint8_t* p = PixelAddress(X, Y);
    if (!p) return CLR_INVALID;
    // Memory holds blue, green, red, so the bytes are passed in reverse.
    return RGB(p[2], p[1], p[0]);
}

void TBitmapCanvas::SetPixels(int32_t X, int32_t Y, TColor Color) {
    uint8_t* p = PixelAddress(X, Y);
    if (!p) return;
    const uint32_t c = ColorToRGB(Color);
    p[0] = GetBValue(c);
    p[1] = GetGValue(c);
    p[2] = GetRValue(c);
}

int32_t TBitmapCanvas::StretchDIBits(int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, int32_t XSrc,
                                     int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Bits,
                                     const TBitmapInfo& BitsInfo, uint32_t Usage, uint32_t Rop) {
    const TDibSource source(Bits, BitsInfo, DestWidth, DestHeight, SrcWidth, SrcHeight, Usage, Rop);
    if (!source.Valid()) return 0;
    const int32_t n = PixelBytes(FBitmap);
    if (n == 0) return 0;

    // Destination columns and rows inside the bitmap.
    const int64_t dx1 = std::max<int64_t>(0, -int64_t(XDest));
    // With XDest -3, DestWidth 10 and a bitmap 5 wide, dx runs from 3 to 7 and lands on columns 0
    // to 4.
    const int64_t dx2 = std::min<int64_t>(DestWidth, int64_t(FBitmap.Width()) - XDest);
    const int64_t dy1 = std::max<int64_t>(0, -int64_t(YDest));
    const int64_t dy2 = std::min<int64_t>(DestHeight, int64_t(FBitmap.Height()) - YDest);
    // Being clipped away entirely still counts as success, unlike the 0 for an unsupported
    // request.
    if (dx1 >= dx2 || dy1 >= dy2) return SrcHeight;  // wholly outside the bitmap

    for (int64_t dy = dy1; dy < dy2; ++dy) {
        // Division drops the fraction: 2 source rows over 5 destination rows give 0, 0, 0, 1, 1.
        // The divisor is above 0 here, since dy is at least 0 and below DestHeight.
        const int64_t memRow = source.MemoryRow(YSrc, SrcHeight, dy * SrcHeight / DestHeight);
        uint8_t* dst = FBitmap.ScanLine(static_cast<int32_t>(YDest + dy)) + (XDest + dx1) * n;
        for (int64_t dx = dx1; dx < dx2; ++dx, dst += n) {
            uint8_t r, g, b;
            // A skipped pixel still moves dst on, because the loop header advances it.
            if (!source.Pixel(int64_t(XSrc) + dx * SrcWidth / DestWidth, memRow, r, g, b)) continue;
            if (Rop == SRCCOPY) {
                dst[0] = b;
                dst[1] = g;
                dst[2] = r;
            } else {
                // Exclusive or makes a second identical draw restore the old pixels.
                dst[0] ^= b;
                dst[1] ^= g;
                dst[2] ^= r;
            }
        }
    }
    return SrcHeight;
}

}  // namespace plat
