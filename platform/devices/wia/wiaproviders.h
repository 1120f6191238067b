// The providers the device manager starts with.
#pragma once

#include <memory>

#include "platform/devices/wia/wiadevice.h"

namespace plat::wia {

std::shared_ptr<TWiaProvider> MakeSaneProvider();
std::shared_ptr<TWiaProvider> MakeCameraProvider();

}  // namespace plat::wia
