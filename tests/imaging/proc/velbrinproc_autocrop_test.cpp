// Cutting and tiling the whole image, checked against ImageMagick's crop, trim and montage.
#include <gtest/gtest.h>

#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/velbrinproc.h"
#include "tests/imaging/proc/filterpeer.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

using filterpeer::Noise;
using proctest::SameImage;

// Cuts and tiles whole images through the component and compares the results with ImageMagick's
// output for the same source, or with sizes and pixels worked out by hand where tolerance, blank
// pictures, alpha or bad counts matter. The component changes its attached bitmap in place, so the
// comparisons with the tool run on a copy and keep the source for ImageMagick. Undo entries and
// finish events are checked as well: trimming leaves an entry captioned as a crop, tiling leaves
// none, and both finish once.
TEST(ProcCropPeer, CropAgreesWithImageMagick) {
    REQUIRE_MAGICK();
    auto src = Noise(21, 17, vl24RGB, 31);
    TVLBitmap work;
    work.Assign(src.get());
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&work);
    // The corners are inclusive: 3 to 12 is 10 columns and 2 to 15 is 14 rows, which is 10x14+3+2
    // for ImageMagick. There +repage drops the canvas offset that a crop keeps.
    proc.Crop(3, 2, 12, 15);
    auto im = filterpeer::Convert(*src, "-crop 10x14+3+2 +repage");
    ASSERT_TRUE(im);
    EXPECT_TRUE(SameImage(work, *im));
}

// Noise in a 9 x 6 block at (5, 4) of a 24 x 15 white image, with white pixels inside the block.
std::unique_ptr<TVLBitmap> Framed() {
    auto b = std::make_unique<TVLBitmap>(24, 15, vl24RGB);
    b->Fill(0xFFFFFF);
    auto noise = Noise(9, 6, vl24RGB, 4);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 9; ++x) {
            TRGB c = noise->GetPixels_vl24RGB(x, y);
            // A white pixel on the rim of the block could let the trim cut deeper than 9 x 6, so
            // noise that happens to be white is changed.
            if (c == TRGB{255, 255, 255}) c.r = 0;
            b->SetPixels_vl24RGB(5 + x, 4 + y, c);
        }
    // Lies inside the block, at its own (2, 2), so background colour there must survive the trim.
    b->SetPixels_vl24RGB(7, 6, TRGB{255, 255, 255});
    return b;
}

TEST(ProcAutoCrop, AgreesWithImageMagickTrim) {
    REQUIRE_MAGICK();
    auto src = Framed();
    TVLBitmap work;
    work.Assign(src.get());
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&work);
    proctest::FinishLog log(proc);
    proc.AutoCrop(0, TRGB{255, 255, 255});
    auto im = filterpeer::Convert(*src, "-trim +repage");
    ASSERT_TRUE(im);
    EXPECT_EQ(work.GetWidth(), 9);
    EXPECT_EQ(work.GetHeight(), 6);
    EXPECT_TRUE(SameImage(work, *im));
    EXPECT_EQ(proc.GetUndoCaptions(0), "Crop");
    EXPECT_EQ(log.Finishes(), 1);
}

