// The multi-image view's loading: pictures read on demand, synchronously on the main thread (the
// selected image, frames of multi-frame files, ID handlers) or by the loader thread, which keeps at
// most ThreadPoolSize asynchronous loads running, each on an I/O component of its own. A load is
// bound to its record's key: its result lands in that record wherever it has moved, or nowhere
// once it is gone. Results reach the records on the main thread, so the bitmap-change listeners
// never run on an I/O thread.
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "imaging/core/vlgeometry.h"
#include "imaging/core/vlresample.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatdescriptor.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/mview/velbrinmio.h"
#include "imaging/mview/velbrinmview.h"
#include "imaging/mview/vlmviewloader.h"
#include "platform/rtl/streams.h"
#include "platform/ui/paintcanvas.h"

namespace velbrin {

namespace {

constexpr uint32_t kLoaderRoundMs = 50;
constexpr int32_t kCancelWaitRounds = 10, kCancelWaitMs = 100;
// EXIF thumbnails are asked for only for cells up to this size.
constexpr int32_t kExifThumbnailMaxCell = 200;
// How far a thumbnail's width-to-height ratio may stray from the picture's, as a share of it.
constexpr double kShapeTolerance = 0.03;

// The picture reduced to its thumbnail size, or nullptr when Bitmap is already that size.
std::unique_ptr<TVLBitmap> ReduceToThumb(TVLBitmap& Bitmap, const TVLLoadSettings& S) {
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    if (!S.ResamplingOnMinor && w <= S.ThumbWidth && h <= S.ThumbHeight) return nullptr;
    int32_t fw = S.ThumbWidth, fh = S.ThumbHeight;
    if (w > 0 && h > 0) VLFitResample(w, h, S.ThumbWidth, S.ThumbHeight, fw, fh);
    fw = std::max(fw, 1);
    fh = std::max(fh, 1);
    if (fw == w && fh == h) return nullptr;
    auto target = std::make_unique<TVLBitmap>(fw, fh, vl24RGB);
    const TVLPixelFormat pf = Bitmap.GetPixelFormat();
    if (pf == vl1g)
        _SubResample1bitFilteredEx(Bitmap, 0, 0, w - 1, h - 1, *target);
    else if (pf == vl24RGB && S.Filter != rfNone)
        _ResampleEx(Bitmap, *target, S.Filter);
    else {
        if (pf != vl24RGB) target->Allocate(fw, fh, pf);
        _VLBmpStretchEx(Bitmap, *target);
    }
    if (Bitmap.GetHasAlphaChannel()) {
        TVLBitmap* sa = Bitmap.GetAlphaChannel();
        TVLBitmap* ta = target->GetAlphaChannel();
        _ResampleAlphaEx(*sa, *ta, S.Filter == rfNone ? rfFastLinear : S.Filter);
        ta->Full = sa->Full;
    }
    return target;
}

bool LoadFailed(TVelbrinIO& IO, TVLBitmap& Bitmap) {
    return IO.AbortRequested.load() || Bitmap.GetWidth() < 1 || Bitmap.GetHeight() < 1;
}

bool IsFrameSource(const std::string& Name) { return Name.find("::") != std::string::npos; }

}  // namespace

// ---------------------------------------------------------------- load parameters

void VLMApplyLoadParams(TVelbrinIO& IO, const TVLLoadSettings& S, plat::TColor Background, bool ExifThumbnails) {
    IO.SetReBackground(Background);
    TIOParamsVals& p = IO.Params();
    if (S.Thumb) {
        p.JPEG_Scale = ioJPEG_AUTOCALC;
        p.JPEG_DCTMethod = ioJPEG_IFAST;
        p.Width = S.ThumbWidth;
        p.Height = S.ThumbHeight;
        const bool exif = ExifThumbnails && S.UseEXIFThumbnails && S.ThumbWidth <= kExifThumbnailMaxCell &&
                          S.ThumbHeight <= kExifThumbnailMaxCell;
        p.SetJPEG_GetExifThumbnail(exif);
        p.SetRAW_GetExifThumbnail(exif);
    } else {
        p.JPEG_Scale = ioJPEG_FULLSIZE;
        p.SetJPEG_GetExifThumbnail(false);
        p.SetRAW_GetExifThumbnail(false);
    }
    p.TIFF_EnableAdjustOrientation = S.AdjustOrientation;
    p.JPEG_EnableAdjustOrientation = S.AdjustOrientation;
    IO.SetAutoAdjustDPI(S.AutoAdjustDPI);
    IO.SetFilteredAdjustDPI(S.FilteredAdjustDPI);
}

void VLMOriginalSize(TVelbrinIO& IO, int32_t& Width, int32_t& Height) {
    const TIOParamsVals& p = IO.Params();
    const bool jpeg = p.FileType == VLFileTypeJPEG && p.JPEG_OriginalWidth > 0 && p.JPEG_OriginalHeight > 0;
    Width = jpeg ? p.JPEG_OriginalWidth : p.Width;
    Height = jpeg ? p.JPEG_OriginalHeight : p.Height;
    // The file's own size is stored unturned; a picture turned upright by a quarter turn (EXIF
    // orientations 5 to 8) is as wide as the file is high.
    if (jpeg && p.JPEG_EnableAdjustOrientation && p.EXIF_Orientation >= 5 && p.EXIF_Orientation <= 8)
        std::swap(Width, Height);
}

bool VLMReadFile(TVelbrinIO& IO, const std::string& FileName, TVLBitmap& Bitmap, const TVLLoadSettings& S,
                 plat::TColor Background) {
    IO.SetAttachedVLBitmap(&Bitmap);
    VLMApplyLoadParams(IO, S, Background, true);
    IO.LoadFromFileAuto(FileName);
    int32_t w = 0, h = 0;
    VLMOriginalSize(IO, w, h);
    if (!LoadFailed(IO, Bitmap) && VLMUnfitForCell(Bitmap, w, h, S)) {
        VLMApplyLoadParams(IO, S, Background, false);
        IO.LoadFromFileAuto(FileName);
    }
    return !LoadFailed(IO, Bitmap);
}

void VLMMakeParams(const TVLParamsSource& Source, TIOParamsVals& Out) {
    if (Source.FileName.empty()) {
        if (Source.Options) Out.AssignCompressionInfo(*Source.Options);
        return;
    }
    TVelbrinIO io(nullptr);
    TVLBitmap bitmap;
    bool ok = false;
    try {
        ok = VLMReadFile(io, Source.FileName, bitmap, Source.Settings, Source.Background);
    } catch (...) {
        ok = false;
    }
    io.SetAttachedVLBitmap(nullptr);
    if (ok) Out.Assign(io.Params());
}

bool VLMUnfitForCell(TVLBitmap& Bitmap, int32_t OriginalWidth, int32_t OriginalHeight, const TVLLoadSettings& S) {
    if (!S.Thumb || OriginalWidth < 1 || OriginalHeight < 1) return false;
    int32_t fw = S.ThumbWidth, fh = S.ThumbHeight;
    VLFitResample(OriginalWidth, OriginalHeight, S.ThumbWidth, S.ThumbHeight, fw, fh);
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    // A picture smaller than its cell cannot give more than its own pixels.
    if (w < std::min(fw, OriginalWidth) || h < std::min(fh, OriginalHeight)) return true;
    const double ratio = (double(w) / h) / (double(OriginalWidth) / OriginalHeight);
    return std::abs(ratio - 1.0) > kShapeTolerance;
}

// ---------------------------------------------------------------- the loader thread

TVLStarter::~TVLStarter() {
    Terminate();
    FWake.SetEvent();
    WaitFor();
}

void TVLStarter::Execute() {
    while (!Terminated()) {
        std::vector<std::unique_ptr<TVLLoadJob>> finished;
        bool idle = false;
        {
            std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
            FView.LoaderPass(finished, *this);
            idle = FView.FWaitingJobs.empty() && FView.FRunningJobs.empty();
            FView.FLoaderIdle = idle;
        }
        // Freed outside the lock: a component's destructor waits for its I/O thread, which may be
        // waiting for the lock.
        finished.clear();
        if (Terminated()) break;
        FWake.WaitFor(idle ? plat::INFINITE : kLoaderRoundMs);
        FView.FLoaderIdle = false;
    }
}

void TVelbrinMView::StartLoader() {
    if (!FStarter) {
        FStarter = std::make_unique<TVLStarter>(*this, *FLoaderWake);
        FStarter->Start();
    }
}

void TVelbrinMView::WakeLoader() { FLoaderWake->SetEvent(); }

void TVelbrinMView::StopLoader() {
    FStarter.reset();  // terminates, wakes and waits
    std::vector<std::unique_ptr<TVLLoadJob>> left;
    {
        std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
        for (auto& j : FRunningJobs) {
            if (j->State == TVLLoadJob::jsRunning) j->State = TVLLoadJob::jsCancelled;
            if (j->IO) j->IO->AbortRequested = true;
            left.push_back(std::move(j));
        }
        FRunningJobs.clear();
        FWaitingJobs.clear();
        FLoadResults.clear();
        UpdateJobCounts();
    }
    left.clear();
}

void TVelbrinMView::UpdateJobCounts() {
    FJobsRunning = static_cast<int32_t>(FRunningJobs.size());
    FJobsWaiting = static_cast<int32_t>(FWaitingJobs.size());
    if (FJobsRunning > FJobsRunningPeak) FJobsRunningPeak = FJobsRunning.load();
}

// Under gThreadCS.
void TVelbrinMView::PruneWaitingJobs() {
    std::erase_if(FWaitingJobs, [this](const std::unique_ptr<TVLLoadJob>& j) { return !FWantedKeys.count(j->Key); });
}

// Under gThreadCS: running loads of records no longer shown nor looked ahead to are stopped.
void TVelbrinMView::CancelUnwantedJobs() {
    for (auto& j : FRunningJobs)
        if (j->State == TVLLoadJob::jsRunning && !FWantedKeys.count(j->Key)) {
            j->State = TVLLoadJob::jsCancelled;
            j->IO->AbortRequested = true;
        }
}

// One round of the loader thread, under gThreadCS.
void TVelbrinMView::LoaderPass(std::vector<std::unique_ptr<TVLLoadJob>>& Finished, const TVLStarter& Starter) {
    // An I/O thread that ended without its finish (the read threw: the file went, say) leaves its
    // load here: it failed, and a cancelled one is over. The finish, when there is one, runs
    // before the thread leaves its component's list, so no finish can still come.
    for (auto& j : FRunningJobs)
        if (j->State != TVLLoadJob::jsDone && j->IO && j->IO->GetAsyncRunning() == 0) {
            if (j->State == TVLLoadJob::jsRunning)
                ThreadFinish(*j);
            else
                j->State = TVLLoadJob::jsDone;
        }
    for (auto& j : FRunningJobs)
        if (j->State == TVLLoadJob::jsDone) Finished.push_back(std::move(j));
    std::erase(FRunningJobs, nullptr);
    PruneWaitingJobs();
    CancelUnwantedJobs();
    const size_t pool = static_cast<size_t>(std::max(FPoolSize.load(), 0));
    while (!Starter.Terminated() && !FWaitingJobs.empty() && FRunningJobs.size() < pool) {
        std::unique_ptr<TVLLoadJob> job = std::move(FWaitingJobs.front());
        FWaitingJobs.pop_front();
        TVLLoadJob& j = *job;
        FRunningJobs.push_back(std::move(job));
        StartJob(j);
    }
    UpdateJobCounts();
}

// Under gThreadCS, on the loader thread.
void TVelbrinMView::StartJob(TVLLoadJob& Job) {
    Job.Bitmap = std::make_unique<TVLBitmap>();
    Job.IO = std::make_unique<TVelbrinIO>(nullptr);
    Job.IO->SetAttachedVLBitmap(Job.Bitmap.get());
    VLMApplyLoadParams(*Job.IO, Job.Settings, Job.Background, true);
    Job.IO->OnFinishWork = [this, j = &Job](plat::TObject*) { ThreadFinish(*j); };
    Job.IO->SetAsyncEnabled(true);
    Job.State = TVLLoadJob::jsRunning;
    ++FJobsStarted;
    try {
        Job.IO->LoadFromFileAuto(Job.FileName);
    } catch (...) {
        Job.IO->AbortRequested = true;
    }
    // A load refused before any I/O thread started may end without its finish: it failed.
    if (Job.State == TVLLoadJob::jsRunning && Job.IO->GetAsyncRunning() == 0) ThreadFinish(Job);
}

// The end of a pooled load, on its I/O thread (or on the loader thread for a load refused at once).
void TVelbrinMView::ThreadFinish(TVLLoadJob& Job) {
    if (Job.Reloading) return;  // the finish of the second decode, run below
    TVelbrinIO& io = *Job.IO;
    TVLLoadResult result;
    result.Key = Job.Key;
    result.FileName = Job.FileName;
    bool wanted = false;
    {
        std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
        wanted = !FClosing && Job.State == TVLLoadJob::jsRunning && Job.Bitmap;
    }
    if (wanted && !LoadFailed(io, *Job.Bitmap)) {
        VLMOriginalSize(io, result.OriginalWidth, result.OriginalHeight);
        // An EXIF thumbnail smaller than the cell: a reduced decode of the picture instead.
        if (VLMUnfitForCell(*Job.Bitmap, result.OriginalWidth, result.OriginalHeight, Job.Settings)) {
            Job.Reloading = true;
            VLMApplyLoadParams(io, Job.Settings, Job.Background, false);
            try {
                io.LoadFromFileAuto(Job.FileName);  // on this I/O thread: runs to its end here
            } catch (...) {
                io.AbortRequested = true;
            }
            Job.Reloading = false;
            if (!LoadFailed(io, *Job.Bitmap)) VLMOriginalSize(io, result.OriginalWidth, result.OriginalHeight);
        }
        if (!LoadFailed(io, *Job.Bitmap)) {
            result.Background = io.GetReBackground();
            std::unique_ptr<TVLBitmap> reduced;
            if (Job.Settings.Thumb) reduced = ReduceToThumb(*Job.Bitmap, Job.Settings);
            if (!reduced) {
                reduced = std::make_unique<TVLBitmap>();
                reduced->Assign(Job.Bitmap.get());
            }
            result.Bitmap = std::move(reduced);
            result.Warning = io.LoadWarning();
            if (Job.Settings.KeepParams) {
                result.Params = std::make_unique<TIOParamsVals>(nullptr);
                result.Params->Assign(io.Params());
                result.Source = std::make_shared<const TVLParamsSource>(
                    TVLParamsSource{Job.FileName, Job.Settings, Job.Background, nullptr});
            }
        }
    }
    bool post = false;
    {
        std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
        // A load cancelled meanwhile stores nothing.
        if (!FClosing && Job.State == TVLLoadJob::jsRunning) {
            FLoadResults.push_back(std::move(result));
            post = true;
        }
        Job.State = TVLLoadJob::jsDone;
        WakeLoader();
    }
    if (post) plat::PostMessage(FWindow, VLM_MVIEWLOADED, 0, 0);
}

// ---------------------------------------------------------------- results on the main thread

int32_t TVelbrinMView::DeliverLoadedImages() {
    std::vector<TVLLoadResult> results;
    {
        std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
        results.swap(FLoadResults);
    }
    int32_t stored = 0;
    for (TVLLoadResult& r : results) {
        const int32_t idx = IndexOfKey(r.Key);
        if (idx < 0 || Info(idx)->FileName != r.FileName) continue;  // deleted or renamed meanwhile
        StoreLoadResult(r, idx);
        ++stored;
    }
    return stored;
}

void TVelbrinMView::StoreLoadResult(TVLLoadResult& Result, int32_t idx) {
    TVLImageInfo* r = Info(idx);
    if (!Result.Bitmap) {
        TVLBitmap wrong;
        DoWrongImage(wrong, idx);
        SetVLBitmapEx(idx, &wrong);
    } else {
        r->Background = Result.Background;
        SetVLBitmapEx(idx, Result.Bitmap.get());
        r->Warning = Result.Warning;
        SetImageOriginalWidth(idx, Result.OriginalWidth);
        SetImageOriginalHeight(idx, Result.OriginalHeight);
        if (Result.Params) CopyLoadParams(idx, *Result.Params, Result.Source);
    }
    ClearImageCache(idx);
}

// ---------------------------------------------------------------- the multi-image I/O components

void TVelbrinMView::AddMIOListener(TVelbrinMIO* MIO) {
    if (MIO && std::find(FMIOListeners.begin(), FMIOListeners.end(), MIO) == FMIOListeners.end())
        FMIOListeners.push_back(MIO);
}

void TVelbrinMView::RemoveMIOListener(TVelbrinMIO* MIO) { std::erase(FMIOListeners, MIO); }

TVelbrinMIO* TVelbrinMView::AdjustDPIComponent() const {
    if (FVelbrinMIO) return FVelbrinMIO.get();
    return FMIOListeners.empty() ? nullptr : FMIOListeners.front();
}

void TVelbrinMView::CopyLoadParams(int32_t idx, const TIOParamsVals& Params,
                                   const std::shared_ptr<const TVLParamsSource>& Source) {
    GetVelbrinMIO();  // the view's own component is made on the first load it records
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    for (TVelbrinMIO* m : FMIOListeners) m->TakeLoadParams(idx, Params, Source);
}

void TVelbrinMView::LetGoFarParams(const std::function<bool(int32_t)>& Far) {
    for (TVelbrinMIO* m : FMIOListeners) m->LetGoParams(Far);
}

// ---------------------------------------------------------------- requests

TVLLoadSettings TVelbrinMView::LoadSettings() const {
    TVLLoadSettings s;
    s.Thumb = StoreType == vltThumb;
    s.ThumbWidth = FGeom.ThumbWidth;
    s.ThumbHeight = FGeom.ThumbHeight;
    s.UseEXIFThumbnails = UseEXIFThumbnails;
    s.AdjustOrientation = EnableAdjustOrientation;
    s.ResamplingOnMinor = FEnableResamplingOnMinor;
    s.Filter = ThumbStoreFilter;
    if (const TVelbrinMIO* m = AdjustDPIComponent()) {
        s.AutoAdjustDPI = m->AutoAdjustDPI;
        s.FilteredAdjustDPI = m->FilteredAdjustDPI;
    }
    s.KeepParams = true;  // every load's parameters go into the I/O components' records
    return s;
}

bool TVelbrinMView::ObtainImageThreaded(int32_t idx) {
    TVLImageInfo* r = Info(idx);
    if (!r) return false;
    if (IsFrameSource(r->FileName)) return false;  // frames are read synchronously
    if (r->Image) return true;
    if (r->ID >= 0 && HasIDRequestHandler()) return false;  // the handlers run on the main thread
    if (r->FileName.empty()) return false;
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    FPoolSize = ThreadPoolSize;
    FWantedKeys.insert(r->Key);
    PruneWaitingJobs();
    const auto same = [r](const std::unique_ptr<TVLLoadJob>& j) { return j->Key == r->Key; };
    bool known = std::any_of(FWaitingJobs.begin(), FWaitingJobs.end(), same);
    for (const auto& j : FRunningJobs)
        if (j->Key == r->Key && j->State == TVLLoadJob::jsRunning) known = true;
    // A result waiting for the main thread is as good as stored.
    for (const TVLLoadResult& res : FLoadResults)
        if (res.Key == r->Key) known = true;
    CancelUnwantedJobs();
    if (!known) {
        auto job = std::make_unique<TVLLoadJob>();
        job->Key = r->Key;
        job->FileName = r->FileName;
        job->Background = r->Background;
        job->Settings = LoadSettings();
        FWaitingJobs.push_back(std::move(job));
        UpdateJobCounts();
    }
    StartLoader();
    WakeLoader();
    return true;
}

void TVelbrinMView::ClearThreadsAndRequests() {
    {
        std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
        FLookAheadList.clear();
        FWantedKeys.clear();
        FWaitingJobs.clear();
        CancelUnwantedJobs();
        FLoadResults.clear();
        UpdateJobCounts();
    }
    WakeLoader();
    for (int32_t i = 0; i < kCancelWaitRounds; ++i) {
        {
            std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
            if (FRunningJobs.empty()) return;
        }
        plat::TThread::Sleep(kCancelWaitMs);
    }
}

bool TVelbrinMView::IsLookAhead(int32_t idx) const {
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    return std::find(FLookAheadList.begin(), FLookAheadList.end(), idx) != FLookAheadList.end();
}

void TVelbrinMView::ReloadImage(int32_t idx) {
    TVLImageInfo* r = Info(idx);
    if (!r) return;
    if (IsOnDemand(idx) && r->Image) {
        std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
        if (r->Image == FSelectionImage) DropSelectionBitmap(false);
        FImageList->Delete(r->Image);
        r->Image = nullptr;
    }
    Update();
}

// ---------------------------------------------------------------- synchronous loads

TVelbrinIO& TVelbrinMView::OwnIO() {
    if (!FOwnIO) FOwnIO = std::make_unique<TVelbrinIO>(nullptr);
    return *FOwnIO;
}

TVelbrinIO* TVelbrinMView::GetOnDemandIO(const std::string& Source, int32_t& Frame) {
    const size_t p = Source.find("::");
    const std::string file = Source.substr(0, p);
    Frame = 0;
    if (p != std::string::npos) {
        const std::string number = Source.substr(p + 2);
        int32_t n = 0;
        bool ok = !number.empty() && number.size() <= 9;
        for (char c : number) {
            if (c < '0' || c > '9') ok = false;
            n = ok ? n * 10 + (c - '0') : 0;
        }
        Frame = ok ? n : 0;
    }
    auto& io = FOnDemandIOList[file];
    if (!io) {
        io = std::make_unique<TVelbrinIO>(nullptr);
        io->Params().FileName = file;
    }
    return io.get();
}

void TVelbrinMView::ClearOnDemandIOList() { FOnDemandIOList.clear(); }

bool TVelbrinMView::LoadMultiOnDemand(TVelbrinIO& IO, const std::string& FileName, int32_t Frame, int32_t& Delay) {
    Delay = 0;
    const std::string ext = std::filesystem::path(FileName).extension().string();
    PVLFileFormatInfo info = VLFileFormatGetInfo2(ext);
    const int32_t type = info ? info->FileType : VLFileTypeUnknown;
    // A registered format is read by the library unless its frames are a video's.
    const TVLFormatDescriptor* format = VLFormatDescriptor(type);
    if (info && type != VLFileTypeUnknown && !(format && format->Frames.Video)) {
        IO.Params().SetImageIndex(Frame);
        IO.LoadFromFileAuto(FileName);
        if (format && format->Frames.FrameDelay) Delay = format->Frames.FrameDelay(IO.Params());
    } else {
        if (!IO.IsOpenMediaFile()) IO.OpenMediaFile(FileName);
        IO.LoadFromMediaFile(Frame);
        Delay = IO.Params().MEDIAFILE_FrameDelayTime;
    }
    return !IO.AbortRequested;
}

void TVelbrinMView::TakeLoadResults(int32_t idx, TVelbrinIO& IO, TVLBitmap& Bitmap, bool Failed,
                                    const std::shared_ptr<const TVLParamsSource>& Source) {
    TVLImageInfo* r = Info(idx);
    if (!r) return;
    if (!Failed) r->Background = IO.GetReBackground();
    SetVLBitmapEx(idx, &Bitmap);
    if (!Failed) r->Warning = IO.LoadWarning();
    if (!Failed) {
        int32_t w = 0, h = 0;
        VLMOriginalSize(IO, w, h);
        SetImageOriginalWidth(idx, w);
        SetImageOriginalHeight(idx, h);
        CopyLoadParams(idx, IO.Params(), Source);
    }
}

// Reads the file (or frame) into Bitmap through IO, with a reduced decode when an EXIF thumbnail
// is too small for the cell; false when the load failed.
bool TVelbrinMView::ReadPicture(TVelbrinIO& IO, const std::string& FileName, int32_t Frame, TVLBitmap& Bitmap,
                                plat::TColor Background, int32_t& Delay) {
    const TVLLoadSettings s = LoadSettings();
    IO.OnProgress = OnIOProgress;
    Delay = 0;
    try {
        if (Frame >= 0) {
            IO.SetAttachedVLBitmap(&Bitmap);
            VLMApplyLoadParams(IO, s, Background, false);
            LoadMultiOnDemand(IO, FileName, Frame, Delay);
        } else {
            VLMReadFile(IO, FileName, Bitmap, s, Background);
        }
    } catch (...) {
        IO.AbortRequested = true;
    }
    IO.OnProgress = nullptr;
    return !LoadFailed(IO, Bitmap);
}

bool TVelbrinMView::ObtainImageNow(int32_t idx) {
    TVLImageInfo* r = Info(idx);
    if (!r) return false;
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    if (r->ID >= 0 && OnImageIDRequest) {
        plat::TBitmap* b = nullptr;
        OnImageIDRequest(static_cast<TVLView*>(this), r->ID, b);
        if (b) SetImageEx(idx, b);
        return true;
    }
    if (r->ID >= 0 && OnImageIDRequestEx) {
        TVLBitmap* b = nullptr;
        OnImageIDRequestEx(static_cast<TVLView*>(this), r->ID, b);
        if (b) SetVLBitmapEx(idx, b);
        return true;
    }
    if (r->FileName.empty()) return true;
    const std::string name = r->FileName;
    int32_t frame = -1;
    // A plain file is read by a component of its own, as the loader thread reads it, so that its
    // record is the file's alone and can be read again once let go; a frame source keeps its
    // file's component (the file stays open between frames).
    std::unique_ptr<TVelbrinIO> own;
    TVelbrinIO* io = nullptr;
    if (IsFrameSource(name)) {
        io = GetOnDemandIO(name, frame);
    } else {
        own = std::make_unique<TVelbrinIO>(nullptr);
        io = own.get();
    }
    const std::string file = frame >= 0 ? name.substr(0, name.find("::")) : name;
    TVLBitmap bitmap;
    int32_t delay = 0;
    const plat::TColor background = r->Background;
    const bool ok = ReadPicture(*io, file, frame, bitmap, background, delay);
    io->SetAttachedVLBitmap(nullptr);
    if (!ok) DoWrongImage(bitmap, idx);
    if (frame >= 0) r->DelayTime = delay;
    std::shared_ptr<const TVLParamsSource> source;
    if (own)
        source = std::make_shared<const TVLParamsSource>(TVLParamsSource{file, LoadSettings(), background, nullptr});
    TakeLoadResults(idx, *io, bitmap, !ok, source);
    return ok;
}

bool TVelbrinMView::SetImageFromStreamOrFile(int32_t idx, plat::TStream* Stream, const std::string& FileName) {
    TVLImageInfo* r = Info(idx);
    if (!r) return false;
    TVelbrinIO& io = OwnIO();
    TVLBitmap bitmap;
    bool ok = false;
    if (Stream) {
        io.SetAttachedVLBitmap(&bitmap);
        VLMApplyLoadParams(io, LoadSettings(), r->Background, false);
        io.OnProgress = OnIOProgress;
        try {
            io.LoadFromStream(*Stream);
        } catch (...) {
            io.AbortRequested = true;
        }
        io.OnProgress = nullptr;
        ok = !LoadFailed(io, bitmap);
    } else {
        int32_t delay = 0;
        ok = ReadPicture(io, FileName, -1, bitmap, r->Background, delay);
    }
    io.SetAttachedVLBitmap(nullptr);
    if (!ok) DoWrongImage(bitmap, idx);
    TakeLoadResults(idx, io, bitmap, !ok, nullptr);  // the component keeps what earlier reads left
    ClearImageCache(idx);
    UpdateEx(false);
    return ok;
}

bool TVelbrinMView::SetImageFromFile(int32_t idx, const std::string& FileName) {
    return SetImageFromStreamOrFile(idx, nullptr, FileName);
}

bool TVelbrinMView::SetImageFromStream(int32_t idx, plat::TStream& Stream) {
    return SetImageFromStreamOrFile(idx, &Stream, "");
}

std::string TVelbrinMView::LastLoadFailure() const { return FOwnIO ? FOwnIO->AbortReason() : std::string(); }

// ---------------------------------------------------------------- the picture of a failed load

void TVelbrinMView::DoWrongImage(TVLBitmap& OutBitmap, int32_t idx) {
    const int32_t w = FGeom.ThumbWidth, h = FGeom.ThumbHeight;
    if (OnWrongImage) {
        bool handled = false;
        OutBitmap.Allocate(w, h, vl24RGB);
        OnWrongImage(static_cast<TVLView*>(this), &OutBitmap, idx, handled);
        if (handled) return;
    }
    plat::TBitmap dib;
    dib.SetPixelFormat(plat::pf24bit);
    dib.SetSize(w, h);
    auto* c = dynamic_cast<plat::TPaintCanvas*>(dib.Canvas());
    if (c) {
        c->Brush.Style = plat::bsSolid;
        c->Brush.Color = plat::clWhite;
        c->FillRect(plat::TRect{0, 0, w, h});
        c->Font.Name = "Arial";
        c->Font.Style = plat::TFontStyles{plat::fsBold};
        c->Font.SetSize(h);
        c->Brush.Style = plat::bsClear;
        const plat::TSize t = c->TextExtent("?");
        c->Font.Color = plat::TColor(0x808080);
        c->TextOut((w - t.cx) / 2 + 3, (h - t.cy) / 2 + 3, "?");
        c->Font.Color = plat::TColor(0xFF0000);
        c->TextOut((w - t.cx) / 2, (h - t.cy) / 2, "?");
    }
    OutBitmap.CopyFromTBitmap(&dib);
}

// ---------------------------------------------------------------- filling the list

void TVelbrinMView::LoadFromFileOnDemand(const std::string& FileName) {
    Clear();
    const int32_t n = VLGetFileFramesCount(FileName);
    LockPaint();
    for (int32_t i = 0; i < n; ++i) {
        InsertImageEx(i);
        SetImageFileName(i, FileName + "::" + std::to_string(i));
    }
    UnLockPaint();
}

void TVelbrinMView::FillFromDirectory(const std::string& Folder, int32_t Limit, bool IncludeHidden) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    const fs::path dir = Folder.empty() ? fs::path(".") : fs::path(Folder);
    for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        if (!IncludeHidden && !name.empty() && name[0] == '.') continue;
        std::error_code fe;
        // Follows a link to a file; links to folders are folders and are skipped.
        if (!it->is_regular_file(fe) || fe) continue;
        if (!IsKnownFormat(p.string())) continue;
        files.push_back(p);
    }
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    LockPaint();
    int32_t added = 0;
    for (const fs::path& p : files) {
        if (Limit >= 0 && added >= Limit) break;
        const int32_t idx = AppendImage();
        SetImageFileName(idx, (Folder.empty() ? p.filename() : p).string());
        GetImageBottomText(idx)->SetCaption(p.filename().string());
        ++added;
    }
    UnLockPaint();
}

}  // namespace velbrin
