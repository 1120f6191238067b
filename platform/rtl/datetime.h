// Time as days since 1899-12-30 with the fraction as the time of day, in local time, and its texts.
#pragma once

#include <functional>
#include <string>

namespace plat {

struct TFormatSettings;

using TDateTime = double;

// The clock behind Now, Date and ThisYear. Tests set their own; an empty function restores the
// system's local time. Answers the previous clock (empty for the system's).
using TClockProc = std::function<TDateTime()>;
TClockProc SetClock(TClockProc Clock);

TDateTime Now();
TDateTime Date();  // today, time of day 0
int ThisYear();
// 1 for Sunday to 7 for Saturday.
int DayOfWeek(TDateTime Value);

// Texts in the settings' formats: the short date, the long time.
std::string DateToStr(TDateTime Value);
std::string TimeToStr(TDateTime Value);
// The short date when Value is 1 or more with no time of day; the short date, a blank and the long
// time when it is 1 or more with a time of day; the long time alone below 1.
std::string DateTimeToStr(TDateTime Value);
std::string DateTimeToStr(TDateTime Value, const TFormatSettings& Settings);

// Formats Value by the letters of Format (case-insensitive):
//   y, yy: two-digit year; yyy and longer: four digits
//   m, mm: month (minutes right after an hour); mmm, mmmm: short and long month name
//   d, dd: day; ddd, dddd: short and long day name; ddddd: short date; dddddd: long date
//   h, hh: hour (1..12 when the format holds am/pm, a/p or ampm); n, nn: minutes; s, ss: seconds
//   z: milliseconds; zzz: three digits; t: short time; tt: long time
//   c: the short date, and a blank and the long time when the time of day is not 0
//   am/pm, a/p: the letters in the case written; ampm: the settings' AM or PM text
//   /, :: the date and time separators; "..." and '...': the text inside
// Every other character is copied.
std::string FormatDateTime(const std::string& Format, TDateTime Value);
std::string FormatDateTime(const std::string& Format, TDateTime Value, const TFormatSettings& Settings);

void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Minute, int& Second,
                    int& Millisecond);
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int Millisecond);

}  // namespace plat
