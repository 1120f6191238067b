/*
 * Exercises bitmap pixel storage, and the memory and palette helpers around it, through observable
 * behaviour. The parameterised tests run twice, once with a scope that puts pixels in memory and
 * once with one that puts them in files, so both kinds must give the same answers except where a
 * test branches on InFile(). Most of them fill rows with a computed byte pattern, carry out one
 * operation, and compare the rows again through GetScanLine. The plain tests cover what belongs to
 * one kind of storage: row order, write-back, encapsulated buffers, allocator blocks and grey
 * palettes. File counts taken from the scope show whether bitmaps give up their files.
 */
#include "imaging/core/vlbitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "imaging/core/vlgraypalette.h"
#include "imaging/core/vlmemory.h"
#include "platform/rtl/files.h"
#include "tests/imaging/core/bitmapstorage.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using storagetest::StorageScope;

using storagetest::kAllFormats;
// Formats a platform bitmap can take over unchanged. vl16g is left out because it turns into vl8g
// on the way, which has its own test.
const TVLPixelFormat kTBitmapFormats[] = {vl1g, vl8p, vl8g, vl24RGB};

// Bytes that hold the pixels of a row (without the alignment bytes).
int PixelBytes(int Width, TVLPixelFormat F) { return (Width * VLPixelFormatBitCount[F] + 7) / 8; }
// The sum wraps modulo 256. Steps of 7 per byte and 31 per row make a shifted row or column show
// up, and the seed separates images: Pat(4, 1, 2) = 31 + 28 + 26 + 1 = 86.
uint8_t Pat(int x, int y, int seed) { return static_cast<uint8_t>(y * 31 + x * 7 + seed * 13 + 1); }

// Writes pixel bytes only and leaves the alignment bytes alone, so the pattern can be compared
// between bitmaps with different row lengths. At 1 bit per pixel a 9-pixel row has (9 + 7) / 8 = 2
// such bytes, and the unused bits of the last one are written too.
void WritePattern(TVLBitmap& B, int Seed) {
    const int n = PixelBytes(B.GetWidth(), B.GetPixelFormat());
    for (int y = 0; y < B.GetHeight(); ++y) {
        // The pointer is fetched again for each row, because a file bitmap may write the previous
        // row back when the next one is requested.
        uint8_t* row = B.GetScanLine(y);
        for (int x = 0; x < n; ++x) row[x] = Pat(x, y, Seed);
    }
}

// Compares the first Bytes pixel bytes of the first Rows rows (all by default) with the pattern.
::testing::AssertionResult HasPattern(TVLBitmap& B, int Seed, int Bytes = -1, int Rows = -1) {
    // Any negative value selects the default. A count of 0 is a real count, compares nothing and
    // succeeds.
    const int n = Bytes < 0 ? PixelBytes(B.GetWidth(), B.GetPixelFormat()) : Bytes;
    const int h = Rows < 0 ? B.GetHeight() : Rows;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = B.GetScanLine(y);
        for (int x = 0; x < n; ++x)
            if (row[x] != Pat(x, y, Seed))
                return ::testing::AssertionFailure() << "byte " << x << " of row " << y << " is " << int(row[x])
                                                     << ", expected " << int(Pat(x, y, Seed));
    }
    return ::testing::AssertionSuccess();
}

// Fixture whose parameter selects the storage: false for memory, true for file. The scope is a
// member, so it is set up before the test body creates its bitmaps and outlives the ones local to
// that body.
class BitmapStorage : public ::testing::TestWithParam<bool> {
protected:
    bool InFile() const { return GetParam(); }
    // Location a bitmap should report when the scope alone decides where its pixels go.
    TVLLocation Want() const { return InFile() ? vlFile : vlMemory; }
    StorageScope FScope{GetParam()};
};

// The generator turns the bool into the suffix Memory or File, so a failing test name tells which
// storage was in use.
INSTANTIATE_TEST_SUITE_P(Storage, BitmapStorage, ::testing::Values(false, true),
                         [](const auto& I) { return I.param ? "File" : "Memory"; });

