// What each kind of vector object is: one row per TVLVObjectKind saying how the mouse places it,
// which grips it shows, how far a point is from it, how it is drawn and turned, what the object
// file stores of it and what it measures. The model, the file, the view's mouse and the drawer ask
// the row instead of testing kinds, so a new kind is one new row (the table's length is checked
// against the enumeration when it compiles).
#pragma once

#include <cstdint>

#include "imaging/vector/vlvobject.h"

namespace velbrin {

class TVelbrinVect;

// How the mouse places an object of the kind.
enum class TVLKindPlacement : uint8_t {
    None,            // not placed by the mouse
    Ends,            // dragged from one end to the other; Ctrl keeps it straight or diagonal
    RulerEnds,       // as Ends, the ruler itself drawn while it is dragged
    Corners,         // dragged corner to corner, outlined by a rectangle
    SquareCorners,   // as Corners; Ctrl makes it a square
    EllipseCorners,  // dragged corner to corner, outlined by an ellipse; Ctrl makes it a circle
    PictureCorners,  // as Corners; Alt (or the template's aspect ratio) keeps its picture's proportions
    Vertices,        // a vertex at each click and at each move while held, ended by a double click
    ThreeClicks,     // an arm's end, the vertex, the other arm's end
};

// The grips of a selected object.
enum class TVLKindGrips : uint8_t {
    Ends,    // one at each end (grips 1 and 2)
    Box,     // the corners and the middles of the sides (grips 1, 2, 4 to 9)
    Points,  // one at each of its set points; they only move it
};

// The points an object keeps besides its rectangle.
enum class TVLKindPoints : uint8_t {
    None,
    Poly,   // vertices in the coordinates of a reference box, stretched onto the rectangle
    Angle,  // three points in bitmap coordinates, moved and turned with the object
};

// How an object is drawn.
enum class TVLKindDraw : uint8_t {
    None,
    Line,          // a segment with its end shapes
    LabelledLine,  // a line with a text label at one end
    Box,           // a rectangle, or a highlighted area
    Ellipse,
    Arc,
    Picture,  // its bitmap stretched onto the rectangle, a crossed box without one
    Text,     // one text, straight in its box or along its curve
    Memo,     // formatted text, over its picture when it has one
    Ruler,
    Polyline,
    Angle,
};

// How an object is turned about a centre: its two corners are turned, and then ...
enum class TVLKindTurn : uint8_t {
    Corners,         // ... nothing else
    OrderedCorners,  // ... put in order again
    Picture,         // ... its picture is turned by the angle too
    Escapement,      // ... its font's escapement follows the angle
    PolyPoints,      // ... its vertices and their reference box are turned too
    AnglePoints,     // ... its set points are turned too
};

// The text an object carries.
enum class TVLKindText : uint8_t {
    None,
    Line,  // one text, always present (possibly empty), which may follow a curve
    Memo,  // formatted text with per-character formats
};

// Whether an object holds a picture of the bitmap pool.
enum class TVLKindPicture : uint8_t { None, Always, WhenMemoHasBitmap };

// What measuring an object gives.
enum class TVLKindMeasure : uint8_t {
    None,
    Distance,     // the length between its ends, drawn on it
    Angle,        // the angle between its arms, drawn at the vertex
    PathAndArea,  // the length of its path and the area it closes
};

// The sections of an object record after its common fields, each written and read in this order
// when the kind stores it.
enum TVLKindStored : uint16_t {
    vlksMembers = 1 << 0,   // a group: the count of member records that follow it
    vlksLabel = 1 << 1,     // label brush and position
    vlksLineEnds = 1 << 2,  // begin and end shapes and their size
    vlksArc = 1 << 3,       // starting and ending angle
    vlksPicture = 1 << 4,   // pool index and border
    vlksText = 1 << 5,      // alignment, auto size, text, font, curve
    vlksMemo = 1 << 6,      // text, font, character formats, layout, optional picture, margins
    vlksRuler = 1 << 7,     // unit, type, font
    vlksPolyline = 1 << 8,  // vertices, reference box, closed
    vlksAngle = 1 << 9,     // the three points, font
};

// The distance in bitmap pixels of the point (X, Y) from an object, 0 on or inside its filled
// part, -1 when the object cannot be hit. FilledBoxHit counts the inside of an unfilled box too.
using TVLKindDistance = double (*)(const TVelbrinVect& Objects, const TVLVObject& Obj, int32_t X, int32_t Y,
                                   bool FilledBoxHit);

struct TVLVObjectKindRow {
    TVLVObjectKind Kind;
    TVLKindPlacement Placement;
    TVLKindGrips Grips;
    TVLKindPoints Points;
    TVLKindDistance Distance;  // the hit test
    TVLKindDraw Draw;
    TVLKindTurn Turn;
    uint16_t Stored;  // TVLKindStored bits
    TVLKindMeasure Measure;
    TVLKindText Text;
    TVLKindPicture Picture;
    bool HasFont;         // keeps a font (the template's when it has none)
    bool OrderedCorners;  // its rectangle is kept left <= right, top <= bottom; a line's ends are not
    bool OpensEditor;     // a double click, F2 or placing it opens the in-place text editor

    bool Stores(TVLKindStored Section) const { return (Stored & Section) != 0; }
    // Placed by pressing at one point and releasing at another (not over several clicks).
    bool PlacedByDrag() const {
        return Placement != TVLKindPlacement::None && Placement != TVLKindPlacement::Vertices &&
               Placement != TVLKindPlacement::ThreeClicks;
    }
    // Placed over several clicks, one undo step from the first click until it is done.
    bool PlacedOverClicks() const {
        return Placement == TVLKindPlacement::Vertices || Placement == TVLKindPlacement::ThreeClicks;
    }
    // Placed and sized by its two ends rather than by two corners.
    bool PlacedByEnds() const {
        return Placement == TVLKindPlacement::Ends || Placement == TVLKindPlacement::RulerEnds;
    }
};

// The row of a kind; a value past the last kind gets the row of vlkNONE.
const TVLVObjectKindRow& VLKindRow(TVLVObjectKind Kind);

// Whether the object holds a picture of the bitmap pool (a bitmap, a memo with its picture).
bool VLObjHasPicture(const TVLVObject& Obj);

}  // namespace velbrin
