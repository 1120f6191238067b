/*
 * Nearest-neighbour rotation for 1-bit and 8-bit bitmaps, with a platform-bitmap variant that
 * wraps its argument and joins the 1-bit path. RotateWithMap sends whole quarter turns to the
 * exact routines; for other angles BuildMap prepares integer tables per column and per row, and
 * RotateNearest adds them to find each source pixel. An alpha channel is detached first and
 * rotated through _rotate8bit, which leads back into RotateWithMap with background 0.
 */
#include "imaging/proc/vlrotatenearest.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlflip.h"
#include "imaging/proc/vlgeomwork.h"
#include "imaging/proc/vlrotate.h"
#include "platform/gdi/bitmap.h"

namespace velbrin {

namespace {

// The quarter-turn count of an angle that is an exact multiple of 90 (0..3, counter-clockwise),
// or -1 for any other angle.
int ExactQuarters(double Angle) {
    // The inner fmod keeps the sign of the angle, so 360 is added before reducing again: -90
    // becomes 270 and gives 3, 450 gives 1, 720 gives 0.
    if (std::fmod(Angle, 90.0) != 0) return -1;
    return static_cast<int>(std::fmod(std::fmod(Angle, 360.0) + 360.0, 360.0) / 90.0) % 4;
}

void TurnExactly(TVLBitmap& Bitmap, int Quarters) {
    switch (Quarters) {
        case 1: _Rot90Ex(Bitmap, Bitmap); break;
        case 2:
            _FlipEx(Bitmap, fdHorizontal);
            _FlipEx(Bitmap, fdVertical);
            break;
        case 3: _Rot90oEx(Bitmap, Bitmap); break;
        default: break;
    }
}

// Where each new pixel comes from: source column X[i] + D[j], row Y[i] + E[j].
struct TNearestMap {
    // X and Y hold one entry per result column (NW), D and E one per result row (NH). The source
    // centre is contained in D and E only.
    int32_t NW = 0, NH = 0;
    std::vector<int32_t> X, Y, D, E;
};

// False when the rotated picture would have no width or height.
bool BuildMap(int32_t W, int32_t H, double Angle, TNearestMap& Map) {
    const double delta = -Angle / 57.295779513082320877;
    // Sine and cosine are cut to four decimals before use, and both the size and the tables depend
    // on that. A 100 x 50 picture at 45 degrees uses 0.7071, so NW = Trunc(35.355 + 70.71) = 106,
    // and NH is the same.
    const double cs = std::trunc(std::cos(delta) * 10000) / 10000;
    const double sn = std::trunc(std::sin(delta) * 10000) / 10000;
    Map.NW = VLTruncInt32(std::fabs(H * sn) + std::fabs(W * cs));
    Map.NH = VLTruncInt32(std::fabs(H * cs) + std::fabs(W * sn));
    // A 1 x 1 picture turned by 0.001 degrees gets here: cs is 0.9999 and sn 0, so both sizes
    // truncate to 0.
    if (Map.NW <= 0 || Map.NH <= 0) return false;
    const double cxn = Map.NW / 2.0 - 0.5, cyn = Map.NH / 2.0 - 0.5;
    const double cx = W / 2.0 - 0.5, cy = H / 2.0 - 0.5;
    Map.X.resize(size_t(Map.NW));
    Map.Y.resize(size_t(Map.NW));
    for (int32_t i = 0; i < Map.NW; ++i) {
        Map.X[size_t(i)] = VLTruncInt32((i - cxn) * cs);
        Map.Y[size_t(i)] = VLTruncInt32(-(i - cxn) * sn);
    }
    Map.D.resize(size_t(Map.NH));
    Map.E.resize(size_t(Map.NH));
    for (int32_t j = 0; j < Map.NH; ++j) {
        // In the 45 degree example, column 0 has X = Y = -37 and row 0 has D = 86, E = -12. The
        // corner thus maps to source (49, -49), above the picture, and takes the background.
        Map.D[size_t(j)] = VLTruncInt32((j - cyn) * sn + cx);
        Map.E[size_t(j)] = VLTruncInt32((j - cyn) * cs + cy);
    }
    return true;
}

// Rotates a 1-bit (Bits 1) or 8-bit (Bits 8) picture without its alpha channel.
void RotateNearest(TVLBitmap& Bitmap, const TNearestMap& Map, int32_t Bits, uint8_t Background,
                   TProgressRec* Progress) {
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    TVLBitmap result;
    geomwork::MakeLike(Bitmap, result, Map.NW, Map.NH);
    {
        geomwork::TRowTable rows(Bitmap);
        for (int32_t j = 0; j < Map.NH; ++j) {
            uint8_t* dst = result.GetScanLine(j);
            // The loop below writes only the 1 bits, so the row must start out as zeros.
            if (Bits == 1) std::memset(dst, 0, size_t(result.GetRowLen()));
            const int32_t D = Map.D[size_t(j)], E = Map.E[size_t(j)];
            for (int32_t i = 0; i < Map.NW; ++i) {
                const int32_t sx = Map.X[size_t(i)] + D, sy = Map.Y[size_t(i)] + E;
                const bool inside = sx >= 0 && sx < W && sy >= 0 && sy < H;
                if (Bits == 1) {
                    if (inside ? _GetPixelbw(rows[sy], sx) : Background != 0) _SetPixelbw(dst, i, true);
                } else {
                    dst[i] = inside ? rows[sy][sx] : Background;
                }
            }
            // Progress is null on the 8-bit path. The last report stays below 100: for NH = 106 it
            // is 99.
            if (Progress && Progress->ProgressEvent)
                Progress->ProgressEvent(Progress->Sender, VLTruncInt32(j * 100.0 / Map.NH));
        }
    }
    Bitmap.FreeAllMaps();
    geomwork::Adopt(Bitmap, result);
}

// The common course of both routines: exact turns, else the nearest-neighbour map with the alpha
// channel taken along by _rotate8bit.
void RotateWithMap(TVLBitmap& Bitmap, double Angle, int32_t Bits, uint8_t Background, TProgressRec* Progress) {
    if (!std::isfinite(Angle) || Bitmap.IsEmpty() || Bitmap.GetWidth() <= 0 || Bitmap.GetHeight() <= 0) return;
    const int quarters = ExactQuarters(Angle);
    if (quarters >= 0) {
        TurnExactly(Bitmap, quarters);
        return;
    }
    TNearestMap map;
    // The map is checked before the alpha channel is detached, so a bitmap that cannot be rotated
    // keeps it.
    if (!BuildMap(Bitmap.GetWidth(), Bitmap.GetHeight(), Angle, map)) return;
    auto alpha = geomwork::TakeAlpha(Bitmap);
    RotateNearest(Bitmap, map, Bits, Background, Progress);
    // The same angle on a channel of the same size yields an equal map, so picture and alpha stay
    // aligned.
    if (alpha) _rotate8bit(*alpha, 0, Angle);
    geomwork::PutAlpha(Bitmap, std::move(alpha));
}

}  // namespace

void _rotate1bitEx(TVLBitmap& Bitmap, double Angle, bool BackgroundBit, TProgressRec& Progress) {
    // RotateNearest addresses rows as single bits when Bits is 1, so the format has to match;
    // _rotate8bit checks its formats for the same reason.
    if (Bitmap.GetPixelFormat() != vl1g) return;
    RotateWithMap(Bitmap, Angle, 1, BackgroundBit ? 1 : 0, &Progress);
}

void _rotate1bit(plat::TBitmap& Bitmap, double Angle, bool BackgroundBit, TProgressRec& Progress) {
    if (Bitmap.BitsPerPixel() != 1) return;
    TVLBitmap wrap;
    try {
        wrap.EncapsulateTBitmap(&Bitmap, false);
    } catch (const EVLBitmapError&) {
        // A bitmap that cannot be wrapped is left unrotated and the caller gets no sign of it;
        // exceptions of other types pass through.
        return;
    }
    _rotate1bitEx(wrap, Angle, BackgroundBit, Progress);
}

void _rotate8bit(TVLBitmap& Bitmap, uint8_t Background, double Angle) {
    const TVLPixelFormat format = Bitmap.GetPixelFormat();
    if (format != vl8g && format != vl8p) return;
    RotateWithMap(Bitmap, Angle, 8, Background, nullptr);
}

}  // namespace velbrin
