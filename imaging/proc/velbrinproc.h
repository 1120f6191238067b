// The image-processing component: every image operation of the library runs as a method of it on
// one bitmap, the working bitmap, which belongs to the component, to an attached view, or to the
// caller (a library bitmap or a platform bitmap). The component keeps undo and redo stacks,
// converts the working bitmap to a pixel format an operation accepts (the format gate), lets
// operations work on the selected part only (the processing frame), refreshes its target after a
// change and tells its user when an operation is finished. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/core/pixelformat.h"
#include "imaging/core/vlattachment.h"
#include "imaging/core/vldefs.h"
#include "imaging/proc/vlconvolve.h"
#include "imaging/proc/vldialogparams.h"
#include "imaging/proc/vlfftimage.h"
#include "imaging/proc/vlflip.h"
#include "imaging/proc/vlhistogram.h"
#include "imaging/proc/vlmedian.h"
#include "imaging/proc/vlpointops.h"
#include "imaging/proc/vlrotateaa.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/clipboardinterface.h"
#include "platform/gdi/colors.h"
#include "platform/gdi/graphics.h"
#include "platform/gdi/picture.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

namespace velbrin {

class TVLBitmap;
class TVLLayerHost;
class TVLMask;
class TVLSelectionHost;
class TVLView;
class TVelbrinProc;

// Raised before the processing dialog shows: the component and the dialog (a form of the GUI side).
using TVLPreviewEvent = std::function<void(TVelbrinProc* Sender, plat::TObject* Dialog)>;

// The processing preview dialog as the component drives it. The dialog layer implements it and
// installs a maker in VLCreateProcPreviewsDialog.
class TVLProcPreviewsDialog : public plat::TObject {
public:
    // Fields the component sets before showing the dialog.
    bool LockPreview = false;  // after OK, the final state of the lock-preview box
    TPreviewEffects ShownEffects;
    TIPDialogParams* DialogParams = nullptr;  // read as pages are first shown, written on OK; not owned
    TVLProgressEvent OnProgressEvent;         // reports the final run only
    TVelbrinProc* OwnerProc = nullptr;        // the sender of those reports

    // Border: resizable with a maximise box, or a fixed dialog border; sizes above 0 apply.
    virtual void SetBorder(bool Resizable, int32_t Width, int32_t Height) = 0;
    virtual void SetLanguage(TMsgLanguage Language) = 0;
    virtual void SetFont(const plat::TFont& Font) = 0;
    // The views' background and the folder the filter file boxes start in.
    virtual void SetBackground(plat::TColor Colour) = 0;
    virtual void SetFilterFolder(const std::string& Folder) = 0;
    // The picture to process, owned by the dialog: the component fills it, then calls
    // SourceChanged (which brings it to vl24RGB and shows it); after OK it holds the result.
    virtual TVLBitmap& SourceBitmap() = 0;
    virtual void SourceChanged() = 0;
    // Shows the dialog modally; true when it closed with OK.
    virtual bool ShowModal() = 0;
    // After OK: the names of the operations applied, for the undo entry.
    virtual std::string ResultCaption() const = 0;
};

// Makes the dialog for a component; empty until the dialog layer sets it (then DoPreviews raises
// plat::EInvalidOperation saying so). Set it on the main thread before use.
using TVLProcPreviewsDialogMaker = std::function<std::unique_ptr<TVLProcPreviewsDialog>(TVelbrinProc* Owner)>;
extern TVLProcPreviewsDialogMaker VLCreateProcPreviewsDialog;

// What an undo or redo entry holds.
enum TVLUndoSource : uint8_t { vluUnknown, vluImage, vluSelection };

class TVelbrinProc : public plat::TComponent {
public:
    // Works on a new empty bitmap of its own.
    explicit TVelbrinProc(plat::TComponent* AOwner);
    // Detaches from the view and frees the undo and redo entries and an owned working bitmap.
    ~TVelbrinProc() override;

    // --- binding ---------------------------------------------------------------------------
    // property AttachedVelbrin: work on the view's bitmap (following it when the view replaces
    // it) or, with nullptr, on a new empty bitmap of its own.
    TVLView* AttachedVelbrin() const { return FAttach.View(); }
    void SetAttachedVelbrin(TVLView* View);
    // Works on Bitmap without owning it. nullptr is ignored while a view or an image control is
    // attached and otherwise leaves the component without a working bitmap (every operation does
    // nothing).
    void SetAttachedVLBitmap(TVLBitmap* Bitmap);
    // The working bitmap (nullptr when there is none).
    TVLBitmap* VLBitmap() const { return FWorking; }
    // Replaces the working bitmap by Bitmap (not owned), leaving the attachments as they are.
    void SetVLBitmap(TVLBitmap* Bitmap);
    // property AttachedBitmap: works on a platform bitmap of 1, 8 or 24 bits per pixel, wrapped
    // without copying (EVLBitmapError for other formats, nothing changed). nullptr is ignored
    // while a view or an image control is attached and otherwise empties the working bitmap.
    plat::TBitmap* AttachedBitmap() const { return FAttachedBitmap; }
    void SetAttachedBitmap(plat::TBitmap* Bitmap);
    // property AttachedTImage: works on the bitmap of the image control's picture (made by the
    // picture when it holds another graphic or none) as SetAttachedBitmap does; the view is let
    // go. nullptr forgets the image control and its bitmap and frees the working bitmap's image
    // (a bitmap the component does not own is left as it is: it then works on an own empty one).
    // When the image control is freed the component empties its working bitmap and forgets the
    // platform bitmap.
    plat::TPictureHolder* AttachedTImage() const { return FAttach.Image(); }
    void SetTImage(plat::TPictureHolder* Image);

