// Plane geometry on integer coordinates for selections and vector objects: rectangle tests,
// distances, angles, Bezier points, snapping and fitting a size into a box.
// Rectangles are given as two corners x1, y1, x2, y2 with inclusive edges.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/rtl/types.h"

namespace velbrin {

// Orders the corners so that x1 <= x2 and y1 <= y2.
void OrdCor(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);
// The point lies within the ordered rectangle, edges included.
bool _InRect(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// As _InRect for a rectangle whose corners may come in any order.
bool _InRectO(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Rectangle A (x1..y2, corners in any order) and the ordered rectangle B (x3..y4) overlap;
// touching edges count as overlap.
bool _RectXRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4);
// How rectangle B (x3..y4) lies against the ordered rectangle A (x1..y2), judged by which of B's
// coordinates fall within A's ranges: 2 inside, 1 crossing an edge, 0 otherwise (apart, or B
// enclosing A or spanning it in one direction only).
int32_t _RectPRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4);
// Widens Rect (Left, Top, Right, Bottom) so that it contains the point.
void VLSetplim(plat::TRect& Rect, int32_t x, int32_t y);

// Distances are computed in floating point, so no coordinate can overflow them.
double _DistPoint2Point(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Distance from (x, y) to the infinite line through (x1, y1) and (x2, y2); 1000000 when the two
// points coincide (no line).
double _DistPoint2Line(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Distance from (x, y) to the segment (x1, y1)-(x2, y2). When the nearest point is an end point
// that lies 45001 or more away on either axis, the answer is 1000000 ("far away").
double _DistPoint2Seg(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Smallest _DistPoint2Seg from (x, y) to the segments between consecutive points, each point
// (px, py) mapped to (round((px - SX) ZX + DX), round((py - SY) ZY + DY)); 1000000 when no
// segment is nearer (fewer than two points included).
double _DistPoint2Polyline(int32_t x, int32_t y, std::span<const plat::TPoint> Points, double SX, double SY, double DX,
                           double DY, double ZX, double ZY);

// Angle in radians between the directions p1->p2 and p2->p3: 0 going straight on, pi turning
// back. 0 when either segment has no length.
double VLAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);

// Count points of the cubic Bezier curve with control points P0..P3 at t = 1/Count .. 1 (the
// start point P0 itself is not included), coordinates rounded halves to even. Points is resized
// to Count (empty for Count < 1).
void VLBezier2D4Controls(const plat::TPoint& P0, const plat::TPoint& P1, const plat::TPoint& P2, const plat::TPoint& P3,
                         std::vector<plat::TPoint>& Points, int32_t Count);

// Snaps (px, py) to the vertical, horizontal or 45-degree line through the previous point (x, y):
// vertical when the vertical distance exceeds the horizontal one by more than 30, horizontal in
// the opposite case, else the diagonal.
void _CastPolySelCC(int32_t x, int32_t y, int32_t& px, int32_t& py);

// The largest size of the old aspect ratio within MaxWidth x MaxHeight (sides truncated, at
// least 1). Leaves NewWidth and NewHeight untouched when OldWidth or OldHeight is 0.
void VLFitResample(int32_t OldWidth, int32_t OldHeight, int32_t MaxWidth, int32_t MaxHeight, int32_t& NewWidth,
                   int32_t& NewHeight);

}  // namespace velbrin
