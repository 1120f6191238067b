#include "imaging/formats/flv/flvfile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <numeric>

#include "imaging/formats/media/framesource.h"

namespace velbrin {

namespace {

using plat::TFLVVideoCodec;

constexpr size_t kTagHeader = 11;
constexpr uint8_t kSound = 8, kVideo = 9, kScript = 18;
// The bytes a video tag's data begins with that the reader looks at: the frame type and codec,
// and H.264's packet type and composition time.
constexpr size_t kVideoHead = 5;
// A decoder configuration record longer than this is damage.
constexpr uint32_t kMaxRecord = uint32_t(1) << 20;
// Trailing sizes the search for the next tag after damage reads, over the whole walk.
constexpr uint32_t kMaxProbes = uint32_t(1) << 16;
constexpr size_t kCacheBytes = size_t(16) << 10;

uint32_t BE24(const uint8_t* P) { return uint32_t(P[0]) << 16 | uint32_t(P[1]) << 8 | P[2]; }
uint32_t BE32(const uint8_t* P) { return uint32_t(P[0]) << 24 | BE24(P + 1); }

// The bytes of the file, read through a window of it kept in memory: the walk reads a few bytes
// at a time, mostly one after the other.
class TFileBytes {
public:
    TFileBytes(plat::TStream& Stream, uint64_t Size) : FStream(Stream), FSize(Size) {}
    uint64_t Size() const { return FSize; }

    // Copies the Count bytes at Offset to Out; false when they do not all lie in the file. Keep:
    // a miss fills the window from Offset; else the bytes are read on their own.
    bool Get(uint64_t Offset, size_t Count, uint8_t* Out, bool Keep = true) {
        if (Count > FSize || Offset > FSize - Count) return false;
        if (Offset >= FAt && Offset - FAt <= FHave && Count <= FHave - (Offset - FAt)) {
            std::memcpy(Out, FCache.data() + (Offset - FAt), Count);
            return true;
        }
        if (!Keep || Count > kCacheBytes) return Direct(Offset, Count, Out);
        FCache.resize(kCacheBytes);
        FAt = Offset;
        FHave = 0;
        FHave = size_t(Read(Offset, size_t(std::min<uint64_t>(kCacheBytes, FSize - Offset)), FCache.data()));
        if (FHave < Count) return false;
        std::memcpy(Out, FCache.data(), Count);
        return true;
    }

    bool Direct(uint64_t Offset, size_t Count, uint8_t* Out) { return Read(Offset, Count, Out) == Count; }

private:
    size_t Read(uint64_t Offset, size_t Count, uint8_t* Out) {
        FStream.SetPosition(int64_t(Offset));
        size_t got = 0;
        while (got < Count) {
            const int64_t n = FStream.Read(Out + got, int64_t(Count - got));
            if (n <= 0) break;
            got += size_t(n);
        }
        return got;
    }

    plat::TStream& FStream;
    uint64_t FSize;
    std::vector<uint8_t> FCache;
    uint64_t FAt = 0;
    size_t FHave = 0;
};

// A tag header's fields.
struct THeader {
    uint8_t Type = 0;
    uint32_t Size = 0;
    int64_t Time = 0;
};

// Whether the 11 bytes at H can be a tag header: a known type, the reserved bits clear, stream id 0.
bool Plausible(const uint8_t* H, THeader& Out) {
    const uint8_t type = H[0] & 0x1f;
    if ((H[0] & 0xc0) != 0 || (type != kSound && type != kVideo && type != kScript) || BE24(H + 8) != 0) return false;
    Out.Type = H[0];  // the filter bit kept: encrypted data is passed over
    Out.Size = BE24(H + 1);
    Out.Time = int64_t(BE24(H + 4) | uint32_t(H[7]) << 24);
    return true;
}

// A video tag as the walk found it.
struct TRawVideo {
    uint64_t Data = 0;  // where its data begins
    uint32_t Size = 0;
    int64_t Time = 0;
    std::array<uint8_t, kVideoHead> Head{};
    size_t HeadSize = 0;  // of the head bytes the file holds
    bool Cut = false;
    bool AfterLoss = false;
};

// Walks the tags of a file, keeping its video tags.
class TTagWalk {
public:
    explicit TTagWalk(TFileBytes& Bytes) : FBytes(Bytes) {}

    std::vector<TRawVideo> Videos;
    uint32_t Resyncs = 0;
    bool Truncated = false;
    bool TooMany = false;

