// Frames of media files (video files of any container and codec the system's media framework can
// play): opened paused at the first frame, the duration in time and in frames, and the picture at
// any position as blue-green-red rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class TMediaFrameReader {
public:
    TMediaFrameReader();
    ~TMediaFrameReader();
    TMediaFrameReader(const TMediaFrameReader&) = delete;
    TMediaFrameReader& operator=(const TMediaFrameReader&) = delete;

    // Opens FileName and waits until its first video frame is ready. False, with Reason, for a
    // file that cannot be opened or holds no video the framework can decode.
    bool Open(const std::string& FileName, std::string& Reason);
    bool IsOpen() const;

    // The duration in 100-ns units (0 when unknown).
    int64_t DurationTime() const;
    // The duration in frames when the source counts frames; else, as for a source that cannot
    // change its time format, the duration in time units (DurationTime). The framework counts
    // in time only, so this is always DurationTime.
    int64_t DurationFrames() const;
    // The average time of one frame in 100-ns units, from the stream's frame rate (0 when the
    // stream states none).
    int64_t AverageTimePerFrame() const;
    int32_t Width() const;
    int32_t Height() const;

    // Moves to the frame shown at Time (100-ns units) and reads it.
    bool SeekTime(int64_t Time);
    // Moves to frame Frame (counting from 0) and reads it: at the middle of the frame's time.
    bool SeekFrame(int64_t Frame);
    // The frame read last: Width x Height pixels, 3 bytes each (blue, green, red), top row
    // first, rows without padding. False when none was read.
    bool GetFrame(std::vector<uint8_t>& Pixels, int32_t& Width, int32_t& Height) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace plat
