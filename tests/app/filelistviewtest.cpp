// The file list on folders made for each test: masks and attributes, natural sorting by each
// column, size texts, shortcut rows, selection and scroll kept by a refresh, owner data.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "app/filelistview.h"
#include "apptestutil.h"
#include "platform/rtl/files.h"
#include "platform/ui/application.h"
#include "platform/ui/fileicons.h"
#include "platform/ui/forms.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"

using namespace quillmark;
using apptest::MakeDir;
using apptest::MakeFile;

namespace {

// Counts the rows the control asks for.
class CountingList : public TFileListView {
public:
    using TFileListView::TFileListView;
    std::set<int32_t> Asked;

protected:
    void Data(plat::TListView* Sender, int32_t Index, plat::TListItemData& Item) override {
        Asked.insert(Index);
        TFileListView::Data(Sender, Index, Item);
    }
};

struct ListScene {
    plat::TForm Form{nullptr};
    CountingList* List;
    ListScene() {
        Form.SetBounds(0, 0, 400, 300);
        List = new CountingList(&Form);
        List->SetParent(&Form);
        List->SetMultiSelect(true);  // as the main window sets it up
        List->SetRowSelect(true);
        List->SetBounds(0, 0, 400, 300);
        Form.Show();
        plat::Application->ProcessMessages();
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        names.reserve(size_t(List->EntryCount()));
        for (int32_t i = 0; i < List->EntryCount(); ++i) names.push_back(List->EntryName(i));
        return names;
    }
    std::vector<std::string> Sorted() const {
        auto names = Names();
        std::sort(names.begin(), names.end());
        return names;
    }
};

using Names = std::vector<std::string>;

}  // namespace

TEST(FileListSizeText, FollowsTheUnitRules) {
    const struct {
        uint64_t Size;
        const char* Text;
    } cases[] = {
        {0, "0 Bytes"},          {1023, "1023 Bytes"},
        {1024, "1 Kb"},          {1099, "1 Kb"},
        {1124, "1.1 Kb"},        {1536, "1.5 Kb"},
        {2047, "1.9 Kb"},        {1048575, "1023.9 Kb"},
        {1048576, "1 Mb"},       {1572864, "1.5 Mb"},
        {5ull << 30, "5120 Mb"}, {5ull << 40, "5242880 Mb"},  // beyond 32 bits of kilobytes: still exact
    };
    for (const auto& c : cases) EXPECT_EQ(TFileListView::CalculateSize(c.Size), c.Text) << c.Size;
}

TEST(FileListNaturalOrder, ComparesRunByRun) {
    const struct {
        const char *A, *B;
        int Want;
    } cases[] = {
        {"9", "10", -1}, {"10", "007", -1},   {"img2", "img10", -1}, {"Img1", "img2", -1},
        {"a", "A", 0},   {"abc", "abc1", -1}, {"1a", "a", -1},       {"", "a", -1},
        {"x", "", 1},    {"", "", 0},         {"b10c", "B10d", -1},  {"file007", "file7", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NaturalCompareText(c.A, c.B), c.Want) << c.A << " vs " << c.B;
        EXPECT_EQ(NaturalCompareText(c.B, c.A), -c.Want) << c.B << " vs " << c.A;
    }
}

QM_THREADED_SUITE(FileList);

