// Stretching a rectangle into another library bitmap, and drawing or printing the whole image on
// a canvas through DIBs.
#include <algorithm>
#include <cmath>
#include <new>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldib.h"
#include "imaging/core/vldibdraw.h"
#include "imaging/core/vlmath.h"
#include "imaging/core/vlprintlog.h"
#include "imaging/core/vlresample.h"
#include "platform/gdi/canvas.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// Scales pictures for another bitmap or for a canvas. With a filter and a change of size,
// StretchRectTo resamples into a temporary of the final size, then calls itself with rfNone to
// place it in Dest together with its alpha. RenderToCanvas either has the device stretch a packed
// DIB or resamples the whole picture and sends it in strips, whose height comes from
// PrintStripHeight. DrawToCanvas is the unscaled use of the packed DIB route.
constexpr int64_t kMaxStripBytes = 41943040;  // 40 MiB

bool IsProjection(TResampleFilter F) { return F == rfProjectBW || F == rfProjectWB; }

int64_t Trunc16384(int32_t Src, int32_t Dest) {
    // The source step per destination pixel in units of 1/16384, cut so that it never overshoots.
    // Going from 300 to 200 pixels gives 24576, so destination column 3 reads source column 3 *
    // 24576 / 16384 = 4.
    return static_cast<int64_t>(std::trunc(double(Src) / double(Dest) * 16384.0));
}

}  // namespace