TEST_P(BitmapStorage, EveryFormatAllocatesAndKeepsItsRows) {
    // Row lengths of a 5-pixel row with 32-bit alignment, worked out by hand.
    const int wantRowLen[] = {0, 4, 8, 8, 12, 16, 20, 20, 32, 16};
    for (TVLPixelFormat f : kAllFormats) {
        SCOPED_TRACE(int(f));
        TVLBitmap b(5, 3, f);
        EXPECT_EQ(b.Location(), Want());
        EXPECT_EQ(b.GetWidth(), 5);
        EXPECT_EQ(b.GetHeight(), 3);
        // The table is indexed by the numeric value of the format, so it depends on the order of
        // the enumerators. A 24-bit row, for example, needs 5 * 3 = 15 bytes and is padded to 16.
        EXPECT_EQ(b.GetRowLen(), wantRowLen[f]);
        EXPECT_EQ(b.GetBitCount(), VLPixelFormatBitCount[f]);
        EXPECT_EQ(b.GetChannelCount(), VLPixelFormatChannelCount[f]);
        EXPECT_EQ(b.GetPaletteLen(), f == vl8p ? 256 : 0);
        EXPECT_FALSE(b.IsEmpty());
        WritePattern(b, 1);
        EXPECT_TRUE(HasPattern(b, 1));
        // Rows held at the same time are independent copies that stay valid.
        uint8_t* r0 = b.GetRow(0);
        uint8_t* r2 = b.GetRow(2);
        EXPECT_EQ(r0[0], Pat(0, 0, 1));
        EXPECT_EQ(r2[0], Pat(0, 2, 1));
        r0[0] = 0xA0;
        r2[0] = 0xA2;
        // Each held row is released before its edit is looked for through GetScanLine. Both edits
        // must arrive, whichever row was fetched last.
        b.FreeRow(0);
        b.FreeRow(2);
        EXPECT_EQ(b.GetScanLine(0)[0], 0xA0);
        EXPECT_EQ(b.GetScanLine(2)[0], 0xA2);
    }
    // Each bitmap died at the end of its loop pass, so no file may be left in either mode.
    EXPECT_EQ(FScope.FileCount(), 0);
}

TEST_P(BitmapStorage, EveryFormatResizesKeepingTheOverlap) {
    for (TVLPixelFormat f : kAllFormats) {
        SCOPED_TRACE(int(f));
        TVLBitmap b(5, 3, f);
        WritePattern(b, 2);
        // Marks an alpha pixel in column 4, which the later cut to width 3 removes. Creating the
        // alpha channel before the resizes is what makes them carry it along.
        b.GetAlphaChannel()->GetScanLine(1)[4] = 77;
        b.SetWidth(9);
        EXPECT_EQ(b.GetWidth(), 9);
        EXPECT_EQ(b.GetRowLen(), VLBitmapRowLen(9, VLPixelFormatBitCount[f], 32));
        EXPECT_EQ(b.Location(), Want());
        // Only the bytes of the original 5 pixels are compared, since the added columns never
        // received the pattern.
        EXPECT_TRUE(HasPattern(b, 2, PixelBytes(5, f)));
        b.SetHeight(2);
        EXPECT_EQ(b.GetHeight(), 2);
        EXPECT_TRUE(HasPattern(b, 2, PixelBytes(5, f)));
        b.SetHeight(4);
        // The cut to height 2 discarded the third row, so after growing to 4 only rows 0 and 1
        // still hold the pattern.
        EXPECT_TRUE(HasPattern(b, 2, PixelBytes(5, f), 2));
        b.SetWidth(3);
        // Rounds down, unlike PixelBytes, to skip a last byte that is only partly covered by
        // pixels. At 1 bit per pixel, 3 / 8 = 0 bytes are compared; at 24 bits it is 72 / 8 = 9.
        EXPECT_TRUE(HasPattern(b, 2, (3 * VLPixelFormatBitCount[f]) / 8, 2));
        // The alpha channel followed every change.
        ASSERT_TRUE(b.GetHasAlphaChannel());
        TVLBitmap* a = b.GetAlphaChannel();
        EXPECT_EQ(a->GetWidth(), 3);
        EXPECT_EQ(a->GetHeight(), 4);
        EXPECT_EQ(a->GetScanLine(1)[2], 255);
    }
    EXPECT_EQ(FScope.FileCount(), 0);
}

