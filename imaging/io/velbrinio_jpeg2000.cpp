// The JPEG 2000 entry points of the I/O component (JP2 files and code streams) and the two rows
// of the format list.
#include "imaging/formats/jpeg2000/j2kcodec.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatdescriptor.h"

namespace velbrin {

namespace {

// Loads and saves JPEG 2000 pictures in two forms, JP2 files and bare code streams, and describes
// each form to the format list. Both forms share one reader, ReadJ2000, and differ on loading only
// in the file type put into the rule. On saving they differ in the format constant given to
// J2KWriteStream. The public stream saves meet in SaveToStreamJ2000, while the file saves call
// RunSave themselves.
TVLLoadRule J2000Rule(int32_t FileType) {
    TVLLoadRule Rule;
    Rule.FileType = FileType;
    Rule.OpensFileAfterSetup = false;  // the file is opened before the stream load runs
    return Rule;
}

void ReadJ2000(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, std::unique_ptr<TVLMask>&) {
    J2KReadStream(S, B, P, Pr, /*Preview=*/false);
}

}  // namespace

// A complete load whose file type follows the content (a JP2 signature: JP2, else code stream).
void TVelbrinIO::LoadFromStreamJ2000(plat::TStream& Stream) {
    // Only the JP2 signature is tested; code stream is the fallback, not a second match, so a
    // stream that is neither is still loaded as J2K. The choice sets the file type alone, as
    // ReadJ2000 serves both.
    const int32_t FileType = J2KTryStreamJP2(Stream) ? VLFileTypeJP2 : VLFileTypeJ2K;
    RunLoad(J2000Rule(FileType), nullptr, &Stream, &ReadJ2000);
}

void TVelbrinIO::LoadFromStreamJP2(plat::TStream& Stream) {
    LoadEntry(&TVelbrinIO::LoadFromStreamJP2, Stream, J2000Rule(VLFileTypeJP2), &ReadJ2000);
}

void TVelbrinIO::LoadFromFileJP2(const std::string& FileName) {
    LoadEntry(&TVelbrinIO::LoadFromFileJP2, FileName, J2000Rule(VLFileTypeJP2), &ReadJ2000);
}

void TVelbrinIO::LoadFromStreamJ2K(plat::TStream& Stream) {
    LoadEntry(&TVelbrinIO::LoadFromStreamJ2K, Stream, J2000Rule(VLFileTypeJ2K), &ReadJ2000);
}

void TVelbrinIO::LoadFromFileJ2K(const std::string& FileName) {
    LoadEntry(&TVelbrinIO::LoadFromFileJ2K, FileName, J2000Rule(VLFileTypeJ2K), &ReadJ2000);
}

// Shared by both stream saves, with Format captured by value for the writer. It makes no HandOff
// check of its own, so callers that need one must do it first, as SaveToStreamJP2 and
// SaveToStreamJ2K do.
void TVelbrinIO::SaveToStreamJ2000(plat::TStream& Stream, int32_t Format) {
    RunSave(TVLSaveRule{TVLSaveConversion::To24OrBW, false}, nullptr, &Stream,
            [Format](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
                J2KWriteStream(S, B, P, Pr, Format);
            });
}

void TVelbrinIO::SaveToStreamJP2(plat::TStream& Stream) {
    // When HandOff returns true this call ends here, before any saving.
    if (HandOff(&TVelbrinIO::SaveToStreamJP2, Stream)) return;
    SaveToStreamJ2000(Stream, VLJ2KFormatJP2);
}

void TVelbrinIO::SaveToFileJP2(const std::string& FileName) {
    if (HandOff(&TVelbrinIO::SaveToFileJP2, FileName)) return;
    // SaveToStreamJ2000 passes no file name to RunSave, so the file save makes its own call; its
    // rule has to be kept the same as the one there.
    RunSave(TVLSaveRule{TVLSaveConversion::To24OrBW, false}, &FileName, nullptr,
            [](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
                J2KWriteStream(S, B, P, Pr, VLJ2KFormatJP2);
            });
}

void TVelbrinIO::SaveToStreamJ2K(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::SaveToStreamJ2K, Stream)) return;
    SaveToStreamJ2000(Stream, VLJ2KFormatCodeStream);
}

void TVelbrinIO::SaveToFileJ2K(const std::string& FileName) {
    if (HandOff(&TVelbrinIO::SaveToFileJ2K, FileName)) return;
    RunSave(TVLSaveRule{TVLSaveConversion::To24OrBW, false}, &FileName, nullptr,
            [](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
                J2KWriteStream(S, B, P, Pr, VLJ2KFormatCodeStream);
            });
}

namespace {

// Same codec call as ReadJ2000 but with Preview on, and with the component's own parameters as the
// target, so they are changed in place.
void ReadJ2000Params(TVelbrinIO& IO, TVLBitmap& Bitmap, plat::TStream& Stream, TProgressRec& Progress) {
    J2KReadStream(Stream, Bitmap, IO.Params(), Progress, /*Preview=*/true);
}

}  // namespace

TVLFormatDescriptor VLJP2Format() {
    TVLFormatDescriptor d =
        VLFormatRow(VLFileTypeJP2, "JPEG2000", "JP2", true, true, {ppJ2000}, "jp2", {{170, 12, &J2KTryStreamJP2}});
    d.SaveDialogFilters = {{"JPEG2000 (JP2)", "*.jp2"}};
    d.SaveDialogRank = 90;
    VLSetEntryPoints<&TVelbrinIO::LoadFromFileJP2, &TVelbrinIO::LoadFromStreamJP2, &TVelbrinIO::SaveToFileJP2,
                     &TVelbrinIO::SaveToStreamJP2>(d.EntryPoints);
    d.EntryPoints.ReadParams = &ReadJ2000Params;
    return d;
}

TVLFormatDescriptor VLJ2KFormat() {
    // Three extensions are listed for this form, but the save dialog filter below offers only j2k.
    TVLFormatDescriptor d = VLFormatRow(VLFileTypeJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true, {ppJ2000},
                                        "j2k;jpc;j2c", {{180, 4, &J2KTryStreamJ2K}});
    d.SaveDialogFilters = {{"JPEG2000 Code Stream (J2K)", "*.j2k"}};
    d.SaveDialogRank = 100;
    VLSetEntryPoints<&TVelbrinIO::LoadFromFileJ2K, &TVelbrinIO::LoadFromStreamJ2K, &TVelbrinIO::SaveToFileJ2K,
                     &TVelbrinIO::SaveToStreamJ2K>(d.EntryPoints);
    d.EntryPoints.ReadParams = &ReadJ2000Params;
    return d;
}

}  // namespace velbrin
