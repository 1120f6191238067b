// The multi-image view's plane: layout of the cells, the origin and the scroll bars, the scroll and
// wheel messages, hit tests, and painting the client area through the back buffer.
#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "imaging/core/vlgeometry.h"
#include "imaging/mview/velbrinmview.h"
#include "imaging/view/vlscrollbars.h"
#include "platform/ui/messages.h"

namespace velbrin {

namespace {
// The cast gives null when the bitmap's canvas is of another kind, so PaintTo tests the result
// before it draws.
plat::TPaintCanvas* CanvasOf(plat::TBitmap& B) { return dynamic_cast<plat::TPaintCanvas*>(B.Canvas()); }
}  // namespace

// ---------------------------------------------------------------- layout

int32_t TVelbrinMView::Columns() const { return VLMResolveColumns(FGridWidth, ClientWidth(), FGeom); }

// Stores each cell's place in plane coordinates, which do not depend on the scroll origin;
// painting and hit tests apply FViewX and FViewY themselves. The plane's size goes to FTotalWidth
// and FTotalHeight, from which the scroll limits are worked out. FImages is indexed without a
// check, so the layout must not give more cells than there are records.
void TVelbrinMView::UpdateCoords() {
    std::vector<TVLMCellPos> cells;
    VLMLayoutCells(GetImageCount(), Columns(), FDisplayMode, FGeom, cells, FTotalWidth, FTotalHeight);
    for (size_t i = 0; i < cells.size(); ++i) {
        TVLImageInfo& r = *FImages[i];
        r.X = cells[i].X;
        r.Y = cells[i].Y;
        r.Row = cells[i].Row;
        r.Col = cells[i].Col;
    }
}

// The limits depend on the client size of the moment, so they must be asked for again once a
// scroll bar has appeared or gone.
void TVelbrinMView::GetMaxViewXY(int32_t& MaxX, int32_t& MaxY) {
    MaxX = VLMMaxOrigin(FTotalWidth, ClientWidth());
    MaxY = VLMMaxOrigin(FTotalHeight, ClientHeight());
}

int32_t TVelbrinMView::GetMaximumViewX() { return VLMMaxOrigin(FTotalWidth, ClientWidth()); }
int32_t TVelbrinMView::GetMaximumViewY() { return VLMMaxOrigin(FTotalHeight, ClientHeight()); }

// Both single-axis setters pass the other axis unchanged, so that clamping, repainting and moving
// the bars stay in SetViewXY.
void TVelbrinMView::SetViewX(int32_t X) { SetViewXY(X, FViewY); }
void TVelbrinMView::SetViewY(int32_t Y) { SetViewXY(FViewX, Y); }

// Callers may pass an origin outside the plane, negative or too large, because it is clamped here.
// The early return compares the request before clamping, so a request past the end still repaints
// even when the origin stays where it was.
void TVelbrinMView::SetViewXY(int32_t X, int32_t Y) {
    if (X == FViewX && Y == FViewY) return;
    int32_t mx, my;
    GetMaxViewXY(mx, my);
    // std::clamp needs an upper bound no lower than the lower one, so the limits must not be
    // negative.
    FViewX = std::clamp(X, 0, mx);
    FViewY = std::clamp(Y, 0, my);
    Invalidate();
    // The bars work in scaled units, so the pixel origin is converted with the factor SetupBar
    // stored for that axis.
    if (FScrollBars == plat::ssHorizontal || FScrollBars == plat::ssBoth)
        VLSetScrollPos(this, plat::SB_HORZ, VLMScrollUnits(FViewX, FFactorX), true, FFlatScrollBars);
    if (FScrollBars == plat::ssVertical || FScrollBars == plat::ssBoth)
        VLSetScrollPos(this, plat::SB_VERT, VLMScrollUnits(FViewY, FFactorY), true, FFlatScrollBars);
}

// Tells the program only about changes the user caused: the input handlers set FUserAction around
// their work, and a scroll made from code outside them raises no event.
void TVelbrinMView::ViewChange(int32_t Change) {
    if (FUserAction && OnViewChange) OnViewChange(static_cast<TVLView*>(this), Change);
}

// Max is the largest origin of the axis, so zero means that the plane fits the client. The bar is
// then hidden, or shown disabled when bars are kept visible, and Factor keeps its former value.
void TVelbrinMView::SetupBar(int32_t Bar, int32_t Max, int32_t Client, int32_t Origin, double& Factor) {
    if (Max <= 0) {
        if (FScrollBarsAlwaysVisible) {
            VLEnableScrollBar(this, Bar, plat::ESB_DISABLE_BOTH, FFlatScrollBars);
            VLShowScrollBar(this, Bar, true, FFlatScrollBars);
        } else {
            VLShowScrollBar(this, Bar, false, FFlatScrollBars);
        }
        return;
    }
    // Factor refers to FFactorX or FFactorY. It must be set before the page size and position
    // below, which are converted with it, and HandleScroll later uses it to turn thumb positions
    // back into pixels.
    Factor = VLMScrollFactor(Client, Max);
    VLSetScrollRange(this, Bar, 0, vlmScrollRange, true, FFlatScrollBars);
    VLSetSBPageSize(this, Bar, VLMScrollUnits(Client, Factor), true, FFlatScrollBars);
    VLSetScrollPos(this, Bar, VLMScrollUnits(Origin, Factor), true, FFlatScrollBars);
    VLEnableScrollBar(this, Bar, plat::ESB_ENABLE_BOTH, FFlatScrollBars);
    VLShowScrollBar(this, Bar, true, FFlatScrollBars);
}

void TVelbrinMView::Update() { UpdateEx(true); }

// Lays out the cells, pulls the origin back into range, sets up the bars and asks for a repaint.
// With ClearCacheFirst false the cached thumbnails survive, which suits changes of size, selection
// or position.
void TVelbrinMView::UpdateEx(bool ClearCacheFirst) {
    // FUpdating blocks re-entry: showing or hiding a bar can change the client size, and the
    // WM_SIZE handler calls UpdateEx again. While painting is locked nothing is done, so whoever
    // unlocks has to update afterwards, as CreateMorphingSequence does.
    if (FPaintLock > 0 || FUpdating || FDestroying || plat::TCustomControl::Destroying() || !Parent()) return;
    FUpdating = true;
    if (ClearCacheFirst) ClearCache();
    UpdateCoords();
    FLastPasses = 0;
    // A bar takes room from the client, which can change the column count, the plane's size and so
    // the need for the other bar. The passes repeat until the layout settles, and the fixed bound
    // ends a layout that keeps switching between two states.
    for (int32_t pass = 0; pass < 9; ++pass) {
        ++FLastPasses;
        const int32_t cw = ClientWidth(), ch = ClientHeight();
        UpdateCoords();  // a grid that fits the width follows the client
        int32_t mx, my;
        GetMaxViewXY(mx, my);
        // After images were removed or the client grew, the old origin can lie past the new limit.
        // It must be corrected before SetupBar, which takes the origin as the bar's position.
        if (FViewX > mx || FViewY > my) {
            FViewX = std::min(FViewX, mx);
            FViewY = std::min(FViewY, my);
            ViewChange(0);
        }
        try {
            if (FScrollBars == plat::ssHorizontal || FScrollBars == plat::ssBoth)
                SetupBar(plat::SB_HORZ, mx, cw, FViewX, FFactorX);
            if (FScrollBars == plat::ssVertical || FScrollBars == plat::ssBoth)
                SetupBar(plat::SB_VERT, my, ch, FViewY, FFactorY);
        } catch (...) {
            // A bar the platform refuses leaves the layout as it is.
        }
        // The client has the size this pass was laid out for, so the bars did not disturb the
        // layout and it can stand.
        if (ClientWidth() == cw && ClientHeight() == ch) break;
    }
    // FUpdating is still set here, so a handler that calls Update returns at once instead of
    // starting a nested layout.
    CallBitmapChangeEvents();
    FUpdating = false;
    Invalidate();
}

void TVelbrinMView::SetScrollBars(plat::TScrollStyle Value) {
    FScrollBars = Value;
    if (Parent()) {
        // UpdateEx touches only the bars the style includes, so a bar the new style drops has to
        // be hidden here.
        if (Value != plat::ssVertical && Value != plat::ssBoth)
            VLShowScrollBar(this, plat::SB_VERT, false, FFlatScrollBars);
        if (Value != plat::ssHorizontal && Value != plat::ssBoth)
            VLShowScrollBar(this, plat::SB_HORZ, false, FFlatScrollBars);
    }
    UpdateEx(false);
}

void TVelbrinMView::SetFlatScrollBars(bool Value) {
    if (Value == FFlatScrollBars) return;
    FFlatScrollBars = Value;
    if (Value) {
        // The flat bars get their range without a redraw and are then hidden. Page size, position
        // and visibility follow from SetupBar at the next UpdateEx.
        VLSetScrollRange(this, plat::SB_HORZ, 0, vlmScrollRange, false, true);
        VLSetScrollRange(this, plat::SB_VERT, 0, vlmScrollRange, false, true);
        VLShowScrollBar(this, plat::SB_BOTH, false, true);
    }
}

void TVelbrinMView::SetScrollBarsAlwaysVisible(bool Value) {
    FScrollBarsAlwaysVisible = Value;
    Update();
}

// ---------------------------------------------------------------- messages

void TVelbrinMView::HandleScroll(bool Horz, plat::TMessage& Message) {
    const TVLScrollBarParams& p = Horz ? *FHScrollBarParams : *FVScrollBarParams;
    const int32_t from = Horz ? FViewX : FViewY;
    const int32_t pitch = Horz ? FGeom.ThumbWidth + FGeom.HorizBorder : FGeom.ThumbHeight + FGeom.VertBorder;
    const int32_t client = Horz ? ClientWidth() : ClientHeight();
    const double factor = Horz ? FFactorX : FFactorY;
    // A step of -1 stands for a natural distance: one cell with its border for a line, the
    // client's extent for a page. With thumbnails 100 high and a border of 4, a line step is 104
    // pixels.
    const int32_t line = p.LineStep == -1 ? pitch : p.LineStep;
    const int32_t page = p.PageStep == -1 ? client : p.PageStep;
    int32_t to = from;
    switch (plat::LoWord(Message.WParam)) {
        case plat::SB_LINEUP: to = from - line; break;
        case plat::SB_LINEDOWN: to = from + line; break;
        case plat::SB_PAGEUP: to = from - page; break;
        case plat::SB_PAGEDOWN: to = from + page; break;
        case plat::SB_THUMBTRACK:
            // Without Tracking the target stays equal to the current origin, so the view waits for
            // SB_THUMBPOSITION when the thumb is let go.
            if (!p.Tracking) break;
            // The message carries the thumb position in 16 bits and in scaled units, so the factor
            // is needed to get back to pixels.
            to = VLMScrollOrigin(plat::HiWord(Message.WParam), factor);
            break;
        case plat::SB_THUMBPOSITION: to = VLMScrollOrigin(plat::HiWord(Message.WParam), factor); break;
        case plat::SB_TOP: to = 0; break;
        case plat::SB_BOTTOM: to = Horz ? GetMaximumViewX() : GetMaximumViewY(); break;
        default: break;
    }
    // The flag lets ViewChange reach the program's handler. The event is raised for each scroll
    // message, even one that leaves the origin where it was; the setters clamp a target outside
    // the plane.
    FUserAction = true;
    if (Horz)
        SetViewX(to);
    else
        SetViewY(to);
    ViewChange(0);
    FUserAction = false;
}

void TVelbrinMView::WndProc(plat::TMessage& Message) {
    switch (Message.Msg) {
        case plat::WM_HSCROLL:
        case plat::WM_VSCROLL:
            plat::TCustomControl::WndProc(Message);
            HandleScroll(Message.Msg == plat::WM_HSCROLL, Message);
            return;
        case plat::WM_SIZE:
            plat::TCustomControl::WndProc(Message);
            // A new size changes the columns and limits but not the pictures, so the cached
            // thumbnails are kept.
            UpdateEx(false);
            return;
        case VLM_MVIEWLOADED:
            // A repaint is asked for only when at least one loaded picture was taken in.
            if (DeliverLoadedImages() > 0) Invalidate();
            return;
        case plat::CM_WANTSPECIALKEY: {
            plat::TCustomControl::WndProc(Message);
            // The navigation keys move the selection: page up, page down, end, home and arrows.
            const uintptr_t key = Message.WParam;
            // The eight navigation codes are consecutive, from VK_PRIOR to VK_DOWN, so one range
            // test covers them. The nonzero result claims the key for this control, so that it
            // arrives in KeyDown instead of moving the focus.
            if (key >= plat::VK_PRIOR && key <= plat::VK_DOWN) Message.Result = 1;
            return;
        }
        case plat::WM_SETFOCUS:
        case plat::WM_KILLFOCUS:
            // The selection frame is narrower without the focus.
            plat::TCustomControl::WndProc(Message);
            Invalidate();
            return;
        default: plat::TCustomControl::WndProc(Message);
    }
}

// Each call scrolls by one row, however large WheelDelta is, and only its sign chooses the
// direction. The base class's answer is dropped, and true reports the wheel as handled.
bool TVelbrinMView::DoMouseWheel(plat::TShiftState Shift, int32_t WheelDelta, plat::TPoint MousePos) {
    plat::TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos);
    FUserAction = true;
    const int32_t step = FGeom.ThumbHeight + FGeom.VertBorder;
    SetViewY(WheelDelta > 0 ? FViewY - step : FViewY + step);
    ViewChange(0);
    FUserAction = false;
    return true;
}

