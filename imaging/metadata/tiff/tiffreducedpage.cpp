/*
 * Shrinks a page while its rows arrive: each incoming row is added into sums kept per block, and
 * once a block row is complete, the rounded means become one row of the smaller picture and the
 * sums start again at zero. Rows sets up the picture at the first usable band, then drives Add and
 * Emit. Output rows are placed by counting the rows handed on, so bands have to come top to bottom
 * without gaps or repeats.
 */
#include "imaging/metadata/tiff/tiffreducedpage.h"

#include <algorithm>
#include <cstring>

namespace velbrin {

namespace {

// The format a reduced page of Format is held in.
TVLPixelFormat ReducedFormat(TVLPixelFormat Format) {
    // A mean of black and white bits is a grey, and palette indices cannot be averaged, so both
    // formats widen.
    if (Format == vl1g) return vl8g;
    if (Format == vl8p) return vl24RGB;
    return Format;
}

// The channels summed of a pixel of Format, and whether they are 16-bit.
int32_t Channels(TVLPixelFormat Format) {
    switch (Format) {
        case vl1g:
        case vl8g:
        case vl16g: return 1;
        case vl8p:
        case vl24RGB:
        case vl48RGB: return 3;
        case vlCMYK: return 4;
        // Zero marks a format as not reducible; TIFFReducible tests for just that.
        default: return 0;
    }
}

uint16_t Word(const uint8_t* At) {
    uint16_t V = 0;
    std::memcpy(&V, At, sizeof V);
    return V;
}

}  // namespace

int32_t TIFFReductionFactor(int32_t Width, int32_t Height, int32_t WantedWidth, int32_t WantedHeight) {
    if (Width <= 0 || Height <= 0 || WantedWidth <= 0 || WantedHeight <= 0) return 1;
    // The smaller ratio wins, so neither side falls below the wanted size: 1000 x 500 for 200 x
    // 200 gives min(5, 2) = 2, a picture of 500 x 250.
    return std::max(1, std::min(Width / WantedWidth, Height / WantedHeight));
}

bool TIFFReducible(TVLPixelFormat Format) { return Channels(Format) > 0; }

TTIFFReducedPage::TTIFFReducedPage(int32_t Width, int32_t Height, int32_t Factor)
    : FWidth(std::max(Width, 1)),
      FHeight(std::max(Height, 1)),
      FFactor(std::max(Factor, 1)),
      FReducedWidth((FWidth + FFactor - 1) / FFactor),
      FReducedHeight((FHeight + FFactor - 1) / FFactor) {}

void TTIFFReducedPage::Rows(TVLBitmap& Pixels, TVLMask* Alpha, int32_t First, int32_t Count) {
    const TVLPixelFormat Format = Pixels.GetPixelFormat();
    if (!TIFFReducible(Format) || Pixels.GetWidth() < FWidth) return;
    // The first band's format settles the channel count and the picture's format for the whole
    // page, so later bands must come in the same one.
    if (FPicture.IsEmpty()) {
        FChannels = Channels(Format);
        FSums.assign(size_t(FReducedWidth) * size_t(FChannels), 0);
        FPicture.Allocate(FReducedWidth, FReducedHeight, ReducedFormat(Format));
        for (int32_t y = 0; y < FReducedHeight; ++y)
            std::memset(FPicture.GetScanLine(y), 0, size_t(FPicture.GetRowLen()));
    }
    if (Alpha != nullptr && Alpha->BitsPerPixel() == 8 && Alpha->Width() >= FWidth && !FAlpha) {
        FAlpha = std::make_unique<TVLMask>();
        FAlpha->AllocateBits(FReducedWidth, FReducedHeight, 8);
        // Reduced rows emitted before the first usable mask came stay opaque.
        FAlpha->Fill(255);
        FAlpha->Full = true;
        FAlphaSums.assign(size_t(FReducedWidth), uint64_t(255) * FFactor * FGathered);
    }
    for (int32_t r = 0; r < Count && First + r < FHeight && FNext < FReducedHeight; ++r) {
        Add(Pixels, r, Alpha);
        // The last page row closes a short block row: with 10 rows and a factor of 4, Emit runs
        // after rows 3, 7 and 9, the last time with two rows gathered.
        if (++FGathered == FFactor || First + r == FHeight - 1) Emit();
    }
}

void TTIFFReducedPage::Add(TVLBitmap& Pixels, int32_t Row, TVLMask* Alpha) {
    const TVLPixelFormat Format = Pixels.GetPixelFormat();
    const uint8_t* Line = Pixels.GetScanLine(Row);
    const size_t C = size_t(FChannels);
    // A row of zeros adds nothing (but through a palette): the rows no data reached are such.
    const size_t Bytes = (size_t(FWidth) * size_t(VLPixelFormatBitCount[Format]) + 7) / 8;
    const bool Zeros = Format != vl8p && std::all_of(Line, Line + Bytes, [](uint8_t b) { return b == 0; });
    // Each block of the row at a time: its pixels' channels summed into its sums.
    const auto Blocks = [&](auto&& AddPixel) {
        for (int32_t Block = 0, x = 0; Block < FReducedWidth; ++Block) {
            uint64_t* Sum = FSums.data() + size_t(Block) * C;
            for (const int32_t End = std::min(x + FFactor, FWidth); x < End; ++x) AddPixel(Sum, size_t(x));
        }
    };
    // A skipped row still counts in FGathered, so it pulls the mean towards zero as it should.
    switch (Zeros ? vlnull : Format) {
        case vlnull: break;
        case vl1g:
            Blocks([&](uint64_t* Sum, size_t x) { Sum[0] += uint64_t((Line[x >> 3] >> (7 - (x & 7))) & 1) * 255; });
            break;
        case vl8g: Blocks([&](uint64_t* Sum, size_t x) { Sum[0] += Line[x]; }); break;
        case vl16g: Blocks([&](uint64_t* Sum, size_t x) { Sum[0] += Word(Line + 2 * x); }); break;
        case vl8p: {
            // Entries past the palette's length stay black, so every byte value is a valid index.
            TRGB Palette[256] = {};
            for (int32_t i = 0; i < std::min(Pixels.GetPaletteLen(), 256); ++i) Palette[i] = Pixels.GetPalette(i);
            Blocks([&](uint64_t* Sum, size_t x) {
                const TRGB P = Palette[Line[x]];
                Sum[0] += P.b;
                Sum[1] += P.g;
                Sum[2] += P.r;
            });
            break;
        }
        case vl48RGB:
            Blocks([&](uint64_t* Sum, size_t x) {
                for (size_t c = 0; c < 3; ++c) Sum[c] += Word(Line + 6 * x + 2 * c);
            });
            break;
        default:  // vl24RGB, vlCMYK: a byte a channel
            Blocks([&](uint64_t* Sum, size_t x) {
                for (size_t c = 0; c < C; ++c) Sum[c] += Line[x * C + c];
            });
            break;
    }
    if (FAlpha) {
        const uint8_t* A =
            Alpha != nullptr && Alpha->BitsPerPixel() == 8 && Row < Alpha->Height() ? Alpha->GetScanLine(Row) : nullptr;
        for (int32_t x = 0; x < FWidth; ++x) FAlphaSums[size_t(x / FFactor)] += A != nullptr ? A[x] : 255;
    }
}

void TTIFFReducedPage::Emit() {
    const TVLPixelFormat Format = FPicture.GetPixelFormat();
    uint8_t* Out = FPicture.GetScanLine(FNext);
    const size_t C = size_t(FChannels);
    for (int32_t x = 0; x < FReducedWidth; ++x) {
        // Edge blocks divide by the pixels they really cover: width 10 and factor 4 leave 2
        // columns for the third block. FGathered is at least 1 here, so this is never zero.
        const uint64_t Pixels = uint64_t(std::min(FFactor, FWidth - x * FFactor)) * uint64_t(FGathered);
        for (size_t c = 0; c < C; ++c) {
            // Adding half the divisor rounds to nearest: a sum of 11 over 4 pixels gives 13 / 4 =
            // 3, not 2.
            const uint64_t Mean = (FSums[size_t(x) * C + c] + Pixels / 2) / Pixels;
            if (Format == vl16g || Format == vl48RGB) {
                const auto V = uint16_t(Mean);
                std::memcpy(Out + (size_t(x) * C + c) * 2, &V, sizeof V);
            } else {
                Out[size_t(x) * C + c] = uint8_t(Mean);
            }
        }
        if (FAlpha) {
            const auto A = uint8_t((FAlphaSums[size_t(x)] + Pixels / 2) / Pixels);
            FAlpha->GetScanLine(FNext)[x] = A;
            if (A != 255) FAlpha->Full = false;
        }
    }
    std::fill(FSums.begin(), FSums.end(), 0);
    std::fill(FAlphaSums.begin(), FAlphaSums.end(), 0);
    FGathered = 0;
    ++FNext;
}

}  // namespace velbrin
