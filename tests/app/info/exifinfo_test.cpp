/*
 * Checks how EXIF values become rows and export columns, using values set in memory and no image.
 * ExifRowTable defines key, order and cell kind of each row, and the first tests hold it against
 * the library's own field table. BuildExifInfo then turns a TIOParamsVals into a tab that follows
 * this table, provided EXIF_HasEXIF is set. The remaining tests pin the display texts and
 * DecimalToFraction, the arithmetic behind fractions such as "1/125 sec".
 */
#include "app/info/exifinfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "imaging/metadata/vlexiffields.h"

namespace quillmark {
namespace {

using velbrin::TIOParamsVals;

// Returns the value of the first row with this name. A missing name is recorded as a failure and
// yields an empty text, so the caller's remaining cases still run.
std::string RowValue(const TInfoTab& Tab, const std::string& Name) {
    for (const TInfoRow& R : Tab.Rows)
        if (R.Name == Name) return R.Value;
    ADD_FAILURE() << "no row " << Name;
    return {};
}

TEST(ExifRowTable, SixteenEditableRowsThreeOfThemDates) {
    std::vector<std::string> Editable, Dates;
    std::set<std::string> Keys;
    for (const TExifRowDef& R : ExifRowTable()) {
        Keys.insert(R.Key);
        if (R.Cell != TInfoCell::ReadOnly) Editable.push_back(R.Key);
        if (R.Cell == TInfoCell::Date) Dates.push_back(R.Key);
    }
    EXPECT_EQ(Keys.size(), 50u);  // a key addresses exactly one row
    // Comparing vectors, not sets, also fixes the order of the rows.
    EXPECT_EQ(Editable,
              (std::vector<std::string>{"EXIF_ImageDescription", "EXIF_Make", "EXIF_Model", "EXIF_Software",
                                        "EXIF_DateTime", "EXIF_Copyright", "EXIF_DateTimeOriginal",
                                        "EXIF_DateTimeDigitized", "EXIF_ApertureValue", "EXIF_MaxApertureValue",
                                        "EXIF_FocalLength", "EXIF_FocalPlaneXResolution", "EXIF_FocalPlaneYResolution",
                                        "EXIF_FocalPlaneResolutionUnit", "EXIF_UserComment", "EXIF_UserCommentCode"}));
    EXPECT_EQ(Dates, (std::vector<std::string>{"EXIF_DateTime", "EXIF_DateTimeOriginal", "EXIF_DateTimeDigitized"}));
    EXPECT_STREQ(ExifRowTable().front().Key, "EXIF_ImageDescription");
    EXPECT_STREQ(ExifRowTable()[19].Key, "EXIF_ExifVersion");
    EXPECT_STREQ(ExifRowTable().back().Key, "EXIF_UserCommentCode");
}

// The library's EXIF field table says which fields an editor shows and may change, and how: every
// key of a shown field is a row of the tab, named as the library spells it; a field that may be
// changed has rows that may be, a date as a date; every other row is read-only.
TEST(ExifRowTable, RowsAreTheLibrarysShownFields) {
    std::set<std::string> ShownKeys, EditableKeys;
    for (const velbrin::TExifField& F : velbrin::VLExifFields()) {
        if (F.Shown == nullptr) {
            EXPECT_EQ(F.Edit, velbrin::TExifEdit::None) << F.Tag;  // no editable field without its row
            continue;
        }
        ASSERT_NE(F.Key, nullptr);
        std::vector<std::string> Keys;
        if (F.KeyParts == nullptr) Keys.push_back(F.Key);
        // A field with parts has one key per part, made by appending the part's suffix to the
        // field's key; a null pointer ends the list. A key K with parts A and B gives KA and KB,
        // and K alone is then not a row.
        for (size_t i = 0; F.KeyParts && F.KeyParts[i]; ++i) Keys.push_back(std::string(F.Key) + F.KeyParts[i]);
        ShownKeys.insert(Keys.begin(), Keys.end());
        if (F.Edit != velbrin::TExifEdit::None) EditableKeys.insert(Keys.begin(), Keys.end());
    }
    std::set<std::string> Rows, EditableRows;
    for (const TExifRowDef& R : ExifRowTable()) {
        // Starts at 99 so that a lookup that failed to set it could not pass for part 0.
        size_t Part = 99;
        const velbrin::TExifField* F = velbrin::VLFindExifField(R.Key, &Part);
        ASSERT_NE(F, nullptr) << R.Key;
        // Compares addresses: the row must point at the very entry of the library's table that its
        // key leads to.
        EXPECT_EQ(F, R.Field) << R.Key;
        EXPECT_EQ(Part, R.Part) << R.Key;
        // Comparing the two conditions checks both directions: a read-only row for an editable
        // field fails, and so does an editable row for a fixed one. The next line does the same
        // for dates.
        EXPECT_EQ(R.Cell == TInfoCell::ReadOnly, F->Edit == velbrin::TExifEdit::None) << R.Key;
        EXPECT_EQ(R.Cell == TInfoCell::Date, F->Edit == velbrin::TExifEdit::Date) << R.Key;
        Rows.insert(R.Key);
        if (R.Cell != TInfoCell::ReadOnly) EditableRows.insert(R.Key);
    }
    EXPECT_EQ(Rows, ShownKeys);
    EXPECT_EQ(EditableRows, EditableKeys);
    EXPECT_EQ(ExifRowTable().size(), size_t(kExifInfoColumns));
}

TEST(BuildExifInfo, RowsCarryTheCellKindOfTheTable) {
    TIOParamsVals P(nullptr);
    // Without this flag the tab has no rows and the size check would fail.
    P.EXIF_HasEXIF = true;
    const TInfoTab Tab = BuildExifInfo(P);
    ASSERT_EQ(Tab.Rows.size(), 50u);
    ASSERT_EQ(Tab.Columns.size(), 50u);
    for (size_t i = 0; i < 50; ++i) {
        const TExifRowDef& Def = ExifRowTable()[i];
        EXPECT_EQ(Tab.Rows[i].Name, Def.Key);
        EXPECT_EQ(Tab.Rows[i].ReadOnly, Def.Cell == TInfoCell::ReadOnly) << Def.Key;
        EXPECT_EQ(Tab.Rows[i].Ellipsis, Def.Cell == TInfoCell::Date) << Def.Key;
        EXPECT_EQ(Tab.Rows[i].Help, "");
        EXPECT_EQ(Tab.Columns[i].Name, Def.Key);
        EXPECT_EQ(Tab.Columns[i].Value, Tab.Rows[i].Value);
        // Trim is only a flag at this stage. The tab keeps blanks, as the "  Canon " case in
        // DisplayRules shows, and they are removed when the CSV row is written.
        EXPECT_TRUE(Tab.Columns[i].Trim);
    }
}

TEST(BuildExifInfo, WithoutExifNoRowsAndFiftyEmptyCells) {
    TIOParamsVals P(nullptr);
    P.EXIF_HasEXIF = false;
    // Values that remain in the object must not reach the tab once the flag is off.
    P.EXIF_Make = "left over";
    P.EXIF_ResolutionUnit = 2;
    const TInfoTab Tab = BuildExifInfo(P);
    EXPECT_TRUE(Tab.Rows.empty());
    // The columns stay even without EXIF, so a CSV row keeps its length and the IPTC cells behind
    // them do not shift.
    ASSERT_EQ(Tab.Columns.size(), 50u);
    for (size_t i = 0; i < 50; ++i) {
        EXPECT_EQ(Tab.Columns[i].Name, ExifRowTable()[i].Key);
        EXPECT_EQ(Tab.Columns[i].Value, "");
    }
}

TEST(BuildExifInfo, DisplayRules) {
    struct Case {
        const char* Row;
        std::function<void(TIOParamsVals&)> Set;
        const char* Want;
    };
    // Coded values show as number and meaning; a code without a known meaning repeats the number,
    // as in "16 - 16". Chromaticities are multiplied by 1000 and white points by 10000 before they
    // are shown as whole numbers, so 0.625 becomes 625. Other reals keep up to 15 significant
    // digits. Text keeps its blanks, and the comment code loses its null padding.
    const Case Cases[] = {
        {"EXIF_Orientation", [](TIOParamsVals& p) { p.EXIF_Orientation = 0; }, "0 - 0"},
        {"EXIF_Orientation", [](TIOParamsVals& p) { p.EXIF_Orientation = 6; }, "6 - right side top"},
        {"EXIF_Orientation", [](TIOParamsVals& p) { p.EXIF_Orientation = 8; }, "8 - left side bottom"},
        {"EXIF_Flash", [](TIOParamsVals& p) { p.EXIF_Flash = 16; }, "16 - 16"},
        {"EXIF_Flash", [](TIOParamsVals& p) { p.EXIF_Flash = 7; }, "7 - flash fired and strobe return light detected"},
        {"EXIF_MeteringMode", [](TIOParamsVals& p) { p.EXIF_MeteringMode = 1; }, "1 - average"},
        {"EXIF_MeteringMode", [](TIOParamsVals& p) { p.EXIF_MeteringMode = 255; }, "255 - other"},
        {"EXIF_LightSource", [](TIOParamsVals& p) { p.EXIF_LightSource = 21; }, "21 - D65"},
        {"EXIF_LightSource", [](TIOParamsVals& p) { p.EXIF_LightSource = -1; }, "-1 - -1"},
        {"EXIF_ResolutionUnit", [](TIOParamsVals& p) { p.EXIF_ResolutionUnit = 3; }, "3 - centimeter"},
        {"EXIF_FocalPlaneResolutionUnit", [](TIOParamsVals& p) { p.EXIF_FocalPlaneResolutionUnit = 1; }, "1 - no-unit"},
        {"EXIF_YCbCrPositioning", [](TIOParamsVals& p) { p.EXIF_YCbCrPositioning = 1; }, "1 - center of pixel array"},
        {"EXIF_ExposureProgram", [](TIOParamsVals& p) { p.EXIF_ExposureProgram = 6; },
         "6 - program action(high-speed program)"},
        {"EXIF_ExposureTime", [](TIOParamsVals& p) { p.EXIF_ExposureTime = 0; }, "0/1 sec"},
        {"EXIF_ExposureTime", [](TIOParamsVals& p) { p.EXIF_ExposureTime = 1.0 / 125; }, "1/125 sec"},
        {"EXIF_ExposureTime", [](TIOParamsVals& p) { p.EXIF_ExposureTime = 3000; }, "3000/1 sec"},  // above 32 bits
        {"EXIF_PrimaryChromaticities",
         [](TIOParamsVals& p) { p.EXIF_PrimaryChromaticities = {0.625, 0.25, 0.5, 0.75, 0.125, 0.875}; },
         "625, 250, 500, 750, 125, 875"},
        {"EXIF_WhitePoint",
         [](TIOParamsVals& p) {
             // 0.328125 gives 3281.25, and the fraction is dropped.
             p.EXIF_WhitePoint = {0.3125, 0.328125};
         },
         "3125, 3281"},
        {"EXIF_WhitePoint",
         [](TIOParamsVals& p) {
             // Neither decimal has an exact binary form, yet the result must not come out one too
             // low, as 3126 or 3289.
             p.EXIF_WhitePoint = {0.3127, 0.329};
         },
         "3127, 3290"},
        {"EXIF_YCbCrCoefficients",
         [](TIOParamsVals& p) {
             // Unlike the white point, these are not scaled, so everything below 1 shows as 0.
             p.EXIF_YCbCrCoefficients = {0.299, 0.587, 0.114};
         },
         "0, 0, 0"},
        {"EXIF_YCbCrCoefficients",
         [](TIOParamsVals& p) {
             // The fraction is cut toward zero, making -1.5 into -1, and a value beyond the 64-bit
             // range is held at its upper limit.
             p.EXIF_YCbCrCoefficients = {-1.5, 2.9, 1e30};
         },
         "-1, 2, 9223372036854775807"},
        {"EXIF_ReferenceBlackWhite",
         [](TIOParamsVals& p) { p.EXIF_ReferenceBlackWhite = {0, 255, 128, 255, 128, 255}; },
         "0, 255, 128, 255, 128, 255"},
        {"EXIF_ISOSpeedRatings",
         [](TIOParamsVals& p) {
             // A zero entry is shown like any other and does not end the list.
             p.EXIF_ISOSpeedRatings = {100, 0};
         },
         "100, 0"},
        {"EXIF_FNumber", [](TIOParamsVals& p) { p.EXIF_FNumber = 2.8; }, "2.8"},
        {"EXIF_FNumber", [](TIOParamsVals& p) { p.EXIF_FNumber = 0; }, "0"},
        {"EXIF_ExposureBiasValue", [](TIOParamsVals& p) { p.EXIF_ExposureBiasValue = -2.0 / 3; }, "-0.666666666666667"},
        {"EXIF_ColorSpace", [](TIOParamsVals& p) { p.EXIF_ColorSpace = 65535; }, "65535"},
        {"EXIF_Make", [](TIOParamsVals& p) { p.EXIF_Make = "  Canon "; }, "  Canon "},
        {"EXIF_Make", [](TIOParamsVals& p) { p.EXIF_Make = "NIKON\xAE"; }, "NIKON\xC2\xAE"},  // Latin-1
        {"EXIF_Copyright", [](TIOParamsVals& p) { p.EXIF_Copyright = "\xC2\xA9 Me"; }, "\xC2\xA9 Me"},
        {"EXIF_UserCommentCode", [](TIOParamsVals& p) { p.EXIF_UserCommentCode = std::string("ASCII\0\0\0", 8); },
         "ASCII"},
    };
    for (const Case& c : Cases) {
        // A fresh object for each case keeps one case's field from affecting the next.
        TIOParamsVals P(nullptr);
        P.EXIF_HasEXIF = true;
        c.Set(P);
        EXPECT_EQ(RowValue(BuildExifInfo(P), c.Row), c.Want) << c.Row;
    }
}

TEST(BuildExifInfo, RealsUseTheDecimalSeparatorOfTheSettings) {
    plat::TFormatSettings Comma;
    Comma.DecimalSeparator = ',';
    TIOParamsVals P(nullptr);
    P.EXIF_HasEXIF = true;
    P.EXIF_FocalLength = 7.4;
    P.EXIF_XResolution = 72;
    P.EXIF_ExposureTime = 0.5;
    const TInfoTab Tab = BuildExifInfo(P, Comma);
    // The separator matters only where a fraction is printed: 72 has none, and 1/2 is made of two
    // whole numbers.
    EXPECT_EQ(RowValue(Tab, "EXIF_FocalLength"), "7,4");
    EXPECT_EQ(RowValue(Tab, "EXIF_XResolution"), "72");
    EXPECT_EQ(RowValue(Tab, "EXIF_ExposureTime"), "1/2 sec");
}

// The value is scaled by a power of ten given by the first argument, rounded down, and placed over
// that power; common factors from 3 to 10 are then divided out. For 0.008 and six digits that is
// 8000/1000000, which reduces to 1/125. For 1/60 it is 16666/1000000, whose only common factor is
// 2, so it stays as it is.
TEST(DecimalToFraction, ReducesByThreeToTenButNeverTwo) {
    struct Case {
        double Value;
        int64_t Num, Den;
    };
    const Case Cases[] = {
        {0.5, 1, 2},
        {0.008, 1, 125},
        {0.002, 1, 500},
        {0.0625, 1, 16},
        {1.0 / 60, 16666, 1000000},
        {0, 0, 1},
        {30, 30, 1},
        {0.3, 3, 10},   // formed in double precision
        {-0.5, -1, 2},  // rounded toward minus infinity, then reduced
        {-1.0 / 3, -333334, 1000000},
        {3000, 3000, 1},                // the numerator 3e9 needs more than 32 bits
        {4294967295.0, 4294967295, 1},  // the largest EXIF rational
    };
    for (const Case& c : Cases) {
        // No case expects -7, so an output that was left unset fails the comparison.
        int64_t Num = -7, Den = -7;
        EXPECT_TRUE(DecimalToFraction(6, Num, Den, c.Value)) << c.Value;
        EXPECT_EQ(Num, c.Num) << c.Value;
        EXPECT_EQ(Den, c.Den) << c.Value;
    }
    int64_t Num = 0, Den = 0;
    // Two digits give 25/100, which the factor 5 reduces to 1/4.
    EXPECT_TRUE(DecimalToFraction(2, Num, Den, 0.25));
    EXPECT_EQ(Num, 1);
    EXPECT_EQ(Den, 4);
    EXPECT_TRUE(DecimalToFraction(1, Num, Den, 0.2));
    EXPECT_EQ(Num, 2);  // 2/10: the only common factor is 2, which is never tried
    EXPECT_EQ(Den, 10);
}

TEST(DecimalToFraction, NumbersWithoutAFractionAreRefused) {
    // 1e19 is already beyond the signed 64-bit limit of about 9.22e18 before any scaling.
    for (const double V : {std::nan(""), double(INFINITY), -double(INFINITY), 1e19, -1e19}) {
        int64_t Num = 5, Den = 5;
        EXPECT_FALSE(DecimalToFraction(6, Num, Den, V)) << V;
        // A refusal still overwrites both outputs, with the valid fraction 0/1.
        EXPECT_EQ(Num, 0);
        EXPECT_EQ(Den, 1);
    }
    // When no fraction can be formed, the number itself is printed.
    EXPECT_EQ(FormatFraction(1e19), "1E19");
    EXPECT_EQ(FormatFraction(0.008), "1/125");
}

}  // namespace
}  // namespace quillmark
