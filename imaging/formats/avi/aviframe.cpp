/*
 * Sorts the frames of an AVI stream by their compression code and turns the bytes of one frame
 * into a picture. VLAVIFrameCoding makes the choice, and VLDecodeAVIFrame follows it to the DIB
 * import, the JPEG reader or a refusal. Failures, exceptions from either decoder included, come
 * back as 0 with a reason. No state is kept between calls, so each frame must bring its own colour
 * table.
 */
#include "imaging/formats/avi/aviframe.h"

#include <atomic>
#include <exception>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldib.h"
#include "imaging/core/vldibbitmap.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlmemstream.h"
#include "imaging/core/vlyuv.h"
#include "imaging/metadata/jpeg/jpegfilt.h"
#include "imaging/metadata/vlioparams.h"

namespace velbrin {

namespace {

// The match is exact, case included: "MJPG" and "mjpg" are both listed, while "Mjpg" is not
// matched.
bool IsJpegCode(uint32_t Code) {
    static constexpr uint32_t kCodes[] = {VLAVIFourCC("MJPG"), VLAVIFourCC("mjpg"), VLAVIFourCC("JPEG"),
                                          VLAVIFourCC("jpeg"), VLAVIFourCC("AVRn"), VLAVIFourCC("dmb1")};
    for (uint32_t c : kCodes)
        if (Code == c) return true;
    return false;
}

// VLDecodeAVIFrame also uses this set to tell plain DIB codes from YUV ones: an 8-bit frame whose
// code is listed here must have a colour table.
bool IsDibCode(uint32_t Code) {
    return Code == plat::BI_RGB || Code == plat::BI_BITFIELDS || Code == plat::BI_RLE8 || Code == plat::BI_RLE4 ||
           Code == VLAVIFourCC("DIB ") || Code == VLAVIFourCC("RGB ") || Code == VLAVIFourCC("RAW ");
}

}  // namespace

TVLAVIFrameCoding VLAVIFrameCoding(const plat::TBitmapInfoHeader& Header) {
    if (IsDibCode(Header.biCompression)) return TVLAVIFrameCoding::Dib;
    if (IsJpegCode(Header.biCompression)) return TVLAVIFrameCoding::Jpeg;
    // The 2 by 2 size is only a probe: the sign of the answer tells whether the code is a known
    // layout.
    if (VLVideoFrameSize(Header.biCompression, 2, 2) >= 0) return TVLAVIFrameCoding::Dib;
    return TVLAVIFrameCoding::Other;
}

// The product need not equal BitCount: 15 gives 3 samples of 5 bits, but 32 gives 3 of 8.
bool VLAVISampleLayout(int32_t BitCount, int32_t& BitsPerSample, int32_t& SamplesPerPixel) {
    switch (BitCount) {
        case 1:
        case 4:
        case 8:
            BitsPerSample = BitCount;
            SamplesPerPixel = 1;
            return true;
        case 15:
            BitsPerSample = 5;
            SamplesPerPixel = 3;
            return true;
        case 16:
        case 24:
        case 32:
            BitsPerSample = 8;
            SamplesPerPixel = 3;
            return true;
        default: return false;
    }
}

// Only one of Dib and Bitmap is filled. TVLAVIFrameSource::ReadFrame takes Dib when Bitmap is
// empty, so Bitmap must be empty on entry.
int32_t VLDecodeAVIFrame(const plat::TBitmapInfo& Format, const TVLAVIFrameData& Frame, TVLDibbitmap& Dib,
                         TVLBitmap& Bitmap, std::string& Reason) {
    const plat::TBitmapInfoHeader& h = Format.bmiHeader;
    // Widened before the sign is turned: -2147483648 has no positive counterpart in 32 bits.
    const int64_t width = h.biWidth, height = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    switch (VLAVIFrameCoding(h)) {
        case TVLAVIFrameCoding::Dib: {
            const std::string refusal = VLImageSizeRefusal(width, height, -1, 0, "declared frame size");
            if (!refusal.empty()) {
                Reason = refusal;
                return 0;
            }
            plat::TBitmapInfo info;
            info.bmiHeader = h;
            // A 15-bit frame holds 5-5-5 pixels in 16 bits; the stream keeps saying 15.
            if (h.biBitCount == 15) info.bmiHeader.biBitCount = 16;
            // The character codes, such as "DIB ", are numerically above BI_BITFIELDS and become
            // BI_RGB; YUV codes stay, as the import needs them to choose its conversion.
            if (IsDibCode(h.biCompression) && h.biCompression > plat::BI_BITFIELDS)
                info.bmiHeader.biCompression = plat::BI_RGB;
            info.bmiHeader.biSizeImage = uint32_t(Frame.Bytes.size());
            // With bit fields, the masks stand in the format's colour table, not in the frame's
            // palette.
            info.bmiColors = h.biCompression == plat::BI_BITFIELDS ? Format.bmiColors : Frame.Palette;
            // The 8-bit YUV layouts ("Y800") are grey levels, not colour indices.
            if (info.bmiHeader.biBitCount <= 8 && IsDibCode(h.biCompression)) {
                info.bmiHeader.biClrUsed = uint32_t(info.bmiColors.size());
                if (info.bmiColors.empty()) {
                    Reason = "the frame has no colour table";
                    return 0;
                }
            }
            // Tests the rewritten code, so "DIB " frames are measured too; RLE data has no fixed
            // length to compare.
            if (info.bmiHeader.biCompression == plat::BI_RGB || info.bmiHeader.biCompression == plat::BI_BITFIELDS) {
                const int64_t need = plat::DibRowLen(width, info.bmiHeader.biBitCount) * height;
                if (int64_t(Frame.Bytes.size()) < need) {
                    Reason = "the frame data is shorter than the frame";
                    return 0;
                }
            }
            try {
                _CopyDIB2BitmapEx(info, Dib, Frame.Bytes.data(), Frame.Bytes.size());
            } catch (const std::exception& e) {
                Reason = std::string("frame: ") + e.what();
                return 0;
            }
            // The stream's own count, 15 rather than the 16 set above, lets VLAVISampleLayout
            // answer 5 bits per sample.
            return h.biBitCount;
        }
        case TVLAVIFrameCoding::Jpeg: {
            if (Frame.Bytes.empty()) {
                Reason = "the frame is empty";
                return 0;
            }
            TVLMemStream stream(Frame.Bytes.data(), int64_t(Frame.Bytes.size()));
            TIOParamsVals params(nullptr);
            std::atomic<bool> abort{false};
            TProgressRec progress;
            progress.AbortFlag = &abort;
            try {
                ReadJPegStream(stream, nullptr, Bitmap, params, progress, /*Preview=*/false, /*KeepYCbCr=*/false,
                               /*ReadMetadata=*/false, /*InvertCMYK=*/true, /*FreeICCTransform=*/true,
                               /*ReadICC=*/false, /*LineCount=*/-1);
            } catch (const std::exception& e) {
                Reason = std::string("JPEG frame: ") + e.what();
                return 0;
            }
            // The reader can end without an exception and still leave no usable picture.
            if (abort || Bitmap.IsEmpty()) {
                Reason =
                    "JPEG frame: " + (progress.AbortReason.empty() ? std::string("no picture") : progress.AbortReason);
                return 0;
            }
            // Keeps the returned 24 true for JPEG images decoded to another pixel format, such as
            // grey.
            if (Bitmap.PixelFormat() != vl24RGB) Bitmap.ConvertToPixelFormat(vl24RGB);
            return 24;
        }
        case TVLAVIFrameCoding::Other: break;
    }
    Reason = "the codec \"" + VLAVIFourCCText(h.biCompression) + "\" is not available";
    return 0;
}

}  // namespace velbrin
