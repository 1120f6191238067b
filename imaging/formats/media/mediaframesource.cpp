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
    FWarning.clear();
    int64_t delivered = Index;
    if (!FDelivered.empty()) {
        if (Index < 0 || Index >= int64_t(FDelivered.size())) {
            Reason = "frame " + std::to_string(Index) + " is out of range";
            return false;
        }
        delivered = FDelivered[size_t(Index)];
        if (delivered < 0) {
            Reason = "frame " + std::to_string(Index) +
                     " is listed in the file's sample table but was not delivered by the media framework";
            return false;
        }
    }
    // The reader names the frame by its number in the file.
    return VLReadMediaFrame(FReader, delivered, Index, Picture, Reason, FWarning);
}

std::unique_ptr<TVLFrameSource> VLOpenMediaFrames(const std::string& FileName, std::string& Reason) {
    auto source = std::make_unique<TVLMediaFrameSource>();
    if (!source->Open(FileName, Reason)) return nullptr;
    return source;
}

}  // namespace velbrin
