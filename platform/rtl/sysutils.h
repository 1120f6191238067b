// Exceptions with English texts, number and text conversions with an injectable locale.
#pragma once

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

#define PLAT_EXCEPTION(Name, Parent)           \
    class Name : public Parent {               \
    public:                                    \
        using Parent::Parent;                  \
    }

PLAT_EXCEPTION(EStreamError, Exception);
PLAT_EXCEPTION(EReadError, EStreamError);        // "Stream read error"
PLAT_EXCEPTION(EWriteError, EStreamError);       // "Stream write error"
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

extern const char* const SReadError;     // "Stream read error"
extern const char* const SWriteError;    // "Stream write error"

// Texts of numbers and dates follow these settings; tests and the application may change them.
struct TFormatSettings {
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    char DateSeparator = '-';
    char TimeSeparator = ':';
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
std::string Trim(const std::string& S);        // removes characters <= ' ' at both ends
bool SameText(const std::string& A, const std::string& B);

}  // namespace plat
