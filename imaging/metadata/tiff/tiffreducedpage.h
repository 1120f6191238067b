// A TIFF page made smaller while it is decoded, as a preview asks for it: the page is decoded a
// band of rows at a time, and every block of Factor x Factor pixels becomes one pixel (the covered
// pixels averaged), so that a page of any size costs the memory of a band and of the reduced
// picture, never of the whole page.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/metadata/tiff/tiffbands.h"

namespace velbrin {

// The whole factor a page of Width x Height is reduced by so that it still covers Wanted Width x
// Wanted Height (as the JPEG reader's reduced decoding does); 1 when it is not reduced.
int32_t TIFFReductionFactor(int32_t Width, int32_t Height, int32_t WantedWidth, int32_t WantedHeight);

class TTIFFReducedPage : public TTIFFBandSink {
public:
    // A page of Width x Height pixels reduced by Factor (at least 2): ceil(Width / Factor) x
    // ceil(Height / Factor) pixels.
    TTIFFReducedPage(int32_t Width, int32_t Height, int32_t Factor);

    void Rows(TVLBitmap& Pixels, TVLMask* Alpha, int32_t First, int32_t Count) override;

    // The reduced picture: 1-bit and palette pages become 24-bit colour (their grey and colours
    // averaged), the other formats keep theirs. Empty until a row was handed on.
    TVLBitmap& Picture() { return FPicture; }
    // The reduced alpha channel; null when the page has none.
    TVLMask* Alpha() { return FAlpha.get(); }

private:
    void Reduce(int32_t Rows);

    int32_t FWidth, FHeight, FFactor;
    int32_t FReducedWidth, FReducedHeight;
    TVLBitmap FGather;  // the page rows of the block row being gathered
    TVLBitmap FGatherAlpha;
    TVLBitmap FPicture;
    std::unique_ptr<TVLMask> FAlpha;
    int32_t FNext = 0;  // the reduced row the gathered rows make
};

}  // namespace velbrin
