// Readers of the segment structure of a JPEG stream that need no JPEG library: the length of a
// JPEG stream, the quality estimate from its first quantisation tables, the ICC profile split
// over its APP2 segments, the Photoshop image resources split over APP13 segments, and the
// multi-picture index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/metadata/vliptcinfolist.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// Puts a stream back where it stood when the scope began, whatever the scope read; Start() is that
// position.
class TVLKeepStreamPosition {
public:
    explicit TVLKeepStreamPosition(plat::TStream& Stream) : FStream(Stream), FPosition(Stream.Position()) {}
    ~TVLKeepStreamPosition() {
        try {
            FStream.SetPosition(FPosition);
        } catch (...) {}
    }
    TVLKeepStreamPosition(const TVLKeepStreamPosition&) = delete;
    TVLKeepStreamPosition& operator=(const TVLKeepStreamPosition&) = delete;
    int64_t Start() const { return FPosition; }

private:
    plat::TStream& FStream;
    int64_t FPosition;
};

class TIOParamsVals;

// Bytes from the current position through the end of the first end-of-image marker outside
// every segment, or to the end of the stream when there is none. The position is restored.
uint32_t VLGetJpegLength(plat::TStream& Stream);

// Estimates the quality factor (1..100) of each of the luminance (0) and chrominance (1) tables
// of the first DQT segment at or after the current position by comparing them with the example
// tables of the JPEG standard. Qualities becomes an array of 15 entries; answers how many were
// filled (0 without a DQT segment, so the caller must not divide by it).
int32_t VLGetJpegQuality(plat::TStream& Stream, std::unique_ptr<int32_t[]>& Qualities);

// The ICC profile of the "ICC_PROFILE" APP2 chunks before the first frame header, joined in
// sequence-number order (a missing number contributes nothing; chunks numbered 0 or above their
// count are ignored). Empty when there is none. The position is restored.
std::vector<uint8_t> VLCollectJpegICC(plat::TStream& Stream);

// Loads the profile of VLCollectJpegICC into the input profile of Params (nothing when the stream
// holds none). The position is restored.
void VLGetJpegICC(plat::TStream& Stream, TIOParamsVals& Params);

// True for an APP1 payload that goes on with the EXIF block of the APP1 segment before it: the
// "Exif" signature and its two zero bytes, then no TIFF header. Writers that split a block over
// segments write so; readers join the bytes after the signature to the block (VLJoinExifBlock).
bool VLIsExifContinuation(const uint8_t* Data, size_t Size);

// The EXIF APP1 payload First (signature included) with the continuations (VLIsExifContinuation)
// among the APP1 payloads that follow it (Next, in their order) joined to it, up to the first
// that is none; Joined receives how many were joined.
std::vector<uint8_t> VLJoinExifBlock(const std::pair<const uint8_t*, size_t>& First,
                                     const std::vector<std::pair<const uint8_t*, size_t>>& Next, size_t& Joined);

// True for an APP13 payload that starts with the Photoshop signature (VLPhotoshopSignature).
bool VLIsPhotoshopPayload(const uint8_t* Data, size_t Size);

// One image-resource stream of Photoshop APP13 segments: the payloads First to First + Count - 1,
// their bytes after the signature joined in order. Cut: a resource runs past the last payload, so
// only the resources before it are whole.
struct TVLPhotoshopStream {
    size_t First = 0, Count = 0;
    std::vector<uint8_t> Resources;
    bool Cut = false;
};

// Splits the Photoshop APP13 payloads of a JPEG header (each with its signature, none null), in
// their order and whatever other segments lie between them, into resource streams. Reader and
// writers take the same streams this way, and a segment moved next to another (by a writer that
// groups segments) does not change them. A writer continues a resource block too large for one
// segment in the next ones: a payload whose resource records do not end within it (one runs past
// its end) is joined with the payloads after it, up to the one where the records end. A payload
// whose records end within it (followed by nothing, or by fewer zero bytes than a record takes) is
// a stream of its own, and so are the payloads after it; when the pad byte of its last record is
// missing and the next payload starts with a zero byte, that one goes on with the pad byte. A
// stream still cut at the last payload is damaged (Cut): it joins all of them, for its reader to
// take what is whole. The walk is linear in the bytes, whatever the number of payloads.
std::vector<TVLPhotoshopStream> VLJoinPhotoshopSegments(const std::vector<std::pair<const uint8_t*, size_t>>& Payloads);

// Where the data of each IPTC resource (an "8BIM" record numbered 0x0404) lie among the image
// resources Data (records without the signature, as a resource stream joins them): offset and
// size, in their order. The walk stops at the first record that does not fit.
std::vector<std::pair<size_t, size_t>> VLPhotoshopIPTCResources(const uint8_t* Data, size_t Size);

// True for an APP2 payload that holds a multi-picture index ("MPF" and a zero byte, then a TIFF
// structure whose entries locate the pictures appended after the main one, by offsets from that
// structure's header).
bool VLIsMpfPayload(const uint8_t* Data, size_t Size);

// Where the picture of the JPEG stream at the stream's position ends: past its first end-of-image
// marker outside every segment, where decoders and other tools end it (scan data hold no FF D9, a
// coded FF being stuffed, so whatever follows that marker, FF D9 pairs included, is not the
// picture's). Answers that absolute position, -1 when no JPEG stream starts there or its picture
// has no end-of-image marker. The position is restored. A JPEG stream inside another file (an
// old-style JPEG page of a TIFF file) ends there.
int64_t VLJpegPictureEnd(plat::TStream& Stream);

// Where the bytes after the picture of the JPEG stream at the stream's position start (a trailer a
// camera appends: offsets into it count from its own bytes, so it may follow another picture as
// it followed this one): past the end of the picture (VLJpegPictureEnd) and past every picture its
// multi-picture index (the first MPF APP2 segment of its header) locates, which are not part of
// it; an index that cannot be read locates none. Answers that absolute position, the stream's size
// when nothing follows, and -1 when no JPEG stream starts there or its picture has no end-of-image
// marker. The position is restored.
int64_t VLJpegTrailerStart(plat::TStream& Stream);

}  // namespace velbrin
