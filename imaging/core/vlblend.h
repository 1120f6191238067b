// Per-pixel blend operations: one colour (the upper layer, being drawn) combined into another
// (the lower layer, already in the destination), the result replacing the lower colour.
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"

namespace velbrin {

// Values 0..37 in this order; a value above 37 leaves the lower colour unchanged.
enum TVLRenderOperation : uint8_t {
    vllNormal,
    vllAdd,
    vllSub,
    vllDiv,
    vllMul,
    vllOR,
    vllAND,
    vllXOR,
    vllMAX,
    vllMIN,
    vllAverage,
    vllScreen,
    vllNegation,
    vllExclusion,
    vllOverlay,
    vllHardLight,
    vllSoftLight,
    vllXFader,
    vllColorEdge,
    vllColorBurn,
    vllInverseColorDodge,
    vllInverseColorBurn,
    vllSoftDodge,
    vllSoftBurn,
    vllReflect,
    vllGlow,
    vllFreeze,
    vllEat,
    vllSubtractive,
    vllInterpolation,
    vllStamp,
    vllRed,
    vllGreen,
    vllBlue,
    vllHue,
    vllSaturation,
    vllColor,
    vllLuminosity,
};

// B := A blended over B by Op. Allocates nothing; called once per destination pixel.
void VLBlend(const TRGB& A, TRGB& B, TVLRenderOperation Op);

// VLBlend on the colour bytes of two TRGBA values; neither alpha byte is read or written.
void VLBlendRGBA(const TRGBA& A, TRGBA& B, TVLRenderOperation Op);

}  // namespace velbrin