TEST(FileList, MasksAndAttributesSelectTheEntries) {
    qmtest::TempDir dir;
    for (const char* n : {"a.jpg", "A.jpg", "IMG_0001.JPG", "c.png", "d.txt", ".hidden.jpg", "ro.jpg", "noext"})
        MakeFile(dir.File(n));
    chmod(dir.File("ro.jpg").c_str(), 0444);
    MakeDir(dir.File("sub.jpg"));
    ASSERT_EQ(mkfifo(dir.File("pipe.jpg").c_str(), 0644), 0);

    const struct {
        const char* Mask;
        int32_t Attr;
        Names Want;
    } cases[] = {
        // Read-only selects nothing: ordinary files are always there, the others never.
        {"*.*", plat::faReadOnly, {"A.jpg", "IMG_0001.JPG", "a.jpg", "c.png", "d.txt", "noext", "ro.jpg"}},
        {" *.jpg ; *.png", plat::faReadOnly, {"A.jpg", "IMG_0001.JPG", "a.jpg", "c.png", "ro.jpg"}},
        // A name matched by two patterns is listed once.
        {"*.jpg;*.JPG;a*", 0, {"A.jpg", "IMG_0001.JPG", "a.jpg", "ro.jpg"}},
        {"*.jpg", plat::faHidden, {".hidden.jpg", "A.jpg", "IMG_0001.JPG", "a.jpg", "ro.jpg"}},
        {"*.jpg", plat::faDirectory, {"A.jpg", "IMG_0001.JPG", "a.jpg", "ro.jpg", "sub.jpg"}},
        {"*.jpg", plat::faSysFile, {"A.jpg", "IMG_0001.JPG", "a.jpg", "pipe.jpg", "ro.jpg"}},
        {"?.jpg", 0, {"A.jpg", "a.jpg"}},
        {"nothing*", plat::faAnyFile, {}},
    };
    ListScene s;
    s.List->SetDirectory(dir.Path());
    for (const auto& c : cases) {
        s.List->SetSearchAttr(c.Attr);
        s.List->SetMask(c.Mask);
        EXPECT_EQ(s.Sorted(), c.Want) << "mask \"" << c.Mask << "\" attributes " << c.Attr;
    }

    // An empty mask lists as "*.*" and is kept as that.
    s.List->SetSearchAttr(0);
    s.List->SetMask("");
    EXPECT_EQ(s.List->GetMask(), "*.*");
    EXPECT_EQ(s.List->EntryCount(), 7);

    // The switches are the attribute bits.
    s.List->SetShowAnyFiles(true);
    EXPECT_EQ(s.List->SearchAttr(), plat::faAnyFile);
    EXPECT_TRUE(s.List->ShowHiddenFiles());
    s.List->SetShowHiddenFiles(false);
    EXPECT_FALSE(s.List->ShowAnyFiles());
    EXPECT_EQ(s.List->SearchAttr(), plat::faAnyFile & ~plat::faHidden);
    EXPECT_EQ(s.List->EntryCount(), 9);  // the folder and the fifo, not the hidden file
}

TEST(FileList, FoldersAndMissingFolders) {
    qmtest::TempDir dir;
    MakeFile(dir.File("x"));
    ListScene s;
    s.List->SetDirectory(dir.Path() + "/");
    EXPECT_EQ(s.List->GetDirectory(), dir.Path() + "/");
    EXPECT_EQ(s.List->EntryCount(), 1);
    EXPECT_EQ(s.List->ThreadCount(), 1);
    // A missing folder empties the list; the old watcher is left alone.
    s.List->SetDirectory(dir.File("missing"));
    EXPECT_EQ(s.List->GetDirectory(), "");
    EXPECT_EQ(s.List->EntryCount(), 0);
    EXPECT_EQ(s.List->ItemCount(), 0);
    s.List->SetDirectory("/");
    EXPECT_EQ(s.List->GetDirectory(), "/");
}

TEST(FileList, SortsNaturallyByEachColumnWithFoldersFirst) {
    qmtest::TempDir dir;
    MakeDir(dir.File("folderA"));
    MakeDir(dir.File("Folder2"));
    MakeFile(dir.File("img2"), 300);
    MakeFile(dir.File("img10"), 10);
    MakeFile(dir.File("Img1"), 2000);
    ListScene s;
    s.List->SetShowFolders(true);
    s.List->SetDirectory(dir.Path());
    EXPECT_EQ(s.Names(), (Names{"Folder2", "folderA", "Img1", "img2", "img10"}));

    // Each column keeps its own direction; the first click sorts down.
    s.List->ColClick(0);
    EXPECT_EQ(s.Names(), (Names{"folderA", "Folder2", "img10", "img2", "Img1"}));
    s.List->ColClick(0);
    EXPECT_EQ(s.Names(), (Names{"Folder2", "folderA", "Img1", "img2", "img10"}));

    // Size: folders first either way; the first click puts the smallest file first.
    s.List->ColClick(1);
    Names bySize = s.Names();
    EXPECT_EQ(Names(bySize.begin() + 2, bySize.end()), (Names{"img10", "img2", "Img1"}));
    EXPECT_EQ(s.List->EntryInfo(2).SizeText, "10 Bytes");
    EXPECT_EQ(s.List->EntryInfo(4).SizeText, "1.9 Kb");
    EXPECT_TRUE(s.List->EntryInfo(0).IsFolder);
    EXPECT_EQ(s.List->EntryInfo(0).SizeText, "");
    s.List->ColClick(1);
    bySize = s.Names();
    EXPECT_EQ(Names(bySize.begin() + 2, bySize.end()), (Names{"Img1", "img2", "img10"}));
    EXPECT_TRUE(s.List->EntryInfo(0).IsFolder && s.List->EntryInfo(1).IsFolder);

    // The shown rows follow the table.
    EXPECT_EQ(s.List->Item(2).Caption, "Img1");
    EXPECT_EQ(s.List->Item(2).SubItems, (std::vector<std::string>{"1.9 Kb"}));
    EXPECT_EQ(s.List->Item(0).SubItems, (std::vector<std::string>{""}));
}

