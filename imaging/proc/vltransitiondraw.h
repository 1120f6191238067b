// What the effect table's procedures draw with: the progress of a frame, the frame surface with
// its stretched rectangle copies and its drawing through a clip region, and the builders of the
// effects' regions (bars, shreds, speckles, triangles, pies, rotated polygons).
//
// Stretching samples the source pixel nearest to the centre of each destination pixel, so every
// pixel of a frame is a copy of a pixel of the end image or of the previous frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/proc/vltransitionregion.h"
#include "platform/gdi/bitmap.h"
#include "platform/rtl/types.h"

namespace velbrin {

// a x b / c with a 64-bit product, rounded to the nearest integer, halves away from zero; 0 when
// c is 0.
int32_t VLMulDiv(int32_t A, int32_t B, int32_t C);

// The common start of every effect: the frame's width W and height H, the progress X (0..W) and
// Y (0..H) of the longer side and, proportionally, of the shorter one, the unit U (a ninetieth of
// the longer side times the scale) and the percentage P.
struct TEffectProgress {
    int32_t W = 0, H = 0, X = 0, Y = 0, U = 0, P = 0;
};
TEffectProgress EffectProgress(const plat::TRect& Rect, int32_t Scale, int32_t Percent);

// The generator of the shredded and speckled effects' jitter. It is seeded from the system at
// first use, so those effects differ from run to run; tests seed it to repeat a frame.
std::mt19937& VLTransitionRandom();
// A uniform integer 0..Bound-1; 0 when Bound is not above 0.
int32_t VLTransitionRandomBelow(int32_t Bound);

// The frame of a transition seen through the effect's rectangle: effect coordinates (0, 0) are
// the rectangle's top-left corner, and nothing is read or written outside the rectangle, the
// frame or the end image.
class TVLEffectCanvas {
public:
    // Frame and End must be 24-bit and outlive the canvas; with another format nothing is drawn.
    TVLEffectCanvas(plat::TBitmap& Frame, const plat::TBitmap& End, const plat::TRect& Rect);

    bool Ready() const { return FReady; }

    // The end image's Src stretched onto Dst; a reversed side of one of them (right before left,
    // bottom above top) mirrors. FromFrame copies from the frame itself as it was before the call.
    void CopyRect(const plat::TRect& Dst, const plat::TRect& Src, bool FromFrame = false);
    // The end image's Src, cut to the image, stretched onto Dst mirrored as asked.
    void MirrorCopyRect(const plat::TRect& Dst, const plat::TRect& Src, bool MirrorHorizontally, bool MirrorVertically);
    // The end image drawn at (0, 0) where the region (in effect coordinates) holds pixels.
    void DrawEndThrough(TVLSpanRegion& Region);

private:
    // Where the pixels of a copy come from: pixel (x, y) of effect coordinates is at
    // Bits + (y + OffY) Stride + 3 (x + OffX), for Left <= x < Right and Top <= y < Bottom.
    struct TSource {
        const uint8_t* Bits;
        size_t Stride;
        int32_t OffX, OffY, Left, Top, Right, Bottom;
    };
    void Stretch(const TSource& Source, const plat::TRect& Dst, const plat::TRect& Src, bool MirrorH, bool MirrorV);
    uint8_t* FrameRow(int32_t Y);

    plat::TBitmap& FFrame;
    const plat::TBitmap& FEnd;
    bool FReady = false;
    int32_t FOriginX = 0, FOriginY = 0;
    // The part of the frame the rectangle covers, in effect coordinates.
    int32_t FClipL = 0, FClipT = 0, FClipR = 0, FClipB = 0;
    std::vector<uint8_t> FSnapshot;
    std::vector<int32_t> FColumns, FRows;
};

// Bands 5 pixels thick that fill the frame in two passes as the extents HX and VY run to 2W and
// 2H (or in one pass to W and H). Kind 1 comes from the right (bottom), 2 from the left (top), 3
// from both sides in alternate bands, 4 from the left (top) first and then from the right
// (bottom), 5 the reverse, 0 adds nothing; Snap completes a band once less than it is missing.
void BarsRegion(TVLSpanRegion& Region, int32_t HX, int32_t VY, int32_t W, int32_t H, int32_t HorizontalKind,
                int32_t VerticalKind, int32_t Snap);
// Bands 5 pixels thick whose ends are jittered at random while the extents X and Y are below W
// and H. Kind 1 from the right (bottom), 2 from the left (top), 3 out from the centre line, 4 in
// to it, 0 nothing.
void ShredRegion(TVLSpanRegion& Region, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t HorizontalKind,
                 int32_t VerticalKind);
// The extents X and Y as a base with random specks in a band ahead of its edge. Kind 1 from the
// right (bottom), 2 from the left (top), 0 nothing.
void SpeckleRegion(TVLSpanRegion& Region, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t HorizontalKind,
                   int32_t VerticalKind);
void TriangleRegion(TVLSpanRegion& Region, plat::TPoint A, plat::TPoint B, plat::TPoint C);
// The centre and Count points on the circle of Radius from StartAngle towards EndAngle, one step
// short of the end (radians, clockwise on the screen for growing angles).
void PieRegion(TVLSpanRegion& Region, int32_t CX, int32_t CY, int32_t Radius, int32_t Count, double EndAngle,
               double StartAngle);
// Every point turned by Angle (radians) about (CX, CY), rounded to whole pixels.
void RotatePoints(plat::TPoint* Points, size_t Count, int32_t CX, int32_t CY, long double Angle);

}  // namespace velbrin
