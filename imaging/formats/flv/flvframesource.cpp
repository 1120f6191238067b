#include "imaging/formats/flv/flvframesource.h"

#include "imaging/core/vlbitmap.h"
#include "imaging/formats/media/mediaframesource.h"
#include "platform/devices/mediachunkdecoder.h"

namespace velbrin {

TVLFLVFrameSource::~TVLFLVFrameSource() { FDecoder.reset(); }  // before the stream and frames it reads

bool TVLFLVFrameSource::ReadFrame(int64_t Index, TVLBitmap& Picture, std::string& Reason) {
    FWarning.clear();
    if (Index < 0 || Index >= FrameCount()) {
        Reason = "frame index " + std::to_string(Index) + " out of range";
        return false;
    }
    const int64_t picture = FShown.Picture(Index);
    if (picture < 0) {
        Reason = FShown.Refusal(Index);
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
    using TLeftOut = plat::TShownFrames::TLeftOut;
    std::vector<plat::TShownFrames::TChunk> timed(frames.size());
    std::vector<int64_t> shows(size_t(video->ShownCount), plat::TShownFrames::kNoChunk);
    for (size_t k = 0; k < frames.size(); ++k) {
        const TVLFLVFrame& f = frames[k];
        timed[k].Present = f.Present;
        timed[k].LeftOut = f.Cut                                                  ? TLeftOut::NoData
                           : k < firstKey || f.Present < frames[firstKey].Present ? TLeftOut::BeforeKey
                                                                                  : TLeftOut::Given;
        if (f.Shown >= 0 && f.Shown < video->ShownCount) shows[size_t(f.Shown)] = int64_t(k);
    }
    plat::TShownFrames shown(timed, std::move(shows));
    const std::vector<int64_t> given = shown.Given();
    std::vector<plat::TMediaChunkDecoder::TChunk> chunks;
    bool lost = false;
    for (size_t k = firstKey; k < frames.size(); ++k) {
        lost = lost || (frames[k].AfterLoss && k > firstKey);
        if (timed[k].LeftOut != TLeftOut::Given) continue;
        chunks.push_back({frames[k].Key, false, false, lost});
        lost = false;
    }
    plat::TStream* from = stream.get();
    const TVLFLVVideo* walked = video.get();
    const auto read = [from, walked, given](int64_t Index, std::vector<uint8_t>& Bytes, std::string& Why) {
        return Index >= 0 && size_t(Index) < given.size() &&
               VLReadFLVFrame(*from, *walked, uint32_t(given[size_t(Index)]), Bytes, Why);
    };
    plat::TMediaChunkDecoder::TStreamFormat format;
    format.Container = plat::TMediaChunkDecoder::TContainer::FLV;
    format.FLV = {video->Codec, video->Record};
    auto decoder = std::make_unique<plat::TMediaChunkDecoder>();
    // Each tag states when its frame is shown: the decoder is told where each picture goes, and a
    // frame next to one that gives no picture keeps its place.
    decoder->PlaceBy(shown);
    if (!decoder->Open(FileName, format, std::move(chunks), read, why)) {
        decoder.reset();  // before the stream and frames its reader uses
        return VLOpenMediaFrames(FileName, Reason);
    }
    std::unique_ptr<TVLFLVFrameSource> source(new TVLFLVFrameSource());
    std::vector<uint8_t> pixels;
    decoder->GetFrame(pixels, source->FWidth, source->FHeight);
    source->FShown = std::move(shown);
    source->FVideo = std::move(video);
    source->FStream = std::move(stream);
    source->FDecoder = std::move(decoder);
    return source;
}

}  // namespace velbrin
