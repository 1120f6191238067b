/*
 * Shows a bitmap in a window at a chosen zoom and origin, and converts between screen and bitmap
 * pixels. The image size leads to the scaled size, that to the painted rectangles, and those to
 * the lookup tables; SyncBitmapSize, UpdateLimits, CalcPaintCoords and CreateCoordConvLUT fill
 * these shared fields and must run in that order. Update goes through the whole chain, sets the
 * scroll bars and asks for a repaint, and most setters end in it. Scrolling takes a shorter way
 * through OriginMoved. Two counted locks, for updating and for painting, hold this work back while
 * several values change.
 */
#include "imaging/view/velbrinview.h"
#include "imaging/core/vlmath.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmessagetarget.h"
#include "imaging/coreui/vlwindowmessagetarget.h"
#include "imaging/io/velbrinio.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/view/vlcursors.h"
#include "imaging/view/vlscrollbars.h"
#include "imaging/view/vlviewglobals.h"
#include "platform/gdi/bitmap.h"
#include "platform/rtl/finally.h"

namespace velbrin {

namespace {

// Halving rounded toward zero.
int32_t Div2(int32_t V) { return V / 2; }

}  // namespace

TVelbrinView::TVelbrinView(plat::TComponent* AOwner) : plat::TCustomControl(AOwner), TVLView(nullptr) {
    VLInitViewGlobals();
    // The setters called below would run Update on a view that is half built. The lock holds them
    // back, and the UnLockUpdate at the end does the first full pass.
    LockUpdate();
    // Layer 0 holds the current bitmap, which wraps a platform bitmap; both are the layer's.
    {
        auto platform = std::make_unique<plat::TBitmap>();
        platform->SetPixelFormat(plat::pf24bit);
        auto bitmap = std::make_unique<TVLBitmap>();
        bitmap->EncapsulateTBitmap(platform.get(), true);
        auto layer = std::make_unique<TVLLayer>(this, true, nullptr);
        layer->TakeBitmap(std::move(bitmap), std::move(platform));
        layer->ShowBox = false;
        layer->Locked = true;
        // FBitmap only points at the bitmap, which the layer owns, so it must be set again
        // whenever the layer gets another one.
        FBitmap = layer->Bitmap;
        FLayers.push_back(std::move(layer));
        FCurrentLayer = 0;
    }
    FBackPlatform = std::make_unique<plat::TBitmap>();
    FBackPlatform->SetPixelFormat(plat::pf24bit);
    FBackPlatform->SetSize(10, 10);
    // The back buffer is a view on the pixels of FBackPlatform, which has to exist first.
    FBackBuffer = std::make_unique<TVLBitmap>();
    FBackBuffer->EncapsulateTBitmap(FBackPlatform.get(), true);
    FWallPaper = std::make_unique<plat::TBitmap>();
    VLLoadViewCursors();
    SetCursor(vlDefaultViewCursor);
    SetTabStop(true);
    SetBounds(Left(), Top(), 105, 105);
    SetDPI(gDefaultDPIX, gDefaultDPIY);
    FTimer = std::make_unique<plat::TTimer>(nullptr);
    // The timer rests until ReloadCountdowns switches it on after a change of zoom or origin.
    FTimer->SetEnabled(false);
    FTimer->SetInterval(210);
    FTimer->SetOnTimer([this](plat::TObject*) { TimerTick(); });
    // Made once here, as the scroll handlers use them without testing for null.
    FHScrollBarParams = std::make_unique<TVLScrollBarParams>();
    FVScrollBarParams = std::make_unique<TVLScrollBarParams>();
    FMouseWheelParams = std::make_unique<TVLMouseWheelParams>();
    // The selection polygon, first of the outline polygons, hidden until something is selected,
    // and a 1-bit mask of the bitmap's size.
    {
        auto selection = std::make_unique<TVLAnimPolygon>();
        selection->Animated = true;
        selection->Grips = true;
        selection->Canvas = Canvas();
        FAnimPolygons.push_back(std::move(selection));
    }
    HideSelectionEx(false);
    FSelMask = std::make_unique<TVLMask>();
    SyncSelectionMask();
    SyncBitmapSize();
    FTransition = std::make_unique<TVLTransitionEffects>(static_cast<TVLView*>(this), this);
    UnLockUpdate();
}

TVelbrinView::~TVelbrinView() {
    // A running transition ends first, while the view is whole (its stop event fires).
    FTransition.reset();
    // Registrants may still read the bitmap while they are told; then the view's parts go in the
    // order of their declaration (see the end of the class).
    NotifyDestroying();
    SetNavigator(nullptr);
}

// ---------------------------------------------------------------- window side of the base view

void TVelbrinView::SetBorderStyle(plat::TBorderStyle Value) {
    // The border's width takes part in the fit through CalcEdges and changes the client area, so
    // the whole geometry is worked out again.
    if (Value == FBorderStyle) return;
    FBorderStyle = Value;
    Update();
}

void TVelbrinView::SetCtl3D(bool Value) {
    if (Value == FCtl3D) return;
    FCtl3D = Value;
    Update();
}

// ---------------------------------------------------------------- the shown bitmap

plat::TBitmap* TVelbrinView::GetFBitmap() {
    // Null unless the legacy property is on and the pixels really are held in a platform bitmap.
    return FLegacyBitmapOn && FBitmap && FBitmap->Location() == vlTBitmap ? FBitmap->GetVclBitmap() : nullptr;
}

void TVelbrinView::SetLegacyBitmap(bool Value) {
    if (Value == FLegacyBitmapOn) return;
    // The pixels move first: a failure leaves the property as it was.
    FBitmap->SetLocation(Value ? vlTBitmap : vlFile);
    FLegacyBitmapOn = Value;
    CallBitmapChangeEvents();
    Update();
}

void TVelbrinView::ChangeResolution(int32_t DPI, TResampleFilter Filter) {
    // Both old values are read first, because their ratio is needed after the pixels have changed.
    const int32_t oldX = DPIX(), oldY = DPIY();
    if (oldX == 0 || oldY == 0 || DPI < 1) return;
    // The new height follows the vertical resolution and the width follows the height. An image of
    // 800 x 600 at 300 DPI becomes 400 x 300 at 150.
    const int32_t height = VLRoundInt32(static_cast<double>(FBitmap->GetHeight()) / oldY * DPI);
    // A side that would vanish leaves everything as it was.
    const int32_t width =
        VLRoundInt32(static_cast<double>(FBitmap->GetWidth()) * height / std::max(FBitmap->GetHeight(), 1));
    if (height < 1 || width < 1) return;
    {
        // A temporary processor does the work on the bitmap itself, without an undo step, but
        // reports through this view's events.
        TVelbrinProc proc(nullptr);
        proc.SetAutoUndo(false);
        proc.OnProgress = OnProgress;
        proc.OnFinishWork = OnFinishWork;
        proc.SetAttachedVLBitmap(FBitmap);
        // Only the height is given; the width worked out above serves the test for a vanishing
        // side.
        proc.Resample(-1, height, Filter);
    }
    SetDPIY(DPI);
    // The horizontal value keeps its old proportion to the vertical one: 200 by 100 set to 150
    // becomes 300 by 150.
    SetDPIX(VLRoundInt32(static_cast<double>(oldX) / oldY * DPI));
    CallBitmapChangeEvents();
    Update();
}

TVLBitmap* TVelbrinView::GetAlphaChannel() { return FBitmap->GetAlphaChannel(); }

bool TVelbrinView::GetHasAlphaChannel() { return FBitmap->GetHasAlphaChannel(); }

void TVelbrinView::RemoveAlphaChannel(bool Merge) { FBitmap->RemoveAlphaChannel(Merge, Background()); }

// An image of 1 x 1, as Blank leaves it, counts as empty. Both sides must be below 2, so a single
// row of pixels does not.
bool TVelbrinView::GetIsEmpty() { return FBitmap->GetWidth() < 2 && FBitmap->GetHeight() < 2; }

void TVelbrinView::Clear() {
    FBitmap->Fill(static_cast<double>(plat::ColorToRGB(Background())));
    FBitmap->RemoveAlphaChannel(false, Background());
    Update();
}

void TVelbrinView::SetBackGround(plat::TColor Color) {
    TVLView::SetBackGround(Color);
    Update();
    ImageChange();
}

void TVelbrinView::ImageChange() {
    if (OnImageChange) OnImageChange(static_cast<TVLView*>(this));
}

void TVelbrinView::SetExternalBitmap(TVLBitmap* Bitmap) {
    TVLLayer* layer = GetCurrentLayer();
    if (!layer) return;
    if (!Bitmap) {
        // Null gives the layer a fresh bitmap of its own, and FBitmap follows, as the former
        // bitmap may be gone.
        layer->TakeBitmap(std::make_unique<TVLBitmap>(), nullptr);
        FBitmap = layer->Bitmap;
        return;
    }
    if (Bitmap == FBitmap) return;
    // The caller's bitmap is shown through a plain pointer, unlike TakeBitmap, which receives
    // ownership.
    layer->ShowBitmap(Bitmap);
    FBitmap = Bitmap;
    CallBitmapChangeEvents();
    Update();
}

void TVelbrinView::Blank() {
    // A running transition is ended before the pixels under it are replaced.
    AbortTransition();
    // The pixel format is kept; an image that has none yet gets 24-bit RGB.
    FBitmap->Allocate(1, 1, FBitmap->GetPixelFormat() == vlnull ? vl24RGB : FBitmap->GetPixelFormat());
    Clear();
}

void TVelbrinView::Assign(plat::TObject* Source) {
    // Null clears the image, a view or a platform bitmap is copied, and any other source is
    // ignored without an update.
    if (!Source) {
        Clear();
        return;
    }
    if (auto* view = dynamic_cast<TVelbrinView*>(Source)) {
        if (view == this) return;
        FBitmap->Assign(view->GetVLBitmap());
        // The base version only sets the colour; the override would run an Update and an
        // ImageChange that the end of this method does anyway.
        TVLView::SetBackGround(view->Background());
        SetDPI(view->DPIX(), view->DPIY());
    } else if (auto* bitmap = dynamic_cast<plat::TBitmap*>(Source)) {
        FBitmap->CopyFromTBitmap(bitmap);
        const TVLPixelFormat f = FBitmap->GetPixelFormat();
        // A copied bitmap is kept as 1-bit or 24-bit RGB; the other formats are converted to the
        // latter.
        if (f != vl1g && f != vl24RGB) FBitmap->ConvertToPixelFormat(vl24RGB);
    } else {
        return;
    }
    Update();
    ImageChange();
}

TVLMessageTarget* TVelbrinView::MessageTarget() {
    // Without a parent there is no window to send messages to. Once made, the target is kept and
    // handed out again.
    if (!HasParentWindow()) return nullptr;
    if (!FMessageTarget) FMessageTarget = std::make_unique<TVLWindowMessageTarget>(*this);
    return FMessageTarget.get();
}

TVelbrinIO* TVelbrinView::GetVelbrinIO() {
    // Made at the first request. The view's event handlers are copied at that moment, so later
    // changes have to come through SetOnProgress and SetOnFinishWork.
    if (!FVelbrinIO) {
        FVelbrinIO = std::make_unique<TVelbrinIO>(nullptr);
        FVelbrinIO->SetAttachedVelbrin(this);
        FVelbrinIO->OnProgress = OnProgress;
        FVelbrinIO->OnFinishWork = OnFinishWork;
    }
    return FVelbrinIO.get();
}

TVelbrinProc* TVelbrinView::GetVelbrinProc() {
    if (!FVelbrinProc) {
        FVelbrinProc = std::make_unique<TVelbrinProc>(nullptr);
        FVelbrinProc->SetAttachedVelbrin(this);
        FVelbrinProc->OnProgress = OnProgress;
        FVelbrinProc->OnFinishWork = OnFinishWork;
    }
    return FVelbrinProc.get();
}

void TVelbrinView::SetOnProgress(TVLProgressEvent Event) {
    OnProgress = std::move(Event);
    // Tools that already exist hold their own copy of the handler; those made later pick it up
    // when they are created.
    if (FVelbrinIO) FVelbrinIO->OnProgress = OnProgress;
    if (FVelbrinProc) FVelbrinProc->OnProgress = OnProgress;
}

void TVelbrinView::SetOnFinishWork(plat::TNotifyEvent Event) {
    OnFinishWork = std::move(Event);
    if (FVelbrinIO) FVelbrinIO->OnFinishWork = OnFinishWork;
    if (FVelbrinProc) FVelbrinProc->OnFinishWork = OnFinishWork;
}

TVelbrin::TVelbrin(plat::TComponent* AOwner) : TVelbrinView(AOwner) {
    // Unlike the base view, this control has both tools from the start.
    GetVelbrinIO();
    GetVelbrinProc();
}

// ---------------------------------------------------------------- zoom

void TVelbrinView::RecomputeFactors() {
    // To be called after each change of a zoom percentage, as the rest of the code reads these
    // factors. Zoom 250 gives a factor of 2.5 and an inverse of 0.4. The setters refuse 0, so the
    // divisions are defined.
    FZX = FZoomX / 100;
    FZY = FZoomY / 100;
    FIZX = 100 / FZoomX;
    FIZY = 100 / FZoomY;
}

double TVelbrinView::MaxZoom() {
    SyncBitmapSize();
    // The zoom is limited so that the longer side, once scaled, stays within vlMaxScaledSize. The
    // 1 avoids a division by zero when there is no image.
    const int32_t longest = std::max({FBmpW, FBmpH, 1});
    return std::min(vlMaxZoom, static_cast<double>(vlMaxScaledSize) * 100.0 / longest);
}

double TVelbrinView::CappedZoom(double Value) { return std::min(Value, MaxZoom()); }

void TVelbrinView::ReloadCountdowns(bool ZoomXWas100, bool ZoomYWas100) {
    // The zoom setters call this before they store the new value, so the flags describe the old
    // zoom. The filter is held back only if it is set to be delayed and an axis was not at 100.
    if (FDelayZoomFilter && FZoomFilter != rfNone && (!ZoomXWas100 || !ZoomYWas100)) FFilterDelay = 4;
    FOutlinePause = 2;
    if (FTimer) FTimer->SetEnabled(true);
}

void TVelbrinView::ShowNewZoom() {
    // The first pass may show or hide scroll bars and so change the client size.
    Update();
    Update();
    CalcPaintCoords();
    CreateCoordConvLUT();
    // Releases the lock that the caller took with LockPaint, without the further Update that
    // UnLockPaint would run. A repaint is asked for only if no outer lock remains.
    NPUnLockPaint();
    if (FPaintLock == 0) Invalidate();
    ViewChange(1);
}

void TVelbrinView::SetZoom(double Value) {
    if (!std::isfinite(Value) || Value <= 0) return;
    // Capped before the comparison, so asking again for a zoom beyond the limit is recognised as
    // no change.
    Value = CappedZoom(Value);
    if (Value == FZoomX && Value == FZoomY) return;
    ReloadCountdowns(FZoomX == 100, FZoomY == 100);
    LockPaint();
    SetZoomNoUpdate(Value);
    ShowNewZoom();
}

void TVelbrinView::SetZoomX(double Value) {
    if (!std::isfinite(Value) || Value <= 0) return;
    Value = CappedZoom(Value);
    if (Value == FZoomX) return;
    // The axis that does not change is reported as having been at 100, so it has no say in the
    // filter delay.
    ReloadCountdowns(FZoomX == 100, true);
    LockPaint();
    SetZoomXNoUpdate(Value);
    ShowNewZoom();
}

void TVelbrinView::SetZoomY(double Value) {
    if (!std::isfinite(Value) || Value <= 0) return;
    Value = CappedZoom(Value);
    if (Value == FZoomY) return;
    ReloadCountdowns(true, FZoomY == 100);
    LockPaint();
    SetZoomYNoUpdate(Value);
    ShowNewZoom();
}

void TVelbrinView::ZoomAxisNoUpdate(double Value, bool X, bool Y) {
    if (!std::isfinite(Value) || Value <= 0) return;
    Value = CappedZoom(Value);
    // The bitmap point at the client centre, under the old zoom.
    const int32_t halfX = Div2(GetClientWidth()), halfY = Div2(GetClientHeight());
    // Works with the old inverse factor, so it has to come before the zoom is stored. With a
    // client width of 400 and an origin of 100 at zoom 100, the centre is bitmap column 300; at
    // zoom 200 the origin becomes 300 * 2 - 200 = 400.
    const double cx = std::nearbyint((halfX + static_cast<double>(FViewX) - FOffX) * FIZX);
    const double cy = std::nearbyint((halfY + static_cast<double>(FViewY) - FOffY) * FIZY);
    if (X) FZoomX = Value;
    if (Y) FZoomY = Value;
    // GetMaxViewXY below reads the factors, so they must already be those of the new zoom.
    RecomputeFactors();
    // The new origin is clamped to the limits of the new zoom, so that zooming in keeps the
    // centre where it was even when the image fitted before.
    int32_t maxX, maxY;
    GetMaxViewXY(maxX, maxY);
    if (X) FViewX = std::clamp(VLTruncInt32(cx * Value / 100 - halfX), 0, std::max(maxX, 0));
    if (Y) FViewY = std::clamp(VLTruncInt32(cy * Value / 100 - halfY), 0, std::max(maxY, 0));
}

void TVelbrinView::SetZoomNoUpdate(double Value) { ZoomAxisNoUpdate(Value, true, true); }
void TVelbrinView::SetZoomXNoUpdate(double Value) { ZoomAxisNoUpdate(Value, true, false); }
void TVelbrinView::SetZoomYNoUpdate(double Value) { ZoomAxisNoUpdate(Value, false, true); }

void TVelbrinView::ZoomAt(int32_t X, int32_t Y, double Value, bool Center) {
    LockPaint();
    // The bitmap point under the mouse is taken under the old zoom; after SetZoom the same screen
    // position would give another one.
    const int32_t bx = XScr2Bmp(X), by = YScr2Bmp(Y);
    SetZoom(Value);
    // Read back instead of using Value, as SetZoom may have capped it.
    const double z = FZoomX / 100;
    if (Center)
        SetViewXY(VLTruncInt32(bx * z - Div2(GetClientWidth())), VLTruncInt32(by * z - Div2(GetClientHeight())));
    else
        SetViewXY(VLTruncInt32(bx * z - X + z), VLTruncInt32(by * z - Y + z));
    // The lock taken at the start keeps the picture from being painted at the new zoom with the
    // old origin.
    UnLockPaint();
    CalcPaintCoords();
    CreateCoordConvLUT();
    ViewChange(1);
}

double TVelbrinView::GetIdealZoom() {
    SyncBitmapSize();
    if (FBmpW < 1 || FBmpH < 1) return 100;
    // Measured on the whole control, not its client area. A control 300 high and an image 600 high
    // give 50 if the width allows it.
    return std::min(Height() / (FBmpH / 100.0), Width() / (FBmpW / 100.0));
}

// ---------------------------------------------------------------- fitting

void TVelbrinView::CalcEdges(int32_t& EdgeX, int32_t& EdgeY, bool UseBorderX, bool UseBorderY) {
    // Gives the margin on one side; callers take it off twice. The shadow styles have fixed
    // margins whatever the flags say.
    switch (FBackgroundStyle) {
        case vlbsCropped:
            EdgeX = gEdgeX;
            EdgeY = gEdgeY;
            return;
        case vlbsCropShadow: EdgeX = EdgeY = 5; return;
        case vlbsSoftShadow: EdgeX = EdgeY = 9; return;
        default: break;
    }
    auto border = [this](int32_t Edge, int32_t Thin) {
        if (FBorderStyle == plat::bsNone) return 0;
        return FCtl3D ? Edge : Thin;
    };
    // With the flag set, the margin is predicted from the border style alone. Without it, half the
    // difference between control and client area is measured, which includes any scroll bar shown
    // now.
    EdgeX = UseBorderX ? border(gEdgeX, gBorderX) : Div2(Width() - GetClientWidth());
    EdgeY = UseBorderY ? border(gEdgeY, gBorderY) : Div2(Height() - GetClientHeight());
}

void TVelbrinView::GetFitValueXY(double& FitX, double& FitY) {
    SyncBitmapSize();
    if (FBmpW < 1 || FBmpH < 1) {
        FitX = FitY = 100;
        return;
    }
    int32_t ex, ey;
    CalcEdges(ex, ey, true, true);
    // The control's own width is used, so bars that happen to be visible do not shrink the result.
    // A control 410 wide with margins of 5 shows an image of 800 at 400 / 8 = 50 percent.
    FitX = (Width() - 2 * ex) / (FBmpW / 100.0);
    FitY = (Height() - 2 * ey) / (FBmpH / 100.0);
}

double TVelbrinView::GetFitValue() {
    double fx, fy;
    GetFitValueXY(fx, fy);
    return std::min(fx, fy);
}

void TVelbrinView::Fit() {
    SyncBitmapSize();
    if (FBmpW < 1 || FBmpH < 1) return;
    // The bars go first, so that the client area is already the larger one when SetZoom works out
    // the limits.
    HideHorizScrollBar();
    HideVertScrollBar();
    SetZoom(GetFitValue());
}

void TVelbrinView::Stretch() {
    SyncBitmapSize();
    if (FBmpW < 1 || FBmpH < 1) return;
    HideHorizScrollBar();
    HideVertScrollBar();
    double fx, fy;
    GetFitValueXY(fx, fy);
    // Locked so that the picture stretched along one axis only is not painted.
    LockPaint();
    SetZoomX(fx);
    SetZoomY(fy);
    UnLockPaint();
    // The updates run by the two setters may have shown the bars again.
    HideHorizScrollBar();
    HideVertScrollBar();
}

void TVelbrinView::FitToWidth() {
    SyncBitmapSize();
    if (FBmpW < 1 || FBmpH < 1) return;
    // The first zoom can bring or remove a bar, and the lock hides that intermediate state.
    LockPaint();
    const int32_t ex = Div2(Width() - GetClientWidth());
    SetZoom((Width() - 2 * ex) / (FBmpW / 100.0));
    // A vertical scroll bar may have come or gone: fit the client width that resulted.
    SetZoom(GetClientWidth() / (FBmpW / 100.0));
    UnLockPaint();
}

void TVelbrinView::FitToHeight() {
    SyncBitmapSize();
    if (FBmpW < 1 || FBmpH < 1) return;
    LockPaint();
    const int32_t ey = Div2(Height() - GetClientHeight());
    SetZoom((Height() - 2 * ey) / (FBmpH / 100.0));
    SetZoom(GetClientHeight() / (FBmpH / 100.0));
    UnLockPaint();
}

// Fits the image into the area, or returns 100 when the change needed is not allowed. Sizes that
// are not positive give 100 as well.
double TVelbrinView::GetOptimalZoom(int32_t BitmapWidth, int32_t BitmapHeight, int32_t AreaWidth, int32_t AreaHeight,
                                    bool Enlarge, bool Shrink) {
    if (BitmapWidth <= 0 || BitmapHeight <= 0 || AreaWidth <= 0 || AreaHeight <= 0) return 100;
    const double bw = BitmapWidth, bh = BitmapHeight, aw = AreaWidth, ah = AreaHeight;
    // The side with the larger ratio of image to area decides whether the image is too large. For
    // 800 x 600 in 400 x 400 that is the width, 2 against 1.5, so the result is 50 with Shrink and
    // 100 without.
    const bool horizontal = bw / aw > bh / ah;
    const bool larger = horizontal ? bw > aw : bh > ah;
    const double fit = std::min(aw / (bw / 100), ah / (bh / 100));
    const double result = (larger ? Shrink : Enlarge) ? fit : 100;
    return std::isfinite(result) ? result : 100;
}

void TVelbrinView::CenterImage() {
    SyncBitmapSize();
    // An image of 1000 scaled pixels in a client area of 400 gets the origin 300. For an image
    // smaller than the client area the value is negative, and SetViewXY turns it into 0.
    SetViewXY(VLTruncInt32((FBmpW * FZX - GetClientWidth()) / 2), VLTruncInt32((FBmpH * FZY - GetClientHeight()) / 2));
}

void TVelbrinView::AdjustRectToAspectRatio(const plat::TRect& Rect, plat::TRect& Result) {
    SyncBitmapSize();
    const int32_t cw = GetClientWidth(), ch = GetClientHeight();
    // With an empty image or no client area there is no ratio to match, and the rectangle is
    // returned as given.
    if (GetIsEmpty() || cw < 1 || ch < 1) {
        Result = Rect;
        return;
    }
    int32_t x = std::max(0, Rect.Left), y = std::max(0, Rect.Top);
    // Subtracted in 64 bits, so extreme coordinates cannot overflow; the size is held to that of
    // the image.
    int32_t w = static_cast<int32_t>(std::min<int64_t>(FBmpW, int64_t(Rect.Right) - Rect.Left));
    int32_t h = static_cast<int32_t>(std::min<int64_t>(FBmpH, int64_t(Rect.Bottom) - Rect.Top));
    // The side that is too short for the client's proportions grows, evenly in both directions.
    // With a client area of 400 x 300, a rectangle 200 x 50 at y = 100 becomes 200 x 150 at y =
    // 50. The new edge may fall outside the image.
    if (static_cast<double>(w) / cw >= static_cast<double>(h) / ch) {
        const int32_t grown = VLRoundInt32(static_cast<double>(ch) * w / cw);
        y -= (grown - h) / 2;
        h = grown;
    } else {
        const int32_t grown = VLRoundInt32(static_cast<double>(cw) * h / ch);
        x -= (grown - w) / 2;
        w = grown;
    }
    Result = plat::TRect{x, y, x + w, y + h};
}

void TVelbrinView::DisplayImageRect(const plat::TRect& Rect) {
    LockPaint();
    // A guard object, so the lock is released on the early return and on an exception too.
    struct Unlock {
        TVelbrinView& V;
        ~Unlock() { V.UnLockPaint(); }
    } unlock{*this};
    plat::TRect r;
    AdjustRectToAspectRatio(Rect, r);
    const int32_t h = r.Bottom - r.Top;
    if (h <= 0 || r.Right <= r.Left) return;  // nothing to show
    // The height alone is enough, since the rectangle now has the proportions of the client area.
    const double f = static_cast<double>(GetClientHeight()) / h;
    SetZoom(f * 100);
    // Set after the zoom, because the origin is clamped to limits that depend on it.
    SetViewX(VLRoundInt32(r.Left * f));
    SetViewY(VLRoundInt32(r.Top * f));
}

void TVelbrinView::SetAutoFit(bool Value) {
    if (Value == FAutoFit) return;
    FAutoFit = Value;
    // Update applies the fit. It sets the zoom only while one of the automatic modes is on, so
    // switching the mode off leaves the last zoom in force.
    Update();
}

void TVelbrinView::SetAutoStretch(bool Value) {
    if (Value == FAutoStretch) return;
    FAutoStretch = Value;
    Update();
}

void TVelbrinView::SetAutoShrink(bool Value) {
    if (Value == FAutoShrink) return;
    FAutoShrink = Value;
    Update();
}

void TVelbrinView::SetCenter(bool Value) {
    if (Value == FCenter) return;
    FCenter = Value;
    Update();
}

void TVelbrinView::SetBackgroundStyle(TVLBackgroundStyle Value) {
    FBackgroundStyle = Value;
    Invalidate();
    Update();
}

void TVelbrinView::SetZoomFilter(TResampleFilter Value) {
    if (Value == FZoomFilter) return;
    FZoomFilter = Value;
    // Update raises the generation counter, so the scaled picture is made again with the new
    // filter.
    Update();
}

int32_t TVelbrinView::GetIdealComponentWidth() {
    SyncBitmapSize();
    int32_t w = VLTruncInt32(FBmpW / 100.0 * FZoomX) + 1;
    if (FScrollBars == plat::ssHorizontal || FScrollBars == plat::ssBoth) w += Width() - GetClientWidth();
    return w;
}

int32_t TVelbrinView::GetIdealComponentHeight() {
    SyncBitmapSize();
    int32_t h = VLTruncInt32(FBmpH / 100.0 * FZoomY) + 1;
    if (FScrollBars == plat::ssVertical || FScrollBars == plat::ssBoth) h += Height() - GetClientHeight();
    return h;
}

// ---------------------------------------------------------------- origin

void TVelbrinView::GetMaxViewXY(int32_t& MaxX, int32_t& MaxY) {
    const int32_t cw = GetClientWidth(), ch = GetClientHeight();
    // Once the image is clearly larger than the client area, one more bitmap pixel is added, so
    // the end of the image can be scrolled fully into view. An image 1000 wide at zoom 100 in a
    // client area of 400 gives a limit of 601. With equal zooms one long axis extends both.
    int32_t sw = VLTruncInt32(FBmpW * FZX), sh = VLTruncInt32(FBmpH * FZY);
    if (FZoomX != FZoomY) {
        if (sw > cw + 10) sw = VLTruncInt32((FBmpW + 1.0) * FZX);
        if (sh > ch + 10) sh = VLTruncInt32((FBmpH + 1.0) * FZY);
    } else if (sw > cw + 10 || sh > ch + 10) {
        sw = VLTruncInt32((FBmpW + 1.0) * FZX);
        sh = VLTruncInt32((FBmpH + 1.0) * FZY);
    }
    if (sw < 1 || sh < 1) {
        MaxX = MaxY = 0;
        return;
    }
    MaxX = sw - cw;
    MaxY = sh - ch;
    // If the limit still lies within the first bitmap pixel, there is nothing to scroll to. This
    // reads the conversion tables as they stand, which is why Update builds them before it asks
    // for the limits.
    if (MaxX < 0 || XScr2Bmp(MaxX) == 0) MaxX = 0;
    if (MaxY < 0 || YScr2Bmp(MaxY) == 0) MaxY = 0;
    // Width and Height include the room the bars take. An image that fits there needs no bars, and
    // without this test each bar could make the other necessary.
    if (FZoomX != FZoomY) {
        if (sw <= Width()) MaxX = 0;
        if (sh <= Height()) MaxY = 0;
    } else if (sw <= Width() && sh <= Height()) {
        MaxX = MaxY = 0;
    }
}

void TVelbrinView::OriginMoved() {
    if (FZoomX != 100 || FZoomY != 100) ReloadCountdowns(FZoomX == 100, FZoomY == 100);
    FOutlinePause = 2;
    // The scaled size has not changed, so a full Update is not needed. The source origin must be
    // found before the tables, whose start positions depend on it.
    CalcPaintCoords();
    CreateCoordConvLUT();
    if (FPaintLock == 0) Invalidate();
    ViewChange(0);
    if (FSelectionExists) RedrawOutline();
}

void TVelbrinView::MoveThumbs(bool Horizontal, bool Vertical) {
    if (!HasParentWindow()) return;
    // The thumb's position is the origin divided by the unit that SetupBar chose for the axis.
    if (Horizontal && (FScrollBars == plat::ssHorizontal || FScrollBars == plat::ssBoth))
        VLSetScrollPos(this, plat::SB_HORZ, VLTruncInt32(FViewX / FScrollUnitX), true, FFlatScrollBars);
    if (Vertical && (FScrollBars == plat::ssVertical || FScrollBars == plat::ssBoth))
        VLSetScrollPos(this, plat::SB_VERT, VLTruncInt32(FViewY / FScrollUnitY), true, FFlatScrollBars);
}

void TVelbrinView::SetViewX(int32_t Value) {
    if (Value == FViewX) return;
    int32_t maxX, maxY;
    GetMaxViewXY(maxX, maxY);
    const int32_t old = FViewX;
    // The limit is raised to at least 0, as std::clamp requires the upper bound not to lie below
    // the lower.
    FViewX = std::clamp(Value, 0, std::max(maxX, 0));
    // A request beyond the end may be clamped back to the present origin; then there is no repaint
    // and no event.
    if (FViewX == old) return;
    OriginMoved();
    MoveThumbs(true, false);
}

void TVelbrinView::SetViewY(int32_t Value) {
    if (Value == FViewY) return;
    int32_t maxX, maxY;
    GetMaxViewXY(maxX, maxY);
    const int32_t old = FViewY;
    FViewY = std::clamp(Value, 0, std::max(maxY, 0));
    if (FViewY == old) return;
    OriginMoved();
    MoveThumbs(false, true);
}

void TVelbrinView::SetViewXY(int32_t X, int32_t Y) {
    if (X == FViewX && Y == FViewY) return;
    int32_t maxX, maxY;
    GetMaxViewXY(maxX, maxY);
    const int32_t oldX = FViewX, oldY = FViewY;
    FViewX = std::clamp(X, 0, std::max(maxX, 0));
    FViewY = std::clamp(Y, 0, std::max(maxY, 0));
    if (FViewX == oldX && FViewY == oldY) return;
    // One call for both axes gives a single repaint and a single event, where SetViewX followed by
    // SetViewY would give two.
    OriginMoved();
    MoveThumbs(true, true);
}

bool TVelbrinView::RequiresScrollBars() {
    int32_t maxX, maxY;
    GetMaxViewXY(maxX, maxY);
    return maxX > 0 || maxY > 0;
}

int32_t TVelbrinView::Quantize(const TAxisTables& T, int32_t V, int32_t Scaled) {
    // Moves a scaled position back to the first screen pixel of its bitmap pixel, so that an
    // enlarged image starts with a whole pixel. At zoom 200, position 7 belongs to bitmap pixel 3,
    // which starts at 6. Positions the tables do not cover come back unchanged, but not below 0.
    V = std::max(V, 0);
    if (V < Scaled && V < static_cast<int32_t>(T.Scr2Bmp.size())) {
        const int32_t b = T.Scr2Bmp[static_cast<size_t>(V)];
        if (b >= 0 && b < static_cast<int32_t>(T.Bmp2Scr.size())) return T.Bmp2Scr[static_cast<size_t>(b)];
    }
    return V;
}

int32_t TVelbrinView::QuantizeViewX(int32_t V) { return Quantize(FTabX, V, FScaledW); }
int32_t TVelbrinView::QuantizeViewY(int32_t V) { return Quantize(FTabY, V, FScaledH); }

// ---------------------------------------------------------------- conversions

int32_t TVelbrinView::Scr2Bmp(const TAxisTables& T, int32_t Pos, int32_t Off, int32_t Dest, double Inverse,
                              int32_t Src) {
    // Inside the painted area the table answers, which keeps the result in step with the picture.
    // At zoom 200 with the table starting at 6, screen pixel 1 reads entry 7 and gives 3. Outside,
    // the linear formula is used, and its result may lie before or beyond the image.
    const int64_t x = static_cast<int64_t>(Pos) - Off;
    if (x >= 0 && x < Dest && x < T.Scr2BmpLen) {
        const int64_t i = T.Scr2BmpStart + x;
        if (i < static_cast<int64_t>(T.Scr2Bmp.size())) return T.Scr2Bmp[static_cast<size_t>(i)];
    }
    return VLTruncInt32(static_cast<double>(x) * Inverse + Src);
}

int32_t TVelbrinView::Bmp2Scr(const TAxisTables& T, int32_t Pos, int32_t Src, int32_t Off, int32_t Quantized,
                              double Factor, double Inverse) {
    // The table is used for bitmap pixels inside the painted part, the formula for the rest. At
    // zoom 200 with a quantized origin of 6, pixel 10 gives (-3 + 10) * 2 = 14, plus the offset.
    const int64_t d = static_cast<int64_t>(Pos) - Src;
    if (d >= 0 && d < T.Bmp2ScrLen) {
        const int64_t i = T.Bmp2ScrStart + d;
        if (i < static_cast<int64_t>(T.Bmp2Scr.size()))
            return VLTruncInt32(T.Bmp2Scr[static_cast<size_t>(i)] + static_cast<double>(Off));
    }
    return VLRoundInt32((std::nearbyint(-Quantized * Inverse) + Pos) * Factor + Off);
}

int32_t TVelbrinView::XScr2Bmp(int32_t X) { return Scr2Bmp(FTabX, X, FOffX, FDstW, FIZX, FSrcX); }
int32_t TVelbrinView::YScr2Bmp(int32_t Y) { return Scr2Bmp(FTabY, Y, FOffY, FDstH, FIZY, FSrcY); }

int32_t TVelbrinView::XBmp2Scr(int32_t X) { return Bmp2Scr(FTabX, X, FSrcX, FOffX, QuantizeViewX(FViewX), FZX, FIZX); }

int32_t TVelbrinView::YBmp2Scr(int32_t Y) { return Bmp2Scr(FTabY, Y, FSrcY, FOffY, QuantizeViewY(FViewY), FZY, FIZY); }

void TVelbrinView::GetRenderRectangles(int32_t& XDst, int32_t& YDst, int32_t& WDst, int32_t& HDst, int32_t& XSrc,
                                       int32_t& YSrc, int32_t& WSrc, int32_t& HSrc) {
    DoLayersSync();
    SyncBitmapSize();
    CalcPaintCoords();
    CreateCoordConvLUT();
    XDst = FOffX;
    YDst = FOffY;
    WDst = FDstW;
    HDst = FDstH;
    XSrc = FSrcX;
    YSrc = FSrcY;
    WSrc = FSrcW;
    HSrc = FSrcH;
}

// ---------------------------------------------------------------- painted area and tables

void TVelbrinView::SyncBitmapSize() {
    // The size is that of layer 0. When the layers are synchronised, each axis takes the largest
    // value on its own: layers of 100 x 50 and 60 x 80 give 100 x 80.
    FBmpW = FBmpH = 0;
    if (FLayers.empty()) return;
    TVLBitmap* zero = FLayers[0]->Bitmap;
    FBmpW = zero ? zero->GetWidth() : 0;
    FBmpH = zero ? zero->GetHeight() : 0;
    if (FLayersSync && FLayers.size() > 1)
        for (const auto& l : FLayers)
            if (l->Bitmap) {
                FBmpW = std::max(FBmpW, l->Bitmap->GetWidth());
                FBmpH = std::max(FBmpH, l->Bitmap->GetHeight());
            }
}

void TVelbrinView::UpdateLimits() {
    // Needs the current zoom factors and bitmap size. An image of 1000 at zoom 50 is 500 wide when
    // scaled; in a client area of 600 all of it is drawn, and centring gives an offset of 50. An
    // image that fills the client area has no offset.
    FScaledW = VLRoundInt32(FBmpW * FZX);
    FScaledH = VLRoundInt32(FBmpH * FZY);
    FOffX = FOffY = 0;
    const int32_t cw = GetClientWidth(), ch = GetClientHeight();
    FDrawnW = std::min(FScaledW, cw);
    FDrawnH = std::min(FScaledH, ch);
    if (FCenter) {
        if (FDrawnW < cw) FOffX = Div2(cw - FDrawnW);
        if (FDrawnH < ch) FOffY = Div2(ch - FDrawnH);
    }
}

void TVelbrinView::CalcPaintCoords() {
    // Finds the part of the bitmap that is shown and the size it is painted at, from the values
    // UpdateLimits left. All are zero when the scaled image has no size.
    FSrcX = FSrcY = FSrcW = FSrcH = 0;
    if (FScaledW != 0) {
        const double r = static_cast<double>(FBmpW) / FScaledW;
        FSrcX = VLRoundInt32(QuantizeViewX(FViewX) * r);
        FSrcW = VLRoundInt32(r * FDrawnW);
        // The origin and the width are rounded separately and can together pass the edge by one,
        // which would read outside the bitmap.
        if (FSrcX + FSrcW > FBmpW) --FSrcW;
        FSrcW = std::max(FSrcW, 0);  // an origin past the last column shows no bitmap column
    }
    if (FScaledH != 0) {
        const double r = static_cast<double>(FBmpH) / FScaledH;
        FSrcY = VLRoundInt32(QuantizeViewY(FViewY) * r);
        FSrcH = VLRoundInt32(r * FDrawnH);
        if (FSrcY + FSrcH > FBmpH) --FSrcH;
        FSrcH = std::max(FSrcH, 0);
    }
    FDstW = FDrawnW;
    // When enlarging, the destination is made of whole bitmap pixels. At zoom 300 a drawn width of
    // 400 takes 133 columns, which cover only 399. One more column makes it 402, so the
    // destination can be wider than the drawn area.
    if (FZoomX > 100) {
        FDstW = VLTruncInt32(FSrcW * FZX);
        if (FDstW < FDrawnW && FSrcX + FSrcW + 1 <= FBmpW) {
            ++FSrcW;  // the partly visible last column is drawn too
            FDstW = VLTruncInt32(FSrcW * FZX);
        }
    }
    FDstH = FDrawnH;
    if (FZoomY > 100) {
        FDstH = VLTruncInt32(FSrcH * FZY);
        if (FDstH < FDrawnH && FSrcY + FSrcH + 1 <= FBmpH) {
            ++FSrcH;
            FDstH = VLTruncInt32(FSrcH * FZY);
        }
    }
}

void TVelbrinView::BuildAxis(TAxisTables& T, double Zoom, double Factor, double Inverse, int32_t Scaled, int32_t Dest,
                             int32_t BitmapSize) {
    T.Scr2BmpLen = Dest;
    T.Bmp2ScrLen = VLTruncInt32(Dest * Inverse);
    // The tables cover the scaled image and one painted width beyond it, so an origin near the end
    // still finds entries for the whole painted area.
    const int32_t j = Scaled + Dest;
    const int32_t k = VLTruncInt32((j + 1.0) * Inverse);
    T.Scr2Bmp.assign(static_cast<size_t>(j) + 2, 0);
    T.Bmp2Scr.assign(static_cast<size_t>(k) + 2, 0);
    // Screen positions past the image are mapped to its last pixel, so a table entry is never an
    // index outside the bitmap.
    const int32_t last = std::max(BitmapSize - 1, 0);
    const size_t s2bEnd = T.Scr2Bmp.size() - 1, b2sEnd = T.Bmp2Scr.size() - 1;
    if (Zoom > 100) {
        // The loop runs over the finer of the two scales, so no gaps are left in the other table,
        // and it runs downward, so the lowest position is the last one written. At zoom 200,
        // positions 7 and 6 both belong to pixel 3, and the table keeps 6.
        for (int32_t i = j; i >= 0; --i) {
            const int32_t e = VLTruncInt32(i * Inverse);
            T.Bmp2Scr[std::min(static_cast<size_t>(e), b2sEnd)] = i;
            T.Scr2Bmp[static_cast<size_t>(i)] = std::min(e, last);
        }
    } else {
        // The same with the roles exchanged: at zoom 50, bitmap pixels 7 and 6 both fall on screen
        // position 3, and the table keeps pixel 6.
        for (int32_t i = k; i >= 0; --i) {
            const int32_t c = VLTruncInt32(i * Factor);
            T.Bmp2Scr[static_cast<size_t>(i)] = c;
            T.Scr2Bmp[std::min(static_cast<size_t>(c), s2bEnd)] = std::min(i, last);
        }
    }
}

void TVelbrinView::CreateCoordConvLUT() {
    // The tables depend on zoom, painted size and bitmap size, but not on the origin. Scrolling
    // therefore usually keeps them and moves only the start positions below. Whatever else
    // BuildAxis comes to depend on must be added to these keys.
    const bool same = FTablesBuilt && FKeyZoomX == FZoomX && FKeyZoomY == FZoomY && FKeyDstW == FDstW &&
                      FKeyDstH == FDstH && FKeyBmpW == FBmpW && FKeyBmpH == FBmpH;
    if (!same) {
        FTabX = TAxisTables{};
        FTabY = TAxisTables{};
        FTablesBuilt = false;
        // With nothing to paint the tables stay empty, and the conversions fall back on their
        // formulas.
        if (FDstW <= 0 || FDstH <= 0 || FBmpW <= 0 || FBmpH <= 0) return;
        BuildAxis(FTabX, FZoomX, FZX, FIZX, FScaledW, FDstW, FBmpW);
        BuildAxis(FTabY, FZoomY, FZY, FIZY, FScaledH, FDstH, FBmpH);
        FKeyZoomX = FZoomX;
        FKeyZoomY = FZoomY;
        FKeyDstW = FDstW;
        FKeyDstH = FDstH;
        FKeyBmpW = FBmpW;
        FKeyBmpH = FBmpH;
        FTablesBuilt = true;
    }
    if (FTabX.Scr2BmpLen > 0) {
        const int32_t qx = QuantizeViewX(FViewX), qy = QuantizeViewY(FViewY);
        // The origin is already part of these positions, so a conversion adds only the distance
        // from the edge of the painted area.
        FTabX.Scr2BmpStart = qx;
        FTabY.Scr2BmpStart = qy;
        auto at = [](const std::vector<int32_t>& V, int32_t I) {
            return I >= 0 && I < static_cast<int32_t>(V.size()) ? V[static_cast<size_t>(I)] : 0;
        };
        FTabX.Bmp2ScrStart = std::max(0, at(FTabX.Scr2Bmp, qx) - FSrcX);
        FTabY.Bmp2ScrStart = std::max(0, at(FTabY.Scr2Bmp, qy) - FSrcY);
    }
}

// ---------------------------------------------------------------- scroll bars

void TVelbrinView::SetScrollBars(plat::TScrollStyle Value) {
    FScrollBars = Value;
    // Bars the new style does not include are hidden here, because Update touches only those that
    // belong to the style.
    if (Value != plat::ssVertical && Value != plat::ssBoth) HideVertScrollBar();
    if (Value != plat::ssHorizontal && Value != plat::ssBoth) HideHorizScrollBar();
    Update();
}

void TVelbrinView::SetFlatScrollBars(bool Value) {
    if (Value == FFlatScrollBars) return;
    FFlatScrollBars = Value;
    if (Value) {
        // The flat bars start over: full range, hidden until the next Update shows them.
        VLSetScrollRange(this, plat::SB_HORZ, 0, 65535, false, true);
        VLSetScrollRange(this, plat::SB_VERT, 0, 65535, false, true);
        VLShowScrollBar(this, plat::SB_BOTH, false, true);
        FHBarShown = FVBarShown = false;
    }
}

void TVelbrinView::SetScrollBarsAlwaysVisible(bool Value) {
    FScrollBarsAlwaysVisible = Value;
    Update();
}

void TVelbrinView::HideHorizScrollBar() {
    // The flag saves the call to the window when the bar is already hidden.
    if (!FHBarShown) return;
    FHBarShown = false;
    VLShowScrollBar(this, plat::SB_HORZ, false, FFlatScrollBars);
}

void TVelbrinView::HideVertScrollBar() {
    if (!FVBarShown) return;
    FVBarShown = false;
    VLShowScrollBar(this, plat::SB_VERT, false, FFlatScrollBars);
}

void TVelbrinView::DoHorizScroll(TVLScrollCommand Command, int32_t Position) { DoScroll(true, Command, Position); }

void TVelbrinView::DoVertScroll(TVLScrollCommand Command, int32_t Position) { DoScroll(false, Command, Position); }

void TVelbrinView::DoScroll(bool Horz, TVLScrollCommand Command, int32_t Position) {
    const TVLScrollBarParams& p = Horz ? *FHScrollBarParams : *FVScrollBarParams;
    // One bitmap pixel in screen pixels, and at least 1, so a line step still moves when the image
    // is reduced.
    const int32_t u = std::max(VLTruncInt32(Horz ? FZX : FZY), 1);
    // A step of -1 stands for the default: one bitmap pixel for a line, the client size for a
    // page. Other values count bitmap pixels, so a LineStep of 4 at zoom 300 moves by 12.
    const int64_t line = p.LineStep == -1 ? u : static_cast<int64_t>(u) * p.LineStep;
    const int64_t client = Horz ? GetClientWidth() : GetClientHeight();
    const int64_t page = p.PageStep == -1 ? client : static_cast<int64_t>(u) * p.PageStep;
    const int64_t from = Horz ? FViewX : FViewY;
    auto to = [this, Horz](int64_t V) {
        // The sums are made in 64 bits and brought back into range here; the setters then hold
        // them to the scroll limits.
        const int32_t v = static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX));
        if (Horz)
            SetViewX(v);
        else
            SetViewY(v);
    };
    int32_t maxX, maxY;
    switch (Command) {
        case vlscPosition: to(Position); break;
        case vlscBottom:
            GetMaxViewXY(maxX, maxY);
            to(Horz ? maxX : maxY);
            break;
        case vlscLineDown: to(from + line); break;
        case vlscLineUp: to(from - line); break;
        case vlscPageDown: to(from + page); break;
        case vlscPageUp: to(from - page); break;
        default: to(0); break;
    }
}

