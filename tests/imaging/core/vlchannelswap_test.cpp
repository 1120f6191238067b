#include "imaging/core/vlchannelswap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "imaging/core/vldefs.h"

namespace velbrin {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ChannelSwap, CopiesThreeBytePixelsWithTheOuterBytesExchanged) {
    const Bytes src = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Bytes dst(10, 0xEE);
    _CopyBGR_RGB(dst.data(), src.data(), 2);
    EXPECT_EQ(dst, (Bytes{3, 2, 1, 6, 5, 4, 0xEE, 0xEE, 0xEE, 0xEE}));  // only Count pixels
    _CopyBGR_RGB(dst.data(), src.data(), 0);
    _CopyBGR_RGB(dst.data(), src.data(), -1);
    EXPECT_EQ(dst[0], 3);

    TRGB px[2] = {{10, 20, 30}, {40, 50, 60}};
    _BGR2RGB(px, 2);
    EXPECT_EQ(px[0], (TRGB{30, 20, 10}));
    EXPECT_EQ(px[1], (TRGB{60, 50, 40}));
    _RGB2BGR(px, 1);  // the same exchange: back to the first order
    EXPECT_EQ(px[0], (TRGB{10, 20, 30}));
    EXPECT_EQ(px[1], (TRGB{60, 50, 40}));
}

// Runs of every length up to several blocks of five pixels and a rest, copied and in place; the
// byte after the run is never written.
TEST(ChannelSwap, RunsOfEveryLengthMatchThePixelByPixelExchange) {
    for (int32_t Count = 0; Count <= 23; ++Count) {
        SCOPED_TRACE(Count);
        Bytes src(3 * size_t(Count) + 1);
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + 1);
        Bytes want = src;
        for (size_t p = 0; p < size_t(Count); ++p) std::swap(want[3 * p], want[3 * p + 2]);
        Bytes copy(src.size(), 0xEE);
        copy.back() = src.back();
        _CopyBGR_RGB(copy.data(), src.data(), Count);
        EXPECT_EQ(copy, want);
        Bytes inPlace = src;
        _BGR2RGB(inPlace.data(), Count);
        EXPECT_EQ(inPlace, want);
    }
}

TEST(ChannelSwap, ExchangesTheFirstAndThirdSampleOfSixBytePixels) {
    // Samples 0x0201, 0x0403, 0x0605 (little-endian); the bytes of each sample stay in order.
    const Bytes src = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16};
    Bytes dst(12, 0);
    _CopyBGR_RGB48(dst.data(), src.data(), 2);
    EXPECT_EQ(dst, (Bytes{5, 6, 3, 4, 1, 2, 15, 16, 13, 14, 11, 12}));

    TRGB48 px[1] = {{0x1111, 0x2222, 0x3333}};
    _BGR2RGB48(px, 1);
    EXPECT_EQ(px[0], (TRGB48{0x3333, 0x2222, 0x1111}));
    Bytes inPlace = src;
    _CopyBGR_RGB48(inPlace.data(), inPlace.data(), 2);
    EXPECT_EQ(inPlace, dst);
}

}  // namespace
}  // namespace velbrin
