/*
 * Holds one block of pixels with a matching header and gives it a canvas that reads and writes the
 * same bytes. The canvas keeps a reference to its section and asks it for pixels, sizes and bit
 * count at each call, so it follows every reallocation. All row access goes through GetScanLine,
 * which turns top-down row numbers into the bottom-up layout. AllocateBits and FreeBits keep the
 * size fields, the header and the block in step, and Allocate and Assign build on AllocateBits.
 */
#include "imaging/core/vldibbitmap.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "imaging/core/pixelformat.h"
#include "platform/gdi/bitmapcanvas.h"

namespace velbrin {

namespace {

constexpr int64_t kMaxSectionSize = int64_t(1) << 40;

// The nearer of black (false) and white (true).
bool NearerWhite(uint8_t r, uint8_t g, uint8_t b) { return int(r) + g + b > 382; }

}  // namespace

// Draws into the section's own memory. Single pixels are written directly; a stretched DIB is
// drawn by the platform's bitmap canvas into a 24-bit copy of the covered area, which then goes
// back (bits of a 1-bit section take the nearer of black and white).
class TVLDibbitmap::TDibCanvas : public plat::TCanvas {
public:
    explicit TDibCanvas(TVLDibbitmap& Owner) : FOwner(Owner) {}

    plat::TColor Pixels(int32_t X, int32_t Y) override {
        if (!Inside(X, Y)) return plat::CLR_INVALID;
        const uint8_t* row = FOwner.GetScanLine(Y);
        // The leftmost pixel is the highest bit of its byte: X = 10 reads byte 1 with mask 0x20.
        if (FOwner.FBitCount == 1)
            return (row[X >> 3] & (0x80 >> (X & 7))) ? plat::RGB(255, 255, 255) : plat::RGB(0, 0, 0);
        const uint8_t* p = row + 3 * int64_t(X);
        return plat::RGB(p[2], p[1], p[0]);
    }

    void SetPixels(int32_t X, int32_t Y, plat::TColor Color) override {
        if (!Inside(X, Y)) return;
        const uint32_t c = plat::ColorToRGB(Color);
        Put(FOwner.GetScanLine(Y), X, plat::GetRValue(c), plat::GetGValue(c), plat::GetBValue(c));
    }

    int32_t StretchDIBits(int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, int32_t XSrc,
                          int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Bits,
                          const plat::TBitmapInfo& BitsInfo, uint32_t Usage, uint32_t Rop) override {
        // The part of the section that the destination rectangle covers.
        const int64_t x1 = std::max<int64_t>(0, XDest), y1 = std::max<int64_t>(0, YDest);
        // The sums are made in 64 bits so that a far-right destination cannot wrap. With FWidth
        // 100, XDest -20 and DestWidth 50, x1 is 0, x2 is 30 and the area is 30 pixels wide.
        const int64_t x2 = std::min<int64_t>(FOwner.FWidth, int64_t(XDest) + std::max(DestWidth, 0));
        const int64_t y2 = std::min<int64_t>(FOwner.FHeight, int64_t(YDest) + std::max(DestHeight, 0));
        const auto w = static_cast<int32_t>(std::max<int64_t>(0, x2 - x1));
        const auto h = static_cast<int32_t>(std::max<int64_t>(0, y2 - y1));
        plat::TBitmap area;
        area.SetPixelFormat(plat::pf24bit);
        area.SetSize(w, h);
        // The area starts with the section's present pixels, because all of it is written back
        // later: what the stretch leaves alone, or combines with through Rop, must already be
        // there.
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* dst = area.ScanLine(y);
            for (int32_t x = 0; x < w; ++x, dst += 3) {
                const uint32_t c = Pixels(static_cast<int32_t>(x1 + x), static_cast<int32_t>(y1 + y));
                dst[0] = plat::GetBValue(c);
                dst[1] = plat::GetGValue(c);
                dst[2] = plat::GetRValue(c);
            }
        }
        plat::TBitmapCanvas canvas(area);
        canvas.SetStretchMode(StretchMode());
        // The destination keeps its full size and is only shifted by the area's origin, so
        // clipping does not change the scale. In the example above it starts at -20 in the area.
        const int32_t drawn =
            canvas.StretchDIBits(static_cast<int32_t>(XDest - x1), static_cast<int32_t>(YDest - y1), DestWidth,
                                 DestHeight, XSrc, YSrc, SrcWidth, SrcHeight, Bits, BitsInfo, Usage, Rop);
        // Returning before the write-back leaves the section as it was when nothing was drawn.
        if (drawn == 0) return 0;
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = FOwner.GetScanLine(static_cast<int32_t>(y1 + y));
            const uint8_t* src = area.ScanLine(y);
            for (int32_t x = 0; x < w; ++x, src += 3) Put(row, static_cast<int32_t>(x1 + x), src[2], src[1], src[0]);
        }
        return drawn;
    }

private:
    // Testing FBits as well makes pixel calls on an emptied section do nothing instead of raising
    // in GetScanLine.
    bool Inside(int32_t X, int32_t Y) const {
        return FOwner.FBits && X >= 0 && Y >= 0 && X < FOwner.FWidth && Y < FOwner.FHeight;
    }

    // Does no range check: X must lie inside Row, which both callers ensure beforehand.
    void Put(uint8_t* Row, int32_t X, uint8_t r, uint8_t g, uint8_t b) {
        if (FOwner.FBitCount == 1) {
            const auto bit = static_cast<uint8_t>(0x80u >> (X & 7));
            // The channel sum runs to 765, so grey 127 (381) becomes black and grey 128 (384)
            // white.
            if (NearerWhite(r, g, b))
                Row[X >> 3] |= bit;
            else
                Row[X >> 3] = static_cast<uint8_t>(Row[X >> 3] & ~bit);
            return;
        }
        uint8_t* p = Row + 3 * int64_t(X);
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }

    TVLDibbitmap& FOwner;
};

