// The vector-object view: a single-image view that shows, over its picture, the vector objects of
// the object set it owns (TVelbrinVect, the headless model with the accessors by handle) and draws
// them through the object drawer. Changes of the objects repaint the view; the picture's size and
// resolution are handed to the objects for importing, turning and measuring.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/vector/velbrinvect.h"
#include "imaging/vectorview/vlmemoinplace.h"
#include "imaging/vectorview/vlmouseinteractvt.h"
#include "imaging/vectorview/vlvectdraw.h"
#include "imaging/vectorview/vlvectscenecache.h"
#include "imaging/view/velbrinview.h"
#include "platform/gdi/picture.h"

namespace velbrin {

using TVLVObjectEvent = std::function<void(plat::TObject* Sender, int32_t hobj)>;
// A grip drag is about to move or resize hobj by (OffsetX, OffsetY) bitmap pixels; the handler
// may change the step, which the following selected objects then take too.
using TVLVObjectMoveResizeEvent =
    std::function<void(plat::TObject* Sender, int32_t hobj, int32_t Grip, int32_t& OffsetX, int32_t& OffsetY)>;
using TVLVDragLenEndEvent = std::function<void(plat::TObject* Sender, double Value)>;
// The measuring hint is about to show Value as Text; the handler may change the text.
using TVLVMeasureHintEvent = std::function<void(plat::TObject* Sender, std::string& Text, double Value)>;

class TVelbrinVectView : public TVelbrinView {
public:
    explicit TVelbrinVectView(plat::TComponent* AOwner);
    ~TVelbrinVectView() override;

    TVelbrinVect& Objects() { return *FObjects; }
    TVLVectDrawer& Drawer() { return *FDrawer; }

    // The view's layers and its objects in one record: the int32 stream position of the objects'
    // record, the layers file (layer images of the I/O component's type LayersFormat), the
    // objects' record. The position is absolute: a combined record is read from the position it
    // was written at. Loading answers false when the layers or the objects are refused (a damaged
    // layers file raises EReadError with the reason, as the layers' own load does); each part
    // stays as it was unless it was read whole.
    void SaveToStreamAll(plat::TStream& Stream, int32_t LayersFormat);
    bool LoadFromStreamAll(plat::TStream& Stream);
    // The same as a file, written through a safe replacement (the old file stays on failure).
    void SaveToFileAll(const std::string& FileName, int32_t LayersFormat);
    bool LoadFromFileAll(const std::string& FileName);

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

    // Anything may have changed: the next composition draws the objects anew.
    void Update() override;
    // The picture as the base view composes it, then the objects in client coordinates. Into the
    // view's back buffer the objects are drawn only when they, what their drawing depends on or
    // the picture under them changed since the last composition; else they are copied from it.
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

    // Measures of the view's selection in the objects' unit (centroid in bitmap pixels). While a
    // polygon selection is being drawn its length takes in, with MeasureToMouse, the segment from
    // its last point to where the mouse last moved.
    bool MeasureToMouse = true;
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

    // In-place editing of text, line-label and memo objects. SetObjTextEditMode ends the
    // interactions (and any edit), selects hobj alone (two selection events: emptied, then
    // selected) and puts the editor over it; nothing is
    // edited for another kind or an object that is not editable. GetObjTextEditMode answers the
    // object being edited, -1 none.
    void SetObjTextEditMode(int32_t hobj);
    int32_t GetObjTextEditMode() const { return FMemoEditor->EditingObject(); }
    bool IsEditMode() const { return GetObjTextEditMode() >= 0; }
    TVLMemoInPlaceEditor& MemoEditor() { return *FMemoEditor; }
    // The text of a memo as laid out in its own box, a line feed at every line end (an edited
    // memo's text as its editor holds it); empty for another kind. The text is drawn onto the
    // back buffer, which the next paint draws anew.
    std::string GetMemoFormattedString(int32_t hobj);
    // Ends what the mouse and the editor are doing: an edit gives its text back to the object.
    // Also when the view is resized, and before objects are removed or replaced.
    virtual void CancelInteracts();
    // A resize ends the interactions; while an object is edited, the focus the view gets goes on
    // to the editor.
    void WndProc(plat::TMessage& Message) override;

