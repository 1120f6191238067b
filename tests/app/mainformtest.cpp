// The main window offscreen: start-up, the delimiter setting in the ini file, menu enabling by
// the file list's selection, the information lists' row hints, the bottom row kept in place by a
// resize, the options dialog, the about box and the help command.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/aboutform.h"
#include "app/directorytreeview.h"
#include "app/filelistview.h"
#include "app/info/exifinfo.h"
#include "app/info/iptcinfo.h"
#include "app/info/specialinfo.h"
#include "app/mainform.h"
#include "app/optionsform.h"
#include "apptestutil.h"
#include "imaging/formats/gif/giflzw.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/io/vliomodule.h"
#include "imaging/metadata/tiff/tiflzw.h"
#include "imaging/metadata/vlcodechooks.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vlmarkerlist.h"
#include "imaging/view/velbrinview.h"
#include "mainformscene.h"
#include "platform/rtl/files.h"
#include "platform/ui/application.h"
#include "platform/ui/buttons.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/filtercombobox.h"
#include "platform/ui/imagelist.h"
#include "platform/ui/listview.h"
#include "platform/ui/menus.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/radiogroup.h"
#include "platform/ui/valuelisteditor.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"
#include "widgets/kvsplit.h"
#include "widgets/tooledit.h"

using namespace quillmark;

