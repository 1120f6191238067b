// The maker-note window's rows: the EXIF maker note of a record decoded as a Canon-compatible
// maker note, one row per known setting with its name and its value in words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "imaging/metadata/vltagshandler.h"
#include "platform/rtl/sysutils.h"

namespace quillmark {

struct TMakerNoteRow {
    std::string Name;   // "Tag Name"
    std::string Value;  // "Value"
};

// No rows for an empty tag block. Otherwise, in this order, the rows of the camera settings
// (tag 1) and shot information (tag 4) arrays, whose elements are compared as unsigned 16-bit
// numbers (0 when absent), then the texts of tags 6, 7 and 9 and the numbers of tags 8 and 12.
// Most rows appear only for a value their table knows; "Self timer", "Sequence number",
// "Subject Distance", "Image type", "Firmware version", "Image Number", "Owner name" and "Camera
// serial number" always; "Focal length" when the focal unit (element 25) is not 0; "Flash details"
// and "AF point used" once per set bit they name. Reals follow Settings' decimal separator.
// The make is not checked here: another maker's note would read as Canon's (see IsCanonMake).
std::vector<TMakerNoteRow> BuildMakerNoteRows(velbrin::TVLTagsHandler& Note,
                                              const plat::TFormatSettings& Settings = plat::FormatSettings());

// The "Tag Name" of the row being produced (the last one after a build).
extern std::string MakerNoteLabel;

// Whether a camera's make (EXIF_Make) is one whose maker note is Canon's: it begins with "Canon",
// in any letter case, after leading blanks.
bool IsCanonMake(std::string_view Make);

}  // namespace quillmark
