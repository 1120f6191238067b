// The drawing state of one play of a metafile and the drawing operations its records call, shared
// by the classic and the enhanced record tables (layer-internal).
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/gdi/dib.h"
#include "platform/gdi/dibpattern.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/metafilepath.h"
#include "platform/gdi/penstroke.h"
#include "platform/gdi/region.h"
#include "platform/gdi/shaperaster.h"

namespace plat::metafile {

inline constexpr double kPi = 3.14159265358979323846;

// Pen, brush and mode values of the drawing state.
// A solid pen (style 0) is any style none of the others names.
inline constexpr uint32_t PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5, PS_USERSTYLE = 7,
                          PS_ALTERNATE = 8, PS_STYLE_MASK = 0xF;
inline constexpr uint32_t PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200, PS_ENDCAP_MASK = 0xF00;
inline constexpr uint32_t PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000, PS_JOIN_MASK = 0xF000;
inline constexpr uint32_t PS_GEOMETRIC = 0x10000;
inline constexpr uint32_t BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERN = 5,
                          BS_DIBPATTERNPT = 6;
inline constexpr int32_t OPAQUE = 2, ALTERNATE = 1;
inline constexpr int32_t MM_TEXT = 1, MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;
inline constexpr uint32_t TA_UPDATECP = 1;
inline constexpr uint32_t ETO_OPAQUE = 2, ETO_CLIPPED = 4;
inline constexpr uint32_t RGN_COPY = 5;
// Limits of the drawing state kept for hostile files.
inline constexpr size_t kMaxSavedStates = 4096;
inline constexpr uint32_t kMaxObjects = 65536;
inline constexpr int64_t kMaxDibSide = int64_t(1) << 24;
// Text. The toolkit's painter rasterises every glyph whole at its full size, however little of it
// lies inside the picture: its time and memory grow with the font's height squared (an 8,000-pixel
// glyph takes some 0.1 s and 150 MB, a 16,000-pixel one over a second and 500 MB), and fonts near
// 30,000 pixels crash it. What a glyph shows is at most the target's size of it: a font more than
// kMaxFontPerSide times the target's larger side leaves no character recognisable there (a
// quarter of one glyph at best), and is not drawn; nor is one above kMaxFontPixels, whatever the
// target. The glyphs that are drawn cost their count times the font's height squared from the
// work budget.
inline constexpr double kMaxFontPerSide = 4;
inline constexpr double kMaxFontPixels = 8192;
inline constexpr int64_t kMaxPatternPixels = int64_t(1) << 20;  // a pattern brush's tile
inline constexpr size_t kMaxPathPoints = size_t(1) << 20;
inline constexpr size_t kMaxStyleEntries = 16;  // dashes and gaps of a user-styled pen
// The work budget of a play, in units of about the time a pixel of a plain fill takes: kWorkPerPixel
// for each pixel of the target, at least kMinWork (about 16 fills of a 2048 x 2048 frame, some 0.7 s).
// Each record is charged by what it touches: the pixels it writes, weighed by what each costs, the
// edges its fills cross on each row and the points its outlines make.
inline constexpr int64_t kWorkPerPixel = 16;
inline constexpr int64_t kMinWork = int64_t(1) << 26;
inline constexpr double kEdgeRowCost = 3;       // an edge of a fill met on one row
inline constexpr double kPatternPixelCost = 2;  // a pixel of a hatched or pattern brush
inline constexpr double kMappedPixelCost = 2;   // a pixel of a picture mapped or blended onto the surface
// A pixel whose colour is worked out alone (a gradient's), or one a flood fill looks at.
inline constexpr double kComputedPixelCost = 4;
inline constexpr double kOutlinePointCost = 4;  // a point of a wide pen's outline
// A pixel of the square of a glyph's height: the text painter rasterises each glyph whole (an
// 8192-pixel one in about 0.1 s).
inline constexpr double kGlyphPixelCost = 1.0 / 8;
// The points of one wide stroke's outline or of a widened path: with the edges their fill needs,
// some 30 MB.
inline constexpr size_t kMaxOutlinePoints = size_t(1) << 19;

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
inline uint32_t ColorRef(uint32_t V) { return V & 0xFFFFFF; }

// Latin-1 bytes (up to a 0 or N of them) and UTF-16 units (up to a 0 or Units of them) as UTF-8.
std::string Latin1ToUtf8(const uint8_t* P, size_t N);
std::string Utf16ToUtf8(const uint8_t* P, size_t Units);

// A DIB header with its colour table from Size bytes at P; HeaderBytes answers where the bits
// of a packed DIB start. False when the header does not fit or is not one the player draws.
bool ReadDibInfo(const uint8_t* P, uint64_t Size, TBitmapInfo& Info, uint64_t& HeaderBytes, bool Mono = false);

// A device coordinate rounded and held within +-10^8.
int32_t RoundCoord(double V);

class TPlayer {
public:
    // Plays into Target, or only measures what is drawn when Raster is a measuring raster.
    TPlayer(const std::vector<uint8_t>& Bytes, TBitmap& Target, const TShapeRaster& Raster, const TRectF& Area)
        : FData(Bytes.data()), FSize(Bytes.size()), FTarget(Target), FRaster(Raster), FDest(Area) {
        FDestW = Area.Right - Area.Left;
        FDestH = Area.Bottom - Area.Top;
        const int64_t pixels = int64_t(Target.Width()) * Target.Height();
        FWorkBudget = std::max<int64_t>(kMinWork, kWorkPerPixel * pixels);
    }

