/*
 * Checks date values, counted in days with the time of day as the fraction, from encoding and
 * decoding through formatting to the current time. Formatting is tested with default settings and
 * with a German-like set, passed as an argument or written into the shared settings. The shared
 * settings and the clock outlast a single test, so tests that replace them put the old ones back.
 */
#include "platform/rtl/datetime.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/rtl/sysutils.h"

namespace plat {
namespace {

TEST(DateTime, DayNumbersFromTheEpoch) {
    // Days since 1899-12-30; the reference values are plain calendar arithmetic.
    EXPECT_EQ(EncodeDateTime(1899, 12, 30, 0, 0, 0, 0), 0.0);
    EXPECT_EQ(EncodeDateTime(1900, 1, 1, 0, 0, 0, 0), 2.0);
    EXPECT_EQ(EncodeDateTime(1970, 1, 1, 0, 0, 0, 0), 25569.0);
    EXPECT_EQ(EncodeDateTime(2000, 1, 1, 0, 0, 0, 0), 36526.0);
    EXPECT_EQ(EncodeDateTime(2000, 1, 1, 12, 0, 0, 0), 36526.5);
    // Days before the epoch count downwards from zero.
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 0, 0, 0, 0), -1.0);
}

TEST(DateTime, EncodeDecodeRoundTrip) {
    struct Case {
        int Y, Mo, D, H, Mi, S, Ms;
    };
    // Picked for the edges: leap days, the last millisecond of a day, the day after a leap day in
    // 1600, and 1800 for a time of day on a negative day number. The single millisecond in 1970 is
    // about 0.0000000116 of a day, so decoding has to round and not truncate.
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, 0},     {1970, 1, 1, 0, 0, 0, 1},      {2000, 2, 29, 13, 45, 30, 500},
        {2024, 2, 29, 23, 59, 59, 999}, {2100, 12, 31, 6, 7, 8, 9},    {1800, 6, 15, 18, 0, 0, 0},
        {1600, 3, 1, 0, 0, 0, 0},       {9999, 12, 31, 23, 59, 59, 0},
    };
    for (const auto& c : cases) {
        int y, mo, d, h, mi, s, ms;
        DecodeDateTime(EncodeDateTime(c.Y, c.Mo, c.D, c.H, c.Mi, c.S, c.Ms), y, mo, d, h, mi, s, ms);
        EXPECT_EQ((std::array<int, 7>{y, mo, d, h, mi, s, ms}),
                  (std::array<int, 7>{c.Y, c.Mo, c.D, c.H, c.Mi, c.S, c.Ms}))
            << c.Y << "-" << c.Mo << "-" << c.D;
    }
    // A fraction a hair before midnight rounds to the next day, not to 24:00.
    int y, mo, d, h, mi, s, ms;
    // The fraction is about 9 microseconds short of midnight, less than half a millisecond.
    // Rounding therefore reaches 24:00, and the carry must run through day, month and year.
    DecodeDateTime(EncodeDateTime(2023, 12, 31, 0, 0, 0, 0) + 0.9999999999, y, mo, d, h, mi, s, ms);
    EXPECT_EQ((std::array<int, 4>{y, mo, d, h}), (std::array<int, 4>{2024, 1, 1, 0}));
}

TEST(DateTime, TextsUseTheSeparators) {
    const TDateTime t = EncodeDateTime(2024, 2, 9, 7, 5, 3, 0);
    // A reference to the shared settings, so the assignments below affect the calls that take no
    // settings. The copy in saved is what restores them at the end.
    TFormatSettings& fs = FormatSettings();
    const TFormatSettings saved = fs;
    fs.DateSeparator = '-';
    fs.TimeSeparator = ':';
    EXPECT_EQ(DateToStr(t), "2024-02-09");
    EXPECT_EQ(TimeToStr(t), "07:05:03");
    fs.DateSeparator = '/';
    fs.TimeSeparator = '.';
    EXPECT_EQ(DateToStr(t), "2024/02/09");
    EXPECT_EQ(TimeToStr(t), "07.05.03");
    fs = saved;
}

// A locale other than the defaults: German-style separators and names, a 12-hour long time.
TFormatSettings GermanLike() {
    // Only the names the tables need are replaced: index 1 is February among the months and Monday
    // among the days, which start at Sunday. The short month names and the short time format keep
    // their defaults, so "mmm" still gives Feb and "t" still gives 13:05.
    TFormatSettings s;
    s.DecimalSeparator = ',';
    s.DateSeparator = '.';
    s.TimeSeparator = ':';
    s.ShortDateFormat = "dd/mm/yyyy";
    s.LongTimeFormat = "h:nn:ss ampm";
    s.TimeAMString = "vorm.";
    s.TimePMString = "nachm.";
    s.LongMonthNames[1] = "Februar";
    s.ShortDayNames[1] = "Mo";
    s.LongDayNames[1] = "Montag";
    return s;
}

