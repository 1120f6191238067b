// Key frames of a compressed video stream told from the frames' own bytes, for an AVI file that
// lists none: one without an index (a file cut short loses its index at its end, and some writers
// write none). A key frame here is one that decoding can start at after the decoder was reset: a
// picture that refers to no other, with the stream headers the decoder needs to read it in its own
// chunk or in the stream's format record, as encoders write them at a key frame.
//
// Only the first bytes of a chunk are looked at (VLAVIKeyFramePeek); a chunk whose bytes cannot
// be told is no key frame, and a codec whose key frames cannot be told has none: its frames are
// then all reached by decoding from the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velbrin {

// The bytes at the start of a frame's chunk that are read to tell a key frame: room for the
// stream headers and the text an encoder leaves in the first frame before its first picture.
constexpr uint32_t VLAVIKeyFramePeek = 4096;

class TVLAVIKeyFrames {
public:
    // The bitstreams whose key frames are told.
    enum class TBitstream : uint8_t {
        Unknown,
        MPEG4Part2,  // an I-VOP after a video object layer header
        MSMPEG4v3,   // its older kin: a picture header that states an intra picture
        H264,        // Annex B: an IDR slice, or an I slice, after a sequence and a picture parameter set
        MPEG12,      // MPEG-1 and MPEG-2 video: an I picture after a sequence header
    };

    // For a stream of the codec Compression (a four-character code) whose format record holds
    // FormatExtra after its bitmap header (the decoder's configuration, or nothing).
    TVLAVIKeyFrames(uint32_t Compression, const std::vector<uint8_t>& FormatExtra);

    TBitstream Bitstream() const { return FBitstream; }
    bool Knows() const { return FBitstream != TBitstream::Unknown; }
    // Whether the frame whose chunk starts with the Size bytes at Data is a key frame.
    bool IsKey(const uint8_t* Data, size_t Size) const;

private:
    TBitstream FBitstream = TBitstream::Unknown;
    bool FHeadersInFormat = false;  // the format record holds the headers a key frame needs
};

}  // namespace velbrin
