// Date arithmetic and date reading of the widget library. Dates are the platform's date-time
// values (days since 1899-12-30, the fraction the time of day); EmptyDate (0) stands for no date.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/datetime.h"
#include "platform/rtl/sets.h"

namespace velbrin {

using plat::TDateTime;

constexpr TDateTime EmptyDate = 0.0;
// Two-digit years are widened into the hundred years that end CenturyWindow years after now.
constexpr uint8_t CenturyWindow = 60;

enum TDateOrder : uint8_t { doMDY, doDMY, doYMD };
enum TDayOfWeekName : uint8_t { Sun, Mon, Tue, Wed, Thu, Fri, Sat };
using TDaysOfWeek = plat::TSet<TDayOfWeekName>;

// Whether the locale's short date format writes four-digit years: read once, at the first call.
bool YearHasFourDigits();

bool YearIsLeap(int32_t Year);
int32_t MonthDayCount(int32_t Year, int32_t Month);
// Year 1..9999, month 1..12, day within the month; each part taken as a 16-bit unsigned number.
bool DatePartsValid(int32_t Year, int32_t Month, int32_t Day);
bool DateValueValid(TDateTime Value);
int32_t ThisYear();  // from the platform's clock
TDateOrder DateOrderOf(const std::string& Format);
int32_t WidenYear(int32_t Year);
// 1..12 for the month whose long name starts like the first N characters of S, else 0.
int32_t MonthByName(const std::string& S, int32_t N);

// Reads S by the letter positions of Format (for example "YYYY:MM:DD HH:MM:SS"), falling back
// to the locale's way of writing dates. An empty S is EmptyDate.
bool TryDateFromFormattedText(const std::string& Format, const std::string& S, TDateTime& Date);
// As above; EConvertError "''S'' is not a valid date" when S is not a date.
TDateTime DateFromFormattedText(const std::string& Format, const std::string& S);
// As above; Default cut to whole days when S is not a date.
TDateTime DateFromFormattedTextOr(const std::string& Format, const std::string& S, TDateTime Default);

// "DD/MM/YYYY" and the like in the locale's date order ("/" is the locale's separator).
std::string DefaultDateFormat(bool FourDigitYear);
// The edit mask of that format ("!99/99/9999;1;" and the blank character).
std::string DefaultDateMask(char Blank, bool FourDigitYear);
TDateTime DateOrDefault(TDateTime Default, TDateTime Date);

}  // namespace velbrin
