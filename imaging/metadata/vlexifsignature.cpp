/*
 * Tells whether a buffer begins with the EXIF marker, comparing five bytes so that the terminating
 * zero counts too.
 */
#include "imaging/metadata/vlexifsignature.h"

#include <cstring>

namespace velbrin {

bool CheckEXIFFromStandardBuffer(const void* Buffer, int32_t Length) {
    static const char kSignature[5] = {'E', 'x', 'i', 'f', '\0'};
    if (Buffer == nullptr || Length < 5) return false;
    return std::memcmp(Buffer, kSignature, sizeof kSignature) == 0;
}

}  // namespace velbrin
