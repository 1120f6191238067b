// The in-place editor of memo objects: a memo control, child of the view, shown over the memo
// being edited while it holds the object's buffers. The view that draws the objects owns one,
// fills in its coordinate conversion and zoom, and calls Activate, Update (after zooming or
// scrolling) and Remove; drawing skips the text of the object being edited.
#pragma once

#include <cstdint>
#include <functional>

#include "imaging/vector/velbrinvect.h"
#include "imaging/view/vltextcontrol.h"
#include "platform/ui/controls.h"

namespace velbrin {

class TVLMemoInPlaceEditor {
public:
    // The control is made hidden, owned by and placed in View; Objects must outlive the editor.
    TVLMemoInPlaceEditor(plat::TWinControl& View, TVelbrinVect& Objects);
    TVLMemoInPlaceEditor(const TVLMemoInPlaceEditor&) = delete;
    TVLMemoInPlaceEditor& operator=(const TVLMemoInPlaceEditor&) = delete;

    TVLTextControl& MemoEdit() { return *FMemo; }
    // The memo being edited, -1 none.
    int32_t EditingObject() const { return FEditing; }

    // Bitmap pixels to the view's client coordinates, and the view's zoom (1 = 100 %).
    std::function<plat::TPoint(plat::TPoint)> Bmp2Scr = [](plat::TPoint P) { return P; };
    double ZoomX = 1.0, ZoomY = 1.0;

    plat::TNotifyEvent OnActivateTextEdit;
    plat::TNotifyEvent OnDeactivateTextEdit;
    // Every key pressed in the memo, before the editor looks at it.
    plat::TKeyEvent OnTextKeyDown;
    // Escape was pressed: the view ends its interactions, which ends the edit (Remove). Without a
    // handler the editor ends the edit itself.
    plat::TNotifyEvent OnEndInteractions;

    // Starts editing memo hobj: false, with nothing started, for another kind of object or one
    // that is not editable. Ends an edit of another object first. BackPicture (not owned) is
    // what the view shows behind the control.
    bool Activate(int32_t hobj, plat::TBitmap* BackPicture);
    // Places the control over the object's box (one pixel more each way) and gives it the
    // object's look at the current zoom.
    void Update();
    // Ends the edit: unless Destroying, an auto-sized memo's height becomes the control's, and
    // the view takes the focus; the object takes its buffers back, the control is hidden, and
    // OnDeactivateTextEdit and the objects' OnVectorialChanged are raised. Nothing when idle.
    void Remove(bool Destroying = false);

private:
    void KeyDown(uint16_t& Key, plat::TShiftState Shift);

    plat::TWinControl& FView;
    TVelbrinVect& FObjects;
    TVLTextControl* FMemo;  // owned by FView
    int32_t FEditing = -1;
};

}  // namespace velbrin
