#include "imaging/metadata/tiff/tiffhandler.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "imaging/core/vlbytes.h"
#include "imaging/core/vlsource.h"
#include "imaging/metadata/jpeg/jpegsegments.h"
#include "imaging/metadata/makernotelayout.h"
#include "imaging/metadata/tifftagcodes.h"
#include "imaging/metadata/vlexiffields.h"
#include "platform/rtl/files.h"
#include "platform/rtl/safefile.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

TVLTIFFPageMaker vlgTIFFPageMaker = nullptr;

namespace {

namespace tg = tiftag;

enum : uint16_t {
    tBYTE = 1,
    tASCII,
    tSHORT,
    tLONG,
    tRATIONAL,
    tSBYTE,
    tUNDEFINED,
    tSSHORT,
    tSLONG,
    tSRATIONAL,
    tFLOAT,
    tDOUBLE,
    tIFD
};
constexpr int kMaxPages = 65536;
constexpr int kMaxDepth = 4;

// Element sizes of types 1 to 13; 0 for unknown types.
uint32_t TypeSize(uint16_t Type) {
    static constexpr uint8_t Sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return Type < sizeof(Sizes) ? Sizes[Type] : 0;
}

bool IsPixelTag(uint16_t Code) {
    return Code == tg::StripOffsets || Code == tg::TileOffsets || Code == tg::JPEGIFOffset;
}
bool IsDirectoryTag(uint16_t Code) {
    return Code == tg::SubIFDs || Code == tg::ExifIFD || Code == tg::GPSIFD || Code == tg::InteropIFD;
}

bool IsSizesTag(uint16_t Code) {
    return Code == tg::StripByteCounts || Code == tg::TileByteCounts || Code == tg::JPEGIFLength;
}

// The entry that holds the sizes of the blocks of a strip, tile or JPEG-interchange entry.
uint16_t SizesCodeOf(uint16_t PixelCode) {
    return PixelCode == tg::StripOffsets  ? tg::StripByteCounts
           : PixelCode == tg::TileOffsets ? tg::TileByteCounts
                                          : tg::JPEGIFLength;
}

// What one block of a strip, tile or JPEG-interchange entry is called in a reason.
const char* BlockName(uint16_t PixelCode) {
    return PixelCode == tg::StripOffsets ? "strip" : PixelCode == tg::TileOffsets ? "tile" : "JPEG interchange stream";
}

const char* DirectoryName(uint16_t Code) {
    switch (Code) {
        case tg::ExifIFD: return "EXIF";
        case tg::GPSIFD: return "GPS";
        case tg::InteropIFD: return "interoperability";
        default: return "sub-image";
    }
}

// Whether the metadata readers show the value of tag Code whatever its type (a text read as count
// bytes): the EXIF and GPS fields, and the page's own texts.
bool ShownWhateverItsType(uint16_t Code) {
    static const std::set<uint16_t> Shown = [] {
        std::set<uint16_t> S = {tg::DocumentName, tg::ImageDescription, tg::PageName, tg::Software, tg::Artist};
        for (const TExifField& F : VLExifFields()) S.insert(F.Tag);
        return S;
    }();
    return Shown.count(Code) > 0;
}

// Whether a second entry of tag Code is kept with the first, as read: a tag of metadata, which no
// reader takes for the picture (a repeated picture tag is damage: a reader taking the last entry
// would read another picture), nor for a directory or a maker note.
bool KeptWhenRepeated(uint16_t Code) {
    if (IsPixelTag(Code) || IsSizesTag(Code) || IsDirectoryTag(Code) || Code == tg::MakerNote ||
        Code == tg::ICCProfile || (Code >= 32995 && Code <= 32998))
        return false;
    return Code >= tg::XMP || Code == tg::DocumentName || Code == tg::ImageDescription || Code == tg::Make ||
           Code == tg::Model || Code == tg::PageName || Code == tg::Software || Code == tg::DateTime ||
           Code == tg::Artist || Code == 316;  // HostComputer
}

const char* Description(int32_t Code) {
    for (const auto& [C, N] : tg::kPageTagNames)
        if (C == Code) return N;
    return "Unknown";
}

}  // namespace

// One data block of a strip, tile or JPEG-interchange entry: its bytes, or where they lie in the
// stream a structure was read from in place (Source; its bytes are read in when asked for). At is
// where it was read, held or not.
struct TVLTIFFBlock {
    mutable std::vector<uint8_t> Bytes;
    mutable plat::TStream* Source = nullptr;
    uint64_t At = 0;
    uint32_t Length = 0;

    size_t Size() const { return Source ? Length : Bytes.size(); }
    // The block's bytes, read in from its source when it was left there; nullptr when that fails.
    const std::vector<uint8_t>* Held() const {
        if (Source) {
            std::vector<uint8_t> B(Length);
            if (Source->Seek(int64_t(At), plat::soBeginning) != int64_t(At) ||
                Source->Read(B.data(), Length) != int64_t(Length))
                return nullptr;
            Bytes = std::move(B);
            Source = nullptr;
        }
        return &Bytes;
    }
};

namespace {

// The length of the JPEG stream at the start of Bytes, up to the end-of-image marker that ends its
// picture (VLJpegPictureEnd: not past the pictures a multi-picture index in it names, which are
// the TIFF file's other bytes); 0 when it has none.
size_t JpegStreamLength(const std::vector<uint8_t>& Bytes) {
    plat::TMemoryStream Stream;
    Stream.Write(Bytes.data(), int64_t(Bytes.size()));
    Stream.SetPosition(0);
    const int64_t End = VLJpegPictureEnd(Stream);
    return End > 0 ? size_t(End) : 0;
}

}  // namespace

// One entry. Value holds count x size bytes in the structure's byte order. Strip, tile and
// JPEG-interchange entries own one data block per element; directory entries own the
// directories they point to.
struct TVLTIFFHandlerEntry {
    uint16_t Code = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    std::vector<uint8_t> Value;
    bool PixelData = false;
    std::vector<TVLTIFFBlock> Blocks;
    // An old-style JPEG stream read without a length entry (it ends at its own end-of-image
    // marker): written back without one too.
    bool WithoutLength = false;
    bool Directories = false;
    std::vector<std::unique_ptr<TVLTIFFHandler::TPage>> SubIFDs;
    // A maker note as read: its entries may address values by their offset from the TIFF header,
    // so it stays at At when the structure is written back as read, and so do the values its
    // entries point to outside it (Kept: each at its offset, with its bytes).
    bool Pinned = false;
    uint32_t At = 0;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Kept;
};

struct TVLTIFFHandler::TPage {
    std::vector<TVLTIFFHandlerEntry> Tags;
    // The directories a sub-image directory's next link chains after it (a resolution pyramid).
    std::unique_ptr<TPage> Next;
    // An old-style JPEG page keeps its picture data where they were read, with its tables (519 to
    // 521), when the structure is written back as read: every offset entry then keeps its value.
    // Aside holds the entries the page is seen without (the strip table and the tables beside an
    // interchange stream, which a page written anew leaves out); Tables the bytes the tables
    // entries point to, by offset.
    bool KeepsData = false;
    std::vector<TVLTIFFHandlerEntry> Aside;
    // The entries of metadata tags entered again after a first one, as read: written after it.
    std::vector<TVLTIFFHandlerEntry> Repeats;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Tables;
    void Sort() {
        std::stable_sort(Tags.begin(), Tags.end(),
                         [](const TVLTIFFHandlerEntry& A, const TVLTIFFHandlerEntry& B) { return A.Code < B.Code; });
    }
    const TVLTIFFHandlerEntry* Find(uint16_t Code) const {
        for (const TVLTIFFHandlerEntry& T : Tags)
            if (T.Code == Code) return &T;
        return nullptr;
    }
};

