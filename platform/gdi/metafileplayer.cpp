#include "platform/gdi/metafileplayer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "platform/gdi/dib.h"
#include "platform/gdi/dibpattern.h"
#include "platform/gdi/metafilepath.h"
#include "platform/gdi/metafilerecords.h"
#include "platform/gdi/penstroke.h"
#include "platform/gdi/rasterop.h"
#include "platform/gdi/region.h"
#include "platform/gdi/shaperaster.h"

namespace plat {

namespace {

TMetafileTextPainter& TextPainter() {
    static TMetafileTextPainter painter;
    return painter;
}

}  // namespace

void SetMetafileTextPainter(TMetafileTextPainter Painter) { TextPainter() = std::move(Painter); }
const TMetafileTextPainter& GetMetafileTextPainter() { return TextPainter(); }

namespace metafile {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Pen, brush and mode values of the drawing state.
constexpr uint32_t PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5,
                   PS_USERSTYLE = 7, PS_ALTERNATE = 8, PS_STYLE_MASK = 0xF;
constexpr uint32_t PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200, PS_ENDCAP_MASK = 0xF00;
constexpr uint32_t PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000, PS_JOIN_MASK = 0xF000;
constexpr uint32_t PS_GEOMETRIC = 0x10000;
constexpr uint32_t BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERN = 5, BS_DIBPATTERNPT = 6;
constexpr int32_t OPAQUE = 2, ALTERNATE = 1;
constexpr int32_t MM_TEXT = 1, MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;
constexpr uint32_t TA_UPDATECP = 1;
constexpr uint32_t ETO_OPAQUE = 2, ETO_CLIPPED = 4;
constexpr uint32_t RGN_COPY = 5;
// Limits of the drawing state kept for hostile files.
constexpr size_t kMaxSavedStates = 4096;
constexpr uint32_t kMaxObjects = 65536;
constexpr int64_t kMaxDibSide = int64_t(1) << 24;
// Text. The toolkit's painter rasterises every glyph whole at its full size, however little of it
// lies inside the picture: its time and memory grow with the font's height squared (an 8,000-pixel
// glyph takes some 0.1 s and 150 MB, a 16,000-pixel one over a second and 500 MB), and fonts near
// 30,000 pixels crash it. What a glyph shows is at most the target's size of it: a font more than
// kMaxFontPerSide times the target's larger side leaves no character recognisable there (a
// quarter of one glyph at best), and is not drawn; nor is one above kMaxFontPixels, whatever the
// target. The glyphs that are drawn cost their count times the font's height squared from the
// work budget.
constexpr double kMaxFontPerSide = 4;
constexpr double kMaxFontPixels = 8192;
constexpr int64_t kMaxPatternPixels = int64_t(1) << 20;  // a pattern brush's tile
constexpr size_t kMaxPathPoints = size_t(1) << 20;
constexpr size_t kMaxStyleEntries = 16;  // dashes and gaps of a user-styled pen

struct TPenDef {
    uint32_t Style = 0;
    double Width = 0;  // logical units, or device pixels for a cosmetic pen
    bool Cosmetic = false;
    uint32_t Color = 0;
    // Made by an extended-pen record: its caps, joins and dashes are drawn as the style asks, and
    // a wide pen keeps its dashes (a wide pen of the classic kind is drawn solid).
    bool Extended = false;
    std::vector<uint32_t> UserStyle;  // dash and gap lengths of PS_USERSTYLE
};
struct TBrushDef {
    uint32_t Style = BS_SOLID;
    uint32_t Color = 0xFFFFFF;
    uint32_t Hatch = 0;
    std::shared_ptr<const TDibPattern> Pattern;  // pattern brushes
};
struct TFontDef {
    double Height = 0;  // logical units; 0 the default height
    int32_t Weight = 400;
    bool Italic = false, Underline = false, StrikeOut = false;
    double Escapement = 0;  // tenths of a degree
    std::string Face;
};
struct TObjectDef {
    enum TKind { Pen, Brush, Font, Region, Other } Kind = Other;
    TPenDef PenDef;
    TBrushDef BrushDef;
    TFontDef FontDef;
    std::shared_ptr<const std::vector<TRect>> RegionRects;  // classic regions, logical units
};

struct TState {
    int32_t MapMode = MM_TEXT;
    double WOx = 0, WOy = 0, WEx = 1, WEy = 1, VOx = 0, VOy = 0, VEx = 1, VEy = 1;
    double M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
    TPenDef Pen;
    TBrushDef Brush;
    TFontDef Font;
    uint32_t TextColor = 0, BkColor = 0xFFFFFF, TextAlign = 0;
    int32_t BkMode = OPAQUE, FillMode = ALTERNATE, Rop2 = 13;
    double CurX = 0, CurY = 0;
    double MiterLimit = 10;
    std::shared_ptr<const TRegion> Clip;  // device pixels; null: the whole surface
};

// 0x00BBGGRR from a stored colour reference (palette-index forms keep their low three bytes).
uint32_t ColorRef(uint32_t V) { return V & 0xFFFFFF; }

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
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < Units) {
            const uint32_t d = U16(P + 2 * (i + 1));
            if (d >= 0xDC00 && d < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                ++i;
            }
        }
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

// A DIB header with its colour table from Size bytes at P; HeaderBytes answers where the bits
// of a packed DIB start. False when the header does not fit or is not one the player draws.
bool ReadDibInfo(const uint8_t* P, uint64_t Size, TBitmapInfo& Info, uint64_t& HeaderBytes) {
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
    if (h.biCompression == BI_BITFIELDS) colors = 3;
    if (colors > (Size - hsize) / 4) return false;
    Info.bmiColors.clear();
    if (h.biBitCount <= 8) {
        for (uint64_t i = 0; i < colors && i < 256; ++i) {
            const uint8_t* q = P + hsize + 4 * i;
            Info.bmiColors.push_back({q[0], q[1], q[2], 0});
        }
    }
    HeaderBytes = hsize + 4 * colors;
    return true;
}

int32_t RoundCoord(double V) {
    if (!(V > -1e8)) return -100000000;
    if (!(V < 1e8)) return 100000000;
    return int32_t(std::lround(V));
}

class TPlayer {
public:
    // Plays into Target, or only measures what is drawn when Raster is a measuring raster.
    TPlayer(const std::vector<uint8_t>& Bytes, TBitmap& Target, const TShapeRaster& Raster, const TRectF& Area)
        : FData(Bytes.data()), FSize(Bytes.size()), FTarget(Target), FRaster(Raster), FDest(Area) {
        FDestW = Area.Right - Area.Left;
        FDestH = Area.Bottom - Area.Top;
        const int64_t pixels = int64_t(Target.Width()) * Target.Height();
        FWorkBudget = std::max<int64_t>(int64_t(1) << 28, 64 * pixels);
    }

    TMetafilePlayReport PlayWmf();
    TMetafilePlayReport PlayEmf();
    const TShapeRaster& Raster() const { return FRaster; }

private:
    // --- reporting -------------------------------------------------------------------------
    void Abort(const std::string& Why) {
        if (!FReport.Aborted) FReport.Aborted = true, FReport.Reason = Why;
    }
    bool Stopped() const { return FReport.Aborted; }

