// Separable Gaussian blur in 16.16 fixed point for 8-bit grey and 24-bit colour bitmaps.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/core/vldefs.h"

namespace velbrin {

class TVLBitmap;

// The kernel of a radius (standard deviation) Sigma > 0: Weights[100 + j] for offsets j = -100..100
// is Round(q(j) * 65536 / sum of q) with q(j) = exp(-(j / Sigma)^2 / 2), rounded half to even;
// HalfWidth is the largest offset (at least 1) with a non-zero weight on either side.
struct TVLGaussKernel {
    std::array<int32_t, 201> Weights{};
    int32_t HalfWidth = 1;
};
TVLGaussKernel VLMakeGaussKernel(double Sigma);

// Blurs the whole vl8g or vl24RGB bitmap in place, first every row, then every column; at the ends
// of a line its end sample stands in for the samples beyond. A result is (0x8000 + weighted sum)
// shr 16. Progress runs from 0 over the rows to about 100 over the columns. Radius <= 0 and other
// formats change nothing.
void _VLGBlur(TVLBitmap& Bitmap, double Radius, const TVLProgressEvent& OnProgress, plat::TObject* Sender);
// The same on the inclusive rectangle (x1, y1)-(x2, y2) of a vl8g bitmap, corners clamped into the
// image; the rectangle's edges are the ends of its lines. No progress.
void _VLGBlurRect8(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Radius);

}  // namespace velbrin