namespace {

using TPage = TVLTIFFHandler::TPage;

// Unsigned element i of a SHORT, LONG or IFD value, or of a SLONG one that is not negative.
bool Element(const TVLByteOrder& O, const TVLTIFFHandlerEntry& T, uint32_t i, uint32_t& V) {
    const uint32_t Size = TypeSize(T.Type);
    if (i >= T.Count || uint64_t(i + 1) * Size > T.Value.size()) return false;
    if (T.Type == tSHORT)
        V = O.U16(&T.Value[size_t(i) * 2]);
    else if (T.Type == tLONG || T.Type == tIFD || T.Type == tSLONG)
        V = O.U32(&T.Value[size_t(i) * 4]);
    else
        return false;
    return T.Type != tSLONG || int32_t(V) >= 0;  // a negative offset names nothing
}

// Whether the table Code (strip or tile offsets) of Page holds the page's picture, and so must
// be whole: the strips of an old-style JPEG page whose interchange stream carries the image do
// not (the stream is copied whole, and the written page's strip offset points into it).
bool HoldsThePicture(const TPage& Page, uint16_t Code) {
    if (Code == tg::TileOffsets) return true;
    if (Code != tg::StripOffsets) return false;
    const TVLTIFFHandlerEntry* Interchange = Page.Find(tg::JPEGIFOffset);
    return !Interchange || Interchange->Count == 0;
}

// Why the table Code (strip or tile offsets) of Page would not read: one that holds the picture
// lists every block of the page with its size, so it has at least one element and, when it has
// byte counts, as many of them as offsets. Empty when it reads, or when Page has no such table.
// The reader refuses a page with this reason, and the editor refuses to write one an edit made.
std::string PictureTableFault(const TPage& Page, uint16_t Code) {
    const TVLTIFFHandlerEntry* T = Page.Find(Code);
    if (!T || !HoldsThePicture(Page, Code)) return {};
    const std::string Kind = BlockName(Code);
    if (T->Count == 0) return "the " + Kind + " offsets table is empty";
    const TVLTIFFHandlerEntry* Counts = Page.Find(SizesCodeOf(Code));
    if (Counts && Counts->Count != T->Count)
        return "the " + Kind + " offsets and byte counts tables differ in length (" + std::to_string(T->Count) +
               " and " + std::to_string(Counts->Count) + ")";
    return {};
}

// Reads the page chain of a structure from its source, whose byte order is the structure's.
//
// Picture data are copied whole or not at all: a strip, tile or JPEG-interchange table that cannot
// be read completely and consistently (its entry or its byte counts out of the file, no element,
// fewer or more byte counts than blocks, a block out of the file) fails the whole read, in a page
// or in any directory it points to, with the reason. Writing such a page back would leave out
// the picture data the file still holds.
//
// With InPlace (the stream In reads, from its position 0) the strips and tiles are left there, as
// blocks that say where they lie.
class TPageParser {
public:
    TPageParser(TVLSource& In, plat::TStream* InPlace)
        : FIn(In), FInPlace(InPlace), FO(In.Order()), FSize(int64_t(In.Size())) {}

    // Every page of the chain from the header at position 0. False, with Reason(), when a page's
    // directory cannot be read or its picture data are damaged.
    bool ReadAll(uint32_t First, std::vector<std::unique_ptr<TPage>>& Pages) {
        uint32_t Off = First;
        while (Off != 0 && !FVisited.count(Off)) {
            if (int(Pages.size()) >= kMaxPages)
                return Refuse("the structure has more than " + std::to_string(kMaxPages) + " pages");
            FVisited.insert(Off);
            FPageDirs.insert(Off);
            FTree.clear();
            auto P = std::make_unique<TPage>();
            uint32_t Next = 0;
            const std::string Where = "page " + std::to_string(Pages.size() + 1);
            if (!ReadIFD(Off, *P, 0, Next, Where)) {
                if (FReason.empty())
                    FReason = "the image directory of " + Where + " cannot be read (cut short or outside the file)";
                return false;
            }
            Pages.push_back(std::move(P));
            if (int64_t(Next) >= FSize) break;
            Off = Next;
        }
        return true;
    }

    const std::string& Reason() const { return FReason; }
    // The first tag entered more than once in a directory read, where ("in page 1, tag 258 is
    // entered more than once"); empty when there is none.
    const std::string& Repeated() const { return FRepeated; }
    // The first thing read that a write would not give back, where; empty when there is none.
    const std::string& Unkept() const { return FUnkept; }

private:
    bool Refuse(std::string Why) {
        FReason = std::move(Why);
        return false;
    }
    // Keeps the maker note T, read at At, where it is, with the values its entries point to outside
    // it (overlapping ones joined, so that they hold no more than the stream).
    void PinMakerNote(TVLTIFFHandlerEntry& T, uint32_t At) {
        std::vector<std::pair<uint32_t, uint32_t>> Ranges;
        VLMakerNoteOutsideValues(
            T.Value.data(), At, uint32_t(T.Value.size()), uint64_t(FSize), FO.Little,
            [this](uint64_t Pos, uint8_t* Out, size_t N) { return FIn.ReadAt(Pos, Out, N); }, Ranges);
        std::sort(Ranges.begin(), Ranges.end());
        std::vector<std::pair<uint32_t, uint32_t>> Joined;
        for (const auto& R : Ranges) {
            if (!Joined.empty() && R.first <= Joined.back().second)
                Joined.back().second = std::max(Joined.back().second, R.second);
            else
                Joined.push_back(R);
        }
        for (const auto& [Begin, End] : Joined) {
            std::vector<uint8_t> Bytes(End - Begin);
            if (!FIn.ReadAt(Begin, Bytes.data(), Bytes.size())) {
                T.Kept.clear();
                return;
            }
            T.Kept.emplace_back(Begin, std::move(Bytes));
        }
        T.Pinned = true;
        T.At = At;
    }

    // Reads the directory at Off that a page's directory points to. One read before, for another
    // page, is read again as this page's copy: what the copies hold is bounded (Charge).
    bool ReadSubIFD(uint32_t Off, TPage& Page, int Depth, const std::string& Where, uint32_t& Next) {
        const bool Copy = !FVisited.insert(Off).second;
        FCopying += Copy ? 1 : 0;
        const bool Ok = ReadIFD(Off, Page, Depth, Next, Where);
        FCopying -= Copy ? 1 : 0;
        return Ok;
    }
    void NoteUnkept(const std::string& What) {
        if (FUnkept.empty()) FUnkept = What;
    }
    // The directories chained by the next link Next of the sub-image directory First, read at
    // Depth, as writers chain the pictures of a resolution pyramid. One that cannot be read, or a link back into
    // what was read, ends the chain there, noted (a write would not give it back). False when a
    // directory of the chain holds damaged picture data.
    bool ReadChain(TPage& First, uint32_t Next, int Depth, const std::string& Where) {
        TPage* Last = &First;
        for (int Linked = 1; Next != 0; ++Linked) {
            std::string Link = Where;
            Link.append(" links on to the directory at offset ").append(std::to_string(Next));
            if (Linked >= kMaxPages || FPageDirs.count(Next) || !FTree.insert(Next).second) {
                NoteUnkept(Link.append(", which the chain has reached before"));
                return true;
            }
            auto P = std::make_unique<TPage>();
            uint32_t After = 0;
            if (!ReadSubIFD(Next, *P, Depth, Where, After)) {
                if (!FReason.empty()) return false;
                NoteUnkept(Link.append(", which cannot be read"));
                return true;
            }
            Last->Next = std::move(P);
            Last = Last->Next.get();
            Next = After;
        }
        return true;
    }
    // The bytes of the tables an old-style JPEG entry (519 to 521) points to, by offset: 64 for a
    // quantisation table, 16 counts and their codes for a Huffman table. One that does not lie in
    // the stream is noted, and so is a count beyond the offsets the entry holds (its count alone
    // costs no reading).
    void ReadOldJpegTables(const TVLTIFFHandlerEntry& T, TPage& Page, const std::string& Where) {
        const uint32_t Size = TypeSize(T.Type);
        const uint32_t Held = Size == 0 ? 0 : uint32_t(std::min<uint64_t>(T.Count, T.Value.size() / Size));
        if (Held < T.Count)
            NoteUnkept("in " + Where + ", the tables entry of tag " + std::to_string(T.Code) + " counts " +
                       std::to_string(T.Count) + " offsets and holds " + std::to_string(Held));
        for (uint32_t i = 0; i < Held; ++i) {
            uint32_t Off = 0;
            uint64_t Size = 64;
            uint8_t Counts[16];
            bool Ok = Element(FO, T, i, Off);
            if (Ok && T.Code != tg::JPEGQTables) {
                Ok = FIn.ReadAt(Off, Counts, 16);
                Size = 16;
                for (const uint8_t C : Counts) Size += C;
            }
            std::vector<uint8_t> Bytes(Ok && uint64_t(Off) + Size <= uint64_t(FSize) ? size_t(Size) : 0);
            if (Bytes.empty() || !FIn.ReadAt(Off, Bytes.data(), Bytes.size())) {
                if (FUnkept.empty())
                    NoteUnkept("in " + Where + ", a table of tag " + std::to_string(T.Code) + " lies outside the file");
                continue;
            }
            Page.Tables.emplace_back(Off, std::move(Bytes));
        }
    }
    // Counts Bytes read into a copy of a directory; false once the copies hold more than a
    // structure's pages would ever share.
    bool Charge(uint64_t Bytes) {
        if (FCopying == 0) return true;
        FCopied += Bytes;
        return FCopied <= kMaxCopied;
    }
    bool TooMuchShared() {
        return Refuse("the directories that several pages share hold more than " + std::to_string(kMaxCopied >> 20) +
                      " MiB to be kept for each of them");
    }

