// The settings of the interactive processing dialog, kept from one use to the next: a block of
// plain fields with a fixed 221-byte little-endian stream image and a text key for each field.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/core/vldefs.h"
#include "imaging/proc/vlconvolve.h"
#include "platform/rtl/sets.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// The pages of the processing dialog.
enum TPreviewEffectsItem : uint8_t {
    peAll,
    peContrast,
    peHSV,
    peHSL,
    peRGB,
    peUserFilt,
    peEqualize,
    peBumpMap,
    peLens,
    peWave,
    peMorph,
    peRotate,
    peFFT,
    peGamma,
    peSharpen
};
using TPreviewEffects = plat::TSet<TPreviewEffectsItem>;

// prppDefaultLockPreview: the dialog opens with its lock-preview box ticked.
enum TPRPreviewsParamsItems : uint8_t { prppDefaultLockPreview };
using TPRPreviewsParams = plat::TSet<TPRPreviewsParamsItems>;

class TIPDialogParams {
public:
    // Bytes of the stream image.
    static constexpr int32_t kStreamSize = 221;

    TIPDialogParams() { SetDefaultParams(); }

    void SetDefaultParams();

    // The stream image: every field little-endian at its fixed offset, alignment bytes 0.
    void SaveToStream(plat::TStream& Stream) const;
    // Reads up to 221 bytes; the fields that lie wholly inside what was read take their values
    // (a Boolean is true for any byte but 0), the others keep theirs.
    void LoadFromStream(plat::TStream& Stream);
    // Create or truncate the file and save into it (EFCreateError); open it for reading and load
    // (EFOpenError).
    void SaveToFile(const std::string& FileName) const;
    void LoadFromFile(const std::string& FileName);

    // Keys are compared without control characters and in upper case. Integers in decimal,
    // Booleans "1" or "0", doubles with "." as decimal separator, colours "red,green,blue".
    // The user filter's values are "USERFILTER_VALUES" followed by the row and the column digit
    // (0..2; a missing digit counts as 0). An unknown key answers "INVALID PROPERTY".
    std::string GetProperty(const std::string& Key) const;
    // Integers default to 0, doubles accept "," or "." and default to 0 (LENS_REF to 1.7),
    // Booleans are true for "1", "TRUE" or "T". An unknown key changes nothing.
    void SetProperty(const std::string& Key, const std::string& Value);

    int32_t ContrastContrast, ContrastBrightness;
    int32_t HsvH, HsvS, HsvV;
    int32_t HslH, HslS, HslL;
    int32_t RgbR, RgbG, RgbB;
    TGraphFilter UserFilter;
    TRGB EqualizationThresholdDown, EqualizationThresholdUp, EqualizationEqDown, EqualizationEqUp;
    int32_t BumpMapLeft, BumpMapTop, BumpMapWidth, BumpMapHeight;
    TRGB BumpMapCol;
    int32_t BumpMapSrc;
    bool BumpMapAuto;
    int32_t LensLeft, LensTop, LensWidth, LensHeight;
    double LensRef;
    bool LensAuto;
    int32_t WaveAmplitude, WaveWavelength, WavePhase;
    bool WaveReflect;
    int32_t MorphFilter, MorphWinSize;
    double RotateAngle;
    double GammaCorrectionValue;
    int32_t SharpenSharpen, SharpenSize;
    int32_t FftLeft, FftTop, FftRight, FftBottom;
    bool FftGrayscale;
};

}  // namespace velbrin
