// The render members of TVLBitmap: per source pixel format, the conversion of source pixels to
// TRGB and their storing (plain members) or compositing (alpha members) into the rows of a
// vl24RGB destination. Geometry comes in clipped from RenderToTVLBitmap.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "imaging/core/colorspace.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmath.h"

namespace velbrin {

namespace {

// Where a member writes and which source pixels it reads.
struct TRenderArea {
    uint8_t* const* Rows;
    const int32_t* Columns;  // source column of X1, X1 + 1, ...; nullptr: 1:1
    const int32_t* Lines;    // source row of Y1, Y1 + 1, ...; nullptr: 1:1
    int32_t SrcX, SrcY, DestX, DestY, X1, Y1, X2, Y2;

    int32_t Column(int32_t x) const { return Columns ? Columns[x - X1] : x + SrcX - DestX; }
    int32_t Line(int32_t y) const { return Lines ? Lines[y - Y1] : y + SrcY - DestY; }
};

TRGB ReadRGB(const uint8_t* p) { return TRGB{p[0], p[1], p[2]}; }

void WriteRGB(uint8_t* p, const TRGB& c) {
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
}

TRGB Grey(uint8_t v) { return TRGB{v, v, v}; }

// The grey level of a vl8g, vl16g sample stretched from BlackValue..WhiteValue onto 0..255, with
// the range ends truncated for the limit but not for the divisor. The result is limited to 0..255
// (fractional range ends can otherwise carry a value just past 255).
uint8_t StretchedGrey(double s, double BlackValue, double WhiteValue) {
    const double lo = std::trunc(BlackValue), hi = std::trunc(WhiteValue);
    const double limited = std::min(std::max(s, lo), hi);
    return VLTruncByte(std::trunc((limited - lo) / (WhiteValue - BlackValue) * 255));
}

// Plain loop: Shade(SourceRow, SourceColumn, DestPixel) gives the colour stored at DestPixel.
// With RowCopy and SolidBackground a row whose source row repeats the previous one is a copy of
// the destination row above.
template <class Shade>
void PlainLoop(TVLBitmap& Source, TVLBitmap& Dest, const TRenderArea& A, bool SolidBackground, bool RowCopy,
               Shade&& shade) {
    const size_t rowLen = static_cast<size_t>(Dest.GetRowLen());
    int32_t previous = -1;
    for (int32_t y = A.Y1; y <= A.Y2; ++y) {
        const int32_t sy = A.Line(y);
        uint8_t* d = A.Rows[y];
        if (RowCopy && SolidBackground && y > A.Y1 && sy == previous) {
            std::memcpy(d, A.Rows[y - 1], rowLen);
            continue;
        }
        previous = sy;
        const uint8_t* s = Source.GetScanLine(sy);
        for (int32_t x = A.X1; x <= A.X2; ++x) {
            uint8_t* p = d + 3 * int64_t(x);
            WriteRGB(p, shade(s, A.Column(x), p));
        }
    }
}

// Alpha loop: each channel d of the destination pixel moves toward the shaded colour v by
// floor(a * (v - d) / 256), a = min(Transparency, alpha of the source pixel).
template <class Shade>
void AlphaLoop(TVLBitmap& Source, TVLBitmap& Dest, const TRenderArea& A, int32_t Transparency, bool UseAlphaChannel,
               const uint8_t* ConstAlphaRow, bool SolidBackground, bool RowCopy, Shade&& shade) {
    const int32_t t = std::clamp(Transparency, 0, 255);
    TVLBitmap* alpha = UseAlphaChannel ? Source.GetAlphaChannel() : nullptr;
    const size_t rowLen = static_cast<size_t>(Dest.GetRowLen());
    int32_t previous = -1;
    for (int32_t y = A.Y1; y <= A.Y2; ++y) {
        const int32_t sy = A.Line(y);
        uint8_t* d = A.Rows[y];
        if (RowCopy && SolidBackground && y > A.Y1 && sy == previous) {
            std::memcpy(d, A.Rows[y - 1], rowLen);
            continue;
        }
        previous = sy;
        const uint8_t* s = Source.GetScanLine(sy);
        const uint8_t* a = alpha ? alpha->GetScanLine(sy) : ConstAlphaRow;
        for (int32_t x = A.X1; x <= A.X2; ++x) {
            const int32_t col = A.Column(x);
            const int32_t k = a ? std::min<int32_t>(t, a[col]) : t;
            uint8_t* p = d + 3 * int64_t(x);
            const TRGB v = shade(s, col, p);
            const int32_t vs[3] = {v.b, v.g, v.r};
            for (int c = 0; c < 3; ++c) {
                const int32_t dc = p[c];
                // floor(k * (v - d) / 256): the arithmetic shift rounds toward minus infinity.
                p[c] = static_cast<uint8_t>(dc + ((k * (vs[c] - dc)) >> 8));
            }
        }
    }
}

// Display contrast, channel offsets and blend operation of the 24- and 48-bit members.
class TRenderEffects {
public:
    TRenderEffects(const TVLBitmap& B, TVLRenderOperation Op)
        : FOp(Op), FActive(B.EnableChannelOffset || B.Contrast != 0 || Op != vllNormal) {
        const double c = B.Contrast;
        FFactor = c >= 0 ? 1 + c / 10 : 1 - std::sqrt(-c) / 10;
        // Beyond 2^40 every channel away from 128 saturates anyway; the limit keeps the products
        // of Channel24 inside 64 bits.
        FK = static_cast<int64_t>(std::clamp(std::trunc(FFactor * 65536), -1099511627776.0, 1099511627776.0));
        for (int i = 0; i < 3; ++i) FOffset[i] = B.EnableChannelOffset ? B.ChannelOffset[size_t(i)] : 0;
    }

