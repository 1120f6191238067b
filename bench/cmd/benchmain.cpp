// The benchmarks' main: as the benchmark library's own, but an exception that leaves a benchmark
// ends the run through a normal return, so that the temporary folders the benchmarks keep in
// statics are removed by their destructors (an exception leaving main would skip them).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    int Status = 0;
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& E) {
        std::fprintf(stderr, "benchmark stopped: %s\n", E.what());
        Status = 1;
    } catch (...) {
        std::fprintf(stderr, "benchmark stopped by an unknown exception\n");
        Status = 1;
    }
    benchmark::Shutdown();
    return Status;
}
