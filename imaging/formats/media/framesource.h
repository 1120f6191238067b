// The frames of a video file, read one by one by their number in the file, whatever its container.
// Each container the library reads itself has its own source (AVI: aviframesource.h, MP4 and
// QuickTime: mp4framesource.h, FLV: flvframesource.h); any other video goes to the media framework's demultiplexers
// (mediaframesource.h). The table of container kinds (VLFrameSourceKinds) chooses the source of a
// file once, by its first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace plat {
class TMediaFrames;
class TStream;
}  // namespace plat

namespace velbrin {

class TVLBitmap;
class TIOParamsVals;

class TVLFrameSource {
public:
    virtual ~TVLFrameSource() = default;

    // The frames the file holds, the size of its pictures (as the file states it, or as its first
    // picture came out), and one frame's mean duration in milliseconds.
    virtual int64_t FrameCount() const = 0;
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual double FrameDuration() const = 0;
    // Frame Index (0 .. FrameCount() - 1) into Picture. False, with Reason naming the frame, for a
    // frame refused (damaged, cut, dropped, past the file's end); Picture is then left as it was.
    virtual bool ReadFrame(int64_t Index, TVLBitmap& Picture, std::string& Reason) = 0;
    // The fields of the container's own that the file, and the frame Picture just read, fill in
    // Params (nothing for a container without fields of its own).
    virtual void DescribeFile(TIOParamsVals& /*Params*/) const {}
    virtual void DescribeFrame(TVLBitmap& /*Picture*/, TIOParamsVals& /*Params*/) const {}
    // Why the frame read last, though read, may not be its whole picture as written (a picture the
    // decoder concealed damage in); "" when nothing is known against it.
    virtual std::string FrameWarning() const { return {}; }
};

// The delay of a frame lasting Duration milliseconds, in whole milliseconds (to the nearest), as
// every frame of every video states it.
int32_t VLFrameDelayMs(double Duration);

// A kind of container: how its files begin, and how their frames are opened.
struct TVLFrameSourceKind {
    const char* Name;
    // Whether Size bytes at Head, the first of a file (VLFrameSourceHeadSize of them, fewer for a
    // shorter file), begin a file of this kind.
    bool (*Matches)(const uint8_t* Head, size_t Size);
    // The frames of FileName; nullptr, with Reason, when they cannot be read.
    std::unique_ptr<TVLFrameSource> (*Open)(const std::string& FileName, std::string& Reason);
};

constexpr size_t VLFrameSourceHeadSize = 16;

// The kinds, in the order they are tried: the containers the library reads itself, GIF pictures
// (refused at once: their frames are a GIF's pictures), then any other video, through the media
// framework (whose kind matches every file).
std::span<const TVLFrameSourceKind> VLFrameSourceKinds();
// The first kind whose signature Size bytes at Head match.
const TVLFrameSourceKind& VLFrameSourceKindOf(const uint8_t* Head, size_t Size);
// The frames of FileName through the kind its first bytes name (never its extension); nullptr,
// with Reason, when the file cannot be read or its frames cannot be.
std::unique_ptr<TVLFrameSource> VLOpenFrameSource(const std::string& FileName, std::string& Reason);

// Reads the Size bytes at Offset of Stream (a frame's data in a media file) into Bytes. False, with
// Reason worded to follow "frame N ", when the stream cannot give them.
bool VLReadFrameData(plat::TStream& Stream, uint64_t Offset, uint64_t Size, std::vector<uint8_t>& Bytes,
                     std::string& Reason);

// Reads frame Index of Frames (a media file's frames as the platform decodes them) into Picture,
// and its warning into Warning. False, with Reason naming the frame "frame Named" (the number the
// file gives it, where the reader numbers its frames otherwise), for a frame the reader refuses or
// whose size the size guard refuses; Picture is left as it was and Warning empty then.
bool VLReadMediaFrame(plat::TMediaFrames& Frames, int64_t Index, int64_t Named, TVLBitmap& Picture, std::string& Reason,
                      std::string& Warning);

}  // namespace velbrin
