// The multi-image view's selection: the selection step with its additive, keep and batch modes,
// selection by program, clicks with Shift and Ctrl, dragging over cells, scrolling by dragging,
// and the navigation keys.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/core/vldib.h"
#include "imaging/mview/velbrinmview.h"
#include "platform/ui/dragdrop.h"

namespace velbrin {

// ---------------------------------------------------------------- the selection step

void TVelbrinMView::SetSelectedItemNU(int32_t idx) {
    // Reset before any return and set again once the step goes through, so MouseUp can tell
    // whether the press has already changed the selection.
    FPress.ChangedSelection = false;
    if (FPlaying || idx < 0 || idx >= GetImageCount()) return;
    // A bitmap handed out for the selected image goes back to the store with its changes.
    if (FSelectedImage >= 0 || FSelectionImage) DropSelectionBitmap(true);
    if (FEnableMultiSelect) {
        const auto listed = std::find(FMultiSelected.begin(), FMultiSelected.end(), idx);
        if (!FAdditive) {
            // The list is copied and emptied before the events, so a deselect handler finds the
            // old images already gone from it.
            const std::vector<int32_t> old = FMultiSelected;
            FMultiSelected.clear();
            for (int32_t m : old) DoImageDeselect(m);
        } else if (!FBatch && listed != FMultiSelected.end()) {
            FMultiSelected.erase(listed);
            DoImageDeselect(idx);
            // With FKeep an image already listed is not toggled off: it goes on to be added again
            // at the end of the list and becomes the selected one.
            if (!FKeep) {
                // Toggled off.
                FSelectedImage = -1;
                FPress.ChangedSelection = true;
                return;
            }
        } else if (FBatch && listed != FMultiSelected.end()) {
            // In a batch, picking a listed image again moves it to the end without an event, so
            // the list holds no duplicate.
            FMultiSelected.erase(listed);
        }
        FMultiSelected.push_back(idx);
    } else {
        // Without multiple selection the list names the selected image.
        FMultiSelected.assign(1, idx);
    }
    if (FBatch) {
        // A batch only collects; EndSelectImages makes the last image picked the selected one.
        FSelectedImage = -1;
    } else {
        FSelectedImage = idx;
        if (!FQuietSelect) CallBitmapChangeEvents();
        DoImageSelect(idx);
    }
    FPress.ChangedSelection = true;
}

void TVelbrinMView::SetSelectedItem(int32_t idx) {
    if (FPlaying || idx < 0 || idx >= GetImageCount()) return;
    // In additive mode the selected image is let through, because selecting it again can toggle it
    // off.
    if (idx == FSelectedImage && !FAdditive) return;
    SetSelectedItemNU(idx);
    // During a batch the layout and repaint wait for EndSelectImages.
    if (!FBatch) UpdateEx(false);
}

// Clears the selection without an update, for callers that go on to change more. The state is
// cleared before the events, so handlers see an empty selection.
void TVelbrinMView::DeselectNU() {
    // Has to happen while FSelectedImage still names the image the bitmap was handed out for.
    DropSelectionBitmap(true);
    const std::vector<int32_t> old = FMultiSelected;
    const int32_t s = FSelectedImage;
    FMultiSelected.clear();
    FSelectedImage = -1;
    if (FEnableMultiSelect)
        for (int32_t m : old) DoImageDeselect(m);
    else
        DoImageDeselect(s);
}

void TVelbrinMView::Deselect() {
    DeselectNU();
    UpdateEx(false);
    Invalidate();
}

void TVelbrinMView::UnSelectImage(int32_t idx) {
    if (idx >= 0 && idx < GetImageCount()) {
        // Only the selected image can have a bitmap handed out, so this step is skipped for the
        // other members of the list.
        if (idx == FSelectedImage) {
            DropSelectionBitmap(true);
            ClearImageCache(idx);
            FSelectedImage = -1;
        }
        std::erase(FMultiSelected, idx);
        DoImageDeselect(idx);
    }
    UpdateEx(false);
}

void TVelbrinMView::SelectAll() {
    if (!FEnableMultiSelect) return;
    DeselectNU();
    const int32_t count = GetImageCount();
    if (count > 0) {
        const bool saved = FAdditive;
        // Additive mode stops the selection step from emptying the list filled by the loop below.
        FAdditive = true;
        // With 4 images, 0, 1 and 2 are listed directly and without events; image 3 then goes
        // through the selection step and becomes the selected one.
        for (int32_t i = 0; i + 1 < count; ++i) FMultiSelected.push_back(i);
        SetSelectedItemNU(count - 1);
        FAdditive = saved;
    }
    UpdateEx(false);
}

// Starts a batch with an empty selection. Until EndSelectImages, SetSelectedItem adds to the list
// without select events or updates.
void TVelbrinMView::BeginSelectImages() {
    DeselectNU();
    FBatch = true;
    FAdditive = true;
}

void TVelbrinMView::EndSelectImages() {
    FBatch = false;
    // Additive mode is switched off whatever it was before the batch began.
    FAdditive = false;
    if (!FMultiSelected.empty()) {
        DropSelectionBitmap(true);
        // The image picked last becomes the selected one; an empty batch leaves nothing selected.
        FSelectedImage = FMultiSelected.back();
    }
    CallBitmapChangeEvents();
    UpdateEx(false);
}

bool TVelbrinMView::IsSelected(int32_t idx) const {
    // Without multiple selection the answer is false even for the selected image, so a press on it
    // in MouseDown goes through SelectAtPos again.
    return FEnableMultiSelect && std::find(FMultiSelected.begin(), FMultiSelected.end(), idx) != FMultiSelected.end();
}

int32_t TVelbrinMView::GetMultiSelectedImages(int32_t n) const {
    return n >= 0 && n < GetMultiSelectedImagesCount() ? FMultiSelected[static_cast<size_t>(n)] : -1;
}

void TVelbrinMView::MultiSelectSortList() { std::sort(FMultiSelected.begin(), FMultiSelected.end()); }

void TVelbrinMView::DeleteSelectedImages() {
    if (!FEnableMultiSelect) return;
    MultiSelectSortList();
    const std::vector<int32_t> list = FMultiSelected;
    // Deleting from the highest index down keeps the remaining indices valid: for 2, 5 and 7 the
    // order is 7, 5, 2. The list is a copy, so changes to FMultiSelected during the deletions do
    // not disturb the loop.
    for (auto it = list.rbegin(); it != list.rend(); ++it) DeleteImageNU(*it);
    UpdateEx(false);
}

void TVelbrinMView::DoImageSelect(int32_t idx) {
    // Selections made by the program raise no event; only those made while an input handler has
    // FUserAction set do.
    if (OnImageSelect && FUserAction) OnImageSelect(static_cast<TVLView*>(this), idx);
}

void TVelbrinMView::DoImageDeselect(int32_t idx) {
    if (OnImageDeselect && FUserAction && !FDestroying) OnImageDeselect(static_cast<TVLView*>(this), idx);
}

// ---------------------------------------------------------------- clicks

// Adds the images between From and To (neither itself), each unless listed already.
void TVelbrinMView::SelectRange(int32_t From, int32_t To) {
    const int32_t count = GetImageCount();
    // Both ends are left out: From is in the selection already, and the caller selects To last so
    // that it ends up as the selected image. Listed images are skipped because selecting them
    // again could toggle them off.
    const auto add = [this, From, To](int32_t j) {
        if (j != From && j != To && !IsSelected(j)) SetSelectedItemNU(j);
    };
    if (MultiSelectionOptions.Contains(vlmoRegion)) {
        const int32_t r1 = GetImageRow(From), r2 = GetImageRow(To);
        const int32_t c1 = GetImageCol(From), c2 = GetImageCol(To);
        // Takes the block of cells with the two images at opposite corners. In 4 columns, 1 and 10
        // span rows 0 to 2 and columns 1 to 2, which adds 2, 5, 6 and 9. A short last row gives
        // positions past the last image, hence the range test.
        for (int32_t row = std::min(r1, r2); row <= std::max(r1, r2); ++row)
            for (int32_t col = std::min(c1, c2); col <= std::max(c1, c2); ++col) {
                const int32_t j = ImageAtGridPos(row, col);
                if (j >= 0 && j < count) add(j);
            }
    } else {
        const int32_t step = To > From ? 1 : -1;
        for (int32_t j = From + step; j != To; j += step)
            if (j >= 0 && j < count) add(j);
    }
}

// Ctrl and Shift turn additive mode on for this call only. A point outside the images leaves the
// selection as it is. The return value is the additive mode before the call, not whether an image
// was hit.
bool TVelbrinMView::SelectAtPos(int32_t x, int32_t y, plat::TShiftState Shift) {
    const bool saved = FAdditive;
    if (Shift.Contains(plat::ssCtrl) || Shift.Contains(plat::ssShift)) FAdditive = true;
    const int32_t idx = ImageAtPos(x, y);
    if (idx >= 0) {
        const int32_t s = FSelectedImage;
        if (Shift.Contains(plat::ssShift) && (idx != s || (FAdditive && FEnableMultiSelect))) SelectRange(s, idx);
        SetSelectedItemNU(idx);
        if (FVisibleSelection) UpdateEx(false);
        CallBitmapChangeEvents();
    }
    FAdditive = saved;
    return saved;
}

// The selection becomes the range from Anchor (image 0 when none) to the image at (x, y).
void TVelbrinMView::RebuildRange(int32_t Anchor, int32_t x, int32_t y) {
    const bool savedAdditive = FAdditive, savedKeep = FKeep;
    FAdditive = false;
    // Keeps the range step from toggling off an image that is already listed, such as the anchor
    // when the pointer comes back to it.
    FKeep = true;
    DeselectNU();
    // The anchor is selected first, so SelectAtPos finds it in FSelectedImage and takes it as the
    // start of the range.
    SetSelectedItemNU(Anchor < 0 ? 0 : Anchor);
    FAdditive = savedAdditive;
    SelectAtPos(x, y, plat::TShiftState{plat::ssShift});
    FKeep = savedKeep;
}

void TVelbrinMView::MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) {
    plat::TCustomControl::MouseDown(Button, Shift, X, Y);
    // The second press of a double click: the first one has selected already.
    if (Shift.Contains(plat::ssDouble)) return;
    FUserAction = true;
    if (CanFocus()) SetFocus();
    const int32_t e = ImageAtPos(X, Y);
    // Point and origin are recorded together, because MouseMove and MouseUp work out the scroll
    // from the start of the press and not from the previous move.
    FPress.Point = plat::TPoint{X, Y};
    FPress.LastPoint = FPress.Point;
    FPress.ViewX = FViewX;
    FPress.ViewY = FViewY;
    FPress.Image = e;
    FPress.LastOver = e;
    FPress.DragSelected = false;
    FPress.Pending = true;
    // Stays false when the press lands on an image of a multi-selection, which tells MouseUp that
    // the click still has to be carried out.
    FPress.ChangedSelection = false;
    if (Button == plat::mbLeft && FMouseInteract.Contains(mmiSelect) &&
        !MultiSelectionOptions.Contains(vlmoSelectOnMouseUp)) {
        if (Shift.Contains(plat::ssShift)) {
            // A Shift press leaves FAnchor alone, so further Shift clicks reshape the range from
            // the same image.
            RebuildRange(FAnchor, X, Y);
            FPress.DragSelected = true;
        } else if (IsSelected(e)) {
            FAnchor = e;  // a multi-selection stays while it may be dragged
        } else {
            FAnchor = e;
            SelectAtPos(X, Y, Shift);
        }
    }
    FUserAction = false;
}

