// Copies between the library bitmap and a selection mask.
#include <algorithm>
#include <cstring>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"

namespace velbrin {

// Moves selection data between a bitmap and a mask by copying whole rows without converting them:
// 1 bit pairs with vl1g and 8 bits with vl8g, and any other depth or format leaves the target as
// it was. In both directions the target is first allocated to the source's size. Each row then
// copies the shorter of the two row lengths, so neither side is overrun when they differ, and the
// Full flag travels with the pixels.
void TVLBitmap::CopyFromTVLMask(TVLMask* Mask) {
    if (!Mask) {  // no mask selects everything
        Fill(255);
        return;
    }
    TVLPixelFormat format;
    switch (Mask->BitsPerPixel()) {
        case 1: format = vl1g; break;
        case 8: format = vl8g; break;
        default: return;
    }
    const int32_t h = Mask->Height();
    Allocate(Mask->Width(), h, format);
    if (!IsEmpty()) {
        TVLAccessScope writeThis(*this, {vldWrite});
        const auto n = static_cast<size_t>(std::min(GetRowLen(), Mask->RowLen()));
        for (int32_t y = 0; y < h; ++y) std::memcpy(GetScanLine(y), Mask->GetScanLine(y), n);
        ReleaseCurrentRow();
    }
    Full = Mask->Full;
}

void TVLBitmap::CopyToTVLMask(TVLMask* Mask) {
    if (!Mask) return;
    const TVLPixelFormat format = GetPixelFormat();
    if (format != vl1g && format != vl8g) return;
    const int32_t h = GetHeight();
    Mask->AllocateBits(GetWidth(), h, format == vl1g ? 1 : 8);
    if (Mask->Bits()) {
        TVLAccessScope readThis(*this, {vldRead});
        const auto n = static_cast<size_t>(std::min(GetRowLen(), Mask->RowLen()));
        for (int32_t y = 0; y < h; ++y) std::memcpy(Mask->GetScanLine(y), GetScanLine(y), n);
        ReleaseCurrentRow();
        Mask->SyncRect();  // the box of the pixels just written
    }
    Mask->Full = Full;
}

}  // namespace velbrin
