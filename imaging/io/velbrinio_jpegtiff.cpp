// The I/O component's JPEG and TIFF reading entry points, the 12-byte stream header, the JPEG
// quality estimate and the square-pixel adjustment of the working bitmap.
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlresample.h"
#include "imaging/core/vlview.h"
#include "imaging/io/tiffpagefiles.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vladjustdpi.h"
#include "imaging/io/vlformatdetect.h"
#include "imaging/metadata/jpeg/jpegfilt.h"
#include "imaging/metadata/jpeg/jpegsegments.h"
#include "imaging/metadata/tiff/tiffdetect.h"
#include "imaging/metadata/tiff/tiffread.h"

namespace velbrin {

// --- stream headers ------------------------------------------------------------------------------

bool VLReadStreamHeader(plat::TStream& Stream, TStreamJpegHeader& Header) {
    uint8_t Bytes[VLStreamHeaderSize];
    if (Stream.Read(Bytes, VLStreamHeaderSize) != VLStreamHeaderSize) return false;
    for (int i = 0; i < 5; ++i) Header.Tag[i] = static_cast<char>(Bytes[i]);
    for (int i = 0; i < 3; ++i) Header.Reserved[i] = Bytes[5 + i];
    Header.Length = static_cast<int32_t>(uint32_t(Bytes[8]) | uint32_t(Bytes[9]) << 8 | uint32_t(Bytes[10]) << 16 |
                                         uint32_t(Bytes[11]) << 24);
    return true;
}

std::string VLStreamHeaderTag(const TStreamJpegHeader& Header) {
    size_t Length = 0;
    while (Length < sizeof(Header.Tag) && Header.Tag[Length] != '\0') ++Length;
    return std::string(Header.Tag, Length);
}

namespace {

// Leaves the stream just behind the image a header announced; a negative length, or one past the
// end of the stream, leaves it at the end of what is there.
void SeekBehind(plat::TStream& Stream, int64_t DataStart, int32_t Length) {
    const int64_t Size = Stream.Size();
    int64_t Target = Length < 0 ? Size : DataStart + Length;
    if (Target > Size) Target = Size;
    Stream.SetPosition(Target);
}

}  // namespace

// --- JPEG ----------------------------------------------------------------------------------------

void TVelbrinIO::LoadFromFileJpeg(const std::string& FileName) {
    if (HandOff(&TVelbrinIO::LoadFromFileJpeg, FileName)) return;
    TVLLoadRule Rule;
    Rule.FileType = VLFileTypeJPEG;
    RunLoad(Rule, &FileName, nullptr,
            [](plat::TStream& File, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
               std::unique_ptr<TVLMask>&) {
                ReadJPegStream(File, /*TablesStream=*/nullptr, Bitmap, Params, Progress, /*Preview=*/false,
                               /*KeepYCbCr=*/false, /*ReadMetadata=*/true, /*InvertCMYK=*/false,
                               /*FreeICCTransform=*/true, /*ReadICC=*/true, /*LineCount=*/-1);
            });
}

void TVelbrinIO::LoadFromStreamJpeg(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::LoadFromStreamJpeg, Stream)) return;
    TProgressRec Progress;
    AbortRequested = false;
    Progress.AbortFlag = &AbortRequested;
    if (!MakeConsistentBitmap({})) {
        AbortRequested = true;
        DoFinishWork();
        return;
    }
    FParams->ResetInfo();
    TVLBitmap& Bitmap = *GetVLBitmap();
    try {
        const int64_t Start = Stream.Position();
        TStreamJpegHeader Header;
        const bool HasHeader = VLReadStreamHeader(Stream, Header) && VLStreamHeaderTag(Header) == "JFIF";
        if (!HasHeader) Stream.SetPosition(Start);
        Progress.ProgressEvent = InternalProgress;
        Progress.Sender = this;
        if (Bitmap.GetHasAlphaChannel()) Bitmap.RemoveAlphaChannel(false, 0);
        ReadJPegStream(Stream, /*TablesStream=*/nullptr, Bitmap, *FParams, Progress, /*Preview=*/false,
                       /*KeepYCbCr=*/false, /*ReadMetadata=*/true, /*InvertCMYK=*/false, /*FreeICCTransform=*/true,
                       /*ReadICC=*/true, /*LineCount=*/-1);
        CheckDPI();
        if (HasHeader) SeekBehind(Stream, Start + VLStreamHeaderSize, Header.Length);
        if (AutoAdjustDPI()) AdjustDPI();
        if (TVLView* View = AttachedVelbrin()) View->SetDPI(FParams->DpiX, FParams->DpiY);
        FParams->FileName.clear();
        FParams->FileType = VLFileTypeJPEG;
        Update();
    } catch (...) {
        DoFinishWork();
        throw;
    }
    DoFinishWork();
}

