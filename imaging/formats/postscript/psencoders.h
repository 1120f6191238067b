// Text and byte encodings of the PostScript and PDF writers: ASCII85 text, the PostScript
// run-length coding (RunLengthDecode data), and lines ended by carriage return and line feed.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/rtl/streams.h"

namespace velbrin {

// The most bytes VLASCII85EncodeBlock writes for Count source bytes.
int64_t VLASCII85EncodeBound(int64_t Count);

// Writes the ASCII85 text of Count bytes at Source to Dest (which has room for
// VLASCII85EncodeBound(Count) bytes) and advances both pointers. Each group of 4 bytes (the last
// may be shorter) is a big-endian number; a full group of 0 is "z", any other group of n bytes is
// n + 1 base-85 digits, most significant first, each plus 33. After a group, when more than 74
// characters stand on the current line (counted from the start of this call), CR LF follow. The
// block ends with "~>", CR, LF. Adds the group characters to Counter; answers every byte
// written (group characters, line breaks and the 4 closing bytes).
int32_t VLASCII85EncodeBlock(const uint8_t*& Source, int32_t Count, uint8_t*& Dest, int32_t& Counter);

// Decodes up to Count characters of ASCII85 text at Source into Dest (room for 4 x Count bytes)
// and advances both pointers past what was used. Characters other than the digits "!" to "u"
// and "z" are skipped; "~>" ends the data. A short last group of n digits gives n - 1 bytes (a
// lone digit gives none). Answers the bytes produced.
int32_t VLASCII85DecodeBlock(const uint8_t*& Source, int32_t Count, uint8_t*& Dest);

// The most bytes VLPSRunLengthEncode writes for Count source bytes.
int64_t VLPSRunLengthBound(int64_t Count);

// Writes Count bytes at Source as RunLengthDecode data with its end mark (128) to Dest (room for
// VLPSRunLengthBound(Count) bytes): a run of 2 to 128 equal bytes as 257 - length and the byte,
// anything else as literal runs of up to 128 bytes (length - 1 and the bytes). Answers the
// length written.
int32_t VLPSRunLengthEncode(const uint8_t* Source, int32_t Count, uint8_t* Dest);

// Writes Text and CR LF. A short write sets *Failed (when not null).
void VLWriteStrLn(plat::TStream& Stream, const std::string& Text, std::atomic<bool>* Failed = nullptr);

}  // namespace velbrin
