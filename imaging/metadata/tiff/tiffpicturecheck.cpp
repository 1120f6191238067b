#include "imaging/metadata/tiff/tiffpicturecheck.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/core/vlmask.h"
#include "imaging/metadata/tiff/tiffbands.h"
#include "imaging/metadata/tiff/tiffdetect.h"
#include "imaging/metadata/tiff/tiffread.h"
#include "imaging/metadata/tiff/tiffstrips.h"
#include "imaging/metadata/tifftagcodes.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vltifftags.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace velbrin {

namespace {

// All Count bytes of Stream at At into Out; false when fewer are there.
bool ReadAt(plat::TStream& Stream, int64_t At, void* Out, int64_t Count) {
    return At >= 0 && Stream.Seek(At, plat::soBeginning) == At && Stream.Read(Out, Count) == Count;
}

// The bytes of a structure as they are, read only.
class TBytesView : public plat::TCustomMemoryStream {
public:
    TBytesView(const uint8_t* Data, size_t Size) { SetPointer(const_cast<uint8_t*>(Data), int64_t(Size)); }
    int64_t Write(const void*, int64_t) override { return 0; }
};

// Whether the loader reads the structure as a TIFF picture, page by page through the TIFF reader,
// as it recognises one by content: a first directory with a width and a height, not marking a
// camera raw file. Any other structure goes to another reader (the JPEG stream found among its
// first bytes, a raw decoder) or is refused.
bool LoadedAsTiff(plat::TStream& Stream) {
    Stream.SetPosition(0);
    return IsTIFFStream(Stream) && !IsDNGStream(Stream);
}

// The page directories as the reader walks the chain: a directory without entries, one whose
// link lies past the end, a link back or out of the structure ends it.
std::vector<uint32_t> PageChain(plat::TStream& Stream, bool& Intel) {
    std::vector<uint32_t> Pages;
    const int64_t Size = Stream.Size();
    uint8_t H[8];
    if (Size < 8 || !ReadAt(Stream, 0, H, 8) || !((H[0] == 'I' && H[1] == 'I') || (H[0] == 'M' && H[1] == 'M')))
        return Pages;
    Intel = H[0] == 'I';
    std::unordered_set<uint32_t> Seen;
    uint32_t Off = VLGetU32(H + 4, Intel);
    while (Off != 0 && Seen.insert(Off).second) {
        uint8_t Count[2], Link[4];
        if (int64_t(Off) + 2 > Size || !ReadAt(Stream, Off, Count, 2)) break;
        const uint16_t N = VLGetU16(Count, Intel);
        const int64_t LinkAt = int64_t(Off) + 2 + 12 * int64_t(N);
        if (N == 0 || LinkAt + 4 > Size || !ReadAt(Stream, LinkAt, Link, 4)) break;
        Pages.push_back(Off);
        const uint32_t Next = VLGetU32(Link, Intel);
        Off = Next < 8 || int64_t(Next) >= Size ? 0 : Next;
    }
    return Pages;
}

namespace tg = tiftag;

// The tags that decide how a page's strips, tiles or old-style JPEG stream decode, and what they
// mean, with their names for the reasons; in the order of their codes. The editor never changes
// them: a change of any of them is a change of the picture, whatever the reader makes of it. The
// orientation and the colour tags that are EXIF fields (white point, primaries, YCbCr coefficients
// and positioning, reference black and white) are not among them: they are edits, which the reader
// does not decode by.
struct TPictureTag {
    uint16_t Code;
    const char* Name;
};
constexpr TPictureTag kPictureTags[] = {
    {tg::ImageWidth, "ImageWidth"},
    {tg::ImageLength, "ImageLength"},
    {tg::BitsPerSample, "BitsPerSample"},
    {tg::Compression, "Compression"},
    {tg::Photometric, "PhotometricInterpretation"},
    {tg::FillOrder, "FillOrder"},
    {tg::StripOffsets, "StripOffsets"},
    {tg::SamplesPerPixel, "SamplesPerPixel"},
    {tg::RowsPerStrip, "RowsPerStrip"},
    {tg::StripByteCounts, "StripByteCounts"},
    {tg::PlanarConfig, "PlanarConfiguration"},
    {tg::T4Options, "T4Options"},
    {tg::T6Options, "T6Options"},
    {301, "TransferFunction"},
    {tg::Predictor, "Predictor"},
    {tg::ColorMap, "ColorMap"},
    {tg::TileWidth, "TileWidth"},
    {tg::TileLength, "TileLength"},
    {tg::TileOffsets, "TileOffsets"},
    {tg::TileByteCounts, "TileByteCounts"},
    {332, "InkSet"},
    {334, "NumberOfInks"},
    {336, "DotRange"},
    {tg::ExtraSamples, "ExtraSamples"},
    {339, "SampleFormat"},
    {340, "SMinSampleValue"},
    {341, "SMaxSampleValue"},
    {tg::JPEGTables, "JPEGTables"},
    {tg::JPEGProc, "JPEGProc"},
    {tg::JPEGIFOffset, "JPEGInterchangeFormat"},
    {tg::JPEGIFLength, "JPEGInterchangeFormatLength"},
    {515, "JPEGRestartInterval"},
    {517, "JPEGLosslessPredictors"},
    {518, "JPEGPointTransforms"},
    {tg::JPEGQTables, "JPEGQTables"},
    {tg::JPEGDCTables, "JPEGDCTables"},
    {tg::JPEGACTables, "JPEGACTables"},
    {tg::YCbCrSubSampling, "YCbCrSubSampling"},
    {32995, "Matteing"},
    {32996, "DataType"},
    {32997, "ImageDepth"},
    {32998, "TileDepth"},
    {tg::ICCProfile, "ICCProfile"},
};
constexpr size_t kPictureTagCount = sizeof(kPictureTags) / sizeof(kPictureTags[0]);
constexpr bool InCodeOrder() {
    for (size_t i = 1; i < kPictureTagCount; ++i)
        if (kPictureTags[i - 1].Code >= kPictureTags[i].Code) return false;
    return true;
}
static_assert(InCodeOrder(), "the picture tags are looked up by their code");

// The tags that say where data lie, which the editor lays out anew: the tables of strips and tiles
// (whose blocks are compared, not their values) and the offsets of an old-style JPEG stream and of
// its tables (whose page is decoded).
bool IsPlacement(uint16_t Code) {
    return Code == tg::StripOffsets || Code == tg::StripByteCounts || Code == tg::TileOffsets ||
           Code == tg::TileByteCounts || Code == tg::JPEGIFOffset || Code == tg::JPEGQTables ||
           Code == tg::JPEGDCTables || Code == tg::JPEGACTables;
}

// The tags the reader takes as one value from the entry's value field, which holds the offset of
// a value longer than 4 bytes: for such a value it reads the offset, so the offset counts.
bool ReadFromTheField(uint16_t Code) {
    switch (Code) {
        case tg::ImageWidth:
        case tg::ImageLength:
        case tg::Compression:
        case tg::Photometric:
        case tg::FillOrder:
        case tg::SamplesPerPixel:
        case tg::RowsPerStrip:
        case tg::PlanarConfig:
        case tg::T4Options:
        case tg::Predictor:
        case tg::TileWidth:
        case tg::TileLength:
        case tg::ExtraSamples:
        case tg::JPEGProc:
        case tg::JPEGIFOffset:
        case tg::JPEGIFLength: return true;
        default: return false;
    }
}

// One picture tag of a page, as the reader takes it: the first entry of its code.
struct TPictureEntry {
    bool Present = false;
    uint16_t Type = 0;
    uint32_t Count = 0;
    uint8_t Field[4] = {};  // the value field, in file order
    uint64_t Bytes = 0;     // the value's length
    uint32_t At = 0;        // the value's offset, for one longer than 4 bytes
    bool Whole = false;     // the value lies in the structure

