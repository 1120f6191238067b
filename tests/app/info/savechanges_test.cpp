#include "app/info/savechanges.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/info/exifdate.h"
#include "app/info/exifinfo.h"
#include "app/info/iptcinfo.h"
#include "app/info/makernote.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmd5.h"
#include "imaging/io/vliomodule.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "platform/rtl/datetime.h"
#include "tests/imaging/metadata/jpegstructure.h"
#include "tests/imaging/metadata/tiffbuilder.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"
#include "tests/support/tiffdamage.h"
#include "tests/support/tiffentries.h"

namespace quillmark {
namespace {

using velbrin::TIOParamsVals;

// The cells of a tab as its value-list editor holds them after a fill.
std::vector<TEditorCell> Cells(const TInfoTab& Tab) {
    std::vector<TEditorCell> Out;
    for (const TInfoRow& R : Tab.Rows) Out.push_back({R.Name, R.Value});
    return Out;
}

void SetCell(std::vector<TEditorCell>& Cells, const std::string& Key, const std::string& Value) {
    for (TEditorCell& C : Cells)
        if (C.Key == Key) {
            C.Value = Value;
            return;
        }
    ADD_FAILURE() << "no cell " << Key;
}

std::string CellOf(const std::vector<TEditorCell>& Cells, const std::string& Key) {
    for (const TEditorCell& C : Cells)
        if (C.Key == Key) return C.Value;
    return "";
}

size_t IptcRow(int DataSet) {
    for (size_t k = 0; k < IptcFieldTable.size(); ++k)
        if (IptcFieldTable[k].DataSet == DataSet) return k;
    return 0;
}

// A Photoshop resource record: "8BIM", its id, an empty name, its size and Data, padded to even.
std::vector<uint8_t> PhotoshopResource(uint16_t Id, const std::vector<uint8_t>& Data) {
    const uint32_t Size = uint32_t(Data.size());
    std::vector<uint8_t> R = {'8',
                              'B',
                              'I',
                              'M',
                              uint8_t(Id >> 8),
                              uint8_t(Id),
                              0,
                              0,
                              uint8_t(Size >> 24),
                              uint8_t(Size >> 16),
                              uint8_t(Size >> 8),
                              uint8_t(Size)};
    R.insert(R.end(), Data.begin(), Data.end());
    if (Data.size() & 1) R.push_back(0);
    return R;
}

// A one-page 4 x 2 grey TIFF whose Photoshop resources tag (34377) holds Resources, written to File.
void WriteTiffWithResources(const std::string& File, const std::vector<uint8_t>& Resources, bool Intel = true) {
    tifftest::TiffBuilder B(Intel);
    B.AddIFD({B.Shorts(256, {4}), B.Shorts(257, {2}), B.Shorts(258, {8}), B.Shorts(259, {1}), B.Shorts(262, {1}),
              B.Longs(273, {0}), B.Shorts(277, {1}), B.Shorts(278, {2}), B.Longs(279, {8}),
              tifftest::TiffBuilder::Bytes(34377, Resources)});
    std::vector<uint8_t>& T = B.Data();
    const uint32_t Strip = uint32_t(T.size());
    for (uint8_t i = 0; i < 8; ++i) T.push_back(uint8_t(i * 31));
    B.Set32(T, 8 + 2 + 5 * 12 + 8, Strip);  // the value of the sixth entry, StripOffsets
    qmtest::WriteFileBytes(File, T);
}

// --- splitting and applying cells -------------------------------------------------------------------

TEST(SplitIptcValues, PiecesTrimmedEmptyOnesKept) {
    struct Case {
        std::string Text;
        std::vector<std::string> Want;
    };
    const Case Cases[] = {
        {"", {}},           {"one", {"one"}}, {"a; b;; c ", {"a", "b", "", "c"}},
        {";a", {"", "a"}},  {"a;", {"a"}},    {" \tx\n ; y", {"x", "y"}},
        {"a; ", {"a", ""}},
    };
    for (const Case& C : Cases) {
        std::vector<std::string> Got = {"stale"};
        SplitIptcValues(C.Text, Got);
        EXPECT_EQ(Got, C.Want) << '"' << C.Text << '"';
    }
}

class ApplyExif : public ::testing::Test {
protected:
    ApplyExif() : P(nullptr) {
        P.EXIF_HasEXIF = true;
        P.EXIF_Make = "Canon";
        P.EXIF_ApertureValue = 2.97;
        P.EXIF_FocalPlaneResolutionUnit = 2;
        P.EXIF_DateTimeOriginal = "2004:05:17 14:22:01";
        Shown = Cells(BuildExifInfo(P));
    }
    TIOParamsVals P;
    std::vector<TEditorCell> Shown;
    bool Changed = false;
    std::string Error;
};

TEST_F(ApplyExif, UnchangedCellsApplyNothing) {
    EXPECT_EQ(CellOf(Shown, "EXIF_FocalPlaneResolutionUnit"), "2 - inch");
    ASSERT_TRUE(ApplyExifCells(P, Shown, plat::FormatSettings(), Changed, Error));
    EXPECT_FALSE(Changed);
    EXPECT_TRUE(ApplyExifCells(P, {}, plat::FormatSettings(), Changed, Error));
    EXPECT_FALSE(Changed);
}

TEST_F(ApplyExif, ChangedCellsConvertByKind) {
    SetCell(Shown, "EXIF_Make", " New make ");
    SetCell(Shown, "EXIF_FocalPlaneResolutionUnit", " 3 ");
    SetCell(Shown, "EXIF_ApertureValue", "4.5");
    SetCell(Shown, "EXIF_FocalLength", "1e1");
    ASSERT_TRUE(ApplyExifCells(P, Shown, plat::FormatSettings(), Changed, Error)) << Error;
    EXPECT_TRUE(Changed);
    EXPECT_EQ(P.EXIF_Make, " New make ");  // text cells as they are, blanks included
    EXPECT_EQ(P.EXIF_FocalPlaneResolutionUnit, 3);
    EXPECT_DOUBLE_EQ(P.EXIF_ApertureValue, 4.5);
    EXPECT_DOUBLE_EQ(P.EXIF_FocalLength, 10);
    EXPECT_EQ(P.EXIF_DateTimeOriginal, "2004:05:17 14:22:01");
}

TEST_F(ApplyExif, UnitWithMeaningReadsTheNumberBeforeIt) {
    SetCell(Shown, "EXIF_FocalPlaneResolutionUnit", "3 - centimeter");
    ASSERT_TRUE(ApplyExifCells(P, Shown, plat::FormatSettings(), Changed, Error));
    EXPECT_EQ(P.EXIF_FocalPlaneResolutionUnit, 3);
}

TEST_F(ApplyExif, BadNumberStopsWithTheConversionTextAndChangesNothing) {
    struct Case {
        const char* Key;
        const char* Text;
        const char* Message;
    };
    const Case Cases[] = {
        {"EXIF_ApertureValue", "",
         "EXIF_ApertureValue cannot be saved: '' is not a valid floating point value. Nothing was saved."},
        {"EXIF_ApertureValue", "4,5",
         "EXIF_ApertureValue cannot be saved: '4,5' is not a valid floating point value. Nothing was saved."},
        {"EXIF_FocalPlaneResolutionUnit", "x - inch",
         "EXIF_FocalPlaneResolutionUnit cannot be saved: 'x' is not a valid integer value. Nothing was saved."},
    };
    for (const Case& C : Cases) {
        std::vector<TEditorCell> Edited = Shown;
        SetCell(Edited, "EXIF_Make", "Changed first");
        SetCell(Edited, C.Key, C.Text);
        Error.clear();
        EXPECT_FALSE(ApplyExifCells(P, Edited, plat::FormatSettings(), Changed, Error));
        EXPECT_EQ(Error, C.Message);
        EXPECT_EQ(P.EXIF_Make, "Canon");  // nothing applied, not even the rows before
    }
}

TEST_F(ApplyExif, DecimalSeparatorOfTheSettings) {
    plat::TFormatSettings Comma = plat::FormatSettings();
    Comma.DecimalSeparator = ',';
    std::vector<TEditorCell> Edited = Cells(BuildExifInfo(P, Comma));
    EXPECT_EQ(CellOf(Edited, "EXIF_ApertureValue"), "2,97");
    ASSERT_TRUE(ApplyExifCells(P, Edited, Comma, Changed, Error));
    EXPECT_FALSE(Changed);
    SetCell(Edited, "EXIF_ApertureValue", "4.5");
    EXPECT_FALSE(ApplyExifCells(P, Edited, Comma, Changed, Error));
    SetCell(Edited, "EXIF_ApertureValue", "4,5");
    ASSERT_TRUE(ApplyExifCells(P, Edited, Comma, Changed, Error));
    EXPECT_DOUBLE_EQ(P.EXIF_ApertureValue, 4.5);
}

TEST(ApplyExifTargets, EveryEditableRowIsWritten) {
    // Each editable or date row of the tab reaches its record field: a changed cell changes the
    // row's own display text.
    for (const TExifRowDef& D : ExifRowTable()) {
        if (D.Cell == TInfoCell::ReadOnly) continue;
        TIOParamsVals P(nullptr);
        P.EXIF_HasEXIF = true;
        std::vector<TEditorCell> C = Cells(BuildExifInfo(P));
        SetCell(C, D.Key, "7");
        bool Changed = false;
        std::string Error;
        ASSERT_TRUE(ApplyExifCells(P, C, plat::FormatSettings(), Changed, Error)) << D.Key;
        EXPECT_TRUE(Changed) << D.Key;
        EXPECT_EQ(CellOf(Cells(BuildExifInfo(P)), D.Key).substr(0, 1), "7") << D.Key;
    }
}

class ApplyIptc : public ::testing::Test {
protected:
    ApplyIptc() : P(nullptr) {
        velbrin::TVLIPTCInfoList& L = *P.IPTC_Info;
        L.AddStringItem(1, 90, "\x1b%G");
        L.AddStringItem(2, 0, std::string("\0\x04", 2));
        L.AddStringItem(2, 25, "one");
        L.AddStringItem(2, 12, "subject ref");  // outside the table
        L.AddStringItem(2, 25, "two");
        L.AddStringItem(2, 90, " Paris ");
        L.AddStringItem(2, 120, "caf\xE9");  // Latin-1 bytes: shown converted
        L.AddStringItem(3, 60, "record three");
    }
    std::vector<std::string> Items() const {
        std::vector<std::string> Out;
        const velbrin::TVLIPTCInfoList& L = *P.IPTC_Info;
        Out.reserve(size_t(L.GetCount()));
        for (int32_t i = 0; i < L.GetCount(); ++i)
            Out.push_back(std::to_string(L.GetRecordNumber(i)) + ":" + std::to_string(L.GetDataSet(i)) + "=" +
                          L.GetStrings(i));
        return Out;
    }
    TIOParamsVals P;
};

TEST_F(ApplyIptc, UnchangedRowsKeepTheirBytes) {
    const std::vector<std::string> Before = Items();
    std::vector<TEditorCell> C = Cells(BuildIptcInfo(P));
    EXPECT_EQ(C[IptcRow(90)].Value, " Paris ");
    EXPECT_FALSE(ApplyIptcCells(P, C));
    EXPECT_FALSE(ApplyIptcCells(P, {}));
    EXPECT_EQ(Items(), Before);
}

TEST_F(ApplyIptc, ChangedRowReplacesItsDatasetsInPlaceOthersKeptInOrder) {
    std::vector<TEditorCell> C = Cells(BuildIptcInfo(P));
    C[IptcRow(25)].Value = "one; three;; four ";
    C[IptcRow(5)].Value = "New title";  // a row the file did not have
    C[IptcRow(90)].Value = "";          // emptied: its dataset goes
    ASSERT_TRUE(ApplyIptcCells(P, C));
    const std::vector<std::string> Want = {
        "1:90=\x1b%G",      std::string("2:0=\0\x04", 6), "2:25=one",      "2:25=three",
        "2:25=four",        "2:12=subject ref",           "2:120=caf\xE9", "2:5=New title",
        "3:60=record three"};
    EXPECT_EQ(Items(), Want);
    EXPECT_TRUE(P.IPTC_Info->Modified);
}

// A cell is split at ';' only for the datasets the IPTC-IIM standard lets repeat; every other
// dataset keeps the whole text as one value.
TEST_F(ApplyIptc, OnlyRepeatableDatasetsAreSplit) {
    const std::set<int> Repeatable = {20, 25, 45, 47, 50, 80, 85, 122};
    std::vector<TEditorCell> C = Cells(BuildIptcInfo(P));
    for (TEditorCell& Cell : C) Cell.Value = " Hello; world, a caption ;";
    ASSERT_TRUE(ApplyIptcCells(P, C));
    const velbrin::TVLIPTCInfoList& L = *P.IPTC_Info;
    for (const TIptcField& F : IptcFieldTable) {
        SCOPED_TRACE(F.DataSet);
        std::vector<std::string> Values;
        for (int32_t i = 0; i < L.GetCount(); ++i)
            if (L.GetRecordNumber(i) == 2 && L.GetDataSet(i) == F.DataSet) Values.push_back(L.GetStrings(i));
        const std::vector<std::string> Want = Repeatable.count(F.DataSet)
                                                  ? std::vector<std::string>{"Hello", "world, a caption"}
                                                  : std::vector<std::string>{"Hello; world, a caption ;"};
        EXPECT_EQ(Values, Want);
    }
    // Shown again, each row reads as it was saved, so that a second save finds nothing to write.
    const std::vector<std::string> Saved = Items();
    EXPECT_FALSE(ApplyIptcCells(P, Cells(BuildIptcInfo(P))));
    EXPECT_EQ(Items(), Saved);
}

TEST_F(ApplyIptc, RowsPastTheGivenCellsAreUnchanged) {
    std::vector<TEditorCell> C = Cells(BuildIptcInfo(P));
    C.resize(IptcRow(25) + 1);
    C[IptcRow(25)].Value = "only";
    ASSERT_TRUE(ApplyIptcCells(P, C));
    const std::vector<std::string> Items_ = Items();
    EXPECT_NE(std::find(Items_.begin(), Items_.end(), "2:90= Paris "), Items_.end());
    EXPECT_NE(std::find(Items_.begin(), Items_.end(), "2:25=only"), Items_.end());
}

// --- the date cells --------------------------------------------------------------------------------

TEST(ExifDate, DayOfACell) {
    struct Case {
        std::string Cell;
        bool Ok;
        int Y, M, D;  // 0: no date
    };
    const Case Cases[] = {
        {"2004:05:17 14:22:01", true, 2004, 5, 17},
        {"2004:05:17", true, 2004, 5, 17},
        {"2004-05-17 xx", true, 2004, 5, 17},
        {"", true, 0, 0, 0},
        {"0000:00:00 00:00:00", true, 0, 0, 0},
        {"    :  :     :  :  ", true, 0, 0, 0},
        {"2004:13:06 12:34:56", false, 0, 0, 0},
        {"2004:02:30", false, 0, 0, 0},
        {"2000:02:29", true, 2000, 2, 29},
        {"17.05.2004", false, 0, 0, 0},
        {"20040517", false, 0, 0, 0},
        {"2004:05:170", false, 0, 0, 0},
    };
    for (const Case& C : Cases) {
        plat::TDateTime Day = -1;
        std::string Error;
        EXPECT_EQ(ExifDateDay(C.Cell, Day, Error), C.Ok) << C.Cell;
        if (!C.Ok) {
            EXPECT_EQ(Error, "'" + C.Cell + "' is not a valid date");
            continue;
        }
        const plat::TDateTime Want = C.Y ? plat::EncodeDateTime(C.Y, C.M, C.D, 0, 0, 0, 0) : 0;
        EXPECT_EQ(Day, Want) << C.Cell;
    }
}

TEST(ExifDate, PickedDayKeepsTheCellsTimeAndColons) {
    plat::TFormatSettings Saved = plat::FormatSettings();
    plat::FormatSettings().TimeSeparator = '.';  // a locale with another time separator
    plat::FormatSettings().DateSeparator = '/';
    const plat::TDateTime May20 = plat::EncodeDateTime(2004, 5, 20, 0, 0, 0, 0);
    EXPECT_EQ(ExifDateWithDay("2004:05:17 14:22:01", May20), "2004:05:20 14:22:01");
    EXPECT_EQ(ExifDateWithDay("2004:05:17", May20), "2004:05:20 00:00:00");
    EXPECT_EQ(ExifDateWithDay("", May20), "2004:05:20 00:00:00");
    EXPECT_EQ(ExifDateWithDay("0000:00:00 00:00:00", May20), "2004:05:20 00:00:00");
    EXPECT_EQ(ExifDateWithDay("2004:05:17 25:00:00", May20), "2004:05:20 00:00:00");
    EXPECT_EQ(ExifDateWithDay("2004:05:17 23:59:59", plat::EncodeDateTime(1999, 12, 31, 8, 0, 0, 0)),
              "1999:12:31 23:59:59");
    plat::FormatSettings() = Saved;
}

// --- files --------------------------------------------------------------------------------------------

// The bytes from the first start-of-scan marker to the end: the compressed picture.
std::vector<uint8_t> ScanData(const std::vector<uint8_t>& J) {
    size_t Pos = 2;
    while (Pos + 4 <= J.size() && J[Pos] == 0xFF) {
        if (J[Pos + 1] == 0xDA) return std::vector<uint8_t>(J.begin() + long(Pos), J.end());
        Pos += 2 + (size_t(J[Pos + 2]) << 8 | J[Pos + 3]);
    }
    ADD_FAILURE() << "no scan";
    return {};
}

// An independent XML parser reads the text without an error.
bool WellFormedXml(const std::vector<uint8_t>& Text) {
    std::vector<uint8_t> Output;
    return qmtest::RunWithInput(
               "python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parseString(sys.stdin.buffer.read())'", Text,
               Output) == 0;
}

// A TIFF save checks the pictures of each page before and after it on two threads.
QM_THREADED_SUITE(SaveFile);
QM_THREADED_SUITE(SaveCameraTiff);

class SaveFile : public ::testing::Test {
protected:
    void SetUp() override { velbrin::VLIOModuleStartup(); }

