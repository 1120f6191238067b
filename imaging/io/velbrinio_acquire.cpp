// The I/O component's acquisition: modal acquisitions from a scanner or a picture device into
// the working bitmap, source selection, the modeless scanner acquisition whose pages arrive
// through the engine's callbacks, and the device and video objects made on first use. The device
// work is the acquisition layer's (TVLIOAcquisition); the rules around it are the component's.
#include <atomic>
#include <exception>
#include <memory>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlview.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlfinishwork.h"
#include "imaging/io/vlioacquisition.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

TVLIOAcquisitionMaker VLCreateIOAcquisition = nullptr;

TVLIOAcquisition* TVelbrinIO::Acquisition() {
    if (!FAcquisition && VLCreateIOAcquisition) FAcquisition = VLCreateIOAcquisition(*this);
    return FAcquisition.get();
}

// What a modal acquisition uses while the program's events run: the picture arrives in a bitmap of
// its own and is handed to the working bitmap once the call has ended, so that a view destroyed
// meanwhile takes nothing the transfer writes into with it.
struct TVelbrinIO::TRunningAcquisition {
    explicit TRunningAcquisition(TVelbrinIO& IO) : Owner(&IO), PageParams(nullptr) {
        Progress.ProgressEvent = IO.InternalProgress;
        Progress.Sender = &IO;
        Progress.AbortFlag = &IO.AbortRequested;
        PageParams.Assign(*IO.FParams);
        IO.FRunningAcquisition = this;
    }
    ~TRunningAcquisition() {
        if (Owner) Owner->FRunningAcquisition = nullptr;
    }
    TRunningAcquisition(const TRunningAcquisition&) = delete;
    TRunningAcquisition& operator=(const TRunningAcquisition&) = delete;

    TVelbrinIO* Owner;  // nullptr once the component was destroyed
    TProgressRec Progress;
    std::atomic<bool> Stopped{false};  // the abort flag once the component is gone
    TVLBitmap Page;
    TIOParamsVals PageParams;
    bool TargetGone = false;
    std::unique_ptr<TVLIOAcquisition> Part;  // the component's part, once the component is gone
};

void TVelbrinIO::AcquisitionTargetGone() {
    if (!FRunningAcquisition) return;
    FRunningAcquisition->TargetGone = true;
    // The scan stops at its next strip, and the scanner parameters give this reason too.
    FRunningAcquisition->Progress.Abort("the view was destroyed during the acquisition");
}

void TVelbrinIO::AcquisitionOwnerGone() {
    TRunningAcquisition* Run = FRunningAcquisition;
    if (!Run) return;
    FRunningAcquisition = nullptr;
    Run->Owner = nullptr;
    Run->Stopped = true;
    Run->Progress.AbortFlag = &Run->Stopped;
    Run->Progress.ProgressEvent = nullptr;
    Run->Progress.Sender = nullptr;
    Run->Part = std::move(FAcquisition);
    if (Run->Part) Run->Part->OwnerGone();
}

bool TVelbrinIO::Acquire(TVLAcquireApi Api) {
    if (AcquireContext()) return true;
    if (RunsOnThread()) {
        TVLIOThread::Create(this, IOThreads(),
                            TVLIOMethodType_Acquire([this](int32_t A) { return Acquire(TVLAcquireApi(A)); }),
                            int32_t(Api));
        return true;
    }
    if (FRunningAcquisition) {
        // Called from the program's events the running acquisition runs: that one goes on as it
        // was; its own reason, if it fails, replaces this one when it ends.
        ForgetAbortReason();
        KeepAbortReason("a scan is already running");
        return false;
    }
    ForgetAbortReason();
    AbortRequested = false;
    TVLIOAcquisition* Part = Acquisition();
    const char* Refused = nullptr;
    if (!Part)
        Refused = "no acquisition is installed in this program";
    else if (Api != vlaTWain && Api != vlaWIA)
        Refused = "unknown acquisition interface";
    if (Refused || !MakeConsistentBitmap({})) {
        VLFinishingWork(*this, TVLFinishRule{.KeepsFailure = false}, [&] {
            Refuse(Refused ? Refused : "there is no image to acquire into");
            Update();
        });
        return false;
    }
    TRunningAcquisition Run(*this);
    bool Result = false;
    std::string Failure;
    std::exception_ptr Raised;
    try {
        if (Api == vlaTWain) {
            // No source shows its dialog on an I/O thread: the user interface lives on the main one.
            Result = Part->AcquireFromScanner(&Run.Page, &Run.PageParams, &Run.Progress, GetNativePixelFormat(),
                                              !IsInsideAsyncThreads(), Failure);
        } else {
            Result = Part->AcquireFromDevice(GetWIAParams(), &Run.Page);
        }
    } catch (...) {
        Raised = std::current_exception();
    }
    // Destroyed from the events the call ran: nothing of the component is left to touch.
    if (!Run.Owner) return false;
    if (Api != vlaTWain && !Result && !Raised)
        Failure = AbortRequested ? "the scan was stopped" : "the picture device delivered no image";
    // A call refused meanwhile left its reason: this call's own follows.
    ForgetAbortReason();
    VLFinishingWork(*this, TVLFinishRule{.KeepsFailure = false}, [&] {
        if (Raised) std::rethrow_exception(Raised);
        if (Run.TargetGone) {
            Result = false;
            Refuse("the view was destroyed during the acquisition");
        } else if (Result) {
            // A stop the transfer could not heed (a native or file transfer comes whole) did not
            // stop it: the call succeeded.
            AbortRequested = false;
            Run.Page.SwitchTo(*FVLBitmap);
            if (Api == vlaTWain) {
                FParams->Assign(Run.PageParams);
                if (AutoAdjustDPI()) AdjustDPI();
                if (TVLView* View = AttachedVelbrin()) View->SetDPI(FParams->DpiX, FParams->DpiY);
            }
        } else {
            Refuse(Failure);
        }
        Update();
    });
    return Result;
}

