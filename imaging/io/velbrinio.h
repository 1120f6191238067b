// The I/O component: the non-visual component through which pictures are loaded, saved, printed
// and acquired. It works on one target image at a time: the bitmap of an attached view, a given
// library bitmap, a platform bitmap, or else a library bitmap of its own. It owns the parameter
// record that every load fills and every save reads, and reports progress and the end of every
// operation through its events; from one of its I/O threads it posts them to an attached view
// that has a parent window, which handles them on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imaging/core/pixelformat.h"
#include "imaging/core/vldefs.h"
#include "imaging/core/vlmessagetarget.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/io/vliothread.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vlparamsowner.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/colors.h"
#include "platform/gdi/font.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/sets.h"

namespace velbrin {

class TVLBitmap;
class TVLView;
class TVelbrinIO;

// Options of the format-parameters dialog.
enum TIOPreviewsParamsItem : uint8_t { ioppDefaultLockPreview, ioppApplyButton };
using TIOPreviewsParams = plat::TSet<TIOPreviewsParamsItem>;

// Unit of the print dialogs.
enum TVLDialogsMeasureUnit : uint8_t { vlduInches, vlduCm, vlduSelectableDefInches, vlduSelectableDefCm };

// The format-parameters dialog as the component drives it. The dialog layer implements it and
// installs a maker in VLCreateIOPreviewsDialog.
class TVLIOPreviewsDialog {
public:
    virtual ~TVLIOPreviewsDialog() = default;

    // Fields the component sets before showing the dialog.
    bool LockPreview = false;
    TIOParamsVals* EditedParams = nullptr;   // edited in place, not owned
    bool Simplified = false;
    TVLDitherMethod DitherMethod = vlThreshold;

    // Pixels per inch of the screen the dialog appears on.
    virtual int32_t PixelsPerInch() = 0;
    virtual void SetApplyButtonVisible(bool Visible) = 0;
    virtual void SetPageControlHeight(int32_t Height) = 0;
    virtual void SetHeight(int32_t Height) = 0;
    virtual void SetLanguage(TMsgLanguage Language) = 0;
    virtual void SetFont(const plat::TLogFont& Font) = 0;
    // The source view shows Bitmap without owning it; nullptr lets go of it.
    virtual void SetSourceBitmap(TVLBitmap* Bitmap) = 0;
    // Empties the result view.
    virtual void BlankResult() = 0;
    // Stores the pages to offer (ppAUTO adds the page of EditedParams' file type); false when no
    // page remains.
    virtual bool SetPreviewParams(TPreviewParams Pages) = 0;
    // Shows the dialog modally; true when it closed with OK.
    virtual bool ShowModal() = 0;
};

// Makes the dialog for a component; empty until the dialog layer sets it (then DoPreviews
// offers no dialog). Set it on the main thread before use.
using TVLIOPreviewsDialogMaker = std::function<std::unique_ptr<TVLIOPreviewsDialog>(TVelbrinIO* Owner)>;
extern TVLIOPreviewsDialogMaker VLCreateIOPreviewsDialog;

// Called first by DoPreviews; Handled true means the dialog was replaced and accepted.
using TVLDoPreviewsEvent = std::function<void(plat::TObject* Sender, bool& Handled)>;
// Called with the dialog just before it is shown.
using TVLIOPreviewEvent = std::function<void(plat::TObject* Sender, TVLIOPreviewsDialog* Dialog)>;
// One acquired page; Handled true keeps the component from storing it.
using TVLAcquireBitmapEvent = std::function<void(plat::TObject* Sender, TVLBitmap* Bitmap, bool& Handled)>;

class TVelbrinIO : public plat::TComponent, public TVLParamsOwner {
public:
    // An own empty working bitmap, the parameter record and every default.
    explicit TVelbrinIO(plat::TComponent* AOwner);
    // Waits until none of its I/O threads runs, then lets go of the view and frees what it owns.
    // A descendant whose own methods run on the I/O threads waits (WaitThreads(false)) in its own
    // destructor: its part is gone before this one runs.
    ~TVelbrinIO() override;

    // --- target ------------------------------------------------------------------------------
    // property AttachedVelbrin: work on the view's bitmap, following it when the view replaces
    // it; nullptr returns to an own new empty bitmap.
    TVLView* AttachedVelbrin() const { return FAttachedVelbrin; }
    void SetAttachedVelbrin(TVLView* View);
    // The view's bitmap-change callback.
    void OnBitmapChange(plat::TObject* Sender, bool Destroying);
    // The handle of the bitmap-change callback registered with the view, -1 while none.
    int32_t ViewEventHandle() const { return FViewEventHandle; }
    // True while the working bitmap is the component's own.
    bool OwnsBitmap() const { return FOwnBitmap && FVLBitmap == FOwnBitmap.get(); }

