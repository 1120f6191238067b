/*
 * Turns a bitmap's rows into the pixel data of a TIFF page and adds the tags that locate it. For
 * each row, a builder lays the samples out in file order in one reused buffer, and a coder
 * compresses that buffer into the open strip. Closing a strip flushes the coder before the strip's
 * offset and size are noted, and the collected tables become tags after the last strip. JPEG pages
 * skip both steps and are coded whole in memory first. Failures are reported through the progress
 * record's abort, which ends the row loop.
 */
#include "imaging/metadata/tiff/tiffstripwriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlquantizer.h"
#include "imaging/core/vlzlib.h"
#include "imaging/metadata/jpeg/jpegwrite.h"
#include "imaging/metadata/tiff/tifccitt.h"
#include "imaging/metadata/tifftagcodes.h"
#include "imaging/metadata/vlconvertcolor.h"

namespace velbrin {

// Works on one row at a time, so no run or literal block crosses a row boundary, as TIFF requires.
// Example: 41 41 41 41 41 42 43 becomes FC 41 (1 - 5 = -4) and then 01 42 43.
void TIFFPackBitsRow(const uint8_t* Row, int32_t Size, std::vector<uint8_t>& Out) {
    std::vector<uint8_t> Literal;
    auto Flush = [&] {
        if (Literal.empty()) return;
        Out.push_back(uint8_t(Literal.size() - 1));
        Out.insert(Out.end(), Literal.begin(), Literal.end());
        Literal.clear();
    };
    int32_t i = 0;
    while (i < Size) {
        int32_t Run = 1;
        while (i + Run < Size && Run < 128 && Row[i + Run] == Row[i]) ++Run;
        // Shorter runs stay in the literal block: a repeat code takes two bytes, and splitting the
        // block costs another length byte.
        if (Run >= 4) {
            Flush();
            // The cap of 128 on Run keeps this between -3 and -127; -128 is a no-op in PackBits
            // and must not appear.
            Out.push_back(uint8_t(int8_t(1 - Run)));
            Out.push_back(Row[i]);
            i += Run;
        } else {
            for (int32_t k = 0; k < Run; ++k) {
                Literal.push_back(Row[i + k]);
                // Checked after each byte because a short run can straddle the 128-byte limit of a
                // literal block.
                if (Literal.size() == 128) Flush();
            }
            i += Run;
        }
    }
    Flush();
}

void TIFFStripLayout(int32_t Compression, int32_t Height, int32_t BitmapRowLen, int32_t& Strips,
                     int32_t& RowsPerStrip) {
    // With a height of 0, Strips would be capped to 0 below and the division would fail.
    Height = std::max(Height, 1);
    if (Compression == 7 || Compression == 32946) {
        Strips = 1;
        RowsPerStrip = Height;
        return;
    }
    // Example: 1003 rows of 3000 bytes are 3,009,000 bytes, giving 5 by integer division and so
    // 200 rows per strip; the 3 rows left over go into a last, shorter strip. The product is taken
    // in 64 bits because it can exceed 32.
    Strips = int32_t(std::max<int64_t>(int64_t(Height) * std::max(BitmapRowLen, 0) / 524288, 1));
    Strips = std::min(Strips, Height);
    RowsPerStrip = Height / Strips;
    if (Height % Strips) ++Strips;
}

namespace {

// Packs the low Bits bits of each of Count values, most significant bit first.
void PackLowBits(const int32_t* Values, int32_t Count, int32_t Bits, uint8_t* Out) {
    // Bits already written out remain in the upper part of Acc, and the uint8_t cast drops them.
    // Example with 4 bits: 5, 10, 3 gives 5A, then 30 with the tail padded by zeros.
    int32_t Acc = 0, Have = 0;
    size_t o = 0;
    const int32_t Mask = (1 << Bits) - 1;
    for (int32_t x = 0; x < Count; ++x) {
        Acc = (Acc << Bits) | (Values[x] & Mask);
        Have += Bits;
        while (Have >= 8) {
            Out[o++] = uint8_t(Acc >> (Have - 8));
            Have -= 8;
        }
    }
    if (Have > 0) Out[o] = uint8_t(Acc << (8 - Have));
}

// The bytes of the first start-of-scan marker (FF DA) in a JPEG stream, or the length when none.
size_t FindSOS(const uint8_t* B, size_t N) {
    for (size_t i = 0; i + 1 < N; ++i)
        if (B[i] == 0xFF && B[i + 1] == 0xDA) return i;
    // With no marker the caller's byte count, length minus index, comes to 0.
    return N;
}

// Passes everything on to its target and remembers a short write, for the coders that do not
// check what the stream took.
class TCheckedStream : public plat::TStream {
public:
    explicit TCheckedStream(plat::TStream& Target) : FTarget(Target) {}
    int64_t Read(void* Buffer, int64_t Count) override { return FTarget.Read(Buffer, Count); }
    int64_t Write(const void* Buffer, int64_t Count) override {
        const int64_t Done = FTarget.Write(Buffer, Count);
        // Stays set once a write fell short, so a later good write cannot hide it; TIFFWriteStrips
        // polls it after each row.
        if (Done != Count) Failed = true;
        return Done;
    }
    int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override { return FTarget.Seek(Offset, Origin); }
    int64_t Size() override { return FTarget.Size(); }
    bool Failed = false;

private:
    plat::TStream& FTarget;
};

void WriteJpegInto(plat::TMemoryStream& M, TVLBitmap& Bitmap, TTIFFWriterState& State, TProgressRec& Progress) {
    TIOParamsVals Temp(nullptr);
    Temp.JPEG_Quality = State.JPEGQuality;
    // Taken from the state, not from State.Params: ChooseCompression replaces the CMYK colour
    // spaces by RGB in the state only.
    Temp.JPEG_ColorSpace = State.JPEGColorSpace;
    WriteJPegStream(M, Bitmap, Temp, Progress);
}

// The bytes of one row as the tags describe it, from a row of the bitmap: samples in file order,
// CMYK as ink amounts, grey or palette indexes of a quantised colour row packed to their bits, the
// alpha sample, the horizontal differences of the predictor.
class TTIFFRowBuilder {
public:
    TTIFFRowBuilder(TVLBitmap& Bitmap, const TTIFFWriterState& State, size_t RowBytes)
        : FBitmap(Bitmap),
          FState(State),
          FWidth(Bitmap.GetWidth()),
          FFormat(Bitmap.GetPixelFormat()),
          FRowBytes(RowBytes),
          FConv(size_t(FWidth) * 4 + 8, 0),
          FIdx(static_cast<size_t>(FWidth)),
          FAlpha(State.AlphaWritten ? Bitmap.GetAlphaChannel() : nullptr) {}

