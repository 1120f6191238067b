/*
 * Paints what surrounds an image in layers: first the fill of the chosen style, then the edge or
 * shadow if an image is shown, and last the wallpaper. VLDrawBackground chooses the helpers and
 * gives them their rectangles. Pixels are reached either through the canvas or straight through
 * the rows of a 24-bit bitmap, and both must be the same surface, because the smooth shadows that
 * darken multiply what the fill has just left there. The canvas helpers change Brush and Pen
 * without restoring them, so code that draws afterwards has to set its own.
 */
#include "imaging/view/vlbackground.h"

#include <algorithm>
#include <cmath>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlgaussblur.h"
#include "imaging/view/vlviewglobals.h"
#include "platform/gdi/colors.h"

namespace velbrin {

namespace {

// Opens the direct row route: where this has passed, three bytes per pixel are assumed.
bool Is24(const plat::TBitmap* B) { return B && B->PixelFormat() == plat::pf24bit && !B->Empty(); }

// Pixels of a 24-bit bitmap when given and inside it, else of the canvas (points outside both are
// left alone).
class TPixelAccess {
public:
    // A bitmap of another format counts as absent, and its pixels are then reached through the
    // canvas.
    TPixelAccess(plat::TPaintCanvas& Canvas, plat::TBitmap* Bitmap)
        : FCanvas(Canvas), FBitmap(Is24(Bitmap) ? Bitmap : nullptr) {}

