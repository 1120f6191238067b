// The I/O component: the non-visual component through which pictures are loaded, saved, printed
// and acquired. It works on one target image at a time: the bitmap of an attached view, a given
// library bitmap, a platform bitmap, or else a library bitmap of its own. It owns the parameter
// record that every load fills and every save reads, and reports progress and the end of every
// operation through its events; from one of its I/O threads it posts them to an attached view
// that has a parent window, which handles them on the main thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include "imaging/core/pixelformat.h"
#include "imaging/core/vlattachment.h"
#include "imaging/core/vldefs.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlmessagetarget.h"
#include "imaging/core/vlprintdevice.h"
#include "imaging/io/vlformatdescriptor.h"
#include "imaging/io/vliothread.h"
#include "imaging/io/vlprintparams.h"
#include "imaging/metadata/jpeg/jpegtransform.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vlparamsowner.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/colors.h"
#include "platform/gdi/font.h"
#include "platform/gdi/picture.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/sets.h"

namespace plat {
class TMetafile;
class TMediaFrameEncoder;
}  // namespace plat

namespace velbrin {

class TVLBitmap;
class TVLDirectShow;
class TVLIOAcquisition;
class TVLProxyWin;
class TVLTWainParams;
class TVLWia;
struct TVLLayerHandOver;
class TVLMask;
class TGIFComposer;
class TVLView;
class TVelbrinIO;
class TVLAVIWriter;
class TVLFrameSource;

// What CaptureFromScreen captures.
enum TVLCSSource : uint8_t { vlcsScreen, vlcsForegroundWindow, vlcsForegroundWindowClient };

// Options of the format-parameters dialog.
enum TIOPreviewsParamsItem : uint8_t { ioppDefaultLockPreview, ioppApplyButton };
using TIOPreviewsParams = plat::TSet<TIOPreviewsParamsItem>;

// Unit of the print dialogs.
enum TVLDialogsMeasureUnit : uint8_t { vlduInches, vlduCm, vlduSelectableDefInches, vlduSelectableDefCm };

// A dialog the component opens (the format-parameters dialog or a print dialog), as handed to
// OnIOPreview.
class TVLIODialog {
public:
    virtual ~TVLIODialog() = default;
};

// The format-parameters dialog as the component drives it. The dialog layer implements it and
// installs a maker in VLCreateIOPreviewsDialog.
class TVLIOPreviewsDialog : public TVLIODialog {
public:
    // Fields the component sets before showing the dialog.
    bool LockPreview = false;
    TIOParamsVals* EditedParams = nullptr;  // edited in place, not owned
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

// Makes the dialog for a component; empty until the dialog layer sets it (then DoPreviews raises
// plat::EInvalidOperation saying so). Set it on the main thread before use.
using TVLIOPreviewsDialogMaker = std::function<std::unique_ptr<TVLIOPreviewsDialog>(TVelbrinIO* Owner)>;
extern TVLIOPreviewsDialogMaker VLCreateIOPreviewsDialog;

// The print dialogs as the component drives them. The dialog layer implements them and installs a
// maker in VLCreatePrintPreviewDialog.
class TVLPrintPreviewDialog : public TVLIODialog {
public:
    // Fields the component sets before showing the dialog.
    TVLDialogsMeasureUnit MeasureUnit = vlduInches;
    std::string TaskName;                            // the print job's title
    TIOPrintPreviewParams* PrintSettings = nullptr;  // read and updated by the dialog, not owned
    bool PrintAnnotations = false;                   // print the image's annotations with it

    virtual void SetLanguage(TMsgLanguage Language) = 0;
    virtual void SetFont(const plat::TLogFont& Font) = 0;
    virtual void SetCaption(const std::string& Caption) = 0;
    // Shows the dialog modally; true when it closed with OK.
    virtual bool ShowModal() = 0;
};

// Makes the single-picture print dialog (vldtDialog) or the print-preview window (vldtMaxi) for
// a component; nullptr for a type it does not offer. Empty until the dialog layer sets it (then
// DoPrintPreviewDialog raises plat::EInvalidOperation saying so).
using TVLPrintPreviewDialogMaker =
    std::function<std::unique_ptr<TVLPrintPreviewDialog>(TVelbrinIO* Owner, TVLDialogType Type)>;
extern TVLPrintPreviewDialogMaker VLCreatePrintPreviewDialog;

// The picture open and save dialogs as ExecuteOpenDialog and ExecuteSaveDialog run them. The
// dialog layer installs the runner; without one both raise plat::EInvalidOperation saying so.
struct TVLFileDialogRequest {
    bool Save = false;
    std::string InitialDir;
    std::string FileName;
    bool AlwaysAnimate = false;
    int32_t FilterIndex = 1;
    std::string ExtraFilter;
    // The component a save dialog's Advanced button works for when it is not IO (a multi-image
    // component); nullptr: IO.
    plat::TComponent* Target = nullptr;
};
// Answers the chosen file name (empty when cancelled); an open dialog sets the chosen frame as
// the component's image index.
using TVLFileDialogRunner = std::function<std::string(TVelbrinIO& IO, const TVLFileDialogRequest& Request)>;
extern TVLFileDialogRunner VLRunFileDialog;

// Called first by DoPreviews; Handled true means the dialog was replaced and accepted.
using TVLDoPreviewsEvent = std::function<void(plat::TObject* Sender, bool& Handled)>;
// Called with the dialog just before it is shown.
using TVLIOPreviewEvent = std::function<void(plat::TObject* Sender, TVLIODialog* Dialog)>;
// One acquired page; Handled true keeps the component from storing it.
using TVLAcquireBitmapEvent = std::function<void(plat::TObject* Sender, TVLBitmap* Bitmap, bool& Handled)>;

// The interface an acquisition goes through.
enum TVLAcquireApi : uint8_t { vlaTWain, vlaWIA };

// --- rules of the per-format entry points ---------------------------------------------------------
// Where a load gives the attached view the file's resolution.
enum class TVLViewResolution : uint8_t { Never, Always, FileLoadsOnly };

// What one format's load does around its codec call.
struct TVLLoadRule {
    int32_t FileType = VLFileTypeUnknown;  // Params().FileType after the load
    // The file load opens its file after the set-up, so that a file that cannot be opened runs
    // DoFinishWork and leaves AbortRequested true; otherwise the file is opened before the set-up
    // (its failure raises with nothing run).
    bool OpensFileAfterSetup = true;
    bool DropAlpha = true;  // the working bitmap's alpha channel is dropped first
    bool AdjustDPI = true;  // CheckDPI, then AdjustDPI when AutoAdjustDPI is on
    TVLViewResolution ViewResolution = TVLViewResolution::Always;
    // Without a working bitmap the load ends with AbortRequested set; otherwise it is left as the
    // set-up put it (set for a file opened after the set-up, clear for the rest).
    bool NoBitmapAborts = false;
    // Runs on the stream once the parameters are reset, before the codec's set-up, to read what
    // comes before the image (a stream header). False ends the load there: AbortRequested set,
    // DoFinishWork, and the working bitmap and Params as they were.
    std::function<bool(plat::TStream& Stream)> BeforeRead = nullptr;
};
// The codec call of a load: reads from Stream into Bitmap and Params; a reader that delivers an
// alpha mask puts it into Alpha (copied into the working bitmap's alpha channel afterwards).
using TVLLoadCodec = std::function<void(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params,
                                        TProgressRec& Progress, std::unique_ptr<TVLMask>& Alpha)>;

// Pixel formats a save converts to vl24RGB in place before writing.
enum class TVLSaveConversion : uint8_t {
    None,
    To24OrBW,     // every format but vl24RGB and vl1g
    To24OrBWOr48  // every format but vl24RGB, vl1g and vl48RGB
};
// When a file save gives Params().FileName the file's name.
enum class TVLSaveFileName : uint8_t {
    Always,       // also after a writer that stopped (the file is then left as it was)
    WhenWritten,  // only when the file was replaced
    Never         // the name stays as it was (a page added to a file)
};
struct TVLSaveRule {
    TVLSaveConversion Conversion = TVLSaveConversion::To24OrBW;
    bool AlphaMask = false;  // the working bitmap's alpha goes to the writer as a mask
    // A save that fails without writing (no working bitmap) or raises ends with AbortRequested
    // set; otherwise a stream save leaves it clear in both cases, and a file save leaves it as the
    // writer did.
    bool FailureAborts = false;
    TVLSaveFileName FileName = TVLSaveFileName::Always;
    // Runs after the conversion, before the file is created or the stream written (an exception
    // then leaves both untouched).
    std::function<void()> BeforeWrite = nullptr;
};
// The codec call of a save: writes Bitmap (and Alpha, nullptr without one) with Params.
using TVLSaveCodec = std::function<void(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params,
                                        TProgressRec& Progress, TVLMask* Alpha)>;
// Converts Bitmap in place as Conversion says.
void VLConvertForSave(TVLBitmap& Bitmap, TVLSaveConversion Conversion);
// Makes a platform bitmap 24-bit in place, keeping its colours.
void VLConvertTBitmapTo24(plat::TBitmap& Bitmap);

struct TVLPostScriptDoc;
struct TVLPDFDoc;

// Forms of SaveToText.
enum TVLTextFormat : uint8_t {
    vltfPascal,   // a source-code byte-array constant of the saved picture
    vltfHEX,      // the saved picture's bytes as hexadecimal numbers
    vltfBase64,   // the saved picture in base64
    vltfASCIIArt  // the working picture drawn with characters, one per pixel
};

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
    TVLView* AttachedVelbrin() const { return FAttach.View(); }
    void SetAttachedVelbrin(TVLView* View);
    // The view's bitmap-change callback.
    void OnBitmapChange(plat::TObject* Sender, bool Destroying);
    // The handle of the bitmap-change callback registered with the view, -1 while none.
    int32_t ViewEventHandle() const { return FAttach.ViewEventHandle(); }
    // True while the working bitmap is the component's own.
    bool OwnsBitmap() const { return FOwnBitmap && FVLBitmap == FOwnBitmap.get(); }

