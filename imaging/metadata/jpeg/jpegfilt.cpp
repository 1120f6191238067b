#include "imaging/metadata/jpeg/jpegfilt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <jerror.h>

#include "imaging/core/pixelformat.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlexceptionreason.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlmemory.h"
#include "imaging/metadata/jpeg/jpegmarkers.h"
#include "imaging/metadata/jpeg/jpegsegments.h"
#include "imaging/metadata/vlconvertcolor.h"
#include "imaging/metadata/vlexif.h"
#include "imaging/metadata/vlicc.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vlmarkerlist.h"
#include "imaging/metadata/vlorientation.h"
#include "imaging/metadata/vlxmp.h"

namespace velbrin {

namespace {

// Texts of the library's error codes 0..72, with the places of the message's parameters: %d and
// %u a number, %x a byte in hexadecimal ("0xC9"), %s the message's text parameter.
const std::array<const char*, 73> kJpegErrorTexts = {
    "Bogus message code %d",
    "Sorry, there are legal restrictions on arithmetic coding",
    "ALIGN_TYPE is wrong, please fix",
    "MAX_ALLOC_CHUNK is wrong, please fix",
    "Bogus buffer control mode",
    "Invalid component ID %d in SOS",
    "DCT coefficient out of range",
    "IDCT output block size %d not supported",
    "Bogus Huffman table definition",
    "Bogus input colorspace",
    "Bogus JPEG colorspace",
    "Bogus marker length",
    "Wrong JPEG library version: library is %d, caller expects %d",
    "Sampling factors too large for interleaved scan",
    "Invalid memory pool code %d",
    "Unsupported JPEG data precision %d",
    "Invalid progressive parameters Ss=%d Se=%d Ah=%d Al=%d",
    "Invalid progressive parameters at scan script entry %d",
    "Bogus sampling factors",
    "Invalid scan script at entry %d",
    "Improper call to JPEG library in state %d",
    "JPEG parameter struct mismatch: library thinks size is %u, caller expects %u",
    "Bogus virtual array access",
    "Buffer passed to JPEG library is too small",
    "Suspension not allowed here",
    "CCIR601 sampling not implemented yet",
    "Too many color components: %d, max %d",
    "Unsupported color conversion request",
    "Bogus DAC index %d",
    "Bogus DAC value %x",
    "Bogus DHT index %d",
    "Bogus DQT index %d",
    "Empty JPEG image (DNL not supported)",
    "Read from EMS failed",
    "Write to EMS failed",
    "Didn't expect more than one scan",
    "Input file read error",
    "Output file write error --- out of disk space?",
    "Fractional sampling not implemented yet",
    "Huffman code size table overflow",
    "Missing Huffman code table entry",
    "Maximum supported image dimension is %u pixels",
    "Empty input file",
    "Premature end of input file",
    "Cannot transcode due to multiple use of quantization table %d",
    "Scan script does not transmit all data",
    "Invalid color quantization mode change",
    "Not implemented yet",
    "Requested feature was omitted at compile time",
    "Backing store not supported",
    "Huffman table was not defined",
    "JPEG datastream contains no image",
    "Quantization table was not defined",
    "Not a JPEG file: starts with %x %x",
    "Insufficient memory (case %d)",
    "Cannot quantize more than %d color components",
    "Cannot quantize to fewer than %d colors",
    "Cannot quantize to more than %d colors",
    "Invalid JPEG file structure: two SOF markers",
    "Invalid JPEG file structure: missing SOS marker",
    "Unsupported JPEG process: SOF type %x",
    "Invalid JPEG file structure: two SOI markers",
    "Invalid JPEG file structure: SOS before SOF",
    "Failed to create temporary file %s",
    "Read failed on temporary file",
    "Seek failed on temporary file",
    "Write failed on temporary file --- out of disk space?",
    "Application transferred too few scanlines",
    "Unsupported marker type %x",
    "Virtual array controller messed up",
    "Image too wide for this implementation",
    "Read from XMS failed",
    "Write to XMS failed",
};

constexpr int kTooFewScanlines = 67;
constexpr size_t kStreamBufferSize = 65536;

// --- error manager routines ---

void ErrorExit(j_common_ptr Info) {
    auto* Err = reinterpret_cast<TVLJpegErrorMgr*>(Info->err);
    if (Err->AbortFlag) *Err->AbortFlag = true;
    if (Err->Pub.msg_code == kTooFewScanlines) return;  // the library goes on
    if (Err->JumpArmed) std::longjmp(Err->Jump, 1);
    // Every call into the library runs inside VLJpegGuard; the library cannot go on after an
    // error, so there is nothing sound left to do here.
    std::abort();
}

bool SourceEndedEarly(j_decompress_ptr Info);

// The library's own text of the message the error manager holds, with its parameters.
void LibraryMessageText(const jpeg_error_mgr& Err, char (&Buffer)[JMSG_LENGTH_MAX]) {
    jpeg_error_mgr Std;
    jpeg_std_error(&Std);
    Std.msg_code = Err.msg_code;
    std::memcpy(&Std.msg_parm, &Err.msg_parm, sizeof Std.msg_parm);
    jpeg_common_struct Common{};
    Common.err = &Std;
    (*Std.format_message)(&Common, Buffer);
}

void EmitMessage(j_common_ptr Info, int MsgLevel) {
    if (MsgLevel >= 0) return;  // warnings only; traces are ignored
    auto* Err = reinterpret_cast<TVLJpegErrorMgr*>(Info->err);
    if (Err->Pub.num_warnings++ == 0) LibraryMessageText(Err->Pub, Err->FirstWarning);
    if (Info->is_decompressor && SourceEndedEarly(reinterpret_cast<j_decompress_ptr>(Info))) ++Err->WarningsPastEnd;
}

void OutputMessage(j_common_ptr) {}

void FormatMessage(j_common_ptr, char* Buffer) {
    if (Buffer) Buffer[0] = '\0';
}

void ResetErrorMgr(j_common_ptr Info) {
    auto* Err = reinterpret_cast<TVLJpegErrorMgr*>(Info->err);
    Err->Pub.num_warnings = 0;
    Err->Pub.msg_code = 0;
    Err->FirstWarning[0] = '\0';
    Err->WarningsPastEnd = 0;
}

// --- stream source manager ---

struct TVLJpegSourceMgr {
    jpeg_source_mgr Pub;  // first: the library sees only this part
    plat::TStream* Stream;
    bool StartOfFile;
    bool AtEnd;       // the last fill supplied the end-of-image marker
    bool EndedEarly;  // the stream ended before the library reached the data's own end-of-image marker
    std::atomic<bool>* AbortFlag;
    JOCTET* Buffer;                     // kStreamBufferSize bytes
    TVLJpegFillInputBuffer CallerFill;  // set by VLJPEG_SetFillInputBuffer
    char Failure[160];                  // the text of the first exception the stream raised, or empty
    // The frame header's height, 0 when a DNL segment after the first scan gives it: the stream's
    // position of its two bytes and the DNL segment's value, which the library reads there (it
    // reads no DNL segment, and passes over one after the scan); PatchAt -1 for none.
    int64_t PatchAt;
    uint8_t Patch[2];
};

// Keeps Text in a manager's failure buffer unless it already holds the first failure (cut to fit).
template <size_t N>
void KeepFirstFailure(char (&Failure)[N], const std::string& Text) {
    if (Failure[0] != '\0') return;
    const size_t n = std::min(Text.size(), N - 1);
    std::memcpy(Failure, Text.data(), n);
    Failure[n] = '\0';
}

// Keeps the text of the exception being handled as the source's failure (only inside a catch).
void KeepSourceFailure(TVLJpegSourceMgr& Src) { KeepFirstFailure(Src.Failure, VLExceptionReason()); }

void SourceAbort(TVLJpegSourceMgr& Src) {
    if (Src.AbortFlag) *Src.AbortFlag = true;
}

void SupplyEndOfImage(TVLJpegSourceMgr& Src) {
    Src.Buffer[0] = 0xFF;
    Src.Buffer[1] = JPEG_EOI;
    Src.Pub.next_input_byte = Src.Buffer;
    Src.Pub.bytes_in_buffer = 2;
    Src.AtEnd = true;
}

void InitSource(j_decompress_ptr Info) { reinterpret_cast<TVLJpegSourceMgr*>(Info->src)->StartOfFile = true; }

boolean StreamFillInputBuffer(j_decompress_ptr Info) {
    auto& Src = *reinterpret_cast<TVLJpegSourceMgr*>(Info->src);
    int64_t Got = 0;
    bool Failed = false;
    try {
        const int64_t At = Src.Stream && Src.PatchAt >= 0 ? Src.Stream->Position() : 0;
        Got = Src.Stream ? Src.Stream->Read(Src.Buffer, kStreamBufferSize) : 0;
        for (int64_t k = 0; k < 2 && Src.PatchAt >= 0; ++k)
            if (Src.PatchAt + k >= At && Src.PatchAt + k < At + Got) Src.Buffer[Src.PatchAt + k - At] = Src.Patch[k];
    } catch (...) {
        Failed = true;  // no exception may cross the library's frames
        KeepSourceFailure(Src);
    }
    if (Failed || Got <= 0) {
        if (Failed || Src.StartOfFile) SourceAbort(Src);
        // As the library's own sources do, once; given before the end counts, so that it is not
        // taken for a warning about data wanted past the end.
        if (!Failed && !Src.StartOfFile && !Src.EndedEarly) WARNMS(Info, JWRN_JPEG_EOF);
        Src.EndedEarly = true;
        SupplyEndOfImage(Src);
    } else {
        Src.Pub.next_input_byte = Src.Buffer;
        Src.Pub.bytes_in_buffer = static_cast<size_t>(std::min<int64_t>(Got, kStreamBufferSize));
        Src.AtEnd = false;
    }
    Src.StartOfFile = false;
    return TRUE;
}

boolean CallerFillInputBuffer(j_decompress_ptr Info) {
    auto& Src = *reinterpret_cast<TVLJpegSourceMgr*>(Info->src);
    bool Ok = false;
    try {
        Src.Pub.bytes_in_buffer = 0;
        Ok = Src.CallerFill(Info);
    } catch (...) {
        Ok = false;
        KeepSourceFailure(Src);
    }
    if (!Ok || Src.Pub.bytes_in_buffer == 0 || !Src.Pub.next_input_byte) {
        if (!Ok) SourceAbort(Src);
        SupplyEndOfImage(Src);
    } else {
        Src.AtEnd = false;
    }
    Src.StartOfFile = false;
    return TRUE;
}

void SkipInputData(j_decompress_ptr Info, long NumBytes) {
    if (NumBytes <= 0) return;
    auto& Src = *reinterpret_cast<TVLJpegSourceMgr*>(Info->src);
    size_t Count = static_cast<size_t>(NumBytes);
    while (Count > Src.Pub.bytes_in_buffer) {
        Count -= Src.Pub.bytes_in_buffer;
        Src.Pub.bytes_in_buffer = 0;
        (*Src.Pub.fill_input_buffer)(Info);
        if (Src.AtEnd) return;  // leave the end-of-image marker for the library
    }
    Src.Pub.next_input_byte += Count;
    Src.Pub.bytes_in_buffer -= Count;
}

void TermSource(j_decompress_ptr) {}

// --- stream destination manager ---

struct TVLJpegDestMgr {
    jpeg_destination_mgr Pub;  // first: the library sees only this part
    plat::TStream* Stream;
    std::atomic<bool>* AbortFlag;
    JOCTET* Buffer;     // kStreamBufferSize bytes, from the image pool
    char Failure[160];  // why the first failed write failed, or empty
};

void WriteOut(TVLJpegDestMgr& Dest, size_t Count) {
    bool Ok = true;
    try {
        Ok = Dest.Stream->Write(Dest.Buffer, static_cast<int64_t>(Count)) == static_cast<int64_t>(Count);
        if (!Ok) KeepFirstFailure(Dest.Failure, "the stream could not be written");
    } catch (...) {
        Ok = false;
        KeepFirstFailure(Dest.Failure, VLExceptionReason());
    }
    if (!Ok && Dest.AbortFlag) *Dest.AbortFlag = true;
}

void InitDestination(j_compress_ptr Info) {
    auto& Dest = *reinterpret_cast<TVLJpegDestMgr*>(Info->dest);
    Dest.Buffer = static_cast<JOCTET*>(
        (*Info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(Info), JPOOL_IMAGE, kStreamBufferSize));
    Dest.Pub.next_output_byte = Dest.Buffer;
    Dest.Pub.free_in_buffer = kStreamBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr Info) {
    auto& Dest = *reinterpret_cast<TVLJpegDestMgr*>(Info->dest);
    WriteOut(Dest, kStreamBufferSize);
    Dest.Pub.next_output_byte = Dest.Buffer;
    Dest.Pub.free_in_buffer = kStreamBufferSize;
    return TRUE;
}

void TermDestination(j_compress_ptr Info) {
    auto& Dest = *reinterpret_cast<TVLJpegDestMgr*>(Info->dest);
    const size_t Used = kStreamBufferSize - Dest.Pub.free_in_buffer;
    if (Used > 0) WriteOut(Dest, Used);
}

// --- helpers of the reader and the wrappers ---

TVLJpegErrorMgr& ErrorMgrOf(j_decompress_ptr Info) {
    if (!Info || !Info->err) throw EVLJpegException("No JPEG error manager");
    return *reinterpret_cast<TVLJpegErrorMgr*>(Info->err);
}

[[noreturn]] void RaiseJpeg(const TVLJpegErrorMgr& Err) { throw EVLJpegException(VLJpegErrorMessage(Err)); }

j_decompress_ptr AsDecompress(void* DecompStruct) {
    if (!DecompStruct) throw EVLJpegException("No JPEG decompression record");
    return static_cast<j_decompress_ptr>(DecompStruct);
}

// What the reader does with the rows the library delivers.
enum class TOutKind { Gray, RGB, YCbCr, CMYK, Unknown };

// One decompression and its error manager: plain data, so it may live across the guards.
struct TDecodeRec {
    jpeg_decompress_struct Info;
    TVLJpegErrorMgr Err;
    // Every component's every coefficient came with the scans read: one scan that holds them all,
    // or progressive scans that brought each to its full precision.
    bool ScansWhole;
};

// Under the guard, after the decompression started (a file of several scans is read whole then):
// whether the scans brought every coefficient of every component to its full precision. Scans of
// a sequential file each hold some of the components, which the library does not tell: only a
// file of one scan counts as whole.
bool AllCoefficientsSent(j_decompress_ptr Info) {
    if (!jpeg_has_multiple_scans(Info)) return true;
    if (!Info->progressive_mode || !Info->coef_bits) return false;
    for (int c = 0; c < Info->num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (Info->coef_bits[c][k] != 0) return false;  // -1: never sent; above 0: bits still to come
    return true;
}

// Colour management is in force when it is switched on and the record holds an input profile.
bool ColorManagementInForce(TIOParamsVals& Params) { return Params.InputICC != nullptr && vlgEnableCMS.load(); }

// One row through the global colour-conversion hook (the default routine when the hook is empty).
void ConvertRow(const uint8_t* Source, TVLColorSpace SourceSpace, uint8_t* Dest, TVLColorSpace DestSpace, int32_t Count,
                TIOParamsVals& Params) {
    TVLConvertColorFunction Convert = VLConvertColorFunction ? VLConvertColorFunction : VLDefaultConvertColorFunction;
    Convert(Source, SourceSpace, Dest, DestSpace, Count, &Params);
}

// Frees the ICC transform of the input profile after a read through it; answers whether there
// was one.
bool FreeInputICCTransform(TIOParamsVals& Params) {
    if (!Params.InputICC || !Params.InputICC->IsTransforming()) return false;
    Params.InputICC->FreeTransform();
    return true;
}

// Loads the first APP1 segment that holds an XMP packet into XMP_Info.
void LoadXMPFromSegments(TIOParamsVals& Params) {
    const TVLMarkerList& Markers = *Params.JPEG_MarkerList;
    for (int32_t i = 0; i < Markers.GetCount(); ++i) {
        if (Markers.GetMarkerType(i) != JPEG_APP0 + 1) continue;
        const uint8_t* Data = Markers.GetMarkerData(i);
        const int32_t Length = Markers.GetMarkerLength(i);
        if (Data && VLFindXMPFromJpegTag(Data, Length)) {
            VLLoadXMPFromJpegTag(Data, Length, Params);
            return;
        }
    }
}

// Loads the IPTC datasets as the IPTC injection finds them: those of the first resource stream of
// Photoshop APP13 segments that holds any (another APP13 segment, such as an "Adobe_CM" one, may
// come before it), else those of the first APP13 segment as a plain block when it is no Photoshop
// segment. The streams are those VLJoinPhotoshopSegments makes of all the Photoshop segments in
// order (a block too large for one segment continues in the next Photoshop segment, whatever
// lies between them). A stream whose resources run past the last Photoshop segment, read in part,
// says so (ReadInPart). The IPTC blocks holding datasets that are not shown (more IPTC resources,
// a plain block beside the resources) are counted (BlocksNotShown).
void LoadIPTCFromSegments(TIOParamsVals& Params) {
    const TVLMarkerList& Markers = *Params.JPEG_MarkerList;
    TVLIPTCInfoList& IPTC = *Params.IPTC_Info;
    auto IsPhotoshop = [&](int32_t i) {
        return Markers.GetMarkerType(i) == JPEG_APP0 + 13 &&
               VLIsPhotoshopPayload(Markers.GetMarkerData(i), Markers.GetMarkerLength(i));
    };
    auto HoldsDatasets = [](const uint8_t* Data, size_t Size) { return !VLSplitIPTCDatasets(Data, Size).empty(); };
    std::vector<std::pair<const uint8_t*, size_t>> Payloads;
    for (int32_t i = 0; i < Markers.GetCount(); ++i)
        if (IsPhotoshop(i)) Payloads.emplace_back(Markers.GetMarkerData(i), Markers.GetMarkerLength(i));
    int32_t Blocks = 0;  // the IPTC blocks that hold datasets
    bool Shown = false;
    for (const TVLPhotoshopStream& S : VLJoinPhotoshopSegments(Payloads)) {
        for (const auto& [Begin, Size] : VLPhotoshopIPTCResources(S.Resources.data(), S.Resources.size()))
            Blocks += HoldsDatasets(S.Resources.data() + Begin, Size) ? 1 : 0;
        if (Shown || S.Resources.size() > size_t(INT32_MAX) - sizeof VLPhotoshopSignature) continue;
        std::vector<uint8_t> Payload(VLPhotoshopSignature, VLPhotoshopSignature + sizeof VLPhotoshopSignature);
        Payload.insert(Payload.end(), S.Resources.begin(), S.Resources.end());
        IPTC.LoadFromStandardBuffer(Payload.data(), int32_t(Payload.size()));
        if (S.Cut && !IPTC.ReadInPart.empty())
            IPTC.ReadInPart = "its Photoshop resources run past the end of the last Photoshop segment";
        Shown = IPTC.GetCount() > 0;
    }
    const int32_t First = Markers.IndexOf(0xED);
    for (int32_t i = First; i >= 0 && i < Markers.GetCount(); ++i) {
        if (Markers.GetMarkerType(i) != JPEG_APP0 + 13 || IsPhotoshop(i)) continue;
        const uint8_t* Data = Markers.GetMarkerData(i);
        const size_t Size = Markers.GetMarkerLength(i);
        // The first APP13 segment is read as the reader reads it; a later one as a plain block.
        if (i == First ? HoldsDatasets(Data, Size) : Size > 0 && Data[0] == 0x1C && HoldsDatasets(Data, Size)) ++Blocks;
    }
    if (!Shown && First >= 0 && !IsPhotoshop(First))
        IPTC.LoadFromStandardBuffer(Markers.GetMarkerData(First), Markers.GetMarkerLength(First));
    IPTC.BlocksNotShown = std::max(0, Blocks - (IPTC.GetCount() > 0 ? 1 : 0));
}

int32_t ScaleDenominator(const TIOParamsVals& Params, int32_t StoredWidth, int32_t StoredHeight) {
    switch (Params.JPEG_Scale) {
        case ioJPEG_FULLSIZE: return 1;
        case ioJPEG_HALF: return 2;
        case ioJPEG_QUARTER: return 4;
        case ioJPEG_EIGHTH: return 8;
        case ioJPEG_AUTOCALC:
            if (Params.Width > 0 && Params.Height > 0)
                for (int32_t d : {8, 4, 2, 1})
                    if (StoredWidth / d >= Params.Width && StoredHeight / d >= Params.Height) return d;
            return 1;
    }
    return 1;
}

// Whether the stream under the library ended before the JPEG data's own end-of-image marker.
bool SourceEndedEarly(j_decompress_ptr Info) {
    return Info->src && Info->src->init_source == InitSource &&
           reinterpret_cast<const TVLJpegSourceMgr*>(Info->src)->EndedEarly;
}

// The metadata of the segments the read kept: IPTC, EXIF (turning the picture as it says), XMP.
void ReadMetadataSegments(TVLBitmap& Bitmap, TIOParamsVals& Params) {
    TVLMarkerList& Markers = *Params.JPEG_MarkerList;
    LoadIPTCFromSegments(Params);
    // The first APP1 segment; an EXIF block there that cannot be read holds nothing to show, and
    // the first later one that can is read instead (VLExifBlockReadable).
    int32_t EXIFIndex = Markers.IndexOf(0xE1);
    if (EXIFIndex >= 0 &&
        CheckEXIFFromStandardBuffer(Markers.GetMarkerData(EXIFIndex), Markers.GetMarkerLength(EXIFIndex)) &&
        !VLExifBlockReadable(Markers.GetMarkerData(EXIFIndex), Markers.GetMarkerLength(EXIFIndex)))
        for (int32_t i = EXIFIndex + 1; i < Markers.GetCount(); ++i)
            if (Markers.GetMarkerType(i) == 0xE1 &&
                VLExifBlockReadable(Markers.GetMarkerData(i), Markers.GetMarkerLength(i))) {
                EXIFIndex = i;
                break;
            }
    if (EXIFIndex >= 0) {
        // A block that goes on in the APP1 segments after its own is read joined with them.
        std::vector<std::pair<const uint8_t*, size_t>> Next;
        for (int32_t i = EXIFIndex + 1; i < Markers.GetCount(); ++i)
            if (Markers.GetMarkerType(i) == 0xE1)
                Next.emplace_back(Markers.GetMarkerData(i), Markers.GetMarkerLength(i));
        size_t Joined = 0;
        const std::vector<uint8_t> Block = VLJoinExifBlock(
            {Markers.GetMarkerData(EXIFIndex), size_t(Markers.GetMarkerLength(EXIFIndex))}, Next, Joined);
        const bool Loaded =
            Block.size() <= size_t(INT32_MAX) && VLLoadJpegEXIF(Block.data(), int32_t(Block.size()), Params);
        if (Loaded && Params.JPEG_EnableAdjustOrientation) VLAdjustEXIFOrientation(Bitmap, Params.EXIF_Orientation);
    }
    LoadXMPFromSegments(Params);
}

// The clean-up of a read: marker list, ICC transform, finishing, warnings, destruction, metadata.
// Answers whether the file ended before the JPEG data did (the library fills the missing rows).
bool FinishRead(TDecodeRec& Rec, TVLBitmap& Bitmap, TIOParamsVals& Params, std::atomic<bool>& Abort, bool Preview,
                bool ReadMetadata, bool FreeICCTransform, bool CMS) {
    jpeg_decompress_struct& Info = Rec.Info;
    TVLMarkerList& Markers = *Params.JPEG_MarkerList;
    Markers.Clear();
    bool FirstAPP0 = true;
    for (jpeg_saved_marker_ptr m = Info.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 && FirstAPP0) {
            FirstAPP0 = false;  // the JFIF header: the writer makes its own
            continue;
        }
        const uint16_t Length = static_cast<uint16_t>(std::min<unsigned>(m->data_length, 0xFFFF));
        Markers.AddMarker(m->marker, m->data, Length);
    }

    if (FreeICCTransform && CMS && FreeInputICCTransform(Params))
        for (int32_t i = Markers.GetCount() - 1; i >= 0; --i)
            if (Markers.GetMarkerType(i) == JPEG_APP0 + 2) Markers.DeleteMarker(i);

    if (!Abort.load() && !Preview) {
        // A read that stopped early must not report the unread rows.
        Rec.Err.AbortFlag = nullptr;
        VLJpegGuard(Rec.Err, [&] { jpeg_finish_decompress(&Info); });
    }
    const bool EndedEarly = SourceEndedEarly(&Info);
    if (Rec.Err.Pub.num_warnings > 0) {
        Params.JPEG_WarningTot = static_cast<int32_t>(std::min<long>(Rec.Err.Pub.num_warnings, INT32_MAX));
        Params.JPEG_WarningCode = Rec.Err.Pub.msg_code;
    }
    VLJpegGuard(Rec.Err, [&] { jpeg_destroy_decompress(&Info); });

    if (ReadMetadata) ReadMetadataSegments(Bitmap, Params);
    return EndedEarly;
}

// Abort is the progress record's flag, or the reader's own when the record has none.
void RefuseRead(std::atomic<bool>& Abort, TProgressRec& Progress, const std::string& Why) {
    Abort = true;
    Progress.Abort(Why);
}

// What the library reported, unless the stream under it raised first.
std::string LibraryReason(TDecodeRec& Rec) {
    const std::string Failure = VLJpegSourceFailure(&Rec.Info);
    return Failure.empty() ? VLJpegErrorMessage(Rec.Err) : Failure;
}

// The tables (from TablesStream when they are kept apart) and the picture's header, keeping the
// comment and application segments. Empty, or why the read is refused.
// Where the frame header of the JPEG stream at the stream's position holds a height of 0 that the
// DNL segment after its first scan gives: the position of the height's two bytes, and Height the
// DNL segment's value; -1 for a stream that declares its height (or whose DNL segment is missing
// or 0). The position is restored.
int64_t DnlHeightAt(plat::TStream& Stream, uint16_t& Height) {
    const int64_t Start = Stream.Position();
    int64_t At = -1;
    {
        TVLJpegMarkerWalker R(Stream);
        uint8_t m = 0;
        int64_t Frame = -1;
        while (R.NextMarker(m) && m != 0xD9) {
            if (TVLJpegMarkerWalker::IsStandAlone(m) || m == 0x00) continue;
            if (m == 0xDA && Frame < 0) break;  // no frame header left to a DNL segment
            int32_t Length = 0;
            if (!R.PayloadLength(Length)) break;
            const bool IsFrame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
            if (IsFrame && Frame < 0) {
                uint8_t Head[3];
                if (Length < 3 || !R.Bytes(Head, 3)) break;
                if (Head[1] != 0 || Head[2] != 0) break;  // the height is declared
                Frame = R.Position() - 2;
                Length -= 3;
            } else if (m == 0xDC && Frame >= 0) {
                uint16_t Lines = 0;
                if (Length >= 2 && R.Word(Lines) && Lines > 0) {
                    At = Frame;
                    Height = Lines;
                }
                break;
            }
            if (!R.Skip(Length)) break;
        }
    }
    Stream.SetPosition(Start);
    return At;
}

std::string ReadHeader(TDecodeRec& Rec, plat::TStream& Stream, plat::TStream* TablesStream, std::atomic<bool>& Abort) {
    jpeg_decompress_struct& Info = Rec.Info;
    if (TablesStream && TablesStream != &Stream) {
        if (!VLJpegGuard(Rec.Err, [&] {
                VLJpegStreamSource(&Info, *TablesStream, &Abort);
                jpeg_read_header(&Info, FALSE);
            }))
            return "JPEG tables: " + LibraryReason(Rec);
    }
    uint16_t Height = 0;
    const int64_t HeightAt = DnlHeightAt(Stream, Height);
    if (!VLJpegGuard(Rec.Err, [&] {
            VLJpegStreamSource(&Info, Stream, &Abort);
            if (HeightAt >= 0) {
                auto& Src = *reinterpret_cast<TVLJpegSourceMgr*>(Info.src);
                Src.PatchAt = HeightAt;
                Src.Patch[0] = uint8_t(Height >> 8);
                Src.Patch[1] = uint8_t(Height & 0xFF);
            }
            jpeg_save_markers(&Info, JPEG_COM, 0xFFFF);
            for (int n = 0; n < 16; ++n) jpeg_save_markers(&Info, JPEG_APP0 + n, 0xFFFF);
            jpeg_read_header(&Info, TRUE);
        }))
        return LibraryReason(Rec);
    if (Abort.load()) {
        const std::string Failure = VLJpegSourceFailure(&Info);
        return Failure.empty() ? std::string("no JPEG data") : Failure;
    }
    return {};
}

// From the header: the colour space the library delivers (the kind of rows it gives), the DCT
// method, the resolution, the stored size and the scale. Params says what the file holds.
TOutKind SetUpDecompression(jpeg_decompress_struct& Info, TIOParamsVals& Params, bool KeepYCbCr) {
    Params.BitsPerSample = 8;
    TOutKind Out = TOutKind::Unknown;
    switch (Info.jpeg_color_space) {
        case JCS_GRAYSCALE:
            Params.JPEG_ColorSpace = ioJPEG_GRAYLEV;
            Params.SamplesPerPixel = 1;
            Out = TOutKind::Gray;
            Info.out_color_space = JCS_GRAYSCALE;
            break;
        case JCS_RGB:
        case JCS_YCbCr:
            Params.JPEG_ColorSpace = Info.jpeg_color_space == JCS_RGB ? ioJPEG_RGB : ioJPEG_YCbCr;
            Params.SamplesPerPixel = 3;
            Out = TOutKind::RGB;
            // Blue-green-red straight from the library, whether the file stores RGB or YCbCr.
            Info.out_color_space = JCS_EXT_BGR;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            Params.JPEG_ColorSpace = Info.jpeg_color_space == JCS_CMYK ? ioJPEG_CMYK : ioJPEG_YCbCrK;
            Params.SamplesPerPixel = 4;
            Out = TOutKind::CMYK;
            Info.out_color_space = JCS_CMYK;
            break;
        default: break;
    }
    if (KeepYCbCr && Out == TOutKind::RGB) {
        // The three stored channels as they are.
        Out = TOutKind::YCbCr;
        Info.out_color_space = Info.jpeg_color_space;
    }

    switch (Params.JPEG_DCTMethod) {
        case ioJPEG_ISLOW: Info.dct_method = JDCT_ISLOW; break;
        case ioJPEG_IFAST: Info.dct_method = JDCT_IFAST; break;
        case ioJPEG_FLOAT: Info.dct_method = JDCT_FLOAT; break;
    }

    if (Info.density_unit <= 1) {
        Params.SetDpiX(Info.X_density);
        Params.SetDpiY(Info.Y_density);
    } else if (Info.density_unit == 2) {
        Params.SetDpiX(static_cast<int32_t>(std::trunc(Info.X_density * 2.54)));
        Params.SetDpiY(static_cast<int32_t>(std::trunc(Info.Y_density * 2.54)));
    }

    Params.ColorMap.clear();
    Params.ColorMapCount = 0;
    Params.JPEG_Progressive = Info.progressive_mode != 0;
    Params.JPEG_OriginalWidth = static_cast<int32_t>(Info.image_width);
    Params.JPEG_OriginalHeight = static_cast<int32_t>(Info.image_height);

    const int32_t Denom =
        ScaleDenominator(Params, static_cast<int32_t>(Info.image_width), static_cast<int32_t>(Info.image_height));
    Info.scale_num = 1;
    Info.scale_denom = static_cast<unsigned>(Denom);
    Params.JPEG_Scale_Used = Denom;
    return Out;
}

// The bitmap for rows of kind Out: in their own pixel format when the caller takes native
// formats, else 24-bit. False, with nothing allocated, for rows of no known kind.
bool AllocateFor(TVLBitmap& Bitmap, TOutKind Out, int32_t Width, int32_t Height, bool Native) {
    if (!Native) {
        Bitmap.Allocate(Width, Height, vl24RGB);
        return true;
    }
    switch (Out) {
        case TOutKind::Gray: Bitmap.Allocate(Width, Height, vl8g); return true;
        case TOutKind::RGB:
        case TOutKind::YCbCr: Bitmap.Allocate(Width, Height, vl24RGB); return true;
        case TOutKind::CMYK: Bitmap.Allocate(Width, Height, vlCMYK); return true;
        case TOutKind::Unknown: return false;
    }
    return false;
}

// A row the library delivered into the work row, into the bitmap's row Dest (24-bit).
void ConvertWorkRow(TOutKind Out, uint8_t* Work, uint8_t* Dest, int32_t Width, bool InvertCMYK, TIOParamsVals& Params) {
    switch (Out) {
        case TOutKind::Gray:
            for (int32_t x = 0; x < Width; ++x) Dest[ptrdiff_t{3} * x] = Dest[3 * x + 1] = Dest[3 * x + 2] = Work[x];
            break;
        case TOutKind::RGB:  // through the colour management (direct otherwise)
            ConvertRow(Work, vlcmsBGR, Dest, vlcmsBGR, Width, Params);
            break;
        case TOutKind::CMYK:
            if (InvertCMYK)
                for (size_t i = 0; i < static_cast<size_t>(Width) * 4; ++i)
                    Work[i] = static_cast<uint8_t>(255 - Work[i]);
            ConvertRow(Work, vlcmsCMYK, Dest, vlcmsBGR, Width, Params);
            break;
        default: break;
    }
}

// The rows of a started decompression into Bitmap, LineCount of them at most (below zero: all),
// with progress. A read that ends short or fails is refused with the rows it got.
void DecodeRows(TDecodeRec& Rec, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                std::atomic<bool>& Abort, TOutKind Out, bool InvertCMYK, bool CMS, int32_t LineCount,
                std::vector<uint8_t>& WorkRow) {
    jpeg_decompress_struct& Info = Rec.Info;
    const int32_t OutWidth = static_cast<int32_t>(Info.output_width);
    const int32_t OutHeight = static_cast<int32_t>(Info.output_height);
    Params.Width = OutWidth;
    Params.Height = OutHeight;
    // The library's vector colour converter writes rows that start on a 32-byte boundary with
    // non-temporal stores, which bypass the cache: a work row read back at once would come from
    // memory. The work row therefore starts 16 bytes past such a boundary. (The bitmap's own rows
    // are written that way and read later, when they are out of the cache anyway.)
    WorkRow.assign(static_cast<size_t>(OutWidth) * 4 + 32, 0);
    uint8_t* const Work = WorkRow.data() + ((48 - reinterpret_cast<uintptr_t>(WorkRow.data()) % 32) % 32);

    const bool Allocated = AllocateFor(Bitmap, Out, OutWidth, OutHeight, Params.IsNativePixelFormat);
    if (LineCount < 0) LineCount = Allocated ? Bitmap.GetHeight() : OutHeight;
    const bool IntoGray = Bitmap.GetPixelFormat() == vl8g;
    const bool IntoCMYK = Bitmap.GetPixelFormat() == vlCMYK;
    // Rows the bitmap takes as the library delivers them are decoded straight into it: a copy
    // through the work row would be one more pass over the whole picture.
    const bool Direct = (Out == TOutKind::Gray && IntoGray) || Out == TOutKind::YCbCr ||
                        (Out == TOutKind::RGB && !CMS) || (Out == TOutKind::CMYK && IntoCMYK);

    Progress.PercentPerStep = OutHeight > 0 ? 100.0 / OutHeight : 0;
    Progress.StepsDone = 0;
    int32_t RowsRead = 0;
    const int32_t RowLimit = std::min(LineCount, OutHeight);
    while (Info.output_scanline < Info.output_height && RowsRead < RowLimit) {
        const int32_t Row = RowsRead;
        JDIMENSION Got = 0;
        if (Out == TOutKind::Unknown) {
            Got = 1;  // nothing the library could deliver in a known layout
        } else {
            JSAMPROW Rows[1] = {Direct ? Bitmap.GetScanLine(Row) : Work};
            if (!VLJpegGuard(Rec.Err, [&] { Got = jpeg_read_scanlines(&Info, Rows, 1); })) {
                RefuseRead(Abort, Progress, LibraryReason(Rec) + " in row " + std::to_string(Row));
                return;
            }
            if (Got == 0) break;
            if (!Direct) {
                if (Abort.load()) break;
                ConvertWorkRow(Out, Work, Bitmap.GetScanLine(Row), OutWidth, InvertCMYK, Params);
            }
        }
        RowsRead += static_cast<int32_t>(Got);
        Progress.StepsDone += static_cast<int32_t>(Got);
        if (Progress.ProgressEvent)
            Progress.ProgressEvent(Progress.Sender,
                                   static_cast<int>(std::trunc(Progress.StepsDone * Progress.PercentPerStep)));
        if (Abort.load()) break;
    }
    if (RowsRead < LineCount)
        RefuseRead(Abort, Progress,
                   "JPEG data end after " + std::to_string(RowsRead) + " of " + std::to_string(LineCount) + " rows");
}

// The bytes of picture data the JPEG stream at the stream's position holds: from its first scan (or
// end-of-image marker) to the end of the stream, its header's segments not counted. A header that
// cannot be walked counts from the position. The position is restored.
int64_t PictureDataSize(plat::TStream& Stream) {
    const int64_t Start = Stream.Position();
    int64_t Scan = Start;
    {
        TVLJpegMarkerWalker R(Stream);
        uint8_t m = 0;
        while (R.NextMarker(m)) {
            if (m == 0xDA || m == 0xD9) {
                Scan = R.Position() - 2;
                break;
            }
            if (TVLJpegMarkerWalker::IsStandAlone(m)) continue;
            int32_t Length = 0;
            if (!R.PayloadLength(Length) || !R.Skip(Length)) break;
        }
    }
    Stream.SetPosition(Start);
    return Stream.Size() - Scan;
}

// Steps from the header to the last row. Returns early (to the clean-up) when Abort is set.
void DecodeBody(TDecodeRec& Rec, plat::TStream& Stream, plat::TStream* TablesStream, TVLBitmap& Bitmap,
                TIOParamsVals& Params, TProgressRec& Progress, std::atomic<bool>& Abort, bool Preview, bool KeepYCbCr,
                bool InvertCMYK, bool CMS, int32_t LineCount, std::vector<uint8_t>& WorkRow) {
    jpeg_decompress_struct& Info = Rec.Info;
    const int64_t Available = PictureDataSize(Stream);
    if (const std::string Refusal = ReadHeader(Rec, Stream, TablesStream, Abort); !Refusal.empty())
        return RefuseRead(Abort, Progress, Refusal);
    const TOutKind Out = SetUpDecompression(Info, Params, KeepYCbCr);
    if (Preview) {
        Params.Width = static_cast<int32_t>(Info.image_width);
        Params.Height = static_cast<int32_t>(Info.image_height);
        return;
    }
    // A Huffman-coded scan spends at least one bit on every 8 x 8 block of its largest component,
    // so no stream's picture data (from its first scan on) hold more than 512 pixels per byte; a
    // header that declares more is refused before anything is allocated. Arithmetic coding has no
    // such floor: only the size limits.
    if (const std::string Refusal = VLImageSizeRefusal(Info.image_width, Info.image_height, Available,
                                                       Info.arith_code ? 0 : VLJpegMaxPixelsPerByte);
        !Refusal.empty())
        return RefuseRead(Abort, Progress, Refusal);
    if (!VLJpegGuard(Rec.Err, [&] {
            jpeg_start_decompress(&Info);
            Rec.ScansWhole = AllCoefficientsSent(&Info);
        }))
        return RefuseRead(Abort, Progress, LibraryReason(Rec));
    if (Abort.load()) return;
    DecodeRows(Rec, Bitmap, Params, Progress, Abort, Out, InvertCMYK, CMS, LineCount, WorkRow);
}

}  // namespace

namespace {

// The text of Code with its parameters from Err, or "?" for each without Err.
std::string JpegErrorText(int32_t Code, const jpeg_error_mgr* Err) {
    if (Code < 0 || Code >= static_cast<int32_t>(kJpegErrorTexts.size())) return "Corrupted";
    const std::string_view Format = kJpegErrorTexts[static_cast<size_t>(Code)];
    std::string Out;
    size_t Next = 0;  // the next number parameter
    for (size_t i = 0; i < Format.size(); ++i) {
        const char Kind = i + 1 < Format.size() && Format[i] == '%' ? Format[i + 1] : '\0';
        if (Kind != 'd' && Kind != 'u' && Kind != 'x' && Kind != 's') {
            Out += Format[i];
            continue;
        }
        ++i;
        if (!Err) {
            Out += '?';
            continue;
        }
        if (Kind == 's') {
            const char* Text = Err->msg_parm.s;
            Out.append(Text, strnlen(Text, JMSG_STR_PARM_MAX));
            continue;
        }
        const int Value = Next < 8 ? Err->msg_parm.i[Next++] : 0;
        if (Kind == 'd') {
            Out += std::to_string(Value);
        } else if (Kind == 'u') {
            Out += std::to_string(static_cast<unsigned>(Value));
        } else {
            char Hex[16];
            std::snprintf(Hex, sizeof Hex, "0x%02X", static_cast<unsigned>(Value));
            Out += Hex;
        }
    }
    return Out;
}

}  // namespace

std::string VLJpegErrorText(int32_t Code) { return JpegErrorText(Code, nullptr); }

jpeg_error_mgr* VLJpegInitErrorMgr(TVLJpegErrorMgr& Err, std::atomic<bool>* AbortFlag) {
    std::memset(&Err.Pub, 0, sizeof(Err.Pub));
    Err.Pub.error_exit = ErrorExit;
    Err.Pub.emit_message = EmitMessage;
    Err.Pub.output_message = OutputMessage;
    Err.Pub.format_message = FormatMessage;
    Err.Pub.reset_error_mgr = ResetErrorMgr;
    Err.AbortFlag = AbortFlag;
    Err.JumpArmed = false;
    Err.FirstWarning[0] = '\0';
    Err.WarningsPastEnd = 0;
    return &Err.Pub;
}

std::string VLJpegErrorMessage(const TVLJpegErrorMgr& Err) { return JpegErrorText(Err.Pub.msg_code, &Err.Pub); }

void VLJpegStreamSource(j_decompress_ptr Info, plat::TStream& Stream, std::atomic<bool>* AbortFlag) {
    TVLJpegSourceMgr* Src;
    if (Info->src && Info->src->init_source == InitSource) {
        Src = reinterpret_cast<TVLJpegSourceMgr*>(Info->src);
    } else {
        auto Common = reinterpret_cast<j_common_ptr>(Info);
        Src = static_cast<TVLJpegSourceMgr*>(
            (*Info->mem->alloc_small)(Common, JPOOL_PERMANENT, sizeof(TVLJpegSourceMgr)));
        Src->Buffer = static_cast<JOCTET*>((*Info->mem->alloc_small)(Common, JPOOL_PERMANENT, kStreamBufferSize));
        Info->src = &Src->Pub;
    }
    Src->Pub.init_source = InitSource;
    Src->Pub.fill_input_buffer = StreamFillInputBuffer;
    Src->Pub.skip_input_data = SkipInputData;
    Src->Pub.resync_to_restart = jpeg_resync_to_restart;
    Src->Pub.term_source = TermSource;
    Src->Pub.next_input_byte = nullptr;
    Src->Pub.bytes_in_buffer = 0;
    Src->Stream = &Stream;
    Src->StartOfFile = true;
    Src->AtEnd = false;
    Src->EndedEarly = false;
    Src->AbortFlag = AbortFlag;
    Src->CallerFill = nullptr;
    Src->Failure[0] = '\0';
    Src->PatchAt = -1;
}

std::string VLJpegSourceFailure(j_decompress_ptr Info) {
    if (!Info->src || Info->src->init_source != InitSource) return std::string();
    return reinterpret_cast<const TVLJpegSourceMgr*>(Info->src)->Failure;
}

void VLJpegStreamDest(j_compress_ptr Info, plat::TStream& Stream, std::atomic<bool>* AbortFlag) {
    TVLJpegDestMgr* Dest;
    if (Info->dest && Info->dest->init_destination == InitDestination) {
        Dest = reinterpret_cast<TVLJpegDestMgr*>(Info->dest);
    } else {
        Dest = static_cast<TVLJpegDestMgr*>(
            (*Info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(Info), JPOOL_PERMANENT, sizeof(TVLJpegDestMgr)));
        Info->dest = &Dest->Pub;
    }
    Dest->Pub.init_destination = InitDestination;
    Dest->Pub.empty_output_buffer = EmptyOutputBuffer;
    Dest->Pub.term_destination = TermDestination;
    Dest->Pub.next_output_byte = nullptr;
    Dest->Pub.free_in_buffer = 0;
    Dest->Stream = &Stream;
    Dest->AbortFlag = AbortFlag;
    Dest->Buffer = nullptr;
    Dest->Failure[0] = '\0';
}

std::string VLJpegDestFailure(j_compress_ptr Info) {
    if (!Info->dest || Info->dest->init_destination != InitDestination) return std::string();
    return reinterpret_cast<const TVLJpegDestMgr*>(Info->dest)->Failure;
}

namespace {

// An EXIF resolution as the record's integer DPI: truncated, and clamped to what an int holds (a
// rational reaches 4294967295, and per centimetre 2.54 times that); not a number gives 0.
int32_t DpiOfResolution(double Value) {
    if (std::isnan(Value)) return 0;
    constexpr double Low = std::numeric_limits<int32_t>::min(), High = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(std::trunc(Value), Low, High));
}

}  // namespace

