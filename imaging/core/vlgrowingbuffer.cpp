#include "imaging/core/vlgrowingbuffer.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

bool FileSizeAllowed(uint64_t Bytes) {
    rlimit limit{};
    return getrlimit(RLIMIT_FSIZE, &limit) == 0 && (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= Bytes);
}

size_t RoundUpToPages(size_t Bytes) {
    const size_t page = PageSize();
    return (Bytes + page - 1) / page * page;
}

}  // namespace

TVLGrowingBuffer::TVLGrowingBuffer(int64_t Limit) : FLimit(std::max<int64_t>(Limit, 0)) {}

TVLGrowingBuffer::~TVLGrowingBuffer() {
    if (FData) munmap(FData, FCapacity);
    if (FFile >= 0) close(FFile);
}

bool TVLGrowingBuffer::Grow(size_t Needed) {
    // Twice the room, at least the first block, at most the limit.
    size_t want = std::max({Needed, FCapacity * 2, kFirstBlock});
    want = RoundUpToPages(std::min<uint64_t>(want, std::max<uint64_t>(Needed, uint64_t(FLimit))));
    if (!FData) {
        // The file is only read through the mapping; past its end the mapping is never touched. A
        // limit on the size of files written that the buffer's limit could pass would stop the
        // process with a signal at the write: ordinary memory then.
        if (FileSizeAllowed(uint64_t(FLimit))) FFile = memfd_create("download", MFD_CLOEXEC);
        void* block = FFile >= 0 ? mmap(nullptr, want, PROT_READ, MAP_SHARED, FFile, 0) : MAP_FAILED;
        if (block == MAP_FAILED && FFile >= 0) {
            close(FFile);
            FFile = -1;
        }
        if (block == MAP_FAILED)
            block = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) return false;
        if (FFile < 0 && want >= kHugePagesFrom) madvise(block, want, MADV_HUGEPAGE);
        FData = static_cast<uint8_t*>(block);
        FCapacity = want;
        return true;
    }
    void* block = mremap(FData, FCapacity, want, MREMAP_MAYMOVE);
    if (block == MAP_FAILED) return false;  // the block as it was stays
    if (FFile < 0 && want >= kHugePagesFrom) madvise(block, want, MADV_HUGEPAGE);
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
    if (FFile >= 0) {
        if (!WriteToFile(Bytes, Count)) return false;
    } else {
        std::memcpy(FData + FSize, Bytes, Count);
    }
    FSize += Count;
    return true;
}

bool TVLGrowingBuffer::WriteToFile(const uint8_t* Bytes, size_t Count) {
    // A failed write may leave part of the piece in the file past FSize: the next append writes
    // over it, and the mapping is never read past FSize.
    size_t done = 0;
    while (done < Count) {
        const ssize_t n = pwrite(FFile, Bytes + done, Count - done, off_t(FSize + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace velbrin
