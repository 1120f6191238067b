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
using TFieldRef = std::variant<TIntField, TRGBField, TBoolField, TDoubleField>;

struct TFieldInfo {
    const char* Key;
    int32_t Offset;  // in the stream image
    TFieldRef Field;
};

using P = TIPDialogParams;

// Every field but the nine user-filter values, with its key and stream offset.
const TFieldInfo kFields[] = {
    {"CONTRAST_CONTRAST", 0, &P::ContrastContrast},
    {"CONTRAST_BRIGHTNESS", 4, &P::ContrastBrightness},
    {"HSV_H", 8, &P::HsvH},
    {"HSV_S", 12, &P::HsvS},
    {"HSV_V", 16, &P::HsvV},
    {"HSL_H", 20, &P::HslH},
    {"HSL_S", 24, &P::HslS},
    {"HSL_L", 28, &P::HslL},
    {"RGB_R", 32, &P::RgbR},
    {"RGB_G", 36, &P::RgbG},
    {"RGB_B", 40, &P::RgbB},
    // 44..79: the user filter's nine values, handled by their own key form.
    {"EQUALIZATION_THRESHOLDDOWN", 84, &P::EqualizationThresholdDown},
    {"EQUALIZATION_THRESHOLDUP", 87, &P::EqualizationThresholdUp},
    {"EQUALIZATION_EQDOWN", 90, &P::EqualizationEqDown},
    {"EQUALIZATION_EQUP", 93, &P::EqualizationEqUp},
    {"BUMPMAP_LEFT", 96, &P::BumpMapLeft},
    {"BUMPMAP_TOP", 100, &P::BumpMapTop},
    {"BUMPMAP_WIDTH", 104, &P::BumpMapWidth},
    {"BUMPMAP_HEIGHT", 108, &P::BumpMapHeight},
    {"BUMPMAP_COL", 112, &P::BumpMapCol},
    {"BUMPMAP_SRC", 116, &P::BumpMapSrc},
    {"BUMPMAP_AUTO", 120, &P::BumpMapAuto},
    {"LENS_LEFT", 124, &P::LensLeft},
    {"LENS_TOP", 128, &P::LensTop},
    {"LENS_WIDTH", 132, &P::LensWidth},
    {"LENS_HEIGHT", 136, &P::LensHeight},
    {"LENS_REF", 140, &P::LensRef},
    {"LENS_AUTO", 148, &P::LensAuto},
    {"WAVE_AMPLITUDE", 152, &P::WaveAmplitude},
    {"WAVE_WAVELENGTH", 156, &P::WaveWavelength},
    {"WAVE_PHASE", 160, &P::WavePhase},
    {"WAVE_REFLECT", 164, &P::WaveReflect},
    {"MORPH_FILTER", 168, &P::MorphFilter},
    {"MORPH_WINSIZE", 172, &P::MorphWinSize},
    {"ROTATE_ANGLE", 180, &P::RotateAngle},
    {"GAMMACORRECTION_VALUE", 188, &P::GammaCorrectionValue},
    {"SHARPEN_SHARPEN", 196, &P::SharpenSharpen},
    {"SHARPEN_SIZE", 200, &P::SharpenSize},
    {"FFT_LEFT", 204, &P::FftLeft},
    {"FFT_TOP", 208, &P::FftTop},
    {"FFT_RIGHT", 212, &P::FftRight},
    {"FFT_BOTTOM", 216, &P::FftBottom},
    {"FFT_GRAYSCALE", 220, &P::FftGrayscale},
};

constexpr int32_t kUserFilterOffset = 44;
constexpr int32_t kUserDivisorOffset = 80;
constexpr const char* kUserDivisorKey = "USERFILTER_DIVISOR";
constexpr const char* kUserValuesKey = "USERFILTER_VALUES";
constexpr size_t kUserValuesKeyLength = 17;

