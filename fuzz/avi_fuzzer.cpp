// Coverage-guided fuzzing of the AVI reader: the headers and index of the input, then each frame
// it lists decoded (at most a few, so that one input stays quick). A refusal is a correct answer;
// a crash, a sanitizer report, a hang or a runaway allocation is a fault.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldibbitmap.h"
#include "imaging/formats/avi/aviframe.h"
#include "imaging/io/vliomodule.h"
#include "platform/rtl/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    velbrin::VLIOModuleStartup();
    auto Stream = std::make_unique<plat::TMemoryStream>();
    if (Size > 0) Stream->WriteBuffer(Data, int64_t(Size));
    try {
        velbrin::TVLAVIReader Reader(std::move(Stream));
        const uint32_t Frames = Reader.FramesFound() < 8 ? Reader.FramesFound() : 8;
        for (uint32_t k = 0; k < Frames; ++k) {
            velbrin::TVLAVIFrameData Frame;
            std::string Why;
            if (!Reader.ReadFrame(k, Frame, Why)) continue;
            velbrin::TVLDibbitmap Dib;
            velbrin::TVLBitmap Bitmap;
            velbrin::VLDecodeAVIFrame(Reader.Format(), Frame, Dib, Bitmap, Why);
        }
    } catch (const std::exception&) {}
    return 0;
}
