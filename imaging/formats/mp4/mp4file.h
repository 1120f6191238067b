// MP4 and QuickTime files: a sequence of boxes, each a 32-bit size (1: a 64-bit size follows the
// type; 0: to the end of the file) and a four-character type. The movie box "moov" holds one track
// box "trak" per stream; a video track's media box "mdia" states its time scale ("mdhd") and its
// handler "vide" ("hdlr"), and its sample table "minf/stbl" lists every sample (one frame each) in
// the order it is decoded: the sample description "stsd", decoding durations "stts", presentation
// offsets "ctts", samples per chunk "stsc", sample sizes "stsz" or "stz2", chunk offsets "stco" or
// "co64" and key samples "stss". A fragmented movie ("mvex" in the movie box) lists further
// samples in movie fragments "moof" after it: each track fragment "traf" states its track and
// defaults ("tfhd") and its first decoding time ("tfdt"), and its track runs "trun" list samples
// that lie one after the other. An edit list ("edts/elst") shows spans of the media one after the
// other: a stream copy cut starts the file at the key frame before the cut and shows only the
// frames from the cut on.
//
// The reader takes the first video track and learns, without decoding anything, where each sample
// lies, when it is decoded and shown, which samples are key frames, and which samples are shown:
// those whose presentation time lies inside a span of the track's edit list, in presentation
// order. Every size, count and offset it meets is checked against the file before it is used; the
// movie box and each movie fragment are read whole but are bounded by the file and by
// VLMP4MaxMovieBytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/streams.h"

namespace velbrin {

// The limits the reader keeps to: the movie box (and each movie fragment) it reads into memory,
// and the samples of a track and the frames its edits show.
constexpr uint64_t VLMP4MaxMovieBytes = uint64_t(64) << 20;
constexpr uint32_t VLMP4MaxSamples = uint32_t(1) << 22;

// A box type as its four characters read in order, the first in the highest byte.
constexpr uint32_t VLMP4Type(const char (&Code)[5]) {
    return uint32_t(uint8_t(Code[0])) << 24 | uint32_t(uint8_t(Code[1])) << 16 | uint32_t(uint8_t(Code[2])) << 8 |
           uint32_t(uint8_t(Code[3]));
}
std::string VLMP4TypeText(uint32_t Type);

struct TVLMP4Sample {
    uint64_t Offset = 0;
    uint32_t Size = 0;
    int64_t Decode = 0;   // in the track's time scale
    int64_t Present = 0;  // likewise: the decoding time plus the presentation offset
    uint32_t Duration = 0;
    bool Key = false;
};

// A span of the media an edit shows, from the media time Start: the samples whose presentation
// times lie inside it, Order[First] to Order[Last - 1], shown from At (100-ns units on the movie's
// timeline) as the frames from Before on.
struct TVLMP4Span {
    int64_t Start = 0;
    uint32_t First = 0, Last = 0;
    long double At = 0;
    uint32_t Before = 0;
};

struct TVLMP4Video {
    uint32_t Codec = 0;      // the sample description's type ("avc1", "hvc1", "mp4v", ...)
    uint32_t TimeScale = 0;  // units of the samples' times per second
    int32_t Width = 0, Height = 0;
    uint16_t Depth = 0;  // the sample entry's bits per pixel
    // The codec's configuration as the sample entry's boxes state it: the payload of its "avcC",
    // "hvcC" or "av1C" box, or of an "esds" box's decoder specific information, whose object type
    // (0x20 MPEG-4 Visual, 0x60-0x65 MPEG-2 video, 0x6A MPEG-1 video, 0x6C JPEG) is ObjectType;
    // empty (0) when the entry holds none, or none whole.
    std::vector<uint8_t> Config;
    uint8_t ObjectType = 0;
    uint64_t FileSize = 0;
    std::vector<TVLMP4Sample> Samples;  // in decoding order
    // The samples in presentation order (ties in decoding order).
    std::vector<uint32_t> Order;
    // The frames the file shows, in order: the samples each span of the edit list shows (those
    // whose presentation times lie inside it, in presentation order), the spans after one another.
    // Without an edit list, or with one the reader does not follow, every sample is shown at its
    // presentation time. Kept as spans: a short edit list may show a few samples millions of times.
    std::vector<TVLMP4Span> Spans;
    uint32_t ShownCount = 0;
    // The sample frame K (0 .. ShownCount - 1) shows, and when it is shown on the movie's
    // timeline, in 100-ns units (after the empty edits before it).
    uint32_t ShownSample(uint32_t K) const;
    int64_t ShownAt(uint32_t K) const;
    // False when the edit list is one the reader does not follow (a rate other than 1, any edit
    // of a fragmented movie).
    bool EditFollowed = true;
    // The movie comes in fragments ("moof" boxes after the movie box, whose track runs "trun"
    // list their samples); Samples holds those of the sample table, then those of the fragments.
    bool Fragmented = false;
    // Set with a refusal of a file whose boxes or tables are damaged; clear with the refusal of
    // data that is no MP4 file or holds no video track or no sample of it.
    bool Damaged = false;
};

// Whether the first Size bytes of a file at Head begin an MP4 or QuickTime file: its first box is
// one such a file begins with ("ftyp", "moov", "mdat", "wide", "free", "skip").
bool VLIsMP4Head(const uint8_t* Head, size_t Size);

// Reads the first video track of the MP4 or QuickTime file in Stream. False, with Reason, when the
// data is no such file, holds no video track, or a box or table does not fit in the file or in
// the limits above.
bool VLReadMP4Video(plat::TStream& Stream, TVLMP4Video& Video, std::string& Reason);

// Reads the bytes of sample Index into Bytes; false, with Reason, when they lie outside the file.
// With TakeCut, a sample whose data the file's end cuts gives the bytes the file holds of it.
bool VLReadMP4Sample(plat::TStream& Stream, const TVLMP4Video& Video, uint32_t Index, std::vector<uint8_t>& Bytes,
                     std::string& Reason, bool TakeCut = false);

}  // namespace velbrin