TEST(FileList, ShortcutRowsShowTheirNameWithTheOverlay) {
    qmtest::TempDir dir;
    MakeFile(dir.File("Photo.LNK"), 1536);
    MakeFile(dir.File("notes.lnk.txt"));
    MakeFile(dir.File("plain.jpg"), 1024);
    ListScene s;
    s.List->SetDirectory(dir.Path());
    ASSERT_EQ(s.Names(), (Names{"notes.lnk.txt", "Photo.LNK", "plain.jpg"}));
    const plat::TListItemData photo = s.List->Item(1);
    EXPECT_EQ(photo.Caption, "Photo");
    EXPECT_EQ(photo.OverlayIndex, 1);
    EXPECT_EQ(photo.SubItems, (std::vector<std::string>{"1.5 Kb"}));
    EXPECT_GE(photo.ImageIndex, 0);
    EXPECT_EQ(s.List->Item(0).OverlayIndex, -1);
    EXPECT_EQ(s.List->Item(0).Caption, "notes.lnk.txt");
    EXPECT_EQ(s.List->Item(2).SubItems, (std::vector<std::string>{"1 Kb"}));

    EXPECT_EQ(s.List->GetSelectedFile(), "");
    EXPECT_EQ(s.List->GetSelectedFiles().Count(), 0);
    s.List->SetItemIndex(1);
    // The file's own name, so that it can be opened: "Photo.lnk" does not exist here.
    EXPECT_EQ(s.List->GetSelectedFile(), "Photo.LNK");
    s.List->SetSelected(2, true);
    plat::TStringList& files = s.List->GetSelectedFiles();
    ASSERT_EQ(files.Count(), 2);
    EXPECT_EQ(files[0], dir.File("Photo.LNK"));
    EXPECT_EQ(files[1], dir.File("plain.jpg"));
}

TEST(FileList, RefreshKeepsSelectionByNameAndTheScrollPosition) {
    qmtest::TempDir dir;
    char name[16];
    for (int i = 0; i < 300; ++i) {
        snprintf(name, sizeof name, "f%03d", i);
        MakeFile(dir.File(name));
    }
    ListScene s;
    s.List->SetDirectory(dir.Path());
    s.List->EnsureVisible(158);  // the selected row in the middle of the screen
    s.List->SetItemIndex(150);
    apptest::Pump(20);
    const int32_t top = s.List->TopIndex();
    ASSERT_GT(top, 0);

    MakeFile(dir.File("f000a"));  // one row more before the selected one
    s.List->RefreshView();
    EXPECT_EQ(s.List->GetSelectedFile(), "f150");
    EXPECT_EQ(s.List->ItemIndex(), 151);
    EXPECT_EQ(s.List->TopIndex(), top);

    // A file the mask no longer takes leaves the selection at its row.
    const std::string mask = s.List->GetMask();
    s.List->SetMask("f0*;f2*");
    EXPECT_EQ(s.List->ItemIndex(), 151);
    EXPECT_EQ(s.List->GetSelectedFile(), "f250");
    s.List->SetMask(mask);
    s.List->SetItemIndex(151);
    apptest::Pump(20);
    const int32_t top2 = s.List->TopIndex();

    // A file that is gone takes the selection with it.
    std::filesystem::remove(dir.File("f150"));
    s.List->RefreshView();
    EXPECT_EQ(s.List->ItemIndex(), -1);
    EXPECT_EQ(s.List->GetSelectedFile(), "");
    EXPECT_EQ(s.List->TopIndex(), top2);
    s.List->SetItemIndex(151);

    // A sort keeps the selected file too.
    s.List->ColClick(0);
    EXPECT_EQ(s.List->GetSelectedFile(), "f151");
    EXPECT_EQ(s.List->ItemIndex(), 299 - 151);
}

