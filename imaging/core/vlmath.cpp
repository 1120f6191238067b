/*
 * Numeric code without state between calls: the only shared data are constant tables. Rounding to
 * 32 bits is done in floating point first and then goes through one saturating cast, because
 * casting an out-of-range double to an integer is undefined in C++. Powers with a whole exponent
 * run through a multiplication loop, the others through a logarithm. Arithmetic on 32-bit halves
 * joins them into one uint64_t, works there and splits the result again.
 */
#include "imaging/core/vlmath.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "imaging/core/pixelformat.h"

namespace velbrin {

namespace {

// A whole double as an int32_t, saturating; NaN gives 0.
int32_t SaturateWhole(double V) {
    // NaN has to be caught first: it fails both range comparisons below and would reach the cast.
    if (std::isnan(V)) return 0;
    if (V >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (V <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(V);
}

// Base to the power N >= 0 by repeated squaring.
double BinaryPower(double Base, uint64_t N) {
    // Invariant: result times the current Base to the power N equals the wanted power. For 3 to
    // the power 5, result becomes 3, Base goes to 9 and then 81, and the last step gives 3 * 81 =
    // 243.
    double result = 1.0;
    while (N != 0) {
        if (N & 1) result *= Base;
        N >>= 1;
        if (N != 0) Base *= Base;
    }
    return result;
}

// Bit b moves to bit 7 - b: 6 (bits 1 and 2) becomes 0x40 | 0x20 = 0x60.
constexpr std::array<uint8_t, 256> MakeReverseTable() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) r |= 0x80 >> b;
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(r);
    }
    return t;
}
constexpr std::array<uint8_t, 256> kReverseBits = MakeReverseTable();

}  // namespace

int32_t VLCeil(double X) { return SaturateWhole(std::ceil(X)); }

// Flooring before the cast matters for negative values: -0.5 gives -1, where the cast alone would
// give 0.
int32_t ifloor(double X) { return SaturateWhole(std::floor(X)); }

double VLPower(double Base, double Exponent) {
    if (Exponent == 0) return 1.0;
    if (Base == 0 && Exponent > 0) return 0.0;
    // The magnitude limit also keeps infinite exponents, which equal their own truncation, away
    // from the integer cast.
    if (std::trunc(Exponent) == Exponent && std::fabs(Exponent) <= 2147483647.0) {
        double p = BinaryPower(Base, static_cast<uint64_t>(std::fabs(Exponent)));
        // A negative exponent takes the reciprocal of the positive power, so base 0 gives an
        // infinity here: 2 to the power -3 is 1 / 8.
        return Exponent < 0 ? 1.0 / p : p;
    }
    return std::exp(Exponent * std::log(Base));
}

double VLPower2(double Base, double Exponent) {
    if (std::trunc(Exponent) == Exponent && std::fabs(Exponent) < 2147483647.0) {
        if (Base == 0) return Exponent == 0 ? 1.0 : 0.0;
        int64_t n = static_cast<int64_t>(Exponent);
        // The smallest exponents are answered directly, without the loop.
        switch (n) {
            case 0: return 1.0;
            case 1: return Base;
            case 2: return Base * Base;
            case -1: return 1.0 / Base;
            case -2: return 1.0 / (Base * Base);
            default:
                return n > 0 ? BinaryPower(Base, static_cast<uint64_t>(n))
                             : 1.0 / BinaryPower(Base, static_cast<uint64_t>(-n));
        }
    }
    if (std::fabs(Exponent) >= 2147483647.0 && Base == 0) return 0.0;
    return std::exp2(Exponent * std::log2(Base));
}

double VLArcCos(double X) {
    if (X == 1.0) return 0.0;
    if (X == -1.0) return std::numbers::pi;
    // This is the angle of the point (X, sqrt(1 - X^2)) on the unit circle: X = 0.5 gives
    // atan2(0.866, 0.5), about pi / 3. Beyond 1 in magnitude the root is NaN and passes through.
    return std::atan2(std::sqrt(1.0 - X * X), X);
}

double darcsin(double X) { return std::atan2(X, std::sqrt(1.0 - X * X)); }
double darccos(double X) { return std::atan2(std::sqrt(1.0 - X * X), X); }
double darctan2(double Y, double X) { return std::atan2(Y, X); }
double dtan(double X) { return std::tan(X); }
double dlog10(double X) { return std::log2(X) * 0.30102999566398119523; }

