// The single-image view's layer list: inserting, removing, clearing, moving and merging layers,
// drawing all of them into one bitmap, hit tests and the coordinates of a layer; the current layer,
// keeping the layers' sizes alike, and the box and grips drawn around a layer.
#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlblend.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vlmath.h"
#include "imaging/core/vlresample.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/view/velbrinview.h"
#include "platform/rtl/finally.h"

namespace velbrin {

namespace {

// Halves follow the current rounding mode, by default to the even neighbour: 126.5 gives 126 and
// 127.5 gives 128. The clamp comes before the cast because converting a double outside 0 to 255 to
// a byte is undefined.
uint8_t RoundByte(double V) { return static_cast<uint8_t>(std::clamp(std::nearbyint(V), 0.0, 255.0)); }

// A layer's pixels as merging reads them: vl24RGB at the layer's display size, with its alpha
// channel when it has one. The layer's own bitmap is used where it already is so; otherwise a
// copy is converted and resampled, and the layer stays as it was.
class TMergeSource {
public:
    // Bitmap stays null for a layer with no display size or an empty bitmap. Covers then answers
    // false everywhere, so the merge treats such a layer as absent without a check of its own.
    TMergeSource(const TVLLayer& L, TResampleFilter Filter) : W(L.GetWidth()), H(L.GetHeight()) {
        TVLBitmap* b = L.Bitmap;
        if (b->PixelFormat() == vl24RGB && b->GetWidth() == W && b->GetHeight() == H) {
            Bitmap = b;
        } else if (W > 0 && H > 0 && !b->IsEmpty()) {
            FCopy = std::make_unique<TVLBitmap>();
            FCopy->Assign(b);
            // Other formats (black and white among them) are read as their 24-bit colours.
            if (FCopy->PixelFormat() != vl24RGB) FCopy->ConvertToPixelFormat(vl24RGB);
            if (FCopy->GetWidth() != W || FCopy->GetHeight() != H) {
                auto sized = std::make_unique<TVLBitmap>();
                TVelbrinProc proc(nullptr);
                proc.SetAutoUndo(false);
                proc.SetAttachedVLBitmap(FCopy.get());
                proc.ResampleTo(*sized, W, H, Filter);
                // A resampled bitmap that comes back without alpha would make the layer opaque, so
                // the channel is stretched to the new size separately and put in place.
                if (FCopy->GetHasAlphaChannel() && !sized->GetHasAlphaChannel()) {
                    TVLBitmap alpha;
                    alpha.Allocate(W, H, vl8g);
                    _VLBmpStretchEx(*FCopy->GetAlphaChannel(), alpha);
                    sized->GetAlphaChannel()->Assign(&alpha);
                    sized->GetAlphaChannel()->SyncFull();
                }
                FCopy = std::move(sized);
            }
            // A copy that did not reach the display size is left unused, since Covers checks
            // coordinates against W and H, not against the bitmap's own size.
            if (FCopy->GetWidth() == W && FCopy->GetHeight() == H) Bitmap = FCopy.get();
        }
        // HasAlpha and Transparency are settled once here, because Opacity runs for each covered
        // pixel of the merge.
        HasAlpha = Bitmap && Bitmap->GetHasAlphaChannel();
        Transparency = std::clamp(L.Transparency, 0, 255);
    }
    bool Covers(int32_t X, int32_t Y) const { return Bitmap && X >= 0 && Y >= 0 && X < W && Y < H; }
    // Opacity at (X, Y): the alpha value limited by the layer's Transparency.
    int32_t Opacity(int32_t X, int32_t Y) const {
        // The smaller of the two counts, not their product: with Transparency 128, an alpha of 200
        // gives 128 and an alpha of 100 stays 100. Call it for pixels that Covers accepts; the
        // coordinates are not checked here.
        return std::min(HasAlpha ? int32_t(Bitmap->GetAlpha(X, Y)) : 255, Transparency);
    }

