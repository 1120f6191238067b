/*
 * Converts between calendar fields and a TDateTime, a count of days from 1899-12-30 whose fraction
 * is the time of day, and writes such values as text. The text functions all end in
 * AppendFormatted, which decodes the value, walks the format string and calls itself where a field
 * stands for a whole format of the settings. The current time comes from a replaceable clock,
 * shared between threads under a lock, with the local system time when none is set.
 */
#include "platform/rtl/datetime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/rtl/sysutils.h"

namespace plat {

namespace {
// Days from 1970-01-01 of a proleptic Gregorian date (the civil-from-days inverse).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years run from 1 March here, so January and February count to the year before and a leap day
    // is the last day of its year.
    y -= m <= 2;
    // Rounds down for negative years too: y = -1 gives era -1 and yoe 399, which keeps yoe in
    // 0..399.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Counts months from March as 0; (153 * month + 2) / 5 is the number of days before that
    // month: 31 for April (1), 61 for May (2).
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 the days from 0000-03-01 to
    // 1970-01-01.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. Day 1460, the 29 February that ends the
    // fourth year, becomes 1459 and stays in year 3, where a plain division would give 4.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Needs m already set: January and February belong to the calendar year after the one their
    // March count began in.
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

constexpr int64_t kUnixEpochDays = 25569;  // 1970-01-01 counted from 1899-12-30
}  // namespace

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int Millisecond) {
    // The fraction is added forward from midnight on days before the epoch as well: 1899-12-29
    // 06:00 is -1 + 0.25 = -0.75. Fields are not range-checked; hour 24 simply carries into the
    // next day.
    double days = static_cast<double>(DaysFromCivil(Year, Month, Day) + kUnixEpochDays);
    double frac = (Hour * 3600000.0 + Minute * 60000.0 + Second * 1000.0 + Millisecond) / 86400000.0;
    return days + frac;
}

void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Minute, int& Second,
                    int& Millisecond) {
    // Rounded to whole milliseconds before the split, so a time a hair below midnight moves to the
    // next day in all fields together and never shows as second 60.
    int64_t ms = static_cast<int64_t>(std::llround(Value * 86400000.0));
    int64_t days = ms / 86400000;
    int64_t rest = ms % 86400000;
    // Division truncates towards zero, so a negative value is moved to the day below: -0.75 gives
    // rest -64800000, which becomes 21600000 (06:00) on day -1.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    CivilFromDays(days - kUnixEpochDays, Year, Month, Day);
    Hour = static_cast<int>(rest / 3600000);
    Minute = static_cast<int>(rest / 60000 % 60);
    Second = static_cast<int>(rest / 1000 % 60);
    Millisecond = static_cast<int>(rest % 1000);
}

namespace {
// Function-local statics are built on first use, so the clock can be set or read while other
// static objects are still being initialised.
std::mutex& ClockLock() {
    static std::mutex m;
    return m;
}
TClockProc& ClockSlot() {
    static TClockProc clock;
    return clock;
}

TDateTime SystemNow() {
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, static_cast<int>(ms % 1000));
}

// Digits is a minimum width: Number(7, 2) gives "07", Number(12, 1) still "12".
std::string Number(int Value, int Digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", Digits, Value);
    return buf;
}

char Upper(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 32) : C; }

bool StartsWithNoCase(const std::string& S, size_t Pos, const char* Word) {
    for (size_t k = 0; Word[k]; ++k)
        if (Pos + k >= S.size() || Upper(S[Pos + k]) != Upper(Word[k])) return false;
    return true;
}

// True when Format holds an am/pm marker outside quoted text: hours are then 1..12.
bool HasHalfDayMarker(const std::string& Format) {
    char quote = 0;
    for (size_t i = 0; i < Format.size(); ++i) {
        char c = Format[i];
        // Only the same character closes a quote, so an apostrophe inside double quotes is plain
        // text.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (StartsWithNoCase(Format, i, "am/pm") || StartsWithNoCase(Format, i, "a/p") ||
                   StartsWithNoCase(Format, i, "ampm")) {
            return true;
        }
    }
    return false;
}

