/*
 * Each method creates one control owned by FOwner, puts it on its parent and sets its bounds,
 * taking the height from the constants here where the caller gives none. The texts passed in are
 * what the controls show until TDialogWords relabels them. Rows, in the header, combines these
 * methods to make a page from a table, and uses Name to remember which label belongs to which
 * control.
 */
#include "imaging/dialogs/formbuilder.h"

namespace velbrin {

using namespace plat;

namespace {

// The heights the dialogs give each kind of control.
constexpr int32_t kLabelHeight = 16, kEditHeight = 21, kCheckHeight = 20, kButtonHeight = 25, kBarHeight = 26;

}  // namespace

TLabel* TFormBuilder::Label(TWinControl* Parent, int32_t X, int32_t Y, int32_t Width, const std::string& Text) {
    auto* l = new TLabel(FOwner);
    l->SetParent(Parent);
    l->SetBounds(X, Y, Width, kLabelHeight);
    l->SetCaption(Text);
    return l;
}

TEdit* TFormBuilder::Edit(TWinControl* Parent, int32_t X, int32_t Y, int32_t Width) {
    auto* e = new TEdit(FOwner);
    e->SetParent(Parent);
    e->SetBounds(X, Y, Width, kEditHeight);
    return e;
}

TComboBox* TFormBuilder::Combo(TWinControl* Parent, int32_t X, int32_t Y, int32_t Width,
                               std::span<const char* const> Items) {
    auto* c = new TComboBox(FOwner);
    c->SetParent(Parent);
    // With this style the text cannot be typed, so the selection is an item index, or -1 for none.
    c->SetStyle(csDropDownList);
    c->SetBounds(X, Y, Width, kEditHeight);
    for (const char* item : Items) c->AddItem(item);
    return c;
}

TCheckBox* TFormBuilder::Check(TWinControl* Parent, int32_t X, int32_t Y, int32_t Width, const std::string& Text) {
    auto* c = new TCheckBox(FOwner);
    c->SetParent(Parent);
    c->SetBounds(X, Y, Width, kCheckHeight);
    c->SetCaption(Text);
    return c;
}

TGroupBox* TFormBuilder::Group(TWinControl* Parent, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                               const std::string& Text) {
    auto* g = new TGroupBox(FOwner);
    g->SetParent(Parent);
    g->SetBounds(X, Y, Width, Height);
    g->SetCaption(Text);
    return g;
}

TButton* TFormBuilder::Button(TWinControl* Parent, int32_t X, int32_t Y, int32_t Width, const std::string& Text,
                              TModalResult Result) {
    auto* b = new TButton(FOwner);
    b->SetParent(Parent);
    b->SetBounds(X, Y, Width, kButtonHeight);
    b->SetCaption(Text);
    // The modal result comes on top of an OnClick handler the caller may add: the button can do
    // both.
    b->SetModalResult(Result);
    return b;
}

TTrackBar* TFormBuilder::Bar(TWinControl* Parent, int32_t X, int32_t Y, int32_t Width, int32_t Min, int32_t Max,
                             int32_t Frequency) {
    auto* b = new TTrackBar(FOwner);
    b->SetParent(Parent);
    b->SetBounds(X, Y, Width, kBarHeight);
    b->SetRange(Min, Max);
    b->SetFrequency(Frequency);
    return b;
}

TPanel* TFormBuilder::Swatch(TWinControl* Parent, int32_t X, int32_t Y) {
    auto* p = new TPanel(FOwner);
    p->SetParent(Parent);
    p->SetBounds(X, Y, 40, 20);
    p->SetBevelOuter(bvLowered);
    return p;
}

// No parent or bounds are set here: associating the up-down with Edit is what places it.
TUpDown* TFormBuilder::UpDown(TEdit* Edit, int32_t Min, int32_t Max, int32_t Step) {
    auto* u = new TUpDown(FOwner);
    u->SetRange(Min, Max);
    u->SetIncrement(Step);
    u->SetAssociate(Edit);
    if (UpDowns) UpDowns->push_back(u);
    return u;
}

void TFormBuilder::Name(TLabel* Label, TControl* Control) {
    // Keyed by control, so an edit and its up-down can both point to the same label. Naming a
    // control again replaces its label.
    if (LabelOf) (*LabelOf)[Control] = Label;
}

}  // namespace velbrin
