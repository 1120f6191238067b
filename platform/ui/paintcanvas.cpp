/*
 * Draws lines, shapes, text and pictures by mixing colours into borrowed surface pixels. Drawing
 * calls add FOrigin to their coordinates in 64 bits and open a TTarget, which lends the affected
 * box and returns it when destroyed. Wide strokes, ellipses, arcs, polygon fills and text are
 * first rasterised by Qt into a TMask, and then each covered pixel is mixed once. Clip rectangles
 * are kept in surface coordinates: an empty FClip means no clipping, unless FClipEmpty says that
 * nothing may be drawn.
 */
#include "platform/ui/paintcanvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gdi/dibsource.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/coordinatelimit.h"
#include "platform/ui/paintsurface.h"

namespace plat {

namespace {

// The colour part of a pixel. The inverting modes also flip the top byte, so results are cut to
// this mask before they are stored.
constexpr uint32_t kRgbMask = 0xFFFFFF;

// Pen and brush colour P over pixel D (bitwise, so the byte order does not matter).
uint32_t MixPen(TPenMode Mode, uint32_t P, uint32_t D) {
    // Modes using ~ return bits above the colour as well; TTarget::Pen masks them off and sets the
    // top byte to 0xFF. As an example, pmXor with P 0xFF0000 over D 0xFFFF00 gives 0x00FF00, and a
    // second pass restores D.
    switch (Mode) {
        case pmBlack: return 0;
        case pmWhite: return kRgbMask;
        case pmNop: return D;
        case pmNot: return ~D;
        case pmCopy: return P;
        case pmNotCopy: return ~P;
        case pmMergePenNot: return P | ~D;
        case pmMaskPenNot: return P & ~D;
        case pmMergeNotPen: return ~P | D;
        case pmMaskNotPen: return ~P & D;
        case pmMerge: return P | D;
        case pmNotMerge: return ~(P | D);
        case pmMask: return P & D;
        case pmNotMask: return ~(P & D);
        case pmXor: return P ^ D;
        case pmNotXor: return ~(P ^ D);
    }
    return P;
}

// StretchDraw asks this first, because MixRop treats a code it does not list as a plain copy.
bool KnownRop(uint32_t Rop) {
    switch (Rop) {
        case SRCCOPY:
        case SRCINVERT:
        case SRCPAINT:
        case SRCAND:
        case SRCERASE:
        case NOTSRCCOPY:
        case NOTSRCERASE:
        case MERGEPAINT:
        case DSTINVERT:
        case BLACKNESS:
        case WHITENESS: return true;
        default: return false;
    }
}

// S is the source pixel and D the one on the surface. SRCCOPY has no case of its own and takes the
// default. Bits above the colour are left for the caller to mask.
uint32_t MixRop(uint32_t Rop, uint32_t S, uint32_t D) {
    switch (Rop) {
        case SRCINVERT: return S ^ D;
        case SRCPAINT: return S | D;
        case SRCAND: return S & D;
        case SRCERASE: return S & ~D;
        case NOTSRCCOPY: return ~S;
        case NOTSRCERASE: return ~(S | D);
        case MERGEPAINT: return ~S | D;
        case DSTINVERT: return ~D;
        case BLACKNESS: return 0;
        case WHITENESS: return kRgbMask;
        default: return S;
    }
}

// Dash patterns of one-pixel pens: lengths of the drawn and skipped runs, in pixels.
std::vector<int> DashPattern(TPenStyle Style) {
    // Entries alternate between drawn and skipped, starting with drawn, so each pattern needs an
    // even number of them to repeat properly. An empty pattern means a solid line.
    switch (Style) {
        case psDash: return {18, 6};
        case psDot: return {3, 3};
        case psDashDot: return {9, 6, 3, 6};
        case psDashDotDot: return {9, 3, 3, 3, 3, 3};
        default: return {};
    }
}

// Tells whether step Index (not negative) of a line falls in a drawn run. With {9, 6, 3, 6} the
// cycle is 24: index 40 becomes 16, less 9 and 6 leaves 1, which lies in the third run, so it is
// drawn.
bool DashOn(const std::vector<int>& Pattern, int64_t Index) {
    if (Pattern.empty()) return true;
    int total = 0;
    for (int n : Pattern) total += n;
    int64_t i = Index % total;
    for (size_t k = 0; k < Pattern.size(); ++k) {
        if (i < Pattern[k]) return (k % 2) == 0;
        i -= Pattern[k];
    }
    return true;
}

// The remainder in 0..M-1 for negative A too, where % alone keeps the sign: -3 and 8 give 5.
// Hatches need this because X - Y is often negative.
int64_t PosMod(int64_t A, int64_t M) { return ((A % M) + M) % M; }

// Whether a hatch brush draws surface pixel (X, Y); the patterns repeat every 8 pixels from the
// surface's origin.
bool HatchHit(TBrushStyle Style, int64_t X, int64_t Y) {
    // The diagonals follow from constant differences and sums: (3, 3) and (11, 3) both have X - Y
    // divisible by 8 and lie on bsFDiagonal lines, which fall to the right. Tying the pattern to
    // the surface and not to the figure makes neighbouring fills join up.
    const bool h = PosMod(Y, 8) == 0, v = PosMod(X, 8) == 0;
    const bool f = PosMod(X - Y, 8) == 0, b = PosMod(X + Y, 8) == 0;
    switch (Style) {
        case bsHorizontal: return h;
        case bsVertical: return v;
        case bsFDiagonal: return f;
        case bsBDiagonal: return b;
        case bsCross: return h || v;
        case bsDiagCross: return f || b;
        default: return true;
    }
}

// V cut to the range of int32_t: sums of canvas coordinates and sizes that pass its ends.
int32_t Saturate(int64_t V) { return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

// Nearest-integer division for a non-negative numerator and positive denominator.
int64_t RoundDiv(int64_t A, int64_t B) { return (2 * A + B) / (2 * B); }

QFont MakeFont(const TFont& F) {
    QFont f(QString::fromStdString(F.Name));
    // The sign of Height is dropped, and 0 becomes 1 because Qt does not accept a pixel size of
    // zero.
    f.setPixelSize(std::max(1, std::abs(F.Height)));
    f.setBold(F.Style.Contains(fsBold));
    f.setItalic(F.Style.Contains(fsItalic));
    f.setUnderline(F.Style.Contains(fsUnderline));
    f.setStrikeOut(F.Style.Contains(fsStrikeOut));
    // TMask::Hit counts any non-zero coverage as a full pixel, so smoothed glyph edges would come
    // out too thick.
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

// Qt's fonts and font metrics need a QGuiApplication. The public text methods call this before
// creating either, so its absence becomes an exception the caller can handle.
void RequireGuiApplication() {
    if (!QGuiApplication::instance()) throw EInvalidOperation("Text needs the application object");
}

// A white-on-black coverage image of Box (surface coordinates) for Qt to rasterise a shape into,
// without smoothing.
struct TMask {
    // Image pixel (0, 0) stands for the top left corner of Box; the methods take surface
    // coordinates and subtract that corner.
    QImage Image;
    QRect Box;
    explicit TMask(const QRect& B) : Image(B.size(), QImage::Format_RGB32), Box(B) { Image.fill(0xFF000000u); }
    // There is no range test here, so callers must keep (X, Y) inside Box, as loops over
    // target.Box do.
    bool Hit(int X, int Y) const {
        return (reinterpret_cast<const uint32_t*>(Image.constScanLine(Y - Box.top()))[X - Box.left()] & 0xFF) != 0;
    }
    // Points outside Box are ignored, which lets MarkShortArc pass samples that lie beyond the
    // target.
    void Set(int X, int Y) {
        if (Box.contains(X, Y))
            reinterpret_cast<uint32_t*>(Image.scanLine(Y - Box.top()))[X - Box.left()] = 0xFFFFFFFFu;
    }
    bool Empty() const {
        for (int y = 0; y < Image.height(); ++y) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(Image.constScanLine(y));
            if (std::any_of(row, row + Image.width(), [](uint32_t V) { return (V & 0xFF) != 0; })) return false;
        }
        return true;
    }
};

// The box Qt strokes the outline of the ellipse in (L, T)-(R, B) (ordered, surface coordinates)
// along: through the centres of the outermost pixels, cut to the coordinate limit.
QRectF OutlineBox(int64_t L, int64_t T, int64_t R, int64_t B) {
    // For a box from 10 to 20 the outline runs from 10.5 to 19.5, the centres of its first and
    // last pixel, hence the width R - L - 1.
    L = LimitCoordinate(L), T = LimitCoordinate(T), R = LimitCoordinate(R), B = LimitCoordinate(B);
    return QRectF(double(L) + 0.5, double(T) + 0.5, double(R - L - 1), double(B - T - 1));
}

// Shifts the painter so that callers draw in surface coordinates. They must end it before reading
// the mask, and it must not outlive the mask's image.
void BeginMaskPainter(QPainter& P, TMask& M) {
    P.begin(&M.Image);
    P.setRenderHint(QPainter::Antialiasing, false);
    P.translate(-M.Box.left(), -M.Box.top());
}

// The pixels along an arc too short for the painter to cover the centre of any pixel (a span of a
// degree or two, or under the sixteenth of a degree it counts in): each pixel the arc passes
// through, and with a wide pen those whose centres lie within half the pen of it. A longer arc
// that left the mask empty lies outside the mask's box and is left as it is.
void MarkShortArc(TMask& M, const QRectF& Outline, double StartDeg, double SpanDeg, int32_t PenWidth) {
    QPainterPath path;
    path.arcMoveTo(Outline, StartDeg);
    path.arcTo(Outline, StartDeg, SpanDeg);
    const double length = path.length();
    constexpr double kLongest = 4;  // pixels
    // Written as a negated comparison so that a NaN length is rejected along with the long arcs.
    if (!(length <= kLongest)) return;
    const int steps = int(std::ceil(length * 4)) + 1;  // a sample every quarter pixel at most
    const double half = PenWidth / 2.0;
    for (int i = 0; i <= steps; ++i) {
        // A path of zero length has no usable percentage along it, so its one point is taken
        // directly.
        const QPointF q = length > 0 ? path.pointAtPercent(double(i) / steps) : path.currentPosition();
        if (!std::isfinite(q.x()) || !std::isfinite(q.y())) continue;
        M.Set(int(std::floor(q.x())), int(std::floor(q.y())));
        // Row by row, the run of pixels whose centres lie within half the pen, cut to the mask.
        const int top = int(std::max(std::ceil(q.y() - half - 0.5), double(M.Box.top())));
        // A pixel row y has its centre at y + 0.5. With a pen of 3 at q.y 10.5 the rows run from
        // ceil(8.5) = 9 to floor(11.5) = 11.
        const int bottom = int(std::min(std::floor(q.y() + half - 0.5), double(M.Box.bottom())));
        for (int y = top; y <= bottom; ++y) {
            // Half the chord of the pen's circle at this row. For pen 3 and dy 1 it is sqrt(2.25 -
            // 1), about 1.12; the clamp to 0 covers a slightly negative value from rounding.
            const double dy = y + 0.5 - q.y(), reach = std::sqrt(std::max(half * half - dy * dy, 0.0));
            const int left = int(std::max(std::ceil(q.x() - reach - 0.5), double(M.Box.left())));
            const int right = int(std::min(std::floor(q.x() + reach - 0.5), double(M.Box.right())));
            for (int x = left; x <= right; ++x) M.Set(x, y);
        }
    }
}

}  // namespace

// The pixels of one drawing operation: the surface lends the box (surface coordinates, already cut
// to the surface and the clip rectangles' bounds) and takes it back when the operation ends.
struct TPaintCanvas::TTarget {
    TPaintCanvas& C;
    // Surface coordinates. QRect's right() and bottom() are the last pixel inside, unlike the
    // excluded edges of TRect.
    QRect Box;
    // Null when nothing is to be drawn; the destructor then returns nothing to the surface.
    QImage* Img = nullptr;
    // The surface position of Img's pixel (0, 0), filled in by Begin and subtracted in At.
    QPoint Off;
    // Handed to End to say whether pixels were written; a pure read such as Pixels leaves it
    // false.
    bool Changed = false;

