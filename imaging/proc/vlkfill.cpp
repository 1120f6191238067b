/*
 * Removes small pixel groups from 1-bit images and smooths bumps, notches and holes. The first
 * function works by counting neighbours. The second runs TKFill, which copies the image to a byte
 * grid, makes passes that clear ON cores or set OFF ones, and writes the result back. A fill
 * stores a pass label instead of a plain colour, so a pass still sees the state from before it
 * began. Decisions come from tables indexed by a window's perimeter, so Pattern and
 * BuildFillTables must number its pixels alike.
 */
#include "imaging/proc/vlkfill.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlbitmap.h"

namespace velbrin {

// ---------------------------------------------------------------- isolated pixels

void _VLRemoveIsolatedPixels1Bit(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Colour,
                                 int32_t MaxCount) {
    // The count compared with MaxCount includes the pixel itself: 1 removes single pixels, 2 also
    // those with one neighbour, 9 every tested pixel in the rectangle.
    if (MaxCount == 0 || Bitmap.GetPixelFormat() != vl1g) return;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Bitmap.GetWidth()) - 1;  // inclusive from here on
    y2 = std::min(y2, Bitmap.GetHeight()) - 1;
    if (x2 < x1 || y2 < y1) return;
    const bool tested = Colour != 0;
    // One extra cell on each side lets an edge pixel add to its whole 3 x 3 block without a bounds
    // test.
    const int32_t gw = x2 - x1 + 3, gh = y2 - y1 + 3;
    // Cell (i + 1, j + 1) counts the tested pixels around pixel (x1 + i, y1 + j).
    std::vector<int32_t> count(size_t(gw) * size_t(gh), 0);
    for (int32_t y = y1; y <= y2; ++y)
        for (int32_t x = x1; x <= x2; ++x) {
            if (Bitmap.GetPixels_vl1g(x, y) != tested) continue;
            for (int32_t j = 0; j < 3; ++j)
                for (int32_t i = 0; i < 3; ++i) ++count[size_t(y - y1 + j) * size_t(gw) + size_t(x - x1 + i)];
        }
    // Changes start only after counting is complete, so the result does not depend on the scan
    // order.
    for (int32_t y = y1; y <= y2; ++y)
        for (int32_t x = x1; x <= x2; ++x) {
            const int32_t n = count[size_t(y - y1 + 1) * size_t(gw) + size_t(x - x1 + 1)];
            if (n >= 1 && n <= MaxCount) Bitmap.SetPixels_vl1g(x, y, !tested);
        }
}

// ---------------------------------------------------------------- kFill

namespace {

// Fill decisions of one window side k, indexed by the perimeter pattern (bit i set when perimeter
// pixel i counts as ON; pixels numbered clockwise from the top-left corner).
struct TFillTables {
    std::vector<bool> OnFill, OffFill;
};

TFillTables BuildFillTables(int32_t k, bool Connectivity, bool Strict) {
    // The perimeter has 8 pixels for k = 3, 12 for 4 and 16 for 5. Each step of k makes the tables
    // 16 times larger, and the shift needs P below 32.
    const int32_t P = 4 * (k - 1);
    const uint32_t n = 1u << P;
    auto isCorner = [k](int32_t i) { return i % (k - 1) == 0; };
    TFillTables t;
    t.OnFill.assign(n, false);
    t.OffFill.assign(n, false);
    for (uint32_t pattern = 0; pattern < n; ++pattern) {
        // Adding P lets corner 0 ask for i - 1 and get the last perimeter pixel.
        auto bit = [pattern, P](int32_t i) { return ((pattern >> ((i + P) % P)) & 1u) != 0; };
        // Groups of ON pixels: runs along the non-corner positions (a corner between two of them
        // is skipped), then corners that stand alone.
        int32_t c = 0, prev = P - 1;
        for (int32_t i = 1; i < P; ++i) {
            if (isCorner(i)) continue;
            if (bit(i) && !bit(prev)) ++c;
            prev = i;
        }
        int32_t r = 0;
        for (int32_t i = 0; i < P; i += k - 1) {
            if (!bit(i)) continue;
            ++r;
            if (!bit(i - 1) && !bit(i + 1)) ++c;
        }
        const int32_t on = std::popcount(pattern), off = P - on;
        // A perimeter that is all ON has no step from OFF to ON and yields c = 0, so zero groups
        // must pass too.
        const bool connected = !Connectivity || c <= 1;
        // For k = 3 this is 5 of 8. With only the top row (bits 0, 1, 2) ON, off = 5, r = 2 and c
        // = 1, so OffFill removes a one-pixel bump. With bits 3 to 7 ON instead, OnFill closes a
        // notch. r counts ON corners in both tables.
        const int32_t edge = 3 * k - 4;
        t.OnFill[pattern] = connected && (on > edge || (on == edge && r == 2));
        if (Strict)
            t.OffFill[pattern] = connected && (off == P || (off == edge && r == 2));
        else
            t.OffFill[pattern] = connected && (off > edge || (off == edge && r == 2));
    }
    return t;
}

// Columns of one row, both ends included.
struct TRun {
    int32_t Start, End;
};

class TKFill {
public:
    TKFill(TVLBitmap& Bitmap, bool Connectivity, bool Strict, int32_t KMax)
        : FW(Bitmap.GetWidth()),
          FH(Bitmap.GetHeight()),
          FKMax(KMax),
          FGrid(size_t(FW) * size_t(FH), 0),
          FRuns(size_t(FH)) {
        // The outermost rows and columns stay 0 here, so they count as OFF in every window, and
        // WriteBack leaves them as they are in the bitmap.
        for (int32_t y = 1; y < FH - 1; ++y)
            for (int32_t x = 1; x < FW - 1; ++x) At(x, y) = Bitmap.GetPixels_vl1g(x, y) ? 255 : 0;
        FTables.resize(size_t(KMax) + 1);
        for (int32_t k = 3; k <= KMax; ++k) FTables[size_t(k)] = BuildFillTables(k, Connectivity, Strict);
    }

