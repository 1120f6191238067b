// Line decoders and encoders of the bilevel fax codings of TIFF: modified Huffman (compression 2,
// every row byte-aligned), Group 3 one- or two-dimensional (compression 3) and Group 4
// (compression 4).
//
// Rows are 1 bit per pixel, ceil(Width / 8) bytes, the first pixel in the top bit. Decoders write
// rows with 1 for white and 0 for black; encoders read rows with 0 for white and 1 for black.
// FillOrder 2 takes the coded bits of each byte from the least significant bit, any other value
// from the most significant.
//
// The decoders never read at or past SourceLen bytes of Data and never fail: bits that form no
// code are skipped one at a time, the end of the data ends the row, and runs are clipped to the
// row.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/rtl/streams.h"

namespace velbrin {

// Decodes one modified-Huffman row from bit 0 of Data into Row; answers the bytes used (the bits
// rounded up to whole bytes), so that the next row starts that many bytes further on.
int32_t CCITTHuffmanGetLine(uint8_t* Row, const uint8_t* Data, int32_t SourceLen, int32_t FillOrder, int32_t Width);

// Decodes one one-dimensional row from StartBit (EOLs before the row are passed over); answers
// the bit position after it.
int64_t _CCITTHuffmanGetLine(uint8_t* Row, const uint8_t* Data, int32_t SourceLen, int32_t FillOrder, int64_t StartBit,
                             int32_t Width);

// Decodes one two-dimensional row from StartBit against RefLine (ceil(Width / 8) bytes in the
// decoded form; all white for the first row of a strip), then copies the row into RefLine.
// With EOLFlag (Group 3 two-dimensional data) an EOL at the start of the row is followed by a tag
// bit: 1 announces a one-dimensional row. Answers the bit position after the row.
int64_t CCITT3_2D_GetLine(uint8_t* Row, const uint8_t* Data, int32_t SourceLen, bool EOLFlag, int32_t FillOrder,
                          int64_t StartBit, uint8_t* RefLine, int32_t Width);

// Encoders. Row nullptr ends the strip (see each routine). Every write goes through
// SafeStreamWrite, which sets *AbortFlag (when not null) on a short write. PendingBits (0..7) and
// PendingByte carry the bits of an unfinished last byte from row to row; RefLine is the previous
// row of two-dimensional coding (empty before the first row of a strip). All three start a strip
// as 0, 0 and empty.

// One-dimensional row, the last byte filled with zero bits. Row nullptr does nothing.
void CCITTHuffmanPutLine(const uint8_t* Row, int32_t Width, plat::TStream& Stream, int32_t FillOrder,
                         std::atomic<bool>* AbortFlag);

// Group 3 one-dimensional: EOL and the row, continuing at the pending bits. Row nullptr writes
// the pending bits out, filled with zero bits to a byte.
void CCITTHuffmanPutLineG3(const uint8_t* Row, int32_t Width, plat::TStream& Stream, int32_t FillOrder,
                           std::atomic<bool>* AbortFlag, int32_t& PendingBits, uint8_t& PendingByte);

// Group 3 two-dimensional: the first row of a strip as EOL, tag bit 1 and one-dimensional
// coding; later rows as EOL, tag bit 0 and two-dimensional coding against RefLine. Row nullptr
// writes an EOL and the pending bits filled to a byte, and empties RefLine.
void CCITTHuffmanPutLineG32D(const uint8_t* Row, int32_t Width, plat::TStream& Stream, int32_t FillOrder,
                             std::atomic<bool>* AbortFlag, std::vector<uint8_t>& RefLine, int32_t& PendingBits,
                             uint8_t& PendingByte);

// Group 4: two-dimensional coding against RefLine (all white for the first row), no EOLs. Row
// nullptr writes EOFB (two EOLs) and the pending bits filled to a byte, and empties RefLine.
void CCITTHuffmanPutLineG4(const uint8_t* Row, int32_t Width, plat::TStream& Stream, int32_t FillOrder,
                           std::atomic<bool>* AbortFlag, std::vector<uint8_t>& RefLine, int32_t& PendingBits,
                           uint8_t& PendingByte);

}  // namespace velbrin
