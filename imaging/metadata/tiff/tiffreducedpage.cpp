#include "imaging/metadata/tiff/tiffreducedpage.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/vlresample.h"

namespace velbrin {

namespace {

// The bytes of a row of Width pixels of Format.
size_t RowBytes(int32_t Width, TVLPixelFormat Format) {
    return (size_t(std::max(Width, 0)) * size_t(VLPixelFormatBitCount[Format]) + 7) / 8;
}

// Rows 0 .. Rows - 1 of Source (with its palette) into a bitmap of their own.
void CopyRows(TVLBitmap& Source, int32_t Rows, TVLBitmap& Out) {
    const TVLPixelFormat Format = Source.GetPixelFormat();
    Out.Allocate(Source.GetWidth(), Rows, Format);
    for (int32_t i = 0; i < std::min(Source.GetPaletteLen(), Out.GetPaletteLen()); ++i)
        Out.SetPalette(i, Source.GetPalette(i));
    for (int32_t y = 0; y < Rows; ++y)
        std::memcpy(Out.GetScanLine(y), Source.GetScanLine(y), RowBytes(Source.GetWidth(), Format));
}

// The first Rows rows of Gather averaged into one row of Width pixels, written as row Row of
// Target (allocated at the first row, Height rows high, in the format the averaging gives).
void ReduceInto(TVLBitmap& Gather, int32_t Rows, int32_t Width, int32_t Height, int32_t Row, TVLBitmap& Target) {
    TVLBitmap Part;
    TVLBitmap* Source = &Gather;
    if (Rows < Gather.GetHeight()) {
        CopyRows(Gather, Rows, Part);
        Source = &Part;
    }
    const TVLPixelFormat From = Gather.GetPixelFormat();
    TVLBitmap Line;
    Line.Allocate(Width, 1, From == vl1g || From == vl8p ? vl24RGB : From);
    _VLResampleVLBitmap(*Source, Line, rfFastLinear);
    const TVLPixelFormat Format = Line.GetPixelFormat();
    if (Target.GetWidth() != Width || Target.GetHeight() != Height || Target.GetPixelFormat() != Format) {
        Target.Allocate(Width, Height, Format);
        for (int32_t y = 0; y < Height; ++y) std::memset(Target.GetScanLine(y), 0, size_t(Target.GetRowLen()));
    }
    std::memcpy(Target.GetScanLine(Row), Line.GetScanLine(0), RowBytes(Width, Format));
}

}  // namespace

int32_t TIFFReductionFactor(int32_t Width, int32_t Height, int32_t WantedWidth, int32_t WantedHeight) {
    if (Width <= 0 || Height <= 0 || WantedWidth <= 0 || WantedHeight <= 0) return 1;
    return std::max(1, std::min(Width / WantedWidth, Height / WantedHeight));
}

TTIFFReducedPage::TTIFFReducedPage(int32_t Width, int32_t Height, int32_t Factor)
    : FWidth(std::max(Width, 1)),
      FHeight(std::max(Height, 1)),
      FFactor(std::max(Factor, 1)),
      FReducedWidth((FWidth + FFactor - 1) / FFactor),
      FReducedHeight((FHeight + FFactor - 1) / FFactor) {}

void TTIFFReducedPage::Rows(TVLBitmap& Pixels, TVLMask* Alpha, int32_t First, int32_t Count) {
    const TVLPixelFormat Format = Pixels.GetPixelFormat();
    if (FGather.GetWidth() != FWidth || FGather.GetPixelFormat() != Format) {
        FGather.Allocate(FWidth, FFactor, Format);
        for (int32_t i = 0; i < std::min(Pixels.GetPaletteLen(), FGather.GetPaletteLen()); ++i)
            FGather.SetPalette(i, Pixels.GetPalette(i));
    }
    const size_t Length = RowBytes(std::min(FWidth, Pixels.GetWidth()), Format);
    for (int32_t r = 0; r < Count; ++r) {
        const int32_t y = First + r;
        if (y < FNext * FFactor || y >= FHeight) continue;
        const int32_t In = y - FNext * FFactor;
        if (In >= FFactor) break;  // rows past a block not reduced: the band sink hands rows on in order
        std::memcpy(FGather.GetScanLine(In), Pixels.GetScanLine(r), Length);
        if (Alpha != nullptr && Alpha->BitsPerPixel() == 8) {
            if (FGatherAlpha.GetWidth() != FWidth) FGatherAlpha.Allocate(FWidth, FFactor, vl8g);
            std::memcpy(FGatherAlpha.GetScanLine(In), Alpha->GetScanLine(r),
                        size_t(std::min(FWidth, Alpha->Width())));
        }
        if (In == FFactor - 1 || y == FHeight - 1) Reduce(In + 1);
    }
}

void TTIFFReducedPage::Reduce(int32_t Rows) {
    ReduceInto(FGather, Rows, FReducedWidth, FReducedHeight, FNext, FPicture);
    if (FGatherAlpha.GetWidth() == FWidth) {
        TVLBitmap Line;
        ReduceInto(FGatherAlpha, Rows, FReducedWidth, 1, 0, Line);
        if (!FAlpha) {
            FAlpha = std::make_unique<TVLMask>();
            FAlpha->AllocateBits(FReducedWidth, FReducedHeight, 8);
            FAlpha->Fill(255);
            FAlpha->Full = true;
        }
        const uint8_t* From = Line.GetScanLine(0);
        std::memcpy(FAlpha->GetScanLine(FNext), From, size_t(FReducedWidth));
        if (std::any_of(From, From + FReducedWidth, [](uint8_t a) { return a != 255; })) FAlpha->Full = false;
    }
    ++FNext;
}

}  // namespace velbrin
