/*
 * Builds the Exif tab from the library's list of shown fields. ExifRowTable turns that list into
 * row definitions once; BuildExifInfo walks them, fetches each field's part from the record and
 * lets ShownText choose the text form. Exposure times take a further step through FormatFraction
 * and DecimalToFraction.
 */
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

// Truncation toward zero to 64 bits, saturating; NaN gives 0.
int64_t TruncToInt64(double Value) {
    if (std::isnan(Value)) return 0;
    const double t = std::trunc(Value);
    // As a double this limit rounds up to 2^63, so the test catches every value too large for the
    // cast below.
    if (t >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (t <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(t);
}

// A value without numbers counts as 0, so an Integer row shows "0" for it, while a List row stays
// empty.
double First(const velbrin::TExifValue& V) { return V.Numbers.empty() ? 0 : V.Numbers[0]; }

// The display text of a row's value, as the library's field says it is shown.
std::string ShownText(const velbrin::TExifShown& Shown, const velbrin::TExifValue& V, const S_t& S) {
    using velbrin::TExifShow;
    switch (Shown.Form) {
        case TExifShow::Text: return FileText(V.Text);
        case TExifShow::Integer: return IntToStr(TruncToInt64(First(V)));
        case TExifShow::Real: return plat::FloatToStr(First(V), S);
        case TExifShow::Code: {
            const int32_t N = int32_t(TruncToInt64(First(V)));
            for (const velbrin::TExifCode& C : Shown.Codes)
                if (C.Value == N) return IntToStr(N) + " - " + C.Meaning;
            return IntToStr(N) + " - " + IntToStr(N);
        }
        case TExifShow::List: {
            std::string Out;
            for (size_t i = 0; i < V.Numbers.size(); ++i) {
                if (i > 0) Out += ", ";
                // Scaling comes before truncation: 0.25 with a scale of 10000 shows 2500, where
                // truncating first would give 0.
                Out += IntToStr(TruncToInt64(V.Numbers[i] * Shown.Scale));
            }
            return Out;
        }
        case TExifShow::Seconds: return FormatFraction(First(V), S) + " sec";
    }
    return {};
}

// How the user may change a row: as its library field allows.
TInfoCell CellOf(const velbrin::TExifField& Field) {
    switch (Field.Edit) {
        case velbrin::TExifEdit::None: return TInfoCell::ReadOnly;
        case velbrin::TExifEdit::Date: return TInfoCell::Date;
        case velbrin::TExifEdit::Text:
        case velbrin::TExifEdit::Real:
        case velbrin::TExifEdit::Integer: return TInfoCell::Editable;
    }
    // Reached only by a value outside the enumerators above; such a field stays locked.
    return TInfoCell::ReadOnly;
}

}  // namespace

const std::vector<TExifRowDef>& ExifRowTable() {
    static const std::vector<TExifRowDef> Table = [] {
        std::vector<TExifRowDef> T;
        // Key points into the library's row name and owns no copy, so the library's rows must live
        // as long as this table.
        for (const velbrin::TExifShownRow& R : velbrin::VLExifShownRows())
            T.push_back({R.Name.c_str(), CellOf(*R.Field), R.Field, R.Part});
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
    // Traced for 0.008 with six digits: 8000/1000000 is divided by 10, 8, 5 and 4 to give 5/625,
    // and the second pass divides by 5 to give 1/125. The third pass changes nothing and ends the
    // loop. A numerator of 0 lets the denominator shrink to 1, giving 0/1.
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
    // With a denominator of 10^6 the numerator fits up to values of about 9.2e12; beyond that the
    // plain number is shown.
    if (!DecimalToFraction(6, Num, Den, Value)) return plat::FloatToStr(Value, Settings);
    return IntToStr(Num) + "/" + IntToStr(Den);
}

TInfoTab BuildExifInfo(const P_t& P, const S_t& S) {
    TInfoTab Tab;
    Tab.Columns.reserve(kExifInfoColumns);
    if (P.EXIF_HasEXIF) Tab.Rows.reserve(kExifInfoColumns);
    const std::vector<TExifRowDef>& Defs = ExifRowTable();
    for (size_t i = 0; i < Defs.size(); ++i) {
        const TExifRowDef& D = Defs[i];
        if (!P.EXIF_HasEXIF) {
            // The column is kept with an empty value, so that the cells of later tabs do not shift
            // in a CSV row.
            Tab.Columns.push_back({D.Key, std::string(), true});
            continue;
        }
        std::string Value = ShownText(*D.Field->Shown, velbrin::VLExifFieldPart(*D.Field, D.Part, P), S);
        Tab.Rows.push_back({D.Key, Value, std::string(), D.Cell == TInfoCell::ReadOnly, D.Cell == TInfoCell::Date});
        // Value is moved here, so the row above has to take its copy first.
        Tab.Columns.push_back({D.Key, std::move(Value), true});
    }
    return Tab;
}

}  // namespace quillmark
