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
// A resolution beyond what the header's field holds is stored as its largest value.
uint32_t DpiToPpm(int32_t Dpi) { return uint32_t(std::clamp(std::nearbyint(Dpi / 2.54 * 100.0), 0.0, 4294967295.0)); }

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
            case vl8p: Row[x] = Index == uint32_t(-1) ? 0 : uint8_t(Index); break;
            case vl24RGB: {
                const TRGB c = Index < FMap.size() ? FMap[Index] : TRGB{0, 0, 0};
                std::memcpy(Row + ptrdiff_t{3} * x, &c, 3);
                break;
            }
            default: break;
        }
    }
    bool BadIndex = false;

private:
    const std::vector<TRGB>& FMap;
    TVLPixelFormat FFormat;
};

struct TBMPHeader {
    int64_t Start = 0;
    int64_t Avail = 0;  // bytes from Start to the end of the stream
    uint32_t DataOffset = 0;
    int32_t HeaderSize = 0;
    int64_t Width = 0, Height = 0;
    bool TopDown = false;
    int32_t Bits = 0;
    uint32_t Compression = 0;
    uint32_t ImageSize = 0;
    uint32_t Masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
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
        if (c > 0) {  // a run
            for (int32_t k = 0; k < c; ++k, ++x)
                if (x < W) Sink.Put(row, int32_t(x), Rle4 ? ((k & 1) ? v & 15 : v >> 4) : v);
            x = std::min<int64_t>(x, W);
        } else if (v == 0) {  // end of line
            if (x != W) return false;
            ++fr;
            x = 0;
            if (fr >= Rows) return true;
            row = RowPtr(fr);
            if (!ReportRow(Progress, fr)) {
                Stopped = true;
                return true;
            }
        } else if (v == 1) {  // end of bitmap
            return fr == Rows - 1 && x == W;
        } else if (v == 2) {  // a move
            return false;
        } else {  // literal pixels, padded to an even byte count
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
    return fr == Rows - 1 && x == W;  // the block ended: complete only when the last row is
}

// The refusals of the steps below are their return values: empty when the step went through.

// The 14-byte file header: the signature, the declared file size and the pixels' offset.
std::string ReadFileHeader(plat::TStream& Stream, TBMPHeader& H, int64_t& FileSize) {
    uint8_t fh[14];
    if (!ReadFull(Stream, fh, 14) || fh[0] != 'B' || fh[1] != 'M') return "no BMP signature";
    FileSize = VLGetLE32(fh + 2);
    H.DataOffset = VLGetLE32(fh + 10);
    // A file size beyond the data (cut), or one that ends before the pixels start, is damage.
    if (FileSize > H.Avail || (FileSize != 0 && FileSize < H.DataOffset)) return "declared file size beyond the data";
    return {};
}

// The 12-byte header of the first OS/2 version: 16-bit sizes, no resolution, 3-byte palette entries.
std::string ReadCoreHeader(plat::TStream& Stream, TBMPHeader& H, TIOParamsVals& Params, int64_t& PaletteCount) {
    uint8_t ch[12];
    if (!ReadFull(Stream, ch, 12)) return "header cut short";
    Params.BMP_Version = ioBMP_BMOS2V1;
    H.Width = VLGetLE16(ch + 4);
    H.Height = VLGetLE16(ch + 6);
    if (VLGetLE16(ch + 8) != 1) return "plane count other than 1";
    H.Bits = VLGetLE16(ch + 10);
    Params.SetDpiX(gDefaultDPIX);
    Params.SetDpiY(gDefaultDPIY);
    if (H.Bits <= 8) PaletteCount = int64_t(1) << H.Bits;
    return {};
}

// The colour masks of bit-field pixels: headers of 52 bytes hold the colour masks, of 56 and more
// the alpha mask too; the masks a shorter header lacks follow it (three for bit fields, four for
// alpha bit fields).
std::string ReadBitFieldMasks(plat::TStream& Stream, TBMPHeader& H, const uint8_t* ih) {
    const int32_t InHeader = H.HeaderSize >= 56 ? 4 : H.HeaderSize >= 52 ? 3 : 0;
    const int32_t Declared = H.Compression == 6 ? 4 : 3;
    for (int32_t i = 0; i < InHeader; ++i) H.Masks[i] = VLGetLE32(ih + 40 + ptrdiff_t{4} * i);
    if (InHeader < Declared) {
        uint8_t m[16];
        const int32_t Bytes = 4 * (Declared - InHeader);
        if (!ReadFull(Stream, m, Bytes)) return "bit-field masks cut off by the end of the file";
        for (int32_t i = InHeader; i < Declared; ++i) H.Masks[i] = VLGetLE32(m + ptrdiff_t{4} * (i - InHeader));
    }
    H.AlphaMaskGiven = std::max(InHeader, Declared) == 4;
    return {};
}

// The information headers of 16 to 124 bytes: size, bits, compression, resolution, colours used
// and the bit-field masks.
std::string ReadInfoHeader(plat::TStream& Stream, TBMPHeader& H, TIOParamsVals& Params, int64_t& PaletteCount) {
    const uint32_t HeaderSize = uint32_t(H.HeaderSize);
    uint8_t ih[64] = {};
    if (!ReadFull(Stream, ih, std::min<uint32_t>(64, HeaderSize))) return "header cut short";
    if (HeaderSize > 64) Stream.Seek(HeaderSize - 64, plat::soCurrent);
    Params.BMP_Version = HeaderSize == 40 ? ioBMP_BM3 : HeaderSize == 64 ? ioBMP_BMOS2V2 : ioBMP_BM;
    const int32_t w = int32_t(VLGetLE32(ih + 4)), h = int32_t(VLGetLE32(ih + 8));
    if (w < 0 || h == INT32_MIN || VLGetLE16(ih + 12) != 1)
        return w < 0 ? std::string("negative width") : std::string("invalid height or plane count");
    H.Width = w;
    H.TopDown = h < 0;
    H.Height = h < 0 ? -int64_t(h) : h;
    H.Bits = VLGetLE16(ih + 14);
    H.Compression = VLGetLE32(ih + 16);
    H.ImageSize = VLGetLE32(ih + 20);
    if (H.ImageSize > H.Avail) return "declared image size beyond the data";
    // A resolution field of 0 means none; one that gives no sensible resolution is damage.
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t ppm = int32_t(VLGetLE32(ih + 24 + ptrdiff_t{4} * i));
        int32_t dpi = i == 0 ? gDefaultDPIX : gDefaultDPIY;
        if (ppm != 0) {
            if (ppm < 0 || PpmToDpi(ppm) < 1 || PpmToDpi(ppm) > 100000) return "resolution out of range";
            dpi = PpmToDpi(ppm);
        }
        if (i == 0)
            Params.SetDpiX(dpi);
        else
            Params.SetDpiY(dpi);
    }
    const uint32_t Used = VLGetLE32(ih + 32);
    if (H.Bits <= 8) {
        if (Used > (uint32_t(1) << H.Bits)) return "more colours than the pixels can index";
        PaletteCount = Used != 0 ? Used : int64_t(1) << H.Bits;
    } else {
        PaletteCount = Used > 256 ? 0 : Used;
    }
    if (H.Compression == 3 || H.Compression == 6) return ReadBitFieldMasks(Stream, H, ih);
    return {};
}

