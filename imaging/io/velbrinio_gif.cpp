// The I/O component's GIF entry points: loading a frame of an animation composed onto a canvas,
// saving, inserting and replacing frames; the free GIF file routines, the optimiser of animations
// and the GIF row of the format list.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vlexceptionreason.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlmemory.h"
#include "imaging/core/vlmemstream.h"
#include "imaging/formats/gif/gifcomposer.h"
#include "imaging/formats/gif/gifedit.h"
#include "imaging/formats/gif/giffilter.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlfinishwork.h"
#include "imaging/io/vlgiffiles.h"
#include "imaging/io/vlpagewriters.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// A digest (XXH3) of the stream's bytes from Start to its end (the position is left anywhere): a
// composition kept from an earlier load goes on only for the same file. A stream in memory is
// hashed where it lies; any other is read through in chunks, to the same digest.
uint64_t StreamDigest(plat::TStream& Stream, int64_t Start) {
    const int64_t Size = Stream.Size();
    if (auto* InMemory = dynamic_cast<plat::TCustomMemoryStream*>(&Stream); InMemory && InMemory->Memory()) {
        if (Start < 0 || Start >= Size) return XXH3_64bits(nullptr, 0);
        return XXH3_64bits(static_cast<const char*>(InMemory->Memory()) + Start, size_t(Size - Start));
    }
    XXH3_state_t State;
    XXH3_64bits_reset(&State);
    Stream.SetPosition(Start);
    std::vector<char> Chunk(static_cast<size_t>(65536));
    for (;;) {
        const int64_t n = Stream.Read(Chunk.data(), int64_t(Chunk.size()));
        if (n <= 0) break;
        XXH3_64bits_update(&State, Chunk.data(), size_t(n));
    }
    return XXH3_64bits_digest(&State);
}

// A file read at once into a block of its size (no regrowth and copying as it fills) that comes
// zeroed from the system, so that the read is the first pass over it; served as a read-only stream.
class TFileInMemory {
public:
    explicit TFileInMemory(const std::string& FileName) {
        plat::TFileStream File(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
        const int64_t Size = std::max<int64_t>(File.Size(), 0);
        if (Size > 0) {
            FBlock = VLSystemAlloc(Size);
            if (!FBlock) throw plat::EOutOfMemory("Out of memory");
            VLPopulatePages(FBlock, Size);  // the read writes it whole
            File.ReadBuffer(FBlock, Size);
        }
        FStream = std::make_unique<TVLMemStream>(FBlock, Size);
    }
    ~TFileInMemory() { VLSystemFree(FBlock); }
    TFileInMemory(const TFileInMemory&) = delete;
    TFileInMemory& operator=(const TFileInMemory&) = delete;
    plat::TStream& Stream() { return *FStream; }

private:
    void* FBlock = nullptr;
    std::unique_ptr<TVLMemStream> FStream;
};

// Work can take Source's storage in place of a copy of it: Source in memory, and a copy of it in
// Work would be put in memory too (an empty bitmap's storage is still a file, chosen by size at its
// first allocation), by the same allocator.
bool CanTakeOver(TVLBitmap& Work, TVLBitmap& Source) {
    return Work.Location() != vlTBitmap && Source.Location() == vlMemory && !Work.MemoryEncapsulated() &&
           !Source.MemoryEncapsulated() && Work.MemoryAllocator == Source.MemoryAllocator &&
           int64_t(Source.GetRowLen()) * Source.GetHeight() < Work.MinFileSize;
}

bool ProbeGIFSignature(plat::TStream& Stream) {
    uint8_t Head[3];
    return Stream.Read(Head, 3) == 3 && std::memcmp(Head, "GIF", 3) == 0;
}

// A file of fewer bytes than a GIF's header and screen descriptor is still a GIF by its whole
// signature and version, cut short: read as one, it is refused for what it lacks.
bool ProbeGIFVersion(plat::TStream& Stream) {
    uint8_t Head[6];
    return Stream.Read(Head, 6) == 6 && (std::memcmp(Head, "GIF87a", 6) == 0 || std::memcmp(Head, "GIF89a", 6) == 0);
}

}  // namespace