    // Reads File as the main window does on selection: its record and the cells of both tabs.
    void Show(const std::string& File) {
        IO.ParamsFromFile(File);
        Exif = Cells(BuildExifInfo(IO.Params()));
        Iptc = Cells(BuildIptcInfo(IO.Params()));
    }

    qmtest::TempDir Dir;
    velbrin::TVelbrinIO IO{nullptr};
    std::vector<TEditorCell> Exif, Iptc;
};

class SaveCameraJpeg : public SaveFile, public ::testing::WithParamInterface<const char*> {};

TEST_P(SaveCameraJpeg, OnlyTheEditedTagsChange) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(Fixture, GetParam());
    const std::string File = Dir.File("photo.jpg");
    qmtest::CopyWritable(Fixture, File);
    const auto Before = qmtest::ExiftoolStoredTags(File);
    const std::vector<uint8_t> Original = qmtest::ReadFileBytes(File);
    const std::vector<uint8_t> XmpBefore = qmtest::ExiftoolBinary(File, "XMP");
    const std::vector<uint8_t> MakerNoteBefore = qmtest::ExiftoolBinary(File, "MakerNotes");

    Show(File);
    // exiftool reads the maker note by the make, so the new one still starts like the old one.
    const std::string Make = CellOf(Exif, "EXIF_Make") + " Quillmark";
    SetCell(Exif, "EXIF_Make", Make);
    plat::TDateTime Day = 0;
    std::string Error;
    ASSERT_TRUE(ExifDateDay(CellOf(Exif, "EXIF_DateTimeOriginal"), Day, Error)) << Error;
    const std::string Date =
        ExifDateWithDay(CellOf(Exif, "EXIF_DateTimeOriginal"), plat::EncodeDateTime(2021, 3, 4, 0, 0, 0, 0));
    if (Day != 0) {
        EXPECT_EQ(Date.substr(10), CellOf(Exif, "EXIF_DateTimeOriginal").substr(10));  // the time stays
    }
    SetCell(Exif, "EXIF_DateTimeOriginal", Date);
    // The counterpart keeps its time zone ("Z", "+hh:mm" or "-hh:mm" after the time), if it has one.
    const std::string XmpDate = qmtest::ExiftoolValues(File, "-XMP-exif:DateTimeOriginal");
    std::string Zone;
    if (XmpDate.size() > 19 && XmpDate.back() == 'Z') Zone = "Z";
    if (XmpDate.size() >= 25 && (XmpDate[XmpDate.size() - 6] == '+' || XmpDate[XmpDate.size() - 6] == '-'))
        Zone = XmpDate.substr(XmpDate.size() - 6);
    std::string& Keywords = Iptc[IptcRow(25)].Value;
    Keywords = Keywords.empty() ? "Quill\"mark" : Keywords + "; Quill\"mark";

    const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
    ASSERT_EQ(R.Status, TSaveStatus::Saved) << R.Message;
    EXPECT_TRUE(R.ExifWritten);
    EXPECT_TRUE(R.IptcWritten);
    EXPECT_TRUE(R.Message.empty());

    EXPECT_EQ(qmtest::ExiftoolValues(File, "-IFD0:Make"), Make);
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-ExifIFD:DateTimeOriginal"), Date);
    EXPECT_NE(qmtest::ExiftoolValues(File, "-sep '; ' -IPTC:Keywords").find("Quill\"mark"), std::string::npos);
    // The XMP packet's counterparts of the edited fields follow them, where the packet has them.
    const std::set<std::string> Allowed = {"IFD0:Make",
                                           "ExifIFD:DateTimeOriginal",
                                           "IPTC:Keywords",
                                           "Photoshop:IPTCDigest",
                                           "File:CurrentIPTCDigest",
                                           "XMP-tiff:Make",
                                           "XMP-exif:DateTimeOriginal",
                                           "XMP-photoshop:DateCreated",
                                           "XMP-dc:Subject",
                                           "IFD1:ThumbnailOffset"};
    const auto After = qmtest::ExiftoolStoredTags(File);
    for (const std::string& Tag : qmtest::DumpDifferences(Before, After)) {
        EXPECT_TRUE(Allowed.count(Tag)) << Tag;
        if (Tag == "XMP-tiff:Make") {
            EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-tiff:Make"), Make);
        } else if (Tag == "XMP-exif:DateTimeOriginal") {
            EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-exif:DateTimeOriginal"), Date + Zone);
        } else if (Tag == "XMP-dc:Subject") {
            EXPECT_NE(qmtest::ExiftoolValues(File, "-sep '; ' -XMP-dc:Subject").find("Quill\"mark"), std::string::npos);
        }
    }
    const std::vector<uint8_t> Saved = qmtest::ReadFileBytes(File);
    EXPECT_EQ(ScanData(Saved), ScanData(Original));
    const std::vector<uint8_t> XmpAfter = qmtest::ExiftoolBinary(File, "XMP");
    EXPECT_EQ(XmpAfter.empty(), XmpBefore.empty());
    if (!XmpAfter.empty()) {
        EXPECT_TRUE(WellFormedXml(XmpAfter));
    }
    EXPECT_EQ(qmtest::ExiftoolBinary(File, "MakerNotes"), MakerNoteBefore);

    // The window's cells still hold the edits: a second save finds nothing to write.
    const TSaveResult Again = SaveChanges(IO, File, File, Exif, Iptc);
    EXPECT_EQ(Again.Status, TSaveStatus::Unchanged) << Again.Message;
    EXPECT_EQ(qmtest::ReadFileBytes(File), Saved);
    // And so does a fresh selection that saves its unchanged tabs.
    Show(File);
    EXPECT_EQ(SaveChanges(IO, File, File, Exif, Iptc).Status, TSaveStatus::Unchanged);
    EXPECT_EQ(qmtest::ReadFileBytes(File), Saved);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SaveCameraJpeg,
                         ::testing::Values("jpeg/camera/Canon_DIGITAL_IXUS_400.jpg", "jpeg/camera/Canon_40D.jpg",
                                           "jpeg/camera/Nikon_D70.jpg", "jpeg/xmp/BlueSquare.jpg"));

// The segments of a JPEG ahead of its first scan, each with its marker and length.
std::vector<std::vector<uint8_t>> HeaderSegments(const std::vector<uint8_t>& J) {
    std::vector<std::vector<uint8_t>> Out;
    size_t Pos = 2;
    while (Pos + 4 <= J.size() && J[Pos] == 0xFF && J[Pos + 1] != 0xDA) {
        const size_t End = Pos + 2 + (size_t(J[Pos + 2]) << 8 | J[Pos + 3]);
        Out.emplace_back(J.begin() + long(Pos), J.begin() + long(std::min(End, J.size())));
        Pos = End;
    }
    return Out;
}

// A file with another APP13 segment ("Adobe_CM") before its Photoshop segment: the IPTC datasets
// are read from the Photoshop segment, so that an edit of one row keeps the others.
TEST_F(SaveFile, IptcBehindAnotherApp13SegmentIsReadAndKept) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(Fixture, "jpeg/camera/Canon_40D.jpg");
    const std::string File = Dir.File("app13.jpg");
    qmtest::CopyWritable(Fixture, File);
    ASSERT_EQ(qmtest::ExiftoolWrite(File, "-IPTC:Keywords=one -IPTC:Keywords=two -IPTC:City=Lyon"), 0);
    const std::vector<uint8_t> Written = qmtest::ReadFileBytes(File);
    std::vector<std::vector<uint8_t>> Segments = HeaderSegments(Written);
    const auto Photoshop = std::find_if(Segments.begin(), Segments.end(), [](const auto& S) { return S[1] == 0xED; });
    ASSERT_NE(Photoshop, Segments.end());
    const std::string Other("Adobe_CM\0\0\0\0\0", 13);
    std::vector<uint8_t> Segment = {0xFF, 0xED, 0, uint8_t(2 + Other.size())};
    Segment.insert(Segment.end(), Other.begin(), Other.end());
    Segments.insert(Photoshop, Segment);
    std::vector<uint8_t> WithOther(Written.begin(), Written.begin() + 2);
    for (const auto& S : Segments) WithOther.insert(WithOther.end(), S.begin(), S.end());
    const std::vector<uint8_t> Scan = ScanData(Written);
    WithOther.insert(WithOther.end(), Scan.begin(), Scan.end());
    qmtest::WriteFileBytes(File, WithOther);
    ASSERT_EQ(qmtest::ExiftoolValues(File, "-sep '; ' -IPTC:Keywords"), "one; two");

