// The I/O component's entry points of camera RAW files and of the JPEG preview inside a CRW file,
// and the RAW row of the format list.
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/formats/raw/crwciff.h"
#include "imaging/formats/raw/rawreader.h"
#include "imaging/io/velbrinio.h"
#include "platform/rtl/debugoutput.h"

namespace velbrin {

namespace {

void ReadRAW(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, std::unique_ptr<TVLMask>&) {
    VLReadCameraRAWStream(S, B, P, Pr, /*ParamsOnly=*/false);
}

// Camera RAW loads go to the format the registry gives the extension "RAW" (a plug-in may have
// taken it). When no format reads it the load ends here, failed: 0.
int32_t RAWReaderOrFail(TVelbrinIO& IO) {
    const int32_t Type = VLExtToFileFormat("RAW");
    if (Type == VLFileTypeUnknown) {
        plat::OutputDebugString("camera RAW: no reader is registered for RAW");
        IO.ForgetAbortReason();
        IO.Refuse("no reader for camera RAW files");
        IO.DoFinishWork();
    }
    return Type;
}

}  // namespace

void TVelbrinIO::LoadFromStreamRAW(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::LoadFromStreamRAW, Stream)) return;
    const int32_t Type = RAWReaderOrFail(*this);
    if (Type == VLFileTypeUnknown) return;
    if (Type != VLFileTypeRAW) {
        LoadFromStreamFormat(Stream, Type);
        return;
    }
    RunLoad(TVLLoadRule{VLFileTypeRAW}, nullptr, &Stream, ReadRAW);
}

void TVelbrinIO::LoadFromFileRAW(const std::string& FileName) {
    if (HandOff(&TVelbrinIO::LoadFromFileRAW, FileName)) return;
    const int32_t Type = RAWReaderOrFail(*this);
    if (Type == VLFileTypeUnknown) return;
    if (Type != VLFileTypeRAW) {
        plat::TFileStream File(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
        LoadFromStreamFormat(File, Type);
        Params().FileName = FileName;
        return;
    }
    RunLoad(TVLLoadRule{VLFileTypeRAW}, &FileName, nullptr, ReadRAW);
}

// Runs on the caller's thread. A file without a JPEG picture leaves the bitmap as it was and
// sets AbortRequested.
void TVelbrinIO::LoadJpegFromFileCRW(const std::string& FileName) {
    if (FileName.empty()) return;
    TVLLoadRule Rule;
    Rule.FileType = VLFileTypeRAW;
    Rule.AdjustDPI = false;
    Rule.ViewResolution = TVLViewResolution::Never;
    RunLoad(Rule, &FileName, nullptr,
            [](plat::TStream& S, TVLBitmap& B, TIOParamsVals&, TProgressRec& Pr, std::unique_ptr<TVLMask>&) {
                if (!VLCRWGetJpeg(B, S)) Pr.Abort("no JPEG preview in the CRW file");
            });
}

TVLFormatDescriptor VLRAWFormat() {
    TVLFormatDescriptor d =
        VLFormatRow(VLFileTypeRAW, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", true, false, {},
                    "", {{900, 0, &VLRAWTryStream}});
    VLSetEntryPoints<&TVelbrinIO::LoadFromFileRAW, &TVelbrinIO::LoadFromStreamRAW, nullptr, nullptr>(d.EntryPoints);
    d.EntryPoints.ReadParams = [](TVelbrinIO& IO, TVLBitmap& Bitmap, plat::TStream& Stream, TProgressRec& Progress) {
        VLReadCameraRAWStream(Stream, Bitmap, IO.Params(), Progress, /*ParamsOnly=*/true);
    };
    return d;
}

}  // namespace velbrin
