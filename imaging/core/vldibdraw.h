// Drawing DIBs on canvases: packed DIBs, the strips of the print path, and the fast DIB drawer
// the views keep a handle of (here a canvas stretch in the smoothing mode; its handles are
// numbers a program opens and closes).
#pragma once

#include <cstdint>

#include "platform/gdi/canvas.h"
#include "platform/gdi/dib.h"

namespace velbrin {

class TVLBitmap;
class TVLPackedDIB;

// Draws rows Y .. Y + Height - 1 (columns X .. X + Width - 1) of Bitmap 1:1 at (DestX, DestY)
// through a packed DIB, logging the steps to the print log.
void VLPrintPictStrip(plat::TCanvas* Canvas, int32_t DestX, int32_t DestY, TVLBitmap& Bitmap, int32_t X, int32_t Y,
                      int32_t Width, int32_t Height);

// Stretches the source rectangle of a packed DIB onto the destination rectangle (nearest pixel,
// SRCCOPY). Nothing for a block whose header, colour table or rows are not wholly inside it.
void VLDrawPackedDIB(plat::TCanvas* Canvas, const TVLPackedDIB& DIB, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                     int32_t SrcHeight, int32_t DestX, int32_t DestY, int32_t DestWidth, int32_t DestHeight);

using TDrawDibHandle = uintptr_t;

// A new handle of the DIB drawer (never 0).
TDrawDibHandle VLDrawDibOpen();
// False for a handle that is not open.
bool VLDrawDibClose(TDrawDibHandle Handle);
// Draws the source rectangle of the DIB on the destination rectangle, smoothing reductions.
// False for a handle that is not open or a DIB the canvas cannot draw. Flags are accepted and
// ignored.
bool VLDrawDibDraw(TDrawDibHandle Handle, plat::TCanvas* Canvas, int32_t XDst, int32_t YDst, int32_t DXDst,
                   int32_t DYDst, const plat::TBitmapInfo& Info, const void* Bits, int32_t XSrc, int32_t YSrc,
                   int32_t DXSrc, int32_t DYSrc, uint32_t Flags);
// Palettes do not exist on the screens served here: no colour changes (0).
uint32_t VLDrawDibRealize(TDrawDibHandle Handle, plat::TCanvas* Canvas, bool Background);

// Draws through the drawer with Handle; with Handle 0 a 24-bit DIB goes through a handle opened
// and closed for the call, other depths through a plain stretch (SRCCOPY). The result is not
// reported.
void DrawDibDrawEmu(TDrawDibHandle Handle, plat::TCanvas* Canvas, int32_t XDst, int32_t YDst, int32_t DXDst,
                    int32_t DYDst, const plat::TBitmapInfo& Info, const void* Bits, int32_t XSrc, int32_t YSrc,
                    int32_t DXSrc, int32_t DYSrc, uint32_t Flags);
// Stretches in the smoothing mode (HALFTONE), SRCCOPY.
void DrawDib(plat::TCanvas* Canvas, int32_t XDst, int32_t YDst, int32_t DXDst, int32_t DYDst,
             const plat::TBitmapInfo& Info, const void* Bits, int32_t XSrc, int32_t YSrc, int32_t DXSrc, int32_t DYSrc);

}  // namespace velbrin
