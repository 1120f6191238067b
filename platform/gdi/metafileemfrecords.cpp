// The enhanced records: one handler for each record or group of alike records, found by the
// record's type in a table of rows with the size a record of the type has at least.
#include "platform/gdi/metafiledrawing.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/gdi/metafilerecords.h"
#include "platform/gdi/rasterop.h"

namespace plat::metafile {

namespace {

// A block inside a record of Size bytes at P given by its offset and length from the record's
// start; null when it is empty or does not lie inside.
const uint8_t* Block(const uint8_t* P, uint32_t Size, uint32_t Off, uint32_t Len) {
    // The offset is tested first so that Size - Off can't wrap below zero, and the sum Off + Len
    // is never formed because it could wrap in 32 bits. In a record of 100 bytes, a block at 90 of
    // length 10 ends exactly at the end and is accepted; one of length 11 is refused.
    if (Len == 0 || Off > Size || Len > Size - Off) return nullptr;
    return P + Off;
}

// The two-colour mask of a masked blit, read from a record of Size bytes at P whose fields from
// offset At are the mask's position in the source, its colour usage and its DIB by offset and
// length.
struct TBlitMask {
    bool Present = false;  // a mask DIB the record holds whole
    const uint8_t* Bits = nullptr;
    // Mask position, size and row length in bytes, kept in 64 bits so that adding a source
    // coordinate or multiplying a row by its length can't overflow.
    int64_t X = 0, Y = 0, Width = 0, Height = 0, RowLen = 0;
    bool BottomUp = false;

