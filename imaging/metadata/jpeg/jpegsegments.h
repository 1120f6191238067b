// Readers of the segment structure of a JPEG stream that need no JPEG library: the length of a
// JPEG stream, the quality estimate from its first quantisation tables, and the ICC profile split
// over its APP2 segments.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/streams.h"

namespace velbrin {

class TIOParamsVals;

// Bytes from the current position through the end of the first end-of-image marker outside
// every segment, or to the end of the stream when there is none. The position is restored.
uint32_t VLGetJpegLength(plat::TStream& Stream);

// Estimates the quality factor (1..100) of each of the luminance (0) and chrominance (1) tables
// of the first DQT segment at or after the current position by comparing them with the example
// tables of the JPEG standard. Qualities becomes an array of 15 entries; answers how many were
// filled (0 without a DQT segment, so the caller must not divide by it).
int32_t VLGetJpegQuality(plat::TStream& Stream, std::unique_ptr<int32_t[]>& Qualities);

// The ICC profile of the "ICC_PROFILE" APP2 chunks before the first frame header, joined in
// sequence-number order (a missing number contributes nothing; chunks numbered 0 or above their
// count are ignored). Empty when there is none. The position is restored.
std::vector<uint8_t> VLCollectJpegICC(plat::TStream& Stream);

// Loads the profile of VLCollectJpegICC into the input profile of Params (nothing when the stream
// holds none). The position is restored.
void VLGetJpegICC(plat::TStream& Stream, TIOParamsVals& Params);

}  // namespace velbrin
