/*
 * Recognises, reads and builds the JPEG segment payload that carries an XMP packet. Loading goes
 * through the finder, so both accept the same payloads and agree on where the text starts.
 */
#include "imaging/metadata/vlxmp.h"

#include <cstring>

#include "imaging/metadata/vlioparams.h"

namespace velbrin {

namespace {
constexpr int32_t kCompared = 24;
constexpr int32_t kMinimumPayload = 30;
}  // namespace

const uint8_t* VLFindXMPFromJpegTag(const void* Buffer, int32_t Length) {
    if (Buffer == nullptr || Length < kMinimumPayload) return nullptr;
    const auto* P = static_cast<const uint8_t*>(Buffer);
    if (std::memcmp(P, VLXMPIdentifier, kCompared) != 0) return nullptr;
    // The 24 compared bytes hold no zero, so the search cannot stop before index 24; after the
    // full identifier it stops at 28 and the text starts at 29.
    const void* Zero = std::memchr(P, 0, size_t(Length));
    if (Zero == nullptr) return nullptr;  // no terminator within the payload: not XMP
    return static_cast<const uint8_t*>(Zero) + 1;
}

bool VLLoadXMPFromJpegTag(const void* Buffer, int32_t Length, TIOParamsVals& Params) {
    const uint8_t* Packet = VLFindXMPFromJpegTag(Buffer, Length);
    if (Packet == nullptr) return false;
    const auto* End = static_cast<const uint8_t*>(Buffer) + Length;
    // A zero byte that ends the payload gives an empty text, which still counts as success.
    Params.XMP_Info.assign(reinterpret_cast<const char*>(Packet), size_t(End - Packet));
    return true;
}

void VLSaveXMPToJpegTag(const TIOParamsVals& Params, std::vector<uint8_t>& Buffer) {
    Buffer.assign(VLXMPIdentifier, VLXMPIdentifier + VLXMPIdentifierLength);
    Buffer.insert(Buffer.end(), Params.XMP_Info.begin(), Params.XMP_Info.end());
}

}  // namespace velbrin
