/*
 * Copies a stored format out of the in-memory clipboard, emptying the caller's buffer when it is
 * absent.
 */
#include "platform/gdi/clipboardinterface.h"

namespace plat {

bool TMemoryClipboard::GetData(uint32_t Format, std::vector<uint8_t>& Data) {
    const auto it = FData.find(Format);
    if (it == FData.end()) {
        Data.clear();
        return false;
    }
    Data = it->second;
    return true;
}

}  // namespace plat
