// The I/O component's acquisition: modal acquisitions from a scanner or a picture device into
// the working bitmap, source selection, the modeless scanner acquisition whose pages arrive
// through the engine's callbacks, and the device and video objects made on first use.
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlview.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlds.h"
#include "imaging/io/vltwain.h"
#include "imaging/io/vlwia.h"
#include "platform/devices/twain/acquirehost.h"

namespace velbrin {

bool TVelbrinIO::Acquire(TVLAcquireApi Api) {
    if (FAcquireContext) return true;
    if (RunsOnThread()) {
        TVLIOThread::Create(this, IOThreads(),
                            TVLIOMethodType_Acquire([this](int32_t A) { return Acquire(TVLAcquireApi(A)); }),
                            int32_t(Api));
        return true;
    }
    ForgetAbortReason();
    AbortRequested = false;
    TProgressRec Progress;
    Progress.ProgressEvent = InternalProgress;
    Progress.Sender = this;
    Progress.AbortFlag = &AbortRequested;
    bool Result = false;
    try {
        if (!MakeConsistentBitmap({})) {
            Refuse("there is no image to acquire into");
        } else if (Api == vlaTWain) {
            TVLTWainParams& P = *FTWainParams;
            P.LastReturnCode = 0;
            P.LastErrorText.clear();
            // No source shows its dialog on an I/O thread: the user interface lives on the main one.
            const bool ShowDialog = P.ShowSourceDialog;
            if (IsInsideAsyncThreads()) P.ShowSourceDialog = false;
            Result = VLTW_Acquire(FVLBitmap, false, nullptr, P, FParams.get(), &Progress, P.Connection(),
                                  P.ParentWindow(), GetNativePixelFormat());
            P.ShowSourceDialog = ShowDialog;
            if (Result) {
                if (AutoAdjustDPI()) AdjustDPI();
                if (TVLView* View = AttachedVelbrin()) View->SetDPI(FParams->DpiX, FParams->DpiY);
            } else {
                Refuse(P.LastErrorText.empty() ? "the scanner delivered no image" : P.LastErrorText);
            }
            // The source's window had the input; it goes back to the component's window.
            const plat::twain::TAcquireHost& Host = plat::twain::AcquireHost();
            if (plat::twain::OnAcquireHostThread() && Host.FocusWindowOf) Host.FocusWindowOf(this);
        } else if (Api == vlaWIA) {
            TVLWia* Wia = GetWIAParams();
            Wia->ProcessingBitmap = FVLBitmap;
            Result = Wia->Transfer(nullptr, false);
            if (!Result) Refuse("the picture device delivered no image");
        } else {
            Refuse("unknown acquisition interface");
        }
        Update();
    } catch (...) {
        DoFinishWork();
        throw;
    }
    DoFinishWork();
    return Result;
}

bool TVelbrinIO::SelectAcquireSource(TVLAcquireApi Api) {
    switch (Api) {
        case vlaTWain: {
            std::string Name;
            const bool Chosen = VLTW_SelectImageSource(Name, FTWainParams->Connection(), FTWainParams->ParentWindow());
            FTWainParams->SelectSourceByName(Name);
            return Chosen;
        }
        case vlaWIA: return GetWIAParams()->ConnectToUsingDialog();
    }
    return false;
}

bool TVelbrinIO::AcquireOpen() {
    if (FAcquireContext || !AttachedVelbrin()) return false;
    AbortRequested = false;
    TVLTWainParams& P = *FTWainParams;
    P.FreeResources();
    P.LastReturnCode = 0;
    P.LastErrorText.clear();
    FAcquireContext = VLTWAINAcquireOpen(
        [this] { TWCloseCallBack(); },
        [this](TVLBitmap* Bitmap, TIOParamsVals*& Params) { TWMultiCallBack(Bitmap, Params); }, P, P.Connection(),
        FParams.get(), reinterpret_cast<uintptr_t>(AttachedVelbrin()), GetNativePixelFormat());
    if (FAcquireContext) FAcquireContext->OnCloseRequest = [this] { AcquireClose(); };
    return FAcquireContext != nullptr;
}

void TVelbrinIO::AcquireClose() {
    // Destroying the acquisition's window calls TWCloseCallBack.
    if (FAcquireContext) VLTWAINAcquireClose(FAcquireContext);
}

void TVelbrinIO::AcquireProcessMessages(int32_t TimeoutMs) {
    if (!FAcquireContext) return;
    VLTW_DispatchMessages(*FAcquireContext, TimeoutMs);
    if (FAcquireContext && FAcquireContext->CloseRequested()) AcquireClose();
}

void TVelbrinIO::DoAcquireBitmap(TVLBitmap* Bitmap, bool& Handled) {
    if (OnAcquireBitmap) OnAcquireBitmap(this, Bitmap, Handled);
}

void TVelbrinIO::TWMultiCallBack(TVLBitmap* Bitmap, TIOParamsVals*& Params) {
    if (!MakeConsistentBitmap({})) return;
    bool Handled = false;
    DoAcquireBitmap(Bitmap, Handled);
    if (Handled) return;
    // The engine writes the page's parameters here once this returns.
    Params = FParams.get();
    FVLBitmap->Assign(Bitmap);
    if (AutoAdjustDPI()) AdjustDPI();
    Update();
}

void TVelbrinIO::TWCloseCallBack() {
    // Called while the acquisition's window is destroyed, once the component has let go of it.
    FAcquireContext.reset();
}

TVLWia* TVelbrinIO::GetWIAParams() {
    if (!FWia) {
        FWia = std::make_unique<TVLWia>(this);
        FWia->OnProgress = [this](int32_t Percentage) { return WiaOnProgress(Percentage); };
    }
    return FWia.get();
}

bool TVelbrinIO::WiaOnProgress(int32_t Percentage) {
    InternalProgress(this, Percentage);
    return !AbortRequested;
}

TVLDirectShow* TVelbrinIO::GetDShowParams() {
    if (!FDShow) {
        FDShow = std::make_unique<TVLDirectShow>();
        if (TVLView* View = AttachedVelbrin()) FDShow->SetNotifyWindow(View, VLM_DSHOWNEWFRAME, VLM_DSHOWEVENT);
    }
    return FDShow.get();
}

void TVelbrinIO::RecreatedTVelbrinViewHandle() {
    if (FDShow && AttachedVelbrin()) FDShow->SetNotifyWindow(AttachedVelbrin(), VLM_DSHOWNEWFRAME, VLM_DSHOWEVENT);
}

}  // namespace velbrin
