// The desktop's opener and file icons.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/ui/fileicons.h"
#include "platform/ui/fileiconsqt.h"
#include "platform/ui/shell.h"
#include "tests/support/testsupport.h"

using namespace plat;

namespace {

using qmtest::TextOf;

// Waits (at most ten seconds) for the stub opener to have written Lines lines.
std::string WaitForLines(const std::string& Log, size_t Lines) {
    std::string content;
    // Each of the 1000 rounds reads the whole log again. When time runs out, the text read so far
    // is still returned, so the caller's comparison fails and shows it.
    for (int i = 0; i < 1000; ++i) {
        if (access(Log.c_str(), F_OK) == 0) content = TextOf(qmtest::ReadFileBytes(Log));
        size_t n = 0;
        // The stub writes the newline last, with its own echo, so a line counts only once all its
        // arguments are in the log.
        for (char c : content) n += c == '\n';
        if (n >= Lines) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return content;
}

}  // namespace

TEST(ShellOpen, HandsTheTargetToTheDesktopOpener) {
    qmtest::TempDir dir;
    const std::string log = dir.File("opened.log");
    const std::string stub = dir.File("xdg-open");
    // Each argument gets its own brackets, so a target split at its spaces would show as
    // "[/opt/Quillmark/read][me.txt]" and not match.
    const std::string script =
        "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" + log + "'\necho >> '" + log + "'\n";
    qmtest::WriteFileBytes(stub, std::vector<uint8_t>(script.begin(), script.end()));
    ASSERT_EQ(chmod(stub.c_str(), 0755), 0);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The stub's directory goes in front, so the stub is found before an installed xdg-open, while
    // sh and its tools stay reachable.
    setenv("PATH", (dir.Path() + ":" + oldPath).c_str(), 1);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);

    struct Case {
        std::string Target;
        std::string Logged;
    };
    const Case cases[] = {
        {"https://example.org/q?clickfrom=about&x=1", "[https://example.org/q?clickfrom=about&x=1]"},
        {"mailto:help@example.org?subject=Information Request (Quillmark 1.2)",
         "[mailto:help@example.org?subject=Information Request (Quillmark 1.2)]"},
        {"/opt/Quillmark/read me.txt", "[/opt/Quillmark/read me.txt]"},
        {"-n odd.txt", "[" + std::string(cwd) + "/-n odd.txt]"},  // never read as an option
    };
    std::string expected;
    size_t lines = 0;
    // The log is only appended to, so the expected text grows with it. Waiting for each line
    // before the next call keeps the order fixed even if the opener runs in the background.
    for (const auto& c : cases) {
        EXPECT_TRUE(ShellOpen(c.Target)) << c.Target;
        expected += c.Logged + "\n";
        EXPECT_EQ(WaitForLines(log, ++lines), expected);
    }
    EXPECT_FALSE(ShellOpen(""));
    // The environment belongs to the whole process, so later tests would otherwise look for
    // programs in the deleted directory.
    setenv("PATH", oldPath.c_str(), 1);
}

TEST(FileIcons, OneIndexPerKindOfEntry) {
    qmtest::TempDir dir;
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0755), 0);
    qmtest::WriteFileBytes(dir.File("a.jpg"), {1});
    qmtest::WriteFileBytes(dir.File("B.JPG"), {2});
    // The link's target is relative to its own directory. The link must get the icon of the folder
    // it leads to.
    ASSERT_EQ(symlink("folder", dir.File("link").c_str()), 0);
    TFileIcons& icons = TFileIcons::Instance();
    const int folder = icons.IconIndex(dir.File("folder"));
    const int jpeg = icons.IconIndex(dir.File("a.jpg"));
    EXPECT_NE(folder, jpeg);
    EXPECT_EQ(icons.IconIndex(dir.File("B.JPG")), jpeg);
    EXPECT_EQ(icons.IconIndex(dir.File("link")), folder);
    EXPECT_EQ(icons.IconIndex(dir.File("folder")), folder);
    for (int i : {folder, jpeg}) {
        ASSERT_GE(i, 0);
        ASSERT_LT(i, icons.Count());
        EXPECT_FALSE(FileIconAt(i).isNull());
    }
    // Valid indexes run from 0 to Count() - 1; Count() and -1 are the nearest values outside, and
    // both give a null icon.
    EXPECT_TRUE(FileIconAt(icons.Count()).isNull());
    EXPECT_TRUE(FileIconAt(-1).isNull());
}