    Show(File);
    EXPECT_EQ(Iptc[IptcRow(25)].Value, "one; two");
    Iptc[IptcRow(90)].Value = "Paris";
    const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
    ASSERT_EQ(R.Status, TSaveStatus::Saved) << R.Message;
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-sep '; ' -IPTC:Keywords -IPTC:City"), "one; two\nParis");
    EXPECT_EQ(ScanData(qmtest::ReadFileBytes(File)), Scan);
}

TEST_F(SaveFile, IptcDatasetsOutsideTheTableStayInOrder) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(Fixture, "jpeg/camera/Canon_40D.jpg");
    const std::string File = Dir.File("iptc.jpg");
    qmtest::CopyWritable(Fixture, File);
    ASSERT_EQ(qmtest::ExiftoolWrite(File,
                                    "-IPTC:CodedCharacterSet=UTF8 "
                                    "-IPTC:Keywords=a -IPTC:Keywords=b -IPTC:SubjectReference=ref1 "
                                    "-IPTC:City=Paris -IPTC:ContentLocationName=Here"),
              0);
    // exiftool lists the datasets in the file's order.
    auto Names = [](const std::string& Path) {
        std::vector<std::string> Out;
        for (const auto& [Key, Value] : qmtest::ExiftoolDump(Path, "-IPTC:all")) Out.push_back(Key);
        return Out;
    };
    const std::vector<std::string> Listing = Names(File);
    Show(File);
    Iptc[IptcRow(25)].Value = "b; c; d";
    ASSERT_EQ(SaveChanges(IO, File, File, Exif, Iptc).Status, TSaveStatus::Saved);
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-sep '; ' -IPTC:Keywords"), "b; c; d");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:CodedCharacterSet"), "UTF8");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:SubjectReference"), "ref1");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:ContentLocationName"), "Here");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:City"), "Paris");
    EXPECT_EQ(Names(File), Listing);

    // A city cell with a ';' stays one dataset: the city may not repeat.
    Show(File);
    Iptc[IptcRow(90)].Value = "Lyon; Nice";
    ASSERT_EQ(SaveChanges(IO, File, File, Exif, Iptc).Status, TSaveStatus::Saved);
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-a -IPTC:City"), "Lyon; Nice");
}

TEST_F(SaveFile, FileWithoutExifSavesItsIptc) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(Fixture, "jpeg/camera/Canon_40D.jpg");
    const std::string File = Dir.File("noexif.jpg");
    qmtest::CopyWritable(Fixture, File);
    ASSERT_EQ(qmtest::ExiftoolWrite(File, "-EXIF:all="), 0);
    Show(File);
    ASSERT_FALSE(IO.Params().EXIF_HasEXIF);
    EXPECT_TRUE(Exif.empty());
    Iptc[IptcRow(5)].Value = "Title";
    const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
    ASSERT_EQ(R.Status, TSaveStatus::Saved) << R.Message;
    EXPECT_FALSE(R.ExifWritten);
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:ObjectName"), "Title");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-EXIF:all"), "");
}

TEST_F(SaveFile, SelectionOfAnotherFileIsRefused) {
    REQUIRE_FIXTURE(Fixture, "jpeg/camera/Canon_40D.jpg");
    const std::string Shown = Dir.File("shown.jpg"), Other = Dir.File("other.jpg");
    qmtest::CopyWritable(Fixture, Shown);
    qmtest::CopyWritable(Fixture, Other);
    Show(Shown);
    SetCell(Exif, "EXIF_Make", "Someone else");
    const std::vector<uint8_t> Before = qmtest::ReadFileBytes(Other);
    for (const std::string& Target : {Other, std::string()}) {
        const TSaveResult R = SaveChanges(IO, Target, Shown, Exif, Iptc);
        EXPECT_EQ(R.Status, TSaveStatus::Refused);
        EXPECT_EQ(R.Message, SSaveOtherFile);
    }
    EXPECT_EQ(qmtest::ReadFileBytes(Other), Before);
    EXPECT_EQ(IO.Params().FileName, Shown);  // not read either
    // The same file written another way is the shown one.
    EXPECT_EQ(SaveChanges(IO, Dir.Path() + "/./shown.jpg", Shown, Exif, Iptc).Status, TSaveStatus::Saved);
}

TEST_F(SaveFile, FailuresAreReportedAndLeaveTheFile) {
    REQUIRE_FIXTURE(Fixture, "jpeg/camera/Canon_40D.jpg");
    const std::string File = Dir.File("locked.jpg");
    qmtest::CopyWritable(Fixture, File);
    Show(File);
    SetCell(Exif, "EXIF_Make", "Nobody");
    const std::vector<uint8_t> Before = qmtest::ReadFileBytes(File);

    ASSERT_EQ(::chmod(File.c_str(), 0444), 0);
    TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
    EXPECT_EQ(R.Status, TSaveStatus::Failed);
    EXPECT_NE(R.Message.find("could not be written"), std::string::npos) << R.Message;
    EXPECT_EQ(qmtest::ReadFileBytes(File), Before);
    ASSERT_EQ(::chmod(File.c_str(), 0644), 0);

    // A conversion error writes nothing either.
    SetCell(Exif, "EXIF_FocalLength", "long");
    R = SaveChanges(IO, File, File, Exif, Iptc);
    EXPECT_EQ(R.Status, TSaveStatus::Failed);
    EXPECT_EQ(R.Message,
              "EXIF_FocalLength cannot be saved: 'long' is not a valid floating point value. Nothing was saved.");
    EXPECT_EQ(qmtest::ReadFileBytes(File), Before);

    // An EXIF block that outgrows its segment.
    SetCell(Exif, "EXIF_FocalLength", CellOf(Cells(BuildExifInfo(IO.Params())), "EXIF_FocalLength"));
    SetCell(Exif, "EXIF_ImageDescription", std::string(70000, 'x'));
    R = SaveChanges(IO, File, File, Exif, Iptc);
    EXPECT_EQ(R.Status, TSaveStatus::Failed);
    // The message says why: the library's reason, not a guess.
    EXPECT_THAT(R.Message, testing::StartsWith("The EXIF data could not be written into \"" + File +
                                               "\": the EXIF block would be "));
    EXPECT_THAT(R.Message, testing::EndsWith(" bytes, more than a JPEG segment holds. The file was not changed."));
    EXPECT_EQ(qmtest::ReadFileBytes(File), Before);

    // A file that is gone.
    std::filesystem::remove(File);
    R = SaveChanges(IO, File, File, Exif, Iptc);
    EXPECT_EQ(R.Status, TSaveStatus::Failed);
    EXPECT_EQ(R.Message, "The file \"" + File + "\" could not be read: Cannot open file \"" + File +
                             "\". No such file or directory. Nothing was saved.");
    EXPECT_FALSE(std::filesystem::exists(File));
}

TEST_F(SaveFile, UnreadableJpegIsReported) {
    REQUIRE_FIXTURE(Fixture, "jpeg/camera/Canon_40D.jpg");
    const std::string File = Dir.File("damaged.jpg");
    qmtest::CopyWritable(Fixture, File);
    Show(File);
    Iptc[IptcRow(5)].Value = "Title";
    // The header cut inside the frame segment: its length runs past the end of the file.
    std::vector<uint8_t> B = qmtest::ReadFileBytes(File);
    size_t Pos = 2;
    while (B[Pos + 1] != 0xC0) Pos += 2 + (size_t(B[Pos + 2]) << 8 | B[Pos + 3]);
    B.resize(Pos + 8);
    qmtest::WriteFileBytes(File, B);
    const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
    EXPECT_EQ(R.Status, TSaveStatus::Failed);
    EXPECT_EQ(R.Message, "The file \"" + File + "\" could not be read: Bogus marker length. Nothing was saved.");
    EXPECT_EQ(qmtest::ReadFileBytes(File), B);
}

// IPTC data larger than one JPEG segment are written over consecutive Photoshop segments, in the
// same replacement as the EXIF edit; the tools read them whole, and the tab shows them again.
TEST_F(SaveFile, IptcBlockLargerThanASegmentIsSplitOverSegments) {
    REQUIRE_FIXTURE(Fixture, "jpeg/camera/Canon_40D.jpg");
    const std::string File = Dir.File("large.jpg");
    qmtest::CopyWritable(Fixture, File);
    Show(File);
    SetCell(Exif, "EXIF_Make", "Would be written");
    Iptc[IptcRow(120)].Value = std::string(30000, 'c');
    Iptc[IptcRow(40)].Value = std::string(40000, 'i');
    const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
    ASSERT_EQ(R.Status, TSaveStatus::Saved) << R.Message;
    EXPECT_TRUE(R.ExifWritten);
    EXPECT_TRUE(R.IptcWritten);
    Show(File);
    EXPECT_EQ(Iptc[IptcRow(120)].Value, std::string(30000, 'c'));
    EXPECT_EQ(Iptc[IptcRow(40)].Value, std::string(40000, 'i'));

    REQUIRE_TOOL("exiftool");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-IFD0:Make"), "Would be written");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:Caption-Abstract"), std::string(30000, 'c'));
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:SpecialInstructions"), std::string(40000, 'i'));
    EXPECT_TRUE(qmtest::Contains(qmtest::ExiftoolVerbose(File, 1), "JPEG APP13 (65533 bytes)"));
}

// --- XMP counterparts ------------------------------------------------------------------------------

// An IPTC row of the tab, the exiftool names of its dataset and of its XMP counterpart, the
// values the fixture holds and the cell text the edit puts in.
struct TCounterpartRow {
    int DataSet;
    const char* Iptc;
    const char* Xmp;
    const char* Old;
    const char* Cell;
    const char* Expected;  // as `exiftool -n -sep '; '` reads the counterpart afterwards
};

const TCounterpartRow kCounterpartRows[] = {
    {5, "ObjectName", "XMP-dc:Title", "Old title", "New title", "New title"},
    {120, "Caption-Abstract", "XMP-dc:Description", "Old caption", "New caption; & <more>", "New caption; & <more>"},
    {40, "SpecialInstructions", "XMP-photoshop:Instructions", "Old", "Handle with care; no flash",
     "Handle with care; no flash"},
    {80, "By-line", "XMP-dc:Creator", "Ann", "Bob; Cy", "Bob; Cy"},
    {85, "By-lineTitle", "XMP-photoshop:AuthorsPosition", "Staff", "Editor", "Editor"},
    {90, "City", "XMP-photoshop:City", "Lyon", "Z\u00FCrich", "Z\u00FCrich"},
    {95, "Province-State", "XMP-photoshop:State", "Rhone", "ZH", "ZH"},
    {100, "Country-PrimaryLocationCode", "XMP-iptcCore:CountryCode", "FRA", "CHE", "CHE"},
    {101, "Country-PrimaryLocationName", "XMP-photoshop:Country", "France", "Switzerland", "Switzerland"},
    {103, "OriginalTransmissionReference", "XMP-photoshop:TransmissionReference", "T1", "T2", "T2"},
    {110, "Credit", "XMP-photoshop:Credit", "Agency", "Agency A; agency B", "Agency A; agency B"},
    {115, "Source", "XMP-photoshop:Source", "Src", "Archive", "Archive"},
    {122, "Writer-Editor", "XMP-photoshop:CaptionWriter", "W1", "W2", "W2"},
    {10, "Urgency", "XMP-photoshop:Urgency", "3", "7", "7"},
    {15, "Category", "XMP-photoshop:Category", "SPO", "POL", "POL"},
    {20, "SupplementalCategories", "XMP-photoshop:SupplementalCategories", "One", "One; Two", "One; Two"},
    {116, "CopyrightNotice", "XMP-dc:Rights", "(c) Ann", "(c) Bob; all rights reserved",
     "(c) Bob; all rights reserved"},
};

// A camera picture with an XMP packet, IPTC datasets and the Photoshop IPTC digest, each IPTC row
// of the table with its counterpart, keywords in both (one only in XMP), and a date created.
void MakeMwgFixture(const std::string& File) {
    std::string Args =
        "-IPTCDigest=new -XMP-dc:Subject=alpha -XMP-dc:Subject=beta -XMP-dc:Subject=xmp-only "
        "-IPTC:Keywords=alpha -IPTC:Keywords=beta -IPTC:DateCreated=2020:01:02 "
        "-IPTC:TimeCreated=10:11:12+01:00 -XMP-photoshop:DateCreated=2020:01:02T10:11:12+01:00 "
        "-XMP-tiff:Software=Firmware -XMP-xmp:ModifyDate=2019:01:01T00:00:00 ";
    for (const TCounterpartRow& R : kCounterpartRows)
        Args += qmtest::Quoted(std::string("-IPTC:") + R.Iptc + "=" + R.Old) + " " +
                qmtest::Quoted(std::string("-") + R.Xmp + "=" + R.Old) + " ";
    ASSERT_EQ(qmtest::ExiftoolWrite(File, Args), 0);
}

