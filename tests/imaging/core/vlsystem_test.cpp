/*
 * Runs the platform helpers against the real host and compares each answer with something known
 * independently: an environment variable the test sets, the kernel's own flags line, files and
 * folders made in a temporary folder, or a filled-in font record. Tests that need something the
 * host may not offer skip instead of failing. The tests share no fixture, but the remote session
 * test changes the environment of the whole process and must put it back.
 */
#include "imaging/core/vlsystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/rtl/files.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

TEST(VLSystem, VersionQueriesDescribeAModernSystem) {
    EXPECT_TRUE(VLIs_Win2000_ME_XP());
    EXPECT_FALSE(VLIs_XP());
    EXPECT_FALSE(VLIs_98());
}

TEST(VLSystem, RemoteSessionFollowsTheSshVariable) {
    const char* old = std::getenv("SSH_CONNECTION");
    // The text is copied because the pointer from getenv may no longer be valid once setenv or
    // unsetenv has run.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("SSH_CONNECTION", "10.0.0.1 50000 10.0.0.2 22", 1);
    EXPECT_TRUE(VLIsRemoteSession());
    ::unsetenv("SSH_CONNECTION");
    EXPECT_FALSE(VLIsRemoteSession());
    if (saved) ::setenv("SSH_CONNECTION", saved->c_str(), 1);
}

TEST(VLSystem, MmxAsTheKernelReportsIt) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    if (!cpuinfo) GTEST_SKIP() << "/proc/cpuinfo is not readable";
    std::string line;
    bool found = false, mmx = false;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) == 0) {
            found = true;
            // The added space lets mmx match as the last word of the line, and the spaces around
            // it keep longer flags such as mmxext from matching.
            mmx = (line + " ").find(" mmx ") != std::string::npos;
            break;
        }
    }
    if (!found) GTEST_SKIP() << "no x86 flags line in /proc/cpuinfo";
    EXPECT_EQ(VLMMXSupported(), mmx);
}

TEST(VLSystem, FileSizes) {
    qmtest::TempDir dir;
    const std::string small = dir.File("small.bin");
    qmtest::WriteFileBytes(small, std::vector<uint8_t>(1234, 7));
    EXPECT_EQ(_getfilesize(small), 1234);
    qmtest::WriteFileBytes(dir.File("empty"), {});
    EXPECT_EQ(_getfilesize(dir.File("empty")), 0);
    EXPECT_EQ(_getfilesize(dir.File("missing")), -1);
    EXPECT_EQ(_getfilesize(dir.Path()), -1);
    EXPECT_EQ(_getfilesize(""), -1);

    // A sparse file larger than 4 GiB: the size needs 64 bits.
    const std::string big = dir.File("big.bin");
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // This is 5,368,709,123 bytes. A size cut to 32 bits would come back as 1,073,741,827, which
    // is positive and looks plausible, so only the exact comparison catches it.
    const int64_t bigSize = (int64_t(5) << 30) + 3;
    const bool sized = ::ftruncate(fd, bigSize) == 0;
    ::close(fd);
    // The skip comes after the close, since GTEST_SKIP returns from the test and would otherwise
    // leave the descriptor open.
    if (!sized) GTEST_SKIP() << "the temporary folder does not take a 5 GiB sparse file";
    EXPECT_EQ(_getfilesize(big), bigSize);
}

TEST(VLSystem, ForceDirectories) {
    qmtest::TempDir dir;
    EXPECT_TRUE(VLDirectoryExists(dir.Path()));
    EXPECT_FALSE(VLDirectoryExists(dir.File("nothing")));

    // The doubled and the trailing slash must not count as folders with empty names.
    const std::string deep = dir.File("a/b//c/");
    EXPECT_TRUE(VLForceDirectories(deep));
    EXPECT_TRUE(VLDirectoryExists(dir.File("a")));
    EXPECT_TRUE(VLDirectoryExists(dir.File("a/b/c")));
    EXPECT_TRUE(VLForceDirectories(dir.File("a/b")));  // already there
    EXPECT_TRUE(VLForceDirectories("/"));

    // A file where a folder should be: reported, and nothing made below it.
    qmtest::WriteFileBytes(dir.File("file"), {1});
    EXPECT_FALSE(VLDirectoryExists(dir.File("file")));
    EXPECT_FALSE(VLForceDirectories(dir.File("file/sub/leaf")));
    EXPECT_FALSE(VLForceDirectories(dir.File("file")));

    try {
        VLForceDirectories("");
        ADD_FAILURE() << "an empty path must raise";
    } catch (const plat::EInOutError& e) {
        EXPECT_STREQ(e.what(), "Cannot Create Directory");
    }
}

TEST(VLSystem, FontStylesFromALogicalFont) {
    EXPECT_TRUE(VLExtractStylesFromLogFont(nullptr).Empty());
    plat::TLogFont f;
    EXPECT_TRUE(VLExtractStylesFromLogFont(&f).Empty());
    // Bold starts at exactly 700, so 699 is the largest weight that must not give it.
    f.lfWeight = 699;
    EXPECT_FALSE(VLExtractStylesFromLogFont(&f).Contains(plat::fsBold));
    f.lfWeight = 700;
    EXPECT_EQ(VLExtractStylesFromLogFont(&f), plat::TFontStyles{plat::fsBold});
    f.lfWeight = 900;
    f.lfItalic = 1;
    // The style bytes count as set for values other than 1 too: 255 here and 1 for italic both
    // give their style.
    f.lfStrikeOut = 255;
    EXPECT_EQ(VLExtractStylesFromLogFont(&f), (plat::TFontStyles{plat::fsBold, plat::fsItalic, plat::fsStrikeOut}));
    f.lfWeight = 400;
    f.lfItalic = 0;
    f.lfStrikeOut = 0;
    f.lfUnderline = 1;
    EXPECT_EQ(VLExtractStylesFromLogFont(&f), plat::TFontStyles{plat::fsUnderline});
}

}  // namespace
}  // namespace velbrin
