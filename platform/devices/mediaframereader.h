// Frames of media files (video files of any container and codec the system's media framework can
// play), one at a time, as players show them. Opening walks the file's video stream once without
// decoding it, to learn the frames the file holds, the time each is shown at and which of them
// start a run of frames that decodes on its own (key frames); a frame is then read by decoding
// from the key frame before it, and the frames after it are read by decoding on. Of a long stream
// whose frames sit on its rate, the walk takes its first frames and those of its last seconds
// only (opening an hour-long file costs no walk of the whole file): the frames between are taken
// to be there, and one the file lost there is refused when it is read.
//
// Frames are counted by the video stream alone: neither sound that outlasts the picture nor a
// stated rate that differs from the frames' own times changes the count; the two field pictures
// of an interlaced frame are one frame. Times count from the stream's start, the first frame's: a
// stream whose first frame is shown after 0 (transport streams, files written with a start offset)
// has its frame 0 at time 0. A frame's number is its time: on a stream whose frames sit on its
// stated rate, frame K is the one shown K frames after the first (a frame the file lost, damaged
// or cut, keeps its number and is refused: the first key frame too, and the frames shown before
// the first key frame the decoder can start at); on one of varying rate, the K-th of the frames
// in the order they are shown. A decoded picture is handed out only as the frame whose time the
// demultiplexer gave the data it was made of.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/mediaframes.h"

namespace plat {

class TMediaFrameReader : public TMediaFrames {
public:
    TMediaFrameReader();
    ~TMediaFrameReader() override;
    TMediaFrameReader(const TMediaFrameReader&) = delete;
    TMediaFrameReader& operator=(const TMediaFrameReader&) = delete;

    // Opens FileName, walks its video stream and reads its first frame (when that cannot be
    // decoded, the first of the next key frames that can). False, with Reason, for a file that
    // cannot be opened, holds no video, holds more frames than the reader keeps (2^22), or whose
    // first frame and next key frames cannot be decoded. (The frames of AVI files, whose container
    // keeps only the order they are decoded in, and those of MP4 files whose sample table the
    // library reads, are read by TMediaChunkDecoder.)
    bool Open(const std::string& FileName, std::string& Reason);
    bool IsOpen() const;

    // Frames of the video stream, in the order they are shown.
    int64_t FrameCount() const override;
    // When frame Index (0 .. FrameCount - 1) is shown, in 100-ns units from frame 0.
    int64_t FrameTime(int64_t Index) const;
    // When frame Index is shown on the stream's own timeline (its edit's place in the movie, a
    // start offset), in 100-ns units; 0 for an index out of range.
    int64_t FrameStreamTime(int64_t Index) const;
    // The first frame whose FrameStreamTime is at or after StreamTime (100-ns units); FrameCount()
    // when none is. Found among the frames the file holds and the gaps between them, not counted
    // through the numbers of a gap.
    int64_t FirstFrameFrom(int64_t StreamTime) const;
    // The video's duration: from frame 0 to the end of its last frame, in 100-ns units.
    int64_t DurationTime() const;
    // The time of one frame by the stream's stated rate, in 100-ns units (0 when it states none).
    int64_t AverageTimePerFrame() const;
    int32_t Width() const;
    int32_t Height() const;

    // The frame shown at Time (100-ns units from frame 0); -1 before frame 0 or after the end of
    // the last frame.
    int64_t FrameAtTime(int64_t Time) const;
    // Reads frame Index. False, with Reason naming the frame "frame Named" (Index when Named is
    // below 0) and saying what became of it, for an index out of range, a frame the file holds no
    // data for, or one that could not be decoded (the frame read before stays then). Frames of a
    // file whose frames do not all state when they are shown are read by decoding on from the
    // frame read last, or from the first frame: only the decoder knows where a key frame is shown.
    // Reading them backwards costs a decoding from the start.
    bool ReadFrame(int64_t Index, std::string& Reason, int64_t Named = -1) override;
    // Whether frame Index is decoded after a frame of its group that gave no picture (lost, damaged
    // or undecodable), which it may refer to: its picture may be the decoder's concealment. Known
    // of a frame lost from the file on opening (the last one of a transport stream that ends
    // before its data does, cut inside a packet or on a packet's end inside the frame, too), of one
    // the decoder failed on once the decoding passed it (it gave no picture for it, marked its
    // picture damaged, or broke its output after it) in any reading since the file was opened. A
    // frame read is handed out
    // once the frames decoded before it are known, those shown after it too (read ahead).
    bool FrameAfterLoss(int64_t Index) const;
    // Of the frame read last: kMediaFromDamagedReference when it is decoded after such a frame.
    std::string FrameWarning() const override;
    // The frame read last: Width x Height pixels, 3 bytes each (blue, green, red), top row
    // first, rows without padding. False when none was read.
    bool GetFrame(std::vector<uint8_t>& Pixels, int32_t& Width, int32_t& Height) const override;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace plat