    bool Active() const { return FActive; }

    // The colour to store for source colour S over destination pixel P: S with contrast and
    // offsets, blended into a copy of P by the operation.
    TRGB Shade24(const TRGB& S, const uint8_t* P) const {
        TRGB d = ReadRGB(P);
        VLBlend(TRGB{Channel24(S.b, 2), Channel24(S.g, 1), Channel24(S.r, 0)}, d, FOp);
        return d;
    }
    TRGB Shade48(const TRGB48& S, const uint8_t* P) const {
        TRGB d = ReadRGB(P);
        VLBlend(TRGB{Channel48(S.b, 2), Channel48(S.g, 1), Channel48(S.r, 0)}, d, FOp);
        return d;
    }

private:
    // clamp(((s + offset - 128) * k) div 65536 + 128), the division truncating toward zero. A
    // distance beyond 2^22 saturates for every k that is not 0, so limiting it changes nothing.
    uint8_t Channel24(int32_t s, int i) const {
        const int64_t diff = std::clamp<int64_t>(int64_t(s) + FOffset[i] - 128, -(int64_t(1) << 22), int64_t(1) << 22);
        return static_cast<uint8_t>(std::clamp<int64_t>(diff * FK / 65536 + 128, 0, 255));
    }
    // clamp(floor(trunc((s + offset - 32768) * f + 32768) / 256)), the offset on the 16-bit scale.
    uint8_t Channel48(int32_t s, int i) const {
        const double t = std::trunc((double(s) + FOffset[i] - 32768) * FFactor + 32768);
        const double v = std::floor(t / 256);
        return v >= 255 ? 255 : (v > 0 ? static_cast<uint8_t>(v) : 0);
    }

