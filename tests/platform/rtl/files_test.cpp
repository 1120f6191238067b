/*
 * Checks the helpers that take file names apart and the ones that act on real files. The name
 * tests compare plain strings, apart from the temporary folder, which has to exist. The file test
 * is one sequence in a fresh temporary folder, where each step relies on the files left by the
 * steps before it.
 */
#include "platform/rtl/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/testsupport.h"

namespace plat {
namespace {

TEST(FileNames, PartsOfAName) {
    struct Case {
        const char* Name;
        const char* Path;
        const char* Dir;
        const char* File;
        const char* Ext;
    };
    // Path keeps its trailing slash and Dir drops it, except at the root, where "/c" gives "/" for
    // both. Ext runs from the last dot of the file name and includes it, so "y.tar.gz" gives ".gz"
    // and "pic." gives a lone ".".
    const Case cases[] = {
        {"/a/b/c.txt", "/a/b/", "/a/b", "c.txt", ".txt"},
        {"a.b/c", "a.b/", "a.b", "c", ""},  // the dot belongs to the folder
        {"y.tar.gz", "", "", "y.tar.gz", ".gz"},
        {"noext", "", "", "noext", ""},
        {"/dir.d/", "/dir.d/", "/dir.d", "", ""},
        {"/c", "/", "/", "c", ""},
        {"pic.", "", "", "pic.", "."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.Name), c.Path) << c.Name;
        EXPECT_EQ(ExtractFileDir(c.Name), c.Dir) << c.Name;
        EXPECT_EQ(ExtractFileName(c.Name), c.File) << c.Name;
        EXPECT_EQ(ExtractFileExt(c.Name), c.Ext) << c.Name;
    }
}

TEST(FileNames, ChangeFileExtAndDelimiters) {
    EXPECT_EQ(ChangeFileExt("/p/f.jpg", ".tif"), "/p/f.tif");
    EXPECT_EQ(ChangeFileExt("/p/f.jpg", ""), "/p/f");
    // The only dot lies before the slash, so there is no extension to replace and the new one is
    // appended.
    EXPECT_EQ(ChangeFileExt("a.b/c", ".x"), "a.b/c.x");
    EXPECT_EQ(ChangeFileExt("f", ".png"), "f.png");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp"), "/tmp/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp/"), "/tmp/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/tmp/"), "/tmp");
    // The root keeps its slash, since without it the name would be empty.
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
    const std::string temp = GetTempDirectory();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '/');
    EXPECT_TRUE(DirectoryExists(temp));
}

TEST(Files, CreateCopyRenameDelete) {
    qmtest::TempDir dir;
    const std::string a = dir.File("a.bin"), b = dir.File("b.bin"), c = dir.File("c.bin");
    const std::string sub = dir.File("sub");

    EXPECT_FALSE(FileExists(a));
    // A missing file answers -1, which cannot be mistaken for a real size.
    EXPECT_EQ(FileSize(a), -1);
    qmtest::WriteFileBytes(a, {1, 2, 3});
    EXPECT_TRUE(FileExists(a));
    EXPECT_FALSE(DirectoryExists(a));
    EXPECT_EQ(FileSize(a), 3);

    EXPECT_TRUE(CreateDir(sub));
    EXPECT_FALSE(CreateDir(sub));  // exists already
    EXPECT_TRUE(DirectoryExists(sub));
    EXPECT_FALSE(FileExists(sub));
    EXPECT_FALSE(DirectoryExists(""));

    qmtest::WriteFileBytes(b, {9});
    EXPECT_TRUE(CopyFile(a, b));  // replaces
    EXPECT_EQ(qmtest::ReadFileBytes(b), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(CopyFile(dir.File("none"), c));

    EXPECT_TRUE(RenameFile(b, c));
    EXPECT_FALSE(FileExists(b));
    EXPECT_EQ(FileSize(c), 3);

    EXPECT_TRUE(DeleteFile(c));
    EXPECT_FALSE(DeleteFile(c));
    EXPECT_FALSE(FileExists(c));
}

}  // namespace
}  // namespace plat
