/*
 * Converts one row of pixels between a file's sample layout and the library's blue-green-red
 * order. VLDefaultConvertColorFunction first offers the row to the record's colour profiles; when
 * that path declines, it picks a fixed formula by the pair of layouts. A fixed conversion needs
 * blue-green-red on at least one side: the first switch serves it as output, the second as input.
 * Pixels are handled one by one, and no state is kept between rows except the global hook and the
 * colour management switch.
 */
#include "imaging/metadata/vlconvertcolor.h"

#include <cstring>

#include "imaging/core/colorspace.h"
#include "imaging/core/vlchannelswap.h"
#include "imaging/core/vldefs.h"
#include "imaging/metadata/vlicc.h"
#include "imaging/metadata/vlioparams.h"

namespace velbrin {

TVLConvertColorFunction VLConvertColorFunction = VLDefaultConvertColorFunction;
std::atomic<bool> vlgEnableCMS{false};

// The default covers the three-byte layouts, so a new layout of another size needs a case of its
// own here.
int32_t VLColorSpaceBytes(TVLColorSpace Space) {
    switch (Space) {
        case vlcmsCMYK: return 4;
        case vlcmsCMYK6:
        case vlcmsRGB48:
        case vlcmsRGB48_SE: return 6;
        case vlcmsGray8: return 1;
        default: return 3;
    }
}

namespace {

// The record's input profile to its output profile, when colour management applies.
bool ConvertThroughProfiles(const void* In, TVLColorSpace InSpace, void* Out, TVLColorSpace OutSpace, int32_t Count,
                            TIOParamsVals* Params) {
    if (!vlgEnableCMS || !Params) return false;
    TVLICC& Input = Params->GetInputICC();
    // A profile already applied must not be applied again, or the colours would be shifted twice.
    if (!Input.IsValid() || Input.TransformApplied) return false;
    TVLICC& Output = Params->GetOutputICC();
    if (!Output.IsValid()) return false;
    // A false answer sends the caller on to the fixed conversion of the same row.
    return Input.Transform(Output, InSpace, OutSpace, 0, 0, In, Out, Count);
}

TRGB ReadBGR(const uint8_t* p) { return TRGB{p[0], p[1], p[2]}; }

void WriteBGR(uint8_t* p, TRGB c) {
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
}

}  // namespace

void VLDefaultConvertColorFunction(const void* InputScanline, TVLColorSpace InputColorSpace, void* OutputScanline,
                                   TVLColorSpace OutputColorSpace, int32_t PixelCount, TIOParamsVals* Params) {
    if (ConvertThroughProfiles(InputScanline, InputColorSpace, OutputScanline, OutputColorSpace, PixelCount, Params))
        return;
    if (PixelCount <= 0 || !InputScanline || !OutputScanline) return;
    const auto* In = static_cast<const uint8_t*>(InputScanline);
    auto* Out = static_cast<uint8_t*>(OutputScanline);
    const int32_t n = PixelCount;

    if (OutputColorSpace == vlcmsBGR) {
        switch (InputColorSpace) {
            case vlcmsRGB: _CopyBGR_RGB(Out, In, n); return;
            // memmove rather than memcpy, so the two rows may overlap or be the same buffer.
            case vlcmsBGR: std::memmove(Out, In, static_cast<size_t>(n) * 3); return;
            case vlcmsCMYK:
                for (int32_t i = 0; i < n; ++i, In += 4, Out += 3)
                    WriteBGR(Out, VLCMYK2RGB(TCMYK{In[0], In[1], In[2], In[3]}));
                return;
            case vlcmsCMYK6:
                // Ink amounts: inverted into the complement form, the input stays as it is.
                for (int32_t i = 0; i < n; ++i, In += 6, Out += 3) {
                    // Ink 0 becomes 255 and full ink 255 becomes 0, which is the form TCMYK holds.
                    const TCMYK c{uint8_t(255 - In[0]), uint8_t(255 - In[1]), uint8_t(255 - In[2]),
                                  uint8_t(255 - In[3])};
                    WriteBGR(Out, VLCMYK2RGB(c));
                }
                return;
            case vlcmsCIELab:
                for (int32_t i = 0; i < n; ++i, In += 3, Out += 3)
                    WriteBGR(Out, VLCIELAB2RGB(TCIELab{In[0], int8_t(In[1]), int8_t(In[2])}));
                return;
            case vlcmsRGB48:  // little-endian: the high byte is the second of each sample
                for (int32_t i = 0; i < n; ++i, In += 6, Out += 3) {
                    // Only the high byte is kept, without rounding: a sample of 0x12FF gives 0x12.
                    // Red comes first in the input and last in the output, hence the falling
                    // indices.
                    Out[0] = In[5];
                    Out[1] = In[3];
                    Out[2] = In[1];
                }
                return;
            case vlcmsRGB48_SE:  // big-endian: the high byte is the first of each sample
                for (int32_t i = 0; i < n; ++i, In += 6, Out += 3) {
                    Out[0] = In[4];
                    Out[1] = In[2];
                    Out[2] = In[0];
                }
                return;
            case vlcmsYCBCR:
                for (int32_t i = 0; i < n; ++i, In += 3, Out += 3) {
                    TRGB c{};
                    VLYCbCr2RGB(c, In[0], In[1], In[2]);
                    WriteBGR(Out, c);
                }
                return;
            default: return;
        }
    }
    if (InputColorSpace != vlcmsBGR) return;
    switch (OutputColorSpace) {
        case vlcmsCMYK:
            for (int32_t i = 0; i < n; ++i, In += 3, Out += 4) {
                const TCMYK c = VLRGB2CMYK(ReadBGR(In));
                Out[0] = c.c;
                Out[1] = c.m;
                Out[2] = c.y;
                Out[3] = c.k;
            }
            return;
        case vlcmsCIELab:
            for (int32_t i = 0; i < n; ++i, In += 3, Out += 3) {
                const TCIELab c = VLRGB2CIELAB(ReadBGR(In));
                Out[0] = c.l;
                // The signed a and b are stored as their two's complement bytes, so -1 becomes
                // 255; the CIELab input case turns them back through int8_t.
                Out[1] = static_cast<uint8_t>(c.a);
                Out[2] = static_cast<uint8_t>(c.b);
            }
            return;
        case vlcmsGray8:
            // Coefficients a program changed so that they no longer sum to 100 are limited.
            for (int32_t i = 0; i < n; ++i, In += 3, ++Out) {
                // The sum is taken in 64 bits, so large coefficients do not overflow it. With
                // coefficients 30, 59 and 11, red 200, green 100 and blue 50 give 12450 / 100 =
                // 124, the fraction being cut off.
                const int64_t v = (int64_t(In[2]) * gRedToGrayCoef + int64_t(In[1]) * gGreenToGrayCoef +
                                   int64_t(In[0]) * gBlueToGrayCoef) /
                                  100;
                *Out = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
            return;
        default: return;
    }
}

}  // namespace velbrin