void TVelbrinView::HandleScroll(int32_t Bar, plat::TMessage& Message) {
    const bool horz = Bar == plat::SB_HORZ;
    const TVLScrollBarParams& p = horz ? *FHScrollBarParams : *FVScrollBarParams;
    const uint16_t code = plat::LoWord(Message.WParam);
    // The message carries 16 bits of position, which is why the bars have a fixed range of 0 to
    // 65535 and a unit to scale it by.
    const uint16_t pos = plat::HiWord(Message.WParam);
    const double unit = horz ? FScrollUnitX : FScrollUnitY;
    TVLScrollCommand cmd;
    int32_t position = 0;
    switch (code) {
        case plat::SB_LINEUP: cmd = vlscLineUp; break;
        case plat::SB_LINEDOWN: cmd = vlscLineDown; break;
        case plat::SB_PAGEUP: cmd = vlscPageUp; break;
        case plat::SB_PAGEDOWN: cmd = vlscPageDown; break;
        case plat::SB_TOP: cmd = vlscTop; break;
        case plat::SB_BOTTOM: cmd = vlscBottom; break;
        case plat::SB_THUMBTRACK:
            // Without Tracking the picture waits until the thumb is released.
            if (!p.Tracking) return;
            [[fallthrough]];
        case plat::SB_THUMBPOSITION:
            cmd = vlscPosition;
            // The inverse of SetupBar: with a client size of 400 and a limit of 1600 the unit is
            // 2000 / 65536, and a position of 32768 gives the origin 1000.
            position = VLTruncInt32(pos * unit);
            break;
        default:
            cmd = vlscPosition;
            // Other codes ask for the present origin, which the setters recognise as no change.
            position = horz ? FViewX : FViewY;
            break;
    }
    DoScroll(horz, cmd, position);
}

