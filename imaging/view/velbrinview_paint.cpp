// The single-image view's painting: the back buffer, its composition and the copy to the window.
#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmath.h"
#include "imaging/core/vlresample.h"
#include "imaging/io/velbrinio.h"
#include "imaging/view/velbrinview.h"
#include "imaging/view/vlviewglobals.h"
#include "platform/gdi/dib.h"
#include "platform/rtl/debugoutput.h"

namespace velbrin {

namespace {

// Composes the picture in a back buffer and copies it to the window. Invalidate marks the buffer
// stale; Paint then has PaintRect recompose it through PaintToEx, copy the wanted part and leave
// the moving outline to be drawn straight on the window. PaintToEx settles coordinates before
// DrawLayers puts down the background, the layers from index 0 upwards, the selection and the
// grid. Each drawn layer keeps its place in ClientRect and DrawInfo, which the selection, outline
// and grid code read later.
plat::TPaintCanvas* CanvasOf(plat::TBitmap* B) { return B ? dynamic_cast<plat::TPaintCanvas*>(B->Canvas()) : nullptr; }

// Relies on the Full flag and scans no pixels, so code that writes alpha values must keep the flag
// right. The presence test comes first because asking for a missing channel would create one.
bool AlphaOpaque(TVLBitmap& B) {
    if (!B.GetHasAlphaChannel()) return true;
    return B.GetAlphaChannel()->Full;
}

// For the time a layer is drawn, its alpha channel is limited by the mask layer above it; the
// layer's own alpha (or its lack of one) comes back afterwards, also when drawing fails.
class TMaskedAlpha {
public:
    // Both layers need a bitmap. The mask's own bitmap is changed for good: it loses its alpha
    // channel and becomes 8-bit grey, so that one byte per pixel can be read below.
    TMaskedAlpha(TVLLayer& Layer, TVLLayer& Mask) : FBitmap(*Layer.Bitmap) {
        TVLBitmap& m = *Mask.Bitmap;
        if (m.GetHasAlphaChannel()) m.RemoveAlphaChannel(false, 0);
        if (m.GetWidth() > 0 && m.GetHeight() > 0 && m.GetPixelFormat() != vl8g) m.ConvertToPixelFormat(vl8g);
        // Must be read before GetAlphaChannel is called for writing, which would create a channel
        // and hide that there was none.
        FHadAlpha = FBitmap.GetHasAlphaChannel();
        if (FHadAlpha) {
            FSaved = std::make_unique<TVLBitmap>();
            FSaved->Assign(FBitmap.GetAlphaChannel());
            FFull = FBitmap.GetAlphaChannel()->Full;
        }
        TVLBitmap& a = *FBitmap.GetAlphaChannel();  // made opaque when missing
        const int32_t bw = FBitmap.GetWidth(), bh = FBitmap.GetHeight();
        const int32_t mw = m.GetWidth(), mh = m.GetHeight();
        // Column i of the layer lies at PosX + i * display width / bitmap width of layer 0; the
        // mask column there is read (none outside the mask, or for a mask shown at size 0).
        auto map = [](int32_t Count, int32_t Pos, int32_t Display, int32_t MaskPos, int32_t MaskBitmap,
                      int32_t MaskDisplay) {
            // An entry of -1 means that no mask pixel lies there. A mask shown at size 0 leaves
            // the whole table at -1, which makes the layer fully transparent.
            std::vector<int32_t> t(static_cast<size_t>(std::max(Count, 0)), -1);
            if (MaskDisplay == 0 || MaskBitmap < 1) return t;
            for (int32_t i = 0; i < Count; ++i) {
                // Take a layer 100 pixels wide at 0, shown 200 wide, and a mask 100 wide at 50,
                // shown 100 wide. Column 30 lies at 60 and reads mask column 10; column 10 lies at
                // 20, gives -30 and stays -1.
                const double x = Pos + static_cast<double>(i) * Display / Count;
                const int32_t k = VLRoundInt32((x - MaskPos) * MaskBitmap / MaskDisplay);
                if (k >= 0 && k < MaskBitmap) t[static_cast<size_t>(i)] = k;
            }
            return t;
        };
        const auto cols = map(bw, Layer.PosX, Layer.GetWidth(), Mask.PosX, mw, Mask.GetWidth());
        const auto rows = map(bh, Layer.PosY, Layer.GetHeight(), Mask.PosY, mh, Mask.GetHeight());
        for (int32_t y = 0; y < bh; ++y) {
            uint8_t* ar = a.GetScanLine(y);
            const int32_t my = rows[static_cast<size_t>(y)];
            const uint8_t* mr = my >= 0 ? m.GetScanLine(my) : nullptr;
            for (int32_t x = 0; x < bw; ++x) {
                const int32_t mx = cols[static_cast<size_t>(x)];
                const uint8_t v = mr && mx >= 0 ? mr[mx] : 0;
                // The mask can only lower alpha: 200 under a mask value of 128 becomes 128, 100
                // stays 100, and outside the mask it drops to 0.
                ar[x] = std::min(ar[x], v);
            }
        }
        // With Full left set, AlphaOpaque would report the layer as opaque and BackgroundStep
        // could leave out the background that must show through.
        a.Full = false;
    }
    // Nothing may leave this destructor: it can run while another exception unwinds, and a second
    // one would end the program.
    ~TMaskedAlpha() {
        try {
            if (FHadAlpha) {
                TVLBitmap& a = *FBitmap.GetAlphaChannel();
                a.Assign(FSaved.get());
                a.Full = FFull;
            } else {
                FBitmap.RemoveAlphaChannel(false, 0);
            }
        } catch (...) {}
    }
    TMaskedAlpha(const TMaskedAlpha&) = delete;
    TMaskedAlpha& operator=(const TMaskedAlpha&) = delete;

private:
    TVLBitmap& FBitmap;
    // Filled only when the layer had an alpha channel; FHadAlpha tells the destructor whether to
    // copy this back or to remove the channel made for the mask.
    std::unique_ptr<TVLBitmap> FSaved;
    bool FHadAlpha = false, FFull = false;
};

}  // namespace

// ---------------------------------------------------------------- paint entry points

void TVelbrinView::Invalidate() {
    // Only this flag causes a recomposition. When the system merely uncovers part of the window,
    // the flag stays clear and Paint copies the finished buffer again.
    FBufferInvalid = true;
    // Makes Paint take the whole client area instead of the canvas's clip rectangle.
    FFullRepaint = true;
    plat::TCustomControl::Invalidate();
}

void TVelbrinView::PaintWindow(plat::TPaintCanvas&) {
    // No erasing: the buffer covers the client area.
    Paint();
}

void TVelbrinView::Paint() {
    try {
        const int32_t cw = GetClientWidth(), ch = GetClientHeight();
        if (!HasParentWindow() || cw <= 0 || ch <= 0) return;
        if (FPaintLock == 0) {
            plat::TRect r{0, 0, cw, ch};
            if (!FFullRepaint) {
                r = Canvas()->ClipRect();
                // A zero right or bottom edge is taken as no usable clip, and the rectangle is
                // stretched to the client size.
                if (r.Right == 0 || r.Bottom == 0) {
                    r.Right = cw;
                    r.Bottom = ch;
                }
            }
            PaintRect(r);
            if (OnDrawCanvas) OnDrawCanvas(static_cast<TVLView*>(this), *Canvas(), plat::TRect{0, 0, cw, ch});
        }
        FFullRepaint = false;
        // The outline goes on the window after the copy, which would otherwise wipe it out. It is
        // left out while the selection rectangle is dragged as a whole. The first argument is
        // false so that this repaint does not advance the dashes.
        if (!(FGesture.MovingGrip == 0 && FGesture.MovingRectangle)) AniPolyFunc(false, true);
        if (OnPaint) OnPaint(static_cast<TVLView*>(this));
    } catch (const std::exception& e) {
        // Logged once per view, because a failing paint is likely to fail again on each repaint
        // and would flood the debug output.
        if (!FPaintErrorLogged) plat::OutputDebugString(std::string("Image view: painting failed: ") + e.what());
        FPaintErrorLogged = true;
    } catch (...) {
        if (!FPaintErrorLogged) plat::OutputDebugString("Image view: painting failed");
        FPaintErrorLogged = true;
    }
    // Stands outside the first try block, so the version text appears even when painting the
    // picture failed.
    if (FDrawVersion) {
        try {
            DoDrawVersion();
        } catch (...) {}
    }
}

void TVelbrinView::PaintRect(const plat::TRect& Rect) {
    if (!HasParentWindow()) return;
    const int32_t cw = GetClientWidth(), ch = GetClientHeight();
    if (cw <= 0 || ch <= 0) return;
    // A new size makes the cached row pointers useless, so the buffer is resized first, its
    // wrapper updated next and the rows fetched last. The new buffer has no picture yet and is
    // therefore marked invalid.
    if (FBackPlatform->Width() != cw || FBackPlatform->Height() != ch) {
        FBackPlatform->SetSize(cw, ch);
        FBackBuffer->UpdateFromTBitmap();
        FBackRows.assign(static_cast<size_t>(ch), nullptr);
        for (int32_t y = 0; y < ch; ++y) FBackRows[static_cast<size_t>(y)] = FBackBuffer->GetScanLine(y);
        FBufferInvalid = true;
    }
    // While the own I/O component writes the bitmap on a thread, the buffer stays as it is: the
    // thread's VLM_UPDATE allows one composition, and the view's timer tries again later.
    const bool threads = FVelbrinIO && FVelbrinIO->GetAsyncRunning() > 0;
    if (!threads) FIOUpdateArrived = false;
    if (FBufferInvalid && threads && !FIOUpdateArrived) {
        // FBufferInvalid stays set, so a later paint composes. Until then the copy below shows
        // what the buffer already holds.
        FCompositionDeferred = true;
        FTimer->SetEnabled(true);
    } else if (FBufferInvalid) {
        // One update message pays for one composition; the next needs a new message for as long as
        // the thread runs.
        FIOUpdateArrived = false;
        // The whole buffer, whatever part is to be copied: it counts as valid afterwards.
        const plat::TRect clip{0, 0, cw - 1, ch - 1};  // inclusive corners
        PaintToEx(*FBackBuffer, &FBackRows, &clip, true, true);
        ++FCompositions;
        if (OnDrawBackBuffer) OnDrawBackBuffer(static_cast<TVLView*>(this));
        // Cleared only after composition and handler succeed. If either throws, the buffer stays
        // invalid and the next paint tries again.
        FBufferInvalid = false;
    }
    plat::TBitmapInfo info;
    info.bmiHeader.biWidth = cw;
    // A negative height declares the rows as running from top to bottom, so that row y of the
    // buffer is row y of the window.
    info.bmiHeader.biHeight = -ch;
    info.bmiHeader.biBitCount = 24;
    const int32_t x = std::max(Rect.Left, 0), y = std::max(Rect.Top, 0);
    const int32_t w = std::min(Rect.Right - Rect.Left, cw), h = std::min(Rect.Bottom - Rect.Top, ch);
    if (w > 0 && h > 0)
        Canvas()->StretchDIBits(x, y, w, h, x, y, w, h, FBackPlatform->Bits(), info, plat::DIB_RGB_COLORS,
                                plat::SRCCOPY);
}

// Copies the picture's part of the buffer, without the border around it, to the canvas's top left
// corner. Nothing is composed here: the result is whatever the last composition left.
void TVelbrinView::DrawTo(plat::TPaintCanvas& Canvas) {
    plat::TBitmapInfo info;
    info.bmiHeader.biWidth = FBackPlatform->Width();
    info.bmiHeader.biHeight = -FBackPlatform->Height();
    info.bmiHeader.biBitCount = 24;
    if (FDstW > 0 && FDstH > 0)
        Canvas.StretchDIBits(0, 0, FDstW, FDstH, FOffX, FOffY, FDstW, FDstH, FBackPlatform->Bits(), info,
                             plat::DIB_RGB_COLORS, plat::SRCCOPY);
}

void TVelbrinView::DrawBackgroundToCanvas(plat::TPaintCanvas& Canvas) {
    VLDrawBackground(false, Canvas, nullptr, FBackgroundStyle, Background(), 0, 0, Width(), Height(), 0, 0, 0, 0,
                     FChessSize, FChessBrush, FGradientEnd, FWallPaper.get(), FWallPaperStyle);
}

void TVelbrinView::DoDrawVersion() {
    plat::TPaintCanvas& c = *Canvas();
    c.Font.Name = "Arial";
    c.Font.Height = 13;
    c.Font.Color = plat::clBlack;
    c.Brush.Style = plat::bsSolid;
    c.Brush.Color = plat::clWhite;
    const std::string text = "Velbrin Version " + GetVelbrinVersion() + " - 7/10/2006";
    // Measured after the font is set, since the extent decides how far the text stands from the
    // right and bottom edges.
    const plat::TSize s = c.TextExtent(text);
    c.TextOut(GetClientWidth() - s.cx, GetClientHeight() - s.cy, text);
}

// ---------------------------------------------------------------- composition

void TVelbrinView::PaintToEx(TVLBitmap& Bitmap, RenderRowTable* Rows, const plat::TRect* ClipRect, bool DrawBackground,
                             bool DrawGadgets) {
    // The order matters: layers and bitmap size are brought up to date first, the paint
    // coordinates are worked out from them, and the conversion tables come last. Drawing relies on
    // all of these.
    DoLayersSync();
    SyncBitmapSize();
    CalcPaintCoords();
    CreateCoordConvLUT();
    plat::TBitmap* platform = Bitmap.Location() == vlTBitmap ? Bitmap.GetVclBitmap() : nullptr;
    if (!FBitmap || FBitmap->GetWidth() < 1 || FBitmap->GetHeight() < 1) {
        // Nothing to show: the background, so that no earlier picture stays behind.
        if (DrawBackground) BackgroundStep(Bitmap, platform, ClipRect, nullptr);
        return;
    }
    if (FBitmap->GetHasAlphaChannel()) {
        TVLBitmap* a = FBitmap->GetAlphaChannel();
        // A picture whose alpha channel differs in size is not drawn at all; the background is
        // left out too.
        if (a->GetWidth() != FBitmap->GetWidth() || a->GetHeight() != FBitmap->GetHeight()) return;
    }
    DrawLayers(Bitmap, platform, Rows, ClipRect, DrawBackground, DrawGadgets);
}

void TVelbrinView::BackgroundStep(TVLBitmap& Bitmap, plat::TBitmap* Platform, const plat::TRect* ClipRect,
                                  TVLLayer* First) {
    // First is the lowest layer about to be drawn. Passing null rules out the shortcut below, so
    // the background is painted whatever the picture's place.
    const int32_t bw = Bitmap.GetWidth(), bh = Bitmap.GetHeight();
    if (First && FOffX < 1 && FOffY < 1 && FDstW >= bw && FDstH >= bh &&
        (!FEnableAlphaChannel || AlphaOpaque(*First->Bitmap)) && First->Transparency > 254)
        return;  // the image covers the whole bitmap opaquely
    plat::TPaintCanvas* canvas = CanvasOf(Platform);
    if (!canvas) return;
    // ClipRect has inclusive corners. For an 800 by 600 bitmap, 0, 0, 799, 599 covers everything
    // and does not count as clipping; the 1 added below turns inclusive corners into the exclusive
    // ones the canvas takes.
    const bool clipped = ClipRect && !(ClipRect->Left <= 0 && ClipRect->Top <= 0 && ClipRect->Right >= bw - 1 &&
                                       ClipRect->Bottom >= bh - 1);
    if (clipped)
        canvas->IntersectClipRect(
            plat::TRect{ClipRect->Left, ClipRect->Top, ClipRect->Right + 1, ClipRect->Bottom + 1});
    // A handler that sets this to true replaces the standard background; otherwise the standard
    // one is painted over what the handler drew.
    bool handled = false;
    if (OnDrawBackground) OnDrawBackground(static_cast<TVLView*>(this), *canvas, plat::TRect{0, 0, bw, bh}, handled);
    // Rows are written directly only when nothing clips them.
    if (!handled)
        VLDrawBackground(false, *canvas, clipped ? nullptr : Platform, FBackgroundStyle, Background(), 0, 0, bw, bh,
                         FOffX, FOffY, FOffX + FDstW, FOffY + FDstH, FChessSize, FChessBrush, FGradientEnd,
                         FWallPaper.get(), FWallPaperStyle);
    // Without this the layers' boxes, the selection and the grid, drawn later on the same canvas,
    // would stay clipped.
    if (clipped) canvas->ResetClip();
}

bool TVelbrinView::RenderPlainFromCache(TVLLayer& L, TVLBitmap& Bitmap, RenderRowTable& Rows,
                                        const plat::TRect* ClipRect, TResampleFilter Filter, bool Solid) {
    // Only a shrunk picture is kept: scrolling it would otherwise resample all that shows again.
    TVLBitmap& src = *L.Bitmap;
    // Returning false tells DrawLayers to render the layer directly. Both zooms must be below 100,
    // and the source must be 24-bit RGB with no alpha channel in use.
    if (FZoomX >= 100 || FZoomY >= 100 || FScaledW < 1 || FScaledH < 1) return false;
    if (src.GetPixelFormat() != vl24RGB || (FEnableAlphaChannel && src.GetHasAlphaChannel())) return false;
    // The kept picture is rebuilt when source, size, filter or generation differs. Pixels edited
    // in place show only through FGeneration, so it has to change with them.
    if (FScaled.Source != &src || FScaled.Width != FScaledW || FScaled.Height != FScaledH ||
        FScaled.Generation != FGeneration || FScaled.Filter != Filter) {
        FScaled.Image.Allocate(FScaledW, FScaledH, vl24RGB);
        _ResampleEx(src, FScaled.Image, Filter);
        FScaled.Source = &src;
        FScaled.Width = FScaledW;
        FScaled.Height = FScaledH;
        FScaled.Generation = FGeneration;
        FScaled.Filter = Filter;
    }
    RenderColumnTable columns;
    RenderLineTable lines;
    // Source and destination have the same size, so this is a plain copy without a filter. With
    // FScaledW 1000 and FDstW 400, scrolling moves a window of 400 columns over the 1000 and
    // resamples nothing.
    FScaled.Image.RenderToTVLBitmap(Bitmap, Rows, columns, lines, ClipRect, FOffX, FOffY, FDstW, FDstH,
                                    QuantizeViewX(FViewX), QuantizeViewY(FViewY), FDstW, FDstH, false, Solid,
                                    L.Transparency, rfNone, true, L.Operation);
    return true;
}

// Gives the layers their ClientRect without drawing. The tests for skipping a layer and for a
// plain one repeat those in DrawLayers and must change together with them, or the places would no
// longer match the picture.
void TVelbrinView::PlaceLayers() {
    // The places DrawLayers gives the layers it draws (before any cropping).
    for (size_t i = 0; i < FLayers.size(); ++i) {
        TVLLayer& L = *FLayers[i];
        if (!L.Visible || !L.Bitmap) continue;
        const int32_t lw = L.Bitmap->GetWidth(), lh = L.Bitmap->GetHeight();
        if ((lw < MinLayerSize && lh < MinLayerSize) || lw < 1 || lh < 1) continue;
        if (FDstW == 0 || FDstH == 0) break;
        const bool plain = FLayersSync || (i == 0 && L.Width == 0 && L.Height == 0 && L.PosX == 0 && L.PosY == 0);
        if (plain) {
            L.ClientRect = plat::TRect{FOffX, FOffY, FOffX + FDstW, FOffY + FDstH};
        } else {
            // Both edges go through the same conversion instead of scaling the width alone, so
            // layers that touch in bitmap pixels also touch on the screen.
            const int32_t dx = XBmp2Scr(L.PosX), dy = YBmp2Scr(L.PosY);
            L.ClientRect = plat::TRect{dx, dy, XBmp2Scr(L.PosX + L.GetWidth()), YBmp2Scr(L.PosY + L.GetHeight())};
        }
    }
}

// Lower indexes are drawn first and later layers lie over them. The variable first stays true
// until a layer is really drawn, so the background goes in just once: under the lowest drawn
// layer, or alone at the end.
void TVelbrinView::DrawLayers(TVLBitmap& Bitmap, plat::TBitmap* Platform, RenderRowTable* Rows,
                              const plat::TRect* ClipRect, bool DrawBackground, bool DrawGadgets) {
    RenderRowTable ownRows;
    RenderRowTable& rows = Rows ? *Rows : ownRows;
    bool first = true;
    for (size_t i = 0; i < FLayers.size(); ++i) {
        TVLLayer& L = *FLayers[i];
        if (!L.Visible || !L.Bitmap) continue;
        int32_t lw = L.Bitmap->GetWidth(), lh = L.Bitmap->GetHeight();
        if (lw < MinLayerSize && lh < MinLayerSize) continue;
        if (lw < 1 || lh < 1) continue;
        // With an empty destination no layer can show. The loop ends with first still true, and
        // the background is painted after it.
        if (FDstW == 0 || FDstH == 0) break;

        // Lives to the end of this pass, so the layer's own alpha returns only after rendering.
        // The mask works even when it is not visible itself, and one mask layer is not limited by
        // another.
        std::optional<TMaskedAlpha> masked;
        if (!L.IsMask && i + 1 < FLayers.size() && FLayers[i + 1]->IsMask && FLayers[i + 1]->Bitmap)
            masked.emplace(L, *FLayers[i + 1]);

        // Comes after the masking because the test for an opaque picture has to see the limited
        // alpha.
        if (first && DrawBackground) BackgroundStep(Bitmap, Platform, ClipRect, &L);

        TResampleFilter filter = rfNone;
        // An unscaled layer at 100 per cent needs no filter, and while FFilterDelay is positive
        // drawing goes without one.
        if (FFilterDelay < 1 && (L.Width != 0 || L.Height != 0 || FZoomX != 100 || FZoomY != 100))
            filter = L.UseResampleFilter ? L.ResampleFilter : FZoomFilter;
        // Holds for the lowest drawn layer only, since later ones lie over pixels of other layers.
        const bool solid = first && FBackgroundStyle == vlbsSolid;
        const bool plain = FLayersSync || (i == 0 && L.Width == 0 && L.Height == 0 && L.PosX == 0 && L.PosY == 0);

        if (!plain && i > 0 && L.Magnification.Enabled && L.Magnification.Rate >= 1) {
            // The target holds just the layers below at this moment, so the magnifier shows
            // neither itself nor anything above it. Its bitmap is allocated anew, which is why the
            // size is read again.
            RefillMagnifier(L, Bitmap, filter);
            lw = L.Bitmap->GetWidth();
            lh = L.Bitmap->GetHeight();
        }
        int32_t dx, dy, dw, dh, sx = 0, sy = 0, sw = lw, sh = lh;
        if (!plain) {
            dx = XBmp2Scr(L.PosX);
            dy = YBmp2Scr(L.PosY);
            dw = XBmp2Scr(L.PosX + L.GetWidth()) - dx;
            dh = YBmp2Scr(L.PosY + L.GetHeight()) - dy;
            // Set before cropping, so it keeps the layer's full place, the same as in PlaceLayers.
            L.ClientRect = plat::TRect{dx, dy, dx + dw, dy + dh};
            if (L.Cropped && dw > 0 && dh > 0) {
                // The full sizes are kept because cropping on the left or top changes dw and dh,
                // while the scale for the right and bottom still needs the originals.
                const int32_t w0 = dw, h0 = dh;
                const int32_t zw = FLayers[0]->Bitmap->GetWidth(), zh = FLayers[0]->Bitmap->GetHeight();
                if (XScr2Bmp(dx) < 0) {
                    // A bitmap 200 wide shown as 100 at PosX -20 loses 200 / 100 * 20 = 40 source
                    // columns; 160 remain, and drawing starts at bitmap column 0.
                    sx = VLTruncInt32(static_cast<double>(lw) / L.GetWidth() * -L.PosX);
                    sw = lw - sx;
                    dx = XBmp2Scr(0);
                    dw = XBmp2Scr(L.PosX + L.GetWidth()) - dx;
                }
                if (zw < XScr2Bmp(dx + dw)) {
                    // At 100 per cent and no offset, a layer from 50 to 150 over a bitmap 120 wide
                    // keeps dw = 70. With 200 source columns for the full 100, sw becomes 140.
                    dw = XBmp2Scr(zw) - dx;
                    sw = VLTruncInt32(static_cast<double>(lw) / w0 * dw);
                }
                if (YScr2Bmp(dy) < 0) {
                    sy = VLTruncInt32(static_cast<double>(lh) / L.GetHeight() * -L.PosY);
                    sh = lh - sy;
                    dy = YBmp2Scr(0);
                    dh = YBmp2Scr(L.PosY + L.GetHeight()) - dy;
                }
                if (zh < YScr2Bmp(dy + dh)) {
                    dh = YBmp2Scr(zh) - dy;
                    sh = VLTruncInt32(static_cast<double>(lh) / h0 * dh);
                }
            }
            RenderColumnTable columns;
            RenderLineTable lines;
            L.Bitmap->RenderToTVLBitmap(Bitmap, rows, columns, lines, ClipRect, dx, dy, dw, dh, sx, sy, sw, sh,
                                        FEnableAlphaChannel, solid, L.Transparency, filter, true, L.Operation);
        } else {
            dx = FOffX;
            dy = FOffY;
            dw = FDstW;
            dh = FDstH;
            sx = FSrcX;
            sy = FSrcY;
            sw = FSrcW;
            sh = FSrcH;
            L.ClientRect = plat::TRect{dx, dy, dx + dw, dy + dh};
            // Only layer 0 keeps its shrunk picture (several layers would take turns rebuilding it).
            if (filter == rfNone || i != 0 || !RenderPlainFromCache(L, Bitmap, rows, ClipRect, filter, solid)) {
                // The view's client-to-bitmap windows are the column and line tables.
                RenderColumnTable columns;
                RenderLineTable lines;
                if (filter == rfNone && FTablesBuilt && FTabX.Scr2BmpLen >= dw && FTabY.Scr2BmpLen >= dh) {
                    const auto cx = FTabX.Scr2Bmp.begin() + FTabX.Scr2BmpStart;
                    const auto cy = FTabY.Scr2Bmp.begin() + FTabY.Scr2BmpStart;
                    // The range is checked against the real table size before copying. If it does
                    // not fit, the renderer gets empty tables.
                    if (FTabX.Scr2BmpStart + dw <= static_cast<int32_t>(FTabX.Scr2Bmp.size()) &&
                        FTabY.Scr2BmpStart + dh <= static_cast<int32_t>(FTabY.Scr2Bmp.size())) {
                        columns.assign(cx, cx + dw);
                        lines.assign(cy, cy + dh);
                    }
                }
                L.Bitmap->RenderToTVLBitmap(Bitmap, rows, columns, lines, ClipRect, dx, dy, dw, dh, sx, sy, sw, sh,
                                            FEnableAlphaChannel, solid, L.Transparency, filter, true, L.Operation);
            }
        }
        // Stored after cropping, so that source and destination describe the same area. With the
        // shrunk picture in use the source part still counts in pixels of the real bitmap, which
        // selection and grid need.
        const int32_t info[8] = {dx, dy, dw, dh, sx, sy, sw, sh};
        std::copy(std::begin(info), std::end(info), L.DrawInfo);
        // The current layer's box and grips show while the mouse moves or resizes layers (grips
        // only where it may resize); the other layers' boxes only on request.
        const int32_t index = static_cast<int32_t>(i);
        const bool current = index == FCurrentLayer;
        // Drawn right after its own layer, so a layer with a higher index can cover the box and
        // grips.
        if (DrawGadgets && Platform && L.ShowBox) {
            const bool resizing = FMouseInteract.Contains(miResizeLayers);
            if (current) {
                if (resizing || FMouseInteract.Contains(miMoveLayers)) DrawLayerBox(*Platform, index);
                if (resizing && !L.Locked) DrawLayerGrips(*Platform, index);
            } else if (FLayersDrawBox) {
                DrawLayerBox(*Platform, index);
            }
        }
        if (DrawGadgets && Platform && L.DrawOuter && current) DrawLayerOuter(*Platform, index);
        first = false;
    }
    if (first && DrawBackground) BackgroundStep(Bitmap, Platform, ClipRect, nullptr);
    if (DrawGadgets) {
        // Both come after the loop, to lie over all layers and to find the current layer's
        // DrawInfo up to date.
        PaintSelection(Bitmap);
        PaintGrid(Bitmap);
    }
}

void TVelbrinView::RefillMagnifier(TVLLayer& L, TVLBitmap& Composed, TResampleFilter Filter) {
    TVLBitmap& b = *L.Bitmap;
    const int32_t w = L.GetWidth(), h = L.GetHeight();
    if (w < 1 || h < 1) return;
    const double rate = L.Magnification.Rate;
    // The client rectangle shown, centred on the layer's centre.
    const int32_t sw = VLTruncInt32(w / (rate / FZX)), sh = VLTruncInt32(h / (rate / FZY));
    const int32_t cx = XBmp2Scr(L.PosX) + VLTruncInt32(w * FZX / 2), cy = YBmp2Scr(L.PosY) + VLTruncInt32(h * FZY / 2);
    const int32_t left = cx - sw / 2, top = cy - sh / 2;
    if (L.Magnification.Source == vlmBackgroundLayer) {
        if (b.Location() == vlTBitmap) b.SetLocation(vlMemory);
        b.Allocate(w, h, vl24RGB);
        TVLBitmap& zero = *FLayers[0]->Bitmap;
        const int32_t x1 = XScr2Bmp(left), y1 = YScr2Bmp(top);
        const int32_t x2 = XScr2Bmp(left + sw), y2 = YScr2Bmp(top + sh);
        const int32_t zw = zero.GetWidth(), zh = zero.GetHeight();
        // The source must lie wholly inside layer 0 and be smaller than it in at least one
        // direction. A rectangle crossing the edge is neither clipped nor moved inwards.
        if (x1 >= 0 && y1 >= 0 && x2 <= zw && y2 <= zh && x2 > x1 && y2 > y1 && (x2 - x1 < zw || y2 - y1 < zh)) {
            b.Fill(0);
            zero.RenderToTVLBitmapEx(b, 0, 0, w, h, x1, y1, x2 - x1, y2 - y1, 255, Filter, vllNormal);
        }
    } else {
        b.SetLocation(vlTBitmap);
        b.Allocate(w, h, vl24RGB);
        // This source is counted in client pixels of the picture composed so far, whereas the
        // branch above reads layer 0 in its own bitmap pixels.
        if (sw > 0 && sh > 0) Composed.StretchRectTo(b, 0, 0, w, h, left, top, sw, sh, rfNone, 255);
    }
    TVLBitmap& a = *b.GetAlphaChannel();
    if (L.Magnification.Style == vlmRectangle) {
        a.Fill(255);
    } else {
        // A filled ellipse over the whole alpha channel.
        const double rx = w / 2.0, ry = h / 2.0;
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = a.GetScanLine(y);
            // The half takes the pixel's centre. In a 4 by 4 layer the corner pixel gives 0.75
            // squared twice, 1.125, and is transparent; its right neighbour gives 0.625 and is
            // opaque.
            const double dy = (y + 0.5 - ry) / ry;
            for (int32_t x = 0; x < w; ++x) {
                const double dx = (x + 0.5 - rx) / rx;
                row[x] = dx * dx + dy * dy <= 1 ? 255 : 0;
            }
        }
    }
    // The flag has to follow the values just written, because AlphaOpaque reads nothing else.
    a.Full = L.Magnification.Style == vlmRectangle;
}

