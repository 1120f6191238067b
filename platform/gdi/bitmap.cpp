/*
 * Keeps a bitmap's pixels in one zero-filled buffer of padded rows, next to its size, format and
 * colour table. SetSize is where the buffer is allocated; SetPixelFormat empties the bitmap and
 * goes through it again, and SetMonochrome goes through SetPixelFormat. The canvas is made lazily
 * by a maker shared by the whole process.
 */
#include "platform/gdi/bitmap.h"

#include "platform/gdi/bitmapcanvas.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace plat {

namespace {

// Rounds up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 units, 16
// bytes.
int64_t RowBytes(int64_t Width, int32_t Bits) { return (Width * Bits + 31) / 32 * 4; }

// A static inside a function is built at first use, so it is ready even for code that runs during
// start-up.
TBitmapCanvasMaker& CanvasMaker() {
    static TBitmapCanvasMaker maker;
    return maker;
}

}  // namespace

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

void SetBitmapCanvasMaker(TBitmapCanvasMaker Maker) { CanvasMaker() = std::move(Maker); }

TCanvas* TBitmap::Canvas() {
    // The maker is consulted once per bitmap; installing another one later does not replace a
    // canvas already made.
    if (!FCanvas) {
        if (CanvasMaker())
            FCanvas = CanvasMaker()(*this);
        else
            FCanvas = std::make_unique<TBitmapCanvas>(*this);
    }
    return FCanvas.get();
}

int32_t TBitmap::BitsOf(TPixelFormat Format) {
    switch (Format) {
        case pf1bit: return 1;
        case pf4bit: return 4;
        case pf8bit: return 8;
        case pf15bit:
        case pf16bit: return 16;
        case pf32bit: return 32;
        case pfDevice:
        case pf24bit:
        case pfCustom: break;
    }
    return 24;
}

void TBitmap::SetModified(bool Value) {
    FModified = Value;
    // The flag is set before the handler runs, and setting true again raises OnChange again.
    if (Value && OnChange) OnChange(this);
}

// The canvas, OnChange and the modified flag stay this bitmap's own, and OnChange is not raised.
void TBitmap::Assign(const TBitmap& Source) {
    if (&Source == this) return;
    FBits = Source.FBits;
    FPalette = Source.FPalette;
    FWidth = Source.FWidth;
    FHeight = Source.FHeight;
    FBytesPerLine = Source.FBytesPerLine;
    FPixelFormat = Source.FPixelFormat;
    FMonochrome = Source.FMonochrome;
}

void TBitmap::SetSize(int32_t AWidth, int32_t AHeight) {
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    if (AWidth == FWidth && AHeight == FHeight) return;
    const int64_t stride = RowBytes(AWidth, BitsPerPixel());
    // The row length must fit the int32_t field, and the whole buffer may take at most 2^40 bytes.
    if (stride > INT32_MAX || stride * AHeight > (int64_t(1) << 40)) throw EOutOfMemory("Out of memory");
    std::vector<uint8_t> bits;
    try {
        // The new buffer is complete before any field changes, so a failed allocation leaves the
        // bitmap as it was.
        bits.assign(static_cast<size_t>(stride * AHeight), 0);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory");
    }
    // Keep the shared pixels: whole bytes, then the bits of a partial last byte.
    const int64_t keepBits = int64_t(std::min(AWidth, FWidth)) * BitsPerPixel();
    // Ten shared pixels of 1 bit give one whole byte and 2 tail bits.
    const int64_t keepBytes = keepBits / 8;
    const int tailBits = static_cast<int>(keepBits % 8);
    for (int32_t y = 0; keepBits > 0 && y < std::min(AHeight, FHeight); ++y) {
        const uint8_t* src = FBits.data() + int64_t(y) * FBytesPerLine;
        uint8_t* dst = bits.data() + int64_t(y) * stride;
        std::memcpy(dst, src, static_cast<size_t>(keepBytes));
        // The mask keeps the leftmost pixels, which sit in the high bits: 2 tail bits give 0xC0.
        // The rest of the byte stays 0.
        if (tailBits) dst[keepBytes] = src[keepBytes] & static_cast<uint8_t>(0xFF00 >> tailBits);
    }
    FBits = std::move(bits);
    FWidth = AWidth;
    FHeight = AHeight;
    FBytesPerLine = static_cast<int32_t>(stride);
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
    if (Value == pfCustom) throw EInvalidGraphic("Invalid pixel format");
    if (Value == FPixelFormat) return;
    const int32_t w = FWidth, h = FHeight;
    FBits.clear();
    // With the size at 0, SetSize neither returns early nor copies pixels of the old format.
    FWidth = FHeight = FBytesPerLine = 0;
    FPixelFormat = Value;
    FMonochrome = Value == pf1bit;
    ResetPalette();
    SetSize(w, h);
}

void TBitmap::SetMonochrome(bool Value) {
    if (Value) {
        SetPixelFormat(pf1bit);
        // SetPixelFormat returns early when the bitmap is already 1-bit, so a changed table must
        // be reset here; the pixels then stay.
        ResetPalette();
    }
    FMonochrome = Value;
}

void TBitmap::ResetPalette() {
    // Clearing first makes resize create every entry anew, as black.
    FPalette.clear();
    switch (FPixelFormat) {
        case pf1bit:
            FPalette.resize(2);
            FPalette[1] = TPaletteEntry{255, 255, 255, 0};
            break;
        case pf4bit: FPalette.resize(16); break;
        case pf8bit: FPalette.resize(256); break;
        default: break;
    }
}

TPaletteEntry TBitmap::GetPaletteEntry(int32_t Index) const {
    if (Index < 0 || Index >= PaletteSize()) return TPaletteEntry{};
    return FPalette[static_cast<size_t>(Index)];
}

void TBitmap::SetPaletteEntry(int32_t Index, const TPaletteEntry& Entry) {
    if (Index < 0 || Index >= PaletteSize()) return;
    FPalette[static_cast<size_t>(Index)] = Entry;
    // The flag follows the table: a red entry 1 clears it, and putting white back sets it again.
    if (FPixelFormat == pf1bit)
        FMonochrome = FPalette[0] == TPaletteEntry{0, 0, 0, 0} && FPalette[1] == TPaletteEntry{255, 255, 255, 0};
}

uint8_t* TBitmap::ScanLine(int32_t Row) {
    if (Row < 0 || Row >= FHeight) throw EInvalidGraphic("Scan line index out of range");
    // The offset is computed in 64 bits because a buffer may exceed 2 GB.
    return FBits.data() + int64_t(Row) * FBytesPerLine;
}

const uint8_t* TBitmap::ScanLine(int32_t Row) const { return const_cast<TBitmap*>(this)->ScanLine(Row); }

}  // namespace plat
