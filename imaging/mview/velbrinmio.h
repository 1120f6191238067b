// The multi-image I/O component: moves multi-frame files in and out of a multi-image view. It
// reads every frame or page of a GIF, TIFF, ICO, DCX, AVI or other media file into one view image
// each, writes all images of the view into one GIF, TIFF, DCX, PostScript, PDF or AVI file, and
// keeps one parameter record per view image, in step with the view's list through the view's
// bitmap-change events. It also downloads pictures by URL, acquires scanner pages into the view
// and runs the open, save, save-parameters and print dialogs on its settings.
//
// Every operation runs on the caller's (main) thread. Every load of the attached view copies what
// it read into GetParams of the loaded image under gThreadCS (the view's completed pooled loads
// reach it on the main thread); the list operations take the same lock. A single picture goes
// into the view through the view's own load (SetImageFromFile), which fills the record.
//
// A record holds only while it may be needed: a record that a load of the view filled, and that
// nobody has asked for since, is let go when its cell's thumbnail goes (the view's paint says
// which), and a record nobody has asked for yet is made only when it is; either is made again
// when asked for, the first by reading its file again as that load read it, so that it answers
// as it did. A record handed out by GetParams stays, whatever the caller does with it.
//
// Which formats have frames or pages, and how they are read and written, is the formats' own
// description (TVLFormatDescriptor::Frames); this component only runs the frame and page loops.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vldefs.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/gdi/font.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/streams.h"

namespace velbrin {

class TVelbrinMView;
class TVelbrinMIO;
class TVLBitmap;
class TVLTWainParams;
class TVLWia;
class TVLProxyWin;
struct TVLParamsSource;

// The multi-image print dialog as the component drives it; the dialog layer implements it and
// installs a maker in VLCreateMPrintPreviewDialog.
class TVLMPrintPreviewDialog : public TVLIODialog {
public:
    TVLDialogsMeasureUnit MeasureUnit = vlduInches;
    std::string TaskName;
    bool PrintAnnotations = false;

    virtual void SetLanguage(TMsgLanguage Language) = 0;
    virtual void SetFont(const plat::TLogFont& Font) = 0;
    virtual void SetCaption(const std::string& Caption) = 0;
    // Shows the dialog modally; true when it closed with its Close button.
    virtual bool ShowModal() = 0;
};
// Empty until the dialog layer sets it; meanwhile DoPrintPreviewDialog raises
// plat::EInvalidOperation saying so.
using TVLMPrintPreviewDialogMaker = std::function<std::unique_ptr<TVLMPrintPreviewDialog>(TVelbrinMIO* Owner)>;
extern TVLMPrintPreviewDialogMaker VLCreateMPrintPreviewDialog;

// The extension a download is stored under for its content type: the subtype after the first '/'
// up to any parameters, lower-cased, with only letters, digits, '-', '+' and '.' kept ("image/jpeg;
// charset=x" gives "jpeg"); empty without a '/'.
std::string VLContentTypeExtension(const std::string& ContentType);

class TVelbrinMIO : public plat::TComponent {
public:
    explicit TVelbrinMIO(plat::TComponent* AOwner);
    // Lets go of the view, then frees the records, the scanner objects and the font.
    ~TVelbrinMIO() override;
    TVelbrinMIO(const TVelbrinMIO&) = delete;
    TVelbrinMIO& operator=(const TVelbrinMIO&) = delete;

    // --- attachment and the parameter list ------------------------------------------------------
    // property AttachedMView: the old view is let go; a new one is followed through its
    // bitmap-change events, and records are appended until there is one per image (surplus
    // records stay).
    TVelbrinMView* AttachedMView() const { return FView; }
    void SetAttachedMView(TVelbrinMView* View);
    // The view's callback: mirrors its last list operation (insert, delete, move, swap) into the
    // parameter list; Destroying forgets the view.
    void OnBitmapChange(plat::TObject* Sender, bool Destroying);
    // The record of view image idx, owned by the component and kept (never let go) from now on
    // while the image is in the list; nullptr outside 0 .. count - 1. A record let go is made
    // again first (which for a loaded picture reads its file again). Under gThreadCS from I/O
    // threads.
    TIOParamsVals* GetParams(int32_t idx);
    int32_t GetParamsCount() const;
    // The records held in memory (see the file comment); the others are made when asked for.
    int32_t HeldParamsCount() const;
    // A new record at idx (appended at or beyond the count) with the saving options of the record
    // there (of the last one when appended).
    void InsertIOParam(int32_t idx);
    void RemoveIOParam(int32_t idx);
    // Nothing for an index outside the list, a negative NewIdx or equal indexes; a NewIdx at or
    // beyond the count moves the record to the end.
    void MoveIOParams(int32_t idx, int32_t NewIdx);
    void SwapIOParams(int32_t idx1, int32_t idx2);
    // The view's Update and ImageChange.
    void Update();
    // OnProgress(100), then OnFinishWork.
    virtual void DoFinishWork();
    // A resolution below 2 becomes gDefaultDPIX or gDefaultDPIY.
    static void CheckDPI(TIOParamsVals& Params);

