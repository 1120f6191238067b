// A canvas that draws into a 24- or 32-bit platform bitmap held in memory (its first three bytes
// of a pixel are blue, green, red; the fourth byte of a 32-bit pixel is left as it is). It gives
// exact pixels, for code that draws without a screen and for tests. Both stretch modes sample the
// nearest source pixel.
#pragma once

#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"

namespace plat {

class TBitmapCanvas : public TCanvas {
public:
    // The bitmap is not owned and must outlive the canvas. While it has another format than 24 or
    // 32 bits (pfDevice counts as 24) the canvas draws nothing and Pixels answers CLR_INVALID.
    explicit TBitmapCanvas(TBitmap& Bitmap) : FBitmap(Bitmap) {}

    TBitmap& Bitmap() { return FBitmap; }

    TColor Pixels(int32_t X, int32_t Y) override;
    void SetPixels(int32_t X, int32_t Y, TColor Color) override;
    // Reads uncompressed (BI_RGB) DIBs of 1, 4 and 8 bits with an RGB colour table (indices past
    // the table read as black) and of 24 and 32 bits; SRCCOPY and SRCINVERT.
    int32_t StretchDIBits(int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, int32_t XSrc,
                          int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Bits,
                          const TBitmapInfo& BitsInfo, uint32_t Usage, uint32_t Rop) override;

private:
    // The first byte of pixel (X, Y), nullptr outside the bitmap or for another format.
    uint8_t* PixelAddress(int64_t X, int64_t Y);

    TBitmap& FBitmap;
};

}  // namespace plat