// The palette into Params.ColorMap, entries of EntryBytes bytes (blue, green, red first).
std::string ReadPalette(plat::TStream& Stream, const TBMPHeader& H, int64_t PaletteCount, int32_t EntryBytes,
                        TIOParamsVals& Params) {
    const int64_t Bytes = PaletteCount * EntryBytes;
    if (Stream.Position() - H.Start + Bytes > H.Avail) return "palette beyond the data";
    std::vector<uint8_t> pal(static_cast<size_t>(Bytes));
    if (!ReadFull(Stream, pal.data(), Bytes)) return "palette cut short";
    Params.ColorMap.resize(size_t(PaletteCount));
    for (int64_t i = 0; i < PaletteCount; ++i) {
        const uint8_t* e = pal.data() + i * EntryBytes;
        Params.ColorMap[size_t(i)] = TRGB{e[0], e[1], e[2]};
    }
    Params.ColorMapCount = int32_t(PaletteCount);
    return {};
}

// Every field one run of 1 to 8 bits (ARGB1555, RGB565, ARGB4444, X4R4G4B4, ARGB8888...), none
// overlapping another, inside the pixel; the alpha field may be absent.
std::string CheckBitFieldMasks(const TBMPHeader& H) {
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
        else if (H.Bits == 16 && m > 0xFFFF)
            Wrong = "lies outside the 16-bit pixel";
        if (!Wrong.empty()) {
            char Hex[16];
            std::snprintf(Hex, sizeof Hex, "0x%08X", unsigned(m));
            return std::string("the ") + Names[i] + " bit-field mask " + Hex + " " + Wrong;
        }
        seen |= m;
    }
    return {};
}

