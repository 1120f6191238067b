// The camera RAW reader: decodes the raw sensor file of a digital camera into a library bitmap,
// or reads only its parameters, and tests whether a stream holds a file of a known camera.
//
// Failures of the data set the progress record's abort flag and raise nothing: an unrecognised
// file, a camera known by name whose values are not known, a camera whose decoder is not in the
// library, a declared size the size guard refuses, and data cut short. Exhausted memory raises
// EVLRawError (": Out of memory in name()").
#pragma once

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/formats/raw/rawcontext.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// Decodes the stream from its position 0 into Bitmap (vl24RGB, or vl48RGB with
// Params.IsNativePixelFormat), or with ParamsOnly fills Params only: the EXIF fields (from the
// TIFF structure, or from the CIFF heap of a CRW file), RAW_Camera, Width and Height (the visible
// size less 2), DpiX/DpiY (gDefaultDPIX/Y), BitsPerSample, SamplesPerPixel.
void VLReadCameraRAWStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                           bool ParamsOnly);

// True when the stream holds a file of a recognised camera; the position is restored.
bool VLRAWTryStream(plat::TStream& Stream);

// The identification alone, for tests and tools: fills Ctx (its Stream and FileSize are set
// here) and answers whether it succeeded. The stream's position is restored.
bool VLRAWIdentifyStream(plat::TStream& Stream, TVLRawContext& Ctx);

// Identification and loading without the colour stage, for tests and tools: Ctx.Image holds the
// photosites as the loader stored them (full size). False when the file is not recognised, its
// loader is not in the library, or its data are short.
bool VLRAWLoadPhotosites(plat::TStream& Stream, TVLRawContext& Ctx);

}  // namespace velbrin
