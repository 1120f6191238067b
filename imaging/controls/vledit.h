// TVLEdit: the borderless single-line edit the vector view places over a text object while it is
// edited in place. It keeps Tab to itself (no character, no move of the focus) and claims the
// navigation keys (page up and down, end, home and the arrows), so that a form around the view
// never takes them from it.
#pragma once

#include <cstdint>

#include "platform/ui/stdctrls.h"

namespace velbrin {

class TVLEdit : public plat::TEdit {
public:
    explicit TVLEdit(plat::TComponent* AOwner);

    void KeyDown(uint16_t& Key, plat::TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void WndProc(plat::TMessage& Message) override;
};

}  // namespace velbrin
