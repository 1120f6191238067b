// The in-place editors of text and memo objects.
#include "imaging/vectorview/vlmemoinplace.h"

#include <algorithm>
#include <cmath>

#include "imaging/controls/vlmemoobject.h"
#include "imaging/vector/vlcharinfo.h"
#include "platform/gdi/bitmap.h"
#include "platform/ui/paintcanvas.h"
#include "platform/ui/systemlocale.h"

namespace velbrin {

namespace {

// The edit's font for a text object: its LOGFONT's face and styles in PenColor, the height
// scaled by the zoom, or the box's client height for a height of 0.
plat::TFont EditFontOf(const TVLVObject& O, double ZoomY, int32_t BoxHeight) {
    // An object without a LogFont is edited in Arial at height -13, so the code below reads one
    // record in both cases.
    const TVLLogFontA f = O.LogFont ? *O.LogFont : VLMakeLogFont(-13, "Arial");
    plat::TFont font;
    font.Name = VLLogFontFaceName(f);
    if (font.Name.empty()) font.Name = "Arial";
    if (VLLogFontInt(f, VLLogFontOffWeight) >= plat::FW_BOLD) font.Style.Include(plat::fsBold);
    if (f[VLLogFontOffItalic]) font.Style.Include(plat::fsItalic);
    if (f[VLLogFontOffUnderline]) font.Style.Include(plat::fsUnderline);
    if (f[VLLogFontOffStrikeOut]) font.Style.Include(plat::fsStrikeOut);
    font.Color = O.PenColor;
    const int32_t h = VLLogFontInt(f, VLLogFontOffHeight);
    // The sign of the height survives the scaling, and the fraction is dropped toward zero: -13 at
    // zoom 1.5 gives -19.5, then -19.
    const double scaled = h == 0 ? static_cast<double>(BoxHeight) : std::trunc(h * ZoomY);
    font.Height = static_cast<int32_t>(std::clamp(scaled, -4000.0, 4000.0));
    // A small height at a low zoom can truncate to 0, as -13 at 0.05 does, and GDI takes 0 as a
    // request for its default size.
    if (font.Height == 0) font.Height = 1;
    return font;
}

}  // namespace

TVLMemoInPlaceEditor::TVLMemoInPlaceEditor(plat::TWinControl& View, TVelbrinVect& Objects)
    : FView(View), FObjects(Objects), FMemo(new TVLTextControl(&View)), FText(new TVLEdit(&View)) {
    FMemo->SetVisible(false);
    FMemo->SetParent(&View);
    FMemo->OnKeyDown = [this](plat::TObject*, uint16_t& Key, plat::TShiftState Shift) { MemoKeyDown(Key, Shift); };
    FText->SetVisible(false);
    FText->SetParent(&View);
    FText->SetFrame(false);
    FText->OnKeyDown = [this](plat::TObject*, uint16_t& Key, plat::TShiftState Shift) { TextKeyDown(Key, Shift); };
    FText->OnChange = [this](plat::TObject*) { TextChanged(); };
}

void TVLMemoInPlaceEditor::ApplyCharset() {
    const std::string language = SystemLanguage ? SystemLanguage() : plat::SystemLanguage();
    // A result of 0 leaves FCharset alone, so a character set found by an earlier edit stays in
    // force.
    if (const uint8_t c = VLCharsetOfLanguage(language); c != 0) FCharset = c;
    FMemo->Charset = FCharset;
}

bool TVLMemoInPlaceEditor::Activate(int32_t hobj, plat::TBitmap* BackPicture) {
    // Asking again for the object in edit keeps the typed text and reports success; -1 while idle
    // also matches FEditing but returns false.
    if (hobj == FEditing) return FEditing >= 0;
    // This comes before the checks on hobj, so the current edit ends even when the new object is
    // then refused. Remove also runs handlers, which is why the object is looked up only
    // afterwards.
    Remove();
    TVLVObject* o = FObjects.GetObj(hobj);
    if (!o) return false;
    const TVLKindText text = VLKindRow(o->Kind).Text;
    if (text == TVLKindText::None || !o->TextEditable) return false;
    // Update finds the object through FEditing and picks the control by FEditingText, so both must
    // be set before it is called.
    FEditing = hobj;
    FEditingText = text != TVLKindText::Memo;
    ApplyCharset();
    if (FEditingText) {
        // The edit needs its font before the text goes in, because TextWidth measures with that
        // font.
        Update();
        // The object's text, with no change to undo; an auto-sized object fits it at once.
        FText->SetText(o->Text.value_or(std::string()));
        FText->Show();
        if (FText->CanFocus()) FText->SetFocus();
        if (OnActivateTextEdit) OnActivateTextEdit(FText);
        return true;
    }
    FMemo->BackPicture = BackPicture;
    Update();
    // From here until VLMemoEndEdit in Remove, the memo's content is held by the control.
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
    if (FEditingText) {
        FText->SetBounds(a.X, a.Y, b.X - a.X, b.Y - a.Y);
        FText->SetFont(EditFontOf(*o, ZoomY, b.Y - a.Y));
        FText->SetTextBackground(o->BrushStyle == bsSolid ? o->BrushColor : BackgroundColor());
        return;
    }
    VLMemoControlFromObject(*FMemo, *o, ZoomY);
    // With identity conversion, X1 = 10 and X2 = 50 make the memo 41 pixels wide, where the edit
    // above gets 40.
    FMemo->SetBounds(a.X, a.Y, b.X - a.X + 1, b.Y - a.Y + 1);
    FMemo->Update();
}

// Measures on a scratch bitmap in the edit's zoomed font, so the result is in screen pixels and
// callers divide it by ZoomX to get object units.
int32_t TVLMemoInPlaceEditor::TextWidth(const std::string& Text) const {
    plat::TBitmap b;
    auto* c = dynamic_cast<plat::TPaintCanvas*>(b.Canvas());
    if (!c) return 0;
    c->Font = FText->Font();
    return c->TextWidth(Text);
}

void TVLMemoInPlaceEditor::TextChanged() {
    TVLVObject* o = FObjects.GetObj(FEditing);
    if (!FEditingText || !o || !o->TextAutoSize || ZoomX <= 0) return;
    // Room for one more character than the text needs.
    const int32_t tw = TextWidth(FText->Text());
    FText->SetWidth(tw);
    // For a text of 90 pixels, an M of 12 and zoom 2, this is 102 / 2 = 51, so an object at X1 =
    // 100 gets X2 = 151.
    const double w = std::trunc((static_cast<double>(tw) + TextWidth("M")) / ZoomX);
    // The sum is clamped as a double because converting an out-of-range value to int32_t is
    // undefined.
    o->X2 = static_cast<int32_t>(std::clamp(o->X1 + w, double(INT32_MIN), double(INT32_MAX)));
    Update();
    if (OnObjectResized) OnObjectResized(FText);
}

void TVLMemoInPlaceEditor::Remove(bool Destroying) {
    if (FEditing < 0) return;
    TVLVObject* o = FObjects.GetObj(FEditing);
    // Cleared before any handler runs or the focus moves, so a nested call to Remove returns at
    // once.
    FEditing = -1;
    if (FEditingText) {
        // If the object no longer exists, its write-back is skipped but the control is still
        // hidden and the handlers are still raised.
        if (o) {
            o->Text = FText->Text();
            if (!Destroying && o->TextAutoSize && ZoomX > 0) {
                // The spare character that TextChanged allows while typing is left out here: 90
                // pixels at zoom 2 give a final width of 45.
                const double w = std::trunc(TextWidth(*o->Text) / ZoomX);
                o->X2 = static_cast<int32_t>(std::clamp(o->X1 + w, double(INT32_MIN), double(INT32_MAX)));
            }
        }
        FText->Hide();
        if (OnDeactivateTextEdit) OnDeactivateTextEdit(FText);
    } else {
        if (o) {
            // The height is taken while the control still holds the memo's content: 61 client
            // pixels at zoom 2 become 30.
            if (!Destroying && o->TextAutoSize && ZoomY > 0)
                o->Y2 = o->Y1 + static_cast<int32_t>(std::trunc(FMemo->ClientHeight() / ZoomY));
            VLMemoEndEdit(*FMemo, *o);
        }
        FMemo->Hide();
        if (OnDeactivateTextEdit) OnDeactivateTextEdit(FMemo);
    }
    if (!Destroying && FView.CanFocus()) FView.SetFocus();
    if (FObjects.OnVectorialChanged) FObjects.OnVectorialChanged();
}

void TVLMemoInPlaceEditor::FocusEditor() {
    if (FEditing < 0) return;
    plat::TWinControl& e = FEditingText ? static_cast<plat::TWinControl&>(*FText) : *FMemo;
    if (e.Visible() && e.CanFocus()) e.SetFocus();
}

void TVLMemoInPlaceEditor::EndInteractions(plat::TObject* Sender) {
    if (OnEndInteractions)
        OnEndInteractions(Sender);
    else
        Remove();
}

void TVLMemoInPlaceEditor::MemoKeyDown(uint16_t& Key, plat::TShiftState Shift) {
    // The handler receives Key by reference, so it can replace the key or set it to 0 to keep
    // Escape from ending the edit.
    if (OnTextKeyDown) OnTextKeyDown(FMemo, Key, Shift);
    // Escape ends the edit; Enter stays with the memo as a new line.
    if (Key == plat::VK_ESCAPE) {
        Key = 0;
        EndInteractions(FMemo);
    }
}

void TVLMemoInPlaceEditor::TextKeyDown(uint16_t& Key, plat::TShiftState Shift) {
    if (OnTextKeyDown) OnTextKeyDown(FText, Key, Shift);
    // Enter keeps the text; Escape takes the last change back first.
    if (Key == plat::VK_RETURN) {
        Key = 0;
        EndInteractions(FText);
        if (FObjects.OnVectorialChanged) FObjects.OnVectorialChanged();
    } else if (Key == plat::VK_ESCAPE) {
        Key = 0;
        // The undo has to precede the end of the edit, since Remove copies whatever text the
        // control then holds into the object.
        FText->Undo();
        EndInteractions(FText);
    }
}

}  // namespace velbrin
