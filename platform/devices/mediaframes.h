// The face every reader of a media file's frames shows: the frames of its video stream in the order
// they are shown, each read by its number and then taken as blue-green-red pixels. The framework's
// own reader (TMediaFrameReader) and the decoder of chunks the library reads (TMediaChunkDecoder)
// both show it, so that a frame source reads either the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// The warning of a picture decoded after a damaged frame of its group, which it may refer to: what
// came out may be the decoder's concealment rather than the frame as written.
inline constexpr const char* kMediaFromDamagedReference = "decoded from a damaged reference frame";

class TMediaFrames {
public:
    virtual ~TMediaFrames() = default;

    // Frames of the video stream, in the order they are shown.
    virtual int64_t FrameCount() const = 0;
    // Reads frame Index (0 .. FrameCount() - 1). False, with Reason naming the frame "frame Named"
    // (Index when Named is below 0) and saying what became of it, for an index out of range or a
    // frame the file or the decoder gave no whole picture for; the frame read before stays then.
    virtual bool ReadFrame(int64_t Index, std::string& Reason, int64_t Named = -1) = 0;
    // Why the frame read last, though read, may not be its whole picture as written
    // (kMediaFromDamagedReference); "" when nothing is known against it.
    virtual std::string FrameWarning() const = 0;
    // The frame read last: Width x Height pixels, 3 bytes each (blue, green, red), top row first,
    // rows without padding. False when none was read.
    virtual bool GetFrame(std::vector<uint8_t>& Pixels, int32_t& Width, int32_t& Height) const = 0;

protected:
    TMediaFrames() = default;
    TMediaFrames(const TMediaFrames&) = default;
    TMediaFrames& operator=(const TMediaFrames&) = default;
};

}  // namespace plat
