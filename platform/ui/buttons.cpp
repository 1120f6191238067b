#include "platform/ui/buttons.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "platform/ui/buttonsqt.h"
#include "platform/ui/forms.h"
#include "platform/ui/qtinternal.h"

namespace plat {

QPushButton* PushButtonOf(TButton& Button) { return Button.FButton; }
QLabel* LabelOf(TLabel& Label) { return Label.FLabel; }

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {
    SetTabStop(true);
    FButton = new QPushButton(BridgeOf(*this));
    QObject::connect(FButton, &QPushButton::clicked, FButton, [this] {
        if (FModalResult != mrNone)
            if (TForm* form = GetParentForm(this)) form->SetModalResult(FModalResult);
        TControl::Click();
    });
    FButton->setGeometry(0, 0, ClientWidth(), ClientHeight());
    FButton->show();
}

TButton::~TButton() { delete FButton; }

void TButton::WndProc(TMessage& Message) {
    TWinControl::WndProc(Message);
    if (Message.Msg == WM_SIZE && FButton) FButton->setGeometry(0, 0, ClientWidth(), ClientHeight());
}

void TButton::SetCaption(const std::string& Value) {
    TWinControl::SetCaption(Value);
    FButton->setText(QString::fromStdString(Value));
}

void TButton::SetEnabled(bool Value) {
    TWinControl::SetEnabled(Value);
    FButton->setEnabled(Value);
}

void TButton::SetDefault(bool Value) {
    FButton->setDefault(Value);
    FButton->setAutoDefault(Value);
}

bool TButton::Default() const { return FButton->isDefault(); }

// The program's click: the same as the user's press (nothing for a disabled button).
void TButton::Click() {
    if (FButton->isEnabled()) FButton->click();
}

TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner) {}

void TBitBtn::SetKind(TBitBtnKind Value) {
    FKind = Value;
    if (Value == bkOK) {
        FButton->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogOkButton));
        if (Caption().empty()) SetCaption("OK");
        SetDefault(true);
        FModalResult = mrOk;   // ends a modal form
    } else {
        FButton->setIcon(QIcon());
    }
}

TLabel::TLabel(TComponent* AOwner) : TWinControl(AOwner) {
    FLabel = new QLabel(BridgeOf(*this));
    // The text takes no mouse input: presses reach the control's window, whose click is OnClick.
    FLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    FLabel->setGeometry(0, 0, ClientWidth(), ClientHeight());
    FLabel->show();
}

TLabel::~TLabel() { delete FLabel; }

void TLabel::WndProc(TMessage& Message) {
    TWinControl::WndProc(Message);
    if (Message.Msg == WM_SIZE && FLabel) FLabel->setGeometry(0, 0, ClientWidth(), ClientHeight());
}

void TLabel::SetCaption(const std::string& Value) {
    TWinControl::SetCaption(Value);
    FLabel->setText(QString::fromStdString(Value));
}

void TLabel::SetBold(bool Value) {
    QFont f = FLabel->font();
    f.setBold(Value);
    FLabel->setFont(f);
}

void TLabel::SetUnderline(bool Value) {
    QFont f = FLabel->font();
    f.setUnderline(Value);
    FLabel->setFont(f);
}

void TLabel::SetFontColor(TColor Value) {
    QPalette p = FLabel->palette();
    const uint32_t rgb = ColorToRGB(Value);   // system colours too
    p.setColor(QPalette::WindowText, QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)));
    FLabel->setPalette(p);
}

}  // namespace plat