bool VLLoadJpegEXIF(const uint8_t* Block, int32_t Length, TIOParamsVals& Params) {
    const int32_t JfifX = Params.DpiX, JfifY = Params.DpiY;
    if (!LoadEXIFFromStandardBuffer(Block, Length, Params)) return false;
    if (JfifX == 1 && JfifY == 1) {
        // The EXIF loader already gives the resolution per inch (a centimetre unit is converted
        // when the block is read), so it is not converted a second time. The EXIF fields keep the
        // rationals' values, fractions and values beyond an int included: only the DPI is an
        // integer.
        const double X = Params.EXIF_XResolution, Y = Params.EXIF_YResolution;
        Params.SetDpiX(DpiOfResolution(X));
        Params.SetDpiY(DpiOfResolution(Y));
        Params.EXIF_XResolution = X;
        Params.EXIF_YResolution = Y;
    } else {
        Params.SetDpiX(JfifX);
        Params.SetDpiY(JfifY);
    }
    return true;
}

int64_t JpegTryStream(plat::TStream& Stream) {
    const int64_t Start = Stream.Position();
    uint8_t Head[VLJPEG_START_WINDOW + 2];
    int64_t Got = 0;
    while (Got < static_cast<int64_t>(sizeof(Head))) {
        const int64_t n = Stream.Read(Head + Got, static_cast<int64_t>(sizeof(Head)) - Got);
        if (n <= 0) break;
        Got += n;
    }
    Stream.SetPosition(Start);
    const int64_t Found = VLJpegStreamStart(Head, size_t(Got));
    return Found < 0 ? -1 : Start + Found;
}

