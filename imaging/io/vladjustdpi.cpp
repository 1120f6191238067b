/*
 * Gives a bitmap square pixels by resizing one side until a single resolution fits both.
 * VLAdjustDPI gets the size from VLSquarePixelSize, has VLSquarePixelBitmap draw it, and updates
 * Params last, so an exception while drawing leaves them unchanged.
 */
#include "imaging/io/vladjustdpi.h"

#include <cmath>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlresample.h"
#include "imaging/metadata/vlioparams.h"

namespace velbrin {

bool VLSquarePixelSize(TVLBitmap& Bitmap, int32_t DpiX, int32_t DpiY, int32_t& W, int32_t& H, int32_t& Dpi) {
    if (DpiX == DpiY || DpiX < 1 || DpiY < 1) return false;
    if (Bitmap.GetWidth() < 1 || Bitmap.GetHeight() < 1 || W < 1 || H < 1) return false;
    const int32_t Fine = DpiX > DpiY ? DpiX : DpiY, Coarse = DpiX > DpiY ? DpiY : DpiX;
    // Integer division: 1599 by 100 gives 15 and passes, 1600 by 100 gives 16 and is refused.
    if (Fine / Coarse >= VLAdjustDPIMaxRatio) return false;
    double Side;
    // A 200 x 100 image at 300 x 150 dpi gets height 100 / 150 * 300 = 200. At 100 x 200 dpi the
    // height shrinks to 50.
    if (H < W)
        Side = std::nearbyint(double(H) / DpiY * DpiX);
    else
        Side = std::nearbyint(double(W) / DpiX * DpiY);
    // Tested while still a double, since converting an out-of-range value to int32_t is undefined.
    if (Side > VLAdjustDPIMaxSide) return false;
    const int32_t NewSide = Side < 1 ? 1 : static_cast<int32_t>(Side);
    if (H < W) {
        H = NewSide;
        Dpi = DpiX;
    } else {
        W = NewSide;
        Dpi = DpiY;
    }
    return true;
}

std::unique_ptr<TVLBitmap> VLSquarePixelBitmap(TVLBitmap& Source, int32_t W, int32_t H, bool Filtered) {
    auto Result = std::make_unique<TVLBitmap>();
    if (Filtered) {
        Result->Allocate(W, H, vl24RGB);
        if (Source.PixelFormat() == vl24RGB) {
            _ResampleEx(Source, *Result, rfFastLinear);
        } else {
            // The conversion works on a copy, which keeps Source intact.
            TVLBitmap Rgb;
            Rgb.Assign(&Source);
            Rgb.RemoveAlphaChannel(false, 0);
            Rgb.ConvertToPixelFormat(vl24RGB);
            _ResampleEx(Rgb, *Result, rfFastLinear);
        }
    } else {
        Result->Allocate(W, H, Source.PixelFormat());
        _VLBmpStretchEx(Source, *Result);
    }
    return Result;
}

std::unique_ptr<TVLBitmap> VLAdjustDPI(TVLBitmap& Bitmap, TIOParamsVals& Params, bool Filtered) {
    int32_t W = Params.Width, H = Params.Height, Dpi = 0;
    if (!VLSquarePixelSize(Bitmap, Params.DpiX, Params.DpiY, W, H, Dpi)) return nullptr;
    std::unique_ptr<TVLBitmap> Result = VLSquarePixelBitmap(Bitmap, W, H, Filtered);
    Params.Width = W;
    Params.Height = H;
    Params.SetDpiX(Dpi);
    Params.SetDpiY(Dpi);
    return Result;
}

}  // namespace velbrin
