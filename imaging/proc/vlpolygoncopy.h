// Copies between platform bitmaps through polygons: only the pixels inside a polygon are written.
// A point list may hold several polygons separated by break points (VLPolygonBreak); each is
// filled by the even-odd rule, its right column and bottom row excluded, and a polygon of fewer
// than three points copies nothing. Source pixels outside Source are not copied. Bitmaps of the
// same format copy their bytes; other pairs go through the colour of each pixel.
#pragma once

#include <cstdint>

#include "platform/gdi/bitmap.h"
#include "platform/rtl/types.h"

namespace velbrin {

// The part of Source inside the polygons (Source coordinates) goes to DestPos in Dest, the
// polygons' bounding box landing there; Dest grows to hold it.
void _CopyPolygonToPoint(plat::TBitmap& Source, const plat::TPoint* PolySel, int32_t N, plat::TBitmap& Dest,
                         plat::TPoint DestPos);
// The rectangle of Source at SourcePos, of the polygons' bounding-box size, goes into Dest inside
// the polygons (Dest coordinates); Dest grows to the box's right and bottom edges.
void _CopyPointToPolygon(plat::TBitmap& Source, const plat::TPoint* PolySel, int32_t N, plat::TBitmap& Dest,
                         plat::TPoint SourcePos);
// Source drawn at (x, y) on Dest, inside the polygons (Dest coordinates) only.
void _CopyPolygonBitmap(plat::TBitmap& Dest, plat::TBitmap& Source, int32_t x, int32_t y, const plat::TPoint* PolySel,
                        int32_t N);

}  // namespace velbrin
