// Text forms of values used by property keys and exports: floats with "." whatever the locale,
// colours, Booleans, identifiers; control-character removal; base64 text of a stream.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/core/vldefs.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

namespace velbrin {

// The platform's general float text (up to 15 significant digits, "1E20" for large values)
// with "." as the decimal separator whatever the current settings say.
std::string VLFloatToStr(double X);
// Text as a float under the current decimal separator; failing that, once more with the first
// "," turned into "." (or, when there is no ",", the first "." into ","); else Default.
double VLStrToFloatDef(const std::string& Text, double Default);

// Text without characters below 32 and without character 127 (bytes of UTF-8 sequences stay).
std::string VLRemoveCtrlChars(const std::string& Text);

// "red,green,blue" in decimal.
std::string VLrgb2str(const TRGB& Color);
// The reverse: the first three comma-separated pieces, trimmed, as integers (low 8 bits kept);
// a piece that is missing or no integer gives 0.
TRGB VLstr2rgb(const std::string& Text);

std::string VLbool2str(bool B);            // "1" or "0"
bool VLstr2bool(const std::string& Text);  // "1", "TRUE" or "T" in any case

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower-case hexadecimal (38 characters).
std::string VLConvertGUIDToString(const plat::TGUID& GUID);
// Reads the hexadecimal digits of that form at their fixed places, in either case; separators
// are not checked. A character that is no hexadecimal digit, or a place beyond the end of a
// short text, counts as 0.
void VLConvertStringToGUID(const std::string& Text, plat::TGUID& GUID);

// Writes the base64 text (standard alphabet, "=" padding) of the bytes from Stream's position to
// its end into Output. A line holds LineLength / 4 groups of four characters, rounded up and at
// least one (76 gives lines of 76 characters), and ends with "\n"; the last line may be shorter.
// An empty remainder writes nothing.
void VLencode64(plat::TStream& Stream, plat::TStream& Output, int32_t LineLength);

}  // namespace velbrin
