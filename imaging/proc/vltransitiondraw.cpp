/*
 * Draws one frame of a transition by copying pixels of the end picture, or of the frame itself,
 * into a 24-bit frame. A canvas serves one rectangle and keeps its clip in effect coordinates;
 * rectangle copies pass through one nearest-pixel stretch, while shaped effects fill a span region
 * first and then copy the end picture through it. The region builders describe bands along one
 * side and hand them to a callback, so the same code makes rows or columns by swapping the axes.
 * Jitter and specks take their numbers from one shared generator, so a seeded frame repeats only
 * while the order of the draws stays the same.
 */
#include "imaging/proc/vltransitiondraw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace velbrin {

int32_t VLMulDiv(int32_t A, int32_t B, int32_t C) {
    if (C == 0) return 0;
    const int64_t n = int64_t(A) * B;
    const bool negative = (n < 0) != (C < 0);
    const int64_t an = std::llabs(n), ac = std::llabs(int64_t(C));
    // Adding half the divisor before dividing rounds the magnitudes, and the sign is put back
    // afterwards: 7 x 50 / 100 gives (700 + 100) / 200 = 4, and -7 gives -4.
    const int64_t q = (2 * an + ac) / (2 * ac);
    return static_cast<int32_t>(negative ? -q : q);
}

// The longer side is rounded first and the shorter one derived from it, so 200 x 100 at 33 per
// cent gives X = 66 and Y = 33. At 100 per cent X and Y equal W and H exactly, which the effects
// need for a complete last frame. With both sides zero the divisor is 0, and VLMulDiv turns that
// into 0.
TEffectProgress EffectProgress(const plat::TRect& Rect, int32_t Scale, int32_t Percent) {
    TEffectProgress p;
    p.W = Rect.Right - Rect.Left;
    p.H = Rect.Bottom - Rect.Top;
    p.P = Percent;
    if (p.W >= p.H) {
        p.X = VLMulDiv(p.W, Percent, 100);
        p.Y = VLMulDiv(p.X, p.H, p.W);
        p.U = VLMulDiv(p.W, Scale, 90);
    } else {
        p.Y = VLMulDiv(p.H, Percent, 100);
        p.X = VLMulDiv(p.Y, p.W, p.H);
        p.U = VLMulDiv(p.H, Scale, 90);
    }
    return p;
}

