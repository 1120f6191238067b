// FLV files: a header ("FLV", version 1, flags, and the header's own size, 9 bytes or more), then
// tags one after the other, each followed by its own size (32 bits; a 0 stands before the first
// tag). A tag is an 11-byte header (its type in the low 5 bits of the first byte: 8 sound, 9
// video, 18 script data; its data size, 24 bits; its timestamp in milliseconds, 24 bits and 8
// more above them; a stream id of 0) and its data. A video tag's data begins with a byte of frame
// type (high 4 bits: 1 key frame, 2 inter frame, 3 disposable inter frame, 4 generated key frame,
// 5 information or command, no picture) and codec id (low 4 bits: 2 the FLV variant of H.263, 3
// screen video, 4 VP6, 5 VP6 with alpha, 6 screen video 2, 7 H.264). VP6 adds a byte of size
// adjustment. H.264 adds a packet type (0 the decoder configuration record, 1 pictures, 2 the end
// of the sequence) and a signed 24-bit composition time: the milliseconds from when the picture
// is decoded (the timestamp) to when it is shown.
//
// The reader walks the tags itself, checking each tag's header against the size that follows it
// and the file: a tag that does not check (a size past the end of the file, a trailing size that
// disagrees, an unknown type) is damage, and the walk looks for the next place where a tag header
// and its trailing size agree, within VLFLVResyncBytes. The video tags of the stream's codec give
// its frames, in the order they are decoded, each with its times; a video tag the walk lost or
// whose data does not check is a frame the file holds no data for. The frames are then numbered
// by when they are shown: frame K is the one shown K frame durations after the first, a frame the
// file lost keeping its number without data; frames whose times do not sit on one rate are
// numbered in the order they are shown. Memory and time are bounded by the file and the limits
// below, whatever its sizes say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/devices/flvvideocodec.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// The frames of a file the reader keeps, and how far past a tag that does not check it looks for
// the next one.
constexpr uint32_t VLFLVMaxFrames = uint32_t(1) << 22;
constexpr uint64_t VLFLVResyncBytes = uint64_t(16) << 20;

struct TVLFLVFrame {
    uint64_t Offset = 0;  // of the picture's data in the file, past the video tag's own bytes before it
    uint32_t Size = 0;    // of the picture's data, as the tag states it
    int64_t Decode = 0;   // when it is decoded, in milliseconds (the tag's timestamp)
    int64_t Present = 0;  // when it is shown: the timestamp and the composition time
    bool Key = false;
    bool Cut = false;  // the file's end cuts its data
    // The walk lost data of the file just before it (a tag that did not check, a video tag whose
    // data did not): it may be decoded from a damaged reference frame.
    bool AfterLoss = false;
    int64_t Shown = -1;  // its number by when it is shown
};

struct TVLFLVVideo {
    plat::TFLVVideoCodec Codec = plat::TFLVVideoCodec::Unknown;  // of the stream's video tags
    std::vector<uint8_t> Record;  // H.264: the decoder configuration record of the first sequence header
    uint64_t FileSize = 0;
    std::vector<TVLFLVFrame> Frames;  // in decoding order
    // The frames by when they are shown: ShownCount of them, one lasting FrameDuration
    // milliseconds; false ByRate when their times do not sit on one rate (numbered in the order
    // they are shown then).
    int64_t ShownCount = 0;
    double FrameDuration = 0;
    bool ByRate = true;
    uint32_t Resyncs = 0;    // tags that did not check, after which the walk found the next
    bool Truncated = false;  // the file ends inside a tag
    // Set with a refusal of a file whose tags hold more frames than the reader keeps, or whose video
    // tags hold no picture; clear with the refusal of data that is no FLV file, holds no video the
    // reader reads (no video tag, a codec it does not read, a sequence header that changes the
    // stream's format).
    bool Damaged = false;
};

// Whether the first Size bytes of a file at Head begin an FLV file: "FLV", version 1, and (when
// they are there) a header size of at least 9 bytes.
bool VLIsFLVHead(const uint8_t* Head, size_t Size);

// Walks the tags of the FLV file in Stream and numbers its video frames. False, with Reason, for
// data that is no FLV file, holds no video tag of a codec the reader reads, or holds more frames
// than it keeps.
bool VLReadFLVVideo(plat::TStream& Stream, TVLFLVVideo& Video, std::string& Reason);

// Reads the picture data of frame Index (in decoding order) into Bytes: what the file holds of it
// when its end cuts it. False, with Reason, when none of it lies in the file.
bool VLReadFLVFrame(plat::TStream& Stream, const TVLFLVVideo& Video, uint32_t Index, std::vector<uint8_t>& Bytes,
                    std::string& Reason);

}  // namespace velbrin
