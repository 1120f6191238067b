#include "imaging/core/vlchannelswap.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velbrin {

namespace {

void CopyBGR_RGBPlain(uint8_t* d, const uint8_t* s, int32_t Count) {
    for (int32_t i = 0; i < Count; ++i, d += 3, s += 3) {
        const uint8_t first = s[0], middle = s[1], last = s[2];
        d[0] = last;
        d[1] = middle;
        d[2] = first;
    }
}

#if defined(__x86_64__)
// Five pixels (15 bytes) a step through one 16-byte shuffle. The 16th byte each step writes is
// the next pixel's first, unchanged: in place it is written back as it was, and the next step or
// the plain rest reads it again.
__attribute__((target("ssse3"))) void CopyBGR_RGBSsse3(uint8_t* d, const uint8_t* s, int32_t Count) {
    const __m128i Order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    int32_t i = 0;
    for (; i + 6 <= Count; i += 5, s += 15, d += 15) {
        const __m128i In = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(In, Order));
    }
    CopyBGR_RGBPlain(d, s, Count - i);
}
#endif

}  // namespace

void _CopyBGR_RGB(void* Dest, const void* Source, int32_t Count) {
    auto* d = static_cast<uint8_t*>(Dest);
    const auto* s = static_cast<const uint8_t*>(Source);
#if defined(__x86_64__)
    static const bool Ssse3 = __builtin_cpu_supports("ssse3");
    if (Ssse3) return CopyBGR_RGBSsse3(d, s, Count);
#endif
    CopyBGR_RGBPlain(d, s, Count);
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