    // False when the record's mask DIB holds fewer bits than its header says.
    bool Read(const uint8_t* P, uint32_t Size, uint32_t At) {
        TBitmapInfo info;
        uint64_t header = 0;
        // The fields from At are x, y, colour usage, header offset, header length, bits offset and
        // bits length, four bytes each, so the caller's minimum record size must reach At + 28.
        const uint32_t cbBmi = U32(P + At + 16), cbBits = U32(P + At + 24);
        const uint8_t* bmi = Block(P, Size, U32(P + At + 12), cbBmi);
        Bits = Block(P, Size, U32(P + At + 20), cbBits);
        // A record without a mask gives null blocks, so Present stays false and the blit goes on
        // unmasked. A header that ReadDibInfo refuses ends the same way.
        Present = bmi && Bits && ReadDibInfo(bmi, cbBmi, info, header, true);
        Width = info.bmiHeader.biWidth, Height = std::llabs(int64_t(info.bmiHeader.biHeight));
        RowLen = DibRowLen(Width, 1);
        BottomUp = info.bmiHeader.biHeight > 0;
        X = I32(P + At), Y = I32(P + At + 4);
        // On reads rows without looking at the record's length again, so this comparison is what
        // keeps its reads inside the bits. An absent mask passes, because there is nothing to
        // read.
        return !Present || uint64_t(RowLen) * uint64_t(Height) <= cbBits;
    }
    // The mask's bit under source pixel (U, V) of the blit; off the mask, 0.
    bool On(int64_t U, int64_t V) const {
        // Callers test Present before they ask, since Bits can be null without a mask.
        const int64_t mx = X + U, my = Y + V;
        if (mx < 0 || mx >= Width || my < 0 || my >= Height) return false;
        // In a bottom-up DIB the first stored row is the lowest one: with a height of 8, row 0 of
        // the picture is stored row 7.
        const uint8_t* row = Bits + (BottomUp ? Height - 1 - my : my) * RowLen;
        // The leftmost pixel sits in the highest bit of its byte. Pixel 10 is in byte 1, shifted
        // right by 5, which picks the bit 0x20.
        return (row[mx >> 3] >> (7 - (mx & 7))) & 1;
    }
};

// One row of the dispatch table. Handlers read their fixed fields without checking Size, so
// MinSize must reach the end of the furthest fixed field its handler reads. Whatever follows at a
// variable length or offset is checked by the handler itself, through Need or Block. A minimum of
// 0 suits handlers that read nothing from the record.
struct TEmfRow {
    uint32_t Type;
    uint32_t MinSize;  // bytes, the type and size included; a shorter record stops the play
    void (TPlayer::*Play)(uint32_t Type, const uint8_t* P, uint32_t Size);
};

}  // namespace

// Takes the handle limit, the pixel density and the frame from the header, then walks the records
// from the start of the file. The header is itself the first record, so it passes through
// EmfRecord too and counts as played. The walk ends at the end record or at the first abort, and
// the report so far is returned either way.
TMetafilePlayReport TPlayer::PlayEmf() {
    FEnhanced = true;
    // The header fields below are read without further checks and reach up to byte 88, so nothing
    // may be read before this test.
    if (FSize < EmfHeaderMinSize) return Abort("file too short for a metafile header"), FReport;
    const uint32_t handles = U16(FData + 56);
    // The create records ignore a handle at or above this limit: a header that declares 3 handles
    // admits 0, 1 and 2. This bounds how far the object map can grow.
    FObjectLimit = std::min<uint32_t>(kMaxObjects, handles);
    const int32_t devX = I32(FData + 72), devY = I32(FData + 76), mmX = I32(FData + 80), mmY = I32(FData + 84);
    // Pixels per millimetre of the reference device, for instance 1920 pixels over 508 mm is about
    // 3.78. If one of the four sizes is zero or negative, the default of 96 pixels per inch stays,
    // which also avoids a division by zero.
    if (devX > 0 && devY > 0 && mmX > 0 && mmY > 0) FPxPerMmX = double(devX) / mmX, FPxPerMmY = double(devY) / mmY;
    const double fl = I32(FData + 24), ft = I32(FData + 28), fr = I32(FData + 32), fb = I32(FData + 36);
    // The frame is stored in hundredths of a millimetre: 2540 units are 25.4 mm, which at the
    // default density makes 96 pixels.
    FFrameX = fl / 100 * FPxPerMmX;
    FFrameY = ft / 100 * FPxPerMmY;
    FFrameW = (fr - fl) / 100 * FPxPerMmX;
    FFrameH = (fb - ft) / 100 * FPxPerMmY;
    // The density cancels out here, so the test asks whether the frame rounds to no pixel at 96
    // per inch. A frame 10 units wide is 0.1 mm, about 0.38 pixel, and is treated as empty; the
    // bounds rectangle then takes its place.
    if (std::lround(std::fabs(FFrameW * 96 / 25.4 / FPxPerMmX)) == 0 ||
        std::lround(std::fabs(FFrameH * 96 / 25.4 / FPxPerMmY)) == 0) {
        FFrameX = I32(FData + 8), FFrameY = I32(FData + 12);
        // The bounds include their last pixel, hence the 1 added: left 0 and right 99 are 100
        // pixels. The first operand becomes a double before the subtraction, so extreme corners
        // can't overflow 32 bits.
        FFrameW = double(I32(FData + 16)) - I32(FData + 8) + 1;
        FFrameH = double(I32(FData + 20)) - I32(FData + 12) + 1;
    }
    // Bounds whose right edge is one less than the left give a width of 0, and clip regions are
    // later scaled by dividing by these sizes. Negative sizes are kept and mirror the scaling.
    if (FFrameW == 0) FFrameW = 1;
    if (FFrameH == 0) FFrameH = 1;
    uint64_t at = 0;
    while (!Stopped()) {
        // The offset never passes FSize, because each step is checked against the bytes left, so
        // this unsigned subtraction can't wrap. Eight bytes hold a record's type and size.
        if (FSize - at < 8) {
            Abort("metafile ends without its end record");
            break;
        }
        const uint32_t type = U32(FData + at), size = U32(FData + at + 4);
        // The size is the step to the next record, so a size of 0 would repeat the same record
        // forever. Anything under 8 could not even hold the type and size fields.
        if (size < 8 || size % 4) {
            Abort("record shorter than its minimum");
            break;
        }
        if (size > FSize - at) {
            Abort("record runs past the end of the file");
            break;
        }
        // The end record is neither played nor counted, and bytes after it are not looked at.
        if (type == EMR_EOF) break;
        EmfRecord(type, FData + at, size);
        at += size;
    }
    return FReport;
}

// Finds the row for the type and calls its handler. A type without a row is counted as skipped and
// the play goes on, whereas a record too short for its row stops the play.
void TPlayer::EmfRecord(uint32_t Type, const uint8_t* P, uint32_t Size) {
    // The order of the rows doesn't matter because they are indexed by type. Each type must appear
    // once, since a later row for the same type would replace the earlier one in the index.
    static constexpr TEmfRow rows[] = {
        {EMR_HEADER, 0, &TPlayer::EmfIgnored},
        {EMR_GDICOMMENT, 0, &TPlayer::EmfIgnored},
        {EMR_SETSTRETCHBLTMODE, 0, &TPlayer::EmfIgnored},
        {EMR_SETMAPMODE, 12, &TPlayer::EmfSetMapMode},
        {EMR_SETBKMODE, 12, &TPlayer::EmfSetBkMode},
        {EMR_SETPOLYFILLMODE, 12, &TPlayer::EmfSetPolyFillMode},
        {EMR_SETROP2, 12, &TPlayer::EmfSetRop2},
        {EMR_SETTEXTALIGN, 12, &TPlayer::EmfSetTextAlign},
        {EMR_SETTEXTCOLOR, 12, &TPlayer::EmfSetTextColor},
        {EMR_SETBKCOLOR, 12, &TPlayer::EmfSetBkColor},
        {EMR_SETWINDOWEXTEX, 16, &TPlayer::EmfSetWindowExt},
        {EMR_SETWINDOWORGEX, 16, &TPlayer::EmfSetWindowOrg},
        {EMR_SETVIEWPORTEXTEX, 16, &TPlayer::EmfSetViewportExt},
        {EMR_SETVIEWPORTORGEX, 16, &TPlayer::EmfSetViewportOrg},
        {EMR_MOVETOEX, 16, &TPlayer::EmfMoveTo},
        {EMR_LINETO, 16, &TPlayer::EmfLineTo},
        {EMR_SAVEDC, 0, &TPlayer::EmfSaveDC},
        {EMR_RESTOREDC, 12, &TPlayer::EmfRestoreDC},
        {EMR_SETWORLDTRANSFORM, 32, &TPlayer::EmfWorldTransform},
        {EMR_MODIFYWORLDTRANSFORM, 36, &TPlayer::EmfWorldTransform},
        {EMR_CREATEPEN, 28, &TPlayer::EmfCreatePen},
        {EMR_EXTCREATEPEN, 52, &TPlayer::EmfExtCreatePen},
        {EMR_CREATEBRUSHINDIRECT, 24, &TPlayer::EmfCreateBrush},
        {EMR_CREATEDIBPATTERNBRUSHPT, 32, &TPlayer::EmfCreateDibPatternBrush},
        {EMR_EXTCREATEFONTINDIRECTW, 104, &TPlayer::EmfCreateFont},
        {EMR_SELECTOBJECT, 12, &TPlayer::EmfSelectObject},
        {EMR_DELETEOBJECT, 12, &TPlayer::EmfDeleteObject},
        {EMR_RECTANGLE, 24, &TPlayer::EmfRectangleOrEllipse},
        {EMR_ELLIPSE, 24, &TPlayer::EmfRectangleOrEllipse},
        {EMR_ROUNDRECT, 32, &TPlayer::EmfRoundRect},
        {EMR_ARC, 40, &TPlayer::EmfArc},
        {EMR_ARCTO, 40, &TPlayer::EmfArc},
        {EMR_CHORD, 40, &TPlayer::EmfArc},
        {EMR_PIE, 40, &TPlayer::EmfArc},
        {EMR_INTERSECTCLIPRECT, 24, &TPlayer::EmfIntersectClipRect},
        {EMR_EXCLUDECLIPRECT, 24, &TPlayer::EmfExcludeClipRect},
        {EMR_EXTSELECTCLIPRGN, 16, &TPlayer::EmfSelectClipRegion},
        {EMR_FILLRGN, 32, &TPlayer::EmfRegion},
        {EMR_FRAMERGN, 40, &TPlayer::EmfRegion},
        {EMR_INVERTRGN, 28, &TPlayer::EmfRegion},
        {EMR_PAINTRGN, 28, &TPlayer::EmfRegion},
        {EMR_SETMITERLIMIT, 12, &TPlayer::EmfSetMiterLimit},
        {EMR_BEGINPATH, 0, &TPlayer::EmfBeginPath},
        {EMR_ENDPATH, 0, &TPlayer::EmfEndPath},
        {EMR_ABORTPATH, 0, &TPlayer::EmfAbortPath},
        {EMR_CLOSEFIGURE, 0, &TPlayer::EmfCloseFigure},
        {EMR_FILLPATH, 0, &TPlayer::EmfFillPath},
        {EMR_STROKEPATH, 0, &TPlayer::EmfFillPath},
        {EMR_STROKEANDFILLPATH, 0, &TPlayer::EmfFillPath},
        {EMR_SELECTCLIPPATH, 12, &TPlayer::EmfSelectClipPath},
        {EMR_POLYGON, 28, &TPlayer::EmfPoly},
        {EMR_POLYLINE, 28, &TPlayer::EmfPoly},
        {EMR_POLYLINETO, 28, &TPlayer::EmfPoly},
        {EMR_POLYBEZIER, 28, &TPlayer::EmfPoly},
        {EMR_POLYBEZIERTO, 28, &TPlayer::EmfPoly},
        {EMR_POLYGON16, 28, &TPlayer::EmfPoly},
        {EMR_POLYLINE16, 28, &TPlayer::EmfPoly},
        {EMR_POLYLINETO16, 28, &TPlayer::EmfPoly},
        {EMR_POLYBEZIER16, 28, &TPlayer::EmfPoly},
        {EMR_POLYBEZIERTO16, 28, &TPlayer::EmfPoly},
        {EMR_POLYPOLYGON, 32, &TPlayer::EmfPolyPoly},
        {EMR_POLYPOLYLINE, 32, &TPlayer::EmfPolyPoly},
        {EMR_POLYPOLYGON16, 32, &TPlayer::EmfPolyPoly},
        {EMR_POLYPOLYLINE16, 32, &TPlayer::EmfPolyPoly},
        {EMR_EXTTEXTOUTW, 76, &TPlayer::EmfExtTextOut},
        {EMR_EXTTEXTOUTA, 76, &TPlayer::EmfExtTextOut},
        {EMR_BITBLT, 100, &TPlayer::EmfBitBlt},
        {EMR_STRETCHBLT, 108, &TPlayer::EmfBitBlt},
        {EMR_STRETCHDIBITS, 80, &TPlayer::EmfStretchDIBits},
        {EMR_CREATEMONOBRUSH, 32, &TPlayer::EmfCreateMonoBrush},
        {EMR_SETBRUSHORGEX, 16, &TPlayer::EmfSetBrushOrg},
        {EMR_SETPIXELV, 20, &TPlayer::EmfSetPixel},
        {EMR_OFFSETCLIPRGN, 16, &TPlayer::EmfOffsetClipRegion},
        {EMR_SCALEVIEWPORTEXTEX, 24, &TPlayer::EmfScaleExtent},
        {EMR_SCALEWINDOWEXTEX, 24, &TPlayer::EmfScaleExtent},
        {EMR_ANGLEARC, 28, &TPlayer::EmfAngleArc},
        {EMR_EXTFLOODFILL, 24, &TPlayer::EmfFloodFill},
        {EMR_FLATTENPATH, 0, &TPlayer::EmfFlattenPath},
        {EMR_WIDENPATH, 0, &TPlayer::EmfWidenPath},
        {EMR_POLYDRAW, 28, &TPlayer::EmfPolyDraw},
        {EMR_POLYDRAW16, 28, &TPlayer::EmfPolyDraw},
        {EMR_SMALLTEXTOUT, 36, &TPlayer::EmfSmallTextOut},
        {EMR_GRADIENTFILL, 36, &TPlayer::EmfGradientFill},
        {EMR_SETDIBITSTODEVICE, 76, &TPlayer::EmfSetDIBitsToDevice},
        {EMR_ALPHABLEND, 108, &TPlayer::EmfBlendBlt},
        {EMR_TRANSPARENTBLT, 108, &TPlayer::EmfBlendBlt},
        {EMR_MASKBLT, 128, &TPlayer::EmfBlendBlt},
        {EMR_PLGBLT, 140, &TPlayer::EmfPlgBlt},
    };
    // The row of each type below 128 (no record of a higher type is drawn).
    static const std::array<const TEmfRow*, 128> byType = [] {
        // Built once, on the first call. Types without a row keep a null pointer. The store is not
        // range-checked, so a new row needs a type below 128 or the array must grow with it.
        std::array<const TEmfRow*, 128> index{};
        for (const TEmfRow& row : rows) index[row.Type] = &row;
        return index;
    }();
    const TEmfRow* row = Type < byType.size() ? byType[Type] : nullptr;
    if (!row) {
        ++FReport.Skipped;
        return;
    }
    // Counted before the handler runs, because a handler that gives up through Skip takes this
    // count back and adds one to the skipped records instead.
    ++FReport.Played;
    if (Need(Size, row->MinSize)) (this->*row->Play)(Type, P, Size);
}

// Records that change nothing in the drawing here, such as comments and the stretch mode, still
// count as played.
void TPlayer::EmfIgnored(uint32_t /*Type*/, const uint8_t* /*P*/, uint32_t /*Size*/) {}

// In this and the other handlers the parameters start at offset 8, after the record's type and
// size.
void TPlayer::EmfSetMapMode(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) { FState.MapMode = I32(P + 8); }

void TPlayer::EmfSetBkMode(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) { FState.BkMode = I32(P + 8); }

void TPlayer::EmfSetPolyFillMode(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) {
    FState.FillMode = I32(P + 8);
}

void TPlayer::EmfSetRop2(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) {
    // The raster keeps its own mix mode, so the state and the raster have to change together.
    FState.Rop2 = I32(P + 8), FRaster.SetMix(FState.Rop2);
}

void TPlayer::EmfSetTextAlign(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) { FState.TextAlign = U32(P + 8); }

void TPlayer::EmfSetTextColor(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) { FState.TextColor = U32(P + 8); }

void TPlayer::EmfSetBkColor(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) { FState.BkColor = U32(P + 8); }

void TPlayer::EmfSetWindowExt(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) {
    FState.WEx = I32(P + 8), FState.WEy = I32(P + 12);
}

void TPlayer::EmfSetWindowOrg(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) {
    FState.WOx = I32(P + 8), FState.WOy = I32(P + 12);
}

void TPlayer::EmfSetViewportExt(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) {
    FState.VEx = I32(P + 8), FState.VEy = I32(P + 12);
}

void TPlayer::EmfSetViewportOrg(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) {
    FState.VOx = I32(P + 8), FState.VOy = I32(P + 12);
}

// Inside a path the move also starts a new position there. The path holds device points, so a
// later change of the mapping doesn't shift points already added.
void TPlayer::EmfMoveTo(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) {
    FState.CurX = I32(P + 8), FState.CurY = I32(P + 12);
    if (FInPath) FPath.MoveTo(DevicePoint(FState.CurX, FState.CurY));
}

void TPlayer::EmfLineTo(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) { LineTo(I32(P + 8), I32(P + 12)); }

void TPlayer::EmfSaveDC(uint32_t /*Type*/, const uint8_t* /*P*/, uint32_t /*Size*/) { SaveState(); }

void TPlayer::EmfRestoreDC(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) { RestoreState(I32(P + 8)); }

// Serves both transform records. The six numbers are read as M11, M12, M21, M22, Dx and Dy, and
// the new matrix is worked out apart from the state so that the old one stays readable until the
// end.
void TPlayer::EmfWorldTransform(uint32_t Type, const uint8_t* P, uint32_t /*Size*/) {
    double x[6];
    for (int k = 0; k < 6; ++k) {
        x[k] = F32(P + 8 + ptrdiff_t(k) * 4);
        // One unusable number drops the whole record and keeps the current transform, so that no
        // infinity or NaN from the file gets into the coordinates.
        if (!std::isfinite(x[k]) || std::fabs(x[k]) > 1e9) return;
    }
    // The setting record ends after the six numbers and has no mode field at offset 32; it acts as
    // mode 4, which replaces the transform.
    const uint32_t mode = Type == EMR_SETWORLDTRANSFORM ? 4 : U32(P + 32);
    const double c[6] = {FState.M11, FState.M12, FState.M21, FState.M22, FState.Dx, FState.Dy};
    // Row-vector matrices: A x B applies A first.
    auto mul = [](const double* A, const double* B, double* R) {
        // R must not be the same array as A or B, because their elements are still read after the
        // first results are written.
        R[0] = A[0] * B[0] + A[1] * B[2];
        R[1] = A[0] * B[1] + A[1] * B[3];
        R[2] = A[2] * B[0] + A[3] * B[2];
        R[3] = A[2] * B[1] + A[3] * B[3];
        R[4] = A[4] * B[0] + A[5] * B[2] + B[4];
        R[5] = A[4] * B[1] + A[5] * B[3] + B[5];
    };
    // Starts as the identity, which is already the answer for mode 1.
    double r[6] = {1, 0, 0, 1, 0, 0};
    // Mode 2 applies the new matrix before the current one, mode 3 after it. With a current scale
    // of 2 and a new shift of 10, x = 1 becomes (1 + 10) * 2 = 22 in mode 2 and 1 * 2 + 10 = 12 in
    // mode 3. An unknown mode leaves the transform alone.
    if (mode == 2)
        mul(x, c, r);
    else if (mode == 3)
        mul(c, x, r);
    else if (mode == 4)
        std::copy(x, x + 6, r);
    else if (mode != 1)
        return;
    FState.M11 = r[0], FState.M12 = r[1], FState.M21 = r[2], FState.M22 = r[3], FState.Dx = r[4], FState.Dy = r[5];
}

void TPlayer::EmfCreatePen(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) {
    const uint32_t ih = U32(P + 8);
    if (ih >= FObjectLimit) return;
    // A handle already in use is taken over: its entry is found again and cleared, so no fields of
    // the former object remain.
    TObjectDef& o = FObjects[ih];
    o = {};
    o.Kind = TObjectDef::Pen;
    // The width is stored as a point, of which the x counts; the y at offset 20 is passed over. A
    // width of 0 makes the pen cosmetic, so that its width is not scaled by the mapping.
    o.PenDef = {U32(P + 12), double(I32(P + 16)), I32(P + 16) == 0, U32(P + 24), false, {}};
}

void TPlayer::EmfExtCreatePen(uint32_t /*Type*/, const uint8_t* P, uint32_t Size) {
    const uint32_t ih = U32(P + 8);
    if (ih >= FObjectLimit) return;
    TObjectDef& o = FObjects[ih];
    o = {};
    o.Kind = TObjectDef::Pen;
    const uint32_t style = U32(P + 28), entries = U32(P + 48);
    // Without the geometric bit the pen is cosmetic and its width is in device pixels, whatever
    // the width is. Being marked Extended, it keeps the caps, joins and dashes its style asks for.
    o.PenDef = {style, double(U32(P + 32)), !(style & PS_GEOMETRIC), U32(P + 40), true, {}};
    // A pen painted with a hollow brush leaves no mark, so it becomes the null pen.
    if (U32(P + 36) == BS_NULL) o.PenDef.Style = PS_NULL;
    // Tests the style as stored in the record, not the pen's, which may just have become PS_NULL.
    if ((style & PS_STYLE_MASK) == PS_USERSTYLE) {
        // The dash and gap lengths follow; a pen of more than the usual sixteen keeps those.
        if (!Need(Size, 52 + uint64_t(entries) * 4)) return;
        // All entries must lie in the record, but at most kMaxStyleEntries are kept, so a huge
        // count can't make the pen grow.
        for (uint32_t i = 0; i < entries && i < kMaxStyleEntries; ++i)
            o.PenDef.UserStyle.push_back(U32(P + 52 + uint64_t(i) * 4));
    }
}

void TPlayer::EmfCreateBrush(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) {
    const uint32_t ih = U32(P + 8);
    if (ih >= FObjectLimit) return;
    TObjectDef& o = FObjects[ih];
    o = {};
    o.Kind = TObjectDef::Brush;
    // This record carries style, colour and hatch but no bitmap, so the pattern stays null.
    o.BrushDef = {U32(P + 12), U32(P + 16), U32(P + 20), nullptr};
}

void TPlayer::EmfCreateDibPatternBrush(uint32_t /*Type*/, const uint8_t* P, uint32_t Size) {
    // Handle, colour usage, the DIB's header and bits by offset and length.
    const uint32_t ih = U32(P + 8), cbBmi = U32(P + 20), cbBits = U32(P + 28);
    const uint8_t* bmi = Block(P, Size, U32(P + 16), cbBmi);
    const uint8_t* bits = Block(P, Size, U32(P + 24), cbBits);
    // The DIB is checked before the handle, so a bad block stops the play even when the handle is
    // past the limit and no brush would be stored.
    if (!bmi || !bits) return Abort("record shorter than its contents");
    if (ih < FObjectLimit) FObjects[ih] = PatternBrush(bmi, cbBmi, bits, cbBits, U32(P + 12));
}

void TPlayer::EmfCreateFont(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) {
    const uint32_t ih = U32(P + 8);
    if (ih >= FObjectLimit) return;
    TObjectDef& o = FObjects[ih];
    o = {};
    o.Kind = TObjectDef::Font;
    // The fields are those of a LOGFONTW starting at offset 12. The width at 16 and the
    // orientation at 24 are not taken.
    o.FontDef.Height = I32(P + 12);
    o.FontDef.Escapement = I32(P + 20);
    o.FontDef.Weight = I32(P + 28);
    o.FontDef.Italic = P[32] != 0;
    o.FontDef.Underline = P[33] != 0;
    o.FontDef.StrikeOut = P[34] != 0;
    // The face name has room for 32 UTF-16 units, 64 bytes from offset 40, which is where the
    // table's minimum of 104 comes from. A full field need not end in a zero, so the length limits
    // the read.
    o.FontDef.Face = Utf16ToUtf8(P + 40, 32);
}

void TPlayer::EmfSelectObject(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) {
    const uint32_t ih = U32(P + 8);
    // The top bit marks a stock object, which lives outside FObjects; the remaining bits are its
    // index.
    if (ih & 0x80000000u) return SelectStock(ih & 0x7FFFFFFF);
    auto it = FObjects.find(ih);
    // A handle that names no object leaves the current selection as it was.
    if (it != FObjects.end()) Select(it->second);
}

// The state holds its pen, brush and font by value, so deleting an object that is selected doesn't
// disturb later drawing. An unknown handle is no error.
void TPlayer::EmfDeleteObject(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) { FObjects.erase(U32(P + 8)); }

void TPlayer::EmfRectangleOrEllipse(uint32_t Type, const uint8_t* P, uint32_t /*Size*/) {
    const double l = I32(P + 8), t = I32(P + 12), r = I32(P + 16), b = I32(P + 20);
    if (Type == EMR_RECTANGLE)
        RectShape(l, t, r, b);
    else
        EllipseShape(l, t, r, b);
}

void TPlayer::EmfRoundRect(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) {
    RoundRectShape(I32(P + 8), I32(P + 12), I32(P + 16), I32(P + 20), I32(P + 24), I32(P + 28));
}

void TPlayer::EmfArc(uint32_t Type, const uint8_t* P, uint32_t /*Size*/) {
    ArcShape(I32(P + 8), I32(P + 12), I32(P + 16), I32(P + 20), I32(P + 24), I32(P + 28), I32(P + 32), I32(P + 36),
             Type == EMR_CHORD ? akChord
             : Type == EMR_PIE ? akPie
                               : akArc);
}

void TPlayer::EmfIntersectClipRect(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) {
    IntersectClip(I32(P + 8), I32(P + 12), I32(P + 16), I32(P + 20));
}

void TPlayer::EmfExcludeClipRect(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) {
    ExcludeClip(I32(P + 8), I32(P + 12), I32(P + 16), I32(P + 20));
}

// Moves the region's rectangles from the reference device's pixels to the surface's, then combines
// them with the current clip. The logical mapping plays no part, unlike in EmfRegion.
void TPlayer::EmfSelectClipRegion(uint32_t /*Type*/, const uint8_t* P, uint32_t Size) {
    // Region-data length, combining mode, region data in the reference device's pixels.
    const uint32_t cb = U32(P + 8), mode = U32(P + 12);
    // Copying an empty region removes the clip, so the whole surface can be drawn on again. With
    // another mode, a length of 0 gives no block and stops the play below.
    if (mode == RGN_COPY && cb == 0) {
        FState.Clip.reset();
        ApplyClip();
        return;
    }
    // The mode is cast to TCombine below, so values outside the range must be turned away first,
    // and the enumerators have to keep the record's numbering from 1 to 5.
    if (mode < 1 || mode > 5) return Skip();
    const uint8_t* data = Block(P, Size, 16, cb);
    std::vector<TRect> rects;
    if (!data || !ReadRegionData(data, cb, rects)) return Abort("record shorter than its contents");
    // Scales the frame onto the destination area. With a frame 200 pixels wide from 0 and a
    // destination 100 wide from 0, x = 50 lands on 25.
    auto toOut = [&](double X, double Y) {
        return TPointF{FDest.Left + (X - FFrameX) * FDestW / FFrameW, FDest.Top + (Y - FFrameY) * FDestH / FFrameH};
    };
    for (TRect& r : rects) {
        const TPointF a = toOut(r.Left, r.Top), c = toOut(r.Right, r.Bottom);
        const int32_t x1 = RoundCoord(a.X), y1 = RoundCoord(a.Y), x2 = RoundCoord(c.X), y2 = RoundCoord(c.Y);
        // A frame of negative width or height mirrors the corners, so they are put back in order.
        r = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    }
    TRegion region;
    // When building the region costs too much, MakeRegion has already stopped the play and the
    // clip stays as it was.
    if (MakeRegion(rects, region)) CombineClip(region, TRegion::TCombine(mode));
}

// Fills, frames, inverts or paints a region given in logical units. The region data is checked
// even when nothing is drawn, so a damaged record inside a path still stops the play.
void TPlayer::EmfRegion(uint32_t Type, const uint8_t* P, uint32_t Size) {
    // Bounds, region-data length, then (fill, frame) a brush handle, then (frame) the frame's
    // width and height, then the region data in logical units.
    const uint32_t dataAt = Type == EMR_FRAMERGN ? 40 : Type == EMR_FILLRGN ? 32 : 28;
    const uint32_t cb = U32(P + 24);
    const uint8_t* data = Block(P, Size, dataAt, cb);
    std::vector<TRect> rects;
    if (!data || !ReadRegionData(data, cb, rects)) return Abort("record shorter than its contents");
    TRegion region;
    // Regions don't become part of a path, so inside one the record has no effect, though it still
    // counts as played.
    if (FInPath || !LogicalRegion(rects, region)) return;
    if (Type == EMR_INVERTRGN) return InvertRegion(region);
    // FillRegion and FrameRegion paint with the selected brush, so the record's brush is put in
    // its place for the one call and the selected one is restored afterwards. EMR_PAINTRGN uses
    // the selected brush as it is.
    const TBrushDef selected = FState.Brush;
    if (Type != EMR_PAINTRGN && !BrushOf(U32(P + 28), FState.Brush)) return Skip();
    if (Type == EMR_FRAMERGN)
        FrameRegion(region, LengthX(I32(P + 32)), LengthY(I32(P + 36)));
    else
        FillRegion(region);
    FState.Brush = selected;
}

void TPlayer::EmfSetMiterLimit(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) {
    // Written as a whole number by some and as a floating-point one by others: the bits
    // of a float of 1 or more are far beyond any sensible whole number.
    const uint32_t v = U32(P + 8);
    // The bits 0x41200000 lie above 0x3F800000 and are read as the float 10.0, while a plain 10 is
    // taken as the whole number 10.
    const double limit = v >= 0x3F800000u ? double(F32(P + 8)) : double(v);
    // Limits below 1 are raised to 1 and huge ones cut to a million; an infinity or NaN falls back
    // to the default of 10.
    FState.MiterLimit = std::isfinite(limit) ? std::clamp(limit, 1.0, 1e6) : 10.0;
}

// Starting a path throws away the one before it, whether or not it was used.
void TPlayer::EmfBeginPath(uint32_t /*Type*/, const uint8_t* /*P*/, uint32_t /*Size*/) {
    FPath.Clear();
    FInPath = true;
}

// The points stay in FPath for the fill, stroke, clip or widen record that follows; from here on
// drawing records go to the surface again.
void TPlayer::EmfEndPath(uint32_t /*Type*/, const uint8_t* /*P*/, uint32_t /*Size*/) { FInPath = false; }

void TPlayer::EmfAbortPath(uint32_t /*Type*/, const uint8_t* /*P*/, uint32_t /*Size*/) {
    FPath.Clear();
    FInPath = false;
}

void TPlayer::EmfCloseFigure(uint32_t /*Type*/, const uint8_t* /*P*/, uint32_t /*Size*/) { FPath.CloseFigure(); }

// The two flags are stroked and filled: EMR_FILLPATH gives false and true, EMR_STROKEPATH true and
// false, and EMR_STROKEANDFILLPATH true for both.
void TPlayer::EmfFillPath(uint32_t Type, const uint8_t* /*P*/, uint32_t /*Size*/) {
    // A path still open when it is used is used as it stands.
    FillPath(Type != EMR_FILLPATH, Type != EMR_STROKEPATH);
}

void TPlayer::EmfSelectClipPath(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) { SelectClipPath(U32(P + 8)); }

void TPlayer::EmfPoly(uint32_t Type, const uint8_t* P, uint32_t Size) {
    // Of the types routed here, the ones with 16-bit points are numbered from EMR_POLYBEZIER16
    // upwards and the 32-bit ones lie below it.
    const bool small = Type >= EMR_POLYBEZIER16;
    const uint32_t count = U32(P + 24), pointBytes = small ? 4 : 8;
    // The sum is formed in 64 bits, since a count from the file times 8 could wrap in 32 and pass
    // the test. It also bounds the memory the point list can take.
    if (!Need(Size, 28 + uint64_t(count) * pointBytes)) return;
    std::vector<TPointF> pts;
    const bool to =
        Type == EMR_POLYLINETO || Type == EMR_POLYLINETO16 || Type == EMR_POLYBEZIERTO || Type == EMR_POLYBEZIERTO16;
    // Records that go on from the current position get it as their first point, so the curve and
    // line code below treats both kinds alike.
    if (to) pts.push_back({FState.CurX, FState.CurY});
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* q = P + 28 + uint64_t(i) * pointBytes;
        pts.push_back(small ? TPointF{double(I16(q)), double(I16(q + 2))}
                            : TPointF{double(I32(q)), double(I32(q + 4))});
    }
    const bool bezier =
        Type == EMR_POLYBEZIER || Type == EMR_POLYBEZIER16 || Type == EMR_POLYBEZIERTO || Type == EMR_POLYBEZIERTO16;
    if (bezier && pts.size() >= 4) {
        // Cubic pieces sharing their end points, flattened.
        std::vector<TPointF> flat{pts[0]};
        // Each piece takes three new points and starts at the end of the one before. Seven points
        // make two pieces, at i = 1 and i = 4; an eighth point would be left out.
        for (size_t i = 1; i + 2 < pts.size(); i += 3) {
            const TPointF a = pts[i - 1], b = pts[i], c = pts[i + 1], d = pts[i + 2];
            // Sixteen lines for each piece. Counting from 1 avoids repeating the shared start
            // point, and at k = 16 the weight u is exactly 0, so the piece ends precisely on d.
            // Two pieces give 1 + 32 = 33 points.
            for (int k = 1; k <= 16; ++k) {
                const double t = k / 16.0, u = 1 - t;
                flat.push_back({u * u * u * a.X + 3 * u * u * t * b.X + 3 * u * t * t * c.X + t * t * t * d.X,
                                u * u * u * a.Y + 3 * u * u * t * b.Y + 3 * u * t * t * c.Y + t * t * t * d.Y});
            }
        }
        pts = std::move(flat);
    }
    const bool polygon = Type == EMR_POLYGON || Type == EMR_POLYGON16;
    // In a path these records must extend the open figure instead of adding a separate one. The
    // loop starts at 1 because the first point is the current position.
    if (FInPath && to) {
        // Lines on from the current position.
        for (size_t i = 1; i < pts.size() && !Stopped(); ++i) {
            PathLineTo(DevicePoint(pts[i].X, pts[i].Y));
            // Moved along with each point, so that the position matches what was added even if the
            // play stops partway.
            FState.CurX = pts[i].X, FState.CurY = pts[i].Y;
        }
        return;
    }
    Polyline(pts, polygon, polygon);
    // The other poly records leave the current position alone.
    if (to && !pts.empty()) FState.CurX = pts.back().X, FState.CurY = pts.back().Y;
}