    // A LONG entry Code of one value, Length.
    TVLTIFFHandlerEntry LengthEntry(uint16_t Code, uint32_t Length) const {
        TVLTIFFHandlerEntry E;
        E.Code = Code;
        E.Type = tLONG;
        E.Count = 1;
        E.Value.resize(4);
        FO.Put32(E.Value.data(), Length);
        return E;
    }

    // Whether the tag Code was seen before in the directory Where (the first such tag is noted for
    // Repeated); marks it seen.
    bool SeenBefore(std::bitset<65536>& Seen, uint16_t Code, const std::string& Where) {
        if (!Seen[Code]) {
            Seen[Code] = true;
            return false;
        }
        if (FRepeated.empty())
            FRepeated = "in " + Where + ", tag " + std::to_string(Code) + " is entered more than once";
        return true;
    }

    // Damaged picture data in the directory Where: the read fails, whatever directory it is in.
    bool Damaged(const std::string& Where, const std::string& What) { return Refuse("in " + Where + ", " + What); }

    // Reads the IFD at Off into Page (named Where in reasons); Next receives its link. False for a
    // directory past the end, or damaged picture data (then with Reason()).
    bool ReadIFD(uint32_t Off, TPage& Page, int Depth, uint32_t& Next, const std::string& Where) {
        uint8_t C[2];
        if (!FIn.ReadAt(Off, C, 2)) return false;
        const uint16_t n = FO.U16(C);
        std::vector<uint8_t> Raw(size_t(n) * 12 + 4);
        if (!FIn.ReadAt(uint64_t(Off) + 2, Raw.data(), Raw.size())) return false;
        if (!Charge(Raw.size())) return TooMuchShared();
        TVLByteReader Dir(Raw.data(), Raw.size(), FO.Little);
        Dir.Seek(uint64_t(n) * 12);
        Dir.U32(Next);
        Dir.Seek(0);
        // A tag appears once in a directory: a repeated entry is damage and only the first counts
        // (a second strip table would otherwise be paired with the first one's sizes).
        std::bitset<65536> Seen, Unreadable;
        for (size_t i = 0; i < n; ++i) {
            TVLTIFFHandlerEntry T;
            const uint8_t* Field = nullptr;  // the value, or the offset of a value of more than 4 bytes
            Dir.U16(T.Code);
            Dir.U16(T.Type);
            Dir.U32(T.Count);
            if (!Dir.Bytes(4, Field)) break;
            const bool Again = Seen[T.Code];
            if (Again && !KeptWhenRepeated(T.Code)) {
                SeenBefore(Seen, T.Code, Where);
                continue;
            }
            Seen[T.Code] = true;
            // A value of a type no TIFF structure defines has no known size, so its value field
            // may hold the value or an offset: it is kept as it is, never taken for an offset. The
            // tables of picture data are no such values: one of an unknown type fails the read
            // below, or is made anew from its blocks when it cannot be read.
            const bool Unknown = TypeSize(T.Type) == 0 && !IsPixelTag(T.Code) && !IsSizesTag(T.Code);
            const uint64_t Bytes = Unknown ? 4 : uint64_t(T.Count) * std::max<uint32_t>(TypeSize(T.Type), 1);
            if (Bytes > 4) {
                // A value that cannot lie inside the stream is dropped (a strip or tile table
                // among them fails the read below).
                T.Value.resize(Bytes < uint64_t(FSize) ? size_t(Bytes) : 0);
                if (T.Value.empty() || !FIn.ReadAt(FO.U32(Field), T.Value.data(), Bytes)) {
                    if (Again) SeenBefore(Seen, T.Code, Where);  // an entry not kept
                    Unreadable[T.Code] = Unreadable[T.Code] || !Again;
                    continue;
                }
                if (!Charge(Bytes)) return TooMuchShared();
                if (T.Code == tg::MakerNote && Depth > 0) PinMakerNote(T, FO.U32(Field));
            } else {
                T.Value.assign(Field, Field + Bytes);
            }
            // The value of an unknown type that the metadata readers show as they take it (count
            // bytes, at the field's offset when more than 4) stays there when the structure is
            // written back as read, so that what they show stays true.
            if (Unknown && T.Count > 4 && ShownWhateverItsType(T.Code)) {
                const uint32_t Off = FO.U32(Field);
                if (uint64_t(Off) + T.Count <= uint64_t(FSize) && FUnknownKept + T.Count <= kMaxCopied) {
                    std::vector<uint8_t> Bytes(T.Count);
                    if (FIn.ReadAt(Off, Bytes.data(), Bytes.size())) {
                        FUnknownKept += T.Count;
                        T.Kept.emplace_back(Off, std::move(Bytes));
                    }
                }
            }
            // A metadata tag entered again is kept as read, after the first.
            (Again ? Page.Repeats : Page.Tags).push_back(std::move(T));
        }
        // A table is checked whole where it holds the page's picture.
        for (const uint16_t Code : {tg::StripOffsets, tg::TileOffsets}) {
            if (!HoldsThePicture(Page, Code)) continue;
            const std::string Kind = BlockName(Code);
            if (Unreadable[Code])
                return Damaged(Where, "the " + Kind + " offsets table reaches past the end of the file");
            if (Page.Find(Code) && Unreadable[SizesCodeOf(Code)])
                return Damaged(Where, "the " + Kind + " byte counts table reaches past the end of the file");
        }
        // The data blocks of strips, tiles and old-style JPEG streams. A strip or tile read without
        // a size gets its size entry, so that writing it back does not make it reach over what
        // follows; a JPEG stream ends at its own end-of-image marker and stays without one.
        std::vector<std::pair<uint16_t, TVLTIFFHandlerEntry>> Sizes;  // with the code of their data's entry
        for (TVLTIFFHandlerEntry& T : Page.Tags) {
            if (!IsPixelTag(T.Code)) continue;
            const uint16_t CountsCode = SizesCodeOf(T.Code);
            const TVLTIFFHandlerEntry* Counts = Page.Find(CountsCode);
            const std::string Kind = BlockName(T.Code);
            // A table that holds the picture must be whole; an interchange entry of count 0 points
            // at no stream and is kept as it is.
            if (const std::string Fault = PictureTableFault(Page, T.Code); !Fault.empty()) return Damaged(Where, Fault);
            // Without sizes only a single block is taken, up to the end of the data. Blocks that
            // add up to more than the whole stream are damage, not data.
            if (!Counts && T.Count > 1)
                return Damaged(Where, "the " + std::to_string(T.Count) + " " + Kind + " offsets have no byte counts");
            uint64_t Total = 0;
            for (uint32_t i = 0; i < T.Count; ++i) {
                uint32_t Pos = 0, Len = 0;
                if (!Element(FO, T, i, Pos))
                    return Damaged(Where, "the " + Kind + " offsets are not SHORT or LONG values");
                if (!Counts)
                    Len = uint32_t(std::max<int64_t>(0, FSize - Pos));
                else if (!Element(FO, *Counts, i, Len))
                    return Damaged(Where, "the " + Kind + " byte counts are not SHORT or LONG values");
                Total += Len;
                if (Total > uint64_t(FSize))
                    return Damaged(Where, "the " + Kind + " byte counts add up to more than the file holds");
                TVLTIFFBlock Block;
                Block.At = Pos;
                const bool Left = FInPlace && T.Code != tg::JPEGIFOffset;
                if (Left) {
                    Block.Source = FInPlace;
                    Block.Length = Len;
                } else {
                    if (!Charge(Len)) return TooMuchShared();
                    Block.Bytes.resize(Len);
                }
                if (Left ? uint64_t(Pos) + Len > uint64_t(FSize) : !FIn.ReadAt(Pos, Block.Bytes.data(), Len))
                    return Damaged(Where, Kind + " " + std::to_string(i + 1) + " of " + std::to_string(T.Count) +
                                              " reaches past the end of the file");
                // A JPEG stream without its length is kept up to its end-of-image marker, where a
                // reader stops too; the bytes after it belong to no stream. One without that end
                // gets its length entry, as a strip does.
                if (!Counts && T.Code == tg::JPEGIFOffset) {
                    const size_t End = JpegStreamLength(Block.Bytes);
                    T.WithoutLength = End > 0;
                    if (T.WithoutLength) Block.Bytes.resize(End);
                }
                T.Blocks.push_back(std::move(Block));
                if (!Counts && !T.WithoutLength) Sizes.emplace_back(T.Code, LengthEntry(CountsCode, Len));
            }
            T.PixelData = true;
        }
        // The directories a page points to; one that cannot be read is dropped with its pointer,
        // one whose picture data are damaged fails the read. A directory that another page points
        // to as well (writers give every page of a file the first page's EXIF and GPS directories)
        // is read for each, so that each page writes its own copy and keeps its pointers; one that
        // is a page's, or that the page's own directories reach again, is not read again.
        for (auto It = Page.Tags.begin(); It != Page.Tags.end();) {
            if (!IsDirectoryTag(It->Code) || (It->Type != tLONG && It->Type != tSLONG && It->Type != tIFD)) {
                ++It;
                continue;
            }
            bool Ok = Depth < kMaxDepth;
            const std::string SubWhere = std::string("the ") + DirectoryName(It->Code) + " directory of " + Where;
            for (uint32_t i = 0; Ok && i < It->Count; ++i) {
                uint32_t Sub = 0, Next = 0;
                auto P = std::make_unique<TPage>();
                Ok = Element(FO, *It, i, Sub) && !FPageDirs.count(Sub) && FTree.insert(Sub).second &&
                     ReadSubIFD(Sub, *P, Depth + 1, SubWhere, Next);
                if (!FReason.empty()) return false;
                if (Ok && It->Code == tg::SubIFDs && !ReadChain(*P, Next, Depth + 1, SubWhere)) return false;
                It->SubIFDs.push_back(std::move(P));
            }
            if (!Ok) {
                It = Page.Tags.erase(It);
                continue;
            }
            It->Directories = true;
            ++It;
        }
        // An old-style JPEG page keeps its picture data and tables where they lie when written
        // back as read. One whose interchange stream carries the image is seen with only that:
        // written anew, it is written with that alone.
        const TVLTIFFHandlerEntry* Compression = Page.Find(tg::Compression);
        uint32_t Scheme = 0;
        if (Compression && Element(FO, *Compression, 0, Scheme) && Scheme == 6) {
            Page.KeepsData = true;
            for (const TVLTIFFHandlerEntry& T : Page.Tags)
                if (T.Code == tg::JPEGQTables || T.Code == tg::JPEGDCTables || T.Code == tg::JPEGACTables)
                    ReadOldJpegTables(T, Page, Where);
            if (Page.Find(tg::StripOffsets) && Page.Find(tg::JPEGIFOffset)) {
                for (auto It = Page.Tags.begin(); It != Page.Tags.end();) {
                    if (It->Code == tg::StripOffsets || It->Code == tg::JPEGQTables || It->Code == tg::JPEGDCTables ||
                        It->Code == tg::JPEGACTables) {
                        Page.Aside.push_back(std::move(*It));
                        It = Page.Tags.erase(It);
                    } else {
                        ++It;
                    }
                }
            }
        }
        for (auto& [Owner, Size] : Sizes)
            if (Page.Find(Owner)) Page.Tags.push_back(std::move(Size));
        Page.Sort();
        return true;
    }

private:
    TVLSource& FIn;
    plat::TStream* FInPlace;
    TVLByteOrder FO;
    int64_t FSize;
    std::set<uint32_t> FVisited;   // IFDs already read: damaged files link in circles
    std::set<uint32_t> FPageDirs;  // the pages' own directories
    std::set<uint32_t> FTree;      // the directories the page being read reaches
    int FCopying = 0;              // reading a copy of a directory another page points to
    uint64_t FCopied = 0;          // bytes read into such copies
    static constexpr uint64_t kMaxCopied = uint64_t(64) << 20;
    uint64_t FUnknownKept = 0;  // bytes kept for values of unknown types
    std::string FReason;
    std::string FRepeated;
    std::string FUnkept;
};

// Writes pages from the stream's position on. Maker notes it is told to keep stay at their
// offsets with what they point to, and so do the picture data and tables of old-style JPEG pages
// and the values of unknown types; everything else is placed around them.
class TWriter {
public:
    TWriter(plat::TStream& S, const TVLByteOrder& O) : FS(S), FO(O) {}

