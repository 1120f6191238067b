// A check box: a caption beside a box the user ticks or clears. OnClick runs when the user
// changes it; setting Checked from the program raises nothing.
#pragma once

#include <string>

#include "platform/ui/controls.h"

class QCheckBox;

namespace plat {

class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* AOwner);
    ~TCheckBox() override;
    bool Checked() const;
    void SetChecked(bool Value);
    void SetCaption(const std::string& Value) override;
    void SetEnabled(bool Value) override;
    // The user's click: toggles the box and runs OnClick (nothing while disabled).
    void Click() override;
    void WndProc(TMessage& Message) override;

private:
    QCheckBox* FBox = nullptr;
};

}  // namespace plat