void TVelbrinView::PaintGrid(TVLBitmap& Bitmap) {
    TVLLayer* L = GetCurrentLayer();
    if (!FDisplayGrid || !L || !L->Visible || !L->Bitmap) return;
    // One direction at or above the limit is enough to show the grid.
    if (FZoomX < vlgMINZOOMDISPLAYGRID && FZoomY < vlgMINZOOMDISPLAYGRID) return;
    if (L->Bitmap->GetWidth() == 1 && L->Bitmap->GetHeight() == 1) return;
    plat::TPaintCanvas* c = CanvasOf(Bitmap.Location() == vlTBitmap ? Bitmap.GetVclBitmap() : nullptr);
    const int32_t dx = L->DrawInfo[0], dy = L->DrawInfo[1], dw = L->DrawInfo[2], dh = L->DrawInfo[3];
    const int32_t sw = L->DrawInfo[6], sh = L->DrawInfo[7];
    if (!c || sw < 1 || sh < 1) return;
    c->Pen = vlgGRIDPEN();
    for (int32_t g = 0; g <= sw; ++g) {
        const int32_t x = VLRoundInt32(dx + g * (static_cast<double>(dw) / sw));
        c->MoveTo(x, dy);
        c->LineTo(x, dy + dh);
    }
    for (int32_t r = 0; r <= sh; ++r) {
        const int32_t y = VLRoundInt32(dy + r * (static_cast<double>(dh) / sh));
        c->MoveTo(dx, y);
        c->LineTo(dx + dw, y);
    }
}

