// Picking a file in the real main window, offscreen: the preview shows the EXIF thumbnail of a
// camera JPEG without decoding the picture, or the picture decoded at a reduced size when there is
// no thumbnail; the four tabs show what the row builders make of the file's own parameters; a file
// of a type without a reader empties them and the preview and says why; a folder change empties
// the tabs and forgets the file, so selecting it again fills them again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/directorytreeview.h"
#include "app/filelistview.h"
#include "app/info/commoninfo.h"
#include "app/info/exifinfo.h"
#include "app/info/iptcinfo.h"
#include "app/info/specialinfo.h"
#include "app/mainform.h"
#include "apptestutil.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/view/velbrinview.h"
#include "mainformscene.h"
#include "platform/ui/listview.h"
#include "platform/ui/valuelisteditor.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"

using namespace quillmark;

namespace {

using Bytes = std::vector<uint8_t>;

// The file's first APP1 segment, marker and length included.
Bytes FirstApp1(const Bytes& J) {
    for (size_t pos = 2; pos + 4 <= J.size() && J[pos] == 0xFF;) {
        const size_t length = size_t(J[pos + 2]) << 8 | J[pos + 3];
        if (J[pos + 1] == 0xDA || pos + 2 + length > J.size()) break;
        if (J[pos + 1] == 0xE1) return Bytes(J.begin() + long(pos), J.begin() + long(pos + 2 + length));
        pos += 2 + length;
    }
    return {};
}

// Everything a tab shows, row by row: caption or key, then the value (and help for the lists).
std::vector<std::string> Shown(plat::TListView& List) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < List.ItemCount(); ++i) {
        const plat::TListItemData row = List.Item(i);
        out.push_back(row.Caption);
        for (const std::string& s : row.SubItems) out.push_back(s);
    }
    return out;
}
std::vector<std::string> Shown(plat::TValueListEditor& Editor) {
    std::vector<std::string> out;
    for (int32_t r = 1; r < Editor.RowCount(); ++r) {
        out.push_back(Editor.Cells(0, r));
        out.push_back(Editor.Cells(1, r));
    }
    return out;
}
// The same for a builder's rows, as the window would show them.
std::vector<std::string> Rows(const TInfoTab& Tab, bool WithHelp) {
    std::vector<std::string> out;
    for (const TInfoRow& row : Tab.Rows) {
        out.push_back(row.Name);
        out.push_back(row.Value);
        if (WithHelp) out.push_back(row.Help);
    }
    return out;
}

// The record's JPEG scale as it was before the last selection: the rows show it, and the preview
// load of a file without thumbnail sets it for the loads that follow.
velbrin::TIOJPEGScale ScaleBefore = velbrin::ioJPEG_FULLSIZE;

void Select(TForm1& F, int32_t Row) {
    ScaleBefore = F.VelbrinIO1->Params().JPEG_Scale;
    F.FileListView1->SetItemIndex(Row);
}

// Whether two bitmaps hold the same pixels.
bool SamePixels(velbrin::TVLBitmap& A, velbrin::TVLBitmap& B) {
    if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight() || A.GetPixelFormat() != B.GetPixelFormat())
        return false;
    const size_t bytes = (size_t(A.GetWidth()) * size_t(A.GetBitCount()) + 7) / 8;
    for (int32_t y = 0; y < A.GetHeight(); ++y)
        if (!std::equal(A.GetScanLine(y), A.GetScanLine(y) + bytes, B.GetScanLine(y))) return false;
    return true;
}

