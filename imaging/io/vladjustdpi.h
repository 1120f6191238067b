// Square pixels: a bitmap whose horizontal and vertical resolutions differ is scaled along its
// shorter side to the finer resolution.
#pragma once

#include <cstdint>
#include <memory>

namespace velbrin {

class TVLBitmap;
class TIOParamsVals;

// Resolutions whose ratio is above this, or an adjusted side above VLAdjustDPIMaxSide, are taken
// as bad data and adjust nothing.
constexpr int32_t VLAdjustDPIMaxRatio = 16;
constexpr int32_t VLAdjustDPIMaxSide = 1 << 20;

// The size rule. Nothing to do (false) for equal resolutions, a resolution below 1, a bitmap of
// width or height below 1, or a size that is not positive. Otherwise, with W and H the image's
// size: when H < W, H becomes H / DpiY x DpiX rounded (halves to even) and Dpi is DpiX; else W
// becomes W / DpiX x DpiY rounded and Dpi is DpiY. An adjusted side of 0 becomes 1.
bool VLSquarePixelSize(TVLBitmap& Bitmap, int32_t DpiX, int32_t DpiY, int32_t& W, int32_t& H, int32_t& Dpi);

// A new W x H bitmap of Source's pixels: Filtered, resampled with rfFastLinear into vl24RGB
// (Source itself is not changed); else a nearest-neighbour stretch in Source's pixel format.
// No alpha channel.
std::unique_ptr<TVLBitmap> VLSquarePixelBitmap(TVLBitmap& Source, int32_t W, int32_t H, bool Filtered);

// The size rule on Bitmap with Params' Width, Height and resolution. When there is something to
// do, Params takes the new size and resolution (through SetDpiX and SetDpiY, so the EXIF
// resolution and the owner's view follow) and the answer is the new bitmap, without alpha
// channel; otherwise the answer is empty and Bitmap stays the one to use.
std::unique_ptr<TVLBitmap> VLAdjustDPI(TVLBitmap& Bitmap, TIOParamsVals& Params, bool Filtered);

}  // namespace velbrin
