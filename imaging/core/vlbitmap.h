// The library bitmap: a rectangle of pixels of one TVLPixelFormat kept in memory (rows
// bottom-up), in a temporary file (rows top-down, one row in memory at a time) or in a platform
// bitmap, with a palette for vl8p and an optional vl8g alpha channel. Row 0 is the top row in
// every call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/core/pixelformat.h"
#include "imaging/core/vlblend.h"
#include "imaging/core/vldefs.h"
#include "imaging/core/vlfilebuffer.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/colors.h"
#include "platform/gdi/dib.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/types.h"

namespace velbrin {

// Raised for bitmap operations that cannot be done (a format the platform bitmap cannot hold,
// a row outside the image, an invalid alignment or format).
class EVLBitmapError : public plat::Exception {
public:
    using plat::Exception::Exception;
};

// The 8 x 8 ordered-dither matrix, read as [(x mod 8) * 8 + (y mod 8)] for column x, row y.
inline constexpr std::array<int32_t, 64> VLDitherMatrix = {0,  32, 8,  40, 2,  34, 10, 42,   // x mod 8 = 0
                                                           48, 16, 56, 24, 50, 18, 58, 26,   // 1
                                                           12, 44, 4,  36, 14, 46, 6,  38,   // 2
                                                           60, 28, 52, 20, 62, 30, 54, 22,   // 3
                                                           3,  35, 11, 43, 1,  33, 9,  41,   // 4
                                                           51, 19, 59, 27, 49, 17, 57, 25,   // 5
                                                           15, 47, 7,  39, 13, 45, 5,  37,   // 6
                                                           63, 31, 55, 23, 61, 29, 53, 21};  // 7

class TVLMask;

// Default threshold in bytes between memory and file storage for new bitmaps; -1 lets each new
// bitmap take half of the available memory.
extern int32_t VLDefMinFileSize;

// The abstract image buffer.
class TVLBaseBitmap : public plat::TObject {
public:
    TVLDataAccess Access{vldRead, vldWrite};

    virtual uint8_t* GetScanLine(int32_t Row) = 0;
    virtual int32_t GetBitCount() = 0;
    virtual int32_t GetHeight() = 0;
    virtual int32_t GetWidth() = 0;
    virtual TVLPixelFormat GetPixelFormat() = 0;
    virtual int32_t GetRowLen() = 0;
    virtual TRGB GetPalette(int32_t Index) = 0;
    virtual void SetPalette(int32_t Index, TRGB Color) = 0;
    virtual int32_t GetPaletteLen() = 0;
    virtual void Allocate(int32_t Width, int32_t Height, TVLPixelFormat PixelFormat) = 0;
    virtual void Assign(plat::TObject* Source) = 0;
};

// Sets a bitmap's Access for the length of a scope (narrowed to reading, say, so that the rows of
// a file-held bitmap are not written back) and restores the old set at its end. A null bitmap is
// allowed: the scope then does nothing (for a narrowing that applies only sometimes).
class TVLAccessScope {
public:
    TVLAccessScope(TVLBaseBitmap& B, TVLDataAccess A) : TVLAccessScope(&B, A) {}
    TVLAccessScope(TVLBaseBitmap* B, TVLDataAccess A) : FB(B) {
        if (FB) {
            FOld = FB->Access;
            FB->Access = A;
        }
    }
    ~TVLAccessScope() {
        if (FB) FB->Access = FOld;
    }
    // Writes back and releases the rows a file-held TVLBitmap still has mapped.
    void Finish();
    TVLAccessScope(const TVLAccessScope&) = delete;
    TVLAccessScope& operator=(const TVLAccessScope&) = delete;

private:
    TVLBaseBitmap* FB;
    TVLDataAccess FOld;
};

class TVLDibbitmap;
class TVLPackedDIB;

// Tables of TVLBitmap::RenderToTVLBitmap that a caller may keep between calls with the same
// geometry (empty = none yet). The row table holds the address of every destination row; the
// column and line tables the source column (row) drawn at destination column (row) DestX + i
// (DestY + i) of the clipped destination rectangle.
using RenderRowTable = std::vector<uint8_t*>;
using RenderColumnTable = std::vector<int32_t>;
using RenderLineTable = std::vector<int32_t>;

class TVLBitmap : public TVLBaseBitmap {
public:
    TVLBitmap();
    TVLBitmap(int32_t Width, int32_t Height, TVLPixelFormat PixelFormat);
    // An alpha channel: vl8g, opaque (255) everywhere and Full; vlTBitmap becomes vlMemory.
    TVLBitmap(int32_t Width, int32_t Height, TVLLocation Location);
    ~TVLBitmap() override;

