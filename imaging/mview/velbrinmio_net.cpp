// The multi-image I/O component beyond files: downloads by URL, scanner pages in batches, and the
// glue of the open, save, save-parameters and print dialogs.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/acquire/vltwain.h"
#include "imaging/acquire/vltwainparams.h"
#include "imaging/acquire/vlwia.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlfilebuffer.h"
#include "imaging/core/vlgrowingbuffer.h"
#include "imaging/core/vlmemstream.h"
#include "imaging/core/vlnodialog.h"
#include "imaging/coreui/vlwindows.h"
#include "imaging/io/vladjustdpi.h"
#include "imaging/io/vlformatdescriptor.h"
#include "imaging/io/vlformatdetect.h"
#include "imaging/io/vlhttpaddress.h"
#include "imaging/mview/velbrinmio.h"
#include "imaging/mview/velbrinmview.h"
#include "platform/devices/httpget.h"
#include "platform/devices/picturedevices/picturedevice.h"
#include "platform/rtl/files.h"
#include "platform/rtl/finally.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

TVLMPrintPreviewDialogMaker VLCreateMPrintPreviewDialog;

namespace {

const char* const URLUserAgent = "Mozilla/4.*";

// Deletes the file when it goes out of scope.
struct TTempFile {
    std::string Name;
    ~TTempFile() {
        if (!Name.empty()) plat::DeleteFile(Name);
    }
};

// The I/O component the file dialogs are run with: the save dialog's Advanced button reaches the
// save-parameters dialog of the multi-image component, on every image's record.
class TMIODialogIO : public TVelbrinIO {
public:
    explicit TMIODialogIO(TVelbrinMIO& Owner) : TVelbrinIO(nullptr), FOwner(Owner) {
        SetAutoAdjustDPI(Owner.AutoAdjustDPI);
        SetFilteredAdjustDPI(Owner.FilteredAdjustDPI);
        SetMsgLanguage(Owner.MsgLanguage);
    }
    bool DoPreviews(TPreviewParams Pages) override {
        // The dialog names the chosen format in this component's record.
        if (TIOParamsVals* first = FOwner.GetParams(0)) first->FileType = Params().FileType;
        return FOwner.DoPreviews(-1, Pages);
    }

private:
    TVelbrinMIO& FOwner;
};

}  // namespace

