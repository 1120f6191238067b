// Coverage-guided fuzzing of the view's own stream readers: every input is read as a layers file
// and as a selection record (loaded and merged) into a view with a selection and two layers. A
// refusal (false, an exception) must leave the view's layers and selection as they were; a crash,
// a sanitizer report, a hang or a runaway allocation is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/view/velbrinview.h"
#include "platform/rtl/streams.h"
#include "platform/ui/application.h"

namespace {

plat::TApplication& App() {
    static int argc = 1;
    static char name[] = "view_streams_fuzzer";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static plat::TApplication app(argc, argv);
    return app;
}

std::vector<uint8_t> MaskBits(velbrin::TVLMask& M) {
    return M.Bits() ? std::vector<uint8_t>(M.Bits(), M.Bits() + int64_t(M.RowLen()) * M.Height())
                    : std::vector<uint8_t>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    App();
    auto view = std::make_unique<velbrin::TVelbrinView>(nullptr);
    velbrin::TVLBitmap& b = *view->GetVLBitmap();
    b.Allocate(16, 12, velbrin::vl24RGB);
    view->Update();
    view->SetSelectionBase(velbrin::vlsbBitmap);
    view->LayersAdd();
    view->Select(2, 2, 9, 7, velbrin::vlspReplace);
    const std::vector<uint8_t> before = MaskBits(*view->SelectionMask());

    plat::TMemoryStream stream;
    if (Size > 0) stream.WriteBuffer(Data, static_cast<int64_t>(Size));
    for (int pass = 0; pass < 2; ++pass) {
        stream.SetPosition(0);
        bool loaded = false;
        try {
            loaded = pass == 0 ? view->MergeSelectionFromStream(stream)
                               : view->LoadSelectionFromStream(stream, velbrin::vlrsMoveToAdapt);
        } catch (const std::exception&) {}
        velbrin::TVLMask& m = *view->SelectionMask();
        if (m.Width() != view->GetVLBitmap()->GetWidth() || m.Height() != view->GetVLBitmap()->GetHeight())
            std::abort();
        if (!loaded && MaskBits(m) != before) std::abort();
        if (loaded) break;
    }
    stream.SetPosition(0);
    const int32_t layers = view->GetLayersCount();
    bool loaded = false;
    try {
        loaded = view->LayersLoadFromStream(stream);
    } catch (const std::exception&) {}
    if (!loaded && view->GetLayersCount() != layers) std::abort();
    return 0;
}
