// The selection mask: one value per pixel of an image telling whether (1 bit per pixel) or how
// strongly (8 bits, 0 to 255) the pixel is selected, with the bounding box of the selected pixels
// kept as a hint so that work can stay inside it. Rows are bottom-up and 32-bit aligned, 1-bit
// rows most significant bit first, so the bits can be drawn as a DIB. Row 0 is the top row in
// every call. One thread at a time: even the drawing calls change the object (their cache).
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/colors.h"
#include "platform/gdi/dib.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/types.h"

namespace velbrin {

// A point with this x separates the polygons passed to TVLMask::DrawPolygon.
constexpr int32_t VLPolygonBreak = 0xFFFFF;

class TVLMask : public plat::TObject {
public:
    TVLMask();
    ~TVLMask() override;

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    // 1 or 8; 0 before allocation.
    int32_t BitsPerPixel() const { return FBitsPerPixel; }
    // VLBitmapRowLen(Width, BitsPerPixel, 32).
    int32_t RowLen() const { return FRowLen; }
    // RowLen * Height bytes, bottom-up (nullptr before allocation).
    uint8_t* Bits() { return FBits.empty() ? nullptr : FBits.data(); }
    // The header (1 bit, entry 0 black, entry 1 white) with which the bits are drawn.
    const plat::TBitmapInfo& BitmapInfo() const { return FBitmapInfo; }

    // Zero-filled bits of Width x Height at 1 or 8 bits per pixel; the box empty, Full false.
    // EVLBitmapError for a negative size or another depth, EOutOfMemory when too large.
    void AllocateBits(int32_t Width, int32_t Height, int32_t BitsPerPixel);
    // Frees the bits and the drawing cache; sizes and depth 0, box empty, Full false.
    void FreeBits();
    // Same geometry, bits, box and Full as Source; nothing for nullptr.
    void Assign(const TVLMask* Source);
    // New zero-filled bits of the new size keeping the top-left pixels the two sizes share
    // (row y stays row y); a non-empty box is clamped to the new size; Full unchanged. Nothing on
    // an unallocated mask.
    void Resize(int32_t NewWidth, int32_t NewHeight);

    // Row Row (0 the top row); EVLBitmapError outside the mask.
    uint8_t* GetScanLine(int32_t Row);
    // 1-bit: 0 or 1; 8-bit: 0 to 255; 0 outside the mask.
    int32_t GetPixel(int32_t x, int32_t y) const;
    bool IsPointInside(int32_t x, int32_t y) const { return GetPixel(x, y) != 0; }
    // Ignored outside the mask. 1-bit: non-zero sets, 0 clears; 8-bit: the low byte. A non-zero
    // Value widens the box to (x, y); 0 never shrinks it. Full survives only a write of the full
    // value (a set bit, 255).
    void SetPixel(int32_t x, int32_t y, int32_t Value);
    // Every byte of the bits becomes the low byte of Value; the box is not changed. 8-bit: Full
    // is (byte = 255); 1-bit: Full as SyncFull computes it.
    void Fill(int32_t Value);
    // Clears every pixel and empties the box.
    void Empty();
    bool IsEmpty() const { return X1 == INT32_MAX; }
    // The box becomes the bounding box of the non-zero pixels (empty when there are none).
    void SyncRect();
    // Full := every pixel is set (1-bit) or 255 (8-bit); true for an unallocated mask.
    void SyncFull();

    // Fills pixels x1..x2 of row y, clipped to the mask: 8-bit with the low byte of Value, 1-bit
    // sets them for Value 1 and clears them for any other value. The box is not changed; Full as
    // for SetPixel. Answers the number of pixels written.
    int32_t DrawHorizontalLine(int32_t Value, int32_t x1, int32_t y, int32_t x2);
    // Fills Count points' worth of polygons (a point with x = VLPolygonBreak separates them) by the
    // even-odd rule: a row is filled from the left edge up to but excluding the right edge, an edge
    // covers its rows from the upper end up to but excluding the lower end. A non-zero Value widens
    // the box to the vertices (right column and bottom row excluded), clamped to the mask; a
    // polygon that writes no pixel leaves the box as it was. Then SyncFull.
    void DrawPolygon(int32_t Value, const plat::TPoint* Points, int32_t Count);

    // Inverts every pixel: selected ones become 0, unselected ones take Value (1-bit: set when
    // Value is not 0); the box becomes that of the newly selected pixels and Full false. Nothing
    // for an empty mask.
    void Negative(int32_t Value);
    // Inside the box, clears every pixel outside the inclusive rectangle (x1, y1)-(x2, y2); then
    // SyncRect and SyncFull.
    void Intersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Lays a vl8g or vl8p bitmap over the mask with its top-left corner at (x, y): a 1-bit mask
    // loses the pixels where it is 0, an 8-bit mask keeps the smaller value. SyncRect when Sync;
    // always SyncFull. Other formats (and nullptr) change nothing.
    void CombineWithAlpha(TVLBitmap* Alpha, int32_t x, int32_t y, bool Sync);
    // Moves the selected area by (dx, dy). With Clip the pixels that leave the mask are lost; without
    // it dx and dy are first reduced so that the whole box stays inside, and handed back. An empty
    // box is recomputed first; nothing when it stays empty.
    void TranslateBitmap(int32_t& dx, int32_t& dy, bool Clip);

