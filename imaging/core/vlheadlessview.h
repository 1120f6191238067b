// A view without a window: it shows nothing and keeps one library bitmap, so that components
// attached to a view (I/O, processing) can run and be tested with no display. It counts the
// display requests it receives.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlview.h"

namespace velbrin {

class TVLHeadlessView : public TVLView {
public:
    // An empty own bitmap; the resolution is gDefaultDPIX x gDefaultDPIY.
    explicit TVLHeadlessView(plat::TComponent* AOwner);
    // Tells the registrants first, while the bitmap still exists.
    ~TVLHeadlessView() override;

    // The current bitmap, never nullptr.
    TVLBitmap* GetVLBitmap() override { return FBitmap; }
    // The platform bitmap of the current bitmap when it is held as one, else nullptr.
    plat::TBitmap* GetFBitmap() override;

    TVLBitmap* GetAlphaChannel() override { return FBitmap->GetAlphaChannel(); }
    bool GetHasAlphaChannel() override { return FBitmap->GetHasAlphaChannel(); }
    // With Merge a vl24RGB image is blended over Background first.
    void RemoveAlphaChannel(bool Merge) override { FBitmap->RemoveAlphaChannel(Merge, Background()); }

    void LockPaint() override { ++FPaintLock; }
    int32_t UnLockPaint() override;
    int32_t NPUnLockPaint() override;
    int32_t PaintLockCount() const { return FPaintLock; }

    // Counts the call.
    void Update() override;
    void ImageChange() override { ++FImageChangeCount; }

    // The message target given with SetMessageTarget (nullptr: the view has no parent window).
    TVLMessageTarget* MessageTarget() override { return FMessageTarget.load(); }
    // Not owned; it must outlive its use here. Set it while no worker thread posts to the view.
    void SetMessageTarget(TVLMessageTarget* Target) { FMessageTarget.store(Target); }

    // Shows Bitmap without owning it (it must outlive its use here); nullptr returns to a new
    // empty own bitmap. Then the registrants are told and the view updated.
    void SetExternalBitmap(TVLBitmap* Bitmap);

    int32_t UpdateCount() const { return FUpdateCount; }
    int32_t ImageChangeCount() const { return FImageChangeCount.load(); }

private:
    std::unique_ptr<TVLBitmap> FOwnBitmap;
    TVLBitmap* FBitmap;
    int32_t FPaintLock = 0;
    int32_t FUpdateCount = 0;
    std::atomic<int32_t> FImageChangeCount{0};
    std::atomic<TVLMessageTarget*> FMessageTarget{nullptr};
};

}  // namespace velbrin