// The layouts this reader decodes; anything else is refused before allocating.
std::string CheckLayout(const TBMPHeader& H) {
    const int32_t B = H.Bits;
    const uint32_t C = H.Compression;
    const bool Known = (C == 0 && (B == 1 || B == 4 || B == 8 || B == 16 || B == 24 || B == 32)) ||
                       (C == 1 && B == 8) || (C == 2 && B == 4) || ((C == 3 || C == 6) && (B == 16 || B == 32));
    if (!Known) return "unsupported layout: " + std::to_string(B) + " bits, compression " + std::to_string(C);
    if ((C == 1 || C == 2) && H.TopDown) return "top-down run-length data";
    if (C == 3 || C == 6) return CheckBitFieldMasks(H);
    return {};
}

// The size of the run-length block (BlockSize) or the check that the rows are all present, made
// before any size is computed from the header: the products stay far from overflow.
std::string CheckPixelData(const TBMPHeader& H, int64_t BlockLength, int64_t DataStart, int64_t& BlockSize) {
    if (!VLImageSizeAllowed(H.Width, H.Height)) return VLImageSizeRefusal(H.Width, H.Height);
    const int64_t DataAvail = H.Avail - DataStart;
    if (H.Compression == 1 || H.Compression == 2) {
        // The decoder takes every pixel from a run or a literal: two bytes code at most 255
        // pixels, so the block must hold a pair for every 128 pixels.
        BlockSize = BlockLength > 0 ? BlockLength - DataStart : int64_t(H.ImageSize);
        BlockSize = std::clamp<int64_t>(BlockSize, 0, DataAvail);
        if (!VLImageSizeAllowed(H.Width, H.Height, BlockSize, 128))
            return VLImageSizeRefusal(H.Width, H.Height, BlockSize, 128);
        return {};
    }
    // Every row but the last padded, the last at least up to its last pixel.
    const int64_t FileRowLen = (H.Width * H.Bits + 31) / 32 * 4;
    const int64_t Needed = (H.Height - 1) * FileRowLen + (H.Width * H.Bits + 7) / 8;
    if (Needed > DataAvail)
        return "declared size " + std::to_string(H.Width) + " x " + std::to_string(H.Height) + " needs " +
               std::to_string(Needed) + " bytes of pixel data, " + std::to_string(DataAvail) + " present";
    return {};
}

// The bitmap the rows go into: one bit for a black-and-white palette, palette indexes when the
// caller keeps native formats, colours otherwise.
void AllocateTarget(TVLBitmap& Bitmap, const TBMPHeader& H, const TIOParamsVals& Params) {
    const bool BWPalette =
        Params.ColorMap.size() == 2 && ((IsBlack(Params.ColorMap[0]) && IsWhite(Params.ColorMap[1])) ||
                                        (IsWhite(Params.ColorMap[0]) && IsBlack(Params.ColorMap[1])));
    TVLPixelFormat Format = vl24RGB;
    if (H.Bits == 1 && BWPalette)
        Format = vl1g;
    else if (H.Bits <= 8 && Params.IsNativePixelFormat)
        Format = vl8p;
    Bitmap.Allocate(int32_t(H.Width), int32_t(H.Height), Format);
    if (Format == vl8p) {
        for (int32_t i = 0; i < Bitmap.GetPaletteLen(); ++i)
            Bitmap.SetPalette(i, size_t(i) < Params.ColorMap.size() ? Params.ColorMap[size_t(i)] : TRGB{0, 0, 0});
    }
}

void ReadRunLengthPixels(plat::TStream& Stream, TVLBitmap& Bitmap, const TBMPHeader& H, int64_t BlockSize,
                         TIndexSink& Sink, TProgressRec& Progress) {
    Bitmap.Fill(0);
    std::vector<uint8_t> Block(static_cast<size_t>(BlockSize));
    if (!ReadFull(Stream, Block.data(), BlockSize)) return Progress.Abort("run-length data cut short");
    bool Stopped = false;
    if (!ReportRow(Progress, 0)) return;
    if (!DecodeRLE(Block, H.Compression == 2, Bitmap, H, Sink, Progress, Stopped) || Sink.BadIndex)
        Progress.Abort(Sink.BadIndex ? "palette index beyond the palette"
                                     : "run-length data that move, overrun a row or end early");
}

