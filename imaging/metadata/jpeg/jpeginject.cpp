#include "imaging/metadata/jpeg/jpeginject.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/core/vlmd5.h"
#include "imaging/core/vlscratch.h"
#include "imaging/core/vlview.h"
#include "imaging/metadata/exifblockedit.h"
#include "imaging/metadata/jpeg/jpegfilt.h"
#include "imaging/metadata/jpeg/jpegmarkers.h"
#include "imaging/metadata/jpeg/jpegpicturecheck.h"
#include "imaging/metadata/jpeg/jpegsegments.h"
#include "imaging/metadata/jpeg/jpegtrailer.h"
#include "imaging/metadata/vlexif.h"
#include "imaging/metadata/vlicc.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptccharset.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vlxmp.h"
#include "imaging/metadata/vlxmpcounterparts.h"
#include "imaging/metadata/vlxmpencoding.h"
#include "platform/rtl/safefile.h"

namespace velbrin {

namespace {

constexpr uint8_t kAPP0 = 0xE0, kAPP1 = 0xE1, kAPP2 = 0xE2, kAPP12 = 0xEC, kAPP13 = 0xED, kAPP14 = 0xEE;
constexpr size_t kSignatureSize = sizeof VLPhotoshopSignature;
constexpr uint16_t kIPTCResource = 0x0404;
constexpr uint16_t kIPTCDigestResource = 0x0425;
// The first bytes of the picture data read with the header part for the check of the copy; the
// rest of the source is copied a piece at a time (progress reported after each).
constexpr size_t kTailWindow = size_t(1) << 16;
constexpr size_t kCopyPiece = size_t(1) << 18;
constexpr std::string_view kUnreadable = "the file could not be read to its end";

using TPiece = TVLJpegPiece;
// What becomes of an IPTC block a trailer holds (VLPlanJpegTrailerEdit).
using TTrailerIPTCEdit = std::function<bool(const std::vector<uint8_t>& Old, std::vector<uint8_t>& New)>;

struct THeader {
    std::vector<TPiece> Pieces;
    int64_t Start = 0;      // Source position of the SOI
    int64_t TailStart = 0;  // Source position of the first scan (or EOI, or the end)
    // Offset from Start of the TIFF header of the first multi-picture index (MPF APP2 segment),
    // from which its entries locate the appended pictures; -1 when there is none.
    int64_t MpfHeader = -1;
    // Offset from Start of the TIFF header of the EXIF block the reader takes, from which its
    // maker note may locate data after the picture; -1 when there is none.
    int64_t ExifHeader = -1;
};

int ReadExifSegment(const std::vector<TPiece>& Pieces, bool AnyExif);

constexpr int64_t kExifIdentifier = 6;  // "Exif" 00 00, before the TIFF header

// Offset from the start of Pieces written out (HeaderBytes) of the TIFF header of the EXIF block the
// reader takes; -1 when there is none.
int64_t ExifHeaderIn(const std::vector<TPiece>& Pieces, const std::vector<int64_t>& PieceAt) {
    const int Index = ReadExifSegment(Pieces, true);
    return Index < 0 ? -1 : PieceAt[size_t(Index)] + 4 + kExifIdentifier;
}

constexpr size_t kMpfIdentifier = 4;  // "MPF" and a zero byte, before the TIFF header

void AddPlain(THeader& Header, std::initializer_list<uint8_t> Bytes) {
    if (Header.Pieces.empty() || Header.Pieces.back().Marker != 0) Header.Pieces.emplace_back();
    auto& Plain = Header.Pieces.back().Bytes;
    Plain.insert(Plain.end(), Bytes);
}

// Refuses the injection with Why; answers false.
bool Decline(TProgressRec& Progress, std::string_view Why) {
    Progress.Abort(Why);
    return false;
}

// The JPEG reader's reason for a stream without picture data.
constexpr std::string_view kNoImage = "JPEG datastream contains no image";

// "JPEG marker FF E1": a marker code as a reason names it.
std::string MarkerName(uint8_t Marker) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return std::string("JPEG marker FF ") + kHex[Marker >> 4] + kHex[Marker & 0x0F];
}

// Reads the header part of the JPEG stream at Source's position, from where the reader takes the
// stream to start (the bytes before it kept as a plain piece) to its first scan; false (refused
// with the reason) for anything that is not a well-formed header followed by a scan.
bool ParseHeader(plat::TStream& Source, THeader& Header, TProgressRec& Progress) {
    Header.Start = Source.Position();
    // Where the reader takes the stream to start; the bytes before it stay as they are.
    const int64_t Soi = JpegTryStream(Source);
    if (Soi < 0) return Decline(Progress, "no JPEG start-of-image marker");
    TVLJpegMarkerWalker Walker(Source);
    TPiece Lead;
    Lead.Bytes.resize(static_cast<size_t>(Soi - Header.Start) + 2);
    if (!Walker.Bytes(Lead.Bytes.data(), static_cast<int64_t>(Lead.Bytes.size())))
        return Decline(Progress, "no JPEG start-of-image marker");
    Header.Pieces.push_back(std::move(Lead));
    std::vector<uint8_t> PassedOver;
    for (;;) {
        PassedOver.clear();
        uint8_t m = 0;
        const bool Found = Walker.NextMarker(m, &PassedOver);
        for (uint8_t b : PassedOver) AddPlain(Header, {b});  // stray and fill bytes stay as they are
        // A header that no scan follows holds no picture: the reader refuses the stream so.
        if (!Found || m == 0xD9) return Decline(Progress, kNoImage);
        if (m == 0xDA) {
            Header.TailStart = Walker.Position() - 2;
            std::vector<int64_t> PieceAt;
            int64_t At = 0;
            for (const TPiece& Piece : Header.Pieces) {
                PieceAt.push_back(At);
                At += int64_t(Piece.Bytes.size()) + (Piece.Marker != 0 ? 4 : 0);
            }
            Header.ExifHeader = ExifHeaderIn(Header.Pieces, PieceAt);
            return true;
        }
        if (TVLJpegMarkerWalker::IsStandAlone(m)) {
            AddPlain(Header, {0xFF, m});
            continue;
        }
        if (m <= 0xBF) return Decline(Progress, "invalid JPEG marker in the header");
        uint16_t Field = 0;
        if (!Walker.Word(Field)) return Decline(Progress, "JPEG segment length beyond the file");
        // The length counts its own two bytes: a smaller one leaves the segment's end unknown.
        if (Field < 2)
            return Decline(Progress, MarkerName(m) + " segment whose length field says " + std::to_string(Field) +
                                         ", less than its own 2 bytes");
        const int32_t Length = Field - 2;
        TPiece Segment;
        Segment.Marker = m;
        Segment.Bytes.resize(static_cast<size_t>(Length));
        if (!Walker.Bytes(Segment.Bytes.data(), Length)) return Decline(Progress, "JPEG segment beyond the file");
        if (m == kAPP2 && Header.MpfHeader < 0 && VLIsMpfPayload(Segment.Bytes.data(), Segment.Bytes.size()))
            Header.MpfHeader = Walker.Position() - Length + int64_t(kMpfIdentifier) - Header.Start;
        Header.Pieces.push_back(std::move(Segment));
    }
}

// Index of the first segment with one of the markers, -1 when none.
int FindFirst(const std::vector<TPiece>& Pieces, std::initializer_list<uint8_t> Markers) {
    for (size_t i = 0; i < Pieces.size(); ++i)
        if (Pieces[i].Marker != 0 && std::find(Markers.begin(), Markers.end(), Pieces[i].Marker) != Markers.end())
            return static_cast<int>(i);
    return -1;
}

// The header pieces as the stream holds them after an edit. A plain piece that meets the next one
// (the segment between them dropped) leaves out its fill bytes at its end: they opened the dropped
// segment's marker, and before the stray bytes the next piece may start with they would open a
// bogus one (fill bytes, then "City": FF 43).
// MpfHeader (when given) receives the offset of the first multi-picture index's TIFF header in
// them, -1 when they hold none.
std::vector<uint8_t> HeaderBytes(const THeader& Header, int64_t* MpfHeader = nullptr, int64_t* ExifHeader = nullptr) {
    std::vector<uint8_t> Out;
    if (MpfHeader) *MpfHeader = -1;
    std::vector<int64_t> PieceAt;
    for (size_t i = 0; i < Header.Pieces.size(); ++i) {
        const TPiece& Piece = Header.Pieces[i];
        PieceAt.push_back(int64_t(Out.size()));
        if (Piece.Marker != 0) {
            const size_t Length = Piece.Bytes.size() + 2;
            Out.insert(Out.end(), {0xFF, Piece.Marker, uint8_t(Length >> 8), uint8_t(Length & 0xFF)});
            if (MpfHeader && *MpfHeader < 0 && Piece.Marker == kAPP2 &&
                VLIsMpfPayload(Piece.Bytes.data(), Piece.Bytes.size()))
                *MpfHeader = int64_t(Out.size() + kMpfIdentifier);
            Out.insert(Out.end(), Piece.Bytes.begin(), Piece.Bytes.end());
            continue;
        }
        auto End = Piece.Bytes.end();
        if (i + 1 < Header.Pieces.size() && Header.Pieces[i + 1].Marker == 0)
            while (End != Piece.Bytes.begin() && *(End - 1) == 0xFF) --End;
        Out.insert(Out.end(), Piece.Bytes.begin(), End);
    }
    if (ExifHeader) *ExifHeader = ExifHeaderIn(Header.Pieces, PieceAt);
    return Out;
}

// The size of the EXIF structure whose TIFF header lies at Exif in Head (a header part): its
// segment's payload after the "Exif" identifier; 0 when Exif names no such place.
size_t ExifStructureSize(const uint8_t* Head, size_t HeadSize, int64_t Exif) {
    if (Exif < kExifIdentifier + 4 || size_t(Exif) > HeadSize) return 0;
    const size_t Payload = size_t(Exif - kExifIdentifier);
    const size_t Length = VLGetBE16(Head + Payload - 2);
    return Length < 2 + size_t(kExifIdentifier) ? 0
                                                : std::min(Length - 2, HeadSize - Payload) - size_t(kExifIdentifier);
}

// A maker note of the EXIF block, or an entry of its directories, may locate data outside its
// block by offsets from the TIFF header: in the segments after it (Old, OldSize bytes: the header
// part before the edit, its TIFF header at OldExif), in the picture data or in a trailer after the
// picture. The edit (Head, the header part written, its TIFF header at Exif) moves those bytes
// away from the header: the picture data and what follows by what the header part's size changed
// after the TIFF header; the segments after the EXIF block by what the block's size changed when
// every byte between the block and the data located is as it was, else as the picture data when
// every byte from the data located to the picture data is as it was. The offsets move with them;
// false with Why the reason when neither holds (a segment around them changed), or an offset
// would leave its range.
bool MoveExifLocatedOffsets(std::vector<uint8_t>& Head, int64_t Exif, const uint8_t* Old, size_t OldSize,
                            int64_t OldExif, std::string& Why) {
    const size_t OldBlock = ExifStructureSize(Old, OldSize, OldExif),
                 NewBlock = ExifStructureSize(Head.data(), Head.size(), Exif);
    if (OldBlock == 0 || NewBlock == 0) return true;
    const int64_t OldSpan = int64_t(OldSize) - OldExif, NewSpan = int64_t(Head.size()) - Exif;
    // what follows each block in its header part, to the first scan
    const uint8_t* OldAfter = Old + OldExif + OldBlock;
    const uint8_t* NewAfter = Head.data() + Exif + NewBlock;
    const uint64_t OldAfterSize = uint64_t(OldSpan) - OldBlock, NewAfterSize = uint64_t(NewSpan) - NewBlock;
    const auto Shift = [&](uint64_t At, uint64_t Size, bool MakerNote) -> std::optional<int64_t> {
        if (At < OldBlock) return 0;  // in the block: the block's editor keeps it in place
        if (At >= uint64_t(OldSpan)) return NewSpan - OldSpan;
        const uint64_t Through = std::min(At - OldBlock + Size, OldAfterSize);
        const bool IntoPicture = At + Size > uint64_t(OldSpan);  // then the picture data must not move otherwise
        if (Through <= NewAfterSize && std::memcmp(OldAfter, NewAfter, size_t(Through)) == 0 &&
            (!IntoPicture || NewAfterSize == OldAfterSize))
            return int64_t(NewBlock) - int64_t(OldBlock);
        // or every byte from it to the picture data is as it was: it moved with them
        const uint64_t ToPicture = uint64_t(OldSpan) - At;
        if (ToPicture <= NewAfterSize &&
            std::memcmp(Old + OldExif + At, Head.data() + Head.size() - ToPicture, size_t(ToPicture)) == 0)
            return NewSpan - OldSpan;
        Why = std::string(MakerNote ? "a value the maker note locates" : "a value an entry of the EXIF block locates") +
              " in the JPEG header after the EXIF block (offset " + std::to_string(At) + ", " + std::to_string(Size) +
              " bytes) would lose its place";
        return std::nullopt;
    };
    const size_t Payload = size_t(Exif - kExifIdentifier);
    if (VLShiftLocatedValues(Head.data() + Payload, NewBlock + size_t(kExifIdentifier), Shift) < 0) {
        if (Why.empty()) Why = "a value located outside the EXIF block would leave the range of its offset";
        return false;
    }
    return true;
}

// The pictures a multi-picture index locates after the main one are found by offsets from the
// index's TIFF header (at Index in Head, the header part written; Size bytes to the end of its
// segment): when the bytes between that header and the end of the header part (OldSpan before the
// edit, NewSpan after it) changed in length, every entry that points past the header part moves
// by the difference. The main picture's entry (offset 0) gives its length, which grows or shrinks
// with the header part (by HeadDelta bytes; an index that cannot be read keeps it). False with Why
// the reason when the offsets must move but the index cannot be read, or an offset would leave
// its range.
bool MoveMpfOffsets(std::vector<uint8_t>& Head, size_t Index, size_t Size, int64_t OldSpan, int64_t NewSpan,
                    int64_t HeadDelta, std::string& Why) {
    const int64_t Delta = NewSpan - OldSpan;
    if (Delta == 0 && HeadDelta == 0) return true;
    Why = "the multi-picture index (MPF) cannot be read, so the pictures after the main one would lose their place";
    const bool Unreadable = Delta == 0;  // the answer for an index that cannot be read
    if (Size < 8 || Index + Size > Head.size()) return Unreadable;
    const uint8_t* Tiff = Head.data() + Index;
    bool Little;
    if (Tiff[0] == 'I' && Tiff[1] == 'I')
        Little = true;
    else if (Tiff[0] == 'M' && Tiff[1] == 'M')
        Little = false;
    else
        return Unreadable;
    TVLByteReader R(Tiff, Size, Little);
    uint16_t Magic = 0, Count = 0;
    uint32_t First = 0;
    if (!R.Skip(2) || !R.U16(Magic) || Magic != 42 || !R.U32(First) || !R.Seek(First) || !R.U16(Count))
        return Unreadable;
    for (uint16_t e = 0; e < Count; ++e) {
        uint16_t Tag = 0, Type = 0;
        uint32_t N = 0, Value = 0;
        if (!R.U16(Tag) || !R.U16(Type) || !R.U32(N) || !R.U32(Value)) return Unreadable;
        if (Tag != 0xB002) continue;  // the entries: 16 bytes a picture, its offset in bytes 8 to 11
        if (Type != 7 || N % 16 != 0 || Value > Size || N > Size - Value) return Unreadable;
        const auto Get = [Little](const uint8_t* P) { return Little ? VLGetLE32(P) : VLGetBE32(P); };
        const auto Put = [Little](uint8_t* P, uint32_t V) { Little ? VLPutLE32(P, V) : VLPutBE32(P, V); };
        for (uint32_t At = Value; At < Value + N; At += 16) {
            uint8_t* Field = Head.data() + Index + At + 8;
            const uint32_t Offset = Get(Field);
            if (Offset == 0) {
                const int64_t Length = int64_t(Get(Field - 4)) + HeadDelta;
                if (Length > 0 && Length <= int64_t(UINT32_MAX)) Put(Field - 4, uint32_t(Length));
                continue;
            }
            if (int64_t(Offset) < OldSpan) continue;  // not after the main picture
            const int64_t Moved = int64_t(Offset) + Delta;
            if (Moved < NewSpan || Moved > int64_t(UINT32_MAX)) {
                Why = "a picture the multi-picture index (MPF) locates would leave the range of its offsets";
                return false;
            }
            Put(Field, uint32_t(Moved));
        }
    }
    Why.clear();
    return true;
}

// Reads Count bytes from Source's position; false when it ends before.
bool ReadWhole(plat::TStream& Source, uint8_t* Buffer, size_t Count) {
    for (size_t Got = 0; Got < Count;) {
        const int64_t n = Source.Read(Buffer + Got, static_cast<int64_t>(Count - Got));
        if (n <= 0) return false;
        Got += static_cast<size_t>(n);
    }
    return true;
}

// Writes the header pieces, then the rest of Source unchanged, to Dest, reporting progress; false
// (refused, nothing written) when the picture would not be the one of Source byte for byte
// (VLJpegPictureKept). The check comes before Dest receives anything. It needs of the source only
// its header part and the first bytes of its picture data (kTailWindow), which are read once (a
// source held in memory is used in place): the rest of the source goes unchanged into the copy,
// the same bytes in both streams (VLJpegPictureKeptWithSharedRest). Only when the walk of a header
// runs into that rest are both streams read and checked whole. The rest is then copied a piece at
// a time, through a buffer that no other copy of the picture joins; a source that ends before its
// size is refused, Dest then holding the part copied before. The trailers after the picture keep
// the positions they hold right (VLPlanJpegTrailerEdit), and with EditTrailerIPTC their IPTC
// blocks become what it makes of them; the edit is refused when they cannot be kept right.
bool WriteOut(plat::TStream& Source, plat::TStream& Dest, const THeader& Header, TProgressRec& Progress,
              const TTrailerIPTCEdit& EditTrailerIPTC = {}) {
    const int64_t End = std::max(Source.Size(), Header.TailStart);
    const size_t Total = static_cast<size_t>(End - Header.Start);
    Progress.PercentPerStep = Total > 0 ? 100.0 / static_cast<double>(Total) : 0;
    int LastPercent = -1;
    auto Report = [&](int64_t Position) {
        const int Percent = static_cast<int>(static_cast<double>(Position - Header.Start) * Progress.PercentPerStep);
        if (Percent != LastPercent && Progress.ProgressEvent) Progress.ProgressEvent(Progress.Sender, Percent);
        LastPercent = Percent;
    };

    int64_t MpfHeader = -1, ExifHeader = -1;
    std::vector<uint8_t> Head = HeaderBytes(Header, &MpfHeader, &ExifHeader);
    if (Header.MpfHeader >= 0 && MpfHeader >= 0) {
        std::string Why;
        const int64_t OldHead = Header.TailStart - Header.Start;
        // the TIFF structure ends with its segment, whose length field stands 6 bytes before it
        const size_t Size = size_t(VLGetBE16(Head.data() + MpfHeader - 6)) - 2 - kMpfIdentifier;
        if (!MoveMpfOffsets(Head, size_t(MpfHeader), Size, OldHead - Header.MpfHeader, int64_t(Head.size()) - MpfHeader,
                            int64_t(Head.size()) - OldHead, Why))
            return Decline(Progress, "the edit is refused, since " + Why);
    }
    Report(Header.Start);
    const size_t TailAt = static_cast<size_t>(Header.TailStart - Header.Start);
    const size_t NewHead = Head.size();
    // A trailer that locates its records by file offsets moves with the change of the header's size.
    TVLTrailerEdit Fixes;
    Source.SetPosition(Header.Start);
    if (std::string Why;
        !VLPlanJpegTrailerEdit(Source, int64_t(NewHead) - int64_t(TailAt), EditTrailerIPTC, Fixes, Why))
        return Decline(Progress, "the edit is refused, since " + Why);
    // The source's bytes as far as the check needs them: in place when it is held in memory (as
    // the file editor holds it), else read.
    const auto* Held = dynamic_cast<const plat::TCustomMemoryStream*>(&Source);
    const bool InMemory = Held && Held->Memory();
    size_t Given = std::min(Total, TailAt + kTailWindow);
    TVLScratch<uint8_t> Read;
    const uint8_t* Original = nullptr;
    if (InMemory) {
        Original = static_cast<const uint8_t*>(Held->Memory()) + Header.Start;
    } else {
        Read.Reset(Given);
        Source.SetPosition(Header.Start);
        if (!ReadWhole(Source, Read.data(), Given)) return Decline(Progress, kUnreadable);
        Original = Read.data();
    }
    if (Header.ExifHeader >= 0 && ExifHeader >= 0) {
        std::string Why;
        if (!MoveExifLocatedOffsets(Head, ExifHeader, Original, TailAt, Header.ExifHeader, Why))
            return Decline(Progress, "the edit is refused, since " + Why);
    }
    // The copy as far as it is held: the new header part, then the same first bytes of picture data.
    Head.insert(Head.end(), Original + TailAt, Original + Given);
    std::string Why;
    std::optional<bool> Kept =
        VLJpegPictureKeptWithSharedRest(Original, Given, Head.data(), Head.size(), Total - Given, Why);
    if (!Kept) {
        if (!InMemory) {
            TVLScratch<uint8_t> Whole(Total);
            std::memcpy(Whole.data(), Read.data(), Given);
            if (!ReadWhole(Source, Whole.data() + Given, Total - Given)) return Decline(Progress, kUnreadable);
            Read = std::move(Whole);
            Original = Read.data();
        }
        Head.insert(Head.end(), Original + Given, Original + Total);
        Given = Total;
        Kept = VLJpegPictureKept(Original, Total, Head.data(), Head.size(), Why);
    }
    if (!*Kept)
        return Decline(Progress,
                       "the edit is refused, since " + Why + " (the file's layout is one the editor cannot carry)");
    Dest.WriteBuffer(Head.data(), static_cast<int64_t>(NewHead));
    VLWriteWithTrailerEdit(Dest, Head.data() + NewHead, Head.size() - NewHead, Header.TailStart, Fixes);
    if (InMemory) {
        if (Given < Total)
            VLWriteWithTrailerEdit(Dest, Original + Given, Total - Given, Header.Start + static_cast<int64_t>(Given),
                                   Fixes);
    } else if (Given < Total) {
        Report(Header.Start + static_cast<int64_t>(Given));
        TVLScratch<uint8_t> Piece(std::min(kCopyPiece, Total - Given));
        Source.SetPosition(Header.Start + static_cast<int64_t>(Given));
        for (size_t Done = Given; Done < Total;) {
            const size_t n = std::min(Piece.size(), Total - Done);
            if (!ReadWhole(Source, Piece.data(), n)) return Decline(Progress, kUnreadable);
            VLWriteWithTrailerEdit(Dest, Piece.data(), n, Header.Start + static_cast<int64_t>(Done), Fixes);
            Done += n;
            Report(Header.Start + static_cast<int64_t>(Done));
        }
    }
    Report(End);
    return true;
}

// Where a new segment goes in a stream that has no APP segment to place it by: right after the
// start-of-image marker (and the bytes that stand with it before the first marker).
size_t AfterStartOfImage(const std::vector<TPiece>& Pieces) {
    return Pieces.empty() || Pieces.front().Marker != 0 ? 0 : 1;
}

TPiece MakeSegment(uint8_t Marker, std::vector<uint8_t> Payload) {
    TPiece Piece;
    Piece.Marker = Marker;
    Piece.Bytes = std::move(Payload);
    return Piece;
}

// --- Photoshop image resources ---

struct TResource {
    size_t Begin = 0, End = 0;  // the whole resource record within the payload
    size_t DataBegin = 0;       // its data (after the size field)
    size_t DataSize = 0;        // as its size field says (without the pad byte)
    bool IsIPTC = false;
    bool IsDigest = false;  // the MD5 digest of the IPTC resource's data
};

struct TResources {
    std::vector<TResource> Items;
    size_t TrailBegin = 0;  // bytes after the last resource (padding), kept as they are
};

bool IsPhotoshopSegment(const TPiece& Piece) {
    return Piece.Marker == kAPP13 && VLIsPhotoshopPayload(Piece.Bytes.data(), Piece.Bytes.size());
}

// Splits the image resources of a resource stream; false when they are damaged.
bool ParseResources(const std::vector<uint8_t>& Data, TResources& Out) {
    constexpr size_t kMinRecord = 4 + 2 + 2 + 4;  // type, id, empty name padded, size
    TVLByteReader In(Data.data(), Data.size(), /*LittleEndian=*/false);
    while (In.Remaining() >= kMinRecord) {
        TResource R;
        R.Begin = size_t(In.Position());
        const uint8_t* Type;
        uint16_t Id = 0;
        uint8_t NameLength = 0;
        uint32_t Size;
        In.Bytes(4, Type);
        In.U16(Id);
        In.U8(NameLength);
        if (!In.Skip(NameLength + 1u - (NameLength & 1u)) || !In.U32(Size)) return false;
        const bool Is8BIM = std::memcmp(Type, "8BIM", 4) == 0;
        R.IsIPTC = Is8BIM && Id == kIPTCResource;
        R.IsDigest = Is8BIM && Id == kIPTCDigestResource;
        R.DataBegin = size_t(In.Position());
        R.DataSize = Size;
        if (!In.Skip(Size)) return false;
        if (Size & 1) In.Skip(1);  // (the pad byte of the last resource is sometimes missing)
        R.End = size_t(In.Position());
        Out.Items.push_back(R);
    }
    Out.TrailBegin = size_t(In.Position());
    return true;
}

// One image-resource stream of the header's Photoshop segments: the segments it is written in, in
// order, their resources joined (without the signatures) and split into records.
struct TPhotoshopStream {
    std::vector<size_t> Pieces;
    std::vector<uint8_t> Data;
    TResources Resources;
};

// The resource streams of the header's Photoshop segments, as the JPEG reader finds them: the
// Photoshop segments in order, whatever other segments lie between them, split into streams by
// VLJoinPhotoshopSegments. False with Why the reason when the resources of a stream are damaged.
bool FindPhotoshopStreams(const std::vector<TPiece>& Pieces, std::vector<TPhotoshopStream>& Out, std::string& Why) {
    std::vector<size_t> Segments;
    std::vector<std::pair<const uint8_t*, size_t>> Payloads;
    for (size_t i = 0; i < Pieces.size(); ++i)
        if (IsPhotoshopSegment(Pieces[i])) {
            Segments.push_back(i);
            Payloads.emplace_back(Pieces[i].Bytes.data(), Pieces[i].Bytes.size());
        }
    for (TVLPhotoshopStream& S : VLJoinPhotoshopSegments(Payloads)) {
        TPhotoshopStream P;
        P.Pieces.assign(Segments.begin() + static_cast<std::ptrdiff_t>(S.First),
                        Segments.begin() + static_cast<std::ptrdiff_t>(S.First + S.Count));
        P.Data = std::move(S.Resources);
        if (S.Cut || !ParseResources(P.Data, P.Resources)) {
            Why =
                "damaged Photoshop resources: a resource runs past the last Photoshop segment, so the IPTC data "
                "shown are only those before it";
            return false;
        }
        Out.push_back(std::move(P));
    }
    return true;
}

// The Photoshop segments that carry a resource stream: as many as it needs, each with the
// signature and at most a JPEG segment's payload; none for an empty stream.
std::vector<TPiece> PhotoshopSegments(const std::vector<uint8_t>& Resources) {
    constexpr size_t kChunk = VLJPEG_MAX_SEGMENT_PAYLOAD - kSignatureSize;
    std::vector<TPiece> Out;
    for (size_t At = 0; At < Resources.size(); At += kChunk) {
        const auto Begin = Resources.begin() + static_cast<std::ptrdiff_t>(At);
        std::vector<uint8_t> Payload(VLPhotoshopSignature, VLPhotoshopSignature + kSignatureSize);
        Payload.insert(Payload.end(), Begin,
                       Begin + static_cast<std::ptrdiff_t>(std::min(kChunk, Resources.size() - At)));
        Out.push_back(MakeSegment(kAPP13, std::move(Payload)));
    }
    return Out;
}

bool SameDataset(const uint8_t* Block, const TVLIPTCDataset& D, int32_t Record, int32_t DataSet,
                 const std::string& Data) {
    return D.RecordNumber == Record && D.DataSet == DataSet && D.End - D.DataBegin == Data.size() &&
           std::memcmp(Block + D.DataBegin, Data.data(), Data.size()) == 0;
}

// The first of the file's datasets with the numbers when the list holds none, else nullopt.
std::optional<size_t> KeptFromFile(const std::vector<TVLIPTCDataset>& Datasets, const TVLIPTCInfoList& IPTC,
                                   int32_t Record, int32_t DataSet) {
    if (IPTC.IndexOf(Record, DataSet) >= 0) return std::nullopt;
    for (size_t k = 0; k < Datasets.size(); ++k)
        if (Datasets[k].RecordNumber == Record && Datasets[k].DataSet == DataSet) return k;
    return std::nullopt;
}

// The datasets of IPTC laid out over the file's own IPTC data (Old, OldSize bytes): an item equal
// to a dataset of the file takes that dataset's bytes, in the list's order (an empty one the file
// holds empty too); other items are written as the list writes them (emptied ones left out). The
// file's character set (1:90) and
// record version (2:0) stay at their places when the list holds none. Answers false when the
// result is the file's own datasets in their order, that is, when nothing changed.
bool MergeIPTC(const uint8_t* Old, size_t OldSize, const TVLIPTCInfoList& IPTC, std::vector<uint8_t>& Out) {
    const std::vector<TVLIPTCDataset> Datasets = VLSplitIPTCDatasets(Old, OldSize);
    std::vector<bool> Used(Datasets.size(), false);
    size_t NextInOrder = 0;  // the file's datasets taken so far in their own order
    bool Changed = false;
    auto TakeOld = [&](size_t k) {
        const TVLIPTCDataset& D = Datasets[k];
        Out.insert(Out.end(), Old + D.Begin, Old + D.End);
        Used[k] = true;
        if (k != NextInOrder) Changed = true;
        ++NextInOrder;
    };

    const std::optional<size_t> Charset = KeptFromFile(Datasets, IPTC, VLIPTCCharsetRecord, VLIPTCCharsetDataSet);
    const std::optional<size_t> Version = KeptFromFile(Datasets, IPTC, 2, 0);

    for (int32_t i = 0; i < IPTC.GetCount(); ++i) {
        const int32_t Record = IPTC.GetRecordNumber(i), DataSet = IPTC.GetDataSet(i);
        const std::string Data = IPTC.GetStrings(i);
        if (Charset && !Used[*Charset] && (Record != VLIPTCCharsetRecord || DataSet > VLIPTCCharsetDataSet))
            TakeOld(*Charset);
        if (Version && !Used[*Version] && Record >= 2) TakeOld(*Version);
        size_t k = 0;
        while (k < Datasets.size() && (Used[k] || !SameDataset(Old, Datasets[k], Record, DataSet, Data))) ++k;
        if (k < Datasets.size()) {
            TakeOld(k);
        } else if (!Data.empty()) {
            VLAppendIPTCDataset(Out, Record, DataSet, reinterpret_cast<const uint8_t*>(Data.data()), Data.size());
            Changed = true;
        }
    }
    return Changed || NextInOrder != Datasets.size();
}

// The IPTC datasets of an IIM block added to List.
void AddDatasets(TVLIPTCInfoList& List, const uint8_t* Data, size_t Size) {
    for (const TVLIPTCDataset& D : VLSplitIPTCDatasets(Data, Size))
        List.AddBufferItem(D.RecordNumber, D.DataSet, Data + D.DataBegin, static_cast<int32_t>(D.End - D.DataBegin));
}

// The stream's XMP segment (the first APP1 segment with the XMP identifier) and the size of its
// identifier part; nullptr when it has none.
TPiece* FindXMPSegment(THeader& Header, size_t& Identifier) {
    for (TPiece& Piece : Header.Pieces) {
        if (Piece.Marker != kAPP1) continue;
        const uint8_t* Text = VLFindXMPFromJpegTag(Piece.Bytes.data(), static_cast<int32_t>(Piece.Bytes.size()));
        if (Text == nullptr) continue;
        Identifier = size_t(Text - Piece.Bytes.data());
        return &Piece;
    }
    return nullptr;
}

// Makes Packet the packet text of the XMP segment; false (refused) when it does not fit.
bool SetXMPPacket(TPiece& Segment, size_t Identifier, const std::string& Packet, TProgressRec& Progress) {
    if (Identifier + Packet.size() > VLJPEG_MAX_SEGMENT_PAYLOAD)
        return Decline(Progress, "the XMP packet would exceed a JPEG segment");
    Segment.Bytes.resize(Identifier);
    Segment.Bytes.insert(Segment.Bytes.end(), Packet.begin(), Packet.end());
    return true;
}

// --- extended XMP: a packet too large for one segment, its properties continued in more APP1
// segments, each "http://ns.adobe.com/xmp/extension/" with a zero byte, the GUID of the extended
// packet (32 hexadecimal digits: its MD5 digest), the packet's full length and the offset of the
// chunk (4 bytes each, big-endian), then the chunk. The main packet names the GUID
// (xmpNote:HasExtendedXMP). ---

constexpr char kExtendedXMPIdentifier[] = "http://ns.adobe.com/xmp/extension/";  // with its zero byte
constexpr size_t kExtendedXMPHead = sizeof kExtendedXMPIdentifier + 32 + 4 + 4;
constexpr size_t kGuidLength = 32;

bool IsExtendedXMPSegment(const TPiece& Piece) {
    return Piece.Marker == kAPP1 && Piece.Bytes.size() >= kExtendedXMPHead &&
           std::memcmp(Piece.Bytes.data(), kExtendedXMPIdentifier, sizeof kExtendedXMPIdentifier) == 0;
}

// Where the main packet names the GUID of its extended packet (the value of
// xmpNote:HasExtendedXMP, element or attribute); npos when it names none.
size_t ExtendedXMPGuidAt(const std::string& Packet) {
    const size_t Name = Packet.find("HasExtendedXMP");
    if (Name == std::string::npos) return std::string::npos;
    size_t At = Name + std::strlen("HasExtendedXMP");
    while (At < Packet.size() && std::strchr(" \t\r\n=\"'>", Packet[At]) != nullptr && Packet[At] != 0) ++At;
    if (Packet.size() - At < kGuidLength) return std::string::npos;
    for (size_t k = 0; k < kGuidLength; ++k)
        if (!std::isxdigit(static_cast<unsigned char>(Packet[At + k]))) return std::string::npos;
    return At;
}

// Where the main packet (in its own encoding, VLXMPPacketEncoding) names the GUID of its extended
// packet: the GUID, and the offset and size in bytes of its text in the packet. False when it
// names none.
bool NamedExtendedXMP(const std::string& Packet, std::string& Guid, size_t& At, size_t& Size) {
    const TXMPEncoding Encoding = VLXMPPacketEncoding(Packet);
    if (Encoding == TXMPEncoding::UTF8) {
        At = ExtendedXMPGuidAt(Packet);
        if (At == std::string::npos) return false;
        Guid = Packet.substr(At, kGuidLength);
        Size = kGuidLength;
        return true;
    }
    std::string Utf8;
    if (!VLXMPPacketToUtf8(Packet, Encoding, Utf8)) return false;
    const size_t Utf8At = ExtendedXMPGuidAt(Utf8);
    if (Utf8At == std::string::npos) return false;
    Guid = Utf8.substr(Utf8At, kGuidLength);
    // The GUID's own code units, at a unit's boundary.
    const std::string Encoded = VLXMPPacketFromUtf8(Guid, Encoding);
    const size_t Unit = Encoded.size() / kGuidLength;
    At = Packet.find(Encoded);
    while (At != std::string::npos && At % Unit != 0) At = Packet.find(Encoded, At + 1);
    Size = Encoded.size();
    return At != std::string::npos;
}

std::string GuidOf(const std::string& Extended) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string Guid;
    for (uint8_t b : VLMD5(reinterpret_cast<const uint8_t*>(Extended.data()), Extended.size())) {
        Guid.push_back(kHex[b >> 4]);
        Guid.push_back(kHex[b & 15]);
    }
    return Guid;
}

