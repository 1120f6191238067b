/*
 * Stores a byte stream in the lowest bits of a 24-bit picture's colour bytes and reads it back.
 * Both directions use a fresh TCarrier, which hands out the carrier bytes in one fixed order from
 * the top row. The writer adds no header: Stream must already begin with the eight bytes that the
 * reader checks.
 */
#include "imaging/proc/vlhiddendata.h"

#include <algorithm>

#include "imaging/core/vlbitmap.h"

namespace velbrin {

namespace {

// Walks the carrier bytes row by row, mapping one row at a time.
class TCarrier {
public:
    explicit TCarrier(TVLBitmap& Bitmap)
        : FBitmap(Bitmap), FRowBytes(int64_t(Bitmap.GetWidth()) * 3), FHeight(Bitmap.GetHeight()) {}
    ~TCarrier() { FBitmap.FreeAllMaps(); }

    // The next carrier byte, nullptr at the carrier's end.
    uint8_t* Next() {
        // At the end of the last row the position stays put, so further calls keep answering
        // nullptr.
        if (FPos >= FRowBytes) {
            if (FRow + 1 >= FHeight || FRowBytes == 0) return nullptr;
            ++FRow;
            FLine = FBitmap.GetScanLine(FRow);
            FPos = 0;
        }
        return FLine + FPos++;
    }

    bool ReadByte(uint8_t& Out) {
        Out = 0;
        for (int32_t bit = 0; bit < 8; ++bit) {
            uint8_t* c = Next();
            if (!c) return false;
            Out |= static_cast<uint8_t>((*c & 1) << bit);
        }
        return true;
    }

    // On false, up to seven carrier bytes may already have changed for the unfinished byte.
    bool WriteByte(uint8_t Value) {
        for (int32_t bit = 0; bit < 8; ++bit) {
            uint8_t* c = Next();
            if (!c) return false;
            *c = VLHiddenBit(*c, (Value >> bit) & 1);
        }
        return true;
    }

private:
    TVLBitmap& FBitmap;
    const int64_t FRowBytes;
    const int32_t FHeight;
    int32_t FRow = -1;
    uint8_t* FLine = nullptr;
    int64_t FPos = INT64_MAX;  // forces the first row to be mapped
};

bool Usable(TVLBitmap& Bitmap) { return Bitmap.GetPixelFormat() == vl24RGB && !Bitmap.IsEmpty(); }

}  // namespace

int32_t VLHiddenDataSpace(TVLBitmap& Bitmap) {
    if (!Usable(Bitmap)) return 0;
    // The 8 is the header. A 100 x 10 picture has 3000 carrier bytes, which hold 375 stream bytes
    // and so 367 of data.
    const int64_t space = int64_t(Bitmap.GetWidth()) * Bitmap.GetHeight() * 3 / 8 - 8;
    return static_cast<int32_t>(std::clamp<int64_t>(space, 0, INT32_MAX));
}

int64_t VLWriteHiddenStream(TVLBitmap& Bitmap, const uint8_t* Stream, int64_t Length) {
    if (!Usable(Bitmap) || !Stream) return 0;
    TCarrier carrier(Bitmap);
    int64_t written = 0;
    while (written < Length && carrier.WriteByte(Stream[written])) ++written;
    return written;
}

int32_t VLReadHiddenData(TVLBitmap& Bitmap, uint8_t* Buffer, int64_t BufferSize, int64_t& Stored) {
    Stored = 0;
    if (!Usable(Bitmap)) return 0;
    TCarrier carrier(Bitmap);
    uint8_t header[8];
    for (uint8_t& b : header)
        if (!carrier.ReadByte(b)) return 0;
    // Bytes 5, 1, 0, 0 give 261. A set top bit makes the length negative; it passes the upper
    // limit and then copies nothing.
    const int32_t length = static_cast<int32_t>(uint32_t(header[4]) | uint32_t(header[5]) << 8 |
                                                uint32_t(header[6]) << 16 | uint32_t(header[7]) << 24);
    const bool valid = header[0] == 0 && header[1] == 0 && header[2] == 0 && header[3] == 0 &&
                       int64_t(length) < int64_t(Bitmap.GetWidth()) * Bitmap.GetHeight() * 3;
    if (!valid) return 0;
    // Stored ends below the length when the buffer is smaller or the carrier runs out first.
    if (Buffer) {
        const int64_t wanted = std::min<int64_t>(length, BufferSize);
        uint8_t b;
        while (Stored < wanted && carrier.ReadByte(b)) Buffer[Stored++] = b;
    }
    return length;
}

}  // namespace velbrin