namespace {

using apptest::CommonValue;
using apptest::ReadText;
using apptest::Scene;
using apptest::WriteText;

// The component of that name among those Owner owns (directly or further down).
plat::TComponent* FindByName(plat::TComponent* Owner, const std::string& Name) {
    // Looks depth first: a component's own name is tested before those of what it owns, and the
    // first match ends the search. Owner itself isn't tested, which is why the caller checks
    // "Form1" through the form's own Name(). The result is null when nothing below Owner has the
    // name.
    for (int i = 0; i < Owner->ComponentCount(); ++i) {
        plat::TComponent* c = Owner->Components(i);
        if (c->Name() == Name) return c;
        if (plat::TComponent* d = FindByName(c, Name)) return d;
    }
    return nullptr;
}

QM_THREADED_SUITE(MainWindow);

// The order of the first steps matters. The Scene points XDG_CONFIG_HOME at its own folder, the
// ini file is written there, and then the window is made and reads it. The Scene also presets
// CellDelim to -99, so the 1 expected below can come from neither an earlier test nor a default.
TEST(MainWindow, StartUpShowsTitleMenusFilterAndReadsTheSetting) {
    Scene s;
    s.WriteIni("[Options]\nCellDelim=1\n");
    TForm1& f = s.Show();
    EXPECT_EQ(f.Caption(), "Quillmark");
    EXPECT_EQ(f.FontHeight(), -11) << "the text size of the window's layout";
    EXPECT_EQ(f.ClientWidth(), kMainClientWidth);
    EXPECT_EQ(f.ClientHeight(), kMainClientHeight);
    EXPECT_EQ(CellDelim, 1);

    // The filter combo: 22 entries, "All Files" chosen, and the list lists every file.
    ASSERT_EQ(f.FilterComboBox1->Count(), 22);
    // Entries count from 0, so the window starts on the second entry and not on the first, "Common
    // Graphic Files". The list's mask "*.*" checked below goes with this choice.
    EXPECT_EQ(f.FilterComboBox1->ItemIndex(), 1);
    EXPECT_EQ(f.FilterComboBox1->Entry(1).Description, "All Files");
    EXPECT_EQ(f.FilterComboBox1->Entry(0).Description, "Common Graphic Files");
    EXPECT_EQ(f.FilterComboBox1->Entry(4).Mask, "*.jpg;*.jpeg;*.jpe");
    EXPECT_EQ(f.FilterComboBox1->Entry(19).Description, "Видео для Windows (AVI)");
    EXPECT_EQ(f.FilterComboBox1->Entry(21).Mask, "*.wmv");
    EXPECT_EQ(f.FileListView1->GetMask(), "*.*");
    EXPECT_TRUE(f.FileListView1->ReadOnly()) << "file names are not edited in place";

    // The menus, with their captions, sub-items and actions.
    plat::TMenuItem* bar = f.MainMenu1->Items();
    // An ASSERT and not an EXPECT, because the next lines index the three top-level items.
    ASSERT_EQ(bar->Count(), 3);
    EXPECT_EQ(bar->Items(0)->Caption(), "&Info");
    EXPECT_EQ(bar->Items(1)->Caption(), "&Tools");
    EXPECT_EQ(bar->Items(2)->Caption(), "&Help");
    std::vector<std::string> info;
    info.reserve(size_t(f.Info1->Count()));
    for (int i = 0; i < f.Info1->Count(); ++i) info.push_back(f.Info1->Items(i)->Caption());
    EXPECT_EQ(info, (std::vector<std::string>{"&Save Changes", "&Export", "&Look Maker Note"}));
    EXPECT_EQ(f.Export1->Items(0)->Caption(), "&CSV ...");
    EXPECT_EQ(f.CSV2->Caption(), "&CSV ...");
    EXPECT_EQ(f.AExportCsv->Caption(), "&CSV ...");
    EXPECT_EQ(f.Options1->Caption(), "&Options");
    EXPECT_EQ(f.HelpTopics1->Caption(), "&Contents");
    EXPECT_EQ(f.HelpTopics1->Hint(), "Help Contents");
    EXPECT_EQ(f.About1->Caption(), "&About ...");
    EXPECT_EQ(f.About1->Hint(), "About program");
    // The popup's second item is its export submenu, and that submenu's first item runs the same
    // action object that the main menu's export uses. A change to the action's caption, icon or
    // enabled state therefore reaches both menus.
    ASSERT_EQ(f.PopupMenu1->Items()->Count(), 3);
    EXPECT_EQ(f.PopupMenu1->Items()->Items(1)->Items(0)->Action(), f.AExportCsv);

    // The components carry their names; the tabs and the tree start as the window says.
    for (const char* name : {"Form1",
                             "BtnOk",
                             "Panel1",
                             "Panel2",
                             "VelbrinView1",
                             "Files",
                             "DirectoryTreeView1",
                             "FileListView1",
                             "PageControl1",
                             "CommonInfoList",
                             "SpecialInfoList",
                             "ExifValueListEditor",
                             "IptcValueListEditor",
                             "FilterComboBox1",
                             "VelbrinIO1",
                             "VelbrinProc1",
                             "MainMenu1",
                             "PopupMenu1",
                             "SaveChanges1",
                             "Export1",
                             "CSV1",
                             "LookMakerNote1",
                             "Options1",
                             "SaveChangesPopup",
                             "Export2",
                             "CSV2",
                             "LookMakerNotePopup"})
        EXPECT_TRUE(std::string(name) == "Form1" ? f.Name() == name : FindByName(&f, name) != nullptr) << name;
    // Stops the test here when the count differs, since the loop below asks for pages 0 to 3 by
    // index.
    ASSERT_EQ(f.PageControl1->PageCount(), 4);
    EXPECT_EQ(f.PageControl1->ActivePageIndex(), 0);
    std::vector<std::string> tabs;
    tabs.reserve(4);
    for (int i = 0; i < 4; ++i) tabs.push_back(f.PageControl1->Pages(i)->Caption());
    EXPECT_EQ(tabs, (std::vector<std::string>{"Common Info", "Special Info", "Exif Info", "IPTC Info"}));
    // The tree and the list must agree on the root folder at start-up, whatever folder the tests
    // are run from.
    EXPECT_EQ(f.DirectoryTreeView1->GetSelectedDir(), "/");
    EXPECT_EQ(f.FileListView1->GetDirectory(), "/");
    EXPECT_EQ(f.BtnOk->Caption(), "&Exit");
}

// What is stored, what CellDelim becomes at start-up, and what closing writes back.
struct SettingCase {
    // Becomes the last part of the test's name, so it has to be unique within the table and hold
    // only letters, digits or underscores, as GoogleTest demands.
    const char* Name;
    const char* Ini;  // nullptr: no file
    // Expected CellDelim once the window is shown. It differs from the Scene's preset of -99 in
    // every row, so a start-up that skips the setting fails each case.
    int32_t Read;
    // Text that must occur somewhere in the ini file after closing. It is searched for and not
    // compared with the whole file, so other sections may stand beside it.
    const char* Written;
};
// GoogleTest finds this by the argument's type and uses it in failure messages. Without it the
// struct would be printed as raw bytes.
void PrintTo(const SettingCase& C, std::ostream* Os) { *Os << C.Name; }

QM_THREADED_SUITE(MainWindowSetting);

class MainWindowSetting : public ::testing::TestWithParam<SettingCase> {};

// Runs one row of the table through a whole session: ini file, show, close, ini file again. For
// "NoFile" CellDelim goes from -99 to 0 on showing, no file exists until the button is clicked,
// and closing then creates one holding "[Options]" and "CellDelim=0".
TEST_P(MainWindowSetting, IsReadAtShowAndWrittenAtClose) {
    const SettingCase& c = GetParam();
    Scene s;
    if (c.Ini) s.WriteIni(c.Ini);
    TForm1& f = s.Show();
    EXPECT_EQ(CellDelim, c.Read);
    // The condition can fail just in the case without an ini file: with c.Ini set, the right-hand
    // operand is already false. It pins down that reading a missing setting doesn't create the
    // file.
    EXPECT_FALSE(plat::FileExists(s.IniFile()) && !c.Ini) << "showing writes nothing";
    f.BtnOk->Click();
    EXPECT_FALSE(f.Visible());
    EXPECT_TRUE(s.Messages.empty());
    // The file's text is repeated as the failure message, because a failed find says nothing of
    // what was really written.
    EXPECT_NE(ReadText(s.IniFile()).find(c.Written), std::string::npos) << ReadText(s.IniFile());
}

QM_THREADED_SUITE(MainWindowSettingUnchanged);

// Compares the file's inode as well as its text. Replacing the file by a new one with the same
// content would leave the text equal but change the inode number, so the text alone couldn't show
// that a needless write took place.
TEST(MainWindowSettingUnchanged, IsNotWrittenAgainAtClose) {
    Scene s;
    s.WriteIni("[Options]\nCellDelim=1\n");
    struct stat before {};
    ASSERT_EQ(stat(s.IniFile().c_str(), &before), 0);
    // The state before is taken with stat ahead of this line, so a write during showing would be
    // noticed as well as one during closing.
    TForm1& f = s.Show();
    ASSERT_EQ(CellDelim, 1);
    f.BtnOk->Click();
    EXPECT_FALSE(f.Visible());
    struct stat after {};
    ASSERT_EQ(stat(s.IniFile().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
    EXPECT_EQ(ReadText(s.IniFile()), "[Options]\nCellDelim=1\n");
    // A change is written.
    TForm1& g = s.Show();
    // Showing again has replaced the Scene's form, so f refers to a destroyed window from here on
    // and just g may be used. The new value is set after the window is shown, because start-up
    // reads the ini file into CellDelim and would overwrite a 2 set earlier.
    CellDelim = 2;
    g.BtnOk->Click();
    EXPECT_NE(ReadText(s.IniFile()).find("CellDelim=2\n"), std::string::npos) << ReadText(s.IniFile());
}

// The rows cover a missing file, two stored numbers, a text that isn't a number and a key in the
// wrong section. "Text" and "OtherSection" both read as 0, and closing must then store that 0
// under "[Options]", although the ini file existed before. The lambda at the end turns each row's
// Name into the test's name.
INSTANTIATE_TEST_SUITE_P(Values, MainWindowSetting,
                         ::testing::Values(SettingCase{"NoFile", nullptr, 0, "[Options]\nCellDelim=0\n"},
                                           SettingCase{"One", "[Options]\nCellDelim=1\n", 1, "CellDelim=1\n"},
                                           // kept as it is: the export treats it as a comma
                                           SettingCase{"Seven", "[Options]\nCellDelim=7\n", 7, "CellDelim=7\n"},
                                           SettingCase{"Text", "[Options]\nCellDelim=abc\n", 0, "CellDelim=0\n"},
                                           SettingCase{"OtherSection", "[Other]\nCellDelim=1\n", 0,
                                                       "[Options]\nCellDelim=0\n"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Puts a plain file where the settings folder would have to be, so creating the folder fails even
// for a user with full rights, which a read-only attribute wouldn't guarantee. The window has to
// start with the default, report the failure once and close all the same.
TEST(MainWindow, AFailedSettingWriteIsReportedAndTheWindowStillCloses) {
    Scene s;
    // The settings folder cannot be made: its name is taken by a file.
    WriteText(s.Config.File("Brackwater"), "not a folder");
    TForm1& f = s.Show();
    EXPECT_EQ(CellDelim, 0);
    // Moves the setting away from the 0 that start-up read, so closing has a real change to store
    // and must run into the failure.
    CellDelim = 1;
    f.BtnOk->Click();
    // Exactly one message: the failure may not be repeated while the window closes. The ASSERT
    // also guards the access to Messages[0] on the next line.
    ASSERT_EQ(s.Messages.size(), 1u);
    EXPECT_EQ(s.Messages[0], "Error saving INI file or INI file have 'Read only' attribute!");
    EXPECT_FALSE(f.Visible());
    // The obstacle must survive untouched; a save that removed or overwrote the file to make room
    // for the folder would be caught here.
    EXPECT_EQ(ReadText(s.Config.File("Brackwater")), "not a folder");
}

// Menu enabling by the file list's selection; the main menu's "&Info" and the list's popup.
struct EnablingCase {
    const char* Name;
    // Row indexes in the file list, which shows three files in these tests, so the valid values
    // are 0 to 2.
    std::vector<int32_t> Selected;
    // Export is the state expected of the two export submenus, File the one expected of Save
    // Changes and Look Maker Note in both menus. The two are equal in the present rows but are
    // checked apart, so a rule that separates them needs a change to the table alone.
    bool Export, File;
};
void PrintTo(const EnablingCase& C, std::ostream* Os) { *Os << C.Name; }

QM_THREADED_SUITE(MainWindowMenus);

class MainWindowMenus : public ::testing::TestWithParam<EnablingCase> {};

// Checks the two paths that update the menus one after the other. Opening "&Info" sets its own
// items and the popup's Save Changes and Look Maker Note, but leaves the popup's export alone; the
// context menu handler then sets that one too.
TEST_P(MainWindowMenus, FollowTheFileListSelection) {
    const EnablingCase& c = GetParam();
    qmtest::TempDir dir;
    for (const char* name : {"a.jpg", "b.tif", "c.txt"}) apptest::MakeFile(dir.File(name), 10);
    Scene s;
    TForm1& f = s.Show();
    f.DirectoryTreeView1->SetSelectedDir(dir.Path());
    // The rows are waited for because they may arrive some time after the folder is chosen.
    // Selecting by index before that would address rows that don't exist yet.
    ASSERT_TRUE(apptest::WaitFor([&] { return f.FileListView1->ItemCount() == 3; }));
    // Drops whatever selection the list came up with, so the count checked below comes from the
    // case's own rows.
    f.FileListView1->ClearSelection();
    for (int32_t i : c.Selected) f.FileListView1->SetSelected(i, true);
    ASSERT_EQ(f.FileListView1->SelCount(), int32_t(c.Selected.size())) << "several rows can be selected";
    // Both menus start enabled the other way round, so that every switch is seen.
    for (plat::TMenuItem* m :
         {f.Export1, f.Export2, f.SaveChanges1, f.SaveChangesPopup, f.LookMakerNote1, f.LookMakerNotePopup})
        m->SetEnabled(!(m == f.Export1 || m == f.Export2 ? c.Export : c.File));

    f.Info1->Click();  // as when the menu opens
    EXPECT_EQ(f.Export1->Enabled(), c.Export);
    EXPECT_EQ(f.SaveChanges1->Enabled(), c.File);
    EXPECT_EQ(f.SaveChangesPopup->Enabled(), c.File);
    EXPECT_EQ(f.LookMakerNote1->Enabled(), c.File);
    EXPECT_EQ(f.LookMakerNotePopup->Enabled(), c.File);
    // Still the reversed state set before the click, which shows that opening the main menu didn't
    // touch this item.
    EXPECT_EQ(f.Export2->Enabled(), !c.Export) << "the popup's export follows only the popup";

    // A right click over the list opens its popup menu, enabling its items first.
    bool handled = false;
    // Calls the handler directly with a point inside the list. It starts with handled as false,
    // and the handler has to set it to true to say that it has shown the menu itself.
    f.FileListView1->OnContextPopup(f.FileListView1, plat::TPoint{5, 30}, handled);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(f.PopupMenu1->Showing());
    // Closed before the remaining checks, so the popup isn't left open when the window is
    // destroyed. The items keep the state they were given on opening.
    f.PopupMenu1->CloseUp();
    EXPECT_EQ(f.Export2->Enabled(), c.Export);
    EXPECT_EQ(f.SaveChangesPopup->Enabled(), c.File);
    EXPECT_EQ(f.LookMakerNotePopup->Enabled(), c.File);
    // The export action and its menu item stay enabled even without a selection. What gets
    // switched off is the submenu that leads to them.
    EXPECT_TRUE(f.AExportCsv->Enabled());
    EXPECT_TRUE(f.CSV1->Enabled());
}

INSTANTIATE_TEST_SUITE_P(Selections, MainWindowMenus,
                         ::testing::Values(EnablingCase{"NoSelection", {}, false, false},
                                           EnablingCase{"OneFile", {1}, true, true},
                                           EnablingCase{"SeveralFiles", {0, 2}, true, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Each row keeps its help text twice: as the second sub-item, in a column of width 0, and as the
// row's hint. The test holds the two equal in both lists, so code that fills a list has to set
// both together.
TEST(MainWindow, InformationRowsCarryTheirHelpAsHints) {
    Scene s;
    TForm1& f = s.Show();
    plat::TListView& common = *f.CommonInfoList;
    ASSERT_EQ(common.ColumnCount(), 3);
    EXPECT_EQ(common.Column(2).Caption, "Help");
    EXPECT_EQ(common.Column(2).Width, 0) << "the help column is hidden";
    EXPECT_EQ(common.HintHidePause, 10000);
    ASSERT_EQ(common.ItemCount(), 9);
    const std::vector<std::string> names{"FileName",        "FileType",      "Width", "Height", "BitsPerSample",
                                         "SamplesPerPixel", "ColorMapCount", "DpiX",  "DpiY"};
    for (int32_t i = 0; i < 9; ++i) {
        const plat::TListItemData row = common.Item(i);
        EXPECT_EQ(row.Caption, names[size_t(i)]);
        ASSERT_EQ(row.SubItems.size(), 2u) << "value and help";
        // No file has been shown yet, so the nine names stand in the list with empty values.
        EXPECT_EQ(row.SubItems[0], "");
        EXPECT_EQ(row.Hint, row.SubItems[1]);
        // The first four rows, FileName to Height, have no help; from row 4, BitsPerSample, onward
        // each has one. The hint test further down relies on rows 0 and 4 for this reason.
        EXPECT_EQ(row.Hint.empty(), i < 4) << "row " << i;
    }
    EXPECT_EQ(f.SpecialInfoList->ItemCount(), 0);
    // "Property name" keeps 100 pixels; "Value" takes the rest of the list, 100 to 500.
    EXPECT_EQ(common.ColumnShownWidth(0), 100);
    EXPECT_FALSE(common.Column(0).AutoSize);
    EXPECT_TRUE(common.Column(1).AutoSize);
    EXPECT_EQ(common.Column(1).MinWidth, 100);
    EXPECT_EQ(common.Column(1).MaxWidth, 500);
    // Well above the minimum of 100, so the column has really been stretched to fill the list and
    // isn't just resting at its lower limit.
    EXPECT_GT(common.ColumnShownWidth(1), 200);
    EXPECT_EQ(common.ColumnShownWidth(2), 0);
    EXPECT_TRUE(f.SpecialInfoList->Column(0).AutoSize);
    EXPECT_TRUE(f.SpecialInfoList->Column(1).AutoSize);

    // A JPEG with one marker: its rows have no help, nor has the blank row before the markers.
    velbrin::TIOParamsVals p(nullptr);
    p.FileType = 3;
    const std::string exif = "Exif";
    // The size is passed explicitly and counts the four letters, without a terminating null. The
    // marker alone gives the list its marker section, so no file has to be read.
    p.JPEG_MarkerList->AddMarker(0xE1, exif.data(), uint16_t(exif.size()));
    ShowInfoRows(*f.SpecialInfoList, BuildSpecialInfo(p));
    bool blank = false;
    for (int32_t i = 0; i < f.SpecialInfoList->ItemCount(); ++i) {
        const plat::TListItemData row = f.SpecialInfoList->Item(i);
        blank = blank || row.Caption.empty();
        // at(1) throws when a row lacks its help column, which fails the test cleanly where plain
        // indexing would read past the end.
        EXPECT_EQ(row.Hint, row.SubItems.at(1)) << i;
        if (row.Caption.empty()) {
            EXPECT_EQ(row.Hint, "");
        }
    }
    // Makes sure the loop did meet a blank row; otherwise the check inside it would have passed
    // without being run.
    EXPECT_TRUE(blank);
}

// Fills the editors from hand-made parameters, without any file. The first half compares each
// row's properties with the row table, and the second types into every row to see that the
// properties have their effect.
TEST(MainWindow, ValueEditorsShowTheirRowsWithTheirProperties) {
    Scene s;
    TForm1& f = s.Show();
    plat::TValueListEditor& exif = *f.ExifValueListEditor;
    EXPECT_EQ(exif.Cells(0, 0), "Property name");
    EXPECT_EQ(exif.Cells(1, 0), "Value");
    velbrin::TIOParamsVals p(nullptr);
    // Needed for the tab to have rows at all: the end of this test clears it and gets an empty
    // editor although the other values are still set.
    p.EXIF_HasEXIF = true;
    p.EXIF_Make = "Maker";
    ShowInfoRows(exif, BuildExifInfo(p));
    // Row 0 holds the column titles, so the data rows run from 1 to kExifInfoColumns. The loops
    // below start at 1 for the same reason.
    ASSERT_EQ(exif.RowCount(), 1 + kExifInfoColumns);
    EXPECT_EQ(exif.Values("EXIF_Make"), "Maker");
    int editable = 0, dates = 0;
    for (const TExifRowDef& row : ExifRowTable()) {
        const plat::TItemProp prop = exif.ItemProps(row.Key);
        EXPECT_EQ(prop.ReadOnly, row.Cell == TInfoCell::ReadOnly) << row.Key;
        EXPECT_EQ(prop.EditStyle == plat::esEllipsis, row.Cell == TInfoCell::Date) << row.Key;
        editable += !prop.ReadOnly;
        dates += prop.EditStyle == plat::esEllipsis;
    }
    // The three date cells are among these sixteen, since a cell whose kind is Date isn't ReadOnly
    // and counts in both totals. Adding an editable row to the table means changing this number
    // and the set of names below.
    EXPECT_EQ(editable, 16);
    EXPECT_EQ(dates, 3);
    // Typed at, exactly the sixteen cells Save Changes writes open their editor; every other cell
    // refuses the keys and keeps its text.
    const std::set<std::string> saved = {"EXIF_ImageDescription",
                                         "EXIF_Make",
                                         "EXIF_Model",
                                         "EXIF_Software",
                                         "EXIF_DateTime",
                                         "EXIF_Copyright",
                                         "EXIF_DateTimeOriginal",
                                         "EXIF_DateTimeDigitized",
                                         "EXIF_ApertureValue",
                                         "EXIF_MaxApertureValue",
                                         "EXIF_FocalLength",
                                         "EXIF_FocalPlaneXResolution",
                                         "EXIF_FocalPlaneYResolution",
                                         "EXIF_FocalPlaneResolutionUnit",
                                         "EXIF_UserComment",
                                         "EXIF_UserCommentCode"};
    // Index 2 is the "Exif Info" tab. It is brought to the front before any keys are sent to the
    // editor on it.
    f.PageControl1->SetActivePageIndex(2);
    std::set<std::string> opened;
    // Numbers that begin values of other rows: the keys typed at a read-only cell go nowhere else
    // either (the current cell stays, no other cell opens).
    p.EXIF_FocalLength = 135;
    p.EXIF_ExifImageWidth = 100;
    p.EXIF_ISOSpeedRatings[0] = 100;
    ShowInfoRows(exif, BuildExifInfo(p));
    for (int32_t r = 1; r < exif.RowCount(); ++r) {
        // The value is copied before typing, so the last check of the loop can tell that Escape
        // restored an edited cell and that a read-only one was never altered.
        const std::string key = exif.Cells(0, r), value = exif.Cells(1, r);
        exif.SetRow(r);
        // The two characters are sent apart on purpose. The first opens the cell's editor and
        // replaces the old text, and the second must land in that open editor. An editor that
        // began anew with each key would end with "3" in place of "13".
        plat::SendText(exif, "1");
        plat::SendText(exif, "3");
        // OpenEdit().Row is the row being edited, or 0 when no cell is open; 0 can't be mistaken
        // for a data row because it is the title row.
        if (exif.OpenEdit().Row == r) {
            opened.insert(key);
            EXPECT_EQ(exif.Cells(1, r), "13") << key;
            // Cancels the edit so that the next row starts from a closed editor and the filled-in
            // values stay as they were for the rows still to come.
            plat::SendKey(exif, plat::VK_ESCAPE);
            plat::Application->ProcessMessages();
        }
        EXPECT_EQ(exif.Row(), r) << key;
        EXPECT_EQ(exif.OpenEdit().Row, 0) << key;
        EXPECT_EQ(exif.Cells(1, r), value) << key;
    }
    EXPECT_EQ(opened, saved);
    // A last pass over all rows, since a stray second key could have ended up in a row the loop
    // had already checked.
    for (int32_t r = 1; r < exif.RowCount(); ++r) EXPECT_NE(exif.Cells(1, r), "3") << exif.Cells(0, r);
    // A file without EXIF data empties the tab; its blank row takes no typing either.
    p.EXIF_HasEXIF = false;
    ShowInfoRows(exif, BuildExifInfo(p));
    EXPECT_EQ(exif.RowCount(), 2) << "the blank row of an empty editor";
    EXPECT_EQ(exif.Cells(0, 1), "");
    exif.SetRow(1);
    plat::SendText(exif, "7");
    EXPECT_EQ(exif.OpenEdit().Row, 0);
    EXPECT_EQ(exif.Cells(1, 1), "");

    // The IPTC tab gets its full set of rows from the same parameters, with no IPTC values filled
    // in. Unlike the EXIF tab, it isn't emptied when there is nothing to show.
    ShowInfoRows(*f.IptcValueListEditor, BuildIptcInfo(p));
    ASSERT_EQ(f.IptcValueListEditor->RowCount(), 1 + kIptcInfoColumns);
    // Two rows in succession carry the same key, so they can be told apart by row index but not by
    // name.
    EXPECT_EQ(f.IptcValueListEditor->Cells(0, 7), "By-line");
    EXPECT_EQ(f.IptcValueListEditor->Cells(0, 8), "By-line");
    EXPECT_FALSE(f.IptcValueListEditor->ItemProps("By-line").ReadOnly);
}

TEST(MainWindow, ResizingKeepsTheBottomRowAnchored) {
    Scene s;
    TForm1& f = s.Show();
    // SetBounds takes the outer height, while the expected positions are counted in the client
    // area. This difference, which includes the menu bar, is added to each wanted client height.
    const int32_t menu = f.Height() - f.ClientHeight();
    // Goes from a large window to the smallest allowed one and ends at 792 by 723, the size the
    // checks after the loop are written for. Changing the last pair would break those.
    for (auto [w, h] :
         {std::pair{1000, 900}, std::pair{kMainMinClientWidth, kMainMinClientHeight}, std::pair{792, 723}}) {
        f.SetBounds(f.Left(), f.Top(), w, h + menu);
        plat::Application->ProcessMessages();
        ASSERT_EQ(f.ClientHeight(), h);
        // The panel gives up a fixed 41 pixels to the bottom row at any size: for a client height
        // of 723 that leaves 723 - 25 - 16 = 682.
        EXPECT_EQ(f.Panel1->Height(), h - 25 - 16) << w << "x" << h;
        EXPECT_EQ(f.Panel1->Width(), w);
        // The button keeps its distance from the right and bottom edges, so at 792 by 723 it
        // stands at 696 and 693. The filter box keeps its left edge and its width instead and
        // follows just the bottom edge.
        EXPECT_EQ(f.BtnOk->Left(), w - 96);
        EXPECT_EQ(f.BtnOk->Top(), h - 30);
        EXPECT_EQ(f.BtnOk->Width(), 90);
        EXPECT_EQ(f.FilterComboBox1->Left(), 8);
        EXPECT_EQ(f.FilterComboBox1->Top(), h - 30);
        EXPECT_EQ(f.FilterComboBox1->Width(), 349);
    }
    // At the start size the controls are where the window's layout puts them.
    EXPECT_EQ(f.BtnOk->Left(), 696);
    EXPECT_EQ(f.BtnOk->Top(), 693);
    EXPECT_EQ(f.Panel1->Height(), 682);
    EXPECT_EQ(f.Panel2->Width(), 353);
    EXPECT_EQ(f.VelbrinView1->AsControl()->Height(), 200);
    EXPECT_TRUE(f.VelbrinView1->AutoFit());
    EXPECT_TRUE(f.VelbrinView1->EnableAlphaChannel());
    EXPECT_EQ(f.VelbrinView1->ZoomFilter(), velbrin::rfFastLinear);
    EXPECT_EQ(f.DirectoryTreeView1->Height(), 226);
}

TEST(MainWindow, SplittersResizeTheirNeighbours) {
    Scene s;
    TForm1& f = s.Show();
    EXPECT_EQ(f.KvSplitter2->SplitStyle(), 1);  // the preview's height
    EXPECT_EQ(f.KvSplitter1->SplitStyle(), 1);  // the tree's height
    EXPECT_EQ(f.KvSplitter4->SplitStyle(), 3);  // the left column's width
    EXPECT_EQ(f.KvSplitter4->Width(), 8);
    EXPECT_EQ(f.KvSplitter1->Height(), 6);
    EXPECT_EQ(f.KvSplitter2->Height(), 6);
    EXPECT_EQ(f.KvSplitter4->TopLeftLimit(), 10);
    EXPECT_EQ(f.KvSplitter4->BottomRightLimit(), 10);
    // Performs a whole drag: press at (2, 2) inside the splitter, move by the given distance,
    // release. The release passes an empty shift state, because the button is no longer down by
    // then. Pending messages are processed afterwards so that the new layout is in place before it
    // is measured.
    auto drag = [](velbrin::TKvSplitter* Splitter, int32_t Dx, int32_t Dy) {
        Splitter->MouseDown(plat::mbLeft, plat::TShiftState{plat::ssLeft}, 2, 2);
        Splitter->MouseMove(plat::TShiftState{plat::ssLeft}, 2 + Dx, 2 + Dy);
        Splitter->MouseUp(plat::mbLeft, {}, 2 + Dx, 2 + Dy);
        plat::Application->ProcessMessages();
    };
    // The left column starts 353 pixels wide, so a drag of 50 to the right gives 403, and the
    // splitter must stay attached to the column's edge.
    drag(f.KvSplitter4, 50, 0);
    EXPECT_EQ(f.Panel2->Width(), 403);
    EXPECT_EQ(f.KvSplitter4->Left(), f.Panel2->Left() + 403);
    // Upward movement is negative: the tree shrinks from 226 to 200. The file list must follow
    // directly below the splitter, which is 6 pixels high.
    drag(f.KvSplitter1, 0, -26);
    EXPECT_EQ(f.DirectoryTreeView1->Height(), 200);
    EXPECT_EQ(f.FileListView1->Top(), f.KvSplitter1->Top() + 6);
    // The hidden date editor sits on the preview.
    EXPECT_FALSE(f.DateEdit1->Visible());
    EXPECT_EQ(f.DateEdit1->Parent(), f.VelbrinView1->AsControl());
    EXPECT_EQ(f.DateEdit1->CalendarStyle(), velbrin::csDialog);
    EXPECT_FALSE(f.DateEdit1->DirectInput());
}

TEST(MainWindow, FilterChoiceSetsTheListMask) {
    qmtest::TempDir dir;
    for (const char* name : {"a.jpg", "b.TIF", "c.txt"}) apptest::MakeFile(dir.File(name));
    Scene s;
    TForm1& f = s.Show();
    f.DirectoryTreeView1->SetSelectedDir(dir.Path());
    ASSERT_TRUE(apptest::WaitFor([&] { return f.FileListView1->ItemCount() == 3; }));
    f.FilterComboBox1->SetItemIndex(2);  // TIFF
    f.FilterComboBox1Change(f.FilterComboBox1);
    EXPECT_EQ(f.FileListView1->GetMask(), "*.tif;*.tiff;*.fax;*.g3n;*.g3f");
    // Checked without waiting, so the new mask has to take effect within the handler. "b.TIF" must
    // match "*.tif", which means that the comparison ignores case.
    ASSERT_EQ(f.FileListView1->ItemCount(), 1);
    EXPECT_EQ(f.FileListView1->Item(0).Caption, "b.TIF");
}

// The options dialog through the "Options" menu item: what it shows for CellDelim and what OK or
// the close box leave in it.
struct OptionsCase {
    const char* Name;
    // CellDelim when the dialog is opened. It may be a value the dialog has no button for, such as
    // 7 or -5.
    int32_t Before;
    int32_t Shown;
    int32_t Choose;  // -1: keep what is shown
    // True leaves the dialog through its OK button, false closes it as the close box does, without
    // storing the choice.
    bool Ok;
    int32_t After;
};
void PrintTo(const OptionsCase& C, std::ostream* Os) { *Os << C.Name; }

QM_THREADED_SUITE(OptionsDialog);

class OptionsDialog : public ::testing::TestWithParam<OptionsCase> {};

// Drives the dialog from inside its modal call: the handler runs in the user's place, records the
// button shown, picks another if the case asks for it and closes the dialog. After the menu click
// returns, the dialog is done and CellDelim can be compared.
TEST_P(OptionsDialog, ShowsAndStoresTheDelimiter) {
    const OptionsCase& c = GetParam();
    Scene s;
    TForm1& f = s.Show();
    TFormOptions options(nullptr);
    // The menu item works on this global pointer, so it has to point at the local dialog before
    // the click. It is set back to null at the end, because the dialog dies with the test and the
    // pointer would be left dangling.
    FormOptions = &options;
    // Set after the window is shown, since start-up replaces CellDelim with the stored setting.
    CellDelim = c.Before;
    // No valid index, so the comparison with c.Shown fails if the handler is never called.
    int32_t shown = -2;
    plat::SetShowModalHandler([&](plat::TForm& Form) {
        ASSERT_EQ(&Form, &options);
        shown = options.RadioGroupDelim->ItemIndex();
        if (c.Choose >= 0) options.RadioGroupDelim->SetItemIndex(c.Choose);
        if (c.Ok)
            options.BitBtn1->Click();
        else
            options.Close();
    });
    f.Options1->Click();
    EXPECT_EQ(shown, c.Shown);
    EXPECT_EQ(CellDelim, c.After);
    EXPECT_FALSE(options.Visible());
    FormOptions = nullptr;
}

// The two cases with 7 show the difference between the ways out. The dialog displays 0 for both;
// OK stores that 0, while the close box leaves the 7 in place even though another button was
// chosen in between.
INSTANTIATE_TEST_SUITE_P(Values, OptionsDialog,
                         ::testing::Values(OptionsCase{"SemicolonKept", 1, 1, -1, true, 1},
                                           OptionsCase{"CommaToSemicolon", 0, 0, 1, true, 1},
                                           // any other stored value is shown, and stored, as the comma
                                           OptionsCase{"SevenIsAComma", 7, 0, -1, true, 0},
                                           OptionsCase{"NegativeIsAComma", -5, 0, -1, true, 0},
                                           OptionsCase{"CloseBoxKeeps", 0, 0, 1, false, 0},
                                           OptionsCase{"CloseBoxKeepsSeven", 7, 0, 1, false, 7}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(OptionsDialog, HasTheDelimiterItems) {
    TFormOptions options(nullptr);
    EXPECT_EQ(options.Caption(), "Options");
    // A dialog border: fixed size, the close box but no minimise or maximise button.
    EXPECT_EQ(options.BorderStyle(), plat::bsDialog);
    EXPECT_EQ(options.FontHeight(), -11);
    EXPECT_TRUE(options.BorderIcons().Contains(plat::biSystemMenu));
    EXPECT_EQ(options.ClientWidth(), 271);
    EXPECT_EQ(options.ClientHeight(), 135);
    EXPECT_EQ(options.RadioGroupDelim->Caption(), "Delimiter ");
    // The order of the items is part of the setting's meaning: the index of the chosen button is
    // what gets stored in CellDelim, 0 for the comma and 1 for the semicolon. Reordering them
    // would change what existing ini files mean.
    ASSERT_EQ(options.RadioGroupDelim->Count(), 2);
    EXPECT_EQ(options.RadioGroupDelim->Items(0), ",  (comma)  [Microsoft Excel 2000]");
    EXPECT_EQ(options.RadioGroupDelim->Items(1), ";  (semicolon)  [Microsoft Excel 2002]");
}

// A stub desktop opener first in PATH that logs its arguments, one line per call.
struct OpenerStub {
    qmtest::TempDir Dir;
    std::string OldPath;
    std::string Log;
    OpenerStub() {
        Log = Dir.File("opened.log");
        const std::string stub = Dir.File("xdg-open");
        // "$*" joins all arguments of a call into one line, and ">>" appends, so the number of
        // lines equals the number of calls. The log's path is fixed in the script, between single
        // quotes.
        WriteText(stub, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + Log + "'\n");
        // Without the execute permission the search through PATH would pass over the stub and
        // could reach the desktop's real opener.
        chmod(stub.c_str(), 0755);
        OldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The old PATH is kept behind the stub's folder, because the script and the tests still
        // need the ordinary commands.
        setenv("PATH", (Dir.Path() + ":" + OldPath).c_str(), 1);
    }
    ~OpenerStub() { setenv("PATH", OldPath.c_str(), 1); }
    // The logged lines once Lines of them are there (waits up to a minute: the opener is a process).
    std::string Wait(size_t Lines) const {
        std::string text;
        for (int i = 0; i < 6000; ++i) {
            // The log appears with the first call, so until then the text simply stays empty.
            if (plat::FileExists(Log)) text = ReadText(Log);
            // Counts line ends and not text, so a line that is only partly written isn't taken for
            // a finished one.
            if (size_t(std::count(text.begin(), text.end(), '\n')) >= Lines) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // After a timeout this returns what has arrived so far, and the caller's checks can print
        // it.
        return text;
    }
};

QM_THREADED_SUITE(AboutBox);

TEST(AboutBox, ShowsTheProductAndOpensItsLinks) {
    OpenerStub opener;
    Scene s;
    TForm1& f = s.Show();
    TFormAbout about(nullptr);
    FormAbout = &about;
    EXPECT_EQ(about.Caption(), "About \"Quillmark\"");
    EXPECT_EQ(about.BorderStyle(), plat::bsFixedSingle);
    EXPECT_EQ(about.FontHeight(), -11);
    EXPECT_EQ(about.BorderIcons(), plat::TBorderIcons{}) << "no title-bar buttons: the OK button closes it";
    EXPECT_EQ(about.ClientWidth(), 320);
    EXPECT_EQ(about.ClientHeight(), 430);
    EXPECT_EQ(about.Image1->Width(), 300);
    EXPECT_EQ(about.Image1->Height(), 200);
    // Verifies that both labels exist before the lines below cast and use them; FindByName returns
    // null for an unknown name.
    for (const char* name : {"LabelProduct", "LabelVersion"}) ASSERT_NE(FindByName(&about, name), nullptr) << name;
    EXPECT_EQ(static_cast<plat::TLabel*>(FindByName(&about, "LabelProduct"))->Caption(), "Quillmark");
    EXPECT_EQ(static_cast<plat::TLabel*>(FindByName(&about, "LabelVersion"))->Caption(), "1.2");
    EXPECT_EQ(about.Label_www->Cursor(), plat::crHandPoint);

    bool shown = false;
    plat::SetShowModalHandler([&](plat::TForm& Form) {
        shown = &Form == &about;
        // Both links are clicked while the dialog is still open, and the OK button comes last
        // since it ends the modal call.
        about.Label_www->Click();
        about.Label_mail->Click();
        about.BitBtnOk->Click();
    });
    f.About1->Click();  // through the action
    EXPECT_TRUE(shown);
    EXPECT_FALSE(about.Visible());
    // Two openings are expected, one for each link. They run as separate processes and may log in
    // either order, so the checks search the log for each address instead of comparing it as a
    // whole.
    const std::string log = opener.Wait(2);
    EXPECT_NE(log.find("https://www.example.org/quillmark/?clickfrom="), std::string::npos) << log;
    EXPECT_NE(log.find("mailto:support@example.org?subject=Information%20Request%20(Quillmark%201.2)"),
              std::string::npos)
        << log;
    FormAbout = nullptr;
}

TEST(MainWindow, HelpOpensTheHelpFileBesideTheProgramAndNamesItWhenMissing) {
    OpenerStub opener;
    Scene s;
    TForm1& f = s.Show();
    const std::string help = TForm1::HelpFileName();
    ASSERT_EQ(help.substr(help.size() - 4), ".chm");
    // Protects a real help file: the test later writes to this very path and removes it, so it
    // goes no further when something is already there.
    ASSERT_FALSE(plat::FileExists(help));
    f.HelpTopics1->Click();
    // That nothing happens can't be waited for by a condition, so the opener gets a short while in
    // which a wrongly started process would have left its log.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(plat::FileExists(opener.Log)) << "nothing is opened without the file";
    EXPECT_EQ(s.Messages, std::vector<std::string>{HelpFileMissingText(help)});
    EXPECT_NE(s.Messages.front().find(help), std::string::npos);
    // Cleared so that the last check of the test covers the second click alone.
    s.Messages.clear();

    WriteText(help, "help");
    f.HelpTopics1->Click();
    const std::string log = opener.Wait(1);
    // The file is removed before the result is checked and after the opener has logged its call.
    // One left beside the program would stop the next run at the ASSERT above.
    std::remove(help.c_str());
    // An exact comparison: the opener was called once, with the help file's full path.
    EXPECT_EQ(log, help + "\n");
    EXPECT_TRUE(s.Messages.empty());
}

// Counts the GIF pictures decoded through the hook before handing them to the library's coder.
int GifDecodes = 0;
// A plain function with its counter outside it, because the hook holds an ordinary function
// pointer and can't carry a lambda's captured state.
void CountingGifDecompress(plat::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* Buffer) {
    ++GifDecodes;
    velbrin::GIFLZWDecompress(Stream, Height, Width, Interlaced, Buffer);
}

// Does the same work as the library's coder but has an address of its own, so the test can tell
// whether the window left the hook alone. State is handed on by reference, so whatever the coder
// stores there reaches the caller.
uint8_t* ForwardingTiffDecompress(const uint8_t* Data, int32_t DataLen, int32_t RowLen, void*& State) {
    return velbrin::TIFFLZWDecompress(Data, DataLen, RowLen, State);
}

// Looks at the hooks twice, with the library's coders in place and then with the test's own, and
// finishes by showing a GIF through the counting one. Making a window must not overwrite a hook in
// either case.
TEST(MainWindow, GifFilesAreListedAndShownThroughTheCoderHooks) {
    REQUIRE_TOOL("convert");
    qmtest::TempDir dir;
    const std::string gif = dir.File("palette.gif");
    ASSERT_EQ(qmtest::RunCommand("convert -size 40x30 gradient:red-blue -colors 16 '" + gif + "'"), 0);

    // The window keeps the coders the I/O module put into the hooks.
    velbrin::VLIOModuleStartup();
    {
        // This first Scene lives in a block of its own so that it is gone before the next is made.
        // Both set the same environment variable and message handler, and the destructor of one
        // that lingered would take them away from the other.
        Scene s;
        s.Show();
        EXPECT_EQ(velbrin::DefGIF_LZWDECOMPFUNC, &velbrin::GIFLZWDecompress);
        EXPECT_EQ(velbrin::DefGIF_LZWCOMPFUNC, &velbrin::GIFLZWCompress);
        EXPECT_EQ(velbrin::DefTIFF_LZWDECOMPFUNC, &velbrin::TIFFLZWDecompress);
        EXPECT_EQ(velbrin::DefTIFF_LZWCOMPFUNC, &velbrin::TIFFLZWCompress);
    }
    // A coder set in a hook before the window is made is kept too, and the window reads through it.
    const velbrin::TGIFLZWDecompFunc before = velbrin::DefGIF_LZWDECOMPFUNC;
    const velbrin::TTIFFLZWDecompFunc tiffBefore = velbrin::DefTIFF_LZWDECOMPFUNC;
    velbrin::DefGIF_LZWDECOMPFUNC = &CountingGifDecompress;
    velbrin::DefTIFF_LZWDECOMPFUNC = &ForwardingTiffDecompress;
    // Reset after the first window is gone, so the count belongs to the picture selected below.
    GifDecodes = 0;
    Scene s;
    TForm1& f = s.Show();
    EXPECT_EQ(velbrin::DefGIF_LZWDECOMPFUNC, &CountingGifDecompress);
    EXPECT_EQ(velbrin::DefTIFF_LZWDECOMPFUNC, &ForwardingTiffDecompress);
    // The TIFF hook is given back as soon as it has been compared, since the rest of the test
    // reads only a GIF.
    velbrin::DefTIFF_LZWDECOMPFUNC = tiffBefore;
    f.DirectoryTreeView1->SetSelectedDir(dir.Path());
    ASSERT_TRUE(apptest::WaitFor([&] { return f.FileListView1->ItemCount() == 1; }));
    EXPECT_EQ(f.FileListView1->Item(0).Caption, "palette.gif");
    f.FileListView1->SetItemIndex(0);
    // Read right after the selection without waiting: choosing a row shows the file before
    // SetItemIndex returns.
    EXPECT_EQ(f.ShownFile(), gif);
    EXPECT_EQ(CommonValue(f, "FileName"), "palette.gif");
    EXPECT_NE(CommonValue(f, "FileType").find("(GIF)"), std::string::npos) << CommonValue(f, "FileType");
    EXPECT_EQ(CommonValue(f, "Width"), "40");
    EXPECT_EQ(CommonValue(f, "Height"), "30");
    EXPECT_GT(f.SpecialInfoList->ItemCount(), 0);
    // The preview decoded the picture through the hook.
    EXPECT_EQ(f.VelbrinView1->GetVLBitmap()->GetWidth(), 40);
    // At least one and not exactly one, so the window is free to decode the picture more than
    // once.
    EXPECT_GE(GifDecodes, 1);
    // The hooks are global, so the coder found at the start is put back for the tests that follow.
    velbrin::DefGIF_LZWDECOMPFUNC = before;
}

TEST(MainWindow, ActionsAndTheirMenuItemsShowTheImageListsIcons) {
    Scene s;
    TForm1& f = s.Show();
    ASSERT_NE(f.ImageList1, nullptr);
    EXPECT_EQ(f.ImageList1->Name(), "ImageList1");
    // The number of pictures has to equal the constant, since the im... values are used as indexes
    // into this list and the loop below runs up to it.
    ASSERT_EQ(f.ImageList1->Count(), imMainImageCount);
    EXPECT_EQ(f.MainMenu1->Images(), f.ImageList1);
    EXPECT_EQ(f.PopupMenu1->Images(), f.ImageList1);
    EXPECT_EQ(f.HelpContents1->ImageIndex(), imHelpContents);
    EXPECT_EQ(f.aAbout->ImageIndex(), imAbout);
    EXPECT_EQ(f.AExportCsv->ImageIndex(), imExportCsv);
    // The items driven by the actions take their icons; the others have none.
    EXPECT_EQ(f.HelpTopics1->ImageIndex(), imHelpContents);
    EXPECT_EQ(f.About1->ImageIndex(), imAbout);
    EXPECT_EQ(f.CSV1->ImageIndex(), imExportCsv);
    EXPECT_EQ(f.CSV2->ImageIndex(), imExportCsv);
    for (plat::TMenuItem* m : {f.SaveChanges1, f.LookMakerNote1, f.Options1, f.SaveChangesPopup})
        EXPECT_EQ(m->ImageIndex(), -1) << m->Name();

    // Each icon has a transparent ground and a drawn figure, and no two are alike.
    std::vector<std::string> patterns;
    for (int32_t i = 0; i < imMainImageCount; ++i) {
        std::string pattern;
        int opaque = 0;
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) {
                const bool clear = f.ImageList1->Transparent(i, x, y);
                // Records just whether the pixel is transparent, so two icons with the same
                // outline count as alike even when their colours differ.
                pattern += clear ? '.' : '#';
                opaque += !clear;
            }
        // Of the 16 x 16 = 256 pixels more than 60 must be drawn, and fewer than 256, so neither
        // an almost empty picture nor a filled square passes.
        EXPECT_GT(opaque, 60) << i;
        EXPECT_LT(opaque, 256) << i;
        EXPECT_TRUE(f.ImageList1->Transparent(i, 0, 0)) << i;
        patterns.push_back(pattern);
    }
    // std::unique finds equal neighbours and nothing else, so the patterns are sorted first to
    // bring any two equal ones together.
    std::sort(patterns.begin(), patterns.end());
    EXPECT_EQ(std::unique(patterns.begin(), patterns.end()), patterns.end());
}

TEST(MainWindow, ValueEditorsResizeTheirValueColumnWithTheWindow) {
    Scene s;
    TForm1& f = s.Show();
    const int32_t menu = f.Height() - f.ClientHeight();
    for (plat::TTabSheet* sheet : {f.TabSheet2, f.TabSheet3}) {
        // The sheet is made active and pending messages are processed before measuring, so the
        // widths belong to a page that has been laid out.
        f.PageControl1->SetActivePage(sheet);
        plat::Application->ProcessMessages();
        plat::TValueListEditor& e = sheet == f.TabSheet2 ? *f.ExifValueListEditor : *f.IptcValueListEditor;
        EXPECT_TRUE(e.AutoColResize());
        // The IPTC keys are shown whole, the longest too.
        int32_t key = 204;
        if (&e == f.IptcValueListEditor) {
            for (const TIptcField& field : IptcFieldTable) {
                EXPECT_LE(e.CellTextWidth(field.Label), e.ColWidth(0)) << field.Label;
                // The key column is expected to be as wide as its longest label but not below 204,
                // the width the EXIF editor keeps.
                key = std::max(key, e.CellTextWidth(field.Label));
            }
            // Proves that at least one label is wider than 204; otherwise the widening of the
            // column wouldn't have been tested at all.
            EXPECT_GT(key, 204);
        }
        EXPECT_EQ(e.ColWidth(0), key);
        const int32_t value = e.ColWidth(1);
        EXPECT_GT(value, 150) << "the value column fills the editor";
        f.SetBounds(f.Left(), f.Top(), kMainClientWidth + 150, kMainClientHeight + menu);
        plat::Application->ProcessMessages();
        EXPECT_EQ(e.ColWidth(0), key);
        // The whole gain of 150 pixels goes to the value column, while the key column keeps its
        // width.
        EXPECT_EQ(e.ColWidth(1), value + 150);
        // Returns to the start size, which tests that the column shrinks again and gives the
        // second editor the same starting point as the first.
        f.SetBounds(f.Left(), f.Top(), kMainClientWidth, kMainClientHeight + menu);
        plat::Application->ProcessMessages();
        EXPECT_EQ(e.ColWidth(1), value);
    }
}

TEST(MainWindow, BothInformationListsShareOneHintRow) {
    Scene s;
    TForm1& f = s.Show();
    plat::TListView& common = *f.CommonInfoList;
    plat::TListView& special = *f.SpecialInfoList;
    // -1 stands for no row. Both lists read and write this one variable, so a hint shown over one
    // list changes what HintRow() reports for the other.
    EXPECT_EQ(LastHintRow, -1);
    // Aims at the middle of a row's rectangle, so a pixel of border or spacing can't move the
    // point to a neighbouring row.
    auto centre = [](const plat::TRect& R) { return plat::TPoint{(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2}; };
    // Row 4 of Common Info carries help: its hint shows and the row is remembered for both lists.
    const plat::TPoint p4 = centre(common.ItemRect(4));
    common.HintAt(p4.X, p4.Y);
    EXPECT_EQ(LastHintRow, 4);
    EXPECT_EQ(special.HintRow(), 4);
    // A row without help (FileName) forgets it, as does a place without a row.
    const plat::TPoint p0 = centre(common.ItemRect(0));
    common.HintAt(p0.X, p0.Y);
    EXPECT_EQ(LastHintRow, -1);
    // Row 4 is remembered again first; without this the value would already be -1 and the next
    // check would prove nothing.
    common.HintAt(p4.X, p4.Y);
    // Two pixels above the list's lower edge, a place the nine rows don't reach.
    common.HintAt(p4.X, common.ClientHeight() - 2);
    EXPECT_EQ(LastHintRow, -1);

    // In Special Info the blank row before the JPEG markers has no help.
    velbrin::TIOParamsVals p(nullptr);
    p.FileType = 3;
    const std::string exif = "Exif";
    p.JPEG_MarkerList->AddMarker(0xE1, exif.data(), uint16_t(exif.size()));
    ShowInfoRows(special, BuildSpecialInfo(p));
    // The Special Info page is brought to the front and laid out before its rows' rectangles are
    // asked for.
    f.PageControl1->SetActivePage(f.TabSheet1);
    plat::Application->ProcessMessages();
    int32_t blank = -1, helped = -1;
    // Finds one blank row and the first row with help by looking and not by fixed index, so the
    // test holds when rows are added to the list.
    for (int32_t i = 0; i < special.ItemCount(); ++i) {
        if (special.Item(i).Caption.empty())
            blank = i;
        else if (helped < 0 && !special.Item(i).Hint.empty())
            helped = i;
    }
    ASSERT_GE(blank, 0);
    ASSERT_GE(helped, 0);
    const plat::TPoint ph = centre(special.ItemRect(helped)), pb = centre(special.ItemRect(blank));
    // The row with help comes first, so the blank row afterwards has something to clear and the
    // final -1 is a real change.
    special.HintAt(ph.X, ph.Y);
    EXPECT_EQ(LastHintRow, helped);
    EXPECT_EQ(common.HintRow(), helped);
    special.HintAt(pb.X, pb.Y);
    EXPECT_EQ(LastHintRow, -1);
}

}  // namespace

// The file list's filter is the text the form stores, written apart from the format list: every
// picture entry in it names a format as the registry knows it (its full name, extensions the
// registry reads with that format), and the common entry lists readable formats' first
// extensions and the video files.
TEST(PictureFilter, EveryPictureEntryNamesARegisteredFormatAndItsExtensions) {
    const std::vector<std::string> video = {"avi", "mpg", "mpeg", "wmv"};
    auto isVideo = [&](const std::string& Ext) { return std::find(video.begin(), video.end(), Ext) != video.end(); };
    std::vector<std::string> parts;
    std::string rest = quillmark::kPictureFilter;
    // Splits the text at each bar: the part before it is stored, then it is erased together with
    // the bar. The last part has no bar behind it and is added after the loop. "A|*.a|B|*.b" gives
    // four parts, with descriptions at even indexes and masks at odd ones.
    for (size_t bar; (bar = rest.find('|')) != std::string::npos; rest.erase(0, bar + 1))
        parts.push_back(rest.substr(0, bar));
    parts.push_back(rest);
    ASSERT_EQ(parts.size() % 2, 0u);
    for (size_t i = 0; i < parts.size(); i += 2) {
        const std::string& description = parts[i];
        std::vector<std::string> exts;  // lower case, without "*."
        std::string mask = parts[i + 1];
        while (!mask.empty()) {
            // Takes the first pattern off the mask and leaves the rest in it, which is what brings
            // the loop to its end. "*.jpg;*.jpeg;*.jpe" yields jpg, jpeg and jpe in that order.
            const std::string pattern = velbrin::SplitFirstExtension(mask);
            // rfind with position 0 looks at the start alone, so this demands that the pattern
            // begins with "*." before two characters are cut off.
            ASSERT_EQ(pattern.rfind("*.", 0), 0u) << description << ": " << pattern;
            exts.push_back(pattern.substr(2));
        }
        // "*.*" has become "*" by now and names no format to look up.
        if (exts == std::vector<std::string>{"*"}) continue;  // all files
        // Entries made up of video files alone are left out, as they aren't pictures. An empty
        // list satisfies all_of too, so exts.front() below always has an element.
        if (std::all_of(exts.begin(), exts.end(), isVideo)) continue;
        // The first entry mixes many formats, so it can't be compared with a single one. Each of
        // its extensions is looked up by itself and has to be the one its format lists first.
        if (i == 0) {
            for (const std::string& ext : exts) {
                if (isVideo(ext)) continue;
                const int32_t type = velbrin::VLExtToFileFormat("." + ext);
                EXPECT_NE(type, 0) << ext;
                EXPECT_EQ(plat::LowerCase(velbrin::VLFileFormatGetExt(type, 0)), ext) << "not the first of its format";
                EXPECT_TRUE(velbrin::IsKnownFormat("x." + ext)) << ext;
            }
            continue;
        }
        // The first extension decides which format the entry stands for, and the loop below holds
        // the others to it. An extension that the registry assigns to another format is reported
        // with the entry's description.
        const int32_t type = velbrin::VLExtToFileFormat("." + exts.front());
        const velbrin::PVLFileFormatInfo info = velbrin::VLFileFormatGetInfo(type);
        ASSERT_NE(info, nullptr) << description;
        // The description must begin with the registry's full name followed by " (", so a name
        // that is merely the beginning of a longer one doesn't pass.
        EXPECT_EQ(description.rfind(info->FullName + " (", 0), 0u) << description << " is not " << info->FullName;
        for (const std::string& ext : exts) {
            EXPECT_EQ(velbrin::VLExtToFileFormat("." + ext), type) << description << ": " << ext;
            EXPECT_TRUE(velbrin::IsKnownFormat("x." + ext)) << description << ": " << ext;
        }
    }
}
