#include "imaging/core/colorspace.h"

#include <algorithm>
#include <cmath>

#include "imaging/core/vlmath.h"

namespace velbrin {
namespace {

// A whole-numbered double limited to 0..255; NaN gives 0. Values far outside are cut before the
// conversion to an integer so that it stays defined.
uint8_t LimitByte(double V) {
    if (!(V > 0)) return 0;
    return static_cast<uint8_t>(blimit(static_cast<int32_t>(std::min(V, 256.0))));
}

// Rounds halves to even, then limits to 0..255.
uint8_t RoundByte(double V) { return LimitByte(std::nearbyint(V)); }

// Truncates toward zero, then limits to 0..255.
uint8_t TruncByte(double V) { return LimitByte(std::trunc(V)); }

double Clamp01(double V) {
    if (!(V > 0)) return 0;  // NaN too
    return V < 1 ? V : 1;
}

// A hue more than one period outside 0..Span is brought into it, so that the single wrap of the
// formulas always lands in range; nearer hues are left to that wrap. NaN and infinities give 0.
double ReduceHue(double H, double Span) {
    if (!std::isfinite(H)) return 0;
    if (H < -Span || H > 2 * Span) H -= std::floor(H / Span) * Span;
    return H;
}

// One wrap into 0..1: plus 1 below 0, minus 1 above 1.
double WrapOnce(double H) {
    if (H < 0) return H + 1;
    if (H > 1) return H - 1;
    return H;
}

double HueToChannel(double m1, double m2, double h) {
    h = WrapOnce(h);
    if (6 * h < 1) return m1 + (m2 - m1) * (6 * h);
    if (2 * h < 1) return m2;
    if (3 * h < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6;
    return m1;
}

// sRGB companding of the forward Lab conversion.
double Linearize(uint8_t Channel) {
    double c = Channel / 255.0;
    return c > 0.03928 ? VLPower2((c + 0.055) / 1.055, 2.4) : c / 12.92;
}

double LabF(double V) { return V > 0.008856 ? VLPower2(V, 1.0 / 3.0) : 7.787 * V + 0.13793103448275862; }

double LabFInverse(double F) {
    double cube = VLPower2(F, 3);
    return cube > 0.008856 ? cube : (F - 0.13793103448) / 7.787;
}

uint8_t Compand(double C) {
    C = C > 0.0031308 ? 1.055 * VLPower2(C, 0.41666666667) - 0.055 : 12.92 * C;
    return RoundByte(C * 255);
}

}  // namespace

TRGB VLCMYK2RGB(TCMYK CMYK) {
    TRGB rgb;
    rgb.r = static_cast<uint8_t>(CMYK.c * CMYK.k / 255);
    rgb.g = static_cast<uint8_t>(CMYK.m * CMYK.k / 255);
    rgb.b = static_cast<uint8_t>(CMYK.y * CMYK.k / 255);
    return rgb;
}

TCMYK VLRGB2CMYK(TRGB RGB) {
    int32_t k = std::max({RGB.r, RGB.g, RGB.b});
    if (k == 0) k = 1;
    TCMYK cmyk;
    cmyk.c = static_cast<uint8_t>(RGB.r * 255 / k);
    cmyk.m = static_cast<uint8_t>(RGB.g * 255 / k);
    cmyk.y = static_cast<uint8_t>(RGB.b * 255 / k);
    cmyk.k = static_cast<uint8_t>(k);
    return cmyk;
}

void RGB2HSL(TRGB RGB, double& H, double& S, double& L) {
    double r = RGB.r / 255.0, g = RGB.g / 255.0, b = RGB.b / 255.0;
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    L = (mx + mn) / 2;
    if (mx == mn) {
        S = 0;
        H = 0;
        return;
    }
    double d = mx - mn;
    S = L < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    if (mx == r)
        H = (g - b) / d;
    else if (mx == g)
        H = (b - r) / d + 2;
    else
        H = (r - g) / d + 4;
    H = H / 6;
    if (H < 0) H = H + 1;
}

void HSL2RGB(TRGB& RGB, double H, double S, double L) {
    H = WrapOnce(ReduceHue(H, 1));
    S = Clamp01(S);
    L = Clamp01(L);
    double r, g, b;
    if (S == 0) {
        r = g = b = L;
    } else {
        double m2 = L <= 0.5 ? L * (1 + S) : L + S - L * S;
        double m1 = 2 * L - m2;
        r = HueToChannel(m1, m2, H + 1.0 / 3.0);
        g = HueToChannel(m1, m2, H);
        b = HueToChannel(m1, m2, H - 1.0 / 3.0);
    }
    RGB.r = RoundByte(r * 255);
    RGB.g = RoundByte(g * 255);
    RGB.b = RoundByte(b * 255);
}

void RGB2HSV(TRGB RGB, int32_t& H, int32_t& S, int32_t& V) {
    auto scale = [](uint8_t c) { return static_cast<int32_t>(std::nearbyint(c / 255.0 * 99)); };
    int32_t r = scale(RGB.r), g = scale(RGB.g), b = scale(RGB.b);
    V = std::max({r, g, b});
    int32_t m = std::min({r, g, b});
    S = V == 0 ? 0 : (V - m) * 99 / V;
    if (S == 0) {
        H = 0;
        return;
    }
    int32_t d = V - m;
    if (r == V)
        H = (g - b) * 60 / d;
    else if (g == V)
        H = (b - r) * 60 / d + 120;
    else
        H = (r - g) * 60 / d + 240;
    if (H < 0) H += 360;
}

void HSV2RGB(TRGB& RGB, int32_t H, int32_t S, int32_t V) {
    // One wrap as the formula has it; hues further out are brought into 0..359 first so the
    // sector below always exists.
    if (H < -360 || H > 719) H = (H % 360 + 360) % 360;
    if (H < 0)
        H += 360;
    else if (H > 359)
        H -= 360;
    S = std::clamp(S, 0, 99);
    V = std::clamp(V, 0, 99);
    int32_t r, g, b;
    if (S == 0) {
        r = g = b = V;
    } else {
        int32_t f = H % 60;
        int32_t p = V - S * V / 99;
        int32_t q = V - S * V * f / 5940;
        int32_t t = V - S * V * (60 - f) / 5940;
        // (red, green, blue) by sector H div 60, which is 0..5 for H in 0..359
        const int32_t sectors[6][3] = {{V, t, p}, {q, V, p}, {p, V, t}, {p, q, V}, {t, p, V}, {V, p, q}};
        const int32_t* rgb = sectors[H / 60];
        r = rgb[0];
        g = rgb[1];
        b = rgb[2];
    }
    RGB.r = RoundByte(r / 99.0 * 255);
    RGB.g = RoundByte(g / 99.0 * 255);
    RGB.b = RoundByte(b / 99.0 * 255);
}

TCIELab VLRGB2CIELAB(TRGB RGB) {
    double r = Linearize(RGB.r), g = Linearize(RGB.g), b = Linearize(RGB.b);
    double X = 0.412453 * r + 0.35758 * g + 0.180423 * b;
    double Y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
    double Z = 0.019334 * r + 0.119193 * g + 0.950227 * b;
    X = X / 0.95047;
    Y = Y / 1.0;
    Z = Z / 1.088883;
    double fy = LabF(Y), fx = LabF(X), fz = LabF(Z);
    double Lstar = Y > 0.008856 ? 116 * fy - 16 : 903.3 * Y;
    double astar = 500 * (fx - fy);
    double bstar = 200 * (fy - fz);
    // a* and b* of byte colours lie well inside the int32 range; only their low 8 bits are kept.
    TCIELab lab;
    lab.l = static_cast<uint8_t>(static_cast<int32_t>(std::trunc(2.5 * Lstar)));
    lab.a = static_cast<int8_t>(static_cast<uint8_t>(static_cast<int32_t>(std::trunc(astar))));
    lab.b = static_cast<int8_t>(static_cast<uint8_t>(static_cast<int32_t>(std::trunc(bstar))));
    return lab;
}

TRGB VLCIELAB2RGB(TCIELab Lab) {
    double fy = (Lab.l * 0.39215686275 + 16) / 116;
    double fx = Lab.a / 500.0 + fy;
    double fz = fy - Lab.b / 200.0;
    double Y = LabFInverse(fy), X = LabFInverse(fx), Z = LabFInverse(fz);
    X = 0.95047 * X;
    Z = 1.08883 * Z;
    double r = 3.2406 * X - 1.5372 * Y - 0.4986 * Z;
    double g = -0.9689 * X + 1.8758 * Y + 0.0415 * Z;
    double b = 0.0557 * X - 0.204 * Y + 1.057 * Z;
    TRGB rgb;
    rgb.r = Compand(r);
    rgb.g = Compand(g);
    rgb.b = Compand(b);
    return rgb;
}

void VLRGB2YCbCr(TRGB RGB, int32_t& Y, int32_t& Cb, int32_t& Cr) {
    double R = RGB.r, G = RGB.g, B = RGB.b;
    Y = TruncByte(0.299 * R + 0.587 * G + 0.114 * B);
    Cb = TruncByte(-0.16874 * R - 0.33126 * G + 0.5 * B + 128);
    Cr = TruncByte(0.5 * R - 0.41869 * G - 0.08131 * B + 128);
}

void VLYCbCr2RGB(TRGB& RGB, int32_t Y, int32_t Cb, int32_t Cr) {
    // Integer arguments may be anything: the arithmetic runs in doubles and the result is limited.
    double y = Y, cb = Cb - 128.0, cr = Cr - 128.0;
    RGB.r = TruncByte(y + 1.402 * cr);
    RGB.g = TruncByte(y - 0.34414 * cb - 0.71414 * cr);
    RGB.b = TruncByte(y + 1.772 * cb);
}

}  // namespace velbrin
