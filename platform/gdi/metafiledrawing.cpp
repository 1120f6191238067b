/*
 * Draws what the records of a metafile ask for: maps their logical coordinates to device pixels,
 * builds polygons from lines, arcs and shapes, and hands them to FRaster with the colours of the
 * selected pen and brush. FState holds the mapping, tools, clip and current position that the
 * methods share. While FInPath is set, the line and shape methods add to FPath instead of
 * painting, until FillPath or SelectClipPath uses the path up. Fills are charged to FWork
 * beforehand, and passing FWorkBudget ends the play through AbortOverBudget.
 */
#include "platform/gdi/metafiledrawing.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/metafilerecords.h"
#include "platform/gdi/rasterop.h"

namespace plat::metafile {

// Latin-1 codes equal Unicode code points, so bytes from 0x80 up take exactly two UTF-8 bytes:
// 0xE9 becomes C3 A9. Reading stops at N bytes or at a zero byte, whichever comes first.
std::string Latin1ToUtf8(const uint8_t* P, size_t N) {
    std::string s;
    for (size_t i = 0; i < N && P[i]; ++i) {
        const uint8_t c = P[i];
        if (c < 0x80) {
            s += char(c);
        } else {
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        }
    }
    return s;
}

std::string Utf16ToUtf8(const uint8_t* P, size_t Units) {
    std::string s;
    for (size_t i = 0; i < Units; ++i) {
        uint32_t c = U16(P + 2 * i);
        if (c == 0) break;
        // A high surrogate joins the next unit only if that is a low one: D83D DE00 gives 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600. The check on i keeps the look ahead inside the buffer.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < Units) {
            const uint32_t d = U16(P + 2 * (i + 1));
            if (d >= 0xDC00 && d < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                ++i;
            }
        }
        // Joined pairs are above this range by now, so only a lone surrogate is replaced by
        // U+FFFD; UTF-8 has no encoding for one.
        if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
        if (c < 0x80) {
            s += char(c);
        } else if (c < 0x800) {
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += char(0xE0 | (c >> 12));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        } else {
            s += char(0xF0 | (c >> 18));
            s += char(0x80 | ((c >> 12) & 0x3F));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// Reads the header field by field. Without Mono, HeaderBytes becomes the offset just past the
// header and its colour table. A false result can leave Info partly filled, so it must not be used
// then.
bool ReadDibInfo(const uint8_t* P, uint64_t Size, TBitmapInfo& Info, uint64_t& HeaderBytes, bool Mono) {
    if (Size < SizeOfBitmapInfoHeader) return false;
    const uint32_t hsize = U32(P);
    if (hsize < SizeOfBitmapInfoHeader || hsize > Size) return false;
    TBitmapInfoHeader& h = Info.bmiHeader;
    h.biSize = hsize;
    h.biWidth = I32(P + 4);
    h.biHeight = I32(P + 8);
    h.biPlanes = U16(P + 12);
    h.biBitCount = U16(P + 14);
    h.biCompression = U32(P + 16);
    h.biSizeImage = U32(P + 20);
    h.biClrUsed = U32(P + 32);
    if (h.biWidth <= 0 || h.biWidth > kMaxDibSide || h.biHeight == 0 || h.biHeight < -kMaxDibSide ||
        h.biHeight > kMaxDibSide)
        return false;
    uint64_t colors = 0;
    if (h.biBitCount <= 8) colors = h.biClrUsed ? h.biClrUsed : (uint64_t(1) << h.biBitCount);
    // Three 4-byte colour masks stand where a table would, so they are counted as three entries
    // and add 12 bytes to HeaderBytes.
    if (h.biCompression == BI_BITFIELDS) colors = 3;
    if (Mono) {
        // A two-colour picture whose colours are given apart (its table, if any, is passed over):
        // 0 black, 1 white.
        if (h.biBitCount != 1) return false;
        Info.bmiColors = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        HeaderBytes = hsize;
        return true;
    }
    if (colors > (Size - hsize) / 4) return false;
    Info.bmiColors.clear();
    if (h.biBitCount <= 8) {
        // Entries past 256 are dropped because 8-bit pixels cannot name them, but HeaderBytes
        // still counts them: a table of 300 moves the pixels on by 1200 bytes.
        for (uint64_t i = 0; i < colors && i < 256; ++i) {
            const uint8_t* q = P + hsize + 4 * i;
            Info.bmiColors.push_back({q[0], q[1], q[2], 0});
        }
    }
    HeaderBytes = hsize + 4 * colors;
    return true;
}

// Limits coordinates to 1e8 either way, so the difference of two results still fits in 32 bits.
// The negated tests also catch NaN, which comes out as -100000000.
int32_t RoundCoord(double V) {
    if (!(V > -1e8)) return -100000000;
    if (!(V < 1e8)) return 100000000;
    return int32_t(std::lround(V));
}

// Takes a logical point through the world transform, then from window to viewport units, then from
// the picture's frame to the destination rectangle. A classic metafile skips the frame: its window
// is laid straight over the destination. Results are not rounded.
TPointF TPlayer::Map(double X, double Y) const {
    const TState& s = FState;
    const double wx = s.M11 * X + s.M21 * Y + s.Dx, wy = s.M12 * X + s.M22 * Y + s.Dy;
    if (!FEnhanced) {
        // A zero extent counts as 1 to avoid a division by zero. With origin 0, extent 1000 and a
        // destination 200 wide, x = 500 lands 100 pixels in.
        const double ex = s.WEx ? s.WEx : 1, ey = s.WEy ? s.WEy : 1;
        return {FDest.Left + (wx - s.WOx) * FDestW / ex, FDest.Top + (wy - s.WOy) * FDestH / ey};
    }
    double px, py;
    switch (s.MapMode) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 6: {
            // Millimetres per logical unit for modes 2 to 6: tenths and hundredths of a
            // millimetre, hundredths and thousandths of an inch, and 1/1440 inch. In these modes y
            // grows upwards, hence the minus sign below.
            static constexpr double mm[] = {0.1, 0.01, 0.254, 0.0254, 25.4 / 1440};
            const double u = mm[s.MapMode - 2];
            px = (wx - s.WOx) * u * FPxPerMmX + s.VOx;
            py = -(wy - s.WOy) * u * FPxPerMmY + s.VOy;
            break;
        }
        case MM_ISOTROPIC:
        case MM_ANISOTROPIC: {
            double sx = s.VEx / (s.WEx ? s.WEx : 1), sy = s.VEy / (s.WEy ? s.WEy : 1);
            if (s.MapMode == MM_ISOTROPIC) {
                // Both axes take the smaller scale but keep their own direction: 2 and -3 become 2
                // and -2.
                const double m = std::min(std::fabs(sx), std::fabs(sy));
                sx = std::copysign(m, sx);
                sy = std::copysign(m, sy);
            }
            px = (wx - s.WOx) * sx + s.VOx;
            py = (wy - s.WOy) * sy + s.VOy;
            break;
        }
        default: px = wx - s.WOx + s.VOx; py = wy - s.WOy + s.VOy;
    }
    return {FDest.Left + (px - FFrameX) * FDestW / FFrameW, FDest.Top + (py - FFrameY) * FDestH / FFrameH};
}

TRect TPlayer::DeviceRect(double L, double T, double R, double B) const {
    const TPointF a = Map(L, T), b = Map(R, B);
    const int32_t x1 = RoundCoord(a.X), y1 = RoundCoord(a.Y), x2 = RoundCoord(b.X), y2 = RoundCoord(b.Y);
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

void TPlayer::IntersectClip(double L, double T, double R, double B) {
    CombineClip(TRegion(DeviceRect(L, T, R, B)), TRegion::rcAnd);
}

void TPlayer::ExcludeClip(double L, double T, double R, double B) {
    CombineClip(TRegion(DeviceRect(L, T, R, B)), TRegion::rcDiff);
}

// Region is in device pixels. FState.Clip changes only once the combination has succeeded; after
// running out of budget the former clip stays in place.
void TPlayer::CombineClip(const TRegion& Region, TRegion::TCombine Op) {
    // Without a clip region the whole surface is drawable.
    TRegion clip = FState.Clip ? *FState.Clip : TRegion(FRaster.Surface());
    if (!clip.Combine(Region, Op, FWork, FWorkBudget)) return AbortOverBudget("region needs more work than allowed");
    // A new region is made instead of changing the old one, because saved states can share the
    // same pointer. ApplyClip must follow whenever FState.Clip is replaced, as in OffsetClip and
    // RestoreState.
    FState.Clip = std::make_shared<const TRegion>(std::move(clip));
    ApplyClip();
}

bool TPlayer::MakeRegion(const std::vector<TRect>& Rects, TRegion& Out) {
    if (Out.AssignRects(Rects, FWork, FWorkBudget)) return true;
    AbortOverBudget("region needs more work than allowed");
    return false;
}

bool TPlayer::LogicalRegion(const std::vector<TRect>& Rects, TRegion& Out) {
    std::vector<TRect> device;
    device.reserve(Rects.size());
    for (const TRect& r : Rects) device.push_back(DeviceRect(r.Left, r.Top, r.Right, r.Bottom));
    return MakeRegion(device, Out);
}

// Scans the polygons as a fill would and turns each run of pixels into a rectangle one row high:
// row 5 from 10 to 20 becomes {10, 5, 20, 6}. The surface, not the current clip, bounds the scan.
bool TPlayer::PolygonRegion(const std::vector<TPolygonF>& Polys, bool Winding, TRegion& Out) {
    if (!Charge(Polys)) return false;
    std::vector<TRect> rows;
    TShapeRaster::ScanPolygons(Polys, Winding, FRaster.Surface(), [&](int64_t Y, int64_t X0, int64_t X1) {
        rows.push_back({int32_t(X0), int32_t(Y), int32_t(X1), int32_t(Y + 1)});
    });
    return MakeRegion(rows, Out);
}

// Counts the work a fill will take (rows times edges, plus the pixels) and stops the play when
// the file asks for more than the budget.
bool TPlayer::Spend(double Units) {
    // The negated test catches NaN as well as huge values, so the conversion to int64_t below
    // stays in range.
    if (!(Units < 9e15)) return AbortOverBudget("drawing needs more work than allowed"), false;
    FWork += int64_t(Units);
    if (FWork > FWorkBudget) return AbortOverBudget("drawing needs more work than allowed"), false;
    return true;
}

// Estimates a fill before it is done. A 20 x 10 rectangle well inside the clip has 4 edges, 28
// edge rows (2 + 12 + 2 + 12) and 11 x 21 pixels, giving 8 + 28 * kEdgeRowCost + 231 * PixelCost.
bool TPlayer::Charge(const std::vector<TPolygonF>& Polys, double PixelCost) {
    // A fill sorts its edges, meets each on the rows it spans and paints at most the pixels of its
    // bounds.
    const TRect c = FRaster.Clip();
    double minY = 1e18, maxY = -1e18, minX = 1e18, maxX = -1e18, edgeRows = 0, edges = 0;
    for (const TPolygonF& p : Polys)
        for (size_t i = 0; i < p.size(); ++i, ++edges) {
            const TPointF& q = p[i];
            const TPointF& r = p[(i + 1) % p.size()];
            minX = std::min(minX, q.X), maxX = std::max(maxX, q.X);
            minY = std::min(minY, q.Y), maxY = std::max(maxY, q.Y);
            // Only rows inside the clip count, so an edge reaching far off the surface adds at
            // most the clip's height plus 1.
            const double top = std::max<double>(c.Top, std::min(q.Y, r.Y));
            const double bottom = std::min<double>(c.Bottom, std::max(q.Y, r.Y) + 1);
            edgeRows += 1 + (bottom > top ? bottom - top : 0);  // NaN counts as none
        }
    const double rows = std::max(0.0, std::min<double>(c.Bottom, maxY + 1) - std::max<double>(c.Top, minY));
    const double cols = std::max(0.0, std::min<double>(c.Right, maxX + 1) - std::max<double>(c.Left, minX));
    return Spend(edges * std::log2(std::max(edges, 2.0)) + edgeRows * kEdgeRowCost + rows * cols * PixelCost);
}

void TPlayer::FillWith(const std::vector<TPolygonF>& Polys, bool Winding, uint32_t Color) {
    if (FState.Rop2 == R2_NOP || !Charge(Polys)) return;
    FRaster.FillPolygons(Polys, Winding, Color);
}

// Builds the function that gives the brush's colour at a pixel; that function returns false for
// pixels to leave alone. False from BrushPaint itself means there is nothing to paint with, as for
// a null brush or a pattern without a tile. State is captured by value, so the function does not
// follow later changes to FState.
bool TPlayer::BrushPaint(TPixelPaint& Paint) const {
    const TBrushDef& b = FState.Brush;
    const uint32_t color = ColorRef(b.Color), bk = ColorRef(FState.BkColor);
    switch (b.Style) {
        case BS_SOLID:
            Paint = [color](int32_t, int32_t, uint32_t& C) {
                C = color;
                return true;
            };
            return true;
        case BS_HATCHED: {
            const uint32_t hatch = b.Hatch;
            const bool opaque = FState.BkMode == OPAQUE;
            const int32_t ox = FState.BrushOrgX, oy = FState.BrushOrgY;
            Paint = [=](int32_t X, int32_t Y, uint32_t& C) {
                // Coordinates count from the brush origin. The mask repeats the hatch every 8
                // pixels on both sides of it: -8 & 7 is 0 just like 8 & 7.
                X -= ox, Y -= oy;
                const bool h = (Y & 7) == 0, v = (X & 7) == 0, f = ((X - Y) & 7) == 0, d = ((X + Y) & 7) == 0;
                bool on = false;
                switch (hatch) {
                    case 0: on = h; break;
                    case 1: on = v; break;
                    case 2: on = f; break;
                    case 3: on = d; break;
                    case 4: on = h || v; break;
                    default: on = f || d; break;
                }
                if (on) {
                    C = color;
                    return true;
                }
                C = bk;
                return opaque;
            };
            return true;
        }
        case BS_PATTERN:
        case BS_DIBPATTERN:
        case BS_DIBPATTERNPT: {
            if (!b.Pattern) return false;
            std::shared_ptr<const TDibPattern> pattern = b.Pattern;
            const int64_t ox = FState.BrushOrgX, oy = FState.BrushOrgY;
            if (b.Mono) {
                const uint32_t text = ColorRef(FState.TextColor);
                Paint = [pattern, ox, oy, text, bk](int32_t X, int32_t Y, uint32_t& C) {
                    // In a two-colour tile the black pixels (0) take the text colour and the
                    // others the background colour, both as they are when the brush is used.
                    C = pattern->At(X - ox, Y - oy) ? bk : text;
                    return true;
                };
                return true;
            }
            Paint = [pattern, ox, oy](int32_t X, int32_t Y, uint32_t& C) {
                C = pattern->At(X - ox, Y - oy);
                return true;
            };
            return true;
        }
        default: return false;
    }
}

void TPlayer::Fill(const std::vector<TPolygonF>& Polys, bool Winding) {
    const TBrushDef& b = FState.Brush;
    if (b.Style == BS_SOLID) return FillWith(Polys, Winding, ColorRef(b.Color));
    TPixelPaint paint;
    if (!BrushPaint(paint) || FState.Rop2 == R2_NOP || !Charge(Polys, kPatternPixelCost)) return;
    FRaster.FillPolygons(Polys, Winding, paint);
}

namespace {

// Dash and gap lengths of the styled pens, in pixels for one-pixel pens and in widths for wide ones.
std::vector<double> StylePattern(uint32_t Style, bool Wide) {
    switch (Style) {
        case PS_DASH: return Wide ? std::vector<double>{3, 1} : std::vector<double>{18, 6};
        case PS_DOT: return Wide ? std::vector<double>{1, 1} : std::vector<double>{3, 3};
        case PS_DASHDOT: return Wide ? std::vector<double>{3, 1, 1, 1} : std::vector<double>{9, 6, 3, 6};
        case PS_DASHDOTDOT: return Wide ? std::vector<double>{3, 1, 1, 1, 1, 1} : std::vector<double>{9, 3, 3, 3, 3, 3};
        case PS_ALTERNATE: return {1, 1};
        default: return {};
    }
}

// The width a pen is drawn with: whole pixels, one up to a pixel and a half (where Stroke draws a
// one-pixel line). A path's points lie on pixel centres, so the edges of an even width lie on them
// too, where the least excess of a unit over a pixel (a scaled picture, a reference device's
// rounded millimetres) would take in the row beyond each edge and the least shortfall lose one.
double PenPixels(double Width) { return Width > 1.5 ? std::round(Width) : 1.0; }

}  // namespace

// Points are device coordinates. Pens up to 1.5 pixels wide are drawn as one-pixel lines between
// rounded points; wider ones become an outline polygon that is filled. Closed adds the segment
// from the last point back to the first.
void TPlayer::Stroke(const TPolygonF& Points, bool Closed) {
    const TPenDef& pen = FState.Pen;
    const uint32_t style = pen.Style & PS_STYLE_MASK;
    if (style == PS_NULL || FState.Rop2 == R2_NOP || Points.empty()) return;
    const uint32_t color = ColorRef(pen.Color);
    const double width = pen.Cosmetic ? 1 : LengthX(pen.Width);
    const size_t n = Points.size();
    // Dashes: a user style's lengths are logical units for a geometric pen, pixels for a
    // cosmetic one; a classic pen wider than a pixel is geometric, its dashes measured in widths.
    const bool geometric = pen.Extended ? (pen.Style & PS_GEOMETRIC) != 0 : width > 1.5;
    std::vector<double> dashes;
    if (style == PS_USERSTYLE) {
        for (uint32_t v : pen.UserStyle) dashes.push_back(geometric ? LengthX(v) : double(v));
    } else {
        dashes = StylePattern(style, geometric);
        // From widths to pixels: a dash pen 4 pixels wide turns {3, 1} into {12, 4}.
        if (geometric)
            for (double& d : dashes) d *= std::max(width, 1.0);
    }
    double period = 0;
    for (double d : dashes) period += d;
    if (!(period >= 1)) dashes.clear();  // a pattern finer than a pixel draws the whole line
    if (!(width > 1.5)) {
        std::vector<TPolygonF> box{Points};
        if (!Charge(box)) return;
        TLineStyle line;
        for (double d : dashes) line.Dashes.push_back(d < (1 << 24) ? int32_t(std::lround(d)) : 1 << 24);
        line.FillGaps = FState.BkMode == OPAQUE;
        line.GapColor = ColorRef(FState.BkColor);
        TLineStyle* styled = line.Dashes.empty() ? nullptr : &line;
        // A one-pixel line leaves out its last point, so a corner shared by two segments is
        // painted once; painting it twice would undo an XOR mix there.
        for (size_t i = 0; i + 1 < n; ++i)
            FRaster.Line(RoundCoord(Points[i].X), RoundCoord(Points[i].Y), RoundCoord(Points[i + 1].X),
                         RoundCoord(Points[i + 1].Y), color, styled);
        if (Closed && n > 1)
            FRaster.Line(RoundCoord(Points[n - 1].X), RoundCoord(Points[n - 1].Y), RoundCoord(Points[0].X),
                         RoundCoord(Points[0].Y), color, styled);
        return;
    }
    // A wide pen: the outline of its stroke about the pixel centres, filled once.
    // A wide pen, classic or extended, has the caps, joins and dashes its style names, and whole
    // pixels of width (see PenPixels).
    TPenShape shape = PenShape(PenPixels(width));
    if (geometric) shape.Dashes = dashes;
    TPolygonF centred;
    centred.reserve(n);
    for (const TPointF& p : Points) centred.push_back({p.X + 0.5, p.Y + 0.5});
    if (FRaster.Measuring()) {
        // What the stroke can reach: its points widened by the largest of its caps and joins.
        TRectF box;
        for (const TPointF& p : centred) box.Include(p.X, p.Y);
        // At least 1.5 half widths, which covers the corner of a square cap (about 1.41). A pen 10
        // wide reaches 7.5 pixels, or 50 with miter joins and a limit of 10.
        const double reach =
            shape.Width / 2 * std::max(shape.Join == TPenShape::joinMiter ? std::max(shape.MiterLimit, 1.0) : 1.0, 1.5);
        FRaster.Measure(box.Left - reach, box.Top - reach, box.Right + reach, box.Bottom + reach);
        return;
    }
    const TRect c = FRaster.Clip();
    size_t made = 0;
    std::vector<TPolygonF> outline =
        StrokeOutline(centred, Closed, shape, {double(c.Left), double(c.Top), double(c.Right), double(c.Bottom)},
                      1 << 16, kMaxOutlinePoints, &made);
    if (!Spend(double(made) * kOutlinePointCost)) return;
    if (made > kMaxOutlinePoints) return AbortOverBudget("drawing needs more work than allowed");
    // The winding rule keeps places filled where parts of the outline overlap.
    FillWith(outline, true, color);
}

// Cap and join styles other than those named here come out round. Dashes are not set here; Stroke
// adds its own, while WidenPath goes without.
TPenShape TPlayer::PenShape(double Width) const {
    const uint32_t style = FState.Pen.Style, cap = style & PS_ENDCAP_MASK, join = style & PS_JOIN_MASK;
    TPenShape shape;
    shape.Width = Width;
    shape.Cap = cap == PS_ENDCAP_SQUARE ? TPenShape::capSquare
                : cap == PS_ENDCAP_FLAT ? TPenShape::capFlat
                                        : TPenShape::capRound;
    shape.Join = join == PS_JOIN_BEVEL   ? TPenShape::joinBevel
                 : join == PS_JOIN_MITER ? TPenShape::joinMiter
                                         : TPenShape::joinRound;
    shape.MiterLimit = FState.MiterLimit;
    return shape;
}

TPolygonF TPlayer::DevicePoints(const std::vector<TPointF>& Logical) const {
    TPolygonF dev;
    dev.reserve(Logical.size());
    for (const TPointF& p : Logical) dev.push_back(DevicePoint(p.X, p.Y));
    return dev;
}

// Points must already be device coordinates. The total is checked before adding, so the path does
// not grow past kMaxPathPoints here; false means the play has been aborted.
bool TPlayer::AddToPath(TPolygonF Points, bool Closed) {
    if (FPath.PointCount() + Points.size() > kMaxPathPoints) {
        Abort("path holds more points than allowed");
        return false;
    }
    FPath.AddFigure(std::move(Points), Closed);
    return true;
}

void TPlayer::PathLineTo(const TPointF& To) {
    if (FPath.PointCount() + 2 > kMaxPathPoints) return Abort("path holds more points than allowed");
    FPath.LineTo(DevicePoint(FState.CurX, FState.CurY), To);
}

void TPlayer::FillPath(bool Stroked, bool Filled) {
    // Filling closes every figure; the path is used up either way.
    FInPath = false;
    if (Filled) {
        std::vector<TPolygonF> polys = FPath.Polygons();
        // The outlines of a widened path overlap, and the alternate rule would leave holes in the
        // overlaps, so the winding rule is forced.
        Fill(polys, FState.FillMode != ALTERNATE || FPathWidened);
    }
    if (Stroked)
        for (const TMetafilePath::TFigure& f : FPath.Figures()) {
            if (Stopped()) break;
            Stroke(f.Points, f.Closed || Filled);
        }
    FPath.Clear();
    FPathWidened = false;
}

// Mode is taken as a region operation when it is 1 to 5; other values replace the clip. The path
// is used up even when the region could not be made.
void TPlayer::SelectClipPath(uint32_t Mode) {
    FInPath = false;
    TRegion region;
    if (PolygonRegion(FPath.Polygons(), FState.FillMode != ALTERNATE || FPathWidened, region))
        CombineClip(region, Mode >= 1 && Mode <= 5 ? TRegion::TCombine(Mode) : TRegion::rcCopy);
    FPath.Clear();
    FPathWidened = false;
}

// Outside a path, Closed concerns only the outline, since a fill closes its polygon anyway. The
// fill comes first so that the pen lies on top of it.
void TPlayer::Polyline(const std::vector<TPointF>& Logical, bool Closed, bool Filled) {
    if (FInPath) return void(AddToPath(DevicePoints(Logical), Closed));
    TPolygonF dev;
    dev.reserve(Logical.size());
    for (const TPointF& p : Logical) dev.push_back(Map(p.X, p.Y));
    if (Filled) {
        TPolygonF fill;
        for (const TPointF& p : dev) fill.push_back({double(RoundCoord(p.X)), double(RoundCoord(p.Y))});
        Fill({fill}, FState.FillMode != ALTERNATE);
    }
    Stroke(dev, Closed);
}

void TPlayer::PolyPolygon(const std::vector<std::vector<TPointF>>& Logical) {
    if (FInPath) {
        for (const auto& poly : Logical)
            if (!AddToPath(DevicePoints(poly), true)) return;
        return;
    }
    std::vector<TPolygonF> dev;
    for (const auto& poly : Logical) {
        TPolygonF d;
        for (const TPointF& p : poly) {
            const TPointF q = Map(p.X, p.Y);
            d.push_back({double(RoundCoord(q.X)), double(RoundCoord(q.Y))});
        }
        dev.push_back(std::move(d));
    }
    // All polygons go into one fill so that they interact: with ALTERNATE, a polygon inside
    // another cuts a hole.
    Fill(dev, FState.FillMode != ALTERNATE);
    for (const TPolygonF& d : dev) {
        if (Stopped()) return;
        Stroke(d, true);
    }
}

void TPlayer::RectShape(double L, double T, double R, double B) {
    // In a path: the corners counter-clockwise from the top right.
    if (FInPath)
        return void(AddToPath({DevicePoint(R, T), DevicePoint(L, T), DevicePoint(L, B), DevicePoint(R, B)}, true));
    const TRect r = DeviceRect(L, T, R, B);
    if (r.Right <= r.Left || r.Bottom <= r.Top) return;
    const double l = r.Left, t = r.Top, rr = r.Right, b = r.Bottom;
    Fill({{{l, t}, {rr, t}, {rr, b}, {l, b}}}, false);
    // The outline of a one-pixel pen stays within the filled pixels: for (0, 0) to (10, 5) it runs
    // along columns 0 and 9 and rows 0 and 4.
    Stroke({{l, t}, {rr - 1, t}, {rr - 1, b - 1}, {l, b - 1}}, true);
}

// Points of an ellipse arc, from angle A0 to A1 (radians, counter-clockwise as seen).
void ArcPoints(double CX, double CY, double RX, double RY, double A0, double A1, TPolygonF& Out) {
    const double span = A1 - A0;
    // One step for about 2 pixels of arc, from 8 to 4096 steps: a full circle of radius 100 gets
    // 315.
    const int n = std::clamp(int(std::ceil(std::fabs(span) * std::max(RX, RY) / 2)), 8, 4096);
    Out.reserve(Out.size() + size_t(n) + 1);
    for (int k = 0; k <= n; ++k) {
        const double a = A0 + span * k / n;
        Out.push_back({CX + RX * std::cos(a), CY - RY * std::sin(a)});
    }
}

void TPlayer::EllipseShape(double L, double T, double R, double B) {
    const TRect r = DeviceRect(L, T, R, B);
    if (r.Right <= r.Left || r.Bottom <= r.Top) return;
    const double cx = (r.Left + r.Right) / 2.0, cy = (r.Top + r.Bottom) / 2.0;
    const double rx = (r.Right - r.Left) / 2.0, ry = (r.Bottom - r.Top) / 2.0;
    TPolygonF fill, outline;
    ArcPoints(cx, cy, rx, ry, 0, 2 * kPi, fill);
    fill.pop_back();
    if (FInPath) return void(AddToPath(std::move(fill), true));
    Fill({fill}, false);
    // The outline passes through pixel positions 0 to 9 for a box from 0 to 10: centre 4.5 and
    // radius 4.5 instead of 5 and 5.
    ArcPoints(cx - 0.5, cy - 0.5, std::max(0.0, rx - 0.5), std::max(0.0, ry - 0.5), 0, 2 * kPi, outline);
    outline.pop_back();
    Stroke(outline, true);
}

void TPlayer::RoundRectShape(double L, double T, double R, double B, double CW, double CH) {
    const TRect r = DeviceRect(L, T, R, B);
    if (r.Right <= r.Left || r.Bottom <= r.Top) return;
    // Radii are limited to half the box; larger ones would make neighbouring corners cross.
    const double rx = std::min(LengthX(CW) / 2, (r.Right - r.Left) / 2.0);
    const double ry = std::min(LengthY(CH) / 2, (r.Bottom - r.Top) / 2.0);
    auto shape = [&](double l, double t, double rr, double b, TPolygonF& out) {
        ArcPoints(rr - rx, t + ry, rx, ry, 0, kPi / 2, out);
        ArcPoints(l + rx, t + ry, rx, ry, kPi / 2, kPi, out);
        ArcPoints(l + rx, b - ry, rx, ry, kPi, 1.5 * kPi, out);
        ArcPoints(rr - rx, b - ry, rx, ry, 1.5 * kPi, 2 * kPi, out);
    };
    TPolygonF fill, outline;
    shape(r.Left, r.Top, r.Right, r.Bottom, fill);
    if (FInPath) return void(AddToPath(std::move(fill), true));
    Fill({fill}, false);
    shape(r.Left, r.Top, r.Right - 1, r.Bottom - 1, outline);
    Stroke(outline, true);
}

void TPlayer::ArcShape(double L, double T, double R, double B, double XS, double YS, double XE, double YE,
                       TArcKind Kind) {
    const TRect r = DeviceRect(L, T, R, B);
    if (r.Right <= r.Left || r.Bottom <= r.Top) return;
    const double cx = (r.Left + r.Right) / 2.0, cy = (r.Top + r.Bottom) / 2.0;
    const double rx = (r.Right - r.Left) / 2.0, ry = (r.Bottom - r.Top) / 2.0;
    const TPointF s = Map(XS, YS), e = Map(XE, YE);
    // Scaling by the other radius turns the direction of the point into the ellipse's own angle,
    // so the arc starts where the ray from the centre through the point meets the ellipse.
    const double a0 = std::atan2(-(s.Y - cy) * rx, (s.X - cx) * ry);
    // The end angle is raised until it lies beyond the start, so arcs run counter-clockwise: from
    // 90 to 0 degrees is a sweep of 270. Equal directions give the full ellipse.
    double a1 = std::atan2(-(e.Y - cy) * rx, (e.X - cx) * ry);
    while (a1 <= a0) a1 += 2 * kPi;
    TPolygonF pts;
    ArcPoints(cx, cy, rx, ry, a0, a1, pts);
    if (Kind == akPie) pts.push_back({cx, cy});
    if (FInPath) return void(AddToPath(std::move(pts), Kind != akArc));
    if (Kind == akArc) return Stroke(pts, false);
    Fill({pts}, false);
    Stroke(pts, true);
}

void TPlayer::LineTo(double X, double Y) {
    if (FInPath)
        PathLineTo(DevicePoint(X, Y));
    else
        Stroke({Map(FState.CurX, FState.CurY), Map(X, Y)}, false);
    // The position moves only after drawing, because both branches use the old one as the line's
    // start.
    FState.CurX = X;
    FState.CurY = Y;
}

void TPlayer::Text(double X, double Y, const std::string& S, const TRect* OpaqueRect) {
    if (OpaqueRect && OpaqueRect->Right > OpaqueRect->Left && OpaqueRect->Bottom > OpaqueRect->Top) {
        const double l = OpaqueRect->Left, t = OpaqueRect->Top, r = OpaqueRect->Right, b = OpaqueRect->Bottom;
        FillWith({{{l, t}, {r, t}, {r, b}, {l, b}}}, false, ColorRef(FState.BkColor));
    }
    if (S.empty()) return;
    // Measuring comes before the test for a painter, so the measured size does not depend on
    // whether one is installed.
    if (FRaster.Measuring()) {
        // The box the text can take: its height above and below the reference point, and a
        // height a character either way.
        const TPointF p = (FState.TextAlign & TA_UPDATECP) ? Map(FState.CurX, FState.CurY) : Map(X, Y);
        const double h = FState.Font.Height ? LengthY(std::fabs(FState.Font.Height)) : 12;
        if (!(h <= kMaxFontPixels)) return;  // never drawn
        const double w = std::max(h, 1.0) * double(S.size());
        FRaster.Measure(p.X - w, p.Y - 2 * h, p.X + w, p.Y + 2 * h);
        return;
    }
    if (!GetMetafileTextPainter()) {
        ++FReport.Skipped;
        return;
    }
    TMetafileText t;
    if (FState.TextAlign & TA_UPDATECP) X = FState.CurX, Y = FState.CurY;
    const TPointF p = Map(X, Y);
    t.Text = S;
    t.X = p.X;
    t.Y = p.Y;
    t.Align = FState.TextAlign;
    const double h = FState.Font.Height ? LengthY(std::fabs(FState.Font.Height)) : 12;
    const double largestFont = std::min(kMaxFontPixels, kMaxFontPerSide * std::max(FTarget.Width(), FTarget.Height()));
    if (!(h <= largestFont)) {  // also NaN
        ++FReport.Skipped;
        return;
    }
    t.Height = std::max(h, 1.0);
    t.Weight = FState.Font.Weight;
    t.Italic = FState.Font.Italic;
    t.Underline = FState.Font.Underline;
    t.StrikeOut = FState.Font.StrikeOut;
    t.FaceName = FState.Font.Face;
    t.Angle = FState.Font.Escapement / 10;
    t.Color = ColorRef(FState.TextColor);
    t.Opaque = FState.BkMode == OPAQUE;
    t.BkColor = ColorRef(FState.BkColor);
    t.Clip = FRaster.Clip();
    // Two opposite corners are enough here, as Charge takes the area from the bounds of the
    // points.
    if (!Charge({{{p.X - t.Height * S.size(), p.Y - 2 * t.Height}, {p.X + t.Height * S.size(), p.Y + 2 * t.Height}}}))
        return;
    // The glyphs: one per character (a UTF-8 lead byte), each rasterised whole.
    const auto glyphs = std::count_if(S.begin(), S.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; });
    if (!Spend(double(glyphs) * t.Height * t.Height * kGlyphPixelCost)) return;
    GetMetafileTextPainter()(FTarget, t);
}

void TPlayer::OffsetClip(double DX, double DY) {
    if (!FState.Clip) return;  // no clip region: the whole surface stays drawable
    // Mapping both the offset and the origin and taking the difference cancels the shifts of the
    // mapping and leaves its scale and rotation.
    const TPointF a = Map(0, 0), b = Map(DX, DY);
    TRegion moved = *FState.Clip;
    moved.Offset(RoundCoord(b.X - a.X), RoundCoord(b.Y - a.Y));
    // What was moved off the surface is gone.
    if (!moved.Combine(TRegion(FRaster.Surface()), TRegion::rcAnd, FWork, FWorkBudget))
        return AbortOverBudget("region needs more work than allowed");
    FState.Clip = std::make_shared<const TRegion>(std::move(moved));
    ApplyClip();
}

void TPlayer::AngleArc(double X, double Y, double R, double Start, double Sweep) {
    // A line from the current position to the arc's start, then the arc counter-clockwise (for
    // a positive sweep) as the picture is seen; the current position ends at the arc's end.
    if (!std::isfinite(Start) || !std::isfinite(Sweep)) return;
    Sweep = std::clamp(Sweep, -360.0, 360.0);
    const double a0 = std::fmod(Start, 360.0) * kPi / 180, span = Sweep * kPi / 180;
    const double devR = std::max(LengthX(R), LengthY(R));
    // The radius is held to 1e6 so that the step count fits an int before it is clamped.
    const int n = std::clamp(int(std::ceil(std::fabs(span) * std::min(devR, 1e6) / 2)), 8, 4096);
    std::vector<TPointF> pts{{FState.CurX, FState.CurY}};
    for (int k = 0; k <= n; ++k) {
        const double a = a0 + span * k / n;
        pts.push_back({X + R * std::cos(a), Y - R * std::sin(a)});
    }
    if (FInPath) {
        // PathLineTo starts from the current position, so that is moved on after each point;
        // starting at 1 skips the old position.
        for (size_t i = 1; i < pts.size() && !Stopped(); ++i) {
            PathLineTo(DevicePoint(pts[i].X, pts[i].Y));
            FState.CurX = pts[i].X, FState.CurY = pts[i].Y;
        }
        return;
    }
    Polyline(pts, false, false);
    FState.CurX = pts.back().X, FState.CurY = pts.back().Y;
}

// Collects points into a figure and draws it when a move, a close flag or the end of the list
// comes. Types must hold one byte for each point of Logical.
void TPlayer::PolyDraw(const std::vector<TPointF>& Logical, const uint8_t* Types) {
    constexpr uint8_t PT_CLOSEFIGURE = 1, PT_LINETO = 2, PT_BEZIERTO = 4, PT_MOVETO = 6;
    // The figure drawn so far, from its first point (logical units).
    std::vector<TPointF> figure{{FState.CurX, FState.CurY}};
    auto finish = [&](bool Closed) {
        if (figure.size() >= 2) {
            if (FInPath)
                AddToPath(DevicePoints(figure), Closed);
            else
                Polyline(figure, Closed, false);
        }
        // The next figure starts at the first point after a close and at the last point otherwise.
        const TPointF start = figure.front(), last = figure.back();
        figure = {Closed ? start : last};
    };
    for (size_t i = 0; i < Logical.size() && !Stopped(); ++i) {
        const uint8_t type = Types[i] & ~PT_CLOSEFIGURE;
        size_t last = i;
        if (type == PT_MOVETO) {
            finish(false);
            figure = {Logical[i]};
        } else if (type == PT_LINETO) {
            figure.push_back(Logical[i]);
        } else if (type == PT_BEZIERTO && i + 2 < Logical.size() && (Types[i + 1] & ~PT_CLOSEFIGURE) == PT_BEZIERTO &&
                   (Types[i + 2] & ~PT_CLOSEFIGURE) == PT_BEZIERTO) {
            // A Bezier piece takes three entries, two control points and an end point, and starts
            // at the figure's last point. It becomes 16 straight pieces; at k = 16, t is 1 and the
            // point is exactly d.
            const TPointF a = figure.back(), b = Logical[i], c = Logical[i + 1], d = Logical[i + 2];
            for (int k = 1; k <= 16; ++k) {
                const double t = k / 16.0, u = 1 - t;
                figure.push_back({u * u * u * a.X + 3 * u * u * t * b.X + 3 * u * t * t * c.X + t * t * t * d.X,
                                  u * u * u * a.Y + 3 * u * u * t * b.Y + 3 * u * t * t * c.Y + t * t * t * d.Y});
            }
            // Moves the loop past the two further points and makes the close flag count on the end
            // point.
            last = i + 2;
        } else {
            break;  // a point of no known type ends the drawing
        }
        i = last;
        if (Types[last] & PT_CLOSEFIGURE) finish(true);
        if (figure.size() > kMaxPathPoints) return Abort("path holds more points than allowed");
    }
    const TPointF end = figure.back();
    finish(false);
    FState.CurX = end.X, FState.CurY = end.Y;
}

void TPlayer::WidenPath() {
    // Every figure becomes the outline of its stroke with the selected pen (whole pixels wide).
    const TPenDef& pen = FState.Pen;
    if ((pen.Style & PS_STYLE_MASK) == PS_NULL) return FPath.Clear();
    const TPenShape shape = PenShape(PenPixels(pen.Cosmetic ? 1.0 : LengthX(pen.Width)));
    const TRect c = FRaster.Clip();
    const TRectF visible = FRaster.Measuring()
                               ? TRectF{-TRegion::Far, -TRegion::Far, TRegion::Far, TRegion::Far}
                               : TRectF{double(c.Left), double(c.Top), double(c.Right), double(c.Bottom)};
    // The outline of every figure together holds at most kMaxOutlinePoints: widening a widened
    // path again multiplies its points.
    std::vector<TPolygonF> outline;
    size_t points = 0;
    for (const TMetafilePath::TFigure& f : FPath.Figures()) {
        TPolygonF centred;
        for (const TPointF& p : f.Points) centred.push_back({p.X + 0.5, p.Y + 0.5});
        size_t made = 0;
        std::vector<TPolygonF> parts =
            StrokeOutline(centred, f.Closed, shape, visible, 1 << 16, kMaxOutlinePoints - points, &made);
        if (!Spend(double(made) * kOutlinePointCost)) return;
        // This test also keeps the subtraction from wrapping on the next pass, as points cannot
        // exceed kMaxOutlinePoints.
        if (made > kMaxOutlinePoints - points) return Abort("path holds more points than allowed");
        points += made;
        for (TPolygonF& part : parts) outline.push_back(std::move(part));
    }
    // The old figures must go before the new ones are added, or both would be in the path and
    // count towards its limit.
    FPath.Clear();
    for (TPolygonF& part : outline)
        if (!AddToPath(std::move(part), true)) return;
    FPathWidened = true;
}

// The alternate rule needs rectangles that do not overlap, as ground covered twice would stay
// unpainted.
void TPlayer::FillRegion(const TRegion& Region) {
    std::vector<TPolygonF> rects;
    for (const TRect& r : Region.Rects()) {
        const double l = r.Left, t = r.Top, rr = r.Right, b = r.Bottom;
        rects.push_back({{l, t}, {rr, t}, {rr, b}, {l, b}});
    }
    Fill(rects, false);
}

void TPlayer::FrameRegion(const TRegion& Region, double Width, double Height) {
    // The frame is what the region loses when it is moved by the frame's width and height each way.
    const int64_t w = Width > 1 ? (Width < TRegion::Far ? std::llround(Width) : TRegion::Far) : 1;
    const int64_t h = Height > 1 ? (Height < TRegion::Far ? std::llround(Height) : TRegion::Far) : 1;
    TRegion inner = Region;
    // For columns 0 to 9 and w = 2, the copies cover 2 to 11 and -2 to 7; what they share is 2 to
    // 7, so the frame is columns 0, 1, 8 and 9.
    const int64_t moves[4][2] = {{w, 0}, {-w, 0}, {0, h}, {0, -h}};
    for (const auto& m : moves) {
        TRegion moved = Region;
        moved.Offset(m[0], m[1]);
        if (!inner.Combine(moved, TRegion::rcAnd, FWork, FWorkBudget))
            return AbortOverBudget("region needs more work than allowed");
    }
    TRegion frame = Region;
    if (!frame.Combine(inner, TRegion::rcDiff, FWork, FWorkBudget))
        return AbortOverBudget("region needs more work than allowed");
    FillRegion(frame);
}

// Inverts by filling with R2_NOT, which ignores the colour but still needs a brush that paints
// every pixel, so a solid one is lent for the call. The mix is kept both in FState and in FRaster,
// and both must be put back.
void TPlayer::InvertRegion(const TRegion& Region) {
    const TBrushDef brush = FState.Brush;
    const int32_t mix = FState.Rop2;
    FState.Brush = {BS_SOLID, 0, 0, nullptr};
    FState.Rop2 = R2_NOT;
    FRaster.SetMix(R2_NOT);
    FillRegion(Region);
    FState.Brush = brush;
    FState.Rop2 = mix;
    FRaster.SetMix(mix);
}

// Rectangles come out in the units of the record, unmapped. Two rectangles after a 32-byte header
// need 64 bytes; the product is made in 64 bits so a huge count cannot wrap, and it is checked
// before memory is reserved.
bool TPlayer::ReadRegionData(const uint8_t* P, uint64_t Size, std::vector<TRect>& Rects) {
    // The header: its size (32), type, rectangle count, bytes of rectangles, bounds; then the
    // rectangles.
    if (Size < 32) return false;
    const uint32_t headerSize = U32(P), count = U32(P + 8);
    if (headerSize < 32 || headerSize > Size || uint64_t(count) * 16 > Size - headerSize) return false;
    Rects.clear();
    Rects.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* q = P + headerSize + uint64_t(i) * 16;
        Rects.push_back({I32(q), I32(q + 4), I32(q + 8), I32(q + 12)});
    }
    return true;
}

bool TPlayer::ReadWmfRegion(const uint8_t* P, uint32_t Words, std::vector<TRect>& Rects) {
    // Words: next in chain, object type, object count (2), region size, scan count, largest scan,
    // bounds (4), then the scans: a count of x coordinates, top, bottom, the coordinates (left and
    // right in pairs), the count again.
    if (Words < 11) return false;
    auto W = [&](uint64_t K) { return I16(P + K * 2); };
    const uint32_t scans = U16(P + 10);
    uint64_t k = 11;
    Rects.clear();
    for (uint32_t i = 0; i < scans; ++i) {
        if (k + 3 > Words) return false;
        const uint32_t count = U16(P + k * 2);
        // A scan takes 4 + count words: with count 4 that is 8 words and two rectangles. Odd
        // counts are refused because the coordinates come in pairs.
        if (count % 2 || k + 4 + count > Words) return false;
        const int32_t top = W(k + 1), bottom = W(k + 2);
        for (uint32_t j = 0; j < count; j += 2) Rects.push_back({W(k + 3 + j), top, W(k + 4 + j), bottom});
        k += 4 + count;
    }
    return true;
}

// Tools are copied into FState, so deleting the object later does not change what is selected. A
// region is not kept as a tool: it replaces the clip, mapped with the transform of this moment.
void TPlayer::Select(const TObjectDef& O) {
    switch (O.Kind) {
        case TObjectDef::Pen: FState.Pen = O.PenDef; break;
        case TObjectDef::Brush: FState.Brush = O.BrushDef; break;
        case TObjectDef::Font: FState.Font = O.FontDef; break;
        case TObjectDef::Region: {
            TRegion region;
            if (O.RegionRects && LogicalRegion(*O.RegionRects, region)) CombineClip(region, TRegion::rcCopy);
            break;
        }
        case TObjectDef::Other: FState.Brush.Style = BS_NULL; break;  // a brush the player cannot draw
    }
}

// A set top bit marks a stock object: 0x80000004 is the black brush and 0x80000005 the null one.
// Out is left untouched when the handle names no brush.
bool TPlayer::BrushOf(uint32_t Handle, TBrushDef& Out) const {
    if (Handle & 0x80000000u) {
        static constexpr uint32_t brushes[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
        const uint32_t index = Handle & 0x7FFFFFFF;
        if (index <= 4) return Out = {BS_SOLID, brushes[index], 0, nullptr}, true;
        if (index == 5) return Out = {BS_NULL, 0, 0, nullptr}, true;
        if (index == 18) return Out = {BS_SOLID, 0xFFFFFF, 0, nullptr}, true;
        return false;
    }
    auto it = FObjects.find(Handle);
    if (it == FObjects.end() || it->second.Kind != TObjectDef::Brush) return false;
    Out = it->second.BrushDef;
    return true;
}

// Works on the bare stock number, without the top bit that BrushOf strips. Numbers not listed
// leave the state as it is; 10 to 17 all select the default font.
void TPlayer::SelectStock(uint32_t Index) {
    static constexpr uint32_t brushes[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    if (Index <= 4) FState.Brush = {BS_SOLID, brushes[Index], 0, nullptr};
    if (Index == 5) FState.Brush = {BS_NULL, 0, 0, nullptr};
    if (Index == 6) FState.Pen = {0, 0, true, 0xFFFFFF, false, {}};
    if (Index == 7 || Index == 19) FState.Pen = {0, 0, true, 0, false, {}};
    if (Index == 8) FState.Pen = {PS_NULL, 0, true, 0, false, {}};
    if (Index >= 10 && Index <= 17) FState.Font = {};
    if (Index == 18) FState.Brush = {BS_SOLID, 0xFFFFFF, 0, nullptr};
}

void TPlayer::RestoreState(int32_t N) {
    // N < 0: that many states back; N > 0: the N-th saved state (1 the first).
    size_t keep;
    if (N < 0) {
        // Widened before negating, as the smallest int32_t has no positive counterpart. Going back
        // further than was saved changes nothing.
        if (size_t(-int64_t(N)) > FSaved.size()) return;
        keep = FSaved.size() - size_t(-int64_t(N));
    } else {
        if (N == 0 || size_t(N) > FSaved.size()) return;
        keep = size_t(N) - 1;
    }
    FState = FSaved[keep];
    // The restored state and the ones saved after it are dropped: with three saved, -1 restores
    // the third and leaves two, while 1 restores the first and leaves none.
    FSaved.resize(keep);
    ApplyClip();
    FRaster.SetMix(FState.Rop2);
}

// Freed slots are used again before new ones, since the records of a classic metafile name objects
// by slot number and expect this numbering. UINT32_MAX means FNextSlot has reached FObjectLimit
// and nothing was stored.
uint32_t TPlayer::AddWmfObject(TObjectDef O) {
    uint32_t slot;
    if (!FFreeSlots.empty()) {
        slot = *FFreeSlots.begin();
        FFreeSlots.erase(FFreeSlots.begin());
    } else {
        if (FNextSlot >= FObjectLimit) return UINT32_MAX;
        slot = FNextSlot++;
    }
    FObjects[slot] = std::move(O);
    return slot;
}

// --- classic metafiles -----------------------------------------------------------------------
}  // namespace plat::metafile
