// The in-place editor of memo objects.
#include "imaging/view/vlmemoinplace.h"

#include <cmath>

#include "imaging/view/vlmemoobject.h"

namespace velbrin {

TVLMemoInPlaceEditor::TVLMemoInPlaceEditor(plat::TWinControl& View, TVelbrinVect& Objects)
    : FView(View), FObjects(Objects), FMemo(new TVLTextControl(&View)) {
    FMemo->SetVisible(false);
    FMemo->SetParent(&View);
    FMemo->OnKeyDown = [this](plat::TObject*, uint16_t& Key, plat::TShiftState Shift) { KeyDown(Key, Shift); };
}

bool TVLMemoInPlaceEditor::Activate(int32_t hobj, plat::TBitmap* BackPicture) {
    // Asking again for the memo in edit leaves it running and answers true; -1 while idle matches
    // too and answers false.
    if (hobj == FEditing) return FEditing >= 0;
    Remove();
    TVLVObject* o = FObjects.GetObj(hobj);
    if (!o || o->Kind != vlkMEMO || !o->TextEditable) return false;
    FEditing = hobj;
    FMemo->BackPicture = BackPicture;
    // Update finds its object through FEditing, so that is set before this call.
    Update();
    VLMemoBeginEdit(*FMemo, *o);
    FMemo->Show();
    FMemo->Update();
    if (FMemo->CanFocus()) FMemo->SetFocus();
    if (OnActivateTextEdit) OnActivateTextEdit(FMemo);
    return true;
}

void TVLMemoInPlaceEditor::Update() {
    const TVLVObject* o = FObjects.GetObj(FEditing);
    if (!o) return;
    const plat::TPoint a = Bmp2Scr({o->X1, o->Y1}), b = Bmp2Scr({o->X2, o->Y2});
    VLMemoControlFromObject(*FMemo, *o, ZoomY);
    // Both corners belong to the box, hence the 1: screen columns 10 to 59 give a width of 50.
    FMemo->SetBounds(a.X, a.Y, b.X - a.X + 1, b.Y - a.Y + 1);
    FMemo->Update();
}

void TVLMemoInPlaceEditor::Remove(bool Destroying) {
    if (FEditing < 0) return;
    TVLVObject* o = FObjects.GetObj(FEditing);
    // Cleared before the buffers go back and the handlers run, so a Remove called from one of them
    // returns at once.
    FEditing = -1;
    if (o) {
        // The control is measured in screen pixels, the object in bitmap pixels: a height of 75 at
        // ZoomY 2 puts Y2 37 below Y1, the fraction being dropped. A zoom of 0 skips the division.
        if (!Destroying && o->TextAutoSize && ZoomY > 0)
            o->Y2 = o->Y1 + static_cast<int32_t>(std::trunc(FMemo->ClientHeight() / ZoomY));
        VLMemoEndEdit(*FMemo, *o);
    }
    FMemo->Hide();
    if (OnDeactivateTextEdit) OnDeactivateTextEdit(FMemo);
    if (!Destroying && FView.CanFocus()) FView.SetFocus();
    if (FObjects.OnVectorialChanged) FObjects.OnVectorialChanged();
}

void TVLMemoInPlaceEditor::KeyDown(uint16_t& Key, plat::TShiftState Shift) {
    if (OnTextKeyDown) OnTextKeyDown(FMemo, Key, Shift);
    // Escape ends the edit; Enter stays with the memo as a new line.
    if (Key == plat::VK_ESCAPE) {
        Key = 0;
        if (OnEndInteractions)
            OnEndInteractions(FMemo);
        else
            Remove();
    }
}

}  // namespace velbrin
