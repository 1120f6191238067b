/*
 * Stores, loads, compares, copies and names the effect dialogs' parameters, driven by the table
 * kFields. Each row ties a text key and a stream offset to a member pointer, whose type decides
 * how the value is converted, so most functions here just loop over the rows. The user filter's
 * nine values and divisor have no rows and are handled separately beside those loops. Saving
 * builds a fixed-size little-endian image in memory, and loading takes from such an image only the
 * fields that arrived whole. A changed offset or key therefore breaks files or callers that use
 * the old one.
 */
#include "imaging/proc/vldialogparams.h"

#include <cstring>
#include <variant>

#include "imaging/core/vltext.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

using TIntField = int32_t TIPDialogParams::*;
using TRGBField = TRGB TIPDialogParams::*;
using TBoolField = bool TIPDialogParams::*;
using TDoubleField = double TIPDialogParams::*;
using TFieldRef = TIPFieldRef;
using TFieldInfo = TIPDialogField;
using C = TIPControl;

using P = TIPDialogParams;

// A field its page's own code shows without a label or range of its own.
constexpr TFieldInfo Own(const char* Key, int32_t Offset, TFieldRef Field, double Default, TPreviewEffectsItem Page,
                         uint8_t Flags = 0) {
    // The control, range and label columns get neutral fillers; VLMSG_OK merely occupies the word
    // column.
    return {Key, Offset, Field, Default, Page, C::None, 0, 0, 0, 0, Flags, "", VLMSG_OK, ""};
}
// A field with a label and a range: the control (C::None: the page's code places it), range,
// step, the value of an edit without a number, the flags and the label.
constexpr TFieldInfo Shown(const char* Key, int32_t Offset, TFieldRef Field, double Default, TPreviewEffectsItem Page,
                           C Control, int32_t Min, int32_t Max, int32_t Step, int32_t Empty, uint8_t Flags,
                           const char* Caption, TMsgLanguageWords Word, const char* Suffix) {
    return {Key, Offset, Field, Default, Page, Control, Min, Max, Step, Empty, Flags, Caption, Word, Suffix};
}

constexpr uint8_t kClamp = ipfClamp, kNotWritten = ipfNotWritten;
// The default column is a double for every type of field, so colours are held there as a whole
// number that ColourOf splits into bytes.
constexpr double kWhite = 0xFFFFFF;
constexpr int32_t kPlace = 32767;  // the up-downs' limit for positions and sizes

