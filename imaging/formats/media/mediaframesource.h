// The frames of a video file whose container the library does not read itself, found and decoded
// by the media framework's demultiplexers, each frame at its own time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "imaging/formats/media/framesource.h"
#include "platform/devices/mediaframereader.h"

namespace velbrin {

class TVLMediaFrameSource : public TVLFrameSource {
public:
    // Opens FileName; false, with the framework's reason, when it plays no video stream of it.
    bool Open(const std::string& FileName, std::string& Reason);
    // Numbers the frames by a table the file states: frame K is the framework's frame Delivered[K]
    // (-1: one the framework does not deliver, refused with that reason), and the video lasts
    // Duration (100-ns units) over them.
    void NumberBy(std::vector<int64_t> Delivered, int64_t Duration);
    const plat::TMediaFrameReader& Reader() const { return FReader; }

    int64_t FrameCount() const override;
    int32_t Width() const override { return FReader.Width(); }
    int32_t Height() const override { return FReader.Height(); }
    double FrameDuration() const override;
    bool ReadFrame(int64_t Index, TVLBitmap& Picture, std::string& Reason) override;
    std::string FrameWarning() const override { return FWarning; }

private:
    plat::TMediaFrameReader FReader;
    std::vector<int64_t> FDelivered;  // empty: the framework's own numbering
    int64_t FDuration = 0;
    std::string FWarning;  // of the frame read last
};

// The frames of FileName through the media framework; nullptr, with its reason, when it has none.
std::unique_ptr<TVLFrameSource> VLOpenMediaFrames(const std::string& FileName, std::string& Reason);

}  // namespace velbrin
