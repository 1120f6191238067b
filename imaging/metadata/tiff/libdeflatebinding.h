// libdeflate, as the TIFF reader calls it for Deflate strips: bound at its first use, not linked at
// the program's start (a program that never reads such a strip never maps it).
#pragma once

#include <string>

namespace velbrin {

// Loads the library and finds every function the program calls of it, the first time; false with
// the reason when it is not installed or too old. Any call of one of its functions binds it too,
// and raises plat::EInvalidOperation with the same reason when it cannot.
bool LibDeflateBind(std::string* Error = nullptr);

}  // namespace velbrin
