#include "imaging/metadata/makernotelayout.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "imaging/core/vlbytes.h"
#include "imaging/metadata/vltifftags.h"

namespace velbrin {

namespace {

using namespace std::string_view_literals;

enum class TOrder : uint8_t {
    Block,   // not fixed: the block's, or the other when the directory does not look right
    Little,  // always little endian
    Mark,    // "II" or "MM" at MarkAt
};

struct TLayoutRow {
    std::string_view Signature;  // the note's first bytes
    uint32_t DirAt;              // the directory, from the note's start (0 with DirField)
    bool FromNote;               // offsets count from the note, at BaseInNote
    uint32_t BaseInNote;
    TOrder Order;
    uint32_t MarkAt = 0;
    uint32_t DirField = 0;  // when not 0: a little-endian 32-bit field there gives DirAt
};

// The signatures known here, each with the layout its makers give the note behind it.
constexpr TLayoutRow kLayouts[] = {
    // offsets from the note's start (or from a point inside it)
    {"Apple iOS\0"sv, 14, true, 0, TOrder::Mark, 12},
    {"OLYMPUS\0"sv, 12, true, 0, TOrder::Mark, 8},
    {"OM SYSTEM\0"sv, 16, true, 0, TOrder::Mark, 12},
    {"PENTAX \0"sv, 10, true, 0, TOrder::Mark, 8},
    {"RICOH\0II"sv, 8, true, 0, TOrder::Mark, 6},
    {"RICOH\0MM"sv, 8, true, 0, TOrder::Mark, 6},
    {"FUJIFILM"sv, 0, true, 0, TOrder::Little, 0, 8},
    {"GENERALE"sv, 0, true, 0, TOrder::Little, 0, 8},
    {"GE\x0c\0\0\0\x16\0\0\0"sv, 12, true, 6, TOrder::Little},
    {"ISLMAKERNOTE000\0"sv, 24, true, 16, TOrder::Block},
    {"KYOCERA"sv, 22, true, 24, TOrder::Block},
    {"MOT\0"sv, 8, true, 0, TOrder::Block},
    {"SEMC MS\0"sv, 20, true, 12, TOrder::Block},
    {"S1\0\0\0\0\0\0\x0c\0\0\0"sv, 12, true, 0, TOrder::Block},
    {"LEICA0"sv, 8, true, 0, TOrder::Block},
    {"LEICA\0\x01\0"sv, 8, true, 0, TOrder::Block},
    {"LEICA\0\x04\0"sv, 8, true, 0, TOrder::Block},
    {"LEICA\0\x05\0"sv, 8, true, 0, TOrder::Block},
    {"LEICA\0\x06\0"sv, 8, true, 0, TOrder::Block},
    {"LEICA\0\x07\0"sv, 8, true, 0, TOrder::Block},
    {"LEICA\0\x10\0"sv, 8, true, 0, TOrder::Block},
    {"LEICA\0\x1a\0"sv, 8, true, 0, TOrder::Block},
    // offsets from the TIFF header, the directory behind a signature
    {"Nikon\0\x01"sv, 8, false, 0, TOrder::Little},
    {"OLYMP\0"sv, 8, false, 0, TOrder::Block},
    {"EPSON\0"sv, 8, false, 0, TOrder::Block},
    {"MINOL\0"sv, 8, false, 0, TOrder::Block},
    {"CAMER\0"sv, 8, false, 0, TOrder::Block},
    {"SANYO\0"sv, 8, false, 0, TOrder::Block},
    {"PREMI\0"sv, 8, false, 0, TOrder::Block},
    {"Panasonic\0"sv, 12, false, 0, TOrder::Block},
    {"SONY DSC "sv, 12, false, 0, TOrder::Block},
    {"SONY CAM "sv, 12, false, 0, TOrder::Block},
    {"SONY MOBILE"sv, 12, false, 0, TOrder::Block},
    {"SONY PI\0"sv, 12, false, 0, TOrder::Block},
    {"\0\0SONY PIC\0"sv, 12, false, 0, TOrder::Block},
    {"VHAB     \0"sv, 12, false, 0, TOrder::Block},
    {"AOC\0"sv, 6, false, 0, TOrder::Block},
    {"QVC\0"sv, 6, false, 0, TOrder::Block},
    {"DCI\0"sv, 6, false, 0, TOrder::Block},
    {"SIGMA\0\0\0"sv, 10, false, 0, TOrder::Block},
    {"FOVEON\0\0"sv, 10, false, 0, TOrder::Block},
    {"JVC "sv, 4, false, 0, TOrder::Block},
    {"LEICA\0\x02\0"sv, 8, false, 0, TOrder::Block},
    {"LEICA\0\x08\0"sv, 8, false, 0, TOrder::Block},
    {"LEICA\0\x09\0"sv, 8, false, 0, TOrder::Block},
    {"LEICA CAMERA AG\0"sv, 18, false, 0, TOrder::Block},
};

// A TIFF header ("II" 42 or "MM" 42) at k.
bool TiffHeaderAt(const uint8_t* P, size_t Size, size_t k) {
    return Size >= k + 8 && ((P[k] == 'I' && P[k + 1] == 'I' && P[k + 2] == 42 && P[k + 3] == 0) ||
                             (P[k] == 'M' && P[k + 1] == 'M' && P[k + 2] == 0 && P[k + 3] == 42));
}

}  // namespace

std::optional<TMakerNoteLayout> VLKnownMakerNoteLayout(const uint8_t* Note, size_t Size, bool Intel) {
    if (!Note) return std::nullopt;
    for (const TLayoutRow& Row : kLayouts) {
        if (Size < Row.Signature.size() || std::memcmp(Note, Row.Signature.data(), Row.Signature.size()) != 0) continue;
        TMakerNoteLayout L;
        L.FromNote = Row.FromNote;
        L.BaseInNote = Row.BaseInNote;
        L.DirAt = Row.DirAt;
        L.Intel = Intel;
        if (Row.Order == TOrder::Little) {
            L.Intel = true;
            L.OrderKnown = true;
        } else if (Row.Order == TOrder::Mark && Size >= size_t{Row.MarkAt} + 2) {
            const uint8_t* M = Note + Row.MarkAt;
            if ((M[0] == 'I' && M[1] == 'I') || (M[0] == 'M' && M[1] == 'M')) {
                L.Intel = M[0] == 'I';
                L.OrderKnown = true;
            }
        }
        if (Row.DirField != 0) {
            if (Size < size_t{Row.DirField} + 4) return std::nullopt;
            L.DirAt = VLGetLE32(Note + Row.DirField);
        }
        return L;
    }
    // A structure of its own near the note's start (behind a signature of up to 16 bytes): its
    // offsets count from its header.
    for (uint32_t k = 0; k <= 16; k += 2)
        if (TiffHeaderAt(Note, Size, k)) {
            TMakerNoteLayout L;
            L.Intel = Note[k] == 'I';
            L.OrderKnown = true;
            L.FromNote = true;
            L.BaseInNote = k;
            const uint64_t DirAt = uint64_t(k) + VLGetU32(Note + k + 4, L.Intel);
            L.DirAt = uint32_t(std::min<uint64_t>(DirAt, UINT32_MAX));
            return L;
        }
    return std::nullopt;
}

namespace {

constexpr uint16_t kIFDType = 13;
constexpr int kMaxNoteDepth = 3;
constexpr size_t kMaxNoteDirs = 16;

// Entries of maker-note directories that hold the offset of a directory of the note's (Olympus
// and OM System equipment, camera settings and the like; Nikon's preview directory) when their
// type is LONG; an entry of type IFD always does.
constexpr uint16_t kSubDirTags[] = {0x0011, 0x2010, 0x2020, 0x2030, 0x2031, 0x2040, 0x2050, 0x3000, 0x4000, 0x5000};

// Entries of maker-note directories that hold the offset of a block of data, and the entry that
// holds its length (previews and the like): Nikon, Olympus and Minolta previews; Pentax's.
constexpr std::pair<uint16_t, uint16_t> kDataPairs[] = {
    {0x0201, 0x0202}, {0x0101, 0x0102}, {0x0088, 0x0089}, {0x0004, 0x0003}};

bool IsSubDirTag(uint16_t Tag) {
    return std::find(std::begin(kSubDirTags), std::end(kSubDirTags), Tag) != std::end(kSubDirTags);
}

// Walks the directories of a maker note that lies at [Offset, End) of a structure: what their
// entries point to outside the note is kept.
class TNoteWalk {
public:
    TNoteWalk(uint32_t Offset, uint64_t End, uint64_t Limit, const TMakerNoteReader& ReadAt,
              std::vector<std::pair<uint32_t, uint32_t>>& Kept, std::vector<TMakerNotePointer>& Pointers)
        : FOffset(Offset), FEnd(End), FLimit(Limit), FReadAt(ReadAt), FKept(Kept), FPointers(Pointers) {}