    // Works on Bitmap (not owned). nullptr while a view or an image control is attached changes
    // nothing; nullptr otherwise leaves no working bitmap, and every load and save then does
    // nothing.
    void SetAttachedVLBitmap(TVLBitmap* Bitmap);
    // Bitmap becomes the working bitmap (not owned); an own one is freed.
    void SetVLBitmap(TVLBitmap* Bitmap);
    // Works on the pixels of a platform bitmap (not owned) through an own library bitmap that
    // wraps it; nullptr leaves an own empty bitmap. Formats the library cannot wrap raise
    // EVLBitmapError with nothing changed.
    void SetBitmap(plat::TBitmap* Bitmap);
    // nullptr while a view or an image control is attached changes nothing. Otherwise the view
    // and the image control are let go and the component works on Bitmap as with SetBitmap.
    void SetAttachedBitmap(plat::TBitmap* Bitmap);
    // property AttachedTImage: work on the bitmap of the image control's picture (made by the
    // picture when it holds another graphic or none) through an own library bitmap that wraps it;
    // the view is let go. nullptr lets go of the image control and frees the working bitmap's
    // image. When the image control is freed the component forgets it and its bitmap and works on
    // an own empty bitmap.
    plat::TPictureHolder* AttachedTImage() const { return FAttach.Image(); }
    void SetTImage(plat::TPictureHolder* Image);

    // The platform bitmap of the target: the working bitmap's when it keeps its pixels in one,
    // else the wrapped one (nullptr when none).
    virtual plat::TBitmap* GetBitmap() override;
    // TVLParamsOwner: the working bitmap (nullptr when none) and the attached view.
    TVLBitmap* GetVLBitmap() override { return FVLBitmap; }
    TVLView* GetAttachedView() override { return FAttach.View(); }

    // False without a working bitmap. A wrapped platform bitmap is wrapped again so that changes
    // made to it directly are seen. Then true for an empty set, else whether the working
    // bitmap's format is in Formats.
    bool MakeConsistentBitmap(TVLPixelFormatSet Formats);
    // Refreshes the target after its image changed: the view (on an I/O thread by posting
    // VLM_UPDATE to it, preceded by VLM_LAYERS when layers were handed over with
    // HandLayersToView), else a wrapped platform bitmap is marked modified.
    void Update();
    // On an I/O thread: keeps the layers a load read for the attached view until Update hands
    // them to the view (a load whose layers cannot reach the view ends with AbortRequested).
    void HandLayersToView(std::unique_ptr<TVLLayerHandOver> Layers);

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
    // The settings the print dialogs read and write back.
    TIOPrintPreviewParams& PrintSettings() { return FPrintSettings; }
    // Proxy address, user and password for loads from a URL.
    std::string UrlProxy;
    std::string UrlProxyUser;
    std::string UrlProxyPassword;