// Every field but the nine user-filter values, in the order of the stream image. A row: key,
// stream offset, member, default, page; then how the page shows it: control, range, step, the
// value of an edit without a number, flags, label text, word and suffix.
// clang-format off
const TFieldInfo kFields[] = {
    Shown("CONTRAST_CONTRAST",   0,  &P::ContrastContrast,   0, peContrast, C::BarEdit, -100, 100, 10, 0, 0, "&Contrast:",       VLMSG_CONTRAST,   ""),
    Shown("CONTRAST_BRIGHTNESS", 4,  &P::ContrastBrightness, 0, peContrast, C::BarEdit, -100, 100, 10, 0, 0, "&Brightness:",     VLMSG_BRIGHTNESS, ":"),
    Shown("HSV_H",               8,  &P::HsvH,               0, peHSV,      C::BarEdit, -180, 180, 10, 0, 0, "&Hue (H):",        VLMSG_HUE,        " (H):"),
    Shown("HSV_S",               12, &P::HsvS,               0, peHSV,      C::BarEdit, -100, 100, 10, 0, 0, "&Saturation (S):", VLMSG_SATURATION, " (S):"),
    Shown("HSV_V",               16, &P::HsvV,               0, peHSV,      C::BarEdit, -100, 100, 10, 0, 0, "&Value (V):",      VLMSG_VALUE,      " (V):"),
    Shown("HSL_H",               20, &P::HslH,               0, peHSL,      C::BarEdit, -180, 180, 10, 0, 0, "&Hue (H):",        VLMSG_HUE,        " (H):"),
    Shown("HSL_S",               24, &P::HslS,               0, peHSL,      C::BarEdit, -100, 100, 10, 0, 0, "&Saturation (S):", VLMSG_SATURATION, " (S):"),
    Shown("HSL_L",               28, &P::HslL,               0, peHSL,      C::BarEdit, -100, 100, 10, 0, 0, "&Luminosity (L):", VLMSG_LUMINOSITY, " (L):"),
    Shown("RGB_R",               32, &P::RgbR,               0, peRGB,      C::BarEdit, -255, 255, 10, 0, 0, "&Red (R):",        VLMSG_RED,        " (R):"),
    Shown("RGB_G",               36, &P::RgbG,               0, peRGB,      C::BarEdit, -255, 255, 10, 0, 0, "&Green (G):",      VLMSG_GREEN,      " (G):"),
    Shown("RGB_B",               40, &P::RgbB,               0, peRGB,      C::BarEdit, -255, 255, 10, 0, 0, "&Blue (B):",       VLMSG_BLUE,       " (B):"),
    // 44..83: the user filter's nine values and its divisor, handled by their own key form.
    Own("EQUALIZATION_THRESHOLDDOWN", 84, &P::EqualizationThresholdDown, 0,      peEqualize),
    Own("EQUALIZATION_THRESHOLDUP",   87, &P::EqualizationThresholdUp,   kWhite, peEqualize),
    Own("EQUALIZATION_EQDOWN",        90, &P::EqualizationEqDown,        0,      peEqualize),
    Own("EQUALIZATION_EQUP",          93, &P::EqualizationEqUp,          kWhite, peEqualize),
    Shown("BUMPMAP_LEFT",   96,  &P::BumpMapLeft,   0,   peBumpMap, C::Edit, 0, kPlace, 10, 0, 0, "Left:",   VLMSG_LEFT,   ":"),
    Shown("BUMPMAP_TOP",    100, &P::BumpMapTop,    0,   peBumpMap, C::Edit, 0, kPlace, 10, 0, 0, "Top:",    VLMSG_TOP,    ":"),
    Shown("BUMPMAP_WIDTH",  104, &P::BumpMapWidth,  150, peBumpMap, C::Edit, 0, kPlace, 10, 0, 0, "Width:",  VLMSG_WIDTH,  ":"),
    Shown("BUMPMAP_HEIGHT", 108, &P::BumpMapHeight, 150, peBumpMap, C::Edit, 0, kPlace, 10, 0, 0, "Height:", VLMSG_HEIGHT, ":"),
    Own("BUMPMAP_COL",  112, &P::BumpMapCol,  kWhite, peBumpMap),
    Shown("BUMPMAP_SRC", 116, &P::BumpMapSrc, 0, peBumpMap, C::None, 0, 100, 10, 0, kClamp, "Source image quantity (%):", VLMSG_SOURCEIMAGEQUANTITY, " (%):"),
    Own("BUMPMAP_AUTO", 120, &P::BumpMapAuto, 1,      peBumpMap, kNotWritten),
    Shown("LENS_LEFT",   124, &P::LensLeft,   0,   peLens, C::Edit, 0, kPlace, 10, 0, 0, "Left:",   VLMSG_LEFT,   ":"),
    Shown("LENS_TOP",    128, &P::LensTop,    0,   peLens, C::Edit, 0, kPlace, 10, 0, 0, "Top:",    VLMSG_TOP,    ":"),
    Shown("LENS_WIDTH",  132, &P::LensWidth,  150, peLens, C::Edit, 0, kPlace, 10, 0, 0, "Width:",  VLMSG_WIDTH,  ":"),
    Shown("LENS_HEIGHT", 136, &P::LensHeight, 150, peLens, C::Edit, 0, kPlace, 10, 0, 0, "Height:", VLMSG_HEIGHT, ":"),
    // Its edit shows Trunc(r x 10 - 10).
    Shown("LENS_REF", 140, &P::LensRef, 1.7, peLens, C::None, 0, kPlace, 1, 0, 0, "Refraction:", VLMSG_REFRACTION, ":"),
    Own("LENS_AUTO", 148, &P::LensAuto, 1,   peLens, kNotWritten),
    Shown("WAVE_AMPLITUDE",  152, &P::WaveAmplitude,  10, peWave, C::Edit,  0, kPlace, 1, 0, kClamp, "Amplitude:",   VLMSG_AMPLITUDE,  ""),
    Shown("WAVE_WAVELENGTH", 156, &P::WaveWavelength, 10, peWave, C::Edit,  0, kPlace, 1, 0, kClamp, "Wave length:", VLMSG_WAVELENGTH, ""),
    Shown("WAVE_PHASE",      160, &P::WavePhase,      0,  peWave, C::Edit,  0, 359,    1, 0, kClamp, "Phase:",       VLMSG_PHASE,      ""),
    Shown("WAVE_REFLECT",    164, &P::WaveReflect,    0,  peWave, C::Check, 0, 1,      0, 0, 0,      "Reflective",   VLMSG_REFLECTIVE, ""),
    Shown("MORPH_FILTER",    168, &P::MorphFilter,    0,  peMorph, C::Combo, 0, 3,  0, 0, 0,      "Filter:",      VLMSG_FILTER,     ":"),
    Shown("MORPH_WINSIZE",   172, &P::MorphWinSize,   1,  peMorph, C::Edit,  1, 64, 1, 1, kClamp, "Window size:", VLMSG_WINDOWSIZE, ":"),
    Shown("ROTATE_ANGLE",    180, &P::RotateAngle,    0,  peRotate, C::BarEdit, -18000, 18000, 500, 0, 0, "&Rotate:", VLMSG_ROTATE, ":"),
    // Its bar counts tenths.
    Shown("GAMMACORRECTION_VALUE", 188, &P::GammaCorrectionValue, 1.0, peGamma, C::None, 1, 100, 10, 0, kClamp, "Gamma Correction:", VLMSG_GAMMACORRECTION, ""),
    Shown("SHARPEN_SHARPEN", 196, &P::SharpenSharpen, 1, peSharpen, C::BarEdit, 1, 50, 5, 1, 0,      "Amplitude:",   VLMSG_AMPLITUDE,  ""),
    Shown("SHARPEN_SIZE",    200, &P::SharpenSize,    4, peSharpen, C::Edit,    1, 64, 1, 2, kClamp, "Window size:", VLMSG_WINDOWSIZE, ""),
    // A corner of -1: no rectangle.
    Own("FFT_LEFT",      204, &P::FftLeft,      -1, peFFT),
    Own("FFT_TOP",       208, &P::FftTop,       -1, peFFT),
    Own("FFT_RIGHT",     212, &P::FftRight,     -1, peFFT),
    Own("FFT_BOTTOM",    216, &P::FftBottom,    -1, peFFT),
    Own("FFT_GRAYSCALE", 220, &P::FftGrayscale, 1,  peFFT),
};
// clang-format on

