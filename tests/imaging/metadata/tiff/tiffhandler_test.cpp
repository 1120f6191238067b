// The TIFF page editor on multi-page files made by tiffcp (LZW strips, Deflate tiles, PackBits
// strips; both byte orders): round trips and edits read back by tiffinfo and tiffdump, untouched
// pages compared by their raw strip and tile bytes as tiffinfo -d -r prints them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "imaging/metadata/tiff/tiffhandler.h"
#include "imaging/metadata/tiff/tiffpages.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "tests/imaging/metadata/tiffbuilder.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"
#include "tests/support/tiffdamage.h"

namespace {

using namespace velbrin;
using Bytes = std::vector<uint8_t>;

int Shell(const std::string& Command) { return qmtest::RunCommand(Command + " > /dev/null 2>&1"); }

// Reads the sample Name of the hostile TIFF files (tests/data/hostile/tiff) into H.
void ReadHostileSample(const std::string& Name, TVLTIFFHandler& H) {
    const Bytes In = qmtest::ReadFileBytes(qmtest::TestDataPath("hostile/tiff/" + Name));
    ASSERT_FALSE(In.empty());
    plat::TMemoryStream S;
    S.WriteBuffer(In.data(), int64_t(In.size()));
    ASSERT_TRUE(H.ReadStream(S));
}

class TiffHandler : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* T : {"tiffcp", "tiffinfo", "tiffdump"})
            if (!qmtest::ToolAvailable(T)) GTEST_SKIP() << T << " is not installed";
        const char* Names[] = {"tiff/Arbitro.tiff", "tiff/DudleyLeavittUtah.tiff", "tiff/Jobagent.tiff"};
        const char* Options[] = {"-c lzw", "-c zip -t -w 64 -l 64", "-c packbits -r 16"};
        for (bool MM : {false, true}) {
            std::string All;
            for (int i = 0; i < 3; ++i) {
                const std::string F = qmtest::FixturePath(Names[i]);
                if (F.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
                const std::string Out = Page(i, MM);
                // A command line per run of an outside tool: the temporary strings cost nothing beside it.
                // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
                ASSERT_EQ(
                    Shell(std::string("tiffcp ") + (MM ? "-B " : "-L ") + Options[i] + " '" + F + "' '" + Out + "'"),
                    0);
                All += " '" + Out + "'";
            }
            ASSERT_EQ(Shell(std::string("tiffcp ") + (MM ? "-B" : "-L") + All + " '" + Three(MM) + "'"), 0);
        }
    }
    std::string Page(int i, bool MM) const { return Tmp.File("p" + std::to_string(i) + (MM ? "mm" : "ii") + ".tif"); }
    std::string Three(bool MM) const { return Tmp.File(MM ? "threemm.tif" : "threeii.tif"); }
    // The tags and raw strip or tile bytes of page n as tiffinfo prints them, without the
    // directory's own offset.
    static std::string Raw(const std::string& File, int n) {
        std::string Out;
        qmtest::TiffInfo(File, "-d -r", Out, false);
        std::string Page;
        int Dir = -1;
        size_t Pos = 0;
        while (Pos < Out.size()) {
            size_t End = Out.find('\n', Pos);
            if (End == std::string::npos) End = Out.size();
            const std::string Line = Out.substr(Pos, End - Pos);
            Pos = End + 1;
            if (Line.rfind("TIFF Directory at offset", 0) == 0) {
                ++Dir;
                continue;
            }
            if (Line.rfind("=== TIFF directory", 0) == 0) continue;
            if (Dir == n) Page += Line + "\n";
        }
        return Page;
    }
    qmtest::TempDir Tmp;
};

TEST_F(TiffHandler, RoundTripKeepsEveryPageByteForByte) {
    for (bool MM : {false, true}) {
        SCOPED_TRACE(MM ? "MM" : "II");
        TVLTIFFHandler H;
        ASSERT_TRUE(H.ReadFile(Three(MM)));
        EXPECT_EQ(H.GetPagesCount(), 3);
        EXPECT_EQ(H.BigEndian(), MM);
        const std::string Out = Tmp.File("out.tif");
        H.WriteFile(Out);
        EXPECT_EQ(qmtest::ReadFileBytes(Out)[0], MM ? 'M' : 'I');
        ASSERT_EQ(qmtest::TiffInfoPages(Out), 3);
        for (int n = 0; n < 3; ++n) {
            const std::string Before = Raw(Three(MM), n);
            EXPECT_GT(Before.size(), 1000u);
            EXPECT_EQ(Raw(Out, n), Before) << "page " << n;
        }
    }
}

