/*
 * Checks and produces UTF-8, and converts UTF-16 to it from either native units or raw bytes. Both
 * UTF-16 entry points pass a small unit reader to the same Convert template, so surrogate handling
 * and the stop at zero are identical for them. Convert in turn hands each resulting code point to
 * VLAppendUtf8.
 */
#include "imaging/core/vlutf.h"

#include "imaging/core/vlbytes.h"

namespace velbrin {

bool VLIsValidUtf8(std::string_view Bytes) {
    size_t i = 0;
    const size_t n = Bytes.size();
    while (i < n) {
        const uint8_t c = uint8_t(Bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t Extra;
        uint32_t Code, Min;
        if ((c & 0xE0) == 0xC0) {
            Extra = 1, Code = c & 0x1F, Min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            Extra = 2, Code = c & 0x0F, Min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            Extra = 3, Code = c & 0x07, Min = 0x10000;
        } else {
            return false;
        }
        // The whole sequence must fit before its continuation bytes are read; a text cut off in
        // mid-character is invalid.
        if (n - i <= Extra) return false;
        for (size_t k = 1; k <= Extra; ++k) {
            const uint8_t t = uint8_t(Bytes[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            Code = Code << 6 | (t & 0x3F);
        }
        // Min catches overlong forms: the bytes C0 80 decode to 0, which is below the 0x80 a
        // two-byte form must reach.
        if (Code < Min || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return false;
        i += Extra + 1;
    }
    return true;
}

void VLAppendUtf8(std::string& Out, uint32_t C) {
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (C >> 18));
        Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

namespace {

template <typename TUnitAt>
std::string Convert(size_t Count, bool StopAtZero, TUnitAt UnitAt) {
    std::string S;
    for (size_t i = 0; i < Count; ++i) {
        const uint32_t U = UnitAt(i);
        if (U == 0 && StopAtZero) break;
        // A high surrogate in the last place has no partner to read, so it falls through to the
        // replacement below.
        if (U >= 0xD800 && U <= 0xDBFF && i + 1 < Count) {
            const uint32_t Low = UnitAt(i + 1);
            if (Low >= 0xDC00 && Low <= 0xDFFF) {
                // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The extra step of i then skips the low half, which would otherwise be
                // replaced as a lone surrogate.
                VLAppendUtf8(S, 0x10000 + ((U - 0xD800) << 10) + (Low - 0xDC00));
                ++i;
                continue;
            }
        }
        VLAppendUtf8(S, U >= 0xD800 && U <= 0xDFFF ? 0xFFFD : U);
    }
    return S;
}

}  // namespace

std::string VLUtf16ToUtf8(const uint16_t* Units, size_t Count, bool StopAtZero) {
    return Convert(Count, StopAtZero, [Units](size_t i) { return uint32_t(Units[i]); });
}

std::string VLUtf16BytesToUtf8(const uint8_t* Bytes, size_t Size, bool LittleEndian, bool StopAtZero) {
    return Convert(Size / 2, StopAtZero,
                   [Bytes, LittleEndian](size_t i) { return uint32_t(VLGetU16(Bytes + 2 * i, LittleEndian)); });
}

}  // namespace velbrin
