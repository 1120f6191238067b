// Coverage-guided fuzzing of the I/O component's loaders: every input is read for its parameters,
// then loaded whole, then loaded at a thumbnail's size as the previews ask (the readers that can
// decode a reduced picture do so), all from memory, with the format found by content. A clear error (an
// exception, the abort flag) is a correct answer; a crash, a sanitizer report, a hang or a runaway
// allocation is a fault.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "imaging/io/velbrinio.h"
#include "imaging/io/vliomodule.h"
#include "platform/rtl/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    velbrin::VLIOModuleStartup();
    velbrin::TVelbrinIO IO(nullptr);
    try {
        plat::TMemoryStream Stream;
        if (Size > 0) Stream.WriteBuffer(Data, static_cast<int64_t>(Size));
        Stream.SetPosition(0);
        IO.ParamsFromStream(Stream);
    } catch (const std::exception&) {}
    try {
        IO.LoadFromBuffer(Data, static_cast<int64_t>(Size), 0);
    } catch (const std::exception&) {}
    try {
        velbrin::TVelbrinIO Preview(nullptr);
        Preview.Params().JPEG_Scale = velbrin::ioJPEG_AUTOCALC;
        Preview.Params().Width = 160;
        Preview.Params().Height = 120;
        Preview.LoadFromBuffer(Data, static_cast<int64_t>(Size), 0);
    } catch (const std::exception&) {}
    return 0;
}
