// The classic records: one handler for each record or group of alike records, found by the
// record's function number in a table of rows with the parameter words a record of it has at least.
#include "platform/gdi/metafiledrawing.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/metafileplayer.h"
#include "platform/gdi/metafilerecords.h"
#include "platform/gdi/rasterop.h"

namespace plat::metafile {

namespace {

// Parameter K (a 16-bit word) of a classic record whose parameters start at P; the caller has
// checked that there are more than K.
int16_t W(const uint8_t* P, uint32_t K) { return I16(P + size_t(K) * 2); }
// Counts, object numbers and flags are read unsigned, since a count of 40000 would turn negative
// through W.
uint16_t UW(const uint8_t* P, uint32_t K) { return U16(P + size_t(K) * 2); }
// Parameters K and K + 1 as one 32-bit number, the low word first.
uint32_t L(const uint8_t* P, uint32_t K) { return uint32_t(UW(P, K)) | uint32_t(UW(P, K + 1)) << 16; }

// One row of the dispatch table. MinWords covers the fixed part of a record only; a handler whose
// record has a variable tail checks that tail against Words itself.
struct TWmfRow {
    uint16_t Function;
    uint32_t MinWords;  // parameter words; a record with fewer stops the play
    void (TPlayer::*Play)(uint16_t Function, const uint8_t* P, uint32_t Words);
};

}  // namespace

// Sets up the window, reads the object count from the classic header and then walks the records up
// to the end record. Problems are noted through Abort, and the report is returned in every case.
TMetafilePlayReport TPlayer::PlayWmf() {
    uint64_t at = 0;
    if (FSize >= 4 && U32(FData) == PlaceableKey) {
        const double l = I16(FData + 6), t = I16(FData + 8), r = I16(FData + 10), b = I16(FData + 12);
        // The placeable bounds serve as the first window: left 100 and right 500 give an origin of
        // 100 and an extent of 400. Window records met later replace or adjust it.
        FState.WOx = l, FState.WOy = t, FState.WEx = r - l, FState.WEy = b - t;
        at = PlaceableSize;
    } else {
        // Without bounds in the file, the extent is looked up ahead, so that drawing before the
        // window record is already scaled. Where the search leaves 0, the extent becomes 1 and is
        // never zero.
        int32_t w = 0, h = 0;
        FindWindowExtent(FData, FSize, WmfHeaderSize, w, h);
        FState.WEx = w ? w : 1, FState.WEy = h ? h : 1;
    }
    // After this test at stays within FSize, so the unsigned subtractions in the loop cannot wrap.
    if (FSize < at + WmfHeaderSize) return Abort("file too short for a metafile header"), FReport;
    // Byte 10 of the classic header holds the number of objects; kMaxObjects caps it whatever the
    // file says.
    FObjectLimit = std::min<uint32_t>(kMaxObjects, U16(FData + at + 10));
    at += WmfHeaderSize;
    while (!Stopped()) {
        if (FSize - at < 6) {
            Abort("metafile ends without its end record");
            break;
        }
        const uint32_t words = U32(FData + at);
        const uint16_t function = U16(FData + at + 4);
        // The size counts its own two words and the function word, so 3 is the least. A size of 0
        // would also leave at unmoved and loop forever, and words - 3 below would wrap.
        if (words < 3) {
            Abort("record shorter than its minimum");
            break;
        }
        // The product is taken in 64 bits: 0x80000000 words doubled in 32 bits would be 0 and pass
        // the test.
        if (uint64_t(words) * 2 > FSize - at) {
            Abort("record runs past the end of the file");
            break;
        }
        if (function == META_EOF) break;
        // The handler gets the parameters only, behind the 6 header bytes. A META_LINETO record of
        // 5 words arrives with Words 2.
        WmfRecord(function, FData + at + 6, words - 3);
        at += uint64_t(words) * 2;
    }
    return FReport;
}

// Finds the row of the function number, checks the least length and calls the handler. A function
// without a row is counted as skipped and the play goes on, while a short record stops it.
void TPlayer::WmfRecord(uint16_t Function, const uint8_t* P, uint32_t Words) {
    static constexpr TWmfRow rows[] = {
        {META_SETMAPMODE, 1, &TPlayer::WmfSetMapMode},
        {META_SETWINDOWORG, 2, &TPlayer::WmfSetWindowOrg},
        {META_SETWINDOWEXT, 2, &TPlayer::WmfSetWindowExt},
        {META_OFFSETWINDOWORG, 2, &TPlayer::WmfOffsetWindowOrg},
        {META_SCALEWINDOWEXT, 4, &TPlayer::WmfScaleWindowExt},
        {META_SETVIEWPORTORG, 0, &TPlayer::WmfIgnored},
        {META_SETVIEWPORTEXT, 0, &TPlayer::WmfIgnored},
        {META_OFFSETVIEWPORTORG, 0, &TPlayer::WmfIgnored},
        {META_SCALEVIEWPORTEXT, 0, &TPlayer::WmfIgnored},
        {META_SETRELABS, 0, &TPlayer::WmfIgnored},
        {META_SETSTRETCHBLTMODE, 0, &TPlayer::WmfIgnored},
        {META_SETTEXTCHAREXTRA, 0, &TPlayer::WmfIgnored},
        {META_SETTEXTJUSTIFICATION, 0, &TPlayer::WmfIgnored},
        {META_SETMAPPERFLAGS, 0, &TPlayer::WmfIgnored},
        {META_REALIZEPALETTE, 0, &TPlayer::WmfIgnored},
        {META_SELECTPALETTE, 0, &TPlayer::WmfIgnored},
        {META_SETPALENTRIES, 0, &TPlayer::WmfIgnored},
        {META_SETBKCOLOR, 2, &TPlayer::WmfSetBkColor},
        {META_SETTEXTCOLOR, 2, &TPlayer::WmfSetTextColor},
        {META_SETBKMODE, 1, &TPlayer::WmfSetBkMode},
        {META_SETROP2, 1, &TPlayer::WmfSetRop2},
        {META_SETPOLYFILLMODE, 1, &TPlayer::WmfSetPolyFillMode},
        {META_SETTEXTALIGN, 1, &TPlayer::WmfSetTextAlign},
        {META_SAVEDC, 0, &TPlayer::WmfSaveDC},
        {META_RESTOREDC, 1, &TPlayer::WmfRestoreDC},
        {META_CREATEPENINDIRECT, 5, &TPlayer::WmfCreatePen},
        {META_CREATEBRUSHINDIRECT, 4, &TPlayer::WmfCreateBrush},
        {META_CREATEFONTINDIRECT, 9, &TPlayer::WmfCreateFont},
        {META_CREATEPALETTE, 0, &TPlayer::WmfCreateOther},
        {META_CREATEPATTERNBRUSH, 0, &TPlayer::WmfCreateOther},
        {META_DIBCREATEPATTERNBRUSH, 2, &TPlayer::WmfCreateDibPatternBrush},
        {META_CREATEREGION, 0, &TPlayer::WmfCreateRegion},
        {META_SELECTOBJECT, 1, &TPlayer::WmfSelectObject},
        {META_DELETEOBJECT, 1, &TPlayer::WmfDeleteObject},
        {META_MOVETO, 2, &TPlayer::WmfMoveTo},
        {META_LINETO, 2, &TPlayer::WmfLineTo},
        {META_POLYLINE, 1, &TPlayer::WmfPoly},
        {META_POLYGON, 1, &TPlayer::WmfPoly},
        {META_POLYPOLYGON, 1, &TPlayer::WmfPolyPolygon},
        {META_RECTANGLE, 4, &TPlayer::WmfRectangle},
        {META_ELLIPSE, 4, &TPlayer::WmfEllipse},
        {META_ROUNDRECT, 6, &TPlayer::WmfRoundRect},
        {META_ARC, 8, &TPlayer::WmfArc},
        {META_PIE, 8, &TPlayer::WmfArc},
        {META_CHORD, 8, &TPlayer::WmfArc},
        {META_EXCLUDECLIPRECT, 4, &TPlayer::WmfExcludeClipRect},
        {META_FILLREGION, 2, &TPlayer::WmfRegion},
        {META_FRAMEREGION, 4, &TPlayer::WmfRegion},
        {META_PAINTREGION, 1, &TPlayer::WmfRegion},
        {META_INVERTREGION, 1, &TPlayer::WmfRegion},
        {META_INTERSECTCLIPRECT, 4, &TPlayer::WmfIntersectClipRect},
        {META_SELECTCLIPREGION, 1, &TPlayer::WmfSelectClipRegion},
        {META_TEXTOUT, 1, &TPlayer::WmfTextOut},
        {META_EXTTEXTOUT, 4, &TPlayer::WmfExtTextOut},
        {META_PATBLT, 6, &TPlayer::WmfPatBlt},
        {META_DIBBITBLT, 8, &TPlayer::WmfDibBitBlt},
        {META_DIBSTRETCHBLT, 10, &TPlayer::WmfDibStretchBlt},
        {META_STRETCHDIB, 11, &TPlayer::WmfStretchDib},
        {META_SETPIXEL, 4, &TPlayer::WmfSetPixel},
        {META_OFFSETCLIPRGN, 2, &TPlayer::WmfOffsetClipRegion},
        {META_SETDIBTODEV, 9, &TPlayer::WmfSetDibToDev},
        {META_BITBLT, 8, &TPlayer::WmfBitBlt},
        {META_STRETCHBLT, 10, &TPlayer::WmfBitBlt},
    };
    // The rows in the order of their function numbers, searched by halves.
    static const std::vector<const TWmfRow*> sorted = [] {
        // The index is built once, on the first call. Its pointers stay valid because rows is
        // static as well.
        std::vector<const TWmfRow*> index;
        for (const TWmfRow& row : rows) index.push_back(&row);
        std::sort(index.begin(), index.end(),
                  [](const TWmfRow* A, const TWmfRow* B) { return A->Function < B->Function; });
        return index;
    }();
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), Function,
                                     [](const TWmfRow* Row, uint16_t F) { return Row->Function < F; });
    // lower_bound gives the first row whose number is not below Function, which may belong to
    // another record or be the end, so equality has to be tested.
    if (it == sorted.end() || (*it)->Function != Function) {
        ++FReport.Skipped;
        return;
    }
    ++FReport.Played;
    // This test lets the handlers read their fixed parameters unchecked. A handler that reads
    // further needs a larger minimum in its row or its own Need call.
    if (Need(Words, (*it)->MinWords)) (this->*(*it)->Play)(Function, P, Words);
}

