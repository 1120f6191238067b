// The I/O component's PNG entry points: the alpha channel travels as a mask, the file's
// background reaches the component, and the generic dispatch finds the format.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlcolorhelpers.h"
#include "imaging/core/vlheadlessview.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatdetect.h"
#include "imaging/io/vlformatregistry.h"
#include "platform/rtl/streams.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

// A 6 x 4 colour picture with an alpha channel that is 0 in its left half.
void FillWithAlpha(TVLBitmap& B) {
    B.Allocate(6, 4, vl24RGB);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            // The largest values are 5 * 40 = 200 and 3 * 60 = 180, so nothing wraps in a byte.
            B.SetPixels_vl24RGB(x, y, TRGB{uint8_t(x * 40), uint8_t(y * 60), 90});
            B.SetAlpha(x, y, x < 3 ? 0 : 255);
        }
}

TEST(VelbrinIOPNG, AlphaTravelsThroughAFileAndTheRecordNamesIt) {
    qmtest::TempDir dir;
    const std::string path = dir.File("a.png");
    TVelbrinIO out(nullptr);
    FillWithAlpha(*out.GetVLBitmap());
    out.SaveToFilePNG(path);
    ASSERT_FALSE(out.AbortRequested);
    EXPECT_EQ(out.Params().FileName, path);

    TVelbrinIO in(nullptr);
    in.LoadFromFile(path);  // by the extension
    ASSERT_FALSE(in.AbortRequested);
    EXPECT_EQ(in.Params().FileType, VLFileTypePNG);
    EXPECT_EQ(in.Params().FileName, path);
    // Three colour samples and one for alpha: the record describes the file, while the bitmap
    // keeps alpha apart from its vl24RGB pixels.
    EXPECT_EQ(in.Params().SamplesPerPixel, 4);
    TVLBitmap& b = *in.GetVLBitmap();
    ASSERT_TRUE(b.GetHasAlphaChannel());
    // One probe in each half: x = 1 is below 3 and transparent, x = 4 is opaque. An inverted or
    // uniform mask would fail one of them.
    EXPECT_EQ(b.GetAlpha(1, 1), 0);
    EXPECT_EQ(b.GetAlpha(4, 1), 255);
    EXPECT_EQ(b.GetPixels_vl24RGB(4, 3), (TRGB{160, 180, 90}));
}

TEST(VelbrinIOPNG, TheFilesBackgroundReachesTheComponentAndAFileWithoutOneKeepsIt) {
    qmtest::TempDir dir;
    TVelbrinIO out(nullptr);
    out.GetVLBitmap()->Allocate(2, 2, vl24RGB);
    out.GetVLBitmap()->Fill(0);
    out.Params().PNG_Background = TRGB{10, 20, 30};
    out.SaveToFilePNG(dir.File("bg.png"));
    ASSERT_FALSE(out.AbortRequested);

    TVelbrinIO in(nullptr);
    // Differs from the 10, 20, 30 in the file, so a load that ignored the stored background would
    // be noticed.
    in.SetReBackground(RGB2TColor(1, 2, 3));
    in.LoadFromFilePNG(dir.File("bg.png"));
    EXPECT_EQ(in.GetReBackground(), TRGB2TColor(TRGB{10, 20, 30}));

    REQUIRE_FIXTURE(plain, "pngsuite/basn2c08.png");  // no bKGD
    // Set again because the load before has overwritten it; otherwise the last check could not
    // tell a kept value from a stale one.
    in.SetReBackground(RGB2TColor(1, 2, 3));
    in.LoadFromFilePNG(plain);
    EXPECT_EQ(in.GetReBackground(), RGB2TColor(1, 2, 3));
}

TEST(VelbrinIOPNG, StreamsAreFoundByContentAndSavesKeepTheBitmapsFormat) {
    TVelbrinIO out(nullptr);
    TVLBitmap& grey = *out.GetVLBitmap();
    grey.Allocate(5, 3, vl16g);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) grey.SetPixels_vl16g(x, y, uint16_t(x * 10000 + y));
    // These two describe one 16-bit sample per pixel, matching the vl16g bitmap; BitsPerSample is
    // checked again when the parameters are read back.
    out.Params().SamplesPerPixel = 1;
    out.Params().BitsPerSample = 16;
    plat::TMemoryStream s;
    out.SaveToStream(s, VLFileTypePNG);
    ASSERT_FALSE(out.AbortRequested);
    EXPECT_EQ(grey.PixelFormat(), vl16g);  // PNG saves convert nothing

    s.SetPosition(0);
    EXPECT_EQ(FindStreamFormat(s), VLFileTypePNG);
    TVelbrinIO in(nullptr);
    // Asks the load to keep the file's own depth, which the vl16g check below depends on.
    in.SetNativePixelFormat(true);
    in.LoadFromStream(s);
    ASSERT_FALSE(in.AbortRequested);
    EXPECT_EQ(in.Params().FileType, VLFileTypePNG);
    EXPECT_EQ(in.Params().FileName, "");
    ASSERT_EQ(in.GetVLBitmap()->PixelFormat(), vl16g);
    EXPECT_EQ(in.GetVLBitmap()->GetPixels_vl16g(4, 2), 40002);

    s.SetPosition(0);
    // A component that has loaded nothing, so the values checked can only come from
    // ParamsFromStream.
    TVelbrinIO params(nullptr);
    params.ParamsFromStream(s);
    EXPECT_EQ(params.Params().FileType, VLFileTypePNG);
    EXPECT_EQ(params.Params().Width, 5);
    EXPECT_EQ(params.Params().BitsPerSample, 16);
}

TEST(VelbrinIOPNG, TheFileLoadGivesTheViewItsResolution) {
    TVLHeadlessView view(nullptr);
    qmtest::TempDir dir;
    TVelbrinIO out(nullptr);
    out.GetVLBitmap()->Allocate(2, 2, vl24RGB);
    out.Params().DpiX = 150;
    out.Params().DpiY = 150;
    out.SaveToFilePNG(dir.File("r.png"));
    TVelbrinIO in(nullptr);
    in.SetAttachedVelbrin(&view);
    in.LoadFromFilePNG(dir.File("r.png"));
    EXPECT_EQ(view.DPIX(), 150);
    // Detached while both objects still exist, so the component no longer refers to the view when
    // the two are destroyed.
    in.SetAttachedVelbrin(nullptr);
}

TEST(VelbrinIOPNG, AMissingFileRaisesAfterFinishingWithTheAbortFlagSet) {
    TVelbrinIO in(nullptr);
    int finished = 0;
    in.OnFinishWork = [&](plat::TObject*) { ++finished; };
    // The failure shows in three ways that must agree: the exception reaches the caller, the abort
    // flag is set, and OnFinishWork has run exactly once, so a progress display tied to it would
    // still be closed.
    EXPECT_ANY_THROW(in.LoadFromFilePNG("/nonexistent/x.png"));
    EXPECT_TRUE(in.AbortRequested);
    EXPECT_EQ(finished, 1);
}

}  // namespace
}  // namespace velbrin