void TVLBitmap::StretchRectTo(TVLBitmap& Dest, int32_t DestX, int32_t DestY, int32_t DestWidth, int32_t DestHeight,
                              int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight, TResampleFilter Filter,
                              int32_t Transparency) {
    if (&Dest == this || IsEmpty() || SrcWidth <= 0 || SrcHeight <= 0 || DestWidth <= 0 || DestHeight <= 0) return;
    const TVLPixelFormat format = GetPixelFormat();

    // The call that places the resampled picture passes rfNone and equal sizes, so it skips this
    // block and the recursion is one level deep.
    if (Filter != rfNone && (SrcWidth != DestWidth || SrcHeight != DestHeight)) {
        TVLBitmap resized;
        // Only the width decides whether a 1-bit picture counts as reduced. One with alpha stays
        // on this branch even when it shrinks, because the other one carries no alpha along.
        if (SrcWidth < DestWidth || format != vl1g || GetHasAlphaChannel()) {
            // The source rectangle (with its alpha) is resampled to the destination size.
            TVLBitmap part(SrcWidth, SrcHeight, format);
            // The conversion to vl24RGB below looks the indexes up in part's own palette, so it
            // must hold this image's colours by then.
            if (format == vl8p)
                for (int32_t i = 0; i < 256; ++i) part.SetPalette(i, GetPalette(i));
            CopyRectTo(part, SrcX, SrcY, 0, 0, SrcWidth, SrcHeight);
            if (GetHasAlphaChannel()) {
                TVLBitmap* alpha = GetAlphaChannel();
                TVLBitmap* partAlpha = part.GetAlphaChannel();
                alpha->CopyRectTo(*partAlpha, SrcX, SrcY, 0, 0, SrcWidth, SrcHeight);
                // A cut from a full alpha is full too. A cut from one that is not may happen to
                // be, but is simply treated as not full.
                partAlpha->Full = alpha->Full;
            }
            if (format == vl1g) {
                // The projection filters leave pure black and white, which vl1g can hold; the
                // others blend pixels into greys and need 24 bits.
                resized.Allocate(DestWidth, DestHeight, IsProjection(Filter) ? vl1g : vl24RGB);
                _Resample1bitEx(part, resized, Filter);
            } else {
                // The resampler reads 24-bit pictures: other formats are converted first.
                if (format != vl24RGB) part.ConvertToPixelFormat(vl24RGB);
                resized.Allocate(DestWidth, DestHeight, vl24RGB);
                _ResampleEx(part, resized, Filter);
            }
            if (part.GetHasAlphaChannel()) {
                TVLBitmap* a = resized.GetAlphaChannel();
                _ResampleAlphaEx(*part.GetAlphaChannel(), *a, Filter);
                a->Full = part.GetAlphaChannel()->Full;
            }
        } else {
            // A reduced 1-bit picture without alpha is averaged into grey.
            resized.Allocate(DestWidth, DestHeight, vl24RGB);
            // This routine takes inclusive corners, hence the - 1.
            _SubResample1bitFilteredEx(*this, SrcX, SrcY, SrcX + SrcWidth - 1, SrcY + SrcHeight - 1, resized);
        }
        resized.StretchRectTo(Dest, DestX, DestY, DestWidth, DestHeight, 0, 0, DestWidth, DestHeight, rfNone,
                              Transparency);
        return;
    }

    const int64_t ratioX = Trunc16384(SrcWidth, DestWidth), ratioY = Trunc16384(SrcHeight, DestHeight);
    // Only the loop range is cut to Dest. The mapping below still counts from DestX, so clipping
    // does not shift the picture: with DestX = -10 the first visible column is column 10 of the
    // rectangle.
    const int64_t x1 = std::max<int64_t>(DestX, 0),
                  x2 = std::min<int64_t>(int64_t(DestX) + DestWidth - 1, Dest.GetWidth() - 1);
    const int64_t y1 = std::max<int64_t>(DestY, 0),
                  y2 = std::min<int64_t>(int64_t(DestY) + DestHeight - 1, Dest.GetHeight() - 1);
    if (x1 > x2 || y1 > y2) return;
    // Transparency is an alpha value, with 255 opaque; 300 is taken as 255 and -5 as 0.
    const uint8_t value = static_cast<uint8_t>(std::clamp(Transparency, 0, 255));
    // A resampled picture is vl1g or vl24RGB and so meets the source half of this test. Dest must
    // be vl24RGB to receive pixels.
    const bool writePixels = (format == vl1g || format == vl24RGB) && Dest.GetPixelFormat() == vl24RGB;
    try {
        // The source column of each destination column is the same in every row, so it is worked
        // out once. Columns outside the image stay in the table and are skipped in the loops.
        std::vector<int64_t> columns(static_cast<size_t>(x2 - x1 + 1));
        for (int64_t x = x1; x <= x2; ++x) columns[size_t(x - x1)] = ((x - DestX) * ratioX) / 16384 + SrcX;
        TVLBitmap* sourceAlpha = GetHasAlphaChannel() ? GetAlphaChannel() : nullptr;
        // A full alpha holds 255 throughout, so the minimum below would be value everywhere;
        // leaving it out gives the same result.
        if (sourceAlpha && sourceAlpha->Full) sourceAlpha = nullptr;
        TVLBitmap* destAlpha = Dest.GetAlphaChannel();
        const int64_t width = GetWidth(), height = GetHeight();
        for (int64_t y = y1; y <= y2; ++y) {
            const int64_t line = ((y - DestY) * ratioY) / 16384 + SrcY;
            if (line < 0 || line >= height) continue;  // source rows outside the image are not read
            uint8_t* da = destAlpha->GetScanLine(static_cast<int32_t>(y));
            const uint8_t* sa = sourceAlpha ? sourceAlpha->GetScanLine(static_cast<int32_t>(line)) : nullptr;
            for (int64_t x = x1; x <= x2; ++x) {
                const int64_t c = columns[size_t(x - x1)];
                if (c < 0 || c >= width) continue;
                // The more transparent of the two wins: with value 128, a source alpha of 200
                // gives 128 and one of 50 gives 50.
                da[x] = sa ? std::min(value, sa[c]) : value;
                if (da[x] != 255) destAlpha->Full = false;
            }
            if (!writePixels) continue;
            const uint8_t* s = GetScanLine(static_cast<int32_t>(line));
            uint8_t* d = Dest.GetScanLine(static_cast<int32_t>(y));
            for (int64_t x = x1; x <= x2; ++x) {
                const int64_t c = columns[size_t(x - x1)];
                if (c < 0 || c >= width) continue;
                uint8_t* p = d + x * 3;
                if (format == vl1g) {
                    // The leftmost pixel is the top bit: c = 10 reads byte 1 shifted right by 5.
                    const uint8_t v = ((s[c >> 3] >> (7 - (c & 7))) & 1) ? 255 : 0;
                    p[0] = p[1] = p[2] = v;
                } else {
                    p[0] = s[c * 3];
                    p[1] = s[c * 3 + 1];
                    p[2] = s[c * 3 + 2];
                }
            }
            Dest.Full = false;
        }
    } catch (const std::exception&) {
        // A failed copy leaves what was drawn so far.
    }
}

// Returns how many rows go to the canvas at a time: as many 24-bit rows as fit in a quarter of
// MinFileSize, at most DestHeight, and fewer if the strip would pass kMaxStripBytes. With rows of
// 3000 bytes and MinFileSize 12000000 that is 3000000 / 3000 = 1000 rows.
int32_t TVLBitmap::PrintStripHeight(int32_t DestWidth, int32_t DestHeight) const {
    const int64_t rowLen = VLBitmapRowLen(DestWidth, 24, FBitAlignment);
    if (rowLen <= 0 || DestHeight <= 0) return 1;
    int64_t h = std::min<int64_t>(DestHeight, (int64_t(MinFileSize) / 4) / rowLen);
    while (h > 1 && h * rowLen > kMaxStripBytes) --h;
    // A quarter of MinFileSize below one row would stop the strip loop: one row at least.
    return static_cast<int32_t>(std::max<int64_t>(h, 1));
}

