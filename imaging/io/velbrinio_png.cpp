// The I/O component's PNG entry points and the PNG row of the format list.
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vlmask.h"
#include "imaging/formats/png/pngread.h"
#include "imaging/formats/png/pngwrite.h"
#include "imaging/io/velbrinio.h"

namespace velbrin {

namespace {

// Adapts ReadPNGStream to the callback shape RunLoad takes. The final false asks for the whole
// picture, where the ReadParams entry of the format row passes true for a preview.
void ReadPNG(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, std::unique_ptr<TVLMask>&) {
    ReadPNGStream(S, B, P, Pr, false);  // the reader fills the alpha channel itself
}

// Unlike the PCX and DCX writers, this one passes the mask on, so transparency can reach the file.
void WritePNG(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask* Alpha) {
    WritePNGStream(S, B, P, Pr, Alpha);
}

TVLLoadRule PNGLoadRule() {
    TVLLoadRule Rule;
    Rule.FileType = VLFileTypePNG;
    return Rule;
}

// No conversion to 24-bit or black and white is asked for before writing, unlike the PCX rule.
const TVLSaveRule kPNGSaveRule{TVLSaveConversion::None, true};

}  // namespace

void TVelbrinIO::LoadFromFilePNG(const std::string& FileName) {
    // A true result means the same method and argument have been passed on, so the background and
    // the load must stay below this line.
    if (HandOff(&TVelbrinIO::LoadFromFilePNG, FileName)) return;
    // A file without a background chunk keeps the current background.
    FParams->PNG_Background = TColor2TRGB(GetReBackground());
    RunLoad(PNGLoadRule(), &FileName, nullptr, &ReadPNG);
    // PNG_Background carries the colour both ways: set from the current background before the
    // read, copied back after it.
    SetReBackground(TRGB2TColor(FParams->PNG_Background));
}

void TVelbrinIO::LoadFromStreamPNG(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::LoadFromStreamPNG, Stream)) return;
    RunLoad(PNGLoadRule(), nullptr, &Stream, &ReadPNG);
    SetReBackground(TRGB2TColor(FParams->PNG_Background));
}

void TVelbrinIO::SaveToFilePNG(const std::string& FileName) {
    SaveEntry(&TVelbrinIO::SaveToFilePNG, FileName, kPNGSaveRule, &WritePNG);
}

void TVelbrinIO::SaveToStreamPNG(plat::TStream& Stream) {
    SaveEntry(&TVelbrinIO::SaveToStreamPNG, Stream, kPNGSaveRule, &WritePNG);
}

TVLFormatDescriptor VLPNGFormat() {
    TVLFormatDescriptor d = VLFormatRow(VLFileTypePNG, "Portable Network Graphics", "PNG", true, true, {ppPNG}, "png",
                                        {{110, 9, &IsPNGStream}});
    d.SaveDialogFilters = {{"Portable Network Graphics (PNG)", "*.png"}};
    d.SaveDialogRank = 50;
    VLSetEntryPoints<&TVelbrinIO::LoadFromFilePNG, &TVelbrinIO::LoadFromStreamPNG, &TVelbrinIO::SaveToFilePNG,
                     &TVelbrinIO::SaveToStreamPNG>(d.EntryPoints);
    // Reads straight into the component's parameters, without RunLoad, so the component's
    // background is neither offered to the reader nor changed afterwards.
    d.EntryPoints.ReadParams = [](TVelbrinIO& IO, TVLBitmap& Bitmap, plat::TStream& Stream, TProgressRec& Progress) {
        ReadPNGStream(Stream, Bitmap, IO.Params(), Progress, /*Preview=*/true);
    };
    return d;
}

}  // namespace velbrin
