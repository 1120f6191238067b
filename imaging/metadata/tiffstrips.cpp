/*
 * Turns the stored pixels of one TIFF page into a bitmap. TIFFReadStrips loads each strip into a
 * buffer, wraps it in a row source and passes every row it gets to TIFFConvertRow, which picks a
 * conversion from photometric, sample count, bit depth and bitmap format. TIFFReadOldJpeg takes
 * another path: it assembles complete JPEG streams in memory and gives them to the JPEG decoder.
 * The functions share the page's TTIFFVars, which holds layout, colour map and alpha mask, and
 * they report failure through the progress record. The bitmap must already have its size and
 * format before TIFFReadStrips runs, since rows are only fitted into it.
 */
#include "imaging/metadata/tiffstrips.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/metadata/jpegfilt.h"
#include "imaging/metadata/jpegsegments.h"
#include "imaging/metadata/vlconvertcolor.h"
#include "imaging/metadata/vlioparams.h"

namespace velbrin {

namespace {

// Uncompressed data: the rows lie one after the other.
class TPlainRows : public TTIFFRowSource {
public:
    // Keeps the pointer without copying, so the buffer behind Data must stay alive and must not be
    // resized while rows are being read.
    TPlainRows(const uint8_t* Data, int64_t Size, int64_t RowLen) : FData(Data), FSize(Size), FRowLen(RowLen) {}
    const uint8_t* NextRow() override {
        // A trailing partial row is never handed out. With 250 bytes and rows of 100, offsets 0
        // and 100 pass, then 200 > 150 ends the strip. If FSize is below FRowLen the right side is
        // negative and the first call already returns nullptr.
        if (FRowLen <= 0 || FPos > FSize - FRowLen) return nullptr;
        const uint8_t* Row = FData + FPos;
        FPos += FRowLen;
        return Row;
    }

private:
    const uint8_t* FData;
    int64_t FSize;
    int64_t FRowLen;
    int64_t FPos = 0;
};

bool IsGrey(int32_t Photometric) { return Photometric == 0 || Photometric == 1; }

// Intel means the low byte comes first: bytes 34 12 (hex) give 0x1234 with Intel set and 0x3412
// without it.
uint16_t Sample16(const uint8_t* P, bool Intel) {
    return Intel ? uint16_t(P[0] | (P[1] << 8)) : uint16_t((P[0] << 8) | P[1]);
}

// Samples of fewer than 8 bits, one byte each (most significant bits first). 4-bit grey samples
// are scaled to the 8-bit range.
std::vector<uint8_t> Unpack(const TTIFFVars& V, const uint8_t* Data, int32_t Width) {
    const int32_t Bits = V.BitsPerSample;
    const int64_t Count = int64_t(Width) * V.SamplesPerPixel;
    std::vector<uint8_t> Out(size_t(std::max<int64_t>(Count, 0)));
    const uint32_t Mask = (1u << Bits) - 1;
    for (int64_t k = 0; k < Count; ++k) {
        const int64_t Bit = k * Bits;
        // A sample may straddle two bytes; the row holds every bit it needs (rounded-up length).
        uint32_t Word = uint32_t(Data[Bit / 8]) << 8;
        // For 6-bit samples, sample 1 starts at bit 6 and needs 12 bits from byte 0, so the next
        // byte is merged in. The second byte is read only when needed, which keeps the last sample
        // from reading past the row.
        if ((Bit % 8) + Bits > 8) Word |= Data[Bit / 8 + 1];
        // Word holds the current byte in its upper half, so the shift counts from bit 16. The
        // second 4-bit sample has Bit = 4, is shifted by 16 - 4 - 4 = 8 and yields the low half of
        // byte 0.
        uint8_t S = uint8_t((Word >> (16 - (Bit % 8) - Bits)) & Mask);
        if (Bits == 4 && IsGrey(V.Photometric)) S = uint8_t(S << 4);
        Out[size_t(k)] = S;
    }
    return Out;
}

// Does nothing without a mask, with NoAlpha set, or outside the mask, so callers need no checks of
// their own. Full is only ever cleared here: one value below 255 marks the whole mask as not fully
// opaque.
void SetAlpha(const TTIFFVars& V, int32_t Row, int32_t x, uint8_t Value) {
    if (V.Alpha == nullptr || V.NoAlpha || Row >= V.Alpha->Height() || x >= V.Alpha->Width()) return;
    V.Alpha->GetScanLine(Row)[x] = Value;
    if (Value != 255) V.Alpha->Full = false;
}

// An index past the end of the colour map gives black, so a short map cannot cause a read outside
// it.
TRGB MapEntry(const TTIFFVars& V, uint32_t Index) {
    return Index < V.ColorMap.size() ? V.ColorMap[Index] : TRGB{0, 0, 0};
}

TRGB Grey(uint8_t v) { return TRGB{v, v, v}; }

// The first Keep of every Samples samples (of Bytes bytes each) of Width pixels.
std::vector<uint8_t> PackSamples(const uint8_t* Data, int32_t Width, int32_t Samples, int32_t Keep, int32_t Bytes) {
    std::vector<uint8_t> Out(size_t(Width) * Keep * Bytes);
    // With Samples 4, Keep 3 and Bytes 1, pixel 1 is copied from input bytes 4 to 6 to output
    // bytes 3 to 5. When Samples equals Keep this is a plain copy of the row.
    for (int32_t x = 0; x < Width; ++x)
        std::copy(Data + size_t(x) * Samples * Bytes, Data + (size_t(x) * Samples + Keep) * Bytes,
                  Out.begin() + std::ptrdiff_t(size_t(x) * Keep * Bytes));
    return Out;
}

// Width pixels of In (layout From) to blue-green-red through the colour hook.
bool ConvertColors(const TTIFFVars& V, const std::vector<uint8_t>& In, TVLColorSpace From, uint8_t* Out, int32_t Width) {
    // An installed hook wins over the library default. The hook's result is not looked at, so this
    // function returns true in every case.
    TVLConvertColorFunction Hook = VLConvertColorFunction ? VLConvertColorFunction : VLDefaultConvertColorFunction;
    Hook(In.data(), From, Out, vlcmsBGR, Width, V.Params);
    return true;
}

}  // namespace

// A nullptr result makes TIFFReadStrips abort the page, so supporting another compression starts
// with a new case here.
std::unique_ptr<TTIFFRowSource> TIFFMakeRowSource(const TTIFFVars& Vars, const uint8_t* Data, int64_t Size,
                                                  int64_t RowLen) {
    switch (Vars.Compression) {
        case 1: return std::make_unique<TPlainRows>(Data, Size, RowLen);
        default: return nullptr;
    }
}

int64_t TIFFRowLength(const TTIFFVars& Vars, int32_t Width) {
    const int64_t Samples = Vars.PlanarConfig == 2 ? 1 : Vars.SamplesPerPixel;
    // A length of 0 marks a layout that cannot be read, and TIFFReadStrips aborts on it. Depths up
    // to 32 bits get a length even where TIFFConvertRow has no conversion for them.
    if (Samples <= 0 || Width <= 0 || Vars.BitsPerSample <= 0 || Vars.BitsPerSample > 32) return 0;
    // The product is computed in 64 bits, then rounded up: 10 pixels of one 1-bit sample are 10
    // bits, (10 + 7) / 8 = 2 bytes.
    return (Samples * Width * Vars.BitsPerSample + 7) / 8;
}

// The branches are told apart by photometric, samples per pixel and bit depth, and each then
// checks the bitmap format. Data must hold a full stored row as measured by TIFFRowLength; Width
// is cut to the bitmap, so surplus columns are dropped.
bool TIFFConvertRow(const TTIFFVars& V, const uint8_t* Data, int32_t Width, TVLBitmap& Bitmap, int32_t Row) {
    const int32_t S = V.SamplesPerPixel, B = V.BitsPerSample, P = V.Photometric;
    const TVLPixelFormat Format = Bitmap.GetPixelFormat();
    if (Row < 0 || Row >= Bitmap.GetHeight()) return false;
    Width = std::min(Width, Bitmap.GetWidth());
    uint8_t* Out = Bitmap.GetScanLine(Row);
    auto* RGB = reinterpret_cast<TRGB*>(Out);

    // 1-bit grey: the bits as they are, or inverted where 0 means white.
    if (IsGrey(P) && S == 1 && B == 1) {
        if (Format != vl1g) return false;
        // For white-is-zero pages the compression decides: uncompressed data are inverted, so 0xF0
        // becomes 0x0F, while compressions 2 to 4 are copied as they come.
        const bool Invert = (P == 0 && (V.Compression == 1 || V.Compression > 4)) || (P == 1 && V.Compression == 3);
        const int32_t Bytes = (Width + 7) / 8;
        for (int32_t k = 0; k < Bytes; ++k) Out[k] = Invert ? uint8_t(~Data[k]) : Data[k];
        return true;
    }

    std::vector<uint8_t> Unpacked;
    const uint8_t* Samples = Data;
    if (B < 8) {
        // 1-bit samples unpack only for palette pages; 2..7 bits for the codecs other than fax.
        if (B == 1 ? P != 3 : (B != 4 && V.Compression >= 2 && V.Compression <= 4)) return false;
        Unpacked = Unpack(V, Data, Width);
        Samples = Unpacked.data();
    }
    const int32_t SampleBits = B < 8 ? 8 : B;

    if (P == 2 && (S == 3 || S == 4) && SampleBits == 8) {
        if (Format != vl24RGB) return false;
        if (S == 4 && V.Alpha != nullptr && !V.NoAlpha) {
            // When the fourth sample goes to the mask, the row is written directly and bypasses
            // the colour hook. TRGB starts with blue, hence the reversed sample order.
            for (int32_t x = 0; x < Width; ++x) {
                const uint8_t* p = Samples + size_t(x) * 4;
                RGB[x] = TRGB{p[2], p[1], p[0]};
                SetAlpha(V, Row, x, p[3]);
            }
            return true;
        }
        // Through the colour hook (the input profile when colour management is on); a fourth
        // sample that goes nowhere is dropped first.
        return ConvertColors(V, PackSamples(Samples, Width, S, 3, 1), vlcmsRGB, Out, Width);
    }
    if (P == 2 && (S == 3 || S == 4) && B == 16) {
        // Reducing to 8 bits is left to the hook; the colour space passed in tells it the byte
        // order of the samples.
        if (Format == vl24RGB)
            return ConvertColors(V, PackSamples(Samples, Width, S, 3, 2), V.Intel ? vlcmsRGB48 : vlcmsRGB48_SE, Out,
                                 Width);
        if (Format != vl48RGB) return false;
        for (int32_t x = 0; x < Width; ++x) {
            // The stride uses S, so a fourth sample is stepped over. TRGB48 is filled in file
            // order, unlike TRGB, which is filled in reverse.
            const uint8_t* p = Samples + size_t(x) * S * 2;
            reinterpret_cast<TRGB48*>(Out)[x] =
                TRGB48{Sample16(p, V.Intel), Sample16(p + 2, V.Intel), Sample16(p + 4, V.Intel)};
        }
        return true;
    }
    if (P == 2 && S == 1 && B == 16) {   // 5-5-5 packed
        if (Format != vl24RGB) return false;
        for (int32_t x = 0; x < Width; ++x) {
            const uint16_t v = Sample16(Samples + 2 * size_t(x), V.Intel);
            // Each 5-bit field is moved to the top of its byte, so 31 becomes 248. The lowest
            // field goes to the first member, blue.
            RGB[x] = TRGB{uint8_t((v & 31) << 3), uint8_t(((v >> 5) & 31) << 3), uint8_t(((v >> 10) & 31) << 3)};
        }
        return true;
    }
    if (P == 3 && S == 1 && B <= 8) {
        // A palette bitmap receives the raw indexes, and the colour map is not consulted; only the
        // 24-bit case below resolves them through MapEntry.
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
            // The second sample is inverted on the way to the mask: a stored 0 becomes 255 and
            // leaves Full untouched.
            SetAlpha(V, Row, x, uint8_t(255 - Samples[2 * size_t(x) + 1]));
        }
        return true;
    }
    if (IsGrey(P) && (S == 1 || S == 2) && (B == 8 || (B == 4 && S == 1))) {
        // The format is tested inside the loop but does not change, so an unsuitable one is
        // refused at the first pixel, before anything is written.
        for (int32_t x = 0; x < Width; ++x) {
            uint8_t v = Samples[size_t(x) * S];
            if (P == 0) v = uint8_t(255 - v);   // white is zero
            if (Format == vl8g)
                Out[x] = v;
            else if (Format == vl24RGB)
                RGB[x] = Grey(v);
            else
                return false;
            if (S == 2) SetAlpha(V, Row, x, Samples[size_t(x) * 2 + 1]);
        }
        return true;
    }
    if (IsGrey(P) && S == 1 && B == 16) {
        // Files of one old scanner program keep 12 significant bits in the low end of the sample.
        const bool Low12 = V.Software.rfind("Look@Molli v1.1", 0) == 0;
        for (int32_t x = 0; x < Width; ++x) {
            uint16_t v = Sample16(Samples + 2 * size_t(x), V.Intel);
            if (P == 0) v = uint16_t(~v);
            if (Format == vl16g) {
                // The bitmap row gets the low byte first whatever the file's byte order: 0x1234 is
                // stored as 34 12.
                Out[2 * x] = uint8_t(v);
                Out[2 * x + 1] = uint8_t(v >> 8);
            } else if (Format == vl24RGB) {
                // A 12-bit white of 0x0FFF shifted by 4 gives 255. After the inversion above the
                // upper four bits are set as well, but the cast to uint8_t cuts them off.
                RGB[x] = Grey(uint8_t(Low12 ? v >> 4 : v >> 8));
            } else {
                return false;
            }
        }
        return true;
    }
    return false;
}

