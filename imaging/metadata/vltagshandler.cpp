#include "imaging/metadata/vltagshandler.h"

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
    const int64_t Size = FData->Size();
    if (Size < 2 || FOriginalBytes) return;
    const auto* P = static_cast<const uint8_t*>(FData->Memory());
    const uint16_t N = static_cast<uint16_t>(P[0] | (P[1] << 8));
    if (2 + 12 * int64_t(N) > Size) return;
    FEnv.Tags.resize(N);
    for (size_t k = 0; k < N; ++k) {
        const uint8_t* E = P + 2 + 12 * k;
        FEnv.Tags[k].IdTag = static_cast<uint16_t>(E[0] | (E[1] << 8));
        FEnv.Tags[k].DataType = static_cast<uint16_t>(E[2] | (E[3] << 8));
        FEnv.Tags[k].DataNum = uint32_t(E[4]) | (uint32_t(E[5]) << 8) | (uint32_t(E[6]) << 16) | (uint32_t(E[7]) << 24);
        FEnv.Tags[k].DataPos = uint32_t(E[8]) | (uint32_t(E[9]) << 8) | (uint32_t(E[10]) << 16) | (uint32_t(E[11]) << 24);
    }
    FEnv.NumTags = N;
}

}  // namespace velbrin