constexpr int32_t kUserFilterOffset = 44;
// Follows the nine values of four bytes each: 44 + 9 * 4 = 80.
constexpr int32_t kUserDivisorOffset = 80;
constexpr const char* kUserDivisorKey = "USERFILTER_DIVISOR";
// Only the front part of a key; up to two digits for row and column follow it.
constexpr const char* kUserValuesKey = "USERFILTER_VALUES";
// Must equal the length of kUserValuesKey, since the digits are looked for from this index on.
constexpr size_t kUserValuesKeyLength = 17;

// Shifting instead of copying memory makes the byte order independent of the machine: 0x01020304
// in four bytes becomes 04 03 02 01.
void PutLE(uint8_t* p, uint64_t v, int Bytes) {
    for (int i = 0; i < Bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint64_t GetLE(const uint8_t* p, int Bytes) {
    uint64_t v = 0;
    // Each byte is widened before the shift, because shifts of 32 and more are undefined on a
    // 32-bit integer.
    for (int i = 0; i < Bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// The cases follow the order of the types in TIPFieldRef: integer, colour, Boolean, double. The
// sizes must match what PutField writes and GetField reads, as LoadFromStream relies on them to
// tell whether a field is complete.
int32_t FieldSize(const TFieldRef& F) {
    switch (F.index()) {
        case 0: return 4;
        case 1: return 3;
        case 2: return 1;
        default: return 8;
    }
}

// The variant holds one type of member pointer, so exactly one of the branches runs. The caller
// must provide room for FieldSize bytes at p.
void PutField(uint8_t* p, const TIPDialogParams& Params, const TFieldRef& F) {
    // The cast to unsigned keeps the two's complement pattern, so -1 is stored as four bytes of FF
    // and GetField turns it back into -1.
    if (auto i = std::get_if<TIntField>(&F)) PutLE(p, uint32_t(Params.**i), 4);
    if (auto c = std::get_if<TRGBField>(&F)) {
        const TRGB& rgb = Params.**c;
        p[0] = rgb.b;
        p[1] = rgb.g;
        p[2] = rgb.r;
    }
    if (auto b = std::get_if<TBoolField>(&F)) p[0] = Params.**b ? 1 : 0;
    if (auto d = std::get_if<TDoubleField>(&F)) {
        uint64_t bits;
        // Copies the bit pattern, so a double survives saving and loading without any rounding.
        std::memcpy(&bits, &(Params.**d), 8);
        PutLE(p, bits, 8);
    }
}

void GetField(const uint8_t* p, TIPDialogParams& Params, const TFieldRef& F) {
    if (auto i = std::get_if<TIntField>(&F)) Params.*(*i) = int32_t(uint32_t(GetLE(p, 4)));
    if (auto c = std::get_if<TRGBField>(&F)) Params.*(*c) = TRGB{p[0], p[1], p[2]};
    // Any byte but 0 is true: a stored Boolean never holds another value than true or false.
    if (auto b = std::get_if<TBoolField>(&F)) Params.*(*b) = p[0] != 0;
    if (auto d = std::get_if<TDoubleField>(&F)) {
        const uint64_t bits = GetLE(p, 8);
        std::memcpy(&(Params.**d), &bits, 8);
    }
}

// The keys in the table are upper case and compared exactly, so this is what makes
// "contrast_contrast" find its row.
std::string NormalKey(const std::string& Key) { return plat::UpperCase(VLRemoveCtrlChars(Key)); }

const TFieldInfo* FindField(const std::string& Key) {
    for (const TFieldInfo& f : kFields)
        if (Key == f.Key) return &f;
    return nullptr;
}

// The user filter's value addressed by Key (row digit at index 17, column digit at 18, a missing
// one 0), or nullptr when Key is not of that form or a digit lies outside 0..2.
int32_t* UserValue(TIPDialogParams& Params, const std::string& Key) {
    if (Key == kUserDivisorKey) return &Params.UserFilter.Divisor;
    // A key with more than two characters after the name is refused rather than cut short.
    if (Key.compare(0, kUserValuesKeyLength, kUserValuesKey) != 0 || Key.size() > kUserValuesKeyLength + 2)
        return nullptr;
    int32_t digit[2] = {0, 0};
    for (size_t k = 0; k < 2; ++k) {
        const size_t at = kUserValuesKeyLength + k;
        // The digits not given stay 0, so the bare name addresses the top-left value.
        if (at >= Key.size()) break;
        if (Key[at] < '0' || Key[at] > '2') return nullptr;
        digit[k] = Key[at] - '0';
    }
    // Row times three plus column: USERFILTER_VALUES12 is row 1, column 2, hence Values[5], and
    // USERFILTER_VALUES2 is Values[6].
    return &Params.UserFilter.Values[size_t(digit[0]) * 3 + digit[1]];
}

// The lowest byte becomes the first component: 0xFFFFFF gives 255 three times. Value must not be
// negative, as the conversion to unsigned would then be undefined.
TRGB ColourOf(double Value) {
    const auto v = uint32_t(Value);
    return TRGB{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
}

}  // namespace

// The span refers to the static table, so it stays valid and callers need not copy it.
std::span<const TIPDialogField> VLDialogParamFields() { return kFields; }

// Finds a row by the member it refers to, not by key. Two references are equal only if they hold
// the same type and the same member; a member without a row gives nullptr.
const TIPDialogField* VLFindDialogParamField(const TIPFieldRef& Field) {
    for (const TFieldInfo& f : kFields)
        if (f.Field == Field) return &f;
    return nullptr;
}

// Copies the fields of one page and leaves those of the other pages in Dest alone. The user filter
// has no row in the table, so it is not copied here for any page.
void VLCopyDialogPage(TPreviewEffectsItem Page, const TIPDialogParams& Source, TIPDialogParams& Dest, bool WriteBack) {
    for (const TFieldInfo& f : kFields) {
        // When writing back, rows flagged ipfNotWritten are skipped, which are BUMPMAP_AUTO and
        // LENS_AUTO; Dest keeps its own values for them. In the other direction they are copied
        // like the rest.
        if (f.Page != Page || (WriteBack && (f.Flags & ipfNotWritten))) continue;
        // The lambda is instantiated for each type of member pointer, so one line copies integers,
        // colours, Booleans and doubles.
        std::visit([&](auto Member) { Dest.*Member = Source.*Member; }, f.Field);
    }
}

// Flags and pages play no part: a difference in a field that is not written back counts too.
// Doubles are compared exactly, so a NaN makes a set differ even from itself.
bool VLSameDialogParams(const TIPDialogParams& A, const TIPDialogParams& B) {
    for (const TFieldInfo& f : kFields)
        if (!std::visit([&](auto Member) { return A.*Member == B.*Member; }, f.Field)) return false;
    return A.UserFilter == B.UserFilter;
}

void TIPDialogParams::SetDefaultParams() {
    for (const TFieldInfo& f : kFields) {
        // The double in the table is converted to the member's own type: 150 becomes an integer, a
        // nonzero number true, and a colour goes through ColourOf.
        if (auto i = std::get_if<TIntField>(&f.Field)) this->*(*i) = int32_t(f.Default);
        if (auto c = std::get_if<TRGBField>(&f.Field)) this->*(*c) = ColourOf(f.Default);
        if (auto b = std::get_if<TBoolField>(&f.Field)) this->*(*b) = f.Default != 0;
        if (auto d = std::get_if<TDoubleField>(&f.Field)) this->*(*d) = f.Default;
    }
    // The identity kernel.
    UserFilter = TGraphFilter{};
    // Only the centre weighs, and a divisor of 0 counts as 1 in the filter, so each byte maps to
    // itself: 200 * 1 / 1 = 200.
    UserFilter.Values[4] = 1;
    UserFilter.Divisor = 0;
}

void TIPDialogParams::SaveToStream(plat::TStream& Stream) const {
    // Cleared first, so bytes that belong to no field are written as 0 and equal parameters give
    // equal files.
    uint8_t image[kStreamSize] = {};
    for (const TFieldInfo& f : kFields) PutField(image + f.Offset, *this, f.Field);
    // Value i sits at 44 + 4 * i; the centre value, i = 4, takes bytes 60 to 63.
    for (size_t i = 0; i < 9; ++i) PutLE(image + kUserFilterOffset + 4 * i, uint32_t(UserFilter.Values[i]), 4);
    PutLE(image + kUserDivisorOffset, uint32_t(UserFilter.Divisor), 4);
    Stream.WriteBuffer(image, kStreamSize);
}

// Accepts a stream that ends early. Fields that did not arrive whole keep their present values, so
// a caller who wants defaults for them has to call SetDefaultParams first.
void TIPDialogParams::LoadFromStream(plat::TStream& Stream) {
    uint8_t image[kStreamSize] = {};
    int64_t got = 0;
    // One Read may deliver fewer bytes than asked for, so reading goes on until the image is full
    // or nothing more comes.
    while (got < kStreamSize) {
        const int64_t n = Stream.Read(image + got, kStreamSize - got);
        if (n <= 0) break;
        got += n;
    }
    // After 86 bytes, the colour at offset 84 is skipped because it needs 84 + 3 = 87, while the
    // fields before it are loaded.
    for (const TFieldInfo& f : kFields)
        if (f.Offset + FieldSize(f.Field) <= got) GetField(image + f.Offset, *this, f.Field);
    for (size_t i = 0; i < 9; ++i)
        if (kUserFilterOffset + 4 * int64_t(i) + 4 <= got)
            UserFilter.Values[i] = int32_t(uint32_t(GetLE(image + kUserFilterOffset + 4 * i, 4)));
    // The divisor ends at byte 84 and is checked separately, so a stream cut inside it still
    // delivers all nine values.
    if (kUserDivisorOffset + 4 <= got) UserFilter.Divisor = int32_t(uint32_t(GetLE(image + kUserDivisorOffset, 4)));
}

void TIPDialogParams::SaveToFile(const std::string& FileName) const {
    plat::TFileStream file(FileName, plat::fmCreate);
    SaveToStream(file);
}

void TIPDialogParams::LoadFromFile(const std::string& FileName) {
    plat::TFileStream file(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    // Since LoadFromStream puts up with a short stream, a file that is too short raises no
    // complaint here and leaves the remaining fields as they were.
    LoadFromStream(file);
}

std::string TIPDialogParams::GetProperty(const std::string& Key) const {
    const std::string key = NormalKey(Key);
    // UserValue hands out a pointer for writing too, hence the cast; the value is only read here,
    // so the object stays unchanged.
    if (const int32_t* v = UserValue(const_cast<TIPDialogParams&>(*this), key)) return std::to_string(*v);
    const TFieldInfo* f = FindField(key);
    // An unknown key is answered with this text and not with an error, so callers have to compare
    // against it.
    if (!f) return "INVALID PROPERTY";
    if (auto i = std::get_if<TIntField>(&f->Field)) return std::to_string(this->**i);
    if (auto c = std::get_if<TRGBField>(&f->Field)) return VLrgb2str(this->**c);
    if (auto b = std::get_if<TBoolField>(&f->Field)) return VLbool2str(this->**b);
    // The three other types have returned above, so the variant must hold a double here.
    return VLFloatToStr(this->*std::get<TDoubleField>(f->Field));
}

void TIPDialogParams::SetProperty(const std::string& Key, const std::string& Value) {
    const std::string key = NormalKey(Key);
    const std::string value = VLRemoveCtrlChars(Value);
    // An unreadable number stores 0, for the divisor as well, where the filter treats 0 as 1.
    if (int32_t* v = UserValue(*this, key)) {
        *v = plat::StrToIntDef(value, 0);
        return;
    }
    const TFieldInfo* f = FindField(key);
    // An unknown key is ignored without any sign to the caller.
    if (!f) return;
    // The text is stored as converted: the range columns of the table are not applied, so 500 for
    // CONTRAST_CONTRAST is kept although its row ends at 100. Unreadable text gives 0, not the
    // field's default.
    if (auto i = std::get_if<TIntField>(&f->Field)) this->*(*i) = plat::StrToIntDef(value, 0);
    if (auto c = std::get_if<TRGBField>(&f->Field)) this->*(*c) = VLstr2rgb(value);
    if (auto b = std::get_if<TBoolField>(&f->Field)) this->*(*b) = VLstr2bool(value);
    // Only the refraction falls back to its default: "abc" sets LENS_REF to 1.7, while another
    // double such as GAMMACORRECTION_VALUE becomes 0 and not its default of 1.0.
    if (auto d = std::get_if<TDoubleField>(&f->Field))
        this->*(*d) = VLStrToFloatDef(value, *d == &TIPDialogParams::LensRef ? f->Default : 0.0);
}

}  // namespace velbrin