std::string VLContentTypeExtension(const std::string& ContentType) {
    const size_t slash = ContentType.find('/');
    if (slash == std::string::npos) return {};
    std::string ext;
    for (size_t i = slash + 1; i < ContentType.size(); ++i) {
        const char c = ContentType[i];
        if (c == ';') break;
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.')
            ext += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext;
}

// ---------------------------------------------------------------- download

void TVelbrinMIO::LoadFromURL(const std::string& URL) {
    std::string why;
    if (!plat::HttpClientBind(&why)) {
        Fail(why);
        return;
    }
    Begin();
    if (plat::LowerCase(URL.substr(0, 7)) != "http://") {
        Fail("only http:// addresses can be loaded");
        return DoFinishWork();
    }
    TVLHttpAddress address;
    if (!VLParseHttpAddress(URL, address)) return DoFinishWork();  // no path after the host

    plat::THttpGetRequest request = VLHttpRequest(address, URLUserAgent, ProxyAddress, ProxyUser, ProxyPassword);
    request.Cancelled = [this] { return Aborting.load(); };

    auto data = std::make_unique<TVLGrowingBuffer>(request.MaxBodyBytes);
    bool noMemory = false;
    auto onData = [&](const uint8_t* Bytes, size_t Count, int64_t Length) {
        if (data->Size() == 0 && Length > 0) data->Reserve(Length);  // else it grows as the body comes
        if (!data->Append(Bytes, Count)) {
            noMemory = true;
            return false;
        }
        if (Length > 0 && OnProgress) OnProgress(this, int32_t(data->Size() * 100 / Length));
        return !Aborting.load();
    };
    plat::THttpGetResponse response;
    const plat::THttpGetResult result = plat::HttpGet(request, onData, &why, &response);
    if (result == plat::THttpGetResult::TooLarge || noMemory) {
        Fail(noMemory ? "no memory for the download"
                      : "the download is larger than any picture that can be read: " + why);
        return DoFinishWork();
    }
    if (Aborting) return;  // stopped by the progress handler: the data is dropped
    if (result != plat::THttpGetResult::Complete) {
        Fail("the download failed: " + why);
        return DoFinishWork();
    }
    // An error page is no picture.
    if (response.Status < 200 || response.Status > 299) {
        Fail("the server answered with status " + std::to_string(response.Status));
        return DoFinishWork();
    }

    static const uint8_t Empty = 0;
    TVLMemStream stream(data->Size() == 0 ? &Empty : data->Data(), data->Size());
    const int32_t type = FindStreamFormat(stream);
    stream.SetPosition(0);
    const TVLFormatDescriptor* format = VLFormatDescriptor(type);
    if (format && format->Frames.Reader) return LoadFrames(stream, type);
    const std::string ext = VLContentTypeExtension(response.ContentType);
    TTempFile temp;
    temp.Name = VLGetTempFileName2() + (ext.empty() ? "" : "." + ext);
    {
        plat::TFileStream file(temp.Name, plat::fmCreate);
        if (data->Size() != 0) file.WriteBuffer(data->Data(), data->Size());
    }
    data.reset();  // the file holds the body now
    LoadFromFile(temp.Name);
    // The picture came from the address, not from the file deleted here.
    if (FView)
        for (int32_t i = 0; i < FView->GetImageCount(); ++i)
            if (FView->GetImageFileName(i) == temp.Name) {
                FView->SetImageFileName(i, "");
                if (TIOParamsVals* params = GetParams(i)) params->FileName = URL;
            }
}

// ---------------------------------------------------------------- acquisition

bool TVelbrinMIO::SelectAcquireSource(TVLAcquireApi Api) {
    switch (Api) {
        case vlaTWain: {
            std::string name;
            const bool chosen = VLTW_SelectImageSource(name, FTWainParams->Connection(), FTWainParams->ParentWindow());
            FTWainParams->SelectSourceByName(name);
            return chosen;
        }
        case vlaWIA: return GetWIAParams()->ConnectToUsingDialog();
    }
    return false;
}

// What a modal batch uses while the program's events run. A component destroyed meanwhile hands
// it the picture-device object the transfer is inside of; the scanner parameters are shared.
struct TVelbrinMIO::TRunningBatch {
    explicit TRunningBatch(TVelbrinMIO& MIO) : Owner(&MIO), TWain(MIO.FTWainParams) {
        Progress.ProgressEvent = [this](plat::TObject*, int32_t Percent) {
            if (Owner) Owner->Progressed(Percent);
        };
        Progress.Sender = &MIO;
        Progress.AbortFlag = &MIO.Aborting;
        MIO.FRunningBatch = this;
    }
    ~TRunningBatch() {
        if (Owner) Owner->FRunningBatch = nullptr;
    }
    TRunningBatch(const TRunningBatch&) = delete;
    TRunningBatch& operator=(const TRunningBatch&) = delete;

    TVelbrinMIO* Owner;                // nullptr once the component was destroyed
    std::atomic<bool> Stopped{false};  // the abort flag once the component is gone
    bool ViewGone = false;
    TProgressRec Progress;
    std::shared_ptr<TVLTWainParams> TWain;
    std::unique_ptr<TVLWia> Wia;  // the component's, once the component is gone
};

void TVelbrinMIO::BatchViewGone() {
    if (!FRunningBatch) return;
    FRunningBatch->ViewGone = true;
    // The page being transferred is dropped, and the batch ends.
    FRunningBatch->Progress.Abort("the view was destroyed during the acquisition");
}

void TVelbrinMIO::BatchOwnerGone() {
    TRunningBatch* Run = FRunningBatch;
    if (!Run) return;
    FRunningBatch = nullptr;
    Run->Owner = nullptr;
    Run->Progress.AbortFlag = &Run->Stopped;
    Run->Progress.Sender = nullptr;
    Run->Progress.Abort("the component was destroyed during the acquisition");
    Run->Wia = std::move(FWia);
    if (Run->Wia) Run->Wia->ForgetOwner();
}

void TVelbrinMIO::Progressed(int32_t Percent) {
    const TVLProgressEvent Handler = OnProgress;
    if (Handler) Handler(this, Percent);
}

bool TVelbrinMIO::Acquire(TVLAcquireApi Api) {
    if (FAcquireContext) return true;
    if (FRunningBatch) {
        // Called from the program's events a running batch runs: refused, the batch untouched
        // (its abort flag too); its own reason, if it fails, replaces this one when it ends.
        FAbortReason = "a scan is already running";
        return false;
    }
    Begin();
    FAcquirePos = InsertionPosition();
    // On the heap: the component points at it while it runs.
    const auto Run = std::make_unique<TRunningBatch>(*this);
    auto pages = [Batch = Run.get()](TVLBitmap* Bitmap, TIOParamsVals*& Params) {
        Params = nullptr;
        if (Batch->Owner) Batch->Owner->TWMultiCallBack(Bitmap, Params);
    };
    bool result = false;
    std::string failure;
    try {
        if (Api == vlaTWain) {
            TVLTWainParams& p = *Run->TWain;
            p.LastReturnCode = 0;
            p.LastErrorText.clear();
            result = VLTW_Acquire(nullptr, /*Multi=*/true, pages, p, nullptr, &Run->Progress, p.Connection(),
                                  p.ParentWindow(), FNativePixelFormat);
            if (!result) failure = p.LastErrorText.empty() ? "the scanner delivered no page" : p.LastErrorText;
        } else if (Api == vlaWIA) {
            TVLWia* wia = GetWIAParams();
            TVLBitmap scratch;
            wia->ProcessingBitmap = &scratch;
            wia->MultiCallBack = pages;
            wia->SetDeviceProperty(plat::wia::WIA_DPS_DOCUMENT_HANDLING_SELECT, plat::wia::DocumentFeeder);
            wia->SetDeviceProperty(plat::wia::WIA_DPS_PAGES, 0);  // every page of the feeder
            {
                // The object outlives the component when the component goes meanwhile (Run->Wia).
                plat::TFinally detach([&] {
                    wia->ProcessingBitmap = nullptr;
                    wia->MultiCallBack = nullptr;
                });
                result = wia->Transfer(nullptr, /*MultiPage=*/true);
            }
            if (!result) failure = "the picture device delivered no page";
        }
    } catch (...) {
        result = false;
        failure = "the acquisition failed";
    }
    // Destroyed from the events the batch ran: nothing of the component is left to touch.
    if (!Run->Owner) return false;
    // A call refused meanwhile left its reason: this call's own follows.
    FAbortReason.clear();
    if (Run->ViewGone) {
        result = false;
        failure = "the view was destroyed during the acquisition";
    } else if (Aborting) {
        // Stopped (by the program, or by the engine for a reason it gave): the pages before the
        // stop stay, and the call says it did not end as asked.
        result = false;
        failure = Run->Progress.AbortReason.empty() ? "the scan was stopped" : Run->Progress.AbortReason;
    }
    if (!result) Fail(failure);
    try {
        Update();
    } catch (...) {
        Fail("the acquisition failed");
        return false;
    }
    return result;
}

void TVelbrinMIO::TWMultiCallBack(TVLBitmap* Bitmap, TIOParamsVals*& Params) {
    // The engine writes the page's parameters into Params afterwards: a page not stored must not
    // write into the record of the page before it.
    Params = nullptr;
    // A page that comes whole after the batch was stopped (its view went, or the program stopped
    // it meanwhile) is dropped.
    if (FRunningBatch && Aborting) return;
    bool handled = false;
    const std::weak_ptr<int> alive = FAlive;
    // A copy: the handler may destroy the component, and its own handler with it.
    const TVLAcquireBitmapEvent handler = OnAcquireBitmap;
    if (handler) handler(this, Bitmap, handled);
    if (alive.expired() || handled || !FView || !Bitmap) return;
    FAcquirePos = std::clamp(FAcquirePos, 0, FView->GetImageCount());
    FView->InsertImageEx(FAcquirePos);
    Params = GetParams(FAcquirePos);
    std::unique_ptr<TVLBitmap> square;
    if (AutoAdjustDPI && Params) square = VLAdjustDPI(*Bitmap, *Params, FilteredAdjustDPI);
    FView->SetVLBitmapEx(FAcquirePos, square ? square.get() : Bitmap);
    FView->SetImageDelayTime(FAcquirePos, 100);
    ++FAcquirePos;
}

bool TVelbrinMIO::AcquireOpen() {
    if (FRunningBatch) {
        // Called from the program's events a batch runs: refused as Acquire is, the batch
        // untouched (its abort flag and scanner parameters too).
        FAbortReason = "a scan is already running";
        return false;
    }
    if (FAcquireContext || !FView) return false;
    FAcquirePos = InsertionPosition();
    Begin();
    TVLTWainParams& p = *FTWainParams;
    p.FreeResources();
    // No record of its own: every page names the record it is stored with (TWMultiCallBack).
    // FAcquireContext is set while the source opens: a close asked for meanwhile is carried out.
    // The component may be destroyed there too: it is not touched again.
    const std::weak_ptr<int> alive = FAlive;
    const bool Opened = VLTWAINAcquireOpen(
        FAcquireContext, [this] { TWCloseCallBack(); },
        [this](TVLBitmap* Bitmap, TIOParamsVals*& Params) { TWMultiCallBack(Bitmap, Params); }, p, p.Connection(),
        nullptr, reinterpret_cast<uintptr_t>(FView->AsView()), FNativePixelFormat, FTWainParams);
    if (alive.expired()) return false;
    if (FAcquireContext) FAcquireContext->OnCloseRequest = [this] { AcquireClose(); };
    return Opened;
}

void TVelbrinMIO::AcquireClose() {
    // Destroying the acquisition's window calls TWCloseCallBack.
    if (FAcquireContext) VLTWAINAcquireClose(FAcquireContext);
}

void TVelbrinMIO::AcquireProcessMessages(int32_t TimeoutMs) {
    if (!FAcquireContext) return;
    const std::weak_ptr<int> alive = FAlive;
    VLTW_DispatchMessages(*FAcquireContext, TimeoutMs);
    if (alive.expired()) return;
    if (FAcquireContext && FAcquireContext->CloseRequested()) AcquireClose();
}

void TVelbrinMIO::TWCloseCallBack() { FAcquireContext.reset(); }

TVLWia* TVelbrinMIO::GetWIAParams() {
    if (!FWia) {
        FWia = std::make_unique<TVLWia>(this);
        // The handler may destroy the component: the transfer then stops.
        FWia->OnProgress = [this, alive = std::weak_ptr<int>(FAlive)](int32_t Percentage) {
            if (alive.expired()) return false;
            Progressed(Percentage);
            return !alive.expired() && !Aborting.load();
        };
    }
    return FWia.get();
}

// ---------------------------------------------------------------- dialogs

std::string TVelbrinMIO::ExecuteOpenDialog(const std::string& InitialDir, const std::string& FileName,
                                           bool AlwaysAnimate, int32_t FilterIndex, const std::string& ExtraFilter) {
    if (!VLRunFileDialog) VLRaiseNoDialog("The open dialog");
    TMIODialogIO io(*this);
    return VLRunFileDialog(io,
                           TVLFileDialogRequest{false, InitialDir, FileName, AlwaysAnimate, FilterIndex, ExtraFilter});
}

std::string TVelbrinMIO::ExecuteSaveDialog(const std::string& InitialDir, const std::string& FileName,
                                           bool AlwaysAnimate, int32_t FilterIndex, const std::string& ExtraFilter) {
    if (!VLRunFileDialog) VLRaiseNoDialog("The save dialog");
    TMIODialogIO io(*this);
    // The save dialog keeps and restores every image's options itself.
    return VLRunFileDialog(
        io, TVLFileDialogRequest{true, InitialDir, FileName, AlwaysAnimate, FilterIndex, ExtraFilter, this});
}

bool TVelbrinMIO::DoPreviews(int32_t idx, TPreviewParams Pages) {
    if (OnDoPreviews) {
        bool handled = false;
        OnDoPreviews(this, handled);
        if (handled) return true;
    }
    if (!FView) return false;
    if (FView->GetImageCount() > 0 && FView->SelectedImage() < 0) FView->SetSelectedItem(0);
    TVLBitmap* selected = FView->GetVLBitmap();
    if (!selected) return false;
    bool accepted = false;
    TIOParamsVals* edited = GetParams(idx < 0 ? 0 : idx);
    if (edited && !VLCreateIOPreviewsDialog) VLRaiseNoDialog("The save parameters dialog");
    if (edited) {
        TVelbrinIO owner(nullptr);
        if (std::unique_ptr<TVLIOPreviewsDialog> dialog = VLCreateIOPreviewsDialog(&owner)) {
            dialog->LockPreview = PreviewsParams.Contains(ioppDefaultLockPreview);
            dialog->SetApplyButtonVisible(PreviewsParams.Contains(ioppApplyButton));
            dialog->Simplified = SimplifiedParamsDialogs;
            if (SimplifiedParamsDialogs) {
                const int32_t ppi = dialog->PixelsPerInch();
                dialog->SetPageControlHeight(ppi * 61 / 48);
                dialog->SetHeight(ppi * 55 / 16);  // 3.4375 inches
            }
            dialog->DitherMethod = DefaultDitherMethod;
            dialog->EditedParams = edited;
            dialog->SetLanguage(MsgLanguage);
            dialog->SetFont(PreviewFont);
            // A copy: the dialog may convert what it shows.
            TVLBitmap source;
            source.Assign(selected);
            if (source.PixelFormat() != vl24RGB && source.PixelFormat() != vl1g) source.ConvertToPixelFormat(vl24RGB);
            dialog->SetSourceBitmap(&source);
            dialog->BlankResult();
            plat::TFinally detach([&] { dialog->SetSourceBitmap(nullptr); });
            if (dialog->SetPreviewParams(Pages)) accepted = dialog->ShowModal();
        }
    }
    if (idx < 0) DuplicateCompressionInfo();
    Update();
    return accepted;
}

void TVelbrinMIO::DuplicateCompressionInfo() {
    TIOParamsVals* first = GetParams(0);
    if (!first) return;
    TIOParamsVals options(nullptr);
    options.AssignCompressionInfo(*first);
    for (int32_t i = 1; i < GetParamsCount(); ++i)
        if (TIOParamsVals* p = GetParams(i)) p->AssignCompressionInfo(options);
}

bool TVelbrinMIO::DoPrintPreviewDialog(const std::string& TaskName, bool PrintAnnotations, const std::string& Caption) {
    if (ResetPrinterOnPreview) VLResetPrinter();
    if (!VLCreateMPrintPreviewDialog) VLRaiseNoDialog("The print dialog");
    std::unique_ptr<TVLMPrintPreviewDialog> dialog = VLCreateMPrintPreviewDialog(this);
    if (!dialog) return false;
    dialog->SetLanguage(MsgLanguage);
    dialog->SetFont(PreviewFont);
    dialog->TaskName = TaskName;
    dialog->MeasureUnit = DialogsMeasureUnit;
    dialog->PrintAnnotations = PrintAnnotations;
    dialog->SetCaption(Caption);
    return dialog->ShowModal();
}

}  // namespace velbrin