TEST_P(BitmapStorage, EveryFormatCopiesWithAssign) {
    for (TVLPixelFormat f : kAllFormats) {
        SCOPED_TRACE(int(f));
        TVLBitmap src(6, 4, f);
        WritePattern(src, 3);
        if (f == vl8p) src.SetPalette(200, TRGB{1, 2, 3});
        src.GetAlphaChannel()->GetScanLine(3)[5] = 9;
        src.DitherMethod = vlOrdered;
        // Starts with another size and format, so Assign has to replace the whole layout and not
        // just the pixels.
        TVLBitmap dst(2, 2, vl24RGB);
        dst.Assign(&src);
        EXPECT_EQ(dst.GetPixelFormat(), f);
        EXPECT_EQ(dst.GetWidth(), 6);
        EXPECT_EQ(dst.GetHeight(), 4);
        EXPECT_EQ(dst.Location(), Want());
        EXPECT_TRUE(HasPattern(dst, 3));
        EXPECT_TRUE(HasPattern(src, 3));  // the source is untouched
        // Formats without a palette read as black at every index, which is why the expected value
        // depends on the format.
        EXPECT_EQ(dst.GetPalette(200), (f == vl8p ? TRGB{1, 2, 3} : TRGB{0, 0, 0}));
        ASSERT_TRUE(dst.GetHasAlphaChannel());
        EXPECT_EQ(dst.GetAlphaChannel()->GetScanLine(3)[5], 9);
        // The alpha channel is a copy of its own. Sharing one object would tie the two bitmaps
        // together.
        EXPECT_NE(dst.GetAlphaChannel(), src.GetAlphaChannel());
        EXPECT_EQ(dst.DitherMethod, vlOrdered);

        // Without a source alpha channel the destination loses its own.
        TVLBitmap plain(6, 4, f);
        WritePattern(plain, 4);
        dst.Assign(&plain);
        EXPECT_FALSE(dst.GetHasAlphaChannel());
        EXPECT_TRUE(HasPattern(dst, 4));
    }
}

TEST_P(BitmapStorage, AssignImageKeepsTheAlphaChannelAndCopiesRowByRow) {
    TVLBitmap src;
    src.SetBitAlignment(8);  // rows of 21 bytes
    src.Allocate(7, 3, vl24RGB);
    ASSERT_EQ(src.GetRowLen(), 21);
    WritePattern(src, 5);
    TVLBitmap dst(7, 3, vl24RGB);  // rows of 24 bytes
    dst.GetAlphaChannel()->GetScanLine(0)[0] = 12;
    // Rows of 21 bytes go into rows of 24. Copying the pixels as one block would shift every row
    // after the first.
    dst.AssignImage(src);
    EXPECT_EQ(dst.GetRowLen(), 24);
    EXPECT_TRUE(HasPattern(dst, 5));
    EXPECT_EQ(dst.GetAlphaChannel()->GetScanLine(0)[0], 12);
    EXPECT_FALSE(dst.Full);
}

TEST_P(BitmapStorage, SameSizeAllocateKeepsPixelsOtherSizeDropsAlpha) {
    TVLBitmap b(4, 4, vl8g);
    WritePattern(b, 6);
    b.GetAlphaChannel();
    // Same size and format: the call leaves both pixels and alpha channel in place.
    b.Allocate(4, 4, vl8g);
    EXPECT_TRUE(HasPattern(b, 6));
    EXPECT_TRUE(b.GetHasAlphaChannel());
    b.Allocate(4, 5, vl8g);
    EXPECT_FALSE(b.GetHasAlphaChannel());
    // With this flag even an unchanged size reallocates. The alpha channel has to be created again
    // first, because the previous Allocate dropped it.
    b.ForceReallocate = true;
    b.GetAlphaChannel();
    b.Allocate(4, 5, vl8g);
    EXPECT_FALSE(b.GetHasAlphaChannel());
}

TEST_P(BitmapStorage, FreeImageAndSwitchToLeaveEmptyBitmaps) {
    TVLBitmap b(3, 3, vlCMYK);
    WritePattern(b, 7);
    b.GetAlphaChannel();
    TVLBitmap target(1, 1, vl8g);
    // Moves pixels, format and alpha channel into target and leaves b without a format. FreeImage
    // further down also empties a bitmap but keeps its format.
    b.SwitchTo(target);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.GetPixelFormat(), vlnull);
    EXPECT_EQ(b.Location(), Want());  // keeps its old location
    EXPECT_FALSE(b.GetHasAlphaChannel());
    EXPECT_EQ(target.GetPixelFormat(), vlCMYK);
    EXPECT_TRUE(target.GetHasAlphaChannel());
    EXPECT_TRUE(HasPattern(target, 7));

    target.FreeImage(true);
    EXPECT_TRUE(target.IsEmpty());
    EXPECT_EQ(target.GetPixelFormat(), vlCMYK);
    EXPECT_FALSE(target.GetHasAlphaChannel());
    EXPECT_THROW(target.GetScanLine(0), EVLBitmapError);
    // Both bitmap objects still exist here, so an empty bitmap must not hold on to a file.
    EXPECT_EQ(FScope.FileCount(), 0);
}

