// Colour reduction of library bitmaps: quantising to a palette, black and white by ordered
// dither, threshold or error diffusion, two-colour detection, grey histogram and mean colour.
// Empty images are left alone.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "imaging/core/vldefs.h"
#include "platform/rtl/classes.h"

namespace velbrin {

class TVLBitmap;

// A vl24RGB bitmap keeps its format but every pixel becomes a colour of an NColors palette made by
// a TVLQuantizer. Palette, when not empty, receives the colours (at most its size of them).
void _ConvertToEx(TVLBitmap& Bitmap, int32_t NColors, std::span<TRGB> Palette, const TVLProgressEvent& OnProgress,
                  plat::TObject* Sender);
// The NColors-entry palette a TVLQuantizer chooses for a vl24RGB bitmap, written into Palette
// (which must hold NColors entries; nothing otherwise). The bitmap is not changed.
void _CalcImagePalette(TVLBitmap& Bitmap, std::span<TRGB> Palette, int32_t NColors);

// A vl24RGB bitmap becomes vl1g by the ordered dither. When aborted the bitmap is unchanged.
void _ConvertToBWOrdered(TVLBitmap& Bitmap, TProgressRec& Progress);
// A vl24RGB bitmap becomes vl1g by _ConvertToBWThresholdEx. When aborted the bitmap is unchanged.
void _ConvertToBWThreshold(TVLBitmap& Bitmap, int32_t Threshold, TProgressRec& Progress);
// Any source into Dest as vl1g of the source's size (Dest is allocated when it is not): a pixel
// whose grey level is below the threshold is black, others white. Threshold is a grey level,
// -1 for the grey level of the mean colour or -2 for the maximum-entropy threshold.
void _ConvertToBWThresholdEx(TVLBitmap& Source, TVLBitmap& Dest, int32_t Threshold, TProgressRec& Progress);
// A vl24RGB bitmap becomes vl1g by serpentine Floyd-Steinberg error diffusion.
void _VLfsdither(TVLBitmap& Bitmap, const TVLProgressEvent& OnProgress, plat::TObject* Sender);

// Grey level counts of every pixel (the counters are cleared first; vl1g counts into 0 and 1).
void CalcGrayHistogram(TVLBitmap& Bitmap, std::array<uint32_t, 256>& Histogram);

// A vl1g copy of a picture of exactly two colours: bit 0 for the darker colour, returned in
// Color0, bit 1 for the other (Color1). nullptr for one colour or more than two.
std::unique_ptr<TVLBitmap> _ConvertTo1bitEx(TVLBitmap& Bitmap, TRGB& Color0, TRGB& Color1);

// The mean colour of the picture: per row the channel sums div the width, summed and div the
// height. vl16g gives 16-bit means; every other format 8-bit ones.
void _GetMediaContrastRGB(TVLBitmap& Bitmap, int32_t& Red, int32_t& Green, int32_t& Blue);

}  // namespace velbrin