    // The flag the progress record of every operation points to; after an operation, true when
    // it failed or was stopped. Any thread may set it.
    std::atomic<bool> AbortRequested{false};
    // Why the last load, parameter read, save, metadata injection or lossless transform failed: a
    // short English text saying what was wrong (the codec's refusal, or the text of the exception
    // that ended the call). Empty after a call that succeeded, and after one stopped through
    // AbortRequested without a reason. Each call forgets the reason of the call before; read it
    // once the call has finished.
    std::string AbortReason() const;
    // Ends the running call as refused: AbortRequested set, and Why kept as its reason unless the
    // call already has one.
    void Refuse(std::string_view Why);
    // Keeps Why as the running call's reason unless it already has one; AbortRequested untouched.
    void KeepAbortReason(std::string_view Why);
    // Keeps the reason of a progress record, when the call has been aborted.
    void KeepAbortReason(const TProgressRec& Progress);
    // The start of a call: the reason, the load warning and the save note of the call before are
    // forgotten.
    void ForgetAbortReason();
    // Why the picture of the last load, which succeeded, may not be whole: a short English text
    // (the decoder's warning about damaged data it went past, as other decoders show such files).
    // Empty after a load without one and after any call that failed; each call forgets the warning
    // of the call before. Read it once the call has finished.
    std::string LoadWarning() const;
    // Keeps the warning of a progress record, when the call was not aborted.
    void KeepLoadWarning(const TProgressRec& Progress);
    // What the last save or metadata injection, which succeeded, left as it was of what its edit
    // reaches: a short English text (an XMP packet it could not read, whose counterparts of the
    // edited fields it therefore left as they were: VLXMPPacketLeftNote). Empty after a call
    // without one and after any call that failed; each call forgets the note of the call before.
    // Read it once the call has finished.
    std::string SaveNote() const;
    // Keeps the warning of a progress record as the save note, when the call was not aborted.
    void KeepSaveNote(const TProgressRec& Progress);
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
    // The picture open dialog with preview, or the save dialog with this component's parameters
    // behind its Advanced button (no video entry); the chosen file name, empty when cancelled.
    // The open dialog sets Params' image index to the frame chosen among the thumbnails.
    std::string ExecuteOpenDialog(const std::string& InitialDir, const std::string& FileName, bool AlwaysAnimate,
                                  int32_t FilterIndex, const std::string& ExtraFilter);
    std::string ExecuteSaveDialog(const std::string& InitialDir, const std::string& FileName, bool AlwaysAnimate,
                                  int32_t FilterIndex, const std::string& ExtraFilter);

    // --- printing --------------------------------------------------------------------------------
    // None starts or ends a print job: the caller brackets them with the printer's BeginDoc and
    // EndDoc. Each writes its steps to the print log. Sizes and places are in inches, DPIX and
    // DPIY the device's pixels per inch; a working bitmap that is missing prints nothing.
    // Draws the image into the device rectangle (DPIX x X, DPIY x Y, DPIX x Width, DPIY x Height),
    // each value truncated (a width or height within 1e-7 below a whole pixel counts as that
    // pixel: the rounding of inch values), with PrintSubsamplingFilter when the picture is printed
    // narrower than its pixel width.
    void PrintImagePosEx(plat::TCanvas* PrtCanvas, int32_t DPIX, int32_t DPIY, double X, double Y, double Width,
                         double Height, double Gamma);
    // PrintImagePosEx with the canvas's own resolution.
    void PrintImagePos(plat::TCanvas* PrtCanvas, double X, double Y, double Width, double Height, double Gamma);
    // Places the image on a page of PageWidth x PageHeight inches inside the margins, as Size,
    // VerticalPos and HorizontalPos say (the image's resolution is the attached view's, else
    // Params' DpiX and DpiY; 1 or less stands for the device's).
    void PrintImageEx(plat::TCanvas* PrtCanvas, int32_t DPIX, int32_t DPIY, double PageWidth, double PageHeight,
                      double MarginLeft, double MarginTop, double MarginRight, double MarginBottom,
                      TVLVerticalPos VerticalPos, TVLHorizontalPos HorizontalPos, TVLSize Size, double SpecWidth,
                      double SpecHeight, double Gamma);
    // PrintImageEx on the canvas's drawable area at its resolution; nullptr prints on the bound
    // printer's page. Without a bound printer, or while it is not printing, nothing is drawn and
    // the call is refused (AbortRequested, AbortReason); otherwise AbortRequested is cleared.
    void PrintImage(plat::TCanvas* PrtCanvas, double MarginLeft, double MarginTop, double MarginRight,
                    double MarginBottom, TVLVerticalPos VerticalPos, TVLHorizontalPos HorizontalPos, TVLSize Size,
                    double SpecWidth, double SpecHeight, double Gamma);
    // Bitmap becomes a 24-bit picture of the printer's page scaled to fit MaxBitmapWidth - 5 x
    // MaxBitmapHeight - 5 pixels, white, with the image printed on it and the margins drawn as an
    // inverting dashed rectangle. Printer nullptr: the bound printer (nothing without one).
    void PreviewPrintImage(plat::TBitmap* Bitmap, int32_t MaxBitmapWidth, int32_t MaxBitmapHeight,
                           const TVLPrinterDevice* Printer, double MarginLeft, double MarginTop, double MarginRight,
                           double MarginBottom, TVLVerticalPos VerticalPos, TVLHorizontalPos HorizontalPos,
                           TVLSize Size, double SpecWidth, double SpecHeight, double Gamma);
    // Opens a print dialog on PrintSettings (the printer reset first when PrinterResetOnPreview);
    // true when it closed with OK. False with no dialog for an image of at most 1 x 1 pixel or
    // without a working bitmap.
    bool DoPrintPreviewDialog(TVLDialogType DialogType, const std::string& TaskName, bool PrintAnnotations,
                              const std::string& Caption);

    // --- generic entry points --------------------------------------------------------------------
    // None answers a value: success and failure are read from AbortRequested and Params().FileType
    // afterwards. Streams must outlive a call handed to an I/O thread.
    // By the name: "http://" goes to the URL loader, ".avi" to the AVI loader, else the format
    // registered for the extension.
    virtual void LoadFromFile(const std::string& FileName);
    // By content, else as LoadFromFile.
    virtual void LoadFromFileAuto(const std::string& FileName);
    // By the extension; extensions that nothing can write set AbortRequested and write no file.
    virtual void SaveToFile(const std::string& FileName);
    virtual void LoadFromFileFormat(const std::string& FileName, int32_t FileType);
    // FileType 0: by content. Reads the caller's memory in place; a call handed to an I/O thread
    // reads a copy of it.
    virtual void LoadFromBuffer(const void* Buffer, int64_t BufferSize, int32_t FileType);
    // Reads only the parameters and metadata into Params. A name whose extension disagrees with
    // the content, a missing or unreadable file, or bad data: FileType 0 and AbortRequested; never
    // an exception. FileName takes the name in every case.
    virtual void ParamsFromFile(const std::string& FileName);
    virtual void ParamsFromFileFormat(const std::string& FileName, int32_t FileType);
    // As the file forms from the stream's position; the stream is left where the reader stopped.
    virtual void ParamsFromStream(plat::TStream& Stream);
    virtual void ParamsFromStreamFormat(plat::TStream& Stream, int32_t FileType);
    // By content from the stream's position; data that no probe recognises changes nothing.
    virtual void LoadFromStream(plat::TStream& Stream);
    virtual void LoadFromStreamFormat(plat::TStream& Stream, int32_t FileType);
    virtual void SaveToStream(plat::TStream& Stream, int32_t FileType);

    // --- text output ------------------------------------------------------------------------------
    // Writes the picture as text into FileName (replaced safely; lines end with CR LF). The first
    // three forms save the working bitmap with SaveToStream in ImageFormat (always on the calling
    // thread) and write those bytes; the constant is named after FileName with its first '.'
    // made '_'. A save that writes nothing leaves the file empty. vltfASCIIArt needs a vl24RGB
    // working bitmap (else the file is empty). Params().FileName becomes FileName in every case;
    // a file that cannot be written raises.
    virtual void SaveToText(const std::string& FileName, int32_t ImageFormat, TVLTextFormat TextFormat);

