// Truncation and rounding (halves to even) of view geometry into 32 bits, saturating instead of
// overflowing; NaN gives 0.
#pragma once

#include <cmath>
#include <cstdint>

namespace velbrin {

inline int32_t TruncI(double V) {
    if (std::isnan(V)) return 0;
    if (V >= 2147483647.0) return INT32_MAX;
    if (V <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(V);
}

inline int32_t RoundI(double V) { return TruncI(std::nearbyint(V)); }

}  // namespace velbrin