    int32_t W, H;
    TVLBitmap* Bitmap = nullptr;
    bool HasAlpha = false;
    int32_t Transparency = 255;

private:
    // Owns the converted copy when there is one. Otherwise Bitmap points into the layer, which
    // must then outlive this object.
    std::unique_ptr<TVLBitmap> FCopy;
};

// A mask layer as one opacity byte per pixel at its display size.
class TMergeMask {
public:
    explicit TMergeMask(const TVLLayer& L) : W(L.GetWidth()), H(L.GetHeight()) {
        TVLBitmap* b = L.Bitmap;
        // With Bitmap left null, Value answers 0 everywhere, so an empty mask hides the whole
        // upper layer rather than leaving it unmasked.
        if (W < 1 || H < 1 || b->IsEmpty()) return;
        if (b->PixelFormat() == vl8g && b->GetWidth() == W && b->GetHeight() == H) {
            Bitmap = b;
            return;
        }
        TVLBitmap grey;
        grey.Assign(b);
        if (grey.GetHasAlphaChannel()) grey.RemoveAlphaChannel(false, 0);
        if (grey.PixelFormat() != vl8g) grey.ConvertToPixelFormat(vl8g);
        FCopy = std::make_unique<TVLBitmap>();
        FCopy->Allocate(W, H, vl8g);
        _VLBmpStretchEx(grey, *FCopy);  // nearest neighbour
        Bitmap = FCopy.get();
    }
    int32_t Value(int32_t X, int32_t Y) const {
        // Outside the mask the answer is 0: the parts of the upper layer that the mask does not
        // reach become transparent.
        if (!Bitmap || X < 0 || Y < 0 || X >= W || Y >= H) return 0;
        return Bitmap->GetScanLine(Y)[X];
    }