void AppendFormatted(std::string& Out, const std::string& Format, TDateTime Value, const TFormatSettings& Settings,
                     int Depth) {
    if (Depth > 2) return;  // a date format that names itself ("ddddd" inside ShortDateFormat)
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(Value, y, mo, d, h, mi, s, ms);
    // Decided for each format string by itself: a marker in the outer format does not change the
    // hours of a nested time format, nor the other way round.
    const bool halfDay = HasHalfDayMarker(Format);
    const int shownHour = halfDay ? (h % 12 == 0 ? 12 : h % 12) : h;
    const int weekDay = DayOfWeek(EncodeDateTime(y, mo, d, 0, 0, 0, 0));  // of the rounded date
    char last = 0;  // the previous field letter: "m" right after an hour is minutes
    size_t i = 0;
    while (i < Format.size()) {
        const char c = Format[i];
        const char u = Upper(c);
        if (c == '"' || c == '\'') {
            size_t end = Format.find(c, i + 1);
            // An unclosed quote takes the rest of the format as text, and i then lies past the
            // end, which stops the loop.
            if (end == std::string::npos) end = Format.size();
            Out.append(Format, i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (u == 'A') {
            const bool pm = h >= 12;
            if (StartsWithNoCase(Format, i, "am/pm")) {
                const char* word = pm ? "pm" : "am";
                // The case of the marker's first letter picks the case of the output; "ampm" takes
                // the words of the settings instead.
                Out += Format[i] == 'a' ? word : (pm ? "PM" : "AM");
                i += 5;
            } else if (StartsWithNoCase(Format, i, "a/p")) {
                Out += Format[i] == 'a' ? (pm ? 'p' : 'a') : (pm ? 'P' : 'A');
                i += 3;
            } else if (StartsWithNoCase(Format, i, "ampm")) {
                Out += pm ? Settings.TimePMString : Settings.TimeAMString;
                i += 4;
            } else {
                Out += c;
                ++i;
            }
            continue;
        }
        size_t run = 1;
        // Only field letters gather into runs; separators and other characters are handled one at
        // a time.
        if (std::strchr("YMDHNSZT", u))
            while (i + run < Format.size() && Upper(Format[i + run]) == u) ++run;
        const int n = static_cast<int>(run);
        switch (u) {
            case 'Y': Out += n <= 2 ? Number(y % 100, 2) : Number(y, 4); break;
            case 'M':
                if (last == 'H') {
                    Out += Number(mi, n >= 2 ? 2 : 1);
                } else if (n <= 2) {
                    Out += Number(mo, n);
                } else {
                    Out += n == 3 ? Settings.ShortMonthNames[mo - 1] : Settings.LongMonthNames[mo - 1];
                }
                break;
            case 'D':
                // One or two letters give the number, three or four the day's name, five the short
                // date format, six or more the long one.
                if (n <= 2)
                    Out += Number(d, n);
                else if (n == 3)
                    Out += Settings.ShortDayNames[weekDay - 1];
                else if (n == 4)
                    Out += Settings.LongDayNames[weekDay - 1];
                else
                    AppendFormatted(Out, n == 5 ? Settings.ShortDateFormat : Settings.LongDateFormat, Value, Settings,
                                    Depth + 1);
                break;
            case 'H': Out += Number(shownHour, n >= 2 ? 2 : 1); break;
            case 'N': Out += Number(mi, n >= 2 ? 2 : 1); break;
            case 'S': Out += Number(s, n >= 2 ? 2 : 1); break;
            // Milliseconds are padded only from three letters on: 7 ms is "7" with "z" and "007"
            // with "zzz".
            case 'Z': Out += Number(ms, n >= 3 ? 3 : 1); break;
            case 'T':
                AppendFormatted(Out, n == 1 ? Settings.ShortTimeFormat : Settings.LongTimeFormat, Value, Settings,
                                Depth + 1);
                break;
            case 'C':
                AppendFormatted(Out, Settings.ShortDateFormat, Value, Settings, Depth + 1);
                // At exact midnight the time is left out and only the date is written.
                if (h != 0 || mi != 0 || s != 0 || ms != 0) {
                    Out += ' ';
                    AppendFormatted(Out, Settings.LongTimeFormat, Value, Settings, Depth + 1);
                }
                break;
            case '/': Out += Settings.DateSeparator; break;
            case ':': Out += Settings.TimeSeparator; break;
            default: Out += c; break;
        }
        // Separators and quoted text leave last alone, so in "hh:mm" the colon keeps it at 'H' and
        // "mm" means minutes. Those minutes then set it to 'M', and a further "mm" is the month
        // again.
        if (std::strchr("YMDHNSZ", u)) last = u;
        i += run;
    }
}
}  // namespace

// Returns the clock it replaces so that the caller can put it back; an empty Clock brings back the
// system time.
TClockProc SetClock(TClockProc Clock) {
    std::lock_guard<std::mutex> guard(ClockLock());
    TClockProc previous = std::move(ClockSlot());
    ClockSlot() = std::move(Clock);
    return previous;
}

TDateTime Now() {
    TClockProc clock;
    {
        std::lock_guard<std::mutex> guard(ClockLock());
        // Copied under the lock but called outside it, so a clock that itself calls Now or
        // SetClock does not block on the mutex.
        clock = ClockSlot();
    }
    return clock ? clock() : SystemNow();
}

TDateTime Date() { return std::floor(Now()); }

int ThisYear() {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(Now(), y, mo, d, h, mi, s, ms);
    return y;
}

int DayOfWeek(TDateTime Value) {
    // 1899-12-30, day 0, was a Saturday.
    int64_t day = static_cast<int64_t>(std::floor(Value));
    // Sunday is 1 and Saturday 7: day 0 gives 6 + 1 = 7, and day 2 (1900-01-01, a Monday) gives 8
    // % 7 + 1 = 2. Days before the epoch can leave a negative remainder, which the next line lifts
    // into 0..6.
    int64_t r = (day + 6) % 7;
    if (r < 0) r += 7;
    return static_cast<int>(r) + 1;
}

std::string FormatDateTime(const std::string& Format, TDateTime Value) {
    return FormatDateTime(Format, Value, FormatSettings());
}

std::string FormatDateTime(const std::string& Format, TDateTime Value, const TFormatSettings& Settings) {
    std::string out;
    AppendFormatted(out, Format, Value, Settings, 0);
    return out;
}

std::string DateToStr(TDateTime Value) { return FormatDateTime("ddddd", Value); }

std::string TimeToStr(TDateTime Value) { return FormatDateTime("tt", Value); }

std::string DateTimeToStr(TDateTime Value) { return DateTimeToStr(Value, FormatSettings()); }

std::string DateTimeToStr(TDateTime Value, const TFormatSettings& Settings) {
    // Day 0 counts as no date, so 0.25 is written as a time alone.
    if (Value < 1) return FormatDateTime("tt", Value, Settings);
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(Value, y, mo, d, h, mi, s, ms);
    // Tests the decoded fields, not the fraction, so a value that rounds to midnight is written as
    // a date alone.
    if (h == 0 && mi == 0 && s == 0 && ms == 0) return FormatDateTime("ddddd", Value, Settings);
    return FormatDateTime("ddddd tt", Value, Settings);
}

}  // namespace plat
