#include "imaging/metadata/jpeg/jpegwrite.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/pixelformat.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlview.h"
#include "imaging/metadata/jpeg/jpegfilt.h"
#include "imaging/metadata/jpeg/jpegsegments.h"
#include "imaging/metadata/vlconvertcolor.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vlmarkerlist.h"

namespace velbrin {

namespace {

constexpr uint8_t kAdobeAPP14 = 0xEE;

// One compression and its error manager: plain data, so it may live across the guards.
struct TEncodeRec {
    jpeg_compress_struct Info;
    TVLJpegErrorMgr Err;
};

// Library input, its component count and the colour space stored in the file.
struct TSpaceChoice {
    J_COLOR_SPACE Input;
    int Components;
    J_COLOR_SPACE Stored;
};

TSpaceChoice ChooseSpace(TIOJPEGColorspace Space) {
    // Blue-green-red rows go in as the library's extended BGR input, which it reorders itself
    // for every stored colour space (RGB included).
    switch (Space) {
        case ioJPEG_GRAYLEV: return {JCS_EXT_BGR, 3, JCS_GRAYSCALE};
        case ioJPEG_YCbCr: return {JCS_EXT_BGR, 3, JCS_YCbCr};
        case ioJPEG_CMYK: return {JCS_CMYK, 4, JCS_CMYK};
        case ioJPEG_YCbCrK: return {JCS_CMYK, 4, JCS_YCCK};
        default: return {JCS_EXT_BGR, 3, JCS_RGB};
    }
}

J_DCT_METHOD ChooseDct(TIOJPEGDctMethod Method, J_DCT_METHOD Default) {
    switch (Method) {
        case ioJPEG_ISLOW: return JDCT_ISLOW;
        case ioJPEG_IFAST: return JDCT_IFAST;
        case ioJPEG_FLOAT: return JDCT_FLOAT;
        default: return Default;
    }
}

JDIMENSION Density(int32_t Dpi, int32_t Default) {
    return static_cast<uint16_t>(Dpi != 0 ? Dpi : Default);  // the field holds 16 bits
}

// Sets up the compression (parameters, header, kept segments). Runs inside the library's guard:
// no object with a destructor lives here.
void StartCompression(TEncodeRec& Rec, TIOParamsVals& Params, const TSpaceChoice& Space, int32_t Width,
                      int32_t Height) {
    j_compress_ptr Info = &Rec.Info;
    Info->image_width = static_cast<JDIMENSION>(Width);
    Info->image_height = static_cast<JDIMENSION>(Height);
    Info->input_components = Space.Components;
    Info->in_color_space = Space.Input;
    jpeg_set_defaults(Info);
    jpeg_set_colorspace(Info, Space.Stored);

    Info->density_unit = 1;
    Info->X_density = static_cast<UINT16>(Density(Params.DpiX, gDefaultDPIX));
    Info->Y_density = static_cast<UINT16>(Density(Params.DpiY, gDefaultDPIY));

    Info->dct_method = ChooseDct(Params.JPEG_DCTMethod, Info->dct_method);
    Info->optimize_coding = Params.JPEG_OptimalHuffman ? TRUE : FALSE;
    Info->smoothing_factor = std::clamp<int32_t>(Params.JPEG_Smooth, 0, 100);
    jpeg_set_quality(Info, Params.JPEG_Quality, TRUE);
    if (Space.Stored == JCS_CMYK) Info->write_JFIF_header = TRUE;
    if (Params.JPEG_Progressive) jpeg_simple_progression(Info);

    jpeg_start_compress(Info, TRUE);

    TVLMarkerList& Markers = *Params.JPEG_MarkerList;
    for (int32_t i = 0; i < Markers.GetCount(); ++i) {
        const uint8_t Type = Markers.GetMarkerType(i);
        if (Type == kAdobeAPP14) continue;
        // A multi-picture index locates pictures appended after this one, which are not written.
        if (Type == JPEG_APP0 + 2 && VLIsMpfPayload(Markers.GetMarkerData(i), Markers.GetMarkerLength(i))) continue;
        jpeg_write_marker(Info, Type, Markers.GetMarkerData(i), Markers.GetMarkerLength(i));
    }
}

}  // namespace

void WriteJPegStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
    // Failures must stop the write even when the caller gave no abort flag.
    std::atomic<bool> LocalAbort{false};
    std::atomic<bool>& Abort = Progress.AbortFlag ? *Progress.AbortFlag : LocalAbort;

