/*
 * Moves pixels between a headerless stream and a bitmap whose size and format are already set, one
 * row at a time. Both directions and the size calculation ask the same layout predicate first,
 * then take either the plane-by-plane path or the interleaved path, so sizes and data agree.
 * Reading stores samples in stream order in the bitmap and exchanges the ends afterwards; writing
 * picks or exchanges samples in a row buffer. Nothing is kept between calls, and the stream is
 * used from its current position onwards.
 */
#include "imaging/formats/rawpixels/rawpixels.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "imaging/core/pixelformat.h"
#include "imaging/core/vlstreamutils.h"

namespace velbrin {

namespace {

// A planar request for a one-sample format falls through to the interleaved path, where both
// layouts would be the same.
bool Planar(TVLPixelFormat Format, const TIOParamsVals& Params) {
    return Params.BMPRAW_Planes == plPlanar && (Format == vl24RGB || Format == vl48RGB || Format == vlCMYK);
}

// Sample size in bytes and sample count of the formats a plane layout applies to.
int32_t SampleBytes(TVLPixelFormat Format) { return Format == vl48RGB ? 2 : 1; }
// Valid only for formats Planar accepts; a grey format would get 3 here.
int32_t SampleCount(TVLPixelFormat Format) { return Format == vlCMYK ? 4 : 3; }

// The in-memory sample a plane holds.
int32_t PlaneSample(TVLPixelFormat Format, const TIOParamsVals& Params, int32_t Plane) {
    // With coRGB, plane 0 of a vl24RGB bitmap comes from in-memory sample 2 and plane 2 from
    // sample 0; plane 1 is the middle sample either way.
    if (Format == vlCMYK || Params.BMPRAW_ChannelOrder == coBGR) return Plane;
    return 2 - Plane;
}

// Exchanges the first and third sample of every pixel of a vl24RGB or vl48RGB row.
void SwapEnds(uint8_t* Row, int32_t Width, TVLPixelFormat Format) {
    // Whole samples trade places and keep their byte order: for vl48RGB bytes 0 and 1 go to 4 and
    // 5, while 2 and 3 stay.
    const int32_t B = SampleBytes(Format);
    for (int32_t x = 0; x < Width; ++x) {
        uint8_t* p = Row + int64_t(x) * 3 * B;
        for (int32_t i = 0; i < B; ++i) std::swap(p[i], p[2 * B + i]);
    }
}

// vlCMYK is never exchanged, whatever the channel order says.
bool NeedsSwap(TVLPixelFormat Format, const TIOParamsVals& Params) {
    return (Format == vl24RGB || Format == vl48RGB) && Params.BMPRAW_ChannelOrder == coRGB;
}

void Report(TProgressRec& Progress, int32_t Percent) {
    if (Progress.ProgressEvent) Progress.ProgressEvent(Progress.Sender, Percent);
}

}  // namespace

TVLPixelFormat VLRawPixelFormat(int32_t BitsPerSample, int32_t SamplesPerPixel) {
    if (SamplesPerPixel == 1) {
        switch (BitsPerSample) {
            case 1: return vl1g;
            case 8: return vl8g;
            case 16: return vl16g;
            case 32: return vl32f;
            default: return vlnull;
        }
    }
    if (SamplesPerPixel == 3 && BitsPerSample == 8) return vl24RGB;
    if (SamplesPerPixel == 3 && BitsPerSample == 16) return vl48RGB;
    if (SamplesPerPixel == 4 && BitsPerSample == 8) return vlCMYK;
    return vlnull;
}

std::string VLRawRowAlignRefusal(const TIOParamsVals& Params) {
    // An alignment of 16 passes and 12 is refused; 0 and negative values pass because they stand
    // for 8.
    if (Params.BMPRAW_RowAlign <= 0 || Params.BMPRAW_RowAlign % 8 == 0) return std::string();
    return "row alignment of " + std::to_string(Params.BMPRAW_RowAlign) + " bits is not a whole number of bytes";
}

int64_t VLRawDataSize(int32_t Width, int32_t Height, TVLPixelFormat Format, const TIOParamsVals& Params) {
    if (Format == vlnull || Format == vlCIELab) return 0;
    // Each plane row is padded separately, so the total can exceed the interleaved one. With
    // 32-bit alignment, a vl24RGB row of 5 pixels takes 3 x 8 = 24 bytes as planes but 16
    // interleaved.
    if (Planar(Format, Params))
        return int64_t(SampleCount(Format)) * Height *
               VLBitmapRowLen(Width, 8 * SampleBytes(Format), Params.BMPRAW_RowAlign);
    return int64_t(Height) * VLBitmapRowLen(Width, VLPixelFormatBitCount[Format], Params.BMPRAW_RowAlign);
}

void VLRealRAWReadStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
    if (const std::string Refusal = VLRawRowAlignRefusal(Params); !Refusal.empty()) return Progress.Abort(Refusal);
    // The skip is relative to the current position and happens before the bitmap is checked, so an
    // empty bitmap still moves the stream past the header.
    if (Params.BMPRAW_HeaderSize > 0) Stream.Seek(Params.BMPRAW_HeaderSize, plat::soCurrent);
    const TVLPixelFormat Format = Bitmap.PixelFormat();
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    // This also keeps a height of 0 out of the division below.
    if (Format == vlnull || Format == vlCIELab || W <= 0 || H <= 0) return;
    Progress.PercentPerStep = 100.0 / H;
    const int64_t BitmapRow = Bitmap.GetRowLen();

