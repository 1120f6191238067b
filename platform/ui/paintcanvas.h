// The canvas of the GUI layer: the whole drawing set (pens, brushes, fonts, lines, shapes, text,
// bitmaps, DIBs, clipping, pixels) on a surface of pixels: a platform bitmap, a control's window
// pixels or a printer page. Every surface behaves the same: the canvas composes each operation
// on 32-bit pixels with the current mixing mode, then hands the pixels back to the surface.
//
// Edge rules: a line leaves out its last point; a rectangle, a frame, a fill and an ellipse
// cover Left..Right-1 and Top..Bottom-1 (right and bottom exclusive).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/graphics.h"
#include "platform/rtl/types.h"

namespace plat {

class TPaintSurface;

// The measures of a font, in pixels: the cell height (ascent and descent), the part of the cell
// above the baseline and below it, and the internal leading (the cell height less the character
// height: room for accents inside the cell).
struct TTextMetric {
    int32_t tmHeight = 0;
    int32_t tmAscent = 0;
    int32_t tmDescent = 0;
    int32_t tmInternalLeading = 0;
};

class TPaintCanvas : public TCanvas {
public:
    // Surfaces are made by the GUI layer (platform bitmaps, controls, printers).
    explicit TPaintCanvas(std::unique_ptr<TPaintSurface> Surface);
    ~TPaintCanvas() override;

    TPen Pen;
    TBrush Brush;
    TFont Font;
    uint32_t CopyMode = SRCCOPY;  // raster operation of Draw and StretchDraw

    // Size of the surface in pixels (0 x 0 when there is none, for example a graphic control
    // without a parent).
    TSize SurfaceSize() const;
    // The resolution of the device in pixels per inch (the screen's 96 unless a printer page sets
    // its own); GetDeviceCaps answers it with the surface's size as the drawable area.
    int32_t DeviceDpiX = 96;
    int32_t DeviceDpiY = 96;
    int32_t GetDeviceCaps(int32_t Index) override;

    TColor Pixels(int32_t X, int32_t Y) override;
    void SetPixels(int32_t X, int32_t Y, TColor Color) override;

    TPoint PenPos() const { return FPenPos; }
    void MoveTo(int32_t X, int32_t Y) { FPenPos = {X, Y}; }
    // A line from PenPos to (X, Y) without (X, Y) itself; PenPos becomes (X, Y).
    void LineTo(int32_t X, int32_t Y);
    // Lines through the points; the last point is not drawn.
    void Polyline(const std::vector<TPoint>& Points);
    // A closed polygon filled with the brush (alternate filling) and outlined with the pen.
    void Polygon(const std::vector<TPoint>& Points);
    // Filled with the brush and outlined with the pen, both in the pen's mode.
    void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
    void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
    void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
    // The outline of the ellipse in (X1, Y1)-(X2, Y2) from where the ray from its centre through
    // (X3, Y3) meets it, counter-clockwise on the screen, to the ray through (X4, Y4); the whole
    // outline when the two rays coincide.
    void Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
    // The brush over R (copying, whatever the pen's mode).
    void FillRect(const TRect& R);
    // A one-pixel frame in the brush colour along the inside of R.
    void FrameRect(const TRect& R);

    // Text with its cell's top-left corner at (X, Y), on the brush colour unless the brush is
    // bsClear; PenPos moves to the end of the text. With a font orientation the cell is turned
    // about (X, Y), and PenPos stays at (X, Y).
    void TextOut(int32_t X, int32_t Y, const std::string& Text);
    // Text at (X, Y) clipped to R; R is filled with the brush first unless the brush is bsClear.
    void TextRect(const TRect& R, int32_t X, int32_t Y, const std::string& Text);
    TSize TextExtent(const std::string& Text);
    int32_t TextWidth(const std::string& Text) { return TextExtent(Text).cx; }
    int32_t TextHeight(const std::string& Text) { return TextExtent(Text).cy; }
    // The measures of Font.
    TTextMetric GetTextMetrics();

    // The bitmap at (X, Y), or stretched over R (nearest pixel), combined by CopyMode.
    void Draw(int32_t X, int32_t Y, const TBitmap& Bitmap);
    void StretchDraw(const TRect& R, const TBitmap& Bitmap);

    // Reads 1, 4, 8, 24 and 32-bit BI_RGB DIBs with SRCCOPY and SRCINVERT; in
    // COLORONCOLOR mode pixel for pixel as the memory canvas (TBitmapCanvas), in HALFTONE mode
    // smoothed when the picture is reduced.
    int32_t StretchDIBits(int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, int32_t XSrc,
                          int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Bits,
                          const TBitmapInfo& BitsInfo, uint32_t Usage, uint32_t Rop) override;

    // Clipping: the drawable area is the surface cut to the clip rectangles (all of it when there
    // are none). ClipRect answers their bounding box in canvas coordinates.
    TRect ClipRect() const;
    void IntersectClipRect(const TRect& R);
    void SetClipRegion(const std::vector<TRect>& Rects);  // empty: no clipping
    void ResetClip();

    // Canvas coordinates (0, 0) lie at Origin of the surface; the layer draws a graphic control
    // on its parent's pixels this way.
    TPoint Origin() const { return FOrigin; }
    void SetOrigin(TPoint Value) { FOrigin = Value; }

    TPaintSurface& Surface() { return *FSurface; }

private:
    struct TTarget;
    void Stroke(const std::vector<TPoint>& Points, bool Closed);
    void FillMask(const std::vector<TPoint>& Polygon, bool Ellipse, const TRect& Box);
    void TurnedTextOut(int32_t X, int32_t Y, const std::string& Text);

    std::unique_ptr<TPaintSurface> FSurface;
    TPoint FPenPos;
    TPoint FOrigin;
    std::vector<TRect> FClip;  // surface coordinates; empty = no clipping
    bool FClipEmpty = false;   // an intersection left nothing drawable
};

// Makes TBitmap::Canvas() answer painter canvases (called by the application object).
void InstallPaintCanvasForBitmaps();
// Lets the metafile player draw text with the toolkit's fonts (called by the application object).
void InstallMetafileTextPainter();

}  // namespace plat
