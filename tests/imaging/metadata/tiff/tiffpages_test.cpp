// Page deletion, extraction and insertion on multi-page TIFFs made by tiffcp (LZW and PackBits
// strips, Deflate tiles, uncompressed strips; both byte orders). Each result is read back by
// tiffinfo and compared page by page with tiffcmp against the single pages they came from.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/metadata/tiff/tiffpages.h"
#include "platform/rtl/streams.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

namespace {

using namespace velbrin;
using Bytes = std::vector<uint8_t>;

int Quiet(const std::string& Command) { return qmtest::RunCommand(Command + " > /dev/null 2>&1"); }

// Four single pages of different layouts, and multi-page files of them made by tiffcp.
class TiffPages : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* T : {"tiffcp", "tiffinfo", "tiffcmp", "tiffset", "tiffdump"})
            if (!qmtest::ToolAvailable(T)) GTEST_SKIP() << T << " is not installed";
        struct Page {
            const char* Fixture;
            const char* Options;
        };
        const Page Pages[] = {
            {"tiff/Arbitro.tiff", "-c lzw"},
            {"tiff/DudleyLeavittUtah.tiff", "-c zip -t -w 64 -l 64"},
            {"tiff/Jobagent.tiff", "-c packbits -r 16"},
            {"tiff/Picoawards.tiff", "-c none -r 40"},
        };
        for (int i = 0; i < 4; ++i) {
            const std::string F = qmtest::FixturePath(Pages[i].Fixture);
            if (F.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
            for (const char* Order : {"-L", "-B"}) {
                const std::string Out = Single(i, Order[1] == 'B');
                // A command line per run of an outside tool: the temporary strings cost nothing beside it.
                // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
                ASSERT_EQ(Quiet("tiffcp " + std::string(Order) + " " + Pages[i].Options + " '" + F + "' '" + Out + "'"),
                          0);
            }
        }
    }
    std::string Single(int i, bool MM) const { return Tmp.File("p" + std::to_string(i) + (MM ? "mm" : "ii") + ".tif"); }
    // tiffcp of the given single pages, in that order.
    std::string Combine(const std::vector<int>& Order, bool MM, const std::string& Name) const {
        std::string Command = std::string("tiffcp ") + (MM ? "-B" : "-L");
        for (int i : Order) Command += " '" + Single(i, MM) + "'";
        std::string Out = Tmp.File(Name);
        EXPECT_EQ(Quiet(Command + " '" + Out + "'"), 0);
        return Out;
    }
    static Bytes Stream(plat::TMemoryStream& S) {
        const auto* P = static_cast<const uint8_t*>(S.Memory());
        return Bytes(P, P + S.Size());
    }
    static void Load(plat::TMemoryStream& S, const std::string& File) {
        const Bytes B = qmtest::ReadFileBytes(File);
        S.Clear();
        S.WriteBuffer(B.data(), int64_t(B.size()));
        S.SetPosition(0);
    }
    // tiffcmp prints every difference but answers 0 for most of them: same only when silent.
    static std::string Differences(const std::string& A, const std::string& B) {
        std::string Out;
        if (qmtest::RunCommand("tiffcmp '" + A + "' '" + B + "' 2>&1", &Out) != 0 && Out.empty())
            Out = "tiffcmp failed";
        return Out;
    }
    // Page n of File against single page Singles[n], for every page of the file; both are first
    // made uncompressed strips by tiffcp, so that only their pixels and picture tags are compared.
    static constexpr const char* kNormalise = "tiffcp -c none -s -r 16 '";
    std::string PageDifferences(const std::string& File, const std::vector<int>& Singles, bool MM) const {
        std::string All;
        for (size_t n = 0; n < Singles.size(); ++n) {
            const std::string A = Tmp.File("a.tif"), B = Tmp.File("b.tif");
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
            if (Quiet(kNormalise + File + "'," + std::to_string(n) + " '" + A + "'") != 0)
                return "page " + std::to_string(n) + " unreadable";
            EXPECT_EQ(Quiet(kNormalise + Single(Singles[n], MM) + "' '" + B + "'"), 0);
            All += Differences(A, B);
        }
        return All;
    }
    qmtest::TempDir Tmp;
};

