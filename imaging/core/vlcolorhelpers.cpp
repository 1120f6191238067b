/*
 * Converts TRGB records, stored blue first, to and from platform colours, whose calls take red
 * first.
 */
#include "imaging/core/vlcolorhelpers.h"

namespace velbrin {

int32_t _RGBToGray(const TRGB& Color) {
    // With weights 21, 71 and 8, pure red gives 5355 / 100 = 53.
    return (Color.r * gRedToGrayCoef + Color.g * gGreenToGrayCoef + Color.b * gBlueToGrayCoef) / 100;
}

plat::TColor TRGB2TColor(const TRGB& Color) { return plat::RGB(Color.r, Color.g, Color.b); }

plat::TColor RGB2TColor(int32_t R, int32_t G, int32_t B) { return plat::RGB(R, G, B); }

TRGB TColor2TRGB(plat::TColor Color) {
    uint32_t rgb = plat::ColorToRGB(Color);
    return CreateRGB(plat::GetRValue(rgb), plat::GetGValue(rgb), plat::GetBValue(rgb));
}

}  // namespace velbrin
