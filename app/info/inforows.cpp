#include "app/info/inforows.h"

namespace quillmark {

bool IsValidUtf8(std::string_view Bytes) {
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
        if (n - i <= Extra) return false;
        for (size_t k = 1; k <= Extra; ++k) {
            const uint8_t t = uint8_t(Bytes[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            Code = Code << 6 | (t & 0x3F);
        }
        if (Code < Min || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return false;
        i += Extra + 1;
    }
    return true;
}

std::string FileText(std::string_view Bytes) {
    const size_t Zero = Bytes.find('\0');
    if (Zero != std::string_view::npos) Bytes = Bytes.substr(0, Zero);
    if (IsValidUtf8(Bytes)) return std::string(Bytes);
    std::string Out;
    Out.reserve(Bytes.size() * 2);
    for (const char ch : Bytes) {
        const uint8_t c = uint8_t(ch);
        if (c < 0x80) {
            Out += ch;
        } else {
            Out += char(0xC0 | (c >> 6));
            Out += char(0x80 | (c & 0x3F));
        }
    }
    return Out;
}

std::string FileNamePart(const std::string& Path) {
    const size_t Slash = Path.find_last_of('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

}  // namespace quillmark