    void Run(uint64_t From) {
        uint64_t at = From;
        bool lost = false;
        while (at < FBytes.Size()) {
            THeader h;
            uint8_t bytes[kTagHeader];
            if (!FBytes.Get(at, kTagHeader, bytes)) {
                Truncated = true;  // the file ends inside a tag header
                return;
            }
            const TCheck check = Check(at, bytes, h);
            if (check != TCheck::Good) {
                // A size past the end of the file is a cut only when no tag follows.
                const uint64_t next = Resync(at + 1);
                if (next == 0 && check == TCheck::CutShort) {
                    Take(at, h, /*Cut=*/true, lost);
                    Truncated = true;
                    return;
                }
                if (next == 0) return;
                ++Resyncs;
                lost = true;
                at = next;
                continue;
            }
            if (!Take(at, h, /*Cut=*/false, lost)) return;
            at += kTagHeader + uint64_t(h.Size) + 4;
            if (at > FBytes.Size()) Truncated = true;  // the trailing size cut
        }
    }

private:
    enum class TCheck { Good, Bad, CutShort };

    // Whether the tag whose header Bytes lies at At checks: its trailing size agrees with it, or a
    // tag header follows it (a writer's wrong trailing size), or it is the file's last.
    TCheck Check(uint64_t At, const uint8_t* Bytes, THeader& H) const {
        if (!Plausible(Bytes, H)) return TCheck::Bad;
        const uint64_t end = At + kTagHeader + H.Size;
        if (end > FBytes.Size()) return TCheck::CutShort;
        if (end + 4 > FBytes.Size()) return TCheck::Good;
        uint8_t trailing[4];
        if (!FBytes.Get(end, 4, trailing)) return TCheck::Bad;
        if (BE32(trailing) == kTagHeader + H.Size || end + 4 == FBytes.Size()) return TCheck::Good;
        uint8_t next[kTagHeader];
        THeader n;
        return FBytes.Get(end + 4, kTagHeader, next) && Plausible(next, n) ? TCheck::Good : TCheck::Bad;
    }

    // The first place from From on (within VLFLVResyncBytes) where a tag header and its trailing
    // size agree, both in the file; 0 when there is none.
    uint64_t Resync(uint64_t From) {
        const uint64_t to = std::min(FBytes.Size(), From + VLFLVResyncBytes);
        uint8_t h[kTagHeader];
        for (uint64_t q = From; q + kTagHeader + 4 <= to && FProbes < kMaxProbes; ++q) {
            THeader header;
            if (!FBytes.Get(q, kTagHeader, h) || !Plausible(h, header)) continue;
            const uint64_t end = q + kTagHeader + header.Size;
            if (end + 4 > FBytes.Size()) continue;
            ++FProbes;
            uint8_t trailing[4];
            if (FBytes.Get(end, 4, trailing, /*Keep=*/false) && BE32(trailing) == kTagHeader + header.Size) return q;
        }
        return 0;
    }

    // Keeps the tag at At when it is a video tag; false when there are more than the reader keeps.
    bool Take(uint64_t At, const THeader& H, bool Cut, bool& Lost) {
        if (H.Type != kVideo) return true;
        if (Videos.size() >= VLFLVMaxFrames) {
            TooMany = true;
            return false;
        }
        TRawVideo v;
        v.Data = At + kTagHeader;
        v.Size = H.Size;
        v.Time = H.Time;
        v.Cut = Cut;
        v.AfterLoss = Lost;
        v.HeadSize = size_t(std::min<uint64_t>({kVideoHead, H.Size, FBytes.Size() - std::min(FBytes.Size(), v.Data)}));
        if (v.HeadSize > 0 && !FBytes.Get(v.Data, v.HeadSize, v.Head.data())) v.HeadSize = 0;
        Videos.push_back(v);
        Lost = false;
        return true;
    }

