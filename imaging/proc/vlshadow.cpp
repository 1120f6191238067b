/*
 * Draws shadows by rewriting a bitmap's opacity and the colour of its transparent pixels. The two
 * blur-based drop shadows copy the alpha channel, blur and shift the channel in place, then merge
 * it with the copy pixel by pixel; the copy must come first because the blur overwrites the
 * original opacity. The inner shadow blurs an enlarged copy instead and uses it to tint the
 * colours. The stamped variant collects Gaussian stamps in its own buffer and leaves the channel
 * unwritten until its last pass. In the blur-based functions a margin derived from radius and
 * offset sizes the working area, and a negative margin ends them early.
 */
#include "imaging/proc/vlshadow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlconvolve.h"
#include "imaging/proc/vlfilterpresets.h"
#include "imaging/proc/vlgaussblur.h"

namespace velbrin {

namespace {

// Shared gate of the two blur-based drop shadows. An empty bitmap is refused here, so the later
// clamps to w - 1 and h - 1 have a valid range.
bool ShadowFormat(TVLBitmap& Bitmap) {
    const TVLPixelFormat f = Bitmap.GetPixelFormat();
    return (f == vl24RGB || f == vl1g) && !Bitmap.IsEmpty();
}

// A separate vl8g copy of the alpha channel.
void CopyAlpha(TVLBitmap& Alpha, TVLBitmap& Copy) {
    Copy.Allocate(Alpha.GetWidth(), Alpha.GetHeight(), vl8g);
    Alpha.CopyRectTo(Copy, 0, 0, 0, 0, Alpha.GetWidth(), Alpha.GetHeight());
}

// Where the original opacity s is 0 and the shadow a differs, the pixel takes the shadow (its
// colour and opacity a); elsewhere the opacity goes back to s. Rows y1..y2, columns x1..x2.
void CombineShadow(TVLBitmap& Bitmap, TVLBitmap& Saved, TVLBitmap& Alpha, TRGB Colour, int32_t x1, int32_t y1,
                   int32_t x2, int32_t y2) {
    const bool rgb = Bitmap.GetPixelFormat() == vl24RGB;
    for (int32_t y = y1; y <= y2; ++y)
        for (int32_t x = x1; x <= x2; ++x) {
            const uint8_t s = Saved.GetPixels_vl8(x, y), a = Alpha.GetPixels_vl8(x, y);
            // With s = 0 and a = 90 the pixel is recoloured and keeps opacity 90; with s = 120 and
            // a = 200 the opacity returns to 120 and the colour stays. Where both are 0 nothing
            // visible changes, so the colour is left alone.
            if (s != 0 || s == a) {
                Alpha.SetPixels_vl8(x, y, s);
            } else if (rgb) {
                Bitmap.SetPixels_vl24RGB(x, y, Colour);
            } else {
                Bitmap.SetPixels_vl1g(x, y, false);
            }
        }
    // The flag is cleared without scanning the channel, since shadow pixels are normally only
    // partly opaque.
    Alpha.Full = false;
}

}  // namespace

int32_t VLShadowMargin(double Radius, int32_t OffsetX, int32_t OffsetY) {
    // Widening to 64 bits before taking the absolute value keeps an offset of INT32_MIN from
    // overflowing. Radius 2 with offsets 3 and -4 gives 2 * 4 + 10 = 18.
    const int64_t offset = std::max(std::llabs(int64_t(OffsetX)), std::llabs(int64_t(OffsetY)));
    const double blur = std::trunc(5 * Radius);
    // Written as a negated comparison so that NaN fails it too; the bound also keeps the cast to
    // int64_t below in range.
    if (!(std::fabs(blur) < 1e15)) return -1;
    const int64_t m = std::max<int64_t>(2 * offset + int64_t(blur), 1);
    return m > INT32_MAX ? -1 : int32_t(m);
}

void _VLAddSoftShadow(TVLBitmap& Bitmap, double Radius, int32_t OffsetX, int32_t OffsetY, bool AdaptSize, TRGB Colour,
                      const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (!ShadowFormat(Bitmap) || Bitmap.IsAlpha()) return;
    const int32_t m = VLShadowMargin(Radius, OffsetX, OffsetY);
    if (m < 0) return;
    if (AdaptSize) {
        // Both new sizes are checked in 64 bits before the bitmap is touched, so a refusal leaves
        // it as it was.
        if (int64_t(Bitmap.GetWidth()) + m > INT32_MAX || int64_t(Bitmap.GetHeight()) + m > INT32_MAX) return;
        Bitmap.GetAlphaChannel()->Full = false;
        Bitmap.Resize(Bitmap.GetWidth() + m, Bitmap.GetHeight() + m, 0, 0, vlhCenter, vlvCenter);
    }
    // The channel and the size are taken after the optional Resize, so the saved copy, the blur
    // and the merge all cover the enlarged picture.
    TVLBitmap& alpha = *Bitmap.GetAlphaChannel();
    alpha.Full = false;
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    TVLBitmap saved;
    CopyAlpha(alpha, saved);
    _VLGBlur(alpha, Radius, OnProgress, Sender);
    // The whole channel moves to (OffsetX, OffsetY), the last argument 0 being the opacity for the
    // uncovered strip.
    if (OffsetX != 0 || OffsetY != 0) alpha.MoveRegion(0, 0, w - 1, h - 1, OffsetX, OffsetY, 0);
    CombineShadow(Bitmap, saved, alpha, Colour, 0, 0, w - 1, h - 1);
}

void _VLAddInnerShadow(TVLBitmap& Bitmap, double Radius, int32_t OffsetX, int32_t OffsetY, TRGB Colour,
                       const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (Bitmap.GetPixelFormat() != vl24RGB || Bitmap.IsEmpty() || Bitmap.IsAlpha()) return;
    const int32_t m = VLShadowMargin(Radius, OffsetX, OffsetY);
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    if (m < 0 || int64_t(w) + m > INT32_MAX || int64_t(h) + m > INT32_MAX) return;
    TVLBitmap& alpha = *Bitmap.GetAlphaChannel();
    alpha.Full = false;
    TVLBitmap t;
    CopyAlpha(alpha, t);
    // The room around the copy lets the blur fade out past the picture's edges, so opaque pixels
    // at the border are shaded as well.
    t.Resize(w + m, h + m, 0, 0, vlhCenter, vlvCenter);
    _VLGBlur(t, Radius, OnProgress, Sender);
    if (OffsetX != 0 || OffsetY != 0) t.MoveRegion(0, 0, w + m - 1, h + m - 1, OffsetX, OffsetY, 0);
    // Half the margin lies on each side of the centred copy, so picture pixel (x, y) is read at (x
    // + half, y + half).
    const int32_t half = m / 2;
    const int32_t shade[3] = {Colour.b, Colour.g, Colour.r};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // The factor 1024 together with the shift by 18 below amounts to a division by 256.
            const int32_t u = (255 - t.GetPixels_vl8(x + half, y + half)) * 1024;
            TRGB p = Bitmap.GetPixels_vl24RGB(x, y);
            uint8_t* c[3] = {&p.b, &p.g, &p.r};
            for (int k = 0; k < 3; ++k) {
                // The step never passes the shade, so the channel stays within 0..255. From 200
                // toward 0 with t = 0 the step is floor(-199.2) = -200 and gives 0; from 0 toward
                // 255 it is 254, one short of the shade.
                const int64_t d = int64_t(shade[k] - *c[k]) * u;
                *c[k] = uint8_t(*c[k] + (d >> 18));  // arithmetic shift: a true floor for negative d
            }
            Bitmap.SetPixels_vl24RGB(x, y, p);
        }
}

