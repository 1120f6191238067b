#include "imaging/formats/bmp/bmpcodec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/core/pixelformat.h"
#include "imaging/core/vlbytes.h"
#include "imaging/core/vldither.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlquantizer.h"
#include "imaging/core/vlstreamutils.h"
#include "imaging/core/vlview.h"

namespace velbrin {

namespace {

bool ReadFull(plat::TStream& Stream, void* Buffer, int64_t Count) { return Stream.Read(Buffer, Count) == Count; }

// Pixels per metre from dots per inch and back, rounded halves to even.
int32_t PpmToDpi(int64_t Ppm) { return int32_t(std::nearbyint(double(Ppm) / 100.0 * 2.54)); }
uint32_t DpiToPpm(int32_t Dpi) { return uint32_t(std::max<double>(0, std::nearbyint(Dpi / 2.54 * 100.0))); }

// One colour field of a bit-field pixel: the field is moved down and widened to 8 bits by
// repeating its bits (so that a full field gives 255) or narrowed to its top 8 bits.
struct TBitField {
    uint32_t Mask = 0;
    int32_t Shift = 0;
    int32_t Bits = 0;
    explicit TBitField(uint32_t M = 0) : Mask(M) {
        if (M == 0) return;
        Shift = std::countr_zero(M);
        Bits = _GetBitCount(M);
    }
    // The mask is one run of set bits.
    bool Contiguous() const { return Mask != 0 && ((Mask >> Shift) & ((Mask >> Shift) + 1)) == 0; }
    uint8_t Get(uint32_t Pixel) const {
        if (Bits == 0) return 0;
        const uint32_t v = (Pixel & Mask) >> Shift;
        if (Bits >= 8) return uint8_t(v >> (Bits - 8));
        uint32_t r = 0;
        for (int32_t pos = 8; pos > 0;) {
            pos -= Bits;
            r |= pos >= 0 ? v << pos : v >> -pos;
        }
        return uint8_t(r);
    }
};

bool IsBlack(const TRGB& c) { return c.r == 0 && c.g == 0 && c.b == 0; }
bool IsWhite(const TRGB& c) { return c.r == 255 && c.g == 255 && c.b == 255; }

// Where the decoded pixels go: straight index bytes (vl8p), palette colours (vl24RGB) or bits
// (vl1g), with the check that every index is inside the file's palette.
class TIndexSink {
public:
    TIndexSink(TVLBitmap& Bitmap, const std::vector<TRGB>& Map) : FMap(Map), FFormat(Bitmap.PixelFormat()) {}
    void Put(uint8_t* Row, int32_t x, uint32_t Index) {
        if (Index >= FMap.size()) {
            BadIndex = true;
            Index = FMap.empty() ? 0 : uint32_t(-1);
        }
        switch (FFormat) {
            case vl8p:
                Row[x] = Index == uint32_t(-1) ? 0 : uint8_t(Index);
                break;
            case vl24RGB: {
                const TRGB c = Index < FMap.size() ? FMap[Index] : TRGB{0, 0, 0};
                std::memcpy(Row + ptrdiff_t{3} * x, &c, 3);
                break;
            }
            default:
                break;
        }
    }
    bool BadIndex = false;

private:
    const std::vector<TRGB>& FMap;
    TVLPixelFormat FFormat;
};

struct TBMPHeader {
    int64_t Start = 0;
    int64_t Avail = 0;          // bytes from Start to the end of the stream
    uint32_t DataOffset = 0;
    int32_t HeaderSize = 0;
    int64_t Width = 0, Height = 0;
    bool TopDown = false;
    int32_t Bits = 0;
    uint32_t Compression = 0;
    uint32_t ImageSize = 0;
    uint32_t Masks[4] = {0, 0, 0, 0};   // red, green, blue, alpha
    bool AlphaMaskGiven =
        false;  // the file declares an alpha mask (a header of 56 bytes and more, or alpha bit fields)
};

// Zeroes the rows of Bitmap not yet decoded (file rows From .. Height-1).
void ClearRows(TVLBitmap& Bitmap, const TBMPHeader& H, int64_t From) {
    for (int64_t fr = From; fr < H.Height; ++fr) {
        const int32_t row = int32_t(H.TopDown ? fr : H.Height - 1 - fr);
        std::memset(Bitmap.GetScanLine(row), 0, size_t(Bitmap.GetRowLen()));
    }
}

bool ReportRow(TProgressRec& Progress, int64_t RowsDone) {
    if (Progress.ProgressEvent) Progress.ProgressEvent(Progress.Sender, int32_t(RowsDone * Progress.PercentPerStep));
    return !Progress.Aborted();
}

// Run-length decoding of a whole block (RLE8, or RLE4 with Rle4); pixels past the right edge are
// dropped. Answers false for data that leave pixels out (a move, a line or the bitmap ended early:
// those pixels would be undefined) or stop before the last row without an end-of-bitmap code.
bool DecodeRLE(const std::vector<uint8_t>& Block, bool Rle4, TVLBitmap& Bitmap, const TBMPHeader& H, TIndexSink& Sink,
               TProgressRec& Progress, bool& Stopped) {
    const int64_t W = H.Width, Rows = H.Height;
    int64_t x = 0, fr = 0;
    size_t p = 0;
    const size_t n = Block.size();
    auto RowPtr = [&](int64_t FileRow) { return Bitmap.GetScanLine(int32_t(Rows - 1 - FileRow)); };
    uint8_t* row = RowPtr(0);
    while (p + 2 <= n) {
        const uint8_t c = Block[p], v = Block[p + 1];
        p += 2;
        if (c > 0) {   // a run
            for (int32_t k = 0; k < c; ++k, ++x)
                if (x < W) Sink.Put(row, int32_t(x), Rle4 ? ((k & 1) ? v & 15 : v >> 4) : v);
            x = std::min<int64_t>(x, W);
        } else if (v == 0) {   // end of line
            if (x != W) return false;
            ++fr;
            x = 0;
            if (fr >= Rows) return true;
            row = RowPtr(fr);
            if (!ReportRow(Progress, fr)) {
                Stopped = true;
                return true;
            }
        } else if (v == 1) {   // end of bitmap
            return fr == Rows - 1 && x == W;
        } else if (v == 2) {   // a move
            return false;
        } else {   // literal pixels, padded to an even byte count
            const size_t bytes = Rle4 ? (v + 1) / 2 : v;
            if (p + bytes > n) return false;
            for (int32_t k = 0; k < v; ++k, ++x) {
                const uint8_t b = Block[p + (Rle4 ? k / 2 : k)];
                if (x < W) Sink.Put(row, int32_t(x), Rle4 ? ((k & 1) ? b & 15 : b >> 4) : b);
            }
            x = std::min<int64_t>(x, W);
            p += (bytes + 1) & ~size_t(1);
        }
    }
    return fr == Rows - 1 && x == W;   // the block ended: complete only when the last row is
}

}  // namespace

void BMPReadStream(plat::TStream& Stream, TVLBitmap& Bitmap, int64_t BlockLength, TIOParamsVals& Params,
                   TProgressRec& Progress, bool Preview, bool NoFileHeader, std::unique_ptr<TVLMask>& AlphaMask,
                   bool IgnoreAlpha) {
    TBMPHeader H;
    H.Start = Stream.Position();
    H.Avail = std::max<int64_t>(0, Stream.Size() - H.Start);
    auto Fail = [&](std::string_view Why) { Progress.Abort(Why); };

    // File header.
    int64_t FileSize = H.Avail;
    if (!NoFileHeader) {
        uint8_t fh[14];
        if (!ReadFull(Stream, fh, 14) || fh[0] != 'B' || fh[1] != 'M') return Fail("no BMP signature");
        FileSize = VLGetLE32(fh + 2);
        H.DataOffset = VLGetLE32(fh + 10);
        // A file size beyond the data (cut), or one that ends before the pixels start, is damage.
        if (FileSize > H.Avail || (FileSize != 0 && FileSize < H.DataOffset))
            return Fail("declared file size beyond the data");
    }
    if (BlockLength <= 0 && FileSize != 0) BlockLength = FileSize;

    // Information header.
    uint8_t sz[4];
    if (!ReadFull(Stream, sz, 4)) return Fail("header cut short");
    Stream.Seek(-4, plat::soCurrent);
    const uint32_t HeaderSize = VLGetLE32(sz);
    const bool KnownSize = HeaderSize == 12 || (HeaderSize >= 16 && HeaderSize <= 64 && HeaderSize % 4 == 0) ||
                           HeaderSize == 108 || HeaderSize == 124;
    if (!KnownSize || HeaderSize > H.Avail) return Fail("unknown header size");
    H.HeaderSize = int32_t(HeaderSize);
    Params.ColorMap.clear();
    Params.ColorMapCount = 0;

    int64_t PaletteCount = 0;
    int32_t PaletteEntryBytes = 4;
    if (HeaderSize == 12) {
        uint8_t ch[12];
        if (!ReadFull(Stream, ch, 12)) return Fail("header cut short");
        Params.BMP_Version = ioBMP_BMOS2V1;
        H.Width = VLGetLE16(ch + 4);
        H.Height = VLGetLE16(ch + 6);
        if (VLGetLE16(ch + 8) != 1) return Fail("plane count other than 1");
        H.Bits = VLGetLE16(ch + 10);
        Params.SetDpiX(gDefaultDPIX);
        Params.SetDpiY(gDefaultDPIY);
        if (H.Bits <= 8) PaletteCount = int64_t(1) << H.Bits;
        PaletteEntryBytes = 3;
    } else {
        uint8_t ih[64] = {};
        if (!ReadFull(Stream, ih, std::min<uint32_t>(64, HeaderSize))) return Fail("header cut short");
        if (HeaderSize > 64) Stream.Seek(HeaderSize - 64, plat::soCurrent);
        Params.BMP_Version = HeaderSize == 40 ? ioBMP_BM3 : HeaderSize == 64 ? ioBMP_BMOS2V2 : ioBMP_BM;
        const int32_t w = int32_t(VLGetLE32(ih + 4)), h = int32_t(VLGetLE32(ih + 8));
        if (w < 0 || h == INT32_MIN || VLGetLE16(ih + 12) != 1)
            return Fail(w < 0 ? std::string("negative width") : std::string("invalid height or plane count"));
        H.Width = w;
        H.TopDown = h < 0;
        H.Height = h < 0 ? -int64_t(h) : h;
        H.Bits = VLGetLE16(ih + 14);
        H.Compression = VLGetLE32(ih + 16);
        H.ImageSize = VLGetLE32(ih + 20);
        if (H.ImageSize > H.Avail) return Fail("declared image size beyond the data");
        // A resolution field of 0 means none; one that gives no sensible resolution is damage.
        for (int32_t i = 0; i < 2; ++i) {
            const int32_t ppm = int32_t(VLGetLE32(ih + 24 + ptrdiff_t{4} * i));
            int32_t dpi = i == 0 ? gDefaultDPIX : gDefaultDPIY;
            if (ppm != 0) {
                if (ppm < 0 || PpmToDpi(ppm) < 1 || PpmToDpi(ppm) > 100000) return Fail("resolution out of range");
                dpi = PpmToDpi(ppm);
            }
            if (i == 0)
                Params.SetDpiX(dpi);
            else
                Params.SetDpiY(dpi);
        }
        const uint32_t Used = VLGetLE32(ih + 32);
        if (H.Bits <= 8) {
            if (Used > (uint32_t(1) << H.Bits))
                return Fail("more colours than the pixels can index");  // more colours than the pixels can index
            PaletteCount = Used != 0 ? Used : int64_t(1) << H.Bits;
        } else {
            PaletteCount = Used > 256 ? 0 : Used;
        }
        if (H.Compression == 3 || H.Compression == 6) {
            // Headers of 52 bytes hold the colour masks, of 56 and more the alpha mask too; the
            // masks a shorter header lacks follow it (three for bit fields, four for alpha bit fields).
            const int32_t InHeader = HeaderSize >= 56 ? 4 : HeaderSize >= 52 ? 3 : 0;
            const int32_t Declared = H.Compression == 6 ? 4 : 3;
            for (int32_t i = 0; i < InHeader; ++i) H.Masks[i] = VLGetLE32(ih + 40 + ptrdiff_t{4} * i);
            if (InHeader < Declared) {
                uint8_t m[16];
                const int32_t Bytes = 4 * (Declared - InHeader);
                if (!ReadFull(Stream, m, Bytes)) return Fail("bit-field masks cut off by the end of the file");
                for (int32_t i = InHeader; i < Declared; ++i) H.Masks[i] = VLGetLE32(m + ptrdiff_t{4} * (i - InHeader));
            }
            H.AlphaMaskGiven = std::max(InHeader, Declared) == 4;
        }
    }

    // Palette.
    if (PaletteCount > 0) {
        const int64_t Bytes = PaletteCount * PaletteEntryBytes;
        if (Stream.Position() - H.Start + Bytes > H.Avail) return Fail("palette beyond the data");
        std::vector<uint8_t> pal(static_cast<size_t>(Bytes));
        if (!ReadFull(Stream, pal.data(), Bytes)) return Fail("palette cut short");
        Params.ColorMap.resize(size_t(PaletteCount));
        for (int64_t i = 0; i < PaletteCount; ++i) {
            const uint8_t* e = pal.data() + i * PaletteEntryBytes;
            Params.ColorMap[size_t(i)] = TRGB{e[0], e[1], e[2]};
        }
        Params.ColorMapCount = int32_t(PaletteCount);
    }

    if (H.Compression == 0 || H.Compression == 3 || H.Compression == 6)
        Params.BMP_Compression = ioBMP_UNCOMPRESSED;
    else if (H.Compression == 1 || H.Compression == 2)
        Params.BMP_Compression = ioBMP_RLE;

    // The layouts this reader decodes; anything else is refused before allocating.
    const int32_t B = H.Bits;
    const uint32_t C = H.Compression;
    const bool Known = (C == 0 && (B == 1 || B == 4 || B == 8 || B == 16 || B == 24 || B == 32)) ||
                       (C == 1 && B == 8) || (C == 2 && B == 4) || ((C == 3 || C == 6) && (B == 16 || B == 32));
    if (!Known || ((C == 1 || C == 2) && H.TopDown))
        return Fail(!Known ? "unsupported layout: " + std::to_string(B) + " bits, compression " + std::to_string(C)
                           : std::string("top-down run-length data"));
    const bool BitFields = C == 3 || C == 6;
    if (BitFields) {
        // Every field one run of 1 to 8 bits (ARGB1555, RGB565, ARGB4444, X4R4G4B4, ARGB8888...),
        // none overlapping another, inside the pixel; the alpha field may be absent.
        static const char* const Names[4] = {"red", "green", "blue", "alpha"};
        uint32_t seen = 0;
        for (int32_t i = 0; i < 4; ++i) {
            const uint32_t m = H.Masks[i];
            if (i == 3 && (m == 0 || !H.AlphaMaskGiven)) continue;
            const TBitField f(m);
            std::string Wrong;
            if (m == 0 || !f.Contiguous() || f.Bits > 8)
                Wrong = "is not one run of 1 to 8 bits";
            else if ((m & seen) != 0)
                Wrong = "overlaps another field";
            else if (B == 16 && m > 0xFFFF)
                Wrong = "lies outside the 16-bit pixel";
            if (!Wrong.empty()) {
                char Hex[16];
                std::snprintf(Hex, sizeof Hex, "0x%08X", unsigned(m));
                return Fail(std::string("the ") + Names[i] + " bit-field mask " + Hex + " " + Wrong);
            }
            seen |= m;
        }
    }

    Params.Width = int32_t(H.Width);
    Params.Height = int32_t(H.Height);
    Params.BitsPerSample = B <= 8 ? B : 8;
    Params.SamplesPerPixel = B <= 8 ? 1 : (B == 32 || (BitFields && H.AlphaMaskGiven && H.Masks[3] != 0)) ? 4 : 3;

    if (H.DataOffset != 0) {
        if (H.DataOffset > H.Avail) return Fail("pixel data offset beyond the data");
        Stream.SetPosition(H.Start + H.DataOffset);
    }
    const int64_t DataStart = Stream.Position() - H.Start;
    const int64_t DataAvail = H.Avail - DataStart;
    if (H.Width == 0 || H.Height == 0 || Preview) return;

    // Checked before any size is computed from the header: the products below stay far from overflow.
    if (!VLImageSizeAllowed(H.Width, H.Height)) return Fail(VLImageSizeRefusal(H.Width, H.Height));
    const int64_t FileRowLen = (H.Width * B + 31) / 32 * 4;
    const bool Rle = C == 1 || C == 2;
    int64_t BlockSize = 0;
    if (Rle) {
        // The decoder takes every pixel from a run or a literal: two bytes code at most 255
        // pixels, so the block must hold a pair for every 128 pixels.
        BlockSize = BlockLength > 0 ? BlockLength - DataStart : int64_t(H.ImageSize);
        BlockSize = std::clamp<int64_t>(BlockSize, 0, DataAvail);
        if (!VLImageSizeAllowed(H.Width, H.Height, BlockSize, 128))
            return Fail(VLImageSizeRefusal(H.Width, H.Height, BlockSize, 128));
    } else {
        // Every row but the last padded, the last at least up to its last pixel.
        const int64_t Needed = (H.Height - 1) * FileRowLen + (H.Width * B + 7) / 8;
        if (Needed > DataAvail)
            return Fail("declared size " + std::to_string(H.Width) + " x " + std::to_string(H.Height) + " needs " +
                        std::to_string(Needed) + " bytes of pixel data, " + std::to_string(DataAvail) + " present");
    }

    const bool Native = Params.IsNativePixelFormat;
    const bool BWPalette =
        Params.ColorMap.size() == 2 && ((IsBlack(Params.ColorMap[0]) && IsWhite(Params.ColorMap[1])) ||
                                        (IsWhite(Params.ColorMap[0]) && IsBlack(Params.ColorMap[1])));
    TVLPixelFormat Format = vl24RGB;
    if (B == 1 && BWPalette)
        Format = vl1g;
    else if (B <= 8 && Native)
        Format = vl8p;
    Bitmap.Allocate(int32_t(H.Width), int32_t(H.Height), Format);
    if (Format == vl8p) {
        for (int32_t i = 0; i < Bitmap.GetPaletteLen(); ++i)
            Bitmap.SetPalette(i, size_t(i) < Params.ColorMap.size() ? Params.ColorMap[size_t(i)] : TRGB{0, 0, 0});
    }
    Progress.PercentPerStep = 100.0 / double(H.Height);
    TIndexSink Sink(Bitmap, Params.ColorMap);
    const int32_t W = int32_t(H.Width);

    if (Rle) {
        Bitmap.Fill(0);
        std::vector<uint8_t> Block(static_cast<size_t>(BlockSize));
        if (!ReadFull(Stream, Block.data(), BlockSize)) return Fail("run-length data cut short");
        bool Stopped = false;
        if (!ReportRow(Progress, 0)) return;
        if (!DecodeRLE(Block, C == 2, Bitmap, H, Sink, Progress, Stopped) || Sink.BadIndex)
            Fail(Sink.BadIndex ? "palette index beyond the palette"
                               : "run-length data that move, overrun a row or end early");
        return;
    }

    // Uncompressed rows, in file order.
    std::vector<uint8_t> RowBuf(static_cast<size_t>(FileRowLen));
    const bool Direct = (Format == vl1g || B == 24) && Bitmap.GetRowLen() >= FileRowLen;
    const TBitField Fields[4] = {
        TBitField(BitFields ? H.Masks[0] : (B == 16 ? 0x7C00u : 0x00FF0000u)),
        TBitField(BitFields ? H.Masks[1] : (B == 16 ? 0x03E0u : 0x0000FF00u)),
        TBitField(BitFields ? H.Masks[2] : (B == 16 ? 0x001Fu : 0x000000FFu)),
        TBitField(BitFields ? (H.AlphaMaskGiven ? H.Masks[3] : 0) : (B == 32 ? 0xFF000000u : 0))};
    const bool WantAlpha = (B == 16 || B == 32) && !IgnoreAlpha && Fields[3].Mask != 0;
    if (WantAlpha) {
        if (!AlphaMask) AlphaMask = std::make_unique<TVLMask>();
        AlphaMask->AllocateBits(W, int32_t(H.Height), 8);
        AlphaMask->Fill(255);
    }
    bool AllZero = true, AllFull = true;
    const bool InvertBits = Format == vl1g && IsWhite(Params.ColorMap[0]);

    for (int64_t fr = 0; fr < H.Height; ++fr) {
        if (!ReportRow(Progress, fr)) {
            ClearRows(Bitmap, H, fr);
            return;
        }
        const int32_t row = int32_t(H.TopDown ? fr : H.Height - 1 - fr);
        uint8_t* Dst = Bitmap.GetScanLine(row);
        const int64_t Want = fr == H.Height - 1 ? (H.Width * B + 7) / 8 : FileRowLen;
        uint8_t* Src = Direct ? Dst : RowBuf.data();
        if (Stream.Read(Src, Want) != Want) {
            ClearRows(Bitmap, H, fr);
            return Fail(std::string("pixel data end in row ") + std::to_string(fr));
        }
        if (Direct) {
            if (InvertBits)
                for (int64_t i = 0; i < (H.Width + 7) / 8; ++i) Dst[i] = uint8_t(~Dst[i]);
            continue;
        }
        switch (B) {
            case 1:
                if (Format == vl1g) {   // rows of another alignment than the file's
                    std::memcpy(Dst, Src, size_t((W + 7) / 8));
                    if (InvertBits)
                        for (int64_t i = 0; i < (W + 7) / 8; ++i) Dst[i] = uint8_t(~Dst[i]);
                } else {
                    for (int32_t x = 0; x < W; ++x) Sink.Put(Dst, x, (Src[x >> 3] >> (7 - (x & 7))) & 1);
                }
                break;
            case 4:
                for (int32_t x = 0; x < W; ++x) Sink.Put(Dst, x, (x & 1) ? Src[x >> 1] & 15 : Src[x >> 1] >> 4);
                break;
            case 8:
                for (int32_t x = 0; x < W; ++x) Sink.Put(Dst, x, Src[x]);
                break;
            case 16:
            case 32: {
                uint8_t* Alpha = WantAlpha ? AlphaMask->GetScanLine(row) : nullptr;
                for (int32_t x = 0; x < W; ++x) {
                    const uint32_t px = B == 16 ? VLGetLE16(Src + ptrdiff_t{2} * x) : VLGetLE32(Src + ptrdiff_t{4} * x);
                    Dst[ptrdiff_t{3} * x] = Fields[2].Get(px);
                    Dst[3 * x + 1] = Fields[1].Get(px);
                    Dst[3 * x + 2] = Fields[0].Get(px);
                    if (Alpha) {
                        const uint8_t a = Fields[3].Get(px);
                        Alpha[x] = a;
                        AllZero = AllZero && a == 0;
                        AllFull = AllFull && a == 255;
                    }
                }
                break;
            }
            case 24:
                std::memcpy(Dst, Src, size_t(W) * 3);
                break;
        }
    }
    if (WantAlpha) {
        if (AllZero || AllFull)
            AlphaMask.reset();
        else
            AlphaMask->SyncFull();
    }
    if (Sink.BadIndex) Fail("palette index beyond the palette");
}

// --- writer ------------------------------------------------------------------------------------

namespace {

// Run-length encoding of one row of indices (RLE8, or RLE4 with Rle4), ending with (0, 0).
void EncodeRLERow(const uint8_t* Idx, int32_t W, bool Rle4, std::vector<uint8_t>& Out) {
    auto Flush = [&](int32_t From, int32_t To) {   // literal pixels From .. To-1
        while (From < To) {
            const int32_t n = std::min(255, To - From);
            if (n == 1) {
                Out.push_back(1);
                Out.push_back(Rle4 ? uint8_t(Idx[From] << 4) : Idx[From]);
            } else if (n == 2) {
                if (Rle4) {
                    Out.push_back(2);
                    Out.push_back(uint8_t((Idx[From] << 4) | (Idx[From + 1] & 15)));
                } else {
                    Out.insert(Out.end(), {1, Idx[From], 1, Idx[From + 1]});
                }
            } else {
                Out.push_back(0);
                Out.push_back(uint8_t(n));
                size_t bytes = 0;
                if (Rle4) {
                    for (int32_t k = 0; k < n; k += 2) {
                        const uint8_t hi = uint8_t(Idx[From + k] << 4);
                        Out.push_back(k + 1 < n ? uint8_t(hi | (Idx[From + k + 1] & 15)) : hi);
                        ++bytes;
                    }
                } else {
                    Out.insert(Out.end(), Idx + From, Idx + From + n);
                    bytes = size_t(n);
                }
                if (bytes & 1) Out.push_back(0);
            }
            From += n;
        }
    };
    int32_t lit = 0, x = 0;
    while (x < W) {
        if (x - lit >= 256) {
            Flush(lit, x);
            lit = x;
        }
        if (x + 1 < W && Idx[x] == Idx[x + 1]) {
            Flush(lit, x);
            int32_t run = 1;
            while (x + run < W && run < 255 && Idx[x + run] == Idx[x]) ++run;
            Out.push_back(uint8_t(run));
            Out.push_back(Rle4 ? uint8_t((Idx[x] << 4) | (Idx[x] & 15)) : Idx[x]);
            x += run;
            lit = x;
        } else {
            ++x;
        }
    }
    Flush(lit, W);
    Out.push_back(0);
    Out.push_back(0);
}

}  // namespace

void BMPWriteStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                    bool SaveAlpha) {
    const int32_t W = Bitmap.GetWidth(), Hgt = Bitmap.GetHeight();
    if (W <= 0 || Hgt <= 0) return Progress.Abort("no picture to save");
    const bool Core = Params.BMP_Version == ioBMP_BMOS2V1;
    // The core header stores 16-bit sizes.
    if (Core && (W > 0xFFFF || Hgt > 0xFFFF))
        return Progress.Abort(std::string("a picture of ") + std::to_string(W) + " x " + std::to_string(Hgt) +
                              " exceeds what the core header can hold");

    int32_t Bits;
    if (Params.BitsPerSample == 1 || Params.BitsPerSample == 4)
        Bits = Params.BitsPerSample;
    else if (Params.SamplesPerPixel == 1)
        Bits = 8;
    else
        Bits = Bitmap.GetHasAlphaChannel() ? 32 : 24;
    if (Core && Bits == 32) Bits = 24;   // the OS/2 1.x header has no 32-bit form
    const bool Rle = !Core && Params.BMP_Compression == ioBMP_RLE && (Bits == 4 || Bits == 8);

    std::atomic<bool>* Failed = Progress.AbortFlag;
    auto Write = [&](const void* Data, int64_t Count) { SafeStreamWrite(Stream, Failed, Data, Count); };

    // The picture to write, in a format the chosen layout reads from; the caller's stays as it is.
    TVLBitmap* Src = &Bitmap;
    std::unique_ptr<TVLBitmap> Copy;
    std::vector<TRGB> Palette;
    std::unique_ptr<TVLQuantizer> Quant;
    const TVLPixelFormat Fmt = Bitmap.PixelFormat();
    if (Bits == 1) {
        if (Fmt == vl1g) {
            Palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
        } else {
            TRGB c0{}, c1{};
            Copy = _ConvertTo1bitEx(Bitmap, c0, c1);
            if (Copy) {
                Palette = {c0, c1};
            } else {
                Copy = std::make_unique<TVLBitmap>();
                Copy->Assign(&Bitmap);
                Copy->SetPixelFormat(vl1g);
                Palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
            }
            Src = Copy.get();
        }
    } else if (Bits == 4 || Bits == 8) {
        Palette.assign(size_t(1) << Bits, TRGB{0, 0, 0});
        if (Fmt == vl8p) {
            for (size_t i = 0; i < Palette.size(); ++i) Palette[i] = Bitmap.GetPalette(int32_t(i));
        } else {
            if (Fmt != vl24RGB) {
                Copy = std::make_unique<TVLBitmap>();
                Copy->Assign(&Bitmap);
                Copy->SetPixelFormat(vl24RGB);
                Src = Copy.get();
            }
            Quant = std::make_unique<TVLQuantizer>(*Src, std::span<TRGB>(Palette), int32_t(Palette.size()));
        }
    } else if (Fmt != vl24RGB) {
        Copy = std::make_unique<TVLBitmap>();
        Copy->Assign(&Bitmap);
        Copy->SetPixelFormat(vl24RGB);
        Src = Copy.get();
    }
    if (Bits <= 8) {
        Params.ColorMap = Palette;
        Params.ColorMapCount = int32_t(Palette.size());
    }

    const int64_t Start = Stream.Position();
    const int32_t HeaderSize = Core ? 12 : Params.BMP_Version == ioBMP_BMOS2V2 ? 64 : 40;
    std::vector<uint8_t> Head(size_t(14 + HeaderSize), 0);
    Head[0] = 'B';
    Head[1] = 'M';
    uint8_t* ih = Head.data() + 14;
    VLPutLE32(ih, uint32_t(HeaderSize));
    if (Core) {
        VLPutLE16(ih + 4, uint16_t(W));
        VLPutLE16(ih + 6, uint16_t(Hgt));
        VLPutLE16(ih + 8, 1);
    } else {
        VLPutLE32(ih + 4, uint32_t(W));
        VLPutLE32(ih + 8, uint32_t(Hgt));
        VLPutLE16(ih + 12, 1);
        VLPutLE32(ih + 16, Rle ? (Bits == 4 ? 2 : 1) : 0);
        VLPutLE32(ih + 24, DpiToPpm(Params.DpiX));
        VLPutLE32(ih + 28, DpiToPpm(Params.DpiY));
        VLPutLE32(ih + 32, Bits <= 8 ? uint32_t(1) << Bits : 0);
        VLPutLE32(ih + 36, Bits <= 8 ? uint32_t(1) << Bits : Bits == 24 ? 16777216u : 1u);
    }
    Write(Head.data(), int64_t(Head.size()));

    // Palette.
    for (const TRGB& c : Palette) {
        const uint8_t e[4] = {c.b, c.g, c.r, 0};
        Write(e, Core ? 3 : 4);
    }

    const int64_t FirstRow = Stream.Position();
    const int64_t RowLen = (int64_t(W) * Bits + 31) / 32 * 4;
    std::vector<uint8_t> Row(size_t(RowLen), 0);
    std::vector<uint8_t> Idx(static_cast<size_t>(W));
    std::vector<uint8_t> Packed;
    Progress.PercentPerStep = 100.0 / Hgt;
    for (int32_t i = 0; i < Hgt; ++i) {
        if (Progress.Aborted()) return;
        const int32_t y = Hgt - 1 - i;   // bottom-up
        const uint8_t* Line = Src->GetScanLine(y);
        std::fill(Row.begin(), Row.end(), 0);
        if (Bits == 1) {
            std::memcpy(Row.data(), Line, size_t((W + 7) / 8));
        } else if (Bits == 24) {
            std::memcpy(Row.data(), Line, size_t(W) * 3);
        } else if (Bits == 32) {
            for (int32_t x = 0; x < W; ++x) {
                std::memcpy(Row.data() + ptrdiff_t{4} * x, Line + ptrdiff_t{3} * x, 3);
                Row[size_t{4} * x + 3] = SaveAlpha ? Src->GetAlpha(x, y) : 255;
            }
        } else {
            for (int32_t x = 0; x < W; ++x) {
                if (Quant)
                    Idx[size_t(x)] = uint8_t(std::clamp(Quant->GetRGBIndex(reinterpret_cast<const TRGB*>(Line)[x]), 0,
                                                        int32_t(Palette.size()) - 1));
                else
                    Idx[size_t(x)] = uint8_t(Line[x] & (Bits == 4 ? 15 : 255));
            }
            if (Rle) {
                Packed.clear();
                EncodeRLERow(Idx.data(), W, Bits == 4, Packed);
                Write(Packed.data(), int64_t(Packed.size()));
            } else if (Bits == 8) {
                std::memcpy(Row.data(), Idx.data(), size_t(W));
            } else {
                for (int32_t x = 0; x < W; ++x) Row[size_t(x / 2)] |= uint8_t((x & 1) ? Idx[size_t(x)] : Idx[size_t(x)] << 4);
            }
        }
        if (!Rle) Write(Row.data(), RowLen);
        if (Progress.ProgressEvent) Progress.ProgressEvent(Progress.Sender, int32_t((i + 1) * Progress.PercentPerStep));
    }
    if (Rle) {
        const uint8_t Eob[2] = {0, 1};
        Write(Eob, 2);
    }
    if (Progress.Aborted()) return;

    const int64_t End = Stream.Position();
    VLPutLE32(Head.data() + 2, uint32_t(End - Start));
    VLPutLE32(Head.data() + 10, uint32_t(FirstRow - Start));
    if (Core) {
        VLPutLE16(ih + 10, uint16_t(Bits));
    } else {
        VLPutLE16(ih + 14, uint16_t(Bits));
        VLPutLE32(ih + 20, uint32_t(End - FirstRow));
    }
    Stream.SetPosition(Start);
    Write(Head.data(), int64_t(Head.size()));
    Stream.SetPosition(End);
}

}  // namespace velbrin
