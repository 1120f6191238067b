// The memo's format record byte for byte, its code page (checked against iconv's Windows-1252)
// and its clipboard data, with the hostile clipboard data that must be refused.
#include "imaging/vector/vlcharinfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

// Two digits per byte, high half first, in memory order. A little-endian number therefore shows
// its lowest byte first: -12 is 0xFFFFFFF4 and prints as "f4ffffff".
std::string Hex(const uint8_t* P, size_t N) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < N; ++i) {
        s += d[P[i] >> 4];
        s += d[P[i] & 15];
    }
    return s;
}

}  // namespace

// Writes each field through its setter, checks the raw bytes at fixed offsets, then reads the
// fields back. The raw checks matter because a setter and getter that shared a wrong offset would
// still agree with each other.
TEST(MemoCharInfo, FieldsLieAtTheirOffsetsLittleEndian) {
    TVLCharInfoBytes r{};
    VLSetCharInfoRefCount(r, 3);
    VLSetCharInfoFaceName(r, "Arial");
    VLSetCharInfoHeight(r, -12);
    VLSetCharInfoStyles(r, {plat::fsBold, plat::fsUnderline});
    VLSetCharInfoColor(r, 0x00123456);
    // A system colour must be stored as it is, high bit included, and not resolved to a plain
    // colour.
    VLSetCharInfoBackColor(r, static_cast<plat::TColor>(0x80000005));
    VLSetCharInfoBackStyle(r, bsClear);
    VLSetCharInfoAlignment(r, vljCenter);
    EXPECT_EQ(Hex(r.data(), 4), "03000000");
    EXPECT_EQ(Hex(r.data() + 4, 7), "05417269616c00");  // length byte, "Arial", zero fill
    // The name field takes 256 bytes from offset 4, one for the length and 255 for characters, so
    // the height starts at 260.
    EXPECT_EQ(Hex(r.data() + 260, 4), "f4ffffff");
    EXPECT_EQ(Hex(r.data() + 264, 4), "05000000");  // bold 1 + underline 4, then padding
    EXPECT_EQ(Hex(r.data() + 268, 4), "56341200");
    EXPECT_EQ(Hex(r.data() + 272, 4), "05000080");
    // Back style at 276 and alignment at 277 are single bytes; the last two bytes of the record
    // stay zero.
    EXPECT_EQ(Hex(r.data() + 276, 4), "01020000");
    EXPECT_EQ(VLCharInfoRefCount(r), 3);
    EXPECT_EQ(VLCharInfoFaceName(r), "Arial");
    EXPECT_EQ(VLCharInfoHeight(r), -12);
    EXPECT_EQ(VLCharInfoStyles(r), (plat::TFontStyles{plat::fsBold, plat::fsUnderline}));
    EXPECT_EQ(VLCharInfoColor(r), 0x00123456);
    EXPECT_EQ(VLCharInfoBackColor(r), static_cast<plat::TColor>(0x80000005));
    EXPECT_EQ(VLCharInfoBackStyle(r), bsClear);
    EXPECT_EQ(VLCharInfoAlignment(r), vljCenter);
}

TEST(MemoCharInfo, StoredBytesOutsideTheirRangesReadAsDefaults) {
    TVLCharInfoBytes r{};
    // 0xF2 is binary 11110010: the bit of value 2 is italic, and the four high bits name no style
    // and are dropped.
    r[VLCharInfoOffStyles] = 0xF2;
    r[VLCharInfoOffBackStyle] = 8;
    r[VLCharInfoOffAlignment] = 4;
    r[VLCharInfoOffFaceName] = 255;  // a full-length name of zero bytes
    EXPECT_EQ(VLCharInfoStyles(r), plat::TFontStyles{plat::fsItalic});
    EXPECT_EQ(VLCharInfoBackStyle(r), bsSolid);
    EXPECT_EQ(VLCharInfoAlignment(r), vljLeft);
    // The length byte alone decides the size; reading does not stop at the first zero byte.
    EXPECT_EQ(VLCharInfoFaceName(r).size(), 255u);
}