std::mt19937& VLTransitionRandom() {
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

int32_t VLTransitionRandomBelow(int32_t Bound) {
    // An empty range draws no number, so bands without jitter leave the generator's sequence where
    // it was.
    if (Bound <= 0) return 0;
    // The standard leaves the method of this distribution to the library, so one seed may give
    // different frames with another standard library.
    return std::uniform_int_distribution<int32_t>(0, Bound - 1)(VLTransitionRandom());
}

// ---------------------------------------------------------------- the frame surface

TVLEffectCanvas::TVLEffectCanvas(plat::TBitmap& Frame, const plat::TBitmap& End, const plat::TRect& Rect)
    : FFrame(Frame), FEnd(End) {
    // An empty End is not tested here but in the methods that read it, because a copy from the
    // frame itself can do without it.
    FReady = Frame.BitsPerPixel() == 24 && End.BitsPerPixel() == 24 && !Frame.Empty();
    FOriginX = Rect.Left;
    FOriginY = Rect.Top;
    // The rectangle cut to the frame and moved to effect coordinates: from -10 to 90 on a frame
    // 200 wide, the clip is columns 10 to 100. FClipL and FClipT therefore cannot be negative.
    FClipL = std::max(Rect.Left, 0) - Rect.Left;
    FClipT = std::max(Rect.Top, 0) - Rect.Top;
    FClipR = std::min(Rect.Right, Frame.Width()) - Rect.Left;
    FClipB = std::min(Rect.Bottom, Frame.Height()) - Rect.Top;
    // This also catches an empty or reversed rectangle, so after a Ready() check the rectangle's
    // width and height are positive.
    if (FClipL >= FClipR || FClipT >= FClipB) FReady = false;
}

// Y is an effect row and must lie from FClipT to FClipB - 1; nothing is checked here. Stepping by
// BytesPerLine passes over any padding at the line ends.
uint8_t* TVLEffectCanvas::FrameRow(int32_t Y) {
    return FFrame.Bits() + static_cast<size_t>(Y + FOriginY) * static_cast<size_t>(FFrame.BytesPerLine());
}

// Sorts the sides of both rectangles and turns reversal into mirroring, cuts the destination to
// the clip, then tabulates a source column and row for each destination column and row left.
// Positions are still measured from the uncut edge, so a partly hidden copy keeps its scale.
void TVLEffectCanvas::Stretch(const TSource& Source, const plat::TRect& Dst, const plat::TRect& Src, bool MirrorH,
                              bool MirrorV) {
    const int64_t dl = std::min(Dst.Left, Dst.Right), dw = std::abs(int64_t(Dst.Right) - Dst.Left);
    const int64_t dt = std::min(Dst.Top, Dst.Bottom), dh = std::abs(int64_t(Dst.Bottom) - Dst.Top);
    const int64_t sl = std::min(Src.Left, Src.Right), sw = std::abs(int64_t(Src.Right) - Src.Left);
    const int64_t st = std::min(Src.Top, Src.Bottom), sh = std::abs(int64_t(Src.Bottom) - Src.Top);
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
    // Exclusive or: a side reversed in both rectangles does not mirror, and a reversal combined
    // with a requested mirror cancels it.
    MirrorH ^= (Dst.Right < Dst.Left) != (Src.Right < Src.Left);
    MirrorV ^= (Dst.Bottom < Dst.Top) != (Src.Bottom < Src.Top);
    const int64_t x0 = std::max<int64_t>(dl, FClipL), x1 = std::min<int64_t>(dl + dw, FClipR);
    const int64_t y0 = std::max<int64_t>(dt, FClipT), y1 = std::min<int64_t>(dt + dh, FClipB);
    if (x0 >= x1 || y0 >= y1) return;
    // The source column and row of every destination column and row (-1: outside the source).
    auto map = [](std::vector<int32_t>& Out, int64_t From, int64_t To, int64_t D0, int64_t DSize, int64_t S0,
                  int64_t SSize, bool Mirror, int32_t Low, int32_t High) {
        Out.resize(static_cast<size_t>(To - From));
        for (int64_t d = From; d < To; ++d) {
            int64_t i = d - D0;
            if (Mirror) i = DSize - 1 - i;
            // The source position under the destination pixel's centre, in integers: 3 columns
            // onto 6 give 0, 0, 1, 1, 2, 2, and 6 onto 3 give 1, 3, 5. The product needs 64 bits.
            const int64_t s = S0 + (2 * i + 1) * SSize / (2 * DSize);
            Out[static_cast<size_t>(d - From)] = s >= Low && s < High ? static_cast<int32_t>(s) : -1;
        }
    };
    map(FColumns, x0, x1, dl, dw, sl, sw, MirrorH, Source.Left, Source.Right);
    map(FRows, y0, y1, dt, dh, st, sh, MirrorV, Source.Top, Source.Bottom);
    // A plain shift of whole rows is one block copy per row.
    bool shift = true;
    // The scan stops at the first column that has no source or does not follow the one before by
    // exactly one, which sends scaled and mirrored copies to the slower paths.
    for (size_t k = 0; k < FColumns.size() && shift; ++k)
        shift = FColumns[k] >= 0 && FColumns[k] - FColumns[0] == static_cast<int32_t>(k);
    // A destination row taken from the same source row as the one above is a copy of that row.
    bool drewAbove = false;
    for (int64_t y = y0; y < y1; ++y) {
        const int32_t sy = FRows[static_cast<size_t>(y - y0)];
        if (sy < 0) {
            drewAbove = false;
            continue;
        }
        uint8_t* dst = FrameRow(static_cast<int32_t>(y)) + 3 * (x0 + FOriginX);
        const uint8_t* src = Source.Bits + static_cast<size_t>(sy + Source.OffY) * Source.Stride;
        // drewAbove is false on the first row and after a skipped one, so the index y - y0 - 1
        // cannot fall below 0.
        const bool repeat = drewAbove && FRows[static_cast<size_t>(y - y0 - 1)] == sy;
        drewAbove = true;
        if (repeat && !shift) {
            std::memcpy(dst, FrameRow(static_cast<int32_t>(y - 1)) + 3 * (x0 + FOriginX), 3 * FColumns.size());
            continue;
        }
        if (shift) {
            std::memmove(dst, src + 3 * static_cast<size_t>(FColumns[0] + Source.OffX), 3 * FColumns.size());
            continue;
        }
        for (size_t k = 0; k < FColumns.size(); ++k, dst += 3) {
            if (FColumns[k] < 0) continue;
            const uint8_t* p = src + 3 * static_cast<size_t>(FColumns[k] + Source.OffX);
            dst[0] = p[0], dst[1] = p[1], dst[2] = p[2];
        }
    }
}

void TVLEffectCanvas::CopyRect(const plat::TRect& Dst, const plat::TRect& Src, bool FromFrame) {
    if (!FReady) return;
    if (!FromFrame) {
        if (FEnd.Empty()) return;
        Stretch({FEnd.ScanLine(0), static_cast<size_t>(FEnd.BytesPerLine()), 0, 0, 0, 0, FEnd.Width(), FEnd.Height()},
                Dst, Src, false, false);
        return;
    }
    // The frame as it was: copies onto itself must not read what they have just written.
    const size_t rowBytes = 3 * static_cast<size_t>(FClipR - FClipL);
    FSnapshot.resize(rowBytes * static_cast<size_t>(FClipB - FClipT));
    for (int32_t y = FClipT; y < FClipB; ++y)
        std::memcpy(FSnapshot.data() + rowBytes * static_cast<size_t>(y - FClipT),
                    FrameRow(y) + 3 * static_cast<size_t>(FClipL + FOriginX), rowBytes);
    // The snapshot holds only the clip, packed without line padding, so the negative offsets bring
    // effect coordinates back to its start: with a clip from column 10, column 10 is read from
    // byte 0 of a row.
    Stretch({FSnapshot.data(), rowBytes, -FClipL, -FClipT, FClipL, FClipT, FClipR, FClipB}, Dst, Src, false, false);
}

void TVLEffectCanvas::MirrorCopyRect(const plat::TRect& Dst, const plat::TRect& Src, bool MirrorHorizontally,
                                     bool MirrorVertically) {
    if (!FReady || FEnd.Empty()) return;
    // The cut source still fills the whole of Dst, so an overhanging Src is stretched further. A
    // reversed Src ends up empty here and draws nothing, unlike in CopyRect.
    const plat::TRect src{std::max(Src.Left, 0), std::max(Src.Top, 0), std::min(Src.Right, FEnd.Width()),
                          std::min(Src.Bottom, FEnd.Height())};
    if (src.Left >= src.Right || src.Top >= src.Bottom) return;
    Stretch({FEnd.ScanLine(0), static_cast<size_t>(FEnd.BytesPerLine()), 0, 0, 0, 0, FEnd.Width(), FEnd.Height()}, Dst,
            src, MirrorHorizontally, MirrorVertically);
}

void TVLEffectCanvas::DrawEndThrough(TVLSpanRegion& Region) {
    if (!FReady || FEnd.Empty()) return;
    // Runs are cut to the clip, the end picture and the region alike; the limit on rows also keeps
    // Row() within its valid range.
    const int32_t right = std::min({FClipR, FEnd.Width(), Region.Width()});
    const int32_t bottom = std::min({FClipB, FEnd.Height(), Region.Height()});
    for (int32_t y = std::max(FClipT, 0); y < bottom; ++y) {
        // FOriginX may be negative, so this offset is signed; adding l, which is at least FClipL,
        // brings the address back inside the row.
        uint8_t* dst = FrameRow(y) + 3 * static_cast<ptrdiff_t>(FOriginX);
        const uint8_t* src = FEnd.ScanLine(y);
        for (const TVLSpanRegion::TSpan& s : Region.Row(y)) {
            const int32_t l = std::max(s.Left, FClipL), r = std::min(s.Right, right);
            if (l < r) std::memcpy(dst + 3 * size_t(l), src + 3 * size_t(l), 3 * static_cast<size_t>(r - l));
        }
    }
}

// ---------------------------------------------------------------- region builders

namespace {

// One direction of BarsRegion: bands across Length (the side the bars grow along), stacked over
// Across; Band(a, b, c, d) adds the band from a to b along and c to d across.
template <typename F>
void BarsPart(int32_t Extent, int32_t Length, int32_t Across, int32_t Kind, int32_t Snap, F Band) {
    // The first pass fills bands 0-5, 10-15 and so on; once Extent exceeds Length those are full
    // and the gaps fill by the excess. With Length 100 and Extent 150, kind 4 adds 50-100 in each
    // gap and kind 5 adds 0-50. Kind 0 must come with an Extent of at most Length, because the
    // full bands below are added for any kind.
    const bool second = Length < Extent;
    for (int64_t i = second ? 5 : 0; i < int64_t(Across) + 5; i += 10) {
        if (second) {
            Band(0, Length, i - 5, i);
            if (Kind == 1 || Kind == 4) Band(2 * int64_t(Length) - Extent, Length, i, i + 5);
            if (Kind == 2 || Kind == 5) Band(0, int64_t(Extent) - Length, i, i + 5);
            continue;
        }
        int64_t e = Extent;
        // With Length 100 and Snap 2, an extent of 99 is taken as 100, while 98 stays as it is.
        if (Length < int64_t(Snap) + e) e = Length;
        switch (Kind) {
            case 1:
            case 5: Band(Length - e, Length, i, i + 5); break;
            case 2:
            case 4: Band(0, e, i, i + 5); break;
            case 3:
                Band(0, e, i + 5, i + 10);
                Band(Length - e, Length, i, i + 5);
                break;
            default: break;
        }
    }
}

// One direction of ShredRegion: bands 5 pixels thick (the last one taking the remainder) across
// Across, each reaching Extent (jittered) along Length.
template <typename F>
void ShredPart(int32_t Extent, int32_t Length, int32_t Across, int32_t Kind, F Band) {
    if (Kind < 1 || Kind > 4) return;
    // Jitter is the difference of two draws, so it lies within c - 1 either way and favours small
    // values. At full extent c is 0, which makes the last frame complete.
    const int32_t c = Extent < Length ? Length / 7 : 0;
    auto jitter = [c] { return VLTransitionRandomBelow(c) - VLTransitionRandomBelow(c); };
    // Each band is widened by the remainder and overlaps the next: for Across 12 the bands are
    // 0-7, 5-12 and 10-17, the last cut by the region.
    const int64_t thick = 5 + Across % 5;
    for (int64_t off = 0; off < Across; off += 5) {
        const int64_t bottom = off + thick;
        switch (Kind) {
            case 1: Band(Length - Extent + jitter(), Length, off, bottom); break;
            case 2: Band(0, Extent + jitter(), off, bottom); break;
            case 3:
                Band((int64_t(Length) - Extent + jitter()) / 2, Length / 2, off, bottom);
                Band(Length / 2, (int64_t(Length) + Extent + jitter()) / 2, off, bottom);
                break;
            default:  // the near half rounds up: at 100 % the halves meet on an odd side
                Band(Length - (int64_t(Extent) + jitter()) / 2, Length, off, bottom);
                Band(0, (int64_t(Extent) + jitter() + 1) / 2, off, bottom);
                break;
        }
    }
}

// One direction of SpeckleRegion.
template <typename F>
void SpecklePart(int32_t Extent, int32_t Length, int32_t Across, int32_t Kind, F Band) {
    if (Kind == 0) return;
    const int32_t e = Extent < Length ? Length / 10 : 0;
    // At least 2, so that the row step f / 2 below is never 0 and the loop ends.
    const int32_t f = std::max(e / 20, 2);
    const int32_t n = e / f;
    const int32_t near = (3 * e / f) / 4;
    for (int64_t r = 0; r < Across; r += f / 2) {
        if (Kind == 1)
            Band(Length - Extent, Length, r, r + f);
        else
            Band(0, Extent, r, r + f);
        for (int32_t i = n; i >= 1; --i) {
            // A speck in cell i, counted from the edge, appears with chance 2 in i up to near and
            // 1 in i beyond it, so specks thin out with distance. For Length 1000, f is 5, n is 20
            // and near is 15: cell 10 is drawn 2 times in 10, cell 16 once in 16.
            if (VLTransitionRandomBelow(i) > (i <= near ? 1 : 0)) continue;
            const int64_t fi = int64_t(f) * i;
            if (Kind == 1)
                Band(Length - Extent - fi, Length - Extent - fi + f, r, r + f);
            else
                Band(Extent + fi - f, Extent + fi, r, r + f);
        }
    }
}

}  // namespace

void BarsRegion(TVLSpanRegion& Region, int32_t HX, int32_t VY, int32_t W, int32_t H, int32_t HorizontalKind,
                int32_t VerticalKind, int32_t Snap) {
    BarsPart(HX, W, H, HorizontalKind, Snap,
             [&](int64_t l, int64_t r, int64_t t, int64_t b) { Region.AddRect(l, t, r, b); });
    // The same bands with the axes exchanged: the callback's first pair is now top and bottom.
    // Both directions add to one region, so the result is their union.
    BarsPart(VY, H, W, VerticalKind, Snap,
             [&](int64_t t, int64_t b, int64_t l, int64_t r) { Region.AddRect(l, t, r, b); });
}

void ShredRegion(TVLSpanRegion& Region, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t HorizontalKind,
                 int32_t VerticalKind) {
    ShredPart(X, W, H, HorizontalKind, [&](int64_t l, int64_t r, int64_t t, int64_t b) { Region.AddRect(l, t, r, b); });
    ShredPart(Y, H, W, VerticalKind, [&](int64_t t, int64_t b, int64_t l, int64_t r) { Region.AddRect(l, t, r, b); });
}

void SpeckleRegion(TVLSpanRegion& Region, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t HorizontalKind,
                   int32_t VerticalKind) {
    SpecklePart(X, W, H, HorizontalKind,
                [&](int64_t l, int64_t r, int64_t t, int64_t b) { Region.AddRect(l, t, r, b); });
    SpecklePart(Y, H, W, VerticalKind, [&](int64_t t, int64_t b, int64_t l, int64_t r) { Region.AddRect(l, t, r, b); });
}

void TriangleRegion(TVLSpanRegion& Region, plat::TPoint A, plat::TPoint B, plat::TPoint C) {
    const plat::TPoint p[3] = {A, B, C};
    Region.AddPolygon(p, 3);
}

void PieRegion(TVLSpanRegion& Region, int32_t CX, int32_t CY, int32_t Radius, int32_t Count, double EndAngle,
               double StartAngle) {
    // The centre and one rim point make no area, so at least two rim points are needed.
    if (Count < 2) return;
    std::vector<plat::TPoint> p(static_cast<size_t>(Count) + 1);
    p[0] = {CX, CY};
    for (int32_t k = 0; k < Count; ++k) {
        const double a = StartAngle + k * (EndAngle - StartAngle) / Count;
        p[static_cast<size_t>(k) + 1] = {CX + static_cast<int32_t>(std::nearbyint(Radius * std::cos(a))),
                                         CY + static_cast<int32_t>(std::nearbyint(Radius * std::sin(a)))};
    }
    Region.AddPolygon(p.data(), p.size());
}

void RotatePoints(plat::TPoint* Points, size_t Count, int32_t CX, int32_t CY, long double Angle) {
    const long double s = std::sin(Angle), c = std::cos(Angle);
    for (size_t i = 0; i < Count; ++i) {
        // Both differences are taken before either coordinate is written, since the new Y still
        // needs the old X. With Y growing downwards, a quarter turn takes (10, 0) about the origin
        // to (0, 10), which is clockwise.
        const long double dx = Points[i].X - CX, dy = Points[i].Y - CY;
        Points[i].X = static_cast<int32_t>(std::nearbyint(dx * c - dy * s)) + CX;
        Points[i].Y = static_cast<int32_t>(std::nearbyint(dx * s + dy * c)) + CY;
    }
}

}  // namespace velbrin
