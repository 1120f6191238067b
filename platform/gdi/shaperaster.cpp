/*
 * Paints polygons, lines, pattern rectangles and DIBs onto a 24 or 32-bit bitmap, or, when
 * measuring, only collects the box they would cover in FMeasured. Filled shapes and pictures are
 * reduced to row spans within the clip box FClip, and Span cuts these further by the region
 * FRegion. Polygons and lines write through Put, which applies the mix mode FMix; blits ignore
 * that mode and use a ternary operation or the caller's combining function. Address checks
 * nothing, so clipping must come before any pixel access.
 */
#include "platform/gdi/shaperaster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gdi/dibsource.h"
#include "platform/gdi/segmentclip.h"

namespace plat {

namespace {

// Y0 is less than Y1; Dir keeps the direction in which the polygon ran, 1 for down and -1 for up.
struct TEdge {
    double X0, Y0, X1, Y1;
    int Dir;
};

// Where an edge meets the centre line of the current row.
struct TCrossing {
    double X;
    int Dir;
};

// Coordinates far outside any bitmap are pulled in: the spans they cut are clipped anyway.
constexpr double kFar = 1e7;

}  // namespace

// Even entries of Dashes are drawn and odd ones are gaps, repeated without end. With 3, 2 the
// total is 5, so Position 4 falls into the gap. Lists that are empty or add up to nothing count as
// a solid line.
bool TLineStyle::On() const {
    if (Dashes.empty()) return true;
    int64_t total = 0;
    for (int32_t n : Dashes) total += std::max(n, 0);
    if (total <= 0) return true;
    // The second modulo brings negative positions into range: with a total of 5, -1 becomes 4.
    int64_t i = ((Position % total) + total) % total;
    for (size_t k = 0; k < Dashes.size(); ++k) {
        if (i < Dashes[k]) return k % 2 == 0;
        i -= std::max(Dashes[k], 0);
    }
    return true;
}

TShapeRaster::TShapeRaster(TBitmap& Bitmap) : FBitmap(&Bitmap) {
    const int32_t bits = Bitmap.BitsPerPixel();
    // Other depths get a pixel size of 0, which makes Surface and the clip box empty, so nothing
    // is painted on them.
    FPixelBytes = bits == 24 ? 3 : bits == 32 ? 4 : 0;
    ResetClip();
}

TShapeRaster::TShapeRaster() : FMeasuring(true) {}

TRect TShapeRaster::Surface() const { return FPixelBytes ? TRect{0, 0, FBitmap->Width(), FBitmap->Height()} : TRect{}; }

void TShapeRaster::ResetClip() { FClip = Surface(); }

// Starts from the whole surface, so a new clip replaces the previous one instead of narrowing it.
void TShapeRaster::SetClip(const TRect& Clip) {
    ResetClip();
    FClip.Left = std::max(FClip.Left, Clip.Left);
    FClip.Top = std::max(FClip.Top, Clip.Top);
    // Never lets Right fall below Left. On a bitmap 100 wide, a clip of 150..200 becomes the empty
    // 150..150 and not an inverted box.
    FClip.Right = std::max(FClip.Left, std::min(FClip.Right, Clip.Right));
    FClip.Bottom = std::max(FClip.Top, std::min(FClip.Bottom, Clip.Bottom));
}

uint8_t* TShapeRaster::Address(int32_t X, int32_t Y) const { return FBitmap->ScanLine(Y) + int64_t(X) * FPixelBytes; }

void TShapeRaster::SetPixel(int32_t X, int32_t Y, uint32_t Color) {
    // A pixel covers a unit square, so both of its corners are included.
    if (FMeasuring) return FMeasured.Include(X, Y), FMeasured.Include(X + 1.0, Y + 1.0);
    if (Inside(X, Y)) Put(X, Y, Color);
}

// X and Y must already be inside the clip. The fourth byte of a 32-bit pixel is left as it was.
void TShapeRaster::Put(int32_t X, int32_t Y, uint32_t Color) {
    uint8_t* p = Address(X, Y);
    if (FMix != R2_COPYPEN) Color = MixRop2(FMix, Color, uint32_t(RGB(p[2], p[1], p[0])));
    p[0] = GetBValue(Color);
    p[1] = GetGValue(Color);
    p[2] = GetRValue(Color);
}

// Limited by the bitmap and not by the clip. Outside it the answer is 0, which cannot be told from
// black.
uint32_t TShapeRaster::Pixel(int32_t X, int32_t Y) const {
    if (!FPixelBytes || X < 0 || Y < 0 || X >= FBitmap->Width() || Y >= FBitmap->Height()) return 0;
    const uint8_t* p = Address(X, Y);
    return uint32_t(RGB(p[2], p[1], p[0]));
}

// Calls PutPixel for X0..X1 without X1. The span must already be within the clip box, since only
// the region is applied here; no region means no further limit.
template <typename TPutPixel>
void TShapeRaster::Span(int64_t Y, int64_t X0, int64_t X1, TPutPixel&& PutPixel) {
    if (!FRegion) {
        for (int64_t x = X0; x < X1; ++x) PutPixel(int32_t(x), int32_t(Y));
        return;
    }
    const std::vector<int32_t>* row = FRegion->Row(int32_t(Y));
    if (!row) return;
    for (size_t k = 0; k + 1 < row->size(); k += 2) {
        // Where the interval misses the span, a is not below b and the loop does nothing.
        const int64_t a = std::max<int64_t>(X0, (*row)[k]), b = std::min<int64_t>(X1, (*row)[k + 1]);
        for (int64_t x = a; x < b; ++x) PutPixel(int32_t(x), int32_t(Y));
    }
}

void TShapeRaster::FillPolygons(const std::vector<TPolygonF>& Polygons, bool Winding, uint32_t Color) {
    FillPolygons(Polygons, Winding, [Color](int32_t, int32_t, uint32_t& C) {
        C = Color;
        return true;
    });
}

void TShapeRaster::FillPolygons(const std::vector<TPolygonF>& Polygons, bool Winding, const TPixelPaint& Paint) {
    // The corner points bound the polygon, so measuring needs no scan. Points that are not finite
    // are left out, as they are when edges are built.
    if (FMeasuring) {
        for (const TPolygonF& poly : Polygons)
            if (poly.size() >= 2)
                for (const TPointF& q : poly)
                    if (std::isfinite(q.X) && std::isfinite(q.Y))
                        FMeasured.Include(std::clamp(q.X, -kFar, kFar), std::clamp(q.Y, -kFar, kFar));
        return;
    }
    auto paint = [&](int32_t X, int32_t Y) {
        uint32_t c;
        // A false answer from Paint leaves the pixel alone, and c is then not read.
        if (Paint(X, Y, c)) Put(X, Y, c);
    };
    // The spans of one row never overlap, so each pixel is painted once (a mix mode that inverts
    // must not see a pixel twice).
    ScanPolygons(Polygons, Winding, FClip, [&](int64_t Y, int64_t X0, int64_t X1) { Span(Y, X0, X1, paint); });
}

// Sweeps the rows downward with a list of the edges that can cross the current one, and reports
// the filled spans of each row from left to right, cut to Bounds. Each polygon is closed
// implicitly by an edge from its last point to its first.
void TShapeRaster::ScanPolygons(const std::vector<TPolygonF>& Polygons, bool Winding, const TRect& Bounds,
                                const std::function<void(int64_t Y, int64_t X0, int64_t X1)>& SpanOut) {
    if (Bounds.Left >= Bounds.Right || Bounds.Top >= Bounds.Bottom) return;
    std::vector<TEdge> edges;
    for (const TPolygonF& poly : Polygons) {
        const size_t n = poly.size();
        if (n < 2) continue;
        for (size_t i = 0; i < n; ++i) {
            TPointF a = poly[i], b = poly[(i + 1) % n];
            if (!std::isfinite(a.X) || !std::isfinite(a.Y) || !std::isfinite(b.X) || !std::isfinite(b.Y)) continue;
            a.X = std::clamp(a.X, -kFar, kFar), a.Y = std::clamp(a.Y, -kFar, kFar);
            b.X = std::clamp(b.X, -kFar, kFar), b.Y = std::clamp(b.Y, -kFar, kFar);
            // Horizontal edges never cross a row's centre line and would divide by zero in the
            // interpolation below.
            if (a.Y == b.Y) continue;
            if (a.Y < b.Y)
                edges.push_back({a.X, a.Y, b.X, b.Y, 1});
            else
                edges.push_back({b.X, b.Y, a.X, a.Y, -1});
        }
    }
    if (edges.empty()) return;
    std::sort(edges.begin(), edges.end(), [](const TEdge& A, const TEdge& B) { return A.Y0 < B.Y0; });

    double maxY = edges.front().Y1;
    for (const TEdge& e : edges) maxY = std::max(maxY, e.Y1);
    const int64_t yFirst = std::max<int64_t>(Bounds.Top, int64_t(std::floor(edges.front().Y0)));
    const int64_t yEnd = std::min<int64_t>(Bounds.Bottom, int64_t(std::ceil(maxY)) + 1);

    std::vector<size_t> active;
    std::vector<TCrossing> cross;
    size_t next = 0;
    for (int64_t y = yFirst; y < yEnd; ++y) {
        // An edge counts for Y0 <= yc < Y1. Where one edge ends and the next begins at 2.5, row 2
        // takes only the second, so the shared corner does not cross twice.
        const double yc = double(y) + 0.5;
        while (next < edges.size() && edges[next].Y0 <= yc) active.push_back(next++);
        cross.clear();
        size_t keep = 0;
        for (size_t k = 0; k < active.size(); ++k) {
            const TEdge& e = edges[active[k]];
            if (e.Y1 <= yc) continue;  // finished: dropped
            // Compacts the list in place; keep never overtakes k, so no unread entry is
            // overwritten.
            active[keep++] = active[k];
            if (e.Y0 > yc) continue;
            // Interpolates along the edge: from (0, 0) to (10, 5), row 2 has its centre at 2.5 and
            // is crossed at X = 5.
            cross.push_back({e.X0 + (yc - e.Y0) * (e.X1 - e.X0) / (e.Y1 - e.Y0), e.Dir});
        }
        active.resize(keep);
        if (cross.size() < 2) continue;
        std::sort(cross.begin(), cross.end(), [](const TCrossing& A, const TCrossing& B) { return A.X < B.X; });
        int wind = 0;
        for (size_t k = 0; k + 1 < cross.size(); ++k) {
            // For two nested squares running the same way, the sums are 1, 2, 1, so Winding fills
            // the inner one too. The plain count 1, 2, 3 is even in the middle and leaves a hole.
            wind += Winding ? cross[k].Dir : 1;
            const bool in = Winding ? wind != 0 : (wind & 1) != 0;
            if (!in) continue;
            // Pixels whose centre lies in [x0, x1).
            const int64_t x0 = std::max<int64_t>(Bounds.Left, int64_t(std::ceil(cross[k].X - 0.5)));
            // Crossings at 2.5 and 5.5 give pixels 2, 3 and 4. Shapes sharing an edge round it
            // alike, so they neither overlap nor leave a gap there.
            const int64_t x1 = std::min<int64_t>(Bounds.Right, int64_t(std::ceil(cross[k + 1].X - 0.5)));
            if (x0 < x1) SpanOut(y, x0, x1);
        }
    }
}

// Steps along the longer axis and leaves out the end point, so joined segments do not paint their
// common point twice. Each way out also advances the style's Position, painted or not, so that
// dashes run on into the next segment.
void TShapeRaster::Line(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, uint32_t Color, TLineStyle* Style) {
    const int64_t length = std::max(std::llabs(int64_t(X1) - X0), std::llabs(int64_t(Y1) - Y0));
    if (FMeasuring) {
        FMeasured.Include(X0, Y0), FMeasured.Include(X1, Y1);
        if (Style) Style->Position += length;
        return;
    }
    if (FClip.Left >= FClip.Right || FClip.Top >= FClip.Bottom) {
        if (Style) Style->Position += length;
        return;
    }
    // A line reaching outside the clip box is first cut to a box a little larger, so that its
    // length in steps stays within the bitmap's.
    double ax = X0, ay = Y0, bx = X1, by = Y1;
    // Set when the far end is cut off. The cut point is then not the line's own end, and one more
    // step is taken to include it.
    bool lastCut = false;
    int64_t skipped = 0;
    const double l = FClip.Left - 2.0, t = FClip.Top - 2.0, r = FClip.Right + 2.0, b = FClip.Bottom + 2.0;
    if (ax < l || ax > r || ay < t || ay > b || bx < l || bx > r || by < t || by > b) {
        double t0 = 0, t1 = 1;
        const double dx = bx - ax, dy = by - ay;
        if (!ClipSegmentToBox(ax, ay, dx, dy, l, t, r, b, t0, t1)) {
            if (Style) Style->Position += length;
            return;
        }
        lastCut = t1 < 1;
        // The far end comes first, because it is computed from ax and ay before the next line
        // moves them.
        bx = ax + t1 * dx, by = ay + t1 * dy;
        ax = ax + t0 * dx, ay = ay + t0 * dy;
        // The steps before the entry point still use up dashes. With a clip of 0..100, a line from
        // X = -50 to 50 enters the enlarged box at -2, so t0 is 0.48 and 48 of its 100 steps are
        // skipped.
        skipped = std::llround(t0 * double(length));
    }
    int64_t x0 = std::llround(ax), y0 = std::llround(ay);
    const int64_t x1 = std::llround(bx), y1 = std::llround(by);
    const int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
    const int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    const int64_t steps = std::max(dx, dy) + (lastCut ? 1 : 0);
    // err holds the balance between the two axes. From (0, 0) to (4, 2) it starts at 2, and the
    // loop visits (0, 0), (1, 0), (2, 1) and (3, 1), stopping before (4, 2).
    int64_t err = dx - dy;
    if (Style) Style->Position += skipped;
    for (int64_t i = 0; i < steps; ++i) {
        if (Inside(x0, y0)) {
            if (!Style || Style->On())
                Put(int32_t(x0), int32_t(y0), Color);
            else if (Style->FillGaps)
                Put(int32_t(x0), int32_t(y0), Style->GapColor);
        }
        // Advances for clipped pixels as well, or the dashes would shift with the clip.
        if (Style) ++Style->Position;
        const int64_t e2 = 2 * err;
        if (e2 > -dy) err -= dy, x0 += sx;
        if (e2 < dx) err += dx, y0 += sy;
    }
    // Adds the steps beyond the cut end. The maximum keeps rounding of the cut points from moving
    // the position backwards.
    if (Style && lastCut) Style->Position += std::max<int64_t>(0, length - skipped - steps);
}

// Goes through the destination pixels and fetches the nearest source pixel for each. Returns
// false, with nothing drawn, for an invalid source or too few bytes.
bool TShapeRaster::StretchDIB(int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, int32_t XSrc,
                              int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const TBitmapInfo& Info,
                              const uint8_t* Bits, uint64_t BitsSize, uint32_t Rop, const TPixelPaint* Pattern) {
    // A negative extent mirrors the picture.
    const bool flipX = (DestWidth < 0) != (SrcWidth < 0), flipY = (DestHeight < 0) != (SrcHeight < 0);
    // A width of -10 at 50 becomes 10 at 40. The flip flags are taken beforehand, while the signs
    // are still there; two negative extents cancel out.
    if (DestWidth < 0) XDest += DestWidth, DestWidth = -DestWidth;
    if (DestHeight < 0) YDest += DestHeight, DestHeight = -DestHeight;
    if (SrcWidth < 0) XSrc += SrcWidth, SrcWidth = -SrcWidth;
    if (SrcHeight < 0) YSrc += SrcHeight, SrcHeight = -SrcHeight;
    const TDibSource source(Bits, Info, DestWidth, DestHeight, SrcWidth, SrcHeight, DIB_RGB_COLORS, SRCCOPY);
    if (!source.Valid()) return false;
    const int64_t rows = std::llabs(int64_t(Info.bmiHeader.biHeight));
    // The bytes must hold all rows of the picture, even if only a part of it is drawn.
    if (uint64_t(DibRowLen(Info.bmiHeader.biWidth, Info.bmiHeader.biBitCount)) * uint64_t(rows) > BitsSize)
        return false;
    // Comes after the checks, so measuring refuses the same sources as painting.
    if (FMeasuring) {
        FMeasured.Include(XDest, YDest), FMeasured.Include(double(XDest) + DestWidth, double(YDest) + DestHeight);
        return true;
    }
    if (!FPixelBytes) return false;
    // Offsets within the destination, in 64 bits. An extent of 0 leaves its range empty, so the
    // divisions by it below are never reached.
    const int64_t dx1 = std::max<int64_t>(FClip.Left - int64_t(XDest), 0);
    const int64_t dx2 = std::min<int64_t>(DestWidth, int64_t(FClip.Right) - XDest);
    const int64_t dy1 = std::max<int64_t>(FClip.Top - int64_t(YDest), 0);
    const int64_t dy2 = std::min<int64_t>(DestHeight, int64_t(FClip.Bottom) - YDest);
    const bool copy = Rop == SRCCOPY_ROP3;
    for (int64_t dy = dy1; dy < dy2; ++dy) {
        // Stretching 2 rows to 4 takes rows 0, 0, 1, 1, or 1, 1, 0, 0 when flipped.
        const int64_t sy = (flipY ? DestHeight - 1 - dy : dy) * SrcHeight / DestHeight;
        const int64_t memRow = source.MemoryRow(YSrc, SrcHeight, sy);
        Span(YDest + dy, XDest + dx1, XDest + dx2, [&](int32_t X, int32_t Y) {
            const int64_t dx = int64_t(X) - XDest;
            const int64_t sx = int64_t(XSrc) + (flipX ? DestWidth - 1 - dx : dx) * SrcWidth / DestWidth;
            uint8_t r, g, b;
            if (!source.Pixel(sx, memRow, r, g, b)) return;
            uint8_t* p = Address(X, Y);
            uint32_t c = uint32_t(RGB(r, g, b));
            if (!copy) {
                uint32_t pattern = 0;  // a hatch's gaps are its background colour here
                if (Pattern) (*Pattern)(X, Y, pattern);
                c = MixRop3(Rop, pattern, c, uint32_t(RGB(p[2], p[1], p[0])));
            }
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
        });
    }
    return true;
}

// There is no picture here: the source colour enters the operation as 0, and so does the pattern
// when Pattern is null.
void TShapeRaster::PatternRect(const TRect& R, uint32_t Rop, const TPixelPaint* Pattern) {
    if (FMeasuring) {
        if (R.Left < R.Right && R.Top < R.Bottom)
            FMeasured.Include(R.Left, R.Top), FMeasured.Include(R.Right, R.Bottom);
        return;
    }
    const int64_t x0 = std::max(R.Left, FClip.Left), x1 = std::min(R.Right, FClip.Right);
    const int64_t y0 = std::max(R.Top, FClip.Top), y1 = std::min(R.Bottom, FClip.Bottom);
    for (int64_t y = y0; y < y1; ++y)
        Span(y, x0, x1, [&](int32_t X, int32_t Y) {
            uint8_t* p = Address(X, Y);
            uint32_t pattern = 0;
            if (Pattern) (*Pattern)(X, Y, pattern);
            const uint32_t c = MixRop3(Rop, pattern, 0, uint32_t(RGB(p[2], p[1], p[0])));
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
        });
}

// Works backwards: the centre of each pixel in Bounds goes through Inverse to a point of the
// source rectangle, so a rotated or enlarged picture has no holes. With factors of 0.5 and no
// shift, pixel 3 has its centre at 3.5, maps to 1.75 and takes column 1.
bool TShapeRaster::MapDIB(const TRect& Bounds, const double (&Inverse)[6], int32_t XSrc, int32_t YSrc, int32_t SrcWidth,
                          int32_t SrcHeight, const TBitmapInfo& Info, const uint8_t* Bits, uint64_t BitsSize,
                          const TDibCombine& Combine) {
    const TDibSource source(Bits, Info, 1, 1, 1, 1, DIB_RGB_COLORS, SRCCOPY);
    if (!source.Valid() || SrcWidth <= 0 || SrcHeight <= 0) return false;
    const int64_t rows = std::llabs(int64_t(Info.bmiHeader.biHeight));
    if (uint64_t(DibRowLen(Info.bmiHeader.biWidth, Info.bmiHeader.biBitCount)) * uint64_t(rows) > BitsSize)
        return false;
    if (FMeasuring) {
        if (Bounds.Left < Bounds.Right && Bounds.Top < Bounds.Bottom)
            FMeasured.Include(Bounds.Left, Bounds.Top), FMeasured.Include(Bounds.Right, Bounds.Bottom);
        return true;
    }
    if (!FPixelBytes) return false;
    const bool bottomUp = Info.bmiHeader.biHeight > 0;
    const int64_t x0 = std::max(Bounds.Left, FClip.Left), x1 = std::min(Bounds.Right, FClip.Right);
    const int64_t y0 = std::max(Bounds.Top, FClip.Top), y1 = std::min(Bounds.Bottom, FClip.Bottom);
    for (int64_t y = y0; y < y1; ++y)
        Span(y, x0, x1, [&](int32_t X, int32_t Y) {
            const double cx = X + 0.5, cy = Y + 0.5;
            const double fx = Inverse[0] * cx + Inverse[2] * cy + Inverse[4];
            const double fy = Inverse[1] * cx + Inverse[3] * cy + Inverse[5];
            // Written as a negated test so that NaN is refused as well, before the conversion to
            // integers.
            if (!(fx >= 0 && fx < SrcWidth && fy >= 0 && fy < SrcHeight)) return;
            const int64_t u = int64_t(fx), v = int64_t(fy);
            // v counts from the top of the source rectangle, while a bottom-up picture stores its
            // lowest row first: with YSrc 0 and SrcHeight 10, v = 0 reads row 9.
            const int64_t sx = int64_t(XSrc) + u,
                          row = bottomUp ? int64_t(YSrc) + SrcHeight - 1 - v : int64_t(YSrc) + v;
            uint8_t r, g, b;
            if (!source.Pixel(sx, row, r, g, b)) return;
            uint8_t* p = Address(X, Y);
            uint32_t c = uint32_t(RGB(p[2], p[1], p[0]));
            // c goes in as the colour on the surface and comes back as the one to store; false
            // leaves the pixel unchanged.
            if (!Combine(X, Y, u, v, uint32_t(RGB(r, g, b)), source.Alpha(sx, row), c)) return;
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
        });
    return true;
}

}  // namespace plat
