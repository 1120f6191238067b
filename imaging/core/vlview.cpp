#include "imaging/core/vlview.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <utility>

#include "imaging/core/vllayer.h"

namespace velbrin {

int32_t gDefaultDPIX = 300;
int32_t gDefaultDPIY = 300;

TVLView::TVLView(plat::TComponent* AOwner) : plat::TComponent(AOwner) {}

TVLView::~TVLView() { NotifyDestroying(); }

void TVLView::SetBackGround(plat::TColor Color) { FBackground = Color; }

plat::TBitmap* TVLView::GetFBitmap() { return nullptr; }

TVLBitmap* TVLView::GetVLBitmap() { return nullptr; }

void TVLView::SetDPIX(int32_t Value) {
    if (Value != 0) FDPIX = Value;
}

void TVLView::SetDPIY(int32_t Value) {
    if (Value != 0) FDPIY = Value;
}

void TVLView::SetDPI(int32_t X, int32_t Y) {
    SetDPIX(X);
    SetDPIY(Y);
}

void TVLView::Update() {}

void TVLView::ImageChange() {}

void TVLView::VLMUpdate() {
    Update();
    ImageChange();
}

void TVLView::VLMProgress(int32_t Percent) {
    if (OnProgress) OnProgress(this, Percent);
}

void TVLView::VLMFinishWork() {
    if (OnFinishWork) OnFinishWork(this);
}

bool TVLView::DispatchVLMessage(uint32_t Msg, uintptr_t WParam, intptr_t) {
    switch (Msg) {
        case VLM_UPDATE: VLMUpdate(); return true;
        case VLM_PROGRESS:
            // A percentage travels in WParam; anything out of 0..100 is not one.
            VLMProgress(static_cast<int32_t>(std::min<uintptr_t>(WParam, 100)));
            return true;
        case VLM_FINISHWORK: VLMFinishWork(); return true;
        case VLM_LAYERS:
            if (TVLLayerHost* host = LayerHost()) {
                host->ApplyHandedLayers();
                return true;
            }
            return false;  // a view without layers is handed none
        default: return false;
    }
}

namespace {
// Handles come from one counter for all views, so that a handle of one view never names a
// registration of another.
std::atomic<int32_t> gLastHandle{0};

int32_t NextHandle() {
    int32_t h = gLastHandle.load();
    int32_t next;
    do {
        next = h == INT32_MAX ? 1 : h + 1;
    } while (!gLastHandle.compare_exchange_weak(h, next));
    return next;
}
}  // namespace

int32_t TVLView::RegisterBitmapChangeEvent(TVLBitmapChangeEvent Event) {
    int32_t handle;
    do {
        handle = NextHandle();
    } while (FindRecord(handle));  // only after the counter wrapped
    FCallbacks.push_back({handle, std::move(Event)});
    return handle;
}

void TVLView::RemoveBitmapChangeEvent(int32_t Handle) {
    if (Handle < 0) return;
    auto it = std::find_if(FCallbacks.begin(), FCallbacks.end(),
                           [Handle](const TCallbackRecord& r) { return r.Handle == Handle; });
    if (it != FCallbacks.end()) FCallbacks.erase(it);
}

const TVLView::TCallbackRecord* TVLView::FindRecord(int32_t Handle) const {
    for (const TCallbackRecord& r : FCallbacks)
        if (r.Handle == Handle) return &r;
    return nullptr;
}

void TVLView::CallBitmapChangeEvents() {
    // A callback may change the list: walk a snapshot of the handles and look each one up again.
    std::vector<int32_t> handles;
    handles.reserve(FCallbacks.size());
    for (const TCallbackRecord& r : FCallbacks) handles.push_back(r.Handle);
    for (int32_t h : handles) {
        const TCallbackRecord* r = FindRecord(h);
        if (!r || !r->Event) continue;
        TVLBitmapChangeEvent event = r->Event;  // the record may go while the callback runs
        event(this, false);
    }
}

void TVLView::NotifyDestroying() {
    // From the head: each record leaves the list before its callback runs, so a callback that
    // removes its own handle (or any other) finds nothing to free twice.
    while (!FCallbacks.empty()) {
        TVLBitmapChangeEvent event = std::move(FCallbacks.front().Event);
        FCallbacks.erase(FCallbacks.begin());
        if (event) event(this, true);
    }
}

}  // namespace velbrin
