// The image-processing component: every image operation of the library runs as a method of it on
// one bitmap, the working bitmap, which belongs to the component, to an attached view, or to the
// caller (a library bitmap or a platform bitmap). The component keeps undo and redo stacks,
// converts the working bitmap to a pixel format an operation accepts (the format gate), lets
// operations work on the selected part only (the processing frame), refreshes its target after a
// change and tells its user when an operation is finished. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/core/pixelformat.h"
#include "imaging/core/vldefs.h"
#include "imaging/proc/vlfftimage.h"
#include "imaging/proc/vlflip.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/colors.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/types.h"

namespace velbrin {

class TVLBitmap;
class TVLMask;
class TVLView;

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
    TVLView* AttachedVelbrin() const { return FAttachedVelbrin; }
    void SetAttachedVelbrin(TVLView* View);
    // Works on Bitmap without owning it. nullptr is ignored while a view is attached and
    // otherwise leaves the component without a working bitmap (every operation does nothing).
    void SetAttachedVLBitmap(TVLBitmap* Bitmap);
    // The working bitmap (nullptr when there is none).
    TVLBitmap* VLBitmap() const { return FWorking; }
    // Replaces the working bitmap by Bitmap (not owned), leaving the attachments as they are.
    void SetVLBitmap(TVLBitmap* Bitmap);
    // property AttachedBitmap: works on a platform bitmap of 1, 8 or 24 bits per pixel, wrapped
    // without copying (EVLBitmapError for other formats, nothing changed). nullptr is ignored
    // while a view is attached and otherwise empties the working bitmap.
    plat::TBitmap* AttachedBitmap() const { return FAttachedBitmap; }
    void SetAttachedBitmap(plat::TBitmap* Bitmap);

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
    // A descendant that knows a selection answers its mask, the mask's bounding box and the
    // polygon, and true when there is a selection.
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
        std::unique_ptr<TVLBitmap> Image;   // vluImage: kept in a temporary file
        int32_t LayerIndex = -1;            // the view's layer the image came from; -1 none
        std::string Caption;
        uint64_t Serial = 0;                // tells a new entry from the one it replaced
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
    // BeginImageProcessing without the undo entry.
    bool OpenFrame(TVLPixelFormatSet Allowed, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                   TVLBitmap*& ProcBitmap, TVLMask*& Mask);
    // Removes Bitmap from the frame bitmaps and hands it over; nullptr when it is not one.
    std::unique_ptr<TVLBitmap> TakeFrameBitmap(TVLBitmap* Bitmap);
    TProgressRec MakeProgress();
    void BlackAndWhite(TVLDitherMethod DitherMethod);

    void DetachView();
    void SetOwnedWorking(std::unique_ptr<TVLBitmap> Bitmap);
    void SetForeignWorking(TVLBitmap* Bitmap);
    void TakeViewBitmap();

    TVLView* FAttachedVelbrin = nullptr;
    int32_t FBitmapChangeHandle = -1;
    plat::TColor FBackground = 0;
    TVLBitmap* FWorking = nullptr;
    std::unique_ptr<TVLBitmap> FOwnedWorking;   // set when the component owns FWorking
    plat::TBitmap* FAttachedBitmap = nullptr;    // wrapped by FWorking, not owned
    bool FAutoUndo = true;
    bool FAutoConvertFormat = true;
    TVLLocation FUndoLocation = vlFile;
    int32_t FUndoLimit = 1;
    TUndoList FUndo;   // oldest first
    TUndoList FRedo;
    uint64_t FEntrySerial = 0;
    // Separate frame bitmaps handed out by BeginImageProcessing/BeginImageAnalysis.
    std::vector<std::unique_ptr<TVLBitmap>> FFrameBitmaps;
};

}  // namespace velbrin
