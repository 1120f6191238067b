/*
 * Holds bytes in one block whose capacity changes only in Reallocate, to which sizing, clearing
 * and stream appends pass the new capacity and the number of bytes to keep. SetSize leaves one
 * step of spare room, whereas a stream append may leave more, which a later SetSize that does not
 * grow the data can give back.
 */
#include "imaging/core/vlbytearray.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/rtl/sysutils.h"

namespace velbrin {

TVLByteArray::TVLByteArray() { Reallocate(FGrowStep, 0); }

// The members change only once the new block exists, so a failed allocation leaves them as they
// were. Keep must fit both blocks; bytes behind it are uninitialised.
void TVLByteArray::Reallocate(int64_t NewCapacity, int32_t Keep) {
    if (NewCapacity > std::numeric_limits<int32_t>::max())
        throw plat::EOutOfMemory("TVLByteArray: a size of " + std::to_string(NewCapacity) + " bytes is too large");
    std::unique_ptr<uint8_t[]> block;
    try {
        block = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(NewCapacity));
    } catch (const std::bad_alloc&) {
        throw plat::EOutOfMemory("TVLByteArray: out of memory");
    }
    if (Keep > 0) std::memcpy(block.get(), FData.get(), static_cast<size_t>(Keep));
    FData = std::move(block);
    FCapacity = static_cast<int32_t>(NewCapacity);
}

void TVLByteArray::SetSize(int32_t N) {
    N = std::max(N, 0);
    if (N > FSize) {
        // With all 8192 bytes in use, a size of 8193 allocates 16385.
        if (N > FCapacity) Reallocate(int64_t(N) + FGrowStep, FSize);
    } else if (N < FCapacity - FGrowStep) {
        Reallocate(int64_t(N) + FGrowStep, N);
    }
    FSize = N;
}

void TVLByteArray::AddByte(uint8_t B) {
    SetSize(FSize + 1);
    FData[static_cast<size_t>(FSize - 1)] = B;
}

void TVLByteArray::Clear() {
    // Freed before the new block is requested, so the two never exist together; the zeroed
    // counters stay true if that request throws.
    FData.reset();
    FSize = 0;
    FCapacity = 0;
    Reallocate(FGrowStep, 0);
}

int32_t TVLByteArray::AppendFromStream(plat::TStream& Stream, int32_t Count) {
    if (Count <= 0) return 0;
    if (Count > std::numeric_limits<int32_t>::max() - FSize)
        throw plat::EOutOfMemory("TVLByteArray: appending " + std::to_string(Count) + " bytes is too large");
    // A large count from untrusted data grows the block piece by piece as bytes actually arrive;
    // each growth at least doubles the block, so many small appends stay linear in the total.
    constexpr int32_t kPiece = 1 << 20;
    int32_t done = 0;
    while (done < Count) {
        const int32_t want = std::min(Count - done, kPiece);
        const int64_t need = int64_t(FSize) + want;
        if (need > FCapacity)
            Reallocate(std::min<int64_t>(std::max<int64_t>(need + FGrowStep, int64_t(FCapacity) * 2),
                                         std::numeric_limits<int32_t>::max()),
                       FSize);
        // Limiting the stream's answer to 0..want keeps FSize within the capacity whatever Read
        // returns.
        const int64_t got = std::clamp<int64_t>(Stream.Read(FData.get() + FSize, want), 0, want);
        FSize += static_cast<int32_t>(got);
        done += static_cast<int32_t>(got);
        if (got < want) break;
    }
    return done;
}

}  // namespace velbrin
