#include "imaging/formats/mp4/mp4file.h"

#include <algorithm>
#include <limits>

#include "imaging/formats/media/framesource.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// The boxes an MP4 or QuickTime file begins with.
constexpr uint32_t kFirstBoxes[] = {VLMP4Type("ftyp"), VLMP4Type("moov"), VLMP4Type("mdat"),
                                    VLMP4Type("wide"), VLMP4Type("free"), VLMP4Type("skip")};
bool FirstBox(uint32_t Type) {
    return std::find(std::begin(kFirstBoxes), std::end(kFirstBoxes), Type) != std::end(kFirstBoxes);
}

// Top-level boxes the reader looks at before it gives up finding the movie box.
constexpr uint32_t kMaxTopBoxes = 4096;
// Entries of the tables that need not match the sample count: chunks, edits.
constexpr uint32_t kMaxEdits = 1024;

uint32_t BE32(const uint8_t* P) { return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3]; }
uint16_t BE16(const uint8_t* P) { return uint16_t(P[0] << 8 | P[1]); }
uint64_t BE64(const uint8_t* P) { return uint64_t(BE32(P)) << 32 | BE32(P + 4); }

// Bytes of a box's payload in memory.
struct TSpan {
    const uint8_t* P = nullptr;
    size_t N = 0;
    bool Has(size_t Offset, size_t Count) const { return Offset <= N && Count <= N - Offset; }
};

// The boxes of a payload, one after the other.
class TBoxes {
public:
    explicit TBoxes(TSpan Parent) : FParent(Parent) {}
    // The next box: its type and payload; false at the end, or with Reason for a box that does
    // not fit in its parent.
    bool Next(uint32_t& Type, TSpan& Payload, std::string& Reason) {
        if (FAt + 8 > FParent.N) return false;  // a few bytes of padding end a parent
        const uint8_t* p = FParent.P + FAt;
        uint64_t size = BE32(p);
        Type = BE32(p + 4);
        size_t header = 8;
        if (size == 1) {
            if (!FParent.Has(FAt, 16)) {
                Reason = "the box \"" + VLMP4TypeText(Type) + "\" is cut short";
                return false;
            }
            size = BE64(p + 8);
            header = 16;
        } else if (size == 0) {
            size = FParent.N - FAt;
        }
        if (size < header || size > FParent.N - FAt) {
            Reason = "the box \"" + VLMP4TypeText(Type) + "\" is longer than the box that holds it";
            return false;
        }
        Payload = {p + header, size_t(size) - header};
        FAt += size_t(size);
        return true;
    }

private:
    TSpan FParent;
    size_t FAt = 0;
};

// The payload of the first box of Type in Parent; false when there is none (or, with Reason, when
// the boxes are damaged).
bool Find(TSpan Parent, uint32_t Type, TSpan& Found, std::string& Reason) {
    TBoxes boxes(Parent);
    uint32_t type = 0;
    TSpan payload;
    while (boxes.Next(type, payload, Reason))
        if (type == Type) {
            Found = payload;
            return true;
        }
    return false;
}

// A full box's payload past its version and flags; false when it is shorter than Count more bytes.
bool FullBox(TSpan Box, size_t Count, uint8_t& Version, TSpan& Rest) {
    if (!Box.Has(0, 4 + Count)) return false;
    Version = Box.P[0];
    Rest = {Box.P + 4, Box.N - 4};
    return true;
}

// A table of Count entries of Size bytes after a full box's header and Skip bytes; false when
// the box does not hold them all.
bool Table(TSpan Box, size_t Skip, size_t Size, uint32_t& Count, const uint8_t*& Entries) {
    if (!Box.Has(0, 4 + Skip + 4)) return false;
    Count = BE32(Box.P + 4 + Skip);
    const size_t at = 4 + Skip + 4;
    if (uint64_t(Count) * Size > Box.N - at) return false;
    Entries = Box.P + at;
    return true;
}

// The boxes of a track the reader reads, each the payload of the first box of its kind in its
// parent (P null when the track has none).
struct TTrackParts {
    TSpan Trak, Tkhd, Mdia, Hdlr, Mdhd, Minf, Stbl, Edts, Elst;
    TSpan Stsd, Stts, Ctts, Stsc, Stsz, Stz2, Stco, Co64, Stss;
    uint32_t TimeScale = 0;
    uint32_t TrackId = 0;  // from the track header; 0 when it has none
};

// The defaults a movie's fragments take for the samples of a track ("mvex/trex"), and those a
// track fragment states for its own ("tfhd").
struct TFragmentDefaults {
    uint32_t Duration = 0, Size = 0, Flags = 0;
};

// What a track lacking a box of a kind is.
enum class TBoxNeed : uint8_t {
    Optional,     // what it is: the box is read where there is one
    VideoTrack,   // no video track: the track is passed over
    SampleTable,  // a video track without its sample table
    TableBox,     // a video track whose sample table lacks that table
};

// Reads what the track takes from a box's payload. False refuses the track: with Reason for a
// damaged box, without one for a track that is no video track.
using TBoxRead = bool (*)(TSpan Box, TTrackParts& Parts, std::string& Reason);

bool VideoHandler(TSpan Hdlr, TTrackParts& /*Parts*/, std::string& /*Reason*/) {
    return Hdlr.Has(8, 4) && BE32(Hdlr.P + 8) == VLMP4Type("vide");
}