// --- loading ---------------------------------------------------------------------------------------

int32_t TVelbrinIO::SyncLoadFromStreamGIF(plat::TStream& Stream) {
    int32_t Frames = 0;
    TVLLoadRule Rule;
    Rule.FileType = VLFileTypeGIF;
    Rule.NoBitmapAborts = true;
    Rule.AdjustDPI = false;  // every frame read is checked, the square pixels come last
    Rule.ViewResolution = TVLViewResolution::Never;
    Rule.DropAlpha = false;  // dropped by the codec below, once a canvas lent to it is taken back
    RunLoad(Rule, nullptr, &Stream,
            [this, &Frames](plat::TStream& Stream, TVLBitmap& Work, TIOParamsVals&, TProgressRec& Progress,
                            std::unique_ptr<TVLMask>&) {
                const int64_t Start = Stream.Position();
                const int32_t Requested = FParams->GIF_ImageIndex;
                // Frame 0 reports its own progress; later requests report once per frame.
                TProgressRec FrameProgress;
                FrameProgress.AbortFlag = &AbortRequested;
                if (Requested == 0) FrameProgress = Progress;

                // Frames are drawn one after the other onto the canvas kept from the last load of the
                // same file; a frame before the one it shows starts again from frame 0.
                if (!FGIFComposer) FGIFComposer = std::make_unique<TGIFComposer>();
                TGIFComposer& Composer = *FGIFComposer;
                const uint64_t Digest = StreamDigest(Stream, Start);
                if (Digest != FGIFComposedFile || Composer.Composed() > Requested + 1) Composer.Reset();
                FGIFComposedFile = Digest;
                // The canvas the last load lent to the working bitmap (as its picture) comes back
                // when the bitmap still holds it untouched; otherwise the frames are composed again
                // from frame 0. Then the working bitmap's alpha channel goes, as in every load.
                // Only an empty working bitmap (a component's first load) is lent the canvas: a copy
                // into it would first touch fresh memory, while one that holds a picture has its
                // memory at hand and is copied into (no digests of the canvas while it is played).
                const bool LendToWork = Work.IsEmpty() && !Composer.Lent();
                bool Reclaimed = false;
                if (Composer.Lent()) {
                    Reclaimed = Composer.Reclaim(Work);
                    if (!Reclaimed) Composer.Reset();
                }
                if (Work.GetHasAlphaChannel()) Work.RemoveAlphaChannel(false, 0);
                // The frame already on the canvas is read again for its fields but not drawn again.
                const int32_t First = std::max(0, Composer.Composed() - 1);

                std::unique_ptr<TVLBitmap> Single;  // the frame of a file of one frame
                TVLPixelFormat Format = vlnull;     // the pixel format of the last frame read
                bool Shown = false;                 // a frame was read (and composed) completely
                for (int32_t i = First;; ++i) {
                    // The frame's indexes are drawn straight onto the canvas: no bitmap nor mask
                    // of the frame is made unless it is shown alone. The frame already on the
                    // canvas (a later frame shown next) is read for its fields only.
                    const bool OnCanvas = i < Composer.Composed() && Requested > 0;
                    TGIFFrameIndexes Frame;
                    TVLBitmap Unused;
                    Stream.SetPosition(Start);
                    FParams->SetImageIndex(i);
                    FParams->GIF_Comments.Clear();  // every read gathers the file's comments again
                    std::unique_ptr<TVLMask> Mask;
                    ReadGIFStream(Stream, Unused, Frames, *FParams, FrameProgress, OnCanvas, Mask, false, &Frame);
                    if (AbortRequested) {  // the working bitmap keeps the last frame completed
                        Progress.Abort(FrameProgress.AbortReason);
                        break;
                    }
                    CheckDPI();

                    if (OnCanvas || (Frames > 1 && Frame.Indexes && Frame.Width > 0 && Frame.Height > 0)) {
                        if (i >= Composer.Composed() && !Composer.Compose(Frame, *FParams, Stream.Size() - Start)) {
                            // The logical screen is declared, not coded: one the file could not
                            // honestly describe is refused before a canvas of its size is made.
                            const int32_t W = std::max(FParams->GIF_WinWidth, Frame.Width);
                            const int32_t H = std::max(FParams->GIF_WinHeight, Frame.Height);
                            FrameProgress.Abort("declared screen " + std::to_string(W) + " x " + std::to_string(H) +
                                                " exceeds what the file can describe");
                            break;
                        }
                        FParams->GIF_Action = ioGIF_DrawBackground;
                        FParams->GIF_XPos = 0;
                        FParams->GIF_YPos = 0;
                        Single.reset();
                        Format = GIFIndexesFormat(Frame, FParams->IsNativePixelFormat);
                    } else {
                        Single = std::make_unique<TVLBitmap>();
                        GIFIndexesToBitmap(Frame, FParams->IsNativePixelFormat, *Single, Mask, false);
                        if (Mask) Single->GetAlphaChannel()->CopyFromTVLMask(Mask.get());
                        Format = Single->PixelFormat();
                    }
                    Shown = Frames > 0;
                    if (Requested > 0 && Progress.ProgressEvent && Frames > 0)
                        Progress.ProgressEvent(this, int32_t(std::nearbyint(double(i) * 100.0 / Frames)));
                    if (i + 1 >= Frames || i >= Requested) break;
                }
                TVLBitmap* Result = Single ? Single.get() : Composer.Canvas();
                if (Shown && Result && !Result->IsEmpty()) {
                    if (Single && CanTakeOver(Work, *Single)) {
                        Single->SwitchTo(Work);       // the frame read is the result: no copy of it
                        Work.ForceReallocate = true;  // as after a copy
                    } else if (!Single && LendToWork && Result->PixelFormat() == Format && CanTakeOver(Work, *Result)) {
                        // The canvas is the result: lent rather than copied, taken back by the next
                        // frame's load.
                        Composer.Lend(Work);
                        Work.ForceReallocate = true;
                    } else {
                        Work.Assign(Result);
                    }
                    GIFCanvasToFrameFormat(Work, Format);
                } else if (Reclaimed) {
                    // Nothing composed: the working bitmap gets back the picture it held, without
                    // its alpha channel as after any load that fails.
                    Composer.Lend(Work);
                    Work.ForceReallocate = true;
                    if (Work.GetHasAlphaChannel()) Work.RemoveAlphaChannel(false, 0);
                }
                if (AbortRequested) {
                    Composer.Reset();
                    if (Progress.AbortReason.empty()) Progress.AbortReason = FrameProgress.AbortReason;
                }
                FParams->SetImageIndex(Requested);
                if (Frames == 0) Progress.Abort("no frame in the file");
                if (AutoAdjustDPI()) AdjustDPI();
                SetReBackground(
                    TRGB2TColor(FParams->GIF_FlagTranspColor ? FParams->GIF_TranspColor : FParams->GIF_Background));
            });
    return Frames;
}

