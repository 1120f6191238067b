#include "app/info/exifinfo.h"

#include <cmath>
#include <limits>
#include <vector>

namespace quillmark {

namespace {

using P_t = velbrin::TIOParamsVals;
using plat::IntToStr;
using S_t = plat::TFormatSettings;

struct TCode {
    int32_t Value;
    const char* Meaning;
};
using TCodes = std::vector<TCode>;

const TCodes kOrientation = {{1, "top left side"},     {2, "top right side"},  {3, "bottom right side"},
                             {4, "bottom left side"},  {5, "left side top"},   {6, "right side top"},
                             {7, "right side bottom"}, {8, "left side bottom"}};
const TCodes kUnit = {{1, "no-unit"}, {2, "inch"}, {3, "centimeter"}};
const TCodes kPositioning = {{1, "center of pixel array"}, {2, "datum point"}};
const TCodes kProgram = {{1, "means manual control"},
                         {2, "program normal"},
                         {3, "aperture priority"},
                         {4, "shutter priority"},
                         {5, "program creative (slow program)"},
                         {6, "program action(high-speed program)"},
                         {7, "portrait mode"},
                         {8, "landscape mode"}};
const TCodes kMetering = {{0, "unknown"}, {1, "average"},    {2, "center weighted average"},
                          {3, "spot"},    {4, "multi-spot"}, {5, "multi-segment"},
                          {6, "partial"}, {255, "other"}};
const TCodes kLight = {{0, "unknown"},
                       {1, "daylight"},
                       {2, "fluorescent"},
                       {3, "tungsten"},
                       {10, "flash"},
                       {17, "standard light A"},
                       {18, "standard light B"},
                       {19, "standard light C"},
                       {20, "D55"},
                       {21, "D65"},
                       {22, "D75"},
                       {255, "other"}};
const TCodes kFlash = {{0, "flash did not fire"},
                       {1, "flash fired"},
                       {5, "flash fired but strobe return light not detected"},
                       {7, "flash fired and strobe return light detected"}};

// "n - meaning"; a number the table lacks stands on both sides.
std::string Code(int32_t Value, const TCodes& Table) {
    for (const TCode& C : Table)
        if (C.Value == Value) return IntToStr(Value) + " - " + C.Meaning;
    return IntToStr(Value) + " - " + IntToStr(Value);
}

// Truncation toward zero to 64 bits, saturating; NaN gives 0.
int64_t TruncToInt64(double Value) {
    if (std::isnan(Value)) return 0;
    const double t = std::trunc(Value);
    if (t >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (t <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(t);
}

// The elements of an array field, each multiplied by Factor and truncated, joined by ", ".
template <typename Array>
std::string TruncatedList(const Array& Values, double Factor) {
    std::string Out;
    for (size_t i = 0; i < Values.size(); ++i) {
        if (i > 0) Out += ", ";
        Out += IntToStr(TruncToInt64(double(Values[i]) * Factor));
    }
    return Out;
}

std::string IntegerList(const std::array<int32_t, 2>& Values) {
    return IntToStr(Values[0]) + ", " + IntToStr(Values[1]);
}

struct TExifRow {
    TExifRowDef Def;
    std::string (*Value)(const P_t&, const S_t&);
};

constexpr TInfoCell RO = TInfoCell::ReadOnly;
constexpr TInfoCell ED = TInfoCell::Editable;
constexpr TInfoCell DT = TInfoCell::Date;

#define QM_TEXT(Field, Cell)                                                       \
    {                                                                              \
        {#Field, Cell}, [](const P_t& P, const S_t&) { return FileText(P.Field); } \
    }
#define QM_INT(Field, Cell)                                                        \
    {                                                                              \
        {#Field, Cell}, [](const P_t& P, const S_t&) { return IntToStr(P.Field); } \
    }
#define QM_REAL(Field, Cell)                                                                    \
    {                                                                                           \
        {#Field, Cell}, [](const P_t& P, const S_t& S) { return plat::FloatToStr(P.Field, S); } \
    }
#define QM_CODE(Field, Table, Cell)                                                   \
    {                                                                                 \
        {#Field, Cell}, [](const P_t& P, const S_t&) { return Code(P.Field, Table); } \
    }

const TExifRow kRows[kExifInfoColumns] = {
    QM_TEXT(EXIF_ImageDescription, ED),
    QM_TEXT(EXIF_Make, ED),
    QM_TEXT(EXIF_Model, ED),
    QM_CODE(EXIF_Orientation, kOrientation, RO),
    QM_REAL(EXIF_XResolution, RO),
    QM_REAL(EXIF_YResolution, RO),
    QM_CODE(EXIF_ResolutionUnit, kUnit, RO),
    QM_TEXT(EXIF_Software, ED),
    QM_TEXT(EXIF_DateTime, DT),
    {{"EXIF_WhitePoint", RO}, [](const P_t& P, const S_t&) { return TruncatedList(P.EXIF_WhitePoint, 10000); }},
    {{"EXIF_PrimaryChromaticities", RO},
     [](const P_t& P, const S_t&) { return TruncatedList(P.EXIF_PrimaryChromaticities, 1000); }},
    {{"EXIF_YCbCrCoefficients", RO},
     [](const P_t& P, const S_t&) { return TruncatedList(P.EXIF_YCbCrCoefficients, 1); }},
    QM_CODE(EXIF_YCbCrPositioning, kPositioning, RO),
    {{"EXIF_ReferenceBlackWhite", RO},
     [](const P_t& P, const S_t&) { return TruncatedList(P.EXIF_ReferenceBlackWhite, 1); }},
    QM_TEXT(EXIF_Copyright, ED),
    {{"EXIF_ExposureTime", RO},
     [](const P_t& P, const S_t& S) { return FormatFraction(P.EXIF_ExposureTime, S) + " sec"; }},
    QM_REAL(EXIF_FNumber, RO),
    QM_CODE(EXIF_ExposureProgram, kProgram, RO),
    {{"EXIF_ISOSpeedRatings", RO}, [](const P_t& P, const S_t&) { return IntegerList(P.EXIF_ISOSpeedRatings); }},
    QM_TEXT(EXIF_ExifVersion, RO),
    QM_TEXT(EXIF_DateTimeOriginal, DT),
    QM_TEXT(EXIF_DateTimeDigitized, DT),
    QM_REAL(EXIF_CompressedBitsPerPixel, RO),
    QM_REAL(EXIF_ShutterSpeedValue, RO),
    QM_REAL(EXIF_ApertureValue, ED),
    QM_REAL(EXIF_BrightnessValue, RO),
    QM_REAL(EXIF_ExposureBiasValue, RO),
    QM_REAL(EXIF_MaxApertureValue, ED),
    QM_REAL(EXIF_SubjectDistance, RO),
    QM_CODE(EXIF_MeteringMode, kMetering, RO),
    QM_CODE(EXIF_LightSource, kLight, RO),
    QM_CODE(EXIF_Flash, kFlash, RO),
    QM_REAL(EXIF_FocalLength, ED),
    QM_TEXT(EXIF_SubsecTime, RO),
    QM_TEXT(EXIF_SubsecTimeOriginal, RO),
    QM_TEXT(EXIF_SubsecTimeDigitized, RO),
    QM_TEXT(EXIF_FlashPixVersion, RO),
    QM_INT(EXIF_ColorSpace, RO),
    QM_INT(EXIF_ExifImageWidth, RO),
    QM_INT(EXIF_ExifImageHeight, RO),
    QM_TEXT(EXIF_RelatedSoundFile, RO),
    QM_REAL(EXIF_FocalPlaneXResolution, ED),
    QM_REAL(EXIF_FocalPlaneYResolution, ED),
    QM_CODE(EXIF_FocalPlaneResolutionUnit, kUnit, ED),
    QM_REAL(EXIF_ExposureIndex, RO),
    QM_INT(EXIF_SensingMethod, RO),
    QM_INT(EXIF_FileSource, RO),
    QM_INT(EXIF_SceneType, RO),
    QM_TEXT(EXIF_UserComment, ED),
    QM_TEXT(EXIF_UserCommentCode, ED),
};

#undef QM_TEXT
#undef QM_INT
#undef QM_REAL
#undef QM_CODE

}  // namespace

const std::array<TExifRowDef, kExifInfoColumns>& ExifRowTable() {
    static const std::array<TExifRowDef, kExifInfoColumns> Table = [] {
        std::array<TExifRowDef, kExifInfoColumns> T{};
        for (size_t i = 0; i < T.size(); ++i) T[i] = kRows[i].Def;
        return T;
    }();
    return Table;
}

bool DecimalToFraction(int Digits, int64_t& Numerator, int64_t& Denominator, double Value) {
    Numerator = 0;
    Denominator = 1;
    if (Digits < 0) Digits = 0;
    if (Digits > 18) Digits = 18;
    int64_t Den = 1;
    for (int i = 0; i < Digits; ++i) Den *= 10;
    const double Product = std::floor(double(Den) * Value);
    // Doubles from 2^63 up (and NaN) have no 64-bit numerator.
    if (!(Product > -9223372036854775808.0 && Product < 9223372036854775808.0)) return false;
    int64_t Num = int64_t(Product);
    for (bool Changed = true; Changed;) {
        Changed = false;
        for (const int64_t d : {10, 9, 8, 7, 6, 5, 4, 3})
            if (Num % d == 0 && Den % d == 0) {
                Num /= d;
                Den /= d;
                Changed = true;
            }
    }
    Numerator = Num;
    Denominator = Den;
    return true;
}

std::string FormatFraction(double Value, const S_t& Settings) {
    int64_t Num, Den;
    if (!DecimalToFraction(6, Num, Den, Value)) return plat::FloatToStr(Value, Settings);
    return IntToStr(Num) + "/" + IntToStr(Den);
}

TInfoTab BuildExifInfo(const P_t& P, const S_t& S) {
    TInfoTab Tab;
    Tab.Columns.reserve(kExifInfoColumns);
    if (P.EXIF_HasEXIF) Tab.Rows.reserve(kExifInfoColumns);
    for (const TExifRow& R : kRows) {
        if (!P.EXIF_HasEXIF) {
            Tab.Columns.push_back({R.Def.Key, std::string(), true});
            continue;
        }
        std::string Value = R.Value(P, S);
        Tab.Rows.push_back(
            {R.Def.Key, Value, std::string(), R.Def.Cell == TInfoCell::ReadOnly, R.Def.Cell == TInfoCell::Date});
        Tab.Columns.push_back({R.Def.Key, std::move(Value), true});
    }
    return Tab;
}

}  // namespace quillmark
