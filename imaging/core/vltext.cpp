/*
 * Converts property values to and from text and writes the bytes of a stream as base64. The small
 * helpers at the top do the digit work: HexAt feeds the identifier parser, and AppendGroup feeds
 * the base64 loop. Parsers here do not report bad input: they answer a default, zero or false, so
 * a caller cannot tell "0" from text that failed to parse. The functions share no state of their
 * own, but float conversion depends on the platform's current format settings.
 */
#include "imaging/core/vltext.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// Value of the hexadecimal digit at 0-based Pos of an upper-cased text; 0 for anything else.
uint32_t HexDigitAt(const std::string& Upper, size_t Pos) {
    if (Pos >= Upper.size()) return 0;
    const char c = Upper[Pos];
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
    return 0;
}

// Upper must already be upper-cased, because HexDigitAt counts "a" to "f" as 0. The first digit
// ends up highest: "1F" gives 1, then (1 << 4) | 15 = 31. Eight digits fill the result exactly.
uint32_t HexAt(const std::string& Upper, size_t Pos, int Digits) {
    uint32_t v = 0;
    for (int i = 0; i < Digits; ++i) v = (v << 4) | HexDigitAt(Upper, Pos + static_cast<size_t>(i));
    return v;
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Count is 1 to 3, and bytes beyond it are not read. The bytes "Ma" make v = 0x4D6100, whose
// six-bit pieces 19, 22 and 4 give "TWE", and the absent third byte gives "=".
void AppendGroup(std::string& Out, const uint8_t* Bytes, size_t Count) {
    const uint32_t b0 = Bytes[0], b1 = Count > 1 ? Bytes[1] : 0, b2 = Count > 2 ? Bytes[2] : 0;
    const uint32_t v = (b0 << 16) | (b1 << 8) | b2;
    Out += kBase64Alphabet[(v >> 18) & 63];
    Out += kBase64Alphabet[(v >> 12) & 63];
    Out += Count > 1 ? kBase64Alphabet[(v >> 6) & 63] : '=';
    Out += Count > 2 ? kBase64Alphabet[v & 63] : '=';
}

}  // namespace

std::string VLFloatToStr(double X) {
    std::string s = plat::FloatToStr(X);
    const char sep = plat::FormatSettings().DecimalSeparator;
    for (char& c : s)
        if (c == ',' || c == sep) c = '.';
    return s;
}

double VLStrToFloatDef(const std::string& Text, double Default) {
    double v;
    // The unchanged text goes first, so text valid under the current settings is never
    // reinterpreted. With "," as the separator, "1.5" fails here and is tried again as "1,5".
    if (plat::TryStrToFloat(Text, v)) return v;
    std::string t = Text;
    size_t p = t.find(',');
    if (p != std::string::npos) {
        t[p] = '.';
    } else if ((p = t.find('.')) != std::string::npos) {
        t[p] = ',';
    }
    if (plat::TryStrToFloat(t, v)) return v;
    return Default;
}

std::string VLRemoveCtrlChars(const std::string& Text) {
    std::string out;
    out.reserve(Text.size());
    for (char c : Text) {
        // Where char is signed, UTF-8 bytes from 128 up would be negative and fail the test
        // against 32, hence the cast.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u != 127) out += c;
    }
    return out;
}

std::string VLrgb2str(const TRGB& Color) {
    return std::to_string(Color.r) + "," + std::to_string(Color.g) + "," + std::to_string(Color.b);
}

TRGB VLstr2rgb(const std::string& Text) {
    uint8_t channel[3] = {0, 0, 0};
    size_t start = 0;
    // A start equal to the text size is still allowed: "1,2," leaves an empty third piece there,
    // which reads as 0.
    for (int i = 0; i < 3 && start <= Text.size(); ++i) {
        size_t comma = Text.find(',', start);
        size_t end = comma == std::string::npos ? Text.size() : comma;
        // Out-of-range numbers wrap rather than clamp: 256 becomes 0 and -1 becomes 255.
        channel[i] = static_cast<uint8_t>(plat::StrToIntDef(plat::Trim(Text.substr(start, end - start)), 0) & 0xFF);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // The text runs red, green, blue, while the members are filled in the opposite order.
    return TRGB{channel[2], channel[1], channel[0]};
}

std::string VLbool2str(bool B) { return B ? "1" : "0"; }

bool VLstr2bool(const std::string& Text) {
    const std::string u = plat::UpperCase(Text);
    return u == "1" || u == "TRUE" || u == "T";
}

std::string VLConvertGUIDToString(const plat::TGUID& GUID) {
    // The text takes 38 characters and its terminator one more.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", GUID.D1,
                  static_cast<unsigned>(GUID.D2), static_cast<unsigned>(GUID.D3), GUID.D4[0], GUID.D4[1], GUID.D4[2],
                  GUID.D4[3], GUID.D4[4], GUID.D4[5], GUID.D4[6], GUID.D4[7]);
    return buf;
}

void VLConvertStringToGUID(const std::string& Text, plat::TGUID& GUID) {
    // Digits at 0-based places 1..8, 10..13, 15..18, 20..23 and 25..36.
    const std::string u = plat::UpperCase(Text);
    GUID.D1 = HexAt(u, 1, 8);
    GUID.D2 = static_cast<uint16_t>(HexAt(u, 10, 4));
    GUID.D3 = static_cast<uint16_t>(HexAt(u, 15, 4));
    GUID.D4[0] = static_cast<uint8_t>(HexAt(u, 20, 2));
    GUID.D4[1] = static_cast<uint8_t>(HexAt(u, 22, 2));
    for (size_t i = 0; i < 6; ++i) GUID.D4[2 + i] = static_cast<uint8_t>(HexAt(u, 25 + 2 * i, 2));
}

void VLencode64(plat::TStream& Stream, plat::TStream& Output, int32_t LineLength) {
    // Kept fractional so that a partial group rounds up: a length of 10 gives 2.5, and the line
    // breaks after the third group. Zero or a negative length breaks after each group.
    const double groupsPerLine = LineLength / 4.0;
    std::vector<uint8_t> buf(size_t{3} * 4096);
    size_t have = 0;  // bytes in buf not yet encoded
    int groupsOnLine = 0;
    bool atEnd = false;
    std::string text;
    while (!atEnd || have > 0) {
        if (!atEnd) {
            const int64_t n = Stream.Read(buf.data() + have, static_cast<int64_t>(buf.size() - have));
            if (n <= 0)
                atEnd = true;
            else
                have += static_cast<size_t>(n);
        }
        // Whole groups now; a short final group only once the stream has ended.
        size_t done = 0;
        while (have - done >= 3 || (atEnd && have > done)) {
            const size_t count = std::min<size_t>(3, have - done);
            AppendGroup(text, buf.data() + done, count);
            done += count;
            if (++groupsOnLine >= groupsPerLine) {
                text += '\n';
                groupsOnLine = 0;
            }
        }
        // At most two bytes are left over here. Moving them to the front lets the next read
        // complete their group, so padding cannot appear in the middle of the text.
        for (size_t i = done; i < have; ++i) buf[i - done] = buf[i];
        have -= done;
        if (!text.empty()) {
            Output.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
            text.clear();
        }
    }
    // A line that was just filled already has its line end, so only a started one gets it here.
    if (groupsOnLine > 0) Output.WriteBuffer("\n", 1);
}

}  // namespace velbrin
