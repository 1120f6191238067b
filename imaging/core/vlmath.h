// Numeric helpers shared by the whole library: rounding to integers, limits, powers, angles,
// 64-bit arithmetic on 32-bit halves, byte and bit reversal.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace velbrin {

// Integer rounding of doubles. Results outside the 32-bit range saturate at its limits; NaN gives 0.
int32_t VLCeil(double X);  // smallest integer not below X
int32_t ifloor(double X);  // largest integer not above X
inline int32_t VLFloor(double X) { return ifloor(X); }

// dmin: A when B >= A, else B. dmax: B when B > A, else A.
inline double dmin(double A, double B) { return B >= A ? A : B; }
inline double dmax(double A, double B) { return B > A ? B : A; }
inline int32_t imin(int32_t A, int32_t B) { return A < B ? A : B; }
inline int32_t imax(int32_t A, int32_t B) { return A > B ? A : B; }
// Low when V <= Low, else V when V < High, else High.
inline int32_t ilimit(int32_t V, int32_t Low, int32_t High) { return Low >= V ? Low : (V < High ? V : High); }
// V limited to 0..255.
inline int32_t blimit(int32_t V) { return V < 0 ? 0 : (V > 255 ? 255 : V); }
// Trunc(V) limited to 0..255, whatever its size; NaN gives 0.
inline uint8_t VLTruncByte(double V) {
    if (!(V > 0)) return 0;
    return V >= 255 ? 255 : static_cast<uint8_t>(V);
}
// Round(V), halves to even, saturating at the 64-bit limits; NaN gives 0.
int64_t VLRoundEven(double V);
// Trunc(V) and Round(V) (halves to even) saturating at the 32-bit limits; NaN gives 0.
inline int32_t VLTruncInt32(double V) {
    if (std::isnan(V)) return 0;
    if (V >= 2147483647.0) return INT32_MAX;
    if (V <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(V);
}
inline int32_t VLRoundInt32(double V) { return VLTruncInt32(std::nearbyint(V)); }

inline void iswap(int32_t& A, int32_t& B) {
    int32_t t = A;
    A = B;
    B = t;
}
inline void dwswap(uint32_t& A, uint32_t& B) {
    uint32_t t = A;
    A = B;
    B = t;
}
inline void bswap(uint8_t& A, uint8_t& B) {
    uint8_t t = A;
    A = B;
    B = t;
}
inline void vldswap(double& A, double& B) {
    double t = A;
    A = B;
    B = t;
}

inline int32_t VLIFI(bool Condition, int32_t A, int32_t B) { return Condition ? A : B; }
inline double VLIFD(bool Condition, double A, double B) { return Condition ? A : B; }

// Base to the power Exponent. Whole exponents (magnitude up to 2147483647) are computed by repeated
// squaring, so they are exact where the result is representable and work for negative bases;
// other exponents use exp(Exponent * ln(Base)) (NaN for a negative base). Exponent 0 gives 1,
// base 0 with a positive exponent 0.
double VLPower(double Base, double Exponent);
// Like VLPower, but base 0 gives 0 for every exponent other than 0 (negative ones included), and
// fractional exponents use 2^(Exponent * log2(Base)).
double VLPower2(double Base, double Exponent);

// Arc cosine in radians: exactly 1 gives 0, exactly -1 gives pi; |X| > 1 gives NaN.
double VLArcCos(double X);
double darcsin(double X);  // arctan2(X, sqrt(1 - X^2))
double darccos(double X);  // arctan2(sqrt(1 - X^2), X)
double darctan2(double Y, double X);
double dtan(double X);
double dlog10(double X);  // log2(X) * log10(2)

// (AHigh:ALow) + (BHigh:BLow) as unsigned 64-bit values; true when the sum carries out of bit 63.
bool VLAdd64(uint32_t ALow, uint32_t AHigh, uint32_t BLow, uint32_t BHigh, uint32_t& Low, uint32_t& High);
// (AHigh:ALow) > (BHigh:BLow) as unsigned 64-bit values.
bool VLGreater64(uint32_t ALow, uint32_t AHigh, uint32_t BLow, uint32_t BHigh);
// The full 64-bit product of two 32-bit values.
void VLMul64(uint32_t A, uint32_t B, uint32_t& Low, uint32_t& High);

// The value with its bytes reversed when Swap holds (callers pass whether the data is big-endian).
uint16_t VLCSwapWord(uint16_t Value, bool Swap);
uint32_t VLCSwapDWord(uint32_t Value, bool Swap);

void ReverseBitsB(uint8_t& B);  // reverses the 8 bits of B
void ReverseBits(uint32_t& D);  // reverses the 32 bits of D

// Blend weights: entry i = round(64 - 64 cos(i pi / 255)), rising from 0 to 128 along a cosine.
extern const std::array<int32_t, 256> VLInterpolationTable;

}  // namespace velbrin