void TPlayer::WmfSetMapMode(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) { FState.MapMode = W(P, 0); }

// Fixed parameters of classic records are stored last to first, so y comes before x here and in
// most handlers below.
void TPlayer::WmfSetWindowOrg(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    FState.WOy = W(P, 0), FState.WOx = W(P, 1);
}

void TPlayer::WmfSetWindowExt(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    FState.WEy = W(P, 0), FState.WEx = W(P, 1);
}

void TPlayer::WmfOffsetWindowOrg(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    FState.WOy += W(P, 0), FState.WOx += W(P, 1);
}

void TPlayer::WmfScaleWindowExt(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    // The words are y divisor, y factor, x divisor, x factor. With divisor 2 and factor 1 an
    // extent of 1000 becomes 500. If either divisor is 0, both extents stay as they are.
    if (W(P, 0) && W(P, 2)) FState.WEy = FState.WEy * W(P, 1) / W(P, 0), FState.WEx = FState.WEx * W(P, 3) / W(P, 2);
}

void TPlayer::WmfIgnored(uint16_t /*Function*/, const uint8_t* /*P*/, uint32_t /*Words*/) {
    // The player sets the viewport itself; the others do not change the pixels it draws.
}

// The colour takes two words, red in the lowest byte, then green, then blue.
void TPlayer::WmfSetBkColor(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) { FState.BkColor = L(P, 0); }

