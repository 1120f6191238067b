// Format settings taken from the toolkit's locale data give the texts the toolkit itself writes.
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <QTime>

#include "platform/rtl/datetime.h"
#include "platform/ui/application.h"
#include "platform/ui/systemlocale.h"

using namespace plat;

TEST(SystemLocale, DateAndTimeTextsMatchTheToolkit) {
    // Month, day, minute and second have one digit, so a missing or extra leading zero shows, and
    // hour 13 tells 12-hour from 24-hour clocks.
    const QDate day(2004, 2, 9);
    const QTime time(13, 5, 7);
    const TDateTime value = EncodeDateTime(2004, 2, 9, 13, 5, 7, 0);
    for (const char* name : {"de_DE", "en_US", "fr_FR", "ru_RU", "C"}) {
        const QLocale locale{QString::fromLatin1(name)};
        const TFormatSettings s = FormatSettingsOfLocale(name);
        EXPECT_EQ(FormatDateTime("ddddd", value, s), locale.toString(day, QLocale::ShortFormat).toStdString()) << name;
        EXPECT_EQ(FormatDateTime("dddddd", value, s), locale.toString(day, QLocale::LongFormat).toStdString()) << name;
        EXPECT_EQ(FormatDateTime("t", value, s), locale.toString(time, QLocale::ShortFormat).toStdString()) << name;
        // This day is a Monday, which is day 1 for QLocale, and February is month 2; both count
        // from one.
        EXPECT_EQ(FormatDateTime("mmmm dddd", value, s), (locale.monthName(2) + " " + locale.dayName(1)).toStdString())
            << name;
    }
}

TEST(SystemLocale, SeparatorsOfACommaLocale) {
    const TFormatSettings s = FormatSettingsOfLocale("de_DE");
    EXPECT_EQ(s.DecimalSeparator, ',');
    EXPECT_EQ(s.DateSeparator, '.');
    EXPECT_EQ(s.TimeSeparator, ':');
    // The slash in a format stands for DateSeparator, so this pattern with '.' writes 09.02.04 for
    // 9 February 2004.
    EXPECT_EQ(s.ShortDateFormat, "dd/mm/yy");
    EXPECT_EQ(FloatToStr(-2.5, s), "-2,5");
    const TFormatSettings us = FormatSettingsOfLocale("en_US");
    EXPECT_EQ(us.DecimalSeparator, '.');
    EXPECT_EQ(us.ShortDateFormat, "m/d/yy");
    // On a 12-hour clock the hour 0 is written as 12.
    EXPECT_EQ(FormatDateTime("t", EncodeDateTime(2004, 2, 9, 0, 5, 0, 0), us), "12:05 AM");
}

TEST(SystemLocale, InitializeInstallsTheUsersSettings) {
    TFormatSettings& fs = FormatSettings();
    const TFormatSettings saved = fs;
    // These values occur in no real locale, so a field that Initialize leaves alone cannot pass
    // the comparisons below.
    fs.DecimalSeparator = 'x';
    fs.ShortDateFormat = "x";
    fs.LongMonthNames[0] = "x";
    Application->Initialize();
    const TFormatSettings system = SystemFormatSettings();
    EXPECT_EQ(fs.DecimalSeparator, system.DecimalSeparator);
    EXPECT_EQ(fs.ShortDateFormat, system.ShortDateFormat);
    EXPECT_EQ(fs.LongMonthNames, system.LongMonthNames);
    // Without a settings argument FloatToStr uses the global ones, so this checks them in use as
    // well.
    EXPECT_EQ(FloatToStr(2.5), FloatToStr(2.5, system));
    // The settings are shared by the whole process; later tests need them as they were.
    fs = saved;
}
