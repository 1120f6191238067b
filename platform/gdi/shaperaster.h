// Filled shapes, lines and pictures drawn straight into the pixels of a 24- or 32-bit platform
// bitmap, without a GUI toolkit: polygons filled by scan lines (pixel centres inside the outline
// are painted, by the even-odd or the non-zero winding rule), one-pixel lines that leave out their
// last point (solid or styled), and DIBs stretched by the nearest pixel. Everything is cut to a
// clip rectangle and, when one is set, to a clip region.
//
// Shapes and lines are combined with the pixels under them by the mix mode (the 16 binary raster
// operations of a pen), pictures and pattern fills by a ternary raster operation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/rasterop.h"
#include "platform/gdi/region.h"
#include "platform/rtl/types.h"

namespace plat {

struct TPointF {
    double X = 0;
    double Y = 0;
};
using TPolygonF = std::vector<TPointF>;

// A rectangle of device space in fractional pixels (Left > Right: nothing yet).
struct TRectF {
    double Left = 1, Top = 1, Right = 0, Bottom = 0;
    bool Empty() const { return !(Left < Right) || !(Top < Bottom); }
    void Include(double X, double Y) {
        if (Left > Right) {
            Left = Right = X, Top = Bottom = Y;
            return;
        }
        Left = std::min(Left, X), Right = std::max(Right, X), Top = std::min(Top, Y), Bottom = std::max(Bottom, Y);
    }
};

// The colour of a painted pixel: Paint answers false to leave the pixel as it is (the gaps of a
// hatch), else sets the colour (0x00BBGGRR) that goes there.
using TPixelPaint = std::function<bool(int32_t X, int32_t Y, uint32_t& Color)>;

// The on and off lengths (in pixels along the line's longer axis) of a styled one-pixel line, and
// where along them the next pixel falls; the position runs on from one line to the next.
struct TLineStyle {
    std::vector<int32_t> Dashes;  // on, off, on, off...; empty: solid
    int64_t Position = 0;
    bool FillGaps = false;  // gaps are painted in GapColor (an opaque background)
    uint32_t GapColor = 0xFFFFFF;
    bool On() const;
};

class TShapeRaster {
public:
    // The bitmap is not owned and must outlive the raster. Another format than 24 or 32 bits
    // draws nothing.
    explicit TShapeRaster(TBitmap& Bitmap);
    // A raster that paints nothing: every drawing call only widens Measured() by what it would
    // paint without clipping.
    TShapeRaster();

    // Clipping: the drawable area is the bitmap cut to Clip (device pixels, right and bottom
    // exclusive) and to the clip region when one is set. The region is not owned.
    void SetClip(const TRect& Clip);
    void ResetClip();
    TRect Clip() const { return FClip; }
    void SetClipRegion(const TRegion* Region) { FRegion = Region; }
    const TRegion* ClipRegion() const { return FRegion; }
    // The whole bitmap.
    TRect Surface() const;

    // The mix mode of shapes and lines: one of the 16 binary raster operations (1 black ... 16
    // white; 13 copies the colour). Other values are taken as 13.
    void SetMix(int32_t Rop2) { FMix = (Rop2 >= 1 && Rop2 <= 16) ? Rop2 : 13; }
    int32_t Mix() const { return FMix; }

    // Fills the area of the polygons (each closed implicitly) with Color.
    void FillPolygons(const std::vector<TPolygonF>& Polygons, bool Winding, uint32_t Color);
    void FillPolygons(const std::vector<TPolygonF>& Polygons, bool Winding, const TPixelPaint& Paint);
    // The pixels of the polygons' area inside Bounds: for each row Y the columns X0..X1-1 whose
    // centres lie inside, as disjoint spans from left to right.
    static void ScanPolygons(const std::vector<TPolygonF>& Polygons, bool Winding, const TRect& Bounds,
                             const std::function<void(int64_t Y, int64_t X0, int64_t X1)>& Span);
    // A one-pixel line from (X0, Y0) to (X1, Y1) without its last point, styled when Style is
    // given (its position moves on by the pixels stepped).
    void Line(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, uint32_t Color, TLineStyle* Style = nullptr);
    void SetPixel(int32_t X, int32_t Y, uint32_t Color);
    uint32_t Pixel(int32_t X, int32_t Y) const;  // 0x00BBGGRR; 0 outside