void TPlayer::WmfSetTextColor(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    FState.TextColor = L(P, 0);
}

void TPlayer::WmfSetBkMode(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) { FState.BkMode = W(P, 0); }

void TPlayer::WmfSetRop2(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    // The mode is kept in the state and also handed to the raster, so the two have to change
    // together.
    FState.Rop2 = W(P, 0), FRaster.SetMix(FState.Rop2);
}

void TPlayer::WmfSetPolyFillMode(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    FState.FillMode = W(P, 0);
}

void TPlayer::WmfSetTextAlign(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    FState.TextAlign = UW(P, 0);
}

void TPlayer::WmfSaveDC(uint16_t /*Function*/, const uint8_t* /*P*/, uint32_t /*Words*/) { SaveState(); }

// The level is read signed because in GDI a negative number counts back from the current state, -1
// being the last one saved.
void TPlayer::WmfRestoreDC(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) { RestoreState(W(P, 0)); }

void TPlayer::WmfCreatePen(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    TObjectDef o;
    o.Kind = TObjectDef::Pen;
    // Style, width, an unread word and the colour. The width is a point in the record, of which
    // only x counts; a width of 0 is passed on as a flag too.
    o.PenDef = {UW(P, 0), double(W(P, 1)), W(P, 1) == 0, L(P, 3), false, {}};
    AddWmfObject(o);
}