    // --- settings --------------------------------------------------------------------------
    // property AutoUndo (default true): operations save an undo entry before they change the image.
    bool AutoUndo() const { return FAutoUndo; }
    void SetAutoUndo(bool Value) { FAutoUndo = Value; }
    // property AutoConvertFormat (default true): the format gate may convert the working bitmap.
    bool AutoConvertFormat() const { return FAutoConvertFormat; }
    void SetAutoConvertFormat(bool Value) { FAutoConvertFormat = Value; }
    // property UndoLimit (default 1, never below 1): most entries each of the undo and redo lists
    // holds. Lowering it trims the lists at the next save.
    int32_t UndoLimit() const { return FUndoLimit; }
    void SetUndoLimit(int32_t Value);
    // property Background (default 0): the attached view's background, else the component's own.
    plat::TColor GetReBackground() const;
    void SetReBackground(plat::TColor Value);
    plat::TColor Background() const { return GetReBackground(); }
    void SetBackground(plat::TColor Value) { SetReBackground(Value); }

    // Progress (percentage) of every operation, and the end of every operation.
    TVLProgressEvent OnProgress;
    plat::TNotifyEvent OnFinishWork;

    // --- working bitmap and format gate ----------------------------------------------------
    // False without a working bitmap; otherwise re-wraps an attached platform bitmap (its size or
    // format may have changed) and answers CheckFormat(Allowed).
    bool MakeConsistentBitmap(TVLPixelFormatSet Allowed);
    // True when Allowed is empty or holds the working bitmap's format. Otherwise, with
    // AutoConvertFormat, the working bitmap is converted for good to the first format of its row
    // of the conversion table that Allowed holds, or else to the highest-numbered format Allowed
    // holds, and the answer is true; false when AutoConvertFormat is off or no such format exists.
    // A working bitmap held as a platform bitmap only takes the formats one can hold.
    bool CheckFormat(TVLPixelFormatSet Allowed);
    // Publishes a change of the working bitmap: an attached platform bitmap loses the alpha
    // channel and is marked modified; an attached view is updated and told of the image change.
    void Update();

    // --- undo and redo ---------------------------------------------------------------------
    // Entries count from the newest (index 0) in UndoAt, RedoAt, ClearUndoAt and the captions,
    // from the oldest (index 0) in UndoPeekAt and RedoPeekAt. Restoring leaves the entry in place.
    // An image entry is a copy of the working bitmap (alpha channel and palette included) kept in
    // a temporary file; none is saved for an image 1 pixel wide or high or smaller. A selection
    // entry needs a view that keeps a selection: with the views of this library's core none is
    // saved.
    virtual void SaveUndo(TVLUndoSource Source = vluImage);
    virtual void SaveRedo(TVLUndoSource Source = vluImage);
    // As SaveUndo/SaveRedo, the new entry carrying Caption.
    void SaveUndoCaptioned(const std::string& Caption, TVLUndoSource Source = vluImage);
    void SaveRedoCaptioned(const std::string& Caption, TVLUndoSource Source = vluImage);
    virtual void Undo();
    virtual void UndoAt(int32_t Index);
    virtual void Redo();
    virtual void RedoAt(int32_t Index);
    // Restores the rectangle (x1, y1)-(x2, y2), corners included in any order, from the newest
    // undo entry when it is an image entry of the working bitmap's format, alpha values included.
    void UndoRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Drop the newest entry.
    void ClearUndo();
    virtual void ClearRedo();
    void ClearAllUndo();
    void ClearAllRedo();
    void ClearUndoAt(int32_t Index);
    TVLUndoSource UndoPeekAt(int32_t Index) const;
    TVLUndoSource RedoPeekAt(int32_t Index) const;
    bool GetCanUndo() const { return !FUndo.empty(); }
    bool GetCanRedo() const { return !FRedo.empty(); }
    int32_t GetUndoCount() const { return static_cast<int32_t>(FUndo.size()); }
    int32_t GetRedoCount() const { return static_cast<int32_t>(FRedo.size()); }
    // Empty outside the list; setting outside the list does nothing.
    std::string GetUndoCaptions(int32_t Index) const;
    void SetUndoCaptions(int32_t Index, const std::string& Caption);
    std::string GetRedoCaptions(int32_t Index) const;

    // --- end of work and clearing ----------------------------------------------------------
    // OnProgress(this, 100), then OnFinishWork(this), each when assigned.
    virtual void DoFinishWork();
    // Fills the whole working bitmap with Background (undo caption "Clear").
    void Clear();

