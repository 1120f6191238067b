/*
 * Checks the conversions between text and numbers, colours, booleans, GUIDs and Base64, mostly by
 * running tables of inputs with their expected results. The number tests repeat their table under
 * both decimal separators, which are a process-wide setting that a guard object changes and
 * restores. The Base64 tests go through small helpers that wrap bytes in streams, and compare the
 * result with fixed strings, with the base64 command line tool, or with a second encoding of the
 * same bytes.
 */
#include "imaging/core/vltext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "imaging/core/vlcolorhelpers.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

// Sets the decimal separator for one test and restores it afterwards.
class DecimalSeparator {
public:
    // The old separator is saved in the initialiser, before the body overwrites it. The setting is
    // global, so a guard has to live exactly as long as the code that depends on it.
    explicit DecimalSeparator(char Sep) : FSaved(plat::FormatSettings().DecimalSeparator) {
        plat::FormatSettings().DecimalSeparator = Sep;
    }
    ~DecimalSeparator() { plat::FormatSettings().DecimalSeparator = FSaved; }

private:
    char FSaved;
};

TEST(VLText, FloatTextUsesAPointUnderEverySeparator) {
    // The sum 0.1 + 0.2 is stored as slightly more than 0.3, so getting "0.3" shows that the text
    // is rounded to fewer digits than a double can carry. The exponent form has no plus sign and
    // no leading zeros.
    const std::pair<double, const char*> cases[] = {
        {1.0, "1"},         {2.5, "2.5"},         {-0.125, "-0.125"},
        {1e20, "1E20"},     {-1.5e-5, "-1.5E-5"}, {123456789012345.0, "123456789012345"},
        {0.1 + 0.2, "0.3"},
    };
    for (char sep : {'.', ','}) {
        DecimalSeparator guard(sep);
        for (auto [value, want] : cases) EXPECT_EQ(VLFloatToStr(value), want) << "separator " << sep;
    }
}

TEST(VLText, FloatFromTextAcceptsEitherSeparator) {
    struct Case {
        const char* Text;
        double Want;
    };
    // The fallback -1 marks text that must be refused. Both a point and a comma work as the
    // decimal sign, but a second one makes the whole text invalid instead of ending the number
    // early.
    const Case cases[] = {
        {"2,5", 2.5},      {"2.5", 2.5}, {" -3.25 ", -3.25}, {"1E3", 1000}, {"7", 7},
        {"no number", -1}, {"", -1},     {"1,2,3", -1},      {"1.5.1", -1},
    };
    for (char sep : {'.', ','}) {
        DecimalSeparator guard(sep);
        for (const auto& c : cases) EXPECT_EQ(VLStrToFloatDef(c.Text, -1), c.Want) << c.Text << " separator " << sep;
    }
    // A value written under one separator reads back under the other.
    std::string text;
    {
        DecimalSeparator guard(',');
        text = VLFloatToStr(-1234.5678);
    }
    // The guard for the comma ended with its block, so this one starts from the restored setting.
    DecimalSeparator guard('.');
    EXPECT_EQ(VLStrToFloatDef(text, 0), -1234.5678);
}

TEST(VLText, ControlCharactersAreRemoved) {
    // The literal is split after \x01 because the letter c is a hexadecimal digit and would become
    // part of the escape. The byte 0x7F is removed, while the two bytes of the accented letter lie
    // above it and stay.
    EXPECT_EQ(VLRemoveCtrlChars("a\tb\x01"
                                "c\x7f d\r\n\xc3\xa9"),
              "abc d\xc3\xa9");
    // The explicit length keeps the zero byte in the string; without it the text would end after
    // the x.
    EXPECT_EQ(VLRemoveCtrlChars(std::string("x\0y", 3)), "xy");
    EXPECT_EQ(VLRemoveCtrlChars(" ~"), " ~");
}

