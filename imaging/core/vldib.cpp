/*
 * Translates between DIB blocks and the library's bitmaps. Loading has two stages: ParseDIB checks
 * the header, masks, colour table and pixel size against the bytes given and throws on a mismatch,
 * then Load allocates the bitmap and Fill converts the rows, relying on those checks instead of
 * repeating them. The way back writes header, colour table and bottom-up rows into one fresh
 * block. Gamma correction uses ParseDIB as well, to find the pixels it changes in place.
 */
#include "imaging/core/vldib.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "imaging/core/pixelformat.h"
#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlmath.h"
#include "imaging/core/vlprintlog.h"
#include "imaging/core/vlyuv.h"
#include "platform/gdi/bitmap.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// Headers from this size on carry the red, green and blue masks themselves, at byte 40.
constexpr uint32_t kHeaderWithMasks = 52;
constexpr int32_t kPelsPerMeter = 7874;  // 200 dots per inch
// A packed DIB made here is the colour table, the rows and this many bytes long.
constexpr size_t kPackedExtra = 44;
// The most pixels a byte of compressed DIB data (run lengths, embedded JPEG or PNG) can describe.
constexpr int64_t kMaxPixelsPerByte = 1024;

[[noreturn]] void Invalid(const char* What) { throw plat::EReadError(What); }

// One colour field of a 16- or 32-bit pixel: its mask, the position of its lowest bit and the
// width of its run of bits.
struct TField {
    uint32_t Mask = 0;
    int32_t Shift = 0;
    int32_t Bits = 0;

    // An empty mask gets shift 0, because countr_zero would answer 32 and shifting a 32-bit value
    // that far is undefined.
    explicit TField(uint32_t M = 0) : Mask(M), Shift(M ? std::countr_zero(M) : 0), Bits(_GetBitCount(M)) {}
    // The field widened to 8 bits by a left shift, or narrowed to its top 8 bits.
    uint8_t Get(uint32_t Pixel) const {
        if (Bits == 0) return 0;
        uint32_t v = (Pixel & Mask) >> Shift;
        // A 32-bit field needs no trimming, and shifting 1 by 32 would be undefined.
        if (Bits < 32) v &= (uint32_t(1) << Bits) - 1;
        // A 5-bit 31 becomes 31 << 3 = 248, not 255; a 10-bit 1023 becomes 1023 >> 2 = 255.
        return static_cast<uint8_t>(Bits >= 8 ? v >> (Bits - 8) : v << (8 - Bits));
    }
};

// Selects the row conversion. Bits32 takes the first three bytes of a pixel as they stand, while
// Masked32 extracts its channels through the masks in the block.
enum class TKind { Unsupported, Indexed, Bits16, Bits24, Bits32, Masked32, Video };

// What a DIB's header says and where its parts are, all checked against the bytes given.
struct TDIBLayout {
    plat::TBitmapInfoHeader Header;
    int32_t Width = 0;
    int32_t Height = 0;    // |biHeight|
    bool TopDown = false;  // biHeight < 0
    TKind Kind = TKind::Unsupported;
    std::vector<TRGB> Colors;
    std::array<TField, 3> Fields;  // red, green, blue
    TVLVideoCopier Copier = nullptr;
    // Handed to Copier; TopDown plays no part for video frames.
    bool VideoTopDown = false;
    // Points into the caller's block or separate pixel data, so the layout must not outlive
    // either.
    const uint8_t* Pixels = nullptr;
    size_t PixelsSize = 0;
    // Stays 0 for video, whose size is asked for as a whole frame.
    int64_t RowLen = 0;  // bytes per stored RGB row
};

bool IsIndexed(uint16_t BitCount) { return BitCount == 1 || BitCount == 4 || BitCount == 8; }

