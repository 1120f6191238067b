/*
 * Describes the EXIF, GPS and page fields of a parameter record in one constant table and does the
 * reading, encoding, copying, resetting and editing by walking it. Values travel as TExifValue,
 * with texts in Text and numbers in Numbers. On reading, a directory entry goes through
 * VLReadExifField and the row's setter into the record; on writing, the row's getter supplies the
 * value, VLExifFieldToWrite decides whether it goes out and VLEncodeExifField makes its bytes. The
 * encoder refuses whatever VLExifValueUnstorable objects to, so an editor can ask for the reason
 * beforehand. Table order is also the order of the walks.
 */
#include "imaging/metadata/vlexiffields.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string_view>
#include <type_traits>

#include "imaging/core/vlbytes.h"
#include "imaging/core/vlutf.h"
#include "imaging/metadata/tiff/tiffwrite.h"
#include "imaging/metadata/tifftagcodes.h"
#include "imaging/metadata/vlioparams.h"

namespace velbrin {

namespace {

using P_t = TIOParamsVals;
namespace tg = tiftag;

// Longest wide text that is read, in bytes; a longer entry is left unread and its field comes out
// empty.
constexpr uint32_t kMaxWideBytes = 0xFFFFF;
// Stands in a row's reference column when the field is written without regard to any other. No row
// may use it as a real reference tag.
constexpr uint16_t kNoReference = 0xFFFF;

// --- accessors, one instance per record field ---

template <auto M>
TExifValue GetText(const P_t& P) {
    // Only Text is filled. The number accessors fill only Numbers, and IsTextKind tells which half
    // of a value counts.
    return {P.*M, {}};
}
template <auto M>
void SetText(P_t& P, const TExifValue& V) {
    P.*M = V.Text;
}

template <typename T>
T FromNumber(const std::vector<double>& N, size_t i) {
    // An index past the end gives 0, not the row's absent number. A caller that wants the absent
    // number, which is -1 in some rows, must therefore pass a full list. The cast to an integer
    // member cuts off the fraction, so 2.7 is stored as 2.
    return static_cast<T>(i < N.size() ? N[i] : 0);
}

template <auto... M>
TExifValue GetNumbers(const P_t& P) {
    // The fold visits the members from left to right, so the numbers stand in the order the table
    // names the members. Part indices rely on that order: for a latitude, 0 is degrees, 1 minutes
    // and 2 seconds.
    TExifValue V;
    (V.Numbers.push_back(double(P.*M)), ...);
    return V;
}
template <auto... M>
void SetNumbers(P_t& P, const TExifValue& V) {
    // Counts along with the fold, so each member takes the number at its own place, cast to its
    // own type. Numbers beyond the last member are ignored.
    size_t i = 0;
    ((P.*M = FromNumber<std::remove_cvref_t<decltype(P.*M)>>(V.Numbers, i), ++i), ...);
}

template <auto M>
TExifValue GetArray(const P_t& P) {
    TExifValue V;
    for (const auto X : P.*M) V.Numbers.push_back(double(X));
    return V;
}
template <auto M>
void SetArray(P_t& P, const TExifValue& V) {
    auto& A = P.*M;
    using T = typename std::remove_cvref_t<decltype(A)>::value_type;
    // The container keeps its size: elements without a number become 0 and surplus numbers are
    // dropped.
    for (size_t i = 0; i < A.size(); ++i) A[i] = FromNumber<T>(V.Numbers, i);
}

template <auto M>
TExifValue GetWide(const P_t& P) {
    // The text is carried as bytes with the low byte first, whatever the byte order of the file,
    // so U+0041 becomes 41 00. SetWide and the encoder count on this form.
    TExifValue V;
    for (const char16_t U : P.*M) {
        V.Text += char(uint8_t(U));
        V.Text += char(uint8_t(U >> 8));
    }
    return V;
}
template <auto M>
void SetWide(P_t& P, const TExifValue& V) {
    std::u16string S;
    // Takes two bytes at a time; an odd byte at the end makes no character and is dropped.
    for (size_t k = 0; k + 1 < V.Text.size(); k += 2)
        S.push_back(char16_t(VLGetLE16(reinterpret_cast<const uint8_t*>(V.Text.data()) + k)));
    P.*M = S;
}

// Works on TIFF_Orientation, the value that governs the page, while VLExifFieldPart answers
// EXIF_Orientation for the same row.
TExifValue GetOrientation(const P_t& P) { return {{}, {double(P.TIFF_Orientation)}}; }
// Goes through the record's own setter instead of storing into the member, unlike the other
// accessors. An empty list sets 0.
void SetOrientation(P_t& P, const TExifValue& V) { P.SetTIFF_Orientation(FromNumber<int32_t>(V.Numbers, 0)); }

// The character code padded to its 8 bytes, then the text; empty when both are.
TExifValue GetComment(const P_t& P) {
    if (P.EXIF_UserCommentCode.empty() && P.EXIF_UserComment.empty()) return {};
    // The code must fill exactly 8 bytes, because SetComment cuts there: "ASCII" gets three zero
    // bytes and the text starts at byte 8.
    std::string C = P.EXIF_UserCommentCode.substr(0, 8);
    C.resize(8, '\0');
    return {C + P.EXIF_UserComment, {}};
}
void SetComment(P_t& P, const TExifValue& V) {
    // The code keeps its padding zeros. A value of 8 bytes or fewer is all code and leaves the
    // text empty.
    P.EXIF_UserCommentCode = V.Text.substr(0, 8);
    P.EXIF_UserComment = V.Text.size() > 8 ? V.Text.substr(8) : std::string();
}

// The walks an ordinary row takes part in. A row without a walk's flag is passed over by that
// walk, so its value must be handled elsewhere.
constexpr uint8_t kAll = efReset | efCopy | efRead | efWrite;

using K = TExifKind;
using D = TExifDir;
using E = TExifEdit;

// These shorthands each give a row its getter and setter as a matching pair, so both work on the
// same members. They are undefined again after the table, which frees short names such as F for
// the code below.
#define TEXT(m) &GetText<&P_t::m>, &SetText<&P_t::m>
#define NUM(...) &GetNumbers<__VA_ARGS__>, &SetNumbers<__VA_ARGS__>
#define ARR(m) &GetArray<&P_t::m>, &SetArray<&P_t::m>
#define WIDE(m) &GetWide<&P_t::m>, &SetWide<&P_t::m>
#define F(m) &P_t::m

// The element names of a field of three numbers whose elements have keys of their own.
constexpr const char* kDMSParts[] = {"Degrees", "Minutes", "Seconds", nullptr};
// Part names follow the order of the members in the row's NUM list, and the nullptr ends the list
// for the loops that search it.
constexpr const char* kHMSParts[] = {"Hour", "Minute", "Second", nullptr};
// The comment's text and its character code.
constexpr const char* kCommentParts[] = {"", "Code", nullptr};

// The meanings of the code fields' numbers.
constexpr TExifCode kOrientationCodes[] = {{1, "top left side"},     {2, "top right side"},  {3, "bottom right side"},
                                           {4, "bottom left side"},  {5, "left side top"},   {6, "right side top"},
                                           {7, "right side bottom"}, {8, "left side bottom"}};
constexpr TExifCode kUnitCodes[] = {{1, "no-unit"}, {2, "inch"}, {3, "centimeter"}};
constexpr TExifCode kPositioningCodes[] = {{1, "center of pixel array"}, {2, "datum point"}};
constexpr TExifCode kProgramCodes[] = {{1, "means manual control"},
                                       {2, "program normal"},
                                       {3, "aperture priority"},
                                       {4, "shutter priority"},
                                       {5, "program creative (slow program)"},
                                       {6, "program action(high-speed program)"},
                                       {7, "portrait mode"},
                                       {8, "landscape mode"}};
constexpr TExifCode kMeteringCodes[] = {{0, "unknown"}, {1, "average"},    {2, "center weighted average"},
                                        {3, "spot"},    {4, "multi-spot"}, {5, "multi-segment"},
                                        {6, "partial"}, {255, "other"}};
constexpr TExifCode kLightCodes[] = {{0, "unknown"},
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
constexpr TExifCode kFlashCodes[] = {{0, "flash did not fire"},
                                     {1, "flash fired"},
                                     {5, "flash fired but strobe return light not detected"},
                                     {7, "flash fired and strobe return light detected"}};

// How an editor shows the fields it shows. The white point and the primary chromaticities, being
// fractions of 1, are scaled to whole numbers.
constexpr struct {
    // The rows point to these shared descriptions, so they must live as long as the table; a
    // change to one shows in every row that uses it.
    TExifShown Text{TExifShow::Text}, Integer{TExifShow::Integer}, Real{TExifShow::Real}, Seconds{TExifShow::Seconds},
        List{TExifShow::List};
    // The third value is the scale: a white point of 0.3127 is shown as 3127 and a chromaticity of
    // 0.64 as 640.
    TExifShown WhitePoint{TExifShow::List, {}, 10000}, Chromaticities{TExifShow::List, {}, 1000};
    TExifShown Orientation{TExifShow::Code, kOrientationCodes}, Unit{TExifShow::Code, kUnitCodes},
        Positioning{TExifShow::Code, kPositioningCodes}, Program{TExifShow::Code, kProgramCodes},
        Metering{TExifShow::Code, kMeteringCodes}, Light{TExifShow::Code, kLightCodes},
        Flash{TExifShow::Code, kFlashCodes};
    // The final true is the Last flag, which makes VLExifShownRows put the comment after the other
    // fields.
    TExifShown Comment{TExifShow::Text, {}, 1, true};
} kShow;

// Columns: tag, directory, kind, number of values (0 for a varying number), the number that means
// absent, walks, reference tag, getter, setter, key, key parts, editor and display. Absent is -1
// where 0 is a meaningful setting, as in ExposureMode; elsewhere a 0 counts as no value. A row
// without a key cannot be found by name, and one without a display is not shown. Searches take the
// first match, so a tag must appear once per directory.
const TExifField kFields[] = {
    // Page directory. The description, orientation and resolutions follow the record's own
    // rules when read, copied and written as a page; the table serves their edits.
    {tg::ImageDescription, D::Main, K::Ascii, 1, 0, efReset, kNoReference, TEXT(EXIF_ImageDescription),
     "EXIF_ImageDescription", nullptr, E::Text, &kShow.Text},
    {tg::Make, D::Main, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_Make), "EXIF_Make", nullptr, E::Text,
     &kShow.Text},
    {tg::Model, D::Main, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_Model), "EXIF_Model", nullptr, E::Text,
     &kShow.Text},
    {tg::Orientation, D::Main, K::Short, 1, 0, 0, kNoReference, &GetOrientation, &SetOrientation, "EXIF_Orientation",
     nullptr, E::None, &kShow.Orientation},
    {tg::XResolution, D::Main, K::Resolution, 1, 0, efReset, kNoReference, NUM(F(EXIF_XResolution)), "EXIF_XResolution",
     nullptr, E::None, &kShow.Real},
    {tg::YResolution, D::Main, K::Resolution, 1, 0, efReset, kNoReference, NUM(F(EXIF_YResolution)), "EXIF_YResolution",
     nullptr, E::None, &kShow.Real},
    {tg::ResolutionUnit, D::Main, K::Short, 1, 0, efReset | efCopy, kNoReference, NUM(F(EXIF_ResolutionUnit)),
     "EXIF_ResolutionUnit", nullptr, E::None, &kShow.Unit},
    {tg::Software, D::Main, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_Software), "EXIF_Software", nullptr, E::Text,
     &kShow.Text},
    {tg::DateTime, D::Main, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_DateTime), "EXIF_DateTime", nullptr, E::Date,
     &kShow.Text},
    {tg::Artist, D::Main, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_Artist)},
    {tg::WhitePoint, D::Main, K::Rational, 2, 0, kAll | efNoProperty, kNoReference, ARR(EXIF_WhitePoint),
     "EXIF_WhitePoint", nullptr, E::None, &kShow.WhitePoint},
    {tg::PrimaryChromaticities, D::Main, K::Rational, 6, 0, kAll | efNoProperty, kNoReference,
     ARR(EXIF_PrimaryChromaticities), "EXIF_PrimaryChromaticities", nullptr, E::None, &kShow.Chromaticities},
    {tg::YCbCrCoefficients, D::Main, K::Rational, 3, 0, kAll | efNoProperty, kNoReference, ARR(EXIF_YCbCrCoefficients),
     "EXIF_YCbCrCoefficients", nullptr, E::None, &kShow.List},
    {tg::YCbCrPositioning, D::Main, K::Short, 1, 0, kAll | efNoProperty, kNoReference, NUM(F(EXIF_YCbCrPositioning)),
     "EXIF_YCbCrPositioning", nullptr, E::None, &kShow.Positioning},
    {tg::ReferenceBlackWhite, D::Main, K::Rational, 6, 0, kAll | efNoProperty, kNoReference,
     ARR(EXIF_ReferenceBlackWhite), "EXIF_ReferenceBlackWhite", nullptr, E::None, &kShow.List},
    {tg::Copyright, D::Main, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_Copyright), "EXIF_Copyright", nullptr,
     E::Text, &kShow.Text},
    {tg::XPTitle, D::Main, K::Wide, 1, 0, kAll, kNoReference, WIDE(EXIF_XPTitle)},
    {tg::XPComment, D::Main, K::Wide, 1, 0, kAll, kNoReference, WIDE(EXIF_XPComment)},
    {tg::XPAuthor, D::Main, K::Wide, 1, 0, kAll, kNoReference, WIDE(EXIF_XPAuthor)},
    {tg::XPKeywords, D::Main, K::Wide, 1, 0, kAll, kNoReference, WIDE(EXIF_XPKeywords)},
    {tg::XPSubject, D::Main, K::Wide, 1, 0, kAll, kNoReference, WIDE(EXIF_XPSubject)},

    // EXIF directory.
    {tg::ExposureTime, D::Exif, K::Rational, 1, 0, kAll, kNoReference, NUM(F(EXIF_ExposureTime)), "EXIF_ExposureTime",
     nullptr, E::None, &kShow.Seconds},
    {tg::FNumber, D::Exif, K::Rational, 1, 0, kAll, kNoReference, NUM(F(EXIF_FNumber)), "EXIF_FNumber", nullptr,
     E::None, &kShow.Real},
    {tg::ExposureProgram, D::Exif, K::Short, 1, 0, kAll, kNoReference, NUM(F(EXIF_ExposureProgram)),
     "EXIF_ExposureProgram", nullptr, E::None, &kShow.Program},
    {tg::ISOSpeedRatings, D::Exif, K::Short, 0, 0, kAll | efNoProperty, kNoReference, ARR(EXIF_ISOSpeedRatings),
     "EXIF_ISOSpeedRatings", nullptr, E::None, &kShow.List},
    {tg::ExifVersion, D::Exif, K::Version, 4, 0, kAll, kNoReference, TEXT(EXIF_ExifVersion), "EXIF_ExifVersion",
     nullptr, E::None, &kShow.Text},
    {tg::DateTimeOriginal, D::Exif, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_DateTimeOriginal),
     "EXIF_DateTimeOriginal", nullptr, E::Date, &kShow.Text},
    {tg::DateTimeDigitized, D::Exif, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_DateTimeDigitized),
     "EXIF_DateTimeDigitized", nullptr, E::Date, &kShow.Text},
    {tg::CompressedBitsPerPixel, D::Exif, K::Rational, 1, 0, kAll, kNoReference, NUM(F(EXIF_CompressedBitsPerPixel)),
     "EXIF_CompressedBitsPerPixel", nullptr, E::None, &kShow.Real},
    {tg::ShutterSpeedValue, D::Exif, K::SRational, 1, 0, kAll, kNoReference, NUM(F(EXIF_ShutterSpeedValue)),
     "EXIF_ShutterSpeedValue", nullptr, E::None, &kShow.Real},
    {tg::ApertureValue, D::Exif, K::Rational, 1, 0, kAll, kNoReference, NUM(F(EXIF_ApertureValue)),
     "EXIF_ApertureValue", nullptr, E::Real, &kShow.Real},
    {tg::BrightnessValue, D::Exif, K::SRational, 1, 0, kAll, kNoReference, NUM(F(EXIF_BrightnessValue)),
     "EXIF_BrightnessValue", nullptr, E::None, &kShow.Real},
    {tg::ExposureBiasValue, D::Exif, K::SRational, 1, 0, kAll, kNoReference, NUM(F(EXIF_ExposureBiasValue)),
     "EXIF_ExposureBiasValue", nullptr, E::None, &kShow.Real},
    {tg::MaxApertureValue, D::Exif, K::Rational, 1, 0, kAll, kNoReference, NUM(F(EXIF_MaxApertureValue)),
     "EXIF_MaxApertureValue", nullptr, E::Real, &kShow.Real},
    {tg::SubjectDistance, D::Exif, K::Rational, 1, 0, kAll, kNoReference, NUM(F(EXIF_SubjectDistance)),
     "EXIF_SubjectDistance", nullptr, E::None, &kShow.Real},
    {tg::MeteringMode, D::Exif, K::Short, 1, 0, kAll, kNoReference, NUM(F(EXIF_MeteringMode)), "EXIF_MeteringMode",
     nullptr, E::None, &kShow.Metering},
    {tg::LightSource, D::Exif, K::Short, 1, 0, kAll, kNoReference, NUM(F(EXIF_LightSource)), "EXIF_LightSource",
     nullptr, E::None, &kShow.Light},
    {tg::Flash, D::Exif, K::Short, 1, 0, kAll, kNoReference, NUM(F(EXIF_Flash)), "EXIF_Flash", nullptr, E::None,
     &kShow.Flash},
    {tg::FocalLength, D::Exif, K::Rational, 1, 0, kAll, kNoReference, NUM(F(EXIF_FocalLength)), "EXIF_FocalLength",
     nullptr, E::Real, &kShow.Real},
    {tg::UserComment, D::Exif, K::Comment, 1, 0, kAll, kNoReference, &GetComment, &SetComment, "EXIF_UserComment",
     kCommentParts, E::Text, &kShow.Comment},
    {tg::SubsecTime, D::Exif, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_SubsecTime), "EXIF_SubsecTime", nullptr,
     E::None, &kShow.Text},
    {tg::SubsecTimeOriginal, D::Exif, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_SubsecTimeOriginal),
     "EXIF_SubsecTimeOriginal", nullptr, E::None, &kShow.Text},
    {tg::SubsecTimeDigitized, D::Exif, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_SubsecTimeDigitized),
     "EXIF_SubsecTimeDigitized", nullptr, E::None, &kShow.Text},
    {tg::FlashPixVersion, D::Exif, K::Version, 4, 0, kAll, kNoReference, TEXT(EXIF_FlashPixVersion),
     "EXIF_FlashPixVersion", nullptr, E::None, &kShow.Text},
    {tg::ColorSpace, D::Exif, K::Short, 1, 0, kAll, kNoReference, NUM(F(EXIF_ColorSpace)), "EXIF_ColorSpace", nullptr,
     E::None, &kShow.Integer},
    {tg::ExifImageWidth, D::Exif, K::Short, 1, 0, kAll, kNoReference, NUM(F(EXIF_ExifImageWidth)),
     "EXIF_ExifImageWidth", nullptr, E::None, &kShow.Integer},
    {tg::ExifImageHeight, D::Exif, K::Short, 1, 0, kAll, kNoReference, NUM(F(EXIF_ExifImageHeight)),
     "EXIF_ExifImageHeight", nullptr, E::None, &kShow.Integer},
    {tg::RelatedSoundFile, D::Exif, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_RelatedSoundFile),
     "EXIF_RelatedSoundFile", nullptr, E::None, &kShow.Text},
    {tg::FocalPlaneXResolution, D::Exif, K::Rational, 1, 0, kAll, kNoReference, NUM(F(EXIF_FocalPlaneXResolution)),
     "EXIF_FocalPlaneXResolution", nullptr, E::Real, &kShow.Real},
    {tg::FocalPlaneYResolution, D::Exif, K::Rational, 1, 0, kAll, kNoReference, NUM(F(EXIF_FocalPlaneYResolution)),
     "EXIF_FocalPlaneYResolution", nullptr, E::Real, &kShow.Real},
    {tg::FocalPlaneResolutionUnit, D::Exif, K::Short, 1, 0, kAll, kNoReference, NUM(F(EXIF_FocalPlaneResolutionUnit)),
     "EXIF_FocalPlaneResolutionUnit", nullptr, E::Integer, &kShow.Unit},
    {tg::ExposureIndex, D::Exif, K::Rational, 1, 0, kAll, kNoReference, NUM(F(EXIF_ExposureIndex)),
     "EXIF_ExposureIndex", nullptr, E::None, &kShow.Real},
    {tg::SensingMethod, D::Exif, K::Short, 1, 0, kAll, kNoReference, NUM(F(EXIF_SensingMethod)), "EXIF_SensingMethod",
     nullptr, E::None, &kShow.Integer},
    {tg::FileSource, D::Exif, K::Byte1, 1, 0, kAll, kNoReference, NUM(F(EXIF_FileSource)), "EXIF_FileSource", nullptr,
     E::None, &kShow.Integer},
    {tg::SceneType, D::Exif, K::Byte1, 1, 0, kAll, kNoReference, NUM(F(EXIF_SceneType)), "EXIF_SceneType", nullptr,
     E::None, &kShow.Integer},
    {tg::ExposureMode, D::Exif, K::Short, 1, -1, kAll, kNoReference, NUM(F(EXIF_ExposureMode)), "EXIF_ExposureMode"},
    {tg::WhiteBalance, D::Exif, K::Short, 1, -1, kAll, kNoReference, NUM(F(EXIF_WhiteBalance)), "EXIF_WhiteBalance"},
    {tg::DigitalZoomRatio, D::Exif, K::Rational, 1, -1, kAll, kNoReference, NUM(F(EXIF_DigitalZoomRatio)),
     "EXIF_DigitalZoomRatio"},
    {tg::FocalLengthIn35mmFilm, D::Exif, K::Short, 1, -1, kAll, kNoReference, NUM(F(EXIF_FocalLengthIn35mmFilm)),
     "EXIF_FocalLengthIn35mmFilm"},
    {tg::SceneCaptureType, D::Exif, K::Short, 1, -1, kAll, kNoReference, NUM(F(EXIF_SceneCaptureType)),
     "EXIF_SceneCaptureType"},
    {tg::GainControl, D::Exif, K::Short, 1, -1, kAll, kNoReference, NUM(F(EXIF_GainControl)), "EXIF_GainControl"},
    {tg::Contrast, D::Exif, K::Short, 1, -1, kAll, kNoReference, NUM(F(EXIF_Contrast)), "EXIF_Contrast"},
    {tg::Saturation, D::Exif, K::Short, 1, -1, kAll, kNoReference, NUM(F(EXIF_Saturation)), "EXIF_Saturation"},
    {tg::Sharpness, D::Exif, K::Short, 1, -1, kAll, kNoReference, NUM(F(EXIF_Sharpness)), "EXIF_Sharpness"},
    {tg::SubjectDistanceRange, D::Exif, K::Short, 1, -1, kAll, kNoReference, NUM(F(EXIF_SubjectDistanceRange)),
     "EXIF_SubjectDistanceRange"},
    {tg::ImageUniqueID, D::Exif, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_ImageUniqueID), "EXIF_ImageUniqueID"},

    // GPS directory. A position goes out only with its reference.
    {tg::GPSVersionID, D::GPS, K::GPSVersion, 4, 0, kAll, kNoReference, TEXT(EXIF_GPSVersionID), "EXIF_GPSVersionID"},
    {tg::GPSLatitudeRef, D::GPS, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_GPSLatitudeRef), "EXIF_GPSLatitudeRef"},
    {tg::GPSLatitude, D::GPS, K::Rational, 3, 0, kAll, tg::GPSLatitudeRef,
     NUM(F(EXIF_GPSLatitudeDegrees), F(EXIF_GPSLatitudeMinutes), F(EXIF_GPSLatitudeSeconds)), "EXIF_GPSLatitude",
     kDMSParts},
    {tg::GPSLongitudeRef, D::GPS, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_GPSLongitudeRef),
     "EXIF_GPSLongitudeRef"},
    {tg::GPSLongitude, D::GPS, K::Rational, 3, 0, kAll, tg::GPSLongitudeRef,
     NUM(F(EXIF_GPSLongitudeDegrees), F(EXIF_GPSLongitudeMinutes), F(EXIF_GPSLongitudeSeconds)), "EXIF_GPSLongitude",
     kDMSParts},
    {tg::GPSAltitudeRef, D::GPS, K::ByteText, 1, 0, kAll, kNoReference, TEXT(EXIF_GPSAltitudeRef),
     "EXIF_GPSAltitudeRef"},
    {tg::GPSAltitude, D::GPS, K::Rational, 1, 0, kAll, kNoReference, NUM(F(EXIF_GPSAltitude)), "EXIF_GPSAltitude"},
    {tg::GPSTimeStamp, D::GPS, K::Rational, 3, 0, kAll, kNoReference,
     NUM(F(EXIF_GPSTimeStampHour), F(EXIF_GPSTimeStampMinute), F(EXIF_GPSTimeStampSecond)), "EXIF_GPSTimeStamp",
     kHMSParts},
    {tg::GPSSatellites, D::GPS, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_GPSSatellites), "EXIF_GPSSatellites"},
    {tg::GPSStatus, D::GPS, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_GPSStatus), "EXIF_GPSStatus"},
    {tg::GPSMeasureMode, D::GPS, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_GPSMeasureMode), "EXIF_GPSMeasureMode"},
    {tg::GPSDOP, D::GPS, K::Rational, 1, 0, kAll, kNoReference, NUM(F(EXIF_GPSDOP)), "EXIF_GPSDOP"},
    {tg::GPSSpeedRef, D::GPS, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_GPSSpeedRef), "EXIF_GPSSpeedRef"},
    {tg::GPSSpeed, D::GPS, K::Rational, 1, 0, kAll, kNoReference, NUM(F(EXIF_GPSSpeed)), "EXIF_GPSSpeed"},
    {tg::GPSTrackRef, D::GPS, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_GPSTrackRef), "EXIF_GPSTrackRef"},
    {tg::GPSTrack, D::GPS, K::Rational, 1, 0, kAll, kNoReference, NUM(F(EXIF_GPSTrack)), "EXIF_GPSTrack"},
    {tg::GPSImgDirectionRef, D::GPS, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_GPSImgDirectionRef),
     "EXIF_GPSImgDirectionRef"},
    {tg::GPSImgDirection, D::GPS, K::Rational, 1, 0, kAll, kNoReference, NUM(F(EXIF_GPSImgDirection)),
     "EXIF_GPSImgDirection"},
    {tg::GPSMapDatum, D::GPS, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_GPSMapDatum), "EXIF_GPSMapDatum"},
    {tg::GPSDestLatitudeRef, D::GPS, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_GPSDestLatitudeRef),
     "EXIF_GPSDestLatitudeRef"},
    {tg::GPSDestLatitude, D::GPS, K::Rational, 3, 0, kAll, tg::GPSDestLatitudeRef,
     NUM(F(EXIF_GPSDestLatitudeDegrees), F(EXIF_GPSDestLatitudeMinutes), F(EXIF_GPSDestLatitudeSeconds)),
     "EXIF_GPSDestLatitude", kDMSParts},
    {tg::GPSDestLongitudeRef, D::GPS, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_GPSDestLongitudeRef),
     "EXIF_GPSDestLongitudeRef"},
    {tg::GPSDestLongitude, D::GPS, K::Rational, 3, 0, kAll, tg::GPSDestLongitudeRef,
     NUM(F(EXIF_GPSDestLongitudeDegrees), F(EXIF_GPSDestLongitudeMinutes), F(EXIF_GPSDestLongitudeSeconds)),
     "EXIF_GPSDestLongitude", kDMSParts},
    {tg::GPSDestBearingRef, D::GPS, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_GPSDestBearingRef),
     "EXIF_GPSDestBearingRef"},
    {tg::GPSDestBearing, D::GPS, K::Rational, 1, 0, kAll, kNoReference, NUM(F(EXIF_GPSDestBearing)),
     "EXIF_GPSDestBearing"},
    {tg::GPSDestDistanceRef, D::GPS, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_GPSDestDistanceRef),
     "EXIF_GPSDestDistanceRef"},
    {tg::GPSDestDistance, D::GPS, K::Rational, 1, 0, kAll, kNoReference, NUM(F(EXIF_GPSDestDistance)),
     "EXIF_GPSDestDistance"},
    {tg::GPSDateStamp, D::GPS, K::Ascii, 1, 0, kAll, kNoReference, TEXT(EXIF_GPSDateStamp), "EXIF_GPSDateStamp"},
};