int32_t _VLAddSoftShadowRect(TVLBitmap& Bitmap, double Radius, int32_t OffsetX, int32_t OffsetY, int32_t x1, int32_t y1,
                             int32_t x2, int32_t y2) {
    const bool boxBlur = Radius == 0;
    // The margin is worked out before the format test because it is the answer even when nothing
    // is drawn.
    const int32_t m = VLShadowMargin(boxBlur ? 2 : Radius, OffsetX, OffsetY);
    if (!ShadowFormat(Bitmap) || Bitmap.IsAlpha() || m < 0) return m;
    const int32_t half = m / 2;
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    TVLBitmap& alpha = *Bitmap.GetAlphaChannel();
    alpha.Full = false;
    TVLBitmap saved;
    CopyAlpha(alpha, saved);
    // Coordinates are widened to 64 bits by the callers of these clamps, so adding or subtracting
    // a margin cannot wrap before the value is cut to the picture.
    auto cx = [&](int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, w - 1)); };
    auto cy = [&](int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, h - 1)); };
    const int32_t X1 = cx(int64_t(x1) - half), Y1 = cy(int64_t(y1) - half);
    const int32_t X2 = cx(int64_t(x2) + half), Y2 = cy(int64_t(y2) + half);
    if (boxBlur)
        _ApplyFilter8(alpha, VLGetFilter(1), X1, Y1, X2, Y2);  // exclusive ends: column X2, row Y2 stay
    else
        _VLGBlurRect8(alpha, X1, Y1, X2, Y2, Radius);
    if (OffsetX != 0 || OffsetY != 0)
        alpha.MoveRegion(X1, Y1, X2, Y2, int32_t(std::clamp<int64_t>(int64_t(X1) + OffsetX, INT32_MIN, INT32_MAX)),
                         int32_t(std::clamp<int64_t>(int64_t(Y1) + OffsetY, INT32_MIN, INT32_MAX)), 0);
    // The merge covers a full margin around the rectangle, not half, because the blurred region
    // has moved. With radius 2 and offset 4 the margin is 18: the region reaches 9 out, and 13
    // after the move.
    CombineShadow(Bitmap, saved, alpha, TRGB{0, 0, 0}, cx(int64_t(x1) - m), cy(int64_t(y1) - m), cx(int64_t(x2) + m),
                  cy(int64_t(y2) + m));
    return m;
}