    bool Inline() const { return Bytes <= 4; }
};

// One page as the check compares it: its picture tags (one for each of kPictureTags), and what
// the reader makes of it before decoding anything.
struct TPageLayout {
    std::vector<TPictureEntry> Tags;
    TTIFFPagePlan Plan;
    bool LittleEndian = true;  // the structure's byte order

    void Read(plat::TStream& Stream, uint32_t Directory, bool Intel) {
        Tags.assign(kPictureTagCount, TPictureEntry());
        LittleEndian = Intel;
        TIFFPlanPage(Stream, Directory, Plan);
        const int64_t Size = Stream.Size();
        uint8_t Count[2];
        if (!ReadAt(Stream, Directory, Count, 2)) return;
        std::vector<uint8_t> Raw(size_t(VLGetU16(Count, Intel)) * 12);
        if (!ReadAt(Stream, int64_t(Directory) + 2, Raw.data(), int64_t(Raw.size()))) return;
        for (size_t i = 0; i < Raw.size(); i += 12) {
            const uint8_t* E = Raw.data() + i;
            const uint16_t Code = VLGetU16(E, Intel);
            const TPictureTag* Tag = std::lower_bound(std::begin(kPictureTags), std::end(kPictureTags), Code,
                                                      [](const TPictureTag& T, uint16_t C) { return T.Code < C; });
            if (Tag == std::end(kPictureTags) || Tag->Code != Code) continue;
            TPictureEntry& T = Tags[size_t(Tag - std::begin(kPictureTags))];
            if (T.Present) continue;  // the reader takes the first
            T.Present = true;
            T.Type = VLGetU16(E + 2, Intel);
            T.Count = VLGetU32(E + 4, Intel);
            std::memcpy(T.Field, E + 8, 4);
            T.Bytes = uint64_t(T.Count) * TIFFTypeSize(T.Type);
            T.At = VLGetU32(E + 8, Intel);
            T.Whole = T.Inline() || uint64_t(T.At) + T.Bytes <= uint64_t(Size);
        }
    }
};

// How a page before the edit and after it compare, from the least to the most certain answer: the
// same, a change of form only (the bytes it is read from moved or framed otherwise: only decoding
// tells), a change.
enum class TVerdict { Same, Unsure, Changed };

// Two streams compared a buffer at a time.
class TByteComparer {
public:
    TByteComparer(plat::TStream& A, plat::TStream& B) : FA(A), FB(B) {}

