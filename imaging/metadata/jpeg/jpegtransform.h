// Lossless JPEG transforms: turning, mirroring, transposing, cutting or making a JPEG grey by
// moving its DCT coefficient blocks and changing coefficient signs, never decoding it to pixels.
// The result keeps the source's quantisation tables, so no generation loss occurs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "imaging/core/vldefs.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

namespace velbrin {

// jtRotate90 turns clockwise, jtRotate270 anticlockwise; jtTransverse mirrors about the
// anti-diagonal.
enum TVLJpegTransform : uint8_t {
    jtNone,
    jtCut,
    jtHorizFlip,
    jtVertFlip,
    jtTranspose,
    jtTransverse,
    jtRotate90,
    jtRotate180,
    jtRotate270
};

// Which COM and APPn segments of the source go into the result (never a multi-picture index: the
// pictures it locates after the source's are not written).
enum TVLJpegCopyMarkers : uint8_t { jcCopyNone, jcCopyComments, jcCopyAll };

// One transform call. Partial edge blocks that cannot be mirrored are always dropped (Trim).
struct TVLJpegTransformRequest {
    TVLJpegTransform Transform = jtNone;
    bool Trim = true;
    bool ForceGrey = false;
    uint32_t CutLeft = 0;
    uint32_t CutTop = 0;
    uint32_t CutWidth = 0;                  // right - left + 1 of the given rectangle
    uint32_t CutHeight = 0;                 // bottom - top + 1
    int32_t NumComponents = 0;              // components of the result
    jvirt_barray_ptr* Workspace = nullptr;  // stand-ins of the result's coefficient arrays, or none
};

// Refreshes the EXIF block of a transformed JPEG: reads Transformed from its start with its
// EXIF block, sets the orientation to 1, makes a new thumbnail and writes the stream into Dest
// with the new block. Answers false when the refresh could not be written (Dest then holds
// nothing of it). Filled by the I/O module at start-up; empty while no such module is linked.
using TVLJpegEXIFRefresh = bool (*)(plat::TStream& Transformed, plat::TStream& Dest);
extern TVLJpegEXIFRefresh vlgJpegEXIFRefresh;

// Transforms the JPEG stream at Source's position (its start of image within the next 100 bytes)
// into Dest. No result: a failure sets Progress' abort flag; no progress events are sent.
// CutRect (right and bottom inclusive) is used by jtCut only; its left and top must lie inside
// the image, its far edges are clipped to it. GrayScale keeps only the luminance of a YCbCr or
// grey image (a CMYK or RGB image is refused). UpdateEXIF refreshes the result's EXIF block
// (orientation 1, new thumbnail) through vlgJpegEXIFRefresh; a result without EXIF block is
// written as it is.
void VLJpegLosslessTransform(plat::TStream& Source, plat::TStream& Dest, TProgressRec& Progress,
                             TVLJpegTransform Transform, bool GrayScale, TVLJpegCopyMarkers CopyMarkers,
                             const plat::TRect& CutRect, bool UpdateEXIF);

}  // namespace velbrin
