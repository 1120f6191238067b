// The frames of an AVI file as a frame source: numbered by the chunks of its video stream, decoded
// by the library (DIB, YUV and motion-JPEG frames) or, for a codec only the media framework has,
// by the framework's decoder from the chunks read here, each picture kept at its chunk's place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/formats/avi/avifile.h"
#include "imaging/formats/media/framesource.h"

namespace plat {
class TMediaChunkDecoder;
}

namespace velbrin {

class TVLAVIFrameSource : public TVLFrameSource {
public:
    // Opens the AVI file FileName; nullptr, with Reason, when it is none the library reads, or its
    // codec is one neither the library nor the media framework has.
    static std::unique_ptr<TVLAVIFrameSource> Open(const std::string& FileName, std::string& Reason);
    ~TVLAVIFrameSource() override;

    const TVLAVIReader& Reader() const { return *FReader; }

    // The frames the file holds: a cut file holds fewer than its header states, and a file
    // written to a pipe states a length it never reached. A stream whose writer stated a finer
    // time grid than its frames sit on, filling the times between them with empty chunks (a
    // stream copy from a container that times its frames itself), holds a frame for every
    // few chunks (FChunksPerFrame), at its first: the empty chunks beside its pictures are no frames.
    int64_t FrameCount() const override {
        return (int64_t(FReader->FramesFound()) + FChunksPerFrame - 1) / FChunksPerFrame;
    }
    int32_t Width() const override;
    int32_t Height() const override;
    double FrameDuration() const override;
    // Refuses every frame of a stream that states no frame rate.
    bool ReadFrame(int64_t Index, TVLBitmap& Picture, std::string& Reason) override;
    // The file: AVI_FrameCount, AVI_FrameDelayTime 0 until a frame is read. The frame: its delay,
    // sample layout, size and the default resolution.
    void DescribeFile(TIOParamsVals& Params) const override;
    void DescribeFrame(TVLBitmap& Picture, TIOParamsVals& Params) const override;
    std::string FrameWarning() const override;

private:
    TVLAVIFrameSource() = default;
    std::unique_ptr<TVLAVIReader> FReader;
    std::unique_ptr<plat::TMediaChunkDecoder> FDecoder;  // for a codec the library does not have
    uint32_t FChunksPerFrame = 1;                        // see FrameCount
    int32_t FBitCount = 0;                               // of the frame read last
    std::string FWarning;                                // of the frame read last
};

// Whether the first Size bytes of a file at Head begin a RIFF file of the AVI form.
bool VLIsAVIHead(const uint8_t* Head, size_t Size);
// Whether the file FileName begins as an AVI file (false when it cannot be read).
bool VLIsAVIFile(const std::string& FileName);
// TVLAVIFrameSource::Open as a frame source.
std::unique_ptr<TVLFrameSource> VLOpenAVIFrames(const std::string& FileName, std::string& Reason);

}  // namespace velbrin
