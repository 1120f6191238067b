// Exchanging the first and third channel of 24-bit (blue-green-red <-> red-green-blue) and 48-bit
// pixel runs, for codecs and colour conversions whose rows come in the other order.
#pragma once

#include <cstdint>

namespace velbrin {

// Copies Count 3-byte pixels from Source to Dest, exchanging bytes 0 and 2 of each. Dest may be
// Source; other overlaps are not allowed. Nothing for Count < 1.
void _CopyBGR_RGB(void* Dest, const void* Source, int32_t Count);
// Copies Count 6-byte pixels, exchanging the first and third 16-bit sample of each (the bytes of
// a sample keep their order). Dest may be Source.
void _CopyBGR_RGB48(void* Dest, const void* Source, int32_t Count);
// Exchange bytes 0 and 2 of each of Count 3-byte pixels in place (the two are one operation).
void _BGR2RGB(void* Pixels, int32_t Count);
void _RGB2BGR(void* Pixels, int32_t Count);
// Exchanges the first and third 16-bit sample of each of Count 6-byte pixels in place.
void _BGR2RGB48(void* Pixels, int32_t Count);

}  // namespace velbrin
