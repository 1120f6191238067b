/*
 * Checks the conversions between RGB triples, grey levels and platform colour values against fixed
 * numbers. Two tests change global state, the grey weights and the system colour provider, and
 * reset it afterwards so that later tests are not affected.
 */
#include "imaging/core/vlcolorhelpers.h"

#include <gtest/gtest.h>

namespace velbrin {
namespace {

TEST(VLColorHelpers, GreyLevelsUseTheGlobalWeights) {
    struct Case {
        TRGB Color;
        int32_t Grey;
    };
    const Case cases[] = {
        {CreateRGB(255, 0, 0), 53},      {CreateRGB(0, 255, 0), 181}, {CreateRGB(0, 0, 255), 20},
        {CreateRGB(255, 255, 255), 255}, {CreateRGB(0, 0, 0), 0},     {CreateRGB(10, 20, 30), 18},  // 1870 div 100
    };
    for (const auto& c : cases) EXPECT_EQ(_RGBToGray(c.Color), c.Grey) << int(c.Color.r) << "," << int(c.Color.g);

    // The weights are globals, so the old values are kept here and written back at the end of the
    // test.
    const int32_t saved[3] = {gRedToGrayCoef, gGreenToGrayCoef, gBlueToGrayCoef};
    gRedToGrayCoef = 30;
    gGreenToGrayCoef = 59;
    gBlueToGrayCoef = 11;
    // 255 * 30 = 7650, and 7650 div 100 drops the half: 76. Blue gives 2805 div 100 = 28.
    EXPECT_EQ(_RGBToGray(CreateRGB(255, 0, 0)), 76);
    EXPECT_EQ(_RGBToGray(CreateRGB(0, 0, 255)), 28);
    gRedToGrayCoef = saved[0];
    gGreenToGrayCoef = saved[1];
    gBlueToGrayCoef = saved[2];
}

TEST(VLColorHelpers, PlatformColourValues) {
    const TRGB c = CreateRGB(0x11, 0x22, 0x33);
    EXPECT_EQ(c.r, 0x11);
    EXPECT_EQ(c.b, 0x33);
    EXPECT_EQ(TRGB2TColor(c), 0x332211);
    EXPECT_EQ(RGB2TColor(0x11, 0x22, 0x33), 0x332211);
    EXPECT_EQ(RGB2TColor(0x111, -1, 0), 0x00FF11);  // low 8 bits of each
    EXPECT_TRUE(EqualRGB(TColor2TRGB(plat::clRed), CreateRGB(255, 0, 0)));
    EXPECT_TRUE(EqualRGB(TColor2TRGB(0x332211), c));
    EXPECT_FALSE(EqualRGB(c, CreateRGB(0x11, 0x22, 0x34)));
    EXPECT_FALSE(EqualRGB(c, CreateRGB(0x12, 0x22, 0x33)));
}

TEST(VLColorHelpers, SystemColoursAreResolved) {
    // Platform colours hold red in the low byte, so 0x405060 must come back as red 0x60, green
    // 0x50, blue 0x40.
    plat::SetSysColorProvider([](int Index) -> uint32_t { return Index == plat::COLOR_BTNFACE ? 0x405060u : 0u; });
    const TRGB face = TColor2TRGB(plat::clBtnFace);
    plat::SetSysColorProvider(nullptr);
    EXPECT_TRUE(EqualRGB(face, CreateRGB(0x60, 0x50, 0x40)));
}

}  // namespace
}  // namespace velbrin
