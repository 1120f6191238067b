/*
 * Stores numbers in a fixed byte order, whatever the machine's own. The typed reads go through
 * Bytes, which asks Need before touching the stream, so a refused read leaves the position where
 * it was. The end is taken once, when the reader is made, and bytes added later do not count.
 */
#include "imaging/view/vlrecordstream.h"

#include <cstring>
#include <utility>

#include "imaging/core/vlbytes.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

void VLPutByte(plat::TStream& S, uint8_t V) { S.WriteBuffer(&V, 1); }

void VLPutInt32(plat::TStream& S, int32_t V) {
    uint8_t b[4];
    VLPutLE32(b, static_cast<uint32_t>(V));
    S.WriteBuffer(b, 4);
}

void VLPutDouble(plat::TStream& S, double V) {
    uint64_t u;
    // Copies the bit pattern, not the value; a cast would drop the fraction.
    std::memcpy(&u, &V, 8);
    uint8_t b[8];
    VLPutU64(b, u, true);
    S.WriteBuffer(b, 8);
}

TVLRecordReader::TVLRecordReader(plat::TStream& S, std::string Damaged, std::string End)
    : FStream(S), FEnd(S.Size()), FDamaged(std::move(Damaged)), FEndName(std::move(End)) {}

void TVLRecordReader::Need(int64_t Count, const std::string& What) {
    // A negative count would pass the second test, so it is refused on its own.
    if (Count < 0 || Count > Remaining())
        throw plat::EReadError(FDamaged + ": " + What + " would run past " + FEndName);
}

void TVLRecordReader::Bytes(void* P, int64_t N, const std::string& What) {
    Need(N, What);
    if (N > 0) FStream.ReadBuffer(P, N);
}

uint8_t TVLRecordReader::Byte(const std::string& What) {
    uint8_t b;
    Bytes(&b, 1, What);
    return b;
}

int32_t TVLRecordReader::Int32(const std::string& What) {
    uint8_t b[4];
    Bytes(b, 4, What);
    return static_cast<int32_t>(VLGetLE32(b));
}

double TVLRecordReader::Double(const std::string& What) {
    uint8_t b[8];
    Bytes(b, 8, What);
    const uint64_t u = VLGetU64(b, true);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

}  // namespace velbrin
