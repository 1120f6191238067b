// The range of surface coordinates the paint canvas computes with and hands to the toolkit's
// painter: -2^22..2^22 pixels on both axes. Shapes reaching beyond it (a line whose ends lie at the
// ends of the int32_t range, a circle of a radius of 2^30) are cut to it before any arithmetic:
// lines and polygons along their own edges, so that the part a surface shows stays where it was;
// ellipse and arc boxes by moving their far sides in to the limit, which keeps the sides within it
// where they were and changes only the curvature of the outline (slight near a surface, where such
// an outline is all but straight either way).
//
// Why 2^22: it is far beyond any surface, the product of two coordinate differences fits a 64-bit
// integer many times over, and the painter, which sees coordinates less the position of the pixels
// lent for the operation (a place on the surface), gets values below 2^23 from any surface narrower
// than 2^22 pixels: the range its rasteriser works exactly in on 64-bit systems (24.8 fixed point).
#pragma once

#include <QPolygonF>
#include <cstdint>

namespace plat {

constexpr int64_t kCoordinateLimit = int64_t(1) << 22;

// V moved into -kCoordinateLimit..kCoordinateLimit.
int64_t LimitCoordinate(int64_t V);

// Cuts the segment from (X0, Y0) to (X1, Y1) to the square of the limit: the ends inside stay, the
// others move along the segment to the square's sides (rounded to whole pixels). False when no part
// of it lies inside.
bool LimitSegment(int64_t& X0, int64_t& Y0, int64_t& X1, int64_t& Y1);

// The polygon cut to the square of the limit, its area inside the square unchanged for the odd-even
// rule; the cut adds edges along the square's sides only.
QPolygonF LimitPolygon(const QPolygonF& Polygon);

}  // namespace plat
