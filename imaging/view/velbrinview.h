// The single-image view: a window control that shows one library bitmap, zoomed per axis and
// scrolled, and is at the same time the library's abstract view (TVLView), so that the I/O and
// processing components attach to it as to any view.
//
// Geometry: the zoom is in percent per axis; the view origin (ViewX, ViewY) is the point of the
// scaled image drawn at the image offset (non-zero only while a smaller image is centred). Client
// coordinates and bitmap coordinates convert through four tables that are rebuilt only when a
// zoom, the painted size or the bitmap size changed; scrolling only moves windows into them.
//
// The view has two component parts: the control part is owned by AOwner and frees the view; the
// view part has no owner of its own and is where components register for free notification.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/core/vllayer.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlselectionhost.h"
#include "imaging/core/vlview.h"
#include "imaging/procui/vltransitioneffects.h"
#include "imaging/view/vlanimpolygon.h"
#include "imaging/view/vlbackground.h"
#include "imaging/view/vlviewparams.h"
#include "platform/gdi/picture.h"
#include "platform/rtl/sets.h"
#include "platform/rtl/streams.h"
#include "platform/ui/controls.h"
#include "platform/ui/controlstyles.h"
#include "platform/ui/timers.h"

#include "imaging/view/vlmouseinteract.h"