// ---------------------------------------------------------------- client size and window

int32_t TVelbrinView::GetClientWidth() { return HasParentWindow() ? ClientWidth() : 50; }
// Without a parent there is no window whose client area could be measured, so a nominal 50 keeps
// the calculations going.
int32_t TVelbrinView::GetClientHeight() { return HasParentWindow() ? ClientHeight() : 50; }
bool TVelbrinView::HasParentWindow() { return Parent() != nullptr; }

// ---------------------------------------------------------------- recomputation and locks

void TVelbrinView::SetupBar(int32_t Bar, int32_t Max, int32_t Client, int32_t Origin, double& Unit, bool& Shown) {
    // Nothing to scroll: the bar is hidden or, if bars are always to be seen, shown disabled. The
    // unit keeps its last value.
    if (Max < 1) {
        if (FScrollBarsAlwaysVisible) {
            Shown = true;
            VLEnableScrollBar(this, Bar, plat::ESB_DISABLE_BOTH, FFlatScrollBars);
            VLShowScrollBar(this, Bar, true, FFlatScrollBars);
        } else {
            Shown = false;
            VLShowScrollBar(this, Bar, false, FFlatScrollBars);
        }
        return;
    }
    Shown = true;
    // The unit is the number of scaled pixels in one step of the bar, and the page is the client
    // size in those steps. For a client size of 400 and a limit of 1600 the page is 13107 of
    // 65536, a fifth, just as a fifth of the image is visible.
    Unit = (static_cast<double>(Client) + Max) / 65536;
    VLSetScrollRange(this, Bar, 0, 65535, false, FFlatScrollBars);
    VLSetSBPageSize(this, Bar, VLTruncInt32(Client / Unit), true, FFlatScrollBars);
    VLSetScrollPos(this, Bar, VLTruncInt32(Origin / Unit), false, FFlatScrollBars);
    VLEnableScrollBar(this, Bar, plat::ESB_ENABLE_BOTH, FFlatScrollBars);
    VLShowScrollBar(this, Bar, true, FFlatScrollBars);
}

