// What the mouse does to the objects of a vector view: a set of modes, kept as its 16-bit value.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace velbrin {

// Item I is bit 1 << I of the set's value.
enum TVLMouseInteractVtItems : uint8_t {
    miArea,
    miLineLen,
    miPutLine,
    miPutBox,
    miPutEllipse,
    miPutBitmap,
    miPutText,
    miObjectSelect,
    miDragLen,
    miPutRuler,
    miPutPolyLine,
    miPutAngle,
    miPutMemo,
    miPutLineLabel,
    miEditPolyline,
    miUnStampMode
};

class TVLMouseInteractVt {
public:
    constexpr TVLMouseInteractVt() = default;
    constexpr TVLMouseInteractVt(std::initializer_list<TVLMouseInteractVtItems> Items) {
        for (TVLMouseInteractVtItems i : Items) FBits = static_cast<uint16_t>(FBits | Bit(i));
    }
    static constexpr TVLMouseInteractVt FromBits(uint16_t Bits) {
        TVLMouseInteractVt s;
        s.FBits = Bits;
        return s;
    }
    constexpr uint16_t Bits() const { return FBits; }
    constexpr bool Contains(TVLMouseInteractVtItems I) const { return (FBits & Bit(I)) != 0; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr void Include(TVLMouseInteractVtItems I) { FBits = static_cast<uint16_t>(FBits | Bit(I)); }
    constexpr bool operator==(const TVLMouseInteractVt&) const = default;

private:
    static constexpr uint16_t Bit(TVLMouseInteractVtItems I) { return static_cast<uint16_t>(1u << I); }
    uint16_t FBits = 0;
};

// How placing a polyline ends: at a double click, or only when the modes change.
enum TVLPolylineEndingMode : uint8_t { vlemDoubleClick, vlemManual };

}  // namespace velbrin