int32_t VLCalcJpegStreamQuality(plat::TStream& Stream) {
    std::unique_ptr<int32_t[]> Qualities;
    const int32_t Count = VLGetJpegQuality(Stream, Qualities);
    if (Count <= 0 || !Qualities) return 0;
    int64_t Sum = 0;
    for (int32_t i = 0; i < Count; ++i) Sum += Qualities[i];
    return static_cast<int32_t>(Sum / Count);
}

int32_t VLCalcJpegFileQuality(const std::string& FileName) {
    plat::TFileStream File(FileName, plat::fmOpenRead);
    return VLCalcJpegStreamQuality(File);
}

// --- TIFF ----------------------------------------------------------------------------------------

int32_t TVelbrinIO::SyncLoadFromStreamTIFF(plat::TStream& Stream, bool WithHeader) {
    TProgressRec Progress;
    AbortRequested = false;
    Progress.AbortFlag = &AbortRequested;
    if (!MakeConsistentBitmap({})) {
        AbortRequested = true;
        DoFinishWork();
        return 0;
    }
    FParams->ResetInfo();
    TStreamJpegHeader Header;
    int64_t DataStart = 0;
    if (WithHeader) {
        if (!VLReadStreamHeader(Stream, Header) || VLStreamHeaderTag(Header) != "TIFF") {
            AbortRequested = true;
            DoFinishWork();
            return 0;
        }
        DataStart = Stream.Position();
    }
    TVLBitmap& Bitmap = *GetVLBitmap();
    int32_t Pages = 0;
    try {
        Progress.ProgressEvent = InternalProgress;
        Progress.Sender = this;
        if (Bitmap.GetHasAlphaChannel()) Bitmap.RemoveAlphaChannel(false, 0);
        std::unique_ptr<TVLMask> Alpha;
        // Offsets count from the TIFF's own start, also behind a stream header.
        TIFFReadStream(&Bitmap, Stream, Pages, FParams.get(), Progress, /*Preview=*/false, Alpha,
                       /*TranslateBase=*/true, /*IgnoreAlpha=*/false, /*IsExifThumb=*/false);
        CheckDPI();
        if (Alpha) Bitmap.GetAlphaChannel()->CopyFromTVLMask(Alpha.get());
        if (AutoAdjustDPI()) AdjustDPI();
        if (WithHeader) SeekBehind(Stream, DataStart, Header.Length);
        if (TVLView* View = AttachedVelbrin()) View->SetDPI(FParams->DpiX, FParams->DpiY);
        FParams->FileName.clear();
        FParams->FileType = VLFileTypeTIFF;
        Update();
    } catch (...) {
        DoFinishWork();
        throw;
    }
    DoFinishWork();
    return Pages;
}

int32_t TVelbrinIO::LoadFromStreamTIFF(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::LoadFromStreamTIFF, Stream)) return -1;
    return SyncLoadFromStreamTIFF(Stream, StreamHeaders());
}

int32_t TVelbrinIO::LoadFromFileTIFF(const std::string& FileName) {
    if (HandOff(&TVelbrinIO::LoadFromFileTIFF, FileName)) return -1;
    int32_t Pages;
    {
        AbortRequested = true;   // stays set when the file cannot be opened
        plat::TFileStream File(FileName, plat::fmOpenRead);
        Pages = SyncLoadFromStreamTIFF(File, false);
    }
    FParams->FileName = FileName;
    return Pages;
}

// --- square pixels -------------------------------------------------------------------------------

