// Frames compressed one by one by a video compressor of the media framework, for a writer that
// stores each compressed frame itself (the AVI writer): the compressors whose frames an AVI file
// can hold, each known by the four-character code its frames are stored under.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

struct TMediaVideoEncoder {
    std::string FourCC;  // "H264", "VP80", "FMP4", "HFYU", ...
    std::string Name;    // the compressor's name as the compressor list shows it
};

// One compressor per four-character code (the framework's preferred one), in the order of their
// names; empty when the framework is missing.
std::vector<TMediaVideoEncoder> MediaAVIVideoEncoders();

class TMediaFrameEncoder {
public:
    struct TImpl;
    // Starts the compressor of FourCC for Width x Height frames at Rate / Scale frames per second;
    // nullptr, with Why, when there is none or it cannot take such frames.
    static std::unique_ptr<TMediaFrameEncoder> Open(const std::string& FourCC, int32_t Width, int32_t Height,
                                                    uint32_t Rate, uint32_t Scale, std::string& Why);
    ~TMediaFrameEncoder();
    TMediaFrameEncoder(const TMediaFrameEncoder&) = delete;
    TMediaFrameEncoder& operator=(const TMediaFrameEncoder&) = delete;

    struct TFrame {
        std::vector<uint8_t> Bytes;
        bool Key = false;
    };
    // Hands over one frame: Height rows of Width blue-green-red pixels, top row first, RowLen
    // bytes apart (at least Width x 3 rounded up to 4). The compressed frames that are ready are
    // appended to Out in their stored order (a compressor may hold a few back). False, with Why,
    // when the compressor failed.
    bool Encode(const uint8_t* Rows, size_t RowLen, std::vector<TFrame>& Out, std::string& Why);
    // Ends the stream and appends the frames still held; waits at most a minute for them.
    bool Finish(std::vector<TFrame>& Out, std::string& Why);

private:
    explicit TMediaFrameEncoder(std::unique_ptr<TImpl> Impl);
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace plat