TEST(VLText, ColourText) {
    EXPECT_EQ(VLrgb2str(CreateRGB(255, 0, 17)), "255,0,17");
    struct Case {
        const char* Text;
        uint8_t R, G, B;
    };
    // Parts that are missing or unreadable give 0, and a fourth part is ignored. For 300 the low 8
    // bits are 300 - 256 = 44, and -1 becomes 255.
    const Case cases[] = {
        {"255,0,17", 255, 0, 17}, {" 10 , 20 ,30 ", 10, 20, 30},
        {"5", 5, 0, 0},           {"5,6", 5, 6, 0},
        {"1,2,3,4", 1, 2, 3},     {"300,-1,$10", 44, 255, 16},  // low 8 bits; hexadecimal accepted
        {"x,2,3", 0, 2, 3},       {"", 0, 0, 0},
        {",,9", 0, 0, 9},
    };
    for (const auto& c : cases) {
        const TRGB rgb = VLstr2rgb(c.Text);
        EXPECT_EQ(rgb, CreateRGB(c.R, c.G, c.B)) << c.Text;
    }
}

TEST(VLText, BooleanText) {
    EXPECT_EQ(VLbool2str(true), "1");
    EXPECT_EQ(VLbool2str(false), "0");
    for (const char* yes : {"1", "TRUE", "true", "True", "T", "t"}) EXPECT_TRUE(VLstr2bool(yes)) << yes;
    // Blanks are not trimmed here, unlike in the number and colour parsing, so " 1" and "TRUE "
    // are both false.
    for (const char* no : {"0", "yes", "", " 1", "TRUE ", "F", "2"}) EXPECT_FALSE(VLstr2bool(no)) << no;
}

plat::TGUID MakeGUID(uint32_t D1, uint16_t D2, uint16_t D3, std::array<uint8_t, 8> D4) {
    plat::TGUID g;
    g.D1 = D1;
    g.D2 = D2;
    g.D3 = D3;
    g.D4 = D4;
    return g;
}

TEST(VLText, GUIDText) {
    const plat::TGUID nullGuid;
    EXPECT_EQ(VLConvertGUIDToString(nullGuid), "{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(VLConvertGUIDToString(nullGuid).size(), 38u);

    const plat::TGUID g = MakeGUID(0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF});
    EXPECT_EQ(VLConvertGUIDToString(g), "{12345678-9abc-def0-0123-456789abcdef}");

    struct Case {
        const char* Text;
        plat::TGUID Want;
    };
    const Case cases[] = {
        {"{12345678-9abc-def0-0123-456789abcdef}", g},
        {"{12345678-9ABC-DEF0-0123-456789ABCDEF}", g},
        {"[12345678_9ABC_DEF0_0123_456789ABCDEF]", g},  // separators are not examined
        {"{00000000-0000-0000-0000-000000000000}", nullGuid},
        {"{1:@45678-9abc-def0-0123-456789abcdef}",
         MakeGUID(0x10045678, 0x9ABC, 0xDEF0, g.D4)},  // ':' and '@' count as 0
        {"{g2345678-9abc-def0-0123-456789abcdef}", MakeGUID(0x02345678, 0x9ABC, 0xDEF0, g.D4)},  // not a digit
        {"{12345678-9abc", MakeGUID(0x12345678, 0x9ABC, 0, {})},                                 // short text
        {"", nullGuid},
    };
    for (const auto& c : cases) {
        // The target starts with values other than zero in every field, so a field that the
        // conversion leaves untouched shows up. The short text, for example, must still clear D3
        // and D4.
        plat::TGUID got = MakeGUID(0xFFFFFFFF, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10});
        VLConvertStringToGUID(c.Text, got);
        EXPECT_EQ(got, c.Want) << c.Text;
    }
}

std::vector<uint8_t> TestBytes(size_t Count) {
    std::vector<uint8_t> v(Count);
    uint32_t s = 12345;
    for (auto& b : v) {
        // The fixed start value gives the same bytes on each run. The multiplication wraps at 32
        // bits by design, and the byte comes from bits 16 to 23 because the lowest bits of such a
        // generator repeat after very few steps.
        s = s * 1103515245u + 12345u;
        b = static_cast<uint8_t>(s >> 16);
    }
    return v;
}