TEST_F(TiffPages, DeleteKeepsTheOtherPagesIntactInBothByteOrders) {
    struct Case {
        std::vector<int32_t> Drop;
        std::vector<int> Kept;
    };
    const std::vector<Case> Cases = {
        {{0, 2}, {1, 3}},
        {{3}, {0, 1, 2}},
        {{2, 0, 2, 9}, {1, 3}},
        {{1, 2, 3}, {0}},
    };
    for (bool MM : {false, true})
        for (const Case& C : Cases) {
            SCOPED_TRACE(std::string(MM ? "MM" : "II") + " kept " + std::to_string(C.Kept.size()));
            plat::TMemoryStream S;
            Load(S, Combine({0, 1, 2, 3}, MM, "four.tif"));
            ASSERT_EQ(_DeleteTIFFImStreamGroup(S, C.Drop.data(), int32_t(C.Drop.size())), int32_t(C.Kept.size()));
            const std::string Out = Tmp.File("out.tif");
            qmtest::WriteFileBytes(Out, Stream(S));
            EXPECT_EQ(qmtest::TiffInfoPages(Out), int(C.Kept.size()));
            EXPECT_EQ(PageDifferences(Out, C.Kept, MM), "");
            EXPECT_EQ(Stream(S)[0], MM ? 'M' : 'I');
        }
}

TEST_F(TiffPages, ExtractGivesOnePageOfTheSameByteOrder) {
    for (bool MM : {false, true}) {
        SCOPED_TRACE(MM ? "MM" : "II");
        plat::TMemoryStream S, D;
        Load(S, Combine({2, 1, 0}, MM, "three.tif"));
        ASSERT_TRUE(_ExtractTIFFImStream(S, 1, D));
        const std::string Out = Tmp.File("page.tif");
        qmtest::WriteFileBytes(Out, Stream(D));
        EXPECT_EQ(qmtest::TiffInfoPages(Out), 1);
        EXPECT_EQ(PageDifferences(Out, {1}, MM), "");
        EXPECT_EQ(Stream(D)[0], MM ? 'M' : 'I');
    }
}

TEST_F(TiffPages, InsertPutsEveryPageInOrderAndMarksTheInsertedOnes) {
    for (bool MM : {false, true}) {
        SCOPED_TRACE(MM ? "MM" : "II");
        const std::string Source = Combine({0, 1, 2}, MM, "three.tif");
        const std::string Insert = Combine({3, 2}, MM, "two.tif");
        // NewSubfileType 0 on the first inserted page: it must come out as 2 (bit 1 set).
        ASSERT_EQ(Quiet("tiffset -d 0 -s 254 0 '" + Insert + "'"), 0);
        plat::TMemoryStream S, I, D;
        Load(S, Source);
        Load(I, Insert);
        ASSERT_TRUE(_InsertTIFFImStream(S, I, 1, D));
        const std::string Out = Tmp.File("five.tif");
        qmtest::WriteFileBytes(Out, Stream(D));
        EXPECT_EQ(qmtest::TiffInfoPages(Out), 5);
        // Only the inserted page that had NewSubfileType differs from where it came from.
        EXPECT_EQ(PageDifferences(Out, {0, 3, 2, 1, 2}, MM), "SubFileType: 2 0\n");
        // Directory 1 is the first inserted page; it alone had the tag.
        const auto Dirs = qmtest::TiffDump(Out);
        int FirstWithTwo = -1;
        for (size_t d = 0; d < Dirs.size(); ++d) {
            const qmtest::TDumpedTag* Sub = qmtest::FindDumpedTag(Dirs[d], 254);
            if (!Sub) continue;
            EXPECT_EQ(Sub->Type, 4) << "directory " << d;
            EXPECT_NE(Sub->Text, "0") << "directory " << d;
            if (Sub->Text == "2" && FirstWithTwo < 0) FirstWithTwo = int(d);
        }
        EXPECT_EQ(FirstWithTwo, 1);
        // Index = page count appends.
        plat::TMemoryStream D2;
        S.SetPosition(0);
        I.SetPosition(0);
        ASSERT_TRUE(_InsertTIFFImStream(S, I, 3, D2));
        qmtest::WriteFileBytes(Out, Stream(D2));
        EXPECT_EQ(PageDifferences(Out, {0, 1, 2, 3, 2}, MM), "SubFileType: 2 0\n");
    }
}

