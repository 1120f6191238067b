// The multi-image I/O component: the parameter list kept in step with the view, the multi-frame
// loaders and savers and their dispatch by name.
#include "imaging/mview/velbrinmio.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "imaging/acquire/vltwainparams.h"
#include "imaging/acquire/vlwia.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vlexceptionreason.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlview.h"
#include "imaging/io/vladjustdpi.h"
#include "imaging/io/vlformatdescriptor.h"
#include "imaging/io/vlformatdetect.h"
#include "imaging/io/vliomodule.h"
#include "imaging/mview/velbrinmview.h"
#include "imaging/mview/vlmviewloader.h"
#include "platform/rtl/files.h"
#include "platform/rtl/finally.h"
#include "platform/rtl/safefile.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

constexpr int32_t kDefaultDelay = 100;  // ms on screen of a page without a delay of its own

// A default record with the default writing options, shared by the slots that describe it.
const std::shared_ptr<const TVLParamsSource>& DefaultParamsSource() {
    // One immutable source serves every slot that has nothing of its own to state. Its empty
    // FileName is how InsertIOParam recognizes a default source.
    static const std::shared_ptr<const TVLParamsSource> source = std::make_shared<const TVLParamsSource>();
    return source;
}

}  // namespace

TVelbrinMIO::TVelbrinMIO(plat::TComponent* AOwner) : plat::TComponent(AOwner) {
    VLIOModuleStartup();  // the codec hooks and the registry
    FTWainParams = std::make_shared<TVLTWainParams>(this, /*ForMultiImage=*/true);
}

TVelbrinMIO::~TVelbrinMIO() {
    // Destroyed from the program's events a modal batch runs: it gets what it still uses.
    BatchOwnerGone();
    AcquireClose();
    // A close that waits for the page being transferred is carried out by letting go of it.
    FAcquireContext.reset();
    // The view must forget its callback and listener before the records go, or a later change in
    // it would call into a destroyed component.
    Detach();
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    while (!FParams.empty()) FParams.pop_back();  // the last first
}

// ---------------------------------------------------------------- attachment and records

void TVelbrinMIO::Detach() {
    // A handle of -1 means that no callback is registered. Both fields are reset below, so a
    // second call does nothing.
    if (FView && FViewEventHandle >= 0) FView->RemoveBitmapChangeEvent(FViewEventHandle);
    if (FView) FView->RemoveMIOListener(this);
    FViewEventHandle = -1;
    FView = nullptr;
}

// Attaching nullptr only detaches. Records already in the list stay, and the missing ones are
// appended: with 2 records and 5 images, slots 2, 3 and 4 are inserted.
void TVelbrinMIO::SetAttachedMView(TVelbrinMView* View) {
    Detach();
    FView = View;
    if (!FView) return;
    FViewEventHandle = FView->RegisterBitmapChangeEvent(
        [this](plat::TObject* Sender, bool Destroying) { OnBitmapChange(Sender, Destroying); });
    FView->AddMIOListener(this);
    while (GetParamsCount() < FView->GetImageCount()) InsertIOParam(GetParamsCount());
}

void TVelbrinMIO::OnBitmapChange(plat::TObject*, bool Destroying) {
    if (Destroying) {
        // The view empties its list of callbacks itself. An open acquisition delivers to it: it
        // ends, and a modal batch stops.
        AcquireClose();
        BatchViewGone();
        FViewEventHandle = -1;
        // Cleared directly instead of through Detach, which would call back into a view that is
        // being destroyed.
        FView = nullptr;
        return;
    }
    if (!FView) return;
    const int32_t idx = FView->GetLastOpIdx(), p1 = FView->GetLastOpP1();
    // Slot i describes image i, so each insertion, removal, move or swap in the view is repeated
    // here on the list. Other operations leave the order alone. p1 counts only for a move (the new
    // index) and a swap (the second one).
    switch (FView->GetLastOp()) {
        case 1: InsertIOParam(idx); break;
        case 2: RemoveIOParam(idx); break;
        case 3: MoveIOParams(idx, p1); break;
        case 4: SwapIOParams(idx, p1); break;
        default: break;
    }
}