void TVelbrinView::Update() {
    // While locked, the request is simply dropped; the UnLockUpdate that ends the lock runs a full
    // pass in its place.
    if (FUpdateLock > 0 || Destroying()) return;
    // Showing a scroll bar resizes the client area and sends WM_SIZE. The flag keeps that message
    // from starting another Update, and the size is compared further down instead.
    FUpdating = true;
    ++FGeneration;  // the image may have changed: the scaled picture is made anew
    DoLayersSync();
    SyncBitmapSize();

    if ((FAutoFit || FAutoStretch || FAutoShrink) && FBmpW > 0 && FBmpH > 0) {
        int32_t ex, ey;
        CalcEdges(ex, ey, false, false);
        double z = 100;
        // An image of 1 x 1 counts as empty and stays at zoom 100 instead of being blown up to
        // fill the window.
        if (FBmpW > 1 || FBmpH > 1)
            z = GetOptimalZoom(FBmpW, FBmpH, GetClientWidth() - 2 * ex, GetClientHeight() - 2 * ey,
                               FAutoStretch || FAutoFit, FAutoShrink || FAutoFit);
        // At least 1 percent, as a zoom of 0 would break the inverse factors, and at most what the
        // image size allows.
        z = std::min(std::max(z, 1.0), MaxZoom());
        FZoomX = FZoomY = z;
        RecomputeFactors();
        UpdateLimits();
        CalcPaintCoords();
        CreateCoordConvLUT();
        ViewChange(1);
        // An automatic zoom is shown with its filter at once, without the delay used for zooming
        // by hand.
        FFilterDelay = FOutlinePause = 0;
    }

    if (FBmpW != FRememberedW || FBmpH != FRememberedH) {
        FRememberedW = FBmpW;
        FRememberedH = FBmpH;
        // An alpha channel of another size would be read out of its bounds: it follows the image.
        if (FBitmap->GetHasAlphaChannel()) {
            TVLBitmap* alpha = FBitmap->GetAlphaChannel();
            if (alpha->GetWidth() != FBmpW || alpha->GetHeight() != FBmpH) {
                // The old alpha values are not scaled to the new size: the channel starts again at
                // 255 throughout.
                alpha->Allocate(FBmpW, FBmpH, vl8g);
                alpha->Fill(255);
            }
        }
    }
    SyncSelectionMask();

    const int32_t cw = GetClientWidth(), ch = GetClientHeight();
    int32_t maxX, maxY;
    // The limits are those of the new geometry.
    UpdateLimits();
    CalcPaintCoords();
    CreateCoordConvLUT();
    GetMaxViewXY(maxX, maxY);
    const int32_t oldX = FViewX, oldY = FViewY;
    // A smaller image or a lower zoom can leave the origin beyond the new limits.
    FViewX = std::clamp(FViewX, 0, std::max(maxX, 0));
    FViewY = std::clamp(FViewY, 0, std::max(maxY, 0));
    if (FViewX != oldX || FViewY != oldY) ViewChange(0);
    try {
        if (HasParentWindow()) {
            if (FScrollBars == plat::ssHorizontal || FScrollBars == plat::ssBoth)
                SetupBar(plat::SB_HORZ, maxX, cw, FViewX, FScrollUnitX, FHBarShown);
            if (FScrollBars == plat::ssVertical || FScrollBars == plat::ssBoth)
                SetupBar(plat::SB_VERT, maxY, ch, FViewY, FScrollUnitY, FVBarShown);
        }
    } catch (...) {
        // A window without usable scroll bars still updates.
    }
    // The bars have changed the client area, so the pass is repeated with the new size. FReentry
    // allows this once, which stops an endless exchange of bars that come and go.
    if ((GetClientWidth() != cw || GetClientHeight() != ch) && !FReentry) {
        FReentry = true;
        Update();
        FReentry = false;
        FUpdating = true;  // the inner pass cleared it
    }

    // Repeated because the origin may have been clamped and the client area may have changed since
    // the first calculation.
    UpdateLimits();
    CalcPaintCoords();
    CreateCoordConvLUT();
    PlaceLayers();
    // UpdateNoPaint sets the flag to have the geometry worked out without a repaint.
    if (HasParentWindow() && !FNoPaintUpdate) Invalidate();
    if (FNavigator) {
        // The navigator follows the bitmap shown here (the one it showed may be gone).
        if (FNavigator->GetVLBitmap() != FBitmap) FNavigator->SetExternalBitmap(FBitmap);
        FNavigator->Update();
        SetNavigatorRect();
    }
    FUpdating = false;
}