    // --- processing frame ------------------------------------------------------------------
    // Rectangles are x1, y1 inclusive, x2, y2 exclusive. The selection's polygon points are in
    // bitmap coordinates; a point whose x is 0xFFFFF separates polygons.
    //
    // Answers the whole working bitmap (0, 0, width, height), no polygon and no mask, and false.
    // Attached to a view with a selection host, Mask is the view's selection mask; when the view
    // has a selection, the rectangle is the mask's bounding box (when it selects anything), the
    // polygon the view's outline, and the answer true.
    virtual bool GetReSel(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, const plat::TPoint*& PolySel,
                          int32_t& PolySelCount, TVLMask*& Mask);
    // Opens an image-changing operation: the undo entry (with AutoUndo, taken before the gate so
    // that it holds the image as it was), the format gate, and the bitmap the worker processes:
    // the working bitmap with the selection's rectangle, or, when the mask selects something, a
    // separate copy of the mask's bounding box with the rectangle (0, 0, width, height). False
    // when the gate refuses; the operation must then stop. The separate bitmap belongs to the
    // component until EndImageProcessing frees it.
    bool BeginImageProcessing(TVLPixelFormatSet Allowed, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                              const std::string& OpName, TVLBitmap*& ProcBitmap, TVLMask*& Mask);
    // Closes it: a separate ProcBitmap goes back into the working bitmap through the mask (only
    // the selected pixels change; an 8-bit mask weighs each by its strength), and its alpha
    // channel the same way when not every value of it is 255; then Update.
    void EndImageProcessing(TVLBitmap* ProcBitmap, TVLMask* Mask);
    // The same opening for an operation that only reads the image: no undo entry.
    bool BeginImageAnalysis(TVLPixelFormatSet Allowed, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                            TVLBitmap*& AnaBitmap, TVLMask*& Mask);
    // Frees a separate AnaBitmap; nothing is copied back or updated.
    void EndImageAnalysis(TVLBitmap* AnaBitmap);

    // --- clipboard and selection editing ----------------------------------------------------
    // Images go to the clipboard as the standard picture (CF_DIB) and, with WithRaw, also as the
    // library's raw bitmap record under the private format "VELBRIN RAW FORMAT", which keeps pixel
    // format, palette and alpha channel; pastes prefer the private format. Without a clipboard
    // (none bound, see VLSetClipboardBinding) or a working bitmap these do nothing. Data that
    // cannot be read as a picture is ignored, and no undo entry is saved for it. A pasted picture
    // of another pixel format than the working bitmap's is converted to it first.
    // The whole working bitmap.
    void CopyToClipboard(bool WithRaw);
    // The selection's box: CF_DIB with Background where the mask does not select, the raw record
    // with black there; without a selection CopyToClipboard.
    void SelCopyToClip(bool WithRaw);
    // SelCopyToClip, then the selected pixels take Background (undo caption "SelCutToClip").
    // Nothing without a selection.
    void SelCutToClip(bool WithRaw);
    // The working bitmap becomes the clipboard's picture (undo caption "PasteFromClipboard"); when
    // it holds neither picture format, its metafile (enhanced, else classic) played at its own size,
    // vl24RGB with an alpha channel that leaves unpainted pixels transparent (and black). A
    // metafile that cannot be read or played whole, or too large to draw, raises EInvalidGraphic
    // with the reason, before anything changes.
    void PasteFromClipboard();
    // The clipboard's picture copied with its top-left corner at (x, y) (client coordinates when
    // the attached view takes them so), clipped at the edges; with MergeAlpha its fully
    // transparent pixels are left out (undo caption "PointPasteFromClip x,y", bitmap coordinates).
    void PointPasteFromClip(int32_t x, int32_t y, bool MergeAlpha);
    // The picture stretched over the selection's box and copied through the mask (with
    // MergeAlpha a raw record's transparent pixels also leave the selection); without a
    // selection PasteFromClipboard. The Stretch form copies a CF_DIB picture over the whole box.
    void SelPasteFromClip(bool MergeAlpha);
    void SelPasteFromClipStretch(bool MergeAlpha);
    // The selected pixels take Background (undo caption "ClearSel"); then the finish events.
    void ClearSel();
    // The working bitmap becomes the selection's box, Background where the mask does not select;
    // an alpha channel left all opaque goes (undo caption "CropSel"); then the finish events.
    void CropSel();

    // --- conversion and resampling (whole image, the selection is not consulted) -----------
    // Dest becomes the working bitmap resized to NewWidth x NewHeight with Filter. A side of -1
    // follows the aspect ratio (other side x this side / other source side, truncated, computed
    // in 64 bits), 0 keeps the source's side, other values count by their magnitude; each side is
    // at least 1. Nothing when the working bitmap is empty, both sides are negative, or a side
    // would not fit in 32 bits. Fires the finish events.
    void ResampleTo(TVLBitmap& Dest, int32_t NewWidth, int32_t NewHeight, TResampleFilter Filter);
    // ResampleTo into a new bitmap that the working bitmap then takes over (undo caption
    // "Resample w,h"). The finish events fire twice: inside ResampleTo and at the end.
    void Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter Filter);
    // Fewer than 3 colours: black and white by the dither method (the threshold of the mean
    // colour for vlThreshold); 3 to 1024: at most that many colours, staying vl24RGB; above: no
    // change. Undo caption "ConvertTo n".
    void ConvertTo(int32_t NColors, TVLDitherMethod DitherMethod);
    // As ConvertTo, Palette receiving the colours used (at most its size of them); for fewer than
    // 3 colours its first two entries become black and white. 0 colours does nothing at all.
    void ConvertToPalette(int32_t NColors, std::span<TRGB> Palette, TVLDitherMethod DitherMethod);
    // Black and white (vl1g) by the 8 x 8 ordered dither, a threshold (0..255, -1 the mean
    // colour's grey, -2 the maximum-entropy threshold) or Floyd-Steinberg error diffusion.
    void ConvertToBWOrdered();
    void ConvertToBWThreshold(int32_t Threshold);
    void ConvertToBW_FloydSteinberg();
    // A vl1g image (and, when a platform bitmap is attached, a 1-bit one) becomes vl24RGB black and
    // white, keeping its alpha channel; any other image is left alone without undo or finish.
    void ConvertTo24Bit();
    // Fills the first NColors entries of Palette with the colours a quantiser chooses for the
    // image (nothing when Palette is shorter or NColors below 1). Only the gate changes the image.
    void CalcImagePalette(std::span<TRGB> Palette, int32_t NColors);