// Makes the record of a slot on first need, from its source or from the default one. The caller
// must hold gThreadCS, as GetParams and InsertIOParam do.
TIOParamsVals& TVelbrinMIO::Held(TParamsSlot& Slot) {
    if (!Slot.Record) {
        auto record = std::make_unique<TIOParamsVals>(nullptr);
        // The record is filled before the slot gets it, so an exception here leaves the slot
        // without a record rather than with a half-made one.
        VLMMakeParams(Slot.Source ? *Slot.Source : *DefaultParamsSource(), *record);
        Slot.Record = std::move(record);
    }
    return *Slot.Record;
}

// Gives nullptr for an index outside the list. The pointer outlives the lock: inserting, moving or
// swapping slots moves only the owner of the record, not the record. It ends when the slot is
// removed.
TIOParamsVals* TVelbrinMIO::GetParams(int32_t idx) {
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    if (idx < 0 || idx >= int32_t(FParams.size())) return nullptr;
    TParamsSlot& slot = FParams[size_t(idx)];
    Held(slot);
    // The caller may keep the record or change it: it is never let go again.
    if (!slot.HandedOut && slot.Source) slot.LoadedFrom = slot.Source->FileName;
    // HandedOut and the dropped source both keep LetGoParams away from the record. LoadedFrom
    // keeps the file name that TakeLoadParams compares later.
    slot.HandedOut = true;
    slot.Source.reset();
    return slot.Record.get();
}

int32_t TVelbrinMIO::GetParamsCount() const {
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    return int32_t(FParams.size());
}

// Counts records that exist at the moment, without making any, so it can be lower than
// GetParamsCount.
int32_t TVelbrinMIO::HeldParamsCount() const {
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    return int32_t(
        std::count_if(FParams.begin(), FParams.end(), [](const TParamsSlot& s) { return s.Record != nullptr; }));
}

// Stores what a read of the picture found. A record nobody was given is replaced by a new one and
// can be let go later; one that was handed out is changed in place, because callers may still hold
// its address.
void TVelbrinMIO::TakeLoadParams(int32_t idx, const TIOParamsVals& Params,
                                 const std::shared_ptr<const TVLParamsSource>& Source) {
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    if (idx < 0 || idx >= int32_t(FParams.size())) return;
    TParamsSlot& slot = FParams[size_t(idx)];
    if (slot.HandedOut) {
        const std::string& file = Source ? Source->FileName : std::string();
        // Reading the same file again must not overwrite changes a caller made through the
        // pointer. Without a source the name is empty, and the record is assigned in any case.
        if (!file.empty() && file == slot.LoadedFrom) return;  // the same picture read again
        slot.Record->Assign(Params);
        slot.LoadedFrom = file;
        return;
    }
    // A fresh record, as a read of the file again makes it.
    auto record = std::make_unique<TIOParamsVals>(nullptr);
    record->Assign(Params);
    slot.Record = std::move(record);
    slot.Source = Source;
}

// Frees records that Held can make again from their source; the slots stay, so no index shifts.
// Far is asked last, only about slots that qualify, and runs with the lock held.
void TVelbrinMIO::LetGoParams(const std::function<bool(int32_t)>& Far) {
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    for (size_t i = 0; i < FParams.size(); ++i) {
        TParamsSlot& slot = FParams[i];
        if (slot.Record && slot.Source && !slot.HandedOut && Far(int32_t(i))) slot.Record.reset();
    }
}

void TVelbrinMIO::InsertIOParam(int32_t idx) {
    TParamsSlot slot;
    slot.Source = DefaultParamsSource();
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    const int32_t count = int32_t(FParams.size());
    // In an empty list the new slot keeps the shared default source. Otherwise its writing options
    // come from the slot at idx, or from the last one when idx lies outside the list.
    if (count > 0) {
        // The writing options of the record there: a default record not made yet shares its
        // description, any other gives a copy of its options.
        TParamsSlot& from = FParams[size_t(idx >= 0 && idx < count ? idx : count - 1)];
        if (!from.Record && from.Source && from.Source->FileName.empty()) {
            slot.Source = from.Source;
        } else {
            auto options = std::make_shared<TIOParamsVals>(nullptr);
            // Held may have to make the neighbour's record first. Only its compression options are
            // taken over, not what it says about its own picture.
            options->AssignCompressionInfo(Held(from));
            slot.Source =
                std::make_shared<const TVLParamsSource>(TVLParamsSource{{}, {}, plat::clBtnFace, std::move(options)});
        }
    }
    // With 3 slots, idx 1 inserts before slot 1, while -1 and 3 both append.
    const int32_t at = idx < 0 || idx >= count ? count : idx;
    FParams.insert(FParams.begin() + at, std::move(slot));
}