// The rows of uncompressed data in file order, unpacked into the bitmap and, for pixels with an
// alpha field, into AlphaMask (dropped again when every pixel is transparent or every one opaque).
class TUncompressedRows {
public:
    TUncompressedRows(TVLBitmap& Bitmap, const TBMPHeader& H, const TIOParamsVals& Params, TIndexSink& Sink,
                      bool IgnoreAlpha)
        : FBitmap(Bitmap),
          FH(H),
          FSink(Sink),
          FFileRowLen((H.Width * H.Bits + 31) / 32 * 4),
          FFormat(Bitmap.GetPixelFormat()),
          FDirect((FFormat == vl1g || H.Bits == 24) && Bitmap.GetRowLen() >= FFileRowLen),
          FInvertBits(FFormat == vl1g && IsWhite(Params.ColorMap[0])) {
        const bool BitFields = H.Compression == 3 || H.Compression == 6;
        const int32_t B = H.Bits;
        FFields[0] = TBitField(BitFields ? H.Masks[0] : (B == 16 ? 0x7C00u : 0x00FF0000u));
        FFields[1] = TBitField(BitFields ? H.Masks[1] : (B == 16 ? 0x03E0u : 0x0000FF00u));
        FFields[2] = TBitField(BitFields ? H.Masks[2] : (B == 16 ? 0x001Fu : 0x000000FFu));
        FFields[3] = TBitField(BitFields ? (H.AlphaMaskGiven ? H.Masks[3] : 0) : (B == 32 ? 0xFF000000u : 0));
        FWantAlpha = (B == 16 || B == 32) && !IgnoreAlpha && FFields[3].Mask != 0;
    }

    // False when the rows stopped early (aborted, or the data ended: then refused).
    bool Read(plat::TStream& Stream, std::unique_ptr<TVLMask>& AlphaMask, TProgressRec& Progress) {
        if (FWantAlpha) {
            if (!AlphaMask) AlphaMask = std::make_unique<TVLMask>();
            AlphaMask->AllocateBits(int32_t(FH.Width), int32_t(FH.Height), 8);
            AlphaMask->Fill(255);
        }
        std::vector<uint8_t> RowBuf(static_cast<size_t>(FFileRowLen));
        for (int64_t fr = 0; fr < FH.Height; ++fr) {
            if (!ReportRow(Progress, fr)) {
                ClearRows(FBitmap, FH, fr);
                return false;
            }
            const int32_t row = int32_t(FH.TopDown ? fr : FH.Height - 1 - fr);
            uint8_t* Dst = FBitmap.GetScanLine(row);
            const int64_t Want = fr == FH.Height - 1 ? (FH.Width * FH.Bits + 7) / 8 : FFileRowLen;
            uint8_t* Src = FDirect ? Dst : RowBuf.data();
            if (Stream.Read(Src, Want) != Want) {
                ClearRows(FBitmap, FH, fr);
                Progress.Abort(std::string("pixel data end in row ") + std::to_string(fr));
                return false;
            }
            if (FDirect) {
                if (FInvertBits)
                    for (int64_t i = 0; i < (FH.Width + 7) / 8; ++i) Dst[i] = uint8_t(~Dst[i]);
                continue;
            }
            UnpackRow(Src, Dst, FWantAlpha ? AlphaMask->GetScanLine(row) : nullptr);
        }
        if (FWantAlpha) {
            if (FAllZero || FAllFull)
                AlphaMask.reset();
            else
                AlphaMask->SyncFull();
        }
        return true;
    }

private:
    void UnpackRow(const uint8_t* Src, uint8_t* Dst, uint8_t* Alpha) {
        const int32_t W = int32_t(FH.Width);
        switch (FH.Bits) {
            case 1:
                if (FFormat == vl1g) {  // rows of another alignment than the file's
                    std::memcpy(Dst, Src, size_t((W + 7) / 8));
                    if (FInvertBits)
                        for (int64_t i = 0; i < (W + 7) / 8; ++i) Dst[i] = uint8_t(~Dst[i]);
                } else {
                    for (int32_t x = 0; x < W; ++x) FSink.Put(Dst, x, (Src[x >> 3] >> (7 - (x & 7))) & 1);
                }
                break;
            case 4:
                for (int32_t x = 0; x < W; ++x) FSink.Put(Dst, x, (x & 1) ? Src[x >> 1] & 15 : Src[x >> 1] >> 4);
                break;
            case 8:
                for (int32_t x = 0; x < W; ++x) FSink.Put(Dst, x, Src[x]);
                break;
            case 16:
            case 32:
                for (int32_t x = 0; x < W; ++x) {
                    const uint32_t px =
                        FH.Bits == 16 ? VLGetLE16(Src + ptrdiff_t{2} * x) : VLGetLE32(Src + ptrdiff_t{4} * x);
                    Dst[ptrdiff_t{3} * x] = FFields[2].Get(px);
                    Dst[3 * x + 1] = FFields[1].Get(px);
                    Dst[3 * x + 2] = FFields[0].Get(px);
                    if (Alpha) {
                        const uint8_t a = FFields[3].Get(px);
                        Alpha[x] = a;
                        FAllZero = FAllZero && a == 0;
                        FAllFull = FAllFull && a == 255;
                    }
                }
                break;
            case 24: std::memcpy(Dst, Src, size_t(W) * 3); break;
        }
    }