// The tabs of the file as the builders make them from a fresh parameters-only read (with the
// switches the window keeps set in its record from one file to the next).
void ExpectTabsOf(TForm1& F, const std::string& Path) {
    velbrin::TVelbrinIO io(nullptr);
    io.Params().JPEG_Scale = ScaleBefore;
    io.Params().JPEG_EnableAdjustOrientation = io.Params().TIFF_EnableAdjustOrientation = true;
    io.ParamsFromFile(Path);
    ASSERT_NE(io.Params().FileType, 0) << Path;
    EXPECT_EQ(Shown(*F.CommonInfoList), Rows(BuildCommonInfo(io.Params()), true)) << Path;
    EXPECT_EQ(Shown(*F.SpecialInfoList), Rows(BuildSpecialInfo(io.Params()), true)) << Path;
    EXPECT_EQ(Shown(*F.ExifValueListEditor), Rows(BuildExifInfo(io.Params()), false)) << Path;
    EXPECT_EQ(Shown(*F.IptcValueListEditor), Rows(BuildIptcInfo(io.Params()), false)) << Path;
}

using apptest::CommonValue;

std::string SpecialValue(TForm1& F, const std::string& Name) {
    for (int32_t i = 0; i < F.SpecialInfoList->ItemCount(); ++i)
        if (F.SpecialInfoList->Item(i).Caption == Name) return F.SpecialInfoList->Item(i).SubItems.at(0);
    return "?";
}

int32_t RowOf(TForm1& F, const std::string& Caption) {
    for (int32_t i = 0; i < F.FileListView1->ItemCount(); ++i)
        if (F.FileListView1->Item(i).Caption == Caption) return i;
    ADD_FAILURE() << "no row " << Caption;
    return -1;
}

QM_THREADED_SUITE(SelectionRoad);