void TVelbrinMView::MouseMove(plat::TShiftState Shift, int32_t X, int32_t Y) {
    plat::TCustomControl::MouseMove(Shift, X, Y);
    FPress.LastPoint = plat::TPoint{X, Y};
    if (!FPress.Pending) return;
    FUserAction = true;
    if (FMouseInteract.Contains(mmiSelect) && FEnableMultiSelect) {
        const int32_t j = ImageAtPos(X, Y);
        // The range is rebuilt only when the pointer reaches another image; without this test each
        // small move would deselect and select everything again.
        if (j >= 0 && j != FPress.LastOver) {
            FPress.LastOver = j;
            // The range starts at the image under the press, so dragging back shrinks the
            // selection.
            RebuildRange(FPress.Image, X, Y);
            FPress.DragSelected = true;
        }
    }
    if (FMouseInteract.Contains(mmiScroll)) {
        // The plane follows the pointer: an origin of 200 with the press at 50 and the pointer now
        // at 30 gives 220. SetViewXY stops it at the plane's edges.
        SetViewXY(FPress.ViewX + FPress.Point.X - X, FPress.ViewY + FPress.Point.Y - Y);
        ViewChange(0);
    }
    FUserAction = false;
}

void TVelbrinMView::MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) {
    plat::TCustomControl::MouseUp(Button, Shift, X, Y);
    if (!FPress.Pending) return;
    // The release of any button ends the press, so this comes before the test for the left one.
    FPress.Pending = false;
    if (FPress.Dragging || FPlaying || Button != plat::mbLeft) return;
    FUserAction = true;
    if (MultiSelectionOptions.Contains(vlmoSelectOnMouseUp)) {
        // A selection made by dragging over cells stands; a click at the release point would
        // replace it.
        if (!FPress.DragSelected && FMouseInteract.Contains(mmiSelect)) SelectAtPos(X, Y, Shift);
    } else if (FMouseInteract.Contains(mmiSelect) && !FPress.ChangedSelection) {
        // A click on an image of a multi-selection reduces it to that image; Ctrl+click drops it.
        SelectAtPos(X, Y, Shift);
    }
    if (FMouseInteract.Contains(mmiScroll))
        SetViewXY(FPress.ViewX + FPress.Point.X - X, FPress.ViewY + FPress.Point.Y - Y);
    FUserAction = false;
}

