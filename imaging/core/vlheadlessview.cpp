/*
 * Keeps FBitmap pointing at either its own bitmap or a borrowed one, and turns paint unlocking and
 * bitmap changes into counted updates.
 */
#include "imaging/core/vlheadlessview.h"

namespace velbrin {

TVLHeadlessView::TVLHeadlessView(plat::TComponent* AOwner)
    : TVLView(AOwner), FOwnBitmap(std::make_unique<TVLBitmap>()), FBitmap(FOwnBitmap.get()) {
    SetDPI(gDefaultDPIX, gDefaultDPIY);
}

TVLHeadlessView::~TVLHeadlessView() { NotifyDestroying(); }

plat::TBitmap* TVLHeadlessView::GetFBitmap() {
    return FBitmap->Location() == vlTBitmap ? FBitmap->GetVclBitmap() : nullptr;
}

int32_t TVLHeadlessView::UnLockPaint() {
    if (FPaintLock > 0) {
        // Locks nest: only the step from 1 to 0 updates, and a call without a lock does nothing.
        --FPaintLock;
        if (FPaintLock == 0) Update();
    }
    return FPaintLock;
}

int32_t TVLHeadlessView::NPUnLockPaint() {
    if (FPaintLock > 0) --FPaintLock;
    return FPaintLock;
}

void TVLHeadlessView::Update() { ++FUpdateCount; }

void TVLHeadlessView::SetExternalBitmap(TVLBitmap* Bitmap) {
    if (Bitmap) {
        FBitmap = Bitmap;
        // Passing the view's own bitmap keeps it; otherwise it is freed here, and pointers to it
        // end.
        if (Bitmap != FOwnBitmap.get()) FOwnBitmap.reset();
    } else {
        FOwnBitmap = std::make_unique<TVLBitmap>();
        FBitmap = FOwnBitmap.get();
    }
    CallBitmapChangeEvents();
    Update();
}

}  // namespace velbrin
