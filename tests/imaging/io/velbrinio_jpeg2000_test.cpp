// The JPEG 2000 entry points: saves and loads of JP2 files and code streams by name, by content
// and by method, and the parameters-only read.
#include <gtest/gtest.h>

#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatregistry.h"
#include "platform/rtl/streams.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

// Checks that JPEG 2000 pictures survive a save and a load pixel for pixel. A small computed
// colour picture goes to disk under each file extension, then comes back by name, from a memory
// stream without a name, and through a read of its parameters alone. A second test writes a grey
// picture behind other bytes in a stream, reads it from there, and feeds the loader text it must
// refuse.
void Card(TVLBitmap& B) {
    B.Allocate(21, 13, vl24RGB);
    // No channel wraps: x * 12 reaches 240, y * 19 reaches 228 and x ^ y stays below 32.
    for (int32_t y = 0; y < 13; ++y)
        for (int32_t x = 0; x < 21; ++x)
            B.SetPixels_vl24RGB(x, y, TRGB{uint8_t(x * 12), uint8_t(y * 19), uint8_t(x ^ y)});
}

TEST(J2000EntryPoints, FilesRoundTripAndLoadByNameAndContent) {
    qmtest::TempDir Dir;
    struct Case {
        const char* Name;
        int32_t FileType;
    } Cases[] = {{"a.jp2", VLFileTypeJP2}, {"a.j2k", VLFileTypeJ2K}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TVelbrinIO Saver(nullptr);
        Card(*Saver.GetVLBitmap());
        Saver.SaveToFile(Dir.File(C.Name));
        ASSERT_FALSE(Saver.AbortRequested);

        TVelbrinIO Loader(nullptr);
        Loader.LoadFromFile(Dir.File(C.Name));
        ASSERT_FALSE(Loader.AbortRequested);
        EXPECT_EQ(Loader.Params().FileType, C.FileType);
        EXPECT_EQ(Loader.Params().FileName, Dir.File(C.Name));
        TVLBitmap& B = *Loader.GetVLBitmap();
        ASSERT_EQ(B.GetWidth(), 21);
        // The steps land on the last row (12) and last column (20) too; exact equality means the
        // default save must be lossless.
        for (int32_t y = 0; y < 13; y += 3)
            for (int32_t x = 0; x < 21; x += 4)
                EXPECT_EQ(B.GetPixels_vl24RGB(x, y), (TRGB{uint8_t(x * 12), uint8_t(y * 19), uint8_t(x ^ y)}));

        plat::TMemoryStream S;
        S.LoadFromFile(Dir.File(C.Name));
        S.SetPosition(0);
        TVelbrinIO ByContent(nullptr);
        ByContent.LoadFromStream(S);
        ASSERT_FALSE(ByContent.AbortRequested);
        EXPECT_EQ(ByContent.Params().FileType, C.FileType);
        EXPECT_TRUE(ByContent.Params().FileName.empty());

        TVelbrinIO Params(nullptr);
        Params.ParamsFromFile(Dir.File(C.Name));
        EXPECT_EQ(Params.Params().FileType, C.FileType);
        EXPECT_EQ(Params.Params().Width, 21);
        EXPECT_EQ(Params.Params().Height, 13);
        // The size comes from the header alone, so no pixels may be allocated.
        EXPECT_TRUE(Params.GetVLBitmap()->IsEmpty());
    }
}

TEST(J2000EntryPoints, StreamMethodsAndAGreyImage) {
    TVelbrinIO Saver(nullptr);
    TVLBitmap& B = *Saver.GetVLBitmap();
    B.Allocate(9, 5, vl8g);
    B.Fill(77);
    plat::TMemoryStream S;
    S.WriteBuffer("head", 4);
    Saver.SaveToStreamJ2K(S);
    ASSERT_FALSE(Saver.AbortRequested);
    EXPECT_EQ(Saver.GetVLBitmap()->PixelFormat(), vl24RGB) << "the save brings the image to 24 bits";

    // The code stream starts behind the four bytes of "head", so the loader must read from the
    // current position, not from 0.
    S.SetPosition(4);
    TVelbrinIO Loader(nullptr);
    Loader.LoadFromStreamJ2000(S);
    ASSERT_FALSE(Loader.AbortRequested);
    EXPECT_EQ(Loader.Params().FileType, VLFileTypeJ2K);
    EXPECT_EQ(Loader.GetVLBitmap()->GetPixels_vl24RGB(8, 4), (TRGB{77, 77, 77}));

    plat::TMemoryStream Bad;
    Bad.WriteBuffer("not a picture at all", 20);
    Bad.SetPosition(0);
    TVelbrinIO Refused(nullptr);
    Refused.LoadFromStreamJP2(Bad);
    // The refusal shows in the flag; an exception leaving the call would fail the test.
    EXPECT_TRUE(Refused.AbortRequested);
}

}  // namespace
}  // namespace velbrin
