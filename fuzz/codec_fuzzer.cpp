// Coverage-guided fuzzing of every codec's stream reader called directly, without the detection
// by content that would send an input only to the codec its header names: each reader that loads
// from a stream reads the input for its parameters and then loads it whole. A refusal is a
// correct answer; a crash, a sanitizer report, a hang or a runaway allocation is a fault.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatdescriptor.h"
#include "imaging/io/vliomodule.h"
#include "platform/rtl/streams.h"

namespace {

// The readers the stream dispatch reaches by type (headerless formats need the caller's
// parameters and are left out).
const std::vector<const velbrin::TVLFormatDescriptor*>& Readers() {
    static const std::vector<const velbrin::TVLFormatDescriptor*> List = [] {
        std::vector<const velbrin::TVLFormatDescriptor*> L;
        for (const velbrin::TVLFormatDescriptor& D : velbrin::VLFormatDescriptors())
            if (!D.Pending && D.StreamLoad == velbrin::TVLStreamLoad::Yes && D.EntryPoints.LoadFromStream)
                L.push_back(&D);
        return L;
    }();
    return List;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    velbrin::VLIOModuleStartup();
    plat::TMemoryStream Stream;
    if (Size > 0) Stream.WriteBuffer(Data, int64_t(Size));
    for (const velbrin::TVLFormatDescriptor* D : Readers()) {
        velbrin::TVelbrinIO IO(nullptr);
        if (D->EntryPoints.ReadParams) {
            velbrin::TVLBitmap Bitmap;
            std::atomic<bool> Abort{false};
            velbrin::TProgressRec Progress;
            Progress.AbortFlag = &Abort;
            try {
                Stream.SetPosition(0);
                D->EntryPoints.ReadParams(IO, Bitmap, Stream, Progress);
            } catch (const std::exception&) {}
        }
        try {
            Stream.SetPosition(0);
            D->EntryPoints.LoadFromStream(IO, Stream);
        } catch (const std::exception&) {}
    }
    return 0;
}
