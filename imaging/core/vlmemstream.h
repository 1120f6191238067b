// A read-only stream over memory that belongs to the caller.
#pragma once

#include <cstdint>

#include "platform/rtl/streams.h"

namespace velbrin {

// Reads and seeks like the platform's memory stream; nothing is copied, the memory must outlive
// the stream. Writes store nothing and answer 0; SetSize does nothing.
class TVLMemStream : public plat::TCustomMemoryStream {
public:
    TVLMemStream(const void* Memory, int64_t Size);
    int64_t Write(const void* Buffer, int64_t Count) override;
    void SetSize(int64_t NewSize) override;
};

}  // namespace velbrin
