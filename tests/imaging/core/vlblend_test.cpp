#include "imaging/core/vlblend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace velbrin {
namespace {

// Colours are written red, green, blue here; TRGB stores them blue first.
struct RgbValue {
    int r, g, b;
};

TRGB AsTRGB(const RgbValue& c) {
    return TRGB{static_cast<uint8_t>(c.b), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.r)};
}

struct BlendCase {
    TVLRenderOperation Op;
    RgbValue A;     // upper colour
    RgbValue B;     // lower colour
    RgbValue Want;  // what B becomes
};

// Expected values worked out by hand from each operation's formula; per row the arithmetic is
// given channel by channel (r; g; b) where it is not obvious. a = upper, b = lower.
const BlendCase kCases[] = {
    {vllNormal, {10, 20, 30}, {200, 100, 50}, {10, 20, 30}},
    // 100+100; 200+100 = 300 clamped; 0+0
    {vllAdd, {100, 200, 0}, {100, 100, 0}, {200, 255, 0}},
    // |250-10|; |10-250|: an absolute difference either way
    {vllSub, {10, 250, 7}, {250, 10, 7}, {240, 240, 0}},
    // a = 0 divides by 1: 77; 255 div 2 = 127; 100 div 3 = 33
    {vllDiv, {0, 2, 3}, {77, 255, 100}, {77, 127, 33}},
    // 65025 shr 8 = 254; 25600 shr 8 = 100; 0
    {vllMul, {255, 128, 0}, {255, 200, 99}, {254, 100, 0}},
    // 0x0C|0x0A = 0x0E; 0x30|0x50 = 0x70; 0xFF|0
    {vllOR, {12, 48, 255}, {10, 80, 0}, {14, 112, 255}},
    // 0x0C&0x0A = 0x08; 0x30&0x50 = 0x10; 0xFF&0
    {vllAND, {12, 48, 255}, {10, 80, 0}, {8, 16, 0}},
    // 0x0C^0x0A = 0x06; 0x30^0x50 = 0x60; 0xFF^0
    {vllXOR, {12, 48, 255}, {10, 80, 0}, {6, 96, 255}},
    {vllMAX, {10, 200, 5}, {20, 100, 5}, {20, 200, 5}},
    {vllMIN, {10, 200, 5}, {20, 100, 5}, {10, 100, 5}},
    // 510 shr 1; 3 shr 1; 151 shr 1
    {vllAverage, {255, 1, 100}, {255, 2, 51}, {255, 1, 75}},
    // 255-(65025 shr 8 = 254) = 1; 255-0 = 255; 255-(127*127 = 16129 shr 8 = 63) = 192
    {vllScreen, {0, 255, 128}, {0, 77, 128}, {1, 255, 192}},
    // 255-|255-0| = 0; 255-|255-510| = 0; 255-|255-255| = 255
    {vllNegation, {0, 255, 100}, {0, 255, 155}, {0, 0, 255}},
    // 510-(65025 shr 7 = 508) = 2; 256-(16384 shr 7 = 128) = 128; 200+0-0
    {vllExclusion, {255, 128, 200}, {255, 128, 0}, {2, 128, 200}},
    // lower decides: b=100 < 128: 20000 shr 7 = 156; b=128: 255-(55*127 = 6985 shr 7 = 54) = 201;
    // b=127 < 128: 12700 shr 7 = 99
    {vllOverlay, {200, 200, 100}, {100, 128, 127}, {156, 201, 99}},
    // upper decides: a=200: 255-(55*155 = 8525 shr 7 = 66) = 189; a=128: 255-(127*55 shr 7 = 54)
    // = 201; a=127 < 128: 127*200 = 25400 shr 7 = 198
    {vllHardLight, {200, 128, 127}, {100, 200, 200}, {189, 201, 198}},
    // s=0, d=0.2: d^2 = 0.04, *255 = 10.2 -> 10; s=1, d=64/255: sqrt(d) = 8/sqrt(255), *255 =
    // 8*sqrt(255) = 127.75 -> 127; s=0.4, d=0.2: 0.04*0.2 + 2*0.2*0.4 = 0.168, *255 = 42.84 -> 42
    {vllSoftLight, {0, 255, 102}, {51, 64, 51}, {10, 127, 42}},
    // a=b=128: m = 16384 shr 8 = 64, n = 255-(16129 shr 8 = 63)-64 = 128, 64 + (16384 shr 8) = 128;
    // a=255, b=0: m = 0, n = 255, 0 + 0 = 0;
    // a=0, b=200: m = 0, n = 255-(255*55 = 14025 shr 8 = 54) = 201, 201*200 = 40200 shr 8 = 157
    {vllXFader, {128, 255, 0}, {128, 0, 200}, {128, 0, 157}},
    // a=255: 255 even for b=0; 25600 div 55 = 465 -> 255; 50*256 = 12800 div 127 = 100
    {vllColorEdge, {255, 200, 128}, {0, 100, 50}, {255, 255, 100}},
    // a=0: 0 even for b=200; 255-(55*256 = 14080 div 128 = 110) = 145; 255-(155*256 div 10) < 0 -> 0
    {vllColorBurn, {0, 128, 10}, {200, 200, 100}, {0, 145, 0}},
    // b=255: 255 even for a=0; 50*256 = 12800 div 127 = 100; 25600 div 55 = 465 -> 255
    {vllInverseColorDodge, {0, 50, 100}, {255, 128, 200}, {255, 100, 255}},
    // b=0: 0 even for a=200; 255-(55*256 div 128 = 110) = 145; 255-(155*256 div 10) < 0 -> 0
    {vllInverseColorBurn, {200, 200, 100}, {0, 128, 10}, {0, 145, 0}},
    // a+b = 255, first branch: 155*128 div 155 = 128; a+b = 256, second: 255-(155*128 = 19840 div
    // 156 = 127) = 128; a=255, b=0 (sum 255): 255
    {vllSoftDodge, {100, 100, 255}, {155, 156, 0}, {128, 128, 255}},
    // sum 255: 55*128 = 7040 div 55 = 128; sum 256: 255-(127*128 = 16256 div 128 = 127) = 128
    // (the first branch would give 16384 div 127 = 129); sum 260: 255-(245*128 = 31360 div 250 =
    // 125) = 130
    {vllSoftDodge, {200, 128, 10}, {55, 128, 250}, {128, 128, 130}},
    // sum 255 with b=255: 255; sum 255: 100*128 div 100 = 128; sum 300: 255-(155*128 = 19840
    // div 200 = 99) = 156
    {vllSoftBurn, {0, 100, 200}, {255, 155, 100}, {255, 128, 156}},
    // sum 256: 255-(127*128 = 16256 div 128 = 127) = 128 (the first branch would give 129);
    // sum 30: 10*128 = 1280 div 235 = 5; sum 300: 255-(5*128 = 640 div 50 = 12) = 243
    {vllSoftBurn, {128, 10, 50}, {128, 20, 250}, {128, 5, 243}},
    // a=255: 255; 40000 div 255 = 156; 10000 div 100 = 100
    {vllReflect, {255, 0, 155}, {7, 200, 100}, {255, 156, 100}},
    // the same with the roles exchanged: b=255: 255; 40000 div 255 = 156; 10000 div 100 = 100
    {vllGlow, {7, 200, 100}, {255, 0, 155}, {255, 156, 100}},
    // a=0: 0; 255-(155^2 = 24025 div 255 = 94) = 161; 255-(55^2 = 3025 div 50 = 60) = 195
    {vllFreeze, {0, 255, 50}, {100, 100, 200}, {0, 161, 195}},
    // 255-(205^2 = 42025 div 10) < 0 -> 0; a=0 with b=255: 0; 255-(1 div 255 = 0) = 255
    {vllFreeze, {10, 0, 255}, {50, 255, 254}, {0, 0, 255}},
    // the first Freeze row with the roles exchanged
    {vllEat, {100, 100, 200}, {0, 255, 50}, {0, 161, 195}},
    // 300-256 = 44; 200-256 < 0 -> 0; 510-256 = 254
    {vllSubtractive, {200, 100, 255}, {100, 100, 255}, {44, 0, 254}},
    // T[i] = round(64 - 64 cos(i pi/255)): T[0] = 0; T[255] = 128, 128+128 = 256 -> 255;
    // T[128] = 64 - 64 cos(pi/2 + pi/510) = 64 + 64 sin(pi/510) = 64.39 -> 64, 64+64 = 128
    {vllInterpolation, {0, 255, 128}, {0, 255, 128}, {0, 255, 128}},
    // T[255]+T[0] = 128; T[64] = 64 - 64*0.70494 = 18.88 -> 19, T[192] = 64 + 64*0.71360 = 109.67
    // -> 110, 19+110 = 129; T[64]+T[0] = 19
    {vllInterpolation, {255, 64, 64}, {0, 192, 0}, {128, 129, 19}},
    // 100+400-256 = 244; 10+200-256 < 0 -> 0; 255+510-256 = 509 -> 255
    {vllStamp, {200, 100, 255}, {100, 10, 255}, {244, 0, 255}},
    {vllRed, {1, 2, 3}, {10, 20, 30}, {1, 20, 30}},
    {vllGreen, {1, 2, 3}, {10, 20, 30}, {10, 2, 30}},
    {vllBlue, {1, 2, 3}, {10, 20, 30}, {10, 20, 3}},
    // HSL rows. Red (255,0,0): H 0, S 1, L 0.5. Blue (0,0,255): H 2/3, S 1, L 0.5.
    // (51,102,51) = (0.2,0.4,0.2): L 0.3, S 0.2/0.6 = 1/3, H (0 + 2)/6 = 1/3.
    // Back with m2 = L(1+S) for L <= 0.5, m1 = 2L - m2; r = hue(H+1/3), g = hue(H), b = hue(H-1/3).
    // H 0, S 1/3, L 0.3: m2 0.4, m1 0.2; r = m2 (2h < 1), g = m1 (6h = 0), b = hue(2/3) = m1
    {vllHue, {255, 0, 0}, {51, 102, 51}, {102, 51, 51}},
    // H 2/3, S 1/3, L 0.3: r = hue(1) = m1, g = hue(2/3) = m1, b = hue(1/3) = m2
    {vllHue, {0, 0, 255}, {51, 102, 51}, {51, 51, 102}},
    // H 1/3, S 1, L 0.3: m2 0.6 (153), m1 0; only g = hue(1/3) = m2
    {vllSaturation, {255, 0, 0}, {51, 102, 51}, {0, 153, 0}},
    // H 0, S 1, L 0.3: m2 0.6, m1 0; only r = hue(1/3) = m2
    {vllColor, {255, 0, 0}, {51, 102, 51}, {153, 0, 0}},
    // hue and luminosity from the upper colour: H 0, S 1/3, L 0.5: m2 2/3 (170), m1 1/3 (85)
    {vllLuminosity, {255, 0, 0}, {51, 102, 51}, {170, 85, 85}},
    // H 2/3, S 1/3, L 0.5: b = m2 = 170, r = g = m1 = 85
    {vllLuminosity, {0, 0, 255}, {51, 102, 51}, {85, 85, 170}},
};

