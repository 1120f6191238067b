/*
 * Paints frames and hint boxes straight onto the caller's canvas, whose pen, font and brush stay
 * changed afterwards. The hint routine sets the font before measuring, because the box size
 * depends on it. It then moves the corner inside the limits, copies the covered pixels and only
 * after that paints, so the copy holds nothing of the box.
 */
#include "imaging/view/vldrawing.h"

#include <algorithm>

namespace velbrin {

void VLDraw3DRect(plat::TPaintCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, plat::TColor Color1,
                  plat::TColor Color2) {
    Canvas.Pen.Mode = plat::pmCopy;
    Canvas.Pen.Style = plat::psSolid;
    Canvas.Pen.Color = Color1;
    Canvas.MoveTo(X1, Y2);
    Canvas.LineTo(X1, Y1);
    Canvas.LineTo(X2, Y1);
    Canvas.Pen.Color = Color2;
    // Starting again at (X1, Y2) lets Color2 replace Color1 on that shared corner pixel.
    Canvas.MoveTo(X1, Y2);
    Canvas.LineTo(X2, Y2);
    Canvas.LineTo(X2, Y1);
}

void VLDrawHint(plat::TPaintCanvas& Canvas, int32_t& X, int32_t& Y, const std::string& Text, const plat::TFont& Font,
                const plat::TBrush& Brush, plat::TBitmap& SavedBitmap, int32_t MaxX, int32_t MaxY, plat::TColor Color1,
                plat::TColor Color2) {
    Canvas.Font = Font;
    Canvas.Brush = Brush;
    const int32_t w = Canvas.TextWidth(Text) + 12;
    const int32_t h = Canvas.TextHeight(Text) + 12;
    // The upper limit is applied last and wins: with MaxX 200 and w 60, X 180 becomes 139, and
    // with w 240 X becomes -41.
    X = std::min(std::max(X, 0), MaxX - w - 1);
    Y = std::min(std::max(Y, 0), MaxY - h - 1);

    // Save what the box covers; pixels beyond the canvas are saved as black.
    SavedBitmap.SetPixelFormat(plat::pf24bit);
    SavedBitmap.SetSize(w, h);
    for (int32_t row = 0; row < h; ++row) {
        uint8_t* p = SavedBitmap.ScanLine(row);
        for (int32_t col = 0; col < w; ++col, p += 3) {
            const plat::TColor c = Canvas.Pixels(X + col, Y + row);
            const uint32_t rgb = c == plat::CLR_INVALID ? 0 : static_cast<uint32_t>(c);
            p[0] = plat::GetBValue(rgb);
            p[1] = plat::GetGValue(rgb);
            p[2] = plat::GetRValue(rgb);
        }
    }

    Canvas.FillRect(plat::TRect{X + 6, Y + 6, X + w, Y + h});
    VLDraw3DRect(Canvas, X + 6, Y + 6, X + w - 1, Y + h - 1, Color1, Color2);
    Canvas.TextOut(X + 9, Y + 9, Text);
}

}  // namespace velbrin