void TVelbrinIO::AdjustDPI() {
    if (!MakeConsistentBitmap({})) return;
    TVLBitmap& Bitmap = *GetVLBitmap();
    TIOParamsVals& P = *FParams;
    int32_t W = P.Width, H = P.Height, Dpi = 0;
    if (!VLSquarePixelSize(Bitmap, P.DpiX, P.DpiY, W, H, Dpi)) return;
    P.Width = W;
    P.Height = H;
    P.DpiX = Dpi;
    P.DpiY = Dpi;

    std::unique_ptr<TVLBitmap> SavedAlpha;
    if (Bitmap.GetHasAlphaChannel()) {
        SavedAlpha = std::make_unique<TVLBitmap>();
        SavedAlpha->Assign(Bitmap.GetAlphaChannel());
    }
    std::unique_ptr<TVLBitmap> Square = VLSquarePixelBitmap(Bitmap, W, H, FilteredAdjustDPI());
    Bitmap.Assign(Square.get());
    Square.reset();
    if (SavedAlpha) {
        TVLBitmap* Alpha = Bitmap.GetAlphaChannel();
        Alpha->Allocate(W, H, vl8g);
        _VLBmpStretchEx(*SavedAlpha, *Alpha);
    }
}

// --- descriptors ---------------------------------------------------------------------------------

namespace {

bool ProbeJpegData(plat::TStream& Stream) { return JpegTryStream(Stream) >= 0; }

// A TIFF structure that is not a camera-raw file.
bool ProbePlainTIFF(plat::TStream& Stream) {
    const int64_t Pos = Stream.Position();
    if (!IsTIFFStream(Stream)) return false;
    Stream.SetPosition(Pos);
    return !IsDNGStream(Stream);
}

}  // namespace

TVLFormatDescriptor VLJpegFormat() {
    TVLFormatDescriptor d = VLFormatRow(VLFileTypeJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", true, true, {ppJPEG},
                                        "jpg;jpeg;jpe;jif",
                                        {{10, 13, &VLProbeJFIFStreamHeader}, {160, 0, &ProbeJpegData}});
    VLSetEntryPoints<&TVelbrinIO::LoadFromFileJpeg, &TVelbrinIO::LoadFromStreamJpeg, &TVelbrinIO::SaveToFileJpeg,
                     &TVelbrinIO::SaveToStreamJpeg>(d.EntryPoints);
    d.EntryPoints.ReadParams = [](TVelbrinIO& IO, TVLBitmap& Bitmap, plat::TStream& Stream, TProgressRec& Progress) {
        ReadJPegStream(Stream, /*TablesStream=*/nullptr, Bitmap, IO.Params(), Progress, /*Preview=*/true,
                       /*KeepYCbCr=*/false, /*ReadMetadata=*/true, /*InvertCMYK=*/false, /*FreeICCTransform=*/true,
                       /*ReadICC=*/true, /*LineCount=*/-1);
    };
    return d;
}

TVLFormatDescriptor VLTIFFFormat() {
    TVLFormatDescriptor d = VLFormatRow(VLFileTypeTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", true, true, {ppTIFF},
                                        "tif;tiff;fax;g3f;g3n",
                                        {{70, 13, &VLProbeTIFFStreamHeader}, {100, 0, &ProbePlainTIFF}});
    d.MultiFrame = true;
    d.CountFrames = &EnumTIFFIm;
    VLSetEntryPoints<&TVelbrinIO::LoadFromFileTIFF, &TVelbrinIO::LoadFromStreamTIFF, &TVelbrinIO::SaveToFileTIFF,
                     &TVelbrinIO::SaveToStreamTIFF>(d.EntryPoints);
    d.EntryPoints.ReadParams = [](TVelbrinIO& IO, TVLBitmap& Bitmap, plat::TStream& Stream, TProgressRec& Progress) {
        int32_t Pages = 0;
        std::unique_ptr<TVLMask> Alpha;
        TIFFReadStream(&Bitmap, Stream, Pages, &IO.Params(), Progress, /*Preview=*/true, Alpha,
                       /*TranslateBase=*/true, /*IgnoreAlpha=*/true, /*IsExifThumb=*/false);
    };
    return d;
}

}  // namespace velbrin
