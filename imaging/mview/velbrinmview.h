// The multi-image view: a window control that shows many pictures as a grid of thumbnails (or one
// of them at a time), each in a cell with up to three captions, scrolled by two 0..65535 scroll
// bars and painted through a back buffer. It is a TVLView, so components attach to it as to the
// single-image view; the selected picture's bitmap is what they work on.
//
// Pixels never live in the image records: the image store holds each loaded picture (full size or
// reduced to the thumbnail size), the thumbnail cache holds each cell's picture as last drawn, so
// that later paints copy it without resampling. Both are virtual image lists (a temporary file,
// the recent pictures in memory), and both are bounded: a paint lets the pictures of far cells
// that can be read again go (UnloadDistance), and the thumbnails of the farthest cells beyond
// kThumbCacheLimit. The parameter records the loads leave in the multi-image I/O components go
// with the thumbnails (read again when asked for), so that none of these grows with the list.
//
// Records are found by their index in display order; each also has a key that never changes and
// is never reused, so that work started for a picture (a load) finds it again after inserts,
// deletes and moves, or finds it gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/core/vlsoftshadow.h"
#include "imaging/core/vlview.h"
#include "imaging/core/vlvirtualimagelist.h"
#include "imaging/mview/vlmtext.h"
#include "imaging/mview/vlmviewlayout.h"
#include "imaging/procui/vltransitioneffects.h"
#include "imaging/view/velbrinview.h"
#include "imaging/view/vlbackground.h"
#include "imaging/view/vlviewparams.h"
#include "platform/gdi/bitmap.h"
#include "platform/ui/controls.h"
#include "platform/ui/controlstyles.h"
#include "platform/ui/dragdrop.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"

namespace plat {
class TEvent;
class TStream;
class TTimer;
}  // namespace plat

namespace velbrin {

class TIOParamsVals;
class TVelbrinIO;
class TVelbrinMView;
class TVelbrinMIO;
class TVelbrinProc;
class TVelbrinVect;
class TVLStarter;
struct TVLLoadJob;
struct TVLLoadResult;
struct TVLLoadSettings;
struct TVLParamsSource;

enum TVLStoreType : uint8_t { vltNormal, vltThumb };
enum TVLMStyle : uint8_t { vlmsFlat, vlmsACD };
enum TVLSStyle : uint8_t { vlssAround, vlssACD };

// One picture of the view. The captions are the record's; the store entries are the view's.
struct TVLImageInfo {
    TVelbrinMView* Parent = nullptr;
    TVLVirtualImageInfo* Image = nullptr;       // in the image store, nullptr while not loaded
    TVLVirtualImageInfo* CacheImage = nullptr;  // in the thumbnail cache, nullptr when none
    int32_t X = 0, Y = 0, Row = 0, Col = 0;     // cell on the plane
    plat::TColor Background = plat::clBtnFace;
    std::string FileName;  // a file, or "file::n" for its frame n; empty: none
    int32_t ID = -1;
    int32_t DelayTime = 0;  // milliseconds on screen while playing
    // Why the picture loaded may not be the file's whole picture (a video frame decoded from a
    // damaged reference frame): its load's warning; empty when nothing is known against it.
    std::string Warning;
    std::unique_ptr<TVLMText> TopText, BottomText, InfoText;
    plat::TRect InnerRect{};  // the picture inside its drawn thumbnail
    uint64_t Key = 0;         // stable identity (see the file comment)
    // What the picture's store entry or thumbnail said once both were let go (a far cell), until a
    // new picture is stored.
    int32_t GoneOriginalWidth = 0, GoneOriginalHeight = 0, GoneBitCount = 0;
};

// Left and Top: the cell's client position.
using TVLImageDrawEvent =
    std::function<void(plat::TObject* Sender, int32_t idx, int32_t Left, int32_t Top, plat::TPaintCanvas* Canvas)>;
// ThumbRect (0, 0, width, height on entry) may be shrunk or moved within the cell.
using TVLImageDrawEventEx = std::function<void(plat::TObject* Sender, int32_t idx, int32_t Left, int32_t Top,
                                               plat::TBitmap* Dest, plat::TRect& ThumbRect)>;
using TVLMProgressEvent = std::function<void(plat::TObject* Sender, int32_t per, int32_t idx)>;
// Supplies the picture of an image that has an ID; Bitmap starts as nullptr, the handler keeps
// what it gives (the view stores a copy).
using TVLImageIDRequestEvent = std::function<void(plat::TObject* Sender, int32_t ID, plat::TBitmap*& Bitmap)>;
using TVLImageIDRequestExEvent = std::function<void(plat::TObject* Sender, int32_t ID, TVLBitmap*& Bitmap)>;
// May draw the picture of a failed load into OutBitmap (ThumbWidth x ThumbHeight, vl24RGB) and set
// Handled.
using TVLWrongImageEvent = std::function<void(plat::TObject* Sender, TVLBitmap* OutBitmap, int32_t idx, bool& Handled)>;
using TVLImageSelectEvent = std::function<void(plat::TObject* Sender, int32_t idx)>;
// Negative when image i goes before image j, 0 when equal, else positive.
using TVLVelbrinMViewSortCompare = std::function<int32_t(int32_t i, int32_t j)>;

enum TVLMultiSelectionOption : uint8_t { vlmoRegion, vlmoSelectOnMouseUp };
using TVLMultiSelectionOptions = plat::TSet<TVLMultiSelectionOption>;
enum TVLMMouseInteractItem : uint8_t { mmiScroll, mmiSelect };
using TVLMMouseInteract = plat::TSet<TVLMMouseInteractItem>;
enum TVLMKeyInteractItem : uint8_t { mkiMoveSelected };
using TVLMKeyInteract = plat::TSet<TVLMKeyInteractItem>;
enum TVLSeek : uint8_t { iskLeft, iskRight, iskUp, iskDown, iskFirst, iskLast, iskPagDown, iskPagUp };

// The message a completed load posts to the view: its results wait in the view until the main
// thread takes them.
constexpr uint32_t VLM_MVIEWLOADED = plat::WM_USER + 0x3A1;

class TVelbrinMView : public plat::TCustomControl, public TVLView, public TVLTransitionHost {
public:
    explicit TVelbrinMView(plat::TComponent* AOwner);
    ~TVelbrinMView() override;