bool VLJpegSeekStart(plat::TStream& Stream, TProgressRec& Progress) {
    const int64_t Found = JpegTryStream(Stream);
    if (Found < 0) {
        Progress.Abort("no JPEG start-of-image marker");
        return false;
    }
    Stream.SetPosition(Found);
    return true;
}

void ReadJPegStream(plat::TStream& Stream, plat::TStream* TablesStream, TVLBitmap& Bitmap, TIOParamsVals& Params,
                    TProgressRec& Progress, bool Preview, bool KeepYCbCr, bool ReadMetadata, bool InvertCMYK,
                    bool FreeICCTransform, bool ReadICC, int32_t LineCount) {
    if (Params.JPEG_GetExifThumbnail) {
        // The thumbnail of the EXIF block, with the full image's parameters.
        if (Params.EXIF_Thumbnail) Params.EXIF_Thumbnail->FreeImage(true);
        Params.SetJPEG_GetExifThumbnail(false);
        const int32_t WantWidth = Params.Width, WantHeight = Params.Height;
        const int64_t Start = Stream.Position();
        ReadJPegStream(Stream, TablesStream, Bitmap, Params, Progress, /*Preview=*/true, KeepYCbCr,
                       /*ReadMetadata=*/true, InvertCMYK, FreeICCTransform, /*ReadICC=*/false, /*LineCount=*/-1);
        Stream.SetPosition(Start);
        Params.SetJPEG_GetExifThumbnail(true);
        if (Params.EXIF_Thumbnail && !Params.EXIF_Thumbnail->IsEmpty()) {
            Bitmap.Assign(Params.EXIF_Thumbnail.get());
            return;
        }
        Params.Width = WantWidth;
        Params.Height = WantHeight;
    }

    // Failures must stop the read even when the caller gave no abort flag.
    std::atomic<bool> LocalAbort{false};
    std::atomic<bool>& Abort = Progress.AbortFlag ? *Progress.AbortFlag : LocalAbort;

    Params.JPEG_WarningTot = 0;
    Params.JPEG_WarningCode = 0;
    if (!VLJpegSeekStart(Stream, Progress)) return;
    if (ReadICC) VLGetJpegICC(Stream, Params);
    const bool CMS = ColorManagementInForce(Params);

    auto Rec = std::make_unique<TDecodeRec>();
    Rec->Info.err = VLJpegInitErrorMgr(Rec->Err, &Abort);
    if (!VLJpegGuard(Rec->Err, [&] { jpeg_CreateDecompress(&Rec->Info, VLJPEG_LIB_VERSION, sizeof(Rec->Info)); }))
        RaiseJpeg(Rec->Err);

    std::vector<uint8_t> WorkRow;
    try {
        DecodeBody(*Rec, Stream, TablesStream, Bitmap, Params, Progress, Abort, Preview, KeepYCbCr, InvertCMYK, CMS,
                   LineCount, WorkRow);
    } catch (...) {
        FinishRead(*Rec, Bitmap, Params, Abort, Preview, ReadMetadata, FreeICCTransform, CMS);
        throw;
    }
    const bool Failed = Abort.load();
    const bool EndedEarly = FinishRead(*Rec, Bitmap, Params, Abort, Preview, ReadMetadata, FreeICCTransform, CMS);
    if (Failed || Preview) return;
    // Data that end where only the end-of-image marker is missing hold every pixel: the library
    // wanted nothing past the end, and the scans brought every coefficient.
    const bool OnlyEndMarkerMissing = EndedEarly && Rec->Err.WarningsPastEnd == 0 && Rec->ScansWhole;
    if (EndedEarly && !OnlyEndMarkerMissing) {
        // Cut data: the library fills what is missing, so the picture is whole in size but not in content.
        Abort = true;
        Progress.Abort("the file ends before its JPEG data do (Premature end of JPEG file)");
    } else if (Rec->Err.Pub.num_warnings > 1 || (Rec->Err.Pub.num_warnings == 1 && !EndedEarly)) {
        // Damaged data the library went past: the picture shows what it made of them.
        std::string Why = Rec->Err.FirstWarning;
        if (Rec->Err.Pub.num_warnings > 1)
            Why += " (" + std::to_string(Rec->Err.Pub.num_warnings) + " warnings in all)";
        Progress.Warn(Why);
    } else if (EndedEarly) {
        Progress.Warn("the file ends without its end-of-image marker (Premature end of JPEG file)");
    }
}

