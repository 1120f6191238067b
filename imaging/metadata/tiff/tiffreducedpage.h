// A TIFF page made smaller while it is decoded, as a preview asks for it: the page is decoded a
// band of rows at a time, and every block of Factor x Factor pixels becomes one pixel, the mean of
// the pixels it covers, so that a page of any size costs the memory of a band and of the reduced
// picture, never of the whole page.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/metadata/tiff/tiffbands.h"

namespace velbrin {

// The whole factor a page of Width x Height is reduced by so that it still covers WantedWidth x
// WantedHeight (as the JPEG reader's reduced decoding does); 1 when it is not reduced.
int32_t TIFFReductionFactor(int32_t Width, int32_t Height, int32_t WantedWidth, int32_t WantedHeight);

// Whether pages decoded into Format can be reduced: 1-bit, palette, 8- and 16-bit grey, 24- and
// 48-bit colour, CMYK.
bool TIFFReducible(TVLPixelFormat Format);

class TTIFFReducedPage : public TTIFFBandSink {
public:
    // A page of Width x Height pixels reduced by Factor (at least 1): ceil(Width / Factor) x
    // ceil(Height / Factor) pixels; the blocks at the right and bottom edges cover what is left.
    TTIFFReducedPage(int32_t Width, int32_t Height, int32_t Factor);

    void Rows(TVLBitmap& Pixels, TVLMask* Alpha, int32_t First, int32_t Count) override;

    // The reduced picture: 1-bit pages become 8-bit grey and palette pages 24-bit colour; the other
    // formats keep theirs. Empty until a row of a reducible format was handed on.
    TVLBitmap& Picture() { return FPicture; }
    // The reduced alpha channel; null when the page has none.
    TVLMask* Alpha() { return FAlpha.get(); }

private:
    void Add(TVLBitmap& Pixels, int32_t Row, TVLMask* Alpha);
    void Emit();

    int32_t FWidth, FHeight, FFactor;
    int32_t FReducedWidth, FReducedHeight;
    int32_t FChannels = 0;             // the sums kept of each reduced pixel
    std::vector<uint64_t> FSums;       // of the block row being gathered, FChannels a reduced pixel
    std::vector<uint64_t> FAlphaSums;  // one a reduced pixel, when the page has alpha
    int32_t FGathered = 0;             // page rows in the sums
    int32_t FNext = 0;                 // the reduced row the sums make
    TVLBitmap FPicture;
    std::unique_ptr<TVLMask> FAlpha;
};

}  // namespace velbrin
