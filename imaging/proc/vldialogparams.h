// The settings of the interactive processing dialog, kept from one use to the next: a block of
// plain fields with a fixed 221-byte little-endian stream image and a text key for each field.
// Every field but the user filter is one row of one table (VLDialogParamFields): its key, stream
// offset, default, the page that edits it and how that page shows it. The defaults, the stream
// image, the keys, the dialog's working copies and its controls all walk that table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "imaging/core/vldefs.h"
#include "imaging/core/vlwords.h"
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

// How the processing dialog's page shows a field.
enum class TIPControl : uint8_t {
    None,     // by the page's own code (or not at all)
    BarEdit,  // a track bar, an edit beside it and a label before them
    Edit,     // an edit with an up-down, and a label before it
    Combo,    // a drop-down list (its items are the page's) and a label before it
    Check,    // a check box carrying the caption
};

// Which of the dialog's rules take a field.
enum : uint8_t {
    ipfClamp = 1,       // a typed value is kept to Min..Max (otherwise only the up-down keeps to it)
    ipfNotWritten = 2,  // the page reads it but does not write it back
};

using TIPFieldRef = std::variant<int32_t TIPDialogParams::*, TRGB TIPDialogParams::*, bool TIPDialogParams::*,
                                 double TIPDialogParams::*>;

struct TIPDialogField {
    const char* Key;  // its text key
    int32_t Offset;   // in the stream image
    TIPFieldRef Field;
    double Default;            // colours as 0xRRGGBB, Booleans 0 or 1
    TPreviewEffectsItem Page;  // the page that edits it
    TIPControl Control;
    // The control's range, and the bar's tick step or the up-down's step; for the angle's bar
    // hundredths of a degree.
    int32_t Min, Max, Step;
    int32_t Empty;           // what an edit that holds no number stands for
    uint8_t Flags;           // ipf*
    const char* Caption;     // the label's English text (the check box's own)
    TMsgLanguageWords Word;  // the caption in the other languages
    const char* Suffix;      // after the word
};

// The table, in the order of the stream image (the user filter's values stand apart).
std::span<const TIPDialogField> VLDialogParamFields();
// The row of a field (nullptr for the user filter, which has none).
const TIPDialogField* VLFindDialogParamField(const TIPFieldRef& Field);
// Copies the fields of Page's rows from Source to Dest; with WriteBack the rows marked
// ipfNotWritten are left as they are.
void VLCopyDialogPage(TPreviewEffectsItem Page, const TIPDialogParams& Source, TIPDialogParams& Dest, bool WriteBack);
// Every field of the table and the user filter hold the same values in A and B.
bool VLSameDialogParams(const TIPDialogParams& A, const TIPDialogParams& B);

}  // namespace velbrin
