// Where each picture of a compressed video stream is shown, told from the stream's own bytes: a
// container that keeps only the order pictures are decoded in (AVI) says nothing of the order they
// are shown in when the stream reorders them (B-frames), but the codec's headers do:
//  - H.264: the picture order count of each picture (its slice header's pic_order_cnt_lsb, the
//    count's high part carried on from picture to picture and reset by an IDR picture), counted
//    from the last IDR picture, whose frame is its own place in the file; a stream whose count
//    follows the decoding order (type 2) shows its pictures in that order.
//  - MPEG-1 and MPEG-2 video: each picture's temporal_reference, counted from the first picture
//    shown of its group (whose header comes with the group's first picture in the file).
//  - MPEG-4 Part 2: each VOP's time (its modulo_time_base and vop_time_increment, in units of the
//    video object layer's vop_time_increment_resolution, from the time code of its group of VOPs),
//    counted in frames from the first frame's.
// The chunks are given in the order a decoder is given them (a skipped chunk, an empty one or one
// a seek passes over, is simply not given); each gets its place among the frames as shown, or
// kUnknown where the bytes do not tell it for sure: a header that cannot be read, a count type
// this reader does not follow, a chunk of several pictures or of none, a place already given in
// its group, a group whose start was not seen. Bytes are only read, never trusted: any value is
// checked before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace velbrin {

class TVLPictureOrder {
public:
    enum class TCodec : uint8_t { Unknown, H264, MPEG12, MPEG4Part2 };
    static constexpr int64_t kUnknown = -1;

    // For a stream of Codec whose decoder configuration (the headers given before the first
    // chunk, or nothing) is Headers; FrameTime over TimeScale seconds is the time of one frame
    // (0 0 when the container states none).
    TVLPictureOrder(TCodec Codec, const std::vector<uint8_t>& Headers, uint32_t FrameTime, uint32_t TimeScale);

    // The place among the frames as shown of chunk Index (its place in the file among the frames),
    // whose Size bytes are at Data: kUnknown when they do not tell it.
    int64_t Place(int64_t Index, const uint8_t* Data, size_t Size);
    // The chunks given next do not follow the ones given before (decoding starts afresh at a key
    // frame, or a chunk skipped could have started a group): what was counted is forgotten, the
    // stream's headers are kept.
    void Restart();
    // Chunk Index, a key frame, is not given (empty or unreadable): decoding goes on after it, as
    // from the start of a group. The places after it count from it where the codec's order leaves
    // nothing else: an MPEG-1/2 group's first picture in the file (its header lost with it), an
    // H.264 IDR picture of count 0 when the next picture's frame_num is the one after an IDR
    // picture's and one the pictures lost could not have brought it to otherwise.
    void KeyLost(int64_t Index);
    // Whether the last chunk given held a picture whose header could be read (its place may still
    // be unknown for want of what it counts from).
    bool LastRead() const { return FRead; }

private:
    struct TH264Sequence {
        uint32_t FrameNumBits = 0;
        uint32_t CountType = 0;
        uint32_t CountLsbBits = 0;
        bool FramesOnly = true;
        bool ColourPlanes = false;
    };
    struct TH264Picture {
        bool Bottom = false;  // the picture's parameters state a bottom field's count
        uint32_t Sequence = 0;
    };

    int64_t H264Place(int64_t Index, const uint8_t* Data, size_t Size, bool& Read);
    bool H264ReadSequence(const uint8_t* Data, size_t Size);
    bool H264ReadPicture(const uint8_t* Data, size_t Size);
    bool H264SliceCount(const uint8_t* Data, size_t Size, bool Idr, bool Reference, int64_t& Count);
    int64_t MPEG12Place(int64_t Index, const uint8_t* Data, size_t Size, bool& Read);
    int64_t MPEG4Place(int64_t Index, const uint8_t* Data, size_t Size, bool& Read);
    bool MPEG4ReadLayer(const uint8_t* Data, size_t Size);
    bool MPEG4VopTime(const uint8_t* Data, size_t Size, int64_t& Time, bool& Coded);
    // Place, or kUnknown when it was given already since the group's start.
    int64_t Claim(int64_t Place);
    void Headers(const std::vector<uint8_t>& Bytes);

    TCodec FCodec;
    uint32_t FFrameTime, FTimeScale;
    int64_t FLast = -1;  // the chunk given last
    int64_t FLost = 0;   // chunks since the last picture read that were skipped or could not be read
    bool FRead = false;
    std::set<int64_t> FClaimed;
    // H.264: the parameter sets, the last IDR picture's chunk and count, the count's state.
    std::map<uint32_t, TH264Sequence> FSequences;
    std::map<uint32_t, TH264Picture> FPictures;
    int64_t FIdrChunk = -1, FIdrCount = 0;
    int64_t FPrevMsb = 0, FPrevLsb = 0;
    bool FIdrLost = false;
    int64_t FPrevFrameNum = -1;  // the last reference picture's frame_num
    // Before a lost key frame: the last reference picture's frame_num read, and the chunks lost.
    int64_t FLostFrameNum = -1, FLostSpan = 0;  // FIdrChunk is a key frame not given: the
                                                // next picture must follow an IDR's
    // MPEG-1/2: the chunk the current group's header came in.
    int64_t FGroupChunk = -1;
    // MPEG-4 Part 2: the layer's time resolution and increment width, its fixed frame time, the
    // time base (seconds) as it stands and as it stood before the last I or P VOP, the first
    // frame's time.
    uint32_t FResolution = 0, FIncrementBits = 0, FFixedIncrement = 0;
    bool FTimeKnown = false;
    int64_t FTimeBase = 0, FLastTimeBase = 0;
    int64_t FFirstTime = -1;
};

}  // namespace velbrin
