#include "imaging/core/vlfilebuffer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>

#include "platform/rtl/files.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

// Prefix + "-" + eight upper-case hexadecimal digits + ".tmp".
bool IsTempName(const std::string& Name, const std::string& Prefix) {
    if (Name.size() != Prefix.size() + 13 || Name.compare(0, Prefix.size() + 1, Prefix + "-") != 0) return false;
    if (Name.compare(Name.size() - 4, 4, ".tmp") != 0) return false;
    for (size_t i = Prefix.size() + 1; i < Prefix.size() + 9; ++i)
        if (!((Name[i] >= '0' && Name[i] <= '9') || (Name[i] >= 'A' && Name[i] <= 'F'))) return false;
    return true;
}

// Every temporary file of these tests goes into a private folder.
class FileBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        FSaved = DefTEMPPATH;
        DefTEMPPATH = FDir.Path();  // without a trailing '/': the store adds it
    }
    void TearDown() override { DefTEMPPATH = FSaved; }

    // Writes Bytes at Position through a write-only mapping.
    static void Put(TVLFileBuffer& B, int64_t Position, const std::vector<uint8_t>& Bytes) {
        void* p = B.Map(Position, static_cast<int64_t>(Bytes.size()), {vldWrite});
        std::memcpy(p, Bytes.data(), Bytes.size());
        B.UnMap(p);
    }
    static std::vector<uint8_t> Pattern(size_t N, uint8_t Seed) {
        std::vector<uint8_t> v(N);
        for (size_t i = 0; i < N; ++i) v[i] = static_cast<uint8_t>(i * 7 + Seed + i / 251);
        return v;
    }

    qmtest::TempDir FDir;
    std::string FSaved;
};

TEST_F(FileBufferTest, CreatesAPrivateFileOfTheGivenSizeAndDeletesIt) {
    TVLFileBuffer b;
    EXPECT_FALSE(b.IsAllocated());
    EXPECT_FALSE(b.DeAllocate());  // nothing to delete
    ASSERT_TRUE(b.AllocateFile(1000, "IMG"));
    ASSERT_TRUE(b.IsAllocated());
    const std::string name = b.FileName();
    EXPECT_EQ(plat::ExtractFilePath(name), FDir.Path() + "/");
    EXPECT_TRUE(IsTempName(plat::ExtractFileName(name), "IMG"));
    // The name is gone from the folder at once, so a killed process leaves nothing behind; the
    // open file is still there to use.
    EXPECT_FALSE(plat::FileExists(name));
    struct stat st {};
    ASSERT_EQ(::stat(b.ContentPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1000);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_EQ(qmtest::ReadFileBytes(b.ContentPath()), std::vector<uint8_t>(1000, 0));  // reads as zeros
    EXPECT_TRUE(b.DeAllocate());
    EXPECT_FALSE(b.IsAllocated());
    EXPECT_EQ(b.ContentPath(), "");
}

TEST_F(FileBufferTest, DestructionDeletesTheFile) {
    std::string name;
    {
        TVLFileBuffer b;
        ASSERT_TRUE(b.AllocateFile(10, "ILIST"));
        name = b.FileName();
        b.Map(0, 4, {vldRead, vldWrite});  // still mapped at destruction
    }
    EXPECT_FALSE(plat::FileExists(name));
}

TEST_F(FileBufferTest, FailsCleanlyWhereNoFileCanBeMade) {
    DefTEMPPATH = FDir.File("missing/folder");
    TVLFileBuffer b;
    EXPECT_FALSE(b.AllocateFile(10, "IMG"));
    EXPECT_FALSE(b.IsAllocated());
    DefTEMPPATH = FDir.Path();
    EXPECT_FALSE(b.AllocateFile(-1, "IMG"));
}

TEST_F(FileBufferTest, TempNamesFollowThePattern) {
    const std::string dir = FDir.Path() + "/";
    std::string n = VLGetTempFileName("IMG", dir);
    ASSERT_EQ(n.size(), dir.size() + 16);
    EXPECT_TRUE(IsTempName(n.substr(dir.size()), "IMG"));
    // The number is below 2^31 - 1, so the first digit is at most 7.
    EXPECT_LE(n[dir.size() + 4], '7');
    EXPECT_TRUE(IsTempName(plat::ExtractFileName(VLGetTempFileName2()), "vltemp"));
    EXPECT_EQ(plat::ExtractFilePath(VLGetTempFileName2()), dir);
}

TEST_F(FileBufferTest, MapAndUnMapRoundTrip) {
    TVLFileBuffer b;
    ASSERT_TRUE(b.AllocateFile(64, "IMG"));
    const auto data = Pattern(20, 3);
    Put(b, 10, data);
    auto file = qmtest::ReadFileBytes(b.ContentPath());
    ASSERT_EQ(file.size(), 64u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 10));
    EXPECT_EQ(file[9], 0);
    EXPECT_EQ(file[30], 0);

    auto* p = static_cast<uint8_t*>(b.Map(12, 5, {vldRead}));
    EXPECT_EQ(std::vector<uint8_t>(p, p + 5), std::vector<uint8_t>(data.begin() + 2, data.begin() + 7));
    EXPECT_EQ(b.IndexOf(p), 0);
    b.UnMap(p);
    EXPECT_EQ(b.IndexOf(p), -1);
}