    // --- loading from a URL -----------------------------------------------------------------------
    // Downloads URL ("http://host[:port]/path", the scheme in any case) with one GET request and
    // loads it through LoadFromStream, which finds the format by content. The HTTP library is
    // bound on first use; when it cannot be, AbortRequested is set and nothing else happens. Other
    // schemes, a server that cannot be reached, a transfer that ends before its declared length
    // and a body larger than MaxBytes set AbortRequested and run DoFinishWork; a URL without a '/'
    // after the host runs only DoFinishWork. A body is stopped as soon as it passes MaxBytes, with
    // or without a declared length, and is kept in one block that is never copied while it grows.
    // With a declared length, progress is reported after every 64 KiB and at the end; a handler
    // that sets AbortRequested stops the download, which is then dropped without DoFinishWork.
    // UrlProxy, UrlProxyUser and UrlProxyPassword name the proxy and its credentials.
    void LoadFromURL(const std::string& URL, int64_t MaxBytes = VLMaxImageFileBytes);

    // --- JPEG and TIFF ---------------------------------------------------------------------------
    // One JPEG image into the working bitmap and Params (following Params' JPEG_Scale and other
    // JPEG fields). A file that cannot be opened raises after DoFinishWork, AbortRequested true.
    void LoadFromFileJpeg(const std::string& FileName);
    // From the stream's position, after an optional 12-byte "JFIF" stream header; with a header
    // the stream is left just behind the image it announces.
    void LoadFromStreamJpeg(plat::TStream& Stream);
    // Read the page Params().TIFF_ImageIndex; answer the number of pages (-1 when handed to an I/O
    // thread). The file form raises when the file cannot be opened.
    int32_t LoadFromFileTIFF(const std::string& FileName);
    // With StreamHeaders on, a "TIFF" stream header must come first (else 0 and AbortRequested).
    int32_t LoadFromStreamTIFF(plat::TStream& Stream);
    int32_t SyncLoadFromStreamTIFF(plat::TStream& Stream, bool WithHeader);
    // Makes the working bitmap's pixels square when Params' two resolutions differ: the shorter
    // of Params' Width and Height is scaled to the finer resolution (filtered into vl24RGB with
    // FilteredAdjustDPI, else nearest neighbour in the bitmap's format); the alpha channel follows.
    void AdjustDPI();

    // --- saving TIFF -----------------------------------------------------------------------------
    // A new single-page TIFF of the working bitmap in its own pixel format with Params (corrected
    // to the layout written). The file is replaced only once the new one is complete: a failed
    // or stopped write leaves it as it was, with AbortRequested true. A file that cannot be
    // written raises after DoFinishWork.
    void SaveToFileTIFF(const std::string& FileName);
    // At the stream's position, after a "TIFF" stream header while StreamHeaders is on; the
    // TIFF's offsets count from its own first byte. A failed write adds nothing to the stream.
    void SaveToStreamTIFF(plat::TStream& Stream);
    // Inserts the working bitmap as page Params().TIFF_ImageIndex (after the last page when the
    // index is beyond) of an existing little-endian TIFF; answers the page count after it, 0 on
    // failure (AbortRequested true), -1 when handed to an I/O thread. The file is changed only
    // once the insertion is complete; one that cannot be opened for writing raises.
    int32_t InsertToFileTIFF(const std::string& FileName);
    // The same on the TIFF that starts at the stream's beginning.
    int32_t InsertToStreamTIFF(plat::TStream& Stream);

    // --- JPEG saving and metadata injection --------------------------------------------------------
    // Write the working bitmap (other formats than vl24RGB and vl1g are first converted to vl24RGB
    // in place) as JPEG with the metadata of Params, whose marker list is first brought up to date
    // from the edited IPTC, EXIF and XMP fields. The file form replaces the file safely (a failure
    // leaves an existing file as it was and raises after DoFinishWork); the stream form writes a
    // "JFIF" stream header first while StreamHeaders is on. A file save that replaces the file
    // Params was read from keeps the bytes that file holds after its picture (a trailer, such as
    // the capture data some cameras append; not the pictures a multi-picture index locates, which
    // are not written) behind the new picture, byte for byte (VLJpegTrailerStart), but for the
    // positions an AFCP trailer holds, moved with the new picture, and, when the IPTC datasets
    // were edited, the IPTC blocks of cataloguing tools' trailers, which hold them too
    // (VLPlanJpegTrailerEdit). A save to another file writes the datasets that only such a
    // trailer held into the header.
    void SaveToFileJpeg(const std::string& FileName);
    void SaveToStreamJpeg(plat::TStream& Stream);
    // Rewrite a JPEG file with the EXIF block (only the EXIF segment is replaced) or the IPTC
    // datasets (only the IPTC resource of the Photoshop segment) of Params, without re-encoding.
    // The IPTC injection also edits the counterparts of the changed datasets that the file's XMP
    // packet holds and the IPTC blocks of its trailers (VLJpegInjectIPTC), and Params' XMP_Info
    // then takes the packet written.
    // False leaves the file untouched (AbortReason says why); a file that cannot be read or
    // replaced raises after DoFinishWork, the file then being untouched too.
    bool InjectJpegEXIF(const std::string& FileName);
    bool InjectJpegIPTC(const std::string& FileName);
    // The same from Source's position into Dest; on false Dest receives nothing.
    bool InjectJpegEXIFStream(plat::TStream& Source, plat::TStream& Dest);
    bool InjectJpegIPTCStream(plat::TStream& Source, plat::TStream& Dest);

    // --- lossless JPEG transforms and TIFF page replacement ----------------------------------------
    // Transforms the JPEG at Source's position into Dest without decoding it (see
    // VLJpegLosslessTransform); true when it succeeded. Dest may hold a partial result on false.
    bool JpegLosslessTransformStream(plat::TStream& Source, plat::TStream& Dest, TVLJpegTransform Transform,
                                     bool GrayScale, TVLJpegCopyMarkers CopyMarkers, const plat::TRect& CutRect,
                                     bool UpdateEXIF);
    // From file SourceName to DestName, which is replaced safely: on false it is as it was.
    bool JpegLosslessTransform(const std::string& SourceName, const std::string& DestName, TVLJpegTransform Transform,
                               bool GrayScale, TVLJpegCopyMarkers CopyMarkers, const plat::TRect& CutRect,
                               bool UpdateEXIF);
    // No grey, every segment copied, no cut, the EXIF block refreshed.
    bool JpegLosslessTransform(const std::string& SourceName, const std::string& DestName, TVLJpegTransform Transform);
    // Transforms the file in place; on false the file is byte for byte as it was.
    bool JpegLosslessTransform2(const std::string& FileName, TVLJpegTransform Transform, bool GrayScale,
                                TVLJpegCopyMarkers CopyMarkers, const plat::TRect& CutRect, bool UpdateEXIF);
    // Store the EXIF refresh of the lossless transforms and the page maker of the TIFF page editor
    // (each works through a headless component) in the metadata layer's hooks; called by the I/O
    // module's start-up. Answer true.
    static bool RegisterJpegEXIFRefresh();
    static bool RegisterTIFFPageMaker();
    // Replaces the page Params().TIFF_ImageIndex of a TIFF file or of the TIFF at the stream's
    // beginning with the working bitmap; answers the page count after it, 0 on failure.
    int32_t ReplaceFileTIFF(const std::string& FileName);
    int32_t ReplaceStreamTIFF(plat::TStream& Stream);

