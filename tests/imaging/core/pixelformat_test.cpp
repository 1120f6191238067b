/*
 * Checks the small conversions behind pixel storage: bytes per aligned row, bits per colour mask
 * and per number of colours, the mapping between platform and library formats, and byte swaps. The
 * tests are independent of one another and compare fixed inputs with fixed results, held in tables
 * where many inputs share a rule.
 */
#include "imaging/core/pixelformat.h"

#include <gtest/gtest.h>

#include "imaging/core/vldefs.h"

namespace velbrin {
namespace {

struct RowLenCase {
    int64_t Width;
    int32_t Bits, Align;
    int64_t Want;
};

TEST(PixelFormat, RowLengths) {
    // A row's bits are rounded up to a multiple of Align and given in bytes: 33 pixels of 1 bit
    // fill two 32-bit units, so 8 bytes, while 3 pixels of 24 bits need 9 bytes at Align 8 and 12
    // at Align 32.
    const RowLenCase cases[] = {
        {1, 1, 32, 4},  {33, 1, 32, 8}, {3, 24, 32, 12}, {3, 24, 8, 9},
        {0, 24, 32, 0}, {5, 4, 8, 3},   {3, 48, 16, 18}, {100000, 48, 32, 600000},  // large widths stay exact
    };
    for (const auto& c : cases)
        EXPECT_EQ(VLBitmapRowLen(c.Width, c.Bits, c.Align), c.Want) << c.Width << "x" << c.Bits << "/" << c.Align;
    EXPECT_EQ(_PixelFormat2RowLen(3, plat::pf24bit), 12);
    EXPECT_EQ(_PixelFormat2RowLen(7, plat::pf4bit), 4);
}

TEST(PixelFormat, BitFieldsAndColourBits) {
    EXPECT_EQ(_GetBitCount(0xF800), 5);
    EXPECT_EQ(_GetBitCount(0x07E0), 6);
    EXPECT_EQ(_GetBitCount(0), 0);
    EXPECT_EQ(_GetBitCount(0xFFFFFFFFu), 32);
    EXPECT_EQ(_GetBitCount(0x00F0F000u), 4);  // only the first run counts

    // The smallest number of bits that can number the colours: 16 fit in 4 bits, 17 need 5.
    const std::pair<int32_t, int32_t> ncol[] = {{1, 0}, {2, 1}, {3, 2}, {16, 4}, {17, 5}, {256, 8}, {257, 9}, {0, -1}};
    for (auto [colors, bits] : ncol) EXPECT_EQ(_NColToBitsPixel(colors), bits) << colors;
}

TEST(PixelFormat, PlatformFormatMapping) {
    const plat::TPixelFormat all[] = {plat::pfDevice, plat::pf1bit,  plat::pf4bit,  plat::pf8bit,  plat::pf15bit,
                                      plat::pf16bit,  plat::pf24bit, plat::pf32bit, plat::pfCustom};
    const int32_t bits[] = {0, 1, 4, 8, 15, 16, 24, 32, 0};
    const TVLPixelFormat vl[] = {vl24RGB, vl1g, vl8p, vl8p, vl24RGB, vl24RGB, vl24RGB, vl24RGB, vl24RGB};
    // The three arrays run in step. pfDevice and pfCustom both have bit count 0, so the way back
    // is skipped for them.
    for (size_t i = 0; i < std::size(all); ++i) {
        EXPECT_EQ(_Pixelformat2BitCount(all[i]), bits[i]);
        EXPECT_EQ(VLVCLPixelFormat2VelbrinPixelFormat(all[i]), vl[i]);
        if (bits[i] != 0) {
            EXPECT_EQ(_Bitcount2Pixelformat(bits[i]), all[i]);
        }
    }
    EXPECT_EQ(_Bitcount2Pixelformat(2), plat::pfCustom);
}

TEST(PixelFormat, TablesAndSwaps) {
    EXPECT_EQ(VLPixelFormatBitCount[vl32f], 32);
    EXPECT_EQ(VLPixelFormatChannelCount[vlCMYK], 4);
    EXPECT_EQ(VLPixelFormatBitCount[vl48RGB], 48);
    EXPECT_EQ(VLSwapWord(0x1234), 0x3412);
    EXPECT_EQ(VLSwapDWord(0x12345678u), 0x78563412u);
    EXPECT_EQ(VLTAGSIZE[0], 1);
    EXPECT_EQ(VLTAGSIZE[11], 8);
}

}  // namespace
}  // namespace velbrin
