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
// palette, a digest (128 bits) of each of its rows and of each row of its alpha channel. The page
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

    void Decode(plat::TStream& Stream, const TPageDir& Page, bool Intel) {
        Failure.clear();
        InOrder = true;
        Width = BitCount = 0;
        Format = vlnull;
        Palette.clear();
        RowDigests.clear();
        HasAlpha = false;
        AlphaWidth = 0;
        AlphaDigests.clear();
        // The reader sets the rows it decodes into, not the palette entries past a page's colour map.
        if (FBand.GetPixelFormat() == vl8p)
            for (int32_t i = 0; i < FBand.GetPaletteLen(); ++i) FBand.SetPalette(i, TRGB{0, 0, 0});
        // A page without an alpha channel gets none.
        std::unique_ptr<TVLMask> Alpha;
        TOnePageView View(Stream, Page.At, Page.LinkAt, Intel);
        TIOParamsVals Params(nullptr);
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        try {
            InOrder = TIFFReadStreamInBands(FBand, View, Params, Progress, Alpha, *this);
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
    // Each page before the edit and after it are decoded at once, each a band of rows at a time
    // into its own band kept from one page to the next: two bands and the rows' digests are held,
    // whatever the size and number of the pages.
    const XXH64_hash_t Seed = DigestSeed();
    TPageDigest A(Seed), B(Seed);
    TSideThread Side;
    for (size_t k = 0; k < Old.size(); ++k) {
        Side.Start([&] { A.Decode(Before, Old[k], IntelBefore); });
        try {
            B.Decode(After, New[k], IntelAfter);
        } catch (...) {
            Side.Wait();  // the page before the edit is let go of only once its thread is done with it
            throw;
        }
        if (const std::exception_ptr Raised = Side.Wait()) std::rethrow_exception(Raised);
        if (!A.InOrder || !B.InOrder) {
            Why = "the picture of page " + std::to_string(k + 1) +
                  " cannot be checked: its rows are not decoded in the order of its strips or tiles";
            return false;
        }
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
