// The real main window, offscreen, writing a user's edits: Make, DateTimeOriginal (picked in the
// calendar the date cell's ellipsis opens) and an IPTC keyword of a camera JPEG copy saved with
// "Save Changes", checked with exiftool; a TIFF copy keeps its pages; the refusal when the
// selection is not the file shown; a read-only file's failure told to the user. Also the CSV
// export through the save dialog and the maker-note window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/directorytreeview.h"
#include "app/filelistview.h"
#include "app/info/csvexport.h"
#include "app/info/makernote.h"
#include "app/info/savechanges.h"
#include "app/mainform.h"
#include "app/makernoteform.h"
#include "apptestutil.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/vlioparams.h"
#include "mainformscene.h"
#include "platform/rtl/datetime.h"
#include "platform/ui/commondialogs.h"
#include "platform/ui/listview.h"
#include "platform/ui/menus.h"
#include "platform/ui/valuelisteditor.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"
#include "widgets/pickdate.h"

using namespace quillmark;

namespace {

// The bytes from the first start-of-scan marker to the end: the compressed picture.
std::vector<uint8_t> ScanData(const std::vector<uint8_t>& J) {
    size_t pos = 2;
    while (pos + 4 <= J.size() && J[pos] == 0xFF) {
        if (J[pos + 1] == 0xDA) return std::vector<uint8_t>(J.begin() + long(pos), J.end());
        pos += 2 + (size_t(J[pos + 2]) << 8 | J[pos + 3]);
    }
    ADD_FAILURE() << "no scan";
    return {};
}

int32_t EditorRow(plat::TValueListEditor& Editor, const std::string& Key) {
    const int32_t row = Editor.FindRow(Key);
    EXPECT_GT(row, 0) << Key;
    return row;
}

// The window showing the files of a folder, one of them selected.
struct Window {
    apptest::Scene Scene;
    TForm1* F = nullptr;
    explicit Window(const std::string& Folder, int32_t Files) {
        F = &Scene.Show();
        F->DirectoryTreeView1->SetSelectedDir(Folder);
        EXPECT_TRUE(apptest::WaitFor([&] { return F->FileListView1->ItemCount() == Files; }));
    }
    void Select(const std::string& Caption) {
        for (int32_t i = 0; i < F->FileListView1->ItemCount(); ++i)
            if (F->FileListView1->Item(i).Caption == Caption) {
                F->FileListView1->SetItemIndex(i);
                return;
            }
        ADD_FAILURE() << "no row " << Caption;
    }
    // The ellipsis of a date cell, the calendar answered with Day (or cancelled when Day is 0);
    // answers the day the calendar opened on (0 when it did not open).
    plat::TDateTime PickDate(const std::string& Key, plat::TDateTime Day) {
        plat::TValueListEditor& exif = *F->ExifValueListEditor;
        exif.SetRow(EditorRow(exif, Key));
        plat::TDateTime opened = 0;
        plat::SetShowModalHandler([&](plat::TForm& Form) {
            auto* dialog = dynamic_cast<velbrin::TSelectDateDlg*>(&Form);
            ASSERT_NE(dialog, nullptr);
            opened = dialog->Calendar()->CalendarDate();
            if (Day == 0) {
                dialog->Close();
                return;
            }
            dialog->Calendar()->SetCalendarDate(Day);
            dialog->OkButton()->Click();
        });
        exif.OnEditButtonClick(&exif);  // as the cell's "…" button does
        plat::SetShowModalHandler(nullptr);
        return opened;
    }
};

QM_THREADED_SUITE(SaveChangesInTheWindow);

TEST(SaveChangesInTheWindow, EditedTagsOfACameraJpegAndNothingElse) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(fixture, "jpeg/camera/Canon_DIGITAL_IXUS_400.jpg");
    qmtest::TempDir dir;
    const std::string file = dir.File("photo.jpg");
    qmtest::CopyWritable(fixture, file);
    const auto before = qmtest::ExiftoolStoredTags(file);
    const std::vector<uint8_t> original = qmtest::ReadFileBytes(file);
    const std::vector<uint8_t> xmp = qmtest::ExiftoolBinary(file, "XMP"),
                               makerNote = qmtest::ExiftoolBinary(file, "MakerNotes");
    const std::vector<uint8_t> thumbnail = qmtest::ExiftoolBinary(file, "ThumbnailImage");
    ASSERT_FALSE(xmp.empty());
    ASSERT_FALSE(makerNote.empty());
    ASSERT_FALSE(thumbnail.empty());
    const std::string oldDate = qmtest::ExiftoolValues(file, "-ExifIFD:DateTimeOriginal");
    ASSERT_EQ(oldDate.size(), 19u);
    // The packet's original date carries a time zone, which the EXIF date has no room for.
    const std::string oldXmpDate = qmtest::ExiftoolValues(file, "-XMP-exif:DateTimeOriginal");
    ASSERT_EQ(oldXmpDate.substr(0, 19), oldDate);
    const std::string zone = oldXmpDate.substr(19);
    ASSERT_FALSE(zone.empty());