TEST(ProcAutoCrop, ToleranceShapesAndBlankPictures) {
    struct Case {
        const char* Name;
        TRGB Edge;  // a pixel at (2, 1) of a white 10 x 8 image with a black pixel at (6, 5)
        int32_t Tolerance;
        int32_t WantW, WantH;
    };
    // The tolerance holds for each channel by itself and includes its limit: 250 against 255 is 5
    // away in all three and still background, though the sum is 15. A kept pixel at (2, 1)
    // stretches the box to the black one: 6 - 2 + 1 = 5 columns and 5 - 1 + 1 = 5 rows.
    const Case cases[] = {
        {"WithinTolerance", {250, 250, 250}, 5, 1, 1},   // counts as background: only the black pixel
        {"OneChannelBeyond", {255, 249, 255}, 5, 5, 5},  // green 6 away: kept, (2, 1)-(6, 5)
        {"ExactOnly", {254, 255, 255}, 0, 5, 5},
    };
    for (const Case& c : cases) {
        TVLBitmap work(10, 8, vl24RGB);
        work.Fill(0xFFFFFF);
        work.SetPixels_vl24RGB(6, 5, TRGB{0, 0, 0});
        work.SetPixels_vl24RGB(2, 1, c.Edge);
        TVelbrinProc proc(nullptr);
        proc.SetAttachedVLBitmap(&work);
        proc.AutoCrop(c.Tolerance, TRGB{255, 255, 255});
        EXPECT_EQ(work.GetWidth(), c.WantW) << c.Name;
        EXPECT_EQ(work.GetHeight(), c.WantH) << c.Name;
    }
    // A blank picture stays whole: no undo entry, the finish events still come.
    TVLBitmap blank(10, 8, vl24RGB);
    blank.Fill(0xFFFFFF);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&blank);
    proctest::FinishLog log(proc);
    proc.AutoCrop(0, TRGB{255, 255, 255});
    EXPECT_EQ(blank.GetWidth(), 10);
    EXPECT_EQ(blank.GetHeight(), 8);
    EXPECT_EQ(proc.GetUndoCount(), 0);
    EXPECT_EQ(log.Finishes(), 1);
    // Pixels of any format are compared as colours: a grey image with a dark spot.
    TVLBitmap grey(7, 7, vl8g);
    grey.Fill(200);
    grey.SetPixels_vl8(3, 4, 10);
    proc.SetAttachedVLBitmap(&grey);
    proc.AutoCrop(0, TRGB{200, 200, 200});
    EXPECT_EQ(grey.GetWidth(), 1);
    EXPECT_EQ(grey.GetHeight(), 1);
    // The spot keeps its grey level and is now the only pixel.
    EXPECT_EQ(grey.GetPixels_vl8(0, 0), 10);
}

TEST(ProcMakeTile, AgreesWithImageMagickMontage) {
    REQUIRE_MAGICK();
    auto src = Noise(10, 10, vl24RGB, 8);
    TVLBitmap work;
    work.Assign(src.get());
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&work);
    proctest::FinishLog log(proc);
    proc.MakeTile(3, 2);
    EXPECT_EQ(proc.GetUndoCount(), 0);
    EXPECT_EQ(log.Finishes(), 1);

    qmtest::TempDir dir;
    const std::string in = dir.File("tile.ppm"), out = dir.File("montage.ppm");
    filterpeer::WritePnm(*src, in);
    std::string cmd = filterpeer::Magick("montage");
    // Montage wants one input for each cell, so the same file is named 3 * 2 = 6 times; the zero
    // geometry below leaves no gap between the tiles.
    for (int i = 0; i < 6; ++i) cmd += " '" + in + "'";
    cmd += " -tile 3x2 -geometry +0+0 -depth 8 '" + out + "'";
    ASSERT_EQ(qmtest::RunCommand(cmd), 0) << cmd;
    auto im = filterpeer::ReadPnm(out);
    ASSERT_TRUE(im);
    EXPECT_TRUE(SameImage(work, *im));
}

TEST(ProcMakeTile, AlphaTiledAndBadCountsIgnored) {
    TVLBitmap work(4, 3, vl24RGB);
    work.Fill(0x123456);
    work.SetAlpha(1, 2, 77);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&work);
    proc.MakeTile(2, 3);
    ASSERT_EQ(work.GetWidth(), 8);
    ASSERT_EQ(work.GetHeight(), 9);
    // The marked pixel (1, 2) of the 4 x 3 source recurs in each of the six tiles, for example at
    // (5, 8): 5 % 4 = 1 and 8 % 3 = 2.
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(work.GetAlpha(x, y), (x % 4 == 1 && y % 3 == 2) ? 77 : 255);
    // A zero count, a negative one, and one whose width, 8 * 2^30 = 2^33, does not fit in 32 bits.
    // The image must stay 8 x 9 after each.
    for (auto [c, r] : {std::pair{0, 2}, std::pair{2, -1}, std::pair{1 << 30, 1}}) {
        proc.MakeTile(c, r);
        EXPECT_EQ(work.GetWidth(), 8);
        EXPECT_EQ(work.GetHeight(), 9);
    }
}

}  // namespace
}  // namespace velbrin
