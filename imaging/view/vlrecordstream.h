// Little-endian values in the view's stream records (the layers file, the selection record):
// writers, and a reader that refuses any read reaching past the stream's end before it is made.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/streams.h"

namespace velbrin {

void VLPutByte(plat::TStream& S, uint8_t V);
void VLPutInt32(plat::TStream& S, int32_t V);
void VLPutDouble(plat::TStream& S, double V);

// Errors are plat::EReadError: "<Damaged>: <what was read> would run past <End>".
class TVLRecordReader {
public:
    // Damaged names the damage ("Layers file damaged"), End the end of the stream ("its end").
    TVLRecordReader(plat::TStream& S, std::string Damaged, std::string End);
    int64_t End() const { return FEnd; }
    int64_t Remaining() { return FEnd - FStream.Position(); }
    // Throws unless Count bytes (not negative) are left.
    void Need(int64_t Count, const std::string& What);
    void Bytes(void* P, int64_t N, const std::string& What);
    uint8_t Byte(const std::string& What);
    int32_t Int32(const std::string& What);
    double Double(const std::string& What);

private:
    plat::TStream& FStream;
    int64_t FEnd;
    std::string FDamaged, FEndName;
};

}  // namespace velbrin
