#include "imaging/metadata/vltagshandler.h"

#include <algorithm>

#include "imaging/core/vlbytes.h"

namespace velbrin {

TVLTagGetters::~TVLTagGetters() = default;

TVLTagsHandler::TVLTagsHandler() : FData(std::make_unique<plat::TMemoryStream>()) {
    FEnv.Intel = true;
    FEnv.StreamBase = 0;
    FEnv.Stream = FData.get();
}

TVLTagsHandler::~TVLTagsHandler() { TIFFFreeTags(FEnv); }

void TVLTagsHandler::Update() {
    TIFFFreeTags(FEnv);
    if (FOriginalBytes) return;
    // A little-endian directory: entry count, then entries of tag, type, count and value or offset.
    TVLByteReader R(static_cast<const uint8_t*>(FData->Memory()), uint64_t(std::max<int64_t>(FData->Size(), 0)),
                    /*LittleEndian=*/true);
    uint16_t N;
    if (!R.U16(N) || R.Remaining() < 12 * uint64_t(N)) return;
    FEnv.Tags.resize(N);
    for (TTIFFTAG& E : FEnv.Tags) TIFFReadEntry(R, E);
    FEnv.NumTags = N;
}

}  // namespace velbrin
