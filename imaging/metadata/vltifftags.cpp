/*
 * Loads a TIFF directory into an entry table and answers typed queries by finding the tag there,
 * then taking its value from the entry's own four bytes or from the stream. Loading comes first,
 * because it sets the byte order, offset base and stream that the readers share. The readers seek
 * to absolute positions, so they can follow in whatever order suits the caller. The maker note
 * copy uses the same helpers to rebuild a nested directory as a separate block, which its handler
 * then parses.
 */
#include "imaging/metadata/vltifftags.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "imaging/core/vlbytes.h"
#include "imaging/core/vlutf.h"
#include "imaging/metadata/vltagshandler.h"

namespace velbrin {

namespace {

constexpr uint32_t kMaxStringCount = 0xFFFFF;
// A note with more entries is not cut down to this number; its bytes are kept whole instead.
constexpr uint16_t kMaxMakerNoteEntries = 256;

int64_t StreamSize(plat::TStream* Stream) { return Stream ? Stream->Size() : 0; }

// Reads Count bytes at Pos; false (and nothing read) when they do not all lie inside the stream.
bool ReadAt(plat::TStream* Stream, int64_t Pos, void* Buffer, int64_t Count) {
    if (!Stream || Pos < 0 || Count < 0) return false;
    int64_t Size = Stream->Size();
    // Testing Pos first keeps Size - Pos from going negative, and subtracting avoids an
    // overflowing Pos + Count. With Size 100 and Pos 96, a Count of 8 fails because only 4 bytes
    // remain.
    if (Pos > Size || Count > Size - Pos) return false;
    // An empty read succeeds without touching Buffer, which may be null for an empty vector.
    if (Count == 0) return true;
    if (Stream->Seek(Pos, plat::soBeginning) != Pos) return false;
    return Stream->Read(Buffer, Count) == Count;
}

// The pointer leads into Env.Tags, so it must not be used after the entries are freed or reloaded.
const TTIFFTAG* FindEntry(const TTIFFEnv& Env, uint16_t Tag) {
    int32_t i = TIFFFindTAG(Tag, Env);
    return i < 0 ? nullptr : &Env.Tags[static_cast<size_t>(i)];
}

// The four bytes of an entry's value field in file order.
std::array<uint8_t, 4> InlineBytes(const TTIFFEnv& Env, const TTIFFTAG& E) {
    std::array<uint8_t, 4> B{};
    // Undoes the 32-bit conversion made on loading. File bytes 12 34 00 00 give DataPos 0x12340000
    // in a big-endian file and 0x00003412 in a little-endian one; both come back here as 12 34 00
    // 00.
    for (int i = 0; i < 4; ++i)
        B[static_cast<size_t>(i)] = static_cast<uint8_t>(Env.Intel ? E.DataPos >> (8 * i) : E.DataPos >> (24 - 8 * i));
    return B;
}

// The product is 64-bit because a 32-bit count times 8 could wrap and make a huge value look
// small.
uint64_t ValueBytes(const TTIFFTAG& E) { return uint64_t(E.DataNum) * TIFFTypeSize(E.DataType); }

int64_t ValuePos(const TTIFFEnv& Env, const TTIFFTAG& E) { return Env.StreamBase + int64_t(E.DataPos); }

// Count bytes of the value: from the entry when the whole value fits there, else from the stream.
bool ReadValueBytes(const TTIFFEnv& Env, const TTIFFTAG& E, uint64_t Count, std::vector<uint8_t>& Out) {
    // The size of the whole value decides where it is stored, not Count. Three LONGs asked for
    // with Count 3 occupy 12 bytes, so the three bytes come from the stream.
    if (ValueBytes(E) <= 4 && Count <= 4) {
        auto B = InlineBytes(Env, E);
        Out.assign(B.begin(), B.begin() + static_cast<std::ptrdiff_t>(Count));
        return true;
    }
    int64_t Pos = ValuePos(Env, E);
    // Refuses an impossible count before allocating a buffer for it.
    if (Count > uint64_t(StreamSize(Env.Stream))) return false;
    std::vector<uint8_t> Buf(static_cast<size_t>(Count));
    if (!ReadAt(Env.Stream, Pos, Buf.data(), int64_t(Count))) return false;
    // Out is replaced only after a full read, so a failure leaves it as it was.
    Out = std::move(Buf);
    return true;
}

// Element Index of a SHORT or LONG array; false when it cannot be read.
bool ReadElement(const TTIFFEnv& Env, const TTIFFTAG& E, uint32_t Index, uint32_t& Out) {
    if (Index >= E.DataNum) return false;
    if (E.DataType == ttLong) {
        // A single LONG fills the field exactly and was already converted to native order on
        // loading.
        if (E.DataNum == 1) {
            Out = E.DataPos;
            return true;
        }
        uint8_t B[4];
        if (!ReadAt(Env.Stream, ValuePos(Env, E) + 4 * int64_t(Index), B, 4)) return false;
        Out = VLGetU32(B, Env.Intel);
        return true;
    }
    if (E.DataType == ttShort) {
        // Two SHORTs share the field. Big-endian bytes 00 05 00 07 give 7 for Index 1, read from
        // byte 2.
        if (E.DataNum <= 2) {
            auto B = InlineBytes(Env, E);
            Out = VLGetU16(B.data() + size_t{2} * Index, Env.Intel);
            return true;
        }
        uint8_t B[2];
        if (!ReadAt(Env.Stream, ValuePos(Env, E) + 2 * int64_t(Index), B, 2)) return false;
        Out = VLGetU16(B, Env.Intel);
        return true;
    }
    return false;
}

// Reorders the elements of Count values of DataType from big- to little-endian in place.
void SwapElements(uint8_t* P, uint64_t Bytes, uint16_t DataType) {
    uint32_t Width;
    // A rational is two 32-bit numbers, so it is swapped in fours, not as one 8-byte unit: 00 00
    // 00 01 00 00 00 02 becomes 01 00 00 00 02 00 00 00. Byte-sized types stay untouched.
    switch (DataType) {
        case ttShort:
        case ttSShort: Width = 2; break;
        case ttLong:
        case ttSLong:
        case ttFloat:
        case ttRational:
        case ttSRational: Width = 4; break;
        case ttDouble: Width = 8; break;
        default: return;
    }
    for (uint64_t i = 0; i + Width <= Bytes; i += Width)
        for (uint32_t a = 0, b = Width - 1; a < b; ++a, --b) std::swap(P[i + a], P[i + b]);
}

}  // namespace

uint32_t TIFFTypeSize(uint16_t DataType) {
    static constexpr uint8_t kSizes[13] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return DataType <= ttDouble ? kSizes[DataType] : 1;
}

int32_t TIFFFindTAG(uint16_t Tag, const TTIFFEnv& Env) {
    // Taking the smaller number keeps the search inside the vector even if NumTags and Tags
    // disagree.
    size_t N = std::min<size_t>(Env.NumTags, Env.Tags.size());
    // A linear search needs no sorted entries, and with duplicate tags the first one wins.
    for (size_t i = 0; i < N; ++i)
        if (Env.Tags[i].IdTag == Tag) return static_cast<int32_t>(i);
    return -1;
}

uint32_t TIFFGetDataLength(const TTIFFEnv& Env, uint16_t Tag) {
    const TTIFFTAG* E = FindEntry(Env, Tag);
    return E ? E->DataNum : 0;
}

int32_t TIFFReadSingleValDef(TTIFFEnv& Env, uint16_t Tag, int32_t Default) {
    const TTIFFTAG* E = FindEntry(Env, Tag);
    if (!E) return Default;
    // Short values must be taken from the file-order bytes: a big-endian SHORT 5 is held as
    // DataPos 0x00050000, which would read as 327680 if used directly.
    auto B = InlineBytes(Env, *E);
    switch (E->DataType) {
        case ttShort:
        case ttSShort: return VLGetU16(B.data(), Env.Intel);
        case ttByte:
        case ttSByte:
        case ttAscii:
        case ttUndefined: return B[0];
        default: return static_cast<int32_t>(E->DataPos);
    }
}

double TIFFReadSingleRational(TTIFFEnv& Env, uint16_t Tag) { return TIFFReadRationalIndex(Env, Tag, 0); }

double TIFFReadRationalIndex(TTIFFEnv& Env, uint16_t Tag, int32_t Index) {
    const TTIFFTAG* E = FindEntry(Env, Tag);
    if (!E || Index < 0 || uint32_t(Index) >= E->DataNum) return 0;
    if (E->DataType != ttRational && E->DataType != ttSRational) return 0;
    uint8_t B[8];
    // One rational takes 8 bytes and never fits in the entry, so it is read from the stream even
    // when the count is 1.
    if (!ReadAt(Env.Stream, ValuePos(Env, *E) + 8 * int64_t(Index), B, 8)) return 0;
    uint32_t Num = VLGetU32(B, Env.Intel), Den = VLGetU32(B + 4, Env.Intel);
    if (E->DataType == ttSRational) {
        int32_t SDen = static_cast<int32_t>(Den);
        // Both halves are reinterpreted as signed first: 0xFFFFFFFF over 2 gives -0.5.
        return double(static_cast<int32_t>(Num)) / double(SDen == 0 ? 1 : SDen);
    }
    return double(Num) / double(Den == 0 ? 1u : Den);
}

int32_t TIFFReadIndexValN(TTIFFEnv& Env, uint16_t Tag, int32_t Index) {
    const TTIFFTAG* E = FindEntry(Env, Tag);
    uint32_t V = 0;
    if (!E || Index < 0 || !ReadElement(Env, *E, uint32_t(Index), V)) return 0;
    return static_cast<int32_t>(V);
}

int32_t TIFFReadArrayIntegers(TTIFFEnv& Env, std::vector<int32_t>& Values, uint16_t Tag) {
    Values.clear();
    const TTIFFEnv& CEnv = Env;
    const TTIFFTAG* E = FindEntry(CEnv, Tag);
    if (!E || E->DataNum == 0) return 0;
    // A single element goes through the single-value reader, so byte-sized types also give their
    // value here.
    if (E->DataNum == 1) {
        Values.push_back(TIFFReadSingleValDef(Env, Tag, 0));
        return 1;
    }
    // The number of elements is returned as int32_t, so a larger count could not be reported.
    if (E->DataNum > static_cast<uint32_t>(INT32_MAX)) return 0;
    const uint64_t Bytes = ValueBytes(*E);
    if (E->DataType != ttShort && E->DataType != ttLong) {
        // Only SHORT and LONG elements have values; the rest read as 0 while the array exists.
        if (Bytes > 4 && (ValuePos(Env, *E) < 0 || Bytes > uint64_t(StreamSize(Env.Stream)) ||
                          uint64_t(ValuePos(Env, *E)) + Bytes > uint64_t(StreamSize(Env.Stream))))
            return 0;
        Values.assign(E->DataNum, 0);
        return static_cast<int32_t>(E->DataNum);
    }
    std::vector<uint8_t> Raw;
    // Reads the whole array with one bounds check and one seek, then decodes it from memory.
    if (!ReadValueBytes(Env, *E, Bytes, Raw)) return 0;
    const uint32_t W = TIFFTypeSize(E->DataType);
    Values.resize(E->DataNum);
    for (uint32_t i = 0; i < E->DataNum; ++i) {
        const uint8_t* P = Raw.data() + size_t(i) * W;
        Values[i] = W == 2 ? int32_t(VLGetU16(P, Env.Intel)) : static_cast<int32_t>(VLGetU32(P, Env.Intel));
    }
    return static_cast<int32_t>(E->DataNum);
}

std::vector<uint8_t> TIFFReadRawData(TTIFFEnv& Env, uint16_t Tag) {
    std::vector<uint8_t> Out;
    const TTIFFTAG* E = FindEntry(Env, Tag);
    // Count is the number of values, not their size in bytes: four SHORTs give the first 4 of
    // their 8 bytes. On failure Out simply stays empty.
    if (E) ReadValueBytes(Env, *E, E->DataNum, Out);
    return Out;
}

void TIFFReadString(TTIFFEnv& Env, uint16_t Tag, std::string& S) {
    const TTIFFTAG* E = FindEntry(Env, Tag);
    if (!E) {
        S.clear();
        return;
    }
    // A count of 0 also goes this way and leaves S unchanged, since the mini reader accepts 1 to 4
    // only.
    if (E->DataNum <= 4) {
        TIFFReadMiniString(Env, Tag, S);
        return;
    }
    if (E->DataNum > kMaxStringCount) return;
    std::vector<uint8_t> B;
    if (!ReadValueBytes(Env, *E, E->DataNum, B)) return;
    // Text without a zero byte is taken to its full count.
    S.assign(B.begin(), std::find(B.begin(), B.end(), uint8_t(0)));
}

void TIFFReadMiniString(TTIFFEnv& Env, uint16_t Tag, std::string& S) {
    const TTIFFTAG* E = FindEntry(Env, Tag);
    // Only the entry's own four bytes are read; a longer value is not a mini string.
    if (!E || E->DataNum < 1 || E->DataNum > 4) return;
    auto B = InlineBytes(Env, *E);
    S.assign(B.begin(), std::find(B.begin(), B.begin() + E->DataNum, uint8_t(0)));
}

void TIFFReadWideString(TTIFFEnv& Env, uint16_t Tag, std::string& S) {
    const TTIFFTAG* E = FindEntry(Env, Tag);
    if (!E) {
        S.clear();
        return;
    }
    if (E->DataNum > kMaxStringCount) return;
    std::vector<uint8_t> B;
    if (!ReadValueBytes(Env, *E, E->DataNum, B)) return;
    // An odd last byte is dropped: 7 bytes make 3 units.
    std::vector<uint16_t> Units(B.size() / 2);
    // The units are read as little-endian whatever the byte order of the file.
    for (size_t i = 0; i < Units.size(); ++i) Units[i] = VLGetU16(B.data() + 2 * i, true);
    if (!Units.empty() && Units.back() == 0) Units.pop_back();
    S = VLUtf16ToUtf8(Units.data(), Units.size());
}

bool TIFFReadIFD(int32_t Index, int64_t Offset, TTIFFEnv& Env, int32_t& PageCount) {
    // Old entries go first, so a failed load leaves none behind. The stream, base and byte order
    // are kept, and the walk depends on them.
    TIFFFreeTags(Env);
    PageCount = 0;
    std::vector<TTIFFTAG> Loaded;
    std::unordered_set<int64_t> Visited;
    const int64_t Size = StreamSize(Env.Stream);
    while (Offset != 0) {
        const int64_t Pos = Env.StreamBase + Offset;
        // Remembering each directory's position stops a chain that loops back on itself.
        if (!Visited.insert(Pos).second) break;
        uint8_t B[4];
        if (!ReadAt(Env.Stream, Pos, B, 2)) break;
        const uint16_t N = VLGetU16(B, Env.Intel);
        if (N == 0) break;
        // The next-offset field follows the entries: a directory at 8 with 3 entries has it at 8 +
        // 2 + 36 = 46.
        const int64_t EntriesEnd = Pos + 2 + 12 * int64_t(N);
        // Until it is incremented below, PageCount is the number of the current directory. The
        // walk continues after loading the wanted one, so that the rest are counted.
        if (PageCount == Index) {
            std::vector<uint8_t> Raw(size_t(N) * 12);
            if (!ReadAt(Env.Stream, Pos + 2, Raw.data(), int64_t(Raw.size()))) break;
            Loaded.resize(N);
            TVLByteReader Entries(Raw.data(), Raw.size(), Env.Intel);
            for (TTIFFTAG& E : Loaded) TIFFReadEntry(Entries, E);
        }
        // A directory that ends the stream without a next-offset field is not counted, but its
        // entries, if loaded, are still used.
        if (EntriesEnd >= Size) break;
        if (!ReadAt(Env.Stream, EntriesEnd, B, 4)) break;
        const uint32_t Next = VLGetU32(B, Env.Intel);
        // A next offset inside the header, outside the stream or met before ends the chain.
        Offset = (Next < 8 || Env.StreamBase + int64_t(Next) >= Size) ? 0 : int64_t(Next);
        ++PageCount;
    }
    if (Loaded.empty()) return false;
    Env.Tags = std::move(Loaded);
    Env.NumTags = static_cast<uint16_t>(Env.Tags.size());
    return true;
}

bool TIFFLoadTags(plat::TStream& Stream, int32_t& PageCount, int32_t Index, TTIFFEnv& Env) {
    TIFFFreeTags(Env);
    Env.Intel = false;
    Env.StreamBase = 0;
    // The stream is only borrowed and must outlive later reads through Env.
    Env.Stream = &Stream;
    PageCount = 0;
    uint8_t B[8];
    if (Stream.Read(B, 8) != 8) return false;
    TTIFFHeader H;
    // Both marks consist of two equal bytes, so this reads correctly before the byte order is
    // known.
    H.Id = VLGetU16(B, true);
    if (H.Id != 0x4949 && H.Id != 0x4D4D) return false;
    Env.Intel = H.Id == 0x4949;
    H.Ver = VLGetU16(B + 2, Env.Intel);
    H.PosIFD = VLGetU32(B + 4, Env.Intel);
    return H.PosIFD != 0 && TIFFReadIFD(Index, H.PosIFD, Env, PageCount);
}

void TIFFFreeTags(TTIFFEnv& Env) {
    Env.Tags.clear();
    Env.Tags.shrink_to_fit();
    Env.NumTags = 0;
}

void TIFFReadMakerNote(TTIFFEnv& Env, uint16_t Tag, TVLTagsHandler& Handler) {
    plat::TMemoryStream& Block = Handler.Data();
    Block.Clear();
    // The flag is cleared before Update, so each early return below leaves an empty handler with
    // no trace of an earlier note.
    Handler.SetOriginalBytes(false);
    Handler.Update();
    const TTIFFTAG* Note = FindEntry(Env, Tag);
    if (!Note || static_cast<int32_t>(Note->DataPos) < 0) return;

    std::vector<uint8_t> Buf;
    if (!ReadValueBytes(Env, *Note, Note->DataNum, Buf)) Buf.clear();
    if (Buf.size() < 2) return;
    // A note that is not a bare directory is kept as the file has it, so that a save writes it
    // back whole instead of losing it.
    auto KeepOriginal = [&] {
        // The flag must be set before Update, which would otherwise parse these bytes as directory
        // entries.
        Block.Clear();
        Block.WriteBuffer(Buf.data(), int64_t(Buf.size()));
        Block.SetPosition(0);
        Handler.SetOriginalBytes(true);
        Handler.Update();
    };
    TVLByteReader R(Buf.data(), Buf.size(), Env.Intel);
    uint16_t N = 0;
    R.U16(N);
    if (N > kMaxMakerNoteEntries || R.Remaining() < 12 * uint64_t(N)) return KeepOriginal();
    // This pass only checks types, so the choice to keep the original is made before anything is
    // converted.
    for (uint16_t k = 0; k < N; ++k) {
        TTIFFTAG E;
        TIFFReadEntry(R, E);
        if (E.DataType > ttDouble) return KeepOriginal();
    }

    const int64_t SourceSize = StreamSize(Env.Stream);
    // Values start after room for all N entries, even if some are dropped later, so offsets
    // already handed out stay valid. With 3 entries this is 38.
    const size_t ValueStart = 2 + 12 * size_t(N);
    std::vector<uint8_t> Out(ValueStart, 0);
    uint16_t Written = 0;
    R.Seek(2);  // back to the first entry
    for (uint16_t k = 0; k < N; ++k) {
        TTIFFTAG E;
        TIFFReadEntry(R, E);
        const uint64_t Size = ValueBytes(E);
        const bool Inline = Size <= 4;
        // Value offsets inside the note count from the same base as the main directory's, not from
        // the note's start.
        const int64_t Pos = ValuePos(Env, E);
        const bool Inside = Inline || uint64_t(Pos) + Size <= uint64_t(SourceSize);
        if (!Inside || int64_t(E.DataNum) >= SourceSize || static_cast<int32_t>(E.DataPos) <= 0) continue;
        std::array<uint8_t, 4> Value = InlineBytes(Env, E);  // the value field in file order
        if (Inline) {
            // The inline value keeps its file order; its elements become little-endian.
            if (!Env.Intel) SwapElements(Value.data(), Size, E.DataType);
        } else {
            // The copies never grow the block beyond the source: a note whose values overlap
            // to more than that is cut there.
            if (Out.size() + Size > uint64_t(SourceSize) + ValueStart) continue;
            // Out is the whole block, so its current size is also the new value's offset from the
            // block's start.
            const size_t At = Out.size();
            Out.resize(At + size_t(Size));
            if (!ReadAt(Env.Stream, Pos, Out.data() + At, int64_t(Size))) {
                // Takes back the space reserved for a value that could not be read.
                Out.resize(At);
                continue;
            }
            if (!Env.Intel) SwapElements(Out.data() + At, Size, E.DataType);
            VLPutLE32(Value.data(), static_cast<uint32_t>(At));
        }
        // Slots are filled by Written, not k, so dropped entries leave no gap between kept ones.
        // The address is taken only now because resizing Out may move its storage.
        uint8_t* Slot = Out.data() + 2 + 12 * size_t(Written);
        VLPutLE16(Slot, E.IdTag);
        VLPutLE16(Slot + 2, E.DataType);
        VLPutLE32(Slot + 4, E.DataNum);
        std::copy(Value.begin(), Value.end(), Slot + 8);
        ++Written;
    }
    // The count is stored last, once the number of kept entries is known: 3 entries with one
    // dropped store 2.
    VLPutLE16(Out.data(), Written);
    Block.WriteBuffer(Out.data(), int64_t(Out.size()));
    // The handler's entries are refreshed only by this call; from then on its getters read values
    // from the block, not the source stream.
    Handler.Update();
}

}  // namespace velbrin
