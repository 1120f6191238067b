// Drawing tools of a canvas: the pen (lines and outlines), the brush (fills) and the font (text),
// with the mixing modes that combine what is drawn with what is already there.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/colors.h"
#include "platform/gdi/font.h"

namespace plat {

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };

// How a pen or brush colour P combines with the pixel D underneath (bitwise on the RGB value):
// pmBlack 0, pmWhite all ones, pmNop D, pmNot ~D, pmCopy P, pmNotCopy ~P, pmMergePenNot P|~D,
// pmMaskPenNot P&~D, pmMergeNotPen ~P|D, pmMaskNotPen ~P&D, pmMerge P|D, pmNotMerge ~(P|D),
// pmMask P&D, pmNotMask ~(P&D), pmXor P^D, pmNotXor ~(P^D).
enum TPenMode : uint8_t {
    pmBlack,
    pmWhite,
    pmNop,
    pmNot,
    pmCopy,
    pmNotCopy,
    pmMergePenNot,
    pmMaskPenNot,
    pmMergeNotPen,
    pmMaskNotPen,
    pmMerge,
    pmNotMerge,
    pmMask,
    pmNotMask,
    pmXor,
    pmNotXor
};

// Hatched styles draw their lines in the brush colour and leave the gaps as they are.
enum TBrushStyle : uint8_t {
    bsSolid,
    bsClear,
    bsHorizontal,
    bsVertical,
    bsFDiagonal,
    bsBDiagonal,
    bsCross,
    bsDiagCross
};

struct TPen {
    TColor Color = clBlack;
    int32_t Width = 1;  // pixels; 0 counts as 1
    TPenStyle Style = psSolid;
    TPenMode Mode = pmCopy;  // also used by the brush of the shapes the pen outlines
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

struct TFont {
    std::string Name = "Sans";
    // Negative: the character height in pixels; positive: the cell height (characters and
    // internal leading).
    int32_t Height = -11;
    TFontStyles Style;
    TColor Color = clWindowText;
    uint8_t Charset = 1;      // kept for callers; text is always Unicode (UTF-8)
    int32_t Orientation = 0;  // the base line's angle, tenths of a degree counter-clockwise
    int32_t PixelsPerInch = 96;

    // The size in points at PixelsPerInch, from the height (rounded).
    int32_t Size() const {
        const int32_t h = Height < 0 ? -Height : Height;
        return (h * 72 + PixelsPerInch / 2) / PixelsPerInch;
    }
    void SetSize(int32_t Points) { Height = -((Points * PixelsPerInch + 36) / 72); }
};

struct TSize {
    int32_t cx = 0;
    int32_t cy = 0;
    bool operator==(const TSize&) const = default;
};

// Raster operations of Draw, StretchDraw and CopyRect (S the source, D the destination pixel).
constexpr uint32_t SRCPAINT = 0x00EE0086;     // S | D
constexpr uint32_t SRCAND = 0x008800C6;       // S & D
constexpr uint32_t SRCERASE = 0x00440328;     // S & ~D
constexpr uint32_t NOTSRCCOPY = 0x00330008;   // ~S
constexpr uint32_t NOTSRCERASE = 0x001100A6;  // ~(S | D)
constexpr uint32_t MERGEPAINT = 0x00BB0226;   // ~S | D
constexpr uint32_t DSTINVERT = 0x00550009;    // ~D
constexpr uint32_t BLACKNESS = 0x00000042;
constexpr uint32_t WHITENESS = 0x00FF0062;

}  // namespace plat