// The extended packet of GUID joined from its chunks, and the indices of their segments; false
// when its chunks do not give it whole (none, a gap, a length that disagrees).
bool JoinExtendedXMP(const std::vector<TPiece>& Pieces, const std::string& Guid, std::string& Extended,
                     std::vector<size_t>& Segments) {
    std::vector<std::pair<uint32_t, size_t>> Chunks;  // offset, piece
    uint32_t Full = 0;
    for (size_t i = 0; i < Pieces.size(); ++i) {
        if (!IsExtendedXMPSegment(Pieces[i])) continue;
        const uint8_t* P = Pieces[i].Bytes.data() + sizeof kExtendedXMPIdentifier;
        if (std::memcmp(P, Guid.data(), kGuidLength) != 0) continue;
        const uint32_t Length = VLGetBE32(P + kGuidLength);
        if (!Chunks.empty() && Length != Full) return false;
        Full = Length;
        Chunks.emplace_back(VLGetBE32(P + kGuidLength + 4), i);
        Segments.push_back(i);
    }
    if (Chunks.empty()) return false;
    std::sort(Chunks.begin(), Chunks.end());
    Extended.clear();
    for (const auto& [Offset, Index] : Chunks) {
        const std::vector<uint8_t>& B = Pieces[Index].Bytes;
        if (Offset != Extended.size() || B.size() - kExtendedXMPHead > Full - Extended.size()) return false;
        Extended.append(B.begin() + static_cast<std::ptrdiff_t>(kExtendedXMPHead), B.end());
    }
    return Extended.size() == Full;
}

}  // namespace

