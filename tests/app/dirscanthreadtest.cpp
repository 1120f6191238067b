// The folder watcher with real inotify: names created, deleted or renamed refresh the list;
// touch, chmod, writes and changes in subfolders do not (a file written refreshes only its own
// row); a watcher that is stopped never reports and leaves no thread behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <fstream>

#include "app/dirscanthread.h"
#include "app/filelistview.h"
#include "apptestutil.h"
#include "platform/ui/forms.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"

using namespace quillmark;
using apptest::MakeDir;
using apptest::MakeFile;
using apptest::WaitFor;

namespace {

struct WatchScene {
    plat::TForm Form{nullptr};
    TFileListView* List;
    explicit WatchScene(const std::string& Folder) {
        Form.SetBounds(0, 0, 300, 200);
        List = new TFileListView(&Form);
        List->SetParent(&Form);
        List->SetMultiSelect(true);  // as the main window sets it up
        List->SetRowSelect(true);
        List->SetBounds(0, 0, 300, 200);
        List->SetShowFolders(true);
        List->SetDirectory(Folder);
    }
    // The running watcher's id: a report starts a new watcher, so a change of id is a report.
    uint64_t WatcherId() const { return List->ThreadCount() == 1 ? List->GetThread(0)->Id : 0; }
    bool Has(const std::string& Name) const {
        for (int32_t i = 0; i < List->EntryCount(); ++i)
            if (List->EntryName(i) == Name) return true;
        return false;
    }
};

// Time for a notification to arrive if it was going to (the watcher wakes at once).
constexpr int kQuiet = 400;

}  // namespace

QM_THREADED_SUITE(FolderWatcher);

TEST(FolderWatcher, NamesCreatedDeletedOrRenamedRefreshTheList) {
    qmtest::TempDir dir;
    MakeFile(dir.File("first"));
    WatchScene s(dir.Path());
    ASSERT_EQ(s.List->EntryCount(), 1);

    MakeFile(dir.File("second"));
    EXPECT_TRUE(WaitFor([&] { return s.Has("second"); }));
    // A second change afterwards is caught as well.
    std::filesystem::rename(dir.File("second"), dir.File("renamed"));
    EXPECT_TRUE(WaitFor([&] { return s.Has("renamed") && !s.Has("second"); }));
    std::filesystem::remove(dir.File("first"));
    EXPECT_TRUE(WaitFor([&] { return !s.Has("first"); }));
    MakeDir(dir.File("folder"));
    EXPECT_TRUE(WaitFor([&] { return s.Has("folder"); }));
    // Moved in from elsewhere.
    qmtest::TempDir other;
    MakeFile(other.File("visitor"));
    std::filesystem::rename(other.File("visitor"), dir.File("visitor"));
    EXPECT_TRUE(WaitFor([&] { return s.Has("visitor"); }));
    EXPECT_EQ(s.List->ThreadCount(), 1);
}

TEST(FolderWatcher, TouchChmodWritesAndSubfoldersDoNotRefresh) {
    qmtest::TempDir dir;
    MakeFile(dir.File("f"));
    MakeDir(dir.File("sub"));
    WatchScene s(dir.Path());
    const uint64_t id = s.WatcherId();
    ASSERT_NE(id, 0u);
    utime(dir.File("f").c_str(), nullptr);
    chmod(dir.File("f").c_str(), 0600);
    std::ofstream(dir.File("f"), std::ios::app) << "content";
    MakeFile(dir.File("sub/inner"));
    std::filesystem::remove(dir.File("sub/inner"));
    apptest::Pump(kQuiet);
    EXPECT_EQ(s.WatcherId(), id) << "the list was refreshed";
    // The same watcher still reports a real change.
    MakeFile(dir.File("g"));
    EXPECT_TRUE(WaitFor([&] { return s.WatcherId() != id && s.Has("g"); }));
}

