/*
 * Rebuilds TIFF structures page by page in memory. ReadHeader settles the byte order, PageChain
 * lists the directory offsets, and TBuilder copies each chosen page behind the previous one,
 * recursing into the directories it points to. The public routines differ mainly in which pages
 * they hand to the builder and where the result goes. Header must come before the first AddPage,
 * because each page is linked through the position the previous step left. Output reaches the
 * destination only after every page has been copied.
 */
#include "imaging/metadata/tiff/tiffpages.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "imaging/core/vlbytes.h"
#include "imaging/core/vlsource.h"
#include "imaging/metadata/tifftagcodes.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

namespace tg = tiftag;

constexpr uint16_t kTypeShort = 3, kTypeLong = 4, kTypeIFD = 13;
constexpr int kMaxPages = 65536;    // longer chains are taken as damaged
constexpr int kMaxSubIFDDepth = 4;  // EXIF -> interoperability is the deepest in practice

// The size of one element of a field type; 0 for types that are not known.
uint32_t TypeSize(uint16_t Type) {
    // The type code is the index: 3 (SHORT) gives 2 and 5 (RATIONAL) gives 8, while 14 and above
    // lie past the table and give 0 like code 0.
    static constexpr uint8_t Sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return Type < sizeof(Sizes) ? Sizes[Type] : 0;
}

// One 12-byte directory entry. Value holds the value itself when it takes at most 4 bytes,
// otherwise the offset of the value, so Type and Count must be looked at before Value is read.
struct TEntry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    uint8_t Value[4];  // in the structure's byte order
};

// A structure in a stream: its bytes from Base on (offsets count from there), its header and
// its byte order.
struct TStructure {
    // The byte order given here is provisional: ReadHeader sets the real one in both In and O, so
    // it has to succeed before anything else is read from the structure.
    TStructure(plat::TStream& S, int64_t Base) : In(S, Base, /*LittleEndian=*/true) {}
    TVLSource In;
    TVLByteOrder O{true};
    uint8_t Header[4] = {};
    uint32_t FirstIFD = 0;
};

// The first four bytes are kept as they were read, so that a rebuilt structure starts with the
// same byte order mark and the same two bytes after it.
bool ReadHeader(TStructure& S) {
    uint8_t H[8];
    if (!S.In.ReadAt(0, H, 8)) return false;
    if (H[0] == 'I' && H[1] == 'I')
        S.O.Little = true;
    else if (H[0] == 'M' && H[1] == 'M')
        S.O.Little = false;
    else
        return false;
    S.In.SetLittleEndian(S.O.Little);
    std::memcpy(S.Header, H, 4);
    S.FirstIFD = S.O.U32(H + 4);
    return true;
}

// The IFD offsets of the page chain; false when the chain leaves the structure. A link back to
// an IFD already seen ends the chain (damaged files link in circles).
bool PageChain(TStructure& S, std::vector<uint32_t>& Pages) {
    // Offsets are remembered as well as listed, so a chain 8 -> 200 -> 8 ends with two pages and
    // is not an error.
    std::set<uint32_t> Seen;
    uint32_t Off = S.FirstIFD;
    while (Off != 0 && !Seen.count(Off)) {
        if (int(Pages.size()) >= kMaxPages) return false;
        uint8_t C[2];
        if (!S.In.ReadAt(Off, C, 2)) return false;
        const uint32_t n = S.O.U16(C);
        uint8_t L[4];
        // The link to the next directory follows the 2-byte entry count and the 12-byte entries: a
        // directory at 8 with 10 entries has it at 8 + 2 + 120 = 130. The sum is made in 64 bits
        // because an offset near 4 GiB would wrap in 32. Reading the link before the page is
        // listed also shows that the whole table is there.
        if (!S.In.ReadAt(uint64_t(Off) + 2 + 12 * uint64_t(n), L, 4)) return false;
        Seen.insert(Off);
        Pages.push_back(Off);
        Off = S.O.U32(L);
    }
    return true;
}

