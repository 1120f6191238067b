// Date utilities: calendar rules, two-digit years, reading dates by format positions and by the
// locale's rule, in a day-month-year and a month-day-year locale.
#include "widgets/dateutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "tests/widgets/widgetstestsupport.h"

using namespace velbrin;
using widgetstest::D;

namespace {

TEST(DateUtil, CalendarRules) {
    EXPECT_TRUE(YearIsLeap(2004));
    // A century is a leap year just when 400 divides it: 2000 is, 1900 is not.
    EXPECT_TRUE(YearIsLeap(2000));
    EXPECT_FALSE(YearIsLeap(1900));
    EXPECT_FALSE(YearIsLeap(2001));
    EXPECT_EQ(MonthDayCount(2004, 2), 29);
    EXPECT_EQ(MonthDayCount(2005, 2), 28);
    EXPECT_EQ(MonthDayCount(2005, 4), 30);
    EXPECT_TRUE(DatePartsValid(9999, 12, 31));
    EXPECT_FALSE(DatePartsValid(10000, 1, 1));
    EXPECT_FALSE(DatePartsValid(-1, 1, 1));
    EXPECT_FALSE(DatePartsValid(2004, 0, 1));
    EXPECT_FALSE(DatePartsValid(2001, 2, 29));
    EXPECT_TRUE(DateValueValid(D(2004, 5, 6)));
    EXPECT_TRUE(DateValueValid(EmptyDate));  // 30 December 1899 is a date
    EXPECT_FALSE(DateValueValid(1e300));
    EXPECT_FALSE(DateValueValid(std::nan("")));
    // The first argument is the fallback, returned when the second is EmptyDate.
    EXPECT_EQ(DateOrDefault(7, EmptyDate), 7);
    EXPECT_EQ(DateOrDefault(7, 9), 9);
}

// The order comes from the letters of the format in either case, with "e" counting as a year. A
// format without such letters gives day-month-year.
TEST(DateUtil, DateOrderOfFormats) {
    EXPECT_EQ(DateOrderOf("yyyy/mm/dd"), doYMD);
    EXPECT_EQ(DateOrderOf(""), doDMY);
    EXPECT_EQ(DateOrderOf("m/d/yy"), doMDY);
    EXPECT_EQ(DateOrderOf("dd.MM.yyyy"), doDMY);
    EXPECT_EQ(DateOrderOf("ee/mm/dd"), doYMD);
    EXPECT_EQ(DateOrderOf("--"), doDMY);
}

// With the scope's date in 2026 the two-digit years cover 1966 to 2065, so 65 and 66 lie on either
// side of the edge. Years from 100 up stay as they are, and -1 becomes 2000 - 1 = 1999.
TEST(DateUtil, WidenYearAroundTheWindow) {
    widgetstest::TLocaleScope scope(widgetstest::DmyLocale(), D(2026, 6, 15));
    struct Case {
        int32_t In, Out;
    };
    for (const Case& c : {Case{0, 2000}, {65, 2065}, {66, 1966}, {99, 1999}, {100, 100}, {-1, 1999}, {2004, 2004}})
        EXPECT_EQ(WidenYear(c.In), c.Out) << c.In;
}

struct TextCase {
    const char* Format;
    const char* Text;
    int Y, M, Day;  // Y 0: not a date
};

// Runs each case through the three readers, which must agree: the one returning a bool, the one
// that throws and the one with a fallback. The results depend on the locale and date in force, so
// the caller sets up a TLocaleScope first.
void CheckTable(const std::vector<TextCase>& Cases) {
    for (const TextCase& c : Cases) {
        SCOPED_TRACE(std::string(c.Format) + " | " + c.Text);
        // A start value that no case expects, so a reader that returns true without writing d is
        // noticed.
        TDateTime d = -1;
        const bool ok = TryDateFromFormattedText(c.Format, c.Text, d);
        if (c.Y == 0) {
            EXPECT_FALSE(ok);
            try {
                DateFromFormattedText(c.Format, c.Text);
                ADD_FAILURE() << "no error";
            } catch (const plat::EConvertError& e) {
                // The message holds two single quotes on each side of the text, not one double
                // quote.
                EXPECT_EQ(e.Message(), "''" + std::string(c.Text) + "'' is not a valid date");
            }
            // The fallback carries a time of 18:00 (0.75 of a day), and the result must be the
            // bare date.
            EXPECT_EQ(DateFromFormattedTextOr(c.Format, c.Text, D(2001, 1, 1) + 0.75), D(2001, 1, 1));
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(d, D(c.Y, c.M, c.Day));
            EXPECT_EQ(DateFromFormattedText(c.Format, c.Text), D(c.Y, c.M, c.Day));
        }
    }
}

// MM stands here twice, for month and for minutes. The cases expect the month from the first one:
// 05, not 34, in "2004:05:06 12:34:56".
const char* const kExif = "YYYY:MM:DD HH:MM:SS";

TEST(DateUtil, ReadsTextsInADayMonthYearLocale) {
    widgetstest::TLocaleScope scope(widgetstest::DmyLocale(), D(2026, 6, 15));
    // The text "06.05" tells the two ways of reading apart: by the positions of "DD/MM/YYYY" its
    // year is 1999, by the locale's rule under "XX" it is 2026.
    CheckTable({
        {kExif, "2004:05:06 12:34:56", 2004, 5, 6},  // the time is not read
        {kExif, "2004:05:06", 2004, 5, 6},           // shorter than the format
        {kExif, "2004:13:06 12:34:56", 0, 0, 0},
        {kExif, "2004:05:06 12:34:56 and more", 0, 0, 0},  // longer: only the locale rule, which fails
        {"DD/MM/YYYY", "29.02.2001", 0, 0, 0},
        {"DD/MM/YYYY", "29.02.2004", 2004, 2, 29},
        {"DD/MM/YY", "01/02/70", 1970, 2, 1},
        {"DD/MM/YY", "01/02/65", 2065, 2, 1},
        {"DD/MM/YYYY", "06.05", 1999, 5, 6},         // year positions past the text: blank, -1 widened
        {"XX", "06.05", 2026, 5, 6},                 // locale rule without a year: this year
        {"DD/MM/YYYY", " 6. 5.2004", 2004, 5, 6},    // blanks in the fields
        {"DD/MM/YYYY", "  .  .    ", 0, 0, 0},       // only blanks
        {"DD-MMM-YYYY", "06-May-2004", 2004, 5, 6},  // month by name
        {"DD-MMM-YYYY", "06-Mai-2004", 0, 0, 0},
        {"XX", "6.5.2004 junk", 0, 0, 0},    // left-over text
        {"XX", "6.5.04", 2004, 5, 6},        // locale rule, two-digit year
        {"XX", "06.05.2004.", 2004, 5, 6},   // one trailing separator is accepted
        {"XX", "0006.05.2004", 2004, 5, 6},  // leading zeros do not count towards 1000
        {"XX", "12345.05.2004", 0, 0, 0},    // reading stops at 1234
    });
    // Empty text counts as a successful read of EmptyDate, so the 5 must be overwritten.
    TDateTime d = 5;
    EXPECT_TRUE(TryDateFromFormattedText(kExif, "", d));
    EXPECT_EQ(d, EmptyDate);
    EXPECT_EQ(DateFromFormattedText(kExif, ""), EmptyDate);
}

TEST(DateUtil, ReadsTextsInAMonthDayYearLocale) {
    widgetstest::TLocaleScope scope(widgetstest::MdyLocale(), D(2026, 6, 15));
    // For the locale's rule the format still gives the order while the locale gives the separator.
    // So "5/6/2004" is 5 June under "XX" but 6 May under "mm", and dots are refused.
    CheckTable({
        {kExif, "2004:05:06 12:34:56", 2004, 5, 6},
        {"MM/DD/YYYY", "05/06/2004", 2004, 5, 6},
        {"MM/DD/YYYY", "02/29/2001", 0, 0, 0},
        {"MM/DD/YY", "12/31/99", 1999, 12, 31},
        {"XX", "5/6/2004", 2004, 6, 5},  // "XX" has no letters: day-month-year order
        {"mm", "5/6/2004", 2004, 5, 6},
        {"mm", "5/6", 2026, 5, 6},
        {"mm", "5.6.2004", 0, 0, 0},  // not the locale's separator
        {kExif, "2004:13:06 12:34:56", 0, 0, 0},
    });
}

TEST(DateUtil, DefaultFormatsAndMasksFollowTheLocale) {
    {
        widgetstest::TLocaleScope scope(widgetstest::DmyLocale(), D(2026, 6, 15));
        EXPECT_EQ(DefaultDateFormat(true), "DD/MM/YYYY");
        EXPECT_EQ(DefaultDateFormat(false), "DD/MM/YY");
        EXPECT_EQ(DefaultDateMask(' ', true), "!99/99/9999;1; ");
        EXPECT_EQ(DefaultDateMask('_', false), "!99/99/99;1;_");
        // The slash in a format is a placeholder: formatting puts the locale's own separator
        // there, a dot in this one.
        EXPECT_EQ(plat::FormatDateTime(DefaultDateFormat(true), D(2004, 5, 6)), "06.05.2004");
    }
    {
        widgetstest::TLocaleScope scope(widgetstest::MdyLocale(), D(2026, 6, 15));
        EXPECT_EQ(DefaultDateFormat(true), "MM/DD/YYYY");
        EXPECT_EQ(plat::FormatDateTime(DefaultDateFormat(false), D(2004, 5, 6)), "05/06/04");
    }
    {
        // A year-first locale with dashes: the format and mask take over its order but keep
        // slashes and capitals.
        plat::TFormatSettings ymd;
        ymd.ShortDateFormat = "yyyy-mm-dd";
        widgetstest::TLocaleScope scope(ymd, D(2026, 6, 15));
        EXPECT_EQ(DefaultDateFormat(true), "YYYY/MM/DD");
        EXPECT_EQ(DefaultDateFormat(false), "YY/MM/DD");
        EXPECT_EQ(DefaultDateMask(' ', true), "!9999/99/99;1; ");
    }
}

// The second argument tells how many characters count, so "Maybe" with 3 is May. The result is 1
// to 12, or 0 when nothing matches. "Decembers" is longer than the month's name and therefore no
// prefix of it.
TEST(DateUtil, MonthNamesByPrefix) {
    widgetstest::TLocaleScope scope(widgetstest::DmyLocale(), D(2026, 6, 15));
    EXPECT_EQ(MonthByName("", 0), 0);
    EXPECT_EQ(MonthByName("ju", 2), 6);  // June before July
    EXPECT_EQ(MonthByName("JUL", 3), 7);
    EXPECT_EQ(MonthByName("Decembers", 9), 0);
    EXPECT_EQ(MonthByName("Maybe", 3), 5);
}

}  // namespace