    const int32_t Width = Bitmap.GetWidth(), Height = Bitmap.GetHeight();
    if (Width <= 0 || Height <= 0) {
        Abort = true;
        Progress.Abort("no picture to save");
        return;
    }

    // Rows of any format but vl24RGB come from a converted copy.
    std::unique_ptr<TVLBitmap> Copy;
    TVLBitmap* Source = &Bitmap;
    if (Bitmap.GetPixelFormat() != vl24RGB) {
        Copy = std::make_unique<TVLBitmap>();
        Copy->Assign(&Bitmap);
        Copy->SetPixelFormat(vl24RGB);
        if (Copy->GetPixelFormat() != vl24RGB || Copy->GetWidth() != Width || Copy->GetHeight() != Height) {
            Abort = true;
            Progress.Abort("the picture could not be converted to colour");
            return;
        }
        Source = Copy.get();
    }

    if (!Params.JPEG_MarkerList) Params.JPEG_MarkerList = std::make_unique<TVLMarkerList>();
    Params.JPEG_MarkerList->Sort();

    const TSpaceChoice Space = ChooseSpace(Params.JPEG_ColorSpace);
    auto Rec = std::make_unique<TEncodeRec>();
    Rec->Info.err = VLJpegInitErrorMgr(Rec->Err, &Abort);
    if (!VLJpegGuard(Rec->Err, [&] { jpeg_CreateCompress(&Rec->Info, VLJPEG_LIB_VERSION, sizeof(Rec->Info)); }))
        throw EVLJpegException(VLJpegErrorMessage(Rec->Err));

    // Releases the compression (and with it the destination manager) once, however the write ends.
    auto Release = [&] {
        Rec->Err.AbortFlag = nullptr;
        VLJpegGuard(Rec->Err, [&] { jpeg_destroy_compress(&Rec->Info); });
    };

    if (!VLJpegGuard(Rec->Err, [&] { VLJpegStreamDest(&Rec->Info, Stream, &Abort); })) {
        const std::string Text = VLJpegErrorMessage(Rec->Err);
        Release();
        throw EVLJpegException(Text);
    }
    if (Abort) {
        Release();
        return;
    }

    try {
        if (!VLJpegGuard(Rec->Err, [&] { StartCompression(*Rec, Params, Space, Width, Height); }))
            throw EVLJpegException(VLJpegErrorMessage(Rec->Err));

        std::vector<uint8_t> CMYKRow;
        if (Space.Components == 4) CMYKRow.resize(static_cast<size_t>(Width) * 4);
        const TVLConvertColorFunction Convert =
            VLConvertColorFunction ? VLConvertColorFunction : VLDefaultConvertColorFunction;

        Progress.PercentPerStep = 100.0 / Height;
        Progress.StepsDone = 0;
        int32_t Row = 0;
        while (Rec->Info.next_scanline < Rec->Info.image_height && !Abort) {
            JSAMPROW Line = Source->GetScanLine(Row);
            if (!CMYKRow.empty()) {
                Convert(Line, vlcmsBGR, CMYKRow.data(), vlcmsCMYK, Width, nullptr);
                Line = CMYKRow.data();
            }
            JDIMENSION Written = 0;
            if (!VLJpegGuard(Rec->Err, [&] { Written = jpeg_write_scanlines(&Rec->Info, &Line, 1); }))
                throw EVLJpegException(VLJpegErrorMessage(Rec->Err));
            Row += static_cast<int32_t>(Written);
            Progress.StepsDone += static_cast<int32_t>(Written);
            if (Progress.ProgressEvent)
                Progress.ProgressEvent(Progress.Sender, static_cast<int>(Progress.StepsDone * Progress.PercentPerStep));
            if (Written == 0) {  // the library took nothing: it cannot go on
                Abort = true;
                Progress.Abort("the JPEG coder took no row");
            }
        }

        if (!Abort && !VLJpegGuard(Rec->Err, [&] { jpeg_finish_compress(&Rec->Info); }))
            throw EVLJpegException(VLJpegErrorMessage(Rec->Err));
        if (const std::string Failure = VLJpegDestFailure(&Rec->Info); !Failure.empty()) Progress.Abort(Failure);
    } catch (...) {
        Abort = true;
        Release();
        throw;
    }
    Release();
}

}  // namespace velbrin
