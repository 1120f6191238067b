// Pixel formats, storage locations and the pure rules that go with them.
#pragma once

#include <array>
#include <cstdint>

#include "platform/gdi/pixelformat.h"
#include "platform/rtl/sets.h"

namespace velbrin {

enum TVLPixelFormat : uint8_t {
    vlnull,   // no pixels
    vl1g,     // 1 bit, most significant bit leftmost; 1 white, 0 black
    vl8p,     // 8-bit palette index
    vl8g,     // 8-bit grey (also alpha channels)
    vl16g,    // 16-bit grey, little-endian
    vl24RGB,  // TRGB: blue, green, red
    vl32f,    // 32-bit float grey, 0.0 black to 1.0 white
    vlCMYK,   // TCMYK
    vl48RGB,  // TRGB48
    vlCIELab  // TCIELab
};
constexpr int kPixelFormatCount = 10;

inline constexpr std::array<int32_t, kPixelFormatCount> VLPixelFormatBitCount = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24};
inline constexpr std::array<int32_t, kPixelFormatCount> VLPixelFormatChannelCount = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3};

// Bytes of one pixel of the formats whose pixels are whole bytes; 0 for vl1g and vlnull.
constexpr int32_t VLPixelFormatBytes(TVLPixelFormat Format) { return VLPixelFormatBitCount[Format] / 8; }

using TVLPixelFormatSet = plat::TSet<TVLPixelFormat>;

enum TVLLocation : uint8_t {
    vlMemory,  // one block, rows bottom-up
    vlFile,    // a temporary file, rows top-down, mapped on demand
    vlTBitmap  // a platform bitmap
};

enum TVLDataAccessItem : uint8_t { vldRead, vldWrite };
using TVLDataAccess = plat::TSet<TVLDataAccessItem>;

enum TVLMemoryAllocator : uint8_t { vlmaVCL, vlmaSystem, vlmaAuto };
enum TVLDitherMethod : uint8_t { vlOrdered, vlThreshold };
enum TVLHAlign : uint8_t { vlhLeft, vlhCenter, vlhRight };
enum TVLVAlign : uint8_t { vlvTop, vlvCenter, vlvBottom };

// Bytes of one pixel row. Alignment is in bits; rows are whole multiples of it.
int64_t VLBitmapRowLen(int64_t Width, int32_t BitsPerPixel, int32_t Alignment);
// Row length of a platform bitmap row (32-bit alignment).
int64_t _PixelFormat2RowLen(int64_t Width, plat::TPixelFormat PlatformPixelFormat);
// Width of the bit field of a colour mask: consecutive set bits from the lowest set bit.
int32_t _GetBitCount(uint32_t Mask);
// Bits needed for Colors distinct values (ceiling of log2); -1 for 0.
int32_t _NColToBitsPixel(int32_t Colors);
int32_t _Pixelformat2BitCount(plat::TPixelFormat PlatformPixelFormat);
plat::TPixelFormat _Bitcount2Pixelformat(int32_t Bits);
TVLPixelFormat VLVCLPixelFormat2VelbrinPixelFormat(plat::TPixelFormat PlatformPixelFormat);

constexpr uint16_t VLSwapWord(uint16_t Value) { return static_cast<uint16_t>((Value >> 8) | (Value << 8)); }
constexpr uint32_t VLSwapDWord(uint32_t Value) {
    return (Value >> 24) | ((Value >> 8) & 0xFF00u) | ((Value << 8) & 0xFF0000u) | (Value << 24);
}

}  // namespace velbrin