int64_t TVelbrinIO::GIFFramesDrawn() const { return FGIFComposer ? FGIFComposer->FramesDrawn() : 0; }

int32_t TVelbrinIO::LoadFromFileGIF(const std::string& FileName) {
    if (HandOff(&TVelbrinIO::LoadFromFileGIF, FileName)) return -1;
    // The frames are read from the start of the file once per frame: a copy in memory serves them.
    TFileInMemory File(FileName);
    const int32_t Frames = SyncLoadFromStreamGIF(File.Stream());
    FParams->FileName = FileName;
    return Frames;
}

int32_t TVelbrinIO::LoadFromStreamGIF(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::LoadFromStreamGIF, Stream)) return -1;
    return SyncLoadFromStreamGIF(Stream);
}

// --- saving and frame editing ------------------------------------------------------------------------

void TVelbrinIO::SaveToFileGIF(const std::string& FileName) {
    if (HandOff(&TVelbrinIO::SaveToFileGIF, FileName)) return;
    RunSave(TVLSaveRule{TVLSaveConversion::None, false}, &FileName, nullptr,
            [](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
                WriteGIFStream(S, B, P, Pr);
            });
}

void TVelbrinIO::SaveToStreamGIF(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::SaveToStreamGIF, Stream)) return;
    RunSave(TVLSaveRule{TVLSaveConversion::None, false}, nullptr, &Stream,
            [](plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
                WriteGIFStream(S, B, P, Pr);
            });
}