TEST_F(TiffHandler, TagAndPageEditsAreReadBackByLibtiff) {
    for (bool MM : {false, true}) {
        SCOPED_TRACE(MM ? "MM" : "II");
        TVLTIFFHandler H;
        ASSERT_TRUE(H.ReadFile(Three(MM)));
        const std::string Untouched0 = Raw(Page(0, MM), 0), Untouched2 = Raw(Three(MM), 2);
        // Page 1: new text, orientation and resolution; the software tag goes.
        ASSERT_TRUE(H.SetValue(1, 315, 2, std::string("Someone Else")));
        ASSERT_TRUE(H.SetValue(1, 274, 3, int64_t(6)));
        ASSERT_TRUE(H.SetValue(1, 282, 5, 72.5));
        H.DeleteTag(1, H.FindTag(1, 305));
        EXPECT_EQ(H.FindTag(1, 305), -1);
        // Page 0 moves to the end: the page read from its own file goes in after the last page.
        H.DeletePage(0);
        ASSERT_TRUE(H.InsertTIFFFile(Page(0, MM), 2));
        const std::string Out = Tmp.File("edited.tif");
        H.WriteFile(Out);
        ASSERT_EQ(qmtest::TiffInfoPages(Out), 3);
        std::string Info;
        qmtest::TiffInfo(Out, "-0", Info);
        EXPECT_NE(Info.find("Artist: Someone Else"), std::string::npos) << Info;
        EXPECT_NE(Info.find("Orientation: row 0 rhs, col 0 top"), std::string::npos) << Info;
        EXPECT_NE(Info.find("Resolution: 72.5,"), std::string::npos) << Info;
        EXPECT_EQ(Info.find("Software:"), std::string::npos) << Info;
        EXPECT_EQ(Raw(Out, 1), Untouched2);
        EXPECT_EQ(Raw(Out, 2), Untouched0);
    }
}

// The sizes of a page's strips or tiles are written from the blocks when their entry was deleted:
// the page reads back, by us and by libtiff, with the same picture bytes, and saves the same again.
TEST_F(TiffHandler, DeletedByteCountsAreWrittenFromTheBlocks) {
    for (bool MM : {false, true}) {
        SCOPED_TRACE(MM ? "MM" : "II");
        // The three-page file has strips (page 0 a single one); its second page alone has tiles.
        const struct {
            std::string File;
            int32_t Pages, Code;
        } Cases[] = {{Three(MM), 3, 279}, {Page(1, MM), 1, 325}};
        for (const auto& c : Cases) {
            TVLTIFFHandler H;
            ASSERT_TRUE(H.ReadFile(c.File));
            for (int32_t p = 0; p < c.Pages; ++p) {
                ASSERT_GE(H.FindTag(p, c.Code), 0) << p;
                H.DeleteTag(p, H.FindTag(p, c.Code));
                ASSERT_EQ(H.FindTag(p, c.Code), -1);
            }
            const std::string Out = Tmp.File("uncounted.tif");
            H.WriteFile(Out);
            ASSERT_EQ(qmtest::TiffInfoPages(Out), c.Pages);
            for (int32_t p = 0; p < c.Pages; ++p) EXPECT_EQ(Raw(Out, p), Raw(c.File, p)) << "page " << p;
            TVLTIFFHandler Back;
            ASSERT_TRUE(Back.ReadFile(Out)) << Back.ReadError();
            for (int32_t p = 0; p < c.Pages; ++p) EXPECT_GE(Back.FindTag(p, c.Code), 0) << p;
            const std::string Again = Tmp.File("again.tif");
            Back.WriteFile(Again);
            EXPECT_EQ(qmtest::ReadFileBytes(Again), qmtest::ReadFileBytes(Out));
        }
    }
}

TEST_F(TiffHandler, ExifDirectoryOfAPageIsCopiedOutAndPutBack) {
    REQUIRE_TOOL("tiffcmp");
    for (bool MM : {false, true}) {
        SCOPED_TRACE(MM ? "MM" : "II");
        TVLTIFFHandler H;
        ASSERT_TRUE(H.ReadFile(Three(MM)));
        TVLTIFFHandler Exif;
        EXPECT_FALSE(H.GetSubIFD(1, 34665, Exif));  // none yet: one empty page to fill
        ASSERT_EQ(Exif.GetPagesCount(), 1);
        EXPECT_EQ(Exif.GetTagsCount(0), 0);
        ASSERT_TRUE(Exif.SetValue(0, 36867, 2, std::string("2004:05:17 14:22:01")));
        ASSERT_TRUE(H.SetSubIFD(1, 34665, Exif));
        const std::string Out = Tmp.File("exif.tif");
        H.WriteFile(Out);
        bool Pointer = false;
        for (const auto& Directory : qmtest::TiffDump(Out)) {
            const qmtest::TDumpedTag* T = qmtest::FindDumpedTag(Directory, 34665);
            Pointer = Pointer || (T && T->Type == 4 && T->Count == 1);
        }
        EXPECT_TRUE(Pointer);

        // Read back, then the existing directory edited: a second entry, the first one kept.
        TVLTIFFHandler Back, Dir;
        ASSERT_TRUE(Back.ReadFile(Out));
        ASSERT_TRUE(Back.GetSubIFD(1, 34665, Dir));
        EXPECT_EQ(std::get<std::string>(Dir.GetValue(0, Dir.FindTag(0, 36867), 0)), "2004:05:17 14:22:01");
        ASSERT_TRUE(Dir.SetValue(0, 36868, 2, std::string("2005:01:01 00:00:00")));
        ASSERT_TRUE(Back.SetSubIFD(1, 34665, Dir));
        Back.WriteFile(Out);
        TVLTIFFHandler Again, Dir2;
        ASSERT_TRUE(Again.ReadFile(Out));
        EXPECT_EQ(Again.GetPagesCount(), 3);
        ASSERT_TRUE(Again.GetSubIFD(1, 34665, Dir2));
        EXPECT_EQ(Dir2.GetTagsCount(0), 2);
        EXPECT_FALSE(Again.GetSubIFD(0, 34665, Dir));  // the other pages have none
        // Every page's pixels and fields as libtiff compares them.
        EXPECT_EQ(Shell("tiffcmp '" + Three(MM) + "' '" + Out + "'"), 0);

        // Refused: no such page, no directory tag, a sub-directory of the other byte order.
        EXPECT_FALSE(Again.SetSubIFD(5, 34665, Dir2));
        EXPECT_FALSE(Again.SetSubIFD(1, 271, Dir2));
        TVLTIFFHandler Other, OtherDir;
        ASSERT_TRUE(Other.ReadFile(Three(!MM)));
        Other.GetSubIFD(0, 34665, OtherDir);
        EXPECT_FALSE(Again.SetSubIFD(1, 34665, OtherDir));
        TVLTIFFHandler Empty;
        EXPECT_FALSE(Again.SetSubIFD(1, 34665, Empty));
        EXPECT_FALSE(Again.GetSubIFD(9, 34665, Empty));
        EXPECT_EQ(Empty.GetPagesCount(), 0);
    }
}

