// The I/O component's PCX and DCX entry points, the PCX stream headers, the DCX page operations on
// files, and the PCX and DCX rows of the format list.
#include <algorithm>
#include <cstring>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/pcx/dcx.h"
#include "imaging/formats/pcx/pcx.h"
#include "imaging/io/dcxfiles.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatdetect.h"
#include "imaging/io/vlpagewriters.h"
#include "platform/rtl/safefile.h"

namespace velbrin {

namespace {

// The stream header at the stream's position, which is left behind it: a "PCX2" header gives the
// image's length, the short "PCX" header the rest of the stream. Found is false (and the position
// unchanged) when the bytes are no PCX stream header; the image then runs to the stream's end.
struct TPcxHeader {
    bool Found = false;
    bool Long = false;
    int64_t DataStart = 0;
    int64_t Length = 0;
};
TPcxHeader ReadPcxHeader(plat::TStream& Stream) {
    TPcxHeader H;
    const int64_t Start = Stream.Position();
    uint8_t Tag[4] = {};
    TStreamJpegHeader Long;
    if (Stream.Read(Tag, 4) != 4 || std::memcmp(Tag, "PCX", 3) != 0) {
        Stream.SetPosition(Start);
    } else {
        H.Found = true;
        Stream.SetPosition(Start);
        H.Long = VLReadStreamHeader(Stream, Long) && VLStreamHeaderTag(Long) == "PCX2";
        if (!H.Long) Stream.SetPosition(Start + 4);
    }
    H.DataStart = Stream.Position();
    H.Length = H.Long ? std::max<int64_t>(0, Long.Length) : Stream.Size() - H.DataStart;
    return H;
}

void WritePCX(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
    WritePcxStream(S, B, P, Pr);
}

// A new one-page container: the page goes first whatever DCX_ImageIndex says.
void WriteNewDCX(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
    const int32_t Index = P.DCX_ImageIndex;
    P.DCX_ImageIndex = 0;
    S.SetSize(0);
    VLDCXInsertStream(S, B, P, Pr);
    P.DCX_ImageIndex = Index;
}

const TVLSaveRule kPCXSaveRule{TVLSaveConversion::To24OrBW, false};
const TVLSaveRule kDCXSaveRule{TVLSaveConversion::None, false};

TVLLoadRule DCXLoadRule() {
    TVLLoadRule Rule;
    Rule.FileType = VLFileTypeDCX;
    Rule.OpensFileAfterSetup = false;
    return Rule;
}

// PCX data start with the manufacturer byte 10 and a version of at most 5.
bool ProbePCXSignature(plat::TStream& Stream) {
    uint8_t Head[2];
    return Stream.Read(Head, 2) == 2 && Head[0] == 0x0A && Head[1] <= 5;
}

}  // namespace

// --- PCX -----------------------------------------------------------------------------------------

void TVelbrinIO::SyncLoadFromStreamPCX(plat::TStream& Stream, bool WithHeader) {
    TPcxHeader Header;
    TVLLoadRule Rule;
    Rule.FileType = VLFileTypePCX;
    Rule.NoBitmapAborts = true;
    // A stream header is taken where there is one (PCX data cannot start with "PCX"); with
    // WithHeader one must be there.
    Rule.BeforeRead = [&Header, WithHeader](plat::TStream& S) {
        Header = ReadPcxHeader(S);
        return Header.Found || !WithHeader;
    };
    RunLoad(Rule, nullptr, &Stream,
            [&Header](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, std::unique_ptr<TVLMask>&) {
                ReadPcxStream(S, B, P, Header.Length, Pr, false);
                if (Header.Long) S.SetPosition(std::min(Header.DataStart + Header.Length, S.Size()));
            });
}

void TVelbrinIO::LoadFromStreamPCX(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::LoadFromStreamPCX, Stream)) return;
    SyncLoadFromStreamPCX(Stream, StreamHeaders());
}

