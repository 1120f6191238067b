// Copies between the library bitmap and the platform bitmap.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/core/vlgraypalette.h"

namespace velbrin {

namespace {

// Trunc(v * 255) limited to 0..255 (NaN gives 0).
uint8_t FloatToByte(float v) {
    // The product is cut, not rounded: 0.5 gives 127.5 and so 127.
    const double t = static_cast<double>(v) * 255.0;
    if (!(t > 0)) return 0;
    if (t >= 255) return 255;
    return static_cast<uint8_t>(t);
}

// A 1-bit bitmap whose colour table is black, white.
bool IsMonochrome(const plat::TBitmap& B) { return B.PixelFormat() == plat::pf1bit && B.Monochrome(); }

}  // namespace

// Gives Bitmap this image's size, the nearest platform format and a palette, then fills it row by
// row. The formats it cannot carry throw before Bitmap is touched, so a caller that catches the
// error still has the old picture.
void TVLBitmap::CopyToTBitmap(plat::TBitmap* Bitmap) {
    if (!Bitmap) return;
    const TVLPixelFormat format = GetPixelFormat();
    switch (format) {
        case vlCMYK: throw EVLBitmapError("CMYK to TBitmap not supported");
        case vl48RGB: throw EVLBitmapError("RGB48 to TBitmap not supported");
        case vlCIELab: throw EVLBitmapError("CIELab to TBitmap not supported");
        default: break;
    }
    // When Bitmap is this image's own storage, the resizing below would destroy the very rows that
    // are to be read.
    if (FLocation == vlTBitmap && Bitmap == FVclBitmap) return;  // already holds this image
    // The old picture is about to be replaced, so format and palette are changed on a single pixel
    // and the real size is set only afterwards.
    Bitmap->SetSize(1, 1);
    switch (format) {
        case vl1g:
            Bitmap->SetMonochrome(true);  // 1-bit, entry 0 black, entry 1 white
            break;
        case vl8p:
            Bitmap->SetPixelFormat(plat::pf8bit);
            for (int32_t i = 0; i < 256; ++i) {
                const TRGB c = GetPalette(i);
                Bitmap->SetPaletteEntry(i, plat::TPaletteEntry{c.r, c.g, c.b, 0});
            }
            break;
        case vl8g:
        case vl16g:
        case vl32f:
            Bitmap->SetPixelFormat(plat::pf8bit);
            VLSetGrayPalette(*Bitmap);
            break;
        case vl24RGB: Bitmap->SetPixelFormat(plat::pf24bit); break;
        default: break;
    }
    const int32_t w = FWidth, h = FHeight;
    Bitmap->SetSize(w, h);
    TVLAccessScope readThis(*this, {vldRead});
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = GetScanLine(y);
        uint8_t* dst = Bitmap->ScanLine(y);
        if (format == vl16g)
            for (int32_t x = 0; x < w; ++x) dst[x] = src[2 * x + 1];  // the high byte of the sample
        else if (format == vl32f)
            for (int32_t x = 0; x < w; ++x) {
                float v;
                std::memcpy(&v, src + ptrdiff_t{4} * x, 4);
                dst[x] = FloatToByte(v);
            }
        else
            std::memcpy(dst, src, static_cast<size_t>(std::min(FRowLen, Bitmap->BytesPerLine())));
    }
    ReleaseCurrentRow();
}