    // --- coordinates -----------------------------------------------------------------------
    TPointF Map(double X, double Y) const;
    // Device length of a logical length along x (and along y).
    double LengthX(double L) const {
        const TPointF a = Map(0, 0), b = Map(L, 0);
        return std::hypot(b.X - a.X, b.Y - a.Y);
    }
    double LengthY(double L) const {
        const TPointF a = Map(0, 0), b = Map(0, L);
        return std::hypot(b.X - a.X, b.Y - a.Y);
    }
    TRect DeviceRect(double L, double T, double R, double B) const;
    TPointF DevicePoint(double X, double Y) const {
        const TPointF p = Map(X, Y);
        return {double(RoundCoord(p.X)), double(RoundCoord(p.Y))};
    }
    void ApplyClip() {
        if (!FState.Clip) {
            FRaster.ResetClip();
            FRaster.SetClipRegion(nullptr);
        } else {
            FRaster.SetClip(FState.Clip->Bounds());
            FRaster.SetClipRegion(FState.Clip->IsRect() ? nullptr : FState.Clip.get());
        }
    }
    void IntersectClip(double L, double T, double R, double B);
    void ExcludeClip(double L, double T, double R, double B);
    // The clip region combined with Region (device pixels).
    void CombineClip(const TRegion& Region, TRegion::TCombine Op);
    // The region of device rectangles; false (the play stopped) when it takes too much work.
    bool MakeRegion(const std::vector<TRect>& Rects, TRegion& Out);
    // The device region of rectangles in logical units.
    bool LogicalRegion(const std::vector<TRect>& Rects, TRegion& Out);
    // The device region of the area of polygons (device pixels), within the surface.
    bool PolygonRegion(const std::vector<TPolygonF>& Polys, bool Winding, TRegion& Out);

    // --- drawing ---------------------------------------------------------------------------
    bool Charge(const std::vector<TPolygonF>& Polys);
    // The paint of the selected brush; false for a hollow brush.
    bool BrushPaint(TPixelPaint& Paint) const;
    void Fill(const std::vector<TPolygonF>& Polys, bool Winding);
    void FillWith(const std::vector<TPolygonF>& Polys, bool Winding, uint32_t Color);
    void Stroke(const TPolygonF& Points, bool Closed);
    void FillRegion(const TRegion& Region);  // with the selected brush
    void FrameRegion(const TRegion& Region, double Width, double Height);
    void InvertRegion(const TRegion& Region);
    // Device points of a polyline given in logical units.
    TPolygonF DevicePoints(const std::vector<TPointF>& Logical) const;
    // Adds a figure (device points) to the open path; false when the path is full (the play stopped).
    bool AddToPath(TPolygonF Points, bool Closed);
    void PathLineTo(const TPointF& To);
    void FillPath(bool Stroked, bool Filled);
    void SelectClipPath(uint32_t Mode);
    void Polyline(const std::vector<TPointF>& Logical, bool Closed, bool Filled);
    void PolyPolygon(const std::vector<std::vector<TPointF>>& Logical);
    void RectShape(double L, double T, double R, double B);
    void EllipseShape(double L, double T, double R, double B);
    void RoundRectShape(double L, double T, double R, double B, double CW, double CH);
    enum TArcKind { akArc, akChord, akPie };
    void ArcShape(double L, double T, double R, double B, double XS, double YS, double XE, double YE, TArcKind Kind);
    void LineTo(double X, double Y);
    void Text(double X, double Y, const std::string& S, const TRect* OpaqueRect);
    void Dib(double XD, double YD, double WD, double HD, int32_t XS, int32_t YS, int32_t WS, int32_t HS,
             const uint8_t* Bmi, uint64_t BmiSize, const uint8_t* Bits, uint64_t BitsSize, uint32_t Rop);
    void PatFill(double X, double Y, double W, double H, uint32_t Rop);
    // A brush of a packed DIB (or of its header and bits apart).
    TObjectDef PatternBrush(const uint8_t* Bmi, uint64_t BmiSize, const uint8_t* Bits, uint64_t BitsSize,
                            uint32_t Usage);

    // --- objects ---------------------------------------------------------------------------
    void Select(const TObjectDef& O);
    void SelectStock(uint32_t Index);
    // The brush of an object handle (stock objects too); false when it names no brush.
    bool BrushOf(uint32_t Handle, TBrushDef& Out) const;
    // A classic region object's rectangles from the record's words.
    bool ReadWmfRegion(const uint8_t* P, uint32_t Words, std::vector<TRect>& Rects);
    // The rectangles of a region-data block of Size bytes; false when it does not fit.
    bool ReadRegionData(const uint8_t* P, uint64_t Size, std::vector<TRect>& Rects);
    void SaveState() {
        if (FSaved.size() < kMaxSavedStates) FSaved.push_back(FState);
    }
    void RestoreState(int32_t N);
    uint32_t AddWmfObject(TObjectDef O);

    // Classic records.
    void WmfRecord(uint16_t Function, const uint8_t* P, uint32_t Words);
    // Enhanced records.
    void EmfRecord(uint32_t Type, const uint8_t* P, uint32_t Size);