    // --- entry points of the other formats -----------------------------------------------------
    // Each runs the load or save sequence of its format's rule (RunLoad, RunSave) around one codec
    // call. File loads set Params().FileName to the name, stream loads clear it; the methods with
    // an integer answer answer -1 when handed to an I/O thread.
    // GIF: frames composed up to Params().GIF_ImageIndex; answers the frame count. The component
    // keeps the last canvas composed: loading a later frame of the same file goes on from it, so
    // showing the frames of an animation in order draws each frame once.
    int32_t SyncLoadFromStreamGIF(plat::TStream& Stream);
    // The number of animation frames this component has drawn onto its canvas so far.
    int64_t GIFFramesDrawn() const;
    int32_t LoadFromFileGIF(const std::string& FileName);
    int32_t LoadFromStreamGIF(plat::TStream& Stream);
    void SaveToFileGIF(const std::string& FileName);
    void SaveToStreamGIF(plat::TStream& Stream);
    int32_t InsertToFileGIF(const std::string& FileName);
    int32_t ReplaceFileGIF(const std::string& FileName);
    // DCX (multi-page PCX): page Params().DCX_ImageIndex.
    void SyncLoadFromStreamDCX(plat::TStream& Stream);
    void LoadFromFileDCX(const std::string& FileName);
    void LoadFromStreamDCX(plat::TStream& Stream);
    void SyncSaveToStreamDCX(plat::TStream& Stream);
    void SaveToStreamDCX(plat::TStream& Stream);
    void SaveToFileDCX(const std::string& FileName);
    void InsertToFileDCX(const std::string& FileName);
    // PCX, with the "PCX2" stream headers.
    void SyncLoadFromStreamPCX(plat::TStream& Stream, bool WithHeader);
    void LoadFromStreamPCX(plat::TStream& Stream);
    void LoadFromFilePCX(const std::string& FileName);
    void SaveToFilePCX(const std::string& FileName);
    void SaveToStreamPCX(plat::TStream& Stream);
    // Targa.
    void LoadFromFileTGA(const std::string& FileName);
    void LoadFromStreamTGA(plat::TStream& Stream);
    void SaveToFileTGA(const std::string& FileName);
    void SaveToStreamTGA(plat::TStream& Stream);
    // BMP.
    void SyncLoadFromStreamBMP(plat::TStream& Stream);
    void LoadFromFileBMP(const std::string& FileName);
    void LoadFromStreamBMP(plat::TStream& Stream);
    void SyncSaveToStreamBMP(plat::TStream& Stream);
    void SaveToFileBMP(const std::string& FileName);
    void SaveToStreamBMP(plat::TStream& Stream);
    // PNG.
    void LoadFromFilePNG(const std::string& FileName);
    void LoadFromStreamPNG(plat::TStream& Stream);
    void SaveToFilePNG(const std::string& FileName);
    void SaveToStreamPNG(plat::TStream& Stream);
    // Icons and cursors: image Params().ICO_ImageIndex or CUR_ImageIndex.
    void LoadFromFileICO(const std::string& FileName);
    void LoadFromStreamICO(plat::TStream& Stream);
    void SaveToFileICO(const std::string& FileName);
    void SaveToStreamICO(plat::TStream& Stream);
    void LoadFromFileCUR(const std::string& FileName);
    void LoadFromStreamCUR(plat::TStream& Stream);
    // Portable any-maps and WBMP.
    void LoadFromFilePXM(const std::string& FileName);
    void LoadFromStreamPXM(plat::TStream& Stream);
    void SaveToFilePXM(const std::string& FileName);
    void SaveToStreamPXM(plat::TStream& Stream);
    void LoadFromFileWBMP(const std::string& FileName);
    void LoadFromStreamWBMP(plat::TStream& Stream);
    void SaveToFileWBMP(const std::string& FileName);
    void SaveToStreamWBMP(plat::TStream& Stream);
    // JPEG 2000: file format (JP2) and code stream (J2K); SaveToStreamJ2000's Format is 0 for JP2
    // and 1 for J2K.
    void LoadFromStreamJ2000(plat::TStream& Stream);
    void LoadFromStreamJP2(plat::TStream& Stream);
    void LoadFromFileJP2(const std::string& FileName);
    void LoadFromStreamJ2K(plat::TStream& Stream);
    void LoadFromFileJ2K(const std::string& FileName);
    void SaveToStreamJ2000(plat::TStream& Stream, int32_t Format);
    void SaveToStreamJP2(plat::TStream& Stream);
    void SaveToFileJP2(const std::string& FileName);
    void SaveToStreamJ2K(plat::TStream& Stream);
    void SaveToFileJ2K(const std::string& FileName);
    // Photoshop.
    void LoadFromStreamPSD(plat::TStream& Stream);
    void LoadFromFilePSD(const std::string& FileName);
    void SaveToStreamPSD(plat::TStream& Stream);
    void SaveToFilePSD(const std::string& FileName);
    // Camera RAW, and the JPEG preview inside a CRW file.
    void LoadFromStreamRAW(plat::TStream& Stream);
    void LoadFromFileRAW(const std::string& FileName);
    void LoadJpegFromFileCRW(const std::string& FileName);
    // Headerless raw pixels, laid out as the BMPRAW fields of Params say.
    void LoadFromStreamBMPRAW(plat::TStream& Stream);
    void LoadFromFileBMPRAW(const std::string& FileName);
    void SaveToStreamBMPRAW(plat::TStream& Stream);
    void SaveToFileBMPRAW(const std::string& FileName);
    // PostScript and PDF: one-page documents, and multi-page documents page by page. Create
    // starts a document for FileName (closing one still open; a folder that does not exist
    // raises EFCreateError with AbortRequested set); SaveTo adds the working bitmap as a page
    // (other formats than vl1g and vl24RGB converted to vl24RGB; with no document open it does
    // nothing but set AbortRequested); Close finishes the document and replaces FileName with it
    // through a temporary file (raising as SafeReplaceFile does); without a document it does
    // nothing. The multi-page calls never run on an I/O thread and do not call DoFinishWork.
    void SaveToStreamPS(plat::TStream& Stream);
    void SaveToFilePS(const std::string& FileName);
    void SaveToStreamPDF(plat::TStream& Stream);
    void SaveToFilePDF(const std::string& FileName);
    void CreatePSFile(const std::string& FileName);
    void SaveToPS();
    void ClosePSFile();
    void CreatePDFFile(const std::string& FileName);
    void SaveToPDF();
    void ClosePDFFile();

