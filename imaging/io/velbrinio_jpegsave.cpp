// The I/O component's JPEG saving entry points and the injection of edited EXIF and IPTC data into
// JPEG files without re-encoding them. Files are always replaced through a temporary file, so a
// failure never leaves a user's picture half written.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "imaging/core/bufferedstreams.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlexceptionreason.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlfinishwork.h"
#include "imaging/metadata/exifblockedit.h"
#include "imaging/metadata/jpeg/jpegfilt.h"
#include "imaging/metadata/jpeg/jpeginject.h"
#include "imaging/metadata/jpeg/jpegsegments.h"
#include "imaging/metadata/jpeg/jpegtrailer.h"
#include "imaging/metadata/jpeg/jpegwrite.h"
#include "imaging/metadata/vlexif.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vlmarkerlist.h"
#include "imaging/metadata/vlxmp.h"
#include "imaging/metadata/vlxmpedit.h"
#include "platform/rtl/safefile.h"
#include "platform/rtl/streams.h"

namespace velbrin {

namespace {

constexpr uint8_t MarkerAPP1 = 0xE1;

uint16_t SegmentLength(size_t Length) {
    if (Length > VLJPEG_MAX_SEGMENT_PAYLOAD) throw EVLJpegException("Metadata block too large for a JPEG segment");
    return static_cast<uint16_t>(Length);
}

// Index of the first APP1 segment whose payload passes Test, -1 when none.
template <typename TTest>
int32_t FindAPP1(const TVLMarkerList& List, TTest Test) {
    for (int32_t i = 0; i < List.GetCount(); ++i)
        if (List.GetMarkerType(i) == MarkerAPP1 && Test(List.GetMarkerData(i), List.GetMarkerLength(i))) return i;
    return -1;
}

// Index of the first EXIF segment of Pieces, or of the one the reader takes in its place: when
// that first one is the first APP1 segment and its block cannot be read, the first later one that
// can (VLExifBlockReadable). -1 when there is none. A block continued in later segments is taken
// joined (VLJoinJpegExifSegments), so a payload may pass a segment's size.
int32_t ReadExifAPP1(const std::vector<TVLJpegPiece>& Pieces) {
    const auto IsAPP1 = [&](size_t i) { return Pieces[i].Marker == MarkerAPP1; };
    const auto IsExif = [&](size_t i) {
        const std::vector<uint8_t>& B = Pieces[i].Bytes;
        return IsAPP1(i) && B.size() >= 6 && B.size() <= size_t(INT32_MAX) &&
               CheckEXIFFromStandardBuffer(B.data(), int32_t(B.size()));
    };
    const auto Readable = [&](size_t i) {
        const std::vector<uint8_t>& B = Pieces[i].Bytes;
        return IsAPP1(i) && B.size() <= size_t(INT32_MAX) && VLExifBlockReadable(B.data(), int32_t(B.size()));
    };
    size_t First = 0;
    while (First < Pieces.size() && !IsExif(First)) ++First;
    if (First == Pieces.size()) return -1;
    bool FirstAPP1 = true;
    for (size_t i = 0; i < First; ++i) FirstAPP1 = FirstAPP1 && !IsAPP1(i);
    if (!FirstAPP1 || Readable(First)) return int32_t(First);
    for (size_t i = First + 1; i < Pieces.size(); ++i)
        if (Readable(i)) return int32_t(i);
    return int32_t(First);
}

// The kept segments as header pieces, in their order.
std::vector<TVLJpegPiece> PiecesOf(const TVLMarkerList& List) {
    std::vector<TVLJpegPiece> Pieces(size_t(List.GetCount()));
    for (int32_t i = 0; i < List.GetCount(); ++i) {
        const uint8_t* Data = List.GetMarkerData(i);
        Pieces[size_t(i)].Marker = List.GetMarkerType(i);
        if (Data) Pieces[size_t(i)].Bytes.assign(Data, Data + List.GetMarkerLength(i));
    }
    return Pieces;
}

bool SamePieces(const std::vector<TVLJpegPiece>& A, const std::vector<TVLJpegPiece>& B) {
    return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](const TVLJpegPiece& P, const TVLJpegPiece& Q) {
        return P.Marker == Q.Marker && P.Bytes == Q.Bytes;
    });
}