TEST_F(TiffHandler, GettersAnswerTheTypesAndMissingItemsNeutrally) {
    TVLTIFFHandler H;
    ASSERT_TRUE(H.ReadFile(Three(true)));
    ASSERT_TRUE(H.SetValue(0, 282, 5, 300.0));
    ASSERT_TRUE(H.SetValue(0, 50000, 10, -1.25));
    ASSERT_TRUE(H.SetValue(0, 50001, 12, 0.1));
    ASSERT_TRUE(H.SetValue(0, 50002, 9, int64_t(-7)));
    ASSERT_TRUE(H.SetValue(0, 50003, 6, int64_t(-3)));
    ASSERT_TRUE(H.SetValue(0, 269, 2, std::string("abc")));
    const uint8_t Raw3[] = {1, 2, 3};
    ASSERT_TRUE(H.SetValueRAW(0, 290, 7, 3, Raw3));
    EXPECT_FALSE(H.SetValue(0, 50004, 7, int64_t(1)));  // UNDEFINED only raw
    EXPECT_FALSE(H.SetValue(5, 300, 3, int64_t(1)));    // no such page
    H.SortTags(0);
    auto At = [&](int Code) { return H.FindTag(0, Code); };
    EXPECT_DOUBLE_EQ(H.GetFloat(0, At(282), 0), 300.0);
    EXPECT_DOUBLE_EQ(H.GetFloat(0, At(50000), 0), -1.25);
    EXPECT_DOUBLE_EQ(std::get<double>(H.GetValue(0, At(50001), 0)), 0.1);
    EXPECT_EQ(H.GetInteger(0, At(50002), 0), -7);
    EXPECT_EQ(H.GetInteger(0, At(50003), 0), -3);
    EXPECT_EQ(std::get<std::string>(H.GetValue(0, At(269), 0)), "abc");
    EXPECT_EQ(H.GetString(0, At(269)), std::string("abc\0", 4));
    EXPECT_EQ(H.GetTagLengthInBytes(0, At(50001)), 8u);
    EXPECT_EQ(H.GetIntegerByCode(0, 290, 2), 3);
    EXPECT_EQ(H.GetTagDescription(0, At(290)), "GratResponseUnit");
    EXPECT_EQ(H.GetIntegerByCode(0, 256, 0), 174);  // Arbitro's width, read big-endian
    ASSERT_TRUE(H.SetValueRAW(0, 40101, 1, 2, nullptr));
    EXPECT_EQ(H.GetTagDescription(0, H.FindTag(0, 40101)), "Unknown");
    // Nothing there: neutral answers, never a read outside.
    EXPECT_EQ(H.GetTagDescription(9, 0), "Unknown");
    EXPECT_EQ(H.GetTagCode(9, 0), -1);
    EXPECT_EQ(H.GetTagsCount(-1), 0);
    EXPECT_EQ(H.GetInteger(0, At(290), 3), 0);
    EXPECT_EQ(H.GetValueRAW(0, At(290), 3), nullptr);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(H.GetValue(0, 999, 0)));
    EXPECT_EQ(H.xword(0x0102), 0x0201);
    EXPECT_EQ(H.xdword(0x01020304u), 0x04030201u);
    // The strips of a page are its data blocks, in order.
    qmtest::TempDir Out;
    H.SaveTagToFile(2, H.FindTag(2, 273), Out.File("strips.bin"));
    uint64_t Total = 0;
    for (uint32_t i = 0; i < H.GetTagLength(2, H.FindTag(2, 279)); ++i)
        Total += uint64_t(H.GetIntegerByCode(2, 279, int32_t(i)));
    EXPECT_EQ(qmtest::ReadFileBytes(Out.File("strips.bin")).size(), Total);
}