void _VLAddSoftShadowRect2(TVLBitmap& Bitmap, int32_t Size, double Intensity, int32_t OffsetX, int32_t OffsetY,
                           int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (Size <= 0 || Bitmap.GetPixelFormat() != vl24RGB || Bitmap.IsEmpty() || Bitmap.IsAlpha()) return;
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    const double k = (100 - Intensity) / 100;
    const int32_t h = Size / 2;
    std::vector<double> g(static_cast<size_t>(Size));
    for (int32_t i = 0; i < Size; ++i) {
        const double t = (i - h) / (Size / 5.0);
        // The kernel is separable: a stamp's weight is the product of two entries, so the -k term
        // counts twice. Intensity 100 gives a centre weight of 1; Intensity 50 gives exp(-1), and
        // an opaque pixel then stamps 255 * 24109 / 65536 = 93 at the centre.
        g[size_t(i)] = std::exp(-k - t * t / 2);
    }
    const int32_t X1 = int32_t(std::max<int64_t>(int64_t(x1) - h, 0)),
                  Y1 = int32_t(std::max<int64_t>(int64_t(y1) - h, 0));
    const int32_t X2 = int32_t(std::min<int64_t>(int64_t(x2) + h, W - 1)),
                  Y2 = int32_t(std::min<int64_t>(int64_t(y2) + h, H - 1));
    if (X2 < X1 || Y2 < Y1) return;
    const int32_t aw = X2 - X1 + 1, ah = Y2 - Y1 + 1;
    std::vector<uint8_t> A(size_t(aw) * size_t(ah), 0);
    TVLBitmap& alpha = *Bitmap.GetAlphaChannel();
    // Maps picture coordinates to the buffer, whose first cell is (X1, Y1); callers must stay
    // within X1..X2 and Y1..Y2.
    auto at = [&](int32_t x, int32_t y) -> uint8_t& { return A[size_t(y - Y1) * size_t(aw) + size_t(x - X1)]; };
    // The outermost rows and columns of the picture are not visited, so all eight neighbours read
    // below exist.
    for (int32_t y = std::max(Y1, 1); y <= std::min(Y2, H - 2); ++y)
        for (int32_t x = std::max(X1, 1); x <= std::min(X2, W - 2); ++x) {
            const uint8_t a = alpha.GetPixels_vl8(x, y);
            if (a == 0) continue;
            int32_t around = 0;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx)
                    if (dx || dy) around += alpha.GetPixels_vl8(x + dx, y + dy);
            // 2040 is 8 * 255: a pixel whose eight neighbours are all fully opaque is interior and
            // stamps nothing, which saves most of the work on solid areas.
            if (around < 2040) {
                const int64_t sx = int64_t(x) + OffsetX, sy = int64_t(y) + OffsetY;
                // Only the part of the stamp inside the area exists to be written.
                const int64_t r1 = std::max<int64_t>({sy - h, 0, Y1}), r2 = std::min<int64_t>({sy + h - 1, H - 1, Y2});
                const int64_t c1 = std::max<int64_t>({sx - h, 0, X1}), c2 = std::min<int64_t>({sx + h - 1, W - 1, X2});
                for (int64_t r = r1; r <= r2; ++r)
                    for (int64_t c = c1; c <= c2; ++c) {
                        // Clipping keeps c within sx - h..sx + h - 1, so the index runs from 0 to
                        // at most 2h - 1 and fits in the Size entries.
                        const uint32_t kv = uint32_t(g[size_t(c - sx + h)] * g[size_t(r - sy + h)] * 65536);
                        uint8_t& v = at(int32_t(c), int32_t(r));
                        // Overlapping stamps keep the larger value instead of adding up, so a long
                        // edge does not darken with the number of its pixels.
                        v = uint8_t(std::max<uint32_t>(v, uint32_t(a) * kv / 65536));
                    }
            }
            // The pixel's own opacity replaces what earlier stamps left here; stamps of pixels
            // visited later can only raise it.
            at(x, y) = a;
        }
    for (int32_t y = Y1; y <= Y2; ++y)
        for (int32_t x = X1; x <= X2; ++x) {
            // The old opacity must be tested before the next line overwrites it. Every fully
            // transparent pixel of the area turns black, whether or not a stamp reached it.
            if (alpha.GetPixels_vl8(x, y) == 0) Bitmap.SetPixels_vl24RGB(x, y, TRGB{0, 0, 0});
            alpha.SetPixels_vl8(x, y, at(x, y));
        }
    alpha.Full = false;
}

}  // namespace velbrin