void TVelbrinIO::LoadFromFilePCX(const std::string& FileName) {
    if (HandOff(&TVelbrinIO::LoadFromFilePCX, FileName)) return;
    {
        AbortRequested = true;  // stays set when the file cannot be opened
        plat::TFileStream File(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
        SyncLoadFromStreamPCX(File, false);
    }
    FParams->FileName = FileName;
}

void TVelbrinIO::SaveToFilePCX(const std::string& FileName) {
    SaveEntry(&TVelbrinIO::SaveToFilePCX, FileName, kPCXSaveRule, &WritePCX);
}

void TVelbrinIO::SaveToStreamPCX(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::SaveToStreamPCX, Stream)) return;
    const bool Header = StreamHeaders();
    RunSave(kPCXSaveRule, nullptr, &Stream,
            [Header](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
                VLWriteAnnouncedImage(S, Header ? "PCX2" : nullptr, /*AnnounceStopped=*/false, Pr,
                                      [&] { WritePcxStream(S, B, P, Pr); });
            });
}

// --- DCX -----------------------------------------------------------------------------------------

void TVelbrinIO::SyncLoadFromStreamDCX(plat::TStream& Stream) {
    RunLoad(DCXLoadRule(), nullptr, &Stream,
            [](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, std::unique_ptr<TVLMask>&) {
                VLDCXReadStream(S, B, P, Pr, false);
            });
}

void TVelbrinIO::LoadFromFileDCX(const std::string& FileName) {
    if (HandOff(&TVelbrinIO::LoadFromFileDCX, FileName)) return;
    RunLoad(DCXLoadRule(), &FileName, nullptr,
            [](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, std::unique_ptr<TVLMask>&) {
                VLDCXReadStream(S, B, P, Pr, false);
            });
}

void TVelbrinIO::LoadFromStreamDCX(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::LoadFromStreamDCX, Stream)) return;
    SyncLoadFromStreamDCX(Stream);
}

void TVelbrinIO::SyncSaveToStreamDCX(plat::TStream& Stream) {
    RunSave(kDCXSaveRule, nullptr, &Stream,
            [](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
                VLDCXInsertStream(S, B, P, Pr);
            });
}

void TVelbrinIO::SaveToStreamDCX(plat::TStream& Stream) {
    SaveEntry(&TVelbrinIO::SaveToStreamDCX, Stream, kDCXSaveRule, &WriteNewDCX);
}

void TVelbrinIO::SaveToFileDCX(const std::string& FileName) {
    SaveEntry(&TVelbrinIO::SaveToFileDCX, FileName, kDCXSaveRule, &WriteNewDCX);
}