    int32_t W, H;
    TVLBitmap* Bitmap = nullptr;

private:
    std::unique_ptr<TVLBitmap> FCopy;
};

// Null when there is no bitmap or its canvas is of another kind; the drawing methods below then
// draw nothing.
plat::TPaintCanvas* CanvasOf(plat::TBitmap* B) { return B ? dynamic_cast<plat::TPaintCanvas*>(B->Canvas()) : nullptr; }

}  // namespace

// B is the upper layer and is blended onto A with B's Operation; Mask limits B alone. Dest must
// not be the bitmap of A, B or Mask, because those may be read in place while Dest is reallocated
// and written.
void VLLayersMerge(const TVLLayer& A, const TVLLayer& B, const TVLLayer* Mask, TVLBitmap& Dest, TResampleFilter Filter,
                   plat::TColor Background, bool UseMinOrigin) {
    const TMergeSource a(A, Filter), b(B, Filter);
    std::unique_ptr<TMergeMask> mask;
    if (Mask) mask = std::make_unique<TMergeMask>(*Mask);

    // Both layers are moved to non-negative positions, the mask with the upper layer.
    int64_t xA = A.PosX, yA = A.PosY, xB = B.PosX, yB = B.PosY;
    int64_t xM = Mask ? Mask->PosX : 0, yM = Mask ? Mask->PosY : 0;
    // A negative position is made 0 by moving the other layer and the mask the same distance,
    // which keeps their relative places. With A at -10, B at -30 and the mask at -30, this step
    // gives 0, -20 and -20, and the step for xB below gives 20, 0 and 0.
    if (xA < 0) {
        xB -= xA;
        xM -= xA;
        xA = 0;
    }
    if (yA < 0) {
        yB -= yA;
        yM -= yA;
        yA = 0;
    }
    if (xB < 0) {
        xA -= xB;
        xM -= xB;
        xB = 0;
    }
    if (yB < 0) {
        yA -= yB;
        yM -= yB;
        yB = 0;
    }
    const int64_t W = std::max(a.W + xA, b.W + xB), H = std::max(a.H + yA, b.H + yB);
    // With UseMinOrigin the empty strip before both layers is cut off. For layers 100 wide at 20
    // and 50, W is 150 and the result is 130 wide; without it the result is 150 wide and its first
    // 20 columns are background at opacity 0.
    const int64_t ox = UseMinOrigin ? std::min(xA, xB) : 0, oy = UseMinOrigin ? std::min(yA, yB) : 0;
    const int64_t dw = W - ox, dh = H - oy;
    // Nothing to compose, or too large for 32-bit sizes: Dest is left as it was.
    if (dw < 1 || dh < 1 || dw > INT32_MAX || dh > INT32_MAX) return;

    // A Dest that already fits is reused without clearing, since the loop writes the colour and
    // opacity of every pixel.
    if (Dest.GetWidth() != dw || Dest.GetHeight() != dh || Dest.PixelFormat() != vl24RGB)
        Dest.Allocate(int32_t(dw), int32_t(dh), vl24RGB);
    TVLBitmap& alpha = *Dest.GetAlphaChannel();
    alpha.Full = false;
    const TRGB back = TColor2TRGB(Background);

    for (int64_t y = oy; y < H; ++y) {
        const int32_t ay = int32_t(y - yA), by = int32_t(y - yB), my = int32_t(y - yM);
        for (int64_t x = ox; x < W; ++x) {
            const int32_t ax = int32_t(x - xA), bx = int32_t(x - xB), mx = int32_t(x - xM);
            const bool inA = a.Covers(ax, ay), inB = b.Covers(bx, by);
            TRGB colour = back;
            uint8_t opacity = 0;
            int32_t aB = 0;
            if (inB) {
                aB = b.Opacity(bx, by);
                // The mask value is a further upper limit on B's opacity, combined by minimum just
                // as Transparency is.
                if (mask) aB = std::min(aB, mask->Value(mx, my));
            }
            if (inA && inB) {
                const TRGB ca = a.Bitmap->GetPixels_vl24RGB(ax, ay), cb = b.Bitmap->GetPixels_vl24RGB(bx, by);
                TRGB c = ca;
                VLBlend(cb, c, B.Operation);
                // Standard "over" compositing: B contributes pB, and A contributes what B lets
                // through, (1 - pB) * pA. With A opaque and B at 128, pB is about 0.502 and pOut
                // is 1, so a blended red of 200 over an original 100 gives 150. If both are at
                // 128, pOut is about 0.752 and the stored opacity is 192.
                const double pA = a.Opacity(ax, ay) / 255.0, pB = aB / 255.0;
                const double p1 = (1 - pB) * pA, pOut = pB + p1;
                colour = c;
                // When both are fully transparent the sum is 0 and cannot be divided by; the
                // blended colour stays, with opacity 0.
                if (pOut != 0) {
                    colour.r = RoundByte((c.r * pB + ca.r * p1) / pOut);
                    colour.g = RoundByte((c.g * pB + ca.g * p1) / pOut);
                    colour.b = RoundByte((c.b * pB + ca.b * p1) / pOut);
                }
                opacity = RoundByte(pOut * 255);
            } else if (inA) {
                colour = a.Bitmap->GetPixels_vl24RGB(ax, ay);
                opacity = uint8_t(a.Opacity(ax, ay));
            } else if (inB) {
                colour = b.Bitmap->GetPixels_vl24RGB(bx, by);
                opacity = uint8_t(aB);
            }
            Dest.SetPixels_vl24RGB(int32_t(x - ox), int32_t(y - oy), colour);
            Dest.SetAlpha(int32_t(x - ox), int32_t(y - oy), opacity);
        }
    }
    // Full was switched off before the pixels were written and is brought up to date here. A
    // result that proves opaque throughout gives up its alpha channel.
    alpha.SyncFull();
    if (alpha.Full) Dest.RemoveAlphaChannel(false, Background);
}

// ---------------------------------------------------------------- coordinates of a layer

int32_t TVelbrinView::ConvXScr2Bmp(const TVLLayer& Layer, int32_t X) {
    // Works in two steps: the layer's zoomed position is taken off the screen coordinate, then the
    // display coordinate is scaled to the bitmap's own pixels. With a bitmap 100 wide shown 50
    // wide, display column 30 is bitmap column 60. The result is not clamped, so callers that read
    // pixels must do that.
    const int32_t w = Layer.GetWidth();
    if (w == 0) return 0;
    const int32_t off = VLTruncInt32(Layer.PosX * (FZoomX / 100));
    return VLTruncInt32(static_cast<double>(XScr2Bmp(X - off)) * Layer.Bitmap->GetWidth() / w);
}

int32_t TVelbrinView::ConvYScr2Bmp(const TVLLayer& Layer, int32_t Y) {
    const int32_t h = Layer.GetHeight();
    if (h == 0) return 0;
    const int32_t off = VLTruncInt32(Layer.PosY * (FZoomY / 100));
    return VLTruncInt32(static_cast<double>(YScr2Bmp(Y - off)) * Layer.Bitmap->GetHeight() / h);
}

// The reverse of ConvXScr2Bmp, but truncation can lose a pixel on the way: with a bitmap 100 wide
// shown 50 wide, column 61 goes to display column 30, which leads back to 60.
int32_t TVelbrinView::ConvXBmp2Scr(const TVLLayer& Layer, int32_t X) {
    const int32_t bw = Layer.Bitmap->GetWidth();
    const int32_t x = bw == 0 ? 0 : VLTruncInt32(static_cast<double>(X) * Layer.GetWidth() / bw);
    return XBmp2Scr(x) + VLTruncInt32(Layer.PosX * (FZoomX / 100));
}

int32_t TVelbrinView::ConvYBmp2Scr(const TVLLayer& Layer, int32_t Y) {
    const int32_t bh = Layer.Bitmap->GetHeight();
    const int32_t y = bh == 0 ? 0 : VLTruncInt32(static_cast<double>(Y) * Layer.GetHeight() / bh);
    return YBmp2Scr(y) + VLTruncInt32(Layer.PosY * (FZoomY / 100));
}

// ---------------------------------------------------------------- list operations

void TVelbrinView::LayersInsert(int32_t Index) {
    // A mask belongs to the layer directly below it in the list, so the new layer goes under that
    // layer instead of between the two.
    if (GetLayer(Index)->IsMask && Index > 0) --Index;  // raises for an index outside the list
    // FBitmap is the view's working pointer to the current layer's bitmap. It is written back to
    // the layer before the list changes, and the other list operations here do the same.
    if (TVLLayer* cur = GetCurrentLayer()) cur->Bitmap = FBitmap;
    FLayers.insert(FLayers.begin() + Index, std::make_unique<TVLLayer>(this, false, FBitmap));
    // The old index no longer names the same layer, and SetLayersCurrent returns early for an
    // index equal to FCurrentLayer. Without -1, inserting at the current index would leave FBitmap
    // on the old layer.
    FCurrentLayer = -1;
    SetLayersCurrent(Index);
}

void TVelbrinView::LayersRemove(int32_t Index) {
    // The last remaining layer cannot be removed; such a call and an index outside the list are
    // ignored.
    if (GetLayersCount() < 2 || Index < 0 || Index >= GetLayersCount()) return;
    if (TVLLayer* cur = GetCurrentLayer()) cur->Bitmap = FBitmap;
    // The layer's mask goes with it.
    const int32_t count = Index + 1 < GetLayersCount() && GetLayer(Index + 1)->IsMask ? 2 : 1;
    int32_t current = FCurrentLayer;
    FCurrentLayer = -1;  // the current bitmap may be among those freed
    FLayers.erase(FLayers.begin() + Index, FLayers.begin() + Index + count);
    // A list made up of one layer and its mask is emptied by the erase. A fresh layer takes their
    // place, since other methods read FLayers[0] unchecked.
    if (FLayers.empty()) FLayers.push_back(std::make_unique<TVLLayer>(this, false, nullptr));
    // A current layer that was removed hands over to the one now at Index, or to the top layer;
    // one above the gap moves down by count. With current 4 and a layer and its mask removed at 1,
    // current becomes 2.
    if (current >= Index && current < Index + count)
        current = std::min(Index, GetLayersCount() - 1);
    else if (current >= Index + count)
        current -= count;
    SetLayersCurrent(std::clamp(current, 0, GetLayersCount() - 1));
}

void TVelbrinView::LayersClear() {
    if (TVLLayer* cur = GetCurrentLayer()) cur->Bitmap = FBitmap;
    while (GetLayersCount() > 1) {
        // Reset on each pass, because SetLayersCurrent(0) would otherwise return early from the
        // second pass on.
        FCurrentLayer = -1;  // the current bitmap may be the one freed
        FLayers.pop_back();
        SetLayersCurrent(0);
        FLayers[0]->SetDefaults();
    }
    Clear();
}

void TVelbrinView::LayersMove(int32_t CurIndex, int32_t NewIndex) {
    if (NewIndex < 0 || NewIndex >= GetLayersCount()) return;
    TVLLayer* moving = GetLayer(CurIndex);  // raises for a CurIndex outside the list
    if (TVLLayer* cur = GetCurrentLayer()) cur->Bitmap = FBitmap;
    // Remembered by pointer because the indexes shift below. Moving a unique_ptr within the list
    // leaves the layer object at its address.
    TVLLayer* remembered = GetCurrentLayer();
    FCurrentLayer = -1;
    const bool hasMask = CurIndex + 1 < GetLayersCount() && GetLayer(CurIndex + 1)->IsMask;
    // One step up for a layer with a mask has to pass the mask as well. In [A, B, mask, C, D],
    // moving 1 to 2 uses 3: B goes in after C, the mask follows it, and the list becomes [A, C, B,
    // mask, D]. With 2 unchanged, the pair would end where it began.
    if (hasMask && NewIndex == CurIndex + 1) NewIndex = CurIndex + 2;
    auto take = [this](int32_t I) {
        auto p = std::move(FLayers[static_cast<size_t>(I)]);
        FLayers.erase(FLayers.begin() + I);
        return p;
    };
    auto indexOf = [this](const TVLLayer* L) {
        for (size_t i = 0; i < FLayers.size(); ++i)
            if (FLayers[i].get() == L) return static_cast<int32_t>(i);
        return int32_t(-1);
    };
    TVLLayer* mask = hasMask ? GetLayer(CurIndex + 1) : nullptr;
    auto layer = take(CurIndex);
    // With its mask the pair may be asked to go past the top: it goes to the top.
    NewIndex = std::min(NewIndex, GetLayersCount());
    FLayers.insert(FLayers.begin() + NewIndex, std::move(layer));
    if (mask) {
        // The mask is taken out before the moved layer's index is looked up, since its removal may
        // shift that index by one.
        auto m = take(indexOf(mask));
        FLayers.insert(FLayers.begin() + indexOf(moving) + 1, std::move(m));
    }
    // indexOf answers -1 if no layer was current; layer 0 is then chosen.
    SetLayersCurrent(std::max(indexOf(remembered), 0));
}

// Searches from the top layer down and answers -1 when nothing is hit. ClientRect holds the place
// where the layer was last drawn, so the answer reflects the latest painting. A pixel with alpha 0
// lets the search go on to the layers below unless SelectTransparentLayers is set.
int32_t TVelbrinView::FindLayerAt(int32_t X, int32_t Y) {
    for (int32_t i = GetLayersCount() - 1; i >= 0; --i) {
        TVLLayer& L = *FLayers[static_cast<size_t>(i)];
        const plat::TRect& r = L.ClientRect;
        if (!L.Selectable || !L.Visible || X < r.Left || X > r.Right || Y < r.Top || Y > r.Bottom) continue;
        TVLBitmap& b = *L.Bitmap;
        if (!b.GetHasAlphaChannel() || SelectTransparentLayers) return i;
        if (b.GetWidth() < 1 || b.GetHeight() < 1) continue;
        // The rectangle test includes the right and bottom edges, which can map to one past the
        // last pixel; the clamp keeps the alpha read inside the bitmap.
        const int32_t bx = std::clamp(ConvXScr2Bmp(L, X), 0, b.GetWidth() - 1);
        const int32_t by = std::clamp(ConvYScr2Bmp(L, Y), 0, b.GetHeight() - 1);
        if (b.GetAlpha(bx, by) != 0) return i;
    }
    return -1;
}

// Answers 1 to 8 for a grip of the current layer and 0 for none, one more than the index that
// DrawLayerGrips passes to its event. Where grips overlap on a small layer, a corner wins because
// the corners come first.
int32_t TVelbrinView::FindLayerGrip(int32_t X, int32_t Y) {
    if (FCurrentLayer < 0) return 0;
    plat::TRect rects[8];
    CalcLayerGripCoords(FCurrentLayer, rects);
    for (int32_t k = 0; k < 8; ++k)
        if (X >= rects[k].Left && X <= rects[k].Right && Y >= rects[k].Top && Y <= rects[k].Bottom) return k + 1;
    return 0;
}

// ---------------------------------------------------------------- merging

void TVelbrinView::LayersMergeTo(int32_t Index1, int32_t Index2, TVLBitmap& Dest) {
    const int32_t lower = std::min(Index1, Index2), upper = std::max(Index1, Index2);
    TVLLayer* a = GetLayer(lower);
    TVLLayer* b = GetLayer(upper);
    if (TVLLayer* cur = GetCurrentLayer()) cur->Bitmap = FBitmap;
    const TVLLayer* mask = upper + 1 < GetLayersCount() && GetLayer(upper + 1)->IsMask ? GetLayer(upper + 1) : nullptr;
    // The order of the two indexes does not matter: the lower one is always the base. If that is
    // layer 0, the result keeps the picture's origin instead of being cut to the layers' smallest
    // position.
    VLLayersMerge(*a, *b, mask, Dest, FZoomFilter, Background(), lower > 0);
}

void TVelbrinView::LayersMerge(int32_t Index1, int32_t Index2, bool RemoveUpper) {
    const int32_t lower = std::min(Index1, Index2), upper = std::max(Index1, Index2);
    TVLLayer* low = GetLayer(lower);
    TVLLayer* up = GetLayer(upper);
    if (lower == upper) return;  // a layer merged with itself would be freed twice
    auto merged = std::make_unique<TVLLayer>(this, false, GetLayer(Index1)->Bitmap);
    // Composed while both source layers still exist; they are freed further down.
    LayersMergeTo(Index1, Index2, *merged->Bitmap);
    // Matches the origin that LayersMergeTo chose: the result starts at the smaller position, so
    // layers at 20 and 50 give a merged layer at 20 and nothing appears to move.
    if (lower > 0) {
        merged->PosX = std::min(low->PosX, up->PosX);
        merged->PosY = std::min(low->PosY, up->PosY);
    }
    merged->Locked = low->Locked;
    merged->ShowBox = low->ShowBox;
    merged->Selectable = low->Selectable;
    FCurrentLayer = -1;  // the current bitmap may be among those freed
    if (RemoveUpper) {
        const int32_t count = upper + 1 < GetLayersCount() && GetLayer(upper + 1)->IsMask ? 2 : 1;
        // The upper layer goes first: erasing above lower leaves lower a valid index for the
        // replacement below.
        FLayers.erase(FLayers.begin() + upper, FLayers.begin() + upper + count);
    }
    FLayers[static_cast<size_t>(lower)] = std::move(merged);
    SetLayersCurrent(lower);
}

void TVelbrinView::LayersMergeAll() {
    TVLBitmap merged;
    merged.Allocate(std::max(FBitmap->GetWidth(), 1), std::max(FBitmap->GetHeight(), 1), vl24RGB);
    // Composed into a local bitmap because LayersClear frees the layers; the picture is copied
    // into the remaining layer afterwards.
    LayersDrawTo(merged);
    LayersClear();
    FBitmap->Assign(&merged);
    Update();
}

// The right and bottom reach of the layers from the origin. Layer 0 counts even when cropped,
// other cropped layers do not: with layer 0 100 wide at 0 and a layer 60 wide at 80, the width is
// 140, or 100 if the second is cropped. Sums are 64-bit because position plus size can pass the
// 32-bit range; the result may be zero or negative, so callers check it.
TVLLayersExtent VLLayersComposedExtent(const TVLLayerList& Layers) {
    if (Layers.empty()) return TVLLayersExtent{0, 0};
    const TVLLayer& zero = *Layers[0];
    int64_t w = int64_t(zero.PosX) + zero.GetWidth(), h = int64_t(zero.PosY) + zero.GetHeight();
    for (const auto& l : Layers) {
        if (l->Cropped) continue;
        w = std::max(w, int64_t(l->PosX) + l->GetWidth());
        h = std::max(h, int64_t(l->PosY) + l->GetHeight());
    }
    return TVLLayersExtent{w, h};
}

void TVelbrinView::LayersDrawTo(TVLBitmap& Dest) {
    if (TVLLayer* cur = GetCurrentLayer()) cur->Bitmap = FBitmap;
    const TVLLayer& zero = *FLayers[0];
    const TVLLayersExtent extent = VLLayersComposedExtent(FLayers);
    const int64_t w = extent.Width, h = extent.Height;
    if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) return;
    const int32_t back = static_cast<int32_t>(plat::ColorToRGB(Background()));
    if (Dest.IsEmpty() || Dest.PixelFormat() != vl24RGB) {
        Dest.Allocate(int32_t(w), int32_t(h), vl24RGB);
        Dest.Fill(back);
    } else {
        // A 24-bit Dest keeps its content at the top left and is only resized, while an empty one
        // or one of another format starts filled with the background.
        Dest.Resize(int32_t(w), int32_t(h), back, 255, vlhLeft, vlvTop);
    }

