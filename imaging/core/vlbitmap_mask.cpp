// Copies of a TVLBitmap through a selection mask.
#include <algorithm>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"

namespace velbrin {

void TVLBitmap::CopyWithMask1(TVLBitmap& Dest, TVLMask& Mask, plat::TColor Background) {
    if (Mask.IsEmpty() || &Dest == this) return;
    const TVLPixelFormat format = GetPixelFormat();
    Dest.Allocate(Mask.X2 - Mask.X1 + 1, Mask.Y2 - Mask.Y1 + 1, format);
    // Without the palette the indexes of a vl8p copy would mean nothing.
    const int32_t n = std::min(FPaletteLength, Dest.FPaletteLength);
    if (n > 0) std::copy(FPalette.get(), FPalette.get() + n, Dest.FPalette.get());
    Dest.UpdateTBitmapPalette();
    Dest.Fill(Background);
    Mask.CopyVLBitmap(&Dest, this, /*CopyAlpha=*/false, /*SourceInBox=*/false, /*DestInBox=*/true);
}

void TVLBitmap::CopyWithMask2(TVLBitmap& Dest, TVLMask& Mask) {
    if (Mask.IsEmpty() || &Dest == this) return;
    Mask.CopyVLBitmap(&Dest, this, /*CopyAlpha=*/false, /*SourceInBox=*/true, /*DestInBox=*/false);
    if (FAlphaChannel) {
        TVLBitmap* destAlpha = Dest.GetAlphaChannel();
        if (!destAlpha) return;  // Dest is an alpha channel itself
        Mask.CopyVLBitmap(destAlpha, FAlphaChannel.get(), /*CopyAlpha=*/false, /*SourceInBox=*/true,
                          /*DestInBox=*/false);
        destAlpha->Full = false;
    }
}

}  // namespace velbrin