    // Works on Bitmap (not owned). nullptr while a view is attached changes nothing; nullptr
    // otherwise leaves no working bitmap, and every load and save then does nothing.
    void SetAttachedVLBitmap(TVLBitmap* Bitmap);
    // Bitmap becomes the working bitmap (not owned); an own one is freed.
    void SetVLBitmap(TVLBitmap* Bitmap);
    // Works on the pixels of a platform bitmap (not owned) through an own library bitmap that
    // wraps it; nullptr leaves an own empty bitmap. Formats the library cannot wrap raise
    // EVLBitmapError with nothing changed.
    void SetBitmap(plat::TBitmap* Bitmap);
    // nullptr while a view is attached changes nothing. Otherwise the view is let go and the
    // component works on Bitmap as with SetBitmap.
    void SetAttachedBitmap(plat::TBitmap* Bitmap);

    // The platform bitmap of the target: the working bitmap's when it keeps its pixels in one,
    // else the wrapped one (nullptr when none).
    virtual plat::TBitmap* GetBitmap() override;
    // TVLParamsOwner: the working bitmap (nullptr when none) and the attached view.
    TVLBitmap* GetVLBitmap() override { return FVLBitmap; }
    TVLView* GetAttachedView() override { return FAttachedVelbrin; }

    // False without a working bitmap. A wrapped platform bitmap is wrapped again so that changes
    // made to it directly are seen. Then true for an empty set, else whether the working
    // bitmap's format is in Formats.
    bool MakeConsistentBitmap(TVLPixelFormatSet Formats);
    // Refreshes the target after its image changed: the view (on an I/O thread by posting
    // VLM_UPDATE to it), else a wrapped platform bitmap is marked modified.
    void Update();

    // --- properties ----------------------------------------------------------------------------
    TIOParamsVals& Params() { return *FParams; }

    // property Background: the attached view's background, else the component's own colour.
    plat::TColor GetReBackground();
    // A load's report of the file's background colour.
    void SetReBackground(plat::TColor Value);
    // While true, SetReBackground passes a file's colour on to an attached (single-image) view.
    bool BackgroundToView = false;

    TMsgLanguage MsgLanguage() const { return FMsgLanguage; }
    void SetMsgLanguage(TMsgLanguage Value) { FMsgLanguage = Value; }
    TIOPreviewsParams GetIOPreviewParams() const { return FPreviewsParams; }
    void SetIOPreviewParams(TIOPreviewsParams Value) { FPreviewsParams = Value; }
    bool SimplifiedParamsDialogs() const { return FSimplifiedParamsDialogs; }
    void SetSimplifiedParamsDialogs(bool Value) { FSimplifiedParamsDialogs = Value; }
    // Write the 12-byte headers before JPEG, PCX and TIFF images saved to streams.
    bool StreamHeaders() const { return FStreamHeaders; }
    void SetStreamHeaders(bool Value) { FStreamHeaders = Value; }
    const plat::TLogFont& PreviewFont() const { return FPreviewFont; }
    void SetPreviewFont(const plat::TLogFont& Value) { FPreviewFont = Value; }
    TVLDialogsMeasureUnit DialogsMeasureUnit() const { return FDialogsMeasureUnit; }
    void SetDialogsMeasureUnit(TVLDialogsMeasureUnit Value) { FDialogsMeasureUnit = Value; }
    // Run the square-pixel adjustment after loads, with or without filtering.
    bool AutoAdjustDPI() const { return FAutoAdjustDPI; }
    void SetAutoAdjustDPI(bool Value) { FAutoAdjustDPI = Value; }
    bool FilteredAdjustDPI() const { return FFilteredAdjustDPI; }
    void SetFilteredAdjustDPI(bool Value) { FFilteredAdjustDPI = Value; }
    // Kept in Params (IsNativePixelFormat).
    bool GetNativePixelFormat() const { return FParams ? FParams->IsNativePixelFormat : false; }
    void SetNativePixelFormat(bool Value) { FParams->IsNativePixelFormat = Value; }
    // While true, the public load and save entry points of a component that does not own its
    // working bitmap run on an I/O thread. Set it while no I/O thread runs.
    bool AsyncEnabled() const { return FAsyncEnabled; }
    void SetAsyncEnabled(bool Value) { FAsyncEnabled = Value; }

    // Conversion to 1 bit; also set on the working bitmap.
    TVLDitherMethod DefaultDitherMethod() const { return FDefaultDitherMethod; }
    void SetDefaultDitherMethod(TVLDitherMethod Method);

