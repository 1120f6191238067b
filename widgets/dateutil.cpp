/*
 * Turns text into dates and decides which dates are valid. TryDateFromFormattedText does the
 * reading: it cuts day, month and year out of the text by the letter positions of a format, and if
 * these form no valid date it reads the text again as separated numbers in the format's order. The
 * throwing and the defaulting reader build on it. Separators, month names and the default formats
 * come from the current format settings, while missing and two-digit years depend on the
 * platform's clock.
 */
#include "widgets/dateutil.h"

#include <cctype>
#include <cmath>

#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// February has its common length here; MonthDayCount adds the leap day.
constexpr int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The platform's date range: 1 January 1 to 31 December 9999.
constexpr double kMinDate = -693593.0;
// The upper bound is exclusive: the last day is 2958465, and a time of day on it is still in
// range.
constexpr double kMaxDate = 2958466.0;

// The cast matters because toupper is undefined for negative values, which plain char can hold.
char Upper(char C) { return static_cast<char>(std::toupper(static_cast<unsigned char>(C))); }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// A decimal number with an optional sign; false for anything else.
bool DecimalValue(const std::string& S, int32_t& Value) {
    size_t i = 0;
    bool negative = false;
    if (i < S.size() && (S[i] == '-' || S[i] == '+')) negative = S[i++] == '-';
    if (i == S.size()) return false;
    int64_t v = 0;
    for (; i < S.size(); ++i) {
        if (!IsDigit(S[i])) return false;
        v = v * 10 + (S[i] - '0');
        // Checked after every digit, so the 64-bit sum cannot overflow however long the text is.
        if (v > INT32_MAX) return false;
    }
    Value = static_cast<int32_t>(negative ? -v : v);
    return true;
}

// The field of S under the first run of Count copies of Letter in Format (see ParseDateParts).
int32_t TakeFieldByMask(const std::string& Format, const std::string& S, char Letter, int Count, int32_t Blank,
                        int32_t Default) {
    Letter = Upper(Letter);
    size_t n = Format.size();
    // A text longer than the format cannot be matched by position, so each field gets its default
    // and the month of 0 sends ParseDateParts to the locale reader.
    if (S.size() > Format.size()) return Default;
    if (S.size() < Format.size()) n = S.size();
    const size_t pos = plat::UpperCase(Format).find(std::string(static_cast<size_t>(Count), Letter));
    if (pos == std::string::npos) return Default;
    std::string taken;
    // The whole run of letters is read, not just Count of them, so one Y finds all of YYYY. Blanks
    // are dropped: " 1" under DD gives 1.
    for (size_t i = pos; i < n && Upper(Format[i]) == Letter && taken.size() < 20; ++i)
        if (S[i] != ' ') taken += S[i];
    if (taken.empty()) return Blank;
    // A single letter asks for a number, a longer run for a month name. Unreadable text gives -1,
    // which differs from the 0 for a field the format lacks.
    if (Count < 2) {
        int32_t v;
        return DecimalValue(taken, v) ? v : -1;
    }
    const int32_t month = MonthByName(taken, static_cast<int32_t>(taken.size()));
    return month == 0 ? -1 : month;
}

// The locale's way of writing a date: numbers separated by the date separator in Order.
class TLocaleDateReader {
public:
    explicit TLocaleDateReader(const std::string& Text) : S(Text) {}