// ---------------------------------------------------------------- hit tests

int32_t TVelbrinMView::ImageAtGridPos(int32_t row, int32_t col) const {
    // Row-major numbering: with 4 columns, row 2 and column 1 give 1 + 2 * 4 = 9. The product is
    // formed in 64 bits, and the result can lie past the last image, so callers such as
    // SelectRange check it.
    return static_cast<int32_t>(int64_t(col) + int64_t(row) * Columns());
}

// Takes client coordinates and moves them into the plane by adding the origin. The cell list is
// built anew on each call, so the cost grows with the number of images. SelectAtPos and MouseMove
// take a negative result as no image.
int32_t TVelbrinMView::ImageAtPos(int32_t x, int32_t y) const {
    std::vector<TVLMCellPos> cells(FImages.size());
    for (size_t i = 0; i < FImages.size(); ++i)
        cells[i] = {FImages[i]->X, FImages[i]->Y, FImages[i]->Row, FImages[i]->Col};
    return VLMImageAtPlanePoint(x + FViewX, y + FViewY, Columns(), GetImageCount(), FGeom, cells);
}

int32_t TVelbrinMView::InsertingPoint(int32_t x, int32_t y) const {
    return VLMInsertingPoint(x + FViewX, y + FViewY, Columns(), GetImageCount(), FGeom);
}

