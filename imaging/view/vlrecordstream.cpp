#include "imaging/view/vlrecordstream.h"

#include <cstring>
#include <utility>

#include "platform/rtl/sysutils.h"

namespace velbrin {

void VLPutByte(plat::TStream& S, uint8_t V) { S.WriteBuffer(&V, 1); }

void VLPutInt32(plat::TStream& S, int32_t V) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(static_cast<uint32_t>(V) >> (8 * i));
    S.WriteBuffer(b, 4);
}

void VLPutDouble(plat::TStream& S, double V) {
    uint64_t u;
    std::memcpy(&u, &V, 8);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
    S.WriteBuffer(b, 8);
}

TVLRecordReader::TVLRecordReader(plat::TStream& S, std::string Damaged, std::string End)
    : FStream(S), FEnd(S.Size()), FDamaged(std::move(Damaged)), FEndName(std::move(End)) {}

void TVLRecordReader::Need(int64_t Count, const std::string& What) {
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
    return static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
}

double TVLRecordReader::Double(const std::string& What) {
    uint8_t b[8];
    Bytes(b, 8, What);
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= uint64_t(b[i]) << (8 * i);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

}  // namespace velbrin
