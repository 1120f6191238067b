// libgphoto2, as the camera devices call it: bound at its first use, not linked
// at the program's start (a program that never uses it never maps it nor its dependencies).
#pragma once

#include <string>

namespace plat {

// Loads the library and finds every function the program calls of it, the first time; false with
// the reason when it is not installed or too old. Any call of one of its functions binds it too,
// and raises EInvalidOperation with the same reason when it cannot.
bool Gphoto2Bind(std::string* Error = nullptr);

}  // namespace plat