bool MediaHeader(TSpan Mdhd, TTrackParts& Parts, std::string& Reason) {
    uint8_t version = 0;
    TSpan rest;
    if (!FullBox(Mdhd, 20, version, rest) || (version == 1 && !rest.Has(0, 20 + 12))) {
        Reason = "the video track's media header is cut short";
        return false;
    }
    Parts.TimeScale = BE32(rest.P + (version == 1 ? 16 : 8));
    return true;
}

bool TrackHeader(TSpan Tkhd, TTrackParts& Parts, std::string& /*Reason*/) {
    uint8_t version = 0;
    TSpan rest;
    if (FullBox(Tkhd, 24, version, rest))
        Parts.TrackId = version == 1 ? (rest.Has(16, 4) ? BE32(rest.P + 16) : 0) : BE32(rest.P + 8);
    return true;
}

// A kind of box of a track: its type, the box it lies in, where its payload goes, and what a track
// without it is. A box with Unless is looked for only when the track has none of that other kind.
struct TTrackBoxKind {
    uint32_t Type;
    TSpan TTrackParts::*Parent;
    TSpan TTrackParts::*Into;
    TBoxNeed Need;
    TBoxRead Read = nullptr;
    TSpan TTrackParts::*Unless = nullptr;
};

// In the order they are looked for: the handler first, so that the boxes of a track of another
// kind are not read.
const TTrackBoxKind kTrackBoxes[] = {
    {VLMP4Type("mdia"), &TTrackParts::Trak, &TTrackParts::Mdia, TBoxNeed::VideoTrack},
    {VLMP4Type("hdlr"), &TTrackParts::Mdia, &TTrackParts::Hdlr, TBoxNeed::VideoTrack, &VideoHandler},
    {VLMP4Type("minf"), &TTrackParts::Mdia, &TTrackParts::Minf, TBoxNeed::SampleTable},
    {VLMP4Type("stbl"), &TTrackParts::Minf, &TTrackParts::Stbl, TBoxNeed::SampleTable},
    {VLMP4Type("mdhd"), &TTrackParts::Mdia, &TTrackParts::Mdhd, TBoxNeed::SampleTable, &MediaHeader},
    {VLMP4Type("tkhd"), &TTrackParts::Trak, &TTrackParts::Tkhd, TBoxNeed::Optional, &TrackHeader},
    {VLMP4Type("edts"), &TTrackParts::Trak, &TTrackParts::Edts, TBoxNeed::Optional},
    {VLMP4Type("elst"), &TTrackParts::Edts, &TTrackParts::Elst, TBoxNeed::Optional},
    {VLMP4Type("stsd"), &TTrackParts::Stbl, &TTrackParts::Stsd, TBoxNeed::TableBox},
    {VLMP4Type("stts"), &TTrackParts::Stbl, &TTrackParts::Stts, TBoxNeed::TableBox},
    {VLMP4Type("stsc"), &TTrackParts::Stbl, &TTrackParts::Stsc, TBoxNeed::TableBox},
    {VLMP4Type("stsz"), &TTrackParts::Stbl, &TTrackParts::Stsz, TBoxNeed::Optional},
    {VLMP4Type("stz2"), &TTrackParts::Stbl, &TTrackParts::Stz2, TBoxNeed::Optional, nullptr, &TTrackParts::Stsz},
    {VLMP4Type("stco"), &TTrackParts::Stbl, &TTrackParts::Stco, TBoxNeed::Optional},
    {VLMP4Type("co64"), &TTrackParts::Stbl, &TTrackParts::Co64, TBoxNeed::Optional, nullptr, &TTrackParts::Stco},
    {VLMP4Type("ctts"), &TTrackParts::Stbl, &TTrackParts::Ctts, TBoxNeed::Optional},
    {VLMP4Type("stss"), &TTrackParts::Stbl, &TTrackParts::Stss, TBoxNeed::Optional},
};

// Whether Trak is a video track, with its boxes as kTrackBoxes finds them.
bool VideoTrack(TSpan Trak, TTrackParts& Parts, std::string& Reason) {
    Parts.Trak = Trak;
    for (const TTrackBoxKind& kind : kTrackBoxes) {
        const TSpan parent = Parts.*kind.Parent;
        if (!parent.P || (kind.Unless && (Parts.*kind.Unless).P)) continue;
        TSpan& box = Parts.*kind.Into;
        if (!Find(parent, kind.Type, box, Reason)) {
            box = {};
            if (!Reason.empty()) return false;
            switch (kind.Need) {
                case TBoxNeed::Optional: continue;
                case TBoxNeed::VideoTrack: return false;
                case TBoxNeed::SampleTable: Reason = "the video track lacks its sample table"; return false;
                case TBoxNeed::TableBox:
                    Reason = "the video track's sample table lacks its \"" + VLMP4TypeText(kind.Type) + "\" box";
                    return false;
            }
        }
        if (kind.Read && !kind.Read(box, Parts, Reason)) return false;
    }
    if ((!Parts.Stsz.P && !Parts.Stz2.P) || (!Parts.Stco.P && !Parts.Co64.P)) {
        Reason = "the video track's sample table lacks its sample sizes or chunk offsets";
        return false;
    }
    return true;
}

bool Damaged(const char* What, std::string& Reason) {
    Reason = std::string("the video track's table of ") + What + " is damaged";
    return false;
}

// The next descriptor of an MPEG-4 elementary stream descriptor's In: its tag and body (its size
// in up to four bytes of seven bits each); In moves past it. False when In holds none whole.
bool NextDescriptor(TSpan& In, uint8_t& Tag, TSpan& Body) {
    if (In.N < 2) return false;
    Tag = In.P[0];
    size_t at = 1;
    size_t size = 0;
    for (int k = 0; k < 4; ++k) {
        if (at >= In.N) return false;
        const uint8_t b = In.P[at++];
        size = size << 7 | (b & 0x7F);
        if (!(b & 0x80)) break;
    }
    if (size > In.N - at) return false;
    Body = {In.P + at, size};
    In = {In.P + at + size, In.N - at - size};
    return true;
}