// Header fields set here stay for the section's lifetime; later allocations change just the sizes
// and the bit count. The canvas is bound to this object's address, so a section must not be moved
// or copied bytewise.
TVLDibbitmap::TVLDibbitmap() {
    FBitmapInfo.bmiHeader.biSize = plat::SizeOfBitmapInfoHeader;
    FBitmapInfo.bmiHeader.biPlanes = 1;
    FBitmapInfo.bmiHeader.biCompression = plat::BI_RGB;
    FBitmapInfo.bmiColors = {plat::TRGBQuad{0, 0, 0, 0}, plat::TRGBQuad{255, 255, 255, 0}};
    FDC = std::make_unique<TDibCanvas>(*this);
}

TVLDibbitmap::~TVLDibbitmap() { FreeBits(); }

void TVLDibbitmap::AllocateBits(int32_t Width, int32_t Height, int32_t BitCount) {
    // This test comes before the bit count test, so an empty size with a wrong bit count returns
    // quietly.
    if (Width <= 0 || Height <= 0) return;
    if (BitCount != 1 && BitCount != 24) throw EVLBitmapError("Invalid DIB section bit count");
    FreeBits();
    const int64_t rowLen = VLBitmapRowLen(Width, BitCount, 32);
    // The row length is tested first, which keeps the product within 64 bits. It must fit FRowLen,
    // and the total must fit the header's 32-bit biSizeImage.
    if (rowLen > INT32_MAX || rowLen * Height > kMaxSectionSize || rowLen * Height > UINT32_MAX)
        throw plat::EOutOfMemory("Out of memory");
    const auto size = static_cast<size_t>(rowLen * Height);
    // The trailing parentheses zero the block. Sizes are stored after this succeeds, so a failure
    // leaves the empty state set by FreeBits.
    FBits.reset(new (std::nothrow) uint8_t[size]());
    if (!FBits) throw plat::EOutOfMemory("Out of memory");
    FWidth = Width;
    FHeight = Height;
    FBitCount = BitCount;
    FRowLen = static_cast<int32_t>(rowLen);
    plat::TBitmapInfoHeader& h = FBitmapInfo.bmiHeader;
    h.biWidth = Width;
    h.biHeight = Height;
    h.biBitCount = static_cast<uint16_t>(BitCount);
    h.biSizeImage = static_cast<uint32_t>(size);
    FDC->SetStretchMode(plat::COLORONCOLOR);
}

// The canvas object itself stays alive for the next allocation; DC hides it while there are no
// pixels.
void TVLDibbitmap::FreeBits() {
    FBits.reset();
    FWidth = FHeight = FBitCount = FRowLen = 0;
    plat::TBitmapInfoHeader& h = FBitmapInfo.bmiHeader;
    h.biWidth = h.biHeight = 0;
    h.biBitCount = 0;
    h.biSizeImage = 0;
}

void TVLDibbitmap::CopyToTBitmap(plat::TBitmap* Bitmap) {
    if (!Bitmap) return;
    Bitmap->SetSize(1, 1);
    // An empty section takes the 24-bit branch and gives a bitmap of size 0 x 0 with no rows to
    // copy.
    Bitmap->SetPixelFormat(FBitCount == 1 ? plat::pf1bit : plat::pf24bit);
    Bitmap->SetSize(FWidth, FHeight);
    // The two row lengths may differ in padding; the smaller one stays inside both rows.
    const auto n = static_cast<size_t>(std::min(FRowLen, Bitmap->BytesPerLine()));
    for (int32_t y = 0; y < FHeight; ++y) std::memcpy(Bitmap->ScanLine(y), GetScanLine(y), n);
}

uint8_t* TVLDibbitmap::GetScanLine(int32_t Row) {
    if (!FBits || Row < 0 || Row >= FHeight) throw EVLBitmapError("Scan line index out of range");
    // With 3 rows of 32 bytes, row 0 starts at byte 64 and row 2 at byte 0.
    return FBits.get() + int64_t(FRowLen) * (FHeight - 1 - Row);
}

TVLPixelFormat TVLDibbitmap::GetPixelFormat() {
    switch (FBitCount) {
        case 1: return vl1g;
        case 24: return vl24RGB;
        default: return vlnull;
    }
}

void TVLDibbitmap::Allocate(int32_t Width, int32_t Height, TVLPixelFormat PixelFormat) {
    if (PixelFormat == vl1g)
        AllocateBits(Width, Height, 1);
    else if (PixelFormat == vl24RGB)
        AllocateBits(Width, Height, 24);
}

void TVLDibbitmap::Assign(plat::TObject* Source) {
    auto* src = dynamic_cast<TVLDibbitmap*>(Source);
    // Assigning a section to itself must stop here, since AllocateBits would free the pixels
    // before they are copied.
    if (!src || src == this || !src->FBits) return;
    AllocateBits(src->FWidth, src->FHeight, src->FBitCount);
    // Equal width and bit count give equal row lengths, so one copy covers all rows and their
    // padding.
    std::memcpy(FBits.get(), src->FBits.get(), static_cast<size_t>(int64_t(FRowLen) * FHeight));
}

}  // namespace velbrin