// Builds a structure in a memory stream; offsets count from its start.
class TBuilder {
public:
    // Out is only appended to, except for the links PatchLink fills in, so its position is where
    // the next data go. S is held by reference and must outlive the builder's use of it. After a
    // failed AddPage, Out holds part of a page and the builder has to be dropped.
    TBuilder(TStructure& S, bool Insert) : FS(S), FInsert(Insert) {}
    plat::TMemoryStream Out;

    void Header(const uint8_t Head[4]) {
        Out.WriteBuffer(Head, 4);
        const uint8_t Zero[4] = {};
        Out.WriteBuffer(Zero, 4);
        // The first directory's offset is not known yet; its four zero bytes at position 4 are the
        // first link to be patched.
        FLink = 4;
    }
    // Copies the IFD at Off as the next page of the chain.
    bool AddPage(uint32_t Off) {
        uint32_t NewPos = 0;
        if (!CopyIFD(Off, 0, NewPos)) return false;
        PatchLink(FLink, NewPos);
        // CopyIFD sets LastLinkPos for subordinate directories too, but a page's own table is
        // written after theirs, so the value left here is the page's link.
        FLink = LastLinkPos;
        return true;
    }
    // Switches the structure that later pages are read from. Links and tables are written in the
    // current source's byte order, so both sources must share one; _InsertTIFFImStream checks this
    // first.
    void SetSource(TStructure& S, bool Insert) {
        FS = std::ref(S);
        FInsert = Insert;
    }

private:
    std::reference_wrapper<TStructure> FS;
    bool FInsert;
    int64_t FLink = 4;
    int64_t LastLinkPos = 0;

    TStructure& Src() { return FS.get(); }

    void PatchLink(int64_t At, uint32_t Value) {
        uint8_t B[4];
        Src().O.Put32(B, Value);
        // The position is put back afterwards, as the following writes rely on it being the end of
        // Out.
        const int64_t End = Out.Position();
        Out.SetPosition(At);
        Out.WriteBuffer(B, 4);
        Out.SetPosition(End);
    }

    // The values of an entry as numbers (SHORT, LONG or IFD); false when they lie outside.
    bool Values(const TEntry& E, std::vector<uint32_t>& V) {
        const uint32_t Size = TypeSize(E.Type);
        if (E.Type != kTypeShort && E.Type != kTypeLong && E.Type != kTypeIFD) return false;
        const uint64_t Bytes = uint64_t(E.Count) * Size;
        // Count comes from the file and can be close to 2^32, so it is held against the size of
        // the source before memory is allocated for it.
        if (Bytes > Src().In.Size()) return false;
        std::vector<uint8_t> Raw(Bytes);
        // Two SHORTs take 4 bytes and are read from the entry itself; three take 6, so Value is
        // then an offset into the source.
        if (Bytes <= 4) {
            if (Bytes > 0) std::memcpy(Raw.data(), E.Value, Bytes);
        } else if (!Src().In.ReadAt(Src().O.U32(E.Value), Raw.data(), Bytes)) {
            return false;
        }
        V.resize(E.Count);
        for (uint32_t i = 0; i < E.Count; ++i)
            V[i] = Size == 2 ? Src().O.U16(&Raw[size_t(i) * 2]) : Src().O.U32(&Raw[size_t(i) * 4]);
        return true;
    }

    // Copies Count bytes at source offset Off to the end of Out.
    bool CopyData(uint64_t Off, uint64_t Count) {
        // Off is tested first so that the subtraction cannot wrap below zero. A Count of 0 passes
        // and copies nothing.
        if (Off > Src().In.Size() || Count > Src().In.Size() - Off) return false;
        std::vector<uint8_t> Buf(size_t(std::min<uint64_t>(Count, 1 << 20)));
        while (Count > 0) {
            const uint64_t n = std::min<uint64_t>(Count, Buf.size());
            if (!Src().In.ReadAt(Off, Buf.data(), n)) return false;
            Out.WriteBuffer(Buf.data(), int64_t(n));
            Off += n;
            Count -= n;
        }
        return true;
    }