std::string Encode(plat::TStream& In, int32_t LineLength) {
    plat::TMemoryStream out;
    VLencode64(In, out, LineLength);
    return std::string(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
}

std::string EncodeBytes(const std::vector<uint8_t>& Data, int32_t LineLength) {
    plat::TMemoryStream in;
    if (!Data.empty()) in.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
    // Encoding starts at the current position, which is at the end after writing, so without this
    // step the result would be empty.
    in.SetPosition(0);
    return Encode(in, LineLength);
}

std::string ToolBase64(const std::vector<uint8_t>& Data, int Wrap) {
    std::vector<uint8_t> out;
    // A failing tool is reported here by its exit code, apart from any difference in the encoded
    // text.
    EXPECT_EQ(qmtest::RunWithInput("base64 -w " + std::to_string(Wrap), Data, out), 0);
    return std::string(out.begin(), out.end());
}

TEST(VLText, Base64SmallCases) {
    EXPECT_EQ(EncodeBytes({}, 76), "");
    EXPECT_EQ(EncodeBytes({'M'}, 76), "TQ==\n");
    EXPECT_EQ(EncodeBytes({'M', 'a'}, 76), "TWE=\n");
    EXPECT_EQ(EncodeBytes({'M', 'a', 'n'}, 76), "TWFu\n");
    EXPECT_EQ(EncodeBytes({0xFB, 0xFF}, 76), "+/8=\n");
    // Groups per line = LineLength / 4 rounded up: 6 gives two groups, 4 or less one.
    EXPECT_EQ(EncodeBytes({'M', 'a', 'n', 'M', 'a', 'n', 'M'}, 6), "TWFuTWFu\nTQ==\n");
    EXPECT_EQ(EncodeBytes({'M', 'a', 'n', 'M'}, 0), "TWFu\nTQ==\n");
}

TEST(VLText, Base64MatchesTheCoreutilsTool) {
    REQUIRE_TOOL("base64");
    // A line of 76 characters holds 19 groups, or 57 bytes. The sizes 56, 57 and 58 lie around one
    // full line, and 114 fills exactly two, where a surplus or missing line break would show.
    for (size_t n : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 114u, 1000u, 20000u}) {
        const auto data = TestBytes(n);
        EXPECT_EQ(EncodeBytes(data, 76), ToolBase64(data, 76)) << n << " bytes";
    }
    // At 64 characters a line takes 48 bytes, so 500 bytes give ten full lines and a last one with
    // 20 bytes.
    const auto data = TestBytes(500);
    EXPECT_EQ(EncodeBytes(data, 64), ToolBase64(data, 64));
}

// Hands out at most two bytes per read, as a pipe or socket may.
class TrickleStream : public plat::TStream {
public:
    explicit TrickleStream(std::vector<uint8_t> Data) : FData(std::move(Data)) {}
    int64_t Read(void* Buffer, int64_t Count) override {
        // The count is the smallest of the request, two, and what is left. At the end nothing is
        // left, and the read returns 0.
        const int64_t n = std::min<int64_t>({Count, 2, static_cast<int64_t>(FData.size()) - FPos});
        if (n <= 0) return 0;
        std::memcpy(Buffer, FData.data() + FPos, static_cast<size_t>(n));
        FPos += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override {
        FPos = Origin == plat::soBeginning ? Offset : FPos + Offset;
        return FPos;
    }

private:
    std::vector<uint8_t> FData;
    int64_t FPos = 0;
};

TEST(VLText, Base64ReadsTheRemainderInAnyChunks) {
    const auto data = TestBytes(200);
    // Two bytes never fill a group of three, so the encoder has to carry bytes over from one read
    // to the next. Padding in the middle of the text would mean that it treated a short read as
    // the end.
    TrickleStream trickle(data);
    EXPECT_EQ(Encode(trickle, 76), EncodeBytes(data, 76));

    // Only the bytes after the current position are encoded.
    plat::TMemoryStream in;
    in.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    in.SetPosition(100);
    EXPECT_EQ(Encode(in, 76), EncodeBytes(std::vector<uint8_t>(data.begin() + 100, data.end()), 76));
}

}  // namespace
}  // namespace velbrin
