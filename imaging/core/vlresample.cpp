/*
 * Resamples a bitmap to the size Dest already has, choosing the routine by filter and pixel
 * format. _VLResampleVLBitmap dispatches to one worker per kind of format and then treats the
 * alpha channel separately; _VLResampleVLBitmap2 is the in-place form built on it. Workers that
 * use the shared engine fill a TVLResampleJob, whose row callbacks supply source rows, hold an
 * intermediate image and store results. That intermediate is as wide as Dest and as high as
 * Source, so the width is changed first and the height second.
 */
#include "imaging/core/vlresample.h"

#include <cstring>
#include <vector>

#include "imaging/core/vlaccessscope.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlresampleengine.h"
#include "imaging/core/vlworkbitmap.h"

namespace velbrin {

namespace {

bool IsProjection(TResampleFilter Filter) { return Filter == rfProjectBW || Filter == rfProjectWB; }

// On a false answer the callers return early and leave Dest as it was.
bool HasPixels(TVLBaseBitmap& B) { return B.GetWidth() > 0 && B.GetHeight() > 0 && B.GetPixelFormat() != vlnull; }

// Channels, sample kind and bytes per pixel of the formats resampled channel by channel.
struct SampleLayout {
    int32_t Channels;
    TVLSampleKind Kind;
    int32_t Bytes;
};

// Bytes covers all channels of a pixel, so vl48RGB has 3 x 2 = 6; the depth of the work bitmap is
// derived from it. vl8g takes the default.
SampleLayout LayoutOf(TVLPixelFormat Format) {
    switch (Format) {
        case vl16g: return {1, TVLSampleKind::U16, 2};
        case vl32f: return {1, TVLSampleKind::F32, 4};
        case vlCMYK: return {4, TVLSampleKind::U8, 4};
        case vl48RGB: return {3, TVLSampleKind::U16, 6};
        case vl24RGB:
        case vlCIELab: return {3, TVLSampleKind::U8, 3};
        default: return {1, TVLSampleKind::U8, 1};
    }
}

// Resamples a vl8g, vl16g, vl32f, vlCMYK, vl48RGB or vlCIELab Source into Dest of the same format,
// every channel at its own precision: the kernel filters through the kernel engine, the other
// filters through the fast linear engine (which copies at an equal size).
void ResampleChannels(TVLBitmap& Source, TVLBitmap& Dest, TResampleFilter Filter, const TVLProgressEvent& OnProgress,
                      plat::TObject* Sender) {
    const TVLPixelFormat format = Source.GetPixelFormat();
    VLEnsureFormat(Dest, format);
    const bool kernel = VLIsKernelFilter(Filter);
    // The shortcut is for the other filters only: a kernel filter runs even at an equal size.
    if (!kernel && Source.GetWidth() == Dest.GetWidth() && Source.GetHeight() == Dest.GetHeight()) {
        Dest.Assign(&Source);
        return;
    }
    const SampleLayout L = LayoutOf(format);
    TVLResampleJob job = VLDirectResampleJob(Source, Dest, L.Channels, L.Kind, L.Bytes);
    job.OnProgress = OnProgress;
    job.Sender = Sender;
    const int32_t sw = job.SourceWidth, dw = job.DestWidth;
    // The callbacks capture the input buffer by reference and refill it for each row, so it must
    // live until the engine returns, and a row pointer holds good only until the next SourceRow
    // call.
    std::vector<uint8_t> in, out;
    if (format == vl16g) {
        // Little-endian words in the bitmap, whatever the machine.
        in.resize(size_t(sw) * 2);
        out.resize(size_t(dw) * 2);
        job.SourceRow = [&Source, &in, sw](int32_t Row) -> const void* {
            const uint8_t* p = Source.GetScanLine(Row);
            auto* w = reinterpret_cast<uint16_t*>(in.data());
            // The low byte comes first: bytes 0x34, 0x12 become the sample 0x1234, and StoreRow
            // splits it the same way.
            for (int32_t x = 0; x < sw; ++x) w[x] = static_cast<uint16_t>(p[ptrdiff_t{2} * x] | (p[2 * x + 1] << 8));
            return in.data();
        };
        job.StoreRow = [&Dest, dw](int32_t Row, const void* Samples) {
            uint8_t* p = Dest.GetScanLine(Row);
            const auto* w = static_cast<const uint16_t*>(Samples);
            for (int32_t x = 0; x < dw; ++x) {
                p[ptrdiff_t{2} * x] = static_cast<uint8_t>(w[x]);
                p[2 * x + 1] = static_cast<uint8_t>(w[x] >> 8);
            }
        };
    } else if (format == vlCIELab) {
        // a* and b* are signed: resampled as offset binary (value + 128) and turned back.
        in.resize(size_t(sw) * 3);
        job.SourceRow = [&Source, &in](int32_t Row) -> const void* {
            const uint8_t* p = Source.GetScanLine(Row);
            // Flipping the top bit keeps neighbouring values neighbours: -1 (0xFF) becomes 127 and
            // 0 becomes 128. Left as they are, they would be averaged as 255 and 0, giving about
            // 127, a strong colour in place of a neutral one. The test k % 3 leaves L*, the first
            // byte of each pixel, alone.
            for (size_t k = 0; k < in.size(); ++k) in[k] = (k % 3) ? uint8_t(p[k] ^ 0x80) : p[k];
            return in.data();
        };
        job.StoreRow = [&Dest, dw](int32_t Row, const void* Samples) {
            uint8_t* p = Dest.GetScanLine(Row);
            const auto* s = static_cast<const uint8_t*>(Samples);
            for (size_t k = 0; k < size_t(dw) * 3; ++k) p[k] = (k % 3) ? uint8_t(s[k] ^ 0x80) : s[k];
        };
    }
    // Every work row is written whole by the first pass before the second reads it.
    TVLWorkBitmap work;
    // The last argument is bits per pixel, for example 8 * 6 = 48 for vl48RGB.
    work.AllocateScratch(dw, job.SourceHeight, 8 * L.Bytes);
    job.WorkRow = [&work](int32_t Row) -> void* { return work.GetScanline(Row); };
    if (kernel)
        VLKernelResample(job, Filter);
    else
        VLLinearResample(job, false);
    // The engine works on rows obtained from both bitmaps, so their maps are freed only after it
    // has returned.
    Dest.FreeAllMaps();
    Source.FreeAllMaps();
}

// The colours of a vl8p bitmap as a vl24RGB one.
void PaletteToRGB(TVLBitmap& Source, TVLBitmap& RGB) {
    const int32_t w = Source.GetWidth(), h = Source.GetHeight();
    RGB.Allocate(w, h, vl24RGB);
    // With 256 entries any pixel byte is a valid index into the table, even one beyond the colours
    // the bitmap really uses.
    std::vector<TRGB> palette(256, TRGB{0, 0, 0});
    for (int32_t i = 0; i < 256; ++i) palette[size_t(i)] = Source.GetPalette(i);
    // The source is declared as only read, so rows held in a file are not written back.
    TVLAccessScope readOnly(Source, TVLDataAccess{vldRead});
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = Source.GetScanLine(y);
        uint8_t* d = RGB.GetScanLine(y);
        // Copying three bytes at once relies on TRGB having the byte layout of a vl24RGB pixel.
        for (int32_t x = 0; x < w; ++x) std::memcpy(d + 3 * size_t(x), &palette[s[x]], 3);
    }
    RGB.FreeAllMaps();
    Source.FreeAllMaps();
}

}  // namespace

