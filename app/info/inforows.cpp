/*
 * Makes bytes read from a file displayable as UTF-8, choosing for each text as a whole between
 * keeping it and converting it from Latin-1.
 */
#include "app/info/inforows.h"

#include "imaging/core/vlutf.h"

namespace quillmark {

bool IsValidUtf8(std::string_view Bytes) { return velbrin::VLIsValidUtf8(Bytes); }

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
            // Latin-1 codes equal Unicode code points, so two bytes suffice: 0xE9 becomes 0xC3
            // 0xA9.
            Out += char(0xC0 | (c >> 6));
            Out += char(0x80 | (c & 0x3F));
        }
    }
    return Out;
}

}  // namespace quillmark
