// The platform bitmap: a picture in one of the platform pixel formats with top-down rows, each
// row a multiple of 4 bytes, and a colour table for the formats up to 8 bits. The layouts are the
// ones the GUI layer's image class can wrap without copying: 1-bit most significant bit first,
// 4-bit high nibble first, 8-bit indexed or grey, 15-bit (x555) and 16-bit (565) words,
// 24-bit blue-green-red, 32-bit blue-green-red-x. Drawing on it belongs to the GUI layer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gdi/pixelformat.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/sysutils.h"

namespace plat {

class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// One colour-table entry.
struct TPaletteEntry {
    uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
    bool operator==(const TPaletteEntry&) const = default;
};

class TCanvas;

class TBitmap : public TObject {
public:
    TBitmap();
    ~TBitmap() override;
    // A copy of the pixels, the format and the colour table of Source.
    void Assign(const TBitmap& Source);

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    // Sizes below 0 count as 0. The pixels that both sizes share keep their values; new pixels
    // are 0. EOutOfMemory when the pixels cannot be had (the bitmap is then unchanged).
    void SetWidth(int32_t Value) { SetSize(Value, FHeight); }
    void SetHeight(int32_t Value) { SetSize(FWidth, Value); }
    void SetSize(int32_t AWidth, int32_t AHeight);
    bool Empty() const { return FWidth == 0 || FHeight == 0; }

    // pfDevice is stored as 24 bits per pixel. Changing the format does not convert pixels: the
    // rows are re-made zero-filled and the colour table gets its default (black and white for
    // 1 bit, all black for 4 and 8 bits). pfCustom cannot be set (EInvalidGraphic).
    TPixelFormat PixelFormat() const { return FPixelFormat; }
    void SetPixelFormat(TPixelFormat Value);
    int32_t BitsPerPixel() const { return BitsOf(FPixelFormat); }
    static int32_t BitsOf(TPixelFormat Format);

    // A 1-bit bitmap whose colour table is black and white. Setting it true makes the bitmap
    // 1-bit with that table; setting it false only clears the flag.
    bool Monochrome() const { return FMonochrome; }
    void SetMonochrome(bool Value);

    // Colour table: 2, 16 or 256 entries for 1, 4 and 8 bits, none for the other formats.
    int32_t PaletteSize() const { return static_cast<int32_t>(FPalette.size()); }
    // Entries outside the table read as black and are not stored.
    TPaletteEntry GetPaletteEntry(int32_t Index) const;
    void SetPaletteEntry(int32_t Index, const TPaletteEntry& Entry);

    // Bytes per row: the row's bits rounded up to a multiple of 32.
    int32_t BytesPerLine() const { return FBytesPerLine; }
    // Row Row (0 the top row). EInvalidGraphic outside 0..Height-1.
    uint8_t* ScanLine(int32_t Row);
    const uint8_t* ScanLine(int32_t Row) const;
    // The first byte of the top row (nullptr when empty): rows follow at BytesPerLine steps.
    uint8_t* Bits() { return FBits.empty() ? nullptr : FBits.data(); }

    // Set by whoever changed the pixels behind the bitmap's back; setting it true raises
    // OnChange, through which a control showing the bitmap repaints.
    bool Modified() const { return FModified; }
    void SetModified(bool Value);
    TNotifyEvent OnChange;

    // The canvas that draws on this bitmap, made on first use by the installed canvas maker (the
    // memory canvas of bitmapcanvas.h until the GUI layer installs its painter canvas) and kept
    // for the bitmap's life.
    TCanvas* Canvas();

private:
    void ResetPalette();

    int32_t FWidth = 0, FHeight = 0, FBytesPerLine = 0;
    TPixelFormat FPixelFormat = pfDevice;
    bool FMonochrome = false;
    bool FModified = false;
    std::vector<TPaletteEntry> FPalette;
    std::vector<uint8_t> FBits;
    std::unique_ptr<TCanvas> FCanvas;
};

// Makes the canvases of platform bitmaps; an empty function restores the memory canvas.
using TBitmapCanvasMaker = std::function<std::unique_ptr<TCanvas>(TBitmap& Bitmap)>;
void SetBitmapCanvasMaker(TBitmapCanvasMaker Maker);

}  // namespace plat
