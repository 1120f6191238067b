#include "app/info/exifinfo.h"

#include <cmath>
#include <limits>
#include <vector>

#include "imaging/metadata/vlexiffields.h"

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

// A row of the tab: its key, the record field of the same name, and its display text. Which rows
// the user may change, and how, the library's EXIF field table says (CellOf).
struct TExifRow {
    const char* Key;
    std::string (*Value)(const P_t&, const S_t&);
};

#define QM_TEXT(Field)                                                                     \
    {                                                                                      \
        .Key = #Field, .Value = [](const P_t& P, const S_t&) { return FileText(P.Field); } \
    }
#define QM_INT(Field)                                                                      \
    {                                                                                      \
        .Key = #Field, .Value = [](const P_t& P, const S_t&) { return IntToStr(P.Field); } \
    }
#define QM_REAL(Field)                                                                                  \
    {                                                                                                   \
        .Key = #Field, .Value = [](const P_t& P, const S_t& S) { return plat::FloatToStr(P.Field, S); } \
    }
#define QM_CODE(Field, Table)                                                                 \
    {                                                                                         \
        .Key = #Field, .Value = [](const P_t& P, const S_t&) { return Code(P.Field, Table); } \
    }

const TExifRow kRows[kExifInfoColumns] = {
    QM_TEXT(EXIF_ImageDescription),
    QM_TEXT(EXIF_Make),
    QM_TEXT(EXIF_Model),
    QM_CODE(EXIF_Orientation, kOrientation),
    QM_REAL(EXIF_XResolution),
    QM_REAL(EXIF_YResolution),
    QM_CODE(EXIF_ResolutionUnit, kUnit),
    QM_TEXT(EXIF_Software),
    QM_TEXT(EXIF_DateTime),
    {"EXIF_WhitePoint", [](const P_t& P, const S_t&) { return TruncatedList(P.EXIF_WhitePoint, 10000); }},
    {"EXIF_PrimaryChromaticities",
     [](const P_t& P, const S_t&) { return TruncatedList(P.EXIF_PrimaryChromaticities, 1000); }},
    {"EXIF_YCbCrCoefficients", [](const P_t& P, const S_t&) { return TruncatedList(P.EXIF_YCbCrCoefficients, 1); }},
    QM_CODE(EXIF_YCbCrPositioning, kPositioning),
    {"EXIF_ReferenceBlackWhite", [](const P_t& P, const S_t&) { return TruncatedList(P.EXIF_ReferenceBlackWhite, 1); }},
    QM_TEXT(EXIF_Copyright),
    {"EXIF_ExposureTime", [](const P_t& P, const S_t& S) { return FormatFraction(P.EXIF_ExposureTime, S) + " sec"; }},
    QM_REAL(EXIF_FNumber),
    QM_CODE(EXIF_ExposureProgram, kProgram),
    {"EXIF_ISOSpeedRatings", [](const P_t& P, const S_t&) { return IntegerList(P.EXIF_ISOSpeedRatings); }},
    QM_TEXT(EXIF_ExifVersion),
    QM_TEXT(EXIF_DateTimeOriginal),
    QM_TEXT(EXIF_DateTimeDigitized),
    QM_REAL(EXIF_CompressedBitsPerPixel),
    QM_REAL(EXIF_ShutterSpeedValue),
    QM_REAL(EXIF_ApertureValue),
    QM_REAL(EXIF_BrightnessValue),
    QM_REAL(EXIF_ExposureBiasValue),
    QM_REAL(EXIF_MaxApertureValue),
    QM_REAL(EXIF_SubjectDistance),
    QM_CODE(EXIF_MeteringMode, kMetering),
    QM_CODE(EXIF_LightSource, kLight),
    QM_CODE(EXIF_Flash, kFlash),
    QM_REAL(EXIF_FocalLength),
    QM_TEXT(EXIF_SubsecTime),
    QM_TEXT(EXIF_SubsecTimeOriginal),
    QM_TEXT(EXIF_SubsecTimeDigitized),
    QM_TEXT(EXIF_FlashPixVersion),
    QM_INT(EXIF_ColorSpace),
    QM_INT(EXIF_ExifImageWidth),
    QM_INT(EXIF_ExifImageHeight),
    QM_TEXT(EXIF_RelatedSoundFile),
    QM_REAL(EXIF_FocalPlaneXResolution),
    QM_REAL(EXIF_FocalPlaneYResolution),
    QM_CODE(EXIF_FocalPlaneResolutionUnit, kUnit),
    QM_REAL(EXIF_ExposureIndex),
    QM_INT(EXIF_SensingMethod),
    QM_INT(EXIF_FileSource),
    QM_INT(EXIF_SceneType),
    QM_TEXT(EXIF_UserComment),
    QM_TEXT(EXIF_UserCommentCode),
};

#undef QM_TEXT
#undef QM_INT
#undef QM_REAL
#undef QM_CODE

// How the user may change the row of Key: as the library's field of that property key allows.
TInfoCell CellOf(const char* Key) {
    const velbrin::TExifField* Field = velbrin::VLFindExifField(Key);
    switch (Field ? Field->Edit : velbrin::TExifEdit::None) {
        case velbrin::TExifEdit::None: return TInfoCell::ReadOnly;
        case velbrin::TExifEdit::Date: return TInfoCell::Date;
        case velbrin::TExifEdit::Text:
        case velbrin::TExifEdit::Real:
        case velbrin::TExifEdit::Integer: return TInfoCell::Editable;
    }
    return TInfoCell::ReadOnly;
}

}  // namespace

const std::array<TExifRowDef, kExifInfoColumns>& ExifRowTable() {
    static const std::array<TExifRowDef, kExifInfoColumns> Table = [] {
        std::array<TExifRowDef, kExifInfoColumns> T{};
        for (size_t i = 0; i < T.size(); ++i) T[i] = {kRows[i].Key, CellOf(kRows[i].Key)};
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
    const std::array<TExifRowDef, kExifInfoColumns>& Defs = ExifRowTable();
    for (size_t i = 0; i < Defs.size(); ++i) {
        const TExifRowDef& D = Defs[i];
        if (!P.EXIF_HasEXIF) {
            Tab.Columns.push_back({D.Key, std::string(), true});
            continue;
        }
        std::string Value = kRows[i].Value(P, S);
        Tab.Rows.push_back({D.Key, Value, std::string(), D.Cell == TInfoCell::ReadOnly, D.Cell == TInfoCell::Date});
        Tab.Columns.push_back({D.Key, std::move(Value), true});
    }
    return Tab;
}

}  // namespace quillmark