    // Makes E hold Values as LONGs: inline for one, else written at the end of Out.
    void PutLongs(TEntry& E, const std::vector<uint32_t>& V) {
        // Offsets stored as SHORT are widened, since a block's new position may not fit in 16
        // bits. Two strips, for example, become 8 bytes at the end of Out with their position in
        // Value.
        E.Type = kTypeLong;
        E.Count = uint32_t(V.size());
        if (V.size() == 1) {
            Src().O.Put32(E.Value, V[0]);
            return;
        }
        // A position past 32 bits would be cut here, but CopyIFD then refuses the directory,
        // because its table would start past that limit too.
        Src().O.Put32(E.Value, uint32_t(Out.Position()));
        std::vector<uint8_t> B(V.size() * 4);
        for (size_t i = 0; i < V.size(); ++i) Src().O.Put32(&B[i * 4], V[i]);
        if (!B.empty()) Out.WriteBuffer(B.data(), int64_t(B.size()));
    }

    // Copies the data blocks of an offsets entry; Counts are their sizes (none: a single block up
    // to the end). Blocks that add up to more than the whole source are damage, not data.
    bool CopyBlocks(TEntry& E, const std::vector<uint32_t>& Counts, bool HasCounts) {
        std::vector<uint32_t> Offs;
        if (!Values(E, Offs)) return false;
        // Each block needs its own size, and surplus sizes are ignored. Without a size entry only
        // one block can be delimited, by the end of the source.
        if (HasCounts ? Counts.size() < Offs.size() : Offs.size() > 1) return false;
        uint64_t Total = 0;
        for (size_t i = 0; i < Offs.size(); ++i) {
            const uint64_t Count =
                HasCounts ? Counts[i] : uint64_t(std::max<int64_t>(0, int64_t(Src().In.Size()) - Offs[i]));
            // Overlapping blocks are copied separately, so the running total bounds the growth of
            // Out: in a source of 1000 bytes, two strips of 600 fail at the second, with a total
            // of 1200.
            Total += Count;
            if (Total > Src().In.Size()) return false;
            const uint64_t NewOff = uint64_t(Out.Position());
            if (NewOff > UINT32_MAX || !CopyData(Offs[i], Count)) return false;
            Offs[i] = uint32_t(NewOff);
        }
        PutLongs(E, Offs);
        return true;
    }

    // Copies the directory at Off with all it points to and answers its new position in NewPos.
    // Data, values and subordinate directories are written first and the table last, when every
    // offset it holds is known. Depth is 0 for a page; the limit also stops directories that point
    // back to each other.
    bool CopyIFD(uint32_t Off, int Depth, uint32_t& NewPos) {
        if (Depth > kMaxSubIFDDepth) return false;
        uint8_t C[2];
        if (!Src().In.ReadAt(Off, C, 2)) return false;
        const uint16_t n = Src().O.U16(C);
        std::vector<uint8_t> Raw(size_t(n) * 12);
        if (!Src().In.ReadAt(uint64_t(Off) + 2, Raw.data(), Raw.size())) return false;
        std::vector<TEntry> Entries(n);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* P = &Raw[i * 12];
            Entries[i] = {Src().O.U16(P), Src().O.U16(P + 2), Src().O.U32(P + 4), {P[8], P[9], P[10], P[11]}};
        }
        auto Find = [&](uint16_t Tag) -> const TEntry* {
            for (const TEntry& E : Entries)
                if (E.Tag == Tag) return &E;
            return nullptr;
        };
        // The block sizes are read before any entry is rewritten. The loop below replaces the
        // offset in a size entry by one into Out, after which Values would look for the sizes at
        // the wrong place in the source.
        std::vector<uint32_t> StripCounts, TileCounts, JpegLength;
        const TEntry* StripCountsEntry = Find(tg::StripByteCounts);
        const TEntry* TileCountsEntry = Find(tg::TileByteCounts);
        const TEntry* JpegLengthEntry = Find(tg::JPEGIFLength);
        if (StripCountsEntry && !Values(*StripCountsEntry, StripCounts)) return false;
        if (TileCountsEntry && !Values(*TileCountsEntry, TileCounts)) return false;
        if (JpegLengthEntry && !Values(*JpegLengthEntry, JpegLength)) return false;