    // --- geometry and storage (in vlTBitmap the getters first re-read the platform bitmap) ---
    int32_t GetWidth() override;
    int32_t GetHeight() override;
    int32_t GetBitCount() override;
    int32_t GetChannelCount();
    TVLPixelFormat GetPixelFormat() override;
    int32_t GetRowLen() override;

    // Nothing when ForceReallocate is false and size and format are unchanged; otherwise the
    // old image and its alpha channel go and new, uninitialised storage is made.
    void Allocate(int32_t Width, int32_t Height, TVLPixelFormat PixelFormat) override;
    // Frees the storage (and the alpha channel when FreeAlpha); PixelFormat and Location stay.
    void FreeImage(bool FreeAlpha);
    bool IsEmpty() const { return FWidth == 0 || FHeight == 0 || FRowLen == 0 || FBitCount == 0; }

    // Change one dimension keeping the overlapping pixels; the alpha channel follows. New bytes
    // are not initialised.
    void SetWidth(int32_t NewWidth);
    void SetHeight(int32_t NewHeight);

    int32_t BitAlignment() const { return FBitAlignment; }
    // A positive multiple of 8 (EVLBitmapError otherwise). An empty bitmap takes the value for
    // its next allocation; a vlMemory image is realigned; vlFile and vlTBitmap images keep theirs.
    void SetBitAlignment(int32_t Bits);

    TVLLocation Location() const { return FLocation; }
    // Moves the image to other storage (memory and file are still chosen by size). Raises
    // EVLBitmapError, leaving the image where it was, for formats the platform bitmap cannot hold.
    void SetLocation(TVLLocation NewLocation);
    // Hands the whole image (storage, palette, alpha channel) to Target and leaves this bitmap
    // empty with its Location, MinFileSize, QuantizeColorCount, drawing fields and Access.
    void SwitchTo(TVLBitmap& Target);

    // The platform bitmap after moving the image there (SetLocation(vlTBitmap)).
    plat::TBitmap* GetVclBitmap();
    // The canvas of the platform bitmap: an image in memory or in a file is first moved to the
    // platform bitmap (SetLocation(vlTBitmap)), so drawing on the canvas changes the image.
    plat::TCanvas* GetCanvas();
    // Wraps a caller's 1-, 8- or 24-bit (or device) platform bitmap without copying; it is
    // never freed. Other formats raise EVLBitmapError. The old image is freed in any case; its
    // alpha channel only when FreeOld.
    void EncapsulateTBitmap(plat::TBitmap* Bitmap, bool FreeOld);
    // Wraps Height bottom-up rows of RowLen bytes at Bits, never freed; the memory must outlive
    // the bitmap's use of it. Old image freed as in EncapsulateTBitmap.
    void EncapsulateMemory(void* Bits, int32_t Width, int32_t Height, TVLPixelFormat PixelFormat, bool FreeOld);
    // Re-reads size and format of the platform bitmap (vlTBitmap only).
    void UpdateFromTBitmap();

    // --- rows ---
    // Row Row. In vlFile the pointer stays valid only until the next GetScanLine or GetRow on
    // this bitmap (the previous row is written back when Access holds vldWrite).
    uint8_t* GetScanLine(int32_t Row) override;
    // Like GetScanLine, but in vlFile a separate copy valid until FreeRow(Row).
    uint8_t* GetRow(int32_t Row);
    void FreeRow(int32_t Row);
    // Releases every mapping of a vlFile bitmap (last taken first).
    void FreeAllMaps();

    // --- palette ---
    // Entries outside the palette read as black.
    TRGB GetPalette(int32_t Index) override;
    // Ignored outside the palette; a vlTBitmap bitmap's colour table follows.
    void SetPalette(int32_t Index, TRGB Color) override;
    int32_t GetPaletteLen() override { return FPaletteLength; }
    // The palette entries (PaletteLength of them; nullptr without a palette).
    TRGB* Palette() { return FPalette.get(); }
    void UpdateTBitmapPalette();

    // --- alpha channel ---
    // nullptr for an alpha channel itself; otherwise created opaque on first call.
    TVLBitmap* GetAlphaChannel();
    bool GetHasAlphaChannel() const { return FAlphaChannel != nullptr; }
    bool IsAlpha() const { return FIsAlpha; }
    // With Merge a vl24RGB image is first blended over Background: g + floor((p - g) * a / 256).
    void RemoveAlphaChannel(bool Merge, plat::TColor Background);