TEST_P(BitmapStorage, RowsOutsideTheImageAreRefused) {
    TVLBitmap b(2, 2, vl8g);
    EXPECT_THROW(b.GetScanLine(2), EVLBitmapError);
    EXPECT_THROW(b.GetScanLine(-1), EVLBitmapError);
    EXPECT_THROW(b.GetRow(5), EVLBitmapError);
    EXPECT_NO_THROW(b.FreeRow(5));  // not held: nothing happens
}

TEST_P(BitmapStorage, NewAlphaChannelIsOpaqueAndFull) {
    TVLBitmap b(5, 2, vl24RGB);
    EXPECT_FALSE(b.GetHasAlphaChannel());  // asking does not create
    TVLBitmap* a = b.GetAlphaChannel();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(b.GetHasAlphaChannel());
    EXPECT_TRUE(a->IsAlpha());
    EXPECT_TRUE(a->Full);
    EXPECT_EQ(a->GetPixelFormat(), vl8g);
    // An alpha channel has no alpha channel of its own and answers null, so callers that walk
    // channels must allow for that.
    EXPECT_EQ(a->GetAlphaChannel(), nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(a->GetScanLine(y)[x], 255);
}

TEST_P(BitmapStorage, RemoveAlphaChannelBlendsOverTheBackground) {
    struct Case {
        uint8_t Alpha, Want;
    };
    // Each result is floor(255 * alpha / 256): 65025 / 256 gives 254 and 32640 / 256 gives 127.
    // Full alpha therefore does not reproduce 255 exactly.
    const Case cases[] = {{255, 254}, {128, 127}, {0, 0}};  // white over black, divisor 256
    TVLBitmap b(3, 1, vl24RGB);
    std::memset(b.GetScanLine(0), 255, 9);
    for (int i = 0; i < 3; ++i) b.GetAlphaChannel()->GetScanLine(0)[i] = cases[i].Alpha;
    b.RemoveAlphaChannel(true, plat::clBlack);
    EXPECT_FALSE(b.GetHasAlphaChannel());
    const uint8_t* row = b.GetScanLine(0);
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(row[3 * i + c], cases[i].Want) << i;

    // Over white a black pixel with alpha 128 moves to 255 + floor(-255 * 128 / 256) = 127.
    std::memset(b.GetScanLine(0), 0, 9);
    // The blend removed the earlier channel, so this call creates a new opaque one. Pixels 1 and 2
    // have alpha 255 without being set.
    b.GetAlphaChannel()->GetScanLine(0)[0] = 128;
    b.RemoveAlphaChannel(true, plat::clWhite);
    EXPECT_EQ(b.GetScanLine(0)[0], 127);
    // Depends on rounding down for negative numbers: 255 + floor(-255 * 255 / 256) = 255 - 255 =
    // 0. Rounding towards zero would give 1.
    EXPECT_EQ(b.GetScanLine(0)[3], 0);  // alpha 255 keeps black over white
}

TEST_P(BitmapStorage, PaletteReadsBlackOutsideAndIgnoresWritesThere) {
    TVLBitmap b(2, 2, vl8p);
    b.SetPalette(255, TRGB{4, 5, 6});
    b.SetPalette(256, TRGB{7, 7, 7});
    b.SetPalette(-1, TRGB{7, 7, 7});
    EXPECT_EQ(b.GetPalette(255), (TRGB{4, 5, 6}));
    EXPECT_EQ(b.GetPalette(256), (TRGB{0, 0, 0}));
    EXPECT_EQ(b.GetPalette(-1), (TRGB{0, 0, 0}));
    // Same size but another format, so this is a real reallocation and the colour table goes with
    // the old format.
    b.Allocate(2, 2, vl8g);
    EXPECT_EQ(b.GetPaletteLen(), 0);
    EXPECT_EQ(b.Palette(), nullptr);
}

TEST_P(BitmapStorage, SetBitAlignment) {
    TVLBitmap b(5, 2, vl8g);
    WritePattern(b, 8);
    b.SetBitAlignment(8);
    // Memory images are realigned; file images keep their alignment.
    EXPECT_EQ(b.GetRowLen(), InFile() ? 8 : 5);
    EXPECT_EQ(b.BitAlignment(), InFile() ? 32 : 8);
    EXPECT_TRUE(HasPattern(b, 8));
    TVLBitmap e;
    e.SetBitAlignment(16);  // an empty bitmap takes it for its next allocation
    e.Allocate(5, 1, vl8g);
    // Five bytes are rounded up to the next multiple of 2.
    EXPECT_EQ(e.GetRowLen(), 6);
    EXPECT_THROW(e.SetBitAlignment(0), EVLBitmapError);
    EXPECT_THROW(e.SetBitAlignment(12), EVLBitmapError);
}

TEST_P(BitmapStorage, ToPlatformBitmapAndBack) {
    for (TVLPixelFormat f : kTBitmapFormats) {
        SCOPED_TRACE(int(f));
        TVLBitmap b(9, 3, f);
        WritePattern(b, 9);
        if (f == vl8p) b.SetPalette(3, TRGB{30, 20, 10});
        b.GetAlphaChannel()->GetScanLine(2)[8] = 5;
        // Asking for the platform bitmap moves the storage there, so b reports vlTBitmap from now
        // on.
        plat::TBitmap* vcl = b.GetVclBitmap();
        ASSERT_NE(vcl, nullptr);
        EXPECT_EQ(b.Location(), vlTBitmap);
        EXPECT_EQ(b.GetPixelFormat(), f);
        EXPECT_EQ(vcl->Width(), 9);
        EXPECT_EQ(vcl->Height(), 3);
        // Equal pointers show that both objects work on the same pixels, with no second copy to
        // keep in step.
        EXPECT_EQ(b.GetScanLine(1), vcl->ScanLine(1));
        EXPECT_TRUE(HasPattern(b, 9));
        if (f == vl8p) {
            // The two palette types list the colour channels in opposite order, so 30, 20, 10
            // comes back as 10, 20, 30.
            EXPECT_EQ(vcl->GetPaletteEntry(3), (plat::TPaletteEntry{10, 20, 30, 0}));
        }
        EXPECT_EQ(b.GetAlphaChannel()->GetScanLine(2)[8], 5);  // taken over unchanged
        b.SetLocation(vlMemory);
        EXPECT_EQ(b.Location(), Want());  // size still decides between memory and file
        EXPECT_TRUE(HasPattern(b, 9));
        if (f == vl8p) {
            EXPECT_EQ(b.GetPalette(3), (TRGB{30, 20, 10}));
        }
    }
}

TEST_P(BitmapStorage, PlatformBitmapRefusesFormatsItCannotHold) {
    struct Case {
        TVLPixelFormat Format;
        const char* Message;
    };
    const Case cases[] = {
        {vl32f, "vl32f pixel format not allowed when Location=vlTBitmap"},
        {vlCMYK, "vlCMYK pixel format not allowed when Location=vlTBitmap"},
        {vl48RGB, "vlRGB48 pixel format not allowed when Location=vlTBitmap"},
        {vlCIELab, "vlCIELab pixel format not allowed when Location=vlTBitmap"},
    };
    for (const auto& c : cases) {
        TVLBitmap b(3, 2, c.Format);
        WritePattern(b, 10);
        try {
            b.SetLocation(vlTBitmap);
            // Reached only if SetLocation returns normally. Without it a missing exception would
            // go unnoticed.
            ADD_FAILURE() << "no exception for " << c.Message;
        } catch (const EVLBitmapError& e) {
            // The text is compared in full, so changing the wording of a message breaks this test.
            EXPECT_EQ(e.Message(), c.Message);
        }
        // Nothing was lost.
        EXPECT_EQ(b.Location(), Want());
        EXPECT_EQ(b.GetPixelFormat(), c.Format);
        EXPECT_TRUE(HasPattern(b, 10));
    }
}

TEST_P(BitmapStorage, SixteenBitGreyBecomesEightBitInAPlatformBitmap) {
    TVLBitmap b(3, 2, vl16g);
    for (int y = 0; y < 2; ++y) {
        uint8_t* row = b.GetScanLine(y);
        for (int x = 0; x < 3; ++x) {
            row[ptrdiff_t(x) * 2] = 0x34;                                          // low byte
            // Gives each pixel a distinct high byte: column 2 of row 1 gets 0x30 + 1 = 0x31. The
            // conversion keeps this byte and drops the low 0x34.
            row[ptrdiff_t(x) * 2 + 1] = static_cast<uint8_t>(0x10 * (x + 1) + y);  // high byte
        }
    }
    b.SetLocation(vlTBitmap);
    EXPECT_EQ(b.GetPixelFormat(), vl8g);
    EXPECT_EQ(b.GetBitCount(), 8);
    // Three 8-bit pixels padded to 4 bytes, where the 16-bit row needed 6 bytes before padding.
    EXPECT_EQ(b.GetRowLen(), 4);
    EXPECT_TRUE(VLIsGrayPalette(*b.GetVclBitmap()));
    EXPECT_EQ(b.GetScanLine(0)[0], 0x10);
    EXPECT_EQ(b.GetScanLine(1)[2], 0x31);
}

TEST(Bitmap, TheSizeRuleChoosesMemoryOrFile) {
    {
        StorageScope s(false);
        // The image takes 100 rows of 300 bytes, 30000 in all. That is one byte below this limit,
        // so it goes to memory although the scope says nothing else about its size.
        VLDefMinFileSize = 30001;
        TVLBitmap b(100, 100, vl24RGB);
        EXPECT_EQ(b.GetRowLen(), 300);
        EXPECT_EQ(b.Location(), vlMemory);
        VLDefMinFileSize = 30000;  // exactly the size: the asked-for kind (file) stays
        TVLBitmap c(100, 100, vl24RGB);
        EXPECT_EQ(c.Location(), vlFile);
        VLDefMinFileSize = 0;
        TVLBitmap d(100, 100, vl24RGB);
        EXPECT_EQ(d.Location(), vlFile);
        EXPECT_EQ(plat::FileSize(d.FileBuffer().ContentPath()), 30000);
        // Only c and d have files; b stayed in memory.
        EXPECT_EQ(s.FileCount(), 2);
        EXPECT_EQ(s.NamedFileCount(), 0);  // open but nameless: a killed process leaves nothing
    }
    // The default is global and is changed here outside any scope, so it is put back by hand for
    // the tests that follow.
    const int32_t saved = VLDefMinFileSize;
    // A negative default is replaced by a computed limit by the time a bitmap has been
    // constructed, so the object itself never shows -1 here.
    VLDefMinFileSize = -1;
    TVLBitmap e;
    EXPECT_GT(e.MinFileSize, 0);  // half of the available memory, clamped to 32 bits
    VLDefMinFileSize = saved;
}

TEST(Bitmap, MemoryRowsAreBottomUpAndAligned) {
    StorageScope s(false);
    TVLBitmap b(10, 4, vl24RGB);
    ASSERT_EQ(b.Location(), vlMemory);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.MemoryBits()) % 32, 0u);
    // Ten pixels take 30 bytes, padded to 32. The top row is stored last, at offset 3 * 32 = 96,
    // and the bottom row starts the block.
    EXPECT_EQ(b.GetScanLine(0), b.MemoryBits() + ptrdiff_t{3} * 32);
    EXPECT_EQ(b.GetScanLine(3), b.MemoryBits());
    for (TVLMemoryAllocator m : {vlmaVCL, vlmaSystem, vlmaAuto}) {
        TVLBitmap c;
        c.MemoryAllocator = m;
        c.Allocate(3, 3, vl8g);
        c.MemoryAllocator = vlmaVCL;  // the block is still freed by the allocator that made it
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c.MemoryBits()) % 32, 0u);
    }
}