void PutLE(uint8_t* p, uint64_t v, int Bytes) {
    for (int i = 0; i < Bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint64_t GetLE(const uint8_t* p, int Bytes) {
    uint64_t v = 0;
    for (int i = 0; i < Bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

int32_t FieldSize(const TFieldRef& F) {
    switch (F.index()) {
        case 0: return 4;
        case 1: return 3;
        case 2: return 1;
        default: return 8;
    }
}

void PutField(uint8_t* p, const TIPDialogParams& Params, const TFieldRef& F) {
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
    if (Key.compare(0, kUserValuesKeyLength, kUserValuesKey) != 0 || Key.size() > kUserValuesKeyLength + 2)
        return nullptr;
    int32_t digit[2] = {0, 0};
    for (size_t k = 0; k < 2; ++k) {
        const size_t at = kUserValuesKeyLength + k;
        if (at >= Key.size()) break;
        if (Key[at] < '0' || Key[at] > '2') return nullptr;
        digit[k] = Key[at] - '0';
    }
    return &Params.UserFilter.Values[size_t(digit[0]) * 3 + digit[1]];
}

}  // namespace

void TIPDialogParams::SetDefaultParams() {
    ContrastContrast = ContrastBrightness = 0;
    HsvH = HsvS = HsvV = 0;
    HslH = HslS = HslL = 0;
    RgbR = RgbG = RgbB = 0;
    UserFilter = TGraphFilter{};
    UserFilter.Values[4] = 1;
    UserFilter.Divisor = 0;
    EqualizationThresholdDown = TRGB{0, 0, 0};
    EqualizationThresholdUp = TRGB{255, 255, 255};
    EqualizationEqDown = TRGB{0, 0, 0};
    EqualizationEqUp = TRGB{255, 255, 255};
    BumpMapLeft = BumpMapTop = 0;
    BumpMapWidth = BumpMapHeight = 150;
    BumpMapCol = TRGB{255, 255, 255};
    BumpMapSrc = 0;
    BumpMapAuto = true;
    LensLeft = LensTop = 0;
    LensWidth = LensHeight = 150;
    LensRef = 1.7;
    LensAuto = true;
    WaveAmplitude = 10;
    WaveWavelength = 10;
    WavePhase = 0;
    WaveReflect = false;
    MorphFilter = 0;
    MorphWinSize = 1;
    RotateAngle = 0;
    GammaCorrectionValue = 1.0;
    SharpenSharpen = 1;
    SharpenSize = 4;
    FftLeft = FftTop = FftRight = FftBottom = -1;
    FftGrayscale = true;
}

void TIPDialogParams::SaveToStream(plat::TStream& Stream) const {
    uint8_t image[kStreamSize] = {};
    for (const TFieldInfo& f : kFields) PutField(image + f.Offset, *this, f.Field);
    for (size_t i = 0; i < 9; ++i) PutLE(image + kUserFilterOffset + 4 * i, uint32_t(UserFilter.Values[i]), 4);
    PutLE(image + kUserDivisorOffset, uint32_t(UserFilter.Divisor), 4);
    Stream.WriteBuffer(image, kStreamSize);
}

void TIPDialogParams::LoadFromStream(plat::TStream& Stream) {
    uint8_t image[kStreamSize] = {};
    int64_t got = 0;
    while (got < kStreamSize) {
        const int64_t n = Stream.Read(image + got, kStreamSize - got);
        if (n <= 0) break;
        got += n;
    }
    for (const TFieldInfo& f : kFields)
        if (f.Offset + FieldSize(f.Field) <= got) GetField(image + f.Offset, *this, f.Field);
    for (size_t i = 0; i < 9; ++i)
        if (kUserFilterOffset + 4 * int64_t(i) + 4 <= got)
            UserFilter.Values[i] = int32_t(uint32_t(GetLE(image + kUserFilterOffset + 4 * i, 4)));
    if (kUserDivisorOffset + 4 <= got) UserFilter.Divisor = int32_t(uint32_t(GetLE(image + kUserDivisorOffset, 4)));
}

void TIPDialogParams::SaveToFile(const std::string& FileName) const {
    plat::TFileStream file(FileName, plat::fmCreate);
    SaveToStream(file);
}

void TIPDialogParams::LoadFromFile(const std::string& FileName) {
    plat::TFileStream file(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    LoadFromStream(file);
}

std::string TIPDialogParams::GetProperty(const std::string& Key) const {
    const std::string key = NormalKey(Key);
    if (const int32_t* v = UserValue(const_cast<TIPDialogParams&>(*this), key)) return std::to_string(*v);
    const TFieldInfo* f = FindField(key);
    if (!f) return "INVALID PROPERTY";
    if (auto i = std::get_if<TIntField>(&f->Field)) return std::to_string(this->**i);
    if (auto c = std::get_if<TRGBField>(&f->Field)) return VLrgb2str(this->**c);
    if (auto b = std::get_if<TBoolField>(&f->Field)) return VLbool2str(this->**b);
    return VLFloatToStr(this->*std::get<TDoubleField>(f->Field));
}

void TIPDialogParams::SetProperty(const std::string& Key, const std::string& Value) {
    const std::string key = NormalKey(Key);
    const std::string value = VLRemoveCtrlChars(Value);
    if (int32_t* v = UserValue(*this, key)) {
        *v = plat::StrToIntDef(value, 0);
        return;
    }
    const TFieldInfo* f = FindField(key);
    if (!f) return;
    if (auto i = std::get_if<TIntField>(&f->Field)) this->*(*i) = plat::StrToIntDef(value, 0);
    if (auto c = std::get_if<TRGBField>(&f->Field)) this->*(*c) = VLstr2rgb(value);
    if (auto b = std::get_if<TBoolField>(&f->Field)) this->*(*b) = VLstr2bool(value);
    if (auto d = std::get_if<TDoubleField>(&f->Field))
        this->*(*d) = VLStrToFloatDef(value, *d == &TIPDialogParams::LensRef ? 1.7 : 0.0);
}

}  // namespace velbrin
