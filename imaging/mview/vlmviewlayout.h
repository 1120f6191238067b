// The arithmetic of the multi-image view, kept apart from the control so that it can be checked
// without a window: where the cells lie on the view's plane, how many columns a grid width gives,
// how the 0..65535 scroll bars map to the plane, which cell a point hits, and how a caption too
// wide for its cell is shortened.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velbrin {

enum TVLMDisplayMode : uint8_t { mdGrid, mdSingle };
// Which end of a caption too wide for its cell is kept: vlmtsLeft the beginning, vlmtsRight the end.
enum TVLMTruncSide : uint8_t { vlmtsLeft, vlmtsRight };

// The cell geometry every calculation shares.
struct TVLMGeometry {
    int32_t ThumbWidth = 100, ThumbHeight = 100;
    int32_t HorizBorder = 4, VertBorder = 4;
};

struct TVLMCellPos {
    int32_t X = 0, Y = 0, Row = 0, Col = 0;
};

// Columns of the grid: GridWidth above 0 as it is; -1 as many as fit the client width; 0 (and a
// fit of 0) one row that never wraps, answered as 0.
int32_t VLMResolveColumns(int32_t GridWidth, int32_t ClientWidth, const TVLMGeometry& G);

// Places Count cells in list order into Cells and answers the plane's extent in TotalWidth and
// TotalHeight (an empty view has the extent of one cell and its gaps).
void VLMLayoutCells(int32_t Count, int32_t Columns, TVLMDisplayMode Mode, const TVLMGeometry& G,
                    std::vector<TVLMCellPos>& Cells, int32_t& TotalWidth, int32_t& TotalHeight);

// The largest origin along an axis: max(total - client, 0).
inline int32_t VLMMaxOrigin(int32_t Total, int32_t Client) { return Total > Client ? Total - Client : 0; }

// A scroll bar spans 0..65535 and position p stands for the origin trunc(p x factor).
constexpr int32_t vlmScrollRange = 65535;
double VLMScrollFactor(int32_t Client, int32_t MaxOrigin);
int32_t VLMScrollUnits(int32_t Pixels, double Factor);      // trunc(pixels / factor)
int32_t VLMScrollOrigin(uint16_t Position, double Factor);  // trunc(position x factor)

// The cell index under plane point (PlaneX, PlaneY) (client point plus origin), -1 in a gap or
// past the last image; a negative index from a negative point is answered as it is.
int32_t VLMImageAtPlanePoint(int32_t PlaneX, int32_t PlaneY, int32_t Columns, int32_t Count, const TVLMGeometry& G,
                             const std::vector<TVLMCellPos>& Cells);
// The index before which a picture dropped at the plane point goes (at most Count).
int32_t VLMInsertingPoint(int32_t PlaneX, int32_t PlaneY, int32_t Columns, int32_t Count, const TVLMGeometry& G);

// Text shortened until Measure(text) is at most Width: with vlmtsLeft the first length - k
// characters and "...", with vlmtsRight "..." and the characters from k on (k = 2, 3, ...). It stops
// once the text fits, when the current text has fewer than 2 characters, or when nothing would be
// kept (the last shortened text stays). Characters are UTF-8 code points.
std::string VLMTruncateCaption(const std::string& Text, int32_t Width, TVLMTruncSide Side,
                               const std::function<int32_t(const std::string&)>& Measure);

}  // namespace velbrin