void TVelbrinIO::InsertToFileDCX(const std::string& FileName) {
    if (HandOff(&TVelbrinIO::InsertToFileDCX, FileName)) return;
    // The container is changed in memory and replaces the file only when the page was added.
    plat::TMemoryStream Container;
    {
        AbortRequested = true;
        plat::TFileStream File(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
        Container.LoadFromStream(File);
    }
    RunSave(kDCXSaveRule, nullptr, &Container,
            [&FileName, &Container](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
                VLDCXInsertStream(S, B, P, Pr);
                if (Pr.Aborted()) return;
                plat::SafeReplaceFile(
                    FileName, [&](plat::TStream& Out) { Out.WriteBuffer(Container.Memory(), Container.Size()); });
            });
}

void DeleteDCXIm(const std::string& FileName, int32_t Index) {
    plat::TMemoryStream Container;
    {
        plat::TFileStream File(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
        Container.LoadFromStream(File);
    }
    if (VLDCXCountStream(Container) == 0) return;
    VLDCXDeleteStream(Container, Index);
    plat::SafeReplaceFile(FileName, [&](plat::TStream& Out) { Out.WriteBuffer(Container.Memory(), Container.Size()); });
}

int32_t EnumDCXIm(const std::string& FileName) {
    plat::TFileStream File(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    return VLDCXCountStream(File);
}

// --- format rows ---------------------------------------------------------------------------------

namespace {

// Every page of the container; its pages are counted once, before the first.
TVLFrameReader DCXFrameReader(plat::TStream& Stream) {
    const int32_t Pages = VLDCXCountStream(Stream);
    return [Pages](plat::TStream& S, int32_t, TVLBitmap& Bitmap, TIOParamsVals& P, TProgressRec& Pr, int32_t& Count) {
        Count = Pages;
        VLDCXReadStream(S, Bitmap, P, Pr, /*Preview=*/false);
    };
}

// Every image is inserted as a page at its index, that is after the pages before it.
class TDCXPageWriter : public TVLBuiltApartPageWriter {
public:
    using TVLBuiltApartPageWriter::TVLBuiltApartPageWriter;
    void AddPage(TVLBitmap& Bitmap, TIOParamsVals& Params, int32_t Index, TProgressRec& Progress) override {
        Params.SetImageIndex(Index);
        VLPageToBilevelOrRGB(Bitmap);
        VLDCXInsertStream(Data(), Bitmap, Params, Progress);
    }
};

}  // namespace

TVLFormatDescriptor VLPCXFormat() {
    TVLFormatDescriptor d = VLFormatRow(
        VLFileTypePCX, "PaintBrush", "PCX", true, true, {ppPCX}, "pcx",
        {{30, 13, &VLProbePCX2StreamHeader}, {40, 5, &VLProbePCXShortHeader}, {60, 129, &ProbePCXSignature}});
    d.SaveDialogFilters = {{"PaintBrush (PCX)", "*.pcx"}};
    d.SaveDialogRank = 40;
    VLSetEntryPoints<&TVelbrinIO::LoadFromFilePCX, &TVelbrinIO::LoadFromStreamPCX, &TVelbrinIO::SaveToFilePCX,
                     &TVelbrinIO::SaveToStreamPCX>(d.EntryPoints);
    d.EntryPoints.ReadParams = [](TVelbrinIO& IO, TVLBitmap& Bitmap, plat::TStream& Stream, TProgressRec& Progress) {
        ReadPcxStream(Stream, Bitmap, IO.Params(), ReadPcxHeader(Stream).Length, Progress, /*Preview=*/true);
    };
    return d;
}

TVLFormatDescriptor VLDCXFormat() {
    TVLFormatDescriptor d =
        VLFormatRow(VLFileTypeDCX, "Multipage PCX", "DCX", true, true, {}, "dcx", {{200, 8, &VLDCXTryStream}});
    d.MultiFrame = true;
    d.CountFrames = &EnumDCXIm;
    d.Frames.Reader = &DCXFrameReader;
    d.Frames.Writer = [](plat::TStream& Stream, TIOParamsVals&, std::atomic<bool>*) -> std::unique_ptr<TVLPageWriter> {
        return std::make_unique<TDCXPageWriter>(Stream);
    };
    d.Frames.DefaultResolution = true;
    d.Frames.Preview = TVLFramePreview::Always;
    d.SaveDialogFilters = {{"Multipage PCX (DCX)", "*.dcx"}};
    d.SaveDialogRank = 110;
    VLSetEntryPoints<&TVelbrinIO::LoadFromFileDCX, &TVelbrinIO::LoadFromStreamDCX, &TVelbrinIO::SaveToFileDCX,
                     &TVelbrinIO::SaveToStreamDCX>(d.EntryPoints);
    d.EntryPoints.ReadParams = [](TVelbrinIO& IO, TVLBitmap& Bitmap, plat::TStream& Stream, TProgressRec& Progress) {
        VLDCXReadStream(Stream, Bitmap, IO.Params(), Progress, /*Preview=*/true);
    };
    return d;
}

}  // namespace velbrin
