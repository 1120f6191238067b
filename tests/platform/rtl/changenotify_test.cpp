// The folder change notification over inotify: names created, deleted or moved fire it; touch,
// chmod, writes and changes in subfolders do not; a wake ends a wait at once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <fstream>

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
        EXPECT_EQ(n.Wait(50), N::wrTimeout);   // the events were consumed
        n.Wake();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(n.Wait(5000), N::wrWoken);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    }
    {
        N n;
        EXPECT_FALSE(n.Watch(dir.File("missing")));
        EXPECT_FALSE(n.Watch(dir.File("f")));   // once per object
        EXPECT_EQ(n.Wait(10), N::wrFailed);
    }
    {
        N n;
        EXPECT_FALSE(n.Watch(dir.File("f")));   // not a folder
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
