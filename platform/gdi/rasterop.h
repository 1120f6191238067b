// Raster operations: how a pen or brush colour (P), a picture's colour (S) and the colour already on
// the surface (D) combine, bit by bit, into the colour painted. A binary operation (a pen's mix
// mode, 1..16) is a truth table of P and D; a ternary one (of a blit) a truth table of P, S and D,
// held in bits 16..23 of its raster-operation code.
#pragma once

#include <cstdint>

namespace plat {

// The binary operations (mix modes) of pens and brushes.
enum : int32_t {
    R2_BLACK = 1,
    R2_NOTMERGEPEN = 2,
    R2_MASKNOTPEN = 3,
    R2_NOTCOPYPEN = 4,
    R2_MASKPENNOT = 5,
    R2_NOT = 6,
    R2_XORPEN = 7,
    R2_NOTMASKPEN = 8,
    R2_MASKPEN = 9,
    R2_NOTXORPEN = 10,
    R2_NOP = 11,
    R2_MERGENOTPEN = 12,
    R2_COPYPEN = 13,
    R2_MERGEPENNOT = 14,
    R2_MERGEPEN = 15,
    R2_WHITE = 16
};

// Common ternary operations of blits.
constexpr uint32_t SRCCOPY_ROP3 = 0x00CC0020;
constexpr uint32_t SRCPAINT_ROP3 = 0x00EE0086;
constexpr uint32_t SRCAND_ROP3 = 0x008800C6;
constexpr uint32_t SRCINVERT_ROP3 = 0x00660046;
constexpr uint32_t SRCERASE_ROP3 = 0x00440328;
constexpr uint32_t NOTSRCCOPY_ROP3 = 0x00330008;
constexpr uint32_t NOTSRCERASE_ROP3 = 0x001100A6;
constexpr uint32_t MERGECOPY_ROP3 = 0x00C000CA;
constexpr uint32_t MERGEPAINT_ROP3 = 0x00BB0226;
constexpr uint32_t PATCOPY_ROP3 = 0x00F00021;
constexpr uint32_t PATPAINT_ROP3 = 0x00FB0A09;
constexpr uint32_t PATINVERT_ROP3 = 0x005A0049;
constexpr uint32_t DSTINVERT_ROP3 = 0x00550009;
constexpr uint32_t BLACKNESS_ROP3 = 0x00000042;
constexpr uint32_t WHITENESS_ROP3 = 0x00FF0062;

// The colour (24 bits) of binary operation Rop2 on pen colour P and destination D.
constexpr uint32_t MixRop2(int32_t Rop2, uint32_t P, uint32_t D) {
    const uint32_t t = uint32_t(Rop2 - 1) & 0xF;  // bit (p << 1 | d) of t is the result
    uint32_t r = 0;
    if (t & 1) r |= ~P & ~D;
    if (t & 2) r |= ~P & D;
    if (t & 4) r |= P & ~D;
    if (t & 8) r |= P & D;
    return r & 0xFFFFFF;
}

// The colour (24 bits) of ternary operation Rop (a raster-operation code) on pattern P, source S
// and destination D.
constexpr uint32_t MixRop3(uint32_t Rop, uint32_t P, uint32_t S, uint32_t D) {
    const uint32_t t = (Rop >> 16) & 0xFF;  // bit (p << 2 | s << 1 | d) of t is the result
    uint32_t r = 0;
    for (uint32_t k = 0; k < 8; ++k) {
        if (!(t & (1u << k))) continue;
        r |= ((k & 4) ? P : ~P) & ((k & 2) ? S : ~S) & ((k & 1) ? D : ~D);
    }
    return r & 0xFFFFFF;
}

// Whether ternary operation Rop reads the pattern, the source, the destination.
constexpr bool Rop3UsesPattern(uint32_t Rop) {
    const uint32_t t = (Rop >> 16) & 0xFF;
    return ((t >> 4) & 0x0F) != (t & 0x0F);
}
constexpr bool Rop3UsesSource(uint32_t Rop) {
    const uint32_t t = (Rop >> 16) & 0xFF;
    return ((t >> 2) & 0x33) != (t & 0x33);
}
constexpr bool Rop3UsesDestination(uint32_t Rop) {
    const uint32_t t = (Rop >> 16) & 0xFF;
    return ((t >> 1) & 0x55) != (t & 0x55);
}

}  // namespace plat