void TVLBitmap::RenderToCanvas(plat::TCanvas* Canvas, int32_t DestX, int32_t DestY, int32_t DestWidth,
                               int32_t DestHeight, TResampleFilter Filter, double Gamma) {
    VLPrintLogWrite("TVLBitmap.RenderToCanvas: begin");
    if (!Canvas || IsEmpty() || DestWidth <= 0 || DestHeight <= 0) return;
    // A resampled picture is made whole before it is sent in strips. Where the destination is
    // many times the device's drawable area (a size typed far beyond the page), most of it would
    // never be seen and the copy could take gigabytes: the device stretches the picture itself,
    // drawing only what falls on it.
    const int64_t deviceArea =
        int64_t(Canvas->GetDeviceCaps(plat::HORZRES)) * int64_t(Canvas->GetDeviceCaps(plat::VERTRES));
    // On a device of 1000 x 1000 the limit is 4000000 pixels: 2000 x 2000 is still resampled here,
    // 2001 x 2000 is not. The products are 64-bit because a huge size would overflow int32_t.
    if (Filter != rfNone && deviceArea > 0 && int64_t(DestWidth) * int64_t(DestHeight) > 4 * deviceArea) {
        VLPrintLogWrite("TVLBitmap.RenderToCanvas: destination beyond the device, stretched by the device");
        Filter = rfNone;
    }
    if (Filter == rfNone) {
        VLPrintLogWrite("TVLBitmap.RenderToCanvas: filter=none, gamma=1, gamma=0");
        TVLPackedDIB dib = _CopyBitmaptoDIBEx(*this, 0, 0, 0, 0);
        // A Gamma of 0 means no correction, just like 1, and DrawToCanvas passes 0.
        if (Gamma != 1 && Gamma != 0) VLDIBGamma(dib, Gamma);
        VLPrintLogWrite("TVLBitmap.RenderToCanvas: calling _DIBDrawTo");
        VLDrawPackedDIB(Canvas, dib, 0, 0, GetWidth(), GetHeight(), DestX, DestY, DestWidth, DestHeight);
    } else {
        int32_t h = PrintStripHeight(DestWidth, DestHeight);
        VLPrintLogWrite("TVLBitmap.RenderToCanvas: stripHeight=" + plat::IntToStr(h));
        VLPrintLogWrite("TVLBitmap.RenderToCanvas: allocating " + plat::IntToStr(DestWidth) + "x" +
                        plat::IntToStr(DestHeight));
        TVLBitmap printed;
        printed.MinFileSize = MinFileSize;
        const TVLPixelFormat format = GetPixelFormat();
        if (format == vl1g) {
            VLPrintLogWrite("TVLBitmap.RenderToCanvas: _Resample1BitEx");
            printed.Allocate(DestWidth, DestHeight, IsProjection(Filter) ? vl1g : vl24RGB);
            _Resample1bitEx(*this, printed, Filter);
        } else if (format == vl24RGB) {
            VLPrintLogWrite("TVLBitmap.RenderToCanvas: _ResampleEx");
            printed.Allocate(DestWidth, DestHeight, vl24RGB);
            _ResampleEx(*this, printed, Filter);
        } else {
            VLPrintLogWrite("TVLBitmap.RenderToCanvas: _VLBmpStretchEx");
            // The remaining formats are stretched as they are, without the filter, and the gamma
            // step below passes them by because it handles vl24RGB only.
            printed.Allocate(DestWidth, DestHeight, format);
            _VLBmpStretchEx(*this, printed);
        }
        if (printed.GetPixelFormat() == vl24RGB && Gamma != 1 && Gamma > 0) {
            VLPrintLogWrite("TVLBitmap.RenderToCanvas: gamma");
            uint8_t table[256];
            // The exponent is 1 / Gamma, so values above 1 lighten the middle tones while 0 and
            // 255 stay put: with Gamma 2, level 64 becomes 128.
            for (int i = 0; i < 256; ++i)
                table[i] = static_cast<uint8_t>(
                    std::clamp(std::nearbyint(VLPower(i / 255.0, 1.0 / Gamma) * 255.0), 0.0, 255.0));
            for (int32_t y = 0; y < DestHeight; ++y) {
                uint8_t* row = printed.GetScanLine(y);
                // Only the pixel bytes go through the table; padding at the end of the row is left
                // alone.
                for (int64_t i = 0; i < int64_t(DestWidth) * 3; ++i) row[i] = table[row[i]];
            }
        }
        int32_t y = 0;
        while (y < DestHeight) {
            VLPrintLogWrite("TVLBitmap.RenderToCanvas: PrintPict y=" + plat::IntToStr(y));
            VLPrintPictStrip(Canvas, DestX, DestY + y, printed, 0, y, DestWidth, h);
            const int32_t next = y + h;
            // The last strip takes what is left: DestHeight 250 with h = 100 sends 100, 100 and 50
            // rows. After that h is 0, but y has reached DestHeight and the loop ends.
            h = std::min(DestHeight - next, h);
            y = next;
        }
    }
    VLPrintLogWrite("TVLBitmap.RenderToCanvas: end");
}

void TVLBitmap::DrawToCanvas(plat::TCanvas* Canvas, int32_t X, int32_t Y) {
    RenderToCanvas(Canvas, X, Y, GetWidth(), GetHeight(), rfNone, 0);
}

}  // namespace velbrin
