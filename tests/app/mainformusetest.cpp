// The main window used with the keyboard, and with files that change under it, offscreen: files
// deleted and renamed while their folder is shown leave the list without a message box (a
// vanished shown file empties the tabs and the preview, and the status line tells, with an edit
// that was lost); a file written by another program shows its new size, and when it is the shown
// file its tabs are read again with the typed cells kept; Home, End and Tab on the
// file list, Ctrl+Tab on the tabs; the maker-note window of a Nikon file; Escape on each dialog; the window at its
// smallest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/aboutform.h"
#include "app/directorytreeview.h"
#include "app/filelistview.h"
#include "app/mainform.h"
#include "app/makernoteform.h"
#include "app/optionsform.h"
#include "apptestutil.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vltagshandler.h"
#include "imaging/view/velbrinview.h"
#include "mainformscene.h"
#include "platform/ui/buttons.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/filtercombobox.h"
#include "platform/ui/hints.h"
#include "platform/ui/listview.h"
#include "platform/ui/menus.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/radiogroup.h"
#include "platform/ui/screen.h"
#include "platform/ui/treeview.h"
#include "platform/ui/valuelisteditor.h"
#include "tests/imaging/formats/raw/crwsynth.h"
#include "tests/support/focusmarks.h"
#include "tests/support/oracles.h"
#include "tests/support/returnkey.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"
#include "widgets/kvsplit.h"

using namespace quillmark;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> ListedNames(TFileListView& List) {
    std::vector<std::string> out;
    out.reserve(size_t(List.ItemCount()));
    for (int32_t i = 0; i < List.ItemCount(); ++i) out.push_back(List.Item(i).Caption);
    return out;
}

std::vector<std::pair<std::string, std::string>> CommonRows(TForm1& F) {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(size_t(F.CommonInfoList->ItemCount()));
    for (int32_t i = 0; i < F.CommonInfoList->ItemCount(); ++i)
        out.emplace_back(F.CommonInfoList->Item(i).Caption, F.CommonInfoList->Item(i).SubItems.at(0));
    return out;
}

using apptest::CommonValue;

void Select(TForm1& F, const std::string& Caption) {
    for (int32_t i = 0; i < F.FileListView1->ItemCount(); ++i)
        if (F.FileListView1->Item(i).Caption == Caption) {
            F.FileListView1->SetItemIndex(i);
            return;
        }
    ADD_FAILURE() << "no row " << Caption;
}

// The status line shows its whole text: as high as its lines need, between the filter and the
// button, below the panel and inside the window.
void ExpectStatusWhole(TForm1& F) {
    const plat::TLabel& s = *F.StatusLine;
    EXPECT_FALSE(F.StatusText().empty());
    EXPECT_LE(s.TextHeight(s.Width()), s.Height()) << F.StatusText();
    EXPECT_GE(s.Left(), F.FilterComboBox1->Left() + F.FilterComboBox1->Width());
    EXPECT_LE(s.Left() + s.Width(), F.BtnOk->Left());
    EXPECT_GE(s.Top(), F.Panel1->Top() + F.Panel1->Height());
    EXPECT_LE(s.Top() + s.Height(), F.ClientHeight());
}

// A folder of camera pictures, copied under the given names, shown in the window.
struct Folder {
    qmtest::TempDir Dir;
    apptest::Scene Scene;
    TForm1* F = nullptr;
    explicit Folder(const std::vector<std::pair<std::string, std::string>>& Files) {
        for (const auto& [name, fixture] : Files) qmtest::CopyWritable(qmtest::FixturePath(fixture), Dir.File(name));
        F = &Scene.Show();
        F->DirectoryTreeView1->SetSelectedDir(Dir.Path());
        EXPECT_TRUE(apptest::WaitFor([&] { return F->FileListView1->ItemCount() == int32_t(Files.size()); }));
    }
};

QM_THREADED_SUITE(FilesChangingUnderTheWindow);

TEST(FilesChangingUnderTheWindow, DeletedAndRenamedFilesLeaveTheListWithoutAMessage) {
    REQUIRE_FIXTURE(canon, "jpeg/camera/Canon_40D.jpg");
    REQUIRE_FIXTURE(nikon, "jpeg/camera/Nikon_D70.jpg");
    // Deleting files of the shown folder, several at once, again and again: the watcher's refresh
    // may come between two deletions.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Folder w({{"a.jpg", "jpeg/camera/Canon_40D.jpg"},
                  {"b.jpg", "jpeg/camera/Nikon_D70.jpg"},
                  {"c.jpg", "jpeg/camera/Canon_PowerShot_S40.jpg"},
                  {"d.jpg", "jpeg/camera/Canon_40D.jpg"},
                  {"e.jpg", "jpeg/camera/Nikon_D70.jpg"}});
        TForm1& f = *w.F;
        Select(f, "b.jpg");
        ASSERT_EQ(f.ShownFile(), w.Dir.File("b.jpg"));
        const auto shownRows = CommonRows(f);
        velbrin::TVLBitmap& preview = *f.VelbrinView1->GetVLBitmap();
        const int32_t previewWidth = preview.GetWidth();
        ASSERT_GT(previewWidth, 0);

        fs::remove(w.Dir.File("b.jpg"));
        if (round % 2) apptest::Pump(30);  // the refresh between the deletions, or after them
        fs::remove(w.Dir.File("c.jpg"));
        fs::rename(w.Dir.File("d.jpg"), w.Dir.File("renamed.jpg"));
        EXPECT_TRUE(apptest::WaitFor([&] { return ListedNames(*f.FileListView1).size() == 3; }));
        apptest::Pump(100);
        EXPECT_EQ(ListedNames(*f.FileListView1), (std::vector<std::string>{"a.jpg", "e.jpg", "renamed.jpg"}));
        EXPECT_TRUE(w.Scene.Messages.empty()) << w.Scene.Messages.front();
        // The vanished file's tabs and preview are emptied, and the status line says why; no
        // other file took its place.
        EXPECT_EQ(f.ShownFile(), "");
        EXPECT_NE(CommonRows(f), shownRows);
        EXPECT_EQ(CommonValue(f, "FileName"), "");
        EXPECT_TRUE(preview.IsEmpty());
        EXPECT_EQ(f.StatusText(), "\"b.jpg\" is gone (deleted or renamed by another program).");
        EXPECT_EQ(f.FileListView1->ItemIndex(), -1);

        // The renamed file is shown under its new name.
        Select(f, "renamed.jpg");
        EXPECT_EQ(f.ShownFile(), w.Dir.File("renamed.jpg"));
        EXPECT_EQ(CommonValue(f, "FileName"), "renamed.jpg");
        EXPECT_EQ(f.StatusText(), "");
    }

    {
        // An edit typed into the tabs of a file that then vanishes: the status line says it was
        // not saved.
        Folder e({{"a.jpg", "jpeg/camera/Canon_40D.jpg"}, {"b.jpg", "jpeg/camera/Nikon_D70.jpg"}});
        Select(*e.F, "b.jpg");
        plat::TValueListEditor& exif = *e.F->ExifValueListEditor;
        const int32_t make = exif.FindRow("EXIF_Make");
        ASSERT_GT(make, 0);
        exif.SetCells(1, make, "Edited make");
        fs::remove(e.Dir.File("b.jpg"));
        EXPECT_TRUE(apptest::WaitFor([&] { return ListedNames(*e.F->FileListView1).size() == 1; }));
        EXPECT_EQ(e.F->StatusText(),
                  "\"b.jpg\" is gone (deleted or renamed by another program). The changes made to it here were not "
                  "saved.");
        // At the window's first width the sentence takes two lines of the bottom row, whole.
        ASSERT_EQ(e.F->ClientWidth(), kMainClientWidth);
        ExpectStatusWhole(*e.F);
        EXPECT_GE(e.F->StatusLine->Height(), 2 * e.F->StatusLine->TextHeight(100000));
        EXPECT_LT(exif.FindRow("EXIF_Make"), 0);
        EXPECT_TRUE(e.Scene.Messages.empty());
    }

    // A row whose file is gone before the list heard of it: picking it changes nothing.
    Folder w({{"a.jpg", "jpeg/camera/Canon_40D.jpg"}, {"b.jpg", "jpeg/camera/Nikon_D70.jpg"}});
    TForm1& f = *w.F;
    Select(f, "a.jpg");
    const auto shownRows = CommonRows(f);
    f.FileListView1->SetDoNotRefresh(true);
    fs::remove(w.Dir.File("b.jpg"));
    apptest::Pump(50);
    Select(f, "b.jpg");
    EXPECT_TRUE(w.Scene.Messages.empty());
    EXPECT_EQ(f.ShownFile(), w.Dir.File("a.jpg"));
    EXPECT_EQ(CommonRows(f), shownRows);
    f.FileListView1->SetDoNotRefresh(false);
    EXPECT_EQ(ListedNames(*f.FileListView1), std::vector<std::string>{"a.jpg"});
    EXPECT_TRUE(w.Scene.Messages.empty());
}

std::string SizeCell(TFileListView& List, const std::string& Caption) {
    for (int32_t i = 0; i < List.ItemCount(); ++i)
        if (List.Item(i).Caption == Caption) return List.Item(i).SubItems.at(0);
    return "(no row)";
}