    // Takes the box with R and B excluded, in 64 bits so that callers can add origin and margins
    // without overflow. A missing surface counts as size 0 and so ends with no image.
    TTarget(TPaintCanvas& Canvas, int64_t L, int64_t T, int64_t R, int64_t B) : C(Canvas) {
        const QSize size = C.FSurface ? C.FSurface->Size() : QSize(0, 0);
        int64_t l = std::max<int64_t>(L, 0), t = std::max<int64_t>(T, 0);
        int64_t r = std::min<int64_t>(R, size.width()), b = std::min<int64_t>(B, size.height());
        if (C.FClipEmpty) return;
        if (!C.FClip.empty()) {
            // The loan covers the bounding box of the clip rectangles. Gaps between them are still
            // inside Box, which is why writes have to ask Inside as well or work one clip
            // rectangle at a time.
            int64_t cl = INT64_MAX, ct = INT64_MAX, cr = INT64_MIN, cb = INT64_MIN;
            for (const TRect& c : C.FClip) {
                cl = std::min<int64_t>(cl, c.Left);
                ct = std::min<int64_t>(ct, c.Top);
                cr = std::max<int64_t>(cr, c.Right);
                cb = std::max<int64_t>(cb, c.Bottom);
            }
            l = std::max(l, cl);
            t = std::max(t, ct);
            r = std::min(r, cr);
            b = std::min(b, cb);
        }
        // An empty intersection returns before Begin, which keeps Begin and End paired.
        if (l >= r || t >= b) return;
        Box = QRect(int(l), int(t), int(r - l), int(b - t));
        Img = C.FSurface->Begin(Box, Off);
    }
    ~TTarget() {
        if (Img) C.FSurface->End(Box, Changed);
    }
    explicit operator bool() const { return Img != nullptr; }

