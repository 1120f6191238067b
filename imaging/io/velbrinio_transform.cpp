// The lossless JPEG transforms of the I/O component: stream and file forms, and the EXIF refresh
// that follows a transform (orientation 1, a new thumbnail).
#include <atomic>
#include <memory>

#include "imaging/core/vlexceptionreason.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/jpeg/jpegtransform.h"
#include "platform/rtl/safefile.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// Reads the transformed image at one eighth of its size with its EXIF block, resets the
// orientation, sizes the EXIF image dimensions to the new image and writes the stream into Dest
// with the refreshed block. A result without EXIF block (its segments were not copied) goes
// into Dest unchanged.
bool RefreshEXIF(plat::TStream& Transformed, plat::TStream& Dest) {
    TVelbrinIO IO(nullptr);
    IO.Params().JPEG_Scale = ioJPEG_EIGHTH;
    Transformed.SetPosition(0);
    IO.LoadFromStream(Transformed);
    if (IO.AbortRequested) return false;
    Transformed.SetPosition(0);
    TIOParamsVals& P = IO.Params();
    if (!P.EXIF_HasEXIF) {
        Dest.CopyFrom(Transformed, 0);
        return true;
    }
    P.SetEXIF_Orientation(1);
    P.UpdateEXIFThumbnail();
    // The stored dimensions follow the picture: a turn exchanges them, a cut or trim shrinks them.
    if (P.EXIF_ExifImageWidth > 0 || P.EXIF_ExifImageHeight > 0) {
        P.EXIF_ExifImageWidth = P.JPEG_OriginalWidth;
        P.EXIF_ExifImageHeight = P.JPEG_OriginalHeight;
    }
    return IO.InjectJpegEXIFStream(Transformed, Dest);
}

bool RefreshEXIFSafely(plat::TStream& Transformed, plat::TStream& Dest) {
    try {
        return RefreshEXIF(Transformed, Dest);
    } catch (...) {
        return false;
    }
}

}  // namespace

bool TVelbrinIO::RegisterJpegEXIFRefresh() {
    vlgJpegEXIFRefresh = RefreshEXIFSafely;
    return true;
}

bool TVelbrinIO::JpegLosslessTransformStream(plat::TStream& Source, plat::TStream& Dest, TVLJpegTransform Transform,
                                             bool GrayScale, TVLJpegCopyMarkers CopyMarkers, const plat::TRect& CutRect,
                                             bool UpdateEXIF) {
    ForgetAbortReason();
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    try {
        VLJpegLosslessTransform(Source, Dest, Progress, Transform, GrayScale, CopyMarkers, CutRect, UpdateEXIF);
    } catch (...) {
        KeepAbortReason(VLExceptionReason());
        return false;  // a stream that raised: the result is not what was asked
    }
    if (Abort)
        KeepAbortReason(Progress.AbortReason.empty() ? "the JPEG data could not be transformed" : Progress.AbortReason);
    return !Abort;
}

bool TVelbrinIO::JpegLosslessTransform(const std::string& SourceName, const std::string& DestName,
                                       TVLJpegTransform Transform, bool GrayScale, TVLJpegCopyMarkers CopyMarkers,
                                       const plat::TRect& CutRect, bool UpdateEXIF) {
    std::unique_ptr<plat::TFileStream> Source;
    try {
        Source = std::make_unique<plat::TFileStream>(SourceName, plat::fmOpenRead | plat::fmShareDenyWrite);
    } catch (...) {
        ForgetAbortReason();
        KeepAbortReason(VLExceptionReason());
        return false;
    }
    // The result goes straight into the temporary file that replaces the destination; a failed
    // transform drops that file, so the destination stays untouched.
    struct TTransformFailed {};
    ForgetAbortReason();
    try {
        plat::SafeReplaceFile(DestName, [&](plat::TStream& Out) {
            if (!JpegLosslessTransformStream(*Source, Out, Transform, GrayScale, CopyMarkers, CutRect, UpdateEXIF))
                throw TTransformFailed();
        });
    } catch (const TTransformFailed&) {
        return false;  // the transform kept its reason
    } catch (...) {
        KeepAbortReason(VLExceptionReason());
        return false;
    }
    return true;
}

bool TVelbrinIO::JpegLosslessTransform(const std::string& SourceName, const std::string& DestName,
                                       TVLJpegTransform Transform) {
    return JpegLosslessTransform(SourceName, DestName, Transform, false, jcCopyAll, plat::TRect{}, true);
}

bool TVelbrinIO::JpegLosslessTransform2(const std::string& FileName, TVLJpegTransform Transform, bool GrayScale,
                                        TVLJpegCopyMarkers CopyMarkers, const plat::TRect& CutRect, bool UpdateEXIF) {
    // The file is replaced through a temporary file in its folder renamed over it, which keeps
    // the original intact until the new content is on the disk.
    return JpegLosslessTransform(FileName, FileName, Transform, GrayScale, CopyMarkers, CutRect, UpdateEXIF);
}

}  // namespace velbrin
