#include "imaging/formats/mp4/mp4framesource.h"

#include <algorithm>
#include <cstdlib>

#include "imaging/core/vlbitmap.h"
#include "imaging/formats/media/mediaframesource.h"
#include "platform/devices/mediachunkdecoder.h"

namespace velbrin {

namespace {

// Whether the decoder makes the pictures of a stream of Codec (an MP4 sample description's type)
// from its samples given one by one, in the format its sample description states: H.264,
// HEVC, MPEG-4 Visual (and what MP4 files keep under its type: MPEG-2 and motion JPEG), MPEG-2 in
// QuickTime files, motion JPEG, PNG, QuickTime animation, VP9 and AV1.
bool SampleBySample(uint32_t Codec) {
    constexpr uint32_t kTypes[] = {VLMP4Type("avc1"), VLMP4Type("avc3"), VLMP4Type("hvc1"), VLMP4Type("hev1"),
                                   VLMP4Type("mp4v"), VLMP4Type("m2v1"), VLMP4Type("jpeg"), VLMP4Type("mjpa"),
                                   VLMP4Type("png "), VLMP4Type("rle "), VLMP4Type("vp09"), VLMP4Type("av01")};
    return std::find(std::begin(kTypes), std::end(kTypes), Codec) != std::end(kTypes);
}

// The video's duration by its table: from its first shown frame to the end of its last, in 100-ns units.
int64_t TableDuration(const TVLMP4Video& V) {
    const uint32_t last = V.ShownCount - 1;
    return V.ShownAt(last) - V.ShownAt(0) +
           int64_t((long double)(V.Samples[V.ShownSample(last)].Duration) * 10000000.0L / V.TimeScale);
}

// For each frame the table shows, the media framework's frame shown at its time (Reader's times on
// the stream's timeline), or -1 for one it does not deliver; empty when no time matches. A time
// matches within half the distance to the shown frames beside it, each of Reader's frames once.
// Some of the framework's demultiplexers state times from the file's first frame rather than the
// edit's place: the times are matched as they are and with the first frames aligned, and the
// better match is taken.
std::vector<int64_t> DeliveredFrames(const TVLMP4Video& V, const plat::TMediaFrameReader& Reader) {
    std::vector<int64_t> ours(V.ShownCount);
    for (uint32_t k = 0; k < V.ShownCount; ++k) ours[k] = V.ShownAt(k);
    // Reader's frames are looked up by time, never listed: a gap in its times, however long, is
    // no work.
    const int64_t theirCount = std::max<int64_t>(Reader.FrameCount(), 0);
    const auto match = [&](int64_t Shift, size_t& Matched) {
        std::vector<int64_t> found(ours.size(), -1);
        Matched = 0;
        int64_t taken = -1;  // Reader's frame matched last
        for (size_t k = 0; k < ours.size(); ++k) {
            const int64_t t = ours[k] + Shift;
            const uint32_t sample = V.ShownSample(uint32_t(k));
            int64_t reach =
                std::max<int64_t>(int64_t((long double)(V.Samples[sample].Duration) * 5000000.0L / V.TimeScale), 10000);
            if (k > 0) reach = std::min(reach, (ours[k] - ours[k - 1]) / 2);
            if (k + 1 < ours.size()) reach = std::min(reach, (ours[k + 1] - ours[k]) / 2);
            // The nearest of the frames at or after it and before it.
            const int64_t after = Reader.FirstFrameFrom(t);
            int64_t index = -1;
            for (const int64_t i : {after - 1, after})
                if (i > taken && i >= 0 && i < theirCount && std::abs(Reader.FrameStreamTime(i) - t) <= reach &&
                    (index < 0 ||
                     std::abs(Reader.FrameStreamTime(i) - t) < std::abs(Reader.FrameStreamTime(index) - t)))
                    index = i;
            if (index < 0) continue;
            found[k] = taken = index;
            ++Matched;
        }
        return found;
    };
    size_t asStated = 0, aligned = 0;
    std::vector<int64_t> found = match(0, asStated);
    if (asStated < ours.size() && !ours.empty() && theirCount > 0) {
        std::vector<int64_t> other = match(Reader.FrameStreamTime(0) - ours[0], aligned);
        if (aligned > asStated) found = std::move(other);
    }
    // Times that match nowhere are times the framework states otherwise, not frames it lost.
    if (std::max(asStated, aligned) == 0) found.clear();
    return found;
}

// The frames of an MP4 file whose frames only the framework finds or decodes (codecs the decoder
// is not given sample by sample, edit lists the reader does not follow), numbered by the file's
// Table (nullptr: a file whose video the reader found none of) where the framework's times match it:
// its demultiplexer may stop before the last frame the table lists (some stream copy cuts), and
// such a frame is refused with that reason.
std::unique_ptr<TVLFrameSource> FrameworkFrames(const std::string& FileName, const TVLMP4Video* Table,
                                                std::string& Reason) {
    auto source = std::make_unique<TVLMediaFrameSource>();
    if (!source->Open(FileName, Reason)) return nullptr;
    if (Table && Table->EditFollowed) {
        std::vector<int64_t> delivered = DeliveredFrames(*Table, source->Reader());
        if (!delivered.empty()) source->NumberBy(std::move(delivered), TableDuration(*Table));
    }
    return source;
}

}  // namespace

plat::TMediaMP4Format VLMP4StreamFormat(const TVLMP4Video& Video) {
    plat::TMediaMP4Format format;
    format.Codec = Video.Codec;
    format.Width = Video.Width;
    format.Height = Video.Height;
    format.Depth = Video.Depth;
    format.Config = Video.Config;
    format.ObjectType = Video.ObjectType;
    // One frame: the shortest sample (a longer one may hold frames dropped after it).
    for (const TVLMP4Sample& s : Video.Samples)
        if (s.Duration > 0 && (format.FrameTime == 0 || s.Duration < format.FrameTime)) format.FrameTime = s.Duration;
    format.TimeScale = format.FrameTime > 0 ? Video.TimeScale : 0;
    return format;
}

TVLMP4FrameSource::~TVLMP4FrameSource() { FDecoder.reset(); }  // before the stream and table it reads

double TVLMP4FrameSource::FrameDuration() const {
    return double(TableDuration(*FVideo)) / 10000000.0 / double(FVideo->ShownCount) * 1000.0;
}

bool TVLMP4FrameSource::ReadFrame(int64_t Index, TVLBitmap& Picture, std::string& Reason) {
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
    // The decoder numbers the pictures from the first sample it is given: its reasons name the frame by the file's
    // number.
    return VLReadMediaFrame(*FDecoder, picture, Index, Picture, Reason, FWarning);
}

std::unique_ptr<TVLFrameSource> VLOpenMP4Frames(const std::string& FileName, std::string& Reason) {
    std::unique_ptr<plat::TStream> stream;
    try {
        stream = std::make_unique<plat::TFileStream>(FileName, plat::fmOpenRead);
    } catch (...) {
        return FrameworkFrames(FileName, nullptr, Reason);
    }
    auto video = std::make_unique<TVLMP4Video>();
    std::string why;
    if (!VLReadMP4Video(*stream, *video, why)) {
        if (!video->Damaged) return FrameworkFrames(FileName, nullptr, Reason);
        Reason = why;
        return nullptr;
    }
    if (!video->EditFollowed || !SampleBySample(video->Codec)) return FrameworkFrames(FileName, video.get(), Reason);
    // The samples before the first key frame, and those shown before it, refer to pictures the file
    // does not hold (a stream copy cut starts at a key frame, and the frames that follow it but
    // are shown before it refer to the frames before), and the samples after the last one the
    // file's end leaves data of (a file cut short) hold nothing: the decoder is not given them,
    // and ends where the file ends.
    const std::vector<TVLMP4Sample>& samples = video->Samples;
    size_t firstKey = 0;
    while (firstKey < samples.size() && !samples[firstKey].Key) ++firstKey;
    if (firstKey == samples.size()) return FrameworkFrames(FileName, video.get(), Reason);
    size_t end = samples.size();
    while (end > firstKey && samples[end - 1].Offset >= video->FileSize) --end;
    if (end == firstKey) {
        Reason = "the data of the video's first key frame lies past the end of the file";
        return nullptr;
    }
    // A sample without data (which no writer leaves in a video track) is not given either.
    using TLeftOut = plat::TShownFrames::TLeftOut;
    std::vector<plat::TShownFrames::TChunk> timed(samples.size());
    for (size_t k = 0; k < samples.size(); ++k) {
        const TVLMP4Sample& s = samples[k];
        timed[k].Present = s.Present;
        timed[k].LeftOut = k >= end                                                ? TLeftOut::PastTheEnd
                           : s.Size == 0                                           ? TLeftOut::Empty
                           : k < firstKey || s.Present < samples[firstKey].Present ? TLeftOut::BeforeKey
                                                                                   : TLeftOut::Given;
    }
    // The edit's spans show the samples in their own order (a sample may be shown twice).
    std::vector<int64_t> shows(video->ShownCount);
    for (uint32_t k = 0; k < video->ShownCount; ++k) shows[k] = video->ShownSample(k);
    plat::TShownFrames shown(timed, std::move(shows));
    const std::vector<int64_t> given = shown.Given();  // the samples the decoder is given, in decoding order
    std::vector<plat::TMediaChunkDecoder::TChunk> chunks;
    for (const int64_t k : given) {
        const TVLMP4Sample& s = samples[size_t(k)];
        chunks.push_back({s.Key, false, s.Offset >= video->FileSize || s.Size > video->FileSize - s.Offset});
    }
    plat::TStream* from = stream.get();
    const TVLMP4Video* table = video.get();
    const auto read = [from, table, given](int64_t Index, std::vector<uint8_t>& Bytes, std::string& Why) {
        return Index >= 0 && size_t(Index) < given.size() &&
               VLReadMP4Sample(*from, *table, uint32_t(given[size_t(Index)]), Bytes, Why, /*TakeCut=*/true);
    };
    auto decoder = std::make_unique<plat::TMediaChunkDecoder>();
    // The table states when each sample is shown: the decoder is told where each picture goes, and
    // a frame next to one that gives no picture keeps its place.
    decoder->PlaceBy(shown);
    plat::TMediaChunkDecoder::TStreamFormat format;
    format.Container = plat::TMediaChunkDecoder::TContainer::MP4;
    format.MP4 = VLMP4StreamFormat(*video);
    if (!decoder->Open(FileName, format, std::move(chunks), read, why)) {
        decoder.reset();  // before the stream and table its reader uses
        return FrameworkFrames(FileName, video.get(), Reason);
    }
    std::unique_ptr<TVLMP4FrameSource> source(new TVLMP4FrameSource());
    // The size of the first picture, which the decoder read on opening; else the table's.
    std::vector<uint8_t> pixels;
    if (!decoder->GetFrame(pixels, source->FWidth, source->FHeight)) {
        source->FWidth = video->Width;
        source->FHeight = video->Height;
    }
    source->FShown = std::move(shown);
    source->FVideo = std::move(video);
    source->FStream = std::move(stream);
    source->FDecoder = std::move(decoder);
    return source;
}

}  // namespace velbrin
