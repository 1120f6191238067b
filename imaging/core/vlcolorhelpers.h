// Conversions between TRGB records, grey levels and platform colour values (0x00BBGGRR).
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"
#include "platform/gdi/colors.h"

namespace velbrin {

inline TRGB CreateRGB(uint8_t R, uint8_t G, uint8_t B) { return TRGB{B, G, R}; }

// (red x gRedToGrayCoef + green x gGreenToGrayCoef + blue x gBlueToGrayCoef) div 100, read from
// the globals at each call.
int32_t _RGBToGray(const TRGB& Color);

plat::TColor TRGB2TColor(const TRGB& Color);
// The low 8 bits of each argument are used.
plat::TColor RGB2TColor(int32_t R, int32_t G, int32_t B);
// System colours are resolved to their current value first.
TRGB TColor2TRGB(plat::TColor Color);

inline bool EqualRGB(const TRGB& A, const TRGB& B) { return A.r == B.r && A.g == B.g && A.b == B.b; }

}  // namespace velbrin