    Window w(dir.Path(), 1);
    w.Select("photo.jpg");
    TForm1& f = *w.F;
    plat::TValueListEditor& exif = *f.ExifValueListEditor;
    plat::TValueListEditor& iptc = *f.IptcValueListEditor;
    ASSERT_EQ(exif.Values("EXIF_DateTimeOriginal"), oldDate);

    // exiftool reads the maker note by the make, so the new make starts like the old one.
    const std::string make = exif.Values("EXIF_Make") + " Quillmark";
    exif.SetCells(1, EditorRow(exif, "EXIF_Make"), make);
    // The calendar opens on the cell's day; the day picked keeps the cell's time of day.
    int y, m, d, hh, mm, ss, ms;
    plat::DecodeDateTime(w.PickDate("EXIF_DateTimeOriginal", plat::EncodeDateTime(2021, 3, 4, 0, 0, 0, 0)), y, m, d, hh,
                         mm, ss, ms);
    EXPECT_EQ(std::to_string(y) + ":" + (m < 10 ? "0" : "") + std::to_string(m) + ":" + (d < 10 ? "0" : "") +
                  std::to_string(d),
              oldDate.substr(0, 10));
    const std::string newDate = "2021:03:04" + oldDate.substr(10);
    EXPECT_EQ(exif.Values("EXIF_DateTimeOriginal"), newDate);
    // A cancelled calendar leaves the cell.
    w.PickDate("EXIF_DateTimeOriginal", 0);
    EXPECT_EQ(exif.Values("EXIF_DateTimeOriginal"), newDate);
    // Keywords are the third row (2:25).
    ASSERT_EQ(iptc.Cells(0, 3), "Keywords");
    const std::string keywords = iptc.Cells(1, 3).empty() ? "Quill\"mark" : iptc.Cells(1, 3) + "; Quill\"mark";
    iptc.SetCells(1, 3, keywords);

    f.Info1->Click();
    ASSERT_TRUE(f.SaveChanges1->Enabled());
    f.SaveChanges1->Click();
    EXPECT_TRUE(w.Scene.Messages.empty()) << w.Scene.Messages.front();

