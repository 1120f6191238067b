// The reason a refusal reports when an exception ended the work.
#pragma once

#include <string>

namespace velbrin {

// The text of the exception being handled, as a short English reason: the exception's own text
// (platform exceptions included), "not enough memory" for a failed allocation, a generic text for
// anything else. Call it only inside a catch block.
std::string VLExceptionReason();

}  // namespace velbrin