void TPlayer::WmfCreateBrush(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    TObjectDef o;
    o.Kind = TObjectDef::Brush;
    // Style in word 0, colour in words 1 and 2, hatch in word 3.
    o.BrushDef = {UW(P, 0), L(P, 1), UW(P, 3), nullptr};
    AddWmfObject(o);
}

void TPlayer::WmfCreateFont(uint16_t /*Function*/, const uint8_t* P, uint32_t Words) {
    TObjectDef o;
    o.Kind = TObjectDef::Font;
    o.FontDef.Height = W(P, 0);
    o.FontDef.Escapement = W(P, 2);
    o.FontDef.Weight = W(P, 4);
    o.FontDef.Italic = P[10] != 0;
    o.FontDef.Underline = P[11] != 0;
    o.FontDef.StrikeOut = P[12] != 0;
    // The face name starts at byte 18, after five words and eight single bytes. The row asks for 9
    // words, so the subtraction cannot go below 0; a record of just 9 words yields an empty name.
    // At most 32 bytes are read.
    o.FontDef.Face = Latin1ToUtf8(P + 18, std::min<size_t>(32, size_t(Words) * 2 - 18));
    AddWmfObject(o);
}

// Objects that are not drawn with still have to be entered: if a palette in slot 0 were dropped,
// the pen created next would take its number and later selections would hit the wrong object.
void TPlayer::WmfCreateOther(uint16_t /*Function*/, const uint8_t* /*P*/, uint32_t /*Words*/) {
    AddWmfObject({});  // takes a slot like any object
}

void TPlayer::WmfCreateDibPatternBrush(uint16_t /*Function*/, const uint8_t* P, uint32_t Words) {
    // Style, colour usage (a pattern of style BS_PATTERN holds colours), a packed DIB.
    const uint32_t usage = UW(P, 0) == BS_PATTERN ? DIB_RGB_COLORS : UW(P, 1);
    // The DIB begins after the two words for style and usage, which the row guarantees, so the
    // size left is 0 or more.
    AddWmfObject(PatternBrush(P + 4, uint64_t(Words) * 2 - 4, nullptr, 0, usage));
}

void TPlayer::WmfCreateRegion(uint16_t /*Function*/, const uint8_t* P, uint32_t Words) {
    auto rects = std::make_shared<std::vector<TRect>>();
    // The rectangles are read completely before an object is made, so a broken region takes no
    // slot.
    if (!ReadWmfRegion(P, Words, *rects)) return Abort("record shorter than its contents");
    TObjectDef o;
    o.Kind = TObjectDef::Region;
    o.RegionRects = std::move(rects);
    AddWmfObject(std::move(o));
}

void TPlayer::WmfSelectObject(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    auto it = FObjects.find(UW(P, 0));
    // A number that holds no object leaves the current selection as it is.
    if (it != FObjects.end()) Select(it->second);
}

void TPlayer::WmfDeleteObject(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    // erase tells whether the slot held an object. Only then does its number become free, so
    // deleting twice or deleting an unknown number does not offer a slot that was never in use.
    if (FObjects.erase(UW(P, 0))) FFreeSlots.insert(UW(P, 0));
}

void TPlayer::WmfMoveTo(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    FState.CurY = W(P, 0), FState.CurX = W(P, 1);
    // The state keeps the position in logical units, whereas the path takes device points, hence
    // the conversion.
    if (FInPath) FPath.MoveTo(DevicePoint(FState.CurX, FState.CurY));
}

void TPlayer::WmfLineTo(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) { LineTo(W(P, 1), W(P, 0)); }