    // --- properties ----------------------------------------------------------------------------
    TVLProgressEvent OnProgress;
    TVLAcquireBitmapEvent OnAcquireBitmap;
    plat::TNotifyEvent OnFinishWork;
    TVLDoPreviewsEvent OnDoPreviews;
    TMsgLanguage MsgLanguage = msSystem;
    TIOPreviewsParams PreviewsParams;
    plat::TLogFont PreviewFont;
    bool AutoAdjustDPI = false;
    bool FilteredAdjustDPI = false;
    bool SimplifiedParamsDialogs = true;
    TVLDialogsMeasureUnit DialogsMeasureUnit = vlduInches;
    TVLDitherMethod DefaultDitherMethod = vlThreshold;
    std::string ProxyAddress, ProxyUser, ProxyPassword;
    bool ResetPrinterOnPreview = true;
    TResampleFilter PrintSubsamplingFilter = rfFastLinear;
    void SetPreviewFont(const plat::TLogFont& Font) { PreviewFont = Font; }
    TIOPreviewsParams GetIOPreviewParams() const { return PreviewsParams; }
    void SetIOPreviewParams(TIOPreviewsParams Value) { PreviewsParams = Value; }

    // Cleared by every operation at its start, set by the codecs (through their progress record)
    // or by a handler to stop; true after an operation that failed or was stopped.
    std::atomic<bool> Aborting{false};
    // Why the last operation failed, when it says; empty otherwise.
    const std::string& AbortReason() const { return FAbortReason; }

    // --- loading: every frame into the view at the insertion position --------------------------
    // The insertion position is the selected image, else the end; new images go in one after
    // another there, the selection stays where it is. Without a view nothing happens.
    void LoadFromStreamGIF(plat::TStream& Stream);
    void LoadFromFileGIF(const std::string& FileName);
    void LoadFromStreamTIFF(plat::TStream& Stream);
    void LoadFromFileTIFF(const std::string& FileName);
    void LoadFromStreamICO(plat::TStream& Stream);
    void LoadFromFileICO(const std::string& FileName);
    void LoadFromStreamDCX(plat::TStream& Stream);
    void LoadFromFileDCX(const std::string& FileName);
    // Every frame of a video file, one image each, through the frame source its first bytes name
    // (TVelbrinIO::OpenMediaFile: AVI, MP4 and QuickTime by the library's readers, any other
    // container the media framework plays); a refused frame ends the load with its reason.
    // LoadFromFileAVI is the same load.
    void LoadFromFileAVI(const std::string& FileName);
    void LoadFromMediaFile(const std::string& FileName);
    // By name: "http://" in any case downloads; an extension of a format with a frame reader or
    // of the video container (VLFramesFormatOfExt: GIF, TIFF, ICO, DCX, AVI) goes through
    // LoadFromFileFormat; any other extension the registry knows becomes one image; the rest goes
    // to the media framework. A blank name sets Aborting.
    void LoadFromFile(const std::string& FileName);
    // Every frame of a format with a frame reader (TIFF, GIF, ICO, DCX), the video container's
    // frames through LoadFromFileAVI; other types as LoadFromFile.
    void LoadFromFileFormat(const std::string& FileName, int32_t FileType);
    // The type by content, else as LoadFromFile.
    void LoadFromFileAuto(const std::string& FileName);

    // --- saving: every image of the view, in view order -----------------------------------------
    // The stream forms write at the stream's position; the file forms replace the file only once
    // everything is written (a failed or stopped save leaves it as it was).
    void SaveToStreamGIF(plat::TStream& Stream);
    void SaveToFileGIF(const std::string& FileName);  // then made an endless animation
    void SaveToStreamTIFF(plat::TStream& Stream);
    void SaveToFileTIFF(const std::string& FileName);
    void SaveToStreamDCX(plat::TStream& Stream);
    void SaveToFileDCX(const std::string& FileName);
    void SaveToStreamPS(plat::TStream& Stream);
    void SaveToFilePS(const std::string& FileName);
    void SaveToStreamPDF(plat::TStream& Stream);
    void SaveToFilePDF(const std::string& FileName);
    // Frames of image 0's size at 1000 / (image 0's delay) frames per second (at least 1); Codec
    // as TVelbrinIO::CreateAVIFile. Without a view or images nothing happens.
    void SaveToFileAVI(const std::string& FileName, const std::string& Codec);
    // By extension, through the format VLPagesFormatOfExt names (GIF, TIFF, PostScript, PDF, DCX,
    // AVI); any other does nothing. A blank name sets Aborting. AVI asks the user for the codec
    // (VLAVISelectCodec).
    void SaveToFile(const std::string& FileName);

