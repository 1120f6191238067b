// The codecs the AVI writer offers, and the user's choice among them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velbrin {

struct TVLAVICodec {
    std::string FourCC;       // as CreateAVIFile takes it
    std::string Description;  // as the chooser lists it
    bool Own = true;          // the library's own coder; else a compressor of the media framework
};
// "DIB " (uncompressed frames) and "MJPG" (motion JPEG), in this order, then the compressors of
// the media framework whose frames an AVI file holds (one per four-character code, by name).
const std::vector<TVLAVICodec>& VLAVICodecs();
// The codec of Name (its first four characters; letter case ignored); nullptr for none.
const TVLAVICodec* VLFindAVICodec(const std::string& Name);

// Shows the chooser listing Items and answers the index chosen, -1 when cancelled. Empty until
// the window library sets it; set it on the main thread.
using TVLAVICodecChooser = std::function<int32_t(const std::string& Caption, const std::vector<std::string>& Items)>;
extern TVLAVICodecChooser vlgAVICodecChooser;

// Lets the user choose a codec; answers its four-character code, empty when the choice was
// cancelled. Raises plat::EInvalidOperation when no chooser is set.
std::string VLAVISelectCodec();

}  // namespace velbrin
