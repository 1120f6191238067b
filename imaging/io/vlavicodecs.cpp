/*
 * Lists the AVI video codecs and picks one by code or through a dialog. The list is built on first
 * use and then kept unchanged, so pointers from VLFindAVICodec stay valid and dialog indexes match
 * it.
 */
#include "imaging/io/vlavicodecs.h"

#include "imaging/core/vlnodialog.h"
#include "platform/devices/mediaframeencoder.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

TVLAVICodecChooser vlgAVICodecChooser;

const std::vector<TVLAVICodec>& VLAVICodecs() {
    static const std::vector<TVLAVICodec> codecs = [] {
        std::vector<TVLAVICodec> list = {{"DIB ", "Full Frames (Uncompressed)", true}, {"MJPG", "Motion JPEG", true}};
        // MJPG is already listed above, so the platform's own entry is skipped.
        for (const plat::TMediaVideoEncoder& e : plat::MediaAVIVideoEncoders())
            if (e.FourCC != "MJPG") list.push_back({e.FourCC, e.Name, false});
        return list;
    }();
    return codecs;
}

const TVLAVICodec* VLFindAVICodec(const std::string& Name) {
    // Only the first four characters count, in any letter case: "mjpg" finds MJPG.
    const std::string code = plat::UpperCase(Name.substr(0, 4));
    for (const TVLAVICodec& c : VLAVICodecs())
        if (plat::UpperCase(c.FourCC) == code) return &c;
    return nullptr;
}

std::string VLAVISelectCodec() {
    if (!vlgAVICodecChooser) VLRaiseNoDialog("The video compression dialog");
    std::vector<std::string> items;
    for (const TVLAVICodec& c : VLAVICodecs()) items.push_back(c.Description);
    const int32_t chosen = vlgAVICodecChooser("Video Compression", items);
    // An index outside the list gives an empty string.
    if (chosen < 0 || size_t(chosen) >= items.size()) return std::string();
    return VLAVICodecs()[size_t(chosen)].FourCC;
}

}  // namespace velbrin