TEST(FilesChangingUnderTheWindow, AFileWrittenShowsItsNewSizeAndTheShownTabsStay) {
    REQUIRE_FIXTURE(canon, "jpeg/camera/Canon_40D.jpg");
    Folder w({{"a.jpg", "jpeg/camera/Canon_40D.jpg"}, {"b.jpg", "jpeg/camera/Nikon_D70.jpg"}});
    TForm1& f = *w.F;
    // Another program makes a file, empty at first, and then writes it.
    qmtest::WriteFileBytes(w.Dir.File("c.jpg"), {});
    ASSERT_TRUE(apptest::WaitFor([&] { return f.FileListView1->ItemCount() == 3; }));
    ASSERT_EQ(SizeCell(*f.FileListView1, "c.jpg"), "0 Bytes");
    Select(f, "b.jpg");
    plat::TValueListEditor& exif = *f.ExifValueListEditor;
    const int32_t make = exif.FindRow("EXIF_Make");
    ASSERT_GT(make, 0);
    const std::string edited = exif.Cells(1, make) + " edited";
    exif.SetCells(1, make, edited);
    int refreshes = 0;
    const plat::TNotifyEvent refreshed = f.FileListView1->OnRefreshed;
    f.FileListView1->OnRefreshed = [&](plat::TObject* S) {
        ++refreshes;
        refreshed(S);
    };

    const std::vector<uint8_t> picture = qmtest::ReadFileBytes(canon);
    qmtest::WriteFileBytes(w.Dir.File("c.jpg"), picture);
    EXPECT_TRUE(apptest::WaitFor([&] {
        return SizeCell(*f.FileListView1, "c.jpg") == TFileListView::CalculateSize(picture.size());
    })) << SizeCell(*f.FileListView1, "c.jpg");
    // The shown file itself written by another program (it grows): its row follows; the tabs are
    // read again and keep the edit being made, and the status line says so.
    const uint64_t shownSize = fs::file_size(w.Dir.File("b.jpg"));
    std::ofstream(w.Dir.File("b.jpg"), std::ios::binary | std::ios::app) << std::string(3000, '\0');
    EXPECT_TRUE(apptest::WaitFor([&] {
        return SizeCell(*f.FileListView1, "b.jpg") == TFileListView::CalculateSize(shownSize + 3000);
    })) << SizeCell(*f.FileListView1, "b.jpg");
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(f.FileListView1->GetSelectedFile(), "b.jpg");
    EXPECT_EQ(f.ShownFile(), w.Dir.File("b.jpg"));
    EXPECT_EQ(exif.Cells(1, make), edited);
    EXPECT_TRUE(apptest::WaitFor([&] { return !f.StatusText().empty(); }));
    EXPECT_EQ(f.StatusText(),
              "\"b.jpg\" was changed by another program and read again; the changes typed here are kept.");

    // Our own Save Changes replaces the file: the list is read again once or twice, the row shows
    // the saved size, the selection and the tabs stay.
    f.Info1->Click();
    f.SaveChanges1->Click();
    EXPECT_TRUE(w.Scene.Messages.empty()) << w.Scene.Messages.front();
    const uint64_t savedSize = fs::file_size(w.Dir.File("b.jpg"));
    EXPECT_TRUE(apptest::WaitFor([&] {
        return refreshes > 0 && SizeCell(*f.FileListView1, "b.jpg") == TFileListView::CalculateSize(savedSize);
    }));
    apptest::Pump(200);
    EXPECT_LE(refreshes, 3);
    EXPECT_EQ(f.FileListView1->GetSelectedFile(), "b.jpg");
    EXPECT_EQ(f.ShownFile(), w.Dir.File("b.jpg"));
    EXPECT_EQ(exif.Cells(1, make), edited);
    EXPECT_EQ(f.StatusText(), "");
    EXPECT_TRUE(w.Scene.Messages.empty());
    f.FileListView1->OnRefreshed = refreshed;
}

// Another program (exiftool, which writes a new file and renames it over the old one) changes
// the shown JPEG: the tabs are read again, the cells the user typed into keep the typed text, and
// Save Changes writes the typed cells and nothing the user did not see. A change that the
// watcher's news has not brought yet is read when the file is picked again, and when Save Changes
// is chosen, which then saves nothing until the user saves again. A typed cell that the file read
// again has no row for is dropped, and the status line says so.
TEST(FilesChangingUnderTheWindow, TheShownFileRewrittenElsewhereIsReadAgainKeepingTheTypedCells) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(canon, "jpeg/camera/Canon_40D.jpg");
    Folder w(std::vector<std::pair<std::string, std::string>>{{"a.jpg", "jpeg/camera/Canon_40D.jpg"}});
    TForm1& f = *w.F;
    const std::string file = w.Dir.File("a.jpg");
    Select(f, "a.jpg");
    plat::TValueListEditor& exif = *f.ExifValueListEditor;
    plat::TValueListEditor& iptc = *f.IptcValueListEditor;
    ASSERT_EQ(exif.Values("EXIF_Software"), "GIMP 2.4.5");
    ASSERT_EQ(iptc.Cells(0, 3), "Keywords");
    auto cell = [&](const std::string& Key) { return exif.Values(Key); };
    auto readAgain = [&](const std::string& Key, const std::string& Value) {
        return apptest::WaitFor([&] { return cell(Key) == Value; });
    };

    // No pending edit: the tabs show the new value.
    ASSERT_EQ(qmtest::ExiftoolWrite(file, "'-IFD0:Software=OtherSoft 1.0'"), 0);
    EXPECT_TRUE(readAgain("EXIF_Software", "OtherSoft 1.0")) << cell("EXIF_Software");
    EXPECT_EQ(f.StatusText(), "\"a.jpg\" was changed by another program and read again.");
    EXPECT_EQ(f.ShownFile(), file);

    // Typed cells (one in each editor) survive the next change, made to other fields.
    exif.SetCells(1, exif.FindRow("EXIF_Copyright"), "Typed Copyright");
    iptc.SetCells(1, 3, "typed; words");
    ASSERT_EQ(iptc.Cells(0, 7), "By-line");  // 2:80, and 2:85 under the same label below it
    ASSERT_EQ(iptc.Cells(0, 8), "By-line");
    iptc.SetCells(1, 8, "Typed title");
    ASSERT_EQ(qmtest::ExiftoolWrite(file, "'-IFD0:ImageDescription=From elsewhere' '-IFD0:Artist=Someone'"), 0);
    EXPECT_TRUE(readAgain("EXIF_ImageDescription", "From elsewhere")) << cell("EXIF_ImageDescription");
    EXPECT_EQ(cell("EXIF_Software"), "OtherSoft 1.0");
    EXPECT_EQ(cell("EXIF_Copyright"), "Typed Copyright");
    EXPECT_EQ(iptc.Cells(1, 3), "typed; words");
    EXPECT_EQ(iptc.Cells(1, 7), "");
    EXPECT_EQ(iptc.Cells(1, 8), "Typed title");
    EXPECT_EQ(f.StatusText(),
              "\"a.jpg\" was changed by another program and read again; the changes typed here are kept.");

    f.SaveChanges1->Click();
    EXPECT_TRUE(w.Scene.Messages.empty()) << w.Scene.Messages.front();
    EXPECT_EQ(f.StatusText(), "");
    EXPECT_EQ(qmtest::ExiftoolValues(file, "-IFD0:Software -IFD0:ImageDescription -IFD0:Artist -IFD0:Copyright"),
              "OtherSoft 1.0\nFrom elsewhere\nSomeone\nTyped Copyright");
    EXPECT_EQ(qmtest::ExiftoolValues(file, "-IPTC:Keywords"), "typed, words");
    EXPECT_EQ(qmtest::ExiftoolValues(file, "-IPTC:By-line -IPTC:By-lineTitle"), "Typed title");
    apptest::Pump(300);  // our own write is no news: the typed text stays, nothing is read again
    EXPECT_EQ(f.StatusText(), "");

    // The file picked again in the list before the watcher's news: read again at once.
    ASSERT_EQ(qmtest::ExiftoolWrite(file, "'-IFD0:Software=Fourth 4.0'"), 0);
    f.FileListView1SelectItem(f.FileListView1, f.FileListView1->ItemIndex(), true);
    EXPECT_EQ(cell("EXIF_Software"), "Fourth 4.0");
    apptest::Pump(300);
    EXPECT_EQ(f.StatusText(), "\"a.jpg\" was changed by another program and read again.");

    // A change Save Changes meets before the watcher's news: read, nothing saved; saved next time.
    exif.SetCells(1, exif.FindRow("EXIF_Copyright"), "Second Copyright");
    ASSERT_EQ(qmtest::ExiftoolWrite(file, "'-IFD0:Software=Third 3.0'"), 0);
    f.SaveChanges1->Click();
    EXPECT_EQ(cell("EXIF_Software"), "Third 3.0");
    EXPECT_EQ(cell("EXIF_Copyright"), "Second Copyright");
    EXPECT_EQ(f.StatusText(),
              "\"a.jpg\" was changed by another program and read again; the changes typed here "
              "are kept. Nothing was saved: Save Changes again writes the changes typed here.");
    EXPECT_EQ(qmtest::ExiftoolValues(file, "-IFD0:Software -IFD0:Copyright"), "Third 3.0\nTyped Copyright");
    f.SaveChanges1->Click();
    EXPECT_EQ(qmtest::ExiftoolValues(file, "-IFD0:Software -IFD0:Copyright"), "Third 3.0\nSecond Copyright");
    EXPECT_TRUE(w.Scene.Messages.empty());

    // Replaced by something that is no picture: the typed cell has no row left, and the status
    // line says that it was dropped and why the file shows no values.
    exif.SetCells(1, exif.FindRow("EXIF_Copyright"), "Lost Copyright");
    qmtest::WriteFileBytes(w.Dir.File("new.tmp"), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
    fs::rename(w.Dir.File("new.tmp"), file);
    EXPECT_TRUE(apptest::WaitFor([&] { return exif.FindRow("EXIF_Copyright") < 0; }));
    EXPECT_EQ(f.StatusText().rfind("\"a.jpg\" was changed by another program and read again. 1 typed change has no "
                                   "cell in it now and was dropped. \"a.jpg\" cannot be read: ",
                                   0),
              0u)
        << f.StatusText();
    EXPECT_EQ(f.ShownFile(), file);
    EXPECT_TRUE(w.Scene.Messages.empty());
}