    // Keeps the pinned maker notes of Pages where they were read, and the data of the old-style JPEG
    // pages and of the values of unknown types, when nothing of theirs would lie in the header at
    // Start (pages read from one stream hold the same bytes where what they keep overlaps).
    void KeepMakerNotes(const std::vector<std::unique_ptr<TPage>>& Pages, int64_t Start) {
        for (const auto& Page : Pages) CollectPins(*Page, Start + 8, 0);
        std::sort(FPieces.begin(), FPieces.end(), [](const TPiece& A, const TPiece& B) { return A.At < B.At; });
        for (const TPiece& P : FPieces) {
            const uint64_t End = uint64_t(P.At) + P.Size();
            if (!FRanges.empty() && P.At <= FRanges.back().second)
                FRanges.back().second = std::max(FRanges.back().second, End);
            else
                FRanges.emplace_back(P.At, End);
        }
    }
    bool Kept(const TVLTIFFHandlerEntry& T) const { return FPinned.count(&T) > 0; }

    uint32_t Here() {
        const int64_t P = FS.Position();
        if (P > int64_t(UINT32_MAX)) throw plat::EWriteError("The TIFF structure outgrows 4 GiB");
        return uint32_t(P);
    }
    // The place of the next Size bytes: at the end (at an even position when Even), past every
    // kept range they would overlap; the bytes skipped are zeros.
    uint32_t Claim(uint64_t Size, bool Even) {
        int64_t Pos = FS.Position();
        for (const auto& [Begin, End] : FRanges) {
            if (Even && Pos % 2 != 0) ++Pos;
            if (uint64_t(Pos) < End && uint64_t(Pos) + Size > Begin) Pos = int64_t(End);
        }
        if (Even && Pos % 2 != 0) ++Pos;
        if (uint64_t(Pos) + Size > UINT32_MAX) throw plat::EWriteError("The TIFF structure outgrows 4 GiB");
        Zeros(Pos - FS.Position());
        return uint32_t(Pos);
    }
    void Write(const std::vector<uint8_t>& B) {
        if (!B.empty()) FS.WriteBuffer(B.data(), int64_t(B.size()));
    }
    // A block left in its source goes through a buffer of bounded size, never held whole.
    void Write(const TVLTIFFBlock& B) {
        if (!B.Source) return Write(B.Bytes);
        if (B.Source->Seek(int64_t(B.At), plat::soBeginning) != int64_t(B.At))
            throw plat::EReadError("The TIFF picture data cannot be read again from its file");
        if (!FCopy) FCopy = std::make_unique_for_overwrite<uint8_t[]>(kCopyBuffer);
        for (uint64_t Left = B.Length; Left > 0;) {
            const int64_t n = int64_t(std::min<uint64_t>(Left, kCopyBuffer));
            if (B.Source->Read(FCopy.get(), n) != n)
                throw plat::EReadError("The TIFF picture data cannot be read again from its file");
            FS.WriteBuffer(FCopy.get(), n);
            Left -= uint64_t(n);
        }
    }
    // Writes the kept bytes at their places, the structure reaching at least to their end.
    void Finish() {
        if (FPieces.empty()) return;
        const int64_t End = std::max<int64_t>(FS.Position(), int64_t(FRanges.back().second));
        FS.Seek(0, plat::soEnd);
        Zeros(End - FS.Position());
        for (const TPiece& P : FPieces) {
            FS.SetPosition(P.At);
            if (P.Block)
                Write(*P.Block);
            else
                Write(*P.Bytes);
        }
        FS.SetPosition(End);
    }

    struct TOut {
        uint16_t Code, Type;
        uint32_t Count;
        uint8_t Value[4];
    };

    // The entry's value bytes: inline up to 4 bytes, else in the value area.
    void PutValue(TOut& O, const TVLTIFFHandlerEntry& T) {
        if (T.Value.size() > 4) {
            FO.Put32(O.Value, Claim(T.Value.size(), true));
            Write(T.Value);
        } else if (!T.Value.empty()) {
            std::memcpy(O.Value, T.Value.data(), T.Value.size());
        }
    }

    // LONG values inline for one element, else in the value area.
    void PutLongs(TOut& O, const std::vector<uint32_t>& V) {
        O.Count = uint32_t(V.size());
        std::memset(O.Value, 0, 4);
        if (V.size() == 1) {
            FO.Put32(O.Value, V[0]);
            return;
        }
        FO.Put32(O.Value, Claim(V.size() * 4, true));
        std::vector<uint8_t> B(V.size() * 4);
        for (size_t i = 0; i < V.size(); ++i) FO.Put32(&B[i * 4], V[i]);
        Write(B);
    }

