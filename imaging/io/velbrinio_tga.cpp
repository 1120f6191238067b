// The I/O component's Targa entry points and the Targa row of the format list.
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/formats/tga/targa.h"
#include "imaging/io/velbrinio.h"

namespace velbrin {

namespace {

// Alpha is a reference to a unique_ptr, so the reader can hand a mask over to the caller, whereas
// WriteTGA takes a plain pointer and no ownership.
void ReadTGA(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, std::unique_ptr<TVLMask>& Alpha) {
    // The two false arguments are Preview and NoMask; ReadParams in VLTGAFormat calls the same
    // reader with both true.
    ReadTGAStream(S, B, P, Pr, false, Alpha, false);
}

void WriteTGA(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask* Alpha) {
    WriteTGAStream(S, B, P, Pr, Alpha);
}

// Only the file load gives the view the resolution.
TVLLoadRule TGALoadRule() {
    TVLLoadRule Rule;
    Rule.FileType = VLFileTypeTGA;
    Rule.ViewResolution = TVLViewResolution::FileLoadsOnly;
    return Rule;
}

// The members are set by position, so reordering the fields of TVLSaveRule would change this rule
// without a word here. File and stream saves share it.
const TVLSaveRule kTGASaveRule{TVLSaveConversion::To24OrBW, true};

}  // namespace

void TVelbrinIO::LoadFromFileTGA(const std::string& FileName) {
    LoadEntry(&TVelbrinIO::LoadFromFileTGA, FileName, TGALoadRule(), &ReadTGA);
}

void TVelbrinIO::LoadFromStreamTGA(plat::TStream& Stream) {
    LoadEntry(&TVelbrinIO::LoadFromStreamTGA, Stream, TGALoadRule(), &ReadTGA);
}

void TVelbrinIO::SaveToFileTGA(const std::string& FileName) {
    SaveEntry(&TVelbrinIO::SaveToFileTGA, FileName, kTGASaveRule, &WriteTGA);
}

void TVelbrinIO::SaveToStreamTGA(plat::TStream& Stream) {
    SaveEntry(&TVelbrinIO::SaveToStreamTGA, Stream, kTGASaveRule, &WriteTGA);
}

TVLFormatDescriptor VLTGAFormat() {
    TVLFormatDescriptor d = VLFormatRow(VLFileTypeTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", true, true, {ppTGA},
                                        "tga;targa;vda;icb;vst;win", {{140, 18, &TryTGA}});
    d.SaveDialogFilters = {{"Targa Bitmap (TGA)", "*.tga"}};
    d.SaveDialogRank = 70;
    // The template arguments go in the order file load, stream load, file save, stream save.
    VLSetEntryPoints<&TVelbrinIO::LoadFromFileTGA, &TVelbrinIO::LoadFromStreamTGA, &TVelbrinIO::SaveToFileTGA,
                     &TVelbrinIO::SaveToStreamTGA>(d.EntryPoints);
    // Fills the component's own Params through a preview read. The signature needs a mask holder,
    // and whatever lands in it is freed when the lambda returns.
    d.EntryPoints.ReadParams = [](TVelbrinIO& IO, TVLBitmap& Bitmap, plat::TStream& Stream, TProgressRec& Progress) {
        std::unique_ptr<TVLMask> Alpha;
        ReadTGAStream(Stream, Bitmap, IO.Params(), Progress, /*Preview=*/true, Alpha, /*NoMask=*/true);
    };
    return d;
}

}  // namespace velbrin
