#include "imaging/metadata/jpeg/jpegtrailer.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/vlbytes.h"
#include "imaging/metadata/jpeg/jpegsegments.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptcinfolist.h"

namespace velbrin {

namespace {

constexpr int64_t kAfcpClosing = 12;        // "AXS!" or "AXS*", the directory's position, 4 zero bytes
constexpr int64_t kAfcpHead = 12;           // the signature, version, count of records, 4 bytes
constexpr int64_t kAfcpRecord = 12;         // name, size, position
constexpr int64_t kFotoStationFooter = 10;  // record number, record size, signature
constexpr uint8_t kFotoStationSignature[4] = {0xA1, 0xB2, 0xC3, 0xD4};
constexpr uint16_t kFotoStationIPTC = 1;

constexpr std::string_view kAfcpUnreadable = "the file ends with an AFCP trailer whose directory cannot be read";
constexpr std::string_view kAfcpPast4GB = "the AFCP trailer's file offsets would pass 4 GB";

bool ReadAt(plat::TStream& Stream, int64_t At, uint8_t* Out, int64_t Count) {
    if (At < 0) return false;
    Stream.SetPosition(At);
    return Stream.Read(Out, Count) == Count;
}

bool IsAfcpSignature(const uint8_t* B) { return std::memcmp(B, "AXS", 3) == 0 && (B[3] == '!' || B[3] == '*'); }

// A stream's bytes ending as a trailer this reads ends: an AFCP closing record, or a FotoStation
// footer.
bool EndsAsTrailer(plat::TStream& Stream, int64_t Size) {
    uint8_t Tail[kAfcpClosing];
    if (Size >= kAfcpClosing && ReadAt(Stream, Size - kAfcpClosing, Tail, kAfcpClosing) && IsAfcpSignature(Tail))
        return true;
    return Size >= kFotoStationFooter && ReadAt(Stream, Size - 4, Tail, 4) &&
           std::memcmp(Tail, kFotoStationSignature, 4) == 0;
}

// A position an AFCP trailer holds (its directory's, in its closing record, or a record's, in its
// directory entry): where the field lies and the position it holds.
struct TAfcpPosition {
    int64_t FieldAt = 0;
    uint32_t Value = 0;
};

// The trailers as read from the end of the stream: their IIM blocks, the size field of each (the
// record's, which counts the footer, or the directory entry's), and the positions AFCP trailers hold.
struct TTrailerLayout {
    TVLJpegTrailers Found;
    std::vector<int64_t> SizeFields;  // one per block of Found.IPTC
    std::vector<bool> Little;         // the byte order of each block's size field
    std::vector<TAfcpPosition> Positions;
    std::vector<bool> PositionLittle;
};

// Reads the AFCP trailer whose closing record ends at End (its signature checked); false when its
// directory cannot be read, none of its bytes lying before Bound. Start receives where it starts.
bool ReadAfcp(plat::TStream& Stream, int64_t Bound, int64_t End, TTrailerLayout& Layout, int64_t& Start) {
    uint8_t Closing[kAfcpClosing];
    if (!ReadAt(Stream, End - kAfcpClosing, Closing, kAfcpClosing)) return false;
    const bool Little = Closing[3] == '*';
    const uint32_t At = VLGetU32(Closing + 4, Little);
    uint8_t Head[kAfcpHead];
    if (int64_t(At) < Bound || int64_t(At) > End - kAfcpClosing - kAfcpHead || !ReadAt(Stream, At, Head, kAfcpHead) ||
        std::memcmp(Head, Closing, 4) != 0)
        return false;
    const uint16_t Count = Little ? VLGetLE16(Head + 6) : VLGetBE16(Head + 6);
    if (int64_t(At) + kAfcpHead + Count * kAfcpRecord > End - kAfcpClosing) return false;
    Layout.Positions.push_back({End - kAfcpClosing + 4, At});
    Layout.PositionLittle.push_back(Little);
    for (uint16_t k = 0; k < Count; ++k) {
        uint8_t Record[kAfcpRecord];
        const int64_t Entry = int64_t(At) + kAfcpHead + k * kAfcpRecord;
        if (!ReadAt(Stream, Entry, Record, kAfcpRecord)) return false;
        const uint32_t Size = VLGetU32(Record + 4, Little), Offset = VLGetU32(Record + 8, Little);
        Layout.Positions.push_back({Entry + 8, Offset});
        Layout.PositionLittle.push_back(Little);
        // The IPTC record, when its data lie within the trailer, after its directory.
        const bool Within = int64_t(Offset) >= Entry + kAfcpRecord && int64_t(Offset) + Size <= End - kAfcpClosing;
        if (std::memcmp(Record, "IPTC", 4) == 0 && Within) {
            Layout.Found.IPTC.push_back({int64_t(Offset), int64_t(Size), true});
            Layout.SizeFields.push_back(Entry + 4);
            Layout.Little.push_back(Little);
        }
    }
    Start = At;
    return true;
}

// Reads the trailers that end the stream (the JPEG stream at its position), from the end back.
TTrailerLayout ReadLayout(plat::TStream& Stream) {
    TVLKeepStreamPosition Keep(Stream);
    TTrailerLayout Layout;
    const int64_t Start = Stream.Position(), Size = Stream.Size();
    if (!EndsAsTrailer(Stream, Size)) return Layout;
    Stream.SetPosition(Start);
    const int64_t Picture = VLJpegTrailerStart(Stream);
    const int64_t Bound = Picture >= 0 ? Picture : Start;
    std::vector<TVLTrailerIPTCBlock> Blocks;  // from the end back
    std::vector<int64_t> Fields;
    std::vector<bool> Little;
    for (int64_t End = Size; End > Bound;) {
        uint8_t Tail[kAfcpClosing];
        if (End - Bound >= kAfcpClosing && ReadAt(Stream, End - kAfcpClosing, Tail, kAfcpClosing) &&
            IsAfcpSignature(Tail)) {
            TTrailerLayout Afcp;
            int64_t Start = 0;
            if (!ReadAfcp(Stream, Bound, End, Afcp, Start)) {
                Layout.Found.Damaged = kAfcpUnreadable;
                break;
            }
            for (size_t k = Afcp.Found.IPTC.size(); k-- > 0;) {
                Blocks.push_back(Afcp.Found.IPTC[k]);
                Fields.push_back(Afcp.SizeFields[k]);
                Little.push_back(Afcp.Little[k]);
            }
            Layout.Positions.insert(Layout.Positions.end(), Afcp.Positions.begin(), Afcp.Positions.end());
            Layout.PositionLittle.insert(Layout.PositionLittle.end(), Afcp.PositionLittle.begin(),
                                         Afcp.PositionLittle.end());
            End = Start;
            continue;
        }
        uint8_t Footer[kFotoStationFooter];
        if (End - Bound < kFotoStationFooter || !ReadAt(Stream, End - kFotoStationFooter, Footer, kFotoStationFooter) ||
            std::memcmp(Footer + 6, kFotoStationSignature, 4) != 0)
            break;
        const uint16_t Number = VLGetBE16(Footer);
        const uint32_t RecordSize = VLGetBE32(Footer + 2);
        if (RecordSize < kFotoStationFooter || int64_t(RecordSize) > End - Bound) break;
        const int64_t Start = End - RecordSize;
        if (Number == kFotoStationIPTC) {
            Blocks.push_back({Start, int64_t(RecordSize) - kFotoStationFooter, false});
            Fields.push_back(End - kFotoStationFooter + 2);
            Little.push_back(false);
        }
        End = Start;
    }
    for (size_t k = Blocks.size(); k-- > 0;) {
        Layout.Found.IPTC.push_back(Blocks[k]);
        Layout.SizeFields.push_back(Fields[k]);
        Layout.Little.push_back(Little[k]);
    }
    return Layout;
}

void Put32(uint8_t* Out, uint32_t Value, bool Little) {
    if (Little)
        VLPutLE32(Out, Value);
    else
        VLPutBE32(Out, Value);
}

}  // namespace

TVLJpegTrailers VLReadJpegTrailers(plat::TStream& Stream) { return ReadLayout(Stream).Found; }

std::vector<uint8_t> VLReadTrailerIPTC(plat::TStream& Stream, const TVLTrailerIPTCBlock& Block) {
    TVLKeepStreamPosition Keep(Stream);
    std::vector<uint8_t> Bytes(size_t(std::max<int64_t>(Block.Size, 0)));
    if (!ReadAt(Stream, Block.At, Bytes.data(), int64_t(Bytes.size()))) Bytes.clear();
    return Bytes;
}

bool VLPlanJpegTrailerEdit(
    plat::TStream& Stream, int64_t Delta,
    const std::function<bool(const std::vector<uint8_t>& Old, std::vector<uint8_t>& New)>& EditIPTC,
    TVLTrailerEdit& Edit, std::string& Why) {
    Edit = {};
    const TTrailerLayout Layout = ReadLayout(Stream);
    if (!Layout.Found.Damaged.empty()) {
        Why = Layout.Found.Damaged;
        return false;
    }
    // The blocks edited, and the size fields that follow them.
    if (EditIPTC) {
        for (size_t k = 0; k < Layout.Found.IPTC.size(); ++k) {
            const TVLTrailerIPTCBlock& Block = Layout.Found.IPTC[k];
            const std::vector<uint8_t> Old = VLReadTrailerIPTC(Stream, Block);
            if (int64_t(Old.size()) != Block.Size) {
                Why = "the IPTC data of the trailer after the picture could not be read";
                return false;
            }
            std::vector<uint8_t> New;
            if (!EditIPTC(Old, New)) continue;
            const uint64_t Field = Block.Afcp ? New.size() : New.size() + uint64_t(kFotoStationFooter);
            if (Field > UINT32_MAX) {
                Why = "the IPTC data would not fit the trailer's record";
                return false;
            }
            TVLTrailerFix Fix;
            Fix.At = Layout.SizeFields[k];
            Put32(Fix.Bytes, uint32_t(Field), Layout.Little[k]);
            Edit.Fixes.push_back(Fix);
            Edit.Replacements.push_back({Block.At, Block.Size, std::move(New)});
        }
    }
    // The positions an AFCP trailer holds move with the bytes they locate: by Delta, and by the
    // change of size of every block replaced before them.
    for (size_t k = 0; k < Layout.Positions.size(); ++k) {
        const TAfcpPosition& P = Layout.Positions[k];
        int64_t Moved = int64_t(P.Value) + Delta;
        for (const TVLTrailerReplacement& R : Edit.Replacements)
            if (R.At + R.Size <= int64_t(P.Value) && R.At < int64_t(P.Value)) Moved += int64_t(R.Bytes.size()) - R.Size;
        if (Moved == int64_t(P.Value)) continue;
        if (Moved < 0 || Moved > int64_t(UINT32_MAX)) {
            Edit = {};
            Why = kAfcpPast4GB;
            return false;
        }
        TVLTrailerFix Fix;
        Fix.At = P.FieldAt;
        Put32(Fix.Bytes, uint32_t(Moved), Layout.PositionLittle[k]);
        Edit.Fixes.push_back(Fix);
    }
    std::sort(Edit.Fixes.begin(), Edit.Fixes.end(),
              [](const TVLTrailerFix& A, const TVLTrailerFix& B) { return A.At < B.At; });
    std::sort(Edit.Replacements.begin(), Edit.Replacements.end(),
              [](const TVLTrailerReplacement& A, const TVLTrailerReplacement& B) { return A.At < B.At; });
    return true;
}

void VLWriteWithTrailerEdit(plat::TStream& Dest, const uint8_t* Data, size_t Count, int64_t From,
                            const TVLTrailerEdit& Edit) {
    const int64_t To = From + int64_t(Count);
    // Writes the bytes From + Begin to From + End of Data with the fixes among them.
    const auto Copy = [&](int64_t Begin, int64_t End) {
        if (End <= Begin) return;
        bool Touched = false;
        for (const TVLTrailerFix& F : Edit.Fixes) Touched = Touched || (F.At + 4 > Begin && F.At < End);
        if (!Touched) {
            Dest.WriteBuffer(Data + (Begin - From), End - Begin);
            return;
        }
        std::vector<uint8_t> Fixed(Data + (Begin - From), Data + (End - From));
        for (const TVLTrailerFix& F : Edit.Fixes)
            for (int64_t k = 0; k < 4; ++k)
                if (F.At + k >= Begin && F.At + k < End) Fixed[size_t(F.At + k - Begin)] = F.Bytes[k];
        Dest.WriteBuffer(Fixed.data(), int64_t(Fixed.size()));
    };
    int64_t At = From;
    for (const TVLTrailerReplacement& R : Edit.Replacements) {
        if (R.At + R.Size <= At && !(R.Size == 0 && R.At == At)) continue;
        if (R.At >= To) break;
        Copy(At, std::max(At, R.At));
        if (R.At >= At) Dest.WriteBuffer(R.Bytes.data(), int64_t(R.Bytes.size()));
        At = std::min(To, std::max(At, R.At + R.Size));
    }
    Copy(At, To);
}

void VLLoadJpegTrailerIPTC(plat::TStream& Stream, TIOParamsVals& Params) {
    TVLIPTCInfoList& IPTC = *Params.IPTC_Info;
    if (IPTC.GetCount() > 0) return;
    TVLKeepStreamPosition Keep(Stream);
    const TVLJpegTrailers Trailers = VLReadJpegTrailers(Stream);
    if (Trailers.IPTC.empty()) return;
    const std::vector<uint8_t> Block = VLReadTrailerIPTC(Stream, Trailers.IPTC.front());
    if (Block.empty() || Block.size() > size_t(INT32_MAX)) return;
    IPTC.LoadFromStandardBuffer(Block.data(), int32_t(Block.size()));
}

}  // namespace velbrin
