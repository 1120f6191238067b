// Rectangle copies between library bitmaps, and the canvas operations built on them.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlbitmap.h"

namespace velbrin {

namespace {

// A rectangle cut to a source and a destination of the given sizes, with both near edges
// clipped so that source pixel (sx + i, sy + j) still lands on destination (dx + i, dy + j).
struct TClippedRect {
    int32_t sx = 0, sy = 0, dx = 0, dy = 0, w = 0, h = 0;
};

bool ClipRect(int32_t SrcW, int32_t SrcH, int32_t DstW, int32_t DstH, int32_t SrcX, int32_t SrcY, int32_t DstX,
              int32_t DstY, int32_t RectW, int32_t RectH, TClippedRect& r) {
    auto axis = [](int64_t s, int64_t d, int64_t n, int64_t sMax, int64_t dMax, int32_t& so, int32_t& dout,
                   int32_t& no) {
        if (d < 0) {
            s -= d;
            n += d;
            d = 0;
        }
        if (s < 0) {
            d -= s;
            n += s;
            s = 0;
        }
        n = std::min({n, sMax - s, dMax - d});
        if (n <= 0) return false;
        so = static_cast<int32_t>(s);
        dout = static_cast<int32_t>(d);
        no = static_cast<int32_t>(n);
        return true;
    };
    return axis(SrcX, DstX, RectW, SrcW, DstW, r.sx, r.dx, r.w) && axis(SrcY, DstY, RectH, SrcH, DstH, r.sy, r.dy, r.h);
}

// Runs Read (source row -> buffer) and Write (buffer -> destination row) over the rows of the
// clipped rectangle. Every source row is read into the buffer before its destination row is
// asked for, so it works on file storage (one mapped row per bitmap) and, going against the
// direction of the move, on overlapping rectangles of one bitmap.
template <class ReadRow, class WriteRow>
void CopyRows(TVLBitmap& Src, TVLBitmap& Dst, const TClippedRect& r, size_t BufferSize, ReadRow Read, WriteRow Write) {
    std::vector<uint8_t> buffer(BufferSize);
    const bool upwards = &Src == &Dst && r.dy > r.sy;
    for (int32_t k = 0; k < r.h; ++k) {
        const int32_t i = upwards ? r.h - 1 - k : k;
        Read(Src.GetScanLine(r.sy + i), buffer.data());
        Write(Dst.GetScanLine(r.dy + i), buffer.data());
    }
}

}  // namespace

void TVLBitmap::CopyRectTo(TVLBitmap& Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY, int32_t RectWidth,
                           int32_t RectHeight) {
    const TVLPixelFormat sf = GetPixelFormat(), df = Dest.GetPixelFormat();
    if (sf == vlnull || IsEmpty() || Dest.IsEmpty()) return;
    const bool bits = sf == vl1g && df == vl1g;
    const bool expand = sf == vl1g && df == vl24RGB;
    const int32_t n = sf == df ? VLPixelFormatBytes(sf) : 0;
    if (!bits && !expand && n == 0) return;
    TClippedRect r;
    if (!ClipRect(GetWidth(), GetHeight(), Dest.GetWidth(), Dest.GetHeight(), SrcX, SrcY, DstX, DstY, RectWidth,
                  RectHeight, r))
        return;
    {
        TVLAccessScope readThis(&Dest != this ? this : nullptr, {vldRead});
        const int32_t srcRowLen = GetRowLen();
        if (bits) {
            const int32_t bufLen = (r.w + 7) / 8;
            CopyRows(
                *this, Dest, r, static_cast<size_t>(bufLen),
                [&](const uint8_t* s, uint8_t* b) { _CopyBits(b, s, 0, r.sx, r.w, srcRowLen); },
                [&](uint8_t* d, const uint8_t* b) { _CopyBits(d, b, r.dx, 0, r.w, bufLen); });
        } else if (expand) {
            CopyRows(
                *this, Dest, r, size_t(3) * static_cast<size_t>(r.w),
                [&](const uint8_t* s, uint8_t* b) {
                    for (int32_t x = 0; x < r.w; ++x)
                        std::memset(b + ptrdiff_t{3} * x, _GetPixelbw(s, r.sx + x) ? 255 : 0, 3);
                },
                [&](uint8_t* d, const uint8_t* b) { std::memcpy(d + 3 * int64_t(r.dx), b, 3 * size_t(r.w)); });
        } else {
            const size_t len = static_cast<size_t>(n) * static_cast<size_t>(r.w);
            CopyRows(
                *this, Dest, r, len, [&](const uint8_t* s, uint8_t* b) { std::memcpy(b, s + int64_t(n) * r.sx, len); },
                [&](uint8_t* d, const uint8_t* b) { std::memcpy(d + int64_t(n) * r.dx, b, len); });
        }
        Dest.ReleaseCurrentRow();
        ReleaseCurrentRow();
    }
    Dest.Full = Dest.Full && Full;
}

void TVLBitmap::MergeAlphaRectTo(TVLBitmap& Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                                 int32_t RectWidth, int32_t RectHeight) {
    TVLBitmap* sa = GetAlphaChannel();
    TVLBitmap* da = Dest.GetAlphaChannel();
    if (!sa || !da || sa->GetPixelFormat() != vl8g || da->GetPixelFormat() != vl8g) return;
    TClippedRect r;
    if (!ClipRect(sa->GetWidth(), sa->GetHeight(), da->GetWidth(), da->GetHeight(), SrcX, SrcY, DstX, DstY, RectWidth,
                  RectHeight, r))
        return;
    {
        TVLAccessScope readSource(sa != da ? sa : nullptr, {vldRead});
        CopyRows(
            *sa, *da, r, static_cast<size_t>(r.w),
            [&](const uint8_t* s, uint8_t* b) { std::memcpy(b, s + r.sx, static_cast<size_t>(r.w)); },
            [&](uint8_t* d, const uint8_t* b) {
                for (int32_t x = 0; x < r.w; ++x) d[r.dx + x] = std::max(d[r.dx + x], b[x]);
            });
        da->ReleaseCurrentRow();
        sa->ReleaseCurrentRow();
    }
}

void TVLBitmap::MoveRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t DstX, int32_t DstY,
                           int32_t Background) {
    if (GetPixelFormat() == vlnull || IsEmpty()) return;
    // The part of the rectangle inside the image; a cut near edge moves the destination with it.
    const int64_t cx1 = std::max(x1, 0), cy1 = std::max(y1, 0);
    const int64_t cx2 = std::min(x2, FWidth - 1), cy2 = std::min(y2, FHeight - 1);
    if (cx1 > cx2 || cy1 > cy2) return;
    const auto w = static_cast<int32_t>(cx2 - cx1 + 1), h = static_cast<int32_t>(cy2 - cy1 + 1);
    const auto dx = static_cast<int32_t>(std::clamp<int64_t>(int64_t(DstX) + (cx1 - x1), INT32_MIN, INT32_MAX));
    const auto dy = static_cast<int32_t>(std::clamp<int64_t>(int64_t(DstY) + (cy1 - y1), INT32_MIN, INT32_MAX));
    TVLBitmap region(w, h, FPixelFormat);
    CopyRectTo(region, static_cast<int32_t>(cx1), static_cast<int32_t>(cy1), 0, 0, w, h);
    FillRect(static_cast<int32_t>(cx1), static_cast<int32_t>(cy1), static_cast<int32_t>(cx2), static_cast<int32_t>(cy2),
             static_cast<double>(Background));
    region.CopyRectTo(*this, 0, 0, dx, dy, w, h);
    Full = false;
}