// An EXIF-style thumbnail page: compression 6 with its JPEG stream in JPEGInterchangeFormat and
// no StripOffsets. Written back, it gets a StripOffsets entry at the stream's start of scan.
TEST_F(TiffHandler, OldStyleJPEGPageGetsStripOffsetsAtTheStartOfScan) {
    if (!qmtest::ToolAvailable("cjpeg")) GTEST_SKIP() << "cjpeg is not installed";
    Bytes Ppm = {'P', '5', '\n', '8', ' ', '8', '\n', '2', '5', '5', '\n'};
    for (int i = 0; i < 64; ++i) Ppm.push_back(uint8_t(i * 4));
    Bytes Jpeg;
    ASSERT_EQ(qmtest::RunWithInput("cjpeg -grayscale", Ppm, Jpeg), 0);
    size_t Sos = 0;
    while (Sos + 1 < Jpeg.size() && !(Jpeg[Sos] == 0xFF && Jpeg[Sos + 1] == 0xDA)) ++Sos;
    // Little-endian: header, 6 entries, link, then the JPEG stream at offset 8 + 2 + 72 + 4 = 86.
    Bytes T = {'I', 'I', 42, 0, 8, 0, 0, 0, 6, 0};
    auto Entry = [&T](uint16_t Tag, uint16_t Type, uint32_t Value) {
        const uint8_t E[12] = {
            uint8_t(Tag),        uint8_t(Tag >> 8),    uint8_t(Type),       0, 1, 0, 0, 0, uint8_t(Value),
            uint8_t(Value >> 8), uint8_t(Value >> 16), uint8_t(Value >> 24)};
        T.insert(T.end(), E, E + 12);
    };
    Entry(256, 3, 8);
    Entry(257, 3, 8);
    Entry(259, 3, 6);
    Entry(262, 3, 1);
    Entry(513, 4, 86);
    Entry(514, 4, uint32_t(Jpeg.size()));
    T.insert(T.end(), {0, 0, 0, 0});
    T.insert(T.end(), Jpeg.begin(), Jpeg.end());
    plat::TMemoryStream In, Written;
    In.WriteBuffer(T.data(), int64_t(T.size()));
    TVLTIFFHandler H;
    ASSERT_TRUE(H.ReadStream(In));
    H.WriteStream(Written);
    EXPECT_EQ(H.FindTag(0, 273), -1);  // the extra entry is not kept
    const std::string Out = Tmp.File("thumb.tif");
    const auto* P = static_cast<const uint8_t*>(Written.Memory());
    qmtest::WriteFileBytes(Out, Bytes(P, P + Written.Size()));
    const auto Dump = qmtest::TiffDump(Out);
    ASSERT_FALSE(Dump.empty());
    const qmtest::TDumpedTag* J = qmtest::FindDumpedTag(Dump[0], 513);
    ASSERT_TRUE(J && J->Type == 4 && J->Count == 1 && J->Values.size() == 1);
    const uint32_t Interchange = uint32_t(std::stoul(J->Values[0]));
    const qmtest::TDumpedTag* Strip = qmtest::FindDumpedTag(Dump[0], 273);
    ASSERT_NE(Strip, nullptr);
    EXPECT_EQ(Strip->Type, 4);
    EXPECT_EQ(Strip->Text, std::to_string(Interchange + Sos));
    EXPECT_EQ(Bytes(P + Interchange, P + Interchange + Jpeg.size()), Jpeg);
}

TEST_F(TiffHandler, BadInputIsRefusedAndNothingIsOverwritten) {
    TVLTIFFHandler H;
    plat::TMemoryStream Text;
    Text.WriteBuffer("not a tiff at all", 17);
    EXPECT_FALSE(H.ReadStream(Text));
    EXPECT_EQ(H.GetPagesCount(), 0);
    EXPECT_FALSE(H.ReadFile(Tmp.File("missing.tif")));
    // A strip said to reach past the end of the data: refused rather than read short.
    Bytes Bad = qmtest::ReadFileBytes(Page(2, false));  // little-endian, several strips
    auto U32 = [&Bad](size_t At) {
        return uint32_t(Bad[At]) | uint32_t(Bad[At + 1]) << 8 | uint32_t(Bad[At + 2]) << 16 |
               uint32_t(Bad[At + 3]) << 24;
    };
    const uint32_t IFD = U32(4);
    const uint32_t n = uint32_t(Bad[IFD]) | uint32_t(Bad[IFD + 1]) << 8;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t E = IFD + 2 + 12 * i;
        if ((Bad[E] | Bad[E + 1] << 8) != 279) continue;
        ASSERT_EQ(Bad[E + 2], 4);  // LONG counts, stored outside the entry
        const size_t First = U32(E + 8);
        Bad[First + 3] = 0x70;  // the first strip's byte count becomes about 1.8 GB
    }
    plat::TMemoryStream Cut;
    Cut.WriteBuffer(Bad.data(), int64_t(Bad.size()));
    EXPECT_FALSE(H.ReadStream(Cut));
    // No pages: the file is not replaced by an empty structure.
    const std::string Keep = Page(1, false);
    const Bytes Before = qmtest::ReadFileBytes(Keep);
    EXPECT_THROW(H.WriteFile(Keep), plat::Exception);
    EXPECT_EQ(qmtest::ReadFileBytes(Keep), Before);
    // Pages of the other byte order do not join.
    ASSERT_TRUE(H.ReadFile(Three(false)));
    EXPECT_FALSE(H.InsertTIFFFile(Three(true), 0));
    EXPECT_EQ(H.GetPagesCount(), 3);
}