int32_t TVelbrinIO::InsertToFileGIF(const std::string& FileName) {
    if (HandOff(&TVelbrinIO::InsertToFileGIF, FileName)) return -1;
    ForgetAbortReason();
    TProgressRec Progress;
    AbortRequested = false;
    Progress.AbortFlag = &AbortRequested;
    if (!MakeConsistentBitmap({})) {
        DoFinishWork();
        return 0;
    }
    Progress.ProgressEvent = InternalProgress;
    Progress.Sender = this;
    int32_t Frames = 0;
    VLFinishingWork(*this, TVLFinishRule{.Progress = &Progress}, [&] {
        TVLBitmap& Work = *GetVLBitmap();
        TIOParamsVals& P = *FParams;
        P.GIF_WinWidth = std::max(P.GIF_WinWidth, Work.GetWidth() + P.GIF_XPos);
        P.GIF_WinHeight = std::max(P.GIF_WinHeight, Work.GetHeight() + P.GIF_YPos);
        Frames = _InsertGIFIm(FileName, Work, P, Progress);
        if (!AbortRequested) _GIFMakeAnimate(FileName, 0, P.GIF_WinWidth, P.GIF_WinHeight);
    });
    return Frames;
}

int32_t TVelbrinIO::ReplaceFileGIF(const std::string& FileName) {
    DeleteGIFIm(FileName, FParams->GIF_ImageIndex);
    return InsertToFileGIF(FileName);
}

// --- free routines -------------------------------------------------------------------------------------

int32_t DeleteGIFIm(const std::string& FileName, int32_t Index) { return _DeleteGIFIm(FileName, Index, true); }

int32_t EnumGIFIm(const std::string& FileName) {
    try {
        return _CountGIFIm(FileName);
    } catch (...) {
        return 0;
    }
}

bool CheckAniGIF(const std::string& FileName) {
    try {
        return _CheckGIFAnimate(FileName);
    } catch (...) {
        return false;
    }
}

// --- optimising animations ---------------------------------------------------------------------------

namespace {

// The rectangle (inclusive corners) of the pixels of Frame that differ from Before over the size
// both share; false when there is none or when a pixel opaque before turned transparent (the frame
// must then be kept whole).
bool ChangeRect(TVLBitmap& Before, TVLBitmap& Frame, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
    const int32_t W = std::min(Before.GetWidth(), Frame.GetWidth());
    const int32_t H = std::min(Before.GetHeight(), Frame.GetHeight());
    TVLBitmap* AlphaBefore = Before.GetHasAlphaChannel() ? Before.GetAlphaChannel() : nullptr;
    TVLBitmap* AlphaNow = Frame.GetHasAlphaChannel() ? Frame.GetAlphaChannel() : nullptr;
    x1 = y1 = INT32_MAX;
    x2 = y2 = -1;
    std::vector<TRGB> RowBefore, RowNow;
    for (int32_t y = 0; y < H; ++y) {
        GIFFrameRowColors(Before, y, RowBefore);
        GIFFrameRowColors(Frame, y, RowNow);
        const uint8_t* ABefore = AlphaBefore ? AlphaBefore->GetScanLine(y) : nullptr;
        const uint8_t* ANow = AlphaNow ? AlphaNow->GetScanLine(y) : nullptr;
        for (int32_t x = 0; x < W; ++x) {
            const uint8_t aNow = ANow ? ANow[x] : 255, aBefore = ABefore ? ABefore[x] : 255;
            if (aNow == 0 && aBefore == 255) return false;
            if (!(RowBefore[size_t(x)] == RowNow[size_t(x)])) {
                x1 = std::min(x1, x);
                y1 = std::min(y1, y);
                x2 = std::max(x2, x);
                y2 = std::max(y2, y);
            }
        }
    }
    return x2 >= 0;
}

// Bitmap becomes its inclusive rectangle (x1, y1)-(x2, y2), palette and alpha kept.
void CropBitmap(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int32_t W = x2 - x1 + 1, H = y2 - y1 + 1;
    TVLBitmap Part;
    Part.Allocate(W, H, Bitmap.PixelFormat());
    for (int32_t i = 0; i < Part.GetPaletteLen(); ++i) Part.SetPalette(i, Bitmap.GetPalette(i));
    Bitmap.CopyRectTo(Part, x1, y1, 0, 0, W, H);
    if (Bitmap.GetHasAlphaChannel()) Bitmap.GetAlphaChannel()->CopyRectTo(*Part.GetAlphaChannel(), x1, y1, 0, 0, W, H);
    Bitmap.Assign(&Part);
}

}  // namespace