    // Whether the Length bytes at PosA of A and at PosB of B are equal and all there.
    bool Same(int64_t PosA, int64_t PosB, int64_t Length) {
        if (Length <= 0) return true;
        if (!FBufferA) {
            FBufferA = std::make_unique_for_overwrite<uint8_t[]>(kBuffer);
            FBufferB = std::make_unique_for_overwrite<uint8_t[]>(kBuffer);
        }
        for (int64_t Done = 0; Done < Length;) {
            const int64_t n = std::min<int64_t>(Length - Done, kBuffer);
            if (!ReadAt(FA, PosA + Done, FBufferA.get(), n) || !ReadAt(FB, PosB + Done, FBufferB.get(), n) ||
                std::memcmp(FBufferA.get(), FBufferB.get(), size_t(n)) != 0)
                return false;
            Done += n;
        }
        return true;
    }

private:
    static constexpr int64_t kBuffer = int64_t(1) << 20;
    plat::TStream& FA;
    plat::TStream& FB;
    std::unique_ptr<uint8_t[]> FBufferA, FBufferB;
};

// The picture tags of a page before (A) and after (B) the edit. Changed, with the reason, when
// one of them would read another value; Unsure when only their form changes (a value read from
// an entry's offset field moved, the padding of a short value, a value out of the structure).
TVerdict CompareTags(const TPageLayout& A, const TPageLayout& B, TByteComparer& Bytes, std::string& Why) {
    TVerdict Verdict = TVerdict::Same;
    for (size_t i = 0; i < kPictureTagCount; ++i) {
        const uint16_t Code = kPictureTags[i].Code;
        if (IsPlacement(Code)) continue;
        const TPictureEntry &P = A.Tags[i], &Q = B.Tags[i];
        if (!P.Present && !Q.Present) continue;
        const std::string Tag = "tag " + std::to_string(Code) + " (" + kPictureTags[i].Name + ")";
        if (P.Present != Q.Present) {
            if ((P.Present && !P.Whole) || (Q.Present && !Q.Whole)) {
                Verdict = TVerdict::Unsure;
                continue;
            }
            Why = "its " + Tag + (P.Present ? " would be removed" : " would be added");
            return TVerdict::Changed;
        }
        if (P.Type != Q.Type || P.Count != Q.Count) {
            Why = "its " + Tag + " would change";
            return TVerdict::Changed;
        }
        if (P.Inline()) {
            if (std::memcmp(P.Field, Q.Field, size_t(P.Bytes)) != 0) {
                Why = "its " + Tag + " would change";
                return TVerdict::Changed;
            }
            if (std::memcmp(P.Field, Q.Field, 4) != 0) Verdict = TVerdict::Unsure;
            continue;
        }
        if (!P.Whole || !Q.Whole) {
            Verdict = TVerdict::Unsure;
            continue;
        }
        if (!Bytes.Same(P.At, Q.At, int64_t(P.Bytes))) {
            Why = "its " + Tag + " would change";
            return TVerdict::Changed;
        }
        if (ReadFromTheField(Code) && std::memcmp(P.Field, Q.Field, 4) != 0) Verdict = TVerdict::Unsure;
    }
    return Verdict;
}

// One table of blocks (strips or tiles) of a page, as the reader takes them.
struct TBlockTable {
    const std::vector<uint32_t>& Offsets;
    const std::vector<uint32_t>& Counts;
    int64_t Size;  // of the stream