void TVelbrinMIO::RemoveIOParam(int32_t idx) {
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    if (idx >= 0 && idx < int32_t(FParams.size())) FParams.erase(FParams.begin() + idx);
}

// NewIdx is the place in the list after the slot was taken out: moving 0 to 2 in A B C D gives B C
// A D. An index at or past the count appends.
void TVelbrinMIO::MoveIOParams(int32_t idx, int32_t NewIdx) {
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    const int32_t count = int32_t(FParams.size());
    if (idx < 0 || idx >= count || NewIdx < 0 || idx == NewIdx) return;
    TParamsSlot slot = std::move(FParams[size_t(idx)]);
    FParams.erase(FParams.begin() + idx);
    if (NewIdx < count)
        FParams.insert(FParams.begin() + NewIdx, std::move(slot));
    else
        FParams.push_back(std::move(slot));
}

void TVelbrinMIO::SwapIOParams(int32_t idx1, int32_t idx2) {
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    const int32_t count = int32_t(FParams.size());
    if (idx1 < 0 || idx1 >= count || idx2 < 0 || idx2 >= count) return;
    // The whole slot changes places, so the source, the handed-out mark and the file name stay
    // with their record.
    std::swap(FParams[size_t(idx1)], FParams[size_t(idx2)]);
}

void TVelbrinMIO::Update() {
    if (!FView) return;
    FView->Update();
    FView->ImageChange();
}

void TVelbrinMIO::DoFinishWork() {
    // The loops report the share done before the current item, 0, 25, 50 and 75 for four of them,
    // so 100 is only ever reported here.
    if (OnProgress) OnProgress(this, 100);
    if (OnFinishWork) OnFinishWork(this);
}

// A resolution of 0 or 1 counts as not stated. Each axis is judged alone: 300 by 0 keeps the 300
// and takes only the vertical default.
void TVelbrinMIO::CheckDPI(TIOParamsVals& Params) {
    if (Params.DpiX < 2) Params.SetDpiX(gDefaultDPIX);
    if (Params.DpiY < 2) Params.SetDpiY(gDefaultDPIY);
}

// Every operation starts here, and nested ones, such as LoadFromFile calling LoadFrames, reset the
// state once more before they do any work.
void TVelbrinMIO::Begin() {
    Aborting = false;
    FAbortReason.clear();
}

// The first reason wins, so a failure that follows from an earlier one does not hide it. Setting
// Aborting also stops the loops and codecs that watch the flag.
void TVelbrinMIO::Fail(const std::string& Why) {
    Aborting = true;
    if (FAbortReason.empty()) FAbortReason = Why;
}

// New images go before the selected one. With 5 images and image 2 selected this gives 2; without
// a valid selection it gives 5, the end.
int32_t TVelbrinMIO::InsertionPosition() const {
    if (!FView) return 0;
    const int32_t selected = FView->SelectedImage();
    return selected >= 0 && selected < FView->GetImageCount() ? selected : FView->GetImageCount();
}

// ---------------------------------------------------------------- loading