// Tests against the whole control, Width by Height, while GetImageVisibility uses the client area.
// The rectangles include their last pixel, hence the -1: a cell at 10 that is 100 wide ends at
// 109.
bool TVelbrinMView::IsVisible(int32_t idx) const {
    const TVLImageInfo* r = Info(idx);
    if (!r) return false;
    const int32_t x = r->X - FViewX, y = r->Y - FViewY;
    return _RectXRect(x, y, x + FGeom.ThumbWidth - 1, y + FGeom.ThumbHeight - 1, 0, 0, Width() - 1, Height() - 1);
}

// An unknown index gives 0. SelectSeek takes 2 as a cell wholly in view and scrolls for any other
// value.
int32_t TVelbrinMView::GetImageVisibility(int32_t idx) const {
    const TVLImageInfo* r = Info(idx);
    if (!r) return 0;
    const int32_t x = r->X - FViewX, y = r->Y - FViewY;
    return _RectPRect(0, 0, ClientWidth() - 1, ClientHeight() - 1, x, y, x + FGeom.ThumbWidth - 1,
                      y + FGeom.ThumbHeight - 1);
}

void TVelbrinMView::UpdateImage(int32_t idx) {
    const TVLImageInfo* r = Info(idx);
    if (!r) return;
    // Dropping only this thumbnail and passing false below spares the other cells from being made
    // again.
    ClearImageCache(idx);
    UpdateEx(false);
    // Read after UpdateEx, because the new layout may have moved the cell and the origin.
    const int32_t x = r->X - FViewX, y = r->Y - FViewY;
    InvalidateRect(plat::TRect{x, y, x + FGeom.ThumbWidth, y + FGeom.ThumbHeight});
}

