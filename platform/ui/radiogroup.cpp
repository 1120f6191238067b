/*
 * Shows a Qt group box with radio buttons inside the control's own widget and passes the user's
 * clicks on to OnClick. An item's index is at once its place in Radios, its id in the button group
 * and its position in the layout, so AddItem appends to all three and ClearItems empties them
 * together. The button group holds the checked state; ItemIndex and SetItemIndex keep no copy of
 * it.
 */
#include "platform/ui/radiogroup.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/ui/qtinternal.h"
#include "platform/ui/stdctrlsqt.h"

namespace plat {

struct TRadioGroup::TQt {
    QGroupBox* Box = nullptr;
    QVBoxLayout* Layout = nullptr;
    QButtonGroup* Buttons = nullptr;
    std::vector<QRadioButton*> Radios;
};

struct TRadioGroupAccess {
    static TRadioGroup::TQt& Of(TRadioGroup& G) { return *G.FQt; }
};

QGroupBox* GroupBoxOf(TRadioGroup& Group) { return TRadioGroupAccess::Of(Group).Box; }

QRadioButton* RadioButtonOf(TRadioGroup& Group, int Index) {
    auto& radios = TRadioGroupAccess::Of(Group).Radios;
    return Index >= 0 && Index < static_cast<int>(radios.size()) ? radios[static_cast<size_t>(Index)] : nullptr;
}

TRadioGroup::TRadioGroup(TComponent* AOwner) : TWinControl(AOwner), FQt(std::make_unique<TQt>()) {
    FQt->Box = new QGroupBox(BridgeOf(*this));
    FQt->Layout = new QVBoxLayout(FQt->Box);
    FQt->Buttons = new QButtonGroup(FQt->Box);
    FQt->Buttons->setExclusive(true);
    // A click sends idClicked, setChecked does not, so SetItemIndex changes the choice without
    // running OnClick.
    QObject::connect(FQt->Buttons, &QButtonGroup::idClicked, FQt->Box, [this](int) {
        if (OnClick) OnClick(this);
    });
    FQt->Box->setGeometry(0, 0, ClientWidth(), ClientHeight());
    FQt->Box->show();
}

// The box is the Qt parent of the layout, the button group and the radio buttons, so deleting it
// frees them too.
TRadioGroup::~TRadioGroup() { delete FQt->Box; }

void TRadioGroup::WndProc(TMessage& Message) {
    TWinControl::WndProc(Message);
    if (Message.Msg == WM_SIZE && FQt && FQt->Box) FQt->Box->setGeometry(0, 0, ClientWidth(), ClientHeight());
}

void TRadioGroup::SetCaption(const std::string& Value) {
    TWinControl::SetCaption(Value);
    FQt->Box->setTitle(QString::fromStdString(Value));
}

int32_t TRadioGroup::AddItem(const std::string& Text) {
    auto* radio = new QRadioButton(QString::fromStdString(Text), FQt->Box);
    // The count before the append is the new id: the first item gets 0, the third 2. Qt would
    // number a button added without an id from -2 downwards, which could not serve as an index.
    const int id = static_cast<int>(FQt->Radios.size());
    FQt->Buttons->addButton(radio, id);
    FQt->Layout->addWidget(radio);
    FQt->Radios.push_back(radio);
    return id;
}

void TRadioGroup::ClearItems() {
    for (QRadioButton* r : FQt->Radios) {
        FQt->Buttons->removeButton(r);
        delete r;
    }
    // With the list empty, the next AddItem starts again at id 0.
    FQt->Radios.clear();
}

int32_t TRadioGroup::Count() const { return static_cast<int32_t>(FQt->Radios.size()); }

std::string TRadioGroup::Items(int32_t Index) const {
    if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FQt->Radios[static_cast<size_t>(Index)]->text().toStdString();
}

// checkedId is -1 when no button is checked, which is also this class's value for no choice.
int32_t TRadioGroup::ItemIndex() const { return FQt->Buttons->checkedId(); }

void TRadioGroup::SetItemIndex(int32_t Index) {
    if (Index >= 0 && Index < Count()) {
        FQt->Radios[static_cast<size_t>(Index)]->setChecked(true);
        return;
    }
    // An exclusive group never unchecks its last button: lift the rule for the moment.
    FQt->Buttons->setExclusive(false);
    for (QRadioButton* r : FQt->Radios) r->setChecked(false);
    FQt->Buttons->setExclusive(true);
}

}  // namespace plat