TEST_F(FileBufferTest, AccessDecidesWhetherToReadAndWriteBack) {
    TVLFileBuffer b;
    ASSERT_TRUE(b.AllocateFile(10, "IMG"));
    // A write-only mapping reads nothing, so it may even reach past the end of the file...
    void* w = b.Map(8, 100, {vldWrite});
    std::memset(w, 0xAB, 100);
    b.UnMap(w);
    EXPECT_EQ(plat::FileSize(b.ContentPath()), 108);
    // ...while a reading mapping of bytes that are not there fails.
    EXPECT_THROW(b.Map(100, 20, {vldRead}), plat::EReadError);
    EXPECT_EQ(b.MappingCount(), 0);

    // A read-only mapping is never written back.
    auto* r = static_cast<uint8_t*>(b.Map(8, 4, {vldRead}));
    std::memset(r, 0x11, 4);
    b.UnMap(r);
    auto file = qmtest::ReadFileBytes(b.ContentPath());
    EXPECT_EQ(file[8], 0xAB);
    EXPECT_EQ(file[11], 0xAB);
}

TEST_F(FileBufferTest, OverlappingMappingsLastReleasedWins) {
    TVLFileBuffer b;
    ASSERT_TRUE(b.AllocateFile(16, "IMG"));
    auto* a = static_cast<uint8_t*>(b.Map(0, 8, {vldRead, vldWrite}));
    auto* c = static_cast<uint8_t*>(b.Map(4, 8, {vldRead, vldWrite}));
    std::memset(a, 1, 8);
    std::memset(c, 2, 8);
    b.UnMap(c);
    b.UnMap(a);  // released last: bytes 4..7 end as 1
    auto file = qmtest::ReadFileBytes(b.ContentPath());
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 12),
              (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2}));

    // UnMapAll releases the last mapped first: the first mapping's bytes win.
    a = static_cast<uint8_t*>(b.Map(0, 4, {vldWrite}));
    c = static_cast<uint8_t*>(b.Map(0, 4, {vldWrite}));
    std::memset(a, 7, 4);
    std::memset(c, 9, 4);
    b.UnMapAll();
    EXPECT_EQ(qmtest::ReadFileBytes(b.ContentPath())[0], 7);
}

TEST_F(FileBufferTest, UnMapOfAnUnknownBlockIsAListError) {
    TVLFileBuffer b;
    ASSERT_TRUE(b.AllocateFile(4, "IMG"));
    int x = 0;
    EXPECT_THROW(b.UnMap(&x), plat::EListError);
}

TEST_F(FileBufferTest, ReAllocateGrowsAndCutsKeepingTheBytes) {
    TVLFileBuffer b;
    ASSERT_TRUE(b.AllocateFile(8, "IMG"));
    Put(b, 0, {1, 2, 3, 4, 5, 6, 7, 8});
    b.ReAllocateFile(12);
    EXPECT_EQ(qmtest::ReadFileBytes(b.ContentPath()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}));
    b.ReAllocateFile(3);
    EXPECT_EQ(qmtest::ReadFileBytes(b.ContentPath()), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(b.FileSize(), 3);
}

