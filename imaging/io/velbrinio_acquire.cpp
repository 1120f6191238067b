// The I/O component's acquisition: modal acquisitions from a scanner or a picture device into
// the working bitmap, source selection, the modeless scanner acquisition whose pages arrive
// through the engine's callbacks, and the device and video objects made on first use. The device
// work is the acquisition layer's (TVLIOAcquisition); the rules around it are the component's.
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

bool TVelbrinIO::Acquire(TVLAcquireApi Api) {
    if (AcquireContext()) return true;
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
    VLFinishingWork(*this, TVLFinishRule{.KeepsFailure = false}, [&] {
        TVLIOAcquisition* Part = Acquisition();
        if (!Part) {
            Refuse("no acquisition is installed in this program");
        } else if (!MakeConsistentBitmap({})) {
            Refuse("there is no image to acquire into");
        } else if (Api == vlaTWain) {
            // No source shows its dialog on an I/O thread: the user interface lives on the main one.
            std::string Failure;
            Result = Part->AcquireFromScanner(FVLBitmap, FParams.get(), &Progress, GetNativePixelFormat(),
                                              !IsInsideAsyncThreads(), Failure);
            if (Result) {
                if (AutoAdjustDPI()) AdjustDPI();
                if (TVLView* View = AttachedVelbrin()) View->SetDPI(FParams->DpiX, FParams->DpiY);
            } else {
                Refuse(Failure);
            }
        } else if (Api == vlaWIA) {
            Result = Part->AcquireFromDevice(GetWIAParams(), FVLBitmap);
            if (!Result) Refuse("the picture device delivered no image");
        } else {
            Refuse("unknown acquisition interface");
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
    if (FAcquisition) FAcquisition->ForgetContext();
}

TVLWia* TVelbrinIO::GetWIAParams() {
    TVLIOAcquisition* Part = Acquisition();
    return Part ? Part->Wia() : nullptr;
}

bool TVelbrinIO::WiaOnProgress(int32_t Percentage) {
    InternalProgress(this, Percentage);
    return !AbortRequested;
}

TVLDirectShow* TVelbrinIO::GetDShowParams() {
    TVLIOAcquisition* Part = Acquisition();
    return Part ? Part->DirectShow(AttachedVelbrin()) : nullptr;
}

void TVelbrinIO::RecreatedTVelbrinViewHandle() {
    if (FAcquisition && AttachedVelbrin()) FAcquisition->ViewWindowRecreated(AttachedVelbrin());
}

}  // namespace velbrin
