// The I/O component's JPEG saving entry points and the injection of edited EXIF and IPTC data into
// JPEG files without re-encoding them. Files are always replaced through a temporary file, so a
// failure never leaves a user's picture half written.
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/bufferedstreams.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/jpeg/jpegfilt.h"
#include "imaging/metadata/jpeg/jpeginject.h"
#include "imaging/metadata/jpeg/jpegwrite.h"
#include "imaging/metadata/vlexif.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vlmarkerlist.h"
#include "imaging/metadata/vlxmp.h"
#include "platform/rtl/safefile.h"
#include "platform/rtl/streams.h"

namespace velbrin {

namespace {

constexpr uint8_t MarkerAPP1 = 0xE1;
constexpr uint8_t MarkerAPP13 = 0xED;

// Raised inside a file replacement to cancel it when the writer stopped without an exception.
struct TWriteStopped {};

uint16_t SegmentLength(size_t Length) {
    if (Length > VLJPEG_MAX_SEGMENT_PAYLOAD)
        throw EVLJpegException("Metadata block too large for a JPEG segment");
    return static_cast<uint16_t>(Length);
}

// Index of the first APP1 segment whose payload passes Test, -1 when none.
template <typename TTest>
int32_t FindAPP1(const TVLMarkerList& List, TTest Test) {
    for (int32_t i = 0; i < List.GetCount(); ++i)
        if (List.GetMarkerType(i) == MarkerAPP1 && Test(List.GetMarkerData(i), List.GetMarkerLength(i))) return i;
    return -1;
}

// Brings the kept segments up to date with the edited IPTC, EXIF and XMP fields (in that order).
// Blocks too large for one segment raise before the list changes for them.
void RefreshMarkerList(TIOParamsVals& Params) {
    TVLMarkerList& List = *Params.JPEG_MarkerList;
    TVLIPTCInfoList& IPTC = *Params.IPTC_Info;
    if (IPTC.Modified || (IPTC.GetCount() > 0 && List.GetCount() == 0)) {
        std::unique_ptr<uint8_t[]> Buffer;
        int32_t Length = 0;
        IPTC.SaveToStandardBuffer(Buffer, Length, true);
        const int32_t Index = List.IndexOf(MarkerAPP13);
        if (Length > 0 && Buffer) {
            const uint16_t Size = SegmentLength(size_t(Length));
            if (Index >= 0)
                List.SetMarker(Index, MarkerAPP13, Buffer.get(), Size);
            else
                List.AddMarker(MarkerAPP13, Buffer.get(), Size);
        } else if (Index >= 0) {
            List.DeleteMarker(Index);
        }
    }
    if (Params.EXIF_HasEXIF) {
        std::unique_ptr<uint8_t[]> Buffer;
        int32_t Length = 0;
        SaveEXIFToStandardBuffer(Params, Buffer, Length);
        // An empty answer means the block could not be built: saving would drop the EXIF data.
        if (Length <= 0 || !Buffer) throw EVLJpegException("The EXIF block could not be built");
        const uint16_t Size = SegmentLength(size_t(Length));
        const int32_t Old = FindAPP1(List, [](const uint8_t* Data, uint16_t L) {
            return Data && L >= 6 && CheckEXIFFromStandardBuffer(Data, L);
        });
        if (Old >= 0) List.DeleteMarker(Old);
        List.AddMarker(MarkerAPP1, Buffer.get(), Size);
    }
    if (!Params.XMP_Info.empty()) {
        std::vector<uint8_t> Buffer;
        VLSaveXMPToJpegTag(Params, Buffer);
        const uint16_t Size = SegmentLength(Buffer.size());
        const int32_t Old = FindAPP1(List, [](const uint8_t* Data, uint16_t L) {
            return Data && VLFindXMPFromJpegTag(Data, L) != nullptr;
        });
        if (Old >= 0) List.DeleteMarker(Old);
        List.AddMarker(MarkerAPP1, Buffer.data(), Size);
    }
}

void ToJpegInput(TVLBitmap& Bitmap) {
    const TVLPixelFormat Format = Bitmap.PixelFormat();
    if (Format != vl24RGB && Format != vl1g) Bitmap.ConvertToPixelFormat(vl24RGB);
}

void WriteHeader(plat::TStream& Stream, int64_t At, int64_t Length) {
    uint8_t Bytes[VLStreamHeaderSize] = {'J', 'F', 'I', 'F', 0, 0, 0, 0};
    const uint32_t L = static_cast<uint32_t>(static_cast<int32_t>(Length));
    for (int i = 0; i < 4; ++i) Bytes[8 + i] = static_cast<uint8_t>(L >> (8 * i));
    Stream.SetPosition(At);
    Stream.WriteBuffer(Bytes, VLStreamHeaderSize);
}


}  // namespace

// --- saving --------------------------------------------------------------------------------------

void TVelbrinIO::SaveToFileJpeg(const std::string& FileName) {
    if (HandOff(&TVelbrinIO::SaveToFileJpeg, FileName)) return;
    TProgressRec Progress;
    AbortRequested = true;
    Progress.AbortFlag = &AbortRequested;
    if (!MakeConsistentBitmap({})) {
        DoFinishWork();
        return;
    }
    try {
        TVLBitmap& Bitmap = *GetVLBitmap();
        ToJpegInput(Bitmap);
        RefreshMarkerList(*FParams);
        plat::SafeReplaceFile(FileName, [&](plat::TStream& File) {
            AbortRequested = false;
            Progress.ProgressEvent = InternalProgress;
            Progress.Sender = this;
            WriteJPegStream(File, Bitmap, *FParams, Progress);
            // A writer that stopped (abort, short write, empty bitmap) must not replace the file.
            if (AbortRequested) throw TWriteStopped();
        });
        FParams->FileName = FileName;
    } catch (const TWriteStopped&) {
        AbortRequested = true;
    } catch (...) {
        AbortRequested = true;
        DoFinishWork();
        throw;
    }
    DoFinishWork();
}

void TVelbrinIO::SaveToStreamJpeg(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::SaveToStreamJpeg, Stream)) return;
    TProgressRec Progress;
    AbortRequested = false;
    Progress.AbortFlag = &AbortRequested;
    if (!MakeConsistentBitmap({})) {
        AbortRequested = true;   // nothing was written
        DoFinishWork();
        return;
    }
    try {
        TVLBitmap& Bitmap = *GetVLBitmap();
        ToJpegInput(Bitmap);
        // The list is refreshed first so that a block that does not fit writes nothing at all.
        RefreshMarkerList(*FParams);
        const bool Header = StreamHeaders();
        const int64_t HeaderAt = Stream.Position();
        if (Header) {
            const uint8_t Placeholder[VLStreamHeaderSize] = {};
            Stream.WriteBuffer(Placeholder, VLStreamHeaderSize);
        }
        Progress.ProgressEvent = InternalProgress;
        Progress.Sender = this;
        WriteJPegStream(Stream, Bitmap, *FParams, Progress);
        if (Header) {
            const int64_t End = Stream.Position();
            WriteHeader(Stream, HeaderAt, End - HeaderAt - VLStreamHeaderSize);
            Stream.SetPosition(End);
        }
    } catch (...) {
        AbortRequested = true;
        DoFinishWork();
        throw;
    }
    DoFinishWork();
}

