// Bytes hidden in the least significant bits of a vl24RGB picture. The carrier is the colour
// bytes of the rows from the top row down, each row's width x 3 bytes in memory order (the
// alignment bytes at a row's end are not used), one bit per carrier byte, the 8 bits of a payload
// byte in 8 consecutive carrier bytes, least significant bit first. Each carrier byte changes by
// at most 1: bit 1 makes it odd (an even v becomes v + 1), bit 0 even (an odd v becomes v + 1,
// except 255, which becomes 254).
//
// The stream in the carrier: four zero bytes, the data length as a 32-bit signed little-endian
// integer, the data. A header is valid when its first four bytes are 0 and the length is below
// width x height x 3.
#pragma once

#include <cstdint>

namespace velbrin {

class TVLBitmap;

// Bytes of data a picture can hold: (width x height x 3) div 8 - 8; 0 when that is below 0 or the
// bitmap is not vl24RGB.
int32_t VLHiddenDataSpace(TVLBitmap& Bitmap);

// Writes Length bytes of Stream bit by bit from the start of the carrier, stopping at the
// carrier's end. Answers the number of whole bytes written (0 for a bitmap that is not vl24RGB).
int64_t VLWriteHiddenStream(TVLBitmap& Bitmap, const uint8_t* Stream, int64_t Length);

// Reads the header and then, while the header is valid, up to min(length, BufferSize) data bytes
// into Buffer (nothing for a null Buffer). Stored receives the number of bytes put into Buffer.
// Answers the header's length when the header is valid (it may be negative), else 0.
int32_t VLReadHiddenData(TVLBitmap& Bitmap, uint8_t* Buffer, int64_t BufferSize, int64_t& Stored);

// The carrier byte V holding Bit.
constexpr uint8_t VLHiddenBit(uint8_t V, bool Bit) {
    if (Bit) return (V & 1) ? V : uint8_t(V + 1);
    if (!(V & 1)) return V;
    return V == 255 ? uint8_t(254) : uint8_t(V + 1);
}

}  // namespace velbrin