    TFileBytes& FBytes;
    uint32_t FProbes = 0;
};

// The bytes of a video tag's data before its picture's for Codec.
uint32_t PictureSkip(TFLVVideoCodec Codec) {
    return Codec == TFLVVideoCodec::H264                                       ? 5
           : Codec == TFLVVideoCodec::VP6 || Codec == TFLVVideoCodec::VP6Alpha ? 2
                                                                               : 1;
}

bool KnownCodec(uint8_t Id) { return Id >= uint8_t(TFLVVideoCodec::H263) && Id <= uint8_t(TFLVVideoCodec::H264); }

// The codec most of the video tags that hold a picture name; None when none names one the reader
// reads (an extended header names its codec otherwise).
TFLVVideoCodec StreamCodec(const std::vector<TRawVideo>& Videos) {
    std::array<uint32_t, 16> votes{};
    for (const TRawVideo& v : Videos) {
        if (v.HeadSize == 0 || (v.Head[0] & 0x80) != 0) continue;
        const uint8_t type = v.Head[0] >> 4;
        if (type >= 1 && type <= 4) ++votes[v.Head[0] & 0x0f];
    }
    const auto most = std::max_element(votes.begin(), votes.end());
    const uint8_t codec = uint8_t(most - votes.begin());
    return *most > 0 && KnownCodec(codec) ? TFLVVideoCodec(codec) : TFLVVideoCodec::Unknown;
}

bool ReadBytes(TFileBytes& Bytes, uint64_t Offset, uint32_t Size, std::vector<uint8_t>& Out) {
    Out.resize(Size);
    return Size == 0 || Bytes.Direct(Offset, Size, Out.data());
}

// The frames of Codec the video tags hold, in decoding order, with the H.264 decoder configuration
// record. A tag whose data does not check is a loss, marked on the frame after it. False, with
// Reason, when the stream's format changes (a second record unlike the first) or H.264 pictures
// come without a record.
bool TakeFrames(TFileBytes& Bytes, const std::vector<TRawVideo>& Videos, TVLFLVVideo& Video, std::string& Reason) {
    const TFLVVideoCodec codec = Video.Codec;
    const uint8_t id = uint8_t(codec);
    const uint32_t skip = PictureSkip(codec);
    bool lost = false;
    for (const TRawVideo& v : Videos) {
        lost = lost || v.AfterLoss;
        const uint8_t type = v.HeadSize > 0 ? uint8_t(v.Head[0] >> 4) : 0;
        if (type == 5 && (v.Head[0] & 0x0f) == id) continue;  // no picture
        if (v.HeadSize < skip || v.Size <= skip || (v.Head[0] & 0x0f) != id || type < 1 || type > 4) {
            lost = true;
            continue;
        }
        int64_t composition = 0;
        if (codec == TFLVVideoCodec::H264) {
            const uint8_t packet = v.Head[1];
            if (packet == 2) continue;
            if (packet == 0) {
                std::vector<uint8_t> record;
                if (v.Cut || v.Size - skip > kMaxRecord || !ReadBytes(Bytes, v.Data + skip, v.Size - skip, record) ||
                    record.empty() || record[0] != 1) {
                    lost = true;
                } else if (Video.Record.empty()) {
                    Video.Record = std::move(record);
                } else if (record != Video.Record) {
                    Reason = "the video's format changes inside the file";
                    return false;
                }
                continue;
            }
            if (packet != 1) {
                lost = true;
                continue;
            }
            composition = int64_t(int32_t(BE24(&v.Head[2]) << 8) >> 8);
        }
        TVLFLVFrame f;
        f.Offset = v.Data + skip;
        f.Size = v.Size - skip;
        f.Decode = v.Time;
        f.Present = v.Time + composition;
        f.Key = type == 1 || type == 4;
        f.Cut = v.Cut;
        f.AfterLoss = lost;
        lost = false;
        Video.Frames.push_back(f);
    }
    if (codec == TFLVVideoCodec::H264 && Video.Record.empty()) {
        Reason = "the H.264 video states no decoder configuration";
        return false;
    }
    return true;
}

// When the stream's first frame is shown, in milliseconds: that of the first frame the file holds
// (First), or, when the file lost data before it, the time of the frame a stream whose tags are
// timed from 0 shows first. A key frame is shown as long after it is decoded as that first frame
// is after time 0, so the frames the loss took keep their numbers (and are refused).
int64_t FirstShownTime(const TVLFLVVideo& Video, int64_t First) {
    const std::vector<TVLFLVFrame>& frames = Video.Frames;
    if (frames.empty() || !frames[0].AfterLoss) return First;
    for (const TVLFLVFrame& f : frames) {
        if (!f.Key || f.Cut) continue;
        const int64_t origin = f.Present - f.Decode;
        return origin >= 0 && origin < First ? origin : First;
    }
    return First;
}

// Numbers the frames by when they are shown (see flvfile.h).
void NumberFrames(TVLFLVVideo& Video) {
    std::vector<TVLFLVFrame>& frames = Video.Frames;
    const size_t n = frames.size();
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t A, uint32_t B) { return frames[A].Present < frames[B].Present; });
    const int64_t first = frames[order[0]].Present;
    const int64_t span = frames[order[n - 1]].Present - first;
    // One frame's duration: the mean of the steps between shown frames near their median (leaving
    // out the gaps of lost frames), then the whole span over the frames it holds.
    std::vector<int64_t> steps;
    for (size_t k = 1; k < n; ++k) {
        const int64_t step = frames[order[k]].Present - frames[order[k - 1]].Present;
        if (step > 0) steps.push_back(step);
    }
    double duration = 0;
    if (!steps.empty()) {
        // The lower median: a lost frame only lengthens a step.
        std::vector<int64_t> sorted = steps;
        const auto middle = sorted.begin() + int64_t((sorted.size() - 1) / 2);
        std::nth_element(sorted.begin(), middle, sorted.end());
        const double median = double(*middle);
        double sum = 0;
        size_t count = 0;
        for (const int64_t s : steps)
            if (double(s) >= median / 2 && double(s) <= median * 1.5) {
                sum += double(s);
                ++count;
            }
        duration = sum / double(count);
        const double places = std::round(double(span) / duration);
        if (places >= 1) duration = double(span) / places;
    }
    // Each frame at its place on that rate, counted from the first frame's time: off by no more
    // than a quarter of a frame, one frame a place, most frames next to the one before.
    const int64_t origin = FirstShownTime(Video, first);
    bool byRate = duration > 0;
    size_t neighbours = 0;
    int64_t last = -1;
    for (size_t k = 0; k < n && byRate; ++k) {
        const double since = double(frames[order[k]].Present - origin);
        const double place = std::round(since / duration);
        if (std::abs(since - place * duration) > duration / 4 || place <= double(last) ||
            place >= double(VLFLVMaxFrames)) {
            byRate = false;
            break;
        }
        neighbours += int64_t(place) == last + 1 && k > 0;
        last = int64_t(place);
        frames[order[k]].Shown = last;
    }
    if (byRate && n > 2 && neighbours * 2 < n - 1) byRate = false;
    Video.ByRate = byRate;
    if (byRate) {
        Video.ShownCount = last + 1;
        Video.FrameDuration = duration;
        return;
    }
    for (size_t k = 0; k < n; ++k) frames[order[k]].Shown = int64_t(k);
    Video.ShownCount = int64_t(n);
    Video.FrameDuration = n > 1 ? double(span) / double(n - 1) : 0;
}

