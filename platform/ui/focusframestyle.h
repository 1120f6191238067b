// The look of the keyboard focus: the desktop's style draws it faintly (a pale tint on buttons,
// a light frame round a radio button's text), hard to follow from the keyboard. The program's
// style draws it as a solid frame in the selection colour instead.
#pragma once

#include <string>

#include "platform/gdi/colors.h"
#include "platform/rtl/types.h"

namespace plat {

class TBitmap;
class TWinControl;

// Makes the application's style draw clear focus frames (the rest of its look unchanged).
void InstallClearFocusFrames();

// The colour of the focus frames: the desktop's highlight colour.
TColor FocusFrameColor();

// The windowed control that holds the keyboard focus (its own window or a part of it), nullptr
// when no control of the program has it.
TWinControl* FocusedControl();

// The part of a control that holds the keyboard focus, for tools and tests that follow the Tab
// key through composite controls (a file browser's field, list and buttons): its name (the
// part's own, else its kind), whether it is shown on screen and enabled, and where it lies in its
// window's client coordinates. Empty Name when nothing of the program has the focus.
struct TFocusPart {
    std::string Name;
    bool Showing = false;
    bool Enabled = false;
    TRect Bounds{};
};
TFocusPart FocusedPart();

// The control's pixels as the screen shows them, its parts and children included (24-bit,
// the control's size).
void GrabControl(TWinControl& Control, TBitmap& Bitmap);

}  // namespace plat