    // --- pixel access (x the column, y the row; no range checks: the caller stays inside the
    // image). A setter clears Full when it writes anything but the format's full value. In vlFile
    // each call maps row y, so the pointers of GetPPixels_* stay valid only until the next call.
    bool GetPixels_vl1g(int32_t x, int32_t y);
    void SetPixels_vl1g(int32_t x, int32_t y, bool Value);
    uint8_t GetPixels_vl8(int32_t x, int32_t y);  // vl8g and vl8p
    void SetPixels_vl8(int32_t x, int32_t y, uint8_t Value);
    uint16_t GetPixels_vl16g(int32_t x, int32_t y);
    void SetPixels_vl16g(int32_t x, int32_t y, uint16_t Value);
    float GetPixels_vl32f(int32_t x, int32_t y);
    void SetPixels_vl32f(int32_t x, int32_t y, float Value);
    TCMYK GetPixels_vlCMYK(int32_t x, int32_t y);
    void SetPixels_vlCMYK(int32_t x, int32_t y, TCMYK Value);  // never clears Full
    TCIELab GetPixels_vlCIELab(int32_t x, int32_t y);
    void SetPixels_vlCIELab(int32_t x, int32_t y, TCIELab Value);  // never clears Full
    TRGB GetPixels_vl24RGB(int32_t x, int32_t y);
    void SetPixels_vl24RGB(int32_t x, int32_t y, TRGB Value);
    TRGB48 GetPixels_vl48RGB(int32_t x, int32_t y);
    void SetPixels_vl48RGB(int32_t x, int32_t y, TRGB48 Value);
    TRGB* GetPPixels_vl24RGB(int32_t x, int32_t y);
    TRGB48* GetPPixels_vl48RGB(int32_t x, int32_t y);
    // The pixel as a TRGB whatever the format (vlnull: black).
    TRGB GetPixels(int32_t x, int32_t y);
    // The alpha value at (x, y): the bitmap's own byte when it IsAlpha, otherwise its alpha
    // channel's (created on first use, so a bitmap without one reads 255).
    uint8_t GetAlpha(int32_t x, int32_t y);
    // A value other than 255 clears Full of the alpha channel and of this bitmap.
    void SetAlpha(int32_t x, int32_t y, uint8_t Value);

    // --- whole-image fill and tests ---
    // Every pixel takes Value: the low byte (vl1g: 0 or all bits set, vl8p, vl8g) or low 16 bits
    // (vl16g) of its integer part, the value itself (vl32f), or for the colour formats the
    // platform colour (TColor) of its integer part. Full tells whether that is the full value.
    void Fill(double Value);
    // Fill of the rectangle x1..x2, y1..y2 (inclusive) clipped to the image; vl32f takes the
    // integer part too. Full is not changed.
    void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Value);
    // Full := every byte of every row (the whole RowLen) is 255.
    void SyncFull();
    // Every byte of every row (the whole RowLen) is 0.
    bool IsAllBlack();
    // vl8p: every palette entry grey; vl24RGB: every pixel grey; other formats: true.
    bool IsGrayScale();
    // BlackValue and WhiteValue become the smallest and largest sample of a vl8g, vl16g or vl32f
    // image; other formats leave both unchanged.
    void AutoCalcBWValues();

    // --- format conversion ---
    // PixelFormat as a property: setting a different format converts the image.
    TVLPixelFormat PixelFormat() { return GetPixelFormat(); }
    void SetPixelFormat(TVLPixelFormat Format);
    // Converts the image to Format keeping its alpha channel (the same format keeps the pixels).
    // Memory or file storage is chosen anew by size. In vlTBitmap only the formats the platform
    // bitmap can hold are possible (EVLBitmapError otherwise, the image unchanged).
    void ConvertToPixelFormat(TVLPixelFormat Format);
    // Converts the pixels of Source (same width and height) into this bitmap, which already holds
    // its target format; equal formats are copied. Source's alpha channel, when it has one,
    // replaces this bitmap's. Nothing when the sizes differ, this bitmap is vlTBitmap or Source
    // has no pixels. Where a conversion goes through vl24RGB, Source is converted to vl24RGB
    // first and stays so. vl1g targets follow DitherMethod: the ordered dither, or the threshold
    // of the mean colour's grey.
    void CopyAndConvertFormat(TVLBitmap& Source);

    // --- copies through a selection mask ---
    // Dest becomes the mask's bounding box in this bitmap's format (with its palette), filled
    // with Background, and receives the selected pixels; the box's top-left corner is Dest's
    // (0, 0). Nothing for an empty mask.
    void CopyWithMask1(TVLBitmap& Dest, TVLMask& Mask, plat::TColor Background);
    // The reverse: this bitmap, of the size of the mask's box, goes into Dest through the mask,
    // pixel (x, y) to (X1 + x, Y1 + y) where the mask selects it; an alpha channel of this bitmap
    // goes the same way into Dest's (created when missing, Full false). Nothing for an empty mask.
    void CopyWithMask2(TVLBitmap& Dest, TVLMask& Mask);