// Makes the pieces the kept segments; each fits a segment (kept ones came from the list, new or
// edited ones were checked or cut to fit).
void SetPieces(TVLMarkerList& List, const std::vector<TVLJpegPiece>& Pieces) {
    List.Clear();
    for (const TVLJpegPiece& Piece : Pieces)
        List.AddMarker(Piece.Marker, Piece.Bytes.data(), static_cast<uint16_t>(Piece.Bytes.size()));
}

// Moves the segment at Index behind all others.
void MoveToEnd(TVLMarkerList& List, int32_t Index) {
    const uint8_t Type = List.GetMarkerType(Index);
    const uint8_t* Data = List.GetMarkerData(Index);
    const std::vector<uint8_t> Payload(Data, Data + (Data ? List.GetMarkerLength(Index) : 0));
    List.DeleteMarker(Index);
    List.AddMarker(Type, Payload.data(), static_cast<uint16_t>(Payload.size()));
}

// Whether Pieces hold an EXIF APP1 segment.
bool HasExifPiece(const std::vector<TVLJpegPiece>& Pieces) {
    for (const TVLJpegPiece& Piece : Pieces)
        if (Piece.Marker == MarkerAPP1 &&
            CheckEXIFFromStandardBuffer(Piece.Bytes.data(), static_cast<int32_t>(Piece.Bytes.size())))
            return true;
    return false;
}

constexpr char kCameraNamespace[] = "http://ns.google.com/photos/1.0/camera/";
constexpr char kContainerNamespace[] = "http://ns.google.com/photos/1.0/container/";
constexpr char kGainMapNamespace[] = "http://ns.adobe.com/hdr-gain-map/1.0/";

// The XMP packet of Params as a picture encoded anew writes it: without the properties that
// locate data the save does not write. The pictures a multi-picture index of List locates are
// never written: a gain map's properties go. The bytes after the picture are written only by a
// save over the file read (TrailerKept): otherwise a motion photo's properties, which locate
// its video there, go. The container directory goes with either, as it lists them. The extended
// packet the main one names, when List holds it whole, loses them too: its chunks in List are
// written anew, and the packet answered names its new GUID.
std::string PacketToWrite(const TIOParamsVals& Params, TVLMarkerList& List, bool TrailerKept) {
    bool Pictures = false;
    for (int32_t i = 0; i < List.GetCount() && !Pictures; ++i)
        Pictures = List.GetMarkerType(i) == 0xE2 && VLIsMpfPayload(List.GetMarkerData(i), List.GetMarkerLength(i));
    std::vector<std::pair<const char*, std::vector<std::string>>> Removed;  // namespace, names (none: all)
    if (Pictures) Removed.push_back({kGainMapNamespace, {}});
    if (!TrailerKept)
        Removed.push_back({kCameraNamespace,
                           {"MicroVideo", "MicroVideoVersion", "MicroVideoOffset", "MicroVideoPresentationTimestampUs",
                            "MotionPhoto", "MotionPhotoVersion", "MotionPhotoPresentationTimestampUs"}});
    if (Pictures || !TrailerKept) Removed.push_back({kContainerNamespace, {"Directory"}});
    const auto Remove = [&Removed](const std::string& Current, std::string& Out) {
        std::string Packet = Current, Edited;
        bool Changed = false;
        for (const auto& [Namespace, Names] : Removed)
            if (VLRemoveXMPProperties(Packet, Namespace, Names, Edited)) {
                Packet = std::move(Edited);
                Changed = true;
            }
        if (Changed) Out = std::move(Packet);
        return Changed;
    };
    std::string Packet = Params.XMP_Info;
    if (std::string Out; Remove(Packet, Out)) Packet = std::move(Out);
    if (!Removed.empty()) {
        std::vector<TVLJpegPiece> Pieces = PiecesOf(List);
        // A packet made smaller always fits the segments that held it.
        if (std::string Why; VLEditJpegExtendedXMP(Pieces, Packet, Remove, Why) && !SamePieces(Pieces, PiecesOf(List)))
            SetPieces(List, Pieces);
    }
    return Packet;
}

