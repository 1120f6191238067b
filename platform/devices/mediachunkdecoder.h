// Frames of an AVI file whose codec only the system's media framework has, or of an MP4,
// QuickTime or FLV file, decoded from the chunks (samples, tags) the caller reads from the file
// itself. The stream's format is what the file states, as the caller reads it: an AVI file's stream
// header and format record (mapped by the framework's RIFF library), an MP4 file's sample
// description, an FLV file's codec and configuration record; an MP4 file's whose description the
// caller could not state is read by the framework's demultiplexer. The
// chunks go to the decoder in file order, each marked with its place (a meta the decoder carries to the picture it
// makes of it), so that every decoded picture is numbered by its place in the file and not by how
// many pictures came before it or when it came out.
//
// Where the caller reads the stream's own picture order from the chunks' bytes (PlaceBy), a
// picture's frame is the place that order gives its chunk, when that is one of its group's frames
// and no other picture was placed there; a frame that chunk is the one awaited for is decided
// only when its chunk gave its picture or none. Else the order pictures come out in counts:
// a decoder gives its pictures out in the order they are shown: a picture's frame is where
// decoding started, the pictures given out before it, and the chunks before it that give none (a
// chunk the parser or the decoder drops, that is empty or could not be read). A chunk that gives
// none so close to a picture that, with the stream's reordering, it may be shown on either side of
// it (a key frame between them settles it: the frames before a key frame in the file are shown
// before those after it) leaves that picture's frame uncertain, as do the chunks a cut took from
// the end of a truncated stream: it is refused, with that reason, as a damaged or missing frame
// is; every other frame keeps its number. A picture decoded after a damaged frame of its group,
// which it may refer to, is given with a warning (whichever decoding since the file was opened
// found that frame damaged). A frame is reached by decoding on from where decoding stands, or
// from the key frame at or before the first chunk its picture may be made of;
// a frame shown before that key frame but decoded after it (it refers to the frames before it) from
// the key frame before. A picture the decoder marks damaged, or one decoded after such a picture,
// when decoding started at a key frame that only begins a refresh of the picture (periodic intra
// refresh), is read again from a key frame before (up to three). A reference frame the decoder holds
// back (shown after frames decoded after it) gives no picture when a damaged frame after it takes
// it along: a frame that gave none so, or one decoded after it and shown before it, is read again
// with the stream ended just after it, which makes the decoder give out what it holds.
// Nothing waits on a time: a frame is decided when the
// pictures after it came out, or the end of the stream drained the decoder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/flvvideocodec.h"
#include "platform/devices/mediaframes.h"
#include "platform/devices/shownframes.h"
#include "platform/gdi/dib.h"

namespace plat {

// The format of an FLV file's video stream, as its video tags state it: their codec, and for
// H.264 the decoder configuration record of its sequence header.
struct TMediaFLVFormat {
    TFLVVideoCodec Codec = TFLVVideoCodec::Unknown;
    std::vector<uint8_t> Record;
};

// The format of an MP4 or QuickTime file's video stream, as the first entry of its track's sample
// description states it. One that does not state a codec the decoder is given this way (an
// unknown type or object type, H.264 or HEVC without its configuration record) is read from the
// file by the framework's demultiplexer.
struct TMediaMP4Format {
    uint32_t Codec = 0;  // the entry's type, its first character in the highest byte ("avc1", "mp4v", ...)
    int32_t Width = 0, Height = 0;
    uint16_t Depth = 0;  // bits per pixel
    // The codec's configuration: the payload of the entry's "avcC", "hvcC" or "av1C" box, or the
    // decoder specific information of its "esds" box, whose object type is ObjectType.
    std::vector<uint8_t> Config;
    uint8_t ObjectType = 0;
    // One frame's duration, FrameTime over TimeScale seconds (0 0: not stated).
    uint32_t FrameTime = 0, TimeScale = 0;
};

class TMediaChunkDecoder : public TMediaFrames {
public:
    // Reads the data of chunk Index into Bytes (a chunk the file's end cuts gives what it holds);
    // false, with Reason, when it holds none that can be read.
    using TChunkReader = std::function<bool(int64_t Index, std::vector<uint8_t>& Bytes, std::string& Reason)>;
    // Where among the frames as shown the picture of chunk Index is, told from its Bytes (the
    // codec's own picture order, as the caller reads it), or below 0 when they do not tell it.
    // Called on each chunk read, in the order they are given to the decoder.
    using TChunkPlacer = std::function<int64_t(int64_t Index, const std::vector<uint8_t>& Bytes)>;
    struct TChunk {
        bool Key = false;    // a key frame, as the file's index marks it or the frame's own bytes tell
        bool Empty = false;  // no data: the frame repeats the one before it
        // The file's end cuts its data: the decoder is given what there is, so that it shows the
        // frames around it in their places, but its picture is refused.
        bool Cut = false;
        // The file lost data just before it (a tag the reader could not read): the frames decoded
        // after it in its group may be made from a damaged reference frame.
        bool AfterLoss = false;
    };

