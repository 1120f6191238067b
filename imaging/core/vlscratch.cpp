#include "imaging/core/vlscratch.h"

#include <array>

#include "imaging/core/vlmemory.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// Blocks kept per thread, and the bytes they may hold together (a larger block is not kept).
constexpr size_t kPoolSlots = 4;
constexpr int64_t kMostKept = int64_t(128) << 20;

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
    if (Size > kMostKept) {
        VLScratchFree(Block);
        return;
    }
    TScratchPool& pool = Pool();
    // The oldest blocks go until the new one has a slot and the total stays within the bound.
    for (;;) {
        int64_t Held = 0;
        TScratchPool::TSlot* Free = nullptr;
        TScratchPool::TSlot* Oldest = nullptr;
        for (TScratchPool::TSlot& s : pool.Slots) {
            if (!s.Block) {
                if (!Free) Free = &s;
                continue;
            }
            Held += s.Size;
            if (!Oldest || s.Given < Oldest->Given) Oldest = &s;
        }
        if (Free && Held + Size <= kMostKept) {
            *Free = {Block, Size, ++pool.Clock};
            return;
        }
        VLScratchFree(Oldest->Block);
        *Oldest = TScratchPool::TSlot{};
    }
}

void VLScratchTrim() { Pool().Trim(); }

}  // namespace velbrin