    // Copies the pixels of Source that the mask selects into Dest, both of the same format, over
    // the box: pixel (x, y) of the box reads Source at (x - X1, y - Y1) when SourceInBox, else at
    // (x, y), and writes Dest at (x - X1, y - Y1) when DestInBox, else at (x, y); pixels outside
    // either bitmap are skipped. A 1-bit mask copies every format. An 8-bit mask of value m blends
    // vl24RGB, vl8g and vl8p bytes as d + floor((s - d) * m / 256), m = 255 copying s exactly, and
    // copies vl1g bits where m is not 0; other formats nothing. With CopyAlpha, CopyVLBitmapAlpha.
    void CopyVLBitmap(TVLBitmap* Dest, TVLBitmap* Source, bool CopyAlpha, bool SourceInBox, bool DestInBox);
    // Over the same box and offsets, Dest's alpha channel (created when missing) takes Source's
    // alpha (255 without one) where a 1-bit mask is set, min(alpha, m) where an 8-bit mask is m > 0,
    // and 0 elsewhere; its Full becomes false.
    void CopyVLBitmapAlpha(TVLBitmap* Dest, TVLBitmap* Source, bool SourceInBox, bool DestInBox);
    // CopyVLBitmap for two platform bitmaps, both 24-bit (copied or blended) or both 1-bit (the bit
    // copied where the mask is not 0).
    void CopyBitmap(plat::TBitmap* Dest, const plat::TBitmap* Source, bool SourceInBox, bool DestInBox);

    // A non-empty 1-bit mask only: stretches the source rectangle of the mask (top-down
    // coordinates) onto the destination rectangle of Canvas with SRCINVERT, so that the selected
    // area shows inverted.
    void InvertCanvas(plat::TCanvas* Canvas, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight,
                      int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight);
    // Draws the border of the selection, the source rectangle scaled to ZoomWidth x ZoomHeight at
    // (DstX, DstY): a selected pixel with an unselected one among its eight neighbours is set on the
    // canvas. Past the edges of the source rectangle the mask itself tells whether the selection
    // goes on. Colours alternate in runs of four along the diagonals: Color2 where
    // (DstX + x + DstY + y + Phase) mod 8 < 4, Color1 elsewhere.
    void DrawOutline(plat::TCanvas* Canvas, int32_t DstX, int32_t DstY, int32_t ZoomWidth, int32_t ZoomHeight,
                     int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight, int32_t Phase,
                     plat::TColor Color1, plat::TColor Color2);
    // On a 24-bit platform bitmap, paints grey (97, 97, 97) every unselected pixel of the scaled
    // source rectangle whose column plus row is even: a half-tone veil over the unselected area.
    void DrawOuter(plat::TBitmap* Bitmap, int32_t DstX, int32_t DstY, int32_t ZoomWidth, int32_t ZoomHeight,
                   int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight);

    // Bounding box of the selected pixels, inclusive; empty is X1 = Y1 = INT32_MAX, X2 = Y2 = 0.
    // A hint kept by the operations above: callers that write the bits directly set it themselves.
    int32_t X1 = INT32_MAX, Y1 = INT32_MAX, X2 = 0, Y2 = 0;
    // Every pixel is known to be fully selected.
    bool Full = false;

private:
    // The box clamped to the mask; false when nothing of it lies inside.
    bool ClampedBox(int32_t& bx1, int32_t& by1, int32_t& bx2, int32_t& by2) const;
    void SetBoxEmpty();
    void DrawSinglePolygon(int32_t Value, const plat::TPoint* Points, int32_t N);
    // Refills the drawing cache for a scaled view of the source rectangle; answers false (nothing
    // to draw) for sizes not above 0 or an empty mask. Fills the source column and row of every
    // cache column and row and the range of them that the box covers (empty when Cx1 > Cx2).
    bool FillZoomCache(int32_t ZoomWidth, int32_t ZoomHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                       int32_t SrcHeight);
    bool ZoomPixel(int64_t x, int64_t y) const;

    int32_t FWidth = 0, FHeight = 0, FBitsPerPixel = 0, FRowLen = 0;
    std::vector<uint8_t> FBits;
    plat::TBitmapInfo FBitmapInfo;

    // Drawing cache: the mask scaled to the last drawing size, same depth, rows bottom-up and
    // 32-bit aligned; ZoomRows[y] is row y, top row first.
    std::vector<uint8_t> ZoomBits;
    int32_t ZoomWidth = 0, ZoomHeight = 0, ZoomBitsPerPixel = 0;
    std::vector<uint8_t*> ZoomRows;
    std::vector<int64_t> FZoomCols, FZoomSrcRows;  // source column / row of each cache column / row
    int64_t FZoomCx1 = 0, FZoomCx2 = -1, FZoomCy1 = 0, FZoomCy2 = -1;
};

}  // namespace velbrin