int32_t TVelbrinView::UnLockPaint() {
    // Locks nest: only the release of the last one updates the view. A release without a lock is
    // ignored, so the count cannot go below zero.
    if (FPaintLock > 0) {
        --FPaintLock;
        if (FPaintLock == 0) Update();
    }
    return FPaintLock;
}

int32_t TVelbrinView::NPUnLockPaint() {
    // Releases the lock without an Update, for callers such as ShowNewZoom that have already done
    // the work.
    if (FPaintLock > 0) --FPaintLock;
    return FPaintLock;
}

void TVelbrinView::UnLockUpdate() {
    if (FUpdateLock > 0) {
        --FUpdateLock;
        if (FUpdateLock == 0) Update();
    }
}

void TVelbrinView::UpdateNoPaint() {
    FNoPaintUpdate = true;
    // Cleared on leaving even if Update throws; otherwise the view would no longer repaint itself
    // after an update.
    plat::TFinally painting([&] { FNoPaintUpdate = false; });
    Update();
}

void TVelbrinView::ViewChange(int32_t Change) {
    // In this code Change is 1 for a new zoom and 0 for a moved origin. The navigator's rectangle
    // follows in both cases.
    if (OnViewChange) OnViewChange(static_cast<TVLView*>(this), Change);
    if (FNavigator) SetNavigatorRect();
}