// A strip or tile table that cannot be read whole (cut short, out of the file, empty, of another
// length than its byte counts, a block out of the file) fails the read of the whole structure with
// its reason: the strips of the middle and the last page of the three-page file and the tiles of
// a tiled page, in both byte orders. Written back, such a page would lose the picture data the
// file still holds. Inserted into a sound structure, the damaged file adds no page; the file
// itself is only read.
TEST_F(TiffHandler, DamagedStripOrTileTableFailsTheWholeRead) {
    using qmtest::TTableDamage;
    struct Case {
        TTableDamage Damage;
        const char* Says;  // after "strip" or "tile"
    };
    const Case Cases[] = {
        {TTableDamage::CutInsideTheOffsets, " offsets table reaches past the end of the file"},
        {TTableDamage::OffsetsPastTheEnd, " offsets table reaches past the end of the file"},
        {TTableDamage::OffsetsCountZero, " offsets table is empty"},
        {TTableDamage::ByteCountsPastTheEnd, " byte counts table reaches past the end of the file"},
        {TTableDamage::OneOffsetFewer, " offsets and byte counts tables differ in length"},
        {TTableDamage::OneByteCountFewer, " offsets and byte counts tables differ in length"},
        {TTableDamage::FirstBlockPastTheEnd, " 1 of "},
    };
    ASSERT_EQ(std::size(Cases), std::size(qmtest::kTableDamages));
    const std::string File = Tmp.File("damaged.tif");
    for (bool MM : {false, true}) {
        const struct {
            std::string Source;
            qmtest::TTiffTable Table;
        } Tables[] = {{Three(MM), {1, false}}, {Three(MM), {2, false}}, {Page(1, MM), {0, true}}};
        for (const auto& [Source, Table] : Tables)
            for (const Case& C : Cases) {
                SCOPED_TRACE(std::string(MM ? "MM" : "II") + " page " + std::to_string(Table.Page) +
                             (Table.Tiles ? " tiles, " : " strips, ") + qmtest::TableDamageName(C.Damage));
                Bytes B = qmtest::ReadFileBytes(Source);
                ASSERT_TRUE(qmtest::DamageTiffTable(B, Table, C.Damage));
                qmtest::WriteFileBytes(File, B);
                TVLTIFFHandler H;
                EXPECT_FALSE(H.ReadFile(File));
                EXPECT_EQ(H.GetPagesCount(), 0);
                const std::string Kind = Table.Tiles ? "tile" : "strip";
                EXPECT_THAT(H.ReadError(), testing::StartsWith("in page " + std::to_string(Table.Page + 1) + ", "));
                EXPECT_THAT(H.ReadError(), testing::HasSubstr(Kind + C.Says));

                TVLTIFFHandler Sound;
                ASSERT_TRUE(Sound.ReadFile(Three(MM)));
                EXPECT_TRUE(Sound.ReadError().empty());
                EXPECT_FALSE(Sound.InsertTIFFFile(File, 1));
                EXPECT_EQ(Sound.ReadError(), H.ReadError());
                EXPECT_EQ(Sound.GetPagesCount(), 3);
                EXPECT_EQ(qmtest::ReadFileBytes(File), B);
            }
    }
}

}  // namespace

namespace {

// Damaged structures: every page operation and the editor answer or refuse, never read outside
// their data (run under the address sanitizer). Bytes of the directories and values at the end,
// where tiffcp puts them, and now and then of the header are changed at random.
TEST_F(TiffHandler, DamagedStructuresAreHandledSafely) {
    for (bool MM : {false, true}) {
        const Bytes Good = qmtest::ReadFileBytes(Three(MM));
        uint32_t Seed = 12345;
        auto Next = [&Seed] { return Seed = Seed * 1103515245u + 12345u; };
        for (int Round = 0; Round < 300; ++Round) {
            Bytes B = Good;
            const int Changes = 1 + int(Next() % 8);
            for (int c = 0; c < Changes; ++c) {
                const size_t Tail = std::min<size_t>(B.size(), 600);
                const size_t At = (Next() % 8 == 0) ? Next() % 16 : B.size() - 1 - Next() % Tail;
                B[At] = uint8_t(Next() >> 16);
            }
            plat::TMemoryStream S, D;
            S.WriteBuffer(B.data(), int64_t(B.size()));
            S.SetPosition(0);
            TVLTIFFHandler H;
            if (H.ReadStream(S) && H.GetPagesCount() > 0) H.WriteStream(D);
            S.SetPosition(0);
            const int32_t Pages = _EnumTIFFImStream(S);
            EXPECT_GE(Pages, 0);
            D.Clear();
            _ExtractTIFFImStream(S, 0, D);
            D.Clear();
            _InsertTIFFImStream(S, S, 1, D);
            S.SetPosition(0);
            const int32_t Drop[] = {0};
            const int32_t Kept = _DeleteTIFFImStreamGroup(S, Drop, 1);
            EXPECT_TRUE(Kept == 0 || Kept == Pages - 1 || Pages == 0) << Kept << " of " << Pages;
        }
    }
}

}  // namespace

