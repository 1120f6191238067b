/*
 * Converts between the date text of a cell and a calendar day. ExifDateDay reads a day and rejects
 * impossible ones; ExifDateWithDay writes a picked day and carries over the cell's old time. Both
 * read fixed positions through Digits, whose -1 for a missing or non-digit part then fails their
 * range checks.
 */
#include "app/info/exifdate.h"

#include <cstdio>

namespace quillmark {

namespace {

// The number written by the digits S[At .. At + Count - 1]; -1 when one is no digit.
int Digits(const std::string& S, size_t At, size_t Count) {
    if (At + Count > S.size()) return -1;
    int V = 0;
    for (size_t i = At; i < At + Count; ++i) {
        if (S[i] < '0' || S[i] > '9') return -1;
        V = V * 10 + (S[i] - '0');
    }
    return V;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DaysIn(int Year, int Month) {
    static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap only when divisible by 400: 2000 has a 29 February, 1900 has none.
    const bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
    return Month == 2 && Leap ? 29 : Days[Month - 1];
}

// A text that carries no date: only blanks, zeros and separators.
bool NoDate(const std::string& S) {
    for (const char c : S)
        if (c != ' ' && c != '0' && c != ':' && c != '\0') return false;
    return true;
}

}  // namespace

bool ExifDateDay(const std::string& Cell, plat::TDateTime& Day, std::string& Error) {
    Day = 0;
    if (NoDate(Cell)) return true;
    const int Year = Digits(Cell, 0, 4), Month = Digits(Cell, 5, 2), DayOfMonth = Digits(Cell, 8, 2);
    // The order matters: a valid DayOfMonth proves that the text has ten characters before Cell[4]
    // and Cell[7] are read, and Month is in range before DaysIn uses it as an index.
    if (Year < 1 || Month < 1 || Month > 12 || DayOfMonth < 1 || IsDigit(Cell[4]) || IsDigit(Cell[7]) ||
        DayOfMonth > DaysIn(Year, Month) || (Cell.size() > 10 && IsDigit(Cell[10]))) {
        Error = "'" + Cell + "' is not a valid date";
        return false;
    }
    Day = plat::EncodeDateTime(Year, Month, DayOfMonth, 0, 0, 0, 0);
    return true;
}

std::string ExifDateWithDay(const std::string& Cell, plat::TDateTime Day) {
    int Y, M, D, h, m, s, ms;
    plat::DecodeDateTime(Day, Y, M, D, h, m, s, ms);
    int Hour = Digits(Cell, 11, 2), Minute = Digits(Cell, 14, 2), Second = Digits(Cell, 17, 2);
    const bool HasTime = Cell.size() >= 19 && Cell[10] == ' ' && !IsDigit(Cell[13]) && !IsDigit(Cell[16]) &&
                         Hour >= 0 && Hour < 24 && Minute >= 0 && Minute < 60 && Second >= 0 && Second < 60;
    // One bad part drops the whole time: "12:75:10" becomes 00:00:00, not 12:00:10.
    if (!HasTime) Hour = Minute = Second = 0;
    char Text[32];
    std::snprintf(Text, sizeof Text, "%04d:%02d:%02d %02d:%02d:%02d", Y, M, D, Hour, Minute, Second);
    return Text;
}

}  // namespace quillmark
