/*
 * Orders two UTF-8 texts without regard to case. ASCII pairs in a locale that collates by code are
 * compared byte by byte; other pairs are turned into lower-case wide strings by Folded, which
 * reads them through NextChar, and are ordered by wcscoll. Both paths answer exactly -1, 0 or 1.
 */
#include "platform/rtl/collate.h"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

namespace plat {

namespace {

// One character of UTF-8 at Pos (advanced); a byte that starts no valid sequence stands for
// itself, so that any name can be compared.
char32_t NextChar(std::string_view S, size_t& Pos) {
    const auto b0 = static_cast<uint8_t>(S[Pos]);
    auto cont = [&](size_t i) { return i < S.size() && (static_cast<uint8_t>(S[i]) & 0xC0) == 0x80; };
    if (b0 < 0x80) return ++Pos, b0;
    int len = b0 >= 0xF0 && b0 < 0xF5 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 1;
    if (len == 1) return ++Pos, b0;
    // A broken sequence gives up only its first byte and the next call starts at the byte after
    // it, so Pos moves on at each call and Folded's loop ends.
    for (int i = 1; i < len; ++i)
        if (!cont(Pos + i)) return ++Pos, b0;
    // The mask keeps the lead byte's payload bits. For C3 A9, len is 2: 0xC3 & 0x1F is 3, and (3
    // << 6) | 0x29 gives 0xE9.
    char32_t c = b0 & (0x7F >> len);
    for (int i = 1; i < len; ++i) c = (c << 6) | (static_cast<uint8_t>(S[Pos + i]) & 0x3F);
    Pos += len;
    return c;
}

std::wstring Folded(std::string_view S) {
    std::wstring out;
    out.reserve(S.size());
    for (size_t pos = 0; pos < S.size();)
        out.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(NextChar(S, pos)))));
    return out;
}

bool CollatesByCode() {
    // A null locale argument only asks for the current setting and changes nothing.
    const char* name = std::setlocale(LC_COLLATE, nullptr);
    return !name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 || std::strncmp(name, "C.", 2) == 0;
}

bool Ascii(std::string_view S) {
    for (char c : S)
        if (static_cast<uint8_t>(c) >= 0x80) return false;
    return true;
}

}  // namespace

int AnsiCompareText(std::string_view S1, std::string_view S2) {
    if (CollatesByCode() && Ascii(S1) && Ascii(S2)) {
        // The common case without allocation: ASCII in a locale that orders by code.
        const size_t n = S1.size() < S2.size() ? S1.size() : S2.size();
        for (size_t i = 0; i < n; ++i) {
            int a = static_cast<uint8_t>(S1[i]), b = static_cast<uint8_t>(S2[i]);
            if (a >= 'A' && a <= 'Z') a += 32;
            if (b >= 'A' && b <= 'Z') b += 32;
            if (a != b) return a < b ? -1 : 1;
        }
        // Equal up to the shorter length, so the shorter text comes first: "ab" before "ABC".
        return S1.size() == S2.size() ? 0 : S1.size() < S2.size() ? -1 : 1;
    }
    const int r = std::wcscoll(Folded(S1).c_str(), Folded(S2).c_str());
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

}  // namespace plat
