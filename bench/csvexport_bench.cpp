// The CSV export of 1,000 camera JPEGs (copies of the camera samples) next to exiftool's own CSV
// output of the same folder. Both report files per second; the exiftool run also reports how many
// times faster the export was (the export runs first).
//   QM_SOURCE_DIR=<source> build/release/bench/csvexport_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "app/info/csvexport.h"
#include "bench/camerafolder.h"
#include "imaging/io/vliomodule.h"

namespace {

qmbench::CameraFolder& Folder() {
    static qmbench::CameraFolder F("qm_csvbench");
    return F;
}

double gExportFilesPerSecond = 0;

void BM_ExportCsv(benchmark::State& State) {
    velbrin::VLIOModuleStartup();
    auto& F = Folder();
    if (!F.Error.empty()) {
        State.SkipWithError(F.Error.c_str());
        return;
    }
    const std::string Out = (F.Dir / "out.csv").string();
    double Seconds = 0;
    for (auto _ : State) {
        const auto t0 = std::chrono::steady_clock::now();
        const quillmark::TCsvExportResult R = quillmark::ExportCsv(Out, F.Files, 0);
        Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!R.Ok || R.Rows != int32_t(F.Files.size())) State.SkipWithError("the export failed");
    }
    gExportFilesPerSecond = double(F.Files.size()) * double(State.iterations()) / Seconds;
    State.counters["files/s"] = gExportFilesPerSecond;
}
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ExiftoolCsv(benchmark::State& State) {
    auto& F = Folder();
    if (!F.Error.empty()) {
        State.SkipWithError(F.Error.c_str());
        return;
    }
    if (std::system("exiftool -ver > /dev/null 2>&1") != 0) {
        State.SkipWithError("exiftool is not installed");
        return;
    }
    // Only the pictures: the folder holds nothing else while this runs.
    const std::string Command = "exiftool -q -csv -ext jpg '" + F.Dir.string() + "' > /dev/null";
    double Seconds = 0;
    for (auto _ : State) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(Command.c_str()) != 0) State.SkipWithError("exiftool failed");
        Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double FilesPerSecond = double(F.Files.size()) * double(State.iterations()) / Seconds;
    State.counters["files/s"] = FilesPerSecond;
    if (gExportFilesPerSecond > 0) State.counters["export_ratio"] = gExportFilesPerSecond / FilesPerSecond;
}
BENCHMARK(BM_ExiftoolCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
