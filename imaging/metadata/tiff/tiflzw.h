// The LZW coding of TIFF strips (compression 5): codes of 9 to 12 bits packed most significant
// bit first, 256 Clear, 257 End of Information, the code width growing one code early. Both
// routines have the shapes of the TIFF codec hooks (vlcodechooks.h), through which the TIFF
// reader and writer reach them.
#pragma once

#include <cstdint>

#include "platform/rtl/streams.h"

namespace velbrin {

// Decodes the next row of a strip. With State nullptr a decoder is made for the strip of
// DataLen bytes at Data with rows of RowLen bytes, and its first row is decoded; later calls
// decode the following rows (Data and lengths are not used again). A call with Data nullptr
// frees the decoder, sets State to nullptr and answers nullptr.
// The answer points to RowLen decoded bytes, valid until the next call, which the caller must
// not change (later strings are copied from them). A strip that ends (End
// of Information, or no bytes left) before a row is full gives the rest of the row as zeros.
// Bad codes, or a row length below 1, answer nullptr; the state must still be freed.
uint8_t* TIFFLZWDecompress(const uint8_t* Data, int32_t DataLen, int32_t RowLen, void*& State);

// True when the row TIFFLZWDecompress answered last with State lies wholly past the end of the
// strip's data (End of Information, or no bytes left, came before its first byte): it and every
// later row of the strip are zeros, which the caller need not ask for. The decoder keeps no more
// than one row of them.
bool TIFFLZWRowPastData(const void* State);

// Encodes Size bytes of Data into Stream. With State nullptr an encoder is made for Stream and
// the Clear code written first; later calls continue the current string across the row
// boundary. A call with Data nullptr writes the pending string and End of Information, fills the
// last byte with zero bits, frees the encoder and sets State to nullptr. Stream writes are not
// checked here: the caller checks the stream's growth.
void TIFFLZWCompress(const uint8_t* Data, int32_t Size, plat::TStream& Stream, void*& State);

}  // namespace velbrin
