/*
 * Draws DIBs onto a canvas, either from a packed block or from a header record with separate
 * pixels. Packed blocks are measured against their own header before the canvas is touched, and a
 * strip of a library bitmap is printed by packing it first and drawing the result. The handle
 * functions keep a shared set of open numbers that carry no drawing state; a draw merely requires
 * its number to be in the set. The stretch mode depends on the route taken.
 */
#include "imaging/core/vldibdraw.h"

#include <mutex>
#include <set>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldib.h"
#include "imaging/core/vlprintlog.h"

namespace velbrin {

namespace {

// Guards both the set and the counter below. It is held for the lookup alone, not while drawing.
std::mutex gDrawDibMutex;
std::set<TDrawDibHandle> gDrawDibHandles;
// Counting starts at 1 because DrawDibDrawEmu takes 0 to mean that the caller has no handle.
TDrawDibHandle gNextDrawDib = 1;

bool IsOpen(TDrawDibHandle Handle) {
    std::lock_guard<std::mutex> lock(gDrawDibMutex);
    return gDrawDibHandles.count(Handle) != 0;
}

// Stretches with a stretch mode, restoring the canvas's own afterwards.
int32_t StretchIn(int32_t Mode, plat::TCanvas* Canvas, int32_t XDst, int32_t YDst, int32_t DXDst, int32_t DYDst,
                  const plat::TBitmapInfo& Info, const void* Bits, int32_t XSrc, int32_t YSrc, int32_t DXSrc,
                  int32_t DYSrc) {
    // SetStretchMode hands back the previous mode, which is put back after the draw.
    const int32_t old = Canvas->SetStretchMode(Mode);
    const int32_t rows = Canvas->StretchDIBits(XDst, YDst, DXDst, DYDst, XSrc, YSrc, DXSrc, DYSrc, Bits, Info,
                                               plat::DIB_RGB_COLORS, plat::SRCCOPY);
    Canvas->SetStretchMode(old);
    return rows;
}

}  // namespace

// A block that fails a check is skipped silently: the caller gets no result and the canvas is
// unchanged.
void VLDrawPackedDIB(plat::TCanvas* Canvas, const TVLPackedDIB& DIB, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                     int32_t SrcHeight, int32_t DestX, int32_t DestY, int32_t DestWidth, int32_t DestHeight) {
    if (!Canvas) return;
    plat::TBitmapInfo info;
    if (!VLReadBitmapInfoHeader(DIB.Data(), DIB.Size(), info.bmiHeader)) return;
    const plat::TBitmapInfoHeader& h = info.bmiHeader;
    // Longer headers are accepted because the colour table is located by biSize, not by a fixed
    // 40. A negative height passes, as it marks top-down rows.
    if (h.biSize < plat::SizeOfBitmapInfoHeader || h.biSize > DIB.Size() || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biBitCount == 0 || h.biBitCount > 32)
        return;
    // The colour table follows the header: biClrUsed entries, or all 2^bits for 8 bits or fewer.
    uint64_t entries = h.biClrUsed;
    if (entries == 0 && h.biBitCount <= 8) entries = uint64_t(1) << h.biBitCount;
    // A 1-bit DIB with a 40-byte header and biClrUsed 0 has 2 entries, so its pixels start at byte
    // 48.
    const uint64_t offset = uint64_t(h.biSize) + entries * 4;
    // Widening before the negation matters for the lowest 32-bit height, which has no positive
    // counterpart in 32 bits.
    const uint64_t rows = uint64_t(h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight));
    // For 10 x 3 pixels of 24 bits without a table, rows are padded to 32 bytes and the block
    // needs 40 + 96 = 136 bytes.
    const uint64_t need = offset + uint64_t(plat::DibRowLen(h.biWidth, h.biBitCount)) * rows;
    if (entries > 65536 || need > DIB.Size()) return;
    const uint8_t* table = DIB.Data() + h.biSize;
    for (uint64_t i = 0; i < entries; ++i)
        info.bmiColors.push_back(plat::TRGBQuad{table[i * 4], table[i * 4 + 1], table[i * 4 + 2], table[i * 4 + 3]});
    // The pixels are passed as a pointer into the block, so DIB must stay unchanged until the call
    // returns.
    StretchIn(plat::COLORONCOLOR, Canvas, DestX, DestY, DestWidth, DestHeight, info, DIB.Data() + offset, SrcX, SrcY,
              SrcWidth, SrcHeight);
}