TEST(MemoCharInfo, FaceNamesKeepWholeCharactersWithin255Bytes) {
    struct Case {
        std::string Name, Want;
    };
    const Case cases[] = {
        {std::string(255, 'a'), std::string(255, 'a')},
        {std::string(300, 'a'), std::string(255, 'a')},
        {std::string(254, 'a') + "é", std::string(254, 'a')},  // é needs two bytes: left out
        {std::string(253, 'a') + "é", std::string(253, 'a') + "é"},
        {std::string(253, 'a') + "€", std::string(253, 'a')},  // three bytes
    };
    for (const Case& c : cases) {
        TVLCharInfoBytes r{};
        // A filler other than zero makes a write past the name field visible in the height that
        // follows it.
        r.fill(0xEE);
        VLSetCharInfoFaceName(r, c.Name);
        EXPECT_EQ(VLCharInfoFaceName(r), c.Want);
        // The last character lies at the length byte's offset plus the name's length. The expected
        // names must not be empty, or back() would have nothing to return.
        EXPECT_EQ(r[VLCharInfoOffFaceName + 1 + c.Want.size() - 1], static_cast<uint8_t>(c.Want.back()));
        EXPECT_EQ(r[VLCharInfoOffHeight], 0xEE) << "the name stays inside its 256 bytes";
    }
}

TEST(MemoCharInfo, SameFormatComparesEverythingButTheCount) {
    TVLCharInfoBytes a{}, b{};
    VLSetCharInfoFaceName(a, "Sans");
    b = a;
    VLSetCharInfoRefCount(b, 99);
    EXPECT_TRUE(VLSameCharFormat(a, b));
    // Offsets 4, 264 and 277 are the name's length, the styles and the alignment; 265 and 279 are
    // padding. Padding counts in the comparison, so records that should match need equal padding
    // too.
    for (size_t off : {size_t(4), size_t(264), size_t(265), size_t(277), size_t(279)}) {
        TVLCharInfoBytes c = a;
        c[off] ^= 1;
        EXPECT_FALSE(VLSameCharFormat(a, c)) << "byte " << off;
    }
}

TEST(MemoCodePage, CharactersMapToTheirBytes) {
    struct Case {
        const char* Utf8;
        int Byte;  // -1: the code page has no such character
    };
    // The undefined bytes pair with the control character of the same number, as U+0081 does with
    // 0x81. U+0080 has no byte, because 0x80 is taken by the euro sign.
    const Case cases[] = {
        {"A", 0x41}, {"\n", 0x0A}, {"€", 0x80},      {"\xC2\x81", 0x81}, {"‚", 0x82}, {"ƒ", 0x83},
        {"…", 0x85}, {"Š", 0x8A},  {"Œ", 0x8C},      {"\xC2\x8D", 0x8D}, {"Ž", 0x8E}, {"‘", 0x91},
        {"”", 0x94}, {"—", 0x97},  {"™", 0x99},      {"ž", 0x9E},        {"Ÿ", 0x9F}, {"\xC2\xA0", 0xA0},
        {"é", 0xE9}, {"ÿ", 0xFF},  {"\xC2\x80", -1}, {"Ā", -1},          {"日", -1},  {"😀", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Utf8);
        std::string out;
        const bool ok = VLUtf8ToMemoText(c.Utf8, out);
        EXPECT_EQ(ok, c.Byte >= 0);
        if (c.Byte >= 0) {
            EXPECT_EQ(out, std::string(1, static_cast<char>(c.Byte)));
            EXPECT_EQ(VLMemoTextToUtf8(out), c.Utf8);
        }
    }
}

