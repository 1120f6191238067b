// Tone and colour mappings derived from the picture itself: histogram equalisation with a local
// tie-break, equalisation of the brightness (and saturation) histogram with an exponent,
// automatic colour equalisation on a reduced copy carried back through local value
// correspondences, multi-scale retinex with colour restoration, and edge-weighted sharpening.
// The workers read and write vl24RGB pixels and change nothing in a bitmap of another format.
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"
#include "platform/rtl/classes.h"

namespace velbrin {

class TVLBitmap;

// Integer hue (0..359), saturation and brightness (0..255): brightness is the largest channel,
// saturation (largest - smallest) * 255 div largest, hue in steps of whole degrees.
void VLRGBtoHSB(uint8_t Red, uint8_t Green, uint8_t Blue, int32_t& Hue, int32_t& Saturation, int32_t& Brightness);
// The way back; hue 360 counts as 0. A hue outside 0..360 leaves the three channels as they were;
// saturation and brightness are limited to 0..255.
void VLHSBtoRGB(int32_t Hue, int32_t Saturation, int32_t Brightness, uint8_t& Red, uint8_t& Green, uint8_t& Blue);

// Equalises the pixels of the rectangle x1 <= x < x2, y1 <= y < y2 (clipped to the bitmap) by the
// grey histogram of the whole bitmap; where a grey level spans several output levels, the
// neighbourhood mean of the pixel decides within the span. Progress after each row y:
// Trunc((y - y1 + 1) * 100 / (rows - 1 + 0.5)).
void _HistAutoEqualize(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// Equalises the brightness histogram weighted by (count ^ Exponent), in single precision; hue and
// saturation stay. Exponent 0 keeps the brightness, 1 is plain equalisation.
void VLContrast2(TVLBitmap& Bitmap, float Exponent, const TVLProgressEvent& OnProgress = nullptr,
                 plat::TObject* Sender = nullptr);
// The same for the saturation and the brightness histograms at once, each with its exponent.
void VLAutoSBHist(TVLBitmap& Bitmap, float SaturationExponent, float BrightnessExponent,
                  const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// Automatic colour equalisation: computed on a copy reduced by Trunc(width / SampleWidth) (at
// least 1) with the slope tan(SlopeAngle degrees) limited to LimitPercent per cent of it, then
// carried to the bitmap by VLLLLUT with SearchRadius. Nothing for a SampleWidth below 1.
// Progress 0..50 over the copy's rows, 50..100 over the bitmap's.
void VLACE(TVLBitmap& Bitmap, int32_t SampleWidth, int32_t SlopeAngle, int32_t LimitPercent, int32_t SearchRadius,
           const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// Carries the mapping SmallSource -> SmallResult (two vl24RGB bitmaps of one size) to Full: each
// sample v of Full is interpolated between the nearest values below and above it among the
// copy's pixels around its position (three copy rows, SearchRadius copy columns on each side).
// Progress Trunc(ProgressBase + ProgressSpan * y / height) after each row.
void VLLLLUT(TVLBitmap& SmallSource, TVLBitmap& SmallResult, TVLBitmap& Full, int32_t SearchRadius,
             const TVLProgressEvent& OnProgress, plat::TObject* Sender, int32_t ProgressBase, double ProgressSpan);

// Multi-scale retinex with colour restoration: ScaleCount Gaussian scales up to LargestScale,
// spread by Distribution (0 logarithmic from the small end, 1 from the large end, 2 even; other
// values as 0), output stretched over mean +- Dynamic standard deviations. LuminanceOnly works on
// the YCbCr luminance and keeps the chroma. Nothing for a ScaleCount below 1.
void VLRetinex(TVLBitmap& Bitmap, int32_t ScaleCount, int32_t Distribution, float Dynamic, int32_t LargestScale,
               bool LuminanceOnly, const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// The recursive Gaussian (Young and van Vliet) of N samples, read from In and written to Out with
// the given strides (Out may be In), the line mirrored at both ends. Work holds at least 3 * N
// floats. Lines of one or two samples are filtered the same way.
void VLRecursiveGaussianLine(const float* In, int64_t InStride, float* Out, int64_t OutStride, int32_t N, float Sigma,
                             float* Work);

// Sharpens by up to Intensity, most near the edges that Shen-Castan detection (ratio Rate) finds: the
// edge map blurred with radius 4 weighs each pixel's difference from its local mean. The alpha
// channel stays.
void VLAutoSharp(TVLBitmap& Bitmap, int32_t Intensity, double Rate, const TVLProgressEvent& OnProgress = nullptr,
                 plat::TObject* Sender = nullptr);

}  // namespace velbrin
