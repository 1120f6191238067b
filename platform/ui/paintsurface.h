// Surfaces under a painter canvas (layer-internal: includes Qt). A surface lends the canvas
// 32-bit pixels (QImage::Format_RGB32) for a rectangle and takes them back afterwards.
#pragma once

#include <QImage>
#include <QRect>
#include <functional>

#include "platform/gdi/bitmap.h"

namespace plat {

class TPaintSurface {
public:
    virtual ~TPaintSurface() = default;
    virtual QSize Size() const = 0;
    // An RGB32 image holding the surface rectangle R (inside Size()); surface pixel (x, y) is image
    // pixel (x - Offset.x(), y - Offset.y()). Valid until End.
    virtual QImage* Begin(const QRect& R, QPoint& Offset) = 0;
    // Ends the access begun for R; Changed tells whether pixels were written.
    virtual void End(const QRect& R, bool Changed) = 0;
};

// A surface over an RGB32 image kept by someone else (a control's window pixels, a printer page).
// Image answers the current image (it may be replaced between operations, or be null); Changed is
// told about every written rectangle.
class TImageSurface : public TPaintSurface {
public:
    TImageSurface(std::function<QImage*()> Image, std::function<void(const QRect&)> Changed)
        : FImage(std::move(Image)), FChanged(std::move(Changed)) {}
    QSize Size() const override;
    QImage* Begin(const QRect& R, QPoint& Offset) override;
    void End(const QRect& R, bool Changed) override;

private:
    std::function<QImage*()> FImage;
    std::function<void(const QRect&)> FChanged;
};

// A surface over a platform bitmap of any pixel format but pfCustom: pixels are converted to 32
// bits for drawing and back afterwards; only changed pixels are written back (an indexed bitmap
// takes the nearest colour-table entry).
class TBitmapSurface : public TPaintSurface {
public:
    explicit TBitmapSurface(TBitmap& Bitmap) : FBitmap(Bitmap) {}
    QSize Size() const override;
    QImage* Begin(const QRect& R, QPoint& Offset) override;
    void End(const QRect& R, bool Changed) override;

private:
    TBitmap& FBitmap;
    QImage FWork, FBefore;
};

// Pixel (X, Y) of a platform bitmap (inside it, format not pfCustom) as an RGB32 value.
uint32_t ReadBitmapPixel(const TBitmap& Bitmap, int32_t X, int32_t Y);

// The 0x00RRGGBB pixel value of RGB32 images and the platform colour 0x00BBGGRR.
inline uint32_t ColorToPixel(uint32_t Rgb) {
    return 0xFF000000u | ((Rgb & 0xFF) << 16) | (Rgb & 0xFF00) | ((Rgb >> 16) & 0xFF);
}
inline uint32_t PixelToColor(uint32_t Pixel) {
    return ((Pixel >> 16) & 0xFF) | (Pixel & 0xFF00) | ((Pixel & 0xFF) << 16);
}

}  // namespace plat
