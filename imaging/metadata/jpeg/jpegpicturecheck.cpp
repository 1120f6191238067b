#include "imaging/metadata/jpeg/jpegpicturecheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "imaging/metadata/jpeg/jpegmarkers.h"

namespace velbrin {

namespace {

enum class TPicturePieceKind : uint8_t {
    Whole,    // data in which no stream starts: all of it
    Lead,     // the bytes before the start-of-image marker and the marker
    Segment,  // a header segment that is not metadata, its marker and length field with it
    Marker,   // a stand-alone marker in the header
    Tail,     // from the first scan (or what ends the header) to the end of the data
};

// A piece of a stream's picture: Size bytes at Offset.
struct TPicturePiece {
    TPicturePieceKind Kind = TPicturePieceKind::Whole;
    uint8_t Marker = 0;  // its marker code; for a tail at the end of the data, 0
    size_t Offset = 0;
    uint64_t Size = 0;
};

bool StartsWith(const uint8_t* Payload, size_t Size, const char* Text, size_t TextSize) {
    return Size >= TextSize && std::memcmp(Payload, Text, TextSize) == 0;
}

// APPn and COM segments, but for those that decide how the samples are read: the JFIF APP0 and the
// Adobe APP14 (its colour transform).
bool IsMetadata(uint8_t Marker, const uint8_t* Payload, size_t Size) {
    if (Marker == 0xE0 && StartsWith(Payload, Size, "JFIF", 5)) return false;
    if (Marker == 0xEE && StartsWith(Payload, Size, "Adobe", 5)) return false;
    return (Marker >= 0xE0 && Marker <= 0xEF) || Marker == 0xFE;
}

// The pieces of the picture of a stream, in order; the last one is a tail (or the whole data). Of
// the stream, Size bytes are given at Data; Shared more follow them that are not (Full in all).
// A walk that would need one of those stops undecided.
class TPictureWalk {
public:
    TPictureWalk(const uint8_t* Data, size_t Size, uint64_t Shared)
        : FData(Data), FSize(Data ? Size : 0), FFull(FSize + Shared) {}

    // The next piece; false after the last one, or when the walk is undecided.
    bool Next(TPicturePiece& Piece) {
        if (FDone) return false;
        if (!FStarted) {
            FStarted = true;
            // where the stream starts is told by its first bytes (VLJpegStreamStart)
            if (FSize < FFull && FSize < VLJPEG_START_WINDOW + 2) return Undecided();
            const int64_t Start = VLJpegStreamStart(FData, FSize);
            if (Start < 0) return Last(Piece, TPicturePieceKind::Whole, 0, 0);
            FPos = size_t(Start) + 2;
            Piece = {TPicturePieceKind::Lead, 0xD8, 0, FPos};
            return true;
        }
        for (;;) {
            while (FPos < FSize && FData[FPos] != 0xFF) ++FPos;          // stray bytes
            while (FPos + 1 < FSize && FData[FPos + 1] == 0xFF) ++FPos;  // fill bytes
            if (FPos + 1 >= FSize) return Given() ? Last(Piece, TPicturePieceKind::Tail, 0, FSize) : Undecided();
            const uint8_t Marker = FData[FPos + 1];
            if (Marker == 0xDA || Marker == 0xD9) return Last(Piece, TPicturePieceKind::Tail, Marker, FPos);
            if (Marker == 0x00) {  // no marker: decoders pass over FF 00 as stray bytes
                FPos += 2;
                continue;
            }
            if (TVLJpegMarkerWalker::IsStandAlone(Marker)) {
                Piece = {TPicturePieceKind::Marker, Marker, FPos, 2};
                FPos += 2;
                return true;
            }
            if (Marker <= 0xBF || FPos + 4 > FFull) return Last(Piece, TPicturePieceKind::Tail, Marker, FPos);
            if (FPos + 4 > FSize) return Undecided();
            const size_t Length = size_t(FData[FPos + 2]) << 8 | FData[FPos + 3];
            if (Length < 2 || FPos + 2 + Length > FFull) return Last(Piece, TPicturePieceKind::Tail, Marker, FPos);
            if (FPos + 2 + Length > FSize) return Undecided();
            const size_t At = FPos;
            FPos += 2 + Length;
            if (!IsMetadata(Marker, FData + At + 4, Length - 2)) {
                Piece = {TPicturePieceKind::Segment, Marker, At, 2 + Length};
                return true;
            }
        }
    }