#undef TEXT
#undef NUM
#undef ARR
#undef WIDE
#undef F

// A new kind that holds text must be added here as well. Otherwise its value would be judged by
// its empty list of numbers, which counts as absent, and the field would not be written.
bool IsTextKind(TExifKind Kind) {
    switch (Kind) {
        case K::Ascii:
        case K::Version:
        case K::ByteText:
        case K::GPSVersion:
        case K::Comment:
        case K::Wide: return true;
        default: return false;
    }
}

// The text up to its first zero byte.
std::string UpToNul(const std::string& S) { return S.substr(0, S.find('\0')); }

// The character code of a comment in UTF-16 ("UNICODE" and a zero byte).
constexpr std::string_view kUnicodeCode("UNICODE\0", 8);

// A comment's UTF-16 text (Size bytes) as UTF-8, without the zero units that end it. Its byte
// order: the one a byte-order mark gives; else, for text of ASCII characters only, the one whose
// zero bytes match (writers put little-endian text into big-endian blocks); else the block's.
std::string UnicodeComment(const uint8_t* Text, size_t Size, bool Intel) {
    // FF FE marks little-endian and FE FF big-endian text. The mark itself is not part of the
    // comment and is skipped.
    if (Size >= 2 && ((Text[0] == 0xFF && Text[1] == 0xFE) || (Text[0] == 0xFE && Text[1] == 0xFF))) {
        Intel = Text[0] == 0xFF;
        Text += 2;
        Size -= 2;
    }
    // HighZero stays true while the units look like ASCII with the high byte first, LowZero while
    // they look like ASCII with the low byte first. Text too short for one unit satisfies neither.
    bool HighZero = Size >= 2, LowZero = Size >= 2;
    for (size_t k = 0; k + 1 < Size; k += 2) {
        // A zero unit reads the same in both orders, so it decides nothing.
        if (Text[k] == 0 && Text[k + 1] == 0) continue;
        HighZero = HighZero && Text[k] == 0 && Text[k + 1] < 0x80;
        LowZero = LowZero && Text[k + 1] == 0 && Text[k] < 0x80;
    }
    // Only a clear answer changes the order. The bytes 41 00 42 00 leave just LowZero true and are
    // read as little-endian; text with other characters usually leaves both false, and text of
    // zeros leaves both true, so the order stands.
    if (HighZero != LowZero) Intel = LowZero;
    std::string Out = VLUtf16BytesToUtf8(Text, Size, Intel);
    while (!Out.empty() && Out.back() == '\0') Out.pop_back();
    return Out;
}