void TVLBitmap::CopyFromTBitmap(plat::TBitmap* Bitmap) {
    if (!Bitmap) return;
    const plat::TPixelFormat pf = Bitmap->PixelFormat();
    if (FLocation == vlTBitmap) {
        if (Bitmap == FVclBitmap) return;
        // An empty source empties the platform bitmap too, and UpdateFromTBitmap then brings this
        // object's own fields into line with it.
        if (Bitmap->Empty()) {
            if (FVclBitmap) FVclBitmap->SetSize(0, 0);
            UpdateFromTBitmap();
            Full = false;
            return;
        }
        // A pf1bit bitmap with other colours than black and white fails this test, as do pf4bit,
        // pf15bit, pf16bit and pf32bit. They take the converting path below.
        if (IsMonochrome(*Bitmap) || pf == plat::pf8bit || pf == plat::pf24bit || pf == plat::pfDevice) {
            if (!FVclBitmap) {
                // FOwnedVclBitmap owns the new bitmap and FVclBitmap merely points at it, so the
                // two must be set together: replacing the owner alone would leave the pointer
                // dangling.
                FOwnedVclBitmap = std::make_unique<plat::TBitmap>();
                FVclBitmap = FOwnedVclBitmap.get();
            }
            VLCopyBitmap(*Bitmap, *FVclBitmap);
            // Size, format, row table and palette (and an alpha channel of another size) follow.
            UpdateFromTBitmap();
            Full = false;
            return;
        }
        // Formats the platform storage cannot keep as they are: converted in memory first.
        TVLBitmap converted;
        // This relies on a new TVLBitmap not being in vlTBitmap mode, since that would lead back
        // into this same branch. In memory the source becomes vl8p or vl24RGB.
        converted.CopyFromTBitmap(Bitmap);
        if (converted.IsEmpty()) return;
        AssignImage(converted);
        // GetAlpha reads the channel at the picture's own x and y, so a channel of another size
        // has to be allocated afresh.
        if (FAlphaChannel && (FAlphaChannel->FWidth != FWidth || FAlphaChannel->FHeight != FHeight))
            FAlphaChannel->Allocate(FWidth, FHeight, vl8g);
        Full = false;
        return;
    }

    TVLPixelFormat format;
    switch (pf) {
        // vl1g can hold only black and white. A 1-bit bitmap with another colour table becomes
        // vl8p with indexes 0 and 1, so its two colours live on in the palette.
        case plat::pf1bit: format = Bitmap->Monochrome() ? vl1g : vl8p; break;
        case plat::pf4bit:
        case plat::pf8bit: format = vl8p; break;
        case plat::pf15bit:
        case plat::pf16bit:
        case plat::pf24bit:
        case plat::pf32bit:
        case plat::pfDevice: format = vl24RGB; break;  // the device format is held as 24 bits
        default: return;
    }
    const int32_t w = Bitmap->Width(), h = Bitmap->Height();
    Allocate(w, h, format);
    if (format == vl8p) {
        // The source may have fewer colours than the palette has room for, as with 16 entries for
        // pf4bit. The rest stay black.
        for (int32_t i = 0; i < FPaletteLength; ++i) FPalette[static_cast<size_t>(i)] = TRGB{0, 0, 0};
        const int32_t n = std::min(Bitmap->PaletteSize(), FPaletteLength);
        for (int32_t i = 0; i < n; ++i) {
            const plat::TPaletteEntry e = Bitmap->GetPaletteEntry(i);
            FPalette[static_cast<size_t>(i)] = TRGB{e.peBlue, e.peGreen, e.peRed};
        }
    }
    Full = false;
    if (IsEmpty()) return;
    TVLAccessScope writeThis(*this, {vldWrite});
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = Bitmap->ScanLine(y);
        uint8_t* dst = GetScanLine(y);
        switch (pf) {
            case plat::pf1bit:
                if (format == vl1g)
                    std::memcpy(dst, src, static_cast<size_t>(std::min(FRowLen, Bitmap->BytesPerLine())));
                else
                    for (int32_t x = 0; x < w; ++x) dst[x] = _GetPixelbw(src, x) ? 1 : 0;
                break;
            case plat::pf4bit:
                // Two pixels share a byte, the left one in the high half: x = 4 and x = 5 both
                // come from byte 2.
                for (int32_t x = 0; x < w; ++x)
                    dst[x] = (x & 1) ? (src[x >> 1] & 0x0F) : static_cast<uint8_t>(src[x >> 1] >> 4);
                break;
            case plat::pf8bit: std::memcpy(dst, src, static_cast<size_t>(w)); break;
            case plat::pf15bit:
                for (int32_t x = 0; x < w; ++x, dst += 3) {
                    // Five bits per channel, blue lowest. Each is moved up by 3 with zeros below,
                    // so 31 becomes 248 and 0x7FFF gives 248, 248, 248.
                    const uint16_t v = VLGetLE16(src + ptrdiff_t{2} * x);
                    dst[0] = static_cast<uint8_t>((v & 31) << 3);
                    dst[1] = static_cast<uint8_t>(((v >> 5) & 31) << 3);
                    dst[2] = static_cast<uint8_t>(((v >> 10) & 31) << 3);
                }
                break;
            case plat::pf16bit:
                for (int32_t x = 0; x < w; ++x, dst += 3) {
                    const uint16_t v = VLGetLE16(src + ptrdiff_t{2} * x);
                    dst[0] = static_cast<uint8_t>((v & 31) << 3);
                    // Green has six bits in this format and moves up by 2 only: 0xFFFF gives blue
                    // 248, green 252, red 248.
                    dst[1] = static_cast<uint8_t>(((v >> 5) & 63) << 2);
                    dst[2] = static_cast<uint8_t>((v >> 11) << 3);
                }
                break;
            case plat::pf32bit:
                // The first three bytes already stand in the order of vl24RGB; the fourth is
                // dropped.
                for (int32_t x = 0; x < w; ++x) std::memcpy(dst + ptrdiff_t{3} * x, src + ptrdiff_t{4} * x, 3);
                break;
            // pfDevice ends here too, so its scan lines must hold three bytes per pixel. Only w
            // pixels are copied, which keeps row padding out of it.
            default: std::memcpy(dst, src, 3 * static_cast<size_t>(w)); break;  // 24 bits
        }
    }
    ReleaseCurrentRow();
}