    // Accepts two or three numbers. Two are taken as day and month of this year, so 6.5. in
    // day-month order is 6 May.
    bool Read(TDateOrder Order, int32_t& Y, int32_t& M, int32_t& D) {
        const plat::TFormatSettings& fs = plat::FormatSettings();
        const char sep = fs.DateSeparator;
        Y = M = D = 0;
        if (!fs.ShortDateFormat.empty() && (fs.ShortDateFormat[0] == 'g' || fs.ShortDateFormat[0] == 'G'))
            SkipToDigit();
        int32_t n1, n2, n3;
        if (!ReadNumber(n1) || !ReadSeparator(sep) || !ReadNumber(n2)) return false;
        if (ReadSeparator(sep)) {
            if (!ReadNumber(n3)) return false;
            switch (Order) {
                case doMDY: M = n1, D = n2, Y = n3; break;
                case doDMY: D = n1, M = n2, Y = n3; break;
                case doYMD: Y = n1, M = n2, D = n3; break;
            }
            Y = WidenYear(Y);
        } else {
            Y = ThisYear();
            if (Order == doDMY)
                D = n1, M = n2;
            else
                M = n1, D = n2;
        }
        // One closing separator is allowed, but other text after the date makes the reading fail.
        ReadSeparator(sep);
        SkipBlanks();
        return DatePartsValid(Y, M, D) && P >= S.size();
    }

private:
    void SkipBlanks() {
        while (P < S.size() && S[P] == ' ') ++P;
    }
    void SkipToDigit() {
        while (P < S.size() && !IsDigit(S[P])) ++P;
    }
    bool ReadSeparator(char C) {
        SkipBlanks();
        if (P < S.size() && S[P] == C) {
            ++P;
            return true;
        }
        return false;
    }
    // Digits up to a value of 1000 or more; leading zeros do not count towards it.
    bool ReadNumber(int32_t& Value) {
        SkipBlanks();
        const size_t start = P;
        // Stopping at 1000 keeps the value at 9999 or less, so it cannot overflow. From 20040506
        // it takes 2004 and leaves the rest.
        Value = 0;
        while (P < S.size() && IsDigit(S[P]) && Value < 1000) Value = Value * 10 + (S[P++] - '0');
        return P > start;
    }

    // A reference, so the text must outlive the reader.
    const std::string& S;
    size_t P = 0;
};

bool ParseDateParts(const std::string& Format, const std::string& S, int32_t& Y, int32_t& M, int32_t& D) {
    // A month name is tried first. A result of 0 means the format has no such field, and the month
    // is then read as a number.
    M = TakeFieldByMask(Format, S, 'M', 3, -1, 0);
    if (M == 0) M = TakeFieldByMask(Format, S, 'M', 1, -1, 0);
    // A format without a day gives the first of the month, and one without a year gives this year.
    D = TakeFieldByMask(Format, S, 'D', 1, -1, 1);
    Y = WidenYear(TakeFieldByMask(Format, S, 'Y', 1, -1, ThisYear()));
    if (DatePartsValid(Y, M, D)) return true;
    return TLocaleDateReader(S).Read(DateOrderOf(Format), Y, M, D);
}

}  // namespace

bool YearHasFourDigits() {
    static const bool four = plat::UpperCase(plat::FormatSettings().ShortDateFormat).find("YYYY") != std::string::npos;
    return four;
}