    // Whether block i is framed soundly: its length given and the whole block in the stream. The
    // editor copies such a block byte for byte.
    bool Exact(size_t i) const {
        return i < Counts.size() && Counts[i] != 0 && int64_t(Offsets[i]) + int64_t(Counts[i]) <= Size;
    }
    // The bytes the reader may take of block i: without a limit, which only shortens them.
    int64_t Taken(size_t i) const { return TIFFChunkBytes(Size, Offsets[i], Counts, i, 0); }
};

TBlockTable Strips(const TTIFFPagePlan& Plan, int64_t Size) {
    return {Plan.Vars.StripOffsets, Plan.Vars.StripByteCounts, Size};
}
TBlockTable Tiles(const TTIFFPagePlan& Plan, int64_t Size) {
    return {Plan.Vars.TileOffsets, Plan.Vars.TileByteCounts, Size};
}

// The blocks of one table before (A) and after (B) the edit. Changed when a block framed soundly
// on both sides would hold other bytes, or the table another number of blocks; Unsure when the
// reader would take other bytes of a block framed otherwise (a byte count of 0 reads to the end of
// the structure). Block (from 0) receives the first block that differs.
TVerdict CompareBlocks(const TBlockTable& A, const TBlockTable& B, TByteComparer& Bytes, size_t& Block) {
    if (A.Offsets.size() != B.Offsets.size()) {
        Block = std::min(A.Offsets.size(), B.Offsets.size());
        return TVerdict::Changed;
    }
    TVerdict Verdict = TVerdict::Same;
    for (size_t i = 0; i < A.Offsets.size(); ++i) {
        if (A.Exact(i) && B.Exact(i)) {
            if (A.Counts[i] != B.Counts[i] || !Bytes.Same(A.Offsets[i], B.Offsets[i], A.Counts[i])) {
                Block = i;
                return TVerdict::Changed;
            }
            continue;
        }
        const int64_t Length = A.Taken(i);
        if (Length != B.Taken(i) || !Bytes.Same(A.Offsets[i], B.Offsets[i], Length)) {
            if (Verdict == TVerdict::Same) Block = i;
            Verdict = TVerdict::Unsure;
        }
    }
    return Verdict;
}

// The picture tag Code of a page (one of kPictureTags).
const TPictureEntry& TagOf(const TPageLayout& Page, uint16_t Code) {
    const TPictureTag* Tag = std::lower_bound(std::begin(kPictureTags), std::end(kPictureTags), Code,
                                              [](const TPictureTag& T, uint16_t C) { return T.Code < C; });
    return Page.Tags[size_t(Tag - std::begin(kPictureTags))];
}

// Whether an old-style JPEG page that the reader does not decode before nor after the edit (A
// before, B after) is read from the same bytes, as the editor copies them: the same interchange
// stream (an offset and a length, its bytes), the same strips where it had any (a page without
// them gets one pointing into the stream), no tables of their own. Its other picture tags are
// compared apart.
bool OldJpegBytesKept(const TPageLayout& A, const TPageLayout& B, int64_t SizeA, int64_t SizeB, TByteComparer& Bytes) {
    for (const uint16_t Code : {tg::JPEGQTables, tg::JPEGDCTables, tg::JPEGACTables})
        if (TagOf(A, Code).Present || TagOf(B, Code).Present) return false;
    const TPictureEntry &OffsetA = TagOf(A, tg::JPEGIFOffset), &OffsetB = TagOf(B, tg::JPEGIFOffset);
    const TPictureEntry &LengthA = TagOf(A, tg::JPEGIFLength), &LengthB = TagOf(B, tg::JPEGIFLength);
    if (OffsetA.Present != OffsetB.Present || LengthA.Present != LengthB.Present) return false;
    if (OffsetA.Present) {
        uint32_t AtA = 0, AtB = 0, Length = 0, LengthAfter = 0;
        const auto One = [](const TPictureEntry& E, const TPageLayout& Page, uint32_t& V) {
            if (E.Count != 1 || !E.Inline() || (E.Type != 3 && E.Type != 4)) return false;
            V = E.Type == 3 ? VLGetU16(E.Field, Page.LittleEndian) : VLGetU32(E.Field, Page.LittleEndian);
            return true;
        };
        if (!LengthA.Present || !One(OffsetA, A, AtA) || !One(OffsetB, B, AtB) || !One(LengthA, A, Length) ||
            !One(LengthB, B, LengthAfter) || Length != LengthAfter || int64_t(AtA) + Length > SizeA ||
            int64_t(AtB) + Length > SizeB || !Bytes.Same(AtA, AtB, Length))
            return false;
    }
    if (A.Plan.Vars.StripOffsets.empty()) return true;
    size_t Block = 0;
    return CompareBlocks(Strips(A.Plan, SizeA), Strips(B.Plan, SizeB), Bytes, Block) == TVerdict::Same;
}

// A seed for the digests of one check, drawn afresh each time, so that no file can be made whose
// changed rows would digest as the rows they replace.
XXH64_hash_t DigestSeed() {
    try {
        std::random_device Source;
        return (XXH64_hash_t(Source()) << 32) ^ XXH64_hash_t(Source());
    } catch (const std::exception&) {
        return XXH64_hash_t(std::chrono::steady_clock::now().time_since_epoch().count());
    }
}

// One page as the reader decodes it, kept as what the check compares: its size, pixel format and
// palette, a digest (128 bits) of each of its rows and of each row of its alpha channel, and one
// of the samples each row (or each tile's part of it) was converted from, at their full depth,
// which the pixels may hold at fewer bits (a 16-bit or floating-point sample at 8 bits). The page
// is decoded a band of rows at a time into a band kept from one page to the next, so that a side
// of the check holds one band, never a whole page; Failure holds the reason when it does not
// decode.
class TPageDigest : public TTIFFBandSink {
public:
    explicit TPageDigest(XXH64_hash_t Seed) : FSeed(Seed) {}

