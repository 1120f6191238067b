#include "imaging/core/colorspace.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <sstream>

#include "tests/support/testsupport.h"

namespace velbrin {

// Found by argument-dependent lookup when a check fails; internal to this file.
static std::ostream& operator<<(std::ostream& os, const TRGB& c) {
    return os << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

namespace {

TRGB Rgb(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }

TEST(ColorSpaceCMYK, BlackAndWorkedValues) {
    EXPECT_EQ(VLRGB2CMYK(Rgb(0, 0, 0)), (TCMYK{0, 0, 0, 1}));  // k is 1, never 0
    EXPECT_EQ(VLCMYK2RGB(TCMYK{0, 0, 0, 1}), Rgb(0, 0, 0));
    EXPECT_EQ(VLRGB2CMYK(Rgb(255, 255, 255)), (TCMYK{255, 255, 255, 255}));

    // k = 200; c = 200*255 div 200, m = 100*255 div 200 = 127, y = 50*255 div 200 = 63
    EXPECT_EQ(VLRGB2CMYK(Rgb(200, 100, 50)), (TCMYK{255, 127, 63, 200}));
    // back: 127*200 div 255 = 99, 63*200 div 255 = 49 (the divisions truncate)
    EXPECT_EQ(VLCMYK2RGB(TCMYK{255, 127, 63, 200}), Rgb(200, 99, 49));
}

TEST(ColorSpaceHSL, PrimariesFromRGB) {
    double h, s, l;
    RGB2HSL(Rgb(255, 0, 0), h, s, l);
    EXPECT_DOUBLE_EQ(h, 0);
    EXPECT_DOUBLE_EQ(s, 1);
    EXPECT_DOUBLE_EQ(l, 0.5);
    RGB2HSL(Rgb(0, 0, 255), h, s, l);
    EXPECT_DOUBLE_EQ(h, 2.0 / 3.0);
    RGB2HSL(Rgb(255, 0, 255), h, s, l);  // magenta: (g - b) / d = -1, plus 1 after / 6
    EXPECT_DOUBLE_EQ(h, 5.0 / 6.0);
    RGB2HSL(Rgb(90, 90, 90), h, s, l);  // grey: no hue, no saturation
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    EXPECT_DOUBLE_EQ(l, 90 / 255.0);
}

TEST(ColorSpaceHSL, ToRGBWrapsHueAndClampsSaturation) {
    TRGB c{}, want{};
    HSL2RGB(c, 0, 1, 0.5);
    EXPECT_EQ(c, Rgb(255, 0, 0));
    HSL2RGB(c, 1.5, 1, 0.5);  // 1.5 is taken as 0.5: cyan
    EXPECT_EQ(c, Rgb(0, 255, 255));
    HSL2RGB(c, 0.3, 0, 0.2);  // no saturation: grey of L
    EXPECT_EQ(c, Rgb(51, 51, 51));
    HSL2RGB(c, 0, 0, 0.5);  // 127.5 rounds to the even 128
    EXPECT_EQ(c, Rgb(128, 128, 128));
    HSL2RGB(c, 0, 0, 126.5 / 255);  // exactly 126.5: halves go to the even neighbour
    EXPECT_EQ(c, Rgb(126, 126, 126));

    const struct {
        double H, S, L, WantH, WantS, WantL;
    } same[] = {
        {1.25, 0.8, 0.4, 0.25, 0.8, 0.4},   // hue above 1 loses 1
        {-0.25, 0.8, 0.6, 0.75, 0.8, 0.6},  // hue below 0 gains 1
        {0.1, 1.5, 0.4, 0.1, 1, 0.4},       // saturation above 1 is 1
        {0.1, -2, 0.4, 0.1, 0, 0.4},       {0.6, 0.7, 3, 0.6, 0.7, 1},
        {7.25, 0.8, 0.4, 0.25, 0.8, 0.4},  // far outside: brought into range, never garbage
        {NAN, NAN, 0.5, 0, 0, 0.5},
    };
    for (const auto& t : same) {
        HSL2RGB(c, t.H, t.S, t.L);
        HSL2RGB(want, t.WantH, t.WantS, t.WantL);
        EXPECT_EQ(c, want) << t.H << " " << t.S << " " << t.L;
    }
}

TEST(ColorSpaceHSV, WorkedValues) {
    int32_t h, s, v;
    RGB2HSV(Rgb(255, 255, 255), h, s, v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(v, 99);
    RGB2HSV(Rgb(0, 0, 0), h, s, v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(v, 0);
    RGB2HSV(Rgb(0, 0, 255), h, s, v);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(s, 99);
    EXPECT_EQ(v, 99);
    // b' = round(128 / 255 x 99) = 50; H = -50 x 60 div 99 = -30, plus 360
    RGB2HSV(Rgb(255, 0, 128), h, s, v);
    EXPECT_EQ(h, 330);
    EXPECT_EQ(s, 99);
    EXPECT_EQ(v, 99);

    TRGB c{};
    HSV2RGB(c, 0, 99, 99);
    EXPECT_EQ(c, Rgb(255, 0, 0));
    HSV2RGB(c, 120, 99, 99);
    EXPECT_EQ(c, Rgb(0, 255, 0));
    // sector 5, f = 30: q = 99 - 99 x 99 x 30 div 5940 = 50, round(50 / 99 x 255) = 129
    HSV2RGB(c, 330, 99, 99);
    EXPECT_EQ(c, Rgb(255, 0, 129));
    HSV2RGB(c, 200, 0, 50);  // no saturation: grey round(50 / 99 x 255) = 129
    EXPECT_EQ(c, Rgb(129, 129, 129));
}

TEST(ColorSpaceHSV, ToRGBWrapsHueAndClamps) {
    const struct {
        int32_t H, S, V, WantH, WantS, WantV;
    } same[] = {
        {-30, 99, 99, 330, 99, 99},
        {360, 80, 70, 0, 80, 70},
        {400, 80, 70, 40, 80, 70},
        {10, 99, 150, 10, 99, 99},
        {10, 150, 99, 10, 99, 99},
        {10, -5, 60, 10, 0, 60},
        {10, 50, -5, 10, 50, 0},
        {-390, 99, 99, 330, 99, 99},  // beyond one wrap: still a valid sector
        {1050, 99, 99, 330, 99, 99},
        {INT_MIN, 99, 99, INT_MIN % 360 + 360, 99, 99},
        {INT_MAX, 99, 99, INT_MAX % 360, 99, 99},
    };
    TRGB c{}, want{};
    for (const auto& t : same) {
        HSV2RGB(c, t.H, t.S, t.V);
        HSV2RGB(want, t.WantH, t.WantS, t.WantV);
        EXPECT_EQ(c, want) << t.H << " " << t.S << " " << t.V;
    }
}

TEST(ColorSpaceLab, BlackWhiteAndPrimaries) {
    EXPECT_EQ(VLRGB2CIELAB(Rgb(0, 0, 0)), (TCIELab{0, 0, 0}));
    EXPECT_EQ(VLCIELAB2RGB(TCIELab{255, 0, 0}), Rgb(255, 255, 255));
    EXPECT_EQ(VLCIELAB2RGB(TCIELab{0, 0, 0}), Rgb(0, 0, 0));
    // Lightness is stored as 2.5 x L*: white (L* 100) gives 250.
    EXPECT_EQ(VLRGB2CIELAB(Rgb(255, 255, 255)), (TCIELab{250, 0, 0}));
    // Published L*a*b* of the sRGB primaries (D65): red 53.24/80.09/67.20, green 87.73/-86.18/83.18,
    // blue 32.30/79.19/-107.86; l = trunc(2.5 L*), a and b truncated.
    EXPECT_EQ(VLRGB2CIELAB(Rgb(255, 0, 0)), (TCIELab{133, 80, 67}));
    EXPECT_EQ(VLRGB2CIELAB(Rgb(0, 255, 0)), (TCIELab{219, -86, 83}));
    EXPECT_EQ(VLRGB2CIELAB(Rgb(0, 0, 255)), (TCIELab{80, 79, -107}));
}

TEST(ColorSpaceLab, RoundTripComesBackDarker) {
    // The stored lightness is 2.5 x L* but read back as l x 100 / 255.
    for (int v : {16, 48, 80, 112, 144, 176, 208, 240, 255}) {
        uint8_t g = static_cast<uint8_t>(v);
        TRGB back = VLCIELAB2RGB(VLRGB2CIELAB(Rgb(g, g, g)));
        EXPECT_LT(back.g, g) << v;
        EXPECT_LE(back.r, g) << v;
        EXPECT_LE(back.b, g) << v;
    }
    TRGB white = VLCIELAB2RGB(VLRGB2CIELAB(Rgb(255, 255, 255)));
    EXPECT_LT(white.r, 255);
    EXPECT_GT(white.r, 240);
}

TEST(ColorSpaceLab, ExtremeStoredValuesStayInRange) {
    // Every stored triple converts; out-of-gamut results are limited, never wrapped.
    TRGB c = VLCIELAB2RGB(TCIELab{255, 127, -128});
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.b, 255);
    c = VLCIELAB2RGB(TCIELab{0, -128, 127});
    EXPECT_EQ(c.r, 0);
    EXPECT_EQ(c.b, 0);
}

TEST(ColorSpaceYCbCr, WorkedValuesAndLimits) {
    int32_t y, cb, cr;
    VLRGB2YCbCr(Rgb(255, 255, 255), y, cb, cr);
    EXPECT_EQ(y, 255);
    EXPECT_EQ(cb, 128);
    EXPECT_EQ(cr, 128);
    VLRGB2YCbCr(Rgb(0, 0, 0), y, cb, cr);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(cb, 128);
    EXPECT_EQ(cr, 128);
    // blue: Y = trunc(29.07) = 29, Cb = trunc(127.5 + 128) limited to 255, Cr = trunc(128 - 20.73) = 107
    VLRGB2YCbCr(Rgb(0, 0, 255), y, cb, cr);
    EXPECT_EQ(y, 29);
    EXPECT_EQ(cb, 255);
    EXPECT_EQ(cr, 107);

    TRGB c{};
    VLYCbCr2RGB(c, 255, 128, 128);
    EXPECT_EQ(c, Rgb(255, 255, 255));
    VLYCbCr2RGB(c, 0, 128, 128);
    EXPECT_EQ(c, Rgb(0, 0, 0));
    // R = trunc(1.402 x 127) = 178; G = trunc(44.05 - 90.70) limited to 0; B = trunc(-226.8) limited to 0
    VLYCbCr2RGB(c, 0, 0, 255);
    EXPECT_EQ(c, Rgb(178, 0, 0));
    VLYCbCr2RGB(c, INT_MAX, INT_MIN, INT_MAX);
    EXPECT_EQ(c.r, 255);
    VLYCbCr2RGB(c, INT_MIN, 128, 128);
    EXPECT_EQ(c, Rgb(0, 0, 0));
}

// The Lab formulas worked out in python3 (IEEE doubles like ours, powers in the 2^(e x log2 b) form)
// over a sampled cube; the results must agree to the last bit.
TEST(ColorSpaceLab, AgreesWithTheFormulasWorkedInPython) {
    REQUIRE_TOOL("python3");
    qmtest::TempDir dir;
    const std::string script = dir.File("lab.py");
    const std::string code =
        "import math\n"
        "def power(b, e):\n"
        "  return b * b * b if e == 3 else math.exp2(e * math.log2(b))\n"
        "def lin(c):\n"
        "  c = c / 255\n"
        "  return power((c + 0.055) / 1.055, 2.4) if c > 0.03928 else c / 12.92\n"
        "def f(v):\n"
        "  return power(v, 1 / 3) if v > 0.008856 else 7.787 * v + 0.13793103448275862\n"
        "def inv(f):\n"
        "  v = power(f, 3)\n"
        "  return v if v > 0.008856 else (f - 0.13793103448) / 7.787\n"
        "def comp(c):\n"
        "  c = 1.055 * power(c, 0.41666666667) - 0.055 if c > 0.0031308 else 12.92 * c\n"
        "  return min(255, max(0, round(c * 255)))\n"
        "def s8(v):\n"
        "  return ((math.trunc(v) + 128) & 255) - 128\n"
        "steps = list(range(0, 256, 15)) + [1, 2, 254]\n"
        "cube = [(R, G, B) for R in steps for G in steps for B in steps]\n"
        "dark = range(25)  # colours on the linear part of the lightness curve\n"
        "cube += [(R, G, B) for R in dark for G in dark for B in dark]\n"
        "for R, G, B in cube:\n"
        "  r, g, b = lin(R), lin(G), lin(B)\n"
        "  X = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.95047\n"
        "  Y = (0.212671 * r + 0.71516 * g + 0.072169 * b) / 1.0\n"
        "  Z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088883\n"
        "  L = 116 * f(Y) - 16 if Y > 0.008856 else 903.3 * Y\n"
        "  A, B2 = 500 * (f(X) - f(Y)), 200 * (f(Y) - f(Z))\n"
        "  print('F', R, G, B, math.trunc(2.5 * L) & 255, s8(A), s8(B2))\n"
        "for l in sorted(set(range(0, 256, 15)) | set(range(21)) | {254}):\n"
        "  for a in list(range(-128, 128, 16)) + [127]:\n"
        "    for b in list(range(-128, 128, 16)) + [127]:\n"
        "      fy = (l * 0.39215686275 + 16) / 116\n"
        "      fx = a / 500 + fy\n"
        "      fz = fy - b / 200\n"
        "      X, Y, Z = 0.95047 * inv(fx), inv(fy), 1.08883 * inv(fz)\n"
        "      r = 3.2406 * X - 1.5372 * Y - 0.4986 * Z\n"
        "      g = -0.9689 * X + 1.8758 * Y + 0.0415 * Z\n"
        "      bb = 0.0557 * X - 0.204 * Y + 1.057 * Z\n"
        "      print('I', l, a, b, comp(r), comp(g), comp(bb))\n";
    qmtest::WriteFileBytes(script, std::vector<uint8_t>(code.begin(), code.end()));
    std::string out;
    ASSERT_EQ(qmtest::RunCommand("python3 " + script, &out), 0);

    std::istringstream lines(out);
    std::string kind;
    int v[6], forward = 0, inverse = 0;
    while (lines >> kind >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5]) {
        if (kind == "F") {
            ++forward;
            TRGB c = Rgb(uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]));
            TCIELab lab = VLRGB2CIELAB(c);
            EXPECT_EQ(lab.l, v[3]) << c;
            EXPECT_EQ(lab.a, v[4]) << c;
            EXPECT_EQ(lab.b, v[5]) << c;
        } else {
            ++inverse;
            TCIELab lab{uint8_t(v[0]), int8_t(v[1]), int8_t(v[2])};
            EXPECT_EQ(VLCIELAB2RGB(lab), Rgb(uint8_t(v[3]), uint8_t(v[4]), uint8_t(v[5])))
                << "lab(" << v[0] << "," << v[1] << "," << v[2] << ")";
        }
    }
    EXPECT_EQ(forward, 21 * 21 * 21 + 25 * 25 * 25);  // every sample was compared
    EXPECT_EQ(inverse, (19 + 19) * 17 * 17);
}

// python3's colorsys works the same model out independently.
TEST(ColorSpaceHSL, AgreesWithPythonColorsys) {
    REQUIRE_TOOL("python3");
    qmtest::TempDir dir;
    const std::string script = dir.File("hls.py");
    const std::string code =
        "import colorsys\n"
        "steps = list(range(0, 256, 17)) + [1, 127, 128, 254]\n"
        "for r in steps:\n"
        "  for g in steps:\n"
        "    for b in steps:\n"
        "      h, l, s = colorsys.rgb_to_hls(r / 255, g / 255, b / 255)\n"
        "      back = [round(v * 255) for v in colorsys.hls_to_rgb(h, l, s)]\n"
        "      print(r, g, b, repr(h), repr(l), repr(s), *back)\n";
    qmtest::WriteFileBytes(script, std::vector<uint8_t>(code.begin(), code.end()));
    std::string out;
    ASSERT_EQ(qmtest::RunCommand("python3 " + script, &out), 0);

    std::istringstream lines(out);
    int r, g, b, br, bg, bb, n = 0;
    double ph, pl, ps;
    while (lines >> r >> g >> b >> ph >> pl >> ps >> br >> bg >> bb) {
        ++n;
        double h, s, l;
        TRGB c = Rgb(uint8_t(r), uint8_t(g), uint8_t(b));
        RGB2HSL(c, h, s, l);
        EXPECT_NEAR(h, ph, 1e-9) << c;
        EXPECT_NEAR(s, ps, 1e-9) << c;
        EXPECT_NEAR(l, pl, 1e-9) << c;
        TRGB back{};
        HSL2RGB(back, h, s, l);
        EXPECT_EQ(back, Rgb(uint8_t(br), uint8_t(bg), uint8_t(bb))) << c;
        EXPECT_EQ(back, c);  // the model is exact enough to return every byte colour
    }
    EXPECT_EQ(n, 20 * 20 * 20);  // every sampled colour was compared
}

}  // namespace
}  // namespace velbrin