void PrintTo(const BlendCase& c, std::ostream* os) {
    *os << "op " << static_cast<int>(c.Op) << ", A (" << c.A.r << "," << c.A.g << "," << c.A.b << "), B (" << c.B.r
        << "," << c.B.g << "," << c.B.b << ")";
}

class VLBlendOps : public ::testing::TestWithParam<BlendCase> {};

TEST_P(VLBlendOps, GiveTheHandComputedResult) {
    const BlendCase& c = GetParam();
    const TRGB a = AsTRGB(c.A);
    TRGB b = AsTRGB(c.B);
    VLBlend(a, b, c.Op);
    const TRGB want = AsTRGB(c.Want);
    EXPECT_EQ(b.r, want.r) << "red";
    EXPECT_EQ(b.g, want.g) << "green";
    EXPECT_EQ(b.b, want.b) << "blue";
    EXPECT_EQ(a, AsTRGB(c.A)) << "the upper colour must not change";
}

INSTANTIATE_TEST_SUITE_P(AllOperations, VLBlendOps, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BlendCase>& info) {
                             return "Op" + std::to_string(static_cast<int>(info.param.Op)) + "_" +
                                    std::to_string(info.index);
                         });

TEST(VLBlend, ValuesAboveTheLastOperationLeaveTheLowerColour) {
    const TRGB a = AsTRGB({1, 2, 3});
    for (int op : {38, 100, 255}) {
        TRGB b = AsTRGB({40, 50, 60});
        VLBlend(a, b, static_cast<TVLRenderOperation>(op));
        EXPECT_EQ(b, AsTRGB({40, 50, 60})) << op;
    }
}

