// Where the texts of text objects and labelled lines go: the offsets of a straight text in its
// box, the box of a line's label, and the places and turns of the characters of a text laid along
// its curve. Pure arithmetic: the drawer measures the text and draws it there.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/vector/vlvobject.h"
#include "platform/rtl/types.h"

namespace velbrin {

// The offset from the box's top-left corner (Width x Height) at which a text TW wide and TH high,
// its base line turned by Escapement tenths of a degree, is written: centred vertically, and
// left (the turn's overhang kept inside), right or centred (also for justified) across.
plat::TPoint VLTextOffset(TVLAlignment Align, int32_t Escapement, int32_t TW, int32_t TH, int32_t Width,
                          int32_t Height);

// The label box of a line from (X1, Y1) to (X2, Y2) for a text TW x TH: beyond the end the label
// belongs to (the start for vllBegin), away from the line.
plat::TRect VLLineLabelBox(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TVLLabelPos Pos, int32_t TW, int32_t TH);

// One character of a text laid along a curve: its index in the text, its place relative to the
// box's top-left corner and its turn in tenths of a degree.
struct TVLCurveChar {
    int32_t Index;
    int32_t X, Y;
    int32_t Rotation;
};
// Lays Count characters along Curve (points 0..1 of the box, scaled by W x H) at equal steps of
// the path's length (truncated); CharRot fixes every turn, -10 follows the path. A character whose
// step falls on a point of no length is passed over.
std::vector<TVLCurveChar> VLCurveTextPlaces(const std::vector<TDPoint>& Curve, double W, double H, int32_t Count,
                                            int32_t CharRot);

}  // namespace velbrin