void TPlayer::EmfPolyPoly(uint32_t Type, const uint8_t* P, uint32_t Size) {
    const bool small = Type == EMR_POLYPOLYGON16 || Type == EMR_POLYPOLYLINE16;
    const uint32_t polys = U32(P + 24), total = U32(P + 28), pointBytes = small ? 4 : 8;
    // The count table starts at offset 32 and the points follow it. This test must come before the
    // loop below, which reads a count for each figure.
    if (!Need(Size, 32 + uint64_t(polys) * 4 + uint64_t(total) * pointBytes)) return;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < polys; ++i) sum += U32(P + 32 + 4 * uint64_t(i));
    // The points are read by the single counts, while the size was checked against the total.
    // Counts of 3 and 4 with a total of 6 would read one point too many, so they are refused.
    if (sum > total) return Abort("record shorter than its contents");
    const uint8_t* q = P + 32 + uint64_t(polys) * 4;
    std::vector<std::vector<TPointF>> all;
    for (uint32_t i = 0; i < polys; ++i) {
        std::vector<TPointF> pts;
        // The point pointer runs on from one figure to the next, because the points are stored in
        // one row without gaps.
        for (uint32_t j = 0; j < U32(P + 32 + 4 * uint64_t(i)); ++j, q += pointBytes)
            pts.push_back(small ? TPointF{double(I16(q)), double(I16(q + 2))}
                                : TPointF{double(I32(q)), double(I32(q + 4))});
        all.push_back(std::move(pts));
    }
    // The polygons are handed over together as one shape; the polylines are drawn one by one, with
    // a check for a stop between them.
    if (Type == EMR_POLYPOLYGON || Type == EMR_POLYPOLYGON16) return PolyPolygon(all);
    for (const auto& pts : all) {
        if (Stopped()) return;
        Polyline(pts, false, false);
    }
}

