/*
 * Gives access to a page's rows through a bitmap that may hold only one band of them. Asking for a
 * row below the band hands the band to the sink, clears it and moves on, so rows must be asked for
 * from top to bottom. Finish hands on what is left.
 */
#include "imaging/metadata/tiff/tiffbands.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"

namespace velbrin {

TTIFFPageRows::TTIFFPageRows(TVLBitmap& Page) : FBitmap(Page), FHeight(std::max(Page.GetHeight(), 0)), FBand(FHeight) {}

TTIFFPageRows::TTIFFPageRows(TVLBitmap& Band, TVLMask* Alpha, int32_t PageHeight, TTIFFBandSink& Sink)
    : FBitmap(Band),
      FAlpha(Alpha),
      FSink(&Sink),
      FHeight(std::max(PageHeight, 0)),
      FBand(std::max(Band.GetHeight(), 1)) {}

TVLBitmap* TTIFFPageRows::Row(int32_t Row, int32_t& At) {
    if (Row < FFirst || Row >= FHeight) {
        // The band with this row has already been handed on.
        if (Row >= 0 && Row < FFirst) FInOrder = false;
        return nullptr;
    }
    while (Row - FFirst >= FBand) {
        HandOn();
        Clear();
        FFirst += FBand;
    }
    At = Row - FFirst;
    return &FBitmap;
}

void TTIFFPageRows::Finish() {
    if (FSink == nullptr) return;
    for (;;) {
        HandOn();
        // The last band is not cleared or moved past.
        if (FHeight - FFirst <= FBand) return;
        Clear();
        FFirst += FBand;
    }
}

void TTIFFPageRows::HandOn() {
    if (FSink != nullptr && FFirst < FHeight) FSink->Rows(FBitmap, FAlpha, FFirst, std::min(FBand, FHeight - FFirst));
}

void TTIFFPageRows::Clear() {
    const size_t Length = size_t(std::max(FBitmap.GetRowLen(), 0));
    for (int32_t y = 0; y < FBitmap.GetHeight(); ++y) std::memset(FBitmap.GetScanLine(y), 0, Length);
    // The mask starts each new band at 255.
    if (FAlpha != nullptr) FAlpha->Fill(255);
}

}  // namespace velbrin
