#include "imaging/formats/media/mediaframesource.h"

#include <algorithm>

namespace velbrin {

namespace {

// The warning of a frame decoded after a frame of its group that gave no picture.
const char* const kFromDamagedReference = "decoded from a damaged reference frame";

}  // namespace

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
    const std::string frame = "frame " + std::to_string(Index);
    FWarning.clear();
    int64_t delivered = Index;
    if (!FDelivered.empty()) {
        delivered = FDelivered[size_t(Index)];
        if (delivered < 0) {
            Reason = frame + " is listed in the file's sample table but was not delivered by the media framework";
            return false;
        }
    }
    // The reader says what became of its frame; the frame is named here by its number in the file.
    if (!FReader.ReadFrame(delivered, Reason)) {
        Reason = frame + " " + Reason;
        return false;
    }
    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0;
    if (!FReader.GetFrame(pixels, w, h) || !VLPutBGRFrame(pixels, w, h, Picture)) {
        Reason = frame + " could not be decoded";
        return false;
    }
    if (FReader.FrameAfterLoss(delivered)) FWarning = kFromDamagedReference;
    return true;
}

std::unique_ptr<TVLFrameSource> VLOpenMediaFrames(const std::string& FileName, std::string& Reason) {
    auto source = std::make_unique<TVLMediaFrameSource>();
    if (!source->Open(FileName, Reason)) return nullptr;
    return source;
}

}  // namespace velbrin
