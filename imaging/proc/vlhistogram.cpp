#include "imaging/proc/vlhistogram.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "imaging/core/hash1.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"

namespace velbrin {

namespace {

// The rectangle cut to the bitmap; false when nothing of it is left.
bool ClipRect(TVLBitmap& Bitmap, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Bitmap.GetWidth());
    y2 = std::min(y2, Bitmap.GetHeight());
    return x1 < x2 && y1 < y2;
}

inline int32_t ColorKey(const uint8_t* Pixel) {
    return (int32_t(Pixel[2]) << 16) | (int32_t(Pixel[1]) << 8) | Pixel[0];
}

}  // namespace

void _GetHistogram(TVLBitmap& Bitmap, PHistogram Histogram, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   TVLMask* Mask) {
    if (!Histogram || Bitmap.GetPixelFormat() != vl24RGB) return;
    THistogram& h = *Histogram;
    h.fill(THistogramItem{});
    if (Bitmap.IsEmpty() || !ClipRect(Bitmap, x1, y1, x2, y2)) return;
    const bool masked = Mask && !Mask->IsEmpty();
    // The grey weights as tables of weighted levels; the sum div 100 is the grey level.
    std::array<int32_t, 256> wr, wg, wb;
    for (int32_t i = 0; i < 256; ++i) {
        wr[size_t(i)] = i * gRedToGrayCoef;
        wg[size_t(i)] = i * gGreenToGrayCoef;
        wb[size_t(i)] = i * gBlueToGrayCoef;
    }
    std::array<uint32_t, 256> red{}, green{}, blue{}, gray{};
    for (int32_t y = y1; y < y2; ++y) {
        const uint8_t* row = Bitmap.GetScanLine(y);
        for (int32_t x = x1; x < x2; ++x) {
            if (masked && !Mask->IsPointInside(x, y)) continue;
            const uint8_t* p = row + size_t(x) * 3;
            ++blue[p[0]];
            ++green[p[1]];
            ++red[p[2]];
            // Weights changed to sum above 100 could pass 255: the bin is the level's low byte.
            ++gray[uint8_t((wr[p[2]] + wg[p[1]] + wb[p[0]]) / 100)];
        }
    }
    Bitmap.FreeAllMaps();
    for (size_t i = 0; i < 256; ++i) h[i] = THistogramItem{red[i], green[i], blue[i], gray[i]};
}

int32_t _GetImageNumColors(TVLBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (Bitmap.GetPixelFormat() != vl24RGB || Bitmap.IsEmpty() || !ClipRect(Bitmap, x1, y1, x2, y2)) return 0;
    THash1 set(13);
    for (int32_t y = y1; y < y2; ++y) {
        const uint8_t* row = Bitmap.GetScanLine(y);
        int32_t previous = -1;
        for (int32_t x = x1; x < x2; ++x) {
            const int32_t key = ColorKey(row + size_t(x) * 3);
            if (key == previous) continue;  // a run of one colour needs one look-up
            previous = key;
            set.Insert(key);
        }
    }
    Bitmap.FreeAllMaps();
    return set.KeyCount();
}

bool _GetDominantColor24(TVLBitmap& Bitmap, TRGB& Color, int64_t& Count) {
    if (Bitmap.GetPixelFormat() != vl24RGB || Bitmap.IsEmpty()) return false;
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    // Colour -> index into the counts, which are kept in order of first appearance. The order of
    // the 13-bit hash set is rebuilt from that: bucket first, then first appearance.
    std::unordered_map<int32_t, uint32_t> index;
    std::vector<int64_t> counts;
    std::vector<int32_t> colours;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = Bitmap.GetScanLine(y);
        int32_t previous = -1;
        int64_t* run = nullptr;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t key = ColorKey(row + size_t(x) * 3);
            if (key != previous) {
                auto [it, added] = index.try_emplace(key, uint32_t(counts.size()));
                if (added) {
                    counts.push_back(0);
                    colours.push_back(key);
                }
                run = &counts[it->second];
                previous = key;
            }
            ++*run;
        }
    }
    Bitmap.FreeAllMaps();
    size_t best = 0;
    for (size_t i = 1; i < counts.size(); ++i) {
        const int32_t bucket = colours[i] & 8191, bestBucket = colours[best] & 8191;
        if (counts[i] > counts[best] || (counts[i] == counts[best] && bucket < bestBucket)) best = i;
    }
    const int32_t key = colours[best];
    Color = TRGB{uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16)};
    Count = counts[best];
    return true;
}

}  // namespace velbrin