void TVelbrinMView::CenterSelected() {
    const TVLImageInfo* r = Info(FSelectedImage);
    if (!r) return;
    // With a client 500 wide, a thumbnail of 100 and a cell at 600, the origin becomes 600 - 200 =
    // 400 and the cell shows from 200 to 299. SetViewXY clamps the result, so cells near the
    // plane's edges end up off centre.
    SetViewXY(r->X - (ClientWidth() - FGeom.ThumbWidth) / 2, r->Y - (ClientHeight() - FGeom.ThumbHeight) / 2);
}

void TVelbrinMView::CenterFrame() {
    if (FSelectedImage < 0) return;
    const TVLImageInfo* r = Info(FVisibleFrame);
    if (!r) return;
    SetViewXY(r->X - (ClientWidth() - FGeom.ThumbWidth) / 2, r->Y - (ClientHeight() - FGeom.ThumbHeight) / 2);
}

// ---------------------------------------------------------------- painting

void TVelbrinMView::PaintWindow(plat::TPaintCanvas&) {
    // No erasing: the back buffer covers the client area.
    Paint();
}

// The whole client is composed off screen and copied in one step, so no half-drawn state shows.
// PlayFrame also calls this directly to show a frame at once.
void TVelbrinMView::Paint() {
    const int32_t cw = ClientWidth(), ch = ClientHeight();
    if (FPaintLock > 0 || cw <= 0 || ch <= 0) return;
    PaintTo(*FBackPlatform);
    plat::TBitmapInfo info;
    info.bmiHeader.biWidth = cw;
    // A negative height marks the rows as running from the top down. Size and depth here must
    // match what PaintTo gave the buffer, or the copy would read the bits wrongly.
    info.bmiHeader.biHeight = -ch;
    info.bmiHeader.biBitCount = 24;
    Canvas()->StretchDIBits(0, 0, cw, ch, 0, 0, cw, ch, FBackPlatform->Bits(), info, plat::DIB_RGB_COLORS,
                            plat::SRCCOPY);
}

