#include "imaging/core/vlmemstream.h"

#include <algorithm>

namespace velbrin {

// The memory is only ever read: Write and SetSize below never touch it.
TVLMemStream::TVLMemStream(const void* Memory, int64_t Size) {
    SetPointer(const_cast<void*>(Memory), Memory ? std::max<int64_t>(Size, 0) : 0);
}

int64_t TVLMemStream::Write(const void*, int64_t) { return 0; }

void TVLMemStream::SetSize(int64_t) {}

}  // namespace velbrin