TEST(FileList, OwnerDataAsksOnlyForTheShownRows) {
    qmtest::TempDir dir;
    char name[16];
    for (int i = 0; i < 3000; ++i) {
        snprintf(name, sizeof name, "p%04d.jpg", i);
        MakeFile(dir.File(name), i);
    }
    ListScene s;
    s.List->SetDirectory(dir.Path());
    apptest::Pump(50);
    ASSERT_EQ(s.List->ItemCount(), 3000);
    ASSERT_FALSE(s.List->Asked.empty()) << "the view showed no rows";
    EXPECT_LT(*s.List->Asked.rbegin(), 60);
    // Sizes and icons are fetched only for rows that were shown.
    EXPECT_FALSE(s.List->EntryInfo(2000).SizeText.size());
    EXPECT_EQ(s.List->EntryInfo(2000).IconIndex, -1);
    EXPECT_EQ(s.List->EntryInfo(0).SizeText, "0 Bytes");
    EXPECT_NE(s.List->EntryInfo(0).IconIndex, -1);
}

TEST(FileList, RefreshSwitchAndSizeColumn) {
    qmtest::TempDir dir;
    MakeFile(dir.File("one"), 5);
    ListScene s;
    s.List->SetDirectory(dir.Path());
    s.List->SetDoNotRefresh(true);
    MakeFile(dir.File("two"));
    s.List->RefreshView();
    EXPECT_EQ(s.List->EntryCount(), 1);
    s.List->SetDoNotRefresh(false);
    EXPECT_EQ(s.List->EntryCount(), 2);

    ASSERT_EQ(s.List->ColumnCount(), 2);
    s.List->SetColumnFileSize(false);
    EXPECT_EQ(s.List->ColumnCount(), 1);
    EXPECT_TRUE(s.List->Item(0).SubItems.empty());
    s.List->SetColumnFileSize(true);
    ASSERT_EQ(s.List->ColumnCount(), 2);
    EXPECT_EQ(s.List->Column(1).Caption, "Size");
    EXPECT_EQ(s.List->Column(1).Tag, 1);
    EXPECT_EQ(s.List->Item(0).SubItems, (std::vector<std::string>{"5 Bytes"}));
}

TEST(FileList, FollowsItsFilterComboBox) {
    qmtest::TempDir dir;
    MakeFile(dir.File("a.jpg"));
    MakeFile(dir.File("b.png"));
    ListScene s;
    s.List->SetDirectory(dir.Path());
    auto* combo = new plat::TFilterComboBox(&s.Form);
    combo->SetParent(&s.Form);
    combo->SetFilter("JPEG|*.jpg|PNG|*.png");
    s.List->SetFilterCombo(combo);
    EXPECT_EQ(s.List->GetMask(), "*.jpg");
    EXPECT_EQ(s.Names(), (Names{"a.jpg"}));
    combo->SetItemIndex(1);
    if (combo->OnChange) combo->OnChange(combo);
    EXPECT_EQ(s.Names(), (Names{"b.png"}));
    delete combo;
    EXPECT_EQ(s.List->GetFilterCombo(), nullptr);
}