void TVelbrinView::SetDelayTimer(int32_t Value) {
    FDelayTimer = Value;
    // A value of 0 or less is remembered, but the timer keeps its interval.
    if (Value > 0) FTimer->SetInterval(static_cast<uint32_t>(Value));
}

// ---------------------------------------------------------------- messages

void TVelbrinView::WndProc(plat::TMessage& Message) {
    switch (Message.Msg) {
        case plat::WM_HSCROLL:
            // The window's own handling comes first, then the origin is moved.
            plat::TCustomControl::WndProc(Message);
            HandleScroll(plat::SB_HORZ, Message);
            return;
        case plat::WM_VSCROLL:
            plat::TCustomControl::WndProc(Message);
            HandleScroll(plat::SB_VERT, Message);
            return;
        case plat::WM_SIZE:
            // A transition is made for the old size, so it ends before the window takes the new
            // one.
            AbortTransition();
            plat::TCustomControl::WndProc(Message);
            // A resize caused by Update itself, through its scroll bars, is dealt with by the pass
            // that is running.
            if (!FUpdating) Update();
            return;
        case plat::WM_SETFOCUS:
        case plat::WM_KILLFOCUS:
            // The window is repainted from the buffer as it is.
            plat::TCustomControl::WndProc(Message);
            plat::TCustomControl::Invalidate();
            return;
        case plat::CM_WANTSPECIALKEY: CMWantSpecialKey(Message); return;
        default:
            // The library's own messages are tried first, and what they do not claim goes to the
            // window.
            if (DispatchVLMessage(Message.Msg, Message.WParam, Message.LParam)) return;
            plat::TCustomControl::WndProc(Message);
    }
}

}  // namespace velbrin