// UTF-8 text as UTF-16 in the byte order Intel; a byte that starts no character gives U+FFFD.
std::string Utf16Of(const std::string& Utf8, bool Intel) {
    std::string Out;
    // Appends one 16-bit unit in the wanted order: 0x0041 becomes 41 00 for Intel and 00 41
    // otherwise.
    const auto Put = [&](uint32_t Unit) {
        Out += char(Intel ? Unit & 0xFF : Unit >> 8);
        Out += char(Intel ? Unit >> 8 : Unit & 0xFF);
    };
    for (size_t i = 0; i < Utf8.size();) {
        const auto b = uint8_t(Utf8[i]);
        // The length of the character follows from the top bits of its first byte: 0xC3 gives 2,
        // 0xE2 gives 3 and 0xF0 gives 4. A byte that cannot start a character gives 0.
        const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // The mask keeps the payload bits of the first byte, 5, 4 or 3 of them for lengths 2, 3
        // and 4. For C3 A9 this leaves 3, and the loop below adds 6 more bits: 3 << 6 | 0x29 is
        // 0xE9.
        uint32_t C = n == 1 ? b : n == 0 ? 0xFFFD : b & (0x7F >> n);
        size_t k = 1;
        for (; n > 1 && k < n && i + k < Utf8.size() && (uint8_t(Utf8[i + k]) >> 6) == 2; ++k)
            C = C << 6 | (uint8_t(Utf8[i + k]) & 0x3F);
        // The character broke off before its last byte. Only the bytes already taken are passed,
        // so in C3 41 the 41 is still read as a letter of its own after U+FFFD.
        if (n > 1 && k < n) C = 0xFFFD;
        i += n == 0 ? 1 : k;
        // Characters above 0xFFFF need two units. U+1F600 becomes 0xF600 after the subtraction,
        // whose upper bits give 0xD83D and whose lower ten bits give 0xDE00.
        if (C >= 0x10000) {
            C -= 0x10000;
            Put(0xD800 | (C >> 10));
            Put(0xDC00 | (C & 0x3FF));
        } else {
            Put(C);
        }
    }
    return Out;
}

}  // namespace