    // Printing: the filter used when the image is printed smaller than its pixel size, and
    // whether the printer is reset before a print dialog opens.
    TResampleFilter PrintSubsamplingFilter = rfFastLinear;
    bool PrinterResetOnPreview = true;
    // Proxy address, user and password for loads from a URL.
    std::string UrlProxy;
    std::string UrlProxyUser;
    std::string UrlProxyPassword;

    // The flag the progress record of every operation points to; after an operation, true when
    // it failed or was stopped. Any thread may set it.
    std::atomic<bool> AbortRequested{false};
    // The component's DoIntProgress; every progress record the component fills carries it.
    TVLProgressEvent InternalProgress;

    TVLProgressEvent OnProgress;
    plat::TNotifyEvent OnFinishWork;
    TVLAcquireBitmapEvent OnAcquireBitmap;
    TVLDoPreviewsEvent OnDoPreviews;
    TVLIOPreviewEvent OnIOPreview;

    // --- services -----------------------------------------------------------------------------
    // A resolution in Params below 2 becomes gDefaultDPIX or gDefaultDPIY.
    void CheckDPI();
    // Copies the Params of a TVelbrinIO, or a TIOParamsVals; other objects are ignored.
    void AssignParams(plat::TObject* Source);
    // Opens the format-parameters dialog on the working bitmap (converted to vl24RGB unless it is
    // vl24RGB or vl1g); true when the user accepted.
    virtual bool DoPreviews(TPreviewParams Pages);

    // --- I/O threads ---------------------------------------------------------------------------
    // Returns once none of the component's I/O threads runs (on one of them: none of the
    // others); with Abort the abort flag is set (and kept set while threads remain) so that they
    // stop at their next row.
    void WaitThreads(bool Abort);
    // True when called on one of the component's I/O threads.
    bool IsInsideAsyncThreads();
    // The number of running I/O threads (both answer the same).
    int32_t GetAsyncRunning() { return FIOThreads.Count(); }
    int32_t GetThreadsCount() { return FIOThreads.Count(); }

    // Reports Percent through OnProgress: posted as VLM_PROGRESS from an I/O thread to an attached
    // view that has a parent window, else called directly. Nothing without OnProgress.
    virtual void DoIntProgress(plat::TObject* Sender, int32_t Percent);
    // Ends every operation: reports 100 through InternalProgress, then OnFinishWork (posted as
    // VLM_FINISHWORK under the same rule as DoIntProgress).
    virtual void DoFinishWork();

protected:
    void Notification(plat::TComponent* AComponent, plat::TOperation Operation) override;

    // The asynchronous rule of the entry points: AsyncEnabled, a working bitmap that is not the
    // component's own, and a caller that is not one of the component's I/O threads.
    bool RunsOnThread();
    // The running I/O threads, for the entry points that hand work to a thread.
    TVLIOThreadList& IOThreads() { return FIOThreads; }

private:
    // True when events are posted to the attached view rather than called: the caller is an I/O
    // thread of this component and the view has a parent window. Answers the view's target.
    TVLMessageTarget* PostTarget();
    // Removes the callback from the attached view and forgets the view.
    void DetachView();
    // The working bitmap follows the attached view: its library bitmap, or an own bitmap that
    // wraps its platform bitmap.
    void TakeViewBitmap();
    // An own working bitmap (a new one unless it already has one), with no wrapped bitmap.
    TVLBitmap* MakeOwnBitmap();
    void SetForeignBitmap(TVLBitmap* Bitmap);

    plat::TBitmap* FBitmap = nullptr;         // the wrapped platform bitmap, not owned
    TVLBitmap* FVLBitmap = nullptr;           // the working bitmap
    std::unique_ptr<TVLBitmap> FOwnBitmap;    // the working bitmap while the component owns it
    TVLView* FAttachedVelbrin = nullptr;      // not owned
    int32_t FViewEventHandle = -1;
    plat::TColor FBackground = 0;             // used while no view is attached
    TMsgLanguage FMsgLanguage = msSystem;
    TIOPreviewsParams FPreviewsParams;
    bool FSimplifiedParamsDialogs = true;
    bool FStreamHeaders = false;
    plat::TLogFont FPreviewFont;
    TVLDialogsMeasureUnit FDialogsMeasureUnit = vlduInches;
    bool FAutoAdjustDPI = false;
    bool FFilteredAdjustDPI = false;
    TVLIOThreadList FIOThreads;
    bool FAsyncEnabled = false;
    TVLDitherMethod FDefaultDitherMethod = vlThreshold;
    std::unique_ptr<TIOParamsVals> FParams;
};

}  // namespace velbrin