    // Multiplies the three colour bytes of (X, Y) by F, truncating.
    void Darken(int32_t X, int32_t Y, double F) {
        // F has to stay within 0..1, as a product above 255 does not fit the byte. ShadowFactor
        // peaks at about 0.905, which turns 200 into 180.
        if (uint8_t* p = Row(X, Y)) {
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(p[k] * F);
            return;
        }
        const plat::TSize s = FCanvas.SurfaceSize();
        if (X < 0 || Y < 0 || X >= s.cx || Y >= s.cy) return;
        const plat::TColor c = FCanvas.Pixels(X, Y);
        if (c == plat::CLR_INVALID) return;
        FCanvas.SetPixels(
            X, Y,
            plat::RGB(static_cast<uint8_t>(plat::GetRValue(c) * F), static_cast<uint8_t>(plat::GetGValue(c) * F),
                      static_cast<uint8_t>(plat::GetBValue(c) * F)));
    }
    void Grey(int32_t X, int32_t Y, uint8_t V) {
        if (uint8_t* p = Row(X, Y)) {
            p[0] = p[1] = p[2] = V;
            return;
        }
        FCanvas.SetPixels(X, Y, plat::RGB(V, V, V));
    }

private:
    // A null answer sends the caller to the canvas, both without a usable bitmap and for a point
    // outside it.
    uint8_t* Row(int32_t X, int32_t Y) {
        if (!FBitmap || X < 0 || Y < 0 || X >= FBitmap->Width() || Y >= FBitmap->Height()) return nullptr;
        return FBitmap->ScanLine(Y) + 3 * static_cast<size_t>(X);
    }
    plat::TPaintCanvas& FCanvas;
    plat::TBitmap* FBitmap;
};

// Only the style goes back to solid; the colour stays in the brush for whatever fills next.
void FillArea(plat::TPaintCanvas& Canvas, plat::TColor Color, plat::TBrushStyle Style, const plat::TRect& R) {
    Canvas.Brush.Color = Color;
    Canvas.Brush.Style = Style;
    Canvas.FillRect(R);
    Canvas.Brush.Style = plat::bsSolid;
}

// A solid fill written straight into the rows of a 24-bit bitmap, cut to it.
void FillRows(plat::TBitmap& Bitmap, plat::TColor Color, const plat::TRect& R) {
    const uint32_t c = plat::ColorToRGB(Color);
    const int32_t x0 = std::max(R.Left, 0), x1 = std::min(R.Right, Bitmap.Width());
    const int32_t y0 = std::max(R.Top, 0), y1 = std::min(R.Bottom, Bitmap.Height());
    // A negative width would become a huge count in the copy below. An empty height needs no test,
    // as the row loop then does not run.
    if (x0 >= x1) return;
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* p = Bitmap.ScanLine(y) + 3 * static_cast<size_t>(x0);
        // Only the first row is computed; the others are copies of it.
        if (y > y0) {
            std::copy_n(Bitmap.ScanLine(y0) + 3 * static_cast<size_t>(x0), 3 * static_cast<size_t>(x1 - x0), p);
            continue;
        }
        for (int32_t x = x0; x < x1; ++x, p += 3) {
            p[0] = plat::GetBValue(c);
            p[1] = plat::GetGValue(c);
            p[2] = plat::GetRValue(c);
        }
    }
}

// The sunken edge: two lines on every side, dark outside and darker inside on the top and left,
// light on the bottom and right. R is the outer rectangle (right and bottom exclusive).
void SunkenEdge(plat::TPaintCanvas& Canvas, const plat::TRect& R) {
    auto frame = [&](const plat::TRect& Q, plat::TColor TopLeft, plat::TColor BottomRight) {
        if (Q.Right - Q.Left < 2 || Q.Bottom - Q.Top < 2) return;
        Canvas.Pen.Style = plat::psSolid;
        Canvas.Pen.Mode = plat::pmCopy;
        Canvas.Pen.Width = 1;
        Canvas.Pen.Color = TopLeft;
        Canvas.MoveTo(Q.Left, Q.Bottom - 1);
        Canvas.LineTo(Q.Left, Q.Top);
        Canvas.LineTo(Q.Right - 1, Q.Top);
        Canvas.Pen.Color = BottomRight;
        Canvas.MoveTo(Q.Right - 1, Q.Top);
        Canvas.LineTo(Q.Right - 1, Q.Bottom - 1);
        // LineTo leaves out its end point, so the line aims one pixel past the left edge to
        // include the bottom-left corner: with Left 0 and Right 10 it covers x = 9 down to 0.
        Canvas.LineTo(Q.Left - 1, Q.Bottom - 1);
    };
    frame(R, plat::clBtnShadow, plat::clBtnHighlight);
    frame(plat::TRect{R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1}, plat::SysColor(plat::COLOR_3DDKSHADOW),
          plat::SysColor(plat::COLOR_3DLIGHT));
}

void Chessboard(plat::TPaintCanvas& Canvas, plat::TBitmap* Bitmap, plat::TColor Color, int32_t X, int32_t Y,
                int32_t Width, int32_t Height, int32_t Size, plat::TBrushStyle Brush) {
    // A size of zero would divide by zero in the row path and keep the canvas loops from
    // advancing.
    Size = std::max(Size, 1);
    const uint32_t c1 = plat::ColorToRGB(Color), c2 = plat::ColorToRGB(VLInvertedColor(Color));
    if (Bitmap && Brush == plat::bsSolid && Is24(Bitmap)) {
        // Straight into the rows, the top-left square in Color.
        const int32_t x0 = std::max(X, 0), x1 = std::min(X + Width, Bitmap->Width());
        const int32_t y0 = std::max(Y, 0), y1 = std::min(Y + Height, Bitmap->Height());
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* row = Bitmap->ScanLine(y);
            // Squares are counted from X and Y, not from the clipped start, so the pattern keeps
            // its place when the area begins outside the bitmap: with X = -5 and Size 8 the second
            // square starts at x = 3.
            const bool bandOdd = ((y - Y) / Size) % 2 != 0;
            for (int32_t x = x0; x < x1; ++x) {
                const bool odd = (((x - X) / Size) % 2 != 0) != bandOdd;
                const uint32_t c = odd ? c2 : c1;
                uint8_t* p = row + 3 * static_cast<size_t>(x);
                p[0] = plat::GetBValue(c);
                p[1] = plat::GetGValue(c);
                p[2] = plat::GetRValue(c);
            }
        }
        return;
    }
    // Square by square through the canvas, the top-left square in the inverted colour.
    for (int32_t y = Y, band = 0; y < Y + Height; y += Size, ++band)
        for (int32_t x = X, col = 0; x < X + Width; x += Size, ++col) {
            const bool inverted = (band + col) % 2 == 0;
            FillArea(Canvas, inverted ? c2 : c1, Brush,
                     plat::TRect{x, y, std::min(x + Size, X + Width), std::min(y + Size, Y + Height)});
        }
}

