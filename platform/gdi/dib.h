// Device-independent bitmap records: the 40-byte information header, colour-table entries, and
// a header with its colour table. Rows of a DIB are 4-byte aligned; a positive height means
// bottom-up rows (the first row in memory is the bottom row), a negative one top-down rows.
#pragma once

#include <cstdint>
#include <vector>

namespace plat {

// The clipboard's standard picture format: a packed DIB (header, colour table, pixels).
constexpr uint32_t CF_DIB = 8;

// biCompression values.
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;

// Meaning of the colour table passed with a DIB: RGB entries, or indices into a palette.
constexpr uint32_t DIB_RGB_COLORS = 0;
constexpr uint32_t DIB_PAL_COLORS = 1;

// Size in bytes of the header as stored in memory blocks and files (little-endian fields).
constexpr uint32_t SizeOfBitmapInfoHeader = 40;

struct TBitmapInfoHeader {
    uint32_t biSize = SizeOfBitmapInfoHeader;
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // > 0: rows bottom-up; < 0: rows top-down
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;  // 1, 4, 8, 16, 24 or 32
    uint32_t biCompression = BI_RGB;
    uint32_t biSizeImage = 0;  // bytes of pixel data; may be 0 for BI_RGB
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;  // colour-table entries; 0: 2^biBitCount for up to 8 bits
    uint32_t biClrImportant = 0;
    bool operator==(const TBitmapInfoHeader&) const = default;
};

// A colour-table entry, stored blue, green, red, reserved.
struct TRGBQuad {
    uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
    bool operator==(const TRGBQuad&) const = default;
};

// The header and the colour table that goes with the pixels (empty above 8 bits per pixel).
struct TBitmapInfo {
    TBitmapInfoHeader bmiHeader;
    std::vector<TRGBQuad> bmiColors;
};

// Bytes of one DIB row: Width pixels of BitCount bits, rounded up to a multiple of 4 bytes.
constexpr int64_t DibRowLen(int64_t Width, int32_t BitCount) { return ((Width * BitCount + 31) / 32) * 4; }

}  // namespace plat
