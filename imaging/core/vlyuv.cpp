/*
 * Converts raw YUV and grey video frames into 24-bit bitmaps. VLVideoCopier picks the routine for
 * a FourCC; the packed routines hand CopyPacked a group layout and a decoder, the planar ones hand
 * CopyPlanar a chroma step and a plane order. Both loops check the target and the data length
 * before they open write access and fill the bitmap row by row. VLVideoFrameSize relies on the
 * same size helpers, so its answer agrees with the length the copiers demand.
 */
#include "imaging/core/vlyuv.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// Clamps before the cast, because converting a double outside the range of uint8_t is undefined.
// -20.4 becomes 0 and 300 becomes 255.
uint8_t Channel(double Value) {
    const double r = std::nearbyint(Value);
    return static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

// The pixels of one packed group, at most 8.
using TGroup = std::array<TRGB, 8>;

// A row is made of whole groups. Pixels must not exceed 8, the capacity of TGroup.
struct TPackedLayout {
    int32_t Pixels;  // pixels per group
    int32_t Bytes;   // bytes per group
};

// The order of the planes in the data: YVU has the V plane straight after luma, YUV the U plane.
enum class TPlanes { YVU, YUV };

struct TPlanarLayout {
    int32_t Step;  // one chroma sample per Step x Step pixels
    TPlanes Order;
};

// Answers the bitmap's size when it is an allocated vl24RGB bitmap, else false.
bool TargetSize(TVLBaseBitmap& Bitmap, int32_t& Width, int32_t& Height) {
    Width = Bitmap.GetWidth();
    Height = Bitmap.GetHeight();
    return Bitmap.GetPixelFormat() == vl24RGB && Width > 0 && Height > 0;
}

// Bytes of Height rows of whole groups; INT64_MAX when that does not fit.
int64_t PackedSize(TPackedLayout Layout, int32_t Width, int32_t Height) {
    // Rounds up to whole groups: 10 pixels of IYU1 (4 pixels in 6 bytes) take 3 groups, 18 bytes.
    const int64_t row = (int64_t(Width) + Layout.Pixels - 1) / Layout.Pixels * Layout.Bytes;
    // Dividing avoids the overflow that the product itself could cause; the Height test keeps 0
    // out of the divisor.
    if (Height > 0 && row > INT64_MAX / Height) return INT64_MAX;
    return row * Height;
}

// A size that PackedSize capped at INT64_MAX is also turned away here, as a frame that is too
// short.
void CheckFrame(size_t DataSize, int64_t Need) {
    if (Need < 0 || static_cast<uint64_t>(Need) > DataSize)
        throw plat::EReadError("Video frame is shorter than its size");
}

// Writes Count converted pixels into the bitmap row.
void PutPixels(uint8_t* Row, int32_t X, const TRGB* Pixels, int32_t Count) {
    for (int32_t i = 0; i < Count; ++i) {
        uint8_t* p = Row + 3 * int64_t(X + i);
        // The bitmap holds blue first. Copying by member keeps this independent of the field order
        // in TRGB.
        p[0] = Pixels[i].b;
        p[1] = Pixels[i].g;
        p[2] = Pixels[i].r;
    }
}

uint8_t* TargetRow(TVLBaseBitmap& Bitmap, int32_t StoredRow, int32_t Height, bool TopDown) {
    uint8_t* row = Bitmap.GetScanLine(TopDown ? StoredRow : Height - 1 - StoredRow);
    std::fill_n(row, Bitmap.GetRowLen(), uint8_t(0));
    return row;
}

// Runs DecodeGroup once per group, left to right. The source pointer moves on by whole groups and
// is not realigned between rows, so each row must start directly behind the last group of the row
// before. A target that TargetSize rejects is left untouched without an error.
template <typename Decode>
void CopyPacked(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown, TPackedLayout Layout,
                Decode DecodeGroup) {
    int32_t width, height;
    if (!TargetSize(Bitmap, width, height)) return;
    CheckFrame(DataSize, PackedSize(Layout, width, height));
    const auto* src = static_cast<const uint8_t*>(Data);
    TVLAccessScope scope(Bitmap, {vldWrite});  // every byte of each written row is set
    TGroup pixels{};
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = TargetRow(Bitmap, y, height, TopDown);
        for (int32_t x = 0; x < width; x += Layout.Pixels) {
            DecodeGroup(src, pixels.data());
            src += Layout.Bytes;
            // The last group may reach past the row: at width 10 with 4-pixel groups, x = 8 writes
            // only 2 of the 4 decoded pixels.
            PutPixels(row, x, pixels.data(), std::min(Layout.Pixels, width - x));
        }
    }
    scope.Finish();
}

