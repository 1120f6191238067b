/*
 * Checks conversions between numbers and text, and the small text helpers. The larger tests run
 * tables of cases through one or two functions. The decimal separator comes either from a settings
 * object passed in, made by WithSeparator, or from the global settings that FormatSettings
 * returns; tests that change the global ones put them back, as later tests in the process share
 * them.
 */
#include "platform/rtl/sysutils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace plat {
namespace {

TFormatSettings WithSeparator(char Decimal) {
    TFormatSettings s;
    s.DecimalSeparator = Decimal;
    return s;
}

TEST(FloatToStr, GeneralForm) {
    struct Case {
        double Value;
        const char* Dot;
        const char* Comma;
    };
    // Plain form holds from 10^-4 up to but not including 10^15, and for 0. Zeros at the end of
    // the fraction are dropped, and the exponent gets no plus sign and no padding: 1E20, 1E-5. The
    // sum 0.1 + 0.2 is stored as about 0.30000000000000004, which 15 digits turn into 0.3.
    const Case cases[] = {
        {0, "0", "0"},
        {1, "1", "1"},
        {-2.5, "-2.5", "-2,5"},
        {100, "100", "100"},
        {0.1 + 0.2, "0.3", "0,3"},  // 15 significant digits hide the binary error
        {1.0 / 3, "0.333333333333333", "0,333333333333333"},
        {1e20, "1E20", "1E20"},
        {1.5e-5, "1.5E-5", "1,5E-5"},
        {-1.25e-10, "-1.25E-10", "-1,25E-10"},
        {0.0001, "0.0001", "0,0001"},       // the smallest plain form
        {0.0000999, "9.99E-5", "9,99E-5"},  // below 10^-4: scientific
        {0.00001, "1E-5", "1E-5"},
        {-0.00005, "-5E-5", "-5E-5"},
        {0.000099999999999999999, "0.0001", "0,0001"},  // rounds up to the plain form
        {0.00012, "0.00012", "0,00012"},
        {0.001234, "0.001234", "0,001234"},
        {123456789012345.0, "123456789012345", "123456789012345"},
        {999999999999999.0, "999999999999999", "999999999999999"},
        {1e15, "1E15", "1E15"},                // from 10^15 on: scientific
        {9999999999999999.0, "1E16", "1E16"},  // rounds up to the next power
        {1234567.875, "1234567.875", "1234567,875"},
    };
    const TFormatSettings dot = WithSeparator('.'), comma = WithSeparator(',');
    for (const auto& c : cases) {
        EXPECT_EQ(FloatToStr(c.Value, dot), c.Dot) << c.Dot;
        EXPECT_EQ(FloatToStr(c.Value, comma), c.Comma) << c.Dot;
    }
}

TEST(FloatToStr, FollowsTheGlobalSettings) {
    // FormatSettings returns the shared object itself, so the assignment below changes what calls
    // without a settings argument do. The old character is kept to be put back.
    const char saved = FormatSettings().DecimalSeparator;
    FormatSettings().DecimalSeparator = ',';
    EXPECT_EQ(FloatToStr(2.5), "2,5");
    double v = 0;
    EXPECT_TRUE(TryStrToFloat("2,5", v));
    EXPECT_EQ(v, 2.5);
    FormatSettings().DecimalSeparator = saved;
    EXPECT_EQ(FloatToStr(2.5), saved == '.' ? "2.5" : "2,5");
}

TEST(TryStrToFloat, AcceptsAndRejects) {
    struct Case {
        const char* Text;
        char Sep;
        bool Ok;
        double Want;
    };
    // Blanks are allowed around the number but not inside it, and digits on one side of the
    // separator are enough: .5 and 5. pass, a lone separator doesn't. An exponent needs digits
    // before and after its letter.
    const Case cases[] = {
        {"1.5", '.', true, 1.5},   {"  -2.25e3 ", '.', true, -2250},
        {"1E-2", '.', true, 0.01}, {"+.5", '.', true, 0.5},
        {"5.", '.', true, 5},      {"7", '.', true, 7},
        {"1,5", ',', true, 1.5},   {"1,5", '.', false, 0},
        {"1.5", ',', false, 0},    {"1,000.5", '.', false, 0},  // no thousand separators
        {"abc", '.', false, 0},    {"", '.', false, 0},
        {"   ", '.', false, 0},    {"-", '.', false, 0},
        {".", '.', false, 0},      {"1e", '.', false, 0},
        {"e5", '.', false, 0},     {"1.2.3", '.', false, 0},
        {"1 000", '.', false, 0},  {"12abc", '.', false, 0},
        {"1e400", '.', false, 0},  // out of range
    };
    for (const auto& c : cases) {
        // No row expects -12345, so a success that left v unset would show. Want in the rejected
        // rows is never compared.
        double v = -12345;
        EXPECT_EQ(TryStrToFloat(c.Text, v, WithSeparator(c.Sep)), c.Ok) << '"' << c.Text << "\" with " << c.Sep;
        if (c.Ok) {
            EXPECT_DOUBLE_EQ(v, c.Want) << c.Text;
        }
    }
    EXPECT_THROW(StrToFloat("abc"), EConvertError);
}

TEST(Conversions, ErrorsCarryTheTextsOfThePlatform) {
    // The global settings decide the decimal separator: with a comma locale "1.5" is no number.
    TFormatSettings& fs = FormatSettings();
    // A copy of all the settings, whereas fs refers to the global ones; the last line of the test
    // writes the copy back.
    const TFormatSettings saved = fs;
    fs.DecimalSeparator = ',';
    EXPECT_EQ(StrToFloat(" 1,5 "), 1.5);
    struct Case {
        const char* Text;
        bool Integer;
        const char* Message;
    };
    const Case cases[] = {
        {"1.5", false, "'1.5' is not a valid floating point value"},
        {"", false, "'' is not a valid floating point value"},
        {"1e", false, "'1e' is not a valid floating point value"},
        {"12a", true, "'12a' is not a valid integer value"},
        {"2147483648", true, "'2147483648' is not a valid integer value"},
        {"", true, "'' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        try {
            if (c.Integer)
                StrToInt(c.Text);
            else
                StrToFloat(c.Text);
            // Reached only when the conversion returned, which no row allows.
            ADD_FAILURE() << "no error for '" << c.Text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
    fs = saved;
}

TEST(TryStrToInt, DecimalAndHex) {
    struct Case {
        const char* Text;
        bool Ok;
        int32_t Want;
    };
    // A sign may stand before the hex prefix: -$10 is -16. Hex is held to the same range as
    // decimal, so $80000000, which is 2147483648, is refused and doesn't wrap to a negative
    // number. A prefix without digits is no number.
    const Case cases[] = {
        {"42", true, 42},
        {" +7 ", true, 7},
        {"-15", true, -15},
        {"$1F", true, 31},
        {"0x1f", true, 31},
        {"0X1F", true, 31},
        {"-$10", true, -16},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, std::numeric_limits<int32_t>::min()},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"$80000000", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"12a", false, 0},
        {"$1G", false, 0},
        {"1 2", false, 0},
        {"1.0", false, 0},
    };
    for (const auto& c : cases) {
        int32_t v = -1;
        EXPECT_EQ(TryStrToInt(c.Text, v), c.Ok) << '"' << c.Text << '"';
        if (c.Ok) {
            EXPECT_EQ(v, c.Want) << c.Text;
        }
    }
    int64_t big = 0;
    EXPECT_TRUE(TryStrToInt64("9223372036854775807", big));
    EXPECT_EQ(big, std::numeric_limits<int64_t>::max());
    EXPECT_TRUE(TryStrToInt64("-9223372036854775808", big));
    EXPECT_EQ(big, std::numeric_limits<int64_t>::min());
    EXPECT_FALSE(TryStrToInt64("9223372036854775808", big));
    // Too wide for 64 bits; it must be refused, not cut down to its low bits.
    EXPECT_FALSE(TryStrToInt64("$10000000000000000", big));

    EXPECT_EQ(StrToInt("$FF"), 255);
    EXPECT_THROW(StrToInt("x"), EConvertError);
    EXPECT_EQ(StrToIntDef("x", -3), -3);
    EXPECT_EQ(StrToIntDef("12", -3), 12);
}

TEST(IntToHex, UpperCaseWithMinimumDigits) {
    EXPECT_EQ(IntToHex(255, 2), "FF");
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    // The digit count is a minimum, so even 0 digits give one.
    EXPECT_EQ(IntToHex(0, 0), "0");
    EXPECT_EQ(IntToHex(0x1234, 2), "1234");  // never cut
    EXPECT_EQ(IntToHex(0xABCDEF, 8), "00ABCDEF");
    EXPECT_EQ(IntToHex(UINT64_MAX, 1), "FFFFFFFFFFFFFFFF");
}

TEST(TextHelpers, CaseAndBlanks) {
    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(Trim("   "), "");
    // The two escaped bytes are one UTF-8 letter; changing either alone would break it, so they
    // pass through as they are.
    EXPECT_EQ(UpperCase("abc-\xC3\xA4z"), "ABC-\xC3\xA4Z");  // ASCII letters only
    EXPECT_EQ(LowerCase("ABC"), "abc");
    EXPECT_TRUE(SameText("Exif", "EXIF"));
    EXPECT_FALSE(SameText("Exif", "Exiv"));
    EXPECT_EQ(IntToStr(-42), "-42");
}

}  // namespace
}  // namespace plat