TEST(Bitmap, FileRowsAreTopDownAndWrittenBackOnTheNextRow) {
    StorageScope s(true);
    TVLBitmap b(2, 3, vl8g);
    ASSERT_EQ(b.Location(), vlFile);
    const std::string name = b.FileBuffer().ContentPath();
    uint8_t* r0 = b.GetScanLine(0);
    r0[0] = 0x11;
    r0[1] = 0x22;
    // The edit still sits in the row buffer, so reading the file by its path shows the old zero.
    // Asking for another row is what writes it out.
    EXPECT_EQ(qmtest::ReadFileBytes(name)[0], 0);  // not yet written
    b.GetScanLine(1);
    auto file = qmtest::ReadFileBytes(name);
    // Three rows of 2 pixels, each padded to 4 bytes.
    ASSERT_EQ(file.size(), 12u);
    EXPECT_EQ(file[0], 0x11);
    EXPECT_EQ(file[1], 0x22);
    b.GetScanLine(2)[0] = 0x33;
    // No further row is requested after row 2, so its edit reaches the file only when the maps are
    // released.
    b.FreeAllMaps();
    EXPECT_EQ(qmtest::ReadFileBytes(name)[8], 0x33);  // row 2 at offset 2 x RowLen

    // A read-only bitmap does not write rows back.
    b.Access = TVLDataAccess{vldRead};
    // The row buffer can still be changed, but the edit is dropped when the next row replaces it,
    // and the file keeps 0x11.
    b.GetScanLine(0)[0] = 0x99;
    b.GetScanLine(1);
    EXPECT_EQ(qmtest::ReadFileBytes(name)[0], 0x11);
}

