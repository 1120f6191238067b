#include "imaging/formats/raw/rawreader.h"

#include <cmath>
#include <new>
#include <string>

#include "imaging/core/bufferedstreams.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/raw/crwciff.h"
#include "imaging/formats/raw/rawdevelop.h"
#include "imaging/formats/raw/rawidentify.h"
#include "imaging/formats/raw/rawloaders.h"
#include "imaging/metadata/vlexif.h"
#include "imaging/proc/vlcolorbalance.h"
#include "platform/rtl/debugoutput.h"

namespace velbrin {

namespace {

// A resolution in dots per inch as an integer; one that is no positive number an int holds (a
// hostile rational, a zero denominator) leaves Default.
int32_t ResolutionDpi(double DotsPerInch, int32_t Default) {
    const double Rounded = std::nearbyint(DotsPerInch);
    return std::isfinite(Rounded) && Rounded >= 1 && Rounded <= 2147483647.0 ? int32_t(Rounded) : Default;
}

bool HasThumbnail(const TIOParamsVals& Params) { return Params.EXIF_Thumbnail && !Params.EXIF_Thumbnail->IsEmpty(); }

// The densest the loaders' data can be: entropy-coded photosites may take a fraction of a byte;
// packed and plain ones take at least 10 bits.
int64_t PhotositesPerByte(TVLRawLoaderId Id) { return Id >= TVLRawLoaderId::canon_compressed_load_raw ? 64 : 2; }

// Allocates Image for the identified camera: false when the size guard refuses it.
bool AllocateImage(TVLRawContext& Ctx, std::string& Why) {
    // The stored size sizes the loaders' row buffers.
    if (Ctx.StoredWidth < 0 || Ctx.StoredWidth > VLMaxImageSide || Ctx.StoredHeight < 0 ||
        Ctx.StoredHeight > VLMaxImageSide) {
        Why = "declared sensor size " + std::to_string(Ctx.StoredWidth) + " x " + std::to_string(Ctx.StoredHeight) +
              " is out of range";
        return false;
    }
    Why = VLImageSizeRefusal(Ctx.Width, Ctx.Height, Ctx.FileSize - Ctx.RawDataPos, PhotositesPerByte(Ctx.Loader));
    if (Why.empty()) Why = VLImageSizeRefusal(int64_t(Ctx.Width) * Ctx.RepeatX, int64_t(Ctx.Height) * Ctx.RepeatY);
    if (!Why.empty()) return false;
    Ctx.CellRows = (Ctx.Height + Ctx.HalfSize) >> Ctx.HalfSize;
    Ctx.CellColumns = (Ctx.Width + Ctx.HalfSize) >> Ctx.HalfSize;
    try {
        Ctx.Image = TVLRawImage(size_t(int64_t(Ctx.CellRows) * Ctx.CellColumns));  // all zero, fresh
    } catch (const std::bad_alloc&) {
        throw EVLRawError(std::string(": Out of memory in ") + VLRawLoaderName(Ctx.Loader) + "()");
    }
    return true;
}

// Runs the loader from RawDataPos; false (with a debug text and the reason in Why) when there is
// none or the data are short.
bool RunLoader(TVLRawContext& Ctx, std::string& Why) {
    const TVLRawLoader Loader = VLRawLoaderRoutine(Ctx.Loader);
    if (Loader == nullptr) {
        Why = std::string("no decoder for ") + VLRawLoaderName(Ctx.Loader);
        plat::OutputDebugString("camera RAW: " + Why + " (" + Ctx.Make + " " + Ctx.Model + ")");
        return false;
    }
    Ctx.ShortRead = false;
    if (!Ctx.SeekTo(Ctx.RawDataPos)) {
        Why = "raw data offset beyond the file";
        return false;
    }
    try {
        Loader(Ctx);
    } catch (const std::bad_alloc&) {
        throw EVLRawError(std::string(": Out of memory in ") + VLRawLoaderName(Ctx.Loader) + "()");
    }
    if (Ctx.ShortRead) {
        Why = "the raw data end early";
        plat::OutputDebugString(std::string("camera RAW: the raw data of ") + Ctx.Make + " " + Ctx.Model +
                                " end early");
        return false;
    }
    return true;
}

}  // namespace

bool VLRAWIdentifyStream(plat::TStream& Stream, TVLRawContext& Ctx) {
    const int64_t Pos = Stream.Position();
    Ctx.Stream = &Stream;
    Ctx.FileSize = Stream.Size();
    const bool Ok = VLRawIdentify(Ctx);
    Stream.SetPosition(Pos);
    return Ok;
}

bool VLRAWTryStream(plat::TStream& Stream) {
    TVLRawContext Ctx;
    return VLRAWIdentifyStream(Stream, Ctx);
}

bool VLRAWLoadPhotosites(plat::TStream& Stream, TVLRawContext& Ctx) {
    Ctx.Stream = &Stream;
    Ctx.FileSize = Stream.Size();
    if (!VLRawIdentify(Ctx)) return false;
    Ctx.HalfSize = 0;
    // Without a decoder nothing is allocated: RunLoader says so.
    std::string Why;
    if (VLRawLoaderRoutine(Ctx.Loader) == nullptr) return RunLoader(Ctx, Why);
    return AllocateImage(Ctx, Why) && RunLoader(Ctx, Why);
}

void VLReadCameraRAWStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                           bool ParamsOnly) {
    // The thumbnail shortcut delivers a picture: not in a parameters-only read.
    if (Params.RAW_GetExifThumbnail && !ParamsOnly) {
        if (Params.EXIF_Thumbnail) Params.EXIF_Thumbnail->FreeImage(true);
        Params.RAW_GetExifThumbnail = false;
        VLReadCameraRAWStream(Stream, Bitmap, Params, Progress, true);
        Params.RAW_GetExifThumbnail = true;
        // The parameters-only pass may have failed (an unknown camera): the thumbnail, when there
        // is one, is the picture all the same; otherwise the decode below decides.
        if (Progress.AbortFlag) *Progress.AbortFlag = false;
        Progress.AbortReason.clear();
        if (HasThumbnail(Params)) {
            Bitmap.Assign(Params.EXIF_Thumbnail.get());
            return;
        }
    }
    Stream.SetPosition(0);
    TVLBufferedReadStream Buffered(Stream, 8192);

    const int64_t Exif = VLSearchEXIFInfo(Buffered);
    if (Exif < 0) {
        Buffered.SetPosition(0);
        VLCRWGetCIFFAsExif(Buffered, Params);
    } else {
        Buffered.SetPosition(Exif);
        if (VLLoadEXIFFromTIFF(Buffered, Params)) {
            const double F = Params.EXIF_ResolutionUnit == 3 ? 2.54 : 1;
            Params.DpiX = ResolutionDpi(Params.EXIF_XResolution * F, gDefaultDPIX);
            Params.DpiY = ResolutionDpi(Params.EXIF_YResolution * F, gDefaultDPIY);
        }
    }

    TVLRawContext Ctx;
    Ctx.Stream = &Buffered;
    Ctx.FileSize = Buffered.Size();
    Ctx.Gamma = float(Params.RAW_Gamma);
    Ctx.Bright = float(Params.RAW_Bright);
    Ctx.RedScale = float(Params.RAW_RedScale);
    Ctx.BlueScale = float(Params.RAW_BlueScale);
    Ctx.FourColorRGB = Params.RAW_FourColorRGB;
    Ctx.QuickInterpolate = Params.RAW_QuickInterpolate;
    Ctx.UseAutoWB = Params.RAW_UseAutoWB;
    Ctx.UseCameraWB = Params.RAW_UseCameraWB;
    if (Params.RAW_AutoAdjustColors && HasThumbnail(Params)) Ctx.Bright = 0.5f;
    Ctx.Progress = Progress;

    if (!VLRawIdentify(Ctx)) {
        if (!Ctx.NotSupported.empty()) plat::OutputDebugString(Ctx.NotSupported);
        Progress.Abort(Ctx.NotSupported.empty() ? std::string("no camera RAW format recognised") : Ctx.NotSupported);
        return;
    }
    Params.RAW_Camera = std::string(Ctx.Make) + " " + Ctx.Model + " " + Ctx.ModelExtra;
    Params.DpiX = gDefaultDPIX;
    Params.DpiY = gDefaultDPIY;
    Params.ColorMap.clear();
    Params.ColorMapCount = 0;
    Params.Width = Ctx.Width - 2;
    Params.Height = Ctx.Height - 2;
    if (ParamsOnly) {
        Ctx.Report(100);
        return;
    }
    const bool Native48 = Params.IsNativePixelFormat;
    Params.BitsPerSample = Native48 ? 16 : 8;
    Params.SamplesPerPixel = 3;

    Ctx.HalfSize = Params.RAW_HalfSize && Ctx.CfaPattern != 0 ? 1 : 0;
    if (VLRawLoaderRoutine(Ctx.Loader) == nullptr) {
        plat::OutputDebugString(std::string("camera RAW: no decoder for ") + VLRawLoaderName(Ctx.Loader) + " (" +
                                Ctx.Make + " " + Ctx.Model + ")");
        Progress.Abort(std::string("no decoder for ") + VLRawLoaderName(Ctx.Loader));
        return;
    }
    std::string Why;
    if (!AllocateImage(Ctx, Why)) {
        plat::OutputDebugString("camera RAW: the declared size is refused");
        Progress.Abort(Why);
        return;
    }
    if (!RunLoader(Ctx, Why)) {
        Progress.Abort(Why);
        return;
    }
    VLRawDevelop(Ctx, Bitmap, Native48);
    if (Params.RAW_AutoAdjustColors && HasThumbnail(Params)) VLAdjustColors(*Params.EXIF_Thumbnail, Bitmap);
    Ctx.Report(100);
}

}  // namespace velbrin
