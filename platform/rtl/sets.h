// A set of the values of a small enumeration (at most 64 values), like a bit-set type.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace plat {

template <typename E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> Items) {
        for (E e : Items) FBits |= Bit(e);
    }
    // Takes the mask as it is: bits that match no enumerator stay, and count in Empty and ==.
    static constexpr TSet FromBits(uint64_t Bits) {
        TSet s;
        s.FBits = Bits;
        return s;
    }

    constexpr bool Contains(E e) const { return (FBits & Bit(e)) != 0; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr uint64_t Bits() const { return FBits; }
    constexpr TSet& Include(E e) {
        FBits |= Bit(e);
        return *this;
    }
    constexpr TSet& Exclude(E e) {
        FBits &= ~Bit(e);
        return *this;
    }
    constexpr TSet operator+(TSet o) const { return FromBits(FBits | o.FBits); }
    // Clears the bits that o holds: 0b0111 minus 0b0010 gives 0b0101.
    constexpr TSet operator-(TSet o) const { return FromBits(FBits & ~o.FBits); }
    constexpr TSet operator*(TSet o) const { return FromBits(FBits & o.FBits); }
    constexpr bool operator==(const TSet& o) const = default;

private:
    // Enumerator values must lie in 0..63, because a wider shift is undefined. The one is 64 bits
    // wide so that values above 31 work too.
    static constexpr uint64_t Bit(E e) { return uint64_t(1) << static_cast<unsigned>(e); }
    uint64_t FBits = 0;
};

}  // namespace plat