    // The display state at 100 %, from the origin, over layer 0's bitmap. Everything it replaces
    // comes back exactly afterwards, the layers' last drawn places among it, so that the window
    // is not touched: the PSD writer composes the layers on an I/O thread.
    struct TSaved {
        // Filled by position from the initializer below, so the order here must match it. A
        // display field newly changed for composing needs a place here, in the initializer and in
        // restore.
        double ZoomX, ZoomY, ZX, ZY, IZX, IZY;
        int32_t ViewX, ViewY, OffX, OffY, BmpW, BmpH, ScaledW, ScaledH, DrawnW, DrawnH;
        int32_t SrcX, SrcY, SrcW, SrcH, DstW, DstH;
    } const saved{FZoomX, FZoomY,   FZX,      FZY,     FIZX,    FIZY,  FViewX, FViewY, FOffX, FOffY, FBmpW,
                  FBmpH,  FScaledW, FScaledH, FDrawnW, FDrawnH, FSrcX, FSrcY,  FSrcW,  FSrcH, FDstW, FDstH};
    struct TDrawn {
        plat::TRect ClientRect;
        int32_t DrawInfo[8];
    };
    std::vector<TDrawn> drawn(FLayers.size());
    for (size_t i = 0; i < FLayers.size(); ++i) {
        drawn[i].ClientRect = FLayers[i]->ClientRect;
        std::copy(std::begin(FLayers[i]->DrawInfo), std::end(FLayers[i]->DrawInfo), drawn[i].DrawInfo);
    }
    // The display state takes the size of layer 0's bitmap, not the composed extent, which may be
    // larger.
    const int32_t bw = zero.Bitmap->GetWidth(), bh = zero.Bitmap->GetHeight();
    FZoomX = FZoomY = 100;
    FZX = FZY = FIZX = FIZY = 1;
    FViewX = FViewY = 0;
    FOffX = FOffY = 0;
    FBmpW = FScaledW = FDrawnW = FDstW = FSrcW = bw;
    FBmpH = FScaledH = FDrawnH = FDstH = FSrcH = bh;
    FSrcX = FSrcY = 0;
    auto restore = [&] {
        FZoomX = saved.ZoomX;
        FZoomY = saved.ZoomY;
        FZX = saved.ZX;
        FZY = saved.ZY;
        FIZX = saved.IZX;
        FIZY = saved.IZY;
        FViewX = saved.ViewX;
        FViewY = saved.ViewY;
        FOffX = saved.OffX;
        FOffY = saved.OffY;
        FBmpW = saved.BmpW;
        FBmpH = saved.BmpH;
        FScaledW = saved.ScaledW;
        FScaledH = saved.ScaledH;
        FDrawnW = saved.DrawnW;
        FDrawnH = saved.DrawnH;
        FSrcX = saved.SrcX;
        FSrcY = saved.SrcY;
        FSrcW = saved.SrcW;
        FSrcH = saved.SrcH;
        FDstW = saved.DstW;
        FDstH = saved.DstH;
        for (size_t i = 0; i < FLayers.size() && i < drawn.size(); ++i) {
            FLayers[i]->ClientRect = drawn[i].ClientRect;
            std::copy(std::begin(drawn[i].DrawInfo), std::end(drawn[i].DrawInfo), FLayers[i]->DrawInfo);
        }
        // Comes after the zoom, offset and size fields are back, so that the coordinate tables are
        // rebuilt from the window's state and not from the 100 % one.
        CreateCoordConvLUT();
    };
    // Runs restore on leaving the method, even if painting throws.
    plat::TFinally restored(restore);
    PaintToEx(Dest, nullptr, nullptr, false, false);
}