bool VLEditJpegExtendedXMP(std::vector<TVLJpegPiece>& Pieces, std::string& Packet, const TVLXMPPacketEdit& Edit,
                           std::string& Why, std::string* Note) {
    std::string Named;
    size_t GuidAt = 0, GuidSize = 0;
    if (!NamedExtendedXMP(Packet, Named, GuidAt, GuidSize)) return true;
    std::string Extended, Edited;
    std::vector<size_t> Segments;
    if (!JoinExtendedXMP(Pieces, Named, Extended, Segments)) {
        if (Note && Note->empty()) *Note = SXMPExtendedPacketNotWhole;
        return true;
    }
    if (!Edit(Extended, Edited)) {
        if (Note && Note->empty()) *Note = VLXMPPacketLeftNote(Extended, /*Extended=*/true);
        return true;
    }
    if (Edited.size() > UINT32_MAX) {
        Why = "the extended XMP packet would be too large";
        return false;
    }
    const std::string Guid = GuidOf(Edited);
    constexpr size_t kChunk = VLJPEG_MAX_SEGMENT_PAYLOAD - kExtendedXMPHead;
    std::vector<TPiece> Chunks;
    for (size_t At = 0; At < Edited.size(); At += kChunk) {
        std::vector<uint8_t> Payload(kExtendedXMPIdentifier, kExtendedXMPIdentifier + sizeof kExtendedXMPIdentifier);
        Payload.insert(Payload.end(), Guid.begin(), Guid.end());
        Payload.resize(kExtendedXMPHead);
        VLPutBE32(Payload.data() + kExtendedXMPHead - 8, uint32_t(Edited.size()));
        VLPutBE32(Payload.data() + kExtendedXMPHead - 4, uint32_t(At));
        const size_t Size = std::min(kChunk, Edited.size() - At);
        Payload.insert(Payload.end(), Edited.begin() + static_cast<std::ptrdiff_t>(At),
                       Edited.begin() + static_cast<std::ptrdiff_t>(At + Size));
        Chunks.push_back(MakeSegment(kAPP1, std::move(Payload)));
    }
    std::vector<TPiece> Out;
    for (size_t i = 0; i < Pieces.size(); ++i) {
        if (i == Segments.front())
            Out.insert(Out.end(), std::make_move_iterator(Chunks.begin()), std::make_move_iterator(Chunks.end()));
        if (std::find(Segments.begin(), Segments.end(), i) == Segments.end()) Out.push_back(std::move(Pieces[i]));
    }
    Pieces = std::move(Out);
    Packet.replace(GuidAt, GuidSize, VLXMPPacketFromUtf8(Guid, VLXMPPacketEncoding(Packet)));
    return true;
}