    bool IsUndecided() const { return FUndecided; }
    // The bytes of a piece that are given (all but those of a last piece that lie in the shared rest).
    size_t GivenOf(const TPicturePiece& Piece) const {
        return Piece.Offset >= FSize ? 0 : std::min<uint64_t>(Piece.Size, FSize - Piece.Offset);
    }

private:
    bool Given() const { return FSize == FFull; }
    bool Last(TPicturePiece& Piece, TPicturePieceKind Kind, uint8_t Marker, size_t Offset) {
        FDone = true;
        Piece = {Kind, Marker, Offset, FFull - Offset};
        return true;
    }
    bool Undecided() {
        FDone = FUndecided = true;
        return false;
    }

    const uint8_t* FData;
    size_t FSize;
    uint64_t FFull;
    size_t FPos = 0;
    bool FStarted = false, FDone = false, FUndecided = false;
};

std::string Hex(uint8_t Value) {
    char Text[8];
    std::snprintf(Text, sizeof Text, "0x%02X", Value);
    return Text;
}

// What the piece is, for a reason.
std::string Name(const TPicturePiece& P) {
    switch (P.Kind) {
        case TPicturePieceKind::Whole: return "data without a JPEG start-of-image marker";
        case TPicturePieceKind::Lead: return "the start-of-image marker";
        case TPicturePieceKind::Segment: return "the segment of the marker " + Hex(P.Marker);
        case TPicturePieceKind::Marker: return "the marker " + Hex(P.Marker);
        case TPicturePieceKind::Tail:
            return P.Marker ? "the marker " + Hex(P.Marker) : std::string("the end of the data");
    }
    return {};
}

// Where the piece is, for a reason.
std::string Place(const TPicturePiece& P) {
    switch (P.Kind) {
        case TPicturePieceKind::Whole: return "in the data";
        case TPicturePieceKind::Lead: return "up to the start-of-image marker";
        case TPicturePieceKind::Segment: return "in " + Name(P) + " at offset " + std::to_string(P.Offset);
        case TPicturePieceKind::Marker: return "at " + Name(P) + " at offset " + std::to_string(P.Offset);
        case TPicturePieceKind::Tail: return "from " + Name(P) + " at offset " + std::to_string(P.Offset) + " on";
    }
    return {};
}

std::string Ordinal(size_t N) {
    const char* Suffix = (N % 100 >= 11 && N % 100 <= 13) ? "th"
                         : N % 10 == 1                    ? "st"
                         : N % 10 == 2                    ? "nd"
                         : N % 10 == 3                    ? "rd"
                                                          : "th";
    return std::to_string(N) + Suffix;
}

}  // namespace

std::optional<bool> VLJpegPictureKeptWithSharedRest(const uint8_t* Before, size_t BeforeSize, const uint8_t* After,
                                                    size_t AfterSize, uint64_t Shared, std::string& Why) {
    TPictureWalk Old(Before, BeforeSize, Shared), New(After, AfterSize, Shared);
    for (size_t N = 1;; ++N) {
        TPicturePiece P, Q;
        const bool HasP = Old.Next(P), HasQ = New.Next(Q);
        if (Old.IsUndecided() || New.IsUndecided()) return std::nullopt;
        if (!HasP && !HasQ) return true;
        if (!HasP || !HasQ || P.Kind != Q.Kind || P.Marker != Q.Marker) {
            Why = "the picture data would change: " + (HasQ ? Name(Q) : std::string("nothing")) +
                  " would stand where " + (HasP ? Name(P) : std::string("nothing")) + " stands, the " + Ordinal(N) +
                  " piece of the picture";
            return false;
        }
        // Only a last piece runs into the shared rest. Of two of the same size, the bytes given are
        // as many, and the rest is the same in both.
        const size_t GivenP = Old.GivenOf(P), GivenQ = New.GivenOf(Q);
        const size_t Common = std::min(GivenP, GivenQ);
        const uint8_t* A = Before + P.Offset;
        const uint8_t* B = After + Q.Offset;
        const bool Differ = Common > 0 && std::memcmp(A, B, Common) != 0;
        if (P.Size == Q.Size && !Differ) continue;
        // Only a refusal looks for the first difference byte by byte.
        if (Differ) {
            const size_t At = size_t(std::mismatch(A, A + Common, B).first - A);
            Why = "the picture data would change: " + Place(P) + ", the bytes would differ at offset " +
                  std::to_string(P.Offset + At);
        } else {
            Why = "the picture data would change: " + Place(P) + ", " + std::to_string(Q.Size) +
                  " bytes would stand instead of " + std::to_string(P.Size);
        }
        return false;
    }
}

bool VLJpegPictureKept(const uint8_t* Before, size_t BeforeSize, const uint8_t* After, size_t AfterSize,
                       std::string& Why) {
    // with nothing shared, every walk is decided
    return VLJpegPictureKeptWithSharedRest(Before, BeforeSize, After, AfterSize, 0, Why).value_or(false);
}

}  // namespace velbrin
