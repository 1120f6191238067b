// The frames of a video as they are shown, and the decoder's picture each of them is. A container
// that states when each chunk (sample, tag) is shown gives its frames their numbers its own way
// (an edit list, a rate its times sit on); the decoder is given some of its chunks, in decoding
// order, and numbers the pictures it makes of them in the order they are shown. This is where the
// two meet: for each frame, the number of its picture among the pictures of the chunks given, or
// why it has none; for each chunk given, where its picture goes. Frames on a regular rate are
// numbered here too: the time of frame K, and the frame shown at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class TShownFrames {
public:
    // Why a chunk is not given to the decoder, and so why a frame that shows it has no picture.
    enum class TLeftOut : uint8_t {
        Given,       // not left out: it has a picture
        BeforeKey,   // in the file before its first key frame, or shown before it: it refers to pictures the file does
                     // not hold
        NoData,      // the file holds no data for it (lost to damage, or cut)
        Empty,       // it holds no data
        PastTheEnd,  // its data lies past the end of a file cut short
    };
    struct TChunk {
        int64_t Present = 0;  // when it is shown, in any unit that rises with the order of showing
        TLeftOut LeftOut = TLeftOut::Given;
    };
    static constexpr int64_t kNoChunk = -1;

    TShownFrames() = default;
    // Chunks in decoding order; Shows: for each frame as shown, the chunk it shows (a chunk may be
    // shown more than once), or kNoChunk for a frame the file holds no chunk of. A chunk out of range
    // counts as none.
    TShownFrames(const std::vector<TChunk>& Chunks, std::vector<int64_t> Shows);

    int64_t FrameCount() const { return int64_t(FShows.size()); }
    // The decoder's number of frame Frame's picture, or -1 when it has none (see Missing).
    int64_t Picture(int64_t Frame) const;
    TLeftOut Missing(int64_t Frame) const;
    // Why frame Frame has no picture: "frame N ..."; "" for one that has.
    std::string Refusal(int64_t Frame) const;
    // The chunks the decoder is given, in decoding order, and where among the pictures as shown the
    // picture of the K-th of them goes (-1 for K out of range).
    const std::vector<int64_t>& Given() const { return FGiven; }
    int64_t PlaceOfGiven(int64_t K) const;

    // On a stream of Num / Den frames a second whose frame 0 is shown at First (nanoseconds): when
    // frame K is shown, to the nearest nanosecond (First without a rate), and the frame shown
    // nearest the time First + Since (Since >= 0).
    static int64_t TimeOnRate(int64_t K, int64_t First, int Num, int Den);
    static int64_t FrameOnRate(uint64_t Since, int Num, int Den);

private:
    std::vector<int64_t> FShows;
    std::vector<int64_t> FPictures;  // per chunk: its picture's number, -1 when not given
    std::vector<TLeftOut> FLeftOut;  // per chunk
    std::vector<int64_t> FGiven;
};

}  // namespace plat
