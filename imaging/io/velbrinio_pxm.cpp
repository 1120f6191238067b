// The I/O component's entry points of the portable any-maps, WBMP and headerless raw pixels, and
// the PXM and WBMP rows of the format list.
#include <algorithm>
#include <memory>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlmask.h"
#include "imaging/formats/pxm/pxmcodec.h"
#include "imaging/formats/rawpixels/rawpixels.h"
#include "imaging/formats/wbmp/wbmpcodec.h"
#include "imaging/io/velbrinio.h"

namespace velbrin {

namespace {

// Binds the PXM, WBMP and raw pixel codecs to the shared load and save sequence. Small adapters
// give each codec the signature that sequence calls, and the entry points pair an adapter with a
// rule and pass their own address for the hand-off to an I/O thread. Loads here never send their
// resolution to the view. Raw pixels carry no description of themselves, so their layout comes
// from the component's params and is checked against the remaining data before the bitmap is
// allocated. The two format functions at the end tie the PXM and WBMP entry points to their rows.
TVLLoadRule Rule(int32_t FileType, bool AdjustDPI) {
    TVLLoadRule r;
    r.FileType = FileType;
    r.AdjustDPI = AdjustDPI;
    r.ViewResolution = TVLViewResolution::Never;
    return r;
}

// The mask argument stays unset, so ReadAndPublish has no alpha to copy after this codec.
void ReadPXM(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, std::unique_ptr<TVLMask>&) {
    PXMReadStream(S, B, P, Pr, /*Preview=*/false);
}
void WritePXM(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
    PXMWriteStream(S, B, P, Pr);
}
void ReadWBMP(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, std::unique_ptr<TVLMask>&) {
    WBMPReadStream(S, B, P, /*Preview=*/false, Pr);
}
void WriteWBMP(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
    WBMPWriteStream(S, B, P, Pr);
}

// Why the layout Params describes cannot be read from the Avail bytes left in the stream, or
// empty: checked before anything is allocated.
std::string BMPRAWRefusal(const TIOParamsVals& P, TVLPixelFormat Format, int64_t Avail) {
    // The order matters: the data size further down is worked out only for a known format, an
    // accepted row alignment and an allowed width and height.
    if (Format == vlnull) return "no pixel format for these sample counts";
    if (std::string Refusal = VLRawRowAlignRefusal(P); !Refusal.empty()) return Refusal;
    if (!VLImageSizeAllowed(P.Width, P.Height)) return VLImageSizeRefusal(P.Width, P.Height);
    // A header that ends exactly at the end of the data passes here; the pixel data check then has
    // 0 bytes to work with.
    if (P.BMPRAW_HeaderSize > Avail)
        return "header of " + std::to_string(P.BMPRAW_HeaderSize) + " bytes runs past the end of the data";
    // With 1000 bytes left and a header of 54, 946 remain: a data size of 946 passes and 947 is
    // refused. A negative header size counts as 0, since subtracting it would make more data seem
    // available than there is.
    if (VLRawDataSize(P.Width, P.Height, Format, P) > Avail - std::max(0, P.BMPRAW_HeaderSize))
        return "pixel data beyond the data";
    return std::string();
}

// The bitmap takes the size and pixel format Params asks for, after the data were found to hold
// it; then the pixels are read.
void ReadBMPRAW(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, std::unique_ptr<TVLMask>&) {
    const TVLPixelFormat Format = VLRawPixelFormat(P.BitsPerSample, P.SamplesPerPixel);
    // Avail counts from the stream's current position, so a picture may start in the middle of a
    // stream. A refusal returns before Allocate and leaves the bitmap with its old size and
    // pixels.
    if (const std::string Refusal = BMPRAWRefusal(P, Format, S.Size() - S.Position()); !Refusal.empty())
        return Pr.Abort(Refusal);
    B.Allocate(P.Width, P.Height, Format);
    VLRealRAWReadStream(S, B, P, Pr);
}
void WriteBMPRAW(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
    VLRealRAWWriteStream(S, B, P, Pr);
}

}  // namespace

// The true in the rule makes ReadAndPublish run CheckDPI after the codec, and AdjustDPI as well
// when AutoAdjustDPI is on.
void TVelbrinIO::LoadFromFilePXM(const std::string& FileName) {
    LoadEntry(&TVelbrinIO::LoadFromFilePXM, FileName, Rule(VLFileTypePXM, true), ReadPXM);
}

void TVelbrinIO::LoadFromStreamPXM(plat::TStream& Stream) {
    LoadEntry(&TVelbrinIO::LoadFromStreamPXM, Stream, Rule(VLFileTypePXM, true), ReadPXM);
}

// A file keeps 48-bit pictures at 16 bits a sample; a stream takes them at 8.
void TVelbrinIO::SaveToFilePXM(const std::string& FileName) {
    SaveEntry(&TVelbrinIO::SaveToFilePXM, FileName, TVLSaveRule{TVLSaveConversion::To24OrBWOr48, false}, WritePXM);
}

// A vl48RGB picture is turned into vl24RGB in the component's own bitmap before the writer runs,
// so the picture stays at 24 bits afterwards.
void TVelbrinIO::SaveToStreamPXM(plat::TStream& Stream) {
    SaveEntry(&TVelbrinIO::SaveToStreamPXM, Stream, TVLSaveRule{TVLSaveConversion::To24OrBW, false}, WritePXM);
}

void TVelbrinIO::LoadFromFileWBMP(const std::string& FileName) {
    LoadEntry(&TVelbrinIO::LoadFromFileWBMP, FileName, Rule(VLFileTypeWBMP, true), ReadWBMP);
}

void TVelbrinIO::LoadFromStreamWBMP(plat::TStream& Stream) {
    LoadEntry(&TVelbrinIO::LoadFromStreamWBMP, Stream, Rule(VLFileTypeWBMP, true), ReadWBMP);
}

// The conversion does not reduce colour to black and white: a vl24RGB picture reaches
// WBMPWriteStream as vl24RGB.
void TVelbrinIO::SaveToFileWBMP(const std::string& FileName) {
    SaveEntry(&TVelbrinIO::SaveToFileWBMP, FileName, TVLSaveRule{TVLSaveConversion::To24OrBW, false}, WriteWBMP);
}

void TVelbrinIO::SaveToStreamWBMP(plat::TStream& Stream) {
    SaveEntry(&TVelbrinIO::SaveToStreamWBMP, Stream, TVLSaveRule{TVLSaveConversion::To24OrBW, false}, WriteWBMP);
}

// Width, height, sample layout and header size have to be in the params before the call. With an
// I/O thread they are read when the codec runs, so they must not change until the load has
// finished.
void TVelbrinIO::LoadFromStreamBMPRAW(plat::TStream& Stream) {
    LoadEntry(&TVelbrinIO::LoadFromStreamBMPRAW, Stream, Rule(VLFileTypeBMPRAW, false), ReadBMPRAW);
}

void TVelbrinIO::LoadFromFileBMPRAW(const std::string& FileName) {
    // An empty name returns before the sequence starts: no abort reason is reset and no finish is
    // reported.
    if (FileName.empty()) return;
    if (HandOff(&TVelbrinIO::LoadFromFileBMPRAW, FileName)) return;
    // The rule is built after the hand-off because the I/O thread enters this method again and
    // builds its own.
    TVLLoadRule r = Rule(VLFileTypeBMPRAW, false);
    r.OpensFileAfterSetup = false;  // opened before the stream worker runs
    RunLoad(r, &FileName, nullptr, ReadBMPRAW);
}

// With no conversion the writer gets the bitmap in whatever pixel format it has, so a later load
// needs params that match that format.
void TVelbrinIO::SaveToStreamBMPRAW(plat::TStream& Stream) {
    SaveEntry(&TVelbrinIO::SaveToStreamBMPRAW, Stream, TVLSaveRule{TVLSaveConversion::None, false}, WriteBMPRAW);
}

void TVelbrinIO::SaveToFileBMPRAW(const std::string& FileName) {
    if (FileName.empty()) return;
    if (HandOff(&TVelbrinIO::SaveToFileBMPRAW, FileName)) return;
    RunSave(TVLSaveRule{TVLSaveConversion::None, false}, &FileName, nullptr, WriteBMPRAW);
}

TVLFormatDescriptor VLPXMFormat() {
    TVLFormatDescriptor d = VLFormatRow(VLFileTypePXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", true,
                                        true, {}, "pxm;pbm;pgm;ppm", {{150, 0, &TryPXM}});
    // The row above lists the four extensions together, while saving offers one filter for each.
    d.SaveDialogFilters = {{"Portable PixMap (PXM)", "*.pxm"},
                           {"Portable PixMap (PPM)", "*.ppm"},
                           {"Portable GreyMap (PGM)", "*.pgm"},
                           {"Portable Bitmap (PBM)", "*.pbm"}};
    d.SaveDialogRank = 80;
    VLSetEntryPoints<&TVelbrinIO::LoadFromFilePXM, &TVelbrinIO::LoadFromStreamPXM, &TVelbrinIO::SaveToFilePXM,
                     &TVelbrinIO::SaveToStreamPXM>(d.EntryPoints);
    // Uses the same reader as the load, but with Preview on and without the publishing steps of
    // ReadAndPublish.
    d.EntryPoints.ReadParams = [](TVelbrinIO& IO, TVLBitmap& Bitmap, plat::TStream& Stream, TProgressRec& Progress) {
        PXMReadStream(Stream, Bitmap, IO.Params(), Progress, /*Preview=*/true);
    };
    return d;
}

TVLFormatDescriptor VLWBMPFormat() {
    TVLFormatDescriptor d = VLFormatRow(VLFileTypeWBMP, "Wireless Bitmap", "WBMP", true, true, {}, "wbmp");
    // WBMP has no signature: a stream is read as WBMP only when the caller names the type.
    d.StreamLoad = TVLStreamLoad::OnlyByType;
    VLSetEntryPoints<&TVelbrinIO::LoadFromFileWBMP, &TVelbrinIO::LoadFromStreamWBMP, &TVelbrinIO::SaveToFileWBMP,
                     &TVelbrinIO::SaveToStreamWBMP>(d.EntryPoints);
    // Preview comes before the progress record in the WBMP reader and after it in the PXM reader.
    d.EntryPoints.ReadParams = [](TVelbrinIO& IO, TVLBitmap& Bitmap, plat::TStream& Stream, TProgressRec& Progress) {
        WBMPReadStream(Stream, Bitmap, IO.Params(), /*Preview=*/true, Progress);
    };
    return d;
}

}  // namespace velbrin
