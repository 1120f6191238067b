// Recognition of TIFF structures and of raw-camera files built on them, by content.
#pragma once

#include "platform/rtl/streams.h"

namespace velbrin {

// True when the stream, from position 0, holds a TIFF header ("II" or "MM"; the magic number is not
// examined) whose first IFD lies inside the stream, loads, and has both ImageWidth and
// ImageLength, or, with the magic number 42, one of them and strip or tile offsets (a page without
// a width or height, which the reader refuses saying so). A big-endian header followed by the byte
// 0xBA is refused. The position is restored.
bool IsTIFFStream(plat::TStream& Stream);
// True when the stream, from position 0, starts with a BigTIFF header ("II" or "MM", version 43,
// offsets of 8 bytes): a structure the TIFF reader does not read, but recognises, to say so. The
// position is restored.
bool IsBigTIFFStream(plat::TStream& Stream);
// True when the stream holds a TIFF structure whose IFD 0 marks a raw-camera file: a DNGVersion
// of four bytes, a photometric interpretation of colour-filter array or linear raw, or sub-IFDs
// together with a TIFF/EP standard ID on a preview smaller than 200 x 200. The position is
// restored.
bool IsDNGStream(plat::TStream& Stream);

}  // namespace velbrin
