#include "imaging/formats/media/mediaframesource.h"

#include <algorithm>

namespace velbrin {

bool TVLMediaFrameSource::Open(const std::string& FileName, std::string& Reason) {
    if (!FReader.Open(FileName, Reason)) return false;
    // The frames the video stream holds, each at its own time: its duration times its rate
    // miscounts a file whose sound outlasts the picture, whose frames vary in length, or that
    // states no duration at all.
    FDuration = FReader.DurationTime();
    return true;
}

void TVLMediaFrameSource::NumberBy(std::vector<int64_t> Delivered, int64_t Duration) {
    FDelivered = std::move(Delivered);
    FDuration = Duration;
}

int64_t TVLMediaFrameSource::FrameCount() const {
    return FDelivered.empty() ? FReader.FrameCount() : int64_t(FDelivered.size());
}

double TVLMediaFrameSource::FrameDuration() const {
    return double(FDuration) / 10000000.0 / double(FrameCount()) * 1000.0;
}

bool TVLMediaFrameSource::ReadFrame(int64_t Index, TVLBitmap& Picture, std::string& Reason) {
    int64_t frame = Index;
    if (!FDelivered.empty()) {
        frame = FDelivered[size_t(Index)];
        if (frame < 0) {
            Reason = "frame " + std::to_string(Index) +
                     " is listed in the file's sample table but was not delivered by the media framework";
            return false;
        }
    }
    if (!FReader.ReadFrame(frame, Reason)) {
        // The framework numbers the frames it delivers.
        const std::string delivered = "frame " + std::to_string(frame);
        const size_t at = Reason.find(delivered);
        if (frame != Index && at != std::string::npos)
            Reason.replace(at, delivered.size(), "frame " + std::to_string(Index));
        return false;
    }
    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0;
    if (!FReader.GetFrame(pixels, w, h) || !VLPutBGRFrame(pixels, w, h, Picture)) {
        Reason = "frame " + std::to_string(Index) + " could not be decoded";
        return false;
    }
    return true;
}

std::unique_ptr<TVLFrameSource> VLOpenMediaFrames(const std::string& FileName, std::string& Reason) {
    auto source = std::make_unique<TVLMediaFrameSource>();
    if (!source->Open(FileName, Reason)) return nullptr;
    return source;
}

}  // namespace velbrin
