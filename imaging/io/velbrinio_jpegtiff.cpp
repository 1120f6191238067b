// The I/O component's JPEG and TIFF reading entry points, the 12-byte stream header, the JPEG
// quality estimate and the square-pixel adjustment of the working bitmap.
#include <algorithm>
#include <array>
#include <functional>
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlresample.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/avi/aviframesource.h"
#include "imaging/formats/flv/flvfile.h"
#include "imaging/formats/media/framesource.h"
#include "imaging/formats/mp4/mp4file.h"
#include "imaging/io/tiffpagefiles.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vladjustdpi.h"
#include "imaging/io/vlformatdetect.h"
#include "imaging/io/vlpagewriters.h"
#include "imaging/metadata/jpeg/jpegfilt.h"
#include "imaging/metadata/jpeg/jpegsegments.h"
#include "imaging/metadata/jpeg/jpegtrailer.h"
#include "imaging/metadata/tiff/tiffdetect.h"
#include "imaging/metadata/tiff/tiffread.h"
#include "imaging/metadata/tiff/tiffwrite.h"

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

std::array<uint8_t, VLStreamHeaderSize> VLStreamHeaderBytes(const char* Tag, int64_t Length) {
    std::array<uint8_t, VLStreamHeaderSize> Bytes{};
    for (int i = 0; i < 4 && Tag[i] != '\0'; ++i) Bytes[size_t(i)] = static_cast<uint8_t>(Tag[i]);
    const auto L = static_cast<uint32_t>(Length);
    for (int i = 0; i < 4; ++i) Bytes[size_t{8} + i] = static_cast<uint8_t>(L >> (8 * i));
    return Bytes;
}

void VLWriteAnnouncedImage(plat::TStream& Stream, const char* Tag, bool AnnounceStopped, TProgressRec& Progress,
                           const std::function<void()>& Write) {
    if (Tag == nullptr) {
        Write();
        return;
    }
    const int64_t At = Stream.Position();
    const std::array<uint8_t, VLStreamHeaderSize> Placeholder{};
    Stream.WriteBuffer(Placeholder.data(), VLStreamHeaderSize);
    Write();
    if (Progress.Aborted() && !AnnounceStopped) return;
    const int64_t End = Stream.Position();
    const std::array<uint8_t, VLStreamHeaderSize> Header = VLStreamHeaderBytes(Tag, End - At - VLStreamHeaderSize);
    Stream.SetPosition(At);
    Stream.WriteBuffer(Header.data(), VLStreamHeaderSize);
    Stream.SetPosition(End);
}

namespace {

// An image a 12-byte stream header may announce: the header is read before the codec runs, and
// the stream is left just behind the announced image after it.
struct TAnnouncedImage {
    bool Found = false;
    int64_t DataStart = 0;
    int32_t Length = 0;

    // Reads a header at the stream's position; true when it is tagged Tag. Otherwise the position
    // is where the read stopped.
    bool Read(plat::TStream& Stream, const char* Tag) {
        TStreamJpegHeader Header;
        Found = VLReadStreamHeader(Stream, Header) && VLStreamHeaderTag(Header) == Tag;
        DataStart = Stream.Position();
        Length = Header.Length;
        return Found;
    }