// The user is typing into a cell (no Return yet) when another program rewrites the file: the
// tabs are read again with the cell's editor still open, its text and caret as they were, so what
// is typed next goes on from there; Return ends the edit with both parts, which Save Changes
// writes. The same in the Exif and the IPTC tab.
TEST(FilesChangingUnderTheWindow, ACellBeingTypedIntoStaysInItsEditorThroughTheReading) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(canon, "jpeg/camera/Canon_40D.jpg");
    Folder w(std::vector<std::pair<std::string, std::string>>{{"a.jpg", "jpeg/camera/Canon_40D.jpg"}});
    TForm1& f = *w.F;
    const std::string file = w.Dir.File("a.jpg");
    Select(f, "a.jpg");
    auto rowOf = [](plat::TValueListEditor& E, const std::string& Key) {
        for (int32_t r = 1; r < E.RowCount(); ++r)
            if (E.Cells(0, r) == Key) return r;
        return -1;
    };
    struct Case {
        int32_t Page;
        plat::TValueListEditor* Editor;
        const char* Key;
        int32_t Lefts;  // Left presses before the reading: the caret's place
        const char* After;
        const char* Want;
        const char* Stored;  // exiftool's tag and what it reads after Save Changes
    };
    const Case cases[] = {
        {2, f.ExifValueListEditor, "EXIF_Copyright", 0, " more", "Half more", "-IFD0:Copyright"},
        {3, f.IptcValueListEditor, "City", 2, "-", "Ha-lf", "-IPTC:City"},
    };
    // Key by key, as the keyboard sends them: each goes where the focus is then.
    auto type = [](plat::TValueListEditor& E, const std::string& Text) {
        for (const char ch : Text) plat::SendText(E, std::string(1, ch));
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key);
        plat::TValueListEditor& e = *c.Editor;
        f.PageControl1->SetActivePageIndex(c.Page);
        const int32_t row = rowOf(e, c.Key);
        ASSERT_GT(row, 0);
        e.SetRow(row);
        ASSERT_EQ(e.Col(), 1);
        type(e, "Half");
        for (int32_t i = 0; i < c.Lefts; ++i) plat::SendKey(e, plat::VK_LEFT);
        ASSERT_EQ(e.OpenEdit().Row, row);
        ASSERT_EQ(e.Cells(1, row), "Half");
        const std::string software = "W" + std::to_string(++round);
        ASSERT_EQ(qmtest::ExiftoolWrite(file, "'-IFD0:Software=" + software + "'"), 0);
        ASSERT_TRUE(apptest::WaitFor([&] { return f.ExifValueListEditor->Values("EXIF_Software") == software; }));
        EXPECT_EQ(f.StatusText(),
                  "\"a.jpg\" was changed by another program and read again; the changes typed here are kept.");
        const plat::TCellEdit open = e.OpenEdit();
        EXPECT_EQ(open.Row, row) << "the editor stays open";
        EXPECT_EQ(open.Caret, 4 - c.Lefts);
        EXPECT_TRUE(open.Focused);
        type(e, c.After);
        plat::SendKey(e, plat::VK_RETURN);
        apptest::Pump(20);  // the view closes the editor after the key
        EXPECT_EQ(e.OpenEdit().Row, 0) << "Return ends the edit";
        EXPECT_EQ(e.Cells(1, row), c.Want);
        f.SaveChanges1->Click();
        EXPECT_TRUE(w.Scene.Messages.empty()) << w.Scene.Messages.front();
        EXPECT_EQ(qmtest::ExiftoolValues(file, c.Stored), c.Want);
    }
}

// Another program changes a field the user typed into as well: the typed text is kept and saved,
// and the status line names the field and the other program's value, when the file is read again
// (and at every reading after, until the save) and after the save.
TEST(FilesChangingUnderTheWindow, AFieldChangedHereAndElsewhereIsNamedWithTheOtherValue) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(canon, "jpeg/camera/Canon_40D.jpg");
    Folder w(std::vector<std::pair<std::string, std::string>>{{"a.jpg", "jpeg/camera/Canon_40D.jpg"}});
    TForm1& f = *w.F;
    const std::string file = w.Dir.File("a.jpg");
    ASSERT_EQ(qmtest::ExiftoolWrite(file, "-IPTC:City=Lyon"), 0);
    Select(f, "a.jpg");
    plat::TValueListEditor& exif = *f.ExifValueListEditor;
    plat::TValueListEditor& iptc = *f.IptcValueListEditor;
    int32_t city = -1;
    for (int32_t r = 1; r < iptc.RowCount(); ++r)
        if (iptc.Cells(0, r) == "City") city = r;
    ASSERT_GT(city, 0);
    ASSERT_EQ(iptc.Cells(1, city), "Lyon");
    exif.SetCells(1, exif.FindRow("EXIF_Copyright"), "Mine");
    iptc.SetCells(1, city, "Here");
    const std::string bothChanged =
        "It also changed fields typed here: EXIF_Copyright to \"Theirs\", IPTC City to nothing. Save Changes writes "
        "the text typed here over them.";
    ASSERT_EQ(qmtest::ExiftoolWrite(file, "'-IFD0:Copyright=Theirs' '-IPTC:City=' '-IFD0:Software=W1'"), 0);
    ASSERT_TRUE(apptest::WaitFor([&] { return exif.Values("EXIF_Software") == "W1"; }));
    EXPECT_EQ(f.StatusText(),
              "\"a.jpg\" was changed by another program and read again; the changes typed here are "
              "kept. " +
                  bothChanged);
    EXPECT_EQ(exif.Values("EXIF_Copyright"), "Mine");
    EXPECT_EQ(iptc.Cells(1, city), "Here");
    // A later change of other fields: the fields changed both here and there are still told.
    ASSERT_EQ(qmtest::ExiftoolWrite(file, "'-IFD0:Software=W2'"), 0);
    ASSERT_TRUE(apptest::WaitFor([&] { return exif.Values("EXIF_Software") == "W2"; }));
    EXPECT_EQ(f.StatusText(),
              "\"a.jpg\" was changed by another program and read again; the changes typed here are "
              "kept. " +
                  bothChanged);

    f.SaveChanges1->Click();
    EXPECT_TRUE(w.Scene.Messages.empty()) << w.Scene.Messages.front();
    EXPECT_EQ(qmtest::ExiftoolValues(file, "-IFD0:Copyright -IPTC:City -IFD0:Software"), "Mine\nHere\nW2");
    EXPECT_EQ(f.StatusText(),
              "\"a.jpg\" was saved; the text typed here replaced another program's change of EXIF_Copyright to "
              "\"Theirs\", IPTC City to nothing.");
    apptest::Pump(300);  // our own write is no news
    // Told once: the next change elsewhere has no field typed here to tell.
    exif.SetCells(1, exif.FindRow("EXIF_Copyright"), "Mine again");
    ASSERT_EQ(qmtest::ExiftoolWrite(file, "'-IFD0:Software=W3'"), 0);
    ASSERT_TRUE(apptest::WaitFor([&] { return exif.Values("EXIF_Software") == "W3"; }));
    EXPECT_EQ(f.StatusText(),
              "\"a.jpg\" was changed by another program and read again; the changes typed here are kept.");
}

// The user types a field back to the value another program gave it while the typed text was
// pending: Save Changes replaces nothing of the other program's there, and the status line names
// only the fields whose saved text differs from the other program's (none: no conflict is named,
// and the file stays byte for byte).
TEST(FilesChangingUnderTheWindow, AFieldTypedBackToTheOtherProgramsValueIsNoConflict) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(canon, "jpeg/camera/Canon_40D.jpg");
    Folder w(std::vector<std::pair<std::string, std::string>>{{"a.jpg", "jpeg/camera/Canon_40D.jpg"}});
    TForm1& f = *w.F;
    const std::string file = w.Dir.File("a.jpg");
    ASSERT_EQ(qmtest::ExiftoolWrite(file, "-IPTC:City=Lyon"), 0);
    Select(f, "a.jpg");
    plat::TValueListEditor& exif = *f.ExifValueListEditor;
    plat::TValueListEditor& iptc = *f.IptcValueListEditor;
    int32_t city = -1;
    for (int32_t r = 1; r < iptc.RowCount(); ++r)
        if (iptc.Cells(0, r) == "City") city = r;
    ASSERT_GT(city, 0);
    const int32_t copyright = exif.FindRow("EXIF_Copyright");
    ASSERT_GT(copyright, 0);
    // Key by key into the cell, then Return, as the user types.
    auto type = [&](plat::TValueListEditor& E, int32_t Page, int32_t Row, const std::string& Text) {
        f.PageControl1->SetActivePageIndex(Page);
        E.SetRow(Row);
        for (const char ch : Text) plat::SendText(E, std::string(1, ch));
        plat::SendKey(E, plat::VK_RETURN);
        apptest::Pump(20);
        ASSERT_EQ(E.Cells(1, Row), Text);
    };
    const struct {
        const char *Mine, *Here;         // typed into Copyright and City
        const char *Theirs, *Elsewhere;  // the other program's values of them
        bool CopyrightBack, CityBack;    // typed back to the other program's value before the save
        const char* Status;              // after the save
    } cases[] = {
        {"Mine", "Here", "Theirs", "Elsewhere", true, false,
         "\"a.jpg\" was saved; the text typed here replaced another program's change of IPTC City to \"Elsewhere\"."},
        {"Mine 2", "Here 2", "Theirs 2", "Elsewhere 2", false, true,
         "\"a.jpg\" was saved; the text typed here replaced another program's change of EXIF_Copyright to "
         "\"Theirs 2\"."},
        {"Mine 3", "Here 3", "Theirs 3", "Elsewhere 3", true, true, ""},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mine);
        type(exif, 2, copyright, c.Mine);
        type(iptc, 3, city, c.Here);
        const std::string software = "W" + std::to_string(++round);
        ASSERT_EQ(qmtest::ExiftoolWrite(file, std::string("'-IFD0:Copyright=") + c.Theirs + "' '-IPTC:City=" +
                                                  c.Elsewhere + "' '-IFD0:Software=" + software + "'"),
                  0);
        ASSERT_TRUE(apptest::WaitFor([&] { return exif.Values("EXIF_Software") == software; }));
        EXPECT_EQ(f.StatusText(),
                  "\"a.jpg\" was changed by another program and read again; the changes typed here "
                  "are kept. It also changed fields typed here: EXIF_Copyright to \"" +
                      std::string(c.Theirs) + "\", IPTC City to \"" + c.Elsewhere +
                      "\". Save Changes writes the text typed here over them.");
        if (c.CopyrightBack) type(exif, 2, copyright, c.Theirs);
        if (c.CityBack) type(iptc, 3, city, c.Elsewhere);
        const std::vector<uint8_t> before = qmtest::ReadFileBytes(file);
        f.SaveChanges1->Click();
        EXPECT_TRUE(w.Scene.Messages.empty()) << w.Scene.Messages.front();
        EXPECT_EQ(f.StatusText(), c.Status);
        EXPECT_EQ(qmtest::ExiftoolValues(file, "-IFD0:Copyright -IPTC:City -IFD0:Software"),
                  std::string(c.CopyrightBack ? c.Theirs : c.Mine) + "\n" + (c.CityBack ? c.Elsewhere : c.Here) + "\n" +
                      software);
        if (c.CopyrightBack && c.CityBack) {
            EXPECT_TRUE(qmtest::ReadFileBytes(file) == before) << "nothing to save";
        }
        apptest::Pump(300);  // our own write is no news
    }
}