// --- raw-decoder wrappers ---

void* VLJPEG_CreateDecompStruct() { return new jpeg_decompress_struct{}; }

void VLJPEG_FreeDecompStruct(void* DecompStruct) { delete static_cast<jpeg_decompress_struct*>(DecompStruct); }

void* VLJPEG_CreateErrMgr(void* DecompStruct) {
    j_decompress_ptr Info = AsDecompress(DecompStruct);
    auto* Err = new TVLJpegErrorMgr{};
    Info->err = VLJpegInitErrorMgr(*Err, nullptr);
    return Err;
}

void VLJPEG_FreeErrMgr(void* ErrMgr) { delete static_cast<TVLJpegErrorMgr*>(ErrMgr); }

void VLJPEG_CreateDecompress(void* DecompStruct) {
    j_decompress_ptr Info = AsDecompress(DecompStruct);
    TVLJpegErrorMgr& Err = ErrorMgrOf(Info);
    if (!VLJpegGuard(Err, [&] { jpeg_CreateDecompress(Info, VLJPEG_LIB_VERSION, sizeof(*Info)); })) RaiseJpeg(Err);
}

void VLJPEG_DestroyDecompress(void* DecompStruct) {
    j_decompress_ptr Info = AsDecompress(DecompStruct);
    TVLJpegErrorMgr& Err = ErrorMgrOf(Info);
    if (!VLJpegGuard(Err, [&] { jpeg_destroy_decompress(Info); })) RaiseJpeg(Err);
}

