// What the mouse does in a single-image view: a set of modes, kept as its 16-bit value.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace velbrin {

// Item I is bit 1 << I of the set's value: miZoom 1, miScroll 2, ... miResizeLayers 512.
enum TVLMouseInteractItems : uint8_t {
    miZoom,
    miScroll,
    miSelect,
    miSelectPolygon,
    miSelectCircle,
    miSelectZoom,
    miSelectMagicWand,
    miSelectLasso,
    miMoveLayers,
    miResizeLayers
};

class TVLMouseInteract {
public:
    constexpr TVLMouseInteract() = default;
    constexpr TVLMouseInteract(std::initializer_list<TVLMouseInteractItems> Items) {
        for (TVLMouseInteractItems i : Items) FBits = static_cast<uint16_t>(FBits | Bit(i));
    }
    // Bits that stand for no item are dropped.
    static constexpr TVLMouseInteract FromBits(uint16_t Bits) {
        TVLMouseInteract s;
        s.FBits = static_cast<uint16_t>(Bits & kAllBits);
        return s;
    }
    constexpr uint16_t Bits() const { return FBits; }
    constexpr bool Contains(TVLMouseInteractItems I) const { return (FBits & Bit(I)) != 0; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr bool operator==(const TVLMouseInteract&) const = default;

private:
    static constexpr uint16_t kAllBits = 0x3FF;
    static constexpr uint16_t Bit(TVLMouseInteractItems I) { return static_cast<uint16_t>(1u << I); }
    uint16_t FBits = 0;
};

}  // namespace velbrin