    const uint8_t* FData;
    uint64_t FSize;
    TBitmap& FTarget;
    TShapeRaster FRaster;
    TRectF FDest;  // where the picture's whole area lies, device pixels
    double FDestW = 0, FDestH = 0;
    bool FEnhanced = false;
    // Enhanced: the reference device's pixels per millimetre and the frame in its pixels.
    double FPxPerMmX = 96 / 25.4, FPxPerMmY = 96 / 25.4;
    double FFrameX = 0, FFrameY = 0, FFrameW = 1, FFrameH = 1;
    TState FState;
    std::vector<TState> FSaved;
    TMetafilePath FPath;
    bool FInPath = false;  // between begin-path and end-path: drawing records add to the path
    std::map<uint32_t, TObjectDef> FObjects;
    std::set<uint32_t> FFreeSlots;  // classic: freed slots below FNextSlot
    uint32_t FNextSlot = 0;
    uint32_t FObjectLimit = kMaxObjects;
    int64_t FWork = 0, FWorkBudget = 0;
    TMetafilePlayReport FReport;
};

TPointF TPlayer::Map(double X, double Y) const {
    const TState& s = FState;
    const double wx = s.M11 * X + s.M21 * Y + s.Dx, wy = s.M12 * X + s.M22 * Y + s.Dy;
    if (!FEnhanced) {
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

void TPlayer::CombineClip(const TRegion& Region, TRegion::TCombine Op) {
    // Without a clip region the whole surface is drawable.
    TRegion clip = FState.Clip ? *FState.Clip : TRegion(FRaster.Surface());
    if (!clip.Combine(Region, Op, FWork, FWorkBudget)) return Abort("region needs more work than allowed");
    FState.Clip = std::make_shared<const TRegion>(std::move(clip));
    ApplyClip();
}

bool TPlayer::MakeRegion(const std::vector<TRect>& Rects, TRegion& Out) {
    if (Out.AssignRects(Rects, FWork, FWorkBudget)) return true;
    Abort("region needs more work than allowed");
    return false;
}

bool TPlayer::LogicalRegion(const std::vector<TRect>& Rects, TRegion& Out) {
    std::vector<TRect> device;
    device.reserve(Rects.size());
    for (const TRect& r : Rects) device.push_back(DeviceRect(r.Left, r.Top, r.Right, r.Bottom));
    return MakeRegion(device, Out);
}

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
bool TPlayer::Charge(const std::vector<TPolygonF>& Polys) {
    const TRect c = FRaster.Clip();
    double minY = 1e18, maxY = -1e18, minX = 1e18, maxX = -1e18;
    int64_t edges = 0;
    for (const TPolygonF& p : Polys) {
        edges += int64_t(p.size());
        for (const TPointF& q : p) {
            minX = std::min(minX, q.X), maxX = std::max(maxX, q.X);
            minY = std::min(minY, q.Y), maxY = std::max(maxY, q.Y);
        }
    }
    const double rows = std::max(0.0, std::min<double>(c.Bottom, maxY + 1) - std::max<double>(c.Top, minY));
    const double cols = std::max(0.0, std::min<double>(c.Right, maxX + 1) - std::max<double>(c.Left, minX));
    const double work = rows * (double(edges) + cols) + double(edges);
    if (!(work < 9e15)) return Abort("drawing needs more work than allowed"), false;
    FWork += int64_t(work);
    if (FWork > FWorkBudget) return Abort("drawing needs more work than allowed"), false;
    return true;
}

void TPlayer::FillWith(const std::vector<TPolygonF>& Polys, bool Winding, uint32_t Color) {
    if (FState.Rop2 == R2_NOP || !Charge(Polys)) return;
    FRaster.FillPolygons(Polys, Winding, Color);
}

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
            Paint = [=](int32_t X, int32_t Y, uint32_t& C) {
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
            Paint = [pattern](int32_t X, int32_t Y, uint32_t& C) {
                C = pattern->At(X, Y);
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
    if (!BrushPaint(paint) || FState.Rop2 == R2_NOP || !Charge(Polys)) return;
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

}  // namespace

void TPlayer::Stroke(const TPolygonF& Points, bool Closed) {
    const TPenDef& pen = FState.Pen;
    const uint32_t style = pen.Style & PS_STYLE_MASK;
    if (style == PS_NULL || FState.Rop2 == R2_NOP || Points.empty()) return;
    const uint32_t color = ColorRef(pen.Color);
    const double width = pen.Cosmetic ? 1 : LengthX(pen.Width);
    const size_t n = Points.size();
    // Dashes: a user style's lengths are logical units for a geometric pen, pixels for a
    // cosmetic one; a classic pen wider than a pixel is drawn solid.
    const bool geometric = pen.Extended && (pen.Style & PS_GEOMETRIC);
    std::vector<double> dashes;
    if (style == PS_USERSTYLE) {
        for (uint32_t v : pen.UserStyle) dashes.push_back(geometric ? LengthX(v) : double(v));
    } else {
        dashes = StylePattern(style, geometric);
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
        for (size_t i = 0; i + 1 < n; ++i)
            FRaster.Line(RoundCoord(Points[i].X), RoundCoord(Points[i].Y), RoundCoord(Points[i + 1].X),
                         RoundCoord(Points[i + 1].Y), color, styled);
        if (Closed && n > 1)
            FRaster.Line(RoundCoord(Points[n - 1].X), RoundCoord(Points[n - 1].Y), RoundCoord(Points[0].X),
                         RoundCoord(Points[0].Y), color, styled);
        return;
    }
    // A wide pen: the outline of its stroke about the pixel centres, filled once.
    TPenShape shape;
    shape.Width = width;
    if (pen.Extended) {
        const uint32_t cap = pen.Style & PS_ENDCAP_MASK, join = pen.Style & PS_JOIN_MASK;
        shape.Cap = cap == PS_ENDCAP_SQUARE ? TPenShape::capSquare
                    : cap == PS_ENDCAP_FLAT ? TPenShape::capFlat
                                            : TPenShape::capRound;
        shape.Join = join == PS_JOIN_BEVEL   ? TPenShape::joinBevel
                     : join == PS_JOIN_MITER ? TPenShape::joinMiter
                                             : TPenShape::joinRound;
        if (geometric) shape.Dashes = dashes;
    }
    shape.MiterLimit = FState.MiterLimit;
    TPolygonF centred;
    centred.reserve(n);
    for (const TPointF& p : Points) centred.push_back({p.X + 0.5, p.Y + 0.5});
    const TRect c = FRaster.Clip();
    if (c.Left >= c.Right || c.Top >= c.Bottom) shape.Dashes.clear();  // nothing drawable: the outline is measured
    FillWith(StrokeOutline(centred, Closed, shape, {double(c.Left), double(c.Top), double(c.Right), double(c.Bottom)}),
             true, color);
}

TPolygonF TPlayer::DevicePoints(const std::vector<TPointF>& Logical) const {
    TPolygonF dev;
    dev.reserve(Logical.size());
    for (const TPointF& p : Logical) dev.push_back(DevicePoint(p.X, p.Y));
    return dev;
}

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
        Fill(polys, FState.FillMode != ALTERNATE);
    }
    if (Stroked)
        for (const TMetafilePath::TFigure& f : FPath.Figures()) {
            if (Stopped()) break;
            Stroke(f.Points, f.Closed || Filled);
        }
    FPath.Clear();
}

void TPlayer::SelectClipPath(uint32_t Mode) {
    FInPath = false;
    TRegion region;
    if (PolygonRegion(FPath.Polygons(), FState.FillMode != ALTERNATE, region))
        CombineClip(region, Mode >= 1 && Mode <= 5 ? TRegion::TCombine(Mode) : TRegion::rcCopy);
    FPath.Clear();
}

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
    Stroke({{l, t}, {rr - 1, t}, {rr - 1, b - 1}, {l, b - 1}}, true);
}

// Points of an ellipse arc, from angle A0 to A1 (radians, counter-clockwise as seen).
void ArcPoints(double CX, double CY, double RX, double RY, double A0, double A1, TPolygonF& Out) {
    const double span = A1 - A0;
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
    ArcPoints(cx - 0.5, cy - 0.5, std::max(0.0, rx - 0.5), std::max(0.0, ry - 0.5), 0, 2 * kPi, outline);
    outline.pop_back();
    Stroke(outline, true);
}

void TPlayer::RoundRectShape(double L, double T, double R, double B, double CW, double CH) {
    const TRect r = DeviceRect(L, T, R, B);
    if (r.Right <= r.Left || r.Bottom <= r.Top) return;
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
    const double a0 = std::atan2(-(s.Y - cy) * rx, (s.X - cx) * ry);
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
    FState.CurX = X;
    FState.CurY = Y;
}

void TPlayer::Text(double X, double Y, const std::string& S, const TRect* OpaqueRect) {
    if (OpaqueRect && OpaqueRect->Right > OpaqueRect->Left && OpaqueRect->Bottom > OpaqueRect->Top) {
        const double l = OpaqueRect->Left, t = OpaqueRect->Top, r = OpaqueRect->Right, b = OpaqueRect->Bottom;
        FillWith({{{l, t}, {r, t}, {r, b}, {l, b}}}, false, ColorRef(FState.BkColor));
    }
    if (S.empty()) return;
    if (!TextPainter()) {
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
    if (!Charge({{{p.X - t.Height * S.size(), p.Y - 2 * t.Height}, {p.X + t.Height * S.size(), p.Y + 2 * t.Height}}}))
        return;
    // The glyphs: one per character (a UTF-8 lead byte), each rasterised whole.
    const auto glyphs = std::count_if(S.begin(), S.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; });
    FWork += int64_t(double(glyphs) * t.Height * t.Height);  // below 2^54: under 2^28 characters of 2^26
    if (FWork > FWorkBudget) return Abort("drawing needs more work than allowed");
    TextPainter()(FTarget, t);
}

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
        Bits = Bmi + headerBytes;
        BitsSize = BmiSize - headerBytes;
    }
    const TRect r = DeviceRect(XD, YD, XD + WD, YD + HD);
    const TPointF a = Map(XD, YD), b = Map(XD + WD, YD + HD);
    const int32_t w = (b.X < a.X) ? -(r.Right - r.Left) : (r.Right - r.Left);
    const int32_t h = (b.Y < a.Y) ? -(r.Bottom - r.Top) : (r.Bottom - r.Top);
    const TRect c = FRaster.Clip();
    const double area = std::max(0, std::min(r.Right, c.Right) - std::max(r.Left, c.Left)) *
                        double(std::max(0, std::min(r.Bottom, c.Bottom) - std::max(r.Top, c.Top)));
    FWork += int64_t(area);
    if (FWork > FWorkBudget) return Abort("drawing needs more work than allowed");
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
    if (Rop3UsesPattern(Rop) && !hasPattern) return;  // a hollow brush paints nothing
    const TRect r = DeviceRect(X, Y, X + W, Y + H);
    const TRect c = FRaster.Clip();
    const double area = std::max(0, std::min(r.Right, c.Right) - std::max(r.Left, c.Left)) *
                        double(std::max(0, std::min(r.Bottom, c.Bottom) - std::max(r.Top, c.Top)));
    FWork += int64_t(area);
    if (FWork > FWorkBudget) return Abort("drawing needs more work than allowed");
    FRaster.PatternRect(r, Rop, hasPattern ? &pattern : nullptr);
}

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
    const int64_t moves[4][2] = {{w, 0}, {-w, 0}, {0, h}, {0, -h}};
    for (const auto& m : moves) {
        TRegion moved = Region;
        moved.Offset(m[0], m[1]);
        if (!inner.Combine(moved, TRegion::rcAnd, FWork, FWorkBudget))
            return Abort("region needs more work than allowed");
    }
    TRegion frame = Region;
    if (!frame.Combine(inner, TRegion::rcDiff, FWork, FWorkBudget)) return Abort("region needs more work than allowed");
    FillRegion(frame);
}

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
        if (count % 2 || k + 4 + count > Words) return false;
        const int32_t top = W(k + 1), bottom = W(k + 2);
        for (uint32_t j = 0; j < count; j += 2) Rects.push_back({W(k + 3 + j), top, W(k + 4 + j), bottom});
        k += 4 + count;
    }
    return true;
}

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
        if (size_t(-int64_t(N)) > FSaved.size()) return;
        keep = FSaved.size() - size_t(-int64_t(N));
    } else {
        if (N == 0 || size_t(N) > FSaved.size()) return;
        keep = size_t(N) - 1;
    }
    FState = FSaved[keep];
    FSaved.resize(keep);
    ApplyClip();
    FRaster.SetMix(FState.Rop2);
}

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

