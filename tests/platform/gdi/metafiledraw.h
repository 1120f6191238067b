// Metafile bytes played into a small bitmap for the player's tests, and its pixels read back.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi/metafile.h"

namespace plat::mftest {

// A 24-bit bitmap of W x H filled with Color (0x00BBGGRR).
inline std::unique_ptr<TBitmap> FilledBitmap(int W, int H, uint32_t Color = 0xFFFFFF) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = b->ScanLine(y) + ptrdiff_t(x) * 3;
            p[0] = uint8_t(Color >> 16), p[1] = uint8_t(Color >> 8), p[2] = uint8_t(Color);
        }
    return b;
}

// The pixel as 0x00BBGGRR.
inline uint32_t PixelAt(TBitmap& B, int X, int Y) {
    const uint8_t* p = B.ScanLine(Y) + ptrdiff_t(X) * 3;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// The metafile loaded from Bytes and drawn over the whole bitmap.
inline TMetafilePlayReport DrawBytes(const std::vector<uint8_t>& Bytes, TBitmap& Target) {
    TMetafile m;
    m.LoadFromBytes(Bytes);
    return m.Draw(Target, {0, 0, Target.Width(), Target.Height()});
}

}  // namespace plat::mftest