void TVLBitmap::Resize(int32_t NewWidth, int32_t NewHeight, int32_t Background, int32_t Alpha, TVLHAlign HAlign,
                       TVLVAlign VAlign) {
    NewWidth = std::max(NewWidth, 0);
    NewHeight = std::max(NewHeight, 0);
    const int32_t w = GetWidth(), h = GetHeight();
    // Applies one step to the image with Background and to an existing alpha channel with Alpha.
    auto both = [&](auto Step) {
        Step(*this, Background);
        if (FAlphaChannel) Step(*FAlphaChannel, Alpha);
    };
    auto shift = [](int32_t Old, int32_t New, bool Center, bool Far) {
        const int32_t d = Old > New ? Old - New : New - Old;
        return Center ? d / 2 : Far ? d : 0;
    };

    // Shrinking: the kept columns and rows go to the top-left corner before the cut.
    const int32_t cutX = NewWidth < w ? shift(w, NewWidth, HAlign == vlhCenter, HAlign == vlhRight) : 0;
    if (cutX > 0 && NewWidth > 0)
        both([&](TVLBitmap& B, int32_t Bg) { B.MoveRegion(cutX, 0, cutX + NewWidth - 1, h - 1, 0, 0, Bg); });
    const int32_t cutY = NewHeight < h ? shift(h, NewHeight, VAlign == vlvCenter, VAlign == vlvBottom) : 0;
    if (cutY > 0 && NewHeight > 0)
        both([&](TVLBitmap& B, int32_t Bg) { B.MoveRegion(0, cutY, w - 1, cutY + NewHeight - 1, 0, 0, Bg); });

    SetWidth(NewWidth);
    SetHeight(NewHeight);

    // Growing: the new area is filled, then the old image moves into place.
    if (w < NewWidth) {
        const int32_t d = shift(w, NewWidth, HAlign == vlhCenter, HAlign == vlhRight);
        both([&](TVLBitmap& B, int32_t Bg) {
            B.FillRect(w, 0, NewWidth - 1, NewHeight - 1, Bg);
            if (d > 0 && w > 0) B.MoveRegion(0, 0, w - 1, NewHeight - 1, d, 0, Bg);
        });
    }
    if (h < NewHeight) {
        const int32_t d = shift(h, NewHeight, VAlign == vlvCenter, VAlign == vlvBottom);
        both([&](TVLBitmap& B, int32_t Bg) {
            B.FillRect(0, h, NewWidth - 1, NewHeight - 1, Bg);
            if (d > 0 && h > 0) B.MoveRegion(0, 0, NewWidth - 1, h - 1, 0, d, Bg);
        });
    }
}

}  // namespace velbrin