// The span looks into the constant table, so it and the rows' addresses stay valid while the
// program runs.
std::span<const TExifField> VLExifFields() { return kFields; }

// The directory is part of the search because tag numbers are only unique within one. Answers
// nullptr for a tag the table does not have.
const TExifField* VLFindExifField(TExifDir Dir, uint16_t Tag) {
    for (const TExifField& F : kFields)
        if (F.Dir == Dir && F.Tag == Tag) return &F;
    return nullptr;
}

// Finds a field by its key, without regard to case. A row without parts must match the whole key;
// a row with parts matches its key followed by a part name. "EXIF_GPSLatitudeMinutes" thus gives
// the latitude with part 1, while "EXIF_GPSLatitude" alone finds nothing. The comment's first part
// name is empty, so its plain key gives part 0. When nothing is found, Part keeps its value.
const TExifField* VLFindExifField(std::string_view Key, size_t* Part) {
    auto Same = [](std::string_view A, std::string_view B) {
        return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
                   // toupper is defined only for values of unsigned char and EOF, so a character
                   // with its top bit set must be cast first.
                   return std::toupper(static_cast<unsigned char>(X)) == std::toupper(static_cast<unsigned char>(Y));
               });
    };
    for (const TExifField& F : kFields) {
        if (F.Key == nullptr) continue;
        const std::string_view Own = F.Key;
        if (F.KeyParts == nullptr) {
            if (!Same(Key, Own)) continue;
            if (Part) *Part = 0;
            return &F;
        }
        // The key only has to start like the row's own. If none of the part names fits the rest,
        // the search goes on, since a later row may match.
        if (Key.size() < Own.size() || !Same(Key.substr(0, Own.size()), Own)) continue;
        for (size_t i = 0; F.KeyParts[i] != nullptr; ++i)
            if (Same(Key.substr(Own.size()), F.KeyParts[i])) {
                if (Part) *Part = i;
                return &F;
            }
    }
    return nullptr;
}