    plat::TCustomControl* AsControl() { return this; }
    TVLView* AsView() { return this; }
    bool IsMultiView() const override { return true; }

    // The view's processing component, made on first use and attached to the view: it works on the
    // selected picture. It takes the view's OnProgress and OnFinishWork, now and when they change.
    TVelbrinProc* GetVelbrinProc();
    // The view's multi-image I/O component, made on first use and attached to the view (the same
    // handlers as the processing component). From an I/O thread only under gThreadCS.
    TVelbrinMIO* GetVelbrinMIO();
    virtual void SetOnProgress(TVLProgressEvent Event);
    virtual void SetOnFinishWork(plat::TNotifyEvent Event);
    // The multi-image I/O components attached to the view (its own among them), as they attach and
    // let go: every completed load copies its parameters into their records of the loaded image,
    // under gThreadCS. The view's own component (else the first attached) gives the loads its
    // AutoAdjustDPI and FilteredAdjustDPI.
    void AddMIOListener(TVelbrinMIO* MIO);
    void RemoveMIOListener(TVelbrinMIO* MIO);

    // --- the image list ---
    int32_t GetImageCount() const { return static_cast<int32_t>(FImages.size()); }
    // Inserts a record at idx (appends at or beyond the count) and selects it.
    void InsertImage(int32_t idx);
    // The same without touching the selection.
    void InsertImageEx(int32_t idx);
    int32_t AppendImage();
    // Appends an image holding a blank bitmap of that size and format.
    int32_t AppendImage2(int32_t Width, int32_t Height, TVLPixelFormat PixelFormat);
    // False when idx is not in the list. No repaint.
    bool DeleteImageNU(int32_t idx);
    void DeleteImage(int32_t idx);
    void MoveImage(int32_t idx, int32_t j);
    void SwapImages(int32_t i, int32_t j);
    void Clear();

    // The record's key, 0 out of range; the index of the record with that key, -1 when it is gone.
    uint64_t GetImageKey(int32_t idx) const;
    int32_t IndexOfKey(uint64_t Key) const;

    // What the last insert, delete, move or swap did, readable while the bitmap-change events run.
    int32_t GetLastOp() const { return FLastOp; }
    int32_t GetLastOpIdx() const { return FLastOpIdx; }
    int32_t GetLastOpP1() const { return FLastOpP1; }
    void CallBitmapChangeEvents() override;

