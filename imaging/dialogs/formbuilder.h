// Makes the controls of the library's dialogs: each owned by the dialog, placed on its parent at
// a position with the height the dialogs give that kind of control, its caption registered for
// the dialog's relabelling when it is given a word. A page that is a list of like controls is a
// table of rows (TControlRow) made by Rows.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "imaging/core/vlwords.h"
#include "imaging/dialogs/dialogwords.h"
#include "platform/ui/buttons.h"
#include "platform/ui/checkbox.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/updown.h"

namespace velbrin {

// An up-down's range and the step of a press; a Step of 0 means no up-down.
struct TUpDownRange {
    int32_t Min = 0, Max = 0, Step = 0;
};

// One row of a page table: a control and the label naming it on its left, the label 2 pixels
// lower than the control so that their texts line up. A check box carries its caption itself;
// a colour swatch is 40 x 20 whatever Width says.
template <class TDialog>
struct TControlRow {
    using TField = std::variant<plat::TEdit * TDialog::*, plat::TComboBox * TDialog::*, plat::TCheckBox * TDialog::*,
                                plat::TPanel * TDialog::*>;
    TField Field;              // where the dialog keeps the control, which also tells its kind
    int32_t X, Y, Width;       // the control's
    const char* Caption;       // the label's text, or the check box's
    TMsgLanguageWords Word;    // the caption's word in the other languages
    const char* Suffix = ":";  // after the word
    int32_t LabelX = 8, LabelWidth = 110;
    std::vector<const char*> Items = {};  // a combo box's
    TUpDownRange UpDown = {};             // an edit's up-down
    plat::TUpDown* TDialog::*UpDownField = nullptr;
};

class TFormBuilder {
public:
    // Owner owns every control made; Words (not owned, may be null) takes the captions given a
    // word.
    explicit TFormBuilder(plat::TComponent* Owner, TDialogWords* Words = nullptr) : FOwner(Owner), FWords(Words) {}

    // Collects every up-down made (not owned; null: none kept).
    std::vector<plat::TUpDown*>* UpDowns = nullptr;
    // The label naming each control a row made (and its up-down), to hide with it (null: none).
    std::map<plat::TControl*, plat::TLabel*>* LabelOf = nullptr;

    plat::TLabel* Label(plat::TWinControl* Parent, int32_t X, int32_t Y, int32_t Width, const std::string& Text);
    plat::TEdit* Edit(plat::TWinControl* Parent, int32_t X, int32_t Y, int32_t Width);
    // A drop-down list: only its items can be chosen.
    plat::TComboBox* Combo(plat::TWinControl* Parent, int32_t X, int32_t Y, int32_t Width,
                           std::span<const char* const> Items = {});
    plat::TCheckBox* Check(plat::TWinControl* Parent, int32_t X, int32_t Y, int32_t Width, const std::string& Text);
    plat::TGroupBox* Group(plat::TWinControl* Parent, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                           const std::string& Text);
    // Clicking it sets Result on its form (mrNone: nothing).
    plat::TButton* Button(plat::TWinControl* Parent, int32_t X, int32_t Y, int32_t Width, const std::string& Text,
                          plat::TModalResult Result = plat::mrNone);
    plat::TTrackBar* Bar(plat::TWinControl* Parent, int32_t X, int32_t Y, int32_t Width, int32_t Min, int32_t Max,
                         int32_t Frequency);
    // A sunken 40 x 20 panel showing a colour.
    plat::TPanel* Swatch(plat::TWinControl* Parent, int32_t X, int32_t Y);
    // An up-down stepping Edit's number (it takes its place on the edit's right).
    plat::TUpDown* UpDown(plat::TEdit* Edit, int32_t Min, int32_t Max, int32_t Step = 1);

    // Control shows Word then Suffix in the dialog's language; answers Control.
    template <class TControlKind>
    TControlKind* Word(TControlKind* Control, TMsgLanguageWords Word, const std::string& Suffix = "") {
        if (FWords) FWords->Add(Control, Word, Suffix);
        return Control;
    }
    // Control shows " Word " (a group box's caption) in the dialog's language.
    template <class TControlKind>
    TControlKind* Framed(TControlKind* Control, TMsgLanguageWords Word) {
        if (FWords) FWords->Add(Control, Word, "", true);
        return Control;
    }

    // Makes the rows on Parent in their order, stores each control in Dialog's field, and gives
    // the edits and combo boxes OnChange and the check boxes OnClick (a swatch's click is the
    // caller's).
    template <class TDialog>
    void Rows(TDialog& Dialog, plat::TWinControl* Parent, std::span<const TControlRow<TDialog>> Table,
              const plat::TNotifyEvent& OnChange);

private:
    void Name(plat::TLabel* Label, plat::TControl* Control);

    plat::TComponent* FOwner;
    TDialogWords* FWords;
};

template <class TDialog>
void TFormBuilder::Rows(TDialog& Dialog, plat::TWinControl* Parent, std::span<const TControlRow<TDialog>> Table,
                        const plat::TNotifyEvent& OnChange) {
    using TCheckField = plat::TCheckBox* TDialog::*;
    for (const TControlRow<TDialog>& r : Table) {
        if (const auto* field = std::get_if<TCheckField>(&r.Field)) {
            plat::TCheckBox* check = Word(Check(Parent, r.X, r.Y, r.Width, r.Caption), r.Word, r.Suffix);
            check->OnClick = OnChange;
            Dialog.*(*field) = check;
            continue;
        }
        plat::TLabel* label = Word(Label(Parent, r.LabelX, r.Y + 2, r.LabelWidth, r.Caption), r.Word, r.Suffix);
        if (const auto* field = std::get_if<plat::TEdit * TDialog::*>(&r.Field)) {
            plat::TEdit* edit = Edit(Parent, r.X, r.Y, r.Width);
            edit->OnChange = OnChange;
            Dialog.*(*field) = edit;
            Name(label, edit);
            if (r.UpDown.Step > 0) {
                plat::TUpDown* updown = UpDown(edit, r.UpDown.Min, r.UpDown.Max, r.UpDown.Step);
                if (r.UpDownField) Dialog.*r.UpDownField = updown;
                Name(label, updown);
            }
        } else if (const auto* field = std::get_if<plat::TComboBox * TDialog::*>(&r.Field)) {
            plat::TComboBox* combo = Combo(Parent, r.X, r.Y, r.Width, r.Items);
            combo->OnChange = OnChange;
            Dialog.*(*field) = combo;
            Name(label, combo);
        } else if (const auto* field = std::get_if<plat::TPanel * TDialog::*>(&r.Field)) {
            plat::TPanel* swatch = Swatch(Parent, r.X, r.Y);
            Dialog.*(*field) = swatch;
            Name(label, swatch);
        }
    }
}

}  // namespace velbrin