plat::TDragData TVelbrinMView::DragData() {
    plat::TDragData data;
    // Without multiple selection the list is left out, and the selected image alone supplies the
    // data.
    std::vector<int32_t> images = FEnableMultiSelect ? FMultiSelected : std::vector<int32_t>{};
    if (images.empty() && FSelectedImage >= 0) images.push_back(FSelectedImage);
    for (int32_t idx : images) {
        const TVLImageInfo* r = Info(idx);
        // Images with no file name, or with "::" in it, are not offered as files.
        if (r && !r->FileName.empty() && r->FileName.find("::") == std::string::npos)
            data.FileNames.push_back(r->FileName);
    }
    // A selected picture that has no file of its own goes as a picture.
    const TVLImageInfo* selected = Info(FSelectedImage);
    // The picture is offered only when it is in the store; one that is not loaded is not fetched
    // for the drag.
    if (selected && selected->FileName.empty() && selected->Image) {
        TVLBitmap picture;
        CopyToVLBitmap(FSelectedImage, picture);
        if (!picture.IsEmpty()) data.Dib = _CopyBitmaptoDIBEx(picture, 0, 0, 0, 0).Bytes();
    }
    return data;
}

bool TVelbrinMView::VLBeginDrag(bool Immediate, int32_t Threshold) {
    if (FPress.Dragging) return false;
    if (!Immediate) {
        // A negative Threshold takes the platform's distance. Movement along one axis is enough:
        // with a limit of 4, a move of 3 across and 5 down starts the drag.
        const int32_t limit = Threshold >= 0 ? Threshold : plat::DragThreshold();
        if (std::abs(FPress.LastPoint.X - FPress.Point.X) < limit &&
            std::abs(FPress.LastPoint.Y - FPress.Point.Y) < limit)
            return false;
    }
    const plat::TDragData data = DragData();
    // Set before the blocking call, so a nested VLBeginDrag is refused and MouseUp does not treat
    // a release as a click.
    FPress.Dragging = true;
    // The platform's drag runs until the drop or the cancel; the button's release went to it.
    const plat::TDragAction action = plat::DoDragDrop(*this, data);
    FPress.Dragging = false;
    // The press has to be ended here, or later moves would go on selecting and scrolling as if the
    // button were still down.
    FPress.Pending = false;
    return action != plat::daNone;
}