    // The directory at DirAt, its offsets counted from Base, in byte order Order: false when it
    // does not look like one. The first one must lie inside the note.
    bool Walk(uint64_t DirAt, uint64_t Base, bool Order, int Depth) {
        if (Depth > kMaxNoteDepth || FVisited.size() >= kMaxNoteDirs) return false;
        if (std::find(FVisited.begin(), FVisited.end(), DirAt) != FVisited.end()) return false;
        if (Depth == 0 && (DirAt < FOffset || DirAt + 2 > FEnd)) return false;
        uint8_t C[2];
        if (DirAt < 8 || DirAt + 2 > FLimit || !FReadAt(DirAt, C, 2)) return false;
        const uint16_t N = VLGetU16(C, Order);
        const uint64_t Size = 2 + 12 * uint64_t(N);
        if (N == 0 || N > 500 || DirAt + Size > (Depth == 0 ? FEnd : FLimit)) return false;
        std::vector<uint8_t> D(static_cast<size_t>(Size));
        if (!FReadAt(DirAt, D.data(), D.size())) return false;
        for (uint16_t k = 0; k < N; ++k) {
            const uint16_t Type = VLGetU16(D.data() + 2 + ptrdiff_t{12} * k + 2, Order);
            if (Type == 0 || Type > kIFDType) return false;
        }
        FVisited.push_back(DirAt);
        const uint64_t DirEnd = std::min<uint64_t>(DirAt + Size + 4, FLimit);
        if (Depth > 0 && Outside(DirAt, DirEnd)) Keep(DirAt, DirEnd);
        // FieldAt receives where a LONG value lies (0 for a SHORT one).
        auto Scalar = [&](uint16_t Tag, uint32_t& Value, uint64_t& FieldAt) {
            for (uint16_t k = 0; k < N; ++k) {
                const uint8_t* P = D.data() + 2 + ptrdiff_t{12} * k;
                const uint16_t Type = VLGetU16(P + 2, Order);
                if (VLGetU16(P, Order) != Tag || VLGetU32(P + 4, Order) != 1) continue;
                FieldAt = 0;
                if (Type == ttShort) {
                    Value = VLGetU16(P + 8, Order);
                    return true;
                }
                if (Type == ttLong || Type == ttSLong || Type == kIFDType) {
                    Value = VLGetU32(P + 8, Order);
                    FieldAt = DirAt + 2 + 12 * uint64_t(k) + 8;
                    return Type != ttSLong || int32_t(Value) >= 0;
                }
            }
            return false;
        };
        for (uint16_t k = 0; k < N; ++k) {
            const uint8_t* P = D.data() + 2 + ptrdiff_t{12} * k;
            const uint16_t Tag = VLGetU16(P, Order);
            const uint16_t Type = VLGetU16(P + 2, Order);
            const uint32_t Count = VLGetU32(P + 4, Order);
            const uint64_t ValueBytes = uint64_t(Count) * (Type == kIFDType ? 4u : TIFFTypeSize(Type));
            const uint64_t At = Base + VLGetU32(P + 8, Order);
            if (ValueBytes > 4) {
                // a value lying outside the note, wholly or in part
                if (At >= 8 && At + ValueBytes <= FLimit && Outside(At, At + ValueBytes)) Keep(At, At + ValueBytes);
                const uint64_t Field = DirAt + 2 + 12 * uint64_t(k);
                FPointers.push_back({Field + 8, Base, At, ValueBytes, Field + 4, Order});
            } else if (Count == 1 && (Type == kIFDType || (Type == ttLong && IsSubDirTag(Tag)))) {
                // a directory of the note's, wherever it lies
                Walk(At, Base, Order, Depth + 1);
            } else if (Depth == 0 && Count == 1 && Type == ttLong && At >= FEnd && At < FEnd + 256 &&
                       At + 2 <= FLimit) {
                // perhaps a directory of the note's just behind it
                uint8_t Count2[2];
                if (!FReadAt(At, Count2, 2)) continue;
                const uint64_t DirEnd = At + 2 + 12 * uint64_t(VLGetU16(Count2, Order)) + 4;
                if (DirEnd <= FEnd + 256 + 2 + ptrdiff_t{12} * 20 + 4) Keep(At, std::min<uint64_t>(DirEnd, FLimit));
            }
        }
        // blocks of data given by an offset and a length
        for (const auto& [OffsetTag, LengthTag] : kDataPairs) {
            uint32_t Start = 0, Length = 0;
            uint64_t StartAt = 0, LengthAt = 0;
            if (!Scalar(OffsetTag, Start, StartAt) || !Scalar(LengthTag, Length, LengthAt) || Length == 0) continue;
            const uint64_t At = Base + Start;
            if (At >= 8 && At + Length <= FLimit && Outside(At, At + Length)) Keep(At, At + Length);
            if (StartAt != 0 && LengthAt != 0) FPointers.push_back({StartAt, Base, At, Length, LengthAt, Order});
        }
        return true;
    }

private:
    bool Outside(uint64_t Begin, uint64_t End) const { return Begin < FOffset || End > FEnd; }
    void Keep(uint64_t Begin, uint64_t End) {
        if (Begin < End) FKept.emplace_back(uint32_t(Begin), uint32_t(End));
    }

