/*
 * Checks the access to image parameters by key text, from single reads and writes up to the EXIF
 * block of a real picture. The first tests pin down defaults, fallbacks for unusable text, palette
 * entries by index and the exact set of keys. The later ones tie the EXIF keys to the table of
 * EXIF fields and compare what they answer with a stored reference reading. Reads and writes go
 * through GetProperty and SetProperty of a record, and an unknown key shows itself by the answer
 * "INVALID PROPERTY".
 */
#include "imaging/metadata/vlpropertykeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "imaging/core/vltext.h"
#include "imaging/metadata/vlexif.h"
#include "imaging/metadata/vlexiffields.h"
#include "imaging/metadata/vlioparams.h"
#include "jpegstructure.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/exifreference.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

// SetKey and ReadKey may differ, which lets a row show that two keys share one value.
struct KeyCase {
    const char* SetKey;  // nullptr: nothing is set
    const char* SetValue;
    const char* ReadKey;
    const char* Expected;
};

}  // namespace

// Get and set by key text on a record at its defaults; each row starts from a fresh record.
TEST(PropertyKeys, ReadAndWriteByKeyText) {
    // A trailing tab in a key is accepted but a leading space is not, and case does not matter.
    // The image index keys of the different formats share one value. Text that is no number gives
    // a fallback that depends on the key: 8 for SAMPLESPERPIXEL, 842 for PDF_PAPERHEIGHT, 0 for
    // JPEG_QUALITY. A comma passes as the decimal point, and a colour with two components gets 0
    // for the third. After 72.9 is written to EXIF_XRESOLUTION, that key gives it back whole while
    // DPIX gives 72.
    const KeyCase Cases[] = {
        {nullptr, nullptr, "jpeg_quality\t", "80"},
        {nullptr, nullptr, " JPEG_QUALITY", "INVALID PROPERTY"},
        {nullptr, nullptr, "TIFF_PHOTOMETRICINTERPRETATION", "INVALID PROPERTY"},
        {nullptr, nullptr, "TIFF_PHOTOMETINTEPRET", "2"},
        {nullptr, nullptr, "CUR_BACKGROUND", "255,255,255"},
        {nullptr, nullptr, "RAW_GAMMA", "0.6"},
        {nullptr, nullptr, "PS_TITLE", "No Title"},
        {nullptr, nullptr, "EXIF_EXPOSUREMODE", "-1"},
        {"GIF_IMAGEINDEX", "3", "IMAGEINDEX", "3"},
        {"GIF_IMAGEINDEX", "3", "TIFF_IMAGEINDEX", "3"},
        {"GIF_IMAGEINDEX", "3", "DCX_IMAGEINDEX", "3"},
        {"GIF_IMAGEINDEX", "3", "ICO_IMAGEINDEX", "3"},
        {"GIF_IMAGEINDEX", "3", "CUR_IMAGEINDEX", "3"},
        {"SAMPLESPERPIXEL", "x", "SAMPLESPERPIXEL", "8"},
        {"WIDTH", "", "WIDTH", "1"},
        {"PNG_COMPRESSION", "", "PNG_COMPRESSION", "1"},
        {"PDF_PAPERHEIGHT", "tall", "PDF_PAPERHEIGHT", "842"},
        {"JPEG_QUALITY", "x", "JPEG_QUALITY", "0"},
        {"FILENAME", "a.jpg", "FILENAME", ""},
        {"RAW_GAMMA", "0,8", "RAW_GAMMA", "0.8"},
        {"PNG_BACKGROUND", "10, 20", "PNG_BACKGROUND", "10,20,0"},
        {"gif_transparent", "true", "GIF_TRANSPARENT", "1"},
        {"GIF_INTERLACED", "yes", "GIF_INTERLACED", "0"},
        {"TIFF_ORIENTATION", "6", "EXIF_ORIENTATION", "6"},
        {"DPIX", "150", "EXIF_XRESOLUTION", "150"},
        {"EXIF_XRESOLUTION", "72.9", "DPIX", "72"},
        {"EXIF_XRESOLUTION", "72.9", "EXIF_XRESOLUTION", "72.9"},
        {"XMP_INFO", "<x>\r\n\t</x>", "XMP_INFO", "<x></x>"},
        {"TGA_DATE", "2001-02-03", "TGA_DATE", "2001-02-03"},
        {"TIFF_COMPRESSION", "5", "TIFF_COMPRESSION", "5"},
        {"TIFF_COMPRESSION", "200", "TIFF_COMPRESSION", "0"},
        {"EXIF_MAKE", "Maker", "EXIF_MAKE", "Maker"},
        {"EXIF_FLASH", "16", "EXIF_FLASH", "16"},
        {"EXIF_FNUMBER", "2.8", "EXIF_FNUMBER", "2.8"},
        {"EXIF_GPSLATITUDEMINUTES", "12.5", "EXIF_GPSLATITUDEMINUTES", "12.5"},
        {"EXIF_GPSLATITUDEMINUTES", "12.5", "EXIF_GPSLATITUDEDEGREES", "0"},
        {"EXIF_GPSTIMESTAMPSECOND", "7", "EXIF_GPSTIMESTAMPSECOND", "7"},
        {"EXIF_USERCOMMENTCODE", "ASCII", "EXIF_USERCOMMENTCODE", "ASCII"},
        {"EXIF_GPSVERSIONID", "2.2.0.0", "EXIF_GPSVERSIONID", "2.2.0.0"},
        {"NO_SUCH_KEY", "1", "NO_SUCH_KEY", "INVALID PROPERTY"},
        {"COLORMAPITEM0", "1,2,3", "COLORMAPITEM0", "INVALID PROPERTY"},
    };
    for (const KeyCase& C : Cases) {
        TIOParamsVals P(nullptr);
        // A row with a SetKey must also have a SetValue, if only an empty one, since it is passed
        // on as it stands.
        if (C.SetKey) P.SetProperty(C.SetKey, C.SetValue);
        EXPECT_EQ(P.GetProperty(C.ReadKey), C.Expected)
            << (C.SetKey ? C.SetKey : "") << " = " << (C.SetValue ? C.SetValue : "") << ", read " << C.ReadKey;
    }
}

