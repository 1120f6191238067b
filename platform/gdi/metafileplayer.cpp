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
// A solid pen (style 0) is any style none of the others names.
constexpr uint32_t PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5, PS_USERSTYLE = 7,
                   PS_ALTERNATE = 8, PS_STYLE_MASK = 0xF;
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
    // A two-colour pattern: its 0 pixels take the text colour, its 1 pixels the background
    // colour of the moment it paints.
    bool Mono = false;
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
    int32_t BrushOrgX = 0, BrushOrgY = 0;  // device pixels: where hatches and patterns start
    std::shared_ptr<const TRegion> Clip;   // device pixels; null: the whole surface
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
bool ReadDibInfo(const uint8_t* P, uint64_t Size, TBitmapInfo& Info, uint64_t& HeaderBytes, bool Mono = false) {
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
    // A brush of a two-colour DIB painted in the text and background colours.
    TObjectDef MonoBrush(const uint8_t* Bmi, uint64_t BmiSize, const uint8_t* Bits, uint64_t BitsSize);
    // A picture (a DIB, packed when Bits is null) drawn over the device parallelogram whose
    // corners A, B and C take the top left, top right and bottom left of its source rectangle
    // (XS, YS, WS, HS as StretchDIB takes them), each pixel through Combine.
    void MapBlit(const TPointF& A, const TPointF& B, const TPointF& C, int32_t XS, int32_t YS, int32_t WS, int32_t HS,
                 const uint8_t* Bmi, uint64_t BmiSize, const uint8_t* Bits, uint64_t BitsSize,
                 const TShapeRaster::TDibCombine& Combine);
    // The device corners of a logical rectangle for MapBlit, rounded as DeviceRect rounds.
    void BlitCorners(double X, double Y, double W, double H, TPointF& A, TPointF& B, TPointF& C) const;
    // A classic device-dependent bitmap (at P, Size bytes) as a packed DIB; empty when it cannot be read.
    std::vector<uint8_t> Bitmap16ToDib(const uint8_t* P, uint64_t Size) const;
    // The pen as a wide stroke's shape (Width its width in device pixels).
    TPenShape PenShape(double Width) const;
    void SetPixelTo(double X, double Y, uint32_t Color);
    void OffsetClip(double DX, double DY);
    void AngleArc(double X, double Y, double R, double Start, double Sweep);
    // Lines and bezier pieces by point types (move, line, bezier, close figure).
    void PolyDraw(const std::vector<TPointF>& Logical, const uint8_t* Types);
    void FloodFill(double X, double Y, uint32_t Color, bool Surface);
    void GradientFill(const uint8_t* P, uint32_t Size);
    void WidenPath();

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
    bool FInPath = false;       // between begin-path and end-path: drawing records add to the path
    bool FPathWidened = false;  // the path is a widened stroke: filled by the non-zero rule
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
            const int32_t ox = FState.BrushOrgX, oy = FState.BrushOrgY;
            Paint = [=](int32_t X, int32_t Y, uint32_t& C) {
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
    // cosmetic one; a classic pen wider than a pixel is geometric, its dashes measured in widths.
    const bool geometric = pen.Extended ? (pen.Style & PS_GEOMETRIC) != 0 : width > 1.5;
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
    // A wide pen, classic or extended, has the caps, joins and dashes its style names.
    TPenShape shape = PenShape(width);
    if (geometric) shape.Dashes = dashes;
    TPolygonF centred;
    centred.reserve(n);
    for (const TPointF& p : Points) centred.push_back({p.X + 0.5, p.Y + 0.5});
    if (FRaster.Measuring()) {
        // What the stroke can reach: its points widened by the largest of its caps and joins.
        TRectF box;
        for (const TPointF& p : centred) box.Include(p.X, p.Y);
        const double reach =
            width / 2 * std::max(shape.Join == TPenShape::joinMiter ? std::max(shape.MiterLimit, 1.0) : 1.0, 1.5);
        FRaster.Measure(box.Left - reach, box.Top - reach, box.Right + reach, box.Bottom + reach);
        return;
    }
    const TRect c = FRaster.Clip();
    FillWith(StrokeOutline(centred, Closed, shape, {double(c.Left), double(c.Top), double(c.Right), double(c.Bottom)}),
             true, color);
}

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

void TPlayer::SelectClipPath(uint32_t Mode) {
    FInPath = false;
    TRegion region;
    if (PolygonRegion(FPath.Polygons(), FState.FillMode != ALTERNATE || FPathWidened, region))
        CombineClip(region, Mode >= 1 && Mode <= 5 ? TRegion::TCombine(Mode) : TRegion::rcCopy);
    FPath.Clear();
    FPathWidened = false;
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
    if (!Bmi || !ReadDibInfo(Bmi, BmiSize, info, headerBytes) || WS <= 0 || HS <= 0) {
        ++FReport.Skipped;
        return;
    }
    if (!Bits) Bits = Bmi + headerBytes, BitsSize = BmiSize - headerBytes;
    // Device = A + u (B - A) / WS + v (C - A) / HS; its inverse takes pixel centres back.
    const double ux = (B.X - A.X) / WS, uy = (B.Y - A.Y) / WS, vx = (C.X - A.X) / HS, vy = (C.Y - A.Y) / HS;
    const double det = ux * vy - uy * vx;
    if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return;
    const double inverse[6] = {
        vy / det, -uy / det, -vx / det, ux / det, (vx * A.Y - vy * A.X) / det, (uy * A.X - ux * A.Y) / det};
    TRectF box;
    for (const TPointF& p : {A, B, C, TPointF{B.X + C.X - A.X, B.Y + C.Y - A.Y}}) box.Include(p.X, p.Y);
    const TRect bounds{RoundCoord(std::floor(box.Left)), RoundCoord(std::floor(box.Top)),
                       RoundCoord(std::ceil(box.Right)), RoundCoord(std::ceil(box.Bottom))};
    const TRect c = FRaster.Clip();
    const double area = std::max(0, std::min(bounds.Right, c.Right) - std::max(bounds.Left, c.Left)) *
                        double(std::max(0, std::min(bounds.Bottom, c.Bottom) - std::max(bounds.Top, c.Top)));
    FWork += int64_t(area);
    if (FWork > FWorkBudget) return Abort("drawing needs more work than allowed");
    if (!FRaster.MapDIB(bounds, inverse, XS, YS, WS, HS, info, Bits, BitsSize, Combine)) ++FReport.Skipped;
}

std::vector<uint8_t> TPlayer::Bitmap16ToDib(const uint8_t* P, uint64_t Size) const {
    // Type, width, height, bytes a row, planes and bits per pixel (a byte each), then the rows
    // from the top. A two-colour bitmap's 0 takes the text colour, its 1 the background colour;
    // the other depths with a palette of the device are not drawn.
    if (Size < 10) return {};
    const int32_t w = I16(P + 2), h = I16(P + 4), rowBytes = I16(P + 6), bpp = P[9];
    if (w <= 0 || h <= 0 || rowBytes <= 0 || (bpp != 1 && bpp != 24 && bpp != 32)) return {};
    if (int64_t(w) * bpp > int64_t(rowBytes) * 8 || uint64_t(rowBytes) * uint64_t(h) > Size - 10) return {};
    const int64_t dibRow = DibRowLen(w, bpp);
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
        for (uint32_t c : {ColorRef(FState.TextColor), ColorRef(FState.BkColor)}) {
            dib[at] = uint8_t(c >> 16), dib[at + 1] = uint8_t(c >> 8), dib[at + 2] = uint8_t(c);
            at += 4;
        }
    }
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
    FRaster.SetMix(FState.Rop2);
}