    // Behind the announced image; a negative length, or one past the end of the stream, leaves
    // it at the end of what is there. Nothing without a header.
    void SeekBehind(plat::TStream& Stream) const {
        if (!Found) return;
        const int64_t Size = Stream.Size();
        const int64_t Target = Length < 0 ? Size : DataStart + Length;
        Stream.SetPosition(std::min(Target, Size));
    }
};

// The IPTC datasets of a trailer after the picture of the JPEG stream that starts at Start, when its
// header holds none (VLLoadJpegTrailerIPTC); the stream's position is kept.
void LoadTrailerIPTC(plat::TStream& Stream, int64_t Start, TIOParamsVals& Params) {
    if (Params.IPTC_Info->GetCount() > 0) return;
    const int64_t After = Stream.Position();
    Stream.SetPosition(Start);
    VLLoadJpegTrailerIPTC(Stream, Params);
    Stream.SetPosition(After);
}

void ReadJpegImage(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                   std::unique_ptr<TVLMask>&) {
    const int64_t Start = Stream.Position();
    ReadJPegStream(Stream, /*TablesStream=*/nullptr, Bitmap, Params, Progress, /*Preview=*/false,
                   /*KeepYCbCr=*/false, /*ReadMetadata=*/true, /*InvertCMYK=*/false, /*FreeICCTransform=*/true,
                   /*ReadICC=*/true, /*LineCount=*/-1);
    LoadTrailerIPTC(Stream, Start, Params);
}

// JPEG and TIFF loads set the abort flag when there is no working bitmap to load into.
TVLLoadRule JpegTIFFLoadRule(int32_t FileType) {
    TVLLoadRule Rule;
    Rule.FileType = FileType;
    Rule.NoBitmapAborts = true;
    return Rule;
}

}  // namespace

// --- JPEG ----------------------------------------------------------------------------------------

void TVelbrinIO::LoadFromFileJpeg(const std::string& FileName) {
    LoadEntry(&TVelbrinIO::LoadFromFileJpeg, FileName, JpegTIFFLoadRule(VLFileTypeJPEG), ReadJpegImage);
}

void TVelbrinIO::LoadFromStreamJpeg(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::LoadFromStreamJpeg, Stream)) return;
    TAnnouncedImage Announced;
    TVLLoadRule Rule = JpegTIFFLoadRule(VLFileTypeJPEG);
    Rule.BeforeRead = [&Announced](plat::TStream& S) {
        const int64_t Start = S.Position();
        if (!Announced.Read(S, "JFIF")) S.SetPosition(Start);  // the header is optional
        return true;
    };
    RunLoad(Rule, nullptr, &Stream,
            [&Announced](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr,
                         std::unique_ptr<TVLMask>& Alpha) {
                ReadJpegImage(S, B, P, Pr, Alpha);
                Announced.SeekBehind(S);
            });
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
    int32_t Pages = 0;
    TAnnouncedImage Announced;
    TVLLoadRule Rule = JpegTIFFLoadRule(VLFileTypeTIFF);
    if (WithHeader) Rule.BeforeRead = [&Announced](plat::TStream& S) { return Announced.Read(S, "TIFF"); };
    RunLoad(Rule, nullptr, &Stream,
            [&](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, std::unique_ptr<TVLMask>& Alpha) {
                // Offsets count from the TIFF's own start, also behind a stream header.
                TIFFReadStream(&B, S, Pages, &P, Pr, /*Preview=*/false, Alpha, /*TranslateBase=*/true,
                               /*IgnoreAlpha=*/false, /*IsExifThumb=*/false);
                Announced.SeekBehind(S);
            });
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
        AbortRequested = true;  // stays set when the file cannot be opened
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

// A JPEG stream that starts past the file's first byte, in a file whose head is a video container's,
// is the video's first frame (motion JPEG in an MP4 or QuickTime file that keeps its data box
// first), not a JPEG file with bytes before it.
bool ProbeJpegData(plat::TStream& Stream) {
    const int64_t Start = Stream.Position();
    const int64_t Found = JpegTryStream(Stream);
    if (Found <= Start) return Found == Start;
    uint8_t Head[VLFrameSourceHeadSize] = {};
    const int64_t Got = std::max<int64_t>(Stream.Read(Head, int64_t(sizeof Head)), 0);
    Stream.SetPosition(Start);
    return !VLIsMP4Head(Head, size_t(Got)) && !VLIsAVIHead(Head, size_t(Got)) && !VLIsFLVHead(Head, size_t(Got));
}

// A TIFF structure that is not a camera-raw file, or a BigTIFF one, which the reader refuses with
// its reason.
bool ProbePlainTIFF(plat::TStream& Stream) {
    const int64_t Pos = Stream.Position();
    if (!IsTIFFStream(Stream)) return IsBigTIFFStream(Stream);
    Stream.SetPosition(Pos);
    return !IsDNGStream(Stream);
}

}  // namespace