void TVelbrinMView::VLEndDrag() {
    if (FPress.Dragging) plat::CancelDrag();  // the platform's drag cannot be made to drop
    FPress.Dragging = false;
}

// ---------------------------------------------------------------- keys

void TVelbrinMView::KeyDown(uint16_t& Key, plat::TShiftState Shift) {
    plat::TCustomControl::KeyDown(Key, Shift);
    if (FPlaying || !FKeyInteract.Contains(mkiMoveSelected)) return;
    TVLSeek seek;
    switch (Key) {
        case plat::VK_PRIOR: seek = iskPagUp; break;
        case plat::VK_NEXT: seek = iskPagDown; break;
        case plat::VK_END: seek = iskLast; break;
        case plat::VK_HOME: seek = iskFirst; break;
        case plat::VK_LEFT: seek = iskLeft; break;
        case plat::VK_UP: seek = iskUp; break;
        case plat::VK_RIGHT: seek = iskRight; break;
        case plat::VK_DOWN: seek = iskDown; break;
        default: return;
    }
    FUserAction = true;
    const bool savedAdditive = FAdditive, savedKeep = FKeep;
    // Ctrl or Shift extends the selection: additive mode keeps the images already listed, and
    // FKeep stops the keys from toggling one off when they pass over it again.
    if (FEnableMultiSelect && (Shift.Contains(plat::ssCtrl) || Shift.Contains(plat::ssShift))) FAdditive = FKeep = true;
    SelectSeek(seek);
    ViewChange(0);
    UpdateEx(false);
    // Restored only after the selection step and the update, and before the next input, so that a
    // key press with Ctrl or Shift does not leave the view in additive mode.
    FAdditive = savedAdditive;
    FKeep = savedKeep;
    FUserAction = false;
}