    void Build(int32_t y, uint8_t* R) {
        const uint8_t* Src = FBitmap.GetScanLine(y);
        const int32_t Width = FWidth;
        switch (FFormat) {
            // FRowBytes is the packed width rounded up, so padding at the end of the scan line is
            // left out: 12 pixels copy 2 bytes.
            case vl1g: std::memcpy(R, Src, FRowBytes); break;
            case vl8g:
            case vl8p: std::memcpy(R, Src, size_t(Width)); break;
            case vl16g: std::memcpy(R, Src, size_t(Width) * 2); break;
            case vlCMYK:
                // The bitmap holds complements of the ink amounts, so a stored 0 becomes 255, full
                // ink.
                for (size_t k = 0; k < size_t(Width) * 4; ++k) R[k] = uint8_t(~Src[k]);
                break;
            case vl48RGB: std::memcpy(R, Src, size_t(Width) * 6); break;
            case vl24RGB: ColourRow(y, Src, R); break;
            default: break;
        }
    }

private:
    // The branch taken must yield the sample count that TIFFWriteStrips used for RowBytes.
    // ChooseCompression sets AlphaWritten only for photometric 2, so the alpha branch does not
    // compete with those before it.
    void ColourRow(int32_t y, const uint8_t* Src, uint8_t* R) {
        const int32_t Width = FWidth;
        const TRGB* P = reinterpret_cast<const TRGB*>(Src);
        // An emptied hook converts as the library does (as the readers do).
        const TVLConvertColorFunction Convert =
            VLConvertColorFunction ? VLConvertColorFunction : VLDefaultConvertColorFunction;
        if (FState.Photometric == 5) {
            Convert(Src, vlcmsBGR, FConv.data(), vlcmsCMYK, Width, FState.Params);
            for (size_t k = 0; k < size_t(Width) * 4; ++k) R[k] = uint8_t(~FConv[k]);
        } else if (FState.Photometric == 8) {
            Convert(Src, vlcmsBGR, R, vlcmsCIELab, Width, FState.Params);
        } else if (FState.Photometric == 1 || FState.Photometric == 3) {
            // Without a quantizer the red sample serves as the grey value. A negative index is
            // raised to 0 so that only valid values are packed.
            for (int32_t x = 0; x < Width; ++x)
                FIdx[size_t(x)] = FState.Quantizer ? std::max(FState.Quantizer->GetRGBIndex(P[x]), 0) : P[x].r;
            if (FState.BitsPerSample == 8) {
                for (int32_t x = 0; x < Width; ++x) R[x] = uint8_t(FIdx[size_t(x)]);
            } else if (FState.BitsPerSample == 16) {
                for (int32_t x = 0; x < Width; ++x) {
                    // Multiplying by 257 spreads 0..255 over the full 16 bits: 128 becomes 0x8080
                    // and 255 becomes 65535. The low byte goes first because the file header
                    // declares little-endian order.
                    const uint16_t V = uint16_t(FIdx[size_t(x)] * 257);
                    R[ptrdiff_t{2} * x] = uint8_t(V);
                    R[2 * x + 1] = uint8_t(V >> 8);
                }
            } else {
                PackLowBits(FIdx.data(), Width, FState.BitsPerSample, R);
            }
        } else if (FState.AlphaWritten && FAlpha) {
            // The colour samples are copied without multiplying by alpha, which matches the
            // ExtraSamples value 2 (unassociated alpha) written later.
            const uint8_t* A = FAlpha->GetScanLine(y);
            for (int32_t x = 0; x < Width; ++x) {
                R[ptrdiff_t{4} * x] = P[x].r;
                R[4 * x + 1] = P[x].g;
                R[4 * x + 2] = P[x].b;
                R[4 * x + 3] = A[x];
            }
        } else {
            for (int32_t x = 0; x < Width; ++x) {
                // The bitmap stores blue first, as the vlcmsBGR argument above shows, so the
                // samples are reordered one by one.
                R[ptrdiff_t{3} * x] = P[x].r;
                R[3 * x + 1] = P[x].g;
                R[3 * x + 2] = P[x].b;
            }
            // Runs from right to left so that each pixel subtracts its neighbour's original value:
            // reds 10, 12, 15 become 10, 2, 3. From the left, the third would subtract the already
            // changed 2. Differences wrap modulo 256, so 5 after 250 is stored as 11.
            if (FState.Predictor == 2)
                for (int32_t x = Width - 1; x > 0; --x)
                    for (int c = 0; c < 3; ++c) R[3 * x + c] = uint8_t(R[3 * x + c] - R[3 * (x - 1) + c]);
        }
    }

