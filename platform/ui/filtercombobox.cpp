/*
 * Wraps a toolkit combo box that fills the control. The parsed entries and the combo's items are
 * filled together in the same order, so the combo's current index also picks the mask.
 */
#include "platform/ui/filtercombobox.h"

#include <QComboBox>

#include "platform/ui/qtinternal.h"
#include "platform/ui/stdctrlsqt.h"

namespace plat {

QComboBox* ComboOf(TFilterComboBox& Combo) { return Combo.FCombo; }

TFilterComboBox::TFilterComboBox(TComponent* AOwner) : TWinControl(AOwner) {
    SetTabStop(true);
    FCombo = new QComboBox(BridgeOf(*this));
    FCombo->setEditable(false);
    BridgeOf(*this)->setFocusProxy(FCombo);  // one Tab stop, which shows the focus
    // The activated signal comes from the user's choice only, so SetFilter and SetItemIndex do not
    // run OnChange.
    QObject::connect(FCombo, &QComboBox::activated, FCombo, [this](int) {
        if (OnChange) OnChange(this);
    });
    FCombo->setGeometry(0, 0, ClientWidth(), ClientHeight());
    FCombo->show();
}

// Deleted while its parent widget still exists; a deleted child leaves its parent, so it is not
// freed twice.
TFilterComboBox::~TFilterComboBox() { delete FCombo; }

void TFilterComboBox::WndProc(TMessage& Message) {
    TWinControl::WndProc(Message);
    if (Message.Msg == WM_SIZE && FCombo) FCombo->setGeometry(0, 0, ClientWidth(), ClientHeight());
}

void TFilterComboBox::SetFilter(const std::string& Filter) {
    FFilter = Filter;
    FEntries = ParseFilter(Filter);
    FCombo->clear();
    for (const TFilterEntry& e : FEntries) FCombo->addItem(QString::fromStdString(e.Description));
    FCombo->setCurrentIndex(FEntries.empty() ? -1 : 0);
}

int32_t TFilterComboBox::ItemIndex() const { return FCombo->currentIndex(); }

void TFilterComboBox::SetItemIndex(int32_t Index) {
    // An index of -1 clears the choice, and Mask then falls back to "*.*".
    FCombo->setCurrentIndex(Index >= 0 && Index < Count() ? Index : -1);
}

std::string TFilterComboBox::Mask() const {
    const int i = FCombo->currentIndex();
    if (i < 0 || i >= Count()) return "*.*";
    return FEntries[static_cast<size_t>(i)].Mask;
}

}  // namespace plat