void TPlayer::WmfPoly(uint16_t Function, const uint8_t* P, uint32_t Words) {
    // One word for the count and two for each point: 3 points need 7 words.
    if (!Need(Words, 1 + 2 * uint32_t(UW(P, 0)))) return;
    std::vector<TPointF> pts;
    // Points in a list are stored x first, unlike the fixed parameters of other records.
    for (uint32_t i = 0; i < UW(P, 0); ++i) pts.push_back({double(W(P, 1 + 2 * i)), double(W(P, 2 + 2 * i))});
    Polyline(pts, Function == META_POLYGON, Function == META_POLYGON);
}

// The record holds the number of polygons, then the point count of each, then the points of all of
// them in a row. Each part is checked before it is read, because its length comes from the part
// before.
void TPlayer::WmfPolyPolygon(uint16_t /*Function*/, const uint8_t* P, uint32_t Words) {
    const uint32_t polys = UW(P, 0);
    if (!Need(Words, 1 + polys)) return;
    uint64_t total = 0;
    for (uint32_t i = 0; i < polys; ++i) total += UW(P, 1 + i);
    // 65535 polygons of 65535 points need over 8 billion words, so the sum is kept in 64 bits.
    // Capping it keeps the number too large for any record, where a plain cast could wrap it to a
    // small one that passes.
    if (!Need(Words, uint32_t(std::min<uint64_t>(total * 2 + 1 + polys, UINT32_MAX)))) return;
    std::vector<std::vector<TPointF>> all;
    // k runs on through all polygons. With 2 polygons of 3 and 4 points it starts at word 3, the
    // second polygon starts at word 9, and 17 words are needed.
    uint32_t k = 1 + polys;
    for (uint32_t i = 0; i < polys; ++i) {
        std::vector<TPointF> pts;
        for (uint32_t j = 0; j < UW(P, 1 + i); ++j, k += 2) pts.push_back({double(W(P, k)), double(W(P, k + 1))});
        all.push_back(std::move(pts));
    }
    PolyPolygon(all);
}

void TPlayer::WmfRectangle(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    // Stored as bottom, right, top, left; reading backwards gives left, top, right, bottom.
    RectShape(W(P, 3), W(P, 2), W(P, 1), W(P, 0));
}

void TPlayer::WmfEllipse(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    EllipseShape(W(P, 3), W(P, 2), W(P, 1), W(P, 0));
}

void TPlayer::WmfRoundRect(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    // The corner size comes first in the record, height in word 0 and width in word 1, followed by
    // the rectangle from bottom to left.
    RoundRectShape(W(P, 5), W(P, 4), W(P, 3), W(P, 2), W(P, 1), W(P, 0));
}

// The three records share one layout: end point, start point and rectangle, each stored backwards.
// Only the way the curve is closed differs, and the function number decides that.
void TPlayer::WmfArc(uint16_t Function, const uint8_t* P, uint32_t /*Words*/) {
    ArcShape(W(P, 7), W(P, 6), W(P, 5), W(P, 4), W(P, 3), W(P, 2), W(P, 1), W(P, 0),
             Function == META_ARC   ? akArc
             : Function == META_PIE ? akPie
                                    : akChord);
}

void TPlayer::WmfExcludeClipRect(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    ExcludeClip(W(P, 3), W(P, 2), W(P, 1), W(P, 0));
}

void TPlayer::WmfRegion(uint16_t Function, const uint8_t* P, uint32_t /*Words*/) {
    // Region, then (fill and frame) brush, then (frame) height and width.
    auto it = FObjects.find(UW(P, 0));
    // The number may name a pen or an empty slot, and only a region has rectangles to read below.
    if (it == FObjects.end() || it->second.Kind != TObjectDef::Region) return Skip();
    TRegion region;
    if (!LogicalRegion(*it->second.RegionRects, region)) return;
    // Inverting uses no brush, and its record has no brush word, so it leaves before the brush is
    // looked up.
    if (Function == META_INVERTREGION) return InvertRegion(region);
    // Fill and frame records name their own brush. It stands in for the selected one while the
    // region is painted, and the selected one is put back at the end; painting a region just uses
    // the selected brush.
    const TBrushDef selected = FState.Brush;
    if (Function != META_PAINTREGION && !BrushOf(UW(P, 1), FState.Brush)) return Skip();
    if (Function == META_FRAMEREGION)
        FrameRegion(region, LengthX(W(P, 3)), LengthY(W(P, 2)));
    else
        FillRegion(region);
    FState.Brush = selected;
}

