// The growing buffer of downloads: what is appended stays in order across every growth, the limit
// holds exactly, and a refused append or reserve changes nothing.
#include "imaging/core/vlgrowingbuffer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace velbrin {
namespace {

// Byte i of a body: a pattern that a lost, doubled or shifted piece would break.
uint8_t GrowingBodyByte(size_t I) { return uint8_t(I * 7 + (I >> 12)); }

TEST(GrowingBuffer, KeepsEveryPieceInOrderUpToTheLimit) {
    constexpr int64_t Limit = (int64_t(5) << 20) + 123;  // not a whole page: the limit is exact all the same
    TVLGrowingBuffer buffer(Limit);
    EXPECT_EQ(buffer.Data(), nullptr);
    std::vector<uint8_t> piece;
    size_t at = 0;
    for (size_t count = 1; at + count <= size_t(Limit); count = count * 3 % 70001 + 1) {
        piece.resize(count);
        for (size_t i = 0; i < count; ++i) piece[i] = GrowingBodyByte(at + i);
        ASSERT_TRUE(buffer.Append(piece.data(), count)) << at;
        at += count;
        // Room grows by doubling from 1 MiB, never beyond the limit's last page.
        ASSERT_LE(buffer.Capacity(), std::max<int64_t>(2 * int64_t(at), int64_t(1) << 20) + getpagesize());
        ASSERT_LE(buffer.Capacity(), Limit + getpagesize());
    }
    ASSERT_EQ(buffer.Size(), int64_t(at));
    // The piece that would pass the limit is refused whole; what is there stays.
    const size_t rest = size_t(Limit) - at;
    piece.assign(rest + 1, 0xEE);
    EXPECT_FALSE(buffer.Append(piece.data(), piece.size()));
    EXPECT_EQ(buffer.Size(), int64_t(at));
    EXPECT_TRUE(buffer.Append(piece.data(), rest));
    EXPECT_EQ(buffer.Size(), Limit);
    EXPECT_FALSE(buffer.Append(piece.data(), 1));
    for (size_t i = 0; i < at; ++i)
        if (buffer.Data()[i] != GrowingBodyByte(i)) FAIL() << "byte " << i;
    EXPECT_EQ(buffer.Data()[Limit - 1], 0xEE);
}

TEST(GrowingBuffer, AReservedBlockDoesNotMoveAndAReserveBeyondTheLimitIsRefused) {
    TVLGrowingBuffer buffer(int64_t(8) << 20);
    EXPECT_FALSE(buffer.Reserve((int64_t(8) << 20) + 1));
    EXPECT_EQ(buffer.Capacity(), 0);
    EXPECT_FALSE(buffer.Reserve(-1));
    ASSERT_TRUE(buffer.Reserve(int64_t(6) << 20));
    const std::vector<uint8_t> piece(65536, 5);
    ASSERT_TRUE(buffer.Append(piece.data(), piece.size()));
    const uint8_t* first = buffer.Data();
    for (int i = 1; i < 96; ++i) ASSERT_TRUE(buffer.Append(piece.data(), piece.size()));
    EXPECT_EQ(buffer.Data(), first);
    EXPECT_EQ(buffer.Size(), int64_t(6) << 20);

    TVLGrowingBuffer none(0);
    EXPECT_TRUE(none.Append(piece.data(), 0));
    EXPECT_FALSE(none.Append(piece.data(), 1));
    EXPECT_EQ(none.Size(), 0);
}

// Under a limit on the size of files written below the buffer's limit the body is kept in ordinary
// memory: writing it into a file would stop the process with a signal once the body passes it.
TEST(GrowingBuffer, AFileSizeLimitOfTheProcessKeepsTheBodyInMemory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            rlimit small{};
            small.rlim_cur = small.rlim_max = 1 << 20;
            setrlimit(RLIMIT_FSIZE, &small);
            constexpr size_t Size = size_t(3) << 20;
            TVLGrowingBuffer buffer{int64_t(Size)};
            std::vector<uint8_t> piece(65536);
            for (size_t at = 0; at < Size; at += piece.size()) {
                for (size_t i = 0; i < piece.size(); ++i) piece[i] = GrowingBodyByte(at + i);
                if (!buffer.Append(piece.data(), piece.size())) std::_Exit(2);
            }
            for (size_t i = 0; i < Size; ++i)
                if (buffer.Data()[i] != GrowingBodyByte(i)) std::_Exit(3);
            std::_Exit(buffer.Size() == int64_t(Size) ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velbrin