TEST_F(SaveFile, IptcAndExifEditsReachTheirXmpCounterparts) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("python3");
    REQUIRE_FIXTURE(Fixture, "jpeg/camera/Canon_40D.jpg");
    const std::string File = Dir.File("mwg.jpg");
    qmtest::CopyWritable(Fixture, File);
    MakeMwgFixture(File);
    const auto Before = qmtest::ExiftoolStoredTags(File);
    const std::vector<uint8_t> XmpBefore = qmtest::ExiftoolBinary(File, "XMP");
    ASSERT_FALSE(XmpBefore.empty());
    const std::string ValidationBefore = qmtest::ExiftoolValues(File, "-validate -warning -a");

    Show(File);
    for (const TCounterpartRow& R : kCounterpartRows) Iptc[IptcRow(R.DataSet)].Value = R.Cell;
    Iptc[IptcRow(25)].Value = "beta; gamma";
    Iptc[IptcRow(55)].Value = "20210304";
    Iptc[IptcRow(60)].Value = "050607+0200";
    SetCell(Exif, "EXIF_Software", "Quillmark");
    SetCell(Exif, "EXIF_DateTime", "2022:05:06 07:08:09");
    const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
    ASSERT_EQ(R.Status, TSaveStatus::Saved) << R.Message;

    // A reader that follows the Metadata Working Group sees the new caption and keywords; the
    // keyword only the packet had stays.
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-use MWG -MWG:Description"), "New caption; & <more>");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-use MWG -sep '; ' -MWG:Keywords"), "beta; xmp-only; gamma");
    for (const TCounterpartRow& Row : kCounterpartRows) {
        SCOPED_TRACE(Row.Xmp);
        EXPECT_EQ(qmtest::ExiftoolValues(File, std::string("-n -sep '; ' -") + Row.Xmp), Row.Expected);
        // One dataset for a text with ';' where the dataset may not repeat, one each for a list.
        EXPECT_EQ(qmtest::ExiftoolValues(File, std::string("-a -n -sep '; ' -IPTC:") + Row.Iptc), Row.Expected);
    }
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-photoshop:DateCreated"), "2021:03:04 05:06:07+02:00");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-tiff:Software"), "Quillmark");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-xmp:ModifyDate"), "2022:05:06 07:08:09");

    // Only the edited tags, their counterparts and the digest differ; the packet kept its size
    // (its padding took up the longer values) and is well-formed.
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:City"), "Z\u00FCrich");
    std::set<std::string> Allowed = {"IPTC:Keywords",
                                     "XMP-dc:Subject",
                                     "IPTC:DateCreated",
                                     "IPTC:TimeCreated",
                                     "XMP-photoshop:DateCreated",
                                     "IFD0:Software",
                                     "IFD0:ModifyDate",
                                     "XMP-tiff:Software",
                                     "XMP-xmp:ModifyDate",
                                     "Photoshop:IPTCDigest",
                                     "File:CurrentIPTCDigest",
                                     "IFD1:ThumbnailOffset"};
    Allowed.insert("IPTC:CodedCharacterSet");  // the city beyond ASCII declares UTF-8
    for (const TCounterpartRow& Row : kCounterpartRows) {
        Allowed.insert(std::string("IPTC:") + Row.Iptc);
        Allowed.insert(Row.Xmp);
    }
    const auto After = qmtest::ExiftoolStoredTags(File);
    for (const std::string& Tag : qmtest::DumpDifferences(Before, After)) EXPECT_TRUE(Allowed.count(Tag)) << Tag;
    const std::vector<uint8_t> XmpAfter = qmtest::ExiftoolBinary(File, "XMP");
    EXPECT_EQ(XmpAfter.size(), XmpBefore.size());
    EXPECT_TRUE(WellFormedXml(XmpAfter));
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-validate -warning -a"), ValidationBefore);

    // Saved again: nothing to write; a second caption edit changes the caption and its counterpart.
    const std::vector<uint8_t> Saved = qmtest::ReadFileBytes(File);
    EXPECT_EQ(SaveChanges(IO, File, File, Exif, Iptc).Status, TSaveStatus::Unchanged);
    EXPECT_EQ(qmtest::ReadFileBytes(File), Saved);
    // Nor does a fresh selection: each row reads as it was written.
    Show(File);
    EXPECT_EQ(SaveChanges(IO, File, File, Exif, Iptc).Status, TSaveStatus::Unchanged);
    EXPECT_EQ(qmtest::ReadFileBytes(File), Saved);
    Iptc[IptcRow(120)].Value = "Third";
    ASSERT_EQ(SaveChanges(IO, File, File, Exif, Iptc).Status, TSaveStatus::Saved);
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-use MWG -MWG:Description"), "Third");
    const std::set<std::string> Second = qmtest::DumpDifferences(After, qmtest::ExiftoolStoredTags(File));
    EXPECT_EQ(Second, (std::set<std::string>{"IPTC:Caption-Abstract", "XMP-dc:Description", "Photoshop:IPTCDigest",
                                             "File:CurrentIPTCDigest"}));
    EXPECT_EQ(qmtest::ExiftoolBinary(File, "XMP").size(), XmpBefore.size());

    // The by-lines put in another order: the ordered creator list of the packet follows, so that a
    // reader that prefers the packet names the same first author.
    Show(File);
    Iptc[IptcRow(80)].Value = "Cy; Bob";
    ASSERT_EQ(SaveChanges(IO, File, File, Exif, Iptc).Status, TSaveStatus::Saved);
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-sep '; ' -IPTC:By-line"), "Cy; Bob");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-sep '; ' -XMP-dc:Creator"), "Cy; Bob");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-use MWG -sep '; ' -MWG:Creator"), "Cy; Bob");
}

// The EXIF dates have no time zone, their XMP counterparts may: an edit of the date and time keeps
// the zone each counterpart had, so that only the date and time change.
TEST_F(SaveFile, DateEditsKeepTheZonesOfTheirXmpCounterparts) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(Fixture, "jpeg/camera/Canon_40D.jpg");
    const std::string File = Dir.File("zones.jpg");
    qmtest::CopyWritable(Fixture, File);
    ASSERT_EQ(qmtest::ExiftoolWrite(File,
                                    "'-XMP-exif:DateTimeOriginal=2008:05:30 15:56:01+02:00' "
                                    "'-XMP-photoshop:DateCreated=2008:05:30 15:56:01+02:00' "
                                    "'-XMP-xmp:CreateDate=2008:05:30 13:56:01Z' "
                                    "'-XMP-exif:DateTimeDigitized=2008:05:30 09:56:01-04:00' "
                                    "'-XMP-xmp:ModifyDate=2008:05:30 15:56:01'"),
              0);
    const auto Before = qmtest::ExiftoolStoredTags(File);
    const std::string ValidationBefore = qmtest::ExiftoolValues(File, "-validate -warning -a");

    Show(File);
    SetCell(Exif, "EXIF_DateTimeOriginal", "2021:03:04 05:06:07");
    SetCell(Exif, "EXIF_DateTimeDigitized", "2021:03:04 05:06:08");
    SetCell(Exif, "EXIF_DateTime", "2021:03:04 05:06:09");
    ASSERT_EQ(SaveChanges(IO, File, File, Exif, Iptc).Status, TSaveStatus::Saved);

    EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-exif:DateTimeOriginal"), "2021:03:04 05:06:07+02:00");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-photoshop:DateCreated"), "2021:03:04 05:06:07+02:00");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-xmp:CreateDate"), "2021:03:04 05:06:08Z");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-exif:DateTimeDigitized"), "2021:03:04 05:06:08-04:00");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-xmp:ModifyDate"), "2021:03:04 05:06:09");
    std::set<std::string> Changed = qmtest::DumpDifferences(Before, qmtest::ExiftoolStoredTags(File));
    Changed.erase("IFD1:ThumbnailOffset");  // the EXIF block is packed afresh
    EXPECT_EQ(Changed,
              (std::set<std::string>{"IFD0:ModifyDate", "ExifIFD:DateTimeOriginal", "ExifIFD:CreateDate",
                                     "XMP-exif:DateTimeOriginal", "XMP-photoshop:DateCreated", "XMP-xmp:CreateDate",
                                     "XMP-exif:DateTimeDigitized", "XMP-xmp:ModifyDate"}));
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-validate -warning -a"), ValidationBefore);

    // Shown and saved again: nothing to write.
    const std::vector<uint8_t> Saved = qmtest::ReadFileBytes(File);
    Show(File);
    EXPECT_EQ(SaveChanges(IO, File, File, Exif, Iptc).Status, TSaveStatus::Unchanged);
    EXPECT_EQ(qmtest::ReadFileBytes(File), Saved);
}

// A TIFF page whose IPTC datasets stand only in its Photoshop resources (tag 34377, beside a
// resource of another kind and the IPTC digest), in either byte order: the tab shows them, and an
// edit of one row writes the IPTC tag with every dataset and keeps the resources in step (the
// IPTC resource replaced, the digest refreshed, the other resource as it was).
TEST_F(SaveFile, TiffIptcInThePhotoshopResourcesIsReadAndKeptInStep) {
    REQUIRE_TOOL("exiftool");
    std::vector<uint8_t> Datasets;
    auto Dataset = [&](uint8_t DataSet, const std::string& Value) {
        Datasets.insert(Datasets.end(), {0x1C, 2, DataSet, 0, uint8_t(Value.size())});
        Datasets.insert(Datasets.end(), Value.begin(), Value.end());
    };
    Dataset(0, std::string("\0\4", 2));
    Dataset(25, "one");
    Dataset(25, "two");
    Dataset(90, "Lyon");
    const std::vector<uint8_t> Other = {0, 72, 0, 0, 0, 1, 0, 1, 0, 72, 0, 0, 0, 1, 0, 1};
    const velbrin::TVLMD5Digest OldDigest = velbrin::VLMD5(Datasets.data(), Datasets.size());
    std::vector<uint8_t> Resources = PhotoshopResource(0x03ED, Other);
    for (const auto& R :
         {PhotoshopResource(0x0404, Datasets), PhotoshopResource(0x0425, {OldDigest.begin(), OldDigest.end()})})
        Resources.insert(Resources.end(), R.begin(), R.end());

    for (const bool Intel : {true, false}) {
        SCOPED_TRACE(Intel ? "II" : "MM");
        const std::string File = Dir.File(Intel ? "ii.tif" : "mm.tif");
        WriteTiffWithResources(File, Resources, Intel);
        ASSERT_EQ(qmtest::ExiftoolValues(File, "-sep '; ' -IPTC:Keywords"), "one; two");
        const std::string Before = qmtest::ExiftoolValues(File, "-Photoshop:IPTCDigest");
        ASSERT_EQ(Before.size(), 32u);

        Show(File);
        EXPECT_EQ(Iptc[IptcRow(25)].Value, "one; two");
        Iptc[IptcRow(90)].Value = "Paris";
        const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
        ASSERT_EQ(R.Status, TSaveStatus::Saved) << R.Message;
        // Both copies, the IPTC tag's and the resources', hold every dataset with the edit.
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-a -sep '; ' -IPTC:Keywords -IPTC:City"),
                  "one; two\none; two\nParis\nParis");
        // The resources: the other one as it was, the digest that of the IPTC data now.
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-Photoshop:XResolution"), "72");
        const std::string Digest = qmtest::ExiftoolValues(File, "-Photoshop:IPTCDigest");
        EXPECT_EQ(Digest, qmtest::ExiftoolValues(File, "-File:CurrentIPTCDigest"));
        EXPECT_NE(Digest, Before);
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-a -warning"), "");
        Show(File);
        EXPECT_EQ(Iptc[IptcRow(90)].Value, "Paris");
    }
}

// Photoshop resources without an IPTC resource but with an IPTC digest (a TIFF page's tag 34377
// beside its IPTC tag, a JPEG's APP13 segment): an IPTC save leaves no stale digest behind, it is
// that of the IPTC data written; the other resource stays.
TEST_F(SaveFile, IptcDigestWithoutAnIptcResourceFollowsTheSave) {
    REQUIRE_TOOL("exiftool");
    const std::string Stale = "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a";
    for (const bool Tiff : {true, false}) {
        SCOPED_TRACE(Tiff ? "TIFF" : "JPEG");
        const std::string File = Dir.File(Tiff ? "digest.tif" : "digest.jpg");
        if (Tiff) {
            std::vector<uint8_t> Resources =
                PhotoshopResource(0x03ED, {0, 72, 0, 0, 0, 1, 0, 1, 0, 72, 0, 0, 0, 1, 0, 1});
            const std::vector<uint8_t> Digest = PhotoshopResource(0x0425, std::vector<uint8_t>(16, 0x5A));
            Resources.insert(Resources.end(), Digest.begin(), Digest.end());
            WriteTiffWithResources(File, Resources);
        } else {
            REQUIRE_FIXTURE(Camera, "jpeg/camera/Canon_40D.jpg");
            qmtest::CopyWritable(Camera, File);
            ASSERT_EQ(qmtest::ExiftoolWrite(File, "-IPTCDigest=" + Stale), 0);
        }
        ASSERT_EQ(qmtest::ExiftoolValues(File, "-Photoshop:IPTCDigest"), Stale);
        ASSERT_EQ(qmtest::ExiftoolValues(File, "-IPTC:all"), "");
        Show(File);
        Iptc[IptcRow(120)].Value = "A caption";
        const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
        ASSERT_EQ(R.Status, TSaveStatus::Saved) << R.Message;
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:Caption-Abstract"), "A caption");
        const std::string Digest = qmtest::ExiftoolValues(File, "-Photoshop:IPTCDigest");
        EXPECT_EQ(Digest, qmtest::ExiftoolValues(File, "-File:CurrentIPTCDigest"));
        EXPECT_NE(Digest, Stale);
        if (Tiff) {
            EXPECT_EQ(qmtest::ExiftoolValues(File, "-Photoshop:XResolution"), "72");
        }
    }
}

