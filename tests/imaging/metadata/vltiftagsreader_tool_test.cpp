// IFDs of real TIFF files read through TVLTIFTagsReader and checked against tiffdump and exiftool.
#include "imaging/metadata/vltiftagsreader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "platform/rtl/sysutils.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

using qmtest::TDumpedTag;

// Every tag of every directory agrees with tiffdump: count, SHORT/LONG values, rationals, texts.
void CompareWithTiffDump(const std::string& Path) {
    // The dump is the oracle, and a directory's position in it is used below as the page index
    // given to the reader.
    auto Dirs = qmtest::TiffDump(Path);
    EXPECT_FALSE(Dirs.empty()) << "tiffdump read nothing of " << Path;
    // ASSERT returns from this helper alone, so a calling test goes on after it.
    ASSERT_FALSE(Dirs.empty()) << Path;
    for (size_t d = 0; d < Dirs.size(); ++d) {
        // The file is opened anew for each directory. PageCount must still give the length of the
        // whole chain, whichever directory was asked for.
        TVLTIFTagsReader R(Path, int32_t(d));
        EXPECT_EQ(R.PageCount(), int32_t(Dirs.size())) << Path;
        EXPECT_EQ(R.Env().NumTags, Dirs[d].size()) << Path << " directory " << d;
        for (const TDumpedTag& T : Dirs[d]) {
            SCOPED_TRACE(Path + " directory " + std::to_string(d) + " tag " + std::to_string(T.Tag));
            EXPECT_EQ(R.TagLength(T.Tag), T.Count);
            // Types 3 and 4 are SHORT and LONG. The values are compared when the dump lists as
            // many as the count says; otherwise just the length above is checked.
            if ((T.Type == 3 || T.Type == 4) && T.Values.size() == T.Count) {
                std::vector<int32_t> V;
                ASSERT_EQ(R.GetIntegerArray(T.Tag, V), int32_t(T.Count));
                for (size_t i = 0; i < V.size(); ++i) {
                    // The reader returns int32_t, so a LONG above 0x7FFFFFFF comes back negative:
                    // 4294967295 arrives as -1, and the cast restores it before the comparison.
                    EXPECT_EQ(uint32_t(V[i]), std::stoul(T.Values[i])) << "element " << i;
                    EXPECT_EQ(R.GetIntegerIndexed(T.Tag, int32_t(i)), V[i]);
                }
                if (T.Count == 1) {
                    EXPECT_EQ(uint32_t(R.GetInteger(T.Tag)), std::stoul(T.Values[0]));
                }
            } else if ((T.Type == 5 || T.Type == 10) && T.Values.size() == T.Count) {
                // The tolerance is relative above 1 and absolute below it, since the dump holds
                // decimal text: 300 may differ by 0.03, 0.02 by 0.0001.
                for (size_t i = 0; i < T.Count; ++i) {
                    double Want = std::stod(T.Values[i]);
                    EXPECT_NEAR(R.GetRationalIndexed(T.Tag, int32_t(i)), Want, 1e-4 * std::max(1.0, std::fabs(Want)));
                }
            } else if (T.Type == 2 && T.Text.find('\\') == T.Text.size() - 2 && T.Text.ends_with("\\0")) {
                std::string S;
                R.GetString(T.Tag, S);
                const std::string Letters = T.Text.substr(0, T.Text.size() - 2);
                EXPECT_EQ(S, T.Count > 4 ? Letters : Letters + std::string(1, '\0'));
            }
        }
    }
}

TEST(TiffTagsReaderTool, FixturesAgreeWithTiffDump) {
    REQUIRE_TOOL("tiffdump");
    for (const char* Name :
         {"Arbitro.tiff", "BSG1.tiff", "DudleyLeavittUtah.tiff", "Jobagent.tiff", "Picoawards.tiff"}) {
        std::string Path = qmtest::FixturePath(std::string("tiff/") + Name);
        // The skip leaves the test at the first absent sample; those before it in the list have
        // been compared by then.
        if (Path.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
        CompareWithTiffDump(Path);
    }
}

std::string Exif(const std::string& Path, const std::string& Tag) { return qmtest::ExiftoolTag(Path, Tag); }

// A picture made by ImageMagick, rewritten in each byte order with two pages, then given EXIF data.
TEST(TiffTagsReaderTool, BothByteOrdersReadTheSameAsTheTools) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiffcp");
    REQUIRE_TOOL("tiffdump");
    REQUIRE_TOOL("exiftool");
    qmtest::TempDir Dir;
    const std::string A = Dir.File("a.tif"), B = Dir.File("b.tif");
    // The two pages differ in both width and height, so tags 256 and 257 show below which page a
    // reader really loaded.
    ASSERT_EQ(qmtest::RunCommand("convert -size 4x3 xc:red '" + A + "' && convert -size 5x2 xc:blue '" + B + "'"), 0);
    for (const char* Order : {"-B", "-L"}) {
        const std::string F = Dir.File(std::string("out") + Order + ".tif");
        // A command line per run of an outside tool: the temporary strings cost nothing beside it.
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
        ASSERT_EQ(qmtest::RunCommand(std::string("tiffcp ") + Order + " '" + A + "' '" + B + "' '" + F + "'"), 0);
        // The tags are written before the comparison below, so the dump and the reader both see
        // the directories as exiftool left them.
        ASSERT_EQ(qmtest::ExiftoolWrite(F,
                                        "-IFD0:Make=Quill -IFD0:XPTitle=Caf\xC3\xA9 "
                                        "-ExposureTime=1/50 -FNumber=2.8 -ISO=400"),
                  0);
        SCOPED_TRACE(Order);
        CompareWithTiffDump(F);

        TVLTIFTagsReader P0(F, 0), P1(F, 1);
        EXPECT_EQ(P0.Env().Intel, std::string(Order) == "-L");
        EXPECT_EQ(P0.PageCount(), 2);
        EXPECT_EQ(P0.GetInteger(256), 4);
        EXPECT_EQ(P0.GetInteger(257), 3);
        EXPECT_EQ(P1.GetInteger(256), 5);
        EXPECT_EQ(P1.GetInteger(257), 2);
        std::string S;
        P0.GetString(271, S);
        EXPECT_EQ(S, Exif(F, "Make"));
        TIFFReadWideString(P0.Env(), 40091, S);
        EXPECT_EQ(S, Exif(F, "XPTitle"));
        // Exposure data sits in an IFD of its own that tag 34665 of the first page points to, so
        // it is read through a second reader built on P0.
        TVLTIFTagsReader Sub(P0, 34665);
        // std::stod stops at the first character that cannot belong to a number, so this needs the
        // decimal form from exiftool: "1/50" would parse as 1 instead of 0.02.
        EXPECT_DOUBLE_EQ(Sub.GetRational(33434), std::stod(Exif(F, "ExposureTime")));
        EXPECT_DOUBLE_EQ(Sub.GetRational(33437), std::stod(Exif(F, "FNumber")));
        EXPECT_EQ(Sub.GetInteger(34855), std::stoi(Exif(F, "ISO")));
    }
}

TEST(TiffTagsReaderTool, MissingFileRaises) {
    qmtest::TempDir Dir;
    // The temporary directory is new and nothing is written to it, so the path cannot exist.
    EXPECT_THROW(TVLTIFTagsReader(Dir.File("none.tif"), 0), plat::Exception);
}

}  // namespace