void TPlayer::OffsetClip(double DX, double DY) {
    if (!FState.Clip) return;  // no clip region: the whole surface stays drawable
    const TPointF a = Map(0, 0), b = Map(DX, DY);
    TRegion moved = *FState.Clip;
    moved.Offset(RoundCoord(b.X - a.X), RoundCoord(b.Y - a.Y));
    // What was moved off the surface is gone.
    if (!moved.Combine(TRegion(FRaster.Surface()), TRegion::rcAnd, FWork, FWorkBudget))
        return Abort("region needs more work than allowed");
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
    const int n = std::clamp(int(std::ceil(std::fabs(span) * std::min(devR, 1e6) / 2)), 8, 4096);
    std::vector<TPointF> pts{{FState.CurX, FState.CurY}};
    for (int k = 0; k <= n; ++k) {
        const double a = a0 + span * k / n;
        pts.push_back({X + R * std::cos(a), Y - R * std::sin(a)});
    }
    if (FInPath) {
        for (size_t i = 1; i < pts.size() && !Stopped(); ++i) {
            PathLineTo(DevicePoint(pts[i].X, pts[i].Y));
            FState.CurX = pts[i].X, FState.CurY = pts[i].Y;
        }
        return;
    }
    Polyline(pts, false, false);
    FState.CurX = pts.back().X, FState.CurY = pts.back().Y;
}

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
            const TPointF a = figure.back(), b = Logical[i], c = Logical[i + 1], d = Logical[i + 2];
            for (int k = 1; k <= 16; ++k) {
                const double t = k / 16.0, u = 1 - t;
                figure.push_back({u * u * u * a.X + 3 * u * u * t * b.X + 3 * u * t * t * c.X + t * t * t * d.X,
                                  u * u * u * a.Y + 3 * u * u * t * b.Y + 3 * u * t * t * c.Y + t * t * t * d.Y});
            }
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
    FWork += 4 * w * h;  // every pixel looked at about four times at most
    if (FWork > FWorkBudget) return Abort("drawing needs more work than allowed");
    const uint32_t target = ColorRef(Color);
    std::vector<bool> seen(size_t(w * h));
    auto takes = [&](int32_t PX, int32_t PY) {
        if (PX < c.Left || PX >= c.Right || PY < c.Top || PY >= c.Bottom) return false;
        if (seen[size_t(int64_t(PY - c.Top) * w + (PX - c.Left))]) return false;
        if (region && !region->Contains(PX, PY)) return false;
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
        if (!takes(sx, sy)) continue;
        int32_t l = sx, r = sx + 1;
        while (takes(l - 1, sy)) --l;
        while (takes(r, sy)) ++r;
        for (int32_t x = l; x < r; ++x) seen[size_t(int64_t(sy - c.Top) * w + (x - c.Left))] = true;
        spans.push_back({sy, l, r});
        for (int32_t ny : {sy - 1, sy + 1})
            for (int32_t x = l; x < r; ++x)
                if (takes(x, ny)) {
                    seeds.emplace_back(x, ny);
                    while (x + 1 < r && takes(x + 1, ny)) ++x;
                }
    }
    for (const TSpan& span : spans)
        for (int32_t x = span.X0; x < span.X1; ++x) {
            uint32_t color;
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
        for (int k = 0; k < 3; ++k) v.C[k] = U16(q + 8 + 2 * ptrdiff_t(k)) / 256.0;
        return v;
    };
    auto color = [](const double* C) {
        auto b = [](double V) { return uint32_t(std::clamp(std::lround(V), 0L, 255L)); };
        return b(C[0]) | b(C[1]) << 8 | b(C[2]) << 16;
    };
    const uint8_t* o = P + 36 + uint64_t(vertices) * 16;
    const int32_t mix = FState.Rop2;
    FRaster.SetMix(R2_COPYPEN);
    for (uint32_t i = 0; i < objects && !Stopped(); ++i, o += objectBytes) {
        const uint32_t i0 = U32(o), i1 = U32(o + 4), i2 = mode == 2 ? U32(o + 8) : 0;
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
            if (!(std::fabs(den) > 1e-12)) continue;
            shape = {{a.P, b.P, d.P}};
            paint = [=](int32_t X, int32_t Y, uint32_t& C) {
                const double x = X + 0.5, y = Y + 0.5;
                const double wa = ((b.P.Y - d.P.Y) * (x - d.P.X) + (d.P.X - b.P.X) * (y - d.P.Y)) / den;
                const double wb = ((d.P.Y - a.P.Y) * (x - d.P.X) + (a.P.X - d.P.X) * (y - d.P.Y)) / den;
                const double wd = 1 - wa - wb;
                double c[3];
                for (int k = 0; k < 3; ++k) c[k] = wa * a.C[k] + wb * b.C[k] + wd * d.C[k];
                C = color(c);
                return true;
            };
        }
        if (Charge(shape)) FRaster.FillPolygons(shape, false, paint);
    }
    FRaster.SetMix(mix);
}