namespace velbrin {

class TVLWindowMessageTarget;
class TVelbrinIO;
class TVelbrinProc;

// Change: 0 the origin moved, 1 the zoom changed. The view's own events (this one, OnImageChange,
// OnProgress, OnFinishWork) name the view as a TVLView in Sender.
using TViewChangeEvent = std::function<void(plat::TObject* Sender, int32_t Change)>;

enum TVLScrollCommand : uint8_t {
    vlscLineUp,
    vlscLineDown,
    vlscPageUp,
    vlscPageDown,
    vlscTop,
    vlscBottom,
    vlscPosition
};

// OnDrawBackground: Handled true keeps the view from drawing its own background.
using TVLOnDrawBackground =
    std::function<void(plat::TObject* Sender, plat::TPaintCanvas& ACanvas, const plat::TRect& ARect, bool& Handled)>;
using TVLOnDrawCanvas =
    std::function<void(plat::TObject* Sender, plat::TPaintCanvas& ACanvas, const plat::TRect& ARect)>;
// Replace the drawing of a layer's box, or of one of its eight grips, on the back buffer.
using TVLDrawLayerBoxEvent = std::function<void(plat::TObject* Sender, plat::TBitmap& ABitmap, int32_t Layer)>;
using TVLDrawLayerGrip = std::function<void(plat::TObject* Sender, plat::TBitmap& ABitmap, int32_t Layer, int32_t Grip,
                                            const plat::TRect& Rect)>;
// OnZoomIn, OnZoomOut: the handler may change the new zoom.
using TVLZoomEvent = std::function<void(plat::TObject* Sender, double& NewZoom)>;

// The cursor a view shows by default (a slot of the program's cursor table).
constexpr plat::TCursor vlDefaultViewCursor = 1785;
// The largest zoom (percent) of any view; a larger bitmap lowers it further so that the scaled
// image stays within vlMaxScaledSize pixels, which keeps every client coordinate, and the
// conversion tables, of a bounded size.
constexpr double vlMaxZoom = 1e6;
constexpr int32_t vlMaxScaledSize = 1 << 22;

// --- selection types ---
// Selection options; the default set is vlsoAnimated, vlsoSizeable, vlsoMoveable, vlsoCanScroll.
enum TVLSelectionOption : uint8_t {
    vlsoAnimated,           // the selection outline's dash pattern moves
    vlsoSizeable,           // a rectangular selection shows grips that may be dragged
    vlsoMoveable,           // the selection may be dragged
    vlsoFilled,             // the selected area is drawn inverted
    vlsoCutBorders,         // a moved selection may leave the image partly
    vlsoMarkOuter,          // the unselected area is drawn marked
    vlsoCanScroll,          // dragging the selection scrolls the view
    vlsoSelectTranspLayers  // fully transparent layer pixels still hit their layer
};
using TVLSelectionOptions = plat::TSet<TVLSelectionOption>;
// Whether the coordinates given to the selection calls are client or bitmap coordinates.
enum TVLSelectionBase : uint8_t { vlsbClientArea, vlsbBitmap };
enum TVLSelOp : uint8_t { vlspReplace, vlspAdd };
enum TVLGrip : uint8_t {
    vlNone,
    vlTopLeft,
    vlTopRight,
    vlBottomRight,
    vlBottomLeft,
    vlLeftSide,
    vlRightSide,
    vlTopSide,
    vlBottomSide
};
// The magic wand selects the connected region as an outline polygon (inclusive), the connected
// region directly in the mask (exclusive), or every similar pixel of the image (global).
enum TVLMagicWandMode : uint8_t { vlwInclusive, vlwExclusive, vlwGlobal };
enum TVLLayerEvent : uint8_t { vllSelected, vllMoved, vllResized, vllMoving, vllResizing };
using TVLLayerNotifyEvent = std::function<void(plat::TObject* Sender, int32_t Layer, TVLLayerEvent Event)>;
// Raised after each line of an outline polygon: the polygon, the index of the point the line
// belongs to, the canvas and that point's client position.
using TVLOnDrawPolygon = std::function<void(plat::TObject* Sender, TVLAnimPolygon* Polygon, int32_t Point,
                                            plat::TPaintCanvas* Canvas, int32_t X, int32_t Y)>;
// What a mouse gesture is doing to the selection; the mouse handlers keep it, the selection calls
// and the outline drawing read it. The start rectangle (bitmap coordinates) anchors the aspect
// ratio of a resize with KeepAspect.
struct TVLSelectionGesture {
    bool PolygonInProgress = false, Lasso = false, RectangleInProgress = false, CircleInProgress = false;
    TVLGrip ResizeGrip = vlNone;
    int32_t MovingGrip = -1;  // 0 while the selection is being moved
    bool MovingRectangle = false;
    int32_t X1s = 0, Y1s = 0, X2s = 0, Y2s = 0;
    bool ShapeInProgress() const { return PolygonInProgress || Lasso || RectangleInProgress || CircleInProgress; }
};

class TVelbrinView : public plat::TCustomControl,
                     public TVLView,
                     public TVLLayerHost,
                     public TVLSelectionHost,
                     public TVLTransitionHost {
public:
    explicit TVelbrinView(plat::TComponent* AOwner);
    // Tells the registrants first, while the bitmap still exists, then frees the view's parts.
    ~TVelbrinView() override;

    // The control part answers for the component: its owner, name and freeing.
    plat::TComponent* Owner() const { return AsControl()->Owner(); }
    const std::string& Name() const { return AsControl()->Name(); }
    void SetName(const std::string& Value) { AsControl()->SetName(Value); }
    bool Destroying() const { return AsControl()->Destroying(); }
    plat::TCustomControl* AsControl() { return this; }
    const plat::TCustomControl* AsControl() const { return this; }
    TVLView* AsView() { return this; }

    // --- window side of the base view ---
    // The border (default bsSingle) and its 3D look (default true) decide the frame that fitting
    // leaves around the image; the platform's windows draw no border of their own, so a change
    // recomputes the view and nothing else.
    plat::TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(plat::TBorderStyle Value);
    bool Ctl3D() const { return FCtl3D; }
    void SetCtl3D(bool Value);
    bool ParentCtl3D() const { return FParentCtl3D; }
    void SetParentCtl3D(bool Value) { FParentCtl3D = Value; }
    // The control's canvas: processing and transitions draw on the view through it.
    plat::TPaintCanvas* GetCanvas() { return Canvas(); }

    // --- the shown bitmap ---
    TVLBitmap* GetVLBitmap() override { return FBitmap; }
    // The platform bitmap of the current bitmap when it is held as one, else nullptr.
    plat::TBitmap* GetFBitmap() override;
    TVLBitmap* GetAlphaChannel() override;
    bool GetHasAlphaChannel() override;
    // With Merge the image is blended over Background first.
    void RemoveAlphaChannel(bool Merge) override;
    // True when the bitmap is narrower than 2 and lower than 2 pixels.
    virtual bool GetIsEmpty();
    // Fills the bitmap with Background, drops its alpha channel, Update.
    void Clear();
    // Stores the colour, Update, ImageChange.
    void SetBackGround(plat::TColor Color) override;
    // Raises OnImageChange.
    void ImageChange() override;

    // Shows Bitmap without owning it (it must outlive its use here); the owned bitmap is freed.
    // nullptr: a new empty own bitmap, with no recomputation. Otherwise the registrants are told
    // and the view updated.
    void SetExternalBitmap(TVLBitmap* Bitmap);
    // property LegacyBitmap (default true): the image is held in a platform bitmap (GetFBitmap
    // answers it); off, it moves to the library's own storage. The registrants are told and the
    // view updated. A format the platform bitmap cannot hold raises EVLBitmapError with nothing
    // changed.
    bool LegacyBitmap() const { return FLegacyBitmapOn; }
    virtual void SetLegacyBitmap(bool Value);
    // Resamples the image to DPI dots per inch vertically (the width keeping the image's aspect
    // ratio) and scales the horizontal resolution alike. Nothing while a resolution is unknown
    // (0) or for a DPI below 1.
    void ChangeResolution(int32_t DPI, TResampleFilter Filter);
    // Makes the bitmap 1 x 1, then Clear.
    void Blank();
    // nullptr: Clear. Another view: a copy of its bitmap, background and resolution. A platform
    // bitmap: a copy, converted to 24-bit RGB unless it is black-and-white or already that.
    // Then Update and ImageChange. Any other source changes nothing.
    void Assign(plat::TObject* Source);

    // Where worker threads post messages for the view: its window's queue while the view has a
    // parent window, else nullptr.
    TVLMessageTarget* MessageTarget() override;

    // --- companion components, made on first use, owned and attached to the view ---
    TVelbrinIO* GetVelbrinIO();
    TVelbrinProc* GetVelbrinProc();
    // The writers of OnProgress and OnFinishWork: also given to the own components.
    virtual void SetOnProgress(TVLProgressEvent Event);
    virtual void SetOnFinishWork(plat::TNotifyEvent Event);
    virtual TVLProgressEvent GetOnProgress() { return OnProgress; }
    virtual plat::TNotifyEvent GetOnFinishWork() { return OnFinishWork; }

    // --- zoom ---
    double ZoomX() const { return FZoomX; }
    double ZoomY() const { return FZoomY; }
    double Zoom() const { return FZoomX; }
    // Ignored unless Value is finite, positive and differs from a current zoom; capped at MaxZoom.
    // Keeps the bitmap point at the client centre where it is (the origin clamped to the limits
    // of the new zoom), then repaints and raises OnViewChange(1).
    void SetZoom(double Value);
    void SetZoomX(double Value);
    void SetZoomY(double Value);
    virtual void SetZoomNoUpdate(double Value);
    virtual void SetZoomXNoUpdate(double Value);
    virtual void SetZoomYNoUpdate(double Value);
    // Zooms to Value keeping the bitmap point under client (X, Y) there, or bringing it to the
    // client centre when Center.
    void ZoomAt(int32_t X, int32_t Y, double Value, bool Center);
    // The largest zoom the current bitmap may take.
    double MaxZoom();
    // The zoom at which the bitmap fills the control's outer size; 100 for an empty bitmap.
    double GetIdealZoom();

    // --- fitting ---
    void CalcEdges(int32_t& EdgeX, int32_t& EdgeY, bool UseBorderX, bool UseBorderY);
    // Zooms at which the bitmap fits the control (outer size less the frame); 100 each for an
    // empty bitmap.
    void GetFitValueXY(double& FitX, double& FitY);
    double GetFitValue();
    void Fit();
    void Stretch();
    void FitToWidth();
    void FitToHeight();
    // 100 when a size is 0 or not positive, or the result is not finite.
    double GetOptimalZoom(int32_t BitmapWidth, int32_t BitmapHeight, int32_t AreaWidth, int32_t AreaHeight,
                          bool Enlarge, bool Shrink);
    void CenterImage();
    // Result is Rect (bitmap coordinates, its corner clamped to 0 and its size to the bitmap)
    // grown on one axis to the client area's aspect ratio, about its centre. Rect itself on an
    // empty view or a view without a client area.
    void AdjustRectToAspectRatio(const plat::TRect& Rect, plat::TRect& Result);
    // Zooms and scrolls so that the bitmap rectangle, adjusted to the client's aspect ratio, fills
    // the client area. Nothing for a rectangle that is empty after the adjustment.
    void DisplayImageRect(const plat::TRect& Rect);
    bool AutoFit() const { return FAutoFit; }
    void SetAutoFit(bool Value);
    bool AutoStretch() const { return FAutoStretch; }
    void SetAutoStretch(bool Value);
    bool AutoShrink() const { return FAutoShrink; }
    void SetAutoShrink(bool Value);
    bool Center() const { return FCenter; }
    void SetCenter(bool Value);
    TVLBackgroundStyle BackgroundStyle() const { return FBackgroundStyle; }
    void SetBackgroundStyle(TVLBackgroundStyle Value);
    int32_t GetIdealComponentWidth();
    int32_t GetIdealComponentHeight();

    // --- origin ---
    int32_t ViewX() const { return FViewX; }
    int32_t ViewY() const { return FViewY; }
    void SetViewX(int32_t Value);
    void SetViewY(int32_t Value);
    void SetViewXY(int32_t X, int32_t Y);
    void GetMaxViewXY(int32_t& MaxX, int32_t& MaxY);
    bool RequiresScrollBars();
    int32_t QuantizeViewX(int32_t V);
    int32_t QuantizeViewY(int32_t V);

    // --- conversions between client and bitmap coordinates ---
    int32_t XScr2Bmp(int32_t X);
    int32_t YScr2Bmp(int32_t Y);
    int32_t XBmp2Scr(int32_t X);
    int32_t YBmp2Scr(int32_t Y);
    void GetRenderRectangles(int32_t& XDst, int32_t& YDst, int32_t& WDst, int32_t& HDst, int32_t& XSrc, int32_t& YSrc,
                             int32_t& WSrc, int32_t& HSrc);
    // Image offset, drawn and scaled sizes as last computed.
    int32_t ImageOffsetX() const { return FOffX; }
    int32_t ImageOffsetY() const { return FOffY; }
    int32_t DrawnWidth() const { return FDrawnW; }
    int32_t DrawnHeight() const { return FDrawnH; }
    int32_t ScaledWidth() const { return FScaledW; }
    int32_t ScaledHeight() const { return FScaledH; }

    // --- scroll bars ---
    plat::TScrollStyle ScrollBars() const { return FScrollBars; }
    virtual void SetScrollBars(plat::TScrollStyle Value);
    bool FlatScrollBars() const { return FFlatScrollBars; }
    void SetFlatScrollBars(bool Value);
    bool GetScrollBarsAlwaysVisible() const { return FScrollBarsAlwaysVisible; }
    void SetScrollBarsAlwaysVisible(bool Value);
    void HideHorizScrollBar();
    void HideVertScrollBar();
    void DoHorizScroll(TVLScrollCommand Command, int32_t Position);
    void DoVertScroll(TVLScrollCommand Command, int32_t Position);
    TVLScrollBarParams& HScrollBarParams() { return *FHScrollBarParams; }
    TVLScrollBarParams& VScrollBarParams() { return *FVScrollBarParams; }
    TVLMouseWheelParams& MouseWheelParams() { return *FMouseWheelParams; }
    double ScrollUnitX() const { return FScrollUnitX; }
    double ScrollUnitY() const { return FScrollUnitY; }

    // --- client size and window ---
    // The client size with a parent window; 50 x 50 without one.
    virtual int32_t GetClientWidth();
    virtual int32_t GetClientHeight();
    virtual bool HasParentWindow();

    // --- recomputation and locks ---
    // Recomputes zoom (automatic modes), origin limits, scroll bars and the painted area, then
    // invalidates the window.
    void Update() override;
    void LockPaint() override { ++FPaintLock; }
    int32_t UnLockPaint() override;
    int32_t NPUnLockPaint() override;
    int32_t PaintLockCount() const { return FPaintLock; }
    void LockUpdate() { ++FUpdateLock; }
    void UnLockUpdate();
    // Update without invalidating the window.
    void UpdateNoPaint();
    virtual void ViewChange(int32_t Change);
    virtual void UpdateLimits();
    virtual void CalcPaintCoords();
    virtual void CreateCoordConvLUT();

    // --- other published properties ---
    bool DoubleBuffer() const { return FDoubleBuffer; }  // stored only: the view is always back-buffered
    void SetDoubleBuffer(bool Value) { FDoubleBuffer = Value; }
    TResampleFilter ZoomFilter() const { return FZoomFilter; }
    void SetZoomFilter(TResampleFilter Value);
    bool DelayZoomFilter() const { return FDelayZoomFilter; }
    void SetDelayZoomFilter(bool Value) { FDelayZoomFilter = Value; }
    // property DelayTimer (default -20): a positive value becomes the period, in milliseconds, of
    // the view's timer (which starts disabled at 210 ms and drives the delayed zoom filter and the
    // selection outline); other values are only stored.
    int32_t GetDelayTimer() const { return FDelayTimer; }
    void SetDelayTimer(int32_t Value);
    plat::TTimer& Timer() { return *FTimer; }
    // Remaining ticks of the delayed zoom filter and of the selection outline's pause.
    int32_t FilterDelayCountdown() const { return FFilterDelay; }
    int32_t OutlinePauseCountdown() const { return FOutlinePause; }

    // --- painting ---
    // The view is composed into a back buffer of the client size, recomposed only after something
    // changed (Update, a zoom or origin change, Invalidate); a plain repaint only copies it. Errors
    // never leave Paint: the first is logged, and the window keeps what it showed.
    void Paint() override;
    // Recomposes the back buffer when needed and copies Rect of it to the window. While the view's
    // own I/O component loads on a thread, the buffer is only copied (the bitmap is being written).
    void PaintRect(const plat::TRect& Rect);
    // Composes the view into Bitmap (vl24RGB, client size; a platform bitmap when the background or
    // the grid is to be drawn): background, every visible layer zoomed and filtered, the grid.
    // Rows may be nullptr; ClipRect (inclusive corners) limits what is written.
    virtual void PaintToEx(TVLBitmap& Bitmap, RenderRowTable* Rows, const plat::TRect* ClipRect, bool DrawBackground,
                           bool DrawGadgets);
    // The image rectangle of the back buffer onto Canvas at (0, 0).
    void DrawTo(plat::TPaintCanvas& Canvas);
    // The view's background style, colours and wallpaper over the whole control, no image.
    void DrawBackgroundToCanvas(plat::TPaintCanvas& Canvas);
    plat::TBitmap* GetBackBuffer() { return FBackPlatform.get(); }
    // Marks the back buffer for recomposition and the window for a full repaint.
    void Invalidate() override;
    void PaintGrid(TVLBitmap& Bitmap);
    void DoDrawVersion();
    std::string GetVelbrinVersion() const { return "2.2.5"; }
    void SetVelbrinVersion(const std::string&) {}
    // Times the back buffer was composed (each raises OnDrawBackBuffer).
    int32_t CompositionCount() const { return FCompositions; }

    plat::TColor GradientEndColor() const { return FGradientEnd; }
    void SetGradientEndColor(plat::TColor Value);
    // Square size and brush of vlbsChessboard (no repaint).
    void SetChessboardStyle(int32_t Size, plat::TBrushStyle BrushStyle);
    int32_t ChessboardSize() const { return FChessSize; }
    plat::TBrushStyle ChessboardBrushStyle() const { return FChessBrush; }
    // A copy of the picture (nullptr or an empty one: none).
    const plat::TBitmap& WallPaper() const { return *FWallPaper; }
    void SetWallPaper(const plat::TBitmap* Value);
    TVLWallPaperStyle WallPaperStyle() const { return FWallPaperStyle; }
    void SetWallPaperStyle(TVLWallPaperStyle Value);
    bool DisplayGrid() const { return FDisplayGrid; }
    void SetDisplayGrid(bool Value);
    bool EnableAlphaChannel() const { return FEnableAlphaChannel; }
    void SetEnableAlphaChannel(bool Value);
    bool DrawVersion() const { return FDrawVersion; }
    void SetDrawVersion(bool Value);
    // A layer whose bitmap is smaller than this on both axes is not drawn (default 2).
    int32_t MinLayerSize = 2;
    // Ticks the view's timer: moves the marching ants, counts the delayed zoom filter down (Update
    // when it reaches 0) and the outline pause, and retries a composition put off by a loading
    // thread; the timer stops when nothing is left to do.
    void TimerTick();

    TVLOnDrawBackground OnDrawBackground;
    plat::TNotifyEvent OnDrawBackBuffer;
    TVLOnDrawCanvas OnDrawCanvas;
    plat::TNotifyEvent OnPaint;

    // --- layers ---
    // Layer indexes count from 0; an index outside the list raises std::out_of_range unless an
    // operation says otherwise. A mask layer (IsMask) lies directly above the layer it masks, and
    // the list operations keep such pairs together.
    TVLLayerHost* LayerHost() override { return this; }
    int32_t GetLayersCount() const { return static_cast<int32_t>(FLayers.size()); }
    int32_t LayersCount() override { return GetLayersCount(); }
    TVLLayer* GetLayer(int32_t Index) const { return FLayers.at(static_cast<size_t>(Index)).get(); }
    TVLLayer* GetLayer(int32_t Index) override { return FLayers.at(static_cast<size_t>(Index)).get(); }
    TVLLayer* GetCurrentLayer() const { return FCurrentLayer >= 0 ? GetLayer(FCurrentLayer) : nullptr; }
    int32_t LayersCurrent() const override { return FCurrentLayer; }
    // From Index down, the first selectable layer (or layer 0) becomes current: its bitmap is the
    // view's current bitmap. Nothing for an index outside the list or the current one.
    virtual void SetLayersCurrent(int32_t Index);
    // Appends a layer with a bitmap made like the current one, makes it current, fills it with
    // Background; answers its index.
    int32_t LayersAdd() override;
    // Inserts a layer with a bitmap made like the current one (not cleared) at Index, or below the
    // layer a mask at Index belongs to, and makes it current. Index must lie inside the list.
    void LayersInsert(int32_t Index);
    // Removes the layer at Index with its mask layer; nothing for the last layer or an index
    // outside the list. The current layer stays current unless it was removed; then the layer now
    // at min(Index, count - 1) becomes current.
    void LayersRemove(int32_t Index);
    // Removes every layer but layer 0, which gets the defaults of a new layer (a single layer keeps
    // its settings), and fills layer 0 with Background.
    void LayersClear() override;
    // Moves the layer at CurIndex to NewIndex, its mask layer along directly above it (moving it
    // onto its own mask moves the pair one place up); the same layer stays current. Nothing for a
    // NewIndex outside the list.
    void LayersMove(int32_t CurIndex, int32_t NewIndex);
    // The topmost visible, selectable layer whose drawn rectangle (ClientRect, inclusive) holds the
    // client point and which is not transparent there (any such layer with
    // SelectTransparentLayers); -1 for none.
    int32_t FindLayerAt(int32_t X, int32_t Y);
    // Dest becomes the composition of the two layers (the upper one over the lower one, with the
    // upper one's mask layer) by VLLayersMerge.
    void LayersMergeTo(int32_t Index1, int32_t Index2, TVLBitmap& Dest);
    // The two layers become one layer at the lower index, made by LayersMergeTo and placed at the
    // smaller of their positions (layer 0 stays at 0, 0); with RemoveUpper the upper layer and its
    // mask go. Nothing when both indexes are the same.
    void LayersMerge(int32_t Index1, int32_t Index2, bool RemoveUpper);
    // Every layer drawn into layer 0, which remains the only layer.
    void LayersMergeAll();
    // Dest (vl24RGB) becomes every layer as the view shows them at 100 %: layer 0's extent grown
    // by layers reaching beyond it to the right or bottom (not Cropped ones), Background elsewhere.
    void LayersDrawTo(TVLBitmap& Dest) override;
    // 1..8 for the grip of the current layer that holds the client point (bounds inclusive), in
    // CalcLayerGripCoords' order: top-left, top-right, bottom-right, bottom-left, left, right, top,
    // bottom side; 0 for none.
    int32_t FindLayerGrip(int32_t X, int32_t Y);
    // Between client coordinates and the pixels of a layer's bitmap, through the layer's position
    // and display size. Layer must be a layer of this view.
    int32_t ConvXScr2Bmp(const TVLLayer& Layer, int32_t X);
    int32_t ConvYScr2Bmp(const TVLLayer& Layer, int32_t Y);
    int32_t ConvXBmp2Scr(const TVLLayer& Layer, int32_t X);
    int32_t ConvYBmp2Scr(const TVLLayer& Layer, int32_t Y);
    // FindLayerAt also hits the transparent pixels of layers.
    bool SelectTransparentLayers = false;
    // Takes over changes made through the legacy platform bitmap; the synchronised size is layer
    // 0's, or with LayersSync the largest of all layers, to which every layer is then enlarged
    // (new area Background, transparent).
    void DoLayersSync();
    bool LayersSync() const { return FLayersSync; }
    void SetLayersSync(bool Value);
    bool LayersDrawBox() const { return FLayersDrawBox; }
    void SetLayersDrawBox(bool Value);
    // Drawn on the back buffer where the layer was last drawn (its ClientRect): a dotted inverting
    // box; the eight grips (white squares framed black); a grey checker outside the layer.
    void DrawLayerBox(plat::TBitmap& Bitmap, int32_t Index);
    void DrawLayerGrips(plat::TBitmap& Bitmap, int32_t Index);
    void DrawLayerOuter(plat::TBitmap& Bitmap, int32_t Index);
    // Grips 0..7: corners top-left, top-right, bottom-right, bottom-left, then the middles of the
    // left, right, top and bottom sides; each 8 x 8 around its point.
    void CalcLayerGripCoords(int32_t Index, plat::TRect (&Rects)[8]);
    TVLDrawLayerBoxEvent OnDrawLayerBox;
    TVLDrawLayerGrip OnDrawLayerGrip;

    // --- mouse wheel ---
    // Inherited handling (OnMouseWheel), then DoMouseWheelScroll at the pointer's client point.
    bool DoMouseWheel(plat::TShiftState Shift, int32_t WheelDelta, plat::TPoint MousePos) override;
    // Scrolls or zooms by the wheel parameters; nothing with vlmwNone or AutoFit.
    void DoMouseWheelScroll(int32_t Delta, int32_t X, int32_t Y, bool CtrlDown);
    virtual void DoZoomIn(double& NewZoom);
    virtual void DoZoomOut(double& NewZoom);
    TVLZoomEvent OnZoomIn;
    TVLZoomEvent OnZoomOut;

    TViewChangeEvent OnViewChange;
    plat::TNotifyEvent OnImageChange;

    // --- selection ---
    // The selection is an outline polygon (the marching ants, and the shape while it is drawn,
    // moved or resized) and a mask of the current bitmap's size that records what is selected.
    // Coordinates given to the selection calls are client coordinates converted through the
    // current layer with SelectionBase vlsbClientArea, bitmap coordinates with vlsbBitmap.
    // "Repaint" below: the back buffer is recomposed and the window painted.
    TVLSelectionHost* SelectionHost() override { return this; }
    TVLMask* SelectionMask() override { return FSelMask.get(); }
    bool SelectionExists() override { return FSelectionExists; }
    const plat::TPoint* GetPolySelArray() override;
    int32_t GetPolySelCount() override;
    void SelectionPointToBitmap(int32_t& x, int32_t& y) override { ConvSelPoint(x, y); }
    bool SaveSelectionRecord(plat::TStream& Stream) override {
        SaveSelectionToStream(Stream);
        return true;
    }
    bool LoadSelectionRecord(plat::TStream& Stream, TVLRSOptions Options) override {
        return LoadSelectionFromStream(Stream, Options);
    }
    // Point I of the selection polygon; (0, 0) outside it.
    plat::TPoint GetPolySel(int32_t I);
    // The rectangle x1..x2-1, y1..y2-1 (corners in any order); nothing for a zero width or height.
    // vlspReplace replaces the selection, vlspAdd adds to it. Then EndSelect and repaint.
    virtual void Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TVLSelOp Op);
    // Puts the rectangle into the outline only (the mask is emptied for vlspReplace). Aspect with a
    // free SelectionAspectRatio makes it square; a positive ratio always fixes its height. Shift
    // moves it into the image keeping its size.
    void SelectEx(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TVLSelOp Op, bool Aspect, bool Shift);
    // An ellipse centred at (x, y) of width w and height h; nothing unless both are positive.
    void SelectEllipse(int32_t x, int32_t y, int32_t w, int32_t h, TVLSelOp Op);
    // A rectangle with rounded corners of width rw and height rh (at most 4096 points a corner).
    void SelectRoundRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t rw, int32_t rh, TVLSelOp Op);
    // Takes what the application drew into the mask as the selection.
    void SelectCustom();
    // The region of similar colour around (x, y) by MagicWandMode.
    void SelectMagicWand(int32_t x, int32_t y, TVLSelOp Op);
    int32_t MagicWandTolerance = 15;
    bool MagicWandMaxFilter = false;
    TVLMagicWandMode MagicWandMode = vlwInclusive;
    // Shift adds to the selection in the mouse gestures.
    bool MultipleSelections = true;
    // The size of a selection while SelectionAspectRatio is 0 (bitmap pixels).
    int32_t FixedSelectionWidth = 100, FixedSelectionHeight = 100;
    // Appends a point (clamped to the bitmap with client coordinates) to the selection polygon.
    virtual void AddSelPoint(int32_t x, int32_t y);
    void AddSelPointEx(int32_t x, int32_t y);
    // Starts a new part of the selection polygon (nothing on an empty one or after a break).
    void AddSelBreak() { AddSelBreakEx(); }
    void AddSelBreakEx();
    // Removes the selection, polygon and mask, and ends any gesture on it.
    void DeSelect();
    // Ends a polygon being drawn point by point: its last point goes and the rest becomes the
    // selection (added to it with Add and MultipleSelections).
    void DoDoubleClickEx(bool Add);
    // Drags Grip of a rectangular selection to client (X, Y); answers the grip now dragged (it
    // changes when the edge crosses the opposite one). Other selections stay as they are.
    TVLGrip SelectResizeEx(TVLGrip Grip, int32_t X, int32_t Y, bool KeepAspect);
    // Moves the selection by (dx, dy) bitmap pixels; answers Grip.
    int32_t SelectMoveEx(int32_t Grip, int32_t dx, int32_t dy, bool CutBorders);
    // SelectMoveEx and EndSelect: the mask follows.
    void MoveSelection(int32_t dx, int32_t dy);
    void ShowSelectionEx(bool Redraw);
    void HideSelectionEx(bool Repaint);
    bool GetVisibleSelection() const { return FVisibleSelection; }
    void SetVisibleSelection(bool Value);
    TVLSelectionOptions SelectionOptions() const { return FSelectionOptions; }
    void SetSelectionOptions(TVLSelectionOptions Value);
    // The gesture state the mouse handlers keep.
    TVLSelectionGesture& SelectionGesture() { return FGesture; }

    // Outline polygons of the application, drawn after the selection polygon (index 0).
    TVLAnimPolygon* AnimPolygonNew(plat::TColor Color1, plat::TColor Color2, bool Animated, bool Grips);
    void AnimPolygonDel(TVLAnimPolygon* Polygon);
    void AnimPolygonClear(TVLAnimPolygon* Polygon);
    void AnimPolygonAddPt(TVLAnimPolygon* Polygon, int32_t x, int32_t y);
    void AnimPolygonAddPtEx(TVLAnimPolygon* Polygon, int32_t x, int32_t y);
    void AnimPolygonAddBreak(TVLAnimPolygon* Polygon);
    void AnimPolygonRemoveLast(TVLAnimPolygon* Polygon);
    void AnimPolygonRemoveLastPoint(TVLAnimPolygon* Polygon);
    void AnimPolygonEnabled(TVLAnimPolygon* Polygon, bool Value);
    void AnimPolygonMove(TVLAnimPolygon* Polygon, int32_t dx, int32_t dy, int32_t Width, int32_t Height, bool Cut);
    int32_t AnimPolygonCount() const { return static_cast<int32_t>(FAnimPolygons.size()); }
    TVLAnimPolygon* GetAnimPolygon(int32_t Index) const { return FAnimPolygons.at(static_cast<size_t>(Index)).get(); }
    TVLOnDrawPolygon OnDrawPolygon;
    virtual void DoOnDrawPolygon(TVLAnimPolygon* Polygon, int32_t Point, plat::TPaintCanvas* Canvas, int32_t X,
                                 int32_t Y);
    // Draws the grips and the outlines on the window: the mask's outline for a selection at rest,
    // the polygons' dashed lines otherwise. FromTimer advances the dash phases of animated ones.
    void AniPolyFunc(bool FromTimer, bool PaintSafe);
    // The phase of the mask outline's pattern.
    int32_t OutlinePhase() const { return FOutlinePhase; }
    // The selection marks on the composed view: the selected area inverted (vlsoFilled) and the
    // unselected area veiled (vlsoMarkOuter).
    void PaintSelection(TVLBitmap& Bitmap);
    // Look of the selection grips (no repaint).
    void SetSelectionGripStyle(plat::TColor PenColor, plat::TColor BrushColor, plat::TBrushStyle BrushStyle,
                               int32_t Size, bool SideGrips);

    // The selection's bounding box in bitmap pixels, right and bottom inclusive: from the outline
    // while a gesture shapes it, from the mask otherwise (INT32_MAX, 0 when it is empty).
    int32_t GetSelX1();
    int32_t GetSelY1();
    int32_t GetSelX2();
    int32_t GetSelY2();
    bool IsPointInsideSelection(int32_t X, int32_t Y);
    // Draws the outline into the mask; an empty mask ends the selection. Answers whether the mask
    // is empty.
    virtual bool EndSelect();
    TVLSelectionBase SelectionBase() const { return FSelectionBase; }
    void SetSelectionBase(TVLSelectionBase Value) { FSelectionBase = Value; }
    void SwapSelectionBase();
    plat::TColor SelColor1() const { return FSelColor1; }
    plat::TColor SelColor2() const { return FSelColor2; }
    void SetSelColor1(plat::TColor Color);
    void SetSelColor2(plat::TColor Color);
    // 1 or 8 bits per mask pixel; a change removes the selection and resets the intensity.
    int32_t SelectionMaskDepth() const { return FMaskDepth; }
    void SetSelectionMaskDepth(int32_t Depth);
    // The mask value of selected pixels (1..255; 1 for a 1-bit mask); on an 8-bit selection every
    // selected pixel takes it.
    int32_t SelectionIntensity() const { return FSelIntensity; }
    void SetSelectionIntensity(int32_t Value);
    // Softens the edge of an 8-bit selection by a Gaussian blur of the mask (Radius above 0).
    void MakeSelectionFeather(double Radius);
    // -1 free shape, 0 fixed size, above 0 height = width x ratio.
    double SelectionAspectRatio() const { return FSelectionAspectRatio; }
    void SetSelectionAspectRatio(double Value);
    // Dest becomes the selected pixels of the current bitmap (the mask's box, Background
    // elsewhere); unchanged for an empty mask.
    void CopySelectionToVLBitmap(TVLBitmap& Dest);
    // A platform bitmap takes the selected pixels the same way (made 24-bit unless it is 1-bit).
    void CopySelectionToBitmap(plat::TBitmap& Bitmap);
    // Another view's current bitmap takes the selected pixels (the whole image without a
    // selection), with this view's Background and resolution; then it is updated.
    void AssignSelTo(TVelbrinView& Target);
    // A platform bitmap takes the selected pixels, or the whole image without a selection, and is
    // marked modified.
    void AssignSelTo(plat::TBitmap& Target);
    // The same into the bitmap of an image control's picture (which becomes a bitmap if it held
    // another graphic); the control repaints.
    void AssignSelTo(plat::TPictureHolder& Target);
    // Bitmap is made 24-bit; an image with an alpha channel is then drawn over it at (X, Y).
    void CopyToBitmapWithAlpha(plat::TBitmap& Bitmap, int32_t X, int32_t Y);
    // A full selection is removed; otherwise every pixel swaps between selected (taking the
    // selection intensity) and not selected. Nothing is selected on an empty mask.
    void InvertSelection();
    // The selected pixels (every pixel without a selection) take the alpha value.
    void SetSelectedAreaAlpha(uint8_t Alpha);
    // vl24RGB images only: the selected pixels take Color.
    void SetSelectedPixelsColor(TRGB Color);
    // vl24RGB images with an alpha channel only: every pixel whose alpha lies in Min..Max takes
    // Color, whatever the selection.
    void SetAlphaRangePixelsColor(uint8_t Min, uint8_t Max, TRGB Color);

    // --- selection streams and the saved selections ---
    // The selection as a stream record (mask size, outline, the current layer's position, mask
    // depth, box, full flag and bits; little-endian, no header).
    void SaveSelectionToStream(plat::TStream& Stream);
    // Makes the record read from Stream the selection: vlrsMoveToAdapt moves it back inside an
    // image that shrank, vlrsSyncLayers re-places it for the current layer's position; the mask
    // always ends at the current bitmap's size and the view's mask depth. A record that is
    // truncated or inconsistent raises EReadError with the reason, the selection unchanged.
    bool LoadSelectionFromStream(plat::TStream& Stream, TVLRSOptions Options);
    // Adds the record's mask to the selection (the larger value per pixel); errors as above.
    bool MergeSelectionFromStream(plat::TStream& Stream);
    // A stack of selections put aside: SaveSelection pushes the present one; RestoreSelection
    // loads the top one (popping it with Delete), false on an empty stack.
    void SaveSelection();
    bool RestoreSelection(bool Delete, TVLRSOptions Options);
    bool DiscardSavedSelection();
    int32_t GetSavedSelectionsCount() const { return static_cast<int32_t>(FSavedSelections.size()); }

    // --- the layers file ---
    // Every layer with its settings and image: a header ("VELBRINLAYERS", version, image format,
    // layer count), one record per layer, then the images, each a zlib-compressed raw bitmap
    // record (Format -1) or a file of the I/O component's type Format (TIFF is written as PNG).
    void LayersSaveToStream(plat::TStream& Stream, int32_t Format);
    // Replaces the view's layers by those of a layers file; false for a stream too short for the
    // header, another magic or a version not above 0. A damaged file raises EReadError with the
    // reason. Either way the view's layers stay as they were unless the whole file was read.
    bool LayersLoadFromStream(plat::TStream& Stream);
    // Why the last layers load answered false or raised (the error's text then); "" after a load
    // that succeeded.
    const std::string& LayersLoadRefusal() const { return FLayersLoadRefusal; }
    // The file is replaced safely (a temporary file renamed over it).
    void LayersSaveToFile(const std::string& FileName, int32_t Format);
    bool LayersLoadFromFile(const std::string& FileName);
    // A new layer holding the selected part of the current layer (all of it without a
    // selection), placed where it was; it becomes current. Answers its index.
    int32_t LayersCreateFromSelection();
    // Zooms so that the selection fills the control (one zoom with KeepAspect) and scrolls to it;
    // the selection is removed. Nothing for a selection narrower or lower than 2 pixels.
    void ZoomSelection(bool KeepAspect);
    // Selection events. The mouse gestures raise them; the first two and OnLayerNotify run with
    // the selection base the application chose.
    plat::TNotifyEvent OnBeforeSelectionChange;
    plat::TNotifyEvent OnSelectionChanging;
    plat::TNotifyEvent OnSelectionChange;
    TVLLayerNotifyEvent OnLayerNotify;
    void DoBeforeSelectionChange();
    void DoSelectionChanging();
    void DoSelectionChange();
    virtual void DoLayerNotify(int32_t Layer, TVLLayerEvent Event);

    // --- navigator ---
    // Another view that shows this view's bitmap with the visible part selected; moving that
    // selection scrolls this view. nullptr detaches it.
    TVelbrinView* Navigator() const { return FNavigator; }
    void SetNavigator(TVelbrinView* View);
    void SetNavigatorRect();
    void NavigatorSelectionChanging(plat::TObject* Sender);

    // --- video ---
    // Raised when a video graph whose notify window is this view posts VLM_DSHOWNEWFRAME (the
    // host then takes the frame with TVLDirectShow::GetSample) or VLM_DSHOWEVENT (the host then
    // reads the events with TVLDirectShow::GetEventCode). A message of a graph that is gone
    // (disconnected, or its object freed) raises nothing.
    plat::TNotifyEvent OnDShowNewFrame;
    plat::TNotifyEvent OnDShowEvent;
    void DShowNewFrame(intptr_t LParam);
    void DShowEvent(intptr_t LParam);

    // VLM_UPDATE also lets the back buffer be composed while the I/O thread that sent it ends.
    // VLM_DSHOWNEWFRAME and VLM_DSHOWEVENT go to DShowNewFrame and DShowEvent.
    bool DispatchVLMessage(uint32_t Msg, uintptr_t WParam, intptr_t LParam) override;
    // WM_SIZE (Update unless one runs), WM_HSCROLL, WM_VSCROLL, WM_SETFOCUS and WM_KILLFOCUS
    // (invalidate), and the library messages.
    void WndProc(plat::TMessage& Message) override;

    // ---------------------------------------------------------------- mouse modes, cursors, keys
    // OnSpecialKey: Handled true makes the view take the key (CharCode a virtual-key code) instead
    // of leaving it to the form, as Tab is.
    using TVLSpecialKeyEvent =
        std::function<void(plat::TObject* Sender, uint16_t CharCode, plat::TShiftState Shift, bool& Handled)>;

    TVLMouseInteract GetMouseInteract() const { return FMouseInteract; }
    // A newly added mode clears the modes it cannot work with; layer modes exclude all others.
    virtual void SetMouseInteract(TVLMouseInteract Value);

    // SetCursor also makes Value the view's default cursor; a temporary cursor is shown until
    // RestoreCursor brings the default back. Cursor() is the cursor shown.
    void SetCursor(plat::TCursor Value) override;
    void SetTempCursor(plat::TCursor Value);
    void RestoreCursor();
    plat::TCursor DefaultCursor() const { return FDefaultCursor; }

    // With MultipleSelections, Shift down shows the adding form of the selection cursors; any key
    // released without Shift restores the default cursor.
    void KeyDown(uint16_t& Key, plat::TShiftState Shift) override;
    void KeyUp(uint16_t& Key, plat::TShiftState Shift) override;
    // CM_WANTSPECIALKEY: asks OnSpecialKey; Result 1 when it handled the key.
    void CMWantSpecialKey(plat::TMessage& Message);
    TVLSpecialKeyEvent OnSpecialKey;

    // Settings the mouse reads, written directly. Image pixels per pointer pixel in hand scrolling.
    double DragScrollFactor = 1.0;
    // Zoom rectangles keep the client area's aspect ratio.
    bool ZoomSelectionKeepAspect = true;
    // Selections keep their aspect ratio as with Alt held.
    bool SelectionKeepAspect = false;

    // ---------------------------------------------------------------- transitions
    // The view owns a transition engine. PrepareTransition takes the view as it looks now as the
    // start picture; after the picture changed, RunTransition takes it again as the end picture
    // and animates from one to the other: the view's own painting is locked while the engine draws
    // the frames onto the window, and comes back (with an update) when the run ends. A resize,
    // Blank, a new run and freeing the view end a run; its stop event fires each time.
    // Both do nothing while the client area is empty. PrepareTransition sizes the engine's
    // pictures to the client area (ending a run) and composes the view into the start picture.
    void PrepareTransition();
    // Duration in milliseconds (1 when not positive). The start picture must come from a
    // PrepareTransition at the present client size; otherwise nothing runs. With vlttPanZoom the
    // view then shows TransitionEndRect.
    void RunTransition(TVLTransitionType Effect, int32_t Duration);
    // Off-line frames: the engine takes copies of the two pictures, the effect and the current
    // bitmap as the pan-and-zoom source; CreateTransitionBitmapFrame renders the frame at Step
    // thousandths (0..1000) into Bitmap.
    void PrepareTransitionBitmap(const plat::TBitmap& StartBitmap, const plat::TBitmap& EndBitmap,
                                 TVLTransitionType Effect);
    void CreateTransitionBitmapFrame(int32_t Step, plat::TBitmap& Bitmap);
    void AbortTransition();
    bool GetTransitionRunning() const { return FTransition->IsRunning; }
    int32_t TransitionDuration() const { return FTransitionDuration; }
    TVLTransitionEffects& TransitionEffects() { return *FTransition; }
    // The engine's events (Sender: the view).
    plat::TNotifyEvent GetOnTransitionStop() const { return FTransition->OnStopEvent; }
    void SetOnTransitionStop(plat::TNotifyEvent Event) { FTransition->OnStopEvent = std::move(Event); }
    TVLTransitionStepEvent GetOnTransitionStep() const { return FTransition->OnStepEvent; }
    void SetOnTransitionStep(TVLTransitionStepEvent Event) { FTransition->OnStepEvent = std::move(Event); }
    TVLTransitionTiming TransitionTiming() const { return FTransition->StepTiming; }
    void SetTransitionTiming(TVLTransitionTiming Value) { FTransition->StepTiming = Value; }
    // The pan-and-zoom rectangles (bitmap coordinates), adjusted to the client's aspect ratio
    // when they are set while TransitionRectMaintainAspectRatio is on (the default).
    plat::TRect TransitionStartRect() const { return FTransition->PanZoomStartRect; }
    void SetTransitionStartRect(const plat::TRect& Value);
    plat::TRect TransitionEndRect() const { return FTransition->PanZoomEndRect; }
    void SetTransitionEndRect(const plat::TRect& Value);
    bool TransitionRectMaintainAspectRatio() const { return FTransitionRectMaintainAspectRatio; }
    // Turning it on adjusts both stored rectangles at once.
    void SetTransitionRectMaintainAspectRatio(bool Value);
    // What the engine draws on: the window, and the view's background for pan and zoom.
    plat::TCanvas* TransitionCanvas() override;
    bool DrawTransitionBackground(plat::TBitmap& Frame) override;
    // The mouse gestures of the modes in MouseInteract. X, Y are client coordinates. A release
    // belongs to the press before it; a release without one does nothing.
    void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseMove(plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
    // Ends a polygon being drawn (added to the selection when Shift was down at the double click).
    void DblClick() override;
    // Scrolls while a drag is outside the drawn image: straight to the origin's limit on the side
    // of the pointer (X, Y); true when the origin moved. The drag's points move with the image.
    bool MouseMoveScroll(int32_t X, int32_t Y);
    // Moves what a drag tracks in client coordinates by (-DX, -DY).
    virtual void SubMouseMoveScroll(int32_t DX, int32_t DY);
    // The grip of a plain rectangular selection at client (X, Y): a corner within the grip size,
    // else a side closer than 3 pixels; vlNone elsewhere.
    TVLGrip GetGripAt(int32_t X, int32_t Y);
    // vlNone with Shift (which starts a new part instead), else GetGripAt.
    TVLGrip GetResizingGrip(int32_t X, int32_t Y, plat::TShiftState Shift);
    // 0 when the point is inside a movable selection at rest (not with Shift), else -1.
    int32_t GetMovingGrip(int32_t X, int32_t Y, plat::TShiftState Shift);
    // The current layer resized by the layer grip held, to client (X, Y).
    void MouseResizeLayer(int32_t X, int32_t Y, bool KeepAspect);
    // The part of Source inside the polygons (Source coordinates; breaks separate polygons) copied
    // to Position of the view's bitmap, which grows to hold it; then Update. CopyToPolygon: the
    // view's bitmap from Position copied into Dest inside the polygons (Dest coordinates). Both
    // need the legacy platform bitmap and answer false without it.
    bool CopyFromPolygon(plat::TBitmap& Source, const plat::TPoint* Polygon, int32_t Count, plat::TPoint Position);
    bool CopyToPolygon(plat::TBitmap& Dest, const plat::TPoint* Polygon, int32_t Count, plat::TPoint Position);
    using TVLMouseInResizingGripEvent = std::function<void(plat::TObject* Sender, TVLGrip Grip)>;
    // Raised while the pointer hovers: over a selection grip (vlNone when over none), and inside
    // the selection.
    TVLMouseInResizingGripEvent OnMouseInResizingGrip;
    plat::TNotifyEvent OnMouseInSel;
    virtual void DoMouseInResizingGrip(TVLGrip Grip);
    virtual void DoMouseInSel();

protected:
    // A navigator being freed is forgotten.
    void Notification(plat::TComponent* AComponent, plat::TOperation Operation) override;

private:
    TVLMouseInteract FMouseInteract;
    // What a mouse drag remembers between its press and its release (client coordinates).
    struct TMouseDrag {
        bool Pressed = false;
        plat::TMouseButton Button = plat::mbLeft;
        int32_t PressX = 0, PressY = 0;      // clamped; moved along by automatic scrolling
        int32_t LastX = 0, LastY = 0;        // clamped, at the previous event
        int32_t LastRawX = 0, LastRawY = 0;  // unclamped, at the previous event
        int32_t RubberX = 0, RubberY = 0;    // free end of the polygon's rubber line
        int32_t ViewX0 = 0, ViewY0 = 0;      // origin at the press
        bool AddedPart = false;              // this drag added a part to the selection polygon
        bool DoubleShift = false;            // Shift was down at the last double click
        bool RubberShown = false;
        bool SelectionPutAside = false;  // a zoom rectangle saved the selection at its press
        plat::TRect RubberDrawn;         // the rubber line on the window: its two ends
        int32_t MovingLayer = -1;
        int32_t LayerGrip = 0;
        plat::TRect LayerBox0;
        TResampleFilter SavedFilter = rfNone;
    } FDrag;
    void ClampToLayer(int32_t& X, int32_t& Y);
    void MouseSelectRectangle(int32_t X, int32_t Y, plat::TShiftState Shift);
    void MouseSelectCircle(int32_t X, int32_t Y, plat::TShiftState Shift);
    // Wipes the selection polygon's outline and grips from the window by copying back the back
    // buffer under them.
    void EraseOutline();
    // The polygon's rubber line, inverted on the window (drawing it twice restores the window).
    void PolyDraw1();
    // Takes the rubber line off the window by copying back the back buffer under it.
    void WipeRubberLine();
    void HoverCursor(int32_t X, int32_t Y, plat::TShiftState Shift);
    bool MouseUpSelection(plat::TShiftState Shift, bool Moved, int32_t X, int32_t Y);
    plat::TCursor FDefaultCursor = vlDefaultViewCursor;

    // The scroll commands of either bar.
    void DoScroll(bool Horz, TVLScrollCommand Command, int32_t Position);
    struct TAxisTables {
        std::vector<int32_t> Scr2Bmp;              // client column of the whole scaled image -> bitmap column
        std::vector<int32_t> Bmp2Scr;              // bitmap column -> first scaled-image column showing it
        int32_t Scr2BmpStart = 0, Scr2BmpLen = 0;  // windows for the current origin
        int32_t Bmp2ScrStart = 0, Bmp2ScrLen = 0;
    };
    void SyncBitmapSize();
    void RecomputeFactors();
    void ReloadCountdowns(bool ZoomXWas100, bool ZoomYWas100);
    // After a zoom change under LockPaint: the layout, the coordinate tables, the unlock and a
    // repaint.
    void ShowNewZoom();
    void OriginMoved();
    void MoveThumbs(bool Horizontal, bool Vertical);
    void SetupBar(int32_t Bar, int32_t Max, int32_t Client, int32_t Origin, double& Unit, bool& Shown);
    void HandleScroll(int32_t Bar, plat::TMessage& Message);
    double CappedZoom(double Value);
    void ZoomAxisNoUpdate(double Value, bool X, bool Y);
    void BuildAxis(TAxisTables& T, double Zoom, double Factor, double Inverse, int32_t Scaled, int32_t Dest,
                   int32_t BitmapSize);
    int32_t Scr2Bmp(const TAxisTables& T, int32_t Pos, int32_t Off, int32_t Dest, double Inverse, int32_t Src);
    int32_t Bmp2Scr(const TAxisTables& T, int32_t Pos, int32_t Src, int32_t Off, int32_t Quantized, double Factor,
                    double Inverse);
    int32_t Quantize(const TAxisTables& T, int32_t V, int32_t Scaled);

    // --- selection state ---
    void ConvSelPoint(int32_t& x, int32_t& y);
    void ConvSelSize(int32_t& w, int32_t& h);
    // A gesture shapes the outline: the extent is the outline's, not the mask's.
    bool SelectionFromOutline() const;
    // The selection polygon's outline drawn again at once.
    void RedrawOutline() { AniPolyFunc(false, false); }
    // Back buffer recomposed, window painted.
    void RecomposeAndPaint();
    // Clears the outline (a break instead with vlspAdd and a non-empty polygon).
    void StartSelectionPart(TVLSelOp Op);
    // Reallocates the mask when the current bitmap's size changed.
    void SyncSelectionMask();
    void DrawPolygonOutline(TVLAnimPolygon& P, int32_t Index, const plat::TRect& Clip);
    void DrawGrips(TVLAnimPolygon& P, plat::TPaintCanvas& Canvas);
    bool AnimatedPolygonEnabled() const;
    TVLSelectionOptions FSelectionOptions{vlsoAnimated, vlsoSizeable, vlsoMoveable, vlsoCanScroll};
    TVLSelectionGesture FGesture;
    bool FVisibleSelection = true, FSelectionExists = false;
    TVLSelectionBase FSelectionBase = vlsbClientArea, FSavedSelectionBase = vlsbClientArea;
    int32_t FMaskDepth = 1, FSelIntensity = 1;
    plat::TColor FSelColor1 = plat::clBlack, FSelColor2 = plat::clWhite;
    double FSelectionAspectRatio = -1;
    int32_t FOutlinePhase = 0;
    plat::TColor FGripPen = plat::clBlack, FGripBrush = plat::clWhite;
    plat::TBrushStyle FGripBrushStyle = plat::bsSolid;
    int32_t FGripSize = 5;
    bool FSideGrips = true;
    std::vector<std::unique_ptr<plat::TMemoryStream>> FSavedSelections;
    // Navigator.
    TVelbrinView* FNavigator = nullptr;
    bool FInNavigatorRect = false, FInNavigatorChanging = false;

    int32_t FDelayTimer = -20;
    int32_t FCurrentLayer = 0;
    bool FLayersSync = false, FLayersDrawBox = false;
    std::string FLayersLoadRefusal;
    bool LayersReadFromStream(plat::TStream& Stream);

    // Painting.
    RenderRowTable FBackRows;
    bool FBufferInvalid = true, FFullRepaint = true;
    bool FPaintErrorLogged = false;
    bool FIOUpdateArrived = false, FCompositionDeferred = false;
    int32_t FCompositions = 0;
    plat::TColor FGradientEnd = plat::clBlue;
    int32_t FChessSize = 16;
    plat::TBrushStyle FChessBrush = plat::bsSolid;
    TVLWallPaperStyle FWallPaperStyle = vlwoNormal;
    bool FDisplayGrid = false, FEnableAlphaChannel = false, FDrawVersion = false;
    // The picture of a layer resampled to the scaled size, kept while only the origin moves so
    // that a scroll copies instead of resampling again; rebuilt after every Update.
    struct TScaledCache {
        TVLBitmap Image;
        const TVLBitmap* Source = nullptr;
        int32_t Width = 0, Height = 0, Generation = -1;
        TResampleFilter Filter = rfNone;
    };
    int32_t FGeneration = 0;
    // Sets each drawn layer's ClientRect where the next paint puts it: the mouse works with the
    // layers' places between an update and that paint.
    void PlaceLayers();
    void DrawLayers(TVLBitmap& Bitmap, plat::TBitmap* Platform, RenderRowTable* Rows, const plat::TRect* ClipRect,
                    bool DrawBackground, bool DrawGadgets);
    void BackgroundStep(TVLBitmap& Bitmap, plat::TBitmap* Platform, const plat::TRect* ClipRect, TVLLayer* First);
    bool RenderPlainFromCache(TVLLayer& L, TVLBitmap& Bitmap, RenderRowTable& Rows, const plat::TRect* ClipRect,
                              TResampleFilter Filter, bool Solid);
    void PaintWindow(plat::TPaintCanvas& Canvas) override;
    // A magnifying layer takes, at its display size, the part of the view around its centre:
    // from layer 0 or from what Composed holds so far.
    void RefillMagnifier(TVLLayer& L, TVLBitmap& Composed, TResampleFilter Filter);

    plat::TBorderStyle FBorderStyle = plat::bsSingle;
    bool FCtl3D = true;
    bool FLegacyBitmapOn = true;
    bool FParentCtl3D = true;

    double FZoomX = 100, FZoomY = 100;
    double FZX = 1, FZY = 1;    // zoom factors
    double FIZX = 1, FIZY = 1;  // inverse factors
    int32_t FViewX = 0, FViewY = 0;
    int32_t FBmpW = 0, FBmpH = 0;
    int32_t FRememberedW = 0, FRememberedH = 0;
    int32_t FScaledW = 0, FScaledH = 0;
    int32_t FDrawnW = 0, FDrawnH = 0;
    int32_t FOffX = 0, FOffY = 0;
    int32_t FSrcX = 0, FSrcY = 0, FSrcW = 0, FSrcH = 0;
    int32_t FDstW = 0, FDstH = 0;
    double FScrollUnitX = 1, FScrollUnitY = 1;
    bool FHBarShown = false, FVBarShown = false;
    int32_t FPaintLock = 0;
    int32_t FUpdateLock = 0;
    bool FUpdating = false;
    bool FReentry = false;
    bool FNoPaintUpdate = false;
    int32_t FFilterDelay = 0, FOutlinePause = 0;

    bool FTablesBuilt = false;
    double FKeyZoomX = 0, FKeyZoomY = 0;
    int32_t FKeyDstW = -1, FKeyDstH = -1, FKeyBmpW = -1, FKeyBmpH = -1;

    plat::TScrollStyle FScrollBars = plat::ssBoth;
    bool FCenter = true;
    bool FAutoFit = false, FAutoStretch = false, FAutoShrink = false;
    bool FFlatScrollBars = false;
    bool FScrollBarsAlwaysVisible = false;
    TVLBackgroundStyle FBackgroundStyle = vlbsSolid;
    bool FDoubleBuffer = true;
    TResampleFilter FZoomFilter = rfNone;
    bool FDelayZoomFilter = false;

    // The parts the view owns, last of its members: members go in the reverse order of their
    // declaration, so the companions go first (their workers may still reach the view), then the
    // message target and the timer, the scroll and wheel parameters, the layers, the cached and
    // back-buffer pictures (each bitmap before the platform bitmap it wraps) and the selection.
    std::vector<std::unique_ptr<TVLAnimPolygon>> FAnimPolygons;  // [0] the selection polygon
    std::unique_ptr<TVLMask> FSelMask;
    TAxisTables FTabX, FTabY;
    std::unique_ptr<plat::TBitmap> FWallPaper;
    std::unique_ptr<plat::TBitmap> FBackPlatform;
    std::unique_ptr<TVLBitmap> FBackBuffer;  // wraps FBackPlatform
    TScaledCache FScaled;
    std::vector<std::unique_ptr<TVLLayer>> FLayers;
    TVLBitmap* FBitmap = nullptr;  // the current layer's bitmap
    std::unique_ptr<TVLScrollBarParams> FHScrollBarParams;
    std::unique_ptr<TVLScrollBarParams> FVScrollBarParams;
    std::unique_ptr<TVLMouseWheelParams> FMouseWheelParams;
    std::unique_ptr<plat::TTimer> FTimer;
    std::unique_ptr<TVLWindowMessageTarget> FMessageTarget;
    std::unique_ptr<TVelbrinProc> FVelbrinProc;
    std::unique_ptr<TVelbrinIO> FVelbrinIO;
    // Transitions: the engine, the duration of the last run.
    std::unique_ptr<TVLTransitionEffects> FTransition;
    int32_t FTransitionDuration = 1000;
    bool FTransitionRectMaintainAspectRatio = true;
};

// B (upper) composed over A (lower) into Dest (vl24RGB with an alpha channel, dropped when all
// opaque): each layer at its display size and position, B blended by its Operation, each with
// its Transparency, B also through Mask (opacity per pixel, 0 where it does not reach). Dest spans
// both layers, from (0, 0) or, with UseMinOrigin, from their smaller position; uncovered pixels
// are Background and transparent. The layers themselves are not changed.
void VLLayersMerge(const TVLLayer& A, const TVLLayer& B, const TVLLayer* Mask, TVLBitmap& Dest, TResampleFilter Filter,
                   plat::TColor Background, bool UseMinOrigin);

// The size of the picture LayersDrawTo composes of Layers (the first is layer 0): from the origin
// to the farthest right and bottom edge of layer 0 and of every layer not Cropped to it, each at
// its display size. Either side may be below 1 (nothing to compose).
struct TVLLayersExtent {
    int64_t Width, Height;
};
TVLLayersExtent VLLayersComposedExtent(const TVLLayerList& Layers);

// A view that always has its own I/O and processing components.
class TVelbrin : public TVelbrinView {
public:
    explicit TVelbrin(plat::TComponent* AOwner);
};

}  // namespace velbrin
