// The XMP packet of a JPEG APP1 segment: the namespace identifier with its terminating zero byte,
// then the packet text.
#pragma once

#include <cstdint>
#include <vector>

namespace velbrin {

class TIOParamsVals;

// The 29 identifier bytes that open an XMP APP1 payload (28 characters and a zero byte).
inline constexpr char VLXMPIdentifier[] = "http://ns.adobe.com/xap/1.0/";
inline constexpr int32_t VLXMPIdentifierLength = 29;

// The first byte of the packet text when the payload of Length bytes is an XMP payload (at least
// 30 bytes, the first 24 identifier bytes equal, and a zero byte ending the identifier within
// the payload), else nullptr.
const uint8_t* VLFindXMPFromJpegTag(const void* Buffer, int32_t Length);
// XMP_Info := the packet text (every byte up to the end of the payload). False, Params
// unchanged, when the payload is not XMP.
bool VLLoadXMPFromJpegTag(const void* Buffer, int32_t Length, TIOParamsVals& Params);
// The XMP APP1 payload of XMP_Info: the identifier bytes, then the text as it is.
void VLSaveXMPToJpegTag(const TIOParamsVals& Params, std::vector<uint8_t>& Buffer);

}  // namespace velbrin