TEST(VLBlendRGBA, BlendsTheColourBytesAndLeavesBothAlphaBytes) {
    // vllAdd: 100+50 = 150, 200+100 = 300 -> 255, 30+0 = 30.
    const TRGBA a{/*b*/ 30, /*g*/ 200, /*r*/ 100, /*a*/ 7};
    TRGBA b{/*b*/ 0, /*g*/ 100, /*r*/ 50, /*a*/ 201};
    VLBlendRGBA(a, b, vllAdd);
    EXPECT_EQ(b, (TRGBA{30, 255, 150, 201}));
    EXPECT_EQ(a, (TRGBA{30, 200, 100, 7}));

    // Every operation, the invalid one included, works on the colour bytes only.
    for (int op = 0; op <= 38; ++op) {
        TRGBA lower{60, 70, 80, 9};
        VLBlendRGBA(a, lower, static_cast<TVLRenderOperation>(op));
        TRGB expect{60, 70, 80};
        VLBlend(TRGB{30, 200, 100}, expect, static_cast<TVLRenderOperation>(op));
        EXPECT_EQ(lower, (TRGBA{expect.b, expect.g, expect.r, 9})) << op;
        EXPECT_EQ(a.a, 7) << op;
    }
}

}  // namespace
}  // namespace velbrin
