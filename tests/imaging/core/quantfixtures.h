// Small fixtures for the quantiser tests: bitmaps painted from a function, in memory or in a
// temporary file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlfilebuffer.h"
#include "tests/imaging/core/bitmapstorage.h"
#include "tests/support/testsupport.h"

namespace velbrin::quanttest {

using storagetest::StorageName;
using storagetest::StorageScope;

// Tests parametrised over the storage: false memory, true file.
class QuantStorage : public ::testing::TestWithParam<bool> {
protected:
    TVLLocation Want() const { return GetParam() ? vlFile : vlMemory; }
    StorageScope FScope{GetParam()};
};

using TPixelFunc = std::function<TRGB(int32_t x, int32_t y)>;

inline std::unique_ptr<TVLBitmap> MakeRGB(int32_t W, int32_t H, const TPixelFunc& Pixel) {
    auto b = std::make_unique<TVLBitmap>(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y) {
        TRGB* row = reinterpret_cast<TRGB*>(b->GetScanLine(y));
        for (int32_t x = 0; x < W; ++x) row[x] = Pixel(x, y);
    }
    b->FreeAllMaps();
    return b;
}

// A colourful pattern with thousands of colours; the neural-net reference script paints the
// same one.
inline TRGB Pattern(int32_t x, int32_t y) {
    return TRGB{static_cast<uint8_t>((x * 37 + y * 11) & 255), static_cast<uint8_t>(((x * 13) ^ (y * 29)) & 255),
                static_cast<uint8_t>((x * x + y * 7) & 255)};
}

inline int32_t L1(TRGB A, TRGB B) { return std::abs(A.r - B.r) + std::abs(A.g - B.g) + std::abs(A.b - B.b); }

}  // namespace velbrin::quanttest
