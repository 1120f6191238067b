// How alike two pictures are: exact equality of two bitmaps, per-channel error figures, a
// similarity with a map of grey differences, and the search for the place where a smaller pattern
// best matches a larger picture, over several pattern sizes.
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"

namespace plat {
class TBitmap;
}

namespace velbrin {

class TVLBitmap;

// Same width and height and the same significant bytes of every row (the first bitmap's pixel
// format decides how many; the alignment bytes at the row ends are not compared). Bitmaps whose
// rows hold different numbers of significant bytes are unequal.
bool _BitmapCompareX(const plat::TBitmap& A, const plat::TBitmap& B);
// Same width, height and presence of an alpha channel, and the same significant bytes of every row
// of the pictures and of the alpha channels (alignment bytes are not compared).
bool _BitmapCompareXEx(TVLBitmap& A, TVLBitmap& B);

// Error figures of Other against Bitmap, per channel over every pixel with d = Other - Bitmap:
// MSE = mean d^2, RMSE = sqrt(MSE), PSNR = 20 log10(255 / RMSE) (0 when MSE is 0), PAE = largest |d|,
// MAE = mean |d|. Each figure's smallest and largest over the channels (blue, green, red) are
// written; the minima start at 1 000 000 000 and the maxima at 0. Equal becomes true when no
// channel differs anywhere. Nothing is written unless both are non-empty vl24RGB of one size.
void _VLComputeDiff(TVLBitmap& Bitmap, TVLBitmap& Other, double& PSNR_min, double& PSNR_max, double& MSE_min,
                    double& MSE_max, double& RMSE_min, double& RMSE_max, double& PAE_min, double& PAE_max,
                    double& MAE_min, double& MAE_max, bool& Equal);

// 1 - mean |grey(A) - grey(B)| / 255 over the overlapping area (the smaller width by the smaller
// height; library grey weights). 0 unless both are vl24RGB, and 0 without overlap. DiffMap, when
// given, becomes a vl8g bitmap of the overlap holding each pixel's grey difference.
double VLCompareImages(TVLBitmap& A, TVLBitmap& B, TVLBitmap* DiffMap);

// Searches Image for Pattern at its own size and, when SizeSteps is above 0, at sizes enlarged by
// g pixels in width and height (g growing by M div SizeSteps, at least 1, while below M, with
// M = min(image width - pattern width, image height - pattern height)), the pattern stretched by
// nearest neighbour. The equality of a place is 1 - mean |image - pattern| / 255 on grey copies.
// With MinEquality -1 only the best place is kept; otherwise every place whose equality reaches
// MinEquality. Every kept place is outlined on Image with a one-pixel red frame (in grey formats
// the grey of red, in vl8p the nearest palette colour); Found becomes the best one's rectangle
// (right and bottom exclusive). Answers false, leaving Found and Image as they are, when no place
// was kept (M not above 0, or nothing reaching MinEquality).
bool VLPatternSearch(TVLBitmap& Image, TVLBitmap& Pattern, plat::TRect& Found, double MinEquality, int32_t SizeSteps);

}  // namespace velbrin
