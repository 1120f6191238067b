// Enhanced metafiles written by libEMF (an independent writer) for the player's tests.
#pragma once

#include <string>

namespace plat::testing {

// True when the tests were built with libEMF.
bool HaveEmfWriter();

// The drawings the tests compare pixel by pixel. Every one has a frame of 100 x 50 mm on libEMF's
// reference device (1024 x 768 pixels on 320 x 240 mm), so 320 x 160 reference pixels.
enum class TEmfDrawing {
    Shapes,        // red rectangle (2,3)-(12,9) without outline, blue line (0,15)-(10,15),
                   // green ellipse (20,20)-(40,30) without outline, black-outlined yellow polygon
                   // (50,2) (60,2) (60,12) (50,12), navy 3-pixel line (0,40)-(30,40)
    SavedMapping,  // SaveDC, window origin (-100, 0), red rectangle (0,0)-(10,10), RestoreDC,
                   // blue rectangle (0,20)-(10,30)
    Paths,         // on a white ground: two nested rectangles filled as a path by the alternate and
                   // by the winding rule; a triangle of lines closed by CloseFigure with a curve
                   // (PolyBezierTo) and an ellipse, stroked and filled; a polyline (16-bit), a
                   // bezier (16-bit) and an arc stroked as a path
    Pens,          // on a white ground: wide geometric pens with round, square and flat caps, with
                   // round, bevel and miter joins, and a user-styled dashed one
};
// Writes Drawing to Path; false when libEMF is not there or the file could not be written.
bool WriteEmf(const std::string& Path, TEmfDrawing Drawing);

}  // namespace plat::testing
