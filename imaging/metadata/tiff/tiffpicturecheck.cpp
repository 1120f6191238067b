#include "imaging/metadata/tiff/tiffpicturecheck.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_set>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/core/vlmask.h"
#include "imaging/metadata/tiff/tiffdetect.h"
#include "imaging/metadata/tiff/tiffread.h"
#include "imaging/metadata/vlioparams.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace velbrin {

namespace {

// All Count bytes of Stream at At into Out; false when fewer are there.
bool ReadAt(plat::TStream& Stream, int64_t At, void* Out, int64_t Count) {
    return Stream.Seek(At, plat::soBeginning) == At && Stream.Read(Out, Count) == Count;
}

// The bytes of a structure read as a one-page structure: the header's first directory and that
// directory's link to the next one replaced.
class TOnePageView : public plat::TStream {
public:
    TOnePageView(plat::TStream& Source, uint32_t Dir, uint64_t LinkAt, bool Intel)
        : FSource(Source), FSize(Source.Size()), FLinkAt(int64_t(LinkAt)) {
        VLPutU32(FFirst, Dir, Intel);
    }
    int64_t Read(void* Buffer, int64_t Count) override {
        const int64_t Want = std::clamp<int64_t>(FSize - FPos, 0, std::max<int64_t>(Count, 0));
        if (Want <= 0 || FSource.Seek(FPos, plat::soBeginning) != FPos) return 0;
        const int64_t n = std::max<int64_t>(FSource.Read(Buffer, Want), 0);
        uint8_t* Out = static_cast<uint8_t*>(Buffer);
        Overlay(Out, n, 4, FFirst);
        static constexpr uint8_t kNoLink[4] = {0, 0, 0, 0};
        Overlay(Out, n, FLinkAt, kNoLink);
        FPos += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override {
        const int64_t From = Origin == plat::soBeginning ? 0 : Origin == plat::soCurrent ? FPos : FSize;
        FPos = std::max<int64_t>(0, From + Offset);
        return FPos;
    }
    int64_t Size() override { return FSize; }

private:
    // Replaces the bytes of Out (n bytes read at FPos) that lie over the 4 at At.
    void Overlay(uint8_t* Out, int64_t n, int64_t At, const uint8_t* With) const {
        for (int64_t k = 0; k < 4; ++k)
            if (At + k >= FPos && At + k < FPos + n) Out[At + k - FPos] = With[k];
    }

    plat::TStream& FSource;
    int64_t FSize;
    int64_t FPos = 0;
    int64_t FLinkAt;
    uint8_t FFirst[4] = {};
};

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

struct TPageDir {
    uint32_t At;
    uint64_t LinkAt;
};

// The page directories as the reader walks the chain: a directory without entries, one whose
// link lies past the end, a link back or out of the structure ends it.
std::vector<TPageDir> PageChain(plat::TStream& Stream, bool& Intel) {
    std::vector<TPageDir> Pages;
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
        const uint64_t LinkAt = uint64_t(Off) + 2 + 12 * uint64_t(N);
        if (N == 0 || int64_t(LinkAt) + 4 > Size || !ReadAt(Stream, int64_t(LinkAt), Link, 4)) break;
        Pages.push_back({Off, LinkAt});
        const uint32_t Next = VLGetU32(Link, Intel);
        Off = Next < 8 || int64_t(Next) >= Size ? 0 : Next;
    }
    return Pages;
}

// One page as the reader decodes it, into a bitmap kept from one page to the next (a picture of
// the same size and format is decoded into the same memory); Failure holds the reason when it
// does not decode.
struct TDecoded {
    explicit TDecoded(TVLBitmap& Picture) : Bitmap(Picture) {}
    TVLBitmap& Bitmap;
    std::unique_ptr<TVLMask> Alpha;
    std::string Failure;
};

void Decode(plat::TStream& Stream, const TPageDir& Page, bool Intel, TDecoded& Out) {
    // The reader clears the rows it decodes into, not the palette entries past a page's colour map.
    if (Out.Bitmap.GetPixelFormat() == vl8p)
        for (int32_t i = 0; i < Out.Bitmap.GetPaletteLen(); ++i) Out.Bitmap.SetPalette(i, TRGB{0, 0, 0});
    TOnePageView View(Stream, Page.At, Page.LinkAt, Intel);
    TIOParamsVals Params(nullptr);
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    int32_t Pages = 0;
    try {
        TIFFReadStream(&Out.Bitmap, View, Pages, &Params, Progress, /*Preview=*/false, Out.Alpha,
                       /*TranslateBase=*/false, /*IgnoreAlpha=*/false, /*IsExifThumb=*/false);
        if (Abort.load()) Out.Failure = Progress.AbortReason.empty() ? "the data are damaged" : Progress.AbortReason;
    } catch (const std::exception& E) {
        Out.Failure = E.what();
    }
}

uint64_t Digest(const void* Data, size_t Size) { return XXH3_64bits(Data, Size); }

// What a decoded page shows, kept while the page after the edit is decoded: its layout, palette,
// transparency, and a digest of each of its rows (the picture itself is let go).
struct TPageDigest {
    std::string Failure;
    int32_t Width = 0, Height = 0, BitCount = 0;
    int PixelFormat = 0;
    std::vector<TRGB> Palette;
    std::vector<uint64_t> Rows;
    bool HasAlpha = false;
    int32_t AlphaWidth = 0, AlphaHeight = 0, AlphaBits = 0;
    uint64_t AlphaDigest = 0;
};

size_t RowBytes(TVLBitmap& B) {
    return (size_t(std::max(B.GetWidth(), 0)) * size_t(std::max(B.GetBitCount(), 0)) + 7) / 8;
}

uint64_t MaskDigest(TVLMask& M) {
    const size_t Bytes = size_t(M.RowLen()) * size_t(M.Height());
    return Bytes == 0 || !M.Bits() ? 0 : Digest(M.Bits(), Bytes);
}

TPageDigest DigestOf(TDecoded& D) {
    TPageDigest P;
    P.Failure = D.Failure;
    if (!P.Failure.empty()) return P;
    TVLBitmap& B = D.Bitmap;
    P.Width = B.GetWidth();
    P.Height = B.GetHeight();
    P.BitCount = B.GetBitCount();
    P.PixelFormat = int(B.GetPixelFormat());
    for (int32_t i = 0; i < B.GetPaletteLen(); ++i) P.Palette.push_back(B.GetPalette(i));
    const size_t Length = RowBytes(B);
    P.Rows.reserve(size_t(std::max(P.Height, 0)));
    for (int32_t Row = 0; Row < P.Height; ++Row) P.Rows.push_back(Digest(B.GetScanLine(Row), Length));
    if (TVLMask* A = D.Alpha.get()) {
        P.HasAlpha = true;
        P.AlphaWidth = A->Width();
        P.AlphaHeight = A->Height();
        P.AlphaBits = A->BitsPerPixel();
        P.AlphaDigest = MaskDigest(*A);
    }
    return P;
}

// What differs between a page before the edit (its digest) and after it (decoded); empty when
// nothing does.
std::string Difference(const TPageDigest& A, TDecoded& B) {
    if (!B.Failure.empty()) return "it would not read (" + B.Failure + ")";
    TVLBitmap& Y = B.Bitmap;
    if (A.Width != Y.GetWidth() || A.Height != Y.GetHeight())
        return "it would read as " + std::to_string(Y.GetWidth()) + " x " + std::to_string(Y.GetHeight()) +
               " pixels instead of " + std::to_string(A.Width) + " x " + std::to_string(A.Height);
    if (A.PixelFormat != int(Y.GetPixelFormat()) || A.BitCount != Y.GetBitCount())
        return "its pixels would read in another format";
    if (int32_t(A.Palette.size()) != Y.GetPaletteLen()) return "its palette would change";
    for (int32_t i = 0; i < Y.GetPaletteLen(); ++i) {
        const TRGB P = A.Palette[size_t(i)], Q = Y.GetPalette(i);
        if (P.r != Q.r || P.g != Q.g || P.b != Q.b) return "its palette would change";
    }
    const size_t Length = RowBytes(Y);
    for (int32_t Row = 0; Row < A.Height; ++Row)
        if (Digest(Y.GetScanLine(Row), Length) != A.Rows[size_t(Row)])
            return "its pixels would change from row " + std::to_string(Row + 1) + " on";
    TVLMask* M = B.Alpha.get();
    if (A.HasAlpha != (M != nullptr) || (M && (A.AlphaWidth != M->Width() || A.AlphaHeight != M->Height() ||
                                               A.AlphaBits != M->BitsPerPixel() || A.AlphaDigest != MaskDigest(*M))))
        return "its transparency would change";
    return {};
}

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
    const std::vector<TPageDir> Old = PageChain(Before, IntelBefore);
    const std::vector<TPageDir> New = PageChain(After, IntelAfter);
    if (Old.size() != New.size()) {
        Why = "the file would read with " + std::to_string(New.size()) + " pages instead of " +
              std::to_string(Old.size());
        return false;
    }
    // One decoded picture at a time: the page before the edit is kept as its digest while the
    // page after it is decoded into the same bitmap.
    TVLBitmap Picture;
    for (size_t k = 0; k < Old.size(); ++k) {
        TPageDigest A;
        {
            TDecoded Page(Picture);
            Decode(Before, Old[k], IntelBefore, Page);
            A = DigestOf(Page);
        }
        // The picture left in the bitmap must not pass for the page after the edit, should the
        // reader leave it as it is: its first byte no longer reads as before.
        if (A.Failure.empty() && A.Height > 0 && RowBytes(Picture) > 0) Picture.GetScanLine(0)[0] ^= 0xFF;
        TDecoded B(Picture);
        Decode(After, New[k], IntelAfter, B);
        // A page the reader cannot decode shows nothing, before and after.
        if (!A.Failure.empty() && !B.Failure.empty()) continue;
        if (!A.Failure.empty()) {
            Why = "page " + std::to_string(k + 1) + ", which does not read now (" + A.Failure + "), would read";
            return false;
        }
        if (const std::string D = Difference(A, B); !D.empty()) {
            Why = "the picture of page " + std::to_string(k + 1) + " would change: " + D;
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