    bool Inside(int64_t X, int64_t Y) const {
        // Box edges are inclusive and clip edges exclusive on the right and bottom, hence > here
        // and < below.
        if (X < Box.left() || Y < Box.top() || X > Box.right() || Y > Box.bottom()) return false;
        if (C.FClip.empty()) return true;
        for (const TRect& c : C.FClip)
            if (X >= c.Left && X < c.Right && Y >= c.Top && Y < c.Bottom) return true;
        return false;
    }
    // Makes no bounds test: (X, Y) must lie in Box and the target must hold an image. Pen and Rop
    // check through Inside first.
    uint32_t& At(int64_t X, int64_t Y) {
        return reinterpret_cast<uint32_t*>(Img->scanLine(int(Y - Off.y())))[X - Off.x()];
    }
    // Colour is a pixel value (0xRRGGBB).
    void Pen(int64_t X, int64_t Y, TPenMode Mode, uint32_t Colour) {
        if (!Inside(X, Y)) return;
        uint32_t& p = At(X, Y);
        // The old pixel is an input to the mode, so painting a pixel twice in one operation would
        // change the result for modes such as pmXor. Callers arrange one call per pixel.
        p = 0xFF000000u | (MixPen(Mode, Colour, p) & kRgbMask);
        Changed = true;
    }
    // The same store as Pen, with a raster operation and a source pixel in place of a pen mode and
    // colour.
    void Rop(int64_t X, int64_t Y, uint32_t Op, uint32_t Source) {
        if (!Inside(X, Y)) return;
        uint32_t& p = At(X, Y);
        p = 0xFF000000u | (MixRop(Op, Source, p) & kRgbMask);
        Changed = true;
    }
};

// The canvas takes ownership of the surface. A null one is allowed: it reports size 0 and drawing
// has no effect.
TPaintCanvas::TPaintCanvas(std::unique_ptr<TPaintSurface> Surface) : FSurface(std::move(Surface)) {}
TPaintCanvas::~TPaintCanvas() = default;

int32_t TPaintCanvas::GetDeviceCaps(int32_t Index) {
    switch (Index) {
        case LOGPIXELSX: return DeviceDpiX;
        case LOGPIXELSY: return DeviceDpiY;
        case HORZRES: return SurfaceSize().cx;
        case VERTRES: return SurfaceSize().cy;
        default: return 0;
    }
}

TSize TPaintCanvas::SurfaceSize() const {
    const QSize s = FSurface ? FSurface->Size() : QSize(0, 0);
    return {s.width(), s.height()};
}

TColor TPaintCanvas::Pixels(int32_t X, int32_t Y) {
    const int64_t x = int64_t(X) + FOrigin.X, y = int64_t(Y) + FOrigin.Y;
    // Borrows a single pixel; one outside the surface or the clip is answered with CLR_INVALID.
    TTarget t(*this, x, y, x + 1, y + 1);
    if (!t || !t.Inside(x, y)) return CLR_INVALID;
    return static_cast<TColor>(PixelToColor(t.At(x, y)));
}

void TPaintCanvas::SetPixels(int32_t X, int32_t Y, TColor Color) {
    const int64_t x = int64_t(X) + FOrigin.X, y = int64_t(Y) + FOrigin.Y;
    TTarget t(*this, x, y, x + 1, y + 1);
    // Neither the pen's mode nor the brush plays a part: the colour replaces the pixel, or nothing
    // happens outside the clip.
    if (t) t.Pen(x, y, pmCopy, ColorToPixel(ColorToRGB(Color)));
}

// --- lines ------------------------------------------------------------------------------------

namespace {

// Calls Plot(x, y, i) for the pixels of the line from (X0, Y0) to (X1, Y1) without the end point,
// i counting from the start, visiting only the steps whose major coordinate lies in Lo..Hi.
template <typename F>
void WalkLine(int64_t X0, int64_t Y0, int64_t X1, int64_t Y1, const QRect& Box, F&& Plot) {
    // Walks one step at a time along the longer axis and derives the other coordinate from the
    // step number. Each pixel therefore depends on i alone, and starting in the middle at the edge
    // of Box yields the same pixels as the full line.
    const int64_t dx = X1 - X0, dy = Y1 - Y0;
    const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    const bool xMajor = adx >= ady;
    const int64_t n = xMajor ? adx : ady;
    // Equal end points plot nothing, because the end point is left out.
    if (n == 0) return;
    const int64_t sMajor = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int64_t sMinor = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const int64_t minorLen = xMajor ? ady : adx;
    const int64_t start = xMajor ? X0 : Y0;
    const int64_t lo = xMajor ? Box.left() : Box.top(), hi = xMajor ? Box.right() : Box.bottom();
    // Steps i with lo <= start + i * sMajor <= hi.
    int64_t i1 = sMajor > 0 ? lo - start : start - hi;
    // Limits i on both sides, so a very long line costs no more steps than the box is wide or
    // high. For a line going backwards the box edges change roles.
    int64_t i2 = sMajor > 0 ? hi - start : start - lo;
    i1 = std::max<int64_t>(i1, 0);
    i2 = std::min<int64_t>(i2, n - 1);
    for (int64_t i = i1; i <= i2; ++i) {
        const int64_t major = start + i * sMajor;
        // From (0, 0) to (4, 2), n is 4 and the steps 0 to 3 give y = 0, 1, 1, 2, a half being
        // rounded away from the start. The doubled product i * minorLen must fit in 64 bits, which
        // is why Stroke cuts segments before coming here.
        const int64_t minor = (xMajor ? Y0 : X0) + sMinor * RoundDiv(i * minorLen, n);
        if (xMajor)
            Plot(major, minor, i);
        else
            Plot(minor, major, i);
    }
}

}  // namespace

void TPaintCanvas::Stroke(const std::vector<TPoint>& Points, bool Closed) {
    // A single point has no segment, so it leaves no mark.
    if (Points.size() < 2 || Pen.Style == psClear || Pen.Mode == pmNop) return;
    // Widths of zero or less draw as one pixel.
    const int32_t w = std::max(Pen.Width, 1);
    int64_t l = INT64_MAX, t = INT64_MAX, r = INT64_MIN, b = INT64_MIN;
    for (const TPoint& p : Points) {
        l = std::min<int64_t>(l, int64_t(p.X) + FOrigin.X);
        t = std::min<int64_t>(t, int64_t(p.Y) + FOrigin.Y);
        r = std::max<int64_t>(r, int64_t(p.X) + FOrigin.X);
        b = std::max<int64_t>(b, int64_t(p.Y) + FOrigin.Y);
    }
    // Half the pen plus two pixels of slack for rounding: a pen of 5 widens the box by 4 on each
    // side.
    const int64_t grow = w / 2 + 2;
    TTarget target(*this, l - grow, t - grow, r + grow + 1, b + grow + 1);
    if (!target) return;
    const uint32_t colour = ColorToPixel(ColorToRGB(Pen.Color));
    std::vector<TPoint> pts = Points;
    if (Closed) pts.push_back(Points.front());
    if (w == 1) {
        const std::vector<int> pattern = DashPattern(Pen.Style);
        // Steps already walked along the whole figure, so dashes run on around corners instead of
        // starting anew at each point.
        int64_t counter = 0;
        for (size_t k = 0; k + 1 < pts.size(); ++k) {
            const int64_t x0 = int64_t(pts[k].X) + FOrigin.X, y0 = int64_t(pts[k].Y) + FOrigin.Y;
            const int64_t x1 = int64_t(pts[k + 1].X) + FOrigin.X, y1 = int64_t(pts[k + 1].Y) + FOrigin.Y;
            int64_t cx0 = x0, cy0 = y0, cx1 = x1, cy1 = y1;
            if (LimitSegment(cx0, cy0, cx1, cy1)) {
                // A segment cut at its start keeps the dash phase of its uncut pixels.
                const int64_t skipped = std::max(std::llabs(cx0 - x0), std::llabs(cy0 - y0));
                // Since each segment omits its end point and the next one begins there, a shared
                // corner is mixed once; pmXor would otherwise leave a hole at it.
                WalkLine(cx0, cy0, cx1, cy1, target.Box, [&](int64_t x, int64_t y, int64_t i) {
                    if (DashOn(pattern, counter + skipped + i)) target.Pen(x, y, Pen.Mode, colour);
                });
            }
            // Advances by the uncut length along the longer axis, even for a segment that was not
            // drawn: (0, 0) to (10, 4) adds 10. Later dashes thus keep their place.
            counter += std::max(std::llabs(x1 - x0), std::llabs(y1 - y0));
        }
        return;
    }
    // Wide pens: Qt rasterises the stroke into a coverage mask, then the mode is applied once per
    // covered pixel.
    TMask mask(target.Box);
    QPainter p;
    BeginMaskPainter(p, mask);
    Qt::PenStyle style = Qt::SolidLine;
    switch (Pen.Style) {
        case psDash: style = Qt::DashLine; break;
        case psDot: style = Qt::DotLine; break;
        case psDashDot: style = Qt::DashDotLine; break;
        case psDashDotDot: style = Qt::DashDotDotLine; break;
        default: break;
    }
    // White marks coverage only; the pen's real colour comes in when the mask is applied. Round
    // caps reach half the pen beyond the end points, which the grown box allows for.
    p.setPen(QPen(Qt::white, w, style, Qt::RoundCap, Qt::RoundJoin));
    // Runs of segments cut to the coordinate limit, each drawn as one polyline: a cut breaks the
    // line only beyond the limit.
    QPolygonF run;
    auto flush = [&] {
        if (run.size() >= 2) p.drawPolyline(run);
        run.clear();
    };
    for (size_t k = 0; k + 1 < pts.size(); ++k) {
        int64_t x0 = int64_t(pts[k].X) + FOrigin.X, y0 = int64_t(pts[k].Y) + FOrigin.Y;
        int64_t x1 = int64_t(pts[k + 1].X) + FOrigin.X, y1 = int64_t(pts[k + 1].Y) + FOrigin.Y;
        if (!LimitSegment(x0, y0, x1, y1)) {
            flush();
            continue;
        }
        // Whole coordinates name pixels, so half a pixel is added to run the stroke through their
        // centres.
        const QPointF a(double(x0) + 0.5, double(y0) + 0.5), b(double(x1) + 0.5, double(y1) + 0.5);
        // A start that differs from the last point added means this segment was cut there, so a
        // new polyline begins.
        if (run.isEmpty() || run.back() != a) {
            flush();
            run << a;
        }
        run << b;
    }
    flush();
    p.end();
    for (int y = target.Box.top(); y <= target.Box.bottom(); ++y)
        for (int x = target.Box.left(); x <= target.Box.right(); ++x)
            if (mask.Hit(x, y)) target.Pen(x, y, Pen.Mode, colour);
}

void TPaintCanvas::LineTo(int32_t X, int32_t Y) {
    // With a pen one pixel wide the pixel at (X, Y) itself stays undrawn; a following LineTo
    // starts on it.
    Stroke({FPenPos, TPoint{X, Y}}, false);
    FPenPos = {X, Y};
}

void TPaintCanvas::Polyline(const std::vector<TPoint>& Points) {
    Stroke(Points, false);
    // The pen position moves to the last point even when the pen draws nothing; an empty list
    // leaves it alone.
    if (!Points.empty()) FPenPos = Points.back();
}

// --- shapes -----------------------------------------------------------------------------------

// Fills the brush over the polygon (or the ellipse in Box) in the pen's mode.
void TPaintCanvas::FillMask(const std::vector<TPoint>& Poly, bool IsEllipse, const TRect& Box) {
    // The fill obeys Pen.Mode too, so pmNop suppresses it although a brush is set. A clear pen
    // style does not.
    if (Brush.Style == bsClear || Pen.Mode == pmNop) return;
    TTarget target(*this, int64_t(Box.Left) + FOrigin.X, int64_t(Box.Top) + FOrigin.Y, int64_t(Box.Right) + FOrigin.X,
                   int64_t(Box.Bottom) + FOrigin.Y);
    if (!target) return;
    TMask mask(target.Box);
    QPainter p;
    BeginMaskPainter(p, mask);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    if (IsEllipse) {
        const int64_t l = LimitCoordinate(int64_t(Box.Left) + FOrigin.X),
                      t = LimitCoordinate(int64_t(Box.Top) + FOrigin.Y);
        const int64_t r = LimitCoordinate(int64_t(Box.Right) + FOrigin.X);
        const int64_t b = LimitCoordinate(int64_t(Box.Bottom) + FOrigin.Y);
        p.drawEllipse(QRectF(double(l), double(t), double(r - l), double(b - t)));
    } else {
        QPolygonF poly;
        for (const TPoint& pt : Poly) poly << QPointF(double(pt.X) + FOrigin.X, double(pt.Y) + FOrigin.Y);
        // Limiting comes after the origin is added, since it is the surface position that has to
        // stay within what the painter can handle.
        poly = LimitPolygon(poly);
        // Moves the corners to pixel centres, in line with the outline that Stroke draws through
        // the same points.
        poly.translate(0.5, 0.5);
        // With the odd-even rule, areas that a self-crossing polygon encloses twice stay unfilled.
        p.drawPolygon(poly, Qt::OddEvenFill);
    }
    p.end();
    const uint32_t colour = ColorToPixel(ColorToRGB(Brush.Color));
    for (int y = target.Box.top(); y <= target.Box.bottom(); ++y)
        for (int x = target.Box.left(); x <= target.Box.right(); ++x)
            if (mask.Hit(x, y) && HatchHit(Brush.Style, x, y)) target.Pen(x, y, Pen.Mode, colour);
}

void TPaintCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    // Corners may come in any order; after sorting, X2 and Y2 are the excluded edges.
    if (X2 < X1) std::swap(X1, X2);
    if (Y2 < Y1) std::swap(Y1, Y2);
    if (X1 == X2 || Y1 == Y2) return;
    const bool pen = Pen.Style != psClear;
    // Interior: inside the frame when there is one, else the whole figure.
    if (Brush.Style != bsClear && Pen.Mode != pmNop) {
        // With a pen, X from 10 to 20 fills columns 11 to 18 and leaves 10 and 19 to the frame.
        // Fill and frame of a one-pixel pen therefore do not mix into each other. A figure at most
        // two pixels wide has no interior.
        const int64_t l = int64_t(X1) + (pen ? 1 : 0) + FOrigin.X, t = int64_t(Y1) + (pen ? 1 : 0) + FOrigin.Y;
        const int64_t r = int64_t(X2) - (pen ? 1 : 0) + FOrigin.X, b = int64_t(Y2) - (pen ? 1 : 0) + FOrigin.Y;
        TTarget target(*this, l, t, r, b);
        if (target) {
            const uint32_t colour = ColorToPixel(ColorToRGB(Brush.Color));
            for (int y = target.Box.top(); y <= target.Box.bottom(); ++y)
                for (int x = target.Box.left(); x <= target.Box.right(); ++x)
                    if (HatchHit(Brush.Style, x, y)) target.Pen(x, y, Pen.Mode, colour);
        }
    }
    if (!pen) return;
    // The last column and row inside the figure, as Stroke takes pixel positions rather than
    // edges.
    const int32_t r = X2 - 1, b = Y2 - 1;
    // A closed path here would run out and back over the same pixels and cancel itself in pmXor.
    // The line goes one past the end because the end point is omitted: a column 5 from row 5 to 8
    // is drawn to (5, 9), and the single pixel (5, 5) to (6, 5).
    if (std::max(Pen.Width, 1) == 1 && (X1 == r || Y1 == b)) {
        // A one-pixel-wide figure: one line over all its pixels, each drawn once.
        if (X1 == r && Y1 == b)
            Stroke({{X1, Y1}, {X1 + 1, Y1}}, false);
        else
            Stroke({{X1, Y1}, {X1 == r ? r : r + 1, Y1 == b ? b : b + 1}}, false);
    } else {
        Stroke({{X1, Y1}, {r, Y1}, {r, b}, {X1, b}}, true);
    }
}

void TPaintCanvas::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    if (X2 < X1) std::swap(X1, X2);
    if (Y2 < Y1) std::swap(Y1, Y2);
    if (X1 == X2 || Y1 == Y2) return;
    // The interior goes first, so the outline is mixed over it. FillMask has returned its pixels
    // before the outline borrows its own box.
    FillMask({}, true, TRect{X1, Y1, X2, Y2});
    if (Pen.Style == psClear || Pen.Mode == pmNop) return;
    const int32_t w = std::max(Pen.Width, 1);
    // The box grows by the full pen width, ample for the half that a wide outline spreads
    // outwards.
    TTarget target(*this, int64_t(X1) - w + FOrigin.X, int64_t(Y1) - w + FOrigin.Y, int64_t(X2) + w + FOrigin.X,
                   int64_t(Y2) + w + FOrigin.Y);
    if (!target) return;
    TMask mask(target.Box);
    QPainter p;
    BeginMaskPainter(p, mask);
    // Width 0 is Qt's cosmetic pen, always one pixel wide.
    p.setPen(QPen(Qt::white, w == 1 ? 0 : w));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(
        OutlineBox(int64_t(X1) + FOrigin.X, int64_t(Y1) + FOrigin.Y, int64_t(X2) + FOrigin.X, int64_t(Y2) + FOrigin.Y));
    p.end();
    const uint32_t colour = ColorToPixel(ColorToRGB(Pen.Color));
    for (int y = target.Box.top(); y <= target.Box.bottom(); ++y)
        for (int x = target.Box.left(); x <= target.Box.right(); ++x)
            if (mask.Hit(x, y)) target.Pen(x, y, Pen.Mode, colour);
}