    // The source rectangle of a DIB (Bits holding at least BitsSize bytes) stretched over the
    // destination rectangle and combined with the destination and the pattern by the ternary
    // raster operation Rop (a raster-operation code; Pattern null: a black pattern); answers false
    // (nothing drawn) when the DIB cannot be read or its bits are shorter than its header says.
    bool StretchDIB(int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, int32_t XSrc, int32_t YSrc,
                    int32_t SrcWidth, int32_t SrcHeight, const TBitmapInfo& Info, const uint8_t* Bits,
                    uint64_t BitsSize, uint32_t Rop = SRCCOPY_ROP3, const TPixelPaint* Pattern = nullptr);
    // The rectangle combined with the pattern by Rop (its source taken as black).
    void PatternRect(const TRect& R, uint32_t Rop, const TPixelPaint* Pattern);

    // How one pixel of a mapped picture lands on surface pixel (X, Y): (U, V) is where it lies in
    // the source rectangle
    // (column and row from its top left), Src its colour (0x00BBGGRR) and Alpha its alpha (the
    // fourth byte of a 32-bit DIB, else 255); Dst holds the surface's colour and takes the new
    // one. False leaves the pixel as it was.
    using TDibCombine =
        std::function<bool(int32_t X, int32_t Y, int64_t U, int64_t V, uint32_t Src, uint8_t Alpha, uint32_t& Dst)>;
    // A picture mapped onto the surface by an affine map: every drawable pixel of Bounds whose
    // centre (x, y), taken back by Inverse (u = I[0] x + I[2] y + I[4], v = I[1] x + I[3] y + I[5]),
    // falls inside the source rectangle (0 <= u < SrcWidth, 0 <= v < SrcHeight, v from its top)
    // gets that source pixel through Combine. The rectangle lies at (XSrc, YSrc) in the DIB, whose
    // coordinates count from the first row in memory as StretchDIB's do. False (nothing drawn) when
    // the DIB cannot be read or its bits are shorter than its header says.
    bool MapDIB(const TRect& Bounds, const double (&Inverse)[6], int32_t XSrc, int32_t YSrc, int32_t SrcWidth,
                int32_t SrcHeight, const TBitmapInfo& Info, const uint8_t* Bits, uint64_t BitsSize,
                const TDibCombine& Combine);

    bool Measuring() const { return FMeasuring; }
    // Widens what a measuring raster was asked to paint (a painting raster ignores it).
    void Measure(double Left, double Top, double Right, double Bottom) {
        if (FMeasuring) FMeasured.Include(Left, Top), FMeasured.Include(Right, Bottom);
    }

    // What a measuring raster was asked to paint.
    const TRectF& Measured() const { return FMeasured; }

private:
    bool Inside(int64_t X, int64_t Y) const {
        return X >= FClip.Left && X < FClip.Right && Y >= FClip.Top && Y < FClip.Bottom &&
               (!FRegion || FRegion->Contains(int32_t(X), int32_t(Y)));
    }
    uint8_t* Address(int32_t X, int32_t Y) const;
    // Paints the pixels X0..X1-1 of row Y that the clip region holds (the clip rectangle already cut).
    template <typename TPut>
    void Span(int64_t Y, int64_t X0, int64_t X1, TPut&& Put);
    void Put(int32_t X, int32_t Y, uint32_t Color);  // through the mix mode, inside the clip

    TBitmap* FBitmap = nullptr;
    int32_t FPixelBytes = 0;
    TRect FClip;
    const TRegion* FRegion = nullptr;
    int32_t FMix = 13;
    bool FMeasuring = false;
    TRectF FMeasured;
};

}  // namespace plat
