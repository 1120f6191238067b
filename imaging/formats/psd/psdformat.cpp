/*
 * Holds the decisions about how a colour mode and depth map onto a bitmap, free of any file
 * access. The channel plan asks for the pixel format first, so a combination without a format also
 * gets no plan, and callers can test either answer.
 */
#include "imaging/formats/psd/psdformat.h"

namespace velbrin {

TVLPixelFormat PSDPixelFormat(int32_t Mode, int32_t Depth) {
    switch (Mode) {
        case psdBitmap: return Depth == 1 ? vl1g : vlnull;
        case psdGrayscale:
        case psdDuotone: return Depth == 8 ? vl8g : (Depth == 16 ? vl16g : vlnull);
        case psdIndexed: return Depth == 8 ? vl8p : vlnull;
        case psdRGB: return Depth == 8 ? vl24RGB : (Depth == 16 ? vl48RGB : vlnull);
        // CMYK and Lab have one format for both depths; the plan for 16 bits keeps just the high
        // byte of each sample.
        case psdCMYK: return Depth == 8 || Depth == 16 ? vlCMYK : vlnull;
        case psdLab: return Depth == 8 || Depth == 16 ? vlCIELab : vlnull;
        default: return vlnull;
    }
}

int32_t PSDColorChannels(int32_t Mode) {
    switch (Mode) {
        case psdRGB:
        case psdLab: return 3;
        case psdCMYK: return 4;
        default: return 1;
    }
}

TPSDChannelPlan PSDChannelPlan(int32_t Mode, int32_t Depth, int32_t Id) {
    TPSDChannelPlan Plan;
    // A default plan has Copy None, which tells the caller to step over the channel.
    if (PSDPixelFormat(Mode, Depth) == vlnull) return Plan;
    const int32_t Colors = PSDColorChannels(Mode);
    const bool HasAlpha = Mode != psdBitmap && Mode != psdIndexed;
    // This has to come before the range test below, which would reject both numbers. In RGB, 0 to
    // 2 are colours and 3 or -1 is transparency.
    if (HasAlpha && (Id == -1 || Id == Colors)) {
        Plan.Copy = Depth == 8 ? TPSDCopy::Bytes : TPSDCopy::HighBytes;
        Plan.Alpha = true;
        return Plan;
    }
    if (Id < 0 || Id >= Colors) return Plan;
    switch (Mode) {
        case psdBitmap: Plan.Copy = TPSDCopy::Bits; break;
        case psdGrayscale:
        case psdDuotone: Plan.Copy = Depth == 8 ? TPSDCopy::Bytes : TPSDCopy::Words; break;
        case psdIndexed: Plan.Copy = TPSDCopy::Bytes; break;
        case psdRGB:
            Plan.Stride = 3;
            if (Depth == 8) {
                Plan.Copy = TPSDCopy::Bytes;
                // Red, channel 0, lands on byte 2 and blue, channel 2, on byte 0.
                Plan.Offset = 2 - Id;  // TRGB is blue, green, red
            } else {
                Plan.Copy = TPSDCopy::Words;
                Plan.Offset = Id;  // TRGB48 is red, green, blue
            }
            break;
        case psdCMYK:
            Plan.Copy = Depth == 8 ? TPSDCopy::Bytes : TPSDCopy::HighBytes;
            Plan.Stride = 4;
            Plan.Offset = Id;
            break;
        case psdLab:
            Plan.Copy = Depth == 8 ? TPSDCopy::Bytes : TPSDCopy::HighBytes;
            Plan.Stride = 3;
            Plan.Offset = Id;
            Plan.LabShift = Id > 0;
            break;
        default: break;
    }
    return Plan;
}

// Masks are stored with 8 bits, so 16-bit ones lose their low byte, and other depths get no plan.
TPSDChannelPlan PSDMaskPlan(int32_t Depth) {
    TPSDChannelPlan Plan;
    Plan.Copy = Depth == 8 ? TPSDCopy::Bytes : (Depth == 16 ? TPSDCopy::HighBytes : TPSDCopy::None);
    return Plan;
}

}  // namespace velbrin
