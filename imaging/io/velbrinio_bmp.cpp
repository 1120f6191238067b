// The I/O component's BMP entry points and the BMP row of the format list.
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/formats/bmp/bmpcodec.h"
#include "imaging/io/velbrinio.h"

namespace velbrin {

namespace {

// Loads and saves BMP pictures through the component's shared load and save routines, and
// describes the format for the format list. File calls go to LoadEntry and SaveEntry, while stream
// calls first offer themselves to HandOff and otherwise run the Sync method at once. Both ways end
// in ReadBMP or WriteBMP, which translate the component's parameters into the codec's arguments.
const TVLLoadRule BMPLoad = [] {
    TVLLoadRule r;
    r.FileType = VLFileTypeBMP;
    r.OpensFileAfterSetup = false;  // the file is opened before the stream worker runs
    return r;
}();

// The flag is inverted on the way: BMP_HandleTransparency set means the alpha is not ignored and
// can come back in Alpha.
void ReadBMP(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, std::unique_ptr<TVLMask>& Alpha) {
    BMPReadStream(S, B, 0, P, Pr, /*Preview=*/false, /*NoFileHeader=*/false, Alpha,
                  /*IgnoreAlpha=*/!P.BMP_HandleTransparency);
}

// The mask argument is left unused; transparency reaches the codec only as the flag from the
// parameters.
void WriteBMP(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
    BMPWriteStream(S, B, P, Pr, P.BMP_HandleTransparency);
}

// A stream shorter than two bytes fails the test. The bytes read are not given back here, so the
// position has moved afterwards.
bool ProbeBMPSignature(plat::TStream& Stream) {
    uint8_t head[2];
    return Stream.Read(head, 2) == 2 && head[0] == 'B' && head[1] == 'M';
}

}  // namespace

void TVelbrinIO::SyncLoadFromStreamBMP(plat::TStream& Stream) { RunLoad(BMPLoad, nullptr, &Stream, ReadBMP); }

void TVelbrinIO::LoadFromFileBMP(const std::string& FileName) {
    LoadEntry(&TVelbrinIO::LoadFromFileBMP, FileName, BMPLoad, ReadBMP);
}

void TVelbrinIO::LoadFromStreamBMP(plat::TStream& Stream) {
    // True means the call was taken over, and loading here as well would read the stream twice.
    if (HandOff(&TVelbrinIO::LoadFromStreamBMP, Stream)) return;
    SyncLoadFromStreamBMP(Stream);
}

void TVelbrinIO::SyncSaveToStreamBMP(plat::TStream& Stream) {
    // The same rule is written out in SaveToFileBMP; change both together, or files and streams
    // will be saved differently.
    RunSave(TVLSaveRule{TVLSaveConversion::None, false}, nullptr, &Stream, WriteBMP);
}

void TVelbrinIO::SaveToFileBMP(const std::string& FileName) {
    SaveEntry(&TVelbrinIO::SaveToFileBMP, FileName, TVLSaveRule{TVLSaveConversion::None, false}, WriteBMP);
}

void TVelbrinIO::SaveToStreamBMP(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::SaveToStreamBMP, Stream)) return;
    SyncSaveToStreamBMP(Stream);
}

TVLFormatDescriptor VLBMPFormat() {
    TVLFormatDescriptor d = VLFormatRow(VLFileTypeBMP, "Windows Bitmap", "BMP;DIB;RLE", true, true, {ppBMP},
                                        "bmp;dib;rle", {{50, 15, &ProbeBMPSignature}});
    d.SaveDialogFilters = {{"Windows Bitmap (BMP)", "*.bmp"}, {"OS/2 Bitmap (BMP)", "*.bmp"}};
    d.SaveDialogRank = 60;
    VLSetEntryPoints<&TVelbrinIO::LoadFromFileBMP, &TVelbrinIO::LoadFromStreamBMP, &TVelbrinIO::SaveToFileBMP,
                     &TVelbrinIO::SaveToStreamBMP>(d.EntryPoints);
    d.EntryPoints.ReadParams = [](TVelbrinIO& IO, TVLBitmap& Bitmap, plat::TStream& Stream, TProgressRec& Progress) {
        // The reader needs somewhere to put a mask, but with the alpha ignored this one is simply
        // dropped at the end.
        std::unique_ptr<TVLMask> NoMask;
        BMPReadStream(Stream, Bitmap, 0, IO.Params(), Progress, /*Preview=*/true, /*NoFileHeader=*/false, NoMask,
                      /*IgnoreAlpha=*/true);
    };
    return d;
}

}  // namespace velbrin
