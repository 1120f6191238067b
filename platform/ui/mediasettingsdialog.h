// The dialog that shows the settings of a part of a media graph (a capture device, a converter, a
// compressor or one of their pins): one row per setting, generated from the part's list, each
// change applied to the part as it is made.
#pragma once

#include <string>

#include "platform/devices/mediasettings.h"

namespace plat {

// Shows the dialog modally (titled Caption, or after the part when Caption is empty). OK keeps
// the changes; Cancel puts back the values the part had when the dialog opened. True once shown;
// false without an application object.
bool ExecuteMediaSettingsDialog(TMediaSettings& Settings, const std::string& Caption);
// Makes this the dialog of every media graph part.
void InstallMediaSettingsDialog();

}  // namespace plat