    // --- geometry of the whole image -------------------------------------------------------
    // Cuts the image, and its alpha channel, to the rectangle (x1, y1)-(x2, y2), corners included
    // in any order, clipped to the image (undo caption "Crop"). Nothing when the rectangle lies
    // wholly outside the image.
    void Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Mirrors the image and its alpha channel (undo caption "Flip").
    void Flip(TFlipDir Dir);
    // Changes the canvas size, placing the old image by the alignments; new pixels take
    // Background, new alpha values 255 (undo caption "ImageResize w,h"). An image smaller than
    // 2 x 2 is first filled with Background. Nothing unless both sizes are above 0 and the image
    // has a pixel format.
    void ImageResize(int32_t NewWidth, int32_t NewHeight, TVLHAlign HAlign, TVLVAlign VAlign);

    // --- rotation, lens, distortions and warps ---------------------------------------------
    // Rotates the whole image and its alpha channel by Angle degrees (counter-clockwise when
    // positive), enlarging the canvas; uncovered corners take Background (-1: the component's
    // background) and alpha 0 (undo caption "Rotate " + the angle as text). By format: vl24RGB
    // with Antialias and a Mode other than vlrFast, unless the angle is a whole multiple of 90,
    // samples with _VLQRotate; vl24RGB otherwise and vl1g go through _RotateEx (Antialias blends
    // the shears); every other format through VLGRotate. Nothing for the angle 0 or an angle that
    // is not finite. The selection is not consulted.
    void Rotate(double Angle, bool Antialias, TVLAntialiasMode Mode = vlrFast, plat::TColor Background = -1);
    // Lens of the ellipse in the box around (x, y), Width x Height, with Refraction (_lens), in
    // the processing frame (vl24RGB; undo caption "Lens").
    void Lens(int32_t x, int32_t y, int32_t Width, int32_t Height, double Refraction);
    // The distortions of vldistort.h, vlbumpmap.h and vlroundimage.h in the processing frame:
    // Wave, RadialStretch and BumpMapping on vl24RGB, RoundImage on any format; undo captions
    // "Wave", "RadialStretch", "BumpMapping", "RoundImage". The light position of BumpMapping is
    // in the coordinates of the bitmap the frame hands out (with a selection, its bounding box).
    void Wave(int32_t Amplitude, int32_t WaveLength, int32_t Phase, bool Reflect);
    void RadialStretch(double AR, double BR, double CR, double DR, double AG, double BG, double CG, double DG,
                       double AB, double BB, double CB, double DB);
    void BumpMapping(int32_t LightX, int32_t LightY, int32_t LightWidth, int32_t LightHeight, int32_t Keep,
                     TRGB LightColour);
    void RoundImage(int32_t RoundWidth, int32_t RoundHeight);

