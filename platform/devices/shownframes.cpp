/*
 * Links three numberings: frames as shown, chunks in decoding order and pictures in the order the
 * decoder gives them out. The constructor works out each chunk's picture number once; the lookups
 * then go from frame to chunk to picture, or to the reason there is none. The two rate functions
 * are separate arithmetic and use none of these tables.
 */
#include "platform/devices/shownframes.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace plat {

namespace {

constexpr uint64_t kSecond = 1000000000;

// Value * Num / Denom, rounded to the nearest (the largest value for a result past it, halved).
uint64_t ScaleRound(uint64_t Value, uint64_t Num, uint64_t Denom) {
    if (Denom == 0) return std::numeric_limits<uint64_t>::max();
    // Twice the quotient is taken, then halved after adding 1, which rounds halves up: 7 * 1 / 2
    // gives 7, then 4. The 128-bit product keeps large nanosecond values from overflowing.
    const unsigned __int128 scaled = (unsigned __int128)Value * (2 * (unsigned __int128)Num) / Denom;
    const uint64_t floor =
        scaled > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max() : uint64_t(scaled);
    return (floor + 1) / 2;
}

}  // namespace

TShownFrames::TShownFrames(const std::vector<TChunk>& Chunks, std::vector<int64_t> Shows)
    : FShows(std::move(Shows)), FPictures(Chunks.size(), -1), FLeftOut(Chunks.size()) {
    for (size_t k = 0; k < Chunks.size(); ++k) {
        FLeftOut[k] = Chunks[k].LeftOut;
        if (Chunks[k].LeftOut == TLeftOut::Given) FGiven.push_back(int64_t(k));
    }
    // The decoder gives the pictures out in the order they are shown; chunks shown at the same
    // time in the order they are decoded.
    std::vector<int64_t> shown = FGiven;
    // Given chunks with Present 0, 3, 1, 2 are sorted to chunks 0, 2, 3, 1, so FPictures becomes
    // 0, 3, 1, 2.
    std::stable_sort(shown.begin(), shown.end(),
                     [&](int64_t A, int64_t B) { return Chunks[size_t(A)].Present < Chunks[size_t(B)].Present; });
    for (size_t k = 0; k < shown.size(); ++k) FPictures[size_t(shown[k])] = int64_t(k);
    // With stray numbers turned into kNoChunk, Picture and Missing can index the per-chunk tables
    // after a single comparison.
    for (int64_t& chunk : FShows)
        if (chunk < 0 || size_t(chunk) >= Chunks.size()) chunk = kNoChunk;
}

int64_t TShownFrames::Picture(int64_t Frame) const {
    if (Frame < 0 || Frame >= FrameCount()) return -1;
    const int64_t chunk = FShows[size_t(Frame)];
    return chunk == kNoChunk ? -1 : FPictures[size_t(chunk)];
}

// Answers Given exactly for the frames where Picture is not -1.
TShownFrames::TLeftOut TShownFrames::Missing(int64_t Frame) const {
    if (Frame < 0 || Frame >= FrameCount()) return TLeftOut::NoData;
    const int64_t chunk = FShows[size_t(Frame)];
    return chunk == kNoChunk ? TLeftOut::NoData : FLeftOut[size_t(chunk)];
}

std::string TShownFrames::Refusal(int64_t Frame) const {
    const std::string frame = "frame " + std::to_string(Frame);
    switch (Missing(Frame)) {
        case TLeftOut::Given: return {};
        case TLeftOut::BeforeKey:
            return frame + " is shown before the file's first key frame and refers to pictures the file does not hold";
        case TLeftOut::NoData: return frame + " has no picture: the file holds no data for it (damaged or cut)";
        case TLeftOut::Empty: return frame + " holds no data";
        case TLeftOut::PastTheEnd: return frame + " could not be decoded: its data lies past the end of the file";
    }
    return {};
}

int64_t TShownFrames::PlaceOfGiven(int64_t K) const {
    return K >= 0 && size_t(K) < FGiven.size() ? FPictures[size_t(FGiven[size_t(K)])] : -1;
}

int64_t TShownFrames::TimeOnRate(int64_t K, int64_t First, int Num, int Den) {
    if (Num <= 0 || Den <= 0) return First;
    // At 30000 / 1001, frame 1 comes 33366667 ns after First. K must not be negative, as it is
    // converted to unsigned.
    return First + int64_t(ScaleRound(uint64_t(K), uint64_t(Den) * kSecond, uint64_t(Num)));
}

int64_t TShownFrames::FrameOnRate(uint64_t Since, int Num, int Den) {
    if (Num <= 0 || Den <= 0) return 0;
    // The same ratio turned over: 33366667 ns at 30000 / 1001 gives frame 1 again.
    return int64_t(ScaleRound(Since, uint64_t(Num), uint64_t(Den) * kSecond));
}

}  // namespace plat
