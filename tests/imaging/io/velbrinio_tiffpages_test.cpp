// The TIFF page operations on files: page counts read back by tiffinfo, untouched pages compared
// with tiffcmp, and files left byte for byte as they were when an operation fails.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/tiffpagefiles.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vliomodule.h"
#include "imaging/metadata/tiff/tiffhandler.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

namespace {

using namespace velbrin;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Runs page replacement, deletion, extraction and insertion on three-page TIFF files and judges
// the results with the libtiff tools instead of the library's own reader. The fixture builds
// single-page files and joins them into a little-endian and a big-endian file, so a page in a
// result can be compared with the single-page file it came from. New pages are recognised by their
// unusual widths. Tests change copies of the joined files or write to new ones, and the failure
// test also looks for files left behind in the folder.
int Shell(const std::string& Command) { return qmtest::RunCommand(Command + " > /dev/null 2>&1"); }

class TiffPageFiles : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the bodies can rely
    // on all five files. The pages are LZW compressed; tiffcp -L and -B choose the byte order of
    // the output.
    void SetUp() override {
        for (const char* T : {"tiffcp", "tiffinfo", "tiffcmp"})
            if (!qmtest::ToolAvailable(T)) GTEST_SKIP() << T << " is not installed";
        const char* Names[] = {"tiff/Arbitro.tiff", "tiff/Jobagent.tiff", "tiff/DudleyLeavittUtah.tiff"};
        std::string All;
        for (int i = 0; i < 3; ++i) {
            const std::string F = qmtest::FixturePath(Names[i]);
            if (F.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
            ASSERT_EQ(Shell("tiffcp -L -c lzw '" + F + "' '" + Page(i) + "'"), 0);
            All += " '" + Page(i) + "'";
        }
        ASSERT_EQ(Shell("tiffcp -L" + All + " '" + Three + "'"), 0);
        ASSERT_EQ(Shell("tiffcp -B" + All + " '" + ThreeMM + "'"), 0);
    }
    std::string Page(int i) const { return Tmp.File("page" + std::to_string(i) + ".tif"); }
    // Page n of File against page file Single, both made uncompressed strips by tiffcp first.
    std::string Differences(const std::string& File, int n, const std::string& Single) const {
        // Giving both sides the same compression and strip height leaves tiffcmp to report real
        // differences in tags or pixels, not in layout. An empty answer means the pages are equal.
        const std::string A = Tmp.File("a.cmp"), B = Tmp.File("b.cmp");
        // tiffcp takes the page as a number from 0 after a comma. A page that cannot be copied
        // must not answer an empty string, since that would count as equal.
        if (Shell("tiffcp -c none -s -r 16 '" + File + "'," + std::to_string(n) + " '" + A + "'") != 0)
            return "unreadable";
        Shell("tiffcp -c none -s -r 16 '" + Single + "' '" + B + "'");
        std::string Out;
        qmtest::RunCommand("tiffcmp '" + A + "' '" + B + "' 2>&1", &Out);
        // Without the removal, a later call whose tiffcp fails could compare files left from this
        // one.
        fs::remove(A);
        fs::remove(B);
        return Out;
    }
    // Pages of the chain as tiffdump lists them (tiffinfo also lists EXIF directories); -1 when
    // libtiff refuses the file.
    static int ToolPages(const std::string& File) {
        if (qmtest::TiffInfoPages(File) < 0) return -1;
        return int(qmtest::TiffDump(File).size());
    }
    // The ImageWidth tiffinfo reads on page n.
    static int Width(const std::string& File, int n) {
        std::string Out;
        qmtest::TiffInfo(File, "", Out, false);
        size_t p = 0;
        // Page n is the match number n + 1. The test for npos has to stop the loop, because npos +
        // 1 is 0 and the search would begin again at the first page.
        for (int i = 0; i <= n && p != std::string::npos; ++i) p = Out.find("Image Width: ", p + 1);
        // The label is 13 characters long, and stoi stops at the first character after the number.
        return p == std::string::npos ? -1 : std::stoi(Out.substr(p + 13));
    }
    qmtest::TempDir Tmp;
    // These initialisers call Tmp, so Tmp must stay declared before them.
    std::string Three = Tmp.File("three.tif"), ThreeMM = Tmp.File("threemm.tif");
};

TEST_F(TiffPageFiles, ReplaceTakesThePagesPlaceAndLeavesTheOthers) {
    for (int32_t Index : {0, 2}) {
        SCOPED_TRACE(Index);
        const std::string File = Tmp.File("replace.tif");
        // Both rounds use the same file name, so the second starts by overwriting the first result
        // with three fresh pages.
        fs::copy_file(Three, File, fs::copy_options::overwrite_existing);
        TVelbrinIO IO(nullptr);
        IO.GetVLBitmap()->Allocate(41, 13, vl24RGB);
        IO.Params().TIFF_ImageIndex = Index;
        // The return value is the number of pages in the file afterwards, which a replacement
        // leaves at 3.
        EXPECT_EQ(IO.ReplaceFileTIFF(File), 3);
        EXPECT_FALSE(IO.AbortRequested);
        EXPECT_EQ(ToolPages(File), 3);
        for (int n = 0; n < 3; ++n)
            if (n == Index)
                EXPECT_EQ(Width(File, n), 41);
            else
                EXPECT_EQ(Differences(File, n, Page(n)), "") << "page " << n;
    }
}

TEST_F(TiffPageFiles, ReplaceInAStreamChangesItOnlyOnSuccess) {
    for (bool MM : {false, true}) {
        SCOPED_TRACE(MM ? "MM" : "II");
        const Bytes Before = qmtest::ReadFileBytes(MM ? ThreeMM : Three);
        plat::TMemoryStream S;
        S.WriteBuffer(Before.data(), int64_t(Before.size()));
        S.SetPosition(0);
        TVelbrinIO IO(nullptr);
        IO.GetVLBitmap()->Allocate(19, 7, vl24RGB);
        IO.Params().TIFF_ImageIndex = 1;
        const std::string Out = Tmp.File("stream.tif");
        // The writer appends only to little-endian structures: the big-endian one stays whole.
        EXPECT_EQ(IO.ReplaceStreamTIFF(S), MM ? 0 : 3);
        // The memory is asked for after the call, since a growing stream may move its buffer.
        const auto* P = static_cast<const uint8_t*>(S.Memory());
        const Bytes After(P, P + S.Size());
        if (MM) {
            EXPECT_EQ(After, Before);
            continue;
        }
        qmtest::WriteFileBytes(Out, After);
        EXPECT_EQ(ToolPages(Out), 3);
        EXPECT_EQ(Width(Out, 1), 19);
        EXPECT_EQ(Differences(Out, 0, Page(0)), "");
        EXPECT_EQ(Differences(Out, 2, Page(2)), "");
    }
}

TEST_F(TiffPageFiles, DeleteEnumExtractAndInsertOnFiles) {
    const std::string File = Tmp.File("work.tif");
    fs::copy_file(Three, File);
    EXPECT_EQ(EnumTIFFIm(File), 3);
    EXPECT_EQ(DeleteTIFFIm(File, 1), 2);
    EXPECT_EQ(ToolPages(File), 2);
    // Pages 0, 1, 2 without page 1 leave 0, 2, so the old page 2 is now at index 1.
    EXPECT_EQ(Differences(File, 1, Page(2)), "");

    const std::string One = Tmp.File("one.tif");
    EXPECT_TRUE(ExtractTIFFImageFile(ThreeMM, One, 2));
    EXPECT_EQ(ToolPages(One), 1);
    EXPECT_EQ(Differences(One, 0, Page(2)), "");

    const std::string Five = Tmp.File("five.tif");
    // The pages of the second file go into the first at index 3, which is its end: 0, 1, 2
    // followed by 0, 2.
    EXPECT_TRUE(InsertTIFFImageFile(Three, File, Five, 3));
    EXPECT_EQ(ToolPages(Five), 5);
    EXPECT_EQ(Differences(Five, 4, Page(2)), "");

    // The indices may come in any order and all count in the file as it was before the call. From
    // 0, 1, 2, 0, 2 the entries at 4, 0 and 1 go, which leaves 2, 0.
    EXPECT_EQ(DeleteTIFFImGroup(Five, {4, 0, 1}), 2);
    EXPECT_EQ(EnumTIFFIm(Five), 2);
    EXPECT_EQ(Differences(Five, 0, Page(2)), "");
    EXPECT_EQ(Differences(Five, 1, Page(0)), "");
}

TEST_F(TiffPageFiles, FailuresLeaveTheFileAsItWas) {
    const std::string Text = Tmp.File("notes.tif"), File = Tmp.File("work.tif");
    qmtest::WriteFileBytes(Text, Bytes(400, 'x'));
    fs::copy_file(ThreeMM, File);
    // Replace and Delete turn both kinds of failure, a result of 0 and an exception, into false,
    // so one loop can run all the cases.
    auto Replace = [](const std::string& F) {
        TVelbrinIO IO(nullptr);
        IO.GetVLBitmap()->Allocate(8, 8, vl24RGB);
        IO.Params().TIFF_ImageIndex = 1;
        try {
            return IO.ReplaceFileTIFF(F) > 0;
        } catch (const plat::Exception&) {
            return false;
        }
    };
    auto Delete = [](const std::vector<int32_t>& Pages) {
        // Pages is captured by value because the returned function outlives the call that made it.
        return [Pages](const std::string& F) {
            try {
                return DeleteTIFFImGroup(F, Pages) > 0;
            } catch (const plat::Exception&) {
                return false;
            }
        };
    };
    struct Case {
        const char* Name;
        std::string Target;
        std::function<bool(const std::string&)> Run;
        bool ReadOnly;
    };
    const std::vector<Case> Cases = {
        // The writer appends only to little-endian files: the delete must not stay behind.
        {"replace in a big-endian file", File, Replace, false},
        {"replace in no TIFF", Text, Replace, false},
        {"delete every page", File, Delete({0, 1, 2}), false},
        {"delete in no TIFF", Text, Delete({0}), false},
        {"delete in a read-only folder", File, Delete({0}), true},
        {"replace in a read-only folder", File, Replace, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        if (C.ReadOnly && ::geteuid() == 0) continue;  // permissions do not bind root
        const Bytes Before = qmtest::ReadFileBytes(C.Target);
        // Mode 0555 on the folder stops files from being created, renamed or removed in it, while
        // work.tif itself keeps its own permissions.
        if (C.ReadOnly) ::chmod(Tmp.Path().c_str(), 0555);
        EXPECT_FALSE(C.Run(C.Target));
        ::chmod(Tmp.Path().c_str(), 0755);
        EXPECT_EQ(qmtest::ReadFileBytes(C.Target), Before);
        std::set<std::string> Left;
        // Listing the whole folder also catches a temporary file that a failed operation did not
        // remove.
        for (const auto& E : fs::directory_iterator(Tmp.Path())) Left.insert(E.path().filename().string());
        EXPECT_EQ(Left, (std::set<std::string>{"page0.tif", "page1.tif", "page2.tif", "three.tif", "threemm.tif",
                                               "notes.tif", "work.tif"}));
    }
    // Index 3 is one past the last of three pages; the refusal must come without an output file.
    EXPECT_FALSE(ExtractTIFFImageFile(File, Tmp.File("out.tif"), 3));
    EXPECT_FALSE(fs::exists(Tmp.File("out.tif")));
}

// Pictures become pages through the I/O component: a JPEG file read by content, and the image
// of a component (with stream headers on, which must not reach the page).
TEST_F(TiffPageFiles, EditorInsertsPicturesAsPages) {
    REQUIRE_FIXTURE(Jpeg, "jpeg/camera/Canon_40D.jpg");  // 100 x 68
    VLIOModuleStartup();                                 // the I/O module's start-up gives the editor its page maker
    TVLTIFFHandler H;
    ASSERT_TRUE(H.ReadFile(Three));
    // The JPEG goes between pages 0 and 1, giving 0, JPEG, 1, 2.
    ASSERT_TRUE(H.InsertPageAsFile(Jpeg, 1));
    TVelbrinIO IO(nullptr);
    IO.SetStreamHeaders(true);
    IO.GetVLBitmap()->Allocate(23, 5, vl24RGB);
    // Index 10 is beyond the end, so the picture is appended as page 4.
    ASSERT_TRUE(H.InsertPageAsImage(&IO, 10));
    // Neither refused insertion may add a page; the count of 5 below confirms it.
    EXPECT_FALSE(H.InsertPageAsImage(nullptr, 0));
    EXPECT_FALSE(H.InsertPageAsFile(Tmp.File("missing.jpg"), 0));
    const std::string Out = Tmp.File("five.tif");
    H.WriteFile(Out);
    ASSERT_EQ(ToolPages(Out), 5);
    EXPECT_EQ(Width(Out, 1), 100);
    EXPECT_EQ(Width(Out, 4), 23);
    // The library's own reader finds the same pages.
    TVelbrinIO Reader(nullptr);
    Reader.Params().TIFF_ImageIndex = 4;
    // The load answers the number of pages in the file, although it reads just the one chosen by
    // TIFF_ImageIndex.
    EXPECT_EQ(Reader.LoadFromFileTIFF(Out), 5);
    EXPECT_FALSE(Reader.AbortRequested);
    EXPECT_EQ(Reader.GetVLBitmap()->GetWidth(), 23);
    EXPECT_EQ(Reader.GetVLBitmap()->GetHeight(), 5);
    EXPECT_EQ(Differences(Out, 0, Page(0)), "");
    EXPECT_EQ(Differences(Out, 2, Page(1)), "");
    EXPECT_EQ(Differences(Out, 3, Page(2)), "");
}

}  // namespace
