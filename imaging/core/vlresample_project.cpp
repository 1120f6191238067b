// Projections into 1 bit that keep thin lines when shrinking.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/vlaccessscope.h"
#include "imaging/core/vlresample.h"

namespace velbrin {

namespace {

// The source range [First, Last] that output i of m covers among n source pixels: output 0 covers
// source 0 alone, output i the pixels trunc(n (i - 1) / m) .. trunc(n i / m). The last output reaches
// the last source pixel, so that a line in the last columns or rows is not dropped when shrinking.
struct Span {
    int32_t First, Last;
};

std::vector<Span> Spans(int32_t n, int32_t m) {
    std::vector<Span> s(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) {
        if (i == 0) {
            s[0] = {0, 0};
        } else {
            s[size_t(i)] = {static_cast<int32_t>(int64_t(n) * (i - 1) / m), static_cast<int32_t>(int64_t(n) * i / m)};
        }
    }
    s[size_t(m) - 1].Last = std::max(s[size_t(m) - 1].Last, n - 1);
    return s;
}

// Classifies one source row: Hit[x] becomes 1 where pixel x is black (WhiteOnBlack false) or
// white (true).
using RowTest = void (*)(const uint8_t* Row, int32_t Width, bool WhiteOnBlack, uint8_t* Hit);

void Test24(const uint8_t* Row, int32_t Width, bool WhiteOnBlack, uint8_t* Hit) {
    for (int32_t x = 0; x < Width; ++x) {
        const uint8_t* p = Row + 3 * size_t(x);
        const bool hit =
            WhiteOnBlack ? (p[0] > 128 && p[1] > 128 && p[2] > 128) : (p[0] < 128 && p[1] < 128 && p[2] < 128);
        Hit[x] |= hit ? 1 : 0;
    }
}

void Test1(const uint8_t* Row, int32_t Width, bool WhiteOnBlack, uint8_t* Hit) {
    for (int32_t x = 0; x < Width; ++x) {
        const bool set = (Row[x >> 3] & (0x80 >> (x & 7))) != 0;
        Hit[x] |= (set == WhiteOnBlack) ? 1 : 0;
    }
}

void Project(TVLBaseBitmap& Source, TVLBaseBitmap& Dest, bool WhiteOnBlack, RowTest Test,
             const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    const int32_t sw = Source.GetWidth(), sh = Source.GetHeight();
    if (sw <= 0 || sh <= 0 || Dest.GetWidth() <= 0 || Dest.GetHeight() <= 0) return;
    VLEnsureFormat(Dest, vl1g);
    const int32_t dw = Dest.GetWidth(), dh = Dest.GetHeight();
    const std::vector<Span> cols = Spans(sw, dw), rows = Spans(sh, dh);
    TVLAccessScope readOnly(Source, TVLDataAccess{vldRead});
    TVLAccessScope writeOnly(Dest, TVLDataAccess{vldWrite});
    std::vector<uint8_t> hit(static_cast<size_t>(sw));
    std::vector<int32_t> hitsBefore(size_t(sw) + 1, 0);
    for (int32_t y = 0; y < dh; ++y) {
        std::fill(hit.begin(), hit.end(), 0);
        for (int32_t r = rows[size_t(y)].First; r <= rows[size_t(y)].Last; ++r)
            Test(Source.GetScanLine(r), sw, WhiteOnBlack, hit.data());
        for (int32_t x = 0; x < sw; ++x) hitsBefore[size_t(x) + 1] = hitsBefore[size_t(x)] + hit[size_t(x)];
        // The row starts white (black for WhiteOnBlack), padding included.
        uint8_t* d = Dest.GetScanLine(y);
        std::memset(d, WhiteOnBlack ? 0x00 : 0xFF, size_t(Dest.GetRowLen()));
        for (int32_t x = 0; x < dw; ++x) {
            const Span& c = cols[size_t(x)];
            if (hitsBefore[size_t(c.Last) + 1] - hitsBefore[size_t(c.First)] == 0) continue;
            const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
            if (WhiteOnBlack)
                d[x >> 3] |= bit;
            else
                d[x >> 3] &= static_cast<uint8_t>(~bit);
        }
        if (OnProgress) OnProgress(Sender, static_cast<int>(std::trunc(y * 100.0 / (dh + 0.5))));
    }
    VLReleaseRows(Dest);
    VLReleaseRows(Source);
}

}  // namespace

TVLBaseBitmap& _ResampleProject24Bit(TVLBaseBitmap& Source, TVLBaseBitmap& Dest, bool WhiteOnBlack,
                                     const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (Source.GetPixelFormat() == vl24RGB) Project(Source, Dest, WhiteOnBlack, Test24, OnProgress, Sender);
    return Dest;
}

TVLBitmap& _ResampleProject1Bit(TVLBitmap& Source, TVLBitmap& Dest, bool WhiteOnBlack,
                                const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (Source.GetPixelFormat() == vl1g) Project(Source, Dest, WhiteOnBlack, Test1, OnProgress, Sender);
    return Dest;
}

}  // namespace velbrin