void TPlayer::WmfIntersectClipRect(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    IntersectClip(W(P, 3), W(P, 2), W(P, 1), W(P, 0));
}

void TPlayer::WmfSelectClipRegion(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    // A region object becomes the clip region; anything else (the 0 written for "none")
    // removes it.
    auto it = FObjects.find(UW(P, 0));
    if (it != FObjects.end() && it->second.Kind == TObjectDef::Region) return Select(it->second);
    // Dropping the region from the state is not enough on its own; ApplyClip has to follow for the
    // change to take effect.
    FState.Clip.reset();
    ApplyClip();
}

void TPlayer::WmfTextOut(uint16_t /*Function*/, const uint8_t* P, uint32_t Words) {
    // The string is padded to whole words, and the position follows it. 5 characters fill 3 words,
    // so y is in word 4, x in word 5, and the record needs 6 words.
    const uint32_t count = UW(P, 0), strWords = (count + 1) / 2;
    if (!Need(Words, 1 + strWords + 2)) return;
    Text(W(P, 2 + strWords), W(P, 1 + strWords), Latin1ToUtf8(P + 2, count), nullptr);
}

void TPlayer::WmfExtTextOut(uint16_t /*Function*/, const uint8_t* P, uint32_t Words) {
    const uint32_t count = UW(P, 2), options = UW(P, 3);
    uint32_t k = 4;
    TRect rect;
    // The four rectangle words are present only if one of these options is set; otherwise the
    // string starts right at word 4.
    const bool hasRect = options & (ETO_OPAQUE | ETO_CLIPPED);
    if (hasRect) {
        if (!Need(Words, 8)) return;
        // This rectangle is stored left, top, right, bottom, so it is read forwards.
        rect = DeviceRect(W(P, 4), W(P, 5), W(P, 6), W(P, 7));
        k = 8;
    }
    // 5 characters need 7 words without a rectangle and 11 with one. Character distances that may
    // follow the string are not read.
    if (!Need(Words, k + (count + 1) / 2)) return;
    // The clip is remembered because the rectangle limits the text of this record alone and must
    // not affect later ones.
    const TRect before = FRaster.Clip();
    if (options & ETO_CLIPPED) FRaster.SetClip(rect);
    Text(W(P, 1), W(P, 0), Latin1ToUtf8(P + size_t(k) * 2, count), (options & ETO_OPAQUE) ? &rect : nullptr);
    if (options & ETO_CLIPPED) FRaster.SetClip(before);
}

void TPlayer::WmfPatBlt(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    // The operation takes words 0 and 1 and is followed by height, width, y and x.
    PatFill(W(P, 5), W(P, 4), W(P, 3), W(P, 2), L(P, 0));
}

// Without a bitmap a reserved word sits behind the source position, which moves the destination x
// from word 7 to word 8. The exact length of 9 words is what tells the two forms apart.
void TPlayer::WmfDibBitBlt(uint16_t /*Function*/, const uint8_t* P, uint32_t Words) {
    if (Words == 9) return PatFill(W(P, 8), W(P, 7), W(P, 6), W(P, 5), L(P, 0));  // no bitmap: a pattern fill
    const uint8_t* dib = P + 16;
    // The destination width and height are passed again as the source size, since this record does
    // not scale. The DIB starts after 8 words, at byte 16.
    Dib(W(P, 7), W(P, 6), W(P, 5), W(P, 4), W(P, 3), W(P, 2), W(P, 5), W(P, 4), dib, uint64_t(Words) * 2 - 16, nullptr,
        0, L(P, 0));
}

void TPlayer::WmfDibStretchBlt(uint16_t /*Function*/, const uint8_t* P, uint32_t Words) {
    if (Words == 11) return PatFill(W(P, 10), W(P, 9), W(P, 8), W(P, 7), L(P, 0));
    // Destination position and size come first, then those of the source, each read backwards. The
    // 10 fixed words put the DIB at byte 20.
    Dib(W(P, 9), W(P, 8), W(P, 7), W(P, 6), W(P, 5), W(P, 4), W(P, 3), W(P, 2), P + 20, uint64_t(Words) * 2 - 20,
        nullptr, 0, L(P, 0));
}