// The first descriptor of Tag in In, Body its body; false when there is none whole.
bool FindDescriptor(TSpan In, uint8_t Tag, TSpan& Body) {
    uint8_t tag = 0;
    while (NextDescriptor(In, tag, Body))
        if (tag == Tag) return true;
    return false;
}

// The stream's object type and its decoder specific information from an elementary stream
// descriptor box's payload ("esds"). Nothing is set for one that does not hold them whole.
void ReadStreamDescriptor(TSpan Esds, TVLMP4Video& Video) {
    constexpr uint8_t kStream = 3, kDecoderConfig = 4, kSpecificInfo = 5;
    TSpan stream, config, info;
    if (!Esds.Has(0, 4) || !FindDescriptor({Esds.P + 4, Esds.N - 4}, kStream, stream) || !stream.Has(0, 3)) return;
    // Past the stream's id and flags: the id of the stream it depends on, its URL, its OCR stream.
    const uint8_t flags = stream.P[2];
    size_t at = 3;
    if (flags & 0x80) at += 2;
    if ((flags & 0x40) && stream.Has(at, 1)) at += 1 + stream.P[at];
    if (flags & 0x20) at += 2;
    if (!stream.Has(at, 0) || !FindDescriptor({stream.P + at, stream.N - at}, kDecoderConfig, config) ||
        !config.Has(0, 13))
        return;
    Video.ObjectType = config.P[0];
    if (FindDescriptor({config.P + 13, config.N - 13}, kSpecificInfo, info))
        Video.Config.assign(info.P, info.P + info.N);
}

// The codec's configuration the first sample entry's boxes hold (see TVLMP4Video::Config), which
// the entry's Payload (past its size and type) holds after the visual sample entry's 78 bytes.
void ReadCodecConfiguration(TSpan Payload, TVLMP4Video& Video) {
    constexpr size_t kVisualEntry = 78;
    if (!Payload.Has(kVisualEntry, 0)) return;
    TBoxes boxes({Payload.P + kVisualEntry, Payload.N - kVisualEntry});
    uint32_t type = 0;
    TSpan box;
    std::string damaged;  // a damaged box ends the search: the stream is then stated by the framework
    while (boxes.Next(type, box, damaged)) {
        if (type == VLMP4Type("esds")) {
            ReadStreamDescriptor(box, Video);
            return;
        }
        if (type == VLMP4Type("avcC") || type == VLMP4Type("hvcC") || type == VLMP4Type("av1C")) {
            Video.Config.assign(box.P, box.P + box.N);
            return;
        }
    }
}

// The sample description: the codec, and the frame size, depth and codec configuration of a visual
// sample entry.
bool ReadDescription(const TTrackParts& Parts, TVLMP4Video& Video, std::string& Reason) {
    uint32_t count = 0;
    const uint8_t* e = nullptr;
    if (!Table(Parts.Stsd, 0, 0, count, e) || count == 0 || !Parts.Stsd.Has(8, 8 + 28))
        return Damaged("sample descriptions", Reason);
    Video.Codec = BE32(Parts.Stsd.P + 8 + 4);
    Video.Width = BE16(Parts.Stsd.P + 8 + 8 + 24);
    Video.Height = BE16(Parts.Stsd.P + 8 + 8 + 26);
    // The entry's boxes, within the entry's size and the description's.
    const size_t entry = BE32(Parts.Stsd.P + 8);
    if (entry >= 8 && Parts.Stsd.Has(8, entry)) {
        const TSpan payload{Parts.Stsd.P + 8 + 8, entry - 8};
        if (payload.Has(74, 2)) Video.Depth = BE16(payload.P + 74);
        ReadCodecConfiguration(payload, Video);
    }
    return true;
}

// Sizes: the samples, each of its size.
bool ReadSizes(const TTrackParts& Parts, TVLMP4Video& Video, std::string& Reason) {
    uint32_t samples = 0, fixed = 0, field = 32;
    const uint8_t* sizes = nullptr;
    if (Parts.Stz2.P) {
        if (!Parts.Stz2.Has(0, 12)) return Damaged("sample sizes", Reason);
        field = Parts.Stz2.P[7];
        samples = BE32(Parts.Stz2.P + 8);
        if (field != 4 && field != 8 && field != 16) return Damaged("sample sizes", Reason);
        if ((uint64_t(samples) * field + 7) / 8 > Parts.Stz2.N - 12) return Damaged("sample sizes", Reason);
        sizes = Parts.Stz2.P + 12;
    } else {
        if (!Parts.Stsz.Has(0, 12)) return Damaged("sample sizes", Reason);
        fixed = BE32(Parts.Stsz.P + 4);
        samples = BE32(Parts.Stsz.P + 8);
        if (fixed == 0 && uint64_t(samples) * 4 > Parts.Stsz.N - 12) return Damaged("sample sizes", Reason);
        sizes = Parts.Stsz.P + 12;
    }
    if (samples == 0) return true;  // the movie's fragments may hold them
    if (samples > VLMP4MaxSamples) {
        Reason = "the video holds more than " + std::to_string(VLMP4MaxSamples) + " frames";
        return false;
    }
    // Every sample takes at least a byte of the file, so a count the file cannot hold is refused
    // before anything of its size is allocated.
    if (samples > Video.FileSize) return Damaged("sample sizes", Reason);
    Video.Samples.assign(samples, {});
    for (uint32_t k = 0; k < samples; ++k) {
        uint32_t size = fixed;
        if (fixed == 0) {
            if (field == 32)
                size = BE32(sizes + size_t(k) * 4);
            else if (field == 16)
                size = BE16(sizes + size_t(k) * 2);
            else if (field == 8)
                size = sizes[k];
            else
                size = (k & 1) ? sizes[k / 2] & 0x0F : sizes[k / 2] >> 4;
        }
        Video.Samples[k].Size = size;
    }
    return true;
}

