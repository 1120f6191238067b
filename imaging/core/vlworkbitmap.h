// The work bitmap: a plain pixel buffer for processing routines, Height rows of RowLen bytes
// (32-bit aligned) stored bottom-up, with typed access to its cells. Row 0 is the top row in every
// call, and the row always comes first.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/core/vldefs.h"
#include "platform/rtl/classes.h"

namespace velbrin {

class TVLWorkBitmap : public plat::TObject {
public:
    // Empty: all sizes 0, no buffer.
    TVLWorkBitmap() = default;
    // Allocates only when Width and Height are both above 0.
    TVLWorkBitmap(int32_t Width, int32_t Height, int32_t BitCount);
    ~TVLWorkBitmap() override = default;
    TVLWorkBitmap(const TVLWorkBitmap&) = delete;
    TVLWorkBitmap& operator=(const TVLWorkBitmap&) = delete;

    // Nothing when all three values are unchanged (the contents stay). Otherwise the old buffer
    // goes and a new one, zero-filled and aligned to 32 bytes, is made; a Width or Height not
    // above 0 leaves the bitmap empty. EVLBitmapError for a BitCount outside 1..128,
    // EOutOfMemory when the buffer cannot be had (the bitmap is then empty).
    void AllocateBits(int32_t Width, int32_t Height, int32_t BitCount);
    // As AllocateBits, but the buffer comes from the calling thread's scratch pool (vlscratch.h)
    // and its content is undefined: for work that writes every cell before reading it. Always a
    // fresh buffer.
    void AllocateScratch(int32_t Width, int32_t Height, int32_t BitCount);
    // Releases the buffer and sets every size to 0.
    void FreeBits();

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    int32_t BitCount() const { return FBitCount; }
    // VLBitmapRowLen(Width, BitCount, 32).
    int32_t RowLen() const { return FRowLen; }
    // The RowLen * Height bytes, bottom row first (nullptr while empty).
    uint8_t* Bits() { return FBits.get(); }

    // Row Row: Bits + (Height - 1 - Row) * RowLen. EVLBitmapError outside 0..Height-1.
    uint8_t* GetScanline(int32_t Row);
    // Cells of row Row; the column is not checked, the caller stays inside the row.
    uint8_t* GetPByte(int32_t Row, int32_t Column) { return GetScanline(Row) + Column; }
    TRGB* GetPRGB(int32_t Row, int32_t Column) {
        return reinterpret_cast<TRGB*>(GetScanline(Row) + 3 * int64_t(Column));
    }
    double* GetPDouble(int32_t Row, int32_t Column) {
        return reinterpret_cast<double*>(GetScanline(Row) + 8 * int64_t(Column));
    }
    float* GetPSingle(int32_t Row, int32_t Column) {
        return reinterpret_cast<float*>(GetScanline(Row) + 4 * int64_t(Column));
    }
    int32_t* GetPInteger(int32_t Row, int32_t Column) {
        return reinterpret_cast<int32_t*>(GetScanline(Row) + 4 * int64_t(Column));
    }
    // Sets or clears bit 0x80 shr (Column mod 8) of byte Column div 8 of row Row.
    void SetBit(int32_t Row, int32_t Column, bool Value);

private:
    // Aligned new, or a scratch block of ScratchSize bytes.
    struct AlignedDelete {
        AlignedDelete() noexcept : ScratchSize(0) {}
        explicit AlignedDelete(int64_t Size) noexcept : ScratchSize(Size) {}
        int64_t ScratchSize;
        void operator()(uint8_t* p) const;
    };
    // The checked row length and buffer size.
    int64_t Prepare(int32_t Width, int32_t Height, int32_t BitCount);
    void Adopt(uint8_t* Bits, AlignedDelete Deleter, int32_t Width, int32_t Height, int32_t BitCount, int64_t RowLen);

    int32_t FWidth = 0, FHeight = 0, FBitCount = 0, FRowLen = 0;
    std::unique_ptr<uint8_t[], AlignedDelete> FBits;
};

}  // namespace velbrin
