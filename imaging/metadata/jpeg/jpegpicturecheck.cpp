#include "imaging/metadata/jpeg/jpegpicturecheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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
    size_t Offset = 0, Size = 0;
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

// The pieces of the picture of a stream, in order; the last one is a tail (or the whole data).
class TPictureWalk {
public:
    TPictureWalk(const uint8_t* Data, size_t Size) : FData(Data), FSize(Data ? Size : 0) {}

    // The next piece; false after the last one.
    bool Next(TPicturePiece& Piece) {
        if (FDone) return false;
        if (!FStarted) {
            FStarted = true;
            const int64_t Start = VLJpegStreamStart(FData, FSize);
            if (Start < 0) return Last(Piece, TPicturePieceKind::Whole, 0, 0);
            FPos = size_t(Start) + 2;
            Piece = {TPicturePieceKind::Lead, 0xD8, 0, FPos};
            return true;
        }
        for (;;) {
            while (FPos < FSize && FData[FPos] != 0xFF) ++FPos;          // stray bytes
            while (FPos + 1 < FSize && FData[FPos + 1] == 0xFF) ++FPos;  // fill bytes
            if (FPos + 1 >= FSize) return Last(Piece, TPicturePieceKind::Tail, 0, FSize);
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
            if (Marker <= 0xBF || FPos + 4 > FSize) return Last(Piece, TPicturePieceKind::Tail, Marker, FPos);
            const size_t Length = size_t(FData[FPos + 2]) << 8 | FData[FPos + 3];
            if (Length < 2 || FPos + 2 + Length > FSize) return Last(Piece, TPicturePieceKind::Tail, Marker, FPos);
            const size_t At = FPos;
            FPos += 2 + Length;
            if (!IsMetadata(Marker, FData + At + 4, Length - 2)) {
                Piece = {TPicturePieceKind::Segment, Marker, At, 2 + Length};
                return true;
            }
        }
    }

private:
    bool Last(TPicturePiece& Piece, TPicturePieceKind Kind, uint8_t Marker, size_t Offset) {
        FDone = true;
        Piece = {Kind, Marker, Offset, FSize - Offset};
        return true;
    }

    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
    bool FStarted = false, FDone = false;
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

bool VLJpegPictureKept(const uint8_t* Before, size_t BeforeSize, const uint8_t* After, size_t AfterSize,
                       std::string& Why) {
    TPictureWalk Old(Before, BeforeSize), New(After, AfterSize);
    for (size_t N = 1;; ++N) {
        TPicturePiece P, Q;
        const bool HasP = Old.Next(P), HasQ = New.Next(Q);
        if (!HasP && !HasQ) return true;
        if (!HasP || !HasQ || P.Kind != Q.Kind || P.Marker != Q.Marker) {
            Why = "the picture data would change: " + (HasQ ? Name(Q) : std::string("nothing")) +
                  " would stand where " + (HasP ? Name(P) : std::string("nothing")) + " stands, the " + Ordinal(N) +
                  " piece of the picture";
            return false;
        }
        const size_t Common = std::min(P.Size, Q.Size);
        const uint8_t* A = Before + P.Offset;
        const uint8_t* B = After + Q.Offset;
        if (P.Size == Q.Size && (Common == 0 || std::memcmp(A, B, Common) == 0)) continue;
        // Only a refusal looks for the first difference byte by byte.
        if (Common > 0 && std::memcmp(A, B, Common) != 0) {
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

}  // namespace velbrin
