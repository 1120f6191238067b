/*
 * Two Qt arrow buttons step the whole number held in an associated edit. A click, whether from the
 * mouse, auto-repeat or an arrow key in the edit, runs Step first and OnClick second, so the
 * handler reads the number already stepped. The edit is not owned: the free notification drops the
 * pointer when it goes away, and the destructor detaches from an edit that outlives the control.
 */
#include "platform/ui/updown.h"

#include <QToolButton>
#include <algorithm>

#include "platform/rtl/sysutils.h"
#include "platform/ui/qtinternal.h"
#include "platform/ui/stdctrls.h"

namespace plat {

TUpDown::TUpDown(TComponent* AOwner) : TWinControl(AOwner) {
    const auto make = [this](Qt::ArrowType Arrow, TUDBtnType Button) {
        auto* b = new QToolButton(BridgeOf(*this));
        b->setArrowType(Arrow);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        QObject::connect(b, &QToolButton::clicked, b, [this, Button] {
            Step(Button);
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
    // The edit's OnKeyDown captures this, so it must be cleared before the object is gone.
    SetAssociate(nullptr);
    delete FUp;
    delete FDown;
}

void TUpDown::SetRange(int32_t AMin, int32_t AMax) {
    // Reversed bounds are swapped: (10, 0) becomes 0 to 10. The clamp in Step needs FMin <= FMax.
    FMin = std::min(AMin, AMax);
    FMax = std::max(AMin, AMax);
    if (FAssociate) FAssociate->SetNumberRange(FMin, FMax);
}

void TUpDown::SetAssociate(TEdit* Value) {
    if (FAssociate == Value) return;
    if (FAssociate) {
        // While associated, the edit's OnKeyDown belongs to the up-down; a handler set there
        // before is replaced.
        FAssociate->OnKeyDown = nullptr;
        FAssociate->RemoveFreeNotification(this);
    }
    FAssociate = Value;
    if (!FAssociate) return;
    FAssociate->FreeNotification(this);
    FAssociate->SetNumberRange(FMin, FMax);
    // The arrow keys in the edit press the arrows, as a spin box's do.
    FAssociate->OnKeyDown = [this](TObject*, uint16_t& Key, TShiftState Shift) {
        if (!Shift.Empty() || (Key != VK_UP && Key != VK_DOWN)) return;
        ClickButton(Key == VK_UP ? btNext : btPrev);
        Key = 0;
    };
    SetParent(FAssociate->Parent());
    SetBounds(FAssociate->Left() + FAssociate->Width(), FAssociate->Top(), Width(), FAssociate->Height());
}

void TUpDown::Notification(TComponent* AComponent, TOperation Operation) {
    TWinControl::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FAssociate) FAssociate = nullptr;
}

// The associate's number one step on, kept in the range; a text that holds no number starts
// from the end of the range the arrow leaves.
void TUpDown::Step(TUDBtnType Button) {
    if (!FAssociate) return;
    const int64_t start = Button == btNext ? FMin : FMax;
    const int64_t now = StrToIntDef(Trim(FAssociate->Text()), static_cast<int32_t>(start));
    // With range 0 to 100 and increment 5, Up on 98 gives 103, clamped to 100; Up on an empty text
    // gives 5, Down gives 95. The 64-bit sum cannot overflow near the int32_t limits.
    const int64_t next = std::clamp<int64_t>(now + (Button == btNext ? FIncrement : -int64_t{FIncrement}), FMin, FMax);
    const std::string text = std::to_string(next);
    if (text != FAssociate->Text()) FAssociate->SetText(text);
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
    // An odd height leaves the spare pixel to the lower button: 21 splits into 10 and 11.
    const int32_t half = ClientHeight() / 2;
    FUp->setGeometry(0, 0, ClientWidth(), half);
    FDown->setGeometry(0, half, ClientWidth(), ClientHeight() - half);
}

void TUpDown::WndProc(TMessage& Message) {
    TWinControl::WndProc(Message);
    if (Message.Msg == WM_SIZE) Place();
}

}  // namespace plat
