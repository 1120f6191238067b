// Copies between the library bitmap and a DIB section.
#include <algorithm>
#include <cstring>

#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldibbitmap.h"

namespace velbrin {

namespace {

// The format of a library bitmap that takes a DIB section's pixels unchanged.
TVLPixelFormat MatchingFormat(int32_t BitCount) {
    switch (BitCount) {
        case 1: return vl1g;
        case 8: return vl8g;
        case 24: return vl24RGB;
        default: return vlnull;
    }
}

// One axis of a copy between a bitmap of size BitmapN, at offset At, and a section of size
// DibN, of at most Count pixels: the first section pixel and bitmap pixel inside both, and how
// many follow. False when nothing is inside.
bool ClipAxis(int64_t At, int64_t Count, int64_t BitmapN, int64_t DibN, int32_t& DibStart, int32_t& BitmapStart,
              int32_t& N) {
    const int64_t first = std::max<int64_t>(0, -At);  // section pixels left of the bitmap
    const int64_t n = std::min({Count, DibN, BitmapN - At}) - first;
    if (n <= 0) return false;
    DibStart = static_cast<int32_t>(first);
    BitmapStart = static_cast<int32_t>(At + first);
    N = static_cast<int32_t>(n);
    return true;
}

}  // namespace

void TVLBitmap::CopyFromTDibBitmap(TVLDibbitmap* DIB) {
    if (!DIB || !DIB->Bits()) return;
    const TVLPixelFormat format = MatchingFormat(DIB->BitCount());
    if (format == vlnull) return;
    const int32_t w = DIB->Width(), h = DIB->Height();
    if (FLocation == vlTBitmap) {
        // The platform bitmap (created when missing) takes the section's size and format.
        CheckTBitmapFormat(format);
        FWidth = w;
        FHeight = h;
        FPixelFormat = format;
        ShapeTBitmap();
        SetupPalette();
        if (FAlphaChannel && (FAlphaChannel->FWidth != w || FAlphaChannel->FHeight != h))
            FAlphaChannel->Allocate(w, h, vl8g);
    } else {
        Allocate(w, h, format);
    }
    Full = false;
    TVLAccessScope writeThis(*this, {vldWrite});
    const auto n = static_cast<size_t>(std::min(FRowLen, DIB->RowLen()));
    for (int32_t y = 0; y < h; ++y) std::memcpy(GetScanLine(y), DIB->GetScanLine(y), n);
    ReleaseCurrentRow();
}

void TVLBitmap::MergeFromTDibBitmap(TVLDibbitmap* DIB, int32_t x, int32_t y) {
    if (!DIB || !DIB->Bits()) return;
    const TVLPixelFormat format = GetPixelFormat();
    const bool bits = DIB->BitCount() == 1 && format == vl1g;
    const bool bytes = DIB->BitCount() == 24 && format == vl24RGB;
    if (!bits && !bytes) return;
    int32_t dx, bx, w, dy, by, h;
    if (!ClipAxis(x, DIB->Width(), GetWidth(), DIB->Width(), dx, bx, w) ||
        !ClipAxis(y, DIB->Height(), GetHeight(), DIB->Height(), dy, by, h))
        return;
    for (int32_t j = 0; j < h; ++j) {
        const uint8_t* src = DIB->GetScanLine(dy + j);
        uint8_t* dst = GetScanLine(by + j);
        if (bits)
            _CopyBits(dst, src, bx, dx, w, DIB->RowLen());
        else
            std::memcpy(dst + 3 * int64_t(bx), src + 3 * int64_t(dx), 3 * static_cast<size_t>(w));
    }
    ReleaseCurrentRow();
    Full = false;
}

void TVLBitmap::CopyToTDibBitmap(TVLDibbitmap* DIB, int32_t x, int32_t y, int32_t RectWidth, int32_t RectHeight) {
    if (!DIB || !DIB->Bits()) return;
    const TVLPixelFormat format = GetPixelFormat();
    const bool bits = DIB->BitCount() == 1 && format == vl1g;
    const bool bytes = DIB->BitCount() == 24 && format == vl24RGB;
    if (!bits && !bytes) return;
    int32_t dx, bx, w, dy, by, h;
    if (!ClipAxis(x, RectWidth, GetWidth(), DIB->Width(), dx, bx, w) ||
        !ClipAxis(y, RectHeight, GetHeight(), DIB->Height(), dy, by, h))
        return;
    TVLAccessScope readThis(*this, {vldRead});
    const int32_t rowLen = GetRowLen();
    for (int32_t j = 0; j < h; ++j) {
        const uint8_t* src = GetScanLine(by + j);
        uint8_t* dst = DIB->GetScanLine(dy + j);
        if (bits)
            _CopyBits(dst, src, dx, bx, w, rowLen);
        else
            std::memcpy(dst + 3 * int64_t(dx), src + 3 * int64_t(bx), 3 * static_cast<size_t>(w));
    }
    ReleaseCurrentRow();
}

}  // namespace velbrin