namespace {

// VLEditJpegExtendedXMP on the header's pieces, refused through Progress; the note of a packet
// left as it was goes to Progress's warning.
bool UpdateExtendedXMP(THeader& Header, std::string& Packet, const TVLXMPPacketEdit& Edit, TProgressRec& Progress) {
    std::string Why, Note;
    if (!VLEditJpegExtendedXMP(Header.Pieces, Packet, Edit, Why, &Note)) return Decline(Progress, Why);
    if (!Note.empty()) Progress.Warn(Note);
    return true;
}

// Carries the change of the IPTC datasets from Old to New into their counterparts in the stream's
// XMP packet, and in the extended packet it names, where they hold them (a stream without XMP gets
// none). Packet receives the edited packet, or stays empty when the packet is not changed. False
// (refused) when the edited packet no longer fits its segment.
bool UpdateXMPCounterparts(THeader& Header, const uint8_t* Old, size_t OldSize, const std::vector<uint8_t>& New,
                           std::string& Packet, TProgressRec& Progress) {
    size_t Identifier = 0;
    if (!FindXMPSegment(Header, Identifier)) return true;
    TVLIPTCInfoList Before, After;
    AddDatasets(Before, Old, OldSize);
    AddDatasets(After, New.data(), New.size());
    if (VLXMPIptcCounterpartEdits(Before, After).empty()) return true;
    const auto Edit = [&](const std::string& Current, std::string& Edited) {
        return VLUpdateXMPIptcCounterparts(Current, Before, After, Edited);
    };
    TPiece* Segment = FindXMPSegment(Header, Identifier);
    const std::string Current(Segment->Bytes.begin() + static_cast<std::ptrdiff_t>(Identifier), Segment->Bytes.end());
    std::string Main;
    if (!Edit(Current, Main)) {
        Main = Current;
        if (const std::string Note = VLXMPPacketLeftNote(Current); !Note.empty()) Progress.Warn(Note);
    }
    if (!UpdateExtendedXMP(Header, Main, Edit, Progress)) return false;
    if (Main == Current) return true;
    Packet = Main;
    return SetXMPPacket(*FindXMPSegment(Header, Identifier), Identifier, Packet, Progress);
}

}  // namespace