    uint32_t FOffset;
    uint64_t FEnd, FLimit;
    const TMakerNoteReader& FReadAt;
    std::vector<std::pair<uint32_t, uint32_t>>& FKept;
    std::vector<TMakerNotePointer>& FPointers;
    std::vector<uint64_t> FVisited;
};

}  // namespace

void VLMakerNoteOutsideValues(const uint8_t* Note, uint32_t Offset, uint32_t Size, uint64_t StructureSize, bool Intel,
                              const TMakerNoteReader& ReadAt, std::vector<std::pair<uint32_t, uint32_t>>& Kept,
                              std::vector<TMakerNotePointer>* Pointers) {
    const uint64_t End = uint64_t(Offset) + Size;
    const uint64_t Limit = std::min<uint64_t>(StructureSize, UINT32_MAX);
    // The note's directory at DirAt, its offsets counted from Base: false when it does not look like one.
    auto Try = [&](uint64_t DirAt, uint64_t Base, bool Order) {
        std::vector<std::pair<uint32_t, uint32_t>> Found;
        std::vector<TMakerNotePointer> Located;
        TNoteWalk Walk(Offset, End, Limit, ReadAt, Found, Located);
        if (!Walk.Walk(DirAt, Base, Order, 0)) return false;
        Kept.insert(Kept.end(), Found.begin(), Found.end());
        if (Pointers) Pointers->insert(Pointers->end(), Located.begin(), Located.end());
        return true;
    };
    if (const std::optional<TMakerNoteLayout> Layout = VLKnownMakerNoteLayout(Note, Size, Intel)) {
        // Its offsets count from where its layout says: a value inside the note belongs to it, and
        // only what lies outside is kept besides.
        const uint64_t DirAt = uint64_t(Offset) + Layout->DirAt;
        const uint64_t Base = Layout->FromNote ? uint64_t(Offset) + Layout->BaseInNote : 0;
        if (!Try(DirAt, Base, Layout->Intel) && !Layout->OrderKnown) Try(DirAt, Base, !Layout->Intel);
        return;
    }
    // A layout not known: a directory near the note's start whose offsets count from the TIFF
    // header, as most makers write it.
    for (uint32_t Skip : {0u, 6u, 8u, 12u, 14u, 18u})
        if (Try(uint64_t(Offset) + Skip, 0, Intel)) return;
}

}  // namespace velbrin
