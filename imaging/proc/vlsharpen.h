// Unsharp masking of 24-bit colour images.
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"

namespace velbrin {

class TVLBitmap;

// On columns x1..x2-1 and rows y1..y2-1 of a vl24RGB bitmap: each channel c becomes
// min(255, max(0, Trunc((c - mean) * Amount / 10 + c))), mean being the channel's integer mean over
// the pixels within WinSize div 2 of the pixel (cut to the image) that share neither its row nor
// its column (0 when there are none, below WinSize 2). Results come from the unchanged image.
// Progress after each row: Trunc((y - y1 + 1) * 100 / ((last row - y1) + 0.5)). Other formats
// change nothing.
void _Sharpen(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Amount, int32_t WinSize,
              const TVLProgressEvent& OnProgress, plat::TObject* Sender);

}  // namespace velbrin
