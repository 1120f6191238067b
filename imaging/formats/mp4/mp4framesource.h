// The frames of an MP4 or QuickTime file as a frame source: the frames its edit shows, numbered by
// its sample table. The samples of a codec the decoder takes one by one are read here and decoded
// by the media framework's decoder, in the format the sample description states, each picture
// kept at its sample's place; the frames of any other file of the kind are found by the
// framework's demultiplexer, each at the time the table states for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/formats/media/framesource.h"
#include "imaging/formats/mp4/mp4file.h"
#include "platform/devices/shownframes.h"

namespace plat {
class TMediaChunkDecoder;
struct TMediaMP4Format;
}  // namespace plat

namespace velbrin {

class TVLMP4FrameSource : public TVLFrameSource {
public:
    ~TVLMP4FrameSource() override;

    int64_t FrameCount() const override { return int64_t(FVideo->ShownCount); }
    int32_t Width() const override { return FWidth; }
    int32_t Height() const override { return FHeight; }
    double FrameDuration() const override;
    bool ReadFrame(int64_t Index, TVLBitmap& Picture, std::string& Reason) override;
    std::string FrameWarning() const override { return FWarning; }

private:
    friend std::unique_ptr<TVLFrameSource> VLOpenMP4Frames(const std::string& FileName, std::string& Reason);
    TVLMP4FrameSource() = default;
    // The video track, the stream its samples are read from and their decoder, whose picture of
    // sample ShownSample(K) is the file's frame K. Every sample the file holds is decoded, so every
    // frame of its edits is shown.
    std::unique_ptr<TVLMP4Video> FVideo;
    std::unique_ptr<plat::TStream> FStream;
    std::unique_ptr<plat::TMediaChunkDecoder> FDecoder;
    // For each frame of the edit, the decoder's number of its picture, or why the decoder is not
    // given its sample: shown before the file's first key frame (it refers to pictures the file
    // does not hold), its data past the end of a file cut short, or none.
    plat::TShownFrames FShown;
    int32_t FWidth = 0, FHeight = 0;
    std::string FWarning;  // of the frame read last
};

// The format of Video's stream as its sample description states it, for the decoder.
plat::TMediaMP4Format VLMP4StreamFormat(const TVLMP4Video& Video);

// The frames of the MP4 or QuickTime file FileName; nullptr, with Reason, when its boxes or tables
// are damaged, or neither the decoder nor the framework reads its video. A file whose boxes hold no
// video track the reader finds is left to the framework whole.
std::unique_ptr<TVLFrameSource> VLOpenMP4Frames(const std::string& FileName, std::string& Reason);

}  // namespace velbrin