    // --- page analysis, comparison, noise removal and the frequency domain ------------------
    // Row and column brightness profiles of the processing frame's rectangle (the selection's
    // bounding box when a mask selects something), normed as _CalcDensityHistogram says. Nothing
    // without a working bitmap. Fires the finish events.
    void CalcDensityHistogram(std::vector<int32_t>& Rows, std::vector<int32_t>& Columns, int32_t RowNorm,
                              int32_t ColumnNorm);
    // 90 when the whole image's columns vary more from one to the next than its rows (text lines
    // run up and down: the page lies on its side), else 0; 0 without a working bitmap.
    int32_t CalcOrientation();
    // The skew in degrees (_VLSkewDetection) of the processing frame's bitmap, made vl1g or
    // vl24RGB by the gate; 0 when the gate refuses.
    double SkewDetection(int32_t ResampleWidth, int32_t AngleRange, double Precision, bool EdgeDetection);
    // StartAngle refined by _VLSkewDetectionFine; StartAngle when the gate refuses.
    double SkewDetectionFine(double StartAngle, double Resolution, int32_t AngleRange, bool FullSize);
    // Per-channel error figures of Other against the working image (_VLComputeDiff); true when the
    // two are identical. False, writing nothing and firing no finish events, unless both are
    // vl24RGB of one size.
    bool ComputeImageEquality(TVLBitmap& Other, double& PSNR_min, double& PSNR_max, double& MSE_min, double& MSE_max,
                              double& RMSE_min, double& RMSE_max, double& PAE_min, double& PAE_max, double& MAE_min,
                              double& MAE_max);
    // VLCompareImages of the working image and Other; 0 without a working bitmap. Fires the finish
    // events.
    double CompareWith(TVLBitmap& Other, TVLBitmap* DiffMap);
    // _VLRemoveIsolatedPixels1Bit over the selection, the image made vl1g by the gate (undo caption
    // "RemoveIsolatedPixels"). Nothing at all for MaxCount 0.
    void RemoveIsolatedPixels(int32_t Colour, int32_t MaxCount);
    // kFill with 3 x 3 windows, connectivity and the strict rule (_kf_kfill) over the selection,
    // the image made vl1g by the gate (undo caption "RemoveNoise"). Nothing for Iterations 0.
    void RemoveNoise(int32_t Iterations, bool Invert);
    // The transform of the working image, made vl24RGB by the gate, or of a nearest-neighbour
    // stretch of it to NewWidth x NewHeight unless both are negative (one negative side follows the
    // aspect ratio; every side is at least 1). nullptr when the gate refuses. No undo entry; the
    // selection is not consulted. EVLBitmapError when the square would be larger than VLFtMaxSide.
    std::unique_ptr<TVLFtImage> FTCreateImage(TVLFtImageType ImageType, int32_t NewWidth, int32_t NewHeight);
    // The working image becomes FTImage's spectrum picture (FTDisplayFrom) or its back transform
    // (FTConvertFrom), size and format included. No undo entry.
    void FTDisplayFrom(TVLFtImage& FTImage);
    void FTConvertFrom(TVLFtImage& FTImage);

protected:
    void Notification(plat::TComponent* AComponent, plat::TOperation Operation) override;
    // The view's bitmap-change callback: on destroying the view is forgotten, otherwise its
    // current bitmap is taken again.
    void OnBitmapChange(plat::TObject* Sender, bool Destroying);

private:
    struct TUndoEntry {
        TVLUndoSource Source = vluUnknown;
        std::unique_ptr<TVLBitmap> Image;                // vluImage: kept in a temporary file
        int32_t LayerIndex = -1;                         // the view's layer the image came from; -1 none
        std::unique_ptr<plat::TMemoryStream> Selection;  // vluSelection: the view's selection record
        std::string Caption;
        uint64_t Serial = 0;  // tells a new entry from the one it replaced
    };
    using TUndoList = std::vector<std::unique_ptr<TUndoEntry>>;

    // The gate's target for the current format, or vlnull when none will do.
    TVLPixelFormat GateTarget(TVLPixelFormatSet Allowed);
    // Whether CheckFormat(Allowed) would pass, without converting.
    bool GateWouldPass(TVLPixelFormatSet Allowed);
    // Re-wrap, a gate that would pass, the undo entry (with AutoUndo), then the gate: the opening
    // of the whole-image methods, whose undo entry holds the image before any conversion.
    bool OpenWholeImage(TVLPixelFormatSet Allowed, const std::string& Caption);
    bool CanSaveImage();
    void SaveEntry(TUndoList& List, TVLUndoSource Source);
    void SaveCaptioned(TUndoList& List, bool Redo, const std::string& Caption, TVLUndoSource Source);
    void RestoreEntry(TUndoList& List, int32_t Index);
    // The attached view's layers and selection, when it has them; nullptr otherwise.
    TVLLayerHost* ViewLayers() const;
    TVLSelectionHost* ViewSelection() const;
    // BeginImageProcessing without the undo entry.
    bool OpenFrame(TVLPixelFormatSet Allowed, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                   TVLBitmap*& ProcBitmap, TVLMask*& Mask);
    // Removes Bitmap from the frame bitmaps and hands it over; nullptr when it is not one.
    std::unique_ptr<TVLBitmap> TakeFrameBitmap(TVLBitmap* Bitmap);
    TProgressRec MakeProgress();
    void BlackAndWhite(TVLDitherMethod DitherMethod);

    void SetOwnedWorking(std::unique_ptr<TVLBitmap> Bitmap);
    void SetForeignWorking(TVLBitmap* Bitmap);
    void TakeViewBitmap();

