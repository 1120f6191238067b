#include "imaging/core/vlsource.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace velbrin {
namespace {

constexpr uint64_t kGiB = uint64_t(1) << 30;

// The byte a patterned stream holds at Offset (its high half in play, so that an offset cut to
// 32 bits reads another byte).
uint8_t PatternByte(uint64_t Offset) { return uint8_t(Offset * 7 + (Offset >> 32) * 13 + 1); }

// A read-only stream of Size patterned bytes that makes no memory of them (so it can be larger
// than 4 GiB) and keeps the furthest end any read asked for.
class TPatternStream : public plat::TStream {
public:
    explicit TPatternStream(uint64_t Size) : FSize(Size) {}
    int64_t Read(void* Buffer, int64_t Count) override {
        FurthestAsked = std::max(FurthestAsked, FPos + uint64_t(Count));
        const uint64_t n = std::min(uint64_t(Count), FSize - std::min(FPos, FSize));
        auto* b = static_cast<uint8_t*>(Buffer);
        for (uint64_t i = 0; i < n; ++i) b[i] = PatternByte(FPos + i);
        FPos += n;
        return int64_t(n);
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override {
        const int64_t From = Origin == plat::soBeginning ? 0
                             : Origin == plat::soCurrent ? int64_t(FPos)
                                                         : int64_t(FSize);
        FPos = uint64_t(From + Offset);
        return int64_t(FPos);
    }
    int64_t Size() override { return int64_t(FSize); }
    uint64_t FurthestAsked = 0;

private:
    uint64_t FSize, FPos = 0;
};

std::vector<uint8_t> Pattern(uint64_t From, uint64_t Count) {
    std::vector<uint8_t> v(Count);
    for (uint64_t i = 0; i < Count; ++i) v[i] = PatternByte(From + i);
    return v;
}

TEST(Source, NumbersInBothOrdersFromAStreamAndABlock) {
    const std::vector<uint8_t> Block = Pattern(0, 16);
    TPatternStream Stream(16);
    for (bool Little : {true, false}) {
        TVLSource FromBlock(Block.data(), Block.size(), Little);
        TVLSource FromStream(Stream, 0, Little);
        for (TVLSource* In : {&FromBlock, &FromStream}) {
            SCOPED_TRACE(testing::Message() << (In == &FromBlock ? "block" : "stream") << (Little ? " II" : " MM"));
            uint8_t b = 0;
            uint16_t w = 0;
            uint32_t d = 0;
            uint64_t q = 0;
            ASSERT_TRUE(In->U8(b) && In->U16(w) && In->U32(d) && In->U64(q));
            EXPECT_EQ(b, Block[0]);
            EXPECT_EQ(w, VLGetU16(&Block[1], Little));
            EXPECT_EQ(d, VLGetU32(&Block[3], Little));
            EXPECT_EQ(q, VLGetU64(&Block[7], Little));
            EXPECT_EQ(In->Position(), 15u);
            ASSERT_TRUE(In->Seek(2));
            EXPECT_EQ(In->MustI16(), int16_t(VLGetU16(&Block[2], Little)));
            EXPECT_EQ(In->MustI32(), int32_t(VLGetU32(&Block[4], Little)));
        }
    }
}

// A source over bytes 3..12 of a longer stream (and the same bytes as a block): every read that
// does not fit fails whole, leaves the position, and asks the stream for nothing past byte 13.
TEST(Source, RefusesAtTheEndWithoutMovingOrReadingPastIt) {
    TPatternStream Stream(100);
    const std::vector<uint8_t> Block = Pattern(3, 10);
    TVLSource FromStream(Stream, 3, 10, /*LittleEndian=*/true);
    TVLSource FromBlock(Block.data(), Block.size(), true);
    for (TVLSource* In : {&FromStream, &FromBlock}) {
        SCOPED_TRACE(In == &FromBlock ? "block" : "stream");
        ASSERT_EQ(In->Size(), 10u);
        uint8_t Buf[16];
        ASSERT_TRUE(In->Read(Buf, 8));
        EXPECT_EQ(std::vector<uint8_t>(Buf, Buf + 8), Pattern(3, 8));
        uint32_t d = 0;
        EXPECT_FALSE(In->U32(d));
        EXPECT_FALSE(In->Read(Buf, 3));
        EXPECT_FALSE(In->Skip(3));
        EXPECT_FALSE(In->Skip(UINT64_MAX));  // no wrap-around
        EXPECT_EQ(In->Position(), 8u);
        EXPECT_FALSE(In->ReadAt(UINT64_MAX - 1, Buf, 4));
        EXPECT_FALSE(In->ReadAt(9, Buf, 2));
        EXPECT_EQ(In->Position(), 8u);
        EXPECT_FALSE(In->Seek(11));
        EXPECT_TRUE(In->Seek(10));  // the end itself is a position
        EXPECT_TRUE(In->Read(Buf, 0));
        try {
            In->MustU16();
            ADD_FAILURE() << "a read past the end was taken";
        } catch (const EVLBadData& Bad) {
            EXPECT_STREQ(Bad.Why, "data beyond the end of the file");
        }
        EXPECT_THROW(In->MustSeek(-1), EVLBadData);
        EXPECT_THROW(In->MustSkip(1), EVLBadData);
        EXPECT_THROW(In->MustBytes(1), EVLBadData);
        EXPECT_EQ(In->Position(), 10u);
    }
    EXPECT_LE(Stream.FurthestAsked, 13u);
}

TEST(Source, PositionsPastFourGiB) {
    TPatternStream Stream(6 * kGiB);
    TVLSource In(Stream, 0, /*LittleEndian=*/false);
    ASSERT_EQ(In.Size(), 6 * kGiB);
    // A number across the 4 GiB line, and bytes read near 5 GiB, small and large.
    uint8_t Four[4];
    ASSERT_TRUE(In.ReadAt(4 * kGiB - 2, Four, 4));
    EXPECT_EQ(std::vector<uint8_t>(Four, Four + 4), Pattern(4 * kGiB - 2, 4));
    EXPECT_EQ(In.Position(), 4 * kGiB + 2);
    std::vector<uint8_t> Big(20000);
    ASSERT_TRUE(In.ReadAt(5 * kGiB + 1, Big.data(), Big.size()));
    EXPECT_EQ(Big, Pattern(5 * kGiB + 1, Big.size()));
    EXPECT_TRUE(In.Seek(6 * kGiB));
    EXPECT_FALSE(In.Seek(6 * kGiB + 1));
    EXPECT_FALSE(In.ReadAt(6 * kGiB - 1, Four, 2));
    EXPECT_LE(Stream.FurthestAsked, 6 * kGiB);
    // A declared size past the stream's end does not stretch the source.
    TPatternStream Small(100);
    TVLSource Declared(Small, 10, 5 * kGiB, true);
    EXPECT_EQ(Declared.Size(), 90u);
    EXPECT_FALSE(Declared.Seek(4 * kGiB + 20));
}

// Byte runs read through the window across its refills; a reader lent the stream takes up where
// the source stands, and the source goes on after it.
TEST(Source, WindowRefillsAndLendingTheStream) {
    TPatternStream Stream(50000);
    Stream.SetPosition(7);
    TVLSource In(Stream, /*LittleEndian=*/true);
    ASSERT_EQ(In.Size(), 50000u - 7);
    std::vector<uint8_t> Got(30000);
    for (size_t i = 0; i < Got.size(); i += 3) ASSERT_TRUE(In.Read(&Got[i], std::min<size_t>(3, Got.size() - i)));
    EXPECT_EQ(Got, Pattern(7, Got.size()));
    In.Lend([](plat::TStream& S) {
        EXPECT_EQ(S.Position(), 30007);
        uint8_t Skipped[5];
        S.Read(Skipped, 5);
    });
    uint8_t b = 0;
    ASSERT_TRUE(In.U8(b));
    EXPECT_EQ(b, PatternByte(30012));
    In.Sync();
    EXPECT_EQ(Stream.Position(), 30013);
}

TEST(Source, AFileOfItsOwn) {
    const std::filesystem::path Path =
        std::filesystem::temp_directory_path() / ("vlsource_test_" + std::to_string(::getpid()) + ".bin");
    {
        std::ofstream Out(Path, std::ios::binary);
        Out.write("\x12\x34\x56", 3);
    }
    TVLSource In(Path.string(), /*LittleEndian=*/false);
    uint16_t w = 0;
    ASSERT_TRUE(In.U16(w));
    EXPECT_EQ(w, 0x1234);
    EXPECT_FALSE(In.U16(w));
    std::filesystem::remove(Path);
    TVLSource Missing((Path.string() + ".missing"), false);
    EXPECT_EQ(Missing.Size(), 0u);
    uint8_t b = 0;
    EXPECT_FALSE(Missing.U8(b));
}

}  // namespace
}  // namespace velbrin