    // --- download, acquisition, dialogs -----------------------------------------------------------
    // Downloads URL ("http://host[:port]/path"). An answer whose status is not 2xx, a failed
    // connection or a stop from OnProgress sets Aborting; data of a format with a frame reader
    // (GIF, TIFF, ICO, DCX) loads from memory, anything else through a temporary file named after
    // the content type.
    void LoadFromURL(const std::string& URL);
    bool SelectAcquireSource(TVLAcquireApi Api);
    // Every page the source delivers in one batch goes into the view at the insertion position.
    // A view destroyed during the batch (from the program's events it runs) stops it at once:
    // the page being transferred is dropped, and the call answers false with that reason. So does
    // a stop (Aborting set from OnProgress or the program's events): the device stops at once, the
    // pages before the stop stay, and the reason is "the scan was stopped". The component may be
    // destroyed there too (also by its own handlers): the call then answers false, and nothing of
    // it is touched again. Called again while its batch runs, it answers false at once with the
    // reason "a scan is already running", the batch untouched.
    bool Acquire(TVLAcquireApi Api);
    // Opens a modeless acquisition whose pages go into the view; the view's going ends it. Called
    // while a batch runs, it is refused as Acquire is ("a scan is already running", the batch
    // untouched).
    bool AcquireOpen();
    // Ends the modeless acquisition; a page being transferred then is dropped.
    void AcquireClose();
    // The open modeless acquisition; nullptr while none.
    TVLProxyWin* AcquireContext() const { return FAcquireContext.get(); }
    // Hands waiting messages of the open modeless acquisition to its source.
    void AcquireProcessMessages(int32_t TimeoutMs);
    virtual void TWMultiCallBack(TVLBitmap* Bitmap, TIOParamsVals*& Params);
    virtual void TWCloseCallBack();
    TVLTWainParams& TWainParams() { return *FTWainParams; }
    virtual TVLWia* GetWIAParams();
    // The picture open and save dialogs; the chosen name, empty when cancelled (also while the
    // dialog layer has installed none).
    std::string ExecuteOpenDialog(const std::string& InitialDir, const std::string& FileName, bool AlwaysAnimate,
                                  int32_t FilterIndex, const std::string& ExtraFilter);
    std::string ExecuteSaveDialog(const std::string& InitialDir, const std::string& FileName, bool AlwaysAnimate,
                                  int32_t FilterIndex, const std::string& ExtraFilter);
    // The save-parameters dialog on image idx's record (image 0's for a negative idx, whose options
    // are then copied to every record whatever the outcome); true when confirmed.
    bool DoPreviews(int32_t idx, TPreviewParams Pages);
    void DuplicateCompressionInfo();
    bool DoPrintPreviewDialog(const std::string& TaskName, bool PrintAnnotations, const std::string& Caption);

private:
    void Begin();  // Aborting cleared, reason forgotten
    void Fail(const std::string& Why);
    int32_t InsertionPosition() const;
    // Every frame of the data at the stream's position through FileType's frame reader.
    void LoadFrames(plat::TStream& Stream, int32_t FileType);
    void LoadFramesFromFile(const std::string& FileName, int32_t FileType);
    void LoadOneImage(const std::string& FileName);
    // Every image through FileType's page writer.
    void SaveImages(plat::TStream& Stream, int32_t FileType);
    void SaveFile(const std::string& FileName, int32_t FileType);
    void Detach();

    // One image's record: held, or how it is made again. Under gThreadCS.
    struct TParamsSlot {
        std::unique_ptr<TIOParamsVals> Record;  // nullptr while let go
        // How Record is made again; while set, a held Record may be let go. Cleared once the
        // record is handed out.
        std::shared_ptr<const TVLParamsSource> Source;
        bool HandedOut = false;  // by GetParams: Record stays, and loads of another file assign into it
        // The file whose load last filled a handed-out Record: the cell's picture read again
        // from it (its thumbnail gone and back) leaves the caller's record as it is.
        std::string LoadedFrom;
    };
    // The view's hooks: a load of image idx read Params (Source: how it is read again, nullptr
    // when it cannot be); the records of the images Far names that can be made again go.
    friend class TVelbrinMView;
    void TakeLoadParams(int32_t idx, const TIOParamsVals& Params, const std::shared_ptr<const TVLParamsSource>& Source);
    void LetGoParams(const std::function<bool(int32_t)>& Far);
    // The slot's record, made again when it was let go (it may be let go again).
    TIOParamsVals& Held(TParamsSlot& Slot);

    TVelbrinMView* FView = nullptr;
    int32_t FViewEventHandle = -1;
    std::vector<TParamsSlot> FParams;
    std::string FAbortReason;
    int32_t FAcquirePos = 0;
    bool FNativePixelFormat = false;
    // Shared with the modeless acquisition, which may finish after the component has gone.
    std::shared_ptr<TVLTWainParams> FTWainParams;
    // Expires with the component: a call that ran the program's events checks it before it goes on.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
    std::unique_ptr<TVLWia> FWia;
    std::unique_ptr<TVLProxyWin> FAcquireContext;
    // The modal batch Acquire runs, while it runs (velbrinmio_net.cpp). The program's events run
    // during it: a view that goes ends it without another page, and a component destroyed there
    // (on its own or with the view that owns it) hands it what the device still uses.
    struct TRunningBatch;
    TRunningBatch* FRunningBatch = nullptr;
    void BatchViewGone();
    void BatchOwnerGone();
    // OnProgress, called through a copy: the handler may destroy the component.
    void Progressed(int32_t Percent);
};

}  // namespace velbrin
