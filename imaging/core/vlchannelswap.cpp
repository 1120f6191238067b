#include "imaging/core/vlchannelswap.h"

namespace velbrin {

void _CopyBGR_RGB(void* Dest, const void* Source, int32_t Count) {
    auto* d = static_cast<uint8_t*>(Dest);
    const auto* s = static_cast<const uint8_t*>(Source);
    for (int32_t i = 0; i < Count; ++i, d += 3, s += 3) {
        const uint8_t first = s[0], middle = s[1], last = s[2];
        d[0] = last;
        d[1] = middle;
        d[2] = first;
    }
}

void _CopyBGR_RGB48(void* Dest, const void* Source, int32_t Count) {
    auto* d = static_cast<uint8_t*>(Dest);
    const auto* s = static_cast<const uint8_t*>(Source);
    for (int32_t i = 0; i < Count; ++i, d += 6, s += 6) {
        const uint8_t p[6] = {s[0], s[1], s[2], s[3], s[4], s[5]};
        d[0] = p[4];
        d[1] = p[5];
        d[2] = p[2];
        d[3] = p[3];
        d[4] = p[0];
        d[5] = p[1];
    }
}

void _BGR2RGB(void* Pixels, int32_t Count) { _CopyBGR_RGB(Pixels, Pixels, Count); }

void _RGB2BGR(void* Pixels, int32_t Count) { _CopyBGR_RGB(Pixels, Pixels, Count); }

void _BGR2RGB48(void* Pixels, int32_t Count) { _CopyBGR_RGB48(Pixels, Pixels, Count); }

}  // namespace velbrin