// Draws from the ray through (X3, Y3) counter-clockwise to the ray through (X4, Y4), both starting
// at the centre of the box. The points need not lie on the ellipse, only their direction counts.
void TPaintCanvas::Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
    if (X2 < X1) std::swap(X1, X2);
    if (Y2 < Y1) std::swap(Y1, Y2);
    if (X1 == X2 || Y1 == Y2 || Pen.Style == psClear || Pen.Mode == pmNop) return;
    const int32_t w = std::max(Pen.Width, 1);
    TTarget target(*this, int64_t(X1) - w + FOrigin.X, int64_t(Y1) - w + FOrigin.Y, int64_t(X2) + w + FOrigin.X,
                   int64_t(Y2) + w + FOrigin.Y);
    if (!target) return;
    // Where each ray crosses the outline, as the painter counts angles: on the ellipse's own
    // parameter (x = rx cos t, y = ry sin t), in degrees, counter-clockwise on the screen (y grows
    // downward). On a circle that is the ray's own angle.
    const double cx = (double(X1) + X2) / 2, cy = (double(Y1) + Y2) / 2;
    const double rx = (double(X2) - X1) / 2, ry = (double(Y2) - Y1) / 2;
    // In a box from (0, 0) to (20, 10), rx is 10 and ry 5. The point (20, 0) gives atan2(5 * 10,
    // 10 * 5), or 45 degrees, where the plain ray angle would be about 26.6 and miss the crossing.
    const double start = std::atan2((cy - Y3) * rx, (X3 - cx) * ry) * 180 / M_PI;
    const double end = std::atan2((cy - Y4) * rx, (X4 - cx) * ry) * 180 / M_PI;
    // Made positive below: start 90 and end 0 give -90 and so 270. Two rays in the same direction
    // give 0 and so the full 360.
    double span = end - start;
    while (span <= 0) span += 360;
    TMask mask(target.Box);
    QPainter p;
    BeginMaskPainter(p, mask);
    // Flat caps stop the stroke at the two rays; other caps would lengthen a wide arc at both
    // ends.
    p.setPen(QPen(Qt::white, w == 1 ? 0 : w, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    const QRectF outline =
        OutlineBox(int64_t(X1) + FOrigin.X, int64_t(Y1) + FOrigin.Y, int64_t(X2) + FOrigin.X, int64_t(Y2) + FOrigin.Y);
    // QPainter counts angles in sixteenths of a degree, so 45 becomes 720. A very small span can
    // round to 0.
    const int a16 = int(std::lround(start * 16)), span16 = int(std::lround(span * 16));
    p.drawArc(outline, a16, span16);
    p.end();
    // The fallback gets the rounded angles, so that it marks the same arc the painter was asked
    // for.
    if (mask.Empty()) MarkShortArc(mask, outline, a16 / 16.0, span16 / 16.0, w);
    const uint32_t colour = ColorToPixel(ColorToRGB(Pen.Color));
    for (int y = target.Box.top(); y <= target.Box.bottom(); ++y)
        for (int x = target.Box.left(); x <= target.Box.right(); ++x)
            if (mask.Hit(x, y)) target.Pen(x, y, Pen.Mode, colour);
}

void TPaintCanvas::Polygon(const std::vector<TPoint>& Points) {
    if (Points.empty()) return;
    TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const TPoint& p : Points) {
        box.Left = std::min(box.Left, p.X);
        box.Top = std::min(box.Top, p.Y);
        box.Right = std::max(box.Right, p.X);
        box.Bottom = std::max(box.Bottom, p.Y);
    }
    // The box needs excluded edges, hence the + 1, withheld at INT32_MAX where it would overflow.
    box.Right = box.Right == INT32_MAX ? box.Right : box.Right + 1;
    box.Bottom = box.Bottom == INT32_MAX ? box.Bottom : box.Bottom + 1;
    // Two points enclose nothing and are only stroked. A single point draws nothing at all.
    if (Points.size() >= 3) FillMask(Points, false, box);
    Stroke(Points, true);
}