    // ---- editing the objects with the mouse
    // Grips of an object: 1 at (X1, Y1), 2 at (X2, Y2), 3 the object itself, 4 (X2, Y1), 5 (X1, Y2),
    // 6 and 7 the middles of the left and right sides, 8 and 9 of the top and bottom.
    TVLMouseInteractVt GetMouseInteractVt() const { return FMouseInteractVt; }
    // Ends the interactions; then the first mode newly in Value (in the order of precedence)
    // becomes the only one, with miUnStampMode kept from Value. The placing modes and polyline
    // editing empty the base view's modes.
    void SetMouseInteractVt(TVLMouseInteractVt Value);
    // A non-empty base set keeps only the measuring modes and miUnStampMode.
    void SetMouseInteract(TVLMouseInteract Value) override;

    bool SelectOnMouseDown = true;  // a press selects; a press on a selected object waits for the release
    bool RubberBandSelect = true;   // a drag from empty space selects the objects inside its box
    bool StampCentered = false;     // a click places the template centred on it
    bool MoveBeyondImage = true;    // moved objects may leave the picture
    bool FilledBoxHit = false;      // an unfilled box is hit inside too
    bool AutoEditNewText = true;    // a new text or memo is edited in place at once
    bool AltKeyHeld = false;        // resizing keeps the aspect ratio as with Alt held
    int32_t HitDistanceLimit = -1;  // client pixels; negative: no limit
    int32_t GripHalfSize = 4;
    // Selected objects show only a diamond at their centre, which alone moves them.
    bool CenterGripOnly = false;
    plat::TPen GripPen{plat::clBlack, 1, plat::psSolid, plat::pmCopy};
    plat::TBrush GripBrush{plat::clBlack, plat::bsSolid};
    // A picture drawn centred on each grip instead of the square; GripHalfSize becomes half its
    // larger side. nullptr or an empty picture brings the squares back, at their former size.
    plat::TPicture& GripImage() { return FGripImage; }
    void SetGripImage(plat::TPicture* Value);
    TVLPolylineEndingMode PolylineEndingMode = vlemDoubleClick;

    plat::TNotifyEvent OnSelectObject;
    TVLVObjectEvent OnUserSelectObject;
    TVLVObjectEvent OnUserDeselectObject;
    TVLVObjectEvent OnNewObject;
    TVLVObjectEvent OnObjectClick;
    TVLVObjectEvent OnObjectDblClick;
    TVLVObjectEvent OnObjectOver;
    TVLVObjectMoveResizeEvent OnObjectMoveResize;
    // Before the first step of a change; the objects' OnVectorialChanged follows the change.
    plat::TNotifyEvent OnBeforeVectorialChanged;
    TVLVDragLenEndEvent OnDragLenEnd;

    // ---- the measuring hint: while measuring (miArea, miLineLen, miDragLen) a box near the mouse
    // shows the area or length of the view's selection, or the length dragged, in MUnit.
    bool HintVisible() const { return FHintVisible; }
    // The last value shown; a measure of 0 keeps the one before.
    double MeasuredValue() const { return FMeasuredValue; }
    plat::TFont HintFont;
    plat::TBrush HintBrush{plat::TColor(0x60FFFF), plat::bsSolid};
    TVLVMeasureHintEvent OnMeasureHint;
    // Shows the hint at client (X, Y) (-1000000 for both: where it was last; negative values
    // count as 0), with the measure of the current mode; nothing while the hint is off.
    void HintShow(int32_t X, int32_t Y);
    // Takes the hint off the screen (it stays on, to be shown again).
    void HintRestore();
    void UpdateHint(int32_t X, int32_t Y) {
        HintRestore();
        HintShow(X, Y);
    }
    // The text shown and the client rectangle of its box ("" and an empty rectangle when none).
    const std::string& HintText() const { return FHintText; }
    plat::TRect HintRect() const { return FHintRect; }

