#include "imaging/formats/media/framesource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/formats/avi/aviframesource.h"
#include "imaging/formats/flv/flvframesource.h"
#include "imaging/formats/media/mediaframesource.h"
#include "imaging/formats/mp4/mp4framesource.h"
#include "platform/rtl/streams.h"

namespace velbrin {

namespace {

bool AnyFile(const uint8_t* /*Head*/, size_t /*Size*/) { return true; }

constexpr TVLFrameSourceKind kKinds[] = {
    {"AVI", &VLIsAVIHead, &VLOpenAVIFrames},
    {"MP4", &VLIsMP4Head, &VLOpenMP4Frames},
    {"FLV", &VLIsFLVHead, &VLOpenFLVFrames},
    // Any other container is left to the framework's demultiplexers, which say why they refuse one.
    {"media framework", &AnyFile, &VLOpenMediaFrames},
};

}  // namespace

std::span<const TVLFrameSourceKind> VLFrameSourceKinds() { return kKinds; }

const TVLFrameSourceKind& VLFrameSourceKindOf(const uint8_t* Head, size_t Size) {
    for (const TVLFrameSourceKind& kind : kKinds)
        if (kind.Matches(Head, Size)) return kind;
    return kKinds[std::size(kKinds) - 1];
}

std::unique_ptr<TVLFrameSource> VLOpenFrameSource(const std::string& FileName, std::string& Reason) {
    uint8_t head[VLFrameSourceHeadSize] = {};
    size_t size = 0;
    try {
        plat::TFileStream stream(FileName, plat::fmOpenRead);
        size = size_t(stream.Read(head, int64_t(sizeof head)));
    } catch (...) {
        size = 0;  // the framework says why the file cannot be read
    }
    return VLFrameSourceKindOf(head, size).Open(FileName, Reason);
}

int32_t VLFrameDelayMs(double Duration) {
    if (!(Duration > 0)) return 0;
    return int32_t(std::min(std::nearbyint(Duration), double(std::numeric_limits<int32_t>::max())));
}

bool VLPutBGRFrame(const std::vector<uint8_t>& Pixels, int32_t Width, int32_t Height, TVLBitmap& Picture) {
    if (!VLImageSizeAllowed(Width, Height) || Pixels.size() < size_t(Width) * 3 * size_t(Height)) return false;
    Picture.Allocate(Width, Height, vl24RGB);
    const size_t row = size_t(Width) * 3;
    for (int32_t y = 0; y < Height; ++y) std::memcpy(Picture.GetScanLine(y), Pixels.data() + row * size_t(y), row);
    return true;
}

}  // namespace velbrin
