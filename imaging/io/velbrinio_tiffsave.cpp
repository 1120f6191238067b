// The I/O component's TIFF saving entry points: a new single-page TIFF written to a file or a
// stream, and a page inserted into an existing TIFF file or stream. Files are never left half
// written: the new content goes to a temporary file in the same folder that replaces the file
// only once it is complete.
#include <cstdint>
#include <limits>
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/tiff/tiffwrite.h"
#include "platform/rtl/safefile.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// Writes the whole of Data (from its beginning) at Stream's position; false on a short write.
bool CopyAll(plat::TStream& Stream, plat::TStream& Data) {
    const int64_t Size = Data.Size();
    if (Size <= 0) return true;
    Data.SetPosition(0);
    return Stream.CopyFrom(Data, Size) == Size;
}

// The bitmap is written in its own pixel format; a failure of any kind leaves the abort flag set.
TVLSaveRule TIFFSaveRule(TVLSaveFileName FileName = TVLSaveFileName::WhenWritten) {
    TVLSaveRule Rule;
    Rule.Conversion = TVLSaveConversion::None;
    Rule.FailureAborts = true;
    Rule.FileName = FileName;
    return Rule;
}

// Adds the bitmap as a page of the TIFF that starts at the stream's beginning; the page count
// after it, 0 (and the abort flag set) when the page could not be added or the write was stopped.
int32_t InsertPage(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
    Stream.SetPosition(0);
    int32_t Pages = TIFFWriteStream(Stream, true, &Bitmap, Params, Progress);
    if (Progress.Aborted()) Pages = 0;
    if (Pages == 0) Progress.Abort("the page could not be added");
    return Pages;
}

}  // namespace

void TVelbrinIO::SaveToFileTIFF(const std::string& FileName) {
    if (HandOff(&TVelbrinIO::SaveToFileTIFF, FileName)) return;
    RunSave(TIFFSaveRule(), &FileName, nullptr,
            [](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
                if (TIFFWriteStream(S, false, &B, P, Pr) == 0) Pr.Abort("the TIFF page could not be written");
            });
}

void TVelbrinIO::SaveToStreamTIFF(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::SaveToStreamTIFF, Stream)) return;
    const bool Header = StreamHeaders();
    RunSave(TIFFSaveRule(), nullptr, &Stream,
            [Header](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
                // Written apart first: its offsets then count from its own first byte, as the TIFF
                // loads read them, and a failed write leaves nothing in the caller's stream.
                plat::TMemoryStream Data;
                const int32_t Pages = TIFFWriteStream(Data, false, &B, P, Pr);
                const int64_t Size = Data.Size();
                if (Pages == 0 || Pr.Aborted() || (Header && Size > std::numeric_limits<int32_t>::max())) {
                    Pr.Abort(Pages == 0 || Pr.Aborted()
                                 ? std::string("the TIFF writer wrote no page")
                                 : std::string("the TIFF exceeds what a stream header can announce"));
                    return;
                }
                bool Complete = true;
                if (Header) {
                    const auto Bytes = VLStreamHeaderBytes("TIFF", Size);
                    Complete = S.Write(Bytes.data(), VLStreamHeaderSize) == VLStreamHeaderSize;
                }
                if (!Complete || !CopyAll(S, Data)) Pr.Abort("the stream could not be written");
            });
}

int32_t TVelbrinIO::InsertToFileTIFF(const std::string& FileName) {
    if (HandOff(&TVelbrinIO::InsertToFileTIFF, FileName)) return -1;
    TVLSaveRule Rule = TIFFSaveRule(TVLSaveFileName::Never);
    // Opened for writing too: a file the user may not change is refused, not replaced.
    std::unique_ptr<plat::TFileStream> Original;
    Rule.BeforeWrite = [&] { Original = std::make_unique<plat::TFileStream>(FileName, plat::fmOpenReadWrite); };
    // The page goes into a copy, which replaces the file once the insertion is complete.
    int32_t Pages = 0;
    const bool Written = RunSave(Rule, &FileName, nullptr,
                                 [&](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
                                     if (!CopyAll(S, *Original)) throw plat::EWriteError(plat::SWriteError);
                                     Pages = InsertPage(S, B, P, Pr);
                                 });
    return Written ? Pages : 0;
}

int32_t TVelbrinIO::InsertToStreamTIFF(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::InsertToStreamTIFF, Stream)) return -1;
    int32_t Pages = 0;
    RunSave(TIFFSaveRule(TVLSaveFileName::Never), nullptr, &Stream,
            [&Pages](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
                Pages = InsertPage(S, B, P, Pr);
            });
    return Pages;
}

}  // namespace velbrin