TEST_F(FileBufferTest, WholeFileCopyMakesTheDestinationAnExactCopy) {
    TVLFileBuffer src, dst;
    ASSERT_TRUE(src.AllocateFile(3000, "IMG"));
    ASSERT_TRUE(dst.AllocateFile(5000, "IMG"));  // longer before the copy
    const auto data = Pattern(3000, 5);
    Put(src, 0, data);
    void* pending = src.Map(0, 2, {vldWrite});  // written back before the copy
    static_cast<uint8_t*>(pending)[0] = 0xEE;
    const std::string dstName = dst.FileName();
    src.CopyTo(dst, 0, 3000);
    auto got = qmtest::ReadFileBytes(dst.ContentPath());
    ASSERT_EQ(got.size(), 3000u);
    EXPECT_EQ(got[0], 0xEE);
    EXPECT_TRUE(std::equal(data.begin() + 2, data.end(), got.begin() + 2));
    EXPECT_EQ(src.MappingCount(), 0);
    EXPECT_EQ(dst.FileName(), dstName);
}

TEST_F(FileBufferTest, PartialCopyGoesThroughChunksAndGrowsTheDestination) {
    TVLFileBuffer src, dst;
    const int64_t size = 2500000, pos = 1000;  // three passes of at most 1 MiB
    ASSERT_TRUE(src.AllocateFile(pos + size, "IMG"));
    ASSERT_TRUE(dst.AllocateFile(10, "IMG"));
    const auto data = Pattern(static_cast<size_t>(size), 9);
    Put(src, pos, data);
    Put(dst, 0, std::vector<uint8_t>(10, 0x55));
    src.CopyTo(dst, pos, size);
    auto got = qmtest::ReadFileBytes(dst.ContentPath());
    ASSERT_EQ(static_cast<int64_t>(got.size()), pos + size);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 10), std::vector<uint8_t>(10, 0x55));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin() + pos));
}

TEST_F(FileBufferTest, FailedCopyKeepsTheDestinationFile) {
    TVLFileBuffer src, dst;
    ASSERT_TRUE(src.AllocateFile(100, "IMG"));
    ASSERT_TRUE(dst.AllocateFile(50, "IMG"));
    Put(dst, 0, std::vector<uint8_t>(50, 0x42));
    // A range beyond the end of the source cannot be read.
    EXPECT_THROW(src.CopyTo(dst, 80, 40), plat::EReadError);
    EXPECT_TRUE(dst.IsAllocated());
    EXPECT_TRUE(plat::FileExists(dst.ContentPath()));
    EXPECT_EQ(qmtest::ReadFileBytes(dst.ContentPath()), std::vector<uint8_t>(50, 0x42));
}

TEST_F(FileBufferTest, FailedWholeFileCopyKeepsTheDestinationFile) {
    TVLFileBuffer src, dst;
    ASSERT_TRUE(src.AllocateFile(200000, "IMG"));
    ASSERT_TRUE(dst.AllocateFile(10, "IMG"));
    Put(dst, 0, std::vector<uint8_t>(10, 0x42));
    // Files of this process may not grow beyond 64 KiB while copying: the write fails.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 65536;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(src.CopyTo(dst, 0, 200000), plat::EWriteError);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(dst.IsAllocated());
    ASSERT_TRUE(plat::FileExists(dst.ContentPath()));
    // The destination still works as a store.
    Put(dst, 0, {1, 2});
    EXPECT_EQ(qmtest::ReadFileBytes(dst.ContentPath())[1], 2);
}

TEST_F(FileBufferTest, CopyNeedsBothBuffersAllocated) {
    TVLFileBuffer src, dst;
    ASSERT_TRUE(src.AllocateFile(10, "IMG"));
    EXPECT_NO_THROW(src.CopyTo(dst, 0, 10));
    EXPECT_FALSE(dst.IsAllocated());
}

}  // namespace
}  // namespace velbrin