namespace {

// A start-of-frame marker: SOF0 to SOF15 but DHT, JPG and DAC.
bool IsFrameHeader(uint8_t Marker) {
    return Marker >= 0xC0 && Marker <= 0xCF && Marker != 0xC4 && Marker != 0xC8 && Marker != 0xCC;
}

bool IsExifSegment(const TPiece& Piece) {
    return Piece.Marker == kAPP1 &&
           CheckEXIFFromStandardBuffer(Piece.Bytes.data(), static_cast<int32_t>(Piece.Bytes.size()));
}

// Writes the parsed stream with its EXIF segments replaced by one holding Block (none when Length
// is 0); with Only (an index of Header's pieces), that segment alone is replaced and the other
// EXIF segments stay as they are. False as WriteOut.
bool WriteWithEXIF(plat::TStream& Source, plat::TStream& Dest, THeader& Header, const uint8_t* Block, size_t Length,
                   TProgressRec& Progress, int Only = -1) {
    std::vector<TPiece> Out;
    bool Placed = false;
    for (size_t i = 0; i < Header.Pieces.size(); ++i) {
        TPiece& Piece = Header.Pieces[i];
        if (Only >= 0 ? i == size_t(Only) : IsExifSegment(Piece)) {
            if (!Placed && Length > 0) Out.push_back(MakeSegment(kAPP1, std::vector<uint8_t>(Block, Block + Length)));
            Placed = true;
            continue;
        }
        Out.push_back(std::move(Piece));
    }
    Header.Pieces = std::move(Out);

    if (!Placed) {
        // Before the first APP1 segment, or after the APP0 run; a stream with neither (its APP
        // segments stripped, say) takes the EXIF segment right after its start-of-image marker.
        const int First = FindFirst(Header.Pieces, {kAPP0, kAPP1});
        size_t At = First >= 0 ? static_cast<size_t>(First) : AfterStartOfImage(Header.Pieces);
        if (First >= 0 && Header.Pieces[At].Marker == kAPP0) {
            // after the APP0 run (a JFIF extension segment must follow the JFIF segment)
            ++At;
            while (At < Header.Pieces.size() && Header.Pieces[At].Marker == kAPP0) ++At;
        }
        if (Length > 0)
            Header.Pieces.insert(Header.Pieces.begin() + static_cast<std::ptrdiff_t>(At),
                                 MakeSegment(kAPP1, std::vector<uint8_t>(Block, Block + Length)));
    }
    return WriteOut(Source, Dest, Header, Progress);
}

// Index of the APP1 segment whose EXIF block the reader takes: the first APP1 segment, but for
// an EXIF block there that cannot be read the first later one that can (VLExifBlockReadable); -1
// when there is none. With AnyExif, the first EXIF segment when the first APP1 segment is another.
int ReadExifSegment(const std::vector<TPiece>& Pieces, bool AnyExif) {
    const auto Readable = [&](size_t i) {
        return Pieces[i].Marker == kAPP1 &&
               VLExifBlockReadable(Pieces[i].Bytes.data(), static_cast<int32_t>(Pieces[i].Bytes.size()));
    };
    const int First = FindFirst(Pieces, {kAPP1});
    if (First >= 0 && IsExifSegment(Pieces[size_t(First)])) {
        if (!Readable(size_t(First)))
            for (size_t i = size_t(First) + 1; i < Pieces.size(); ++i)
                if (Readable(i)) return static_cast<int>(i);
        return First;
    }
    if (!AnyExif) return First;
    for (size_t i = 0; i < Pieces.size(); ++i)
        if (IsExifSegment(Pieces[i])) return static_cast<int>(i);
    return -1;
}

// The EXIF fields of the stream as the JPEG reader fills a record from it, from the segments
// already parsed: the resolution of the JFIF header, then the EXIF block the reader takes (it
// gives the resolution when the JFIF header gives none). Answers what a new directory needs of
// the picture.
TExifPicture ReadBaseline(const std::vector<TPiece>& Pieces, TIOParamsVals& Baseline) {
    TExifPicture Picture;
    const int FirstAPP1 = ReadExifSegment(Pieces, false);
    const TPiece* Exif = FirstAPP1 >= 0 ? &Pieces[size_t(FirstAPP1)] : nullptr;
    uint8_t Unit = 0;
    uint16_t DensityX = 1, DensityY = 1;
    std::vector<uint8_t> Profile;  // the ICC profile's chunks, in their order
    int Transform = -1;            // the colour transform of an Adobe segment
    static constexpr char kICC[] = "ICC_PROFILE";
    for (const TPiece& Piece : Pieces) {
        const std::vector<uint8_t>& B = Piece.Bytes;
        if (Piece.Marker == kAPP0 && B.size() >= 14 && std::memcmp(B.data(), "JFIF", 5) == 0) {
            Unit = B[7];
            DensityX = VLGetBE16(B.data() + 8);
            DensityY = VLGetBE16(B.data() + 10);
        } else if (IsFrameHeader(Piece.Marker) && B.size() >= 6 && Picture.Width == 0) {
            Picture.Height = VLGetBE16(B.data() + 1);
            Picture.Width = VLGetBE16(B.data() + 3);
            Picture.Components = B[5];
        } else if (Piece.Marker == kAPP2 && B.size() > sizeof kICC + 2 &&
                   std::memcmp(B.data(), kICC, sizeof kICC) == 0) {
            Profile.insert(Profile.end(), B.begin() + sizeof kICC + 2, B.end());
        } else if (Piece.Marker == kAPP14 && B.size() >= 12 && std::memcmp(B.data(), "Adobe", 5) == 0) {
            Transform = B[11];
        }
    }
    Picture.ComponentsRGB = Picture.Components == 3 && Transform == 0;
    // A picture of inks, or with a profile of another space than sRGB, is not in sRGB.
    if (Picture.Components == 4 || (!Profile.empty() && !VLICCProfileIsSRGB(Profile.data(), Profile.size())))
        Picture.ColorSpace = 0xFFFF;
    if (Unit <= 1) {
        Baseline.SetDpiX(DensityX);
        Baseline.SetDpiY(DensityY);
    } else if (Unit == 2) {
        Baseline.SetDpiX(static_cast<int32_t>(std::trunc(DensityX * 2.54)));
        Baseline.SetDpiY(static_cast<int32_t>(std::trunc(DensityY * 2.54)));
    }
    if (Unit == 1 || Unit == 2) {
        Picture.DpiX = Baseline.DpiX;
        Picture.DpiY = Baseline.DpiY;
    }
    if (!Exif) return Picture;
    VLLoadJpegEXIF(Exif->Bytes.data(), static_cast<int32_t>(Exif->Bytes.size()), Baseline);
    return Picture;
}

}  // namespace

int64_t VLJpegExifHeaderAt(plat::TStream& Source) {
    THeader Header;
    TProgressRec Progress;
    return ParseHeader(Source, Header, Progress) ? Header.ExifHeader : -1;
}

