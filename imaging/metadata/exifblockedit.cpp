#include "imaging/metadata/exifblockedit.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/metadata/jpeg/jpeginject.h"
#include "imaging/metadata/jpeg/jpegwrite.h"
#include "imaging/metadata/makernotelayout.h"
#include "imaging/metadata/tifftagcodes.h"
#include "imaging/metadata/vlexif.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vlorientation.h"
#include "imaging/metadata/vltagshandler.h"

namespace velbrin {

namespace {

constexpr size_t kHeaderLength = 6;  // "Exif" 00 00
constexpr uint16_t kIFDType = 13;
constexpr uint16_t kMaxEntries = 1000;
constexpr int kMaxDepth = 6;
constexpr size_t kMaxDirs = 32;
constexpr uint32_t kMaxOffsets = 4096;  // strips or sub-directories of one entry
constexpr uint16_t kComponentsConfiguration = 37121;

uint32_t TypeSize(uint16_t Type) { return Type == kIFDType ? 4 : TIFFTypeSize(Type); }
uint64_t ValueSize(uint16_t Type, uint32_t Count) { return uint64_t(Count) * TypeSize(Type); }

uint16_t PointerTag(TExifDir D) { return D == TExifDir::Exif ? tiftag::ExifIFD : tiftag::GPSIFD; }

// The entry that holds the byte counts of the data an offsets entry points to; 0 for other tags.
uint16_t CountsTagOf(uint16_t Tag) {
    switch (Tag) {
        case tiftag::StripOffsets: return tiftag::StripByteCounts;
        case tiftag::TileOffsets: return tiftag::TileByteCounts;
        case tiftag::JPEGIFOffset: return tiftag::JPEGIFLength;
        default: return 0;
    }
}

// Offsets are written as LONG, and by some writers as SLONG or IFD.
bool IsOffsetType(uint16_t Type) { return Type == ttLong || Type == ttSLong || Type == kIFDType; }

bool IsDirPointer(uint16_t Tag, uint16_t Type) {
    // offsets of data and their byte counts, whatever their type
    if (CountsTagOf(Tag) != 0 || Tag == tiftag::StripByteCounts || Tag == tiftag::TileByteCounts ||
        Tag == tiftag::JPEGIFLength)
        return false;
    if (Type == kIFDType) return true;
    return IsOffsetType(Type) &&
           (Tag == tiftag::ExifIFD || Tag == tiftag::GPSIFD || Tag == tiftag::InteropIFD || Tag == tiftag::SubIFDs);
}

// What a pointer entry names, for a reason.
std::string PointerName(uint16_t Tag) {
    switch (Tag) {
        case tiftag::ExifIFD: return "EXIF directory";
        case tiftag::GPSIFD: return "GPS directory";
        case tiftag::InteropIFD: return "interoperability directory";
        case tiftag::SubIFDs: return "sub-image directory";
        case tiftag::JPEGIFOffset: return "thumbnail";
        case tiftag::StripOffsets: return "thumbnail strip";
        default: return "tag " + std::to_string(Tag);
    }
}

// The numbers of a SHORT value or an offsets one (Bytes in the structure's order), as unsigned ones (a
// negative SLONG is past any structure); empty for other types.
std::vector<uint32_t> Numbers(uint16_t Type, uint32_t Count, const uint8_t* Bytes, bool Intel) {
    std::vector<uint32_t> Out;
    if ((Type != ttShort && !IsOffsetType(Type)) || Count > kMaxOffsets) return Out;
    for (uint32_t k = 0; k < Count; ++k)
        Out.push_back(Type == ttShort ? VLGetU16(Bytes + size_t{2} * k, Intel)
                                      : VLGetU32(Bytes + size_t{4} * k, Intel));
    return Out;
}

uint32_t Even(uint64_t X) { return uint32_t((X + 1) & ~uint64_t(1)); }

// Places items at even offsets from 8 on, first fit, around the ranges that stay where they are.
class TLayout {
public:
    explicit TLayout(std::vector<std::pair<uint32_t, uint32_t>> Kept) {
        std::sort(Kept.begin(), Kept.end());
        uint64_t From = 8;
        for (const auto& [Begin, End] : Kept) {
            if (Begin > From) FFree.emplace_back(From, Begin);
            From = std::max<uint64_t>(From, Even(End));
            FEnd = std::max<uint64_t>(FEnd, End);
        }
        FTail = From;
    }
    uint32_t Place(uint64_t Size) {
        for (auto It = FFree.begin(); It != FFree.end(); ++It) {
            const uint64_t At = Even(It->first);
            if (At + Size > It->second) continue;
            const uint64_t Rest = Even(At + Size);
            if (Rest >= It->second)
                FFree.erase(It);
            else
                It->first = Rest;
            FEnd = std::max(FEnd, At + Size);
            return uint32_t(At);
        }
        const uint64_t At = FTail;
        FTail = Even(At + Size);
        FEnd = std::max(FEnd, At + Size);
        return uint32_t(std::min<uint64_t>(At, UINT32_MAX));
    }
    uint64_t End() const { return FEnd; }

private:
    std::vector<std::pair<uint64_t, uint64_t>> FFree;
    uint64_t FTail = 8;
    uint64_t FEnd = 8;
};

}  // namespace

// --- reading ---------------------------------------------------------------------------------------

int TExifBlockEditor::ReadDir(uint32_t Offset, int Depth) {
    for (size_t i = 0; i < FVisited.size(); ++i)
        if (FVisited[i] == Offset) return int(i);  // linked twice: one directory
    if (Depth > kMaxDepth || FDirs.size() >= kMaxDirs) return -1;
    TVLByteReader R(FData.data(), FData.size(), FIntel);
    uint16_t N;
    if (Offset < 8 || !R.Seek(Offset) || !R.U16(N)) return -1;
    if (N == 0 || N > kMaxEntries || R.Remaining() < 12 * uint64_t(N)) return -1;
    const int Index = int(FDirs.size());
    FDirs.emplace_back();
    FVisited.push_back(Offset);
    FDirs.back().Read = true;
    FDirs.back().ReadAt = Offset;
    FDirs.back().ReadCount = N;
    FOwned.emplace_back(Offset, uint32_t(std::min<uint64_t>(Offset + 2 + 12 * uint64_t(N) + 4, FData.size())));
    std::vector<TEntry> Entries(N);
    static constexpr uint8_t kNoField[4] = {0, 0, 0, 0};
    for (TEntry& E : Entries) {
        const uint8_t* Field = kNoField;  // (the entries were measured above)
        R.U16(E.Tag);
        R.U16(E.Type);
        R.U32(E.Count);
        R.Bytes(4, Field);
        ReadEntry(E, Field, Depth);
    }
    FDirs[size_t(Index)].Entries = std::move(Entries);
    ReadDataOffsets(FDirs[size_t(Index)]);
    uint32_t Next = 0;
    if (R.U32(Next) && Next != 0) {
        const int NextIndex = ReadDir(Next, Depth + 1);
        FDirs[size_t(Index)].Next = NextIndex;
        if (NextIndex < 0) {
            // A next directory that cannot be read stays where it is, linked as it was.
            FDirs[size_t(Index)].FixedNext = Next;
            KeepDirBytes(FDirs[size_t(Index)].Kept, Next);
        }
    }
    return Index;
}

void TExifBlockEditor::NoteOutsidePointer(uint16_t Tag, uint16_t Type, uint32_t At) {
    // 0 names nothing; an offset inside the header or past the end names nothing the block
    // holds, and what it would name once the block is laid out anew cannot be told.
    if (At == 0 || (At >= 8 && At < FData.size()) || !FDamage.empty()) return;
    FDamage = "the " + PointerName(Tag) + " pointer of the EXIF block is damaged: " +
              (Type == ttSLong && int32_t(At) < 0 ? "it is negative (" + std::to_string(int32_t(At)) + ")"
                                                  : "it points outside the block (offset " + std::to_string(At) +
                                                        " of " + std::to_string(FData.size()) + " bytes)");
}

void TExifBlockEditor::KeepDirBytes(std::vector<std::pair<uint32_t, uint32_t>>& Kept, uint32_t Offset) const {
    // As much of a damaged directory as can be told: its entry count, its entries, its link.
    if (Offset >= FData.size() || Offset < 8) return;
    uint64_t End = uint64_t(Offset) + 2;
    if (End <= FData.size()) End += 12 * uint64_t(VLGetU16(FData.data() + Offset, FIntel)) + 4;
    Kept.emplace_back(Offset, uint32_t(std::min<uint64_t>(End, FData.size())));
}

void TExifBlockEditor::KeepMakerNoteValues(std::vector<std::pair<uint32_t, uint32_t>>& Kept, uint32_t Offset,
                                           uint32_t Size) const {
    VLMakerNoteOutsideValues(
        FData.data() + Offset, Offset, Size, FData.size(), FIntel,
        [this](uint64_t At, uint8_t* Out, size_t N) {
            if (At > FData.size() || N > FData.size() - At) return false;
            std::memcpy(Out, FData.data() + At, N);
            return true;
        },
        Kept);
}

void TExifBlockEditor::ReadEntry(TEntry& E, const uint8_t* Field, int Depth) {
    std::memcpy(E.Field, Field, 4);
    E.Read = true;
    const uint64_t Size = ValueSize(E.Type, E.Count);
    const uint32_t Offset = VLGetU32(Field, FIntel);
    const bool InRange = Size > 4 && Offset >= 8 && Offset + Size <= FData.size();
    if (Size > 4 && TIFFKnownType(E.Type) && Offset >= 8 && Offset + Size > FData.size()) {
        if (Offset < FData.size() + uint64_t(UINT16_MAX)) FPastEnd.push_back({E.Tag, Offset, Size});
        if (Field >= FData.data() && Field + 4 <= FData.data() + FData.size())
            FValuesOutside.emplace_back(uint32_t(Field - FData.data()), Size);
    }
    if (InRange && (TIFFKnownType(E.Type) || E.Tag == tiftag::MakerNote)) {
        // where its value lies: an edit may write the new one there, and frees it otherwise
        E.SlotAt = E.At = Offset;
        E.SlotSize = uint32_t(Size);
        FOwned.emplace_back(Offset, uint32_t(Offset + Size));
    }
    auto Fix = [&] {
        E.Kind = TKind::Fixed;
        if (Size > 4 && Offset >= 8 && Offset < FData.size())
            E.Kept.emplace_back(Offset, uint32_t(std::min<uint64_t>(Offset + Size, FData.size())));
    };

    if (!TIFFKnownType(E.Type) && E.Tag != tiftag::MakerNote) {
        // Its size is not known: its value field stays as it is, and nothing it might point to
        // is taken for its value.
        E.Kind = TKind::Fixed;
        return;
    }
    if (IsDirPointer(E.Tag, E.Type) && E.Count >= 1 && E.Count <= kMaxOffsets && (Size <= 4 || InRange)) {
        const std::vector<uint32_t> Offsets =
            Numbers(E.Type, E.Count, Size <= 4 ? Field : FData.data() + Offset, FIntel);
        for (uint32_t At : Offsets) NoteOutsidePointer(E.Tag, E.Type, At);
        std::vector<int> Children;
        Children.reserve(Offsets.size());
        for (uint32_t At : Offsets) Children.push_back(ReadDir(At, Depth + 1));
        if (std::find(Children.begin(), Children.end(), -1) == Children.end()) {
            E.Kind = TKind::Dir;
            E.Children = std::move(Children);
            return;
        }
        // A directory that cannot be read stays where it is, and so does the pointer to it.
        Fix();
        for (uint32_t At : Offsets) KeepDirBytes(E.Kept, At);
        return;
    }
    if (E.Tag == tiftag::MakerNote) {
        // Its entries may point anywhere from the TIFF header on: it stays where it is, and so
        // do the values its entries point to outside it.
        if (Size <= 4) {
            E.Kind = TKind::Inline;
            return;
        }
        Fix();
        if (Offset >= 8 && Offset + Size <= FData.size()) KeepMakerNoteValues(E.Kept, Offset, uint32_t(Size));
        return;
    }
    if (Size <= 4) {
        E.Kind = TKind::Inline;
        return;
    }
    if (!InRange) {
        Fix();
        return;
    }
    E.Kind = TKind::Bytes;
    E.Bytes.assign(FData.begin() + Offset, FData.begin() + Offset + Size);
    E.At = Offset;
}

void TExifBlockEditor::ReadDataOffsets(TDir& D) {
    for (TEntry& E : D.Entries) {
        const uint16_t CountsTag = CountsTagOf(E.Tag);
        if (CountsTag == 0 || (E.Kind != TKind::Inline && E.Kind != TKind::Bytes)) continue;
        const auto Counts =
            std::find_if(D.Entries.begin(), D.Entries.end(), [&](const TEntry& X) { return X.Tag == CountsTag; });
        const uint8_t* Value = E.Kind == TKind::Inline ? E.Field : E.Bytes.data();
        const std::vector<uint32_t> Offsets = Numbers(E.Type, E.Count, Value, FIntel);
        std::vector<uint32_t> Lengths;
        if (Counts != D.Entries.end() && (Counts->Kind == TKind::Inline || Counts->Kind == TKind::Bytes))
            Lengths = Numbers(Counts->Type, Counts->Count,
                              Counts->Kind == TKind::Inline ? Counts->Field : Counts->Bytes.data(), FIntel);
        // An empty thumbnail right at the block's end names a range inside it.
        if (E.Tag == tiftag::JPEGIFOffset)
            for (size_t k = 0; k < Offsets.size(); ++k)
                if (Offsets[k] != FData.size() || k >= Lengths.size() || Lengths[k] != 0)
                    NoteOutsidePointer(E.Tag, E.Type, Offsets[k]);
        bool Whole = !Offsets.empty() && Offsets.size() == Lengths.size();
        for (size_t k = 0; Whole && k < Offsets.size(); ++k)
            Whole = Offsets[k] >= 8 && uint64_t(Offsets[k]) + Lengths[k] <= FData.size();
        if (Whole) {
            for (size_t k = 0; k < Offsets.size(); ++k) {
                E.Chunks.push_back(int(FChunks.size()));
                FChunks.push_back(
                    {std::vector<uint8_t>(FData.begin() + Offsets[k], FData.begin() + Offsets[k] + Lengths[k]), 0, true,
                     Offsets[k]});
                FOwned.emplace_back(Offsets[k], Offsets[k] + Lengths[k]);
            }
            E.Kind = TKind::Data;
            continue;
        }
        // Data that cannot be told whole stays where it is, with its offsets.
        for (size_t k = 0; k < Offsets.size() && k < Lengths.size(); ++k)
            if (Offsets[k] >= 8 && Offsets[k] < FData.size() + uint64_t(UINT16_MAX) &&
                uint64_t(Offsets[k]) + Lengths[k] > FData.size())
                FPastEnd.push_back({E.Tag, Offsets[k], Lengths[k]});
        if (E.Kind == TKind::Bytes) E.Kept.emplace_back(E.At, uint32_t(E.At + E.Bytes.size()));
        for (size_t k = 0; k < Offsets.size(); ++k)
            if (Offsets[k] >= 8 && Offsets[k] < FData.size())
                E.Kept.emplace_back(Offsets[k],
                                    uint32_t(std::min<uint64_t>(
                                        uint64_t(Offsets[k]) + (k < Lengths.size() ? Lengths[k] : 0), FData.size())));
        E.Kind = TKind::Fixed;
        E.Bytes.clear();
    }
}

void TExifBlockEditor::ForgetDirs() {
    FPastEnd.clear();
    FValuesOutside.clear();
    FDamage.clear();
    FRefusal.clear();
    FOwned.clear();
    FDirs.clear();
    FChunks.clear();
    FVisited.clear();
    FFirst = -1;
    std::fill(std::begin(FRole), std::end(FRole), -1);
    FChanged = false;
}

bool TExifBlockEditor::Load(const uint8_t* Data, size_t Size) {
    FData.assign(Data, Data + Size);
    ForgetDirs();
    // byte-order mark, 42, offset of the first directory
    if (Size < 8) return false;
    if (Data[0] == 'I' && Data[1] == 'I')
        FIntel = true;
    else if (Data[0] == 'M' && Data[1] == 'M')
        FIntel = false;
    else
        return false;
    const uint32_t First = VLGetU32(Data + 4, FIntel);
    if (VLGetU16(Data + 2, FIntel) != 42) return false;
    if (First == 0) return true;  // no directory yet
    FFirst = ReadDir(First, 0);
    if (FFirst < 0) return false;
    FRole[size_t(TExifDir::Main)] = FFirst;
    for (TExifDir Sub : {TExifDir::Exif, TExifDir::GPS})
        for (const TEntry& E : FDirs[size_t(FFirst)].Entries)
            if (E.Tag == PointerTag(Sub) && E.Kind == TKind::Dir && E.Children.size() == 1) {
                FRole[size_t(Sub)] = E.Children[0];
                break;
            }
    return true;
}

void TExifBlockEditor::Create() {
    FIntel = true;
    FData = {'I', 'I', 42, 0, 0, 0, 0, 0};
    ForgetDirs();
}

std::vector<TMakerNotePointer> TExifBlockEditor::LocatedOutside() const {
    std::vector<TMakerNotePointer> Out = MakerNotePointers();
    for (const auto& [FieldAt, Size] : FValuesOutside) {
        TMakerNotePointer P;
        P.OffsetAt = FieldAt;
        P.At = VLGetU32(FData.data() + FieldAt, FIntel);
        P.Size = Size;
        P.LengthAt = FieldAt - 4;  // the entry's count
        P.Intel = FIntel;
        P.MakerNote = false;
        Out.push_back(P);
    }
    return Out;
}

std::vector<TMakerNotePointer> TExifBlockEditor::MakerNotePointers() const {
    std::vector<TMakerNotePointer> Out;
    const int D = FRole[size_t(TExifDir::Exif)];
    if (D < 0) return Out;
    for (const TEntry& E : FDirs[size_t(D)].Entries) {
        if (E.Tag != tiftag::MakerNote || !E.Read || E.SlotSize == 0) continue;
        std::vector<std::pair<uint32_t, uint32_t>> Kept;
        VLMakerNoteOutsideValues(
            FData.data() + E.SlotAt, E.SlotAt, E.SlotSize, FData.size(), FIntel,
            [this](uint64_t At, uint8_t* Bytes, size_t N) {
                if (At > FData.size() || N > FData.size() - At) return false;
                std::memcpy(Bytes, FData.data() + At, N);
                return true;
            },
            Kept, &Out);
    }
    return Out;
}

// --- editing ---------------------------------------------------------------------------------------

TExifBlockEditor::TEntry* TExifBlockEditor::Find(TExifDir Dir, uint16_t Tag) {
    const int D = FRole[size_t(Dir)];
    if (D < 0) return nullptr;
    for (TEntry& E : FDirs[size_t(D)].Entries)
        if (E.Tag == Tag) return &E;
    return nullptr;
}

uint16_t TExifBlockEditor::EntryType(TExifDir Dir, uint16_t Tag) const {
    const TEntry* E = const_cast<TExifBlockEditor*>(this)->Find(Dir, Tag);
    return E ? E->Type : 0;
}

TExifBlockEditor::TEntry& TExifBlockEditor::Insert(int DirIndex, uint16_t Tag) {
    std::vector<TEntry>& Entries = FDirs[size_t(DirIndex)].Entries;
    for (TEntry& E : Entries)
        if (E.Tag == Tag) {
            // the new value may take the old one's place
            const uint32_t SlotAt = E.SlotAt, SlotSize = E.SlotSize;
            E = TEntry();
            E.Tag = Tag;
            E.SlotAt = SlotAt;
            E.SlotSize = SlotSize;
            return E;
        }
    const auto At = std::find_if(Entries.begin(), Entries.end(), [&](const TEntry& X) { return X.Tag > Tag; });
    TEntry& E = *Entries.insert(At, TEntry());
    E.Tag = Tag;
    return E;
}

int TExifBlockEditor::MakeDir(TExifDir Dir) {
    if (FRole[size_t(Dir)] >= 0) return FRole[size_t(Dir)];
    FChanged = true;
    const int Index = int(FDirs.size());
    FDirs.emplace_back();
    FRole[size_t(Dir)] = Index;
    if (Dir == TExifDir::Main) {
        FFirst = Index;
        return Index;
    }
    TEntry& Pointer = Insert(MakeDir(TExifDir::Main), PointerTag(Dir));
    Pointer.Type = ttLong;
    Pointer.Count = 1;
    Pointer.Kind = TKind::Dir;
    Pointer.Children = {Index};
    return Index;
}

void TExifBlockEditor::Set(TExifDir Dir, uint16_t Tag, const TExifEntryValue& Value) {
    TEntry& E = Insert(MakeDir(Dir), Tag);
    E.Type = Value.Type;
    E.Count = Value.Count;
    if (Value.Bytes.size() <= 4) {
        std::copy(Value.Bytes.begin(), Value.Bytes.end(), E.Field);
    } else {
        E.Kind = TKind::Bytes;
        E.Bytes = Value.Bytes;
    }
    FChanged = true;
}

void TExifBlockEditor::SetBytes(TExifDir Dir, uint16_t Tag, uint16_t Type, uint32_t Count, std::vector<uint8_t> Bytes,
                                TPlacer Placer) {
    TEntry& E = Insert(MakeDir(Dir), Tag);
    E.Type = Type;
    E.Count = Count;
    E.Kind = TKind::Bytes;
    E.Bytes = std::move(Bytes);
    E.Placer = std::move(Placer);
    FChanged = true;
}

void TExifBlockEditor::Remove(TExifDir Dir, uint16_t Tag) {
    const int D = FRole[size_t(Dir)];
    if (D < 0) return;
    std::vector<TEntry>& Entries = FDirs[size_t(D)].Entries;
    const auto It = std::find_if(Entries.begin(), Entries.end(), [&](const TEntry& X) { return X.Tag == Tag; });
    if (It == Entries.end()) return;
    Entries.erase(It);
    FChanged = true;
}

bool TExifBlockEditor::HasThumbnail() const {
    return FFirst >= 0 && (FDirs[size_t(FFirst)].Next >= 0 || FDirs[size_t(FFirst)].FixedNext != 0);
}

void TExifBlockEditor::AppendCode(int DirIndex, std::vector<uint8_t>& Out, int Depth) const {
    auto Put32 = [&](uint32_t X) {
        uint8_t B[4];
        VLPutU32(B, X, true);
        Out.insert(Out.end(), B, B + 4);
    };
    if (Depth > kMaxDepth) return;
    for (const TEntry& E : FDirs[size_t(DirIndex)].Entries) {
        Put32(uint32_t(E.Tag) << 16 | E.Type);
        Put32(E.Count);
        Out.push_back(uint8_t(E.Kind));
        switch (E.Kind) {
            case TKind::Inline:
            case TKind::Fixed: Out.insert(Out.end(), E.Field, E.Field + 4); break;
            case TKind::Bytes: Out.insert(Out.end(), E.Bytes.begin(), E.Bytes.end()); break;
            case TKind::Dir:
                for (int Child : E.Children) AppendCode(Child, Out, Depth + 1);
                break;
            case TKind::Data:
                for (int C : E.Chunks) {
                    Put32(uint32_t(FChunks[size_t(C)].Bytes.size()));
                    Out.insert(Out.end(), FChunks[size_t(C)].Bytes.begin(), FChunks[size_t(C)].Bytes.end());
                }
                break;
        }
    }
}

std::vector<uint8_t> TExifBlockEditor::ThumbnailCode() const {
    std::vector<uint8_t> Out;
    if (!HasThumbnail()) return Out;
    const TDir& Main = FDirs[size_t(FFirst)];
    Out.push_back(FIntel ? 'I' : 'M');
    if (Main.Next >= 0)
        AppendCode(Main.Next, Out, 0);
    else
        Out.insert(Out.end(), FData.begin(), FData.end());  // unreadable: the structure stands for it
    return Out;
}

void TExifBlockEditor::SetThumbnail(std::vector<uint8_t> Jpeg) {
    const int Main = MakeDir(TExifDir::Main);
    FChanged = true;
    // The resolution entries of the old thumbnail page that can be moved stay with the new one.
    std::vector<TEntry> OldResolution;
    if (const int Old = FDirs[size_t(Main)].Next; Old >= 0)
        for (const TEntry& E : FDirs[size_t(Old)].Entries)
            if ((E.Tag == tiftag::XResolution || E.Tag == tiftag::YResolution || E.Tag == tiftag::ResolutionUnit) &&
                (E.Kind == TKind::Inline || E.Kind == TKind::Bytes))
                OldResolution.push_back(E);
    FDirs[size_t(Main)].Next = -1;
    FDirs[size_t(Main)].FixedNext = 0;
    FDirs[size_t(Main)].Kept.clear();
    if (Jpeg.empty()) return;

    // Compression 6, the old page's resolution or 72 dpi, the JPEG stream: six entries in tag order.
    TDir D;
    auto Add = [&](uint16_t Tag, uint16_t Type, uint32_t Value) -> TEntry& {
        TEntry& E = D.Entries.emplace_back();
        E.Tag = Tag;
        E.Type = Type;
        E.Count = 1;
        if (Type == ttShort)
            VLPutU16(E.Field, uint16_t(Value), FIntel);
        else
            VLPutU32(E.Field, Value, FIntel);
        return E;
    };
    std::vector<uint8_t> Dpi72(8);
    VLPutU32(Dpi72.data(), 72, FIntel);
    VLPutU32(Dpi72.data() + 4, 1, FIntel);
    // Answers whether the old page's entry for Tag was taken.
    auto Keep = [&](uint16_t Tag) {
        for (const TEntry& Kept : OldResolution)
            if (Kept.Tag == Tag) {
                D.Entries.push_back(Kept);
                return true;
            }
        return false;
    };
    Add(tiftag::Compression, ttShort, 6);
    for (uint16_t Tag : {tiftag::XResolution, tiftag::YResolution}) {
        if (Keep(Tag)) continue;
        TEntry& E = Add(Tag, ttRational, 0);
        E.Kind = TKind::Bytes;
        E.Bytes = Dpi72;
    }
    if (!Keep(tiftag::ResolutionUnit)) Add(tiftag::ResolutionUnit, ttShort, 2);
    TEntry& Offset = Add(tiftag::JPEGIFOffset, ttLong, 0);
    Offset.Kind = TKind::Data;
    Offset.Chunks = {int(FChunks.size())};
    Add(tiftag::JPEGIFLength, ttLong, uint32_t(Jpeg.size()));
    FChunks.push_back({std::move(Jpeg), 0});
    FDirs[size_t(Main)].Next = int(FDirs.size());
    FDirs.push_back(std::move(D));
}

// --- layout ----------------------------------------------------------------------------------------

std::vector<int> TExifBlockEditor::Reached() {
    // A sub-directory left without entries is unlinked.
    for (TExifDir Sub : {TExifDir::Exif, TExifDir::GPS}) {
        const int D = FRole[size_t(Sub)];
        if (D >= 0 && FDirs[size_t(D)].Entries.empty()) {
            Remove(TExifDir::Main, PointerTag(Sub));
            FRole[size_t(Sub)] = -1;
        }
    }
    std::vector<int> Order;
    std::vector<bool> Seen(FDirs.size(), false);
    std::function<void(int)> Reach = [&](int D) {
        if (D < 0 || Seen[size_t(D)]) return;
        Seen[size_t(D)] = true;
        Order.push_back(D);
        for (const TEntry& E : FDirs[size_t(D)].Entries)
            if (E.Kind == TKind::Dir)
                for (int Child : E.Children) Reach(Child);
        Reach(FDirs[size_t(D)].Next);
    };
    const bool EmptyMain = FFirst >= 0 && FDirs[size_t(FFirst)].Entries.empty() && !HasThumbnail();
    if (!EmptyMain) Reach(FFirst);
    return Order;
}

namespace {

// The size of an entry's value where it lies outside the entry; 0 for one that stands in it.
uint64_t OutsideSize(uint16_t Type, uint32_t Count, bool Placed, size_t PlacedSize) {
    if (Placed) return PlacedSize;
    const uint64_t Size = ValueSize(Type, Count);
    return Size > 4 ? Size : 0;
}

// What each byte read is to a patch.
enum : uint8_t { kUnknown = 0, kOwned = 1, kInPlace = 2 };

}  // namespace

std::vector<uint8_t> TExifBlockEditor::Patch(const std::vector<int>& Order) {
    const size_t N = FData.size();
    std::vector<uint8_t> State(N, kUnknown);
    auto Mark = [&](uint64_t Begin, uint64_t End, uint8_t What) {
        for (uint64_t k = Begin; k < std::min<uint64_t>(End, N); ++k)
            if (What == kInPlace || State[k] == kUnknown) State[k] = What;
    };
    Mark(0, 8, kInPlace);
    for (const auto& [Begin, End] : FOwned) Mark(Begin, End, kOwned);
    // What stays where it was read, and what moves.
    std::vector<std::pair<uint64_t, uint32_t*>> Movers;
    for (int D : Order) {
        TDir& Dir = FDirs[size_t(D)];
        for (const auto& [Begin, End] : Dir.Kept) Mark(Begin, End, kInPlace);
        const uint64_t DirSize = 2 + 12 * uint64_t(Dir.Entries.size()) + 4;
        if (Dir.Read && Dir.Entries.size() <= Dir.ReadCount) {
            Dir.At = Dir.ReadAt;
            Mark(Dir.At, Dir.At + DirSize, kInPlace);
        } else {
            Movers.emplace_back(DirSize, &Dir.At);
        }
        for (TEntry& E : Dir.Entries) {
            for (const auto& [Begin, End] : E.Kept) Mark(Begin, End, kInPlace);
            const bool Outside = E.Kind == TKind::Bytes ||
                                 ((E.Kind == TKind::Dir || E.Kind == TKind::Data) && ValueSize(E.Type, E.Count) > 4);
            const uint64_t Size = OutsideSize(E.Type, E.Count, E.Kind == TKind::Bytes, E.Bytes.size());
            if (Outside && Size > 0) {
                if (E.SlotSize > 0 && (E.Read || Size <= E.SlotSize)) {
                    E.At = E.SlotAt;
                    Mark(E.At, E.At + Size, kInPlace);
                } else {
                    Movers.emplace_back(Size, &E.At);
                }
            }
            if (E.Kind == TKind::Data)
                for (int C : E.Chunks) {
                    TChunk& Chunk = FChunks[size_t(C)];
                    if (Chunk.Read) {
                        Chunk.At = Chunk.ReadAt;
                        Mark(Chunk.At, Chunk.At + Chunk.Bytes.size(), kInPlace);
                    } else {
                        Movers.emplace_back(Chunk.Bytes.size(), &Chunk.At);
                    }
                }
        }
    }
    // What was read and nothing uses any more is cleared, and cut where it ends the block.
    std::vector<uint8_t> Out = FData;
    for (size_t k = 0; k < N; ++k)
        if (State[k] == kOwned) Out[k] = 0;
    size_t End = N;
    while (End > 8 && State[End - 1] == kOwned) --End;
    // What moves goes to the free ranges, the largest first, or after the block's end.
    std::vector<std::pair<uint32_t, uint32_t>> Taken = {{0, 8}};
    for (size_t k = 8; k < End;) {
        size_t e = k;
        while (e < End && State[e] != kOwned) ++e;
        if (e > k) Taken.emplace_back(uint32_t(k), uint32_t(e));
        while (e < End && State[e] == kOwned) ++e;
        k = e;
    }
    Taken.emplace_back(uint32_t(End), uint32_t(End));
    std::stable_sort(Movers.begin(), Movers.end(), [](const auto& A, const auto& B) { return A.first > B.first; });
    TLayout Layout(Taken);
    for (auto& [Size, At] : Movers) *At = Layout.Place(Size);
    uint64_t Size = std::max<uint64_t>(std::max<uint64_t>(Layout.End(), End), 8);
    // Readers take the room from the first directory to the block's end for the directories
    // chained after it as well: a first directory moved near the end leaves them that room.
    if (FFirst >= 0 && !Order.empty() && FDirs[size_t(FFirst)].At >= N)
        for (int D = FDirs[size_t(FFirst)].Next, Steps = 0; D >= 0 && Steps < int(kMaxDirs);
             D = FDirs[size_t(D)].Next, ++Steps)
            Size =
                std::max<uint64_t>(Size, FDirs[size_t(FFirst)].At + 2 + 12 * uint64_t(FDirs[size_t(D)].Entries.size()));
    Out.resize(size_t(Size), 0);
    // An entry whose value or data runs past the block names bytes that are not written; what the
    // edit writes after the block's end must not become them.
    if (Out.size() > N)
        for (const TPastEnd& P : FPastEnd) {
            if (P.Offset >= Out.size()) continue;
            FRefusal = "the EXIF block's entry for tag " + std::to_string(P.Tag) +
                       " points past the block's end (offset " + std::to_string(P.Offset) + ", " +
                       std::to_string(P.Size) + " bytes, of a block of " + std::to_string(N) +
                       "), where the edit would have to write";
            return {};
        }
    WriteDirs(Order, Out);
    return Out;
}

std::pair<uint32_t, uint32_t> TExifBlockEditor::UnknownBytes(const std::vector<int>& Order) const {
    std::vector<bool> Known(FData.size(), false);
    auto Mark = [&](uint64_t Begin, uint64_t End) {
        for (uint64_t k = Begin; k < std::min<uint64_t>(End, Known.size()); ++k) Known[size_t(k)] = true;
    };
    Mark(0, 8);
    for (const auto& [Begin, End] : FOwned) Mark(Begin, End);
    for (int D : Order) {
        for (const auto& [Begin, End] : FDirs[size_t(D)].Kept) Mark(Begin, End);
        for (const TEntry& E : FDirs[size_t(D)].Entries)
            for (const auto& [Begin, End] : E.Kept) Mark(Begin, End);
    }
    for (size_t k = 0; k < FData.size(); ++k) {
        if (Known[k] || FData[k] == 0) continue;
        size_t e = k;
        while (e < FData.size() && !Known[e]) ++e;
        return {uint32_t(k), uint32_t(e)};
    }
    return {0, 0};
}

std::vector<uint8_t> TExifBlockEditor::Rebuild(const std::vector<int>& Order) {
    std::vector<std::pair<uint32_t, uint32_t>> Kept;
    for (int D : Order) {
        const TDir& Dir = FDirs[size_t(D)];
        Kept.insert(Kept.end(), Dir.Kept.begin(), Dir.Kept.end());
        for (const TEntry& E : Dir.Entries) Kept.insert(Kept.end(), E.Kept.begin(), E.Kept.end());
    }
    // What is placed: directories, values and data, the largest first, so that the room left
    // before a maker note is filled as far as the items allow.
    std::vector<std::pair<uint64_t, uint32_t*>> Items;
    for (int D : Order) {
        TDir& Dir = FDirs[size_t(D)];
        Items.emplace_back(2 + 12 * uint64_t(Dir.Entries.size()) + 4, &Dir.At);
        for (TEntry& E : Dir.Entries) {
            const uint64_t Size = ValueSize(E.Type, E.Count);
            if (E.Kind == TKind::Bytes)
                Items.emplace_back(E.Bytes.size(), &E.At);
            else if ((E.Kind == TKind::Dir || E.Kind == TKind::Data) && Size > 4)
                Items.emplace_back(Size, &E.At);
            if (E.Kind == TKind::Data)
                for (int C : E.Chunks) Items.emplace_back(FChunks[size_t(C)].Bytes.size(), &FChunks[size_t(C)].At);
        }
    }
    std::stable_sort(Items.begin(), Items.end(), [](const auto& A, const auto& B) { return A.first > B.first; });
    TLayout Layout(Kept);
    for (auto& [Size, At] : Items) *At = Layout.Place(Size);

    std::vector<uint8_t> Out(size_t(std::max<uint64_t>(Layout.End(), 8)), 0);
    for (const auto& [Begin, End] : Kept)
        if (Begin < End && End <= FData.size())
            std::copy(FData.begin() + Begin, FData.begin() + End, Out.begin() + Begin);
    WriteDirs(Order, Out);
    return Out;
}

std::vector<uint8_t> TExifBlockEditor::Finish(uint64_t Limit) {
    FRefusal.clear();
    const std::vector<int> Order = Reached();
    std::vector<uint8_t> Out = Patch(Order);
    if (!FRefusal.empty()) return {};
    if (Out.size() <= Limit) return Out;
    const size_t Patched = Out.size();
    // Laid out anew, the block may fit: only when it loses nothing.
    if (const auto [Begin, End] = UnknownBytes(Order); Begin < End) {
        FRefusal = "the EXIF block would be " + std::to_string(Patched + kHeaderLength) +
                   " bytes, more than a JPEG segment holds, and laid out anew it would lose bytes " +
                   std::to_string(Begin) + " to " + std::to_string(End) +
                   " of its structure, which no entry the editor reads locates";
        return {};
    }
    // (a block that does not fit even so is refused by the segment's writer, with its size)
    return Rebuild(Order);
}

void TExifBlockEditor::WriteDirs(const std::vector<int>& Order, std::vector<uint8_t>& Out) {
    Out[0] = Out[1] = FIntel ? 'I' : 'M';
    VLPutU16(Out.data() + 2, 42, FIntel);
    VLPutU32(Out.data() + 4, Order.empty() ? 0 : FDirs[size_t(FFirst)].At, FIntel);
    for (int D : Order) {
        TDir& Dir = FDirs[size_t(D)];
        uint8_t* P = Out.data() + Dir.At;
        VLPutU16(P, uint16_t(Dir.Entries.size()), FIntel);
        P += 2;
        for (TEntry& E : Dir.Entries) {
            VLPutU16(P, E.Tag, FIntel);
            VLPutU16(P + 2, E.Type, FIntel);
            VLPutU32(P + 4, E.Count, FIntel);
            const bool Inline = ValueSize(E.Type, E.Count) <= 4;
            switch (E.Kind) {
                case TKind::Inline:
                case TKind::Fixed: std::memcpy(P + 8, E.Field, 4); break;
                case TKind::Bytes: {
                    std::vector<uint8_t> Placed;
                    if (E.Placer) {
                        Placed = E.Bytes;
                        E.Placer(Placed, E.At);
                    }
                    const std::vector<uint8_t>& B = E.Placer ? Placed : E.Bytes;
                    std::copy(B.begin(), B.end(), Out.begin() + E.At);
                    VLPutU32(P + 8, E.At, FIntel);
                    break;
                }
                case TKind::Dir:
                case TKind::Data: {
                    uint8_t* Values = Inline ? P + 8 : Out.data() + E.At;
                    std::memset(P + 8, 0, 4);
                    const std::vector<int>& Items = E.Kind == TKind::Dir ? E.Children : E.Chunks;
                    for (size_t k = 0; k < Items.size(); ++k) {
                        const uint32_t At =
                            E.Kind == TKind::Dir ? FDirs[size_t(Items[k])].At : FChunks[size_t(Items[k])].At;
                        if (E.Type == ttShort)
                            VLPutU16(Values + 2 * k, uint16_t(At), FIntel);
                        else
                            VLPutU32(Values + 4 * k, At, FIntel);
                    }
                    if (!Inline) VLPutU32(P + 8, E.At, FIntel);
                    if (E.Kind == TKind::Data)
                        for (int C : E.Chunks)
                            std::copy(FChunks[size_t(C)].Bytes.begin(), FChunks[size_t(C)].Bytes.end(),
                                      Out.begin() + FChunks[size_t(C)].At);
                    break;
                }
            }
            P += 12;
        }
        VLPutU32(P, Dir.Next >= 0 ? FDirs[size_t(Dir.Next)].At : Dir.FixedNext, FIntel);
    }
}

// --- editing a block from a record -----------------------------------------------------------------

namespace {

bool SameMakerNote(TVLTagsHandler& A, TVLTagsHandler& B) {
    plat::TMemoryStream& X = A.Data();
    plat::TMemoryStream& Y = B.Data();
    return A.OriginalBytes() == B.OriginalBytes() && X.Size() == Y.Size() &&
           (X.Size() == 0 || std::memcmp(X.Memory(), Y.Memory(), size_t(X.Size())) == 0);
}

// Writes the record's maker note: a block of original bytes as it is; a directory block (little
// endian, offsets from its start) with its offsets made absolute where it is placed, which only a
// little-endian structure can take. An empty note removes the entry.
void WriteMakerNote(TExifBlockEditor& Editor, TVLTagsHandler& Note) {
    plat::TMemoryStream& Data = Note.Data();
    const int64_t Size = Data.Size();
    if (Size <= 0) {
        Editor.Remove(TExifDir::Exif, tiftag::MakerNote);
        return;
    }
    const uint8_t* B = static_cast<const uint8_t*>(Data.Memory());
    std::vector<uint8_t> Out(B, B + Size);
    TExifBlockEditor::TPlacer Placer;
    if (!Note.OriginalBytes()) {
        if (!Editor.Intel() || Size < 2) return;
        const uint16_t N = VLGetLE16(B);
        if (Size < 2 + 12 * int64_t(N)) return;
        Placer = [N](std::vector<uint8_t>& Bytes, uint32_t At) {
            for (uint16_t k = 0; k < N; ++k) {
                uint8_t* P = Bytes.data() + 2 + 12 * size_t(k);
                if (ValueSize(VLGetU16(P + 2, true), VLGetU32(P + 4, true)) > 4)
                    VLPutU32(P + 8, At + VLGetU32(P + 8, true), true);
            }
        };
    }
    const uint32_t Count = uint32_t(Out.size());
    Editor.SetBytes(TExifDir::Exif, tiftag::MakerNote, ttUndefined, Count, std::move(Out), std::move(Placer));
}

// Whether the bitmap is none, or an empty one that was never read from a block.
bool NoThumbnail(const TVLOnDemandBitmap& Thumbnail) {
    if (Thumbnail.Origin() || Thumbnail.Pending()) return false;
    const TVLBitmap* B = Thumbnail.get();
    return !B || B->IsEmpty();
}

// Whether the record's thumbnail is the one the block holds: the one made from coded data whose
// thumbnail page is the block's, or none when the block has none; or none, as the baseline read
// none (a reader that read no block, or another one, showed no thumbnail to remove). Nothing is
// decoded.
bool ThumbnailKept(const TVLOnDemandBitmap& Thumbnail, const TVLOnDemandBitmap& Baseline,
                   const TExifBlockEditor& Editor, const uint8_t* Tiff, size_t TiffSize) {
    if (NoThumbnail(Thumbnail) && NoThumbnail(Baseline)) return true;
    if (const std::vector<uint8_t>* Origin = Thumbnail.Origin()) {
        if (Origin->size() == TiffSize && (TiffSize == 0 || std::memcmp(Origin->data(), Tiff, TiffSize) == 0))
            return true;
        TExifBlockEditor From;
        if (!From.Load(Origin->data(), Origin->size())) return !Editor.HasThumbnail();
        return From.ThumbnailCode() == Editor.ThumbnailCode();
    }
    // Replaced by the caller, or never read from a block.
    const TVLBitmap* B = Thumbnail.get();
    return (!B || B->IsEmpty()) && !Editor.HasThumbnail();
}

// Codes the record's thumbnail as JPEG (turned back to lie as the picture does, as the reader
// turned it upright by Orientation) into a new thumbnail page; an empty thumbnail only removes
// the old one. False when it cannot be coded.
bool WriteThumbnail(TExifBlockEditor& Editor, TVLBitmap* Thumbnail, int32_t Orientation) {
    if (!Thumbnail || Thumbnail->IsEmpty()) {
        Editor.SetThumbnail({});
        return true;
    }
    TVLBitmap Page;
    Page.Assign(Thumbnail);
    if (Orientation >= 2 && Orientation <= 8)
        VLAdjustEXIFOrientation(Page, Orientation == 6 ? 8 : Orientation == 8 ? 6 : Orientation);
    plat::TMemoryStream Jpeg;
    TIOParamsVals Params(nullptr);
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    WriteJPegStream(Jpeg, Page, Params, Progress);
    if (Abort.load() || Jpeg.Size() <= 0) return false;
    const uint8_t* J = static_cast<const uint8_t*>(Jpeg.Memory());
    Editor.SetThumbnail(std::vector<uint8_t>(J, J + Jpeg.Size()));
    return true;
}

// Gives a directory the edit created the tags a JPEG file's EXIF data must have, where the edit
// set none: the values of the EXIF standard, the picture's size and resolution. Record takes the
// values of the fields it has, so that it reads as the file will.
void AddRequiredTags(TExifBlockEditor& Editor, const bool (&Had)[3], TIOParamsVals& Record,
                     const TExifPicture& Picture) {
    auto Default = [&](TExifDir Dir, uint16_t Tag, const TExifValue& Value) {
        if (Editor.EntryType(Dir, Tag) != 0) return;
        const TExifField* F = VLFindExifField(Dir, Tag);
        TExifEntryValue Entry;
        if (!F || !VLEncodeExifField(*F, Value, Editor.Intel(), 0, 1.0, Entry)) return;
        Editor.Set(Dir, Tag, Entry);
        F->Set(Record, Value);
    };
    if (!Had[size_t(TExifDir::Main)] && Editor.HasDir(TExifDir::Main)) {
        const bool Dpi = Picture.DpiX > 0 && Picture.DpiY > 0;
        Default(TExifDir::Main, tiftag::XResolution, {{}, {double(Dpi ? Picture.DpiX : 72)}});
        Default(TExifDir::Main, tiftag::YResolution, {{}, {double(Dpi ? Picture.DpiY : 72)}});
        Default(TExifDir::Main, tiftag::ResolutionUnit, {{}, {2}});
        Default(TExifDir::Main, tiftag::YCbCrPositioning, {{}, {1}});
    }
    if (!Had[size_t(TExifDir::Exif)] && Editor.HasDir(TExifDir::Exif)) {
        Default(TExifDir::Exif, tiftag::ExifVersion, {"0230", {}});
        // Y; Y, Cb, Cr; R, G, B. No other picture has a configuration the tag can name.
        if (Editor.EntryType(TExifDir::Exif, kComponentsConfiguration) == 0 &&
            (Picture.Components == 1 || Picture.Components == 3)) {
            TExifEntryValue Components;
            Components.Type = ttUndefined;
            Components.Count = 4;
            Components.Bytes = Picture.Components == 1 ? std::vector<uint8_t>{1, 0, 0, 0}
                               : Picture.ComponentsRGB ? std::vector<uint8_t>{4, 5, 6, 0}
                                                       : std::vector<uint8_t>{1, 2, 3, 0};
            Editor.Set(TExifDir::Exif, kComponentsConfiguration, Components);
        }
        Default(TExifDir::Exif, tiftag::FlashPixVersion, {"0100", {}});
        if (Picture.ColorSpace != 0) Default(TExifDir::Exif, tiftag::ColorSpace, {{}, {double(Picture.ColorSpace)}});
        if (Picture.Width > 0 && Picture.Height > 0) {
            Default(TExifDir::Exif, tiftag::ExifImageWidth, {{}, {double(Picture.Width)}});
            Default(TExifDir::Exif, tiftag::ExifImageHeight, {{}, {double(Picture.Height)}});
        }
    }
    if (!Had[size_t(TExifDir::GPS)] && Editor.HasDir(TExifDir::GPS))
        Default(TExifDir::GPS, tiftag::GPSVersionID, {"2.3.0.0", {}});
}

// Whether two entries made from values (little-endian) hold the same value: the same bytes, or
// fractions of the same numbers in other terms (1/1 and 1000000/1000000: a number is encoded in
// the terms that give it back, which need not be those of the number read back).
bool SameEntryValue(const TExifEntryValue& A, const TExifEntryValue& B) {
    if (A.Type != B.Type || A.Count != B.Count || A.Bytes.size() != B.Bytes.size()) return false;
    if (A.Type != ttRational && A.Type != ttSRational) return A.Bytes == B.Bytes;
    const bool Signed = A.Type == ttSRational;
    const auto Value = [Signed](const std::vector<uint8_t>& Bytes, size_t k) {
        const uint32_t Num = VLGetLE32(Bytes.data() + 8 * k), Den = VLGetLE32(Bytes.data() + 8 * k + 4);
        return Signed ? double(int32_t(Num)) / double(int32_t(Den)) : double(Num) / double(Den);
    };
    for (size_t k = 0; k < A.Bytes.size() / 8; ++k)
        if (Value(A.Bytes, k) != Value(B.Bytes, k)) return false;
    return true;
}

// Why the edited Block would not give the fields the edit wrote to the library's reader: the first
// one it reads otherwise (a kept entry, damaged, over which the reader stops, say). Empty when it
// reads each as Record has it: the same, or a value that encodes the same (a number read back
// through its fraction).
std::string NotReadBack(const std::vector<uint8_t>& Block, const TIOParamsVals& Baseline, const TIOParamsVals& Record,
                        double UnitsPerInch) {
    TIOParamsVals Back(nullptr);
    if (!LoadEXIFFromStandardBuffer(Block.data(), int32_t(Block.size()), Back))
        return "the edited EXIF block would not be read back";
    for (const TExifField& F : VLExifFields()) {
        // The fields the edit wrote (the others the block keeps as they were, read or not)
        const TExifValue Want = F.Get(Record);
        if (Want == F.Get(Baseline) || !VLExifFieldToWrite(F, Record)) continue;
        const TExifValue Got = F.Get(Back);
        if (Got == Want) continue;
        TExifEntryValue A, B;
        if (VLEncodeExifField(F, Want, true, 0, UnitsPerInch, A) &&
            VLEncodeExifField(F, Got, true, 0, UnitsPerInch, B) && SameEntryValue(A, B))
            continue;
        return "the edited EXIF block would not read back as edited: EXIF tag " + std::to_string(F.Tag) +
               " would read otherwise (the block holds entries the reader stops at)";
    }
    return {};
}

}  // namespace

bool VLEditEXIFBlock(const uint8_t* Old, size_t OldLength, const TIOParamsVals& Baseline, TIOParamsVals& Record,
                     const TExifPicture& Picture, std::vector<uint8_t>& Out, std::string* Error) {
    Out.clear();
    TExifBlockEditor Editor;
    const bool HadBlock = Old && OldLength > kHeaderLength;
    const uint8_t* Tiff = HadBlock ? Old + kHeaderLength : nullptr;
    const size_t TiffSize = HadBlock ? OldLength - kHeaderLength : 0;
    if (HadBlock) {
        if (!Editor.Load(Tiff, TiffSize)) {
            if (Error) *Error = "the file's EXIF block could not be edited";
            return false;
        }
    } else {
        Editor.Create();
    }
    const bool Had[3] = {Editor.HasDir(TExifDir::Main), Editor.HasDir(TExifDir::Exif), Editor.HasDir(TExifDir::GPS)};
    const double UnitsPerInch = Record.EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
    for (const TExifField& F : VLExifFields()) {
        const TExifValue Value = F.Get(Record);
        if (Value == F.Get(Baseline)) continue;
        TExifEntryValue Entry;
        const uint16_t OldType = Editor.EntryType(F.Dir, F.Tag);
        if (VLExifFieldToWrite(F, Record)) {
            if (const std::string Why = VLExifValueUnstorable(F, Value, OldType, UnitsPerInch); !Why.empty()) {
                if (Error) *Error = "the value of EXIF tag " + std::to_string(F.Tag) + " cannot be stored: " + Why;
                return false;
            }
        }
        if (VLExifFieldToWrite(F, Record) && VLEncodeExifField(F, Value, Editor.Intel(), OldType, UnitsPerInch, Entry))
            Editor.Set(F.Dir, F.Tag, Entry);
        else
            Editor.Remove(F.Dir, F.Tag);
    }
    if (!SameMakerNote(*Record.EXIF_MakerNote, *Baseline.EXIF_MakerNote))
        WriteMakerNote(Editor, *Record.EXIF_MakerNote);
    if (!ThumbnailKept(Record.EXIF_Thumbnail, Baseline.EXIF_Thumbnail, Editor, Tiff, TiffSize) &&
        !WriteThumbnail(Editor, Record.EXIF_Thumbnail.get(), Record.TIFF_Orientation)) {
        if (Error) *Error = "the EXIF thumbnail could not be written";
        return false;
    }

    if (!Editor.Changed()) {
        if (HadBlock) Out.assign(Old, Old + OldLength);
        return true;
    }
    if (!Editor.Damage().empty()) {
        if (Error) *Error = Editor.Damage();
        return false;
    }
    AddRequiredTags(Editor, Had, Record, Picture);
    // A JPEG segment holds the block behind its "Exif" 00 00.
    const std::vector<uint8_t> Edited = Editor.Finish(VLJPEG_MAX_SEGMENT_PAYLOAD - kHeaderLength);
    if (!Editor.Refusal().empty()) {
        if (Error) *Error = Editor.Refusal();
        return false;
    }
    std::vector<uint8_t> Block = {'E', 'x', 'i', 'f', 0, 0};
    Block.insert(Block.end(), Edited.begin(), Edited.end());
    if (const std::string Why = NotReadBack(Block, Baseline, Record, UnitsPerInch); !Why.empty()) {
        if (Error) *Error = Why;
        return false;
    }
    Out = std::move(Block);
    return true;
}

int VLMoveLocatedValuesPast(uint8_t* Payload, size_t Size, uint64_t Boundary, int64_t Delta, bool Drop) {
    if (Drop) return VLDropLocatedValues(Payload, Size, Boundary, UINT64_MAX);
    if (Delta == 0) return 0;
    return VLShiftLocatedValues(Payload, Size, [Boundary, Delta](uint64_t At, uint64_t, bool) {
        return std::optional<int64_t>(At < Boundary ? 0 : Delta);
    });
}

int VLDropLocatedValues(uint8_t* Payload, size_t Size, uint64_t Begin, uint64_t End) {
    if (!Payload || Size <= kHeaderLength || Begin >= End) return 0;
    TExifBlockEditor Editor;
    uint8_t* Tiff = Payload + kHeaderLength;
    const size_t TiffSize = Size - kHeaderLength;
    if (!Editor.Load(Tiff, TiffSize)) return 0;
    int Dropped = 0;
    for (const TMakerNotePointer& P : Editor.LocatedOutside()) {
        if (P.At < Begin || P.At >= End || P.OffsetAt + 4 > TiffSize || P.LengthAt + 4 > TiffSize) continue;
        VLPutU32(Tiff + P.OffsetAt, 0, P.Intel);
        VLPutU32(Tiff + P.LengthAt, 0, P.Intel);
        ++Dropped;
    }
    return Dropped;
}

int VLShiftLocatedValues(uint8_t* Payload, size_t Size, const TVLLocatedShift& Shift) {
    if (!Payload || Size <= kHeaderLength) return 0;
    TExifBlockEditor Editor;
    uint8_t* Tiff = Payload + kHeaderLength;
    const size_t TiffSize = Size - kHeaderLength;
    if (!Editor.Load(Tiff, TiffSize)) return 0;
    std::vector<std::pair<TMakerNotePointer, int64_t>> Moved;
    for (const TMakerNotePointer& P : Editor.LocatedOutside()) {
        if (P.OffsetAt + 4 > TiffSize || P.LengthAt + 4 > TiffSize) continue;
        const std::optional<int64_t> By = Shift(P.At, P.Size, P.MakerNote);
        if (!By) return -1;
        if (*By == 0) continue;
        const int64_t Offset = int64_t(VLGetU32(Tiff + P.OffsetAt, P.Intel)) + *By;
        if (Offset < 0 || Offset > int64_t(UINT32_MAX)) return -1;
        Moved.emplace_back(P, Offset);
    }
    for (const auto& [P, Offset] : Moved) VLPutU32(Tiff + P.OffsetAt, uint32_t(Offset), P.Intel);
    return int(Moved.size());
}

}  // namespace velbrin
