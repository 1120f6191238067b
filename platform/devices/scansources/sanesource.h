// Sources over the SANE scanner devices of this machine.
#pragma once

#include <memory>

#include "platform/devices/scansources/scansource.h"

namespace plat::twain {

std::shared_ptr<TTwainSourceProvider> MakeSaneSourceProvider();

}  // namespace plat::twain
