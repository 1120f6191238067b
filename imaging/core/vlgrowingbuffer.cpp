#include "imaging/core/vlgrowingbuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace velbrin {

namespace {

constexpr size_t kFirstBlock = size_t(1) << 20;
// From this size on the block asks for huge pages: a body of many megabytes otherwise takes a page
// fault for every 4 KiB it stores.
constexpr size_t kHugePagesFrom = size_t(4) << 20;

size_t PageSize() {
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

size_t RoundUpToPages(size_t Bytes) {
    const size_t page = PageSize();
    return (Bytes + page - 1) / page * page;
}

}  // namespace

TVLGrowingBuffer::TVLGrowingBuffer(int64_t Limit) : FLimit(std::max<int64_t>(Limit, 0)) {}

TVLGrowingBuffer::~TVLGrowingBuffer() {
    if (FData) munmap(FData, FCapacity);
}

bool TVLGrowingBuffer::Grow(size_t Needed) {
    // Twice the room, at least the first block, at most the limit.
    size_t want = std::max({Needed, FCapacity * 2, kFirstBlock});
    want = RoundUpToPages(std::min<uint64_t>(want, std::max<uint64_t>(Needed, uint64_t(FLimit))));
    void* block = FData ? mremap(FData, FCapacity, want, MREMAP_MAYMOVE)
                        : mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return false;  // the block as it was stays
    if (want >= kHugePagesFrom) madvise(block, want, MADV_HUGEPAGE);
    FData = static_cast<uint8_t*>(block);
    FCapacity = want;
    return true;
}

bool TVLGrowingBuffer::Reserve(int64_t Bytes) {
    if (Bytes < 0 || Bytes > FLimit) return false;
    return size_t(Bytes) <= FCapacity || Grow(size_t(Bytes));
}

bool TVLGrowingBuffer::Append(const uint8_t* Bytes, size_t Count) {
    if (Count == 0) return true;
    if (Count > uint64_t(FLimit) - FSize) return false;
    if (FSize + Count > FCapacity && !Grow(FSize + Count)) return false;
    std::memcpy(FData + FSize, Bytes, Count);
    FSize += Count;
    return true;
}

}  // namespace velbrin