// Offsets: chunks of samples, each chunk's samples one after the other.
bool ReadOffsets(const TTrackParts& Parts, TVLMP4Video& Video, std::string& Reason) {
    const uint32_t samples = uint32_t(Video.Samples.size());
    uint32_t chunks = 0;
    const uint8_t* offsets = nullptr;
    const size_t offsetSize = Parts.Co64.P ? 8 : 4;
    if (!Table(Parts.Co64.P ? Parts.Co64 : Parts.Stco, 0, offsetSize, chunks, offsets))
        return Damaged("chunk offsets", Reason);
    uint32_t runs = 0;
    const uint8_t* stsc = nullptr;
    if (!Table(Parts.Stsc, 0, 12, runs, stsc) || runs == 0) return Damaged("samples per chunk", Reason);
    uint32_t next = 0;
    for (uint32_t r = 0; r < runs && next < samples; ++r) {
        const uint32_t first = BE32(stsc + size_t(r) * 12);
        const uint32_t perChunk = BE32(stsc + size_t(r) * 12 + 4);
        const uint32_t end = r + 1 < runs ? BE32(stsc + size_t(r + 1) * 12) : chunks + 1;
        if (first == 0 || end < first || end > chunks + 1) return Damaged("samples per chunk", Reason);
        for (uint32_t c = first; c < end && next < samples; ++c) {
            uint64_t at = Parts.Co64.P ? BE64(offsets + size_t(c - 1) * 8) : BE32(offsets + size_t(c - 1) * 4);
            for (uint32_t s = 0; s < perChunk && next < samples; ++s) {
                Video.Samples[next].Offset = at;
                at += Video.Samples[next].Size;
                ++next;
            }
        }
    }
    if (next < samples) return Damaged("samples per chunk", Reason);
    return true;
}

// Decoding times, and presentation offsets: signed in version 1, and in practice in version 0 too.
bool ReadTimes(const TTrackParts& Parts, TVLMP4Video& Video, std::string& Reason) {
    const uint32_t samples = uint32_t(Video.Samples.size());
    uint32_t deltas = 0;
    const uint8_t* stts = nullptr;
    if (!Table(Parts.Stts, 0, 8, deltas, stts)) return Damaged("sample durations", Reason);
    uint32_t next = 0;
    int64_t time = 0;
    for (uint32_t r = 0; r < deltas && next < samples; ++r) {
        const uint32_t n = BE32(stts + size_t(r) * 8), delta = BE32(stts + size_t(r) * 8 + 4);
        for (uint32_t s = 0; s < n && next < samples; ++s) {
            Video.Samples[next].Decode = Video.Samples[next].Present = time;
            Video.Samples[next].Duration = delta;
            time += delta;
            ++next;
        }
    }
    // A table that ends early leaves the last samples at the time after the last it states.
    for (; next < samples; ++next) Video.Samples[next].Decode = Video.Samples[next].Present = time;
    if (!Parts.Ctts.P) return true;
    uint32_t offsetsCount = 0;
    const uint8_t* ctts = nullptr;
    if (!Table(Parts.Ctts, 0, 8, offsetsCount, ctts)) return Damaged("presentation offsets", Reason);
    next = 0;
    for (uint32_t r = 0; r < offsetsCount && next < samples; ++r) {
        const uint32_t n = BE32(ctts + size_t(r) * 8);
        const int32_t offset = int32_t(BE32(ctts + size_t(r) * 8 + 4));
        for (uint32_t s = 0; s < n && next < samples; ++s) Video.Samples[next++].Present += offset;
    }
    return true;
}

// Key frames: every sample without the table.
bool ReadKeys(const TTrackParts& Parts, TVLMP4Video& Video, std::string& Reason) {
    if (!Parts.Stss.P) {
        for (TVLMP4Sample& s : Video.Samples) s.Key = true;
        return true;
    }
    uint32_t keys = 0;
    const uint8_t* stss = nullptr;
    if (!Table(Parts.Stss, 0, 4, keys, stss)) return Damaged("key frames", Reason);
    const size_t samples = Video.Samples.size();
    for (uint32_t k = 0; k < keys; ++k) {
        const uint32_t number = BE32(stss + size_t(k) * 4);
        if (number >= 1 && number <= samples) Video.Samples[number - 1].Key = true;
    }
    return true;
}

// The samples the track's sample table lists.
bool ReadTables(const TTrackParts& Parts, TVLMP4Video& Video, std::string& Reason) {
    if (!ReadDescription(Parts, Video, Reason) || !ReadSizes(Parts, Video, Reason)) return false;
    if (Video.Samples.empty()) return true;  // the movie's fragments may hold them
    return ReadOffsets(Parts, Video, Reason) && ReadTimes(Parts, Video, Reason) && ReadKeys(Parts, Video, Reason);
}

