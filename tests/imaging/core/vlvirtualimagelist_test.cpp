/*
 * Checks a list that keeps images in one growing file and maps only some of them into memory at a
 * time. Images go in from bitmaps or as blank blocks, are addressed through the info pointer
 * returned on adding, and are read back as bits, as a copy or as a lent bitmap. Each row is filled
 * with its own value, so a wrong row order or a wrong offset shows in the bytes. The tests also
 * pin down exact file positions and sizes, which depend on the order of the adds and deletes
 * before them.
 */
#include "imaging/core/vlvirtualimagelist.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/imaging/core/bitmapstorage.h"

using namespace velbrin;
using velbrin::storagetest::MakeBitmap;

namespace {

// Every byte of row y of the image holds Seed + y, so rows can be told apart after a trip.
void FillRows(TVLBitmap& B, uint8_t Seed) {
    // Whole rows are filled, including any bytes after the last pixel, and memset keeps the low 8
    // bits of the sum.
    for (int32_t y = 0; y < B.GetHeight(); ++y) std::memset(B.GetScanLine(y), Seed + y, size_t(B.GetRowLen()));
}

void ExpectRows(TVLBitmap& B, uint8_t Seed, int32_t Bytes) {
    for (int32_t y = 0; y < B.GetHeight(); ++y) {
        const uint8_t* Row = B.GetScanLine(y);
        // Bytes limits the check to those holding pixels, 15 for five pixels at 24 bits, since
        // padding need not survive. A failed ASSERT leaves only this helper, and the calling test
        // goes on.
        for (int32_t i = 0; i < Bytes; ++i) ASSERT_EQ(Row[i], uint8_t(Seed + y)) << "row " << y << " byte " << i;
    }
}

class VirtualImageListTest : public ::testing::TestWithParam<bool> {
protected:
    // The scope is a member, so it is in place before the test body starts and ends after the
    // body's own bitmaps and lists are gone.
    storagetest::StorageScope Scope{GetParam()};
};

}  // namespace