void TIFFReadStrips(TTIFFEnv& Env, TTIFFVars& Vars, TVLBitmap& Bitmap, TProgressRec& Progress) {
    if (Vars.PlanarConfig != 1) return Progress.Abort();   // separate planes: not decoded yet
    const int32_t Width = Vars.ImageWidth, Height = Vars.ImageHeight;
    const int64_t RowLen = TIFFRowLength(Vars, Width);
    if (RowLen <= 0 || Height <= 0 || Env.Stream == nullptr) return Progress.Abort();
    const int64_t Size = Env.Stream->Size();
    // Zero becomes 1 and anything above the page height becomes the height, meaning one strip for
    // the whole page.
    const int64_t RowsPerStrip = std::clamp<int64_t>(Vars.RowsPerStrip, 1, Height);
    Progress.PercentPerStep = 100.0 / Height;
    int64_t RowsDone = 0;
    std::vector<uint8_t> Buffer;
    for (size_t i = 0; i < Vars.StripOffsets.size() && !Progress.Aborted(); ++i) {
        // The position comes from the strip's index, not from the rows done so far, so a skipped
        // or short strip leaves its own rows unwritten and does not shift the later ones.
        const int64_t FirstRow = int64_t(i) * RowsPerStrip;
        if (FirstRow >= Height) break;
        // The last strip may be shorter: with 100 rows and 32 per strip, strip 3 starts at row 96
        // and holds 4.
        const int64_t Rows = std::min<int64_t>(RowsPerStrip, Height - FirstRow);
        const int64_t Pos = Env.StreamBase + int64_t(Vars.StripOffsets[i]);
        if (Pos < 0 || Pos >= Size) continue;
        int64_t Count = Size - Pos;
        // A missing or zero byte count, or one larger than the stream, is ignored, and the strip
        // then extends to the end of the stream.
        if (i < Vars.StripByteCounts.size() && Vars.StripByteCounts[i] != 0 && int64_t(Vars.StripByteCounts[i]) <= Size)
            Count = std::min<int64_t>(Count, Vars.StripByteCounts[i]);
        if (Vars.Compression == 1) Count = std::min(Count, Rows * RowLen);   // no more is ever used
        if (Count <= 0) continue;
        Buffer.resize(size_t(Count));
        if (Env.Stream->Seek(Pos, plat::soBeginning) != Pos) continue;
        // A short read leaves fewer rows and a failed one leaves none. Source points into Buffer,
        // which is resized again only after this iteration has destroyed Source.
        Count = std::max<int64_t>(Env.Stream->Read(Buffer.data(), Count), 0);
        std::unique_ptr<TTIFFRowSource> Source = TIFFMakeRowSource(Vars, Buffer.data(), Count, RowLen);
        if (!Source) return Progress.Abort();   // no decoder for this compression
        for (int64_t r = 0; r < Rows && !Progress.Aborted(); ++r) {
            const uint8_t* Row = Source->NextRow();
            if (Row == nullptr) break;   // the strip's bytes are used up
            // The result is not checked: a row without a conversion stays as it was in the bitmap
            // but still counts as progress.
            TIFFConvertRow(Vars, Row, Width, Bitmap, int32_t(FirstRow + r));
            ++RowsDone;
            if (Progress.ProgressEvent)
                Progress.ProgressEvent(Progress.Sender, int(std::trunc(double(RowsDone) * Progress.PercentPerStep)));
        }
    }
}

