// An up-down: a pair of small arrow buttons, one above the other, that step a value kept
// elsewhere (usually the text of an edit beside it). Each press raises OnClick with the arrow.
//
// With an associate edit the up-down keeps the edit's whole number itself: a press steps it by
// Increment within the range (the edit's OnChange runs), the Up and Down keys in the edit press
// the arrows, and the edit takes only numbers of the range (see TEdit::SetNumberRange).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/ui/controls.h"

class QToolButton;

namespace plat {

class TEdit;

enum TUDBtnType : uint8_t { btNext, btPrev };  // the up arrow, the down arrow
using TUDClickEvent = std::function<void(TObject* Sender, TUDBtnType Button)>;

class TUpDown : public TWinControl {
public:
    explicit TUpDown(TComponent* AOwner);
    ~TUpDown() override;
    // The range the control is set up with (the owner of the value keeps to it or not).
    int32_t Min() const { return FMin; }
    int32_t Max() const { return FMax; }
    void SetRange(int32_t AMin, int32_t AMax);
    // The step of a press on an associate's value (1 at the start; below 1 counts as 1).
    int32_t Increment() const { return FIncrement; }
    void SetIncrement(int32_t Value) { FIncrement = Value < 1 ? 1 : Value; }
    // The edit whose number the up-down steps, nullptr for none. The up-down moves to the edit's
    // right side, on the edit's parent, as high as the edit.
    TEdit* Associate() const { return FAssociate; }
    void SetAssociate(TEdit* Value);
    void SetEnabled(bool Value) override;
    // As the user's press of an arrow.
    void ClickButton(TUDBtnType Button);
    TUDClickEvent OnClick;
    void WndProc(TMessage& Message) override;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void Place();
    void Step(TUDBtnType Button);
    QToolButton* FUp = nullptr;
    QToolButton* FDown = nullptr;
    int32_t FMin = 0, FMax = 100;
    int32_t FIncrement = 1;
    TEdit* FAssociate = nullptr;
};

}  // namespace plat