std::vector<int32_t> TVelbrinMView::LookAheadList() const {
    // PaintCells replaces the list under the same lock, so the copy returned is a consistent one.
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    return FLookAheadList;
}

// Draws the view into any bitmap, setting its format and size first: the back buffer for Paint,
// the start and end pictures for a transition.
void TVelbrinMView::PaintTo(plat::TBitmap& Dest) {
    const int32_t cw = ClientWidth(), ch = ClientHeight();
    Dest.SetPixelFormat(plat::pf24bit);
    if (Dest.Width() != cw || Dest.Height() != ch) Dest.SetSize(cw, ch);
    plat::TPaintCanvas* canvas = CanvasOf(Dest);
    if (!canvas || cw <= 0 || ch <= 0) return;
    // Pictures that have finished loading are taken in first, so that they already show in this
    // pass.
    DeliverLoadedImages();
    VLDrawBackground(false, *canvas, &Dest, FBackgroundStyle, Background(), 0, 0, cw, ch, 0, 0, 0, 0, FChessboardSize,
                     FChessboardBrushStyle, FGradientEndColor, FWallPaper->Empty() ? nullptr : FWallPaper.get(),
                     FWallPaperStyle);
    // A corrupted picture removed during the pass starts it again; each restart has one image less.
    while (!PaintCells(Dest)) {}
}

