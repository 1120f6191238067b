// IFDs of real TIFF files read through TVLTIFTagsReader and checked against tiffdump and exiftool.
#include "imaging/metadata/vltiftagsreader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "platform/rtl/sysutils.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

struct DumpedTag {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    std::vector<std::string> Values;  // empty when tiffdump cut the list short
    std::string Text;                 // the raw text between < and >
};

bool AllDigits(const std::string& S) {
    return !S.empty() && S.find_first_not_of("0123456789") == std::string::npos;
}

// One entry line of tiffdump: "Name (tag) TYPE (type) count<text>", or "tag (0xhex) TYPE (type)
// count<text>" for tags it has no name for. Read from the end, so names may hold blanks.
bool ParseDumpLine(const std::string& L, DumpedTag& T) {
    const size_t lt = L.find('<');
    if (lt == std::string::npos || L.back() != '>') return false;
    std::istringstream Head(L.substr(0, lt));
    std::vector<std::string> W;
    for (std::string S; Head >> S;) W.push_back(S);
    if (W.size() < 5) return false;
    auto inParens = [](const std::string& S) {
        return S.size() > 2 && S.front() == '(' && S.back() == ')' ? S.substr(1, S.size() - 2) : std::string();
    };
    const std::string count = W[W.size() - 1], type = inParens(W[W.size() - 2]);
    const std::string tagField = inParens(W[W.size() - 4]);
    const std::string tag = tagField.rfind("0x", 0) == 0 ? W[W.size() - 5] : tagField;
    if (!AllDigits(count) || !AllDigits(type) || !AllDigits(tag)) return false;
    T.Tag = uint16_t(std::stoul(tag));
    T.Type = uint16_t(std::stoul(type));
    T.Count = uint32_t(std::stoul(count));
    T.Text = L.substr(lt + 1, L.size() - lt - 2);
    return true;
}

// tiffdump's directories, each a list of its entries.
std::vector<std::vector<DumpedTag>> TiffDump(const std::string& Path) {
    std::string Out;
    EXPECT_EQ(qmtest::RunCommand("tiffdump '" + Path + "'", &Out), 0);
    std::vector<std::vector<DumpedTag>> Dirs;
    std::istringstream In(Out);
    std::string L;
    while (std::getline(In, L)) {
        if (L.rfind("Directory ", 0) == 0) {
            Dirs.emplace_back();
            continue;
        }
        DumpedTag T;
        if (Dirs.empty() || !ParseDumpLine(L, T)) continue;
        if (T.Text.find("...") == std::string::npos) {
            std::istringstream V(T.Text);
            std::string W;
            while (V >> W) T.Values.push_back(W);
        }
        Dirs.back().push_back(T);
    }
    return Dirs;
}

// Every tag of every directory agrees with tiffdump: count, SHORT/LONG values, rationals, texts.
void CompareWithTiffDump(const std::string& Path) {
    auto Dirs = TiffDump(Path);
    ASSERT_FALSE(Dirs.empty()) << Path;
    for (size_t d = 0; d < Dirs.size(); ++d) {
        TVLTIFTagsReader R(Path, int32_t(d));
        EXPECT_EQ(R.PageCount(), int32_t(Dirs.size())) << Path;
        EXPECT_EQ(R.Env().NumTags, Dirs[d].size()) << Path << " directory " << d;
        for (const DumpedTag& T : Dirs[d]) {
            SCOPED_TRACE(Path + " directory " + std::to_string(d) + " tag " + std::to_string(T.Tag));
            EXPECT_EQ(R.TagLength(T.Tag), T.Count);
            if ((T.Type == 3 || T.Type == 4) && T.Values.size() == T.Count) {
                std::vector<int32_t> V;
                ASSERT_EQ(R.GetIntegerArray(T.Tag, V), int32_t(T.Count));
                for (size_t i = 0; i < V.size(); ++i) {
                    EXPECT_EQ(uint32_t(V[i]), std::stoul(T.Values[i])) << "element " << i;
                    EXPECT_EQ(R.GetIntegerIndexed(T.Tag, int32_t(i)), V[i]);
                }
                if (T.Count == 1) {
                    EXPECT_EQ(uint32_t(R.GetInteger(T.Tag)), std::stoul(T.Values[0]));
                }
            } else if ((T.Type == 5 || T.Type == 10) && T.Values.size() == T.Count) {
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
    for (const char* Name : {"Arbitro.tiff", "BSG1.tiff", "DudleyLeavittUtah.tiff", "Jobagent.tiff", "Picoawards.tiff"}) {
        std::string Path = qmtest::FixturePath(std::string("tiff/") + Name);
        if (Path.empty()) GTEST_SKIP() << "fixture tiff/" << Name << " is absent";
        CompareWithTiffDump(Path);
    }
}

std::string Exif(const std::string& Path, const std::string& Tag) {
    std::string Out;
    qmtest::RunCommand("exiftool -s3 -n -" + Tag + " '" + Path + "'", &Out);
    while (!Out.empty() && (Out.back() == '\n' || Out.back() == '\r')) Out.pop_back();
    return Out;
}

// A picture made by ImageMagick, rewritten in each byte order with two pages, then given EXIF data.
TEST(TiffTagsReaderTool, BothByteOrdersReadTheSameAsTheTools) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiffcp");
    REQUIRE_TOOL("tiffdump");
    REQUIRE_TOOL("exiftool");
    qmtest::TempDir Dir;
    const std::string A = Dir.File("a.tif"), B = Dir.File("b.tif");
    ASSERT_EQ(qmtest::RunCommand("convert -size 4x3 xc:red '" + A + "' && convert -size 5x2 xc:blue '" + B + "'"), 0);
    for (const char* Order : {"-B", "-L"}) {
        const std::string F = Dir.File(std::string("out") + Order + ".tif");
        ASSERT_EQ(qmtest::RunCommand(std::string("tiffcp ") + Order + " '" + A + "' '" + B + "' '" + F + "'"), 0);
        ASSERT_EQ(qmtest::RunCommand("exiftool -q -overwrite_original -IFD0:Make=Quill -IFD0:XPTitle=Caf\xC3\xA9 "
                                     "-ExposureTime=1/50 -FNumber=2.8 -ISO=400 '" + F + "'"),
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
        TVLTIFTagsReader Sub(P0, 34665);
        EXPECT_DOUBLE_EQ(Sub.GetRational(33434), std::stod(Exif(F, "ExposureTime")));
        EXPECT_DOUBLE_EQ(Sub.GetRational(33437), std::stod(Exif(F, "FNumber")));
        EXPECT_EQ(Sub.GetInteger(34855), std::stoi(Exif(F, "ISO")));
    }
}

TEST(TiffTagsReaderTool, MissingFileRaises) {
    qmtest::TempDir Dir;
    EXPECT_THROW(TVLTIFTagsReader(Dir.File("none.tif"), 0), plat::Exception);
}

}  // namespace
