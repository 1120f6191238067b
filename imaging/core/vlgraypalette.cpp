/*
 * Fills, tests and copies colour tables entry by entry, stopping at 256 entries or at the end of
 * the shorter table.
 */
#include "imaging/core/vlgraypalette.h"

#include <algorithm>

#include "imaging/core/vlbitmap.h"

namespace velbrin {

void VLSetGrayPalette(plat::TBitmap& Bitmap) {
    const int32_t n = std::min(Bitmap.PaletteSize(), 256);
    for (int32_t i = 0; i < n; ++i) {
        const auto v = static_cast<uint8_t>(i);
        Bitmap.SetPaletteEntry(i, plat::TPaletteEntry{v, v, v, 0});
    }
}

// The value must equal the index, so evenly spaced greys fail too: (17, 17, 17) at index 1 gives
// false.
bool VLIsGrayPalette(const plat::TBitmap& Bitmap) {
    const int32_t n = std::min(Bitmap.PaletteSize(), 256);
    for (int32_t i = 0; i < n; ++i) {
        const plat::TPaletteEntry e = Bitmap.GetPaletteEntry(i);
        if (e.peRed != i || e.peGreen != i || e.peBlue != i) return false;
    }
    return true;
}

void VLCopyTBitmapPaletteToTVLBitmap(const plat::TBitmap& Bitmap, TVLBitmap& VLBitmap) {
    if (Bitmap.BitsPerPixel() != 8 || VLBitmap.GetPixelFormat() != vl8p) return;
    const int32_t n = std::min({Bitmap.PaletteSize(), 256, VLBitmap.GetPaletteLen()});
    TRGB* pal = VLBitmap.Palette();
    for (int32_t i = 0; i < n; ++i) {
        const plat::TPaletteEntry e = Bitmap.GetPaletteEntry(i);
        // The library entry is built blue first, so the order is turned round here.
        pal[i] = TRGB{e.peBlue, e.peGreen, e.peRed};
    }
}

}  // namespace velbrin
