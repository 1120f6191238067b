// The EXIF and GPS fields of the parameter record as one table: for each, its tag, the directory
// that holds it, the record field, how its value is stored, the value that means "absent", its
// key, and how an editor of the EXIF data shows it and lets the user change it. Resetting,
// copying, reading, writing and editing an EXIF block, the property keys and the editor's rows
// all walk this table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/metadata/vltifftags.h"

namespace velbrin {

class TIOParamsVals;

enum class TExifDir : uint8_t { Main, Exif, GPS };

// How a field's value is stored in its entry.
enum class TExifKind : uint8_t {
    Ascii,       // text: ASCII, ended by one zero byte
    Short,       // integers: SHORT (or the entry's own LONG); Count 0: trailing absent values dropped
    Rational,    // unsigned rationals
    SRational,   // signed rationals
    Resolution,  // one unsigned rational, held in the record per inch
    Version,     // four characters: UNDEFINED[4]
    Byte1,       // an integer as one UNDEFINED byte
    ByteText,    // the first character of the text as one BYTE
    GPSVersion,  // dotted numbers ("2.2.0.0") as BYTE[4]
    Comment,     // the 8-byte character code then the text, UNDEFINED without terminator
    Wide,        // UTF-16 little-endian text and a zero unit, as BYTE
};

// A field's value in one form for every kind: Text for the text kinds (UTF-16 little-endian bytes
// for Wide), Numbers for the numeric ones.
struct TExifValue {
    std::string Text;
    std::vector<double> Numbers;
    bool operator==(const TExifValue&) const = default;
};

// Which walks take a field; the others treat it with the record's own rules.
enum : uint8_t {
    efReset = 1,        // set to its absent value by a reset
    efCopy = 2,         // copied as it is between records
    efRead = 4,         // read from its entry
    efWrite = 8,        // written by the page writer when not absent
    efNoProperty = 16,  // its key names it to an editor only: it is no property key
};

// What a program's editor of the EXIF data lets the user change in a field, and how it is typed.
enum class TExifEdit : uint8_t {
    None,     // shown only
    Text,     // the text as typed
    Date,     // a date and time as text ("YYYY:MM:DD HH:MM:SS"), typed or picked
    Real,     // one decimal number
    Integer,  // one whole number (a code, shown with its meaning after it)
};

// How an editor of the EXIF data writes a field's value.
enum class TExifShow : uint8_t {
    Text,     // the text
    Integer,  // the number in signed decimal
    Real,     // the number in the general form
    Code,     // "6 - right side top": the number and its meaning in Codes ("9 - 9" for one they lack)
    List,     // the numbers, each multiplied by Scale and truncated toward zero, joined by ", "
    Seconds,  // a time in seconds as a fraction and " sec" ("1/160 sec")
};

// A number of a code field and what it means.
struct TExifCode {
    int32_t Value;
    const char* Meaning;
};

// How an editor shows a field: one row for its key, or one for each of its KeyParts.
struct TExifShown {
    TExifShow Form;
    std::span<const TExifCode> Codes = {};  // Code: the meanings
    double Scale = 1;                       // List: the factor of each number
    bool Last = false;                      // shown after every other field (a long text)
};

struct TExifField {
    uint16_t Tag;
    TExifDir Dir;
    TExifKind Kind;
    uint8_t Count;       // values stored (numeric kinds); 0 see Short
    double Absent;       // numeric kinds: the value every element holds when the field is absent
    uint8_t Walks;       // ef* flags
    uint16_t Reference;  // GPS: the reference tag the value is written only with; 0xFFFF none
    TExifValue (*Get)(const TIOParamsVals&);
    void (*Set)(TIOParamsVals&, const TExifValue&);
    // Its key, spelled as the record's field ("EXIF_Make"), nullptr: none. Its upper case is
    // a property key (TIOParamsVals::GetProperty) unless the field walks efNoProperty. With
    // KeyParts (ended by nullptr) each part names a key of its own, Key followed by the part: the
    // elements of a field of numbers in their order; the comment's text and its character code.
    const char* Key = nullptr;
    const char* const* KeyParts = nullptr;
    TExifEdit Edit = TExifEdit::None;   // every key of the field (each of KeyParts) alike
    const TExifShown* Shown = nullptr;  // how an editor shows it; nullptr: not at all
};

// The table, in tag order within each directory.
std::span<const TExifField> VLExifFields();
const TExifField* VLFindExifField(TExifDir Dir, uint16_t Tag);
// The field a property key names, in any case ("EXIF_Make"), with its part: the index in KeyParts
// ("EXIF_UserCommentCode" is part 1 of the comment), 0 without parts. nullptr: no field's key.
const TExifField* VLFindExifField(std::string_view Key, size_t* Part = nullptr);
// Sets what a key of Field names (Part as VLFindExifField gives it): the text of a text field,
// the comment's text (part 0) or its character code (part 1) alone, one number of a field of
// numbers (Value.Numbers[0], the others kept).
void VLSetExifFieldPart(const TExifField& Field, size_t Part, TIOParamsVals& P, const TExifValue& Value);

// The value of what a key of Field names (Part as VLFindExifField gives it): the comment's text
// (part 0) or its character code (part 1), one number of a field of numbers with parts, else the
// field's value; the orientation as the EXIF data gave it (EXIF_Orientation), which the record
// keeps apart from the page's.
TExifValue VLExifFieldPart(const TExifField& Field, size_t Part, const TIOParamsVals& P);

// One row of an editor of the EXIF data: a key of a shown field (Name, the field's key and part)
// and the part it names.
struct TExifShownRow {
    std::string Name;
    const TExifField* Field;
    size_t Part;
};
// The rows of every shown field, in the table's order but for the fields shown last, which follow
// the others in their order; the parts of a field in their order.
const std::vector<TExifShownRow>& VLExifShownRows();

bool VLExifValueAbsent(const TExifField& Field, const TExifValue& Value);
// The field has a value to store in P: it is not absent and, for a GPS value that needs its
// reference, the reference is not absent either.
bool VLExifFieldToWrite(const TExifField& Field, const TIOParamsVals& P);

// The field's value as its entry in Env gives it; the absent value when there is no entry, or
// when its entry is of a type no TIFF structure defines.
TExifValue VLReadExifField(const TExifField& Field, TTIFFEnv& Env);

// An entry made from a value: its type, count and value bytes in the structure's byte order.
struct TExifEntryValue {
    uint16_t Type = 0;
    uint32_t Count = 0;
    std::vector<uint8_t> Bytes;
};
// Why Value cannot be stored in Field's entry as it is: a number that is not finite, a negative
// one in an unsigned type, one beyond its type's range, a fraction in an integer type ("-2.5 is
// negative, and the field holds no negative number"), or a number whose nearest fraction of
// 32-bit terms (TIFFMakeRational) is 0 or off by more than a part in a billion; empty when it
// can. OldType and UnitsPerInch as for VLEncodeExifField. The number is named as Typed (the text
// the first number was read from, when there is one), else whole ("4294967296 is above
// 4294967295"), never rounded.
std::string VLExifValueUnstorable(const TExifField& Field, const TExifValue& Value, uint16_t OldType = 0,
                                  double UnitsPerInch = 1.0, const std::string& Typed = {});

// Encodes Value for Field. OldType is the type of the entry being replaced (0 for a new entry): a
// LONG integer field stays LONG. UnitsPerInch divides a Resolution value (2.54 for a centimetre
// unit). False when the value is absent or cannot be stored (VLExifValueUnstorable): a number
// is never changed to fit.
bool VLEncodeExifField(const TExifField& Field, const TExifValue& Value, bool Intel, uint16_t OldType,
                       double UnitsPerInch, TExifEntryValue& Out);

// The walks over the record.
void VLResetExifFields(TIOParamsVals& P);
void VLCopyExifFields(const TIOParamsVals& Source, TIOParamsVals& Dest);
// Reads every field the table reads from the loaded directories (an empty environment stands for
// a directory the structure does not have).
void VLReadExifFields(TTIFFEnv& Main, TTIFFEnv& Exif, TTIFFEnv& GPS, TIOParamsVals& P);

}  // namespace velbrin
