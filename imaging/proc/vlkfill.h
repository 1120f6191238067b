// Noise removal on black-and-white (vl1g) bitmaps: switching pixels that have few pixels of their
// own colour around them, and the kFill filter, which switches the core of a k x k window when its
// perimeter is mostly of the other kind, connected and not too corner-heavy.
#pragma once

#include <cstdint>

namespace velbrin {

class TVLBitmap;

// Pixels of the tested colour (white, a set bit, when Colour is not 0; black when Colour is 0) are
// counted over the 3 x 3 neighbourhood of every pixel of the rectangle x1..x2-1, y1..y2-1 (cut to
// the bitmap); every pixel of the rectangle whose count is 1..MaxCount takes the other colour.
// Pixels outside the rectangle neither count nor change. Nothing for MaxCount 0 or a bitmap that
// is not vl1g.
void _VLRemoveIsolatedPixels1Bit(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Colour,
                                 int32_t MaxCount);

// The largest window side _kf_kfill accepts: its fill tables hold 2^(4(k-1)) entries per side k.
constexpr int32_t VLKFillMaxWindow = 5;
// The most passes _kf_kfill runs: its pass labels are bytes counting towards each other.
constexpr int32_t VLKFillMaxPasses = 250;

// kFill on a vl1g bitmap with windows of 3..KMax pixels. White is ON, black OFF; passes that
// switch ON cores off and passes that fill OFF cores alternate until nothing changes any more or
// MaxIterations passes (at most VLKFillMaxPasses) have run. Connectivity requires the ON pixels
// of the perimeter to form at most one group; Strict lets an ON core go off only when its whole
// perimeter is OFF or 3k - 4 of it is OFF with two ON corners. The outermost rows and columns
// never change; Invert swaps the roles of black and white. Answers false, changing nothing, for
// another format, KMax outside 3..VLKFillMaxWindow or MaxIterations below 1.
bool _kf_kfill(TVLBitmap& Bitmap, bool Connectivity, bool Strict, int32_t MaxIterations, int32_t KMax, bool Invert);

}  // namespace velbrin