// Images in memory and in temporary files go in and come back row for row, with the block laid
// out bottom row first and the alpha channel after it.
TEST_P(VirtualImageListTest, ImagesComeBackWithTheirRowsAndAlpha) {
    TVLVirtualImageList List("ILIST");
    auto Source = MakeBitmap(GetParam() ? vlFile : vlMemory, 5, 4, vl24RGB);
    FillRows(*Source, 10);
    TVLBitmap* Alpha = Source->GetAlphaChannel();
    FillRows(*Alpha, 100);
    // With the flag off, the alpha rows have to be stored; the later part of the test turns it on
    // and expects them to be left out.
    Alpha->Full = false;

    TVLVirtualImageInfo* Image = List.AddVLBitmap(Source.get());
    ASSERT_NE(Image, nullptr);
    // Rows are padded to a multiple of 4 bytes: 15 colour bytes become 16 and 5 alpha bytes become
    // 8. That makes 64 + 32 + 1 = 97, and the single extra byte lies between the two parts, so
    // alpha starts at 65.
    EXPECT_EQ(Image->BlockSize, 4 * 16 + 4 * 8 + 1);
    const uint8_t* Bits = List.GetImageBits(Image);
    EXPECT_EQ(Bits[0], 13);   // bottom row first
    // Three rows of 16 bytes come before the top row, hence offset 48.
    EXPECT_EQ(Bits[48], 10);  // top row last
    const uint8_t* AlphaBits = List.GetAlphaBits(Image);
    ASSERT_EQ(AlphaBits, Bits + 65);
    // The alpha rows are also stored bottom first: the last of the four was filled with 100 + 3.
    EXPECT_EQ(AlphaBits[0], 103);

    TVLBitmap Back;
    List.CopyToVLBitmap(Image, Back);
    EXPECT_EQ(Back.GetPixelFormat(), vl24RGB);
    ExpectRows(Back, 10, 15);
    ASSERT_TRUE(Back.GetHasAlphaChannel());
    ExpectRows(*Back.GetAlphaChannel(), 100, 5);

    // A fully opaque alpha channel is stored by its flag and comes back as no alpha channel.
    Alpha->Full = true;
    // This stores into the existing entry instead of adding a new one, so the same handle now
    // describes an image without alpha bytes.
    List.CopyFromVLBitmap(Image, *Source);
    EXPECT_EQ(List.GetAlphaBits(Image), nullptr);
    List.CopyToVLBitmap(Image, Back);
    EXPECT_FALSE(Back.GetHasAlphaChannel());

    // Grey and 16-bit images keep their format instead of being read back as colour rows.
    for (TVLPixelFormat Format : {vl8g, vl16g, vl1g}) {
        auto Grey = MakeBitmap(vlMemory, 7, 3, Format);
        FillRows(*Grey, 40);
        TVLVirtualImageInfo* G = List.AddVLBitmap(Grey.get());
        TVLBitmap Out;
        List.CopyToVLBitmap(G, Out);
        EXPECT_EQ(Out.GetPixelFormat(), Format);
        // Rounding to 8 bits gives the bytes that hold pixels: 7 for vl8g, 14 for vl16g and 1 for
        // vl1g.
        ExpectRows(Out, 40, int32_t(VLBitmapRowLen(7, VLPixelFormatBitCount[Format], 8)));
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, VirtualImageListTest, ::testing::Bool(), storagetest::StorageName);

TEST(VirtualImageList, FileGrowsByStepsAndReusesDeletedBlocks) {
    // Declared before the list, so it is destroyed after it.
    storagetest::TempFiles Files;
    TVLVirtualImageList List("ILIST");
    EXPECT_EQ(List.FileBuffer().FileSize(), 262144);

    // 100 x 1000 at 24 bits: 300,000 bytes.
    TVLVirtualImageInfo* Big = List.AddBlankImage(100, 1000, 24, vl24RGB, false);
    EXPECT_EQ(Big->Position, 0);
    // The block does not fit into 262,144 bytes. The step has become as large as the block, and
    // one step is added: 262,144 + 300,000 = 562,144.
    EXPECT_EQ(List.GrowStep(), 300000);
    EXPECT_EQ(List.FileSize(), 562144);
    EXPECT_EQ(List.FileBuffer().FileSize(), 562144);

    TVLVirtualImageInfo* A = List.AddBlankImage(100, 10, 24, vl24RGB, false);  // 3,000 bytes
    TVLVirtualImageInfo* B = List.AddBlankImage(100, 10, 24, vl24RGB, false);
    EXPECT_EQ(A->Position, 300000);
    EXPECT_EQ(B->Position, 303000);
    List.Delete(A);
    // This image needs 1,500 bytes and takes the start of the 3,000 freed by A.
    TVLVirtualImageInfo* Smaller = List.AddBlankImage(100, 5, 24, vl24RGB, false);
    EXPECT_EQ(Smaller->Position, 300000);
    List.Delete(B);
    // It needs 3,300 bytes, more than the 3,000 freed by B. The unused rest of A's block lies just
    // before that space but is not joined to it, so the image goes to the end at 306,000 and moves
    // the end to 309,300.
    TVLVirtualImageInfo* Larger = List.AddBlankImage(100, 11, 24, vl24RGB, false);
    EXPECT_EQ(Larger->Position, 306000);
    EXPECT_EQ(List.AppendPosition(), 309300);

    List.Delete(Big);
    List.Delete(Smaller);
    List.Delete(Larger);
    EXPECT_EQ(List.GetImageCount(), 0);
    // Removing the last image resets the layout: adding starts at 0 again, no free blocks remain
    // and the file shrinks to one step.
    EXPECT_EQ(List.AppendPosition(), 0);
    EXPECT_EQ(List.FileBuffer().FileSize(), List.GrowStep());
    EXPECT_TRUE(List.FreeBlocks().empty());

    // Room for three 3,000-byte images in one step; they then fit without growth.
    const int64_t Before = List.FileSize();
    List.PrepareSpaceFor(100, 10, 24, 3);
    // The 9,000 bytes come on top of the present size, even though the list is empty at this
    // point.
    EXPECT_EQ(List.FileBuffer().FileSize(), Before + 9000);
    for (int i = 0; i < 3; ++i) List.AddBlankImage(100, 10, 24, vl24RGB, false);
    EXPECT_EQ(List.FileSize(), Before + 9000);
}

TEST(VirtualImageList, AtMostTenImagesInMemoryLeastRecentlyUsedGoesFirst) {
    storagetest::TempFiles Files;
    TVLVirtualImageList List("ICACHE");
    std::vector<TVLVirtualImageInfo*> Images;
    for (int i = 0; i < 10; ++i) {
        Images.push_back(List.AddBlankImage(4, 2, 8, vl8g, false));
        // Each image is 2 rows of 4 bytes and gets its own value, written straight into the mapped
        // memory, so the list must carry it to the file when it drops the image.
        std::memset(Images.back()->Bits, 50 + i, size_t(Images.back()->BlockSize));
    }
    EXPECT_EQ(List.MappedCount(), 10);
    List.GetImageBits(Images[0]);  // touched: now the most recently used
    Images.push_back(List.AddBlankImage(4, 2, 8, vl8g, false));
    EXPECT_EQ(List.MappedCount(), 10);
    // Without the access above, image 0 would be the oldest and would go. Now image 1 is.
    EXPECT_EQ(Images[1]->Bits, nullptr);
    EXPECT_NE(Images[0]->Bits, nullptr);
    // The dropped image was written back: reading maps it again with its bytes.
    EXPECT_EQ(List.GetImageBits(Images[1])[7], 51);
    // Mapping image 1 again needed a place, and image 2 was next in line to lose its own.
    EXPECT_EQ(Images[2]->Bits, nullptr);
    // Each read here pushes out the image that the next round asks for: reading 2 drops 3, reading
    // 3 drops 4. So all eight values come back from the file.
    for (int i = 2; i < 10; ++i) EXPECT_EQ(List.GetImageBits(Images[i])[0], 50 + i) << i;
}

TEST(VirtualImageList, LentBitmapsAreCountedAndStoredBack) {
    storagetest::TempFiles Files;
    TVLVirtualImageList List("ILIST");
    auto Source = MakeBitmap(vlMemory, 6, 3, vl24RGB);
    FillRows(*Source, 1);
    TVLVirtualImageInfo* Image = List.AddVLBitmap(Source.get());

    TVLBitmap* Lent = List.GetBitmap(Image);
    // A second request returns the same bitmap and counts as a second loan, so two releases are
    // needed to end it.
    EXPECT_EQ(List.GetBitmap(Image), Lent);
    EXPECT_TRUE(Image->HandedOut);
    Lent->SetWidth(9);
    // While the image is lent, its width is taken from the bitmap, before anything is stored back.
    EXPECT_EQ(List.GetImageWidth(Image), 9);
    FillRows(*Lent, 60);
    List.ReleaseBitmap(Lent, false);
    EXPECT_TRUE(Image->HandedOut);
    TVLBitmap Stranger;
    List.ReleaseBitmap(&Stranger, true);  // not lent: ignored
    // This is the second release. It ends the loan and stores the changed bitmap, so the entry
    // keeps width 9, while the original width stays at the 6 it was added with.
    List.ReleaseBitmapByImage(Image, true);
    EXPECT_FALSE(Image->HandedOut);
    EXPECT_EQ(List.GetImageWidth(Image), 9);
    EXPECT_EQ(List.GetImageOriginalWidth(Image), 6);
    TVLBitmap Back;
    List.CopyToVLBitmap(Image, Back);
    EXPECT_EQ(Back.GetWidth(), 9);
    // Nine pixels of 3 bytes make 27 bytes in each row.
    ExpectRows(Back, 60, 27);
}

TEST(VirtualImageList, BadGeometryAndForeignHandlesAreRefused) {
    storagetest::TempFiles Files;
    TVLVirtualImageList List("ILIST");
    EXPECT_THROW(List.AddBlankImage(0, 5, 24, vl24RGB, false), EVLBitmapError);
    EXPECT_THROW(List.AddBlankImage(5, -1, 24, vl24RGB, false), EVLBitmapError);
    // The byte count, about 2.8 * 10^19, exceeds a signed 64-bit integer. It must be refused, not
    // wrapped round to a small size that seems to fit.
    EXPECT_THROW(List.AddBlankImage(2147483647, 2147483647, 48, vl48RGB, true), EVLBitmapError);
    EXPECT_THROW(List.PrepareSpaceFor(2147483647, 2147483647, 48, 2147483647), EVLBitmapError);
    EXPECT_EQ(List.AddVLBitmap(nullptr), nullptr);
    TVLBitmap Empty;
    // A null pointer or an empty bitmap gives a null handle, whereas a bad width or height raises.
    EXPECT_EQ(List.AddVLBitmap(&Empty), nullptr);

    TVLVirtualImageInfo Foreign;
    EXPECT_THROW(List.GetImageBits(&Foreign), plat::EListError);
    EXPECT_THROW(List.Delete(&Foreign), plat::EListError);
    TVLVirtualImageInfo* Image = List.AddBlankImage(3, 3, 8, vl8g, false);
    List.Delete(Image);
    // After Delete the handle is refused in the same way as one that the list never gave out.
    EXPECT_THROW(List.GetImageWidth(Image), plat::EListError);
    EXPECT_EQ(List.GetImageCount(), 0);
}

TEST(VirtualImageList, PlatformBitmapRectangleIsCopied) {
    storagetest::TempFiles Files;
    TVLVirtualImageList List("ILIST");
    plat::TBitmap Platform;
    Platform.SetPixelFormat(plat::pf24bit);
    Platform.SetSize(8, 6);
    for (int y = 0; y < 6; ++y) std::memset(Platform.ScanLine(y), 20 + y, 24);
    TVLVirtualImageInfo* Whole = List.AddBitmap(&Platform);
    ASSERT_NE(Whole, nullptr);
    EXPECT_EQ(List.GetImageWidth(Whole), 8);
    // Row 5 of the source was filled with 20 + 5.
    EXPECT_EQ(List.GetImageBits(Whole)[0], 25);  // bottom row first
    TVLVirtualImageInfo* Image = List.AddBitmapRect(&Platform, 2, 1, 3, 2);
    ASSERT_NE(Image, nullptr);
    EXPECT_FALSE(Image->HasAlpha);
    TVLBitmap Back;
    List.CopyToVLBitmap(Image, Back);
    EXPECT_EQ(Back.GetWidth(), 3);
    // The rectangle starts at row 1 and is two rows high, so the copy holds 21 and 22, with 3 * 3
    // = 9 bytes in each row.
    ExpectRows(Back, 21, 9);
}
