/*
 * Runs image operations on one working bitmap, FWorking, which is either owned or borrowed from a
 * view or a caller. An operation usually refreshes the bitmap from what is attached, saves an undo
 * entry, converts to a format the worker accepts, calls the worker, then reports through Update
 * and DoFinishWork. Operations that respect a selection use BeginImageProcessing and
 * EndImageProcessing, which lend the worker a copy of the mask's box and copy the masked pixels
 * back. The analysis pair lends the same box but copies nothing back. Undo and redo entries sit
 * oldest first in two lists and survive being restored.
 */
#include "imaging/proc/velbrinproc.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vldither.h"
#include "imaging/core/vllayer.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlresample.h"
#include "imaging/core/vlselectionhost.h"
#include "imaging/core/vlview.h"
#include "imaging/proc/vlautoenhance.h"
#include "imaging/proc/vlbumpmap.h"
#include "imaging/proc/vlchannels.h"
#include "imaging/proc/vlcolorbalance.h"
#include "imaging/proc/vlcompare.h"
#include "imaging/proc/vldistort.h"
#include "imaging/proc/vledgedetect.h"
#include "imaging/proc/vlfillgrid.h"
#include "imaging/proc/vlhiddendata.h"
#include "imaging/proc/vlkfill.h"
#include "imaging/proc/vllens.h"
#include "imaging/proc/vlnegative.h"
#include "imaging/proc/vlrotate.h"
#include "imaging/proc/vlroundimage.h"
#include "imaging/proc/vlskew.h"

