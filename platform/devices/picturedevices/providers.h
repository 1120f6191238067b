// The providers the device manager starts with.
#pragma once

#include <memory>

#include "platform/devices/picturedevices/picturedevice.h"

namespace plat::wia {

std::shared_ptr<TWiaProvider> MakeSaneProvider();
std::shared_ptr<TWiaProvider> MakeCameraProvider();
// The media framework's video inputs; a picture is a grabbed frame.
std::shared_ptr<TWiaProvider> MakeVideoProvider();

}  // namespace plat::wia