void TPaintCanvas::FillRect(const TRect& R) {
    // Unlike the shapes, this ignores the pen entirely: the brush colour replaces the pixels
    // whatever Pen.Mode says.
    if (Brush.Style == bsClear) return;
    TTarget target(*this, int64_t(R.Left) + FOrigin.X, int64_t(R.Top) + FOrigin.Y, int64_t(R.Right) + FOrigin.X,
                   int64_t(R.Bottom) + FOrigin.Y);
    if (!target) return;
    const uint32_t colour = ColorToPixel(ColorToRGB(Brush.Color));
    if (Brush.Style == bsSolid) {
        // Every pixel of the box inside a clip rectangle takes the colour: runs of a row at once
        // (a window's background is filled this way at each paint).
        const uint32_t pixel = 0xFF000000u | (colour & kRgbMask);
        // A clip rectangle (right and bottom outside) is cut to the box in 64 bits: its ends may lie
        // anywhere in the coordinate range.
        const QRect& box = target.Box;
        // Takes excluded right and bottom edges and turns them into last pixels: 10 to 20 ends at
        // column 19 and writes r - l + 1 = 10 pixels. Overlapping clip rectangles do no harm, as
        // the same value is merely stored again.
        auto fill = [&](int64_t Left, int64_t Top, int64_t Right, int64_t Bottom) {
            const int64_t l = std::max<int64_t>(Left, box.left()), t = std::max<int64_t>(Top, box.top());
            const int64_t r = std::min<int64_t>(Right - 1, box.right()),
                          b = std::min<int64_t>(Bottom - 1, box.bottom());
            if (l > r || t > b) return;
            for (auto y = static_cast<int>(t); y <= b; ++y)
                std::fill_n(&target.At(static_cast<int>(l), y), static_cast<size_t>(r - l + 1), pixel);
            target.Changed = true;
        };
        if (FClip.empty())
            fill(box.left(), box.top(), int64_t(box.right()) + 1, int64_t(box.bottom()) + 1);
        else
            for (const TRect& c : FClip) fill(c.Left, c.Top, c.Right, c.Bottom);
        return;
    }
    // Pixels between the hatch lines keep what was on the surface.
    for (int y = target.Box.top(); y <= target.Box.bottom(); ++y)
        for (int x = target.Box.left(); x <= target.Box.right(); ++x)
            if (HatchHit(Brush.Style, x, y)) target.Pen(x, y, pmCopy, colour);
}