namespace velbrin {

namespace {

// For each source format, the formats the gate tries, in order; vlnull ends a row.
constexpr TVLPixelFormat kAutoConvertFormat[kPixelFormatCount][7] = {
    /* vlnull   */ {vlnull, vlnull, vlnull, vlnull, vlnull, vlnull, vlnull},
    /* vl1g     */ {vl8g, vl16g, vl32f, vl24RGB, vlnull, vlnull, vlnull},
    /* vl8p     */ {vl24RGB, vlCMYK, vl48RGB, vlCIELab, vlnull, vlnull, vlnull},
    /* vl8g     */ {vl16g, vl32f, vl24RGB, vlCMYK, vl48RGB, vlnull, vlnull},
    /* vl16g    */ {vl32f, vl8g, vl48RGB, vl24RGB, vlCMYK, vlnull, vlnull},
    /* vl24RGB  */ {vlCMYK, vlCIELab, vl48RGB, vl8p, vl16g, vl8g, vlnull},
    /* vl32f    */ {vl16g, vl8g, vl24RGB, vl48RGB, vlCIELab, vlnull, vlnull},
    /* vlCMYK   */ {vl24RGB, vl48RGB, vlCIELab, vl8g, vlnull, vlnull, vlnull},
    /* vl48RGB  */ {vl24RGB, vlCMYK, vlCIELab, vl16g, vlnull, vlnull, vlnull},
    /* vlCIELab */ {vl24RGB, vlCMYK, vl48RGB, vl8g, vlnull, vlnull, vlnull},
};

// The formats a bitmap held as a platform bitmap can take.
bool PlatformCanHold(TVLPixelFormat Format) {
    return Format == vl1g || Format == vl8p || Format == vl8g || Format == vl24RGB;
}

// The fill value that gives a platform colour in Bitmap's format: grey formats take the colour's
// grey level at their own scale, vl8p the nearest palette entry, the colour formats the colour.
double FillValue(TVLBitmap& Bitmap, plat::TColor Color) {
    const TRGB c = TColor2TRGB(Color);
    // The weights are percentages, so the sum is divided by 100; the clamps below keep the level
    // in 0..255 should they add up to more.
    const int32_t grey = (c.r * gRedToGrayCoef + c.g * gGreenToGrayCoef + c.b * gBlueToGrayCoef) / 100;
    switch (Bitmap.GetPixelFormat()) {
        case vl1g: return grey >= 128 ? 1 : 0;
        case vl8g: return std::clamp(grey, 0, 255);
        // 257 stretches the 8-bit level over the full 16-bit range: 255 becomes 65535 and 128
        // becomes 32896.
        case vl16g: return std::clamp(grey, 0, 255) * 257;
        case vl32f: return std::clamp(grey, 0, 255) / 255.0;
        case vl8p: {
            const int32_t n = Bitmap.GetPaletteLen();
            // An image with no palette yet has no nearest entry to look for, so index 0 is used.
            if (n < 1 || !Bitmap.Palette()) return 0;
            return _GetSimilColor(std::span<const TRGB>(Bitmap.Palette(), size_t(n)), n, c);
        }
        default: return TRGB2TColor(c);
    }
}

}  // namespace

// ---------------------------------------------------------------- life and binding

TVelbrinProc::TVelbrinProc(plat::TComponent* AOwner) : plat::TComponent(AOwner) {
    // An empty bitmap of its own lets methods count on FWorking from the start; only
    // SetForeignWorking(nullptr) takes it away.
    SetOwnedWorking(std::make_unique<TVLBitmap>());
}

TVelbrinProc::~TVelbrinProc() {
    // The tie to the view is cut first, because its change callback captures this object and must
    // not run while the members go.
    FAttach.Detach();
    FFrameBitmaps.clear();
    ClearAllUndo();
    ClearAllRedo();
}

void TVelbrinProc::SetOwnedWorking(std::unique_ptr<TVLBitmap> Bitmap) {
    // The move frees the bitmap owned before, so FWorking is set again at once, and pointers to
    // the old bitmap taken earlier are dead.
    FOwnedWorking = std::move(Bitmap);
    FWorking = FOwnedWorking.get();
}

void TVelbrinProc::SetForeignWorking(TVLBitmap* Bitmap) {
    if (Bitmap && Bitmap == FOwnedWorking.get()) {  // our own bitmap handed back: keep owning it
        FWorking = Bitmap;
        return;
    }
    // From here on the caller owns the bitmap and must keep it alive while it is the working one.
    // A null Bitmap leaves no working bitmap, and MakeConsistentBitmap then refuses every
    // operation that asks it.
    FOwnedWorking.reset();
    FWorking = Bitmap;
}

void TVelbrinProc::SetTImage(plat::TPictureHolder* Image) {
    if (!Image) {
        FAttach.Detach();
        FAttachedBitmap = nullptr;
        if (FOwnedWorking && FWorking == FOwnedWorking.get())
            FOwnedWorking->FreeImage(true);
        else
            SetOwnedWorking(std::make_unique<TVLBitmap>());
        return;
    }
    plat::TBitmap* bitmap = &Image->Picture().Bitmap();
    SetAttachedBitmap(bitmap);  // raises for formats it cannot wrap, with nothing changed
    // Attaching comes last because SetAttachedBitmap detaches whatever was attached, which would
    // include this control.
    FAttach.AttachImage(*Image);
}

void TVelbrinProc::TakeViewBitmap() {
    // The view's library bitmap is borrowed, so edits land in the view directly. FAttachedBitmap
    // stays null in that case, which keeps the rewrapping in MakeConsistentBitmap and the alpha
    // removal in Update from touching it.
    if (TVLBitmap* bitmap = FAttach.View()->GetVLBitmap()) {
        SetForeignWorking(bitmap);
        FAttachedBitmap = nullptr;
        return;
    }
    // A view without a library bitmap: an own bitmap wraps its platform bitmap.
    plat::TBitmap* platformBitmap = FAttach.View()->GetFBitmap();
    auto wrapper = std::make_unique<TVLBitmap>();
    if (platformBitmap) wrapper->EncapsulateTBitmap(platformBitmap, true);
    SetOwnedWorking(std::move(wrapper));
    FAttachedBitmap = platformBitmap;
}

void TVelbrinProc::SetAttachedVelbrin(TVLView* View) {
    if (!View) {
        FAttach.DetachView();
        FAttachedBitmap = nullptr;
        SetOwnedWorking(std::make_unique<TVLBitmap>());
        return;
    }
    // A platform bitmap the library cannot wrap raises here, before anything has changed.
    if (!View->GetVLBitmap() && View->GetFBitmap()) TVLBitmap().EncapsulateTBitmap(View->GetFBitmap(), true);
    // The callback leads to OnBitmapChange when the view reports a new bitmap or its own end, so
    // FWorking is taken again instead of pointing at a freed bitmap.
    FAttach.AttachView(*View, [this](plat::TObject* Sender, bool Destroying) { OnBitmapChange(Sender, Destroying); });
    TakeViewBitmap();
}

// Runs from the view's notice. The exception for an unsuitable platform bitmap ends here, so it
// does not travel back into the view's code.
void TVelbrinProc::OnBitmapChange(plat::TObject*, bool Destroying) {
    if (!FAttach.View()) return;
    if (Destroying) {
        // The view is going: forget it and everything of it, touching none of its bitmaps.
        FAttach.ForgetView();
        FAttachedBitmap = nullptr;
        SetOwnedWorking(std::make_unique<TVLBitmap>());
        return;
    }
    try {
        TakeViewBitmap();
    } catch (const EVLBitmapError&) {
        // A platform bitmap the library cannot wrap: work on nothing of it.
        FAttachedBitmap = nullptr;
        SetOwnedWorking(std::make_unique<TVLBitmap>());
    }
}

void TVelbrinProc::Notification(plat::TComponent* AComponent, plat::TOperation Operation) {
    plat::TComponent::Notification(AComponent, Operation);
    // FWorking may point at a bitmap that dies with the component, so both cases put an own empty
    // bitmap in its place without reading the old one.
    if (FAttach.ViewRemoved(AComponent, Operation)) {
        // The view is being freed and may be partly gone: only forget it.
        FAttachedBitmap = nullptr;
        SetOwnedWorking(std::make_unique<TVLBitmap>());
    }
    if (FAttach.ImageRemoved(AComponent, Operation)) {
        // The image control is going (its own parts may be gone already), and its picture's
        // bitmap with it.
        FAttachedBitmap = nullptr;
        SetOwnedWorking(std::make_unique<TVLBitmap>());
    }
}

void TVelbrinProc::SetAttachedVLBitmap(TVLBitmap* Bitmap) {
    if (!Bitmap) {
        // Null clears only a bitmap set directly; with a view or image control attached the call
        // changes nothing, as the working bitmap then comes from that attachment.
        if (FAttach.View() || FAttach.Image()) return;
        FAttachedBitmap = nullptr;
        SetForeignWorking(nullptr);
        return;
    }
    FAttach.Detach();
    FAttachedBitmap = nullptr;
    SetForeignWorking(Bitmap);
}

// Exchanges the working bitmap alone: unlike SetAttachedVLBitmap, it leaves the attachments and
// FAttachedBitmap as they are.
void TVelbrinProc::SetVLBitmap(TVLBitmap* Bitmap) { SetForeignWorking(Bitmap); }

void TVelbrinProc::SetAttachedBitmap(plat::TBitmap* Bitmap) {
    if (!Bitmap) {
        if (FAttach.View() || FAttach.Image()) return;
        FAttachedBitmap = nullptr;
        // Only an image of our own is emptied; a caller's library bitmap is left as it is.
        if (FOwnedWorking && FWorking == FOwnedWorking.get())
            FOwnedWorking->FreeImage(true);
        else
            SetOwnedWorking(std::make_unique<TVLBitmap>());
        return;
    }
    // The new bitmap is wrapped before anything is detached: an own working bitmap does the
    // wrapping itself, otherwise a fresh one does and becomes the working bitmap once the wrap has
    // succeeded. If the wrap raises, the old attachment is still in place.
    std::unique_ptr<TVLBitmap> fresh;
    TVLBitmap* target = FOwnedWorking && FWorking == FOwnedWorking.get() ? FOwnedWorking.get() : nullptr;
    if (!target) {
        fresh = std::make_unique<TVLBitmap>();
        target = fresh.get();
    }
    target->EncapsulateTBitmap(Bitmap, true);  // raises for other formats before changing anything
    FAttach.Detach();
    if (fresh) SetOwnedWorking(std::move(fresh));
    FAttachedBitmap = Bitmap;
}

// ---------------------------------------------------------------- settings

void TVelbrinProc::SetUndoLimit(int32_t Value) { FUndoLimit = std::max(1, Value); }

// An attached view's background wins over FBackground, and setting the colour then changes the
// view while FBackground keeps its earlier value for when the view goes.
plat::TColor TVelbrinProc::GetReBackground() const {
    return FAttach.View() ? FAttach.View()->Background() : FBackground;
}

void TVelbrinProc::SetReBackground(plat::TColor Value) {
    if (FAttach.View())
        FAttach.View()->SetBackGround(Value);
    else
        FBackground = Value;
}

// ---------------------------------------------------------------- format gate

TVLPixelFormat TVelbrinProc::GateTarget(TVLPixelFormatSet Allowed) {
    // An image living in a platform bitmap narrows the choice further to the formats
    // PlatformCanHold names, so such an image asked for vl48RGB alone gets vlnull.
    const bool platform = FWorking->Location() == vlTBitmap;
    auto usable = [&](TVLPixelFormat f) {
        return f != vlnull && Allowed.Contains(f) && (!platform || PlatformCanHold(f));
    };
    const TVLPixelFormat current = FWorking->GetPixelFormat();
    // The row order is the preference: a vl16g image facing vl8g and vl24RGB becomes vl8g, as that
    // stands first in its row.
    if (current < kPixelFormatCount)
        for (TVLPixelFormat f : kAutoConvertFormat[current])
            if (usable(f)) return f;
    // Formats the row leaves out are tried from the highest number down; this is how a vl24RGB
    // image reaches vl1g when nothing else is allowed.
    for (int f = kPixelFormatCount - 1; f > vlnull; --f)
        if (usable(static_cast<TVLPixelFormat>(f))) return static_cast<TVLPixelFormat>(f);
    return vlnull;
}

bool TVelbrinProc::GateWouldPass(TVLPixelFormatSet Allowed) {
    // Answers without converting, so that callers can save an undo entry between the question and
    // the conversion. An empty Allowed set accepts any format, and with FAutoConvertFormat off an
    // unsuitable one is refused.
    if (!FWorking) return false;
    if (Allowed.Empty() || Allowed.Contains(FWorking->GetPixelFormat())) return true;
    return FAutoConvertFormat && GateTarget(Allowed) != vlnull;
}

bool TVelbrinProc::CheckFormat(TVLPixelFormatSet Allowed) {
    if (!GateWouldPass(Allowed)) return false;
    if (Allowed.Empty() || Allowed.Contains(FWorking->GetPixelFormat())) return true;
    FWorking->SetPixelFormat(GateTarget(Allowed));
    return true;
}

bool TVelbrinProc::MakeConsistentBitmap(TVLPixelFormatSet Allowed) {
    if (!FWorking) return false;
    // The platform bitmap may have been changed from outside since the last call, so it is wrapped
    // again before its format is tested; if that fails, the operation is refused.
    if (FAttachedBitmap && !VLRewrapTBitmap(*FWorking, FAttachedBitmap)) return false;
    return CheckFormat(Allowed);
}

bool TVelbrinProc::OpenWholeImage(TVLPixelFormatSet Allowed, const std::string& Caption) {
    // The empty set refreshes the bitmap without converting it. The undo entry therefore holds the
    // image in its old format, and an image the gate would refuse leaves no entry behind. An empty
    // Caption skips the entry.
    if (!MakeConsistentBitmap({}) || !GateWouldPass(Allowed)) return false;
    if (FAutoUndo && !Caption.empty()) SaveUndoCaptioned(Caption, vluImage);
    return CheckFormat(Allowed);
}

// Ends an operation that changed pixels. A wrapped platform bitmap gives up its alpha channel
// here; then the view is told, or without a view the platform bitmap is marked as modified. An own
// or borrowed library bitmap with no view has nobody to tell.
void TVelbrinProc::Update() {
    if (FAttachedBitmap && FWorking) FWorking->RemoveAlphaChannel(false, 0);
    if (FAttach.View()) {
        FAttach.View()->Update();
        FAttach.View()->ImageChange();
    } else if (FAttachedBitmap) {
        FAttachedBitmap->SetModified(true);
    }
}

TProgressRec TVelbrinProc::MakeProgress() {
    TProgressRec rec;
    rec.ProgressEvent = OnProgress;
    rec.Sender = this;
    return rec;
}

// ---------------------------------------------------------------- undo and redo

bool TVelbrinProc::CanSaveImage() {
    // Both sides must exceed 1, so an empty or 1 x 1 image is never saved, and neither is a strip
    // one pixel wide.
    return MakeConsistentBitmap({}) && FWorking->GetWidth() > 1 && FWorking->GetHeight() > 1;
}

TVLLayerHost* TVelbrinProc::ViewLayers() const { return FAttach.View() ? FAttach.View()->LayerHost() : nullptr; }

TVLSelectionHost* TVelbrinProc::ViewSelection() const {
    return FAttach.View() ? FAttach.View()->SelectionHost() : nullptr;
}

// Builds the whole entry before touching the list, so a failed selection save or an image not
// worth saving leaves the older entries as they were. Saving to one list does not clear the other.
void TVelbrinProc::SaveEntry(TUndoList& List, TVLUndoSource Source) {
    auto entry = std::make_unique<TUndoEntry>();
    entry->Source = Source;
    if (Source == vluImage) {
        if (!CanSaveImage()) return;
        entry->Image = std::make_unique<TVLBitmap>();
        entry->Image->MinFileSize = 0;  // never moves to memory, however small
        entry->Image->SetLocation(FUndoLocation);
        entry->Image->Assign(FWorking);
        // The layer the image belongs to: an undo after another layer became current goes back
        // to this one.
        const TVLLayerHost* layers = ViewLayers();
        entry->LayerIndex = layers ? layers->LayersCurrent() : -1;
    } else if (Source == vluSelection) {
        TVLSelectionHost* selection = ViewSelection();
        if (!selection) return;
        entry->Selection = std::make_unique<plat::TMemoryStream>();
        if (!selection->SaveSelectionRecord(*entry->Selection)) return;  // a view that keeps none
    } else {
        return;
    }
    entry->Serial = ++FEntrySerial;
    while (!List.empty() && static_cast<int32_t>(List.size()) >= FUndoLimit) List.erase(List.begin());
    List.push_back(std::move(entry));
}

void TVelbrinProc::SaveUndo(TVLUndoSource Source) { SaveEntry(FUndo, Source); }

void TVelbrinProc::SaveRedo(TVLUndoSource Source) { SaveEntry(FRedo, Source); }

void TVelbrinProc::SaveCaptioned(TUndoList& List, bool Redo, const std::string& Caption, TVLUndoSource Source) {
    if (!CanSaveImage()) return;
    // A full list has the same size before and after a save, so the serial of its last entry tells
    // whether one was added; 0 stands for an empty list. Without the test a refused save would
    // rename the previous entry.
    const uint64_t before = List.empty() ? 0 : List.back()->Serial;
    if (Redo)
        SaveRedo(Source);
    else
        SaveUndo(Source);
    if (!List.empty() && List.back()->Serial != before) List.back()->Caption = Caption;
}

void TVelbrinProc::SaveUndoCaptioned(const std::string& Caption, TVLUndoSource Source) {
    SaveCaptioned(FUndo, false, Caption, Source);
}

void TVelbrinProc::SaveRedoCaptioned(const std::string& Caption, TVLUndoSource Source) {
    SaveCaptioned(FRedo, true, Caption, Source);
}

// Index counts from the newest entry while the list is stored oldest first. The entry stays in its
// list after being restored, so going a step further back takes ClearUndo or a higher index, and
// nothing is pushed to the other list.
void TVelbrinProc::RestoreEntry(TUndoList& List, int32_t Index) {
    if (!MakeConsistentBitmap({})) return;
    const int32_t n = static_cast<int32_t>(List.size());
    if (Index < 0 || Index >= n) return;
    // With 5 entries, index 0 is slot 4 and index 1 is slot 3.
    TUndoEntry& entry = *List[size_t(n - 1 - Index)];
    if (entry.Source == vluSelection) {
        TVLSelectionHost* selection = ViewSelection();
        if (!selection || !entry.Selection) return;
        // Rewound because writing left the position at the end, and an earlier restore may have
        // moved it too.
        entry.Selection->SetPosition(0);
        selection->LoadSelectionRecord(*entry.Selection, vlrsMoveToAdapt);
        return;
    }
    if (entry.Source != vluImage || !entry.Image) return;
    TVLBitmap* target = FWorking;
    TVLLayerHost* layers = ViewLayers();
    if (layers && entry.LayerIndex >= 0 && layers->LayersCount() > 0) {
        // The layer the entry came from (the last one when layers went since); the current
        // layer's bitmap is the working bitmap.
        const int32_t layer = std::min(entry.LayerIndex, layers->LayersCount() - 1);
        // Only an entry from another layer is written into that layer's bitmap; the current layer
        // does not change.
        if (layer != layers->LayersCurrent()) target = layers->GetLayer(layer)->Bitmap;
    }
    target->Assign(entry.Image.get());
    Update();
}

void TVelbrinProc::Undo() { UndoAt(0); }

void TVelbrinProc::UndoAt(int32_t Index) { RestoreEntry(FUndo, Index); }

void TVelbrinProc::Redo() { RedoAt(0); }

void TVelbrinProc::RedoAt(int32_t Index) { RestoreEntry(FRedo, Index); }

void TVelbrinProc::UndoRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!MakeConsistentBitmap({}) || FUndo.empty()) return;
    // Only the newest entry is used, and only when it holds an image. The corners are inclusive
    // and may come in any order: 10 and 19 cover 10 pixels.
    TUndoEntry& entry = *FUndo.back();
    if (entry.Source != vluImage || !entry.Image) return;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // Cut to the image first, so that the width and height cannot overflow.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, FWorking->GetWidth() - 1);
    y2 = std::min(y2, FWorking->GetHeight() - 1);
    if (x1 > x2 || y1 > y2) {
        // A rectangle wholly outside the image copies nothing but still refreshes the view.
        Update();
        return;
    }
    const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
    TVLBitmap& saved = *entry.Image;
    // The rectangle has the same place in the saved image and the working one; its alpha part is
    // copied only when the saved image has a channel.
    saved.CopyRectTo(*FWorking, x1, y1, x1, y1, w, h);
    if (saved.GetHasAlphaChannel())
        saved.GetAlphaChannel()->CopyRectTo(*FWorking->GetAlphaChannel(), x1, y1, x1, y1, w, h);
    Update();
}