// Brings the kept segments up to date with the edited IPTC, EXIF and XMP fields (in that order),
// for Bitmap, the picture about to be written (TrailerKept: the save writes the bytes the file
// read holds after its picture behind it, their IPTC blocks edited as the header's; TrailerIPTC:
// that trailer holds IPTC blocks). Datasets the record holds and the segments do not (read from a
// trailer the save does not write) go into them. Blocks too large for one segment raise before
// the list changes for them.
// Answers the save's note: an XMP packet left as it was (VLSetJpegIPTCResources), else empty.
std::string RefreshMarkerList(TIOParamsVals& Params, TVLBitmap& Bitmap, bool TrailerKept, bool TrailerIPTC) {
    TVLMarkerList& List = *Params.JPEG_MarkerList;
    TVLIPTCInfoList& IPTC = *Params.IPTC_Info;
    std::string Note;
    if (!IPTC.Modified && IPTC.GetCount() > 0 && List.GetCount() > 0 && !TrailerKept) {
        // Unchanged datasets leave the segments as they are; the datasets of a trailer the save
        // does not write are carried, when the segments take them.
        std::vector<TVLJpegPiece> Pieces = PiecesOf(List);
        std::string Why;
        std::string Packet = Params.XMP_Info;
        if (VLSetJpegIPTCResources(Pieces, IPTC, Why, &Packet)) {
            Params.XMP_Info = std::move(Packet);
            SetPieces(List, Pieces);
        }
    } else if (IPTC.Modified || (IPTC.GetCount() > 0 && List.GetCount() == 0 && !TrailerIPTC)) {
        // The Photoshop resources are edited as the injection edits them: the IPTC resource and its
        // digest change, every other resource and every other APP13 segment stays; the XMP
        // counterparts of the changed datasets follow them into the packet written below.
        std::vector<TVLJpegPiece> Pieces = PiecesOf(List);
        std::string Why;
        std::string Packet = Params.XMP_Info;
        if (!VLSetJpegIPTCResources(Pieces, IPTC, Why, &Packet, &Note))
            throw EVLJpegException("The IPTC data could not be written: " + Why);
        Params.XMP_Info = std::move(Packet);
        SetPieces(List, Pieces);
    }
    // The size of the structure of the EXIF block the edit below takes, as it was read: the values
    // its maker note locates at or past it lie outside the block.
    uint64_t ReadExifSize = 0;
    if (Params.EXIF_HasEXIF) {
        // A kept block whose structure cannot be read holds nothing the record could keep: a
        // record that sets fields makes a new block in its place, as for a picture made anew,
        // and the other EXIF blocks stay behind it as they were (the record read none of them);
        // one that sets none leaves every block as it was.
        // A block continued in the segments after its own is taken whole.
        std::vector<TVLJpegPiece> Pieces = PiecesOf(List);
        VLJoinJpegExifSegments(Pieces);
        const int32_t Kept = ReadExifAPP1(Pieces);
        TExifBlockEditor Probe;
        const bool Damaged =
            Kept >= 0 && !Probe.Load(Pieces[size_t(Kept)].Bytes.data() + 6, Pieces[size_t(Kept)].Bytes.size() - 6);
        if (Kept >= 0 && !Damaged) ReadExifSize = Pieces[size_t(Kept)].Bytes.size() - 6;
        std::vector<TVLJpegPiece> All;
        if (Damaged) {
            All = Pieces;
            std::erase_if(Pieces, [](const TVLJpegPiece& P) {
                return P.Marker == MarkerAPP1 &&
                       CheckEXIFFromStandardBuffer(P.Bytes.data(), static_cast<int32_t>(P.Bytes.size()));
            });
        }
        // The kept EXIF block is edited as Save Changes edits it: only the fields the record
        // changed change; the tags it does not know, the maker note, the interoperability
        // directory and the thumbnail stay. Without one, the new block holds the fields the
        // record sets and the tags the EXIF standard requires of a JPEG file.
        TVLJpegPictureSize Size;
        Size.Width = Bitmap.GetWidth();
        Size.Height = Bitmap.GetHeight();
        const TIOJPEGColorspace Space = Params.JPEG_ColorSpace;
        Size.Components = Space == ioJPEG_GRAYLEV ? 1 : Space == ioJPEG_CMYK || Space == ioJPEG_YCbCrK ? 4 : 3;
        Size.RGB = Space == ioJPEG_RGB;
        std::string Why;
        if (!VLSetJpegEXIFSegment(Pieces, Params, Size, Why))
            throw EVLJpegException("The EXIF data could not be written: " + Why);
        if (!Damaged) {
            SetPieces(List, Pieces);
        } else if (HasExifPiece(Pieces)) {
            All[size_t(Kept)] = std::move(Pieces.back());  // the new block, in the damaged one's place
            SetPieces(List, All);
        }
    }
    if (!TrailerKept) {
        // The bytes after the picture are not written, nor the other segments of the header and
        // the picture data read: a maker note or an entry that locates data outside its block (a
        // preview in a trailer) keeps no offset to what will be other bytes, or none.
        const int32_t Edited = ReadExifSize > 0 ? ReadExifAPP1(PiecesOf(List)) : -1;
        for (int32_t i = 0; i < List.GetCount(); ++i) {
            const uint8_t* Data = List.GetMarkerData(i);
            const uint16_t Length = List.GetMarkerLength(i);
            if (List.GetMarkerType(i) != MarkerAPP1 || !Data || Length <= 6 ||
                !CheckEXIFFromStandardBuffer(Data, Length))
                continue;
            std::vector<uint8_t> Payload(Data, Data + Length);
            const uint64_t Block =
                i == Edited ? std::min<uint64_t>(ReadExifSize, Payload.size() - 6) : Payload.size() - 6;
            if (VLMoveLocatedValuesPast(Payload.data(), Payload.size(), Block, 0, true) > 0) {
                List.DeleteMarker(i);
                List.InsertMarker(i, Payload.data(), MarkerAPP1, Length);
            }
        }
    }
    // The writer's sort puts the last EXIF APP1 segment first among the APP1 ones: the first one
    // goes last, so that the EXIF segments keep their order. The reader takes the block edited
    // above: that first one, or the one it passes on to (ReadExifAPP1).
    if (const int32_t First = FindAPP1(
            List,
            [](const uint8_t* Data, uint16_t L) { return Data && L >= 6 && CheckEXIFFromStandardBuffer(Data, L); });
        First >= 0)
        MoveToEnd(List, First);
    if (!Params.XMP_Info.empty()) {
        const std::string Packet = PacketToWrite(Params, List, TrailerKept);
        std::vector<uint8_t> Buffer(VLXMPIdentifier, VLXMPIdentifier + VLXMPIdentifierLength);
        Buffer.insert(Buffer.end(), Packet.begin(), Packet.end());
        const uint16_t Size = SegmentLength(Buffer.size());
        const int32_t Old = FindAPP1(
            List, [](const uint8_t* Data, uint16_t L) { return Data && VLFindXMPFromJpegTag(Data, L) != nullptr; });
        if (Old >= 0) List.DeleteMarker(Old);
        List.AddMarker(MarkerAPP1, Buffer.data(), Size);
    }
    return Note;
}

