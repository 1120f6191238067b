/*
 * Checks the small integer, floating-point and bit helpers one group at a time, mostly through
 * tables of inputs with worked results. The tests share only the two int32_t limits below and may
 * run in any order. Helpers that return their results through reference parameters get fresh
 * variables, which are compared after the call. Results that a double holds exactly are compared
 * for equality, and the rest within a few units of the last place or a stated tolerance.
 */
#include "imaging/core/vlmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace velbrin {
namespace {

constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();

TEST(VLMath, CeilAndFloor) {
    struct Case {
        double X;
        int32_t Ceil, Floor;
    };
    // The rows at ±2147483647 lie just inside the int32_t range: 2147483646.5 still rounds up to
    // 2147483647 and -2147483647.5 still rounds down to -2147483648 without any saturation. NaN
    // has no nearest limit and gives 0.
    const Case cases[] = {
        {-1.5, -1, -2},
        {2.0, 2, 2},
        {2.1, 3, 2},
        {-2.0, -2, -2},
        {-0.5, 0, -1},
        {0.0, 0, 0},
        {2147483646.5, kMaxInt, 2147483646},
        {-2147483647.5, -2147483647, kMinInt},
        {1e12, kMaxInt, kMaxInt},  // out of range: saturates
        {-1e12, kMinInt, kMinInt},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {std::numeric_limits<double>::infinity(), kMaxInt, kMaxInt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VLCeil(c.X), c.Ceil) << c.X;
        EXPECT_EQ(ifloor(c.X), c.Floor) << c.X;
        EXPECT_EQ(VLFloor(c.X), c.Floor) << c.X;
    }
}

TEST(VLMath, LimitsAndChoices) {
    EXPECT_EQ(ilimit(5, 10, 20), 10);
    EXPECT_EQ(ilimit(25, 10, 20), 20);
    EXPECT_EQ(ilimit(15, 10, 20), 15);
    EXPECT_EQ(ilimit(10, 10, 20), 10);
    EXPECT_EQ(ilimit(20, 10, 20), 20);
    // With the whole int32_t range as limits, both extremes must come back unchanged, which a
    // limit computed by subtraction could miss through overflow.
    EXPECT_EQ(ilimit(kMinInt, kMinInt, kMaxInt), kMinInt);
    EXPECT_EQ(ilimit(kMaxInt, kMinInt, kMaxInt), kMaxInt);

    // Both sides of each bound are listed: 255 stays and 256 becomes 255, 0 stays and -1 becomes
    // 0.
    const std::pair<int32_t, int32_t> bl[] = {{-1, 0},    {0, 0},       {128, 128},    {255, 255},
                                              {256, 255}, {kMinInt, 0}, {kMaxInt, 255}};
    for (auto [v, want] : bl) EXPECT_EQ(blimit(v), want) << v;

    EXPECT_EQ(imin(-3, 2), -3);
    EXPECT_EQ(imax(-3, 2), 2);
    EXPECT_EQ(dmin(1.5, -2.0), -2.0);
    EXPECT_EQ(dmax(1.5, -2.0), 1.5);
    EXPECT_EQ(VLIFI(true, 1, 2), 1);
    EXPECT_EQ(VLIFI(false, 1, 2), 2);
    EXPECT_EQ(VLIFD(false, 1.5, 2.5), 2.5);

    int32_t a = 1, b = 2;
    iswap(a, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
    double x = 0.5, y = -1;
    vldswap(x, y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, 0.5);
    uint8_t p = 1, q = 200;
    bswap(p, q);
    EXPECT_EQ(p, 200);
    EXPECT_EQ(q, 1);
}

TEST(VLMath, PowerForms) {
    struct Case {
        double Base, Exponent, Want;
    };
    // Exact cases: whole exponents go through repeated squaring.
    const Case exact[] = {
        {2, 10, 1024},         {2, 0, 1},      {0, 0, 1},    {0, 5, 0},
        {-2, 3, -8},           {-2, 4, 16},    {2, -1, 0.5}, {2, -3, 0.125},
        {3, 20, 3486784401.0}, {1.5, 2, 2.25}, {7, 1, 7},
    };
    // Equality is fair here because each result is exact in a double; the largest, 3^20 =
    // 3486784401, is far below 2^53.
    for (const auto& c : exact) {
        EXPECT_EQ(VLPower(c.Base, c.Exponent), c.Want) << c.Base << "^" << c.Exponent;
        EXPECT_EQ(VLPower2(c.Base, c.Exponent), c.Want) << c.Base << "^" << c.Exponent;
    }
    // Fractional exponents use the exponential forms.
    EXPECT_NEAR(VLPower(2, 0.5), std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(VLPower2(2, 0.5), std::sqrt(2.0), 1e-15);
    // The tolerance shrinks with the value: near 0.003 neighbouring doubles are about 4e-19 apart,
    // so 1e-17 still allows some twenty steps.
    EXPECT_NEAR(VLPower(10, -2.5), 0.0031622776601683794, 1e-17);
    EXPECT_NEAR(VLPower2(0.5, 2.2), 0.217637640824031, 1e-15);
    EXPECT_TRUE(std::isnan(VLPower(-8, 1.0 / 3)));  // negative base, fractional exponent

    // Base 0 in VLPower2: only exponent 0 gives 1; negative exponents give 0, not infinity.
    EXPECT_EQ(VLPower2(0, -1), 0);
    // Unlike the whole exponent -1 above, -2.5 cannot go through repeated squaring, so the two
    // negative exponents end in different results for the same base.
    EXPECT_EQ(VLPower2(0, -2.5), std::numeric_limits<double>::infinity());  // exponential form
    EXPECT_EQ(VLPower2(0, 0.5), 0);
    EXPECT_EQ(VLPower2(0, -3e9), 0);  // magnitude beyond the integer range
    EXPECT_EQ(VLPower2(1, 3e9), 1);
    EXPECT_EQ(VLPower(0, -1), std::numeric_limits<double>::infinity());
    // The exponent -2147483647 can still be negated within int32_t, so it sits at the edge of what
    // the integer route can hold.
    EXPECT_EQ(VLPower(1, -2147483647.0), 1);
}

TEST(VLMath, ArcCosAndTrigonometry) {
    EXPECT_EQ(VLArcCos(1), 0);
    EXPECT_DOUBLE_EQ(VLArcCos(-1), std::numbers::pi);
    EXPECT_DOUBLE_EQ(VLArcCos(0), std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(VLArcCos(0.5), std::numbers::pi / 3);
    // An argument outside -1..1 gives NaN; it is not pulled back to the nearest valid cosine.
    EXPECT_TRUE(std::isnan(VLArcCos(1.5)));
    EXPECT_DOUBLE_EQ(darccos(-0.5), 2 * std::numbers::pi / 3);
    EXPECT_DOUBLE_EQ(darcsin(0.5), std::numbers::pi / 6);
    EXPECT_DOUBLE_EQ(darcsin(-1), -std::numbers::pi / 2);
    // The first argument is y and the second x: (1, -1) lies in the second quadrant, at 135
    // degrees. Exchanged arguments would give -pi/4 instead.
    EXPECT_DOUBLE_EQ(darctan2(1, -1), 3 * std::numbers::pi / 4);
    EXPECT_DOUBLE_EQ(dtan(std::numbers::pi / 4), 1);
    EXPECT_DOUBLE_EQ(dlog10(1000), 3);
    EXPECT_DOUBLE_EQ(dlog10(0.01), -2);
}

TEST(VLMath, SixtyFourBitHalves) {
    struct AddCase {
        uint32_t AL, AH, BL, BH, L, H;
        bool Carry;
    };
    // Each row holds low half before high half, and Carry tells only of an overflow out of bit 63.
    // In the last row the low halves sum to exactly 2^32, leaving 0 and carrying 1, so the high
    // half becomes 0x0FFFFFFF + 1 = 0x10000000.
    const AddCase adds[] = {
        {1, 0, 2, 0, 3, 0, false},
        {0xFFFFFFFFu, 0, 1, 0, 0, 1, false},           // carry into the high half
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0, 0, 0, true},  // carry out of bit 63
        {0, 0x80000000u, 0, 0x80000000u, 0, 0, true},
        {0x89ABCDEFu, 0x01234567u, 0x76543211u, 0x0EDCBA98u, 0, 0x10000000u, false},
    };
    for (const auto& c : adds) {
        // No row expects 7, so a half that the call leaves unwritten shows up as a failure.
        uint32_t lo = 7, hi = 7;
        EXPECT_EQ(VLAdd64(c.AL, c.AH, c.BL, c.BH, lo, hi), c.Carry);
        EXPECT_EQ(lo, c.L);
        EXPECT_EQ(hi, c.H);
    }

    EXPECT_TRUE(VLGreater64(0, 1, 0xFFFFFFFFu, 0));  // the high half decides
    EXPECT_FALSE(VLGreater64(0xFFFFFFFFu, 0, 0, 1));
    EXPECT_TRUE(VLGreater64(2, 5, 1, 5));
    EXPECT_FALSE(VLGreater64(1, 5, 1, 5));
    EXPECT_TRUE(VLGreater64(0, 0x80000000u, 0, 0x7FFFFFFFu));  // unsigned, not signed

    uint32_t lo, hi;
    // The largest product is (2^32 - 1)^2 = 2^64 - 2^33 + 1, or 0xFFFFFFFE00000001 split into its
    // halves.
    VLMul64(0xFFFFFFFFu, 0xFFFFFFFFu, lo, hi);
    EXPECT_EQ(lo, 0x00000001u);
    EXPECT_EQ(hi, 0xFFFFFFFEu);
    VLMul64(0x10000u, 0x10000u, lo, hi);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 1u);
}

TEST(VLMath, ByteAndBitReversal) {
    EXPECT_EQ(VLCSwapWord(0x1234, true), 0x3412);
    EXPECT_EQ(VLCSwapWord(0x1234, false), 0x1234);
    EXPECT_EQ(VLCSwapDWord(0x12345678u, true), 0x78563412u);
    EXPECT_EQ(VLCSwapDWord(0x12345678u, false), 0x12345678u);

    // 0xB4 is 10110100, read backwards 00101101 = 0x2D. The call changes its argument in place,
    // hence the copy in the loop.
    const std::pair<uint8_t, uint8_t> bytes[] = {{0x01, 0x80}, {0xB4, 0x2D}, {0x00, 0x00}, {0xFF, 0xFF}, {0x0F, 0xF0}};
    for (auto [in, want] : bytes) {
        uint8_t b = in;
        ReverseBitsB(b);
        EXPECT_EQ(b, want) << int(in);
    }
    // Bits reverse across the whole word, so the bytes change places too: the last byte 0x78
    // (01111000) becomes the first, 0x1E (00011110).
    const std::pair<uint32_t, uint32_t> words[] = {
        {0x00000001u, 0x80000000u}, {0x12345678u, 0x1E6A2C48u}, {0xF0000000u, 0x0000000Fu}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (auto [in, want] : words) {
        uint32_t d = in;
        ReverseBits(d);
        EXPECT_EQ(d, want) << std::hex << in;
    }
}

TEST(VLMath, InterpolationTableFollowsTheCosine) {
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(VLInterpolationTable[i], std::nearbyint(64 - 64 * std::cos(i * std::numbers::pi / 255))) << i;
    // The ends follow from the formula: cos 0 = 1 gives 64 - 64 = 0 and cos pi = -1 gives 64 + 64
    // = 128, so the weights span 0..128 inclusive, not 0..127.
    EXPECT_EQ(VLInterpolationTable[0], 0);
    EXPECT_EQ(VLInterpolationTable[255], 128);
}

}  // namespace
}  // namespace velbrin