    TVLAttachment FAttach{*this};
    plat::TColor FBackground = 0;
    // The selection's box (or the given rectangle for an empty mask) onto the clipboard.
    void PutSelectionOnClipboard(plat::TClipboard& Board, bool WithRaw, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                 TVLMask* Mask);
    void SelPaste(bool MergeAlpha, bool Stretch, const char* Caption);
    TVLBitmap* FWorking = nullptr;
    std::unique_ptr<TVLBitmap> FOwnedWorking;  // set when the component owns FWorking
    plat::TBitmap* FAttachedBitmap = nullptr;  // wrapped by FWorking, not owned
    bool FAutoUndo = true;
    bool FAutoConvertFormat = true;
    TVLLocation FUndoLocation = vlFile;
    int32_t FUndoLimit = 1;
    TUndoList FUndo;  // oldest first
    TUndoList FRedo;
    uint64_t FEntrySerial = 0;
    // Separate frame bitmaps handed out by BeginImageProcessing/BeginImageAnalysis.
    std::vector<std::unique_ptr<TVLBitmap>> FFrameBitmaps;
    // ==================== measurements, point operations, channels, painting, hidden data ====
    // Operations that change the image run in the processing frame (undo entry with AutoUndo,
    // format gate, the selection), then Update and the finish events; when the gate refuses they
    // stop (the undo entry may already be saved) without finish events.
public:
    // --- measurements (no undo entry) --------------------------------------------------------
    // Fills *Histogram from the working image converted to vl24RGB by the gate (it stays so),
    // counting only the selected pixels of the selection's box. Nothing when the gate refuses or
    // Histogram is nullptr.
    void GetHistogram(PHistogram Histogram);
    // Distinct colours of the selection's box (every pixel of the box, the mask not consulted): 2
    // for a vl1g image, 0 for formats other than vl24RGB or without a working bitmap.
    int32_t CalcImageNumColors();
    // The most frequent colour of the whole image and its share in per cent (vl1g: black or
    // white, a tie giving white); -1 with Color untouched for an empty image or another format.
    // The finish events follow every answer but the one for an empty image.
    double GetDominantColor(TRGB& Color);

    // --- point operations (frame; rectangle = the selection's box) ---------------------------
    // "Contrast " + Amount. The means are those of the whole working image.
    void Contrast(int32_t Amount);
    // "IntensityRGBall r,g,b"
    void IntensityRGBall(int32_t Red, int32_t Green, int32_t Blue);
    void Threshold(TRGB DownLevel, TRGB UpLevel, TRGB DownColor, TRGB UpColor);
    void Threshold2(int32_t Level1, int32_t Level2, bool Red, bool Green, bool Blue);
    void CastColorRange(TRGB Begin, TRGB End, TRGB Cast);
    void HistEqualize(TRGB Dark, TRGB Light);
    // Every pixel format, mapped in its own format (see _VLGammaCorrect); a Gamma of 0 changes
    // nothing.
    void GammaCorrect(double Gamma, TVLChannels Channels);
    void Negative();
    // Changes only vl24RGB images; others keep their pixels (the undo entry is still taken).
    void ConvertToGray();
    // "Merge " + Percent: Bitmap (any format) stretched over the selection's box and blended in,
    // Percent of the image kept. Nothing for a null Bitmap; an empty one changes no pixel.
    void MergeVLBitmap(TVLBitmap* Bitmap, int32_t Percent);
    // The same with a platform bitmap (copied when the library cannot wrap its format); the
    // finish events come once more at the end.
    void Merge(plat::TBitmap* Bitmap, int32_t Percent);
    // Alpha for the pixels within MinColor..MaxColor (see _SetTransparentColors); any format.
    void SetTransparentColors(TRGB MinColor, TRGB MaxColor, int32_t Alpha);
    // "HSLvar h,s,l" and "HSVvar h,s,v"
    void HSLvar(int32_t Hue, int32_t Saturation, int32_t Luminosity);
    void HSVvar(int32_t Hue, int32_t Saturation, int32_t Value);
    // Brightness and Saturation in per cent (0 unchanged), Contrast -100..100; whole image.
    void AdjustBrightnessContrastSaturation(int32_t Brightness, int32_t Contrast, int32_t Saturation);
    void Contrast3(int32_t Contrast, int32_t Pivot, bool Red, bool Green, bool Blue);
    void Intensity(int32_t Low, int32_t High, int32_t Amount, bool ByMean, bool Red, bool Green, bool Blue);

    // --- channels (gate vl24RGB, whole image, no undo entry) ----------------------------------
    // A new grey picture of channel min(Channel, 2) (0 blue, 1 green, 2 red), owned by the
    // caller; nullptr when the gate refuses or Channel is negative (no finish events then).
    std::unique_ptr<TVLBitmap> GetRGBChannel(int32_t Channel);
    // The same of an HSV component (0 hue, also any other number, 1 saturation, 2 value).
    std::unique_ptr<TVLBitmap> GetHSVChannel(int32_t Component);
    // The three grey pictures into the caller's bitmaps; nothing when one of them is nullptr or
    // the working bitmap, or the gate refuses.
    void GetRGBChannelAll(TVLBitmap* Red, TVLBitmap* Green, TVLBitmap* Blue);
    void GetHSVChannelAll(TVLBitmap* Hue, TVLBitmap* Saturation, TVLBitmap* Value);
    // Frame, whole image: see VLShift and _DisposeChannels. A Channel outside 0..2, or an Order
    // that does not start with three of the letters B, G, R, does nothing at all.
    void ShiftChannel(int32_t dx, int32_t dy, int32_t Channel, int32_t Fill);
    void DisposeChannels(const std::string& Order);

    // --- painting ----------------------------------------------------------------------------
    // Frame, any format (the worker paints vl24RGB and vl1g): undo caption "Fill".
    void Fill(TRGB Color);
    // Frame, any format (the worker paints vl24RGB): undo caption "PaintMark".
    void PaintMark(int32_t Distance, TRGB Color);
    // Gate vl24RGB, then VLPaintPenMarker on the working image at (x, y) with Color painted over
    // ReplaceColor; no undo entry, no selection, no finish events.
    void PaintPenMarker(int32_t x, int32_t y, int32_t Width, plat::TColor Color, plat::TColor ReplaceColor,
                        int32_t Tolerance);

