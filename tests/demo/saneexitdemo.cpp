// A program as a new user of the library writes it, run by the scanning tests in a process of its
// own with the machine's own SANE configuration:
//   qm_sane_exit_demo OUT_FILE [hold]
// It lists the devices once and scans a page from the first scanner listed, where there is one;
// with "hold" it then keeps that scanner connected by an object made before SANE started, which
// goes only after the process's end. It writes "scanners N, page W x H" to OUT_FILE with fprintf,
// leaves the file for the process's end to flush and close, and returns 0 from main.
#include <cstdio>
#include <memory>
#include <string>

#include "imaging/acquire/vlwia.h"
#include "imaging/core/vlbitmap.h"

using namespace velbrin;

namespace {

// Made as the program starts, before any use of SANE.
std::unique_ptr<TVLWia> Held;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qm_sane_exit_demo OUT_FILE [hold]\n");
        return 2;
    }
    const bool Hold = argc > 2 && std::string(argv[2]) == "hold";
    std::FILE* Out = std::fopen(argv[1], "w");
    if (!Out) return 3;

    auto W = std::make_unique<TVLWia>(nullptr);
    W->FillDevices();
    int32_t Scanner = -1;
    int Scanners = 0;
    for (int32_t i = 0; i < W->GetDevicesInfoCount(); ++i)
        if (W->GetDevicesInfo(i)->ID.rfind("sane:", 0) == 0) {
            if (Scanner < 0) Scanner = i;
            ++Scanners;
        }
    TVLBitmap Page;
    if (Scanner >= 0) {
        if (!W->ConnectTo(Scanner)) return 4;
        W->ProcessingBitmap = &Page;
        if (!W->Transfer(nullptr, false)) return 5;
        W->ProcessingBitmap = nullptr;
    }
    std::fprintf(Out, "scanners %d, page %d x %d\n", Scanners, int(Page.GetWidth()), int(Page.GetHeight()));
    if (Hold) Held = std::move(W);
    return 0;
}