// Copies a rectangle between a raw buffer and a platform bitmap: Direction 0 writes the bitmap, 1
// writes the buffer. The rows run in opposite order, so with BitmapY 10 and Height 4, buffer row
// DataY pairs with bitmap row 13 and DataY + 3 with row 10. The buffer's size is not passed in, so
// the caller must make sure that it covers the rectangle.
void VLBitmapMapXCopy(uint8_t* Data, int32_t RowStride, int32_t DataBitCount, plat::TBitmap& Bitmap, int32_t DataX,
                      int32_t DataY, int32_t BitmapX, int32_t BitmapY, int32_t Width, int32_t Height,
                      int32_t Direction) {
    if (!Data || (Direction != 0 && Direction != 1)) return;
    const int32_t bits = Bitmap.BitsPerPixel();
    if (Bitmap.PixelFormat() != plat::pf1bit && Bitmap.PixelFormat() != plat::pf8bit &&
        Bitmap.PixelFormat() != plat::pf24bit)
        return;
    // Columns: cut to the bitmap and to non-negative buffer columns, both sides moving together.
    int64_t dataX = DataX, bmpX = BitmapX, w = Width;
    // Both starts move by the same amount so that the columns still match: BitmapX -3, DataX 0 and
    // Width 10 become 0, 3 and 7.
    if (bmpX < 0) {
        dataX -= bmpX;
        w += bmpX;
        bmpX = 0;
    }
    if (dataX < 0) {
        bmpX -= dataX;
        w += dataX;
        dataX = 0;
    }
    w = std::min<int64_t>(w, Bitmap.Width() - bmpX);
    if (w <= 0) return;
    // This is the one mix of depths that is converted. Elsewhere the bitmap's depth sets how the
    // buffer is read or written, so the buffer must have that depth as well.
    const bool toTRGB = bits == 1 && DataBitCount == 24 && Direction == 1;
    for (int32_t i = 0; i < Height; ++i) {
        const int64_t dataRow = int64_t(DataY) + i;
        const int64_t bmpRow = int64_t(BitmapY) + Height - 1 - i;
        if (dataRow < 0 || bmpRow < 0 || bmpRow >= Bitmap.Height()) continue;
        uint8_t* data = Data + dataRow * RowStride;
        uint8_t* line = Bitmap.ScanLine(static_cast<int32_t>(bmpRow));
        const auto n = static_cast<int32_t>(w);
        const auto dx = static_cast<int32_t>(dataX), bx = static_cast<int32_t>(bmpX);
        if (toTRGB) {
            for (int32_t x = 0; x < n; ++x)
                std::memset(data + 3 * (int64_t(dx) + x), _GetPixelbw(line, bx + x) ? 255 : 0, 3);
        } else if (bits == 1) {
            // The last argument is the length of the source row in bytes. For the buffer it
            // follows from the last column used: dx = 5 and n = 10 need (15 + 7) / 8 = 2 bytes.
            if (Direction == 0)
                _CopyBits(line, data, bx, dx, n, static_cast<int32_t>((int64_t(dx) + n + 7) / 8));
            else
                _CopyBits(data, line, dx, bx, n, Bitmap.BytesPerLine());
        } else {
            const int64_t k = bits / 8;
            if (Direction == 0)
                std::memcpy(line + k * bx, data + k * dx, static_cast<size_t>(k * n));
            else
                std::memcpy(data + k * dx, line + k * bx, static_cast<size_t>(k * n));
        }
    }
}

}  // namespace velbrin