void TPlayer::EmfExtTextOut(uint32_t Type, const uint8_t* P, uint32_t Size) {
    const uint32_t chars = U32(P + 44), off = U32(P + 48), options = U32(P + 52);
    const uint64_t bytes = uint64_t(chars) * (Type == EMR_EXTTEXTOUTW ? 2 : 1);
    // Block takes a 32-bit length. Without this test, 0x80000001 UTF-16 characters would be cut
    // down to a length of 2 and pass, while the conversion would still go by the full count.
    if (bytes > UINT32_MAX) return Abort("record shorter than its contents");
    const uint8_t* str = Block(P, Size, off, uint32_t(bytes));
    // Block also answers null for a length of 0, and an empty string is no error: it can still
    // have a rectangle to fill.
    if (chars && !str) return Abort("record shorter than its contents");
    const std::string text = !chars                    ? std::string()
                             : Type == EMR_EXTTEXTOUTW ? Utf16ToUtf8(str, chars)
                                                       : Latin1ToUtf8(str, chars);
    const TRect rect = DeviceRect(I32(P + 56), I32(P + 60), I32(P + 64), I32(P + 68));
    // The record's rectangle narrows the raster's clip box for this text alone, so the box is put
    // back afterwards. FState.Clip is not touched.
    const TRect before = FRaster.Clip();
    if (options & ETO_CLIPPED) FRaster.SetClip(rect);
    Text(I32(P + 36), I32(P + 40), text, (options & ETO_OPAQUE) ? &rect : nullptr);
    if (options & ETO_CLIPPED) FRaster.SetClip(before);
}

