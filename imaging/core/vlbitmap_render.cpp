// Rendering a rectangle of a library bitmap, zoomed, into a 24-bit library or platform bitmap:
// clipping of both rectangles, resampling through temporary bitmaps, the row, column and line
// tables, and the dispatch to the render member of the source's pixel format.
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "imaging/core/vlaccessscope.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlresample.h"

namespace velbrin {

namespace {

constexpr int32_t kUnitRatio = 16384;  // RatioX and RatioY of 1:1

// trunc(v) limited to the 64-bit range (NaN gives 0).
int64_t TruncI64(double v) {
    if (!(v == v)) return 0;
    if (v >= 9.0e18) return INT64_C(9000000000000000000);
    if (v <= -9.0e18) return -INT64_C(9000000000000000000);
    return static_cast<int64_t>(v);
}

int32_t TruncI32(double v) { return static_cast<int32_t>(std::clamp<int64_t>(TruncI64(v), INT32_MIN, INT32_MAX)); }

// One axis of the destination clipping: a destination run starting before 0 or ending past
// Limit loses that part, and the source run the share of it at Ratio source pixels per
// destination pixel.
void ClipAxis(int64_t& Dest, int64_t& DestSize, int64_t& Src, int64_t& SrcSize, double Ratio, int64_t Limit) {
    if (Dest < 0) {
        const int64_t k = TruncI64(double(-Dest) * Ratio);
        DestSize += Dest;
        SrcSize -= k;
        Src += k;
        Dest = 0;
    }
    if (Dest + DestSize > Limit) {
        SrcSize -= TruncI64(double(Dest + DestSize - Limit) * Ratio);
        DestSize = Limit - Dest;
    }
}

// A source run reaching past the source's end (Limit) is cut there, and the destination run to
// the pixels that still read inside it: x < SrcSize / Ratio, Ratio = SrcSize0 / DestSize0.
void CutSourceAxis(int64_t Src, int64_t& SrcSize, int64_t& DestSize, int64_t Limit, int64_t SrcSize0,
                   int64_t DestSize0) {
    if (Src + SrcSize <= Limit) return;
    SrcSize = Limit - Src;
    DestSize = std::min(DestSize, (SrcSize * DestSize0 + SrcSize0 - 1) / SrcSize0);
}

// Source column (row) of each destination column (row) Origin + i, i = 0..Count - 1.
std::vector<int32_t> BuildTable(int32_t Count, double Ratio, int32_t SrcOrigin) {
    std::vector<int32_t> t(static_cast<size_t>(Count));
    for (int32_t i = 0; i < Count; ++i) t[size_t(i)] = TruncI32(double(i) * Ratio + SrcOrigin);
    return t;
}

// Fits the drawn run First..Last to a table whose entry 0 belongs to Origin: Last is cut to the
// table's end and, while its entry lies past the source (Limit), moved back. False when an entry
// of the run still lies outside the source (the table cannot be used).
bool FitTable(const std::vector<int32_t>& Table, int32_t Origin, int32_t First, int32_t& Last, int32_t Limit) {
    Last = static_cast<int32_t>(std::min<int64_t>(Last, int64_t(Origin) + int64_t(Table.size()) - 1));
    while (Last >= First && Table[size_t(Last - Origin)] >= Limit) --Last;
    for (int32_t i = First; i <= Last; ++i) {
        const int32_t v = Table[size_t(i - Origin)];
        if (v < 0 || v >= Limit) return false;
    }
    return true;
}

// Whether a caller's row table holds the current address of every row of Dest.
bool RowsMatch(const RenderRowTable& Rows, TVLBitmap& Dest) {
    const int32_t h = Dest.GetHeight();
    if (Rows.size() != static_cast<size_t>(h)) return false;
    for (int32_t y = 0; y < h; ++y)
        if (Rows[size_t(y)] != Dest.GetScanLine(y)) return false;
    return true;
}

RenderRowTable BuildRows(TVLBitmap& Dest) {
    const int32_t h = Dest.GetHeight();
    RenderRowTable rows(static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y) rows[size_t(y)] = Dest.GetScanLine(y);
    return rows;
}

// The row table needs rows at fixed addresses: a destination held in a temporary file (whose rows
// are mapped one at a time) moves to memory and stays there. False when it cannot.
bool KeepRowsInPlace(TVLBitmap& Dest) {
    if (Dest.Location() == vlFile) {
        Dest.MinFileSize = INT32_MAX;
        Dest.SetLocation(vlMemory);
    }
    return Dest.Location() != vlFile;
}

}  // namespace

void TVLBitmap::RenderToTVLBitmap(TVLBitmap& Dest, RenderRowTable& Rows, RenderColumnTable& ColumnTable,
                                  RenderLineTable& LineTable, const plat::TRect* UpdateRect, int32_t DestX,
                                  int32_t DestY, int32_t DestWidth, int32_t DestHeight, int32_t SrcX, int32_t SrcY,
                                  int32_t SrcWidth, int32_t SrcHeight, bool EnableAlpha, bool SolidBackground,
                                  int32_t Transparency, TResampleFilter Filter, bool FreeTables,
                                  TVLRenderOperation RenderOperation) {
    if (DestWidth <= 0 || DestHeight <= 0 || SrcWidth <= 0 || SrcHeight <= 0) return;
    const int32_t sw = GetWidth(), sh = GetHeight();
    const TVLPixelFormat format = GetPixelFormat();
    if (sw <= 0 || sh <= 0 || format == vlnull) return;
    const int32_t dw = Dest.GetWidth(), dh = Dest.GetHeight();
    if (dw <= 0 || dh <= 0 || Dest.GetPixelFormat() != vl24RGB) return;
    if (DestY > dh - 1 || DestX > dw - 1) return;
    if (!KeepRowsInPlace(Dest)) return;
    Transparency = std::clamp(Transparency, 0, 255);

    // Rows of a file-held source (and alpha channel) are only read: nothing is written back.
    TVLAccessScope readSource(*this, {vldRead});
    TVLBitmap* alpha = GetHasAlphaChannel() ? GetAlphaChannel() : nullptr;
    std::optional<TVLAccessScope> readAlpha;
    if (alpha) readAlpha.emplace(*alpha, TVLDataAccess{vldRead});

    const double rx = double(SrcWidth) / DestWidth, ry = double(SrcHeight) / DestHeight;

    int64_t dx = DestX, dy = DestY, dW = DestWidth, dH = DestHeight;
    int64_t sx = SrcX, sy = SrcY, sW = SrcWidth, sH = SrcHeight;
    ClipAxis(dx, dW, sx, sW, rx, dw);
    ClipAxis(dy, dH, sy, sH, ry, dh);
    dx = std::clamp<int64_t>(dx, 0, dw - 1);
    dy = std::clamp<int64_t>(dy, 0, dh - 1);
    dW = std::clamp<int64_t>(dW, 0, dw);
    dH = std::clamp<int64_t>(dH, 0, dh);
    sx = std::clamp<int64_t>(sx, 0, sw - 1);
    sy = std::clamp<int64_t>(sy, 0, sh - 1);
    sW = std::clamp<int64_t>(sW, 0, sw);
    sH = std::clamp<int64_t>(sH, 0, sh);
    CutSourceAxis(sx, sW, dW, sw, SrcWidth, DestWidth);
    CutSourceAxis(sy, sH, dH, sh, SrcHeight, DestHeight);
    if (dW <= 0 || dH <= 0 || sW <= 0 || sH <= 0) return;
    const auto DX = static_cast<int32_t>(dx), DY = static_cast<int32_t>(dy);
    const auto DW = static_cast<int32_t>(dW), DH = static_cast<int32_t>(dH);
    const auto SX = static_cast<int32_t>(sx), SY = static_cast<int32_t>(sy);
    const auto SW = static_cast<int32_t>(sW), SH = static_cast<int32_t>(sH);
    const bool alphaTakesPart = EnableAlpha && alpha && alpha->GetWidth() == sw && alpha->GetHeight() == sh;

    // Resampling: the rectangle is scaled into a temporary bitmap that is then drawn 1:1.
    if (Filter != rfNone && (DW != SW || DH != SH) && (format == vl1g || format == vl24RGB)) {
        const bool projection = Filter == rfProjectBW || Filter == rfProjectWB;
        TVLBitmap scaled;
        if (format == vl1g && SW >= DW && !alphaTakesPart && !projection) {
            scaled.Allocate(DW, DH, vl24RGB);
            _SubResample1bitFilteredEx(*this, SX, SY, SX + SW - 1, SY + SH - 1, scaled);
        } else {
            TVLBitmap part;
            part.Allocate(SW, SH, format);
            CopyRectTo(part, SX, SY, 0, 0, SW, SH);
            if (alphaTakesPart) {
                TVLBitmap& partAlpha = *part.GetAlphaChannel();
                alpha->CopyRectTo(partAlpha, SX, SY, 0, 0, SW, SH);
                partAlpha.Full = alpha->Full;
            }
            if (format == vl1g) {
                scaled.Allocate(DW, DH, projection ? vl1g : vl24RGB);
                _Resample1bitEx(part, scaled, Filter);
            } else {
                scaled.Allocate(DW, DH, vl24RGB);
                _ResampleEx(part, scaled, Filter);
            }
            if (alphaTakesPart) {
                TVLBitmap& scaledAlpha = *scaled.GetAlphaChannel();
                _ResampleAlphaEx(*part.GetAlphaChannel(), scaledAlpha, Filter);
                scaledAlpha.Full = part.GetAlphaChannel()->Full;
            }
        }
        scaled.ChannelOffset = ChannelOffset;
        scaled.EnableChannelOffset = EnableChannelOffset;
        scaled.Contrast = Contrast;
        RenderColumnTable columns;
        RenderLineTable lines;
        scaled.RenderToTVLBitmap(Dest, Rows, columns, lines, UpdateRect, DX, DY, DW, DH, 0, 0, DW, DH, EnableAlpha,
                                 SolidBackground, Transparency, rfNone, true, RenderOperation);
        return;
    }

    // Direct path: the nearest source pixel through the tables.
    RenderRowTable builtRows;
    const bool rowsBuilt = Rows.empty() || !RowsMatch(Rows, Dest);
    if (rowsBuilt) builtRows = BuildRows(Dest);
    uint8_t* const* rows = rowsBuilt ? builtRows.data() : Rows.data();
    std::vector<uint8_t> constAlpha;
    if (Transparency < 255) constAlpha.assign(static_cast<size_t>(sw), static_cast<uint8_t>(Transparency));

    const int32_t ratioY16 = TruncI32(double(SH) / DH * kUnitRatio);
    const int32_t ratioX16 = TruncI32(double(SW) / DW * kUnitRatio);

    int32_t X1 = DX, X2 = std::min(DX + DW - 1, dw - 1), Y1 = DY, Y2 = std::min(DY + DH - 1, dh - 1);
    if (UpdateRect) {
        X1 = std::max(UpdateRect->Left, X1);
        X2 = std::min(UpdateRect->Right, X2);
        Y1 = std::max(UpdateRect->Top, Y1);
        Y2 = std::min(UpdateRect->Bottom, Y2);
    }
    // Limited to the destination without being pulled into it: an update rectangle that misses
    // the drawn area leaves X1 > X2 (or Y1 > Y2) and nothing is drawn.
    X1 = std::max(X1, 0);
    X2 = std::min(X2, dw - 1);
    Y1 = std::max(Y1, 0);
    Y2 = std::min(Y2, dh - 1);

    const bool useAlphaChannel = alphaTakesPart && !alpha->Full;
    const bool fast = ratioX16 == kUnitRatio && ratioY16 == kUnitRatio && format == vl24RGB && Transparency == 255 &&
                      !useAlphaChannel && !EnableChannelOffset && Contrast == 0 && RenderOperation == vllNormal;

    // Tables are indexed from the clipped destination origin (entry 0 belongs to DX and DY), so
    // that a table handed back serves any later call with the same geometry.
    RenderColumnTable builtColumns;
    RenderLineTable builtLines;
    const bool columnsBuilt = !fast && ColumnTable.empty();
    const bool linesBuilt = !fast && LineTable.empty();
    if (columnsBuilt) builtColumns = BuildTable(DW, rx, SX);
    if (linesBuilt) builtLines = BuildTable(DH, ry, SY);
    const RenderColumnTable& columns = columnsBuilt ? builtColumns : ColumnTable;
    const RenderLineTable& lines = linesBuilt ? builtLines : LineTable;
    const bool tablesFit = fast || (FitTable(columns, DX, X1, X2, sw) && FitTable(lines, DY, Y1, Y2, sh));

    if (tablesFit && X1 <= X2 && Y1 <= Y2) {
        const int32_t* col = fast ? nullptr : columns.data() + (X1 - DX);
        const int32_t* line = fast ? nullptr : lines.data() + (Y1 - DY);
        const uint8_t* constRow = constAlpha.empty() ? nullptr : constAlpha.data();
        const bool alphaMember = Transparency < 255 || useAlphaChannel;
        try {
            // The members of the formats without a render operation, by member pointer.
            using PlainMember =
                void (TVLBitmap::*)(uint8_t* const*, TVLBitmap&, const int32_t*, const int32_t*, int32_t, int32_t,
                                    int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, bool);
            using AlphaMember = void (TVLBitmap::*)(uint8_t* const*, TVLBitmap&, int32_t, bool, const uint8_t*,
                                                    const int32_t*, const int32_t*, int32_t, int32_t, int32_t, int32_t,
                                                    int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, bool);
            const auto draw = [&](PlainMember Plain, AlphaMember WithAlpha) {
                if (alphaMember)
                    (this->*WithAlpha)(rows, Dest, Transparency, useAlphaChannel, constRow, col, line, SX, SY, DX, DY,
                                       X1, Y1, X2, Y2, ratioX16, ratioY16, SolidBackground);
                else
                    (this->*Plain)(rows, Dest, col, line, SX, SY, DX, DY, X1, Y1, X2, Y2, ratioX16, ratioY16,
                                   SolidBackground);
            };
            switch (format) {
                case vl24RGB:
                    if (alphaMember)
                        Render_vl24RGB_alpha(rows, Dest, Transparency, useAlphaChannel, constRow, col, line, SX, SY, DX,
                                             DY, X1, Y1, X2, Y2, ratioX16, ratioY16, SolidBackground, RenderOperation);
                    else
                        Render_vl24RGB(rows, Dest, col, line, SX, SY, DX, DY, X1, Y1, X2, Y2, ratioX16, ratioY16,
                                       SolidBackground, RenderOperation);
                    break;
                case vl48RGB:
                    if (alphaMember)
                        Render_vl48RGB_alpha(rows, Dest, Transparency, useAlphaChannel, constRow, col, line, SX, SY, DX,
                                             DY, X1, Y1, X2, Y2, ratioX16, ratioY16, SolidBackground, RenderOperation);
                    else
                        Render_vl48RGB(rows, Dest, col, line, SX, SY, DX, DY, X1, Y1, X2, Y2, ratioX16, ratioY16,
                                       SolidBackground, RenderOperation);
                    break;
                case vl1g: draw(&TVLBitmap::Render_vl1g, &TVLBitmap::Render_vl1g_alpha); break;
                case vl8g: draw(&TVLBitmap::Render_vl8g, &TVLBitmap::Render_vl8g_alpha); break;
                case vl8p: draw(&TVLBitmap::Render_vl8p, &TVLBitmap::Render_vl8p_alpha); break;
                case vl16g: draw(&TVLBitmap::Render_vl16g, &TVLBitmap::Render_vl16g_alpha); break;
                case vl32f: draw(&TVLBitmap::Render_vl32f, &TVLBitmap::Render_vl32f_alpha); break;
                case vlCMYK: draw(&TVLBitmap::Render_vlCMYK, &TVLBitmap::Render_vlCMYK_alpha); break;
                case vlCIELab: draw(&TVLBitmap::Render_vlCIELab, &TVLBitmap::Render_vlCIELab_alpha); break;
                case vlnull: break;
            }
        } catch (...) {
            // A failure while drawing (a row that cannot be read, memory) leaves the destination
            // partly drawn; painting goes on.
        }
    }

    if (!FreeTables) {
        if (rowsBuilt) Rows = std::move(builtRows);
        if (columnsBuilt) ColumnTable = std::move(builtColumns);
        if (linesBuilt) LineTable = std::move(builtLines);
    }
}

void TVLBitmap::RenderToTBitmap(plat::TBitmap* Dest, RenderRowTable& Rows, RenderColumnTable& ColumnTable,
                                RenderLineTable& LineTable, const plat::TRect* UpdateRect, int32_t DestX, int32_t DestY,
                                int32_t DestWidth, int32_t DestHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                                int32_t SrcHeight, bool EnableAlpha, bool SolidBackground, int32_t Transparency,
                                TResampleFilter Filter, bool FreeTables, TVLRenderOperation RenderOperation) {
    if (!Dest || (Dest->PixelFormat() != plat::pf24bit && Dest->PixelFormat() != plat::pfDevice)) return;
    TVLBitmap wrapper;  // never owns or frees Dest
    wrapper.EncapsulateTBitmap(Dest, false);
    RenderToTVLBitmap(wrapper, Rows, ColumnTable, LineTable, UpdateRect, DestX, DestY, DestWidth, DestHeight, SrcX,
                      SrcY, SrcWidth, SrcHeight, EnableAlpha, SolidBackground, Transparency, Filter, FreeTables,
                      RenderOperation);
}

void TVLBitmap::RenderToTVLBitmapEx(TVLBitmap& Dest, int32_t DestX, int32_t DestY, int32_t DestWidth,
                                    int32_t DestHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight,
                                    int32_t Transparency, TResampleFilter Filter, TVLRenderOperation RenderOperation) {
    RenderRowTable rows;
    RenderColumnTable columns;
    RenderLineTable lines;
    RenderToTVLBitmap(Dest, rows, columns, lines, nullptr, DestX, DestY, DestWidth, DestHeight, SrcX, SrcY, SrcWidth,
                      SrcHeight, true, false, Transparency, Filter, true, RenderOperation);
}

void TVLBitmap::RenderToTBitmapEx(plat::TBitmap* Dest, int32_t DestX, int32_t DestY, int32_t DestWidth,
                                  int32_t DestHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight,
                                  int32_t Transparency, TResampleFilter Filter, TVLRenderOperation RenderOperation) {
    RenderRowTable rows;
    RenderColumnTable columns;
    RenderLineTable lines;
    RenderToTBitmap(Dest, rows, columns, lines, nullptr, DestX, DestY, DestWidth, DestHeight, SrcX, SrcY, SrcWidth,
                    SrcHeight, true, false, Transparency, Filter, true, RenderOperation);
}

}  // namespace velbrin
