/*
 * Lets the user pick the delimiter through two radio items and an OK button. Going from hidden to
 * shown copies CellDelim into the group, and clicking OK copies the group's index back. CellDelim
 * is therefore the item's position, 0 for the comma and 1 for the semicolon, so reordering the
 * items would change its meaning.
 */
#include "app/optionsform.h"

#include <algorithm>

#include "app/mainform.h"
#include "platform/ui/buttons.h"
#include "platform/ui/radiogroup.h"
#include "platform/ui/screen.h"

namespace quillmark {

TFormOptions* FormOptions = nullptr;

TFormOptions::TFormOptions(plat::TComponent* AOwner) : plat::TForm(AOwner) {
    SetName("FormOptions");
    SetCaption("Options");
    SetBorderStyle(plat::bsDialog);
    SetFontHeight(-11);
    const int32_t w = 271, h = 135;
    SetBounds(std::max(0, (plat::Screen().Width() - w) / 2), std::max(0, (plat::Screen().Height() - h) / 2), w, h);

    RadioGroupDelim = new plat::TRadioGroup(this);
    RadioGroupDelim->SetName("RadioGroupDelim");
    RadioGroupDelim->SetParent(this);
    RadioGroupDelim->SetCaption("Delimiter ");
    RadioGroupDelim->SetBounds(4, 6, 263, 85);
    RadioGroupDelim->AddItem(",  (comma)  [Microsoft Excel 2000]");
    RadioGroupDelim->AddItem(";  (semicolon)  [Microsoft Excel 2002]");
    RadioGroupDelim->SetItemIndex(0);

    BitBtn1 = new plat::TBitBtn(this);
    BitBtn1->SetName("BitBtn1");
    BitBtn1->SetParent(this);
    BitBtn1->SetKind(plat::bkOK);
    BitBtn1->SetModalResult(plat::mrOk);
    BitBtn1->SetBounds(96, 100, 80, 25);
    BitBtn1->OnClick = [this](plat::TObject* S) { BitBtn1Click(S); };
}

TFormOptions::~TFormOptions() {
    // Leaves the global alone if it points to another instance.
    if (FormOptions == this) FormOptions = nullptr;
    BitBtn1->OnClick = nullptr;
}

void TFormOptions::SetVisible(bool Value) {
    // Loads the group before the base class shows the form, which discards a choice left from an
    // earlier showing without OK.
    if (Value && !Visible()) FormShow(this);
    plat::TForm::SetVisible(Value);
}

void TFormOptions::FormShow(plat::TObject*) { RadioGroupDelim->SetItemIndex(CellDelim == 1 ? 1 : 0); }

void TFormOptions::BitBtn1Click(plat::TObject*) { CellDelim = RadioGroupDelim->ItemIndex(); }

}  // namespace quillmark
