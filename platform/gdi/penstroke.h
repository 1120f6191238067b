// The outline of a wide pen's stroke along a polyline, in device pixels: a band for each segment,
// the joins between them and the caps at the ends, as polygons that all turn the same way, so that
// filling them together by the non-zero winding rule paints their union once. Dashed pens are cut
// into their dashes first; every dash gets the pen's caps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi/shaperaster.h"

namespace plat {

struct TPenShape {
    enum TCap { capRound, capSquare, capFlat };
    enum TJoin { joinRound, joinBevel, joinMiter };
    double Width = 1;  // pixels
    TCap Cap = capRound;
    TJoin Join = joinRound;
    // A miter longer than this many widths (from the inner to the outer corner) becomes a bevel.
    double MiterLimit = 10;
    // On and off lengths in pixels, starting with a dash; empty: a solid pen.
    std::vector<double> Dashes;
};

// The stroke's outline. Points are the polyline's device points (closed: the last joins the first).
// A dashed line is cut into dashes only near Visible (the drawable area); Limit bounds the dashes
// made of one stretch of line: past it the rest of that stretch is drawn solid. The outline stops
// once its parts hold more than MaxPoints points (a pen far wider than its dashes are long makes
// a round cap of hundreds of points for each); PointsMade receives the points made, more than
// MaxPoints when it stopped.
std::vector<TPolygonF> StrokeOutline(const TPolygonF& Points, bool Closed, const TPenShape& Pen, const TRectF& Visible,
                                     size_t Limit = 1 << 16, size_t MaxPoints = SIZE_MAX, size_t* PointsMade = nullptr);

// The dashes of a polyline: each an open polyline (a closed one is cut as if it went back to its
// first point). Dashes are lengths in pixels, on and off in turn (an odd count repeats once more
// to alternate), starting Phase pixels into the pattern; at most Limit dashes are made, past which
// the rest of the line is one piece.
std::vector<TPolygonF> DashPolyline(const TPolygonF& Points, bool Closed, const std::vector<double>& Dashes,
                                    size_t Limit, double Phase = 0);

}  // namespace plat
