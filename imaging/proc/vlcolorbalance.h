// Colour balance of 24-bit pictures: white balance by coefficients (given, grey world, automatic
// white, white at a point), per-channel gain and offset, histogram matching to a reference, the
// mean difference of two pictures, recolouring and alpha setting of a magic-wand region,
// colourising, saturation, tint, and re-encoding from one set of luma coefficients to another.
//
// Channel arrays are in the byte order of a vl24RGB pixel: [0] blue, [1] green, [2] red. Workers
// process the whole bitmap; those that report progress give Trunc(y * 100 / height) after row y.
// A worker given a format it does not handle changes nothing.
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"
#include "platform/rtl/classes.h"

namespace velbrin {

class TVLBitmap;

// Each sample c of a vl24RGB bitmap becomes Trunc(c * coefficient) limited to 0..255.
void VLApplyCoefficients(TVLBitmap& Bitmap, const double Coefficients[3], const TVLProgressEvent& OnProgress = nullptr,
                         plat::TObject* Sender = nullptr);

// Per channel of a vl24RGB bitmap, the mean of its non-zero samples (0 when it has none).
void VLGetAverageValues(TVLBitmap& Bitmap, double Means[3]);

// Grey world: each channel is multiplied by (largest mean / its mean); a channel without non-zero
// samples keeps its values.
void VLWhiteBalance_grayworld(TVLBitmap& Bitmap, const TVLProgressEvent& OnProgress = nullptr,
                              plat::TObject* Sender = nullptr);

// Automatic white: the pixels that count as white (hue outside 0.01..0.04, 0.35..0.50 and
// 0.57..0.59, saturation below 0.3, luminosity above 0.7, all from RGB2HSL) give per-channel
// means (255 without such a pixel); each channel is multiplied by 255 / its mean.
void VLWhiteBalance_2(TVLBitmap& Bitmap, const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// White at (x, y): each channel is multiplied by its maximum over the bitmap divided by the
// pixel's value (at least 1). Nothing when (x, y) lies outside the bitmap.
void VLWhiteBalance_3(TVLBitmap& Bitmap, int32_t x, int32_t y, const TVLProgressEvent& OnProgress = nullptr,
                      plat::TObject* Sender = nullptr);

// Stretches each channel of a vl24RGB or vl48RGB bitmap from its own minimum..maximum to the full
// range: v becomes Trunc((v - lo) * full / (hi - lo)). A flat channel (lo = hi) keeps its values.
void VLAdjustGainOffset(TVLBitmap& Bitmap, const TVLProgressEvent& OnProgress = nullptr,
                        plat::TObject* Sender = nullptr);

// Histogram matching: each channel of Bitmap (vl24RGB, or vl48RGB by the high byte of a sample,
// written back as value * 257) is equalised and then mapped through the inverse of the reference's
// cumulative histogram of that channel. Nothing unless Reference is a vl24RGB bitmap and both
// bitmaps have pixels.
void VLAdjustColors(TVLBitmap& Reference, TVLBitmap& Bitmap);

// First mean minus second mean per channel (whole-number means; in 16-bit units for vl48RGB).
// All three stay 0 unless both bitmaps have pixels, the same size and the same format, vl24RGB
// or vl48RGB.
void VLGetLuminosityDiff(TVLBitmap& First, TVLBitmap& Second, int32_t& Red, int32_t& Green, int32_t& Blue);

// The connected region of pixels similar to the one at (x, y) (the magic wand without its maximum
// filter) gets Color, or the alpha value Alpha (the alpha channel is made, opaque, when missing).
// Nothing when the region lies in one row or one column, or for a bitmap that is not vl24RGB.
// Progress after each row of the region's box: Trunc((row - top) * 100 / (bottom - top)).
void VLCastColor(TVLBitmap& Bitmap, int32_t x, int32_t y, TRGB Color, int32_t Tolerance,
                 const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);
void VLCastAlpha(TVLBitmap& Bitmap, int32_t x, int32_t y, int32_t Alpha, int32_t Tolerance,
                 const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// Every pixel becomes HSV2RGB(Hue, Saturation, Trunc(Factor * grey)), grey being the pixel's
// grey level with the library weights scaled to 0..99.
void VLColorize(TVLBitmap& Bitmap, int32_t Hue, int32_t Saturation, double Factor,
                const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// Saturation to Percent per cent of the present one, around the 30/59/11 luminance.
void VLAdjustSaturation(TVLBitmap& Bitmap, int32_t Percent, const TVLProgressEvent& OnProgress = nullptr,
                        plat::TObject* Sender = nullptr);

// Turns the colour-difference plane (U, V) by Angle degrees around the 30/59/11 luminance.
void VLAdjustTint(TVLBitmap& Bitmap, int32_t Angle, const TVLProgressEvent& OnProgress = nullptr,
                  plat::TObject* Sender = nullptr);

// Re-encodes the colours of a vl24RGB bitmap from the luma coefficients (Kr1, Kg1, Kb1) to
// (Kr2, Kg2, Kb2). Nothing when a coefficient set would divide by zero (Kr1 or Kb1 equal to 1,
// Kg2 equal to 0) or a coefficient is not finite.
void VLChangeYCbCrCoefficients(TVLBitmap& Bitmap, double Kr1, double Kg1, double Kb1, double Kr2, double Kg2,
                               double Kb2);

}  // namespace velbrin