TEST(PropertyKeys, TextIsLocaleIndependentAndBadDatesAreIgnored) {
    // The settings are changed in place through the returned reference, so the old ones are kept
    // and put back. The checks in between are EXPECTs, which do not leave the test early and so
    // cannot skip the restore.
    plat::TFormatSettings Saved = plat::FormatSettings();
    plat::FormatSettings().DecimalSeparator = ',';
    TIOParamsVals P(nullptr);
    // Both directions must use the point although the separator is now a comma.
    EXPECT_EQ(P.GetProperty("RAW_GAMMA"), "0.6");
    P.SetProperty("TGA_GAMMA", "1.5");
    EXPECT_EQ(P.TGA_Gamma, 1.5);
    plat::FormatSettings() = Saved;

    const std::string Before = P.GetProperty("TGA_DATE");
    // The second and third texts have the right form but name no day of the calendar, so checking
    // the form alone would not be enough to refuse them.
    for (const char* Bad : {"not a date", "2001-02-30", "2001-13-01", ""}) {
        P.SetProperty("TGA_DATE", Bad);
        EXPECT_EQ(P.GetProperty("TGA_DATE"), Before) << Bad;
    }
}

TEST(PropertyKeys, PaletteEntriesByIndex) {
    TIOParamsVals P(nullptr);
    // The key text lists the components in the reverse of the brace order used here, so {30, 20,
    // 10} reads as "10,20,30" and writing "7,8,9" stores {9, 8, 7}.
    P.ColorMap = {TRGB{0, 0, 0}, TRGB{30, 20, 10}};
    P.ColorMapCount = 2;
    EXPECT_EQ(P.GetProperty("COLORMAPITEM1"), "10,20,30");
    // A missing index or one that is no number counts as 0, while a number outside the map, such
    // as 2 or -1, makes the key invalid.
    EXPECT_EQ(P.GetProperty("COLORMAPITEM"), "0,0,0");
    EXPECT_EQ(P.GetProperty("COLORMAPITEMX"), "0,0,0");
    EXPECT_EQ(P.GetProperty("COLORMAPITEM2"), "INVALID PROPERTY");
    EXPECT_EQ(P.GetProperty("COLORMAPITEM-1"), "INVALID PROPERTY");
    P.SetProperty("colormapitem1", "7,8,9");
    EXPECT_EQ(P.ColorMap[1], (TRGB{9, 8, 7}));
    // A write past the end is dropped and must not make the map grow.
    P.SetProperty("COLORMAPITEM9", "1,1,1");
    EXPECT_EQ(P.ColorMap.size(), 2u);
}

