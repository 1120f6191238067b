#include "imaging/metadata/tiff/tiffpicturecheck.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/core/vlmask.h"
#include "imaging/metadata/tiff/tiffdetect.h"
#include "imaging/metadata/tiff/tiffread.h"
#include "imaging/metadata/vlioparams.h"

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

size_t RowBytes(TVLBitmap& B) {
    return (size_t(std::max(B.GetWidth(), 0)) * size_t(std::max(B.GetBitCount(), 0)) + 7) / 8;
}

bool SameMask(TVLMask& A, TVLMask& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height() || A.BitsPerPixel() != B.BitsPerPixel() ||
        A.RowLen() != B.RowLen())
        return false;
    const size_t Bytes = size_t(A.RowLen()) * size_t(A.Height());
    return Bytes == 0 || (A.Bits() && B.Bits() && std::memcmp(A.Bits(), B.Bits(), Bytes) == 0);
}

// What differs between a page before the edit and after it, both decoded; empty when nothing does.
std::string Difference(TDecoded& A, TDecoded& B) {
    if (!B.Failure.empty()) return "it would not read (" + B.Failure + ")";
    TVLBitmap &X = A.Bitmap, &Y = B.Bitmap;
    if (X.GetWidth() != Y.GetWidth() || X.GetHeight() != Y.GetHeight())
        return "it would read as " + std::to_string(Y.GetWidth()) + " x " + std::to_string(Y.GetHeight()) +
               " pixels instead of " + std::to_string(X.GetWidth()) + " x " + std::to_string(X.GetHeight());
    if (X.GetPixelFormat() != Y.GetPixelFormat() || X.GetBitCount() != Y.GetBitCount())
        return "its pixels would read in another format";
    if (X.GetPaletteLen() != Y.GetPaletteLen()) return "its palette would change";
    for (int32_t i = 0; i < Y.GetPaletteLen(); ++i) {
        const TRGB P = X.GetPalette(i), Q = Y.GetPalette(i);
        if (P.r != Q.r || P.g != Q.g || P.b != Q.b) return "its palette would change";
    }
    const size_t Length = RowBytes(Y);
    for (int32_t Row = 0; Row < Y.GetHeight(); ++Row)
        if (std::memcmp(X.GetScanLine(Row), Y.GetScanLine(Row), Length) != 0)
            return "its pixels would change from row " + std::to_string(Row + 1) + " on";
    TVLMask *M = A.Alpha.get(), *N = B.Alpha.get();
    if ((M != nullptr) != (N != nullptr) || (M && !SameMask(*M, *N))) return "its transparency would change";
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
    // Two decoded pictures at a time, whatever the number of pages: each page before the edit and
    // after it are decoded at once, into bitmaps kept from one page to the next.
    TVLBitmap PictureBefore, PictureAfter;
    TSideThread Side;
    for (size_t k = 0; k < Old.size(); ++k) {
        // The picture left from the page before must not pass for this one, should the reader
        // leave a bitmap as it is: the first byte of the one after the edit no longer reads as
        // the one before it.
        if (PictureAfter.GetHeight() > 0 && RowBytes(PictureAfter) > 0) PictureAfter.GetScanLine(0)[0] ^= 0xFF;
        TDecoded A(PictureBefore), B(PictureAfter);
        Side.Start([&] { Decode(Before, Old[k], IntelBefore, A); });
        try {
            Decode(After, New[k], IntelAfter, B);
        } catch (...) {
            Side.Wait();  // the page before the edit is let go of only once its thread is done with it
            throw;
        }
        if (const std::exception_ptr Raised = Side.Wait()) std::rethrow_exception(Raised);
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
