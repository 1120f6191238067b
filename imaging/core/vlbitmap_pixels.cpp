// Per-pixel access, fills and whole-image tests of TVLBitmap.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "imaging/core/colorspace.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/core/vlcolorhelpers.h"

namespace velbrin {

namespace {

// The integer part of Value, limited to the 64-bit range (NaN gives 0).
int64_t TruncValue(double Value) {
    // The cast at the end is undefined for NaN and for values beyond int64_t, so both are settled
    // before it. The limits lie just inside 2^63, about 9.223e18: 1e19 gives the largest int64_t
    // and -1e19 the smallest.
    if (std::isnan(Value)) return 0;
    if (Value >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (Value <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(Value);
}

// Trunc(v * Scale) limited to 0..Scale, the integer sample of a vl32f value.
int32_t FloatSample(float v, int32_t Scale) {
    // The product is cut, not rounded: 0.5 with Scale 255 is 127.5 and gives 127, while 1.7 goes
    // past the range and gives 255.
    const long double t = static_cast<long double>(v) * Scale;
    if (!(t > 0)) return 0;  // also NaN
    if (t >= Scale) return Scale;
    return static_cast<int32_t>(t);
}

}  // namespace

// ---------------------------------------------------------------- per-format pixels

bool TVLBitmap::GetPixels_vl1g(int32_t x, int32_t y) { return (GetScanLine(y)[x >> 3] & (0x80 >> (x & 7))) != 0; }

void TVLBitmap::SetPixels_vl1g(int32_t x, int32_t y, bool Value) {
    // The leftmost pixel of a byte is its top bit: x = 10 lies in byte 1 with mask 0x80 >> 2 =
    // 0x20.
    uint8_t& b = GetScanLine(y)[x >> 3];
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
    if (Value) {
        b |= mask;
    } else {
        b &= static_cast<uint8_t>(~mask);
        // The pixel setters can only take Full away. Setting the last missing bit does not bring
        // it back; that needs SyncFull, which reads the whole image again.
        Full = false;
    }
}

uint8_t TVLBitmap::GetPixels_vl8(int32_t x, int32_t y) { return GetScanLine(y)[x]; }

void TVLBitmap::SetPixels_vl8(int32_t x, int32_t y, uint8_t Value) {
    GetScanLine(y)[x] = Value;
    if (Value != 255) Full = false;
}

// Samples lie in the row low byte first, whatever the host's byte order. The column is widened to
// 64 bits before it is scaled, so the byte offset cannot overflow.
uint16_t TVLBitmap::GetPixels_vl16g(int32_t x, int32_t y) { return VLGetLE16(GetScanLine(y) + 2 * int64_t(x)); }

void TVLBitmap::SetPixels_vl16g(int32_t x, int32_t y, uint16_t Value) {
    VLPutLE16(GetScanLine(y) + 2 * int64_t(x), Value);
    if (Value != 65535) Full = false;
}

float TVLBitmap::GetPixels_vl32f(int32_t x, int32_t y) {
    float v;
    // A row is a plain byte array with no promise of float alignment, so the sample is copied out
    // and not read through a float pointer.
    std::memcpy(&v, GetScanLine(y) + 4 * int64_t(x), sizeof v);
    return v;
}

void TVLBitmap::SetPixels_vl32f(int32_t x, int32_t y, float Value) {
    std::memcpy(GetScanLine(y) + 4 * int64_t(x), &Value, sizeof Value);
    // Written as a negation so that NaN, for which the comparison is false, clears Full as well.
    // Values of 1.0 and above keep it.
    if (!(Value >= 1.0f)) Full = false;
}

TCMYK TVLBitmap::GetPixels_vlCMYK(int32_t x, int32_t y) {
    TCMYK v;
    std::memcpy(&v, GetScanLine(y) + 4 * int64_t(x), sizeof v);
    return v;
}

void TVLBitmap::SetPixels_vlCMYK(int32_t x, int32_t y, TCMYK Value) {
    std::memcpy(GetScanLine(y) + 4 * int64_t(x), &Value, sizeof Value);
}

TCIELab TVLBitmap::GetPixels_vlCIELab(int32_t x, int32_t y) {
    TCIELab v;
    // The step of 3 bytes per pixel needs TCIELab to be exactly three bytes long, since sizeof
    // decides how much is copied.
    std::memcpy(&v, GetScanLine(y) + 3 * int64_t(x), sizeof v);
    return v;
}

void TVLBitmap::SetPixels_vlCIELab(int32_t x, int32_t y, TCIELab Value) {
    std::memcpy(GetScanLine(y) + 3 * int64_t(x), &Value, sizeof Value);
}

TRGB TVLBitmap::GetPixels_vl24RGB(int32_t x, int32_t y) { return *GetPPixels_vl24RGB(x, y); }

void TVLBitmap::SetPixels_vl24RGB(int32_t x, int32_t y, TRGB Value) {
    *GetPPixels_vl24RGB(x, y) = Value;
    if (Value.r != 255 || Value.g != 255 || Value.b != 255) Full = false;
}

TRGB48 TVLBitmap::GetPixels_vl48RGB(int32_t x, int32_t y) { return *GetPPixels_vl48RGB(x, y); }

void TVLBitmap::SetPixels_vl48RGB(int32_t x, int32_t y, TRGB48 Value) {
    *GetPPixels_vl48RGB(x, y) = Value;
    if (Value.r != 65535 || Value.g != 65535 || Value.b != 65535) Full = false;
}

// The pointer aims straight into the scan line, so a write through it changes the image without
// touching Full. SetPixels_vl24RGB clears the flag itself; other callers that write this way have
// to do the same.
TRGB* TVLBitmap::GetPPixels_vl24RGB(int32_t x, int32_t y) {
    return reinterpret_cast<TRGB*>(GetScanLine(y) + 3 * int64_t(x));
}

TRGB48* TVLBitmap::GetPPixels_vl48RGB(int32_t x, int32_t y) {
    return reinterpret_cast<TRGB48*>(GetScanLine(y) + 6 * int64_t(x));
}

// Gives a pixel of any format as 8-bit RGB. There is no range check, so x and y must lie inside
// the image. 16-bit samples keep their high byte, so 0x80FF reads as 0x80, and grey formats repeat
// one value in all three channels.
TRGB TVLBitmap::GetPixels(int32_t x, int32_t y) {
    switch (GetPixelFormat()) {
        case vl1g: {
            const uint8_t v = GetPixels_vl1g(x, y) ? 255 : 0;
            return TRGB{v, v, v};
        }
        case vl8p: return GetPalette(GetPixels_vl8(x, y));
        case vl8g: {
            const uint8_t v = GetPixels_vl8(x, y);
            return TRGB{v, v, v};
        }
        case vl16g: {
            const auto v = static_cast<uint8_t>(GetPixels_vl16g(x, y) >> 8);
            return TRGB{v, v, v};
        }
        case vl24RGB: return GetPixels_vl24RGB(x, y);
        case vl32f: {
            const auto v = static_cast<uint8_t>(FloatSample(GetPixels_vl32f(x, y), 255));
            return TRGB{v, v, v};
        }
        case vlCMYK: return VLCMYK2RGB(GetPixels_vlCMYK(x, y));
        case vl48RGB: {
            const TRGB48 p = GetPixels_vl48RGB(x, y);
            // TRGB takes its members in the order b, g, r, hence blue first. Dropping the low byte
            // undoes the multiplication by 257 in WriteFillRows: 128 is stored as 0x8080 and read
            // back as 128.
            return TRGB{static_cast<uint8_t>(p.b >> 8), static_cast<uint8_t>(p.g >> 8), static_cast<uint8_t>(p.r >> 8)};
        }
        case vlCIELab: return VLCIELAB2RGB(GetPixels_vlCIELab(x, y));
        case vlnull: break;
    }
    return TRGB{0, 0, 0};
}

uint8_t TVLBitmap::GetAlpha(int32_t x, int32_t y) {
    // A bitmap that is itself an alpha channel answers with its own samples. GetAlphaChannel can
    // return null for such a bitmap, so this test has to come first.
    if (FIsAlpha) return GetPixels_vl8(x, y);
    return GetAlphaChannel()->GetPixels_vl8(x, y);
}

void TVLBitmap::SetAlpha(int32_t x, int32_t y, uint8_t Value) {
    if (FIsAlpha) {
        SetPixels_vl8(x, y, Value);
        return;
    }
    GetAlphaChannel()->SetPixels_vl8(x, y, Value);
    // The call above cleared Full on the alpha channel only; the picture's own flag must drop too
    // once one of its pixels is not opaque.
    if (Value != 255) Full = false;
}

// ---------------------------------------------------------------- fill

// Writes the fill value n into columns x1..x2 of rows y1..y2 (already inside the image). For
// Fill (IsFill) vl1g, vl8p and vl8g rows are written over their whole RowLen, so every byte of
// the image takes the value, and vl32f takes Value itself; the other formats write their pixels
// only. For FillRect vl1g pixels are set one by one.
void TVLBitmap::WriteFillRows(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int64_t n, double Value, bool IsFill) {
    const TVLPixelFormat format = GetPixelFormat();
    const int32_t rowLen = GetRowLen();
    std::vector<uint8_t> pixel;  // the bytes of one pixel of the fill
    const TRGB c = TColor2TRGB(static_cast<plat::TColor>(n));
    switch (format) {
        case vl1g:
        case vl8p:
        // The 8-bit formats keep the low byte of n, so 256 writes 0. For vl1g any n other than 0
        // sets all eight bits, which lets Fill treat the row as bytes.
        case vl8g: pixel = {static_cast<uint8_t>(format == vl1g ? (n != 0 ? 255 : 0) : n)}; break;
        case vl16g: pixel = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)}; break;
        case vl24RGB: pixel = {c.b, c.g, c.r}; break;
        case vl32f: {
            const float f = IsFill ? static_cast<float>(Value) : static_cast<float>(n);
            pixel.resize(4);
            std::memcpy(pixel.data(), &f, 4);
            break;
        }
        case vlCMYK: {
            const TCMYK k = VLRGB2CMYK(c);
            pixel = {k.c, k.m, k.y, k.k};
            break;
        }
        case vl48RGB: {
            // Multiplying by 257 repeats the byte in both halves, so 0..255 spreads over the whole
            // of 0..65535: 255 becomes 65535, where a shift by 8 would stop at 65280.
            const TRGB48 w{static_cast<uint16_t>(c.r * 257), static_cast<uint16_t>(c.g * 257),
                           static_cast<uint16_t>(c.b * 257)};
            pixel.resize(6);
            std::memcpy(pixel.data(), &w, 6);
            break;
        }
        case vlCIELab: {
            const TCIELab l = VLRGB2CIELAB(c);
            pixel.resize(3);
            std::memcpy(pixel.data(), &l, 3);
            break;
        }
        case vlnull: return;
    }
    const bool bits = format == vl1g;
    const int64_t bytesPerPixel = static_cast<int64_t>(pixel.size());
    int64_t start, count;  // byte range of a row that is written from the pattern
    if (IsFill && (bits || bytesPerPixel == 1)) {
        start = 0;
        count = rowLen;
    } else if (bits) {
        // A count of 0 sends the row loop to its bit-by-bit branch. The edges of a vl1g rectangle
        // can fall inside a byte whose other pixels must stay.
        start = count = 0;
    } else {
        // Columns are inclusive at both ends: x1 = 2 and x2 = 4 in vl24RGB start at byte 6 and
        // cover 9 bytes.
        start = x1 * bytesPerPixel;
        count = (int64_t(x2) - x1 + 1) * bytesPerPixel;
    }
    std::vector<uint8_t> pattern(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) pattern[static_cast<size_t>(i)] = pixel[static_cast<size_t>(i % bytesPerPixel)];
    // Rows written over completely need no reading from a file; partial rows keep the rest.
    const bool wholeRows = count == rowLen;
    // A fill over the full width still counts as partial when the row ends in padding, because
    // count is then less than rowLen. Asking for write access alone is right only when no old byte
    // of the row has to survive.
    TVLAccessScope scope(*this, wholeRows ? TVLDataAccess{vldWrite} : TVLDataAccess{vldRead, vldWrite});
    for (int32_t y = y1; y <= y2; ++y) {
        uint8_t* row = GetScanLine(y);
        if (count > 0) {
            std::memcpy(row + start, pattern.data(), static_cast<size_t>(count));
        } else {
            for (int32_t x = x1; x <= x2; ++x) {
                const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
                if (pixel[0])
                    row[x >> 3] |= mask;
                else
                    row[x >> 3] &= static_cast<uint8_t>(~mask);
            }
        }
    }
    FreeAllMaps();
}

void TVLBitmap::Fill(double Value) {
    const TVLPixelFormat format = GetPixelFormat();
    if (format == vlnull) return;
    const int64_t n = TruncValue(Value);
    if (!IsEmpty()) WriteFillRows(0, 0, FWidth - 1, FHeight - 1, n, Value, true);
    switch (format) {
        case vl1g: Full = n != 0; break;
        case vl8p:
        case vl8g: Full = n == 255; break;
        case vl16g: Full = n == 65535; break;
        case vl32f: Full = static_cast<float>(Value) == 1.0f; break;
        default: {
            // Colour formats take n as a colour number, not as a level: 16777215 is white and sets
            // Full, while 255 is pure red and clears it.
            const TRGB c = TColor2TRGB(static_cast<plat::TColor>(n));
            Full = c.r == 255 && c.g == 255 && c.b == 255;
            break;
        }
    }
}

void TVLBitmap::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Value) {
    const TVLPixelFormat format = GetPixelFormat();
    if (format == vlnull || IsEmpty()) return;
    // The corners are inclusive, so the far ones are cut to the last column and row. A rectangle
    // wholly outside ends up reversed: columns 12..20 of an image 10 wide become 12..9, and the
    // test below returns.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, FWidth - 1);
    y2 = std::min(y2, FHeight - 1);
    if (x1 > x2 || y1 > y2) return;
    WriteFillRows(x1, y1, x2, y2, TruncValue(Value), Value, false);
}