void TVelbrinProc::ClearUndo() {
    // Drops the newest entry, the one Undo would restore.
    if (!FUndo.empty()) FUndo.pop_back();
}

void TVelbrinProc::ClearRedo() {
    if (!FRedo.empty()) FRedo.pop_back();
}

void TVelbrinProc::ClearAllUndo() { FUndo.clear(); }

void TVelbrinProc::ClearAllRedo() { FRedo.clear(); }

void TVelbrinProc::ClearUndoAt(int32_t Index) {
    const int32_t n = GetUndoCount();
    if (Index < 0 || Index >= n) return;
    // Counted from the newest like UndoAt: of 4 entries, index 0 erases slot 3.
    FUndo.erase(FUndo.begin() + (n - 1 - Index));
}

TVLUndoSource TVelbrinProc::UndoPeekAt(int32_t Index) const {
    if (Index < 0 || Index >= GetUndoCount()) return vluUnknown;
    return FUndo[size_t(Index)]->Source;
}

TVLUndoSource TVelbrinProc::RedoPeekAt(int32_t Index) const {
    if (Index < 0 || Index >= GetRedoCount()) return vluUnknown;
    return FRedo[size_t(Index)]->Source;
}

std::string TVelbrinProc::GetUndoCaptions(int32_t Index) const {
    const int32_t n = GetUndoCount();
    if (Index < 0 || Index >= n) return {};
    return FUndo[size_t(n - 1 - Index)]->Caption;
}

void TVelbrinProc::SetUndoCaptions(int32_t Index, const std::string& Caption) {
    const int32_t n = GetUndoCount();
    if (Index < 0 || Index >= n) return;
    FUndo[size_t(n - 1 - Index)]->Caption = Caption;
}

std::string TVelbrinProc::GetRedoCaptions(int32_t Index) const {
    const int32_t n = GetRedoCount();
    if (Index < 0 || Index >= n) return {};
    return FRedo[size_t(n - 1 - Index)]->Caption;
}

// ---------------------------------------------------------------- end of work and clearing

void TVelbrinProc::DoFinishWork() {
    // The progress handler gets its 100 before the finish handler runs, and it gets it whether or
    // not the worker reported any steps.
    if (OnProgress) OnProgress(this, 100);
    if (OnFinishWork) OnFinishWork(this);
}

void TVelbrinProc::Clear() {
    if (!MakeConsistentBitmap({})) return;
    if (FAutoUndo) SaveUndoCaptioned("Clear", vluImage);
    // Fills the entire image and ignores any selection. The colour is worked out for the current
    // format, since no conversion took place.
    FWorking->Fill(FillValue(*FWorking, GetReBackground()));
    Update();
    DoFinishWork();
}

// ---------------------------------------------------------------- processing frame

bool TVelbrinProc::GetReSel(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, const plat::TPoint*& PolySel,
                            int32_t& PolySelCount, TVLMask*& Mask) {
    // The platform bitmap is wrapped again so that the sizes below are current; one that cannot be
    // wrapped empties the working bitmap.
    if (FAttachedBitmap && FWorking) {
        try {
            FWorking->EncapsulateTBitmap(FAttachedBitmap, false);
        } catch (const EVLBitmapError&) {
            FWorking->FreeImage(true);
        }
    }
    x1 = 0;
    y1 = 0;
    x2 = FWorking ? FWorking->GetWidth() : 0;
    y2 = FWorking ? FWorking->GetHeight() : 0;
    PolySel = nullptr;
    PolySelCount = 0;
    Mask = nullptr;
    TVLSelectionHost* host = FAttach.View() ? FAttach.View()->SelectionHost() : nullptr;
    if (!host) return false;
    // Mask is handed out even when the answer is false, so callers have to test it with IsEmpty as
    // OpenFrame does.
    Mask = host->SelectionMask();
    if (!host->SelectionExists()) return false;
    if (!Mask->IsEmpty()) {
        x1 = Mask->X1;
        y1 = Mask->Y1;
        // The mask's box is inclusive and the rectangle's far side is not: a box from 10 to 19
        // gives 10 and 20.
        x2 = Mask->X2 + 1;
        y2 = Mask->Y2 + 1;
    }
    PolySel = host->GetPolySelArray();
    PolySelCount = host->GetPolySelCount();
    return true;
}

// Gives the worker either the working bitmap with the whole-image rectangle, or a copy of the
// mask's box with a rectangle starting at 0, 0. In both cases the rectangle covers the full
// ProcBitmap, so workers that take no rectangle cover the same area. After a true answer the frame
// must be closed with one of the two End methods, which remove the copy from FFrameBitmaps.
bool TVelbrinProc::OpenFrame(TVLPixelFormatSet Allowed, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                             TVLBitmap*& ProcBitmap, TVLMask*& Mask) {
    ProcBitmap = nullptr;
    Mask = nullptr;
    x1 = y1 = x2 = y2 = 0;
    if (!MakeConsistentBitmap(Allowed)) return false;
    const plat::TPoint* polygon = nullptr;
    int32_t count = 0;
    GetReSel(x1, y1, x2, y2, polygon, count, Mask);
    if (!Mask || Mask->IsEmpty()) {
        ProcBitmap = FWorking;
        return true;
    }
    // A separate bitmap of the mask's bounding box (the part of it inside the image).
    const int32_t left = Mask->X1, top = Mask->Y1;
    // X2 and Y2 are inclusive: a box from 10 to 29 in an image 25 wide ends at 24 and is 15 wide.
    // A box with no part inside the image yields an empty bitmap and a side of 0, not a failure.
    const int32_t right = std::min(Mask->X2, FWorking->GetWidth() - 1);
    const int32_t bottom = std::min(Mask->Y2, FWorking->GetHeight() - 1);
    const int32_t w = std::max(0, right - left + 1), h = std::max(0, bottom - top + 1);
    auto box = std::make_unique<TVLBitmap>();
    if (w > 0 && h > 0) {
        box->Allocate(w, h, FWorking->GetPixelFormat());
        // Palette indexes are copied as they are, so the box needs the same palette for them to
        // mean the same colours.
        for (int32_t i = 0; i < std::min(box->GetPaletteLen(), FWorking->GetPaletteLen()); ++i)
            box->SetPalette(i, FWorking->GetPalette(i));
        FWorking->CopyRectTo(*box, left, top, 0, 0, w, h);
    }
    x1 = 0;
    y1 = 0;
    x2 = w;
    y2 = h;
    ProcBitmap = box.get();
    // The list owns the copy until TakeFrameBitmap hands it over; ProcBitmap is only a plain
    // pointer to it.
    FFrameBitmaps.push_back(std::move(box));
    return true;
}

// Moves ownership of a frame copy to the caller. A pointer that is not in the list, such as the
// working bitmap or one already taken, gives nullptr.
std::unique_ptr<TVLBitmap> TVelbrinProc::TakeFrameBitmap(TVLBitmap* Bitmap) {
    auto it = std::find_if(FFrameBitmaps.begin(), FFrameBitmaps.end(),
                           [Bitmap](const std::unique_ptr<TVLBitmap>& b) { return b.get() == Bitmap; });
    if (it == FFrameBitmaps.end()) return nullptr;
    std::unique_ptr<TVLBitmap> taken = std::move(*it);
    FFrameBitmaps.erase(it);
    return taken;
}

bool TVelbrinProc::BeginImageProcessing(TVLPixelFormatSet Allowed, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                                        const std::string& OpName, TVLBitmap*& ProcBitmap, TVLMask*& Mask) {
    // Taken before the gate: the entry holds the image in its format before any conversion.
    if (FAutoUndo) SaveUndoCaptioned(OpName, vluImage);
    // The rectangle, bitmap and mask are only of use when this answers true; after false there is
    // no frame to close.
    return OpenFrame(Allowed, x1, y1, x2, y2, ProcBitmap, Mask);
}

void TVelbrinProc::EndImageProcessing(TVLBitmap* ProcBitmap, TVLMask* Mask) {
    // A worker that ran on the working bitmap has already changed it, so only a box copy needs to
    // be written back.
    if (ProcBitmap && ProcBitmap != FWorking) {
        std::unique_ptr<TVLBitmap> box = TakeFrameBitmap(ProcBitmap);
        if (box && Mask && FWorking) {
            // Only the selected pixels change; the box's origin stands at the mask's box.
            Mask->CopyVLBitmap(FWorking, box.get(), /*CopyAlpha=*/false, /*SourceInBox=*/true, /*DestInBox=*/false);
            // A box with an alpha channel not marked Full passes its alpha on through the mask
            // too, and the working channel loses its own Full mark because it now holds those
            // values.
            if (box->GetHasAlphaChannel() && !box->GetAlphaChannel()->Full) {
                TVLBitmap* alpha = FWorking->GetAlphaChannel();
                if (alpha) {
                    Mask->CopyVLBitmap(alpha, box->GetAlphaChannel(), /*CopyAlpha=*/false, /*SourceInBox=*/true,
                                       /*DestInBox=*/false);
                    alpha->Full = false;
                }
            }
        }
    }
    Update();
}

bool TVelbrinProc::BeginImageAnalysis(TVLPixelFormatSet Allowed, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                                      TVLBitmap*& AnaBitmap, TVLMask*& Mask) {
    return OpenFrame(Allowed, x1, y1, x2, y2, AnaBitmap, Mask);
}

void TVelbrinProc::EndImageAnalysis(TVLBitmap* AnaBitmap) {
    // The copy dies with the discarded return value. Analysis writes nothing back, so no Update
    // follows.
    if (AnaBitmap && AnaBitmap != FWorking) TakeFrameBitmap(AnaBitmap);
}

// ---------------------------------------------------------------- conversion and resampling

void TVelbrinProc::ResampleTo(TVLBitmap& Dest, int32_t NewWidth, int32_t NewHeight, TResampleFilter Filter) {
    if (!MakeConsistentBitmap({})) return;
    const int64_t W = FWorking->GetWidth(), H = FWorking->GetHeight();
    // Two negative sides leave nothing to derive the size from and are refused, while a single
    // negative value other than -1 counts as its magnitude.
    if (W <= 0 || H <= 0 || FWorking->IsEmpty() || (NewWidth < 0 && NewHeight < 0)) return;
    // 0 keeps the source's side, other values count by their magnitude.
    auto given = [](int32_t Value, int64_t Own) { return Value == 0 ? Own : std::abs(int64_t(Value)); };
    int64_t w, h;
    // From 800 x 600, -1 x 300 gives 800 * 300 / 600 = 400 by 300, and 400 x -1 gives a height of
    // 600 * 400 / 800 = 300. The 64-bit products keep large sides from overflowing.
    if (NewWidth == -1)  // follows the height, as the height will come out
        w = W * given(NewHeight, H) / H;
    else
        w = given(NewWidth, W);
    w = std::max<int64_t>(w, 1);
    h = NewHeight == -1 ? H * w / W : given(NewHeight, H);
    h = std::max<int64_t>(h, 1);
    // A side that grew past 32 bits through the proportion is refused before the narrowing casts
    // below.
    if (w > INT32_MAX || h > INT32_MAX) return;

    std::unique_ptr<TVLBitmap> temp;  // when Dest is the working bitmap itself
    TVLBitmap* target = &Dest;
    // Allocating the working bitmap as the target would destroy the source, so the result goes to
    // a temporary and is assigned afterwards.
    if (&Dest == FWorking) {
        temp = std::make_unique<TVLBitmap>();
        target = temp.get();
    }
    target->Allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), FWorking->GetPixelFormat());
    _VLResampleVLBitmap(*FWorking, *target, Filter, OnProgress, this);
    if (temp) FWorking->Assign(temp.get());
    DoFinishWork();
}

