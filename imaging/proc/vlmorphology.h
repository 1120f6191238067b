// Window rank filters: the brightest or darkest pixel of a square window on 24-bit colour images,
// and counting dilation and erosion on 1-bit images.
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"

namespace velbrin {

class TVLBitmap;

// Operations of _MorphFilter.
enum : int32_t { vlMorphMaximum = 0, vlMorphMinimum = 1, vlMorphOpening = 2, vlMorphClosing = 3 };

// On columns x1..x2-1 and rows y1..y2-1 of a vl24RGB bitmap: every pixel takes the whole colour of
// the pixel of highest (maximum) or lowest (minimum) grey level, (21 r + 71 g + 8 b) div 100, in the
// (2 WinSize + 1)-square window around it, the window cut to the rectangle; of equal candidates the
// first in row-by-row order wins, and the pixel stays when none beats the start value (0 for a
// maximum, 255 for a minimum). Opening is a minimum then a maximum pass, closing the reverse; other
// Ops and negative window sizes change nothing.
void _MorphFilter(TVLBitmap& Bitmap, int32_t WinSize, int32_t Op, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  const TVLProgressEvent& OnProgress, plat::TObject* Sender);

// Counting morphology of a vl1g bitmap (a set pixel is 1, white) with a window of WinSize div 2
// pixels on each side: Op 1 and 3 dilate (a pixel is set when its window holds a set pixel), Op 2
// and 4 erode (a pixel is cleared when fewer than WinSize^2 of its window are set); Ops 3 and 4
// alternate the two from one iteration to the next. A frame of WinSize div 2 + 1 pixels is cleared
// first. Invert works on the inverted image and inverts the result back. Negative window sizes
// and other formats change nothing.
void VLmorph1bit(TVLBitmap& Bitmap, int32_t Iterations, int32_t Op, int32_t WinSize, bool Invert,
                 const TVLProgressEvent& OnProgress, plat::TObject* Sender);

}  // namespace velbrin