// A TIFF page whose Photoshop resources hold its IPTC datasets and end in a damaged resource (its
// size runs past the tag's data): the datasets the tab shows from them can be removed, and stay
// removed when the file is read again; the damaged bytes are kept as they are.
TEST_F(SaveFile, TiffIptcRemovedFromResourcesWithADamagedEndStaysRemoved) {
    const std::vector<uint8_t> Datasets = {0x1C, 2, 25, 0, 3, 'o', 'n', 'e', 0x1C, 2, 90, 0, 4, 'L', 'y', 'o', 'n'};
    std::vector<uint8_t> Resources = PhotoshopResource(0x0404, Datasets);
    const std::vector<uint8_t> Damaged = {'8', 'B', 'I', 'M', 0x04, 0x0C, 0, 0, 0, 0, 1, 0, 1, 2, 3, 4};
    Resources.insert(Resources.end(), Damaged.begin(), Damaged.end());
    const std::string File = Dir.File("damaged.tif");
    WriteTiffWithResources(File, Resources);

    Show(File);
    ASSERT_EQ(Iptc[IptcRow(25)].Value, "one");
    ASSERT_EQ(Iptc[IptcRow(90)].Value, "Lyon");
    Iptc[IptcRow(25)].Value = "";
    Iptc[IptcRow(90)].Value = "";
    const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
    ASSERT_EQ(R.Status, TSaveStatus::Saved) << R.Message;
    Show(File);
    EXPECT_EQ(Iptc[IptcRow(25)].Value, "") << "the keyword came back";
    EXPECT_EQ(Iptc[IptcRow(90)].Value, "") << "the city came back";
    const std::vector<uint8_t> Saved = qmtest::ReadFileBytes(File);
    EXPECT_NE(std::search(Saved.begin(), Saved.end(), Damaged.begin(), Damaged.end()), Saved.end())
        << "the damaged resource is kept";
}

// A TIFF page whose Photoshop resources hold a record of another kind than "8BIM" before the IPTC
// resource: the tab shows the datasets, and an edit of one row keeps the others.
TEST_F(SaveFile, TiffIptcBehindAResourceOfAnotherKindIsReadAndKept) {
    const std::vector<uint8_t> Datasets = {0x1C, 2, 25, 0, 3, 'o', 'n', 'e', 0x1C, 2, 90, 0, 4, 'L', 'y', 'o', 'n'};
    std::vector<uint8_t> Resources = {'M', 'e', 'S', 'a', 0x04, 0x0C, 0, 0, 0, 0, 0, 2, 7, 7};
    const std::vector<uint8_t> Iptc8BIM = PhotoshopResource(0x0404, Datasets);
    Resources.insert(Resources.end(), Iptc8BIM.begin(), Iptc8BIM.end());
    const std::string File = Dir.File("other-kind.tif");
    WriteTiffWithResources(File, Resources);

    Show(File);
    EXPECT_EQ(Iptc[IptcRow(25)].Value, "one");
    Iptc[IptcRow(90)].Value = "Paris";
    const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
    ASSERT_EQ(R.Status, TSaveStatus::Saved) << R.Message;
    Show(File);
    EXPECT_EQ(Iptc[IptcRow(25)].Value, "one") << "the keyword the tab did not show is lost";
    EXPECT_EQ(Iptc[IptcRow(90)].Value, "Paris");
}

// A city beyond ASCII is saved as UTF-8 declared by the IPTC character set, which exiftool
// follows and the tab reads back; an ASCII edit declares nothing, and a declaration is kept once.
TEST_F(SaveFile, CityBeyondASCIIReadsBackAsWritten) {
    REQUIRE_TOOL("exiftool");
    for (const char* Fixture : {"jpeg/camera/Canon_40D.jpg", "tiff/Arbitro.tiff"}) {
        SCOPED_TRACE(Fixture);
        const std::string Source = qmtest::FixturePath(Fixture);
        if (Source.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
        const std::string File = Dir.File(std::filesystem::path(Fixture).filename().string());
        qmtest::CopyWritable(Source, File);
        Show(File);
        Iptc[IptcRow(90)].Value = "Paris";
        ASSERT_EQ(SaveChanges(IO, File, File, Exif, Iptc).Status, TSaveStatus::Saved);
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:City"), "Paris");
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-a -IPTC:CodedCharacterSet"), "");
        const std::string Problems = qmtest::ExiftoolValues(File, "-a -warning -error");

        Show(File);
        Iptc[IptcRow(90)].Value = "Z\u00FCrich";
        ASSERT_EQ(SaveChanges(IO, File, File, Exif, Iptc).Status, TSaveStatus::Saved);
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:City"), "Z\u00FCrich");
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-a -IPTC:CodedCharacterSet"), "UTF8");
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-a -warning -error"), Problems);
        Show(File);
        EXPECT_EQ(Iptc[IptcRow(90)].Value, "Z\u00FCrich");

        Iptc[IptcRow(90)].Value = "Lyon";
        ASSERT_EQ(SaveChanges(IO, File, File, Exif, Iptc).Status, TSaveStatus::Saved);
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:City"), "Lyon");
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-a -IPTC:CodedCharacterSet"), "UTF8");
    }
}

TEST_F(SaveFile, AFileWithoutXmpGetsNone) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(Fixture, "jpeg/camera/Canon_40D.jpg");
    const std::string File = Dir.File("noxmp.jpg");
    qmtest::CopyWritable(Fixture, File);
    ASSERT_EQ(qmtest::ExiftoolWrite(File, "-XMP:all= -IPTC:Keywords=alpha -IPTC:Caption-Abstract=Old -IPTCDigest=new"),
              0);
    ASSERT_TRUE(qmtest::ExiftoolBinary(File, "XMP").empty());
    Show(File);
    Iptc[IptcRow(120)].Value = "New caption";
    Iptc[IptcRow(25)].Value = "alpha; beta";
    ASSERT_EQ(SaveChanges(IO, File, File, Exif, Iptc).Status, TSaveStatus::Saved);
    EXPECT_TRUE(qmtest::ExiftoolBinary(File, "XMP").empty());
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-use MWG -MWG:Description"), "New caption");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-use MWG -sep '; ' -MWG:Keywords"), "alpha; beta");
}

TEST_F(SaveFile, ExtendedXmpKeepsItsExtension) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(Fixture, "jpeg/camera/Canon_40D.jpg");
    const std::string File = Dir.File("extended.jpg"), Label = Dir.File("label.txt");
    qmtest::CopyWritable(Fixture, File);
    const std::string Long(70000, 'x');  // too long for one segment: it goes to the extension
    qmtest::WriteFileBytes(Label, std::vector<uint8_t>(Long.begin(), Long.end()));
    ASSERT_EQ(qmtest::ExiftoolWrite(File, "-XMP-dc:Description=Old -IPTC:Caption-Abstract=Old -IPTCDigest=new " +
                                              qmtest::Quoted("-XMP-xmp:Label<=" + Label)),
              0);
    const std::string Guid = qmtest::ExiftoolValues(File, "-XMP-xmpNote:HasExtendedXMP");
    ASSERT_FALSE(Guid.empty());
    Show(File);
    Iptc[IptcRow(120)].Value = "New";
    ASSERT_EQ(SaveChanges(IO, File, File, Exif, Iptc).Status, TSaveStatus::Saved);
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-use MWG -MWG:Description"), "New");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-xmpNote:HasExtendedXMP"), Guid);
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-xmp:Label"), Long);
}

TEST_F(SaveFile, TiffXmpPacketGetsTheCounterparts) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("convert");
    const std::string File = Dir.File("xmp.tif");
    ASSERT_EQ(qmtest::RunCommand("convert -size 6x4 xc:gray -depth 8 -compress none " + File), 0);
    ASSERT_EQ(qmtest::ExiftoolWrite(File,
                                    "-IPTC:Caption-Abstract=Old -XMP-dc:Description=Old -IPTC:Keywords=a "
                                    "-XMP-dc:Subject=a -XMP-photoshop:Headline=Kept"),
              0);
    const auto Before = qmtest::ExiftoolStoredTags(File);
    Show(File);
    Iptc[IptcRow(120)].Value = "New";
    Iptc[IptcRow(25)].Value = "a; b";
    ASSERT_EQ(SaveChanges(IO, File, File, Exif, Iptc).Status, TSaveStatus::Saved);
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-dc:Description"), "New");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-sep '; ' -XMP-dc:Subject"), "a; b");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-photoshop:Headline"), "Kept");
    const std::set<std::string> Allowed = {"IPTC:Caption-Abstract", "IPTC:Keywords", "XMP-dc:Description",
                                           "XMP-dc:Subject", "File:CurrentIPTCDigest"};
    for (const std::string& Tag : qmtest::DumpDifferences(Before, qmtest::ExiftoolStoredTags(File))) {
        if (Tag.ends_with("Offset") || Tag.ends_with("Offsets")) continue;
        EXPECT_TRUE(Allowed.count(Tag)) << Tag;
    }
    EXPECT_TRUE(WellFormedXml(qmtest::ExiftoolBinary(File, "XMP")));
}

// --- TIFF ---------------------------------------------------------------------------------------------

TEST_F(SaveFile, TiffKeepsEveryPageAndItsPixels) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("tiffcp");
    REQUIRE_TOOL("tiffcmp");
    REQUIRE_FIXTURE(First, "tiff/Arbitro.tiff");
    REQUIRE_FIXTURE(Second, "tiff/BSG1.tiff");
    const std::string File = Dir.File("pages.tif"), Reference = Dir.File("reference.tif");
    ASSERT_EQ(qmtest::RunCommand("tiffcp '" + First + "' '" + Second + "' '" + File + "'"), 0);
    ASSERT_EQ(qmtest::ExiftoolWrite(File,
                                    "-IFD0:Make=Maker -IFD0:Model=Cam "
                                    "-ExifIFD:DateTimeOriginal='2004:05:17 14:22:01' -ExifIFD:FocalLength=35 "
                                    "-IPTC:Keywords=a -IPTC:Keywords=b -IPTC:CodedCharacterSet=UTF8"),
              0);
    ::chmod(File.c_str(), 0644);
    std::filesystem::copy_file(File, Reference);
    const auto Before = qmtest::ExiftoolStoredTags(File);

    Show(File);
    ASSERT_EQ(IO.Params().FileType, 1);
    ASSERT_FALSE(Exif.empty());
    SetCell(Exif, "EXIF_Make", "Maker Two");
    const std::string Date =
        ExifDateWithDay(CellOf(Exif, "EXIF_DateTimeOriginal"), plat::EncodeDateTime(2020, 1, 2, 0, 0, 0, 0));
    SetCell(Exif, "EXIF_DateTimeOriginal", Date);
    Iptc[IptcRow(25)].Value = "a; c";
    const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
    ASSERT_EQ(R.Status, TSaveStatus::Saved) << R.Message;

    EXPECT_EQ(qmtest::ExiftoolValues(File, "-IFD0:Make"), "Maker Two");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-ExifIFD:DateTimeOriginal"), "2020:01:02 14:22:01");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-sep '; ' -IPTC:Keywords"), "a; c");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:CodedCharacterSet"), "UTF8");
    // Offsets move with the rewritten structure; every other tag of every page reads as before.
    const std::set<std::string> Allowed = {"IFD0:Make", "ExifIFD:DateTimeOriginal", "IPTC:Keywords",
                                           "File:CurrentIPTCDigest"};
    for (const std::string& Tag : qmtest::DumpDifferences(Before, qmtest::ExiftoolStoredTags(File))) {
        if (Tag.size() > 6 && (Tag.ends_with("Offset") || Tag.ends_with("Offsets"))) continue;
        EXPECT_TRUE(Allowed.count(Tag)) << Tag;
    }
    std::string Out;
    EXPECT_EQ(qmtest::RunCommand("tiffcmp '" + Reference + "' '" + File + "'", &Out), 0) << Out;
    // tiffcmp compares the pages both files have; tiffinfo counts them.
    EXPECT_EQ(qmtest::TiffInfoPages(File), qmtest::TiffInfoPages(Reference));
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-IFD1:ImageWidth"), qmtest::ExiftoolValues(Reference, "-IFD1:ImageWidth"));

    const std::vector<uint8_t> Saved = qmtest::ReadFileBytes(File);
    EXPECT_EQ(SaveChanges(IO, File, File, Exif, Iptc).Status, TSaveStatus::Unchanged);
    Show(File);
    EXPECT_EQ(SaveChanges(IO, File, File, Exif, Iptc).Status, TSaveStatus::Unchanged);
    EXPECT_EQ(qmtest::ReadFileBytes(File), Saved);
}

TEST_F(SaveFile, TiffWithoutExifOrIptcGetsBoth) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("tiffcmp");
    REQUIRE_FIXTURE(Fixture, "tiff/Arbitro.tiff");
    const std::string File = Dir.File("plain.tif");
    qmtest::CopyWritable(Fixture, File);
    Show(File);
    EXPECT_TRUE(Exif.empty());
    Iptc[IptcRow(120)].Value = "A caption";
    const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
    ASSERT_EQ(R.Status, TSaveStatus::Saved) << R.Message;
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:Caption-Abstract"), "A caption");
    std::string Out;
    EXPECT_EQ(qmtest::RunCommand("tiffcmp '" + Fixture + "' '" + File + "'", &Out), 0) << Out;
    EXPECT_EQ(qmtest::ExiftoolBinary(File, "XMP"), qmtest::ExiftoolBinary(Fixture, "XMP"));
}

