/*
 * Reads one image of an icon or cursor directory into a bitmap with a mask, and writes icon files
 * of several images. Reading runs in a fixed order on one stream: directory, 40-byte bitmap
 * header, layout, palette, then XOR and AND rows. Each step relies on the stream position and the
 * checks of the step before, and the first refusal ends the read through Progress.Abort. Writing
 * goes the other way round: a zeroed directory is reserved, the images are appended while their
 * offsets and lengths are collected, and the directory is then filled in. Offsets count from the
 * directory's first byte, so an icon may start anywhere in the stream.
 */
#include "imaging/formats/ico/icocodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "imaging/core/pixelformat.h"
#include "imaging/core/vlbytes.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlquantizer.h"
#include "imaging/core/vlstreamutils.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/bmp/bmpcodec.h"
#include "imaging/proc/velbrinproc.h"

namespace velbrin {

namespace {

// A short read counts as failure, and the buffer may then be partly filled.
bool ReadFull(plat::TStream& Stream, void* Buffer, int64_t Count) { return Stream.Read(Buffer, Count) == Count; }

// Restores the stream position when it goes out of scope.
class TKeepPosition {
public:
    // Keeps a reference, so the stream must outlive this object. The destructor puts the position
    // back on every way out, early returns included.
    explicit TKeepPosition(plat::TStream& S) : FStream(S), FPos(S.Position()) {}
    ~TKeepPosition() { FStream.SetPosition(FPos); }

private:
    plat::TStream& FStream;
    int64_t FPos;
};

bool TryDirectory(plat::TStream& Stream, uint16_t Type) {
    TKeepPosition Keep(Stream);
    const int64_t Start = Stream.Position();
    // 22 bytes are the six-byte header and one 16-byte entry; an icon needs image data beyond
    // them.
    if (Stream.Size() - Start <= 22) return false;
    uint8_t h[6];
    if (!ReadFull(Stream, h, 6) || VLGetLE16(h) != 0 || VLGetLE16(h + 2) != Type || VLGetLE16(h + 4) == 0) return false;
    for (int32_t i = 0; i < VLGetLE16(h + 4); ++i) {
        uint8_t e[16];
        if (!ReadFull(Stream, e, 16)) return false;
        // The position is already behind this entry, so the least offset accepted grows with i: 22
        // for the first entry, 38 for the second.
        if (e[3] != 0 || VLGetLE32(e + 8) == 0 || int64_t(VLGetLE32(e + 12)) < Stream.Position() - Start) return false;
    }
    return true;
}

bool IsBlack(const TRGB& c) { return c.r == 0 && c.g == 0 && c.b == 0; }
bool IsWhite(const TRGB& c) { return c.r == 255 && c.g == 255 && c.b == 255; }

// Converts pixels per metre to dots per inch: 3780 gives 96.012, rounded to 96. Zero, negative
// values and values so small that they round to 0 (a Ppm of 1 gives 0.0254) yield Default.
int32_t DpiFromPpm(int32_t Ppm, int32_t Default) {
    if (Ppm <= 0) return Default;
    const int32_t Dpi = int32_t(std::nearbyint(double(Ppm) / 100.0 * 2.54));
    return Dpi > 0 ? Dpi : Default;
}

// The refusals of the steps below are their return values: empty when the step went through.

// The directory of Count entries (the header's six bytes are read); an icon file's entry sizes
// and bit counts go to the record.
std::string ReadDirectory(plat::TStream& Stream, int32_t Count, int32_t Index, int64_t Avail, bool Cursor,
                          TIOParamsVals& Params, std::vector<uint8_t>& Dir) {
    // The callers index Dir with Index unchecked afterwards, so this test must stay ahead of
    // everything else. It also refuses a directory of no images.
    if (Index < 0 || Index >= Count)
        return std::string("image index ") + std::to_string(Index) + " beyond the " + std::to_string(Count) +
               " images of the directory";
    // Tested before the resize, so the allocation never exceeds what the stream holds.
    if (6 + int64_t(Count) * 16 > Avail) return "image directory beyond the data";
    Dir.resize(size_t(Count) * 16);
    if (!ReadFull(Stream, Dir.data(), int64_t(Dir.size()))) return "image directory cut short";
    if (!Cursor) {
        Params.ICO_Sizes.fill(TSize{});
        Params.ICO_BitCount.fill(0);
        // The record takes the first 16 entries at most, while Dir keeps them all. Sizes are the
        // raw entry bytes, so a side stored as 0 stays 0 here.
        for (int32_t i = 0; i < std::min(Count, 16); ++i) {
            const uint8_t* e = Dir.data() + ptrdiff_t{16} * i;
            Params.ICO_Sizes[size_t(i)] = TSize{e[0], e[1]};
            const int32_t Bits = VLGetLE16(e + 6);
            // The entry's bit count wins, then its colour count, and an entry that gives neither
            // is listed as 24 bits.
            Params.ICO_BitCount[size_t(i)] = Bits != 0 ? Bits : e[2] != 0 ? _NColToBitsPixel(e[2]) : 24;
        }
    }
    return {};
}

// The chosen image's layout: bits per pixel, size and colour count from its directory entry e and
// its 40-byte bitmap header ih.
struct TIconLayout {
    int32_t Bits = 0;
    // 0 when the directory entry names no colour count.
    int32_t EntryColors = 0;
    // 64 bits wide because they may come unchecked from the file and are multiplied into row and
    // image sizes.
    int64_t W = 0, H = 0;
};

// Settles where the directory entry and the bitmap header disagree, and fills the sample fields of
// Params. The size in L is still unchecked on return; ReadIconImage tests it before anything is
// allocated from it.
std::string ChooseLayout(const uint8_t* e, const uint8_t* ih, bool Cursor, TIOParamsVals& Params, TIconLayout& L) {
    // One byte cannot hold 256, so a cursor's 255 is taken as 256 colours.
    L.EntryColors = Cursor && e[2] == 255 ? 256 : e[2];
    // In a cursor entry these two bytes are the vertical hot spot, so they must not be read as a
    // bit count.
    int32_t Bits = Cursor ? 0 : VLGetLE16(e + 6);
    // The bitmap header describes the stored pixels and overrides the entry. The colour count is
    // used only when both leave the bit count at 0.
    if (VLGetLE16(ih + 14) != 0) Bits = VLGetLE16(ih + 14);
    if (Bits == 0 && L.EntryColors != 0) Bits = _NColToBitsPixel(L.EntryColors);
    if (Bits != 1 && Bits != 4 && Bits != 8 && Bits != 24 && Bits != 32)
        return std::to_string(Bits) + "-bit pixels are not supported";
    L.Bits = Bits;
    if (Cursor) {
        Params.BitsPerSample = Bits;
        Params.SamplesPerPixel = 1;
    } else {
        Params.BitsPerSample = Bits > 8 ? 8 : Bits;
        Params.SamplesPerPixel = Bits == 32 ? 4 : Bits > 8 ? 3 : 1;
    }
    const int32_t HW = int32_t(VLGetLE32(ih + 4)), HH = int32_t(VLGetLE32(ih + 8));
    L.W = e[0] != 0 ? e[0] : HW;
    // The header's height covers the XOR and AND rows together, hence the half: an entry of 0 x 0
    // with a header of 256 x 512 gives a 256 x 256 image.
    L.H = e[1] != 0 ? e[1] : HH / 2;
    // When an icon's entry and header disagree on the width and the header's sides are plausible
    // (1 to 2047), the header wins for both sides: an entry of 32 x 32 with a header of 48 x 96
    // gives 48 x 48. A difference in height alone does not trigger this.
    if (!Cursor && e[0] != 0 && HW != 0 && e[0] != HW && HW > 0 && HW < 2048 && HH > 0 && HH < 2048) {
        L.W = HW;
        L.H = HH / 2;
    }
    return {};
}

// The palette of an image of 8 bits or fewer into Params.ColorMap (a cursor's entry may give fewer
// colours than the bits could index).
std::string ReadIconPalette(plat::TStream& Stream, const TIconLayout& L, bool Cursor, int64_t Offset, int64_t Avail,
                            TIOParamsVals& Params) {
    const int32_t Full = 1 << L.Bits;
    // A 4-bit cursor whose entry says 10 colours has 10 palette entries in the file, not 16.
    // Reading 16 would swallow the start of the pixel rows.
    const int32_t N = Cursor && L.EntryColors != 0 ? std::min(L.EntryColors, Full) : Full;
    std::vector<uint8_t> Pal(size_t(N) * 4);
    if (Offset + 40 + int64_t(Pal.size()) > Avail || !ReadFull(Stream, Pal.data(), int64_t(Pal.size())))
        return "palette beyond the data";
    for (int32_t i = 0; i < N; ++i)
        Params.ColorMap.push_back(TRGB{Pal[ptrdiff_t{4} * i], Pal[4 * i + 1], Pal[4 * i + 2]});
    Params.ColorMapCount = N;
    return {};
}

// The XOR rows (colours, bottom-up) and the AND rows (transparency) into the bitmap and the mask
// MRow rows (none without a mask): transparent pixels take Background.
void ConvertIconRows(const TIconLayout& L, const std::vector<uint8_t>& Xor, const std::vector<uint8_t>& And,
                     int64_t XorRow, int64_t AndRow, const std::vector<TRGB>& Map, bool BW, const TRGB& Background,
                     TVLBitmap& Bitmap, TVLMask* M) {
    // Xor and And must hold H rows of XorRow and AndRow bytes, and the bitmap and mask must
    // already have the size W x H. The mask must come in filled with 255, since for images up to
    // 24 bits only the transparent pixels are written.
    const int64_t W = L.W, H = L.H;
    const int32_t Bits = L.Bits;
    const bool ReadsAnd = Bits <= 24;
    // In a vl1g bitmap a set bit is white. A palette that starts with white means the opposite, so
    // the bits have to be flipped. Map[0] is safe to read only because BW implies two palette
    // entries.
    const bool InvertAll = BW && IsWhite(Map[0]);
    for (int64_t i = 0; i < H; ++i) {
        const int32_t y = int32_t(H - 1 - i);
        const uint8_t* Src = Xor.data() + i * XorRow;
        const uint8_t* A = ReadsAnd ? And.data() + i * AndRow : nullptr;
        uint8_t* Dst = Bitmap.GetScanLine(y);
        uint8_t* MRow = M ? M->GetScanLine(y) : nullptr;
        // The leftmost pixel is the highest bit: x = 10 tests bit 5 of byte 1. Without AND rows
        // (32-bit images) no pixel counts as transparent here.
        auto Transparent = [&](int64_t x) { return A && ((A[x >> 3] >> (7 - (x & 7))) & 1); };
        if (BW) {
            std::memcpy(Dst, Src, size_t((W + 7) / 8));
            // Two reasons can ask for a flip of the pixel's bit: a white-first palette, and a
            // transparent pixel on a white background. When both hold they cancel and the stored
            // bit stays.
            for (int64_t x = 0; x < W; ++x) {
                const bool T = Transparent(x);
                if (T && MRow) MRow[x] = 0;
                // A white background shows transparent pixels white and screen-inverting ones black.
                if (InvertAll != (T && IsWhite(Background))) Dst[x >> 3] ^= uint8_t(0x80 >> (x & 7));
            }
        } else if (Bits <= 8) {
            for (int64_t x = 0; x < W; ++x) {
                // With 4 bits the left pixel of a pair is in the high half of the byte: x = 0
                // takes the high nibble and x = 1 the low one of byte 0.
                uint32_t idx = Bits == 8   ? Src[x]
                               : Bits == 4 ? ((x & 1) ? Src[x >> 1] & 15 : Src[x >> 1] >> 4)
                                           : (Src[x >> 3] >> (7 - (x & 7))) & 1;
                // A cursor's palette may be shorter than the bits can index, so an index beyond it
                // gives black instead of reading past the map.
                TRGB c = idx < Map.size() ? Map[idx] : TRGB{0, 0, 0};
                if (Transparent(x)) {
                    c = Background;
                    if (MRow) MRow[x] = 0;
                }
                std::memcpy(Dst + 3 * x, &c, 3);
            }
        } else if (Bits == 24) {
            std::memcpy(Dst, Src, size_t(W) * 3);
            for (int64_t x = 0; x < W; ++x)
                if (Transparent(x)) {
                    std::memcpy(Dst + 3 * x, &Background, 3);
                    if (MRow) MRow[x] = 0;
                }
        } else {
            // The fourth byte is the alpha and goes to the mask unchanged. The colour is kept even
            // where the alpha is 0; Background plays no part.
            for (int64_t x = 0; x < W; ++x) {
                std::memcpy(Dst + 3 * x, Src + 4 * x, 3);
                if (MRow) MRow[x] = Src[4 * x + 3];
            }
        }
    }
}

void ReadIconImage(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, bool Preview,
                   TProgressRec& Progress, std::unique_ptr<TVLMask>& Mask, bool IgnoreMask, bool Cursor) {
    const int64_t Start = Stream.Position();
    const int64_t Avail = Stream.Size() - Start;
    auto Fail = [&](std::string_view Why) { Progress.Abort(Why); };
    uint8_t h[6];
    if (!ReadFull(Stream, h, 6)) return Fail("header cut short");
    // An icon stream may really be a bitmap file. The position goes back to the start because the
    // BMP reader needs the two signature bytes again.
    if (!Cursor && h[0] == 'B' && h[1] == 'M') {
        Stream.SetPosition(Start);
        BMPReadStream(Stream, Bitmap, Avail, Params, Progress, Preview, false, Mask, IgnoreMask);
        return;
    }
    const int32_t Index = Cursor ? Params.CUR_ImageIndex : Params.ICO_ImageIndex;
    std::vector<uint8_t> Dir;
    std::string Why = ReadDirectory(Stream, VLGetLE16(h + 4), Index, Avail, Cursor, Params, Dir);
    if (!Why.empty()) return Fail(Why);

    const uint8_t* e = Dir.data() + ptrdiff_t{16} * Index;
    if (Cursor) {
        Params.CUR_XHotSpot = VLGetLE16(e + 4);
        Params.CUR_YHotSpot = VLGetLE16(e + 6);
    }
    // The unsigned 32-bit offset is widened to 64 bits, so adding 40 cannot wrap round and slip
    // past the test below.
    const int64_t Offset = VLGetLE32(e + 12);
    if (Offset + 40 > Avail) return Fail("image data offset beyond the data");
    Stream.SetPosition(Start + Offset);
    uint8_t ih[40];
    if (!ReadFull(Stream, ih, 40)) return Fail("image header cut short");
    // Image data that are not a 40-byte bitmap header (a PNG-compressed image among them) are
    // not decoded.
    if (VLGetLE32(ih) != 40) return Fail("image data that are not a bitmap (a PNG-compressed image, or damage)");

    Params.SetDpiX(DpiFromPpm(int32_t(VLGetLE32(ih + 24)), gDefaultDPIX));
    Params.SetDpiY(DpiFromPpm(int32_t(VLGetLE32(ih + 28)), gDefaultDPIY));
    TIconLayout L;
    if (!(Why = ChooseLayout(e, ih, Cursor, Params, L)).empty()) return Fail(Why);
    const int64_t W = L.W, H = L.H;
    const int32_t Bits = L.Bits;

    // Emptied even for 24- and 32-bit images, so that no palette of an earlier read is left in
    // Params.
    Params.ColorMap.clear();
    Params.ColorMapCount = 0;
    if (Bits <= 8 && !(Why = ReadIconPalette(Stream, L, Cursor, Offset, Avail, Params)).empty()) return Fail(Why);
    if (!VLImageSizeAllowed(W, H)) return Fail(VLImageSizeRefusal(W, H));
    Params.Width = int32_t(W);
    Params.Height = int32_t(H);
    // A preview ends with Params filled. Missing or truncated pixel rows are therefore not noticed
    // by it.
    if (Preview) return;

    // Rows are padded to whole 32-bit words: 33 pixels take 8 bytes at 1 bit, and 17 pixels take
    // 12 bytes at 4 bits.
    const int64_t XorRow = (W * Bits + 31) / 32 * 4, AndRow = (W + 31) / 32 * 4;
    // 24-bit images take their transparency from the AND bitmap as palette images do; 32-bit
    // images from their alpha bytes.
    const bool ReadsAnd = Bits <= 24;
    const int64_t Needed = H * XorRow + (ReadsAnd ? H * AndRow : 0);
    // The position is behind the palette here. The whole pixel data must fit in the stream before
    // the row buffers are allocated.
    if (Stream.Position() - Start + Needed > Avail) return Fail("pixel data beyond the data");
    std::vector<uint8_t> Xor(static_cast<size_t>(H * XorRow)), And(static_cast<size_t>(ReadsAnd ? H * AndRow : 0));
    if (!ReadFull(Stream, Xor.data(), int64_t(Xor.size())) || !ReadFull(Stream, And.data(), int64_t(And.size())))
        return Fail("pixel data cut short");

    const std::vector<TRGB>& Map = Params.ColorMap;
    // Only a pure black and white palette, in either order, keeps the image at 1 bit. Any other
    // two colours need vl24RGB to survive.
    const bool BW =
        Bits == 1 && Map.size() == 2 && ((IsBlack(Map[0]) && IsWhite(Map[1])) || (IsWhite(Map[0]) && IsBlack(Map[1])));
    Bitmap.Allocate(int32_t(W), int32_t(H), BW ? vl1g : vl24RGB);
    TVLMask* M = nullptr;
    if (!IgnoreMask) {
        // A mask handed in by the caller is reused and resized; with IgnoreMask it is left as it
        // was.
        if (!Mask) Mask = std::make_unique<TVLMask>();
        Mask->AllocateBits(int32_t(W), int32_t(H), 8);
        Mask->Fill(255);
        Mask->Full = false;
        M = Mask.get();
    }
    ConvertIconRows(L, Xor, And, XorRow, AndRow, Map, BW, Cursor ? Params.CUR_Background : Params.ICO_Background,
                    Bitmap, M);
    if (M) {
        // The rows were written straight into the mask's scan lines, so Full is read only after
        // this call.
        M->SyncFull();
        // A fully opaque icon hands back no mask, whereas a cursor keeps its own. M dangles after
        // the reset and must not be used below it.
        if (!Cursor && M->Full) Mask.reset();
    }
}

// --- writing ---------------------------------------------------------------------------------

struct TEntryInfo {
    int32_t Width = 0, Height = 0, Bits = 0;
    // Offset counts from the first byte of the directory, not of the stream.
    uint32_t Bytes = 0, Offset = 0;
};

// Writes one image (header, palette, XOR and AND rows) of Image, which is vl1g for 1 bit and
// vl24RGB otherwise. Reserve keeps palette index 0 black for pixels whose alpha is below 255.
void WriteIconImage(plat::TStream& Stream, TVLBitmap& Image, int32_t Bits, int32_t DpiX, int32_t DpiY, bool Reserve,
                    std::atomic<bool>* Failed) {
    auto Write = [&](const void* Data, int64_t Count) { SafeStreamWrite(Stream, Failed, Data, Count); };
    const int32_t W = Image.GetWidth(), H = Image.GetHeight();
    const int64_t XorRow = (int64_t(W) * Bits + 31) / 32 * 4, AndRow = (int64_t(W) + 31) / 32 * 4;
    const bool Alpha = Image.GetHasAlphaChannel();
    uint8_t ih[40] = {};
    VLPutLE32(ih, 40);
    VLPutLE32(ih + 4, uint32_t(W));
    // Twice the height, for the XOR and AND rows together; ChooseLayout halves it again.
    VLPutLE32(ih + 8, uint32_t(2 * H));
    VLPutLE16(ih + 12, 1);
    VLPutLE16(ih + 14, uint16_t(Bits));
    VLPutLE32(ih + 20, Bits >= 24 ? 0 : uint32_t(H * XorRow + H * AndRow));
    // A resolution beyond what the header's field holds is stored as its largest value.
    VLPutLE32(ih + 24, uint32_t(std::clamp(std::nearbyint(DpiX / 2.54 * 100), 0.0, 4294967295.0)));
    VLPutLE32(ih + 28, uint32_t(std::clamp(std::nearbyint(DpiY / 2.54 * 100), 0.0, 4294967295.0)));
    Write(ih, 40);

    std::vector<TRGB> Palette;
    std::unique_ptr<TVLQuantizer> Quant;
    if (Bits == 1) {
        // Bit 0 is black and bit 1 white, as in vl1g, so the rows can be copied without
        // translation.
        Palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    } else if (Bits <= 8) {
        Palette.assign(size_t(1) << Bits, TRGB{0, 0, 0});
        const int32_t First = Reserve ? 1 : 0;
        // With Reserve the quantizer gets the palette from entry 1 on and one colour fewer, so its
        // own index 0 is palette entry 1. At 4 bits it fills 15 entries, 1 to 15. It must live
        // until the rows are written, as they ask it for each pixel's index.
        Quant = std::make_unique<TVLQuantizer>(Image, std::span<TRGB>(Palette).subspan(size_t(First)),
                                               int32_t(Palette.size()) - First);
        if (Reserve) Palette[0] = TRGB{0, 0, 0};
    }
    for (const TRGB& c : Palette) {
        const uint8_t q[4] = {c.b, c.g, c.r, 0};
        Write(q, 4);
    }
    const int32_t Last = int32_t(Palette.size()) - 1;
    std::vector<uint8_t> Row(static_cast<size_t>(XorRow));
    for (int32_t i = 0; i < H; ++i) {
        const int32_t y = H - 1 - i;
        const uint8_t* Line = Image.GetScanLine(y);
        // Clears the padding bytes, and the 4-bit case below also needs zeros because it merges
        // two pixels into a byte with OR.
        std::fill(Row.begin(), Row.end(), 0);
        if (Bits == 1) {
            std::memcpy(Row.data(), Line, size_t((W + 7) / 8));
        } else if (Bits == 24) {
            std::memcpy(Row.data(), Line, size_t(W) * 3);
        } else if (Bits == 32) {
            for (int32_t x = 0; x < W; ++x) {
                std::memcpy(&Row[size_t{4} * x], Line + ptrdiff_t{3} * x, 3);
                Row[size_t{4} * x + 3] = Alpha ? Image.GetAlpha(x, y) : 255;
            }
        } else {
            for (int32_t x = 0; x < W; ++x) {
                int32_t idx;
                // Any alpha below 255 selects the reserved black. The other pixels shift the
                // quantizer's index by one: at 4 bits its 0 to 14 become 1 to 15, so none of them
                // lands on entry 0.
                if (Reserve && Alpha && Image.GetAlpha(x, y) < 255)
                    idx = 0;
                else
                    idx = std::clamp(Quant->GetRGBIndex(reinterpret_cast<const TRGB*>(Line)[x]), 0,
                                     Last - (Reserve ? 1 : 0)) +
                          (Reserve ? 1 : 0);
                if (Bits == 8)
                    Row[size_t(x)] = uint8_t(idx);
                else
                    Row[size_t(x / 2)] |= uint8_t((x & 1) ? idx : idx << 4);
            }
        }
        Write(Row.data(), XorRow);
    }
    std::vector<uint8_t> AndBits(static_cast<size_t>(AndRow));
    for (int32_t i = 0; i < H; ++i) {
        const int32_t y = H - 1 - i;
        std::fill(AndBits.begin(), AndBits.end(), 0);
        // The AND rows know only opaque or transparent, so even an alpha of 254 sets the bit.
        // Without an alpha channel the rows are all zero but still written, since the header's
        // height counts them.
        if (Alpha)
            for (int32_t x = 0; x < W; ++x)
                if (Image.GetAlpha(x, y) < 255) AndBits[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
        Write(AndBits.data(), AndRow);
    }
}

// The picture in the pixel format the stored bit count reads from (a copy when it differs).
TVLBitmap* Prepared(TVLBitmap& Source, int32_t Bits, std::unique_ptr<TVLBitmap>& Copy) {
    const TVLPixelFormat Want = Bits == 1 ? vl1g : vl24RGB;
    if (Source.PixelFormat() == Want) return &Source;
    if (!Copy) {
        Copy = std::make_unique<TVLBitmap>();
        Copy->Assign(&Source);
    }
    Copy->SetPixelFormat(Want);
    return Copy.get();
}

void WriteDirectory(plat::TStream& Stream, int64_t DirStart, const std::vector<TEntryInfo>& Entries,
                    std::atomic<bool>* Failed) {
    // The position is put back here at the end, which leaves the stream behind the last image
    // rather than inside the directory.
    const int64_t End = Stream.Position();
    Stream.SetPosition(DirStart + 6);
    for (const TEntryInfo& E : Entries) {
        uint8_t e[16] = {};
        e[0] = uint8_t(E.Width);  // 256 is stored as 0
        e[1] = uint8_t(E.Height);
        if (E.Bits >= 24) {
            VLPutLE16(e + 4, 1);
            VLPutLE16(e + 6, uint16_t(E.Bits));
        } else {
            // Palette images give a colour count (2, 16, or 255 because 256 does not fit the byte)
            // and leave the bit count at 0. ReadDirectory then derives the bits from the colours.
            e[2] = uint8_t(std::min(1 << E.Bits, 255));
        }
        VLPutLE32(e + 8, E.Bytes);
        VLPutLE32(e + 12, E.Offset);
        SafeStreamWrite(Stream, Failed, e, 16);
    }
    Stream.SetPosition(End);
}

// Writes the header and Count zeroed entries to reserve their room, and returns the base that the
// image offsets are counted from. With three images the directory takes 54 bytes, so the first
// image has offset 54.
int64_t StartDirectory(plat::TStream& Stream, size_t Count, std::atomic<bool>* Failed) {
    const int64_t DirStart = Stream.Position();
    std::vector<uint8_t> Head(6 + 16 * Count, 0);
    VLPutLE16(Head.data() + 2, 1);
    VLPutLE16(Head.data() + 4, uint16_t(Count));
    SafeStreamWrite(Stream, Failed, Head.data(), int64_t(Head.size()));
    return DirStart;
}

}  // namespace

bool ICOTryStream(plat::TStream& Stream) { return TryDirectory(Stream, 1); }
bool CURTryStream(plat::TStream& Stream) { return TryDirectory(Stream, 2); }

int32_t _EnumICOImStream(plat::TStream& Stream) {
    TKeepPosition Keep(Stream);
    uint8_t h[6];
    if (!ReadFull(Stream, h, 6)) return 0;
    return VLGetLE16(h + 4);
}

void ICOReadStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, bool Preview,
                   TProgressRec& Progress, std::unique_ptr<TVLMask>& Mask, bool IgnoreMask) {
    ReadIconImage(Stream, Bitmap, Params, Preview, Progress, Mask, IgnoreMask, false);
}

void CURReadStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, bool Preview,
                   TProgressRec& Progress, std::unique_ptr<TVLMask>& Mask, bool IgnoreMask) {
    ReadIconImage(Stream, Bitmap, Params, Preview, Progress, Mask, IgnoreMask, true);
}

void ICOWriteStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                    const std::vector<TSize>& Sizes, const std::vector<int32_t>& BitCounts) {
    std::atomic<bool>* Failed = Progress.AbortFlag;
    // The shorter list decides how many images are written; surplus entries of the other are
    // ignored.
    const size_t N = std::min(Sizes.size(), BitCounts.size());
    const int64_t DirStart = StartDirectory(Stream, N, Failed);
    Progress.PercentPerStep = N ? 100.0 / double(N) : 0;
    Params.ColorMap.clear();
    Params.ColorMapCount = 0;
    int32_t Samples = Params.SamplesPerPixel, BitsPerSample = Params.BitsPerSample;
    // Any bitmap that is not vl24RGB is treated as black and white, whatever Params says. This
    // matters only where a bit count of 0 leaves the choice to the samples.
    if (Bitmap.PixelFormat() != vl24RGB) Samples = BitsPerSample = 1;

    std::vector<TEntryInfo> Entries(N);
    TVelbrinProc Proc(nullptr);
    for (size_t i = 0; i < N; ++i) {
        if (Progress.ProgressEvent)
            Progress.ProgressEvent(Progress.Sender, int32_t(double(i) * Progress.PercentPerStep));
        // Leaves before WriteDirectory, so an aborted file keeps zeroed directory entries.
        if (Progress.Aborted()) return;
        int32_t Bits = BitCounts[i];
        if (Bits == 0) {
            Bits = Samples == 1 && BitsPerSample == 1   ? 1
                   : Samples == 1 && BitsPerSample == 4 ? 4
                   : Samples == 4 && BitsPerSample == 8 ? 32
                   : Samples == 3 && BitsPerSample == 8 ? 24
                                                        : 8;
        } else if (Bits != 1 && Bits != 4 && Bits != 8 && Bits != 32) {
            Bits = 24;
        }
        // A zero or negative size asked for becomes 1.
        const int32_t W = std::max(1, Sizes[i].cx), H = std::max(1, Sizes[i].cy);
        TVLBitmap Scaled;
        // Every image is resampled from a fresh copy of the caller's bitmap, not from the previous
        // size, so losses do not add up.
        Scaled.Assign(&Bitmap);
        Proc.SetAttachedVLBitmap(&Scaled);
        Proc.Resample(W, H, Bitmap.PixelFormat() == vl1g ? rfNone : rfFastLinear);
        // Detached before Scaled goes out of scope, because Proc lives on into the next round.
        Proc.SetAttachedVLBitmap(nullptr);
        std::unique_ptr<TVLBitmap> Copy;
        TVLBitmap* Image = Prepared(Scaled, Bits, Copy);
        Entries[i].Offset = uint32_t(Stream.Position() - DirStart);
        WriteIconImage(Stream, *Image, Bits, Params.DpiX, Params.DpiY, true, Failed);
        Entries[i].Width = W;
        Entries[i].Height = H;
        Entries[i].Bits = Bits;
        // The stream stands right behind the image, so its length is the distance from the image's
        // own offset.
        Entries[i].Bytes = uint32_t(Stream.Position() - DirStart - Entries[i].Offset);
    }
    WriteDirectory(Stream, DirStart, Entries, Failed);
}

