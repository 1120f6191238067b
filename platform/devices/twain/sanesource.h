// Sources over the SANE scanner devices of this machine.
#pragma once

#include <memory>

#include "platform/devices/twain/twainsource.h"

namespace plat::twain {

std::shared_ptr<TTwainSourceProvider> MakeSaneSourceProvider();

}  // namespace plat::twain
