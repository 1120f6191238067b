// The frames of a video as shown, from the times its container states for its chunks: which of the
// decoder's pictures each frame is, why a frame has none, and where each chunk given goes.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/devices/shownframes.h"

namespace plat {
namespace {

using TLeftOut = TShownFrames::TLeftOut;
constexpr TLeftOut kGiven = TLeftOut::Given;
constexpr int64_t kNone = TShownFrames::kNoChunk;

struct ShownCase {
    const char* Name;
    std::vector<TShownFrames::TChunk> Chunks;  // in decoding order
    std::vector<int64_t> Shows;                // per frame: its chunk
    std::vector<int64_t> Pictures;             // per frame: the decoder's picture, -1 none
    std::vector<TLeftOut> Missing;             // per frame
    std::vector<int64_t> Places;               // per chunk given: where its picture goes
};

void PrintTo(const ShownCase& C, std::ostream* Os) { *Os << C.Name; }

class ShownFrames : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownFrames, EachFrameIsItsChunksPictureOrSaysWhyItHasNone) {
    const ShownCase& c = GetParam();
    const TShownFrames shown(c.Chunks, c.Shows);
    ASSERT_EQ(shown.FrameCount(), int64_t(c.Shows.size()));
    for (int64_t k = 0; k < shown.FrameCount(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(shown.Picture(k), c.Pictures[size_t(k)]);
        EXPECT_EQ(shown.Missing(k), c.Missing[size_t(k)]);
        // A refusal names the frame exactly when it has no picture.
        const std::string refusal = shown.Refusal(k);
        EXPECT_EQ(refusal.empty(), c.Pictures[size_t(k)] >= 0) << refusal;
        if (!refusal.empty()) {
            EXPECT_EQ(refusal.rfind("frame " + std::to_string(k) + " ", 0), 0u) << refusal;
        }
    }
    std::vector<int64_t> places;
    for (size_t k = 0; k < shown.Given().size(); ++k) places.push_back(shown.PlaceOfGiven(int64_t(k)));
    EXPECT_EQ(places, c.Places);
    // Past either end: no picture, no place.
    EXPECT_EQ(shown.Picture(-1), -1);
    EXPECT_EQ(shown.Picture(shown.FrameCount()), -1);
    EXPECT_EQ(shown.PlaceOfGiven(int64_t(shown.Given().size())), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ShownFrames,
    ::testing::Values(
        // I P B B in decoding order, shown I B B P: the B-frames' pictures come out before P's.
        ShownCase{"b_frames_reordered",
                  {{0, kGiven}, {3, kGiven}, {1, kGiven}, {2, kGiven}},
                  {0, 2, 3, 1},
                  {0, 1, 2, 3},
                  {kGiven, kGiven, kGiven, kGiven},
                  {0, 3, 1, 2}},
        // An edit list that shows the second sample twice: both frames are its one picture.
        ShownCase{"edit_shows_a_sample_twice",
                  {{0, kGiven}, {1, kGiven}, {2, kGiven}},
                  {0, 1, 1, 2},
                  {0, 1, 1, 2},
                  {kGiven, kGiven, kGiven, kGiven},
                  {0, 1, 2}},
        // A stream copy cut: the first sample refers to the frames before the cut, and a B-frame
        // after the key frame is shown before it. The pictures are counted from the key frame's.
        ShownCase{"frames_before_the_first_key_frame",
                  {{0, TLeftOut::BeforeKey}, {2, kGiven}, {1, TLeftOut::BeforeKey}, {4, kGiven}, {3, kGiven}},
                  {0, 2, 1, 4, 3},
                  {-1, -1, 0, 1, 2},
                  {TLeftOut::BeforeKey, TLeftOut::BeforeKey, kGiven, kGiven, kGiven},
                  {0, 2, 1}},
        // An empty sample and a file cut short: their frames keep their numbers, the pictures
        // after an empty one are counted without it.
        ShownCase{"empty_sample_and_past_the_end",
                  {{0, kGiven}, {1, TLeftOut::Empty}, {2, kGiven}, {3, TLeftOut::PastTheEnd}},
                  {0, 1, 2, 3},
                  {0, -1, 1, -1},
                  {kGiven, TLeftOut::Empty, kGiven, TLeftOut::PastTheEnd},
                  {0, 1}},
        // FLV tags decoded at 40, 80, 120 and 160 ms with composition times 40, -40, 0 and 0: shown
        // at 80, 40, 120 and 160. The tag of frame 0 was lost (no chunk), the third tag is cut (no
        // data): their frames keep their numbers.
        ShownCase{"flv_composition_times_and_a_lost_tag",
                  {{80, kGiven}, {40, kGiven}, {120, TLeftOut::NoData}, {160, kGiven}},
                  {kNone, 1, 0, 2, 3},
                  {-1, 0, 1, -1, 2},
                  {TLeftOut::NoData, kGiven, kGiven, TLeftOut::NoData, kGiven},
                  {1, 0, 2}},
        // Chunks shown at the same time are shown in decoding order; a frame naming a chunk the
        // list does not hold has none.
        ShownCase{"equal_times_and_a_chunk_out_of_range",
                  {{5, kGiven}, {5, kGiven}},
                  {1, 0, 7, -3},
                  {1, 0, -1, -1},
                  {kGiven, kGiven, TLeftOut::NoData, TLeftOut::NoData},
                  {0, 1}}),
    [](const ::testing::TestParamInfo<ShownCase>& I) { return std::string(I.param.Name); });

TEST(ShownFrames, RefusalsSayWhyAFrameHasNoPicture) {
    const TShownFrames shown({{0, TLeftOut::BeforeKey}, {1, TLeftOut::Empty}, {2, TLeftOut::PastTheEnd}},
                             {0, 1, 2, kNone});
    EXPECT_EQ(shown.Refusal(0),
              "frame 0 is shown before the file's first key frame and refers to pictures the file does not hold");
    EXPECT_EQ(shown.Refusal(1), "frame 1 holds no data");
    EXPECT_EQ(shown.Refusal(2), "frame 2 could not be decoded: its data lies past the end of the file");
    EXPECT_EQ(shown.Refusal(3), "frame 3 has no picture: the file holds no data for it (damaged or cut)");
    EXPECT_TRUE(shown.Given().empty());
}

// Frames on a rate: frame K's time and the frame nearest a time are each other's inverse, to the
// nanosecond, over rates whose frames do not last a whole number of nanoseconds.
TEST(ShownFrames, TimesOnARateAndFramesAtATimeAreInverse) {
    constexpr int64_t kFirst = 7000000;
    for (const auto& [num, den] : {std::pair{25, 1}, std::pair{30000, 1001}, std::pair{24000, 1001}, std::pair{3, 1}})
        for (const int64_t k : {int64_t(0), int64_t(1), int64_t(2), int64_t(999), int64_t(1) << 20}) {
            const int64_t time = TShownFrames::TimeOnRate(k, kFirst, num, den);
            EXPECT_EQ(TShownFrames::FrameOnRate(uint64_t(time - kFirst), num, den), k) << num << "/" << den;
            EXPECT_NEAR(double(time - kFirst), double(k) * 1e9 * den / num, 0.5) << num << "/" << den;
        }
    // To the nearest frame, a half rounding up: 25 frames a second, 40 ms each.
    EXPECT_EQ(TShownFrames::TimeOnRate(3, 1000, 25, 1), 1000 + 120000000);
    EXPECT_EQ(TShownFrames::FrameOnRate(19999999, 25, 1), 0);
    EXPECT_EQ(TShownFrames::FrameOnRate(20000000, 25, 1), 1);
    EXPECT_EQ(TShownFrames::FrameOnRate(59999999, 25, 1), 1);
    // Without a rate every frame is at the first time, and every time is frame 0.
    EXPECT_EQ(TShownFrames::TimeOnRate(9, kFirst, 0, 1), kFirst);
    EXPECT_EQ(TShownFrames::FrameOnRate(123456789, 25, 0), 0);
}

}  // namespace
}  // namespace plat
