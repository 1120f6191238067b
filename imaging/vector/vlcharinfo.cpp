// The memo's format records, code page and clipboard data.
#include "imaging/vector/vlcharinfo.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/vlbytes.h"

namespace velbrin {

// Reads and writes the fields of a memo's character format record, converts memo text between its
// one-byte code page and UTF-8, and packs text with its formats for the clipboard. A record is a
// plain byte array whose integers are little-endian, so it can be copied and stored whole. The
// character set picks a table through HighTable, which both directions of the text conversion
// share, so a byte turned into UTF-8 comes back as the same byte. Text conversion and clipboard
// reading report failure by returning false.
const char* const VLMEMOCLIPFORMAT_NAME = "VELBRIN TEXTMEMO";

namespace {

// The field is put together from single bytes, so its offset need not be aligned and the
// processor's byte order does not matter.
int32_t GetI32(const TVLCharInfoBytes& Info, size_t Offset) {
    return static_cast<int32_t>(VLGetLE32(Info.data() + Offset));
}
void PutI32(TVLCharInfoBytes& Info, size_t Offset, int32_t Value) {
    VLPutLE32(Info.data() + Offset, static_cast<uint32_t>(Value));
}

// Code points of the bytes 0x80..0x9F; the undefined ones stand for the C1 control of their value.
constexpr uint16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Code points of the bytes 0x80..0xFF of the Greek (Windows-1253) and Cyrillic (Windows-1251)
// code pages; an undefined byte stands for the code point of its value.
constexpr uint16_t kGreek[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x008A, 0x2039, 0x008C,
    0x008D, 0x008E, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x009A, 0x203A, 0x009C, 0x009D, 0x009E, 0x009F, 0x00A0, 0x0385, 0x0386, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x2015, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x0384, 0x00B5, 0x00B6, 0x00B7, 0x0388, 0x0389, 0x038A, 0x00BB, 0x038C, 0x00BD, 0x038E, 0x038F, 0x0390,
    0x0391, 0x0392, 0x0393, 0x0394, 0x0395, 0x0396, 0x0397, 0x0398, 0x0399, 0x039A, 0x039B, 0x039C, 0x039D,
    0x039E, 0x039F, 0x03A0, 0x03A1, 0x00D2, 0x03A3, 0x03A4, 0x03A5, 0x03A6, 0x03A7, 0x03A8, 0x03A9, 0x03AA,
    0x03AB, 0x03AC, 0x03AD, 0x03AE, 0x03AF, 0x03B0, 0x03B1, 0x03B2, 0x03B3, 0x03B4, 0x03B5, 0x03B6, 0x03B7,
    0x03B8, 0x03B9, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BE, 0x03BF, 0x03C0, 0x03C1, 0x03C2, 0x03C3, 0x03C4,
    0x03C5, 0x03C6, 0x03C7, 0x03C8, 0x03C9, 0x03CA, 0x03CB, 0x03CC, 0x03CD, 0x03CE, 0x00FF,
};
constexpr uint16_t kCyrillic[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// The table of the bytes from 0x80 of a character set, nullptr for the Western code page.
const uint16_t* HighTable(uint8_t Charset) {
    return Charset == VLGreekCharset ? kGreek : Charset == VLRussianCharset ? kCyrillic : nullptr;
}

uint32_t CodePointOf(uint8_t B, uint8_t Charset) {
    if (B < 0x80) return B;
    // The tables start at byte 0x80, hence the offset: 0xC0 in the Russian set is entry 64, code
    // point 0x0410.
    if (const uint16_t* t = HighTable(Charset)) return t[B - 0x80];
    // The Western code page differs from Latin-1 just in 0x80 to 0x9F; from 0xA0 on the byte is
    // its own code point, so 0xE9 gives U+00E9.
    return B < 0xA0 ? kHigh[B - 0x80] : B;
}

void AppendUtf8(std::string& Out, uint32_t C) {
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        // Three bytes are the longest form needed, as the tables hold 16-bit values. 0x20AC
        // becomes E2 82 AC.
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

// The next code point of UTF-8 text at Pos (moved past it); false for a malformed sequence,
// an overlong form or a surrogate.
bool NextCodePoint(std::string_view S, size_t& Pos, uint32_t& C) {
    // Pos must be inside the text. It moves just on success, so after a failure it still points at
    // the faulty sequence.
    const auto b0 = static_cast<uint8_t>(S[Pos]);
    int more = 0;
    uint32_t min = 0;
    if (b0 < 0x80) {
        C = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        // min is the smallest code point that needs this length. C0 80 decodes to 0, below 0x80,
        // and is refused as overlong.
        C = b0 & 0x1F, more = 1, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        C = b0 & 0x0F, more = 2, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        C = b0 & 0x07, more = 3, min = 0x10000;
    } else {
        return false;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end of the text
    // is refused and not read past.
    if (S.size() - Pos - 1 < static_cast<size_t>(more)) return false;
    for (int i = 1; i <= more; ++i) {
        const auto b = static_cast<uint8_t>(S[Pos + static_cast<size_t>(i)]);
        if ((b & 0xC0) != 0x80) return false;
        C = (C << 6) | (b & 0x3F);
    }
    if (C < min || C > 0x10FFFF || (C >= 0xD800 && C < 0xE000)) return false;
    Pos += static_cast<size_t>(more) + 1;
    return true;
}

}  // namespace

int32_t VLCharInfoRefCount(const TVLCharInfoBytes& Info) { return GetI32(Info, VLCharInfoOffRefCount); }
void VLSetCharInfoRefCount(TVLCharInfoBytes& Info, int32_t Value) { PutI32(Info, VLCharInfoOffRefCount, Value); }

std::string VLCharInfoFaceName(const TVLCharInfoBytes& Info) {
    const auto* p = reinterpret_cast<const char*>(Info.data() + VLCharInfoOffFaceName);
    // The name is stored with its length in the first byte and its characters after it, without
    // relying on a terminating zero.
    return std::string(p + 1, static_cast<uint8_t>(p[0]));
}
void VLSetCharInfoFaceName(TVLCharInfoBytes& Info, const std::string& Name) {
    // One length byte allows 255 bytes. If byte 255 is the second half of a two-byte character,
    // the loop below steps back to 254 and the whole character is left out.
    size_t n = std::min<size_t>(Name.size(), 255);
    // Never half a UTF-8 sequence: back over continuation bytes to the cut character's start.
    if (n < Name.size())
        while (n > 0 && (static_cast<uint8_t>(Name[n]) & 0xC0) == 0x80) --n;
    // The whole field is cleared first. VLSameCharFormat compares raw bytes, so the rest of a
    // longer earlier name would make equal formats look different.
    std::fill_n(Info.begin() + VLCharInfoOffFaceName, 256, 0);
    Info[VLCharInfoOffFaceName] = static_cast<uint8_t>(n);
    std::memcpy(Info.data() + VLCharInfoOffFaceName + 1, Name.data(), n);
}

int32_t VLCharInfoHeight(const TVLCharInfoBytes& Info) { return GetI32(Info, VLCharInfoOffHeight); }
void VLSetCharInfoHeight(TVLCharInfoBytes& Info, int32_t Value) { PutI32(Info, VLCharInfoOffHeight, Value); }

plat::TFontStyles VLCharInfoStyles(const TVLCharInfoBytes& Info) {
    // Four style bits are used; others in the byte are dropped when reading and when writing.
    return plat::TFontStyles::FromBits(Info[VLCharInfoOffStyles] & 0x0F);
}
void VLSetCharInfoStyles(TVLCharInfoBytes& Info, plat::TFontStyles Value) {
    Info[VLCharInfoOffStyles] = static_cast<uint8_t>(Value.Bits() & 0x0F);
}

plat::TColor VLCharInfoColor(const TVLCharInfoBytes& Info) { return GetI32(Info, VLCharInfoOffColor); }
void VLSetCharInfoColor(TVLCharInfoBytes& Info, plat::TColor Value) { PutI32(Info, VLCharInfoOffColor, Value); }
plat::TColor VLCharInfoBackColor(const TVLCharInfoBytes& Info) { return GetI32(Info, VLCharInfoOffBackColor); }
void VLSetCharInfoBackColor(TVLCharInfoBytes& Info, plat::TColor Value) { PutI32(Info, VLCharInfoOffBackColor, Value); }

TVLBrushStyle VLCharInfoBackStyle(const TVLCharInfoBytes& Info) {
    const uint8_t v = Info[VLCharInfoOffBackStyle];
    // Records can come from outside, such as the clipboard, so a byte beyond the last brush style
    // is read as solid instead of becoming an invalid enum value.
    return v <= bsDiagCross ? static_cast<TVLBrushStyle>(v) : bsSolid;
}
void VLSetCharInfoBackStyle(TVLCharInfoBytes& Info, TVLBrushStyle Value) { Info[VLCharInfoOffBackStyle] = Value; }

TVLAlignment VLCharInfoAlignment(const TVLCharInfoBytes& Info) {
    const uint8_t v = Info[VLCharInfoOffAlignment];
    // An unknown alignment is read as left, for the same reason.
    return v <= vljJustify ? static_cast<TVLAlignment>(v) : vljLeft;
}
void VLSetCharInfoAlignment(TVLCharInfoBytes& Info, TVLAlignment Value) { Info[VLCharInfoOffAlignment] = Value; }

bool VLSameCharFormat(const TVLCharInfoBytes& A, const TVLCharInfoBytes& B) {
    // The first four bytes take no part, so two records that differ just there have the same
    // format.
    return std::equal(A.begin() + 4, A.end(), B.begin() + 4);
}

std::string VLMemoTextToUtf8(std::string_view Bytes, uint8_t Charset) {
    std::string out;
    out.reserve(Bytes.size());
    // This direction cannot fail, as every byte has a code point in every table. The result may be
    // longer than the input, since a byte from 0x80 up takes two or three.
    for (char c : Bytes) AppendUtf8(out, CodePointOf(static_cast<uint8_t>(c), Charset));
    return out;
}

bool VLMemoCharOfCodePoint(uint32_t CodePoint, char& Out, uint8_t Charset) {
    if (CodePoint < 0x80) {
        Out = static_cast<char>(CodePoint);
        return true;
    }
    // The reverse of CodePointOf, by searching its table. Out is left alone when the code point
    // has no byte in the character set.
    if (const uint16_t* t = HighTable(Charset)) {
        for (int i = 0; i < 128; ++i)
            if (t[i] == CodePoint) {
                Out = static_cast<char>(0x80 + i);
                return true;
            }
        return false;
    }
    if (CodePoint >= 0xA0 && CodePoint < 0x100) {
        Out = static_cast<char>(CodePoint);
        return true;
    }
    // Reached for code points outside 0xA0 to 0xFF. The table's own gaps decide: U+0081 is in it
    // and gives byte 0x81, while U+0080 is not and gives false.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == CodePoint) {
            Out = static_cast<char>(0x80 + i);
            return true;
        }
    return false;
}

bool VLUtf8ToMemoText(std::string_view Utf8, std::string& Out, uint8_t Charset) {
    Out.clear();
    size_t pos = 0;
    while (pos < Utf8.size()) {
        uint32_t c = 0;
        char b = 0;
        // One malformed sequence or one character without a byte fails the whole text. Out then
        // holds what was converted before it, so callers must check the result.
        if (!NextCodePoint(Utf8, pos, c) || !VLMemoCharOfCodePoint(c, b, Charset)) return false;
        Out += b;
    }
    return true;
}

uint8_t VLCharsetOfLanguage(std::string_view Language) {
    // The code has to match exactly; a longer form such as ru-RU gives 0, as does any other
    // language.
    if (Language == "el") return VLGreekCharset;
    if (Language == "ru") return VLRussianCharset;
    return 0;
}

std::vector<uint8_t> VLMakeMemoClipData(const std::string& Chars, const std::vector<TVLCharInfoBytes>& Infos) {
    // Characters without a format, or formats without a character, are left off, so the two parts
    // have equal counts.
    const size_t n = std::min(Chars.size(), Infos.size());
    std::vector<uint8_t> out;
    out.reserve(n * (VLCharInfoSize + 1) + 1);
    out.insert(out.end(), Chars.begin(), Chars.begin() + static_cast<std::ptrdiff_t>(n));
    // The zero marks where the characters end, and the reader takes the first one it finds, so
    // Chars must not contain a zero byte. Two characters give 2 bytes, the zero and two records.
    out.push_back(0);
    // Records are written whole, so the reference count each one holds at this moment goes along,
    // and the reader gets it back unchanged.
    for (size_t i = 0; i < n; ++i) out.insert(out.end(), Infos[i].begin(), Infos[i].end());
    return out;
}

bool VLReadMemoClipData(const uint8_t* Data, size_t Size, std::string& Chars, std::vector<TVLCharInfoBytes>& Infos,
                        std::string& Reason) {
    Chars.clear();
    Infos.clear();
    // The search is limited to Size, and null or empty data counts as having no end mark.
    const uint8_t* zero = Data && Size ? static_cast<const uint8_t*>(std::memchr(Data, 0, Size)) : nullptr;
    if (!zero) {
        Reason = "The memo's clipboard data has no end of its characters";
        return false;
    }
    const auto n = static_cast<uint64_t>(zero - Data);
    // Dividing the remaining size avoids a product that could overflow. More bytes than needed are
    // accepted, as a clipboard block may be larger than what was put in it.
    if ((Size - n - 1) / VLCharInfoSize < n) {
        Reason = "The memo's clipboard data holds fewer character formats than characters";
        return false;
    }
    // Filled once both checks have passed, so after a failure Chars and Infos are empty and Reason
    // says why. On success Reason keeps its old text.
    Chars.assign(reinterpret_cast<const char*>(Data), static_cast<size_t>(n));
    Infos.resize(static_cast<size_t>(n));
    const uint8_t* p = zero + 1;
    for (TVLCharInfoBytes& info : Infos) {
        std::memcpy(info.data(), p, VLCharInfoSize);
        p += VLCharInfoSize;
    }
    return true;
}

}  // namespace velbrin
