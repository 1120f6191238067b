// The Wallis local-contrast filter on the HSL lightness of 24-bit colour images.
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"

namespace velbrin {

class TVLBitmap;

// Each pixel's lightness L moves toward a desired local mean and deviation: with the mean and
// sd = min(sqrt(variance + 1), MaxStdDev * 6 / 100) of L over a window box centred on the pixel
// (the image extended by repeating its edge pixels), L' = (L - mean) * gain + offset limited to
// 0..1, gain = A sd_d / (A sd + sd_d + 1e-5) with A = Gain and sd_d = StdDev * 3 / 100, offset =
// (1 - r) mean + r Mean / 100 with r = Brightness / 100. The pixel keeps its hue and saturation, or
// with Binarize becomes white where L' > 0.5 and black elsewhere.
// The window is max(Trunc(WinWidthPercent / 100 * m), 21) by max(Trunc(WinHeightPercent / 100 *
// m), 21) pixels, m = min(width, height) + 29; pixels whose window reaches more than 15 pixels
// beyond the image are copied unchanged (white with Binarize). Other formats change nothing.
void _VLWallisFilter(TVLBitmap& Bitmap, int32_t WinWidthPercent, int32_t WinHeightPercent, int32_t Mean, int32_t StdDev,
                     int32_t Gain, int32_t Brightness, int32_t MaxStdDev, bool Binarize,
                     const TVLProgressEvent& OnProgress, plat::TObject* Sender);

}  // namespace velbrin