TEST(FileList, HeldRowsWithoutOwnerData) {
    qmtest::TempDir dir;
    MakeFile(dir.File("b10.jpg"), 2048);
    MakeFile(dir.File("b9.jpg"), 20);
    MakeFile(dir.File("Link.lnk"));
    MakeDir(dir.File("dir.jpg"));
    ListScene s;
    std::vector<std::string> added;
    s.List->OnFileAdd = [&](plat::TObject*, int32_t, const std::string& File, const plat::TSearchRec& sr) {
        added.push_back(File + "|" + sr.Name);
    };
    s.List->SetVirtual(false);
    s.List->SetShowFolders(true);
    s.List->SetMask("*.jpg;*.lnk;b9*");
    s.List->SetDirectory(dir.Path());
    // Without owner data a name matched by two patterns is added twice.
    ASSERT_EQ(s.List->ItemCount(), 5);
    EXPECT_EQ(added.size(), 5u);
    EXPECT_NE(std::find(added.begin(), added.end(), dir.File("Link.lnk") + "|Link.lnk"), added.end());
    std::vector<std::string> captions;
    captions.reserve(size_t(s.List->ItemCount()));
    for (int32_t i = 0; i < s.List->ItemCount(); ++i) captions.push_back(s.List->Item(i).Caption);
    EXPECT_EQ(captions, (Names{"dir.jpg", "b9.jpg", "b9.jpg", "b10.jpg", "Link"}));
    EXPECT_EQ(s.List->Item(4).OverlayIndex, 1);
    EXPECT_EQ(s.List->Item(3).SubItems, (std::vector<std::string>{"2 Kb"}));
    // By size: units first (bytes before kilobytes), then the texts.
    s.List->ColClick(1);  // direction -1
    captions.clear();
    for (int32_t i = 0; i < s.List->ItemCount(); ++i) captions.push_back(s.List->Item(i).Caption);
    EXPECT_EQ(captions.front(), "dir.jpg");
    EXPECT_EQ(captions[1], "b10.jpg");
    s.List->SetItemIndex(4);
    EXPECT_EQ(s.List->GetSelectedFile(), s.List->Item(4).OverlayIndex == 1 ? "Link.lnk" : s.List->Item(4).Caption);
}

TEST(FileList, RenameWaitsForTheMouseAndRefusesToReplace) {
    qmtest::TempDir dir;
    MakeFile(dir.File("old.jpg"));
    MakeFile(dir.File("taken.jpg"), 7);
    ListScene s;
    s.List->SetDirectory(dir.Path());
    ASSERT_EQ(s.Names(), (Names{"old.jpg", "taken.jpg"}));
    std::string caption = "new.jpg";
    s.List->Edited(0, caption);
    EXPECT_EQ(caption, "new.jpg");
    EXPECT_TRUE(plat::FileExists(dir.File("new.jpg")));
    s.List->RefreshView();  // held back until the mouse moves over the list
    EXPECT_EQ(s.Names(), (Names{"old.jpg", "taken.jpg"}));
    s.List->MouseMove({}, 1, 1);
    EXPECT_EQ(s.Names(), (Names{"new.jpg", "taken.jpg"}));

    caption = "taken.jpg";
    s.List->Edited(0, caption);
    EXPECT_EQ(caption, "new.jpg");
    EXPECT_EQ(plat::FileSize(dir.File("taken.jpg")), 7);
    EXPECT_TRUE(plat::FileExists(dir.File("new.jpg")));
}

TEST(FileList, InPlaceEditRenamesUnlessReadOnly) {
    qmtest::TempDir dir;
    MakeFile(dir.File("a.jpg"));
    MakeFile(dir.File("b.jpg"));
    ListScene s;
    s.List->SetDirectory(dir.Path());
    s.List->EditCaption(0);
    ASSERT_TRUE(s.List->IsEditing());
    s.List->SetEditText("c.jpg");
    s.List->EndEdit(false);
    EXPECT_FALSE(plat::FileExists(dir.File("a.jpg")));
    EXPECT_TRUE(plat::FileExists(dir.File("c.jpg")));
    // The list follows once the mouse moves over it.
    s.List->MouseMove({}, 1, 1);
    EXPECT_EQ(s.Names(), (Names{"b.jpg", "c.jpg"}));

    // A name that is taken is refused: nothing moves.
    s.List->EditCaption(0);
    s.List->SetEditText("c.jpg");
    s.List->EndEdit(false);
    EXPECT_TRUE(plat::FileExists(dir.File("b.jpg")));
    s.List->MouseMove({}, 1, 1);
    EXPECT_EQ(s.Names(), (Names{"b.jpg", "c.jpg"}));

    s.List->SetReadOnly(true);
    s.List->EditCaption(0);
    EXPECT_FALSE(s.List->IsEditing());
    EXPECT_TRUE(plat::FileExists(dir.File("b.jpg")));
}

