// Copies between the library bitmap and a selection mask.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "tests/imaging/core/bitmapstorage.h"

namespace velbrin {
namespace {

using storagetest::LocationName;
using storagetest::MakeBitmap;

// The parameter is the storage location of the bitmap, so a TEST_P written here runs once each for
// vlMemory, vlFile and vlTBitmap.
class MaskExchange : public ::testing::TestWithParam<TVLLocation> {
protected:
    // A fixture member is built before the test body and destroyed after its locals, so it
    // outlives the bitmaps a test makes.
    storagetest::TempFiles FFiles;
};

TEST_P(MaskExchange, NoMaskSelectsEverything) {
    auto b = MakeBitmap(GetParam(), 3, 2, vl8g);
    // A null mask means "everything selected", which gives 255 in each pixel and Full set. An
    // unallocated mask is different: it is ignored, as the last test here shows.
    b->CopyFromTVLMask(nullptr);
    EXPECT_TRUE(b->Full);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(b->GetScanLine(y)[x], 255);
}

TEST_P(MaskExchange, MasksBecomeBitmapsRowForRow) {
    for (int32_t depth : {1, 8}) {
        SCOPED_TRACE(depth);
        TVLMask m;
        m.AllocateBits(10, 3, depth);
        m.SetPixel(0, 0, depth == 1 ? 1 : 200);
        m.SetPixel(9, 2, depth == 1 ? 1 : 17);
        // Only two of the 30 pixels are set, so a flag worked out from the pixels would be false.
        // True in the result shows that the flag is carried over.
        m.Full = true;  // copied as it is
        auto b = MakeBitmap(GetParam(), 2, 2, vl24RGB);
        b->CopyFromTVLMask(&m);
        EXPECT_EQ(b->GetPixelFormat(), depth == 1 ? vl1g : vl8g);
        ASSERT_EQ(b->GetWidth(), 10);
        ASSERT_EQ(b->GetHeight(), 3);
        EXPECT_TRUE(b->Full);
        if (depth == 1) {
            // The leftmost pixel is the top bit. Pixel 9 of row 2 is in byte 9 / 8 = 1 under bit
            // 0x80 >> (9 % 8) = 0x40.
            EXPECT_EQ(b->GetScanLine(0)[0], 0x80);
            EXPECT_EQ(b->GetScanLine(2)[1], 0x40);
            EXPECT_EQ(b->GetScanLine(1)[0], 0x00);
        } else {
            EXPECT_EQ(b->GetScanLine(0)[0], 200);
            EXPECT_EQ(b->GetScanLine(2)[9], 17);
            EXPECT_EQ(b->GetScanLine(1)[4], 0);
        }
    }
}

TEST_P(MaskExchange, BitmapsBecomeMasksWithTheirBox) {
    for (TVLPixelFormat f : {vl1g, vl8g}) {
        SCOPED_TRACE(int(f));
        auto b = MakeBitmap(GetParam(), 12, 4, f);
        // The rows are cleared over their whole length first, so the two pixels set below are the
        // only ones that can shape the box.
        for (int y = 0; y < 4; ++y) std::memset(b->GetScanLine(y), 0, size_t(b->GetRowLen()));
        if (f == vl1g) {
            b->GetScanLine(1)[0] = 0x20;  // pixel (2, 1)
            b->GetScanLine(2)[1] = 0x10;  // pixel (11, 2)
        } else {
            b->GetScanLine(1)[2] = 90;
            b->GetScanLine(2)[11] = 1;
        }
        b->Full = false;
        TVLMask m;
        b->CopyToTVLMask(&m);
        EXPECT_EQ(m.BitsPerPixel(), f == vl1g ? 1 : 8);
        ASSERT_EQ(m.Width(), 12);
        ASSERT_EQ(m.Height(), 4);
        EXPECT_FALSE(m.Full);
        EXPECT_EQ(m.GetPixel(2, 1), f == vl1g ? 1 : 90);
        EXPECT_EQ(m.GetPixel(11, 2), 1);
        EXPECT_EQ(m.GetPixel(3, 1), 0);
        // The box is inclusive on all four sides: the set pixels (2, 1) and (11, 2) give columns
        // 2..11 and rows 1..2.
        EXPECT_EQ(m.X1, 2);
        EXPECT_EQ(m.Y1, 1);
        EXPECT_EQ(m.X2, 11);
        EXPECT_EQ(m.Y2, 2);
        // And back.
        auto c = MakeBitmap(GetParam(), 1, 1, vl24RGB);
        c->CopyFromTVLMask(&m);
        for (int y = 0; y < 4; ++y)
            for (int i = 0; i < (f == vl1g ? 2 : 12); ++i) EXPECT_EQ(c->GetScanLine(y)[i], b->GetScanLine(y)[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, MaskExchange, ::testing::Values(vlMemory, vlFile, vlTBitmap),
                         [](const auto& info) { return std::string(LocationName(info.param)); });

// Formats other than vl1g and vl8g leave the mask unallocated, and null or unallocated arguments
// leave the bitmap as it was.
TEST(MaskExchangeRules, OtherFormatsAndUnallocatedMasksChangeNothing) {
    auto b = MakeBitmap(vlMemory, 3, 3, vl24RGB);
    TVLMask m;
    b->CopyToTVLMask(&m);
    EXPECT_EQ(m.Bits(), nullptr);
    b->CopyToTVLMask(nullptr);
    b->CopyFromTVLMask(&m);  // unallocated
    EXPECT_EQ(b->GetPixelFormat(), vl24RGB);
    EXPECT_EQ(b->GetWidth(), 3);
    auto full = MakeBitmap(vlMemory, 3, 3, vl8g);
    full->Fill(255);
    ASSERT_TRUE(full->Full);
    // The mask that stayed unallocated above is used again; a vl8g source does fill it and passes
    // its Full flag on.
    full->CopyToTVLMask(&m);
    EXPECT_TRUE(m.Full);
}

}  // namespace
}  // namespace velbrin