void TVelbrinProc::Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter Filter) {
    if (!OpenWholeImage({}, "Resample " + std::to_string(NewWidth) + "," + std::to_string(NewHeight))) return;
    TVLBitmap result;
    ResampleTo(result, NewWidth, NewHeight, Filter);
    if (!result.IsEmpty()) FWorking->Assign(&result);  // nothing resampled: the image stays
    Update();
    DoFinishWork();
}

// Expects the working bitmap already opened in vl24RGB by its caller, which also does the Update.
// Methods other than vlOrdered all end up in the threshold conversion.
void TVelbrinProc::BlackAndWhite(TVLDitherMethod DitherMethod) {
    TProgressRec progress = MakeProgress();
    if (DitherMethod == vlOrdered)
        _ConvertToBWOrdered(*FWorking, progress);
    else
        _ConvertToBWThreshold(*FWorking, -1, progress);
}

void TVelbrinProc::ConvertTo(int32_t NColors, TVLDitherMethod DitherMethod) {
    if (!OpenWholeImage({vl24RGB}, "ConvertTo " + std::to_string(NColors))) return;
    // Fewer than 3 colours means a black and white image and 3 to 1024 a reduction to that many.
    // Above 1024 no reduction is made, though the format gate may already have turned the image
    // into vl24RGB.
    if (NColors < 3)
        BlackAndWhite(DitherMethod);
    else if (NColors <= 1024)
        _ConvertToEx(*FWorking, NColors, {}, OnProgress, this);
    Update();
    DoFinishWork();
}

void TVelbrinProc::ConvertToPalette(int32_t NColors, std::span<TRGB> Palette, TVLDitherMethod DitherMethod) {
    // Asking for no colours stops before the gate, so neither the format nor the undo list
    // changes.
    if (NColors == 0) return;
    if (!OpenWholeImage({vl24RGB}, "ConvertToPalette")) return;
    if (NColors < 3) {
        BlackAndWhite(DitherMethod);
        // The caller's palette receives the two colours of a 1-bit image as far as it has room.
        if (Palette.size() > 0) Palette[0] = TRGB{0, 0, 0};
        if (Palette.size() > 1) Palette[1] = TRGB{255, 255, 255};
    } else if (NColors <= 1024) {
        _ConvertToEx(*FWorking, NColors, Palette, OnProgress, this);
    }
    Update();
    DoFinishWork();
}

void TVelbrinProc::ConvertToBWOrdered() {
    if (!OpenWholeImage({vl24RGB}, "ConvertToBWOrdered")) return;
    TProgressRec progress = MakeProgress();
    _ConvertToBWOrdered(*FWorking, progress);
    Update();
    DoFinishWork();
}

void TVelbrinProc::ConvertToBWThreshold(int32_t Threshold) {
    if (!OpenWholeImage({vl24RGB}, "ConvertToBWThreshold " + std::to_string(Threshold))) return;
    TProgressRec progress = MakeProgress();
    _ConvertToBWThreshold(*FWorking, Threshold, progress);
    Update();
    DoFinishWork();
}

void TVelbrinProc::ConvertToBW_FloydSteinberg() {
    // The caption keeps the spelling users of the undo captions know.
    if (!OpenWholeImage({vl24RGB}, "ConvertToBW_FloyedSteinberg")) return;
    _VLfsdither(*FWorking, OnProgress, this);
    Update();
    DoFinishWork();
}

void TVelbrinProc::ConvertTo24Bit() {
    // No gate: it would turn any other image into a 1-bit one.
    if (!MakeConsistentBitmap({}) || FWorking->GetPixelFormat() != vl1g) return;
    // The attached platform bitmap has to be 1-bit itself, as the working bitmap is only a
    // wrapping of it.
    if (FAttachedBitmap && FAttachedBitmap->BitsPerPixel() != 1) return;
    if (FAutoUndo) SaveUndoCaptioned("ConvertTo24Bit", vluImage);
    // Source and destination of the expansion must be two bitmaps, because the destination is
    // allocated anew while the source is still needed.
    TVLBitmap copy;
    copy.Assign(FWorking);
    TProgressRec progress = MakeProgress();
    _Conv1to24Ex(copy, *FWorking, progress);
    // Expanding re-allocates the image; the alpha channel comes back from the copy.
    if (copy.GetHasAlphaChannel() && !FWorking->GetHasAlphaChannel() && FWorking->Location() != vlTBitmap)
        FWorking->GetAlphaChannel()->Assign(copy.GetAlphaChannel());
    Update();
    DoFinishWork();
}

void TVelbrinProc::CalcImagePalette(std::span<TRGB> Palette, int32_t NColors) {
    // The image itself may be brought to vl24RGB for this, although only the palette is wanted.
    if (!OpenWholeImage({vl24RGB}, "")) return;
    _CalcImagePalette(*FWorking, Palette, NColors);
}

// ---------------------------------------------------------------- geometry of the whole image

void TVelbrinProc::Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!MakeConsistentBitmap({})) return;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, FWorking->GetWidth() - 1);
    y2 = std::min(y2, FWorking->GetHeight() - 1);
    // Nothing of the rectangle lies in the image: the call ends before an undo entry is saved.
    if (x1 > x2 || y1 > y2) return;
    if (FAutoUndo) SaveUndoCaptioned("Crop", vluImage);
    // Corners are inclusive: 10, 20 to 109, 69 leaves 100 x 50 pixels.
    const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
    TVLBitmap cut;
    cut.Allocate(w, h, FWorking->GetPixelFormat());
    for (int32_t i = 0; i < std::min(cut.GetPaletteLen(), FWorking->GetPaletteLen()); ++i)
        cut.SetPalette(i, FWorking->GetPalette(i));
    FWorking->CopyRectTo(cut, x1, y1, 0, 0, w, h);
    std::unique_ptr<TVLBitmap> alpha;
    // The alpha channel is cut while it still has the old size, since the coordinates are those of
    // the uncropped image; it is put back after the picture has been replaced.
    if (FWorking->GetHasAlphaChannel()) {
        alpha = std::make_unique<TVLBitmap>();
        alpha->Allocate(w, h, vl8g);
        FWorking->GetAlphaChannel()->CopyRectTo(*alpha, x1, y1, 0, 0, w, h);
    }
    FWorking->AssignImage(cut);
    if (alpha) {
        TVLBitmap* own = FWorking->GetAlphaChannel();
        own->Assign(alpha.get());
        own->SyncFull();
    }
    Update();
    DoFinishWork();
}

void TVelbrinProc::Flip(TFlipDir Dir) {
    if (!MakeConsistentBitmap({})) return;
    if (FAutoUndo) SaveUndoCaptioned("Flip", vluImage);
    _FlipEx(*FWorking, Dir);
    Update();
    DoFinishWork();
}

void TVelbrinProc::ImageResize(int32_t NewWidth, int32_t NewHeight, TVLHAlign HAlign, TVLVAlign VAlign) {
    if (NewWidth <= 0 || NewHeight <= 0 || !MakeConsistentBitmap({})) return;
    if (FWorking->GetPixelFormat() == vlnull) return;  // no format to make the canvas in
    // All refusals come first, so a call that changes nothing leaves no undo entry.
    if (FAutoUndo)
        SaveUndoCaptioned("ImageResize " + std::to_string(NewWidth) + "," + std::to_string(NewHeight), vluImage);
    const plat::TColor background = GetReBackground();
    // A 1 x 1 (or empty) image has no picture worth placing: it starts as background.
    if (FWorking->GetWidth() < 2 && FWorking->GetHeight() < 2) FWorking->Fill(FillValue(*FWorking, background));
    FWorking->Resize(NewWidth, NewHeight, static_cast<int32_t>(FillValue(*FWorking, background)), 255, HAlign, VAlign);
    Update();
    DoFinishWork();
}

// ======================== measurements, point operations, channels, painting, hidden data

bool TVelbrinProc::RunFramed(TVLPixelFormatSet Allowed, const std::string& Caption,
                             const std::function<void(TVLBitmap&, int32_t, int32_t, int32_t, int32_t)>& Worker) {
    int32_t x1, y1, x2, y2;
    TVLBitmap* work = nullptr;
    TVLMask* mask = nullptr;
    // Worker runs at most once, with a bitmap and a rectangle in that bitmap's own coordinates; a
    // false answer means it never ran and no finish event was sent.
    if (!BeginImageProcessing(Allowed, x1, y1, x2, y2, Caption, work, mask)) return false;
    Worker(*work, x1, y1, x2, y2);
    EndImageProcessing(work, mask);
    DoFinishWork();
    return true;
}

namespace {

std::string Numbers(std::initializer_list<int32_t> Values) {
    std::string text;
    // Joins numbers for undo captions: 10, -5 and 0 become "10,-5,0".
    for (int32_t v : Values) text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
}

}  // namespace

// ---------------------------------------------------------------- measurements

void TVelbrinProc::GetHistogram(PHistogram Histogram) {
    if (!Histogram || !MakeConsistentBitmap({vl24RGB})) return;
    int32_t x1, y1, x2, y2, count;
    const plat::TPoint* polygon;
    TVLMask* mask;
    GetReSel(x1, y1, x2, y2, polygon, count, mask);
    // No frame is opened here: the worker gets the whole image, the rectangle in image coordinates
    // and the mask to pick pixels by.
    _GetHistogram(*FWorking, Histogram, x1, y1, x2, y2, mask);
}

int32_t TVelbrinProc::CalcImageNumColors() {
    if (!MakeConsistentBitmap({})) return 0;
    // Nothing is converted, since that could change the number of colours. A 1-bit image answers 2
    // without counting, formats other than vl24RGB answer 0, and a selection narrows the count to
    // its bounding box.
    if (FWorking->GetPixelFormat() == vl1g) return 2;
    if (FWorking->GetPixelFormat() != vl24RGB) return 0;
    int32_t x1, y1, x2, y2, count;
    const plat::TPoint* polygon;
    TVLMask* mask;
    GetReSel(x1, y1, x2, y2, polygon, count, mask);
    return _GetImageNumColors(*FWorking, x1, y1, x2, y2);
}

// The answer is the colour's share of the whole image in percent, or -1 when there is none to
// name.
double TVelbrinProc::GetDominantColor(TRGB& Color) {
    if (!MakeConsistentBitmap({})) return -1;
    const int64_t pixels = int64_t(FWorking->GetWidth()) * FWorking->GetHeight();
    if (pixels == 0 || FWorking->IsEmpty()) return -1;
    double share = -1;
    if (FWorking->GetPixelFormat() == vl1g) {
        std::array<uint32_t, 256> bins;
        CalcGrayHistogram(*FWorking, bins);
        // bins[0] counts black and bins[1] white pixels: 70 black of 100 answer black with 70.
        // Equal counts answer white.
        const bool black = bins[1] < bins[0];
        Color = black ? TRGB{0, 0, 0} : TRGB{255, 255, 255};
        share = double(black ? bins[0] : bins[1]) / double(pixels) * 100;
    } else {
        int64_t count = 0;
        if (_GetDominantColor24(*FWorking, Color, count)) share = double(count) / double(pixels) * 100;
    }
    DoFinishWork();
    return share;
}