    TVLBitmap& FBitmap;
    const TTIFFWriterState& FState;
    // Must stay declared before FConv and FIdx, whose sizes are computed from it during
    // construction.
    const int32_t FWidth;
    const TVLPixelFormat FFormat;
    const size_t FRowBytes;
    std::vector<uint8_t> FConv;
    std::vector<int32_t> FIdx;
    TVLBitmap* FAlpha;
};

// Codes rows into strips in the state's compression and records each strip's offset and size.
class TTIFFStripCoder {
public:
    TTIFFStripCoder(TCheckedStream& Stream, TTIFFTagWriter& Tags, TTIFFWriterState& State, int32_t Width,
                    size_t RowBytes, std::vector<uint32_t>& Offsets, std::vector<uint32_t>& Counts)
        : FStream(Stream),
          FTags(Tags),
          FState(State),
          FProgress(Tags.Progress()),
          FWidth(Width),
          FRowBytes(RowBytes),
          FOffsets(Offsets),
          FCounts(Counts),
          FStripStart(Stream.Position()) {
        if (State.Params) {
            const int32_t L = State.Params->TIFF_ZIPCompression;
            FLevel = L == 0 ? zcFastest : L == 2 ? zcMax : zcDefault;
        }
    }

    // Call before the first row of each strip. Each Deflate strip gets a compressor of its own, so
    // it can be inflated without the strips before it.
    void StartStrip() {
        FStripStart = FStream.Position();
        if (FState.Compression == 32946) FZ = std::make_unique<TZCompressionStream>(FStream, FLevel);
    }

