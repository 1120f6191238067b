// Resolution of the screen in dots per inch, as the view module keeps it for the rest of the
// library: screen captures take it as their resolution, and annotation marks convert font heights
// between points and screen pixels with it.
#pragma once

#include <cstdint>

namespace velbrin {

// Horizontal and vertical screen resolution. A program with a display sets them at start-up from
// the screen; without one they keep the common logical resolution of 96.
extern int32_t gSystemDPIX;
extern int32_t gSystemDPIY;

}  // namespace velbrin
