// Colour-table helpers between the platform bitmap and the library bitmap.
#pragma once

#include "platform/gdi/bitmap.h"

namespace velbrin {

class TVLBitmap;

// Sets the colour table (up to 256 entries) to the grey ramp: entry i = (i, i, i).
void VLSetGrayPalette(plat::TBitmap& Bitmap);
// True when each of the (up to 256) colour-table entries i is (i, i, i); also for no entries.
bool VLIsGrayPalette(const plat::TBitmap& Bitmap);
// Only for an 8-bit platform bitmap and a vl8p library bitmap: copies every colour-table entry
// (up to 256) into the library bitmap's palette at the same index.
void VLCopyTBitmapPaletteToTVLBitmap(const plat::TBitmap& Bitmap, TVLBitmap& VLBitmap);

}  // namespace velbrin