TEST(SelectionRoad, PreviewAndTabsOfEachFileAndWhatChangesNothing) {
    REQUIRE_TOOL("convert");
    REQUIRE_FIXTURE(canonFixture, "jpeg/camera/Canon_40D.jpg");
    REQUIRE_FIXTURE(fujiFixture, "jpeg/camera/Fujifilm_FinePix_E500.jpg");
    qmtest::TempDir dir, other;
    const std::string canon = dir.File("canon.jpg"), big = dir.File("big.jpg"), text = dir.File("notes.txt");
    qmtest::CopyWritable(canonFixture, canon);
    // A 1600 x 1200 picture carrying a camera's EXIF block without a thumbnail.
    ASSERT_EQ(qmtest::RunCommand("convert -size 1600x1200 gradient:navy-orange -quality 85 '" + big + "'"), 0);
    const Bytes app1 = FirstApp1(qmtest::ReadFileBytes(fujiFixture)), picture = qmtest::ReadFileBytes(big);
    ASSERT_FALSE(app1.empty());
    Bytes spliced{0xFF, 0xD8};
    spliced.insert(spliced.end(), app1.begin(), app1.end());
    spliced.insert(spliced.end(), picture.begin() + 2, picture.end());
    qmtest::WriteFileBytes(big, spliced);
    apptest::WriteText(text, "not a picture\n");
    apptest::WriteText(other.File("x.txt"), "x");
    qmtest::CopyWritable(canonFixture, dir.File("raw.dng"));  // a type no reader here takes

    apptest::Scene s;
    TForm1& f = s.Show();
    f.DirectoryTreeView1->SetSelectedDir(dir.Path());
    ASSERT_TRUE(apptest::WaitFor([&] { return f.FileListView1->ItemCount() == 4; }));

    // A camera JPEG with a thumbnail: the thumbnail is the preview, the picture is not decoded, so
    // the record keeps the file's own size (a preview load would have set the decoded one).
    velbrin::TVelbrinIO fresh(nullptr);
    fresh.ParamsFromFile(canon);
    ASSERT_TRUE(fresh.Params().EXIF_Thumbnail && !fresh.Params().EXIF_Thumbnail->IsEmpty());
    const int32_t thumbW = fresh.Params().EXIF_Thumbnail->GetWidth(),
                  thumbH = fresh.Params().EXIF_Thumbnail->GetHeight();
    ASSERT_NE(thumbW, fresh.Params().Width) << "the thumbnail must differ from the picture for this test";
    Select(f, RowOf(f, "canon.jpg"));
    EXPECT_EQ(CurrentFileName, canon);
    EXPECT_EQ(f.ShownFile(), canon);
    ExpectTabsOf(f, canon);
    EXPECT_EQ(CommonValue(f, "FileName"), "canon.jpg");
    EXPECT_EQ(f.VelbrinView1->GetVLBitmap()->GetWidth(), thumbW);
    EXPECT_EQ(f.VelbrinView1->GetVLBitmap()->GetHeight(), thumbH);
    EXPECT_TRUE(SamePixels(*f.VelbrinView1->GetVLBitmap(), *fresh.Params().EXIF_Thumbnail));
    EXPECT_EQ(f.VelbrinIO1->Params().Width, fresh.Params().Width);
    EXPECT_EQ(f.VelbrinIO1->Params().Height, fresh.Params().Height);
    EXPECT_TRUE(f.VelbrinIO1->Params().JPEG_EnableAdjustOrientation);
    EXPECT_TRUE(f.VelbrinIO1->Params().TIFF_EnableAdjustOrientation);
    ASSERT_EQ(f.ExifValueListEditor->RowCount(), 1 + kExifInfoColumns);
    EXPECT_EQ(f.ExifValueListEditor->Values("EXIF_Make"), "Canon");

    // Without a thumbnail the picture is decoded at the largest reduction still covering the
    // 353 x 200 preview (1/4: 400 x 300); the tabs keep the file's own size.
    Select(f, RowOf(f, "big.jpg"));
    EXPECT_EQ(f.ShownFile(), big);
    ExpectTabsOf(f, big);
    EXPECT_EQ(f.VelbrinView1->GetVLBitmap()->GetWidth(), 400);
    EXPECT_EQ(f.VelbrinView1->GetVLBitmap()->GetHeight(), 300);
    EXPECT_EQ(f.VelbrinIO1->Params().Width, 400);
    EXPECT_EQ(CommonValue(f, "Width"), "1600");
    EXPECT_EQ(CommonValue(f, "Height"), "1200");
    EXPECT_EQ(SpecialValue(f, "JPEG_OriginalWidth"), "1600");
    EXPECT_EQ(f.ExifValueListEditor->Values("EXIF_Make"), "FUJIFILM");

    // A file of a type without a reader, after a picture: nothing of the picture stays on screen,
    // and the status line says why the file is not shown.
    for (const std::string name : {"raw.dng", "notes.txt"}) {
        SCOPED_TRACE(name);
        Select(f, RowOf(f, "big.jpg"));
        ASSERT_EQ(f.ShownFile(), big);
        ASSERT_FALSE(f.VelbrinView1->GetVLBitmap()->IsEmpty());
        Select(f, RowOf(f, name));
        EXPECT_EQ(CurrentFileName, dir.File(name));
        EXPECT_EQ(f.ShownFile(), "");
        EXPECT_TRUE(f.VelbrinView1->GetVLBitmap()->IsEmpty());
        ASSERT_EQ(f.CommonInfoList->ItemCount(), 9);
        for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(f.CommonInfoList->Item(i).SubItems.at(0), "") << i;
        EXPECT_EQ(f.SpecialInfoList->ItemCount(), 0);
        EXPECT_EQ(f.ExifValueListEditor->Cells(0, 1), "");
        EXPECT_EQ(f.IptcValueListEditor->Cells(0, 1), "");
        EXPECT_EQ(f.StatusText(), NoReaderText(name));
        EXPECT_TRUE(s.Messages.empty());
    }
    EXPECT_EQ(NoReaderText("raw.dng"), "\"raw.dng\" is not shown: Quillmark has no reader for \".dng\" files.");
    EXPECT_EQ(NoReaderText("README"),
              "\"README\" is not shown: Quillmark has no reader for files without an extension.");

    // The file already shown is not read again: an edit in its cells stays.
    Select(f, RowOf(f, "canon.jpg"));
    ExpectTabsOf(f, canon);
    f.IptcValueListEditor->SetCells(1, 1, "typed");
    f.FileListView1SelectItem(f.FileListView1, RowOf(f, "canon.jpg"), true);
    EXPECT_EQ(f.IptcValueListEditor->Cells(1, 1), "typed");
    // Nor when a second file joins the selection after it: the first selected row names the file.
    f.FileListView1->SetSelected(RowOf(f, "notes.txt"), true);
    EXPECT_EQ(f.FileListView1->SelCount(), 2);
    EXPECT_EQ(f.IptcValueListEditor->Cells(1, 1), "typed");
    EXPECT_EQ(CurrentFileName, canon);

    // Another folder (the typed cell discarded when asked): the values go, the names of Common
    // Info and its hints stay, the preview keeps its picture.
    const int32_t previewW = f.VelbrinView1->GetVLBitmap()->GetWidth();
    s.Answer = plat::IDNO;
    f.DirectoryTreeView1->SetSelectedDir(other.Path());
    ASSERT_TRUE(apptest::WaitFor([&] { return f.FileListView1->ItemCount() == 1; }));
    EXPECT_EQ(f.ShownFile(), "");
    EXPECT_EQ(CurrentFileName, "");
    ASSERT_EQ(f.CommonInfoList->ItemCount(), 9);
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(f.CommonInfoList->Item(i).SubItems.at(0), "") << i;
        EXPECT_EQ(f.CommonInfoList->Item(i).Hint.empty(), i < 4) << i;
    }
    EXPECT_EQ(f.SpecialInfoList->ItemCount(), 0);
    EXPECT_EQ(f.ExifValueListEditor->RowCount(), 2);
    EXPECT_EQ(f.ExifValueListEditor->Cells(0, 1), "");
    EXPECT_EQ(f.IptcValueListEditor->Cells(0, 1), "");
    EXPECT_EQ(f.VelbrinView1->GetVLBitmap()->GetWidth(), previewW);

    // Back in the first folder, the same file fills the tabs again.
    f.DirectoryTreeView1->SetSelectedDir(dir.Path());
    ASSERT_TRUE(apptest::WaitFor([&] { return f.FileListView1->ItemCount() == 4; }));
    Select(f, RowOf(f, "canon.jpg"));
    EXPECT_EQ(f.ShownFile(), canon);
    ExpectTabsOf(f, canon);
    EXPECT_EQ(f.VelbrinView1->GetVLBitmap()->GetWidth(), thumbW);
    EXPECT_TRUE(s.Messages.empty());
}