// Classifies the pixel format first, then locates masks, colour table and pixels in that order,
// since each part starts where the previous one ends. Throws EReadError at the first part that
// does not fit.
TDIBLayout ParseDIB(const void* DIB, size_t DIBSize, const void* Bits, size_t BitsSize) {
    TDIBLayout l;
    const auto* block = static_cast<const uint8_t*>(DIB);
    if (!block || DIBSize < plat::SizeOfBitmapInfoHeader) Invalid("DIB header is incomplete");
    // The check above rules out both cases in which this answers false, so the result is not
    // tested.
    VLReadBitmapInfoHeader(block, DIBSize, l.Header);
    const plat::TBitmapInfoHeader& h = l.Header;
    if (h.biSize < plat::SizeOfBitmapInfoHeader || h.biSize > DIBSize) Invalid("DIB header size is invalid");
    // INT32_MIN has no positive counterpart, so negating it below would overflow.
    if (h.biWidth < 0 || h.biHeight == INT32_MIN) Invalid("DIB size is invalid");
    l.Width = h.biWidth;
    l.Height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    l.TopDown = h.biHeight < 0;

    const uint32_t comp = h.biCompression;
    const uint16_t bits = h.biBitCount;
    if (comp <= plat::BI_BITFIELDS) {
        if (IsIndexed(bits))
            l.Kind = TKind::Indexed;
        else if (bits == 16 && (comp == plat::BI_RGB || comp == plat::BI_BITFIELDS))
            l.Kind = TKind::Bits16;
        else if (bits == 24 && comp == plat::BI_RGB)
            l.Kind = TKind::Bits24;
        else if (bits == 32 && comp == plat::BI_RGB)
            l.Kind = TKind::Bits32;
        else if (bits == 32 && comp == plat::BI_BITFIELDS)
            l.Kind = TKind::Masked32;
    } else if ((l.Copier = VLVideoCopier(comp)) != nullptr) {
        l.Kind = TKind::Video;
        const bool flipped = comp == VLFourCC("Y41P") || comp == VLFourCC("cyuv");
        // A height of 240 gives false for the two codes above and true for the other video codes;
        // -240 gives the reverse.
        l.VideoTopDown = flipped ? h.biHeight < 0 : h.biHeight > 0;
    }
    // A combination that is not read is still allocated at its declared size, so that size is
    // bounded by what the bytes after the header could describe even compressed; every read
    // combination is bounded by its pixel data below.
    if (l.Width > 0 && l.Height > 0) {
        const bool unread = l.Kind == TKind::Unsupported;
        const int64_t dataBytes = Bits ? int64_t(BitsSize) : int64_t(DIBSize - h.biSize);
        if (!VLImageSizeAllowed(l.Width, l.Height, unread ? dataBytes : -1, unread ? kMaxPixelsPerByte : 0))
            Invalid("DIB size is too large for its data");
    }
    // Only header, size and direction are filled in here; Load allocates from them and stops
    // before touching pixels.
    if (l.Kind == TKind::Unsupported) return l;

    // Bit masks (BI_BITFIELDS at 16 and 32 bits) sit at byte 40: inside the longer headers,
    // right after a 40-byte one.
    uint64_t tableStart = h.biSize;
    const bool masked = comp == plat::BI_BITFIELDS && (bits == 16 || bits == 32);
    if (masked) {
        // The masks follow a 40-byte header, so the colour table moves back to 40 + 12 = 52.
        if (h.biSize < kHeaderWithMasks) tableStart += 12;
        // With masks tableStart is at least 52 in either case, so this check also covers the 12
        // bytes read from byte 40.
        if (tableStart > DIBSize) Invalid("DIB bit masks lie past the end of the block");
        const uint8_t* m = block + plat::SizeOfBitmapInfoHeader;
        l.Fields = {TField(VLGetLE32(m)), TField(VLGetLE32(m + 4)), TField(VLGetLE32(m + 8))};
    } else if (bits == 16) {
        // Without masks a 16-bit pixel holds five bits each of red, green and blue, and bit 15 is
        // ignored.
        l.Fields = {TField(0x7C00), TField(0x03E0), TField(0x001F)};
    }
    // The colour table: biClrUsed entries, or a full table for 1, 4 and 8 bits when that is 0.
    uint64_t entries = h.biClrUsed;
    if (entries == 0 && IsIndexed(bits) && l.Kind != TKind::Video) entries = uint64_t(1) << bits;
    if (l.Kind == TKind::Video) entries = 0;
    // tableStart is at most DIBSize here, so the subtraction cannot wrap. A 1064-byte block with a
    // 40-byte header has room for (1064 - 40) / 4 = 256 entries.
    if (entries > (DIBSize - tableStart) / 4) Invalid("DIB colour table lies past the end of the block");
    const uint64_t pixelStart = tableStart + entries * 4;
    if (l.Kind == TKind::Indexed) {
        // The table may be longer than the pixels can index: of 300 entries at 8 bits 256 are
        // kept, yet pixelStart still skips all 300.
        const size_t used = static_cast<size_t>(std::min<uint64_t>(entries, uint64_t(1) << bits));
        l.Colors.resize(used);
        for (size_t i = 0; i < used; ++i) {
            const uint8_t* q = block + tableStart + 4 * i;
            // Entries are stored blue, green, red, the member order of TRGB; the fourth byte is
            // dropped.
            l.Colors[i] = TRGB{q[0], q[1], q[2]};
        }
    }

    if (Bits) {
        l.Pixels = static_cast<const uint8_t*>(Bits);
        l.PixelsSize = BitsSize;
    } else if (l.Kind == TKind::Video) {
        Invalid("A video-frame DIB needs its pixel data");
    } else {
        l.Pixels = block + pixelStart;
        l.PixelsSize = DIBSize - static_cast<size_t>(pixelStart);
    }

    uint64_t need;
    if (l.Kind == TKind::Video) {
        need = static_cast<uint64_t>(VLVideoFrameSize(comp, l.Width, l.Height));
    } else {
        l.RowLen = plat::DibRowLen(l.Width, bits);
        // Comparing the height with the number of whole rows that fit keeps the product below from
        // overflowing.
        if (l.RowLen > 0 && uint64_t(l.Height) > l.PixelsSize / uint64_t(l.RowLen))
            Invalid("DIB pixel data lies past the end of the block");
        need = uint64_t(l.RowLen) * uint64_t(l.Height);
    }
    // This is the deciding check for video frames, as stored rows were measured above.
    if (need > l.PixelsSize) Invalid("DIB pixel data lies past the end of the block");
    return l;
}

