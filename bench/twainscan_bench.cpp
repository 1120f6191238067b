// A 300 dpi colour scan of the largest area SANE's test device offers (200 x 200 mm; an A4 page
// does not fit its bed), through our source manager with memory transfers, next to scanimage
// with the same options writing to /dev/null.
#include <atomic>
#include <fstream>

#include "bench/benchsupport.h"
#include "imaging/acquire/vltwain.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/devices/scansources/scanprotocol.h"

namespace {

using namespace velbrin;

// Arg 0: a fresh bitmap every scan; 1: scans into the same bitmap (its memory is reused).
void BM_ScanColour300(benchmark::State& State) {
    const bool Reuse = State.range(0) == 1;
    qmbench::TempFolder Conf("qm_twainscan");
    std::ofstream(Conf.Path() / "dll.conf") << "test\n";
    std::ofstream(Conf.Path() / "test.conf") << "number_of_devices 1\ntest-picture \"Color pattern\"\n";
    ::setenv("SANE_CONFIG_DIR", Conf.Path().c_str(), 1);
    const std::string Peer =
        "scanimage -d test:0 --format=pnm --mode Color --depth 8 --resolution 300 -x 200 -y 200 "
        "> /dev/null 2>&1";
    TVLTWainParams P(nullptr);
    P.ShowSourceDialog = false;
    if (!P.SelectSourceByName("test:0")) {
        State.SkipWithError("no test device");
        return;
    }
    P.PixelType().SetCurrentValue(plat::twain::TWPT_RGB);
    P.BitDepth().SetCurrentValue(24);
    P.XResolution().SetCurrentValue(300);
    P.YResolution().SetCurrentValue(300);
    P.SetAcquireFrameEnabled(true);
    P.SetAcquireFrame(0, 0);
    P.SetAcquireFrame(1, 0);
    P.SetAcquireFrame(2, 200 / 25.4);
    P.SetAcquireFrame(3, 200 / 25.4);
    double Ours = 0, Theirs = 0;
    int64_t Pixels = 0;
    TVLBitmap Kept;
    for (auto _ : State) {
        TVLBitmap Fresh;
        TVLBitmap& B = Reuse ? Kept : Fresh;
        TIOParamsVals IP(nullptr);
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        const auto t0 = std::chrono::steady_clock::now();
        const bool Done = VLTW_Acquire(&B, false, nullptr, P, &IP, &Progress, P.Connection(), 0, false);
        const auto t1 = std::chrono::steady_clock::now();
        const int Rc = std::system(Peer.c_str());
        const auto t2 = std::chrono::steady_clock::now();
        if (!Done || Rc != 0) State.SkipWithError("scan failed");
        Pixels = int64_t(B.GetWidth()) * B.GetHeight();
        Ours += std::chrono::duration<double>(t1 - t0).count();
        Theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = State.iterations() > 0 ? double(State.iterations()) : 1;
    State.counters["ours_ms"] = Ours / n * 1e3;
    State.counters["peer_ms"] = Theirs / n * 1e3;
    State.counters["ratio"] = Theirs > 0 ? Ours / Theirs : 0;
    State.counters["pixels"] = double(Pixels);
}
BENCHMARK(BM_ScanColour300)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