TEST(SelectionRoad, DamagedFileShowsItsNameAndNoValuesOfTheFileBefore) {
    REQUIRE_FIXTURE(canonFixture, "jpeg/camera/Canon_40D.jpg");
    qmtest::TempDir dir;
    const std::string bad = dir.File("bad.jpg");
    apptest::WriteText(bad, "no JPEG in here");
    qmtest::CopyWritable(canonFixture, dir.File("a.jpg"));
    apptest::Scene s;
    TForm1& f = s.Show();
    f.DirectoryTreeView1->SetSelectedDir(dir.Path());
    ASSERT_TRUE(apptest::WaitFor([&] { return f.FileListView1->ItemCount() == 2; }));
    Select(f, RowOf(f, "a.jpg"));  // a readable file first: its values must not stay
    ASSERT_EQ(CommonValue(f, "Width"), "100");
    Select(f, RowOf(f, "bad.jpg"));
    EXPECT_EQ(f.ShownFile(), bad);
    EXPECT_EQ(CommonValue(f, "FileName"), "bad.jpg");
    for (const char* name :
         {"FileType", "Width", "Height", "BitsPerSample", "SamplesPerPixel", "ColorMapCount", "DpiX", "DpiY"})
        EXPECT_EQ(CommonValue(f, name), "") << name;
    EXPECT_EQ(f.SpecialInfoList->ItemCount(), 0);
    EXPECT_EQ(f.ExifValueListEditor->Cells(0, 1), "");
    ASSERT_EQ(f.IptcValueListEditor->RowCount(), 1 + kIptcInfoColumns);
    for (int32_t r = 1; r < f.IptcValueListEditor->RowCount(); ++r) EXPECT_EQ(f.IptcValueListEditor->Cells(1, r), "");
    EXPECT_TRUE(s.Messages.empty());
}

}  // namespace