// Changes one part of a field and leaves its others alone. Setting part 1 of a latitude 48, 51, 30
// to 52 stores 48, 52, 30. For a text field other than the comment the part is ignored and the
// whole text replaced.
void VLSetExifFieldPart(const TExifField& Field, size_t Part, TIOParamsVals& P, const TExifValue& Value) {
    // The two halves are stored directly, because SetComment would split a lone text at its eighth
    // byte.
    if (Field.Kind == K::Comment) {
        (Part == 1 ? P.EXIF_UserCommentCode : P.EXIF_UserComment) = Value.Text;
        return;
    }
    if (IsTextKind(Field.Kind)) return Field.Set(P, Value);
    // The setter writes all members of the row, so the present numbers are fetched first and only
    // one is exchanged.
    TExifValue V = Field.Get(P);
    // Makes room up to the wanted part, filled with the absent number; the setter would turn
    // missing numbers into 0.
    if (V.Numbers.size() <= Part) V.Numbers.resize(Part + 1, Field.Absent);
    // A value without numbers clears this part alone.
    V.Numbers[Part] = Value.Numbers.empty() ? Field.Absent : Value.Numbers[0];
    Field.Set(P, V);
}

// The counterpart of VLSetExifFieldPart for showing a field. Rows with named parts answer a single
// number; rows without them answer the whole value, so a white point comes back with both its
// numbers.
TExifValue VLExifFieldPart(const TExifField& Field, size_t Part, const TIOParamsVals& P) {
    if (Field.Dir == D::Main && Field.Tag == tg::Orientation) return {{}, {double(P.EXIF_Orientation)}};
    if (Field.Kind == K::Comment) return {Part == 1 ? P.EXIF_UserCommentCode : P.EXIF_UserComment, {}};
    TExifValue V = Field.Get(P);
    // For a latitude 48, 51, 30 and part 2 the list shrinks to 30. A part beyond the list gives
    // the absent number.
    if (Field.KeyParts != nullptr && !IsTextKind(Field.Kind))
        V.Numbers = {Part < V.Numbers.size() ? V.Numbers[Part] : Field.Absent};
    return V;
}