// ---------------------------------------------------------------- point operations

void TVelbrinProc::Contrast(int32_t Amount) {
    RunFramed({vl24RGB}, "Contrast " + std::to_string(Amount),
              [&](TVLBitmap& B, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
                  int32_t r, g, b;
                  _GetMediaContrastRGB(*FWorking, r, g, b);  // the whole image, also under a selection
                  _ContrastRGB(B, Amount, r, g, b, x1, y1, x2, y2, OnProgress, this);
              });
}

void TVelbrinProc::IntensityRGBall(int32_t Red, int32_t Green, int32_t Blue) {
    RunFramed({vl24RGB}, "IntensityRGBall " + Numbers({Red, Green, Blue}),
              [&](TVLBitmap& B, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
                  _IntensityRGBall(B, Red, Green, Blue, x1, y1, x2, y2, OnProgress, this);
              });
}

void TVelbrinProc::Threshold(TRGB DownLevel, TRGB UpLevel, TRGB DownColor, TRGB UpColor) {
    RunFramed({vl24RGB}, "Threshold", [&](TVLBitmap& B, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        _Threshold(B, DownLevel, UpLevel, DownColor, UpColor, x1, y1, x2, y2, OnProgress, this);
    });
}

void TVelbrinProc::Threshold2(int32_t Level1, int32_t Level2, bool Red, bool Green, bool Blue) {
    RunFramed({vl24RGB}, "Threshold2", [&](TVLBitmap& B, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        _Threshold2(B, Level1, Level2, Red, Green, Blue, x1, y1, x2, y2, OnProgress, this);
    });
}

void TVelbrinProc::CastColorRange(TRGB Begin, TRGB End, TRGB Cast) {
    RunFramed({vl24RGB}, "CastColorRange", [&](TVLBitmap& B, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        _CastColorRange(B, Begin, End, Cast, x1, y1, x2, y2, OnProgress, this);
    });
}

void TVelbrinProc::HistEqualize(TRGB Dark, TRGB Light) {
    RunFramed({vl24RGB}, "HistEqualize", [&](TVLBitmap& B, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        _HistEqualize(B, Dark, Light, x1, y1, x2, y2, OnProgress, this);
    });
}

void TVelbrinProc::GammaCorrect(double Gamma, TVLChannels Channels) {
    // The rectangle is not needed, as the bitmap handed over is already the area to change.
    RunFramed({}, "GammaCorrect", [&](TVLBitmap& B, int32_t, int32_t, int32_t, int32_t) {
        _VLGammaCorrect(B, Gamma, Channels, OnProgress, this);
    });
}

void TVelbrinProc::Negative() {
    RunFramed({}, "Negative", [&](TVLBitmap& B, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        _Negative(B, x1, y1, x2, y2, OnProgress, this);
    });
}

void TVelbrinProc::ConvertToGray() {
    RunFramed({}, "ConvertToGray", [&](TVLBitmap& B, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        _ConvertToGray(B, x1, y1, x2, y2, OnProgress, this);
    });
}

void TVelbrinProc::MergeVLBitmap(TVLBitmap* Bitmap, int32_t Percent) {
    if (!Bitmap) return;
    // Bitmap may be the working bitmap itself: the worker blends a copy.
    TVLBitmap other;
    other.AssignImage(*Bitmap);
    RunFramed({vl24RGB}, "Merge " + std::to_string(Percent),
              [&](TVLBitmap& B, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
                  _Merge(B, other, Percent, x1, y1, x2, y2, OnProgress, this);
              });
}

void TVelbrinProc::Merge(plat::TBitmap* Bitmap, int32_t Percent) {
    if (!Bitmap) return;
    TVLBitmap wrapper;
    try {
        // Wrapping avoids a copy of the pixels; MergeVLBitmap makes its own copy before it changes
        // anything, so the caller's bitmap is only read.
        wrapper.EncapsulateTBitmap(Bitmap, true);
    } catch (const EVLBitmapError&) {
        wrapper.CopyFromTBitmap(Bitmap);  // a format the library cannot wrap: a copy does as well
    }
    MergeVLBitmap(&wrapper, Percent);
    // The platform bitmap belongs to the caller, so the wrapper is made to let go of it before
    // being destroyed.
    wrapper.EncapsulateTBitmap(nullptr, true);
    DoFinishWork();
}

void TVelbrinProc::SetTransparentColors(TRGB MinColor, TRGB MaxColor, int32_t Alpha) {
    RunFramed({}, "SetTransparentColors", [&](TVLBitmap& B, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        _SetTransparentColors(B, MinColor, MaxColor, Alpha, x1, y1, x2, y2, OnProgress, this);
    });
}

void TVelbrinProc::HSLvar(int32_t Hue, int32_t Saturation, int32_t Luminosity) {
    RunFramed({vl24RGB}, "HSLvar " + Numbers({Hue, Saturation, Luminosity}),
              [&](TVLBitmap& B, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
                  _HSLvar(B, Hue, Saturation, Luminosity, x1, y1, x2, y2, OnProgress, this);
              });
}

void TVelbrinProc::HSVvar(int32_t Hue, int32_t Saturation, int32_t Value) {
    RunFramed({vl24RGB}, "HSVvar " + Numbers({Hue, Saturation, Value}),
              [&](TVLBitmap& B, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
                  _HSVvar(B, Hue, Saturation, Value, x1, y1, x2, y2, OnProgress, this);
              });
}

void TVelbrinProc::AdjustBrightnessContrastSaturation(int32_t Brightness, int32_t Contrast, int32_t Saturation) {
    // 8.8 factors; beyond the 32-bit range they stop growing.
    auto factor = [](int32_t PerCent) {
        // 256 stands for 1.0: 0 per cent gives 256, 50 gives 384 and -100 gives 0. The clamp comes
        // before the cast because converting an out-of-range double to an integer is undefined.
        return static_cast<int32_t>(std::clamp((PerCent / 100.0 + 1) * 256, double(INT32_MIN), double(INT32_MAX)));
    };
    RunFramed({vl24RGB}, "AdjustBrightnessContrastSaturation", [&](TVLBitmap& B, int32_t, int32_t, int32_t, int32_t) {
        VLAdjustBrightnessContrastSaturation(B, factor(Brightness), Contrast, factor(Saturation), OnProgress, this);
    });
}

void TVelbrinProc::Contrast3(int32_t Contrast, int32_t Pivot, bool Red, bool Green, bool Blue) {
    RunFramed({vl24RGB}, "Contrast3", [&](TVLBitmap& B, int32_t, int32_t, int32_t, int32_t) {
        _Contrast3(B, Contrast, Pivot, Red, Green, Blue, OnProgress, this);
    });
}

void TVelbrinProc::Intensity(int32_t Low, int32_t High, int32_t Amount, bool ByMean, bool Red, bool Green, bool Blue) {
    RunFramed({vl24RGB}, "Intensity", [&](TVLBitmap& B, int32_t, int32_t, int32_t, int32_t) {
        _Intensity(B, Low, High, Amount, ByMean, Red, Green, Blue, OnProgress, this);
    });
}

// ---------------------------------------------------------------- channels

std::unique_ptr<TVLBitmap> TVelbrinProc::GetRGBChannel(int32_t Channel) {
    // The caller owns the returned bitmap; nullptr comes back for a negative channel or an image
    // the gate refused. The working image itself may be converted to vl24RGB on the way.
    if (Channel < 0 || !MakeConsistentBitmap({vl24RGB})) return nullptr;
    std::unique_ptr<TVLBitmap> result = _GetRGBChannel(*FWorking, Channel, OnProgress, this);
    DoFinishWork();
    return result;
}

std::unique_ptr<TVLBitmap> TVelbrinProc::GetHSVChannel(int32_t Component) {
    if (!MakeConsistentBitmap({vl24RGB})) return nullptr;
    std::unique_ptr<TVLBitmap> result = _GetHSVChannel(*FWorking, Component, OnProgress, this);
    DoFinishWork();
    return result;
}

void TVelbrinProc::GetRGBChannelAll(TVLBitmap* Red, TVLBitmap* Green, TVLBitmap* Blue) {
    // Each output must be a bitmap other than the working one, which is still being read while the
    // channels are written.
    if (!Red || !Green || !Blue || !FWorking || Red == FWorking || Green == FWorking || Blue == FWorking) return;
    if (!MakeConsistentBitmap({vl24RGB})) return;
    _GetRGBChannelAll(*FWorking, *Red, *Green, *Blue, OnProgress, this);
    DoFinishWork();
}

void TVelbrinProc::GetHSVChannelAll(TVLBitmap* Hue, TVLBitmap* Saturation, TVLBitmap* Value) {
    if (!Hue || !Saturation || !Value || !FWorking || Hue == FWorking || Saturation == FWorking || Value == FWorking)
        return;
    if (!MakeConsistentBitmap({vl24RGB})) return;
    _GetHSVChannelAll(*FWorking, *Hue, *Saturation, *Value, OnProgress, this);
    DoFinishWork();
}

void TVelbrinProc::ShiftChannel(int32_t dx, int32_t dy, int32_t Channel, int32_t Fill) {
    if (Channel < 0 || Channel > 2) return;
    RunFramed({vl24RGB}, "ShiftChannel", [&](TVLBitmap& B, int32_t, int32_t, int32_t, int32_t) {
        VLShift(B, dx, dy, Channel, Fill, OnProgress, this);
    });
}

void TVelbrinProc::DisposeChannels(const std::string& Order) {
    // strchr also finds the terminating zero of its string, so a zero character needs its own
    // test.
    auto letter = [](char c) { return std::strchr("BGRbgr", c) != nullptr && c != '\0'; };
    // Only the first three letters are checked, and repeats pass, so "RRR" is accepted.
    if (Order.size() < 3 || !letter(Order[0]) || !letter(Order[1]) || !letter(Order[2])) return;
    RunFramed({vl24RGB}, "DisposeChannels",
              [&](TVLBitmap& B, int32_t, int32_t, int32_t, int32_t) { _DisposeChannels(B, Order, OnProgress, this); });
}

// ---------------------------------------------------------------- painting

void TVelbrinProc::Fill(TRGB Color) {
    RunFramed({}, "Fill", [&](TVLBitmap& B, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        _Fill(B, x1, y1, x2, y2, Color, OnProgress, this);
    });
}

void TVelbrinProc::PaintMark(int32_t Distance, TRGB Color) {
    RunFramed({}, "PaintMark", [&](TVLBitmap& B, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        PaintMarkGrid(B, x1, y1, x2, y2, Color, Distance, OnProgress, this);
    });
}

void TVelbrinProc::PaintPenMarker(int32_t x, int32_t y, int32_t Width, plat::TColor Color, plat::TColor ReplaceColor,
                                  int32_t Tolerance) {
    if (!MakeConsistentBitmap({vl24RGB})) return;
    VLPaintPenMarker(*FWorking, x, y, Width, TColor2TRGB(Color), TColor2TRGB(ReplaceColor), Tolerance);
}

