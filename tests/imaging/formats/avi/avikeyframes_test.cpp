// Key frames told from the first bytes of a frame's chunk, as the AVI reader tells them in a file
// without an index: a picture that refers to no other counts only with the stream headers a reset
// decoder needs before it (in the chunk or in the format record), and bytes that end before they
// tell count as no key frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/formats/avi/avifile.h"
#include "imaging/formats/avi/avikeyframes.h"
#include "imaging/formats/avi/avipackedbframes.h"

namespace velbrin {
namespace {

using TBytes = std::vector<uint8_t>;

// MPEG-4 Part 2: a visual object sequence, a video object layer, and VOPs of each coding type.
const TBytes kVOS = {0, 0, 1, 0xB0, 0x01}, kVOL = {0, 0, 1, 0x20, 0x00, 0x86, 0xC4};
const TBytes kIVOP = {0, 0, 1, 0xB6, 0x10, 0x60}, kPVOP = {0, 0, 1, 0xB6, 0x50, 0x60};
// H.264: parameter sets, an IDR slice, and slices that are no IDR of type I (7), P (5) and I (2).
const TBytes kSPS = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x0A}, kPPS = {0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
const TBytes kIDR = {0, 0, 1, 0x65, 0x88, 0x84}, kSliceI7 = {0, 0, 1, 0x41, 0x88, 0x21};
const TBytes kSliceP = {0, 0, 1, 0x41, 0x98, 0x21}, kSliceI2 = {0, 0, 1, 0x21, 0xB0, 0x21};
// MPEG-1/2: a sequence header, a group of pictures, and pictures of each coding type.
const TBytes kSeq = {0, 0, 1, 0xB3, 0x01, 0x00, 0x10}, kGOP = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00};
const TBytes kPicI = {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF}, kPicB = {0, 0, 1, 0x00, 0x00, 0x1F, 0xFF};

TBytes Cat(std::initializer_list<TBytes> Parts) {
    TBytes all;
    for (const TBytes& p : Parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct KeyCase {
    const char* Name;
    const char* Code;  // the stream's four-character code
    TBytes Extra;      // the format record after its bitmap header
    TBytes Chunk;      // the frame's first bytes
    bool Key;
};

void PrintTo(const KeyCase& C, std::ostream* Os) { *Os << C.Name; }

class AVIKeyFrames : public ::testing::TestWithParam<KeyCase> {};

TEST_P(AVIKeyFrames, AreToldFromTheChunksBytes) {
    const KeyCase& c = GetParam();
    const TVLAVIKeyFrames keys(VLAVIFourCC({c.Code[0], c.Code[1], c.Code[2], c.Code[3], 0}), c.Extra);
    EXPECT_EQ(keys.IsKey(c.Chunk.data(), c.Chunk.size()), c.Key);
    // Any shorter start of the chunk tells no more than the whole.
    for (size_t n = 0; !c.Key && n < c.Chunk.size(); ++n) EXPECT_FALSE(keys.IsKey(c.Chunk.data(), n)) << n << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, AVIKeyFrames,
    ::testing::Values(
        KeyCase{"mpeg4_i_vop_after_its_layer", "FMP4", {}, Cat({kVOS, kVOL, kIVOP}), true},
        KeyCase{"mpeg4_lower_case_code", "xvid", {}, Cat({kVOL, kIVOP}), true},
        KeyCase{"mpeg4_i_vop_without_a_layer", "DIVX", {}, kIVOP, false},
        KeyCase{"mpeg4_i_vop_layer_in_the_format", "DX50", kVOL, kIVOP, true},
        KeyCase{"mpeg4_p_vop_after_its_layer", "XVID", {}, Cat({kVOL, kPVOP}), false},
        KeyCase{"mpeg4_ends_at_the_vop_start_code", "FMP4", {}, Cat({kVOL, {0, 0, 1, 0xB6}}), false},
        KeyCase{"h264_idr_after_parameter_sets", "H264", {}, Cat({kSPS, kPPS, kIDR}), true},
        KeyCase{"h264_idr_without_parameter_sets", "H264", {}, kIDR, false},
        KeyCase{"h264_idr_parameter_sets_in_the_format", "X264", Cat({kSPS, kPPS}), kIDR, true},
        KeyCase{"h264_i_slice_after_parameter_sets", "H264", {}, Cat({kSPS, kPPS, kSliceI7}), true},
        KeyCase{"h264_i_slice_type_2_after_parameter_sets", "H264", {}, Cat({kSPS, kPPS, kSliceI2}), true},
        KeyCase{"h264_i_slice_without_parameter_sets", "H264", {}, kSliceI7, false},
        KeyCase{"h264_ends_at_the_slice_header", "H264", {}, Cat({kSPS, kPPS, {0, 0, 1, 0x41}}), false},
        KeyCase{"h264_p_slice_after_parameter_sets", "H264", {}, Cat({kSPS, kPPS, kSliceP}), false},
        // A configuration record: the units are prefixed by their lengths, which may look like a
        // start code.
        KeyCase{"h264_length_prefixed", "AVC1", {1, 0x42, 0xC0, 0x0A, 0xFF}, Cat({kSPS, kPPS, kIDR}), false},
        KeyCase{"mpeg2_i_picture_after_a_sequence_header", "mpg2", {}, Cat({kSeq, kGOP, kPicI}), true},
        KeyCase{"mpeg2_i_picture_after_a_group_only", "MPG2", {}, Cat({kGOP, kPicI}), false},
        KeyCase{"mpeg2_b_picture_after_a_sequence_header", "MPG2", {}, Cat({kSeq, kPicB}), false},
        KeyCase{"mpeg1_i_picture_sequence_header_in_the_format", "MPG1", kSeq, kPicI, true},
        KeyCase{"msmpeg4_intra", "DIV3", {}, {0x09, 0x7B, 0x10}, true},
        KeyCase{"msmpeg4_predicted", "MP43", {}, {0x45, 0xFA, 0x10}, false},
        KeyCase{"unknown_codec", "QQQQ", {}, Cat({kSPS, kPPS, kIDR}), false}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.Name); });

// --- packed B-frames ------------------------------------------------------------------------------

// Packed MPEG-4 B-frames unpacked chunk by chunk: a chunk of a reference VOP and a B-VOP gives the
// decoder its reference VOP (with the headers before it), the placeholder after it the B-VOP; any
// other chunk (one VOP, three, a second VOP that is no B-VOP, a placeholder after an unpacked chunk,
// bytes cut inside a start code) is given as it is.

// A user data header, VOPs of type P and B with some picture data, and a placeholder (type P, not coded).
const TBytes kUser = {0, 0, 1, 0xB2, 'D', 'i', 'v', 'X'};
const TBytes kPackedP = {0,    0,    1,    0xB6, 0x50, 0x60, 0x11, 0x22, 0x33, 0x44,
                         0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
const TBytes kPackedB = {0,    0,    1,    0xB6, 0x90, 0x60, 0x12, 0x34, 0x56, 0x78,
                         0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
const TBytes kPlaceholder = {0, 0, 1, 0xB6, 0x50, 0x4F, 0x7F};

struct UnpackCase {
    const char* Name;
    TBytes Chunk, Before, Want;
};

void PrintTo(const UnpackCase& C, std::ostream* Os) { *Os << C.Name; }

class UnpackBFrame : public ::testing::TestWithParam<UnpackCase> {};

TEST_P(UnpackBFrame, GivesOnePictureAChunk) {
    const UnpackCase& c = GetParam();
    TBytes chunk = c.Chunk;
    VLUnpackBFrame(chunk, c.Before);
    EXPECT_EQ(chunk, c.Want);
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, UnpackBFrame,
    ::testing::Values(
        UnpackCase{"packed", Cat({kUser, kPackedP, kPackedB}), {}, Cat({kUser, kPackedP})},
        UnpackCase{"placeholder_after_packed", kPlaceholder, Cat({kPackedP, kPackedB}), kPackedB},
        UnpackCase{"placeholder_after_one_vop", kPlaceholder, kPackedP, kPlaceholder},
        UnpackCase{"placeholder_first", kPlaceholder, {}, kPlaceholder},
        UnpackCase{"one_vop", kPackedB, Cat({kPackedP, kPackedB}), kPackedB},
        UnpackCase{"second_vop_not_b", Cat({kPackedP, kPackedP}), {}, Cat({kPackedP, kPackedP})},
        UnpackCase{"three_vops", Cat({kPackedP, kPackedB, kPackedB}), {}, Cat({kPackedP, kPackedB, kPackedB})},
        UnpackCase{"cut_after_start_code", Cat({kPackedP, {0, 0, 1, 0xB6}}), {}, Cat({kPackedP, {0, 0, 1, 0xB6}})},
        UnpackCase{"cut_inside_start_code", Cat({kPackedP, {0, 0, 1}}), {}, Cat({kPackedP, {0, 0, 1}})},
        UnpackCase{"empty", {}, Cat({kPackedP, kPackedB}), {}}),
    [](const ::testing::TestParamInfo<UnpackCase>& i) { return std::string(i.param.Name); });

}  // namespace
}  // namespace velbrin