TVLMP4Span FindSpan(const TVLMP4Video& Video, int64_t Start, int64_t End, long double At) {
    const auto byTime = [&](uint32_t S, int64_t T) { return Video.Samples[S].Present < T; };
    const auto first = std::lower_bound(Video.Order.begin(), Video.Order.end(), Start, byTime);
    const auto last = std::lower_bound(first, Video.Order.end(), End, byTime);
    return {Start, uint32_t(first - Video.Order.begin()), uint32_t(last - Video.Order.begin()), At, 0};
}

// Video's shown frames: the samples of Spans one after the other, at most VLMP4MaxSamples of them.
bool ShowSpans(TVLMP4Video& Video, std::vector<TVLMP4Span> Spans, std::string& Reason) {
    uint64_t frames = 0;
    Video.Spans.clear();
    for (TVLMP4Span& span : Spans) {
        if (span.Last == span.First) continue;
        span.Before = uint32_t(frames);
        frames += span.Last - span.First;
        if (frames > VLMP4MaxSamples) {
            Reason = "the video's edits show more than " + std::to_string(VLMP4MaxSamples) + " frames";
            return false;
        }
        Video.Spans.push_back(span);
    }
    Video.ShownCount = uint32_t(frames);
    return true;
}

// The order the samples are shown in, and the frames the edits show.
bool ReadEdit(const TTrackParts& Parts, uint32_t MovieScale, TVLMP4Video& Video, std::string& Reason) {
    uint8_t version = 0;
    TSpan rest;
    const uint32_t samples = uint32_t(Video.Samples.size());
    Video.Order.resize(samples);
    for (uint32_t k = 0; k < samples; ++k) Video.Order[k] = k;
    std::stable_sort(Video.Order.begin(), Video.Order.end(),
                     [&](uint32_t A, uint32_t B) { return Video.Samples[A].Present < Video.Samples[B].Present; });
    constexpr int64_t kEnd = std::numeric_limits<int64_t>::max();
    // Without an edit every sample is shown, at its own time.
    const auto showAll = [&] {
        const int64_t start = samples > 0 ? Video.Samples[Video.Order[0]].Present : 0;
        return ShowSpans(Video, {FindSpan(Video, start, kEnd, (long double)(start)*10000000.0L / Video.TimeScale)},
                         Reason);
    };
    if (!Parts.Elst.P) return showAll();
    uint32_t edits = 0;
    const uint8_t* elst = nullptr;
    if (!FullBox(Parts.Elst, 4, version, rest)) return Damaged("edits", Reason);
    const size_t entry = version == 1 ? 20 : 12;
    if (!Table(Parts.Elst, 0, entry, edits, elst)) return Damaged("edits", Reason);
    // Edits the reader follows: spans of the media at its own rate, after one another on the
    // movie's timeline, with empty edits (times nothing is shown) among them. The edits of a
    // fragmented movie are not followed: players differ on whether they cut the samples of its
    // fragments.
    bool followed = edits <= kMaxEdits && !Video.Fragmented && MovieScale > 0;
    for (uint32_t k = 0; followed && k < edits; ++k) {
        const uint8_t* p = elst + size_t(k) * entry;
        const int64_t media = version == 1 ? int64_t(BE64(p + 8)) : int64_t(int32_t(BE32(p + 4)));
        const uint32_t rate = BE32(p + (version == 1 ? 16 : 8));
        if (media != -1 && (rate != 0x00010000 || media < 0)) followed = false;
    }
    if (!followed) {
        Video.EditFollowed = false;
        return showAll();
    }
    long double at = 0;  // on the movie's timeline, in 100-ns units
    std::vector<TVLMP4Span> spans;
    for (uint32_t k = 0; k < edits; ++k) {
        const uint8_t* p = elst + size_t(k) * entry;
        const uint64_t duration = version == 1 ? BE64(p) : BE32(p);
        const int64_t media = version == 1 ? int64_t(BE64(p + 8)) : int64_t(int32_t(BE32(p + 4)));
        const long double length = (long double)(duration)*10000000.0L / MovieScale;
        if (media != -1) {
            // The span in the media's time scale; 0: to the end. Beyond 2^62 (and a start past
            // that) it reaches past every sample anyway.
            int64_t end = kEnd;
            const long double span = (long double)(duration)*Parts.TimeScale / MovieScale + 0.5L;
            constexpr int64_t kFar = int64_t(1) << 62;
            if (duration > 0 && span < (long double)(kFar) && media < kFar) end = media + int64_t(span);
            spans.push_back(FindSpan(Video, media, end, at));
        }
        at += length;
    }
    if (!ShowSpans(Video, std::move(spans), Reason)) return false;
    if (Video.ShownCount == 0) {
        if (edits == 0) return showAll();
        Reason = "the video track's edit shows none of its frames";
        return false;
    }
    return true;
}

// What a track fragment's header ("tfhd") and decoding time ("tfdt") state for its runs: where
// their data is counted from, and the defaults of their samples.
struct TTrackFragment {
    uint64_t Base = 0;
    uint64_t Duration = 0, Size = 0, Flags = 0;
};

