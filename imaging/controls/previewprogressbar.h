// A thin bar filled from the left, 0 to 100 percent, as a load or a preview goes on.
#pragma once

#include <cstdint>

#include "platform/ui/controls.h"

namespace velbrin {

class TPreviewProgressBar : public plat::TCustomControl {
public:
    using plat::TCustomControl::TCustomControl;
    void SetPosition(int32_t Value);  // clamped to 0..100
    int32_t Position() const { return FPosition; }
    void Paint() override;

private:
    int32_t FPosition = 0;
};

}  // namespace velbrin
