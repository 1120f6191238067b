// The camera's own header structures, read into the decoding context before the camera table is
// consulted: the TIFF directory scan (with its raw sub-directory, EXIF and maker-note scans), the
// CIFF heap scan of CRW files, the Rollei header, the property section of X3F files, and the
// content tests that tell Nikon models apart.
//
// Every offset is checked against the file before it is followed; a directory chain stops at a
// directory it has seen before; CIFF sub-heaps nest at most VLRawCiffMaxDepth deep and every record
// must lie inside its heap. A walk that meets a short read stops there.
#pragma once

#include <cstdint>

#include "imaging/formats/raw/rawcontext.h"

namespace velbrin {

constexpr int32_t VLRawCiffMaxDepth = 8;

// TIFF scan with base Base (added to every offset): make, model, sizes, raw data position,
// compression, tone curve, white balance.
void VLRawParseTiff(TVLRawContext& Ctx, int64_t Base);

// CIFF scan over the heap at Offset of Length bytes (the whole file's heap: from the header length
// to the end of the file).
void VLRawParseCiff(TVLRawContext& Ctx, int64_t Offset, int64_t Length);

// "DSC-Image" header of 128-byte "name=value" records.
void VLRawParseRollei(TVLRawContext& Ctx);

// X3F property section: make and model; the stored size at 248 and 252.
void VLRawParseFoveon(TVLRawContext& Ctx);

// The Nikon content tests.
bool VLRawNikonIsCompressed(TVLRawContext& Ctx);
bool VLRawNikonE990(TVLRawContext& Ctx);
bool VLRawNikonE2100(TVLRawContext& Ctx);
bool VLRawMinoltaZ2(TVLRawContext& Ctx);

}  // namespace velbrin
