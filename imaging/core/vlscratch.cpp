#include "imaging/core/vlscratch.h"

#include <array>

#include "imaging/core/vlmemory.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// Blocks kept per thread, and the largest block kept.
constexpr size_t kPoolSlots = 4;
constexpr int64_t kLargestKept = int64_t(256) << 20;

struct TScratchPool {
    struct TSlot {
        void* Block = nullptr;
        int64_t Size = 0;
        uint64_t Given = 0;  // when it was given back: the oldest goes first
    };
    std::array<TSlot, kPoolSlots> Slots{};
    uint64_t Clock = 0;

    void Trim() {
        for (TSlot& s : Slots)
            if (s.Block) {
                VLScratchFree(s.Block);
                s = TSlot{};
            }
    }
    ~TScratchPool() { Trim(); }
};

TScratchPool& Pool() {
    thread_local TScratchPool pool;
    return pool;
}

}  // namespace

void* VLScratchTake(int64_t Size) {
    if (Size <= 0) Size = 1;
    for (TScratchPool::TSlot& s : Pool().Slots)
        if (s.Block && s.Size == Size) {
            void* Block = s.Block;
            s = TScratchPool::TSlot{};
            return Block;
        }
    void* Block = VLScratchAlloc(Size);
    if (!Block) throw plat::EOutOfMemory("Out of memory for a scratch buffer of " + std::to_string(Size) + " bytes");
    return Block;
}

void VLScratchGive(void* Block, int64_t Size) {
    if (!Block) return;
    if (Size <= 0) Size = 1;
    if (Size > kLargestKept) {
        VLScratchFree(Block);
        return;
    }
    TScratchPool& pool = Pool();
    TScratchPool::TSlot* slot = &pool.Slots[0];
    for (TScratchPool::TSlot& s : pool.Slots) {
        if (!s.Block) {
            slot = &s;
            break;
        }
        if (s.Given < slot->Given) slot = &s;
    }
    if (slot->Block) VLScratchFree(slot->Block);
    *slot = {Block, Size, ++pool.Clock};
}

void VLScratchTrim() { Pool().Trim(); }

}  // namespace velbrin
