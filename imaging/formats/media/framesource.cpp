#include "imaging/formats/media/framesource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/formats/avi/aviframesource.h"
#include "imaging/formats/flv/flvframesource.h"
#include "imaging/formats/media/mediaframesource.h"
#include "imaging/formats/mp4/mp4framesource.h"
#include "platform/devices/mediaframes.h"
#include "platform/rtl/streams.h"

namespace velbrin {

namespace {

bool AnyFile(const uint8_t* /*Head*/, size_t /*Size*/) { return true; }

// Picture becomes the Width x Height frame of blue-green-red rows at Pixels (top row first);
// false, Picture untouched, for a size the size guard refuses or pixels too few for it.
bool PutBGRFrame(const std::vector<uint8_t>& Pixels, int32_t Width, int32_t Height, TVLBitmap& Picture) {
    if (!VLImageSizeAllowed(Width, Height) || Pixels.size() < size_t(Width) * 3 * size_t(Height)) return false;
    Picture.Allocate(Width, Height, vl24RGB);
    const size_t row = size_t(Width) * 3;
    for (int32_t y = 0; y < Height; ++y) std::memcpy(Picture.GetScanLine(y), Pixels.data() + row * size_t(y), row);
    return true;
}

// A GIF file, whole or cut, by its signature and version.
bool IsGIFHead(const uint8_t* Head, size_t Size) {
    return Size >= 6 && (std::memcmp(Head, "GIF87a", 6) == 0 || std::memcmp(Head, "GIF89a", 6) == 0);
}

// A GIF file is a picture file, whose frames are read as its pictures, never a video's: the
// framework's demultiplexer reads none of them (it spins until it is stopped, whole file or cut).
std::unique_ptr<TVLFrameSource> RefuseGIF(const std::string& FileName, std::string& Reason) {
    uint8_t head[13] = {};
    int64_t size = 0;
    try {
        plat::TFileStream stream(FileName, plat::fmOpenRead);
        size = stream.Read(head, int64_t(sizeof head));
    } catch (...) {
        size = 0;
    }
    Reason = size < int64_t(sizeof head)
                 ? "the file is a GIF picture cut short: it ends inside its header (" + std::to_string(size) +
                       " of its 13 bytes)"
                 : "the file is a GIF picture: its frames are read as the pictures of a GIF file, not as a video's";
    return nullptr;
}

constexpr TVLFrameSourceKind kKinds[] = {
    {"AVI", &VLIsAVIHead, &VLOpenAVIFrames},
    {"MP4", &VLIsMP4Head, &VLOpenMP4Frames},
    {"FLV", &VLIsFLVHead, &VLOpenFLVFrames},
    {"GIF", &IsGIFHead, &RefuseGIF},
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

bool VLReadFrameData(plat::TStream& Stream, uint64_t Offset, uint64_t Size, std::vector<uint8_t>& Bytes,
                     std::string& Reason) {
    try {
        Bytes.resize(size_t(Size));
        Stream.SetPosition(int64_t(Offset));
        if (Size > 0) Stream.ReadBuffer(Bytes.data(), int64_t(Size));
    } catch (const std::exception& e) {
        Reason = std::string("its data could not be read: ") + e.what();
        return false;
    }
    return true;
}

bool VLReadMediaFrame(plat::TMediaFrames& Frames, int64_t Index, int64_t Named, TVLBitmap& Picture, std::string& Reason,
                      std::string& Warning) {
    Warning.clear();
    if (!Frames.ReadFrame(Index, Reason, Named)) return false;
    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0;
    if (!Frames.GetFrame(pixels, w, h) || !PutBGRFrame(pixels, w, h, Picture)) {
        Reason = "frame " + std::to_string(Named) + " could not be decoded";
        return false;
    }
    Warning = Frames.FrameWarning();
    return true;
}

}  // namespace velbrin