void TIFFReadTiles(TTIFFEnv& /*Env*/, TTIFFVars& /*Vars*/, TVLBitmap& /*Bitmap*/, TProgressRec& Progress) {
    Progress.Abort();
}

namespace {

// Bytes [Pos, Pos + Count) of the stream appended to Out; false when they do not all lie inside it.
bool AppendBytes(plat::TStream& Stream, int64_t Pos, int64_t Count, std::vector<uint8_t>& Out) {
    const int64_t Size = Stream.Size();
    // Comparing Count with Size - Pos rather than adding Pos and Count avoids overflow for huge
    // values taken from the file.
    if (Pos < 0 || Count < 0 || Pos > Size || Count > Size - Pos) return false;
    if (Count == 0) return true;
    const size_t At = Out.size();
    Out.resize(At + size_t(Count));
    if (Stream.Seek(Pos, plat::soBeginning) != Pos || Stream.Read(Out.data() + At, Count) != Count) {
        // On a failed read Out returns to its earlier length, so the caller never sees half-filled
        // bytes.
        Out.resize(At);
        return false;
    }
    return true;
}

// Decodes the JPEG stream in Data into Target (vl24RGB) through a record of its own, so that
// the page's parameters stay as the TIFF tags gave them.
void DecodeJpeg(plat::TStream& Data, TVLBitmap& Target, TProgressRec& Progress, int32_t LineCount, bool ReadICC) {
    TIOParamsVals Temp(nullptr);
    ReadJPegStream(Data, nullptr, Target, Temp, Progress, false, false, false, false, true, ReadICC, LineCount);
    // The strip loop in TIFFReadOldJpeg copies three bytes per pixel and therefore depends on this
    // conversion.
    if (!Progress.Aborted() && !Target.IsEmpty() && Target.GetPixelFormat() != vl24RGB)
        Target.ConvertToPixelFormat(vl24RGB);
}

}  // namespace

