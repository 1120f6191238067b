/*
 * Reads and writes share one helper that moves the position without touching a buffer, and the
 * size grows whenever the position passes it.
 */
#include "imaging/core/nulstream.h"

#include <algorithm>

namespace velbrin {

int64_t TNulStream::Advance(int64_t Count) {
    // A zero or negative count changes nothing and answers 0.
    if (Count <= 0) return 0;
    FPosition += Count;
    FSize = std::max(FSize, FPosition);
    return Count;
}

int64_t TNulStream::Read(void*, int64_t Count) { return Advance(Count); }

int64_t TNulStream::Write(const void*, int64_t Count) { return Advance(Count); }

int64_t TNulStream::Seek(int64_t Offset, plat::TSeekOrigin Origin) {
    switch (Origin) {
        case plat::soBeginning:
            FPosition = Offset;
            FSize = std::max(FSize, FPosition);
            break;
        case plat::soCurrent:
            FPosition += Offset;
            FSize = std::max(FSize, FPosition);
            break;
        // With size 100, an offset of 10 lands on 90.
        case plat::soEnd: FPosition = FSize - Offset; break;
    }
    return FPosition;
}

}  // namespace velbrin