bool VLJpegInjectEXIFBlock(plat::TStream& Source, plat::TStream& Dest, const uint8_t* Block, size_t Length,
                           TProgressRec& Progress) {
    if (Length > VLJPEG_MAX_SEGMENT_PAYLOAD) return Decline(Progress, "the EXIF block exceeds a JPEG segment");
    if (Length > 0 && !Block) return Decline(Progress, "no EXIF block");
    THeader Header;
    if (!ParseHeader(Source, Header, Progress)) return false;
    return WriteWithEXIF(Source, Dest, Header, Block, Length, Progress);
}

namespace {

// Index of the EXIF segment of Pieces the reader takes, else of the first one; -1 when none.
int FindExifSegment(const std::vector<TPiece>& Pieces) { return ReadExifSegment(Pieces, true); }

}  // namespace

void VLJoinJpegExifSegments(std::vector<TVLJpegPiece>& Pieces) {
    const int First = FindFirst(Pieces, {kAPP1});
    if (First < 0 || !IsExifSegment(Pieces[size_t(First)])) return;
    std::vector<std::pair<const uint8_t*, size_t>> Next;
    std::vector<size_t> At;
    for (size_t i = size_t(First) + 1; i < Pieces.size(); ++i)
        if (Pieces[i].Marker == kAPP1) {
            Next.emplace_back(Pieces[i].Bytes.data(), Pieces[i].Bytes.size());
            At.push_back(i);
        }
    size_t Joined = 0;
    std::vector<uint8_t> Block =
        VLJoinExifBlock({Pieces[size_t(First)].Bytes.data(), Pieces[size_t(First)].Bytes.size()}, Next, Joined);
    if (Joined == 0) return;
    Pieces[size_t(First)].Bytes = std::move(Block);
    for (size_t k = Joined; k-- > 0;) Pieces.erase(Pieces.begin() + static_cast<std::ptrdiff_t>(At[k]));
}

namespace {

// The edited EXIF payload of the header Pieces (VLJpegInjectEXIF): Block receives it (empty when
// there was none and nothing is set). False with Why the reason when it cannot be made or does not
// fit a segment.
bool EditExifOf(std::vector<TPiece> Pieces, TIOParamsVals& Params, std::vector<uint8_t>& Block, std::string& Why,
                const TVLJpegPictureSize* Size = nullptr) {
    // A block continued in the segments after its own is read, edited and written whole.
    VLJoinJpegExifSegments(Pieces);
    const int OldIndex = FindExifSegment(Pieces);
    const TPiece* Old = OldIndex >= 0 ? &Pieces[size_t(OldIndex)] : nullptr;

    // What the stream reads now: the fields where Params differs from it are the edits.
    TIOParamsVals Baseline(nullptr);
    TExifPicture Picture = ReadBaseline(Pieces, Baseline);
    if (Size) {
        Picture.Width = Size->Width;
        Picture.Height = Size->Height;
        Picture.Components = Size->Components;
        Picture.ComponentsRGB = Size->Components == 3 && Size->RGB;
        if (Size->Components == 4) Picture.ColorSpace = 0xFFFF;
    }
    // Loading a picture puts the default resolution in place of a missing one: that is no edit.
    if (Baseline.DpiX < 2 && Params.DpiX == gDefaultDPIX && Params.EXIF_XResolution == gDefaultDPIX)
        Baseline.SetDpiX(gDefaultDPIX);
    if (Baseline.DpiY < 2 && Params.DpiY == gDefaultDPIY && Params.EXIF_YResolution == gDefaultDPIY)
        Baseline.SetDpiY(gDefaultDPIY);

    if (!VLEditEXIFBlock(Old ? Old->Bytes.data() : nullptr, Old ? Old->Bytes.size() : 0, Baseline, Params, Picture,
                         Block, &Why))
        return false;
    if (Block.size() > VLJPEG_MAX_SEGMENT_PAYLOAD) {
        Why = "the EXIF block would be " + std::to_string(Block.size()) + " bytes, more than a JPEG segment holds";
        return false;
    }
    return true;
}

}  // namespace

bool VLSetJpegEXIFSegment(std::vector<TVLJpegPiece>& Pieces, TIOParamsVals& Params, const TVLJpegPictureSize& Size,
                          std::string& Why) {
    const int Old = FindExifSegment(Pieces);
    // The JFIF header the writer makes from the record's resolution stands first, as it will in
    // the file, so that the block is read as the file will read it.
    std::vector<TPiece> Header;
    Header.reserve(Pieces.size() + 1);
    std::vector<uint8_t> Jfif = {'J', 'F', 'I', 'F', 0, 1, 1, 1, 0, 0, 0, 0, 0, 0};
    VLPutBE16(Jfif.data() + 8, uint16_t(Params.DpiX != 0 ? Params.DpiX : gDefaultDPIX));
    VLPutBE16(Jfif.data() + 10, uint16_t(Params.DpiY != 0 ? Params.DpiY : gDefaultDPIY));
    Header.push_back(MakeSegment(kAPP0, std::move(Jfif)));
    Header.insert(Header.end(), Pieces.begin(), Pieces.end());
    std::vector<uint8_t> Block;
    if (!EditExifOf(Header, Params, Block, Why, &Size)) return false;
    // The continuations of the block are in the one written.
    VLJoinJpegExifSegments(Pieces);
    if (Old >= 0)
        Pieces[size_t(Old)].Bytes = std::move(Block);
    else if (!Block.empty())
        Pieces.push_back(MakeSegment(kAPP1, std::move(Block)));
    return true;
}

bool VLJpegInjectEXIF(plat::TStream& Source, plat::TStream& Dest, TIOParamsVals& Params, TProgressRec& Progress) {
    THeader Header;
    if (!ParseHeader(Source, Header, Progress)) return false;
    std::vector<uint8_t> Block;
    std::string Why;
    if (!EditExifOf(Header.Pieces, Params, Block, Why)) return Decline(Progress, Why);
    if (Block.empty()) return WriteOut(Source, Dest, Header, Progress);  // no EXIF before or now: as it is
    // The edited block takes the place of the one read (and of its continuations); the other EXIF
    // blocks stay as they were.
    VLJoinJpegExifSegments(Header.Pieces);
    return WriteWithEXIF(Source, Dest, Header, Block.data(), Block.size(), Progress, FindExifSegment(Header.Pieces));
}

