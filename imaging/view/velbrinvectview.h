// The vector-object view: a single-image view that shows, over its picture, the vector objects of
// the object set it owns (TVelbrinVect, the headless model with the accessors by handle) and draws
// them through the object drawer. Changes of the objects repaint the view; the picture's size and
// resolution are handed to the objects for importing, turning and measuring.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/vector/velbrinvect.h"
#include "imaging/view/velbrinview.h"
#include "imaging/view/vlmemoinplace.h"
#include "imaging/view/vlvectdraw.h"

namespace velbrin {

class TVelbrinVectView : public TVelbrinView {
public:
    explicit TVelbrinVectView(plat::TComponent* AOwner);
    ~TVelbrinVectView() override;

    TVelbrinVect& Objects() { return *FObjects; }
    TVLVectDrawer& Drawer() { return *FDrawer; }

    // Each object drawn through the render buffer (transparency, soft shadows); with
    // ObjAntialias also at twice the size, reduced. Both repaint.
    bool ObjGraphicRender() const { return FDrawer->ObjGraphicRender; }
    virtual void SetObjGraphicRender(bool Value);
    bool ObjAntialias() const { return FObjAntialias; }
    void SetObjAntialias(bool Value);
    bool ZoomObjectsWidth() const { return FDrawer->ZoomObjectsWidth; }
    void SetZoomObjectsWidth(bool Value);
    TResampleFilter BitmapResampleFilter() const { return FDrawer->BitmapResampleFilter; }
    void SetBitmapResampleFilter(TResampleFilter Value);
    // While the count is above 0 the objects are not painted; neither call repaints.
    void ObjLockPaint() { ++FObjPaintLock; }
    void ObjUnLockPaint() { FObjPaintLock = std::max(FObjPaintLock - 1, 0); }
    int32_t ObjPaintLockCount() const { return FObjPaintLock; }

    // As the single-image view's Assign; then nullptr removes every object, and another vector view
    // gives a copy of its objects (bitmaps included) and its scale.
    void Assign(plat::TObject* Source);

    // The picture as the base view composes it, then the objects in client coordinates.
    void PaintToEx(TVLBitmap& Bitmap, RenderRowTable* Rows, const plat::TRect* ClipRect, bool DrawBackground,
                   bool DrawGadgets) override;
    void VPaintTo(plat::TBitmap& Dest);

    // Draws the objects (every one, or one) into a bitmap in bitmap coordinates; the objects stay.
    void DrawObjectsToBitmap(TVLBitmap& Bitmap, bool Antialias) { DrawObjectsToBitmapEx(Bitmap, Antialias, -1); }
    void DrawObjectsToBitmapEx(TVLBitmap& Bitmap, bool Antialias, int32_t hobj);
    void DrawOneObjectToBitmap(int32_t hobj, TVLBitmap& Bitmap, bool Antialias) {
        DrawObjectsToBitmapEx(Bitmap, Antialias, hobj);
    }
    // The same into the view's own picture, then a repaint and an image change.
    void CopyObjectsToBack(bool Antialias);
    void CopyObjectToBack(int32_t hobj, bool Antialias);

    // Measures of the view's selection in the objects' unit (centroid in bitmap pixels).
    double GetSelectionLen();
    double GetSelectionArea();
    plat::TPoint GetSelectionCentroid();
    // Scale such that the selection's outline measures Length units.
    void SetScaleFromSelectionLen(double Length);

    // A closed polyline round the region of similar pixels under client point (X, Y); -1 when
    // there is none. Then a repaint.
    int32_t CreatePolygonFromEdge(int32_t X, int32_t Y, bool MaxFilter, int32_t Tolerance);
    // Polylines round the selection's outlines; their count. No repaint.
    int32_t CreatePolygonsFromSelection();
    // A bitmap object cut out of the picture by the selection: the selected pixels of its box,
    // opaque inside the selection and transparent outside; with Feather above 0 the opacity falls
    // off linearly over Feather pixels inside the edges, with Smooth each opaque pixel then takes
    // the mean of its four neighbours' opacity. -1 (nothing added) without a selection.
    int32_t CreateImageFromSelectedArea(int32_t Feather, bool Smooth);
    // Objects turned about their centre or with a quarter turn of the picture; then a repaint.
    void RotateObject(int32_t hobj, double Angle, TVLRotateCenter Center);
    void RotateAllObjects(double Angle, TVLRotateCenter Center);

    // In-place editing of memo objects. SetObjTextEditMode ends the interactions (and any edit),
    // selects hobj alone and puts the editor over it; nothing is edited for another kind or a
    // memo that is not editable. GetObjTextEditMode answers the memo being edited, -1 none.
    void SetObjTextEditMode(int32_t hobj);
    int32_t GetObjTextEditMode() const { return FMemoEditor->EditingObject(); }
    TVLMemoInPlaceEditor& MemoEditor() { return *FMemoEditor; }
    // Ends what the mouse and the editor are doing: an edit gives its text back to the object.
    virtual void CancelInteracts();

    // The resolution also sets the objects' units.
    void SetDPIX(int32_t Value) override;
    void SetDPIY(int32_t Value) override;

protected:
    // After zooming and scrolling the editor follows its object.
    void ViewChange(int32_t Change) override;

private:
    // The picture's size and resolution into the objects (without a repaint).
    void SyncObjects();

    std::unique_ptr<TVelbrinVect> FObjects;
    std::unique_ptr<TVLVectDrawer> FDrawer;
    std::unique_ptr<TVLMemoInPlaceEditor> FMemoEditor;
    bool FObjAntialias = false;
    int32_t FObjPaintLock = 0;
    bool FSyncing = false;
};

}  // namespace velbrin
