/*
 * Manages one 32-byte aligned pixel buffer and the sizes that describe it. Both allocation calls
 * go through Prepare, which checks the request and drops the old buffer, and then through Adopt,
 * which records the new one with the deleter matching its source. Row access is bounds-checked in
 * GetScanline, which SetBit also uses.
 */
#include "imaging/core/vlworkbitmap.h"

#include <climits>
#include <cstring>
#include <new>

#include "imaging/core/pixelformat.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlscratch.h"

namespace velbrin {

namespace {

constexpr std::align_val_t kAlignment{32};
constexpr int64_t kMaxBufferSize = int64_t(1) << 40;

}  // namespace

// ScratchSize doubles as the tag for the buffer's origin: above 0 it is a pool block, given back
// with the size it was taken with; 0 means aligned new, whose delete must name the same alignment.
void TVLWorkBitmap::AlignedDelete::operator()(uint8_t* p) const {
    if (ScratchSize > 0)
        VLScratchGive(p, ScratchSize);
    else
        ::operator delete[](p, kAlignment);
}

TVLWorkBitmap::TVLWorkBitmap(int32_t Width, int32_t Height, int32_t BitCount) {
    if (Width > 0 && Height > 0) AllocateBits(Width, Height, BitCount);
}

int64_t TVLWorkBitmap::Prepare(int32_t Width, int32_t Height, int32_t BitCount) {
    // Tested before FreeBits, so a bad bit count leaves the present buffer intact, while the later
    // failures leave the bitmap empty.
    if (BitCount < 1 || BitCount > 128) throw EVLBitmapError("Invalid work bitmap bit count");
    FreeBits();
    if (Width <= 0 || Height <= 0) return 0;
    const int64_t rowLen = VLBitmapRowLen(Width, BitCount, 32);
    // The first test keeps the row length within FRowLen's 32 bits and so keeps the product below
    // 2^62.
    if (rowLen > INT32_MAX || rowLen * Height > kMaxBufferSize) throw plat::EOutOfMemory("Out of memory");
    return rowLen;
}

void TVLWorkBitmap::Adopt(uint8_t* Bits, AlignedDelete Deleter, int32_t Width, int32_t Height, int32_t BitCount,
                          int64_t RowLen) {
    FBits = std::unique_ptr<uint8_t[], AlignedDelete>(Bits, Deleter);
    FWidth = Width;
    FHeight = Height;
    FBitCount = BitCount;
    FRowLen = static_cast<int32_t>(RowLen);
}

void TVLWorkBitmap::AllocateBits(int32_t Width, int32_t Height, int32_t BitCount) {
    if (Width == FWidth && Height == FHeight && BitCount == FBitCount) return;
    const int64_t rowLen = Prepare(Width, Height, BitCount);
    if (rowLen == 0) return;
    const auto size = static_cast<size_t>(rowLen * Height);
    auto* p = static_cast<uint8_t*>(::operator new[](size, kAlignment, std::nothrow));
    if (!p) throw plat::EOutOfMemory("Out of memory");
    std::memset(p, 0, size);
    Adopt(p, AlignedDelete{}, Width, Height, BitCount, rowLen);
}

void TVLWorkBitmap::AllocateScratch(int32_t Width, int32_t Height, int32_t BitCount) {
    const int64_t rowLen = Prepare(Width, Height, BitCount);
    if (rowLen == 0) return;
    const int64_t size = rowLen * Height;
    auto* p = static_cast<uint8_t*>(VLScratchTake(size));
    Adopt(p, AlignedDelete{size}, Width, Height, BitCount, rowLen);
}

void TVLWorkBitmap::FreeBits() {
    FBits.reset();
    FWidth = FHeight = FBitCount = FRowLen = 0;
}

uint8_t* TVLWorkBitmap::GetScanline(int32_t Row) {
    if (!FBits || Row < 0 || Row >= FHeight) throw EVLBitmapError("Scan line index out of range");
    // With Height 3, row 0 starts at 2 * RowLen and row 2 at 0.
    return FBits.get() + int64_t(FRowLen) * (FHeight - 1 - Row);
}

void TVLWorkBitmap::SetBit(int32_t Row, int32_t Column, bool Value) {
    uint8_t& b = GetScanline(Row)[Column >> 3];
    // Column 10 gives byte 1 and mask 0x80 >> 2 = 0x20.
    const auto bit = static_cast<uint8_t>(0x80u >> (Column & 7));
    if (Value)
        b |= bit;
    else
        b = static_cast<uint8_t>(b & ~bit);
}

}  // namespace velbrin