// Escape in a cell being typed into throws the typing away: the cell shows its value again and
// Save Changes writes nothing, the file byte for byte as it was; in a text, a number, a date and
// an IPTC cell. On a cell whose text was taken with Return before, Escape goes back to that text;
// on one whose field another program changed while it was typed into, to the other program's
// value.
TEST(FilesChangingUnderTheWindow, EscapeInACellThrowsTheTypingAwayAndNothingOfItIsSaved) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(canon, "jpeg/camera/Canon_40D.jpg");
    Folder w(std::vector<std::pair<std::string, std::string>>{{"a.jpg", "jpeg/camera/Canon_40D.jpg"}});
    TForm1& f = *w.F;
    const std::string file = w.Dir.File("a.jpg");
    ASSERT_EQ(qmtest::ExiftoolWrite(file, "-IPTC:City=Lyon '-IFD0:Copyright=Ann 2008'"), 0);
    Select(f, "a.jpg");
    plat::TValueListEditor& exif = *f.ExifValueListEditor;
    plat::TValueListEditor& iptc = *f.IptcValueListEditor;
    auto rowOf = [](plat::TValueListEditor& E, const std::string& Key) {
        for (int32_t r = 1; r < E.RowCount(); ++r)
            if (E.Cells(0, r) == Key) return r;
        return -1;
    };
    // Key by key, as the keyboard sends them, into the cell of Key.
    auto typeInto = [&](plat::TValueListEditor& E, int32_t Page, const std::string& Key, const std::string& Text) {
        f.PageControl1->SetActivePageIndex(Page);
        const int32_t row = rowOf(E, Key);
        E.SetRow(row);
        for (const char ch : Text) plat::SendText(E, std::string(1, ch));
        return row;
    };
    auto escape = [](plat::TValueListEditor& E) {
        plat::SendKey(E, plat::VK_ESCAPE);
        apptest::Pump(20);  // the view closes the editor after the key
    };
    const std::vector<uint8_t> bytes = qmtest::ReadFileBytes(file);
    const struct {
        int32_t Page;
        plat::TValueListEditor* Editor;
        const char* Key;
    } cells[] = {
        {2, &exif, "EXIF_Copyright"},
        {2, &exif, "EXIF_FocalLength"},
        {2, &exif, "EXIF_DateTimeOriginal"},
        {3, &iptc, "City"},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.Key);
        plat::TValueListEditor& e = *c.Editor;
        ASSERT_GT(rowOf(e, c.Key), 0);
        const std::string value = e.Cells(1, rowOf(e, c.Key));
        ASSERT_FALSE(value.empty());
        const int32_t row = typeInto(e, c.Page, c.Key, "Oops");
        ASSERT_EQ(e.OpenEdit().Row, row);
        ASSERT_EQ(e.Cells(1, row), "Oops");
        escape(e);
        EXPECT_EQ(e.OpenEdit().Row, 0) << "Escape ends the edit";
        EXPECT_EQ(e.Cells(1, row), value);
        f.SaveChanges1->Click();
        EXPECT_TRUE(w.Scene.Messages.empty()) << w.Scene.Messages.front();
        EXPECT_TRUE(qmtest::ReadFileBytes(file) == bytes) << "nothing cancelled is saved";
    }

    // Text taken with Return, then more typing cancelled: the text taken stays and is saved.
    int32_t row = typeInto(exif, 2, "EXIF_Copyright", "Mine");
    plat::SendKey(exif, plat::VK_RETURN);
    apptest::Pump(20);
    typeInto(exif, 2, "EXIF_Copyright", "Oops");
    ASSERT_EQ(exif.Cells(1, row), "Oops");
    escape(exif);
    EXPECT_EQ(exif.Cells(1, row), "Mine");
    f.SaveChanges1->Click();
    EXPECT_TRUE(w.Scene.Messages.empty()) << w.Scene.Messages.front();
    EXPECT_EQ(qmtest::ExiftoolValues(file, "-IFD0:Copyright"), "Mine");
    apptest::Pump(300);  // our own write is no news

    // Another program changes the field while it is typed into: the typing stays in its editor;
    // Escape puts back the other program's value, which Save Changes leaves as it is.
    row = typeInto(iptc, 3, "City", "Half");
    ASSERT_EQ(qmtest::ExiftoolWrite(file, "'-IPTC:City=Nice' '-IFD0:Software=W1'"), 0);
    ASSERT_TRUE(apptest::WaitFor([&] { return exif.Values("EXIF_Software") == "W1"; }));
    EXPECT_EQ(iptc.OpenEdit().Row, row) << "the editor stays open";
    EXPECT_EQ(iptc.Cells(1, row), "Half");
    EXPECT_EQ(f.StatusText(),
              "\"a.jpg\" was changed by another program and read again; the changes typed here are kept. It also "
              "changed a field typed here: IPTC City to \"Nice\". Save Changes writes the text typed here over it.");
    escape(iptc);
    EXPECT_EQ(iptc.OpenEdit().Row, 0);
    EXPECT_EQ(iptc.Cells(1, row), "Nice");
    // The status line follows the cells: nothing typed is left, and nothing would be written over
    // the other program's value.
    EXPECT_EQ(f.StatusText(), "\"a.jpg\" was changed by another program and read again.");
    // Typed again, the cell is told again; Escape once more puts it back.
    typeInto(iptc, 3, "City", "Again");
    EXPECT_EQ(f.StatusText(),
              "\"a.jpg\" was changed by another program and read again; the changes typed here are kept. It also "
              "changed a field typed here: IPTC City to \"Nice\". Save Changes writes the text typed here over it.");
    escape(iptc);
    EXPECT_EQ(f.StatusText(), "\"a.jpg\" was changed by another program and read again.");
    const std::vector<uint8_t> theirs = qmtest::ReadFileBytes(file);
    f.SaveChanges1->Click();
    EXPECT_TRUE(w.Scene.Messages.empty()) << w.Scene.Messages.front();
    EXPECT_TRUE(qmtest::ReadFileBytes(file) == theirs);
    EXPECT_EQ(f.StatusText(), "") << "the news of the reading is past";
    EXPECT_EQ(qmtest::ExiftoolValues(file, "-IPTC:City -IFD0:Copyright"), "Nice\nMine");
}

// The question before the shown file is left with typed cells runs the program's events: what
// may happen while it is open. The file is deleted, or its folder removed (the watcher's refresh
// empties the tabs and says the typing was not saved; Save then stays, as there is nothing left to
// save); another program writes the file (it is read again, the typed cell kept, and Save saves
// nothing and stays); the window is closed, another file selected, and the question asked for
// again (all refused while it is open; Cancel keeps the file and the typing). And Save on a file
// that cannot be written: the failure is told, the file and the typing stay.
TEST(FilesChangingUnderTheWindow, WhatHappensWhileTheQuestionBeforeLeavingIsOpen) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(canon, "jpeg/camera/Canon_40D.jpg");
    REQUIRE_FIXTURE(nikon, "jpeg/camera/Nikon_D70.jpg");
    enum TLeave { ToFile, ToFolder };
    enum TMeanwhile { FileDeleted, FolderRemoved, FileWritten, ClosedAndSelected, ReadOnlyFile };
    const struct {
        const char* Name;
        TLeave Leave;
        TMeanwhile Meanwhile;
        int32_t Answer;
    } cases[] = {
        {"file deleted", ToFile, FileDeleted, plat::IDYES},
        {"folder removed", ToFolder, FolderRemoved, plat::IDYES},
        {"file written", ToFile, FileWritten, plat::IDYES},
        {"window closed, another file selected", ToFile, ClosedAndSelected, plat::IDCANCEL},
        {"window closed, another folder selected", ToFolder, ClosedAndSelected, plat::IDCANCEL},
        {"save failed", ToFile, ReadOnlyFile, plat::IDYES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        qmtest::TempDir top;
        const std::string photos = top.File("photos"), other = top.File("other");
        fs::create_directories(photos);
        fs::create_directories(other);
        qmtest::CopyWritable(canon, photos + "/a.jpg");
        qmtest::CopyWritable(nikon, photos + "/b.jpg");
        apptest::Scene scene;
        TForm1& f = scene.Show();
        f.DirectoryTreeView1->SetSelectedDir(photos);
        ASSERT_TRUE(apptest::WaitFor([&] { return f.FileListView1->ItemCount() == 2; }));
        Select(f, "a.jpg");
        const std::string a = photos + "/a.jpg";
        ASSERT_EQ(f.ShownFile(), a);
        plat::TValueListEditor& exif = *f.ExifValueListEditor;
        exif.SetCells(1, exif.FindRow("EXIF_Copyright"), "Typed");
        const std::vector<uint8_t> before = qmtest::ReadFileBytes(a);

        std::vector<std::string> questions;
        plat::SetMessageBoxHandler([&](const std::string& Text, const std::string&, uint32_t Flags) {
            if ((Flags & 0x0F) != plat::MB_SAVEDISCARDCANCEL) {
                scene.Messages.push_back(Text);
                return plat::IDOK;
            }
            questions.push_back(Text);
            switch (c.Meanwhile) {
                case FileDeleted:
                    fs::remove(a);
                    EXPECT_TRUE(apptest::WaitFor([&] { return f.ShownFile().empty(); }));
                    break;
                case FolderRemoved:
                    fs::remove_all(photos);
                    EXPECT_TRUE(
                        apptest::WaitFor([&] { return f.DirectoryTreeView1->GetSelectedDir() == top.Path() + "/"; }));
                    break;
                case FileWritten:
                    EXPECT_EQ(qmtest::ExiftoolWrite(a, "'-IFD0:Software=Elsewhere'"), 0);
                    EXPECT_TRUE(apptest::WaitFor([&] { return exif.Values("EXIF_Software") == "Elsewhere"; }));
                    break;
                case ClosedAndSelected:
                    f.Close();
                    Select(f, "b.jpg");
                    f.DirectoryTreeView1->SetSelectedDir(other);
                    EXPECT_FALSE(f.AskBeforeLeaving()) << "the open question decides";
                    apptest::Pump(50);
                    break;
                case ReadOnlyFile: break;
            }
            return c.Answer;
        });
        if (c.Meanwhile == ReadOnlyFile) {
            ASSERT_EQ(::chmod(a.c_str(), 0444), 0);
        }
        if (c.Leave == ToFile)
            Select(f, "b.jpg");
        else
            f.DirectoryTreeView1->SetSelectedDir(other);
        // The shown file stays selected until the question, which comes once the event is done.
        EXPECT_EQ(f.ShownFile(), a);
        EXPECT_TRUE(questions.empty());
        ASSERT_TRUE(apptest::WaitFor([&] { return !questions.empty(); }));
        apptest::Pump(100);
        EXPECT_EQ(questions, std::vector<std::string>{"Save the changes to \"a.jpg\"?"});
        if (c.Meanwhile == ReadOnlyFile) {
            ASSERT_EQ(scene.Messages.size(), 1u);
            EXPECT_NE(scene.Messages[0].find("could not be written"), std::string::npos) << scene.Messages[0];
            scene.Messages.clear();
        }
        EXPECT_TRUE(scene.Messages.empty()) << scene.Messages.front();
        EXPECT_TRUE(f.Visible());
        switch (c.Meanwhile) {
            case FileDeleted:
            case FolderRemoved:
                EXPECT_EQ(f.ShownFile(), "");
                EXPECT_EQ(f.StatusText(),
                          "\"a.jpg\" is gone (deleted or renamed by another program). The changes made to it here "
                          "were not saved.");
                EXPECT_EQ(f.FileListView1->GetSelectedFile(), "");
                EXPECT_EQ(f.DirectoryTreeView1->GetSelectedDir(),
                          (c.Meanwhile == FileDeleted ? photos : top.Path()) + "/");
                break;
            case FileWritten:
                EXPECT_EQ(f.ShownFile(), a);
                EXPECT_EQ(f.FileListView1->GetSelectedFile(), "a.jpg");
                EXPECT_EQ(exif.Values("EXIF_Copyright"), "Typed");
                EXPECT_EQ(f.StatusText(),
                          "\"a.jpg\" was changed by another program and read again; the changes typed here are kept. "
                          "Nothing was saved: Save Changes again writes the changes typed here.");
                EXPECT_EQ(qmtest::ExiftoolValues(a, "-IFD0:Software -IFD0:Copyright"), "Elsewhere");
                break;
            case ClosedAndSelected:
            case ReadOnlyFile:
                EXPECT_EQ(f.ShownFile(), a);
                EXPECT_EQ(f.FileListView1->GetSelectedFile(), "a.jpg");
                EXPECT_EQ(f.DirectoryTreeView1->GetSelectedDir(), photos + "/");
                EXPECT_EQ(exif.Values("EXIF_Copyright"), "Typed");
                EXPECT_TRUE(qmtest::ReadFileBytes(a) == before);
                break;
        }
        plat::SetMessageBoxHandler(nullptr);
    }
}