    void Run(int32_t MaxIterations) {
        bool onFill = false;
        bool filledLast = FirstPass();
        bool filledBefore = true;  // lets the second pass run
        // After each pass the other kind's label moves one step, which gives it a value not yet in
        // the grid. Here 254 becomes 253: pixels set to 253 in the next pass are not above FLOn
        // and still count as OFF until it ends.
        FLOn--;
        onFill = true;
        int32_t passes = 1;
        // Stops at the limit or after two passes in a row that filled nothing.
        while (passes < MaxIterations && (filledLast || filledBefore)) {
            const bool filled = RunPass(onFill);
            const bool previous = filledLast;  // the pass before this one
            if (onFill) {
                FLOff++;
                // The kind changes when the pass before this one filled something; otherwise it
                // repeats.
                onFill = !previous;
            } else {
                FLOn--;
                onFill = previous;
            }
            filledBefore = filledLast;
            filledLast = filled;
            ++passes;
        }
    }

    void WriteBack(TVLBitmap& Bitmap) {
        // Values up to FLOff stand for OFF and the ON labels lie above it, so one comparison turns
        // labels back into pixels.
        for (int32_t y = 1; y < FH - 1; ++y)
            for (int32_t x = 1; x < FW - 1; ++x) Bitmap.SetPixels_vl1g(x, y, At(x, y) > FLOff);
    }

private:
    uint8_t& At(int32_t x, int32_t y) { return FGrid[size_t(y) * size_t(FW) + size_t(x)]; }

    // Whether a value counts as ON, is eligible as a window centre, or is of the wrong kind for a
    // core, in a pass of the given kind.
    bool IsOn(uint8_t v, bool OnFill) const { return OnFill ? v > FLOn : v >= FLOff; }
    // A pixel that already has the current label is no longer eligible, while IsOn and WrongInCore
    // still treat it as it was before the fill.
    bool Eligible(uint8_t v, bool OnFill) const { return OnFill ? v < FLOn : v > FLOff; }
    bool WrongInCore(uint8_t v, bool OnFill) const { return OnFill ? v > FLOn : v < FLOff; }

    // The OFF-fill pass over the whole interior that also records each row's ON runs.
    bool FirstPass() {
        bool filled = false;
        for (int32_t y = 1; y < FH - 1; ++y) {
            std::vector<TRun>& runs = FRuns[size_t(y)];
            bool open = false;
            for (int32_t x = 1; x < FW - 1; ++x) {
                if (At(x, y) > FLOff) {
                    if (!open) {
                        // Gaps of up to three columns are bridged: ON pixels at 12 and 16 share a
                        // run, those at 12 and 17 do not.
                        if (!runs.empty() && x - runs.back().End <= 4)
                            runs.back().End = x;  // reopened
                        else
                            runs.push_back({x, x});
                        open = true;
                    } else {
                        runs.back().End = x;
                    }
                } else {
                    open = false;
                }
                filled |= Test(x, y, false);
            }
            // Stretching the last run makes later passes test everything to its right as well.
            if (!runs.empty()) runs.back().End = FW - 1;
        }
        return filled;
    }

    bool RunPass(bool OnFill) {
        bool filled = false;
        for (int32_t y = 1; y < FH - 1; ++y) {
            int32_t next = 1;  // first column not tested yet in this row
            for (const TRun& run : FRuns[size_t(y)]) {
                // Runs are widened by the side of the largest core. With a maximum window of 5, a
                // run from 20 to 30 is tested from 17 to 33. Where widened runs overlap, next
                // keeps a column from being tested twice; a row without runs is skipped.
                const int32_t from = std::max({run.Start - FKMax + 2, next, 1});
                const int32_t to = std::min(run.End + FKMax - 2, FW - 2);
                for (int32_t x = from; x <= to; ++x) filled |= Test(x, y, OnFill);
                next = std::max(next, to + 1);
            }
        }
        return filled;
    }

