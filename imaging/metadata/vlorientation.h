// Turning a picture upright according to its EXIF orientation.
#pragma once

#include <cstdint>

namespace velbrin {

class TVLBitmap;

// Orientation tells how the stored rows must be transformed to show the picture upright:
// 1 upright, 2 mirror left-right, 3 half turn, 4 mirror top-bottom, 5 transpose (mirror along the
// top-left to bottom-right diagonal), 6 quarter turn clockwise, 7 transverse (mirror along the
// other diagonal), 8 quarter turn counter-clockwise. Any other value leaves the bitmap as it is.
// The alpha channel follows.
void VLAdjustEXIFOrientation(TVLBitmap& Bitmap, int32_t Orientation);

}  // namespace velbrin