void TPlayer::EmfBitBlt(uint32_t Type, const uint8_t* P, uint32_t Size) {
    const double x = I32(P + 24), y = I32(P + 28), w = I32(P + 32), h = I32(P + 36);
    const uint32_t rop = U32(P + 40), cbBmi = U32(P + 88), cbBits = U32(P + 96);
    // Without a DIB there is no source, so the operation works on the brush and the surface.
    if (cbBmi == 0) return PatFill(x, y, w, h, rop);
    const uint8_t* bmi = Block(P, Size, U32(P + 84), cbBmi);
    const uint8_t* bits = Block(P, Size, U32(P + 92), cbBits);
    if (!bmi || !bits) return Abort("record shorter than its contents");
    // EMR_BITBLT doesn't scale and its record can end at byte 100, so the source takes the
    // destination's size. The size fields at 100 and 104 belong to EMR_STRETCHBLT, whose table
    // minimum covers them.
    const int32_t ws = Type == EMR_BITBLT ? int32_t(w) : I32(P + 100);
    const int32_t hs = Type == EMR_BITBLT ? int32_t(h) : I32(P + 104);
    Dib(x, y, w, h, I32(P + 44), I32(P + 48), ws, hs, bmi, cbBmi, bits, cbBits, rop);
}

void TPlayer::EmfStretchDIBits(uint32_t /*Type*/, const uint8_t* P, uint32_t Size) {
    const uint32_t cbBmi = U32(P + 52), cbBits = U32(P + 60);
    const uint8_t* bmi = Block(P, Size, U32(P + 48), cbBmi);
    const uint8_t* bits = Block(P, Size, U32(P + 56), cbBits);
    if (!bmi || !bits) return Abort("record shorter than its contents");
    // With another colour usage the table holds palette indices instead of colours, so the picture
    // is skipped.
    if (U32(P + 64) != DIB_RGB_COLORS) return Skip();
    // The record stores the source rectangle, from offset 32, ahead of the destination's size,
    // which comes last at 72 and 76, so the arguments are not in the order of the offsets.
    Dib(I32(P + 24), I32(P + 28), I32(P + 72), I32(P + 76), I32(P + 32), I32(P + 36), I32(P + 40), I32(P + 44), bmi,
        cbBmi, bits, cbBits, U32(P + 68));
}

