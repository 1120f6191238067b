// Outline polygons drawn as marching ants: the point list (parts separated by break points), the
// colours and phase of the dash pattern, the bounding box, and the pure geometry the view applies
// to them (appending, moving inside an image, the plain-rectangle test, the dashed line).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/core/vlmask.h"
#include "platform/gdi/colors.h"
#include "platform/rtl/types.h"

namespace plat {
class TPaintCanvas;
}

namespace velbrin {

// The point that separates two parts of a polygon.
constexpr plat::TPoint VLPolygonBreakPoint{VLPolygonBreak, VLPolygonBreak};

inline bool VLIsPolygonBreak(const plat::TPoint& P) { return P.X == VLPolygonBreak && P.Y == VLPolygonBreak; }

struct TVLAnimPolygon {
    std::vector<plat::TPoint> Points;        // bitmap coordinates of the current layer, breaks included
    plat::TColor Color1 = plat::clBlack;     // first four pixels of every eight
    plat::TColor Color2 = plat::clWhite;     // the other four
    bool Animated = false;                   // the dash pattern moves at each timer tick
    int32_t Phase = 0;                       // 0..9
    int32_t DashCounter = 0;                 // running pixel counter of the line being drawn
    plat::TPaintCanvas* Canvas = nullptr;    // where the outline is drawn
    int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;  // bounding box of the points
    bool Enabled = true;
    bool Grips = false;  // grips are drawn when the polygon is a plain rectangle

    int32_t Count() const { return static_cast<int32_t>(Points.size()); }
    // Appends a point; with two points the box is their ordered corners, with more it widens.
    void AddPoint(int32_t X, int32_t Y);
    // Appends a break unless the polygon is empty or already ends with one.
    void AddBreak();
    // Cuts the polygon at its last break (the break and what follows go); without a break every
    // point goes.
    void RemoveLastPart();
    // Removes the last point, then every break that has become the last point.
    void RemoveLastPoint();
    void Clear() { Points.clear(); }
    // Moves the box and every point other than a break by (dx, dy) inside an image of Width x
    // Height. Without Cut the move is reduced so that the box stays inside and dropped when it
    // still would not; with Cut it is reduced only when the box would otherwise lie wholly
    // outside. Coordinates are then clamped to 0..Width and 0..Height. False when nothing moved.
    bool Move(int32_t dx, int32_t dy, int32_t Width, int32_t Height, bool Cut);
    // The dash counter i pixels after a pixel that had counter Start: it advances by 1 per pixel
    // and restarts at 0 after a value above 6.
    static int32_t DashAt(int32_t Start, int64_t i);
    // The colour of a pixel with dash counter C: Color1 for 0..3, Color2 above.
    plat::TColor DashColor(int32_t C) const { return C <= 3 ? Color1 : Color2; }
};

// True when the closed polygon has four points whose edges, starting with the edge from the last
// point to the first, alternate strictly between vertical and horizontal.
bool _IsRectangle(const plat::TPoint* Points, int32_t Count);

// Steps the line from (X1, Y1) to (X2, Y2) as the platform's line drawing does, without its last
// point, and calls Pixel(x, y, i) for step i of it that lies inside Clip (inclusive corners);
// answers the number of steps of the whole line.
int64_t VLLineDDA(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, const plat::TRect& Clip,
                  const std::function<void(int32_t, int32_t, int64_t)>& Pixel);

}  // namespace velbrin