// ---------------------------------------------------------------- hidden data

int32_t TVelbrinProc::GetHiddenDataSpace() {
    if (!MakeConsistentBitmap({vl24RGB})) return 0;
    return VLHiddenDataSpace(*FWorking);
}

int32_t TVelbrinProc::WriteHiddenData(const void* Data, int32_t Size) {
    if (!MakeConsistentBitmap({vl24RGB})) return 0;
    if (Size < -1 || (Size > 0 && !Data)) return 0;
    // Fewer than 22 pixels leave no room for the header.
    if (int64_t(FWorking->GetWidth()) * FWorking->GetHeight() * 3 / 8 < 8) return 0;
    if (FAutoUndo) SaveUndoCaptioned("WriteHiddenData", vluImage);
    // Data beyond the available space is cut off, and the returned count tells the caller how much
    // went in.
    const int32_t stored = Size < 0 ? 0 : std::min(Size, VLHiddenDataSpace(*FWorking));
    // Eight header bytes come first: four zeros, then the stored length with its lowest byte
    // first, so 300 is written as 44, 1, 0, 0.
    std::vector<uint8_t> stream(8 + size_t(stored), 0);
    if (Size == -1) {
        // An invalid header, one byte short of eight, that hides whatever was written before.
        std::fill(stream.begin(), stream.begin() + 7, 0xFF);
        stream.resize(7);
    } else {
        for (int32_t i = 0; i < 4; ++i) stream[size_t{4} + i] = static_cast<uint8_t>(uint32_t(stored) >> (8 * i));
        if (stored > 0) std::memcpy(stream.data() + 8, Data, size_t(stored));
    }
    VLWriteHiddenStream(*FWorking, stream.data(), int64_t(stream.size()));
    Update();
    DoFinishWork();
    return stored;
}

int32_t TVelbrinProc::ReadHiddenData(void* Data, int32_t Size) {
    if (!MakeConsistentBitmap({vl24RGB})) return 0;
    int64_t stored = 0;
    // Without a Data buffer the capacity is 0 and nothing is copied, which lets a caller ask for
    // the length first, as ReadHiddenText does.
    const int32_t length =
        VLReadHiddenData(*FWorking, static_cast<uint8_t*>(Data), Data ? std::max(Size, 0) : 0, stored);
    DoFinishWork();
    return length;
}

int32_t TVelbrinProc::WriteHiddenText(const std::string& Text) {
    // The size is capped because WriteHiddenData takes a 32-bit count; an empty text writes a
    // header with length 0.
    const int32_t size = static_cast<int32_t>(std::min<size_t>(Text.size(), INT32_MAX));
    return WriteHiddenData(Text.data(), size);
}

std::string TVelbrinProc::ReadHiddenText() {
    // Two passes: the first fetches the length, the second the bytes. The final resize cuts the
    // text to the count really delivered.
    const int32_t length = ReadHiddenData(nullptr, 0);
    if (length <= 0 || !MakeConsistentBitmap({vl24RGB})) return {};
    // No more than the image can hold, whatever the header claims.
    std::string text(size_t(std::min(length, VLHiddenDataSpace(*FWorking))), '\0');
    int64_t stored = 0;
    VLReadHiddenData(*FWorking, reinterpret_cast<uint8_t*>(text.data()), int64_t(text.size()), stored);
    DoFinishWork();
    text.resize(size_t(stored));
    return text;
}

void TVelbrinProc::ClearHiddenText() {
    if (!MakeConsistentBitmap({vl24RGB})) return;
    // The zeros go over the whole space before the length is set to 0; the other way round the
    // header would announce a full load of zeros.
    const std::vector<uint8_t> zeros(size_t(VLHiddenDataSpace(*FWorking)), 0);
    WriteHiddenData(zeros.data(), static_cast<int32_t>(zeros.size()));
    WriteHiddenData(zeros.data(), 0);
    DoFinishWork();
}

}  // namespace velbrin

// ---------------------------------------------------------------- filters, shadows, morphology, sharpening, cutting

#include "imaging/core/vltext.h"
#include "imaging/proc/vlfilterpresets.h"
#include "imaging/proc/vlgaussblur.h"
#include "imaging/proc/vlmorphology.h"
#include "imaging/proc/vlredeyes.h"
#include "imaging/proc/vlshadow.h"
#include "imaging/proc/vlsharpen.h"
#include "imaging/proc/vlwallis.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

void TVelbrinProc::ApplyFilter(const TGraphFilter& Filter) {
    int32_t x1, y1, x2, y2;
    TVLBitmap* bitmap;
    TVLMask* mask;
    if (!BeginImageProcessing({vl24RGB}, x1, y1, x2, y2, "ApplyFilter", bitmap, mask)) return;
    TProgressRec progress = MakeProgress();
    _ApplyFilter(*bitmap, Filter, x1, y1, x2, y2, progress);
    EndImageProcessing(bitmap, mask);
}

void TVelbrinProc::ApplyFilterPreset(int32_t Index) {
    // An index outside the preset list does nothing, not even an undo entry.
    if (Index < 0 || Index >= VLGetFiltersCount()) return;
    ApplyFilter(VLGetFilter(Index));
}

void TVelbrinProc::Blur(double Radius) {
    int32_t x1, y1, x2, y2;
    TVLBitmap* bitmap;
    TVLMask* mask;
    // Grey images can keep a grey format: vl8g passes as it is, and vl16g becomes vl8g because its
    // row lists that before vl24RGB.
    if (!BeginImageProcessing({vl8g, vl24RGB}, x1, y1, x2, y2, "Blur " + plat::FloatToStr(Radius), bitmap, mask))
        return;
    _VLGBlur(*bitmap, Radius, OnProgress, this);
    EndImageProcessing(bitmap, mask);
    DoFinishWork();
}

void TVelbrinProc::AddSoftShadow(double Radius, int32_t OffsetX, int32_t OffsetY, bool AdaptSize, plat::TColor Colour) {
    // Works on the whole image without a frame, so a selection does not limit it.
    if (!OpenWholeImage({}, "AddSoftShadow")) return;
    _VLAddSoftShadow(*FWorking, Radius, OffsetX, OffsetY, AdaptSize, TColor2TRGB(Colour), OnProgress, this);
    Update();
    DoFinishWork();
}

void TVelbrinProc::AddInnerShadow(double Radius, int32_t OffsetX, int32_t OffsetY, plat::TColor Colour) {
    if (!OpenWholeImage({}, "AddInnerShadow")) return;
    _VLAddInnerShadow(*FWorking, Radius, OffsetX, OffsetY, TColor2TRGB(Colour), OnProgress, this);
    Update();
    DoFinishWork();
}

void TVelbrinProc::RankFilter(const std::string& Caption, int32_t WinSize, int32_t ColourOp, int32_t BitOp,
                              int32_t BitIterations) {
    int32_t x1, y1, x2, y2;
    TVLBitmap* bitmap;
    TVLMask* mask;
    if (!BeginImageProcessing({}, x1, y1, x2, y2, Caption, bitmap, mask)) return;
    // ColourOp serves 24-bit images, BitOp and BitIterations 1-bit ones, so callers pass both
    // codes and the image's format picks. Nothing is converted, and other formats come out as they
    // went in.
    if (bitmap->GetPixelFormat() == vl24RGB)
        _MorphFilter(*bitmap, WinSize, ColourOp, x1, y1, x2, y2, OnProgress, this);
    else if (bitmap->GetPixelFormat() == vl1g)
        // Inverted, so that the black pixels are the ones spread and shrunk.
        VLmorph1bit(*bitmap, BitIterations, BitOp, WinSize, true, OnProgress, this);
    EndImageProcessing(bitmap, mask);
    DoFinishWork();
}

void TVelbrinProc::Maximum(int32_t WinSize) { RankFilter("Maximum " + std::to_string(WinSize), WinSize, 0, 1, 1); }

void TVelbrinProc::Minimum(int32_t WinSize) { RankFilter("Minimum " + std::to_string(WinSize), WinSize, 1, 2, 1); }

// On vl1g images both steps run (two iterations), so an opening is an erosion then a dilation.
void TVelbrinProc::Opening(int32_t WinSize) { RankFilter("Opening " + std::to_string(WinSize), WinSize, 2, 4, 2); }

void TVelbrinProc::Closing(int32_t WinSize) { RankFilter("Closing " + std::to_string(WinSize), WinSize, 3, 3, 2); }

void TVelbrinProc::MedianFilter(int32_t WinWidth, int32_t WinHeight, int32_t Offset, int32_t Gain, int32_t SharpenLevel,
                                int32_t Threshold, TVLMedFilType Kind) {
    int32_t x1, y1, x2, y2;
    TVLBitmap* bitmap;
    TVLMask* mask;
    if (!BeginImageProcessing({vl24RGB}, x1, y1, x2, y2, "MedianFilter", bitmap, mask)) return;
    _VLMedianFilter(*bitmap, WinWidth, WinHeight, Offset, Gain, SharpenLevel, Threshold, Kind, OnProgress, this);
    EndImageProcessing(bitmap, mask);
    DoFinishWork();
}

void TVelbrinProc::WallisFilter(int32_t WinWidthPercent, int32_t WinHeightPercent, int32_t Mean, int32_t StdDev,
                                int32_t Gain, int32_t Brightness, int32_t MaxStdDev, bool Binarize) {
    int32_t x1, y1, x2, y2;
    TVLBitmap* bitmap;
    TVLMask* mask;
    if (!BeginImageProcessing({vl24RGB}, x1, y1, x2, y2, "WallisFilter", bitmap, mask)) return;
    _VLWallisFilter(*bitmap, WinWidthPercent, WinHeightPercent, Mean, StdDev, Gain, Brightness, MaxStdDev, Binarize,
                    OnProgress, this);
    EndImageProcessing(bitmap, mask);
    DoFinishWork();
}

void TVelbrinProc::Sharpen(int32_t Amount, int32_t WinSize) {
    int32_t x1, y1, x2, y2;
    TVLBitmap* bitmap;
    TVLMask* mask;
    if (!BeginImageProcessing({vl24RGB}, x1, y1, x2, y2, "Sharpen", bitmap, mask)) return;
    _Sharpen(*bitmap, x1, y1, x2, y2, Amount, WinSize, OnProgress, this);
    EndImageProcessing(bitmap, mask);
    DoFinishWork();
}

void TVelbrinProc::RemoveRedEyes() {
    int32_t x1, y1, x2, y2;
    TVLBitmap* bitmap;
    TVLMask* mask;
    if (!BeginImageProcessing({vl24RGB}, x1, y1, x2, y2, "RemoveRedEyes", bitmap, mask)) return;
    _VLRemoveRedEyes(*bitmap, x1, y1, x2, y2, OnProgress, this);
    EndImageProcessing(bitmap, mask);
    DoFinishWork();
}