void TVelbrinMIO::LoadFrames(plat::TStream& Stream, int32_t FileType) {
    Begin();
    if (!FView) return;
    const TVLFormatDescriptor* format = VLFormatDescriptor(FileType);
    if (!format || !format->Frames.Reader) return Fail("the format has no frame reader");
    const TVLMultiFrameIO& frames = format->Frames;
    TVelbrinMView& view = *FView;
    const TVLFrameReader Read = frames.Reader(Stream);
    view.LockPaint();
    // Runs on each way out from here, exceptions included, so the paint lock is paired and the
    // finish events fire after painting is allowed again.
    plat::TFinally finish([&] {
        view.UnLockPaint();
        DoFinishWork();
    });
    TProgressRec progress;  // no event: progress is reported per frame below
    progress.AbortFlag = &Aborting;
    progress.Sender = this;
    // The picture data may begin in the middle of the stream, so each frame is read from this
    // position, not from 0.
    const int64_t start = Stream.Position();
    int32_t idx = InsertionPosition();
    int32_t lastDelay = kDefaultDelay;
    {
        int32_t count = 0;
        // k counts frames in the stream and idx places in the view; they drift apart when a frame
        // is skipped. The number of frames is unknown until the first Read sets count, hence no
        // end condition in the loop head.
        for (int32_t k = 0;; ++k) {
            // The image is inserted first because the view's change event adds the parameter slot
            // that GetParams fetches next.
            view.InsertImageEx(idx);
            TIOParamsVals* params = GetParams(idx);
            if (!params) {  // the list is not the view's (it was attached elsewhere meanwhile)
                view.DeleteImage(idx);
                Fail("the parameter list is not in step with the view");
                break;
            }
            Stream.SetPosition(start);
            // During the read the index names the frame in the stream; afterwards it is set to the
            // image's place in the view.
            params->SetImageIndex(k);
            TVLBitmap bitmap;
            Read(Stream, k, bitmap, *params, progress, count);
            if (frames.DefaultResolution) CheckDPI(*params);
            if (AutoAdjustDPI && frames.SquarePixels && !Aborting && !bitmap.IsEmpty())
                if (std::unique_ptr<TVLBitmap> square = VLAdjustDPI(bitmap, *params, FilteredAdjustDPI))
                    bitmap.Assign(square.get());
            params->SetImageIndex(idx);
            params->FileType = FileType;
            params->FileName.clear();
            if (Aborting) {
                // Only the place made for the interrupted frame is taken back; frames loaded
                // before it stay in the view.
                view.DeleteImage(idx);
                if (FAbortReason.empty()) FAbortReason = progress.AbortReason;
                break;
            }
            if (count > 0 && !bitmap.IsEmpty()) {
                view.SetVLBitmapEx(idx, &bitmap);
                int32_t delay = kDefaultDelay;
                if (frames.FrameDelay) {  // a frame without a delay of its own keeps the one before
                    const int32_t own = frames.FrameDelay(*params);
                    // Frame delays of 50, 0 and 80 are shown for 50, 50 and 80 ms. A first frame
                    // without a delay gets the default 100.
                    if (own > 0) lastDelay = own;
                    delay = lastDelay;
                }
                if (frames.FrameBackground) view.SetImageBackground(idx, TRGB2TColor(frames.FrameBackground(*params)));
                view.SetImageDelayTime(idx, delay);
                ++idx;
            } else {
                // An unreadable or empty frame gives its place back, and idx stays, so the next
                // frame goes there.
                view.DeleteImage(idx);
            }
            if (OnProgress && count > 0) OnProgress(this, int32_t(int64_t(k) * 100 / count));
            // Aborting is tested again because the progress handler may have set it. A count of 0
            // also ends the loop here, after one attempt.
            if (Aborting || k + 1 >= count) break;
        }
    }
    Update();
}

void TVelbrinMIO::LoadFromStreamGIF(plat::TStream& Stream) { LoadFrames(Stream, VLFileTypeGIF); }
void TVelbrinMIO::LoadFromStreamTIFF(plat::TStream& Stream) { LoadFrames(Stream, VLFileTypeTIFF); }
void TVelbrinMIO::LoadFromStreamICO(plat::TStream& Stream) { LoadFrames(Stream, VLFileTypeICO); }
void TVelbrinMIO::LoadFromStreamDCX(plat::TStream& Stream) { LoadFrames(Stream, VLFileTypeDCX); }

