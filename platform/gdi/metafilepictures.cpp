// Pictures, patterns, blends and gradients of the player: the records that write pixels one by one.
#include "platform/gdi/metafiledrawing.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/metafilerecords.h"
#include "platform/gdi/rasterop.h"

namespace plat::metafile {

// The raster operation decides first: one without a source goes to PatFill, where the header is
// not needed. Otherwise the header is read, the visible area is charged through Spend, and
// StretchDIB draws with the brush as an optional pattern.
void TPlayer::Dib(double XD, double YD, double WD, double HD, int32_t XS, int32_t YS, int32_t WS, int32_t HS,
                  const uint8_t* Bmi, uint64_t BmiSize, const uint8_t* Bits, uint64_t BitsSize, uint32_t Rop) {
    // An operation that reads no picture fills the rectangle with the brush.
    if (!Rop3UsesSource(Rop)) return PatFill(XD, YD, WD, HD, Rop);
    TBitmapInfo info;
    uint64_t headerBytes = 0;
    if (!ReadDibInfo(Bmi, BmiSize, info, headerBytes)) {
        ++FReport.Skipped;
        return;
    }
    if (!Bits) {  // a packed DIB: the bits follow the colour table
        // Both must change together: Bits moves past the header and BitsSize shrinks to what
        // remains. The subtraction is unsigned, so headerBytes has to be no larger than BmiSize.
        Bits = Bmi + headerBytes;
        BitsSize = BmiSize - headerBytes;
    }
    const TRect r = DeviceRect(XD, YD, XD + WD, YD + HD);
    const TPointF a = Map(XD, YD), b = Map(XD + WD, YD + HD);
    // A mirrored axis is passed on as a negative extent. With r from 10 to 50 and b.X left of a.X,
    // w is -40 and the blit starts at r.Right, 50.
    const int32_t w = (b.X < a.X) ? -(r.Right - r.Left) : (r.Right - r.Left);
    const int32_t h = (b.Y < a.Y) ? -(r.Bottom - r.Top) : (r.Bottom - r.Top);
    const TRect c = FRaster.Clip();
    // Only the overlap with the clip is charged. Each side is held at 0 before multiplying, as two
    // negative overlaps would give a positive area, and the product is taken as double so that
    // large sides do not overflow.
    const double area = std::max(0, std::min(r.Right, c.Right) - std::max(r.Left, c.Left)) *
                        double(std::max(0, std::min(r.Bottom, c.Bottom) - std::max(r.Top, c.Top)));
    if (!Spend(area)) return;
    TPixelPaint pattern;
    const bool hasPattern = BrushPaint(pattern);
    if (!FRaster.StretchDIB(w < 0 ? r.Right : r.Left, h < 0 ? r.Bottom : r.Top, w, h, XS, YS, WS, HS, info, Bits,
                            BitsSize, Rop, hasPattern ? &pattern : nullptr))
        ++FReport.Skipped;
}

void TPlayer::PatFill(double X, double Y, double W, double H, uint32_t Rop) {
    // Without a picture an operation that would read one is taken as a pattern copy.
    if (Rop3UsesSource(Rop)) Rop = PATCOPY_ROP3;
    TPixelPaint pattern;
    const bool hasPattern = BrushPaint(pattern);
    // An operation that needs no pattern, such as inverting the destination, goes on without a
    // brush and passes a null pattern below.
    if (Rop3UsesPattern(Rop) && !hasPattern) return;  // a hollow brush paints nothing
    const TRect r = DeviceRect(X, Y, X + W, Y + H);
    const TRect c = FRaster.Clip();
    const double area = std::max(0, std::min(r.Right, c.Right) - std::max(r.Left, c.Left)) *
                        double(std::max(0, std::min(r.Bottom, c.Bottom) - std::max(r.Top, c.Top)));
    if (!Spend(area)) return;
    FRaster.PatternRect(r, Rop, hasPattern ? &pattern : nullptr);
}

// Returns a brush object even when the DIB cannot be used; Pattern then stays empty and the record
// counts as skipped. Any Usage other than DIB_RGB_COLORS takes that way without the header being
// read.
TObjectDef TPlayer::PatternBrush(const uint8_t* Bmi, uint64_t BmiSize, const uint8_t* Bits, uint64_t BitsSize,
                                 uint32_t Usage) {
    TObjectDef o;
    o.Kind = TObjectDef::Brush;
    o.BrushDef.Style = BS_DIBPATTERNPT;
    TBitmapInfo info;
    uint64_t headerBytes = 0;
    if (Usage == DIB_RGB_COLORS && ReadDibInfo(Bmi, BmiSize, info, headerBytes)) {
        if (!Bits) Bits = Bmi + headerBytes, BitsSize = BmiSize - headerBytes;
        o.BrushDef.Pattern = MakeDibPattern(info, Bits, BitsSize, kMaxPatternPixels);
    }
    // A pattern that cannot be read (palette indices, a compressed or damaged DIB) paints nothing.
    if (!o.BrushDef.Pattern) ++FReport.Skipped;
    return o;
}

// Works as PatternBrush does, but has no Usage to test and marks the brush as Mono, which stays
// set when no pattern could be made.
TObjectDef TPlayer::MonoBrush(const uint8_t* Bmi, uint64_t BmiSize, const uint8_t* Bits, uint64_t BitsSize) {
    TObjectDef o;
    o.Kind = TObjectDef::Brush;
    o.BrushDef.Style = BS_PATTERN;
    o.BrushDef.Mono = true;
    TBitmapInfo info;
    uint64_t headerBytes = 0;
    if (ReadDibInfo(Bmi, BmiSize, info, headerBytes, true)) {
        if (!Bits) Bits = Bmi + headerBytes, BitsSize = BmiSize - headerBytes;
        o.BrushDef.Pattern = MakeDibPattern(info, Bits, BitsSize, kMaxPatternPixels);
    }
    if (!o.BrushDef.Pattern) ++FReport.Skipped;
    return o;
}

// Three corners fix the parallelogram, so a rotated or sheared blit needs no more; MapBlit gets
// the fourth as B + C - A.
void TPlayer::BlitCorners(double X, double Y, double W, double H, TPointF& A, TPointF& B, TPointF& C) const {
    A = DevicePoint(X, Y);
    B = DevicePoint(X + W, Y);
    C = DevicePoint(X, Y + H);
}

void TPlayer::MapBlit(const TPointF& A, const TPointF& B, const TPointF& C, int32_t XS, int32_t YS, int32_t WS,
                      int32_t HS, const uint8_t* Bmi, uint64_t BmiSize, const uint8_t* Bits, uint64_t BitsSize,
                      const TShapeRaster::TDibCombine& Combine) {
    TBitmapInfo info;
    uint64_t headerBytes = 0;
    // WS and HS divide the edge vectors below, so zero must be turned away here; negative sizes
    // are refused as well.
    if (!Bmi || !ReadDibInfo(Bmi, BmiSize, info, headerBytes) || WS <= 0 || HS <= 0) {
        ++FReport.Skipped;
        return;
    }
    if (!Bits) Bits = Bmi + headerBytes, BitsSize = BmiSize - headerBytes;
    // Device = A + u (B - A) / WS + v (C - A) / HS; its inverse takes pixel centres back.
    const double ux = (B.X - A.X) / WS, uy = (B.Y - A.Y) / WS, vx = (C.X - A.X) / HS, vy = (C.Y - A.Y) / HS;
    // The signed device area of one source pixel. With A (10, 20), B (110, 20), C (10, 120) and WS
    // = HS = 50, ux and vy are 2, the others 0, and det is 4.
    const double det = ux * vy - uy * vx;
    // Corners on one line have no inverse. The comparison is negated so that NaN, for which it is
    // false, returns too.
    if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return;
    // Column u is [0] x + [2] y + [4] and row v is [1] x + [3] y + [5], both counted from A. In
    // the example above [0] is 0.5 and [4] is -5, so device x 30 goes back to column 10.
    const double inverse[6] = {
        vy / det, -uy / det, -vx / det, ux / det, (vx * A.Y - vy * A.X) / det, (uy * A.X - ux * A.Y) / det};
    TRectF box;
    for (const TPointF& p : {A, B, C, TPointF{B.X + C.X - A.X, B.Y + C.Y - A.Y}}) box.Include(p.X, p.Y);
    // Rounded outwards so that partly covered pixels are visited: 8.3 to 40.2 becomes 8 to 41. A
    // rotated picture is charged for this whole box, not just for its own area.
    const TRect bounds{RoundCoord(std::floor(box.Left)), RoundCoord(std::floor(box.Top)),
                       RoundCoord(std::ceil(box.Right)), RoundCoord(std::ceil(box.Bottom))};
    const TRect c = FRaster.Clip();
    const double area = std::max(0, std::min(bounds.Right, c.Right) - std::max(bounds.Left, c.Left)) *
                        double(std::max(0, std::min(bounds.Bottom, c.Bottom) - std::max(bounds.Top, c.Top)));
    if (!Spend(area * kMappedPixelCost)) return;
    if (!FRaster.MapDIB(bounds, inverse, XS, YS, WS, HS, info, Bits, BitsSize, Combine)) ++FReport.Skipped;
}

std::vector<uint8_t> TPlayer::Bitmap16ToDib(const uint8_t* P, uint64_t Size) const {
    // Type, width, height, bytes a row, planes and bits per pixel (a byte each), then the rows
    // from the top. A two-colour bitmap's 0 takes the text colour, its 1 the background colour;
    // the other depths with a palette of the device are not drawn.
    if (Size < 10) return {};
    const int32_t w = I16(P + 2), h = I16(P + 4), rowBytes = I16(P + 6), bpp = P[9];
    if (w <= 0 || h <= 0 || rowBytes <= 0 || (bpp != 1 && bpp != 24 && bpp != 32)) return {};
    // A row must hold its pixels and the rows must fit in the data after the 10 header bytes. Ten
    // pixels of 1 bit need 10 bits, and a row of 2 bytes offers 16. The products are 64-bit, so
    // they do not overflow.
    if (int64_t(w) * bpp > int64_t(rowBytes) * 8 || uint64_t(rowBytes) * uint64_t(h) > Size - 10) return {};
    const int64_t dibRow = DibRowLen(w, bpp);
    // A 40-byte header, two colour entries of 4 bytes for 1 bit per pixel, then the rows. Zero
    // filling matters: header fields not written below, the compression among them, and the row
    // padding rely on it.
    std::vector<uint8_t> dib(40 + (bpp == 1 ? 8 : 0) + size_t(dibRow) * size_t(h), 0);
    auto put32 = [&](size_t At, uint32_t V) {
        for (int k = 0; k < 4; ++k) dib[At + size_t(k)] = uint8_t(V >> (8 * k));
    };
    put32(0, 40);
    put32(4, uint32_t(w));
    put32(8, uint32_t(-h));  // top-down
    dib[12] = 1;
    dib[14] = uint8_t(bpp);
    size_t at = 40;
    if (bpp == 1) {
        // The colours are fixed at the time of conversion, entry 0 first. ColorRef has red in its
        // low byte while a DIB entry starts with blue, so 0x0000FF is stored as 0, 0, 255, 0.
        for (uint32_t c : {ColorRef(FState.TextColor), ColorRef(FState.BkColor)}) {
            dib[at] = uint8_t(c >> 16), dib[at + 1] = uint8_t(c >> 8), dib[at + 2] = uint8_t(c);
            at += 4;
        }
    }
    // DIB rows are padded to 4 bytes, the source rows may not be. Ten 1-bit pixels in 2-byte rows
    // copy 2 bytes and leave 2 zero; a longer source row is cut to the DIB row.
    const size_t copy = size_t(std::min<int64_t>(dibRow, rowBytes));
    for (int32_t y = 0; y < h; ++y)
        std::copy_n(P + 10 + size_t(y) * size_t(rowBytes), copy,
                    dib.begin() + ptrdiff_t(at + size_t(y) * size_t(dibRow)));
    return dib;
}

void TPlayer::SetPixelTo(double X, double Y, uint32_t Color) {
    if (FInPath) return;
    const TPointF p = DevicePoint(X, Y);
    // A pixel set is not mixed with what lies under it.
    FRaster.SetMix(R2_COPYPEN);
    FRaster.SetPixel(RoundCoord(p.X), RoundCoord(p.Y), ColorRef(Color));
    // Puts the state's mix back, so that the copy mix lasts for this one pixel.
    FRaster.SetMix(FState.Rop2);
}

void TPlayer::FloodFill(double X, double Y, uint32_t Color, bool Surface) {
    // From the start pixel over its neighbours (left, right, up, down) while they hold Color
    // (Surface) or until they hold it (border), inside the drawable area; then painted with the brush.
    TPixelPaint paint;
    if (FInPath || FRaster.Measuring() || !BrushPaint(paint)) return;
    const TRect c = FRaster.Clip();
    if (c.Left >= c.Right || c.Top >= c.Bottom) return;
    const TPointF p = DevicePoint(X, Y);
    const int32_t x0 = RoundCoord(p.X), y0 = RoundCoord(p.Y);
    const TRegion* region = FRaster.ClipRegion();
    const int64_t w = c.Right - c.Left, h = c.Bottom - c.Top;
    if (!Spend(double(w) * double(h) * kComputedPixelCost)) return;  // every pixel looked at a few times
    const uint32_t target = ColorRef(Color);
    std::vector<bool> seen(size_t(w * h));
    // The bounds test has to come first: it keeps the index into seen in range. With the clip at
    // (100, 50) and w = 200, pixel (103, 52) has index 2 * 200 + 3 = 403.
    auto takes = [&](int32_t PX, int32_t PY) {
        if (PX < c.Left || PX >= c.Right || PY < c.Top || PY >= c.Bottom) return false;
        if (seen[size_t(int64_t(PY - c.Top) * w + (PX - c.Left))]) return false;
        if (region && !region->Contains(PX, PY)) return false;
        // One comparison serves both modes: with Surface the pixel must equal the target, without
        // it the pixel must differ.
        return (FRaster.Pixel(PX, PY) == target) == Surface;
    };
    if (!takes(x0, y0)) return;
    struct TSpan {
        int32_t Y, X0, X1;  // X1 exclusive
    };
    std::vector<TSpan> spans;
    std::vector<std::pair<int32_t, int32_t>> seeds{{x0, y0}};
    while (!seeds.empty()) {
        const auto [sx, sy] = seeds.back();
        seeds.pop_back();
        // A seed may have been covered by another span since it was pushed.
        if (!takes(sx, sy)) continue;
        int32_t l = sx, r = sx + 1;
        while (takes(l - 1, sy)) --l;
        while (takes(r, sy)) ++r;
        // Marking the whole run before looking at the neighbour rows keeps it from being taken
        // again, which is what lets the loop end.
        for (int32_t x = l; x < r; ++x) seen[size_t(int64_t(sy - c.Top) * w + (x - c.Left))] = true;
        spans.push_back({sy, l, r});
        for (int32_t ny : {sy - 1, sy + 1})
            for (int32_t x = l; x < r; ++x)
                if (takes(x, ny)) {
                    // One seed stands for a run of fillable pixels, and the loop below skips the
                    // rest of it. Under a span of 5 to 9, a row open at 5, 6, 8 and 9 gets seeds
                    // at 5 and 8.
                    seeds.emplace_back(x, ny);
                    while (x + 1 < r && takes(x + 1, ny)) ++x;
                }
    }
    for (const TSpan& span : spans)
        for (int32_t x = span.X0; x < span.X1; ++x) {
            uint32_t color;
            // Where paint returns false the pixel keeps its colour.
            if (paint(x, span.Y, color)) FRaster.SetPixel(x, span.Y, color);
        }
}

void TPlayer::GradientFill(const uint8_t* P, uint32_t Size) {
    // Bounds, vertex count, object count, mode; the vertices (x, y, then red, green, blue and
    // alpha of 16 bits); the objects: rectangles (two vertex indices) or triangles (three).
    const uint32_t vertices = U32(P + 24), objects = U32(P + 28), mode = U32(P + 32);
    const uint64_t objectBytes = mode == 2 ? 12 : 8;
    if (mode > 2) {
        ++FReport.Skipped;
        return;
    }
    // Computed in 64 bits, so huge counts cannot wrap round and pass. Four vertices and two
    // rectangles need 36 + 64 + 16 = 116 bytes.
    if (36 + uint64_t(vertices) * 16 + uint64_t(objects) * objectBytes > Size)
        return Abort("record shorter than its contents");
    struct TVertex {
        TPointF P;
        double C[3];  // red, green, blue, 0..255
    };
    auto vertex = [&](uint32_t I) {
        const uint8_t* q = P + 36 + uint64_t(I) * 16;
        TVertex v;
        v.P = Map(I32(q), I32(q + 4));
        // 0xFF00 gives 255, while 0xFFFF gives nearly 256, which color() rounds and clamps back to
        // 255. Alpha is not read.
        for (int k = 0; k < 3; ++k) v.C[k] = U16(q + 8 + 2 * ptrdiff_t(k)) / 256.0;
        return v;
    };
    auto color = [](const double* C) {
        auto b = [](double V) { return uint32_t(std::clamp(std::lround(V), 0L, 255L)); };
        return b(C[0]) | b(C[1]) << 8 | b(C[2]) << 16;
    };
    const uint8_t* o = P + 36 + uint64_t(vertices) * 16;
    const int32_t mix = FState.Rop2;
    // The loop below leaves an object with continue, never with return, so the mix is restored
    // after it in each case.
    FRaster.SetMix(R2_COPYPEN);
    for (uint32_t i = 0; i < objects && !Stopped(); ++i, o += objectBytes) {
        const uint32_t i0 = U32(o), i1 = U32(o + 4), i2 = mode == 2 ? U32(o + 8) : 0;
        // An object naming a vertex that does not exist is dropped and the rest still drawn. For
        // rectangles i2 is 0 and passes.
        if (i0 >= vertices || i1 >= vertices || i2 >= vertices) continue;
        const TVertex a = vertex(i0), b = vertex(i1);
        TPixelPaint paint;
        std::vector<TPolygonF> shape;
        if (mode < 2) {
            // From the first vertex's colour at its side to the second's at its side.
            const bool across = mode == 0;
            const double from = across ? a.P.X : a.P.Y, to = across ? b.P.X : b.P.Y;
            const double l = std::round(std::min(a.P.X, b.P.X)), r = std::round(std::max(a.P.X, b.P.X));
            const double t = std::round(std::min(a.P.Y, b.P.Y)), bt = std::round(std::max(a.P.Y, b.P.Y));
            shape = {{{l, t}, {r, t}, {r, bt}, {l, bt}}};
            paint = [=](int32_t X, int32_t Y, uint32_t& C) {
                const double pos = (across ? X : Y) + 0.5;
                // Also works when the first vertex lies right of or below the second. From 100 to
                // 0, pixel 24 has its centre at 24.5 and f = -75.5 / -100 = 0.755. The clamp
                // covers centres beyond a vertex, as the shape's edges are rounded; equal ends
                // would divide by zero.
                const double f = to != from ? std::clamp((pos - from) / (to - from), 0.0, 1.0) : 0;
                double c[3];
                for (int k = 0; k < 3; ++k) c[k] = a.C[k] + (b.C[k] - a.C[k]) * f;
                C = color(c);
                return true;
            };
        } else {
            // Each colour weighted by the pixel's barycentric coordinates.
            const TVertex d = vertex(i2);
            const double den = (b.P.Y - d.P.Y) * (a.P.X - d.P.X) + (d.P.X - b.P.X) * (a.P.Y - d.P.Y);
            // Twice the signed area: corners on one line span no triangle and would divide by zero
            // below.
            if (!(std::fabs(den) > 1e-12)) continue;
            shape = {{a.P, b.P, d.P}};
            paint = [=](int32_t X, int32_t Y, uint32_t& C) {
                const double x = X + 0.5, y = Y + 0.5;
                // For a (0, 0), b (10, 0) and d (0, 10), den is 100. Pixel (2, 3) has its centre
                // at (2.5, 3.5) and gets the weights 0.4, 0.25 and 0.35. A centre slightly outside
                // may have a negative weight; color() clamps the result.
                const double wa = ((b.P.Y - d.P.Y) * (x - d.P.X) + (d.P.X - b.P.X) * (y - d.P.Y)) / den;
                const double wb = ((d.P.Y - a.P.Y) * (x - d.P.X) + (a.P.X - d.P.X) * (y - d.P.Y)) / den;
                const double wd = 1 - wa - wb;
                double c[3];
                for (int k = 0; k < 3; ++k) c[k] = wa * a.C[k] + wb * b.C[k] + wd * d.C[k];
                C = color(c);
                return true;
            };
        }
        // A refused charge leaves out this shape; the loop itself ends early only through
        // Stopped().
        if (Charge(shape, kComputedPixelCost)) FRaster.FillPolygons(shape, false, paint);
    }
    FRaster.SetMix(mix);
}

}  // namespace plat::metafile
