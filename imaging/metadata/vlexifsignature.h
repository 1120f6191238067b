// Recognition of an EXIF APP1 payload by its signature.
#pragma once

#include <cstdint>

namespace velbrin {

// True when the payload starts with the EXIF signature: "Exif" followed by a zero byte. Only the
// first Length bytes are looked at, so a short or unterminated payload is not EXIF.
bool CheckEXIFFromStandardBuffer(const void* Buffer, int32_t Length);

}  // namespace velbrin
