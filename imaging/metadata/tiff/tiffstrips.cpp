#include "imaging/metadata/tiff/tiffstrips.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <exception>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlscratch.h"
#include "imaging/metadata/jpeg/jpegfilt.h"
#include "imaging/metadata/jpeg/jpegsegments.h"
#include "imaging/metadata/tiff/tifccitt.h"
#include "imaging/metadata/tiff/tiffstripinflater.h"
#include "imaging/metadata/tiff/tiflzw.h"
#include "imaging/metadata/vlconvertcolor.h"
#include "imaging/metadata/vlioparams.h"

namespace velbrin {

namespace {

// No row of a real page comes near this (16 MB); it keeps hostile widths and sample counts from
// asking a few bytes of file for absurd row buffers.
constexpr int64_t kMaxRowBytes = int64_t(1) << 24;
// Pixels of one tile, for the same reason.
constexpr int64_t kMaxTilePixels = int64_t(1) << 24;

bool IsFax(int32_t Compression) { return Compression >= 2 && Compression <= 4; }
bool IsJpeg(int32_t Compression) { return Compression == 6 || Compression == 7; }

// Uncompressed data, or Deflate inflated whole beforehand (TTIFFStripInflater): the rows lie one
// after the other, each to be changed in place by the caller.
class TPlainRows : public TTIFFRowSource {
public:
    TPlainRows(uint8_t* Data, int64_t Size, int64_t RowLen) : FData(Data), FSize(Size), FRowLen(RowLen) {}
    uint8_t* NextRow() override {
        if (FRowLen <= 0 || FPos > FSize - FRowLen) return nullptr;
        uint8_t* Row = FData + FPos;
        FPos += FRowLen;
        return Row;
    }

private:
    uint8_t* FData;
    int64_t FSize;
    int64_t FRowLen;
    int64_t FPos = 0;
};

// PackBits: control byte n, 0..127 copies n + 1 bytes, -1..-127 repeats the next byte 1 - n
// times, -128 is skipped. Bytes beyond the row are dropped; a row the data cannot fill ends the
// strip.
class TPackBitsRows : public TTIFFRowSource {
public:
    TPackBitsRows(const uint8_t* Data, int64_t Size, int64_t RowLen)
        : FData(Data), FSize(Size), FRow(size_t(std::max<int64_t>(RowLen, 0))) {}
    uint8_t* NextRow() override {
        if (FRow.empty()) return nullptr;
        size_t Out = 0;
        while (Out < FRow.size()) {
            if (FPos >= FSize) return nullptr;
            const int8_t n = int8_t(FData[FPos++]);
            if (n >= 0) {
                for (int32_t k = 0; k <= n; ++k) {
                    if (FPos >= FSize) return nullptr;
                    const uint8_t b = FData[FPos++];
                    if (Out < FRow.size()) FRow[Out++] = b;
                }
            } else if (n != -128) {
                if (FPos >= FSize) return nullptr;
                const uint8_t b = FData[FPos++];
                for (int32_t k = 0; k < 1 - n; ++k)
                    if (Out < FRow.size()) FRow[Out++] = b;
            }
        }
        return FRow.data();
    }

private:
    const uint8_t* FData;
    int64_t FSize;
    int64_t FPos = 0;
    std::vector<uint8_t> FRow;
};

// LZW through the codec hook; its state is freed with the source. The decoded row is copied out,
// so undoing the predictor cannot disturb the decoder. With the library's own decoder the strip
// ends where its data do: the rows after them are left blank, not decoded as zeros.
class TLZWRows : public TTIFFRowSource {
public:
    TLZWRows(TTIFFLZWDecompFunc Hook, const uint8_t* Data, int64_t Size, int64_t RowLen)
        : FHook(Hook),
          FData(Data),
          FSize(int32_t(std::min<int64_t>(Size, INT32_MAX))),
          FRow(size_t(std::max<int64_t>(RowLen, 0))) {}
    ~TLZWRows() override {
        if (FState != nullptr) FHook(nullptr, 0, 0, FState);
    }
    uint8_t* NextRow() override {
        if (FHook == nullptr || FFailed || FEnded || FRow.empty() || FSize <= 0) return nullptr;
        const uint8_t* Row = FHook(FData, FSize, int32_t(FRow.size()), FState);
        if (Row == nullptr) {
            FFailed = true;
            return nullptr;
        }
        if (FHook == &TIFFLZWDecompress && TIFFLZWRowPastData(FState)) {
            FEnded = true;
            return nullptr;
        }
        std::copy(Row, Row + FRow.size(), FRow.begin());
        return FRow.data();
    }
    bool Failed() const override { return FFailed; }
    std::string FailureReason() const override { return "LZW code past the table"; }

private:
    TTIFFLZWDecompFunc FHook;
    const uint8_t* FData;
    int32_t FSize;
    void* FState = nullptr;
    bool FFailed = false;
    bool FEnded = false;
    std::vector<uint8_t> FRow;
};

// Deflate (zlib stream): inflated one row at a time, so a hostile stream costs one row of memory.
class TInflateRows : public TTIFFRowSource {
public:
    TInflateRows(const uint8_t* Data, int64_t Size, int64_t RowLen) : FRow(size_t(std::max<int64_t>(RowLen, 0))) {
        FZ.next_in = const_cast<Bytef*>(Data);
        FZ.avail_in = uInt(std::clamp<int64_t>(Size, 0, INT32_MAX));
        FReady = inflateInit(&FZ) == Z_OK;
    }
    ~TInflateRows() override {
        if (FReady) inflateEnd(&FZ);
    }
    uint8_t* NextRow() override {
        if (!FReady || FEnded || FRow.empty()) return nullptr;
        FZ.next_out = FRow.data();
        FZ.avail_out = uInt(FRow.size());
        while (FZ.avail_out > 0) {
            const int r = inflate(&FZ, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                FEnded = true;
                break;
            }
            if (r == Z_BUF_ERROR) break;  // the data end before the row
            if (r != Z_OK) {
                FFailed = true;
                break;
            }
        }
        if (FZ.avail_out > 0) {
            FEnded = true;
            return nullptr;
        }
        return FRow.data();
    }
    bool Failed() const override { return FFailed; }
    std::string FailureReason() const override { return "corrupt Deflate data"; }

private:
    z_stream FZ{};
    bool FReady = false;
    bool FEnded = false;
    bool FFailed = false;
    std::vector<uint8_t> FRow;
};

// The bilevel fax codings: modified Huffman (2), Group 3 one- or two-dimensional (3), Group 4
// (4). Rows come out with 1 for white. The strip ends when its bits are used up.
class TFaxRows : public TTIFFRowSource {
public:
    TFaxRows(const TTIFFVars& V, const uint8_t* Data, int64_t Size, int32_t Width)
        : FData(Data),
          FSize(int32_t(std::min<int64_t>(Size, INT32_MAX / 8))),
          FWidth(Width),
          FCompression(V.Compression),
          FFillOrder(V.FillOrder),
          FT4Options(V.T4Options),
          FRow(size_t((std::max(Width, 0) + 7) / 8)),
          FRef(FRow.size(), 0xFF) {}
    uint8_t* NextRow() override {
        if (FRow.empty() || FBit >= int64_t(FSize) * 8) return nullptr;
        switch (FCompression) {
            case 2: {
                const int32_t Used =
                    CCITTHuffmanGetLine(FRow.data(), FData + FBit / 8, FSize - int32_t(FBit / 8), FFillOrder, FWidth);
                FBit += int64_t(std::max(Used, 1)) * 8;
                break;
            }
            case 3:
                if (FT4Options & 1)
                    FBit = CCITT3_2D_GetLine(FRow.data(), FData, FSize, true, FFillOrder, FBit, FRef.data(), FWidth);
                else
                    FBit = _CCITTHuffmanGetLine(FRow.data(), FData, FSize, FFillOrder, FBit, FWidth);
                break;
            default:
                FBit = CCITT3_2D_GetLine(FRow.data(), FData, FSize, (FT4Options & 4) != 0, FFillOrder, FBit,
                                         FRef.data(), FWidth);
                break;
        }
        return FRow.data();
    }

private:
    const uint8_t* FData;
    int32_t FSize;
    int32_t FWidth;
    int32_t FCompression, FFillOrder, FT4Options;
    int64_t FBit = 0;
    std::vector<uint8_t> FRow;
    std::vector<uint8_t> FRef;  // the previous row, all white before the first
};

bool IsGrey(int32_t Photometric) { return Photometric == 0 || Photometric == 1; }

// The samples of Bytes whole bytes of Bits-bit samples (1, 2 or 4: no sample straddles two
// bytes), a byte at a time: a row of a picture declared large but stored short is mostly such
// samples.
template <int Bits>
void UnpackBytes(const uint8_t* Data, int64_t Bytes, uint8_t* Out) {
    constexpr int PerByte = 8 / Bits;
    constexpr uint8_t Mask = (1u << Bits) - 1;
    for (int64_t b = 0; b < Bytes; ++b, Out += PerByte)
        for (int j = 0; j < PerByte; ++j) Out[j] = uint8_t(Data[b] >> (8 - Bits * (j + 1))) & Mask;
}

// Samples of fewer than 8 bits, one byte each (most significant bits first), as stored.
std::vector<uint8_t> Unpack(const TTIFFVars& V, const uint8_t* Data, int32_t Width) {
    const int32_t Bits = V.BitsPerSample;
    const int64_t Count = int64_t(Width) * V.SamplesPerPixel;
    std::vector<uint8_t> Out(size_t(std::max<int64_t>(Count, 0)));
    const uint32_t Mask = (1u << Bits) - 1;
    int64_t Done = 0;
    if (Bits == 1 || Bits == 2 || Bits == 4) {
        const int64_t Bytes = Count / (8 / Bits);
        if (Bits == 1) UnpackBytes<1>(Data, Bytes, Out.data());
        if (Bits == 2) UnpackBytes<2>(Data, Bytes, Out.data());
        if (Bits == 4) UnpackBytes<4>(Data, Bytes, Out.data());
        Done = Bytes * (8 / Bits);
    }
    for (int64_t k = Done; k < Count; ++k) {
        const int64_t Bit = k * Bits;
        // A sample may straddle two bytes; the row holds every bit it needs (rounded-up length).
        uint32_t Word = uint32_t(Data[Bit / 8]) << 8;
        if ((Bit % 8) + Bits > 8) Word |= Data[Bit / 8 + 1];
        Out[size_t(k)] = uint8_t((Word >> (16 - (Bit % 8) - Bits)) & Mask);
    }
    return Out;
}

void SetAlpha(const TTIFFVars& V, int32_t Row, int32_t x, uint8_t Value) {
    if (V.Alpha == nullptr || V.NoAlpha || Row >= V.Alpha->Height() || x >= V.Alpha->Width()) return;
    V.Alpha->GetScanLine(Row)[x] = Value;
    if (Value != 255) V.Alpha->Full = false;
}

TRGB MapEntry(const TTIFFVars& V, uint32_t Index) {
    return Index < V.ColorMap.size() ? V.ColorMap[Index] : TRGB{0, 0, 0};
}

TRGB Grey(uint8_t v) { return TRGB{v, v, v}; }

// The first Keep of every Samples samples (of Bytes bytes each) of Width pixels.
std::vector<uint8_t> PackSamples(const uint8_t* Data, int32_t Width, int32_t Samples, int32_t Keep, int32_t Bytes) {
    std::vector<uint8_t> Out(size_t(Width) * Keep * Bytes);
    for (int32_t x = 0; x < Width; ++x)
        std::copy(Data + size_t(x) * Samples * Bytes, Data + (size_t(x) * Samples + Keep) * Bytes,
                  Out.begin() + std::ptrdiff_t(size_t(x) * Keep * Bytes));
    return Out;
}

// Width pixels of In (layout From) to blue-green-red through the colour hook.
bool ConvertColors(const TTIFFVars& V, const uint8_t* In, TVLColorSpace From, uint8_t* Out, int32_t Width) {
    TVLConvertColorFunction Hook = VLConvertColorFunction ? VLConvertColorFunction : VLDefaultConvertColorFunction;
    Hook(In, From, Out, vlcmsBGR, Width, V.Params);
    return true;
}
bool ConvertColors(const TTIFFVars& V, const std::vector<uint8_t>& In, TVLColorSpace From, uint8_t* Out,
                   int32_t Width) {
    return ConvertColors(V, In.data(), From, Out, Width);
}

// Reverses the bit order of every byte (fill order 2 for the codings that do not read it).
void ReverseBits(TVLScratch<uint8_t>& Data) {
    for (uint8_t& b : Data) {
        uint8_t r = 0;
        for (int k = 0; k < 8; ++k) r = uint8_t(r | (((b >> k) & 1) << (7 - k)));
        b = r;
    }
}

}  // namespace

std::unique_ptr<TTIFFRowSource> TIFFMakeRowSource(const TTIFFVars& Vars, uint8_t* Data, int64_t Size, int64_t RowLen,
                                                  int32_t Width, TTIFFStripInflater* Inflater, int64_t Rows) {
    if ((Vars.Compression == 8 || Vars.Compression == 32946) && Inflater && RowLen > 0 && Rows > 0 &&
        Rows <= TTIFFStripInflater::MaxOutput / RowLen)
        if (const int64_t Got = Inflater->Inflate(Data, Size, RowLen * Rows); Got >= 0)
            return std::make_unique<TPlainRows>(Inflater->Output(), Got, RowLen);
    switch (Vars.Compression) {
        case 1: return std::make_unique<TPlainRows>(Data, Size, RowLen);
        case 2:
        case 3:
        case 4: return std::make_unique<TFaxRows>(Vars, Data, Size, Width);
        case 5: return std::make_unique<TLZWRows>(Vars.LZWDecompFunc, Data, Size, RowLen);
        case 8:
        case 32946: return std::make_unique<TInflateRows>(Data, Size, RowLen);
        case 32773: return std::make_unique<TPackBitsRows>(Data, Size, RowLen);
        default: return nullptr;
    }
}

int64_t TIFFRowLength(const TTIFFVars& Vars, int32_t Width) {
    const int64_t Samples = Vars.PlanarConfig == 2 ? 1 : Vars.SamplesPerPixel;
    if (Samples <= 0 || Width <= 0 || Vars.BitsPerSample <= 0 || Vars.BitsPerSample > 32) return 0;
    return (Samples * Width * Vars.BitsPerSample + 7) / 8;
}

namespace {

// The running sums of the 8-bit samples of a row of Count samples, Samples a pixel: a loop of its
// own for each pixel size, each sum in a register of its own (summed in memory, every byte would
// wait for the store of the one before it).
template <int Samples>
void AddDifferences(uint8_t* Row, int64_t Count) {
    uint32_t S0 = Row[0], S1 = Samples > 1 ? Row[1] : 0, S2 = Samples > 2 ? Row[2] : 0, S3 = Samples > 3 ? Row[3] : 0;
    for (uint8_t *P = Row + Samples, *End = Row + Count; P < End; P += Samples) {
        S0 += P[0];
        P[0] = uint8_t(S0);
        if constexpr (Samples > 1) {
            S1 += P[1];
            P[1] = uint8_t(S1);
        }
        if constexpr (Samples > 2) {
            S2 += P[2];
            P[2] = uint8_t(S2);
        }
        if constexpr (Samples > 3) {
            S3 += P[3];
            P[3] = uint8_t(S3);
        }
    }
}

}  // namespace

void TIFFUndoPredictor(const TTIFFVars& Vars, uint8_t* Row, int32_t Width, int32_t Samples) {
    // Fax rows are bilevel, one bit a pixel whatever the sample size says: no differences to add.
    if (Vars.Predictor != 2 || IsFax(Vars.Compression) || Samples <= 0 || Width <= 1) return;
    const int64_t Count = int64_t(Width) * Samples;
    if (Vars.BitsPerSample == 8 && Samples <= 4) {
        switch (Samples) {
            case 1: return AddDifferences<1>(Row, Count);
            case 2: return AddDifferences<2>(Row, Count);
            case 3: return AddDifferences<3>(Row, Count);
            default: return AddDifferences<4>(Row, Count);
        }
    } else if (Vars.BitsPerSample == 8) {
        for (int64_t k = Samples; k < Count; ++k) Row[k] = uint8_t(Row[k] + Row[k - Samples]);
    } else if (Vars.BitsPerSample == 16) {
        for (int64_t k = Samples; k < Count; ++k) {
            uint8_t* p = Row + 2 * k;
            const uint16_t v = uint16_t(VLGetU16(p, Vars.Intel) + VLGetU16(p - ptrdiff_t{2} * Samples, Vars.Intel));
            p[Vars.Intel ? 0 : 1] = uint8_t(v);
            p[Vars.Intel ? 1 : 0] = uint8_t(v >> 8);
        }
    }
}

bool TIFFConvertRow(const TTIFFVars& V, const uint8_t* Data, int32_t Width, TVLBitmap& Bitmap, int32_t Row,
                    int32_t Column) {
    const int32_t S = V.SamplesPerPixel, B = V.BitsPerSample, P = V.Photometric;
    const TVLPixelFormat Format = Bitmap.GetPixelFormat();
    if (Row < 0 || Row >= Bitmap.GetHeight() || Column < 0 || Column >= Bitmap.GetWidth() || S <= 0) return false;
    Width = std::min(Width, Bitmap.GetWidth() - Column);
    if (Width <= 0) return false;
    uint8_t* Line = Bitmap.GetScanLine(Row);
    const int32_t PixelBytes = VLPixelFormatBytes(Format);
    uint8_t* Out = Line + size_t(Column) * PixelBytes;
    auto* RGB = reinterpret_cast<TRGB*>(Out);
    auto Alpha = [&](int32_t x, uint8_t Value) { SetAlpha(V, Row, Column + x, Value); };

    // 1-bit grey: fax rows come with 1 for white, stored rows as the photometric says.
    if (IsGrey(P) && S == 1 && B == 1) {
        if (Format != vl1g || Column % 8 != 0) return false;
        const bool Invert = IsFax(V.Compression) ? P == 1 : P == 0;
        uint8_t* Bits = Line + Column / 8;
        const int32_t Bytes = (Width + 7) / 8;
        for (int32_t k = 0; k < Bytes; ++k) Bits[k] = Invert ? uint8_t(~Data[k]) : Data[k];
        return true;
    }
    if (IsFax(V.Compression)) return false;  // the fax codings carry bilevel rows only

    std::vector<uint8_t> Unpacked;
    const uint8_t* Samples = Data;
    if (B < 8) {
        if (B != 1 && B != 2 && B != 4) return false;
        Unpacked = Unpack(V, Data, Width);
        Samples = Unpacked.data();
    }
    const int32_t SampleBits = B < 8 ? 8 : B;

    if (P == 2 && (S == 3 || S == 4) && SampleBits == 8) {
        if (Format != vl24RGB) return false;
        if (S == 4 && V.Alpha != nullptr && !V.NoAlpha) {
            for (int32_t x = 0; x < Width; ++x) {
                const uint8_t* p = Samples + size_t(x) * 4;
                RGB[x] = TRGB{p[2], p[1], p[0]};
                Alpha(x, p[3]);
            }
            return true;
        }
        // Through the colour hook (the input profile when colour management is on); a fourth
        // sample that goes nowhere is dropped first.
        if (S == 3) return ConvertColors(V, Samples, vlcmsRGB, Out, Width);
        return ConvertColors(V, PackSamples(Samples, Width, S, 3, 1), vlcmsRGB, Out, Width);
    }
    if (P == 2 && (S == 3 || S == 4) && B == 16) {
        if (Format == vl24RGB)
            return ConvertColors(V, PackSamples(Samples, Width, S, 3, 2), V.Intel ? vlcmsRGB48 : vlcmsRGB48_SE, Out,
                                 Width);
        if (Format != vl48RGB) return false;
        for (int32_t x = 0; x < Width; ++x) {
            const uint8_t* p = Samples + size_t(x) * S * 2;
            reinterpret_cast<TRGB48*>(Out)[x] =
                TRGB48{VLGetU16(p, V.Intel), VLGetU16(p + 2, V.Intel), VLGetU16(p + 4, V.Intel)};
        }
        return true;
    }
    if (P == 2 && S == 1 && B == 16) {  // 5-5-5 packed
        if (Format != vl24RGB) return false;
        for (int32_t x = 0; x < Width; ++x) {
            const uint16_t v = VLGetU16(Samples + 2 * size_t(x), V.Intel);
            RGB[x] = TRGB{uint8_t((v & 31) << 3), uint8_t(((v >> 5) & 31) << 3), uint8_t(((v >> 10) & 31) << 3)};
        }
        return true;
    }
    if (P == 3 && S == 1 && B <= 8) {
        if (Format == vl8p) {
            std::copy(Samples, Samples + Width, Out);
            return true;
        }
        if (Format != vl24RGB) return false;
        for (int32_t x = 0; x < Width; ++x) RGB[x] = MapEntry(V, Samples[x]);
        return true;
    }
    if (P == 3 && S == 2 && B == 8) {
        if (Format != vl24RGB) return false;
        for (int32_t x = 0; x < Width; ++x) {
            RGB[x] = MapEntry(V, Samples[2 * size_t(x)]);
            Alpha(x, uint8_t(255 - Samples[2 * size_t(x) + 1]));
        }
        return true;
    }
    if (IsGrey(P) && (S == 1 || S == 2) && (B == 8 || (S == 1 && (B == 2 || B == 4)))) {
        // 2- and 4-bit samples are scaled to the full 8-bit range (the largest value is white).
        const int32_t Scale = B == 2 ? 85 : B == 4 ? 17 : 1;
        if (Format != vl8g && Format != vl24RGB) return false;
        for (int32_t x = 0; x < Width; ++x) {
            uint8_t v = uint8_t(Samples[size_t(x) * S] * Scale);
            if (P == 0) v = uint8_t(255 - v);  // white is zero
            if (Format == vl8g)
                Out[x] = v;
            else
                RGB[x] = Grey(v);
            if (S == 2) Alpha(x, Samples[size_t(x) * 2 + 1]);
        }
        return true;
    }
    if (IsGrey(P) && S == 1 && B == 16) {
        if (Format != vl16g && Format != vl24RGB) return false;
        // Files of one old scanner program keep 12 significant bits in the low end of the sample.
        const bool Low12 = V.Software.rfind("Look@Molli v1.1", 0) == 0;
        for (int32_t x = 0; x < Width; ++x) {
            uint16_t v = VLGetU16(Samples + 2 * size_t(x), V.Intel);
            if (P == 0) v = uint16_t(~v);
            if (Format == vl16g) {
                Out[ptrdiff_t{2} * x] = uint8_t(v);
                Out[2 * x + 1] = uint8_t(v >> 8);
            } else {
                RGB[x] = Grey(uint8_t(Low12 ? v >> 4 : v >> 8));
            }
        }
        return true;
    }
    if (P == 5 && S >= 4 && (B == 8 || B == 16)) {
        // Ink amounts become their complements (the library's CMYK); of 16-bit samples the upper byte.
        std::vector<uint8_t> Cmyk(size_t(Width) * 4);
        for (int32_t x = 0; x < Width; ++x)
            for (int32_t c = 0; c < 4; ++c) {
                const size_t k = size_t(x) * S + c;
                const uint8_t Ink = B == 8 ? Samples[k] : uint8_t(VLGetU16(Samples + 2 * k, V.Intel) >> 8);
                Cmyk[size_t(x) * 4 + c] = uint8_t(255 - Ink);
            }
        if (Format == vlCMYK) {
            std::copy(Cmyk.begin(), Cmyk.end(), Out);
            return true;
        }
        if (Format != vl24RGB) return false;
        return ConvertColors(V, Cmyk, vlcmsCMYK, Out, Width);
    }
    if (P == 8 && S >= 3 && B == 8) {
        if (Format != vl24RGB) return false;
        return ConvertColors(V, PackSamples(Samples, Width, S, 3, 1), vlcmsCIELab, Out, Width);
    }
    if (P == 6 && S == 3 && B == 8) {
        if (Format != vl24RGB) return false;
        return ConvertColors(V, Samples, vlcmsYCBCR, Out, Width);
    }
    return false;
}

int64_t TIFFChunkBytes(int64_t StreamSize, int64_t Pos, const std::vector<uint32_t>& Counts, size_t Index,
                       int64_t Limit) {
    if (Pos < 0 || Pos >= StreamSize) return 0;
    int64_t Count = StreamSize - Pos;
    if (Index < Counts.size() && Counts[Index] != 0 && int64_t(Counts[Index]) <= StreamSize)
        Count = std::min<int64_t>(Count, Counts[Index]);
    if (Limit > 0) Count = std::min(Count, Limit);
    return std::max<int64_t>(Count, 0);
}

namespace {

// The bytes of one strip or tile into Buffer, as TIFFChunkBytes takes them. The buffer's block is
// kept from strip to strip and grows by a quarter more than asked when it must, so that strips of
// different sizes neither allocate nor touch fresh pages each time; only the bytes read are kept.
void ReadChunk(TTIFFEnv& Env, uint32_t Offset, const std::vector<uint32_t>& Counts, size_t Index, int64_t Limit,
               TVLScratch<uint8_t>& Buffer) {
    Buffer.Shrink(0);
    const int64_t Pos = Env.StreamBase + int64_t(Offset);
    const int64_t Count = TIFFChunkBytes(Env.Stream->Size(), Pos, Counts, Index, Limit);
    if (Count <= 0 || Env.Stream->Seek(Pos, plat::soBeginning) != Pos) return;
    if (size_t(Count) > Buffer.capacity()) Buffer.Reset(size_t(Count) + size_t(Count) / 4);
    Buffer.Reset(size_t(Count));
    Buffer.Shrink(size_t(std::clamp<int64_t>(Env.Stream->Read(Buffer.data(), Count), 0, Count)));
}

// A JPEG strip or tile (compression 7, the tables from JPEGTables when present) decoded into a
// bitmap of its own, then copied in at Row, Column.
void DecodeJpegBlock(const TTIFFVars& V, const TVLScratch<uint8_t>& Data, int32_t Rows, TTIFFPageRows& Page,
                     int32_t Row, int32_t Column, TProgressRec& Progress) {
    TVLBitmap& Bitmap = Page.Bitmap();
    plat::TMemoryStream Stream;
    Stream.WriteBuffer(Data.data(), int64_t(Data.size()));
    Stream.SetPosition(0);
    std::unique_ptr<plat::TMemoryStream> Tables;
    if (!V.JPEGTables.empty()) {
        Tables = std::make_unique<plat::TMemoryStream>();
        Tables->WriteBuffer(V.JPEGTables.data(), int64_t(V.JPEGTables.size()));
        Tables->SetPosition(0);
    }
    // RGB data are stored as such: the library must not take them for YCbCr.
    const bool KeepRGB = V.Photometric == 2;
    TVLBitmap Part;
    TIOParamsVals Temp(nullptr);  // the page's parameters stay as the tags gave them
    Temp.IsNativePixelFormat = Bitmap.GetPixelFormat() != vl24RGB;
    TProgressRec Quiet;
    Quiet.AbortFlag = Progress.AbortFlag;
    try {
        ReadJPegStream(Stream, Tables.get(), Part, Temp, Quiet, /*Preview=*/false, KeepRGB, /*ReadMetadata=*/false,
                       /*InvertCMYK=*/true, /*FreeICCTransform=*/true, /*ReadICC=*/false, /*LineCount=*/-1);
    } catch (const std::exception& e) {
        return Progress.Abort(std::string("JPEG data of the page: ") + e.what());
    }
    if (Progress.Aborted()) return Progress.Abort("JPEG data of the page: " + Quiet.AbortReason);
    if (Part.IsEmpty()) return;
    if (KeepRGB && Part.GetPixelFormat() == vl24RGB)
        for (int32_t y = 0; y < Part.GetHeight(); ++y) {
            uint8_t* p = Part.GetScanLine(y);
            for (int32_t x = 0; x < Part.GetWidth(); ++x) std::swap(p[ptrdiff_t{3} * x], p[3 * x + 2]);
        }
    const TVLPixelFormat Format = Bitmap.GetPixelFormat();
    const int32_t PixelBytes = VLPixelFormatBytes(Format);
    if (PixelBytes == 0) return Progress.Abort("no pixel layout for JPEG data of this kind");
    if (Part.GetPixelFormat() != Format) Part.ConvertToPixelFormat(Format);
    if (Part.GetPixelFormat() != Format || Column >= Bitmap.GetWidth()) return;
    const int32_t Columns = std::min(Part.GetWidth(), Bitmap.GetWidth() - Column);
    for (int32_t r = 0; r < std::min(Part.GetHeight(), Rows) && Row + r < Page.Height(); ++r) {
        int32_t At = 0;
        TVLBitmap* Target = Page.Row(Row + r, At);
        if (Target == nullptr) continue;
        const uint8_t* From = Part.GetScanLine(r);
        std::copy(From, From + size_t(Columns) * PixelBytes, Target->GetScanLine(At) + size_t(Column) * PixelBytes);
    }
}

// Writes a decoded row of Width pixels (its samples Length bytes at Data) into page row Row from
// Column on; false when it went nowhere.
bool PutRow(const TTIFFVars& V, const uint8_t* Data, size_t Length, int32_t Width, TTIFFPageRows& Page, int32_t Row,
            int32_t Column) {
    int32_t At = 0;
    TVLBitmap* Target = Page.Row(Row, At);
    if (Target == nullptr) return false;
    Page.Samples(Row, Column, Data, Length);
    return TIFFConvertRow(V, Data, Width, *Target, At, Column);
}

// Decodes Rows rows of Width pixels of one strip or tile, given as one buffer per plane, into
// the page's rows from Row, Column on. OnRow is called after each decoded row that lies in the page.
template <class FRowDone>
void DecodeBlock(const TTIFFVars& V, std::vector<TVLScratch<uint8_t>>& Planes, int32_t Width, int32_t Rows,
                 TTIFFPageRows& Page, int32_t Row, int32_t Column, TProgressRec& Progress, TTIFFStripInflater& Inflater,
                 FRowDone OnRow) {
    const bool Separate = Planes.size() > 1;
    if (IsJpeg(V.Compression)) {
        if (Separate) return Progress.Abort("JPEG data in separate planes are not supported");
        return DecodeJpegBlock(V, Planes[0], Rows, Page, Row, Column, Progress);
    }
    // The fax codings give rows of one bit per pixel; any other declared layout would be read past them.
    if (IsFax(V.Compression) && (Separate || V.SamplesPerPixel != 1 || V.BitsPerSample != 1))
        return Progress.Abort("fax-coded data hold one 1-bit sample per pixel, not " +
                              std::to_string(V.SamplesPerPixel) + " of " + std::to_string(V.BitsPerSample) + " bits");
    if (V.FillOrder == 2 && !IsFax(V.Compression))
        for (auto& Data : Planes) ReverseBits(Data);

    // Subsampled YCbCr: each unit of h x v luma samples and one Cb, Cr pair covers v rows.
    if (V.Photometric == 6 && !Separate && V.SamplesPerPixel == 3 && V.BitsPerSample == 8) {
        const int32_t h = V.YCbCrSubSampling[0], vv = V.YCbCrSubSampling[1];
        if (h != 1 && h != 2 && h != 4) return;
        if (vv != 1 && vv != 2 && vv != 4) return;
        const int64_t Units = (int64_t(Width) + h - 1) / h;
        const int64_t UnitLen = Units * (int64_t(h) * vv + 2);
        if (UnitLen > kMaxRowBytes)
            return Progress.Abort(std::string("declared row of ") + std::to_string(UnitLen) +
                                  " bytes exceeds the limit");
        auto Source = TIFFMakeRowSource(V, Planes[0].data(), int64_t(Planes[0].size()), UnitLen, Width, &Inflater,
                                        (int64_t(Rows) + vv - 1) / vv);
        if (!Source) return Progress.Abort("no decoder for this compression");
        std::vector<uint8_t> Out(size_t(Width) * 3);
        for (int32_t r = 0; r < Rows && !Progress.Aborted(); r += vv) {
            const uint8_t* Data = Source->NextRow();
            if (Data == nullptr) break;
            for (int32_t dy = 0; dy < vv && r + dy < Rows; ++dy) {
                for (int32_t x = 0; x < Width; ++x) {
                    const uint8_t* Unit = Data + size_t(x / h) * size_t(h * vv + 2);
                    Out[size_t(x) * 3] = Unit[dy * h + x % h];
                    Out[size_t(x) * 3 + 1] = Unit[static_cast<ptrdiff_t>(h) * vv];
                    Out[size_t(x) * 3 + 2] = Unit[h * vv + 1];
                }
                if (PutRow(V, Out.data(), Out.size(), Width, Page, Row + r + dy, Column)) OnRow();
            }
        }
        if (Source->Failed()) Progress.Abort(Source->FailureReason());
        return;
    }

    const int64_t RowLen = TIFFRowLength(V, Width);
    if (RowLen <= 0) return;
    if (RowLen * int64_t(Planes.size()) > kMaxRowBytes) return Progress.Abort("declared row size exceeds the limit");
    std::vector<std::unique_ptr<TTIFFRowSource>> Sources;
    for (auto& Data : Planes) {
        // One inflater's buffer holds one plane's rows at a time.
        Sources.push_back(TIFFMakeRowSource(V, Data.data(), int64_t(Data.size()), RowLen, Width,
                                            Planes.size() == 1 ? &Inflater : nullptr, Rows));
        if (!Sources.back()) return Progress.Abort("no decoder for this compression");
    }
    // Separate planes are interleaved into chunky rows, whole bytes per sample only.
    const int32_t SampleBytes = V.BitsPerSample / 8;
    if (Separate && (V.BitsPerSample % 8 != 0 || SampleBytes == 0)) return;
    std::vector<uint8_t> Chunky(Separate ? size_t(RowLen) * Planes.size() : 0);
    const int32_t RowSamples = Separate ? 1 : V.SamplesPerPixel;
    for (int32_t r = 0; r < Rows && !Progress.Aborted(); ++r) {
        const uint8_t* Data = nullptr;
        for (size_t p = 0; p < Sources.size(); ++p) {
            uint8_t* PlaneRow = Sources[p]->NextRow();
            if (PlaneRow == nullptr) {
                if (Sources[p]->Failed()) Progress.Abort(Sources[p]->FailureReason());
                return;  // the strip's data are used up
            }
            TIFFUndoPredictor(V, PlaneRow, Width, RowSamples);
            if (!Separate) {
                Data = PlaneRow;
                continue;
            }
            const size_t Stride = Planes.size() * size_t(SampleBytes);
            for (int32_t x = 0; x < Width; ++x)
                std::copy(PlaneRow + size_t(x) * SampleBytes, PlaneRow + size_t(x + 1) * SampleBytes,
                          Chunky.begin() + std::ptrdiff_t(size_t(x) * Stride + p * SampleBytes));
            Data = Chunky.data();
        }
        if (Row + r >= Page.Height()) break;  // the padding rows of a bottom tile
        if (PutRow(V, Data, Separate ? Chunky.size() : size_t(RowLen), Width, Page, Row + r, Column)) OnRow();
    }
}

// Planes of one strip or tile: 1 for chunky samples, the samples per pixel for separate planes.
size_t PlaneCount(const TTIFFVars& V) { return V.PlanarConfig == 2 ? size_t(std::max(V.SamplesPerPixel, 1)) : 1; }

}  // namespace

void TIFFReadStrips(TTIFFEnv& Env, TTIFFVars& Vars, TTIFFPageRows& Page, TProgressRec& Progress) {
    if (Vars.PlanarConfig != 1 && Vars.PlanarConfig != 2) return;
    const int32_t Width = Vars.ImageWidth, Height = Vars.ImageHeight;
    if (Width <= 0 || Height <= 0 || Env.Stream == nullptr)
        return Progress.Abort(Env.Stream == nullptr ? "no data"
                                                    : "declared size " + std::to_string(Width) + " x " +
                                                          std::to_string(Height) + " is not a picture size");
    if (TIFFRowLength(Vars, Width) <= 0) return;
    if (TIFFRowLength(Vars, Width) * int64_t(PlaneCount(Vars)) > kMaxRowBytes)
        return Progress.Abort("declared row size exceeds the limit");
    const size_t Planes = PlaneCount(Vars);
    const size_t PerPlane = Vars.StripOffsets.size() / Planes;
    const int64_t RowsPerStrip = std::clamp<int64_t>(Vars.RowsPerStrip, 1, Height);
    Progress.PercentPerStep = 100.0 / Height;
    int64_t RowsDone = 0;
    auto RowDone = [&] {
        ++RowsDone;
        if (Progress.ProgressEvent)
            Progress.ProgressEvent(Progress.Sender, int(std::trunc(double(RowsDone) * Progress.PercentPerStep)));
    };
    // Uncompressed data never use more than their rows.
    const int64_t Plain = Vars.Compression == 1 && Vars.Photometric != 6 ? TIFFRowLength(Vars, Width) : 0;
    std::vector<TVLScratch<uint8_t>> Data(Planes);
    TTIFFStripInflater Inflater;
    for (size_t k = 0; k < PerPlane && !Progress.Aborted(); ++k) {
        const int64_t FirstRow = int64_t(k) * RowsPerStrip;
        if (FirstRow >= Height) break;
        const int32_t Rows = int32_t(std::min<int64_t>(RowsPerStrip, Height - FirstRow));
        bool Empty = false;
        for (size_t p = 0; p < Planes; ++p) {
            const size_t i = p * PerPlane + k;
            ReadChunk(Env, Vars.StripOffsets[i], Vars.StripByteCounts, i, Plain * Rows, Data[p]);
            Empty = Empty || Data[p].empty();
        }
        if (Empty) continue;
        DecodeBlock(Vars, Data, Width, Rows, Page, int32_t(FirstRow), 0, Progress, Inflater, RowDone);
    }
}

void TIFFReadTiles(TTIFFEnv& Env, TTIFFVars& Vars, TTIFFPageRows& Page, TProgressRec& Progress) {
    if (Vars.PlanarConfig != 1 && Vars.PlanarConfig != 2) return;
    const int32_t Width = Vars.ImageWidth, Height = Vars.ImageHeight;
    const int32_t TW = Vars.TileWidth, TL = Vars.TileLength;
    if (Width <= 0 || Height <= 0 || Env.Stream == nullptr || TW <= 0 || TL <= 0 || int64_t(TW) * TL > kMaxTilePixels)
        return Progress.Abort(Env.Stream == nullptr ? "no data"
                                                    : "declared tile size " + std::to_string(TW) + " x " +
                                                          std::to_string(TL) + " is invalid or exceeds the limit");
    if (Page.Bitmap().GetPixelFormat() == vl1g && TW % 8 != 0)
        return Progress.Abort("tile width of a bilevel page is not a multiple of 8");
    if (TIFFRowLength(Vars, TW) <= 0) return;
    if (TIFFRowLength(Vars, TW) * int64_t(PlaneCount(Vars)) > kMaxRowBytes)
        return Progress.Abort("declared row size exceeds the limit");
    // Pages that give their tiles as strips.
    const bool AsStrips = Vars.TileOffsets.empty();
    const std::vector<uint32_t>& Offsets = AsStrips ? Vars.StripOffsets : Vars.TileOffsets;
    const std::vector<uint32_t>& Counts = AsStrips ? Vars.StripByteCounts : Vars.TileByteCounts;
    const int64_t Across = (int64_t(Width) + TW - 1) / TW, Down = (int64_t(Height) + TL - 1) / TL;
    const size_t Planes = PlaneCount(Vars);
    const size_t PerPlane = size_t(std::min<int64_t>(Across * Down, int64_t(Offsets.size() / Planes)));
    const int64_t Plain = Vars.Compression == 1 && Vars.Photometric != 6 ? TIFFRowLength(Vars, TW) * TL : 0;
    std::vector<TVLScratch<uint8_t>> Data(Planes);
    TTIFFStripInflater Inflater;
    for (size_t t = 0; t < PerPlane && !Progress.Aborted(); ++t) {
        const int32_t Row = int32_t(int64_t(t) / Across * TL), Column = int32_t(int64_t(t) % Across * TW);
        bool Empty = false;
        for (size_t p = 0; p < Planes; ++p) {
            const size_t i = p * PerPlane + t;
            ReadChunk(Env, Offsets[i], Counts, i, Plain, Data[p]);
            Empty = Empty || Data[p].empty();
        }
        if (!Empty) DecodeBlock(Vars, Data, TW, TL, Page, Row, Column, Progress, Inflater, [] {});
        if (Progress.ProgressEvent)
            Progress.ProgressEvent(Progress.Sender, int(std::trunc(double(t + 1) / double(PerPlane) * 100.0)));
    }
}

namespace {

// Bytes [Pos, Pos + Count) of the stream appended to Out; false when they do not all lie inside it.
bool AppendBytes(plat::TStream& Stream, int64_t Pos, int64_t Count, std::vector<uint8_t>& Out) {
    const int64_t Size = Stream.Size();
    if (Pos < 0 || Count < 0 || Pos > Size || Count > Size - Pos) return false;
    if (Count == 0) return true;
    const size_t At = Out.size();
    Out.resize(At + size_t(Count));
    if (Stream.Seek(Pos, plat::soBeginning) != Pos || Stream.Read(Out.data() + At, Count) != Count) {
        Out.resize(At);
        return false;
    }
    return true;
}

// Old-style JPEG streams are often a few rows or columns larger than the page their tags describe
// (whole coding blocks of up to 32 pixels); a stream larger than that is not this page's.
constexpr int32_t OldJpegSizeSlack = 32;

// Decodes the JPEG stream in Data into Target (vl24RGB) through a record of its own, so that
// the page's parameters stay as the TIFF tags gave them. A stream that declares more than
// MaxWidth x MaxHeight pixels is refused (abort flag) before anything is allocated.
void DecodeJpeg(plat::TStream& Data, TVLBitmap& Target, TProgressRec& Progress, int32_t LineCount, bool ReadICC,
                int32_t MaxWidth, int32_t MaxHeight) {
    TIOParamsVals Temp(nullptr);
    {
        TIOParamsVals Header(nullptr);
        TProgressRec HeaderProgress;
        std::atomic<bool> HeaderAbort{false};
        HeaderProgress.AbortFlag = &HeaderAbort;
        ReadJPegStream(Data, /*TablesStream=*/nullptr, Target, Header, HeaderProgress, /*Preview=*/true,
                       /*KeepYCbCr=*/false, /*ReadMetadata=*/false, /*InvertCMYK=*/false, /*FreeICCTransform=*/true,
                       /*ReadICC=*/false, /*LineCount=*/-1);
        if (HeaderAbort.load() || Header.Width > MaxWidth || Header.Height > MaxHeight)
            return Progress.Abort(HeaderAbort.load()
                                      ? "old-style JPEG data: " + (HeaderProgress.AbortReason.empty()
                                                                       ? std::string("unreadable header")
                                                                       : HeaderProgress.AbortReason)
                                      : "old-style JPEG data declare " + std::to_string(Header.Width) + " x " +
                                            std::to_string(Header.Height) + ", larger than the page");
        Data.SetPosition(0);
    }
    ReadJPegStream(Data, /*TablesStream=*/nullptr, Target, Temp, Progress, /*Preview=*/false, /*KeepYCbCr=*/false,
                   /*ReadMetadata=*/false, /*InvertCMYK=*/false, /*FreeICCTransform=*/true, ReadICC, LineCount);
    if (!Progress.Aborted() && !Target.IsEmpty() && Target.GetPixelFormat() != vl24RGB)
        Target.ConvertToPixelFormat(vl24RGB);
}

}  // namespace

void TIFFReadOldJpeg(TTIFFEnv& Env, TTIFFVars& Vars, TVLBitmap& Bitmap, TProgressRec& Progress) {
    if (Env.Stream == nullptr) return Progress.Abort("no data");
    plat::TStream& Stream = *Env.Stream;
    const int64_t Base = Env.StreamBase;
    if (!Vars.StripByteCounts.empty() && !Vars.StripOffsets.empty()) {
        // One JPEG stream per strip: the interchange-format bytes (the tables), for the strips
        // after the first the marker segment that opens strip 0, then the strip's own bytes.
        const int32_t Width = Vars.ImageWidth, Height = Vars.ImageHeight;
        if (Width <= 0 || Height <= 0)
            return Progress.Abort(std::string("declared size ") + std::to_string(Width) + " x " +
                                  std::to_string(Height) + " is not a picture size");
        try {
            Bitmap.Allocate(Width, Height, vl24RGB);
        } catch (const std::exception&) {  // no storage for a page of that size
            return Progress.Abort(std::string("no memory for a page of ") + std::to_string(Width) + " x " +
                                  std::to_string(Height));
        }
        std::vector<uint8_t> Header;
        if (Vars.JPEGIFLength != 0 && !AppendBytes(Stream, Base + Vars.JPEGIFOffset, Vars.JPEGIFLength, Header))
            return Progress.Abort("JPEG tables beyond the file");
        std::vector<uint8_t> FirstSegment;
        uint8_t Marker[4];
        if (Vars.StripOffsets.size() > 1) {
            std::vector<uint8_t> M;
            if (!AppendBytes(Stream, Base + Vars.StripOffsets[0], 4, M))
                return Progress.Abort("strip offset beyond the file");
            std::copy(M.begin(), M.end(), Marker);
            const int64_t SegmentLength = int64_t(VLGetBE16(Marker + 2)) + 2;
            if (!AppendBytes(Stream, Base + Vars.StripOffsets[0], SegmentLength, FirstSegment))
                return Progress.Abort("JPEG segment of strip 0 beyond the file");
        }
        const int64_t RowsPerStrip = std::clamp<int64_t>(Vars.RowsPerStrip, 1, Height);
        const size_t Strips = Vars.StripOffsets.size();
        for (size_t i = 0; i < Strips && !Progress.Aborted(); ++i) {
            const int64_t FirstRow = int64_t(i) * RowsPerStrip;
            if (FirstRow >= Height) break;
            std::vector<uint8_t> Bytes = Header;
            if (i > 0) Bytes.insert(Bytes.end(), FirstSegment.begin(), FirstSegment.end());
            const int64_t Count = i < Vars.StripByteCounts.size() ? int64_t(Vars.StripByteCounts[i]) : 0;
            if (!AppendBytes(Stream, Base + Vars.StripOffsets[i], Count, Bytes))
                return Progress.Abort(std::string("strip ") + std::to_string(i) + " beyond the file");
            plat::TMemoryStream Data;
            if (!Bytes.empty()) Data.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
            Data.SetPosition(0);
            TVLBitmap Part;
            TProgressRec Quiet;
            Quiet.AbortFlag = Progress.AbortFlag;
            DecodeJpeg(Data, Part, Quiet, int32_t(RowsPerStrip), false, Width + OldJpegSizeSlack,
                       Height + OldJpegSizeSlack);
            if (Progress.Aborted()) {
                Progress.Abort("strip " + std::to_string(i) + ": " + Quiet.AbortReason);
                break;
            }
            if (Part.IsEmpty()) break;
            const int32_t Columns = std::min(Part.GetWidth(), Width);
            for (int32_t r = 0; r < Part.GetHeight() && FirstRow + r < Height; ++r)
                std::copy(Part.GetScanLine(r), Part.GetScanLine(r) + 3 * size_t(Columns),
                          Bitmap.GetScanLine(int32_t(FirstRow + r)));
            if (Progress.ProgressEvent)
                Progress.ProgressEvent(Progress.Sender, int(std::trunc(double(i) / double(Strips) * 100.0)));
        }
        return;
    }
    // One JPEG stream: at the interchange-format offset, else at the first strip.
    int64_t Start = Vars.JPEGIFOffset;
    if (Start == 0 && !Vars.StripOffsets.empty()) Start = Vars.StripOffsets[0];
    Start += Base;
    if (Start < 0 || Start >= Stream.Size()) return Progress.Abort("JPEG data offset beyond the file");
    Stream.SetPosition(Start);
    int64_t Length = VLGetJpegLength(Stream);
    // An EXIF thumbnail is the range its entries give, as the editors of the block carry it: a
    // stream whose end lies past it (its end-of-image marker outside the block, say) is not read
    // on into what follows the range.
    if (Vars.IsExifThumbnail && Vars.JPEGIFOffset != 0 && Vars.JPEGIFLength != 0)
        Length = std::min<int64_t>(Length, Vars.JPEGIFLength);
    if (Length <= 0 || Length > Stream.Size() - Start) return Progress.Abort("JPEG data length beyond the file");
    std::vector<uint8_t> Bytes;
    if (!AppendBytes(Stream, Start, Length, Bytes)) return Progress.Abort("JPEG data beyond the file");
    plat::TMemoryStream Data;
    Data.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
    Data.SetPosition(0);
    // The picture may not exceed the page its tags describe; a thumbnail that gives no size may
    // not exceed the thumbnail limit.
    const bool Sized = Vars.ImageWidth > 0 && Vars.ImageHeight > 0;
    int32_t MaxWidth = Sized ? Vars.ImageWidth + OldJpegSizeSlack : INT32_MAX;
    int32_t MaxHeight = Sized ? Vars.ImageHeight + OldJpegSizeSlack : INT32_MAX;
    if (Vars.IsExifThumbnail) {
        MaxWidth = std::min(MaxWidth, VLTIFFMaxThumbnailSide);
        MaxHeight = std::min(MaxHeight, VLTIFFMaxThumbnailSide);
    }
    DecodeJpeg(Data, Bitmap, Progress, -1, true, MaxWidth, MaxHeight);
}

}  // namespace velbrin
