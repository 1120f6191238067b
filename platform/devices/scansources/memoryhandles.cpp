/*
 * Keeps a table from handle to block behind one mutex. Allocation enters a block, lock and size
 * look it up, and free takes it out, so a handle counts as live exactly while it has an entry.
 * Locking pins nothing: the address stays the same until the block is freed, and unlocking does
 * nothing.
 */
#include "platform/devices/scansources/memoryhandles.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace plat::twain {
namespace {

struct TBlock {
    void* Data;
    size_t Size;
};

std::mutex& Lock() {
    static std::mutex M;
    return M;
}
std::unordered_map<TW_HANDLE, TBlock>& Blocks() {
    static std::unordered_map<TW_HANDLE, TBlock> B;
    return B;
}

}  // namespace

TW_HANDLE TWGlobalAlloc(size_t Size, bool Zero) {
    if (Size == 0) return nullptr;
    void* Data = Zero ? std::calloc(1, Size) : std::malloc(Size);
    if (!Data) return nullptr;
    // The handle is a distinct small allocation, so that it is never mistaken for the data address.
    auto* Handle = static_cast<TW_HANDLE>(std::malloc(1));
    if (!Handle) {
        std::free(Data);
        return nullptr;
    }
    std::lock_guard<std::mutex> G(Lock());
    Blocks()[Handle] = TBlock{Data, Size};
    return Handle;
}

void* TWGlobalLock(TW_HANDLE Handle) {
    std::lock_guard<std::mutex> G(Lock());
    auto It = Blocks().find(Handle);
    return It == Blocks().end() ? nullptr : It->second.Data;
}

void TWGlobalUnlock(TW_HANDLE) {}

size_t TWGlobalSize(TW_HANDLE Handle) {
    std::lock_guard<std::mutex> G(Lock());
    auto It = Blocks().find(Handle);
    return It == Blocks().end() ? 0 : It->second.Size;
}

void TWGlobalFree(TW_HANDLE Handle) {
    TBlock Block{nullptr, 0};
    {
        // The entry is removed under the lock and the memory released after it, so a second free
        // of the same handle finds no entry and returns before touching the memory.
        std::lock_guard<std::mutex> G(Lock());
        auto It = Blocks().find(Handle);
        if (It == Blocks().end()) return;
        Block = It->second;
        Blocks().erase(It);
    }
    std::free(Block.Data);
    std::free(Handle);
}

size_t TWGlobalCount() {
    std::lock_guard<std::mutex> G(Lock());
    return Blocks().size();
}

}  // namespace plat::twain