    std::string Failure;
    bool InOrder = true;
    int32_t Width = 0;
    int32_t BitCount = 0;
    TVLPixelFormat Format = vlnull;
    std::vector<TRGB> Palette;
    std::vector<XXH128_hash_t> RowDigests;  // one a row: as many as the page has
    bool HasAlpha = false;
    int32_t AlphaWidth = 0;
    std::vector<XXH128_hash_t> AlphaDigests;
    // The samples of each piece of a row in the order they were decoded, with the row.
    std::vector<std::pair<int32_t, XXH128_hash_t>> SampleDigests;

    void Decode(plat::TStream& Stream, uint32_t Directory) {
        Failure.clear();
        InOrder = true;
        Width = BitCount = 0;
        Format = vlnull;
        Palette.clear();
        RowDigests.clear();
        HasAlpha = false;
        AlphaWidth = 0;
        AlphaDigests.clear();
        SampleDigests.clear();
        // The reader sets the rows it decodes into, not the palette entries past a page's colour map.
        if (FBand.GetPixelFormat() == vl8p)
            for (int32_t i = 0; i < FBand.GetPaletteLen(); ++i) FBand.SetPalette(i, TRGB{0, 0, 0});
        // A page without an alpha channel gets none.
        std::unique_ptr<TVLMask> Alpha;
        TIOParamsVals Params(nullptr);
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        try {
            InOrder = TIFFReadStreamInBands(FBand, Stream, Params, Progress, Alpha, *this, 0, Directory);
            if (Abort.load()) Failure = Progress.AbortReason.empty() ? "the data are damaged" : Progress.AbortReason;
        } catch (const std::exception& E) {
            Failure = E.what();
        }
    }