TEST(Bitmap, AssignBetweenFileBitmapsCopiesTheFile) {
    StorageScope s(true);
    TVLBitmap src(300, 70, vl24RGB);
    WritePattern(src, 11);
    // Its file holds 1000 * 1000 bytes, far more than the 900 * 70 = 63000 of the source. The size
    // check below fails if the old tail stays behind.
    TVLBitmap dst(1000, 1000, vl8g);  // a longer file before
    dst.Assign(&src);
    ASSERT_EQ(dst.Location(), vlFile);
    EXPECT_EQ(plat::FileSize(dst.FileBuffer().ContentPath()), 900 * 70);
    EXPECT_TRUE(HasPattern(dst, 11));
    EXPECT_EQ(s.FileCount(), 2);
}

TEST(Bitmap, EncapsulatedPlatformBitmap) {
    plat::TBitmap vcl;
    vcl.SetPixelFormat(plat::pf8bit);
    vcl.SetSize(4, 2);
    vcl.SetPaletteEntry(1, plat::TPaletteEntry{200, 100, 50, 0});
    vcl.ScanLine(1)[3] = 42;
    {
        TVLBitmap b;
        b.EncapsulateTBitmap(&vcl, true);
        EXPECT_EQ(b.Location(), vlTBitmap);
        EXPECT_TRUE(b.VclBitmapEncapsulated());
        EXPECT_EQ(b.GetPixelFormat(), vl8p);  // the colour table is not a grey ramp
        EXPECT_EQ(b.GetPalette(1), (TRGB{50, 100, 200}));
        EXPECT_EQ(b.GetScanLine(1)[3], 42);
        // The owner changes the platform bitmap; the library bitmap follows.
        VLSetGrayPalette(vcl);
        vcl.SetSize(6, 5);
        // Format and size are taken from the platform bitmap at the time of asking. Loading a grey
        // ramp turned vl8p into vl8g without any call on b.
        EXPECT_EQ(b.GetPixelFormat(), vl8g);
        EXPECT_EQ(b.GetWidth(), 6);
        EXPECT_EQ(b.GetHeight(), 5);
        EXPECT_EQ(b.GetScanLine(4), vcl.ScanLine(4));
        EXPECT_EQ(b.GetScanLine(1)[3], 42);
    }
    // The inner block has destroyed b by now. The platform bitmap belongs to the caller and has to
    // outlive the bitmap wrapped around it.
    EXPECT_EQ(vcl.Width(), 6);  // never freed by the library bitmap
    EXPECT_EQ(vcl.ScanLine(1)[3], 42);

    plat::TBitmap wide;
    wide.SetPixelFormat(plat::pf32bit);
    wide.SetSize(2, 2);
    TVLBitmap b(2, 2, vl8g);
    // A 32-bit platform bitmap is refused before b gives anything up, so its own image survives
    // the exception.
    EXPECT_THROW(b.EncapsulateTBitmap(&wide, true), EVLBitmapError);
    EXPECT_EQ(b.GetPixelFormat(), vl8g);
    EXPECT_FALSE(b.IsEmpty());
}