    // --- storing pictures (the caller keeps its bitmap) ---
    void SetVLBitmapEx(int32_t idx, TVLBaseBitmap* Bitmap);
    void SetVLBitmap(int32_t idx, TVLBaseBitmap* Bitmap);
    void SetImageEx(int32_t idx, plat::TBitmap* Bitmap);
    void SetImage(int32_t idx, plat::TBitmap* Bitmap);
    void SetImageRect(int32_t idx, plat::TBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void PrepareSpaceFor(int32_t Width, int32_t Height, int32_t Count, int32_t BitCount);
    // Stores Bitmap as the picture of the record with Key, when it is still in the list; true when
    // it was. For completions of work started for a picture: on the main thread (it may raise the
    // bitmap-change events), so a completion on a worker thread posts its result there.
    bool SetVLBitmapByKey(uint64_t Key, TVLBaseBitmap* Bitmap);

    // --- reading pictures ---
    TVLBitmap* GetTVLBitmap(int32_t idx);
    void ReleaseBitmap(int32_t idx);
    plat::TBitmap* GetBitmap(int32_t idx);
    void CopyToVLBitmap(int32_t idx, TVLBitmap& Dest);
    // The selected image's bitmap (handed out by the store until the selection or the picture
    // changes), nullptr while nothing is selected.
    TVLBitmap* GetVLBitmap() override;
    plat::TBitmap* GetFBitmap() override;
    TVLBitmap* GetAlphaChannel() override { return nullptr; }
    bool GetHasAlphaChannel() override { return false; }
    void RemoveAlphaChannel(bool) override {}
    bool HasStoredPicture(int32_t idx) const;
    bool HasCachedThumbnail(int32_t idx) const;

    // --- per-image fields (reads out of range give 0, -1, empty or nullptr; writes do nothing) ---
    int32_t GetImageWidth(int32_t idx);
    int32_t GetImageHeight(int32_t idx);
    int32_t GetImageOriginalWidth(int32_t idx);
    int32_t GetImageOriginalHeight(int32_t idx);
    void SetImageOriginalWidth(int32_t idx, int32_t Value);
    void SetImageOriginalHeight(int32_t idx, int32_t Value);
    int32_t GetImageBitCount(int32_t idx);
    int32_t GetImageX(int32_t idx) const;
    int32_t GetImageY(int32_t idx) const;
    int32_t GetImageRow(int32_t idx) const;
    int32_t GetImageCol(int32_t idx) const;
    std::string GetImageFileName(int32_t idx) const;
    void SetImageFileName(int32_t idx, const std::string& Name);
    int32_t GetImageID(int32_t idx) const;
    void SetImageID(int32_t idx, int32_t ID);
    plat::TColor GetImageBackground(int32_t idx) const;
    void SetImageBackground(int32_t idx, plat::TColor Color);
    int32_t GetImageDelayTime(int32_t idx) const;
    void SetImageDelayTime(int32_t idx, int32_t Value);
    // The warning the picture of image idx was loaded with (see TVLImageInfo::Warning).
    std::string GetImageWarning(int32_t idx) const;
    void SetImageWarning(int32_t idx, const std::string& Warning);
    TVLMText* GetImageTopText(int32_t idx) const;
    TVLMText* GetImageBottomText(int32_t idx) const;
    TVLMText* GetImageInfoText(int32_t idx) const;
    plat::TRect GetImageInnerRect(int32_t idx) const;
    // A picture that can be dropped from the store and read again: it has a file name, or an ID
    // and a handler that supplies pictures by ID.
    bool IsOnDemand(int32_t idx) const;

    // --- caches ---
    // Thumbnails the cache keeps at most when more are made than the cells show (48 KB each at
    // 128 x 128): after every paint the cache drops those of the cells farthest from the visible
    // ones until this many are left, so that a cell scrolled back within a few screens shows at
    // once; the visible cells always keep theirs. A dropped thumbnail is made again when its cell
    // shows: fitted from the stored picture or, when that went too, from the picture read again.
    static constexpr int32_t kThumbCacheLimit = 240;
    void ClearImageCache(int32_t idx);
    void ClearCache();
    bool EnableImageCaching() const { return FEnableImageCaching; }
    void SetEnableImageCaching(bool Value);
    int32_t ImageCacheSize() const { return FImageCacheSize; }
    void SetImageCacheSize(int32_t Value);

    // --- selection as far as the list needs it (the user's selection is built on top) ---
    int32_t SelectedImage() const { return FSelectedImage; }
    // Selects idx (-1: none) without repainting and without events.
    void SetSelectedItemNU(int32_t idx);
    void DeselectNU();
    void Deselect();
    const std::vector<int32_t>& MultiSelectedImages() const { return FMultiSelected; }
    void SetMultiSelectedImages(const std::vector<int32_t>& List) { FMultiSelected = List; }

    // --- paint lock ---
    void LockPaint() override { ++FPaintLock; }
    int32_t UnLockPaint() override;
    int32_t NPUnLockPaint() override;

    // --- layout, scrolling, painting ---
    void UpdateCoords();
    void Update() override;
    void UpdateEx(bool ClearCacheFirst);
    void SetBackGround(plat::TColor Color) override;
    int32_t TotalWidth() const { return FTotalWidth; }
    int32_t TotalHeight() const { return FTotalHeight; }
    int32_t Columns() const;
    void GetMaxViewXY(int32_t& MaxX, int32_t& MaxY);
    int32_t GetMaximumViewX();
    int32_t GetMaximumViewY();
    int32_t ViewX() const { return FViewX; }
    int32_t ViewY() const { return FViewY; }
    void SetViewX(int32_t X);
    void SetViewY(int32_t Y);
    void SetViewXY(int32_t X, int32_t Y);
    double ScrollFactorX() const { return FFactorX; }
    double ScrollFactorY() const { return FFactorY; }
    // Passes the last update made to settle the scroll bars.
    int32_t LastUpdatePasses() const { return FLastPasses; }
    plat::TScrollStyle ScrollBars() const { return FScrollBars; }
    virtual void SetScrollBars(plat::TScrollStyle Value);
    bool FlatScrollBars() const { return FFlatScrollBars; }
    void SetFlatScrollBars(bool Value);
    bool ScrollBarsAlwaysVisible() const { return FScrollBarsAlwaysVisible; }
    void SetScrollBarsAlwaysVisible(bool Value);
    TVLScrollBarParams& HScrollBarParams() { return *FHScrollBarParams; }
    TVLScrollBarParams& VScrollBarParams() { return *FVScrollBarParams; }
    // Raises OnViewChange while user input is handled.
    virtual void ViewChange(int32_t Change);

    void Paint() override;
    // Paints the whole client area into Dest (made 24-bit, client size).
    virtual void PaintTo(plat::TBitmap& Dest);
    plat::TBitmap* GetBackBuffer() { return FBackPlatform.get(); }
    int32_t ImageAtGridPos(int32_t row, int32_t col) const;
    int32_t ImageAtPos(int32_t x, int32_t y) const;
    int32_t InsertingPoint(int32_t x, int32_t y) const;
    bool IsVisible(int32_t idx) const;
    int32_t GetImageVisibility(int32_t idx) const;
    void UpdateImage(int32_t idx);
    void CenterSelected();
    void CenterFrame();
    bool AllDisplayed() const { return FAllDisplayed; }
    // The images the last paint queued ahead of the visible ones, and its first and last visible
    // index (-1 and count - 1 when none was visible).
    std::vector<int32_t> LookAheadList() const;
    int32_t FirstVisible() const { return FFirstVisible; }
    int32_t LastVisible() const { return FLastVisible; }

    // Draws the cell of image idx into Dest.
    void DrawImage(plat::TBitmap& Dest, TVLImageInfo& Info, int32_t idx, bool Selected);
    // One of the preset frames round every cell, tinted with the two colours.
    void SetPresetThumbnailFrame(int32_t Index, plat::TColor Unselected, plat::TColor Selected);
    bool HasPresetFrame() const { return FPresetFrame != nullptr && FPresetFrameSelected != nullptr; }

    // --- loading (velbrinmview_loader.cpp) ---
    // Loads the picture of image idx now, on the calling (main) thread: from the ID handlers, a
    // frame source "file::n" or a plain file. False when the load failed (the picture of a failed
    // load is then stored); true for an image without a source.
    virtual bool ObtainImageNow(int32_t idx);
    // True when the picture is stored, queued or being loaded, or has now been queued for the
    // loader thread; false when the caller must load it with ObtainImageNow (frame sources, ID
    // handlers, no file name).
    virtual bool ObtainImageThreaded(int32_t idx);
    // True when a handler supplies pictures by ID.
    virtual bool HasIDRequestHandler() const { return OnImageIDRequest || OnImageIDRequestEx; }
    // Cancels queued and running loads and waits (at most about one second) until the loader
    // thread has let go of the running ones.
    virtual void ClearThreadsAndRequests();
    // The picture of a failed load: OnWrongImage's, else a white cell with a "?".
    virtual void DoWrongImage(TVLBitmap& OutBitmap, int32_t idx);
    // Takes the results of completed loads on the main thread: each picture goes to the record it
    // was started for when that record is still in the list. The view runs it when the posted
    // message arrives and before every paint.
    int32_t DeliverLoadedImages();
    bool IsLookAhead(int32_t idx) const;
    // Drops the stored picture of an image that can be read again; the next paint loads it.
    void ReloadImage(int32_t idx);
    // Clear, then one image per frame of the file, named "file::n"; nothing is read.
    void LoadFromFileOnDemand(const std::string& FileName);
    void ClearOnDemandIOList();
    // Appends the folder's picture files (regular files with a known extension, in the order of
    // their names; hidden ones only with IncludeHidden; at most Limit, all for a negative Limit),
    // each named with its full path and captioned below with its name. No picture is read.
    void FillFromDirectory(const std::string& Folder, int32_t Limit = -1, bool IncludeHidden = false);
    // Loads a picture into image idx now through the view's own component; false when it failed
    // or idx is not in the list.
    bool SetImageFromFile(int32_t idx, const std::string& FileName);
    bool SetImageFromStream(int32_t idx, plat::TStream& Stream);
    // Why the last of those two loads failed, as its reader said; empty when it gave no reason.
    std::string LastLoadFailure() const;
    int32_t GetJobsRunning() const { return FJobsRunning.load(); }
    int32_t GetJobsWaiting() const { return FJobsWaiting.load(); }
    // Loads started by the loader thread since the view was made, and the most that ran at once.
    int64_t GetJobsStarted() const { return FJobsStarted.load(); }
    int32_t GetJobsRunningPeak() const { return FJobsRunningPeak.load(); }
    // True while the loader thread waits for work (it is woken by requests and completions).
    bool LoaderIdle() const { return FLoaderIdle.load(); }
    // The component frame sources of FileName are read with ("file::n"), made on first use; Frame
    // takes n (0 when it is no number).
    TVelbrinIO* GetOnDemandIO(const std::string& Source, int32_t& Frame);

    TVLProgressEvent OnIOProgress;
    TVLImageIDRequestEvent OnImageIDRequest;
    TVLImageIDRequestExEvent OnImageIDRequestEx;
    TVLWrongImageEvent OnWrongImage;

    // --- selection, mouse and keys (velbrinmview_select.cpp) ---
    // Selects idx unless playing, out of range, or already selected outside the additive mode;
    // repaints outside batch mode.
    void SetSelectedItem(int32_t idx);
    void UnSelectImage(int32_t idx);
    void SelectAll();
    // Between these, SetSelectedItemNU only lists images; EndSelectImages selects the last listed.
    void BeginSelectImages();
    void EndSelectImages();
    bool IsSelected(int32_t idx) const;
    int32_t GetMultiSelectedImages(int32_t n) const;
    int32_t GetMultiSelectedImagesCount() const { return static_cast<int32_t>(FMultiSelected.size()); }
    void MultiSelectSortList();
    void DeleteSelectedImages();
    // The selection a click at client point (x, y) with Shift makes; answers the additive mode it
    // restored.
    bool SelectAtPos(int32_t x, int32_t y, plat::TShiftState Shift);
    void SelectSeek(TVLSeek Seek);
    virtual void DoImageSelect(int32_t idx);
    virtual void DoImageDeselect(int32_t idx);
    TVLMultiSelectionOptions MultiSelectionOptions;
    TVLMMouseInteract MouseInteract() const { return FMouseInteract; }
    virtual void SetMouseInteract(TVLMMouseInteract Value) { FMouseInteract = Value; }
    TVLMKeyInteract KeyInteract() const { return FKeyInteract; }
    virtual void SetKeyInteract(TVLMKeyInteract Value) { FKeyInteract = Value; }
    // Drags the selection out of the view: the files of the selected images (frames of
    // multi-frame files offer none) and, when the selected image has no file, its picture. Without
    // Immediate only once the mouse has moved Threshold pixels (-1: the platform's distance) from
    // the press. The platform's drag runs until the drop or a cancel, mouse releases meanwhile do
    // nothing; true when the data were dropped.
    bool VLBeginDrag(bool Immediate, int32_t Threshold = -1);
    // Ends a running drag (as a cancel: the platform's drag cannot be made to drop).
    void VLEndDrag();
    bool Dragging() const { return FPress.Dragging; }
    TVLImageSelectEvent OnImageSelect;
    TVLImageSelectEvent OnImageDeselect;
    void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseMove(plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void KeyDown(uint16_t& Key, plat::TShiftState Shift) override;

    // --- playback, sorting, morphing (velbrinmview_play.cpp) ---
    // Playing shows the images one at a time, each for its DelayTime (at least 10 ms).
    virtual void SetPlaying(bool Value);
    // Shows the next frame and sets the timer for it; also the timer's handler.
    void PlayFrame();
    bool GetTransitionRunning() const;
    TVLTransitionType TransitionEffect = vlttNone;
    int32_t TransitionDuration = 1000;
    // The play timer (its interval is the delay of the frame shown).
    plat::TTimer& PlayTimer() { return *FPlayTimer; }
    void Sort(const TVLVelbrinMViewSortCompare& Compare);
    int32_t SortCompareFunction(int32_t i, int32_t j) { return FSortCompare ? FSortCompare(i, j) : 0; }
    // Appends the morphing sequence from Source to Target: Source, Steps pictures each warped from
    // both ends toward the other and blended, then Target. The k-th rectangles of SourceLines and
    // TargetLines, read as lines from (Left, Top) to (Right, Bottom), are a line pair (a vector
    // view's objects give them). Nothing unless both have the same number of lines (at least one)
    // and both pictures are vl24RGB of the same size.
    void CreateMorphingSequence(TVLBitmap& Source, const std::vector<plat::TRect>& SourceLines, TVLBitmap& Target,
                                const std::vector<plat::TRect>& TargetLines, int32_t Steps);
    // The same from two vector views: each a view showing the picture (its GetVLBitmap) and the
    // objects over it. The k-th objects in drawing order (GetObjFromIndex) form the k-th pair, each
    // object's rectangle (GetObjRect) read as a line. Nothing when a view shows no picture.
    void CreateMorphingSequence(TVLView& SourceView, const TVelbrinVect& SourceObjects, TVLView& TargetView,
                                const TVelbrinVect& TargetObjects, int32_t Steps);

    // TVLTransitionHost
    plat::TCanvas* TransitionCanvas() override;
    bool DrawTransitionBackground(plat::TBitmap&) override { return false; }

    // --- settings (the setters repaint as their comments say) ---
    plat::TFont& Font() { return FFont; }
    TVLStoreType StoreType = vltNormal;
    int32_t ThumbWidth() const { return FGeom.ThumbWidth; }
    int32_t ThumbHeight() const { return FGeom.ThumbHeight; }
    void SetThumbWidth(int32_t Value);  // drops the cache, Update
    void SetThumbHeight(int32_t Value);
    int32_t HorizBorder() const { return FGeom.HorizBorder; }
    int32_t VertBorder() const { return FGeom.VertBorder; }
    void SetHorizBorder(int32_t Value);
    void SetVertBorder(int32_t Value);
    // The live caption bands; the setters also keep the value for when captions are off.
    int32_t UpperGap() const { return FUpperGap; }
    int32_t BottomGap() const { return FBottomGap; }
    void SetUpperGap(int32_t Value);
    void SetBottomGap(int32_t Value);
    // Used by the captions to widen the live bands only.
    void GrowLiveGaps(int32_t Upper, int32_t Bottom);
    TVLMDisplayMode DisplayMode() const { return FDisplayMode; }
    void SetDisplayMode(TVLMDisplayMode Value);
    int32_t GridWidth() const { return FGridWidth; }
    void SetGridWidth(int32_t Value);
    int32_t VisibleFrame() const { return FVisibleFrame; }
    // Shows frame Value (through TransitionEffect when one is set).
    void SetVisibleFrame(int32_t Value);
    bool Playing() const { return FPlaying; }
    TVLMStyle Style() const { return FStyle; }
    void SetStyle(TVLMStyle Value);
    TVLSStyle SelectionStyle() const { return FSelectionStyle; }
    void SetSelectionStyle(TVLSStyle Value);
    bool VisibleSelection() const { return FVisibleSelection; }
    void SetVisibleSelection(bool Value);
    int32_t SelectionWidth() const { return FSelectionWidth; }
    void SetSelectionWidth(int32_t Value);
    int32_t SelectionWidthNoFocus() const { return FSelectionWidthNoFocus; }
    void SetSelectionWidthNoFocus(int32_t Value);
    plat::TColor SelectionColor() const { return FSelectionColor; }
    void SetSelectionColor(plat::TColor Value);
    bool EnableMultiSelect() const { return FEnableMultiSelect; }
    void SetEnableMultiSelect(bool Value);
    bool ShowText() const { return FShowText; }
    void SetShowText(bool Value);
    bool FillThumbnail() const { return FFillThumbnail; }
    void SetFillThumbnail(bool Value);
    bool DrawImageBackground() const { return FDrawImageBackground; }
    void SetDrawImageBackground(bool Value);
    bool EnableResamplingOnMinor() const { return FEnableResamplingOnMinor; }
    void SetEnableResamplingOnMinor(bool Value);
    bool EnableAlphaChannel() const { return FEnableAlphaChannel; }
    void SetEnableAlphaChannel(bool Value);
    bool RemoveCorrupted() const { return FRemoveCorrupted; }
    void SetRemoveCorrupted(bool Value);
    plat::TColor ThumbnailsBackground = plat::clBtnFace;
    TVLBackgroundStyle ThumbnailsBackgroundStyle() const { return FThumbnailsBackgroundStyle; }
    void SetThumbnailsBackgroundStyle(TVLBackgroundStyle Value);
    TVLBackgroundStyle BackgroundStyle() const { return FBackgroundStyle; }
    void SetBackgroundStyle(TVLBackgroundStyle Value);
    int32_t ThumbnailsBorderWidth() const { return FThumbnailsBorderWidth; }
    void SetThumbnailsBorderWidth(int32_t Value);
    plat::TColor ThumbnailsBorderColor() const { return FThumbnailsBorderColor; }
    void SetThumbnailsBorderColor(plat::TColor Value);
    bool ThumbnailsInternalBorder() const { return FThumbnailsInternalBorder; }
    void SetThumbnailsInternalBorder(bool Value);
    plat::TColor ThumbnailsInternalBorderColor() const { return FThumbnailsInternalBorderColor; }
    void SetThumbnailsInternalBorderColor(plat::TColor Value);
    plat::TBitmap& WallPaper() { return *FWallPaper; }
    void SetWallPaper(const plat::TBitmap* Picture);  // assigned (nullptr empties it), Update
    TVLWallPaperStyle WallPaperStyle() const { return FWallPaperStyle; }
    void SetWallPaperStyle(TVLWallPaperStyle Value);
    plat::TColor GradientEndColor() const { return FGradientEndColor; }
    void SetGradientEndColor(plat::TColor Value);
    int32_t ChessboardSize() const { return FChessboardSize; }
    plat::TBrushStyle ChessboardBrushStyle() const { return FChessboardBrushStyle; }
    void SetChessboardStyle(int32_t Size, plat::TBrushStyle Style);
    TResampleFilter ThumbStoreFilter = rfFastLinear;
    TResampleFilter ThumbDrawFilter = rfNone;
    int32_t ThumbCornerDivisor = 0;
    TVLVSoftShadow SoftShadow{false, 3.0, 3, 3};  // a drop shadow under each picture
    bool EnableAdjustOrientation = false;
    bool UseEXIFThumbnails = true;
    int32_t LookAhead = 0;
    // Cells (in list order) beyond which the paint drops the pictures that can be read again and
    // the cached thumbnails; negative: the store keeps every picture, the cache its limit.
    int32_t UnloadDistance = 15;
    bool PlayLoop = true;
    int32_t ThreadPoolSize = 5;
    plat::TRect PresetFrameRect{};
    bool UserAction() const { return FUserAction; }

    // --- events ---
    TViewChangeEvent OnViewChange;
    TVLImageDrawEvent OnBeforeImageDraw;
    TVLImageDrawEventEx OnBeforeImageDrawEx;
    TVLImageDrawEvent OnImageDraw;
    TVLMProgressEvent OnDrawProgress;
    plat::TNotifyEvent OnAllDisplayed;

    // The window's messages: size, scrolling, focus.
    void WndProc(plat::TMessage& Message) override;
    bool DoMouseWheel(plat::TShiftState Shift, int32_t WheelDelta, plat::TPoint MousePos) override;

protected:
    void PaintWindow(plat::TPaintCanvas& Canvas) override;
    TVLImageInfo* Info(int32_t idx) const;
    // Gives the bitmap handed out for the selected picture back to the store, with its changes
    // when CopyBack.
    void DropSelectionBitmap(bool CopyBack);

private:
    // The parts of DrawImage. A cell being drawn: its box in the paint bitmap, the gaps above and
    // below the picture and the height between them, and the picture as drawn (its corner and
    // size).
    struct TCellDraw {
        int32_t X, Y, W, H;
        int32_t Top, Bottom, Area;
        int32_t PX, PY, FW = 0, FH = 0;
    };
    // Fits Info's picture from the store into the cell, draws it and keeps the fitted picture in
    // the cache (when caching is on).
    void DrawFittedPicture(plat::TBitmap& Dest, TVLImageInfo& Info, TCellDraw& Cell);
    // Draws Info's cached thumbnail 1:1.
    void DrawCachedPicture(plat::TBitmap& Dest, const TVLImageInfo& Info, TCellDraw& Cell);
    // The internal border round the picture, and the cell's background round it.
    void DrawPictureSurround(plat::TPaintCanvas& C, const TVLImageInfo& Info, const TCellDraw& Cell,
                             plat::TColor CellColor);
    // The captions, top, info (InfoHeight high) and bottom; the height the bottom one takes with
    // its frame (0 without it).
    int32_t DrawCaptions(plat::TPaintCanvas& C, const TVLImageInfo& Info, const TCellDraw& Cell, bool AcdSelected,
                         int32_t InfoHeight);
    // The mark of a picture loaded with a warning: a small yellow triangle with a black "!" in the
    // top right corner of the cell's picture band, clear of the picture's middle and of the captions.
    static void DrawWarningMark(plat::TPaintCanvas& C, const TCellDraw& Cell);

    std::unique_ptr<TVLImageInfo> NewRecord();
    void InsertRecord(int32_t idx, bool Select);
    void RemovePictures(TVLImageInfo& Info);
    void StorePicture(TVLImageInfo& Info, TVLBaseBitmap& Bitmap);
    void SetGapSetting(int32_t& Live, int32_t& Kept, int32_t Value);
    void HandleScroll(bool Horz, plat::TMessage& Message);
    void SetupBar(int32_t Bar, int32_t Max, int32_t Client, int32_t Origin, double& Factor);
    bool PaintCells(plat::TBitmap& Dest);
    // Under gThreadCS, after a paint pass: the store and the cache let go of far-away pictures,
    // the attached components of the records of far cells without a thumbnail.
    void TrimStores();
    template <typename T>
    void StoreAndUpdate(T& Field, T Value, bool OnlyWhenChanged);

    std::vector<std::unique_ptr<TVLImageInfo>> FImages;
    uint64_t FNextKey = 1;
    std::unique_ptr<TVLVirtualImageList> FImageList;  // "ILIST"
    std::unique_ptr<TVLVirtualImageList> FCacheList;  // "ICACHE"
    int32_t FLastOp = 0, FLastOpIdx = 0, FLastOpP1 = 0;
    int32_t FSelectedImage = -1;
    std::vector<int32_t> FMultiSelected;
    TVLBitmap* FSelectionBitmap = nullptr;           // handed out by the store for the selected image
    TVLVirtualImageInfo* FSelectionImage = nullptr;  // the store entry it was handed out for
    uint64_t FSelectionKey = 0;                      // and the record's key

    TVLMGeometry FGeom;
    int32_t FUpperGap = 0, FBottomGap = 0;        // live
    int32_t FUpperGapSet = 0, FBottomGapSet = 0;  // as set through the properties
    TVLMDisplayMode FDisplayMode = mdGrid;
    int32_t FGridWidth = 0;
    int32_t FVisibleFrame = 0;
    bool FPlaying = false;
    int32_t FTotalWidth = 0, FTotalHeight = 0;
    int32_t FViewX = 0, FViewY = 0;
    double FFactorX = 1.0, FFactorY = 1.0;
    int32_t FLastPasses = 0;
    plat::TScrollStyle FScrollBars = plat::ssBoth;
    bool FFlatScrollBars = false;
    bool FScrollBarsAlwaysVisible = false;
    std::unique_ptr<TVLScrollBarParams> FHScrollBarParams, FVScrollBarParams;
    bool FUserAction = false;
    bool FUpdating = false;
    bool FDestroying = false;
    int32_t FPaintLock = 0;
    bool FAllDisplayed = false;
    int32_t FFirstVisible = -1, FLastVisible = -1;
    std::vector<int32_t> FLookAheadList;  // under gThreadCS: the loader reads it

    plat::TFont FFont;
    TVLMStyle FStyle = vlmsACD;
    TVLSStyle FSelectionStyle = vlssAround;
    bool FVisibleSelection = true;
    int32_t FSelectionWidth = 3, FSelectionWidthNoFocus = 1;
    plat::TColor FSelectionColor = plat::clRed;
    bool FEnableMultiSelect = false;
    bool FShowText = true, FFillThumbnail = true, FDrawImageBackground = false;
    bool FEnableResamplingOnMinor = true, FEnableAlphaChannel = true, FRemoveCorrupted = false;
    bool FEnableImageCaching = true;
    int32_t FImageCacheSize = 10;
    TVLBackgroundStyle FThumbnailsBackgroundStyle = vlbsSolid, FBackgroundStyle = vlbsSolid;
    int32_t FThumbnailsBorderWidth = 0;
    plat::TColor FThumbnailsBorderColor = plat::clBtnFace;
    bool FThumbnailsInternalBorder = false;
    plat::TColor FThumbnailsInternalBorderColor = plat::clBlack;
    std::unique_ptr<plat::TBitmap> FWallPaper;
    TVLWallPaperStyle FWallPaperStyle = vlwoNormal;
    plat::TColor FGradientEndColor = plat::TColor(0xFF0000);
    int32_t FChessboardSize = 16;
    plat::TBrushStyle FChessboardBrushStyle = plat::bsSolid;
    std::unique_ptr<TVLBitmap> FPresetFrame, FPresetFrameSelected;

    std::unique_ptr<plat::TBitmap> FBackPlatform;  // the back buffer, 24-bit, client size
    std::unique_ptr<TVelbrinProc> FVelbrinProc;

    // --- loading ---
    friend class TVLStarter;
    void StartLoader();
    void StopLoader();
    void WakeLoader();
    void LoaderPass(std::vector<std::unique_ptr<TVLLoadJob>>& Finished, const TVLStarter& Starter);
    void StartJob(TVLLoadJob& Job);
    void ThreadFinish(TVLLoadJob& Job);
    void PruneWaitingJobs();
    void CancelUnwantedJobs();
    void UpdateJobCounts();
    // Source: how the parameters are read again (nullptr: they cannot be, the record stays).
    void TakeLoadResults(int32_t idx, TVelbrinIO& IO, TVLBitmap& Bitmap, bool Failed,
                         const std::shared_ptr<const TVLParamsSource>& Source);
    void StoreLoadResult(TVLLoadResult& Result, int32_t idx);
    bool LoadMultiOnDemand(TVelbrinIO& IO, const std::string& FileName, int32_t Frame, int32_t& Delay);
    bool ReadPicture(TVelbrinIO& IO, const std::string& FileName, int32_t Frame, TVLBitmap& Bitmap,
                     plat::TColor Background, int32_t& Delay);
    TVLLoadSettings LoadSettings() const;
    // Into the attached components' records of image idx, with how they are read again.
    void CopyLoadParams(int32_t idx, const TIOParamsVals& Params, const std::shared_ptr<const TVLParamsSource>& Source);
    // The attached components let go of the records of the images Far names that they can make
    // again (see TVelbrinMIO::HeldParamsCount).
    void LetGoFarParams(const std::function<bool(int32_t)>& Far);
    TVelbrinMIO* AdjustDPIComponent() const;
    bool SetImageFromStreamOrFile(int32_t idx, plat::TStream* Stream, const std::string& FileName);
    TVelbrinIO& OwnIO();
    // Under gThreadCS: queued jobs, running jobs, results waiting for the main thread, and the keys
    // of the records the last paint showed or looked ahead to (and those asked for since).
    std::deque<std::unique_ptr<TVLLoadJob>> FWaitingJobs;
    std::vector<std::unique_ptr<TVLLoadJob>> FRunningJobs;
    std::vector<TVLLoadResult> FLoadResults;
    std::unordered_set<uint64_t> FWantedKeys;
    std::atomic<int32_t> FJobsRunning{0}, FJobsWaiting{0}, FJobsRunningPeak{0};
    std::atomic<int64_t> FJobsStarted{0};
    std::atomic<bool> FLoaderIdle{true};
    std::atomic<bool> FClosing{false};
    std::atomic<int32_t> FPoolSize{5};          // ThreadPoolSize as the last request saw it
    plat::TWindowHandle FWindow = 0;            // where completions post to, from any thread
    std::unique_ptr<plat::TEvent> FLoaderWake;  // wakes the loader thread
    std::unique_ptr<TVLStarter> FStarter;
    std::unique_ptr<TVelbrinIO> FOwnIO;
    std::map<std::string, std::unique_ptr<TVelbrinIO>> FOnDemandIOList;

    // --- selection and input ---
    void SelectionStep(int32_t idx);
    plat::TDragData DragData();
    void SelectRange(int32_t From, int32_t To);
    void RebuildRange(int32_t Anchor, int32_t x, int32_t y);
    TVLMMouseInteract FMouseInteract{mmiSelect};
    TVLMKeyInteract FKeyInteract{mkiMoveSelected};
    bool FAdditive = false, FKeep = false, FBatch = false;
    bool FQuietSelect = false;  // a list operation raises the bitmap-change event itself
    int32_t FAnchor = -1;
    struct TPressState {
        plat::TPoint Point{}, LastPoint{};  // at the press, and of the last mouse move
        int32_t ViewX = 0, ViewY = 0;
        int32_t Image = -1, LastOver = -1;
        bool ChangedSelection = false, DragSelected = false, Pending = false, Dragging = false;
    } FPress;

    // --- playback and sorting ---
    void PlayTimerTick();
    std::unique_ptr<plat::TTimer> FPlayTimer;
    std::unique_ptr<TVLTransitionEffects> FTransition;
    bool FInPlayFrame = false;
    TVLMDisplayMode FSavedDisplayMode = mdGrid;
    int32_t FSavedSelected = -1;
    TVLVelbrinMViewSortCompare FSortCompare;
    std::unique_ptr<TVelbrinMIO> FVelbrinMIO;
    std::vector<TVelbrinMIO*> FMIOListeners;  // on the main thread only
};

}  // namespace velbrin