void TVelbrinProc::AutoCrop(int32_t Tolerance, TRGB Background) {
    if (!MakeConsistentBitmap({})) return;
    const int32_t W = FWorking->GetWidth(), H = FWorking->GetHeight();
    // Tolerance holds for each component on its own: with a background of 255 and a tolerance of
    // 10, values from 245 up count as background.
    auto isBackground = [&](int32_t x, int32_t y) {
        const TRGB c = FWorking->GetPixels(x, y);
        return std::abs(c.r - Background.r) <= Tolerance && std::abs(c.g - Background.g) <= Tolerance &&
               std::abs(c.b - Background.b) <= Tolerance;
    };
    // Finds the box of non-background pixels edge by edge. With such pixels at 40, 10 and 20, 30
    // the first hit sets top 10 and left 40, the next pass moves left to 20, then right becomes 40
    // and bottom 30, so Crop keeps 21 x 21 pixels.
    int32_t top = -1, left = 0;
    for (int32_t y = 0; y < H && top < 0; ++y)
        for (int32_t x = 0; x < W; ++x)
            if (!isBackground(x, y)) {
                top = y;
                left = x;
                break;
            }
    if (top < 0) {  // nothing but background: the picture is kept whole
        DoFinishWork();
        return;
    }
    // Only columns left of the best so far are scanned, so each hit can move the edge further out
    // but never back in.
    for (int32_t y = top; y < H; ++y)
        for (int32_t x = 0; x < left; ++x)
            if (!isBackground(x, y)) {
                left = x;
                break;
            }
    int32_t right = left;
    for (int32_t y = top; y < H; ++y)
        for (int32_t x = W - 1; x > right; --x)
            if (!isBackground(x, y)) {
                right = x;
                break;
            }
    int32_t bottom = H - 1;
    // The search ends at top at the latest, as that row is known to hold a pixel that counts.
    for (int32_t y = H - 1; y >= top; --y) {
        bool found = false;
        for (int32_t x = 0; x < W && !found; ++x) found = !isBackground(x, y);
        if (found) {
            bottom = y;
            break;
        }
    }
    // Crop saves the undo entry and reports the end of work; its corners are inclusive, as the
    // edges found here are.
    Crop(left, top, right, bottom);
}

void TVelbrinProc::MakeTile(int32_t Columns, int32_t Rows) {
    if (!MakeConsistentBitmap({})) return;
    const int32_t W = FWorking->GetWidth(), H = FWorking->GetHeight();
    // The products are taken in 64 bits here because the multiplications below are 32-bit.
    if (Columns < 1 || Rows < 1 || W < 1 || H < 1 || int64_t(Columns) * W > INT32_MAX || int64_t(Rows) * H > INT32_MAX)
        return;
    // Resize leaves the picture in the top left corner as the source of all copies. For 100 x 50
    // in 3 columns and 2 rows the result is 300 x 100, and the last copy lands at 200, 50.
    FWorking->Resize(Columns * W, Rows * H, 0, 255, vlhLeft, vlvTop);
    TVLBitmap* alpha = FWorking->GetHasAlphaChannel() ? FWorking->GetAlphaChannel() : nullptr;
    for (int32_t e = 0; e < Columns; ++e)
        for (int32_t f = 0; f < Rows; ++f) {
            // The source tile is never written, so copying within the same bitmap does not
            // overlap.
            if (e == 0 && f == 0) continue;
            FWorking->CopyRectTo(*FWorking, 0, 0, e * W, f * H, W, H);
            if (alpha) alpha->CopyRectTo(*alpha, 0, 0, e * W, f * H, W, H);
        }
    Update();
    DoFinishWork();
}

// ---------------------------------------------------------------- edge detection, colour balance, enhancement

void TVelbrinProc::EdgeDetect_ShenCastan(double Ratio, double Smooth, int32_t WindowSize, int32_t ThinFactor,
                                         bool DoHysteresis) {
    if (!OpenWholeImage({vl24RGB}, "EdgeDetect")) return;
    TProgressRec progress = MakeProgress();
    // The working bitmap is both source and destination here.
    _VLEdgeDetect_ShenCastan(*FWorking, *FWorking, Ratio, Smooth, WindowSize, ThinFactor, DoHysteresis, progress);
    Update();
    DoFinishWork();
}

// Like RunFramed, but tells work where its bitmap stands in the image, so that points given in
// image coordinates can be moved into the box. With a mask starting at 50, a point at 70 is passed
// on as 20; without a mask the offset is 0.
template <typename Work>
void TVelbrinProc::RunInFrame(TVLPixelFormatSet Allowed, const std::string& Caption, Work work) {
    int32_t x1, y1, x2, y2;
    TVLBitmap* bitmap = nullptr;
    TVLMask* mask = nullptr;
    if (!BeginImageProcessing(Allowed, x1, y1, x2, y2, Caption, bitmap, mask)) return;
    const bool box = bitmap != FWorking && mask;
    work(*bitmap, box ? mask->X1 : 0, box ? mask->Y1 : 0);
    EndImageProcessing(bitmap, mask);
    DoFinishWork();
}

void TVelbrinProc::WhiteBalance_coef(double Red, double Green, double Blue) {
    RunInFrame({vl24RGB}, "WhiteBalance_coef", [&](TVLBitmap& b, int32_t, int32_t) {
        // The worker takes its factors in blue, green, red order, the reverse of the arguments.
        const double coefficients[3] = {Blue, Green, Red};
        VLApplyCoefficients(b, coefficients, OnProgress, this);
    });
}

void TVelbrinProc::WhiteBalance_GrayWorld() {
    RunInFrame({vl24RGB}, "WhiteBalance_GrayWorld",
               [&](TVLBitmap& b, int32_t, int32_t) { VLWhiteBalance_grayworld(b, OnProgress, this); });
}

void TVelbrinProc::WhiteBalance_AutoWhite() {
    RunInFrame({vl24RGB}, "WhiteBalance_AutoWhite",
               [&](TVLBitmap& b, int32_t, int32_t) { VLWhiteBalance_2(b, OnProgress, this); });
}

void TVelbrinProc::WhiteBalance_WhiteAt(int32_t x, int32_t y) {
    // The picked point is shifted by the box offset; one outside the selection's box ends up
    // outside the bitmap handed over.
    RunInFrame({vl24RGB}, "WhiteBalance_WhiteAt",
               [&](TVLBitmap& b, int32_t dx, int32_t dy) { VLWhiteBalance_3(b, x - dx, y - dy, OnProgress, this); });
}

void TVelbrinProc::AdjustGainOffset() {
    // vl48RGB is allowed as well, so a 16-bit-per-channel image keeps its depth.
    RunInFrame({vl24RGB, vl48RGB}, "AdjustGainOffset",
               [&](TVLBitmap& b, int32_t, int32_t) { VLAdjustGainOffset(b, OnProgress, this); });
}

void TVelbrinProc::CastColor(int32_t x, int32_t y, TRGB Color, int32_t Tolerance) {
    RunInFrame({vl24RGB}, "CastColor", [&](TVLBitmap& b, int32_t dx, int32_t dy) {
        VLCastColor(b, x - dx, y - dy, Color, Tolerance, OnProgress, this);
    });
}

void TVelbrinProc::CastAlpha(int32_t x, int32_t y, int32_t Alpha, int32_t Tolerance) {
    RunInFrame({vl24RGB}, "CastAlpha", [&](TVLBitmap& b, int32_t dx, int32_t dy) {
        VLCastAlpha(b, x - dx, y - dy, Alpha, Tolerance, OnProgress, this);
    });
}

void TVelbrinProc::Colorize(int32_t Hue, int32_t Saturation, double Factor) {
    RunInFrame({vl24RGB}, "Colorize",
               [&](TVLBitmap& b, int32_t, int32_t) { VLColorize(b, Hue, Saturation, Factor, OnProgress, this); });
}

void TVelbrinProc::AdjustSaturation(int32_t Amount) {
    // Amount is a change around zero while the worker takes 100 as its base: 20 is passed as 120
    // and -100 as 0.
    RunInFrame({vl24RGB}, "AdjustSaturation",
               [&](TVLBitmap& b, int32_t, int32_t) { VLAdjustSaturation(b, Amount + 100, OnProgress, this); });
}

void TVelbrinProc::AdjustTint(int32_t Angle) {
    RunInFrame({vl24RGB}, "AdjustTint",
               [&](TVLBitmap& b, int32_t, int32_t) { VLAdjustTint(b, Angle, OnProgress, this); });
}

void TVelbrinProc::HistAutoEqualize() {
    RunInFrame({vl24RGB}, "HistAutoEqualize", [&](TVLBitmap& b, int32_t, int32_t) {
        // b is already the box or the whole image, so its full size is the area.
        _HistAutoEqualize(b, 0, 0, b.GetWidth(), b.GetHeight(), OnProgress, this);
    });
}

void TVelbrinProc::Contrast2(double Exponent) {
    RunInFrame({vl24RGB}, "Contrast2",
               [&](TVLBitmap& b, int32_t, int32_t) { VLContrast2(b, float(Exponent), OnProgress, this); });
}

void TVelbrinProc::AdjustLumSatHistogram(double SaturationExponent, double BrightnessExponent) {
    RunInFrame({vl24RGB}, "AdjustLumSatHistogram", [&](TVLBitmap& b, int32_t, int32_t) {
        VLAutoSBHist(b, float(SaturationExponent), float(BrightnessExponent), OnProgress, this);
    });
}

void TVelbrinProc::AutoImageEnhance1(int32_t SampleWidth, int32_t SlopeAngle, int32_t LimitPercent,
                                     int32_t SearchRadius) {
    RunInFrame({vl24RGB}, "AutoImageEnhance1", [&](TVLBitmap& b, int32_t, int32_t) {
        VLACE(b, SampleWidth, SlopeAngle, LimitPercent, SearchRadius, OnProgress, this);
    });
}

void TVelbrinProc::AutoImageEnhance2(int32_t ScaleCount, int32_t Distribution, double Dynamic, int32_t LargestScale,
                                     bool LuminanceOnly) {
    RunInFrame({vl24RGB}, "AutoImageEnhance2", [&](TVLBitmap& b, int32_t, int32_t) {
        VLRetinex(b, ScaleCount, Distribution, float(Dynamic), LargestScale, LuminanceOnly, OnProgress, this);
    });
}

void TVelbrinProc::AutoSharp(int32_t Intensity, double Rate) {
    RunInFrame({vl24RGB}, "AutoSharp",
               [&](TVLBitmap& b, int32_t, int32_t) { VLAutoSharp(b, Intensity, Rate, OnProgress, this); });
}

// ---------------------------------------------------------------- rotation, lens, distortions and warps

void TVelbrinProc::Rotate(double Angle, bool Antialias, TVLAntialiasMode Mode, plat::TColor Background) {
    // NaN and the infinities are refused along with 0 before the undo entry is saved.
    if (Angle == 0 || !std::isfinite(Angle) || !MakeConsistentBitmap({})) return;
    if (FAutoUndo) SaveUndoCaptioned("Rotate " + plat::FloatToStr(Angle), vluImage);
    // -1 asks for the current background colour, the view's when one is attached.
    if (Background == -1) Background = GetReBackground();
    const TVLPixelFormat format = FWorking->GetPixelFormat();
    // True for whole multiples of 90, negative ones included: -270 passes, 45 and 90.5 do not.
    const bool quarterTurns = std::trunc(Angle) == Angle && std::fmod(std::trunc(Angle), 90.0) == 0;
    // Three routines share the work: VLGRotate takes all formats but vl1g and vl24RGB, _VLQRotate
    // takes smoothed vl24RGB turns that are not quarter turns, and _RotateEx what remains of those
    // two formats. Quarter turns need no smoothing, so Antialias does not send them to _VLQRotate.
    if (format != vl1g && format != vl24RGB)
        VLGRotate(*FWorking, Angle, Background, OnProgress, this);
    else if (format == vl24RGB && Antialias && Mode != vlrFast && !quarterTurns)
        _VLQRotate(*FWorking, Angle, Background, Mode, OnProgress, this);
    else
        _RotateEx(*FWorking, Angle, Antialias, TColor2TRGB(Background), OnProgress, this);
    Update();
    DoFinishWork();
}