constexpr int64_t kTrailerBuffer = 65536;

// Whether both names reach the same existing file.
bool SameFile(const std::string& Name, const std::string& Other) {
    if (Name.empty() || Other.empty()) return false;
    std::error_code Error;
    return std::filesystem::equivalent(Name, Other, Error) && !Error;
}

// Appends to Dest the bytes the JPEG file Source holds after its picture (VLJpegTrailerStart),
// as they are: a trailer's offsets count from its own bytes, so it reads the same behind another
// picture. A trailer that locates its records by file offsets has them moved with the new
// picture's size, and with IPTC (an edited list) the IPTC blocks of the trailers hold its
// datasets, as the header's do. Nothing for a file that holds no JPEG picture; raises when the
// file cannot be read or its trailer cannot be kept right.
void AppendTrailer(const std::string& Source, plat::TStream& Dest, const TVLIPTCInfoList* IPTC) {
    plat::TFileStream File(Source, plat::fmOpenRead);
    const int64_t Start = VLJpegTrailerStart(File), Size = File.Size();
    if (Start < 0 || Start >= Size) return;
    TVLTrailerEdit Edit;
    std::function<bool(const std::vector<uint8_t>&, std::vector<uint8_t>&)> EditIPTC;
    if (IPTC)
        EditIPTC = [IPTC](const std::vector<uint8_t>& Old, std::vector<uint8_t>& New) {
            bool Changed = false;
            if (std::string Why; !VLMergeIPTCBlock(Old, *IPTC, New, Changed, Why))
                throw EVLJpegException("The IPTC data could not be written: " + Why);
            return Changed;
        };
    if (std::string Why; !VLPlanJpegTrailerEdit(File, Dest.Position() - Start, EditIPTC, Edit, Why))
        throw EVLJpegException("The trailer after the picture could not be kept: " + Why);
    std::vector<uint8_t> Buffer(size_t(std::min(Size - Start, kTrailerBuffer)));
    File.SetPosition(Start);
    for (int64_t At = Start; At < Size;) {
        const int64_t n = std::min(Size - At, int64_t(Buffer.size()));
        File.ReadBuffer(Buffer.data(), n);
        VLWriteWithTrailerEdit(Dest, Buffer.data(), size_t(n), At, Edit);
        At += n;
    }
}