// An index beyond the stored colours gives black, so pixel values need no check against a short
// table: with 16 entries, index 200 is black.
TRGB TableColor(const TDIBLayout& l, uint32_t Index) {
    return Index < l.Colors.size() ? l.Colors[Index] : TRGB{0, 0, 0};
}

void PutRGB(uint8_t* p, const TRGB& c) {
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
}

// One stored row of a 1-bit DIB into a vl1g row: each bit becomes white where its table entry is
// light, black where it is dark.
void Row1(const TDIBLayout& l, const uint8_t* Src, uint8_t* Dst) {
    const bool white0 = _RGBToGray(TableColor(l, 0)) >= 128;
    const bool white1 = _RGBToGray(TableColor(l, 1)) >= 128;
    const size_t n = (size_t(l.Width) + 7) / 8;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t s = Src[i];
        // With entry 0 light and entry 1 dark, 0xF0 becomes 0x0F. Two light entries give 0xFF, two
        // dark ones 0.
        Dst[i] = static_cast<uint8_t>((white1 ? s : 0) | (white0 ? ~s : 0));
    }
    // Clears the bits behind the last pixel, which the inversion may have set. Width 10 uses 2
    // bits of the last byte: 0xFF00 >> 2 = 0x3FC0, whose low byte 0xC0 keeps just those.
    if (l.Width % 8) Dst[n - 1] &= static_cast<uint8_t>(0xFF00 >> (l.Width % 8));
}

