/*
 * Appends numbers in the writer's byte order and overwrites earlier ones, so that a length or
 * offset can be reserved first and filled in once it is known.
 */
#include "imaging/core/vlbytes.h"

namespace velbrin {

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
    // Testing Offset first keeps the subtraction from wrapping: in 10 bytes, offset 8 fits, while
    // 9 and 11 do not.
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
