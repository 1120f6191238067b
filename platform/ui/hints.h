// The hint of a windowed control: the short help the toolkit shows while the mouse rests on it
// (over any part of it that has no hint of its own). A hint shows in lines no wider than the
// screen allows, broken at spaces (and inside a word longer than a line).
#pragma once

#include <string>

#include "platform/rtl/types.h"
#include "platform/ui/controls.h"

namespace plat {

void SetControlHint(TWinControl& Control, const std::string& Hint);
std::string ControlHint(TWinControl& Control);

// Shows the control's hint as the mouse resting at At (client coordinates) shows it.
void ShowControlHint(TWinControl& Control, TPoint At);
// Where the hint shown now lies on the screen; an empty rectangle while none shows.
TRect ShownHintBounds();
// Hides the hint shown now.
void HideHint();

}  // namespace plat
