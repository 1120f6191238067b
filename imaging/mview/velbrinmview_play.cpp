// The multi-image view's playback (the images shown one at a time as the frames of an animation,
// each for its delay, with an optional transition between frames), sorting, and the morphing
// sequence between two pictures.
#include <algorithm>
#include <span>

#include "imaging/core/vlquicksort.h"
#include "imaging/mview/velbrinmview.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/proc/vlwarp.h"
#include "imaging/vector/velbrinvect.h"
#include "platform/ui/timers.h"

namespace velbrin {

namespace {
// The shortest timer interval between frames; images with a zero, negative or smaller delay are
// held this long.
constexpr uint32_t kMinFrameDelayMs = 10;
}  // namespace

// ---------------------------------------------------------------- playback

void TVelbrinMView::SetPlaying(bool Value) {
    if (Value == FPlaying) return;
    if (Value) {
        // Mode and selection are saved first, because Deselect clears the selection and PlayFrame
        // switches to single display.
        FSavedDisplayMode = FDisplayMode;
        FSavedSelected = FSelectedImage;
        Deselect();
        FPlaying = true;
        PlayFrame();
    } else {
        // Must be cleared before the selection is restored, since SetSelectedItem returns at once
        // while FPlaying is set. A saved selection of -1 is refused there too, so nothing becomes
        // selected.
        FPlaying = false;
        FPlayTimer->SetEnabled(false);
        SetDisplayMode(FSavedDisplayMode);
        SetSelectedItem(FSavedSelected);
    }
}

void TVelbrinMView::PlayTimerTick() { PlayFrame(); }

// Shows one frame and arms the timer for the next. The timer is off while a frame is painted, so a
// slow paint delays the following tick instead of piling ticks up, and FInPlayFrame stops a nested
// call.
void TVelbrinMView::PlayFrame() {
    if (FInPlayFrame || FDestroying) return;
    FInPlayFrame = true;
    FPlayTimer->SetEnabled(false);
    if (FPlaying) {
        // Also brings the view back to single display if the mode was changed during playback.
        if (FDisplayMode != mdSingle) {
            FDisplayMode = mdSingle;
            Update();
        }
        const int32_t count = GetImageCount();
        FVisibleFrame = std::min(FVisibleFrame, count - 1);
        if (count == 0) {
            FInPlayFrame = false;
            return;
        }
        FVisibleFrame = std::max(FVisibleFrame, 0);
        // FVisibleFrame moves on before the delay is read, so the frame just painted is remembered
        // for GetImageDelayTime.
        const int32_t shown = FVisibleFrame;
        Paint();
        if (FVisibleFrame == count - 1) {
            FVisibleFrame = 0;
            CallBitmapChangeEvents();
            // Without PlayLoop the last frame ends playback: the timer stays off and frame 0 is
            // the next to be shown.
            if (!PlayLoop) {
                FPlaying = false;
                FInPlayFrame = false;
                return;
            }
        } else {
            ++FVisibleFrame;
        }
        const int32_t delay = GetImageDelayTime(shown);
        // Negative delays are raised to zero before the cast, which would otherwise turn them into
        // huge unsigned values. A delay of -5 gives 10 ms, and 40 stays 40.
        FPlayTimer->SetInterval(std::max(static_cast<uint32_t>(std::max(delay, 0)), kMinFrameDelayMs));
        FPlayTimer->SetEnabled(true);
    }
    FInPlayFrame = false;
}

void TVelbrinMView::SetVisibleFrame(int32_t Value) {
    if (Value == FVisibleFrame || Value < 0 || Value >= GetImageCount()) return;
    const int32_t cw = ClientWidth(), ch = ClientHeight();
    if (TransitionEffect != vlttNone && FTransition && cw > 0 && ch > 0) {
        TVLTransitionEffects& e = *FTransition;
        e.EffectKind = TransitionEffect;
        e.DurationMs = TransitionDuration;
        // The engine's pictures are the client area, which PaintTo fills.
        e.SetSizes(cw, ch);
        // PaintTo draws whatever FVisibleFrame names, so the old frame must be painted before the
        // assignment and the new one after it.
        PaintTo(*e.StartImage);
        FVisibleFrame = Value;
        PaintTo(*e.EndImage);
        e.Run(true);
    } else {
        FVisibleFrame = Value;
        UpdateEx(false);
    }
}

bool TVelbrinMView::GetTransitionRunning() const { return FTransition && FTransition->IsRunning; }

plat::TCanvas* TVelbrinMView::TransitionCanvas() { return Canvas(); }

// ---------------------------------------------------------------- sorting

void TVelbrinMView::Sort(const TVLVelbrinMViewSortCompare& Compare) {
    const int32_t count = GetImageCount();
    if (count == 0) return;
    // Stopping playback restores the selection saved at its start, so this has to come before the
    // selection is read. SetSelectedItemNU would also refuse to select while playing.
    SetPlaying(false);
    const int32_t s = FSelectedImage;
    // The selection holds positions, which would name other pictures once the swaps begin.
    DeselectNU();
    FSortCompare = Compare;
    VLQuickSort(
        count, [this](int32_t i, int32_t j) { return SortCompareFunction(i, j); },
        [this](int32_t i, int32_t j) { SwapImages(i, j); });
    FSortCompare = nullptr;
    // The same position, not the same picture.
    SetSelectedItemNU(s);
    UpdateEx(false);
}

// ---------------------------------------------------------------- morphing

void TVelbrinMView::CreateMorphingSequence(TVLBitmap& Source, const std::vector<plat::TRect>& SourceLines,
                                           TVLBitmap& Target, const std::vector<plat::TRect>& TargetLines,
                                           int32_t Steps) {
    // Each source line is paired with the target line at the same index. Unequal line counts, no
    // lines, fewer than one step, other pixel formats or different sizes end the call with nothing
    // appended.
    const size_t n = SourceLines.size();
    if (n == 0 || n != TargetLines.size() || Steps < 1) return;
    if (Source.GetPixelFormat() != vl24RGB || Target.GetPixelFormat() != vl24RGB) return;
    if (Source.GetWidth() != Target.GetWidth() || Source.GetHeight() != Target.GetHeight()) return;
    std::vector<TVLLine> src, dst;
    for (size_t k = 0; k < n; ++k) {
        const plat::TRect& a = SourceLines[k];
        const plat::TRect& b = TargetLines[k];
        // The rectangle serves as a directed line from (Left, Top) to (Right, Bottom), so its
        // corners must not be put in order.
        src.push_back(TVLLine{a.Left, a.Top, a.Right, a.Bottom});
        dst.push_back(TVLLine{b.Left, b.Top, b.Right, b.Bottom});
    }
    TVLBitmap from, to;
    from.Assign(&Source);
    to.Assign(&Target);
    std::vector<std::unique_ptr<TVLBitmap>> a, b;
    const auto lines = static_cast<int32_t>(n);
    // The two warps run in opposite directions, one from the source's lines to the target's and
    // the other back, so frame i of the first belongs with frame m - 1 - i of the second.
    VLFields_warp(from, src, dst, lines, Steps + 1, a);
    VLFields_warp(to, dst, src, lines, Steps + 1, b);
    const size_t m = std::min(a.size(), b.size());
    // With painting locked, UpdateEx does nothing for the images being appended; the single Update
    // at the end lays them all out.
    LockPaint();
    SetVLBitmapEx(AppendImage(), &from);
    TVelbrinProc blend(nullptr);
    for (size_t i = 0; i < m; ++i) {
        blend.SetAttachedVLBitmap(a[i].get());
        // The weight a[i] keeps: (m - i) / m.
        const auto keep = static_cast<int32_t>((m - i) * 100 / m);
        // With m = 4 the source side keeps 100, 75, 50 and 25 percent, blended with b[3], b[2],
        // b[1] and b[0].
        blend.MergeVLBitmap(b[m - 1 - i].get(), keep);
        SetVLBitmapEx(AppendImage(), a[i].get());
    }
    blend.SetAttachedVLBitmap(nullptr);
    SetVLBitmapEx(AppendImage(), &to);
    UnLockPaint();
    Update();
}

void TVelbrinMView::CreateMorphingSequence(TVLView& SourceView, const TVelbrinVect& SourceObjects, TVLView& TargetView,
                                           const TVelbrinVect& TargetObjects, int32_t Steps) {
    TVLBitmap* source = SourceView.GetVLBitmap();
    TVLBitmap* target = TargetView.GetVLBitmap();
    if (!source || !target) return;
    // Takes the objects' rectangles in index order, so the order of the objects in both sets
    // decides which lines are paired.
    const auto lines = [](const TVelbrinVect& Objects) {
        std::vector<plat::TRect> r;
        r.reserve(size_t(Objects.ObjectCount()));
        for (int32_t k = 0; k < Objects.ObjectCount(); ++k) r.push_back(Objects.GetObjRect(Objects.GetObjFromIndex(k)));
        return r;
    };
    CreateMorphingSequence(*source, lines(SourceObjects), *target, lines(TargetObjects), Steps);
}

}  // namespace velbrin
