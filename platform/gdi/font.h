// Font description records: the logical font record and the set of font styles.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/sets.h"

namespace plat {

enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;

// Weights run from 100 (thin) to 900 (heavy); 400 is normal, 700 bold. The style bytes are
// flags: any value other than 0 turns the style on.
constexpr int32_t FW_NORMAL = 400;
constexpr int32_t FW_BOLD = 700;

struct TLogFont {
    int32_t lfHeight = 0;  // negative: character height in pixels; positive: cell height
    int32_t lfWeight = FW_NORMAL;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    std::string lfFaceName;  // at most 31 characters in files that store the record
    uint8_t lfCharSet = 1;   // kept for callers: text is always Unicode (UTF-8)
};

}  // namespace plat
