// The rows of the four information tabs as plain data, computed from a parameter record by one
// builder per tab (commoninfo.h, specialinfo.h, exifinfo.h, iptcinfo.h). The screen shows Rows;
// the CSV export writes the names of Columns as its header cells and their values as one file's
// cells. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark {

// How the user may change a row's value.
enum class TInfoCell : uint8_t {
    ReadOnly,  // shown only
    Editable,  // a plain text cell
    Date,      // a text cell with an ellipsis button that opens a calendar
};

// One row of a tab. A row with an empty Name is a blank separator row (Special Info only).
struct TInfoRow {
    std::string Name;  // the caption, or the editor's key
    std::string Value;
    std::string Help;  // hint text, line feeds included; empty: no hint
    bool ReadOnly = true;
    bool Ellipsis = false;  // the value cell carries an ellipsis button
};

// One CSV column: its header text and the value of the file the record describes.
struct TInfoColumn {
    std::string Name;
    std::string Value;
    bool Trim = true;  // the cell writer drops leading and trailing characters of code 0 to 32
};

struct TInfoTab {
    std::vector<TInfoRow> Rows;        // in screen order
    std::vector<TInfoColumn> Columns;  // always the tab's full column count, whatever the file
};

// A text read from a file (EXIF ASCII, IPTC data, marker bytes, format texts) as the tabs show it:
// the bytes up to the first zero byte (a zero ends a text in the platform's controls and C
// streams), taken as UTF-8 when they are valid UTF-8 and as Latin-1 otherwise.
std::string FileText(std::string_view Bytes);

// True when Bytes are well-formed UTF-8 (no overlong forms, surrogates or code points above
// U+10FFFF).
bool IsValidUtf8(std::string_view Bytes);

}  // namespace quillmark
