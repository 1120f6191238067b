// Nearest-neighbour stretches of library and platform bitmaps.
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/vlaccessscope.h"
#include "imaging/core/vlresample.h"

namespace velbrin {

namespace {

// Source index of each of m outputs among n: trunc(n * i / m), exactly.
std::vector<int32_t> NearestMap(int32_t n, int32_t m) {
    std::vector<int32_t> map(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) map[size_t(i)] = static_cast<int32_t>(int64_t(n) * i / m);
    return map;
}

// Copies the pixels of Source at the mapped columns into Dest, Bits bits per pixel (1, 4, or a
// multiple of 8). Dest's row is cleared first, so its padding is defined.
void StretchRow(const uint8_t* Source, uint8_t* Dest, size_t DestBytes, const std::vector<int32_t>& Cols,
                int32_t Bits) {
    std::memset(Dest, 0, DestBytes);
    const size_t n = Cols.size();
    if (Bits == 1) {
        for (size_t x = 0; x < n; ++x) {
            const int32_t s = Cols[x];
            if (Source[s >> 3] & (0x80 >> (s & 7))) Dest[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    } else if (Bits == 4) {
        for (size_t x = 0; x < n; ++x) {
            const int32_t s = Cols[x];
            const uint8_t v = (s & 1) ? (Source[s >> 1] & 0x0F) : (Source[s >> 1] >> 4);
            Dest[x >> 1] |= static_cast<uint8_t>((x & 1) ? v : v << 4);
        }
    } else {
        const size_t bytes = size_t(Bits) / 8;
        if (bytes == 3) {
            for (size_t x = 0; x < n; ++x) {
                const uint8_t* s = Source + 3 * size_t(Cols[x]);
                uint8_t* d = Dest + 3 * x;
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        } else if (bytes == 1) {
            for (size_t x = 0; x < n; ++x) Dest[x] = Source[Cols[x]];
        } else {
            for (size_t x = 0; x < n; ++x) std::memcpy(Dest + bytes * x, Source + bytes * size_t(Cols[x]), bytes);
        }
    }
}

}  // namespace

TVLBaseBitmap& _VLBmpStretchEx(TVLBaseBitmap& Source, TVLBaseBitmap& Dest, const TVLProgressEvent& OnProgress,
                               plat::TObject* Sender) {
    const int32_t sw = Source.GetWidth(), sh = Source.GetHeight();
    const TVLPixelFormat format = Source.GetPixelFormat();
    if (&Source == &Dest || sw <= 0 || sh <= 0 || format == vlnull || Dest.GetWidth() <= 0 || Dest.GetHeight() <= 0)
        return Dest;
    VLEnsureFormat(Dest, format);
    if (format == vl8p)
        for (int32_t i = 0; i < Source.GetPaletteLen() && i < Dest.GetPaletteLen(); ++i)
            Dest.SetPalette(i, Source.GetPalette(i));
    const int32_t dw = Dest.GetWidth(), dh = Dest.GetHeight(), bits = Source.GetBitCount();
    const std::vector<int32_t> cols = NearestMap(sw, dw), rows = NearestMap(sh, dh);
    TVLAccessScope readOnly(Source, TVLDataAccess{vldRead});
    TVLAccessScope writeOnly(Dest, TVLDataAccess{vldWrite});
    const size_t destBytes = size_t(Dest.GetRowLen());
    for (int32_t y = 0; y < dh; ++y) {
        // In file storage a row pointer lasts until the next row of the same bitmap, so the two
        // bitmaps' rows are taken one each.
        const uint8_t* s = Source.GetScanLine(rows[size_t(y)]);
        StretchRow(s, Dest.GetScanLine(y), destBytes, cols, bits);
        if (OnProgress) OnProgress(Sender, static_cast<int>(std::trunc(y * 100.0 / (dh + 0.5))));
    }
    VLReleaseRows(Dest);
    VLReleaseRows(Source);
    return Dest;
}

void _VLBmpStretch(const plat::TBitmap& Source, plat::TBitmap& Dest) {
    if (&Source == &Dest) return;
    Dest.SetPixelFormat(Source.PixelFormat());
    Dest.SetMonochrome(Source.Monochrome());
    for (int32_t i = 0; i < Source.PaletteSize(); ++i) Dest.SetPaletteEntry(i, Source.GetPaletteEntry(i));
    if (Source.Empty() || Dest.Empty()) return;
    const int32_t dw = Dest.Width(), dh = Dest.Height();
    const std::vector<int32_t> cols = NearestMap(Source.Width(), dw), rows = NearestMap(Source.Height(), dh);
    for (int32_t y = 0; y < dh; ++y)
        StretchRow(Source.ScanLine(rows[size_t(y)]), Dest.ScanLine(y), size_t(Dest.BytesPerLine()), cols,
                   Source.BitsPerPixel());
}

}  // namespace velbrin