void TPlayer::EmfCreateMonoBrush(uint32_t /*Type*/, const uint8_t* P, uint32_t Size) {
    // Handle, colour usage, the two-colour DIB's header and bits by offset and length.
    const uint32_t ih = U32(P + 8), cbBmi = U32(P + 20), cbBits = U32(P + 28);
    const uint8_t* bmi = Block(P, Size, U32(P + 16), cbBmi);
    const uint8_t* bits = Block(P, Size, U32(P + 24), cbBits);
    if (!bmi || !bits) return Abort("record shorter than its contents");
    // The brush gets its two colours from the text and background colours when it paints, so the
    // colour usage field is not needed here.
    if (ih < FObjectLimit) FObjects[ih] = MonoBrush(bmi, cbBmi, bits, cbBits);
}

void TPlayer::EmfSetBrushOrg(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) {
    // The origin is in device pixels already and doesn't go through the mapping.
    FState.BrushOrgX = RoundCoord(I32(P + 8)), FState.BrushOrgY = RoundCoord(I32(P + 12));
}

void TPlayer::EmfSetPixel(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) {
    SetPixelTo(I32(P + 8), I32(P + 12), U32(P + 16));
}

void TPlayer::EmfOffsetClipRegion(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) {
    OffsetClip(I32(P + 8), I32(P + 12));
}