    TVLBitmap& FBitmap;
    const TBMPHeader& FH;
    TIndexSink& FSink;
    const int64_t FFileRowLen;
    const TVLPixelFormat FFormat;
    const bool FDirect;
    const bool FInvertBits;
    TBitField FFields[4];
    bool FWantAlpha = false;
    bool FAllZero = true, FAllFull = true;
};

}  // namespace

void BMPReadStream(plat::TStream& Stream, TVLBitmap& Bitmap, int64_t BlockLength, TIOParamsVals& Params,
                   TProgressRec& Progress, bool Preview, bool NoFileHeader, std::unique_ptr<TVLMask>& AlphaMask,
                   bool IgnoreAlpha) {
    TBMPHeader H;
    H.Start = Stream.Position();
    H.Avail = std::max<int64_t>(0, Stream.Size() - H.Start);
    auto Fail = [&](std::string_view Why) { Progress.Abort(Why); };
    std::string Why;

    int64_t FileSize = H.Avail;
    if (!NoFileHeader && !(Why = ReadFileHeader(Stream, H, FileSize)).empty()) return Fail(Why);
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
    Why = HeaderSize == 12 ? ReadCoreHeader(Stream, H, Params, PaletteCount)
                           : ReadInfoHeader(Stream, H, Params, PaletteCount);
    if (!Why.empty()) return Fail(Why);
    if (PaletteCount > 0 && !(Why = ReadPalette(Stream, H, PaletteCount, HeaderSize == 12 ? 3 : 4, Params)).empty())
        return Fail(Why);

    const int32_t B = H.Bits;
    const uint32_t C = H.Compression;
    if (C == 0 || C == 3 || C == 6)
        Params.BMP_Compression = ioBMP_UNCOMPRESSED;
    else if (C == 1 || C == 2)
        Params.BMP_Compression = ioBMP_RLE;
    if (!(Why = CheckLayout(H)).empty()) return Fail(Why);

    const bool BitFields = C == 3 || C == 6;
    Params.Width = int32_t(H.Width);
    Params.Height = int32_t(H.Height);
    Params.BitsPerSample = B <= 8 ? B : 8;
    Params.SamplesPerPixel = B <= 8 ? 1 : (B == 32 || (BitFields && H.AlphaMaskGiven && H.Masks[3] != 0)) ? 4 : 3;

    if (H.DataOffset != 0) {
        if (H.DataOffset > H.Avail) return Fail("pixel data offset beyond the data");
        Stream.SetPosition(H.Start + H.DataOffset);
    }
    const int64_t DataStart = Stream.Position() - H.Start;
    if (H.Width == 0 || H.Height == 0 || Preview) return;
    int64_t BlockSize = 0;
    if (!(Why = CheckPixelData(H, BlockLength, DataStart, BlockSize)).empty()) return Fail(Why);

    AllocateTarget(Bitmap, H, Params);
    Progress.PercentPerStep = 100.0 / double(H.Height);
    TIndexSink Sink(Bitmap, Params.ColorMap);
    if (C == 1 || C == 2) return ReadRunLengthPixels(Stream, Bitmap, H, BlockSize, Sink, Progress);
    if (TUncompressedRows(Bitmap, H, Params, Sink, IgnoreAlpha).Read(Stream, AlphaMask, Progress) && Sink.BadIndex)
        Fail("palette index beyond the palette");
}

