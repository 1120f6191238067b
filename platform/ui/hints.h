// The hint of a windowed control: the short help the toolkit shows while the mouse rests on it
// (over any part of it that has no hint of its own).
#pragma once

#include <string>

#include "platform/ui/controls.h"

namespace plat {

void SetControlHint(TWinControl& Control, const std::string& Hint);
std::string ControlHint(TWinControl& Control);

}  // namespace plat
