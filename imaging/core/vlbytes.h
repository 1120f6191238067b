// Numbers stored as bytes in either byte order, and the bounded reader and writer every parser of
// file structures uses instead of pointer arithmetic of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velbrin {

// Unsigned numbers at P, little-endian (Intel order, the flag of TIFF structures) or big-endian.
// The caller has checked that the bytes lie inside its block.
inline uint16_t VLGetU16(const uint8_t* P, bool LittleEndian) {
    return LittleEndian ? uint16_t(P[0] | P[1] << 8) : uint16_t(P[0] << 8 | P[1]);
}
inline uint32_t VLGetU32(const uint8_t* P, bool LittleEndian) {
    return LittleEndian ? uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24
                        : uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | uint32_t(P[3]);
}
inline uint64_t VLGetU64(const uint8_t* P, bool LittleEndian) {
    const uint64_t a = VLGetU32(P, LittleEndian), b = VLGetU32(P + 4, LittleEndian);
    return LittleEndian ? a | b << 32 : a << 32 | b;
}
inline void VLPutU16(uint8_t* P, uint16_t V, bool LittleEndian) {
    P[LittleEndian ? 0 : 1] = uint8_t(V);
    P[LittleEndian ? 1 : 0] = uint8_t(V >> 8);
}
inline void VLPutU32(uint8_t* P, uint32_t V, bool LittleEndian) {
    for (int k = 0; k < 4; ++k) P[LittleEndian ? k : 3 - k] = uint8_t(V >> (8 * k));
}
inline void VLPutU64(uint8_t* P, uint64_t V, bool LittleEndian) {
    for (int k = 0; k < 8; ++k) P[LittleEndian ? k : 7 - k] = uint8_t(V >> (8 * k));
}

inline uint16_t VLGetLE16(const uint8_t* P) { return VLGetU16(P, true); }
inline uint32_t VLGetLE32(const uint8_t* P) { return VLGetU32(P, true); }
inline uint16_t VLGetBE16(const uint8_t* P) { return VLGetU16(P, false); }
inline uint32_t VLGetBE32(const uint8_t* P) { return VLGetU32(P, false); }
inline void VLPutLE16(uint8_t* P, uint16_t V) { VLPutU16(P, V, true); }
inline void VLPutLE32(uint8_t* P, uint32_t V) { VLPutU32(P, V, true); }
inline void VLPutBE16(uint8_t* P, uint16_t V) { VLPutU16(P, V, false); }
inline void VLPutBE32(uint8_t* P, uint32_t V) { VLPutU32(P, V, false); }

// The byte order of a structure, for its numbers once they are in memory.
struct TVLByteOrder {
    bool Little;
    uint16_t U16(const uint8_t* P) const { return VLGetU16(P, Little); }
    uint32_t U32(const uint8_t* P) const { return VLGetU32(P, Little); }
    uint64_t U64(const uint8_t* P) const { return VLGetU64(P, Little); }
    void Put16(uint8_t* P, uint16_t V) const { VLPutU16(P, V, Little); }
    void Put32(uint8_t* P, uint32_t V) const { VLPutU32(P, V, Little); }
    void Put64(uint8_t* P, uint64_t V) const { VLPutU64(P, V, Little); }
};

// A position inside a run of Size bytes in one byte order, the part every bounded reader shares:
// a move that would pass the end answers false and leaves the position where it was.
class TVLBounds {
public:
    bool Skip(uint64_t Count) {
        if (!Fits(Count)) return false;
        FPos += Count;
        return true;
    }
    // False when Offset lies past the end (the end itself is a valid position).
    bool Seek(uint64_t Offset) {
        if (Offset > FSize) return false;
        FPos = Offset;
        return true;
    }

    uint64_t Position() const { return FPos; }
    uint64_t Size() const { return FSize; }
    uint64_t Remaining() const { return FSize - FPos; }
    bool LittleEndian() const { return FLittle; }
    TVLByteOrder Order() const { return TVLByteOrder{FLittle}; }
    void SetLittleEndian(bool Value) { FLittle = Value; }

protected:
    TVLBounds(uint64_t Size, bool LittleEndian) : FSize(Size), FLittle(LittleEndian) {}
    // Count bytes lie between the position and the end (no overflow for any Count).
    bool Fits(uint64_t Count) const { return Count <= FSize - FPos; }

    uint64_t FSize;
    uint64_t FPos = 0;
    bool FLittle;
};

// Reads numbers and byte runs from a block it does not own, never past the block's end: a read
// that does not fit answers false and leaves the position where it was.
class TVLByteReader : public TVLBounds {
public:
    TVLByteReader(const uint8_t* Data, uint64_t Size, bool LittleEndian)
        : TVLBounds(Data ? Size : 0, LittleEndian), FData(Data) {}

    // The reads are inline: parsers of metadata call them for every field of every file.
    bool U8(uint8_t& Out) {
        if (!Fits(1)) return false;
        Out = FData[FPos++];
        return true;
    }
    bool U16(uint16_t& Out) {
        if (!Fits(2)) return false;
        Out = VLGetU16(FData + FPos, FLittle);
        FPos += 2;
        return true;
    }
    bool U32(uint32_t& Out) {
        if (!Fits(4)) return false;
        Out = VLGetU32(FData + FPos, FLittle);
        FPos += 4;
        return true;
    }
    bool U64(uint64_t& Out) {
        if (!Fits(8)) return false;
        Out = VLGetU64(FData + FPos, FLittle);
        FPos += 8;
        return true;
    }
    // Two's complement numbers.
    bool I16(int16_t& Out) {
        uint16_t v;
        if (!U16(v)) return false;
        Out = static_cast<int16_t>(v);
        return true;
    }
    bool I32(int32_t& Out) {
        uint32_t v;
        if (!U32(v)) return false;
        Out = static_cast<int32_t>(v);
        return true;
    }
    // Out points at Count bytes inside the block.
    bool Bytes(uint64_t Count, const uint8_t*& Out) {
        if (!Peek(Count, Out)) return false;
        FPos += Count;
        return true;
    }
    // As Bytes, without moving.
    bool Peek(uint64_t Count, const uint8_t*& Out) const {
        if (!Fits(Count)) return false;
        Out = FData + FPos;
        return true;
    }
    // Consumes Count bytes as a reader of its own (same byte order, positions from their start).
    bool Sub(uint64_t Count, TVLByteReader& Out) {
        if (!Fits(Count)) return false;
        Out = TVLByteReader(FData + FPos, Count, FLittle);
        FPos += Count;
        return true;
    }

private:
    const uint8_t* FData;
};

// Builds a byte block in one byte order. Appending always succeeds; writing over bytes already
// there answers false (and writes nothing) when they are not all inside the block.
class TVLByteWriter {
public:
    explicit TVLByteWriter(bool LittleEndian) : FLittle(LittleEndian) {}

    void U8(uint8_t V) { FData.push_back(V); }
    void U16(uint16_t V);
    void U32(uint32_t V);
    void U64(uint64_t V);
    void Bytes(const void* Data, size_t Count);
    void Zeros(size_t Count) { FData.insert(FData.end(), Count, 0); }

    bool PutU16At(uint64_t Offset, uint16_t V);
    bool PutU32At(uint64_t Offset, uint32_t V);

    uint64_t Size() const { return FData.size(); }
    const std::vector<uint8_t>& Data() const { return FData; }
    std::vector<uint8_t> Take() { return std::move(FData); }

private:
    std::vector<uint8_t> FData;
    bool FLittle;
};

}  // namespace velbrin