    void Rows(TVLBitmap& Pixels, TVLMask* Alpha, int32_t /*First*/, int32_t Count) override {
        Width = Pixels.GetWidth();
        BitCount = Pixels.GetBitCount();
        Format = Pixels.GetPixelFormat();
        Palette.resize(size_t(std::max(Pixels.GetPaletteLen(), 0)));
        for (size_t i = 0; i < Palette.size(); ++i) Palette[i] = Pixels.GetPalette(int32_t(i));
        const size_t Length = (size_t(std::max(Width, 0)) * size_t(std::max(BitCount, 0)) + 7) / 8;
        for (int32_t r = 0; r < Count; ++r)
            RowDigests.push_back(XXH3_128bits_withSeed(Pixels.GetScanLine(r), Length, FSeed));
        if (Alpha == nullptr) return;
        HasAlpha = true;
        AlphaWidth = Alpha->Width();
        const size_t AlphaLength =
            (size_t(std::max(AlphaWidth, 0)) * size_t(std::max(Alpha->BitsPerPixel(), 0)) + 7) / 8;
        for (int32_t r = 0; r < std::min(Count, Alpha->Height()); ++r)
            AlphaDigests.push_back(XXH3_128bits_withSeed(Alpha->GetScanLine(r), AlphaLength, FSeed));
    }

    void Samples(int32_t Row, int32_t Column, const uint8_t* Data, size_t Length) override {
        // the piece's column goes into the seed
        const XXH64_hash_t Seed = FSeed + XXH64_hash_t(uint32_t(Column)) * 0x9E3779B97F4A7C15ull;
        SampleDigests.emplace_back(Row, XXH3_128bits_withSeed(Data, Length, Seed));
    }

private:
    XXH64_hash_t FSeed;
    TVLBitmap FBand;
};

bool SameDigests(const std::vector<XXH128_hash_t>& A, const std::vector<XXH128_hash_t>& B, size_t& First) {
    for (First = 0; First < std::min(A.size(), B.size()); ++First)
        if (!XXH128_isEqual(A[First], B[First])) return false;
    return A.size() == B.size();
}

// What differs between a page before the edit and after it; empty when nothing does.
std::string Difference(const TPageDigest& A, const TPageDigest& B) {
    if (!B.Failure.empty()) return "it would not read (" + B.Failure + ")";
    if (A.Width != B.Width || A.RowDigests.size() != B.RowDigests.size())
        return "it would read as " + std::to_string(B.Width) + " x " + std::to_string(B.RowDigests.size()) +
               " pixels instead of " + std::to_string(A.Width) + " x " + std::to_string(A.RowDigests.size());
    if (A.Format != B.Format || A.BitCount != B.BitCount) return "its pixels would read in another format";
    if (A.Palette.size() != B.Palette.size()) return "its palette would change";
    for (size_t i = 0; i < A.Palette.size(); ++i) {
        const TRGB P = A.Palette[i], Q = B.Palette[i];
        if (P.r != Q.r || P.g != Q.g || P.b != Q.b) return "its palette would change";
    }
    size_t Row = 0;
    if (!SameDigests(A.RowDigests, B.RowDigests, Row))
        return "its pixels would change from row " + std::to_string(Row + 1) + " on";
    for (size_t k = 0; k < std::max(A.SampleDigests.size(), B.SampleDigests.size()); ++k) {
        if (k < A.SampleDigests.size() && k < B.SampleDigests.size() &&
            A.SampleDigests[k].first == B.SampleDigests[k].first &&
            XXH128_isEqual(A.SampleDigests[k].second, B.SampleDigests[k].second))
            continue;
        const int32_t At = k < A.SampleDigests.size() ? A.SampleDigests[k].first : B.SampleDigests[k].first;
        return "its samples would change from row " + std::to_string(At + 1) +
               " on (below the depth its pixels are shown at)";
    }
    if (A.HasAlpha != B.HasAlpha || A.AlphaWidth != B.AlphaWidth || !SameDigests(A.AlphaDigests, B.AlphaDigests, Row))
        return "its transparency would change";
    return {};
}

// A thread that runs one job at a time beside the calling one, kept for the whole check so that
// what the decoders keep on their thread (the LZW window, scratch buffers) serves every page.
// Without a thread to be had, a job runs on the calling thread when it is started.
class TSideThread {
public:
    TSideThread() {
        try {
            FThread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {}
    }
    ~TSideThread() {
        {
            const std::lock_guard<std::mutex> Lock(FMutex);
            FQuit = true;
        }
        FChanged.notify_all();
        if (FThread.joinable()) FThread.join();
    }
    TSideThread(const TSideThread&) = delete;
    TSideThread& operator=(const TSideThread&) = delete;

    // Starts Job; the job started before must have been waited for.
    void Start(std::function<void()> Job) {
        if (!FThread.joinable()) return Job();
        {
            const std::lock_guard<std::mutex> Lock(FMutex);
            FJob = std::move(Job);
        }
        FChanged.notify_all();
    }

    // Waits until the job started last has ended; answers what it raised.
    std::exception_ptr Wait() {
        std::unique_lock<std::mutex> Lock(FMutex);
        FChanged.wait(Lock, [this] { return !FJob; });
        return std::exchange(FRaised, nullptr);
    }

private:
    void Run() {
        std::unique_lock<std::mutex> Lock(FMutex);
        for (;;) {
            FChanged.wait(Lock, [this] { return FQuit || FJob; });
            if (!FJob) return;
            Lock.unlock();
            std::exception_ptr Raised;
            try {
                FJob();
            } catch (...) {
                Raised = std::current_exception();
            }
            Lock.lock();
            FRaised = Raised;
            FJob = nullptr;
            FChanged.notify_all();
        }
    }

    std::mutex FMutex;
    std::condition_variable FChanged;
    std::function<void()> FJob;  // set while a job is to run or running
    std::exception_ptr FRaised;
    bool FQuit = false;
    std::thread FThread;
};

// The pages decoded before and after the edit, when the check must decode them: at once, each a
// band of rows at a time into its own band kept from one page to the next, so that two bands and
// the rows' digests are held whatever the size and number of the pages. The thread and the bands
// are made for the first page decoded.
class TPageDecoder {
public:
    TPageDigest& Before() { return *FBefore; }
    TPageDigest& After() { return *FAfter; }