// Expands one stored row to three bytes a pixel, blue first. 1-bit rows go through Row1 and video
// frames through their copier, so neither arrives here.
void RowRGB(const TDIBLayout& l, const uint8_t* Src, uint8_t* Dst) {
    const int32_t w = l.Width;
    switch (l.Kind) {
        case TKind::Indexed:
            if (l.Header.biBitCount == 4) {
                for (int32_t x = 0; x < w; ++x) {
                    const uint8_t b = Src[x / 2];
                    // The left pixel of each pair sits in the high four bits: 0x3A gives entry 3,
                    // then entry 10.
                    PutRGB(Dst + 3 * int64_t(x), TableColor(l, (x % 2) ? (b & 0x0F) : (b >> 4)));
                }
            } else {
                for (int32_t x = 0; x < w; ++x) PutRGB(Dst + 3 * int64_t(x), TableColor(l, Src[x]));
            }
            break;
        case TKind::Bits16:
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t px = VLGetLE16(Src + 2 * int64_t(x));
                // Fields run red, green, blue but TRGB starts with blue, hence the indexes 2, 1,
                // 0.
                PutRGB(Dst + 3 * int64_t(x), TRGB{l.Fields[2].Get(px), l.Fields[1].Get(px), l.Fields[0].Get(px)});
            }
            break;
        case TKind::Bits24: std::memcpy(Dst, Src, 3 * size_t(w)); break;
        case TKind::Bits32:
            // The fourth byte of each pixel is skipped.
            for (int32_t x = 0; x < w; ++x) std::memcpy(Dst + 3 * int64_t(x), Src + 4 * int64_t(x), 3);
            break;
        case TKind::Masked32:
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t px = VLGetLE32(Src + 4 * int64_t(x));
                PutRGB(Dst + 3 * int64_t(x), TRGB{l.Fields[2].Get(px), l.Fields[1].Get(px), l.Fields[0].Get(px)});
            }
            break;
        default: break;
    }
}

// Bitmap must already have the layout's size and the format chosen in Load, because rows are
// written without further checks.
void Fill(const TDIBLayout& l, TVLBaseBitmap& Bitmap) {
    if (l.Kind == TKind::Video) {
        l.Copier(l.Pixels, l.PixelsSize, Bitmap, l.VideoTopDown);
        return;
    }
    const bool oneBit = l.Header.biBitCount == 1;
    TVLAccessScope scope(Bitmap, TVLDataAccess{vldWrite});
    const int32_t rowLen = Bitmap.GetRowLen();
    for (int32_t i = 0; i < l.Height; ++i) {
        // Stored rows go from the bottom row up, or from the top row down for a negative height.
        uint8_t* dst = Bitmap.GetScanLine(l.TopDown ? i : l.Height - 1 - i);
        // The row converters write only as far as the pixels reach; clearing first leaves any
        // bytes behind them zero.
        std::fill_n(dst, rowLen, uint8_t(0));
        const uint8_t* src = l.Pixels + l.RowLen * i;
        if (oneBit)
            Row1(l, src, dst);
        else
            RowRGB(l, src, dst);
    }
    scope.Finish();
}

// Allocates Bitmap for the DIB and fills it, unless the combination is not read or the bitmap
// could not take the DIB's shape.
void Load(const TDIBLayout& l, TVLBaseBitmap& Bitmap) {
    // Indexed pixels of 4 and 8 bits are widened too, since their colours are resolved through the
    // table; 1-bit images alone keep one bit a pixel.
    const TVLPixelFormat format = (l.Header.biBitCount == 1 && l.Kind != TKind::Video) ? vl1g : vl24RGB;
    Bitmap.Allocate(l.Width, l.Height, format);
    if (l.Kind == TKind::Unsupported || l.Width == 0 || l.Height == 0) return;
    // Fill writes by the layout's dimensions, so it would overrun a bitmap that came out smaller.
    if (Bitmap.GetPixelFormat() != format || Bitmap.GetWidth() != l.Width || Bitmap.GetHeight() != l.Height) return;
    Fill(l, Bitmap);
}

}  // namespace

