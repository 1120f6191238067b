/*
 * Writes a bitmap as a PCX picture, either to a stream or in place of a named file. The stream
 * writer settles on 1, 4, 8 or 24 bits per pixel, converts a private copy if the bitmap has
 * another layout, and then writes a 128-byte header, the lines in row order and, at 8 bits, a
 * trailing palette. These steps share one colour table, which has to be final before the header
 * goes out. Failure and cancelling travel through the progress record, which the file version
 * checks before the new file may replace the old one.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "imaging/core/vlbytes.h"
#include "imaging/core/vldither.h"
#include "imaging/core/vlquantizer.h"
#include "imaging/core/vlstreamutils.h"
#include "imaging/formats/pcx/pcx.h"
#include "platform/rtl/safefile.h"

namespace velbrin {

namespace {

// Run-length coding of one line of Count bytes; runs never cross the line. An odd Count gets a
// literal 0 so that the coded line matches the even bytes-per-line value.
void EncodeLine(const uint8_t* Line, int32_t Count, std::vector<uint8_t>& Out) {
    int32_t i = 0;
    while (i < Count) {
        int32_t Run = 1;
        while (i + Run < Count && Run < 63 && Line[i + Run] == Line[i]) ++Run;
        // A byte with both top bits set reads as a run count, so even a single 0xC8 is coded as
        // 0xC1 0xC8. The count has six bits, hence the limit of 63: 100 equal bytes become 0xFF
        // and 0xE5, each followed by the value.
        if (Run > 1 || Line[i] >= 0xC0) {
            Out.push_back(uint8_t(0xC0 + Run));
            Out.push_back(Line[i]);
        } else {
            Out.push_back(Line[i]);
        }
        i += Run;
    }
    if (Count & 1) Out.push_back(0);
}

}  // namespace

void WritePcxStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
    if (Bitmap.IsEmpty() || Bitmap.PixelFormat() == vlnull) {
        Progress.Abort("no picture to save");
        return;
    }
    const int32_t Width = Bitmap.GetWidth(), Height = Bitmap.GetHeight();
    // The bounds are stored as size minus one, so 65536 still fits, as 65535.
    if (Width > 65536 || Height > 65536) {
        Progress.Abort(std::string("a picture of ") + std::to_string(Width) + " x " + std::to_string(Height) +
                       " exceeds what PCX can hold");  // the header holds 16-bit bounds
        return;
    }
    // Layouts PCX has no place for are written as 24-bit colour.
    int32_t t = Params.BitsPerSample == 1 ? 1 : Params.BitsPerSample * Params.SamplesPerPixel;
    // 8 bits by 3 samples gives 24 and 8 by 1 gives 8, while 2 by 1 or 8 by 4 ends up as 24.
    if (t != 1 && t != 4 && t != 8) t = 24;

    std::unique_ptr<TVLBitmap> Own;
    TVLBitmap* W = &Bitmap;
    // Converts a copy, so the caller's bitmap keeps its layout; Own holds the copy and W points to
    // it from then on.
    auto CopyAs = [&](TVLPixelFormat Format) {
        auto Copy = std::make_unique<TVLBitmap>();
        Copy->Assign(W);
        Copy->ConvertToPixelFormat(Format);
        Own = std::move(Copy);
        W = Own.get();
    };
    std::array<TRGB, 256> Palette{};
    // Black and white serve a bitmap that is 1-bit already and the plain conversion;
    // _ConvertTo1bitEx supplies two colours of its own.
    Palette[1] = TRGB{255, 255, 255};
    std::unique_ptr<TVLQuantizer> Quantizer;
    if (t == 1) {
        if (W->PixelFormat() != vl1g) {
            TRGB C0{}, C1{};
            if (auto Two = _ConvertTo1bitEx(*W, C0, C1)) {
                Own = std::move(Two);
                W = Own.get();
                Palette[0] = C0;
                Palette[1] = C1;
            } else {
                CopyAs(vl1g);
            }
        }
    } else {
        if (W->PixelFormat() != vl24RGB) CopyAs(vl24RGB);
        // The quantizer is given the palette's own storage, from which the header and the trailer
        // take their colours, so it must be built before either is written.
        if (t == 4) Quantizer = std::make_unique<TVLQuantizer>(*W, std::span<TRGB>(Palette.data(), 16), 16);
        if (t == 8) Quantizer = std::make_unique<TVLQuantizer>(*W, std::span<TRGB>(Palette), 256);
    }

    int32_t Bits = 8, Planes = 1, Bytes = Width;
    if (t == 1) {
        Bits = 1;
        Bytes = (Width + 7) / 8;
    } else if (t == 4) {
        Bits = 4;
        Bytes = (Width + 1) / 2;
    } else if (t == 24) {
        Planes = 3;
    }
    // Bytes per line are rounded up to even: 17 pixels at 1 bit need 3 bytes and are stored as 4.
    const int32_t Bpl = Bytes + (Bytes & 1);
    const bool RLE = Params.PCX_Compression != ioPCX_UNCOMPRESSED;

    uint8_t H[128] = {};
    H[0] = 10;
    H[1] = uint8_t(Params.PCX_Version);
    H[2] = RLE ? 1 : 0;
    H[3] = uint8_t(Bits);
    VLPutLE16(H + 8, uint16_t(Width - 1));
    VLPutLE16(H + 10, uint16_t(Height - 1));
    VLPutLE16(H + 12, uint16_t(Params.DpiX));
    VLPutLE16(H + 14, uint16_t(Params.DpiY));
    if (t == 1 || t == 4)
        for (int i = 0; i < 16; ++i) {
            H[16 + i * 3] = Palette[i].r;
            H[16 + i * 3 + 1] = Palette[i].g;
            H[16 + i * 3 + 2] = Palette[i].b;
        }
    H[65] = uint8_t(Planes);
    VLPutLE16(H + 66, uint16_t(Bpl));
    VLPutLE16(H + 68, t == 24 ? 0 : 1);
    std::atomic<bool>* Failed = Progress.AbortFlag;
    SafeStreamWrite(Stream, Failed, H, sizeof(H));

    std::vector<uint8_t> Line(size_t(Bpl) * Planes, 0), Out;
    for (int32_t y = 0; y < Height; ++y) {
        if (Progress.ProgressEvent) Progress.ProgressEvent(Progress.Sender, int(y * (100.0 / Height)));
        if (Progress.Aborted()) break;
        const uint8_t* Src = W->GetScanLine(y);
        const auto* Rgb = reinterpret_cast<const TRGB*>(Src);
        // Clearing matters twice: the 4-bit case only sets bits, and the pad byte of an odd line
        // must be 0.
        std::fill(Line.begin(), Line.end(), 0);
        switch (t) {
            case 1: std::memcpy(Line.data(), Src, size_t(Bytes)); break;
            case 4:
                for (int32_t x = 0; x < Width; ++x) {
                    const auto Index = uint8_t(std::clamp(Quantizer->GetRGBIndex(Rgb[x]), 0, 15));
                    // The left pixel takes the high half, so indices 3 and 10 give 0x3A. The clamp
                    // keeps an index from spilling into its neighbour.
                    Line[x / 2] |= (x & 1) ? Index : uint8_t(Index << 4);
                }
                break;
            case 8:
                for (int32_t x = 0; x < Width; ++x)
                    Line[x] = uint8_t(std::clamp(Quantizer->GetRGBIndex(Rgb[x]), 0, 255));
                break;
            default:
                for (int32_t x = 0; x < Width; ++x) {
                    Line[x] = Rgb[x].r;
                    Line[Bpl + x] = Rgb[x].g;
                    Line[2 * Bpl + x] = Rgb[x].b;
                }
                break;
        }
        for (int32_t p = 0; p < Planes; ++p) {
            if (RLE) {
                Out.clear();
                // Each plane is coded by itself, and from Bytes rather than Bpl, because
                // EncodeLine adds the pad byte; the uncompressed branch takes it from the cleared
                // buffer.
                EncodeLine(Line.data() + size_t(p) * Bpl, Bytes, Out);
                SafeStreamWrite(Stream, Failed, Out.data(), int64_t(Out.size()));
            } else {
                SafeStreamWrite(Stream, Failed, Line.data() + size_t(p) * Bpl, Bpl);
            }
        }
    }
    // Readers look for this table in the last 769 bytes (the marker and 256 colours of 3 bytes),
    // so nothing may follow it.
    if (t == 8 && !Progress.Aborted()) {
        uint8_t P[769];
        P[0] = 12;
        for (int i = 0; i < 256; ++i) {
            P[1 + i * 3] = Palette[i].r;
            P[2 + i * 3] = Palette[i].g;
            P[3 + i * 3] = Palette[i].b;
        }
        SafeStreamWrite(Stream, Failed, P, sizeof(P));
    }
}

namespace {
// Raised inside the file replacement to keep the old file when the writer stopped.
struct TPcxWriteStopped {};
}  // namespace

void WritePcx(const std::string& FileName, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
    try {
        plat::SafeReplaceFile(FileName, [&](plat::TStream& File) {
            WritePcxStream(File, Bitmap, Params, Progress);
            // This also covers a bitmap that WritePcxStream refused before writing a byte. The
            // handler below can drop the exception because Progress already carries the abort.
            if (Progress.Aborted()) throw TPcxWriteStopped();
        });
    } catch (const TPcxWriteStopped&) {}
}

}  // namespace velbrin