// Camera TIFFs with the maker notes of several makes, made from the camera JPEGs by exiftool
// (which writes the note's offsets as its make wants them): a note addresses its values from the
// TIFF header (Canon, Panasonic) or from inside itself (Fujifilm, Nikon type 3). After Save Changes
// of an EXIF field, twice, exiftool reads every maker-note tag as before, the maker-note window
// shows the same rows, and the pixels are those of the original.
class SaveCameraTiff : public SaveFile, public ::testing::WithParamInterface<const char*> {};

TEST_P(SaveCameraTiff, MakerNoteReadsAsBefore) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("identify");
    REQUIRE_FIXTURE(Jpeg, std::string("jpeg/camera/") + GetParam() + ".jpg");
    const std::string File = Dir.File("camera.tif");
    ASSERT_EQ(qmtest::RunCommand("convert " + qmtest::Quoted(Jpeg) + " -strip -compress none " + qmtest::Quoted(File)),
              0);
    ASSERT_EQ(qmtest::RunCommand("exiftool -q -overwrite_original -tagsfromfile " + qmtest::Quoted(Jpeg) +
                                 " -exif:all -makernotes " + qmtest::Quoted(File)),
              0);
    const std::string NotesCommand = "exiftool -MakerNotes:all -a -G1 " + qmtest::Quoted(File);
    std::string NotesBefore;
    ASSERT_EQ(qmtest::RunCommand(NotesCommand, &NotesBefore), 0);
    ASSERT_GT(std::count(NotesBefore.begin(), NotesBefore.end(), '\n'), 10) << "exiftool wrote no maker note";
    const std::optional<std::string> Pixels = qmtest::Identify(File, "%#");
    ASSERT_TRUE(Pixels.has_value());

    Show(File);
    const std::vector<TMakerNoteRow> RowsBefore = BuildMakerNoteRows(*IO.Params().EXIF_MakerNote);
    ASSERT_FALSE(RowsBefore.empty());
    auto Check = [&](const std::string& Key, const std::string& Value) {
        SCOPED_TRACE(Key);
        SetCell(Exif, Key, Value);
        const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
        ASSERT_EQ(R.Status, TSaveStatus::Saved) << R.Message;
        std::string NotesAfter;
        ASSERT_EQ(qmtest::RunCommand(NotesCommand, &NotesAfter), 0);
        EXPECT_EQ(NotesAfter, NotesBefore);
        Show(File);
        EXPECT_EQ(CellOf(Exif, Key), Value);
        const std::vector<TMakerNoteRow> Rows = BuildMakerNoteRows(*IO.Params().EXIF_MakerNote);
        ASSERT_EQ(Rows.size(), RowsBefore.size());
        for (size_t k = 0; k < Rows.size(); ++k) {
            EXPECT_EQ(Rows[k].Name, RowsBefore[k].Name);
            EXPECT_EQ(Rows[k].Value, RowsBefore[k].Value) << Rows[k].Name;
        }
        EXPECT_EQ(qmtest::Identify(File, "%#"), Pixels);
    };
    // An edit of the EXIF directory that holds the note, then one of the page's own directory.
    Check("EXIF_DateTimeOriginal", "2021:03:04 05:06:07");
    Check("EXIF_Copyright", "Quillmark, a longer copyright than before");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SaveCameraTiff,
                         ::testing::Values("Canon_DIGITAL_IXUS_400", "Canon_PowerShot_S40", "Panasonic_DMC-FZ30",
                                           "Fujifilm_FinePix_E500", "Nikon_COOLPIX_P6000_gps"));

// A number its field cannot hold is refused with the field and the reason, in a JPEG and in a
// TIFF, and the file stays byte for byte; so is a cell that is no number.
TEST_F(SaveFile, NumbersAFieldCannotHoldAreRefused) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("convert");
    REQUIRE_FIXTURE(Jpeg, "jpeg/camera/Canon_40D.jpg");
    const std::string Tiff = Dir.File("photo.tif"), Photo = Dir.File("photo.jpg");
    qmtest::CopyWritable(Jpeg, Photo);
    ASSERT_EQ(qmtest::RunCommand("convert " + qmtest::Quoted(Jpeg) + " -strip -compress none " + qmtest::Quoted(Tiff)),
              0);
    ASSERT_EQ(qmtest::RunCommand("exiftool -q -overwrite_original -tagsfromfile " + qmtest::Quoted(Jpeg) +
                                 " -exif:all " + qmtest::Quoted(Tiff)),
              0);
    const struct {
        const char* Key;
        const char* Text;
        const char* Message;
    } Cases[] = {
        {"EXIF_ApertureValue", "-2.5",
         "EXIF_ApertureValue cannot be saved: -2.5 is negative, and the field holds no negative number. Nothing was "
         "saved."},
        {"EXIF_FocalLength", "-7",
         "EXIF_FocalLength cannot be saved: -7 is negative, and the field holds no negative number. Nothing was "
         "saved."},
        {"EXIF_FocalLength", "1e30",
         "EXIF_FocalLength cannot be saved: 1e30 is above 4294967295, the most the field holds. Nothing was saved."},
        {"EXIF_FocalPlaneXResolution", "4294967296",
         "EXIF_FocalPlaneXResolution cannot be saved: 4294967296 is above 4294967295, the most the field holds. "
         "Nothing was saved."},
        {"EXIF_FocalPlaneYResolution", "4294967295.5",
         "EXIF_FocalPlaneYResolution cannot be saved: 4294967295.5 is above 4294967295, the most the field holds. "
         "Nothing was saved."},
        {"EXIF_FocalPlaneResolutionUnit", "70000 - inch",
         "EXIF_FocalPlaneResolutionUnit cannot be saved: 70000 is above 65535, the most the field holds. Nothing was "
         "saved."},
        {"EXIF_FocalPlaneResolutionUnit", "-2",
         "EXIF_FocalPlaneResolutionUnit cannot be saved: -2 is negative, and the field holds no negative number. "
         "Nothing was saved."},
        {"EXIF_MaxApertureValue", "wide",
         "EXIF_MaxApertureValue cannot be saved: 'wide' is not a valid floating point value. Nothing was saved."},
    };
    for (const std::string& File : {Photo, Tiff}) {
        for (const auto& C : Cases) {
            SCOPED_TRACE(File + ": " + C.Key + " = " + C.Text);
            const std::vector<uint8_t> Before = qmtest::ReadFileBytes(File);
            Show(File);
            SetCell(Exif, "EXIF_Copyright", "Edited too");
            SetCell(Exif, C.Key, C.Text);
            const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
            EXPECT_EQ(R.Status, TSaveStatus::Failed);
            EXPECT_EQ(R.Message, C.Message);
            EXPECT_EQ(qmtest::ReadFileBytes(File), Before);
        }
    }
}

// Numbers typed into the fraction cells and saved into a JPEG and a TIFF: each is stored as the
// fraction of 32-bit terms nearest to it, which reads back (here and in exiftool) within a part in
// a billion, or it is refused with a message naming the field and the file stays byte for byte.
TEST_F(SaveFile, NumberCellsAreStoredCloseEnoughOrRefusedNamingTheField) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("convert");
    REQUIRE_FIXTURE(Jpeg, "jpeg/camera/Canon_40D.jpg");
    const std::string Tiff = Dir.File("photo.tif"), Photo = Dir.File("photo.jpg");
    ASSERT_EQ(qmtest::RunCommand("convert " + qmtest::Quoted(Jpeg) + " -strip -compress none " + qmtest::Quoted(Tiff)),
              0);
    ASSERT_EQ(qmtest::RunCommand("exiftool -q -overwrite_original -tagsfromfile " + qmtest::Quoted(Jpeg) +
                                 " -exif:all " + qmtest::Quoted(Tiff)),
              0);
    using Field = double TIOParamsVals::*;
    const struct {
        const char* Key;
        Field Value;
        const char* Text;
        const char* Why;  // nullptr: stored
    } Cases[] = {
        {"EXIF_FocalLength", &TIOParamsVals::EXIF_FocalLength, "3e-10", nullptr},  // 1/3333333333
        {"EXIF_FocalLength", &TIOParamsVals::EXIF_FocalLength, "4.9e-7", nullptr},
        {"EXIF_FocalLength", &TIOParamsVals::EXIF_FocalLength, "2.1234567891", nullptr},
        {"EXIF_FocalPlaneXResolution", &TIOParamsVals::EXIF_FocalPlaneXResolution, "0.1234567891234", nullptr},
        {"EXIF_FocalPlaneYResolution", &TIOParamsVals::EXIF_FocalPlaneYResolution, "3456.7890123", nullptr},
        {"EXIF_ApertureValue", &TIOParamsVals::EXIF_ApertureValue, "0.333333333333", nullptr},
        {"EXIF_MaxApertureValue", &TIOParamsVals::EXIF_MaxApertureValue, "4.0000001", nullptr},
        // Within a part in a billion of a fraction the terms hold: stored as 1/1 and 100000/1.
        {"EXIF_ApertureValue", &TIOParamsVals::EXIF_ApertureValue, "1.0000000001", nullptr},
        {"EXIF_MaxApertureValue", &TIOParamsVals::EXIF_MaxApertureValue, "1.00000000001", nullptr},
        {"EXIF_FocalLength", &TIOParamsVals::EXIF_FocalLength, "99999.99999999", nullptr},
        {"EXIF_FocalPlaneXResolution", &TIOParamsVals::EXIF_FocalPlaneXResolution, "1.0000000001", nullptr},
        {"EXIF_FocalPlaneYResolution", &TIOParamsVals::EXIF_FocalPlaneYResolution, "99999.99999999", nullptr},
        {"EXIF_FocalLength", nullptr, "1e-12",
         "1e-12 is too close to 0: the field holds no number between 0 and 2.328306437e-10"},
        {"EXIF_ApertureValue", nullptr, "1.7e-10",
         "1.7e-10 cannot be held exactly enough: the nearest number the field holds is 2.328306437e-10"},
        {"EXIF_MaxApertureValue", nullptr, "1e-400", "'1e-400' is too close to 0 to be stored"},
        {"EXIF_FocalPlaneXResolution", nullptr, "abc", "'abc' is not a valid floating point value"},
        {"EXIF_FocalLength", nullptr, "nan", "'nan' is not a valid floating point value"},
        {"EXIF_FocalLength", nullptr, "inf", "'inf' is not a valid floating point value"},
        {"EXIF_FocalPlaneYResolution", nullptr, "1e309", "'1e309' is not a valid floating point value"},
        {"EXIF_ApertureValue", nullptr, "1/3", "'1/3' is not a valid floating point value"},
        {"EXIF_MaxApertureValue", nullptr, "", "'' is not a valid floating point value"},
    };
    // What exiftool reads of each field: the two apertures as f-numbers.
    auto exiftoolReads = [](const std::string& File, const std::string& Key) {
        const std::string Tag = Key.substr(5);  // without "EXIF_"
        const double Read = std::stod(qmtest::ExiftoolValues(File, "-n -ExifIFD:" + Tag));
        return Tag.find("Aperture") != std::string::npos ? 2 * std::log2(Read) : Read;
    };
    for (const std::string& File : {Photo, Tiff}) {
        for (const auto& C : Cases) {
            SCOPED_TRACE(File + ": " + C.Key + " = " + C.Text);
            if (File == Photo) qmtest::CopyWritable(Jpeg, Photo);
            const std::vector<uint8_t> Before = qmtest::ReadFileBytes(File);
            Show(File);
            SetCell(Exif, "EXIF_Copyright", "Edited too");
            SetCell(Exif, C.Key, C.Text);
            const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
            if (C.Why) {
                EXPECT_EQ(R.Status, TSaveStatus::Failed);
                EXPECT_EQ(R.Message, std::string(C.Key) + " cannot be saved: " + C.Why + ". Nothing was saved.");
                EXPECT_EQ(qmtest::ReadFileBytes(File), Before);
                continue;
            }
            ASSERT_EQ(R.Status, TSaveStatus::Saved) << R.Message;
            const double Typed = std::stod(C.Text);
            IO.ParamsFromFile(File);
            EXPECT_NEAR(IO.Params().*C.Value, Typed, 1e-9 * Typed);
            // exiftool shows ten digits (and the apertures through a power of 2).
            EXPECT_NEAR(exiftoolReads(File, C.Key), Typed, 2e-9 * Typed);
            EXPECT_EQ(qmtest::ExiftoolValues(File, "-IFD0:Copyright"), "Edited too");
        }
    }
}