TMetafilePlayReport TPlayer::PlayWmf() {
    uint64_t at = 0;
    if (FSize >= 4 && U32(FData) == PlaceableKey) {
        const double l = I16(FData + 6), t = I16(FData + 8), r = I16(FData + 10), b = I16(FData + 12);
        FState.WOx = l, FState.WOy = t, FState.WEx = r - l, FState.WEy = b - t;
        at = PlaceableSize;
    } else {
        int32_t w = 0, h = 0;
        FindWindowExtent(FData, FSize, WmfHeaderSize, w, h);
        FState.WEx = w ? w : 1, FState.WEy = h ? h : 1;
    }
    if (FSize < at + WmfHeaderSize) return Abort("file too short for a metafile header"), FReport;
    FObjectLimit = std::min<uint32_t>(kMaxObjects, U16(FData + at + 10));
    at += WmfHeaderSize;
    while (!Stopped()) {
        if (FSize - at < 6) {
            Abort("metafile ends without its end record");
            break;
        }
        const uint32_t words = U32(FData + at);
        const uint16_t function = U16(FData + at + 4);
        if (words < 3) {
            Abort("record shorter than its minimum");
            break;
        }
        if (uint64_t(words) * 2 > FSize - at) {
            Abort("record runs past the end of the file");
            break;
        }
        if (function == META_EOF) break;
        WmfRecord(function, FData + at + 6, words - 3);
        at += uint64_t(words) * 2;
    }
    return FReport;
}

