// The character set of the IPTC texts. The envelope record's CodedCharacterSet dataset (1:90)
// names it by an ISO 2022 escape sequence, ESC % G for UTF-8; it applies to the text datasets of
// the application record. Without it readers take those texts as Latin-1 (or a code page of
// their own), so that UTF-8 text written without it reads as mojibake ("ZÃ¼rich").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velbrin {

class TVLIPTCInfoList;

// The numbers of the CodedCharacterSet dataset and the value that declares UTF-8.
inline constexpr int32_t VLIPTCCharsetRecord = 1;
inline constexpr int32_t VLIPTCCharsetDataSet = 90;
inline constexpr char VLIPTCCharsetUTF8[] = "\x1B%G";

// True when the dataset holds text in the declared character set: the application record's
// datasets but its version (2:0) and the object preview (2:200 to 2:202), which are binary.
bool VLIPTCIsText(int32_t RecordNumber, int32_t DataSet);

// True when the list's first CodedCharacterSet dataset declares UTF-8 (starts with ESC % G).
bool VLIPTCDeclaresUTF8(const TVLIPTCInfoList& List);

// Text bytes as UTF-8. With DeclaredUTF8 every well-formed UTF-8 sequence is taken as such and
// each byte that starts none as Latin-1 (so that a stray byte loses nothing and spoils nothing
// around it); otherwise the whole text is taken as UTF-8 when it is well-formed UTF-8, else as
// Latin-1.
std::string VLIPTCTextToUTF8(std::string_view Bytes, bool DeclaredUTF8);

// The text of item Index of the list as UTF-8, read by the list's CodedCharacterSet
// (VLIPTCTextToUTF8); binary datasets are answered as they are.
std::string VLIPTCText(const TVLIPTCInfoList& List, int32_t Index);

// Where a CodedCharacterSet dataset belongs in the list: after the envelope record's datasets
// numbered below 90, before every later one and before the other records.
int32_t VLIPTCCharsetPlace(const TVLIPTCInfoList& List);

// Readies the list for writing: when a text dataset holds UTF-8 text beyond ASCII and the list has
// no CodedCharacterSet dataset, one declaring UTF-8 is inserted at its place, and the text
// datasets that are not well-formed UTF-8 (Latin-1 texts of an older file) are converted from
// Latin-1 so that they read as before. A list of ASCII texts, or one that names its character set
// already, is left as it is. Answers whether the list changed.
bool VLMarkIPTCCharset(TVLIPTCInfoList& List);

}  // namespace velbrin
