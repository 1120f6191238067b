#include "imaging/proc/vlrotate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/vlaccessscope.h"
#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/proc/vlflip.h"
#include "imaging/proc/vlgeomwork.h"
#include "imaging/proc/vlrotateaa.h"
#include "imaging/proc/vlrotatenearest.h"
#include "platform/gdi/bitmap.h"

namespace velbrin {

int64_t VLTurnBandBytes = int64_t(32) << 20;

namespace {

// Copies pixel From of row Source to pixel To of row Dest; Bits per pixel is 1, 4 or a multiple
// of 8.
inline void CopyPixel(const uint8_t* Source, int32_t From, uint8_t* Dest, int32_t To, int32_t Bits) {
    switch (Bits) {
        case 1: _SetPixelbw(Dest, To, _GetPixelbw(Source, From)); return;
        case 4: {
            const uint8_t v = (From & 1) ? (Source[From >> 1] & 0x0F) : (Source[From >> 1] >> 4);
            uint8_t& d = Dest[To >> 1];
            d = (To & 1) ? static_cast<uint8_t>((d & 0xF0) | v) : static_cast<uint8_t>((d & 0x0F) | (v << 4));
            return;
        }
        case 8: Dest[To] = Source[From]; return;
        case 24: {
            const uint8_t* s = Source + int64_t(From) * 3;
            uint8_t* d = Dest + int64_t(To) * 3;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            return;
        }
        default: {
            const int32_t n = Bits / 8;
            std::memcpy(Dest + int64_t(To) * n, Source + int64_t(From) * n, static_cast<size_t>(n));
        }
    }
}

// Writes into destination row y of the turned picture the pixels that source rows First..Last-1
// (Rows[0] is row First) give it. W, H are the source's size.
void FillTurnedRow(const uint8_t* const* Rows, int32_t First, int32_t Last, int32_t W, int32_t H, int32_t Bits,
                   bool Clockwise, int32_t y, uint8_t* Dest) {
    // Counter-clockwise: destination row y is source column W - 1 - y, source row r its pixel r.
    // Clockwise: destination row y is source column y, source row r its pixel H - 1 - r.
    const int32_t column = Clockwise ? y : W - 1 - y;
    for (int32_t r = First; r < Last; ++r) CopyPixel(Rows[r - First], column, Dest, Clockwise ? H - 1 - r : r, Bits);
}

bool TurnableBits(int32_t Bits) { return Bits == 1 || Bits == 4 || (Bits > 0 && Bits % 8 == 0); }

// Fills Dest, already allocated H x W in Source's format, with Source turned.
void TurnPixels(TVLBitmap& Source, TVLBitmap& Dest, bool Clockwise) {
    const int32_t w = Source.GetWidth(), h = Source.GetHeight(), bits = Source.GetBitCount();
    const int32_t destRowLen = Dest.GetRowLen();
    TVLAccessScope readSource(Source, {vldRead});
    // Each destination row is written once per band of source rows, so it must be read back too.
    TVLAccessScope readWriteDest(Dest, {vldRead, vldWrite});
    int32_t band = h;
    if (Source.Location() == vlFile)
        band = static_cast<int32_t>(std::clamp<int64_t>(VLTurnBandBytes / std::max(1, Source.GetRowLen()), 1, h));
    std::vector<const uint8_t*> rows;
    for (int32_t first = 0; first < h; first += band) {
        const int32_t last = std::min(h, first + band);
        rows.clear();
        for (int32_t r = first; r < last; ++r) rows.push_back(Source.GetRow(r));
        for (int32_t y = 0; y < w; ++y) {
            uint8_t* d = Dest.GetScanLine(y);
            // The first band starts every row from zeros, the bits and bytes after its last pixel too.
            if (first == 0) std::memset(d, 0, static_cast<size_t>(destRowLen));
            FillTurnedRow(rows.data(), first, last, w, h, bits, Clockwise, y, d);
        }
        for (int32_t r = last - 1; r >= first; --r) Source.FreeRow(r);
    }
    Dest.FreeAllMaps();
    Source.FreeAllMaps();
}

// Dest (another bitmap than Source) becomes Source turned, with palette, Full flag and alpha channel.
void TurnInto(TVLBitmap& Source, TVLBitmap& Dest, bool Clockwise) {
    const int32_t w = Source.GetWidth(), h = Source.GetHeight();
    const bool empty = Source.IsEmpty();
    if (!empty && !TurnableBits(Source.GetBitCount())) return;
    Dest.ForceReallocate = true;
    Dest.Allocate(h, w, Source.GetPixelFormat());
    const int32_t n = std::min(Source.GetPaletteLen(), Dest.GetPaletteLen());
    for (int32_t i = 0; i < n; ++i) Dest.SetPalette(i, Source.GetPalette(i));
    if (!empty) TurnPixels(Source, Dest, Clockwise);
    Dest.Full = Source.Full;
    TVLBitmap* alpha = Source.GetHasAlphaChannel() && !empty ? Source.GetAlphaChannel() : nullptr;
    TVLBitmap* destAlpha = alpha ? Dest.GetAlphaChannel() : nullptr;
    if (!destAlpha) {
        Dest.RemoveAlphaChannel(false, 0);
        return;
    }
    destAlpha->ForceReallocate = true;
    destAlpha->Allocate(h, w, vl8g);
    if (alpha->GetWidth() == w && alpha->GetHeight() == h && alpha->GetBitCount() == 8) {
        TurnPixels(*alpha, *destAlpha, Clockwise);
        destAlpha->Full = alpha->Full;
    } else {
        destAlpha->Fill(255);  // an alpha channel out of step with its image: opaque
    }
}

// Bitmap takes over the image, palette, Full flag and alpha channel of Turned, keeping its own
// storage kind and settings.
void TakeOver(TVLBitmap& Bitmap, TVLBitmap& Turned) {
    Bitmap.AssignImage(Turned);
    Bitmap.Full = Turned.Full;
    TVLBitmap* alpha = Turned.GetHasAlphaChannel() ? Turned.GetAlphaChannel() : nullptr;
    TVLBitmap* own = alpha ? Bitmap.GetAlphaChannel() : nullptr;
    if (own) {
        own->AssignImage(*alpha);
        own->Full = alpha->Full;
    } else {
        Bitmap.RemoveAlphaChannel(false, 0);
    }
}

void Turn(TVLBitmap& Source, TVLBitmap& Dest, bool Clockwise) {
    if (&Source != &Dest) {
        TurnInto(Source, Dest, Clockwise);
        return;
    }
    TVLBitmap turned;
    turned.MinFileSize = Source.MinFileSize;
    TurnInto(Source, turned, Clockwise);
    if (!turned.IsEmpty()) TakeOver(Source, turned);
}

void TurnPlatform(const plat::TBitmap& Source, plat::TBitmap& Dest, bool Clockwise) {
    if (&Source == &Dest) {
        plat::TBitmap turned;
        TurnPlatform(Source, turned, Clockwise);
        Dest.Assign(turned);
        return;
    }
    const int32_t w = Source.Width(), h = Source.Height(), bits = Source.BitsPerPixel();
    Dest.SetPixelFormat(Source.PixelFormat());
    Dest.SetMonochrome(Source.Monochrome());
    Dest.SetSize(h, w);
    for (int32_t i = 0; i < Source.PaletteSize(); ++i) Dest.SetPaletteEntry(i, Source.GetPaletteEntry(i));
    if (Source.Empty() || !TurnableBits(bits)) return;
    std::vector<const uint8_t*> rows(static_cast<size_t>(h));
    for (int32_t r = 0; r < h; ++r) rows[static_cast<size_t>(r)] = Source.ScanLine(r);
    for (int32_t y = 0; y < w; ++y) {
        uint8_t* d = Dest.ScanLine(y);
        std::memset(d, 0, static_cast<size_t>(Dest.BytesPerLine()));
        FillTurnedRow(rows.data(), 0, h, w, h, bits, Clockwise, y, d);
    }
}

}  // namespace

void _Rot90Ex(TVLBitmap& Source, TVLBitmap& Dest) { Turn(Source, Dest, false); }
void _Rot90oEx(TVLBitmap& Source, TVLBitmap& Dest) { Turn(Source, Dest, true); }
void _Rot90Ex8(TVLBitmap& Source, TVLBitmap& Dest) { Turn(Source, Dest, false); }
void _Rot90oEx8(TVLBitmap& Source, TVLBitmap& Dest) { Turn(Source, Dest, true); }

void _Rot90(const plat::TBitmap& Source, plat::TBitmap& Dest) { TurnPlatform(Source, Dest, false); }
void _Rot90o(const plat::TBitmap& Source, plat::TBitmap& Dest) { TurnPlatform(Source, Dest, true); }

namespace {

// Thousandths of a degree of Angle, reduced into (-360000, 360000) with the sign of the angle;
// NaN when the angle is not finite. Computed in floating point, so no angle overflows.
double ReducedThousandths(double Angle) {
    if (!std::isfinite(Angle)) return std::nan("");
    return std::fmod(std::trunc(Angle * 1000.0), 360000.0);
}

// Turns Bitmap (with its alpha channel) exactly by a whole number of quarters, counter-clockwise
// for positive counts.
void TurnQuarters(TVLBitmap& Bitmap, double Thousandths) {
    switch (((static_cast<int>(Thousandths / 90000.0) % 4) + 4) % 4) {
        case 1: Turn(Bitmap, Bitmap, false); break;
        case 2:
            _FlipEx(Bitmap, fdHorizontal);
            _FlipEx(Bitmap, fdVertical);
            break;
        case 3: Turn(Bitmap, Bitmap, true); break;
        default: break;
    }
}

// blimit(Round((Previous * B + Current * (4096 - B) + 2048) / 4096)), halves to even.
inline uint8_t Blend(int32_t Previous, int32_t Current, int32_t B) {
    const int32_t v = Previous * B + Current * (4096 - B) + 2048;
    int32_t q = v >> 12;  // floor
    const int32_t rest = v & 4095;
    if (rest > 2048 || (rest == 2048 && (q & 1))) ++q;
    return static_cast<uint8_t>(q < 0 ? 0 : (q > 255 ? 255 : q));
}

template <int N>
inline void BlendPixel(uint8_t* Dest, const uint8_t* Previous, const uint8_t* Current, int32_t B) {
    for (int k = 0; k < N; ++k) Dest[k] = Blend(Previous[k], Current[k], B);
}

template <int N>
inline void FillPixels(uint8_t* Dest, int64_t Count, const uint8_t* Pixel) {
    if (Count <= 0) return;
    uint8_t p[N];
    std::memcpy(p, Pixel, N);
    bool same = true;
    for (int k = 1; k < N; ++k) same = same && p[k] == p[0];
    if (same) {
        std::memset(Dest, p[0], size_t(Count) * N);
        return;
    }
    // One pixel, then the filled part copied onto the rest, doubling each time.
    std::memcpy(Dest, p, N);
    for (int64_t done = 1; done < Count;) {
        const int64_t n = std::min(done, Count - done);
        std::memcpy(Dest + done * N, Dest, size_t(n) * N);
        done += n;
    }
}

// The three shears of a picture already turned so that C lies in -45..45 degrees (N bytes per
// pixel, Background one pixel).
template <int N>
void ShearRotate(TVLBitmap& Bitmap, double C, bool Antialias, const uint8_t* Background,
                 const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    const double theta = C * M_PI / 180.0;
    const double t = std::fabs(std::tan(theta / 2)), s = std::fabs(std::sin(theta));
    const bool positive = theta > 0;
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    const int32_t W1 = VLRoundInt32(H * t + W + 1);
    const int32_t g = VLRoundInt32((W1 - W) * s);
    const int32_t H2p = VLRoundInt32(s * W1 + H + 1);
    const int32_t o = VLRoundInt32(t * (H2p - H - g));
    const int32_t H2 = H2p - 2 * g;
    const int32_t W3 = VLRoundInt32(t * H2 + W1 + 1 - 2 * o);
    if (W <= 0 || H <= 0 || W1 <= 0 || H2 <= 0 || W3 <= 0) return;
    const double P = double(H) + W1 + H2;
    auto progress = [&](int64_t k) { geomwork::Report(OnProgress, Sender, int32_t(k * 100 / P)); };

    // Pass 1: horizontal shear of each source row into a W1 x H buffer.
    const int64_t stride1 = int64_t(W1) * N;
    // Every byte of both buffers is written before it is read: no need to clear them first.
    std::unique_ptr<uint8_t[]> b1(new uint8_t[size_t(stride1 * H)]);
    {
        geomwork::TRowTable rows(Bitmap);
        for (int32_t w = 0; w < H; ++w) {
            const double d = positive ? w * t : (H - w) * t;
            const int32_t n = VLRoundInt32(d);
            const int32_t B = VLTruncInt32((d - n) * 4096);
            uint8_t* row = b1.get() + stride1 * w;
            FillPixels<N>(row, W1, Background);
            const uint8_t* src = rows[w];
            const int32_t k0 = std::max(0, -n), k1 = std::min(W, W1 - n);
            if (!Antialias) {
                if (k1 > k0) std::memcpy(row + int64_t(n + k0) * N, src + int64_t(k0) * N, size_t(k1 - k0) * N);
            } else {
                const uint8_t* previous = k0 > 0 ? src + int64_t(k0 - 1) * N : Background;
                for (int32_t k = k0; k < k1; ++k) {
                    BlendPixel<N>(row + int64_t(n + k) * N, previous, src + int64_t(k) * N, B);
                    previous = src + int64_t(k) * N;
                }
                previous = src + int64_t(W - 1) * N;  // every source pixel becomes the previous one
                if (B > 0 && n + W < W1 && n + W >= 0) BlendPixel<N>(row + int64_t(n + W) * N, previous, Background, B);
            }
            progress(w);
        }
    }
    Bitmap.FreeAllMaps();

    // Passes 2 and 3, one result row at a time. Pass 2 shears each column of the first buffer
    // vertically: column i moves down by A2[i] with the weight B2[i]. Row r of that shear is built
    // in Line (so the W1 x H2 buffer of the whole shear is never needed), then pass 3 shears it
    // horizontally into row r of the W3 x H2 result.
    std::vector<int32_t> A2(static_cast<size_t>(W1)), B2(static_cast<size_t>(W1));
    for (int32_t i = 0; i < W1; ++i) {
        const double d = positive ? (W1 - i) * s : i * s;
        const int32_t m = VLRoundInt32(d);
        B2[size_t(i)] = VLRoundInt32((d - m) * 4096);
        A2[size_t(i)] = m - g;
    }
    std::vector<uint8_t> line(static_cast<size_t>(stride1));
    TVLBitmap result;
    geomwork::MakeLike(Bitmap, result, W3, H2);
    for (int32_t r = 0; r < H2; ++r) {
        // Pass 2, row r: source row k = r - A2[i] of column i lands here. With antialias it is
        // blended with the row before it when that one landed too (rows above the top do not
        // count); the row after the last one gets the last row blended with the background.
        for (int32_t i = 0; i < W1; ++i) {
            uint8_t* dst = line.data() + int64_t(i) * N;
            const int32_t k = r - A2[size_t(i)];
            const uint8_t* column = b1.get() + int64_t(i) * N;
            if (k >= 0 && k < H) {
                const uint8_t* cur = column + stride1 * k;
                if (Antialias) {
                    const uint8_t* prev = (k >= 1 && r >= 1) ? cur - stride1 : Background;
                    BlendPixel<N>(dst, prev, cur, B2[size_t(i)]);
                } else {
                    std::memcpy(dst, cur, N);
                }
            } else if (Antialias && k == H && B2[size_t(i)] > 0) {
                BlendPixel<N>(dst, r >= 1 ? column + stride1 * (H - 1) : Background, Background, B2[size_t(i)]);
            } else {
                std::memcpy(dst, Background, N);
            }
        }

        // Pass 3, row r.
        const double d = positive ? r * t : (H2 - r) * t;
        const int32_t m = VLRoundInt32(d);
        const int32_t B = VLRoundInt32((d - m) * 4096);
        const int32_t A = m - o;
        uint8_t* row = result.GetScanLine(r);
        const uint8_t* src = line.data();
        const int32_t i0 = std::max(0, -A), i1 = std::min(W1, W3 - A);
        if (!Antialias) {
            FillPixels<N>(row, std::min(W3, A + i0), Background);  // A + i0 is never below 0
            if (i1 > i0) std::memcpy(row + int64_t(A + i0) * N, src + int64_t(i0) * N, size_t(i1 - i0) * N);
            const int32_t after = std::max(A + i0, A + i1);
            if (after < W3) FillPixels<N>(row + int64_t(after) * N, W3 - after, Background);
        } else {
            FillPixels<N>(row, W3, Background);
            // Only pixels that land inside become the previous one.
            const uint8_t* prev = Background;
            for (int32_t i = i0; i < i1; ++i) {
                BlendPixel<N>(row + int64_t(A + i) * N, prev, src + int64_t(i) * N, B);
                prev = src + int64_t(i) * N;
            }
            if (B > 0 && A + W1 < W3 && A + W1 >= 0) BlendPixel<N>(row + int64_t(A + W1) * N, prev, Background, B);
        }
        progress(int64_t(H) + (int64_t(r) + 1) * (int64_t(W1) + H2) / H2 - 1);
    }
    geomwork::Adopt(Bitmap, result);
}

// The rotation of _RotateEx and _RotateEx8 once the angle is known to be no multiple of 90: quarter
// turns, then the shears.
template <int N>
void RotateShears(TVLBitmap& Bitmap, double Thousandths, bool Antialias, const uint8_t* Background,
                  const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    double c = Thousandths / 1000.0;
    while (c > 45) {
        Turn(Bitmap, Bitmap, false);
        c -= 90;
    }
    while (c < -45) {
        Turn(Bitmap, Bitmap, true);
        c += 90;
    }
    ShearRotate<N>(Bitmap, c, Antialias, Background, OnProgress, Sender);
}

}  // namespace

void _RotateEx(TVLBitmap& Bitmap, double Angle, bool Antialias, TRGB Background, const TVLProgressEvent& OnProgress,
               plat::TObject* Sender) {
    const double thousandths = ReducedThousandths(Angle);
    if (!std::isfinite(thousandths) || thousandths == 0) return;
    if (Bitmap.GetWidth() <= 0 || Bitmap.GetHeight() <= 0 || Bitmap.IsEmpty()) return;
    if (std::fmod(thousandths, 90000.0) == 0) {
        TurnQuarters(Bitmap, thousandths);
        return;
    }
    switch (Bitmap.GetPixelFormat()) {
        case vl24RGB: {
            auto alpha = geomwork::TakeAlpha(Bitmap);
            const uint8_t bg[3] = {Background.b, Background.g, Background.r};
            RotateShears<3>(Bitmap, thousandths, Antialias, bg, OnProgress, Sender);
            if (alpha) _RotateEx8(*alpha, Angle, Antialias, 0);
            geomwork::PutAlpha(Bitmap, std::move(alpha));
            return;
        }
        case vl1g: {
            TProgressRec progress;
            progress.ProgressEvent = OnProgress;
            progress.Sender = Sender;
            _rotate1bitEx(Bitmap, Angle, Background.r && Background.g && Background.b, progress);
            return;
        }
        case vl8g:
        case vl8p:
            _RotateEx8(Bitmap, Angle, Antialias,
                       static_cast<uint8_t>(geomwork::FillValueFor(Bitmap, TRGB2TColor(Background))), OnProgress,
                       Sender);
            return;
        default: VLGRotate(Bitmap, Angle, TRGB2TColor(Background), OnProgress, Sender); return;
    }
}

void _RotateEx8(TVLBitmap& Bitmap, double Angle, bool Antialias, uint8_t Background, const TVLProgressEvent& OnProgress,
                plat::TObject* Sender) {
    const TVLPixelFormat format = Bitmap.GetPixelFormat();
    if (format != vl8g && format != vl8p) return;
    const double thousandths = ReducedThousandths(Angle);
    if (!std::isfinite(thousandths) || thousandths == 0) return;
    if (Bitmap.GetWidth() <= 0 || Bitmap.GetHeight() <= 0 || Bitmap.IsEmpty()) return;
    if (std::fmod(thousandths, 90000.0) == 0) {
        TurnQuarters(Bitmap, thousandths);
        return;
    }
    auto alpha = geomwork::TakeAlpha(Bitmap);
    RotateShears<1>(Bitmap, thousandths, Antialias, &Background, OnProgress, Sender);
    if (alpha) _RotateEx8(*alpha, Angle, Antialias, 0);
    geomwork::PutAlpha(Bitmap, std::move(alpha));
}

}  // namespace velbrin