    void PutRow(const uint8_t* R) {
        switch (FState.Compression) {
            case 2: CCITTHuffmanPutLine(R, FWidth, FStream, FState.FillOrder, FProgress.AbortFlag); break;
            case 3:
            case 4: PutFaxLine(R); break;
            case 5: {
                // The LZW coder can be a function supplied in the parameters, so the position is
                // checked after it: ending before the row's start would mean earlier output gets
                // overwritten.
                const int64_t Before = FStream.Position();
                FState.LZWCompFunc(R, int32_t(FRowBytes), FStream, FLZWState);
                if (FStream.Position() < Before) FProgress.Abort("LZW coding went back before the row");
                break;
            }
            case 32773:
                FCoded.clear();
                TIFFPackBitsRow(R, int32_t(FRowBytes), FCoded);
                // PackBits and uncompressed rows go through the tag writer, which raises the abort
                // on a short write itself; the other coders write to FStream and rely on its
                // Failed flag.
                FTags.Write(FCoded.data(), int64_t(FCoded.size()));
                break;
            case 32946:
                if (FZ && FZ->Write(R, int64_t(FRowBytes)) != int64_t(FRowBytes))
                    FProgress.Abort("Deflate coding failed");
                break;
            default: FTags.Write(R, int64_t(FRowBytes));
        }
    }

    // The order matters: the coder's tail must be out before the position is read, or the byte
    // count would miss it. The null row is what tells the fax and LZW coders that the strip is
    // over.
    void EndStrip() {
        switch (FState.Compression) {
            case 3:
            case 4: PutFaxLine(nullptr); break;
            case 5:
                if (FState.LZWCompFunc) FState.LZWCompFunc(nullptr, 0, FStream, FLZWState);
                break;
            case 32946: FZ.reset(); break;
            default: break;
        }
        // Cleared only after the fax coder was flushed. Carried bits or a reference row from this
        // strip would make the next one undecodable on its own.
        FPendingBits = 0;
        FPendingByte = 0;
        FRefLine.clear();
        if (FStream.Position() < FStripStart) FProgress.Abort("strip coding went back before its start");
        // Offset and count are added together, so both tables keep the same length. A strip from
        // position 8 to 5008 is recorded as 8 and 5000.
        FOffsets.push_back(uint32_t(FStripStart));
        FCounts.push_back(uint32_t(FStream.Position() - FStripStart));
    }