    // The nearest object to bitmap point (X, Y) (the upper one of equal distances) with its
    // distance in bitmap pixels; -3 when there is none or it lies beyond HitDistanceLimit.
    int32_t FindNearObj(int32_t X, int32_t Y, bool SelectableOnly, double& Distance);
    // The distance of bitmap point (X, Y) from an object; -1 for a kind that has none.
    double CalcDistPtObj(const TVLVObject& Obj, int32_t X, int32_t Y) const;
    // The selection position of the first selected object with a grip under client (X, Y), and
    // the grip; -4 and grip 0 when none.
    int32_t FindSelGrip(int32_t X, int32_t Y, int32_t& Grip);
    // The client point of grip 1..9 (but 3) of an object; 3 is the centre grip of CenterGripOnly.
    plat::TPoint GripPoint(const TVLVObject& Obj, int32_t Grip);
    // Whether client (X, Y) lies on the grip at (GX, GY): right and bottom edges excluded.
    bool InGrip(int32_t GX, int32_t GY, int32_t X, int32_t Y) const;
    // Moves the corners by the offsets; with KeepAspect a corner drag (grips 1, 2, 4, 5) keeps
    // the height to width ratio of Start, the rectangle when the drag began.
    static void ChangeObjectCoor(TVLVObject& Obj, int32_t DX1, int32_t DY1, int32_t DX2, int32_t DY2, bool KeepAspect,
                                 int32_t Grip, const plat::TRect& Start);
    // Moves an object (an angle's points too).
    static void TraslateObject(TVLVObject& Obj, int32_t DX, int32_t DY);
    // The box round every selected object's corners, from (picture width, height, 0, 0).
    plat::TRect GetSelectedObjectsRect();
    // The vertex of the one selected polyline within 3 client pixels of client (X, Y), and the
    // segment nearer than 1.5 (from vertex i to i + 1; of a closed polyline the closing one as the
    // last index); -1 when none is hit or the selection is not exactly one polyline.
    int32_t FindPolylinePoint(int32_t X, int32_t Y);
    int32_t FindPolylineIntraPoint(int32_t X, int32_t Y);
    // The vertex being dragged and the segment a vertex is to be inserted on; -1 none.
    int32_t EditPointIndex() const { return FEditPointIndex; }
    int32_t EditSegmentIndex() const { return FEditSegmentIndex; }
    // The gesture state: the kind being placed (vlkNONE idle) and the grip held (0 none).
    TVLVObjectKind InsertingKind() const { return FInsertingKind; }
    int32_t CurrentGrip() const { return FCurrentGrip; }