bool VLOptimizeGIF(const std::string& InFile, const std::string& OutFile) {
    // One loader reads the frames in order, so that each is composed once; every frame is kept
    // in a component of its own for writing.
    std::vector<std::unique_ptr<TVelbrinIO>> Frames;
    TVelbrinIO Loader(nullptr);
    int32_t Count = 1;
    for (int32_t i = 0; i < Count; ++i) {
        Loader.Params().SetImageIndex(i);
        Loader.LoadFromFileGIF(InFile);
        if (Loader.AbortRequested) return false;
        if (i == 0) Count = Loader.Params().GIF_ImageCount;
        auto IO = std::make_unique<TVelbrinIO>(nullptr);
        IO->Params().Assign(Loader.Params());
        IO->GetVLBitmap()->Assign(Loader.GetVLBitmap());
        Frames.push_back(std::move(IO));
    }
    const size_t n = Frames.size();
    if (n == 0) return false;

    // The action each frame is found to need, and the rectangles, from the frames as loaded.
    struct TCrop {
        bool Crop = false;
        int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        int32_t PrevWidth = 0, PrevHeight = 0;
    };
    std::vector<TVLGIFAction> Action(n, ioGIF_DrawBackground);
    std::vector<TCrop> Crops(n);
    Action[0] = ioGIF_DontRemove;
    for (size_t k = 1; k < n; ++k) {
        TVLBitmap& Before = *Frames[k - 1]->GetVLBitmap();
        TVLBitmap& Now = *Frames[k]->GetVLBitmap();
        TCrop& C = Crops[k];
        if (ChangeRect(Before, Now, C.x1, C.y1, C.x2, C.y2) && C.x2 > 0 && C.y2 > 0) {
            C.Crop = true;
            C.PrevWidth = Before.GetWidth();
            C.PrevHeight = Before.GetHeight();
            Action[k] = ioGIF_DontRemove;
        }
    }
    for (size_t k = 1; k < n; ++k) {
        const TCrop& C = Crops[k];
        if (!C.Crop) continue;
        CropBitmap(*Frames[k]->GetVLBitmap(), C.x1, C.y1, C.x2, C.y2);
        TIOParamsVals& P = Frames[k]->Params();
        P.GIF_XPos = C.x1;
        P.GIF_YPos = C.y1;
        P.GIF_WinWidth = C.PrevWidth;
        P.GIF_WinHeight = C.PrevHeight;
    }
    for (size_t k = 0; k < n; ++k) Frames[k]->Params().GIF_Action = k + 1 < n ? Action[k + 1] : Action[k];

    for (size_t k = 0; k < n; ++k) {
        TVelbrinIO& IO = *Frames[k];
        if (k == 0) {
            IO.SaveToFileGIF(OutFile);
        } else {
            IO.Params().SetImageIndex(int32_t(k));
            IO.InsertToFileGIF(OutFile);
        }
        if (IO.AbortRequested) return false;
        Frames[k].reset();
    }
    return true;
}

// --- the format's row ----------------------------------------------------------------------------------

