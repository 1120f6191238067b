// Edge detection by the Shen-Castan method: the picture's grey levels are smoothed with the
// infinite symmetric exponential filter, a binary Laplacian marks where the smoothed image lies
// above the original, its zero crossings that pass the sign test get an adaptive gradient, and
// chains of them are followed by hysteresis from a threshold chosen from the gradients'
// histogram. The result is an edge map, black edges on white.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/vldefs.h"

namespace velbrin {

class TVLBitmap;

// The edge map of a vl24RGB bitmap of W x H pixels: W * H bytes, row after row from the top,
// 0 on an edge and 255 elsewhere; column 0 and the last row are always 255. The picture is padded
// cyclically by 27 pixels on each side (the padding repeats the opposite side, however small the
// picture) and only the padded image's pixels at least 25 from its border take part.
// - Ratio: share of the padded pixel count the high threshold leaves at or above it;
// - Smooth: the smoothing factor b of the filter (0 < b < 1; 1 smooths everything away);
// - WindowSize: side of the window of the adaptive gradient (clipped to the padded image);
// - ThinFactor: above 0, every pixel of a chain at a depth that is no multiple of it is dropped
//   when the chain goes on past it;
// - DoHysteresis: chains keep pixels above half the high threshold, otherwise above the high one.
// Chains are followed with an explicit stack, so their length is bounded by memory only. The
// six steps are reported to Progress.ProgressEvent as 16, 33, 50, 66, 83 and 100. Empty for an
// empty bitmap or one in another format.
std::vector<uint8_t> VLShenCastanEdgeMap(TVLBitmap& InBitmap, double Ratio, double Smooth, int32_t WindowSize,
                                         int32_t ThinFactor, bool DoHysteresis, TProgressRec& Progress);

// OutBitmap (which may be InBitmap) becomes the edge map of InBitmap as a vl1g image of the same
// size, a set bit being white. Nothing changes when InBitmap is empty or not vl24RGB.
void _VLEdgeDetect_ShenCastan(TVLBitmap& InBitmap, TVLBitmap& OutBitmap, double Ratio, double Smooth,
                              int32_t WindowSize, int32_t ThinFactor, bool DoHysteresis, TProgressRec& Progress);

}  // namespace velbrin