// The header of the track fragment Traf of the fragment at MoofAt whose data follows that of the
// fragment before at DataEnd. False with Reason when it is damaged; Ours false (and nothing
// changed) for a fragment of another track. Decode becomes the decoding time it states.
bool ReadTrackFragmentHeader(TSpan Traf, uint64_t MoofAt, uint64_t DataEnd, const TTrackParts& Parts,
                             const TFragmentDefaults& Track, TTrackFragment& Fragment, int64_t& Decode, bool& Ours,
                             std::string& Reason) {
    TSpan tfhd, rest;
    uint8_t version = 0;
    Ours = false;
    if (!Find(Traf, VLMP4Type("tfhd"), tfhd, Reason)) return Reason.empty() ? Damaged("track runs", Reason) : false;
    if (!FullBox(tfhd, 4, version, rest)) return Damaged("track runs", Reason);
    const uint32_t flags = BE32(tfhd.P) & 0xFFFFFF;
    if (BE32(rest.P) != Parts.TrackId) return true;
    Ours = true;
    size_t at = 4;
    const auto field = [&](uint32_t Flag, size_t Size, uint64_t& Value) {
        if (!(flags & Flag)) return true;
        if (!rest.Has(at, Size)) return false;
        Value = Size == 8 ? BE64(rest.P + at) : BE32(rest.P + at);
        at += Size;
        return true;
    };
    uint64_t index = 0;
    Fragment = {DataEnd, Track.Duration, Track.Size, Track.Flags};
    if (flags & 0x020000) Fragment.Base = MoofAt;  // the default base is the fragment's first byte
    if (!field(0x01, 8, Fragment.Base) || !field(0x02, 4, index) || !field(0x08, 4, Fragment.Duration) ||
        !field(0x10, 4, Fragment.Size) || !field(0x20, 4, Fragment.Flags))
        return Damaged("track runs", Reason);
    TSpan tfdt;
    if (Find(Traf, VLMP4Type("tfdt"), tfdt, Reason)) {
        if (!FullBox(tfdt, 4, version, rest) || (version == 1 && !rest.Has(0, 8))) return Damaged("track runs", Reason);
        const uint64_t time = version == 1 ? BE64(rest.P) : BE32(rest.P);
        if (time > uint64_t(1) << 62) return Damaged("track runs", Reason);
        Decode = int64_t(time);
    }
    return Reason.empty();
}

// The samples the track run Trun of Fragment lists, appended to Video's; Next is where a run that
// states no offset starts, and Decode when its first sample is decoded.
bool ReadTrackRun(TSpan Trun, const TTrackFragment& Fragment, TVLMP4Video& Video, uint64_t& Next, int64_t& Decode,
                  std::string& Reason) {
    TSpan rest;
    uint8_t version = 0;
    if (!FullBox(Trun, 4, version, rest)) return Damaged("track runs", Reason);
    const uint32_t runFlags = BE32(Trun.P) & 0xFFFFFF;
    const uint32_t count = BE32(rest.P);
    const uint64_t base = Fragment.Base;
    size_t p = 4;
    if (runFlags & 0x01) {
        if (!rest.Has(p, 4)) return Damaged("track runs", Reason);
        const int64_t offset = int32_t(BE32(rest.P + p));
        p += 4;
        if ((offset < 0 && uint64_t(-offset) > base) || (offset > 0 && base > ~uint64_t(0) - uint64_t(offset)))
            return Damaged("track runs", Reason);
        Next = base + uint64_t(offset);
    }
    uint32_t firstFlags = uint32_t(Fragment.Flags);
    const bool hasFirst = (runFlags & 0x04) != 0;
    if (hasFirst) {
        if (!rest.Has(p, 4)) return Damaged("track runs", Reason);
        firstFlags = BE32(rest.P + p);
        p += 4;
    }
    const size_t entry =
        4 * size_t(((runFlags >> 8) & 1) + ((runFlags >> 9) & 1) + ((runFlags >> 10) & 1) + ((runFlags >> 11) & 1));
    if (uint64_t(count) * entry > rest.N - std::min(p, rest.N)) return Damaged("track runs", Reason);
    const uint64_t total = uint64_t(Video.Samples.size()) + count;
    if (total > VLMP4MaxSamples) {
        Reason = "the video holds more than " + std::to_string(VLMP4MaxSamples) + " frames";
        return false;
    }
    // As in the sample table: every sample takes at least a byte of the file.
    if (total > Video.FileSize) return Damaged("track runs", Reason);
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* e = rest.P + p + size_t(k) * entry;
        TVLMP4Sample s;
        uint32_t d = uint32_t(Fragment.Duration), f = k == 0 && hasFirst ? firstFlags : uint32_t(Fragment.Flags);
        int32_t offset = 0;
        s.Size = uint32_t(Fragment.Size);
        if (runFlags & 0x100) d = BE32(e), e += 4;
        if (runFlags & 0x200) s.Size = BE32(e), e += 4;
        if (runFlags & 0x400) f = BE32(e), e += 4;
        if (runFlags & 0x800) offset = int32_t(BE32(e));
        if (Next > ~uint64_t(0) - s.Size) return Damaged("track runs", Reason);
        s.Offset = Next;
        Next += s.Size;
        s.Decode = Decode;
        s.Present = Decode + offset;
        s.Duration = d;
        s.Key = (f & 0x00010000) == 0;  // not marked as a sample others are not decoded without
        Decode += d;
        Video.Samples.push_back(s);
    }
    return true;
}