namespace {

// What the edit of the IPTC resources changed: the file's IPTC data and the new ones.
struct TIPTCEdit {
    bool Changed = false;
    std::vector<uint8_t> Old, New;
};

// The datasets of IPTC merged over the file's own IPTC data (Old, OldSize bytes) as MergeIPTC
// merges them, their texts written in the character set that stands (VLEncodeIPTCTexts: the
// datasets the file holds as the list has them are not rewritten for it); Changed tells whether
// anything changed. False with Why the reason when a text cannot be written in that set.
bool MergeEncodedIPTC(const uint8_t* Old, size_t OldSize, const TVLIPTCInfoList& IPTC, std::vector<uint8_t>& Out,
                      bool& Changed, std::string& Why) {
    TVLIPTCInfoList Held, Encoded;
    AddDatasets(Held, Old, OldSize);
    Encoded.Assign(&IPTC);
    if (!VLEncodeIPTCTexts(Encoded, &Held, Why)) return false;
    Changed = MergeIPTC(Old, OldSize, Encoded, Out);
    return true;
}

// Where the datasets of a plain IIM block (from Begin on in Payload) lie in an image resource
// record that frames them, as a segment behind a signature other than Photoshop's may hold them:
// the record's header ("8BIM", its number, its name padded to an even length, the size of its
// data) ending right at Begin. SizeAt receives where that size lies. False when no such header
// ends there.
bool FramingResource(const std::vector<uint8_t>& Payload, size_t Begin, size_t& SizeAt) {
    for (size_t At = std::min(Begin, Payload.size()); At >= 4; --At) {
        const size_t Type = At - 4;
        if (std::memcmp(Payload.data() + Type, "8BIM", 4) != 0) continue;
        if (Type + 7 > Begin) continue;
        const size_t Name = Type + 6, NameLength = Payload[Name];
        const size_t Size = Name + NameLength + 1 + ((NameLength + 1) & 1);
        if (Size + 4 == Begin) {
            SizeAt = Size;
            return true;
        }
    }
    return false;
}

// Edits the plain IIM block that the APP13 segment Pieces[At] holds (datasets without Photoshop
// resources around them), as the reader shows it: its datasets, from the first to the last one
// the reader takes, become those of IPTC; the bytes before and after them stay. An image resource
// record that frames them (behind a signature other than Photoshop's) gets the size of its data,
// and the pad byte that keeps it even, changed with them. A segment left with nothing but zero
// bytes goes. False with Why the reason when the block no longer fits its segment, when its
// framing record's size does not hold the datasets, or when the segment would read other
// datasets than those written.
bool EditPlainIPTC(std::vector<TPiece>& Pieces, size_t At, const TVLIPTCInfoList& IPTC, TIPTCEdit& Edit,
                   std::string& Why) {
    const std::vector<uint8_t>& Payload = Pieces[At].Bytes;
    const std::vector<TVLIPTCDataset> Datasets = VLSplitIPTCDatasets(Payload.data(), Payload.size());
    const size_t Begin = Datasets.front().Begin, End = Datasets.back().End;
    std::vector<uint8_t> NewData;
    if (!MergeEncodedIPTC(Payload.data() + Begin, End - Begin, IPTC, NewData, Edit.Changed, Why)) return false;
    Edit.Old.assign(Payload.begin() + static_cast<std::ptrdiff_t>(Begin),
                    Payload.begin() + static_cast<std::ptrdiff_t>(End));
    Edit.New = NewData;
    if (!Edit.Changed) return true;
    std::vector<uint8_t> New(Payload.begin(), Payload.begin() + static_cast<std::ptrdiff_t>(Begin));
    New.insert(New.end(), NewData.begin(), NewData.end());
    size_t Rest = End;  // the bytes kept after the datasets
    if (size_t SizeAt = 0; FramingResource(Payload, Begin, SizeAt)) {
        // The record's data: the datasets and what follows them up to its size (then its pad byte).
        const uint32_t Declared = VLGetBE32(Payload.data() + SizeAt);
        if (Declared < End - Begin || Declared > Payload.size() - Begin) {
            Why = "the image resource that frames the IPTC data as a plain block declares " + std::to_string(Declared) +
                  " bytes, which do not hold its " + std::to_string(End - Begin) + " bytes of datasets";
            return false;
        }
        const size_t DataEnd = Begin + Declared;
        const uint64_t Size = uint64_t(NewData.size()) + (DataEnd - End);
        if (Size > UINT32_MAX) {
            Why = "the IPTC data would not fit the image resource that frames them";
            return false;
        }
        VLPutBE32(New.data() + SizeAt, uint32_t(Size));
        New.insert(New.end(), Payload.begin() + static_cast<std::ptrdiff_t>(End),
                   Payload.begin() + static_cast<std::ptrdiff_t>(DataEnd));
        Rest = DataEnd;
        if ((Declared & 1) && Rest < Payload.size() && Payload[Rest] == 0) ++Rest;  // the old pad byte
        if (Size & 1) New.push_back(0);
    }
    New.insert(New.end(), Payload.begin() + static_cast<std::ptrdiff_t>(Rest), Payload.end());
    if (New.size() > VLJPEG_MAX_SEGMENT_PAYLOAD) {
        Why = "the IPTC data would be " + std::to_string(NewData.size()) +
              " bytes, more than the APP13 segment that holds them as a plain block takes";
        return false;
    }
    // The reader must find what was written, and nothing else (no dataset among the bytes kept).
    const std::vector<TVLIPTCDataset> Read = VLSplitIPTCDatasets(New.data(), New.size());
    const std::vector<TVLIPTCDataset> Written = VLSplitIPTCDatasets(NewData.data(), NewData.size());
    bool Same = Read.size() == Written.size();
    for (size_t k = 0; Same && k < Read.size(); ++k)
        Same = Read[k].RecordNumber == Written[k].RecordNumber && Read[k].DataSet == Written[k].DataSet &&
               Read[k].End - Read[k].DataBegin == Written[k].End - Written[k].DataBegin &&
               std::equal(New.begin() + static_cast<std::ptrdiff_t>(Read[k].DataBegin),
                          New.begin() + static_cast<std::ptrdiff_t>(Read[k].End),
                          NewData.begin() + static_cast<std::ptrdiff_t>(Written[k].DataBegin));
    if (!Same) {
        Why =
            "the APP13 segment that holds the IPTC data as a plain block would read other datasets than those "
            "written";
        return false;
    }
    if (std::all_of(New.begin(), New.end(), [](uint8_t b) { return b == 0; }))
        Pieces.erase(Pieces.begin() + static_cast<std::ptrdiff_t>(At));
    else
        Pieces[At].Bytes = std::move(New);
    return true;
}

// VLSetJpegIPTCResources; Edit receives the IPTC data before and after.
bool EditIPTCResources(std::vector<TPiece>& Pieces, const TVLIPTCInfoList& IPTC, TIPTCEdit& Edit, std::string& Why) {
    std::vector<TPhotoshopStream> Streams;
    if (!FindPhotoshopStreams(Pieces, Streams, Why)) return false;
    // (stream, resource) of the IPTC resource the reader takes the datasets from: the first
    // resource of the first stream whose first IPTC resource holds any, else the first one.
    std::optional<std::pair<size_t, size_t>> FirstIPTC, FirstWithDatasets;
    for (size_t s = 0; s < Streams.size(); ++s) {
        const TPhotoshopStream& S = Streams[s];
        for (size_t k = 0; k < S.Resources.Items.size(); ++k) {
            const TResource& R = S.Resources.Items[k];
            if (!R.IsIPTC) continue;
            if (!FirstIPTC) FirstIPTC.emplace(s, k);
            if (!FirstWithDatasets && !VLSplitIPTCDatasets(S.Data.data() + R.DataBegin, R.DataSize).empty())
                FirstWithDatasets.emplace(s, k);
            break;  // the stream's first IPTC resource
        }
    }
    if (FirstWithDatasets) FirstIPTC = FirstWithDatasets;
    // Without datasets in the resource streams the reader shows those of the first APP13 segment
    // when it is no Photoshop one: a plain IIM block, edited in its place.
    if (!FirstWithDatasets) {
        const int Plain = FindFirst(Pieces, {kAPP13});
        if (Plain >= 0 && !IsPhotoshopSegment(Pieces[size_t(Plain)])) {
            const std::vector<uint8_t>& Payload = Pieces[size_t(Plain)].Bytes;
            if (!VLSplitIPTCDatasets(Payload.data(), Payload.size()).empty())
                return EditPlainIPTC(Pieces, size_t(Plain), IPTC, Edit, Why);
        }
    }

    // The new IPTC data, over the file's own (the first IPTC resource).
    const uint8_t* OldData = nullptr;
    size_t OldSize = 0;
    if (FirstIPTC) {
        const TPhotoshopStream& S = Streams[FirstIPTC->first];
        const TResource& R = S.Resources.Items[FirstIPTC->second];
        OldData = S.Data.data() + R.DataBegin;
        OldSize = R.DataSize;
    }
    std::vector<uint8_t> NewData;
    bool Changed = false;
    if (!MergeEncodedIPTC(OldData, OldSize, IPTC, NewData, Changed, Why)) return false;
    if (NewData.size() >= UINT32_MAX) {
        Why = "the IPTC data exceed what an image resource holds";
        return false;
    }
    // The resource record: type, number, the file's own name field or an empty one, size, data, pad.
    std::vector<uint8_t> NewResource;
    if (!NewData.empty()) {
        if (FirstIPTC) {
            const TPhotoshopStream& S = Streams[FirstIPTC->first];
            const TResource& R = S.Resources.Items[FirstIPTC->second];
            NewResource.assign(S.Data.begin() + static_cast<std::ptrdiff_t>(R.Begin),
                               S.Data.begin() + static_cast<std::ptrdiff_t>(R.DataBegin - 4));
        } else {
            NewResource = {'8', 'B', 'I', 'M', uint8_t(kIPTCResource >> 8), uint8_t(kIPTCResource & 0xFF), 0, 0};
        }
        const size_t Size = NewData.size();
        uint8_t SizeField[4];
        VLPutBE32(SizeField, uint32_t(Size));
        NewResource.insert(NewResource.end(), SizeField, SizeField + 4);
        NewResource.insert(NewResource.end(), NewData.begin(), NewData.end());
        if (Size & 1) NewResource.push_back(0);
    }
    Edit.Changed = Changed;
    Edit.Old.assign(OldData, OldData + OldSize);
    Edit.New = NewData;

    if (Streams.empty()) {
        const int First = FindFirst(Pieces, {kAPP0, kAPP1, kAPP13});
        // After the metadata segments (APP0 to APP12) that start at the first APP0, APP1 or APP13
        // segment; a stream with none of them takes them right after its start-of-image marker.
        size_t At = AfterStartOfImage(Pieces);
        if (First >= 0) {
            At = static_cast<size_t>(First);
            while (At < Pieces.size() &&
                   (Pieces[At].Marker == 0 || (Pieces[At].Marker >= kAPP0 && Pieces[At].Marker <= kAPP12)))
                ++At;
        }
        std::vector<TPiece> New = PhotoshopSegments(NewResource);
        Pieces.insert(Pieces.begin() + static_cast<std::ptrdiff_t>(At), std::make_move_iterator(New.begin()),
                      std::make_move_iterator(New.end()));
        return true;
    }
    if (!Changed) return true;  // every dataset as the file has it: the pieces stay as they are

    // Rebuilds every resource stream without its IPTC resources; the new one takes the place of
    // the first, or ends the first stream when there was none. The IPTC digests are refreshed, or
    // removed with the IPTC. A stream that changed is written over as many segments as it needs,
    // in the places of its own (more go right after its last one, fewer leave the rest out); a
    // stream that did not keeps its segments as they are.
    const TVLMD5Digest Digest = VLMD5(NewData.data(), NewData.size());
    const std::pair<size_t, size_t> Place =
        FirstIPTC.value_or(std::make_pair(size_t(0), Streams[0].Resources.Items.size()));
    std::vector<bool> Drop(Pieces.size(), false);
    std::vector<std::vector<TPiece>> After(Pieces.size());  // segments to insert after a piece
    for (size_t s = 0; s < Streams.size(); ++s) {
        const TPhotoshopStream& S = Streams[s];
        const TResources& R = S.Resources;
        const std::vector<uint8_t>& Old = S.Data;
        std::vector<uint8_t> Rebuilt;
        bool Removed = false;
        size_t Kept = 0;
        for (size_t k = 0; k <= R.Items.size(); ++k) {
            if (s == Place.first && k == Place.second) {
                Rebuilt.insert(Rebuilt.end(), NewResource.begin(), NewResource.end());
                Kept += NewResource.empty() ? 0 : 1;
            }
            if (k == R.Items.size()) break;
            const TResource& Item = R.Items[k];
            // Only the IPTC resource the reader shows is replaced: the others keep their bytes.
            if ((Item.IsIPTC && s == Place.first && k == Place.second) || (Item.IsDigest && NewData.empty())) {
                Removed = true;
                continue;
            }
            if (Item.IsDigest) {
                // its own name field, then a size of 16 and the digest
                Rebuilt.insert(Rebuilt.end(), Old.begin() + static_cast<std::ptrdiff_t>(Item.Begin),
                               Old.begin() + static_cast<std::ptrdiff_t>(Item.DataBegin - 4));
                const uint8_t SizeField[4] = {0, 0, 0, uint8_t(Digest.size())};
                Rebuilt.insert(Rebuilt.end(), SizeField, SizeField + 4);
                Rebuilt.insert(Rebuilt.end(), Digest.begin(), Digest.end());
            } else {
                Rebuilt.insert(Rebuilt.end(), Old.begin() + static_cast<std::ptrdiff_t>(Item.Begin),
                               Old.begin() + static_cast<std::ptrdiff_t>(Item.End));
            }
            ++Kept;
        }
        Rebuilt.insert(Rebuilt.end(), Old.begin() + static_cast<std::ptrdiff_t>(R.TrailBegin), Old.end());
        if (Rebuilt == Old) continue;
        if (Removed && Kept == 0) Rebuilt.clear();  // nothing but the IPTC was in it
        std::vector<TPiece> New = PhotoshopSegments(Rebuilt);
        for (size_t k = 0; k < S.Pieces.size(); ++k) {
            if (k < New.size())
                Pieces[S.Pieces[k]].Bytes = std::move(New[k].Bytes);
            else
                Drop[S.Pieces[k]] = true;
        }
        for (size_t k = S.Pieces.size(); k < New.size(); ++k) After[S.Pieces.back()].push_back(std::move(New[k]));
    }
    std::vector<TPiece> Out;
    for (size_t i = 0; i < Pieces.size(); ++i) {
        if (!Drop[i]) Out.push_back(std::move(Pieces[i]));
        for (TPiece& Piece : After[i]) Out.push_back(std::move(Piece));
    }
    Pieces = std::move(Out);
    return true;
}

// VLJpegInjectIPTC; Packet receives the edited XMP packet, or stays empty when it is not changed.
bool InjectIPTC(plat::TStream& Source, plat::TStream& Dest, const TVLIPTCInfoList& IPTC, TProgressRec& Progress,
                std::string& Packet) {
    THeader Header;
    if (!ParseHeader(Source, Header, Progress)) return false;
    const std::vector<TPiece> Pieces = Header.Pieces;
    TIPTCEdit Edit;
    std::string Why;
    if (!EditIPTCResources(Header.Pieces, IPTC, Edit, Why)) return Decline(Progress, Why);
    // The IPTC blocks of the trailers after the picture hold the same datasets: the first one is
    // what the reader shows when the header holds none.
    Source.SetPosition(Header.Start);
    const TVLJpegTrailers Trailers = VLReadJpegTrailers(Source);
    bool TrailerChanged = false;
    std::vector<uint8_t> TrailerOld;
    for (const TVLTrailerIPTCBlock& Block : Trailers.IPTC) {
        const std::vector<uint8_t> Old = VLReadTrailerIPTC(Source, Block);
        std::vector<uint8_t> New;
        bool Changed = false;
        if (!MergeEncodedIPTC(Old.data(), Old.size(), IPTC, New, Changed, Why)) return Decline(Progress, Why);
        TrailerChanged = TrailerChanged || Changed;
        if (TrailerOld.empty()) TrailerOld = Old;
    }
    TTrailerIPTCEdit EditTrailer;
    if (!Trailers.IPTC.empty()) {
        // The header gets no block of its own for datasets its trailer holds as they are.
        if (!TrailerChanged && Edit.Old.empty()) {
            Header.Pieces = Pieces;
            Edit = {};
        }
        // Every block merged above: none is refused on the way out.
        EditTrailer = [&IPTC](const std::vector<uint8_t>& Old, std::vector<uint8_t>& New) {
            bool Changed = false;
            std::string Unused;
            return MergeEncodedIPTC(Old.data(), Old.size(), IPTC, New, Changed, Unused) && Changed;
        };
    }
    // The XMP counterparts follow the change of what the reader showed.
    if (Edit.Changed && Edit.Old.empty() && !TrailerOld.empty()) Edit.Old = TrailerOld;
    if ((Edit.Changed || TrailerChanged) &&
        !UpdateXMPCounterparts(Header, Edit.Old.data(), Edit.Old.size(), Edit.New, Packet, Progress))
        return false;
    return WriteOut(Source, Dest, Header, Progress, EditTrailer);
}

}  // namespace

