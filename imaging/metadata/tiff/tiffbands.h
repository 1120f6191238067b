// The rows a TIFF page is decoded into: its whole bitmap, or a band of a few of its rows handed on
// to a sink each time the decoding moves past it, so that a page of any size is decoded in the
// memory of one band (the check of the pictures an edit writes back compares pages this way).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velbrin {

class TVLBitmap;
class TVLMask;

// What takes the rows of a page decoded in bands.
class TTIFFBandSink {
public:
    virtual ~TTIFFBandSink() = default;
    // Rows First .. First + Count - 1 of the page, as rows 0 .. Count - 1 of Pixels and of Alpha
    // (the page's alpha channel; null when it has none). Every row of the page comes once, in
    // order; rows no data reached are black (and opaque), as in a page decoded whole. Pixels has
    // the page's width, pixel format and palette.
    virtual void Rows(TVLBitmap& Pixels, TVLMask* Alpha, int32_t First, int32_t Count) = 0;
    // The samples of page row Row from pixel Column on (a tile's part of the row, or the whole
    // row), Length bytes as the data hold them decompressed, the predictor undone, before they are
    // converted into the row's pixels: at their full depth. Strips and tiles of samples give them,
    // in the order they are decoded; JPEG-coded data give none.
    virtual void Samples(int32_t /*Row*/, int32_t /*Column*/, const uint8_t* /*Data*/, size_t /*Length*/) {}
};

class TTIFFPageRows {
public:
    // Rows straight into Page, which holds the whole page.
    explicit TTIFFPageRows(TVLBitmap& Page);
    // Rows into Band (and Alpha, null or of as many rows), cleared and of the page's width, a band
    // of Band's height at a time from row 0 on, each handed to Sink when a row past it is asked
    // for, and by Finish. Decoders must ask for the rows of a band before any row past it (the
    // strips of a page, the tiles of a row of tiles with Band as high as a tile).
    TTIFFPageRows(TVLBitmap& Band, TVLMask* Alpha, int32_t PageHeight, TTIFFBandSink& Sink);
    TTIFFPageRows(const TTIFFPageRows&) = delete;
    TTIFFPageRows& operator=(const TTIFFPageRows&) = delete;

    // Rows of the page.
    int32_t Height() const { return FHeight; }
    // The bitmap every row goes into (its width, pixel format and palette are the page's).
    TVLBitmap& Bitmap() { return FBitmap; }
    // The bitmap holding page row Row and the row in it (At); null for a row outside the page,
    // and for one of a band already handed on (then InOrder turns false: what was decoded into it
    // is lost).
    TVLBitmap* Row(int32_t Row, int32_t& At);
    // Hands the samples a row of the page was converted from on to the sink (TTIFFBandSink::Samples).
    void Samples(int32_t Row, int32_t Column, const uint8_t* Data, size_t Length) {
        if (FSink != nullptr) FSink->Samples(Row, Column, Data, Length);
    }
    // Hands on the band being filled and the rows after it (black), once the decoding is done.
    void Finish();
    // False when a row of a band already handed on was asked for.
    bool InOrder() const { return FInOrder; }

private:
    void HandOn();
    void Clear();

    TVLBitmap& FBitmap;
    TVLMask* FAlpha = nullptr;
    TTIFFBandSink* FSink = nullptr;
    int32_t FHeight;
    int32_t FBand;       // rows of a band (the page's height without a sink)
    int32_t FFirst = 0;  // the page row of the band's first row
    bool FInOrder = true;
};

}  // namespace velbrin