    TMetafilePlayReport PlayWmf();
    TMetafilePlayReport PlayEmf();
    const TShapeRaster& Raster() const { return FRaster; }

private:
    // --- reporting -------------------------------------------------------------------------
    void Abort(const std::string& Why) {
        if (!FReport.Aborted) FReport.Aborted = true, FReport.Reason = Why;
    }
    // Stops the play for the work its drawing needs beyond what is allowed.
    void AbortOverBudget(const std::string& Why) {
        if (!FReport.Aborted) FReport.OverBudget = true;
        Abort(Why);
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
    // Charges Units of work; false (the play stopped) once the budget is spent.
    bool Spend(double Units);
    // Charges a fill of Polys (each pixel PixelCost); false (the play stopped) past the budget.
    bool Charge(const std::vector<TPolygonF>& Polys, double PixelCost = 1);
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

    // Whether the record (Size bytes or words) holds N; when not, the play stops.
    bool Need(uint64_t Size, uint64_t N) {
        if (Size >= N) return true;
        Abort("record shorter than its contents");
        return false;
    }
    // A record the player does not draw: counted as skipped instead of played.
    void Skip() {
        --FReport.Played;
        ++FReport.Skipped;
    }

    // Plays one record through its row of the table of classic (or enhanced) records.
    void WmfRecord(uint16_t Function, const uint8_t* P, uint32_t Words);
    void EmfRecord(uint32_t Type, const uint8_t* P, uint32_t Size);
    // Classic records (metafilewmfrecords.cpp): P the parameters, Words their count in 16-bit
    // words; each is called through the table of records once the row's minimum is there.
    void WmfSetMapMode(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfSetWindowOrg(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfSetWindowExt(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfOffsetWindowOrg(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfScaleWindowExt(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfIgnored(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfSetBkColor(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfSetTextColor(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfSetBkMode(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfSetRop2(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfSetPolyFillMode(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfSetTextAlign(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfSaveDC(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfRestoreDC(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfCreatePen(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfCreateBrush(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfCreateFont(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfCreateOther(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfCreateDibPatternBrush(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfCreateRegion(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfSelectObject(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfDeleteObject(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfMoveTo(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfLineTo(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfPoly(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfPolyPolygon(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfRectangle(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfEllipse(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfRoundRect(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfArc(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfExcludeClipRect(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfRegion(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfIntersectClipRect(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfSelectClipRegion(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfTextOut(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfExtTextOut(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfPatBlt(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfDibBitBlt(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfDibStretchBlt(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfStretchDib(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfSetPixel(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfOffsetClipRegion(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfSetDibToDev(uint16_t Function, const uint8_t* P, uint32_t Words);
    void WmfBitBlt(uint16_t Function, const uint8_t* P, uint32_t Words);
    // Enhanced records (metafileemfrecords.cpp): P the whole record of Size bytes.
    void EmfIgnored(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfSetMapMode(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfSetBkMode(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfSetPolyFillMode(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfSetRop2(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfSetTextAlign(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfSetTextColor(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfSetBkColor(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfSetWindowExt(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfSetWindowOrg(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfSetViewportExt(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfSetViewportOrg(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfMoveTo(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfLineTo(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfSaveDC(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfRestoreDC(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfWorldTransform(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfCreatePen(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfExtCreatePen(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfCreateBrush(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfCreateDibPatternBrush(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfCreateFont(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfSelectObject(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfDeleteObject(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfRectangleOrEllipse(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfRoundRect(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfArc(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfIntersectClipRect(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfExcludeClipRect(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfSelectClipRegion(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfRegion(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfSetMiterLimit(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfBeginPath(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfEndPath(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfAbortPath(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfCloseFigure(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfFillPath(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfSelectClipPath(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfPoly(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfPolyPoly(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfExtTextOut(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfBitBlt(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfStretchDIBits(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfCreateMonoBrush(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfSetBrushOrg(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfSetPixel(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfOffsetClipRegion(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfScaleExtent(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfAngleArc(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfFloodFill(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfFlattenPath(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfWidenPath(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfPolyDraw(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfSmallTextOut(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfGradientFill(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfSetDIBitsToDevice(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfBlendBlt(uint32_t Type, const uint8_t* P, uint32_t Size);
    void EmfPlgBlt(uint32_t Type, const uint8_t* P, uint32_t Size);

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

}  // namespace plat::metafile