void TPlayer::WmfRecord(uint16_t Function, const uint8_t* P, uint32_t Words) {
    // Parameter K (a 16-bit word) of the record; Need stops the play when fewer are there.
    auto W = [&](uint32_t K) { return I16(P + size_t(K) * 2); };
    auto UW = [&](uint32_t K) { return U16(P + size_t(K) * 2); };
    auto L = [&](uint32_t K) { return uint32_t(UW(K)) | uint32_t(UW(K + 1)) << 16; };
    auto Need = [&](uint32_t N) {
        if (Words >= N) return true;
        Abort("record shorter than its contents");
        return false;
    };
    TState& s = FState;
    ++FReport.Played;
    switch (Function) {
        case META_SETMAPMODE:
            if (Need(1)) s.MapMode = W(0);
            return;
        case META_SETWINDOWORG:
            if (Need(2)) s.WOy = W(0), s.WOx = W(1);
            return;
        case META_SETWINDOWEXT:
            if (Need(2)) s.WEy = W(0), s.WEx = W(1);
            return;
        case META_OFFSETWINDOWORG:
            if (Need(2)) s.WOy += W(0), s.WOx += W(1);
            return;
        case META_SCALEWINDOWEXT:
            if (Need(4) && W(0) && W(2)) s.WEy = s.WEy * W(1) / W(0), s.WEx = s.WEx * W(3) / W(2);
            return;
        case META_SETVIEWPORTORG:
        case META_SETVIEWPORTEXT:
        case META_OFFSETVIEWPORTORG:
        case META_SCALEVIEWPORTEXT:
        case META_SETRELABS:
        case META_SETSTRETCHBLTMODE:
        case META_SETTEXTCHAREXTRA:
        case META_SETTEXTJUSTIFICATION:
        case META_SETMAPPERFLAGS:
        case META_REALIZEPALETTE:
        case META_SELECTPALETTE:
        case META_SETPALENTRIES:
            return;  // the player sets the viewport itself; the others do not change the pixels it draws
        case META_SETBKCOLOR:
            if (Need(2)) s.BkColor = L(0);
            return;
        case META_SETTEXTCOLOR:
            if (Need(2)) s.TextColor = L(0);
            return;
        case META_SETBKMODE:
            if (Need(1)) s.BkMode = W(0);
            return;
        case META_SETROP2:
            if (Need(1)) s.Rop2 = W(0), FRaster.SetMix(s.Rop2);
            return;
        case META_SETPOLYFILLMODE:
            if (Need(1)) s.FillMode = W(0);
            return;
        case META_SETTEXTALIGN:
            if (Need(1)) s.TextAlign = UW(0);
            return;
        case META_SAVEDC: SaveState(); return;
        case META_RESTOREDC:
            if (Need(1)) RestoreState(W(0));
            return;
        case META_CREATEPENINDIRECT: {
            if (!Need(5)) return;
            TObjectDef o;
            o.Kind = TObjectDef::Pen;
            o.PenDef = {UW(0), double(W(1)), W(1) == 0, L(3), false, {}};
            AddWmfObject(o);
            return;
        }
        case META_CREATEBRUSHINDIRECT: {
            if (!Need(4)) return;
            TObjectDef o;
            o.Kind = TObjectDef::Brush;
            o.BrushDef = {UW(0), L(1), UW(3), nullptr};
            AddWmfObject(o);
            return;
        }
        case META_CREATEFONTINDIRECT: {
            if (!Need(9)) return;
            TObjectDef o;
            o.Kind = TObjectDef::Font;
            o.FontDef.Height = W(0);
            o.FontDef.Escapement = W(2);
            o.FontDef.Weight = W(4);
            o.FontDef.Italic = P[10] != 0;
            o.FontDef.Underline = P[11] != 0;
            o.FontDef.StrikeOut = P[12] != 0;
            o.FontDef.Face = Latin1ToUtf8(P + 18, std::min<size_t>(32, size_t(Words) * 2 - 18));
            AddWmfObject(o);
            return;
        }
        case META_CREATEPALETTE:
        case META_CREATEPATTERNBRUSH:
            AddWmfObject({});  // takes a slot like any object
            return;
        case META_DIBCREATEPATTERNBRUSH: {
            // Style, colour usage (a pattern of style BS_PATTERN holds colours), a packed DIB.
            if (!Need(2)) return;
            const uint32_t usage = UW(0) == BS_PATTERN ? DIB_RGB_COLORS : UW(1);
            AddWmfObject(PatternBrush(P + 4, uint64_t(Words) * 2 - 4, nullptr, 0, usage));
            return;
        }
        case META_CREATEREGION: {
            auto rects = std::make_shared<std::vector<TRect>>();
            if (!ReadWmfRegion(P, Words, *rects)) return Abort("record shorter than its contents");
            TObjectDef o;
            o.Kind = TObjectDef::Region;
            o.RegionRects = std::move(rects);
            AddWmfObject(std::move(o));
            return;
        }
        case META_SELECTOBJECT: {
            if (!Need(1)) return;
            auto it = FObjects.find(UW(0));
            if (it != FObjects.end()) Select(it->second);
            return;
        }
        case META_DELETEOBJECT: {
            if (!Need(1)) return;
            if (FObjects.erase(UW(0))) FFreeSlots.insert(UW(0));
            return;
        }
        case META_MOVETO:
            if (!Need(2)) return;
            s.CurY = W(0), s.CurX = W(1);
            if (FInPath) FPath.MoveTo(DevicePoint(s.CurX, s.CurY));
            return;
        case META_LINETO:
            if (Need(2)) LineTo(W(1), W(0));
            return;
        case META_POLYLINE:
        case META_POLYGON: {
            if (!Need(1) || !Need(1 + 2 * uint32_t(UW(0)))) return;
            std::vector<TPointF> pts;
            for (uint32_t i = 0; i < UW(0); ++i) pts.push_back({double(W(1 + 2 * i)), double(W(2 + 2 * i))});
            Polyline(pts, Function == META_POLYGON, Function == META_POLYGON);
            return;
        }
        case META_POLYPOLYGON: {
            if (!Need(1)) return;
            const uint32_t polys = UW(0);
            if (!Need(1 + polys)) return;
            uint64_t total = 0;
            for (uint32_t i = 0; i < polys; ++i) total += UW(1 + i);
            if (!Need(uint32_t(std::min<uint64_t>(total * 2 + 1 + polys, UINT32_MAX)))) return;
            std::vector<std::vector<TPointF>> all;
            uint32_t k = 1 + polys;
            for (uint32_t i = 0; i < polys; ++i) {
                std::vector<TPointF> pts;
                for (uint32_t j = 0; j < UW(1 + i); ++j, k += 2) pts.push_back({double(W(k)), double(W(k + 1))});
                all.push_back(std::move(pts));
            }
            PolyPolygon(all);
            return;
        }
        case META_RECTANGLE:
            if (Need(4)) RectShape(W(3), W(2), W(1), W(0));
            return;
        case META_ELLIPSE:
            if (Need(4)) EllipseShape(W(3), W(2), W(1), W(0));
            return;
        case META_ROUNDRECT:
            if (Need(6)) RoundRectShape(W(5), W(4), W(3), W(2), W(1), W(0));
            return;
        case META_ARC:
        case META_PIE:
        case META_CHORD:
            if (Need(8))
                ArcShape(W(7), W(6), W(5), W(4), W(3), W(2), W(1), W(0),
                         Function == META_ARC   ? akArc
                         : Function == META_PIE ? akPie
                                                : akChord);
            return;
        case META_EXCLUDECLIPRECT:
            if (Need(4)) ExcludeClip(W(3), W(2), W(1), W(0));
            return;
        case META_FILLREGION:
        case META_FRAMEREGION:
        case META_PAINTREGION:
        case META_INVERTREGION: {
            // Region, then (fill and frame) brush, then (frame) height and width.
            const uint32_t need = Function == META_FRAMEREGION ? 4 : Function == META_FILLREGION ? 2 : 1;
            if (!Need(need)) return;
            auto it = FObjects.find(UW(0));
            if (it == FObjects.end() || it->second.Kind != TObjectDef::Region) break;
            TRegion region;
            if (!LogicalRegion(*it->second.RegionRects, region)) return;
            if (Function == META_INVERTREGION) return InvertRegion(region);
            const TBrushDef selected = s.Brush;
            if (Function != META_PAINTREGION && !BrushOf(UW(1), s.Brush)) break;
            if (Function == META_FRAMEREGION)
                FrameRegion(region, LengthX(W(3)), LengthY(W(2)));
            else
                FillRegion(region);
            FState.Brush = selected;
            return;
        }
        case META_INTERSECTCLIPRECT:
            if (Need(4)) IntersectClip(W(3), W(2), W(1), W(0));
            return;
        case META_SELECTCLIPREGION: {
            // A region object becomes the clip region; anything else (the 0 written for "none")
            // removes it.
            if (!Need(1)) return;
            auto it = FObjects.find(UW(0));
            if (it != FObjects.end() && it->second.Kind == TObjectDef::Region) return Select(it->second);
            s.Clip.reset();
            ApplyClip();
            return;
        }
        case META_TEXTOUT: {
            if (!Need(1)) return;
            const uint32_t count = UW(0), strWords = (count + 1) / 2;
            if (!Need(1 + strWords + 2)) return;
            Text(W(2 + strWords), W(1 + strWords), Latin1ToUtf8(P + 2, count), nullptr);
            return;
        }
        case META_EXTTEXTOUT: {
            if (!Need(4)) return;
            const uint32_t count = UW(2), options = UW(3);
            uint32_t k = 4;
            TRect rect;
            const bool hasRect = options & (ETO_OPAQUE | ETO_CLIPPED);
            if (hasRect) {
                if (!Need(8)) return;
                rect = DeviceRect(W(4), W(5), W(6), W(7));
                k = 8;
            }
            if (!Need(k + (count + 1) / 2)) return;
            const TRect before = FRaster.Clip();
            if (options & ETO_CLIPPED) FRaster.SetClip(rect);
            Text(W(1), W(0), Latin1ToUtf8(P + size_t(k) * 2, count), (options & ETO_OPAQUE) ? &rect : nullptr);
            if (options & ETO_CLIPPED) FRaster.SetClip(before);
            return;
        }
        case META_PATBLT:
            if (Need(6)) PatFill(W(5), W(4), W(3), W(2), L(0));
            return;
        case META_DIBBITBLT: {
            if (!Need(8)) return;
            if (Words == 9) return PatFill(W(8), W(7), W(6), W(5), L(0));  // no bitmap: a pattern fill
            const uint8_t* dib = P + 16;
            Dib(W(7), W(6), W(5), W(4), W(3), W(2), W(5), W(4), dib, uint64_t(Words) * 2 - 16, nullptr, 0, L(0));
            return;
        }
        case META_DIBSTRETCHBLT: {
            if (!Need(10)) return;
            if (Words == 11) return PatFill(W(10), W(9), W(8), W(7), L(0));
            Dib(W(9), W(8), W(7), W(6), W(5), W(4), W(3), W(2), P + 20, uint64_t(Words) * 2 - 20, nullptr, 0, L(0));
            return;
        }
        case META_STRETCHDIB: {
            if (!Need(11)) return;
            if (UW(2) != DIB_RGB_COLORS) break;
            Dib(W(10), W(9), W(8), W(7), W(6), W(5), W(4), W(3), P + 22, uint64_t(Words) * 2 - 22, nullptr, 0, L(0));
            return;
        }
        default: break;
    }
    --FReport.Played;
    ++FReport.Skipped;
}

// --- enhanced metafiles ----------------------------------------------------------------------