    // --- metafiles and screen capture -------------------------------------------------------
    // Size rules of the metafile calls (Width x Height asked for): 0 on either side does nothing;
    // a negative side follows from the other in proportion to the picture, both negative keep the
    // picture's own size; the longer side is cut to 16000 pixels in proportion. A result with a
    // side of 0 sets AbortRequested and draws nothing.
    // Draws the metafile (its size is changed in place) into a new 24-bit working image filled
    // with the background first; WithAlpha adds an alpha channel that is 0 where the metafile
    // paints nothing (and where it paints the key colour red 3, green 2, blue 1). A play that
    // stopped at a damaged record keeps what was drawn and sets AbortRequested with its reason.
    // Params describe the drawing (FileType 10 enhanced, else 9). No DoFinishWork, no thread.
    void ImportMetaFile(plat::TMetafile& Metafile, int32_t Width, int32_t Height, bool WithAlpha);
    // The file's metafile through ImportMetaFile, FileName recorded, then DoFinishWork; on an I/O
    // thread under the asynchronous rule. A file that is no readable metafile raises
    // EInvalidGraphic (or the file's open error) after DoFinishWork, AbortRequested set.
    void ImportMetafile(const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha);
    // Draws the file's metafile over the image with its top-left corner at (x, y), on pixels up
    // to one short of the drawing size on each side. Params are not touched; never on a thread.
    void MergeMetafile(const std::string& FileName, int32_t x, int32_t y, int32_t Width, int32_t Height);
    // Replaces the working image with a 24-bit capture of the screen, the foreground window
    // (frame included) or its client area, with the arrow cursor drawn unless MouseCursor is
    // crNone (-1). Nothing is captured (the image stays, AbortRequested set with the reason)
    // without a display, a foreground window or its rectangle. DoFinishWork ends every call
    // that runs; on an I/O thread under the asynchronous rule.
    void CaptureFromScreen(TVLCSSource Source, int32_t MouseCursor);

    // --- AVI and media files ------------------------------------------------------------------
    // Opens an AVI file to read its frames (closing one open before); answers the frame count,
    // 0 with AbortRequested set when the file is no AVI file the library can read.
    int32_t OpenAVIFile(const std::string& FileName);
    // Loads frame Index (from 0) of the open AVI file into the working bitmap. No open file, an
    // index out of range, a stream without a frame rate, or a frame that cannot be decoded load
    // nothing and end with AbortRequested set. Runs on an I/O thread under the asynchronous rule.
    void LoadFromAVI(int32_t Index);
    bool IsOpenAVI() const;
    // Closes the AVI file open for reading, or finishes the one open for writing.
    void CloseAVIFile();
    // Creates an AVI file of Rate frames per second whose frames Params() describes (Width,
    // Height; 8 bits and 1 sample: palette frames, else 24-bit), coded with Codec ("DIB " or
    // "MJPG"; empty: the user chooses, and a cancelled choice sets AbortRequested and touches no
    // file). An unknown codec, or a file that cannot be created, raises EInvalidGraphic "unable to
    // create AVI file" with AbortRequested set.
    void CreateAVIFile(const std::string& FileName, int32_t Rate, const std::string& Codec);
    // Appends the working bitmap as the next frame of the AVI file being written; without one
    // it sets AbortRequested.
    void SaveToAVI();
    // Opens a video file as the frame source its first bytes name (VLOpenFrameSource: AVI, MP4
    // and QuickTime by the library's readers, any other container the media framework plays);
    // answers its frame count, 0 with AbortRequested set and the reason when it cannot.
    int32_t OpenMediaFile(const std::string& FileName);
    // Loads frame Index of the open media file into the working bitmap; an index out of range
    // loads nothing and sets AbortRequested. No thread, no DoFinishWork.
    void LoadFromMediaFile(int32_t Index);
    bool IsOpenMediaFile() const;
    void CloseMediaFile();
    // Stores the AVI branch of LoadFromFile and the frame counter of media files in the I/O
    // module's hooks; called by its start-up. Answers true.
    static bool RegisterVideoFiles();

