// PackBits, the run-length coding of PSD channel rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velbrin {

// Unpacks the packed bytes In[0..InLen) into Out[0..OutLen): a header n of 0..127 copies n + 1
// literal bytes, -1..-128 repeats the next byte 1 - n times. Never reads or writes outside the
// two ranges: a run reaching past Out is cut, a literal run reaching past In stops there. Answers
// the bytes written; the caller decides what the rest of Out holds.
size_t PSDUnpackBits(const uint8_t* In, size_t InLen, uint8_t* Out, size_t OutLen);

// Appends the packed form of Row[0..Len) to Out: runs of 4 to 128 equal bytes as repeat runs,
// everything else in literal runs of at most 128 bytes.
void PSDPackBits(const uint8_t* Row, size_t Len, std::vector<uint8_t>& Out);

// The longest packed form of a row of Len bytes.
inline size_t PSDPackBitsBound(size_t Len) { return Len + (Len + 127) / 128; }

}  // namespace velbrin