void ICOWriteStream2(plat::TStream& Stream, const std::vector<TVLIconImage>& Images, TProgressRec& Progress) {
    std::atomic<bool>* Failed = Progress.AbortFlag;
    const int64_t DirStart = StartDirectory(Stream, Images.size(), Failed);
    Progress.PercentPerStep = Images.empty() ? 0 : 100.0 / double(Images.size());
    std::vector<TEntryInfo> Entries(Images.size());
    for (size_t i = 0; i < Images.size(); ++i) {
        if (Progress.ProgressEvent)
            Progress.ProgressEvent(Progress.Sender, int32_t(double(i) * Progress.PercentPerStep));
        if (Progress.Aborted()) return;
        // Both pointers of every entry are followed unchecked, so neither may be null.
        TVLBitmap& Source = *Images[i].Bitmap;
        const TIOParamsVals& P = *Images[i].Params;
        int32_t Samples = P.SamplesPerPixel, BitsPerSample = P.BitsPerSample;
        if (Source.PixelFormat() != vl24RGB) Samples = BitsPerSample = 1;
        // One sample of 8 bits, and any combination not listed, is stored with 8 bits.
        const int32_t Bits = Samples == 3 && BitsPerSample == 8   ? 24
                             : Samples == 4 && BitsPerSample == 8 ? 32
                             : Samples == 1 && BitsPerSample == 1 ? 1
                             : Samples == 1 && BitsPerSample == 4 ? 4
                                                                  : 8;
        std::unique_ptr<TVLBitmap> Copy;
        TVLBitmap* Image = Prepared(Source, Bits, Copy);
        Entries[i].Offset = uint32_t(Stream.Position() - DirStart);
        // Nothing is reserved here: the quantizer may use the whole palette, and pixels with alpha
        // below 255 keep their nearest colour. In images of up to 24 bits only the AND rows mark
        // them as transparent.
        WriteIconImage(Stream, *Image, Bits, P.DpiX, P.DpiY, false, Failed);
        Entries[i].Width = Image->GetWidth();
        Entries[i].Height = Image->GetHeight();
        Entries[i].Bits = Bits;
        Entries[i].Bytes = uint32_t(Stream.Position() - DirStart - Entries[i].Offset);
    }
    WriteDirectory(Stream, DirStart, Entries, Failed);
}

}  // namespace velbrin
