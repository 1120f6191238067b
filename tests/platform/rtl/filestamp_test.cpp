#include "platform/rtl/filestamp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "tests/support/testsupport.h"

namespace plat {
namespace {

// Sets the file's last write to Seconds since 1970.
void SetWritten(const std::string& Path, time_t Seconds) {
    const timespec Times[2] = {{Seconds, 0}, {Seconds, 0}};
    ASSERT_EQ(utimensat(0, Path.c_str(), Times, 0), 0);
}

TEST(FileStamp, TellsAWriteOrAReplacementFromTheSameFileLeftAlone) {
    qmtest::TempDir Dir;
    const std::string Path = Dir.File("a.jpg"), Other = Dir.File("b.tmp");
    EXPECT_FALSE(FileStampOf(Path).Exists);
    EXPECT_FALSE(FileStampOf("").Exists);

    qmtest::WriteFileBytes(Path, {1, 2, 3, 4});
    SetWritten(Path, 1000000);
    const TFileStamp First = FileStampOf(Path);
    ASSERT_TRUE(First.Exists);
    EXPECT_EQ(First.Size, 4);
    EXPECT_EQ(First.WrittenNs, int64_t{1000000} * 1000000000);
    EXPECT_EQ(FileStampOf(Path), First);

    // Written in place with the same size: only the time of the write tells.
    qmtest::WriteFileBytes(Path, {5, 6, 7, 8});
    SetWritten(Path, 1000001);
    const TFileStamp Written = FileStampOf(Path);
    EXPECT_NE(Written, First);
    EXPECT_EQ(Written.Inode, First.Inode);

    // Written in place with the same size and its time of last write put back to the nanosecond, as a
    // program that keeps the file's date does: the inode's change time tells. (The file system's
    // clock moves in ticks of a few milliseconds, and the two writes are further apart than that.)
    struct stat Before {};
    ASSERT_EQ(::stat(Path.c_str(), &Before), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    qmtest::WriteFileBytes(Path, {9, 9, 9, 9});
    const timespec Kept[2] = {Before.st_atim, Before.st_mtim};
    ASSERT_EQ(utimensat(0, Path.c_str(), Kept, 0), 0);
    const TFileStamp DateKept = FileStampOf(Path);
    EXPECT_EQ(DateKept.Inode, Written.Inode);
    EXPECT_EQ(DateKept.Size, Written.Size);
    EXPECT_EQ(DateKept.WrittenNs, Written.WrittenNs);
    EXPECT_NE(DateKept, Written);

    // Replaced through a temporary file of the same size and time: another inode.
    qmtest::WriteFileBytes(Other, {5, 6, 7, 8});
    SetWritten(Other, 1000001);
    ASSERT_EQ(std::rename(Other.c_str(), Path.c_str()), 0);
    const TFileStamp Replaced = FileStampOf(Path);
    EXPECT_NE(Replaced, DateKept);
    EXPECT_EQ(Replaced.Size, DateKept.Size);
    EXPECT_EQ(Replaced.WrittenNs, DateKept.WrittenNs);

    // A new size.
    qmtest::WriteFileBytes(Path, {5, 6, 7});
    SetWritten(Path, 1000001);
    EXPECT_EQ(FileStampOf(Path).Size, 3);
}

}  // namespace
}  // namespace plat
