#include "imaging/core/vlmemory.h"

#include <atomic>
#include <chrono>
#include <climits>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace velbrin {

namespace {

// The tag byte sits at the end of a header that keeps the result 16-byte aligned.
constexpr int64_t kAutoHeader = 16;
constexpr int64_t kAutoSystemThreshold = 1048576;
constexpr int64_t kMaxBlock = int64_t(1) << 40;
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16 && alignof(std::max_align_t) >= 16);

}  // namespace

namespace {

// Every system block starts with this header; the caller's bytes follow it.
struct alignas(64) TBlockHeader {
    void* Base;          // what was mapped or allocated
    int64_t MappedSize;  // 0 for a heap block
};
static_assert(sizeof(TBlockHeader) == 64);
constexpr int64_t kLargePage = int64_t(2) << 20;

// Size bytes behind a header, mapped (from one large page on) or from the heap; Zero asks a heap
// block to be zero-filled (mapped ones always are).
void* HeaderedAlloc(int64_t Size, bool Zero) {
    if (Size < 0 || Size > kMaxBlock) return nullptr;
    const int64_t Need = Size + int64_t(sizeof(TBlockHeader));
    TBlockHeader Header{nullptr, 0};
    uint8_t* Start = nullptr;
    if (Need >= kLargePage) {
        // Mapped with room to start at a large-page boundary; the rest is given back. The last
        // large page is whole too: clearing it costs less than faulting its small pages one by
        // one (the block's pages are cleared by the system as they are first touched).
        const int64_t Length = (Need + kLargePage - 1) & ~(kLargePage - 1);
        void* Map = ::mmap(nullptr, static_cast<size_t>(Length + kLargePage), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (Map != MAP_FAILED) {
            auto* Raw = static_cast<uint8_t*>(Map);
            const auto Addr = reinterpret_cast<uintptr_t>(Raw);
            auto* Aligned = Raw + ((uintptr_t(0) - Addr) & uintptr_t(kLargePage - 1));  // next large-page boundary
            const size_t Head = size_t(Aligned - Raw), Tail = size_t(kLargePage) - Head;
            if (Head > 0) ::munmap(Raw, Head);
            if (Tail > 0) ::munmap(Aligned + Length, Tail);
#ifdef MADV_HUGEPAGE
            ::madvise(Aligned, static_cast<size_t>(Length), MADV_HUGEPAGE);
#endif
            Header = {Aligned, Length};
            Start = Aligned;
        }
    }
    if (!Start) {
        // Scratch blocks keep the 64-byte alignment of the header; zero-filled ones 16 bytes.
        Start = static_cast<uint8_t*>(Zero ? std::calloc(1, static_cast<size_t>(Need))
                                           : std::aligned_alloc(64, static_cast<size_t>((Need + 63) & ~int64_t(63))));
        if (!Start) return nullptr;
        Header = {Start, 0};
    }
    std::memcpy(Start, &Header, sizeof Header);
    return Start + sizeof(TBlockHeader);
}

void HeaderedFree(void*& Block) {
    if (!Block) return;
    TBlockHeader Header;
    std::memcpy(&Header, static_cast<uint8_t*>(Block) - sizeof(TBlockHeader), sizeof Header);
    if (Header.MappedSize > 0)
        ::munmap(Header.Base, static_cast<size_t>(Header.MappedSize));
    else
        std::free(Header.Base);
    Block = nullptr;
}

}  // namespace

void VLPopulatePages(void* Block, int64_t Size) {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    if (!Block || Size < VLPopulateFrom || Size >= VLPopulateBelow) return;
    const auto Page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto Start = reinterpret_cast<uintptr_t>(Block);
    const uintptr_t Head = (Page - Start % Page) % Page;  // to the first whole page
    const uintptr_t End = (Start + uintptr_t(Size)) & ~(Page - 1);
    if (End > Start + Head) ::madvise(static_cast<uint8_t*>(Block) + Head, End - Start - Head, MADV_POPULATE_WRITE);
}

void VLSetHeapThresholds() {
    static std::once_flag Once;
    std::call_once(Once, [] {
        ::mallopt(M_MMAP_THRESHOLD, int(VLLargeBlockSize));
        ::mallopt(M_TRIM_THRESHOLD, int(2 * VLLargeBlockSize));
    });
}

void* VLSystemAlloc(int64_t Size) { return HeaderedAlloc(Size > 0 ? Size : 1, true); }

void VLSystemFree(void*& Block) { HeaderedFree(Block); }

void* VLScratchAlloc(int64_t Size) { return HeaderedAlloc(Size > 0 ? Size : 1, false); }

void VLScratchFree(void*& Block) { HeaderedFree(Block); }

void* VLAutoAlloc(int64_t Size) {
    if (Size < 0 || Size > kMaxBlock) return nullptr;
    uint8_t* block = nullptr;
    uint8_t tag = 1;
    if (Size < kAutoSystemThreshold) {
        block = new (std::nothrow) uint8_t[static_cast<size_t>(Size + kAutoHeader)];
        if (block) tag = 0;
    }
    if (!block) block = static_cast<uint8_t*>(VLSystemAlloc(Size + kAutoHeader));
    if (!block) return nullptr;
    block[kAutoHeader - 1] = tag;
    return block + kAutoHeader;
}

void VLAutoFree(void*& Block) {
    if (!Block) return;
    uint8_t* base = static_cast<uint8_t*>(Block) - kAutoHeader;
    if (base[kAutoHeader - 1] != 0) {
        void* b = base;
        VLSystemFree(b);
    } else {
        delete[] base;
    }
    Block = nullptr;
}

namespace {

// MemAvailable of /proc/meminfo (the file taken in one read), else the free memory of sysinfo;
// 0 when neither answers.
int64_t ReadFreeMemory() {
    if (const int Fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC); Fd >= 0) {
        char Text[4096];
        const ssize_t Got = ::read(Fd, Text, sizeof Text - 1);
        ::close(Fd);
        if (Got > 0) {
            Text[Got] = '\0';
            static constexpr char kKey[] = "\nMemAvailable:";
            if (const char* At = std::strstr(Text, kKey)) {
                char* End = nullptr;
                const long long Kb = std::strtoll(At + sizeof kKey - 1, &End, 10);
                if (End != At + sizeof kKey - 1 && Kb >= 0 && Kb < (LLONG_MAX >> 10))
                    return static_cast<int64_t>(Kb) * 1024;
            }
        }
    }
    struct sysinfo si {};
    if (::sysinfo(&si) == 0) return static_cast<int64_t>(si.freeram) * si.mem_unit;
    return 0;
}

// A reading stays good this long: every new bitmap asks, and reading the system's figures each
// time cost more than the rest of making a small bitmap.
constexpr int64_t kFreeMemoryReadingNs = 250'000'000;
std::atomic<int64_t> LastReading{0};
std::atomic<int64_t> LastReadingAt{INT64_MIN};

}  // namespace

int64_t VLGetFreeMemory() {
    const int64_t Now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    const int64_t At = LastReadingAt.load(std::memory_order_acquire);
    if (At != INT64_MIN && Now - At >= 0 && Now - At < kFreeMemoryReadingNs)
        return LastReading.load(std::memory_order_relaxed);
    const int64_t Value = ReadFreeMemory();
    LastReading.store(Value, std::memory_order_relaxed);
    LastReadingAt.store(Now, std::memory_order_release);
    return Value;
}

}  // namespace velbrin