    EXPECT_EQ(qmtest::ExiftoolValues(file, "-IFD0:Make"), make);
    EXPECT_EQ(qmtest::ExiftoolValues(file, "-ExifIFD:DateTimeOriginal"), newDate);
    EXPECT_NE(qmtest::ExiftoolValues(file, "-sep '; ' -IPTC:Keywords").find("Quill\"mark"), std::string::npos);
    // The camera's XMP packet holds the make and the original date: they follow the edits; the EXIF
    // block is packed afresh, so the thumbnail's offset may move.
    const std::set<std::string> allowed = {"IFD0:Make",
                                           "ExifIFD:DateTimeOriginal",
                                           "IPTC:Keywords",
                                           "Photoshop:IPTCDigest",
                                           "File:CurrentIPTCDigest",
                                           "XMP-tiff:Make",
                                           "XMP-exif:DateTimeOriginal",
                                           "IFD1:ThumbnailOffset"};
    for (const std::string& tag : qmtest::DumpDifferences(before, qmtest::ExiftoolStoredTags(file)))
        EXPECT_TRUE(allowed.count(tag)) << tag;
    EXPECT_EQ(qmtest::ExiftoolValues(file, "-XMP-tiff:Make"), make);
    EXPECT_EQ(qmtest::ExiftoolValues(file, "-XMP-exif:DateTimeOriginal"), newDate + zone);  // its zone stays
    const std::vector<uint8_t> saved = qmtest::ReadFileBytes(file);
    EXPECT_EQ(ScanData(saved), ScanData(original));
    EXPECT_FALSE(qmtest::ExiftoolBinary(file, "XMP").empty());
    EXPECT_EQ(qmtest::ExiftoolBinary(file, "MakerNotes"), makerNote);
    EXPECT_EQ(qmtest::ExiftoolBinary(file, "ThumbnailImage"), thumbnail);
    // The cells still hold the edits; saving again finds nothing new and writes nothing.
    EXPECT_EQ(exif.Values("EXIF_Make"), make);
    f.SaveChangesPopup->Click();
    EXPECT_TRUE(w.Scene.Messages.empty());
    EXPECT_EQ(qmtest::ReadFileBytes(file), saved);
}

TEST(SaveChangesInTheWindow, TiffCopyKeepsItsPages) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("tiffcp");
    REQUIRE_TOOL("tiffcmp");
    REQUIRE_FIXTURE(first, "tiff/Arbitro.tiff");
    REQUIRE_FIXTURE(second, "tiff/BSG1.tiff");
    qmtest::TempDir dir, keep;
    const std::string file = dir.File("pages.tif"), reference = keep.File("reference.tif");
    ASSERT_EQ(qmtest::RunCommand("tiffcp '" + first + "' '" + second + "' '" + file + "'"), 0);
    ASSERT_EQ(qmtest::ExiftoolWrite(file,
                                    "-IFD0:Make=Maker "
                                    "-ExifIFD:DateTimeOriginal='2004:05:17 14:22:01'"),
              0);
    ::chmod(file.c_str(), 0644);
    qmtest::CopyWritable(file, reference);

    Window w(dir.Path(), 1);
    w.Select("pages.tif");
    TForm1& f = *w.F;
    plat::TValueListEditor& exif = *f.ExifValueListEditor;
    exif.SetCells(1, EditorRow(exif, "EXIF_Make"), "Maker Two");
    w.PickDate("EXIF_DateTimeOriginal", plat::EncodeDateTime(2020, 1, 2, 0, 0, 0, 0));
    f.IptcValueListEditor->SetCells(1, 3, "a; b");
    f.SaveChanges1->Click();
    EXPECT_TRUE(w.Scene.Messages.empty()) << w.Scene.Messages.front();

    EXPECT_EQ(qmtest::ExiftoolValues(file, "-IFD0:Make"), "Maker Two");
    EXPECT_EQ(qmtest::ExiftoolValues(file, "-ExifIFD:DateTimeOriginal"), "2020:01:02 14:22:01");
    EXPECT_EQ(qmtest::ExiftoolValues(file, "-sep '; ' -IPTC:Keywords"), "a; b");
    std::string out;
    EXPECT_EQ(qmtest::RunCommand("tiffcmp '" + reference + "' '" + file + "'", &out), 0) << out;
    EXPECT_EQ(qmtest::TiffInfoPages(file), qmtest::TiffInfoPages(reference));
    EXPECT_GT(qmtest::TiffInfoPages(file), 1);
    EXPECT_EQ(qmtest::ExiftoolValues(file, "-IFD1:ImageWidth"), qmtest::ExiftoolValues(reference, "-IFD1:ImageWidth"));
}

