/*
 * Moves pixel rows between bit depths and copies whole platform bitmaps or parts of them. The
 * 1-bit expansions run row by row through _ConvRow1To24 and a shared table, count each row in the
 * progress record and look for an abort before the next one. Rectangle copies of every depth are
 * reduced to bit runs handled by _CopyBits. Destinations are shaped before their rows are fetched,
 * so a call whose source is also its destination first sets a copy aside or builds its result
 * elsewhere.
 */
#include "imaging/core/vlbitdepth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlquantizer.h"

namespace velbrin {

namespace {

// Eight source bits starting at bit Pos; bytes at or beyond Limit read as 0.
uint8_t Fetch8(const uint8_t* Source, int64_t Pos, int64_t Limit) {
    // Joins two neighbouring bytes into 16 bits and shifts the wanted eight down. For Pos 13 this
    // is byte 1 with sh 5: the low three bits of byte 1 followed by the top five of byte 2.
    // Source[i] is read without a test, so Pos itself must lie below Limit * 8.
    const int64_t i = Pos >> 3;
    const int sh = static_cast<int>(Pos & 7);
    const uint32_t hi = Source[i];
    const uint32_t lo = (sh != 0 && i + 1 < Limit) ? Source[i + 1] : 0;
    return static_cast<uint8_t>((((hi << 8) | lo) >> (8 - sh)) & 0xFF);
}

TRGB PaletteAt(std::span<const TRGB> Palette, uint32_t Index) {
    return Index < Palette.size() ? Palette[Index] : TRGB{0, 0, 0};
}

void PutRGB(uint8_t* Dest, TRGB c) {
    Dest[0] = c.b;
    Dest[1] = c.g;
    Dest[2] = c.r;
}

// The palette index of a colour, or 0 when there is none inside 0..Max.
uint8_t QuantIndex(TVLQuantizer* Quantizer, const uint8_t* Pixel, int32_t Max) {
    // The index is range-checked before the narrowing cast; an index of 20 with Max 15 becomes 0
    // instead of spilling into the neighbouring nibble.
    if (!Quantizer) return 0;
    const int32_t i = Quantizer->GetRGBIndex(TRGB{Pixel[0], Pixel[1], Pixel[2]});
    return (i >= 0 && i <= Max) ? static_cast<uint8_t>(i) : 0;
}

void ReportRow(TProgressRec& Progress) {
    // The step is counted even when no handler is set. With the 100 / (h + 0.5) used by the
    // callers, four rows report 22, 44, 66 and 88, so the rows alone never reach 100.
    ++Progress.StepsDone;
    if (Progress.ProgressEvent)
        Progress.ProgressEvent(Progress.Sender,
                               static_cast<int>(std::trunc(Progress.StepsDone * Progress.PercentPerStep)));
}

}  // namespace

// ---------------------------------------------------------------- bits

void _CopyBits(uint8_t* Dest, const uint8_t* Source, int32_t DestBit, int32_t SourceBit, int32_t BitCount,
               int32_t SourceRowLen) {
    if (BitCount < 1 || DestBit < 0 || SourceBit < 0 || SourceRowLen < 0) return;
    // Goes negative when SourceBit lies past the row; remaining is then negative too and the loop
    // does not run.
    const int64_t available = int64_t(SourceRowLen) * 8 - SourceBit;
    int64_t remaining = std::min<int64_t>(BitCount, available);
    int64_t d = DestBit, s = SourceBit;
    while (remaining > 0) {
        const int off = static_cast<int>(d & 7);
        // Each pass stops at a destination byte boundary. Five bits to DestBit 6 go as n = 2 with
        // mask 0x03, then as n = 3 at offset 0 of the next byte with mask 0xE0.
        const int n = static_cast<int>(std::min<int64_t>(8 - off, remaining));
        // The top n bits of the source window, placed at bit offset off of the destination byte.
        const uint32_t bits = uint32_t(Fetch8(Source, s, SourceRowLen)) >> (8 - n);
        const uint32_t mask = ((1u << n) - 1) << (8 - off - n);
        uint8_t& b = Dest[d >> 3];
        // Bits outside the mask are taken from the old byte, which lets a run begin or end inside
        // a byte without harming its neighbours.
        b = static_cast<uint8_t>((b & ~mask) | ((bits << (8 - off - n)) & mask));
        d += n;
        s += n;
        remaining -= n;
    }
}

void _Negative1BitEx(TVLBitmap& Bitmap) {
    if (Bitmap.GetPixelFormat() != vl1g) return;
    const int32_t h = Bitmap.GetHeight(), len = Bitmap.GetRowLen();
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = Bitmap.GetScanLine(y);
        for (int32_t i = 0; i < len; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    }
    // In a file-held image GetScanLine keeps the last row mapped until it is released here.
    Bitmap.FreeAllMaps();
}

// ---------------------------------------------------------------- 1-bit to 24-bit

void _ConvRow1To24(const uint8_t* Source, uint8_t* Dest, int32_t Width) {
    if (Width <= 0) return;
    const int32_t whole = Width / 8, rest = Width % 8;
    // Width 10 gives one whole byte and a rest of 2: 24 bytes, then 6 from the next table entry.
    // Exactly 3 * Width bytes are written, so Dest needs no room for a full last group.
    for (int32_t i = 0; i < whole; ++i) std::memcpy(Dest + ptrdiff_t{24} * i, VLBitExpandTable[Source[i]].data(), 24);
    if (rest) std::memcpy(Dest + ptrdiff_t{24} * whole, VLBitExpandTable[Source[whole]].data(), size_t{3} * rest);
}

void _Conv1to24Ex(TVLBitmap& Source, TVLBitmap& Dest, TProgressRec& Progress) {
    if (Source.GetPixelFormat() != vl1g) return;
    const int32_t w = Source.GetWidth(), h = Source.GetHeight();
    if (w <= 0 || h <= 0) return;
    if (&Source == &Dest) {
        // In place, the rows are expanded into a second bitmap and taken over only when no abort
        // came, so an aborted call leaves the 1-bit image as it was. AssignImage also keeps the
        // alpha channel, which Allocate would drop.
        TVLBitmap rgb;
        _Conv1to24Ex(Source, rgb, Progress);
        if (!Progress.Aborted()) Dest.AssignImage(rgb);
        return;
    }
    // Allocate returns at once when Dest already has this size and format; its old pixels then
    // stay in the rows an abort leaves out.
    Dest.Allocate(w, h, vl24RGB);
    Progress.StepsDone = 0;
    Progress.PercentPerStep = 100.0 / (h + 0.5);
    for (int32_t y = 0; y < h && !Progress.Aborted(); ++y) {
        _ConvRow1To24(Source.GetScanLine(y), Dest.GetScanLine(y), w);
        ReportRow(Progress);
    }
    Dest.FreeAllMaps();
    Source.FreeAllMaps();
}

void _Conv1to24(plat::TBitmap& Source, plat::TBitmap& Dest, TProgressRec& Progress) {
    if (Source.PixelFormat() != plat::pf1bit || Source.Empty()) return;
    // Expanding a bitmap into itself works from a copy of its 1-bit rows.
    plat::TBitmap copy;
    const plat::TBitmap* src = &Source;
    if (&Source == &Dest) {
        copy.Assign(Source);
        src = &copy;
    }
    const int32_t w = src->Width(), h = src->Height();
    // The format changes while the bitmap is 1 x 1, so at most one pixel is involved. Dest has its
    // final shape before the first row is done, and after an abort only the rows reached so far
    // are expanded.
    Dest.SetSize(1, 1);
    Dest.SetPixelFormat(plat::pf24bit);
    Dest.SetSize(w, h);
    Progress.StepsDone = 0;
    Progress.PercentPerStep = 100.0 / (h + 0.5);
    for (int32_t y = 0; y < h && !Progress.Aborted(); ++y) {
        _ConvRow1To24(src->ScanLine(y), Dest.ScanLine(y), w);
        ReportRow(Progress);
    }
}

// ---------------------------------------------------------------- row conversion

int32_t _ConvertXBitsToYBits(const uint8_t* Source, uint8_t* Dest, uint16_t SourceBits, uint16_t DestBits,
                             uint16_t Width, std::span<const TRGB> Palette, TVLQuantizer* Quantizer) {
    const int32_t w = Width;
    // Sizes round up to whole bytes: a Width of 10 takes 2 bytes at 1 bit and 5 bytes at 4 bits.
    const int32_t bytes1 = (w + 7) / 8, bytes4 = (w + 1) / 2;
    auto bit = [&](int32_t x) { return uint8_t(_GetPixelbw(Source, x) ? 1 : 0); };
    auto nibble = [&](int32_t x) { return uint8_t((x & 1) ? Source[x >> 1] & 0x0F : Source[x >> 1] >> 4); };
    // Ors into the byte and clears nothing, so the row must be zeroed beforehand, and v must not
    // exceed 15.
    auto putNibble = [&](int32_t x, uint8_t v) { Dest[x >> 1] |= static_cast<uint8_t>((x & 1) ? v : v << 4); };

    // The key is the source depth times 100 plus the destination depth: 8 to 24 bits is 824, 24 to
    // 8 bits is 2408.
    switch (SourceBits * 100 + DestBits) {
        case 101: std::memcpy(Dest, Source, size_t(bytes1)); break;
        case 104:
            // The destination is cleared first: or-ing into old contents would mix pixels.
            std::memset(Dest, 0, size_t(bytes4));
            for (int32_t x = 0; x < w; ++x) putNibble(x, bit(x));
            break;
        case 108:
            for (int32_t x = 0; x < w; ++x) Dest[x] = bit(x);
            break;
        case 124:
            for (int32_t x = 0; x < w; ++x) PutRGB(Dest + ptrdiff_t{3} * x, PaletteAt(Palette, bit(x)));
            break;
        case 404: std::memcpy(Dest, Source, size_t(bytes4)); break;
        case 408:
            for (int32_t x = 0; x < w; ++x) Dest[x] = nibble(x);
            break;
        case 424:
            for (int32_t x = 0; x < w; ++x) PutRGB(Dest + ptrdiff_t{3} * x, PaletteAt(Palette, nibble(x)));
            break;
        case 801:
            std::memset(Dest, 0, size_t(bytes1));
            // Only the low bit of each byte is a 1-bit index; higher bits must not reach the
            // neighbouring pixels.
            for (int32_t x = 0; x < w; ++x) Dest[x >> 3] |= static_cast<uint8_t>((Source[x] & 1) << (7 - (x & 7)));
            break;
        case 808: std::memcpy(Dest, Source, size_t(w)); break;
        case 824:
            for (int32_t x = 0; x < w; ++x) PutRGB(Dest + ptrdiff_t{3} * x, PaletteAt(Palette, Source[x]));
            break;
        case 2404:
            std::memset(Dest, 0, size_t(bytes4));
            for (int32_t x = 0; x < w; ++x) putNibble(x, QuantIndex(Quantizer, Source + ptrdiff_t{3} * x, 15));
            break;
        case 2408:
            for (int32_t x = 0; x < w; ++x) Dest[x] = QuantIndex(Quantizer, Source + ptrdiff_t{3} * x, 255);
            break;
        case 2424: std::memcpy(Dest, Source, size_t{3} * w); break;
        case 3224:
            for (int32_t x = 0; x < w; ++x) std::memcpy(Dest + ptrdiff_t{3} * x, Source + ptrdiff_t{4} * x, 3);
            break;
        default: break;
    }
    // Depends on DestBits alone. An unsupported pair such as 8 to 4 writes nothing and still
    // returns the 4-bit row size, so the result does not tell whether a conversion took place.
    switch (DestBits) {
        case 1: return bytes1;
        case 4: return bytes4;
        case 8: return w;
        case 24: return 3 * w;
        default: return 0;
    }
}

// ---------------------------------------------------------------- palettes

int32_t _GetSimilColor(std::span<const TRGB> Palette, int32_t Count, TRGB Color) {
    const int32_t n = std::min<int64_t>(std::max(Count, 0), static_cast<int64_t>(Palette.size()));
    // Three byte differences add up to at most 765, so the first entry always beats the starting
    // 1000. The strict comparison below keeps the earliest of equally close entries.
    int32_t best = 1000, result = 0;
    for (int32_t i = 0; i < n; ++i) {
        const TRGB& p = Palette[size_t(i)];
        const int32_t d = std::abs(p.r - Color.r) + std::abs(p.g - Color.g) + std::abs(p.b - Color.b);
        if (d < best) {
            best = d;
            result = i;
        }
    }
    return result;
}

std::vector<plat::TPaletteEntry> _CreateWinPalette(std::span<const TRGB> Palette, int32_t Count) {
    const int64_t n = std::clamp<int64_t>(Count, 0, std::min<int64_t>(256, static_cast<int64_t>(Palette.size())));
    std::vector<plat::TPaletteEntry> result;
    result.reserve(size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        const TRGB& c = Palette[size_t(i)];
        result.push_back(plat::TPaletteEntry{c.r, c.g, c.b, 0});
    }
    return result;
}

// ---------------------------------------------------------------- platform bitmaps

namespace {

// Both callers bring Dest to the source's pixel format first, so the entries go into a table of
// the same kind.
void CopyColorTable(const plat::TBitmap& Source, plat::TBitmap& Dest) {
    for (int32_t i = 0; i < Source.PaletteSize(); ++i) Dest.SetPaletteEntry(i, Source.GetPaletteEntry(i));
}

}  // namespace

void VLCopyBitmap(const plat::TBitmap& Source, plat::TBitmap& Dest) {
    if (&Source == &Dest) return;
    if (Source.Empty()) {
        Dest.SetSize(1, 1);
        Dest.SetPixelFormat(Source.PixelFormat());
        return;
    }
    // A Dest that already matches keeps its storage and is simply overwritten.
    if (Dest.Width() != Source.Width() || Dest.Height() != Source.Height() ||
        Dest.PixelFormat() != Source.PixelFormat()) {
        Dest.SetSize(1, 1);
        Dest.SetPixelFormat(Source.PixelFormat());
        Dest.SetSize(Source.Width(), Source.Height());
    }
    // The rows of both bitmaps are contiguous and equally long.
    std::memcpy(Dest.ScanLine(0), Source.ScanLine(0), size_t(Source.BytesPerLine()) * size_t(Source.Height()));
    // Without its colour table an indexed copy would show other colours.
    CopyColorTable(Source, Dest);
}

// The caller owns the result. An empty Source gives a 1 x 1 bitmap, as in VLCopyBitmap.
std::unique_ptr<plat::TBitmap> VLCloneBitmap(const plat::TBitmap& Source) {
    auto result = std::make_unique<plat::TBitmap>();
    VLCopyBitmap(Source, *result);
    return result;
}

void _CopyBitmapRect(const plat::TBitmap& Source, plat::TBitmap& Dest, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    // Dest is resized before the pixels are copied, which would destroy the source rows if both
    // were one bitmap.
    if (&Source == &Dest) {
        plat::TBitmap copy;
        copy.Assign(Source);
        _CopyBitmapRect(copy, Dest, X1, Y1, X2, Y2);
        return;
    }
    const int32_t sw = Source.Width(), sh = Source.Height();
    // The rectangle is clipped, not shifted: in a source 100 wide, 90 to 120 becomes 90 to 100,
    // and -5 to 10 becomes 0 to 10. An inverted one ends up with width or height 0.
    if (X2 == 0 || X2 > sw) X2 = sw;
    if (Y2 == 0 || Y2 > sh) Y2 = sh;
    X1 = std::max(X1, 0);
    Y1 = std::max(Y1, 0);
    const int32_t w = std::max(X2 - X1, 0), h = std::max(Y2 - Y1, 0);
    Dest.SetPixelFormat(Source.PixelFormat());
    Dest.SetSize(w, h);
    CopyColorTable(Source, Dest);
    // An empty rectangle still leaves Dest with the source's format and colour table.
    if (w == 0 || h == 0) return;
    // Every format is copied as a run of bits, so 1- and 4-bit rectangles may start inside a byte.
    const int32_t bpp = Source.BitsPerPixel();
    // At 4 bits per pixel an X1 of 3 starts at source bit 12, the low nibble of byte 1, and lands
    // at bit 0 of the destination row.
    for (int32_t y = 0; y < h; ++y)
        _CopyBits(Dest.ScanLine(y), Source.ScanLine(Y1 + y), 0, X1 * bpp, w * bpp, Source.BytesPerLine());
}

}  // namespace velbrin
