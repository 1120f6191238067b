// The colour and output stage of the camera RAW reader: what turns the loaded photosites of the
// decoding context into the caller's bitmap, and the colour matrices the camera table chooses.
//
// VLRawDevelop is the one entry the reader calls after the loader: white balance (or the
// three-layer processing), bilinear interpolation of a mosaic, conversion to red, green and blue
// with a brightness histogram, white point and gamma, 24-bit or 48-bit rows, and the diagonal
// layout turned upright. Its steps are exposed for the tests.
//  - on entry Image holds CellRows x CellColumns cells as the loader left them, Height and Width
//    are the visible size and HalfSize, CfaPattern, ChannelCount, the levels and the multipliers
//    are set;
//  - it allocates Bitmap (vl24RGB, or vl48RGB when Native48) and fills it, sets Border, frees
//    Image, and reports 70, 85 and 90 as it goes.
#pragma once

#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/formats/raw/rawcontext.h"

namespace velbrin {

enum class TVLRawMatrix { E950, SonyF828, DC20, Foveon };

// Sets ColorMatrix (and UseMatrix) to the named camera matrix.
void VLRawSetMatrix(TVLRawContext& Ctx, TVLRawMatrix Matrix);
// The matrix of a complementary-colour (green, magenta, cyan, yellow) sensor without a matrix of
// its own; sets UseMatrix.
void VLRawComplementaryMatrix(TVLRawContext& Ctx);

// Turns the loaded Image into Bitmap (see above). Raises EVLRawError when the output cannot be
// allocated.
void VLRawDevelop(TVLRawContext& Ctx, TVLBitmap& Bitmap, bool Native48);

// --- the steps (Height x Width cells of Image) ------------------------------------------------
// White-balance scaling: lowers ClipLevel by BlackLevel, chooses ChannelMul (automatic, camera
// block or file factors) and scales every non-zero sample.
void VLRawScaleColors(TVLRawContext& Ctx);
// Bilinear interpolation of the mosaic, in place, for the cells one cell inside the edge.
void VLRawInterpolate(TVLRawContext& Ctx);
// The processing of three-layer sensors (instead of white balance and interpolation).
void VLRawFoveonInterpolate(TVLRawContext& Ctx);
// A lookup in the three-layer curves: Which 1 (C1), 2 (C2) or 3 (C3 of Channel).
int32_t VLRawFoveonCurve(int32_t Which, int32_t Channel, int64_t i);
// Red, green, blue into channels 0-2 and brightness into channel 3, inside Border; fills
// BrightnessHistogram (8,192 counts of brightness / 8).
void VLRawConvertToRGB(TVLRawContext& Ctx);
// The white point from BrightnessHistogram (never 0).
int32_t VLRawWhitePoint(const TVLRawContext& Ctx);
// The gamma table of 65,536 entries for White (scaled to 16 bits when Native48).
std::vector<double> VLRawGammaTable(const TVLRawContext& Ctx, int32_t White, bool Native48);
// Writes the cells inside Border through the gamma table into Bitmap (RepeatX, RepeatY).
void VLRawWriteOutput(TVLRawContext& Ctx, TVLBitmap& Bitmap, bool Native48);
// Turns a picture of a diagonal sensor upright (24-bit or 48-bit); a picture without a usable
// first row is left as it is.
void VLRawTurnDiagonal(TVLBitmap& Bitmap);

}  // namespace velbrin
