// Importing a DXF drawing of 100,000 entities (lines, circles and arcs in turn, on three layers,
// with 1,000 texts and polylines between them that the import skips), written at start by ezdxf,
// next to ezdxf's own readfile of the same file. ezdxf is timed inside its interpreter around
// readfile alone (start-up and import of the module not counted), reported as manual time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/benchsupport.h"
#include "imaging/vector/velbrinvect.h"

namespace {

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, where python3-ezdxf lives

std::string gDir;
std::string gFile;

bool MakeDrawing() {
    const std::string script = gDir + "/make.py";
    std::ofstream(script) << R"(
import ezdxf, sys
doc = ezdxf.new('R2000')
for name in ('A', 'B', 'C'): doc.layers.add(name)
msp = doc.modelspace()
for i in range(100000):
    x, y, layer = (i * 7) % 5000, (i * 13) % 3000, 'ABC'[i % 3]
    k = i % 3
    if k == 0: msp.add_line((x, y), (x + 40.5, y + 20.25), dxfattribs={'layer': layer})
    elif k == 1: msp.add_circle((x, y), 12.5, dxfattribs={'layer': layer})
    else: msp.add_arc((x, y), 9, 30, 210, dxfattribs={'layer': layer})
    if i % 100 == 0:
        msp.add_text('t%d' % i).set_placement((x, y))
        msp.add_lwpolyline([(x, y), (x + 5, y + 9), (x + 11, y)])
msp.dxf.extmin = (0, 0, 0)
msp.dxf.extmax = (5050, 3050, 0)
doc.saveas(sys.argv[1])
)";
    return std::system((std::string(kPython) + " '" + script + "' '" + gFile + "'").c_str()) == 0;
}

void BM_OurImportDXF(benchmark::State& State) {
    int32_t count = 0;
    for (auto _ : State) {
        velbrin::TVelbrinVect V;
        V.ImageWidth = 4000;
        V.ImageHeight = 3000;
        if (!V.ImportDXF(gFile)) State.SkipWithError(V.Reason().c_str());
        count = V.ObjectCount();
    }
    State.counters["objects"] = count;
}

void BM_EzdxfReadfile(benchmark::State& State) {
    const std::string out = gDir + "/ezdxf.txt";
    const std::string cmd = std::string(kPython) +
                            " -c \"import ezdxf, time, sys; t = time.perf_counter(); d = ezdxf.readfile(sys.argv[1]);"
                            " print(time.perf_counter() - t, len(d.modelspace()))\" '" +
                            gFile + "' > '" + out + "'";
    for (auto _ : State) {
        if (std::system(cmd.c_str()) != 0) State.SkipWithError("ezdxf failed");
        double seconds = 0, entities = 0;
        std::ifstream(out) >> seconds >> entities;
        State.SetIterationTime(seconds);
        State.counters["entities"] = entities;
    }
}

}  // namespace

BENCHMARK(BM_OurImportDXF)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EzdxfReadfile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char** argv) {
    qmbench::TempFolder dir("dxfimport_bench");
    gDir = dir.Path().string();
    gFile = gDir + "/drawing.dxf";
    if (!MakeDrawing()) {
        std::fprintf(stderr, "ezdxf (python3-ezdxf) could not write the drawing\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
