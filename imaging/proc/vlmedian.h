// The median-type window filter on 24-bit colour images: noise removal by the neighbour nearest
// to the window's mean, sharpening away from that neighbour, and a black-on-white edge map.
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"

namespace velbrin {

class TVLBitmap;

enum TVLMedFilType : uint8_t { mfMedianFilter, mfSharpen, mfEdgeExtract };

// Works on the whole vl24RGB bitmap with a window of WinWidth div 2 columns and WinHeight div 2 rows
// on each side of the pixel (n = WinWidth * WinHeight in the quantile targets and means). The
// window's grey levels, (54 r + 182 g + 20 b) shr 8, are kept in a sliding histogram with its
// first quartile, median and third quartile bins (the first bin whose running count exceeds
// n div 4, n div 2, 3 (n div 4); mfMedianFilter moves the quartile targets by Threshold).
// - mfMedianFilter: a pixel whose channels all lie within the quartile spread of the median bin is
//   kept when Threshold > 0; any other pixel becomes its nearest-to-mean neighbour (the first, in
//   row-by-row order, of the smallest sum of absolute differences to the mean colour of the
//   window without its centre).
// - mfSharpen: c becomes (c P - N.c n) / (P - n) + (Offset - 50) * 5.1, N the nearest-to-mean
//   neighbour, P = s (n - 1) + 1 with s = 6.36 - (SharpenLevel * 0.04 + 1).
// - mfEdgeExtract: white where 255 - L >= Trunc(Threshold * 2.56), black elsewhere, with
//   L = (green n - median bin n) * Gain / 2 / (n - 1) + (Offset - 50) * 5.1.
// Results are limited to 0..255. Border rows and columns the window does not fit are copied (white
// for mfEdgeExtract). Windows of 1 x 1 or less, a SharpenLevel that makes P equal to n, and other
// formats change nothing.
void _VLMedianFilter(TVLBitmap& Bitmap, int32_t WinWidth, int32_t WinHeight, int32_t Offset, int32_t Gain,
                     int32_t SharpenLevel, int32_t Threshold, TVLMedFilType Kind, const TVLProgressEvent& OnProgress,
                     plat::TObject* Sender);

}  // namespace velbrin
