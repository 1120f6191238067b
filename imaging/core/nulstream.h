// A stream that stores nothing: it only counts, so a writer run into it reveals its output size.
#pragma once

#include <cstdint>

#include "platform/rtl/streams.h"

namespace velbrin {

// Reads and writes move the position by Count and answer Count; the size is the largest position
// reached. Seeks from the end count the offset backwards (size - offset, 0 is the end).
class TNulStream : public plat::TStream {
public:
    TNulStream() = default;
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override;
    int64_t Size() override { return FSize; }

private:
    int64_t Advance(int64_t Count);
    int64_t FPosition = 0;
    int64_t FSize = 0;
};

}  // namespace velbrin
