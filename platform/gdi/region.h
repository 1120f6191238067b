// A region of device pixels: the union of rectangles, kept as horizontal bands of rows that share
// the same sorted, disjoint column intervals (right and bottom edges exclusive). Regions clip the
// drawing of the metafile player and are filled, framed and inverted by its region records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rtl/types.h"

namespace plat {

class TRegion {
public:
    // How two regions are combined (the values of the clip-region records).
    enum TCombine : int32_t { rcAnd = 1, rcOr = 2, rcXor = 3, rcDiff = 4, rcCopy = 5 };

    TRegion() = default;
    explicit TRegion(const TRect& R);  // an empty or inverted rectangle gives the empty region

    // The union of Rects. Overlapping rectangles cost more work to band; Work grows by the work
    // done, and the build stops (answering false, the region left empty) once it passes Limit.
    bool AssignRects(const std::vector<TRect>& Rects, int64_t& Work, int64_t Limit);

    // This region combined with Other (rcCopy gives Other). Work and Limit as for AssignRects.
    bool Combine(const TRegion& Other, TCombine Op, int64_t& Work, int64_t Limit);

    // Moves every rectangle; coordinates stay within +-2^28.
    void Offset(int64_t DX, int64_t DY);

    bool Empty() const { return FBands.empty(); }
    // A single rectangle (or empty).
    bool IsRect() const { return FBands.size() <= 1 && (FBands.empty() || FBands[0].X.size() == 2); }
    TRect Bounds() const;
    size_t RectCount() const;
    std::vector<TRect> Rects() const;

    // The column intervals of row Y as pairs (from, to) with "to" exclusive; nullptr when the row
    // holds none.
    const std::vector<int32_t>* Row(int32_t Y) const;
    bool Contains(int32_t X, int32_t Y) const;

    bool operator==(const TRegion&) const = default;

    // Coordinates are kept within +-Far.
    static constexpr int32_t Far = 1 << 28;

private:
    struct TBand {
        int32_t Top = 0, Bottom = 0;
        std::vector<int32_t> X;  // from0, to0, from1, to1, ... sorted, disjoint, not touching
        bool operator==(const TBand&) const = default;
    };
    // Appends a band, merging it into the last one when that ends at Top with the same intervals.
    void AppendBand(int32_t Top, int32_t Bottom, std::vector<int32_t>&& X);

    std::vector<TBand> FBands;  // sorted by Top, not overlapping
};

}  // namespace plat
