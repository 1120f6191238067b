#include "imaging/acquire/ioacquisition.h"

#include <memory>
#include <string>
#include <utility>

#include "imaging/acquire/videograph.h"
#include "imaging/acquire/vltwain.h"
#include "imaging/acquire/vlwia.h"
#include "imaging/core/vlmessagetarget.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlioacquisition.h"
#include "platform/devices/scansources/acquirehost.h"
#include "platform/rtl/finally.h"

namespace velbrin {

namespace {

class TIOAcquisition : public TVLIOAcquisition {
public:
    explicit TIOAcquisition(TVelbrinIO& Owner)
        : FOwner(Owner), FTWainParams(std::make_shared<TVLTWainParams>(&Owner)) {}

    // A modeless acquisition still open (its close waits for the page being transferred) is let
    // go of here, before the members it calls back about go.
    ~TIOAcquisition() override { FContext.reset(); }

    TVLTWainParams& TWainParams() override { return *FTWainParams; }

    bool AcquireFromScanner(TVLBitmap* Bitmap, TIOParamsVals* Params, TProgressRec* Progress, bool NativePixelFormat,
                            bool ShowDialog, std::string& Failure) override {
        TVLTWainParams& P = *FTWainParams;
        P.LastReturnCode = 0;
        P.LastErrorText.clear();
        const bool Shown = P.ShowSourceDialog;
        if (!ShowDialog) P.ShowSourceDialog = false;
        const bool Result = VLTW_Acquire(Bitmap, false, nullptr, P, Params, Progress, P.Connection(), P.ParentWindow(),
                                         NativePixelFormat);
        P.ShowSourceDialog = Shown;
        if (!Result) Failure = P.LastErrorText.empty() ? "the scanner delivered no image" : P.LastErrorText;
        // The source's window had the input; it goes back to the component's window.
        FocusOwner();
        return Result;
    }

    bool AcquireFromDevice(TVLWia* Wia, TVLBitmap* Bitmap) override {
        if (!Wia) return false;
        Wia->ProcessingBitmap = Bitmap;
        bool Result = false;
        {
            plat::TFinally Detach([Wia] { Wia->ProcessingBitmap = nullptr; });
            Result = Wia->Transfer(nullptr, false);
        }
        // The program's windows were disabled while the device worked.
        FocusOwner();
        return Result;
    }

    bool SelectScanner() override {
        std::string Name;
        const bool Chosen = VLTW_SelectImageSource(Name, FTWainParams->Connection(), FTWainParams->ParentWindow());
        FTWainParams->SelectSourceByName(Name);
        return Chosen;
    }

    bool SelectDevice(TVLWia* Wia) override { return Wia && Wia->ConnectToUsingDialog(); }

    bool Open(std::function<void(TVLBitmap* Bitmap, TIOParamsVals*& Params)> Page, std::function<void()> Closed,
              TIOParamsVals* Params, uintptr_t HostView, bool NativePixelFormat) override {
        if (FContext) return false;
        TVLTWainParams& P = *FTWainParams;
        P.FreeResources();
        P.LastReturnCode = 0;
        P.LastErrorText.clear();
        // FContext is set while the source opens: a close asked for meanwhile is carried out. The
        // component (and this part with it) may be destroyed there too: the parameters are kept
        // for the acquisition, and this part is not touched again.
        const std::weak_ptr<int> Alive = FAlive;
        const bool Opened = VLTWAINAcquireOpen(FContext, std::move(Closed), std::move(Page), P, P.Connection(), Params,
                                               HostView, NativePixelFormat, FTWainParams);
        if (Alive.expired()) return false;
        if (FContext) FContext->OnCloseRequest = [this] { Close(); };
        return Opened;
    }

    void Close() override {
        // Destroying the acquisition's window calls the close callback.
        if (FContext) VLTWAINAcquireClose(FContext);
    }

    TVLProxyWin* Context() const override { return FContext.get(); }

    void ForgetContext() override { FContext.reset(); }

    void ProcessMessages(int32_t TimeoutMs) override {
        if (!FContext) return;
        // The component may be destroyed in the events a page runs.
        const std::weak_ptr<int> Alive = FAlive;
        VLTW_DispatchMessages(*FContext, TimeoutMs);
        if (Alive.expired()) return;
        if (FContext && FContext->CloseRequested()) Close();
    }

    TVLWia* Wia() override {
        if (!FWia) {
            FWia = std::make_unique<TVLWia>(&FOwner);
            FWia->OnProgress = [this](int32_t Percentage) { return !FOwnerGone && FOwner.WiaOnProgress(Percentage); };
        }
        return FWia.get();
    }

    TVLDirectShow* DirectShow(TVLView* View) override {
        if (!FDShow) {
            FDShow = std::make_unique<TVLDirectShow>();
            if (View) FDShow->SetNotifyWindow(View, VLM_DSHOWNEWFRAME, VLM_DSHOWEVENT);
        }
        return FDShow.get();
    }

    void ViewWindowRecreated(TVLView* View) override {
        if (FDShow && View) FDShow->SetNotifyWindow(View, VLM_DSHOWNEWFRAME, VLM_DSHOWEVENT);
    }

    void OwnerGone() override {
        FOwnerGone = true;
        if (FWia) FWia->ForgetOwner();
    }

private:
    // The window that had the input before the device's gets it back.
    void FocusOwner() {
        const plat::twain::TAcquireHost& Host = plat::twain::AcquireHost();
        if (!FOwnerGone && plat::twain::OnAcquireHostThread() && Host.FocusWindowOf) Host.FocusWindowOf(&FOwner);
    }

    TVelbrinIO& FOwner;
    bool FOwnerGone = false;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
    // Shared with the modeless acquisition, which may finish after the component has gone.
    std::shared_ptr<TVLTWainParams> FTWainParams;
    std::unique_ptr<TVLProxyWin> FContext;
    std::unique_ptr<TVLWia> FWia;
    std::unique_ptr<TVLDirectShow> FDShow;
};

}  // namespace

void InstallIOAcquisition() {
    VLCreateIOAcquisition = [](TVelbrinIO& Owner) -> std::unique_ptr<TVLIOAcquisition> {
        return std::make_unique<TIOAcquisition>(Owner);
    };
}

}  // namespace velbrin