    // --- hidden data (gate vl24RGB, whole image) ---------------------------------------------
    // Bytes the image can hold; 0 when the gate refuses or the image has fewer than 22 pixels.
    int32_t GetHiddenDataSpace();
    // Stores min(Size, GetHiddenDataSpace()) bytes of Data with that count in the header (undo
    // caption "WriteHiddenData") and answers that count. Size -1 writes an invalid header (seven
    // bytes 0xFF) that hides any earlier data, answering 0. 0 without any change for a refused
    // gate, a Size below -1, a null Data with a Size above 0, or an image below 22 pixels.
    int32_t WriteHiddenData(const void* Data, int32_t Size);
    // The length in a valid header (0 when there is none; it may be negative), with up to Size
    // bytes of the data copied into Data (none for nullptr). 0 without finish events when the
    // gate refuses.
    int32_t ReadHiddenData(void* Data, int32_t Size);
    // The text's bytes without a terminator; answers the bytes stored.
    int32_t WriteHiddenText(const std::string& Text);
    // The stored text; empty without a valid header or for a length of 0 or less.
    std::string ReadHiddenText();
    // Zeros over the whole capacity, then an empty block: two undo entries with AutoUndo.
    void ClearHiddenText();

private:
    // The frame around Worker(bitmap, x1, y1, x2, y2): false when the gate refused.
    bool RunFramed(TVLPixelFormatSet Allowed, const std::string& Caption,
                   const std::function<void(TVLBitmap&, int32_t, int32_t, int32_t, int32_t)>& Worker);

public:
    // --- filters, shadows, morphology, sharpening and cutting ------------------------------
    // The 3 x 3 filter on the image or the selected part (undo caption "ApplyFilter"; vl24RGB).
    // Unlike the other operations it fires no finish events.
    void ApplyFilter(const TGraphFilter& Filter);
    // ApplyFilter with the preset filter Index (nothing outside the list).
    void ApplyFilterPreset(int32_t Index);
    // Gaussian blur of the image or the selection's box (undo caption "Blur " and the radius;
    // vl8g or vl24RGB).
    void Blur(double Radius);
    // Shadows through the alpha channel of the whole image (undo captions "AddSoftShadow",
    // "AddInnerShadow").
    void AddSoftShadow(double Radius, int32_t OffsetX, int32_t OffsetY, bool AdaptSize, plat::TColor Colour);
    void AddInnerShadow(double Radius, int32_t OffsetX, int32_t OffsetY, plat::TColor Colour);
    // Window rank filters of WinSize pixels around each pixel (undo captions "Maximum n",
    // "Minimum n", "Opening n", "Closing n"). A vl24RGB image spreads its brightest (Maximum) or
    // darkest (Minimum) colours; a vl1g image spreads (Maximum) or shrinks (Minimum) its black
    // pixels, Opening shrinking then spreading them and Closing the reverse, and its outermost
    // WinSize div 2 + 1 pixels on every side become white. Other formats stay as they are.
    void Maximum(int32_t WinSize);
    void Minimum(int32_t WinSize);
    void Opening(int32_t WinSize);
    void Closing(int32_t WinSize);
    // The median-type and Wallis filters (undo captions "MedianFilter", "WallisFilter"; vl24RGB).
    void MedianFilter(int32_t WinWidth, int32_t WinHeight, int32_t Offset, int32_t Gain, int32_t SharpenLevel,
                      int32_t Threshold, TVLMedFilType Kind);
    void WallisFilter(int32_t WinWidthPercent, int32_t WinHeightPercent, int32_t Mean, int32_t StdDev, int32_t Gain,
                      int32_t Brightness, int32_t MaxStdDev, bool Binarize);
    // Unsharp mask and red-eye reduction (undo captions "Sharpen", "RemoveRedEyes"; vl24RGB).
    void Sharpen(int32_t Amount, int32_t WinSize);
    void RemoveRedEyes();
    // Crops away the border of pixels whose red, green and blue each lie within Tolerance of
    // Background (through Crop). An image with nothing but such pixels stays as it is.
    void AutoCrop(int32_t Tolerance, TRGB Background);
    // Repeats the whole image Columns x Rows times, alpha channel included; no undo entry. Nothing
    // for counts below 1 or a size beyond 32 bits.
    void MakeTile(int32_t Columns, int32_t Rows);

    // Opens the processing preview dialog on the selection's box (or the whole image) with the
    // pages of Effects; on OK the processed region replaces the box (only the selected pixels when
    // a mask selects something; the whole image, its size included, otherwise), after an undo
    // entry captioned with the operations applied, and the answer is true. False without a
    // dialog maker, an image smaller than 2 x 2 or on Cancel; the finish events fire in every case.
    bool DoPreviews(TPreviewEffects Effects, bool Resizable = false, int32_t Width = 0, int32_t Height = 0);

