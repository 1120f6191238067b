/*
 * Checks how TVLByteArray sizes its block and appends bytes, singly or from a stream. The exact
 * capacities pin down when the block is replaced, and the contents are compared afterwards because
 * a replacement has to carry the data over. The stream tests cover short reads, small pieces and a
 * count far beyond the data.
 */
#include "imaging/core/vlbytearray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/rtl/streams.h"

namespace velbrin {
namespace {

TEST(VLByteArray, StartsWithOneStep) {
    TVLByteArray a;
    EXPECT_EQ(a.Size(), 0);
    EXPECT_EQ(a.Capacity(), 8192);
    EXPECT_EQ(a.GrowStep(), 8192);
    ASSERT_NE(a.Data(), nullptr);
}

TEST(VLByteArray, ReallocatesOnlyWhenLeavingItsStep) {
    TVLByteArray a;
    a.SetSize(10000);
    // A new block gets the size plus one step: 10000 + 8192.
    EXPECT_EQ(a.Capacity(), 18192);
    for (int i = 0; i < 10000; ++i) a.Data()[i] = uint8_t(i * 7);
    const uint8_t* block = a.Data();

    a.SetSize(18000);  // still fits
    a.SetSize(10000);  // exactly capacity - step: kept
    EXPECT_EQ(a.Data(), block);
    EXPECT_EQ(a.Capacity(), 18192);
    EXPECT_EQ(a.Size(), 10000);

    // 18192 - 9000 = 9192 bytes would be free, more than the step of 8192, so the block shrinks to
    // 9000 + 8192.
    a.SetSize(9000);  // more than a step free behind the data
    EXPECT_EQ(a.Capacity(), 17192);
    EXPECT_EQ(a.Size(), 9000);
    for (int i = 0; i < 9000; ++i) ASSERT_EQ(a.Data()[i], uint8_t(i * 7)) << i;

    // A negative size counts as 0, leaving one step of capacity.
    a.SetSize(-5);
    EXPECT_EQ(a.Size(), 0);
    EXPECT_EQ(a.Capacity(), 8192);
}

TEST(VLByteArray, AddByteKeepsEveryByte) {
    TVLByteArray a;
    for (int i = 0; i < 20000; ++i) a.AddByte(uint8_t(i));
    EXPECT_EQ(a.Size(), 20000);
    EXPECT_EQ(a.Capacity(), 16386 + 8192);  // grown at 8,193 and at 16,386 bytes
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(a.Data()[i], uint8_t(i)) << i;
    a.Clear();
    EXPECT_EQ(a.Size(), 0);
    EXPECT_EQ(a.Capacity(), 8192);
}

TEST(VLByteArray, AppendFromStreamReadsWhatIsThere) {
    plat::TMemoryStream s;
    std::vector<uint8_t> src(100);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(200 - i);
    s.WriteBuffer(src.data(), 100);
    s.SetPosition(0);

    TVLByteArray a;
    a.AddByte(0xEE);
    EXPECT_EQ(a.AppendFromStream(s, 60), 60);
    EXPECT_EQ(a.AppendFromStream(s, 60), 40);  // only 40 left
    EXPECT_EQ(a.Size(), 101);
    EXPECT_EQ(a.Data()[0], 0xEE);
    EXPECT_EQ(std::vector<uint8_t>(a.Data() + 1, a.Data() + 101), src);

    EXPECT_EQ(a.AppendFromStream(s, 10), 0);  // at the end
    EXPECT_EQ(a.Size(), 101);

    s.SetPosition(0);
    EXPECT_EQ(a.AppendFromStream(s, -3), 0);  // a negative count does nothing
    EXPECT_EQ(a.AppendFromStream(s, 0), 0);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(a.Size(), 101);
}

// Collecting a stream in sub-blocks of 255 bytes (as image data comes) grows the block by doubling:
// a few reallocations for megabytes, every byte kept.
TEST(VLByteArray, AppendsInSmallPiecesGrowGeometrically) {
    plat::TMemoryStream s;
    std::vector<uint8_t> src(size_t{3} * 1024 * 1024);
    // The shifted term changes the pattern every 2048 bytes, so a piece copied to the wrong place
    // does not go unnoticed.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 31 + (i >> 11));
    s.WriteBuffer(src.data(), int64_t(src.size()));
    s.SetPosition(0);

    TVLByteArray a;
    int blocks = 0;
    const uint8_t* last = a.Data();
    // A changed address reveals a new block. Steps of 8192 would need about 384 blocks for 3 MiB;
    // doubling from 8192 gets there in 9, hence the limit of 10 below.
    while (a.AppendFromStream(s, 255) > 0)
        if (a.Data() != last) {
            ++blocks;
            last = a.Data();
        }
    ASSERT_EQ(a.Size(), int32_t(src.size()));
    EXPECT_LE(blocks, 10);
    EXPECT_LE(a.Capacity(), 2 * a.Size() + a.GrowStep());
    EXPECT_TRUE(std::equal(src.begin(), src.end(), a.Data()));
}

TEST(VLByteArray, HugeCountOverAShortStreamAllocatesLittle) {
    plat::TMemoryStream s;
    const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    s.WriteBuffer(ten, 10);
    s.SetPosition(0);
    TVLByteArray a;
    // The count is only an upper limit: capacity must follow the 10 bytes present, not the two
    // billion requested.
    EXPECT_EQ(a.AppendFromStream(s, 2000000000), 10);
    EXPECT_EQ(a.Size(), 10);
    EXPECT_LT(a.Capacity(), 2 * 1024 * 1024);
    EXPECT_EQ(a.Data()[9], 10);
}

}  // namespace
}  // namespace velbrin
