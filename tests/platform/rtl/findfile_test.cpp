/*
 * Checks the file search and its attribute bits against a real folder. For each test the fixture
 * builds a fresh folder with one entry per kind, and Search runs a whole FindFirst, FindNext,
 * FindClose cycle over it into a map. The tests then compare that map, or just its names, with
 * what a pattern and an attribute set should give.
 */
#include "platform/rtl/findfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>

#include "tests/support/testsupport.h"

namespace plat {
namespace {

// A folder holding one entry of every kind the attribute mapping tells apart.
class KindsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        Write("plain.JPG", "12345");
        Write("ro.txt", "abc");
        ASSERT_EQ(chmod(dir.File("ro.txt").c_str(), 0444), 0);
        Write(".hidden", "");
        ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(dir.File(".hsub").c_str(), 0755), 0);
        ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0644), 0);
        // The relative target resolves against the link's own folder, so the link leads to sub and
        // is expected to carry faDirectory like sub itself.
        ASSERT_EQ(symlink("sub", dir.File("linkdir").c_str()), 0);
    }
    void Write(const std::string& Name, const std::string& Text) {
        qmtest::WriteFileBytes(dir.File(Name), std::vector<uint8_t>(Text.begin(), Text.end()));
    }
    // Name -> attributes of everything found.
    std::map<std::string, int> Search(const std::string& Pattern, int Attr) {
        std::map<std::string, int> found;
        TSearchRec f;
        // A result of 0 means f holds an entry; any other value ends the loop, so a pattern
        // without matches gives an empty map.
        for (int r = FindFirst(dir.Path() + "/" + Pattern, Attr, f); r == 0; r = FindNext(f)) {
            // emplace refuses a name already present, so an entry reported twice fails here
            // instead of vanishing in the map.
            EXPECT_TRUE(found.emplace(f.Name, f.Attr).second) << f.Name << " found twice";
            if (f.Name == "plain.JPG") {
                EXPECT_EQ(f.Size, 5);
            }
            if (f.Name == "sub") {
                EXPECT_EQ(f.Size, 0);
            }
        }
        FindClose(f);
        return found;
    }
    qmtest::TempDir dir;
};

TEST_F(KindsFolder, AttributesFollowTheModes) {
    // 0444 counts as read-only even when the tests run as root, who could still write it.
    const std::map<std::string, int> want = {
        {"plain.JPG", 0},
        {"ro.txt", faReadOnly},
        {".hidden", faHidden},
        {"sub", faDirectory},
        {".hsub", faDirectory | faHidden},
        {"pipe", faSysFile},
        {"linkdir", faDirectory},
    };
    // The whole map is compared, so "*.*" must also find names without a dot, such as pipe, and
    // must not report "." or "..".
    EXPECT_EQ(Search("*.*", faAnyFile), want);
    for (const auto& [name, attr] : want) EXPECT_EQ(FileGetAttr(dir.File(name)), attr) << name;
    EXPECT_EQ(FileGetAttr(dir.File("missing")), -1);
}

TEST_F(KindsFolder, TheAttributeSetSelectsWhatIsListed) {
    using Names = std::vector<std::string>;
    // The map hands out names in byte order, so the Want lists are sorted that way and the order
    // of the folder listing does not matter.
    auto names = [](const std::map<std::string, int>& M) {
        Names n;
        for (const auto& [name, attr] : M) n.push_back(name);
        return n;
    };
    struct Case {
        const char* Pattern;
        int Attr;
        Names Want;
    };
    // An entry that is hidden, a folder or a system file needs all of those bits in Attr. .hsub is
    // both hidden and a folder, so it is absent with faDirectory or faHidden alone and appears
    // only when both are given.
    const Case cases[] = {
        {"*.*", 0, {"plain.JPG", "ro.txt"}},           // ordinary files are always listed
        {"*.*", faReadOnly, {"plain.JPG", "ro.txt"}},  // read-only selects nothing
        {"*.*", faArchive, {"plain.JPG", "ro.txt"}},
        {"*", faDirectory, {"linkdir", "plain.JPG", "ro.txt", "sub"}},
        {"*.*", faHidden, {".hidden", "plain.JPG", "ro.txt"}},
        {"*.*", faSysFile, {"pipe", "plain.JPG", "ro.txt"}},
        {"*.*", faHidden | faDirectory, {".hidden", ".hsub", "linkdir", "plain.JPG", "ro.txt", "sub"}},
        {"*.jpg", faAnyFile, {"plain.JPG"}},  // matching ignores case
        {"?LAIN.*", faAnyFile, {"plain.JPG"}},
        {"*.png", faAnyFile, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(names(Search(c.Pattern, c.Attr)), c.Want) << c.Pattern << " " << c.Attr;
}

TEST(FindFile, MissingFolderFindsNothing) {
    TSearchRec f;
    EXPECT_NE(FindFirst("/nonexistent-folder-for-a-test/*.*", faAnyFile, f), 0);
    EXPECT_NE(FindNext(f), 0);  // no search in progress: no crash, nothing found
    FindClose(f);
}

}  // namespace
}  // namespace plat