// The two pixels of a 4:2:2 group: two luma samples sharing one chroma pair.
void Pair(uint8_t Y0, uint8_t Y1, uint8_t U, uint8_t V, TRGB* Out) {
    YUV2RGB(Y0, U, V, Out[0]);
    YUV2RGB(Y1, U, V, Out[1]);
}

// Samples across (or down) a chroma plane of a Size-pixel picture: every writer stores a last,
// partly used sample for a size that is no multiple of Step.
int64_t ChromaSpan(int32_t Size, int32_t Step) { return (int64_t(Size) + Step - 1) / Step; }

// A 5 x 5 picture with Step 2 needs 25 + 2 * 3 * 3 = 43 bytes. For the steps used here, 2 and 4,
// the sum stays below 2^63 for all non-negative 32-bit sizes, so it needs no cap like the one in
// PackedSize.
int64_t PlanarSize(int32_t Width, int32_t Height, int32_t Step) {
    return int64_t(Width) * Height + 2 * ChromaSpan(Width, Step) * ChromaSpan(Height, Step);
}

// Reads three planes lying back to back without row padding: full-size luma, then two chroma
// planes of cw x ch samples. Each chroma sample is repeated over its Step x Step block, with no
// interpolation.
void CopyPlanar(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown, TPlanarLayout Layout) {
    int32_t width, height;
    if (!TargetSize(Bitmap, width, height)) return;
    const int64_t lumaSize = int64_t(width) * height;
    const int64_t cw = ChromaSpan(width, Layout.Step), ch = ChromaSpan(height, Layout.Step);
    const int64_t chromaSize = cw * ch;
    CheckFrame(DataSize, PlanarSize(width, height, Layout.Step));
    const auto* luma = static_cast<const uint8_t*>(Data);
    const uint8_t* first = luma + lumaSize;
    const uint8_t* second = first + chromaSize;
    const uint8_t* uPlane = Layout.Order == TPlanes::YUV ? first : second;
    const uint8_t* vPlane = Layout.Order == TPlanes::YUV ? second : first;
    TVLAccessScope scope(Bitmap, {vldWrite});  // every byte of each written row is set
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = TargetRow(Bitmap, y, height, TopDown);
        const uint8_t* lumaRow = luma + int64_t(y) * width;
        const int64_t chromaRow = int64_t(y / Layout.Step) * cw;
        for (int32_t x = 0; x < width; ++x) {
            // At width 5 and Step 2, cw is 3, so pixel x = 4, y = 3 uses sample 1 * 3 + 2 = 5.
            const int64_t i = chromaRow + x / Layout.Step;
            TRGB c;
            YUV2RGB(lumaRow[x], uPlane[i], vPlane[i], c);
            PutPixels(row, x, &c, 1);
        }
    }
    scope.Finish();
}

// Pixels first, then bytes. Y211 fits 4 pixels into 4 bytes by storing luma for every second pixel
// only; CLJR does it with shorter samples.
constexpr TPackedLayout kIYU1{4, 6}, kIYU2{1, 3}, k422{2, 4}, kY41P{8, 12}, kY211{4, 4}, kCLJR{4, 4}, kGrey{1, 1};

}  // namespace

// Takes luma 16 as black and chroma 128 as neutral. Y 235 with U and V at 128 gives 254.9, so
// white 255; Y 81, U 90, V 240 gives red 254 with green and blue clamped to 0.
void YUV2RGB(int32_t Y, int32_t U, int32_t V, TRGB& Color) {
    const double c = 1.164 * (Y - 16);
    Color.b = Channel(c + 2.018 * (U - 128));
    Color.g = Channel(c - 0.813 * (V - 128) - 0.391 * (U - 128));
    Color.r = Channel(c + 1.596 * (V - 128));
}