void VLJPEG_SetReadStream(void* DecompStruct, plat::TStream& Stream) {
    j_decompress_ptr Info = AsDecompress(DecompStruct);
    TVLJpegErrorMgr& Err = ErrorMgrOf(Info);
    if (!VLJpegGuard(Err, [&] { VLJpegStreamSource(Info, Stream, nullptr); })) RaiseJpeg(Err);
}

void VLJPEG_SetFillInputBuffer(void* DecompStruct, TVLJpegFillInputBuffer FillInputBuffer) {
    j_decompress_ptr Info = AsDecompress(DecompStruct);
    if (!Info->src || Info->src->init_source != InitSource) throw EVLJpegException("No JPEG stream source installed");
    auto& Src = *reinterpret_cast<TVLJpegSourceMgr*>(Info->src);
    Src.CallerFill = FillInputBuffer;
    Src.Pub.fill_input_buffer = FillInputBuffer ? CallerFillInputBuffer : StreamFillInputBuffer;
}

void VLJPEG_SetNextInput(void* DecompStruct, const uint8_t* NextInput, size_t BytesInBuffer) {
    j_decompress_ptr Info = AsDecompress(DecompStruct);
    if (!Info->src) throw EVLJpegException("No JPEG stream source installed");
    Info->src->next_input_byte = NextInput;
    Info->src->bytes_in_buffer = NextInput ? BytesInBuffer : 0;
}