void TPlayer::EmfScaleExtent(uint32_t Type, const uint8_t* P, uint32_t /*Size*/) {
    // x numerator and denominator, y numerator and denominator.
    const double xn = I32(P + 8), xd = I32(P + 12), yn = I32(P + 16), yd = I32(P + 20);
    // A zero denominator leaves the extents as they are.
    if (!xd || !yd) return;
    double& ex = Type == EMR_SCALEVIEWPORTEXTEX ? FState.VEx : FState.WEx;
    double& ey = Type == EMR_SCALEVIEWPORTEXTEX ? FState.VEy : FState.WEy;
    const double nx = ex * xn / xd, ny = ey * yn / yd;
    // Both extents change or neither does, so their proportion holds. An extent of 100 scaled by 3
    // over 2 becomes 150; a result of 0, or one grown to 1e12 by repeated records, is dropped.
    if (nx && ny && std::fabs(nx) < 1e12 && std::fabs(ny) < 1e12) ex = nx, ey = ny;
}

void TPlayer::EmfAngleArc(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) {
    // Centre and radius are whole numbers, the radius unsigned, while the start and sweep angles
    // are floats.
    AngleArc(I32(P + 8), I32(P + 12), U32(P + 16), F32(P + 20), F32(P + 24));
}

void TPlayer::EmfFloodFill(uint32_t /*Type*/, const uint8_t* P, uint32_t /*Size*/) {
    // Mode 1 fills the connected area that has the given colour; otherwise that colour is the
    // border the fill stops at.
    FloodFill(I32(P + 8), I32(P + 12), U32(P + 16), U32(P + 20) == 1);
}

void TPlayer::EmfFlattenPath(uint32_t /*Type*/, const uint8_t* /*P*/, uint32_t /*Size*/) {
    // The path's curves are lines already.
}

void TPlayer::EmfWidenPath(uint32_t /*Type*/, const uint8_t* /*P*/, uint32_t /*Size*/) { WidenPath(); }

void TPlayer::EmfPolyDraw(uint32_t Type, const uint8_t* P, uint32_t Size) {
    // Bounds, point count, the points, then a type byte for each.
    const bool small = Type == EMR_POLYDRAW16;
    const uint32_t count = U32(P + 24), pointBytes = small ? 4 : 8;
    // Each point takes one byte more for its type, so a 16-bit point costs 5 bytes. The test comes
    // before the reserve, which keeps the allocation in proportion to the record.
    if (!Need(Size, 28 + uint64_t(count) * (pointBytes + 1))) return;
    std::vector<TPointF> pts;
    pts.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* q = P + 28 + uint64_t(i) * pointBytes;
        pts.push_back(small ? TPointF{double(I16(q)), double(I16(q + 2))}
                            : TPointF{double(I32(q)), double(I32(q + 4))});
    }
    PolyDraw(pts, P + 28 + uint64_t(count) * pointBytes);
}

void TPlayer::EmfSmallTextOut(uint32_t /*Type*/, const uint8_t* P, uint32_t Size) {
    // Reference point, character count, options, graphics mode, scales, the clip
    // rectangle unless ETO_NO_RECT, then the characters (bytes with ETO_SMALL_CHARS).
    constexpr uint32_t ETO_NO_RECT = 0x100, ETO_SMALL_CHARS = 0x200;
    const uint32_t chars = U32(P + 16), options = U32(P + 20);
    const bool hasRect = !(options & ETO_NO_RECT);
    // The fixed fields end at 36, and the rectangle, when present, adds 16 bytes before the
    // characters.
    const uint64_t at = hasRect ? 52 : 36;
    const uint64_t bytes = uint64_t(chars) * ((options & ETO_SMALL_CHARS) ? 1 : 2);
    // The table guarantees 36 bytes only, so this test also covers the rectangle read below.
    if (!Need(Size, at + bytes)) return;
    const std::string text = (options & ETO_SMALL_CHARS) ? Latin1ToUtf8(P + at, chars) : Utf16ToUtf8(P + at, chars);
    TRect rect;
    if (hasRect) rect = DeviceRect(I32(P + 36), I32(P + 40), I32(P + 44), I32(P + 48));
    const TRect before = FRaster.Clip();
    const bool clipped = hasRect && (options & ETO_CLIPPED);
    if (clipped) FRaster.SetClip(rect);
    Text(I32(P + 8), I32(P + 12), text, hasRect && (options & ETO_OPAQUE) ? &rect : nullptr);
    if (clipped) FRaster.SetClip(before);
}

void TPlayer::EmfGradientFill(uint32_t /*Type*/, const uint8_t* P, uint32_t Size) { GradientFill(P, Size); }

void TPlayer::EmfSetDIBitsToDevice(uint32_t /*Type*/, const uint8_t* P, uint32_t Size) {
    // Bounds, destination, source position and size, the DIB by offset and length,
    // colour usage, the first scan line the bits hold and their count.
    const uint32_t cbBmi = U32(P + 52), cbBits = U32(P + 60);
    const uint8_t* bmi = Block(P, Size, U32(P + 48), cbBmi);
    const uint8_t* bits = Block(P, Size, U32(P + 56), cbBits);
    // The height is read from the header and rewritten at bytes 8 to 11, so a header shorter than
    // BITMAPINFOHEADER can't be used.
    if (!bmi || !bits || cbBmi < SizeOfBitmapInfoHeader) return Abort("record shorter than its contents");
    if (U32(P + 64) != DIB_RGB_COLORS) return Skip();
    // The bits hold scan lines start..start+count-1 (from the bottom of a bottom-up DIB).
    std::vector<uint8_t> header(bmi, bmi + cbBmi);
    const int32_t height = I32(bmi + 8), start = I32(P + 68), scans = I32(P + 72);
    if (scans <= 0 || start < 0) return;
    // The header describes the whole picture but the bits hold just some of its rows, so a copy
    // gets the number of rows held, low byte first. A picture 100 rows high with 10 rows held
    // becomes one 10 high, and a negative height keeps its sign.
    for (int k = 0; k < 4; ++k) header[8 + size_t(k)] = uint8_t(uint32_t(height < 0 ? -scans : scans) >> (8 * k));
    // In a bottom-up picture the source row counts from the whole picture's bottom and has to
    // count from the first row held: row 25 with a start of 20 becomes row 5.
    const int64_t ySrc = int64_t(I32(P + 36)) - (height > 0 ? start : 0);
    // A source row that far from the scan lines held takes none of them.
    if (ySrc < INT32_MIN) return;
    const int32_t cx = I32(P + 40), cy = I32(P + 44);
    // Source and destination have the same size, as this record doesn't stretch.
    Dib(I32(P + 24), I32(P + 28), cx, cy, I32(P + 32), int32_t(ySrc), cx, cy, header.data(), header.size(), bits,
        cbBits, SRCCOPY_ROP3);
}

