/*
 * Lets a painter draw on platform bitmaps of several pixel formats, and on toolkit images
 * directly. For a bitmap, Begin converts the requested rectangle into a 32-bit work image and
 * keeps a snapshot of it; End compares the two and writes back just the pixels whose colour
 * changed. Each Begin therefore needs its End with the same rectangle. Toolkit images need no
 * conversion: they are handed out as they are, and End only reports the change.
 */
#include <QImage>
#include <cstring>

#include "platform/ui/paintcanvas.h"
#include "platform/ui/paintsurface.h"

namespace plat {

namespace {

// Gives the entry as an opaque pixel, 0xFFRRGGBB, the layout used by the work image.
uint32_t PaletteRgb(const TBitmap& B, int32_t Index) {
    const TPaletteEntry e = B.GetPaletteEntry(Index);
    return 0xFF000000u | (uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue;
}

// Repeats the top bits in the low ones, so the full range is reached: 31 becomes 248 | 7 = 255 and
// 0 stays 0. A plain shift would make white slightly grey.
uint8_t Widen5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t Widen6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// The colour-table entry nearest to an RGB32 pixel (the first of equals).
int32_t NearestEntry(const TBitmap& B, uint32_t Pixel) {
    const int r = (Pixel >> 16) & 0xFF, g = (Pixel >> 8) & 0xFF, b = Pixel & 0xFF;
    int32_t best = 0;
    // Compares squared distances over the three channels. With black as entry 0 and white as entry
    // 1, the grey 0x808080 gives 3 * 128 * 128 against 3 * 127 * 127, so entry 1 wins. An empty
    // palette answers 0.
    int64_t bestDist = INT64_MAX;
    for (int32_t i = 0; i < B.PaletteSize(); ++i) {
        const TPaletteEntry e = B.GetPaletteEntry(i);
        const int64_t d = int64_t(e.peRed - r) * (e.peRed - r) + int64_t(e.peGreen - g) * (e.peGreen - g) +
                          int64_t(e.peBlue - b) * (e.peBlue - b);
        if (d < bestDist) {
            bestDist = d;
            best = i;
            if (d == 0) break;
        }
    }
    return best;
}

uint32_t ReadPixel(const TBitmap& B, const uint8_t* Row, int32_t X) {
    switch (B.PixelFormat()) {
        // The leftmost pixel is the highest bit: X = 10 reads byte 1, shifted right by 5.
        case pf1bit: return PaletteRgb(B, (Row[X >> 3] >> (7 - (X & 7))) & 1);
        // Two pixels share a byte, with the even X in the high half.
        case pf4bit: return PaletteRgb(B, (X & 1) ? (Row[X >> 1] & 0x0F) : (Row[X >> 1] >> 4));
        case pf8bit: return PaletteRgb(B, Row[X]);
        case pf15bit: {
            // The 16-bit word is put together from bytes, low byte first, so the result does not
            // depend on the machine's byte order.
            const uint32_t w = Row[ptrdiff_t(X) * 2] | (uint32_t(Row[ptrdiff_t(X) * 2 + 1]) << 8);
            return 0xFF000000u | (uint32_t(Widen5((w >> 10) & 31)) << 16) | (uint32_t(Widen5((w >> 5) & 31)) << 8) |
                   Widen5(w & 31);
        }
        case pf16bit: {
            const uint32_t w = Row[ptrdiff_t(X) * 2] | (uint32_t(Row[ptrdiff_t(X) * 2 + 1]) << 8);
            return 0xFF000000u | (uint32_t(Widen5((w >> 11) & 31)) << 16) | (uint32_t(Widen6((w >> 5) & 63)) << 8) |
                   Widen5(w & 31);
        }
        case pf32bit: {
            const uint8_t* p = Row + ptrdiff_t(X) * 4;
            return 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        }
        // Formats not named above are read as three bytes per pixel in the order blue, green, red.
        default: {
            const uint8_t* p = Row + ptrdiff_t(X) * 3;
            return 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        }
    }
}

void WritePixel(TBitmap& B, uint8_t* Row, int32_t X, uint32_t Pixel) {
    const uint32_t r = (Pixel >> 16) & 0xFF, g = (Pixel >> 8) & 0xFF, b = Pixel & 0xFF;
    switch (B.PixelFormat()) {
        case pf1bit: {
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (X & 7));
            // With two entries, any nonzero index means the bit is set. Only this pixel's bit
            // changes; the other seven in the byte are kept.
            if (NearestEntry(B, Pixel))
                Row[X >> 3] |= bit;
            else
                Row[X >> 3] &= static_cast<uint8_t>(~bit);
            break;
        }
        case pf4bit: {
            const auto e = static_cast<uint8_t>(NearestEntry(B, Pixel) & 0x0F);
            uint8_t& byte = Row[X >> 1];
            // The neighbouring pixel's half of the byte must survive the write.
            byte = (X & 1) ? static_cast<uint8_t>((byte & 0xF0) | e) : static_cast<uint8_t>((byte & 0x0F) | (e << 4));
            break;
        }
        case pf8bit: Row[X] = static_cast<uint8_t>(NearestEntry(B, Pixel)); break;
        case pf15bit: {
            // The low three bits of each channel are dropped, so most colours do not come back
            // exactly when read again.
            const uint32_t w = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            Row[ptrdiff_t(X) * 2] = static_cast<uint8_t>(w);
            Row[ptrdiff_t(X) * 2 + 1] = static_cast<uint8_t>(w >> 8);
            break;
        }
        case pf16bit: {
            // Green keeps six bits here. Red 255, green 128, blue 0 gives 0xFC00, stored as the
            // bytes 00 and FC.
            const uint32_t w = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
            Row[ptrdiff_t(X) * 2] = static_cast<uint8_t>(w);
            Row[ptrdiff_t(X) * 2 + 1] = static_cast<uint8_t>(w >> 8);
            break;
        }
        case pf32bit: {
            uint8_t* p = Row + ptrdiff_t(X) * 4;  // the fourth byte is left as it is
            p[0] = static_cast<uint8_t>(b);
            p[1] = static_cast<uint8_t>(g);
            p[2] = static_cast<uint8_t>(r);
            break;
        }
        default: {
            uint8_t* p = Row + ptrdiff_t(X) * 3;
            p[0] = static_cast<uint8_t>(b);
            p[1] = static_cast<uint8_t>(g);
            p[2] = static_cast<uint8_t>(r);
            break;
        }
    }
}

}  // namespace

uint32_t ReadBitmapPixel(const TBitmap& Bitmap, int32_t X, int32_t Y) {
    return ReadPixel(Bitmap, Bitmap.ScanLine(Y), X);
}

QSize TImageSurface::Size() const {
    QImage* img = FImage();
    return img ? img->size() : QSize(0, 0);
}

// The caller draws straight into the image, so its coordinates need no shift. The result is null
// when there is no image at the moment, which Size reports as 0 by 0.
QImage* TImageSurface::Begin(const QRect&, QPoint& Offset) {
    Offset = QPoint(0, 0);
    return FImage();
}

void TImageSurface::End(const QRect& R, bool Changed) {
    if (Changed && FChanged) FChanged(R);
}

// A custom format has no layout the pixel code could rely on, so such a bitmap offers no area to
// draw on.
QSize TBitmapSurface::Size() const {
    if (FBitmap.PixelFormat() == pfCustom) return QSize(0, 0);
    return QSize(FBitmap.Width(), FBitmap.Height());
}

QImage* TBitmapSurface::Begin(const QRect& R, QPoint& Offset) {
    // The work image covers only R, so its pixel (0, 0) stands for the bitmap's R.topLeft(). R is
    // not clipped here and must lie within Size().
    Offset = R.topLeft();
    FWork = QImage(R.size(), QImage::Format_RGB32);
    // 24 and 32 bits, the usual drawing surfaces, without the per-pixel format switch.
    const int bytes = FBitmap.PixelFormat() == pf24bit || FBitmap.PixelFormat() == pfDevice ? 3
                      : FBitmap.PixelFormat() == pf32bit                                    ? 4
                                                                                            : 0;
    for (int y = 0; y < R.height(); ++y) {
        const uint8_t* row = FBitmap.ScanLine(R.top() + y);
        auto* out = reinterpret_cast<uint32_t*>(FWork.scanLine(y));
        if (bytes != 0) {
            const uint8_t* p = row + ptrdiff_t(R.left()) * bytes;
            for (int x = 0; x < R.width(); ++x, p += bytes)
                out[x] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        } else {
            for (int x = 0; x < R.width(); ++x) out[x] = ReadPixel(FBitmap, row, R.left() + x);
        }
    }
    // A separate copy of the pixels, so that drawing into FWork leaves it alone.
    FBefore = FWork.copy();
    return &FWork;
}

void TBitmapSurface::End(const QRect& R, bool Changed) {
    if (Changed) {
        for (int y = 0; y < R.height(); ++y) {
            uint8_t* row = FBitmap.ScanLine(R.top() + y);
            const auto* now = reinterpret_cast<const uint32_t*>(FWork.constScanLine(y));
            const auto* was = reinterpret_cast<const uint32_t*>(FBefore.constScanLine(y));
            // Unchanged pixels are not written, since a round trip could alter them: if palette
            // entries 2 and 5 have the same colour, a pixel with index 5 would come back as 2. The
            // top byte is ignored because drawing may change it without changing the colour.
            for (int x = 0; x < R.width(); ++x)
                if ((now[x] & 0xFFFFFF) != (was[x] & 0xFFFFFF)) WritePixel(FBitmap, row, R.left() + x, now[x]);
        }
    }
    // Both images are released even when nothing changed, so no pixel memory is held between
    // drawings.
    FWork = QImage();
    FBefore = QImage();
}

// Registers the factory for bitmap canvases. The surface works on the bitmap itself, so the bitmap
// must outlive the canvas.
void InstallPaintCanvasForBitmaps() {
    SetBitmapCanvasMaker([](TBitmap& B) -> std::unique_ptr<TCanvas> {
        return std::make_unique<TPaintCanvas>(std::make_unique<TBitmapSurface>(B));
    });
}

}  // namespace plat
