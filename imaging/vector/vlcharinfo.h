// The character formats of a memo, its text and its clipboard data. A memo's text is a byte
// buffer in one 8-bit code page (Windows-1252 unless a Greek or Cyrillic character set is chosen,
// below; the five bytes that code page leaves undefined stand for the control characters U+0081,
// U+008D, U+008F, U+0090 and U+009D, so every byte has exactly one character). Every character refers to a format
// record, TVLCharInfoBytes, kept byte for byte as memo objects and their files store it:
//
//   offset  width  field
//        0      4  reference count (int32): characters using the record
//        4    256  face name: a length byte and up to 255 bytes of UTF-8
//      260      4  font height (int32; negative: character height in pixels, else cell height)
//      264      1  styles: bold 1, italic 2, underline 4, strike-out 8
//      268      4  text colour (TColor)
//      272      4  colour behind the character (TColor)
//      276      1  brush style of that background (TVLBrushStyle)
//      277      1  alignment of the paragraph (TVLAlignment)
//
// The other bytes are padding, written as zeros. Integers are little endian. Two records are the
// same format when bytes 4 to 279 are equal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/vector/vlvobject.h"
#include "platform/gdi/font.h"

namespace velbrin {

constexpr size_t VLCharInfoOffRefCount = 0;
constexpr size_t VLCharInfoOffFaceName = 4;
constexpr size_t VLCharInfoOffHeight = 260;
constexpr size_t VLCharInfoOffStyles = 264;
constexpr size_t VLCharInfoOffColor = 268;
constexpr size_t VLCharInfoOffBackColor = 272;
constexpr size_t VLCharInfoOffBackStyle = 276;
constexpr size_t VLCharInfoOffAlignment = 277;

int32_t VLCharInfoRefCount(const TVLCharInfoBytes& Info);
void VLSetCharInfoRefCount(TVLCharInfoBytes& Info, int32_t Value);
std::string VLCharInfoFaceName(const TVLCharInfoBytes& Info);
// Keeps at most 255 bytes, cut before a character that would not fit whole.
void VLSetCharInfoFaceName(TVLCharInfoBytes& Info, const std::string& Name);
int32_t VLCharInfoHeight(const TVLCharInfoBytes& Info);
void VLSetCharInfoHeight(TVLCharInfoBytes& Info, int32_t Value);
// Bits above the four styles are ignored.
plat::TFontStyles VLCharInfoStyles(const TVLCharInfoBytes& Info);
void VLSetCharInfoStyles(TVLCharInfoBytes& Info, plat::TFontStyles Value);
plat::TColor VLCharInfoColor(const TVLCharInfoBytes& Info);
void VLSetCharInfoColor(TVLCharInfoBytes& Info, plat::TColor Value);
plat::TColor VLCharInfoBackColor(const TVLCharInfoBytes& Info);
void VLSetCharInfoBackColor(TVLCharInfoBytes& Info, plat::TColor Value);
// A byte of no brush style reads as bsSolid, one of no alignment as vljLeft.
TVLBrushStyle VLCharInfoBackStyle(const TVLCharInfoBytes& Info);
void VLSetCharInfoBackStyle(TVLCharInfoBytes& Info, TVLBrushStyle Value);
TVLAlignment VLCharInfoAlignment(const TVLCharInfoBytes& Info);
void VLSetCharInfoAlignment(TVLCharInfoBytes& Info, TVLAlignment Value);

// Bytes 4 to 279 equal: the reference count does not matter.
bool VLSameCharFormat(const TVLCharInfoBytes& A, const TVLCharInfoBytes& B);

// ---- the memo's code page
// The character set decides the code page: Western (Windows-1252) for 0 and any other value,
// Greek (Windows-1253) for VLGreekCharset, Cyrillic (Windows-1251) for VLRussianCharset. In the
// Greek and Cyrillic code pages an undefined byte stands for the code point of its value.
constexpr uint8_t VLGreekCharset = 161;
constexpr uint8_t VLRussianCharset = 204;
// The character set of memos edited under a system language (a two-letter code): Greek for
// "el", Cyrillic for "ru", else 0.
uint8_t VLCharsetOfLanguage(std::string_view Language);
// The UTF-8 text of code-page bytes; every byte gives one character.
std::string VLMemoTextToUtf8(std::string_view Bytes, uint8_t Charset = 0);
// The code-page byte of one Unicode code point; false when the code page has no such character.
bool VLMemoCharOfCodePoint(uint32_t CodePoint, char& Out, uint8_t Charset = 0);
// The code-page bytes of UTF-8 text. False when the text is not UTF-8 or holds a character the
// code page cannot hold; Out is then undefined.
bool VLUtf8ToMemoText(std::string_view Utf8, std::string& Out, uint8_t Charset = 0);

// ---- clipboard data
// The name of the memo's private clipboard format.
extern const char* const VLMEMOCLIPFORMAT_NAME;
// The characters, a zero byte, then one format record per character in order: 281 bytes per
// character and one. Chars and Infos have the same length; Chars holds no zero byte.
std::vector<uint8_t> VLMakeMemoClipData(const std::string& Chars, const std::vector<TVLCharInfoBytes>& Infos);
// Reads clipboard data of that format. False, with Reason saying why, when there is no zero byte
// or fewer than 280 bytes per character follow it; bytes after the records are ignored. The
// records' reference counts are read as they are; nothing is allocated before the size is known
// to be there.
bool VLReadMemoClipData(const uint8_t* Data, size_t Size, std::string& Chars, std::vector<TVLCharInfoBytes>& Infos,
                        std::string& Reason);

}  // namespace velbrin