    // After the rows: the open strip ended (InStrip rows in it), or an LZW coder left mid-strip
    // by an abort flushed.
    void Finish(int32_t InStrip) {
        // The row loop resets the count when it closes a strip, so a value above 0 means an abort
        // stopped it partway; the partial strip is still closed and recorded.
        if (InStrip > 0) {
            EndStrip();
        } else if (FLZWState && FState.LZWCompFunc) {
            FState.LZWCompFunc(nullptr, 0, FStream, FLZWState);
        }
        FZ.reset();
    }

private:
    // One row in the fax coding of the strip (compression 3 or 4); no row ends the strip.
    void PutFaxLine(const uint8_t* Line) {
        if (FState.Compression == 4)
            CCITTHuffmanPutLineG4(Line, FWidth, FStream, FState.FillOrder, FProgress.AbortFlag, FRefLine, FPendingBits,
                                  FPendingByte);
        else if (FState.TwoDimensional)
            CCITTHuffmanPutLineG32D(Line, FWidth, FStream, FState.FillOrder, FProgress.AbortFlag, FRefLine,
                                    FPendingBits, FPendingByte);
        else
            CCITTHuffmanPutLineG3(Line, FWidth, FStream, FState.FillOrder, FProgress.AbortFlag, FPendingBits,
                                  FPendingByte);
    }