// Assembles each field from little-endian bytes, so Source needs no alignment. For null or too few
// bytes it answers false and leaves Header untouched; whether the values make sense is for the
// caller to judge.
bool VLReadBitmapInfoHeader(const void* Source, size_t Size, plat::TBitmapInfoHeader& Header) {
    if (!Source || Size < plat::SizeOfBitmapInfoHeader) return false;
    const auto* p = static_cast<const uint8_t*>(Source);
    Header.biSize = VLGetLE32(p);
    Header.biWidth = static_cast<int32_t>(VLGetLE32(p + 4));
    Header.biHeight = static_cast<int32_t>(VLGetLE32(p + 8));
    Header.biPlanes = VLGetLE16(p + 12);
    Header.biBitCount = VLGetLE16(p + 14);
    Header.biCompression = VLGetLE32(p + 16);
    Header.biSizeImage = VLGetLE32(p + 20);
    Header.biXPelsPerMeter = static_cast<int32_t>(VLGetLE32(p + 24));
    Header.biYPelsPerMeter = static_cast<int32_t>(VLGetLE32(p + 28));
    Header.biClrUsed = VLGetLE32(p + 32);
    Header.biClrImportant = VLGetLE32(p + 36);
    return true;
}

// Writes the fields at the offsets the reader uses. Dest needs room for 40 bytes, and biSize is
// stored as given, so the caller must have set it.
void VLWriteBitmapInfoHeader(const plat::TBitmapInfoHeader& Header, void* Dest) {
    auto* p = static_cast<uint8_t*>(Dest);
    VLPutLE32(p, Header.biSize);
    VLPutLE32(p + 4, static_cast<uint32_t>(Header.biWidth));
    VLPutLE32(p + 8, static_cast<uint32_t>(Header.biHeight));
    VLPutLE16(p + 12, Header.biPlanes);
    VLPutLE16(p + 14, Header.biBitCount);
    VLPutLE32(p + 16, Header.biCompression);
    VLPutLE32(p + 20, Header.biSizeImage);
    VLPutLE32(p + 24, static_cast<uint32_t>(Header.biXPelsPerMeter));
    VLPutLE32(p + 28, static_cast<uint32_t>(Header.biYPelsPerMeter));
    VLPutLE32(p + 32, Header.biClrUsed);
    VLPutLE32(p + 36, Header.biClrImportant);
}

std::vector<uint8_t> VLPackBitmapInfo(const plat::TBitmapInfo& Info) {
    std::vector<uint8_t> out(plat::SizeOfBitmapInfoHeader + 4 * Info.bmiColors.size());
    plat::TBitmapInfoHeader h = Info.bmiHeader;
    // The colours are placed right behind a 40-byte header, so biSize must say 40 whatever Info
    // holds, or ParseDIB would look for them elsewhere.
    h.biSize = plat::SizeOfBitmapInfoHeader;
    VLWriteBitmapInfoHeader(h, out.data());
    uint8_t* q = out.data() + plat::SizeOfBitmapInfoHeader;
    for (const plat::TRGBQuad& c : Info.bmiColors) {
        *q++ = c.rgbBlue;
        *q++ = c.rgbGreen;
        *q++ = c.rgbRed;
        *q++ = c.rgbReserved;
    }
    return out;
}

// Parsing finishes before Bitmap is touched, so an invalid DIB throws and leaves it unchanged. The
// answer is the header's bit count, also when the combination was allocated but not filled.
int32_t _CopyDIB2BitmapEx(const void* DIB, size_t DIBSize, TVLBaseBitmap& Bitmap, const void* Bits, size_t BitsSize) {
    const TDIBLayout l = ParseDIB(DIB, DIBSize, Bits, BitsSize);
    Load(l, Bitmap);
    return l.Header.biBitCount;
}

// Goes through the packed form so that one parser serves both overloads. For BI_BITFIELDS the
// masks are then read from the bytes of the first three colour entries.
int32_t _CopyDIB2BitmapEx(const plat::TBitmapInfo& Info, TVLBaseBitmap& Bitmap, const void* Bits, size_t BitsSize) {
    const std::vector<uint8_t> header = VLPackBitmapInfo(Info);
    return _CopyDIB2BitmapEx(header.data(), header.size(), Bitmap, Bits, BitsSize);
}