void WallPaperDraw(plat::TPaintCanvas& Canvas, const plat::TBitmap& Paper, TVLWallPaperStyle Style, int32_t Width,
                   int32_t Height) {
    switch (Style) {
        case vlwoNormal: Canvas.Draw(0, 0, Paper); break;
        case vlwoStretch: Canvas.StretchDraw(plat::TRect{0, 0, Width, Height}, Paper); break;
        case vlwoTile:
            // The steps are the paper's own size, so an empty paper would loop for ever;
            // VLDrawBackground rules that out before calling.
            for (int32_t y = 0; y < Height; y += Paper.Height())
                for (int32_t x = 0; x < Width; x += Paper.Width()) Canvas.Draw(x, y, Paper);
            break;
    }
}

// A bell curve in which the larger distance is the darker pixel: D = 3 gives 0.202, D = 0 gives
// 0.905. Callers therefore measure from the outer, light side of the shadow.
double ShadowFactor(double D) { return std::exp(-0.1 - D * D / 6); }

// Clamped before the cast, since converting a double outside the byte's range is undefined.
uint8_t Ramp(double V) { return static_cast<uint8_t>(std::clamp(std::trunc(V), 0.0, 255.0)); }

}  // namespace

// The mask clears the top byte, which the inversion sets: 0x0000FF becomes 0xFFFF00.
plat::TColor VLInvertedColor(plat::TColor Color) { return (~plat::ColorToRGB(Color)) & 0xFFFFFF; }

