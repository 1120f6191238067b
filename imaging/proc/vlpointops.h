// Point operations on library bitmaps: every pixel changes from its own value only (plus, for the
// contrast, the image's mean colour). The 24-bit workers do nothing for a bitmap of another pixel
// format; GammaCorrect, ConvertToGray and SetTransparentColors state their formats.
//
// Rectangles are x1, y1 inclusive, x2, y2 exclusive; x2 and y2 are cut to the bitmap, x1 and y1
// raised to 0. Region progress: after each row y of the rectangle OnProgress, when assigned, gets
// Trunc((y - y1 + 1) x 100 / (rows - 1 + 0.5)), which passes 100 on the last row. Row progress
// (the workers without a rectangle): after row y, from 0, Trunc(y / height x 100).
//
// Results are limited to 0..255; Round is to nearest with halves to even, Trunc towards zero.
// Arguments far outside their useful range give limited results, never undefined ones.
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"
#include "platform/rtl/sets.h"

namespace velbrin {

class TVLBitmap;

enum TVLChannel : uint8_t { vlcRed, vlcGreen, vlcBlue };
using TVLChannels = plat::TSet<TVLChannel>;

// Each channel c -> blimit(((c - mean) x k) div 65536 + mean) with that channel's mean and
// k = Trunc((Amount / 10 + 1) x 65536) for Amount >= 0, Trunc((1 - sqrt(-Amount) / 10) x 65536)
// below. Region progress.
void _ContrastRGB(TVLBitmap& Bitmap, int32_t Amount, int32_t MeanRed, int32_t MeanGreen, int32_t MeanBlue, int32_t x1,
                  int32_t y1, int32_t x2, int32_t y2, const TVLProgressEvent& OnProgress = nullptr,
                  plat::TObject* Sender = nullptr);

// Adds the offsets to the channels. Region progress.
void _IntensityRGBall(TVLBitmap& Bitmap, int32_t Red, int32_t Green, int32_t Blue, int32_t x1, int32_t y1, int32_t x2,
                      int32_t y2, const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// Per channel: a value at or below DownLevel's takes DownColor's; then a value (so obtained) above
// UpLevel's takes UpColor's. Nothing at all for DownLevel (0, 0, 0) with UpLevel (255, 255, 255).
// Region progress.
void _Threshold(TVLBitmap& Bitmap, TRGB DownLevel, TRGB UpLevel, TRGB DownColor, TRGB UpColor, int32_t x1, int32_t y1,
                int32_t x2, int32_t y2, const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// With d1 = 255 / Level1 and d2 = 255 / Level2 (255 for a level of 0), real divisions: the flagged
// channels c -> t = blimit(Trunc((255 - c) / d1 + c)), and when t > Level1 the low 8 bits of
// Trunc(t / d2). Region progress.
void _Threshold2(TVLBitmap& Bitmap, int32_t Level1, int32_t Level2, bool Red, bool Green, bool Blue, int32_t x1,
                 int32_t y1, int32_t x2, int32_t y2, const TVLProgressEvent& OnProgress = nullptr,
                 plat::TObject* Sender = nullptr);

// A pixel whose red, green and blue each lie within Begin..End (inclusive, per channel) becomes
// Cast. Region progress.
void _CastColorRange(TVLBitmap& Bitmap, TRGB Begin, TRGB End, TRGB Cast, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// Stretches Dark..255 over 0..255 (T1[c] = Round((c - dark) / (255 - dark) x 255), the divisor 1
// for dark 255), then 0..max(Light, 1) over 0..255 (T2[c] = Round(c / max(light, 1) x 255)); the
// new value is T2[T1[c]]. Nothing when (max(Light.r, 1), max(Light.g, 1), max(Light.b, 1)) equals
// Dark. Region progress.
void _HistEqualize(TVLBitmap& Bitmap, TRGB Dark, TRGB Light, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// v -> Round((v / full)^(1 / Gamma) x full) on the channels of Channels (every channel when the
// set holds all three or the picture is grey): vl24RGB per byte, vl8g per byte, vl8p on the
// palette, vl16g and vl48RGB per 16-bit sample (full 65535), vl32f on the sample limited to
// 0..1, vlCMYK and vlCIELab through TRGB and back. vl1g is unchanged (0 and 1 stay). Nothing for
// a Gamma of 0 or one that is not finite, nor for an empty set. Row progress over the whole bitmap
// (none for vl8p).
void _VLGammaCorrect(TVLBitmap& Bitmap, double Gamma, TVLChannels Channels,
                     const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// vl24RGB only: every channel becomes the grey level (r x gRedToGrayCoef + g x gGreenToGrayCoef +
// b x gBlueToGrayCoef) div 100. Region progress.
void _ConvertToGray(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// Other, stretched by nearest neighbour to the rectangle's size (as vl24RGB whatever its format),
// is blended in: each channel becomes Round(own x Percent / 100 + other x (100 - Percent) / 100).
// Nothing for an empty Other. Region progress.
void _Merge(TVLBitmap& Bitmap, TVLBitmap& Other, int32_t Percent, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
            const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// Writes Alpha (its low byte) into the alpha channel, which is created opaque when missing:
// vl24RGB where every channel lies within MinColor..MaxColor (inclusive), vl1g where the bit is 0
// when MinColor's red is 0 and where it is 1 otherwise; other formats get only the opaque channel.
// The channel's Full flag is then recomputed. Region progress (vl1g and vl24RGB).
void _SetTransparentColors(TVLBitmap& Bitmap, TRGB MinColor, TRGB MaxColor, int32_t Alpha, int32_t x1, int32_t y1,
                           int32_t x2, int32_t y2, const TVLProgressEvent& OnProgress = nullptr,
                           plat::TObject* Sender = nullptr);

// Per pixel through RGB2HSL: adds Hue / 360, Saturation / 100 and Luminosity / 100 and converts
// back (hue wrapped, the others limited to 0..1). Region progress.
void _HSLvar(TVLBitmap& Bitmap, int32_t Hue, int32_t Saturation, int32_t Luminosity, int32_t x1, int32_t y1, int32_t x2,
             int32_t y2, const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// Per pixel through RGB2HSV (hue 0..359, saturation and value 0..99): adds the three and converts
// back (hue wrapped by 360, the others limited to 0..99). Region progress.
void _HSVvar(TVLBitmap& Bitmap, int32_t Hue, int32_t Saturation, int32_t Value, int32_t x1, int32_t y1, int32_t x2,
             int32_t y2, const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// Saturation, then brightness, then contrast, in 8.8 fixed point: Brightness and Saturation are
// factors x 256 (256 unchanged), Contrast -100..100 (limited to that range; 100 counts as 99)
// bends the levels around 170. Row progress over the whole bitmap.
void VLAdjustBrightnessContrastSaturation(TVLBitmap& Bitmap, int32_t Brightness, int32_t Contrast, int32_t Saturation,
                                          const TVLProgressEvent& OnProgress = nullptr,
                                          plat::TObject* Sender = nullptr);

// Flagged channels c -> blimit(Trunc((c - P) x f + P)), P = Pivot + 100 with Pivot limited to
// -100..100, f = Contrast / 50 + 1 above 0 and 1 / (5 - (Contrast + 100) / 25) below, Contrast
// limited to -255..255. Nothing for Contrast 0. Row progress over the whole bitmap.
void _Contrast3(TVLBitmap& Bitmap, int32_t Contrast, int32_t Pivot, bool Red, bool Green, bool Blue,
                const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// Raises (lowers for a negative Amount) the levels Low..High by a triangle peaking at their
// middle. With ByMean the offset of the pixel's mean (r + g + b) div 3 is added to the flagged
// channels, otherwise each flagged channel is mapped by itself. Nothing when Low is 255, High 0,
// Amount 0 or High - Low < 2. Levels of the band outside 0..255 take part in the triangle but map
// nothing. Row progress over the whole bitmap.
void _Intensity(TVLBitmap& Bitmap, int32_t Low, int32_t High, int32_t Amount, bool ByMean, bool Red, bool Green,
                bool Blue, const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

}  // namespace velbrin
