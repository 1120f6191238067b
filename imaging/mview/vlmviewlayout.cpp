/*
 * Turns image counts, thumbnail sizes and scroll positions into plane coordinates and back, and
 * shortens captions. The column count from VLMResolveColumns feeds VLMLayoutCells, whose cell list
 * VLMImageAtPlanePoint then checks points against, so the three must be given the same geometry
 * and columns. Nothing is kept between calls; results depend on the arguments alone.
 */
#include "imaging/mview/vlmviewlayout.h"

#include <algorithm>
#include <cmath>

namespace velbrin {

int32_t VLMResolveColumns(int32_t GridWidth, int32_t ClientWidth, const TVLMGeometry& G) {
    if (GridWidth > 0) return GridWidth;
    if (GridWidth == -1) {
        const int32_t pitch = G.HorizBorder + G.ThumbWidth;
        if (pitch <= 0) return 0;
        // The extra gap right of the last column is taken off first: 500 pixels with 100-wide
        // cells and gaps of 4 give 496 / 104 = 4 columns.
        return std::max((ClientWidth - G.HorizBorder) / pitch, 0);
    }
    return 0;
}

void VLMLayoutCells(int32_t Count, int32_t Columns, TVLMDisplayMode Mode, const TVLMGeometry& G,
                    std::vector<TVLMCellPos>& Cells, int32_t& TotalWidth, int32_t& TotalHeight) {
    Cells.assign(static_cast<size_t>(std::max(Count, 0)), TVLMCellPos{});
    int32_t col = 0, row = 0;
    int64_t tw = 0, th = 0;
    for (int32_t i = 0; i < Count; ++i) {
        // With 100 x 100 cells, gaps of 4 and 3 columns, cell 5 has column 2 and row 1, so in
        // mdGrid it lies at 212, 108.
        int64_t x = int64_t(col) * (G.ThumbWidth + G.HorizBorder);
        int64_t y = int64_t(row) * (G.ThumbHeight + G.VertBorder);
        if (Mode == mdGrid) {
            x += G.HorizBorder;
            y += G.VertBorder;
        }
        // The plane is bounded so that every coordinate stays a 32-bit value.
        x = std::min<int64_t>(x, INT32_MAX / 2);
        y = std::min<int64_t>(y, INT32_MAX / 2);
        TVLMCellPos& c = Cells[static_cast<size_t>(i)];
        c.X = static_cast<int32_t>(x);
        c.Y = static_cast<int32_t>(y);
        c.Row = row;
        c.Col = col;
        tw = std::max(tw, x);
        th = std::max(th, y);
        ++col;
        if (Mode == mdSingle) {
            col = 0;
            row = 0;
        } else if (col == Columns) {
            // Columns of 0 never gets here, as col is at least 1 by now, which gives the single
            // endless row.
            col = 0;
            ++row;
        }
    }
    TotalWidth = static_cast<int32_t>(std::min<int64_t>(tw + G.ThumbWidth + G.HorizBorder, INT32_MAX / 2));
    TotalHeight = static_cast<int32_t>(std::min<int64_t>(th + G.ThumbHeight + G.VertBorder, INT32_MAX / 2));
}

double VLMScrollFactor(int32_t Client, int32_t MaxOrigin) {
    // A client of 500 and a largest origin of 1000 give 1499 / 65536, so position 65535 maps to
    // 1498; the limit to MaxOrigin is not applied here.
    return (double(Client) + double(MaxOrigin) - 1.0) / 65536.0;
}

int32_t VLMScrollUnits(int32_t Pixels, double Factor) {
    if (Factor <= 0) return 0;
    // Both directions truncate, so with that factor 100 pixels become 4371 units, which map back
    // to origin 99.
    return static_cast<int32_t>(std::trunc(double(Pixels) / Factor));
}

int32_t VLMScrollOrigin(uint16_t Position, double Factor) {
    return static_cast<int32_t>(std::trunc(double(Position) * Factor));
}

namespace {
int32_t FloorDiv(int32_t A, int32_t B) { return B > 0 ? A / B : 0; }  // div, towards zero
}  // namespace

int32_t VLMImageAtPlanePoint(int32_t PlaneX, int32_t PlaneY, int32_t Columns, int32_t Count, const TVLMGeometry& G,
                             const std::vector<TVLMCellPos>& Cells) {
    const int32_t row = FloorDiv(PlaneY, G.VertBorder + G.ThumbHeight);
    const int32_t col = FloorDiv(PlaneX, G.HorizBorder + G.ThumbWidth);
    const int64_t idx = int64_t(col) + int64_t(row) * Columns;
    if (idx >= Count) return -1;
    if (idx < 0) return static_cast<int32_t>(std::max<int64_t>(idx, INT32_MIN));
    const TVLMCellPos& c = Cells.at(static_cast<size_t>(idx));
    // A point right of the last column can compute an index in the next row; the rectangle test
    // turns it down: with 3 columns x 320 gives index 3, whose cell ends at x 103.
    if (PlaneX < c.X || PlaneX > c.X + G.ThumbWidth - 1 || PlaneY < c.Y || PlaneY > c.Y + G.ThumbHeight - 1) return -1;
    return static_cast<int32_t>(idx);
}

int32_t VLMInsertingPoint(int32_t PlaneX, int32_t PlaneY, int32_t Columns, int32_t Count, const TVLMGeometry& G) {
    const int32_t row = FloorDiv(PlaneY, G.VertBorder + G.ThumbHeight);
    int32_t col = FloorDiv(PlaneX, G.HorizBorder + G.ThumbWidth);
    if (Columns > 0 && col > Columns) col = Columns;
    const int64_t idx = int64_t(col) + int64_t(row) * Columns;
    return static_cast<int32_t>(std::min<int64_t>(idx, Count));
}

namespace {
// Byte offsets where the code points of Text start.
std::vector<size_t> CharStarts(const std::string& Text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < Text.size(); ++i)
        if ((static_cast<uint8_t>(Text[i]) & 0xC0) != 0x80) starts.push_back(i);
    return starts;
}
}  // namespace

std::string VLMTruncateCaption(const std::string& Text, int32_t Width, TVLMTruncSide Side,
                               const std::function<int32_t(const std::string&)>& Measure) {
    const std::vector<size_t> starts = CharStarts(Text);
    const int32_t len = static_cast<int32_t>(starts.size());
    std::string current = Text;
    // Each round cuts the full Text anew: "photo" becomes "pho..." then "ph..." with vlmtsLeft,
    // "...hoto" then "...oto" with vlmtsRight.
    for (int32_t k = 2;; ++k) {
        if (Measure(current) <= Width) break;
        if (static_cast<int32_t>(CharStarts(current).size()) < 2) break;
        // The beginning keeps length - k characters, the end those from k (1-based) on.
        const int32_t keep = Side == vlmtsLeft ? len - k : len - k + 1;
        if (keep <= 0) break;
        if (Side == vlmtsLeft)
            current = Text.substr(0, starts[static_cast<size_t>(keep)]) + "...";
        else
            current = "..." + Text.substr(starts[static_cast<size_t>(k - 1)]);
    }
    return current;
}

}  // namespace velbrin