namespace {

// A JPEG-interchange tag (513) of count 0, in the EXIF directory or in the first page, has no
// data to place a strip offset in: the structure is written back with the tag as it was, read
// back alike, and a second save gives the same bytes.
TEST(TiffHandlerHostile, JPEGInterchangeWithoutDataIsWrittenBackAsItWas) {
    for (const char* Name :
         {"jpeg-interchange-count-0-in-exif-directory.tif", "jpeg-interchange-count-0-in-first-directory.tif"}) {
        SCOPED_TRACE(Name);
        TVLTIFFHandler H;
        ASSERT_NO_FATAL_FAILURE(ReadHostileSample(Name, H));
        TVLTIFFHandler Tags;  // the directory that holds tag 513
        const bool InExif = H.GetSubIFD(0, 34665, Tags);
        const TVLTIFFHandler& Holder = InExif ? Tags : H;
        const int32_t Tag = Holder.FindTag(0, 513);
        ASSERT_GE(Tag, 0);
        EXPECT_EQ(Holder.GetTagLength(0, Tag), 0u);

        plat::TMemoryStream Once, Twice;
        H.WriteStream(Once);
        TVLTIFFHandler Back;
        Once.SetPosition(0);
        ASSERT_TRUE(Back.ReadStream(Once));
        EXPECT_EQ(Back.GetPagesCount(), H.GetPagesCount());
        EXPECT_EQ(Back.GetTagsCount(0), H.GetTagsCount(0));
        TVLTIFFHandler BackTags;
        EXPECT_EQ(Back.GetSubIFD(0, 34665, BackTags), InExif);
        const TVLTIFFHandler& BackHolder = InExif ? BackTags : Back;
        const int32_t BackTag = BackHolder.FindTag(0, 513);
        ASSERT_GE(BackTag, 0);
        EXPECT_EQ(BackHolder.GetTagLength(0, BackTag), 0u);
        EXPECT_LT(BackHolder.FindTag(0, 273), 0) << "no strip offset was made up for the empty stream";
        Back.WriteStream(Twice);
        ASSERT_EQ(Once.Size(), Twice.Size());
        EXPECT_EQ(std::memcmp(Once.Memory(), Twice.Memory(), size_t(Once.Size())), 0);
    }
}

}  // namespace

namespace {

// A strip without a byte count is read up to the end of the data; it is written back with its
// size, so that a second save does not take the values written after it into the strip: the file
// keeps its size from save to save.
// A directory that repeats its strip table keeps the first.
// A structure read in place (its strips and tiles left in the stream) is written back byte for
// byte as one read whole is, every block reads the same when asked for, and a stream cut short
// after the read is a read error of the write, not a structure with bytes missing: over every
// hostile file the handler reads.
TEST(TiffHandlerHostile, AStructureReadInPlaceIsWrittenAsOneReadWhole) {
    int Read = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(qmtest::TestDataPath("hostile/tiff"))) {
        const std::string Name = Entry.path().filename().string();
        SCOPED_TRACE(Name);
        const Bytes In = qmtest::ReadFileBytes(Entry.path().string());
        auto Whole = tifftest::MakeStream(In), Left = tifftest::MakeStream(In);
        TVLTIFFHandler A, B;
        const bool Reads = A.ReadStream(*Whole);
        ASSERT_EQ(B.ReadStreamInPlace(*Left), Reads);
        EXPECT_EQ(B.ReadError(), A.ReadError());
        ASSERT_EQ(B.GetPagesCount(), A.GetPagesCount());
        if (!Reads || A.GetPagesCount() == 0) continue;  // nothing to write
        ++Read;
        plat::TMemoryStream OutA, OutB;
        A.WriteStream(OutA);
        B.WriteStream(OutB);
        ASSERT_EQ(OutB.Size(), OutA.Size());
        EXPECT_EQ(std::memcmp(OutB.Memory(), OutA.Memory(), size_t(OutA.Size())), 0);
        bool HasStrips = false;  // strips or tiles: an old-style JPEG stream is still read whole
        for (int32_t Page = 0; Page < A.GetPagesCount(); ++Page)
            for (const int32_t Code : {273, 324, 513}) {
                const int32_t i = A.FindTag(Page, Code);
                if (i < 0) continue;
                for (int32_t k = 0; k < int32_t(A.GetTagLength(Page, i)); ++k) {
                    const uint8_t* Held = A.GetValueRAW(Page, i, k);
                    const uint8_t* Asked = B.GetValueRAW(Page, B.FindTag(Page, Code), k);
                    ASSERT_EQ(Asked == nullptr, Held == nullptr)
                        << "page " << Page << " tag " << Code << " block " << k;
                    HasStrips = HasStrips || (Held != nullptr && Code != 513);
                }
            }
        // Read again in place, then the stream cut to its header: the strips are no longer there.
        auto Cut = tifftest::MakeStream(In);
        TVLTIFFHandler C;
        ASSERT_TRUE(C.ReadStreamInPlace(*Cut));
        Cut->SetSize(8);
        plat::TMemoryStream OutC;
        if (HasStrips) {
            EXPECT_THROW(C.WriteStream(OutC), plat::EReadError);
        }
    }
    EXPECT_GT(Read, 5);
}

