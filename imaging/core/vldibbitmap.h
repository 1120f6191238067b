// The DIB section: a device-independent bitmap of 1 or 24 bits per pixel held in library memory
// (rows bottom-up, 32-bit aligned, as its header's positive height says) together with a canvas
// that draws into that memory for as long as the section lives.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/dib.h"

namespace velbrin {

class TVLDibbitmap : public TVLBaseBitmap {
public:
    // Empty: all sizes 0, no pixels, no canvas; the header and its two-entry colour table
    // (0 black, 1 white) are ready.
    TVLDibbitmap();
    ~TVLDibbitmap() override;
    TVLDibbitmap(const TVLDibbitmap&) = delete;
    TVLDibbitmap& operator=(const TVLDibbitmap&) = delete;

    // Nothing when Width or Height is not above 0 (the old section stays). Otherwise the old
    // section goes and a zero-filled one of BitCount 1 or 24 is made, with its header filled in
    // and a canvas on it. EVLBitmapError (before anything is freed) for another bit count;
    // EOutOfMemory when the memory cannot be had (the section is then empty).
    void AllocateBits(int32_t Width, int32_t Height, int32_t BitCount);
    // Frees the pixels and the canvas and sets the sizes to 0.
    void FreeBits();
    // Bitmap becomes a 1- or 24-bit platform bitmap of the section's size holding its pixels.
    // Nothing for nullptr.
    void CopyToTBitmap(plat::TBitmap* Bitmap);

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    int32_t BitCount() const { return FBitCount; }
    int32_t RowLen() const { return FRowLen; }
    // The canvas drawing into the pixels (nullptr while empty). It is the same object for the
    // section's lifetime; each allocation resets its stretch mode. On a 1-bit section a colour
    // becomes the nearer of black and white.
    plat::TCanvas* DC() { return FBits ? FDC.get() : nullptr; }
    // The pixel memory, RowLen * Height bytes, bottom row first (nullptr while empty).
    uint8_t* Bits() { return FBits.get(); }
    // The header (40 bytes, 1 plane, BI_RGB, positive height) and the colour table.
    const plat::TBitmapInfo& BitmapInfo() const { return FBitmapInfo; }

    // --- the image-buffer operations ---
    // Bits + (Height - 1 - Row) * RowLen; EVLBitmapError outside the section.
    uint8_t* GetScanLine(int32_t Row) override;
    int32_t GetBitCount() override { return FBitCount; }
    int32_t GetHeight() override { return FHeight; }
    int32_t GetWidth() override { return FWidth; }
    // vl1g for 1 bit, vl24RGB for 24, vlnull while empty.
    TVLPixelFormat GetPixelFormat() override;
    int32_t GetRowLen() override { return FRowLen; }
    // The section has no palette of its own: black for every index, 0 entries, writes ignored.
    TRGB GetPalette(int32_t) override { return TRGB{0, 0, 0}; }
    void SetPalette(int32_t, TRGB) override {}
    int32_t GetPaletteLen() override { return 0; }
    // vl1g allocates 1 bit per pixel, vl24RGB 24; any other format nothing.
    void Allocate(int32_t Width, int32_t Height, TVLPixelFormat PixelFormat) override;
    // A TVLDibbitmap source with pixels is copied (size, bit count and every byte); other
    // sources are ignored.
    void Assign(plat::TObject* Source) override;

private:
    class TDibCanvas;

    int32_t FWidth = 0, FHeight = 0, FBitCount = 0, FRowLen = 0;
    std::unique_ptr<uint8_t[]> FBits;
    std::unique_ptr<plat::TCanvas> FDC;
    plat::TBitmapInfo FBitmapInfo;
};

}  // namespace velbrin
