// An up-down: a pair of small arrow buttons, one above the other, that step a value kept
// elsewhere (usually the text of an edit beside it). Each press raises OnClick with the arrow.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/ui/controls.h"

class QToolButton;

namespace plat {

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
    void SetEnabled(bool Value) override;
    // As the user's press of an arrow.
    void ClickButton(TUDBtnType Button);
    TUDClickEvent OnClick;
    void WndProc(TMessage& Message) override;

private:
    void Place();
    QToolButton* FUp = nullptr;
    QToolButton* FDown = nullptr;
    int32_t FMin = 0, FMax = 100;
};

}  // namespace plat