    // Writes the page's IFD at the next even position, its values after it; answers the IFD's
    // position and, in LinkPos, where its link to the next page lies.
    uint32_t WriteIFD(const TPage& Page, uint32_t& LinkPos) {
        // A page whose data stay where they were read writes its entries as read: the offsets as
        // they were, the entries set aside too. (A block read without its size keeps the size the
        // reader gave it, so that it does not reach over what follows it.)
        const bool Keep = FKeptPages.count(&Page) > 0;
        std::vector<const TVLTIFFHandlerEntry*> Entries;
        for (const TVLTIFFHandlerEntry& T : Page.Tags) Entries.push_back(&T);
        if (Keep)
            for (const TVLTIFFHandlerEntry& T : Page.Aside) Entries.push_back(&T);
        for (const TVLTIFFHandlerEntry& T : Page.Repeats) Entries.push_back(&T);
        const auto Holds = [&Entries](uint16_t Code) {
            return std::any_of(Entries.begin(), Entries.end(),
                               [Code](const TVLTIFFHandlerEntry* T) { return T->Code == Code; });
        };
        // An old-style JPEG page whose interchange stream carries the image gets a strip offset
        // into it, at its first start of scan; an interchange tag without data (count 0) gets none,
        // nor one whose strip byte count is unreadable or would reach past the stream (the file
        // would not read), nor a tiled page, nor a directory of another compression (a sub-image
        // directory holding only a JPEG preview: it has no strips).
        const TVLTIFFHandlerEntry* Interchange = Page.Find(tg::JPEGIFOffset);
        const TVLTIFFHandlerEntry* Compression = Page.Find(tg::Compression);
        uint32_t Scheme = 0;
        bool Extra = Interchange && Interchange->PixelData && !Interchange->Blocks.empty() &&
                     !Holds(tg::StripOffsets) && !Holds(tg::TileOffsets) && Compression &&
                     Element(FO, *Compression, 0, Scheme) && Scheme == 6;
        uint32_t Sos = 0;
        const std::vector<uint8_t>* Stream = Extra ? Interchange->Blocks[0].Held() : nullptr;
        Extra = Extra && Stream != nullptr;
        if (Extra) {
            const auto& B = *Stream;
            for (size_t i = 0; i + 1 < B.size(); ++i)
                if (B[i] == 0xFF && B[i + 1] == 0xDA) {
                    Sos = uint32_t(i);
                    break;
                }
            const TVLTIFFHandlerEntry* Counts = Page.Find(tg::StripByteCounts);
            uint32_t Length = 0;
            if (Counts && (!Element(FO, *Counts, 0, Length) || Length > B.size() - Sos)) Extra = false;
        }
        // Blocks are written with their sizes: a page whose sizes entry was deleted gets one made
        // from the blocks (without it a page of several strips does not read back, and a single
        // strip reads back reaching over whatever follows it).
        const auto Unsized = [&Page, Keep](const TVLTIFFHandlerEntry& T) {
            return !Keep && T.PixelData && !T.Blocks.empty() && !T.WithoutLength && !Page.Find(SizesCodeOf(T.Code));
        };
        const size_t n =
            Entries.size() + (Extra ? 1 : 0) + size_t(std::count_if(Page.Tags.begin(), Page.Tags.end(), Unsized));
        if (n > 0xFFFF) throw plat::EWriteError("Too many TIFF entries in one page");
        const uint32_t IFDPos = Claim(2 + n * 12 + 4, true);
        Write(std::vector<uint8_t>(2 + n * 12 + 4, 0));  // the table, filled in below
        std::vector<TOut> Outs;
        for (const TVLTIFFHandlerEntry* Each : Entries) {
            const TVLTIFFHandlerEntry& T = *Each;
            TOut O{T.Code, T.Type, T.Count, {0, 0, 0, 0}};
            if (T.PixelData && Keep) {
                // The blocks are written where they were read, by Finish; the offsets as read.
                PutValue(O, T);
                if (Extra && &T == Interchange) {
                    TOut S{tg::StripOffsets, tLONG, 1, {0, 0, 0, 0}};
                    FO.Put32(S.Value, uint32_t(T.Blocks[0].At) + Sos);
                    Outs.push_back(S);
                }
            } else if (T.PixelData) {
                std::vector<uint32_t> Positions;
                for (const TVLTIFFBlock& B : T.Blocks) {
                    Positions.push_back(Claim(B.Size(), false));
                    Write(B);
                }
                O.Type = tLONG;
                PutLongs(O, Positions);
                if (Unsized(T)) {
                    std::vector<uint32_t> Lengths;
                    for (const TVLTIFFBlock& B : T.Blocks) Lengths.push_back(uint32_t(B.Size()));
                    TOut S{SizesCodeOf(T.Code), tLONG, 0, {0, 0, 0, 0}};
                    PutLongs(S, Lengths);
                    Outs.push_back(S);
                }
                if (Extra && &T == Interchange) {
                    TOut S{tg::StripOffsets, tLONG, 1, {0, 0, 0, 0}};
                    FO.Put32(S.Value, Positions[0] + Sos);
                    Outs.push_back(S);
                }
            } else if (T.Directories) {
                // A sub-image directory is written with the directories its next link chains.
                std::vector<uint32_t> Offsets;
                for (const auto& Sub : T.SubIFDs) {
                    uint32_t SubLink = 0;
                    Offsets.push_back(WriteIFD(*Sub, SubLink));
                    for (const TPage* Chained = Sub->Next.get(); Chained; Chained = Chained->Next.get()) {
                        uint32_t Link = 0;
                        Patch(SubLink, WriteIFD(*Chained, Link));
                        SubLink = Link;
                    }
                }
                PutLongs(O, Offsets);
            } else if (Kept(T)) {
                FO.Put32(O.Value, T.At);  // its bytes are written where they were by Finish
            } else {
                PutValue(O, T);
            }
            Outs.push_back(O);
        }
        if (Outs.size() != n) throw plat::EWriteError("The TIFF page's entry table does not match its entries");
        std::stable_sort(Outs.begin(), Outs.end(), [](const TOut& A, const TOut& B) { return A.Code < B.Code; });
        const int64_t End = FS.Position();
        std::vector<uint8_t> Table(2 + n * 12 + 4, 0);
        FO.Put16(Table.data(), uint16_t(n));
        for (size_t i = 0; i < n; ++i) {
            uint8_t* P = &Table[2 + i * 12];
            FO.Put16(P, Outs[i].Code);
            FO.Put16(P + 2, Outs[i].Type);
            FO.Put32(P + 4, Outs[i].Count);
            std::memcpy(P + 8, Outs[i].Value, 4);
        }
        FS.SetPosition(IFDPos);
        Write(Table);
        FS.SetPosition(End);
        LinkPos = IFDPos + uint32_t(2 + n * 12);
        return IFDPos;
    }

    void Patch(uint32_t At, uint32_t Value) {
        const int64_t End = FS.Position();
        uint8_t B[4];
        FO.Put32(B, Value);
        FS.SetPosition(At);
        FS.WriteBuffer(B, 4);
        FS.SetPosition(End);
    }

private:
    struct TPiece {
        uint64_t At;
        const std::vector<uint8_t>* Bytes;
        const TVLTIFFBlock* Block = nullptr;  // a picture data block instead
        uint64_t Size() const { return Block ? Block->Size() : Bytes->size(); }
    };

    // The picture data and tables of an old-style JPEG page, kept where they were read. A strip
    // set aside without byte counts (its offset into the interchange stream) has no known end: it
    // keeps its offset, and the stream its bytes.
    void CollectData(const TPage& Page, int64_t Floor) {
        std::vector<TPiece> Pieces;
        for (const TVLTIFFHandlerEntry& T : Page.Tags)
            if (T.PixelData)
                for (const TVLTIFFBlock& B : T.Blocks) Pieces.push_back({B.At, nullptr, &B});
        for (const TVLTIFFHandlerEntry& T : Page.Aside)
            if (T.PixelData && Page.Find(SizesCodeOf(T.Code)))
                for (const TVLTIFFBlock& B : T.Blocks) Pieces.push_back({B.At, nullptr, &B});
        for (const auto& [At, Bytes] : Page.Tables) Pieces.push_back({At, &Bytes});
        if (std::any_of(Pieces.begin(), Pieces.end(), [Floor](const TPiece& P) { return int64_t(P.At) < Floor; }))
            return;
        FKeptPages.insert(&Page);
        FPieces.insert(FPieces.end(), Pieces.begin(), Pieces.end());
    }

