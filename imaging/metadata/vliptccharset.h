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

// The character set a list's CodedCharacterSet dataset declares (its first one): none, UTF-8
// (ESC % G), ISO 8859-1 (its upper half designated by ESC - A, ESC . A or ESC / A, with or without
// ASCII's ESC ( B beside it), or another one.
enum class TVLIPTCCharset : uint8_t { Undeclared, UTF8, Latin1, Other };
TVLIPTCCharset VLIPTCDeclaredCharset(const TVLIPTCInfoList& List);

// The CodedCharacterSet value as a reader can name it: its escape sequences spelled out
// ("ESC - B"), other bytes as they are when printable, else in hexadecimal.
std::string VLIPTCCharsetName(std::string_view Value);

// Readies the list for writing: when a text dataset holds UTF-8 text beyond ASCII, the list has
// no CodedCharacterSet dataset and every text dataset is well-formed UTF-8, one declaring UTF-8 is
// inserted at its place. A list of ASCII texts, one that names its character set already, or one
// that holds texts of an undeclared set (not UTF-8) beside it, is left as it is: the declaration
// would read them otherwise. Answers whether the list changed.
bool VLMarkIPTCCharset(TVLIPTCInfoList& List);

// Readies the texts of List for writing in the character set its record declares, so that every
// reader reads each text as VLIPTCText reads it in List. Held, when given, holds the datasets of
// the file written over: its CodedCharacterSet dataset stands when List has none (as the JPEG
// injection keeps it), and a text List holds as Held does (same numbers, same bytes) is one the
// edit did not touch, left as it is unless the declaration changes; without Held every text is
// taken as new. New texts beyond ASCII that are well-formed UTF-8 are
// - declared UTF-8: written as they are;
// - declared Latin-1: written in Latin-1 when every one fits it (no character beyond U+00FF nor
//   a C1 control U+0080 to U+009F, and bytes that do not read as UTF-8 by chance); otherwise
//   UTF-8 is declared in place of Latin-1 and every text that is not UTF-8 converted from Latin-1;
// - undeclared: declared UTF-8 at its place (VLMarkIPTCCharset) when every text is UTF-8; beside
//   texts that are not (of a set the file does not name, which no declaration may be put over)
//   written in Latin-1, as readers take an undeclared set, when they fit it;
// - declared in another set: UTF-8 is declared in its place when every other text is ASCII.
// Answers false, List as it was and Why naming the set, when a new text cannot be written so.
bool VLEncodeIPTCTexts(TVLIPTCInfoList& List, const TVLIPTCInfoList* Held, std::string& Why);

}  // namespace velbrin