    void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseMove(plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
    // Escape ends the interactions; F2 edits the first selected object when it is a text or a memo.
    void KeyDown(uint16_t& Key, plat::TShiftState Shift) override;

    // The resolution also sets the objects' units.
    void SetDPIX(int32_t Value) override;
    void SetDPIY(int32_t Value) override;

protected:
    // After zooming and scrolling the editor follows its object.
    void ViewChange(int32_t Change) override;
    // Scrolling at the edge while dragging: the gesture's points move with the picture.
    void SubMouseMoveScroll(int32_t DX, int32_t DY) override;

private:
    void DoVectorialChanged();
    void DoBeforeVectorialChange();
    // Raises OnSelectObject; the objects' own selection calls come here too.
    void SelectionChanged();
    // The editor over hobj, the selection left as it is.
    void BeginTextEdit(int32_t hobj);
    // Selection change for a click at client (X, Y).
    void MouseSelect(plat::TShiftState Shift, int32_t X, int32_t Y, bool FromMouseDown);
    // The mouse moved to client (X, Y): the gesture follows (the hint aside).
    void MouseMoveGesture(plat::TShiftState Shift, int32_t X, int32_t Y);
    void MouseDragGrip(plat::TShiftState Shift, int32_t X, int32_t Y);
    void MouseUpPlace(int32_t X, int32_t Y);
    // The vertices of the one selected polyline in client coordinates; empty when the selection
    // is not exactly one polyline.
    std::vector<plat::TPoint> SelectedPolylineClientPoints();
    void MouseDragVertex(int32_t X, int32_t Y);
    // At the release in polyline editing: Ctrl removes the vertex hit, a segment hit gets a vertex.
    void MouseUpEditPolyline(plat::TShiftState Shift, int32_t X, int32_t Y);
    // A click placing an angle: its first point makes the object, the third ends it.
    void MouseDownAngle(plat::TShiftState Shift, int32_t& X, int32_t& Y);
    // Grips of the selection, the gesture's rubber band and the measuring hint over the objects.
    void PaintOverlay(plat::TPaintCanvas& Canvas);
    void PaintGesture(plat::TPaintCanvas& Canvas);
    // A grip at client (X, Y): Kind 0 a square (or the grip picture), 1 a diamond.
    void DrawGrip(plat::TPaintCanvas& Canvas, int32_t X, int32_t Y, int32_t Kind);
    // The cursor of what lies under the mouse in the editing modes.
    void UpdateCursor(plat::TShiftState Shift, int32_t X, int32_t Y);
    // The client point clamped into the painted image.
    plat::TPoint ClampToImage(int32_t X, int32_t Y) const;

    // The measure the hint shows at client (X, Y) in the current mode.
    double HintMeasure(int32_t X, int32_t Y, std::string& Text);
    void SetHintVisible(bool Value);

    // The picture's size and resolution into the objects (without a repaint).
    void SyncObjects();
    // What drawing the objects onto the back buffer depends on now.
    TVLVectSceneKey SceneKey();
    double SelectionLenNow();

    std::unique_ptr<TVelbrinVect> FObjects;
    std::unique_ptr<TVLVectDrawer> FDrawer;
    std::unique_ptr<TVLMemoInPlaceEditor> FMemoEditor;
    TVLVectSceneCache FSceneCache;
    uint64_t FSceneRevision = 0;
    bool FObjAntialias = false;
    int32_t FObjPaintLock = 0;
    bool FSyncing = false;

    TVLMouseInteractVt FMouseInteractVt;
    TVLVObjectKind FInsertingKind = vlkNONE;
    int32_t FCurrentGrip = 0;
    bool FButtonDown = false;
    bool FLastDoubleClick = false;
    bool FChangedSinceMouseDown = false;
    bool FUndoSaved = false;  // the press saved an undo record
    bool FBeforeChangeSent = false;
    bool FClickedSelected = false;
    bool FRubberBand = false;     // a rubber-band selection is being drawn
    plat::TPoint FDownPoint;      // client point of the press
    plat::TPoint FCurrentPoint;   // client point of the gesture's current end
    plat::TPoint FAppliedOffset;  // bitmap offset applied by the current drag
    int32_t FNewPolylineHandle = -1;
    int32_t FNewAngleHandle = -1;
    int32_t FEditPointIndex = -1;
    int32_t FEditSegmentIndex = -1;
    bool FVertexDragged = false;
    plat::TPoint FEditStartVertex;  // the stored vertex when its drag began
    plat::TPoint FRawMousePoint;    // the last mouse point, not clamped to the picture
    bool FHintVisible = false;
    bool FHintShown = false;
    double FMeasuredValue = 0;
    plat::TPoint FHintPos;  // where the hint was last asked for
    std::string FHintText;
    plat::TRect FHintRect;
    plat::TPicture FGripImage;
    int32_t FSquareGripHalfSize = 4;           // GripHalfSize before a grip picture took its place
    plat::TPoint FLastPolylinePoint;           // client point of the last vertex placed
    std::vector<plat::TRect> FMoveStartRects;  // the selection's rectangles when a drag began
};

}  // namespace velbrin
