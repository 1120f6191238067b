// A growable byte buffer that reallocates in steps.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/rtl/classes.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// Size bytes in use out of Capacity allocated (Size <= Capacity always). The block is reallocated
// only when the size leaves it or when more than GrowStep bytes would stay free behind the data,
// so appending byte by byte costs one copy per GrowStep bytes. Appending from a stream at least
// doubles the capacity whenever it has to grow, so that collecting a stream's data in many small
// pieces copies each byte a bounded number of times.
class TVLByteArray : public plat::TObject {
public:
    TVLByteArray();

    int32_t Size() const { return FSize; }
    void SetSize(int32_t N);  // negative sizes count as 0; EOutOfMemory beyond 2 GB
    int32_t Capacity() const { return FCapacity; }
    int32_t GrowStep() const { return FGrowStep; }
    uint8_t* Data() { return FData.get(); }
    const uint8_t* Data() const { return FData.get(); }

    void AddByte(uint8_t B);
    void Clear();  // Size 0 in a fresh block of GrowStep bytes
    // Appends up to Count bytes read from Stream; answers how many were read (0 for Count <= 0).
    // The block it leaves may have more than GrowStep bytes free behind the data.
    int32_t AppendFromStream(plat::TStream& Stream, int32_t Count);

private:
    void Reallocate(int64_t NewCapacity, int32_t Keep);

    int32_t FSize = 0;
    int32_t FCapacity = 0;
    int32_t FGrowStep = 8192;
    std::unique_ptr<uint8_t[]> FData;
};

}  // namespace velbrin