void TIFFReadOldJpeg(TTIFFEnv& Env, TTIFFVars& Vars, TVLBitmap& Bitmap, TProgressRec& Progress) {
    if (Env.Stream == nullptr) return Progress.Abort();
    plat::TStream& Stream = *Env.Stream;
    const int64_t Base = Env.StreamBase;
    if (!Vars.StripByteCounts.empty() && !Vars.StripOffsets.empty()) {
        // One JPEG stream per strip: the interchange-format bytes (the tables), for the strips
        // after the first the marker segment that opens strip 0, then the strip's own bytes.
        const int32_t Width = Vars.ImageWidth, Height = Vars.ImageHeight;
        if (Width <= 0 || Height <= 0) return Progress.Abort();
        try {
            Bitmap.Allocate(Width, Height, vl24RGB);
        } catch (const std::exception&) {   // no storage for a page of that size
            return Progress.Abort();
        }
        std::vector<uint8_t> Header;
        if (Vars.JPEGIFLength != 0 && !AppendBytes(Stream, Base + Vars.JPEGIFOffset, Vars.JPEGIFLength, Header))
            return Progress.Abort();
        std::vector<uint8_t> FirstSegment;
        uint8_t Marker[4];
        if (Vars.StripOffsets.size() > 1) {
            std::vector<uint8_t> M;
            if (!AppendBytes(Stream, Base + Vars.StripOffsets[0], 4, M)) return Progress.Abort();
            std::copy(M.begin(), M.end(), Marker);
            // A JPEG segment's length is big-endian and counts its own two bytes but not the two
            // of the marker, hence + 2. Bytes 00 43 (hex) mean 67, so 69 bytes are taken.
            const int64_t SegmentLength = (int64_t(Marker[2]) << 8 | Marker[3]) + 2;
            if (!AppendBytes(Stream, Base + Vars.StripOffsets[0], SegmentLength, FirstSegment)) return Progress.Abort();
        }
        const int64_t RowsPerStrip = std::clamp<int64_t>(Vars.RowsPerStrip, 1, Height);
        const size_t Strips = Vars.StripOffsets.size();
        for (size_t i = 0; i < Strips && !Progress.Aborted(); ++i) {
            const int64_t FirstRow = int64_t(i) * RowsPerStrip;
            if (FirstRow >= Height) break;
            std::vector<uint8_t> Bytes = Header;
            // Strip 0 already contains this segment in its own bytes, so adding it there would
            // duplicate it.
            if (i > 0) Bytes.insert(Bytes.end(), FirstSegment.begin(), FirstSegment.end());
            const int64_t Count = i < Vars.StripByteCounts.size() ? int64_t(Vars.StripByteCounts[i]) : 0;
            if (!AppendBytes(Stream, Base + Vars.StripOffsets[i], Count, Bytes)) return Progress.Abort();
            plat::TMemoryStream Data;
            if (!Bytes.empty()) Data.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
            Data.SetPosition(0);
            TVLBitmap Part;
            // The strip decoder gets a record without the caller's event, so its own percentages
            // do not mix with the per-strip progress reported below.
            TProgressRec Quiet;
            Quiet.AbortFlag = Progress.AbortFlag;
            DecodeJpeg(Data, Part, Quiet, int32_t(RowsPerStrip), false);
            if (Progress.Aborted() || Part.IsEmpty()) break;
            const int32_t Columns = std::min(Part.GetWidth(), Width);
            // The decoded part may be wider or taller than its place on the page, so columns and
            // rows are both clipped to the bitmap.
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
    // An interchange offset of 0 counts as absent. Base is added only afterwards, because the test
    // must see the stored value.
    if (Start == 0 && !Vars.StripOffsets.empty()) Start = Vars.StripOffsets[0];
    Start += Base;
    if (Start < 0 || Start >= Stream.Size()) return Progress.Abort();
    // VLGetJpegLength is given only the stream, so the position has to be set first. AppendBytes
    // seeks to Start again by itself afterwards.
    Stream.SetPosition(Start);
    const int64_t Length = VLGetJpegLength(Stream);
    if (Length <= 0 || Length > Stream.Size() - Start) return Progress.Abort();
    std::vector<uint8_t> Bytes;
    if (!AppendBytes(Stream, Start, Length, Bytes)) return Progress.Abort();
    plat::TMemoryStream Data;
    Data.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
    Data.SetPosition(0);
    DecodeJpeg(Data, Bitmap, Progress, -1, true);
}

}  // namespace velbrin