void TVelbrinProc::Lens(int32_t x, int32_t y, int32_t Width, int32_t Height, double Refraction) {
    int32_t x1, y1, x2, y2;
    TVLBitmap* bitmap;
    TVLMask* mask;
    if (!BeginImageProcessing({vl24RGB}, x1, y1, x2, y2, "Lens", bitmap, mask)) return;
    TProgressRec progress = MakeProgress();
    _lens(*bitmap, x, y, Width, Height, Refraction, progress);
    EndImageProcessing(bitmap, mask);
    DoFinishWork();
}

void TVelbrinProc::Wave(int32_t Amplitude, int32_t WaveLength, int32_t Phase, bool Reflect) {
    int32_t x1, y1, x2, y2;
    TVLBitmap* bitmap;
    TVLMask* mask;
    if (!BeginImageProcessing({vl24RGB}, x1, y1, x2, y2, "Wave", bitmap, mask)) return;
    TProgressRec progress = MakeProgress();
    _wave(*bitmap, Amplitude, WaveLength, Phase, Reflect, progress);
    EndImageProcessing(bitmap, mask);
    DoFinishWork();
}

void TVelbrinProc::RadialStretch(double AR, double BR, double CR, double DR, double AG, double BG, double CG, double DG,
                                 double AB, double BB, double CB, double DB) {
    int32_t x1, y1, x2, y2;
    TVLBitmap* bitmap;
    TVLMask* mask;
    if (!BeginImageProcessing({vl24RGB}, x1, y1, x2, y2, "RadialStretch", bitmap, mask)) return;
    _VLRadialStretch(*bitmap, AR, BR, CR, DR, AG, BG, CG, DG, AB, BB, CB, DB, OnProgress, this);
    EndImageProcessing(bitmap, mask);
    DoFinishWork();
}

void TVelbrinProc::BumpMapping(int32_t LightX, int32_t LightY, int32_t LightWidth, int32_t LightHeight, int32_t Keep,
                               TRGB LightColour) {
    int32_t x1, y1, x2, y2;
    TVLBitmap* bitmap;
    TVLMask* mask;
    if (!BeginImageProcessing({vl24RGB}, x1, y1, x2, y2, "BumpMapping", bitmap, mask)) return;
    TProgressRec progress = MakeProgress();
    _BumpMapping(*bitmap, LightX, LightY, LightWidth, LightHeight, Keep, LightColour, x1, y1, x2, y2, progress);
    EndImageProcessing(bitmap, mask);
    DoFinishWork();
}

void TVelbrinProc::RoundImage(int32_t RoundWidth, int32_t RoundHeight) {
    int32_t x1, y1, x2, y2;
    TVLBitmap* bitmap;
    TVLMask* mask;
    if (!BeginImageProcessing({}, x1, y1, x2, y2, "RoundImage", bitmap, mask)) return;
    _VLRoundImage(*bitmap, RoundWidth, RoundHeight, OnProgress, this);
    EndImageProcessing(bitmap, mask);
    DoFinishWork();
}

// ---------------------------------------------------------------- page analysis, comparison, noise, frequency domain

void TVelbrinProc::CalcDensityHistogram(std::vector<int32_t>& Rows, std::vector<int32_t>& Columns, int32_t RowNorm,
                                        int32_t ColumnNorm) {
    if (!MakeConsistentBitmap({})) return;
    int32_t x1, y1, x2, y2;
    TVLBitmap* bitmap;
    TVLMask* mask;
    // The analysis pair fits because only counts are taken: the box copy is dropped and the view
    // is not refreshed.
    if (!BeginImageAnalysis({}, x1, y1, x2, y2, bitmap, mask)) return;
    _CalcDensityHistogram(*bitmap, x1, y1, x2, y2, OnProgress, this, Rows, Columns, RowNorm, ColumnNorm);
    EndImageAnalysis(bitmap);
    DoFinishWork();
}

int32_t TVelbrinProc::CalcOrientation() {
    if (!MakeConsistentBitmap({})) return 0;
    const TVLProfileVariation v = _VLProfileVariation(*FWorking, OnProgress, this);
    // Tells only whether the columns of the page vary more than the rows, so the answer is 0 or
    // 90; a page upside down is not told apart from an upright one, and a tie gives 0.
    return v.Columns > v.Rows ? 90 : 0;
}

double TVelbrinProc::SkewDetection(int32_t ResampleWidth, int32_t AngleRange, double Precision, bool EdgeDetection) {
    int32_t x1, y1, x2, y2;
    TVLBitmap* bitmap;
    TVLMask* mask;
    // Both vl1g and vl24RGB images are analysed as they are. 0 is also the answer when no frame
    // could be opened.
    if (!BeginImageAnalysis({vl1g, vl24RGB}, x1, y1, x2, y2, bitmap, mask)) return 0;
    const double angle =
        _VLSkewDetection(*bitmap, ResampleWidth, AngleRange, Precision, EdgeDetection, OnProgress, this);
    EndImageAnalysis(bitmap);
    return angle;
}

double TVelbrinProc::SkewDetectionFine(double StartAngle, double Resolution, int32_t AngleRange, bool FullSize) {
    int32_t x1, y1, x2, y2;
    TVLBitmap* bitmap;
    TVLMask* mask;
    // On failure the starting angle comes back, so a caller refining an earlier result keeps that.
    if (!BeginImageAnalysis({vl1g, vl24RGB}, x1, y1, x2, y2, bitmap, mask)) return StartAngle;
    const double angle = _VLSkewDetectionFine(*bitmap, StartAngle, Resolution, AngleRange, FullSize);
    EndImageAnalysis(bitmap);
    return angle;
}

bool TVelbrinProc::ComputeImageEquality(TVLBitmap& Other, double& PSNR_min, double& PSNR_max, double& MSE_min,
                                        double& MSE_max, double& RMSE_min, double& RMSE_max, double& PAE_min,
                                        double& PAE_max, double& MAE_min, double& MAE_max) {
    if (!MakeConsistentBitmap({})) return false;
    // Nothing is converted: both pictures must be vl24RGB of the same size. A refusal leaves the
    // ten measures as the caller set them, while a false from the end of the method comes after
    // the comparison has run.
    if (FWorking->GetPixelFormat() != vl24RGB || Other.GetPixelFormat() != vl24RGB || FWorking->IsEmpty() ||
        FWorking->GetWidth() != Other.GetWidth() || FWorking->GetHeight() != Other.GetHeight())
        return false;
    bool equal = false;
    _VLComputeDiff(*FWorking, Other, PSNR_min, PSNR_max, MSE_min, MSE_max, RMSE_min, RMSE_max, PAE_min, PAE_max,
                   MAE_min, MAE_max, equal);
    DoFinishWork();
    return equal;
}

double TVelbrinProc::CompareWith(TVLBitmap& Other, TVLBitmap* DiffMap) {
    // An answer of 0 can also mean that there was no working image to compare.
    if (!MakeConsistentBitmap({})) return 0;
    const double similarity = VLCompareImages(*FWorking, Other, DiffMap);
    DoFinishWork();
    return similarity;
}

void TVelbrinProc::RemoveIsolatedPixels(int32_t Colour, int32_t MaxCount) {
    // Stopping here saves the image from the 1-bit conversion that opening the frame may bring.
    if (MaxCount == 0) return;
    int32_t x1, y1, x2, y2;
    TVLBitmap* bitmap;
    TVLMask* mask;
    if (!BeginImageProcessing({vl1g}, x1, y1, x2, y2, "RemoveIsolatedPixels", bitmap, mask)) return;
    _VLRemoveIsolatedPixels1Bit(*bitmap, x1, y1, x2, y2, Colour, MaxCount);
    EndImageProcessing(bitmap, mask);
    DoFinishWork();
}

void TVelbrinProc::RemoveNoise(int32_t Iterations, bool Invert) {
    if (!MakeConsistentBitmap({vl1g}) || Iterations == 0) return;
    if (FAutoUndo) SaveUndoCaptioned("RemoveNoise", vluImage);
    // The analysis opening gives the bitmap to filter (the mask's box when a mask selects
    // something) without a second undo entry; closing as processing copies it back through the mask.
    int32_t x1, y1, x2, y2;
    TVLBitmap* bitmap;
    TVLMask* mask;
    if (!BeginImageAnalysis({vl1g}, x1, y1, x2, y2, bitmap, mask)) return;
    _kf_kfill(*bitmap, true, true, Iterations, 3, Invert);
    EndImageProcessing(bitmap, mask);
    DoFinishWork();
}

std::unique_ptr<TVLFtImage> TVelbrinProc::FTCreateImage(TVLFtImageType ImageType, int32_t NewWidth, int32_t NewHeight) {
    if (!MakeConsistentBitmap({vl24RGB})) return nullptr;
    TVLBitmap stretched;
    TVLBitmap* source = FWorking;
    // With both sides negative the working image is transformed at its own size; otherwise a
    // stretched copy is used and the working image keeps its size.
    if (NewWidth >= 0 || NewHeight >= 0) {
        const int64_t W = FWorking->GetWidth(), H = FWorking->GetHeight();
        int64_t w = NewWidth, h = NewHeight;
        // A negative side follows the other: 800 x 600 asked for with height 300 gives 300 * 800 /
        // 600 = 400.
        if (w < 0)
            w = H > 0 ? h * W / H : 1;
        else if (h < 0)
            h = W > 0 ? w * H / W : 1;
        // A side computed as 0 still makes a picture; a side beyond the largest square is refused
        // before anything of that size is made.
        w = std::max<int64_t>(w, 1);
        h = std::max<int64_t>(h, 1);
        if (w > VLFtMaxSide || h > VLFtMaxSide) throw EVLBitmapError("Image too large for a frequency transform");
        stretched.Allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), FWorking->GetPixelFormat());
        if (!FWorking->IsEmpty()) _VLBmpStretchEx(*FWorking, stretched);
        source = &stretched;
    }
    auto ft = std::make_unique<TVLFtImage>();
    ft->OnProgress = OnProgress;
    ft->BuildFT(*source, ImageType);
    DoFinishWork();
    return ft;
}

void TVelbrinProc::FTDisplayFrom(TVLFtImage& FTImage) {
    if (!MakeConsistentBitmap({})) return;
    // The transform object writes straight into the working bitmap, with no format gate before it.
    FTImage.GetFTImage(*FWorking);
    Update();
    DoFinishWork();
}

void TVelbrinProc::FTConvertFrom(TVLFtImage& FTImage) {
    if (!MakeConsistentBitmap({})) return;
    FTImage.BuildBitmap(*FWorking);
    Update();
    DoFinishWork();
}

}  // namespace velbrin