void TPlayer::WmfStretchDib(uint16_t /*Function*/, const uint8_t* P, uint32_t Words) {
    // Word 2 tells what the colour table holds. Only real colours are drawn; indexes into a
    // palette are skipped, as the player ignores palette records.
    if (UW(P, 2) != DIB_RGB_COLORS) return Skip();
    Dib(W(P, 10), W(P, 9), W(P, 8), W(P, 7), W(P, 6), W(P, 5), W(P, 4), W(P, 3), P + 22, uint64_t(Words) * 2 - 22,
        nullptr, 0, L(P, 0));
}

void TPlayer::WmfSetPixel(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    // Colour, y, x.
    SetPixelTo(W(P, 3), W(P, 2), L(P, 0));
}

void TPlayer::WmfOffsetClipRegion(uint16_t /*Function*/, const uint8_t* P, uint32_t /*Words*/) {
    OffsetClip(W(P, 1), W(P, 0));
}

void TPlayer::WmfSetDibToDev(uint16_t /*Function*/, const uint8_t* P, uint32_t Words) {
    // Colour usage, scan count, first scan, source y and x, height, width, destination y
    // and x, then a packed DIB holding those scans.
    if (UW(P, 0) != DIB_RGB_COLORS) return Skip();
    const uint64_t size = uint64_t(Words) * 2 - 18;
    // The height field at byte 8 of the header is read and rewritten below, so the whole header
    // must be there.
    if (size < SizeOfBitmapInfoHeader) return Abort("record shorter than its contents");
    // A copy is needed because the header is changed and the bytes of the file are const.
    std::vector<uint8_t> dib(P + 18, P + 18 + size);
    const int32_t height = I32(P + 18 + 8), scans = UW(P, 1), start = UW(P, 2);
    if (scans <= 0) return;
    // The header gives the height of the whole image while the record holds only some scans, so
    // the height is replaced, low byte first. Its sign is kept because a negative height means
    // rows from the top down: 10 scans are written as 10 or -10.
    for (int k = 0; k < 4; ++k) dib[8 + size_t(k)] = uint8_t(uint32_t(height < 0 ? -scans : scans) >> (8 * k));
    // In a bottom-up image the source y counts from the whole image's first scan, so the scans
    // left out are taken off: y 30 with first scan 20 is row 10 of the copy.
    const int32_t ySrc = height > 0 ? W(P, 3) - start : W(P, 3);
    // The record has no operation of its own, so the pixels are simply copied.
    Dib(W(P, 8), W(P, 7), W(P, 6), W(P, 5), W(P, 4), ySrc, W(P, 6), W(P, 5), dib.data(), dib.size(), nullptr, 0,
        SRCCOPY_ROP3);
}

void TPlayer::WmfBitBlt(uint16_t Function, const uint8_t* P, uint32_t Words) {
    // Operation, (stretch) source height and width, source y and x, destination height,
    // width, y and x, then a device bitmap; without one a reserved word after the
    // source position and a pattern fill.
    const bool stretch = Function == META_STRETCHBLT;
    const uint32_t plain = stretch ? 10 : 8;
    // Exactly one word more than the fixed part is the form without a bitmap, 9 words or 11 when
    // stretching. The reserved word moves the destination up by one word, as in WmfDibBitBlt.
    if (Words == plain + 1)
        return stretch ? PatFill(W(P, 10), W(P, 9), W(P, 8), W(P, 7), L(P, 0))
                       : PatFill(W(P, 8), W(P, 7), W(P, 6), W(P, 5), L(P, 0));
    // Everything after the fixed words is the device bitmap. The row minimums of 8 and 10 equal
    // plain, so the difference cannot wrap. An empty result means there is nothing to draw, and
    // the record is skipped.
    const std::vector<uint8_t> dib = Bitmap16ToDib(P + size_t(plain) * 2, uint64_t(Words - plain) * 2);
    if (dib.empty()) return Skip();
    if (stretch)
        Dib(W(P, 9), W(P, 8), W(P, 7), W(P, 6), W(P, 5), W(P, 4), W(P, 3), W(P, 2), dib.data(), dib.size(), nullptr, 0,
            L(P, 0));
    else
        Dib(W(P, 7), W(P, 6), W(P, 5), W(P, 4), W(P, 3), W(P, 2), W(P, 5), W(P, 4), dib.data(), dib.size(), nullptr, 0,
            L(P, 0));
}

}  // namespace plat::metafile