void TPlayer::WidenPath() {
    // Every figure becomes the outline of its stroke with the selected pen (at least a pixel wide).
    const TPenDef& pen = FState.Pen;
    if ((pen.Style & PS_STYLE_MASK) == PS_NULL) return FPath.Clear();
    const TPenShape shape = PenShape(std::max(pen.Cosmetic ? 1.0 : LengthX(pen.Width), 1.0));
    const TRect c = FRaster.Clip();
    const TRectF visible = FRaster.Measuring()
                               ? TRectF{-TRegion::Far, -TRegion::Far, TRegion::Far, TRegion::Far}
                               : TRectF{double(c.Left), double(c.Top), double(c.Right), double(c.Bottom)};
    std::vector<TPolygonF> outline;
    for (const TMetafilePath::TFigure& f : FPath.Figures()) {
        TPolygonF centred;
        for (const TPointF& p : f.Points) centred.push_back({p.X + 0.5, p.Y + 0.5});
        for (TPolygonF& part : StrokeOutline(centred, f.Closed, shape, visible)) outline.push_back(std::move(part));
    }
    FPath.Clear();
    for (TPolygonF& part : outline)
        if (!AddToPath(std::move(part), true)) return;
    FPathWidened = true;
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
        case META_SETPIXEL:
            // Colour, y, x.
            if (Need(4)) SetPixelTo(W(3), W(2), L(0));
            return;
        case META_OFFSETCLIPRGN:
            if (Need(2)) OffsetClip(W(1), W(0));
            return;
        case META_SETDIBTODEV: {
            // Colour usage, scan count, first scan, source y and x, height, width, destination y
            // and x, then a packed DIB holding those scans.
            if (!Need(9)) return;
            if (UW(0) != DIB_RGB_COLORS) break;
            const uint64_t size = uint64_t(Words) * 2 - 18;
            if (size < SizeOfBitmapInfoHeader) return Abort("record shorter than its contents");
            std::vector<uint8_t> dib(P + 18, P + 18 + size);
            const int32_t height = I32(P + 18 + 8), scans = UW(1), start = UW(2);
            if (scans <= 0) return;
            for (int k = 0; k < 4; ++k) dib[8 + size_t(k)] = uint8_t(uint32_t(height < 0 ? -scans : scans) >> (8 * k));
            const int32_t ySrc = height > 0 ? W(3) - start : W(3);
            Dib(W(8), W(7), W(6), W(5), W(4), ySrc, W(6), W(5), dib.data(), dib.size(), nullptr, 0, SRCCOPY_ROP3);
            return;
        }
        case META_BITBLT:
        case META_STRETCHBLT: {
            // Operation, (stretch) source height and width, source y and x, destination height,
            // width, y and x, then a device bitmap; without one a reserved word after the
            // source position and a pattern fill.
            const bool stretch = Function == META_STRETCHBLT;
            const uint32_t plain = stretch ? 10 : 8;
            if (!Need(plain)) return;
            if (Words == plain + 1)
                return stretch ? PatFill(W(10), W(9), W(8), W(7), L(0)) : PatFill(W(8), W(7), W(6), W(5), L(0));
            const std::vector<uint8_t> dib = Bitmap16ToDib(P + size_t(plain) * 2, uint64_t(Words - plain) * 2);
            if (dib.empty()) break;
            if (stretch)
                Dib(W(9), W(8), W(7), W(6), W(5), W(4), W(3), W(2), dib.data(), dib.size(), nullptr, 0, L(0));
            else
                Dib(W(7), W(6), W(5), W(4), W(3), W(2), W(5), W(4), dib.data(), dib.size(), nullptr, 0, L(0));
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
        case EMR_CREATEMONOBRUSH: {
            // Handle, colour usage, the two-colour DIB's header and bits by offset and length.
            if (!Need(32)) return;
            const uint32_t ih = U32(P + 8), cbBmi = U32(P + 20), cbBits = U32(P + 28);
            const uint8_t* bmi = Block(U32(P + 16), cbBmi);
            const uint8_t* bits = Block(U32(P + 24), cbBits);
            if (!bmi || !bits) return Abort("record shorter than its contents");
            if (ih < FObjectLimit) FObjects[ih] = MonoBrush(bmi, cbBmi, bits, cbBits);
            return;
        }
        case EMR_SETBRUSHORGEX:
            if (Need(16)) s.BrushOrgX = RoundCoord(I32(P + 8)), s.BrushOrgY = RoundCoord(I32(P + 12));
            return;
        case EMR_SETPIXELV:
            if (Need(20)) SetPixelTo(I32(P + 8), I32(P + 12), U32(P + 16));
            return;
        case EMR_OFFSETCLIPRGN:
            if (Need(16)) OffsetClip(I32(P + 8), I32(P + 12));
            return;
        case EMR_SCALEVIEWPORTEXTEX:
        case EMR_SCALEWINDOWEXTEX: {
            // x numerator and denominator, y numerator and denominator.
            if (!Need(24)) return;
            const double xn = I32(P + 8), xd = I32(P + 12), yn = I32(P + 16), yd = I32(P + 20);
            if (!xd || !yd) return;
            double& ex = Type == EMR_SCALEVIEWPORTEXTEX ? s.VEx : s.WEx;
            double& ey = Type == EMR_SCALEVIEWPORTEXTEX ? s.VEy : s.WEy;
            const double nx = ex * xn / xd, ny = ey * yn / yd;
            if (nx && ny && std::fabs(nx) < 1e12 && std::fabs(ny) < 1e12) ex = nx, ey = ny;
            return;
        }
        case EMR_ANGLEARC:
            if (Need(28)) AngleArc(I32(P + 8), I32(P + 12), U32(P + 16), F32(P + 20), F32(P + 24));
            return;
        case EMR_EXTFLOODFILL:
            if (Need(24)) FloodFill(I32(P + 8), I32(P + 12), U32(P + 16), U32(P + 20) == 1);
            return;
        case EMR_FLATTENPATH: return;  // the path's curves are lines already
        case EMR_WIDENPATH: WidenPath(); return;
        case EMR_POLYDRAW:
        case EMR_POLYDRAW16: {
            // Bounds, point count, the points, then a type byte for each.
            if (!Need(28)) return;
            const bool small = Type == EMR_POLYDRAW16;
            const uint32_t count = U32(P + 24), pointBytes = small ? 4 : 8;
            if (!Need(28 + uint64_t(count) * (pointBytes + 1))) return;
            std::vector<TPointF> pts;
            pts.reserve(count);
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* q = P + 28 + uint64_t(i) * pointBytes;
                pts.push_back(small ? TPointF{double(I16(q)), double(I16(q + 2))}
                                    : TPointF{double(I32(q)), double(I32(q + 4))});
            }
            PolyDraw(pts, P + 28 + uint64_t(count) * pointBytes);
            return;
        }
        case EMR_SMALLTEXTOUT: {
            // Reference point, character count, options, graphics mode, scales, the clip
            // rectangle unless ETO_NO_RECT, then the characters (bytes with ETO_SMALL_CHARS).
            constexpr uint32_t ETO_NO_RECT = 0x100, ETO_SMALL_CHARS = 0x200;
            if (!Need(36)) return;
            const uint32_t chars = U32(P + 16), options = U32(P + 20);
            const bool hasRect = !(options & ETO_NO_RECT);
            const uint64_t at = hasRect ? 52 : 36;
            const uint64_t bytes = uint64_t(chars) * ((options & ETO_SMALL_CHARS) ? 1 : 2);
            if (!Need(at + bytes)) return;
            const std::string text =
                (options & ETO_SMALL_CHARS) ? Latin1ToUtf8(P + at, chars) : Utf16ToUtf8(P + at, chars);
            TRect rect;
            if (hasRect) rect = DeviceRect(I32(P + 36), I32(P + 40), I32(P + 44), I32(P + 48));
            const TRect before = FRaster.Clip();
            const bool clipped = hasRect && (options & ETO_CLIPPED);
            if (clipped) FRaster.SetClip(rect);
            Text(I32(P + 8), I32(P + 12), text, hasRect && (options & ETO_OPAQUE) ? &rect : nullptr);
            if (clipped) FRaster.SetClip(before);
            return;
        }
        case EMR_GRADIENTFILL:
            if (Need(36)) GradientFill(P, Size);
            return;
        case EMR_SETDIBITSTODEVICE: {
            // Bounds, destination, source position and size, the DIB by offset and length,
            // colour usage, the first scan line the bits hold and their count.
            if (!Need(76)) return;
            const uint32_t cbBmi = U32(P + 52), cbBits = U32(P + 60);
            const uint8_t* bmi = Block(U32(P + 48), cbBmi);
            const uint8_t* bits = Block(U32(P + 56), cbBits);
            if (!bmi || !bits || cbBmi < SizeOfBitmapInfoHeader) return Abort("record shorter than its contents");
            if (U32(P + 64) != DIB_RGB_COLORS) break;
            // The bits hold scan lines start..start+count-1 (from the bottom of a bottom-up DIB).
            std::vector<uint8_t> header(bmi, bmi + cbBmi);
            const int32_t height = I32(bmi + 8), start = I32(P + 68), scans = I32(P + 72);
            int32_t ySrc = I32(P + 36);
            if (scans <= 0 || start < 0) return;
            for (int k = 0; k < 4; ++k)
                header[8 + size_t(k)] = uint8_t(uint32_t(height < 0 ? -scans : scans) >> (8 * k));
            if (height > 0) ySrc -= start;
            const int32_t cx = I32(P + 40), cy = I32(P + 44);
            Dib(I32(P + 24), I32(P + 28), cx, cy, I32(P + 32), ySrc, cx, cy, header.data(), header.size(), bits, cbBits,
                SRCCOPY_ROP3);
            return;
        }
        case EMR_ALPHABLEND:
        case EMR_TRANSPARENTBLT:
        case EMR_MASKBLT: {
            // Bounds, destination rectangle, the operation (the blend function, the transparent
            // colour), source position, its transform, background colour, colour usage and DIB,
            // then (alpha blend, transparent blit) the source size or (mask blit) the mask's
            // position and two-colour DIB.
            const bool mask = Type == EMR_MASKBLT;
            if (!Need(mask ? 128 : 108)) return;
            const double x = I32(P + 24), y = I32(P + 28), w = I32(P + 32), h = I32(P + 36);
            const uint32_t op = U32(P + 40), cbBmi = U32(P + 88), cbBits = U32(P + 96);
            if (cbBmi == 0) return mask ? PatFill(x, y, w, h, op & 0x00FFFFFF) : void();
            const uint8_t* bmi = Block(U32(P + 84), cbBmi);
            const uint8_t* bits = Block(U32(P + 92), cbBits);
            if (!bmi || !bits) return Abort("record shorter than its contents");
            if (U32(P + 80) != DIB_RGB_COLORS) break;
            const int32_t xs = I32(P + 44), ys = I32(P + 48);
            const int32_t ws = mask ? int32_t(w) : I32(P + 100), hs = mask ? int32_t(h) : I32(P + 104);
            TPointF a, b, c;
            BlitCorners(x, y, w, h, a, b, c);
            if (Type == EMR_ALPHABLEND) {
                // Over: the source weighted by the constant alpha and, with AC_SRC_ALPHA, by its
                // own (premultiplied) alpha.
                const uint32_t constant = (op >> 16) & 0xFF;
                const bool own = (op >> 24) & 1;
                return MapBlit(a, b, c, xs, ys, ws, hs, bmi, cbBmi, bits, cbBits,
                               [=](int32_t, int32_t, int64_t, int64_t, uint32_t Src, uint8_t Alpha, uint32_t& Dst) {
                                   const uint32_t sa = own ? Alpha * constant / 255 : constant;
                                   uint32_t out = 0;
                                   for (int k = 0; k < 24; k += 8) {
                                       const uint32_t sc = (Src >> k) & 0xFF, dc = (Dst >> k) & 0xFF;
                                       const uint32_t v = own ? (sc * constant + dc * (255 - sa)) / 255
                                                              : (sc * sa + dc * (255 - sa)) / 255;
                                       out |= std::min<uint32_t>(v, 255) << k;
                                   }
                                   Dst = out;
                                   return true;
                               });
            }
            if (Type == EMR_TRANSPARENTBLT) {
                const uint32_t key = ColorRef(op);
                return MapBlit(a, b, c, xs, ys, ws, hs, bmi, cbBmi, bits, cbBits,
                               [key](int32_t, int32_t, int64_t, int64_t, uint32_t Src, uint8_t, uint32_t& Dst) {
                                   if (Src == key) return false;
                                   Dst = Src;
                                   return true;
                               });
            }
            // The mask's 1 pixels take the foreground operation (bits 16..23 of the code), its
            // 0 pixels the background one (bits 24..31); without a mask the foreground one.
            TBitmapInfo maskInfo;
            uint64_t maskHeader = 0;
            const uint32_t cbMaskBmi = U32(P + 116), cbMaskBits = U32(P + 124);
            const uint8_t* maskBmi = Block(U32(P + 112), cbMaskBmi);
            const uint8_t* maskBits = Block(U32(P + 120), cbMaskBits);
            const bool hasMask = maskBmi && maskBits && ReadDibInfo(maskBmi, cbMaskBmi, maskInfo, maskHeader, true);
            const int64_t maskW = maskInfo.bmiHeader.biWidth, maskH = std::llabs(int64_t(maskInfo.bmiHeader.biHeight));
            const int64_t maskRow = DibRowLen(maskW, 1);
            if (hasMask && uint64_t(maskRow) * uint64_t(maskH) > cbMaskBits) break;
            const bool maskUp = maskInfo.bmiHeader.biHeight > 0;
            const int64_t xm = I32(P + 100), ym = I32(P + 104);
            const uint32_t fore = op & 0x00FF0000, back = (op >> 8) & 0x00FF0000;
            TPixelPaint pattern;
            const bool hasPattern = BrushPaint(pattern);
            return MapBlit(a, b, c, xs, ys, ws, hs, bmi, cbBmi, bits, cbBits,
                           [&, hasMask, fore, back](int32_t X, int32_t Y, int64_t U, int64_t V, uint32_t Src, uint8_t,
                                                    uint32_t& Dst) {
                               uint32_t rop = fore;
                               if (hasMask) {
                                   const int64_t mx = xm + U, my = ym + V;
                                   bool on = false;
                                   if (mx >= 0 && mx < maskW && my >= 0 && my < maskH) {
                                       const uint8_t* row = maskBits + (maskUp ? maskH - 1 - my : my) * maskRow;
                                       on = (row[mx >> 3] >> (7 - (mx & 7))) & 1;
                                   }
                                   rop = on ? fore : back;
                               }
                               uint32_t p = 0;  // a hollow brush's pattern is black here
                               if (hasPattern) pattern(X, Y, p);
                               Dst = MixRop3(rop, p, Src, Dst);
                               return true;
                           });
        }
        case EMR_PLGBLT: {
            // Bounds, the three device corners of the parallelogram (logical units), the
            // source rectangle, its transform and background colour, colour usage and DIB, the
            // mask's position and two-colour DIB (its 0 pixels leave the surface).
            if (!Need(140)) return;
            const uint32_t cbBmi = U32(P + 100), cbBits = U32(P + 108);
            const uint8_t* bmi = Block(U32(P + 96), cbBmi);
            const uint8_t* bits = Block(U32(P + 104), cbBits);
            if (!bmi || !bits) return Abort("record shorter than its contents");
            if (U32(P + 92) != DIB_RGB_COLORS) break;
            TBitmapInfo maskInfo;
            uint64_t maskHeader = 0;
            const uint32_t cbMaskBmi = U32(P + 128), cbMaskBits = U32(P + 136);
            const uint8_t* maskBmi = Block(U32(P + 124), cbMaskBmi);
            const uint8_t* maskBits = Block(U32(P + 132), cbMaskBits);
            const bool hasMask = maskBmi && maskBits && ReadDibInfo(maskBmi, cbMaskBmi, maskInfo, maskHeader, true);
            const int64_t maskW = maskInfo.bmiHeader.biWidth, maskH = std::llabs(int64_t(maskInfo.bmiHeader.biHeight));
            const int64_t maskRow = DibRowLen(maskW, 1);
            if (hasMask && uint64_t(maskRow) * uint64_t(maskH) > cbMaskBits) break;
            const bool maskUp = maskInfo.bmiHeader.biHeight > 0;
            const int64_t xm = I32(P + 112), ym = I32(P + 116);
            const TPointF a = DevicePoint(I32(P + 24), I32(P + 28)), b = DevicePoint(I32(P + 32), I32(P + 36)),
                          c = DevicePoint(I32(P + 40), I32(P + 44));
            return MapBlit(a, b, c, I32(P + 48), I32(P + 52), I32(P + 56), I32(P + 60), bmi, cbBmi, bits, cbBits,
                           [&, hasMask](int32_t, int32_t, int64_t U, int64_t V, uint32_t Src, uint8_t, uint32_t& Dst) {
                               if (hasMask) {
                                   const int64_t mx = xm + U, my = ym + V;
                                   if (mx < 0 || mx >= maskW || my < 0 || my >= maskH) return false;
                                   const uint8_t* row = maskBits + (maskUp ? maskH - 1 - my : my) * maskRow;
                                   if (!((row[mx >> 3] >> (7 - (mx & 7))) & 1)) return false;
                               }
                               Dst = Src;
                               return true;
                           });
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