// --- the current layer, keeping the layers alike, the layer box ----------------------------------

void TVelbrinView::DoLayersSync() {
    if (FLayers.empty()) return;
    // Changes made through the platform bitmap (size, format) are taken over.
    if (FBitmap && FBitmap->Location() == vlTBitmap && FBitmap->GetVclBitmap()) FBitmap->UpdateFromTBitmap();
    // Done before the early return below, so the current layer holds the working bitmap even when
    // syncing is off.
    if (TVLLayer* cur = GetCurrentLayer()) cur->Bitmap = FBitmap;
    if (!FLayersSync || FLayers.size() < 2) return;
    // The target is the largest width and the largest height taken separately: 100 x 80 and 60 x
    // 120 both become 100 x 120. No bitmap is cut, and the old pixels stay at the top left.
    int32_t w = 0, h = 0;
    for (const auto& l : FLayers) {
        w = std::max(w, l->Bitmap->GetWidth());
        h = std::max(h, l->Bitmap->GetHeight());
    }
    const int32_t back = static_cast<int32_t>(plat::ColorToRGB(Background()));
    for (const auto& l : FLayers) {
        TVLBitmap& b = *l->Bitmap;
        if (b.GetWidth() != w || b.GetHeight() != h) {
            // The channel has to exist before the resize, so that the old area stays opaque while
            // the added area gets alpha 0 and lets the layers below show through.
            if (!b.GetHasAlphaChannel()) b.GetAlphaChannel();  // made opaque
            b.Resize(w, h, back, 0, vlhLeft, vlvTop);
        }
        if (b.GetHasAlphaChannel()) {
            TVLBitmap& a = *b.GetAlphaChannel();
            if (a.GetWidth() != w || a.GetHeight() != h) a.Resize(w, h, 0, 0, vlhLeft, vlvTop);
        }
    }
}

