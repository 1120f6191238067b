// Coverage-guided fuzzing of the codecs' read-then-write round trip: the input is loaded in any
// format found by content and, when it gives a small picture, saved with the parameters it was
// read with to every format the library writes, in memory; each output is loaded again. A
// refusal is a correct answer; a crash, a sanitizer report or a hang is a fault.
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

// Pictures larger than this are not saved: the writers' time grows with the pixels, not with
// the input the fuzzer varies.
constexpr int64_t kMaxSavedPixels = int64_t(256) * 256;

const std::vector<int32_t>& WritableTypes() {
    static const std::vector<int32_t> Types = [] {
        std::vector<int32_t> T;
        for (const velbrin::TVLFormatDescriptor& D : velbrin::VLFormatDescriptors())
            if (D.CanWrite && !D.Pending && D.EntryPoints.SaveToStream) T.push_back(D.FileType);
        return T;
    }();
    return Types;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    velbrin::VLIOModuleStartup();
    velbrin::TVelbrinIO IO(nullptr);
    try {
        IO.LoadFromBuffer(Data, int64_t(Size), 0);
    } catch (const std::exception&) {
        return 0;
    }
    velbrin::TVLBitmap* Picture = IO.GetVLBitmap();
    if (IO.AbortRequested || !Picture || Picture->IsEmpty() ||
        int64_t(Picture->GetWidth()) * Picture->GetHeight() > kMaxSavedPixels)
        return 0;
    for (const int32_t Type : WritableTypes()) {
        plat::TMemoryStream Out;
        try {
            IO.SaveToStream(Out, Type);
        } catch (const std::exception&) {
            continue;
        }
        if (IO.AbortRequested || Out.Size() == 0) continue;
        velbrin::TVelbrinIO Back(nullptr);
        try {
            Back.LoadFromBuffer(Out.Memory(), Out.Size(), 0);
        } catch (const std::exception&) {}
    }
    return 0;
}