// ---------------------------------------------------------------- whole-image tests

void TVLBitmap::SyncFull() {
    const int32_t h = GetHeight(), rowLen = GetRowLen();
    bool full = true;
    {
        TVLAccessScope scope(*this, {vldRead});
        for (int32_t y = 0; y < h && full; ++y) {
            const uint8_t* row = GetScanLine(y);
            full = std::all_of(row, row + rowLen, [](uint8_t b) { return b == 255; });
        }
        FreeAllMaps();
    }
    Full = full;
}

// Tests raw bytes over the whole row length, not colours. Padding must therefore be 0 as well, and
// for vl8p the answer means that only index 0 is used, whatever colour the palette gives it.
bool TVLBitmap::IsAllBlack() {
    const int32_t h = GetHeight(), rowLen = GetRowLen();
    bool black = true;
    TVLAccessScope scope(*this, {vldRead});
    for (int32_t y = 0; y < h && black; ++y) {
        const uint8_t* row = GetScanLine(y);
        black = std::all_of(row, row + rowLen, [](uint8_t b) { return b == 0; });
    }
    FreeAllMaps();
    return black;
}

bool TVLBitmap::IsGrayScale() {
    const TVLPixelFormat format = GetPixelFormat();
    // The palette alone decides here and no pixel is read: one coloured entry gives false even if
    // no pixel uses it.
    if (format == vl8p) {
        for (int32_t i = 0; i < FPaletteLength; ++i) {
            const TRGB& c = FPalette[static_cast<size_t>(i)];
            if (c.r != c.g || c.g != c.b) return false;
        }
        return true;
    }
    if (format != vl24RGB) return true;
    bool grey = true;
    TVLAccessScope scope(*this, {vldRead});
    for (int32_t y = 0; y < FHeight && grey; ++y) {
        const TRGB* row = reinterpret_cast<const TRGB*>(GetScanLine(y));
        for (int32_t x = 0; x < FWidth && grey; ++x) grey = row[x].r == row[x].g && row[x].g == row[x].b;
    }
    FreeAllMaps();
    return grey;
}

