// The multi-image view: its records, the two stores, the list operations and the settings.
#include "imaging/mview/velbrinmview.h"

#include <algorithm>
#include <mutex>

#include "imaging/core/vlgeometry.h"
#include "imaging/core/vlresample.h"
#include "imaging/mview/velbrinmio.h"
#include "imaging/mview/vlmviewloader.h"
#include "imaging/proc/velbrinproc.h"
#include "platform/gdi/colors.h"
#include "platform/ui/timers.h"

namespace velbrin {

// ---------------------------------------------------------------- life

TVelbrinMView::TVelbrinMView(plat::TComponent* AOwner) : plat::TCustomControl(AOwner), TVLView(nullptr) {
    FBackPlatform = std::make_unique<plat::TBitmap>();
    FBackPlatform->SetPixelFormat(plat::pf24bit);
    FWallPaper = std::make_unique<plat::TBitmap>();
    FHScrollBarParams = std::make_unique<TVLScrollBarParams>();
    FVScrollBarParams = std::make_unique<TVLScrollBarParams>();
    // Only the picture store gets the FImageCacheSize limit. Clear builds both stores again in the
    // same way, so a change to their setup here belongs there too.
    FImageList = std::make_unique<TVLVirtualImageList>("ILIST");
    FImageList->SetMaxMapped(FImageCacheSize);
    FCacheList = std::make_unique<TVLVirtualImageList>("ICACHE");
    FLoaderWake = std::make_unique<plat::TEvent>(false, false);
    FWindow = Handle();
    // The timer has no owner component, so the unique_ptr alone frees it. It stays disabled here,
    // and its tick goes to PlayTimerTick.
    FPlayTimer = std::make_unique<plat::TTimer>(nullptr);
    FPlayTimer->SetEnabled(false);
    FPlayTimer->SetOnTimer([this](plat::TObject*) { PlayTimerTick(); });
    FTransition = std::make_unique<TVLTransitionEffects>(static_cast<TVLView*>(this), this);
    SetTabStop(true);
    SetBounds(Left(), Top(), 180, 90);
}

// Teardown goes from what can still call in towards the data: the flags first, then the play
// timer, the transition and the loader, then the listeners, and the records last. DeselectNU has
// to run while the records and the picture store still exist.
TVelbrinMView::~TVelbrinMView() {
    FDestroying = true;
    FClosing = true;
    FPlayTimer->SetEnabled(false);
    FTransition.reset();
    StopLoader();
    NotifyDestroying();
    FMIOListeners.clear();  // they forgot the view on its destroying event
    DeselectNU();
    // The attached components work on the records through this view, so they go before the records
    // do.
    FVelbrinProc.reset();
    FVelbrinMIO.reset();
    FImages.clear();
}

// Made on first use, with the handlers the view has at that moment. A later change has to go
// through SetOnProgress or SetOnFinishWork to reach a component that already exists.
TVelbrinProc* TVelbrinMView::GetVelbrinProc() {
    if (!FVelbrinProc) {
        FVelbrinProc = std::make_unique<TVelbrinProc>(nullptr);
        FVelbrinProc->SetAttachedVelbrin(this);
        FVelbrinProc->OnProgress = OnProgress;
        FVelbrinProc->OnFinishWork = OnFinishWork;
    }
    return FVelbrinProc.get();
}

TVelbrinMIO* TVelbrinMView::GetVelbrinMIO() {
    // Without the lock, two threads asking at once could each make a component, and the first
    // caller would be left with a freed one.
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    if (!FVelbrinMIO) {
        FVelbrinMIO = std::make_unique<TVelbrinMIO>(nullptr);
        FVelbrinMIO->SetAttachedMView(this);
        FVelbrinMIO->OnProgress = OnProgress;
        FVelbrinMIO->OnFinishWork = OnFinishWork;
    }
    return FVelbrinMIO.get();
}

// Passes the handler on to the components made so far. One made later copies OnProgress in its
// getter, so none is created just for this.
void TVelbrinMView::SetOnProgress(TVLProgressEvent Event) {
    OnProgress = std::move(Event);
    if (FVelbrinProc) FVelbrinProc->OnProgress = OnProgress;
    if (FVelbrinMIO) FVelbrinMIO->OnProgress = OnProgress;
}

void TVelbrinMView::SetOnFinishWork(plat::TNotifyEvent Event) {
    OnFinishWork = std::move(Event);
    if (FVelbrinProc) FVelbrinProc->OnFinishWork = OnFinishWork;
    if (FVelbrinMIO) FVelbrinMIO->OnFinishWork = OnFinishWork;
}

// ---------------------------------------------------------------- records

TVLImageInfo* TVelbrinMView::Info(int32_t idx) const {
    // Every index outside the list gives nullptr, -1 for "nothing selected" included. The
    // per-image getters and setters rely on this for their range check.
    if (idx < 0 || idx >= GetImageCount()) return nullptr;
    return FImages[static_cast<size_t>(idx)].get();
}

std::unique_ptr<TVLImageInfo> TVelbrinMView::NewRecord() {
    auto r = std::make_unique<TVLImageInfo>();
    r->Parent = this;
    r->Background = Background();
    r->TopText = std::make_unique<TVLMText>(this, vlmtpTop);
    r->BottomText = std::make_unique<TVLMText>(this, vlmtpBottom);
    r->InfoText = std::make_unique<TVLMText>(this, vlmtpInfo);
    // The counter only goes up, so a key keeps naming the same record while inserts, moves, swaps
    // and deletes change its index.
    r->Key = FNextKey++;
    return r;
}

uint64_t TVelbrinMView::GetImageKey(int32_t idx) const {
    const TVLImageInfo* r = Info(idx);
    return r ? r->Key : 0;
}

// A linear search that gives -1 once the record is deleted. It takes no lock itself: a caller that
// goes on to use the index against other threads must hold gThreadCS around both steps, as
// SetVLBitmapByKey does.
int32_t TVelbrinMView::IndexOfKey(uint64_t Key) const {
    for (size_t i = 0; i < FImages.size(); ++i)
        if (FImages[i]->Key == Key) return static_cast<int32_t>(i);
    return -1;
}

// FLastOp is meaningful only while the event runs. The list operations set it just before calling
// here (1 insert, 2 delete, 3 move, 4 swap), and the reset to 0 keeps a later plain picture change
// from being taken for one of them.
void TVelbrinMView::CallBitmapChangeEvents() {
    TVLView::CallBitmapChangeEvents();
    FLastOp = 0;
}

void TVelbrinMView::InsertRecord(int32_t idx, bool Select) {
    SetPlaying(false);
    // An index outside the list means append: with 3 images, -1, 3 and 9 all give position 3,
    // while 1 puts the new record before the second image.
    const int32_t pos = (idx < 0 || idx >= GetImageCount()) ? GetImageCount() : idx;
    FImages.insert(FImages.begin() + pos, NewRecord());
    // InsertImageEx keeps the selected index, which may now name another picture. The insert's
    // own event follows.
    FQuietSelect = true;
    if (Select)
        SetSelectedItemNU(pos);
    else
        SetSelectedItemNU(FSelectedImage);
    FQuietSelect = false;
    FLastOp = 1;
    FLastOpIdx = pos;
    CallBitmapChangeEvents();
    UpdateEx(false);
}

void TVelbrinMView::InsertImage(int32_t idx) { InsertRecord(idx, true); }
void TVelbrinMView::InsertImageEx(int32_t idx) { InsertRecord(idx, false); }

int32_t TVelbrinMView::AppendImage() {
    InsertImage(GetImageCount());
    return GetImageCount() - 1;
}

// The insert's event is raised while the record still has no picture; the blank one is stored
// after it.
int32_t TVelbrinMView::AppendImage2(int32_t Width, int32_t Height, TVLPixelFormat PixelFormat) {
    const int32_t idx = AppendImage();
    TVLBitmap blank;
    blank.Allocate(Width, Height, PixelFormat);
    SetVLBitmap(idx, &blank);
    return idx;
}

// Frees the picture and its cached thumbnail but leaves the record in the list. The callers hold
// gThreadCS. The Gone fields are zeroed too, because the original-size and bit-count getters fall
// back on them and would go on reporting the removed picture.
void TVelbrinMView::RemovePictures(TVLImageInfo& R) {
    R.GoneOriginalWidth = R.GoneOriginalHeight = R.GoneBitCount = 0;
    if (R.Image) {
        // A bitmap handed out for this picture goes with it: the store frees it on delete.
        if (R.Image == FSelectionImage) DropSelectionBitmap(false);
        FImageList->Delete(R.Image);
        // The store entry is gone after Delete, and a null pointer is how the other methods
        // recognise an image without a stored picture.
        R.Image = nullptr;
    }
    if (R.CacheImage) {
        FCacheList->Delete(R.CacheImage);
        R.CacheImage = nullptr;
    }
}

// Deletes without a repaint, so that Clear can remove many images and update once. The selection
// is dropped first and then set again on the shifted indexes. An index outside the list changes
// nothing and gives false.
bool TVelbrinMView::DeleteImageNU(int32_t idx) {
    if (idx < 0 || idx >= GetImageCount()) return false;
    SetPlaying(false);
    const int32_t s = FSelectedImage;
    DeselectNU();
    {
        // The store entries and the record go under one lock, so code holding gThreadCS finds the
        // image either whole or not at all.
        std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
        RemovePictures(*FImages[static_cast<size_t>(idx)]);
        FImages.erase(FImages.begin() + idx);
    }
    std::vector<int32_t> multi;
    // Indexes behind the deleted image move down by one and the deleted one drops out: deleting 2
    // from the selection 1, 2, 4 leaves 1, 3.
    for (int32_t m : FMultiSelected)
        if (m != idx) multi.push_back(m > idx ? m - 1 : m);
    FMultiSelected = multi;
    if (s >= 0) {
        // With images 0 to 4, deleting the selected 4 selects 3, the new last one. Deleting 1
        // while 3 is selected gives 2, the same picture. Deleting the selected 1 keeps 1, now the
        // picture that followed. Deleting the only image gives -1, no selection.
        int32_t n = s;
        if (idx == s && idx > GetImageCount() - 1)
            n = GetImageCount() - 1;
        else if (idx < s)
            n = s - 1;
        FQuietSelect = true;  // the delete's own event follows
        SetSelectedItemNU(n);
        FQuietSelect = false;
    }
    FLastOp = 2;
    FLastOpIdx = idx;
    CallBitmapChangeEvents();
    return true;
}

void TVelbrinMView::DeleteImage(int32_t idx) {
    if (DeleteImageNU(idx)) UpdateEx(false);
}

// The target j is the index the image has after the move, and a j past the end means the last
// place. Moving onto itself or to a negative index does nothing and raises no event.
void TVelbrinMView::MoveImage(int32_t idx, int32_t j) {
    const int32_t count = GetImageCount();
    if (idx < 0 || idx >= count || j < 0 || j == idx) return;
    SetPlaying(false);
    const int32_t dest = j >= count ? count - 1 : j;
    std::vector<int32_t> multi = FMultiSelected;
    for (int32_t& b : multi) {
        if (b == idx) {
            b = dest;
        } else {
            // Follows the erase and then the insert. Moving 1 to 3 among five images, 2 becomes 1,
            // 3 becomes 2, and 4 first drops to 3 and then returns to 4. Moving 3 to 1, 1 becomes
            // 2 and 2 becomes 3.
            if (idx < b) --b;
            if (b >= j) ++b;
        }
    }
    const int32_t s = FSelectedImage;
    DeselectNU();
    // Only the pointer moves, so the record keeps its address, its key and its store entries.
    auto rec = std::move(FImages[static_cast<size_t>(idx)]);
    FImages.erase(FImages.begin() + idx);
    FImages.insert(FImages.begin() + std::min(j, count - 1), std::move(rec));
    FLastOp = 3;
    FLastOpIdx = idx;
    // Listeners get j as it was passed, which may lie past the end; the place really taken is
    // dest.
    FLastOpP1 = j;
    CallBitmapChangeEvents();
    FQuietSelect = true;  // the move's event has told the listeners
    if (!multi.empty()) {
        // The first entry becomes the selected image. The whole list is assigned afterwards, so
        // whatever the selection call did to FMultiSelected is overwritten.
        SetSelectedItemNU(multi.front());
        FMultiSelected = multi;
    } else if (s == idx) {
        SetSelectedItemNU(dest);
    } else {
        SetSelectedItemNU(s);
    }
    FQuietSelect = false;
    UpdateEx(false);
}

// The records trade places and the selected index stays as it is. If it now names the other
// picture, GetVLBitmap notices the different key and returns the old bitmap to the store before
// fetching the new one. UpdateEx is not called here.
void TVelbrinMView::SwapImages(int32_t i, int32_t j) {
    if (!Info(i) || !Info(j)) return;
    std::swap(FImages[static_cast<size_t>(i)], FImages[static_cast<size_t>(j)]);
    FLastOp = 4;
    FLastOpIdx = i;
    FLastOpP1 = j;
    CallBitmapChangeEvents();
}

void TVelbrinMView::Clear() {
    Deselect();
    ClearThreadsAndRequests();
    ClearOnDemandIOList();
    // Going from the end, no remaining index shifts under the loop. Each deletion still raises its
    // own change event.
    for (int32_t i = GetImageCount() - 1; i >= 0; --i) DeleteImageNU(i);
    {
        std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
        // New stores replace the emptied ones. The mapping limit belongs to the store object, so
        // it has to be set again.
        FImageList = std::make_unique<TVLVirtualImageList>("ILIST");
        FImageList->SetMaxMapped(FImageCacheSize);
        FCacheList = std::make_unique<TVLVirtualImageList>("ICACHE");
    }
    Update();
}

// ---------------------------------------------------------------- selection (list side)

void TVelbrinMView::DropSelectionBitmap(bool CopyBack) {
    // Ends the loan of the selected picture's bitmap. CopyBack writes changes made to it back into
    // the store; RemovePictures passes false because the stored picture is about to be deleted
    // anyway.
    if (!FSelectionImage) return;
    // Copied before the fields are cleared: the key is needed at the end to find the image whose
    // cached thumbnail no longer matches. If its record is gone, IndexOfKey gives -1 and
    // ClearImageCache does nothing.
    const uint64_t key = FSelectionKey;
    {
        std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
        FImageList->ReleaseBitmapByImage(FSelectionImage, CopyBack);
    }
    FSelectionBitmap = nullptr;
    FSelectionImage = nullptr;
    FSelectionKey = 0;
    if (CopyBack) ClearImageCache(IndexOfKey(key));
}

// ---------------------------------------------------------------- storing pictures

void TVelbrinMView::StorePicture(TVLImageInfo& R, TVLBaseBitmap& Bitmap) {
    // The caller holds gThreadCS and has already called RemovePictures, since R.Image is
    // overwritten below without being freed.
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    const int32_t tw = FGeom.ThumbWidth, th = FGeom.ThumbHeight;
    TVLVirtualImageInfo* stored = nullptr;
    // The picture is kept as it is in normal mode, and also in thumbnail mode when it fits the
    // thumbnail and resampling of small pictures is off: with a 100 x 100 thumbnail, 40 x 30 stays
    // 40 x 30. Otherwise it is fitted to the thumbnail size.
    const bool unchanged =
        StoreType == vltNormal || (StoreType == vltThumb && !FEnableResamplingOnMinor && w <= tw && h <= th);
    int32_t fw = tw, fh = th;
    if (!unchanged && w > 0 && h > 0) VLFitResample(w, h, tw, th, fw, fh);
    // Neither side may reach 0, because a bitmap of this size is created below.
    fw = std::max(fw, 1);
    fh = std::max(fh, 1);
    if (unchanged || (fw == w && fh == h)) {
        stored = FImageList->AddVLBitmap(&Bitmap);
    } else {
        TVLBitmap target(fw, fh, vl24RGB);
        // Null when the caller passed another kind of base bitmap. The alpha channel and the 1-bit
        // filter need a TVLBitmap, so such a picture takes the plain paths.
        auto* source = dynamic_cast<TVLBitmap*>(&Bitmap);
        std::unique_ptr<TVLBitmap> grey;  // the source with its transparent pixels made grey
        const TVLPixelFormat pf = Bitmap.GetPixelFormat();
        // Resampling mixes neighbouring pixels, so the hidden colour of transparent ones would
        // bleed into the visible edge. Neutral grey is put there first, on a copy, which leaves
        // the caller's bitmap unchanged.
        if (source && source->GetHasAlphaChannel() && pf == vl24RGB) {
            grey = std::make_unique<TVLBitmap>();
            grey->Assign(source);
            _VLSetAlpha0Color(*grey, TRGB{128, 128, 128});
            source = grey.get();
        }
        TVLBaseBitmap& src = source ? static_cast<TVLBaseBitmap&>(*source) : Bitmap;
        if (pf == vl1g && source) {
            _SubResample1bitFilteredEx(src, 0, 0, w - 1, h - 1, target);
        } else if (pf == vl24RGB) {
            if (ThumbStoreFilter == rfNone)
                _VLBmpStretchEx(src, target);
            else
                _ResampleEx(src, target, ThumbStoreFilter);
        } else {
            // The remaining formats are kept as they are and stretched without a filter, so the
            // 24-bit target is allocated again in the source's format. A 1-bit picture reduced by
            // the branch above ends up as 24-bit.
            target.Allocate(fw, fh, pf);
            _VLBmpStretchEx(src, target);
        }
        if (source && source->GetHasAlphaChannel()) {
            TVLBitmap* sa = source->GetAlphaChannel();
            TVLBitmap* ta = target.GetAlphaChannel();
            // The alpha channel is filtered even when the colours are not: rfNone becomes
            // rfFastLinear here.
            _ResampleAlphaEx(*sa, *ta, ThumbStoreFilter == rfNone ? rfFastLinear : ThumbStoreFilter);
            ta->Full = sa->Full;
        }
        stored = FImageList->AddVLBitmap(&target);
    }
    R.Image = stored;
    // The store may hold a reduced picture, so the source's real size is noted beside it for
    // GetImageOriginalWidth and GetImageOriginalHeight. If nothing was stored, the record is left
    // without a picture.
    if (stored) {
        FImageList->SetImageOriginalWidth(stored, w);
        FImageList->SetImageOriginalHeight(stored, h);
    }
}

// Replaces the picture without a repaint, which SetVLBitmap adds. A null bitmap or a bad index
// returns before anything is removed, so the old picture stays.
void TVelbrinMView::SetVLBitmapEx(int32_t idx, TVLBaseBitmap* Bitmap) {
    if (!Bitmap) return;
    TVLImageInfo* r = Info(idx);
    if (!r) return;
    r->Warning.clear();  // a load that stores its picture sets it again
    {
        std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
        RemovePictures(*r);
        StorePicture(*r, *Bitmap);
    }
    if (idx == FSelectedImage) CallBitmapChangeEvents();
}

// For callers that remember an image while the list may change; false means its record is gone.
// The lock covers the lookup and the storing, and SetVLBitmapEx takes it again, so gThreadCS has
// to be re-entrant. For the selected image the change event runs under the lock as well.
bool TVelbrinMView::SetVLBitmapByKey(uint64_t Key, TVLBaseBitmap* Bitmap) {
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    const int32_t idx = IndexOfKey(Key);
    if (idx < 0) return false;
    SetVLBitmapEx(idx, Bitmap);
    return true;
}

void TVelbrinMView::SetVLBitmap(int32_t idx, TVLBaseBitmap* Bitmap) {
    if (!Bitmap) return;
    SetVLBitmapEx(idx, Bitmap);
    ClearImageCache(idx);
    UpdateEx(false);
}

void TVelbrinMView::SetImageEx(int32_t idx, plat::TBitmap* Bitmap) {
    if (!Bitmap) return;
    TVLBitmap wrap;
    wrap.EncapsulateTBitmap(Bitmap, true);
    SetVLBitmapEx(idx, &wrap);
}

void TVelbrinMView::SetImage(int32_t idx, plat::TBitmap* Bitmap) {
    if (!Bitmap) return;
    SetImageEx(idx, Bitmap);
    ClearImageCache(idx);
    UpdateEx(false);
}

// Stores a part of the bitmap, corners included, without the reduction StorePicture makes. In a
// bitmap 100 wide, x1 = 120 and x2 = 10 are clamped to 99 and 10, then ordered to 10 and 99, which
// gives a width of 90.
void TVelbrinMView::SetImageRect(int32_t idx, plat::TBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    TVLImageInfo* r = Info(idx);
    // An empty bitmap has to stop here: its largest coordinate would be -1, and std::clamp needs
    // an upper bound not below the lower one.
    if (!r || !Bitmap || Bitmap->Empty()) return;
    const int32_t mw = Bitmap->Width() - 1, mh = Bitmap->Height() - 1;
    x1 = std::clamp(x1, 0, mw);
    x2 = std::clamp(x2, 0, mw);
    y1 = std::clamp(y1, 0, mh);
    y2 = std::clamp(y2, 0, mh);
    OrdCor(x1, y1, x2, y2);
    {
        std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
        RemovePictures(*r);
        r->Image = FImageList->AddBitmapRect(Bitmap, x1, y1, x2 - x1 + 1, y2 - y1 + 1);
        if (r->Image) {
            // The original size is that of the whole bitmap, not of the part stored.
            FImageList->SetImageOriginalWidth(r->Image, Bitmap->Width());
            FImageList->SetImageOriginalHeight(r->Image, Bitmap->Height());
        }
    }
    if (idx == FSelectedImage) CallBitmapChangeEvents();
    ClearImageCache(idx);
    UpdateEx(false);
}

void TVelbrinMView::PrepareSpaceFor(int32_t Width, int32_t Height, int32_t Count, int32_t BitCount) {
    // The store takes the bit count before the image count, the reverse of this method's own
    // order.
    FImageList->PrepareSpaceFor(Width, Height, BitCount, Count);
}

// ---------------------------------------------------------------- reading pictures

bool TVelbrinMView::HasStoredPicture(int32_t idx) const {
    const TVLImageInfo* r = Info(idx);
    return r && r->Image;
}

bool TVelbrinMView::HasCachedThumbnail(int32_t idx) const {
    const TVLImageInfo* r = Info(idx);
    return r && r->CacheImage;
}

// Loads the picture first if the record has none, and gives nullptr if there is still none
// afterwards. The bitmap belongs to the store: hand it back with ReleaseBitmap, which also saves
// changes made to it.
TVLBitmap* TVelbrinMView::GetTVLBitmap(int32_t idx) {
    TVLImageInfo* r = Info(idx);
    if (!r) return nullptr;
    if (!r->Image) ObtainImageNow(idx);
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    return r->Image ? FImageList->GetBitmap(r->Image) : nullptr;
}

void TVelbrinMView::ReleaseBitmap(int32_t idx) {
    TVLImageInfo* r = Info(idx);
    if (!r || !r->Image) return;
    {
        std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
        // The selected picture's bitmap is also remembered in FSelectionBitmap.
        // DropSelectionBitmap clears that pointer, which GetVLBitmap would otherwise go on handing
        // out after the release, and it clears the cached thumbnail too.
        if (r->Image == FSelectionImage) {
            DropSelectionBitmap(true);
            return;
        }
        FImageList->ReleaseBitmapByImage(r->Image, true);
    }
    ClearImageCache(idx);
}

plat::TBitmap* TVelbrinMView::GetBitmap(int32_t idx) {
    TVLBitmap* b = GetTVLBitmap(idx);
    return b ? b->GetVclBitmap() : nullptr;
}

// Fills the caller's own bitmap, so nothing has to be released. Dest is left untouched when the
// image has no picture.
void TVelbrinMView::CopyToVLBitmap(int32_t idx, TVLBitmap& Dest) {
    TVLImageInfo* r = Info(idx);
    if (!r) return;
    if (!r->Image) ObtainImageNow(idx);
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    if (r->Image) FImageList->CopyToVLBitmap(r->Image, Dest);
}

TVLBitmap* TVelbrinMView::GetVLBitmap() {
    if (FSelectedImage < 0) return nullptr;
    // The key is compared, not the index, because an insert, move or swap can put another picture
    // at the selected index. The earlier bitmap goes back with its changes before the new one is
    // fetched.
    if (FSelectionImage && GetImageKey(FSelectedImage) != FSelectionKey) DropSelectionBitmap(true);
    if (!FSelectionBitmap) {
        FSelectionBitmap = GetTVLBitmap(FSelectedImage);
        if (FSelectionBitmap) {
            FSelectionImage = Info(FSelectedImage)->Image;
            FSelectionKey = Info(FSelectedImage)->Key;
        }
    }
    return FSelectionBitmap;
}

plat::TBitmap* TVelbrinMView::GetFBitmap() {
    TVLBitmap* b = GetVLBitmap();
    return b ? b->GetVclBitmap() : nullptr;
}

// ---------------------------------------------------------------- per-image fields

int32_t TVelbrinMView::GetImageWidth(int32_t idx) {
    // The size as stored, which may be that of a reduced thumbnail. Nothing is loaded for the
    // question: an image without a stored picture gives 0.
    TVLImageInfo* r = Info(idx);
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    return r && r->Image ? FImageList->GetImageWidth(r->Image) : 0;
}

int32_t TVelbrinMView::GetImageHeight(int32_t idx) {
    TVLImageInfo* r = Info(idx);
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    return r && r->Image ? FImageList->GetImageHeight(r->Image) : 0;
}

int32_t TVelbrinMView::GetImageOriginalWidth(int32_t idx) {
    TVLImageInfo* r = Info(idx);
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    if (!r) return 0;
    // Looks in the picture store, then in the thumbnail cache, then at the value kept in the
    // record, so the size can be known without a stored picture. GetImageOriginalHeight and
    // GetImageBitCount go the same way.
    if (r->Image) return FImageList->GetImageOriginalWidth(r->Image);
    if (r->CacheImage) return FCacheList->GetImageOriginalWidth(r->CacheImage);
    return r->GoneOriginalWidth;
}

int32_t TVelbrinMView::GetImageOriginalHeight(int32_t idx) {
    TVLImageInfo* r = Info(idx);
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    if (!r) return 0;
    if (r->Image) return FImageList->GetImageOriginalHeight(r->Image);
    if (r->CacheImage) return FCacheList->GetImageOriginalHeight(r->CacheImage);
    return r->GoneOriginalHeight;
}

void TVelbrinMView::SetImageOriginalWidth(int32_t idx, int32_t Value) {
    TVLImageInfo* r = Info(idx);
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    // Only a stored picture takes the value; without one the call changes nothing.
    if (r && r->Image) FImageList->SetImageOriginalWidth(r->Image, Value);
}

void TVelbrinMView::SetImageOriginalHeight(int32_t idx, int32_t Value) {
    TVLImageInfo* r = Info(idx);
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    if (r && r->Image) FImageList->SetImageOriginalHeight(r->Image, Value);
}

int32_t TVelbrinMView::GetImageBitCount(int32_t idx) {
    TVLImageInfo* r = Info(idx);
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    if (!r) return 0;
    if (r->Image) return FImageList->GetImageBitCount(r->Image);
    if (r->CacheImage) return FCacheList->GetImageBitCount(r->CacheImage);
    return r->GoneBitCount;
}

int32_t TVelbrinMView::GetImageX(int32_t idx) const { return Info(idx) ? Info(idx)->X : 0; }
int32_t TVelbrinMView::GetImageY(int32_t idx) const { return Info(idx) ? Info(idx)->Y : 0; }
int32_t TVelbrinMView::GetImageRow(int32_t idx) const { return Info(idx) ? Info(idx)->Row : 0; }
int32_t TVelbrinMView::GetImageCol(int32_t idx) const { return Info(idx) ? Info(idx)->Col : 0; }

std::string TVelbrinMView::GetImageFileName(int32_t idx) const { return Info(idx) ? Info(idx)->FileName : ""; }

void TVelbrinMView::SetImageFileName(int32_t idx, const std::string& Name) {
    if (TVLImageInfo* r = Info(idx)) {
        r->FileName = Name;
        // A file name and an ID are two ways to name the source, and setting one clears the other.
        // SetImageID does the reverse.
        r->ID = -1;
    }
}

int32_t TVelbrinMView::GetImageID(int32_t idx) const { return Info(idx) ? Info(idx)->ID : -1; }

void TVelbrinMView::SetImageID(int32_t idx, int32_t ID) {
    if (TVLImageInfo* r = Info(idx)) {
        r->ID = ID;
        r->FileName.clear();
    }
}

plat::TColor TVelbrinMView::GetImageBackground(int32_t idx) const { return Info(idx) ? Info(idx)->Background : 0; }

void TVelbrinMView::SetImageBackground(int32_t idx, plat::TColor Color) {
    if (TVLImageInfo* r = Info(idx)) {
        r->Background = Color;
        ClearImageCache(idx);
        UpdateEx(false);
    }
}

int32_t TVelbrinMView::GetImageDelayTime(int32_t idx) const { return Info(idx) ? Info(idx)->DelayTime : 0; }

void TVelbrinMView::SetImageDelayTime(int32_t idx, int32_t Value) {
    if (TVLImageInfo* r = Info(idx)) r->DelayTime = Value;
}

std::string TVelbrinMView::GetImageWarning(int32_t idx) const { return Info(idx) ? Info(idx)->Warning : std::string(); }

void TVelbrinMView::SetImageWarning(int32_t idx, const std::string& Warning) {
    if (TVLImageInfo* r = Info(idx)) r->Warning = Warning;
}

// The text object belongs to the record, so the pointer is good only until the image is deleted.
TVLMText* TVelbrinMView::GetImageTopText(int32_t idx) const { return Info(idx) ? Info(idx)->TopText.get() : nullptr; }
TVLMText* TVelbrinMView::GetImageBottomText(int32_t idx) const {
    return Info(idx) ? Info(idx)->BottomText.get() : nullptr;
}
TVLMText* TVelbrinMView::GetImageInfoText(int32_t idx) const { return Info(idx) ? Info(idx)->InfoText.get() : nullptr; }
plat::TRect TVelbrinMView::GetImageInnerRect(int32_t idx) const {
    return Info(idx) ? Info(idx)->InnerRect : plat::TRect{};
}

bool TVelbrinMView::IsOnDemand(int32_t idx) const {
    const TVLImageInfo* r = Info(idx);
    // A file name is enough by itself. An ID counts from 0 up, and only while a handler is there
    // to answer for it.
    return r && (!r->FileName.empty() || (r->ID >= 0 && HasIDRequestHandler()));
}

// ---------------------------------------------------------------- caches

void TVelbrinMView::ClearImageCache(int32_t idx) {
    TVLImageInfo* r = Info(idx);
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    if (r && r->CacheImage) {
        FCacheList->Delete(r->CacheImage);
        r->CacheImage = nullptr;
    }
}

void TVelbrinMView::ClearCache() {
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    for (auto& r : FImages)
        if (r->CacheImage) {
            FCacheList->Delete(r->CacheImage);
            r->CacheImage = nullptr;
        }
}

// Switching caching off frees the cached thumbnails at once and updates the view; switching it on
// only sets the flag.
void TVelbrinMView::SetEnableImageCaching(bool Value) {
    FEnableImageCaching = Value;
    if (!Value) {
        ClearCache();
        Update();
    }
}

void TVelbrinMView::SetImageCacheSize(int32_t Value) {
    // Kept in the field as well, because Clear applies it to the store it creates.
    FImageCacheSize = Value;
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    FImageList->SetMaxMapped(Value);
}

// ---------------------------------------------------------------- paint lock

int32_t TVelbrinMView::UnLockPaint() {
    // Locks nest, and the update comes when the last one is released. The count stops at 0, so a
    // surplus unlock cannot cancel a later lock, though it still causes an update.
    if (FPaintLock > 0) --FPaintLock;
    if (FPaintLock == 0) Update();
    return FPaintLock;
}

// Releases a lock without the update, for a caller that does not want a repaint or does it itself.
int32_t TVelbrinMView::NPUnLockPaint() {
    if (FPaintLock > 0) --FPaintLock;
    return FPaintLock;
}

// ---------------------------------------------------------------- settings

template <typename T>
void TVelbrinMView::StoreAndUpdate(T& Field, T Value, bool OnlyWhenChanged) {
    // With OnlyWhenChanged, setting the value already held costs no update. Without it, each call
    // updates the view.
    if (OnlyWhenChanged && Field == Value) return;
    Field = Value;
    Update();
}

// Cached thumbnails were made for the old size, so they are dropped. Pictures that StorePicture
// has already reduced are not resized here. The lower limit of 1 keeps the size usable for
// fitting; SetThumbHeight does the same.
void TVelbrinMView::SetThumbWidth(int32_t Value) {
    FGeom.ThumbWidth = std::max(Value, 1);
    ClearCache();
    Update();
}

void TVelbrinMView::SetThumbHeight(int32_t Value) {
    FGeom.ThumbHeight = std::max(Value, 1);
    ClearCache();
    Update();
}

void TVelbrinMView::SetHorizBorder(int32_t Value) { StoreAndUpdate(FGeom.HorizBorder, std::max(Value, 0), false); }
void TVelbrinMView::SetVertBorder(int32_t Value) { StoreAndUpdate(FGeom.VertBorder, std::max(Value, 0), false); }

void TVelbrinMView::SetGapSetting(int32_t& Live, int32_t& Kept, int32_t Value) {
    // Kept holds the gap as it was set, Live the one GrowLiveGaps may raise. After SetUpperGap(4),
    // growing to 20 leaves 20 live and 4 kept; SetUpperGap(6) then brings both to 6.
    Live = Kept = std::max(Value, 0);
    Update();
}

void TVelbrinMView::SetUpperGap(int32_t Value) { SetGapSetting(FUpperGap, FUpperGapSet, Value); }
void TVelbrinMView::SetBottomGap(int32_t Value) { SetGapSetting(FBottomGap, FBottomGapSet, Value); }

// Gaps only grow here, and a smaller value changes nothing. Update is not called.
void TVelbrinMView::GrowLiveGaps(int32_t Upper, int32_t Bottom) {
    FUpperGap = std::max(FUpperGap, Upper);
    FBottomGap = std::max(FBottomGap, Bottom);
}

void TVelbrinMView::SetDisplayMode(TVLMDisplayMode Value) {
    // While playing, the mode to go back to afterwards.
    if (FPlaying)
        FSavedDisplayMode = Value;
    else
        StoreAndUpdate(FDisplayMode, Value, false);
}
// The lower limit is -1 here, not 0 as for the borders and gaps, so -1 gets through as a value of
// its own.
void TVelbrinMView::SetGridWidth(int32_t Value) { StoreAndUpdate(FGridWidth, std::max(Value, -1), false); }

void TVelbrinMView::SetStyle(TVLMStyle Value) { StoreAndUpdate(FStyle, Value, true); }
void TVelbrinMView::SetSelectionStyle(TVLSStyle Value) { StoreAndUpdate(FSelectionStyle, Value, true); }
void TVelbrinMView::SetVisibleSelection(bool Value) { StoreAndUpdate(FVisibleSelection, Value, false); }
void TVelbrinMView::SetSelectionWidth(int32_t Value) { StoreAndUpdate(FSelectionWidth, Value, false); }
void TVelbrinMView::SetSelectionWidthNoFocus(int32_t Value) { StoreAndUpdate(FSelectionWidthNoFocus, Value, false); }
void TVelbrinMView::SetSelectionColor(plat::TColor Value) { StoreAndUpdate(FSelectionColor, Value, false); }
void TVelbrinMView::SetEnableMultiSelect(bool Value) { StoreAndUpdate(FEnableMultiSelect, Value, true); }
void TVelbrinMView::SetShowText(bool Value) { StoreAndUpdate(FShowText, Value, false); }
void TVelbrinMView::SetFillThumbnail(bool Value) { StoreAndUpdate(FFillThumbnail, Value, false); }
void TVelbrinMView::SetDrawImageBackground(bool Value) { StoreAndUpdate(FDrawImageBackground, Value, false); }
void TVelbrinMView::SetEnableResamplingOnMinor(bool Value) { StoreAndUpdate(FEnableResamplingOnMinor, Value, false); }
void TVelbrinMView::SetEnableAlphaChannel(bool Value) { StoreAndUpdate(FEnableAlphaChannel, Value, false); }
void TVelbrinMView::SetRemoveCorrupted(bool Value) { StoreAndUpdate(FRemoveCorrupted, Value, false); }
void TVelbrinMView::SetThumbnailsBackgroundStyle(TVLBackgroundStyle Value) {
    StoreAndUpdate(FThumbnailsBackgroundStyle, Value, false);
}
void TVelbrinMView::SetBackgroundStyle(TVLBackgroundStyle Value) { StoreAndUpdate(FBackgroundStyle, Value, false); }
void TVelbrinMView::SetThumbnailsBorderWidth(int32_t Value) { StoreAndUpdate(FThumbnailsBorderWidth, Value, true); }
void TVelbrinMView::SetThumbnailsBorderColor(plat::TColor Value) {
    StoreAndUpdate(FThumbnailsBorderColor, Value, true);
}
void TVelbrinMView::SetThumbnailsInternalBorder(bool Value) { StoreAndUpdate(FThumbnailsInternalBorder, Value, true); }
void TVelbrinMView::SetThumbnailsInternalBorderColor(plat::TColor Value) {
    StoreAndUpdate(FThumbnailsInternalBorderColor, Value, true);
}
void TVelbrinMView::SetWallPaperStyle(TVLWallPaperStyle Value) { StoreAndUpdate(FWallPaperStyle, Value, true); }
void TVelbrinMView::SetGradientEndColor(plat::TColor Value) { StoreAndUpdate(FGradientEndColor, Value, false); }

// Null removes the wallpaper by putting an empty bitmap in its place, so FWallPaper itself is not
// left null.
void TVelbrinMView::SetWallPaper(const plat::TBitmap* Picture) {
    if (Picture)
        FWallPaper->Assign(*Picture);
    else
        FWallPaper = std::make_unique<plat::TBitmap>();
    Update();
}

// Only stores the two values; unlike the setters above it asks for no update, so a caller who
// wants the change shown at once has to call Update.
void TVelbrinMView::SetChessboardStyle(int32_t Size, plat::TBrushStyle Style) {
    FChessboardSize = Size;
    FChessboardBrushStyle = Style;
}

void TVelbrinMView::SetBackGround(plat::TColor Color) {
    TVLView::SetBackGround(Color);
    Update();
}

}  // namespace velbrin
