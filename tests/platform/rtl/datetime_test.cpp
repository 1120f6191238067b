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
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 0, 0, 0, 0), -1.0);
}

TEST(DateTime, EncodeDecodeRoundTrip) {
    struct Case { int Y, Mo, D, H, Mi, S, Ms; };
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, 0},   {1970, 1, 1, 0, 0, 0, 1},      {2000, 2, 29, 13, 45, 30, 500},
        {2024, 2, 29, 23, 59, 59, 999}, {2100, 12, 31, 6, 7, 8, 9}, {1800, 6, 15, 18, 0, 0, 0},
        {1600, 3, 1, 0, 0, 0, 0},     {9999, 12, 31, 23, 59, 59, 0},
    };
    for (const auto& c : cases) {
        int y, mo, d, h, mi, s, ms;
        DecodeDateTime(EncodeDateTime(c.Y, c.Mo, c.D, c.H, c.Mi, c.S, c.Ms), y, mo, d, h, mi, s, ms);
        EXPECT_EQ((std::array<int, 7>{y, mo, d, h, mi, s, ms}), (std::array<int, 7>{c.Y, c.Mo, c.D, c.H, c.Mi, c.S, c.Ms}))
            << c.Y << "-" << c.Mo << "-" << c.D;
    }
    // A fraction a hair before midnight rounds to the next day, not to 24:00.
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(EncodeDateTime(2023, 12, 31, 0, 0, 0, 0) + 0.9999999999, y, mo, d, h, mi, s, ms);
    EXPECT_EQ((std::array<int, 4>{y, mo, d, h}), (std::array<int, 4>{2024, 1, 1, 0}));
}

TEST(DateTime, TextsUseTheSeparators) {
    const TDateTime t = EncodeDateTime(2024, 2, 9, 7, 5, 3, 0);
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

TEST(DateTime, NowIsPlausible) {
    const TDateTime now = Now();
    EXPECT_GT(now, EncodeDateTime(2020, 1, 1, 0, 0, 0, 0));
    EXPECT_LT(now, EncodeDateTime(2200, 1, 1, 0, 0, 0, 0));
}

}  // namespace
}  // namespace plat