// Sets BlackValue and WhiteValue to the smallest and largest sample of a grey image; other formats
// leave both unchanged. The starting values are the wrong way round so that the first sample
// replaces them. An empty image keeps them, which for vl8g means 255 and -255.
void TVLBitmap::AutoCalcBWValues() {
    const TVLPixelFormat format = GetPixelFormat();
    double lo, hi;
    switch (format) {
        case vl8g:
            lo = 255;
            hi = -255;
            break;
        case vl16g:
            lo = 65535;
            hi = -65535;
            break;
        case vl32f:
            lo = 100000000;
            hi = -100000000;
            break;
        default: return;
    }
    TVLAccessScope scope(*this, {vldRead});
    for (int32_t y = 0; y < FHeight && !IsEmpty(); ++y) {
        const uint8_t* row = GetScanLine(y);
        for (int32_t x = 0; x < FWidth; ++x) {
            double v;
            if (format == vl8g) {
                v = row[x];
            } else if (format == vl16g) {
                v = VLGetLE16(row + 2 * int64_t(x));
            } else {
                float f;
                std::memcpy(&f, row + 4 * int64_t(x), sizeof f);
                v = f;
            }
            // The accumulator has to be the first argument. A NaN sample compares false in both
            // calls, which then return lo and hi unchanged.
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    FreeAllMaps();
    BlackValue = lo;
    WhiteValue = hi;
}

}  // namespace velbrin
