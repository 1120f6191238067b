// The library's colour quantiser: chooses a palette of a requested number of colours for a
// bitmap and maps colours to palette indices. A vl8p bitmap keeps its palette, a grey image gets
// a grey ramp, a vl24RGB image with at most NCol colours gets exactly its colours; otherwise a
// median cut (below 128 colours) or a neural net (128 and more) chooses them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>

#include "imaging/core/neurquant.h"
#include "imaging/core/quantcommon.h"
#include "imaging/core/stdquant.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "platform/rtl/classes.h"

namespace velbrin {

class TVLQuantizer : public plat::TObject {
public:
    // Fills Palette[0 .. NCol-1] (an image with fewer colours, or a median cut with fewer boxes,
    // fills fewer entries and leaves the rest as they were) and prepares GetRGBIndex. Quality -1
    // lets the image size choose the neural net's sampling factor, 0..100 sets it. Method is not
    // used: NCol chooses the quantiser. Raises EVLQuantizerError for NCol below 1 or a palette of
    // fewer than NCol entries. Bitmap must outlive the quantiser (a vl8p lookup reads its
    // palette).
    TVLQuantizer(TVLBitmap& Bitmap, std::span<TRGB> Palette, int32_t NCol, int32_t Quality = -1, int32_t Method = 0);
    ~TVLQuantizer() override;

    // The palette index of Color. With exact colours: the colour's position among them, -1 when
    // it is not one of them. A grey quantiser: trunc(red * NCol / 256). A vl8p bitmap without
    // a quantiser: the first equal entry of its palette, the palette length when none is equal.
    int32_t GetRGBIndex(TRGB Color) const;

    // The bitmap was grey when the quantiser was made (the palette is then a grey ramp, or the
    // vl8p palette).
    bool Grey() const { return FGrey; }
    // The quantiser built: 0 the neural net, 1 the median cut, -1 none.
    int32_t Method() const { return FMethod; }
    // The palette holds exactly the image's colours.
    bool HasExactColors() const { return FHasExactColors; }
    int32_t NCol() const { return FNCol; }

private:
    TVLBitmap* FBitmap;
    int32_t FNCol;
    int32_t FMethod = -1;
    bool FGrey = false;
    bool FHasExactColors = false;
    std::unordered_map<uint32_t, int32_t> FExactColors;  // colour key -> position found
    std::unique_ptr<TNeuralNetQuantizer> FNeuralNet;
    std::unique_ptr<TMedianCutQuantizer> FMedianCut;
};

}  // namespace velbrin