// Ignores an index outside the list and the one already current. Code that has changed the list
// must therefore set FCurrentLayer to -1 first, or FBitmap could keep pointing at a layer that
// moved or was freed.
void TVelbrinView::SetLayersCurrent(int32_t Index) {
    if (Index < 0 || Index >= GetLayersCount() || Index == FCurrentLayer) return;
    // A selection is put aside and taken back re-placed for the new layer's position.
    bool carrySelection = false;
    if (TVLLayer* cur = GetCurrentLayer()) {
        cur->Bitmap = FBitmap;
        if (FSelectionExists) {
            // Saved while FBitmap is still the old layer's bitmap; RestoreSelection runs after the
            // switch.
            SaveSelection();
            carrySelection = true;
        }
    }
    while (Index > 0 && !FLayers[static_cast<size_t>(Index)]->Selectable) --Index;
    // An unselectable layer has passed the choice down to the nearest selectable one below it,
    // with layer 0 accepted in either case, so this may differ from the index asked for.
    FCurrentLayer = Index;
    FBitmap = FLayers[static_cast<size_t>(Index)]->Bitmap;
    if (carrySelection) RestoreSelection(true, vlrsSyncLayers);
    CallBitmapChangeEvents();
    Update();
}

int32_t TVelbrinView::LayersAdd() {
    FLayers.push_back(std::make_unique<TVLLayer>(this, false, FBitmap));
    const int32_t index = GetLayersCount() - 1;
    SetLayersCurrent(index);
    // Follows the switch so that clearing acts on the new layer and not on the one that was
    // current before.
    Clear();
    return index;
}