// ---------------------------------------------------------------- kernel workers

void _ResampleEx(TVLBaseBitmap& Source, TVLBaseBitmap& Dest, TResampleFilter Filter, const TVLProgressEvent& OnProgress,
                 plat::TObject* Sender) {
    // The filter is checked ahead of the early returns, so this happens even when there is nothing
    // to resample.
    VLCheckResampleFilter(Filter);
    if (Source.GetPixelFormat() != vl24RGB || !HasPixels(Source)) return;
    if (Dest.GetWidth() <= 0 || Dest.GetHeight() <= 0) return;
    // These five filters have routines of their own; whatever else passes the check leaves the
    // switch and goes to the kernel engine.
    switch (Filter) {
        case rfFastLinear: _ResampleLinearEx(Source, Dest, OnProgress, Sender); return;
        case rfBilinear: _VLQResample(Source, Dest, 0, OnProgress, Sender); return;
        case rfBicubic: _VLQResample(Source, Dest, 1, OnProgress, Sender); return;
        case rfProjectBW: _ResampleProject24Bit(Source, Dest, false, OnProgress, Sender); return;
        case rfProjectWB: _ResampleProject24Bit(Source, Dest, true, OnProgress, Sender); return;
        default: break;
    }
    VLEnsureFormat(Dest, vl24RGB);
    TVLResampleJob job = VLDirectResampleJob(Source, Dest, 3, TVLSampleKind::U8, 3);
    job.OnProgress = OnProgress;
    job.Sender = Sender;
    // Every work row is written whole by the first pass before the second reads it.
    TVLWorkBitmap work;
    // Three channels of 8 bits make 24 bits per pixel, matching the layout given to the job above.
    work.AllocateScratch(job.DestWidth, job.SourceHeight, 24);
    job.WorkRow = [&work](int32_t Row) -> void* { return work.GetScanline(Row); };
    VLKernelResample(job, Filter);
    VLReleaseRows(Dest);
    VLReleaseRows(Source);
}

