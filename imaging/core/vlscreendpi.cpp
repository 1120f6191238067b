/*
 * Defines both resolution values once, for code throughout the program to share.
 */
#include "imaging/core/vlscreendpi.h"

namespace velbrin {

int32_t gSystemDPIX = 96;
int32_t gSystemDPIY = 96;

}  // namespace velbrin