// One pass over the cells; false when an image was removed and the pass must start again.
bool TVelbrinMView::PaintCells(plat::TBitmap& Dest) {
    const int32_t count = GetImageCount();
    const int32_t n = (FDisplayMode == mdSingle && count > 0) ? 1 : count;
    int32_t first = 0;
    // These modes begin at the current frame, which is clamped because images may have been
    // deleted since it was set. The index wraps: with 5 images and frame 3, a pass over all of
    // them goes 3, 4, 0, 1, 2.
    if (FDisplayMode == mdSingle || FPlaying) {
        FVisibleFrame = count > 0 ? std::clamp(FVisibleFrame, 0, count - 1) : 0;
        first = FVisibleFrame;
    }
    const bool wasAll = FAllDisplayed;
    // Starts as the last pass's result and turns false when a cell needs a load, so that
    // OnAllDisplayed is raised when the view becomes complete and not on each repaint.
    bool rememberedAll = wasAll;
    FAllDisplayed = true;
    FFirstVisible = -1;
    // Until a hidden cell follows a visible one, count - 1 doubles as the mark that the end of the
    // visible range is still open.
    FLastVisible = count - 1;
    int32_t idx = first;
    std::unordered_set<uint64_t> wanted;  // the keys of the cells shown and looked ahead to
    for (int32_t k = 0; k < n; ++k, idx = (idx + 1 < count) ? idx + 1 : 0) {
        if (OnDrawProgress && n > 1) OnDrawProgress(static_cast<TVLView*>(this), k * 100 / n, idx);
        if (IsVisible(idx)) {
            if (FFirstVisible < 0) FFirstVisible = idx;
            wanted.insert(FImages[static_cast<size_t>(idx)]->Key);
            if (!HasStoredPicture(idx) && !HasCachedThumbnail(idx)) {
                rememberedAll = false;
                bool loaded = false;
                // The order of the tests matters: a threaded load is requested only for an
                // unselected cell with threads in use. The selected image is loaded at once, and
                // so is one whose threaded request is refused.
                const bool sync = idx == FSelectedImage || ThreadPoolSize == 0 || !ObtainImageThreaded(idx);
                if (sync) {
                    loaded = ObtainImageNow(idx);
                    if (!loaded && FRemoveCorrupted && IsOnDemand(idx)) {
                        // The removal shifts the later indices, so count, idx and the visible
                        // range no longer hold and the pass has to be abandoned.
                        DeleteImageNU(idx);
                        return false;
                    }
                }
            }
            const bool selected =
                (idx == FSelectedImage || (FEnableMultiSelect && std::find(FMultiSelected.begin(), FMultiSelected.end(),
                                                                           idx) != FMultiSelected.end())) &&
                FVisibleSelection && FDisplayMode == mdGrid;
            // Asked again after the load above: a cell still waiting for a thread is drawn without
            // its picture and keeps the view incomplete until a later pass.
            if (!HasStoredPicture(idx) && !HasCachedThumbnail(idx)) FAllDisplayed = false;
            DrawImage(Dest, *FImages[static_cast<size_t>(idx)], idx, selected);
        } else if (FFirstVisible >= 0 && FLastVisible == count - 1) {
            // With cells 4 to 7 of 20 visible, cell 8 sets the end to 7; later hidden cells leave
            // it alone, since it no longer equals 19.
            FLastVisible = idx - 1;
        }
    }
    if (FFirstVisible < 0) FLastVisible = count - 1;
    // Pictures just past the visible ones are asked for ahead of time.
    if (LookAhead > 0 && ThreadPoolSize > 0 && FLastVisible + 1 < count) {
        std::vector<int32_t> ahead;
        // With the last visible cell 9, LookAhead 4 and 12 images, cells 10 and 11 are considered.
        for (int32_t i = FLastVisible + 1; i <= std::min(FLastVisible + LookAhead, count - 1); ++i)
            if (!HasStoredPicture(i) && !HasCachedThumbnail(i)) ahead.push_back(i);
        for (int32_t i : ahead) wanted.insert(FImages[static_cast<size_t>(i)]->Key);
        {
            // List and keys change under one lock, so another holder of the lock sees a matching
            // pair. They are published before the requests below, so a request finds its key
            // already among the wanted ones.
            std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
            FLookAheadList = ahead;
            FWantedKeys = wanted;
        }
        for (int32_t i : ahead) ObtainImageThreaded(i);
    } else {
        std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
        FLookAheadList.clear();
        FWantedKeys = wanted;
    }
    if (FFirstVisible >= 0) {
        // TrimStores takes no lock of its own and measures from the visible range, so it needs the
        // lock held here and at least one visible cell.
        std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
        TrimStores();
    }
    if (OnDrawProgress && n > 1) OnDrawProgress(static_cast<TVLView*>(this), 100, 0);
    if (FAllDisplayed && !rememberedAll && OnAllDisplayed) OnAllDisplayed(static_cast<TVLView*>(this));
    return true;
}