TMetafilePlayReport TPlayer::PlayEmf() {
    FEnhanced = true;
    if (FSize < EmfHeaderMinSize) return Abort("file too short for a metafile header"), FReport;
    const uint32_t handles = U16(FData + 56);
    FObjectLimit = std::min<uint32_t>(kMaxObjects, handles);
    const int32_t devX = I32(FData + 72), devY = I32(FData + 76), mmX = I32(FData + 80), mmY = I32(FData + 84);
    if (devX > 0 && devY > 0 && mmX > 0 && mmY > 0) FPxPerMmX = double(devX) / mmX, FPxPerMmY = double(devY) / mmY;
    const double fl = I32(FData + 24), ft = I32(FData + 28), fr = I32(FData + 32), fb = I32(FData + 36);
    FFrameX = fl / 100 * FPxPerMmX;
    FFrameY = ft / 100 * FPxPerMmY;
    FFrameW = (fr - fl) / 100 * FPxPerMmX;
    FFrameH = (fb - ft) / 100 * FPxPerMmY;
    if (std::lround(std::fabs(FFrameW * 96 / 25.4 / FPxPerMmX)) == 0 ||
        std::lround(std::fabs(FFrameH * 96 / 25.4 / FPxPerMmY)) == 0) {
        FFrameX = I32(FData + 8), FFrameY = I32(FData + 12);
        FFrameW = double(I32(FData + 16)) - I32(FData + 8) + 1;
        FFrameH = double(I32(FData + 20)) - I32(FData + 12) + 1;
    }
    if (FFrameW == 0) FFrameW = 1;
    if (FFrameH == 0) FFrameH = 1;
    uint64_t at = 0;
    while (!Stopped()) {
        if (FSize - at < 8) {
            Abort("metafile ends without its end record");
            break;
        }
        const uint32_t type = U32(FData + at), size = U32(FData + at + 4);
        if (size < 8 || size % 4) {
            Abort("record shorter than its minimum");
            break;
        }
        if (size > FSize - at) {
            Abort("record runs past the end of the file");
            break;
        }
        if (type == EMR_EOF) break;
        EmfRecord(type, FData + at, size);
        at += size;
    }
    return FReport;
}

