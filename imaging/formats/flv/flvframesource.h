// The frames of an FLV file as a frame source, numbered by when they are shown (flvfile.h): the
// video tags the library walks are decoded by the media framework's decoder, each picture kept at
// its tag's place; a frame the file lost is refused with that reason, and the frames decoded after
// a loss in its group come with a warning. A file whose video the walk does not read (a codec it
// does not know, no video tag) is left to the framework's demultiplexer whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/formats/flv/flvfile.h"
#include "imaging/formats/media/framesource.h"
#include "platform/devices/shownframes.h"

namespace plat {
class TMediaChunkDecoder;
}

namespace velbrin {

class TVLFLVFrameSource : public TVLFrameSource {
public:
    ~TVLFLVFrameSource() override;

    int64_t FrameCount() const override { return FVideo->ShownCount; }
    int32_t Width() const override { return FWidth; }
    int32_t Height() const override { return FHeight; }
    double FrameDuration() const override { return FVideo->FrameDuration; }
    bool ReadFrame(int64_t Index, TVLBitmap& Picture, std::string& Reason) override;
    std::string FrameWarning() const override { return FWarning; }

private:
    friend std::unique_ptr<TVLFrameSource> VLOpenFLVFrames(const std::string& FileName, std::string& Reason);
    TVLFLVFrameSource() = default;
    // The walk's frames, the stream they are read from and their decoder, whose picture of
    // FDecoded[K] is the file's frame K.
    std::unique_ptr<TVLFLVVideo> FVideo;
    std::unique_ptr<plat::TStream> FStream;
    std::unique_ptr<plat::TMediaChunkDecoder> FDecoder;
    // For each frame, the decoder's number of its picture, or why the decoder is not given its
    // frame: the file holds no data for it, or it is shown before the file's first key frame.
    plat::TShownFrames FShown;
    int32_t FWidth = 0, FHeight = 0;
    std::string FWarning;  // of the frame read last
};

// The frames of the FLV file FileName; nullptr, with Reason, when its tags hold more frames than
// the reader keeps, or neither the decoder nor the framework reads its video.
std::unique_ptr<TVLFrameSource> VLOpenFLVFrames(const std::string& FileName, std::string& Reason);

}  // namespace velbrin