    // --- whole-image copies ---
    // Copies a TVLBitmap source with its alpha channel, palette, alignment, Full and
    // DitherMethod, and a platform bitmap with CopyFromTBitmap; other sources are ignored.
    void Assign(plat::TObject* Source) override;
    // Copies only the pixels and palette of Source; this bitmap's alpha channel stays.
    void AssignImage(TVLBitmap& Source);

    // --- platform bitmaps, DIB sections, masks and rectangles ---
    // Bitmap becomes a platform bitmap of this image: vl1g 1-bit (black, white), vl8p 8-bit with
    // the palette, vl8g 8-bit grey ramp, vl24RGB 24-bit (rows copied); vl16g (sample shr 8) and
    // vl32f (Trunc(v * 255) limited to 0..255) 8-bit grey ramp. vlCMYK, vl48RGB and vlCIELab
    // raise EVLBitmapError with Bitmap unchanged. Nothing for nullptr or our own platform bitmap.
    void CopyToTBitmap(plat::TBitmap* Bitmap);
    // This image becomes a copy of Bitmap (Full false): 1-bit monochrome as vl1g; 1-bit with
    // another colour table, 4- and 8-bit as vl8p with the colour table as palette; 15-, 16-, 24-,
    // 32-bit and device-format bitmaps as vl24RGB. In vlTBitmap a 1-bit monochrome, 8-, 24-bit or
    // device-format bitmap is copied as it is and the rest converted as above. Nothing for nullptr.
    void CopyFromTBitmap(plat::TBitmap* Bitmap);
    // Copies the rectangle at (SrcX, SrcY) into Dest (or this bitmap itself; overlaps are fine)
    // at (DstX, DstY), clipped at both bitmaps' edges. Formats: equal ones byte for byte (vl1g
    // bit for bit), vl1g into vl24RGB as black and white; other pairs copy nothing. Palettes and
    // alpha channels stay; Dest stays Full only when this bitmap is Full too.
    void CopyRectTo(TVLBitmap& Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY, int32_t RectWidth,
                    int32_t RectHeight);
    // The same rectangle on the alpha channels (both created when missing): each destination
    // value becomes the larger of the two. Nothing when this bitmap is itself an alpha channel.
    void MergeAlphaRectTo(TVLBitmap& Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY, int32_t RectWidth,
                          int32_t RectHeight);
    // A 1-bit mask makes this bitmap vl1g, an 8-bit one vl8g, of the mask's size with its rows and
    // Full; nullptr fills this bitmap with 255; an unallocated mask changes nothing.
    void CopyFromTVLMask(TVLMask* Mask);
    // A vl1g bitmap makes the mask 1-bit, a vl8g one 8-bit, with this bitmap's rows and Full and
    // the box of its set pixels; other formats (and nullptr) change nothing.
    void CopyToTVLMask(TVLMask* Mask);
    // This bitmap becomes a vl1g or vl24RGB copy of a 1- or 24-bit DIB section. Nothing for
    // nullptr or an empty section.
    void CopyFromTDibBitmap(TVLDibbitmap* DIB);
    // Copies the DIB section into this bitmap with its top-left corner at (x, y), clipped at the
    // edges: a 1-bit section into vl1g, a 24-bit one into vl24RGB; other pairs copy nothing.
    void MergeFromTDibBitmap(TVLDibbitmap* DIB, int32_t x, int32_t y);
    // Copies the rectangle at (x, y) of this bitmap into the DIB section, pixel (x + i, y + j) to
    // (i, j), clipped at the edges of both (DIB pixels with no source stay): vl1g into a 1-bit
    // section, vl24RGB into a 24-bit one; other pairs copy nothing.
    void CopyToTDibBitmap(TVLDibbitmap* DIB, int32_t x, int32_t y, int32_t RectWidth, int32_t RectHeight);
    // Loads a packed DIB (_CopyDIB2BitmapEx: the pixels follow the header and colour table).
    void CopyFromDIB(const TVLPackedDIB& DIB);
    // The same for a header with its colour table and BitsSize separate pixel bytes.
    void CopyFromDIB(const plat::TBitmapInfo& BitmapInfo, const void* Bits, size_t BitsSize);
    // A packed DIB of the whole image, or of x1 <= x < x2, y1 <= y < y2 (0 for x2 or y2 stands
    // for the width or height), made by _CopyBitmaptoDIBEx.
    TVLPackedDIB CreateDIB();
    TVLPackedDIB CreateDIB(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

    // Changes the canvas size: the old image is placed by the alignments and the new area filled
    // with Background (the alpha channel's with Alpha).
    void Resize(int32_t NewWidth, int32_t NewHeight, int32_t Background, int32_t Alpha, TVLHAlign HAlign,
                TVLVAlign VAlign);
    // Moves the inclusive rectangle (x1, y1)-(x2, y2), cut to the image, so that its top-left
    // corner lands at (DstX, DstY) (clipped), filling the area it left with Background.
    void MoveRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t DstX, int32_t DstY, int32_t Background);