void TPaintCanvas::FrameRect(const TRect& R) {
    // Returns early because Rectangle would swap reversed corners and draw a frame for them.
    if (R.Right <= R.Left || R.Bottom <= R.Top) return;
    // The frame is drawn by Rectangle with a temporary solid one-pixel pen in the brush's colour.
    // Pen and brush are put back afterwards, so the caller sees no change.
    const TPen saved = Pen;
    Pen.Color = Brush.Color;
    Pen.Width = 1;
    Pen.Style = psSolid;
    Pen.Mode = pmCopy;
    const TBrush savedBrush = Brush;
    // Keeps Rectangle from filling the interior; the frame still takes the brush's colour, read
    // before this.
    Brush.Style = bsClear;
    Rectangle(R.Left, R.Top, R.Right, R.Bottom);
    Brush = savedBrush;
    Pen = saved;
}

// --- text -------------------------------------------------------------------------------------

TSize TPaintCanvas::TextExtent(const std::string& Text) {
    RequireGuiApplication();
    const QFontMetrics fm(MakeFont(Font));
    // The width is the advance of the text and the height that of a line, also for an empty
    // string. The font's orientation is not taken into account.
    return {fm.horizontalAdvance(QString::fromStdString(Text)), fm.height()};
}

TTextMetric TPaintCanvas::GetTextMetrics() {
    RequireGuiApplication();
    const QFont font = MakeFont(Font);
    const QFontMetrics fm(font);
    TTextMetric m;
    m.tmHeight = fm.height();
    m.tmAscent = fm.ascent();
    m.tmDescent = fm.descent();
    // The part of the line height beyond the font's size: a height of 19 at pixel size 16 gives 3.
    // It is held at 0 for fonts whose lines are lower than their size.
    m.tmInternalLeading = std::max(0, m.tmHeight - font.pixelSize());
    return m;
}

void TPaintCanvas::TextRect(const TRect& R, int32_t X, int32_t Y, const std::string& Text) {
    RequireGuiApplication();
    // The clip is copied because IntersectClipRect can only narrow it; restoring both members is
    // what widens it again.
    const std::vector<TRect> savedClip = FClip;
    const bool savedEmpty = FClipEmpty;
    IntersectClipRect(R);
    if (Brush.Style != bsClear) {
        const TBrushStyle style = Brush.Style;
        // Text backgrounds are filled solid even when the brush is hatched, with the style
        // restored afterwards.
        Brush.Style = bsSolid;
        FillRect(R);
        Brush.Style = style;
    }
    const TBrushStyle style = Brush.Style;
    // The rectangle is already filled, so TextOut must not paint its own smaller cell over it.
    Brush.Style = bsClear;
    TextOut(X, Y, Text);
    Brush.Style = style;
    FClip = savedClip;
    FClipEmpty = savedEmpty;
}

void TPaintCanvas::TextOut(int32_t X, int32_t Y, const std::string& Text) {
    RequireGuiApplication();
    const QFont font = MakeFont(Font);
    const QFontMetrics fm(font);
    const QString text = QString::fromStdString(Text);
    const int w = fm.horizontalAdvance(text), h = fm.height();
    // Orientation counts tenths of a degree, so whole turns such as 3600 or -7200 take the
    // straight path. The turned path leaves the pen position where it was.
    if (Font.Orientation % 3600 != 0) {
        TurnedTextOut(X, Y, Text);
        return;
    }
    if (Brush.Style != bsClear) {
        const TBrushStyle style = Brush.Style;
        Brush.Style = bsSolid;
        FillRect(TRect{X, Y, Saturate(int64_t(X) + w), Saturate(int64_t(Y) + h)});
        Brush.Style = style;
    }
    // The pen position moves to the end of the text on the same line, before the early returns, so
    // it does so even when nothing is visible.
    FPenPos = {Saturate(int64_t(X) + w), Y};
    if (text.isEmpty()) return;
    // Italic overhang and underline may reach a little past the advance box.
    const int64_t margin = h / 2 + 2;
    const int64_t sx = int64_t(X) + FOrigin.X, sy = int64_t(Y) + FOrigin.Y;
    TTarget target(*this, sx - margin, sy - margin, sx + w + margin, sy + h + margin);
    if (!target) return;
    TMask mask(target.Box);
    QPainter p;
    BeginMaskPainter(p, mask);
    p.setFont(font);
    p.setPen(Qt::white);
    // drawText expects the baseline, while Y is the top of the cell, so the ascent is added.
    p.drawText(QPointF(double(sx), double(sy + fm.ascent())), text);
    p.end();
    const uint32_t colour = ColorToPixel(ColorToRGB(Font.Color));
    for (int y = target.Box.top(); y <= target.Box.bottom(); ++y)
        for (int x = target.Box.left(); x <= target.Box.right(); ++x)
            if (mask.Hit(x, y)) target.Pen(x, y, pmCopy, colour);
}

