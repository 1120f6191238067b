// A soft drop shadow: its blur radius and how far it lies right and down. Vector objects and the
// multi-image view's cells both carry one.
#pragma once

#include <cstdint>

namespace velbrin {

struct TVLVSoftShadow {
    bool Enabled = false;
    double Radius = 3.0;
    int32_t OffsetX = 0;
    int32_t OffsetY = 0;
    bool operator==(const TVLVSoftShadow&) const = default;
};

}  // namespace velbrin
