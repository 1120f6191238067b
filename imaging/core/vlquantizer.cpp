/*
 * Picks a palette in the constructor and keeps what GetRGBIndex needs to map colours onto it. The
 * constructor goes from cheap to costly: a grey ramp or the bitmap's own palette, then the image's
 * colours if they fit, and last a median cut or neural net. GetRGBIndex chooses its branch from
 * the flags and objects set there, so the two have to change together.
 */
#include "imaging/core/vlquantizer.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velbrin {
namespace {

// Packs the channels without overlap, so two different colours cannot share a key: red 1, green 2,
// blue 3 gives 0x010203.
uint32_t ColorKey(TRGB C) { return (uint32_t(C.r) << 16) | (uint32_t(C.g) << 8) | C.b; }

}  // namespace

TVLQuantizer::TVLQuantizer(TVLBitmap& Bitmap, std::span<TRGB> Palette, int32_t NCol, int32_t Quality,
                           int32_t /*Method*/)
    : FBitmap(&Bitmap), FNCol(NCol) {
    // The max keeps a negative NCol from wrapping to a huge size_t in the cast; NCol itself is
    // passed along for the check.
    VLCheckQuantizerArgs(NCol, Palette.size(), static_cast<size_t>(std::max(NCol, 1)));
    FGrey = Bitmap.IsGrayScale();
    const TVLPixelFormat format = Bitmap.GetPixelFormat();

    if (FGrey || format != vl24RGB) {
        if (format == vl8p) {
            for (int32_t i = 0; i < NCol; ++i) Palette[static_cast<size_t>(i)] = Bitmap.GetPalette(i);
        } else {
            for (int32_t i = 0; i < NCol; ++i) {
                // With NCol 4 the ramp is 0, 64, 128, 192, and GetRGBIndex sends red 200 to 200 *
                // 4 / 256 = entry 3. As i stays below NCol, the value stays below 256.
                const auto v = static_cast<uint8_t>(int64_t(256) * i / NCol);
                Palette[static_cast<size_t>(i)] = TRGB{v, v, v};
            }
        }
        return;
    }

    // The distinct colours in row order; given up at the first colour beyond NCol.
    std::vector<TRGB> found;
    bool few = true;
    {
        TVLAccessScope readOnly(Bitmap, {vldRead});  // file-held rows are not written back
        const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
        for (int32_t y = 0; y < h && few; ++y) {
            const TRGB* row = reinterpret_cast<const TRGB*>(Bitmap.GetScanLine(y));
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t key = ColorKey(row[x]);
                if (FExactColors.count(key)) continue;
                // With NCol 2 the third distinct colour ends the scan: the break leaves the row,
                // and the cleared flag stops the outer loop.
                if (static_cast<int64_t>(found.size()) >= NCol) {
                    few = false;
                    break;
                }
                FExactColors.emplace(key, static_cast<int32_t>(found.size()));
                found.push_back(row[x]);
            }
        }
    }
    if (few) {
        FHasExactColors = true;
        for (size_t i = 0; i < found.size(); ++i) Palette[i] = found[i];
        return;
    }
    FExactColors.clear();
    found.clear();

    if (NCol < 128) {
        FMethod = 1;
        FMedianCut = CreateMedianCutQuantizer(Bitmap, Palette, NCol);
    } else {
        FMethod = 0;
        FNeuralNet = std::make_unique<TNeuralNetQuantizer>(Bitmap, Palette, NCol, Quality);
    }
}

TVLQuantizer::~TVLQuantizer() = default;

int32_t TVLQuantizer::GetRGBIndex(TRGB Color) const {
    if (FHasExactColors) {
        const auto it = FExactColors.find(ColorKey(Color));
        return it == FExactColors.end() ? -1 : it->second;
    }
    if (FGrey) return static_cast<int32_t>(int64_t(Color.r) * FNCol / 256);
    if (FMethod == 0 && FNeuralNet) return FNeuralNet->Search(Color);
    if (FMethod == 1 && FMedianCut) return MedianCutFindIndex(*FMedianCut, Color);
    if (FBitmap->GetPixelFormat() == vl8p) {
        const int32_t n = FBitmap->GetPaletteLen();
        for (int32_t i = 0; i < n; ++i)
            if (FBitmap->GetPalette(i) == Color) return i;
        return n;
    }
    return 0;
}

}  // namespace velbrin
