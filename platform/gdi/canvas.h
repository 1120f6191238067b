// The platform canvas: a drawing surface with the operations the imaging library draws with.
// This is an abstract interface so that core code draws without a GUI toolkit; the GUI layer
// implements it on its painter, and TBitmapCanvas (bitmapcanvas.h) draws into a platform bitmap.
#pragma once

#include <cstdint>

#include "platform/gdi/colors.h"
#include "platform/gdi/dib.h"
#include "platform/rtl/classes.h"

namespace plat {

// Raster operations of StretchDIBits: the DIB's colours replace the destination (SRCCOPY) or are
// combined with it by exclusive or (SRCINVERT; white source pixels invert the destination).
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint32_t SRCINVERT = 0x00660046;

// Stretch modes: COLORONCOLOR drops or repeats rows and columns (nearest pixel); HALFTONE asks
// for a smoothed result where the surface can give one.
constexpr int32_t COLORONCOLOR = 3;
constexpr int32_t HALFTONE = 4;

// The colour Pixels answers for a point outside the surface.
constexpr TColor CLR_INVALID = static_cast<TColor>(0xFFFFFFFFu);

// What GetDeviceCaps tells about the device behind a canvas.
constexpr int32_t HORZRES = 8;      // drawable width in pixels
constexpr int32_t VERTRES = 10;     // drawable height in pixels
constexpr int32_t LOGPIXELSX = 88;  // pixels per inch across
constexpr int32_t LOGPIXELSY = 90;  // pixels per inch down

class TCanvas : public TObject {
public:
    // Pixels[X, Y]: the colour of one pixel as 0x00BBGGRR, CLR_INVALID outside the surface.
    virtual TColor Pixels(int32_t X, int32_t Y) = 0;
    // Sets one pixel (system colours are resolved); points outside the surface are ignored.
    virtual void SetPixels(int32_t X, int32_t Y, TColor Color) = 0;

    // Stretches the source rectangle (XSrc, YSrc, SrcWidth, SrcHeight) of a DIB onto the
    // destination rectangle (XDest, YDest, DestWidth, DestHeight) of the surface with raster
    // operation Rop, scaling in the current StretchMode. The source rectangle is in the DIB's own
    // coordinates: for a bottom-up DIB YSrc counts rows from the bottom row, for a top-down one
    // from the top row; either way the rectangle is drawn upright. Bits holds the rows as the
    // header describes them (DibRowLen bytes each, |biHeight| rows). Source pixels outside the
    // DIB and destination pixels outside the surface are skipped. Answers the number of source
    // rows drawn, or 0 when nothing could be drawn (an unsupported DIB, usage or raster operation,
    // or a size not above 0).
    virtual int32_t StretchDIBits(int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, int32_t XSrc,
                                  int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Bits,
                                  const TBitmapInfo& BitsInfo, uint32_t Usage, uint32_t Rop) = 0;

    // LOGPIXELSX, LOGPIXELSY, HORZRES or VERTRES of the device; 0 for any other index. A canvas
    // that knows no device answers 96 pixels per inch and a drawable size of 0 x 0.
    virtual int32_t GetDeviceCaps(int32_t Index) { return Index == LOGPIXELSX || Index == LOGPIXELSY ? 96 : 0; }

    // The stretch mode used by StretchDIBits: COLORONCOLOR (the start value) or HALFTONE. Setting
    // any other value is ignored. Answers the previous mode.
    int32_t StretchMode() const { return FStretchMode; }
    int32_t SetStretchMode(int32_t Mode) {
        const int32_t old = FStretchMode;
        if (Mode == COLORONCOLOR || Mode == HALFTONE) FStretchMode = Mode;
        return old;
    }

private:
    int32_t FStretchMode = COLORONCOLOR;
};

}  // namespace plat