TEST(SaveChangesInTheWindow, RefusedForAnotherSelectionAndFailuresTold) {
    REQUIRE_FIXTURE(fixture, "jpeg/camera/Canon_40D.jpg");
    qmtest::TempDir dir;
    const std::string shown = dir.File("a.jpg"), locked = dir.File("b.jpg"), text = dir.File("c.txt");
    qmtest::CopyWritable(fixture, shown);
    qmtest::CopyWritable(fixture, locked);
    apptest::WriteText(text, "text");
    const std::vector<uint8_t> bytes = qmtest::ReadFileBytes(shown);

    Window w(dir.Path(), 3);
    TForm1& f = *w.F;
    w.Select("a.jpg");
    f.ExifValueListEditor->SetValues("EXIF_Make", "Someone");
    // The list now selects a file whose information is not shown (no reader takes it, so the tabs
    // show nothing), the typed cell discarded when asked: nothing is written.
    w.Scene.Answer = plat::IDNO;
    w.Select("c.txt");
    EXPECT_TRUE(apptest::WaitFor([&] { return f.ShownFile().empty(); }));
    EXPECT_EQ(w.Scene.Questions, std::vector<std::string>{"Save the changes to \"a.jpg\"?"});
    f.SaveChanges1->Click();
    ASSERT_EQ(w.Scene.Messages.size(), 1u);
    EXPECT_EQ(w.Scene.Messages[0], SSaveOtherFile);
    EXPECT_EQ(qmtest::ReadFileBytes(shown), bytes);
    EXPECT_EQ(apptest::ReadText(text), "text");

    // A read-only file: the failure is told and the file stays as it was.
    w.Select("b.jpg");
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    f.ExifValueListEditor->SetValues("EXIF_Make", "Nobody");
    f.SaveChanges1->Click();
    ASSERT_EQ(w.Scene.Messages.size(), 2u);
    EXPECT_NE(w.Scene.Messages[1].find("could not be written"), std::string::npos) << w.Scene.Messages[1];
    EXPECT_EQ(qmtest::ReadFileBytes(locked), bytes);
    ::chmod(locked.c_str(), 0644);

    // A number cell that does not convert: its message, nothing written.
    f.ExifValueListEditor->SetValues("EXIF_FocalLength", "long");
    f.SaveChanges1->Click();
    ASSERT_EQ(w.Scene.Messages.size(), 3u);
    EXPECT_EQ(w.Scene.Messages[2],
              "EXIF_FocalLength cannot be saved: 'long' is not a valid floating point value. Nothing was saved.");
    EXPECT_EQ(qmtest::ReadFileBytes(locked), bytes);

    // A refusal of the library: the message carries its reason.
    f.ExifValueListEditor->SetValues("EXIF_FocalLength", "50");
    f.ExifValueListEditor->SetValues("EXIF_ImageDescription", std::string(70000, 'x'));
    f.SaveChanges1->Click();
    ASSERT_EQ(w.Scene.Messages.size(), 4u);
    EXPECT_THAT(w.Scene.Messages[3], testing::StartsWith("The EXIF data could not be written into \"" + locked +
                                                         "\": the EXIF block would be "));
    EXPECT_THAT(w.Scene.Messages[3], testing::HasSubstr("bytes, more than a JPEG segment holds."));
    EXPECT_EQ(qmtest::ReadFileBytes(locked), bytes);
}

QM_THREADED_SUITE(ExifDateCell);