TEST(TiffHandlerHostile, StripWithoutByteCountKeepsItsSizeFromSaveToSave) {
    for (const char* Name : {"strip-offsets-without-byte-counts.tif", "strip-table-repeated-without-byte-counts.tif"}) {
        SCOPED_TRACE(Name);
        TVLTIFFHandler H;
        ASSERT_NO_FATAL_FAILURE(ReadHostileSample(Name, H));
        const int32_t Counts = H.FindTag(0, 279);
        ASSERT_GE(Counts, 0);
        const int64_t StripBytes = H.GetInteger(0, Counts, 0);
        std::vector<int64_t> Sizes;
        for (int Save = 0; Save < 3; ++Save) {
            plat::TMemoryStream Out;
            H.WriteStream(Out);
            Sizes.push_back(Out.Size());
            Out.SetPosition(0);
            ASSERT_TRUE(H.ReadStream(Out));
            EXPECT_EQ(H.GetInteger(0, H.FindTag(0, 279), 0), StripBytes);
        }
        EXPECT_EQ(Sizes[1], Sizes[0]);
        EXPECT_EQ(Sizes[2], Sizes[0]);
        int Tables = 0;
        for (int32_t Tag = 0; Tag < H.GetTagsCount(0); ++Tag) Tables += H.GetTagCode(0, Tag) == 273;
        EXPECT_EQ(Tables, 1);
    }
}

}  // namespace

namespace {

// A page whose JPEG-interchange stream carries the image and whose strip byte count says more than
// that stream holds, or cannot be read, gets no strip offset made up for it: what is saved reads
// back, and saving it again gives the same bytes.
TEST(TiffHandlerHostile, StripByteCountBeyondTheInterchangeStreamGetsNoStripOffset) {
    for (const char* Name : {"jpeg-interchange-with-strip-byte-counts-beyond-it.tif",
                             "jpeg-interchange-with-unreadable-strip-byte-counts.tif"}) {
        SCOPED_TRACE(Name);
        TVLTIFFHandler H, Back;
        ASSERT_NO_FATAL_FAILURE(ReadHostileSample(Name, H));
        plat::TMemoryStream Once, Twice;
        ASSERT_GE(H.FindTag(0, 513), 0);
        H.WriteStream(Once);
        Once.SetPosition(0);
        ASSERT_TRUE(Back.ReadStream(Once));
        EXPECT_EQ(Back.GetPagesCount(), H.GetPagesCount());
        Back.WriteStream(Twice);
        ASSERT_EQ(Twice.Size(), Once.Size());
        EXPECT_EQ(std::memcmp(Twice.Memory(), Once.Memory(), size_t(Once.Size())), 0);
    }
}

}  // namespace