    TVLRenderOperation FOp;
    bool FActive;
    double FFactor = 1;
    int64_t FK = 65536;
    int32_t FOffset[3] = {0, 0, 0};
};

TRGB48 ReadRGB48(const uint8_t* Row, int32_t Col) {
    TRGB48 v;
    std::memcpy(&v, Row + 6 * int64_t(Col), sizeof v);
    return v;
}

TRGB High48(const TRGB48& v) {
    return TRGB{static_cast<uint8_t>(v.b >> 8), static_cast<uint8_t>(v.g >> 8), static_cast<uint8_t>(v.r >> 8)};
}

// Converters of the formats without effects: constructed once per call from the source bitmap,
// Drawable() false when nothing is to be drawn, operator() the colour of source column Col of Row.
// RowCopy tells whether a repeated source row over a solid background is a row copy.

// Most significant bit first; a set bit is white.
struct TConvert1g {
    static constexpr bool RowCopy = true;
    explicit TConvert1g(TVLBitmap&) {}
    bool Drawable() const { return true; }
    TRGB operator()(const uint8_t* Row, int32_t Col) const {
        return Grey((Row[Col >> 3] >> (7 - (Col & 7))) & 1 ? 255 : 0);
    }
};

// The 256 greys of the bytes, stretched when BlackValue and WhiteValue differ.
struct TConvert8g {
    static constexpr bool RowCopy = false;
    explicit TConvert8g(TVLBitmap& B) {
        for (int v = 0; v < 256; ++v)
            FTable[size_t(v)] =
                Grey(B.BlackValue != B.WhiteValue ? StretchedGrey(v, B.BlackValue, B.WhiteValue) : uint8_t(v));
    }
    bool Drawable() const { return true; }
    TRGB operator()(const uint8_t* Row, int32_t Col) const { return FTable[Row[Col]]; }
    std::array<TRGB, 256> FTable;
};

// The palette (black past its end); nothing is drawn without one.
struct TConvert8p {
    static constexpr bool RowCopy = false;
    explicit TConvert8p(TVLBitmap& B) : FDrawable(B.Palette() != nullptr && B.GetPaletteLen() > 0) {
        const int32_t n = std::min(B.GetPaletteLen(), 256);
        for (int32_t i = 0; i < n; ++i) FTable[size_t(i)] = B.Palette()[i];
    }
    bool Drawable() const { return FDrawable; }
    TRGB operator()(const uint8_t* Row, int32_t Col) const { return FTable[Row[Col]]; }
    std::array<TRGB, 256> FTable{};
    bool FDrawable;
};

// The stretched grey, or without a range the high byte.
struct TConvert16g {
    static constexpr bool RowCopy = false;
    explicit TConvert16g(TVLBitmap& B) : FBlack(B.BlackValue), FWhite(B.WhiteValue) {}
    bool Drawable() const { return true; }
    TRGB operator()(const uint8_t* Row, int32_t Col) const {
        uint16_t v;
        std::memcpy(&v, Row + 2 * int64_t(Col), sizeof v);
        return Grey(FBlack != FWhite ? StretchedGrey(v, FBlack, FWhite) : uint8_t(v >> 8));
    }
    double FBlack, FWhite;
};

// With a range, the value limited to it and stretched onto 0..255; without, trunc(s * 255). Both
// are limited to 0..255, so values above 1 show white rather than a wrapped dark grey.
struct TConvert32f {
    static constexpr bool RowCopy = false;
    explicit TConvert32f(TVLBitmap& B) : FBlack(B.BlackValue), FWhite(B.WhiteValue) {}
    bool Drawable() const { return true; }
    TRGB operator()(const uint8_t* Row, int32_t Col) const {
        float f;
        std::memcpy(&f, Row + 4 * int64_t(Col), sizeof f);
        const double s = f;
        if (FBlack == FWhite) return Grey(VLTruncByte(std::trunc(s * 255)));
        const double limited = std::min(std::max(s, FBlack), FWhite);
        return Grey(VLTruncByte(std::trunc((limited - FBlack) / (FWhite - FBlack) * 255)));
    }
    double FBlack, FWhite;
};

struct TConvertCMYK {
    static constexpr bool RowCopy = false;
    explicit TConvertCMYK(TVLBitmap&) {}
    bool Drawable() const { return true; }
    TRGB operator()(const uint8_t* Row, int32_t Col) const {
        const uint8_t* p = Row + 4 * int64_t(Col);
        return VLCMYK2RGB(TCMYK{p[0], p[1], p[2], p[3]});
    }
};

struct TConvertCIELab {
    static constexpr bool RowCopy = false;
    explicit TConvertCIELab(TVLBitmap&) {}
    bool Drawable() const { return true; }
    TRGB operator()(const uint8_t* Row, int32_t Col) const {
        const uint8_t* p = Row + 3 * int64_t(Col);
        return VLCIELAB2RGB(TCIELab{p[0], static_cast<int8_t>(p[1]), static_cast<int8_t>(p[2])});
    }
};

template <class Convert>
void PlainMember(TVLBitmap& Source, TVLBitmap& Dest, const TRenderArea& A, bool SolidBackground) {
    const Convert convert(Source);
    if (!convert.Drawable()) return;
    PlainLoop(Source, Dest, A, SolidBackground, Convert::RowCopy,
              [&convert](const uint8_t* s, int32_t c, const uint8_t*) { return convert(s, c); });
}

template <class Convert>
void AlphaMember(TVLBitmap& Source, TVLBitmap& Dest, const TRenderArea& A, int32_t Transparency, bool UseAlphaChannel,
                 const uint8_t* ConstAlphaRow, bool SolidBackground) {
    const Convert convert(Source);
    if (!convert.Drawable()) return;
    AlphaLoop(Source, Dest, A, Transparency, UseAlphaChannel, ConstAlphaRow, SolidBackground, Convert::RowCopy,
              [&convert](const uint8_t* s, int32_t c, const uint8_t*) { return convert(s, c); });
}

}  // namespace

// ---------------------------------------------------------------- vl24RGB

void TVLBitmap::Render_vl24RGB(uint8_t* const* Rows, TVLBitmap& Dest, const int32_t* ColumnTable,
                               const int32_t* LineTable, int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY,
                               int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t RatioX, int32_t RatioY,
                               bool SolidBackground, TVLRenderOperation RenderOperation) {
    const TRenderEffects fx(*this, RenderOperation);
    if (!fx.Active() && RatioX == 16384 && RatioY == 16384) {
        // 1:1: each row run is one block.
        const size_t run = 3 * size_t(X2 - X1 + 1);
        for (int32_t y = Y1; y <= Y2; ++y) {
            const uint8_t* s = GetScanLine(y + SrcY - DestY) + 3 * int64_t(X1 + SrcX - DestX);
            std::memmove(Rows[y] + 3 * int64_t(X1), s, run);
        }
        return;
    }
    const TRenderArea a{Rows, ColumnTable, LineTable, SrcX, SrcY, DestX, DestY, X1, Y1, X2, Y2};
    if (!fx.Active())
        PlainLoop(*this, Dest, a, SolidBackground, true,
                  [](const uint8_t* s, int32_t c, const uint8_t*) { return ReadRGB(s + 3 * int64_t(c)); });
    else
        PlainLoop(*this, Dest, a, SolidBackground, true, [&fx](const uint8_t* s, int32_t c, const uint8_t* p) {
            return fx.Shade24(ReadRGB(s + 3 * int64_t(c)), p);
        });
}

void TVLBitmap::Render_vl24RGB_alpha(uint8_t* const* Rows, TVLBitmap& Dest, int32_t Transparency, bool UseAlphaChannel,
                                     const uint8_t* ConstAlphaRow, const int32_t* ColumnTable, const int32_t* LineTable,
                                     int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY, int32_t X1, int32_t Y1,
                                     int32_t X2, int32_t Y2, int32_t, int32_t, bool SolidBackground,
                                     TVLRenderOperation RenderOperation) {
    const TRenderEffects fx(*this, RenderOperation);
    const TRenderArea a{Rows, ColumnTable, LineTable, SrcX, SrcY, DestX, DestY, X1, Y1, X2, Y2};
    if (!fx.Active())
        AlphaLoop(*this, Dest, a, Transparency, UseAlphaChannel, ConstAlphaRow, SolidBackground, true,
                  [](const uint8_t* s, int32_t c, const uint8_t*) { return ReadRGB(s + 3 * int64_t(c)); });
    else
        AlphaLoop(*this, Dest, a, Transparency, UseAlphaChannel, ConstAlphaRow, SolidBackground, true,
                  [&fx](const uint8_t* s, int32_t c, const uint8_t* p) {
                      return fx.Shade24(ReadRGB(s + 3 * int64_t(c)), p);
                  });
}

// ---------------------------------------------------------------- vl48RGB

void TVLBitmap::Render_vl48RGB(uint8_t* const* Rows, TVLBitmap& Dest, const int32_t* ColumnTable,
                               const int32_t* LineTable, int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY,
                               int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t, int32_t, bool SolidBackground,
                               TVLRenderOperation RenderOperation) {
    const TRenderEffects fx(*this, RenderOperation);
    const TRenderArea a{Rows, ColumnTable, LineTable, SrcX, SrcY, DestX, DestY, X1, Y1, X2, Y2};
    if (!fx.Active())
        PlainLoop(*this, Dest, a, SolidBackground, false,
                  [](const uint8_t* s, int32_t c, const uint8_t*) { return High48(ReadRGB48(s, c)); });
    else
        PlainLoop(*this, Dest, a, SolidBackground, false,
                  [&fx](const uint8_t* s, int32_t c, const uint8_t* p) { return fx.Shade48(ReadRGB48(s, c), p); });
}

void TVLBitmap::Render_vl48RGB_alpha(uint8_t* const* Rows, TVLBitmap& Dest, int32_t Transparency, bool UseAlphaChannel,
                                     const uint8_t* ConstAlphaRow, const int32_t* ColumnTable, const int32_t* LineTable,
                                     int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY, int32_t X1, int32_t Y1,
                                     int32_t X2, int32_t Y2, int32_t, int32_t, bool SolidBackground,
                                     TVLRenderOperation RenderOperation) {
    const TRenderEffects fx(*this, RenderOperation);
    const TRenderArea a{Rows, ColumnTable, LineTable, SrcX, SrcY, DestX, DestY, X1, Y1, X2, Y2};
    if (!fx.Active())
        AlphaLoop(*this, Dest, a, Transparency, UseAlphaChannel, ConstAlphaRow, SolidBackground, false,
                  [](const uint8_t* s, int32_t c, const uint8_t*) { return High48(ReadRGB48(s, c)); });
    else
        AlphaLoop(*this, Dest, a, Transparency, UseAlphaChannel, ConstAlphaRow, SolidBackground, false,
                  [&fx](const uint8_t* s, int32_t c, const uint8_t* p) { return fx.Shade48(ReadRGB48(s, c), p); });
}

// ---------------------------------------------------------------- the formats without effects

// The plain and alpha member of a format without effects, converted by Convert.
#define VL_RENDER_FORMAT(Name, Convert)                                                                               \
    void TVLBitmap::Render_##Name(uint8_t* const* Rows, TVLBitmap& Dest, const int32_t* ColumnTable,                  \
                                  const int32_t* LineTable, int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY, \
                                  int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t, int32_t,                   \
                                  bool SolidBackground) {                                                             \
        PlainMember<Convert>(*this, Dest, {Rows, ColumnTable, LineTable, SrcX, SrcY, DestX, DestY, X1, Y1, X2, Y2},   \
                             SolidBackground);                                                                        \
    }                                                                                                                 \
    void TVLBitmap::Render_##Name##_alpha(uint8_t* const* Rows, TVLBitmap& Dest, int32_t Transparency,                \
                                          bool UseAlphaChannel, const uint8_t* ConstAlphaRow,                         \
                                          const int32_t* ColumnTable, const int32_t* LineTable, int32_t SrcX,         \
                                          int32_t SrcY, int32_t DestX, int32_t DestY, int32_t X1, int32_t Y1,         \
                                          int32_t X2, int32_t Y2, int32_t, int32_t, bool SolidBackground) {           \
        AlphaMember<Convert>(*this, Dest, {Rows, ColumnTable, LineTable, SrcX, SrcY, DestX, DestY, X1, Y1, X2, Y2},   \
                             Transparency, UseAlphaChannel, ConstAlphaRow, SolidBackground);                          \
    }

VL_RENDER_FORMAT(vl1g, TConvert1g)
VL_RENDER_FORMAT(vl8g, TConvert8g)
VL_RENDER_FORMAT(vl8p, TConvert8p)
VL_RENDER_FORMAT(vl16g, TConvert16g)
VL_RENDER_FORMAT(vl32f, TConvert32f)
VL_RENDER_FORMAT(vlCMYK, TConvertCMYK)
VL_RENDER_FORMAT(vlCIELab, TConvertCIELab)

#undef VL_RENDER_FORMAT

// ---------------------------------------------------------------- channel offsets

void TVLBitmap::SetChannelOffset(int32_t Index, int32_t Value) {
    if (Index >= 0 && Index <= 3) ChannelOffset[size_t(Index)] = Value;
    EnableChannelOffset = std::any_of(ChannelOffset.begin(), ChannelOffset.end(), [](int32_t v) { return v != 0; });
}

int32_t TVLBitmap::GetChannelOffset(int32_t Index) const {
    return Index >= 0 && Index <= 3 ? ChannelOffset[size_t(Index)] : 0;
}

}  // namespace velbrin
