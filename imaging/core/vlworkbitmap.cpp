#include "imaging/core/vlworkbitmap.h"

#include <climits>
#include <cstring>
#include <new>

#include "imaging/core/pixelformat.h"
#include "imaging/core/vlbitmap.h"

namespace velbrin {

namespace {

constexpr std::align_val_t kAlignment{32};
constexpr int64_t kMaxBufferSize = int64_t(1) << 40;

}  // namespace

void TVLWorkBitmap::AlignedDelete::operator()(uint8_t* p) const { ::operator delete[](p, kAlignment); }

TVLWorkBitmap::TVLWorkBitmap(int32_t Width, int32_t Height, int32_t BitCount) {
    if (Width > 0 && Height > 0) AllocateBits(Width, Height, BitCount);
}

void TVLWorkBitmap::AllocateBits(int32_t Width, int32_t Height, int32_t BitCount) {
    if (Width == FWidth && Height == FHeight && BitCount == FBitCount) return;
    if (BitCount < 1 || BitCount > 128) throw EVLBitmapError("Invalid work bitmap bit count");
    FreeBits();
    if (Width <= 0 || Height <= 0) return;
    const int64_t rowLen = VLBitmapRowLen(Width, BitCount, 32);
    if (rowLen > INT32_MAX || rowLen * Height > kMaxBufferSize) throw plat::EOutOfMemory("Out of memory");
    const auto size = static_cast<size_t>(rowLen * Height);
    auto* p = static_cast<uint8_t*>(::operator new[](size, kAlignment, std::nothrow));
    if (!p) throw plat::EOutOfMemory("Out of memory");
    std::memset(p, 0, size);
    FBits.reset(p);
    FWidth = Width;
    FHeight = Height;
    FBitCount = BitCount;
    FRowLen = static_cast<int32_t>(rowLen);
}

void TVLWorkBitmap::FreeBits() {
    FBits.reset();
    FWidth = FHeight = FBitCount = FRowLen = 0;
}

uint8_t* TVLWorkBitmap::GetScanline(int32_t Row) {
    if (!FBits || Row < 0 || Row >= FHeight) throw EVLBitmapError("Scan line index out of range");
    return FBits.get() + int64_t(FRowLen) * (FHeight - 1 - Row);
}

void TVLWorkBitmap::SetBit(int32_t Row, int32_t Column, bool Value) {
    uint8_t& b = GetScanline(Row)[Column >> 3];
    const auto bit = static_cast<uint8_t>(0x80u >> (Column & 7));
    if (Value)
        b |= bit;
    else
        b = static_cast<uint8_t>(b & ~bit);
}

}  // namespace velbrin