void VLPrintPictStrip(plat::TCanvas* Canvas, int32_t DestX, int32_t DestY, TVLBitmap& Bitmap, int32_t X, int32_t Y,
                      int32_t Width, int32_t Height) {
    VLPrintLogWrite("PrintPict: calling _CopyBitmaptoDIBEx");
    // The new DIB holds just the strip, which is why the draw below reads from 0, 0 rather than X,
    // Y. Its memory is released when dib goes out of scope, after the last log line.
    TVLPackedDIB dib = _CopyBitmaptoDIBEx(Bitmap, X, Y, X + Width, Y + Height);
    VLPrintLogWrite("PrintPict: calling _DIBDrawTo");
    VLDrawPackedDIB(Canvas, dib, 0, 0, Width, Height, DestX, DestY, Width, Height);
    VLPrintLogWrite("PrintPict: calling GlobalFree");
}

TDrawDibHandle VLDrawDibOpen() {
    std::lock_guard<std::mutex> lock(gDrawDibMutex);
    const TDrawDibHandle h = gNextDrawDib++;
    // The number stays valid until VLDrawDibClose removes it; closing it a second time answers
    // false.
    gDrawDibHandles.insert(h);
    return h;
}

bool VLDrawDibClose(TDrawDibHandle Handle) {
    std::lock_guard<std::mutex> lock(gDrawDibMutex);
    return gDrawDibHandles.erase(Handle) != 0;
}

bool VLDrawDibDraw(TDrawDibHandle Handle, plat::TCanvas* Canvas, int32_t XDst, int32_t YDst, int32_t DXDst,
                   int32_t DYDst, const plat::TBitmapInfo& Info, const void* Bits, int32_t XSrc, int32_t YSrc,
                   int32_t DXSrc, int32_t DYSrc, uint32_t) {
    // False stands for a missing canvas or a closed handle, and below also for a stretch that drew
    // no rows.
    if (!Canvas || !IsOpen(Handle)) return false;
    return StretchIn(plat::HALFTONE, Canvas, XDst, YDst, DXDst, DYDst, Info, Bits, XSrc, YSrc, DXSrc, DYSrc) != 0;
}

uint32_t VLDrawDibRealize(TDrawDibHandle, plat::TCanvas*, bool) { return 0; }

void DrawDibDrawEmu(TDrawDibHandle Handle, plat::TCanvas* Canvas, int32_t XDst, int32_t YDst, int32_t DXDst,
                    int32_t DYDst, const plat::TBitmapInfo& Info, const void* Bits, int32_t XSrc, int32_t YSrc,
                    int32_t DXSrc, int32_t DYSrc, uint32_t Flags) {
    if (!Canvas) return;
    if (Handle != 0) {
        // The result is dropped, so a nonzero handle that is not open draws nothing and the caller
        // is not told.
        VLDrawDibDraw(Handle, Canvas, XDst, YDst, DXDst, DYDst, Info, Bits, XSrc, YSrc, DXSrc, DYSrc, Flags);
    } else if (Info.bmiHeader.biBitCount == 24) {
        const TDrawDibHandle h = VLDrawDibOpen();
        VLDrawDibDraw(h, Canvas, XDst, YDst, DXDst, DYDst, Info, Bits, XSrc, YSrc, DXSrc, DYSrc, Flags);
        VLDrawDibClose(h);
    } else {
        // This route uses whatever stretch mode the canvas has, while the two above use HALFTONE
        // and restore the old mode.
        Canvas->StretchDIBits(XDst, YDst, DXDst, DYDst, XSrc, YSrc, DXSrc, DYSrc, Bits, Info, plat::DIB_RGB_COLORS,
                              plat::SRCCOPY);
    }
}

void DrawDib(plat::TCanvas* Canvas, int32_t XDst, int32_t YDst, int32_t DXDst, int32_t DYDst,
             const plat::TBitmapInfo& Info, const void* Bits, int32_t XSrc, int32_t YSrc, int32_t DXSrc,
             int32_t DYSrc) {
    if (!Canvas) return;
    // Unlike StretchIn, this leaves HALFTONE set on the canvas after the call.
    Canvas->SetStretchMode(plat::HALFTONE);
    Canvas->StretchDIBits(XDst, YDst, DXDst, DYDst, XSrc, YSrc, DXSrc, DYSrc, Bits, Info, plat::DIB_RGB_COLORS,
                          plat::SRCCOPY);
}

}  // namespace velbrin
