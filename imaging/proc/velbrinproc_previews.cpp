// The component's side of the processing preview dialog: the region handed to the dialog and the
// result taken back.
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlnodialog.h"
#include "imaging/core/vlview.h"
#include "imaging/proc/velbrinproc.h"
#include "platform/rtl/finally.h"

namespace velbrin {

// DoPreviews obtains its dialog through this hook and tests it first; while nothing is assigned,
// VLRaiseNoDialog is called instead.
TVLProcPreviewsDialogMaker VLCreateProcPreviewsDialog;

namespace {

// The rectangle of Source at (x1, y1) into Dest, pixel format, palette and alpha channel included.
void CopyRegion(TVLBitmap& Source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TVLBitmap& Dest) {
    const int32_t w = x2 - x1, h = y2 - y1;
    // The destination must have its size and format before its palette, pixels and alpha are
    // written.
    Dest.Allocate(w, h, Source.PixelFormat());
    for (int32_t i = 0; i < Source.GetPaletteLen() && i < Dest.GetPaletteLen(); ++i)
        Dest.SetPalette(i, Source.GetPalette(i));
    Source.CopyRectTo(Dest, x1, y1, 0, 0, w, h);
    // The alpha plane is cut at the same offset as the colours, so the two stay aligned.
    if (Source.GetHasAlphaChannel()) {
        TVLBitmap* alpha = Source.GetAlphaChannel();
        TVLBitmap* destAlpha = Dest.GetAlphaChannel();
        alpha->CopyRectTo(*destAlpha, x1, y1, 0, 0, w, h);
        destAlpha->Full = alpha->Full;
    }
}

}  // namespace

// Gives the dialog a copy of the selected region and writes the result back if it is accepted.
// Returns true only when ShowModal did; an unusable bitmap, an empty region and a cancelled dialog
// all return false.
bool TVelbrinProc::DoPreviews(TPreviewEffects Effects, bool Resizable, int32_t Width, int32_t Height) {
    TVLView* view = FAttach.View();
    if (view) view->LockPaint();
    // Declared outside the block that owns the dialog, so the dialog is already destroyed when
    // painting is unlocked and the work is finished.
    plat::TFinally finish([&] {
        if (view) view->NPUnLockPaint();
        DoFinishWork();
    });
    bool accepted = false;
    {
        std::unique_ptr<TVLProcPreviewsDialog> dialog;
        int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        TVLMask* mask = nullptr;
        // FWorking is read only after MakeConsistentBitmap succeeds. One side of at least 2 is
        // enough: 1 x 5 passes, 1 x 1 does not.
        if (MakeConsistentBitmap({}) && (FWorking->GetWidth() >= 2 || FWorking->GetHeight() >= 2)) {
            if (!VLCreateProcPreviewsDialog) VLRaiseNoDialog("The processing preview dialog");
            const plat::TPoint* poly = nullptr;
            int32_t polyCount = 0;
            GetReSel(x1, y1, x2, y2, poly, polyCount, mask);
            dialog = VLCreateProcPreviewsDialog(this);
        }
        if (dialog && x2 > x1 && y2 > y1) {
            dialog->SetBorder(Resizable, Width, Height);
            dialog->LockPreview = FPreviewsParams.Contains(prppDefaultLockPreview);
            dialog->SetLanguage(FMsgLanguage);
            dialog->SetFont(FPreviewFont);
            dialog->OnProgressEvent = OnProgress;
            dialog->OwnerProc = this;
            dialog->SetBackground(Background());
            dialog->SetFilterFolder(FFilterFolder);
            // The dialog edits its own copy, so cancelling leaves FWorking as it was.
            CopyRegion(*FWorking, x1, y1, x2, y2, dialog->SourceBitmap());
            dialog->SourceChanged();
            dialog->ShownEffects = Effects;
            dialog->DialogParams = &FIPDialogParams;
            // The handler runs after all the settings above, so what it changes in the dialog
            // still holds when ShowModal starts.
            if (OnPreview) OnPreview(this, dialog.get());
            accepted = dialog->ShowModal();
            if (accepted) {
                if (dialog->LockPreview)
                    FPreviewsParams.Include(prppDefaultLockPreview);
                else
                    FPreviewsParams.Exclude(prppDefaultLockPreview);
                // The undo step has to come before CheckFormat and the copy back, or it would
                // record an altered image.
                if (FAutoUndo) SaveUndoCaptioned(dialog->ResultCaption(), vluImage);
                CheckFormat({vl24RGB});
                TVLBitmap& result = dialog->SourceBitmap();
                if (!mask || mask->IsEmpty()) {
                    FWorking->SetWidth(result.GetWidth());
                    FWorking->SetHeight(result.GetHeight());
                    result.CopyRectTo(*FWorking, 0, 0, x1, y1, result.GetWidth(), result.GetHeight());
                    if (result.GetHasAlphaChannel()) {
                        TVLBitmap* alpha = FWorking->GetAlphaChannel();
                        result.GetAlphaChannel()->CopyRectTo(*alpha, 0, 0, x1, y1, result.GetWidth(),
                                                             result.GetHeight());
                        alpha->Full = result.GetAlphaChannel()->Full;
                    }
                } else {
                    // The result holds just the region while FWorking is the whole image, hence
                    // the differing box flags.
                    mask->CopyVLBitmap(FWorking, &result, /*CopyAlpha=*/false, /*SourceInBox=*/true,
                                       /*DestInBox=*/false);
                }
                Update();
            }
        }
    }
    return accepted;
}

}  // namespace velbrin
