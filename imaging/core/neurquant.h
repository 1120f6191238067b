// Neural-net colour quantiser: a one-dimensional self-organising network of NCol neurons is
// trained on a scattered sample of the image's pixels; the trained neurons are the palette and a
// colour maps to the closest neuron, searched outwards from an index on green.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"

namespace velbrin {

class TNeuralNetQuantizer {
public:
    // Trains on the vl24RGB Bitmap and writes the NCol trained colours to Palette[0 .. NCol-1].
    // Quality -1 chooses the sampling factor from the image size, 0..100 from the value (100
    // samples every pixel). Raises EVLQuantizerError for NCol below 1, a palette shorter than
    // NCol entries or a bitmap of another format.
    TNeuralNetQuantizer(TVLBitmap& Bitmap, std::span<TRGB> Palette, int32_t NCol, int32_t Quality);

    // The palette index of the closest neuron (sum of the channel distances).
    int32_t Search(TRGB Color) const;

    // Trains on one pixel in SamplingFactor() (1 to 30).
    int32_t SamplingFactor() const { return FSamplingFactor; }
    static int32_t CalcSamplingFactor(int64_t PixelCount, int32_t Quality);

private:
    // Blue, green, red (16 times the colour while training) and, after training, palette index.
    using TNeuron = std::array<int32_t, 4>;

    void Learn(TVLBitmap& Bitmap);
    int32_t Contest(int32_t B, int32_t G, int32_t R);
    void AlterSingle(int32_t Alpha, int32_t J, int32_t B, int32_t G, int32_t R);
    void AlterNeighbours(int32_t Rad, int32_t J, int32_t B, int32_t G, int32_t R);
    void ComputeRadPower(int32_t Alpha, int32_t Rad);
    void Unbias(std::span<TRGB> Palette);
    void BuildIndex();

    int32_t FNCol;
    int32_t FSamplingFactor = 1;
    std::vector<TNeuron> FNetwork;
    std::array<int32_t, 256> FIndex{};  // first neuron to search from, by green
    std::vector<int64_t> FBias;
    std::vector<int32_t> FFreq;
    std::vector<int32_t> FRadPower;
};

}  // namespace velbrin