void _Resample1bitEx(TVLBitmap& Source, TVLBitmap& Dest, TResampleFilter Filter) {
    VLCheckResampleFilter(Filter);
    if (Source.GetPixelFormat() != vl1g || !HasPixels(Source)) return;
    if (Dest.GetWidth() <= 0 || Dest.GetHeight() <= 0) return;
    // The three linear and cubic filters share one routine for one-bit sources, so choosing
    // between them makes no difference here.
    switch (Filter) {
        case rfFastLinear:
        case rfBilinear:
        case rfBicubic: _ResampleLinear1BitEx(Source, Dest); return;
        case rfProjectBW: _ResampleProject1Bit(Source, Dest, false); return;
        case rfProjectWB: _ResampleProject1Bit(Source, Dest, true); return;
        default: break;
    }
    // A kernel yields levels between black and white, which one bit cannot hold, hence the 24-bit
    // result.
    VLEnsureFormat(Dest, vl24RGB);
    // The job is filled by hand because neither side's rows can be used directly: bits are widened
    // on reading and grey is tripled on storing. The callbacks and the work mask deal in one byte
    // per pixel, so the job's default channel count and sample kind have to agree with that.
    TVLResampleJob job;
    job.SourceWidth = Source.GetWidth();
    job.SourceHeight = Source.GetHeight();
    job.DestWidth = Dest.GetWidth();
    job.DestHeight = Dest.GetHeight();
    // A set pixel counts 255, a clear one 0.
    std::vector<uint8_t> bytes(static_cast<size_t>(job.SourceWidth));
    job.SourceRow = [&Source, &bytes](int32_t Row) -> const void* {
        const uint8_t* p = Source.GetScanLine(Row);
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 with the mask 0x80 >> 2 =
        // 0x20.
        for (size_t x = 0; x < bytes.size(); ++x) bytes[x] = (p[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        return bytes.data();
    };
    TVLMask work;
    work.AllocateBits(job.DestWidth, job.SourceHeight, 8);
    job.WorkRow = [&work](int32_t Row) -> void* { return work.GetScanLine(Row); };
    const int32_t dw = job.DestWidth;
    job.StoreRow = [&Dest, dw](int32_t Row, const void* Samples) {
        uint8_t* d = Dest.GetScanLine(Row);
        const auto* s = static_cast<const uint8_t*>(Samples);
        // The single grey sample goes to all three channels, so their order does not matter.
        for (int32_t x = 0; x < dw; ++x) d[ptrdiff_t{3} * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
    };
    VLKernelResample(job, Filter);
    Dest.FreeAllMaps();
    Source.FreeAllMaps();
}

void _ResampleAlphaEx(TVLBitmap& Source, TVLBitmap& Dest, TResampleFilter Filter) {
    VLCheckResampleFilter(Filter);
    // The test is on the bit count, not on the format, so any 8-bit source is accepted and its
    // bytes are resampled as plain values.
    if (Source.GetBitCount() != 8 || !HasPixels(Source)) return;
    if (Dest.GetWidth() <= 0 || Dest.GetHeight() <= 0) return;
    if (!VLIsKernelFilter(Filter)) {
        _ResampleLinearAlpha(Source, Dest);
        return;
    }
    // Only the depth changes here: Dest is allocated again at its own width and height, which say
    // what size to resample to.
    if (Dest.GetBitCount() != 8) Dest.Allocate(Dest.GetWidth(), Dest.GetHeight(), vl8g);
    TVLResampleJob job = VLDirectResampleJob(Source, Dest, 1, TVLSampleKind::U8, 1);
    TVLMask work;
    work.AllocateBits(job.DestWidth, job.SourceHeight, 8);
    job.WorkRow = [&work](int32_t Row) -> void* { return work.GetScanLine(Row); };
    VLKernelResample(job, Filter);
    Dest.FreeAllMaps();
    Source.FreeAllMaps();
}

// ---------------------------------------------------------------- entry points

void _VLSetAlpha0Color(TVLBitmap& Bitmap, TRGB Color) {
    // Only vl24RGB pixels can take the three-byte colour written below; other formats are left
    // unchanged.
    if (Bitmap.GetPixelFormat() != vl24RGB || !Bitmap.GetHasAlphaChannel()) return;
    TVLBitmap& alpha = *Bitmap.GetAlphaChannel();
    if (alpha.GetBitCount() != 8) return;
    // The alpha channel may differ in size from the picture, so only the area they share is
    // visited.
    const int32_t w = std::min(Bitmap.GetWidth(), alpha.GetWidth());
    const int32_t h = std::min(Bitmap.GetHeight(), alpha.GetHeight());
    TVLAccessScope readOnly(alpha, TVLDataAccess{vldRead});
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* a = alpha.GetScanLine(y);
        uint8_t* p = Bitmap.GetScanLine(y);
        for (int32_t x = 0; x < w; ++x)
            if (a[x] == 0) std::memcpy(p + 3 * size_t(x), &Color, 3);
    }
    Bitmap.FreeAllMaps();
    alpha.FreeAllMaps();
}

void _VLResampleVLBitmap(TVLBitmap& Source, TVLBitmap& Dest, TResampleFilter Filter, const TVLProgressEvent& OnProgress,
                         plat::TObject* Sender) {
    // The condition limits the check to values past rfProjectWB; rfNone is a valid choice here and
    // leads to the plain stretch below.
    if (Filter > rfProjectWB) VLCheckResampleFilter(Filter);
    // Resampling a bitmap into itself would overwrite rows still to be read, so the pixels are
    // copied first. The copy is a different object, so the recursion goes one level deep.
    if (&Source == &Dest) {
        TVLBitmap copy;
        copy.Assign(&Source);
        _VLResampleVLBitmap(copy, Dest, Filter, OnProgress, Sender);
        return;
    }
    if (!HasPixels(Source) || Dest.GetWidth() <= 0 || Dest.GetHeight() <= 0) return;
    const bool hasAlpha = Source.GetHasAlphaChannel();
    // Transparent pixels may hide any colour, and averaging would let it bleed into visible pixels
    // beside them; a neutral grey limits that. This writes to Source itself, so a caller that must
    // keep those hidden colours has to pass a copy.
    if (hasAlpha) _VLSetAlpha0Color(Source, TRGB{128, 128, 128});

    const TVLPixelFormat format = Source.GetPixelFormat();
    if (Filter == rfNone) {
        _VLBmpStretchEx(Source, Dest, OnProgress, Sender);
    } else {
        switch (format) {
            case vl1g:
                // Projections keep one bit per pixel, while the other filters need room for levels
                // in between.
                VLEnsureFormat(Dest, IsProjection(Filter) ? vl1g : vl24RGB);
                _Resample1bitEx(Source, Dest, Filter);
                break;
            case vl24RGB: _ResampleEx(Source, Dest, Filter, OnProgress, Sender); break;
            case vl8p: {
                // Palette indices cannot be averaged: halfway between entries 10 and 20 lies entry
                // 15, which may be an unrelated colour. The colours are looked up first and
                // resampled as RGB.
                TVLBitmap rgb;
                PaletteToRGB(Source, rgb);
                _ResampleEx(rgb, Dest, Filter, OnProgress, Sender);
                break;
            }
            case vl8g:
            case vl16g:
            case vl32f:
            case vlCMYK:
            case vl48RGB:
            case vlCIELab: ResampleChannels(Source, Dest, Filter, OnProgress, Sender); break;
            case vlnull: break;
        }
    }

    if (hasAlpha) {
        TVLBitmap* alpha = Source.GetAlphaChannel();
        TVLBitmap* destAlpha = Dest.GetAlphaChannel();
        if (alpha && destAlpha) {
            // Alpha follows the choice made for the colours, stretched for rfNone and resampled
            // otherwise. No progress callback is passed, so OnProgress hears only of the colours.
            if (Filter == rfNone)
                _VLBmpStretchEx(*alpha, *destAlpha);
            else
                _ResampleAlphaEx(*alpha, *destAlpha, Filter);
            // The flag is taken over from the source's channel; the new alpha values are not
            // examined for it.
            destAlpha->Full = alpha->Full;
        }
    }
}

void _VLResampleVLBitmap2(TVLBitmap& Bitmap, TResampleFilter Filter, int32_t NewWidth, int32_t NewHeight,
                          const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    // Checking here, before the resize, catches a bad filter while Bitmap is still unchanged.
    if (Filter > rfProjectWB) VLCheckResampleFilter(Filter);
    if (!HasPixels(Bitmap) || NewWidth < 1 || NewHeight < 1) return;
    // Resize changes Bitmap in place, so the copy keeps the original pixels to resample from.
    // Resize serves to give Bitmap its new dimensions, which the call below reads as the target
    // size; both images are in memory at once.
    TVLBitmap copy;
    copy.Assign(&Bitmap);
    Bitmap.Resize(NewWidth, NewHeight, 0, 255, vlhLeft, vlvTop);
    _VLResampleVLBitmap(copy, Bitmap, Filter, OnProgress, Sender);
}

}  // namespace velbrin
