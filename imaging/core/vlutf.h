// UTF-16 text (EXIF Unicode fields, ICC multi-localised strings, TIFF wide strings) to UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velbrin {

// True when Bytes are well-formed UTF-8 (no overlong forms, surrogates or code points above
// U+10FFFF).
bool VLIsValidUtf8(std::string_view Bytes);

// Appends code point C as UTF-8 (1 to 4 bytes; the caller passes at most U+10FFFF).
void VLAppendUtf8(std::string& Out, uint32_t C);

// Count UTF-16 units to UTF-8: a high surrogate followed by a low one makes one code point, any
// other surrogate becomes U+FFFD. StopAtZero ends the text at its first zero unit.
std::string VLUtf16ToUtf8(const uint16_t* Units, size_t Count, bool StopAtZero = false);

// The same over Size bytes of 16-bit units in the given byte order (an odd last byte is ignored).
std::string VLUtf16BytesToUtf8(const uint8_t* Bytes, size_t Size, bool LittleEndian, bool StopAtZero = false);

}  // namespace velbrin
