// The line-pair field warp: frames worked by hand for moved and stretched lines, and the cases
// that have no geometry to follow.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/vlwarp.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

using Frames = std::vector<std::unique_ptr<TVLBitmap>>;

// Pixel (x, y) holds (red, green, blue) = (x * 10, y * 10, 3).
std::unique_ptr<TVLBitmap> CoordinatePicture(int32_t W, int32_t H) {
    auto b = std::make_unique<TVLBitmap>(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) b->SetPixels_vl24RGB(x, y, TRGB{3, uint8_t(y * 10), uint8_t(x * 10)});
    return b;
}

std::pair<int, int> Origin(TVLBitmap& B, int32_t x, int32_t y) {
    const TRGB c = B.GetPixels_vl24RGB(x, y);
    return {c.r / 10, c.g / 10};
}

// Where frame pixel (x, y) must come from, as a function worked out by hand.
struct TWarpCase {
    const char* Name;
    std::vector<TVLLine> Source, Target;
    int32_t Steps;
    int (*FromX)(int x, int y);
    int (*FromY)(int x, int y);
};

TEST(FieldWarp, FramesByHand) {
    // The expected columns round as the warp does, by adding 0.5 and truncating.
    // NOLINTBEGIN(bugprone-incorrect-roundings)
    const TWarpCase cases[] = {
        // One line moved by (4, 2): halfway every pixel is displaced by (-2, -1) (u and v are the
        // same against both lines), Trunc(x - 2 + 0.5) limited to the picture.
        {"moved line",
         {{2, 2, 8, 2}},
         {{6, 4, 12, 4}},
         2,
         [](int x, int) { return x < 2 ? 0 : x - 2; },
         [](int, int y) { return y < 1 ? 0 : y - 1; }},
        // Two lines moved alike: the same displacement whatever the weights.
        {"two moved lines",
         {{2, 2, 8, 2}, {1, 7, 1, 3}},
         {{6, 4, 12, 4}, {5, 9, 5, 5}},
         2,
         [](int x, int) { return x < 2 ? 0 : x - 2; },
         [](int, int y) { return y < 1 ? 0 : y - 1; }},
        // (0, 0)-(10, 0) stretched to (0, 0)-(20, 0): halfway the line is 15 long, u = x / 15,
        // so x comes from Trunc(10 x / 15 + 0.5); v = y keeps the rows.
        {"stretched line",
         {{0, 0, 10, 0}},
         {{0, 0, 20, 0}},
         2,
         [](int x, int) { return int(2.0 * x / 3 + 0.5); },
         [](int, int y) { return y; }},
        // Equal lines: every frame is the source.
        {"equal lines",
         {{1, 1, 9, 6}, {3, 7, 11, 0}},
         {{1, 1, 9, 6}, {3, 7, 11, 0}},
         4,
         [](int x, int) { return x; },
         [](int, int y) { return y; }},
        // A line of no length beside a moved one adds nothing.
        {"zero-length line ignored",
         {{2, 2, 8, 2}, {5, 5, 5, 5}},
         {{6, 4, 12, 4}, {5, 5, 5, 5}},
         2,
         [](int x, int) { return x < 2 ? 0 : x - 2; },
         [](int, int y) { return y < 1 ? 0 : y - 1; }},
    };
    // NOLINTEND(bugprone-incorrect-roundings)
    for (const TWarpCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto b = CoordinatePicture(12, 8), before = CoordinatePicture(12, 8);
        Frames frames;
        VLFields_warp(*b, c.Source, c.Target, int32_t(c.Source.size()), c.Steps, frames);
        ASSERT_EQ(frames.size(), size_t(c.Steps - 1));
        EXPECT_TRUE(proctest::SameImage(*b, *before));
        for (auto& f : frames) {  // one frame, or (equal lines) every frame alike
            ASSERT_EQ(f->GetWidth(), 12);
            ASSERT_EQ(f->GetHeight(), 8);
            ASSERT_EQ(f->GetPixelFormat(), vl24RGB);
            for (int32_t y = 0; y < 8; ++y)
                for (int32_t x = 0; x < 12; ++x)
                    EXPECT_EQ(Origin(*f, x, y), std::make_pair(c.FromX(x, y), c.FromY(x, y))) << x << "," << y;
        }
    }
}

TEST(FieldWarp, NothingWithoutGeometryToFollow) {
    const std::vector<TVLLine> one = {{2, 2, 8, 2}}, moved = {{6, 4, 12, 4}}, none;
    auto b = CoordinatePicture(12, 8);
    Frames frames;
    VLFields_warp(*b, one, moved, 1, 1, frames);  // one step: no frame between
    VLFields_warp(*b, none, none, 0, 5, frames);  // no lines
    VLFields_warp(*b, one, moved, 3, 1, frames);  // more lines asked than given, one step
    TVLBitmap grey(12, 8, vl8g);
    VLFields_warp(grey, one, moved, 1, 3, frames);  // not 24-bit
    EXPECT_TRUE(frames.empty());

    // Lines of no length only: the frames are the picture itself, without a division by zero.
    const std::vector<TVLLine> points = {{4, 4, 4, 4}};
    VLFields_warp(*b, points, points, 1, 3, frames);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(proctest::SameImage(*frames[0], *b));
    // More lines asked than the arrays hold: only those given are read.
    VLFields_warp(*b, one, moved, 100, 2, frames);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(Origin(*frames[2], 5, 5), std::make_pair(3, 4));
}

}  // namespace
}  // namespace velbrin
