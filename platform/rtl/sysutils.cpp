/*
 * Converts numbers to text and back, and supplies ASCII text helpers and shared error texts. The
 * Try functions do the parsing: they trim first, must consume the whole remaining text, and write
 * their output argument only on success. The throwing and defaulting versions are thin layers over
 * them. Float conversions called without settings read the one shared settings object at the time
 * of the call, so changing it affects the next conversion.
 */
#include "platform/rtl/sysutils.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace plat {

const char* const SReadError = "Stream read error";
const char* const SWriteError = "Stream write error";

EInOutError::EInOutError(int Code) : Exception("I/O error " + std::to_string(Code)), ErrorCode(Code) {}

// The object is built on first use, so code that runs during static initialization can call this
// too. Callers get a reference to the one instance and change it in place.
TFormatSettings& FormatSettings() {
    static TFormatSettings settings;
    return settings;
}

std::string FloatToStr(double Value) { return FloatToStr(Value, FormatSettings()); }

std::string FloatToStr(double Value, const TFormatSettings& Settings) {
    // NaN and infinities must leave here, because their printed form has no exponent for the code
    // below to find. The zero test also catches negative zero, which becomes "0" without a sign.
    if (std::isnan(Value)) return "NAN";
    if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
    if (Value == 0) return "0";

    // Digits and decimal exponent E with Value = 0.d1d2...d15 x 10^E.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", Value);  // d.dddddddddddddde[+-]xx
    std::string s(buf);
    bool negative = s[0] == '-';
    if (negative) s.erase(0, 1);
    size_t epos = s.find('e');
    // printf puts one digit before the point while E counts from 0.d1d2, hence the + 1. For 1234.5
    // the text is 1.23450000000000e+03, so exp10 is 4 and the digits end up as "12345".
    int exp10 = std::atoi(s.c_str() + epos + 1) + 1;
    std::string digits;
    for (size_t i = 0; i < epos; ++i)
        if (s[i] >= '0' && s[i] <= '9') digits += s[i];
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    // The exponent written is that of the d.ddd form, one less than exp10. 1E15 has exp10 16 and
    // comes out as "1E15", while 1E14 has 15 and is written in full.
    if (exp10 > 15 || exp10 < -3) {
        out += digits[0];
        if (digits.size() > 1) {
            out += Settings.DecimalSeparator;
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(exp10 - 1);
    } else if (exp10 <= 0) {
        out += '0';
        out += Settings.DecimalSeparator;
        // For 0.0001 exp10 is -3, so three zeros go between the separator and the digit 1.
        out.append(static_cast<size_t>(-exp10), '0');
        out += digits;
    } else {
        size_t whole = static_cast<size_t>(exp10);
        if (digits.size() <= whole) {
            out += digits;
            // Trailing zeros were stripped from the digits, so a whole number gets them back here:
            // 1200 has digits "12" and exp10 4, which adds two zeros.
            out.append(whole - digits.size(), '0');
        } else {
            out += digits.substr(0, whole);
            out += Settings.DecimalSeparator;
            out += digits.substr(whole);
        }
    }
    return out;
}

bool TryStrToFloat(const std::string& S, double& Value) { return TryStrToFloat(S, Value, FormatSettings()); }

bool TryStrToFloat(const std::string& S, double& Value, const TFormatSettings& Settings) {
    std::string t = Trim(S);
    if (t.empty()) return false;
    // Validate the shape ourselves and hand strtod a text with '.' so the C locale decides nothing.
    std::string c;
    size_t i = 0;
    if (t[i] == '+' || t[i] == '-') c += t[i++];
    bool anyDigit = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        c += t[i++];
        anyDigit = true;
    }
    if (i < t.size() && t[i] == Settings.DecimalSeparator) {
        c += '.';
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            c += t[i++];
            anyDigit = true;
        }
    }
    // One digit on either side of the separator is enough, so "5." and ".5" pass, but a lone sign
    // or separator does not.
    if (!anyDigit) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        c += 'e';
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) c += t[i++];
        bool expDigit = false;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            c += t[i++];
            expDigit = true;
        }
        if (!expDigit) return false;
    }
    if (i != t.size()) return false;
    errno = 0;
    double v = std::strtod(c.c_str(), nullptr);
    // Only overflow fails, as with "1E400". A value too small to represent also may set ERANGE,
    // but it is accepted as the zero or tiny number strtod gives.
    if (errno == ERANGE && std::isinf(v)) return false;
    Value = v;
    return true;
}

double StrToFloat(const std::string& S) {
    double v;
    if (!TryStrToFloat(S, v)) throw EConvertError("'" + S + "' is not a valid floating point value");
    return v;
}

bool TryStrToInt64(const std::string& S, int64_t& Value) {
    std::string t = Trim(S);
    size_t i = 0;
    bool negative = false;
    // The sign comes before the prefix, so "-$10" is -16 and "$-10" is refused.
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    int base = 10;
    if (i < t.size() && t[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= t.size()) return false;
    uint64_t acc = 0;
    // The magnitude is gathered unsigned, and the negative side may be one larger, so the lowest
    // int64_t value can be read as well.
    const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    for (; i < t.size(); ++i) {
        int d;
        char ch = t[i];
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (base == 16 && ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
        else if (base == 16 && ch >= 'A' && ch <= 'F')
            d = ch - 'A' + 10;
        else
            return false;
        // Tests before multiplying that acc * base + d stays within limit. For a positive decimal,
        // acc 922337203685477580 may be followed by 7 but not by 8, because (limit - 8) / 10 is
        // one less than acc.
        if (acc > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
        acc = acc * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    Value = negative ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
    return true;
}

bool TryStrToInt(const std::string& S, int32_t& Value) {
    int64_t v;
    if (!TryStrToInt64(S, v)) return false;
    // Hexadecimal text is a plain number here, not a bit pattern: "$FFFFFFFF" is 4294967295 and is
    // refused instead of becoming -1.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
    Value = static_cast<int32_t>(v);
    return true;
}

int32_t StrToInt(const std::string& S) {
    int32_t v;
    if (!TryStrToInt(S, v)) throw EConvertError("'" + S + "' is not a valid integer value");
    return v;
}

int32_t StrToIntDef(const std::string& S, int32_t Default) {
    int32_t v;
    return TryStrToInt(S, v) ? v : Default;
}

std::string IntToStr(int64_t Value) { return std::to_string(Value); }

std::string IntToHex(uint64_t Value, int Digits) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The body runs at least once, so zero gives "0". Digits only pads and never cuts: 255 with 4
    // gives "00FF", with 1 it gives "FF".
    do {
        out.insert(out.begin(), hex[Value & 15]);
        Value >>= 4;
    } while (Value != 0);
    while (static_cast<int>(out.size()) < Digits) out.insert(out.begin(), '0');
    return out;
}

std::string UpperCase(const std::string& S) {
    std::string r = S;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

std::string LowerCase(const std::string& S) {
    std::string r = S;
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return r;
}

std::string Trim(const std::string& S) {
    // Bytes are compared as unsigned, or on platforms with a signed char those from 0x80 up would
    // count as below the blank and be stripped. Text of blanks only gives an empty string.
    size_t b = 0, e = S.size();
    while (b < e && static_cast<unsigned char>(S[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ') --e;
    return S.substr(b, e - b);
}

bool SameText(const std::string& A, const std::string& B) { return UpperCase(A) == UpperCase(B); }

}  // namespace plat
