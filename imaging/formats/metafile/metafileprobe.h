// Content tests of enhanced and classic Windows metafiles (their drawing is the platform's).
#pragma once

#include "platform/rtl/streams.h"

namespace velbrin {

// An enhanced metafile: the first record is the header (type 1) with " EMF" at byte 40. The
// position is restored.
bool VLEMFTryStream(plat::TStream& Stream);
// A Windows metafile, with or without the 22-byte placeable header (key 0x9AC6CDD7): type 1,
// header size 9 words and a 0 in the last field of the 18-byte header. The position is restored.
bool VLWMFTryStream(plat::TStream& Stream);

}  // namespace velbrin