    // --- rendering onto 24-bit bitmaps ---
    // Draws the rectangle (SrcX, SrcY, SrcWidth, SrcHeight) of this bitmap, zoomed, into the
    // rectangle (DestX, DestY, DestWidth, DestHeight) of Dest, which must be vl24RGB (otherwise
    // nothing is drawn). Both rectangles are clipped; a source rectangle past this bitmap's edge is
    // cut with the part of the destination it would have covered. A Dest held in a temporary file
    // is first moved to memory (and kept there: its MinFileSize becomes the largest value) so that
    // its rows stay at fixed addresses.
    // - UpdateRect (inclusive corners) limits the destination pixels written.
    // - Filter other than rfNone resamples vl1g and vl24RGB sources whose size changes; every other
    //   case takes the nearest source pixel through the column and line tables.
    // - EnableAlpha lets the alpha channel take part; Transparency (limited to 0..255, 255 opaque)
    //   blends the whole source: each channel d becomes d + floor(a * (v - d) / 256), a the
    //   smaller of Transparency and the pixel's alpha value.
    // - SolidBackground: the destination is uniform down each column, so a row whose source row
    //   repeats the one above may be copied whole from it (vl24RGB and vl1g sources).
    // - Rows, ColumnTable, LineTable: the caller's tables when not empty (a row table that does
    //   not match Dest, or a column or line table that reads outside the source, is not used:
    //   Dest's is built anew, and with a bad coordinate table nothing is drawn); tables built by
    //   the call are handed back when FreeTables is false.
    // Bad geometry never raises; an exception raised while drawing is dropped.
    void RenderToTVLBitmap(TVLBitmap& Dest, RenderRowTable& Rows, RenderColumnTable& ColumnTable,
                           RenderLineTable& LineTable, const plat::TRect* UpdateRect, int32_t DestX, int32_t DestY,
                           int32_t DestWidth, int32_t DestHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                           int32_t SrcHeight, bool EnableAlpha, bool SolidBackground, int32_t Transparency,
                           TResampleFilter Filter, bool FreeTables, TVLRenderOperation RenderOperation);
    // The same into a 24-bit platform bitmap, wrapped for the call (other formats and nullptr
    // draw nothing).
    void RenderToTBitmap(plat::TBitmap* Dest, RenderRowTable& Rows, RenderColumnTable& ColumnTable,
                         RenderLineTable& LineTable, const plat::TRect* UpdateRect, int32_t DestX, int32_t DestY,
                         int32_t DestWidth, int32_t DestHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                         int32_t SrcHeight, bool EnableAlpha, bool SolidBackground, int32_t Transparency,
                         TResampleFilter Filter, bool FreeTables, TVLRenderOperation RenderOperation);
    // Short forms: fresh tables freed at the end, no update rectangle, alpha enabled, no solid
    // background.
    void RenderToTVLBitmapEx(TVLBitmap& Dest, int32_t DestX, int32_t DestY, int32_t DestWidth, int32_t DestHeight,
                             int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight, int32_t Transparency,
                             TResampleFilter Filter, TVLRenderOperation RenderOperation);
    void RenderToTBitmapEx(plat::TBitmap* Dest, int32_t DestX, int32_t DestY, int32_t DestWidth, int32_t DestHeight,
                           int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight, int32_t Transparency,
                           TResampleFilter Filter, TVLRenderOperation RenderOperation);

