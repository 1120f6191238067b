// Icon files as a whole.
#pragma once

#include <cstdint>
#include <string>

namespace velbrin {

// The number of images of an icon file (its directory's count, not checked); 0 when the file
// cannot be opened or read.
int32_t EnumICOIm(const std::string& FileName);

}  // namespace velbrin