// Text turned by the font's orientation about (X, Y): the cell's corners turned give the pixels
// to lend, Qt rasterises the turned text (and the cell, for a brush) into masks.
void TPaintCanvas::TurnedTextOut(int32_t X, int32_t Y, const std::string& Text) {
    const QFont font = MakeFont(Font);
    const QFontMetrics fm(font);
    const QString text = QString::fromStdString(Text);
    const int w = fm.horizontalAdvance(text), h = fm.height();
    // Tenths of a degree to radians: 900 is a quarter turn.
    const double a = Font.Orientation / 10.0 * M_PI / 180;
    const double c = std::cos(a), s = std::sin(a);
    // Starting from zero accounts for the cell's first corner, which is the pivot and does not
    // move; the loop adds the other three.
    double l = 0, t = 0, r = 0, b = 0;
    for (const auto& [px, py] :
         {std::pair{double(w), 0.0}, std::pair{0.0, double(h)}, std::pair{double(w), double(h)}}) {
        // Counter-clockwise on the screen: y grows downward.
        const double x = px * c + py * s, y = -px * s + py * c;
        // For a cell of 50 by 10 turned by 900 the corners go to (0, -50), (10, 0) and (10, -50):
        // the box spans 0 to 10 across and -50 to 0 down, so the text reads upwards.
        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
    }
    const int64_t margin = h / 2 + 2;
    const int64_t sx = int64_t(X) + FOrigin.X, sy = int64_t(Y) + FOrigin.Y;
    // Rounded outwards, so that a fraction of a pixel at an edge stays within the borrowed box.
    TTarget target(*this, sx + int64_t(std::floor(l)) - margin, sy + int64_t(std::floor(t)) - margin,
                   sx + int64_t(std::ceil(r)) + margin, sy + int64_t(std::ceil(b)) + margin);
    if (!target) return;
    // Each call uses a fresh mask, as cell and text have different colours.
    auto paint = [&](bool Cell, uint32_t Colour) {
        TMask mask(target.Box);
        QPainter p;
        BeginMaskPainter(p, mask);
        p.translate(double(sx), double(sy));
        // Qt turns clockwise for positive angles when y grows downward, hence the minus sign.
        p.rotate(-Font.Orientation / 10.0);
        if (Cell) {
            p.fillRect(QRectF(0, 0, w, h), Qt::white);
        } else {
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(QPointF(0, fm.ascent()), text);
        }
        p.end();
        for (int y = target.Box.top(); y <= target.Box.bottom(); ++y)
            for (int x = target.Box.left(); x <= target.Box.right(); ++x)
                if (mask.Hit(x, y)) target.Pen(x, y, pmCopy, Colour);
    };
    // The background goes first, or it would cover the text.
    if (Brush.Style != bsClear) paint(true, ColorToPixel(ColorToRGB(Brush.Color)));
    if (!text.isEmpty()) paint(false, ColorToPixel(ColorToRGB(Font.Color)));
}

// --- pictures ---------------------------------------------------------------------------------

void TPaintCanvas::Draw(int32_t X, int32_t Y, const TBitmap& Bitmap) {
    StretchDraw(TRect{X, Y, Saturate(int64_t(X) + Bitmap.Width()), Saturate(int64_t(Y) + Bitmap.Height())}, Bitmap);
}

void TPaintCanvas::StretchDraw(const TRect& R, const TBitmap& Bitmap) {
    const int64_t dw = int64_t(R.Right) - R.Left, dh = int64_t(R.Bottom) - R.Top;
    // Empty and reversed rectangles draw nothing, so pictures are not mirrored by swapping edges.
    if (dw <= 0 || dh <= 0 || Bitmap.Empty() || Bitmap.PixelFormat() == pfCustom || !KnownRop(CopyMode)) return;
    const int64_t l = int64_t(R.Left) + FOrigin.X, t = int64_t(R.Top) + FOrigin.Y;
    TTarget target(*this, l, t, l + dw, t + dh);
    if (!target) return;
    for (int y = target.Box.top(); y <= target.Box.bottom(); ++y) {
        // Measured from the uncut top edge, so a clipped repaint picks the same source rows as a
        // full one. Rounding down repeats or skips rows: at 4 rows stretched to 8, row 5 reads 5 *
        // 4 / 8 = 2.
        const auto sy = static_cast<int32_t>((y - t) * Bitmap.Height() / dh);
        for (int x = target.Box.left(); x <= target.Box.right(); ++x) {
            const auto sx = static_cast<int32_t>((x - l) * Bitmap.Width() / dw);
            target.Rop(x, y, CopyMode, ReadBitmapPixel(Bitmap, sx, sy));
        }
    }
}