bool TVelbrinIO::SelectAcquireSource(TVLAcquireApi Api) {
    TVLIOAcquisition* Part = Acquisition();
    if (!Part) return false;
    switch (Api) {
        case vlaTWain: return Part->SelectScanner();
        case vlaWIA: return Part->SelectDevice(GetWIAParams());
    }
    return false;
}

bool TVelbrinIO::AcquireOpen() {
    if (FRunningAcquisition) {
        // Called from the program's events a modal acquisition runs: refused as Acquire is, the
        // running one untouched (its scanner parameters too).
        ForgetAbortReason();
        KeepAbortReason("a scan is already running");
        return false;
    }
    TVLIOAcquisition* Part = Acquisition();
    if (!Part || Part->Context() || !AttachedVelbrin()) return false;
    AbortRequested = false;
    return Part->Open([this](TVLBitmap* Bitmap, TIOParamsVals*& Params) { TWMultiCallBack(Bitmap, Params); },
                      [this] { TWCloseCallBack(); }, FParams.get(), reinterpret_cast<uintptr_t>(AttachedVelbrin()),
                      GetNativePixelFormat());
}

void TVelbrinIO::AcquireClose() {
    // Destroying the acquisition's window calls TWCloseCallBack.
    if (FAcquisition) FAcquisition->Close();
}

void TVelbrinIO::AcquireProcessMessages(int32_t TimeoutMs) {
    if (FAcquisition) FAcquisition->ProcessMessages(TimeoutMs);
}

TVLProxyWin* TVelbrinIO::AcquireContext() const { return FAcquisition ? FAcquisition->Context() : nullptr; }

TVLTWainParams& TVelbrinIO::TWainParams() {
    TVLIOAcquisition* Part = Acquisition();
    if (!Part)
        throw plat::EInvalidOperation(
            "no acquisition is installed in this program: the scanner parameters do not exist");
    return Part->TWainParams();
}

void TVelbrinIO::DoAcquireBitmap(TVLBitmap* Bitmap, bool& Handled) {
    // A copy: the handler may destroy the component, and its own handler with it.
    const TVLAcquireBitmapEvent Handler = OnAcquireBitmap;
    if (Handler) Handler(this, Bitmap, Handled);
}

void TVelbrinIO::TWMultiCallBack(TVLBitmap* Bitmap, TIOParamsVals*& Params) {
    if (!MakeConsistentBitmap({})) return;
    bool Handled = false;
    const std::weak_ptr<int> Alive = FAlive;
    DoAcquireBitmap(Bitmap, Handled);
    // Destroyed by the handler: the acquisition let go of the page's record with it.
    if (Alive.expired() || Handled) return;
    // The engine writes the page's parameters here once this returns.
    Params = FParams.get();
    FVLBitmap->Assign(Bitmap);
    if (AutoAdjustDPI()) AdjustDPI();
    Update();
}

void TVelbrinIO::TWCloseCallBack() {
    // Called while the acquisition's window is destroyed, once the component has let go of it.
    if (FAcquisition) FAcquisition->ForgetContext();
}

TVLWia* TVelbrinIO::GetWIAParams() {
    TVLIOAcquisition* Part = Acquisition();
    return Part ? Part->Wia() : nullptr;
}

bool TVelbrinIO::WiaOnProgress(int32_t Percentage) {
    // The handler may destroy the component: the running acquisition then stops.
    const std::weak_ptr<int> Alive = FAlive;
    DoIntProgress(this, Percentage);
    return !Alive.expired() && !AbortRequested;
}

TVLDirectShow* TVelbrinIO::GetDShowParams() {
    TVLIOAcquisition* Part = Acquisition();
    return Part ? Part->DirectShow(AttachedVelbrin()) : nullptr;
}

void TVelbrinIO::RecreatedTVelbrinViewHandle() {
    if (FAcquisition && AttachedVelbrin()) FAcquisition->ViewWindowRecreated(AttachedVelbrin());
}

}  // namespace velbrin