    // The container the file is, which states the stream's format its own way.
    enum class TContainer { AVI, MP4, FLV };
    using TFLVFormat = TMediaFLVFormat;
    using TMP4Format = TMediaMP4Format;
    // The format of an AVI file's video stream, as its stream header ("strh") and format record
    // ("strf") state it.
    struct TAVIFormat {
        uint32_t Handler = 0;          // the stream header's codec (fccHandler)
        uint32_t Scale = 0, Rate = 0;  // frames per second: Rate / Scale
        TBitmapInfoHeader Header;      // the format record's bitmap header: size, codec (biCompression)
        std::vector<uint8_t> Extra;    // the record's bytes after its 40: codec data, a colour table
    };
    // The stream's format as the file states it: Container says which of the others holds it (an
    // MP4 file's that does not state it whole is read from the file FileName by the framework's
    // demultiplexer).
    struct TStreamFormat {
        TContainer Container = TContainer::AVI;
        TAVIFormat AVI;
        TFLVFormat FLV;
        TMP4Format MP4;
    };

    TMediaChunkDecoder();
    ~TMediaChunkDecoder() override;
    TMediaChunkDecoder(const TMediaChunkDecoder&) = delete;
    TMediaChunkDecoder& operator=(const TMediaChunkDecoder&) = delete;

    // Opens the first video stream of the file FileName, of format Format, whose frame chunks are
    // Chunks (in the order they are decoded, read by Reader), and reads its first frame (when the
    // decoder gives no picture for it, the first of the next key frames it does). Without key
    // frames marked, every frame is reached by decoding from the first. False, with Reason, when
    // the framework does not know the format or cannot decode the stream, its first frame nor the
    // next key frames.
    // Truncated: the file's end cuts the stream (chunks after the last may be missing).
    bool Open(const std::string& FileName, const TStreamFormat& Format, std::vector<TChunk> Chunks, TChunkReader Reader,
              std::string& Reason, bool Truncated = false);
    bool IsOpen() const;
    // After Open, even a failed one: whether the framework made a decoder for the stream's format.
    // When it did not, the failure is the codec's absence (the framework does not know the format,
    // or has no decoder of it); when it did, the stream itself failed (damaged data, a size or
    // layout the decoder refuses).
    bool DecoderMade() const;
    // Before Open: the stream's own picture order, which settles the frame of a picture that a
    // chunk giving no picture next to it leaves uncertain by the order pictures come out (a
    // place that the order they come out rules out is not taken).
    void PlaceBy(TChunkPlacer Placer);
    // Before Open: the container's own times place the pictures, Shown telling where among the
    // frames the picture of each chunk given goes (the chunks given are Shown.Given()).
    void PlaceBy(const TShownFrames& Shown);

    // The frames are numbered by the order they are shown. A frame the decoder gave no picture for
    // is refused; one decoded after a damaged frame of its group that it may refer to is read
    // with the warning kMediaFromDamagedReference.
    int64_t FrameCount() const override;
    bool ReadFrame(int64_t Index, std::string& Reason, int64_t Named = -1) override;
    std::string FrameWarning() const override;
    bool GetFrame(std::vector<uint8_t>& Pixels, int32_t& Width, int32_t& Height) const override;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace plat