bool ReadVideo(plat::TStream& Stream, TVLFLVVideo& Video, std::string& Reason) {
    const int64_t size = Stream.Size();
    Video.FileSize = uint64_t(std::max<int64_t>(size, 0));
    TFileBytes bytes(Stream, Video.FileSize);
    uint8_t head[9];
    if (!bytes.Get(0, sizeof head, head) || !VLIsFLVHead(head, sizeof head)) {
        Reason = "the data is no FLV file";
        return false;
    }
    // The header's own size, then the size of the tag before the first; a size past the end of the
    // file is damage, and the first tag is looked for after the header's 9 bytes.
    uint64_t first = BE32(head + 5);
    if (first > Video.FileSize) first = 9;
    TTagWalk walk(bytes);
    walk.Run(first + 4);
    if (walk.TooMany) {
        Video.Damaged = true;
        Reason = "the file holds more than " + std::to_string(VLFLVMaxFrames) + " frames";
        return false;
    }
    Video.Resyncs = walk.Resyncs;
    Video.Truncated = walk.Truncated;
    if (walk.Videos.empty()) {
        Reason = "the file holds no video tag";
        return false;
    }
    Video.Codec = StreamCodec(walk.Videos);
    if (Video.Codec == TFLVVideoCodec::Unknown) {
        const bool data =
            std::any_of(walk.Videos.begin(), walk.Videos.end(), [](const TRawVideo& V) { return V.HeadSize > 0; });
        Reason =
            data ? "the file's video is of a codec the reader does not read" : "the file's video tags hold no picture";
        Video.Damaged = !data;
        return false;
    }
    if (!TakeFrames(bytes, walk.Videos, Video, Reason)) return false;
    if (Video.Frames.empty()) {
        Reason = "the file's video tags hold no picture";
        Video.Damaged = true;
        return false;
    }
    NumberFrames(Video);
    return true;
}

}  // namespace

bool VLIsFLVHead(const uint8_t* Head, size_t Size) {
    return Size >= 4 && std::memcmp(Head, "FLV\x01", 4) == 0 && (Size < 9 || BE32(Head + 5) >= 9);
}

bool VLReadFLVVideo(plat::TStream& Stream, TVLFLVVideo& Video, std::string& Reason) {
    Video = TVLFLVVideo();
    try {
        return ReadVideo(Stream, Video, Reason);
    } catch (const std::exception& e) {
        Reason = std::string("the file could not be read: ") + e.what();
        return false;
    }
}

bool VLReadFLVFrame(plat::TStream& Stream, const TVLFLVVideo& Video, uint32_t Index, std::vector<uint8_t>& Bytes,
                    std::string& Reason) {
    if (Index >= Video.Frames.size()) {
        Reason = "the file holds no frame " + std::to_string(Index);
        return false;
    }
    const TVLFLVFrame& f = Video.Frames[Index];
    if (f.Offset >= Video.FileSize) {
        Reason = "its data lies past the end of the file";
        return false;
    }
    const uint64_t size = std::min<uint64_t>(f.Size, Video.FileSize - f.Offset);
    return VLReadFrameData(Stream, f.Offset, size, Bytes, Reason);
}

}  // namespace velbrin