int32_t _CopyDIB2Bitmap(const void* DIB, size_t DIBSize, plat::TBitmap& Bitmap, const void* Bits, size_t BitsSize) {
    // Comes before the format change below, so that an invalid DIB throws while the platform
    // bitmap is still as it was.
    const TDIBLayout l = ParseDIB(DIB, DIBSize, Bits, BitsSize);
    // The wrapper accepts 1-, 8- and 24-bit platform bitmaps; any other is reshaped by the load anyway.
    const plat::TPixelFormat pf = Bitmap.PixelFormat();
    if (pf != plat::pf1bit && pf != plat::pf8bit && pf != plat::pf24bit && pf != plat::pfDevice)
        Bitmap.SetPixelFormat(plat::pf24bit);
    TVLBitmap wrapper;
    wrapper.EncapsulateTBitmap(&Bitmap, true);
    Load(l, wrapper);
    return l.Header.biBitCount;
}

// Copies the rectangle from X1, Y1 up to but excluding X2, Y2. Four formats are written directly;
// others go through a 24-bit copy and a second call.
TVLPackedDIB _CopyBitmaptoDIBEx(TVLBaseBitmap& Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    VLPrintLogWrite("_CopyBitmaptoDIBEx: begin");
    const TVLPixelFormat format = Bitmap.GetPixelFormat();
    if (format != vl1g && format != vl8p && format != vl8g && format != vl24RGB) {
        VLPrintLogWrite("_CopyBitmaptoDIBEx: not supported pixel format, converting to 24bit and recurse");
        TVLBitmap copy;
        // Only a TVLBitmap can be copied for conversion; with another class the copy stays empty
        // and the header-only answer below is used.
        if (auto* source = dynamic_cast<TVLBitmap*>(&Bitmap)) copy.Assign(source);
        if (!copy.IsEmpty() && copy.GetPixelFormat() != vlnull) {
            copy.ConvertToPixelFormat(vl24RGB);
            return _CopyBitmaptoDIBEx(copy, X1, Y1, X2, Y2);
        }
        // Nothing could be converted, so the answer is a 44-byte block whose header has bit count
        // 0 and which carries no pixels.
        std::vector<uint8_t> header(plat::SizeOfBitmapInfoHeader + 4, 0);
        plat::TBitmapInfoHeader h;
        h.biBitCount = 0;
        h.biXPelsPerMeter = h.biYPelsPerMeter = kPelsPerMeter;
        VLWriteBitmapInfoHeader(h, header.data());
        return TVLPackedDIB(std::move(header));
    }

    const int32_t bmpWidth = Bitmap.GetWidth(), bmpHeight = Bitmap.GetHeight();
    // Zero stands for the far edge and must be replaced before the limits below, which would
    // otherwise make the rectangle empty.
    if (X2 == 0) X2 = bmpWidth;
    if (Y2 == 0) Y2 = bmpHeight;
    X1 = std::clamp(X1, 0, bmpWidth);
    Y1 = std::clamp(Y1, 0, bmpHeight);
    // The lower limit is X1, so a reversed rectangle becomes empty instead of negative: X1 = 50
    // and X2 = 20 give width 0.
    X2 = std::clamp(X2, X1, bmpWidth);
    Y2 = std::clamp(Y2, Y1, bmpHeight);
    const int32_t width = X2 - X1, height = Y2 - Y1;
    const int32_t bpp = VLPixelFormatBitCount[format];
    // Rows are padded to 32 bits: five 24-bit pixels take 15 bytes and are stored in 16.
    const int64_t rowLen = VLBitmapRowLen(width, bpp, 32);
    // Two, none or 256 entries of four bytes each.
    const size_t tableSize = format == vl1g ? 8 : (format == vl24RGB ? 0 : 1024);
    // The 44 extra bytes cover the 40-byte header and leave four zero bytes behind the last row.
    const size_t size = tableSize + static_cast<size_t>(rowLen) * static_cast<size_t>(height) + kPackedExtra;
    VLPrintLogWrite("_CopyBitmaptoDIBEx: allocate " + plat::IntToStr(static_cast<int64_t>(size)) + " bytes");
    std::vector<uint8_t> block(size, 0);

    plat::TBitmapInfoHeader h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(bpp);
    h.biCompression = plat::BI_RGB;
    h.biXPelsPerMeter = h.biYPelsPerMeter = kPelsPerMeter;
    VLWriteBitmapInfoHeader(h, block.data());
    uint8_t* table = block.data() + plat::SizeOfBitmapInfoHeader;
    uint8_t* pixels = table + tableSize;

    TVLAccessScope scope(Bitmap, TVLDataAccess{vldRead});
    if (format == vl1g) {
        VLPrintLogWrite("_CopyBitmaptoDIBEx: vl1g");
        const uint8_t white[4] = {255, 255, 255, 255};
        // Entry 0 stays black from the zeroed block and entry 1 becomes white, so the bits can be
        // copied without inversion.
        std::memcpy(table + 4, white, 4);
        const int32_t srcRowLen = Bitmap.GetRowLen();
        // Row 0 of the block is the rectangle's bottom row, as the positive biHeight declares.
        for (int32_t i = 0; i < height; ++i)
            _CopyBits(pixels + rowLen * i, Bitmap.GetScanLine(Y2 - 1 - i), 0, X1, width, srcRowLen);
    } else {
        int32_t pixelBytes = 3;
        if (format == vl24RGB) {
            VLPrintLogWrite("_CopyBitmaptoDIBEx: vl24RGB");
        } else {
            VLPrintLogWrite("_CopyBitmaptoDIBEx: vl8g or vl8p");
            pixelBytes = 1;
            for (int32_t i = 0; i < 256; ++i) {
                // Grey level i gets the colour i, i, i, so vl8g pixels can be copied unchanged and
                // serve as table indexes.
                const TRGB c = format == vl8g ? TRGB{uint8_t(i), uint8_t(i), uint8_t(i)} : Bitmap.GetPalette(i);
                table[ptrdiff_t{4} * i] = c.b;
                table[4 * i + 1] = c.g;
                table[4 * i + 2] = c.r;
            }
        }
        for (int32_t i = 0; i < height; ++i)
            std::memcpy(pixels + rowLen * i, Bitmap.GetScanLine(Y2 - 1 - i) + int64_t(pixelBytes) * X1,
                        static_cast<size_t>(pixelBytes) * static_cast<size_t>(width));
    }
    scope.Finish();
    return TVLPackedDIB(std::move(block));
}