    if (Planar(Format, Params)) {
        const int32_t B = SampleBytes(Format), N = SampleCount(Format), Pixel = B * N;
        const int64_t PlaneRow = VLBitmapRowLen(W, 8 * B, Params.BMPRAW_RowAlign);
        std::vector<uint8_t> Buf(static_cast<size_t>(PlaneRow));
        for (int32_t k = 0; k < N; ++k) {
            Report(Progress, k * 100 / N);
            for (int32_t y = 0; y < H; ++y) {
                // Padding is read along with the samples, so each read leaves the stream at the
                // next plane row.
                if (Stream.Read(Buf.data(), PlaneRow) != PlaneRow)
                    return Progress.Abort(std::string("plane ") + std::to_string(k) + " ends in row " +
                                          std::to_string(y));
                uint8_t* Row = Bitmap.GetScanLine(y);
                for (int32_t x = 0; x < W; ++x)
                    std::memcpy(Row + int64_t(x) * Pixel + int64_t(k) * B, &Buf[size_t(x) * B], size_t(B));
            }
        }
        // Plane k went into sample k above, so coRGB needs this exchange to match PlaneSample's
        // mapping. It has to wait until all planes are in, as it moves samples of two different
        // planes.
        if (NeedsSwap(Format, Params))
            for (int32_t y = 0; y < H; ++y) SwapEnds(Bitmap.GetScanLine(y), W, Format);
        Report(Progress, 100);
        return;
    }

    const int64_t StreamRow = VLBitmapRowLen(W, VLPixelFormatBitCount[Format], Params.BMPRAW_RowAlign);
    // The two row lengths may differ in padding. If the stream row has 15 bytes and the bitmap row
    // 16, 15 are read; in the opposite case the extra stream byte is skipped after the read.
    const int64_t Take = std::min(StreamRow, BitmapRow);
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* Row = Bitmap.GetScanLine(y);
        if (Stream.Read(Row, Take) != Take)
            return Progress.Abort(std::string("pixel data end in row ") + std::to_string(y));
        if (StreamRow > Take) Stream.Seek(StreamRow - Take, plat::soCurrent);
        if (NeedsSwap(Format, Params)) SwapEnds(Row, W, Format);
        // The percentage is that of the row's start: four rows report 0, 25, 50 and 75.
        Report(Progress, int32_t(y * Progress.PercentPerStep));
    }
}

void VLRealRAWWriteStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
    if (const std::string Refusal = VLRawRowAlignRefusal(Params); !Refusal.empty()) return Progress.Abort(Refusal);
    const TVLPixelFormat Format = Bitmap.PixelFormat();
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    if (Format == vlnull || Format == vlCIELab || W <= 0 || H <= 0) return;
    Progress.PercentPerStep = 100.0 / H;
    std::atomic<bool>* Failed = Progress.AbortFlag;

    if (Planar(Format, Params)) {
        const int32_t B = SampleBytes(Format), N = SampleCount(Format), Pixel = B * N;
        const int64_t PlaneRow = VLBitmapRowLen(W, 8 * B, Params.BMPRAW_RowAlign);
        std::vector<uint8_t> Buf(static_cast<size_t>(PlaneRow));
        for (int32_t k = 0; k < N; ++k) {
            Report(Progress, k * 100 / N);
            // Choosing the source sample here gives the channel order without touching the bitmap.
            const int32_t Sample = PlaneSample(Format, Params, k);
            for (int32_t y = 0; y < H; ++y) {
                std::fill(Buf.begin(), Buf.end(), 0);
                const uint8_t* Row = Bitmap.GetScanLine(y);
                for (int32_t x = 0; x < W; ++x)
                    std::memcpy(&Buf[size_t(x) * B], Row + int64_t(x) * Pixel + int64_t(Sample) * B, size_t(B));
                SafeStreamWrite(Stream, Failed, Buf.data(), PlaneRow);
            }
        }
        Report(Progress, 100);
        return;
    }

    // The pixel bits are rounded up to whole bytes: 10 pixels of vl1g give (10 + 7) / 8 = 2 bytes.
    const int64_t StreamRow = VLBitmapRowLen(W, VLPixelFormatBitCount[Format], Params.BMPRAW_RowAlign);
    // Only the pixel bytes of the bitmap's row: every padding byte written is 0.
    const int64_t Take = std::min(StreamRow, (int64_t(W) * VLPixelFormatBitCount[Format] + 7) / 8);
    std::vector<uint8_t> Buf(static_cast<size_t>(StreamRow));
    for (int32_t y = 0; y < H; ++y) {
        std::fill(Buf.begin(), Buf.end(), 0);
        std::memcpy(Buf.data(), Bitmap.GetScanLine(y), size_t(Take));
        // The exchange works on the copy, which keeps the caller's bitmap as it was.
        if (NeedsSwap(Format, Params)) SwapEnds(Buf.data(), W, Format);
        SafeStreamWrite(Stream, Failed, Buf.data(), StreamRow);
        Report(Progress, int32_t(y * Progress.PercentPerStep));
    }
}

}  // namespace velbrin
