#include "imaging/proc/vlwallis.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/core/colorspace.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlpixelplane.h"

namespace velbrin {

namespace {

// How far the image counts as extended by its edge pixels.
constexpr int32_t kPadding = 15;
constexpr int32_t kMinWindow = 21;

// The window of Percent of Base pixels, at least kMinWindow.
int32_t WindowSize(int32_t Percent, int32_t Base) {
    const double w = std::trunc(Percent / 100.0 * Base);
    return w > kMinWindow ? int32_t(std::min(w, 1e9)) : kMinWindow;
}

}  // namespace

void _VLWallisFilter(TVLBitmap& Bitmap, int32_t WinWidthPercent, int32_t WinHeightPercent, int32_t Mean, int32_t StdDev,
                     int32_t Gain, int32_t Brightness, int32_t MaxStdDev, bool Binarize,
                     const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (Bitmap.GetPixelFormat() != vl24RGB || Bitmap.IsEmpty()) return;
    TVLPixelPlane plane = VLReadPlane(Bitmap);
    const int32_t W = plane.Width, H = plane.Height;
    const int32_t m = std::min(W, H) + 2 * kPadding - 1;
    const int32_t ww = WindowSize(WinWidthPercent, m), wh = WindowSize(WinHeightPercent, m);
    // The box of pixel x spans x - left .. x + right (centred; one more on the left for even sizes).
    const int32_t left = ww / 2, right = (ww - 1) / 2, top = wh / 2, bottom = (wh - 1) / 2;
    const double K = double(ww) * wh;
    const double md = Mean / 100.0, sdd = StdDev * 3 / 100.0, A = Gain, r = Brightness / 100.0;
    const double cap = MaxStdDev * 6 / 100.0;

    // Lightness as max + min of the channels (0..510; L = that / 510), exact in integers.
    std::vector<int32_t> light(size_t(W) * H);
    for (size_t i = 0; i < light.size(); ++i) {
        const uint8_t* p = &plane.Bytes[3 * i];
        light[i] = std::max({p[0], p[1], p[2]}) + std::min({p[0], p[1], p[2]});
    }
    auto lightAt = [&](int64_t x, int64_t y) {
        return light[size_t(std::clamp<int64_t>(y, 0, H - 1)) * W + size_t(std::clamp<int64_t>(x, 0, W - 1))];
    };

    // Processed: the pixels whose box stays within kPadding of the image.
    const int64_t px1 = std::max<int64_t>(0, int64_t(left) - kPadding), px2 = int64_t(W) - 1 + kPadding - right;
    const int64_t py1 = std::max<int64_t>(0, int64_t(top) - kPadding), py2 = int64_t(H) - 1 + kPadding - bottom;

    // Column sums of L and L^2 over the box's rows, for the columns -left-1 .. W-1+right (edge
    // columns repeated), kept up to date row by row.
    const int64_t c0 = -int64_t(left) - 1, cols = int64_t(W) + left + right + 1;
    std::vector<int64_t> s1(static_cast<size_t>(cols)), s2(static_cast<size_t>(cols));
    std::vector<int64_t> p1(size_t(cols) + 1), p2(size_t(cols) + 1);
    auto addRow = [&](int64_t y, int64_t sign) {
        for (int64_t c = 0; c < cols; ++c) {
            const int64_t v = lightAt(c0 + c, y);
            s1[size_t(c)] += sign * v;
            s2[size_t(c)] += sign * v * v;
        }
    };
    bool primed = false;
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* row = plane.Row(y);
        const bool rowDone = y >= py1 && y <= py2 && px1 <= px2;
        if (rowDone) {
            if (!primed) {
                for (int64_t yy = int64_t(y) - top; yy <= int64_t(y) + bottom; ++yy) addRow(yy, 1);
                primed = true;
            } else {
                addRow(int64_t(y) - top - 1, -1);
                addRow(int64_t(y) + bottom, 1);
            }
            for (int64_t c = 0; c < cols; ++c) {
                p1[size_t(c) + 1] = p1[size_t(c)] + s1[size_t(c)];
                p2[size_t(c) + 1] = p2[size_t(c)] + s2[size_t(c)];
            }
        }
        for (int32_t x = 0; x < W; ++x) {
            uint8_t* px = row + size_t(x) * 3;
            if (!rowDone || x < px1 || x > px2) {
                if (Binarize) px[0] = px[1] = px[2] = 255;
                continue;
            }
            const size_t lo = size_t(int64_t(x) - left - c0), hi = size_t(int64_t(x) + right - c0) + 1;
            const double sum = double(p1[hi] - p1[lo]) / 510.0;
            const double sumSq = double(p2[hi] - p2[lo]) / (510.0 * 510.0);
            const double mean = sum / K;
            double sd = std::sqrt(sumSq / K - mean * mean + 1);
            sd = std::min(sd, cap);
            const double gain = A * sdd / (A * sd + sdd + 1e-5);
            const double offset = (1 - r) * mean + r * md;
            TRGB c{px[0], px[1], px[2]};
            double hue, sat, L;
            RGB2HSL(c, hue, sat, L);
            double L2 = (L - mean) * gain + offset;
            L2 = std::isnan(L2) ? 0.0 : std::clamp(L2, 0.0, 1.0);
            if (Binarize) {
                px[0] = px[1] = px[2] = L2 > 0.5 ? 255 : 0;
            } else {
                HSL2RGB(c, hue, sat, L2);
                px[0] = c.b, px[1] = c.g, px[2] = c.r;
            }
        }
        if (OnProgress) OnProgress(Sender, int32_t(double(y) / H * 100) + 1);
    }
    VLWritePlane(plane, Bitmap);
}

}  // namespace velbrin