namespace {

TVLFrameReader TIFFFrameReader(plat::TStream&) {
    return [](plat::TStream& S, int32_t, TVLBitmap& Bitmap, TIOParamsVals& P, TProgressRec& Pr, int32_t& Count) {
        std::unique_ptr<TVLMask> Alpha;
        TIFFReadStream(&Bitmap, S, Count, &P, Pr, /*Preview=*/false, Alpha, /*TranslateBase=*/true,
                       /*IgnoreAlpha=*/false, /*IsExifThumb=*/false);
        if (Alpha && !Pr.Aborted()) Bitmap.GetAlphaChannel()->CopyFromTVLMask(Alpha.get());
    };
}

// The first image starts the file; every later one is appended as a page.
class TTIFFPageWriter : public TVLBuiltApartPageWriter {
public:
    using TVLBuiltApartPageWriter::TVLBuiltApartPageWriter;
    void AddPage(TVLBitmap& Bitmap, TIOParamsVals& Params, int32_t Index, TProgressRec& Progress) override {
        Params.SetImageIndex(Index);
        VLPageToBilevelOrRGB(Bitmap);
        if (TIFFWriteStream(Data(), Index > 0, &Bitmap, Params, Progress) == 0)
            Progress.Abort("page " + std::to_string(Index) + " could not be written");
    }
};

}  // namespace

TVLFormatDescriptor VLJpegFormat() {
    TVLFormatDescriptor d =
        VLFormatRow(VLFileTypeJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", true, true, {ppJPEG}, "jpg;jpeg;jpe;jif",
                    {{10, 13, &VLProbeJFIFStreamHeader}, {160, 0, &ProbeJpegData}});
    d.SaveDialogFilters = {{"JPEG Bitmap (JPG)", "*.jpg"}};
    d.SaveDialogRank = 10;
    VLSetEntryPoints<&TVelbrinIO::LoadFromFileJpeg, &TVelbrinIO::LoadFromStreamJpeg, &TVelbrinIO::SaveToFileJpeg,
                     &TVelbrinIO::SaveToStreamJpeg>(d.EntryPoints);
    d.EntryPoints.ReadParams = [](TVelbrinIO& IO, TVLBitmap& Bitmap, plat::TStream& Stream, TProgressRec& Progress) {
        const int64_t Start = Stream.Position();
        ReadJPegStream(Stream, /*TablesStream=*/nullptr, Bitmap, IO.Params(), Progress, /*Preview=*/true,
                       /*KeepYCbCr=*/false, /*ReadMetadata=*/true, /*InvertCMYK=*/false, /*FreeICCTransform=*/true,
                       /*ReadICC=*/true, /*LineCount=*/-1);
        LoadTrailerIPTC(Stream, Start, IO.Params());
    };
    return d;
}

TVLFormatDescriptor VLTIFFFormat() {
    TVLFormatDescriptor d =
        VLFormatRow(VLFileTypeTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", true, true, {ppTIFF},
                    "tif;tiff;fax;g3f;g3n", {{70, 13, &VLProbeTIFFStreamHeader}, {100, 0, &ProbePlainTIFF}});
    d.MultiFrame = true;
    d.CountFrames = &EnumTIFFIm;
    d.Frames.Reader = &TIFFFrameReader;
    d.Frames.Writer = [](plat::TStream& Stream, TIOParamsVals&, std::atomic<bool>*) -> std::unique_ptr<TVLPageWriter> {
        return std::make_unique<TTIFFPageWriter>(Stream);
    };
    d.Frames.DefaultResolution = true;
    d.Frames.Preview = TVLFramePreview::WhenSeveral;
    d.SaveDialogFilters = {{"TIFF Bitmap (TIF)", "*.tif"}};
    d.SaveDialogRank = 30;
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