TEST(FormatDateTime, LettersAgainstATable) {
    // 2004-02-09 was a Monday (date(1)); 13:05:07.042 in the afternoon.
    const TDateTime t = EncodeDateTime(2004, 2, 9, 13, 5, 7, 42);
    const TFormatSettings plain, german = GermanLike();
    struct Case {
        const char* Format;
        const char* Plain;
        const char* German;
    };
    // The slash stands for the date separator, so "d/m/yy" gives 9-2-04 or 9.2.04. Any am/pm mark
    // turns the hours before it to the 12-hour clock, 13 becoming 01; "am/pm" and "a/p" print
    // fixed letters, while "ampm" uses the texts of the settings. Quoted text and unknown letters
    // are copied, and "yyy" counts as four digits.
    const Case cases[] = {
        {"YYYY:MM:DD HH:MM:SS", "2004:02:09 13:05:07", "2004:02:09 13:05:07"},  // MM after HH: minutes
        {"MMMM, YYYY", "February, 2004", "Februar, 2004"},
        {"d/m/yy", "9-2-04", "9.2.04"},
        {"mmm ddd dddd", "Feb Mon Monday", "Feb Mo Montag"},
        {"ddddd", "2004-02-09", "09.02.2004"},
        {"c", "2004-02-09 13:05:07", "09.02.2004 1:05:07 nachm."},
        {"t|tt", "13:05|13:05:07", "13:05|1:05:07 nachm."},
        {"h:n:s.zzz z", "13:5:7.042 42", "13:5:7.042 42"},
        {"hh am/pm AM/PM a/p A/P", "01 pm PM p P", "01 pm PM p P"},
        {"\"dd\" 'mm' dd", "dd mm 09", "dd mm 09"},
        {"yyy x", "2004 x", "2004 x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDateTime(c.Format, t, plain), c.Plain) << c.Format;
        EXPECT_EQ(FormatDateTime(c.Format, t, german), c.German) << c.Format;
    }
    // Midnight: "c" leaves the time out, 12-hour clocks show 12 am.
    const TDateTime midnight = EncodeDateTime(2004, 2, 9, 0, 0, 0, 0);
    EXPECT_EQ(FormatDateTime("c", midnight, german), "09.02.2004");
    // Hour 0 is shown as 12 on a 12-hour clock, not as 0.
    EXPECT_EQ(FormatDateTime("h ampm", midnight, german), "12 vorm.");
}

TEST(FormatDateTime, DateTimeTextByThePartsOfTheValue) {
    const TFormatSettings german = GermanLike();
    EXPECT_EQ(DateTimeToStr(EncodeDateTime(2004, 2, 9, 0, 0, 0, 0), german), "09.02.2004");
    EXPECT_EQ(DateTimeToStr(EncodeDateTime(2004, 2, 9, 18, 30, 0, 0), german), "09.02.2004 6:30:00 nachm.");
    EXPECT_EQ(DateTimeToStr(0.25, german), "6:00:00 vorm.");  // below 1: the time alone
    // Zero has neither a day nor a time part, yet it prints as a time, whereas a whole day number
    // such as the first case prints as a date alone.
    EXPECT_EQ(DateTimeToStr(0, german), "12:00:00 vorm.");
}

TEST(DateTime, TheClockCanBeReplaced) {
    const TDateTime fixed = EncodeDateTime(2031, 7, 4, 15, 30, 0, 0);
    // SetClock hands back the clock it replaces; it must be set again below, or later tests would
    // read the fixed time.
    TClockProc previous = SetClock([fixed] { return fixed; });
    EXPECT_EQ(Now(), fixed);
    EXPECT_EQ(Date(), EncodeDateTime(2031, 7, 4, 0, 0, 0, 0));
    EXPECT_EQ(ThisYear(), 2031);
    // Days are numbered from Sunday as 1 to Saturday as 7.
    EXPECT_EQ(DayOfWeek(fixed), 6);  // a Friday (date(1))
    SetClock(previous);
    EXPECT_LT(Now(), fixed);
    EXPECT_EQ(DayOfWeek(0), 7);  // 1899-12-30, a Saturday
    // The day before the epoch is a Friday. The remainder of a negative number is negative in C++,
    // so this guards the wrap below zero.
    EXPECT_EQ(DayOfWeek(-1), 6);
}

TEST(DateTime, NowIsPlausible) {
    const TDateTime now = Now();
    // The bounds are wide but still catch a wrong epoch: a count of some 20000 days from 1970
    // would read as a date in the 1950s.
    EXPECT_GT(now, EncodeDateTime(2020, 1, 1, 0, 0, 0, 0));
    EXPECT_LT(now, EncodeDateTime(2200, 1, 1, 0, 0, 0, 0));
}

}  // namespace
}  // namespace plat
