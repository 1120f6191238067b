// What the views paint around and behind an image: thirteen background styles (plain and hatched
// fills, a chessboard for transparent images, a gradient, and three framed looks that make the
// image a sheet lying on the background), a wallpaper over them, and the drop shadows.
#pragma once

#include <cstdint>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/graphics.h"
#include "platform/rtl/types.h"
#include "platform/ui/paintcanvas.h"

namespace velbrin {

enum TVLBackgroundStyle : uint8_t {
    vlbsSolid,
    vlbsHorizontal,
    vlbsVertical,
    vlbsFDiagonal,
    vlbsBDiagonal,
    vlbsCross,
    vlbsDiagCross,
    vlbsChessboard,
    vlbsDiagonals,
    vlbsCropped,
    vlbsCropShadow,
    vlbsGradient,
    vlbsSoftShadow
};

enum TVLWallPaperStyle : uint8_t { vlwoNormal, vlwoStretch, vlwoTile };

enum TVLShadowType : uint8_t { vlstNone, vlstSolid, vlstSmooth1, vlstSmooth2 };

// The colour of the second chessboard squares and of the diagonals: Color resolved to RGB, each
// channel inverted.
plat::TColor VLInvertedColor(plat::TColor Color);

// Draws Style over the area (X, Y, Width, Height) of Canvas. Bitmap, when given, is the 24-bit
// platform bitmap behind Canvas (the chessboard and the shadows then write its rows directly; the
// soft shadow needs it). (ImgX1, ImgY1)-(ImgX2, ImgY2) is where the image lies, right and bottom
// exclusive. Designing turns the framed looks into plain fills. WallPaper, when not empty, is then
// drawn from (0, 0) of the canvas in WallPaperStyle.
// Hatched styles paint the gaps between their lines white first, so nothing of an earlier frame
// shows through them.
void VLDrawBackground(bool Designing, plat::TPaintCanvas& Canvas, plat::TBitmap* Bitmap, TVLBackgroundStyle Style,
                      plat::TColor Color, int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t ImgX1,
                      int32_t ImgY1, int32_t ImgX2, int32_t ImgY2, int32_t ChessSize, plat::TBrushStyle ChessBrush,
                      plat::TColor GradientEnd, const plat::TBitmap* WallPaper, TVLWallPaperStyle WallPaperStyle);

// Fills Rect (right and bottom exclusive) with a two-colour linear gradient: Color1 on the first
// row (column), moving towards Color2 by (Color2 - Color1) * i / size for row (column) i. Always
// true: the fill is the library's own.
bool VLDrawGradient(const plat::TRect& Rect, plat::TPaintCanvas& Canvas, plat::TColor Color1, plat::TColor Color2,
                    bool Vertical);

// Drop shadows on the inclusive rectangle (X1, Y1)-(X2, Y2), right of and below an image. The
// smooth kinds change the pixels of Bitmap (24-bit) where they lie inside it, else those of the
// canvas; vlstSolid fills with the canvas's brush. Color is not used by the smooth kinds.
void VLRightShadow(plat::TPaintCanvas& Canvas, plat::TBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                   TVLShadowType ShadowType, plat::TColor Color);
void VLBottomShadow(plat::TPaintCanvas& Canvas, plat::TBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                    TVLShadowType ShadowType, plat::TColor Color);
// A soft shadow on all sides of the inclusive image rectangle, shifted 2 pixels right and down:
// the pixels of Bitmap (24-bit) up to 5 pixels around the image, outside it, are darkened by a
// blurred rectangle.
void VLRectShadow(plat::TBitmap& Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, plat::TColor Color);

}  // namespace velbrin
