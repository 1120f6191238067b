// Settings of the TIFF codec that the I/O module owns and may change at start-up.
#pragma once

#include <cstdint>

namespace velbrin {

// The private tag under which a page keeps the vector objects drawn over it (40101 by default).
extern int32_t vlgObjectsTIFFTag;

}  // namespace velbrin