TEST_F(TiffPages, EXIFDirectoryIsCopiedWithItsPage) {
    if (!qmtest::ToolAvailable("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    const std::string Two = Combine({0, 1}, false, "two.tif");
    ASSERT_EQ(qmtest::ExiftoolWrite(Two, "-ExposureTime=1/250 -Artist=someone"), 0);
    plat::TMemoryStream S;
    Load(S, Two);
    ASSERT_EQ(_DeleteTIFFImStream(S, 1), 1);
    const std::string Out = Tmp.File("out.tif");
    qmtest::WriteFileBytes(Out, Stream(S));
    EXPECT_EQ(qmtest::ExiftoolValues(Out, "-ExposureTime -Artist"), "1/250\nsomeone");
}

TEST_F(TiffPages, UnreadableStructuresChangeNothing) {
    plat::TMemoryStream Two, MMTwo, Text, Out;
    Load(Two, Combine({0, 2}, false, "two.tif"));
    Load(MMTwo, Combine({0, 2}, true, "twomm.tif"));
    Text.WriteBuffer(std::string(64, 'x').data(), 64);
    const Bytes Original = Stream(Two);

    // A strip that lies past the end of the data.
    plat::TMemoryStream Cut;
    Cut.WriteBuffer(Original.data(), int64_t(Original.size()) - 2000);
    const Bytes CutBytes = Stream(Cut);

    struct DeleteCase {
        const char* Name;
        plat::TMemoryStream& S;
        std::vector<int32_t> Drop;
        Bytes Before;
    };
    const std::vector<DeleteCase> Deletes = {
        {"no TIFF", Text, {0}, Stream(Text)},
        {"every page", Two, {0, 1}, Original},
        {"data cut short", Cut, {1}, CutBytes},
    };
    for (const DeleteCase& C : Deletes) {
        SCOPED_TRACE(C.Name);
        C.S.SetPosition(0);
        EXPECT_EQ(_DeleteTIFFImStreamGroup(C.S, C.Drop.data(), int32_t(C.Drop.size())), 0);
        EXPECT_EQ(Stream(C.S), C.Before);
    }
    EXPECT_EQ(_EnumTIFFImStream(Text), 0);
    EXPECT_FALSE(_ExtractTIFFImStream(Two, 2, Out));
    EXPECT_FALSE(_ExtractTIFFImStream(Text, 0, Out));
    EXPECT_FALSE(_InsertTIFFImStream(Two, Two, 3, Out));    // past the page count
    EXPECT_FALSE(_InsertTIFFImStream(Two, MMTwo, 0, Out));  // byte orders differ
    EXPECT_EQ(Out.Size(), 0);
}

TEST_F(TiffPages, ACircularChainEnds) {
    plat::TMemoryStream S;
    Load(S, Combine({0, 1, 2}, false, "three.tif"));
    Bytes B = Stream(S);
    auto U32 = [&](size_t At) {
        return uint32_t(B[At]) | uint32_t(B[At + 1]) << 8 | uint32_t(B[At + 2]) << 16 | uint32_t(B[At + 3]) << 24;
    };
    auto U16 = [&](size_t At) { return uint32_t(B[At]) | uint32_t(B[At + 1]) << 8; };
    const uint32_t First = U32(4);
    const size_t Link0 = First + 2 + 12 * U16(First);
    const uint32_t Second = U32(Link0);
    const size_t Link1 = Second + 2 + 12 * U16(Second);
    for (int i = 0; i < 4; ++i) B[Link1 + i] = uint8_t(First >> (8 * i));  // page 1 links back to page 0
    plat::TMemoryStream C;
    C.WriteBuffer(B.data(), int64_t(B.size()));
    C.SetPosition(0);
    EXPECT_EQ(_EnumTIFFImStream(C), 2);
    C.SetPosition(0);
    EXPECT_EQ(_DeleteTIFFImStream(C, 0), 1);
}

}  // namespace
