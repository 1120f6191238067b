/*
 * Detects which of five Unicode encodings a packet uses from its leading bytes and converts its
 * text between that encoding and UTF-8. The detected encoding is handed on to the conversion in,
 * then to the conversion back and to the counting of code units, so all of them must get the same
 * one. Unit size and byte order are derived from it, and one loop thus serves both UTF-16 and
 * UTF-32. Surrogates and range are checked on the way in; the way back and the counting decode
 * without checks and rely on well-formed UTF-8. No state is kept between calls.
 */
#include "imaging/metadata/vlxmpencoding.h"

#include "imaging/core/vlutf.h"

namespace velbrin {

namespace {

// The cast to uint8_t is needed because char may be signed: 0xFE would otherwise compare as -2 and
// no mark would match.
bool Starts(const std::string& S, std::initializer_list<uint8_t> Bytes) {
    if (S.size() < Bytes.size()) return false;
    size_t i = 0;
    for (const uint8_t b : Bytes)
        if (uint8_t(S[i++]) != b) return false;
    return true;
}

size_t UnitSize(TXMPEncoding E) {
    switch (E) {
        case TXMPEncoding::UTF16BE:
        case TXMPEncoding::UTF16LE: return 2;
        case TXMPEncoding::UTF32BE:
        case TXMPEncoding::UTF32LE: return 4;
        default: return 1;
    }
}

bool LittleEndian(TXMPEncoding E) { return E == TXMPEncoding::UTF16LE || E == TXMPEncoding::UTF32LE; }

// The caller must ensure that At + Size lies within Bytes. The most significant byte is taken
// first: 3C 00, little-endian, reads index 1, then index 0, and gives 0x003C.
uint32_t Unit(const std::string& Bytes, size_t At, size_t Size, bool Little) {
    uint32_t U = 0;
    for (size_t k = 0; k < Size; ++k) {
        const uint32_t b = uint8_t(Bytes[At + (Little ? Size - 1 - k : k)]);
        U = U << 8 | b;
    }
    return U;
}

// The inverse of Unit: 0x20AC goes out as AC 20 when Little, else as 20 AC.
void PutUnit(std::string& Out, uint32_t U, size_t Size, bool Little) {
    for (size_t k = 0; k < Size; ++k) {
        const size_t Shift = 8 * (Little ? k : Size - 1 - k);
        Out += char(uint8_t(U >> Shift));
    }
}

// The code point of the UTF-8 sequence at S[i] (well-formed), i moved past it.
uint32_t NextCodePoint(const std::string& S, size_t& i) {
    const auto b = uint8_t(S[i++]);
    if (b < 0x80) return b;
    const size_t More = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    // The mask keeps the payload of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // further bytes. E2 82 AC starts with 2, then becomes 0x82 and 0x20AC.
    uint32_t C = b & (0x3Fu >> More);
    for (size_t k = 0; k < More && i < S.size(); ++k) C = C << 6 | (uint8_t(S[i++]) & 0x3Fu);
    return C;
}

}  // namespace

TXMPEncoding VLXMPPacketEncoding(const std::string& Packet) {
    if (Starts(Packet, {0x00, 0x00, 0xFE, 0xFF}) || Starts(Packet, {0x00, 0x00, 0x00, '<'}))
        return TXMPEncoding::UTF32BE;
    // Must come before the UTF-16 tests: FF FE 00 00 also begins with the UTF-16 mark FF FE, and
    // "<" 00 00 00 with "<" 00.
    if (Starts(Packet, {0xFF, 0xFE, 0x00, 0x00}) || Starts(Packet, {'<', 0x00, 0x00, 0x00}))
        return TXMPEncoding::UTF32LE;
    if (Starts(Packet, {0xFE, 0xFF}) || Starts(Packet, {0x00, '<'})) return TXMPEncoding::UTF16BE;
    if (Starts(Packet, {0xFF, 0xFE}) || Starts(Packet, {'<', 0x00})) return TXMPEncoding::UTF16LE;
    return TXMPEncoding::UTF8;
}

bool VLXMPPacketToUtf8(const std::string& Bytes, TXMPEncoding Encoding, std::string& Utf8) {
    Utf8.clear();
    if (Encoding == TXMPEncoding::UTF8) {
        Utf8 = Bytes;
        return true;
    }
    const size_t Size = UnitSize(Encoding);
    const bool Little = LittleEndian(Encoding);
    if (Bytes.size() % Size != 0) return false;
    std::string Out;
    Out.reserve(Bytes.size());
    for (size_t i = 0; i < Bytes.size(); i += Size) {
        uint32_t C = Unit(Bytes, i, Size, Little);
        if (Size == 2 && C >= 0xD800 && C <= 0xDBFF) {
            if (i + 2 >= Bytes.size()) return false;
            const uint32_t Low = Unit(Bytes, i + 2, 2, Little);
            if (Low < 0xDC00 || Low > 0xDFFF) return false;
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            C = 0x10000 + ((C - 0xD800) << 10) + (Low - 0xDC00);
            i += 2;
        } else if ((C >= 0xD800 && C <= 0xDFFF) || C > 0x10FFFF) {
            // Reached by a low surrogate without a high one before it, and in UTF-32 by a
            // surrogate of either kind.
            return false;
        }
        VLAppendUtf8(Out, C);
    }
    Utf8 = std::move(Out);
    return true;
}

std::string VLXMPPacketFromUtf8(const std::string& Utf8, TXMPEncoding Encoding) {
    if (Encoding == TXMPEncoding::UTF8) return Utf8;
    const size_t Size = UnitSize(Encoding);
    const bool Little = LittleEndian(Encoding);
    std::string Out;
    Out.reserve(Utf8.size() * Size);
    for (size_t i = 0; i < Utf8.size();) {
        const uint32_t C = NextCodePoint(Utf8, i);
        if (Size == 2 && C >= 0x10000) {
            PutUnit(Out, 0xD800 + ((C - 0x10000) >> 10), 2, Little);
            PutUnit(Out, 0xDC00 + ((C - 0x10000) & 0x3FF), 2, Little);
        } else {
            PutUnit(Out, C, Size, Little);
        }
    }
    return Out;
}

size_t VLXMPCodeUnits(const std::string& Utf8, TXMPEncoding Encoding) {
    if (Encoding == TXMPEncoding::UTF8) return Utf8.size();
    size_t Units = 0;
    for (size_t i = 0; i < Utf8.size();) {
        const uint32_t C = NextCodePoint(Utf8, i);
        Units += UnitSize(Encoding) == 2 && C >= 0x10000 ? 2 : 1;
    }
    return Units;
}

const char* VLXMPEncodingName(TXMPEncoding Encoding) {
    switch (Encoding) {
        case TXMPEncoding::UTF16BE: return "UTF-16 big-endian";
        case TXMPEncoding::UTF16LE: return "UTF-16 little-endian";
        case TXMPEncoding::UTF32BE: return "UTF-32 big-endian";
        case TXMPEncoding::UTF32LE: return "UTF-32 little-endian";
        default: return "UTF-8";
    }
}

}  // namespace velbrin
