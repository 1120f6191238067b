#include "imaging/metadata/tiff/tiffpicturecheck.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/core/vlmask.h"
#include "imaging/metadata/tiff/tiffdetect.h"
#include "imaging/metadata/tiff/tiffread.h"
#include "imaging/metadata/vlioparams.h"

namespace velbrin {

namespace {

// The bytes of a structure read as a one-page structure: the header's first directory and that
// directory's link to the next one replaced.
class TOnePageView : public plat::TStream {
public:
    TOnePageView(const uint8_t* Data, size_t Size, uint32_t Dir, uint64_t LinkAt, bool Intel)
        : FData(Data), FSize(int64_t(Size)), FLinkAt(int64_t(LinkAt)) {
        VLPutU32(FFirst, Dir, Intel);
    }
    int64_t Read(void* Buffer, int64_t Count) override {
        const int64_t n = std::clamp<int64_t>(FSize - FPos, 0, std::max<int64_t>(Count, 0));
        if (n <= 0) return 0;
        uint8_t* Out = static_cast<uint8_t*>(Buffer);
        std::memcpy(Out, FData + FPos, size_t(n));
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

    const uint8_t* FData;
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
bool LoadedAsTiff(const uint8_t* Data, size_t Size) {
    TBytesView View(Data, Size);
    return IsTIFFStream(View) && !IsDNGStream(View);
}

struct TPageDir {
    uint32_t At;
    uint64_t LinkAt;
};

// The page directories as the reader walks the chain: a directory without entries, one whose
// link lies past the end, a link back or out of the structure ends it.
std::vector<TPageDir> PageChain(const uint8_t* Data, size_t Size, bool& Intel) {
    std::vector<TPageDir> Pages;
    if (Size < 8 || !((Data[0] == 'I' && Data[1] == 'I') || (Data[0] == 'M' && Data[1] == 'M'))) return Pages;
    Intel = Data[0] == 'I';
    std::unordered_set<uint32_t> Seen;
    uint32_t Off = VLGetU32(Data + 4, Intel);
    while (Off != 0 && Seen.insert(Off).second) {
        if (uint64_t(Off) + 2 > Size) break;
        const uint16_t N = VLGetU16(Data + Off, Intel);
        const uint64_t LinkAt = uint64_t(Off) + 2 + 12 * uint64_t(N);
        if (N == 0 || LinkAt + 4 > Size) break;
        Pages.push_back({Off, LinkAt});
        const uint32_t Next = VLGetU32(Data + LinkAt, Intel);
        Off = Next < 8 || Next >= Size ? 0 : Next;
    }
    return Pages;
}

// One page as the reader decodes it; Failure holds the reason when it does not.
struct TDecoded {
    TVLBitmap Bitmap;
    std::unique_ptr<TVLMask> Alpha;
    std::string Failure;
};

void Decode(const uint8_t* Data, size_t Size, const TPageDir& Page, bool Intel, TDecoded& Out) {
    TOnePageView View(Data, Size, Page.At, Page.LinkAt, Intel);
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

bool SameMask(TVLMask* A, TVLMask* B) {
    if (!A || !B) return A == B;
    if (A->Width() != B->Width() || A->Height() != B->Height() || A->BitsPerPixel() != B->BitsPerPixel()) return false;
    const size_t Bytes = size_t(A->RowLen()) * size_t(A->Height());
    return Bytes == 0 || (A->Bits() && B->Bits() && std::memcmp(A->Bits(), B->Bits(), Bytes) == 0);
}

// What differs between two decoded pages; empty when nothing does.
std::string Difference(TDecoded& A, TDecoded& B) {
    if (!B.Failure.empty()) return "it would not read (" + B.Failure + ")";
    TVLBitmap &X = A.Bitmap, &Y = B.Bitmap;
    if (X.GetWidth() != Y.GetWidth() || X.GetHeight() != Y.GetHeight())
        return "it would read as " + std::to_string(Y.GetWidth()) + " x " + std::to_string(Y.GetHeight()) +
               " pixels instead of " + std::to_string(X.GetWidth()) + " x " + std::to_string(X.GetHeight());
    if (X.GetPixelFormat() != Y.GetPixelFormat() || X.GetBitCount() != Y.GetBitCount())
        return "its pixels would read in another format";
    if (X.GetPaletteLen() != Y.GetPaletteLen()) return "its palette would change";
    for (int32_t i = 0; i < X.GetPaletteLen(); ++i) {
        const TRGB P = X.GetPalette(i), Q = Y.GetPalette(i);
        if (P.r != Q.r || P.g != Q.g || P.b != Q.b) return "its palette would change";
    }
    const size_t RowBytes = (size_t(std::max(X.GetWidth(), 0)) * size_t(std::max(X.GetBitCount(), 0)) + 7) / 8;
    for (int32_t Row = 0; Row < X.GetHeight(); ++Row)
        if (std::memcmp(X.GetScanLine(Row), Y.GetScanLine(Row), RowBytes) != 0)
            return "its pixels would change from row " + std::to_string(Row + 1) + " on";
    if (!SameMask(A.Alpha.get(), B.Alpha.get())) return "its transparency would change";
    return {};
}

}  // namespace

bool VLTiffPicturesKept(const uint8_t* Before, size_t BeforeSize, const uint8_t* After, size_t AfterSize,
                        std::string& Why) {
    if (!LoadedAsTiff(Before, BeforeSize)) {
        // What the loader shows of it is not the TIFF reader's to decode, so no edit can be judged.
        Why =
            "the file is not loaded as a TIFF picture (its first page declares no width or height, or it is a "
            "camera raw file), so the picture it shows cannot be checked";
        return false;
    }
    if (!LoadedAsTiff(After, AfterSize)) {
        Why = "the file would no longer be loaded as a TIFF picture";
        return false;
    }
    bool IntelBefore = true, IntelAfter = true;
    const std::vector<TPageDir> Old = PageChain(Before, BeforeSize, IntelBefore);
    const std::vector<TPageDir> New = PageChain(After, AfterSize, IntelAfter);
    if (Old.size() != New.size()) {
        Why = "the file would read with " + std::to_string(New.size()) + " pages instead of " +
              std::to_string(Old.size());
        return false;
    }
    for (size_t k = 0; k < Old.size(); ++k) {
        TDecoded A, B;
        Decode(Before, BeforeSize, Old[k], IntelBefore, A);
        Decode(After, AfterSize, New[k], IntelAfter, B);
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

}  // namespace velbrin