// Lists what an editor displays, one entry per key. The list is built at the first call, which C++
// makes safe between threads, and the reference stays valid afterwards.
const std::vector<TExifShownRow>& VLExifShownRows() {
    static const std::vector<TExifShownRow> Rows = [] {
        std::vector<TExifShownRow> R;
        // Two passes over the table: first the ordinary rows, then those flagged Last. Within a
        // pass the table order is kept.
        for (const bool Last : {false, true})
            for (const TExifField& F : kFields) {
                if (F.Shown == nullptr || F.Key == nullptr || F.Shown->Last != Last) continue;
                if (F.KeyParts == nullptr) R.push_back({F.Key, &F, 0});
                // A field with parts gives an entry for each: the comment appears as
                // "EXIF_UserComment" and then "EXIF_UserCommentCode", carrying its part index for
                // VLExifFieldPart.
                for (size_t i = 0; F.KeyParts && F.KeyParts[i]; ++i)
                    R.push_back({std::string(F.Key) + F.KeyParts[i], &F, i});
            }
        return R;
    }();
    return Rows;
}

bool VLExifValueAbsent(const TExifField& Field, const TExifValue& Value) {
    if (IsTextKind(Field.Kind)) return Value.Text.empty();
    // A list counts as absent only when all its numbers do, so 0, 0, 5 is a position and 0, 0, 0
    // is none. An empty list is absent too.
    return std::all_of(Value.Numbers.begin(), Value.Numbers.end(), [&](double X) { return X == Field.Absent; });
}

// A position without its reference would not say which hemisphere it lies in, so a latitude is
// held back until its reference text is set. The reference is looked up in the field's own
// directory.
bool VLExifFieldToWrite(const TExifField& Field, const TIOParamsVals& P) {
    if (VLExifValueAbsent(Field, Field.Get(P))) return false;
    if (Field.Reference == kNoReference) return true;
    const TExifField* Ref = VLFindExifField(Field.Dir, Field.Reference);
    return Ref && !VLExifValueAbsent(*Ref, Ref->Get(P));
}

// Reads one field from its directory in the form the row's setter takes. A missing entry gives the
// empty text or the absent numbers, so storing the result also clears what the record held before.
TExifValue VLReadExifField(const TExifField& Field, TTIFFEnv& Env) {
    const int32_t Entry = TIFFFindTAG(Field.Tag, Env);
    if (Entry >= 0 && !TIFFKnownType(Env.Tags[size_t(Entry)].DataType)) {
        // An entry of a type no TIFF structure defines has no value to read: what its value field
        // seems to point to is not taken for it (the editors keep that field as it is, not what
        // it may point to). The field reads as absent.
        TTIFFEnv None;
        return VLReadExifField(Field, None);
    }
    TExifValue V;
    // The indexed readers below take no default, so a missing entry must be told apart here; the
    // single-value readers receive the absent number as an argument.
    const bool Present = Entry >= 0;
    switch (Field.Kind) {
        case K::Ascii: TIFFReadString(Env, Field.Tag, V.Text); break;
        // The entry holds characters without a required closing zero, so the raw bytes are taken
        // and cut at the first zero, if there is one.
        case K::Version: {
            const std::vector<uint8_t> B = TIFFReadRawData(Env, Field.Tag);
            V.Text = UpToNul(std::string(B.begin(), B.end()));
            break;
        }
        // The byte is kept as one character, not as a digit. A reference byte of 0 gives a text of
        // length 1, which still counts as present.
        case K::ByteText: {
            const std::vector<uint8_t> B = TIFFReadRawData(Env, Field.Tag);
            if (!B.empty()) V.Text.assign(1, char(B[0]));
            break;
        }
        case K::GPSVersion: {
            const std::vector<uint8_t> B = TIFFReadRawData(Env, Field.Tag);
            for (size_t k = 0; k < B.size() && k < 4; ++k) {
                if (k) V.Text += '.';
                V.Text += std::to_string(B[k]);
            }
            break;
        }
        case K::Comment: {
            std::vector<uint8_t> B = TIFFReadRawData(Env, Field.Tag);
            // The record holds such comments in UTF-8 behind the unchanged code; the encoder
            // recognises the code and goes back to UTF-16. Comments with another code keep their
            // bytes.
            if (B.size() >= kUnicodeCode.size() && std::equal(kUnicodeCode.begin(), kUnicodeCode.end(), B.begin())) {
                // text in UTF-16, read as UTF-8
                V.Text = std::string(kUnicodeCode) +
                         UnicodeComment(B.data() + kUnicodeCode.size(), B.size() - kUnicodeCode.size(), Env.Intel);
                break;
            }
            // Drops a single closing zero, and only from values longer than 4 bytes. A bare 8-byte
            // code that ends in zeros loses one of them here, which GetComment pads again.
            if (B.size() > 4 && B.back() == 0) B.pop_back();
            V.Text.assign(B.begin(), B.end());
            break;
        }
        case K::Wide: {
            // The length is checked before the data is fetched, so an oversized entry is not
            // loaded.
            if (TIFFGetDataLength(Env, Field.Tag) > kMaxWideBytes) break;
            std::vector<uint8_t> B = TIFFReadRawData(Env, Field.Tag);
            // Leaves whole 16-bit units, then removes one closing zero unit; the encoder adds that
            // unit again.
            if (B.size() & 1) B.pop_back();
            if (B.size() >= 2 && B[B.size() - 1] == 0 && B[B.size() - 2] == 0) B.resize(B.size() - 2);
            V.Text.assign(B.begin(), B.end());
            break;
        }
        case K::Short:
            if (Field.Count == 1) {
                V.Numbers.push_back(TIFFReadSingleValDef(Env, Field.Tag, int32_t(Field.Absent)));
            } else {
                // A field of varying count is read as two numbers, the same number
                // VLResetExifFields assigns.
                const size_t N = Field.Count == 0 ? 2 : Field.Count;
                for (size_t k = 0; k < N; ++k)
                    V.Numbers.push_back(Present ? TIFFReadIndexValN(Env, Field.Tag, int32_t(k)) : Field.Absent);
            }
            break;
        case K::Byte1: V.Numbers.push_back(TIFFReadSingleValDef(Env, Field.Tag, int32_t(Field.Absent))); break;
        case K::Rational:
        case K::SRational:
        case K::Resolution:
            // The list always gets the full count, also for a missing entry, so that the setter
            // has no gaps to fill with 0.
            for (size_t k = 0; k < Field.Count; ++k)
                V.Numbers.push_back(Present ? TIFFReadRationalIndex(Env, Field.Tag, int32_t(k)) : Field.Absent);
            break;
    }
    return V;
}