void TPlayer::EmfRecord(uint32_t Type, const uint8_t* P, uint32_t Size) {
    auto Need = [&](uint64_t N) {
        if (Size >= N) return true;
        Abort("record shorter than its contents");
        return false;
    };
    // A block inside the record given by an offset and a length from the record's start.
    auto Block = [&](uint32_t Off, uint32_t Len) -> const uint8_t* {
        if (Len == 0 || Off > Size || Len > Size - Off) return nullptr;
        return P + Off;
    };
    TState& s = FState;
    ++FReport.Played;
    switch (Type) {
        case EMR_HEADER:
        case EMR_GDICOMMENT:
        case EMR_SETSTRETCHBLTMODE: return;
        case EMR_SETMAPMODE:
            if (Need(12)) s.MapMode = I32(P + 8);
            return;
        case EMR_SETBKMODE:
            if (Need(12)) s.BkMode = I32(P + 8);
            return;
        case EMR_SETPOLYFILLMODE:
            if (Need(12)) s.FillMode = I32(P + 8);
            return;
        case EMR_SETROP2:
            if (Need(12)) s.Rop2 = I32(P + 8), FRaster.SetMix(s.Rop2);
            return;
        case EMR_SETTEXTALIGN:
            if (Need(12)) s.TextAlign = U32(P + 8);
            return;
        case EMR_SETTEXTCOLOR:
            if (Need(12)) s.TextColor = U32(P + 8);
            return;
        case EMR_SETBKCOLOR:
            if (Need(12)) s.BkColor = U32(P + 8);
            return;
        case EMR_SETWINDOWEXTEX:
            if (Need(16)) s.WEx = I32(P + 8), s.WEy = I32(P + 12);
            return;
        case EMR_SETWINDOWORGEX:
            if (Need(16)) s.WOx = I32(P + 8), s.WOy = I32(P + 12);
            return;
        case EMR_SETVIEWPORTEXTEX:
            if (Need(16)) s.VEx = I32(P + 8), s.VEy = I32(P + 12);
            return;
        case EMR_SETVIEWPORTORGEX:
            if (Need(16)) s.VOx = I32(P + 8), s.VOy = I32(P + 12);
            return;
        case EMR_MOVETOEX:
            if (!Need(16)) return;
            s.CurX = I32(P + 8), s.CurY = I32(P + 12);
            if (FInPath) FPath.MoveTo(DevicePoint(s.CurX, s.CurY));
            return;
        case EMR_LINETO:
            if (Need(16)) LineTo(I32(P + 8), I32(P + 12));
            return;
        case EMR_SAVEDC: SaveState(); return;
        case EMR_RESTOREDC:
            if (Need(12)) RestoreState(I32(P + 8));
            return;
        case EMR_SETWORLDTRANSFORM:
        case EMR_MODIFYWORLDTRANSFORM: {
            if (!Need(Type == EMR_SETWORLDTRANSFORM ? 32 : 36)) return;
            double x[6];
            for (int k = 0; k < 6; ++k) {
                x[k] = F32(P + 8 + ptrdiff_t(k) * 4);
                if (!std::isfinite(x[k]) || std::fabs(x[k]) > 1e9) return;
            }
            const uint32_t mode = Type == EMR_SETWORLDTRANSFORM ? 4 : U32(P + 32);
            const double c[6] = {s.M11, s.M12, s.M21, s.M22, s.Dx, s.Dy};
            // Row-vector matrices: A x B applies A first.
            auto mul = [](const double* A, const double* B, double* R) {
                R[0] = A[0] * B[0] + A[1] * B[2];
                R[1] = A[0] * B[1] + A[1] * B[3];
                R[2] = A[2] * B[0] + A[3] * B[2];
                R[3] = A[2] * B[1] + A[3] * B[3];
                R[4] = A[4] * B[0] + A[5] * B[2] + B[4];
                R[5] = A[4] * B[1] + A[5] * B[3] + B[5];
            };
            double r[6] = {1, 0, 0, 1, 0, 0};
            if (mode == 2)
                mul(x, c, r);
            else if (mode == 3)
                mul(c, x, r);
            else if (mode == 4)
                std::copy(x, x + 6, r);
            else if (mode != 1)
                return;
            s.M11 = r[0], s.M12 = r[1], s.M21 = r[2], s.M22 = r[3], s.Dx = r[4], s.Dy = r[5];
            return;
        }
        case EMR_CREATEPEN: {
            if (!Need(28)) return;
            const uint32_t ih = U32(P + 8);
            if (ih >= FObjectLimit) return;
            TObjectDef& o = FObjects[ih];
            o = {};
            o.Kind = TObjectDef::Pen;
            o.PenDef = {U32(P + 12), double(I32(P + 16)), I32(P + 16) == 0, U32(P + 24), false, {}};
            return;
        }
        case EMR_EXTCREATEPEN: {
            if (!Need(52)) return;
            const uint32_t ih = U32(P + 8);
            if (ih >= FObjectLimit) return;
            TObjectDef& o = FObjects[ih];
            o = {};
            o.Kind = TObjectDef::Pen;
            const uint32_t style = U32(P + 28), entries = U32(P + 48);
            o.PenDef = {style, double(U32(P + 32)), !(style & PS_GEOMETRIC), U32(P + 40), true, {}};
            if (U32(P + 36) == BS_NULL) o.PenDef.Style = PS_NULL;
            if ((style & PS_STYLE_MASK) == PS_USERSTYLE) {
                // The dash and gap lengths follow; a pen of more than the usual sixteen keeps those.
                if (!Need(52 + uint64_t(entries) * 4)) return;
                for (uint32_t i = 0; i < entries && i < kMaxStyleEntries; ++i)
                    o.PenDef.UserStyle.push_back(U32(P + 52 + uint64_t(i) * 4));
            }
            return;
        }
        case EMR_CREATEBRUSHINDIRECT: {
            if (!Need(24)) return;
            const uint32_t ih = U32(P + 8);
            if (ih >= FObjectLimit) return;
            TObjectDef& o = FObjects[ih];
            o = {};
            o.Kind = TObjectDef::Brush;
            o.BrushDef = {U32(P + 12), U32(P + 16), U32(P + 20), nullptr};
            return;
        }
        case EMR_CREATEDIBPATTERNBRUSHPT: {
            // Handle, colour usage, the DIB's header and bits by offset and length.
            if (!Need(32)) return;
            const uint32_t ih = U32(P + 8), cbBmi = U32(P + 20), cbBits = U32(P + 28);
            const uint8_t* bmi = Block(U32(P + 16), cbBmi);
            const uint8_t* bits = Block(U32(P + 24), cbBits);
            if (!bmi || !bits) return Abort("record shorter than its contents");
            if (ih < FObjectLimit) FObjects[ih] = PatternBrush(bmi, cbBmi, bits, cbBits, U32(P + 12));
            return;
        }
        case EMR_EXTCREATEFONTINDIRECTW: {
            if (!Need(104)) return;
            const uint32_t ih = U32(P + 8);
            if (ih >= FObjectLimit) return;
            TObjectDef& o = FObjects[ih];
            o = {};
            o.Kind = TObjectDef::Font;
            o.FontDef.Height = I32(P + 12);
            o.FontDef.Escapement = I32(P + 20);
            o.FontDef.Weight = I32(P + 28);
            o.FontDef.Italic = P[32] != 0;
            o.FontDef.Underline = P[33] != 0;
            o.FontDef.StrikeOut = P[34] != 0;
            o.FontDef.Face = Utf16ToUtf8(P + 40, 32);
            return;
        }
        case EMR_SELECTOBJECT: {
            if (!Need(12)) return;
            const uint32_t ih = U32(P + 8);
            if (ih & 0x80000000u) return SelectStock(ih & 0x7FFFFFFF);
            auto it = FObjects.find(ih);
            if (it != FObjects.end()) Select(it->second);
            return;
        }
        case EMR_DELETEOBJECT:
            if (Need(12)) FObjects.erase(U32(P + 8));
            return;
        case EMR_RECTANGLE:
        case EMR_ELLIPSE: {
            if (!Need(24)) return;
            const double l = I32(P + 8), t = I32(P + 12), r = I32(P + 16), b = I32(P + 20);
            if (Type == EMR_RECTANGLE)
                RectShape(l, t, r, b);
            else
                EllipseShape(l, t, r, b);
            return;
        }
        case EMR_ROUNDRECT:
            if (Need(32)) RoundRectShape(I32(P + 8), I32(P + 12), I32(P + 16), I32(P + 20), I32(P + 24), I32(P + 28));
            return;
        case EMR_ARC:
        case EMR_ARCTO:
        case EMR_CHORD:
        case EMR_PIE:
            if (Need(40))
                ArcShape(I32(P + 8), I32(P + 12), I32(P + 16), I32(P + 20), I32(P + 24), I32(P + 28), I32(P + 32),
                         I32(P + 36),
                         Type == EMR_CHORD ? akChord
                         : Type == EMR_PIE ? akPie
                                           : akArc);
            return;
        case EMR_INTERSECTCLIPRECT:
            if (Need(24)) IntersectClip(I32(P + 8), I32(P + 12), I32(P + 16), I32(P + 20));
            return;
        case EMR_EXCLUDECLIPRECT:
            if (Need(24)) ExcludeClip(I32(P + 8), I32(P + 12), I32(P + 16), I32(P + 20));
            return;
        case EMR_EXTSELECTCLIPRGN: {
            // Region-data length, combining mode, region data in the reference device's pixels.
            if (!Need(16)) return;
            const uint32_t cb = U32(P + 8), mode = U32(P + 12);
            if (mode == RGN_COPY && cb == 0) {
                s.Clip.reset();
                ApplyClip();
                return;
            }
            if (mode < 1 || mode > 5) break;
            const uint8_t* data = Block(16, cb);
            std::vector<TRect> rects;
            if (!data || !ReadRegionData(data, cb, rects)) return Abort("record shorter than its contents");
            auto toOut = [&](double X, double Y) {
                return TPointF{FDest.Left + (X - FFrameX) * FDestW / FFrameW,
                               FDest.Top + (Y - FFrameY) * FDestH / FFrameH};
            };
            for (TRect& r : rects) {
                const TPointF a = toOut(r.Left, r.Top), c = toOut(r.Right, r.Bottom);
                const int32_t x1 = RoundCoord(a.X), y1 = RoundCoord(a.Y), x2 = RoundCoord(c.X), y2 = RoundCoord(c.Y);
                r = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
            }
            TRegion region;
            if (MakeRegion(rects, region)) CombineClip(region, TRegion::TCombine(mode));
            return;
        }
        case EMR_FILLRGN:
        case EMR_FRAMERGN:
        case EMR_INVERTRGN:
        case EMR_PAINTRGN: {
            // Bounds, region-data length, then (fill, frame) a brush handle, then (frame) the frame's
            // width and height, then the region data in logical units.
            const uint32_t dataAt = Type == EMR_FRAMERGN ? 40 : Type == EMR_FILLRGN ? 32 : 28;
            if (!Need(dataAt)) return;
            const uint32_t cb = U32(P + 24);
            const uint8_t* data = Block(dataAt, cb);
            std::vector<TRect> rects;
            if (!data || !ReadRegionData(data, cb, rects)) return Abort("record shorter than its contents");
            TRegion region;
            if (FInPath || !LogicalRegion(rects, region)) return;
            if (Type == EMR_INVERTRGN) return InvertRegion(region);
            const TBrushDef selected = s.Brush;
            if (Type != EMR_PAINTRGN && !BrushOf(U32(P + 28), s.Brush)) break;
            if (Type == EMR_FRAMERGN)
                FrameRegion(region, LengthX(I32(P + 32)), LengthY(I32(P + 36)));
            else
                FillRegion(region);
            FState.Brush = selected;
            return;
        }
        case EMR_SETMITERLIMIT: {
            // Written as a whole number by some and as a floating-point one by others: the bits
            // of a float of 1 or more are far beyond any sensible whole number.
            if (!Need(12)) return;
            const uint32_t v = U32(P + 8);
            const double limit = v >= 0x3F800000u ? double(F32(P + 8)) : double(v);
            s.MiterLimit = std::isfinite(limit) ? std::clamp(limit, 1.0, 1e6) : 10.0;
            return;
        }
        case EMR_BEGINPATH:
            FPath.Clear();
            FInPath = true;
            return;
        case EMR_ENDPATH: FInPath = false; return;
        case EMR_ABORTPATH:
            FPath.Clear();
            FInPath = false;
            return;
        case EMR_CLOSEFIGURE: FPath.CloseFigure(); return;
        case EMR_FILLPATH:
        case EMR_STROKEPATH:
        case EMR_STROKEANDFILLPATH:
            // A path still open when it is used is used as it stands.
            FillPath(Type != EMR_FILLPATH, Type != EMR_STROKEPATH);
            return;
        case EMR_SELECTCLIPPATH:
            if (Need(12)) SelectClipPath(U32(P + 8));
            return;
        case EMR_POLYGON:
        case EMR_POLYLINE:
        case EMR_POLYLINETO:
        case EMR_POLYBEZIER:
        case EMR_POLYBEZIERTO:
        case EMR_POLYGON16:
        case EMR_POLYLINE16:
        case EMR_POLYLINETO16:
        case EMR_POLYBEZIER16:
        case EMR_POLYBEZIERTO16: {
            if (!Need(28)) return;
            const bool small = Type >= EMR_POLYBEZIER16;
            const uint32_t count = U32(P + 24), pointBytes = small ? 4 : 8;
            if (!Need(28 + uint64_t(count) * pointBytes)) return;
            std::vector<TPointF> pts;
            const bool to = Type == EMR_POLYLINETO || Type == EMR_POLYLINETO16 || Type == EMR_POLYBEZIERTO ||
                            Type == EMR_POLYBEZIERTO16;
            if (to) pts.push_back({s.CurX, s.CurY});
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* q = P + 28 + uint64_t(i) * pointBytes;
                pts.push_back(small ? TPointF{double(I16(q)), double(I16(q + 2))}
                                    : TPointF{double(I32(q)), double(I32(q + 4))});
            }
            const bool bezier = Type == EMR_POLYBEZIER || Type == EMR_POLYBEZIER16 || Type == EMR_POLYBEZIERTO ||
                                Type == EMR_POLYBEZIERTO16;
            if (bezier && pts.size() >= 4) {
                // Cubic pieces sharing their end points, flattened.
                std::vector<TPointF> flat{pts[0]};
                for (size_t i = 1; i + 2 < pts.size(); i += 3) {
                    const TPointF a = pts[i - 1], b = pts[i], c = pts[i + 1], d = pts[i + 2];
                    for (int k = 1; k <= 16; ++k) {
                        const double t = k / 16.0, u = 1 - t;
                        flat.push_back({u * u * u * a.X + 3 * u * u * t * b.X + 3 * u * t * t * c.X + t * t * t * d.X,
                                        u * u * u * a.Y + 3 * u * u * t * b.Y + 3 * u * t * t * c.Y + t * t * t * d.Y});
                    }
                }
                pts = std::move(flat);
            }
            const bool polygon = Type == EMR_POLYGON || Type == EMR_POLYGON16;
            if (FInPath && to) {
                // Lines on from the current position.
                for (size_t i = 1; i < pts.size() && !Stopped(); ++i) {
                    PathLineTo(DevicePoint(pts[i].X, pts[i].Y));
                    s.CurX = pts[i].X, s.CurY = pts[i].Y;
                }
                return;
            }
            Polyline(pts, polygon, polygon);
            if (to && !pts.empty()) s.CurX = pts.back().X, s.CurY = pts.back().Y;
            return;
        }
        case EMR_POLYPOLYGON:
        case EMR_POLYPOLYLINE:
        case EMR_POLYPOLYGON16:
        case EMR_POLYPOLYLINE16: {
            if (!Need(32)) return;
            const bool small = Type == EMR_POLYPOLYGON16 || Type == EMR_POLYPOLYLINE16;
            const uint32_t polys = U32(P + 24), total = U32(P + 28), pointBytes = small ? 4 : 8;
            if (!Need(32 + uint64_t(polys) * 4 + uint64_t(total) * pointBytes)) return;
            uint64_t sum = 0;
            for (uint32_t i = 0; i < polys; ++i) sum += U32(P + 32 + 4 * uint64_t(i));
            if (sum > total) return Abort("record shorter than its contents");
            const uint8_t* q = P + 32 + uint64_t(polys) * 4;
            std::vector<std::vector<TPointF>> all;
            for (uint32_t i = 0; i < polys; ++i) {
                std::vector<TPointF> pts;
                for (uint32_t j = 0; j < U32(P + 32 + 4 * uint64_t(i)); ++j, q += pointBytes)
                    pts.push_back(small ? TPointF{double(I16(q)), double(I16(q + 2))}
                                        : TPointF{double(I32(q)), double(I32(q + 4))});
                all.push_back(std::move(pts));
            }
            if (Type == EMR_POLYPOLYGON || Type == EMR_POLYPOLYGON16) return PolyPolygon(all);
            for (const auto& pts : all) {
                if (Stopped()) return;
                Polyline(pts, false, false);
            }
            return;
        }
        case EMR_EXTTEXTOUTW:
        case EMR_EXTTEXTOUTA: {
            if (!Need(76)) return;
            const uint32_t chars = U32(P + 44), off = U32(P + 48), options = U32(P + 52);
            const uint64_t bytes = uint64_t(chars) * (Type == EMR_EXTTEXTOUTW ? 2 : 1);
            if (bytes > UINT32_MAX) return Abort("record shorter than its contents");
            const uint8_t* str = Block(off, uint32_t(bytes));
            if (chars && !str) return Abort("record shorter than its contents");
            const std::string text = !chars                    ? std::string()
                                     : Type == EMR_EXTTEXTOUTW ? Utf16ToUtf8(str, chars)
                                                               : Latin1ToUtf8(str, chars);
            const TRect rect = DeviceRect(I32(P + 56), I32(P + 60), I32(P + 64), I32(P + 68));
            const TRect before = FRaster.Clip();
            if (options & ETO_CLIPPED) FRaster.SetClip(rect);
            Text(I32(P + 36), I32(P + 40), text, (options & ETO_OPAQUE) ? &rect : nullptr);
            if (options & ETO_CLIPPED) FRaster.SetClip(before);
            return;
        }
        case EMR_BITBLT:
        case EMR_STRETCHBLT: {
            if (!Need(Type == EMR_BITBLT ? 100 : 108)) return;
            const double x = I32(P + 24), y = I32(P + 28), w = I32(P + 32), h = I32(P + 36);
            const uint32_t rop = U32(P + 40), cbBmi = U32(P + 88), cbBits = U32(P + 96);
            if (cbBmi == 0) return PatFill(x, y, w, h, rop);
            const uint8_t* bmi = Block(U32(P + 84), cbBmi);
            const uint8_t* bits = Block(U32(P + 92), cbBits);
            if (!bmi || !bits) return Abort("record shorter than its contents");
            const int32_t ws = Type == EMR_BITBLT ? int32_t(w) : I32(P + 100);
            const int32_t hs = Type == EMR_BITBLT ? int32_t(h) : I32(P + 104);
            Dib(x, y, w, h, I32(P + 44), I32(P + 48), ws, hs, bmi, cbBmi, bits, cbBits, rop);
            return;
        }
        case EMR_STRETCHDIBITS: {
            if (!Need(80)) return;
            const uint32_t cbBmi = U32(P + 52), cbBits = U32(P + 60);
            const uint8_t* bmi = Block(U32(P + 48), cbBmi);
            const uint8_t* bits = Block(U32(P + 56), cbBits);
            if (!bmi || !bits) return Abort("record shorter than its contents");
            if (U32(P + 64) != DIB_RGB_COLORS) break;
            Dib(I32(P + 24), I32(P + 28), I32(P + 72), I32(P + 76), I32(P + 32), I32(P + 36), I32(P + 40), I32(P + 44),
                bmi, cbBmi, bits, cbBits, U32(P + 68));
            return;
        }
        default: break;
    }
    --FReport.Played;
    ++FReport.Skipped;
}

}  // namespace

