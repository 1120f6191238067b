/*
 * Writes a bitmap to a stream as a Targa picture with an extension area and footer. Params decides
 * the depth: 1 bit, 8-bit grey, 8-bit mapped, or 24-bit, which becomes 32-bit when a usable mask
 * is given. The pixels are first brought to vl1g or vl24RGB in a private copy if needed. Header,
 * ID, colour map and rows then go out in that order, each row optionally through the run-length
 * coder. The extension area comes after the rows, because the footer must hold its offset.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/core/vlbytes.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vldither.h"
#include "imaging/core/vlquantizer.h"
#include "imaging/core/vlstreamutils.h"
#include "imaging/formats/tga/targa.h"
#include "platform/rtl/datetime.h"

namespace velbrin {

namespace {

constexpr char kSignature[] = "TRUEVISION-XFILE.";

// A ratio as a 16-bit numerator over a 16-bit denominator: value x 10000 over 10000, or over a
// smaller denominator when the numerator would not fit.
void Ratio(double Value, uint8_t* p) {
    // Written as a negated test so that NaN also becomes 0, stored as 0 over 10000.
    if (!(Value > 0)) Value = 0;
    uint32_t Den = 10000;
    // Above 6.5535 the numerator would pass 16 bits, so the denominator shrinks: 10 gives 6553,
    // and the numerator is then 65530. The lower bound of 1 keeps huge values from giving a zero
    // denominator.
    if (Value * Den > 65535) Den = static_cast<uint32_t>(std::max(1.0, std::trunc(65535 / Value)));
    const double Num = std::min(65535.0, std::trunc(Value * Den));
    VLPutLE16(p, uint16_t(Num));
    VLPutLE16(p + 2, Den);
}

// Run-length coding of one row of Count values of Size bytes each.
void EncodeRLE(const uint8_t* Row, int32_t Count, int32_t Size, std::vector<uint8_t>& Out) {
    auto Same = [&](int32_t a, int32_t b) {
        return std::memcmp(Row + static_cast<ptrdiff_t>(a) * Size, Row + static_cast<ptrdiff_t>(b) * Size,
                           size_t(Size)) == 0;
    };
    int32_t i = 0;
    while (i < Count) {
        int32_t Run = 1;
        while (i + Run < Count && Run < 128 && Same(i, i + Run)) ++Run;
        // Two equal pixels already make a run. For A A A B C this writes 0x82 A, then the raw
        // packet 0x01 B C.
        if (Run >= 2) {
            // The low 7 bits hold the count less one, which is why both packet kinds stop at 128
            // pixels.
            Out.push_back(uint8_t(0x80 + Run - 1));
            Out.insert(Out.end(), Row + static_cast<ptrdiff_t>(i) * Size, Row + static_cast<ptrdiff_t>(i + 1) * Size);
            i += Run;
            continue;
        }
        // A raw packet takes pixels while each differs from the next one.
        const int32_t First = i;
        int32_t n = 0;
        // Stops before a pixel that equals its successor, leaving the pair to the next run packet.
        // The n == 0 test guarantees that each packet takes at least one pixel, so the outer loop
        // advances.
        while (i < Count && n < 128 && (n == 0 || i + 1 >= Count || !Same(i, i + 1))) {
            ++n;
            ++i;
        }
        Out.push_back(uint8_t(n - 1));
        Out.insert(Out.end(), Row + static_cast<ptrdiff_t>(First) * Size,
                   Row + static_cast<ptrdiff_t>(First + n) * Size);
    }
}

}  // namespace

void WriteTGAStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                    TVLMask* Mask) {
    if (Bitmap.IsEmpty() || Bitmap.PixelFormat() == vlnull) {
        Progress.Abort("no picture to save");
        return;
    }
    // The stream may already hold data before the picture; the footer's offset counts from here.
    const int64_t Start = Stream.Position();
    const int32_t Width = Bitmap.GetWidth(), Height = Bitmap.GetHeight();
    if (Width > 65535 || Height > 65535) {
        Progress.Abort("a picture of " + std::to_string(Width) + " x " + std::to_string(Height) +
                       " exceeds what Targa's 16-bit sizes can hold");
        return;
    }
    std::unique_ptr<TVLBitmap> Own;
    TVLBitmap* W = &Bitmap;
    // Copies from W before Own is replaced, since W may point into Own. The caller's bitmap is not
    // converted.
    auto CopyAs = [&](TVLPixelFormat Format) {
        auto Copy = std::make_unique<TVLBitmap>();
        Copy->Assign(W);
        Copy->ConvertToPixelFormat(Format);
        Own = std::move(Copy);
        W = Own.get();
    };
    if (W->PixelFormat() != vl24RGB && W->PixelFormat() != vl1g) CopyAs(vl24RGB);

    // A mask that is full, not 8-bit or of another size is ignored and the picture goes out
    // without alpha.
    const bool WithMask =
        Mask && !Mask->Full && Mask->BitsPerPixel() == 8 && Mask->Width() == Width && Mask->Height() == Height;
    int32_t Depth = 24;
    int32_t MapEntries = 0;  // colour-mapped output: entries of the map
    bool Grey = false;
    std::array<TRGB, 256> Palette{};
    std::unique_ptr<TVLQuantizer> Quantizer;
    if (Params.SamplesPerPixel == 1 && Params.BitsPerSample == 1) {
        Depth = 1;
        if (W->PixelFormat() != vl1g) {
            TRGB C0{}, C1{};
            // A null result falls back to the plain vl1g conversion.
            if (auto Two = _ConvertTo1bitEx(*W, C0, C1)) {
                Own = std::move(Two);
                W = Own.get();
            } else {
                CopyAs(vl1g);
            }
        }
        // Changes the caller's record too, so that it agrees with the uncompressed rows written.
        Params.TGA_Compressed = false;
    } else if (Params.SamplesPerPixel == 1) {
        // 8-bit indices or grey levels; 4 bits ask for a 16-colour map.
        Depth = 8;
        // The row loop reads 8-bit sources as TRGB pixels, so 1-bit rows must be expanded first.
        if (W->PixelFormat() == vl1g) CopyAs(vl24RGB);
        Grey = Params.TGA_GrayLevel;
        if (!Grey) {
            MapEntries = Params.BitsPerSample == 4 ? 16 : 256;
            // Kept until the rows are written, as it also maps each pixel to its palette index.
            Quantizer = std::make_unique<TVLQuantizer>(*W, std::span<TRGB>(Palette.data(), MapEntries), MapEntries);
            Params.ColorMap.assign(Palette.begin(), Palette.begin() + MapEntries);
            Params.ColorMapCount = MapEntries;
        }
    } else if (WithMask) {
        Depth = 32;
        Params.TGA_Compressed = false;
    }
    // Reached when a 1-bit source is saved in colour: the 24 and 32-bit rows need three bytes per
    // pixel.
    if (Depth >= 24 && W->PixelFormat() == vl1g) CopyAs(vl24RGB);
    const bool RLE = Params.TGA_Compressed && (Depth == 8 || Depth == 24);

    std::string ID = Params.TGA_Descriptor;
    while (!ID.empty() && ID.back() == '\0') ID.pop_back();
    // With the closing NUL this makes at most 255 bytes, the largest length the header's one-byte
    // field can hold.
    if (ID.size() > 254) ID.resize(254);

    uint8_t H[18] = {};
    // The extra one counts the NUL appended to ID before it is written; the two must stay in step
    // or readers will misplace the map and pixels.
    H[0] = uint8_t(ID.size() + 1);
    H[1] = MapEntries > 0 ? 1 : 0;
    // The run-length types are the plain ones plus 8: mapped 1 and 9, true colour 2 and 10, grey
    // or 1-bit 3 and 11.
    if (Depth == 1 || (Depth == 8 && Grey))
        H[2] = RLE ? 11 : 3;
    else if (MapEntries > 0)
        H[2] = RLE ? 9 : 1;
    else
        H[2] = RLE ? 10 : 2;
    VLPutLE16(H + 5, uint16_t(MapEntries));
    H[7] = MapEntries > 0 ? 24 : 0;
    VLPutLE16(H + 8, uint16_t(Params.TGA_XPos));
    VLPutLE16(H + 10, uint16_t(Params.TGA_YPos));
    VLPutLE16(H + 12, uint16_t(Width));
    VLPutLE16(H + 14, uint16_t(Height));
    H[16] = uint8_t(Depth);
    // Bit 0x20 puts the first row at the top, matching the loop from y = 0. The low bits give the
    // number of alpha bits, so 32-bit output has 0x28.
    H[17] = uint8_t(0x20 | (Depth == 32 ? 8 : 0));
    std::atomic<bool>* Failed = Progress.AbortFlag;
    SafeStreamWrite(Stream, Failed, H, sizeof(H));
    ID.push_back('\0');
    SafeStreamWrite(Stream, Failed, ID.data(), int64_t(ID.size()));
    for (int32_t i = 0; i < MapEntries; ++i) SafeStreamWrite(Stream, Failed, &Palette[i], 3);

    // Four bytes per pixel fit the widest row built here; 8-bit rows use only the first quarter.
    std::vector<uint8_t> Row(size_t(Width) * 4), Out;
    Progress.StepsDone = 0;
    for (int32_t y = 0; y < Height; ++y) {
        const uint8_t* Src = W->GetScanLine(y);
        const uint8_t* Data = Src;
        int64_t Length = 0;
        if (Depth == 1) {
            // Rounds up to whole bytes: 10 pixels take 2.
            Length = (Width + 7) / 8;
        } else if (Depth == 8) {
            const auto* P = reinterpret_cast<const TRGB*>(Src);
            for (int32_t x = 0; x < Width; ++x)
                Row[x] = uint8_t(Grey ? _RGBToGray(P[x]) : std::clamp(Quantizer->GetRGBIndex(P[x]), 0, MapEntries - 1));
            Data = Row.data();
            Length = Width;
        } else if (Depth == 24) {
            // Data still points at the scan line, so the row needs no copy.
            Length = int64_t(Width) * 3;
        } else {
            const uint8_t* M = Mask->GetScanLine(y);
            for (int32_t x = 0; x < Width; ++x) {
                std::memcpy(&Row[static_cast<ptrdiff_t>(x) * 4], Src + static_cast<ptrdiff_t>(x) * 3, 3);
                Row[x * 4 + 3] = M[x];
            }
            Data = Row.data();
            Length = int64_t(Width) * 4;
        }
        if (RLE) {
            Out.clear();
            // Called once per row, so no packet crosses a row boundary.
            EncodeRLE(Data, Width, Depth / 8, Out);
            SafeStreamWrite(Stream, Failed, Out.data(), int64_t(Out.size()));
        } else {
            SafeStreamWrite(Stream, Failed, Data, Length);
        }
        ++Progress.StepsDone;
        if (Progress.ProgressEvent)
            Progress.ProgressEvent(Progress.Sender, int(int64_t(Progress.StepsDone) * 100 / Height));
    }

    // The extension area and the footer.
    const int64_t ExtOffset = Stream.Position() - Start;
    // Zeroed, so fields not set below read as empty and texts stay NUL-terminated.
    uint8_t E[495] = {};
    VLPutLE16(E, 495);
    // Copies at most 40 characters, leaving the last byte of the 41-byte field as its NUL.
    std::memcpy(E + 2, Params.TGA_Author.data(), std::min<size_t>(Params.TGA_Author.size(), 40));
    int Year, Month, Day, Hour, Minute, Second, Ms;
    plat::DecodeDateTime(Params.TGA_Date, Year, Month, Day, Hour, Minute, Second, Ms);
    // The format stores month and day before the year.
    const int Stamp[6] = {Month, Day, Year, Hour, Minute, Second};
    for (int i = 0; i < 6; ++i)
        VLPutLE16(E + 367 + static_cast<ptrdiff_t>(i) * 2, uint16_t(std::clamp(Stamp[i], 0, 65535)));
    std::memcpy(E + 379, Params.TGA_ImageName.data(), std::min<size_t>(Params.TGA_ImageName.size(), 40));
    E[470] = 0;
    E[471] = Params.TGA_Background.r;
    E[472] = Params.TGA_Background.g;
    E[473] = Params.TGA_Background.b;
    Ratio(Params.TGA_AspectRatio, E + 474);
    Ratio(Params.TGA_Gamma, E + 478);
    SafeStreamWrite(Stream, Failed, E, sizeof(E));
    uint8_t F[26] = {};
    VLPutLE32(F, uint32_t(ExtOffset));
    // The copy includes the terminating NUL: 18 bytes from offset 8 fill the 26-byte footer
    // exactly. The four bytes before it stay 0, meaning no developer directory.
    std::memcpy(F + 8, kSignature, sizeof(kSignature));
    SafeStreamWrite(Stream, Failed, F, sizeof(F));
}

}  // namespace velbrin