bool VLAdd64(uint32_t ALow, uint32_t AHigh, uint32_t BLow, uint32_t BHigh, uint32_t& Low, uint32_t& High) {
    uint64_t a = (uint64_t(AHigh) << 32) | ALow;
    uint64_t b = (uint64_t(BHigh) << 32) | BLow;
    uint64_t sum = a + b;  // unsigned: wraps modulo 2^64
    Low = static_cast<uint32_t>(sum);
    High = static_cast<uint32_t>(sum >> 32);
    // A wrapped sum is smaller than either operand, an unwrapped one never is: 2^64 - 1 plus 1
    // gives 0 and answers true.
    return sum < a;
}

bool VLGreater64(uint32_t ALow, uint32_t AHigh, uint32_t BLow, uint32_t BHigh) {
    return ((uint64_t(AHigh) << 32) | ALow) > ((uint64_t(BHigh) << 32) | BLow);
}

void VLMul64(uint32_t A, uint32_t B, uint32_t& Low, uint32_t& High) {
    // One factor is widened before multiplying; otherwise the product would be cut to 32 bits.
    uint64_t p = uint64_t(A) * B;
    Low = static_cast<uint32_t>(p);
    High = static_cast<uint32_t>(p >> 32);
}

uint16_t VLCSwapWord(uint16_t Value, bool Swap) { return Swap ? VLSwapWord(Value) : Value; }
uint32_t VLCSwapDWord(uint32_t Value, bool Swap) { return Swap ? VLSwapDWord(Value) : Value; }

void ReverseBitsB(uint8_t& B) { B = kReverseBits[B]; }

void ReverseBits(uint32_t& D) {
    // Each byte is reversed and moved to the mirrored place, so bit 0 ends in bit 31: 1 becomes
    // 0x80000000.
    D = (uint32_t(kReverseBits[D & 0xFF]) << 24) | (uint32_t(kReverseBits[(D >> 8) & 0xFF]) << 16) |
        (uint32_t(kReverseBits[(D >> 16) & 0xFF]) << 8) | kReverseBits[D >> 24];
}

// round(64 - 64 cos(i pi / 255)) for i = 0..255, halves to even (no entry is near a half).
const std::array<int32_t, 256> VLInterpolationTable = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   1,   1,   1,   1,   1,   1,   2,   2,   2,   2,
    2,   3,   3,   3,   3,   4,   4,   4,   4,   5,   5,   5,   6,   6,   6,   7,   7,   7,   8,   8,   8,   9,
    9,   10,  10,  10,  11,  11,  12,  12,  13,  13,  14,  14,  15,  15,  16,  16,  17,  17,  18,  18,  19,  19,
    20,  21,  21,  22,  22,  23,  24,  24,  25,  25,  26,  27,  27,  28,  29,  29,  30,  31,  31,  32,  33,  33,
    34,  35,  35,  36,  37,  38,  38,  39,  40,  41,  41,  42,  43,  43,  44,  45,  46,  46,  47,  48,  49,  50,
    50,  51,  52,  53,  53,  54,  55,  56,  57,  57,  58,  59,  60,  60,  61,  62,  63,  64,  64,  65,  66,  67,
    68,  68,  69,  70,  71,  71,  72,  73,  74,  75,  75,  76,  77,  78,  78,  79,  80,  81,  82,  82,  83,  84,
    85,  85,  86,  87,  87,  88,  89,  90,  90,  91,  92,  93,  93,  94,  95,  95,  96,  97,  97,  98,  99,  99,
    100, 101, 101, 102, 103, 103, 104, 104, 105, 106, 106, 107, 107, 108, 109, 109, 110, 110, 111, 111, 112, 112,
    113, 113, 114, 114, 115, 115, 116, 116, 117, 117, 118, 118, 118, 119, 119, 120, 120, 120, 121, 121, 121, 122,
    122, 122, 123, 123, 123, 124, 124, 124, 124, 125, 125, 125, 125, 126, 126, 126, 126, 126, 127, 127, 127, 127,
    127, 127, 127, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};

int64_t VLRoundEven(double V) {
    if (std::isnan(V)) return 0;
    // The limit lies below 2^63 (about 9.22e18), so what passes both checks fits the cast.
    if (V >= 9.0e18) return INT64_MAX;
    if (V <= -9.0e18) return INT64_MIN;
    // nearbyint follows the current rounding mode; the default one takes 2.5 to 2 and 3.5 to 4.
    return int64_t(std::nearbyint(V));
}

}  // namespace velbrin