// --- writer ------------------------------------------------------------------------------------

namespace {

// Run-length encoding of one row of indices (RLE8, or RLE4 with Rle4), ending with (0, 0).
void EncodeRLERow(const uint8_t* Idx, int32_t W, bool Rle4, std::vector<uint8_t>& Out) {
    auto Flush = [&](int32_t From, int32_t To) {  // literal pixels From .. To-1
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

// Bits per pixel of the file from the record's samples and bits.
int32_t ChooseBits(const TIOParamsVals& Params, const TVLBitmap& Bitmap, bool Core) {
    int32_t Bits;
    if (Params.BitsPerSample == 1 || Params.BitsPerSample == 4)
        Bits = Params.BitsPerSample;
    else if (Params.SamplesPerPixel == 1)
        Bits = 8;
    else
        Bits = Bitmap.GetHasAlphaChannel() ? 32 : 24;
    if (Core && Bits == 32) Bits = 24;  // the OS/2 1.x header has no 32-bit form
    return Bits;
}

// The picture to write, in a format the chosen layout reads from (the caller's stays as it is),
// with the palette of a layout of 8 bits or fewer and the quantizer that maps colours onto it (it
// points into Palette: the record stays put).
struct TBMPSource {
    TVLBitmap* Src = nullptr;
    std::unique_ptr<TVLBitmap> Copy;
    std::vector<TRGB> Palette;
    std::unique_ptr<TVLQuantizer> Quant;

    void Prepare(TVLBitmap& Bitmap, int32_t Bits) {
        Src = &Bitmap;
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
                    CopyAs(Bitmap, vl1g);
                    Palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
                }
                Src = Copy.get();
            }
        } else if (Bits == 4 || Bits == 8) {
            Palette.assign(size_t(1) << Bits, TRGB{0, 0, 0});
            if (Fmt == vl8p) {
                for (size_t i = 0; i < Palette.size(); ++i) Palette[i] = Bitmap.GetPalette(int32_t(i));
            } else {
                if (Fmt != vl24RGB) CopyAs(Bitmap, vl24RGB);
                Quant = std::make_unique<TVLQuantizer>(*Src, std::span<TRGB>(Palette), int32_t(Palette.size()));
            }
        } else if (Fmt != vl24RGB) {
            CopyAs(Bitmap, vl24RGB);
        }
    }

private:
    void CopyAs(TVLBitmap& Bitmap, TVLPixelFormat Format) {
        Copy = std::make_unique<TVLBitmap>();
        Copy->Assign(&Bitmap);
        Copy->SetPixelFormat(Format);
        Src = Copy.get();
    }
};

// The file header and the information header as far as they are known before the rows: sizes,
// offsets and the bit count are filled in by FinishHeaders.
std::vector<uint8_t> StartHeaders(const TIOParamsVals& Params, bool Core, int32_t W, int32_t Hgt, int32_t Bits,
                                  bool Rle) {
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
    return Head;
}

void FinishHeaders(std::vector<uint8_t>& Head, bool Core, int32_t Bits, int64_t Start, int64_t FirstRow, int64_t End) {
    uint8_t* ih = Head.data() + 14;
    VLPutLE32(Head.data() + 2, uint32_t(End - Start));
    VLPutLE32(Head.data() + 10, uint32_t(FirstRow - Start));
    if (Core) {
        VLPutLE16(ih + 10, uint16_t(Bits));
    } else {
        VLPutLE16(ih + 14, uint16_t(Bits));
        VLPutLE32(ih + 20, uint32_t(End - FirstRow));
    }
}

// Writes the rows bottom-up: padded rows, or run-length coded rows and the end-of-bitmap code.
// False when the write was aborted.
class TBMPRowWriter {
public:
    TBMPRowWriter(const TBMPSource& S, int32_t W, int32_t Bits, bool Rle, bool SaveAlpha)
        : FS(S), FW(W), FBits(Bits), FRle(Rle), FSaveAlpha(SaveAlpha), FRowLen((int64_t(W) * Bits + 31) / 32 * 4) {}