TEST(Bitmap, EncapsulatedMemoryIsReadBottomUp) {
    StorageScope s(false);
    uint8_t rows[2][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}};  // bottom row first
    {
        TVLBitmap b;
        b.EncapsulateMemory(rows, 3, 2, vl8g, true);
        EXPECT_TRUE(b.MemoryEncapsulated());
        EXPECT_EQ(b.GetRowLen(), 4);
        // Row 0 is the top of the image and therefore the second array row, whose first value is
        // 4. The fourth byte of each row is padding.
        EXPECT_EQ(b.GetScanLine(0)[0], 4);
        EXPECT_EQ(b.GetScanLine(1)[2], 3);
        b.GetScanLine(0)[1] = 50;
    }
    EXPECT_EQ(rows[1][1], 50);  // the caller's memory was written and is still there
}

TEST(MemoryBlocks, AutoBlocksAreAlignedAndTagged) {
    // The sizes lie on both sides of 1048576 bytes, where the block tag changes from 0 to 1.
    for (int64_t size : {int64_t(1), int64_t(100), int64_t(1048575), int64_t(1048576), int64_t(3000000)}) {
        void* p = VLAutoAlloc(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        // The tag is stored in the byte just before the returned address, so code writing in front
        // of the block would destroy it.
        EXPECT_EQ(static_cast<uint8_t*>(p)[-1], size < 1048576 ? 0 : 1);
        // Fills the block to its last byte before freeing it, so the requested size must be usable
        // in full.
        std::memset(p, 0xCD, static_cast<size_t>(size));
        VLAutoFree(p);
        // VLAutoFree clears the caller's pointer itself, and so does VLSystemFree below.
        EXPECT_EQ(p, nullptr);
    }
    void* s = VLSystemAlloc(64);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(static_cast<uint8_t*>(s)[i], 0);
    VLSystemFree(s);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(VLAutoAlloc(-1), nullptr);
    EXPECT_GT(VLGetFreeMemory(), 0);
}

// The reading is the system's MemAvailable in bytes. The figure moves with other processes and a
// reading is kept for a moment, so it is compared with the system's with room to spare.
TEST(VLMemory, FreeMemoryIsTheSystemsAvailableMemory) {
    // Reads the file word by word until the key is found, then takes the number after it, which is
    // in kB. If the key or the file is absent the result is -1024, and the negative value makes
    // the test skip.
    auto MemAvailable = [] {
        std::ifstream In("/proc/meminfo");
        std::string Key;
        int64_t Kb = -1;
        while (In >> Key)
            if (Key == "MemAvailable:" && In >> Kb) break;
        return Kb * 1024;
    };
    // Sampled before and after the reading, so a change in between widens the accepted range.
    const int64_t Before = MemAvailable();
    if (Before < 0) GTEST_SKIP() << "the system reports no MemAvailable";
    const int64_t Reading = VLGetFreeMemory();
    const int64_t After = MemAvailable();
    // Allows a quarter either way: with 8000 MB at both samples, readings from 6000 to 10000 MB
    // pass.
    EXPECT_GE(Reading, std::min(Before, After) / 4 * 3);
    EXPECT_LE(Reading, std::max(Before, After) / 4 * 5);
}

TEST(GrayPalette, RampDetectionAndCopies) {
    plat::TBitmap vcl;
    EXPECT_TRUE(VLIsGrayPalette(vcl));  // no colour table at all
    vcl.SetPixelFormat(plat::pf8bit);
    EXPECT_FALSE(VLIsGrayPalette(vcl));  // all black
    VLSetGrayPalette(vcl);
    EXPECT_TRUE(VLIsGrayPalette(vcl));
    EXPECT_EQ(vcl.GetPaletteEntry(200), (plat::TPaletteEntry{200, 200, 200, 0}));
    // A difference of one in a single channel of a single entry is enough to stop the table from
    // counting as a grey ramp.
    vcl.SetPaletteEntry(7, plat::TPaletteEntry{7, 7, 8, 0});
    EXPECT_FALSE(VLIsGrayPalette(vcl));

    TVLBitmap p(1, 1, vl8p), g(1, 1, vl8g);
    VLCopyTBitmapPaletteToTVLBitmap(vcl, p);
    // The third value of the platform entry becomes the first one here, so 7, 7, 8 arrives as 8,
    // 7, 7.
    EXPECT_EQ(p.GetPalette(7), (TRGB{8, 7, 7}));
    EXPECT_EQ(p.GetPalette(255), (TRGB{255, 255, 255}));
    VLCopyTBitmapPaletteToTVLBitmap(vcl, g);  // not vl8p: nothing
    EXPECT_EQ(g.GetPaletteLen(), 0);
    plat::TBitmap mono;
    mono.SetPixelFormat(plat::pf1bit);
    TVLBitmap q(1, 1, vl8p);
    VLCopyTBitmapPaletteToTVLBitmap(mono, q);  // not 8-bit: nothing
    // Entry 1 of a new vl8p bitmap is black, and it stays so because nothing was copied.
    EXPECT_EQ(q.GetPalette(1), (TRGB{0, 0, 0}));
}

}  // namespace
}  // namespace velbrin
