// Filled shapes, lines and pictures drawn straight into the pixels of a 24- or 32-bit platform
// bitmap, without a GUI toolkit: polygons filled by scan lines (pixel centres inside the outline
// are painted, by the even-odd or the non-zero winding rule), one-pixel lines that leave out their
// last point, and DIBs stretched by the nearest pixel. Everything is cut to a clip rectangle.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/dib.h"
#include "platform/rtl/types.h"

namespace plat {

struct TPointF {
    double X = 0;
    double Y = 0;
};
using TPolygonF = std::vector<TPointF>;

// The colour of a painted pixel: Paint answers false to leave the pixel as it is (the gaps of a
// hatch), else sets the colour (0x00BBGGRR) that goes there.
using TPixelPaint = std::function<bool(int32_t X, int32_t Y, uint32_t& Color)>;

class TShapeRaster {
public:
    // The bitmap is not owned and must outlive the raster. Another format than 24 or 32 bits
    // draws nothing.
    explicit TShapeRaster(TBitmap& Bitmap);

    // Clipping: the drawable area is the bitmap cut to Clip (device pixels, right and bottom
    // exclusive).
    void SetClip(const TRect& Clip);
    void ResetClip();
    TRect Clip() const { return FClip; }

    // Fills the area of the polygons (each closed implicitly) with Color.
    void FillPolygons(const std::vector<TPolygonF>& Polygons, bool Winding, uint32_t Color);
    void FillPolygons(const std::vector<TPolygonF>& Polygons, bool Winding, const TPixelPaint& Paint);
    // A one-pixel line from (X0, Y0) to (X1, Y1) without its last point.
    void Line(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, uint32_t Color);
    void SetPixel(int32_t X, int32_t Y, uint32_t Color);
    uint32_t Pixel(int32_t X, int32_t Y) const;  // 0x00BBGGRR; 0 outside

    // The source rectangle of a DIB (Bits holding at least BitsSize bytes) stretched over the
    // destination rectangle; answers false (nothing drawn) when the DIB cannot be read or its
    // bits are shorter than its header says.
    bool StretchDIB(int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, int32_t XSrc, int32_t YSrc,
                    int32_t SrcWidth, int32_t SrcHeight, const TBitmapInfo& Info, const uint8_t* Bits,
                    uint64_t BitsSize);

private:
    bool Inside(int64_t X, int64_t Y) const {
        return X >= FClip.Left && X < FClip.Right && Y >= FClip.Top && Y < FClip.Bottom;
    }
    uint8_t* Address(int32_t X, int32_t Y) const;

    TBitmap& FBitmap;
    int32_t FPixelBytes = 0;
    TRect FClip;
};

}  // namespace plat