void TVelbrinView::DrawLayerBox(plat::TBitmap& Bitmap, int32_t Index) {
    const TVLLayer& L = *GetLayer(Index);
    // A handler replaces the built-in box entirely.
    if (OnDrawLayerBox) {
        OnDrawLayerBox(static_cast<TVLView*>(this), Bitmap, Index);
        return;
    }
    plat::TPaintCanvas* c = CanvasOf(&Bitmap);
    if (!c) return;
    c->Pen.Style = plat::psDot;
    // The outline inverts the pixels beneath it, so it shows on light and dark images alike, and
    // the clear brush leaves the inside untouched. The solid styles and copy mode are set again at
    // the end for later drawing on this canvas.
    c->Pen.Mode = plat::pmNot;
    c->Pen.Width = 1;
    c->Brush.Style = plat::bsClear;
    c->Rectangle(L.ClientRect);
    c->Pen.Style = plat::psSolid;
    c->Pen.Mode = plat::pmCopy;
    c->Brush.Style = plat::bsSolid;
}

// The order is the contract with FindLayerGrip and the grip event: four corners clockwise from the
// top left, then the middles of the left, right, top and bottom sides. For a rectangle from (10,
// 10) to (110, 60) the first grip spans 6 to 14 both ways, and the last is centred on (60, 60).
void TVelbrinView::CalcLayerGripCoords(int32_t Index, plat::TRect (&Rects)[8]) {
    const plat::TRect& r = GetLayer(Index)->ClientRect;
    const int32_t mx = (r.Left + r.Right) / 2, my = (r.Top + r.Bottom) / 2;
    const plat::TPoint points[8] = {{r.Left, r.Top}, {r.Right, r.Top}, {r.Right, r.Bottom}, {r.Left, r.Bottom},
                                    {r.Left, my},    {r.Right, my},    {mx, r.Top},         {mx, r.Bottom}};
    for (int k = 0; k < 8; ++k)
        Rects[k] = plat::TRect{points[k].X - 4, points[k].Y - 4, points[k].X + 4, points[k].Y + 4};
}