// A TIFF whose strip or tile table cannot be read whole is refused with the reason, and the file
// stays byte for byte: written back, its pages would lose the picture data the file still holds.
// The strips of either page of a two-page file (100 x 249 RGB, 16 rows a strip) and the tiles of a
// one-page file, each damage in turn; the sound files save, keep every page's pixels and change
// only the edited tag.
TEST_F(SaveFile, TiffWithADamagedStripOrTileTableIsRefusedAndLeftAsItWas) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiffcp");
    REQUIRE_TOOL("identify");
    REQUIRE_TOOL("exiftool");
    const std::string Strips = Dir.File("strips.tif"), Pages = Dir.File("pages.tif"), Tiles = Dir.File("tiles.tif");
    ASSERT_EQ(qmtest::RunCommand("convert -size 100x249 gradient:red-blue -depth 8 -compress none "
                                 "-define tiff:rows-per-strip=16 " +
                                 qmtest::Quoted(Strips)),
              0);
    ASSERT_EQ(qmtest::RunCommand("tiffcp " + qmtest::Quoted(Strips) + " " + qmtest::Quoted(Strips) + " " +
                                 qmtest::Quoted(Pages)),
              0);
    ASSERT_EQ(qmtest::RunCommand("tiffcp -t -w 32 -l 32 " + qmtest::Quoted(Strips) + " " + qmtest::Quoted(Tiles)), 0);
    const struct {
        std::string Source;
        qmtest::TTiffTable Table;
    } Tables[] = {{Pages, {0, false}}, {Pages, {1, false}}, {Tiles, {0, true}}};
    const std::string File = Dir.File("damaged.tif");
    for (const auto& [Source, Table] : Tables) {
        const std::string Kind = Table.Tiles ? "tile" : "strip";
        for (const qmtest::TTableDamage Damage : qmtest::kTableDamages) {
            SCOPED_TRACE(Kind + "s of page " + std::to_string(Table.Page) + ", " + qmtest::TableDamageName(Damage));
            std::vector<uint8_t> B = qmtest::ReadFileBytes(Source);
            ASSERT_TRUE(qmtest::DamageTiffTable(B, Table, Damage));
            qmtest::WriteFileBytes(File, B);
            Show(File);
            Iptc[IptcRow(120)].Value = "A caption";
            const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
            EXPECT_EQ(R.Status, TSaveStatus::Failed);
            EXPECT_FALSE(R.IptcWritten);
            EXPECT_THAT(R.Message, testing::StartsWith("The metadata could not be written into \"" + File +
                                                       "\": the TIFF structure could not be read: in page " +
                                                       std::to_string(Table.Page + 1) + ", "));
            EXPECT_THAT(R.Message, testing::HasSubstr(Kind));
            EXPECT_THAT(R.Message, testing::EndsWith(". The file was not changed."));
            EXPECT_EQ(qmtest::ReadFileBytes(File), B);
        }
    }
    // The sound files: saved, then saved again with nothing changed.
    for (const std::string& Source : {Pages, Tiles}) {
        SCOPED_TRACE(Source);
        qmtest::CopyWritable(Source, File);
        const auto Before = qmtest::ExiftoolStoredTags(File);
        Show(File);
        Iptc[IptcRow(120)].Value = "A caption";
        const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
        ASSERT_EQ(R.Status, TSaveStatus::Saved) << R.Message;
        // Every page's pixels as ImageMagick decodes them (its signature of each page).
        const std::optional<std::string> Pixels = qmtest::Identify(Source, "%#\\n");
        ASSERT_TRUE(Pixels.has_value());
        EXPECT_EQ(qmtest::Identify(File, "%#\\n"), Pixels);
        EXPECT_EQ(qmtest::TiffInfoPages(File), qmtest::TiffInfoPages(Source));
        for (const std::string& Tag : qmtest::DumpDifferences(Before, qmtest::ExiftoolStoredTags(File))) {
            if (Tag.ends_with("Offsets")) continue;  // the pixel data moved with the rewritten structure
            EXPECT_TRUE(Tag == "IPTC:Caption-Abstract" || Tag == "File:CurrentIPTCDigest") << Tag;
        }
        const std::vector<uint8_t> Saved = qmtest::ReadFileBytes(File);
        Show(File);
        EXPECT_EQ(SaveChanges(IO, File, File, Exif, Iptc).Status, TSaveStatus::Unchanged);
        EXPECT_EQ(qmtest::ReadFileBytes(File), Saved);
    }
}

// The picture the I/O component loads from File: its size and rows; empty when the load fails.
std::vector<uint8_t> LoadedPicture(const std::string& File) {
    velbrin::TVelbrinIO Loader(nullptr);
    try {
        Loader.LoadFromFile(File);
    } catch (const std::exception&) {
        return {};
    }
    velbrin::TVLBitmap& B = *Loader.GetVLBitmap();
    if (Loader.AbortRequested.load() || B.GetWidth() <= 0) return {};
    std::vector<uint8_t> Out = {uint8_t(B.GetWidth()), uint8_t(B.GetHeight()), uint8_t(B.GetBitCount())};
    const size_t RowBytes = (size_t(B.GetWidth()) * size_t(B.GetBitCount()) + 7) / 8;
    for (int32_t Row = 0; Row < B.GetHeight(); ++Row)
        Out.insert(Out.end(), B.GetScanLine(Row), B.GetScanLine(Row) + RowBytes);
    return Out;
}

// djpeg's picture of File (its PNM output); empty when it cannot decode it (exit status 1; stray
// bytes give warnings, status 2, and the picture).
std::vector<uint8_t> DjpegPicture(const std::string& File) {
    qmtest::TempDir Dir;
    const std::string Out = Dir.File("out.pnm");
    if (qmtest::RunCommand("djpeg -pnm -outfile '" + Out + "' '" + File + "' 2>/dev/null") == 1) return {};
    return qmtest::ReadFileBytes(Out);
}

// The JPEG files whose layout once made Save Changes lose the picture or refuse what it showed
// (tests/data/hostile/jpeg): Photoshop and EXIF segments between fill bytes and stray bytes, which
// an edit drops or rewrites, and a Photoshop resource block split around another segment. An
// EXIF edit, an IPTC edit or both are saved with the picture part (from the first marker after
// the metadata segments) byte for byte, the picture loading and decoding (djpeg) as before and the
// edits reading back (the tabs, exiftool), and a second save writes nothing; or they are refused
// with the reason and the file stays byte for byte.
TEST_F(SaveFile, HostileJpegLayoutsKeepThePictureOrAreRefused) {
    REQUIRE_TOOL("djpeg");
    REQUIRE_TOOL("exiftool");
    enum class Edit { Exif, Iptc, Both };
    const struct {
        const char* File;
        Edit What;
        const char* Refusal;            // nullptr: saved
        bool ExiftoolReadsIptc = true;  // false: a plain IIM block, which exiftool does not read
    } Cases[] = {
        {"ps-split-three-fill-then-stray-bytes.jpg", Edit::Iptc, nullptr},
        {"savechanges-six-ps-segments-with-junk-picture-lost.jpg", Edit::Iptc, nullptr},
        {"two-exif-second-between-fill-and-stray-bytes.jpg", Edit::Exif, nullptr},
        {"two-exif-second-between-fill-and-stray-bytes.jpg", Edit::Iptc, nullptr},
        {"two-exif-second-between-fill-and-stray-bytes.jpg", Edit::Both, nullptr},
        {"photoshop-split-around-app0.jpg", Edit::Iptc, nullptr},
        // EXIF blocks from the fuzzing of the saves: an entry of a type no structure defines is
        // kept as it is; a damaged block before a valid one is passed over, the tabs read and the
        // edit writes the valid one.
        {"exif-entry-unknown-type-sensingmethod-changes.jpg", Edit::Exif, nullptr},
        {"damaged-exif-then-valid-exif-reencode-loses-fields.jpg", Edit::Exif, nullptr},
        {"damaged-exif-then-valid-exif-reencode-loses-fields.jpg", Edit::Iptc, nullptr},
        {"iptc-resource-runs-past-its-continuation-segment.jpg", Edit::Iptc,
         "The IPTC data could not be written into \"*\": damaged Photoshop resources: a resource runs past the last "
         "Photoshop segment, so the IPTC data shown are only those before it. The file was not changed."},
        // IPTC as a plain block in its APP13 segment: edited there.
        {"jpeg-plain-app13-iptc-cleared-saved-but-kept.jpg", Edit::Iptc, nullptr, false},
        {"jpeg-plain-app13-iptc-two-datasets.jpg", Edit::Iptc, nullptr, false},
        // Behind a "Photoshop 4.0" signature, framed by a resource record whose size follows it.
        {"iptc-plain-block-framed-behind-photoshop-4-signature.jpg", Edit::Iptc, nullptr, false},
        // A trailer after the picture, part of what stays byte for byte.
        {"phone-trailer-after-the-picture.jpg", Edit::Both, nullptr},
        // An empty thumbnail right at the end of the EXIF block; an entry of a type no structure
        // defines (shown as absent, its value field kept); a thumbnail running past its segment.
        {"jpeg-exiftool-sample-zero-length-thumbnail-at-block-end-exif-edit-refused.jpg", Edit::Both, nullptr},
        {"jpeg-exif-make-type-256-shown-value-changes-after-software-save.jpg", Edit::Exif, nullptr},
        {"jpeg-fuzz-thumbnail-past-app1-shown-before-not-after-exif-edit.jpg", Edit::Exif, nullptr},
    };
    for (const auto& C : Cases) {
        const bool DoExif = C.What != Edit::Iptc, DoIptc = C.What != Edit::Exif;
        SCOPED_TRACE(std::string(C.File) + (C.What == Edit::Both ? ", both" : DoExif ? ", EXIF" : ", IPTC"));
        const std::string File = Dir.File(C.File);
        qmtest::CopyWritable(qmtest::TestDataPath(std::string("hostile/jpeg/") + C.File), File);
        const std::vector<uint8_t> Before = qmtest::ReadFileBytes(File);
        ASSERT_FALSE(Before.empty());
        const std::vector<uint8_t> Loaded = LoadedPicture(File), Decoded = DjpegPicture(File);
        ASSERT_FALSE(Loaded.empty());
        // (djpeg refuses one of them as it is: "two SOI markers"; it must refuse it as much afterwards)
        Show(File);
        if (DoExif) SetCell(Exif, "EXIF_Software", "Edited software");
        if (DoIptc) Iptc[IptcRow(120)].Value = "A caption";
        const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
        if (C.Refusal) {
            EXPECT_EQ(R.Status, TSaveStatus::Failed);
            std::string Expected = C.Refusal;
            Expected.replace(Expected.find('*'), 1, File);
            EXPECT_EQ(R.Message, Expected);
            EXPECT_EQ(qmtest::ReadFileBytes(File), Before);
            continue;
        }
        ASSERT_EQ(R.Status, TSaveStatus::Saved) << R.Message;
        const std::vector<uint8_t> Saved = qmtest::ReadFileBytes(File);
        EXPECT_EQ(jpegtest::PicturePart(Saved), jpegtest::PicturePart(Before));
        EXPECT_FALSE(jpegtest::PicturePart(Saved).empty());
        EXPECT_EQ(LoadedPicture(File), Loaded);
        EXPECT_EQ(DjpegPicture(File), Decoded);
        if (DoExif) {
            // (the block edited comes first; another EXIF block stays behind it as it was)
            const std::string Software = qmtest::ExiftoolValues(File, "-a -IFD0:Software");
            EXPECT_EQ(Software.substr(0, Software.find('\n')), "Edited software");
        }
        if (DoIptc && C.ExiftoolReadsIptc) {
            EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:Caption-Abstract"), "A caption");
        }
        // What the tabs show now; saved again, nothing is written.
        Show(File);
        if (DoExif) {
            EXPECT_EQ(CellOf(Exif, "EXIF_Software"), "Edited software");
        }
        if (DoIptc) {
            EXPECT_EQ(Iptc[IptcRow(120)].Value, "A caption");
        }
        EXPECT_EQ(SaveChanges(IO, File, File, Exif, Iptc).Status, TSaveStatus::Unchanged);
        EXPECT_EQ(qmtest::ReadFileBytes(File), Saved);
    }
}

// A Photoshop resource block split around an APP0 segment reads as one stream: all its datasets,
// as after a re-encoding save that puts the two segments side by side.
TEST_F(SaveFile, PhotoshopBlockSplitAroundAnApp0ReadsTheSameAfterAReEncodingSave) {
    const std::string File = Dir.File("split.jpg"), Saved = Dir.File("saved.jpg");
    qmtest::CopyWritable(qmtest::TestDataPath("hostile/jpeg/photoshop-split-around-app0.jpg"), File);
    auto Datasets = [](const velbrin::TIOParamsVals& P) {
        std::vector<std::string> Out;
        const velbrin::TVLIPTCInfoList& L = *P.IPTC_Info;
        Out.reserve(size_t(std::max(L.GetCount(), 0)));
        for (int32_t i = 0; i < L.GetCount(); ++i)
            Out.push_back(std::to_string(L.GetRecordNumber(i)) + ":" + std::to_string(L.GetDataSet(i)) + "=" +
                          L.GetStrings(i));
        return Out;
    };
    IO.LoadFromFile(File);
    const std::vector<std::string> Read = Datasets(IO.Params());
    EXPECT_EQ(Read.size(), 8u);
    EXPECT_NE(std::find(Read.begin(), Read.end(), "2:120=Caption here"), Read.end());
    IO.SaveToFile(Saved);
    velbrin::TVelbrinIO Again(nullptr);
    Again.ParamsFromFile(Saved);
    EXPECT_EQ(Datasets(Again.Params()), Read);
}