// Answers -1 for a negative size or an unknown code and 0 when either side is 0. The codes are the
// same set as in VLVideoCopier, so a new format belongs in both switches.
int64_t VLVideoFrameSize(uint32_t FourCC, int32_t Width, int32_t Height) {
    if (Width < 0 || Height < 0) return -1;
    auto packed = [&](TPackedLayout l) { return PackedSize(l, Width, Height); };
    auto planar = [&](int32_t n) { return PlanarSize(Width, Height, n); };
    switch (FourCC) {
        case VLFourCC("IYU1"): return packed(kIYU1);
        case VLFourCC("IYU2"): return packed(kIYU2);
        case VLFourCC("UYVY"):
        case VLFourCC("UYNV"):
        case VLFourCC("cyuv"):
        case VLFourCC("YUY2"):
        case VLFourCC("YUNV"):
        // These formats differ only in byte order within the 4-byte group, so they share one size.
        case VLFourCC("YVYU"): return packed(k422);
        case VLFourCC("Y41P"): return packed(kY41P);
        case VLFourCC("Y211"): return packed(kY211);
        case VLFourCC("CLJR"): return packed(kCLJR);
        case VLFourCC("Y800"):
        case VLFourCC("Y8  "):
        case VLFourCC("GREY"): return packed(kGrey);
        case VLFourCC("YVU9"): return planar(4);
        case VLFourCC("YV12"):
        case VLFourCC("I420"):
        case VLFourCC("IYUV"): return planar(2);
        default: return -1;
    }
}

// Group order is U Y0 Y1 V Y2 Y3, with one chroma pair for four pixels.
void _CopyIYU1ToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown) {
    CopyPacked(Data, DataSize, Bitmap, TopDown, kIYU1, [](const uint8_t* s, TRGB* out) {
        const uint8_t u = s[0], v = s[3];
        YUV2RGB(s[1], u, v, out[0]);
        YUV2RGB(s[2], u, v, out[1]);
        YUV2RGB(s[4], u, v, out[2]);
        YUV2RGB(s[5], u, v, out[3]);
    });
}

// Order U Y V; every pixel has its own chroma.
void _CopyIYU2ToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown) {
    CopyPacked(Data, DataSize, Bitmap, TopDown, kIYU2,
               [](const uint8_t* s, TRGB* out) { YUV2RGB(s[1], s[0], s[2], out[0]); });
}

// Group order U Y0 V Y1.
void _CopyUYVYToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown) {
    CopyPacked(Data, DataSize, Bitmap, TopDown, k422,
               [](const uint8_t* s, TRGB* out) { Pair(s[1], s[3], s[0], s[2], out); });
}

// Group order Y0 U Y1 V.
void _CopyYUY2ToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown) {
    CopyPacked(Data, DataSize, Bitmap, TopDown, k422,
               [](const uint8_t* s, TRGB* out) { Pair(s[0], s[2], s[1], s[3], out); });
}

// As YUY2 with U and V exchanged: Y0 V Y1 U.
void _CopyYVYUToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown) {
    CopyPacked(Data, DataSize, Bitmap, TopDown, k422,
               [](const uint8_t* s, TRGB* out) { Pair(s[0], s[2], s[3], s[1], out); });
}

void _CopyY41PToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown) {
    CopyPacked(Data, DataSize, Bitmap, TopDown, kY41P, [](const uint8_t* s, TRGB* out) {
        // The first 8 bytes interleave both chroma pairs with luma 0 to 3; luma 4 to 7 follow in
        // bytes 8 to 11. The second pair is therefore read early but applies to the last four
        // pixels only.
        const uint8_t u0 = s[0], v0 = s[2], u4 = s[4], v4 = s[6];
        YUV2RGB(s[1], u0, v0, out[0]);
        YUV2RGB(s[3], u0, v0, out[1]);
        YUV2RGB(s[5], u0, v0, out[2]);
        YUV2RGB(s[7], u0, v0, out[3]);
        for (int i = 0; i < 4; ++i) YUV2RGB(s[8 + i], u4, v4, out[4 + i]);
    });
}

