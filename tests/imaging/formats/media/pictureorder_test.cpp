// The picture order reader: where each chunk of a B-frame stream is shown, told from the codec's
// own headers, against ffprobe's order of the frames; streams written here bit by bit for what an
// encoder does not make at will (an H.264 count that wraps, a count type not followed); and
// hostile bytes, which give "unknown", never a crash.
#include "imaging/formats/media/pictureorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/formats/avi/avifile.h"
#include "imaging/formats/avi/avikeyframes.h"
#include "platform/rtl/streams.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using TCodec = TVLPictureOrder::TCodec;

struct OrderCase {
    const char* Name;
    const char* Make;
    TCodec Codec;
    // Decoding from a key frame on places its pictures (false: a key frame that is no IDR picture,
    // whose count goes on from one before it: its places are unknown until the next IDR picture).
    bool FromEveryKey = true;
};

void PrintTo(const OrderCase& C, std::ostream* Os) { *Os << C.Name; }

class PictureOrderOfFfmpegStreams : public ::testing::TestWithParam<OrderCase> {};

// Every chunk's place is ffprobe's, read from the start and again from each key frame on (as a
// seek starts decoding there), where it is not unknown; never another.
TEST_P(PictureOrderOfFfmpegStreams, EveryChunkIsPlacedWhereFfprobeShowsIt) {
    REQUIRE_TOOL("ffmpeg");
    const OrderCase& c = GetParam();
    qmtest::TempDir dir;
    const std::string file = dir.File("x.avi");
    const std::string command = std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=96x64:rate=25 ") +
                                "-frames:v 70 " + c.Make + " '" + file + "'";
    ASSERT_EQ(qmtest::RunCommand(command), 0) << command;
    const std::vector<int64_t> expected = qmtest::FfprobeShownPlaces(file);
    TVLAVIReader reader(std::make_unique<plat::TFileStream>(file, plat::fmOpenRead));
    ASSERT_EQ(reader.FramesFound(), expected.size());
    EXPECT_EQ(TVLAVIKeyFrames(reader.Format().bmiHeader.biCompression, reader.FormatExtra()).Bitstream(),
              c.Codec == TCodec::H264     ? TVLAVIKeyFrames::TBitstream::H264
              : c.Codec == TCodec::MPEG12 ? TVLAVIKeyFrames::TBitstream::MPEG12
                                          : TVLAVIKeyFrames::TBitstream::MPEG4Part2);
    std::vector<std::vector<uint8_t>> chunks;
    for (uint32_t k = 0; k < reader.FramesFound(); ++k) {
        TVLAVIFrameData data;
        std::string why;
        ASSERT_TRUE(reader.ReadFrame(k, data, why)) << why;
        chunks.push_back(std::move(data.Bytes));
    }
    TVLPictureOrder order(c.Codec, reader.FormatExtra(), reader.StreamInfo().dwScale, reader.StreamInfo().dwRate);
    int reordered = 0;
    for (size_t k = 0; k < chunks.size(); ++k) {
        EXPECT_EQ(order.Place(int64_t(k), chunks[k].data(), chunks[k].size()), expected[k]) << "chunk " << k;
        reordered += expected[k] != int64_t(k);
    }
    EXPECT_GT(reordered, 10) << "the stream shows its frames in another order than it holds them";
    for (size_t from = 1; from < chunks.size(); ++from) {
        if (!reader.IsKeyFrame(uint32_t(from))) continue;
        SCOPED_TRACE("from key frame " + std::to_string(from));
        for (size_t k = from; k < std::min(chunks.size(), from + 12); ++k) {
            const int64_t place = order.Place(int64_t(k), chunks[k].data(), chunks[k].size());
            if (c.FromEveryKey || place != TVLPictureOrder::kUnknown) {
                EXPECT_EQ(place, expected[k]) << "chunk " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, PictureOrderOfFfmpegStreams,
    ::testing::Values(OrderCase{"h264_pyramid",
                                "-c:v libx264 -pix_fmt yuv420p -bf 3 -x264-params "
                                "b-pyramid=normal:b-adapt=0:keyint=20:min-keyint=20:scenecut=0",
                                TCodec::H264},
                      OrderCase{"h264_default", "-c:v libx264 -pix_fmt yuv420p -bf 3", TCodec::H264},
                      OrderCase{"h264_open_groups", "-c:v libx264 -pix_fmt yuv420p -bf 3 -g 20 -x264-params open-gop=1",
                                TCodec::H264, false},
                      OrderCase{"mpeg2_open_groups", "-c:v mpeg2video -q:v 3 -bf 3 -g 12 -flags -cgop", TCodec::MPEG12},
                      OrderCase{"mpeg2_closed_groups",
                                "-c:v mpeg2video -q:v 3 -bf 2 -g 9 -flags +cgop -sc_threshold 1000000000",
                                TCodec::MPEG12},
                      OrderCase{"mpeg4_bf3", "-c:v mpeg4 -q:v 3 -bf 3 -g 12", TCodec::MPEG4Part2},
                      OrderCase{"mpeg4_bf2_closed_groups",
                                "-c:v mpeg4 -q:v 3 -bf 2 -g 15 -flags +cgop -sc_threshold 1000000000",
                                TCodec::MPEG4Part2}),
    [](const ::testing::TestParamInfo<OrderCase>& i) { return std::string(i.param.Name); });

// MPEG-4 Part 2: a chunk of two VOPs (B-frames packed with the frame after them) and a VOP not
// coded (vop_coded 0, the frame repeats the one before) tell no place; the chunks after them do.
TEST(PictureOrderOfMPEG4, PackedAndUncodedVopsAreUnknown) {
    REQUIRE_TOOL("ffmpeg");
    qmtest::TempDir dir;
    const std::string file = dir.File("x.avi");
    ASSERT_EQ(qmtest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 20 "
                                 "-c:v mpeg4 -q:v 3 -bf 2 -g 12 '" +
                                 file + "'"),
              0);
    const std::vector<int64_t> expected = qmtest::FfprobeShownPlaces(file);
    TVLAVIReader reader(std::make_unique<plat::TFileStream>(file, plat::fmOpenRead));
    std::vector<std::vector<uint8_t>> chunks;
    for (uint32_t k = 0; k < reader.FramesFound(); ++k) {
        TVLAVIFrameData data;
        std::string why;
        ASSERT_TRUE(reader.ReadFrame(k, data, why)) << why;
        chunks.push_back(std::move(data.Bytes));
    }
    ASSERT_GE(chunks.size(), 8u);
    TVLPictureOrder order(TCodec::MPEG4Part2, reader.FormatExtra(), reader.StreamInfo().dwScale,
                          reader.StreamInfo().dwRate);
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(order.Place(int64_t(k), chunks[k].data(), chunks[k].size()), expected[k]);
    // Chunk 3 with chunk 4's VOP after it.
    std::vector<uint8_t> packed = chunks[3];
    packed.insert(packed.end(), chunks[4].begin(), chunks[4].end());
    EXPECT_EQ(order.Place(3, packed.data(), packed.size()), TVLPictureOrder::kUnknown);
    // Chunk 5 with its vop_coded bit cleared: after the VOP start code, vop_coding_type (2 bits),
    // modulo_time_base (ones and a zero), a marker, vop_time_increment (5 bits at a resolution of
    // 25), a marker.
    std::vector<uint8_t> uncoded = chunks[5];
    const uint8_t vop[] = {0, 0, 1, 0xB6};
    const auto at = std::search(uncoded.begin(), uncoded.end(), vop, vop + 4);
    ASSERT_NE(at, uncoded.end());
    size_t bit = size_t(at - uncoded.begin() + 4) * 8 + 2;
    const auto bitAt = [&](size_t B) { return (uncoded[B / 8] >> (7 - B % 8)) & 1; };
    while (bitAt(bit)) ++bit;
    bit += 1 + 1 + 5 + 1;
    ASSERT_EQ(bitAt(bit - 1), 1) << "the marker before vop_coded";
    ASSERT_EQ(bitAt(bit), 1) << "vop_coded";
    uncoded[bit / 8] &= uint8_t(~(0x80 >> (bit % 8)));
    EXPECT_EQ(order.Place(5, uncoded.data(), uncoded.size()), TVLPictureOrder::kUnknown);
    for (size_t k = 6; k < chunks.size(); ++k)
        EXPECT_EQ(order.Place(int64_t(k), chunks[k].data(), chunks[k].size()), expected[k]) << "chunk " << k;
}

// --- H.264 written bit by bit -------------------------------------------------------------------

class TBitWriter {
public:
    void U(uint32_t Value, int Count) {
        for (int k = Count - 1; k >= 0; --k) Bit((Value >> k) & 1);
    }
    void UE(uint32_t Value) {
        const uint64_t v = uint64_t(Value) + 1;
        int bits = 0;
        while ((v >> bits) > 1) ++bits;
        U(0, bits);
        for (int k = bits; k >= 0; --k) Bit(uint32_t(v >> k) & 1);
    }
    // A unit: start code, header byte, these bits with a stop bit, emulation prevention added.
    std::vector<uint8_t> Unit(uint8_t Header) {
        Bit(1);
        while (FBits % 8) Bit(0);
        std::vector<uint8_t> out = {0, 0, 0, 1, Header};
        int zeros = 0;
        for (const uint8_t b : FBytes) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        FBytes.clear();
        FBits = 0;
        return out;
    }

private:
    void Bit(uint32_t B) {
        if (FBits % 8 == 0) FBytes.push_back(0);
        FBytes.back() |= uint8_t(B << (7 - FBits % 8));
        ++FBits;
    }
    std::vector<uint8_t> FBytes;
    int FBits = 0;
};

// A baseline sequence parameter set: frames only, count type CountType, counts of LsbBits bits.
std::vector<uint8_t> Sequence(uint32_t CountType, uint32_t LsbBitsMinus4, uint32_t Id = 0) {
    TBitWriter w;
    w.U(66, 8);
    w.U(0, 8);
    w.U(30, 8);
    w.UE(Id);
    w.UE(0);  // frame_num of 4 bits
    w.UE(CountType);
    if (CountType == 0) w.UE(LsbBitsMinus4);
    if (CountType == 1) {
        w.U(0, 1);
        w.UE(0);
        w.UE(0);
        w.UE(0);
    }
    w.UE(1);
    w.U(0, 1);
    w.UE(5);
    w.UE(3);
    w.U(1, 1);  // frame_mbs_only_flag
    w.U(0, 3);
    return w.Unit(0x67);
}

std::vector<uint8_t> PictureSet() {
    TBitWriter w;
    w.UE(0);
    w.UE(0);
    w.U(0, 2);
    w.UE(0);
    w.UE(0);
    w.UE(0);
    w.U(0, 2);
    return w.Unit(0x68);
}

// A slice: an IDR picture's, or a reference or not; Lsb of LsbBits bits (none for count type 2).
std::vector<uint8_t> Slice(bool Idr, bool Reference, uint32_t FrameNum, uint32_t Lsb, int LsbBits) {
    TBitWriter w;
    w.UE(0);
    w.UE(Idr ? 7 : Reference ? 5 : 6);
    w.UE(0);
    w.U(FrameNum % 16, 4);
    if (Idr) w.UE(0);
    if (LsbBits > 0) w.U(Lsb, LsbBits);
    w.U(0x5A, 8);
    return w.Unit(Idr ? 0x65 : Reference ? 0x41 : 0x01);
}

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> Parts) {
    std::vector<uint8_t> out;
    for (const auto& p : Parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Counts of 4 bits wrap every 8 frames: the high part carried on places every frame, through
// three wraps, in a stream of I P B B groups (each P shown after the two B-frames decoded after it).
TEST(PictureOrderOfH264, CountsThatWrapArePlacedByTheirHighPartCarriedOn) {
    TVLPictureOrder order(TCodec::H264, {}, 1, 25);
    const std::vector<uint8_t> idr = Joined({Sequence(0, 0), PictureSet(), Slice(true, true, 0, 0, 4)});
    EXPECT_EQ(order.Place(0, idr.data(), idr.size()), 0);
    int64_t chunk = 1;
    uint32_t frameNum = 1;
    for (int64_t p = 3; p < 32; p += 3) {
        const uint32_t count = uint32_t(2 * p);
        const std::vector<uint8_t> ref = Slice(false, true, frameNum, count % 16, 4);
        EXPECT_EQ(order.Place(chunk++, ref.data(), ref.size()), p);
        for (int64_t b = p - 2; b < p; ++b) {
            const std::vector<uint8_t> bi = Slice(false, false, frameNum + 1, uint32_t(2 * b) % 16, 4);
            EXPECT_EQ(order.Place(chunk++, bi.data(), bi.size()), b);
        }
        ++frameNum;
    }
}

// Count type 2 shows the pictures in the order decoded; type 1 is not followed.
TEST(PictureOrderOfH264, CountTypeTwoIsDecodingOrderAndTypeOneIsUnknown) {
    TVLPictureOrder two(TCodec::H264, Joined({Sequence(2, 0), PictureSet()}), 1, 25);
    for (int64_t k = 0; k < 4; ++k) {
        const std::vector<uint8_t> s = Slice(k == 0, true, uint32_t(k), 0, 0);
        EXPECT_EQ(two.Place(k, s.data(), s.size()), k);
    }
    TVLPictureOrder one(TCodec::H264, {}, 1, 25);
    const std::vector<uint8_t> s = Joined({Sequence(1, 0), PictureSet(), Slice(true, true, 0, 0, 0)});
    EXPECT_EQ(one.Place(0, s.data(), s.size()), TVLPictureOrder::kUnknown);
}

// A lost IDR picture (an empty key frame's chunk): the pictures after it count from it when the
// first one follows an IDR picture's frame_num; a later IDR picture places again.
TEST(PictureOrderOfH264, PlacesAfterALostKeyFrameCountFromItOrAreUnknown) {
    TVLPictureOrder order(TCodec::H264, Joined({Sequence(0, 2), PictureSet()}), 1, 25);
    const std::vector<uint8_t> idr = Slice(true, true, 0, 0, 6);
    EXPECT_EQ(order.Place(0, idr.data(), idr.size()), 0);
    for (uint32_t k = 1; k < 10; ++k) {
        const std::vector<uint8_t> ref = Slice(false, true, k, 2 * k, 6);
        EXPECT_EQ(order.Place(k, ref.data(), ref.size()), k);
    }
    order.KeyLost(10);
    const std::vector<uint8_t> p = Slice(false, true, 1, 6, 6);
    EXPECT_EQ(order.Place(11, p.data(), p.size()), 13);
    order.KeyLost(20);
    const std::vector<uint8_t> far = Slice(false, true, 5, 6, 6);  // no IDR picture's successor
    EXPECT_EQ(order.Place(21, far.data(), far.size()), TVLPictureOrder::kUnknown);
    // Two chunks lost after frame_num 2: had they been other reference pictures, the next
    // frame_num would be 3 to 5, so 1 follows a lost IDR picture at the second.
    for (uint32_t k = 22; k < 25; ++k) {
        const std::vector<uint8_t> ref = Slice(k == 22, true, k - 22, 2 * (k - 22), 6);
        EXPECT_EQ(order.Place(k, ref.data(), ref.size()), k);
    }
    order.KeyLost(26);
    const std::vector<uint8_t> one = Slice(false, true, 1, 4, 6);
    EXPECT_EQ(order.Place(27, one.data(), one.size()), 28);
    // Four chunks lost after frame_num 0: frame_num 1 could be theirs.
    const std::vector<uint8_t> idr2 = Slice(true, true, 0, 0, 6);
    EXPECT_EQ(order.Place(41, idr2.data(), idr2.size()), 41);
    order.KeyLost(45);
    EXPECT_EQ(order.Place(46, one.data(), one.size()), TVLPictureOrder::kUnknown);
    // Restarted (a seek) at a picture that is no IDR: unknown until one comes.
    order.Restart();
    EXPECT_EQ(order.Place(30, p.data(), p.size()), TVLPictureOrder::kUnknown);
    EXPECT_EQ(order.Place(31, idr.data(), idr.size()), 31);
    // The same place twice in a group is not given the second time.
    const std::vector<uint8_t> twice = Slice(false, false, 1, 0, 6);
    EXPECT_EQ(order.Place(32, twice.data(), twice.size()), TVLPictureOrder::kUnknown);
}

// --- hostile bytes ------------------------------------------------------------------------------

std::vector<uint8_t> Noise(size_t Size, uint32_t Seed) {
    std::vector<uint8_t> out(Size);
    for (uint8_t& b : out) {
        Seed = Seed * 1103515245u + 12345u;
        b = uint8_t(Seed >> 16);
    }
    return out;
}

TEST(PictureOrderOfHostileBytes, GiveUnknownNeverACrash) {
    const std::vector<uint8_t> sps = Sequence(0, 2);
    std::vector<std::vector<uint8_t>> inputs = {
        {},
        {0, 0, 1},
        {0, 0, 1, 0x65},
        {0, 0, 1, 0xB6},
        {0, 0, 1, 0x00, 0xFF},
        {0, 0, 1, 0xB8, 0, 0, 1, 0x00},
        Noise(4096, 1),
        Noise(100, 2),
        std::vector<uint8_t>(300, 0),
        std::vector<uint8_t>(300, 0xFF),
    };
    // Sequence parameter sets cut short, and with absurd values: a count of 116 bits, set 1000,
    // Exp-Golomb numbers of 40 leading zeros.
    for (size_t cut = 4; cut < sps.size(); ++cut) inputs.emplace_back(sps.begin(), sps.begin() + long(cut));
    inputs.push_back(Joined({Sequence(0, 112), PictureSet(), Slice(true, true, 0, 0, 6)}));
    inputs.push_back(Joined({Sequence(0, 0, 1000), PictureSet(), Slice(true, true, 0, 0, 4)}));
    inputs.push_back({0, 0, 1, 0x67, 100, 0, 30, 0, 0, 0, 0, 0, 0x80});
    inputs.push_back({0, 0, 1, 0x65, 0x80, 0, 0, 0, 0, 0, 0x01});
    // A slice cut inside its header, after good parameter sets.
    const std::vector<uint8_t> whole = Joined({Sequence(0, 2), PictureSet(), Slice(true, true, 0, 0, 6)});
    for (size_t cut = whole.size() - 6; cut < whole.size() - 1; ++cut)
        inputs.emplace_back(whole.begin(), whole.begin() + long(cut));
    // A VOL that states a resolution of 0, a VOP of 61 seconds' modulo bits.
    inputs.push_back({0, 0, 1, 0x20, 0x00, 0x86, 0x84, 0x00, 0x00, 0x0F});
    inputs.push_back({0, 0, 1, 0xB6, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    for (const TCodec codec : {TCodec::H264, TCodec::MPEG12, TCodec::MPEG4Part2, TCodec::Unknown}) {
        TVLPictureOrder order(codec, Noise(64, 3), 1, 25);
        int64_t index = 0;
        for (const std::vector<uint8_t>& bytes : inputs) {
            const int64_t place = order.Place(index, bytes.data(), bytes.size());
            EXPECT_TRUE(place == TVLPictureOrder::kUnknown || (place >= 0 && place < index + 64))
                << "input " << index << " gave " << place;
            ++index;
        }
        EXPECT_EQ(order.Place(index, nullptr, 0), TVLPictureOrder::kUnknown);
    }
}

}  // namespace
}  // namespace velbrin