TEST(FolderWatcher, ChangingFolderOrFreeingTheListStopsItsWatchers) {
    qmtest::TempDir a, b;
    const int before = apptest::ThreadCount();
    auto s = std::make_unique<WatchScene>(a.Path());
    EXPECT_EQ(apptest::ThreadCount(), before + 1);
    // Switching quickly leaves one watcher, for the current folder.
    for (int i = 0; i < 10; ++i) s->List->SetDirectory(i % 2 ? a.Path() : b.Path());
    EXPECT_EQ(s->List->ThreadCount(), 1);
    EXPECT_EQ(apptest::ThreadCount(), before + 1);
    EXPECT_EQ(s->List->GetThread(0)->FolderPath, a.Path() + "/");
    s->List->SetDirectory(b.Path());
    const uint64_t id = s->WatcherId();
    // Changes in the folder left behind report nothing.
    MakeFile(a.File("late"));
    apptest::Pump(kQuiet);
    EXPECT_EQ(s->WatcherId(), id);
    EXPECT_EQ(s->List->EntryCount(), 0);

    // A change, then the list freed before the report is handled: nothing reaches the freed list.
    MakeFile(b.File("x"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    s.reset();
    EXPECT_EQ(apptest::ThreadCount(), before);
    apptest::Pump(50);
}

TEST(FolderWatcher, AStoppedRefreshOnlyRestartsTheWatcher) {
    qmtest::TempDir dir;
    WatchScene s(dir.Path());
    s.List->SetDoNotRefresh(true);
    const uint64_t id = s.WatcherId();
    MakeFile(dir.File("new"));
    EXPECT_TRUE(WaitFor([&] { return s.WatcherId() != 0 && s.WatcherId() != id; }));
    EXPECT_FALSE(s.Has("new"));
    s.List->SetDoNotRefresh(false);
    EXPECT_TRUE(s.Has("new"));
}

TEST(FolderWatcher, TheListedFolderRemovedEndsWatchingWithoutASpin) {
    qmtest::TempDir parent;
    const std::string folder = parent.File("gone");
    MakeDir(folder);
    MakeFile(folder + "/f");
    const int before = apptest::ThreadCount();
    WatchScene s(folder);
    ASSERT_EQ(s.List->EntryCount(), 1);
    std::filesystem::remove_all(folder);
    // The report refreshes an empty list; the next watcher cannot be set up and ends.
    EXPECT_TRUE(WaitFor([&] { return s.List->EntryCount() == 0 && s.List->ThreadCount() == 0; }));
    EXPECT_TRUE(WaitFor([&] { return apptest::ThreadCount() == before; }));
}

TEST(FolderWatcher, AWatcherAskedToStopNeverReports) {
    qmtest::TempDir dir;
    WatchScene s(dir.Path());
    // Stopped by hand while its folder changes: it ends at once and its report is never made.
    DirScanThreadNew* w = s.List->GetThread(0);
    MakeFile(dir.File("a"));
    s.List->RemoveThread(w);
    EXPECT_EQ(s.List->ThreadCount(), 0);
    apptest::Pump(kQuiet);
    EXPECT_EQ(s.List->ThreadCount(), 0);
    EXPECT_FALSE(s.Has("a"));
    EXPECT_EQ(s.List->GetThread(-1), nullptr);
    EXPECT_EQ(s.List->GetThread(0), nullptr);
}

namespace {

// Counts the watcher's reports of written files reaching the list.
class CountingFileList : public TFileListView {
public:
    using TFileListView::TFileListView;
    int WrittenReports = 0;
    void WndProc(plat::TMessage& Message) override {
        if (Message.Msg == WM_DIRSCANFILESWRITTEN) ++WrittenReports;
        TFileListView::WndProc(Message);
    }
};

std::string RowSize(TFileListView& List, const std::string& Name) {
    for (int32_t i = 0; i < List.ItemCount(); ++i) {
        const plat::TListItemData row = List.Item(i);
        if (row.Caption == Name) return row.SubItems.empty() ? "(none)" : row.SubItems.back();
    }
    return "(no row)";
}

}  // namespace

TEST(FolderWatcher, AFileWrittenByAnotherProgramRefreshesOnlyItsRow) {
    for (const bool ownerData : {true, false}) {
        SCOPED_TRACE(ownerData ? "owner data" : "held rows");
        qmtest::TempDir dir;
        MakeFile(dir.File("a"));
        MakeFile(dir.File("b"), 10);
        MakeFile(dir.File("c"));
        plat::TForm form(nullptr);
        form.SetBounds(0, 0, 300, 200);
        auto* list = new CountingFileList(&form);
        list->SetParent(&form);
        list->SetMultiSelect(true);
        list->SetRowSelect(true);
        list->SetBounds(0, 0, 300, 200);
        list->SetVirtual(ownerData);
        list->SetDirectory(dir.Path());
        ASSERT_EQ(list->ItemCount(), 3);
        ASSERT_EQ(RowSize(*list, "b"), "10 Bytes");
        ASSERT_EQ(RowSize(*list, "c"), "0 Bytes");
        list->SetItemIndex(2);
        int selectEvents = 0;
        list->OnSelectItem = [&](plat::TListView*, int32_t, bool) { ++selectEvents; };
        ASSERT_EQ(list->ThreadCount(), 1);
        const uint64_t id = list->GetThread(0)->Id;

        // Written in twenty pieces, each with its own open and close, before the window looks.
        for (int i = 0; i < 20; ++i) std::ofstream(dir.File("c"), std::ios::app) << std::string(100, 'x');
        std::ofstream(dir.File("b"), std::ios::trunc).flush();  // emptied
        EXPECT_TRUE(WaitFor([&] { return RowSize(*list, "c") == "1.9 Kb" && RowSize(*list, "b") == "0 Bytes"; }))
            << RowSize(*list, "c") << " " << RowSize(*list, "b");
        apptest::Pump(50);
        EXPECT_LE(list->WrittenReports, 2) << "one report per write";
        EXPECT_GE(list->WrittenReports, 1);
        // The folder was not read again, the selection did not move.
        EXPECT_EQ(list->GetThread(0)->Id, id);
        EXPECT_EQ(list->ItemIndex(), 2);
        EXPECT_EQ(selectEvents, 0);
        EXPECT_EQ(RowSize(*list, "a"), "0 Bytes");

        // A real change afterwards is still a refresh of the folder.
        MakeFile(dir.File("d"));
        EXPECT_TRUE(WaitFor([&] { return list->ItemCount() == 4; }));
        EXPECT_EQ(list->GetSelectedFile(), "c");
    }
}
