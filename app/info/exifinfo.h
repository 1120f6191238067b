// The Exif Info tab: the fields of the record the library's EXIF field table shows to an editor
// (fifty rows, sixteen of them editable), each as that table says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/info/inforows.h"
#include "imaging/metadata/vlexiffields.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/sysutils.h"

namespace quillmark {

constexpr int kExifInfoColumns = 50;

// One row of the tab: the key (row key and CSV column name, the record field of the same name),
// how the user may change it, and the library's field and part it shows. Editable and date rows
// are the ones "Save Changes" copies back.
struct TExifRowDef {
    const char* Key;
    TInfoCell Cell;
    const velbrin::TExifField* Field;
    size_t Part;
};
// The kExifInfoColumns rows in screen order (velbrin::VLExifShownRows), "EXIF_ImageDescription"
// first and "EXIF_UserCommentCode" last.
const std::vector<TExifRowDef>& ExifRowTable();

// Rows: none when the record holds no EXIF data (EXIF_HasEXIF false), else the rows of
// ExifRowTable with their display texts; ReadOnly for read-only rows, ReadOnly false for editable
// and date rows, Ellipsis for date rows. No help texts.
// Columns: the fifty keys; the values are empty when the record holds no EXIF data.
// Display texts as the row's field is shown (TExifShown): file texts as FileText gives them;
// integers in signed decimal; reals in the general form with Settings' decimal separator; codes
// as "6 - right side top" ("9 - 9" for a number the field's meanings lack); lists joined by ", "
// (white point scaled by 10000, primary chromaticities by 1000, each truncated; YCbCr
// coefficients, reference black/white and ISO speeds truncated); the exposure time as
// FormatFraction followed by " sec".
TInfoTab BuildExifInfo(const velbrin::TIOParamsVals& Params,
                       const plat::TFormatSettings& Settings = plat::FormatSettings());

// Numerator and denominator of Value with Digits decimal digits: the denominator is 10^Digits,
// the numerator Value times it rounded toward minus infinity; then both are divided by 10, 9, 8,
// 7, 6, 5, 4 and 3 (never 2), in passes until a pass divides by none. 0.008 gives 1/125,
// 1/60 gives 16666/1000000. False, with 0/1, when the numerator would not fit 64 bits (or Value
// is not a number); Digits is clamped to 0..18.
bool DecimalToFraction(int Digits, int64_t& Numerator, int64_t& Denominator, double Value);

// "numerator/denominator" of DecimalToFraction with 6 digits; the general real text of Value when
// it has no such fraction.
std::string FormatFraction(double Value, const plat::TFormatSettings& Settings = plat::FormatSettings());

}  // namespace quillmark