void TVelbrinMView::SelectSeek(TVLSeek Seek) {
    const int32_t count = GetImageCount();
    if (count == 0) return;
    const int32_t columns = Columns();
    const int32_t th = FGeom.ThumbHeight, tw = FGeom.ThumbWidth, hb = FGeom.HorizBorder, vb = FGeom.VertBorder;
    // Columns times the whole rows that fit. With a client height of 430, thumbnails of 100, a
    // border of 4 and 3 columns, 426 / 104 gives 4 rows and a page of 12 images; a partly shown
    // row is not counted.
    const int32_t page = columns * ((ClientHeight() - vb) / (vb + th));
    const int32_t s = FSelectedImage;
    const auto hidden = [this] { return GetImageVisibility(FSelectedImage) != 2; };
    // Brings the cell in from above: its top goes one border below the client's edge. The
    // horizontal origin moves only if the cell is still not wholly in view, so moving within a
    // column does not shift the view sideways.
    const auto upScroll = [&] {
        if (!hidden()) return;
        const int32_t x = GetImageX(FSelectedImage), y = GetImageY(FSelectedImage);
        SetViewY(y - vb);
        if (hidden()) SetViewX(x - hb);
    };
    const auto downScroll = [&] {
        if (!hidden()) return;
        const int32_t x = GetImageX(FSelectedImage), y = GetImageY(FSelectedImage);
        // Aligns the cell's bottom instead: for y 500, height 100, border 4 and a client of 300
        // the origin is 304, so the cell ends 4 pixels above the edge.
        SetViewY(y + th + vb - ClientHeight());
        if (hidden()) SetViewX(x + tw + hb - ClientWidth());
    };
    switch (Seek) {
        case iskLeft:
            if (s < 0) return;
            // From image 0 this asks for -1, which SetSelectedItem refuses, so the selection stays
            // on the first image.
            SetSelectedItem(s - 1);
            if (hidden()) SetViewXY(GetImageX(FSelectedImage) - hb, GetImageY(FSelectedImage) - vb);
            break;
        case iskRight:
            // With nothing selected s is -1, so this selects image 0; past the last image the
            // request is refused.
            SetSelectedItem(s + 1);
            if (hidden())
                SetViewXY(GetImageX(FSelectedImage) + tw + hb - ClientWidth(),
                          GetImageY(FSelectedImage) + th + vb - ClientHeight());
            break;
        case iskUp:
            if (s < 0) return;
            // A grid width of zero moves by one image instead of one row. With 4 columns, going up
            // from image 2 stops at image 0.
            SetSelectedItem(FGridWidth != 0 ? std::max(s - columns, 0) : s - 1);
            upScroll();
            break;
        case iskDown:
            SetSelectedItem(FGridWidth != 0 ? std::min(s + columns, count - 1) : s + 1);
            downScroll();
            break;
        case iskFirst:
            SetSelectedItem(0);
            SetViewXY(0, 0);
            break;
        case iskLast:
            SetSelectedItem(count - 1);
            downScroll();
            break;
        case iskPagDown:
            // Limited to the last image, so a page that would run past the end still moves as far
            // as it can.
            SetSelectedItem(std::min(s + page, count - 1));
            downScroll();
            break;
        case iskPagUp:
            if (s < 0) return;
            SetSelectedItem(std::max(s - page, 0));
            upScroll();
            break;
    }
}

}  // namespace velbrin