int32_t VLJPEG_ReadHeader(void* DecompStruct, bool RequireImage) {
    j_decompress_ptr Info = AsDecompress(DecompStruct);
    TVLJpegErrorMgr& Err = ErrorMgrOf(Info);
    int Result = 0;
    if (!VLJpegGuard(Err, [&] { Result = jpeg_read_header(Info, RequireImage ? TRUE : FALSE); })) RaiseJpeg(Err);
    return Result;
}

bool VLJPEG_StartDecompress(void* DecompStruct) {
    j_decompress_ptr Info = AsDecompress(DecompStruct);
    TVLJpegErrorMgr& Err = ErrorMgrOf(Info);
    boolean Result = FALSE;
    if (!VLJpegGuard(Err, [&] { Result = jpeg_start_decompress(Info); })) RaiseJpeg(Err);
    return Result != FALSE;
}

int32_t VLJPEG_GetOutputWidth(void* DecompStruct) {
    return static_cast<int32_t>(AsDecompress(DecompStruct)->output_width);
}

int32_t VLJPEG_GetOutputHeight(void* DecompStruct) {
    return static_cast<int32_t>(AsDecompress(DecompStruct)->output_height);
}

int32_t VLJPEG_GetOutputComponents(void* DecompStruct) { return AsDecompress(DecompStruct)->output_components; }

