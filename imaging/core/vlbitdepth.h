// Moving pixels between bit depths: single bits of 1-bit rows, bit-run copies, the 1-bit to
// 24-bit expansion, a row converter between 1, 4, 8, 24 and 32 bits, nearest palette colour,
// platform palettes and copies of platform bitmaps.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imaging/core/vldefs.h"
#include "platform/gdi/bitmap.h"

namespace velbrin {

class TVLBitmap;
class TVLQuantizer;

// The 8 x 8 ordered-dither matrix, read as BWORDERPATTERN[x mod 8][y mod 8] for column x, row y.
inline constexpr std::array<std::array<int32_t, 8>, 8> BWORDERPATTERN = {{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};

// Entry v holds the eight 24-bit pixels of the 1-bit byte v, most significant bit first: 255, 255,
// 255 for a set bit, 0, 0, 0 for a clear one.
using TBitExpandTable = std::array<std::array<uint8_t, 24>, 256>;
constexpr TBitExpandTable BuildBitExpandTable() {
    TBitExpandTable t{};
    for (int v = 0; v < 256; ++v)
        for (int bit = 0; bit < 8; ++bit) {
            const uint8_t c = (v & (0x80 >> bit)) ? 255 : 0;
            for (int k = 0; k < 3; ++k) t[v][bit * 3 + k] = c;
        }
    return t;
}
// Built at compile time, so the expansions need no start-up step.
inline constexpr TBitExpandTable VLBitExpandTable = BuildBitExpandTable();

// Bit n of a 1-bit row (bit 7 - n mod 8 of byte n div 8).
inline bool _GetPixelbw(const uint8_t* Row, int32_t n) { return (Row[n >> 3] & (0x80 >> (n & 7))) != 0; }
inline void _SetPixelbw(uint8_t* Row, int32_t n, bool Value) {
    if (Value)
        Row[n >> 3] |= static_cast<uint8_t>(0x80 >> (n & 7));
    else
        Row[n >> 3] &= static_cast<uint8_t>(~(0x80 >> (n & 7)));
}

// Copies BitCount bits from Source bit SourceBit to Dest bit DestBit (most significant bit
// first); the destination bits around the run keep their values. At most SourceRowLen -
// SourceBit div 8 source bytes are read: a run that would go past them is shortened. Nothing
// happens when BitCount < 1 or a position is negative.
void _CopyBits(uint8_t* Dest, const uint8_t* Source, int32_t DestBit, int32_t SourceBit, int32_t BitCount,
               int32_t SourceRowLen);

// Inverts every byte of every row of a vl1g bitmap (the bits after the last pixel too); other
// formats are left alone.
void _Negative1BitEx(TVLBitmap& Bitmap);

// Expands Width 1-bit pixels into 3 x Width bytes: set bits white, clear bits black.
void _ConvRow1To24(const uint8_t* Source, uint8_t* Dest, int32_t Width);
// Dest becomes a vl24RGB image of the size of the vl1g Source with the expanded rows (nothing for
// other source formats); Source and Dest may be the same bitmap. Stops between rows when the
// progress record's abort flag is set.
void _Conv1to24Ex(TVLBitmap& Source, TVLBitmap& Dest, TProgressRec& Progress);
// The same for a 1-bit platform bitmap (Dest becomes 24 bits); Source and Dest may be the same
// bitmap. Other source formats are left alone.
void _Conv1to24(plat::TBitmap& Source, plat::TBitmap& Dest, TProgressRec& Progress);

// Converts one row of Width pixels (bits most significant first, nibbles high first). Pairs:
// 1->1, 4->4, 8->8, 24->24 copy; 1->4 and 1->8 the bit as an index; 4->8 the nibble; 1, 4 and 8
// to 24 the Palette entry (black outside Palette); 8->1 the low bit of each byte; 24->4 and 24->8
// the Quantizer's index (0 without a Quantizer or for an index the destination cannot hold);
// 32->24 the first three bytes of each pixel. The 1->4, 8->1 and 24->4 rows are cleared before
// their bits are or-ed in. Other pairs write nothing. Returns the destination row size for DestBits: (Width + 7) div 8
// for 1, (Width + 1) div 2 for 4, Width for 8, 3 x Width for 24, 0 otherwise.
int32_t _ConvertXBitsToYBits(const uint8_t* Source, uint8_t* Dest, uint16_t SourceBits, uint16_t DestBits,
                             uint16_t Width, std::span<const TRGB> Palette, TVLQuantizer* Quantizer);

// The first of the first Count entries with the smallest |dr| + |dg| + |db| to Color; 0 when
// none is closer than 1000 (an empty palette). Count is limited to the palette's size.
int32_t _GetSimilColor(std::span<const TRGB> Palette, int32_t Count, TRGB Color);

// A logical palette of Count (at most 256, at most the palette's size) entries: red, green, blue of
// each TRGB and flags 0.
std::vector<plat::TPaletteEntry> _CreateWinPalette(std::span<const TRGB> Palette, int32_t Count);

// A non-empty Source is copied whole (pixels and colour table); Dest is reshaped first when its
// size or format differ. An empty Source leaves Dest 1 x 1 in the source's format.
void VLCopyBitmap(const plat::TBitmap& Source, plat::TBitmap& Dest);
std::unique_ptr<plat::TBitmap> VLCloneBitmap(const plat::TBitmap& Source);
// Dest becomes the rectangle X1..X2-1, Y1..Y2-1 of Source in Source's format and colour table.
// X2 = 0 means the source width, Y2 = 0 the source height; the rectangle is limited to the source.
void _CopyBitmapRect(const plat::TBitmap& Source, plat::TBitmap& Dest, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);

}  // namespace velbrin