// Another program writes the shown file in place, a value of the same length, and puts its date
// back to the nanosecond (as a "keep the file's date" option does): the file is the same inode of
// the same size and date. It is read again all the same, and Save Changes writes the typed cell
// without putting back the IPTC dataset the other program changed.
TEST(FilesChangingUnderTheWindow, AFileWrittenInPlaceWithItsDateKeptIsReadAgain) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(canon, "jpeg/camera/Canon_40D.jpg");
    Folder w(std::vector<std::pair<std::string, std::string>>{{"a.jpg", "jpeg/camera/Canon_40D.jpg"}});
    TForm1& f = *w.F;
    const std::string file = w.Dir.File("a.jpg");
    ASSERT_EQ(qmtest::ExiftoolWrite(file, "-IPTC:City=Lyon"), 0);
    Select(f, "a.jpg");
    plat::TValueListEditor& exif = *f.ExifValueListEditor;
    plat::TValueListEditor& iptc = *f.IptcValueListEditor;
    int32_t city = -1;
    for (int32_t r = 0; r < iptc.RowCount(); ++r)
        if (iptc.Cells(0, r) == "City") city = r;
    ASSERT_GE(city, 0);
    ASSERT_TRUE(apptest::WaitFor([&] { return iptc.Cells(1, city) == "Lyon"; }));
    exif.SetCells(1, exif.FindRow("EXIF_Copyright"), "Typed Copyright");

    std::vector<uint8_t> bytes = qmtest::ReadFileBytes(file);
    const std::string lyon = "Lyon";
    const auto at = std::search(bytes.begin(), bytes.end(), lyon.begin(), lyon.end());
    ASSERT_NE(at, bytes.end());
    std::copy_n("Nice", 4, at);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    apptest::Pump(20);  // past a tick of the file system's clock
    // One close after the date is put back: the watcher's news comes with the file as it stays.
    const int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    const timespec kept[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, kept), 0);
    ASSERT_EQ(::close(fd), 0);
    ASSERT_EQ(qmtest::ExiftoolValues(file, "-IPTC:City"), "Nice");

    EXPECT_TRUE(apptest::WaitFor([&] { return iptc.Cells(1, city) == "Nice"; })) << iptc.Cells(1, city);
    EXPECT_EQ(exif.Values("EXIF_Copyright"), "Typed Copyright");
    f.SaveChanges1->Click();
    EXPECT_TRUE(w.Scene.Messages.empty()) << w.Scene.Messages.front();
    EXPECT_EQ(qmtest::ExiftoolValues(file, "-IPTC:City -IFD0:Copyright"), "Nice\nTyped Copyright");
}

QM_THREADED_SUITE(FoldersChangingUnderTheWindow);

TEST(FoldersChangingUnderTheWindow, AFolderRemovedWithEverythingInItLeavesTheTree) {
    qmtest::TempDir dir;
    fs::create_directories(dir.File("keep"));
    fs::create_directories(dir.File("gone/deeper"));
    qmtest::WriteFileBytes(dir.File("gone/deeper/x.jpg"), {1, 2, 3});
    apptest::Scene scene;
    TForm1& f = scene.Show();
    TDirectoryTreeView& tree = *f.DirectoryTreeView1;
    tree.SetSelectedDir(dir.File("gone"));
    ASSERT_EQ(tree.GetSelectedDir(), dir.File("gone") + "/");
    fs::remove_all(dir.File("gone"));
    // The listed folder is gone: the tree drops it and shows the folder above it.
    EXPECT_TRUE(apptest::WaitFor([&] { return tree.GetSelectedDir() == dir.Path() + "/"; })) << tree.GetSelectedDir();
    EXPECT_EQ(f.FileListView1->GetDirectory(), dir.Path() + "/");
    const plat::TTreeNode* node = tree.Selected();
    ASSERT_NE(node, nullptr);
    std::vector<std::string> children;
    children.reserve(size_t(node->Count()));
    for (int32_t i = 0; i < node->Count(); ++i) children.push_back(tree.InfoOf(node->Item(i))->DisplayName);
    EXPECT_EQ(children, std::vector<std::string>{"keep"});
    // A subfolder of the listed folder removed the same way goes as well.
    fs::remove_all(dir.File("keep"));
    EXPECT_TRUE(apptest::WaitFor([&] { return tree.Selected()->Count() == 0; }));
    EXPECT_TRUE(scene.Messages.empty());
}

QM_THREADED_SUITE(InfoTabKeys);

TEST(InfoTabKeys, CtrlTabAndCtrlPageKeysSwitchTheTabsFromAnywhereInTheWindow) {
    apptest::Scene scene;
    TForm1& f = scene.Show();
    plat::TPageControl& tabs = *f.PageControl1;
    ASSERT_EQ(tabs.ActivePageIndex(), 0);
    int changes = 0;
    tabs.OnChange = [&changes](plat::TObject*) { ++changes; };
    const plat::TShiftState ctrl{plat::ssCtrl}, ctrlShift{plat::ssCtrl, plat::ssShift};
    struct Step {
        plat::TWinControl* Where;
        uint16_t Key;
        plat::TShiftState Shift;
        int32_t Want;
    };
    const Step steps[] = {
        {f.FileListView1, plat::VK_TAB, ctrl, 1},       {f.DirectoryTreeView1, plat::VK_NEXT, ctrl, 2},
        {f.ExifValueListEditor, plat::VK_TAB, ctrl, 3}, {f.IptcValueListEditor, plat::VK_TAB, ctrl, 0},  // round
        {f.CommonInfoList, plat::VK_TAB, ctrlShift, 3}, {f.FileListView1, plat::VK_PRIOR, ctrl, 2},
    };
    for (const Step& s : steps) {
        plat::SendKey(*s.Where, s.Key, s.Shift);
        EXPECT_EQ(tabs.ActivePageIndex(), s.Want) << s.Where->Name() << " " << s.Key;
        EXPECT_TRUE(tabs.ActivePage()->Visible());
    }
    EXPECT_EQ(changes, 6);
    // Plain Tab still moves the focus and leaves the tabs alone.
    plat::SendKey(*f.FileListView1, plat::VK_TAB);
    EXPECT_EQ(tabs.ActivePageIndex(), 2);
    tabs.OnChange = nullptr;
}

QM_THREADED_SUITE(FileSelection);

