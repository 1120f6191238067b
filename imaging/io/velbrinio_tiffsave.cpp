// The I/O component's TIFF saving entry points: a new single-page TIFF written to a file or a
// stream, and a page inserted into an existing TIFF file or stream. Files are never left half
// written: the new content goes to a temporary file in the same folder that replaces the file
// only once it is complete.
#include <cstdint>
#include <limits>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/tiff/tiffwrite.h"
#include "platform/rtl/safefile.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// Thrown inside a file replacement when the writer failed or was stopped, so that the original
// file stays as it was; caught by the entry point, never passed on.
struct TTIFFWriteAbandoned {};


// Writes the whole of Data (from its beginning) at Stream's position; false on a short write.
bool CopyAll(plat::TStream& Stream, plat::TStream& Data) {
    const int64_t Size = Data.Size();
    if (Size <= 0) return true;
    Data.SetPosition(0);
    return Stream.CopyFrom(Data, Size) == Size;
}

}  // namespace

void TVelbrinIO::SaveToFileTIFF(const std::string& FileName) {
    if (HandOff(&TVelbrinIO::SaveToFileTIFF, FileName)) return;
    TProgressRec Progress;
    AbortRequested = true;
    Progress.AbortFlag = &AbortRequested;
    if (!MakeConsistentBitmap({})) {
        DoFinishWork();
        return;
    }
    bool Written = false;
    try {
        plat::SafeReplaceFile(FileName, [&](plat::TStream& File) {
            AbortRequested = false;
            Progress.ProgressEvent = InternalProgress;
            Progress.Sender = this;
            if (TIFFWriteStream(File, false, GetVLBitmap(), *FParams, Progress) == 0 || AbortRequested)
                throw TTIFFWriteAbandoned();
        });
        Written = true;
    } catch (const TTIFFWriteAbandoned&) {
        AbortRequested = true;
    } catch (...) {
        AbortRequested = true;
        DoFinishWork();
        throw;
    }
    if (Written) FParams->FileName = FileName;
    DoFinishWork();
}

void TVelbrinIO::SaveToStreamTIFF(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::SaveToStreamTIFF, Stream)) return;
    TProgressRec Progress;
    AbortRequested = false;
    Progress.AbortFlag = &AbortRequested;
    if (!MakeConsistentBitmap({})) {
        AbortRequested = true;
        DoFinishWork();
        return;
    }
    try {
        Progress.ProgressEvent = InternalProgress;
        Progress.Sender = this;
        // Written apart first: its offsets then count from its own first byte, as the TIFF loads
        // read them, and a failed write leaves nothing in the caller's stream.
        plat::TMemoryStream Data;
        const int32_t Pages = TIFFWriteStream(Data, false, GetVLBitmap(), *FParams, Progress);
        const int64_t Size = Data.Size();
        if (Pages == 0 || AbortRequested || (StreamHeaders() && Size > std::numeric_limits<int32_t>::max())) {
            AbortRequested = true;
        } else {
            bool Complete = true;
            if (StreamHeaders()) {
                uint8_t Header[VLStreamHeaderSize] = {'T', 'I', 'F', 'F', 0, 0, 0, 0};
                const uint32_t Length = static_cast<uint32_t>(Size);
                for (int i = 0; i < 4; ++i) Header[8 + i] = static_cast<uint8_t>(Length >> (8 * i));
                Complete = Stream.Write(Header, VLStreamHeaderSize) == VLStreamHeaderSize;
            }
            if (!Complete || !CopyAll(Stream, Data)) AbortRequested = true;
        }
    } catch (...) {
        AbortRequested = true;
        DoFinishWork();
        throw;
    }
    DoFinishWork();
}

int32_t TVelbrinIO::InsertToFileTIFF(const std::string& FileName) {
    if (HandOff(&TVelbrinIO::InsertToFileTIFF, FileName)) return -1;
    TProgressRec Progress;
    AbortRequested = true;
    Progress.AbortFlag = &AbortRequested;
    if (!MakeConsistentBitmap({})) {
        DoFinishWork();
        return 0;
    }
    int32_t Pages = 0;
    try {
        // Opened for writing too: a file the user may not change is refused, not replaced.
        plat::TFileStream Original(FileName, plat::fmOpenReadWrite);
        // The page goes into a copy, which replaces the file once the insertion is complete.
        plat::SafeReplaceFile(FileName, [&](plat::TStream& Copy) {
            if (!CopyAll(Copy, Original)) throw plat::EWriteError(plat::SWriteError);
            Copy.SetPosition(0);
            AbortRequested = false;
            Progress.ProgressEvent = InternalProgress;
            Progress.Sender = this;
            Pages = TIFFWriteStream(Copy, true, GetVLBitmap(), *FParams, Progress);
            if (Pages == 0 || AbortRequested) throw TTIFFWriteAbandoned();
        });
    } catch (const TTIFFWriteAbandoned&) {
        AbortRequested = true;
        Pages = 0;
    } catch (...) {
        AbortRequested = true;
        DoFinishWork();
        throw;
    }
    DoFinishWork();
    return Pages;
}

int32_t TVelbrinIO::InsertToStreamTIFF(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::InsertToStreamTIFF, Stream)) return -1;
    TProgressRec Progress;
    AbortRequested = true;
    Progress.AbortFlag = &AbortRequested;
    if (!MakeConsistentBitmap({})) {
        DoFinishWork();
        return 0;
    }
    int32_t Pages = 0;
    try {
        Stream.SetPosition(0);
        AbortRequested = false;
        Progress.ProgressEvent = InternalProgress;
        Progress.Sender = this;
        Pages = TIFFWriteStream(Stream, true, GetVLBitmap(), *FParams, Progress);
        if (AbortRequested) Pages = 0;
        if (Pages == 0) AbortRequested = true;
    } catch (...) {
        AbortRequested = true;
        DoFinishWork();
        throw;
    }
    DoFinishWork();
    return Pages;
}

}  // namespace velbrin
