#include "imaging/metadata/vltifftags.h"

#include <gtest/gtest.h>

#include "imaging/metadata/vltagshandler.h"
#include "imaging/metadata/vltiftagsreader.h"
#include "tests/imaging/metadata/tiffbuilder.h"

using namespace velbrin;
using tifftest::Entry;
using tifftest::MakeStream;
using tifftest::TiffBuilder;

namespace {

std::vector<uint8_t> Utf16Le(const std::u16string& S) {
    std::vector<uint8_t> B;
    for (char16_t c : S) {
        B.push_back(uint8_t(c));
        B.push_back(uint8_t(c >> 8));
    }
    return B;
}

// One IFD holding a value of every kind the readers distinguish.
std::vector<Entry> SampleEntries(const TiffBuilder& T) {
    return {
        T.Longs(254, {0xFFFFFFFEu}),                                             // LONG, the whole field
        T.Shorts(256, {635}),                                                    // inline SHORT
        T.Shorts(258, {8, 16, 24, 32}),                                          // SHORT array at an offset
        T.Longs(273, {8, 43688, 87671}),                                         // LONG array
        T.Longs(278, {51}),                                                      // LONG count 1
        T.Rationals(282, {{72, 1}, {300, 4}}),                                   // two rationals
        T.Rationals(283, {{5, 0}}),                                              // zero denominator
        T.Rationals(284, {{0xFFFFFFF0u, 1}}),                                    // RATIONAL is unsigned
        T.Rationals(285, {{uint32_t(-2), 3}}, 10),                               // SRATIONAL is signed
        T.Shorts(297, {3, 7}),                                                   // PageNumber: two inline SHORTs
        T.Ascii(305, std::string("Hello\0", 6)),                                 // ASCII at an offset
        T.Ascii(306, std::string("N\0", 2)),                                     // mini string with its zero
        TiffBuilder::Bytes(320, {0xAB, 0xCD, 0xEF}),                             // 3 inline bytes
        T.Shorts(321, {0xFFFE}, 8),                                              // SSHORT read as 16 bits unsigned
        TiffBuilder::Bytes(700, {1, 2, 3, 4, 5, 6, 7}, 7),                       // UNDEFINED at an offset
        TiffBuilder::Bytes(40091, Utf16Le(std::u16string(u"H\u00e9llo\0", 6))),  // XP title: 12 bytes
    };
}

class ByteOrder : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        TiffBuilder T(GetParam());
        T.AddIFD(SampleEntries(T));
        Bytes = T.Data();
        Stream = MakeStream(Bytes);
        Reader = std::make_unique<TVLTIFTagsReader>(*Stream, 0);
    }
    std::vector<uint8_t> Bytes;
    std::unique_ptr<plat::TMemoryStream> Stream;
    std::unique_ptr<TVLTIFTagsReader> Reader;
};

TEST_P(ByteOrder, SingleValuesFollowTheTypeRules) {
    TVLTIFTagsReader& R = *Reader;
    EXPECT_EQ(R.Env().Intel, GetParam());
    EXPECT_EQ(R.PageCount(), 1);
    EXPECT_EQ(R.GetInteger(256), 635);
    EXPECT_EQ(uint32_t(R.GetInteger(254)), 0xFFFFFFFEu);
    EXPECT_EQ(R.GetInteger(278), 51);
    EXPECT_EQ(R.GetInteger(297), 3);
    EXPECT_EQ(R.GetInteger(320), 0xAB);
    EXPECT_EQ(R.GetInteger(321), 0xFFFE);
    EXPECT_EQ(R.GetInteger(306), 'N');
    EXPECT_EQ(R.GetInteger(999), 0);
    EXPECT_EQ(TIFFReadSingleValDef(R.Env(), 999, -5), -5);
    EXPECT_TRUE(R.TagExists(305));
    EXPECT_FALSE(R.TagExists(999));
    EXPECT_EQ(R.TagLength(273), 3u);
    EXPECT_EQ(R.TagLength(999), 0u);
}