    void CollectPins(const TPage& Page, int64_t Floor, int Depth) {
        if (Depth > kMaxDepth) return;
        if (Page.KeepsData) CollectData(Page, Floor);
        if (Page.Next) CollectPins(*Page.Next, Floor, Depth);
        for (const TVLTIFFHandlerEntry& T : Page.Tags) {
            if (T.Directories)
                for (const auto& Sub : T.SubIFDs)
                    if (Sub) CollectPins(*Sub, Floor, Depth + 1);
            // The value of an unknown type: its entry is written as read, its bytes where they were.
            if (!T.Pinned) {
                for (const auto& [At, Bytes] : T.Kept)
                    if (int64_t(At) >= Floor) FPieces.push_back({At, &Bytes});
                continue;
            }
            if (T.Value.empty() || int64_t(T.At) < Floor) continue;
            if (std::any_of(T.Kept.begin(), T.Kept.end(), [&](const auto& K) { return int64_t(K.first) < Floor; }))
                continue;
            FPinned.insert(&T);
            FPieces.push_back({T.At, &T.Value});
            for (const auto& [At, Bytes] : T.Kept) FPieces.push_back({At, &Bytes});
        }
    }
    void Zeros(int64_t Count) {
        static const uint8_t Zero[4096] = {};
        while (Count > 0) {
            const int64_t n = std::min<int64_t>(Count, sizeof(Zero));
            FS.WriteBuffer(Zero, n);
            Count -= n;
        }
    }

    static constexpr uint64_t kCopyBuffer = 1 << 20;

    plat::TStream& FS;
    TVLByteOrder FO;
    std::unique_ptr<uint8_t[]> FCopy;  // the buffer blocks left in their source go through
    std::set<const TVLTIFFHandlerEntry*> FPinned;
    std::set<const TPage*> FKeptPages;                   // pages whose data stay where they were
    std::vector<TPiece> FPieces;                         // the kept bytes, by offset
    std::vector<std::pair<uint64_t, uint64_t>> FRanges;  // where they lie, joined
};

bool ReadHeader(TVLSource& In, bool& BE, uint32_t& First) {
    uint8_t H[8];
    if (!In.ReadAt(0, H, 8)) return false;
    if (H[0] == 'I' && H[1] == 'I')
        BE = false;
    else if (H[0] == 'M' && H[1] == 'M')
        BE = true;
    else
        return false;
    First = TVLByteOrder{!BE}.U32(H + 4);
    return true;
}

}  // namespace

TVLTIFFHandler::TVLTIFFHandler() = default;
TVLTIFFHandler::~TVLTIFFHandler() = default;