// A maker note of the EXIF block, or an entry of its directories, may locate data outside its block
// by offsets from the TIFF header. The picture encoded anew (in Dest from Start to PictureEnd, the trailer of the file
// Source appended behind it) holds none of the old header's other segments and picture data: the
// entries that located bytes there are emptied, so that none points at other bytes. It moves the
// trailer away from the header by what its size changed: the offsets into the trailer move with it.
// Raises when one would leave its range.
void MoveExifTrailerOffsets(const std::string& Source, plat::TStream& Dest, int64_t Start, int64_t PictureEnd) {
    plat::TFileStream File(Source, plat::fmOpenRead);
    const int64_t OldTrailer = VLJpegTrailerStart(File);
    File.SetPosition(0);
    const int64_t OldExif = VLJpegExifHeaderAt(File);
    if (OldTrailer < 0 || OldExif < 8) return;
    uint8_t Length[2];
    File.SetPosition(OldExif - 8);
    File.ReadBuffer(Length, 2);
    const int64_t OldBlock = std::max(8, Length[0] << 8 | Length[1]) - 8;  // past the length and "Exif" 00 00
    const int64_t End = Dest.Position();
    Dest.SetPosition(Start);
    const int64_t NewExif = VLJpegExifHeaderAt(Dest);
    const int64_t OldSpan = OldTrailer - OldExif, NewSpan = PictureEnd - Start - NewExif;
    if (NewExif >= 8) {
        Dest.SetPosition(Start + NewExif - 8);
        Dest.ReadBuffer(Length, 2);
        std::vector<uint8_t> Payload(size_t(std::max(2, Length[0] << 8 | Length[1]) - 2));
        Dest.ReadBuffer(Payload.data(), int64_t(Payload.size()));
        int Moved = VLDropLocatedValues(Payload.data(), Payload.size(), uint64_t(OldBlock), uint64_t(OldSpan));
        const int Shifted =
            VLMoveLocatedValuesPast(Payload.data(), Payload.size(), uint64_t(OldSpan), NewSpan - OldSpan, false);
        if (Shifted < 0)
            throw EVLJpegException(
                "The trailer after the picture could not be kept: a value the EXIF block locates in it would leave "
                "the range of its offset");
        Moved += Shifted;
        if (Moved > 0) {
            Dest.SetPosition(Start + NewExif - 6);
            Dest.WriteBuffer(Payload.data(), int64_t(Payload.size()));
        }
    }
    Dest.SetPosition(End);
}

