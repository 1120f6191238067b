// The benchmarks' main: as the benchmark library's own, but an exception that leaves a benchmark
// ends the run through a normal return, so that the temporary folders the benchmarks keep in
// statics are removed by their destructors (an exception leaving main would skip them).
#include "bench/benchsupport.h"

int main(int argc, char** argv) { return qmbench::RunBenchmarks(argc, argv); }