int32_t TPaintCanvas::StretchDIBits(int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, int32_t XSrc,
                                    int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Bits,
                                    const TBitmapInfo& BitsInfo, uint32_t Usage, uint32_t Rop) {
    const TDibSource dib(Bits, BitsInfo, DestWidth, DestHeight, SrcWidth, SrcHeight, Usage, Rop);
    if (!dib.Valid()) return 0;

    // Source pixel (column SX of the source rectangle's row SY counted from its top), or false.
    auto source = [&](int64_t SX, int64_t SY, uint32_t& Pixel) {
        uint8_t r, g, b;
        // MemoryRow turns a row counted from the top of the source rectangle into a row in memory.
        // Where the rectangle reaches beyond the bitmap there is no pixel, and the callers leave
        // the destination alone.
        if (!dib.Pixel(int64_t(XSrc) + SX, dib.MemoryRow(YSrc, SrcHeight, SY), r, g, b)) return false;
        Pixel = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
        return true;
    };

    const int64_t l = int64_t(XDest) + FOrigin.X, t = int64_t(YDest) + FOrigin.Y;
    TTarget target(*this, l, t, l + DestWidth, t + DestHeight);
    // Having nothing visible still counts as success and answers the full height; 0 is kept for
    // arguments the source rejects.
    if (!target) return SrcHeight;
    const TBitmapInfoHeader& h = BitsInfo.bmiHeader;
    if (Rop == SRCCOPY && h.biBitCount == 24 && DestWidth == SrcWidth && DestHeight == SrcHeight) {
        // An unscaled copy of a 24-bit DIB (a view's back buffer): row by row, without divisions,
        // each clip rectangle's part of the box (right and bottom outside, cut in 64 bits).
        const int64_t rowLen = DibRowLen(h.biWidth, 24), rows = std::llabs(int64_t(h.biHeight));
        const uint8_t* bits = static_cast<const uint8_t*>(Bits);
        const QRect& box = target.Box;
        auto copy = [&](int64_t Left, int64_t Top, int64_t Right, int64_t Bottom) {
            const int64_t cl = std::max<int64_t>(Left, box.left()), ct = std::max<int64_t>(Top, box.top());
            const int64_t cr = std::min<int64_t>(Right - 1, box.right()),
                          cb = std::min<int64_t>(Bottom - 1, box.bottom());
            for (int64_t y = ct; y <= cb; ++y) {
                const int64_t row = dib.MemoryRow(YSrc, SrcHeight, y - t);
                // Reads straight from memory, so the row must be tested here; the fast path does
                // not go through the checks of the source lambda.
                if (row < 0 || row >= rows) continue;
                const uint8_t* s = bits + row * rowLen;
                // Shifted back by the image's offset so that d can be indexed with surface columns
                // directly.
                uint32_t* d = reinterpret_cast<uint32_t*>(target.Img->scanLine(static_cast<int>(y) - target.Off.y())) -
                              target.Off.x();
                for (int64_t x = cl; x <= cr; ++x) {
                    const int64_t sx = int64_t(XSrc) + (x - l);
                    if (sx < 0 || sx >= h.biWidth) continue;
                    const uint8_t* p = s + 3 * sx;
                    // A 24-bit DIB stores blue, green, red, so the bytes are reassembled in
                    // reverse order.
                    d[x] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
                }
            }
        };
        if (FClip.empty())
            copy(box.left(), box.top(), int64_t(box.right()) + 1, int64_t(box.bottom()) + 1);
        else
            for (const TRect& c : FClip) copy(c.Left, c.Top, c.Right, c.Bottom);
        // These writes bypass TTarget::Rop, which would have set the flag.
        target.Changed = true;
        return SrcHeight;
    }
    // Averaging applies under HALFTONE when at least one direction shrinks; enlarging takes the
    // nearest pixel.
    const bool smooth = StretchMode() == HALFTONE && (SrcWidth > DestWidth || SrcHeight > DestHeight);
    for (int y = target.Box.top(); y <= target.Box.bottom(); ++y) {
        const int64_t dy = y - t;
        const int64_t sy1 = dy * SrcHeight / DestHeight;
        // The source rows under one destination row, end excluded: 10 rows reduced to 4 give row 1
        // the range from 2 to 5. The maximum guarantees one row when this direction does not
        // shrink.
        const int64_t sy2 = smooth ? std::max(sy1 + 1, (dy + 1) * SrcHeight / DestHeight) : sy1 + 1;
        for (int x = target.Box.left(); x <= target.Box.right(); ++x) {
            const int64_t dx = x - l;
            const int64_t sx1 = dx * SrcWidth / DestWidth;
            const int64_t sx2 = smooth ? std::max(sx1 + 1, (dx + 1) * SrcWidth / DestWidth) : sx1 + 1;
            // The nearest source pixel, or the average of the source pixels under a reduced one.
            uint64_t r = 0, g = 0, b = 0, n = 0;
            for (int64_t sy = sy1; sy < sy2; ++sy)
                for (int64_t sx = sx1; sx < sx2; ++sx) {
                    uint32_t px;
                    // Missing pixels stay out of both sum and count, so the edge of the bitmap is
                    // not darkened.
                    if (!source(sx, sy, px)) continue;
                    r += (px >> 16) & 0xFF;
                    g += (px >> 8) & 0xFF;
                    b += px & 0xFF;
                    ++n;
                }
            if (n == 0) continue;
            // Adding n / 2 rounds to the nearest value: 10 and 11 give (21 + 1) / 2 = 11.
            const uint32_t px =
                uint32_t((r + n / 2) / n) << 16 | uint32_t((g + n / 2) / n) << 8 | uint32_t((b + n / 2) / n);
            target.Rop(x, y, Rop, px);
        }
    }
    return SrcHeight;
}

// --- clipping ---------------------------------------------------------------------------------

TRect TPaintCanvas::ClipRect() const {
    const TSize s = SurfaceSize();
    TRect r{0, 0, s.cx, s.cy};
    // Tested before FClip, whose emptiness alone would read as the whole surface.
    if (FClipEmpty) return TRect{};
    if (!FClip.empty()) {
        // Several rectangles are answered by their bounding box, which may include gaps where
        // drawing is refused and may reach past the surface.
        r = TRect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (const TRect& c : FClip) {
            r.Left = std::min(r.Left, c.Left);
            r.Top = std::min(r.Top, c.Top);
            r.Right = std::max(r.Right, c.Right);
            r.Bottom = std::max(r.Bottom, c.Bottom);
        }
    }
    // Stored clips are in surface coordinates, so the origin is taken off again for the caller.
    return TRect{Saturate(int64_t(r.Left) - FOrigin.X), Saturate(int64_t(r.Top) - FOrigin.Y),
                 Saturate(int64_t(r.Right) - FOrigin.X), Saturate(int64_t(r.Bottom) - FOrigin.Y)};
}

void TPaintCanvas::IntersectClipRect(const TRect& R) {
    // Converted with the origin of this moment; moving the origin later does not move the clip.
    const TRect s{Saturate(int64_t(R.Left) + FOrigin.X), Saturate(int64_t(R.Top) + FOrigin.Y),
                  Saturate(int64_t(R.Right) + FOrigin.X), Saturate(int64_t(R.Bottom) + FOrigin.Y)};
    std::vector<TRect> cut;
    // No rectangles means unrestricted, so the new one becomes the region as it is.
    if (FClip.empty()) {
        cut.push_back(s);
    } else {
        for (const TRect& c : FClip)
            cut.push_back(TRect{std::max(c.Left, s.Left), std::max(c.Top, s.Top), std::min(c.Right, s.Right),
                                std::min(c.Bottom, s.Bottom)});
    }
    // Disjoint pairs yield reversed rectangles, which would spoil the bounding box in TTarget if
    // they were kept.
    std::erase_if(cut, [](const TRect& c) { return c.Right <= c.Left || c.Bottom <= c.Top; });
    FClip = cut;
    // Once empty, the clip stays empty through further intersections, though FClip may get a
    // rectangle again. SetClipRegion, ResetClip or TextRect's restore can clear the flag.
    FClipEmpty = FClipEmpty || cut.empty();
}

void TPaintCanvas::SetClipRegion(const std::vector<TRect>& Rects) {
    FClip.clear();
    FClipEmpty = false;
    for (const TRect& r : Rects) {
        const TRect c{Saturate(int64_t(r.Left) + FOrigin.X), Saturate(int64_t(r.Top) + FOrigin.Y),
                      Saturate(int64_t(r.Right) + FOrigin.X), Saturate(int64_t(r.Bottom) + FOrigin.Y)};
        if (c.Right > c.Left && c.Bottom > c.Top) FClip.push_back(c);
    }
    // An empty list removes clipping, whereas a list holding nothing but empty rectangles blocks
    // all drawing.
    FClipEmpty = !Rects.empty() && FClip.empty();
}

void TPaintCanvas::ResetClip() {
    FClip.clear();
    FClipEmpty = false;
}

}  // namespace plat