bool TVLTIFFHandler::ReadFile(const std::string& FileName) {
    if (!plat::FileExists(FileName)) {
        FReadError = "the file does not exist";
        return false;
    }
    plat::TFileStream File(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    return ReadStream(File);
}

bool TVLTIFFHandler::ReadStream(plat::TStream& Stream) {
    FreeData();
    FAsRead = Insert(Stream, 0, /*InPlace=*/false);
    return FAsRead;
}

bool TVLTIFFHandler::ReadStreamInPlace(plat::TStream& Stream) {
    FreeData();
    FAsRead = Insert(Stream, 0, /*InPlace=*/true);
    return FAsRead;
}

bool TVLTIFFHandler::InsertTIFFStream(plat::TStream& Stream, int32_t PageIndex) {
    return Insert(Stream, PageIndex, /*InPlace=*/false);
}

bool TVLTIFFHandler::Insert(plat::TStream& Stream, int32_t PageIndex, bool InPlace) {
    FReadError.clear();
    bool BE = false;
    uint32_t First = 0;
    TVLSource In(Stream, 0, /*LittleEndian=*/true);
    if (!ReadHeader(In, BE, First)) {
        FReadError = "no TIFF header (\"II\" or \"MM\" and the first directory's offset)";
        return false;
    }
    In.SetLittleEndian(!BE);
    std::vector<std::unique_ptr<TPage>> Pages;
    TPageParser Parser(In, InPlace ? &Stream : nullptr);
    if (!Parser.ReadAll(First, Pages)) {
        FReadError = Parser.Reason();
        return false;
    }
    if (FRepeated.empty()) FRepeated = Parser.Repeated();
    if (FUnkept.empty()) FUnkept = Parser.Unkept();
    // Values stay in their structure's byte order: pages of the other order cannot join.
    if (!FPages.empty() && BE != FBigEndian) {
        FReadError = "its byte order is not that of the pages held";
        return false;
    }
    FBigEndian = BE;
    FAsRead = false;
    const size_t At = size_t(std::clamp<int64_t>(PageIndex, 0, int64_t(FPages.size())));
    FPages.insert(FPages.begin() + long(At), std::make_move_iterator(Pages.begin()),
                  std::make_move_iterator(Pages.end()));
    return true;
}

bool TVLTIFFHandler::InsertTIFFFile(const std::string& FileName, int32_t PageIndex) {
    if (!plat::FileExists(FileName)) {
        FReadError = "the file does not exist";
        return false;
    }
    plat::TFileStream File(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    return InsertTIFFStream(File, PageIndex);
}

bool TVLTIFFHandler::InsertPageAsStream(plat::TStream& Stream, int32_t PageIndex) {
    plat::TMemoryStream Tiff;
    if (!vlgTIFFPageMaker || !vlgTIFFPageMaker(&Stream, nullptr, Tiff)) return false;
    Tiff.SetPosition(0);
    return InsertTIFFStream(Tiff, PageIndex);
}

bool TVLTIFFHandler::InsertPageAsFile(const std::string& FileName, int32_t PageIndex) {
    if (!plat::FileExists(FileName)) return false;
    plat::TFileStream File(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    return InsertPageAsStream(File, PageIndex);
}

bool TVLTIFFHandler::InsertPageAsImage(plat::TObject* Image, int32_t PageIndex) {
    plat::TMemoryStream Tiff;
    if (!Image || !vlgTIFFPageMaker || !vlgTIFFPageMaker(nullptr, Image, Tiff)) return false;
    Tiff.SetPosition(0);
    return InsertTIFFStream(Tiff, PageIndex);
}

void TVLTIFFHandler::WriteStream(plat::TStream& Stream) {
    if (FPages.empty()) throw plat::EWriteError("A TIFF structure needs at least one page");
    // Nothing is written that would not read back. An edit can make such a page: a page whose
    // old-style JPEG stream carries its picture keeps strip tables of any length, which the reader
    // checks once that stream's entry is deleted.
    for (size_t i = 0; i < FPages.size(); ++i)
        for (const uint16_t Code : {tg::StripOffsets, tg::TileOffsets})
            if (const std::string Fault = PictureTableFault(*FPages[i], Code); !Fault.empty())
                throw plat::EWriteError("The TIFF structure cannot be written: in page " + std::to_string(i + 1) +
                                        ", " + Fault);
    const TVLByteOrder O{!FBigEndian};
    TWriter W(Stream, O);
    const uint32_t P = W.Here();
    if (FAsRead) W.KeepMakerNotes(FPages, P);
    uint8_t H[8] = {uint8_t(FBigEndian ? 'M' : 'I'), uint8_t(FBigEndian ? 'M' : 'I')};
    O.Put16(H + 2, 42);
    O.Put32(H + 4, P + 8);
    Stream.WriteBuffer(H, 8);
    uint32_t PrevLink = P + 4;
    for (const auto& Page : FPages) {
        uint32_t Link = 0;
        const uint32_t IFD = W.WriteIFD(*Page, Link);
        W.Patch(PrevLink, IFD);
        PrevLink = Link;
    }
    W.Finish();
    // Every page is written with its entries sorted, as the handler now holds them too.
    for (const auto& Page : FPages) Page->Sort();
}

void TVLTIFFHandler::WriteFile(const std::string& FileName) {
    plat::TMemoryStream Memory;
    WriteStream(Memory);
    plat::SafeReplaceFile(FileName, Memory);
}

void TVLTIFFHandler::FreeData() {
    FPages.clear();
    FAsRead = false;
    FRepeated.clear();
    FUnkept.clear();
}

void TVLTIFFHandler::DeletePage(int32_t PageIndex) {
    if (PageIndex < 0 || PageIndex >= GetPagesCount()) return;
    FPages.erase(FPages.begin() + PageIndex);
    FAsRead = false;
}

void TVLTIFFHandler::DeleteTag(int32_t PageIndex, int32_t TagIndex) {
    if (TagIndex < 0 || TagIndex >= GetTagsCount(PageIndex)) return;
    auto& Tags = FPages[size_t(PageIndex)]->Tags;
    Tags.erase(Tags.begin() + TagIndex);
}

void TVLTIFFHandler::SimpleDeleteTag(int32_t PageIndex, int32_t TagIndex) { DeleteTag(PageIndex, TagIndex); }

int32_t TVLTIFFHandler::FindTag(int32_t PageIndex, int32_t TagCode) const {
    for (int32_t i = 0; i < GetTagsCount(PageIndex); ++i)
        if (FPages[size_t(PageIndex)]->Tags[size_t(i)].Code == TagCode) return i;
    return -1;
}

void TVLTIFFHandler::ChangeTagCode(int32_t PageIndex, int32_t TagIndex, int32_t NewCode) {
    if (TagIndex < 0 || TagIndex >= GetTagsCount(PageIndex)) return;
    FPages[size_t(PageIndex)]->Tags[size_t(TagIndex)].Code = uint16_t(NewCode);
}

namespace {
const TVLTIFFHandlerEntry* TagAt(const std::vector<std::unique_ptr<TPage>>& Pages, int32_t PageIndex,
                                 int32_t TagIndex) {
    if (PageIndex < 0 || PageIndex >= int32_t(Pages.size())) return nullptr;
    const auto& Tags = Pages[size_t(PageIndex)]->Tags;
    if (TagIndex < 0 || TagIndex >= int32_t(Tags.size())) return nullptr;
    return &Tags[size_t(TagIndex)];
}

// The bytes of element ElementIndex of a tag whose type has a fixed size, or nullptr when the tag
// has no such element or its value is too short to hold it.
const uint8_t* FixedSizeElement(const TVLTIFFHandlerEntry* T, int32_t ElementIndex) {
    if (!T || ElementIndex < 0 || uint32_t(ElementIndex) >= T->Count) return nullptr;
    const size_t Size = TypeSize(T->Type), At = size_t(ElementIndex) * Size;
    if (Size == 0 || At + Size > T->Value.size()) return nullptr;
    return T->Value.data() + At;
}
}  // namespace

const uint8_t* TVLTIFFHandler::GetValueRAWEx(int32_t PageIndex, int32_t TagIndex, int32_t ElementIndex,
                                             uint16_t& Type) const {
    Type = 0;
    const TVLTIFFHandlerEntry* T = TagAt(FPages, PageIndex, TagIndex);
    if (!T || ElementIndex < 0) return nullptr;
    Type = T->Type;
    if (T->PixelData) {
        if (size_t(ElementIndex) >= T->Blocks.size()) return nullptr;
        const std::vector<uint8_t>* Bytes = T->Blocks[size_t(ElementIndex)].Held();
        return Bytes && !Bytes->empty() ? Bytes->data() : nullptr;
    }
    const size_t At = size_t(ElementIndex) * std::max<uint32_t>(TypeSize(T->Type), 1);
    return At < T->Value.size() ? T->Value.data() + At : nullptr;
}

const uint8_t* TVLTIFFHandler::GetValueRAW(int32_t PageIndex, int32_t TagIndex, int32_t ElementIndex) const {
    uint16_t Type = 0;
    return GetValueRAWEx(PageIndex, TagIndex, ElementIndex, Type);
}

int64_t TVLTIFFHandler::GetInteger(int32_t PageIndex, int32_t TagIndex, int32_t ElementIndex) const {
    const TVLTIFFHandlerEntry* T = TagAt(FPages, PageIndex, TagIndex);
    const uint8_t* P = FixedSizeElement(T, ElementIndex);
    if (!P) return 0;
    const TVLByteOrder O{!FBigEndian};
    switch (T->Type) {
        case tBYTE:
        case tASCII:
        case tUNDEFINED: return P[0];
        case tSBYTE: return int8_t(P[0]);
        case tSHORT:
        case tSSHORT: return O.U16(P);
        case tLONG:
        case tIFD: return O.U32(P);
        case tSLONG: return int32_t(O.U32(P));
        default: return 0;
    }
}

int64_t TVLTIFFHandler::GetIntegerByCode(int32_t PageIndex, int32_t TagCode, int32_t ElementIndex) const {
    const int32_t i = FindTag(PageIndex, TagCode);
    return i < 0 ? 0 : GetInteger(PageIndex, i, ElementIndex);
}

std::string TVLTIFFHandler::GetString(int32_t PageIndex, int32_t TagIndex) const {
    const TVLTIFFHandlerEntry* T = TagAt(FPages, PageIndex, TagIndex);
    if (!T) return {};
    const size_t n = std::min<size_t>(T->Count, T->Value.size());
    return std::string(reinterpret_cast<const char*>(T->Value.data()), n);
}

double TVLTIFFHandler::GetFloat(int32_t PageIndex, int32_t TagIndex, int32_t ElementIndex) const {
    const TVLTIFFHandlerEntry* T = TagAt(FPages, PageIndex, TagIndex);
    const uint8_t* P = FixedSizeElement(T, ElementIndex);
    if (!P) return 0;
    const TVLByteOrder O{!FBigEndian};
    switch (T->Type) {
        case tRATIONAL: {
            const uint32_t D = O.U32(P + 4);
            return double(O.U32(P)) / double(D ? D : 1);
        }
        case tSRATIONAL: {
            const int32_t D = int32_t(O.U32(P + 4));
            return double(int32_t(O.U32(P))) / double(D ? D : 1);
        }
        case tFLOAT: {
            const uint32_t Bits = O.U32(P);
            float F;
            std::memcpy(&F, &Bits, 4);
            return F;
        }
        case tDOUBLE: {
            const uint64_t Bits = O.U64(P);
            double D;
            std::memcpy(&D, &Bits, 8);
            return D;
        }
        default: return 0;
    }
}

TVLTIFFValue TVLTIFFHandler::GetValue(int32_t PageIndex, int32_t TagIndex, int32_t ElementIndex) const {
    const TVLTIFFHandlerEntry* T = TagAt(FPages, PageIndex, TagIndex);
    if (!T) return {};
    switch (T->Type) {
        case tASCII: {
            std::string S = GetString(PageIndex, TagIndex);
            if (const size_t z = S.find('\0'); z != std::string::npos) S.resize(z);
            return S;
        }
        case tRATIONAL:
        case tSRATIONAL:
        case tFLOAT:
        case tDOUBLE: return GetFloat(PageIndex, TagIndex, ElementIndex);
        case tBYTE:
        case tSHORT:
        case tLONG:
        case tSBYTE:
        case tUNDEFINED:
        case tSSHORT:
        case tSLONG: return GetInteger(PageIndex, TagIndex, ElementIndex);
        default: return {};
    }
}

bool TVLTIFFHandler::SetValueRAW(int32_t PageIndex, int32_t TagCode, uint16_t Type, uint32_t Count, const void* Data) {
    if (PageIndex < 0 || PageIndex >= GetPagesCount() || TypeSize(Type) == 0) return false;
    TVLTIFFHandlerEntry T;
    T.Code = uint16_t(TagCode);
    T.Type = Type;
    T.Count = Count;
    T.Value.assign(size_t(uint64_t(Count) * TypeSize(Type)), 0);
    if (Data && !T.Value.empty()) std::memcpy(T.Value.data(), Data, T.Value.size());
    DeleteTag(PageIndex, FindTag(PageIndex, TagCode));
    FPages[size_t(PageIndex)]->Tags.push_back(std::move(T));
    return true;
}

bool TVLTIFFHandler::SetValue(int32_t PageIndex, int32_t TagCode, uint16_t Type, const TVLTIFFValue& Value) {
    if (PageIndex < 0 || PageIndex >= GetPagesCount()) return false;
    const TVLByteOrder O{!FBigEndian};
    uint8_t B[8] = {};
    if (Type == tASCII) {
        const std::string* S = std::get_if<std::string>(&Value);
        if (!S) return false;
        return SetValueRAW(PageIndex, TagCode, Type, uint32_t(S->size() + 1), S->c_str());
    }
    double D = 0;
    if (const int64_t* I = std::get_if<int64_t>(&Value))
        D = double(*I);
    else if (const double* F = std::get_if<double>(&Value))
        D = *F;
    else
        return false;
    const int64_t I = std::holds_alternative<int64_t>(Value) ? std::get<int64_t>(Value) : int64_t(std::trunc(D));
    switch (Type) {
        case tBYTE:
        case tSBYTE: B[0] = uint8_t(I); break;
        case tSHORT:
        case tSSHORT: O.Put16(B, uint16_t(I)); break;
        case tLONG:
        case tSLONG: O.Put32(B, uint32_t(I)); break;
        case tRATIONAL:
        case tSRATIONAL:
            O.Put32(B, uint32_t(int32_t(std::trunc(D * 10000))));
            O.Put32(B + 4, 10000);
            break;
        case tFLOAT: {
            const float F = float(D);
            uint32_t Bits;
            std::memcpy(&Bits, &F, 4);
            O.Put32(B, Bits);
            break;
        }
        case tDOUBLE: {
            uint64_t Bits;
            std::memcpy(&Bits, &D, 8);
            O.Put64(B, Bits);
            break;
        }
        default: return false;  // UNDEFINED data goes through SetValueRAW
    }
    return SetValueRAW(PageIndex, TagCode, Type, 1, B);
}

namespace {

std::unique_ptr<TPage> ClonePage(const TPage& Page);

TVLTIFFHandlerEntry CloneEntry(const TVLTIFFHandlerEntry& T) {
    TVLTIFFHandlerEntry E;
    E.Code = T.Code;
    E.Type = T.Type;
    E.Count = T.Count;
    E.Value = T.Value;
    E.PixelData = T.PixelData;
    E.Blocks = T.Blocks;
    E.WithoutLength = T.WithoutLength;
    E.Directories = T.Directories;
    E.Pinned = T.Pinned;
    E.At = T.At;
    E.Kept = T.Kept;
    for (const auto& Sub : T.SubIFDs) E.SubIFDs.push_back(Sub ? ClonePage(*Sub) : std::make_unique<TPage>());
    return E;
}

std::unique_ptr<TPage> ClonePage(const TPage& Page) {
    auto Copy = std::make_unique<TPage>();
    Copy->Tags.reserve(Page.Tags.size());
    for (const TVLTIFFHandlerEntry& T : Page.Tags) Copy->Tags.push_back(CloneEntry(T));
    for (const TVLTIFFHandlerEntry& T : Page.Aside) Copy->Aside.push_back(CloneEntry(T));
    for (const TVLTIFFHandlerEntry& T : Page.Repeats) Copy->Repeats.push_back(CloneEntry(T));
    Copy->KeepsData = Page.KeepsData;
    Copy->Tables = Page.Tables;
    if (Page.Next) Copy->Next = ClonePage(*Page.Next);
    return Copy;
}

}  // namespace

bool TVLTIFFHandler::GetSubIFD(int32_t PageIndex, int32_t DirCode, TVLTIFFHandler& Sub) const {
    Sub.FreeData();
    if (PageIndex < 0 || PageIndex >= GetPagesCount()) return false;
    Sub.FBigEndian = FBigEndian;
    const int32_t i = FindTag(PageIndex, DirCode);
    const TVLTIFFHandlerEntry* T = i < 0 ? nullptr : &FPages[size_t(PageIndex)]->Tags[size_t(i)];
    if (!T || !T->Directories || T->SubIFDs.empty() || !T->SubIFDs[0]) {
        Sub.FPages.push_back(std::make_unique<TPage>());
        return false;
    }
    Sub.FPages.push_back(ClonePage(*T->SubIFDs[0]));
    return true;
}

bool TVLTIFFHandler::SetSubIFD(int32_t PageIndex, int32_t DirCode, const TVLTIFFHandler& Sub) {
    if (PageIndex < 0 || PageIndex >= GetPagesCount() || Sub.FPages.empty() || Sub.FBigEndian != FBigEndian ||
        DirCode < 0 || DirCode > 0xFFFF || !IsDirectoryTag(uint16_t(DirCode)))
        return false;
    std::unique_ptr<TPage> Dir = ClonePage(*Sub.FPages[0]);
    Dir->Sort();
    TPage& Page = *FPages[size_t(PageIndex)];
    const int32_t i = FindTag(PageIndex, DirCode);
    if (i >= 0 && Page.Tags[size_t(i)].Directories && !Page.Tags[size_t(i)].SubIFDs.empty()) {
        Page.Tags[size_t(i)].SubIFDs[0] = std::move(Dir);
        return true;
    }
    // A pointer that was never read as a directory (or none): a new one-element LONG pointer.
    DeleteTag(PageIndex, i);
    TVLTIFFHandlerEntry T;
    T.Code = uint16_t(DirCode);
    T.Type = tLONG;
    T.Count = 1;
    T.Value.assign(4, 0);
    T.Directories = true;
    T.SubIFDs.push_back(std::move(Dir));
    Page.Tags.push_back(std::move(T));
    Page.Sort();
    return true;
}

void TVLTIFFHandler::SortTags(int32_t PageIndex) {
    if (PageIndex >= 0 && PageIndex < GetPagesCount()) FPages[size_t(PageIndex)]->Sort();
}

void TVLTIFFHandler::SaveTagToFile(int32_t PageIndex, int32_t TagIndex, const std::string& FileName) const {
    const TVLTIFFHandlerEntry* T = TagAt(FPages, PageIndex, TagIndex);
    if (!T) return;
    plat::SafeReplaceFile(FileName, [T](plat::TStream& S) {
        if (T->PixelData) {
            for (const TVLTIFFBlock& B : T->Blocks) {
                const std::vector<uint8_t>* Bytes = B.Held();
                if (!Bytes) throw plat::EReadError("The TIFF picture data cannot be read again from its file");
                if (!Bytes->empty()) S.WriteBuffer(Bytes->data(), int64_t(Bytes->size()));
            }
        } else if (!T->Value.empty()) {
            S.WriteBuffer(T->Value.data(), int64_t(T->Value.size()));
        }
    });
}

bool TVLTIFFHandler::TagRepeated(int32_t PageIndex, int32_t TagCode) const {
    if (PageIndex < 0 || PageIndex >= GetPagesCount()) return false;
    const auto& Repeats = FPages[size_t(PageIndex)]->Repeats;
    return std::any_of(Repeats.begin(), Repeats.end(),
                       [TagCode](const TVLTIFFHandlerEntry& T) { return T.Code == TagCode; });
}

int32_t TVLTIFFHandler::GetTagsCount(int32_t PageIndex) const {
    return PageIndex < 0 || PageIndex >= GetPagesCount() ? 0 : int32_t(FPages[size_t(PageIndex)]->Tags.size());
}

int32_t TVLTIFFHandler::GetPagesCount() const { return int32_t(FPages.size()); }

bool TVLTIFFHandler::HasPictureData(int32_t PageIndex) const {
    if (PageIndex < 0 || PageIndex >= GetPagesCount()) return false;
    for (const TVLTIFFHandlerEntry& T : FPages[size_t(PageIndex)]->Tags)
        if (T.PixelData && !T.Blocks.empty()) return true;
    return false;
}

int32_t TVLTIFFHandler::GetTagCode(int32_t PageIndex, int32_t TagIndex) const {
    const TVLTIFFHandlerEntry* T = TagAt(FPages, PageIndex, TagIndex);
    return T ? T->Code : -1;
}

uint16_t TVLTIFFHandler::GetTagType(int32_t PageIndex, int32_t TagIndex) const {
    const TVLTIFFHandlerEntry* T = TagAt(FPages, PageIndex, TagIndex);
    return T ? T->Type : 0;
}

uint32_t TVLTIFFHandler::GetTagLength(int32_t PageIndex, int32_t TagIndex) const {
    const TVLTIFFHandlerEntry* T = TagAt(FPages, PageIndex, TagIndex);
    return T ? T->Count : 0;
}

uint32_t TVLTIFFHandler::GetTagLengthInBytes(int32_t PageIndex, int32_t TagIndex) const {
    const TVLTIFFHandlerEntry* T = TagAt(FPages, PageIndex, TagIndex);
    return T ? uint32_t(uint64_t(T->Count) * TypeSize(T->Type)) : 0;
}

std::string TVLTIFFHandler::GetTagDescription(int32_t PageIndex, int32_t TagIndex) const {
    const TVLTIFFHandlerEntry* T = TagAt(FPages, PageIndex, TagIndex);
    return T ? Description(T->Code) : "Unknown";
}

// The value stored in the structure's byte order and read back little-endian: its bytes reversed
// in a big-endian structure.
uint16_t TVLTIFFHandler::xword(uint16_t Value) const {
    uint8_t B[2];
    VLPutU16(B, Value, !FBigEndian);
    return VLGetLE16(B);
}

uint32_t TVLTIFFHandler::xdword(uint32_t Value) const {
    uint8_t B[4];
    VLPutU32(B, Value, !FBigEndian);
    return VLGetLE32(B);
}

}  // namespace velbrin