void TVelbrinView::DrawLayerGrips(plat::TBitmap& Bitmap, int32_t Index) {
    plat::TRect rects[8];
    CalcLayerGripCoords(Index, rects);
    if (OnDrawLayerGrip) {
        // A handler is called once per grip with k from 0 to 7 and draws in place of the code
        // below.
        for (int32_t k = 0; k < 8; ++k) OnDrawLayerGrip(static_cast<TVLView*>(this), Bitmap, Index, k, rects[k]);
        return;
    }
    plat::TPaintCanvas* c = CanvasOf(&Bitmap);
    if (!c) return;
    c->Pen.Style = plat::psSolid;
    c->Pen.Mode = plat::pmCopy;
    c->Pen.Color = plat::clBlack;
    c->Pen.Width = 1;
    c->Brush.Style = plat::bsSolid;
    c->Brush.Color = plat::clWhite;
    for (const plat::TRect& r : rects) c->Rectangle(r);
}

void TVelbrinView::DrawLayerOuter(plat::TBitmap& Bitmap, int32_t Index) {
    // The loop writes three bytes per pixel straight into the rows, so other formats are left
    // alone.
    if (Bitmap.PixelFormat() != plat::pf24bit) return;
    const plat::TRect& r = GetLayer(Index)->ClientRect;
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        uint8_t* row = Bitmap.ScanLine(y);
        const bool rowOutside = y < r.Top || y > r.Bottom;
        // Starting at 0 on even rows and 1 on odd ones gives a checkerboard: half the pixels
        // outside the layer turn grey and the image stays visible between them. The layer's edges
        // count as inside.
        for (int32_t x = (y & 1); x < Bitmap.Width(); x += 2)
            if (rowOutside || x < r.Left || x > r.Right) std::fill_n(row + 3 * static_cast<size_t>(x), 3, uint8_t(97));
    }
}

void TVelbrinView::SetLayersSync(bool Value) {
    if (Value == FLayersSync) return;
    FLayersSync = Value;
    // Switching on evens out the sizes at once; switching off leaves the bitmaps at the sizes they
    // have.
    if (Value) {
        DoLayersSync();
        Update();
    }
}

void TVelbrinView::SetLayersDrawBox(bool Value) {
    if (Value == FLayersDrawBox) return;
    FLayersDrawBox = Value;
    Update();
}

}  // namespace velbrin
