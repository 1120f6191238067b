// The source side of StretchDIBits, shared by every canvas: which calls draw at all, and the
// colour of one source pixel of an uncompressed DIB of 1, 4, 8, 24 or 32 bits.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "platform/gdi/canvas.h"
#include "platform/gdi/dib.h"

namespace plat {

class TDibSource {
public:
    // Valid() is false for calls that draw nothing: no bits, an empty rectangle, a compressed or
    // unknown layout, palette indices, or a raster operation other than SRCCOPY and SRCINVERT.
    TDibSource(const void* Bits, const TBitmapInfo& Info, int32_t DestWidth, int32_t DestHeight, int32_t SrcWidth,
               int32_t SrcHeight, uint32_t Usage, uint32_t Rop)
        : FInfo(Info), FBits(static_cast<const uint8_t*>(Bits)) {
        const TBitmapInfoHeader& h = Info.bmiHeader;
        FBitCount = h.biBitCount;
        const bool knownDepth =
            FBitCount == 1 || FBitCount == 4 || FBitCount == 8 || FBitCount == 24 || FBitCount == 32;
        FValid = Bits && DestWidth > 0 && DestHeight > 0 && SrcWidth > 0 && SrcHeight > 0 && h.biWidth > 0 &&
                 h.biHeight != 0 && h.biCompression == BI_RGB && knownDepth && Usage == DIB_RGB_COLORS &&
                 (Rop == SRCCOPY || Rop == SRCINVERT);
        FWidth = h.biWidth;
        FHeight = std::llabs(static_cast<int64_t>(h.biHeight));
        FBottomUp = h.biHeight > 0;
        FRowLen = FValid ? DibRowLen(FWidth, FBitCount) : 0;
    }

    bool Valid() const { return FValid; }
    // The row in memory that holds row SY (from the top) of a source rectangle starting at YSrc
    // with Height rows (DIB coordinates count from the first row in memory in both row orders).
    int64_t MemoryRow(int64_t YSrc, int64_t Height, int64_t SY) const {
        return FBottomUp ? YSrc + Height - 1 - SY : YSrc + SY;
    }
    // The colour of the pixel in column X of memory row Row; false outside the DIB.
    bool Pixel(int64_t X, int64_t Row, uint8_t& R, uint8_t& G, uint8_t& B) const {
        if (Row < 0 || Row >= FHeight || X < 0 || X >= FWidth) return false;
        const uint8_t* row = FBits + Row * FRowLen;
        if (FBitCount <= 8) {
            size_t index;
            if (FBitCount == 1)
                index = (row[X >> 3] >> (7 - (X & 7))) & 1;
            else if (FBitCount == 4)
                index = (X & 1) ? (row[X >> 1] & 0x0F) : (row[X >> 1] >> 4);
            else
                index = row[X];
            TRGBQuad q;
            if (index < FInfo.bmiColors.size()) q = FInfo.bmiColors[index];
            R = q.rgbRed;
            G = q.rgbGreen;
            B = q.rgbBlue;
        } else {
            const uint8_t* s = row + X * (FBitCount / 8);
            B = s[0];
            G = s[1];
            R = s[2];
        }
        return true;
    }

    // The alpha of that pixel: the fourth byte of a 32-bit DIB, 255 for the other depths.
    uint8_t Alpha(int64_t X, int64_t Row) const {
        if (FBitCount != 32 || Row < 0 || Row >= FHeight || X < 0 || X >= FWidth) return 255;
        return FBits[Row * FRowLen + X * 4 + 3];
    }

private:
    const TBitmapInfo& FInfo;
    const uint8_t* FBits;
    int32_t FBitCount = 0;
    bool FValid = false;
    int64_t FWidth = 0, FHeight = 0, FRowLen = 0;
    bool FBottomUp = true;
};

}  // namespace plat
