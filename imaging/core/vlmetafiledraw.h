// A metafile played into a library bitmap: the drawing of the I/O component's metafile import and
// of a metafile pasted from the clipboard.
#pragma once

#include <cstdint>

#include "platform/gdi/colors.h"
#include "platform/gdi/metafile.h"

namespace velbrin {

class TVLBitmap;

// Plays Metafile stretched over Width x Height pixels; Dest becomes a vl24RGB picture of that
// size in which what the records leave unpainted is Background. With WithAlpha, Dest also gets an
// alpha channel: 0 where the records paint nothing (found by a second play over the key colour
// red 3, green 2, blue 1), 255 elsewhere; without, Dest has none. The caller checks the size
// (VLImageSizeAllowed) first. Answers the first play's report: a play that stopped early still
// leaves what it drew. A play stopped for the work its drawing needs (OverBudget) is not played a
// second time: Dest then has no alpha channel.
plat::TMetafilePlayReport VLPlayMetafile(const plat::TMetafile& Metafile, int32_t Width, int32_t Height,
                                         plat::TColor Background, bool WithAlpha, TVLBitmap& Dest);

}  // namespace velbrin