    // --- acquisition ------------------------------------------------------------------------------
    // Acquires one image from the selected scanner (vlaTWain) or from the default item of the
    // connected picture device (vlaWIA) into the working bitmap; true when one arrived. While a
    // modeless acquisition is open it answers true and does nothing. Under the asynchronous rule
    // it runs on an I/O thread (answering true at once), where no source shows its dialog.
    // DoFinishWork ends every call that runs. The program's events run during the call: one made
    // from there while it runs is refused ("a scan is already running", AbortRequested and the
    // running call untouched, no DoFinishWork); when the attached view is destroyed there the call
    // answers false with that reason (the scanner parameters' LastErrorText gives it too), and
    // when the component is destroyed there it answers false and touches nothing of it. A stop
    // (AbortRequested set from there) answers false with "the scan was stopped".
    bool Acquire(TVLAcquireApi Api);
    // The source selection dialog of the interface; true when a source was chosen. For vlaTWain
    // the chosen name (the first source after a cancelled dialog) is then selected in TWainParams.
    bool SelectAcquireSource(TVLAcquireApi Api);
    // Opens a modeless scanner acquisition whose pages replace the working bitmap one by one as
    // they arrive; false without an attached view, with one already open, or when the source
    // cannot be opened and enabled. Called from the program's events a modal acquisition runs, it
    // is refused as Acquire is ("a scan is already running", the running call untouched). In a program with a GUI the
    // pages arrive from its event loop by themselves, and a source that asks to be closed is closed there.
    bool AcquireOpen();
    // Ends the modeless acquisition, when one is open.
    void AcquireClose();
    // Hands the waiting messages of the open modeless acquisition's source to it (waiting at most
    // TimeoutMs for the first); a host without a GUI event loop calls it while one is open. A
    // source that asks to be closed is closed here.
    void AcquireProcessMessages(int32_t TimeoutMs);
    // The open modeless acquisition; nullptr while none.
    TVLProxyWin* AcquireContext() const;
    // The scanner parameters; throws plat::EInvalidOperation in a program without the acquisition
    // layer (VLCreateIOAcquisition empty).
    TVLTWainParams& TWainParams();
    // Called for each acquired page with OnAcquireBitmap; Handled true keeps the page from the
    // working bitmap.
    virtual void DoAcquireBitmap(TVLBitmap* Bitmap, bool& Handled);
    // A page of the modeless acquisition; Params is where the engine writes its parameters.
    virtual void TWMultiCallBack(TVLBitmap* Bitmap, TIOParamsVals*& Params);
    // The modeless acquisition ended.
    virtual void TWCloseCallBack();
    // The picture-device object, made on first use with WiaOnProgress as its progress event.
    virtual TVLWia* GetWIAParams();
    // Reports Percentage; false once AbortRequested is set.
    bool WiaOnProgress(int32_t Percentage);
    // The video object, made on first use; when a view is attached then, its new frames and graph
    // events are posted to the view (VLM_DSHOWNEWFRAME, VLM_DSHOWEVENT).
    virtual TVLDirectShow* GetDShowParams();
    // The attached view's window was made anew: the video object posts to it.
    void RecreatedTVelbrinViewHandle();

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
    // The progress set-up of an operation: AbortRequested true and Progress pointing to it; then,
    // when MakeConsistentBitmap answers true, AbortRequested false and the progress event and
    // sender set. Answers MakeConsistentBitmap's answer (AbortRequested stays true on false).
    bool BeginProgress(TProgressRec& Progress);
    // After a successful read: AdjustDPI with AutoAdjustDPI, the view's resolution from Params.
    void AfterRead();
    // Ends an operation that could not be run: refused with Why, then DoFinishWork.
    void EndFailed(std::string_view Why);
    // --- the sequence every per-format entry point runs ------------------------------------------
    // Hands the call to a new I/O thread of the matching kind when the asynchronous rule says so
    // (RunsOnThread); true when it did, and the entry point then returns at once.
    bool HandOff(void (TVelbrinIO::*Method)(const std::string&), const std::string& FileName);
    bool HandOff(void (TVelbrinIO::*Method)(plat::TStream&), plat::TStream& Stream);
    bool HandOff(int32_t (TVelbrinIO::*Method)(const std::string&), const std::string& FileName);
    bool HandOff(int32_t (TVelbrinIO::*Method)(plat::TStream&), plat::TStream& Stream);
    // Runs a load: the set-up, the codec, and the publishing steps of Rule; File is the file to
    // open (nullptr for a stream load, which reads Stream). The codec may deliver an alpha mask.
    void RunLoad(const TVLLoadRule& Rule, const std::string* FileName, plat::TStream* Stream,
                 const TVLLoadCodec& Codec);
    // Runs a save: the set-up, the conversion of Rule, and the codec. A file is replaced through
    // a temporary file (a writer that fails or aborts leaves it as it was). Answers false when the
    // save ended without an exception before its end: no working bitmap, or a file whose writer
    // stopped.
    bool RunSave(const TVLSaveRule& Rule, const std::string* FileName, plat::TStream* Stream,
                 const TVLSaveCodec& Codec);
    // An entry point whole: the hand-off to an I/O thread (Method with the same argument), else
    // the load or save of Rule on the file or stream.
    void LoadEntry(void (TVelbrinIO::*Method)(const std::string&), const std::string& FileName, const TVLLoadRule& Rule,
                   const TVLLoadCodec& Codec);
    void LoadEntry(void (TVelbrinIO::*Method)(plat::TStream&), plat::TStream& Stream, const TVLLoadRule& Rule,
                   const TVLLoadCodec& Codec);
    void SaveEntry(void (TVelbrinIO::*Method)(const std::string&), const std::string& FileName, const TVLSaveRule& Rule,
                   const TVLSaveCodec& Codec);
    void SaveEntry(void (TVelbrinIO::*Method)(plat::TStream&), plat::TStream& Stream, const TVLSaveRule& Rule,
                   const TVLSaveCodec& Codec);
    // The built-in per-format entry points by file type; false for types that have none.
    bool LoadFileByType(int32_t FileType, const std::string& FileName);
    bool LoadStreamByType(int32_t FileType, plat::TStream& Stream, bool WithWBMP);
    // Parameters-only read of FileType at the stream's position into Params.
    void ReadParamsByType(int32_t FileType, plat::TStream& Stream, TProgressRec& Progress);
    // The parameter read of a file already open as File (nullptr: it could not be opened): File
    // is closed before the finish is reported; FileName is recorded in every case.
    void ReadParamsOfFile(std::unique_ptr<plat::TStream> File, const std::string& FileName, int32_t FileType);
    // The path of a registry entry that is not built in.
    void LoadStreamPlugin(PVLFileFormatInfo Info, plat::TStream& Stream, bool Detected);
    // The start of a plug-in load: Params forget the last file; false (the load then ended, failed,
    // with DoFinishWork) when the entry has no read function of its own.
    bool PluginCanRead(PVLFileFormatInfo Info);
    // The rest of a plug-in load from FileName (opened here) or Stream: the set-up, FileName and
    // FileType, the read function, the after-read steps, Update and DoFinishWork. AbsorbFailures
    // (LoadFromFile's own path): without a working bitmap nothing more happens, an exception of
    // the reader only sets AbortRequested, and the after-read steps follow only a successful read;
    // otherwise DoFinishWork ends every path and the reader's exception reaches the caller.
    void RunPluginLoad(PVLFileFormatInfo Info, const std::string* FileName, plat::TStream* Stream, bool AbsorbFailures);
    // A new multi-page document's file must be creatable in an existing folder (the file itself is
    // written when the document is closed); raises EFCreateError with AbortRequested set.
    void CheckDocumentFolder(const std::string& FileName);
    // The set-up of a page added to an open multi-page document: the working bitmap, converted
    // to vl24RGB unless it is vl24RGB or vl1g; nullptr (AbortRequested set) with no document open
    // or no working bitmap.
    TVLBitmap* BeginDocumentPage(bool DocumentOpen, TProgressRec& Progress);

    void Notification(plat::TComponent* AComponent, plat::TOperation Operation) override;

    // The asynchronous rule of the entry points: AsyncEnabled, a working bitmap that is not the
    // component's own, and a caller that is not one of the component's I/O threads.
    bool RunsOnThread();
    // The running I/O threads, for the entry points that hand work to a thread.
    TVLIOThreadList& IOThreads() { return FIOThreads; }

private:
    // The steps of a load from the codec's set-up to Update.
    void ReadAndPublish(const TVLLoadRule& Rule, const std::string* FileName, plat::TStream& Stream,
                        TProgressRec& Progress, const TVLLoadCodec& Codec);
    // True when events are posted to the attached view rather than called: the caller is an I/O
    // thread of this component and the view has a parent window. Answers the view's target.
    TVLMessageTarget* PostTarget();
    // The working bitmap follows the attached view: its library bitmap, or an own bitmap that
    // wraps its platform bitmap.
    void TakeViewBitmap();
    // An own working bitmap (a new one unless it already has one), with no wrapped bitmap.
    TVLBitmap* MakeOwnBitmap();
    // An own working bitmap that wraps Bitmap's pixels (an empty one for nullptr).
    void WrapPlatformBitmap(plat::TBitmap* Bitmap);
    void SetForeignBitmap(TVLBitmap* Bitmap);
    // Before printing: the image control's bitmap becomes 24-bit unless it is 1-bit or 24-bit.
    void PrepareTImageForPrint();

