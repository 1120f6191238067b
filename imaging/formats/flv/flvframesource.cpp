#include "imaging/formats/flv/flvframesource.h"

#include <algorithm>
#include <numeric>

#include "imaging/core/vlbitmap.h"
#include "imaging/formats/media/mediaframesource.h"
#include "platform/devices/mediachunkdecoder.h"

namespace velbrin {

namespace {

// Frames of an FLV file that the decoder is not given (see VLOpenFLVFrames).
constexpr int64_t kNoData = -1;
constexpr int64_t kBeforeKey = -2;

// For each frame by when it is shown, the decoder's number of its picture, or why it has none:
// the decoder is given the frames Given (in decoding order) and numbers their pictures in the
// order they are shown; the other frames the file holds are shown before its first key frame.
std::vector<int64_t> DecodedFrames(const TVLFLVVideo& V, const std::vector<uint32_t>& Given) {
    std::vector<int64_t> decoded(size_t(V.ShownCount), kNoData);
    for (const TVLFLVFrame& f : V.Frames)
        if (!f.Cut) decoded[size_t(f.Shown)] = kBeforeKey;
    std::vector<uint32_t> shown = Given;
    std::stable_sort(shown.begin(), shown.end(),
                     [&](uint32_t A, uint32_t B) { return V.Frames[A].Present < V.Frames[B].Present; });
    int64_t picture = 0;
    for (const uint32_t k : shown) decoded[size_t(V.Frames[k].Shown)] = picture++;
    return decoded;
}

}  // namespace

TVLFLVFrameSource::~TVLFLVFrameSource() { FDecoder.reset(); }  // before the stream and frames it reads

bool TVLFLVFrameSource::ReadFrame(int64_t Index, TVLBitmap& Picture, std::string& Reason) {
    FWarning.clear();
    if (Index < 0 || Index >= FrameCount()) {
        Reason = "frame index " + std::to_string(Index) + " out of range";
        return false;
    }
    const std::string frame = "frame " + std::to_string(Index);
    const int64_t picture = FDecoded[size_t(Index)];
    if (picture == kNoData) {
        Reason = frame + " has no picture: the file holds no data for it (damaged or cut)";
        return false;
    }
    if (picture < 0) {
        Reason = frame + " is shown before the file's first key frame and refers to pictures the file does not hold";
        return false;
    }
    return VLReadMediaFrame(*FDecoder, picture, Index, Picture, Reason, FWarning);
}

std::unique_ptr<TVLFrameSource> VLOpenFLVFrames(const std::string& FileName, std::string& Reason) {
    std::unique_ptr<plat::TStream> stream;
    try {
        stream = std::make_unique<plat::TFileStream>(FileName, plat::fmOpenRead);
    } catch (...) {
        return VLOpenMediaFrames(FileName, Reason);
    }
    auto video = std::make_unique<TVLFLVVideo>();
    std::string why;
    if (!VLReadFLVVideo(*stream, *video, why)) {
        if (!video->Damaged) return VLOpenMediaFrames(FileName, Reason);
        Reason = why;
        return nullptr;
    }
    // Decoding starts at the first key frame whose data is whole; the frames before it are not given.
    const std::vector<TVLFLVFrame>& frames = video->Frames;
    size_t firstKey = 0;
    while (firstKey < frames.size() && !(frames[firstKey].Key && !frames[firstKey].Cut)) ++firstKey;
    if (firstKey == frames.size()) {
        Reason = "the video holds no whole key frame";
        return nullptr;
    }
    // The frames after it in the file but shown before it refer to the frames before it (an open
    // group): they are not given either, nor a frame the file's end cuts (its frame is one the file
    // holds no whole data for). The decoder numbers only the pictures of the frames it is given, so
    // that the frames a cut took away leave no doubt about where the others are shown.
    std::vector<uint32_t> given;
    std::vector<plat::TMediaChunkDecoder::TChunk> chunks;
    bool lost = false;
    for (size_t k = firstKey; k < frames.size(); ++k) {
        lost = lost || (frames[k].AfterLoss && k > firstKey);
        if (frames[k].Present < frames[firstKey].Present || frames[k].Cut) continue;
        given.push_back(uint32_t(k));
        chunks.push_back({frames[k].Key, false, false, lost});
        lost = false;
    }
    std::vector<int64_t> decoded = DecodedFrames(*video, given);
    plat::TStream* from = stream.get();
    const TVLFLVVideo* walked = video.get();
    const auto read = [from, walked, given](int64_t Index, std::vector<uint8_t>& Bytes, std::string& Why) {
        return Index >= 0 && size_t(Index) < given.size() &&
               VLReadFLVFrame(*from, *walked, given[size_t(Index)], Bytes, Why);
    };
    plat::TMediaChunkDecoder::TStreamFormat format;
    format.Container = plat::TMediaChunkDecoder::TContainer::FLV;
    format.FLV = {video->Codec, video->Record};
    auto decoder = std::make_unique<plat::TMediaChunkDecoder>();
    // Each tag states when its frame is shown: the decoder is told where each picture goes, and a
    // frame next to one that gives no picture keeps its place.
    std::vector<int64_t> places(given.size());
    for (size_t k = 0; k < given.size(); ++k) places[k] = decoded[size_t(frames[given[k]].Shown)];
    decoder->PlaceBy([places = std::move(places)](int64_t Index, const std::vector<uint8_t>&) {
        return Index >= 0 && size_t(Index) < places.size() ? places[size_t(Index)] : int64_t(-1);
    });
    if (!decoder->Open(FileName, format, std::move(chunks), read, why)) {
        decoder.reset();  // before the stream and frames its reader uses
        return VLOpenMediaFrames(FileName, Reason);
    }
    std::unique_ptr<TVLFLVFrameSource> source(new TVLFLVFrameSource());
    std::vector<uint8_t> pixels;
    decoder->GetFrame(pixels, source->FWidth, source->FHeight);
    source->FDecoded = std::move(decoded);
    source->FVideo = std::move(video);
    source->FStream = std::move(stream);
    source->FDecoder = std::move(decoder);
    return source;
}

}  // namespace velbrin
