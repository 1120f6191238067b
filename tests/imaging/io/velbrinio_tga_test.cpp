// The I/O component's Targa entry points: alpha as a mask both ways, the conversion before
// saving, and the view's resolution only from files.
#include <gtest/gtest.h>

#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlheadlessview.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatdetect.h"
#include "imaging/io/vlformatregistry.h"
#include "platform/rtl/streams.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

// Saves small pictures as Targa and loads them again, looking at the file bytes, the bitmap and an
// attached view. Separate components do the writing and the reading where a file is loaded back,
// so what is read can come from the file alone. The alpha test sets row 1 to 0, 80, 160, 240 and
// expects the untouched row 2 to read back as 255.
TEST(VelbrinIOTGA, AlphaIsWrittenAsA32BitFileAndReadBackIntoTheAlphaChannel) {
    qmtest::TempDir dir;
    TVelbrinIO out(nullptr);
    TVLBitmap& b = *out.GetVLBitmap();
    b.Allocate(4, 3, vl24RGB);
    b.Fill(0);
    for (int x = 0; x < 4; ++x) b.SetAlpha(x, 1, uint8_t(x * 80));
    out.SaveToFile(dir.File("a.tga"));
    ASSERT_FALSE(out.AbortRequested);
    const std::vector<uint8_t> bytes = qmtest::ReadFileBytes(dir.File("a.tga"));
    // Byte 16 of a Targa header is the number of bits per pixel.
    EXPECT_EQ(bytes[16], 32);

    TVelbrinIO in(nullptr);
    in.LoadFromFileAuto(dir.File("a.tga"));
    ASSERT_FALSE(in.AbortRequested);
    EXPECT_EQ(in.Params().FileType, VLFileTypeTGA);
    ASSERT_TRUE(in.GetVLBitmap()->GetHasAlphaChannel());
    EXPECT_EQ(in.GetVLBitmap()->GetAlpha(2, 1), 160);
    EXPECT_EQ(in.GetVLBitmap()->GetAlpha(2, 2), 255);
}

TEST(VelbrinIOTGA, SavingSixteenBitGreyConvertsTheWorkingBitmap) {
    TVelbrinIO out(nullptr);
    TVLBitmap& b = *out.GetVLBitmap();
    b.Allocate(3, 2, vl16g);
    b.Fill(0x8000);
    plat::TMemoryStream s;
    out.SaveToStreamTGA(s);
    ASSERT_FALSE(out.AbortRequested);
    // The conversion happens in the component's own bitmap, so the caller's 16-bit samples are
    // gone after the save.
    EXPECT_EQ(b.PixelFormat(), vl24RGB);
    s.SetPosition(0);
    EXPECT_EQ(FindStreamFormat(s), VLFileTypeTGA);
}

TEST(VelbrinIOTGA, OnlyTheFileLoadGivesTheViewTheResolution) {
    qmtest::TempDir dir;
    TVelbrinIO out(nullptr);
    out.GetVLBitmap()->Allocate(2, 2, vl24RGB);
    out.GetVLBitmap()->Fill(0);
    out.SaveToFileTGA(dir.File("r.tga"));

    TVLHeadlessView view(nullptr);
    // 72 is a marker: the checks below tell the two loads apart as long as gDefaultDPIX has
    // another value.
    view.SetDPI(72, 72);
    TVelbrinIO in(nullptr);
    in.SetAttachedVelbrin(&view);
    plat::TFileStream f(dir.File("r.tga"), plat::fmOpenRead);
    in.LoadFromStreamTGA(f);
    ASSERT_FALSE(in.AbortRequested);
    EXPECT_EQ(view.DPIX(), 72);
    in.LoadFromFileTGA(dir.File("r.tga"));
    EXPECT_EQ(view.DPIX(), gDefaultDPIX);
    in.SetAttachedVelbrin(nullptr);
}

}  // namespace
}  // namespace velbrin