// 2000 is a leap year, 1900 is not.
bool YearIsLeap(int32_t Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int32_t MonthDayCount(int32_t Year, int32_t Month) {
    if (Month < 1 || Month > 12) return 0;
    return Month == 2 && YearIsLeap(Year) ? 29 : kMonthDays[Month - 1];
}

bool DatePartsValid(int32_t Year, int32_t Month, int32_t Day) {
    // A part of -1, the mark of an unreadable field, becomes 65535 here and fails the ranges.
    const uint16_t y = static_cast<uint16_t>(Year), m = static_cast<uint16_t>(Month), d = static_cast<uint16_t>(Day);
    return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= MonthDayCount(y, m);
}

bool DateValueValid(TDateTime Value) {
    // NaN would pass both comparisons, so it has to be caught by the finite check.
    if (!std::isfinite(Value) || Value < kMinDate || Value >= kMaxDate) return false;
    int y, m, d, h, mi, s, ms;
    plat::DecodeDateTime(std::trunc(Value), y, m, d, h, mi, s, ms);
    return DatePartsValid(y, m, d);
}

int32_t ThisYear() { return plat::ThisYear(); }

TDateOrder DateOrderOf(const std::string& Format) {
    // The first date letter decides: m/d/yyyy gives month-day-year. A format with none of the
    // letters counts as day-month-year.
    for (char c : Format) {
        switch (Upper(c)) {
            case 'D': return doDMY;
            case 'E':
            case 'Y': return doYMD;
            case 'M': return doMDY;
            default: break;
        }
    }
    return doDMY;
}

int32_t WidenYear(int32_t Year) {
    if (Year >= 100) return Year;
    // With 2026 as the current year the window starts at 1966: 70 becomes 1970, while 26 first
    // becomes 1926 and is then moved to 2026.
    const int32_t c = ThisYear(), w = CenturyWindow;
    Year += ((c - w) / 100) * 100;
    if (w > 0 && Year < c - w) Year += 100;
    return Year;
}

int32_t MonthByName(const std::string& S, int32_t N) {
    if (S.empty() || N <= 0) return 0;
    const std::string head = S.substr(0, static_cast<size_t>(N));
    const auto& names = plat::FormatSettings().LongMonthNames;
    // The first matching month wins, so a short start such as "Ma" finds March before May with
    // English names.
    for (int m = 1; m <= 12; ++m) {
        const std::string& name = names[static_cast<size_t>(m - 1)];
        if (!name.empty() && plat::SameText(name.substr(0, static_cast<size_t>(N)), head)) return m;
    }
    return 0;
}

bool TryDateFromFormattedText(const std::string& Format, const std::string& S, TDateTime& Date) {
    // A masked text of blanks and separators is not empty. It fails below, because the month is
    // blank and the locale reader finds no number.
    if (S.empty()) {
        Date = EmptyDate;
        return true;
    }
    int32_t y, m, d;
    if (!ParseDateParts(Format, S, y, m, d)) return false;
    // The parts are narrowed just as DatePartsValid narrowed them for its check, so the date
    // encoded is the one that was checked.
    Date =
        plat::EncodeDateTime(static_cast<uint16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d), 0, 0, 0, 0);
    return true;
}

TDateTime DateFromFormattedText(const std::string& Format, const std::string& S) {
    TDateTime date;
    if (!TryDateFromFormattedText(Format, S, date)) throw plat::EConvertError("''" + S + "'' is not a valid date");
    return date;
}

TDateTime DateFromFormattedTextOr(const std::string& Format, const std::string& S, TDateTime Default) {
    TDateTime date;
    return TryDateFromFormattedText(Format, S, date) ? date : std::trunc(Default);
}

std::string DefaultDateFormat(bool FourDigitYear) {
    switch (DateOrderOf(plat::FormatSettings().ShortDateFormat)) {
        case doMDY: return FourDigitYear ? "MM/DD/YYYY" : "MM/DD/YY";
        case doDMY: return FourDigitYear ? "DD/MM/YYYY" : "DD/MM/YY";
        case doYMD: break;
    }
    return FourDigitYear ? "YYYY/MM/DD" : "YY/MM/DD";
}

// The digits stand where DefaultDateFormat puts its letters, so text typed through the mask can be
// cut by that format. Both masks must change together.
std::string DefaultDateMask(char Blank, bool FourDigitYear) {
    std::string mask;
    switch (DateOrderOf(plat::FormatSettings().ShortDateFormat)) {
        case doMDY:
        case doDMY: mask = FourDigitYear ? "!99/99/9999;1;" : "!99/99/99;1;"; break;
        case doYMD: mask = FourDigitYear ? "!9999/99/99;1;" : "!99/99/99;1;"; break;
    }
    return mask + Blank;
}

TDateTime DateOrDefault(TDateTime Default, TDateTime Date) { return Date != EmptyDate ? Date : Default; }

}  // namespace velbrin