bool VLDrawGradient(const plat::TRect& Rect, plat::TPaintCanvas& Canvas, plat::TColor Color1, plat::TColor Color2,
                    bool Vertical) {
    const uint32_t a = plat::ColorToRGB(Color1), b = plat::ColorToRGB(Color2);
    const int32_t size = Vertical ? Rect.Bottom - Rect.Top : Rect.Right - Rect.Left;
    if (size <= 0 || Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return true;
    auto mix = [size](int32_t A, int32_t B, int32_t I) {
        // Dividing by size, not size - 1, leaves the last line one step short of Color2: 0 to 100
        // over four lines gives 0, 25, 50, 75. The 64-bit product cannot overflow on a long area.
        return static_cast<uint8_t>(A + static_cast<int64_t>(B - A) * I / size);
    };
    Canvas.Brush.Style = plat::bsSolid;
    for (int32_t i = 0; i < size; ++i) {
        Canvas.Brush.Color =
            plat::RGB(mix(plat::GetRValue(a), plat::GetRValue(b), i), mix(plat::GetGValue(a), plat::GetGValue(b), i),
                      mix(plat::GetBValue(a), plat::GetBValue(b), i));
        Canvas.FillRect(Vertical ? plat::TRect{Rect.Left, Rect.Top + i, Rect.Right, Rect.Top + i + 1}
                                 : plat::TRect{Rect.Left + i, Rect.Top, Rect.Left + i + 1, Rect.Bottom});
    }
    return true;
}

void VLRightShadow(plat::TPaintCanvas& Canvas, plat::TBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                   TVLShadowType ShadowType, plat::TColor /*Color*/) {
    // For the solid and the first smooth kind, w is both the thickness and the distance below Y1
    // at which the shadow starts.
    const int32_t w = X2 - X1 + 1, h = Y2 - Y1 + 1;
    if (w < 1 || h < 1) return;
    TPixelAccess px(Canvas, Bitmap);
    switch (ShadowType) {
        case vlstNone: break;
        case vlstSolid: Canvas.FillRect(plat::TRect{X1, Y1 + w, X2, Y2 + 1}); break;
        case vlstSmooth1: {
            const double s = w / 3.0;
            for (int32_t c = 0; c < w; ++c) {
                // With w = 6, s is 2, and the factor rises from 0.202 beside the image (c = 0, D =
                // 3) to 0.868 in the outermost column (c = 5, D = 0.5).
                const double f = ShadowFactor((w - c) / s);
                for (int32_t y = Y1 + w; y <= Y2 - w + c + 3; ++y) px.Darken(X1 + c, y, f);
            }
            break;
        }
        case vlstSmooth2:
            for (int32_t i = 0; i <= h; ++i) {
                // This equals 255 * exp(-3 * i / h): white at the top, down to 93 after a third of
                // the height. As 93 is also the lowest value of the ramp across, that ramp alone
                // decides the rows below.
                const uint8_t floor = Ramp(std::exp(double(h - 3 * i) / h) / M_E * 255);
                // Lower rows start further out, which cuts the corner diagonally: with w = 4 and h
                // = 10, rows 8, 9 and 10 start at j = 1, 2 and 3.
                for (int32_t j = std::max(0, i - (h - w + 1)); j <= w; ++j)
                    px.Grey(X1 + j, Y1 + i, std::max(Ramp(std::exp(double(j) / w) / M_E * 255), floor));
            }
            break;
    }
}

void VLBottomShadow(plat::TPaintCanvas& Canvas, plat::TBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                    TVLShadowType ShadowType, plat::TColor /*Color*/) {
    // VLRightShadow with the axes exchanged: here h is the thickness and the distance right of X1
    // at which the shadow starts.
    const int32_t w = X2 - X1 + 1, h = Y2 - Y1 + 1;
    if (w < 1 || h < 1) return;
    TPixelAccess px(Canvas, Bitmap);
    switch (ShadowType) {
        case vlstNone: break;
        case vlstSolid: Canvas.FillRect(plat::TRect{X1 + h, Y1, X2 + 1, Y2}); break;
        case vlstSmooth1: {
            const double s = h / 3.0;
            for (int32_t r = 0; r < h; ++r) {
                // The negative distance does no harm, because ShadowFactor squares it.
                const double f = ShadowFactor((r - h) / s);
                for (int32_t x = X1 + h; x <= X2 - h + r + 1; ++x) px.Darken(x, Y1 + r, f);
            }
            break;
        }
        case vlstSmooth2:
            for (int32_t i = 0; i <= w; ++i) {
                const uint8_t floor = Ramp(std::exp(double(w - 3 * i) / w) / M_E * 255);
                for (int32_t j = std::max(0, i - (w - h + 1)); j <= h; ++j)
                    px.Grey(X1 + i, Y1 + j, std::max(Ramp(std::exp(double(j) / h) / M_E * 255), floor));
            }
            break;
    }
}

void VLRectShadow(plat::TBitmap& Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, plat::TColor /*Color*/) {
    if (!Is24(&Bitmap)) return;
    const int32_t bw = X2 - X1 + 1, bh = Y2 - Y1 + 1;
    // Multiplied in 64 bits, so that two long sides cannot wrap round and slip under the limit.
    if (bw < 1 || bh < 1 || int64_t(bw) * bh > (int64_t(1) << 28)) return;
    // The mask has spare pixels on every side for the blur to spread into; its point (0, 0) stands
    // for (X1 - 5, Y1 - 5) of the bitmap.
    TVLBitmap work(bw + 10, bh + 10, vl8g);
    work.Fill(0);
    for (int32_t y = 5; y < bh + 6; ++y) std::fill_n(work.GetScanLine(y) + 5, bw + 1, uint8_t(255));
    _VLGBlurRect8(work, 0, 0, bw + 9, bh + 9, 2.5);
    const int32_t x0 = std::max(X1 - 5, 0), x1 = std::min(X2 + 5, Bitmap.Width() - 1);
    const int32_t y0 = std::max(Y1 - 5, 0), y1 = std::min(Y2 + 5, Bitmap.Height() - 1);
    for (int32_t y = y0; y <= y1; ++y) {
        const uint8_t* a = work.GetScanLine(y - (Y1 - 5));
        uint8_t* row = Bitmap.ScanLine(y);
        for (int32_t x = x0; x <= x1; ++x) {
            if (x >= X1 && x <= X2 && y >= Y1 && y <= Y2) continue;
            // The mask index counts from the unclipped corner, so cutting the loops to the bitmap
            // does not shift the shadow. A mask value of 51 gives the factor 0.8, and 255 gives
            // black.
            const double f = 1 - a[x - (X1 - 5)] / 255.0;
            uint8_t* p = row + 3 * static_cast<size_t>(x);
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(p[k] * f);
        }
    }
}

void VLDrawBackground(bool Designing, plat::TPaintCanvas& Canvas, plat::TBitmap* Bitmap, TVLBackgroundStyle Style,
                      plat::TColor Color, int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t ImgX1,
                      int32_t ImgY1, int32_t ImgX2, int32_t ImgY2, int32_t ChessSize, plat::TBrushStyle ChessBrush,
                      plat::TColor GradientEnd, const plat::TBitmap* WallPaper, TVLWallPaperStyle WallPaperStyle) {
    const plat::TRect area{X, Y, X + Width, Y + Height};
    // An image under two pixels either way gets neither edge nor shadow.
    const bool imageShown = ImgX2 - ImgX1 >= 2 && ImgY2 - ImgY1 >= 2;
    if (Designing && (Style == vlbsCropped || Style == vlbsCropShadow || Style == vlbsSoftShadow)) {
        FillArea(Canvas, Color, plat::bsSolid, area);
    } else {
        switch (Style) {
            case vlbsSolid:
                if (Is24(Bitmap))
                    FillRows(*Bitmap, Color, area);
                else
                    FillArea(Canvas, Color, plat::bsSolid, area);
                break;
            case vlbsHorizontal:
            case vlbsVertical:
            case vlbsFDiagonal:
            case vlbsBDiagonal:
            case vlbsCross:
            case vlbsDiagCross: {
                // The order must follow the enumerators from vlbsHorizontal on, as their
                // difference is the index: vlbsCross is 5 - 1 = 4, which picks bsCross.
                static constexpr plat::TBrushStyle hatch[] = {plat::bsHorizontal, plat::bsVertical, plat::bsFDiagonal,
                                                              plat::bsBDiagonal,  plat::bsCross,    plat::bsDiagCross};
                FillArea(Canvas, plat::clWhite, plat::bsSolid, area);
                FillArea(Canvas, Color, hatch[Style - vlbsHorizontal], area);
                break;
            }
            case vlbsChessboard: Chessboard(Canvas, Bitmap, Color, X, Y, Width, Height, ChessSize, ChessBrush); break;
            case vlbsDiagonals:
                FillArea(Canvas, Color, plat::bsSolid, area);
                Canvas.Pen.Color = VLInvertedColor(Color);
                Canvas.Pen.Style = plat::psSolid;
                Canvas.Pen.Mode = plat::pmCopy;
                Canvas.Pen.Width = 1;
                Canvas.MoveTo(area.Left, area.Top);
                Canvas.LineTo(area.Right, area.Bottom);
                Canvas.MoveTo(area.Right, area.Top);
                Canvas.LineTo(area.Left, area.Bottom);
                break;
            case vlbsCropped:
                FillArea(Canvas, plat::clBtnFace, plat::bsSolid, area);
                if (imageShown)
                    SunkenEdge(Canvas, plat::TRect{ImgX1 - gEdgeX, ImgY1 - gEdgeY, ImgX2 + gEdgeX, ImgY2 + gEdgeY});
                break;
            case vlbsCropShadow:
                FillArea(Canvas, Color, plat::bsSolid, area);
                if (imageShown) {
                    // The odd-looking offsets make the two shadows meet without overlapping. Both
                    // come out 6 thick; right column c ends at row ImgY2 + c, and bottom row r
                    // ends at column ImgX2 + r - 1. The right shadow so takes the corner pixels
                    // with c >= r and the bottom one the rest. Changing one offset alone would
                    // darken pixels twice or leave a gap.
                    VLRightShadow(Canvas, Bitmap, ImgX2, ImgY1, ImgX2 + 5, ImgY2 + 3, vlstSmooth1, Color);
                    VLBottomShadow(Canvas, Bitmap, ImgX1, ImgY2, ImgX2 + 4, ImgY2 + 5, vlstSmooth1, Color);
                }
                break;
            case vlbsGradient: VLDrawGradient(area, Canvas, Color, GradientEnd, true); break;
            case vlbsSoftShadow:
                // This shadow exists only as writes to bitmap rows, so without a bitmap the style
                // paints nothing, not even its fill.
                if (!Bitmap) break;
                FillArea(Canvas, Color, plat::bsSolid, area);
                if (imageShown) VLRectShadow(*Bitmap, ImgX1, ImgY1, ImgX2, ImgY2, Color);
                break;
        }
    }
    // Drawn last, so the paper covers fill and shadows wherever it lies.
    if (WallPaper && !WallPaper->Empty()) WallPaperDraw(Canvas, *WallPaper, WallPaperStyle, Width, Height);
}

}  // namespace velbrin
