// Coverage-guided fuzzing of the parameter record's stored form: the input is loaded as a saved
// record of any version; one that loads is saved again, and what was saved must load back. A
// refusal (EReadError, the record unchanged) is a correct answer; a crash or a sanitizer report
// is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "imaging/io/vliomodule.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    velbrin::VLIOModuleStartup();
    velbrin::TIOParamsVals Record(nullptr);
    try {
        plat::TMemoryStream In;
        if (Size > 0) In.WriteBuffer(Data, int64_t(Size));
        In.SetPosition(0);
        Record.LoadFromStream(In);
    } catch (const std::exception&) {
        return 0;
    }
    plat::TMemoryStream Saved;
    Record.SaveToStream(Saved);
    Saved.SetPosition(0);
    velbrin::TIOParamsVals Again(nullptr);
    try {
        Again.LoadFromStream(Saved);
    } catch (const std::exception&) {
        std::fprintf(stderr, "parameter record: a saved record does not load\n");
        std::abort();
    }
    return 0;
}
