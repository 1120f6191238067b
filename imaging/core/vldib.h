// Device-independent bitmaps in and out of library bitmaps. A DIB is an information header
// (40 bytes or one of the longer published forms), then bit masks or a colour table, then rows of
// pixels; a packed DIB keeps all three in one block. Import reads uncompressed RGB DIBs of 1, 4,
// 8, 16, 24 and 32 bits and the YUV video frames of vlyuv.h; export writes 1-, 8- and 24-bit
// packed DIBs. Every header is checked against the bytes that come with it before anything is
// read or allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/gdi/dib.h"

namespace plat {
class TBitmap;
}

namespace velbrin {

class TVLBaseBitmap;

// A packed DIB in a block owned by whoever holds this value: the form in which pictures are
// exchanged with the clipboard, scanners and printing.
class TVLPackedDIB {
public:
    TVLPackedDIB() = default;
    explicit TVLPackedDIB(std::vector<uint8_t> Bytes) : FBytes(std::move(Bytes)) {}

    uint8_t* Data() { return FBytes.data(); }
    const uint8_t* Data() const { return FBytes.data(); }
    size_t Size() const { return FBytes.size(); }
    bool Empty() const { return FBytes.empty(); }
    std::vector<uint8_t>& Bytes() { return FBytes; }
    const std::vector<uint8_t>& Bytes() const { return FBytes; }

private:
    std::vector<uint8_t> FBytes;
};

// The 40 bytes of the header at Source, little-endian. False (Header unchanged) when Size < 40.
bool VLReadBitmapInfoHeader(const void* Source, size_t Size, plat::TBitmapInfoHeader& Header);
// Writes the 40 bytes of Header to Dest, little-endian.
void VLWriteBitmapInfoHeader(const plat::TBitmapInfoHeader& Header, void* Dest);
// The header (with biSize taken as 40) and its colour table as one block: the bytes that precede
// the pixels of a packed DIB. For BI_BITFIELDS the first three table entries are the masks.
std::vector<uint8_t> VLPackBitmapInfo(const plat::TBitmapInfo& Info);

// Reads a DIB into Bitmap and answers biBitCount. The header is at DIB, which holds DIBSize
// bytes; the pixels are the BitsSize bytes at Bits, or with Bits nullptr the bytes after the
// colour table. The bitmap becomes biWidth x |biHeight| pixels, vl1g for 1 bit per pixel and
// vl24RGB otherwise; a negative biHeight means top-down rows. Read are BI_RGB, BI_RLE8, BI_RLE4 and
// BI_BITFIELDS data of 1, 4 and 8 bits (as uncompressed colour-table indices; 1-bit pixels take
// the colour table's black or white, entries missing from the table are black), 16 bits (BI_RGB:
// 5-5-5; BI_BITFIELDS: the masks, each field widened to 8 bits by a left shift or narrowed to its
// top 8 bits), 24 bits (BI_RGB) and 32 bits (BI_RGB: bytes blue, green, red; BI_BITFIELDS: the
// masks), and the video frames of VLVideoCopier, which need Bits (TopDown = biHeight > 0, for
// "Y41P" and "cyuv" biHeight < 0). Any other combination leaves the bitmap allocated and its
// pixels unset. plat::EReadError, with the bitmap unchanged, when the header, the colour table,
// the masks or the pixels are not wholly inside their bytes or the size is invalid.
int32_t _CopyDIB2BitmapEx(const void* DIB, size_t DIBSize, TVLBaseBitmap& Bitmap, const void* Bits = nullptr,
                          size_t BitsSize = 0);
inline int32_t _CopyDIB2BitmapEx(const TVLPackedDIB& DIB, TVLBaseBitmap& Bitmap, const void* Bits = nullptr,
                                 size_t BitsSize = 0) {
    return _CopyDIB2BitmapEx(DIB.Data(), DIB.Size(), Bitmap, Bits, BitsSize);
}
// The same for a header record and its colour table with separate pixel bytes.
int32_t _CopyDIB2BitmapEx(const plat::TBitmapInfo& Info, TVLBaseBitmap& Bitmap, const void* Bits, size_t BitsSize);

// The same into a platform bitmap, which is reshaped to the DIB's size and to 1 or 24 bits per
// pixel. A DIB that cannot be read raises before the platform bitmap is changed.
int32_t _CopyDIB2Bitmap(const void* DIB, size_t DIBSize, plat::TBitmap& Bitmap, const void* Bits = nullptr,
                        size_t BitsSize = 0);
inline int32_t _CopyDIB2Bitmap(const TVLPackedDIB& DIB, plat::TBitmap& Bitmap, const void* Bits = nullptr,
                               size_t BitsSize = 0) {
    return _CopyDIB2Bitmap(DIB.Data(), DIB.Size(), Bitmap, Bits, BitsSize);
}

// A packed DIB of the rectangle X1 <= x < X2, Y1 <= y < Y2 of Bitmap (X2 = 0 stands for the
// width, Y2 = 0 for the height; the rectangle is cut to the image). Rows bottom-up, 200 dots per
// inch (7874 per metre). vl1g gives 1 bit with the table black, white; vl8p 8 bits with the
// palette; vl8g 8 bits with a grey table; vl24RGB 24 bits. Other formats are written from a 24-bit
// copy; when that copy is empty the DIB is its header alone with biBitCount 0. The block is the
// colour table, the rows and 44 bytes long. Steps go to the print log.
TVLPackedDIB _CopyBitmaptoDIBEx(TVLBaseBitmap& Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);

// Applies the display gamma t[i] = round(255 (i / 255)^(1 / Gamma)) to every channel of a 24-bit
// BI_RGB packed DIB. Other DIBs, and a Gamma that is not a positive number, leave it untouched;
// a DIB whose pixels are not wholly inside the block raises plat::EReadError.
void VLDIBGamma(TVLPackedDIB& DIB, double Gamma);

}  // namespace velbrin