// Whether the save writes the trailer of the file read (TrailerKept) and that trailer holds IPTC
// blocks (VLReadJpegTrailers), which hold the datasets the record shows when its header holds none.
bool TrailerHoldsIPTC(const TIOParamsVals& Params, bool TrailerKept) {
    if (!TrailerKept) return false;
    plat::TFileStream File(Params.FileName, plat::fmOpenRead);
    return !VLReadJpegTrailers(File).IPTC.empty();
}

// Both saves refresh the marker list before anything is written, so that a block that does not
// fit writes nothing at all; a failure of any kind leaves the abort flag set. FileName: the file
// saved to (empty for a stream), which keeps the trailer of the file read when it is that file.
// Note receives the save's note (RefreshMarkerList), for the writer to give once it has written.
TVLSaveRule JpegSaveRule(TVelbrinIO& IO, const std::string& FileName, const std::shared_ptr<std::string>& Note) {
    TVLSaveRule Rule;
    Rule.Conversion = TVLSaveConversion::To24OrBW;
    Rule.FailureAborts = true;
    Rule.FileName = TVLSaveFileName::WhenWritten;
    Rule.BeforeWrite = [&IO, FileName, Note] {
        const bool TrailerKept = SameFile(FileName, IO.Params().FileName);
        *Note =
            RefreshMarkerList(IO.Params(), *IO.GetVLBitmap(), TrailerKept, TrailerHoldsIPTC(IO.Params(), TrailerKept));
    };
    return Rule;
}

}  // namespace

// --- saving --------------------------------------------------------------------------------------

void TVelbrinIO::SaveToFileJpeg(const std::string& FileName) {
    // The record names the file it was read from until the save is written: a save that replaces
    // that file keeps what the file holds after its picture.
    const auto Note = std::make_shared<std::string>();
    SaveEntry(&TVelbrinIO::SaveToFileJpeg, FileName, JpegSaveRule(*this, FileName, Note),
              [FileName, Note](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
                  const int64_t Start = S.Position();
                  WriteJPegStream(S, B, P, Pr);
                  if (Pr.AbortFlag && *Pr.AbortFlag) return;
                  if (SameFile(FileName, P.FileName)) {
                      const int64_t PictureEnd = S.Position();
                      AppendTrailer(FileName, S, P.IPTC_Info->Modified ? P.IPTC_Info.get() : nullptr);
                      MoveExifTrailerOffsets(FileName, S, Start, PictureEnd);
                  }
                  if (!Note->empty()) Pr.Warn(*Note);
              });
}

void TVelbrinIO::SaveToStreamJpeg(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::SaveToStreamJpeg, Stream)) return;
    const bool Header = StreamHeaders();
    const auto Note = std::make_shared<std::string>();
    RunSave(JpegSaveRule(*this, std::string(), Note), nullptr, &Stream,
            [Header, Note](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
                VLWriteAnnouncedImage(S, Header ? "JFIF" : nullptr, /*AnnounceStopped=*/true, Pr,
                                      [&] { WriteJPegStream(S, B, P, Pr); });
                if (!Note->empty()) Pr.Warn(*Note);
            });
}