void VLDIBGamma(TVLPackedDIB& DIB, double Gamma) {
    // Written as a negated comparison so that NaN, for which every ordered comparison is false, is
    // refused along with zero and negative values.
    if (!(Gamma > 0) || !std::isfinite(Gamma)) return;
    const TDIBLayout l = ParseDIB(DIB.Data(), DIB.Size(), nullptr, 0);
    // Other kinds stay unchanged, but a malformed block has already thrown in ParseDIB.
    if (l.Kind != TKind::Bits24) return;
    std::array<uint8_t, 256> t;
    for (int i = 0; i < 256; ++i) {
        // With Gamma 2, level 64 becomes sqrt(64 / 255) * 255, about 127.7, and is rounded to 128;
        // 0 and 255 map to themselves.
        const double v = std::nearbyint(VLPower(i / 255.0, 1.0 / Gamma) * 255);
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    // The layout holds a const pointer; its offset within the block gives a writable one to the
    // same byte.
    uint8_t* pixels = DIB.Data() + (l.Pixels - DIB.Data());
    for (int32_t y = 0; y < l.Height; ++y) {
        uint8_t* row = pixels + l.RowLen * y;
        // All three channels share the table, so their order does not matter, and stopping at
        // three bytes a pixel leaves the row padding alone.
        for (int64_t i = 0; i < 3 * int64_t(l.Width); ++i) row[i] = t[row[i]];
    }
}

}  // namespace velbrin
