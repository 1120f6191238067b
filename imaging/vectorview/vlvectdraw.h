// Drawing of vector objects onto a platform bitmap, through the platform canvas: every object in
// list order (the first lowest), either directly or each through an off-screen render buffer
// that gives it its transparency, a soft shadow and, at twice the size reduced, smooth edges.
//
// Coordinates: with a view, object corners (bitmap pixels, right and bottom inclusive) go to
// client coordinates through the view's conversions, each corner separately; without one, or
// when drawing into the picture itself, bitmap coordinates are drawn as they are.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/vector/velbrinvect.h"
#include "platform/gdi/bitmap.h"
#include "platform/ui/paintcanvas.h"

namespace velbrin {

class TVelbrinView;

// Raised before and after an object is drawn: the object's handle, the destination, the object's
// converted rectangle and whether the alpha pass of the render path draws. Handled (before only)
// keeps the drawer from drawing the object itself.
using TVLDrawObjectEvent = std::function<void(plat::TObject* Sender, int32_t hobj, plat::TBitmap& Dest,
                                              const plat::TRect& Rect, bool DrawingAlpha, bool& Handled)>;

// What the last drawing of an object covered, in destination coordinates: its extent (an empty
// extent is (2000000000, 2000000000, -2000000000, -2000000000)), the pen width used and, for
// polylines, the client points drawn.
struct TVLVDrawn {
    plat::TRect DrawnRect{2000000000, 2000000000, -2000000000, -2000000000};
    int32_t DrawnPenWidth = 0;
    std::vector<plat::TPoint> DrawnPoints;
};

class TVLVectDrawer {
public:
    // Objects and View must outlive the drawer; View may be nullptr (bitmap coordinates only).
    TVLVectDrawer(TVelbrinVect& Objects, TVelbrinView* View);
    ~TVLVectDrawer();
    TVLVectDrawer(const TVLVectDrawer&) = delete;
    TVLVectDrawer& operator=(const TVLVectDrawer&) = delete;

    bool ObjGraphicRender = false;  // each object through the render buffer
    bool ZoomObjectsWidth = true;   // pen widths grow with the zoom
    TResampleFilter BitmapResampleFilter = rfNone;
    int32_t ObjectDragging = 0;       // above 0: bitmap objects drawn with rfNone
    plat::TObject* Sender = nullptr;  // named by the events
    int32_t EditingObject = -1;       // its editor shows its text: only its box is drawn
    uint8_t MemoCharset = 0;          // the code page of memos' text (vlcharinfo.h)
    TVLDrawObjectEvent OnBeforeDrawObject;
    TVLDrawObjectEvent OnAfterDrawObject;

    // Draws object hobj, or every listed object when hobj is negative, onto Dest (24 or 32 bits).
    // BitmapCoords: bitmap coordinates and no skipping of objects outside the view's image.
    // Antialias has an effect only on the render path.
    void DrawObjectAll(bool BitmapCoords, plat::TBitmap& Dest, bool Antialias, int32_t hobj);
    // Draws one object; false when it was not drawn (hidden, invisible, outside the image).
    bool DrawObject(int32_t hobj, plat::TBitmap& Dest, bool Clip, bool UseView, TVLBitmap* Buffer, int32_t Mult,
                    bool DrawingAlpha);
    // Draws into a library bitmap in bitmap coordinates: every object (hobj -1) or one. With
    // Antialias the render path is used for the call. A 24-bit bitmap held as a platform bitmap
    // is drawn into directly; any other goes through a 24-bit copy converted back.
    void DrawObjectsToBitmapEx(TVLBitmap& Bitmap, bool Antialias, int32_t hobj);
    // Point markers of the one selected polyline (its drawn points).
    void DrawPolylinePoints(plat::TPaintCanvas& Canvas);

    // The pen width to use for Obj at zoom factors Zx, Zy; for bitmap objects at a zoom other
    // than 1 the far corner moves to the pixel before the next one, covering its last pixels.
    int32_t AdjustCoords(const TVLVObject& Obj, int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2, int32_t X2Next,
                         int32_t Y2Next, double Zx, double Zy) const;
    int32_t VXBmp2Scr(int32_t V, bool UseView, int32_t Mult) const;
    int32_t VYBmp2Scr(int32_t V, bool UseView, int32_t Mult) const;
    // The triangle of a line end shape at T (the other end O; w across, h along the line); false
    // for vlsNONE.
    static bool LineShapeTriangle(int32_t TX, int32_t TY, int32_t OX, int32_t OY, TVLShape Shape, int32_t W, int32_t H,
                                  std::array<plat::TPoint, 3>& Out);
    // A ruler between two client points in Unit, and an angle of three bitmap points; both widen
    // Rect by what they draw. Izx, Izy are the inverse zoom factors.
    void DrawRuler(plat::TPaintCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TVLUnits Unit,
                   plat::TColor Color, int32_t Width, TVLVRulerType RulerType, double Izx, double Izy,
                   plat::TRect& Rect, const TVLLogFontA* Font);
    // The text of a quoting ruler between two client points: its length in Unit and the unit's
    // label.
    std::string QuoteText(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TVLUnits Unit, double Izx, double Izy) const;
    void DrawAngle(plat::TPaintCanvas& Canvas, const std::array<plat::TPoint, 3>& Points, plat::TColor Color,
                   int32_t Width, plat::TRect& Rect, bool UseView, int32_t Mult, double Izx, double Izy,
                   const TVLLogFontA* Font);

    // The last drawing of an object; nullptr when it was never drawn.
    const TVLVDrawn* Drawn(int32_t hobj) const;
    // The render buffer (nullptr before the first render-path drawing).
    TVLBitmap* RenderBuffer() const { return FRenderBuffer.get(); }

private:
    void DrawRendered(bool BitmapCoords, plat::TBitmap& Dest, bool Antialias, int32_t hobj);
    void DrawKind(TVLVObject& O, int32_t hobj, TVLVDrawn& D, plat::TBitmap& Dest, plat::TPaintCanvas& C,
                  const std::array<int32_t, 4>& R, int32_t PenWidth, double Zx, double Zy, bool UseView, int32_t Mult,
                  TVLBitmap* Buffer, bool DrawingAlpha);
    void DrawBitmapObject(plat::TBitmap& Dest, plat::TPaintCanvas& C, TVLVObject& O, int32_t X1, int32_t Y1, int32_t X2,
                          int32_t Y2, TVLBitmap* Buffer, int32_t PenWidth);
    void DrawText(plat::TPaintCanvas& C, const TVLVObject& O, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, double Zy,
                  plat::TRect& Rect);
    void DrawCurvedText(plat::TPaintCanvas& C, const TVLVObject& O, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                        plat::TRect& Rect);
    void DrawLineLabel(plat::TPaintCanvas& C, const TVLVObject& O, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                       double Zy, plat::TRect& Rect);
    TVLVDrawn& DrawnOf(int32_t hobj);
    void SetFont(plat::TPaintCanvas& C, const TVLLogFontA* Font, double Izy, plat::TColor Color) const;

    TVelbrinVect& FObjects;
    TVelbrinView* FView;
    std::vector<TVLVDrawn> FDrawn;  // by handle
    std::unique_ptr<TVLBitmap> FRenderBuffer;
    plat::TBitmap FAlphaSurface;  // the alpha pass draws here in grey; its red becomes the alpha
};

}  // namespace velbrin