TEST(ExifDateCell, MalformedDateToldEmptyOneOpensOnToday) {
    REQUIRE_FIXTURE(fixture, "jpeg/camera/Canon_40D.jpg");
    qmtest::TempDir dir;
    qmtest::CopyWritable(fixture, dir.File("a.jpg"));
    Window w(dir.Path(), 1);
    w.Select("a.jpg");
    plat::TValueListEditor& exif = *w.F->ExifValueListEditor;
    exif.SetCells(1, EditorRow(exif, "EXIF_DateTimeDigitized"), "yesterday");
    EXPECT_EQ(w.PickDate("EXIF_DateTimeDigitized", plat::EncodeDateTime(2020, 1, 2, 0, 0, 0, 0)), 0.0)
        << "no calendar for a text that is no date";
    ASSERT_EQ(w.Scene.Messages.size(), 1u);
    EXPECT_EQ(w.Scene.Messages[0], "'yesterday' is not a valid date");
    EXPECT_EQ(exif.Values("EXIF_DateTimeDigitized"), "yesterday");

    exif.SetCells(1, EditorRow(exif, "EXIF_DateTimeDigitized"), "");
    const plat::TDateTime opened = w.PickDate("EXIF_DateTimeDigitized", plat::EncodeDateTime(2020, 1, 2, 0, 0, 0, 0));
    EXPECT_EQ(opened, plat::Date());
    EXPECT_EQ(exif.Values("EXIF_DateTimeDigitized"), "2020:01:02 00:00:00");
}

QM_THREADED_SUITE(MakerNoteWindow);

TEST(MakerNoteWindow, ListsTheRowsOfTheShownCanonNote) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(fixture, "jpeg/camera/Canon_PowerShot_S40.jpg");
    qmtest::TempDir dir;
    const std::string file = dir.File("s40.jpg");
    qmtest::CopyWritable(fixture, file);
    Window w(dir.Path(), 1);
    TFormMakerNote window(nullptr);
    FormMakerNote = &window;
    EXPECT_EQ(window.Caption(), "EXIF Maker Note");
    ASSERT_EQ(window.ListView1->ColumnCount(), 2);
    EXPECT_EQ(window.ListView1->Column(0).Caption, "Tag Name");
    EXPECT_EQ(window.ListView1->Column(1).Width, 450);

    w.Select("s40.jpg");
    std::vector<std::pair<std::string, std::string>> shown;
    plat::SetShowModalHandler([&](plat::TForm& Form) {
        ASSERT_EQ(&Form, &window);
        window.FormActivate(&window);  // activated again: rebuilt, not doubled
        for (int32_t i = 0; i < window.ListView1->ItemCount(); ++i)
            shown.emplace_back(window.ListView1->Item(i).Caption, window.ListView1->Item(i).SubItems.at(0));
        window.Close();
    });
    w.F->LookMakerNote1->Click();
    plat::SetShowModalHandler(nullptr);

    velbrin::TVelbrinIO io(nullptr);
    io.ParamsFromFile(file);
    std::vector<std::pair<std::string, std::string>> want;
    for (const TMakerNoteRow& row : BuildMakerNoteRows(*io.Params().EXIF_MakerNote))
        want.emplace_back(row.Name, row.Value);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(shown, want);
    auto value = [&](const std::string& Name) {
        for (const auto& [n, v] : shown)
            if (n == Name) return v;
        return std::string("?");
    };
    EXPECT_EQ(value("Firmware version"), qmtest::ExiftoolValues(file, "-Canon:CanonFirmwareVersion"));
    EXPECT_EQ(value("Image type"), qmtest::ExiftoolValues(file, "-Canon:CanonImageType"));
    EXPECT_EQ(value("Quality"), qmtest::ExiftoolValues(file, "-Canon:Quality"));
    FormMakerNote = nullptr;
}

// Answers the save dialog with a file name (or cancels), recording what it was asked.
struct SaveAnswer : plat::TDialogs {
    std::string FileName;
    plat::TFileDialogParams Asked;
    int32_t Calls = 0;
    plat::TDialogs* Previous = nullptr;
    explicit SaveAnswer(std::string Name) : FileName(std::move(Name)) { Previous = plat::SetDialogs(this); }
    ~SaveAnswer() override { plat::SetDialogs(Previous); }
    int32_t MessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags) override {
        return Previous ? Previous->MessageBox(Text, Caption, Flags) : plat::IDOK;
    }
    bool OpenFile(plat::TFileDialogParams&) override { return false; }
    bool SaveFile(plat::TFileDialogParams& P) override {
        ++Calls;
        Asked = P;
        if (FileName.empty()) return false;
        P.FileName = FileName;
        return true;
    }
    bool SelectFolder(const std::string&, std::string&) override { return false; }
};

