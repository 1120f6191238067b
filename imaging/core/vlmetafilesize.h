// The size a metafile is drawn at, from the size asked for and the picture's own.
#pragma once

#include <cstdint>

namespace velbrin {

// The longer side of a drawn metafile is at most this many pixels.
constexpr int32_t VLMetafileMaxSide = 16000;

// Width and Height asked for (a negative one: from the other in proportion, both negative: the
// picture's own size MetaWidth x MetaHeight); the result is cut to VLMetafileMaxSide on the longer
// side keeping the proportion. A proportion to a side of 0 gives 0. Width or Height 0 is the
// caller's "do nothing" and is not passed here. Answers false when a side of the result is 0.
bool VLMetafileDrawSize(int32_t Width, int32_t Height, int32_t MetaWidth, int32_t MetaHeight, int32_t& OutWidth,
                        int32_t& OutHeight);

}  // namespace velbrin