// Group order Y0 U Y2 V; each luma sample is used for two neighbouring pixels.
void _CopyY211ToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown) {
    CopyPacked(Data, DataSize, Bitmap, TopDown, kY211, [](const uint8_t* s, TRGB* out) {
        YUV2RGB(s[0], s[1], s[3], out[0]);
        out[1] = out[0];
        YUV2RGB(s[2], s[1], s[3], out[2]);
        out[3] = out[2];
    });
}

void _CopyCLJRToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown) {
    CopyPacked(Data, DataSize, Bitmap, TopDown, kCLJR, [](const uint8_t* s, TRGB* out) {
        // One little-endian word holds V in bits 0 to 5, U in bits 6 to 11 and four 5-bit luma
        // samples from bit 12 up, the leftmost pixel lowest.
        const uint32_t w = VLGetLE32(s);
        // A plain shift maps the middle value 32 exactly to the neutral 128.
        const int32_t v = int32_t(w & 0x3F) << 2;
        const int32_t u = int32_t((w >> 6) & 0x3F) << 2;
        for (int i = 0; i < 4; ++i) {
            const uint32_t y5 = (w >> (12 + 5 * i)) & 0x1F;
            // Repeating the top bits below stretches 5 bits over the full range: 31 becomes 248 |
            // 7 = 255, and 0 stays 0.
            YUV2RGB(int32_t((y5 << 3) | (y5 >> 2)), u, v, out[i]);
        }
    });
}

void _CopyY800ToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown) {
    CopyPacked(Data, DataSize, Bitmap, TopDown, kGrey, [](const uint8_t* s, TRGB* out) {
        // The byte is taken as it is, without the luma scaling of YUV2RGB, so 16 stays 16 and does
        // not turn black.
        out[0] = {s[0], s[0], s[0]};
    });
}

// One chroma sample per 4 x 4 pixels, V plane first.
void _CopyYVU9ToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown) {
    CopyPlanar(Data, DataSize, Bitmap, TopDown, {4, TPlanes::YVU});
}

void _CopyYV12ToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown) {
    CopyPlanar(Data, DataSize, Bitmap, TopDown, {2, TPlanes::YVU});
}

// Same sizes as YV12, but with the U plane first.
void _CopyI420ToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown) {
    CopyPlanar(Data, DataSize, Bitmap, TopDown, {2, TPlanes::YUV});
}

// Codes sharing a routine are aliases for the same byte layout. The result is nullptr for an
// unknown code, so test it before calling.
TVLVideoCopier VLVideoCopier(uint32_t FourCC) {
    switch (FourCC) {
        case VLFourCC("IYU1"): return _CopyIYU1ToBitmap;
        case VLFourCC("IYU2"): return _CopyIYU2ToBitmap;
        case VLFourCC("UYVY"):
        case VLFourCC("UYNV"):
        case VLFourCC("cyuv"): return _CopyUYVYToBitmap;
        case VLFourCC("YUY2"):
        case VLFourCC("YUNV"): return _CopyYUY2ToBitmap;
        case VLFourCC("YVYU"): return _CopyYVYUToBitmap;
        case VLFourCC("Y41P"): return _CopyY41PToBitmap;
        case VLFourCC("Y211"): return _CopyY211ToBitmap;
        case VLFourCC("CLJR"): return _CopyCLJRToBitmap;
        case VLFourCC("Y800"):
        case VLFourCC("Y8  "):
        case VLFourCC("GREY"): return _CopyY800ToBitmap;
        case VLFourCC("YVU9"): return _CopyYVU9ToBitmap;
        case VLFourCC("YV12"): return _CopyYV12ToBitmap;
        case VLFourCC("I420"):
        case VLFourCC("IYUV"): return _CopyI420ToBitmap;
        default: return nullptr;
    }
}

}  // namespace velbrin
