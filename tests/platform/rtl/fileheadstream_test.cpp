// The file stream whose head is read at opening: reads inside, across and beyond the head, seeks
// and size without the file, refusals of what is not a regular file, two streams on one thread.
#include "platform/rtl/fileheadstream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "tests/support/testsupport.h"

namespace plat {
namespace {

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + (i >> 8));
    return v;
}

std::string Write(const std::string& Name, const std::vector<uint8_t>& Bytes) {
    if (FILE* f = std::fopen(Name.c_str(), "wb")) {
        std::fwrite(Bytes.data(), 1, Bytes.size(), f);
        std::fclose(f);
    }
    return Name;
}

TEST(FileHeadStream, ReadsInsideAcrossAndBeyondTheHead) {
    qmtest::TempDir Dir;
    const std::vector<uint8_t> Data = Pattern(10000);
    const std::string Name = Write(Dir.File("a.bin"), Data);
    TFileHeadStream S(Name, 4096);
    EXPECT_EQ(S.HeadFill(), 4096);
    EXPECT_EQ(S.Size(), 10000);
    std::vector<uint8_t> Got(6000);
    for (int64_t At : {int64_t(0), int64_t(100), int64_t(4000), int64_t(4096), int64_t(9000)}) {
        EXPECT_EQ(S.Seek(At, soBeginning), At);
        const int64_t Want = std::min<int64_t>(6000, 10000 - At);
        ASSERT_EQ(S.Read(Got.data(), 6000), Want) << At;
        EXPECT_TRUE(std::equal(Got.begin(), Got.begin() + Want, Data.begin() + At)) << At;
        EXPECT_EQ(S.Position(), At + Want);
    }
    EXPECT_EQ(S.Read(Got.data(), 10), 0);  // at the end
    EXPECT_EQ(S.Seek(-10, soEnd), 9990);
    EXPECT_EQ(S.Seek(-20000, soCurrent), -1);
    EXPECT_EQ(S.Position(), 9990);
    EXPECT_EQ(S.Write(Got.data(), 10), 0);

    // A file shorter than the head is read whole at opening.
    const std::string Small = Write(Dir.File("b.bin"), Pattern(300));
    TFileHeadStream T(Small);
    EXPECT_EQ(T.HeadFill(), 300);
    EXPECT_EQ(T.Read(Got.data(), 6000), 300);
    EXPECT_TRUE(std::equal(Got.begin(), Got.begin() + 300, Pattern(300).begin()));
}

TEST(FileHeadStream, TwoOpenOnOneThreadKeepTheirOwnHeads) {
    qmtest::TempDir Dir;
    const std::string A = Write(Dir.File("a"), std::vector<uint8_t>(500, 0xAA));
    const std::string B = Write(Dir.File("b"), std::vector<uint8_t>(500, 0xBB));
    uint8_t x = 0;
    {
        TFileHeadStream First(A);
        TFileHeadStream Second(B);
        First.Seek(499, soBeginning);
        ASSERT_EQ(First.Read(&x, 1), 1);
        EXPECT_EQ(x, 0xAA);
        ASSERT_EQ(Second.Read(&x, 1), 1);
        EXPECT_EQ(x, 0xBB);
    }
    TFileHeadStream Again(B);  // the thread's buffer is free again
    ASSERT_EQ(Again.Read(&x, 1), 1);
    EXPECT_EQ(x, 0xBB);
}

TEST(FileHeadStream, RefusesWhatIsNotARegularFile) {
    qmtest::TempDir Dir;
    EXPECT_THROW(TFileHeadStream(Dir.File("missing")), EFOpenError);
    EXPECT_THROW(TFileHeadStream(Dir.Path()), EFOpenError);
    const std::string Fifo = Dir.File("pipe");
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    EXPECT_THROW(TFileHeadStream{Fifo}, EFOpenError);  // without waiting for a writer
}

}  // namespace
}  // namespace plat