// The damaged TIFF files the loader refuses (tests/data/hostile/tiff) are not saved either: each
// answers Failed with the reason and stays byte for byte.
TEST_F(SaveFile, DamagedTiffFilesAreRefusedWithTheirReason) {
    const struct {
        const char* File;
        const char* Reason;  // a part of the message
    } Cases[] = {
        {"cut-inside-the-first-directory-entry-count.tif", "could not be read: the file's format is not recognised"},
        {"cut-inside-the-fifth-entry-of-the-first-directory.tif",
         "could not be read: the file's format is not recognised"},
        {"cut-inside-the-next-directory-offset.tif", "could not be read: the image directory of page 1 cannot be read"},
        {"first-directory-offset-zero.tif", "could not be read: the file's format is not recognised"},
        {"first-directory-past-the-end.tif", "could not be read: the file's format is not recognised"},
        {"page-without-picture-data.tif", "the TIFF structure is damaged: page 1 holds no picture data"},
        // The loader works around these; written back, the page would read another picture.
        {"strip-byte-count-0.tif", "the edit is refused, since the picture of page 1 would change: "},
        {"description-and-samples-per-pixel-past-the-end.tif",
         "the edit is refused, since the picture of page 1 would change: "},
        {"samples-per-pixel-count-524289.tif", "the edit is refused, since the picture of page 1 would change: "},
        // Shown in whole or in part from tags the editor cannot write back as they are read. (The
        // page whose BitsPerSample data overlap its link to the next directory declares samples of
        // 42919 bits, which its strip cannot hold: refused by the reader alike before and after, its
        // picture tags and strip kept as they are, it is saved: TiffPictureCheck tests.)
        {"compression-count-23-read-from-its-offset-field.tif",
         "the edit is refused, since the picture of page 1 would change: it is read only in part"},
        {"page-2-width-count-65536-shown-in-part.tif",
         "the edit is refused, since the picture of page 2 would change: it is read only in part"},
        {"fax-g4-declaring-several-samples-per-pixel.tif",
         "the edit is refused, since the picture of page 1 would change: it is read only in part (fax-coded data "
         "hold one 1-bit sample per pixel, not 256 of 1 bits)"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        const std::string File = Dir.File(C.File);
        qmtest::CopyWritable(qmtest::TestDataPath(std::string("hostile/tiff/") + C.File), File);
        const std::vector<uint8_t> Before = qmtest::ReadFileBytes(File);
        ASSERT_FALSE(Before.empty());
        Show(File);
        Iptc[IptcRow(120)].Value = "A caption";
        const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
        EXPECT_EQ(R.Status, TSaveStatus::Failed);
        EXPECT_THAT(R.Message, testing::HasSubstr(C.Reason));
        EXPECT_EQ(qmtest::ReadFileBytes(File), Before);
    }
}

// Layouts of other writers (tests/data/tiffedit), captioned twice through Save Changes: every entry
// but the IPTC and XMP ones stays as it was with every byte it locates (the offsets too where an
// old-style JPEG page's data stay in place), and exiftool and exiv2 read the caption back from
// every IPTC copy; or the save is refused with the reason the loader gives, the file byte for byte.
TEST_F(SaveFile, TiffLayoutsOfOtherWritersKeepEveryEntryOrAreRefusedWithTheReason) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("exiv2");
    const struct {
        const char* File;
        bool OffsetsKept;
        const char* Refusal;  // a part of the message; nullptr: saved
    } Cases[] = {
        {"subifd-chained-by-next-link.tif", false, nullptr},
        {"subifd-chain-linking-past-the-end.tif", false,
         "the sub-image directory of page 1 links on to the directory at offset 1048560, which cannot be read"},
        {"ojpeg-strip-equals-interchange-stream.tif", true, nullptr},
        {"ojpeg-strip-equals-interchange-stream-with-tables.tif", true, nullptr},
        {"ojpeg-tile-equals-interchange-stream.tif", true, nullptr},
        {"iptc-in-three-tags.tif", false, nullptr},
        {"imagedescription-of-type-0x0102.tif", false, nullptr},
        {"xmp-entered-twice.tif", false, nullptr},
        {"xmp-entered-twice-holding-the-caption.tif", false,
         "in page 1, tag 700 is entered more than once, and the edit would change only its first entry"},
        {"page-without-width.tif", false,
         "the TIFF structure could not be read: in page 1, the strip byte counts table reaches past the end of the "
         "file"},
    };
    const auto Entries = [](const std::string& File, bool Offsets) {
        std::vector<std::string> Lines = qmtest::TiffEntries(qmtest::ReadFileBytes(File), Offsets);
        std::erase_if(Lines, [](const std::string& Line) {
            for (const char* Tag : {" tag 33723 ", " tag 34152 ", " tag 34377 "})
                if (Line.find(Tag) != std::string::npos) return true;
            return false;
        });
        return Lines;
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        const std::string File = Dir.File(C.File);
        qmtest::CopyWritable(qmtest::TestDataPath(std::string("tiffedit/") + C.File), File);
        const std::vector<uint8_t> Before = qmtest::ReadFileBytes(File);
        const std::vector<std::string> EntriesBefore = Entries(File, C.OffsetsKept);
        for (const char* Caption : {"A caption", "A second caption, longer than the first"}) {
            Show(File);
            Iptc[IptcRow(120)].Value = Caption;
            const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
            if (C.Refusal) {
                EXPECT_EQ(R.Status, TSaveStatus::Failed);
                EXPECT_THAT(R.Message, testing::HasSubstr(C.Refusal));
                EXPECT_EQ(qmtest::ReadFileBytes(File), Before);
                continue;
            }
            ASSERT_EQ(R.Status, TSaveStatus::Saved) << R.Message;
            EXPECT_EQ(Entries(File, C.OffsetsKept), EntriesBefore);
            int Copies = 0;
            for (const auto& [Tag, Value] : qmtest::ExiftoolDump(File))
                if (Tag.ends_with(":Caption-Abstract")) {
                    EXPECT_EQ(Value, Caption) << Tag;
                    ++Copies;
                }
            EXPECT_GE(Copies, 1);
            std::string Exiv2;
            qmtest::RunCommand("exiv2 -q -Pv -g Iptc.Application2.Caption '" + File + "'", &Exiv2);
            EXPECT_EQ(Exiv2, std::string(Caption) + "\n");
        }
    }
}

}  // namespace
}  // namespace quillmark

namespace quillmark {
namespace {

// A UTF-8 XMP packet holding a caption, in UTF-16 big-endian with its byte-order mark; Damage puts
// a lone high surrogate into its city.
std::string Utf16Packet(bool Damage) {
    const std::string Utf8 =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
        "photoshop:City=\"Lyon\"><dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li></rdf:Alt>"
        "</dc:description></rdf:Description></rdf:RDF></x:xmpmeta>" +
        std::string(100, ' ') + "<?xpacket end=\"w\"?>";
    std::string Out = "\xFE\xFF";
    for (const char c : Utf8) {
        if (c == '\xEF' || c == '\xBB') continue;  // the mark of "begin", written below
        if (c == '\xBF') {
            Out += "\xFE\xFF";
            continue;
        }
        if (Damage && c == 'y') Out += std::string("\xD8\x00", 2);  // "L?on"
        Out += '\0';
        Out += c;
    }
    return Out;
}

// The payload of the XMP segment of a JPEG file, empty when it has none.
std::vector<uint8_t> XmpPayload(const std::vector<uint8_t>& File) {
    static const std::string Id("http://ns.adobe.com/xap/1.0/\0", 29);
    for (const jpegtest::Segment& S : jpegtest::Parse(File).Segments)
        if (S.Marker == 0xE1 && S.Payload.size() > Id.size() && std::equal(Id.begin(), Id.end(), S.Payload.begin()))
            return S.Payload;
    return {};
}

}  // namespace

// A caption saved into a file whose XMP packet is in UTF-16: its counterpart is written in UTF-16;
// a packet that is not well-formed UTF-16 is left byte for byte, the save saying so.
TEST_F(SaveFile, AnXmpPacketInUtf16GetsItsCounterpartsOrIsLeftAndTheSaveSaysSo) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(Fixture, "jpeg/camera/Canon_40D.jpg");
    for (const bool Damage : {false, true}) {
        SCOPED_TRACE(Damage ? "a lone surrogate" : "well-formed");
        const std::string File = Dir.File("utf16.jpg");
        const std::vector<uint8_t> Camera = qmtest::ReadFileBytes(Fixture);
        const std::string Packet = Utf16Packet(Damage);
        std::vector<uint8_t> Payload(29, 0);
        std::copy_n("http://ns.adobe.com/xap/1.0/", 28, Payload.begin());
        Payload.insert(Payload.end(), Packet.begin(), Packet.end());
        std::vector<uint8_t> Bytes(Camera.begin(), Camera.begin() + 2);
        const std::vector<uint8_t> Xmp = jpegtest::MarkerSegment(0xE1, Payload);
        Bytes.insert(Bytes.end(), Xmp.begin(), Xmp.end());
        Bytes.insert(Bytes.end(), Camera.begin() + 2, Camera.end());
        qmtest::WriteFileBytes(File, Bytes);
        Show(File);
        Iptc[IptcRow(120)].Value = "Odd caption";
        const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
        ASSERT_EQ(R.Status, TSaveStatus::Saved) << R.Message;
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:Caption-Abstract"), "Odd caption");
        const std::vector<uint8_t> After = qmtest::ReadFileBytes(File);
        if (Damage) {
            EXPECT_EQ(XmpPayload(After), Payload);
            EXPECT_NE(R.Note.find("not well-formed UTF-16 big-endian"), std::string::npos) << R.Note;
        } else {
            EXPECT_EQ(R.Note, "");
            EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-dc:Description -XMP-photoshop:City"), "Odd caption\nLyon");
            EXPECT_EQ(XmpPayload(After).size(), Payload.size());  // the padding took up the change
            EXPECT_EQ(XmpPayload(After)[29], 0xFE);
        }
    }
}

}  // namespace quillmark

namespace quillmark {
namespace {

// A JPEG file of the camera fixture with a Photoshop APP13 segment holding the IPTC Datasets.
std::vector<uint8_t> WithIptcBlock(const std::vector<uint8_t>& Camera, const std::string& Datasets) {
    std::vector<uint8_t> Payload(14, 0);
    std::copy_n("Photoshop 3.0", 13, Payload.begin());
    const std::string Resource = std::string("8BIM\x04\x04\0\0", 8) + char(Datasets.size() >> 24) +
                                 char(Datasets.size() >> 16) + char(Datasets.size() >> 8) + char(Datasets.size()) +
                                 Datasets + (Datasets.size() % 2 ? std::string(1, '\0') : std::string());
    Payload.insert(Payload.end(), Resource.begin(), Resource.end());
    std::vector<uint8_t> Bytes(Camera.begin(), Camera.begin() + 2);
    const std::vector<uint8_t> App13 = jpegtest::MarkerSegment(0xED, Payload);
    Bytes.insert(Bytes.end(), App13.begin(), App13.end());
    Bytes.insert(Bytes.end(), Camera.begin() + 2, Camera.end());
    return Bytes;
}

std::string IimDataset(int DataSet, const std::string& Data) {
    return std::string("\x1C\x02", 2) + char(DataSet) + char(Data.size() >> 8) + char(Data.size()) + Data;
}

}  // namespace

// A caption typed into the IPTC tab is saved in the character set the file's IPTC data declare:
// Latin-1 where it fits, else UTF-8 declared with the city converted; beside texts of a set the
// file does not declare, a caption beyond Latin-1 fails naming why, the file as it was. exiftool
// reads the caption and the city as typed and as they were, and so does the tab.
TEST_F(SaveFile, AnIptcCaptionIsSavedInTheDeclaredCharacterSet) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(Fixture, "jpeg/camera/Canon_40D.jpg");
    const std::string Cafe = "Caf\xC3\xA9", Kanji = "\xE6\xBC\xA2\xE5\xAD\x97";
    const std::string Latin1 = std::string("\x1C\x01\x5A\0\x03\x1B-A", 8);
    const struct {
        const char* Name;
        std::string Declaration;
        std::string Caption;
        std::string Read;     // exiftool's CodedCharacterSet afterwards
        const char* Refused;  // a word of the message
    } Cases[] = {
        {"declared Latin-1, a caption that fits", Latin1, Cafe, "ESC - A", nullptr},
        {"declared Latin-1, a caption beyond it", Latin1, Kanji, "UTF8", nullptr},
        {"undeclared, a caption beyond Latin-1", "", Kanji, "", "does not declare"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string File = Dir.File("charset.jpg");
        const std::vector<uint8_t> Bytes =
            WithIptcBlock(qmtest::ReadFileBytes(Fixture),
                          C.Declaration + IimDataset(0, std::string("\0\x04", 2)) + IimDataset(90, "Z\xFCrich"));
        qmtest::WriteFileBytes(File, Bytes);
        Show(File);
        ASSERT_EQ(Iptc[IptcRow(90)].Value, "Z\xC3\xBCrich");
        Iptc[IptcRow(120)].Value = C.Caption;
        const TSaveResult R = SaveChanges(IO, File, File, Exif, Iptc);
        if (C.Refused) {
            EXPECT_EQ(R.Status, TSaveStatus::Failed);
            EXPECT_NE(R.Message.find(C.Refused), std::string::npos) << R.Message;
            EXPECT_EQ(qmtest::ReadFileBytes(File), Bytes);
            continue;
        }
        ASSERT_EQ(R.Status, TSaveStatus::Saved) << R.Message;
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:Caption-Abstract -IPTC:City -IPTC:CodedCharacterSet"),
                  C.Caption + "\nZ\xC3\xBCrich\n" + C.Read);
        Show(File);
        EXPECT_EQ(Iptc[IptcRow(120)].Value, C.Caption);
        EXPECT_EQ(Iptc[IptcRow(90)].Value, "Z\xC3\xBCrich");
    }
}

}  // namespace quillmark
