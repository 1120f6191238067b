#include "imaging/core/vlbytes.h"

namespace velbrin {

bool TVLByteReader::U8(uint8_t& Out) {
    if (!Fits(1)) return false;
    Out = FData[FPos++];
    return true;
}

bool TVLByteReader::U16(uint16_t& Out) {
    if (!Fits(2)) return false;
    Out = VLGetU16(FData + FPos, FLittle);
    FPos += 2;
    return true;
}

bool TVLByteReader::U32(uint32_t& Out) {
    if (!Fits(4)) return false;
    Out = VLGetU32(FData + FPos, FLittle);
    FPos += 4;
    return true;
}

bool TVLByteReader::U64(uint64_t& Out) {
    if (!Fits(8)) return false;
    Out = VLGetU64(FData + FPos, FLittle);
    FPos += 8;
    return true;
}

bool TVLByteReader::I16(int16_t& Out) {
    uint16_t v;
    if (!U16(v)) return false;
    Out = static_cast<int16_t>(v);
    return true;
}

bool TVLByteReader::I32(int32_t& Out) {
    uint32_t v;
    if (!U32(v)) return false;
    Out = static_cast<int32_t>(v);
    return true;
}

bool TVLByteReader::Peek(uint64_t Count, const uint8_t*& Out) const {
    if (!Fits(Count)) return false;
    Out = FData + FPos;
    return true;
}

bool TVLByteReader::Sub(uint64_t Count, TVLByteReader& Out) {
    if (!Fits(Count)) return false;
    Out = TVLByteReader(FData + FPos, Count, FLittle);
    FPos += Count;
    return true;
}

bool TVLByteReader::Bytes(uint64_t Count, const uint8_t*& Out) {
    if (!Fits(Count)) return false;
    Out = FData + FPos;
    FPos += Count;
    return true;
}

bool TVLByteReader::Skip(uint64_t Count) {
    if (!Fits(Count)) return false;
    FPos += Count;
    return true;
}

bool TVLByteReader::Seek(uint64_t Offset) {
    if (Offset > FSize) return false;
    FPos = Offset;
    return true;
}

void TVLByteWriter::U16(uint16_t V) {
    uint8_t b[2];
    VLPutU16(b, V, FLittle);
    FData.insert(FData.end(), b, b + 2);
}

void TVLByteWriter::U32(uint32_t V) {
    uint8_t b[4];
    VLPutU32(b, V, FLittle);
    FData.insert(FData.end(), b, b + 4);
}

void TVLByteWriter::U64(uint64_t V) {
    uint8_t b[8];
    VLPutU64(b, V, FLittle);
    FData.insert(FData.end(), b, b + 8);
}

void TVLByteWriter::Bytes(const void* Data, size_t Count) {
    if (Count == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(Data);
    FData.insert(FData.end(), p, p + Count);
}

bool TVLByteWriter::PutU16At(uint64_t Offset, uint16_t V) {
    if (Offset > FData.size() || FData.size() - Offset < 2) return false;
    VLPutU16(FData.data() + Offset, V, FLittle);
    return true;
}

bool TVLByteWriter::PutU32At(uint64_t Offset, uint32_t V) {
    if (Offset > FData.size() || FData.size() - Offset < 4) return false;
    VLPutU32(FData.data() + Offset, V, FLittle);
    return true;
}

}  // namespace velbrin