        for (TEntry& E : Entries) {
            // A value of a type no TIFF structure defines has no known size: its value field
            // stays as it is, never taken for an offset.
            const uint32_t Size = TypeSize(E.Type);
            const uint64_t Bytes = Size ? uint64_t(E.Count) * Size : 4;
            switch (E.Tag) {
                case tg::StripOffsets:
                    if (!CopyBlocks(E, StripCounts, StripCountsEntry != nullptr)) return false;
                    continue;
                case tg::TileOffsets:
                    if (!CopyBlocks(E, TileCounts, TileCountsEntry != nullptr)) return false;
                    continue;
                case tg::JPEGIFOffset:
                    if (!CopyBlocks(E, JpegLength, JpegLengthEntry != nullptr)) return false;
                    continue;
                case tg::SubIFDs:
                case tg::ExifIFD:
                case tg::GPSIFD:
                case tg::InteropIFD: {
                    std::vector<uint32_t> Subs;
                    if (!Values(E, Subs)) return false;
                    // A pointer of 0 stays 0. Off is passed by value, so Sub can serve as both the
                    // old offset and the place for the new one.
                    for (uint32_t& Sub : Subs)
                        if (Sub != 0 && !CopyIFD(Sub, Depth + 1, Sub)) return false;
                    const uint16_t Type = E.Type;
                    PutLongs(E, Subs);
                    // PutLongs has set LONG; an IFD entry gets its own type back, which has the
                    // same 4-byte elements. A SHORT pointer stays widened.
                    if (Type == kTypeIFD) E.Type = kTypeIFD;
                    continue;
                }
                case tg::NewSubfileType:
                    // Only the inserted page's own directory is marked, not its sub-IFDs. The
                    // other bits are kept, so 0 becomes 2 and 1 becomes 3. The entry then passes
                    // the size test below unchanged.
                    if (FInsert && Depth == 0 && Bytes <= 4) {
                        if (E.Type == kTypeShort)
                            Src().O.Put16(E.Value, uint16_t(Src().O.U16(E.Value) | 2));
                        else if (E.Type == kTypeLong)
                            Src().O.Put32(E.Value, Src().O.U32(E.Value) | 2);
                    }
                    break;
                default: break;
            }
            if (Bytes > 4) {
                const uint64_t NewOff = uint64_t(Out.Position());
                if (NewOff > UINT32_MAX || !CopyData(Src().O.U32(E.Value), Bytes)) return false;
                Src().O.Put32(E.Value, uint32_t(NewOff));
            }
        }

        const uint64_t Pos = uint64_t(Out.Position());
        // Out only grows, so this test also covers the positions PutLongs stored earlier for this
        // directory.
        if (Pos > UINT32_MAX) return false;
        // The last four bytes are the link to the next directory. They stay 0, which ends the
        // chain, unless AddPage later links another page there.
        std::vector<uint8_t> Table(2 + size_t(n) * 12 + 4, 0);
        Src().O.Put16(Table.data(), n);
        for (size_t i = 0; i < n; ++i) {
            uint8_t* P = &Table[2 + i * 12];
            Src().O.Put16(P, Entries[i].Tag);
            Src().O.Put16(P + 2, Entries[i].Type);
            Src().O.Put32(P + 4, Entries[i].Count);
            std::memcpy(P + 8, Entries[i].Value, 4);
        }
        Out.WriteBuffer(Table.data(), int64_t(Table.size()));
        NewPos = uint32_t(Pos);
        LastLinkPos = int64_t(Pos) + 2 + int64_t(n) * 12;
        return true;
    }
};

// Copies the built structure to Dest at its position.
void WriteResult(TBuilder& B, plat::TStream& Dest) { Dest.WriteBuffer(B.Out.Memory(), B.Out.Size()); }

}  // namespace

