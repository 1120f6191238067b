// The colour-conversion hook through which the codecs turn one row of samples of a file's colour
// space into the library's blue-green-red order, or back for writers.
#pragma once

#include <atomic>
#include <cstdint>

namespace velbrin {

class TIOParamsVals;

// Sample layouts of one pixel.
enum TVLColorSpace : uint8_t {
    vlcmsRGB,       // 3 bytes: red, green, blue
    vlcmsBGR,       // 3 bytes: blue, green, red (TRGB)
    vlcmsCMYK,      // 4 bytes: C, M, Y, K (TCMYK: complements of the ink amounts, 255 = no ink)
    vlcmsCMYK6,     // 6 bytes: C, M, Y, K as ink amounts (0 = no ink), then 2 bytes skipped
    vlcmsCIELab,    // 3 bytes: L, a, b (TCIELab)
    vlcmsGray8,     // 1 byte grey
    vlcmsRGB48,     // 6 bytes: red, green, blue, 16-bit little-endian each
    vlcmsRGB48_SE,  // 6 bytes: red, green, blue, 16-bit big-endian each
    vlcmsYCBCR      // 3 bytes: Y, Cb, Cr
};

// Bytes one pixel of the layout takes.
int32_t VLColorSpaceBytes(TVLColorSpace Space);

// Converts PixelCount pixels from InputScanline to OutputScanline. Params may be nullptr. The
// routine is called from I/O threads too, so a replacement must be thread-safe.
using TVLConvertColorFunction = void (*)(const void* InputScanline, TVLColorSpace InputColorSpace, void* OutputScanline,
                                         TVLColorSpace OutputColorSpace, int32_t PixelCount, TIOParamsVals* Params);

// With colour management on and a record whose input profile is valid and not yet applied and
// whose output profile is valid, converts through the profiles. Otherwise converts by the pair of
// layouts; pairs without a conversion leave the output untouched. The input is never changed.
void VLDefaultConvertColorFunction(const void* InputScanline, TVLColorSpace InputColorSpace, void* OutputScanline,
                                   TVLColorSpace OutputColorSpace, int32_t PixelCount, TIOParamsVals* Params);

// The hook every codec calls; starts as VLDefaultConvertColorFunction.
extern TVLConvertColorFunction VLConvertColorFunction;

// Colour management on or off (off at start).
extern std::atomic<bool> vlgEnableCMS;

}  // namespace velbrin
