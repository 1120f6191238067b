// Every row of the four tabs, for every sample JPEG and TIFF, against what an independent tool
// read from the same file (the reference readings beside the samples).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/info/commoninfo.h"
#include "app/info/exifinfo.h"
#include "app/info/iptcinfo.h"
#include "app/info/specialinfo.h"
#include "imaging/io/velbrinio.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/exifreference.h"
#include "tests/support/testsupport.h"

namespace quillmark {
namespace {

namespace fs = std::filesystem;
using exifref::TReading;

// What a row must show.
struct TExpect {
    // Text ignores trailing blanks in the shown value, Code checks the number and only that some
    // text follows it, and Numbers compares its elements exactly.
    enum TKind { Text, OneOf, Contains, Number, Code, Numbers, Fraction } Kind = Text;
    std::string Want;  // Text, Contains; OneOf: the texts separated by '|'

    std::vector<double> Values;  // Number (one), Code (one), Numbers, Fraction (one)
    // Read only by the Number check. Near applies it to the wanted value but to no less than 1, so
    // it acts as an absolute tolerance for small values.
    double Tolerance = 1e-9;     // relative
};

// These helpers fill TExpect by position, so the order of its members matters; a member left out
// keeps its default.
TExpect Text(std::string S) { return {TExpect::Text, std::move(S), {}}; }
TExpect OneOf(std::string S) { return {TExpect::OneOf, std::move(S), {}}; }
TExpect Contains(std::string S) { return {TExpect::Contains, std::move(S), {}}; }
TExpect Number(double V, double Tolerance = 1e-9) { return {TExpect::Number, {}, {V}, Tolerance}; }
TExpect Code(double V) { return {TExpect::Code, {}, {V}}; }
TExpect Numbers(std::vector<double> V) { return {TExpect::Numbers, {}, std::move(V)}; }
TExpect Fraction(double V) { return {TExpect::Fraction, {}, {V}}; }

// The tool's number; "undef" (its text for 0/0) reads 0, as a zero denominator does here.
double ToolNumber(const std::string& S) {
    if (S == "undef") return 0;
    char* End = nullptr;
    const double V = std::strtod(S.c_str(), &End);
    // Text that does not start with a number becomes NaN. Every comparison with NaN is false, so a
    // Number check on it fails instead of passing by chance.
    return End != S.c_str() ? V : std::nan("");
}

// The blank-separated numbers of a tool value ("8 8 8").
std::vector<double> ToolNumbers(const std::string& S) {
    std::vector<double> Out;
    const char* p = S.c_str();
    // strtod skips leading blanks itself and leaves End at p when no number follows, which ends
    // the loop. "8 8 8" gives three elements, an empty text none, and any other text stops the
    // list there.
    for (char* End = nullptr;; p = End) {
        const double V = std::strtod(p, &End);
        if (End == p) break;
        Out.push_back(V);
    }
    return Out;
}

// The items of a JSON array kept raw by the reading (["a","b"] or [1,2]), or the value itself.
std::vector<std::string> ToolList(const std::string& Raw) {
    // A plain value, the empty one included, comes back as a list of one item, so a caller can
    // treat single and repeated tags alike.
    if (Raw.empty() || Raw[0] != '[') return {Raw};
    std::vector<std::string> Out;
    size_t i = 1;
    while (i < Raw.size() && Raw[i] != ']') {
        if (Raw[i] == ',' || Raw[i] == ' ') {
            ++i;
            continue;
        }
        size_t End = i;
        // A quoted item ends at the next quote that has no backslash before it, and End is then
        // moved past that quote. In ["a","b"] the first item starts at 1 and End becomes 4, so the
        // cut text still has both its quotes.
        if (Raw[i] == '"') {
            for (End = i + 1; End < Raw.size() && Raw[End] != '"'; ++End)
                if (Raw[End] == '\\') ++End;
            ++End;
        } else {
            // A bare item such as a number runs up to the next comma or the closing bracket,
            // neither of which belongs to it.
            End = Raw.find_first_of(",]", i);
        }
        TReading One;  // the item read as the value of a one-key object
        // Wrapping the item lets the parser take off the quotes and decode the escapes: "a" is
        // parsed as {"k":"a"}. An item it rejects ends the list, and the items read before it are
        // still returned.
        if (!exifref::TParser("{\"k\":" + Raw.substr(i, End - i) + "}").ReadFirstObject(One)) break;
        Out.push_back(One["k"]);
        i = End;
    }
    return Out;
}

// Strips only the space character; tabs, line ends and zero bytes stay.
std::string RTrimBlanks(std::string S) {
    while (!S.empty() && S.back() == ' ') S.pop_back();
    return S;
}

// B is the wanted value. The floor of 1 keeps the check usable around zero: with Rel 1e-9 a wanted
// 0 accepts up to 1e-9, and a wanted 300 up to 3e-7.
bool Near(double A, double B, double Rel) { return std::fabs(A - B) <= Rel * std::max(1.0, std::fabs(B)); }

// Checks one shown value; the reason is empty when it fits.
std::string Mismatch(const std::string& Value, const TExpect& E) {
    double V = 0;
    switch (E.Kind) {
        // Only the shown value is trimmed here, so a wanted text that ends in a blank can never
        // match.
        case TExpect::Text: return RTrimBlanks(Value) == E.Want ? "" : "want \"" + E.Want + "\"";
        case TExpect::OneOf:
            // The bars around both sides make the match cover a whole alternative: "ASC" is not
            // found in "|ASCII||". A wanted list ending in a bar also accepts the empty text,
            // because "||" is then part of it.
            return ("|" + E.Want + "|").find("|" + Value + "|") != std::string::npos ? "" : "want one of " + E.Want;
        case TExpect::Contains:
            return Value.find(E.Want) != std::string::npos ? "" : "want a text with \"" + E.Want + "\"";
        case TExpect::Number:
            if (!plat::TryStrToFloat(Value, V)) return "not a number";
            return Near(V, E.Values[0], E.Tolerance) ? "" : "want " + std::to_string(E.Values[0]);
        case TExpect::Code: {
            // A wanted 1 needs a value that begins with "1 - " and has something after it. The
            // wording after the dash is not compared, so a changed description passes but a
            // missing one fails.
            const std::string Head = plat::IntToStr(int64_t(E.Values[0])) + " - ";
            return Value.rfind(Head, 0) == 0 && Value.size() > Head.size() ? "" : "want the code " + Head;
        }
        case TExpect::Numbers: {
            std::vector<double> Got;
            // The bound includes the end of the text, so an empty value still goes through once,
            // with an empty item. For "0, 0" the comma is at 1 and the next item starts at 3, past
            // the two characters of the separator.
            for (size_t p = 0; p <= Value.size();) {
                const size_t Comma = Value.find(", ", p);
                const std::string Item = Value.substr(p, Comma == std::string::npos ? std::string::npos : Comma - p);
                if (!plat::TryStrToFloat(Item, V)) return "not a list of numbers";
                Got.push_back(V);
                if (Comma == std::string::npos) break;
                p = Comma + 2;
            }
            // The count is compared before the elements, since the loop below indexes both lists
            // by the same i.
            if (Got.size() != E.Values.size()) return "wrong element count";
            for (size_t i = 0; i < Got.size(); ++i)
                if (Got[i] != E.Values[i]) return "element " + std::to_string(i) + " differs";
            return "";
        }
        case TExpect::Fraction: {
            long long Num = 0, Den = 0;
            char Tail[8] = {};
            // All three parts must be present, as in "1/60 sec". Reading up to four characters of
            // the unit tells "sec" from a longer word such as "secs", and a denominator of zero or
            // less is refused before the division below.
            if (std::sscanf(Value.c_str(), "%lld/%lld %4s", &Num, &Den, Tail) != 3 || std::string(Tail) != "sec" ||
                Den <= 0)
                return "not a fraction in seconds";
            // The tolerance here is absolute, so the two sides may differ in how they round the
            // time: 1/60 fits a reading of 0.016667. An absent time is expected as 0, which any
            // fraction with numerator 0 meets.
            return std::fabs(double(Num) / double(Den) - E.Values[0]) <= 1e-6 ? ""
                                                                              : "want " + std::to_string(E.Values[0]);
        }
    }
    return "unknown check";
}

// --- an independent reading of the JPEG segments ---------------------------------------------

// The texts of the file's APPn and COM segments before the picture data, in file order, without
// the first APP0 segment; each its payload up to the first zero byte.
std::vector<std::string> MarkerTexts(const std::vector<uint8_t>& J) {
    std::vector<std::string> Out;
    bool App0Seen = false;
    // The first two bytes are the start-of-image marker, which has no length field.
    size_t Pos = 2;
    while (Pos + 4 <= J.size() && J[Pos] == 0xFF) {
        const uint8_t M = J[Pos + 1];
        // 0xFF in place of a marker code is a fill byte. Moving on by one byte lets the last 0xFF
        // of the run introduce the real marker.
        if (M == 0xFF) {
            ++Pos;
            continue;
        }
        // Start of scan or end of image: compressed data follows the former, and it cannot be
        // walked by segment lengths.
        if (M == 0xDA || M == 0xD9) break;
        // The length is big-endian and counts its own two bytes but not the marker. With 00 10 it
        // is 16: the payload is the 14 bytes from Pos + 4, and the next segment starts at Pos +
        // 18.
        const size_t Length = size_t(J[Pos + 2]) << 8 | J[Pos + 3];
        // A length below 2 could not cover its own field, and one past the end would make the copy
        // below read outside the buffer. Either ends the walk, keeping the texts found so far.
        if (Length < 2 || Pos + 2 + Length > J.size()) break;
        const bool Keep = (M >= 0xE0 && M <= 0xEF) || M == 0xFE;
        // App0Seen is set only after this test, so the first APP0 is dropped while a second one is
        // kept like the other APPn segments.
        if (Keep && !(M == 0xE0 && !App0Seen)) {
            std::string Payload(J.begin() + long(Pos + 4), J.begin() + long(Pos + 2 + Length));
            Out.push_back(FileText(Payload));
        }
        if (M == 0xE0) App0Seen = true;
        Pos += 2 + Length;
    }
    return Out;
}

// True when the file's first APP1 segment holds EXIF data: the reader takes its EXIF fields from
// that segment only (an EXIF segment after an XMP one is not read).
bool FirstApp1IsExif(const std::vector<uint8_t>& J) {
    for (size_t Pos = 2; Pos + 4 <= J.size() && J[Pos] == 0xFF;) {
        const uint8_t M = J[Pos + 1];
        const size_t Length = size_t(J[Pos + 2]) << 8 | J[Pos + 3];
        if (M == 0xDA || Length < 2 || Pos + 2 + Length > J.size()) return false;
        // The first APP1 decides, whatever it holds. The range is five bytes long, so the
        // comparison includes the zero that ends "Exif"; the length test makes sure those bytes
        // lie inside the segment.
        if (M == 0xE1) return Length >= 8 && std::equal(J.begin() + long(Pos + 4), J.begin() + long(Pos + 9), "Exif");
        Pos += 2 + Length;
    }
    return false;
}

// --- expected rows --------------------------------------------------------------------------

using TExpectations = std::map<std::string, TExpect>;

std::optional<std::string> Get(const TReading& R, const std::string& Key) { return exifref::Get(R, Key); }
// An absent tag and an empty one both give the empty text, so such a row is expected to be blank.
std::string GetText(const TReading& R, const std::string& Key) { return RTrimBlanks(Get(R, Key).value_or("")); }
// Absent stands in only for a missing key; a key whose text is not a number gives NaN from
// ToolNumber instead.
double GetNumber(const TReading& R, const std::string& Key, double Absent) {
    const auto V = Get(R, Key);
    return V ? ToolNumber(*V) : Absent;
}

void AddCommon(TExpectations& E, const TReading& R, bool Tiff) {
    // A TIFF's dimensions are taken from the tags of its first directory, a JPEG's from what the
    // tool reports for the file itself.
    const std::string G = Tiff ? "IFD0:" : "File:";
    E["FileName"] = Text(GetText(R, "System:FileName"));
    E["FileType"] = Contains("(" + GetText(R, "File:FileTypeExtension") + ")");
    // The fallback of -1 is no possible width, so a reading without this key makes the row fail
    // instead of going unnoticed.
    E["Width"] = Number(GetNumber(R, G + "ImageWidth", -1));
    E["Height"] = Number(GetNumber(R, G + "ImageHeight", -1));
    // The tool lists one depth per sample in a TIFF ("8 8 8"); the row is compared with the first
    // of them.
    E["BitsPerSample"] = Number(ToolNumbers(Get(R, G + "BitsPerSample").value_or("-1"))[0]);
    E["SamplesPerPixel"] = Number(GetNumber(R, Tiff ? "IFD0:SamplesPerPixel" : "File:ColorComponents", -1));
    const bool Palette = GetNumber(R, "IFD0:PhotometricInterpretation", -1) == 3 && Tiff;
    // Uses the expectation stored for BitsPerSample above, so it has to come after it. A palette
    // image of 8 bits expects 256 entries, any other image 0.
    E["ColorMapCount"] = Number(Palette ? std::pow(2.0, E["BitsPerSample"].Values[0]) : 0);
    // The resolution: a JFIF density other than 1 x 1 (per centimetre converted to per inch), else
    // the EXIF or TIFF resolution per inch, else the library's default of 300.
    double Dpi[2];
    const char* Axis[2] = {"X", "Y"};
    for (int a = 0; a < 2; ++a) {
        const double Unit = GetNumber(R, "JFIF:ResolutionUnit", -1);
        // Both densities are read for either axis because the exclusion of 1 x 1 looks at the
        // pair: 1 x 2 still counts as a real density.
        const double JX = GetNumber(R, "JFIF:XResolution", 1), JY = GetNumber(R, "JFIF:YResolution", 1);
        const double J = a == 0 ? JX : JY;
        const double ExifUnit = GetNumber(R, "IFD0:ResolutionUnit", 2);
        const double Exif = GetNumber(R, std::string("IFD0:") + Axis[a] + "Resolution", 0) * (ExifUnit == 3 ? 2.54 : 1);
        // Per centimetre, the result is truncated: 118 becomes 299.72 and then 299. This branch
        // comes first, so a density of 1 x 1 per centimetre is converted too and gives 2.
        if (Unit == 2)
            Dpi[a] = std::trunc(J * 2.54);
        else if (Unit >= 0 && !(JX == 1 && JY == 1))
            Dpi[a] = J;
        else if (Exif >= 2)
            Dpi[a] = Tiff ? std::nearbyint(Exif) : std::trunc(Exif);
        else
            Dpi[a] = 300;
    }
    E["DpiX"] = Number(Dpi[0]);
    E["DpiY"] = Number(Dpi[1]);
}

void AddSpecialJpeg(TExpectations& E, const TReading& R, const std::vector<uint8_t>& File) {
    const double Components = GetNumber(R, "File:ColorComponents", 3);
    // Without an Adobe transform the -1 matches neither test below, so four components expect
    // JPEG_CMYK and three expect JPEG_YCbCr.
    const double Transform = GetNumber(R, "Adobe:ColorTransform", -1);
    E["JPEG_ColorSpace"] = Text(Components == 1   ? "JPEG_GRAYLEV"
                                : Components == 4 ? (Transform == 2 ? "JPEG_YCbCrK" : "JPEG_CMYK")
                                : Transform == 0  ? "JPEG_RGB"
                                                  : "JPEG_YCbCr");
    const double Process = GetNumber(R, "File:EncodingProcess", 0);
    // The codes are those of the JPEG frame types; 2, 6, 10 and 14 are the progressive ones.
    E["JPEG_Progressive"] = Text(Process == 2 || Process == 6 || Process == 10 || Process == 14 ? "true" : "false");
    E["JPEG_OriginalWidth"] = Number(GetNumber(R, "File:ImageWidth", -1));
    E["JPEG_OriginalHeight"] = Number(GetNumber(R, "File:ImageHeight", -1));
    // Writing options that reading leaves as they were, and the warnings of a pixel decode, which
    // reading the parameters does not do.
    E["JPEG_DCTMethod"] = Text("JPEG_ISLOW");
    E["JPEG_OptimalHuffman"] = Text("false");
    E["JPEG_Quality"] = Number(80);
    E["JPEG_Smooth"] = Number(0);
    E["JPEG_Scale"] = Text("JPEG_FULLSIZE");
    E["JPEG_WarningTot"] = Number(0);
    E["JPEG_WarningCode"] = Number(0);
    const std::vector<std::string> Markers = MarkerTexts(File);
    // Without such segments neither the blank row nor the count is expected, and the test's
    // comparison of row counts then fails if the tab shows them.
    if (!Markers.empty()) {
        E[""] = Text("");  // the blank row before them
        E["JPEG_Marker_Count"] = Number(double(Markers.size()));
        for (size_t i = 0; i < Markers.size(); ++i)
            E["JPEG_Marker_" + std::to_string(i)] = {TExpect::Text, RTrimBlanks(Markers[i]), {}};
    }
}

void AddSpecialTiff(TExpectations& E, const TReading& R) {
    const double Compression = GetNumber(R, "IFD0:Compression", 1);
    const std::map<double, std::string> Names = {
        {1, "TIFF_UNCOMPRESSED"}, {2, "TIFF_CCITT1D"}, {4, "TIFF_G4FAX"},
        {5, "TIFF_LZW"},          {6, "TIFF_OLDJPEG"}, {7, "TIFF_JPEG"},
        {8, "TIFF_ZIP"},          {32946, "TIFF_ZIP"}, {32773, "TIFF_PACKBITS"}};
    // Two codes share the name TIFF_ZIP, and a code outside the table, such as 3, expects
    // TIFF_UNKNOWN.
    const auto N = Names.find(Compression);
    E["TIFF_Compression"] = Text(N != Names.end() ? N->second : "TIFF_UNKNOWN");
    E["TIFF_DocumentName"] = Text(GetText(R, "IFD0:DocumentName"));
    E["TIFF_ImageDescription"] = Text(GetText(R, "IFD0:ImageDescription"));
    E["TIFF_PageName"] = Text(GetText(R, "IFD0:PageName"));
    // The tool groups tags by directory as "IFD0:", "IFD1:" and so on, so the page count is the
    // highest number plus one. atoi stops at the colon, and "ExifIFD:" keys do not count because
    // they do not start with "IFD".
    int Pages = 0;
    for (const auto& [Key, Value] : R)
        if (Key.rfind("IFD", 0) == 0 && Key.find(':') != std::string::npos) {
            const int n = std::atoi(Key.c_str() + 3);
            Pages = std::max(Pages, n + 1);
        }
    E["TIFF_ImageCount"] = Number(Pages);
    // The tag holds two numbers, the page and the total: "0 3" expects page 0 of 3. Without the
    // tag both rows expect -1.
    const std::vector<double> PageNumber = ToolNumbers(Get(R, "IFD0:PageNumber").value_or("-1 -1"));
    E["TIFF_PageNumber"] = Number(PageNumber.at(0));
    E["TIFF_PageCount"] = Number(PageNumber.size() > 1 ? PageNumber[1] : -1);
    const char* Photometric[] = {"TIFF_WHITEISZERO", "TIFF_BLACKISZERO", "TIFF_RGB",  "TIFF_RGBPALETTE",
                                 "TIFF_TRANSPMASK",  "TIFF_CMYK",        "TIFF_YCBCR"};
    // A missing tag expects RGB, and so does any code other than 0 to 6 and 8.
    const int P = int(GetNumber(R, "IFD0:PhotometricInterpretation", 2));
    E["TIFF_PhotometInterpret"] = Text(P >= 0 && P <= 6 ? Photometric[P] : P == 8 ? "TIFF_CIELAB" : "TIFF_RGB");
    E["TIFF_PlanarConf"] = Number(GetNumber(R, "IFD0:PlanarConfiguration", 1));
    const double f = GetNumber(R, "IFD0:ResolutionUnit", 2) == 3 ? 2.54 : 1;
    // Positions are converted to inches and then truncated, so anything below one inch is expected
    // as 0.
    E["TIFF_XPos"] = Number(std::trunc(GetNumber(R, "IFD0:XPosition", 0) * f));
    E["TIFF_YPos"] = Number(std::trunc(GetNumber(R, "IFD0:YPosition", 0) * f));
    E["TIFF_Orientation"] = Number(GetNumber(R, "IFD0:Orientation", 1));
    // Options of the reading and writing, not of the file; page 0 is the one read.
    E["TIFF_EnableAdjustOrientation"] = Text("false");
    E["TIFF_ImageIndex"] = Number(0);
    E["TIFF_JPEGQuality"] = Number(80);
}

void AddExif(TExpectations& E, const TReading& R) {
    auto T = [&](const char* Row, const char* Key) { E[Row] = Text(GetText(R, Key)); };
    auto N = [&](const char* Row, const char* Key, double Absent = 0) { E[Row] = Number(GetNumber(R, Key, Absent)); };
    auto C = [&](const char* Row, const char* Key, double Absent = 0) { E[Row] = Code(GetNumber(R, Key, Absent)); };
    // APEX values: the tool shows the exposure time 2^-v and the f-number 2^(v/2).
    auto Apex = [&](const char* Row, const char* Key, const std::function<double(double)>& ToApex) {
        const auto V = Get(R, Key);
        // An absent tag expects 0 without calling ToApex, which would take the logarithm of zero.
        // An exposure time of 1/64 gives 6 and an f-number of 4 gives 4. The value passes through
        // a printed decimal and a logarithm, hence 1e-7 in place of the default tolerance.
        E[Row] = Number(V ? ToApex(ToolNumber(*V)) : 0, 1e-7);
    };
    // Lists: elements scaled by Factor and truncated; zeros for an absent tag.
    auto L = [&](const char* Row, const char* Key, size_t Count, double Factor) {
        std::vector<double> V = ToolNumbers(Get(R, Key).value_or(""));
        // Short lists are filled with zeros and long ones cut, since Numbers also compares the
        // element count.
        V.resize(Count, 0);
        // Truncation leaves whole numbers, which the exact comparison needs. With a factor of
        // 10000 a white point of 0.3125 becomes 3125; with a factor of 1, coefficients such as
        // 0.299 become 0.
        for (double& x : V) x = std::trunc(x * Factor);
        E[Row] = Numbers(V);
    };
    const double ResFactor = GetNumber(R, "IFD0:ResolutionUnit", 2) == 3 ? 2.54 : 1;
    // A JPEG's JFIF density other than 1 x 1 is the resolution the reader keeps, in the EXIF fields
    // too.
    const double JUnit = GetNumber(R, "JFIF:ResolutionUnit", -1);
    const double JX = GetNumber(R, "JFIF:XResolution", 1), JY = GetNumber(R, "JFIF:YResolution", 1);
    // The same condition under which AddCommon takes the JFIF density; a change to one has to be
    // made in the other.
    const bool Jfif = JUnit == 2 || (JUnit >= 0 && !(JX == 1 && JY == 1));
    const double JfifFactor = JUnit == 2 ? 2.54 : 1;
    T("EXIF_ImageDescription", "IFD0:ImageDescription");
    T("EXIF_Make", "IFD0:Make");
    T("EXIF_Model", "IFD0:Model");
    C("EXIF_Orientation", "IFD0:Orientation", 1);
    // Only the JFIF value is truncated. 118 per centimetre expects 299 from JFIF but 299.72 from
    // the EXIF tag.
    E["EXIF_XResolution"] =
        Number(Jfif ? std::trunc(JX * JfifFactor) : GetNumber(R, "IFD0:XResolution", 0) * ResFactor);
    E["EXIF_YResolution"] =
        Number(Jfif ? std::trunc(JY * JfifFactor) : GetNumber(R, "IFD0:YResolution", 0) * ResFactor);
    // The unit is expected as the file states it, even though the two resolutions above are
    // already per inch.
    C("EXIF_ResolutionUnit", "IFD0:ResolutionUnit", 2);
    T("EXIF_Software", "IFD0:Software");
    T("EXIF_DateTime", "IFD0:ModifyDate");
    L("EXIF_WhitePoint", "IFD0:WhitePoint", 2, 10000);
    L("EXIF_PrimaryChromaticities", "IFD0:PrimaryChromaticities", 6, 1000);
    L("EXIF_YCbCrCoefficients", "IFD0:YCbCrCoefficients", 3, 1);
    C("EXIF_YCbCrPositioning", "IFD0:YCbCrPositioning");
    L("EXIF_ReferenceBlackWhite", "IFD0:ReferenceBlackWhite", 6, 1);
    T("EXIF_Copyright", "IFD0:Copyright");
    E["EXIF_ExposureTime"] = Fraction(GetNumber(R, "ExifIFD:ExposureTime", 0));
    N("EXIF_FNumber", "ExifIFD:FNumber");
    C("EXIF_ExposureProgram", "ExifIFD:ExposureProgram");
    std::vector<double> Iso = ToolNumbers(Get(R, "ExifIFD:ISO").value_or(""));
    // The row has two elements, so a file with the single speed 100 expects "100, 0".
    Iso.resize(2, 0);
    E["EXIF_ISOSpeedRatings"] = Numbers(Iso);
    T("EXIF_ExifVersion", "ExifIFD:ExifVersion");
    T("EXIF_DateTimeOriginal", "ExifIFD:DateTimeOriginal");
    T("EXIF_DateTimeDigitized", "ExifIFD:CreateDate");
    N("EXIF_CompressedBitsPerPixel", "ExifIFD:CompressedBitsPerPixel");
    Apex("EXIF_ShutterSpeedValue", "ExifIFD:ShutterSpeedValue", [](double t) { return -std::log2(t); });
    Apex("EXIF_ApertureValue", "ExifIFD:ApertureValue", [](double f) { return 2 * std::log2(f); });
    N("EXIF_BrightnessValue", "ExifIFD:BrightnessValue");
    N("EXIF_ExposureBiasValue", "ExifIFD:ExposureCompensation");
    Apex("EXIF_MaxApertureValue", "ExifIFD:MaxApertureValue", [](double f) { return 2 * std::log2(f); });
    N("EXIF_SubjectDistance", "ExifIFD:SubjectDistance");
    C("EXIF_MeteringMode", "ExifIFD:MeteringMode");
    C("EXIF_LightSource", "ExifIFD:LightSource");
    C("EXIF_Flash", "ExifIFD:Flash");
    N("EXIF_FocalLength", "ExifIFD:FocalLength");
    T("EXIF_SubsecTime", "ExifIFD:SubSecTime");
    T("EXIF_SubsecTimeOriginal", "ExifIFD:SubSecTimeOriginal");
    T("EXIF_SubsecTimeDigitized", "ExifIFD:SubSecTimeDigitized");
    T("EXIF_FlashPixVersion", "ExifIFD:FlashpixVersion");
    N("EXIF_ColorSpace", "ExifIFD:ColorSpace");
    N("EXIF_ExifImageWidth", "ExifIFD:ExifImageWidth");
    N("EXIF_ExifImageHeight", "ExifIFD:ExifImageHeight");
    T("EXIF_RelatedSoundFile", "ExifIFD:RelatedSoundFile");
    N("EXIF_FocalPlaneXResolution", "ExifIFD:FocalPlaneXResolution");
    N("EXIF_FocalPlaneYResolution", "ExifIFD:FocalPlaneYResolution");
    C("EXIF_FocalPlaneResolutionUnit", "ExifIFD:FocalPlaneResolutionUnit");
    N("EXIF_ExposureIndex", "ExifIFD:ExposureIndex");
    N("EXIF_SensingMethod", "ExifIFD:SensingMethod");
    N("EXIF_FileSource", "ExifIFD:FileSource");
    N("EXIF_SceneType", "ExifIFD:SceneType");
    T("EXIF_UserComment", "ExifIFD:UserComment");
    // The tool does not show the character code of the comment; these samples use the ASCII code
    // or the undefined one (eight zero bytes, an empty text).
    E["EXIF_UserCommentCode"] = Get(R, "ExifIFD:UserComment") ? OneOf("ASCII|") : Text("");
}

void AddIptc(TExpectations& E, const TReading& R) {
    // The tool's names of the table's datasets, in table order.
    const char* Keys[kIptcInfoColumns] = {"ObjectName",
                                          "Caption-Abstract",
                                          "Keywords",
                                          "SpecialInstructions",
                                          "DateCreated",
                                          "TimeCreated",
                                          "By-line",
                                          "By-lineTitle",
                                          "City",
                                          "Province-State",
                                          "Country-PrimaryLocationCode",
                                          "Country-PrimaryLocationName",
                                          "OriginalTransmissionReference",
                                          "Credit",
                                          "Source",
                                          "Writer-Editor",
                                          "EditStatus",
                                          "Urgency",
                                          "Category",
                                          "SupplementalCategories",
                                          "FixtureIdentifier",
                                          "ReleaseDate",
                                          "ReleaseTime",
                                          "ReferenceService",
                                          "ReferenceDate",
                                          "ReferenceNumber",
                                          "OriginatingProgram",
                                          "ProgramVersion",
                                          "ObjectCycle",
                                          "CopyrightNotice",
                                          "ImageType"};
    // Keys must name each of the kIptcInfoColumns datasets in the order of the tab's rows: an
    // entry left out at the end would be a null pointer here, and one out of place would compare
    // the wrong rows.
    for (int i = 0; i < kIptcInfoColumns; ++i) {
        std::string Joined;
        if (const auto V = Get(R, std::string("IPTC:") + Keys[i])) {
            const std::vector<std::string> Items = ToolList(*V);
            // A repeated dataset is shown in one row: ["a","b"] expects "a; b". An absent one
            // leaves Joined empty, so its row must be blank.
            for (size_t k = 0; k < Items.size(); ++k) Joined += (k ? "; " : "") + Items[k];
        }
        // Rows are told by position: both "By-line" rows get their own key.
        E["IPTC" + std::to_string(i)] = Text(Joined);
    }
}

// Runs every check; a shown row without an expectation fails too.
void ExpectRows(const TInfoTab& Tab, const TExpectations& E, const std::string& Prefix = "") {
    // Walks the shown rows only, so an expectation that no row uses is not noticed here. The test
    // covers that by checking the number of rows of each tab.
    for (size_t i = 0; i < Tab.Rows.size(); ++i) {
        const TInfoRow& Row = Tab.Rows[i];
        // With a prefix the key is built from the row's position, as AddIptc does, because names
        // there can repeat; otherwise the row's name is the key.
        const std::string Key = Prefix.empty() ? Row.Name : Prefix + std::to_string(i);
        const auto It = E.find(Key);
        if (It == E.end()) {
            ADD_FAILURE() << "row " << Row.Name << " has no reading to compare with";
            continue;
        }
        const std::string Why = Mismatch(Row.Value, It->second);
        EXPECT_EQ(Why, "") << Row.Name << " shows \"" << Row.Value << "\"";
    }
}

struct TSample {
    std::string Path, Reference;
};

std::vector<TSample> Samples() {
    std::vector<TSample> Out;
    const std::string Root = qmtest::FixturePath("reference");
    // No reference folder means no samples, which the test turns into a skip.
    if (Root.empty()) return Out;
    const fs::path Images = fs::path(Root).parent_path();
    for (const char* Folder : {"jpeg/camera", "jpeg/orientation", "jpeg/xmp", "jpeg/bad", "tiff"}) {
        std::error_code Err;
        // With the error code, a folder that cannot be opened gives an empty range instead of an
        // exception.
        for (const auto& Entry : fs::directory_iterator(Images / Folder, Err)) {
            // The reading's name is the image's path with underscores: a.jpg in jpeg/camera
            // becomes jpeg_camera_a.jpg.json. An image without such a reading is left out.
            std::string RefName = std::string(Folder) + "_" + Entry.path().filename().string() + ".json";
            for (char& c : RefName)
                if (c == '/') c = '_';
            const fs::path Ref = fs::path(Root) / RefName;
            if (fs::exists(Ref)) Out.push_back({Entry.path().string(), Ref.string()});
        }
    }
    return Out;
}

TEST(InfoTabsOfSamples, EveryRowAgreesWithTheReferenceReading) {
    const std::vector<TSample> All = Samples();
    if (All.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    // One reader serves all samples in turn, so a value wrongly kept from one file can show up as
    // a mismatch in the next.
    velbrin::TVelbrinIO IO(nullptr);
    const plat::TFormatSettings Dot;  // the tool writes numbers with a point
    std::set<std::string> Kinds;
    for (const TSample& S : All) {
        SCOPED_TRACE(S.Path);
        const std::vector<uint8_t> Json = qmtest::ReadFileBytes(S.Reference);
        TReading R;
        ASSERT_TRUE(exifref::TParser(std::string(Json.begin(), Json.end())).ReadFirstObject(R));
        const bool Tiff = GetText(R, "File:FileType") == "TIFF";
        Kinds.insert(Tiff ? "TIFF" : "JPEG");

        IO.ParamsFromFile(S.Path);
        const velbrin::TIOParamsVals& P = IO.Params();
        // The tabs built below depend on the type, so a wrong one ends the whole test, not just
        // this sample.
        ASSERT_EQ(P.FileType, Tiff ? 1 : 3);

        TExpectations E;
        AddCommon(E, R, Tiff);
        const TInfoTab Common = BuildCommonInfo(P);
        ASSERT_EQ(Common.Rows.size(), 9u);
        ExpectRows(Common, E);

        // Emptied before each tab, so that a row cannot be matched by an expectation meant for
        // another tab.
        E.clear();
        if (Tiff)
            AddSpecialTiff(E, R);
        else
            AddSpecialJpeg(E, R, qmtest::ReadFileBytes(S.Path));
        const TInfoTab Special = BuildSpecialInfo(P, Dot);
        // Together with ExpectRows, which fails on unknown rows, the equal count also catches a
        // row that is missing.
        EXPECT_EQ(Special.Rows.size(), E.size());
        ExpectRows(Special, E);

        // EXIF data: a JPEG's EXIF segment, a TIFF page's EXIF directory.
        const bool HasExif =
            Tiff ? std::any_of(R.begin(), R.end(), [](const auto& KV) { return KV.first.rfind("ExifIFD:", 0) == 0; })
                 : Get(R, "File:ExifByteOrder").has_value() && FirstApp1IsExif(qmtest::ReadFileBytes(S.Path));
        E.clear();
        AddExif(E, R);
        const TInfoTab Exif = BuildExifInfo(P, Dot);
        // The 50 rows are those AddExif fills, shown even for tags the file lacks. Without EXIF
        // data the tab must be empty, and the expectations in E then go unused.
        EXPECT_EQ(Exif.Rows.size(), HasExif ? 50u : 0u);
        ExpectRows(Exif, E);

        E.clear();
        AddIptc(E, R);
        const TInfoTab Iptc = BuildIptcInfo(P);
        // The IPTC tab has all its rows even for a file without IPTC data; their values are then
        // expected to be blank.
        ASSERT_EQ(Iptc.Rows.size(), 31u);
        ExpectRows(Iptc, E, "IPTC");
    }
    // Guards against a sample set in which one of the two formats is absent and its checks never
    // ran.
    EXPECT_EQ(Kinds.size(), 2u);
}

}  // namespace
}  // namespace quillmark