TEST(PropertyKeys, KeySetAndReadOnlyKeys) {
    const auto& Names = VLPropertyKeyNames();
    // The number is exact, so adding or removing a key means changing it here. The set built next
    // has the same size only if no name occurs twice.
    EXPECT_EQ(Names.size(), 213u);
    EXPECT_EQ(std::set<std::string>(Names.begin(), Names.end()).size(), Names.size());
    std::set<std::string> ReadOnly;
    for (const auto& K : Names)
        if (VLPropertyKeyReadOnly(K)) ReadOnly.insert(K);
    EXPECT_EQ(ReadOnly, (std::set<std::string>{"FILENAME", "FILETYPESTR", "FILETYPE", "COLORMAPCOUNT",
                                               "TIFF_IMAGECOUNT", "GIF_IMAGECOUNT"}));
    TIOParamsVals P(nullptr);
    // Every key but the palette prefix (no palette here) is answered.
    for (const auto& K : Names)
        if (K != "COLORMAPITEM") {
            EXPECT_NE(P.GetProperty(K), "INVALID PROPERTY") << K;
        }
}

// Each EXIF and GPS key, in any case, names the field and part it reads: setting that part changes
// what the key gives, and no other key of the field.
TEST(PropertyKeys, ExifKeysNameTheirFieldAndPart) {
    std::vector<std::string> ExifKeys;
    for (const auto& K : VLPropertyKeyNames())
        if (K.rfind("EXIF_", 0) == 0 && K != "EXIF_HASEXIF") ExifKeys.push_back(K);
    ASSERT_GT(ExifKeys.size(), 80u);
    for (const std::string& K : ExifKeys) {
        std::string Lower = K;
        for (char& c : Lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        // If the lookup found the field without storing a part, this 99 would remain and show up
        // in the failure message.
        size_t Part = 99;
        const TExifField* F = VLFindExifField(Lower, &Part);
        ASSERT_NE(F, nullptr) << K;
        EXPECT_EQ(VLFindExifField(K), F) << K;
        TIOParamsVals P(nullptr);
        // The siblings are the other keys that lead to the same field, as EXIF_GPSLATITUDEMINUTES
        // does beside EXIF_GPSLATITUDEDEGREES. Their texts are taken before the write, so that a
        // write that spills into another part is noticed.
        std::vector<std::string> Siblings;
        for (const std::string& Other : ExifKeys)
            if (Other != K && VLFindExifField(Other) == F) Siblings.push_back(Other);
        std::vector<std::string> Before;
        Before.reserve(Siblings.size());
        for (const std::string& Other : Siblings) Before.push_back(P.GetProperty(Other));
        // A value without numbers marks a text field, which decides whether the part is set to
        // "Zq" or to 7.
        const bool Text = F->Get(P).Numbers.empty();
        // The part is set through the field and not through SetProperty, so only the reading side
        // of the key is tested here.
        VLSetExifFieldPart(*F, Part, P, Text ? TExifValue{"Zq", {}} : TExifValue{{}, {7}});
        EXPECT_EQ(P.GetProperty(K), Text ? "Zq" : "7") << K << " part " << Part;
        for (size_t i = 0; i < Siblings.size(); ++i)
            EXPECT_EQ(P.GetProperty(Siblings[i]), Before[i]) << K << " changed " << Siblings[i];
    }
    // The keys are the upper case of the fields' own; a field that names itself to an editor only
    // has no property key.
    for (const TExifField& F : VLExifFields()) {
        // A field split into parts has no property key under its plain name, so only fields with a
        // single key of their own are compared.
        if (F.Key == nullptr || F.KeyParts != nullptr) continue;
        const std::string Upper = plat::UpperCase(F.Key);
        const bool IsKey = std::find(ExifKeys.begin(), ExifKeys.end(), Upper) != ExifKeys.end();
        // The flag must agree both ways: a flagged field has no key in the list, and an unflagged
        // one has its key there.
        EXPECT_EQ(IsKey, !(F.Walks & efNoProperty)) << F.Key;
        if (!IsKey) {
            EXPECT_EQ(TIOParamsVals(nullptr).GetProperty(F.Key), "INVALID PROPERTY") << F.Key;
        }
    }
    // One letter more than a real key finds nothing, so matching the beginning of a key is not
    // enough.
    EXPECT_EQ(VLFindExifField("EXIF_MAKEX"), nullptr);
    EXPECT_EQ(VLFindExifField("EXIF_GPSLATITUDE"), nullptr);  // only its parts are keys
    EXPECT_EQ(VLFindExifField("EXIF_USERCOMMENTCODES"), nullptr);
}

// The EXIF and GPS keys of a camera picture answer what the reference tool read from it: texts as
// they are, numbers to 1e-6 of their size, and the three parts of a position or a time as the
// one number the tool gives.
TEST(PropertyKeys, ExifKeysOfACameraPictureAgreeWithTheReferenceReading) {
    REQUIRE_FIXTURE(Picture, "jpeg/camera/Nikon_COOLPIX_P6000_gps.jpg");
    REQUIRE_FIXTURE(Reference, "reference/jpeg_camera_Nikon_COOLPIX_P6000_gps.jpg.json");
    const std::vector<uint8_t> Json = qmtest::ReadFileBytes(Reference);
    exifref::TReading Reading;
    ASSERT_TRUE(exifref::TParser(std::string(Json.begin(), Json.end())).ReadFirstObject(Reading));
    std::vector<uint8_t> Exif;
    // There is no break, so with several EXIF segments the last one is used.
    for (const auto& Segment : jpegtest::Parse(qmtest::ReadFileBytes(Picture)).Segments)
        if (jpegtest::IsExif(Segment)) Exif = Segment.Payload;
    ASSERT_FALSE(Exif.empty());
    TIOParamsVals P(nullptr);
    ASSERT_TRUE(LoadEXIFFromStandardBuffer(Exif.data(), int32_t(Exif.size()), P));

    // Text that is no number becomes NAN, which fails the comparison below. A default of 0 could
    // pass for a real reading of 0.
    auto Number = [&P](const std::string& Key) { return VLStrToFloatDef(P.GetProperty(Key), NAN); };
    // Kind decides how a row is compared: Text must match exactly, Num within a tolerance, and
    // Parts after its three keys are joined into one number. PartNames is needed for Parts only.
    struct Case {
        const char* Key;  // a text or number key, or the stem of the keys of three parts
        const char* Tag;
        enum { Text, Num, Parts } Kind;
        const char* const* PartNames = nullptr;
    };
    // The order counts, since the index of a name is the power of 60 its value is divided by.
    static const char* const kDMS[] = {"DEGREES", "MINUTES", "SECONDS"};
    static const char* const kHMS[] = {"HOUR", "MINUTE", "SECOND"};
    const Case Cases[] = {
        {"EXIF_MAKE", "IFD0:Make", Case::Text},
        {"EXIF_MODEL", "IFD0:Model", Case::Text},
        {"EXIF_SOFTWARE", "IFD0:Software", Case::Text},
        {"EXIF_DATETIME", "IFD0:ModifyDate", Case::Text},
        {"EXIF_ORIENTATION", "IFD0:Orientation", Case::Num},
        {"EXIF_XRESOLUTION", "IFD0:XResolution", Case::Num},
        {"EXIF_RESOLUTIONUNIT", "IFD0:ResolutionUnit", Case::Num},
        {"EXIF_EXPOSURETIME", "ExifIFD:ExposureTime", Case::Num},
        {"EXIF_FNUMBER", "ExifIFD:FNumber", Case::Num},
        {"EXIF_EXPOSUREPROGRAM", "ExifIFD:ExposureProgram", Case::Num},
        {"EXIF_EXIFVERSION", "ExifIFD:ExifVersion", Case::Text},
        {"EXIF_DATETIMEORIGINAL", "ExifIFD:DateTimeOriginal", Case::Text},
        {"EXIF_DATETIMEDIGITIZED", "ExifIFD:CreateDate", Case::Text},
        {"EXIF_EXPOSUREBIASVALUE", "ExifIFD:ExposureCompensation", Case::Num},
        {"EXIF_FLASH", "ExifIFD:Flash", Case::Num},
        {"EXIF_FOCALLENGTH", "ExifIFD:FocalLength", Case::Num},
        {"EXIF_FLASHPIXVERSION", "ExifIFD:FlashpixVersion", Case::Text},
        {"EXIF_EXIFIMAGEWIDTH", "ExifIFD:ExifImageWidth", Case::Num},
        {"EXIF_FOCALLENGTHIN35MMFILM", "ExifIFD:FocalLengthIn35mmFormat", Case::Num},
        {"EXIF_GPSLATITUDEREF", "GPS:GPSLatitudeRef", Case::Text},
        {"EXIF_GPSLATITUDE", "GPS:GPSLatitude", Case::Parts, kDMS},
        {"EXIF_GPSLONGITUDEREF", "GPS:GPSLongitudeRef", Case::Text},
        {"EXIF_GPSLONGITUDE", "GPS:GPSLongitude", Case::Parts, kDMS},
        {"EXIF_GPSTIMESTAMP", "GPS:GPSTimeStamp", Case::Parts, kHMS},
        {"EXIF_GPSSATELLITES", "GPS:GPSSatellites", Case::Text},
        {"EXIF_GPSMAPDATUM", "GPS:GPSMapDatum", Case::Text},
        {"EXIF_GPSDATESTAMP", "GPS:GPSDateStamp", Case::Text},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Key);
        const auto Expected = exifref::Get(Reading, c.Tag);
        // The test must stop here when the tag is absent, because Expected is dereferenced below.
        ASSERT_TRUE(Expected.has_value()) << c.Tag;
        if (c.Kind == Case::Text) {
            EXPECT_EQ(P.GetProperty(c.Key), *Expected);
            continue;
        }
        double Got = 0;
        // The parts add up in base 60: 10 degrees, 30 minutes and 36 seconds give 10 + 30/60 +
        // 36/3600 = 10.51.
        if (c.Kind == Case::Num)
            Got = Number(c.Key);
        else
            for (int i = 0; i < 3; ++i) Got += Number(std::string(c.Key) + c.PartNames[i]) / std::pow(60.0, i);
        // A time the tool writes as h:m:s, a position as one number.
        double Want = 0;
        // Each turn cuts off the text before the next colon, so "10:30:36" also comes to 10.51. A
        // text without a colon is used up in the first turn and stays the plain number it is.
        std::string Rest = *Expected;
        for (int i = 0; i < 3 && !Rest.empty(); ++i) {
            const size_t Colon = Rest.find(':');
            Want += std::stod(Rest.substr(0, Colon)) / std::pow(60.0, i);
            Rest = Colon == std::string::npos ? "" : Rest.substr(Colon + 1);
        }
        // The tolerance grows with the value, 3e-4 for 300, but does not fall below 1e-6, so an
        // expected 0 does not demand exact equality.
        EXPECT_NEAR(Got, Want, 1e-6 * std::max(1.0, std::fabs(Want)));
    }
}
