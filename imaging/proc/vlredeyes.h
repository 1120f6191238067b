// Red-eye reduction of 24-bit colour images.
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"

namespace velbrin {

class TVLBitmap;

// For every pixel of columns x1..x2-1, rows y1..y2-1 of a vl24RGB bitmap with redness
// t = r / max(g + b, 1) * q above 0.7, q = sqrt(b / g) (sqrt(b) when g < 2) limited to 0.5..1.5:
// with m = max(1.775 - (0.75 t + 0.25), 0)^2, red becomes Round(r m), blue Round(b (1 - (1 - m) / 2))
// and green Round(g (1 - (1 - m) / 4)), rounded half to even. Other formats change nothing.
void _VLRemoveRedEyes(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      const TVLProgressEvent& OnProgress, plat::TObject* Sender);

}  // namespace velbrin
