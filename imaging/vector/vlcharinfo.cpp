// The memo's format records, code page and clipboard data.
#include "imaging/vector/vlcharinfo.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/vlbytes.h"

namespace velbrin {

const char* const VLMEMOCLIPFORMAT_NAME = "VELBRIN TEXTMEMO";

namespace {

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

uint32_t CodePointOf(uint8_t B) { return B >= 0x80 && B < 0xA0 ? kHigh[B - 0x80] : B; }

void AppendUtf8(std::string& Out, uint32_t C) {
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

// The next code point of UTF-8 text at Pos (moved past it); false for a malformed sequence,
// an overlong form or a surrogate.
bool NextCodePoint(std::string_view S, size_t& Pos, uint32_t& C) {
    const auto b0 = static_cast<uint8_t>(S[Pos]);
    int more = 0;
    uint32_t min = 0;
    if (b0 < 0x80) {
        C = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        C = b0 & 0x1F, more = 1, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        C = b0 & 0x0F, more = 2, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        C = b0 & 0x07, more = 3, min = 0x10000;
    } else {
        return false;
    }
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
    return std::string(p + 1, static_cast<uint8_t>(p[0]));
}
void VLSetCharInfoFaceName(TVLCharInfoBytes& Info, const std::string& Name) {
    size_t n = std::min<size_t>(Name.size(), 255);
    // Never half a UTF-8 sequence: back over continuation bytes to the cut character's start.
    if (n < Name.size())
        while (n > 0 && (static_cast<uint8_t>(Name[n]) & 0xC0) == 0x80) --n;
    std::fill_n(Info.begin() + VLCharInfoOffFaceName, 256, 0);
    Info[VLCharInfoOffFaceName] = static_cast<uint8_t>(n);
    std::memcpy(Info.data() + VLCharInfoOffFaceName + 1, Name.data(), n);
}

int32_t VLCharInfoHeight(const TVLCharInfoBytes& Info) { return GetI32(Info, VLCharInfoOffHeight); }
void VLSetCharInfoHeight(TVLCharInfoBytes& Info, int32_t Value) { PutI32(Info, VLCharInfoOffHeight, Value); }

plat::TFontStyles VLCharInfoStyles(const TVLCharInfoBytes& Info) {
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
    return v <= bsDiagCross ? static_cast<TVLBrushStyle>(v) : bsSolid;
}
void VLSetCharInfoBackStyle(TVLCharInfoBytes& Info, TVLBrushStyle Value) { Info[VLCharInfoOffBackStyle] = Value; }

TVLAlignment VLCharInfoAlignment(const TVLCharInfoBytes& Info) {
    const uint8_t v = Info[VLCharInfoOffAlignment];
    return v <= vljJustify ? static_cast<TVLAlignment>(v) : vljLeft;
}
void VLSetCharInfoAlignment(TVLCharInfoBytes& Info, TVLAlignment Value) { Info[VLCharInfoOffAlignment] = Value; }

bool VLSameCharFormat(const TVLCharInfoBytes& A, const TVLCharInfoBytes& B) {
    return std::equal(A.begin() + 4, A.end(), B.begin() + 4);
}

std::string VLMemoTextToUtf8(std::string_view Bytes) {
    std::string out;
    out.reserve(Bytes.size());
    for (char c : Bytes) AppendUtf8(out, CodePointOf(static_cast<uint8_t>(c)));
    return out;
}

bool VLMemoCharOfCodePoint(uint32_t CodePoint, char& Out) {
    if (CodePoint < 0x80 || (CodePoint >= 0xA0 && CodePoint < 0x100)) {
        Out = static_cast<char>(CodePoint);
        return true;
    }
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == CodePoint) {
            Out = static_cast<char>(0x80 + i);
            return true;
        }
    return false;
}

bool VLUtf8ToMemoText(std::string_view Utf8, std::string& Out) {
    Out.clear();
    size_t pos = 0;
    while (pos < Utf8.size()) {
        uint32_t c = 0;
        char b = 0;
        if (!NextCodePoint(Utf8, pos, c) || !VLMemoCharOfCodePoint(c, b)) return false;
        Out += b;
    }
    return true;
}

std::vector<uint8_t> VLMakeMemoClipData(const std::string& Chars, const std::vector<TVLCharInfoBytes>& Infos) {
    const size_t n = std::min(Chars.size(), Infos.size());
    std::vector<uint8_t> out;
    out.reserve(n * (VLCharInfoSize + 1) + 1);
    out.insert(out.end(), Chars.begin(), Chars.begin() + static_cast<std::ptrdiff_t>(n));
    out.push_back(0);
    for (size_t i = 0; i < n; ++i) out.insert(out.end(), Infos[i].begin(), Infos[i].end());
    return out;
}

bool VLReadMemoClipData(const uint8_t* Data, size_t Size, std::string& Chars, std::vector<TVLCharInfoBytes>& Infos,
                        std::string& Reason) {
    Chars.clear();
    Infos.clear();
    const uint8_t* zero = Data && Size ? static_cast<const uint8_t*>(std::memchr(Data, 0, Size)) : nullptr;
    if (!zero) {
        Reason = "The memo's clipboard data has no end of its characters";
        return false;
    }
    const auto n = static_cast<uint64_t>(zero - Data);
    if ((Size - n - 1) / VLCharInfoSize < n) {
        Reason = "The memo's clipboard data holds fewer character formats than characters";
        return false;
    }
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
