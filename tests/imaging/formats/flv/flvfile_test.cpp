// The walk of an FLV file's tags: the video frames it finds, in decoding order, each numbered by
// when it is shown; a tag that does not check (a damaged header, a size past the end) passed over
// to the next tag whose header and trailing size agree, the frame after it marked; hostile sizes,
// timestamps and counts read in bounded memory and time, or refused with a reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/formats/flv/flvfile.h"
#include "platform/rtl/streams.h"

namespace velbrin {
namespace {

using TBytes = std::vector<uint8_t>;

struct Tag {
    uint8_t Type;
    uint32_t Time;
    TBytes Data;
};

// The bytes of an FLV file of Tags, each followed by its size, and where each tag begins.
struct Built {
    TBytes Bytes;
    std::vector<size_t> At;
};

void Put(TBytes& B, uint32_t V, int Bytes) {
    for (int k = Bytes - 1; k >= 0; --k) B.push_back(uint8_t(V >> (8 * k)));
}

Built Build(const std::vector<Tag>& Tags) {
    Built b;
    b.Bytes = {'F', 'L', 'V', 1, 0x05, 0, 0, 0, 9, 0, 0, 0, 0};
    for (const Tag& t : Tags) {
        b.At.push_back(b.Bytes.size());
        b.Bytes.push_back(t.Type);
        Put(b.Bytes, uint32_t(t.Data.size()), 3);
        Put(b.Bytes, t.Time & 0xffffff, 3);
        b.Bytes.push_back(uint8_t(t.Time >> 24));
        Put(b.Bytes, 0, 3);
        b.Bytes.insert(b.Bytes.end(), t.Data.begin(), t.Data.end());
        Put(b.Bytes, uint32_t(11 + t.Data.size()), 4);
    }
    return b;
}

// A video tag's data: the FLV variant of H.263 (frame type 1 key, 2 inter) and a few bytes of picture.
TBytes H263(uint8_t FrameType) { return {uint8_t(FrameType << 4 | 2), 0x00, 0x00, 0x84, 0x01, 0x02}; }
// H.264: a sequence header (packet type 0) or a picture (1) shown Composition ms after its timestamp.
TBytes AVC(uint8_t FrameType, uint8_t Packet, int32_t Composition = 0) {
    const uint32_t c = uint32_t(Composition) & 0xffffff;
    return {uint8_t(FrameType << 4 | 7), Packet, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 1, 0x64, 0, 0x0a};
}

// N H.263 frames 40 ms apart, a key frame every four, with sound and script tags among them.
std::vector<Tag> H263Frames(int N) {
    std::vector<Tag> tags = {{18, 0, {2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'}}};
    for (int k = 0; k < N; ++k) {
        tags.push_back({9, uint32_t(40 * k), H263(k % 4 == 0 ? 1 : 2)});
        tags.push_back({8, uint32_t(40 * k), {0x2f, 1, 2, 3}});
    }
    return tags;
}

// The video tag of frame K of H263Frames.
size_t VideoTag(int K) { return 1 + 2 * size_t(K); }

struct WalkCase {
    const char* Name;
    std::function<TBytes()> Make;
    std::vector<int64_t> Shown;  // each frame's number, in decoding order
    int64_t ShownCount = 0;
    uint32_t Resyncs = 0;
    std::vector<size_t> AfterLoss = {};  // the frames read after data the walk lost
    bool Truncated = false;
    const char* Reason = nullptr;  // refused with a reason holding these words
    bool Damaged = false;
};

void PrintTo(const WalkCase& C, std::ostream* Os) { *Os << C.Name; }

class FLVWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(FLVWalk, FindsTheFramesAndNumbersThemByWhenTheyAreShown) {
    const WalkCase& c = GetParam();
    const TBytes bytes = c.Make();
    plat::TMemoryStream stream;
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    TVLFLVVideo video;
    std::string why;
    const bool read = VLReadFLVVideo(stream, video, why);
    if (c.Reason) {
        EXPECT_FALSE(read);
        EXPECT_THAT(why, testing::HasSubstr(c.Reason));
        EXPECT_EQ(video.Damaged, c.Damaged);
        return;
    }
    ASSERT_TRUE(read) << why;
    std::vector<int64_t> shown;
    std::vector<size_t> afterLoss;
    for (size_t k = 0; k < video.Frames.size(); ++k) {
        shown.push_back(video.Frames[k].Shown);
        if (video.Frames[k].AfterLoss) afterLoss.push_back(k);
        // Every frame's data is read from the file, whole or as far as the file holds it.
        std::vector<uint8_t> data;
        EXPECT_TRUE(VLReadFLVFrame(stream, video, uint32_t(k), data, why)) << why;
        EXPECT_EQ(data.size() == video.Frames[k].Size, !video.Frames[k].Cut);
    }
    EXPECT_EQ(shown, c.Shown);
    EXPECT_EQ(video.ShownCount, c.ShownCount);
    EXPECT_EQ(video.Resyncs, c.Resyncs);
    EXPECT_EQ(afterLoss, c.AfterLoss);
    EXPECT_EQ(video.Truncated, c.Truncated);
}

const std::vector<int64_t> kFive = {0, 1, 2, 3, 4};

INSTANTIATE_TEST_SUITE_P(
    Files, FLVWalk,
    ::testing::Values(
        WalkCase{"h263_sound_and_script_passed_over", [] { return Build(H263Frames(5)).Bytes; }, kFive, 5},
        // Decoded I P B B, shown I B B P; the first shown 40 ms after its timestamp.
        WalkCase{"h264_composition_times",
                 [] {
                     return Build({{9, 0, AVC(1, 0)},
                                   {9, 0, AVC(1, 1, 40)},
                                   {9, 40, AVC(2, 1, 120)},
                                   {9, 80, AVC(2, 1, 0)},
                                   {9, 120, AVC(2, 1, 0)},
                                   {9, 160, AVC(2, 2)}})
                         .Bytes;
                 },
                 {0, 3, 1, 2},
                 4},
        WalkCase{"tag_type_damaged",
                 [] {
                     Built b = Build(H263Frames(5));
                     b.Bytes[b.At[VideoTag(2)]] = 0x55;
                     return b.Bytes;
                 },
                 {0, 1, 3, 4},
                 5,
                 1,
                 {2}},
        WalkCase{"tag_size_past_the_end_mid_file",
                 [] {
                     Built b = Build(H263Frames(5));
                     for (int k = 1; k <= 3; ++k) b.Bytes[b.At[VideoTag(2)] + size_t(k)] = 0xff;
                     return b.Bytes;
                 },
                 {0, 1, 3, 4},
                 5,
                 1,
                 {2}},
        WalkCase{"tag_size_one_too_long",
                 [] {
                     Built b = Build(H263Frames(5));
                     ++b.Bytes[b.At[VideoTag(2)] + 3];
                     return b.Bytes;
                 },
                 {0, 1, 3, 4},
                 5,
                 1,
                 {2}},
        // A video tag whose data is zeroed (its header and sizes whole): no frame of the stream's codec.
        WalkCase{"tag_data_zeroed",
                 [] {
                     Built b = Build(H263Frames(5));
                     for (size_t k = 0; k < 6; ++k) b.Bytes[b.At[VideoTag(3)] + 11 + k] = 0;
                     return b.Bytes;
                 },
                 {0, 1, 2, 4},
                 5,
                 0,
                 {3}},
        // The first picture's data zeroed: the frames after it keep the numbers their times give
        // them, counted from when a stream timed from 0 shows its first (its key frames are shown
        // 40 ms after they are decoded).
        WalkCase{"h264_first_picture_lost",
                 [] {
                     return Build({{9, 0, AVC(1, 0)},
                                   {9, 0, TBytes(9, 0)},
                                   {9, 40, AVC(2, 1, 120)},
                                   {9, 80, AVC(2, 1, 0)},
                                   {9, 120, AVC(2, 1, 0)},
                                   {9, 160, AVC(1, 1, 40)}})
                         .Bytes;
                 },
                 {3, 1, 2, 4},
                 5,
                 0,
                 {0}},
        // Trailing sizes a writer got wrong, the tags after them whole: every one a loop back to the file's start.
        WalkCase{"trailing_sizes_point_back",
                 [] {
                     Built b = Build(H263Frames(5));
                     for (size_t k = 1; k < b.At.size(); ++k)
                         for (size_t j = 1; j <= 4; ++j) b.Bytes[b.At[k] - j] = uint8_t(j == 1 ? b.At[k] - 4 : 0);
                     return b.Bytes;
                 },
                 kFive, 5},
        WalkCase{"cut_inside_the_last_frame",
                 [] {
                     TBytes bytes = Build(H263Frames(5)).Bytes;
                     bytes.resize(bytes.size() - 4 - 15 - 4 - 3);  // the last sound tag, and 3 bytes of picture
                     return bytes;
                 },
                 kFive,
                 5,
                 0,
                 {},
                 true},
        WalkCase{"cut_inside_a_tag_header",
                 [] {
                     Built b = Build(H263Frames(5));
                     b.Bytes.resize(b.At[VideoTag(4)] + 6);
                     return b.Bytes;
                 },
                 {0, 1, 2, 3},
                 4,
                 0,
                 {},
                 true},
        WalkCase{
            "timestamp_leaps_2p32_ms",
            [] {
                return Build({{9, 0, H263(1)}, {9, 40, H263(2)}, {9, 80, H263(2)}, {9, 0xffffffff, H263(2)}}).Bytes;
            },
            {0, 1, 2, 3},
            4},
        WalkCase{"a_lost_frame_keeps_its_number",
                 [] {
                     return Build({{9, 0, H263(1)}, {9, 40, H263(2)}, {9, 120, H263(2)}, {9, 160, H263(2)}}).Bytes;
                 },
                 {0, 1, 3, 4},
                 5},
        WalkCase{"rounded_times_of_30_frames_a_second",
                 [] {
                     std::vector<Tag> tags;
                     for (int k = 0; k < 300; ++k)
                         if (k != 200) tags.push_back({9, uint32_t(k * 1000 / 30), H263(k % 30 == 0 ? 1 : 2)});
                     return Build(tags).Bytes;
                 },
                 [] {
                     std::vector<int64_t> shown;
                     for (int k = 0; k < 300; ++k)
                         if (k != 200) shown.push_back(k);
                     return shown;
                 }(),
                 300},
        WalkCase{"not_flv",
                 [] { return TBytes{'F', 'L', 'X', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}; },
                 {},
                 0,
                 0,
                 {},
                 false,
                 "no FLV file"},
        WalkCase{"empty", [] { return TBytes{}; }, {}, 0, 0, {}, false, "no FLV file"},
        // The first tag looked for after the header's 9 bytes.
        WalkCase{"header_size_2p32",
                 [] {
                     Built b = Build(H263Frames(2));
                     for (size_t k = 5; k < 9; ++k) b.Bytes[k] = 0xff;
                     return b.Bytes;
                 },
                 {0, 1},
                 2},
        WalkCase{"no_video_tag",
                 [] {
                     return Build({{8, 0, {0x2f, 1}}, {8, 40, {0x2f, 2}}}).Bytes;
                 },
                 {},
                 0,
                 0,
                 {},
                 false,
                 "no video tag"},
        WalkCase{"a_lost_frame_among_few",
                 [] {
                     return Build({{9, 0, H263(1)}, {9, 80, H263(2)}, {9, 120, H263(2)}}).Bytes;
                 },
                 {0, 2, 3},
                 4},
        WalkCase{"codec_of_an_extended_header",
                 [] {
                     return Build({{9, 0, {0x90, 'h', 'v', 'c', '1', 0, 0, 0}}, {9, 40, {0xa1, 'h', 'v', 'c', '1', 0}}})
                         .Bytes;
                 },
                 {},
                 0,
                 0,
                 {},
                 false,
                 "codec the reader does not read"},
        WalkCase{"h264_without_a_record",
                 [] {
                     return Build({{9, 0, AVC(1, 1)}, {9, 40, AVC(2, 1)}}).Bytes;
                 },
                 {},
                 0,
                 0,
                 {},
                 false,
                 "states no decoder configuration"},
        WalkCase{"h264_record_changes",
                 [] {
                     TBytes other = AVC(1, 0);
                     other.back() = 0x1f;
                     return Build({{9, 0, AVC(1, 0)}, {9, 0, AVC(1, 1)}, {9, 40, other}, {9, 40, AVC(1, 1)}}).Bytes;
                 },
                 {},
                 0,
                 0,
                 {},
                 false,
                 "format changes"},
        // Some 140,000 video tags of no data.
        WalkCase{"empty_video_tags_filling_2_mib",
                 [] {
                     TBytes bytes = Build({}).Bytes;
                     const TBytes header = {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11};
                     while (bytes.size() < (size_t(2) << 20)) bytes.insert(bytes.end(), header.begin(), header.end());
                     return bytes;
                 },
                 {},
                 0,
                 0,
                 {},
                 false,
                 "hold no picture",
                 true},
        // Tag headers everywhere whose sizes point past the end or at trailing sizes that disagree.
        WalkCase{"resync_through_2_mib_of_near_headers",
                 [] {
                     TBytes bytes = Build({{9, 0, H263(1)}}).Bytes;
                     const TBytes near = {9, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2b};
                     while (bytes.size() < (size_t(2) << 20)) bytes.insert(bytes.end(), near.begin(), near.end());
                     return bytes;
                 },
                 {0},
                 1,
                 0,
                 {},
                 false}),
    [](const ::testing::TestParamInfo<WalkCase>& I) { return std::string(I.param.Name); });

}  // namespace
}  // namespace velbrin