QM_THREADED_SUITE(FileListIcons);

TEST(FileListIcons, LargeIconsWhenAskedAndTheIconStyleShowsThemAcross) {
    qmtest::TempDir dir;
    MakeFile(dir.File("a.jpg"), 10);
    MakeFile(dir.File("b.xyzzy"), 10);
    MakeFile(dir.File("c.png"), 10);
    MakeDir(dir.File("sub"));
    const plat::TFileIcons& icons = plat::TFileIcons::Instance();
    ASSERT_GT(plat::TFileIcons::LargeSide(), plat::TFileIcons::SmallSide());
    for (const std::string name : {"a.jpg", "b.xyzzy", "sub"}) {
        SCOPED_TRACE(name);
        const int32_t large = TFileListView::GetIcoIndex(dir.File(name), true);
        EXPECT_EQ(icons.ImageSide(large, true), plat::TFileIcons::LargeSide());
        EXPECT_EQ(icons.ImageSide(TFileListView::GetIcoIndex(dir.File(name), false), false),
                  plat::TFileIcons::SmallSide());
    }
    // The desktop's theme gives a picture its own icon, not the one of any file.
    EXPECT_NE(TFileListView::GetIcoIndex(dir.File("a.jpg"), true),
              TFileListView::GetIcoIndex(dir.File("b.xyzzy"), true));

    ListScene s;
    s.List->SetShowFolders(true);
    s.List->SetDirectory(dir.Path());
    ASSERT_EQ(s.List->ItemCount(), 4);
    s.List->SetViewStyle(plat::vsIcon);
    plat::Application->ProcessMessages();
    const plat::TRect first = s.List->ItemRect(0), second = s.List->ItemRect(1);
    EXPECT_GE(first.Bottom - first.Top, plat::TFileIcons::LargeSide());
    EXPECT_EQ(second.Top, first.Top);  // side by side
    EXPECT_GT(second.Left, first.Left);
    EXPECT_EQ(s.List->GetItemAt((second.Left + second.Right) / 2, (second.Top + second.Bottom) / 2), 1);
    // The selection is the same whichever way the rows are shown.
    s.List->SetItemIndex(2);
    s.List->SetViewStyle(plat::vsReport);
    EXPECT_EQ(s.List->ItemIndex(), 2);
    EXPECT_GT(s.List->ItemRect(1).Top, s.List->ItemRect(0).Top);  // one under the other
}

TEST(FileList, NameColumnTakesTheWidthTheSizeColumnLeaves) {
    ListScene s;
    const int32_t size = s.List->ColumnShownWidth(1);
    const int32_t name = s.List->ColumnShownWidth(0);
    // The frame is all that is left of the list's 400 pixels.
    EXPECT_GT(name, 150);
    EXPECT_LE(name + size, s.List->ClientWidth());
    EXPECT_GE(name + size, s.List->ClientWidth() - 8);

    s.List->SetBounds(0, 0, 700, 300);
    plat::Application->ProcessMessages();
    EXPECT_EQ(s.List->ColumnShownWidth(0), name + 300);
    EXPECT_EQ(s.List->ColumnShownWidth(1), size);

    // Without the size column the name column has the whole width.
    s.List->SetColumnFileSize(false);
    EXPECT_EQ(s.List->ColumnShownWidth(0), name + 300 + size);
    // Never narrower than 150 pixels.
    s.List->SetColumnFileSize(true);
    s.List->SetBounds(0, 0, 200, 300);
    plat::Application->ProcessMessages();
    EXPECT_EQ(s.List->ColumnShownWidth(0), 150);
}

// The size column is as wide as its texts (the widest a size takes, and the caption) and little
// more: the names keep the rest.
TEST(FileList, SizeColumnFitsItsTexts) {
    ListScene s;
    int32_t widest = s.List->TextWidth("Size");
    for (uint64_t size : {uint64_t(1023), uint64_t(1048575), uint64_t(99999) * 1048576 + 943718})
        widest = std::max(widest, s.List->TextWidth(TFileListView::CalculateSize(size)));
    const int32_t width = s.List->ColumnShownWidth(1);
    EXPECT_GT(width, widest);
    EXPECT_LE(width, widest + 24);
}