    // --- stretching into another bitmap, drawing and printing on canvases ---
    // Copies the rectangle (SrcX, SrcY, SrcWidth, SrcHeight) into Dest's (DestX, DestY,
    // DestWidth, DestHeight), resampled with Filter when the sizes differ (nearest pixel for
    // rfNone), cut at Dest's edges; source pixels outside this bitmap are not read (their
    // destination pixels stay). Pixels are written for vl1g (as black and white) and vl24RGB
    // sources into a vl24RGB Dest. Dest's alpha channel (made when missing) takes over the drawn
    // area this bitmap's alpha limited to Transparency, or Transparency where this bitmap has no
    // alpha channel or a Full one. Errors while copying are dropped.
    void StretchRectTo(TVLBitmap& Dest, int32_t DestX, int32_t DestY, int32_t DestWidth, int32_t DestHeight,
                       int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight, TResampleFilter Filter,
                       int32_t Transparency);
    // Draws the whole image onto the canvas rectangle, logging each step to the print log. rfNone
    // sends one DIB stretched by the canvas; other filters resample to the printed size first and
    // send it in strips of at most 40 MiB and a quarter of MinFileSize (at least one row). Gamma
    // other than 0 and 1 corrects the printed colours. Nothing (after the first log line) for an
    // empty image or destination.
    void RenderToCanvas(plat::TCanvas* Canvas, int32_t DestX, int32_t DestY, int32_t DestWidth, int32_t DestHeight,
                        TResampleFilter Filter, double Gamma);
    // RenderToCanvas at (X, Y) in the image's own size, rfNone, Gamma 0.
    void DrawToCanvas(plat::TCanvas* Canvas, int32_t X, int32_t Y);
    // The strip height the print path uses for a printed width and height.
    int32_t PrintStripHeight(int32_t DestWidth, int32_t DestHeight) const;

    // ChannelOffset[Index] for Index 0..3 (others ignored); EnableChannelOffset then tells whether
    // any of the four is non-zero.
    void SetChannelOffset(int32_t Index, int32_t Value);
    // 0 outside 0..3.
    int32_t GetChannelOffset(int32_t Index) const;

