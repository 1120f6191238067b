// Small value records of the platform: points, rectangles and globally unique identifiers.
#pragma once

#include <array>
#include <cstdint>

namespace plat {

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    bool operator==(const TPoint&) const = default;
};

// Corners as given; whether Right and Bottom are inclusive is up to the user of the record.
struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    bool operator==(const TRect&) const = default;
};

// A 128-bit identifier in its usual field split: 32-bit, two 16-bit fields, then eight bytes.
struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    std::array<uint8_t, 8> D4{};
    bool operator==(const TGUID&) const = default;
};

}  // namespace plat
