// Per-colour conversions between TRGB and CMYK, HSL, HSV, CIE L*a*b* and YCbCr. Every constant and
// rounding step is part of the result: converted images must match to the last bit.
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"

namespace velbrin {

// CMYK channels are complements of ink amounts (255 = no ink); k is the largest RGB channel.
TRGB VLCMYK2RGB(TCMYK CMYK);
TCMYK VLRGB2CMYK(TRGB RGB);

// H, S and L from 0 to 1.
void RGB2HSL(TRGB RGB, double& H, double& S, double& L);
void HSL2RGB(TRGB& RGB, double H, double S, double L);

// H in degrees 0..359, S and V 0..99.
void RGB2HSV(TRGB RGB, int32_t& H, int32_t& S, int32_t& V);
void HSV2RGB(TRGB& RGB, int32_t H, int32_t S, int32_t V);

// sRGB primaries, D65 white. TCIELab.l holds 2.5 x L* (L* 100 gives 250) and is read back as
// l x 100 / 255, so a round trip comes back slightly darker.
TCIELab VLRGB2CIELAB(TRGB RGB);
TRGB VLCIELAB2RGB(TCIELab Lab);

// Full-range coefficients as in JPEG; every result is limited to 0..255.
void VLRGB2YCbCr(TRGB RGB, int32_t& Y, int32_t& Cb, int32_t& Cr);
void VLYCbCr2RGB(TRGB& RGB, int32_t Y, int32_t Cb, int32_t Cr);

}  // namespace velbrin