// --- injection -----------------------------------------------------------------------------------

bool TVelbrinIO::InjectJpegEXIFStream(plat::TStream& Source, plat::TStream& Dest) {
    AbortRequested = false;
    TProgressRec Progress;
    Progress.AbortFlag = &AbortRequested;
    return VLJpegInjectEXIF(Source, Dest, *FParams, Progress);
}

bool TVelbrinIO::InjectJpegIPTCStream(plat::TStream& Source, plat::TStream& Dest) {
    AbortRequested = false;
    TProgressRec Progress;
    Progress.AbortFlag = &AbortRequested;
    return VLJpegInjectIPTC(Source, Dest, *FParams->IPTC_Info, Progress);
}

namespace {

// Raised inside a file replacement when the injection declines the file or is stopped.
struct TInjectDeclined {};

constexpr int32_t kInjectBuffer = 65536;

// Lets Inject copy FileName with new metadata straight into the temporary file that then replaces
// it, both through buffers, so that no copy of the picture is held in memory. When Inject answers
// false or a stop was requested, the file stays as it is and the answer is false. Raises when the
// file cannot be read or replaced (the file is then untouched).
template <typename TInject>
bool InjectFile(const std::string& FileName, const std::atomic<bool>& Aborted, TInject Inject) {
    plat::TFileStream File(FileName, plat::fmOpenRead);
    TVLBufferedReadStream Source(File, kInjectBuffer);
    try {
        plat::SafeReplaceFile(FileName, [&](plat::TStream& Temporary) {
            TVLBufferedWriteStream Dest(Temporary, kInjectBuffer);
            if (!Inject(Source, Dest) || Aborted) throw TInjectDeclined();
            if (!Dest.FlushData()) throw plat::EWriteError(plat::SWriteError);
        });
    } catch (const TInjectDeclined&) {
        return false;
    }
    return true;
}

// The sequence of both injections into a file: progress reported by the component, the file
// replaced through InjectFile, DoFinishWork however it ends.
template <typename TInject>
bool InjectIntoFile(TVelbrinIO& IO, const std::string& FileName, TInject Inject) {
    IO.AbortRequested = false;
    TProgressRec Progress;
    Progress.ProgressEvent = IO.InternalProgress;
    Progress.Sender = &IO;
    Progress.AbortFlag = &IO.AbortRequested;
    bool Result = false;
    try {
        Result = InjectFile(FileName, IO.AbortRequested,
                            [&](plat::TStream& Source, plat::TStream& Dest) { return Inject(Source, Dest, Progress); });
    } catch (...) {
        IO.DoFinishWork();
        throw;
    }
    IO.DoFinishWork();
    return Result;
}

}  // namespace

bool TVelbrinIO::InjectJpegEXIF(const std::string& FileName) {
    return InjectIntoFile(*this, FileName, [this](plat::TStream& Source, plat::TStream& Dest, TProgressRec& Progress) {
        return VLJpegInjectEXIF(Source, Dest, *FParams, Progress);
    });
}

bool TVelbrinIO::InjectJpegIPTC(const std::string& FileName) {
    return InjectIntoFile(*this, FileName, [this](plat::TStream& Source, plat::TStream& Dest, TProgressRec& Progress) {
        return VLJpegInjectIPTC(Source, Dest, *FParams->IPTC_Info, Progress);
    });
}

}  // namespace velbrin
