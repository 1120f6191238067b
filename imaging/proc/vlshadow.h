// Shadows drawn through the alpha channel: a soft drop shadow behind the opaque part of an image,
// an inner shadow along the inside of its edges, and shadows of a rectangle.
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"

namespace velbrin {

class TVLBitmap;

// The margin the shadows need: max(2 * max(|OffsetX|, |OffsetY|) + Trunc(5 * Radius), 1), or -1
// when it would not fit in 32 bits.
int32_t VLShadowMargin(double Radius, int32_t OffsetX, int32_t OffsetY);

// A vl24RGB or vl1g image gets a blurred copy of its opacity, moved by the offset, as a shadow of
// Colour (black for vl1g) behind it: fully transparent pixels the shadow covers take the shadow's
// colour and opacity; every other pixel keeps its opacity. AdaptSize first enlarges the image by
// the margin, centred, with transparent black. Other formats are left alone.
void _VLAddSoftShadow(TVLBitmap& Bitmap, double Radius, int32_t OffsetX, int32_t OffsetY, bool AdaptSize, TRGB Colour,
                      const TVLProgressEvent& OnProgress, plat::TObject* Sender);
// Moves each pixel of a vl24RGB image toward Colour where the blurred opacity, moved by the offset,
// is low: c + floor((Colour - c) * (255 - t) / 256). The alpha channel is not changed; other
// formats are left alone.
void _VLAddInnerShadow(TVLBitmap& Bitmap, double Radius, int32_t OffsetX, int32_t OffsetY, TRGB Colour,
                       const TVLProgressEvent& OnProgress, plat::TObject* Sender);
// A black shadow of the inclusive rectangle (x1, y1)-(x2, y2) of a vl24RGB or vl1g image, drawn
// into its alpha channel (Radius 0: the 3 x 3 "Blur" kernel, the margin counted with radius 2).
// Answers the margin used; other formats are left alone.
int32_t _VLAddSoftShadowRect(TVLBitmap& Bitmap, double Radius, int32_t OffsetX, int32_t OffsetY, int32_t x1, int32_t y1,
                             int32_t x2, int32_t y2);
// A shadow stamped with a Size x Size Gaussian of Intensity (per cent) at every edge pixel of the
// opaque part of the rectangle's area of a vl24RGB image. Size <= 0 and other formats do nothing.
void _VLAddSoftShadowRect2(TVLBitmap& Bitmap, int32_t Size, double Intensity, int32_t OffsetX, int32_t OffsetY,
                           int32_t x1, int32_t y1, int32_t x2, int32_t y2);

}  // namespace velbrin