QM_THREADED_SUITE(CsvExportInTheWindow);

TEST(CsvExportInTheWindow, SelectedFilesThroughTheSaveDialog) {
    REQUIRE_FIXTURE(canon, "jpeg/camera/Canon_40D.jpg");
    REQUIRE_FIXTURE(nikon, "jpeg/camera/Nikon_D70.jpg");
    qmtest::TempDir dir, out;
    qmtest::CopyWritable(canon, dir.File("a.jpg"));
    qmtest::CopyWritable(nikon, dir.File("b.jpg"));
    apptest::WriteText(dir.File("c.txt"), "text");
    Window w(dir.Path(), 3);
    TForm1& f = *w.F;
    w.Select("a.jpg");
    const std::vector<std::string> special = [&] {
        std::vector<std::string> rows;
        rows.reserve(size_t(f.SpecialInfoList->ItemCount()));
        for (int32_t i = 0; i < f.SpecialInfoList->ItemCount(); ++i) rows.push_back(f.SpecialInfoList->Item(i).Caption);
        return rows;
    }();
    for (int32_t i = 1; i < 3; ++i) f.FileListView1->SetSelected(i, true);
    CellDelim = 1;

    {
        SaveAnswer cancel("");
        f.CSV1->Click();
        EXPECT_EQ(cancel.Calls, 1);
        EXPECT_EQ(cancel.Asked.DefaultExt, "csv");
        EXPECT_EQ(cancel.Asked.Filter, "CSV files|*.csv");
        EXPECT_FALSE(cancel.Asked.OverwritePrompt);
        // It opens in the folder shown, not in the program's working folder.
        EXPECT_EQ(cancel.Asked.InitialDir, dir.Path() + "/");
        EXPECT_EQ(cancel.Asked.FileName, "");
        // It comes up right of the folder tree and the file list, which stay in view.
        EXPECT_TRUE(cancel.Asked.Placed);
        for (plat::TWinControl* c : std::initializer_list<plat::TWinControl*>{f.DirectoryTreeView1, f.FileListView1})
            EXPECT_GE(cancel.Asked.TopLeft.X, c->ClientToScreen(plat::TPoint{c->Width(), 0}).X) << c->Name();
        EXPECT_LE(cancel.Asked.TopLeft.Y, f.DirectoryTreeView1->ClientToScreen(plat::TPoint{0, 0}).Y);
    }
    const std::string csv = out.File("info");
    {
        SaveAnswer answer(csv);
        f.CSV2->Click();  // the file list's popup item
        EXPECT_EQ(answer.Calls, 1);
    }
    // The dialog's default extension is added; two rows, the text file has none.
    const std::string text = apptest::ReadText(csv + ".csv");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_EQ(text.rfind("\"FileName\";\"FileType\";", 0), 0u) << text.substr(0, 40);
    EXPECT_EQ(text.back(), ';');
    EXPECT_NE(text.find("\n\"a.jpg\";"), std::string::npos);
    EXPECT_NE(text.find("\n\"b.jpg\";"), std::string::npos);
    EXPECT_TRUE(w.Scene.Messages.empty());
    // The window still shows the file it showed, the Special tab included.
    EXPECT_EQ(f.ShownFile(), dir.File("a.jpg"));
    EXPECT_EQ(CurrentFileName, dir.File("a.jpg"));
    EXPECT_EQ(f.SpecialInfoList->ItemCount(), int32_t(special.size()));

    // A file that cannot be created is told. The dialog again opens in the folder shown, with the
    // name chosen before.
    {
        SaveAnswer answer(out.File("missing/folder/x.csv"));
        f.CSV1->Click();
        EXPECT_EQ(answer.Asked.InitialDir, dir.Path() + "/");
        EXPECT_EQ(answer.Asked.FileName, "info.csv");
    }
    ASSERT_EQ(w.Scene.Messages.size(), 1u);
    EXPECT_FALSE(w.Scene.Messages[0].empty());
    CellDelim = 0;
}

}  // namespace
