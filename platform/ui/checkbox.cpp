/*
 * Wraps a Qt check box that fills the control's client area and holds the ticked state itself. A
 * click by the user or through Click reaches TControl::Click by the box's clicked signal, after
 * the box has toggled.
 */
#include "platform/ui/checkbox.h"

#include <QCheckBox>

#include "platform/ui/qtinternal.h"

namespace plat {

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner) {
    SetTabStop(true);
    FBox = new QCheckBox(BridgeOf(*this));
    BridgeOf(*this)->setFocusProxy(FBox);  // one Tab stop, which shows the focus
    QObject::connect(FBox, &QCheckBox::clicked, FBox, [this] { TControl::Click(); });
    FBox->setGeometry(0, 0, ClientWidth(), ClientHeight());
    FBox->show();
}

TCheckBox::~TCheckBox() { delete FBox; }

void TCheckBox::WndProc(TMessage& Message) {
    TWinControl::WndProc(Message);
    if (Message.Msg == WM_SIZE && FBox) FBox->setGeometry(0, 0, ClientWidth(), ClientHeight());
}

bool TCheckBox::Checked() const { return FBox->isChecked(); }

void TCheckBox::SetChecked(bool Value) {
    const QSignalBlocker quiet(FBox);
    FBox->setChecked(Value);
}

void TCheckBox::SetCaption(const std::string& Value) {
    TWinControl::SetCaption(Value);
    FBox->setText(QString::fromStdString(Value));
}

void TCheckBox::SetEnabled(bool Value) {
    TWinControl::SetEnabled(Value);
    FBox->setEnabled(Value);
}

// Goes through the box so that the tick changes before OnClick runs; TControl::Click alone would
// leave it as it was.
void TCheckBox::Click() {
    if (FBox->isEnabled()) FBox->click();
}

}  // namespace plat
