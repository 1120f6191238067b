// Line-pair field warp: the intermediate pictures of a morph, moving the picture's geometry from
// a set of source lines toward a set of target lines.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velbrin {

class TVLBitmap;

// One control line: start (X1, Y1), end (X2, Y2).
struct TVLLine {
    int32_t X1, Y1, X2, Y2;
};
static_assert(sizeof(TVLLine) == 16);

// Most control lines a warp takes.
inline constexpr int32_t kVLMaxWarpLines = 8193;

// Appends Steps - 1 new vl24RGB bitmaps of Bitmap's size to List (the caller owns them): frame k
// warps Bitmap toward the target lines by t = k / Steps. For each pixel X and each line pair the
// interpolated line P' Q' gives u (position along it, 0 at P', 1 at Q') and v (signed distance in
// pixels); the point P + u d + v perp(d) / |d| of the source line is weighed by
// (|P'Q'|^0.75 / (0.001 + dist))^2, dist being |v| beside the line and the distance to the nearer
// end beyond it; the pixel takes the colour at X plus the weighted mean displacement, each
// coordinate Trunc(+ 0.5) and limited to the picture. Bitmap is not changed. The first LineCount
// lines of both arrays are used (at most kVLMaxWarpLines, no more than either array holds); a
// line of zero length, in the source or in a frame, gives no weight there, and a pixel that gets
// no weight at all keeps its own colour. Nothing unless Bitmap is vl24RGB with at least one
// line and Steps above 1.
void VLFields_warp(TVLBitmap& Bitmap, std::span<const TVLLine> SourceLines, std::span<const TVLLine> TargetLines,
                   int32_t LineCount, int32_t Steps, std::vector<std::unique_ptr<TVLBitmap>>& List);

}  // namespace velbrin