TMetafilePlayReport Play(const std::vector<uint8_t>& Bytes, bool Enhanced, TBitmap& Target, const TRectF& Area) {
    TPlayer player(Bytes, Target, TShapeRaster(Target), Area);
    return Enhanced ? player.PlayEmf() : player.PlayWmf();
}

TRectF Measure(const std::vector<uint8_t>& Bytes, bool Enhanced, const TRectF& Area) {
    TBitmap none;
    TPlayer player(Bytes, none, TShapeRaster(), Area);
    if (Enhanced)
        player.PlayEmf();
    else
        player.PlayWmf();
    return player.Raster().Measured();
}

bool FindWindowExtent(const uint8_t* Data, uint64_t Size, uint64_t At, int32_t& Width, int32_t& Height) {
    const uint64_t n = Size;
    const uint8_t* p = Data;
    while (At <= n && n - At >= 6) {
        const uint32_t words = U32(p + At);
        const uint16_t function = U16(p + At + 4);
        if (words < 3 || uint64_t(words) * 2 > n - At || function == META_EOF) return false;
        if (function == META_SETWINDOWEXT && words >= 5) {
            Height = std::abs(int32_t(I16(p + At + 6)));
            Width = std::abs(int32_t(I16(p + At + 8)));
            return Width > 0 && Height > 0;
        }
        At += uint64_t(words) * 2;
    }
    return false;
}

}  // namespace metafile

}  // namespace plat
