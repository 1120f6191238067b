#include "imaging/metadata/exifblockedit.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/metadata/jpeg/jpegwrite.h"
#include "imaging/metadata/tifftagcodes.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vlorientation.h"
#include "imaging/metadata/vltagshandler.h"

namespace velbrin {

namespace {

constexpr size_t kHeaderLength = 6;   // "Exif" 00 00
constexpr uint16_t kIFDType = 13;
constexpr uint16_t kMaxEntries = 1000;

uint64_t ValueSize(uint16_t Type, uint32_t Count) { return uint64_t(Count) * TIFFTypeSize(Type); }

uint16_t PointerTag(TExifDir D) { return D == TExifDir::Exif ? tiftag::ExifIFD : tiftag::GPSIFD; }

}  // namespace

bool TExifBlockEditor::ReadDir(uint32_t Offset, TDir& Out) const {
    TVLByteReader R(FData.data(), FData.size(), FIntel);
    uint16_t N;
    if (Offset < 8 || !R.Seek(Offset) || !R.U16(N)) return false;
    if (N == 0 || N > kMaxEntries || R.Remaining() < 12 * uint64_t(N)) return false;
    Out = TDir();
    Out.Exists = true;
    Out.Offset = Offset;
    for (uint16_t k = 0; k < N; ++k) {
        TEntry E;
        const uint8_t* Value;
        R.U16(E.Tag);
        R.U16(E.Type);
        R.U32(E.Count);
        R.Bytes(4, Value);
        std::memcpy(E.Value, Value, 4);
        Out.Entries.push_back(E);
    }
    if (!R.U32(Out.Next)) Out.Next = 0;
    return true;
}

bool TExifBlockEditor::Load(const uint8_t* Data, size_t Size) {
    FData.assign(Data, Data + Size);
    for (TDir& D : FDirs) D = TDir();
    // byte-order mark, 42, offset of the first directory
    TVLByteReader R(Data, Size, true);
    const uint8_t* Mark;
    if (Size < 8 || !R.Bytes(2, Mark)) return false;
    if (Mark[0] == 'I' && Mark[1] == 'I')
        FIntel = true;
    else if (Mark[0] == 'M' && Mark[1] == 'M')
        FIntel = false;
    else
        return false;
    R.SetLittleEndian(FIntel);
    uint16_t Magic;
    uint32_t First;
    if (!R.U16(Magic) || Magic != 42 || !R.U32(First)) return false;
    if (First == 0) return true;   // no directory yet
    if (!ReadDir(First, Dir(TExifDir::Main))) return false;
    // A sub-directory the structure links but that cannot be read is treated as absent: its
    // pointer stays as it is unless a field of that directory is set.
    for (TExifDir Sub : {TExifDir::Exif, TExifDir::GPS}) {
        for (const TEntry& E : Dir(TExifDir::Main).Entries) {
            if (E.Tag != PointerTag(Sub) || E.Count != 1 || (E.Type != ttLong && E.Type != kIFDType)) continue;
            TDir D;
            if (ReadDir(VLGetU32(E.Value, FIntel), D)) Dir(Sub) = D;
            break;
        }
    }
    return true;
}

void TExifBlockEditor::Create() {
    FIntel = true;
    FData = {'I', 'I', 42, 0, 0, 0, 0, 0};
    for (TDir& D : FDirs) D = TDir();
}

uint16_t TExifBlockEditor::EntryType(TExifDir D, uint16_t Tag) const {
    for (const TEntry& E : Dir(D).Entries)
        if (E.Tag == Tag) return E.Type;
    return 0;
}

uint32_t TExifBlockEditor::Append(const std::vector<uint8_t>& Bytes) {
    if (FData.size() & 1) FData.push_back(0);
    const uint32_t At = uint32_t(FData.size());
    FData.insert(FData.end(), Bytes.begin(), Bytes.end());
    return At;
}

void TExifBlockEditor::FillValue(TEntry& E, const TExifEntryValue& Value, bool Existed, uint32_t OldSize) {
    const size_t Size = Value.Bytes.size();
    if (Size <= 4) {
        std::memset(E.Value, 0, 4);
        std::copy(Value.Bytes.begin(), Value.Bytes.end(), E.Value);
        return;
    }
    const uint32_t OldOffset = VLGetU32(E.Value, FIntel);
    if (Existed && OldSize > 4 && Size <= OldSize && uint64_t(OldOffset) + OldSize <= FData.size()) {
        std::copy(Value.Bytes.begin(), Value.Bytes.end(), FData.begin() + OldOffset);
        std::fill(FData.begin() + OldOffset + Size, FData.begin() + OldOffset + OldSize, 0);
        return;
    }
    VLPutU32(E.Value, Append(Value.Bytes), FIntel);
}

void TExifBlockEditor::Set(TExifDir DirId, uint16_t Tag, const TExifEntryValue& Value) {
    TDir& D = Dir(DirId);
    if (!D.Exists) {
        D = TDir();
        D.Exists = true;
        D.Grown = true;
    }
    for (TEntry& E : D.Entries) {
        if (E.Tag != Tag) continue;
        const uint64_t OldSize = ValueSize(E.Type, E.Count);
        FillValue(E, Value, true, uint32_t(std::min<uint64_t>(OldSize, UINT32_MAX)));
        E.Type = Value.Type;
        E.Count = Value.Count;
        D.Changed = true;
        return;
    }
    TEntry E;
    E.Tag = Tag;
    E.Type = Value.Type;
    E.Count = Value.Count;
    FillValue(E, Value, false, 0);
    const auto At = std::find_if(D.Entries.begin(), D.Entries.end(), [&](const TEntry& X) { return X.Tag > Tag; });
    D.Entries.insert(At, E);
    D.Grown = true;
}

void TExifBlockEditor::SetAt(TExifDir DirId, uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Offset) {
    // Through Set with a value too long to stand inline, then pointed at the appended bytes.
    TExifEntryValue Placeholder;
    Placeholder.Type = Type;
    Placeholder.Count = Count;
    Set(DirId, Tag, Placeholder);
    for (TEntry& E : Dir(DirId).Entries)
        if (E.Tag == Tag) VLPutU32(E.Value, Offset, FIntel);
}

void TExifBlockEditor::Remove(TExifDir DirId, uint16_t Tag) {
    TDir& D = Dir(DirId);
    const auto It = std::find_if(D.Entries.begin(), D.Entries.end(), [&](const TEntry& X) { return X.Tag == Tag; });
    if (It == D.Entries.end()) return;
    D.Entries.erase(It);
    D.Changed = true;
}

void TExifBlockEditor::SetThumbnailLink(uint32_t Offset) {
    TDir& Main = Dir(TExifDir::Main);
    if (!Main.Exists) {
        Main = TDir();
        Main.Exists = true;
        Main.Grown = true;
    }
    Main.Next = Offset;
    Main.Changed = true;
}

bool TExifBlockEditor::Changed() const {
    return std::any_of(std::begin(FDirs), std::end(FDirs), [](const TDir& D) { return D.Changed || D.Grown; });
}

void TExifBlockEditor::Place(TDir& D) {
    std::vector<uint8_t> B(2 + 12 * D.Entries.size() + 4);
    VLPutU16(B.data(), uint16_t(D.Entries.size()), FIntel);
    for (size_t k = 0; k < D.Entries.size(); ++k) {
        uint8_t* P = B.data() + 2 + 12 * k;
        VLPutU16(P, D.Entries[k].Tag, FIntel);
        VLPutU16(P + 2, D.Entries[k].Type, FIntel);
        VLPutU32(P + 4, D.Entries[k].Count, FIntel);
        std::memcpy(P + 8, D.Entries[k].Value, 4);
    }
    VLPutU32(B.data() + B.size() - 4, D.Next, FIntel);
    if (D.Grown) {
        D.Offset = Append(B);
    } else {
        // Fewer or as many entries as before: the directory keeps its place (a next link that
        // lay outside the structure stays outside).
        const size_t Room = std::min(B.size(), FData.size() - D.Offset);
        std::copy(B.begin(), B.begin() + Room, FData.begin() + D.Offset);
    }
}

std::vector<uint8_t> TExifBlockEditor::Finish() {
    for (TExifDir Sub : {TExifDir::Exif, TExifDir::GPS}) {
        TDir& D = Dir(Sub);
        if (!D.Exists || !(D.Changed || D.Grown)) continue;
        if (D.Entries.empty()) {
            // A directory left without entries is unlinked.
            Remove(TExifDir::Main, PointerTag(Sub));
            D = TDir();
            continue;
        }
        const bool Moved = D.Grown;
        Place(D);
        if (Moved) {
            TExifEntryValue Pointer;
            Pointer.Type = ttLong;
            Pointer.Count = 1;
            Pointer.Bytes.resize(4);
            VLPutU32(Pointer.Bytes.data(), D.Offset, FIntel);
            Set(TExifDir::Main, PointerTag(Sub), Pointer);
        }
        D.Changed = D.Grown = false;
    }
    TDir& Main = Dir(TExifDir::Main);
    if (Main.Exists && (Main.Changed || Main.Grown)) {
        const bool Moved = Main.Grown;
        Place(Main);
        if (Moved) VLPutU32(FData.data() + 4, Main.Offset, FIntel);
        Main.Changed = Main.Grown = false;
    }
    return FData;
}

namespace {

bool SameMakerNote(TVLTagsHandler& A, TVLTagsHandler& B) {
    plat::TMemoryStream& X = A.Data();
    plat::TMemoryStream& Y = B.Data();
    return A.OriginalBytes() == B.OriginalBytes() && X.Size() == Y.Size() &&
           (X.Size() == 0 || std::memcmp(X.Memory(), Y.Memory(), size_t(X.Size())) == 0);
}

// Writes the record's maker note: a block of original bytes as it is; a directory block (little
// endian, offsets from its start) with its offsets made absolute, which only a little-endian
// structure can take. An empty note removes the entry.
void WriteMakerNote(TExifBlockEditor& Editor, TVLTagsHandler& Note) {
    plat::TMemoryStream& Data = Note.Data();
    const int64_t Size = Data.Size();
    if (Size <= 0) {
        Editor.Remove(TExifDir::Exif, tiftag::MakerNote);
        return;
    }
    const uint8_t* B = static_cast<const uint8_t*>(Data.Memory());
    std::vector<uint8_t> Out(B, B + Size);
    if (!Note.OriginalBytes()) {
        if (!Editor.Intel() || Size < 2) return;
        const uint16_t N = VLGetLE16(B);
        if (Size < 2 + 12 * int64_t(N)) return;
        const uint32_t Base = Editor.NextOffset();
        for (uint16_t k = 0; k < N; ++k) {
            uint8_t* P = Out.data() + 2 + 12 * size_t(k);
            const uint64_t VS = ValueSize(VLGetU16(P + 2, true), VLGetU32(P + 4, true));
            if (VS > 4) VLPutU32(P + 8, Base + VLGetU32(P + 8, true), true);
        }
    }
    const uint32_t At = Editor.Append(Out);
    Editor.SetAt(TExifDir::Exif, tiftag::MakerNote, ttUndefined, uint32_t(Out.size()), At);
}

bool SameThumbnail(TVLBitmap* A, TVLBitmap* B) {
    const bool EmptyA = !A || A->IsEmpty(), EmptyB = !B || B->IsEmpty();
    if (EmptyA || EmptyB) return EmptyA == EmptyB;
    if (A->GetWidth() != B->GetWidth() || A->GetHeight() != B->GetHeight() ||
        A->GetPixelFormat() != B->GetPixelFormat())
        return false;
    const size_t RowBytes = size_t((int64_t(A->GetWidth()) * A->GetBitCount() + 7) / 8);
    for (int32_t y = 0; y < A->GetHeight(); ++y)
        if (std::memcmp(A->GetScanLine(y), B->GetScanLine(y), RowBytes) != 0) return false;
    return true;
}

// Codes the record's thumbnail as JPEG (turned back to lie as the picture does, as the reader
// turned it upright by Orientation) and appends it with a thumbnail directory that the main
// directory links; an empty thumbnail only unlinks the old one. False when it cannot be coded.
bool WriteThumbnail(TExifBlockEditor& Editor, TVLBitmap* Thumbnail, int32_t Orientation) {
    if (!Thumbnail || Thumbnail->IsEmpty()) {
        Editor.SetThumbnailLink(0);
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
    const uint32_t DataAt = Editor.Append(std::vector<uint8_t>(J, J + Jpeg.Size()));

    // Compression 6, resolution 72 dpi, the JPEG stream: six entries in tag order.
    const bool Intel = Editor.Intel();
    const uint32_t DirAt = Editor.NextOffset();
    const uint32_t RationalAt = DirAt + 2 + 12 * 6 + 4;
    std::vector<uint8_t> B(2 + 12 * 6 + 4 + 8);
    VLPutU16(B.data(), 6, Intel);
    auto Entry = [&](int k, uint16_t Tag, uint16_t Type, uint32_t Value) {
        uint8_t* P = B.data() + 2 + 12 * k;
        VLPutU16(P, Tag, Intel);
        VLPutU16(P + 2, Type, Intel);
        VLPutU32(P + 4, 1, Intel);
        if (Type == ttShort)
            VLPutU16(P + 8, uint16_t(Value), Intel);
        else
            VLPutU32(P + 8, Value, Intel);
    };
    Entry(0, tiftag::Compression, ttShort, 6);
    Entry(1, tiftag::XResolution, ttRational, RationalAt);
    Entry(2, tiftag::YResolution, ttRational, RationalAt);
    Entry(3, tiftag::ResolutionUnit, ttShort, 2);
    Entry(4, tiftag::JPEGIFOffset, ttLong, DataAt);
    Entry(5, tiftag::JPEGIFLength, ttLong, uint32_t(Jpeg.Size()));
    VLPutU32(B.data() + 2 + 12 * 6, 0, Intel);
    VLPutU32(B.data() + B.size() - 8, 72, Intel);
    VLPutU32(B.data() + B.size() - 4, 1, Intel);
    if (Editor.Append(B) != DirAt) return false;
    Editor.SetThumbnailLink(DirAt);
    return true;
}

}  // namespace

bool VLEditEXIFBlock(const uint8_t* Old, size_t OldLength, const TIOParamsVals& Baseline, const TIOParamsVals& Record,
                     std::vector<uint8_t>& Out) {
    Out.clear();
    TExifBlockEditor Editor;
    const bool HadBlock = Old && OldLength > kHeaderLength;
    if (HadBlock) {
        if (!Editor.Load(Old + kHeaderLength, OldLength - kHeaderLength)) return false;
    } else {
        Editor.Create();
    }
    const double UnitsPerInch = Record.EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
    for (const TExifField& F : VLExifFields()) {
        const TExifValue Value = F.Get(Record);
        if (Value == F.Get(Baseline)) continue;
        TExifEntryValue Entry;
        if (VLExifFieldToWrite(F, Record) &&
            VLEncodeExifField(F, Value, Editor.Intel(), Editor.EntryType(F.Dir, F.Tag), UnitsPerInch, Entry))
            Editor.Set(F.Dir, F.Tag, Entry);
        else
            Editor.Remove(F.Dir, F.Tag);
    }
    if (!SameMakerNote(*Record.EXIF_MakerNote, *Baseline.EXIF_MakerNote)) WriteMakerNote(Editor, *Record.EXIF_MakerNote);
    if (!SameThumbnail(Record.EXIF_Thumbnail.get(), Baseline.EXIF_Thumbnail.get()) &&
        !WriteThumbnail(Editor, Record.EXIF_Thumbnail.get(), Record.TIFF_Orientation))
        return false;

    if (!Editor.Changed()) {
        if (HadBlock) Out.assign(Old, Old + OldLength);
        return true;
    }
    const std::vector<uint8_t> Tiff = Editor.Finish();
    Out.assign({'E', 'x', 'i', 'f', 0, 0});
    Out.insert(Out.end(), Tiff.begin(), Tiff.end());
    return true;
}

}  // namespace velbrin