bool VLMergeIPTCBlock(const std::vector<uint8_t>& Old, const TVLIPTCInfoList& IPTC, std::vector<uint8_t>& New,
                      bool& Changed, std::string& Why) {
    New.clear();
    Changed = false;
    return MergeEncodedIPTC(Old.data(), Old.size(), IPTC, New, Changed, Why);
}

bool VLSetJpegIPTCResources(std::vector<TVLJpegPiece>& Pieces, const TVLIPTCInfoList& IPTC, std::string& Why,
                            std::string* XMPPacket, std::string* Note) {
    std::vector<TVLJpegPiece> Edited = Pieces;
    TIPTCEdit Edit;
    if (!EditIPTCResources(Edited, IPTC, Edit, Why)) return false;
    std::string Packet = XMPPacket ? *XMPPacket : std::string();
    if (Edit.Changed && !Packet.empty()) {
        TVLIPTCInfoList Before, After;
        AddDatasets(Before, Edit.Old.data(), Edit.Old.size());
        AddDatasets(After, Edit.New.data(), Edit.New.size());
        if (!VLXMPIptcCounterpartEdits(Before, After).empty()) {
            const auto Counterparts = [&](const std::string& Current, std::string& Out) {
                return VLUpdateXMPIptcCounterparts(Current, Before, After, Out);
            };
            std::string Out, Left;
            if (Counterparts(Packet, Out))
                Packet = std::move(Out);
            else
                Left = VLXMPPacketLeftNote(Packet);
            if (!VLEditJpegExtendedXMP(Edited, Packet, Counterparts, Why, &Left)) return false;
            if (Note && Note->empty()) *Note = Left;
        }
    }
    Pieces = std::move(Edited);
    if (XMPPacket) *XMPPacket = std::move(Packet);
    return true;
}

bool VLJpegInjectIPTC(plat::TStream& Source, plat::TStream& Dest, const TVLIPTCInfoList& IPTC, TProgressRec& Progress,
                      std::string* XMPPacket) {
    std::string Packet;
    const bool Done = InjectIPTC(Source, Dest, IPTC, Progress, Packet);
    if (Done && XMPPacket && !Packet.empty()) *XMPPacket = std::move(Packet);
    return Done;
}

bool VLJpegInjectXMP(plat::TStream& Source, plat::TStream& Dest, const std::string& Packet, TProgressRec& Progress) {
    THeader Header;
    if (!ParseHeader(Source, Header, Progress)) return false;
    size_t Identifier = 0;
    TPiece* Segment = FindXMPSegment(Header, Identifier);
    if (!Segment) return Decline(Progress, "no XMP segment in the file");
    if (!SetXMPPacket(*Segment, Identifier, Packet, Progress)) return false;
    return WriteOut(Source, Dest, Header, Progress);
}

namespace {

// The edit of the XMP counterparts of the EXIF fields where Params differs from Baseline, in the
// stream's XMP packet and in the extended packet it names (VLJpegInjectMetadataFile). Changed
// tells whether any of them changed: Dest then holds the stream edited, and Packet the main
// packet written. False (refused) as VLJpegInjectXMP.
bool InjectExifCounterparts(plat::TStream& Source, plat::TStream& Dest, const TIOParamsVals& Baseline,
                            const TIOParamsVals& Params, bool& Changed, std::string& Packet, TProgressRec& Progress) {
    Changed = false;
    if (VLXMPExifCounterpartEdits(Baseline, Params).empty()) return true;
    THeader Header;
    if (!ParseHeader(Source, Header, Progress)) return false;
    size_t Identifier = 0;
    const TPiece* Segment = FindXMPSegment(Header, Identifier);
    if (!Segment) return true;
    const auto Edit = [&](const std::string& Current, std::string& Edited) {
        return VLUpdateXMPExifCounterparts(Current, Baseline, Params, Edited);
    };
    const std::string Current(Segment->Bytes.begin() + static_cast<std::ptrdiff_t>(Identifier), Segment->Bytes.end());
    std::string Main;
    if (!Edit(Current, Main)) {
        Main = Current;
        if (const std::string Note = VLXMPPacketLeftNote(Current); !Note.empty()) Progress.Warn(Note);
    }
    if (!UpdateExtendedXMP(Header, Main, Edit, Progress)) return false;
    if (Main == Current) return true;
    if (!SetXMPPacket(*FindXMPSegment(Header, Identifier), Identifier, Main, Progress)) return false;
    Changed = true;
    Packet = std::move(Main);
    return WriteOut(Source, Dest, Header, Progress);
}

}  // namespace

bool VLJpegInjectMetadataFile(const std::string& FileName, const TIOParamsVals& Baseline, TIOParamsVals& Params,
                              bool ExifChanged, bool IptcChanged, TProgressRec& Progress,
                              TVLJpegMetadataPart* Refused) {
    if (Refused) *Refused = TVLJpegMetadataPart::None;
    if (!ExifChanged && !IptcChanged) return true;  // the file stays as it is
    const std::string Packet = Params.XMP_Info;
    const auto Refuse = [&](TVLJpegMetadataPart Part) {
        Params.XMP_Info = Packet;
        if (Refused) *Refused = Part;
        return false;
    };
    // Each step reads the stream the one before wrote, all in memory: the file is replaced once,
    // only when every step succeeded.
    plat::TMemoryStream Original, WithExif, WithXmp, WithIptc;
    try {
        Original.LoadFromFile(FileName);
        plat::TMemoryStream* Current = &Original;
        if (ExifChanged) {
            Current->SetPosition(0);
            if (!VLJpegInjectEXIF(*Current, WithExif, Params, Progress)) return Refuse(TVLJpegMetadataPart::EXIF);
            Current = &WithExif;
            std::string Edited;
            bool XmpChanged = false;
            Current->SetPosition(0);
            if (!InjectExifCounterparts(*Current, WithXmp, Baseline, Params, XmpChanged, Edited, Progress))
                return Refuse(TVLJpegMetadataPart::XMP);
            if (XmpChanged) {
                Current = &WithXmp;
                Params.XMP_Info = std::move(Edited);
            }
        }
        if (IptcChanged) {
            Current->SetPosition(0);
            std::string Edited;
            if (!VLJpegInjectIPTC(*Current, WithIptc, *Params.IPTC_Info, Progress, &Edited))
                return Refuse(TVLJpegMetadataPart::IPTC);
            Current = &WithIptc;
            if (!Edited.empty()) Params.XMP_Info = std::move(Edited);
        }
        plat::SafeReplaceFile(FileName, *Current);
    } catch (...) {
        Params.XMP_Info = Packet;
        throw;
    }
    return true;
}

}  // namespace velbrin
