// Exceptions with English texts, number and text conversions with an injectable locale.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <string>

namespace plat {

class Exception : public std::exception {
public:
    explicit Exception(std::string Msg) : FMessage(std::move(Msg)) {}
    const std::string& Message() const { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// Name and Parent are a class name and a base name, which do not take parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define PLAT_EXCEPTION(Name, Parent) \
    class Name : public Parent {     \
    public:                          \
        using Parent::Parent;        \
    }
// NOLINTEND(bugprone-macro-parentheses)

PLAT_EXCEPTION(EStreamError, Exception);
PLAT_EXCEPTION(EReadError, EStreamError);   // "Stream read error"
PLAT_EXCEPTION(EWriteError, EStreamError);  // "Stream write error"
PLAT_EXCEPTION(EFOpenError, EStreamError);
PLAT_EXCEPTION(EFCreateError, EStreamError);
PLAT_EXCEPTION(EConvertError, Exception);
PLAT_EXCEPTION(EOutOfMemory, Exception);
PLAT_EXCEPTION(EListError, Exception);
PLAT_EXCEPTION(EInvalidOperation, Exception);
PLAT_EXCEPTION(EThread, Exception);

#undef PLAT_EXCEPTION

// An input/output error of the run-time (file errors of text files and folder operations).
class EInOutError : public Exception {
public:
    EInOutError(int Code, const std::string& Msg) : Exception(Msg), ErrorCode(Code) {}
    explicit EInOutError(int Code);
    int ErrorCode;
};

extern const char* const SReadError;   // "Stream read error"
extern const char* const SWriteError;  // "Stream write error"

// Texts of numbers and dates follow these settings (the locale); tests and the application may
// change them. Date and time formats use the letters of FormatDateTime ("/" and ":" stand for the
// separators). Day names start with Sunday.
struct TFormatSettings {
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    char DateSeparator = '-';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "yyyy/mm/dd";
    std::string LongDateFormat = "d mmmm yyyy";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                               "July",    "August",   "September", "October", "November", "December"};
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
};
TFormatSettings& FormatSettings();

// "General" float text: up to 15 significant digits, no trailing zeros, scientific form
// ("1E20", "1.5E-5") when the decimal exponent is above 15 or below -3.
std::string FloatToStr(double Value);
std::string FloatToStr(double Value, const TFormatSettings& Settings);
// Accepts optional blanks around, a sign, digits with the settings' decimal separator and an
// exponent. No thousand separators.
bool TryStrToFloat(const std::string& S, double& Value);
bool TryStrToFloat(const std::string& S, double& Value, const TFormatSettings& Settings);
double StrToFloat(const std::string& S);  // EConvertError on failure

// Decimal, or hexadecimal with a "$", "0x" or "0X" prefix; optional sign and blanks around.
bool TryStrToInt(const std::string& S, int32_t& Value);
bool TryStrToInt64(const std::string& S, int64_t& Value);
int32_t StrToInt(const std::string& S);  // EConvertError on failure
int32_t StrToIntDef(const std::string& S, int32_t Default);
std::string IntToStr(int64_t Value);
std::string IntToHex(uint64_t Value, int Digits);  // upper case, at least Digits digits

std::string UpperCase(const std::string& S);  // ASCII letters only
std::string LowerCase(const std::string& S);
std::string Trim(const std::string& S);  // removes characters <= ' ' at both ends
bool SameText(const std::string& A, const std::string& B);

}  // namespace plat
