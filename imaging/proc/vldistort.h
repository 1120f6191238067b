// Geometric distortions of 24-bit pictures: a concentric sine wave and a per-channel cubic radial
// stretch (the correction of lens distortion and of lateral colour shifts).
#pragma once

#include <cstdint>

#include "imaging/core/vldefs.h"

namespace velbrin {

class TVLBitmap;

// Concentric sine wave around the centre (cx, cy) = ((W - 1) / 2, (H - 1) / 2). Distances are
// measured as on a square: dx = (x - cx) ax, dy = (y - cy) ay with ax = max(H / W, 1),
// ay = max(W / H, 1); s = sin(d / (2 WaveLength) 2 pi + Phase degrees). With Reflect the pixel
// takes the point cx + |s| Amplitude (x - cx), cy + |s| Amplitude (y - cy); otherwise
// x + s Amplitude / ax, y + s Amplitude / ay. Sampling is bilinear from the base cell
// (Trunc, limited to 0..W-2 and 0..H-2, and never below 0) with the fractions of the unlimited
// point; a neighbour outside the picture counts as 0; each byte is truncated. Progress gets
// Trunc(y * 100 / H) after row y. Nothing when Amplitude or WaveLength is 0 or the format is
// not vl24RGB.
void _wave(TVLBitmap& Bitmap, int32_t Amplitude, int32_t WaveLength, int32_t Phase, bool Reflect,
           TProgressRec& Progress);

// Radial stretch with S(r) = A r^3 + B r^2 + C r + D per channel (R, G, B coefficients), r the
// distance from (W div 2, H div 2) divided by min(W, H) / 2: channel byte of pixel (x, y) comes
// from (cx + Round(S (x - cx)), cy + Round(S (y - cy))) (halves to even), 0 where that lies
// outside the picture. Blue is done first, then green, then red; OnProgress gets
// Trunc((c H + y) * 100 / (3 H)) after row y of channel c. Nothing unless vl24RGB.
void _VLRadialStretch(TVLBitmap& Bitmap, double AR, double BR, double CR, double DR, double AG, double BG, double CG,
                      double DG, double AB, double BB, double CB, double DB,
                      const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

}  // namespace velbrin