// The samples of Parts' track that the movie fragment Moof (its payload, whose box starts at
// MoofAt in the file) lists, appended to Video's; Decode is where the next sample is decoded when
// a track fragment does not say.
bool ReadFragment(TSpan Moof, uint64_t MoofAt, const TTrackParts& Parts, const TFragmentDefaults& Track,
                  TVLMP4Video& Video, int64_t& Decode, std::string& Reason) {
    TBoxes trafs(Moof);
    uint32_t type = 0;
    TSpan traf;
    uint64_t dataEnd = MoofAt;  // where the data of the track fragment before ends
    while (trafs.Next(type, traf, Reason)) {
        if (type != VLMP4Type("traf")) continue;
        TTrackFragment fragment;
        bool ours = false;
        if (!ReadTrackFragmentHeader(traf, MoofAt, dataEnd, Parts, Track, fragment, Decode, ours, Reason)) return false;
        if (!ours) continue;
        TBoxes runs(traf);
        TSpan trun;
        uint64_t next = fragment.Base;  // where a run that states no offset starts
        while (runs.Next(type, trun, Reason))
            if (type == VLMP4Type("trun") && !ReadTrackRun(trun, fragment, Video, next, Decode, Reason)) return false;
        if (!Reason.empty()) return false;
        dataEnd = next;
    }
    return Reason.empty();
}

// The header of the box at At: its size (a 64-bit size read, the size 0 of a box that runs to the
// file's end made explicit), its type and the header's own size. False when the file ends inside
// a 64-bit size.
bool ReadBoxHeader(plat::TStream& Stream, uint64_t At, uint64_t FileSize, uint64_t& Size, uint32_t& Type,
                   uint64_t& HeaderSize) {
    uint8_t header[16];
    Stream.SetPosition(int64_t(At));
    Stream.ReadBuffer(header, 8);
    Size = BE32(header);
    Type = BE32(header + 4);
    HeaderSize = 8;
    if (Size == 1) {
        if (At + 16 > FileSize) return false;
        Stream.ReadBuffer(header + 8, 8);
        Size = BE64(header + 8);
        HeaderSize = 16;
    } else if (Size == 0) {
        Size = FileSize - At;
    }
    return true;
}

// The body of the box whose header was just read, Size bytes, into Body; a body larger than the
// reader takes is refused, the box named by What.
bool ReadBoxBody(plat::TStream& Stream, uint64_t Size, const char* What, std::vector<uint8_t>& Body,
                 std::string& Reason) {
    if (Size > VLMP4MaxMovieBytes) {
        Reason = std::string(What) + " is larger than " + std::to_string(VLMP4MaxMovieBytes >> 20) + " MiB";
        return false;
    }
    Body.resize(size_t(Size));
    Stream.ReadBuffer(Body.data(), int64_t(Body.size()));
    return true;
}

// The samples of the movie fragments that follow the movie box, which ends at From.
bool ReadFragments(plat::TStream& Stream, uint64_t From, TSpan Moov, const TTrackParts& Parts, TVLMP4Video& Video,
                   std::string& Reason) {
    // The track's defaults.
    TFragmentDefaults track;
    TSpan mvex, trex, rest;
    uint8_t version = 0;
    if (Find(Moov, VLMP4Type("mvex"), mvex, Reason)) {
        TBoxes boxes(mvex);
        uint32_t type = 0;
        while (boxes.Next(type, trex, Reason))
            if (type == VLMP4Type("trex") && FullBox(trex, 20, version, rest) && BE32(rest.P) == Parts.TrackId) {
                track = {BE32(rest.P + 8), BE32(rest.P + 12), BE32(rest.P + 16)};
                break;
            }
    }
    if (!Reason.empty()) return false;
    int64_t decode = Video.Samples.empty() ? 0 : Video.Samples.back().Decode + Video.Samples.back().Duration;
    std::vector<uint8_t> moof;
    uint64_t at = From;
    // Each box takes 8 bytes of the file at least, and the samples are bounded: a file of
    // nothing but small boxes is walked to its end, which it reaches within that count.
    for (uint64_t k = 0; at + 8 <= Video.FileSize; ++k) {
        if (k >= uint64_t(VLMP4MaxSamples) * 2) {
            Reason = "the file holds more than " + std::to_string(uint64_t(VLMP4MaxSamples) * 2) + " boxes";
            return false;
        }
        uint64_t size = 0, headerSize = 0;
        uint32_t type = 0;
        if (!ReadBoxHeader(Stream, at, Video.FileSize, size, type, headerSize)) break;
        if (size < headerSize) {
            Reason = "the box \"" + VLMP4TypeText(type) + "\" states a size shorter than its header";
            return false;
        }
        // A file cut short cuts its last box; the fragments before it are read.
        if (size > Video.FileSize - at) break;
        if (type == VLMP4Type("moof")) {
            if (!ReadBoxBody(Stream, size - headerSize, "a movie fragment", moof, Reason)) return false;
            if (!ReadFragment({moof.data(), moof.size()}, at, Parts, track, Video, decode, Reason)) return false;
        }
        at += size;
    }
    return true;
}

}  // namespace

namespace {

const TVLMP4Span& SpanOf(const std::vector<TVLMP4Span>& Spans, uint32_t K) {
    const auto after =
        std::upper_bound(Spans.begin(), Spans.end(), K, [](uint32_t F, const TVLMP4Span& S) { return F < S.Before; });
    return *(after - 1);
}

}  // namespace

uint32_t TVLMP4Video::ShownSample(uint32_t K) const {
    const TVLMP4Span& span = SpanOf(Spans, K);
    return Order[span.First + (K - span.Before)];
}

int64_t TVLMP4Video::ShownAt(uint32_t K) const {
    const TVLMP4Span& span = SpanOf(Spans, K);
    const long double t = span.At + (long double)(Samples[Order[span.First + (K - span.Before)]].Present - span.Start) *
                                        10000000.0L / TimeScale;
    return int64_t(std::clamp<long double>(t, -1e18L, 1e18L));
}