    plat::TBitmap* FBitmap = nullptr;       // the wrapped platform bitmap, not owned
    TVLBitmap* FVLBitmap = nullptr;         // the working bitmap
    std::unique_ptr<TVLBitmap> FOwnBitmap;  // the working bitmap while the component owns it
    TVLAttachment FAttach{*this};
    plat::TColor FBackground = 0;  // used while no view is attached
    TMsgLanguage FMsgLanguage = msSystem;
    TIOPreviewsParams FPreviewsParams;
    bool FSimplifiedParamsDialogs = true;
    bool FStreamHeaders = false;
    plat::TLogFont FPreviewFont;
    TVLDialogsMeasureUnit FDialogsMeasureUnit = vlduInches;
    bool FAutoAdjustDPI = false;
    bool FFilteredAdjustDPI = false;
    TVLIOThreadList FIOThreads;
    std::unique_ptr<TVLLayerHandOver> FViewLayers;  // touched only by the I/O thread of a load
    std::unique_ptr<TGIFComposer> FGIFComposer;     // the last animation composed, kept for the next frame
    uint64_t FGIFComposedFile = 0;                  // the digest of the file it belongs to
    bool FAsyncEnabled = false;
    // The thread on which this component's entry points run synchronously whatever AsyncEnabled
    // says (SaveToText's stream save); no thread while none.
    std::atomic<std::thread::id> FSyncThread{};
    TVLDitherMethod FDefaultDitherMethod = vlThreshold;
    TIOPrintPreviewParams FPrintSettings;
    std::unique_ptr<TIOParamsVals> FParams;
    mutable std::mutex FAbortReasonLock;  // the reason is written on an I/O thread, read on any
    std::string FAbortReason;
    std::string FLoadWarning;  // under FAbortReasonLock too
    std::string FSaveNote;     // under FAbortReasonLock too
    // The open multi-page documents, from CreatePSFile / CreatePDFFile until closed: the file
    // that closing replaces, the PostScript text written so far, the writers' handles.
    std::string FPSFileName;
    std::unique_ptr<plat::TMemoryStream> FPSStream;
    std::unique_ptr<TVLPostScriptDoc> FPSDoc;
    std::string FPDFFileName;
    std::unique_ptr<TVLPDFDoc> FPDFDoc;
    // The AVI file open for reading, as a frame source; the AVI file open for writing and its
    // next frame's index.
    std::unique_ptr<TVLFrameSource> FAVIFrames;
    std::unique_ptr<TVLAVIWriter> FAVIWriter;
    int32_t FAVIFrameIndex = 0;
    // The media framework's compressor of the file being written, made with its first frame,
    // when its codec is not the library's own.
    bool FAVIFrameworkCodec = false;
    std::unique_ptr<plat::TMediaFrameEncoder> FAVIEncoder;
    // The open media file, of whatever container the table of container kinds found it to be.
    std::unique_ptr<TVLFrameSource> FMediaFrames;
    // Frame Index of Source into the working bitmap, and what the source tells of it into the
    // record, on the calling thread; false, with Why, when it is refused.
    bool ReadSourceFrame(TVLFrameSource& Source, int32_t Index, std::string& Why);
    // The AVI branch of LoadFromFile, whole on the calling thread.
    void LoadAVIFileFrame(const std::string& FileName);
    // Acquisition: the acquisition layer's part, which holds the scanner parameters, the open
    // modeless acquisition, and the device and video objects made on first use. Made with the
    // component, or on first use when the layer was installed later; nullptr without the layer.
    std::unique_ptr<TVLIOAcquisition> FAcquisition;
    TVLIOAcquisition* Acquisition();
    // The modal acquisition Acquire runs, while it runs (velbrinio_acquire.cpp). The program's
    // events run during it: a view that goes ends it without a picture, and a component destroyed
    // there hands it what it still uses.
    struct TRunningAcquisition;
    TRunningAcquisition* FRunningAcquisition = nullptr;
    // Called by the view's going and by the destructor.
    void AcquisitionTargetGone();
    void AcquisitionOwnerGone();
    // Expires with the component: a callback whose handler may destroy it checks it before it
    // goes on.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

// --- per-format entry points ------------------------------------------------------------------------
// The generic dispatch reaches every format through its descriptor (vlformatdescriptor.h).
// Fills a format's generic entry points from its member entry points (nullptr for an operation
// the format does not offer); the parameters-only read stays the format's own.
template <auto LoadFile, auto LoadStream, auto SaveFile, auto SaveStream>
void VLSetEntryPoints(TVLFormatEntryPoints& E) {
    if constexpr (!std::is_null_pointer_v<decltype(LoadFile)>)
        E.LoadFromFile = [](TVelbrinIO& IO, const std::string& Name) { (IO.*LoadFile)(Name); };
    if constexpr (!std::is_null_pointer_v<decltype(LoadStream)>)
        E.LoadFromStream = [](TVelbrinIO& IO, plat::TStream& Stream) { (IO.*LoadStream)(Stream); };
    if constexpr (!std::is_null_pointer_v<decltype(SaveFile)>)
        E.SaveToFile = [](TVelbrinIO& IO, const std::string& Name) { (IO.*SaveFile)(Name); };
    if constexpr (!std::is_null_pointer_v<decltype(SaveStream)>)
        E.SaveToStream = [](TVelbrinIO& IO, plat::TStream& Stream) { (IO.*SaveStream)(Stream); };
}

// Loads from a "http://" name, and the ".avi" branch of LoadFromFile (open the AVI file, load
// the frame Params().ImageIndex, close it, FileName the name and FileType 15).
extern TVLFileEntryPoint vlgLoadFromURL;
extern TVLFileEntryPoint vlgLoadFromAVIFile;

// The print log: names the file the print methods write their steps to, creating or emptying
// it (plat::EFCreateError when it cannot be created); an empty name switches the log off.
void SetPrintLogFile(const std::string& FileName);
std::string GetPrintLogFile();

// --- stream headers --------------------------------------------------------------------------------
// The 12 bytes written before an image saved to a stream while StreamHeaders is on.
struct TStreamJpegHeader {
    char Tag[5] = {};          // "JFIF", "TIFF" or "PCX2" and a zero byte
    uint8_t Reserved[3] = {};  // no meaning
    int32_t Length = 0;        // bytes of image data after the header, little-endian
};
using TIFFSHead = TStreamJpegHeader;
constexpr int32_t VLStreamHeaderSize = 12;
// Reads a header at the stream's position (the position moves 12 bytes); false when fewer than
// 12 bytes are left (the position is then where the read stopped).
bool VLReadStreamHeader(plat::TStream& Stream, TStreamJpegHeader& Header);
// The tag: the text up to the first zero byte within the five tag bytes.
std::string VLStreamHeaderTag(const TStreamJpegHeader& Header);
// The 12 bytes of a header tagged Tag (up to four characters) announcing Length bytes of image.
std::array<uint8_t, VLStreamHeaderSize> VLStreamHeaderBytes(const char* Tag, int64_t Length);
// Runs Write at the stream's position behind a header tagged Tag that announces what Write wrote
// (12 zero bytes stand in its place while Write runs); a write stopped through Progress keeps
// them unless AnnounceStopped. The stream is left behind the image; raises on a short write.
// Without a Tag (nullptr) Write runs alone.
void VLWriteAnnouncedImage(plat::TStream& Stream, const char* Tag, bool AnnounceStopped, TProgressRec& Progress,
                           const std::function<void()>& Write);

// --- JPEG quality ----------------------------------------------------------------------------------
// The mean (truncated) of the quality estimates of the quantisation tables of the first DQT
// segment at or after the stream's position; 0 when there is none (no JPEG data).
int32_t VLCalcJpegStreamQuality(plat::TStream& Stream);
// The same for a file; raises when the file cannot be opened.
int32_t VLCalcJpegFileQuality(const std::string& FileName);

}  // namespace velbrin
