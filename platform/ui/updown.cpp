#include "platform/ui/updown.h"

#include <QToolButton>
#include <algorithm>

#include "platform/ui/qtinternal.h"

namespace plat {

TUpDown::TUpDown(TComponent* AOwner) : TWinControl(AOwner) {
    const auto make = [this](Qt::ArrowType Arrow, TUDBtnType Button) {
        auto* b = new QToolButton(BridgeOf(*this));
        b->setArrowType(Arrow);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        QObject::connect(b, &QToolButton::clicked, b, [this, Button] {
            if (OnClick) OnClick(this, Button);
        });
        b->show();
        return b;
    };
    FUp = make(Qt::UpArrow, btNext);
    FDown = make(Qt::DownArrow, btPrev);
    SetBounds(0, 0, 16, 21);
    Place();
}

TUpDown::~TUpDown() {
    delete FUp;
    delete FDown;
}

void TUpDown::SetRange(int32_t AMin, int32_t AMax) {
    FMin = std::min(AMin, AMax);
    FMax = std::max(AMin, AMax);
}

void TUpDown::SetEnabled(bool Value) {
    TWinControl::SetEnabled(Value);
    FUp->setEnabled(Value);
    FDown->setEnabled(Value);
}

void TUpDown::ClickButton(TUDBtnType Button) {
    QToolButton* b = Button == btNext ? FUp : FDown;
    if (b->isEnabled()) b->click();
}

void TUpDown::Place() {
    if (!FUp) return;
    const int32_t half = ClientHeight() / 2;
    FUp->setGeometry(0, 0, ClientWidth(), half);
    FDown->setGeometry(0, half, ClientWidth(), ClientHeight() - half);
}

void TUpDown::WndProc(TMessage& Message) {
    TWinControl::WndProc(Message);
    if (Message.Msg == WM_SIZE) Place();
}

}  // namespace plat