std::string VLMP4TypeText(uint32_t Type) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((Type >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

namespace {

// The payload of the file's movie box into Movie, and where the box ends: the top-level boxes are
// walked up to it. Other set with a refusal of data that is not what the reader reads.
bool ReadMovieBox(plat::TStream& Stream, TVLMP4Video& Video, std::vector<uint8_t>& Movie, uint64_t& MovieEnd,
                  bool& Other, std::string& Reason) {
    uint64_t at = 0;
    for (uint32_t k = 0; k < kMaxTopBoxes && at + 8 <= Video.FileSize; ++k) {
        uint64_t size = 0, headerSize = 0;
        uint32_t type = 0;
        if (!ReadBoxHeader(Stream, at, Video.FileSize, size, type, headerSize)) break;
        if (k == 0 && !FirstBox(type)) {
            Reason = "the data is no MP4 file";
            Other = true;
            return false;
        }
        if (size < headerSize) {
            Reason = "the box \"" + VLMP4TypeText(type) + "\" states a size shorter than its header";
            return false;
        }
        // A file cut short cuts its last box: the samples it held are refused one by one.
        if (size > Video.FileSize - at && type != VLMP4Type("moov")) break;
        if (size > Video.FileSize - at) {
            Reason = "the movie box is longer than the file";
            return false;
        }
        if (type == VLMP4Type("moov")) {
            if (!ReadBoxBody(Stream, size - headerSize, "the movie box", Movie, Reason)) return false;
            MovieEnd = at + size;
            break;
        }
        at += size;
    }
    if (Movie.empty()) {
        Reason = "the file holds no movie box";
        Other = true;
        return false;
    }
    return true;
}

// The first video track of the movie box Moov (which ends at MovieEnd in the file), with the
// samples of its fragments and its edit.
bool ReadMovie(plat::TStream& Stream, TSpan Moov, uint64_t MovieEnd, TVLMP4Video& Video, bool& Other,
               std::string& Reason) {
    uint32_t movieScale = 0;
    TSpan mvhd;
    uint8_t version = 0;
    TSpan rest;
    if (Find(Moov, VLMP4Type("mvhd"), mvhd, Reason) && FullBox(mvhd, 20, version, rest))
        movieScale = version == 1 ? (rest.Has(16, 4) ? BE32(rest.P + 16) : 0) : BE32(rest.P + 8);
    if (!Reason.empty()) return false;
    TBoxes boxes(Moov);
    uint32_t type = 0;
    TSpan trak;
    while (boxes.Next(type, trak, Reason)) {
        if (type != VLMP4Type("trak")) continue;
        TTrackParts parts;
        if (!VideoTrack(trak, parts, Reason)) {
            if (!Reason.empty()) return false;
            continue;
        }
        Video.TimeScale = parts.TimeScale;
        if (Video.TimeScale == 0) {
            Reason = "the video track states no time scale";
            return false;
        }
        if (!ReadTables(parts, Video, Reason)) return false;
        TSpan mvex;
        Video.Fragmented = Find(Moov, VLMP4Type("mvex"), mvex, Reason);
        if (!Reason.empty()) return false;
        if (Video.Fragmented && !ReadFragments(Stream, MovieEnd, Moov, parts, Video, Reason)) return false;
        if (Video.Samples.empty()) {
            Reason = "the video track lists no frames";
            Other = true;
            return false;
        }
        return ReadEdit(parts, movieScale, Video, Reason);
    }
    Other = Reason.empty();
    if (Reason.empty()) Reason = "the file holds no video stream";
    return false;
}

// Reads as VLReadMP4Video; Other set with a refusal of data that is not what the reader reads.
bool ReadVideo(plat::TStream& Stream, TVLMP4Video& Video, bool& Other, std::string& Reason) {
    try {
        const int64_t fileSize = Stream.Size();
        if (fileSize < 8) {
            Reason = "the data is no MP4 file";
            Other = true;
            return false;
        }
        Video.FileSize = uint64_t(fileSize);
        std::vector<uint8_t> movie;
        uint64_t movieEnd = 0;
        if (!ReadMovieBox(Stream, Video, movie, movieEnd, Other, Reason)) return false;
        return ReadMovie(Stream, {movie.data(), movie.size()}, movieEnd, Video, Other, Reason);
    } catch (const std::exception& e) {
        Reason = std::string("the file could not be read: ") + e.what();
        return false;
    }
}

}  // namespace

bool VLIsMP4Head(const uint8_t* Head, size_t Size) { return Size >= 8 && FirstBox(BE32(Head + 4)); }

bool VLReadMP4Video(plat::TStream& Stream, TVLMP4Video& Video, std::string& Reason) {
    Video = {};
    Reason.clear();
    bool other = false;
    if (ReadVideo(Stream, Video, other, Reason)) return true;
    Video.Damaged = !other;
    return false;
}

bool VLReadMP4Sample(plat::TStream& Stream, const TVLMP4Video& Video, uint32_t Index, std::vector<uint8_t>& Bytes,
                     std::string& Reason, bool TakeCut) {
    if (Index >= Video.Samples.size()) {
        Reason = "the file holds no sample " + std::to_string(Index);
        return false;
    }
    const TVLMP4Sample& s = Video.Samples[Index];
    uint64_t size = s.Size;
    if (s.Offset < Video.FileSize && size > Video.FileSize - s.Offset && TakeCut) size = Video.FileSize - s.Offset;
    if (s.Offset >= Video.FileSize || size > Video.FileSize - s.Offset) {
        Reason = "its data lies past the end of the file";
        return false;
    }
    return VLReadFrameData(Stream, s.Offset, size, Bytes, Reason);
}

}  // namespace velbrin
