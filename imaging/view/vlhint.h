// A hint window: a pale yellow box with one line of text and a raised edge, sized to its text.
// The platform has no free-floating pop-ups besides forms, so the hint is shown inside the
// control it is given as parent, and it hands the mouse on to that control, which lies below it.
#pragma once

#include <string>

#include "platform/gdi/graphics.h"
#include "platform/ui/controls.h"

namespace velbrin {

class TVLHint : public plat::TCustomControl {
public:
    // Hidden; pale yellow (255, 255, 224) with black text on a clear brush.
    explicit TVLHint(plat::TComponent* AOwner);

    const plat::TFont& Font() const { return FFont; }
    // Copies Font and repaints; nothing for nullptr.
    void SetFont(const plat::TFont* Font);
    const std::string& Text() const { return FText; }
    // Stores Text and sizes the hint to it: text width + 4 by text height + 4.
    void SetText(const std::string& Text);

    // The raised edge around the control, then the text at (1, 1).
    void Paint() override;
    // Mouse input belongs to the control below: it goes to the parent, in the parent's client
    // coordinates.
    void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseMove(plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;

private:
    plat::TFont FFont;
    std::string FText;
};

}  // namespace velbrin