void TPlayer::EmfBlendBlt(uint32_t Type, const uint8_t* P, uint32_t Size) {
    // Bounds, destination rectangle, the operation (the blend function, the transparent
    // colour), source position, its transform, background colour, colour usage and DIB,
    // then (alpha blend, transparent blit) the source size or (mask blit) the mask's
    // position and two-colour DIB.
    const bool mask = Type == EMR_MASKBLT;
    const double x = I32(P + 24), y = I32(P + 28), w = I32(P + 32), h = I32(P + 36);
    const uint32_t op = U32(P + 40), cbBmi = U32(P + 88), cbBits = U32(P + 96);
    // A mask blit without a source still has its brush operation, taken without the background
    // code in the top byte. The other two kinds have nothing to draw.
    if (cbBmi == 0) return mask ? PatFill(x, y, w, h, op & 0x00FFFFFF) : void();
    const uint8_t* bmi = Block(P, Size, U32(P + 84), cbBmi);
    const uint8_t* bits = Block(P, Size, U32(P + 92), cbBits);
    if (!bmi || !bits) return Abort("record shorter than its contents");
    if (U32(P + 80) != DIB_RGB_COLORS) return Skip();
    const int32_t xs = I32(P + 44), ys = I32(P + 48);
    // A mask blit has no source size of its own, since its mask fields begin at offset 100, so it
    // takes the destination's size.
    const int32_t ws = mask ? int32_t(w) : I32(P + 100), hs = mask ? int32_t(h) : I32(P + 104);
    TPointF a, b, c;
    BlitCorners(x, y, w, h, a, b, c);
    if (Type == EMR_ALPHABLEND) {
        // Over: the source weighted by the constant alpha and, with AC_SRC_ALPHA, by its
        // own (premultiplied) alpha.
        const uint32_t constant = (op >> 16) & 0xFF;
        // The lowest bit of the blend function's top byte says that the source carries its own
        // alpha.
        const bool own = (op >> 24) & 1;
        return MapBlit(a, b, c, xs, ys, ws, hs, bmi, cbBmi, bits, cbBits,
                       [=](int32_t, int32_t, int64_t, int64_t, uint32_t Src, uint8_t Alpha, uint32_t& Dst) {
                           // The effective alpha. With a constant of 128 and no alpha of its own,
                           // a source of 200 over 100 gives (200 * 128 + 100 * 127) / 255 = 150.
                           const uint32_t sa = own ? Alpha * constant / 255 : constant;
                           uint32_t out = 0;
                           for (int k = 0; k < 24; k += 8) {
                               const uint32_t sc = (Src >> k) & 0xFF, dc = (Dst >> k) & 0xFF;
                               // A premultiplied colour already contains its own alpha, so it is
                               // weighted by the constant alone; using sa would count that alpha
                               // twice.
                               const uint32_t v =
                                   own ? (sc * constant + dc * (255 - sa)) / 255 : (sc * sa + dc * (255 - sa)) / 255;
                               // A premultiplied colour larger than its alpha can pass 255: 255
                               // with alpha 0 over 255 gives 510, which would spill into the next
                               // channel without the limit.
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
                           // Answering false leaves the surface pixel as it is.
                           if (Src == key) return false;
                           Dst = Src;
                           return true;
                       });
    }
    // The mask's 1 pixels take the foreground operation (bits 16..23 of the code), its
    // 0 pixels the background one (bits 24..31); without a mask the foreground one.
    TBlitMask blitMask;
    if (!blitMask.Read(P, Size, 100)) return Skip();
    // Both codes are brought to bits 16 to 23, where MixRop3 is given them. A code of 0xAACC0000
    // splits into 0x00CC0000 for the foreground and 0x00AA0000 for the background.
    const uint32_t fore = op & 0x00FF0000, back = (op >> 8) & 0x00FF0000;
    TPixelPaint pattern;
    const bool hasPattern = BrushPaint(pattern);
    // The function refers to the mask and the brush paint held here, so it may be used only while
    // this call lasts.
    return MapBlit(a, b, c, xs, ys, ws, hs, bmi, cbBmi, bits, cbBits,
                   [&, fore, back](int32_t X, int32_t Y, int64_t U, int64_t V, uint32_t Src, uint8_t, uint32_t& Dst) {
                       uint32_t rop = fore;
                       if (blitMask.Present) rop = blitMask.On(U, V) ? fore : back;
                       uint32_t p = 0;  // a hollow brush's pattern is black here
                       // The pattern goes by the surface position and the mask by the source
                       // position, so a stretched blit scales the mask with the picture but not
                       // the brush.
                       if (hasPattern) pattern(X, Y, p);
                       Dst = MixRop3(rop, p, Src, Dst);
                       return true;
                   });
}

void TPlayer::EmfPlgBlt(uint32_t /*Type*/, const uint8_t* P, uint32_t Size) {
    // Bounds, the three device corners of the parallelogram (logical units), the
    // source rectangle, its transform and background colour, colour usage and DIB, the
    // mask's position and two-colour DIB (its 0 pixels leave the surface).
    const uint32_t cbBmi = U32(P + 100), cbBits = U32(P + 108);
    const uint8_t* bmi = Block(P, Size, U32(P + 96), cbBmi);
    const uint8_t* bits = Block(P, Size, U32(P + 104), cbBits);
    if (!bmi || !bits) return Abort("record shorter than its contents");
    if (U32(P + 92) != DIB_RGB_COLORS) return Skip();
    TBlitMask blitMask;
    // The mask fields begin at 112 in this record, against 100 in a mask blit. Without a mask the
    // whole parallelogram is drawn.
    if (!blitMask.Read(P, Size, 112)) return Skip();
    // The three points are the top left, top right and bottom left corners; the fourth follows
    // from them. Each goes through the mapping, so a rotated transform turns the picture as well.
    const TPointF a = DevicePoint(I32(P + 24), I32(P + 28)), b = DevicePoint(I32(P + 32), I32(P + 36)),
                  c = DevicePoint(I32(P + 40), I32(P + 44));
    return MapBlit(a, b, c, I32(P + 48), I32(P + 52), I32(P + 56), I32(P + 60), bmi, cbBmi, bits, cbBits,
                   [&](int32_t, int32_t, int64_t U, int64_t V, uint32_t Src, uint8_t, uint32_t& Dst) {
                       if (blitMask.Present && !blitMask.On(U, V)) return false;
                       Dst = Src;
                       return true;
                   });
}

}  // namespace plat::metafile