namespace {

// Every frame as shown in turn: a frame of an animation is composed onto the screen the frames
// before it left, and stored as the whole screen.
TVLFrameReader GIFFrameReader(plat::TStream& Stream) {
    const int64_t Start = Stream.Position();
    auto Composer = std::make_shared<TGIFComposer>();
    return [Start, Composer](plat::TStream& S, int32_t, TVLBitmap& Bitmap, TIOParamsVals& P, TProgressRec& Pr,
                             int32_t& Count) {
        std::unique_ptr<TVLMask> Mask;
        TGIFFrameIndexes Frame;
        TVLBitmap Unused;
        P.GIF_Comments.Clear();
        ReadGIFStream(S, Unused, Count, P, Pr, false, Mask, false, &Frame);
        if (Pr.Aborted()) return;
        if (Count <= 1 || !Frame.Indexes || Frame.Width == 0 || Frame.Height == 0) {
            // A single frame is stored as read.
            GIFIndexesToBitmap(Frame, P.IsNativePixelFormat, Bitmap, Mask, false);
            if (Mask) Bitmap.GetAlphaChannel()->CopyFromTVLMask(Mask.get());
            return;
        }
        const TVLPixelFormat Format = GIFIndexesFormat(Frame, P.IsNativePixelFormat);
        if (!Composer->Compose(Frame, P, S.Size() - Start)) {
            Pr.Abort("the declared screen exceeds what the file can describe");
            return;
        }
        // Every stored frame describes the whole screen.
        P.GIF_Action = ioGIF_DrawBackground;
        P.GIF_XPos = 0;
        P.GIF_YPos = 0;
        Bitmap.Assign(Composer->Canvas());
        GIFCanvasToFrameFormat(Bitmap, Format);
    };
}

// The first image starts the file; every later one is inserted as a frame.
class TGIFPageWriter : public TVLBuiltApartPageWriter {
public:
    using TVLBuiltApartPageWriter::TVLBuiltApartPageWriter;
    void AddPage(TVLBitmap& Bitmap, TIOParamsVals& Params, int32_t Index, TProgressRec& Progress) override {
        Params.SetImageIndex(Index);
        if (Index == 0)
            WriteGIFStream(Data(), Bitmap, Params, Progress);
        else if (_InsertGIFImStream(Data(), Bitmap, Params, Progress) == 0)
            Progress.Abort("frame " + std::to_string(Index) + " could not be added");
    }
};

}  // namespace

TVLFormatDescriptor VLGIFFormat() {
    TVLFormatDescriptor d = VLFormatRow(VLFileTypeGIF, "CompuServe Bitmap", "GIF", true, true, {ppGIF}, "gif",
                                        {{20, 14, &ProbeGIFSignature}, {20, 6, &ProbeGIFVersion}});
    d.MultiFrame = true;
    d.CountFrames = &EnumGIFIm;
    d.Frames.Reader = &GIFFrameReader;
    d.Frames.Writer = [](plat::TStream& Stream, TIOParamsVals&, std::atomic<bool>*) -> std::unique_ptr<TVLPageWriter> {
        return std::make_unique<TGIFPageWriter>(Stream);
    };
    d.Frames.FinishFile = [](const std::string& FileName) { _GIFMakeAnimate(FileName, 0, 0, 0); };
    d.Frames.FrameDelay = [](const TIOParamsVals& P) { return P.GIF_DelayTime * 10; };  // hundredths to ms
    d.Frames.FrameBackground = [](const TIOParamsVals& P) { return P.GIF_Background; };
    d.Frames.Preview = TVLFramePreview::WhenSeveral;
    d.SaveDialogFilters = {{"CompuServe Bitmap (GIF)", "*.gif"}};
    d.SaveDialogRank = 20;
    VLSetEntryPoints<&TVelbrinIO::LoadFromFileGIF, &TVelbrinIO::LoadFromStreamGIF, &TVelbrinIO::SaveToFileGIF,
                     &TVelbrinIO::SaveToStreamGIF>(d.EntryPoints);
    d.EntryPoints.ReadParams = [](TVelbrinIO& IO, TVLBitmap& Bitmap, plat::TStream& Stream, TProgressRec& Progress) {
        int32_t Frames = 0;
        std::unique_ptr<TVLMask> Mask;
        ReadGIFStream(Stream, Bitmap, Frames, IO.Params(), Progress, /*Preview=*/true, Mask, /*NoMask=*/true);
    };
    return d;
}

}  // namespace velbrin
