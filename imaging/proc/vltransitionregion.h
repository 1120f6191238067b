// The clip regions of the transition effects: a set of pixels of a frame kept as sorted runs of
// columns per row. Shapes are added by union (rectangles, polygons filled by the winding rule,
// rectangles with elliptic corners); two regions combine by exclusive or or intersection. A pixel
// belongs to a shape when its centre lies inside it. Everything outside the frame's
// Width x Height is cut off as it is added, so a region never holds a pixel past the frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rtl/types.h"

namespace velbrin {

class TVLSpanRegion {
public:
    // Columns [Left, Right) of one row.
    struct TSpan {
        int32_t Left, Right;
        bool operator==(const TSpan&) const = default;
    };

    TVLSpanRegion(int32_t Width, int32_t Height);

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }

    // The pixels of [Left, Right) x [Top, Bottom); an empty or reversed rectangle adds nothing.
    void AddRect(int64_t Left, int64_t Top, int64_t Right, int64_t Bottom);
    // The inside of a closed polygon by the winding rule.
    void AddPolygon(const plat::TPoint* Points, size_t Count);
    // A rectangle whose corners are quarter ellipses CornerWidth x CornerHeight (diameters, each
    // at most the rectangle's side).
    void AddRoundRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t CornerWidth,
                      int32_t CornerHeight);
    // This region becomes the pixels in exactly one of the two, or in both.
    void XorWith(TVLSpanRegion& Other);
    void IntersectWith(TVLSpanRegion& Other);

    // The sorted, disjoint runs of row Y (0 <= Y < Height).
    const std::vector<TSpan>& Row(int32_t Y);
    bool Contains(int32_t X, int32_t Y);
    int64_t PixelCount();

private:
    void AddSpan(int32_t Y, double From, double To);
    void Normalize();

    int32_t FWidth, FHeight;
    std::vector<std::vector<TSpan>> FRows;
    bool FDirty = false;
};

}  // namespace velbrin