TEST_P(ByteOrder, ArrayElementsComeInFileOrder) {
    TVLTIFTagsReader& R = *Reader;
    struct Case {
        uint16_t Tag;
        int32_t Index;
        int32_t Want;
    };
    const Case Cases[] = {
        {297, 0, 3},  {297, 1, 7},     {297, 2, 0},   // inline pair; beyond the pair: nothing
        {258, 0, 8},  {258, 3, 32},    {258, 4, 0},   // SHORT array at an offset
        {273, 0, 8},  {273, 2, 87671}, {273, -1, 0},  // LONG array
        {278, 0, 51}, {256, 0, 635},                  // count 1: the inline value
        {282, 0, 0},  {305, 0, 0},     {999, 0, 0},   // other types and absent tags
    };
    for (const Case& c : Cases)
        EXPECT_EQ(R.GetIntegerIndexed(c.Tag, c.Index), c.Want) << c.Tag << "[" << c.Index << "]";

    std::vector<int32_t> V;
    EXPECT_EQ(R.GetIntegerArray(258, V), 4);
    EXPECT_EQ(V, (std::vector<int32_t>{8, 16, 24, 32}));
    EXPECT_EQ(R.GetIntegerArray(297, V), 2);
    EXPECT_EQ(V, (std::vector<int32_t>{3, 7}));
    EXPECT_EQ(R.GetIntegerArray(273, V), 3);
    EXPECT_EQ(V, (std::vector<int32_t>{8, 43688, 87671}));
    EXPECT_EQ(R.GetIntegerArray(256, V), 1);
    EXPECT_EQ(V, (std::vector<int32_t>{635}));
    EXPECT_EQ(R.GetIntegerArray(999, V), 0);
    EXPECT_TRUE(V.empty());
}

TEST_P(ByteOrder, Rationals) {
    TVLTIFTagsReader& R = *Reader;
    EXPECT_DOUBLE_EQ(R.GetRational(282), 72.0);
    EXPECT_DOUBLE_EQ(R.GetRationalIndexed(282, 1), 75.0);
    EXPECT_DOUBLE_EQ(R.GetRationalIndexed(282, 2), 0.0);  // index not below the count
    EXPECT_DOUBLE_EQ(R.GetRational(283), 5.0);            // zero denominator counts as 1
    EXPECT_DOUBLE_EQ(R.GetRational(284), 4294967280.0);   // unsigned
    EXPECT_DOUBLE_EQ(R.GetRational(285), -2.0 / 3.0);     // signed
    EXPECT_DOUBLE_EQ(R.GetRational(999), 0.0);
    EXPECT_DOUBLE_EQ(R.GetRational(256), 0.0);  // not a rational
}

