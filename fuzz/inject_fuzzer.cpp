// Coverage-guided fuzzing of the JPEG metadata writers as Save Changes runs them: the input is
// read as a JPEG for its parameters, a few EXIF, GPS and IPTC fields are edited (a text beyond
// ASCII among them), and the EXIF block and then the IPTC datasets, with the XMP packet's
// counterparts, are injected into a copy of the input, in memory; a whole EXIF block made of the
// input is injected too, the start of what follows its picture is found, and the trailers there are
// read and written moved with their IPTC blocks edited. The output of an injection that answered
// true is read again for its parameters and its IPTC texts. A refusal is a correct answer; a crash or a sanitizer
// report is a fault. A TIFF input gets its metadata injected by the library as Save Changes does it, which must keep
// every page's picture as the loader reads it, or refuse and write nothing.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "fuzz/tiffpicturekept.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/io/vliomodule.h"
#include "imaging/metadata/jpeg/jpeginject.h"
#include "imaging/metadata/jpeg/jpegsegments.h"
#include "imaging/metadata/jpeg/jpegtrailer.h"
#include "imaging/metadata/vliptccharset.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "platform/rtl/streams.h"

namespace {

void Load(plat::TMemoryStream& S, const void* Data, size_t Size) {
    if (Size > 0) S.WriteBuffer(Data, int64_t(Size));
    S.SetPosition(0);
}

// Reads the parameters of the injected copy and its IPTC texts.
void ReadBack(plat::TMemoryStream& Out) {
    velbrin::TVelbrinIO Back(nullptr);
    Out.SetPosition(0);
    Back.ParamsFromStream(Out);
    const velbrin::TVLIPTCInfoList& IPTC = *Back.Params().IPTC_Info;
    for (int32_t i = 0; i < IPTC.GetCount(); ++i) velbrin::VLIPTCText(IPTC, i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    velbrin::VLIOModuleStartup();
    velbrin::TVelbrinIO IO(nullptr);
    try {
        plat::TMemoryStream Source;
        Load(Source, Data, Size);
        IO.ParamsFromStream(Source);
        velbrin::TIOParamsVals& P = IO.Params();
        const uint8_t Pick = Size > 0 ? Data[Size - 1] : 0;
        if (P.FileType == velbrin::VLFileTypeTIFF) fuzzcheck::CheckTiffInjectionKeepsPictures(Data, Size, Pick);
        P.EXIF_Artist = "Fuzz artist";
        if (Pick & 1) P.EXIF_ImageDescription.clear();
        if (Pick & 2) P.EXIF_UserComment = "a comment";
        if (Pick & 4) {
            P.EXIF_GPSLatitudeRef = "N";
            P.EXIF_GPSLatitudeDegrees = 45;
            P.EXIF_GPSLatitudeMinutes = 30;
        }
        if (Pick & 8) P.SetEXIF_Orientation(6);
        if (Pick & 16) P.IPTC_Info->Clear();
        P.IPTC_Info->AddStringItem(2, 120, "Caption");
        if (Pick & 64) P.IPTC_Info->AddStringItem(2, 90, "Z\xC3\xBCrich");
        if (Pick & 128) P.IPTC_Info->AddStringItem(2, 25, "keyword");
        if (P.IPTC_Info->GetCount() > 1 && (Pick & 32)) P.IPTC_Info->DeleteItem(0);

        Source.SetPosition(0);
        plat::TMemoryStream WithExif;
        if (IO.InjectJpegEXIFStream(Source, WithExif)) {
            ReadBack(WithExif);
            WithExif.SetPosition(0);
            plat::TMemoryStream WithIptc;
            if (IO.InjectJpegIPTCStream(WithExif, WithIptc)) ReadBack(WithIptc);
        }
        Source.SetPosition(0);
        plat::TMemoryStream WithBlock;
        std::atomic<bool> Abort{false};
        velbrin::TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        const size_t BlockLength = Size < 512 ? Size : 512;
        if (velbrin::VLJpegInjectEXIFBlock(Source, WithBlock, Data + Size - BlockLength, BlockLength, Progress))
            ReadBack(WithBlock);
        // Where the bytes after the picture start, which the re-encoding save over the file keeps:
        // within the data, or nowhere.
        Source.SetPosition(0);
        const int64_t Trailer = velbrin::VLJpegTrailerStart(Source);
        if (Trailer < -1 || Trailer > Source.Size() || Source.Position() != 0) __builtin_trap();
        // The trailers after it, read by their structure, moved and their IPTC blocks edited as
        // the re-encoding save over the file writes them.
        const velbrin::TVLJpegTrailers Trailers = velbrin::VLReadJpegTrailers(Source);
        for (const velbrin::TVLTrailerIPTCBlock& B : Trailers.IPTC)
            if (B.At < 0 || B.Size < 0 || B.At + B.Size > Source.Size()) __builtin_trap();
        velbrin::TVLTrailerEdit Edit;
        std::string Why;
        const auto EditIPTC = [&P](const std::vector<uint8_t>& Old, std::vector<uint8_t>& New) {
            bool Changed = false;
            std::string Unused;
            return velbrin::VLMergeIPTCBlock(Old, *P.IPTC_Info, New, Changed, Unused) && Changed;
        };
        if (Trailer >= 0 && velbrin::VLPlanJpegTrailerEdit(Source, 17, EditIPTC, Edit, Why)) {
            plat::TMemoryStream Moved;
            velbrin::VLWriteWithTrailerEdit(Moved, Data + Trailer, Size - size_t(Trailer), Trailer, Edit);
        }
        if (Source.Position() != 0) __builtin_trap();
    } catch (const std::exception&) {}
    return 0;
}