namespace {

// A number as a person writes it: a whole number with all its digits, any other in the fewest
// digits that give it back ("4294967296", "0.1", "1e+30").
std::string NumberText(double X) {
    // The special values go first, as neither could be converted to an integer below.
    if (std::isnan(X)) return "nan";
    if (std::isinf(X)) return X < 0 ? "-inf" : "inf";
    // The limit keeps the cast within int64_t, whose greatest value is about 9.2e18.
    if (X == std::trunc(X) && std::fabs(X) < 1e18) return std::to_string(int64_t(X));
    char Buffer[64];
    // Without a given precision, to_chars writes the shortest text that reads back as the same
    // number. It adds no closing zero, so the end comes from R.ptr.
    const std::to_chars_result R = std::to_chars(Buffer, Buffer + sizeof Buffer, X);
    return std::string(Buffer, R.ptr);
}

}  // namespace

// Explains why a value cannot be stored in the field, or answers an empty text when it can; texts
// pass without a check. The numbers are tested in turn for being finite, in range, whole where the
// kind needs it and near enough to a fraction, and the first failure is reported. The encoder
// calls it too, so both must keep the same limits and unit conversion.
std::string VLExifValueUnstorable(const TExifField& Field, const TExifValue& Value, uint16_t OldType,
                                  double UnitsPerInch, const std::string& Typed) {
    double Low = 0, High = 0;
    switch (Field.Kind) {
        // An existing LONG entry keeps its type when encoded, which raises the limit from 65535 to
        // 4294967295.
        case K::Short: High = OldType == ttLong ? 4294967295.0 : 65535.0; break;
        case K::Byte1: High = 255; break;
        case K::Rational:
        case K::Resolution: High = 4294967295.0; break;
        case K::SRational:
            Low = -2147483647.0;
            High = 2147483647.0;
            break;
        default: return {};  // texts
    }
    // Numbers beyond the field's count are not written, so they are not checked either.
    const size_t N = Field.Count ? std::min<size_t>(Field.Count, Value.Numbers.size()) : Value.Numbers.size();
    for (size_t k = 0; k < N; ++k) {
        double X = Value.Numbers[k];
        if (Field.Count == 0 && X == Field.Absent) continue;  // an absent element is not written
        // A resolution is tested in the unit it is stored in: with UnitsPerInch 2.54, a value of
        // 300 is checked as about 118.11. Zero or less means no conversion. The message still
        // names the number before the division.
        if (Field.Kind == K::Resolution && UnitsPerInch > 0) X /= UnitsPerInch;
        // The number named as the user typed it, else whole.
        const std::string Text = k == 0 && !Typed.empty() ? Typed : NumberText(Value.Numbers[k]);
        // This must come before the range tests, since every comparison with a NaN is false and it
        // would pass them.
        if (!std::isfinite(X)) return Text + " is not a number";
        if (X < Low)
            return Low == 0 ? Text + " is negative, and the field holds no negative number"
                            : Text + " is below " + std::to_string(int64_t(Low)) + ", the least the field holds";
        if (X > High) return Text + " is above " + std::to_string(int64_t(High)) + ", the most the field holds";
        // An integer field takes whole numbers.
        if ((Field.Kind == K::Short || Field.Kind == K::Byte1) && X != std::trunc(X))
            return Text + " is not a whole number, and the field holds whole numbers only";
        // A fraction field holds the fraction of 32-bit terms nearest to the number: it must not
        // be 0 for a number that is not, nor be off by more than a part in a billion.
        if (Field.Kind == K::Rational || Field.Kind == K::SRational || Field.Kind == K::Resolution) {
            const bool Signed = Field.Kind == K::SRational;
            uint32_t Num = 0, Den = 1;
            // The same call the encoder makes, so the fraction judged here is the one that would
            // be written.
            TIFFMakeRational(X, Signed, Num, Den);
            const double Stored = (Signed ? double(int32_t(Num)) : double(Num)) / double(Den);
            // Brings the stored number back to the caller's unit for the messages.
            const double Scale = Field.Kind == K::Resolution && UnitsPerInch > 0 ? UnitsPerInch : 1;
            std::ostringstream Near;
            Near << std::setprecision(10);
            // A number different from 0 whose nearest fraction is 0 would be lost. The message
            // names the least number above 0: one part in the greatest denominator, times the
            // scale.
            if (X != 0 && Stored == 0) {
                Near << Scale / (Signed ? 2147483647.0 : 4294967295.0);
                return Text + " is too close to 0: the field holds no number between 0 and " + Near.str();
            }
            // The tolerance is relative, so it treats small and large numbers alike; for a value
            // of 1000 it allows a difference of 0.000001. A value of 0 passes because its fraction
            // is 0 as well.
            if (std::fabs(Stored - X) > 1e-9 * std::fabs(X)) {
                Near << Stored * Scale;
                return Text + " cannot be held exactly enough: the nearest number the field holds is " + Near.str();
            }
        }
    }
    return {};
}

