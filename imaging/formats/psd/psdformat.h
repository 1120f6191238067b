// What the PSD reader and writer share: colour modes, the pixel format of a mode and depth, and
// where each channel of the file goes in a bitmap.
#pragma once

#include <cstdint>

#include "imaging/core/pixelformat.h"

namespace velbrin {

enum TPSDColorMode : int32_t {
    psdBitmap = 0,
    psdGrayscale = 1,
    psdIndexed = 2,
    psdRGB = 3,
    psdCMYK = 4,
    psdMultichannel = 7,
    psdDuotone = 8,
    psdLab = 9
};

// The pixel format that holds Mode at Depth bits per channel; vlnull for combinations the codec
// does not decode.
TVLPixelFormat PSDPixelFormat(int32_t Mode, int32_t Depth);
// Colour channels of Mode (the channel after them, or -1, is the transparency).
int32_t PSDColorChannels(int32_t Mode);

// How a channel's unpacked rows go into the bitmap.
enum class TPSDCopy : uint8_t {
    None,      // not decoded
    Bits,      // one-bit rows, inverted (a set bit is black in the file)
    Bytes,     // a byte per pixel
    Words,     // a big-endian word per pixel into a host-order word
    HighBytes  // the high byte of a big-endian word per pixel
};
struct TPSDChannelPlan {
    TPSDCopy Copy = TPSDCopy::None;
    int32_t Stride = 1;     // samples (bytes or words) per pixel in the target row
    int32_t Offset = 0;     // sample of the pixel the channel fills
    bool Alpha = false;     // into the bitmap's alpha channel
    bool LabShift = false;  // a or b of Lab: 128 is zero in the file, signed in memory
};
// The plan of channel Id (0 and up colour and extra channels, -1 transparency) in Mode and Depth.
TPSDChannelPlan PSDChannelPlan(int32_t Mode, int32_t Depth, int32_t Id);
// The plan of a user mask (vl8g) in a document of Depth bits.
TPSDChannelPlan PSDMaskPlan(int32_t Depth);

}  // namespace velbrin
