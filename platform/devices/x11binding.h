// Xlib, as the screen capture calls it: bound at its first use, not linked at the program's start (a program that never
// captures the screen never maps it). The headers' macros that read the display and image records (DefaultScreen,
// XGetPixel, XDestroyImage and the like) need no binding.
#pragma once

#include <string>

namespace plat {

// Loads the library and finds every function the program calls of it, the first time; false with
// the reason when it is not installed or too old. Any call of one of its functions binds it too,
// and raises EInvalidOperation with the same reason when it cannot.
bool XlibBind(std::string* Error = nullptr);

}  // namespace plat