void TVelbrinMIO::LoadFramesFromFile(const std::string& FileName, int32_t FileType) {
    Begin();
    // An open that raises does so before the view is locked or changed.
    plat::TFileStream file(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    LoadFrames(file, FileType);
}

void TVelbrinMIO::LoadFromFileGIF(const std::string& FileName) { LoadFramesFromFile(FileName, VLFileTypeGIF); }
void TVelbrinMIO::LoadFromFileTIFF(const std::string& FileName) { LoadFramesFromFile(FileName, VLFileTypeTIFF); }
void TVelbrinMIO::LoadFromFileICO(const std::string& FileName) { LoadFramesFromFile(FileName, VLFileTypeICO); }
void TVelbrinMIO::LoadFromFileDCX(const std::string& FileName) { LoadFramesFromFile(FileName, VLFileTypeDCX); }

void TVelbrinMIO::LoadFromFileAVI(const std::string& FileName) { LoadFromMediaFile(FileName); }

void TVelbrinMIO::LoadFromMediaFile(const std::string& FileName) {
    if (!FView) return;
    TVelbrinMView& view = *FView;
    Begin();
    TVelbrinIO reader(nullptr);
    view.LockPaint();
    plat::TFinally finish([&] {
        view.UnLockPaint();
        DoFinishWork();
    });
    const int32_t count = reader.OpenMediaFile(FileName);
    // This way out still unlocks the view and fires the finish events, through the guard set
    // above.
    if (count <= 0) return Fail(reader.AbortReason().empty() ? "the media file holds no frame" : reader.AbortReason());
    int32_t idx = InsertionPosition();
    {
        plat::TFinally close([&] { reader.CloseMediaFile(); });  // before the view updates
        for (int32_t i = 0; i < count; ++i) {
            reader.LoadFromMediaFile(i);
            // Tested before the view gets a place for the frame, so nothing has to be taken back
            // on failure.
            if (reader.AbortRequested) {
                Fail(reader.AbortReason());
                break;
            }
            TVLBitmap& frame = *reader.GetVLBitmap();
            view.InsertImageEx(idx);
            view.SetVLBitmapEx(idx, &frame);
            // The size is known only once the first frame is decoded. Space is then prepared for
            // the count - 1 frames still to come, at thumbnail size if the view stores thumbnails.
            if (i == 0) {
                const bool thumbs = view.StoreType == vltThumb;
                view.PrepareSpaceFor(thumbs ? view.ThumbWidth() : frame.GetWidth(),
                                     thumbs ? view.ThumbHeight() : frame.GetHeight(), count - 1, frame.GetBitCount());
            }
            const int32_t delay = reader.Params().MEDIAFILE_FrameDelayTime;
            view.SetImageDelayTime(idx, delay);
            view.SetImageWarning(idx, reader.LoadWarning());
            // The record of the frame: what its container states of it (an AVI file's frame
            // count, delay and sample layout), its size at the default resolution.
            if (TIOParamsVals* params = GetParams(idx)) {
                // Assign must come first, as it would overwrite the fields set one by one below.
                params->Assign(reader.Params());
                params->SetImageIndex(idx);
                params->FileType = VLFileTypeUnknown;
                params->FileName = FileName;
                params->Width = frame.GetWidth();
                params->Height = frame.GetHeight();
                params->DpiX = gDefaultDPIX;
                params->DpiY = gDefaultDPIY;
                // GIF counts delays in hundredths of a second: 100 ms becomes 10, and 45 ms is cut
                // to 4.
                params->GIF_DelayTime = delay / 10;  // a later GIF save keeps the timing
            }
            ++idx;
            if (OnProgress) OnProgress(this, int32_t(int64_t(i) * 100 / count));
            if (Aborting) break;
        }
    }
    Update();
}

// Needs an attached view, which LoadFromFile checks before it calls this.
void TVelbrinMIO::LoadOneImage(const std::string& FileName) {
    TVelbrinMView& view = *FView;
    const int32_t idx = InsertionPosition();
    view.LockPaint();
    view.InsertImageEx(idx);
    // The view reads the file with its load settings (AutoAdjustDPI among them) and copies what
    // it read into this component's record of the image.
    if (!view.SetImageFromFile(idx, FileName)) {
        // The reason is fetched before the failed image is deleted, so that no later operation of
        // the view can replace it.
        const std::string Why = view.LastLoadFailure();
        view.DeleteImage(idx);
        view.UnLockPaint();
        Fail(Why.empty() ? "the file could not be read" : Why);
        DoFinishWork();
        return;
    }
    view.SetImageFileName(idx, FileName);
    if (TIOParamsVals* params = GetParams(idx)) params->SetImageIndex(idx);
    Update();
    view.UnLockPaint();
    DoFinishWork();
}

void TVelbrinMIO::LoadFromFile(const std::string& FileName) {
    if (plat::Trim(FileName).empty()) {
        Fail("no file name");
        return;
    }
    if (plat::LowerCase(FileName.substr(0, 7)) == "http://") return LoadFromURL(FileName);
    Begin();
    // Asked before IsKnownFormat, so that a file of a multi-frame format brings in all its frames
    // and not just one picture. What neither test accepts is tried as a media file.
    if (const TVLFormatDescriptor* format = VLFramesFormatOfExt(plat::ExtractFileExt(FileName)))
        return LoadFromFileFormat(FileName, format->FileType);
    if (FView && IsKnownFormat(FileName)) return LoadOneImage(FileName);
    LoadFromMediaFile(FileName);
}

void TVelbrinMIO::LoadFromFileFormat(const std::string& FileName, int32_t FileType) {
    const TVLFormatDescriptor* format = VLFormatDescriptor(FileType);
    if (format && format->Frames.Reader) return LoadFramesFromFile(FileName, FileType);
    if (format && format->Frames.Video) return LoadFromFileAVI(FileName);
    // LoadFromFile may come back here with the type of the extension. VLFramesFormatOfExt must
    // therefore give only formats with a reader or the video mark, or the two would call each
    // other without end.
    LoadFromFile(FileName);
}

void TVelbrinMIO::LoadFromFileAuto(const std::string& FileName) {
    const int32_t type = FindFileFormat(FileName, false);
    if (type == VLFileTypeUnknown)
        LoadFromFile(FileName);
    else
        LoadFromFileFormat(FileName, type);
}

// ---------------------------------------------------------------- saving

void TVelbrinMIO::SaveImages(plat::TStream& Stream, int32_t FileType) {
    Begin();
    // An empty view is no failure: nothing is written and Aborting stays false.
    if (!FView || FView->GetImageCount() == 0) return DoFinishWork();
    const TVLFormatDescriptor* format = VLFormatDescriptor(FileType);
    if (!format || !format->Frames.Writer) {
        Fail("the format has no page writer");
        return DoFinishWork();
    }
    TVelbrinMView& view = *FView;
    TProgressRec progress;
    progress.AbortFlag = &Aborting;
    progress.Sender = this;
    const int32_t count = view.GetImageCount();
    TIOParamsVals* first = GetParams(0);
    if (!first) {
        Fail("the parameter list is not in step with the view");
        return DoFinishWork();
    }
    // The writer is set up from the first image's record, before any page; each page then brings
    // its own record to AddPage. It also gets the address of Aborting, so a stop reaches it inside
    // a page.
    std::unique_ptr<TVLPageWriter> writer = format->Frames.Writer(Stream, *first, &Aborting);
    for (int32_t i = 0; i < count && !Aborting; ++i) {
        TIOParamsVals* params = GetParams(i);
        if (!params) break;
        TVLBitmap bitmap;
        view.CopyToVLBitmap(i, bitmap);
        if (bitmap.IsEmpty()) {
            Fail("image " + std::to_string(i) + " holds no picture");
            break;
        }
        bitmap.DitherMethod = DefaultDitherMethod;
        writer->AddPage(bitmap, *params, i, progress);
        if (OnProgress) OnProgress(this, int32_t(int64_t(i) * 100 / count));
    }
    // Called after an abort as well. The reason is read only afterwards, because finishing can
    // fail too.
    writer->Finish(progress);
    if (Aborting && FAbortReason.empty()) FAbortReason = progress.AbortReason;
    DoFinishWork();
}

void TVelbrinMIO::SaveFile(const std::string& FileName, int32_t FileType) {
    Begin();
    // The pages go to memory first, so an aborted or failing save leaves an existing file alone.
    // An empty view gives no content and ends the same way.
    plat::TMemoryStream content;
    SaveImages(content, FileType);
    if (Aborting || content.Size() == 0) return;  // the file stays as it was
    plat::SafeReplaceFile(FileName, content);
    const TVLFormatDescriptor* format = VLFormatDescriptor(FileType);
    // Runs after the replacement, since it works on the file by name and must find the new content
    // there.
    if (format && format->Frames.FinishFile) format->Frames.FinishFile(FileName);
}

void TVelbrinMIO::SaveToStreamGIF(plat::TStream& Stream) { SaveImages(Stream, VLFileTypeGIF); }
void TVelbrinMIO::SaveToFileGIF(const std::string& FileName) { SaveFile(FileName, VLFileTypeGIF); }
void TVelbrinMIO::SaveToStreamTIFF(plat::TStream& Stream) { SaveImages(Stream, VLFileTypeTIFF); }
void TVelbrinMIO::SaveToFileTIFF(const std::string& FileName) { SaveFile(FileName, VLFileTypeTIFF); }
void TVelbrinMIO::SaveToStreamDCX(plat::TStream& Stream) { SaveImages(Stream, VLFileTypeDCX); }
void TVelbrinMIO::SaveToFileDCX(const std::string& FileName) { SaveFile(FileName, VLFileTypeDCX); }
void TVelbrinMIO::SaveToStreamPS(plat::TStream& Stream) { SaveImages(Stream, VLFileTypePS); }
void TVelbrinMIO::SaveToFilePS(const std::string& FileName) { SaveFile(FileName, VLFileTypePS); }
void TVelbrinMIO::SaveToStreamPDF(plat::TStream& Stream) { SaveImages(Stream, VLFileTypePDF); }
void TVelbrinMIO::SaveToFilePDF(const std::string& FileName) { SaveFile(FileName, VLFileTypePDF); }

void TVelbrinMIO::SaveToFileAVI(const std::string& FileName, const std::string& Codec) {
    Begin();
    if (!FView || FView->GetImageCount() == 0) return;
    TVelbrinMView& view = *FView;
    const int32_t count = view.GetImageCount();
    TVelbrinIO writer(nullptr);
    // The first image alone sets the frame size, sample layout, JPEG quality and rate of the whole
    // video.
    writer.Params().Width = view.GetImageWidth(0);
    writer.Params().Height = view.GetImageHeight(0);
    if (TIOParamsVals* first = GetParams(0)) {
        writer.Params().BitsPerSample = first->BitsPerSample;
        writer.Params().SamplesPerPixel = first->SamplesPerPixel;
        writer.Params().JPEG_Quality = first->JPEG_Quality;
    }
    // A whole number of frames per second; a sequence slower than one frame a second gets 1.
    const int32_t rate = std::max(1, 1000 / std::max(1, view.GetImageDelayTime(0)));
    // A first delay of 40 ms gives 25 frames a second, 300 ms gives 3, and 2000 ms gives 0, raised
    // to 1. The inner max prevents a division by zero.
    writer.CreateAVIFile(FileName, rate, Codec);  // raises "unable to create AVI file"
    if (writer.AbortRequested) {
        Fail(writer.AbortReason());
        return DoFinishWork();
    }
    for (int32_t i = 0; i < count; ++i) {
        TVLBitmap frame;
        view.CopyToVLBitmap(i, frame);
        writer.SetAttachedVLBitmap(&frame);
        writer.SaveToAVI();
        // The bitmap lives for one round of the loop only, so the writer must let go of it before
        // it is destroyed.
        writer.SetAttachedVLBitmap(nullptr);
        if (writer.AbortRequested) {
            Fail(writer.AbortReason());
            break;
        }
        if (OnProgress) OnProgress(this, int32_t(int64_t(i) * 100 / count));
        if (Aborting) break;
    }
    // Reached after a failed frame too, so that the file gets closed. Fail keeps the frame's
    // reason if closing reports another one.
    writer.CloseAVIFile();
    if (writer.AbortRequested) Fail(writer.AbortReason());
    DoFinishWork();
}

void TVelbrinMIO::SaveToFile(const std::string& FileName) {
    if (plat::Trim(FileName).empty()) {
        Fail("no file name");
        return;
    }
    Begin();
    const TVLFormatDescriptor* format = VLPagesFormatOfExt(plat::ExtractFileExt(FileName));
    if (!format) return;
    // Video is sent off before SaveFile, which needs a page writer and builds the content in
    // memory.
    if (format->Frames.Video) return SaveToFileAVI(FileName, "");  // the user chooses the codec
    SaveFile(FileName, format->FileType);
}

}  // namespace velbrin