int32_t VLJPEG_GetOutputScanline(void* DecompStruct) {
    return static_cast<int32_t>(AsDecompress(DecompStruct)->output_scanline);
}

uint8_t** VLJPEG_AllocSArray(void* DecompStruct, int32_t PoolId, uint32_t SamplesPerRow, uint32_t NumRows) {
    j_decompress_ptr Info = AsDecompress(DecompStruct);
    TVLJpegErrorMgr& Err = ErrorMgrOf(Info);
    JSAMPARRAY Result = nullptr;
    if (!VLJpegGuard(Err, [&] {
            Result = (*Info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(Info), PoolId, SamplesPerRow, NumRows);
        }))
        RaiseJpeg(Err);
    return Result;
}

uint32_t VLJPEG_ReadScanlines(void* DecompStruct, uint8_t** Scanlines, uint32_t MaxLines) {
    j_decompress_ptr Info = AsDecompress(DecompStruct);
    TVLJpegErrorMgr& Err = ErrorMgrOf(Info);
    JDIMENSION Result = 0;
    if (!VLJpegGuard(Err, [&] { Result = jpeg_read_scanlines(Info, Scanlines, MaxLines); })) RaiseJpeg(Err);
    return Result;
}

bool VLJPEG_FinishDecompress(void* DecompStruct) {
    j_decompress_ptr Info = AsDecompress(DecompStruct);
    TVLJpegErrorMgr& Err = ErrorMgrOf(Info);
    boolean Result = FALSE;
    if (!VLJpegGuard(Err, [&] { Result = jpeg_finish_decompress(Info); })) RaiseJpeg(Err);
    return Result != FALSE;
}

}  // namespace velbrin