// ---------------------------------------------------------------- painting properties

void TVelbrinView::SetGradientEndColor(plat::TColor Value) {
    FGradientEnd = Value;
    Update();
}

void TVelbrinView::SetChessboardStyle(int32_t Size, plat::TBrushStyle BrushStyle) {
    // A size of 0 or less becomes 1. The new style shows with the next composition.
    FChessSize = std::max(Size, 1);
    FChessBrush = BrushStyle;
}

void TVelbrinView::SetWallPaper(const plat::TBitmap* Value) {
    if (Value)
        FWallPaper->Assign(*Value);
    else
        FWallPaper = std::make_unique<plat::TBitmap>();
    // After either branch FWallPaper holds a bitmap, an empty one for null, so the drawing code
    // can pass its pointer on without a test.
    Update();
}

void TVelbrinView::SetWallPaperStyle(TVLWallPaperStyle Value) {
    if (Value == FWallPaperStyle) return;
    FWallPaperStyle = Value;
    Update();
}

void TVelbrinView::SetDisplayGrid(bool Value) {
    FDisplayGrid = Value;
    Update();
}

void TVelbrinView::SetEnableAlphaChannel(bool Value) {
    // Beyond blending, this decides whether a picture with alpha may skip the background and
    // whether its shrunk copy may be kept.
    FEnableAlphaChannel = Value;
    Update();
}

void TVelbrinView::SetDrawVersion(bool Value) {
    FDrawVersion = Value;
    Update();
}

}  // namespace velbrin
