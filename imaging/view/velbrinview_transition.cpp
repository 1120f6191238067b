// The single-image view's transitions: the view composed into the engine's start and end
// pictures, the run, the pan-and-zoom rectangles and what the engine draws on.
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/view/velbrinview.h"

namespace velbrin {

namespace {

// The view as it looks, background and overlays included, into a platform bitmap of the client
// size through a bitmap that wraps it without owning it.
void ComposeInto(TVelbrinView& View, plat::TBitmap& Picture) {
    TVLBitmap wrap;
    wrap.EncapsulateTBitmap(&Picture, false);
    View.PaintToEx(wrap, nullptr, nullptr, true, true);
}

}  // namespace

void TVelbrinView::PrepareTransition() {
    const int32_t cw = GetClientWidth(), ch = GetClientHeight();
    if (cw <= 0 || ch <= 0) return;
    FTransition->SetSizes(cw, ch);
    ComposeInto(*this, *FTransition->StartImage);
}

void TVelbrinView::RunTransition(TVLTransitionType Effect, int32_t Duration) {
    const int32_t cw = GetClientWidth(), ch = GetClientHeight();
    if (cw <= 0 || ch <= 0) return;
    TVLTransitionEffects& e = *FTransition;
    FTransitionDuration = Duration > 0 ? Duration : 1;
    e.EffectKind = Effect;
    e.DurationMs = FTransitionDuration;
    // The start picture must be this client size: a finished run, a resize or Blank since
    // PrepareTransition has dropped it. A run still going on ends when the new one starts.
    if (e.FrameWidth != cw || e.FrameHeight != ch || e.StartImage->Width() != cw || e.StartImage->Height() != ch)
        return;
    ComposeInto(*this, *e.EndImage);
    e.PanZoomSource = GetVLBitmap();
    e.Run(true);
    if (Effect == vlttPanZoom && e.IsRunning) DisplayImageRect(e.PanZoomEndRect);
}

void TVelbrinView::PrepareTransitionBitmap(const plat::TBitmap& StartBitmap, const plat::TBitmap& EndBitmap,
                                           TVLTransitionType Effect) {
    FTransition->EffectKind = Effect;
    FTransition->PanZoomSource = GetVLBitmap();
    FTransition->PrepareBitmap(StartBitmap, EndBitmap);
}

void TVelbrinView::CreateTransitionBitmapFrame(int32_t Step, plat::TBitmap& Bitmap) {
    FTransition->CreateBitmapFrame(Step, Bitmap);
}

void TVelbrinView::AbortTransition() {
    if (FTransition) FTransition->Stop();
}

void TVelbrinView::SetTransitionStartRect(const plat::TRect& Value) {
    plat::TRect r = Value;
    if (FTransitionRectMaintainAspectRatio) AdjustRectToAspectRatio(Value, r);
    FTransition->PanZoomStartRect = r;
}

void TVelbrinView::SetTransitionEndRect(const plat::TRect& Value) {
    plat::TRect r = Value;
    if (FTransitionRectMaintainAspectRatio) AdjustRectToAspectRatio(Value, r);
    FTransition->PanZoomEndRect = r;
}

void TVelbrinView::SetTransitionRectMaintainAspectRatio(bool Value) {
    if (Value == FTransitionRectMaintainAspectRatio) return;
    FTransitionRectMaintainAspectRatio = Value;
    if (Value) {
        SetTransitionStartRect(FTransition->PanZoomStartRect);
        SetTransitionEndRect(FTransition->PanZoomEndRect);
    }
}

plat::TCanvas* TVelbrinView::TransitionCanvas() { return Canvas(); }

bool TVelbrinView::DrawTransitionBackground(plat::TBitmap& Frame) {
    auto* canvas = dynamic_cast<plat::TPaintCanvas*>(Frame.Canvas());
    if (!canvas) return false;
    DrawBackgroundToCanvas(*canvas);
    return true;
}

}  // namespace velbrin