    // Core of side k around (x, y): columns x - e + 1 .. x + f - 1, rows likewise.
    static int32_t Before(int32_t k) { return (k % 2) ? (k - 1) / 2 : (k - 2) / 2; }
    // An even window reaches one pixel further right and down. For k = 4 it covers x - 1 to x + 2
    // with core x to x + 1; for k = 5, x - 2 to x + 2 with core x - 1 to x + 1.
    static int32_t After(int32_t k) { return (k % 2) ? (k - 1) / 2 : k / 2; }

    bool CoreFits(int32_t x, int32_t y, int32_t k, bool OnFill) {
        const int32_t cx1 = x - Before(k) + 1, cx2 = x + After(k) - 1;
        const int32_t cy1 = y - Before(k) + 1, cy2 = y + After(k) - 1;
        // The perimeter lies one pixel outside the core, so keeping the core off the border keeps
        // Pattern inside the grid.
        if (cx1 < 1 || cy1 < 1 || cx2 >= FW - 1 || cy2 >= FH - 1) return false;
        for (int32_t cy = cy1; cy <= cy2; ++cy)
            for (int32_t cx = cx1; cx <= cx2; ++cx)
                if (WrongInCore(At(cx, cy), OnFill)) return false;
        return true;
    }

    uint32_t Pattern(int32_t x, int32_t y, int32_t k, bool OnFill) {
        const int32_t left = x - Before(k), top = y - Before(k);
        const int32_t right = x + After(k), bottom = y + After(k);
        uint32_t p = 0;
        int32_t i = 0;
        auto put = [&](int32_t px, int32_t py) {
            if (IsOn(At(px, py), OnFill)) p |= 1u << i;
            ++i;
        };
        // Each corner is taken once, which puts the corners at multiples of k - 1: bits 0, 2, 4
        // and 6 for k = 3.
        for (int32_t px = left; px <= right; ++px) put(px, top);
        for (int32_t py = top + 1; py <= bottom; ++py) put(right, py);
        for (int32_t px = right - 1; px >= left; --px) put(px, bottom);
        for (int32_t py = bottom - 1; py > top; --py) put(left, py);
        return p;
    }

    bool Test(int32_t x, int32_t y, bool OnFill) {
        if (!Eligible(At(x, y), OnFill)) return false;
        // Side 3 needs no core test because its core is the centre, already found eligible.
        int32_t K = 3;
        while (K < FKMax && CoreFits(x, y, K + 1, OnFill)) ++K;
        // Only the largest fitting window and the next smaller one are tried, and the first match
        // ends the test.
        for (int32_t k = K; k >= std::max(3, K - 1); --k) {
            const TFillTables& t = FTables[size_t(k)];
            const uint32_t p = Pattern(x, y, k, OnFill);
            if (!(OnFill ? t.OnFill[p] : t.OffFill[p])) continue;
            const uint8_t label = OnFill ? FLOn : FLOff;
            for (int32_t cy = y - Before(k) + 1; cy <= y + After(k) - 1; ++cy)
                for (int32_t cx = x - Before(k) + 1; cx <= x + After(k) - 1; ++cx) {
                    uint8_t& v = At(cx, cy);
                    if (OnFill ? v < FLOn : v > FLOff) v = label;
                }
            return true;
        }
        return false;
    }

    int32_t FW, FH, FKMax;
    std::vector<uint8_t> FGrid;  // 255 ON, 0 OFF, pass labels between
    std::vector<std::vector<TRun>> FRuns;
    std::vector<TFillTables> FTables;
    // The labels start 253 apart and every pass brings them one step closer. They must not meet,
    // or ON and OFF could no longer be told apart, which is why the number of passes has to be
    // bounded.
    uint8_t FLOff = 1, FLOn = 254;
};

}  // namespace

bool _kf_kfill(TVLBitmap& Bitmap, bool Connectivity, bool Strict, int32_t MaxIterations, int32_t KMax, bool Invert) {
    if (Bitmap.GetPixelFormat() != vl1g || KMax < 3 || KMax > VLKFillMaxWindow || MaxIterations < 1) return false;
    MaxIterations = std::min(MaxIterations, VLKFillMaxPasses);
    // Inverting swaps the roles of ON and OFF for the fill. The second inversion also runs for an
    // image too small to fill, which restores it.
    if (Invert) _Negative1BitEx(Bitmap);
    if (Bitmap.GetWidth() >= 3 && Bitmap.GetHeight() >= 3) {
        TKFill kfill(Bitmap, Connectivity, Strict, KMax);
        kfill.Run(MaxIterations);
        kfill.WriteBack(Bitmap);
    }
    if (Invert) _Negative1BitEx(Bitmap);
    return true;
}

}  // namespace velbrin
