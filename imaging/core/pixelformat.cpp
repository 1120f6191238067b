/*
 * Pure conversions between bit counts, row lengths, colour counts and pixel formats; the platform
 * row length is built from the bit count of the format.
 */
#include "imaging/core/pixelformat.h"

namespace velbrin {

int64_t VLBitmapRowLen(int64_t Width, int32_t BitsPerPixel, int32_t Alignment) {
    if (Alignment == 32) return (Width * BitsPerPixel + 31) / 32 * 4;
    if (Alignment <= 0) Alignment = 8;
    // Bits are rounded up to whole units before they become bytes: 10 pixels of 1 bit at alignment
    // 8 give 17 / 8 = 2 bytes.
    return (Width * BitsPerPixel + Alignment - 1) / Alignment * (Alignment / 8);
}

int64_t _PixelFormat2RowLen(int64_t Width, plat::TPixelFormat PlatformPixelFormat) {
    return VLBitmapRowLen(Width, _Pixelformat2BitCount(PlatformPixelFormat), 32);
}

int32_t _GetBitCount(uint32_t Mask) {
    // A zero mask would never leave the shift loop below. 0xF800 shifts down to 0x1F and answers
    // 5.
    if (Mask == 0) return 0;
    while ((Mask & 1) == 0) Mask >>= 1;
    int32_t n = 0;
    while (Mask & 1) {
        ++n;
        Mask >>= 1;
    }
    return n;
}

int32_t _NColToBitsPixel(int32_t Colors) {
    if (Colors <= 0) return -1;
    // The 64-bit shift lets the loop end for counts above 2^30. 17 colours need 5 bits, 1 colour
    // needs 0.
    int32_t bits = 0;
    while ((int64_t(1) << bits) < Colors) ++bits;
    return bits;
}

int32_t _Pixelformat2BitCount(plat::TPixelFormat PlatformPixelFormat) {
    switch (PlatformPixelFormat) {
        case plat::pf1bit: return 1;
        case plat::pf4bit: return 4;
        case plat::pf8bit: return 8;
        case plat::pf15bit: return 15;
        case plat::pf16bit: return 16;
        case plat::pf24bit: return 24;
        case plat::pf32bit: return 32;
        default: return 0;
    }
}

plat::TPixelFormat _Bitcount2Pixelformat(int32_t Bits) {
    switch (Bits) {
        case 1: return plat::pf1bit;
        case 4: return plat::pf4bit;
        case 8: return plat::pf8bit;
        case 15: return plat::pf15bit;
        case 16: return plat::pf16bit;
        case 24: return plat::pf24bit;
        case 32: return plat::pf32bit;
        default: return plat::pfCustom;
    }
}

TVLPixelFormat VLVCLPixelFormat2VelbrinPixelFormat(plat::TPixelFormat PlatformPixelFormat) {
    switch (PlatformPixelFormat) {
        case plat::pf1bit: return vl1g;
        // 4-bit pixels widen to 8-bit indices; 15, 16 and 32 bits fall to the default.
        case plat::pf4bit:
        case plat::pf8bit: return vl8p;
        default: return vl24RGB;
    }
}

}  // namespace velbrin
