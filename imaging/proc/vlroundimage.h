// Rounded picture corners, made transparent in the alpha channel.
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"

namespace velbrin {

class TVLBitmap;

// Makes the four corners outside a cubic Bezier quarter curve RoundWidth wide and RoundHeight high
// transparent (alpha 0) in a bitmap of any format; the alpha channel is created (opaque) when
// missing and its Full flag recomputed; pixels are not changed. Top corners: RoundWidth +
// RoundHeight curve points (X, Y) with the controls (0, RoundHeight), (0, 0), (RoundWidth, 0),
// (RoundWidth, 0), X and Y limited to the picture, clear every (i, row) with i <= X, row <= Y
// and its mirror (W - 1 - i, row). Bottom corners: the controls (W, H - RoundHeight), (W, H),
// (W - RoundWidth, H), (W - RoundWidth, H), X and Y raised to 0, clear every (i, row) with
// i >= X, row >= Y and its mirror. Nothing when a size or a radius is not above 0. No progress.
void _VLRoundImage(TVLBitmap& Bitmap, int32_t RoundWidth, int32_t RoundHeight,
                   const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

}  // namespace velbrin