    void Decode(plat::TStream& BeforeStream, uint32_t BeforeAt, plat::TStream& AfterStream, uint32_t AfterAt) {
        if (!FSide) {
            const XXH64_hash_t Seed = DigestSeed();
            FBefore.emplace(Seed);
            FAfter.emplace(Seed);
            FSide.emplace();
        }
        FSide->Start([&] { FBefore->Decode(BeforeStream, BeforeAt); });
        try {
            FAfter->Decode(AfterStream, AfterAt);
        } catch (...) {
            FSide->Wait();  // the page before the edit is let go of only once its thread is done with it
            throw;
        }
        if (const std::exception_ptr Raised = FSide->Wait()) std::rethrow_exception(Raised);
    }

private:
    std::optional<TPageDigest> FBefore, FAfter;
    std::optional<TSideThread> FSide;  // destroyed first: it may still hold a job on the bands
};

}  // namespace

bool VLTiffPicturesKept(plat::TStream& Before, plat::TStream& After, std::string& Why) {
    if (!LoadedAsTiff(Before)) {
        // What the loader shows of it is not the TIFF reader's to decode, so no edit can be judged.
        Why =
            "the file is not loaded as a TIFF picture (its first page declares no width or height, or it is a "
            "camera raw file), so the picture it shows cannot be checked";
        return false;
    }
    if (!LoadedAsTiff(After)) {
        Why = "the file would no longer be loaded as a TIFF picture";
        return false;
    }
    bool IntelBefore = true, IntelAfter = true;
    const std::vector<uint32_t> Old = PageChain(Before, IntelBefore);
    const std::vector<uint32_t> New = PageChain(After, IntelAfter);
    if (Old.size() != New.size()) {
        Why = "the file would read with " + std::to_string(New.size()) + " pages instead of " +
              std::to_string(Old.size());
        return false;
    }
    const int64_t SizeBefore = Before.Size(), SizeAfter = After.Size();
    TByteComparer Bytes(Before, After);
    TPageDecoder Pages;
    TPageLayout P, Q;
    for (size_t k = 0; k < Old.size(); ++k) {
        const std::string Page = "page " + std::to_string(k + 1);
        const std::string Changes = "the picture of " + Page + " would change: ";
        P.Read(Before, Old[k], IntelBefore);
        Q.Read(After, New[k], IntelAfter);
        std::string What;
        TVerdict Verdict = CompareTags(P, Q, Bytes, What);
        if (Verdict == TVerdict::Changed) {
            Why = Changes + What;
            return false;
        }
        // An old-style JPEG page is decoded from its JPEG stream, which the editor lays out anew
        // (its strip table made to point into it): the decoding judges it.
        const bool OldJpeg = P.Plan.OldJpeg || Q.Plan.OldJpeg;
        for (const bool Tiled : {false, true}) {
            if (OldJpeg) break;
            size_t Block = 0;
            const TVerdict Blocks =
                Tiled ? CompareBlocks(Tiles(P.Plan, SizeBefore), Tiles(Q.Plan, SizeAfter), Bytes, Block)
                      : CompareBlocks(Strips(P.Plan, SizeBefore), Strips(Q.Plan, SizeAfter), Bytes, Block);
            if (Blocks == TVerdict::Changed) {
                // The rows that change, where decoding shows them.
                Pages.Decode(Before, Old[k], After, New[k]);
                std::string D;
                if (Pages.Before().Failure.empty() && Pages.Before().InOrder && Pages.After().InOrder)
                    D = Difference(Pages.Before(), Pages.After());
                Why = Changes + (D.empty() ? "the bytes of its " + std::string(Tiled ? "tile " : "strip ") +
                                                 std::to_string(Block + 1) + " would change"
                                           : D);
                return false;
            }
            Verdict = std::max(Verdict, Blocks);
        }
        const TTIFFPagePlan &A = P.Plan, &B = Q.Plan;
        // The same tags and the same bytes of every block: the reader makes the same of them,
        // unless it reads an old-style JPEG stream (which the editor lays out anew) or the size of
        // the structure decides whether it admits the page (a page refused before and after for
        // another reason each: the one after may be refused where the one before reads, once the
        // decoder refused for now is there).
        if (Verdict == TVerdict::Same && !OldJpeg && A.Refusal == B.Refusal) continue;
        if (!A.Refusal.empty()) {
            // A page refused before and after anything of it is decoded shows nothing here, but
            // another reader, or this one with a decoder it lacks now, may show it: refused alike on
            // both sides proves nothing, so only the tags and data it is read from kept as they are
            // (above) keep it.
            if (!B.Refusal.empty()) {
                if (OldJpeg && Verdict == TVerdict::Same && A.Refusal == B.Refusal &&
                    OldJpegBytesKept(P, Q, SizeBefore, SizeAfter, Bytes))
                    continue;
                Why = "the picture of " + Page + " cannot be checked: it cannot be decoded here (" + A.Refusal +
                      "), and the tags and data it is read from would not stay as they are";
                return false;
            }
            Why = Page + ", which does not read now (" + A.Refusal + "), would read";
            return false;
        }
        // Only the form of what the page is read from changed: the reader is the judge.
        Pages.Decode(Before, Old[k], After, New[k]);
        const TPageDigest &X = Pages.Before(), &Y = Pages.After();
        if (!X.InOrder || !Y.InOrder) {
            Why = "the picture of " + Page +
                  " cannot be checked: its rows are not decoded in the order of its strips or tiles";
            return false;
        }
        if (!X.Failure.empty()) {
            Why = Changes + "it is read only in part (" + X.Failure +
                  "), and the tags and data it is read from would not stay as they are";
            return false;
        }
        if (const std::string D = Difference(X, Y); !D.empty()) {
            Why = Changes + D;
            return false;
        }
    }
    return true;
}

bool VLTiffPicturesKept(const uint8_t* Before, size_t BeforeSize, const uint8_t* After, size_t AfterSize,
                        std::string& Why) {
    TBytesView A(Before, BeforeSize), B(After, AfterSize);
    return VLTiffPicturesKept(A, B, Why);
}

}  // namespace velbrin
