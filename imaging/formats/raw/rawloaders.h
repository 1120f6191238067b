// The loader table of the camera RAW reader: one slot per loader the identification can choose,
// with its name and its routine. A loader reads the raw data at the stream's position (normally
// RawDataPos) into Image through StorePhotosite, reports progress per row (0 to under 50) and
// stops at the first short read (Ctx.ShortRead, which fails the decode).
//
// The packed and plain layouts are here; the entropy-coded formats are in rawdecoders.h.
#pragma once

#include "imaging/formats/raw/rawcontext.h"

namespace velbrin {

using TVLRawLoader = void (*)(TVLRawContext& Ctx);

// The routine of a slot; nullptr when the slot has none.
TVLRawLoader VLRawLoaderRoutine(TVLRawLoaderId Id);
// The loader's name, as the allocation messages use it.
const char* VLRawLoaderName(TVLRawLoaderId Id);

// The Kodak tone curve (4,096 entries; identity for other makes); leaves the stream at
// RawDataPos for Kodak files.
void VLRawReadToneCurve(TVLRawContext& Ctx, std::vector<uint16_t>& Curve);

}  // namespace velbrin