TEST(MemoCodePage, TextThatIsNotUtf8IsRefused) {
    // In order: an overlong form of zero, a surrogate, a sequence cut after two of three bytes, a
    // continuation byte with no start, a byte UTF-8 never uses after a good character, and a code
    // above U+10FFFF.
    for (const std::string& bad : {std::string("\xC0\x80"), std::string("\xED\xA0\x80"), std::string("\xE2\x82"),
                                   std::string("\x80"), std::string("a\xFF"), std::string("\xF4\x90\x80\x80")}) {
        std::string out;
        EXPECT_FALSE(VLUtf8ToMemoText(bad, out)) << Hex(reinterpret_cast<const uint8_t*>(bad.data()), bad.size());
    }
}

TEST(MemoCodePage, AgreesWithIconvAndRoundTripsEveryByte) {
    std::string all;
    // All byte values except zero, the undefined ones included, so that each must have a character
    // that leads back to it.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    std::string back;
    ASSERT_TRUE(VLUtf8ToMemoText(VLMemoTextToUtf8(all), back));
    EXPECT_EQ(back, all);

    // The round trip above needs no outside tool, so it comes before this requirement.
    REQUIRE_TOOL("iconv");
    // iconv knows no character for the five undefined bytes: they are left out of its input.
    std::vector<uint8_t> defined;
    for (int b = 1; b < 256; ++b)
        if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) defined.push_back(static_cast<uint8_t>(b));
    std::vector<uint8_t> utf8;
    ASSERT_EQ(qmtest::RunWithInput("iconv -f CP1252 -t UTF-8", defined, utf8), 0);
    EXPECT_EQ(VLMemoTextToUtf8(std::string(defined.begin(), defined.end())), std::string(utf8.begin(), utf8.end()));
}