    TCheckedStream& FStream;
    TTIFFTagWriter& FTags;
    TTIFFWriterState& FState;
    TProgressRec& FProgress;
    const int32_t FWidth;
    const size_t FRowBytes;
    std::vector<uint32_t>& FOffsets;
    std::vector<uint32_t>& FCounts;
    int64_t FStripStart;
    // Belongs to the LZW function, which gets it with every row and with the closing null call;
    // this class only keeps it between calls.
    void* FLZWState = nullptr;
    int32_t FPendingBits = 0;
    uint8_t FPendingByte = 0;
    std::vector<uint8_t> FRefLine;
    std::vector<uint8_t> FCoded;
    std::unique_ptr<TZCompressionStream> FZ;
    TZCompressionLevel FLevel = zcDefault;
};

// The whole picture as one JPEG strip (compression 7).
void WriteJpegStrip(TTIFFTagWriter& Tags, TVLBitmap& Bitmap, TTIFFWriterState& State, std::vector<uint32_t>& Offsets,
                    std::vector<uint32_t>& Counts) {
    TProgressRec& Progress = Tags.Progress();
    // Stays valid during the coding below, because that writes to memory and not to the output
    // stream.
    const int64_t Pos = Tags.Align();
    plat::TMemoryStream M;
    try {
        WriteJpegInto(M, Bitmap, State, Progress);
    } catch (const std::exception& e) {
        Progress.Abort(std::string("JPEG coding failed: ") + e.what());
    }
    // After a failure nothing is written and both tables stay empty; TIFFWriteStrips then fills in
    // a zero entry.
    if (!Progress.Aborted()) {
        Tags.Write(M.Memory(), M.Size());
        Offsets.push_back(uint32_t(Pos));
        Counts.push_back(uint32_t(M.Size()));
    }
}

}  // namespace

void TIFFWriteStrips(TTIFFTagWriter& Tags, TVLBitmap& Bitmap, TTIFFWriterState& State) {
    TCheckedStream Stream(Tags.Stream());
    TProgressRec& Progress = Tags.Progress();
    const int32_t Width = Bitmap.GetWidth(), Height = Bitmap.GetHeight();
    const TVLPixelFormat F = Bitmap.GetPixelFormat();
    int32_t Strips = 1, RowsPerStrip = Height;
    TIFFStripLayout(State.Compression, Height, Bitmap.GetRowLen(), Strips, RowsPerStrip);
    std::vector<uint32_t> Offsets, Counts;

    if (State.Compression == 7) {
        WriteJpegStrip(Tags, Bitmap, State, Offsets, Counts);
    } else {
        int32_t Samples = 3;
        if (State.Photometric == 0 || State.Photometric == 1 || State.Photometric == 3 || F == vl1g)
            Samples = 1;
        else if (State.Photometric == 5)
            Samples = 4;
        if (State.AlphaWritten) Samples = 4;
        const int32_t Bits = F == vl1g ? 1 : F == vl48RGB ? 16 : State.BitsPerSample;
        // Rounds up to whole bytes: 11 pixels of one 4-bit sample are 44 bits, hence 6 bytes. The
        // builder and the coder both depend on this length.
        const size_t RowBytes = (size_t(Width) * size_t(Bits) * size_t(Samples) + 7) / 8;
        std::vector<uint8_t> Row(RowBytes + 8, 0);
        TTIFFRowBuilder Rows(Bitmap, State, RowBytes);
        TTIFFStripCoder Coder(Stream, Tags, State, Width, RowBytes, Offsets, Counts);
        Coder.StartStrip();
        Progress.PercentPerStep = Height > 0 ? 100.0 / Height : 0;
        int32_t InStrip = 0;
        for (int32_t y = 0; y < Height && !Progress.Aborted(); ++y) {
            if (Progress.ProgressEvent)
                Progress.ProgressEvent(Progress.Sender, int32_t(std::trunc(y * Progress.PercentPerStep)));
            Rows.Build(y, Row.data());
            Coder.PutRow(Row.data());
            // Stops the loop before the next row; the current strip is still closed below if this
            // row completes it.
            if (Stream.Failed) Progress.Abort("the stream could not be written");
            if (++InStrip == RowsPerStrip || y == Height - 1) {
                Coder.EndStrip();
                InStrip = 0;
                // Nothing is opened after the last row, as that would start a Deflate stream with
                // no rows in it.
                if (y < Height - 1) Coder.StartStrip();
            }
        }
        Coder.Finish(InStrip);
        // Checked again because closing the last strip and Finish write after the check inside the
        // loop.
        if (Stream.Failed) Progress.Abort("the stream could not be written");
    }
    Tags.Long(tiftag::RowsPerStrip, uint32_t(RowsPerStrip));
    // Reached with empty tables when JPEG coding failed or an abort came before the first row;
    // both tags then still hold one value.
    if (Offsets.empty()) {
        Offsets.push_back(0);
        Counts.push_back(0);
    }
    // A table of more than one strip exceeds the 4 bytes of its entry, so Longs writes it to the
    // stream, here behind the finished pixel data.
    Tags.Longs(tiftag::StripOffsets, Offsets);
    Tags.Longs(tiftag::StripByteCounts, Counts);
}

// Codes the picture in memory so that its length and scan position are known before any tag is
// made. The stream is written once and described twice: whole by the interchange tags, and from
// its scan marker on by the strip tags.
void TIFFWriteOldJPEG(TTIFFTagWriter& Tags, TVLBitmap& Bitmap, TTIFFWriterState& State) {
    TProgressRec& Progress = Tags.Progress();
    plat::TMemoryStream M;
    try {
        WriteJpegInto(M, Bitmap, State, Progress);
    } catch (const std::exception& e) {
        Progress.Abort(std::string("JPEG coding failed: ") + e.what());
    }
    // Also catches a coder that aborted without throwing or produced nothing; returning here
    // leaves the output and the tags untouched.
    if (Progress.Aborted() || M.Size() == 0) {
        Progress.Abort("JPEG coding gave no data");
        return;
    }
    const int64_t Pos = Tags.Align();
    Tags.Write(M.Memory(), M.Size());
    const uint32_t Len = uint32_t(M.Size());
    const uint32_t I = uint32_t(FindSOS(static_cast<const uint8_t*>(M.Memory()), size_t(M.Size())));
    Tags.Long(tiftag::JPEGIFLength, Len);
    Tags.Long(tiftag::JPEGIFOffset, uint32_t(Pos));
    Tags.Long(tiftag::RowsPerStrip, uint32_t(Bitmap.GetHeight()));
    // Example: a 5000-byte stream at 1000 with its marker at index 600 gives a strip of 4400 bytes
    // at 1600.
    Tags.Long(tiftag::StripByteCounts, Len - I);
    Tags.Long(tiftag::StripOffsets, uint32_t(Pos) + I);
    // 1 is the TIFF code for the baseline sequential process.
    Tags.Short(tiftag::JPEGProc, 1);
    Tags.Shorts(tiftag::YCbCrSubSampling, {2, 2});
}

}  // namespace velbrin
