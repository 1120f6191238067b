// Bump mapping: the light worked by hand on a flat picture, and the frame around it.
#include <gtest/gtest.h>

#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/proc/vlbumpmap.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

std::unique_ptr<TVLBitmap> Flat(int32_t W, int32_t H, uint8_t Grey) {
    auto b = std::make_unique<TVLBitmap>(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) b->SetPixels_vl24RGB(x, y, TRGB{Grey, Grey, Grey});
    return b;
}

TEST(BumpMapping, LightOnAFlatPictureByHand) {
    // Flat grey 100 (no gradient), light at (0, 0), 100 x 100, keep 50: a pixel keeps 50 and gets
    // table(i, j) * 0.5 * colour / 255 with i = 128 - Trunc(x * 1.28), j = 128 - Trunc(y * 1.28),
    // table = min(Trunc(256 (1 - distance from (128, 128) / 128)), 255):
    //   (0, 0): table 255 -> 50 + 127.5 = 177.5 -> 178 (halves to even)
    //   (50, 0): i = 64, table 128 -> 50 + 64 = 114
    //   (99, 0): i = 2, table Trunc(256 * 2 / 128) = 4 -> 52; (0, 99) the same
    //   (99, 99): beyond the light -> the kept 50
    // A red light lights only the red channel.
    const struct {
        TRGB Light;
        int x, y;
        TRGB Want;
    } cases[] = {
        {TRGB{255, 255, 255}, 0, 0, TRGB{178, 178, 178}}, {TRGB{255, 255, 255}, 50, 0, TRGB{114, 114, 114}},
        {TRGB{255, 255, 255}, 99, 0, TRGB{52, 52, 52}},   {TRGB{255, 255, 255}, 0, 99, TRGB{52, 52, 52}},
        {TRGB{255, 255, 255}, 99, 99, TRGB{50, 50, 50}},  {TRGB{0, 0, 255}, 0, 0, TRGB{50, 50, 178}},
    };
    for (const auto& c : cases) {
        auto b = Flat(100, 100, 100);
        TProgressRec progress;
        _BumpMapping(*b, 0, 0, 100, 100, 50, c.Light, 0, 0, 100, 100, progress);
        EXPECT_EQ(b->GetPixels_vl24RGB(c.x, c.y), c.Want) << c.x << "," << c.y;
    }
}

TEST(BumpMapping, GradientTiltsTheLight) {
    // A vertical step from 0 to 90 grey at column 5: at column 5 the normal nx = 90 - 0 moves the
    // table index by 90 and the light falls off there; the light sits over (5, 2).
    auto b = std::make_unique<TVLBitmap>(10, 5, vl24RGB);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 10; ++x) b->SetPixels_vl24RGB(x, y, x < 5 ? TRGB{0, 0, 0} : TRGB{90, 90, 90});
    TProgressRec progress;
    _BumpMapping(*b, 5, 2, 100, 100, 0, TRGB{255, 255, 255}, 0, 0, 10, 5, progress);
    // (5, 2): nx = G(6) - G(4) = 90, i = 90 - Trunc(0) + 128 = 218, j = 128: table
    // Trunc(256 (1 - 90/128)) = 76. (7, 2): nx = 0, i = 128 - Trunc(2.56) = 126: table
    // Trunc(256 (1 - 2/128)) = 252. Keep 0: the light alone.
    EXPECT_EQ(b->GetPixels_vl24RGB(5, 2).g, 76);
    EXPECT_EQ(b->GetPixels_vl24RGB(7, 2).g, 252);
}

TEST(ProcBumpMapping, NoLightSizeStillSavesUndoAndFinishes) {
    auto b = Flat(20, 10, 77);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    proctest::FinishLog log(proc);
    proc.BumpMapping(0, 0, 0, 10, 50, TRGB{255, 255, 255});
    EXPECT_EQ(b->GetPixels_vl24RGB(0, 0), (TRGB{77, 77, 77}));
    EXPECT_EQ(proc.GetUndoCaptions(0), "BumpMapping");
    EXPECT_EQ(log.Finishes(), 1);
    proc.BumpMapping(0, 0, 20, 20, 50, TRGB{255, 255, 255});
    EXPECT_EQ(b->GetPixels_vl24RGB(0, 0), (TRGB{166, 166, 166}));  // 77 * 0.5 + 255 * 0.5
}

}  // namespace
}  // namespace velbrin
