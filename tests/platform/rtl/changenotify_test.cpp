// The folder change notification over inotify: names created, deleted or moved fire it; touch,
// chmod, writes and changes in subfolders do not; a wake ends a wait at once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/rtl/changenotify.h"
#include "tests/support/testsupport.h"

namespace {
void MakeFile(const std::string& Path) { std::ofstream(Path, std::ios::binary).flush(); }
void MakeDir(const std::string& Path) { std::filesystem::create_directories(Path); }
}  // namespace

TEST(FolderChangeNotification, FiresOnNamesOnlyAndWakesAtOnce) {
    qmtest::TempDir dir;
    MakeFile(dir.File("f"));
    MakeDir(dir.File("sub"));
    using N = plat::TFolderChangeNotification;
    {
        N n;
        ASSERT_TRUE(n.Watch(dir.Path()));
        chmod(dir.File("f").c_str(), 0600);
        utime(dir.File("f").c_str(), nullptr);
        std::ofstream(dir.File("f"), std::ios::app) << "more";
        MakeFile(dir.File("sub/inner"));
        EXPECT_EQ(n.Wait(100), N::wrTimeout);
        MakeFile(dir.File("g"));
        EXPECT_EQ(n.Wait(1000), N::wrSignalled);
        EXPECT_EQ(n.Wait(50), N::wrTimeout);  // the events were consumed
        n.Wake();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(n.Wait(5000), N::wrWoken);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    }
    {
        N n;
        EXPECT_FALSE(n.Watch(dir.File("missing")));
        EXPECT_FALSE(n.Watch(dir.File("f")));  // once per object
        EXPECT_EQ(n.Wait(10), N::wrFailed);
    }
    {
        N n;
        EXPECT_FALSE(n.Watch(dir.File("f")));  // not a folder
    }
}

TEST(FolderChangeNotification, TheFolderItselfRemovedOrMovedFires) {
    using N = plat::TFolderChangeNotification;
    qmtest::TempDir dir;
    MakeDir(dir.File("w"));
    {
        N n;
        ASSERT_TRUE(n.Watch(dir.File("w")));
        std::filesystem::rename(dir.File("w"), dir.File("moved"));
        EXPECT_EQ(n.Wait(1000), N::wrSignalled);
    }
    {
        N n;
        ASSERT_TRUE(n.Watch(dir.File("moved")));
        std::filesystem::remove(dir.File("moved"));
        EXPECT_EQ(n.Wait(1000), N::wrSignalled);
    }
}

TEST(FolderChangeNotification, FileWritesAreNamedApartFromChanges) {
    using N = plat::TFolderChangeNotification;
    qmtest::TempDir dir;
    MakeFile(dir.File("f"));
    MakeFile(dir.File("g"));
    MakeDir(dir.File("sub"));
    N n;
    ASSERT_TRUE(n.Watch(dir.Path(), true));
    // Written in three pieces with one open, and twice more, with a file of a subfolder and a
    // chmod between: the names once each, no change.
    {
        std::ofstream out(dir.File("f"), std::ios::app);
        for (int i = 0; i < 3; ++i) out << "piece" << std::flush;
    }
    std::ofstream(dir.File("g"), std::ios::app) << "x";
    std::ofstream(dir.File("g"), std::ios::app) << "y";
    std::ofstream(dir.File("sub/inner"), std::ios::app) << "z";
    chmod(dir.File("f").c_str(), 0600);
    EXPECT_EQ(n.Wait(1000), N::wrFilesWritten);
    // The events may come in more than one batch.
    while (n.Wait(100) == N::wrFilesWritten) {}
    EXPECT_EQ(n.TakeWrittenFiles(), (std::set<std::string>{"f", "g"}));
    EXPECT_TRUE(n.TakeWrittenFiles().empty());
    // A file created and written: a change, and its name is kept all the same.
    std::ofstream(dir.File("h")) << "new";
    EXPECT_EQ(n.Wait(1000), N::wrSignalled);
    while (n.Wait(100) != N::wrTimeout) {}
    EXPECT_EQ(n.TakeWrittenFiles(), std::set<std::string>{"h"});
}