// Makes the type, count and bytes of a directory entry from a value, in the byte order Intel asks
// for. False means that there is nothing to write or that the value does not fit. In the two tests
// at the top Out is still untouched; a later refusal leaves it empty.
bool VLEncodeExifField(const TExifField& Field, const TExifValue& Value, bool Intel, uint16_t OldType,
                       double UnitsPerInch, TExifEntryValue& Out) {
    if (VLExifValueAbsent(Field, Value)) return false;
    if (!VLExifValueUnstorable(Field, Value, OldType, UnitsPerInch).empty()) return false;
    Out = TExifEntryValue();
    // For entry types of one byte per element only, because the count is taken from the number of
    // bytes.
    auto Bytes = [&](uint16_t Type, const std::string& S) {
        Out.Type = Type;
        Out.Count = uint32_t(S.size());
        Out.Bytes.assign(S.begin(), S.end());
    };
    switch (Field.Kind) {
        case K::Ascii: {
            // The text ends at its first zero byte, and the closing zero added below is included
            // in the count: "Hello" gives 6. A text that starts with a zero byte leaves nothing to
            // write.
            const std::string S = UpToNul(Value.Text);
            if (S.empty() || S.size() >= 0xFFFFFFF0u) return false;
            Bytes(ttAscii, S + '\0');
            return true;
        }
        case K::Version: {
            // The entry always has 4 bytes: longer texts are cut and shorter ones filled with
            // zeros.
            std::string S = Value.Text.substr(0, 4);
            S.resize(4, '\0');
            Bytes(ttUndefined, S);
            return true;
        }
        case K::ByteText: Bytes(ttByte, Value.Text.substr(0, 1)); return true;
        case K::GPSVersion: {
            std::string S;
            size_t Start = 0;
            // Always produces four bytes, with 0 for missing parts: "2.3" gives 2, 3, 0, 0.
            // Characters other than digits and dots are skipped. Limiting N after every digit
            // keeps long runs from overflowing: 999 goes through 9 and 99 to 255.
            for (int k = 0; k < 4; ++k) {
                int32_t N = 0;
                while (Start < Value.Text.size() && Value.Text[Start] != '.') {
                    const char C = Value.Text[Start++];
                    if (C >= '0' && C <= '9') N = std::min(N * 10 + (C - '0'), 255);
                }
                if (Start < Value.Text.size()) ++Start;  // the dot
                S += char(N);
            }
            Bytes(ttByte, S);
            return true;
        }
        case K::Comment:
            if (Value.Text.size() >= 0x7FFFFFF0u) return false;
            // The counterpart of the reading case: the text after the code is UTF-8 in the record
            // and becomes UTF-16 in the block's byte order. No byte-order mark is added.
            if (Value.Text.compare(0, kUnicodeCode.size(), kUnicodeCode) == 0)  // written in UTF-16 again
                Bytes(ttUndefined, std::string(kUnicodeCode) + Utf16Of(Value.Text.substr(kUnicodeCode.size()), Intel));
            else
                Bytes(ttUndefined, Value.Text);
            return true;
        case K::Wide:
            if (Value.Text.size() >= 0x7FFFFFF0u) return false;
            // The text already is little-endian bytes and the entry's type is BYTE, so Intel plays
            // no part. The two zero bytes are the closing unit the reader takes off.
            Bytes(ttByte, Value.Text + std::string(2, '\0'));
            return true;
        case K::Byte1:
            // Numbers[0] exists here, because an empty list counts as absent and was turned away
            // at the top.
            Bytes(ttUndefined, std::string(1, char(uint8_t(std::clamp(Value.Numbers[0], 0.0, 255.0)))));
            return true;
        case K::Short: {
            size_t N = Field.Count ? std::min<size_t>(Field.Count, Value.Numbers.size()) : Value.Numbers.size();
            // Drops absent numbers from the end of a list of varying length, but keeps at least
            // one: 100, 0 is written as the single value 100.
            if (Field.Count == 0)
                while (N > 1 && Value.Numbers[N - 1] == Field.Absent) --N;
            // An entry that was LONG stays LONG; any other old type, or none, gives SHORT.
            const bool Long = OldType == ttLong;
            Out.Type = Long ? ttLong : ttShort;
            Out.Count = uint32_t(N);
            Out.Bytes.resize(N * (Long ? 4 : 2));
            for (size_t k = 0; k < N; ++k) {
                const double X = Value.Numbers[k];
                if (Long)
                    VLPutU32(Out.Bytes.data() + 4 * k, uint32_t(std::clamp(X, 0.0, 4294967295.0)), Intel);
                else
                    VLPutU16(Out.Bytes.data() + 2 * k, uint16_t(std::clamp(X, 0.0, 65535.0)), Intel);
            }
            return true;
        }
        case K::Rational:
        case K::SRational:
        case K::Resolution: {
            const bool Signed = Field.Kind == K::SRational;
            const size_t N = std::min<size_t>(Field.Count, Value.Numbers.size());
            Out.Type = Signed ? ttSRational : ttRational;
            Out.Count = uint32_t(N);
            // A fraction takes 8 bytes: a 32-bit numerator, then a 32-bit denominator.
            Out.Bytes.resize(N * 8);
            for (size_t k = 0; k < N; ++k) {
                double X = Value.Numbers[k];
                // The same division as in VLExifValueUnstorable; if the two differed, the check
                // would judge another number than the one stored.
                if (Field.Kind == K::Resolution && UnitsPerInch > 0) X /= UnitsPerInch;
                uint32_t Num = 0, Den = 1;
                TIFFMakeRational(X, Signed, Num, Den);
                VLPutU32(Out.Bytes.data() + 8 * k, Num, Intel);
                VLPutU32(Out.Bytes.data() + 8 * k + 4, Den, Intel);
            }
            return true;
        }
    }
    return false;
}

// Gives the fields of the reset walk their absent values. The orientation has no walks and is left
// as it is.
void VLResetExifFields(TIOParamsVals& P) {
    for (const TExifField& F : kFields) {
        if (!(F.Walks & efReset)) continue;
        TExifValue V;
        // The list is filled to the row's full length, because a short one would set the remaining
        // members to 0 even where absent is -1. A count of 0 stands for two numbers, as in
        // reading.
        if (!IsTextKind(F.Kind)) V.Numbers.assign(F.Count ? F.Count : 2, F.Absent);
        F.Set(P, V);
    }
}

// Copies absent values too, so a field empty in Source is emptied in Dest. The description and the
// two resolutions lack the copy flag and stay as Dest has them.
void VLCopyExifFields(const TIOParamsVals& Source, TIOParamsVals& Dest) {
    if (&Source == &Dest) return;
    for (const TExifField& F : kFields)
        if (F.Walks & efCopy) F.Set(Dest, F.Get(Source));
}

// Fills the record from the three directories, choosing one by the row's directory column. Fields
// without an entry are set to their absent value, so nothing of an earlier read remains in the
// fields this walk covers.
void VLReadExifFields(TTIFFEnv& Main, TTIFFEnv& Exif, TTIFFEnv& GPS, TIOParamsVals& P) {
    for (const TExifField& F : kFields) {
        if (!(F.Walks & efRead)) continue;
        TTIFFEnv& Env = F.Dir == D::Main ? Main : F.Dir == D::Exif ? Exif : GPS;
        F.Set(P, VLReadExifField(F, Env));
    }
}

}  // namespace velbrin
