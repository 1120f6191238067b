// The MD5 message digest (RFC 1321) of a byte block: the checksum picture files carry to tell
// whether a metadata block was changed by a program that did not update the data derived from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velbrin {

using TVLMD5Digest = std::array<uint8_t, 16>;

TVLMD5Digest VLMD5(const uint8_t* Data, size_t Length);

}  // namespace velbrin
