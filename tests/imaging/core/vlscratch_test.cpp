// Scratch buffers and the large system blocks: the pool gives a block back for the same size on
// the same thread only, large blocks are zero-filled and aligned, work bitmaps from the pool work.
#include "imaging/core/vlscratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmemory.h"
#include "imaging/core/vlworkbitmap.h"
#include "tests/support/threadedsuites.h"

namespace velbrin {
namespace {

QM_THREADED_SUITE(Scratch);

TEST(Scratch, SameSizeComesBackOnTheSameThreadOnly) {
    VLScratchTrim();
    const uint8_t* first = nullptr;
    {
        TVLScratch<uint8_t> a(7'200'000);
        first = a.data();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
        std::memset(a.data(), 0x5A, a.size());
    }
    {
        TVLScratch<uint8_t> b(7'200'000);
        EXPECT_EQ(b.data(), first);  // the block given back
        TVLScratch<uint8_t> c(7'200'000);
        EXPECT_NE(c.data(), first);  // the pool had only the one
        TVLScratch<float> d(1000);   // another size: a block of its own
        EXPECT_NE(static_cast<void*>(d.data()), static_cast<const void*>(first));
        d[999] = 1.5f;
        EXPECT_EQ(d[999], 1.5f);
    }
    std::thread other([first] {
        TVLScratch<uint8_t> e(7'200'000);
        EXPECT_NE(e.data(), first);
    });
    other.join();
    // Moving hands the block over; a reset to the same size keeps it.
    TVLScratch<uint8_t> f(4096);
    const uint8_t* p = f.data();
    TVLScratch<uint8_t> g(std::move(f));
    EXPECT_EQ(g.data(), p);
    EXPECT_TRUE(f.empty());  // NOLINT(bugprone-use-after-move): a moved-from scratch block is empty
    g.Reset(4096);
    EXPECT_EQ(g.data(), p);
    // A copy has its own block with the same bytes; shrinking keeps the block.
    for (size_t i = 0; i < g.size(); ++i) g[i] = uint8_t(i);
    TVLScratch<uint8_t> h(g);
    EXPECT_NE(h.data(), g.data());
    EXPECT_TRUE(std::equal(g.begin(), g.end(), h.begin()));
    h.Shrink(10);
    EXPECT_EQ(h.size(), 10u);
    h.Shrink(20);
    EXPECT_EQ(h.size(), 10u);
    EXPECT_EQ(h[9], 9);
    VLScratchTrim();
}

// The pool keeps 128 MiB at most: giving a third block of 50 MiB lets the oldest go, the two
// newest come back.
TEST(Scratch, ThePoolKeepsTheNewestWithinItsBound) {
    VLScratchTrim();
    auto Given = [](size_t Size) {
        TVLScratch<uint8_t> s(Size);
        return static_cast<const void*>(s.data());
    };
    Given(50u << 20);
    const void* b = Given((50u << 20) + 1);
    const void* c = Given((50u << 20) + 2);
    TVLScratch<uint8_t> again((50u << 20) + 1), third((50u << 20) + 2);
    EXPECT_EQ(static_cast<const void*>(again.data()), b);
    EXPECT_EQ(static_cast<const void*>(third.data()), c);
    VLScratchTrim();
}

TEST(Scratch, LargeSystemBlocksAreZeroFilledAndAligned) {
    for (int64_t size : {VLLargeBlockSize - 1, VLLargeBlockSize, int64_t(36'000'032)}) {
        void* p = VLSystemAlloc(size);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        const auto* b = static_cast<const uint8_t*>(p);
        for (int64_t i = 0; i < size; i += 4093) ASSERT_EQ(b[i], 0) << i;
        EXPECT_EQ(b[size - 1], 0);
        std::memset(p, 0xFF, size_t(size));
        VLSystemFree(p);
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(VLSystemAlloc(int64_t(1) << 41), nullptr);
}

TEST(Scratch, APicturesFreshPagesAreMadePresentBeforeItIsWritten) {
    const auto Page = size_t(::sysconf(_SC_PAGESIZE));
    const auto Resident = [&](void* Block, size_t Size) {
        std::vector<unsigned char> In(Size / Page);
        EXPECT_EQ(::mincore(Block, Size, In.data()), 0);
        return size_t(std::count_if(In.begin(), In.end(), [](unsigned char c) { return c & 1; }));
    };
    // Smaller and larger blocks are left to be faulted in as they are written.
    const struct {
        size_t Size;
        bool Present;
    } Cases[] = {{size_t(VLPopulateFrom), true},
                 {size_t(VLPopulateBelow) - Page, true},
                 {size_t(VLPopulateFrom) - Page, false},
                 {size_t(VLPopulateBelow), false}};
    for (const auto& c : Cases) {
        void* Block = ::mmap(nullptr, c.Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(Block, MAP_FAILED);
        ASSERT_EQ(Resident(Block, c.Size), 0u);
        VLPopulatePages(Block, int64_t(c.Size));
        if (c.Present && Resident(Block, c.Size) == 0)  // kernels before 5.14 leave every block so
            GTEST_SKIP() << "the kernel cannot make pages present in advance";
        EXPECT_EQ(Resident(Block, c.Size), c.Present ? c.Size / Page : 0u) << c.Size;
        ::munmap(Block, c.Size);
    }
}

TEST(Scratch, WorkBitmapFromThePool) {
    TVLWorkBitmap w;
    w.AllocateScratch(801, 3, 24);
    EXPECT_EQ(w.Width(), 801);
    EXPECT_EQ(w.RowLen(), 2404);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w.Bits()) % 32, 0u);
    std::memset(w.GetScanline(2), 7, size_t(w.RowLen()));
    EXPECT_EQ(w.Bits()[0], 7);  // row 2 of 3 is the bottom one, first in memory
    w.AllocateScratch(0, 3, 24);
    EXPECT_EQ(w.Bits(), nullptr);
    EXPECT_THROW(w.AllocateScratch(10, 10, 0), EVLBitmapError);
}

}  // namespace
}  // namespace velbrin