int32_t _EnumTIFFImStream(plat::TStream& Stream) {
    try {
        TStructure S(Stream, Stream.Position());
        const int64_t Start = Stream.Position();
        std::vector<uint32_t> Pages;
        // A chain that breaks anywhere counts as no structure: the answer is 0, not the number of
        // pages before the break.
        const bool Ok = ReadHeader(S) && PageChain(S, Pages);
        Stream.SetPosition(Start);
        return Ok ? int32_t(Pages.size()) : 0;
    } catch (const plat::Exception&) {
        return 0;
    }
}

int32_t _DeleteTIFFImStream(plat::TStream& Stream, int32_t Index) {
    return _DeleteTIFFImStreamGroup(Stream, &Index, 1);
}

int32_t _DeleteTIFFImStreamGroup(plat::TStream& Stream, const int32_t* Indexes, int32_t Count) {
    const int64_t Start = Stream.Position();
    TStructure S(Stream, Start);
    std::vector<uint32_t> Pages;
    if (!ReadHeader(S) || !PageChain(S, Pages)) return 0;
    // The set absorbs repeats, and indexes that match no page have no effect: with three pages,
    // the list 2, 0, 2, 9 keeps page 1 and answers 1. A negative Count is taken as an empty list.
    std::set<int32_t> Drop(Indexes, Indexes + std::max(Count, 0));
    TBuilder B(S, false);
    B.Header(S.Header);
    int32_t Kept = 0;
    for (size_t i = 0; i < Pages.size(); ++i) {
        if (Drop.count(int32_t(i))) continue;
        if (!B.AddPage(Pages[i])) return 0;
        ++Kept;
    }
    if (Kept == 0) return 0;  // a structure without pages is no picture
    // The builder reads from this same stream, so it may be cut only now that every kept page is
    // in memory. Bytes before Start stay, while everything from Start on is replaced.
    Stream.SetSize(Start);
    Stream.SetPosition(Start);
    WriteResult(B, Stream);
    return Kept;
}

bool _ExtractTIFFImStream(plat::TStream& Source, int32_t Index, plat::TStream& Dest) {
    TStructure S(Source, 0);
    std::vector<uint32_t> Pages;
    if (!ReadHeader(S) || !PageChain(S, Pages) || Index < 0 || Index >= int32_t(Pages.size())) return false;
    TBuilder B(S, false);
    B.Header(S.Header);
    // With a single page added, its link keeps the 0 it was written with, so the chain ends there
    // whatever followed the page in Source.
    if (!B.AddPage(Pages[size_t(Index)])) return false;
    WriteResult(B, Dest);
    return true;
}

bool _InsertTIFFImStream(plat::TStream& Source, plat::TStream& Insert, int32_t Index, plat::TStream& Dest) {
    TStructure S(Source, 0), I(Insert, 0);
    std::vector<uint32_t> Pages, Inserted;
    if (!ReadHeader(S) || !PageChain(S, Pages) || !ReadHeader(I) || !PageChain(I, Inserted)) return false;
    // Strip data and stored values are copied without swapping bytes, so pages of the other byte
    // order cannot be mixed in.
    if (Index < 0 || Index > int32_t(Pages.size()) || S.O.Little != I.O.Little) return false;
    TBuilder B(S, false);
    B.Header(S.Header);
    // The loop runs one step past the last page so that Index can equal the page count: with two
    // pages and Index 2, steps 0 and 1 copy them and step 2 adds the inserted ones.
    for (size_t i = 0; i <= Pages.size(); ++i) {
        if (int32_t(i) == Index) {
            B.SetSource(I, true);
            for (uint32_t Off : Inserted)
                if (!B.AddPage(Off)) return false;
            // Returning to S also turns the NewSubfileType marking off for the remaining pages of
            // Source.
            B.SetSource(S, false);
        }
        if (i < Pages.size() && !B.AddPage(Pages[i])) return false;
    }
    WriteResult(B, Dest);
    return true;
}

}  // namespace velbrin