TEST(MemoCodePage, GreekAndCyrillicSetsAgreeWithIconvAndRoundTripEveryByte) {
    // The same checks run for each character set; the euro sign, 0x80 in one and 0x88 in the
    // other, shows that the set passed in is really used.
    struct Case {
        uint8_t Charset;
        const char* IconvName;
        std::vector<int> Undefined;                      // bytes iconv has no character for
        std::vector<std::pair<const char*, int>> Chars;  // -1: not in the code page
    };
    const Case cases[] = {
        {VLGreekCharset,
         "CP1253",
         {0x81, 0x88, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x98, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xAA, 0xD2, 0xFF},
         {{"A", 0x41},
          {"€", 0x80},
          {"Α", 0xC1},
          {"Ω", 0xD9},
          {"α", 0xE1},
          {"ώ", 0xFE},
          {"Ά", 0xA2},
          {"é", -1},
          {"ж", -1}}},
        {VLRussianCharset,
         "CP1251",
         {0x98},
         {{"A", 0x41},
          {"€", 0x88},
          {"Ђ", 0x80},
          {"Ё", 0xA8},
          {"А", 0xC0},
          {"я", 0xFF},
          {"№", 0xB9},
          {"é", -1},
          {"α", -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.IconvName);
        for (const auto& [utf8, byte] : c.Chars) {
            SCOPED_TRACE(utf8);
            std::string out;
            EXPECT_EQ(VLUtf8ToMemoText(utf8, out, c.Charset), byte >= 0);
            if (byte >= 0) {
                EXPECT_EQ(out, std::string(1, static_cast<char>(byte)));
            }
        }
        std::string all;
        for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
        std::string back;
        // The undefined bytes take part here, although iconv rejects them: they must still convert
        // to characters and back without loss.
        ASSERT_TRUE(VLUtf8ToMemoText(VLMemoTextToUtf8(all, c.Charset), back, c.Charset));
        EXPECT_EQ(back, all);
        // Moves on to the next set instead of ending the test, so the checks that need no tool
        // still run for both sets and the language checks after the loop are reached.
        if (!qmtest::ToolAvailable("iconv")) continue;
        std::vector<uint8_t> defined;
        for (int b = 1; b < 256; ++b)
            if (std::find(c.Undefined.begin(), c.Undefined.end(), b) == c.Undefined.end())
                defined.push_back(static_cast<uint8_t>(b));
        std::vector<uint8_t> utf8;
        ASSERT_EQ(qmtest::RunWithInput(std::string("iconv -f ") + c.IconvName + " -t UTF-8", defined, utf8), 0);
        EXPECT_EQ(VLMemoTextToUtf8(std::string(defined.begin(), defined.end()), c.Charset),
                  std::string(utf8.begin(), utf8.end()));
    }
    // The language of the system picks the set.
    EXPECT_EQ(VLCharsetOfLanguage("el"), VLGreekCharset);
    EXPECT_EQ(VLCharsetOfLanguage("ru"), VLRussianCharset);
    // Ukrainian gets 0 as well: the choice goes by the listed language codes, not by the script a
    // language is written in.
    for (const char* other : {"en", "de", "uk", "C", ""}) EXPECT_EQ(VLCharsetOfLanguage(other), 0) << other;
}

TEST(MemoClipData, CharactersAZeroAndOneRecordPerCharacter) {
    TVLCharInfoBytes a{}, b{};
    VLSetCharInfoHeight(a, -10);
    VLSetCharInfoHeight(b, -20);
    const std::vector<uint8_t> d = VLMakeMemoClipData("x\ny", {a, b, a});
    // Each character costs its own byte plus a 280-byte record, and one zero byte ends the text: 3
    // * 281 + 1 = 844.
    ASSERT_EQ(d.size(), 3u * 281 + 1);
    // The explicit length of 4 keeps the closing zero in the expected string, which would
    // otherwise end before it.
    EXPECT_EQ(std::string(d.begin(), d.begin() + 4), std::string("x\ny\0", 4));
    // The records start after the 4 text bytes; skipping one record of 280 and going 260 into the
    // next reaches the height. -20 is 0xFFFFFFEC.
    EXPECT_EQ(Hex(d.data() + 4 + 280 + 260, 4), "ecffffff");  // the second record's height, -20
    std::string chars, reason;
    std::vector<TVLCharInfoBytes> infos;
    ASSERT_TRUE(VLReadMemoClipData(d.data(), d.size(), chars, infos, reason));
    EXPECT_EQ(chars, "x\ny");
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0], a);
    EXPECT_EQ(infos[1], b);
    EXPECT_EQ(infos[2], a);
    // Trailing bytes are ignored; an empty text is a zero byte alone.
    std::vector<uint8_t> longer = d;
    longer.push_back(7);
    EXPECT_TRUE(VLReadMemoClipData(longer.data(), longer.size(), chars, infos, reason));
    const uint8_t zero = 0;
    // chars and infos still hold the three characters read before, so finding them empty
    // afterwards shows that a successful read replaces old content.
    EXPECT_TRUE(VLReadMemoClipData(&zero, 1, chars, infos, reason));
    EXPECT_TRUE(chars.empty() && infos.empty());
}

TEST(MemoClipData, HostileDataIsRefusedWithAReason) {
    namespace fs = std::filesystem;
    int files = 0;
    for (const auto& e : fs::directory_iterator(qmtest::TestDataPath("hostile/memoclip"))) {
        SCOPED_TRACE(e.path().filename().string());
        const std::vector<uint8_t> b = qmtest::ReadFileBytes(e.path().string());
        // The outputs start with content, so the check below can tell clearing them from merely
        // leaving them alone.
        std::string chars = "kept", reason;
        std::vector<TVLCharInfoBytes> infos(2);
        EXPECT_FALSE(VLReadMemoClipData(b.data(), b.size(), chars, infos, reason));
        EXPECT_FALSE(reason.empty());
        EXPECT_TRUE(chars.empty() && infos.empty()) << "nothing of a refused copy is kept";
        ++files;
    }
    // Without a minimum count, an empty directory would let the test pass with nothing checked.
    EXPECT_GE(files, 4);
}