    // The processing dialog's settings, kept from one use to the next, the folder its filter file
    // boxes start in, and its options.
    TIPDialogParams& IPDialogParams() { return FIPDialogParams; }
    const std::string& FilterFolder() const { return FFilterFolder; }
    void SetFilterFolder(const std::string& Folder) { FFilterFolder = Folder; }
    TPRPreviewsParams GetPRPreviewParams() const { return FPreviewsParams; }
    void SetPRPreviewParams(TPRPreviewsParams Value) { FPreviewsParams = Value; }
    // property MsgLanguage: the language the processing dialog labels itself in.
    TMsgLanguage MsgLanguage() const { return FMsgLanguage; }
    void SetMsgLanguage(TMsgLanguage Value) { FMsgLanguage = Value; }
    // property PreviewFont (owned): the dialog's font; the setter copies the given font.
    const plat::TFont& PreviewFont() const { return FPreviewFont; }
    void SetPreviewFont(const plat::TFont& Font) { FPreviewFont = Font; }
    // event OnPreview: called with the component and the dialog before the dialog shows.
    TVLPreviewEvent OnPreview;

private:
    // The four rank filters: the frame, then the colour or the 1-bit worker.
    void RankFilter(const std::string& Caption, int32_t WinSize, int32_t ColourOp, int32_t BitOp,
                    int32_t BitIterations);

    TIPDialogParams FIPDialogParams;
    std::string FFilterFolder;
    TPRPreviewsParams FPreviewsParams;
    TMsgLanguage FMsgLanguage = msSystem;
    plat::TFont FPreviewFont;

public:
    // --- edge detection, colour balance and automatic enhancement ----------------------------
    // The working image (whole, the selection is not consulted) becomes its Shen-Castan edge
    // map, a vl1g image with black edges on white (undo caption "EdgeDetect"). Accepts vl24RGB.
    void EdgeDetect_ShenCastan(double Ratio, double Smooth, int32_t WindowSize, int32_t ThinFactor, bool DoHysteresis);

    // The following run in the processing frame with the undo caption of their own name, on the
    // selected part. Points (x, y) are image coordinates.
    // White balance by the coefficients of red, green and blue (vl24RGB).
    void WhiteBalance_coef(double Red, double Green, double Blue);
    void WhiteBalance_GrayWorld();
    void WhiteBalance_AutoWhite();
    // The pixel at (x, y) is taken as white.
    void WhiteBalance_WhiteAt(int32_t x, int32_t y);
    // Stretches each channel over the full range (vl24RGB, vl48RGB).
    void AdjustGainOffset();
    // The magic-wand region around (x, y) takes Color, or the alpha value Alpha.
    void CastColor(int32_t x, int32_t y, TRGB Color, int32_t Tolerance);
    void CastAlpha(int32_t x, int32_t y, int32_t Alpha, int32_t Tolerance);
    // Hue 0..359, saturation 0..99, Factor on the grey level.
    void Colorize(int32_t Hue, int32_t Saturation, double Factor);
    // Amount -100 (grey) .. (0 unchanged) .. upwards, per cent added to the saturation.
    void AdjustSaturation(int32_t Amount);
    // Turns the tint by Angle degrees.
    void AdjustTint(int32_t Angle);
    void HistAutoEqualize();
    void Contrast2(double Exponent);
    void AdjustLumSatHistogram(double SaturationExponent, double BrightnessExponent);
    // Automatic colour equalisation; other formats than vl24RGB go through the format gate.
    void AutoImageEnhance1(int32_t SampleWidth, int32_t SlopeAngle, int32_t LimitPercent, int32_t SearchRadius);
    // Multi-scale retinex; other formats than vl24RGB go through the format gate.
    void AutoImageEnhance2(int32_t ScaleCount, int32_t Distribution, double Dynamic, int32_t LargestScale,
                           bool LuminanceOnly);
    // Edge-weighted sharpening; other formats than vl24RGB go through the format gate.
    void AutoSharp(int32_t Intensity, double Rate);

private:
    // Runs Work(bitmap, dx, dy) in the processing frame; (dx, dy) is the offset of the frame's
    // bitmap in the image (non-zero when it is the copy of a selection's box).
    template <typename Work>
    void RunInFrame(TVLPixelFormatSet Allowed, const std::string& Caption, Work work);
};

// Every pixel Mask selects in Bitmap takes Value (an 8-bit mask blends by strength). Nothing for
// an empty mask.
void _ClearSelMaskEx(TVLBitmap& Bitmap, TVLMask& Mask, plat::TColor Value);
// Draws the packed DIB of DIBSize bytes at DIB (pixels at Bits when given) into Dest, 1-bit for
// 1-bit DIBs and 24-bit otherwise; answers the DIB's bit count. A DIB whose header, table or
// pixels do not fit in their bytes raises plat::EReadError with Dest unchanged.
class TVLDibbitmap;
int32_t _VLCopyDIB2Bitmap2Ex(const void* DIB, size_t DIBSize, TVLDibbitmap& Dest, const void* Bits = nullptr,
                             size_t BitsSize = 0);

// Where the processing component finds the clipboard: the window library binds the desktop's
// clipboard when it starts; a program without one (or a test) may bind its own.
struct TVLClipboardBinding {
    plat::TClipboard* (*Board)() = nullptr;
    uint32_t (*RegisterFormat)(const std::string& Name) = nullptr;
};
void VLSetClipboardBinding(const TVLClipboardBinding& Binding);
const TVLClipboardBinding& VLClipboardBinding();

}  // namespace velbrin