namespace {

// A little-endian TIFF of one 4 x 2 grey page in one strip, whose SubIFDs entry points at a
// reduced 4 x 2 copy in two strips of one row. With DamagedSubImage the copy's strip offsets table
// points past the end of the file.
Bytes PageWithSubImage(bool DamagedSubImage) {
    Bytes B(268, 0);
    auto Put16 = [&B](size_t At, uint32_t V) {
        B[At] = uint8_t(V);
        B[At + 1] = uint8_t(V >> 8);
    };
    auto Put32 = [&](size_t At, uint32_t V) {
        Put16(At, V & 0xFFFF);
        Put16(At + 2, V >> 16);
    };
    size_t At = 0;
    auto Entry = [&](uint16_t Code, uint16_t Type, uint32_t Count, uint32_t Value) {
        Put16(At, Code);
        Put16(At + 2, Type);
        Put32(At + 4, Count);
        Put32(At + 8, Value);  // a SHORT of count 1 in the entry's first two bytes
        At += 12;
    };
    B[0] = B[1] = 'I';
    Put16(2, 42);
    Put32(4, 8);
    At = 8;  // the page: 9 entries, its link 0 at 118
    Put16(At, 9);
    At += 2;
    for (const uint16_t Code : {256, 257, 258, 259, 262})
        Entry(Code, 3, 1, Code == 256 ? 4 : Code == 257 ? 2 : Code == 258 ? 8 : 1);
    Entry(273, 4, 1, 252);
    Entry(278, 3, 1, 2);
    Entry(279, 4, 1, 8);
    Entry(330, 4, 1, 122);
    At = 122;  // the sub-image: 9 entries, its link 0 at 232, its tables at 236 and 244
    Put16(At, 9);
    At += 2;
    Entry(254, 4, 1, 1);
    for (const uint16_t Code : {256, 257, 258, 259, 262})
        Entry(Code, 3, 1, Code == 256 ? 4 : Code == 257 ? 2 : Code == 258 ? 8 : 1);
    Entry(273, 4, 2, DamagedSubImage ? 268 : 236);
    Entry(278, 3, 1, 1);
    Entry(279, 4, 2, 244);
    Put32(236, 260);
    Put32(240, 264);
    Put32(244, 4);
    Put32(248, 4);
    for (size_t i = 252; i < 268; ++i) B[i] = uint8_t(i * 7);  // the page's pixels, then the copy's
    return B;
}

// The directories a page points to are copied with it, and their picture data with them: a
// sub-image whose strip table cannot be read fails the whole read rather than being written back
// without its strips.
TEST(TiffHandlerHostile, SubImageWithADamagedStripTableFailsTheWholeRead) {
    for (bool Damaged : {false, true}) {
        SCOPED_TRACE(Damaged ? "damaged" : "sound");
        const Bytes In = PageWithSubImage(Damaged);
        plat::TMemoryStream S;
        S.WriteBuffer(In.data(), int64_t(In.size()));
        TVLTIFFHandler H;
        if (Damaged) {
            EXPECT_FALSE(H.ReadStream(S));
            EXPECT_EQ(H.GetPagesCount(), 0);
            EXPECT_EQ(H.ReadError(),
                      "in the sub-image directory of page 1, the strip offsets table reaches past the end of the file");
            continue;
        }
        ASSERT_TRUE(H.ReadStream(S));
        TVLTIFFHandler Sub;
        ASSERT_TRUE(H.GetSubIFD(0, 330, Sub));
        const int32_t Strips = Sub.FindTag(0, 273);
        ASSERT_EQ(Sub.GetTagLength(0, Strips), 2u);
        EXPECT_EQ(Bytes(Sub.GetValueRAW(0, Strips, 1), Sub.GetValueRAW(0, Strips, 1) + 4),
                  Bytes(In.begin() + 264, In.end()));
        // Written back and read again: the copy's strips are there.
        plat::TMemoryStream Out;
        H.WriteStream(Out);
        Out.SetPosition(0);
        TVLTIFFHandler Back, BackSub;
        ASSERT_TRUE(Back.ReadStream(Out));
        ASSERT_TRUE(Back.GetSubIFD(0, 330, BackSub));
        const int32_t BackStrips = BackSub.FindTag(0, 273);
        ASSERT_EQ(BackSub.GetTagLength(0, BackStrips), 2u);
        EXPECT_EQ(Bytes(BackSub.GetValueRAW(0, BackStrips, 0), BackSub.GetValueRAW(0, BackStrips, 0) + 4),
                  Bytes(In.begin() + 260, In.begin() + 264));
    }
}

// Which pages hold picture data: none for a page without strips or tiles, nor for one whose only
// picture entry is a JPEG-interchange entry of count 0; a single strip read to the end of the data
// counts.
// An old-style JPEG tables entry of a type no TIFF defines, counting 4,294,967,043 offsets (found
// by fuzzing): the offsets it holds are walked, not its count, and the count is noted (here with
// the quantisation tables entry before it emptied, whose table outside the file is noted first).
TEST(TiffHandlerHostile, ATablesEntryCountingMoreThanItHoldsIsNoted) {
    Bytes In = qmtest::ReadFileBytes(
        qmtest::TestDataPath("hostile/tiff/oldjpeg-tables-of-unknown-type-counting-4294967043.tif"));
    ASSERT_GT(In.size(), 16u);
    const auto U16 = [&](size_t At) { return uint16_t(In[At] | In[At + 1] << 8); };
    const size_t Dir = size_t(In[4] | In[5] << 8 | In[6] << 16 | In[7] << 24);
    ASSERT_LT(Dir + 2, In.size());
    for (size_t k = 0, E = Dir + 2; k < U16(Dir) && E + 12 <= In.size(); ++k, E += 12)
        if (U16(E) == 519) std::fill(In.begin() + long(E + 4), In.begin() + long(E + 8), 0);
    for (const bool InPlace : {false, true}) {
        auto S = tifftest::MakeStream(In);
        TVLTIFFHandler H;
        ASSERT_TRUE(InPlace ? H.ReadStreamInPlace(*S) : H.ReadStream(*S));
        EXPECT_EQ(H.Unkept(), "in page 1, the tables entry of tag 520 counts 4294967043 offsets and holds 0");
    }
}

TEST(TiffHandlerHostile, PagesWithoutPictureDataAreTold) {
    const struct {
        const char* Name;
        bool Holds;
    } Cases[] = {
        {"page-without-picture-data.tif", false},
        {"jpeg-interchange-count-0-in-first-directory.tif", false},
        {"strip-offsets-without-byte-counts.tif", true},
        {"jpeg-interchange-count-0-in-exif-directory.tif", true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TVLTIFFHandler H;
        ASSERT_NO_FATAL_FAILURE(ReadHostileSample(C.Name, H));
        EXPECT_EQ(H.HasPictureData(0), C.Holds);
        EXPECT_FALSE(H.HasPictureData(H.GetPagesCount()));
        EXPECT_FALSE(H.HasPictureData(-1));
    }
}

}  // namespace

// A page whose old-style JPEG stream carries its picture keeps strip tables of unequal length (2
// offsets, 1,282 byte counts; a file found by fuzzing). Once that stream's entry is deleted the
// page would not read back: the write refuses it with its reason and writes nothing; the page as
// read still saves and reads back.
TEST_F(TiffHandler, AnEditThatWouldMakeAPageUnreadableIsRefused) {
    const std::string File = qmtest::TestDataPath("tiffedit/interchangestrips.tif");
    for (bool DeleteTheStream : {false, true}) {
        SCOPED_TRACE(DeleteTheStream);
        TVLTIFFHandler H;
        ASSERT_TRUE(H.ReadFile(File)) << H.ReadError();
        if (DeleteTheStream) H.DeleteTag(0, H.FindTag(0, 513));
        plat::TMemoryStream Out;
        if (DeleteTheStream) {
            try {
                H.WriteStream(Out);
                FAIL() << "written";
            } catch (const plat::EWriteError& E) {
                EXPECT_THAT(E.what(),
                            ::testing::HasSubstr(
                                "page 1, the strip offsets and byte counts tables differ in length (2 and 1282)"));
            }
            EXPECT_EQ(Out.Size(), 0);
        } else {
            H.WriteStream(Out);
            Out.SetPosition(0);
            TVLTIFFHandler Back;
            EXPECT_TRUE(Back.ReadStream(Out)) << Back.ReadError();
        }
    }
}
