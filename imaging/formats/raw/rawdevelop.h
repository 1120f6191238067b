// The colour and output stage of the camera RAW reader: what turns the loaded photosites of the
// decoding context into the caller's bitmap, and the colour matrices the camera table chooses.
//
// VLRawDevelop is the one entry the reader calls after the loader. The version here is the
// plain output: each cell's channels, shifted down to 8 or 16 bits, without white balance,
// interpolation or gamma. The full colour processing replaces its body; the contract stays:
//  - on entry Image holds CellRows x CellColumns cells as the loader left them, Height and Width
//    are the visible size and HalfSize, CfaPattern, ChannelCount, the levels and the multipliers
//    are set;
//  - it allocates Bitmap (vl24RGB, or vl48RGB when Native48) and fills it, sets Border, frees
//    Image, and reports 70, 85 and 90 as it goes.
#pragma once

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

}  // namespace velbrin
