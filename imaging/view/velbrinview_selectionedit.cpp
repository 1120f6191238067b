// Work on the selected area as a whole: inverting the selection, giving the selected pixels an
// alpha value or a colour, and copying the selected part out to another bitmap or view.
#include <cstdint>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/view/velbrinview.h"

namespace velbrin {

// The complement of a full mask is empty, so that case ends in DeSelect instead of keeping a
// selection without pixels.
void TVelbrinView::InvertSelection() {
    FSelMask->SyncFull();
    if (FSelMask->Full) {
        DeSelect();
        return;
    }
    // The outline traced the old area and would no longer match the inverted mask.
    AnimPolygonClear(FAnimPolygons[0].get());
    ShowSelectionEx(true);
    // An 8-bit mask is inverted with FSelIntensity, a 1-bit mask with 1, the only nonzero value it
    // can hold.
    FSelMask->Negative(FMaskDepth == 8 ? FSelIntensity : 1);
    RecomposeAndPaint();
}

void TVelbrinView::SetSelectedAreaAlpha(uint8_t Alpha) {
    TVLBitmap& alpha = *FBitmap->GetAlphaChannel();
    if (FSelMask->IsEmpty()) {
        alpha.FillRect(0, 0, alpha.GetWidth() - 1, alpha.GetHeight() - 1, Alpha);
        alpha.Full = Alpha == 255;
    } else {
        const int32_t w = FBitmap->GetWidth(), h = FBitmap->GetHeight();
        // The mask's box is inclusive; the tests against w and h stop at the bitmap's edge if the
        // mask reaches further. Any nonzero mask value counts as selected, so partly selected
        // pixels get the whole Alpha, not a blend.
        for (int32_t y = FSelMask->Y1; y <= FSelMask->Y2 && y < h; ++y)
            for (int32_t x = FSelMask->X1; x <= FSelMask->X2 && x < w; ++x)
                if (FSelMask->GetPixel(x, y) != 0) FBitmap->SetAlpha(x, y, Alpha);
        // Cleared even for an Alpha of 255, because pixels outside the selection have not been
        // examined.
        alpha.Full = false;
    }
    Update();
}

void TVelbrinView::SetSelectedPixelsColor(TRGB Color) {
    if (FBitmap->PixelFormat() != vl24RGB) return;
    // Unlike in SetSelectedAreaAlpha, an empty selection means no pixels here, not the whole
    // image.
    if (!FSelMask->IsEmpty()) {
        const int32_t w = FBitmap->GetWidth(), h = FBitmap->GetHeight();
        for (int32_t y = FSelMask->Y1; y <= FSelMask->Y2 && y < h; ++y)
            for (int32_t x = FSelMask->X1; x <= FSelMask->X2 && x < w; ++x)
                if (FSelMask->GetPixel(x, y) != 0) FBitmap->SetPixels_vl24RGB(x, y, Color);
    }
    Update();
}

void TVelbrinView::SetAlphaRangePixelsColor(uint8_t Min, uint8_t Max, TRGB Color) {
    if (!FBitmap->GetHasAlphaChannel() || FBitmap->PixelFormat() != vl24RGB) return;
    const int32_t w = FBitmap->GetWidth(), h = FBitmap->GetHeight();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t a = FBitmap->GetAlpha(x, y);
            // Both ends are inclusive and the selection plays no part: Min = Max = 0 recolours
            // just the pixels with alpha 0, and Min above Max matches none.
            if (a >= Min && a <= Max) FBitmap->SetPixels_vl24RGB(x, y, Color);
        }
    Update();
}

void TVelbrinView::CopySelectionToBitmap(plat::TBitmap& Bitmap) {
    // A 1-bit target keeps its format and others become 24-bit; this comes before the wrapping so
    // that the wrapper sees the final format.
    if (Bitmap.PixelFormat() != plat::pf1bit) Bitmap.SetPixelFormat(plat::pf24bit);
    TVLBitmap wrapper;
    wrapper.EncapsulateTBitmap(&Bitmap, true);
    CopySelectionToVLBitmap(wrapper);
}

void TVelbrinView::AssignSelTo(TVelbrinView& Target) {
    if (&Target == this) return;
    if (FSelMask->IsEmpty())
        Target.GetVLBitmap()->Assign(FBitmap);
    else
        CopySelectionToVLBitmap(*Target.GetVLBitmap());
    Target.SetBackGround(Background());
    Target.SetDPI(DPIX(), DPIY());
    Target.Update();
    Target.ImageChange();
}

void TVelbrinView::AssignSelTo(plat::TBitmap& Target) {
    if (FSelMask->IsEmpty()) {
        // The whole current image, whether or not it is held as a platform bitmap.
        TVLBitmap wrapper;
        if (Target.PixelFormat() != plat::pf1bit) Target.SetPixelFormat(plat::pf24bit);
        wrapper.EncapsulateTBitmap(&Target, true);
        wrapper.Assign(FBitmap);
    } else {
        CopySelectionToBitmap(Target);
    }
    Target.SetModified(true);
}

void TVelbrinView::AssignSelTo(plat::TPictureHolder& Target) { AssignSelTo(Target.Picture().Bitmap()); }

void TVelbrinView::CopyToBitmapWithAlpha(plat::TBitmap& Bitmap, int32_t X, int32_t Y) {
    if (Bitmap.PixelFormat() != plat::pf24bit) Bitmap.SetPixelFormat(plat::pf24bit);
    // Tested after the format change, so without an alpha channel Bitmap still becomes 24-bit but
    // nothing is drawn.
    if (!FBitmap->GetHasAlphaChannel()) return;
    const int32_t w = FBitmap->GetWidth(), h = FBitmap->GetHeight();
    FBitmap->RenderToTBitmapEx(&Bitmap, X, Y, w, h, 0, 0, w, h, 255, rfNone, vllNormal);
}

}  // namespace velbrin