TEST(FileSelection, AnUnreadableFileLeavesNoPictureOfTheFileBeforeAndTellsWhy) {
    REQUIRE_FIXTURE(canon, "jpeg/camera/Canon_40D.jpg");
    qmtest::TempDir dir;
    qmtest::CopyWritable(canon, dir.File("a.jpg"));
    // A JPEG name on bytes that are no picture, a JPEG cut after its header, an empty file.
    qmtest::WriteFileBytes(dir.File("b.jpg"), {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
    std::vector<uint8_t> cut = qmtest::ReadFileBytes(canon);
    cut.resize(40);
    qmtest::WriteFileBytes(dir.File("c.jpg"), cut);
    qmtest::WriteFileBytes(dir.File("d.png"), {});
    apptest::Scene scene;
    TForm1& f = scene.Show();
    f.DirectoryTreeView1->SetSelectedDir(dir.Path());
    ASSERT_TRUE(apptest::WaitFor([&] { return f.FileListView1->ItemCount() == 4; }));
    velbrin::TVLBitmap& preview = *f.VelbrinView1->GetVLBitmap();
    for (const char* bad : {"b.jpg", "c.jpg", "d.png"}) {
        SCOPED_TRACE(bad);
        Select(f, "a.jpg");
        ASSERT_FALSE(preview.IsEmpty());
        EXPECT_EQ(f.StatusText(), "");
        Select(f, bad);
        EXPECT_EQ(CommonValue(f, "FileName"), bad);
        EXPECT_TRUE(preview.IsEmpty());
        EXPECT_EQ(f.StatusText().rfind("\"" + std::string(bad) + "\" cannot be read", 0), 0u) << f.StatusText();
        ExpectStatusWhole(f);
    }
    // A long name in the smallest window: the text needs more lines than the bottom row holds; it
    // grows upwards and the panel gives way.
    const std::string longName = "a-picture-whose-name-goes-on-and-on-without-a-single-space-in-it.jpg";
    qmtest::WriteFileBytes(dir.File(longName), {'n', 'o'});
    f.SetBounds(f.Left(), f.Top(), 100, 100);
    plat::Application->ProcessMessages();
    ASSERT_EQ(f.ClientWidth(), kMainMinClientWidth);
    ASSERT_TRUE(apptest::WaitFor([&] { return f.FileListView1->ItemCount() == 5; }));
    Select(f, longName);
    EXPECT_EQ(f.StatusText().rfind("\"" + longName + "\" cannot be read: ", 0), 0u) << f.StatusText();
    ExpectStatusWhole(f);
    EXPECT_LT(f.Panel1->Height(), f.ClientHeight() - f.BtnOk->Height() - 16);
    // Another file: the line is empty again and the panel takes its height back.
    Select(f, "a.jpg");
    EXPECT_EQ(f.StatusText(), "");
    EXPECT_EQ(f.Panel1->Height(), f.ClientHeight() - f.BtnOk->Height() - 16);
}

// IPTC data read only in part (its Photoshop resources run past the last Photoshop segment): the
// tab shows what was read, and the status line says it is not all, in the words the picture's
// partial read uses. A file whose data is split over segments but whole says nothing; one with
// IPTC blocks the tab does not show says how many.
TEST(FileSelection, IptcDataReadOnlyInPartSaysSoInTheStatusLine) {
    qmtest::TempDir dir;
    qmtest::CopyWritable(qmtest::TestDataPath("hostile/jpeg/iptc-resource-runs-past-its-continuation-segment.jpg"),
                         dir.File("cut.jpg"));
    qmtest::CopyWritable(qmtest::TestDataPath("hostile/jpeg/photoshop-split-around-app0.jpg"), dir.File("whole.jpg"));
    // The same with its picture data cut as well: the line says both.
    std::vector<uint8_t> both = qmtest::ReadFileBytes(dir.File("cut.jpg"));
    both.resize(both.size() - 12);
    qmtest::WriteFileBytes(dir.File("both.jpg"), both);
    // Two Photoshop segments with an IPTC resource each before a plain block: the tab shows the
    // first resource, the line says there are two blocks more.
    std::vector<uint8_t> more =
        qmtest::ReadFileBytes(qmtest::TestDataPath("hostile/jpeg/jpeg-plain-app13-iptc-cleared-saved-but-kept.jpg"));
    for (const char* credit : {"two", "one"}) {
        std::vector<uint8_t> resource = {'8', 'B', 'I', 'M', 4, 4, 0, 0, 0, 0, 0, 8, 0x1C, 2, 110, 0, 3};
        resource.insert(resource.end(), credit, credit + 3);
        std::vector<uint8_t> segment = {0xFF, 0xED, 0, uint8_t(2 + 14 + resource.size())};
        const std::string signature("Photoshop 3.0\0", 14);
        segment.insert(segment.end(), signature.begin(), signature.end());
        segment.insert(segment.end(), resource.begin(), resource.end());
        more.insert(more.begin() + 20, segment.begin(), segment.end());  // after the APP0 segment
    }
    qmtest::WriteFileBytes(dir.File("more.jpg"), more);
    apptest::Scene scene;
    TForm1& f = scene.Show();
    f.DirectoryTreeView1->SetSelectedDir(dir.Path());
    ASSERT_TRUE(apptest::WaitFor([&] { return f.FileListView1->ItemCount() == 4; }));
    plat::TValueListEditor& iptc = *f.IptcValueListEditor;
    for (int round = 0; round < 2; ++round) {
        Select(f, "cut.jpg");
        EXPECT_EQ(f.StatusText(),
                  "The IPTC data of \"cut.jpg\" is shown only as far as it could be read: its Photoshop resources "
                  "run past the end of the last Photoshop segment.");
        const int32_t keywords = iptc.FindRow("Keywords");
        ASSERT_GT(keywords, 0);
        EXPECT_EQ(iptc.Cells(1, keywords).rfind("keyword 1; keyword 2", 0), 0u) << iptc.Cells(1, keywords);
        EXPECT_TRUE(scene.Messages.empty());
        Select(f, "whole.jpg");
        EXPECT_EQ(f.StatusText(), "");
    }
    Select(f, "both.jpg");
    EXPECT_EQ(f.StatusText().rfind("The picture of \"both.jpg\" is shown only as far as it could be read: ", 0), 0u)
        << f.StatusText();
    const std::string iptcPart =
        " The IPTC data of \"both.jpg\" is shown only as far as it could be read: its "
        "Photoshop resources run past the end of the last Photoshop segment.";
    EXPECT_EQ(f.StatusText().find(iptcPart), f.StatusText().size() - iptcPart.size()) << f.StatusText();
    Select(f, "more.jpg");
    EXPECT_EQ(f.StatusText(),
              "The IPTC data of \"more.jpg\" hold 2 more blocks than the one shown; an edit keeps them as they are.");
    EXPECT_EQ(iptc.Cells(1, iptc.FindRow("Credit")), "one");
}

// A JPEG whose damage the library goes past (its end marker missing, bytes of its scan garbled) is
// shown, and the status line says why its picture may not be whole, in the decoder's words.
TEST(FileSelection, APictureShownPastDamagedDataSaysWhyInTheStatusLine) {
    qmtest::TempDir dir;
    qmtest::CopyWritable(qmtest::TestDataPath("hostile/jpeg/without-its-end-of-image-marker.jpg"),
                         dir.File("noend.jpg"));
    qmtest::CopyWritable(qmtest::TestDataPath("hostile/jpeg/scan-with-40-garbled-bytes.jpg"), dir.File("garbled.jpg"));
    apptest::Scene scene;
    TForm1& f = scene.Show();
    f.DirectoryTreeView1->SetSelectedDir(dir.Path());
    ASSERT_TRUE(apptest::WaitFor([&] { return f.FileListView1->ItemCount() == 2; }));
    velbrin::TVLBitmap& preview = *f.VelbrinView1->GetVLBitmap();
    Select(f, "noend.jpg");
    EXPECT_FALSE(preview.IsEmpty());
    EXPECT_EQ(f.StatusText(),
              "The picture of \"noend.jpg\" is shown with a warning: the file ends without its end-of-image marker "
              "(Premature end of JPEG file).");
    Select(f, "garbled.jpg");
    EXPECT_FALSE(preview.IsEmpty());
    EXPECT_EQ(f.StatusText().rfind("The picture of \"garbled.jpg\" is shown with a warning: Corrupt JPEG data: ", 0),
              0u)
        << f.StatusText();
    EXPECT_TRUE(scene.Messages.empty());
}

// Metafiles whose enhanced frame or placeable box is inverted are refused by the library with the
// reason: the status line says it, and no message box is shown.
TEST(FileSelection, AnInvertedMetafileSaysWhyInTheStatusLineWithoutABox) {
    qmtest::TempDir dir;
    const struct {
        const char* Source;
        const char* Name;
        const char* Reason;
    } files[] = {{"hostile/metafile/emf-frame-inverted-1m.emf", "a.emf", "frame is inverted"},
                 {"hostile/metafile/emf-frame-inverted-2p30.emf", "b.emf", "frame is inverted"},
                 {"hostile/metafile/wmf-inverted-placeable-box.wmf", "c.wmf", "bounds are inverted"}};
    for (const auto& file : files) qmtest::CopyWritable(qmtest::TestDataPath(file.Source), dir.File(file.Name));
    apptest::Scene scene;
    TForm1& f = scene.Show();
    f.DirectoryTreeView1->SetSelectedDir(dir.Path());
    ASSERT_TRUE(apptest::WaitFor([&] { return f.FileListView1->ItemCount() == 3; }));
    for (const auto& file : files) {
        SCOPED_TRACE(file.Name);
        EXPECT_NO_THROW(Select(f, file.Name));
        plat::Application->ProcessMessages();
        const std::string status = f.StatusText();
        EXPECT_EQ(status.rfind("\"" + std::string(file.Name) + "\" cannot be read: ", 0), 0u) << status;
        EXPECT_NE(status.find(file.Reason), std::string::npos) << status;
        EXPECT_TRUE(f.VelbrinView1->GetVLBitmap()->IsEmpty());
    }
    EXPECT_TRUE(scene.Messages.empty()) << scene.Messages.front();
}

// Pictures the library refuses to read whole: a PNG whose picture data fail their checksum and
// a camera RAW file whose coded data are overwritten. The preview shows what the library's load
// leaves (as a load of the file alone gives it), and the status line the reason; an intact RAW
// file shows with nothing said.
TEST(FileSelection, APictureTheLibraryRefusesShowsWhatWasReadAndWhy) {
    REQUIRE_FIXTURE(png, "pngsuite/xcsn0g01.png");
    qmtest::TempDir dir;
    qmtest::CopyWritable(png, dir.File("checksum.png"));
    std::vector<uint8_t> crw = qmsynth::SyntheticCrw(640, 480, "Canon EOS X1");
    qmtest::WriteFileBytes(dir.File("good.crw"), crw);
    // The coded picture starts at 26 + 514 bytes; 0xFF bytes not followed by 0 end it early.
    std::fill(crw.begin() + 600, crw.begin() + 4000, uint8_t{0xFF});
    qmtest::WriteFileBytes(dir.File("damaged.crw"), crw);
    // A JPEG cut at 60 % of its bytes, and a camera RAW file in a TIFF container whose pages
    // cannot be read (its parameters are not read either: the load's reason is the one told).
    ASSERT_EQ(qmtest::RunCommand("convert -size 200x150 plasma:fractal -seed 7 '" + dir.File("whole.jpg") + "'"), 0);
    std::vector<uint8_t> jpeg = qmtest::ReadFileBytes(dir.File("whole.jpg"));
    jpeg.resize(jpeg.size() * 6 / 10);
    qmtest::WriteFileBytes(dir.File("cut.jpg"), jpeg);
    std::remove(dir.File("whole.jpg").c_str());
    qmtest::CopyWritable(qmtest::TestDataPath("hostile/raw/leaf-chain-loops.tif"), dir.File("leaf.tif"));
    apptest::Scene scene;
    TForm1& f = scene.Show();
    f.DirectoryTreeView1->SetSelectedDir(dir.Path());
    ASSERT_TRUE(apptest::WaitFor([&] { return f.FileListView1->ItemCount() == 5; }));
    velbrin::TVLBitmap& preview = *f.VelbrinView1->GetVLBitmap();

    struct Case {
        const char* Name;
        const char* Status;  // the start of what the status line says
        const char* Reason;  // a word of the reason
    };
    const Case cases[] = {
        {"checksum.png", "The picture of \"checksum.png\" is shown only as far as it could be read: ", "CRC"},
        {"damaged.crw", "The picture of \"damaged.crw\" cannot be read: ", "end early"},
        {"good.crw", "", ""},
        {"cut.jpg",
         "The picture of \"cut.jpg\" is shown only as far as it could be read: ", "Premature end of JPEG file"},
        {"leaf.tif", "\"leaf.tif\" cannot be read: ", "page without a width or height"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Select(f, c.Name);
        EXPECT_EQ(f.StatusText().rfind(c.Status, 0), 0u) << f.StatusText();
        EXPECT_NE(f.StatusText().find(c.Reason), std::string::npos) << f.StatusText();
        EXPECT_TRUE(scene.Messages.empty());
        // The library on its own, loading the file as the preview does.
        velbrin::TVelbrinIO io(nullptr);
        velbrin::TVLBitmap alone;
        io.SetVLBitmap(&alone);
        io.Params().Width = f.VelbrinView1->AsControl()->Width();
        io.Params().Height = f.VelbrinView1->AsControl()->Height();
        io.Params().RAW_HalfSize = true;
        io.Params().JPEG_Scale = velbrin::ioJPEG_AUTOCALC;
        io.LoadFromFile(dir.File(c.Name));
        EXPECT_EQ(io.AbortRequested, *c.Status != 0);
        ASSERT_EQ(preview.IsEmpty(), alone.IsEmpty());
        if (alone.IsEmpty()) continue;
        ASSERT_EQ(preview.GetWidth(), alone.GetWidth());
        ASSERT_EQ(preview.GetHeight(), alone.GetHeight());
        for (int32_t y = 0; y < alone.GetHeight(); ++y)
            for (int32_t x = 0; x < alone.GetWidth(); ++x)
                ASSERT_TRUE(preview.GetPixels(x, y) == alone.GetPixels(x, y)) << x << "," << y;
    }
}

QM_THREADED_SUITE(FileListKeys);

TEST(FileListKeys, HomeAndEndShowTheEndsTabMovesOnWithoutTouchingTheSelection) {
    REQUIRE_FIXTURE(canon, "jpeg/camera/Canon_40D.jpg");
    Folder w({{"a.jpg", "jpeg/camera/Canon_40D.jpg"},
              {"b.jpg", "jpeg/camera/Nikon_D70.jpg"},
              {"c.jpg", "jpeg/camera/Canon_PowerShot_S40.jpg"}});
    TForm1& f = *w.F;
    Select(f, "b.jpg");
    // An edit not saved yet.
    plat::TValueListEditor& exif = *f.ExifValueListEditor;
    const int32_t make = exif.FindRow("EXIF_Make");
    ASSERT_GT(make, 0);
    exif.SetCells(1, make, "Edited make");
    for (int i = 0; i < 4; ++i) plat::SendKey(*f.FileListView1, plat::VK_TAB);
    EXPECT_EQ(f.FileListView1->SelectedIndices(), std::vector<int32_t>{1});
    EXPECT_EQ(f.ShownFile(), w.Dir.File("b.jpg"));
    EXPECT_EQ(exif.Cells(1, make), "Edited make");

    // The edit discarded when asked, End goes to the last file.
    w.Scene.Answer = plat::IDNO;
    plat::SendKey(*f.FileListView1, plat::VK_END);
    EXPECT_TRUE(apptest::WaitFor([&] { return f.ShownFile() == w.Dir.File("c.jpg"); }));
    EXPECT_EQ(w.Scene.Questions, std::vector<std::string>{"Save the changes to \"b.jpg\"?"});
    EXPECT_EQ(f.FileListView1->SelectedIndices(), std::vector<int32_t>{2});
    EXPECT_EQ(CommonValue(f, "FileName"), "c.jpg");
    plat::SendKey(*f.FileListView1, plat::VK_HOME);
    EXPECT_EQ(f.FileListView1->SelectedIndices(), std::vector<int32_t>{0});
    EXPECT_EQ(f.ShownFile(), w.Dir.File("a.jpg"));
    EXPECT_EQ(CommonValue(f, "FileName"), "a.jpg");
    EXPECT_TRUE(w.Scene.Messages.empty());
}

// The rows the maker-note window lists for the file shown, and its heading.
std::pair<std::vector<std::string>, std::string> MakerNoteWindow(TForm1& F, TFormMakerNote& Window) {
    std::vector<std::string> rows;
    std::string heading;
    plat::SetShowModalHandler([&](plat::TForm&) {
        heading = Window.Panel1->Caption();
        for (int32_t i = 0; i < Window.ListView1->ItemCount(); ++i)
            rows.push_back(Window.ListView1->Item(i).Caption + "=" + Window.ListView1->Item(i).SubItems.at(0));
        Window.Close();
    });
    F.LookMakerNote1->Click();
    plat::SetShowModalHandler(nullptr);
    return {rows, heading};
}

TEST(MakerNoteWindow, ANikonNoteListsNothingUnderTheHeading) {
    REQUIRE_FIXTURE(canon, "jpeg/camera/Canon_PowerShot_S40.jpg");
    REQUIRE_FIXTURE(nikon, "jpeg/camera/Nikon_COOLPIX_P6000_gps.jpg");
    Folder w({{"canon.jpg", "jpeg/camera/Canon_PowerShot_S40.jpg"},
              {"coolpix.jpg", "jpeg/camera/Nikon_COOLPIX_P6000_gps.jpg"}});
    TForm1& f = *w.F;
    TFormMakerNote window(nullptr);
    FormMakerNote = &window;
    Select(f, "coolpix.jpg");
    // The file has a maker note, which the Canon rules would read as invented values.
    ASSERT_GT(f.VelbrinIO1->Params().EXIF_MakerNote->Data().Size(), 0);
    {
        const auto [rows, heading] = MakerNoteWindow(f, window);
        EXPECT_TRUE(rows.empty()) << rows.front();
        EXPECT_EQ(heading, "Only Canon compatible Maker Note is supported");
    }
    EXPECT_EQ(window.ListView1->Column(0).Width, TFormMakerNote::kNameWidth);
    Select(f, "canon.jpg");
    const auto [rows, heading] = MakerNoteWindow(f, window);
    EXPECT_GT(rows.size(), 10u);
    EXPECT_EQ(rows.back().rfind("Camera serial number=", 0), 0u);
    // Every name shows whole: the name column is wider than the widest name by a cell's margins,
    // its pixels taken from the value column.
    plat::TListView& list = *window.ListView1;
    int32_t widest = 0;
    std::string longest;
    for (int32_t i = 0; i < list.ItemCount(); ++i)
        if (list.TextWidth(list.Item(i).Caption) > widest) {
            widest = list.TextWidth(list.Item(i).Caption);
            longest = list.Item(i).Caption;
        }
    EXPECT_GT(widest, TFormMakerNote::kNameWidth - TFormMakerNote::kCellMargins) << longest << " fitted already";
    EXPECT_GE(list.ColumnShownWidth(0), widest + TFormMakerNote::kCellMargins) << longest;
    EXPECT_EQ(list.ColumnShownWidth(0) + list.ColumnShownWidth(1),
              TFormMakerNote::kNameWidth + TFormMakerNote::kValueWidth);
    FormMakerNote = nullptr;
}

QM_THREADED_SUITE(Dialogs);

TEST(Dialogs, EscapeClosesEachAsItsCloseBox) {
    apptest::Scene s;
    TForm1& f = s.Show();
    TFormAbout about(nullptr);
    TFormOptions options(nullptr);
    TFormMakerNote makerNote(nullptr);
    FormAbout = &about;
    FormOptions = &options;
    FormMakerNote = &makerNote;
    CellDelim = 0;
    struct TCase {
        const char* Name;
        plat::TMenuItem* Item;
        plat::TForm* Form;
        plat::TWinControl* Focus;  // where the keyboard is when Escape is pressed
    };
    const TCase cases[] = {
        {"about", f.About1, &about, about.BitBtnOk},
        {"options", f.Options1, &options, options.RadioGroupDelim},
        {"maker note", f.LookMakerNote1, &makerNote, makerNote.ListView1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        bool shown = false;
        plat::TModalResult result = plat::mrNone;
        plat::SetShowModalHandler([&](plat::TForm& Form) {
            ASSERT_EQ(&Form, c.Form);
            shown = Form.Visible();
            if (c.Form == &options) options.RadioGroupDelim->SetItemIndex(1);  // changed, not taken
            plat::SendKey(*c.Focus, plat::VK_ESCAPE);
            result = Form.ModalResult();
        });
        c.Item->Click();
        plat::SetShowModalHandler(nullptr);
        EXPECT_TRUE(shown);
        EXPECT_EQ(result, plat::mrCancel) << "Escape ended the dialog";
        EXPECT_FALSE(c.Form->Visible());
    }
    EXPECT_EQ(CellDelim, 0) << "the options dialog closed without taking the choice";
    FormAbout = nullptr;
    FormOptions = nullptr;
    FormMakerNote = nullptr;
}

TEST(Dialogs, EnterInTheOptionsTakesTheChoiceAsOkDoes) {
    apptest::Scene s;
    TForm1& f = s.Show();
    TFormOptions options(nullptr);
    FormOptions = &options;
    CellDelim = 0;
    plat::TModalResult result = plat::mrNone;
    plat::SetShowModalHandler([&](plat::TForm& Form) {
        options.RadioGroupDelim->SetItemIndex(1);
        plat::SendKey(*options.RadioGroupDelim, plat::VK_RETURN);
        result = Form.ModalResult();
    });
    f.Options1->Click();
    plat::SetShowModalHandler(nullptr);
    EXPECT_EQ(result, plat::mrOk);
    EXPECT_EQ(CellDelim, 1);
    CellDelim = 0;
    FormOptions = nullptr;
}

// Enter presses OK wherever the focus is, also once Tab has passed over the buttons.
TEST(Dialogs, EnterInTheOptionsPressesOkAtEveryStopAfterTab) {
    apptest::Scene s;
    TForm1& f = s.Show();
    TFormOptions options(nullptr);
    FormOptions = &options;
    std::vector<qmtest::TReturnStop> stops;
    plat::SetShowModalHandler([&](plat::TForm& Form) {
        stops = qmtest::ReturnAtEachTabStop(Form, *options.BitBtn1);
        Form.SetModalResult(plat::mrCancel);
    });
    f.Options1->Click();
    plat::SetShowModalHandler(nullptr);
    ASSERT_EQ(stops.size(), 2u);
    for (const qmtest::TReturnStop& stop : stops) EXPECT_TRUE(stop.PressedDefault) << stop.Name;
    FormOptions = nullptr;
}

// Where the keyboard is: Tab goes once to each control of the window, and each shows the focus in
// the highlight colour; the same in the dialogs of the menus.
TEST(Dialogs, EveryTabStopShowsTheFocus) {
    apptest::Scene s;
    TForm1& f = s.Show();
    TFormAbout about(nullptr);
    TFormOptions options(nullptr);
    TFormMakerNote makerNote(nullptr);
    FormAbout = &about;
    FormOptions = &options;
    FormMakerNote = &makerNote;
    auto walk = [](plat::TForm& Form) {
        std::vector<std::string> names;
        for (const qmtest::TFocusStop& stop : qmtest::WalkTabStops(Form)) {
            names.push_back(stop.Name);
            EXPECT_GE(stop.Marks, 40) << stop.Name << " shows no focus";
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(walk(f), (std::vector<std::string>{"BtnOk", "CommonInfoList", "DirectoryTreeView1", "FileListView1",
                                                 "FilterComboBox1", "PageControl1", "VelbrinView1"}));
    // The Exif editor in place of the Common Info list, and Tab leaves it for the next control.
    f.PageControl1->SetActivePageIndex(2);
    EXPECT_EQ(walk(f), (std::vector<std::string>{"BtnOk", "DirectoryTreeView1", "ExifValueListEditor", "FileListView1",
                                                 "FilterComboBox1", "PageControl1", "VelbrinView1"}));
    struct TCase {
        plat::TMenuItem* Item;
        std::vector<std::string> Stops;
    };
    for (const TCase& c : {TCase{f.Options1, {"BitBtn1", "RadioGroupDelim"}}, TCase{f.About1, {"BitBtnOk"}},
                           TCase{f.LookMakerNote1, {"ListView1"}}}) {
        SCOPED_TRACE(c.Item->Caption());
        plat::SetShowModalHandler([&](plat::TForm& Form) {
            EXPECT_EQ(walk(Form), c.Stops);
            Form.SetModalResult(plat::mrCancel);
        });
        c.Item->Click();
        plat::SetShowModalHandler(nullptr);
    }
    FormAbout = nullptr;
    FormOptions = nullptr;
    FormMakerNote = nullptr;
}

TEST(MainWindow, AtItsSmallestEveryPartStaysVisible) {
    apptest::Scene s;
    TForm1& f = s.Show();
    const int32_t frame = f.Height() - f.ClientHeight();
    f.SetBounds(f.Left(), f.Top(), 500, 400);
    plat::Application->ProcessMessages();
    EXPECT_EQ(f.ClientWidth(), kMainMinClientWidth);
    EXPECT_EQ(f.ClientHeight(), kMainMinClientHeight);
    EXPECT_EQ(f.MinHeight(), kMainMinClientHeight + frame);
    // Each part inside the client area, with room to be used.
    auto inside = [&](plat::TControl& C, int32_t MinWidth, int32_t MinHeight) {
        const plat::TPoint p = C.ClientToScreen(plat::TPoint{0, 0});
        const plat::TPoint o = f.ClientToScreen(plat::TPoint{0, 0});
        EXPECT_GE(p.X - o.X, 0) << C.Name();
        EXPECT_GE(p.Y - o.Y, 0) << C.Name();
        EXPECT_LE(p.X - o.X + C.Width(), f.ClientWidth()) << C.Name();
        EXPECT_LE(p.Y - o.Y + C.Height(), f.ClientHeight()) << C.Name();
        EXPECT_GE(C.Width(), MinWidth) << C.Name();
        EXPECT_GE(C.Height(), MinHeight) << C.Name();
        EXPECT_TRUE(C.Visible()) << C.Name();
    };
    inside(*f.VelbrinView1->AsControl(), 300, 200);
    inside(*f.DirectoryTreeView1, 300, 226);
    inside(*f.FileListView1, 300, 80);
    inside(*f.PageControl1, 330, 400);
    inside(*f.FilterComboBox1, 349, 15);
    inside(*f.BtnOk, 90, 25);
    EXPECT_GE(f.BtnOk->Left(), f.FilterComboBox1->Left() + f.FilterComboBox1->Width()) << "the bottom row overlaps";
    EXPECT_GE(f.BtnOk->Top(), f.Panel1->Height()) << "the button under the panel";
}

// At the smallest size a file whose name is long and which cannot be read: the status line takes
// at most three lines, the rest cut and its whole text the line's hint (shown in lines that fit
// the screen), and the file list keeps rows to see.
TEST(MainWindow, ALongStatusLineAtTheSmallestSizeLeavesTheFileListItsRows) {
    qmtest::TempDir dir;
    const std::string name = std::string(236, 'n') + ".jpg";  // 240 characters
    qmtest::WriteFileBytes(dir.File(name), {0xFF, 0xD8, 0xFF, 0xE1, 0x00});
    qmtest::WriteFileBytes(dir.File("other.jpg"), {0xFF, 0xD8});
    apptest::Scene s;
    TForm1& f = s.Show();
    f.SetBounds(f.Left(), f.Top(), 500, 400);
    plat::Application->ProcessMessages();
    ASSERT_EQ(f.ClientHeight(), kMainMinClientHeight);
    f.DirectoryTreeView1->SetSelectedDir(dir.Path());
    ASSERT_TRUE(apptest::WaitFor([&] { return f.FileListView1->ItemCount() == 2; }));
    Select(f, name);
    plat::Application->ProcessMessages();
    const std::string status = f.StatusText();
    ASSERT_EQ(status.rfind("\"" + name + "\" cannot be read", 0), 0u) << status;
    const plat::TLabel& line = *f.StatusLine;
    EXPECT_TRUE(line.TextCut());
    EXPECT_EQ(plat::ControlHint(*f.StatusLine), status);
    // The hint shows the whole text in lines that keep it on the screen.
    plat::ShowControlHint(*f.StatusLine, plat::TPoint{10, 5});
    const plat::TRect tip = plat::ShownHintBounds(), screen = plat::ScreenWorkArea();
    EXPECT_GT(tip.Right - tip.Left, 100) << "the hint shows";
    EXPECT_GE(tip.Left, screen.Left);
    EXPECT_LE(tip.Right, screen.Right) << "no wider than the screen";
    EXPECT_GE(tip.Bottom - tip.Top, 3 * line.TextHeight(100000)) << "in lines";
    plat::HideHint();
    EXPECT_LE(line.Height(), 3 * line.TextHeight(100000)) << "three lines at most";
    EXPECT_GE(line.Height(), 3 * line.TextHeight(100000) - 3);
    EXPECT_GE(line.Top(), f.Panel1->Top() + f.Panel1->Height());
    // The list shows rows: its height holds the header and a few rows.
    EXPECT_GE(f.FileListView1->Height(), 80);
    // A shorter text again: whole, no hint.
    Select(f, "other.jpg");
    plat::Application->ProcessMessages();
    ASSERT_EQ(f.StatusText().rfind("\"other.jpg\" cannot be read", 0), 0u) << f.StatusText();
    EXPECT_FALSE(line.TextCut());
    EXPECT_EQ(plat::ControlHint(*f.StatusLine), "");
    ExpectStatusWhole(f);
}

// The left column widened with its splitter, then the window made as small as it goes: the
// column gives way, and the Exif tab keeps both its columns whole; it takes its width back when
// the window grows again.
TEST(MainWindow, AWidenedLeftColumnGivesWayToTheTabsAtTheSmallestSize) {
    REQUIRE_FIXTURE(canon, "jpeg/camera/Canon_40D.jpg");
    Folder w({{"a.jpg", "jpeg/camera/Canon_40D.jpg"}, {"b.jpg", "jpeg/camera/Nikon_D70.jpg"}});
    TForm1& f = *w.F;
    Select(f, "a.jpg");
    f.PageControl1->SetActivePageIndex(2);
    plat::TValueListEditor& exif = *f.ExifValueListEditor;
    ASSERT_GT(exif.RowCount(), 40);
    auto dragSplitter = [&](int32_t Dx) {
        velbrin::TKvSplitter& s = *f.KvSplitter4;
        plat::SendMouseDown(s, plat::mbLeft, 4, 300);
        plat::SendMouseMove(s, 4 + Dx / 2, 300, {plat::ssLeft});
        plat::SendMouseMove(s, 4 + Dx, 300, {plat::ssLeft});
        plat::SendMouseUp(s, plat::mbLeft, 4 + Dx, 300);
        plat::Application->ProcessMessages();
    };
    auto resize = [&](int32_t ClientWidth, int32_t ClientHeight) {
        f.SetBounds(f.Left(), f.Top(), ClientWidth + f.Width() - f.ClientWidth(),
                    ClientHeight + f.Height() - f.ClientHeight());
        plat::Application->ProcessMessages();
    };
    // Both columns inside the editor beside its vertical bar, the values with room to be read.
    auto columnsWhole = [&](const char* When) {
        const int32_t bar = plat::GetSystemMetrics(plat::SM_CXVSCROLL);
        EXPECT_LE(exif.ColWidth(0) + exif.ColWidth(1), exif.ClientWidth() - bar) << When;
        EXPECT_GE(exif.ColWidth(1), 120) << When;
        EXPECT_GE(exif.ColWidth(0), 120) << When;
    };
    columnsWhole("at the start");
    dragSplitter(80);
    EXPECT_EQ(f.Panel2->Width(), 433);
    resize(kMainMinClientWidth, kMainMinClientHeight);
    EXPECT_EQ(f.ClientWidth(), kMainMinClientWidth);
    EXPECT_EQ(f.Panel2->Width(), 353) << "the left column gave way";
    EXPECT_EQ(f.PageControl1->Width(), kMainMinClientWidth - 4 - 353 - 8 - 4);
    columnsWhole("at the smallest size");
    resize(kMainClientWidth, kMainClientHeight);
    EXPECT_EQ(f.Panel2->Width(), 433) << "the width the user gave it comes back";
    columnsWhole("grown again");
    // Dragged further than the tabs allow: the column stops where they keep their width.
    dragSplitter(200);
    EXPECT_EQ(f.PageControl1->Width(), kMainMinClientWidth - 4 - 353 - 8 - 4);
    columnsWhole("after a long drag");
}

}  // namespace