// --- injection -----------------------------------------------------------------------------------

bool TVelbrinIO::InjectJpegEXIFStream(plat::TStream& Source, plat::TStream& Dest) {
    ForgetAbortReason();
    AbortRequested = false;
    TProgressRec Progress;
    Progress.AbortFlag = &AbortRequested;
    const bool Done = VLJpegInjectEXIF(Source, Dest, *FParams, Progress);
    if (!Done) KeepAbortReason(Progress.AbortReason);
    KeepSaveNote(Progress);
    return Done;
}

bool TVelbrinIO::InjectJpegIPTCStream(plat::TStream& Source, plat::TStream& Dest) {
    ForgetAbortReason();
    AbortRequested = false;
    TProgressRec Progress;
    Progress.AbortFlag = &AbortRequested;
    std::string Packet;
    const bool Done = VLJpegInjectIPTC(Source, Dest, *FParams->IPTC_Info, Progress, &Packet);
    if (!Done) KeepAbortReason(Progress.AbortReason);
    KeepSaveNote(Progress);
    if (!Packet.empty()) FParams->XMP_Info = std::move(Packet);
    return Done;
}

namespace {

// Raised inside a file replacement when the injection declines the file or is stopped.
struct TInjectDeclined {};

constexpr int32_t kInjectBuffer = 65536;

// Lets Inject copy FileName with new metadata straight into the temporary file that then replaces
// it, so that no copy of the picture is held in memory: the injection reads the header through a
// buffer and writes in a few large pieces. The source is closed before the temporary file takes
// its name, so that the old file is released by the replacement, not after it. When Inject answers
// false or a stop was requested, the file stays as it is and the answer is false. Raises when the
// file cannot be read or replaced (the file is then untouched).
template <typename TInject>
bool InjectFile(const std::string& FileName, const std::atomic<bool>& Aborted, TInject Inject) {
    std::optional<plat::TFileStream> File(std::in_place, FileName, plat::fmOpenRead);
    std::optional<TVLBufferedReadStream> Source(std::in_place, *File, kInjectBuffer);
    try {
        plat::SafeReplaceFile(FileName, [&](plat::TStream& Temporary) {
            if (!Inject(*Source, Temporary) || Aborted) throw TInjectDeclined();
            Source.reset();
            File.reset();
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
    IO.ForgetAbortReason();
    IO.AbortRequested = false;
    TProgressRec Progress;
    Progress.ProgressEvent = IO.InternalProgress;
    Progress.Sender = &IO;
    Progress.AbortFlag = &IO.AbortRequested;
    return VLFinishingWork(IO, TVLFinishRule{.Progress = &Progress}, [&] {
        const bool Done = InjectFile(FileName, IO.AbortRequested, [&](plat::TStream& Source, plat::TStream& Dest) {
            return Inject(Source, Dest, Progress);
        });
        if (Done) IO.KeepSaveNote(Progress);
        return Done;
    });
}

}  // namespace

bool TVelbrinIO::InjectJpegEXIF(const std::string& FileName) {
    return InjectIntoFile(*this, FileName, [this](plat::TStream& Source, plat::TStream& Dest, TProgressRec& Progress) {
        return VLJpegInjectEXIF(Source, Dest, *FParams, Progress);
    });
}

bool TVelbrinIO::InjectJpegIPTC(const std::string& FileName) {
    std::string Packet;
    const bool Done = InjectIntoFile(
        *this, FileName, [this, &Packet](plat::TStream& Source, plat::TStream& Dest, TProgressRec& Progress) {
            return VLJpegInjectIPTC(Source, Dest, *FParams->IPTC_Info, Progress, &Packet);
        });
    // The record holds the packet the file now has.
    if (Done && !Packet.empty()) FParams->XMP_Info = std::move(Packet);
    return Done;
}

}  // namespace velbrin