void TVelbrinMView::TrimStores() {
    const int32_t count = GetImageCount();
    // The keep distance is never below LookAhead; otherwise pictures loaded ahead would be
    // unloaded and requested again. LookAhead 5 with UnloadDistance 2 gives 5.
    const int32_t d = std::max({LookAhead, UnloadDistance, 0});
    // Counts cells to the nearer end of the visible range: for 10 to 15, cell 7 and cell 18 are
    // both at 3, and cell 12 is at 0.
    const auto distance = [this](int32_t i) {
        return i < FFirstVisible ? FFirstVisible - i : (i > FLastVisible ? i - FLastVisible : 0);
    };
    // Far-away pictures that can be read again leave the store.
    if (UnloadDistance >= 0) {
        for (int32_t i = 0; i < count; ++i) {
            TVLImageInfo& r = *FImages[static_cast<size_t>(i)];
            if (distance(i) > d && r.Image && IsOnDemand(i)) {
                // The selection's bitmap belongs to this stored picture, so it has to be handed
                // back before the picture is deleted.
                if (r.Image == FSelectionImage) DropSelectionBitmap(true);
                FImageList->Delete(r.Image);
                r.Image = nullptr;
            }
        }
    }
    // The thumbnails that can be made again go from the farthest cell while more than the limit
    // are kept: a cell scrolled back shows at once while it is among them, even when its picture
    // left the store. A pass that wrapped round the end (playing) leaves the cache as it is.
    if (FLastVisible < FFirstVisible) return;
    const auto dropThumb = [this](TVLImageInfo& r) {
        if (!r.Image) {  // the record still answers what the picture was
            r.GoneOriginalWidth = FCacheList->GetImageOriginalWidth(r.CacheImage);
            r.GoneOriginalHeight = FCacheList->GetImageOriginalHeight(r.CacheImage);
            r.GoneBitCount = FCacheList->GetImageBitCount(r.CacheImage);
        }
        FCacheList->Delete(r.CacheImage);
        r.CacheImage = nullptr;
    };
    std::vector<std::pair<int32_t, int32_t>> kept;  // (distance, index) of the cached thumbnails
    for (int32_t i = 0; i < count; ++i) {
        TVLImageInfo& r = *FImages[static_cast<size_t>(i)];
        if (!r.CacheImage) continue;
        // A thumbnail with neither a stored picture nor a source to read again could not be
        // rebuilt, so it is not offered for removal.
        const bool remade = r.Image || IsOnDemand(i);
        if (remade && distance(i) > 0) kept.emplace_back(distance(i), i);
    }
    const int32_t visible = FLastVisible - FFirstVisible + 1;
    // The visible cells are counted against the limit first: with a limit of 100 and 30 cells
    // visible, 70 others may stay. More visible cells than the limit leave no room, not a negative
    // one.
    const int32_t room = std::max(kThumbCacheLimit - visible, 0);
    if (static_cast<int32_t>(kept.size()) > room) {
        // Pairs sort by distance and then index, so the nearest thumbnails fill the room and the
        // rest are dropped.
        std::sort(kept.begin(), kept.end());
        for (size_t k = static_cast<size_t>(room); k < kept.size(); ++k)
            dropThumb(*FImages[static_cast<size_t>(kept[k].second)]);
    }
    // The parameter records the loads left go with the cells' thumbnails: a far cell's record is
    // read again when asked for, so the records held stay about as many as the thumbnails kept.
    LetGoFarParams([&](int32_t i) {
        return i >= 0 && i < count && distance(i) > d && !FImages[static_cast<size_t>(i)]->CacheImage;
    });
}

}  // namespace velbrin
