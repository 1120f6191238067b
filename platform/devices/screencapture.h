// Pictures of the X display: the whole screen, the active window with its frame, or the active
// window's client area (the active window is the one the window manager names in the root
// window's _NET_ACTIVE_WINDOW property).
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/bitmap.h"
#include "platform/rtl/types.h"

namespace plat {

enum class TCaptureArea : uint8_t { Screen, ActiveWindow, ActiveWindowClient };

struct TScreenCapture {
    TPoint Cursor;  // the pointer, from the capture's top-left corner
};

// Captures Area of the display named by DISPLAY into Image (24 bits per pixel); parts of a window
// outside the screen are cut off. False, with Why saying what was missing (no display, no active
// window, a window that went away) and Image untouched, when nothing could be captured.
bool CaptureScreen(TCaptureArea Area, TBitmap& Image, TScreenCapture& Info, std::string& Why);

}  // namespace plat