// The JPEG library's memory system takes its blocks through these routines, which a program may
// supply in place of the library's own (all of them or none: a program linking the library in
// would otherwise get two of some).
// The large blocks (the whole picture's coefficients in a lossless transform or a progressive
// file, its rows of samples): the library's own take them from the C heap, whose blocks above its
// mapping threshold are faulted in 4 KiB at a time: the 72 MB of coefficients a quarter turn of 24
// megapixels holds would be touched so. Ours map blocks from 2 MiB on in large pages (see
// VLScratchAlloc).
// The small blocks come from the C heap, as the library's do. There is no backing store: a caller
// that limits the library's memory below what a picture needs gets the library's error for it.
// Every caller of the library in the process, ours or not, gets these.
extern "C" {
void* jpeg_get_small(j_common_ptr /*Info*/, size_t Size) { return std::malloc(Size); }

void jpeg_free_small(j_common_ptr /*Info*/, void* Object, size_t /*Size*/) { std::free(Object); }

void* jpeg_get_large(j_common_ptr /*Info*/, size_t Size) {
    return velbrin::VLScratchAlloc(Size > size_t(INT64_MAX) ? INT64_MAX : int64_t(Size));
}

void jpeg_free_large(j_common_ptr /*Info*/, void* Object, size_t /*Size*/) { velbrin::VLScratchFree(Object); }

// The room left for the library's large blocks: all it asks for, unless the caller set a limit.
size_t jpeg_mem_available(j_common_ptr Info, size_t /*MinNeeded*/, size_t MaxNeeded, size_t AlreadyAllocated) {
    const long Limit = Info->mem->max_memory_to_use;
    if (Limit <= 0) return MaxNeeded;
    return size_t(Limit) > AlreadyAllocated ? size_t(Limit) - AlreadyAllocated : 0;
}

void jpeg_open_backing_store(j_common_ptr Info, void* /*Store*/, long /*TotalNeeded*/) {
    ERREXIT(Info, JERR_NO_BACKING_STORE);
}

long jpeg_mem_init(j_common_ptr /*Info*/) { return 0; }  // no limit of our own

void jpeg_mem_term(j_common_ptr /*Info*/) {}
}