TEST_P(ByteOrder, StringsAndRawBytes) {
    TVLTIFTagsReader& R = *Reader;
    std::string S = "old";
    R.GetString(305, S);
    EXPECT_EQ(S, "Hello");
    R.GetMiniString(306, S);  // the text ends at its zero byte
    EXPECT_EQ(S, "N");
    R.GetString(306, S);  // count 2 goes through the mini reader
    EXPECT_EQ(S, "N");
    S = "kept";
    R.GetMiniString(305, S);  // more than 4 bytes: not a mini string
    EXPECT_EQ(S, "kept");
    R.GetMiniString(999, S);
    EXPECT_EQ(S, "kept");
    R.GetString(999, S);
    EXPECT_EQ(S, "");

    TIFFReadWideString(R.Env(), 40091, S);
    EXPECT_EQ(S, "H\xC3\xA9llo");  // five characters, trailing zero unit dropped

    EXPECT_EQ(R.GetRawData(700), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(R.GetRawData(320), (std::vector<uint8_t>{0xAB, 0xCD, 0xEF}));
    EXPECT_TRUE(R.GetRawData(999).empty());
}

INSTANTIATE_TEST_SUITE_P(Tiff, ByteOrder, ::testing::Values(true, false),
                         [](const auto& I) { return I.param ? std::string("II") : std::string("MM"); });

// ---- IFD chains ----

class Chain : public ::testing::TestWithParam<bool> {
protected:
    // Three IFDs, each with one SHORT tag 256 holding its number 1, 2, 3.
    TiffBuilder Three() {
        TiffBuilder T(GetParam());
        for (uint16_t i = 1; i <= 3; ++i) T.AddIFD({T.Shorts(256, {i}), T.Shorts(257, {uint16_t(10 * i)})});
        return T;
    }
    struct Load {
        bool Ok;
        int32_t Pages;
        int32_t Width;
    };
    static Load Run(const std::vector<uint8_t>& Bytes, int32_t Index) {
        auto S = MakeStream(Bytes);
        TTIFFEnv Env;
        int32_t Pages = -1;
        bool Ok = TIFFLoadTags(*S, Pages, Index, Env);
        EXPECT_EQ(Ok, Env.NumTags > 0);
        return {Ok, Pages, TIFFReadSingleValDef(Env, 256, -1)};
    }
};

TEST_P(Chain, ThreeIFDsAreAllCountedWhateverIndex) {
    TiffBuilder T = Three();
    for (int32_t Index : {0, 1, 2}) {
        Load L = Run(T.Data(), Index);
        EXPECT_TRUE(L.Ok);
        EXPECT_EQ(L.Pages, 3);
        EXPECT_EQ(L.Width, Index + 1);
    }
    Load L = Run(T.Data(), 5);
    EXPECT_FALSE(L.Ok);
    EXPECT_EQ(L.Pages, 3);
    EXPECT_EQ(L.Width, -1);
}

TEST_P(Chain, HostileLinksEndTheWalk) {
    struct Case {
        const char* Name;
        int Ifd;
        int Target;
        int WantPages;
    };  // Target: IFD index, -1 past the end
    const Case Cases[] = {
        {"self loop of the last", 2, 2, 3},           {"cycle of two", 2, 1, 3},  {"cycle of three", 2, 0, 3},
        {"second points back at the first", 1, 0, 2}, {"past the end", 1, -1, 2},
    };
    for (const Case& c : Cases) {
        TiffBuilder T = Three();
        std::vector<uint32_t> Offsets;  // the IFD offsets, recovered from the links the builder wrote
        auto Get32 = [&](size_t At) {
            const auto& B = T.Data();
            return T.Intel() ? uint32_t(B[At]) | B[At + 1] << 8 | B[At + 2] << 16 | uint32_t(B[At + 3]) << 24
                             : uint32_t(B[At]) << 24 | B[At + 1] << 16 | B[At + 2] << 8 | uint32_t(B[At + 3]);
        };
        Offsets.push_back(Get32(4));
        Offsets.push_back(Get32(T.NextField(0)));
        Offsets.push_back(Get32(T.NextField(1)));
        uint32_t Target = c.Target < 0 ? uint32_t(T.Data().size() + 100) : Offsets[size_t(c.Target)];
        T.Set32(T.Data(), T.NextField(size_t(c.Ifd)), Target);
        for (int32_t Index : {0, 2, 7}) {
            Load L = Run(T.Data(), Index);
            EXPECT_EQ(L.Pages, c.WantPages) << c.Name << " index " << Index;
            EXPECT_EQ(L.Ok, Index < c.WantPages) << c.Name << " index " << Index;
        }
    }
}

TEST_P(Chain, BrokenStructuresGiveNoEntries) {
    TiffBuilder T(GetParam());
    T.AddIFD({T.Shorts(256, {4})});
    const std::vector<uint8_t> Good = T.Data();

    std::vector<uint8_t> Bad = Good;
    Bad[0] = Bad[1] = 'X';  // no byte-order mark
    EXPECT_FALSE(Run(Bad, 0).Ok);
    EXPECT_FALSE(Run(std::vector<uint8_t>(Good.begin(), Good.begin() + 6), 0).Ok);  // short header
    Bad = Good;
    T.Set32(Bad, 4, 0);  // first offset 0
    EXPECT_FALSE(Run(Bad, 0).Ok);
    Bad = Good;
    T.Set32(Bad, 4, 0x7FFFFFF0u);  // first offset far past the end
    EXPECT_FALSE(Run(Bad, 0).Ok);
    Bad = Good;
    Bad[8] = Bad[9] = 0xFF;  // 65535 entries in a file of a few bytes
    Load L = Run(Bad, 0);
    EXPECT_FALSE(L.Ok);
    EXPECT_EQ(L.Pages, 0);
    Bad = Good;
    Bad[8] = Bad[9] = 0;  // an IFD of 0 entries ends the chain uncounted
    L = Run(Bad, 0);
    EXPECT_FALSE(L.Ok);
    EXPECT_EQ(L.Pages, 0);
    // An IFD that ends exactly at the stream's end loads but is not counted.
    Load Cut = Run(std::vector<uint8_t>(Good.begin(), Good.end() - 4), 0);
    EXPECT_TRUE(Cut.Ok);
    EXPECT_EQ(Cut.Pages, 0);
    EXPECT_EQ(Cut.Width, 4);
}

TEST_P(Chain, HostileCountsAndOffsetsGiveNoValue) {
    TiffBuilder T(GetParam());
    std::vector<uint8_t> Far;
    T.Put32(Far, 0x7FFFFF00u);
    T.AddIFD({
        Entry{258, 3, 0xFFFFFFFFu, Far},  // SHORT array of 4 G values
        Entry{273, 4, 0x40000000u, Far},  // LONG array past the end
        Entry{282, 5, 1, Far},            // rational past the end
        Entry{305, 2, 0xFFFFFu, Far},     // string past the end
        Entry{306, 2, 0x100000u, Far},    // string count above the limit
        Entry{700, 7, 0xFFFFFFFFu, Far},  // raw data past the end
        Entry{40092, 1, 100, Far},        // wide string past the end
        Entry{259, 1, 0x7FFFFFFFu, Far},  // a BYTE array too large for the stream
    });
    auto S = MakeStream(T.Data());
    TVLTIFTagsReader R(*S, 0);
    ASSERT_TRUE(R.TagExists(258));
    std::vector<int32_t> V{1};
    EXPECT_EQ(R.GetIntegerArray(258, V), 0);
    EXPECT_TRUE(V.empty());
    EXPECT_EQ(R.GetIntegerArray(273, V), 0);
    EXPECT_EQ(R.GetIntegerArray(259, V), 0);
    EXPECT_EQ(R.GetIntegerIndexed(258, 5), 0);
    EXPECT_EQ(R.GetIntegerIndexed(273, 0x3FFFFFFF), 0);
    EXPECT_DOUBLE_EQ(R.GetRational(282), 0.0);
    std::string Str = "unchanged";
    R.GetString(305, Str);
    R.GetString(306, Str);
    TIFFReadWideString(R.Env(), 40092, Str);
    EXPECT_EQ(Str, "unchanged");
    EXPECT_TRUE(R.GetRawData(700).empty());
}

TEST_P(Chain, SubIFDReaderUsesTheParentsStreamAndOrder) {
    TiffBuilder T(GetParam());
    T.AddIFD({T.Shorts(256, {2}), T.Longs(34665, {0})});
    const size_t LinkAt = T.Data().size() - 8;  // the value field of tag 34665, the last entry
    uint32_t Sub = T.AddIFD({T.Rationals(33434, {{1, 50}}), T.Shorts(34855, {400})});
    T.Set32(T.Data(), T.NextField(0), 0);  // the sub-IFD is not part of the main chain
    T.Set32(T.Data(), LinkAt, Sub);
    auto S = MakeStream(T.Data());
    TVLTIFTagsReader Main(*S, 0);
    EXPECT_EQ(Main.PageCount(), 1);
    ASSERT_EQ(uint32_t(Main.GetInteger(34665)), Sub);
    TVLTIFTagsReader Exif(Main, 34665);
    EXPECT_DOUBLE_EQ(Exif.GetRational(33434), 0.02);
    EXPECT_EQ(Exif.GetInteger(34855), 400);
    TVLTIFTagsReader None(Main, 999);  // no such tag: no entries
    EXPECT_FALSE(None.TagExists(33434));
}

INSTANTIATE_TEST_SUITE_P(Tiff, Chain, ::testing::Values(true, false),
                         [](const auto& I) { return I.param ? std::string("II") : std::string("MM"); });

}  // namespace
