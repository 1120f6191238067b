#include "imaging/core/vlblend.h"

#include <cmath>
#include <cstdlib>

#include "imaging/core/colorspace.h"
#include "imaging/core/vlmath.h"

namespace velbrin {

namespace {

// Applies F(a, b) to each channel, a from the upper colour, b from the lower; the result
// replaces b. Every F keeps its result within 0..255.
template <typename F>
inline void PerChannel(const TRGB& A, TRGB& B, F f) {
    B.r = static_cast<uint8_t>(f(int32_t{A.r}, int32_t{B.r}));
    B.g = static_cast<uint8_t>(f(int32_t{A.g}, int32_t{B.g}));
    B.b = static_cast<uint8_t>(f(int32_t{A.b}, int32_t{B.b}));
}

// The products below are of non-negative values, so shr is a plain right shift.

int32_t Screen8(int32_t a, int32_t b) { return 255 - (((255 - b) * (255 - a)) >> 8); }

// Multiply below the middle, screen above it, by doubled weights; Test picks the branch.
int32_t OverlayBy(int32_t Test, int32_t a, int32_t b) {
    return Test < 128 ? (a * b) >> 7 : 255 - (((255 - a) * (255 - b)) >> 7);
}

int32_t SoftLight(int32_t a, int32_t b) {
    const double s = a / 255.0, d = b / 255.0;
    const double v = s < 0.5 ? d * d * (1 - 2 * s) + 2 * d * s : std::sqrt(d) * (2 * s - 1) + 2 * d * (1 - s);
    // The value stays within 0..1 mathematically; the limit guards against rounding noise.
    return blimit(static_cast<int32_t>(std::trunc(v * 255)));
}

int32_t XFader(int32_t a, int32_t b) {
    const int32_t m = (a * b) >> 8;
    const int32_t n = Screen8(a, b) - m;
    return m + ((n * b) >> 8);
}

// Dodge of x lightened by y: y = 255 gives 255, else min(255, x * 256 div (255 - y)).
int32_t Dodge(int32_t y, int32_t x) { return y == 255 ? 255 : imin(255, (x * 256) / (255 - y)); }
// Burn of x darkened by y: y = 0 gives 0, else max(0, 255 - (255 - x) * 256 div y).
int32_t Burn(int32_t y, int32_t x) { return y == 0 ? 0 : imax(0, 255 - ((255 - x) * 256) / y); }

int32_t SoftDodge(int32_t a, int32_t b) {
    if (a + b < 256) return a == 255 ? 255 : imin(255, (b * 128) / (255 - a));
    return imax(0, 255 - ((255 - a) * 128) / b);  // b >= 1 here since a <= 255
}

int32_t SoftBurn(int32_t a, int32_t b) {
    if (a + b < 256) return b == 255 ? 255 : imin(255, (a * 128) / (255 - b));
    return imax(0, 255 - ((255 - b) * 128) / a);  // a >= 1 here since b <= 255
}

// Square of x over (255 - y): y = 255 gives 255.
int32_t Reflect(int32_t y, int32_t x) { return y == 255 ? 255 : imin(255, (x * x) / (255 - y)); }
// Square of (255 - x) over y taken from white: y = 0 gives 0.
int32_t Freeze(int32_t y, int32_t x) { return y == 0 ? 0 : imax(0, 255 - ((255 - x) * (255 - x)) / y); }

enum class THSLPart { Hue, Saturation, Color, Luminosity };

// Mixes the hue, saturation and luminosity of both colours as Part says and writes the result
// into B.
void BlendHSL(const TRGB& A, TRGB& B, THSLPart Part) {
    double ha, sa, la, hb, sb, lb;
    RGB2HSL(A, ha, sa, la);
    RGB2HSL(B, hb, sb, lb);
    switch (Part) {
        case THSLPart::Hue: HSL2RGB(B, ha, sb, lb); break;
        case THSLPart::Saturation: HSL2RGB(B, hb, sa, lb); break;
        case THSLPart::Color: HSL2RGB(B, ha, sa, lb); break;
        case THSLPart::Luminosity: HSL2RGB(B, ha, sb, la); break;  // the hue comes from A as well
    }
}

}  // namespace

void VLBlend(const TRGB& A, TRGB& B, TVLRenderOperation Op) {
    switch (Op) {
        case vllNormal: B = A; break;
        case vllAdd: PerChannel(A, B, [](int32_t a, int32_t b) { return blimit(a + b); }); break;
        case vllSub: PerChannel(A, B, [](int32_t a, int32_t b) { return std::abs(b - a); }); break;
        case vllDiv: PerChannel(A, B, [](int32_t a, int32_t b) { return blimit(b / imax(1, a)); }); break;
        case vllMul: PerChannel(A, B, [](int32_t a, int32_t b) { return (a * b) >> 8; }); break;
        case vllOR: PerChannel(A, B, [](int32_t a, int32_t b) { return b | a; }); break;
        case vllAND: PerChannel(A, B, [](int32_t a, int32_t b) { return b & a; }); break;
        case vllXOR: PerChannel(A, B, [](int32_t a, int32_t b) { return b ^ a; }); break;
        case vllMAX: PerChannel(A, B, [](int32_t a, int32_t b) { return imax(a, b); }); break;
        case vllMIN: PerChannel(A, B, [](int32_t a, int32_t b) { return imin(a, b); }); break;
        case vllAverage: PerChannel(A, B, [](int32_t a, int32_t b) { return (a + b) >> 1; }); break;
        case vllScreen: PerChannel(A, B, Screen8); break;
        case vllNegation: PerChannel(A, B, [](int32_t a, int32_t b) { return 255 - std::abs(255 - a - b); }); break;
        case vllExclusion: PerChannel(A, B, [](int32_t a, int32_t b) { return a + b - ((a * b) >> 7); }); break;
        case vllOverlay: PerChannel(A, B, [](int32_t a, int32_t b) { return OverlayBy(b, a, b); }); break;
        case vllHardLight: PerChannel(A, B, [](int32_t a, int32_t b) { return OverlayBy(a, a, b); }); break;
        case vllSoftLight: PerChannel(A, B, SoftLight); break;
        case vllXFader: PerChannel(A, B, XFader); break;
        case vllColorEdge: PerChannel(A, B, [](int32_t a, int32_t b) { return Dodge(a, b); }); break;
        case vllColorBurn: PerChannel(A, B, [](int32_t a, int32_t b) { return Burn(a, b); }); break;
        case vllInverseColorDodge: PerChannel(A, B, [](int32_t a, int32_t b) { return Dodge(b, a); }); break;
        case vllInverseColorBurn: PerChannel(A, B, [](int32_t a, int32_t b) { return Burn(b, a); }); break;
        case vllSoftDodge: PerChannel(A, B, SoftDodge); break;
        case vllSoftBurn: PerChannel(A, B, SoftBurn); break;
        case vllReflect: PerChannel(A, B, [](int32_t a, int32_t b) { return Reflect(a, b); }); break;
        case vllGlow: PerChannel(A, B, [](int32_t a, int32_t b) { return Reflect(b, a); }); break;
        case vllFreeze: PerChannel(A, B, [](int32_t a, int32_t b) { return Freeze(a, b); }); break;
        case vllEat: PerChannel(A, B, [](int32_t a, int32_t b) { return Freeze(b, a); }); break;
        case vllSubtractive: PerChannel(A, B, [](int32_t a, int32_t b) { return blimit(a + b - 256); }); break;
        case vllInterpolation:
            PerChannel(A, B, [](int32_t a, int32_t b) {
                return imin(255, VLInterpolationTable[a] + VLInterpolationTable[b]);
            });
            break;
        case vllStamp: PerChannel(A, B, [](int32_t a, int32_t b) { return blimit(b + 2 * a - 256); }); break;
        case vllRed: B.r = A.r; break;
        case vllGreen: B.g = A.g; break;
        case vllBlue: B.b = A.b; break;
        case vllHue: BlendHSL(A, B, THSLPart::Hue); break;
        case vllSaturation: BlendHSL(A, B, THSLPart::Saturation); break;
        case vllColor: BlendHSL(A, B, THSLPart::Color); break;
        case vllLuminosity: BlendHSL(A, B, THSLPart::Luminosity); break;
        default: break;  // not an operation: B stays as it is
    }
}

void VLBlendRGBA(const TRGBA& A, TRGBA& B, TVLRenderOperation Op) {
    const TRGB upper{A.b, A.g, A.r};
    TRGB lower{B.b, B.g, B.r};
    VLBlend(upper, lower, Op);
    B.b = lower.b;
    B.g = lower.g;
    B.r = lower.r;
}

}  // namespace velbrin