    template <typename TWrite>
    bool Write(int32_t Hgt, TProgressRec& Progress, TWrite&& Out) {
        std::vector<uint8_t> Row(size_t(FRowLen), 0);
        std::vector<uint8_t> Idx(static_cast<size_t>(FW));
        std::vector<uint8_t> Packed;
        Progress.PercentPerStep = 100.0 / Hgt;
        for (int32_t i = 0; i < Hgt; ++i) {
            if (Progress.Aborted()) return false;
            const int32_t y = Hgt - 1 - i;  // bottom-up
            std::fill(Row.begin(), Row.end(), 0);
            if (FBits <= 8 && FBits != 1) {
                Indexes(y, Idx.data());
                if (FRle) {
                    Packed.clear();
                    EncodeRLERow(Idx.data(), FW, FBits == 4, Packed);
                    Out(Packed.data(), int64_t(Packed.size()));
                } else {
                    PackIndexes(Idx.data(), Row.data());
                }
            } else {
                DirectRow(y, Row.data());
            }
            if (!FRle) Out(Row.data(), FRowLen);
            if (Progress.ProgressEvent)
                Progress.ProgressEvent(Progress.Sender, int32_t((i + 1) * Progress.PercentPerStep));
        }
        if (FRle) {
            const uint8_t Eob[2] = {0, 1};
            Out(Eob, 2);
        }
        return !Progress.Aborted();
    }

private:
    // Rows of 1, 24 and 32 bits, taken from the bitmap's row.
    void DirectRow(int32_t y, uint8_t* Row) {
        const uint8_t* Line = FS.Src->GetScanLine(y);
        if (FBits == 1) {
            std::memcpy(Row, Line, size_t((FW + 7) / 8));
        } else if (FBits == 24) {
            std::memcpy(Row, Line, size_t(FW) * 3);
        } else {
            for (int32_t x = 0; x < FW; ++x) {
                std::memcpy(Row + ptrdiff_t{4} * x, Line + ptrdiff_t{3} * x, 3);
                Row[size_t{4} * x + 3] = FSaveAlpha ? FS.Src->GetAlpha(x, y) : 255;
            }
        }
    }
    // The palette indexes of row y.
    void Indexes(int32_t y, uint8_t* Idx) {
        const uint8_t* Line = FS.Src->GetScanLine(y);
        for (int32_t x = 0; x < FW; ++x) {
            if (FS.Quant)
                Idx[size_t(x)] = uint8_t(std::clamp(FS.Quant->GetRGBIndex(reinterpret_cast<const TRGB*>(Line)[x]), 0,
                                                    int32_t(FS.Palette.size()) - 1));
            else
                Idx[size_t(x)] = uint8_t(Line[x] & (FBits == 4 ? 15 : 255));
        }
    }
    void PackIndexes(const uint8_t* Idx, uint8_t* Row) {
        if (FBits == 8) {
            std::memcpy(Row, Idx, size_t(FW));
        } else {
            for (int32_t x = 0; x < FW; ++x)
                Row[size_t(x / 2)] |= uint8_t((x & 1) ? Idx[size_t(x)] : Idx[size_t(x)] << 4);
        }
    }

    const TBMPSource& FS;
    const int32_t FW, FBits;
    const bool FRle, FSaveAlpha;
    const int64_t FRowLen;
};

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

    const int32_t Bits = ChooseBits(Params, Bitmap, Core);
    const bool Rle = !Core && Params.BMP_Compression == ioBMP_RLE && (Bits == 4 || Bits == 8);

    std::atomic<bool>* Failed = Progress.AbortFlag;
    auto Write = [&](const void* Data, int64_t Count) { SafeStreamWrite(Stream, Failed, Data, Count); };

    TBMPSource Source;
    Source.Prepare(Bitmap, Bits);
    if (Bits <= 8) {
        Params.ColorMap = Source.Palette;
        Params.ColorMapCount = int32_t(Source.Palette.size());
    }

    const int64_t Start = Stream.Position();
    std::vector<uint8_t> Head = StartHeaders(Params, Core, W, Hgt, Bits, Rle);
    Write(Head.data(), int64_t(Head.size()));
    for (const TRGB& c : Source.Palette) {
        const uint8_t e[4] = {c.b, c.g, c.r, 0};
        Write(e, Core ? 3 : 4);
    }

    const int64_t FirstRow = Stream.Position();
    if (!TBMPRowWriter(Source, W, Bits, Rle, SaveAlpha).Write(Hgt, Progress, Write)) return;

    const int64_t End = Stream.Position();
    FinishHeaders(Head, Core, Bits, Start, FirstRow, End);
    Stream.SetPosition(Start);
    Write(Head.data(), int64_t(Head.size()));
    Stream.SetPosition(End);
}

}  // namespace velbrin
