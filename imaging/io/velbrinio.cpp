#include "imaging/io/velbrinio.h"

#include <cmath>
#include <utility>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vllayer.h"
#include "imaging/core/vlnodialog.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/avi/avifile.h"
#include "imaging/formats/gif/gifcomposer.h"
#include "imaging/formats/media/framesource.h"
#include "imaging/formats/pdf/pdfwriter.h"
#include "imaging/formats/postscript/pswriter.h"
#include "imaging/io/vlioacquisition.h"
#include "imaging/io/vliomodule.h"
#include "platform/devices/mediaframeencoder.h"
#include "platform/rtl/finally.h"

namespace velbrin {

TVLIOPreviewsDialogMaker VLCreateIOPreviewsDialog;

TVelbrinIO::TVelbrinIO(plat::TComponent* AOwner) : plat::TComponent(AOwner), FOwnBitmap(std::make_unique<TVLBitmap>()) {
    FVLBitmap = FOwnBitmap.get();
    InternalProgress = [this](plat::TObject* Sender, int Percent) { DoIntProgress(Sender, Percent); };
    // The module's codec hooks must be in place before the record copies them in its defaults.
    VLIOModuleStartup();
    // Made last: its defaults read the component's bitmap.
    FParams = std::make_unique<TIOParamsVals>(this);
    // The scanner parameters are made with the component when the acquisition layer is installed.
    if (VLCreateIOAcquisition) FAcquisition = VLCreateIOAcquisition(*this);
}

TVelbrinIO::~TVelbrinIO() {
    // Destroyed from the program's events a modal acquisition runs: it gets what it still uses.
    AcquisitionOwnerGone();
    WaitThreads(false);
    AcquireClose();
    // A close that waits for the page being transferred is carried out by letting go of the part.
    FAcquisition.reset();
    // Open documents are finished; a file that cannot be replaced now stays as it was.
    try {
        ClosePSFile();
    } catch (...) {}
    try {
        ClosePDFFile();
    } catch (...) {}
    CloseMediaFile();
    CloseAVIFile();
    FAttach.Detach();
}

// --- target --------------------------------------------------------------------------------------

void TVelbrinIO::SetTImage(plat::TPictureHolder* Image) {
    if (!Image) {
        FAttach.Detach();
        // Only an image of our own is freed: a view's or a caller's bitmap is left as it is.
        if (OwnsBitmap())
            MakeOwnBitmap()->FreeImage(true);
        else
            SetAttachedVelbrin(nullptr);
        FBitmap = nullptr;
        return;
    }
    plat::TBitmap* bitmap = &Image->Picture().Bitmap();
    TVLBitmap().EncapsulateTBitmap(bitmap, true);  // raises for formats it cannot wrap
    FAttach.Detach();
    WrapPlatformBitmap(bitmap);
    FAttach.AttachImage(*Image);
}

void VLConvertTBitmapTo24(plat::TBitmap& Bitmap) {
    if (Bitmap.PixelFormat() == plat::pf24bit) return;
    TVLBitmap copy;
    copy.CopyFromTBitmap(&Bitmap);
    copy.ConvertToPixelFormat(vl24RGB);
    copy.CopyToTBitmap(&Bitmap);
}

void TVelbrinIO::PrepareTImageForPrint() {
    if (!FAttach.Image() || !FBitmap) return;
    const plat::TPixelFormat f = FBitmap->PixelFormat();
    if (f == plat::pf1bit || f == plat::pf24bit) return;
    VLConvertTBitmapTo24(*FBitmap);
    WrapPlatformBitmap(FBitmap);
}

TVLBitmap* TVelbrinIO::MakeOwnBitmap() {
    if (!OwnsBitmap()) {
        FOwnBitmap = std::make_unique<TVLBitmap>();
        FVLBitmap = FOwnBitmap.get();
    }
    FBitmap = nullptr;
    return FVLBitmap;
}

void TVelbrinIO::SetForeignBitmap(TVLBitmap* Bitmap) {
    FBitmap = nullptr;
    if (Bitmap && Bitmap == FOwnBitmap.get()) return;  // handed our own bitmap back: keep it
    FVLBitmap = Bitmap;
    FOwnBitmap.reset();
}

void TVelbrinIO::TakeViewBitmap() {
    if (TVLBitmap* bitmap = FAttach.View()->GetVLBitmap()) {
        SetForeignBitmap(bitmap);
        return;
    }
    // A view that keeps only a platform bitmap: an own bitmap wraps it.
    WrapPlatformBitmap(FAttach.View()->GetFBitmap());
}

void TVelbrinIO::WrapPlatformBitmap(plat::TBitmap* Bitmap) {
    TVLBitmap* own = MakeOwnBitmap();
    if (Bitmap)
        own->EncapsulateTBitmap(Bitmap, true);
    else
        own->FreeImage(true);
    FBitmap = Bitmap;
}

void TVelbrinIO::SetAttachedVelbrin(TVLView* View) {
    if (!View) {
        FAttach.DetachView();
        FBitmap = nullptr;
        FOwnBitmap = std::make_unique<TVLBitmap>();
        FVLBitmap = FOwnBitmap.get();
        return;
    }
    // A platform bitmap the library cannot wrap raises here, before anything has changed.
    if (!View->GetVLBitmap() && View->GetFBitmap()) TVLBitmap().EncapsulateTBitmap(View->GetFBitmap(), true);
    FAttach.AttachView(*View, [this](plat::TObject* Sender, bool Destroying) { OnBitmapChange(Sender, Destroying); });
    TakeViewBitmap();
}

void TVelbrinIO::OnBitmapChange(plat::TObject*, bool Destroying) {
    if (!FAttach.View()) return;
    if (Destroying) {
        // The view is going: forget it, and with it every bitmap of it, the modeless
        // acquisition that delivers to it and the picture of a modal one running.
        AcquireClose();
        AcquisitionTargetGone();
        FAttach.ForgetView();
        FBitmap = nullptr;
        FOwnBitmap = std::make_unique<TVLBitmap>();
        FVLBitmap = FOwnBitmap.get();
        return;
    }
    try {
        TakeViewBitmap();
    } catch (const EVLBitmapError&) {
        // The view now holds a platform bitmap the library cannot wrap: work on nothing of it.
        MakeOwnBitmap()->FreeImage(true);
    }
    FParams->SetDpiX(FAttach.View()->DPIX());
    FParams->SetDpiY(FAttach.View()->DPIY());
}

void TVelbrinIO::Notification(plat::TComponent* AComponent, plat::TOperation Operation) {
    plat::TComponent::Notification(AComponent, Operation);
    if (FAttach.ViewRemoved(AComponent, Operation)) {
        // The view is being freed and may be partly gone: only forget it (and end the modeless
        // acquisition that delivers to it).
        AcquireClose();
        FBitmap = nullptr;
        FOwnBitmap = std::make_unique<TVLBitmap>();
        FVLBitmap = FOwnBitmap.get();
    }
    if (FAttach.ImageRemoved(AComponent, Operation)) {
        // The image control is going (its own parts may be gone already), and its picture's
        // bitmap with it.
        FBitmap = nullptr;
        FOwnBitmap = std::make_unique<TVLBitmap>();
        FVLBitmap = FOwnBitmap.get();
    }
}

void TVelbrinIO::SetAttachedVLBitmap(TVLBitmap* Bitmap) {
    if (!Bitmap && (FAttach.View() || FAttach.Image())) return;
    FAttach.Detach();
    SetVLBitmap(Bitmap);
}

void TVelbrinIO::SetVLBitmap(TVLBitmap* Bitmap) { SetForeignBitmap(Bitmap); }

void TVelbrinIO::SetBitmap(plat::TBitmap* Bitmap) {
    if (Bitmap) TVLBitmap().EncapsulateTBitmap(Bitmap, true);  // raises for formats it cannot wrap
    // Always through an own bitmap, so that a view's or a caller's library bitmap is not made to
    // wrap someone else's pixels.
    WrapPlatformBitmap(Bitmap);
}

void TVelbrinIO::SetAttachedBitmap(plat::TBitmap* Bitmap) {
    if (!Bitmap && (FAttach.View() || FAttach.Image())) return;
    if (Bitmap) TVLBitmap().EncapsulateTBitmap(Bitmap, true);
    FAttach.Detach();
    SetBitmap(Bitmap);
}

plat::TBitmap* TVelbrinIO::GetBitmap() {
    if (FVLBitmap && FVLBitmap->Location() == vlTBitmap) return FVLBitmap->GetVclBitmap();
    return FBitmap;
}

bool TVelbrinIO::MakeConsistentBitmap(TVLPixelFormatSet Formats) {
    if (!FVLBitmap) return false;
    if (FBitmap && !VLRewrapTBitmap(*FVLBitmap, FBitmap)) return false;
    if (Formats == TVLPixelFormatSet()) return true;
    return Formats.Contains(FVLBitmap->PixelFormat());
}

void TVelbrinIO::Update() {
    if (FBitmap && FVLBitmap && FVLBitmap->GetHasAlphaChannel()) FVLBitmap->RemoveAlphaChannel(false, 0);
    if (FAttach.View()) {
        if (IsInsideAsyncThreads()) {
            // The view is touched on the main thread only: its handler runs Update and
            // ImageChange there. A view without a parent window shows nothing to refresh.
            // Layers for the view go after the last look at the bitmaps above: applying them
            // replaces the view's bitmap, which the main thread then tells this component.
            std::unique_ptr<TVLLayerHandOver> layers = std::move(FViewLayers);
            if (TVLMessageTarget* target = FAttach.View()->MessageTarget()) {
                TVLLayerHost* host = FAttach.View()->LayerHost();
                if (layers && host) {
                    host->HandOverLayers(std::move(layers));
                    target->PostMessage(VLM_LAYERS, 0, 0);
                }
                target->PostMessage(VLM_UPDATE, 0, 0);
            }
            if (layers) AbortRequested = true;  // they cannot reach the view
            return;
        }
        FAttach.View()->Update();
        FAttach.View()->ImageChange();
    } else if (FBitmap) {
        FBitmap->SetModified(true);
    }
}

void TVelbrinIO::HandLayersToView(std::unique_ptr<TVLLayerHandOver> Layers) { FViewLayers = std::move(Layers); }

// --- properties ------------------------------------------------------------------------------------

plat::TColor TVelbrinIO::GetReBackground() { return FAttach.View() ? FAttach.View()->Background() : FBackground; }

void TVelbrinIO::SetReBackground(plat::TColor Value) {
    if (!FAttach.View()) {
        FBackground = Value;
        return;
    }
    if (BackgroundToView && !FAttach.View()->IsMultiView()) FAttach.View()->SetBackGround(Value);
}

void TVelbrinIO::SetDefaultDitherMethod(TVLDitherMethod Method) {
    FDefaultDitherMethod = Method;
    if (FVLBitmap) FVLBitmap->DitherMethod = Method;
}

// --- services -------------------------------------------------------------------------------------

void TVelbrinIO::CheckDPI() {
    if (FParams->DpiX < 2) FParams->SetDpiX(gDefaultDPIX);
    if (FParams->DpiY < 2) FParams->SetDpiY(gDefaultDPIY);
}

void TVelbrinIO::AssignParams(plat::TObject* Source) {
    if (auto* io = dynamic_cast<TVelbrinIO*>(Source)) {
        if (io != this) FParams->Assign(io->Params());
    } else if (auto* params = dynamic_cast<TIOParamsVals*>(Source)) {
        if (params != FParams.get()) FParams->Assign(*params);
    }
}

bool TVelbrinIO::DoPreviews(TPreviewParams Pages) {
    if (OnDoPreviews) {
        bool Handled = false;
        OnDoPreviews(this, Handled);
        if (Handled) return true;
    }
    if (!MakeConsistentBitmap({})) return false;
    if (!VLCreateIOPreviewsDialog) VLRaiseNoDialog("The save parameters dialog");
    std::unique_ptr<TVLIOPreviewsDialog> dialog = VLCreateIOPreviewsDialog(this);
    if (!dialog) return false;

    dialog->LockPreview = FPreviewsParams.Contains(ioppDefaultLockPreview);
    dialog->SetApplyButtonVisible(FPreviewsParams.Contains(ioppApplyButton));
    dialog->EditedParams = FParams.get();
    dialog->Simplified = FSimplifiedParamsDialogs;
    if (FSimplifiedParamsDialogs) {
        const double ppi = dialog->PixelsPerInch();
        dialog->SetPageControlHeight(static_cast<int32_t>(std::nearbyint(ppi * 1.2708333333333333)));
        dialog->SetHeight(static_cast<int32_t>(std::nearbyint(ppi * 3.75)));
    }
    dialog->DitherMethod = FDefaultDitherMethod;
    dialog->SetLanguage(FMsgLanguage);
    dialog->SetFont(FPreviewFont);
    // The pages are settled first: the picture is converted only for a dialog that is shown.
    if (!dialog->SetPreviewParams(Pages)) return false;
    const TVLPixelFormat format = FVLBitmap->PixelFormat();
    if (format != vl24RGB && format != vl1g) FVLBitmap->ConvertToPixelFormat(vl24RGB);
    dialog->SetSourceBitmap(FVLBitmap);
    dialog->BlankResult();

    bool accepted = false;
    {
        plat::TFinally detach([&] { dialog->SetSourceBitmap(nullptr); });
        if (OnIOPreview) OnIOPreview(this, dialog.get());
        accepted = dialog->ShowModal();
    }
    dialog.reset();
    Update();
    return accepted;
}

// --- progress and threads --------------------------------------------------------------------------

TVLMessageTarget* TVelbrinIO::PostTarget() {
    if (!FAttach.View()) return nullptr;
    TVLMessageTarget* target = FAttach.View()->MessageTarget();
    if (!target || !IsInsideAsyncThreads()) return nullptr;
    return target;
}

void TVelbrinIO::DoIntProgress(plat::TObject* Sender, int32_t Percent) {
    if (!OnProgress) return;
    if (TVLMessageTarget* target = PostTarget()) {
        target->PostMessage(VLM_PROGRESS, static_cast<uintptr_t>(Percent < 0 ? 0 : Percent), 0);
        return;
    }
    // A copy: the handler may destroy the component, and its own handler with it.
    const TVLProgressEvent Handler = OnProgress;
    Handler(Sender, Percent);
}

std::string TVelbrinIO::AbortReason() const {
    std::lock_guard<std::mutex> Lock(FAbortReasonLock);
    return FAbortReason;
}

void TVelbrinIO::Refuse(std::string_view Why) {
    KeepAbortReason(Why);
    AbortRequested = true;
}

void TVelbrinIO::KeepAbortReason(std::string_view Why) {
    std::lock_guard<std::mutex> Lock(FAbortReasonLock);
    if (FAbortReason.empty()) FAbortReason = Why;
}

void TVelbrinIO::KeepAbortReason(const TProgressRec& Progress) {
    if (AbortRequested && !Progress.AbortReason.empty()) KeepAbortReason(Progress.AbortReason);
}

std::string TVelbrinIO::LoadWarning() const {
    std::lock_guard<std::mutex> Lock(FAbortReasonLock);
    return FLoadWarning;
}

void TVelbrinIO::KeepLoadWarning(const TProgressRec& Progress) {
    std::lock_guard<std::mutex> Lock(FAbortReasonLock);
    if (!AbortRequested && FLoadWarning.empty()) FLoadWarning = Progress.Warning;
}

std::string TVelbrinIO::SaveNote() const {
    std::lock_guard<std::mutex> Lock(FAbortReasonLock);
    return FSaveNote;
}

void TVelbrinIO::KeepSaveNote(const TProgressRec& Progress) {
    std::lock_guard<std::mutex> Lock(FAbortReasonLock);
    if (!AbortRequested && FSaveNote.empty()) FSaveNote = Progress.Warning;
}

void TVelbrinIO::ForgetAbortReason() {
    std::lock_guard<std::mutex> Lock(FAbortReasonLock);
    FAbortReason.clear();
    FLoadWarning.clear();
    FSaveNote.clear();
}

void TVelbrinIO::DoFinishWork() {
    if (InternalProgress) InternalProgress(this, 100);
    if (!OnFinishWork) return;
    if (TVLMessageTarget* target = PostTarget()) {
        target->PostMessage(VLM_FINISHWORK, 0, 0);
        return;
    }
    OnFinishWork(this);
}

void TVelbrinIO::WaitThreads(bool Abort) {
    FIOThreads.WaitEmpty([this, Abort] {
        if (Abort) AbortRequested = true;
    });
}

bool TVelbrinIO::IsInsideAsyncThreads() { return FIOThreads.ContainsCurrentThread(); }

bool TVelbrinIO::RunsOnThread() {
    return FAsyncEnabled && !OwnsBitmap() && !IsInsideAsyncThreads() &&
           FSyncThread.load() != std::this_thread::get_id();
}

}  // namespace velbrin
