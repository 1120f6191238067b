// Style values of windowed controls: which scroll bars a control offers and its border.
#pragma once

#include <cstdint>

namespace plat {

enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TBorderStyle : uint8_t { bsNone, bsSingle };

// Arrows argument of EnableScrollBar-style calls.
constexpr uint32_t ESB_ENABLE_BOTH = 0, ESB_DISABLE_BOTH = 3;

}  // namespace plat