    // The render members, one plain and one alpha form per source format, called by
    // RenderToTVLBitmap with everything already clipped: they write destination pixels X1..X2 of
    // rows Y1..Y2 (inclusive) through Rows (one address per destination row). ColumnTable and
    // LineTable hold the source column of X1, X1 + 1, ... and the source row of Y1, Y1 + 1, ...;
    // nullptr stands for the 1:1 mapping x + SrcX - DestX (y + SrcY - DestY). RatioX and RatioY are
    // the source-to-destination ratios in units of 1/16384. The alpha forms composite with
    // a = min(Transparency, alpha), the alpha taken from the source's alpha channel when
    // UseAlphaChannel and from ConstAlphaRow (one byte per source column; nullptr: Transparency)
    // otherwise. The 24- and 48-bit members apply ChannelOffset (when EnableChannelOffset),
    // Contrast and RenderOperation.
    virtual void Render_vl24RGB(uint8_t* const* Rows, TVLBitmap& Dest, const int32_t* ColumnTable,
                                const int32_t* LineTable, int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY,
                                int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t RatioX, int32_t RatioY,
                                bool SolidBackground, TVLRenderOperation RenderOperation);
    virtual void Render_vl24RGB_alpha(uint8_t* const* Rows, TVLBitmap& Dest, int32_t Transparency, bool UseAlphaChannel,
                                      const uint8_t* ConstAlphaRow, const int32_t* ColumnTable,
                                      const int32_t* LineTable, int32_t SrcX, int32_t SrcY, int32_t DestX,
                                      int32_t DestY, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t RatioX,
                                      int32_t RatioY, bool SolidBackground, TVLRenderOperation RenderOperation);
    virtual void Render_vl1g(uint8_t* const* Rows, TVLBitmap& Dest, const int32_t* ColumnTable,
                             const int32_t* LineTable, int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY,
                             int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t RatioX, int32_t RatioY,
                             bool SolidBackground);
    virtual void Render_vl1g_alpha(uint8_t* const* Rows, TVLBitmap& Dest, int32_t Transparency, bool UseAlphaChannel,
                                   const uint8_t* ConstAlphaRow, const int32_t* ColumnTable, const int32_t* LineTable,
                                   int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY, int32_t X1, int32_t Y1,
                                   int32_t X2, int32_t Y2, int32_t RatioX, int32_t RatioY, bool SolidBackground);
    virtual void Render_vl8g(uint8_t* const* Rows, TVLBitmap& Dest, const int32_t* ColumnTable,
                             const int32_t* LineTable, int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY,
                             int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t RatioX, int32_t RatioY,
                             bool SolidBackground);
    virtual void Render_vl8g_alpha(uint8_t* const* Rows, TVLBitmap& Dest, int32_t Transparency, bool UseAlphaChannel,
                                   const uint8_t* ConstAlphaRow, const int32_t* ColumnTable, const int32_t* LineTable,
                                   int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY, int32_t X1, int32_t Y1,
                                   int32_t X2, int32_t Y2, int32_t RatioX, int32_t RatioY, bool SolidBackground);
    virtual void Render_vl8p(uint8_t* const* Rows, TVLBitmap& Dest, const int32_t* ColumnTable,
                             const int32_t* LineTable, int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY,
                             int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t RatioX, int32_t RatioY,
                             bool SolidBackground);
    virtual void Render_vl8p_alpha(uint8_t* const* Rows, TVLBitmap& Dest, int32_t Transparency, bool UseAlphaChannel,
                                   const uint8_t* ConstAlphaRow, const int32_t* ColumnTable, const int32_t* LineTable,
                                   int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY, int32_t X1, int32_t Y1,
                                   int32_t X2, int32_t Y2, int32_t RatioX, int32_t RatioY, bool SolidBackground);
    virtual void Render_vl16g(uint8_t* const* Rows, TVLBitmap& Dest, const int32_t* ColumnTable,
                              const int32_t* LineTable, int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY,
                              int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t RatioX, int32_t RatioY,
                              bool SolidBackground);
    virtual void Render_vl16g_alpha(uint8_t* const* Rows, TVLBitmap& Dest, int32_t Transparency, bool UseAlphaChannel,
                                    const uint8_t* ConstAlphaRow, const int32_t* ColumnTable, const int32_t* LineTable,
                                    int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY, int32_t X1, int32_t Y1,
                                    int32_t X2, int32_t Y2, int32_t RatioX, int32_t RatioY, bool SolidBackground);
    virtual void Render_vl32f(uint8_t* const* Rows, TVLBitmap& Dest, const int32_t* ColumnTable,
                              const int32_t* LineTable, int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY,
                              int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t RatioX, int32_t RatioY,
                              bool SolidBackground);
    virtual void Render_vl32f_alpha(uint8_t* const* Rows, TVLBitmap& Dest, int32_t Transparency, bool UseAlphaChannel,
                                    const uint8_t* ConstAlphaRow, const int32_t* ColumnTable, const int32_t* LineTable,
                                    int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY, int32_t X1, int32_t Y1,
                                    int32_t X2, int32_t Y2, int32_t RatioX, int32_t RatioY, bool SolidBackground);
    virtual void Render_vlCMYK(uint8_t* const* Rows, TVLBitmap& Dest, const int32_t* ColumnTable,
                               const int32_t* LineTable, int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY,
                               int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t RatioX, int32_t RatioY,
                               bool SolidBackground);
    virtual void Render_vlCMYK_alpha(uint8_t* const* Rows, TVLBitmap& Dest, int32_t Transparency, bool UseAlphaChannel,
                                     const uint8_t* ConstAlphaRow, const int32_t* ColumnTable, const int32_t* LineTable,
                                     int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY, int32_t X1, int32_t Y1,
                                     int32_t X2, int32_t Y2, int32_t RatioX, int32_t RatioY, bool SolidBackground);
    virtual void Render_vlCIELab(uint8_t* const* Rows, TVLBitmap& Dest, const int32_t* ColumnTable,
                                 const int32_t* LineTable, int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY,
                                 int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t RatioX, int32_t RatioY,
                                 bool SolidBackground);
    virtual void Render_vlCIELab_alpha(uint8_t* const* Rows, TVLBitmap& Dest, int32_t Transparency,
                                       bool UseAlphaChannel, const uint8_t* ConstAlphaRow, const int32_t* ColumnTable,
                                       const int32_t* LineTable, int32_t SrcX, int32_t SrcY, int32_t DestX,
                                       int32_t DestY, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t RatioX,
                                       int32_t RatioY, bool SolidBackground);
    virtual void Render_vl48RGB(uint8_t* const* Rows, TVLBitmap& Dest, const int32_t* ColumnTable,
                                const int32_t* LineTable, int32_t SrcX, int32_t SrcY, int32_t DestX, int32_t DestY,
                                int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t RatioX, int32_t RatioY,
                                bool SolidBackground, TVLRenderOperation RenderOperation);
    virtual void Render_vl48RGB_alpha(uint8_t* const* Rows, TVLBitmap& Dest, int32_t Transparency, bool UseAlphaChannel,
                                      const uint8_t* ConstAlphaRow, const int32_t* ColumnTable,
                                      const int32_t* LineTable, int32_t SrcX, int32_t SrcY, int32_t DestX,
                                      int32_t DestY, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t RatioX,
                                      int32_t RatioY, bool SolidBackground, TVLRenderOperation RenderOperation);

    // --- raw record "TVLBITMAPRAW" ---
    int64_t CalcRAWSize();
    // Writes the record into Buffer (which must hold BufferSize >= CalcRAWSize bytes, else
    // EWriteError) when Buffer is not nullptr, otherwise into Stream.
    void SaveRAWToBufferOrStream(void* Buffer, int64_t BufferSize, plat::TStream* Stream);
    // Reads a record from the BufferSize bytes at Buffer, or from Stream. False (bitmap
    // unchanged) when the magic differs or the version is negative; a truncated or inconsistent
    // record raises EReadError and also leaves the bitmap unchanged.
    bool LoadRAWFromBufferOrStream(const void* Buffer, int64_t BufferSize, plat::TStream* Stream);

    // Storage details, for the pixel and interchange routines.
    TVLFileBuffer& FileBuffer() { return *FFileBuffer; }
    uint8_t* MemoryBits() const { return FMemoryBits; }
    bool VclBitmapEncapsulated() const { return FVclBitmapEncapsulated; }
    bool MemoryEncapsulated() const { return FMemoryEncapsulated; }

    // Plain settings.
    bool Full = false;    // every pixel holds the format's full value
    int32_t MinFileSize;  // images above this many bytes go to a file
    TVLDitherMethod DitherMethod = vlThreshold;
    int32_t QuantizeColorCount = 256;
    double BlackValue = 0, WhiteValue = 0;
    std::array<int32_t, 4> ChannelOffset{};
    bool EnableChannelOffset = false;
    int32_t Contrast = 0;
    // Allocator of new vlMemory blocks; a held block is always freed by the one that made it.
    TVLMemoryAllocator MemoryAllocator = vlmaAuto;
    bool ForceReallocate = true;

private:
    void AllocateImage();
    void FreeMemoryBlock();
    void ShapeTBitmap();
    void BuildScanlines();
    void ReleaseCurrentRow();
    void ResetToEmpty();
    void ChangeSize(int32_t NewWidth, int32_t NewHeight);
    void CopyPixelsFrom(TVLBitmap& Source);
    void WriteFillRows(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int64_t n, double Value, bool IsFill);
    void ConvertRows(TVLBitmap& Source);
    void ConvertInTBitmap(TVLPixelFormat Format);
    void SetupPalette();
    bool TBitmapChanged() const;
    std::unique_ptr<TVLBitmap> NewAlphaChannel() const;
    static void CheckTBitmapFormat(TVLPixelFormat PixelFormat);

    std::unique_ptr<TVLFileBuffer> FFileBuffer;
    void* FCurrentRowMap = nullptr;
    std::unique_ptr<TRGB[]> FPalette;
    int32_t FPaletteLength = 0;
    std::unique_ptr<TVLBitmap> FAlphaChannel;
    uint8_t* FMemoryBits = nullptr;
    void* FMemoryBlock = nullptr;
    TVLMemoryAllocator FBlockAllocator = vlmaAuto;  // the allocator that made FMemoryBlock
    std::unique_ptr<plat::TBitmap> FOwnedVclBitmap;
    plat::TBitmap* FVclBitmap = nullptr;
    std::vector<uint8_t*> FBitmapScanlines;
    std::vector<void*> FRowMaps;
    std::vector<int32_t> FRowMapIndexes;
    int32_t FWidth = 0, FHeight = 0, FBitCount = 0, FChannelCount = 0, FRowLen = 0;
    TVLPixelFormat FPixelFormat = vlnull;
    bool FIsAlpha = false;
    TVLLocation FLocation = vlFile;
    bool FVclBitmapEncapsulated = false;
    bool FMemoryEncapsulated = false;
    int32_t FBitAlignment = 32;
};

// Copies a Width x Height rectangle between a raw pixel buffer (rows RowStride bytes apart, bottom
// row first) and a platform bitmap: buffer row DataY + i pairs with bitmap row
// BitmapY + Height - 1 - i. Direction 0 copies buffer to bitmap, 1 bitmap to buffer, others
// nothing. By the bitmap's format: 1 bit the run of bits (from a 1-bit bitmap into a buffer of
// DataBitCount 24, black and white TRGB); 8 bits bytes; 24 bits TRGB; others nothing. The
// rectangle is cut to the bitmap and to non-negative buffer positions; the buffer must hold it.
void VLBitmapMapXCopy(uint8_t* Data, int32_t RowStride, int32_t DataBitCount, plat::TBitmap& Bitmap, int32_t DataX,
                      int32_t DataY, int32_t BitmapX, int32_t BitmapY, int32_t Width, int32_t Height,
                      int32_t Direction);

// Wraps Platform again (old image kept) so that Bitmap follows changes made to the platform bitmap
// directly. A format the library cannot wrap drops the stale rows and answers false.
bool VLRewrapTBitmap(TVLBitmap& Bitmap, plat::TBitmap* Platform);

}  // namespace velbrin
